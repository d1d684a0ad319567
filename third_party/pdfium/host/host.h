/* Internal interface between the pieces of the host runtime. */
#ifndef DORVANELLE_PDFIUM_HOST_H_
#define DORVANELLE_PDFIUM_HOST_H_

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
#error "build with bounds-checked memory: a process-wide fault handler is not allowed"
#endif

#include "pdfium.h"

#if defined(__ELF__)
#pragma GCC visibility push(hidden)
#endif

struct Z_env_instance_t {
  Z_pdfium_instance_t* module;
};
struct Z_wasi_snapshot_preview1_instance_t {
  Z_pdfium_instance_t* module;
};

/* A jump target for traps. GCC's builtin setjmp saves only what it needs and
 * never runs an SEH unwind on Windows, so it is cheap and safe across the
 * generated frames. */
typedef struct host_jump {
  void* buf[5];
  wasm_rt_trap_t code;
} host_jump;

/* Arms `j` as the target of every trap until host_disarm(); resets the call
 * depth and the longjmp frames left over from an earlier trap. */
void host_arm(host_jump* j);
void host_disarm(void);

/* Usage: host_jump j; if (HOST_TRY(j)) { ...calls...; host_disarm(); }
 * else { trapped: j.code says why }. */
#define HOST_TRY(j) (host_arm(&(j)), __builtin_setjmp((j).buf) == 0)

/* Emscripten's longjmp emulation: frames pushed by the invoke_* imports. */
typedef struct host_catch {
  void* buf[5];
  uint32_t depth;
  uint32_t stack_pointer;
  struct host_catch* prev;
} host_catch;
extern host_catch* host_catch_top;

/* Function type ids of the invoke_* signatures, registered at start-up. */
void host_register_types(void);

/* Pointer to `len` bytes of wasm memory at `addr`, trapping when out of range. */
uint8_t* host_mem(Z_pdfium_instance_t* m, uint32_t addr, uint32_t len);

double host_now_ms(void);

#if defined(__ELF__)
#pragma GCC visibility pop
#endif

#endif
