#pragma once
// The runner's first wall: new user and mount namespaces whose root is an empty, read-only
// folder holding only what the loader needs, so that no lookup (stat, readlink, access, a
// library search) finds any other path of the machine. No PID namespace: its first process
// ignores a SIGSTOP it sends itself, and the timing job stops itself that way.

#include <string>
#include <vector>

namespace trelvik::runner {

enum class TNamespaceResult {
  Entered,
  Unavailable,  // the system does not allow user namespaces here (a setting, a container)
  Failed,       // allowed, but setting the root up failed: the runner must not go on as if
};

// Enters the namespaces and makes the current folder (the runner's private one) its root,
// holding Files (absolute paths) read-only at their own paths and the runner's own /proc/self/fd.
// Error says why when not Entered. Needs a single-threaded process.
TNamespaceResult EnterEmptyRoot(const std::vector<std::string>& Files, std::string& Error);

// The files of the runtime libraries the loader has loaded (the C and C++ runtime a plug-in
// may depend on), at the paths it found them, for EnterEmptyRoot.
std::vector<std::string> LoadedRuntimeLibraries();

}  // namespace trelvik::runner
