/* The wasm2c runtime functions the translated module needs: traps, function
 * types, linear memory and tables. Memory is a plain heap block with explicit
 * bounds checks in the generated code, so no fault handler is installed; an
 * allocation failure becomes a trap instead of an abort. */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"

#define PAGE_SIZE 65536u

uint32_t wasm_rt_call_stack_depth;
host_catch* host_catch_top;
static host_jump* g_trap_target;

void host_arm(host_jump* j) {
  j->code = WASM_RT_TRAP_NONE;
  g_trap_target = j;
  wasm_rt_call_stack_depth = 0;
  host_catch_top = NULL;
}

void host_disarm(void) { g_trap_target = NULL; }

void wasm_rt_trap(wasm_rt_trap_t code) {
  host_jump* j = g_trap_target;
  if (!j) abort(); /* every entry into the module is armed; this cannot happen */
  g_trap_target = NULL;
  j->code = code;
  __builtin_longjmp(j->buf, 1);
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

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory, uint32_t initial_pages, uint32_t max_pages) {
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
  memory->max_pages = max_pages;
  if (initial_pages > max_pages || initial_pages > 65535) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  size_t bytes = (size_t)initial_pages * PAGE_SIZE;
  memory->data = calloc(bytes ? bytes : 1, 1);
  if (!memory->data) wasm_rt_trap(WASM_RT_TRAP_EXHAUSTION);
  memory->size = (uint32_t)bytes;
  memory->pages = initial_pages;
}

uint32_t wasm_rt_grow_memory(wasm_rt_memory_t* memory, uint32_t delta) {
  uint32_t old_pages = memory->pages;
  uint64_t new_pages = (uint64_t)old_pages + delta;
  /* 65535 pages keep the byte size within the 32-bit size field. */
  if (new_pages > memory->max_pages || new_pages > 65535) return (uint32_t)-1;
  if (delta == 0) return old_pages;
  size_t old_size = (size_t)old_pages * PAGE_SIZE;
  size_t new_size = (size_t)new_pages * PAGE_SIZE;
  uint8_t* data = realloc(memory->data, new_size);
  if (!data) return (uint32_t)-1;
  memset(data + old_size, 0, new_size - old_size);
  memory->data = data;
  memory->pages = (uint32_t)new_pages;
  memory->size = (uint32_t)new_size;
  return old_pages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory) {
  free(memory->data);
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

uint8_t* host_mem(Z_pdfium_instance_t* m, uint32_t addr, uint32_t len) {
  if ((uint64_t)addr + len > m->w2c_memory.size) wasm_rt_trap(WASM_RT_TRAP_OOB);
  return m->w2c_memory.data + addr;
}
