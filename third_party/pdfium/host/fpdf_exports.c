/* The exported functions: each finds its lane (a module instance with a lock
 * of its own), makes sure the instance is running, copies its arguments into
 * wasm memory, calls the translated PDFium under a trap guard and copies the
 * results out. Calls on different lanes run at the same time.
 *
 * Handles are wasm addresses tagged with their lane and the generation of the
 * lane's instance that made them. A trap discards that instance; the lane's
 * next call builds a new one, and handles of the old generation are ignored
 * from then on. Functions without a handle argument use lane 0. */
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
/* Neither kind may be taken twice by one thread, so the exported functions take the lane lock and
   the helpers that work on a lane expect it held. */
typedef SRWLOCK host_lock;
#define HOST_LOCK_INIT SRWLOCK_INIT
static void lock(host_lock* l) { AcquireSRWLockExclusive(l); }
static void unlock(host_lock* l) { ReleaseSRWLockExclusive(l); }
#else
typedef pthread_mutex_t host_lock;
#define HOST_LOCK_INIT PTHREAD_MUTEX_INITIALIZER
static void lock(host_lock* l) { pthread_mutex_lock(l); }
static void unlock(host_lock* l) { pthread_mutex_unlock(l); }
#endif

/* The document bytes live in wasm memory until the document is closed. */
typedef struct {
  /* Both are wasm addresses: the document PDFium returned and the malloc block with its bytes,
     which the host has to free after closing. */
  uint32_t doc, data;
} doc_buffer;

/* Each lane on cache lines of its own: lanes are used by different threads. */
typedef struct {
  host_lock lock;
  host_instance* hi;
  /* Set before instantiation starts, so drop_instance also frees an instance that was only partly
     built. */
  int live;
  int init_done; /* FPDF_InitLibrary has run on the current instance */
  /* 0 until the first instance is built, then 1 to 2^28 - 1. It outlives drop_instance, which is
     how the next instance gets a different number. */
  uint32_t generation;
  /* When nonzero it replaces PDFium's own error code in DVPDF_GetLastError; each load on the lane
     that gets past the lane check clears it first. */
  unsigned long error_override;
  /* Allocated on the host heap. Dropping the instance only resets the count, and the array is used
     again by the next one. */
  doc_buffer* docs;
  size_t doc_count, doc_cap;
  uint32_t kept; /* the bitmap DVPDF_RenderPageGrayIn handed out, 0 when none */
} __attribute__((aligned(64))) lane;

/* A handle's top 32 bits are its lane and its instance's generation. */
#define GENERATION_BITS 28
/* 4 bits remain for the lane number, which allows at most 16 lanes. */
_Static_assert(HOST_MAX_INSTANCES <= (1 << (32 - GENERATION_BITS)), "lanes beyond the handle bits");
static lane g_lanes[HOST_MAX_INSTANCES];
/* Guards the module set-up and the recording of the initial data. It is taken while a lane lock is
   held, never the other way round. */
static host_lock g_module_lock = HOST_LOCK_INIT;
static int g_module_ready;
static volatile int g_init_wanted; /* FPDF_InitLibrary was called by the embedder */

/* Sets up all lanes on first use, then just indexes. Returns NULL for an index out of range, which
   a made-up lane number or a foreign handle can produce. */
static lane* lane_at(int index) {
  static int ready;
  static host_lock ready_lock = HOST_LOCK_INIT;
  if (index < 0 || index >= HOST_MAX_INSTANCES) return NULL;
  /* The acquire load pairs with the release store below, so a thread that sees ready set also sees
     every lock and hi pointer written. */
  if (!__atomic_load_n(&ready, __ATOMIC_ACQUIRE)) {
    lock(&ready_lock);
    /* Checked again under the lock, because another thread may have finished the set-up while this
       one waited; a second pass would reset locks already in use. */
    if (!ready) {
      for (int i = 0; i < HOST_MAX_INSTANCES; i++) {
        host_lock init = HOST_LOCK_INIT;
        g_lanes[i].lock = init;
        g_lanes[i].hi = &host_instances[i];
      }
      __atomic_store_n(&ready, 1, __ATOMIC_RELEASE);
    }
    unlock(&ready_lock);
  }
  return &g_lanes[index];
}

/* Called with the lane lock held, also after a trap. The document buffers and the kept bitmap lie
   in the instance's memory and go with it, so their records are only cleared. */
