/* The exported FPDF_* functions: each takes the lock, makes sure a module
 * instance is running, copies its arguments into wasm memory, calls the
 * translated PDFium under a trap guard and copies the results out.
 *
 * Handles are wasm addresses tagged with the generation of the instance that
 * made them. A trap discards the instance; the next call builds a new one,
 * and handles of the old generation are ignored from then on. */
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "fpdfview_subset.h"
#include "host.h"

#if defined(_WIN32)
static SRWLOCK g_lock = SRWLOCK_INIT;
static void lock(void) { AcquireSRWLockExclusive(&g_lock); }
static void unlock(void) { ReleaseSRWLockExclusive(&g_lock); }
#else
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static void lock(void) { pthread_mutex_lock(&g_lock); }
static void unlock(void) { pthread_mutex_unlock(&g_lock); }
#endif

static Z_pdfium_instance_t* g_m;
static struct Z_env_instance_t g_env;
static struct Z_wasi_snapshot_preview1_instance_t g_wasi;
static uint32_t g_generation;
static int g_module_ready;
static int g_init_wanted; /* FPDF_InitLibrary was called by the embedder */
static int g_init_done;   /* ... and has run on the current instance */
static unsigned long g_error_override;

/* The document bytes live in wasm memory until the document is closed. */
typedef struct {
  uint32_t doc, data;
} doc_buffer;
static doc_buffer* g_docs;
static size_t g_doc_count, g_doc_cap;

static void drop_instance(void) {
  if (g_m) {
    Z_pdfium_free(g_m);
    free(g_m);
    g_m = NULL;
  }
  g_doc_count = 0;
  g_init_done = 0;
}

/* A running instance, or NULL when one cannot be built. */
static Z_pdfium_instance_t* instance(void) {
  if (g_m) return g_m;
  Z_pdfium_instance_t* m = calloc(1, sizeof *m);
  if (!m) return NULL;
  g_env.module = m;
  g_wasi.module = m;
  g_m = m;
  host_jump j;
  if (HOST_TRY(j)) {
    if (!g_module_ready) {
      Z_pdfium_init_module();
      host_register_types();
      g_module_ready = 1;
    }
    Z_pdfium_instantiate(m, &g_env, &g_wasi);
    Z_pdfiumZ___wasm_call_ctors(m);
    if (g_init_wanted) {
      Z_pdfiumZ_FPDF_InitLibrary(m);
      g_init_done = 1;
    }
    host_disarm();
  } else {
    drop_instance();
    return NULL;
  }
  g_generation = g_generation % 0x7fffffffu + 1;
  return g_m;
}

static void* handle_out(uint32_t addr) {
  if (!addr) return NULL;
  return (void*)(uintptr_t)(((uint64_t)g_generation << 32) | addr);
}

/* The wasm address of a handle of the running instance, or 0. */
static uint32_t handle_in(const void* h) {
  uint64_t v = (uint64_t)(uintptr_t)h;
  if (!g_m || !v || (uint32_t)(v >> 32) != g_generation) return 0;
  return (uint32_t)v;
}

static int remember_doc(uint32_t doc, uint32_t data) {
  if (g_doc_count == g_doc_cap) {
    size_t cap = g_doc_cap ? g_doc_cap * 2 : 8;
    doc_buffer* grown = realloc(g_docs, cap * sizeof *grown);
    if (!grown) return 0;
    g_docs = grown;
    g_doc_cap = cap;
  }
  g_docs[g_doc_count].doc = doc;
  g_docs[g_doc_count].data = data;
  g_doc_count++;
  return 1;
}

static uint32_t forget_doc(uint32_t doc) {
  for (size_t i = 0; i < g_doc_count; i++) {
    if (g_docs[i].doc == doc) {
      uint32_t data = g_docs[i].data;
      g_docs[i] = g_docs[--g_doc_count];
      return data;
    }
  }
  return 0;
}

FPDF_EXPORT void FPDF_InitLibrary(void) {
  lock();
  g_init_wanted = 1;
  Z_pdfium_instance_t* m = instance();
  if (m && !g_init_done) {
    host_jump j;
    if (HOST_TRY(j)) {
      Z_pdfiumZ_FPDF_InitLibrary(m);
      g_init_done = 1;
      host_disarm();
    } else {
      drop_instance();
    }
  }
  unlock();
}

FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size,
                                               FPDF_BYTESTRING password) {
  volatile uint32_t doc = 0;
  lock();
  g_error_override = 0;
  Z_pdfium_instance_t* m = (size < 0 || (size > 0 && !data_buf)) ? NULL : instance();
  if (!m) {
    g_error_override = size < 0 || (size > 0 && !data_buf) ? FPDF_ERR_FORMAT : FPDF_ERR_UNKNOWN;
    unlock();
    return NULL;
  }
  host_jump j;
  if (HOST_TRY(j)) {
    uint32_t data = Z_pdfiumZ_malloc(m, size > 0 ? (uint32_t)size : 1);
    uint32_t pw = 0;
    if (data && size > 0) memcpy(host_mem(m, data, (uint32_t)size), data_buf, (size_t)size);
    if (data && password) {
      size_t n = strlen(password) + 1;
      pw = n < 0x10000000 ? Z_pdfiumZ_malloc(m, (uint32_t)n) : 0;
      if (pw) memcpy(host_mem(m, pw, (uint32_t)n), password, n);
    }
    if (!data || (password && !pw)) {
      g_error_override = FPDF_ERR_UNKNOWN;
    } else {
      doc = Z_pdfiumZ_FPDF_LoadMemDocument(m, data, (uint32_t)size, pw);
    }
    if (pw) Z_pdfiumZ_free(m, pw);
    if (doc && !remember_doc(doc, data)) {
      Z_pdfiumZ_FPDF_CloseDocument(m, doc);
      doc = 0;
      g_error_override = FPDF_ERR_UNKNOWN;
    }
    if (!doc && data) Z_pdfiumZ_free(m, data);
    host_disarm();
  } else {
    drop_instance();
    doc = 0;
    g_error_override = FPDF_ERR_FORMAT;
  }
  FPDF_DOCUMENT h = (FPDF_DOCUMENT)handle_out(doc);
  unlock();
  return h;
}

FPDF_EXPORT unsigned long FPDF_GetLastError(void) {
  volatile unsigned long r = 0;
  lock();
  if (g_error_override) {
    r = g_error_override;
  } else if (g_m) {
    host_jump j;
    if (HOST_TRY(j)) {
      r = Z_pdfiumZ_FPDF_GetLastError(g_m);
      host_disarm();
    } else {
      drop_instance();
      r = FPDF_ERR_UNKNOWN;
    }
  }
  unlock();
  return r;
}

FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  volatile int r = 0;
  lock();
  uint32_t d = handle_in(document);
  if (d) {
    host_jump j;
    if (HOST_TRY(j)) {
      r = (int)Z_pdfiumZ_FPDF_GetPageCount(g_m, d);
      host_disarm();
    } else {
      drop_instance();
    }
  }
  unlock();
  return r;
}

FPDF_EXPORT int FPDF_GetPageSizeByIndex(FPDF_DOCUMENT document, int page_index, double* width,
                                        double* height) {
  volatile int r = 0;
  double w = 0, h = 0;
  lock();
  uint32_t d = handle_in(document);
  if (d && width && height) {
    host_jump j;
    if (HOST_TRY(j)) {
      uint32_t out = Z_pdfiumZ_malloc(g_m, 16);
      if (out) {
        memset(host_mem(g_m, out, 16), 0, 16);
        r = (int)Z_pdfiumZ_FPDF_GetPageSizeByIndex(g_m, d, (uint32_t)page_index, out, out + 8);
        memcpy(&w, host_mem(g_m, out, 8), 8);
        memcpy(&h, host_mem(g_m, out + 8, 8), 8);
        Z_pdfiumZ_free(g_m, out);
      }
      host_disarm();
    } else {
      drop_instance();
      r = 0;
    }
  }
  unlock();
  if (r) {
    *width = w;
    *height = h;
  }
  return r;
}

FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  volatile uint32_t page = 0;
  lock();
  uint32_t d = handle_in(document);
  if (d) {
    host_jump j;
    if (HOST_TRY(j)) {
      page = Z_pdfiumZ_FPDF_LoadPage(g_m, d, (uint32_t)page_index);
      host_disarm();
    } else {
      drop_instance();
      page = 0;
    }
  }
  FPDF_PAGE h = (FPDF_PAGE)handle_out(page);
  unlock();
  return h;
}

