#include <windows.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/Exceptions.h"
#include "base/KernelGuard.h"

namespace trelvik {
namespace {

// The innermost guard of this thread. A fault resumes the thread at the guard with every
// callee-saved register as it was there, so the frames between guard and fault are left as a
// long jump leaves them. Win64 (rbx, rbp, rdi, rsi, r12-r15 and xmm6-xmm15) takes the whole
// register context captured at the guard; 32-bit code (ebx, esi, edi, ebp) the C runtime's
// long jump, from a routine the fault is redirected to.
struct TGuardFrame {
#if defined(_WIN64)
  CONTEXT Context;
#else
  std::jmp_buf Jump;
#endif
  volatile LONG Faulted = 0;
  DWORD Code = 0;
  void* Address = nullptr;
};
thread_local TGuardFrame* tFrame = nullptr;

#if !defined(_WIN64)
[[noreturn]] __attribute__((noinline)) void ResumeAtGuard() {
  std::longjmp(tFrame->Jump, 1);
}
#endif

// The signal a hardware fault stands for, as the POSIX guard reports it; 0 for what is no
// hardware fault of the guarded code (C++ exceptions, breakpoints, the debugger's).
int SignalOf(DWORD Code) {
  switch (Code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return SIGSEGV;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
      return SIGFPE;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return SIGILL;
    default:
      return 0;
  }
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* Info) {
  const EXCEPTION_RECORD* Record = Info->ExceptionRecord;
  TGuardFrame* frame = tFrame;
  if (frame == nullptr || SignalOf(Record->ExceptionCode) == 0) return EXCEPTION_CONTINUE_SEARCH;
  frame->Code = Record->ExceptionCode;
  frame->Address = Record->ExceptionAddress;
  if (Record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && Record->NumberParameters >= 2)
    frame->Address = reinterpret_cast<void*>(Record->ExceptionInformation[1]);
  frame->Faulted = 1;
#if defined(_WIN64)
  *Info->ContextRecord = frame->Context;
#else
  // Out of the system's dispatch first, on the faulting thread's own stack below the fault.
  CONTEXT* C = Info->ContextRecord;
  C->Esp = ((C->Esp - 256) & ~DWORD{15}) - 4;
  C->Eip = reinterpret_cast<DWORD>(&ResumeAtGuard);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

std::string FaultMessage(DWORD Code, void* Address) {
  char addr[32];
  std::snprintf(addr, sizeof addr, "%p", Address);
  switch (Code) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "Division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "Integer overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return std::string("Bus error at address ") + addr;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return std::string("Illegal instruction at address ") + addr;
    default:
      if (SignalOf(Code) == SIGFPE) return "Floating point exception";
      return std::string("Access violation at address ") + addr;
  }
}

}  // namespace

void RunGuarded(void (*Body)(void*), void* Context) {
  static std::once_flag installed;
  std::call_once(installed, [] { AddVectoredExceptionHandler(1, OnFault); });

  TGuardFrame frame;
  TGuardFrame* const outer = tFrame;
  // Returns a second time, with Faulted set, when a fault resumes the thread here.
#if defined(_WIN64)
  RtlCaptureContext(&frame.Context);
#else
  setjmp(frame.Jump);
#endif
  if (frame.Faulted != 0) {
    tFrame = outer;
    throw EExternal(FaultMessage(frame.Code, frame.Address), SignalOf(frame.Code));
  }
  tFrame = &frame;
  try {
    Body(Context);
  } catch (...) {
    tFrame = outer;
    throw;
  }
  tFrame = outer;
}

}  // namespace trelvik