static void drop_instance(lane* ln) {
  if (ln->live) {
    Z_pdfium_free(&ln->hi->m);
    ln->live = 0;
  }
  ln->doc_count = 0;
  ln->init_done = 0;
  ln->kept = 0;
}

/* Module-wide set-up, once, before the first instance. */
static int module_ready(host_instance* hi) {
  int ok = 1;
  lock(&g_module_lock);
  if (!g_module_ready) {
    host_jump j;
    /* HOST_TRY is true on the first pass and arms hi; a trap lands in the else branch. A path that
       completes has to call host_disarm itself. */
    if (HOST_TRY(hi, j)) {
      Z_pdfium_init_module();
      host_register_types();
      /* Set only after both steps finished, so a trap leaves it 0 and the next caller tries again. */
      g_module_ready = 1;
      host_disarm(hi);
    } else {
      ok = 0;
    }
  }
  unlock(&g_module_lock);
  return ok;
}

/* The lane's running instance, or NULL when one cannot be built. */
static host_instance* instance(lane* ln) {
  /* Needs the lane lock. Builds at most one instance per call and returns NULL with the lane
     cleared on failure, so a later call may try again. */
  host_instance* hi = ln->hi;
  if (ln->live) return hi;
  if (!module_ready(hi)) return NULL;
  memset(&hi->m, 0, sizeof hi->m);
  hi->env.host = hi;
  hi->wasi.host = hi;
  ln->live = 1;
  /* The first instantiation records the initial data for all. */
  int recording = !host_image_known();
  /* Two lanes may both find the data unrecorded; the lock makes them instantiate one after the
     other. module_ready has released it by now, so it is not taken twice. */
  if (recording) lock(&g_module_lock);
  /* Volatile because it changes between HOST_TRY and a possible trap; an ordinary local could have
     an indeterminate value after the jump. */
  volatile int ok = 0;
  host_jump j;
  if (HOST_TRY(hi, j)) {
    host_image_begin();
    Z_pdfium_instantiate(&hi->m, &hi->env, &hi->wasi);
    if (host_image_ready(hi)) {
      ok = 1;
      /* The constructors must run before any other export of the module. A trap in them lands
         below, which takes ok back to 0. */
      Z_pdfiumZ___wasm_call_ctors(&hi->m);
      /* An instance built after a trap has lost its library state, so the initialisation the
         embedder asked for once is repeated here. */
      if (g_init_wanted) {
        Z_pdfiumZ_FPDF_InitLibrary(&hi->m);
        ln->init_done = 1;
      }
    }
    host_disarm(hi);
  } else {
    ok = 0;
  }
  if (recording) unlock(&g_module_lock);
  if (!ok) {
    drop_instance(ln);
    return NULL;
  }
  /* Counts 0 to 1, 1 to 2 and so on, and 268435455 back to 1. It never yields 0, and handles of
     the dropped instance stop matching. */
  ln->generation = ln->generation % ((1u << GENERATION_BITS) - 1) + 1;
  return hi;
}

static void* handle_out(lane* ln, uint32_t addr) {
  if (!addr) return NULL;
  /* Lane 2, generation 3 and address 0x1000 give the tag 0x20000003 and the handle
     0x2000000300001000. This needs 64-bit pointers, and the lane lock while generation is read. */
  uint64_t tag = ((uint64_t)(ln - g_lanes) << GENERATION_BITS) | ln->generation;
  return (void*)(uintptr_t)((tag << 32) | addr);
}

/* The lane a handle names, locked, or NULL. */
static lane* lane_of(const void* h) {
  uint64_t v = (uint64_t)(uintptr_t)h;
  if (!v) return NULL;
  /* The lane is the top 4 bits of the handle, reached by shifting right by 60. */
  lane* ln = lane_at((int)(v >> (32 + GENERATION_BITS)));
  /* On a non-NULL return the caller owns the lock and must release it, even when handle_in then
     refuses the handle. */
  if (ln) lock(&ln->lock);
  return ln;
}

/* The wasm address of a handle of the lane's running instance, or 0. */
static uint32_t handle_in(lane* ln, const void* h) {
  /* Compares the generation but not the lane bits, so the handle must be the one ln was found
     with, or its lane must be checked separately. */
  uint64_t v = (uint64_t)(uintptr_t)h;
  if (!ln || !ln->live || !v ||
      (uint32_t)((v >> 32) & ((1u << GENERATION_BITS) - 1)) != ln->generation)
    return 0;
  /* The cast keeps the low 32 bits, the address without its tag. */
  return (uint32_t)v;
}

