/* The imports an Emscripten build of PDFium expects from its JavaScript
 * host, done in C: longjmp emulation through invoke_*, heap growth, time in
 * UTC, and a file system that has no files (documents come from memory). */
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include "host.h"

/* WASI / musl errno values as Emscripten numbers them. */
enum { E_BADF = 8, E_NOENT = 44, E_NOTTY = 59 };

/* Letters after the second underscore stand for i32 parameters and the letter before it for the
   result, v meaning none. host_register_types fills these ids, and table_entry compares table
   slots against them. */
static uint32_t g_type_v_iii, g_type_i_i, g_type_i_ii, g_type_i_iii, g_type_i_iiii;

/* Must run before the first invoke_* call, since table_entry traps on any slot whose type id
   differs from the one stored here. The two counts are parameters and results, and the types
   follow in that order. */
void host_register_types(void) {
  g_type_v_iii = wasm_rt_register_func_type(3, 0, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  g_type_i_i = wasm_rt_register_func_type(1, 1, WASM_RT_I32, WASM_RT_I32);
  g_type_i_ii = wasm_rt_register_func_type(2, 1, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  g_type_i_iii =
      wasm_rt_register_func_type(3, 1, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32);
  /* Four parameters and one result, so five types follow the counts; a wrong count would make the
     variadic call read too few or too many. */
  g_type_i_iiii = wasm_rt_register_func_type(4, 1, WASM_RT_I32, WASM_RT_I32, WASM_RT_I32,
                                             WASM_RT_I32, WASM_RT_I32);
}

/* The table entry `index` checked against the expected type, as the
 * generated call_indirect does. */
static const wasm_rt_funcref_t* table_entry(Z_pdfium_instance_t* m, uint32_t index, uint32_t type) {
  /* The callers cast the entry to a fixed C signature, so a slot of another type must trap here
     instead of being called with the wrong arguments. */
  const wasm_rt_funcref_table_t* t = &m->w2c___indirect_function_table;
  /* The bounds test has to come first, because the other two read the slot. A slot with a null
     func is an empty table entry. */
  if (index >= t->size || !t->data[index].func || t->data[index].func_type != type)
    wasm_rt_trap(WASM_RT_TRAP_CALL_INDIRECT);
  return &t->data[index];
}

/* invoke_*: call a table function; a longjmp thrown inside comes back here,
 * the wasm stack pointer is restored and the module is told through setThrew,
 * exactly as Emscripten's JavaScript glue does. */
#define INVOKE_BEGIN(m)                                            \
  host_catch frame;                                                \
  frame.depth = wasm_rt_call_stack_depth;                          \
  frame.stack_pointer = Z_pdfiumZ_emscripten_stack_get_current(m); \
  frame.prev = host_catch_top;                                     \
  if (__builtin_setjmp(frame.buf) == 0) {                          \
    host_catch_top = &frame;

/* Reached only through the longjmp, as the normal path returns inside the if block. The skipped
   frames never ran their exits, so call depth and wasm stack pointer are put back by hand.
   host_catch_top needs no repair: the throw has already popped this frame. */
#define INVOKE_END(m, fail)                                    \
  }                                                            \
  wasm_rt_call_stack_depth = frame.depth;                      \
  Z_pdfiumZ__emscripten_stack_restore(m, frame.stack_pointer); \
  Z_pdfiumZ_setThrew(m, 1, 0);                                 \
  return fail;

/* The letters in an invoke_* name give the result and then the arguments, without the table index:
   viii returns nothing and passes a1 to a3. */
void Z_envZ_invoke_viii(struct Z_env_instance_t* env, u32 index, u32 a1, u32 a2, u32 a3) {
  Z_pdfium_instance_t* m = env->module;
  INVOKE_BEGIN(m)
  const wasm_rt_funcref_t* f = table_entry(m, index, g_type_v_iii);
  ((void (*)(void*, u32, u32, u32))f->func)(f->module_instance, a1, a2, a3);
  /* The frame is a local of this function, so it has to be unlinked before returning; otherwise a
     later longjmp would land in a dead stack frame. */
  host_catch_top = frame.prev;
  return;
  /* The empty second argument turns the macro's last line into a plain return for the void
     variant. */
  INVOKE_END(m, )
}

/* Returns 0 after a longjmp. That value alone says nothing, as the callee may return 0 too; the
   module learns of the jump through setThrew. */
u32 Z_envZ_invoke_ii(struct Z_env_instance_t* env, u32 index, u32 a1) {
  Z_pdfium_instance_t* m = env->module;
  INVOKE_BEGIN(m)
  const wasm_rt_funcref_t* f = table_entry(m, index, g_type_i_i);
  /* The callee gets the module_instance stored in its table slot as first argument, ahead of the
     wasm arguments. */
  u32 r = ((u32(*)(void*, u32))f->func)(f->module_instance, a1);
  host_catch_top = frame.prev;
  return r;
  INVOKE_END(m, 0)
}

/* One result and two arguments, so iii pairs with g_type_i_ii, not with g_type_i_iii. */
u32 Z_envZ_invoke_iii(struct Z_env_instance_t* env, u32 index, u32 a1, u32 a2) {
  Z_pdfium_instance_t* m = env->module;
  INVOKE_BEGIN(m)
  const wasm_rt_funcref_t* f = table_entry(m, index, g_type_i_ii);
  u32 r = ((u32(*)(void*, u32, u32))f->func)(f->module_instance, a1, a2);
  host_catch_top = frame.prev;
  return r;
  INVOKE_END(m, 0)
}

u32 Z_envZ_invoke_iiii(struct Z_env_instance_t* env, u32 index, u32 a1, u32 a2, u32 a3) {
  Z_pdfium_instance_t* m = env->module;
  INVOKE_BEGIN(m)
  const wasm_rt_funcref_t* f = table_entry(m, index, g_type_i_iii);
  u32 r = ((u32(*)(void*, u32, u32, u32))f->func)(f->module_instance, a1, a2, a3);
  /* The result is already in r, so nothing that could throw runs between unlinking the frame and
     returning. */
  host_catch_top = frame.prev;
  return r;
  INVOKE_END(m, 0)
}

/* The widest variant here. Another arity needs its own type id in host_register_types, plus a
   matching cast. */
u32 Z_envZ_invoke_iiiii(struct Z_env_instance_t* env, u32 index, u32 a1, u32 a2, u32 a3, u32 a4) {
  Z_pdfium_instance_t* m = env->module;
  INVOKE_BEGIN(m)
  const wasm_rt_funcref_t* f = table_entry(m, index, g_type_i_iiii);
  u32 r = ((u32(*)(void*, u32, u32, u32, u32))f->func)(f->module_instance, a1, a2, a3, a4);
  host_catch_top = frame.prev;
  return r;
  INVOKE_END(m, 0)
}

/* The module has already stored the jump target and value (setThrew);
 * unwind to the innermost invoke_*. With none active it is a plain abort. */
void Z_envZ__emscripten_throw_longjmp(struct Z_env_instance_t* env) {
  (void)env;
  host_catch* top = host_catch_top;
  /* Without a frame there is no saved buffer to jump to, so the trap ends the call before top is
     read. */
  if (!top) wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
  /* Popped before the jump, so that a second longjmp thrown after landing goes to the next outer
     invoke_* and not to this one again. */
  host_catch_top = top->prev;
  /* __builtin_longjmp accepts only 1 as its value. The matching __builtin_setjmp then returns
     nonzero, which skips the call and runs the INVOKE_END part. */
  __builtin_longjmp(top->buf, 1);
}

/* An abort inside the module becomes a trap, so it ends the armed call in fpdf_exports.c, which
   then drops the instance, and not the whole process. */
void Z_envZ__abort_js(struct Z_env_instance_t* env) {
  (void)env;
  wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
}

/* Grows like Emscripten's glue: up to 20 % ahead, at most 96 MiB ahead, and
 * falls back to the exact size when the larger block cannot be had. */
u32 Z_envZ_emscripten_resize_heap(struct Z_env_instance_t* env, u32 requested) {
  wasm_rt_memory_t* mem = &env->module->w2c_memory;
  uint64_t old_size = mem->size;
  /* Returning 1 means success to the module; a request that already fits needs no growth. */
  if (requested <= old_size) return 1;
  uint64_t want[2];
  uint64_t ahead = old_size + old_size / 5;
  /* Computed in 64 bits because the sum can pass 4 GiB. With 1000 MiB in use and 1001 requested,
     20 % ahead would be 1200 MiB, and the cap lowers it to 1097. */
  if (ahead > (uint64_t)requested + 100663296u) ahead = (uint64_t)requested + 100663296u;
  /* A large request can exceed the 20 % step: with 100 MiB in use and 150 requested, ahead is 120,
     so both attempts ask for 150. */
  want[0] = ahead > requested ? ahead : requested;
  want[1] = requested;
  for (int i = 0; i < 2; i++) {
    /* Rounds up to whole 64 KiB pages: 65537 bytes need 2 pages. */
    uint64_t pages = (want[i] + 65535) / 65536;
    if (pages > mem->max_pages) pages = mem->max_pages;
    /* The clamp to max_pages may have cut the size below the request; growing to that would report
       success for memory that is not there. */
    if (pages * 65536 < requested) continue;
    /* pages exceeds mem->pages here, since the size covers a request larger than the old size, so
       the unsigned difference cannot wrap. Failure is reported as (uint32_t)-1. */
    if (wasm_rt_grow_memory(mem, (uint32_t)(pages - mem->pages)) != (uint32_t)-1) return 1;
  }
  return 0;
}

/* Milliseconds since 1970 in UTC, with the fraction kept, on the same scale in both branches. */
double host_now_ms(void) {
#if defined(_WIN32)
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t t = ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
  /* FILETIME counts 100 ns ticks from 1601; the subtraction moves the origin to 1970, and 10000
     ticks make one millisecond. */
  return (double)(t - 116444736000000000ull) / 10000.0;
#else
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
#endif
}

f64 Z_envZ_emscripten_date_now(struct Z_env_instance_t* env) {
  (void)env;
  return host_now_ms();
}

/* Time zone: the library only uses it for dates in form fields and
 * metadata; UTC everywhere keeps renders the same on every machine. */
void Z_envZ__tzset_js(struct Z_env_instance_t* env, u32 timezone, u32 daylight, u32 std_name,
                      u32 dst_name) {
  Z_pdfium_instance_t* m = env->module;
  memset(host_mem(m, timezone, 4), 0, 4);
  memset(host_mem(m, daylight, 4), 0, 4);
  /* Four bytes are the three letters and the terminating zero. */
  memcpy(host_mem(m, std_name, 4), "UTC", 4);
  memcpy(host_mem(m, dst_name, 4), "UTC", 4);
}

/* memcpy stores the value without requiring p to be aligned. */
static void put32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }

/* struct tm of the wasm C library: nine ints, then tm_gmtoff. */
static void utc_tm(Z_pdfium_instance_t* m, s64 t, u32 tm) {
  uint8_t* p = host_mem(m, tm, 40);
  /* C division rounds toward zero, so times before 1970 leave a negative remainder. For t = -1
     this gives day 0 and second -1, which the correction below turns into day -1 and second 86399:
     1969-12-31 23:59:59. */
  int64_t days = t / 86400, secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    days--;
  }
  /* Civil date from days since 1970-01-01 (Howard Hinnant's algorithm). */
  int64_t z = days + 719468;
  /* An era is 400 years, or 146097 days, starting on a 1 March. Subtracting 146096 first makes the
     division round down for negative z. */
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  /* Year within the era, 0 to 399, with leap days taken out. For 1970-01-01, z is 719468, era 4
     and doe 135080, which gives 134991 / 365 = 369, so y starts as 1969. */
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  /* Day within a year that begins on 1 March, which puts the leap day last. The example continues
     with doy 306, mp 10, d 1 and mon 1. */
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t mon = mp < 10 ? mp + 3 : mp - 9;
  /* January and February end the March-based year, so they belong to the next calendar year; the
     example becomes 1970. The leap test below needs this corrected y. */
  if (mon <= 2) y++;
  static const int cum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  /* cum holds the days before each month in a common year; leap years add one from March on. 1
     March 2000 gives 59 + 1 - 1 + 1 = 60. */
  int yday = cum[mon - 1] + (int)d - 1 + (leap && mon > 2 ? 1 : 0);
  /* days % 7 lies between -6 and 6, so adding 11 keeps the sum positive. Day 0 gives 4, Thursday,
     and day -1 gives 3. */
  int wday = (int)((days % 7 + 11) % 7); /* 1970-01-01 was a Thursday */
  put32(p + 0, (int32_t)(secs % 60));
  put32(p + 4, (int32_t)(secs / 60 % 60));
  put32(p + 8, (int32_t)(secs / 3600));
  put32(p + 12, (int32_t)d);
  /* struct tm counts months from 0 and years from 1900. */
  put32(p + 16, (int32_t)(mon - 1));
  put32(p + 20, (int32_t)(y - 1900));
  put32(p + 24, wday);
  put32(p + 28, yday);
  put32(p + 32, 0);
  put32(p + 36, 0);
}

