#include <fcntl.h>
#include <link.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <errno.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/process/sandbox/Sandbox.h"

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

int ListModule(dl_phdr_info* Info, size_t, void*) {
  if (gModuleCount >= 32) return 1;
  // The main program has no name here: it is the runner's own file.
  const char* path = Info->dlpi_name != nullptr && Info->dlpi_name[0] != '\0'
                         ? Info->dlpi_name
                         : program_invocation_short_name;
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

bool ConfineProcess(std::string& Error) {
  // Nothing of the parent's but the three descriptors of the protocol (and the standard ones).
  if (syscall(SYS_close_range, ExchangeFd + 1, ~0U, 0) != 0) {
    Error = std::string("close_range: ") + std::strerror(errno);
    return false;
  }
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_DUMPABLE, 0) != 0) {
    Error = std::string("prctl: ") + std::strerror(errno);
    return false;
  }
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0 || setrlimit(RLIMIT_FSIZE, &none) != 0) {
    Error = std::string("setrlimit: ") + std::strerror(errno);
    return false;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Enough for the mapped data and exchange areas and the runner itself; a kernel that tries
  // to take the machine's memory meets this first.
  const rlimit space{size_t{4} << 30, size_t{4} << 30};
  setrlimit(RLIMIT_AS, &space);
#endif
  return true;
}

void NoteLoadedModules() {
  gModuleCount = 0;
  dl_iterate_phdr(ListModule, nullptr);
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

namespace {

// The calls both policies allow: ending, signals at this process alone, the clock, the locks.
int AllowCommon(scmp_filter_ctx Ctx) {
  int rc = 0;
  auto allow = [&](int Call) { rc |= seccomp_rule_add(Ctx, SCMP_ACT_ALLOW, Call, 0); };
  // Ending: after Quit, and a kernel's exit() or _exit(), which the parent reports.
  allow(SCMP_SYS(exit_group));
  allow(SCMP_SYS(exit));
  // The fault handlers return through it; abort() and the SIGSYS handler raise a signal at
  // this process alone.
  allow(SCMP_SYS(rt_sigreturn));
  allow(SCMP_SYS(rt_sigprocmask));
  allow(SCMP_SYS(getpid));
  allow(SCMP_SYS(gettid));
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid())));
  // The timing harness's clock, where the vDSO falls back to the system call.
  allow(SCMP_SYS(clock_gettime));
  // The unwinder's locks when a kernel throws; with one thread, a wait can only hang, and the
  // watchdog ends that.
  allow(SCMP_SYS(futex));
  // Standard error for the runner's own last words.
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(STDERR_FILENO)));
  // No new processes or threads; clone3 says it does not exist, so libc does not fall back to
  // anything unfiltered.
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 0);
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(fork), 0);
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(vfork), 0);
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  // A kernel's handler would take the runner's fault reports away; thread creation asks for
  // one too, and then fails on its stack.
  rc |= seccomp_rule_add(Ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(rt_sigaction), 0);
  return rc;
}

bool Load(scmp_filter_ctx Ctx, int Rc, std::string& Error) {
  // ConfineProcess has set no-new-privileges already; libseccomp need not call prctl for it.
  Rc |= seccomp_attr_set(Ctx, SCMP_FLTATR_CTL_NNP, 0);
  if (Rc != 0) {
    seccomp_release(Ctx);
    Error = "seccomp_rule_add failed";
    return false;
  }
  const int rc = seccomp_load(Ctx);
  seccomp_release(Ctx);
  if (rc != 0) {
    Error = std::string("seccomp_load: ") + std::strerror(-rc);
    return false;
  }
  return true;
}

}  // namespace

bool LoadLoadingPolicy(std::string& Error) {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
  if (ctx == nullptr) {
    Error = "seccomp_init failed";
    return false;
  }
  int rc = AllowCommon(ctx);
  auto allow = [&](int Call) { rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, Call, 0); };
  // Opening a library: files are opened for reading only.
  constexpr scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                         SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0));
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                         SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0));
  for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(lseek), SCMP_SYS(close),
                   SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(access),
                   SCMP_SYS(faccessat), SCMP_SYS(readlink), SCMP_SYS(getcwd), SCMP_SYS(mmap),
                   SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(brk), SCMP_SYS(getrandom)})
    allow(call);
  // The job policy is stacked on this one later. (A further filter can only forbid more.)
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(seccomp), 1,
                         SCMP_A0(SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER));
  // The listing of what loaded goes to standard output; the job policy stacked on this one
  // answers on the control socket, which this one must let through as well.
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(STDOUT_FILENO)));
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(ControlFd)));
  return Load(ctx, rc, Error);
}

bool LoadJobPolicy(std::string& Error) {
  // Anything not named here traps: the handler records the call and the runner dies by SIGSYS.
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
  if (ctx == nullptr) {
    Error = "seccomp_init failed";
    return false;
  }
  int rc = AllowCommon(ctx);
  auto fail = [&](int Call, int Errno) {
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(static_cast<uint32_t>(Errno)), Call, 0);
  };
  // The job loop: requests in and replies out on the control socket.
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(read), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(ControlFd)));
  rc |= seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(write), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(ControlFd)));
  // No new memory during a job: the workspace is the kernel's scratch. Allocation fails
  // plainly instead of killing, so a kernel that tries it fails on its results. brk is left to
  // trap: its failure is not an error number but the old break, which an errno answer cannot
  // give, and libc would take the number for a new break.
  for (int call : {SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(mprotect)})
    fail(call, ENOMEM);
  return Load(ctx, rc, Error);
}

}  // namespace trelvik::runner
