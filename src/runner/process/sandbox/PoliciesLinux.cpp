#include <errno.h>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "runner/process/sandbox/Policies.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::runner {
namespace {

using A = TArgRule;

// Ending, and signals at itself alone.
constexpr TPolicyRule kEnding[] = {
    {"exit_group", A::Any, 0, "after Quit, and a kernel's exit(), which the program reports"},
    {"exit", A::Any, 0, "a kernel's _exit() of its one thread"},
};
constexpr TPolicyRule kSignalsToItself[] = {
    {"rt_sigreturn", A::Any, 0, "the fault handlers return through it"},
    {"rt_sigprocmask", A::Any, 0, "abort() and the fault handlers mask signals"},
    {"getpid", A::Any, 0, "the fault handler raises a trapped call's signal again"},
    {"gettid", A::Any, 0, "the same, at its own thread"},
    {"tgkill", A::TargetIsSelf, 0,
     "abort(), the fault handler and the timing job's stops: a signal at itself, no other"},
};
constexpr TPolicyRule kClock[] = {
    {"clock_gettime", A::Any, 0, "the timing harness's clock, where the vDSO falls back"},
};
constexpr TPolicyRule kLocks[] = {
    {"futex", A::Any, 0,
     "the unwinder's locks when a kernel throws; with one thread a wait can only hang, and the "
     "watchdog ends that"},
};
// Its own descriptors only: the program drains 1 and 2 and reads 3.
constexpr TPolicyRule kOutput[] = {
    {"write", A::FdIsStdout, 0, "a constructor's or a kernel's output, shown by the program"},
    {"write", A::FdIsStderr, 0, "the runner's own last words, shown by the program"},
    {"write", A::FdIsControl, 0, "the listing, and the replies to the program's jobs"},
};
constexpr TPolicyRule kNoProcesses[] = {
    {"clone", A::Any, EPERM, "no new processes or threads"},
    {"fork", A::Any, EPERM, "no new processes"},
    {"vfork", A::Any, EPERM, "no new processes"},
    {"clone3", A::Any, ENOSYS, "said not to exist, so libc falls back to clone, which fails"},
};
constexpr TPolicyRule kNoHandlers[] = {
    {"rt_sigaction", A::Any, EPERM,
     "a kernel's handler would take the fault reports away; thread creation asks for one too, "
     "and then fails"},
};
// What the file system rules let it read: the plug-ins and the system libraries.
constexpr TPolicyRule kReadingFiles[] = {
    {"openat", A::OpenatReadOnly, 0, "opening a library and what it needs, for reading only"},
    {"open", A::OpenReadOnly, 0, "the same, by the older call"},
    {"read", A::Any, 0, "a library's headers, and the program's requests on descriptor 3"},
    {"pread64", A::Any, 0, "reading a library's headers at an offset"},
    {"lseek", A::Any, 0, "the loader's reads"},
    {"close", A::Any, 0, "the loader closes what it opened"},
    {"fstat", A::Any, 0, "the loader's checks of a file"},
    {"newfstatat", A::Any, 0, "the same, by path"},
    {"statx", A::Any, 0, "the same, by the newer call"},
    {"access", A::Any, 0, "the loader's search of library folders"},
    {"faccessat", A::Any, 0, "the same, by the newer call"},
    {"readlink", A::Any, 0, "the loader resolves $ORIGIN"},
    {"getcwd", A::Any, 0, "the loader resolves a relative path"},
};
// What this enforces: no mapping is asked for writable and executable at once, and mprotect
// never adds execution. That alone would not keep written bytes from running (one shared object
// mapped twice, writable here and executable there); what does is that the runner has no
// descriptor of anything writable by then (it closes the areas' and the plug-in's once mapped),
// cannot make one (no memfd_create, openat only for reading) and cannot duplicate a mapping
// (mremap fails). So code comes only from files opened for reading.
constexpr TPolicyRule kMemory[] = {
    {"mmap", A::NotWritableAndExecutable, 0, "a library's segments and its constructors' memory"},
    {"mprotect", A::NotExecutable, 0,
     "relocations made read-only, the plug-ins' memory sealed; never code"},
    {"munmap", A::Any, 0, "the loader gives back what it reserved"},
    {"mremap", A::Any, ENOMEM, "no growing of memory: a kernel's realloc fails plainly"},
    {"getrandom", A::Any, 0, "the heap's and the stack protector's randomness"},
};

constexpr TPolicySet kRunnerSets[] = {
    {"ending", kEnding},
    {"signals to itself", kSignalsToItself},
    {"clock", kClock},
    {"locks", kLocks},
    {"output on its own descriptors", kOutput},
    {"no processes or threads", kNoProcesses},
    {"no signal handlers", kNoHandlers},
    {"reading the files it may read", kReadingFiles},
    {"memory", kMemory},
};

// brk is not named: the runner's heap is grown before the policy, and a kernel's allocation
// beyond it traps. No seccomp(): the policy is the runner's last, from before the plug-in's
// first instruction to its end.
constexpr TPolicy kRunner = {
    "runner", "from before a plug-in is opened to the runner's end: loading and jobs alike",
    kRunnerSets};

const char* ArgRuleText(TArgRule Rule) {
  switch (Rule) {
    case A::Any:
      return "";
    case A::FdIsStdout:
      return "fd == 1";
    case A::FdIsStderr:
      return "fd == 2";
    case A::FdIsControl:
      return "fd == 3";
    case A::TargetIsSelf:
      return "tgid == self";
    case A::OpenatReadOnly:
    case A::OpenReadOnly:
      return "read-only";
    case A::NotWritableAndExecutable:
      return "not W+X";
    case A::NotExecutable:
      return "no PROT_EXEC";
  }
  return "";
}

int AddRule(scmp_filter_ctx Ctx, const TPolicyRule& Rule) {
  const int call = seccomp_syscall_resolve_name(Rule.Call);
  if (call == __NR_SCMP_ERROR) return -EINVAL;
  const uint32_t action =
      Rule.Errno == 0 ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(static_cast<uint32_t>(Rule.Errno));
  constexpr scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  auto fd = [](int Fd) { return SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(Fd)); };
  switch (Rule.When) {
    case A::Any:
      return seccomp_rule_add(Ctx, action, call, 0);
    case A::FdIsStdout:
      return seccomp_rule_add(Ctx, action, call, 1, fd(STDOUT_FILENO));
    case A::FdIsStderr:
      return seccomp_rule_add(Ctx, action, call, 1, fd(STDERR_FILENO));
    case A::FdIsControl:
      return seccomp_rule_add(Ctx, action, call, 1, fd(ControlFd));
    case A::TargetIsSelf:
      return seccomp_rule_add(Ctx, action, call, 1, fd(getpid()));
    case A::OpenatReadOnly:
      return seccomp_rule_add(Ctx, action, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0));
    case A::OpenReadOnly:
      return seccomp_rule_add(Ctx, action, call, 1, SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0));
    case A::NotWritableAndExecutable: {
      constexpr scmp_datum_t wx = PROT_WRITE | PROT_EXEC;
      int rc = 0;
      for (scmp_datum_t allowed :
           {scmp_datum_t{0}, scmp_datum_t{PROT_WRITE}, scmp_datum_t{PROT_EXEC}})
        rc |= seccomp_rule_add(Ctx, action, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, wx, allowed));
      return rc;
    }
    case A::NotExecutable:
      return seccomp_rule_add(Ctx, action, call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
  }
  return -EINVAL;
}

}  // namespace

