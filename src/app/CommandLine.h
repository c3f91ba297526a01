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

// For an organiser who must not run kernels unconfined: neither listed nor run then.
inline constexpr const char* REQUIRECONFINEMENTOPTION = "--require-confinement";
// Lets plug-ins run where the runner cannot be confined; by default they are refused there.
inline constexpr const char* ALLOWUNCONFINEDOPTION = "--allow-unconfined";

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

// An argument that looks like a switch or an option but is none: "-" and more, or "/" and
// letters ("/X", "/Bx", "-strict", "--stict"). A path such as "/tmp/x" looks like none.
struct TUnknownArgument {
  std::string Argument;
  std::string Nearest;  // the option or switch it is near, empty when none is
};
std::vector<TUnknownArgument> UnknownArguments(const std::vector<std::string>& Arguments);
// "Unknown argument "--kernel=*x*" ignored; did you mean --kernels=?"
std::string UnknownArgumentWarning(const TUnknownArgument& Unknown);
// A typo must not turn a gate off: with --strict, or with an argument near --strict, an unknown
// argument ends the program before it runs anything (EXITBADARGUMENT).
bool UnknownArgumentsAreFatal(const std::vector<std::string>& Arguments,
                              const std::vector<TUnknownArgument>& Unknown);
// The line that says which "All" command a run with both /B and /V runs; empty otherwise.
std::string BatchSwitchNote(const std::vector<std::string>& Arguments);
// Names on standard error, each after "trelvik: ", the unknown arguments, the refusal when
// they are fatal and the batch-switch note. False when nothing may run (EXITBADARGUMENT).
bool ReportArgumentProblems(const std::vector<std::string>& Arguments);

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