static int remember_doc(lane* ln, uint32_t doc, uint32_t data) {
  if (ln->doc_count == ln->doc_cap) {
    /* The array grows to 8, 16, 32 entries and so on. */
    size_t cap = ln->doc_cap ? ln->doc_cap * 2 : 8;
    doc_buffer* grown = realloc(ln->docs, cap * sizeof *grown);
    /* A failed realloc leaves the old array valid and still owned by ln->docs; the caller has to
       close the document it could not record. */
    if (!grown) return 0;
    ln->docs = grown;
    ln->doc_cap = cap;
  }
  ln->docs[ln->doc_count].doc = doc;
  ln->docs[ln->doc_count].data = data;
  ln->doc_count++;
  return 1;
}

static uint32_t forget_doc(lane* ln, uint32_t doc) {
  for (size_t i = 0; i < ln->doc_count; i++) {
    if (ln->docs[i].doc == doc) {
      uint32_t data = ln->docs[i].data;
      /* The last entry fills the gap, so order is not kept. When the match is itself the last
         entry, it is copied onto itself and the count still drops. */
      ln->docs[i] = ln->docs[--ln->doc_count];
      return data;
    }
  }
  return 0;
}

FPDF_EXPORT void FPDF_InitLibrary(void) {
  lane* ln = lane_at(0);
  lock(&ln->lock);
  /* Set before instance() runs, so an instance built by this very call initialises itself and the
     block below is skipped. */
  g_init_wanted = 1;
  host_instance* hi = instance(ln);
  /* True only when lane 0 was already running before the embedder's first call here, for example
     after an earlier load. */
  if (hi && !ln->init_done) {
    host_jump j;
    if (HOST_TRY(hi, j)) {
      Z_pdfiumZ_FPDF_InitLibrary(&hi->m);
      ln->init_done = 1;
      host_disarm(hi);
    } else {
      /* The next call on the lane builds a new instance, which initialises itself because
         g_init_wanted stays set. */
      drop_instance(ln);
    }
  }
  unlock(&ln->lock);
}

FPDF_EXPORT int DVPDF_LaneCount(void) { return HOST_MAX_INSTANCES; }

/* Copies the bytes into wasm memory, so the caller may release data_buf after the return. PDFium
   works on the copy, which is freed in FPDF_CloseDocument, or here when loading fails. */
FPDF_EXPORT FPDF_DOCUMENT DVPDF_LoadMemDocument(int lane_index, const void* data_buf, int size,
                                                FPDF_BYTESTRING password) {
  volatile uint32_t doc = 0;
  lane* ln = lane_at(lane_index);
  if (!ln) return NULL;
  lock(&ln->lock);
  ln->error_override = 0;
  /* A NULL buffer is accepted with size 0; PDFium then judges the empty input. */
  int bad_args = size < 0 || (size > 0 && !data_buf);
  host_instance* hi = bad_args ? NULL : instance(ln);
  if (!hi) {
    ln->error_override = bad_args ? FPDF_ERR_FORMAT : FPDF_ERR_UNKNOWN;
    unlock(&ln->lock);
    return NULL;
  }
  Z_pdfium_instance_t* m = &hi->m;
  host_jump j;
  if (HOST_TRY(hi, j)) {
    /* At least one byte is requested, since malloc(0) may return null and would look like running
       out of memory. */
    uint32_t data = Z_pdfiumZ_malloc(m, size > 0 ? (uint32_t)size : 1);
    uint32_t pw = 0;
    if (data && size > 0) memcpy(host_mem(hi, data, (uint32_t)size), data_buf, (size_t)size);
    if (data && password) {
      size_t n = strlen(password) + 1;
      /* The length is limited before it is narrowed to 32 bits; a password of 256 MiB or more
         leaves pw 0 and fails the load below. */
      pw = n < 0x10000000 ? Z_pdfiumZ_malloc(m, (uint32_t)n) : 0;
      if (pw) memcpy(host_mem(hi, pw, (uint32_t)n), password, n);
    }
    if (!data || (password && !pw)) {
      ln->error_override = FPDF_ERR_UNKNOWN;
    } else {
      doc = Z_pdfiumZ_FPDF_LoadMemDocument(m, data, (uint32_t)size, pw);
    }
    if (pw) Z_pdfiumZ_free(m, pw);
    /* Without a record the buffer could not be found at closing time, so the document is closed
       again and the load fails. */
    if (doc && !remember_doc(ln, doc, data)) {
      Z_pdfiumZ_FPDF_CloseDocument(m, doc);
      doc = 0;
      ln->error_override = FPDF_ERR_UNKNOWN;
    }
    /* Runs after the close above, so the bytes are not released while a document still refers to
       them. */
    if (!doc && data) Z_pdfiumZ_free(m, data);
    host_disarm(hi);
  } else {
    drop_instance(ln);
    doc = 0;
    /* A trap during loading is reported as a format error. It also ends every other document on
       this lane, because the instance is gone. */
    ln->error_override = FPDF_ERR_FORMAT;
  }
  /* Built before unlocking, as another thread could replace the instance and change the
     generation. doc 0 gives NULL. */
  FPDF_DOCUMENT h = (FPDF_DOCUMENT)handle_out(ln, doc);
  unlock(&ln->lock);
  return h;
}

FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size,
                                               FPDF_BYTESTRING password) {
  return DVPDF_LoadMemDocument(0, data_buf, size, password);
}

/* The host's own error wins, then PDFium's. A lane with no instance and no stored error reports 0,
   and asking does not start an instance. */
FPDF_EXPORT unsigned long DVPDF_GetLastError(int lane_index) {
  volatile unsigned long r = 0;
  lane* ln = lane_at(lane_index);
  if (!ln) return FPDF_ERR_UNKNOWN;
  lock(&ln->lock);
  if (ln->error_override) {
    r = ln->error_override;
  } else if (ln->live) {
    host_instance* hi = ln->hi;
    host_jump j;
    if (HOST_TRY(hi, j)) {
      r = Z_pdfiumZ_FPDF_GetLastError(&hi->m);
      host_disarm(hi);
    } else {
      drop_instance(ln);
      r = FPDF_ERR_UNKNOWN;
    }
  }
  unlock(&ln->lock);
  return r;
}

FPDF_EXPORT unsigned long FPDF_GetLastError(void) { return DVPDF_GetLastError(0); }

/* The body of a call on the lane of `handle`: `addr` is the handle's wasm
 * address, `m` the module instance; a trap drops the instance. */
#define ON_HANDLE(handle, addr, ...)       \
  do {                                     \
    lane* ln = lane_of(handle);            \
    if (!ln) break;                        \
    uint32_t addr = handle_in(ln, handle); \
    if (addr) {                            \
      host_instance* hi = ln->hi;          \
      Z_pdfium_instance_t* m = &hi->m;     \
      (void)m;                             \
      host_jump j;                         \
      if (HOST_TRY(hi, j)) {               \
        __VA_ARGS__;                       \
        host_disarm(hi);                   \
      } else {                             \
        drop_instance(ln);                 \
      }                                    \
    }                                      \
    unlock(&ln->lock);                     \
  } while (0)

FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  volatile int r = 0;
  /* The body sees d, m, hi and ln from the macro. r is volatile and starts as the failure value,
     so a stale handle or a trap returns 0. */
  ON_HANDLE(document, d, r = (int)Z_pdfiumZ_FPDF_GetPageCount(m, d));
  return r;
}

FPDF_EXPORT int FPDF_GetPageSizeByIndex(FPDF_DOCUMENT document, int page_index, double* width,
                                        double* height) {
  volatile int r = 0;
  volatile double w = 0, h = 0;
  /* Checked before the macro, since returning from inside its body would leave the lane locked and
     the trap guard armed. */
  if (!width || !height) return 0;
  ON_HANDLE(document, d, {
    uint32_t out = Z_pdfiumZ_malloc(m, 16);
    if (out) {
      /* The 16 bytes hold two doubles, width at out and height at out + 8, zeroed so that a failed
         call yields zeros. */
      memset(host_mem(hi, out, 16), 0, 16);
      int got = (int)Z_pdfiumZ_FPDF_GetPageSizeByIndex(m, d, (uint32_t)page_index, out, out + 8);
      double ww, hh;
      memcpy(&ww, host_mem(hi, out, 8), 8);
      memcpy(&hh, host_mem(hi, out + 8, 8), 8);
      Z_pdfiumZ_free(m, out);
      w = ww;
      h = hh;
      /* Set last, so a trap in any earlier step leaves r at 0. */
      r = got;
    }
  });
  /* The caller's width and height stay untouched on failure. */
  if (r) {
    *width = w;
    *height = h;
  }
  return r;
}

FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  volatile uint32_t page = 0;
  FPDF_PAGE h = NULL;
  lane* ln = lane_of(document);
  if (!ln) return NULL;
  uint32_t d = handle_in(ln, document);
  if (d) {
    host_instance* hi = ln->hi;
    host_jump j;
    if (HOST_TRY(hi, j)) {
      page = Z_pdfiumZ_FPDF_LoadPage(&hi->m, d, (uint32_t)page_index);
      host_disarm(hi);
      /* Made after disarming and only on the path without a trap, so a handle never refers to a
         dropped instance. */
      h = (FPDF_PAGE)handle_out(ln, page);
    } else {
      drop_instance(ln);
    }
  }
  unlock(&ln->lock);
  return h;
}

/* There is no handle to name a lane, so the bitmap is made on lane 0 and can be rendered only with
   pages of documents loaded there. */
FPDF_EXPORT FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha) {
  volatile uint32_t bitmap = 0;
  FPDF_BITMAP h = NULL;
  lane* ln = lane_at(0);
  lock(&ln->lock);
  host_instance* hi = instance(ln);
  if (hi) {
    host_jump j;
    if (HOST_TRY(hi, j)) {
      bitmap =
          Z_pdfiumZ_FPDFBitmap_Create(&hi->m, (uint32_t)width, (uint32_t)height, (uint32_t)alpha);
      host_disarm(hi);
      h = (FPDF_BITMAP)handle_out(ln, bitmap);
    } else {
      drop_instance(ln);
    }
  }
  unlock(&ln->lock);
  return h;
}

FPDF_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width,
                                          int height, FPDF_DWORD color) {
  volatile FPDF_BOOL r = 0;
  ON_HANDLE(
      bitmap, b,
      r = (FPDF_BOOL)Z_pdfiumZ_FPDFBitmap_FillRect(
          m, b, (uint32_t)left, (uint32_t)top, (uint32_t)width, (uint32_t)height, (uint32_t)color));
  return r;
}

FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                       int size_x, int size_y, int rotate, int flags) {
  lane* ln = lane_of(bitmap);
  if (!ln) return;
  /* The lanes count generations separately, so a page from lane 1 can carry the same number as a
     bitmap from lane 0. That is why the page's lane is compared as well. */
  uint32_t b = handle_in(ln, bitmap), p = handle_in(ln, page);
  /* Both from this lane's instance: a page handle of another lane is refused. */
  if (b && p && lane_at((int)((uint64_t)(uintptr_t)page >> (32 + GENERATION_BITS))) == ln) {
    host_instance* hi = ln->hi;
    host_jump j;
    if (HOST_TRY(hi, j)) {
      Z_pdfiumZ_FPDF_RenderPageBitmap(&hi->m, b, p, (uint32_t)start_x, (uint32_t)start_y,
                                      (uint32_t)size_x, (uint32_t)size_y, (uint32_t)rotate,
                                      (uint32_t)flags);
      host_disarm(hi);
    } else {
      drop_instance(ln);
    }
  }
  unlock(&ln->lock);
}

/* The bitmap's pixels when all of them lie inside the memory, else 0. */
static uint32_t pixels_of(host_instance* hi, uint32_t b, uint32_t* stride_out) {
  /* Calls into the module, so it must run inside an armed call. On a 0 return *stride_out is not
     written. */
  Z_pdfium_instance_t* m = &hi->m;
  uint32_t addr = Z_pdfiumZ_FPDFBitmap_GetBuffer(m, b);
  uint32_t stride = Z_pdfiumZ_FPDFBitmap_GetStride(m, b);
  uint32_t rows = Z_pdfiumZ_FPDFBitmap_GetHeight(m, b);
  /* The sum is done in 64 bits, because stride * rows could wrap in 32 and pass the test by
     mistake. */
  if (!addr || (uint64_t)addr + (uint64_t)stride * rows > m->w2c_memory.size) return 0;
  *stride_out = stride;
  return addr;
}

/* The pointer aims into the instance's memory and outlives the lock: it holds only while the
   bitmap exists and no trap drops the instance. */