const TPolicy& RunnerPolicy() {
  return kRunner;
}

bool LoadPolicy(const TPolicy& Policy, std::string& Error) {
  // Anything not named traps: the handler records the call and the runner dies by SIGSYS.
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
  if (ctx == nullptr) {
    Error = "seccomp_init failed";
    return false;
  }
  int rc = 0;
  for (const TPolicySet& set : Policy.Sets)
    for (const TPolicyRule& rule : set.Rules) rc |= AddRule(ctx, rule);
  // The confinement has set no-new-privileges already; libseccomp need not call prctl for it.
  rc |= seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 0);
  if (rc != 0) {
    seccomp_release(ctx);
    Error = "seccomp_rule_add failed";
    return false;
  }
  rc = seccomp_load(ctx);
  seccomp_release(ctx);
  if (rc != 0) {
    Error = std::string("seccomp_load: ") + std::strerror(-rc);
    return false;
  }
  return true;
}

void PrintPolicies(std::FILE* Out) {
  for (const TPolicy* policy : {&kRunner}) {
    std::fprintf(Out, "policy %s: %s; any other call kills by SIGSYS\n", policy->Name, policy->Why);
    for (const TPolicySet& set : policy->Sets) {
      std::fprintf(Out, "  %s\n", set.Name);
      for (const TPolicyRule& rule : set.Rules) {
        const std::string verdict =
            rule.Errno == 0 ? "allow" : std::string("fail ") + strerrorname_np(rule.Errno);
        std::fprintf(Out, "    %-15s %-16s %-12s %s\n", rule.Call, ArgRuleText(rule.When),
                     verdict.c_str(), rule.Why);
      }
    }
  }
}

}  // namespace trelvik::runner
