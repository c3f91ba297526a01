#pragma once
// The runner process: the one place where a kernel under test is called. It is started fresh
// for each kernel by the program (KernelRunner.h), confines itself (sandbox/), and then only
// answers the program's jobs over its control socket.

#include <span>

#include "benchmark/TimingHarness.h"
#include "idct/IDCTTypes.h"

namespace trelvik::runner {

// The kernel modules a runner carries, in registration order.
using TModules = std::span<const std::span<const TKernelExport>>;

// The runner's main, over the kernel modules it carries (the program's runner carries the
// built-in modules; a test's runner may carry others). Arguments:
//   --list [--plugin FILE]       write "K <digit> <name>" for every kernel (of FILE) to
//                                descriptor 3 and exit
//   --kernel NAME                serve jobs for that kernel on descriptors 3 to 5
//   --priority idle|highest|normal   the priority its jobs run at
//   --require-confinement        end (ConfineFailureExitCode) rather than run a plug-in or a
//                                kernel without the file system rules or the seccomp filter
//   --print-policy               print the seccomp policy's table and exit
// Counter times the timing jobs; null: the monotonic clock (a test's runner scripts it).
// The walls it raises: all of them in the program's runner; a test's runner may leave some
// out, to show what each one stops alone.
struct TWallSet {
  bool Namespaces = true;
  bool Landlock = true;
  bool Seccomp = true;
};
int RunnerMain(int argc, char** argv, TModules Modules, TTickCounter* Counter = nullptr,
               TWallSet Walls = {});

}  // namespace trelvik::runner
