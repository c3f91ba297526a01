#pragma once
// The program's command line, read here and nowhere else: the switches C, B and V (written with
// "-" or "/", in any case), --kernels=, --strict, --screenshot=, --help and --version, and the
// text --help prints.

#include <string>
#include <vector>

namespace trelvik {

// Selects kernels by name: shell wildcards, comma-separated.
inline constexpr const char* KERNELSOPTION = "--kernels=";
// A batch run then ends with EXITKERNELFAILED when a kernel failed validation or benchmark.
inline constexpr const char* STRICTOPTION = "--strict";
// Saves a picture of the main window to this file: at the end of a batch run, else once the
// window shows. Not a switch of the program, so it does not count as an argument.
inline constexpr const char* SCREENSHOTOPTION = "--screenshot=";

// For an organiser who must not run plug-ins unconfined: neither listed nor run then.
inline constexpr const char* REQUIRECONFINEMENTOPTION = "--require-confinement";

// What --help prints.
extern const char* const USAGE;

// True when an argument is exactly "-" or "/" followed by Switch, the letter's case ignored.
bool FindCmdLineSwitch(const std::vector<std::string>& Arguments, char Switch);
// A batch run: switch B or V, so the program runs one "All" command and ends.
bool IsBatchRun(const std::vector<std::string>& Arguments);
// Whether --strict is among the arguments.
bool StrictRun(const std::vector<std::string>& Arguments);
// The patterns of every --kernels= argument, in order; none when there is no such argument.
std::vector<std::string> KernelPatterns(const std::vector<std::string>& Arguments);

// A line for each argument that begins with "--" and is no option of the program, naming the
// nearest option when one is near ("did you mean --kernels=?"); such arguments are otherwise
// ignored, as every argument that is not a switch is.
std::vector<std::string> UnknownOptionWarnings(const std::vector<std::string>& Arguments);

// The command line as main() sees it (the arguments after the program's name).
struct TProgramArguments {
  bool Help = false;       // --help: print USAGE and end
  bool Version = false;    // --version: print the version and end
  std::string Screenshot;  // the file of --screenshot=; empty without one
  // Every other argument, in order: what the window's commands see as the command line.
  std::vector<std::string> Arguments;
};
TProgramArguments ReadProgramArguments(const std::vector<std::string>& Given);

}  // namespace trelvik
