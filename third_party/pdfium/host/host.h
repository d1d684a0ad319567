/* Internal interface between the pieces of the host runtime. */
#ifndef DORVANELLE_PDFIUM_HOST_H_
#define DORVANELLE_PDFIUM_HOST_H_

/* Linear memory sits in a reservation of its own with guard pages after
 * it; the generated code does no bounds checks. The fault handler
 * (fault_handler.c) traps only faults inside these reservations, on the
 * thread whose call into the library is running, and passes every other
 * fault on to whoever handled it before. */
#if !WASM_RT_MEMCHECK_SIGNAL_HANDLER || !WASM_RT_USE_STACK_DEPTH_COUNT
#error "build with guard-page memory and counted call depth"
#endif
#if !defined(__x86_64__)
#error "the fault handler knows the x86-64 register set only"
#endif

#include <stddef.h>
#include <stdint.h>

#include "pdfium.h"

#if defined(__ELF__)
#pragma GCC visibility push(hidden)
#endif

/* Library instances that may run at once, one per rendering thread. */
#define HOST_MAX_INSTANCES 16

/* The module's initial data is put into an instance's memory a chunk at a
 * time, when the chunk is first touched: most of it (fonts, character maps)
 * is never read by a label, and copying all of it into every instance cost
 * each one its whole size in memory. Up to HOST_IMAGE_CHUNKS chunks are
 * filled on touch; data beyond them is copied at once. */
#define HOST_IMAGE_CHUNK 4096u
#define HOST_IMAGE_CHUNKS 1024

struct host_instance;
struct Z_env_instance_t {
  struct host_instance* host;
};
struct Z_wasi_snapshot_preview1_instance_t {
  struct host_instance* host;
};

/* A jump target for traps. GCC's builtin setjmp saves only what it needs and
 * never runs an SEH unwind on Windows, so it is cheap and safe across the
 * generated frames. */
typedef struct host_jump {
  void* buf[5];
  wasm_rt_trap_t code;
} host_jump;

/* Emscripten's longjmp emulation: frames pushed by the invoke_* imports. */
typedef struct host_catch {
  void* buf[5];
  uint32_t depth;
  uint32_t stack_pointer;
  struct host_catch* prev;
} host_catch;

/* One module instance with everything the runtime keeps per instance. The
 * generated code finds the call depth in the word right after the module
 * record (split_wasm2c.py). Each record starts on a cache line of its own
 * and fills whole lines, so instances on different threads never share one. */
typedef struct host_instance {
  Z_pdfium_instance_t m;
  uint32_t call_depth;
  host_catch* catch_top;
  host_jump* volatile trap_target;
  volatile uintptr_t thread; /* the thread in the armed call */
  struct Z_env_instance_t env;
  struct Z_wasi_snapshot_preview1_instance_t wasi;
  uint8_t* volatile reserved; /* the memory reservation, NULL when none */
  /* Bytes from the start of memory that are filled on first touch (the
   * initial data), 0 when none; and which chunks of them are filled. */
  volatile uint32_t image_lazy;
  volatile uint8_t image_filled[HOST_IMAGE_CHUNKS];
} __attribute__((aligned(64))) host_instance;

_Static_assert(offsetof(host_instance, call_depth) == sizeof(Z_pdfium_instance_t),
               "the generated code expects the call depth right after the module record");

/* All instances; a slot is reused, never freed, so the fault handler may
 * read any slot at any time. */
extern host_instance host_instances[HOST_MAX_INSTANCES];

/* Arms `j` as the target of every trap of `hi` on this thread until
 * host_disarm(); resets the call depth and the longjmp frames left over from
 * an earlier trap. */
void host_arm(host_instance* hi, host_jump* j);
void host_disarm(host_instance* hi);

/* Usage: host_jump j; if (HOST_TRY(hi, j)) { ...calls...; host_disarm(hi); }
 * else { trapped: j.code says why }. */
#define HOST_TRY(hi, j) (host_arm((hi), &(j)), __builtin_setjmp((j).buf) == 0)

/* Ends the armed call of `hi` with a trap. */
__attribute__((noreturn)) void host_trap(host_instance* hi, wasm_rt_trap_t code);

uintptr_t host_thread_self(void);

/* The fault handler, installed once; true when it is in place. */
int host_install_fault_handler(void);

/* Instantiation under the initial data's bookkeeping (wasm_rt.c): the
 * generated code reports each data segment through host_image_segment
 * instead of copying it; the first instantiation records them (callers
 * serialise it while host_image_known() is false), and host_image_ready()
 * makes the new instance's data range fill on first touch. */
int host_image_known(void);
void host_image_begin(void);
int host_image_ready(host_instance* hi);
/* Called by the fault handler: fills the chunk of initial data at `addr` if
 * it lies in an instance's range not yet filled; true when it did. */
int host_image_fill(uintptr_t addr);

/* Function type ids of the invoke_* signatures, registered at start-up. */
void host_register_types(void);

/* Pointer to `len` bytes of wasm memory at `addr`, trapping when out of range. */
uint8_t* host_mem(host_instance* hi, uint32_t addr, uint32_t len);

double host_now_ms(void);

/* Moves the fill-only rectangles of a loaded page onto the dot grid of a
 * render over width × height pixels at (x, y), turned by `rotate` quarter
 * turns clockwise (rect_snap.c). Runs inside an armed call. */
void host_snap_rectangles(host_instance* hi, uint32_t page, int x, int y, int width, int height,
                          int rotate);

#if defined(__ELF__)
#pragma GCC visibility pop
#endif

#endif
