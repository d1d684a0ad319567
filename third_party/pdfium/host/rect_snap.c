/* Rectangles on the dot grid. PDFium fills a path that is one axis-aligned
 * rectangle on the device through a fast path that rounds it outwards to
 * whole pixels, so a bar 2.3 dots wide at 10.4 prints 4 dots (10 to 13).
 * Before a page is drawn, every fill-only rectangle (inside forms too) gets
 * its object matrix changed so that on the device it runs from a hair inside
 * the first to a hair inside the last dot whose centre it covers; the fast
 * path then paints exactly those dots. A dot belongs to the rectangle when
 * its centre lies in [left, right): neighbouring bars neither overlap nor
 * leave a gap, and a width of w dots becomes floor(w) or ceil(w) dots. */
#include <math.h>
#include <string.h>

#include "host.h"

enum {
  OBJ_PATH = 2,
  OBJ_FORM = 5,
  SEG_LINETO = 0,
  SEG_MOVETO = 2,
  MAX_FORM_DEPTH = 16,
};

/* Maps (x, y) to (a x + c y + e, b x + d y + f), as in PDF. */
typedef struct {
  double a, b, c, d, e, f;
} affine;

static affine then(affine first, affine second) {
  affine r;
  r.a = first.a * second.a + first.b * second.c;
  r.b = first.a * second.b + first.b * second.d;
  r.c = first.c * second.a + first.d * second.c;
  r.d = first.c * second.b + first.d * second.d;
  r.e = first.e * second.a + first.f * second.c + second.e;
  r.f = first.e * second.b + first.f * second.d + second.f;
  return r;
}

static int invert(affine m, affine* out) {
  double det = m.a * m.d - m.b * m.c;
  if (!(fabs(det) > 1e-12)) return 0;
  out->a = m.d / det;
  out->b = -m.b / det;
  out->c = -m.c / det;
  out->d = m.a / det;
  out->e = -(m.e * out->a + m.f * out->c);
  out->f = -(m.e * out->b + m.f * out->d);
  return 1;
}

static void apply(affine m, double x, double y, double* ox, double* oy) {
  *ox = m.a * x + m.c * y + m.e;
  *oy = m.b * x + m.d * y + m.f;
}

/* Scratch space in wasm memory for out-parameters. */
typedef struct {
  host_instance* hi;
  uint32_t at; /* 64 bytes */
} scratch;

static float get_f32(scratch* s, uint32_t off) {
  float v;
  memcpy(&v, host_mem(s->hi, s->at + off, 4), 4);
  return v;
}

static int get_i32(scratch* s, uint32_t off) {
  int v;
  memcpy(&v, host_mem(s->hi, s->at + off, 4), 4);
  return v;
}

static int get_matrix(scratch* s, uint32_t obj, affine* m) {
  memset(host_mem(s->hi, s->at, 24), 0, 24);
  if (!Z_pdfiumZ_FPDFPageObj_GetMatrix(&s->hi->m, obj, s->at)) return 0;
  m->a = get_f32(s, 0);
  m->b = get_f32(s, 4);
  m->c = get_f32(s, 8);
  m->d = get_f32(s, 12);
  m->e = get_f32(s, 16);
  m->f = get_f32(s, 20);
  return 1;
}

static int set_matrix(scratch* s, uint32_t obj, affine m) {
  float v[6] = {(float)m.a, (float)m.b, (float)m.c, (float)m.d, (float)m.e, (float)m.f};
  memcpy(host_mem(s->hi, s->at, 24), v, 24);
  return (int)Z_pdfiumZ_FPDFPageObj_SetMatrix(&s->hi->m, obj, s->at);
}

/* The dot boundary an edge at device coordinate v snaps to: dots whose
 * centre k + 0.5 is at or right of the edge start there. The small margin
 * keeps a centre that lies on the edge within float noise on one side. */
static double boundary(double v) { return ceil(v - 0.5 - 1e-4); }

/* The device span [lo, hi) of a rectangle side as whole dots, at least one. */
static void dots(double lo, double hi, double* from, double* to) {
  double a = boundary(lo), b = boundary(hi);
  if (b <= a) {
    a = floor((lo + hi) / 2);
    b = a + 1;
  }
  *from = a;
  *to = b;
}

static int close_to(double x, double y) { return fabs(x - y) < 1e-3; }

