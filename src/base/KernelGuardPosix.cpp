/*
 * Turns hardware fault signals raised while a guarded body runs into a C++ exception on the same
 * thread. RunGuarded publishes a jump point in tJump; OnFault records the fault in thread-local
 * fields and jumps back, and RunGuarded then throws from ordinary code instead of from the signal
 * handler. The handlers are installed once for the process, while jump points and fault details
 * belong to each thread.
 */
#include "base/KernelGuard.h"

#include <signal.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// The handlers replaced by InstallHandlers, in the order of kSignals.
struct sigaction gPrevious[4];

thread_local sigjmp_buf* tJump = nullptr;
thread_local int tSignal = 0;
thread_local int tCode = 0;
thread_local void* tAddress = nullptr;

int SlotOf(int sig) {
  for (int i = 0; i < 4; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void OnFault(int sig, siginfo_t* info, void* uc) {
  if (tJump != nullptr) {
    tSignal = sig;
    tCode = info != nullptr ? info->si_code : 0;
    tAddress = info != nullptr ? info->si_addr : nullptr;
    // The jump unwinds nothing: destructors of the frames between the fault and the guard do not
    // run.
    siglongjmp(*tJump, 1);
  }
  // Not ours: hand the fault to whoever had it before (a sanitizer, or the default action).
  const struct sigaction& prev = gPrevious[SlotOf(sig)];
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, uc);
    return;
  }
  if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);  // returning re-executes the faulting instruction: default action
}

void InstallHandlers() {
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: the signal stays unblocked after the long jump, so no mask needs restoring.
  sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &sa, &gPrevious[i]);
}

std::string FaultMessage(int sig, int code, void* address) {
  char addr[32];
  std::snprintf(addr, sizeof addr, "%p", address);
  switch (sig) {
    case SIGSEGV:
      return std::string("Access violation at address ") + addr;
    case SIGBUS:
      return std::string("Bus error at address ") + addr;
    case SIGFPE:
      if (code == FPE_INTDIV) return "Division by zero";
      if (code == FPE_INTOVF) return "Integer overflow";
      return "Floating point exception";
    default:
      return std::string("Illegal instruction at address ") + addr;
  }
}

}  // namespace

void RunGuarded(void (*Body)(void*), void* Context) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);

  sigjmp_buf jump;
  sigjmp_buf* outer = tJump;
  if (sigsetjmp(jump, 0) != 0) {
    // The outer guard is put back before the throw, so a later fault does not jump into this
    // finished frame.
    tJump = outer;
    throw EExternal(FaultMessage(tSignal, tCode, tAddress), tSignal);
  }
  // Published only once sigsetjmp has filled the buffer.
  tJump = &jump;
  try {
    Body(Context);
  } catch (...) {
    tJump = outer;
    throw;
  }
  tJump = outer;
}

}  // namespace trelvik
