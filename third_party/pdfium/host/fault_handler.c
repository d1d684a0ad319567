/* Fills a chunk of an instance's initial data on its first touch
 * (wasm_rt.c), and turns a fault on a guard page of a library instance into
 * a trap of that instance. A fault is ours only when its address lies inside the memory
 * reservation of an instance whose call is running on the faulting thread;
 * every other fault goes on to the handler that was there before (or to the
 * system), exactly as if this one did not exist.
 *
 * The handler itself does no unwinding: it points the faulting thread at
 * fault_trap() with the instance as its argument and returns, so the signal
 * or exception ends the ordinary way and fault_trap() jumps to the armed
 * call's trap target like any other trap. */
#if defined(_WIN32)
#include <windows.h>
#else
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>
#endif

#include "host.h"

/* Reservations are 8 GiB and a page (wasm_rt.c). */
#define RESERVATION ((uintptr_t)0x200000000ull + 65536u)

__attribute__((noreturn, used)) static void fault_trap(host_instance* hi) {
  host_trap(hi, WASM_RT_TRAP_OOB);
}

static host_instance* owner(uintptr_t addr) {
  uintptr_t self = host_thread_self();
  for (int i = 0; i < HOST_MAX_INSTANCES; i++) {
    host_instance* hi = &host_instances[i];
    uintptr_t base = (uintptr_t)hi->reserved;
    if (base && addr - base < RESERVATION && hi->trap_target && hi->thread == self) return hi;
  }
  return NULL;
}

/* Below the red zone, 16-byte aligned as after a call. */
static uintptr_t call_stack(uintptr_t sp) { return ((sp - 256) & ~(uintptr_t)15) - 8; }

#if defined(_WIN32)

static LONG CALLBACK on_exception(EXCEPTION_POINTERS* e) {
  EXCEPTION_RECORD* r = e->ExceptionRecord;
  if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  uintptr_t addr = (uintptr_t)r->ExceptionInformation[1];
  if (host_image_fill(addr)) return EXCEPTION_CONTINUE_EXECUTION;
  host_instance* hi = owner(addr);
  if (!hi) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* c = e->ContextRecord;
  c->Rsp = call_stack(c->Rsp);
  c->Rcx = (DWORD64)(uintptr_t)hi;
  c->Rip = (DWORD64)(uintptr_t)fault_trap;
  return EXCEPTION_CONTINUE_EXECUTION;
}

static INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
static int g_installed;

static BOOL CALLBACK install(PINIT_ONCE once, PVOID param, PVOID* ctx) {
  (void)once, (void)param, (void)ctx;
  g_installed = AddVectoredExceptionHandler(1, on_exception) != NULL;
  return TRUE;
}

int host_install_fault_handler(void) {
  InitOnceExecuteOnce(&g_once, install, NULL, NULL);
  return g_installed;
}

#else

static struct sigaction g_prev_segv, g_prev_bus;

static void on_fault(int sig, siginfo_t* info, void* uc) {
  if (host_image_fill((uintptr_t)info->si_addr)) return; /* the access runs again */
  host_instance* hi = owner((uintptr_t)info->si_addr);
  if (hi) {
    mcontext_t* c = &((ucontext_t*)uc)->uc_mcontext;
    c->gregs[REG_RSP] = (greg_t)call_stack((uintptr_t)c->gregs[REG_RSP]);
    c->gregs[REG_RDI] = (greg_t)(uintptr_t)hi;
    c->gregs[REG_RIP] = (greg_t)(uintptr_t)fault_trap;
    return;
  }
  struct sigaction* prev = sig == SIGBUS ? &g_prev_bus : &g_prev_segv;
  if (prev->sa_flags & SA_SIGINFO) {
    prev->sa_sigaction(sig, info, uc);
  } else if (prev->sa_handler == SIG_DFL || prev->sa_handler == SIG_IGN) {
    /* The faulting instruction runs again and meets the old disposition. */
    sigaction(sig, prev, NULL);
  } else {
    prev->sa_handler(sig);
  }
}

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_installed;

static void install(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  g_installed =
      sigaction(SIGSEGV, &sa, &g_prev_segv) == 0 && sigaction(SIGBUS, &sa, &g_prev_bus) == 0;
}

int host_install_fault_handler(void) {
  pthread_once(&g_once, install);
  return g_installed;
}

#endif