/* `to_device` maps the object's parent space to the device. */
static void snap_path(scratch* s, uint32_t obj, affine to_device) {
  Z_pdfium_instance_t* m = &s->hi->m;
  if (!Z_pdfiumZ_FPDFPath_GetDrawMode(m, obj, s->at, s->at + 4)) return;
  if (get_i32(s, 0) == 0 || get_i32(s, 4) != 0) return; /* not filled, or stroked as well */
  int n = (int)Z_pdfiumZ_FPDFPath_CountSegments(m, obj);
  if (n != 4 && n != 5) return;
  affine own;
  if (!get_matrix(s, obj, &own)) return;
  affine full = then(own, to_device);
  double x[5], y[5];
  for (int i = 0; i < n; i++) {
    uint32_t seg = Z_pdfiumZ_FPDFPath_GetPathSegment(m, obj, (uint32_t)i);
    if (!seg) return;
    int type = (int)Z_pdfiumZ_FPDFPathSegment_GetType(m, seg);
    if (type != (i == 0 ? SEG_MOVETO : SEG_LINETO)) return;
    if (!Z_pdfiumZ_FPDFPathSegment_GetPoint(m, seg, s->at, s->at + 4)) return;
    apply(full, get_f32(s, 0), get_f32(s, 4), &x[i], &y[i]);
  }
  if (n == 5 && !(close_to(x[4], x[0]) && close_to(y[4], y[0]))) return;
  /* Four corners of one box, each edge along an axis. */
  double l = x[0], r = x[0], t = y[0], b = y[0];
  for (int i = 1; i < 4; i++) {
    l = fmin(l, x[i]);
    r = fmax(r, x[i]);
    t = fmin(t, y[i]);
    b = fmax(b, y[i]);
  }
  for (int i = 0; i < 4; i++) {
    int j = (i + 1) % 4;
    if (!((close_to(x[i], x[j]) && !close_to(y[i], y[j])) ||
          (close_to(y[i], y[j]) && !close_to(x[i], x[j]))))
      return;
    if (!(close_to(x[i], l) || close_to(x[i], r)) || !(close_to(y[i], t) || close_to(y[i], b)))
      return;
  }
  if (!(r - l > 1e-6) || !(b - t > 1e-6)) return;

  const double hair = 1.0 / 64;
  double x0, x1, y0, y1;
  dots(l, r, &x0, &x1);
  dots(t, b, &y0, &y1);
  /* On the device: scale and move the box onto the chosen dots. */
  affine fit = {0};
  fit.a = (x1 - x0 - 2 * hair) / (r - l);
  fit.e = x0 + hair - fit.a * l;
  fit.d = (y1 - y0 - 2 * hair) / (b - t);
  fit.f = y0 + hair - fit.d * t;
  affine from_device;
  if (!invert(to_device, &from_device)) return;
  set_matrix(s, obj, then(then(full, fit), from_device));
}

static void snap_objects(scratch* s, uint32_t page, uint32_t form, affine to_device, int depth) {
  Z_pdfium_instance_t* m = &s->hi->m;
  int n = form ? (int)Z_pdfiumZ_FPDFFormObj_CountObjects(m, form)
               : (int)Z_pdfiumZ_FPDFPage_CountObjects(m, page);
  for (int i = 0; i < n; i++) {
    uint32_t obj = form ? Z_pdfiumZ_FPDFFormObj_GetObject(m, form, (uint32_t)i)
                        : Z_pdfiumZ_FPDFPage_GetObject(m, page, (uint32_t)i);
    if (!obj) continue;
    int type = (int)Z_pdfiumZ_FPDFPageObj_GetType(m, obj);
    if (type == OBJ_PATH) {
      snap_path(s, obj, to_device);
    } else if (type == OBJ_FORM && depth < MAX_FORM_DEPTH) {
      affine inner;
      if (get_matrix(s, obj, &inner)) snap_objects(s, page, obj, then(inner, to_device), depth + 1);
    }
  }
}

void host_snap_rectangles(host_instance* hi, uint32_t page, int x, int y, int width, int height,
                          int rotate) {
  Z_pdfium_instance_t* m = &hi->m;
  scratch s = {hi, Z_pdfiumZ_malloc(m, 64)};
  if (!s.at) return;
  /* Page space to device, as FPDF_RenderPageBitmap sets it up for the page
   * drawn over width x height at (x, y), turned by `rotate` quarter turns:
   * read back from where three device points land on the page. */
  double px[3], py[3];
  const int dx[3] = {0, width, 0}, dy[3] = {0, 0, height};
  int ok = 1;
  for (int i = 0; i < 3 && ok; i++) {
    ok = (int)Z_pdfiumZ_FPDF_DeviceToPage(m, page, (uint32_t)x, (uint32_t)y, (uint32_t)width,
                                          (uint32_t)height, (uint32_t)rotate, (uint32_t)(x + dx[i]),
                                          (uint32_t)(y + dy[i]), s.at, s.at + 8);
    memcpy(&px[i], host_mem(hi, s.at, 8), 8);
    memcpy(&py[i], host_mem(hi, s.at + 8, 8), 8);
  }
  affine from_device = {(px[1] - px[0]) / width,
                        (py[1] - py[0]) / width,
                        (px[2] - px[0]) / height,
                        (py[2] - py[0]) / height,
                        px[0],
                        py[0]};
  /* (x, y) is the origin read back above, not the device's (0, 0). */
  from_device.e -= from_device.a * x + from_device.c * y;
  from_device.f -= from_device.b * x + from_device.d * y;
  /* Exact zeros stay zeros through the products: keep axis-aligned boxes so. */
  double scale =
      fabs(from_device.a) + fabs(from_device.b) + fabs(from_device.c) + fabs(from_device.d);
  if (fabs(from_device.a) < 1e-9 * scale) from_device.a = 0;
  if (fabs(from_device.b) < 1e-9 * scale) from_device.b = 0;
  if (fabs(from_device.c) < 1e-9 * scale) from_device.c = 0;
  if (fabs(from_device.d) < 1e-9 * scale) from_device.d = 0;
  affine to_device;
  if (ok && invert(from_device, &to_device)) snap_objects(&s, page, 0, to_device, 0);
  Z_pdfiumZ_free(m, s.at);
}
