/* The wasm2c runtime functions the translated module needs: traps, function
 * types, linear memory and tables. Linear memory is a reservation of 8 GiB
 * and a little more, of which the pages in use are accessible: no wasm
 * address plus offset reaches past it, so an access out of bounds hits a
 * guard page and fault_handler.c turns it into a trap of its instance. An
 * allocation failure becomes a trap instead of an abort. */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#endif

#include "host.h"

#define PAGE_SIZE 65536u
#define RESERVATION ((size_t)0x200000000ull + PAGE_SIZE)

host_instance host_instances[HOST_MAX_INSTANCES];

uintptr_t host_thread_self(void) {
#if defined(_WIN32)
  return (uintptr_t)GetCurrentThreadId();
#else
  return (uintptr_t)pthread_self();
#endif
}

void host_arm(host_instance* hi, host_jump* j) {
  j->code = WASM_RT_TRAP_NONE;
  hi->call_depth = 0;
  hi->catch_top = NULL;
  hi->thread = host_thread_self();
  hi->trap_target = j;
}

void host_disarm(host_instance* hi) {
  hi->trap_target = NULL;
  hi->thread = 0;
}

void host_trap(host_instance* hi, wasm_rt_trap_t code) {
  host_jump* j = hi->trap_target;
  if (!j) abort(); /* every entry into the module is armed; this cannot happen */
  hi->trap_target = NULL;
  hi->thread = 0;
  j->code = code;
  __builtin_longjmp(j->buf, 1);
}

/* The generated code traps without naming its instance: it is the one armed
 * on this thread. No thread-local variable: mingw makes every access to one
 * a function call, and a scan of a few slots on a trap costs nothing. */
void wasm_rt_trap(wasm_rt_trap_t code) {
  uintptr_t self = host_thread_self();
  for (int i = 0; i < HOST_MAX_INSTANCES; i++) {
    host_instance* hi = &host_instances[i];
    if (hi->trap_target && hi->thread == self) host_trap(hi, code);
  }
  abort();
}

void wasm_rt_init(void) {}
bool wasm_rt_is_initialized(void) { return true; }
void wasm_rt_free(void) {}

typedef struct {
  uint32_t params, results;
  wasm_rt_type_t types[24];
} func_type;

static func_type* g_types;
static uint32_t g_type_count;

uint32_t wasm_rt_register_func_type(uint32_t params, uint32_t results, ...) {
  func_type t;
  memset(&t, 0, sizeof t);
  if (params + results > sizeof t.types / sizeof t.types[0]) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  t.params = params;
  t.results = results;
  va_list ap;
  va_start(ap, results);
  for (uint32_t i = 0; i < params + results; i++) t.types[i] = (wasm_rt_type_t)va_arg(ap, int);
  va_end(ap);
  for (uint32_t i = 0; i < g_type_count; i++)
    if (memcmp(&g_types[i], &t, sizeof t) == 0) return i + 1;
  func_type* grown = realloc(g_types, (g_type_count + 1) * sizeof *grown);
  if (!grown) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  g_types = grown;
  g_types[g_type_count++] = t;
  return g_type_count;
}

const char* wasm_rt_strerror(wasm_rt_trap_t trap) {
  switch (trap) {
    case WASM_RT_TRAP_NONE:
      return "no trap";
    case WASM_RT_TRAP_OOB:
      return "out-of-bounds access";
    case WASM_RT_TRAP_INT_OVERFLOW:
      return "integer overflow";
    case WASM_RT_TRAP_DIV_BY_ZERO:
      return "division by zero";
    case WASM_RT_TRAP_INVALID_CONVERSION:
      return "invalid conversion";
    case WASM_RT_TRAP_UNREACHABLE:
      return "unreachable or abort";
    case WASM_RT_TRAP_CALL_INDIRECT:
      return "bad indirect call";
    case WASM_RT_TRAP_UNCAUGHT_EXCEPTION:
      return "uncaught exception";
    case WASM_RT_TRAP_EXHAUSTION:
      return "call stack or memory exhausted";
  }
  return "unknown trap";
}