FPDF_EXPORT FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha) {
  volatile uint32_t bitmap = 0;
  lock();
  Z_pdfium_instance_t* m = instance();
  if (m) {
    host_jump j;
    if (HOST_TRY(j)) {
      bitmap = Z_pdfiumZ_FPDFBitmap_Create(m, (uint32_t)width, (uint32_t)height, (uint32_t)alpha);
      host_disarm();
    } else {
      drop_instance();
      bitmap = 0;
    }
  }
  FPDF_BITMAP h = (FPDF_BITMAP)handle_out(bitmap);
  unlock();
  return h;
}

FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width,
                                          int height, FPDF_DWORD color) {
  volatile FPDF_BOOL r = 0;
  lock();
  uint32_t b = handle_in(bitmap);
  if (b) {
    host_jump j;
    if (HOST_TRY(j)) {
      r = (FPDF_BOOL)Z_pdfiumZ_FPDFBitmap_FillRect(g_m, b, (uint32_t)left, (uint32_t)top,
                                                   (uint32_t)width, (uint32_t)height,
                                                   (uint32_t)color);
      host_disarm();
    } else {
      drop_instance();
      r = 0;
    }
  }
  unlock();
  return r;
}

FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                       int size_x, int size_y, int rotate, int flags) {
  lock();
  uint32_t b = handle_in(bitmap), p = handle_in(page);
  if (b && p) {
    host_jump j;
    if (HOST_TRY(j)) {
      Z_pdfiumZ_FPDF_RenderPageBitmap(g_m, b, p, (uint32_t)start_x, (uint32_t)start_y,
                                      (uint32_t)size_x, (uint32_t)size_y, (uint32_t)rotate,
                                      (uint32_t)flags);
      host_disarm();
    } else {
      drop_instance();
    }
  }
  unlock();
}

FPDF_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
  void* volatile r = NULL;
  lock();
  uint32_t b = handle_in(bitmap);
  if (b) {
    host_jump j;
    if (HOST_TRY(j)) {
      uint32_t addr = Z_pdfiumZ_FPDFBitmap_GetBuffer(g_m, b);
      uint32_t stride = Z_pdfiumZ_FPDFBitmap_GetStride(g_m, b);
      uint32_t rows = Z_pdfiumZ_FPDFBitmap_GetHeight(g_m, b);
      /* Hand out the pixels only when all of them lie inside the memory. */
      if (addr && (uint64_t)addr + (uint64_t)stride * rows <= g_m->w2c_memory.size)
        r = g_m->w2c_memory.data + addr;
      host_disarm();
    } else {
      drop_instance();
      r = NULL;
    }
  }
  unlock();
  return r;
}

FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
  volatile int r = 0;
  lock();
  uint32_t b = handle_in(bitmap);
  if (b) {
    host_jump j;
    if (HOST_TRY(j)) {
      r = (int)Z_pdfiumZ_FPDFBitmap_GetStride(g_m, b);
      host_disarm();
    } else {
      drop_instance();
      r = 0;
    }
  }
  unlock();
  return r;
}

FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  lock();
  uint32_t b = handle_in(bitmap);
  if (b) {
    host_jump j;
    if (HOST_TRY(j)) {
      Z_pdfiumZ_FPDFBitmap_Destroy(g_m, b);
      host_disarm();
    } else {
      drop_instance();
    }
  }
  unlock();
}

FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
  lock();
  uint32_t p = handle_in(page);
  if (p) {
    host_jump j;
    if (HOST_TRY(j)) {
      Z_pdfiumZ_FPDF_ClosePage(g_m, p);
      host_disarm();
    } else {
      drop_instance();
    }
  }
  unlock();
}

FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  lock();
  uint32_t d = handle_in(document);
  if (d) {
    host_jump j;
    if (HOST_TRY(j)) {
      uint32_t data = forget_doc(d);
      Z_pdfiumZ_FPDF_CloseDocument(g_m, d);
      if (data) Z_pdfiumZ_free(g_m, data);
      host_disarm();
    } else {
      drop_instance();
    }
  }
  unlock();
}