FPDF_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
  void* volatile r = NULL;
  ON_HANDLE(bitmap, b, {
    uint32_t stride;
    uint32_t addr = pixels_of(hi, b, &stride);
    if (addr) r = m->w2c_memory.data + addr;
  });
  return r;
}

FPDF_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
  volatile int r = 0;
  ON_HANDLE(bitmap, b, r = (int)Z_pdfiumZ_FPDFBitmap_GetStride(m, b));
  return r;
}

FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  /* The handle still carries the current generation afterwards, so handle_in would accept it; the
     caller must not use it again. */
  ON_HANDLE(bitmap, b, Z_pdfiumZ_FPDFBitmap_Destroy(m, b));
}

FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
  ON_HANDLE(page, p, Z_pdfiumZ_FPDF_ClosePage(m, p));
}

/* The kept bitmap goes first, whichever document it was drawn from, so closing any document on the
   lane ends the pointer from DVPDF_RenderPageGrayIn. The bytes are freed only after PDFium has
   closed the document that reads them. */
FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  ON_HANDLE(document, d, {
    if (ln->kept) {
      uint32_t old = ln->kept;
      ln->kept = 0;
      Z_pdfiumZ_FPDFBitmap_Destroy(m, old);
    }
    uint32_t data = forget_doc(ln, d);
    Z_pdfiumZ_FPDF_CloseDocument(m, d);
    if (data) Z_pdfiumZ_free(m, data);
  });
}

/* One byte per pixel, which is why the copies below count bytes as pixels. */
enum { BITMAP_GRAY = 1 };

/* Draws the page over width x height pixels at (x, y) of a new gray bitmap
 * of bw x bh pixels of the lane's instance, filled white, and returns it in
 * *bm (0 when none), its pixels in *px and *stride; the result as
 * DVPDF_RENDER_*. Runs inside an armed call; `r` says how far it got. */
static void draw_gray(host_instance* hi, uint32_t d, int page_index, int bw, int bh, int x, int y,
                      int width, int height, int rotate, int flags, volatile int* r, uint32_t* bm,
                      uint32_t* px, uint32_t* stride) {
  Z_pdfium_instance_t* m = &hi->m;
  *bm = 0;
  uint32_t page = Z_pdfiumZ_FPDF_LoadPage(m, d, (uint32_t)page_index);
  /* *r still holds the caller's starting value, DVPDF_RENDER_NO_PAGE. */
  if (!page) return;
  *r = DVPDF_RENDER_NOT_DRAWN;
  /* Whole-pixel offsets move the dot grid by whole dots: the same snap. */
  if (rotate == 0)
    host_snap_rectangles(hi, page, 0, 0, width, height, 0);
  else
    host_snap_rectangles(hi, page, x, y, width, height, rotate);
  *r = DVPDF_RENDER_NO_BITMAP;
  /* The two zeros pass no buffer and no stride, so PDFium allocates the pixels itself in wasm
     memory. */
  uint32_t b = Z_pdfiumZ_FPDFBitmap_CreateEx(m, (uint32_t)bw, (uint32_t)bh, BITMAP_GRAY, 0, 0);
  if (b) {
    *r = DVPDF_RENDER_NOT_DRAWN;
    Z_pdfiumZ_FPDFBitmap_FillRect(m, b, 0, 0, (uint32_t)bw, (uint32_t)bh, 0xFFFFFFFFu);
    Z_pdfiumZ_FPDF_RenderPageBitmap(m, b, page, (uint32_t)x, (uint32_t)y, (uint32_t)width,
                                    (uint32_t)height, (uint32_t)rotate, (uint32_t)flags);
    *px = pixels_of(hi, b, stride);
    /* The callers copy bw bytes per row, so a shorter stride would make them read past the last
       row. */
    if (*px && *stride >= (uint32_t)bw) {
      *bm = b;
      *r = DVPDF_RENDER_OK;
    } else {
      Z_pdfiumZ_FPDFBitmap_Destroy(m, b);
    }
  }
  /* Closes the page on each path that gets here. A trap skips this, but then the whole instance is
     dropped with the page in it. */
  Z_pdfiumZ_FPDF_ClosePage(m, page);
}