/* The instance that owns `memory` (memories live only in instance records). */
static host_instance* owner_of(wasm_rt_memory_t* memory) {
  return (host_instance*)((char*)memory - offsetof(host_instance, m) -
                          offsetof(Z_pdfium_instance_t, w2c_memory));
}

static uint8_t* reserve(void) {
#if defined(_WIN32)
  return VirtualAlloc(NULL, RESERVATION, MEM_RESERVE, PAGE_NOACCESS);
#else
  void* p = mmap(NULL, RESERVATION, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? NULL : p;
#endif
}

static int commit(uint8_t* at, size_t len) {
  if (!len) return 1;
#if defined(_WIN32)
  return VirtualAlloc(at, len, MEM_COMMIT, PAGE_READWRITE) != NULL;
#else
  return mprotect(at, len, PROT_READ | PROT_WRITE) == 0;
#endif
}

static int decommit(uint8_t* at, size_t len) {
  if (!len) return 1;
#if defined(_WIN32)
  return VirtualFree(at, len, MEM_DECOMMIT) != 0;
#else
  /* The pages were never touched; dropping them anyway keeps this true
   * whatever ran before. */
  return madvise(at, len, MADV_DONTNEED) == 0 && mprotect(at, len, PROT_NONE) == 0;
#endif
}

static void unreserve(uint8_t* p) {
#if defined(_WIN32)
  VirtualFree(p, 0, MEM_RELEASE);
#else
  munmap(p, RESERVATION);
#endif
}

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory, uint32_t initial_pages, uint32_t max_pages) {
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
  memory->max_pages = max_pages;
  if (initial_pages > max_pages || initial_pages > 65535) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  if (!host_install_fault_handler()) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  uint8_t* base = reserve();
  if (!base) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  size_t bytes = (size_t)initial_pages * PAGE_SIZE;
  if (!commit(base, bytes)) {
    unreserve(base);
    wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  }
  memory->data = base;
  memory->size = (uint32_t)bytes;
  memory->pages = initial_pages;
  owner_of(memory)->reserved = base;
}

uint32_t wasm_rt_grow_memory(wasm_rt_memory_t* memory, uint32_t delta) {
  uint32_t old_pages = memory->pages;
  uint64_t new_pages = (uint64_t)old_pages + delta;
  /* 65535 pages keep the byte size within the 32-bit size field. */
  if (new_pages > memory->max_pages || new_pages > 65535) return (uint32_t)-1;
  if (delta == 0) return old_pages;
  size_t old_size = (size_t)old_pages * PAGE_SIZE;
  size_t new_size = (size_t)new_pages * PAGE_SIZE;
  /* Fresh pages read as zeros; the block never moves. */
  if (!commit(memory->data + old_size, new_size - old_size)) return (uint32_t)-1;
  memory->pages = (uint32_t)new_pages;
  memory->size = (uint32_t)new_size;
  return old_pages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory) {
  if (memory->data) {
    owner_of(memory)->image_lazy = 0; /* before the fault handler can lose the block */
    owner_of(memory)->reserved = NULL;
    unreserve(memory->data);
  }
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
}

void wasm_rt_allocate_funcref_table(wasm_rt_funcref_table_t* table, uint32_t elements,
                                    uint32_t max_elements) {
  table->size = 0;
  table->max_size = max_elements;
  table->data = calloc(elements ? elements : 1, sizeof *table->data);
  if (!table->data) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  table->size = elements;
}

void wasm_rt_free_funcref_table(wasm_rt_funcref_table_t* table) {
  free(table->data);
  table->data = NULL;
  table->size = 0;
}

uint32_t wasm_rt_grow_funcref_table(wasm_rt_funcref_table_t* table, uint32_t delta,
                                    wasm_rt_funcref_t init) {
  uint32_t old = table->size;
  uint64_t grown = (uint64_t)old + delta;
  if (grown > table->max_size) return (uint32_t)-1;
  if (delta == 0) return old;
  wasm_rt_funcref_t* data = realloc(table->data, grown * sizeof *data);
  if (!data) return (uint32_t)-1;
  for (uint64_t i = old; i < grown; i++) data[i] = init;
  table->data = data;
  table->size = (uint32_t)grown;
  return old;
}