/* The import passes the time as unsigned bits; the cast to signed makes times before 1970 come out
   negative again. */
void Z_envZ__localtime_js(struct Z_env_instance_t* env, u64 t, u32 tm) {
  utc_tm(env->module, (s64)t, tm);
}

void Z_envZ__gmtime_js(struct Z_env_instance_t* env, u64 t, u32 tm) {
  utc_tm(env->module, (s64)t, tm);
}

/* No files: opening fails, descriptors are unknown, writes to the standard
 * streams (debug output) are swallowed. */
u32 Z_envZ___syscall_openat(struct Z_env_instance_t* e, u32 a, u32 b, u32 c, u32 d) {
  (void)e, (void)a, (void)b, (void)c, (void)d;
  /* The syscall imports return errno negated, so 44 arrives as 4294967252 and the C library turns
     it into -1 with errno set. */
  return (u32)-E_NOENT;
}
u32 Z_envZ___syscall_fcntl64(struct Z_env_instance_t* e, u32 a, u32 b, u32 c) {
  (void)e, (void)a, (void)b, (void)c;
  return (u32)-E_BADF;
}
u32 Z_envZ___syscall_ioctl(struct Z_env_instance_t* e, u32 a, u32 b, u32 c) {
  (void)e, (void)a, (void)b, (void)c;
  return (u32)-E_NOTTY;
}
u32 Z_envZ___syscall_fstat64(struct Z_env_instance_t* e, u32 a, u32 b) {
  (void)e, (void)a, (void)b;
  return (u32)-E_BADF;
}
u32 Z_envZ___syscall_stat64(struct Z_env_instance_t* e, u32 a, u32 b) {
  (void)e, (void)a, (void)b;
  return (u32)-E_NOENT;
}
u32 Z_envZ___syscall_lstat64(struct Z_env_instance_t* e, u32 a, u32 b) {
  (void)e, (void)a, (void)b;
  return (u32)-E_NOENT;
}
u32 Z_envZ___syscall_newfstatat(struct Z_env_instance_t* e, u32 a, u32 b, u32 c, u32 d) {
  (void)e, (void)a, (void)b, (void)c, (void)d;
  return (u32)-E_NOENT;
}
u32 Z_envZ___syscall_ftruncate64(struct Z_env_instance_t* e, u32 a, u64 b) {
  (void)e, (void)a, (void)b;
  return (u32)-E_BADF;
}
u32 Z_envZ___syscall_getdents64(struct Z_env_instance_t* e, u32 a, u32 b, u32 c) {
  (void)e, (void)a, (void)b, (void)c;
  return (u32)-E_BADF;
}
u32 Z_envZ___syscall_unlinkat(struct Z_env_instance_t* e, u32 a, u32 b, u32 c) {
  (void)e, (void)a, (void)b, (void)c;
  return (u32)-E_NOENT;
}
u32 Z_envZ___syscall_rmdir(struct Z_env_instance_t* e, u32 a) {
  (void)e, (void)a;
  return (u32)-E_NOENT;
}