FPDF_EXPORT int DVPDF_RenderPageGray(FPDF_DOCUMENT document, int page_index, int width, int height,
                                     int flags, unsigned char* out, int out_stride) {
  /* What the call reports if it stops here, a trap included. */
  volatile int r = DVPDF_RENDER_NO_PAGE;
  /* A stride below the width would make the rows overlap in out, so it is refused before the lane
     is locked. */
  if (width <= 0 || height <= 0 || !out || out_stride < width) return DVPDF_RENDER_NOT_DRAWN;
  ON_HANDLE(document, d, {
    uint32_t bm, px = 0, stride = 0;
    draw_gray(hi, d, page_index, width, height, 0, 0, width, height, 0, flags, &r, &bm, &px,
              &stride);
    if (bm) {
      const uint8_t* src = m->w2c_memory.data + px;
      /* Copied row by row because the strides differ: with width 10, stride 12 and out_stride 16,
         row 2 goes from offset 24 to offset 32. Bytes between the rows of out are left alone. */
      for (int y = 0; y < height; y++)
        memcpy(out + (size_t)y * (size_t)out_stride, src + (size_t)y * stride, (size_t)width);
      Z_pdfiumZ_FPDFBitmap_Destroy(m, bm);
    }
  });
  return r;
}

/* Hands out the pixels without copying them. The pointer lasts until the next call of this
   function on the lane, the closing of any document there, or a trap that drops the instance. */
FPDF_EXPORT const unsigned char* DVPDF_RenderPageGrayIn(FPDF_DOCUMENT document, int page_index,
                                                        int bw, int bh, int x, int y, int width,
                                                        int height, int flags, int* stride_out,
                                                        int* result) {
  volatile int r = DVPDF_RENDER_NO_PAGE;
  const unsigned char* volatile pixels = NULL;
  volatile int stride_seen = 0;
  /* Offsets must not be negative here, while DVPDF_RenderPagePlaced lets them through. */
  if (width <= 0 || height <= 0 || bw <= 0 || bh <= 0 || x < 0 || y < 0 || !stride_out || !result) {
    if (result) *result = DVPDF_RENDER_NOT_DRAWN;
    return NULL;
  }
  ON_HANDLE(document, d, {
    if (ln->kept) {
      /* The previous bitmap is released before drawing, so at most one is kept per lane, and the
         old pointer is dead even when the new render fails. */
      uint32_t old = ln->kept;
      ln->kept = 0;
      Z_pdfiumZ_FPDFBitmap_Destroy(m, old);
    }
    uint32_t bm, px = 0, stride = 0;
    draw_gray(hi, d, page_index, bw, bh, x, y, width, height, 0, flags, &r, &bm, &px, &stride);
    if (bm) {
      /* Ownership stays with the lane; no handle is returned, so the caller has nothing to
         destroy. */
      ln->kept = bm;
      pixels = m->w2c_memory.data + px;
      stride_seen = (int)stride;
    }
  });
  *result = r;
  *stride_out = pixels ? stride_seen : 0;
  return r == DVPDF_RENDER_OK ? pixels : NULL;
}

FPDF_EXPORT int DVPDF_RenderPagePlaced(FPDF_DOCUMENT document, int page_index, int bw, int bh,
                                       int x, int y, int width, int height, int rotate, int flags,
                                       unsigned char* out, int out_stride) {
  volatile int r = DVPDF_RENDER_NO_PAGE;
  /* rotate counts quarter turns, 0 to 3. x and y are not checked: negative values place the page
     partly outside the bitmap. */
  if (width <= 0 || height <= 0 || bw <= 0 || bh <= 0 || rotate < 0 || rotate > 3 || !out ||
      out_stride < bw)
    return DVPDF_RENDER_NOT_DRAWN;
  ON_HANDLE(document, d, {
    uint32_t bm, px = 0, stride = 0;
    draw_gray(hi, d, page_index, bw, bh, x, y, width, height, rotate, flags, &r, &bm, &px, &stride);
    if (bm) {
      const uint8_t* src = m->w2c_memory.data + px;
      /* Copies all bh rows, the white area around the page included, so out needs room for (bh -
         1) * out_stride + bw bytes. */
      for (int row = 0; row < bh; row++)
        memcpy(out + (size_t)row * (size_t)out_stride, src + (size_t)row * stride, (size_t)bw);
      /* The pixels are in out by now, so this bitmap is freed at once and ln->kept is not touched. */
      Z_pdfiumZ_FPDFBitmap_Destroy(m, bm);
    }
  });
  return r;
}
