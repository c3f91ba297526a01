#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <errno.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/process/sandbox/FaultReports.h"

namespace trelvik::runner {
namespace {

TFaultRecord* gRecord = nullptr;

// The loaded objects' executable ranges, listed before any job so the handler can name the
// module of a faulting instruction without calling anything.
struct TModule {
  uintptr_t Start = 0;
  uintptr_t End = 0;
  char Name[64] = {};
};
TModule gModules[32];
int gModuleCount = 0;

std::string gNamedPath, gNamedFile;

int ListModule(dl_phdr_info* Info, size_t, void*) {
  if (gModuleCount >= 32) return 1;
  // The main program has no name here: it is the runner's own file.
  const char* path = Info->dlpi_name != nullptr && Info->dlpi_name[0] != '\0'
                         ? Info->dlpi_name
                         : program_invocation_short_name;
  if (!gNamedPath.empty() && gNamedPath == path) path = gNamedFile.c_str();
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  for (int i = 0; i < Info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = Info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    TModule& m = gModules[gModuleCount++];
    m.Start = Info->dlpi_addr + ph.p_vaddr;
    m.End = m.Start + ph.p_memsz;
    // The module's base is what offsets are counted from, as a debugger shows them.
    m.Start = Info->dlpi_addr;
    std::snprintf(m.Name, sizeof m.Name, "%s", name);
    if (gModuleCount >= 32) return 1;
  }
  return 0;
}

// Async-signal-safe formatting of "name+0xhex".
void FormatWhere(uintptr_t Pc, char* Out, size_t Size) {
  const char* name = "?";
  uintptr_t offset = Pc;
  for (int i = 0; i < gModuleCount; ++i) {
    if (Pc >= gModules[i].Start && Pc < gModules[i].End) {
      name = gModules[i].Name;
      offset = Pc - gModules[i].Start;
      break;
    }
  }
  size_t n = 0;
  for (const char* p = name; *p != '\0' && n + 1 < Size; ++p) Out[n++] = *p;
  const char prefix[] = "+0x";
  for (const char* p = prefix; *p != '\0' && n + 1 < Size; ++p) Out[n++] = *p;
  char digits[16];
  int d = 0;
  do {
    digits[d++] = "0123456789abcdef"[offset & 0xF];
    offset >>= 4;
  } while (offset != 0 && d < 16);
  while (d > 0 && n + 1 < Size) Out[n++] = digits[--d];
  Out[n] = '\0';
}

void OnFault(int Signal, siginfo_t* Info, void* Context) {
  if (gRecord != nullptr) {
    gRecord->Signal = static_cast<uint32_t>(Signal);
    const auto* uc = static_cast<const ucontext_t*>(Context);
    const auto pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    const auto sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    const auto address = reinterpret_cast<uintptr_t>(Info->si_addr);
    gRecord->Address = address;
    if (Signal == SIGSYS) gRecord->Syscall = static_cast<uint32_t>(Info->si_syscall);
    // A fault just below the stack pointer is the stack running out.
    if (Signal == SIGSEGV && address <= sp + 256 && address + 65536 >= sp)
      gRecord->StackOverflow = 1;
    FormatWhere(pc, gRecord->Where, sizeof gRecord->Where);
  }
  // The handler was reset on entry (SA_RESETHAND): a fault re-executes and dies by the default
  // action; a trapped system call and abort() are raised again.
  if (Signal == SIGSYS || Signal == SIGABRT)
    syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), Signal);
}

}  // namespace

void NoteLoadedModules() {
  gModuleCount = 0;
  dl_iterate_phdr(ListModule, nullptr);
}

void NameModule(const char* Path, const char* File) {
  gNamedPath = Path;
  gNamedFile = File;
}

void InstallFaultHandlers(TFaultRecord* Record) {
  gRecord = Record;
  static char altStack[1 << 16];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) sigaction(s, &sa, nullptr);
}

}  // namespace trelvik::runner