u32 Z_wasi_snapshot_preview1Z_fd_close(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd) {
  (void)w, (void)fd;
  /* WASI calls return the errno itself, positive, unlike the negated values of the syscall imports
     above. */
  return E_BADF;
}

u32 Z_wasi_snapshot_preview1Z_fd_write(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd,
                                       u32 iov, u32 iovcnt, u32 pnum) {
  Z_pdfium_instance_t* m = w->module;
  if (fd != 1 && fd != 2) return E_BADF;
  uint32_t total = 0;
  for (uint32_t i = 0; i < iovcnt; i++) {
    /* Each iovec is 8 bytes, the pointer at 0 and the length at 4. Only the length is read, as the
       text is dropped. */
    uint32_t len;
    memcpy(&len, host_mem(m, iov + i * 8 + 4, 4), 4);
    total += len;
  }
  /* Reporting the full total tells the C library that everything was written; a smaller count
     would make it try the rest again. */
  memcpy(host_mem(m, pnum, 4), &total, 4);
  return 0;
}

u32 Z_wasi_snapshot_preview1Z_fd_read(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd,
                                      u32 iov, u32 n, u32 pnum) {
  (void)w, (void)fd, (void)iov, (void)n, (void)pnum;
  return E_BADF;
}

u32 Z_wasi_snapshot_preview1Z_fd_seek(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd,
                                      u64 off, u32 whence, u32 pnew) {
  (void)w, (void)fd, (void)off, (void)whence, (void)pnew;
  return E_BADF;
}

u32 Z_wasi_snapshot_preview1Z_fd_sync(struct Z_wasi_snapshot_preview1_instance_t* w, u32 fd) {
  (void)w, (void)fd;
  return E_BADF;
}

/* An empty environment. */
u32 Z_wasi_snapshot_preview1Z_environ_sizes_get(struct Z_wasi_snapshot_preview1_instance_t* w,
                                                u32 pcount, u32 psize) {
  Z_pdfium_instance_t* m = w->module;
  memset(host_mem(m, pcount, 4), 0, 4);
  memset(host_mem(m, psize, 4), 0, 4);
  return 0;
}

u32 Z_wasi_snapshot_preview1Z_environ_get(struct Z_wasi_snapshot_preview1_instance_t* w, u32 penv,
                                          u32 buf) {
  (void)w, (void)penv, (void)buf;
  /* The sizes call announced no variables and no bytes, so there is nothing to store. */
  return 0;
}
