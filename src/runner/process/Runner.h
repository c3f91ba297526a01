#pragma once
// The runner process: the one place where a kernel under test is called. It is started fresh
// for each kernel by the program (KernelRunner.h), confines itself (Sandbox.h), and then only
// answers the program's jobs over its control socket.

#include <span>

#include "idct/IDCTTypes.h"

namespace trelvik::runner {

// The runner's main, over the kernel modules it carries (the program's runner carries the
// built-in modules; a test's runner may carry others). Arguments:
//   --list                       print "<digit> <name>" for every kernel and exit
//   --kernel NAME                serve jobs for that kernel on descriptors 3 to 5
//   --priority idle|highest|normal   the priority its jobs run at
int RunnerMain(int argc, char** argv, std::span<const std::span<const TKernelExport>> Modules);

}  // namespace trelvik::runner