uint8_t* host_mem(host_instance* hi, uint32_t addr, uint32_t len) {
  if ((uint64_t)addr + len > hi->m.w2c_memory.size) host_trap(hi, WASM_RT_TRAP_OOB);
  return hi->m.w2c_memory.data + addr;
}

/* The initial data: where each segment goes, in the module's order (a later
 * segment overwrites an earlier one where they overlap, as at a copy). The
 * same for every instance, recorded once. */
typedef struct {
  uint32_t at, n;
  const uint8_t* src;
} segment;

static segment* g_segments;
static uint32_t g_segment_count, g_segment_cap;
static uint32_t g_image_end; /* page-aligned end of the last segment */
static volatile int g_image_known;

int host_image_known(void) { return __atomic_load_n(&g_image_known, __ATOMIC_ACQUIRE); }

void host_image_begin(void) {
  if (!host_image_known()) g_segment_count = 0; /* an instantiation that trapped left a part */
}

void host_image_segment(wasm_rt_memory_t* memory, uint32_t at, const uint8_t* src, uint32_t n) {
  if ((uint64_t)at + n > memory->size) wasm_rt_trap(WASM_RT_TRAP_OOB);
  if (host_image_known()) return;
  if (g_segment_count == g_segment_cap) {
    uint32_t cap = g_segment_cap ? 2 * g_segment_cap : 1024;
    segment* grown = realloc(g_segments, cap * sizeof *grown);
    if (!grown) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
    g_segments = grown;
    g_segment_cap = cap;
  }
  g_segments[g_segment_count++] = (segment){at, n, src};
}

static void copy_image(uint8_t* memory, uint32_t from, uint32_t to) {
  for (uint32_t i = 0; i < g_segment_count; i++) {
    const segment* s = &g_segments[i];
    uint32_t lo = s->at > from ? s->at : from, hi = s->at + s->n < to ? s->at + s->n : to;
    if (lo < hi) memcpy(memory + lo, s->src + (lo - s->at), hi - lo);
  }
}

int host_image_ready(host_instance* hi) {
  if (!host_image_known()) {
    uint64_t end = 0;
    for (uint32_t i = 0; i < g_segment_count; i++)
      if ((uint64_t)g_segments[i].at + g_segments[i].n > end)
        end = g_segments[i].at + g_segments[i].n;
    g_image_end = (uint32_t)((end + 4095) & ~(uint64_t)4095);
    __atomic_store_n(&g_image_known, 1, __ATOMIC_RELEASE);
  }
  uint8_t* base = hi->m.w2c_memory.data;
  uint32_t lazy = g_image_end;
  if (lazy > HOST_IMAGE_CHUNKS * HOST_IMAGE_CHUNK) lazy = HOST_IMAGE_CHUNKS * HOST_IMAGE_CHUNK;
  copy_image(base, lazy, g_image_end); /* whatever lies beyond the chunks kept */
  for (int i = 0; i < HOST_IMAGE_CHUNKS; i++) hi->image_filled[i] = 0;
  if (!decommit(base, lazy)) return 0;
  hi->image_lazy = lazy;
  return 1;
}

/* Runs in the fault handler: no locks, no allocation. An instance's memory
 * is touched by one thread at a time (its lane's), so a chunk is filled
 * once. */
int host_image_fill(uintptr_t addr) {
  for (int i = 0; i < HOST_MAX_INSTANCES; i++) {
    host_instance* hi = &host_instances[i];
    uint8_t* base = hi->reserved;
    uint32_t lazy = hi->image_lazy;
    if (!base || addr - (uintptr_t)base >= lazy) continue;
    uint32_t k = (uint32_t)((addr - (uintptr_t)base) / HOST_IMAGE_CHUNK);
    if (hi->image_filled[k]) return 0; /* filled already: not a first touch */
    uint32_t from = k * HOST_IMAGE_CHUNK;
    uint32_t to = from + HOST_IMAGE_CHUNK < lazy ? from + HOST_IMAGE_CHUNK : lazy;
    if (!commit(base + from, to - from)) return 0;
    copy_image(base, from, to);
    hi->image_filled[k] = 1;
    return 1;
  }
  return 0;
}
