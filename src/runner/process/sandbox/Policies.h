#pragma once
// The runner's seccomp policy as a table: named sets of system calls, each entry with the
// condition on its arguments and why the runner needs it. Anything a policy does not name kills
// the runner by SIGSYS (its fault handler records the call). `trelvik-runner --print-policy`
// prints the tables.

#include <cstdio>
#include <span>
#include <string>

namespace trelvik::runner {

// A condition on a call's arguments, named for what it lets through.
enum class TArgRule {
  Any,
  FdIsStdout,                // arg 0 is descriptor 1
  FdIsStderr,                // arg 0 is descriptor 2
  FdIsControl,               // arg 0 is the control socket
  TargetIsSelf,              // arg 0 (a thread group) is the runner itself
  OpenatReadOnly,            // openat without a flag that writes or creates
  OpenReadOnly,              // open without a flag that writes or creates
  NotWritableAndExecutable,  // mmap whose protection is not both writable and executable
  NotExecutable,             // mprotect that makes nothing executable
};

struct TPolicyRule {
  const char* Call;
  TArgRule When = TArgRule::Any;
  int Errno = 0;  // 0: allowed; else the call fails with this error number
  const char* Why = "";
};

struct TPolicySet {
  const char* Name;
  std::span<const TPolicyRule> Rules;
};

struct TPolicy {
  const char* Name;
  const char* Why;
  std::span<const TPolicySet> Sets;
};

// The one policy of the runner's life, loaded before any plug-in is opened.
const TPolicy& RunnerPolicy();

// Loads Policy as a seccomp filter of the runner. Returns false (with Error set) when the
// system has no seccomp (a container may not allow it).
bool LoadPolicy(const TPolicy& Policy, std::string& Error);

// The policy as a readable table.
void PrintPolicies(std::FILE* Out);

}  // namespace trelvik::runner
