/*
 * Turns the argument list into the answers a run needs: which command, which kernels, and whether
 * anything may run at all. ReadProgramArguments takes the screenshot option out and passes the
 * rest on in order; the other functions scan such a list and keep no state between calls.
 * Arguments that look like switches but match none are compared by edit distance with the known
 * options, and the nearest one feeds both the warning and the decision to refuse the run.
 */
#include "app/CommandLine.h"

#include "app/UsageText.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "base/AsciiCase.h"
#include "catalog/KernelPatterns.h"

namespace trelvik {

#ifndef _WIN32
// Windows' console program has a text of its own (UsageWindows.cpp): its window is another
// program, and its files and plug-ins lie where Windows keeps them.
const char* const USAGE =
    R"(Usage: trelvik [/C] [/B | /V] [--kernels=PATTERN] [--strict] [--screenshot=FILE.png]
       trelvik --help | --version

Validates IDCT kernels (those built into the program and those of plug-ins) against the
reference and times them. Every kernel runs in a sandboxed runner process of its own
(trelvik-runner, beside the program). Without /B or /V it opens its window; a batch run
shows none and needs no display, unless --screenshot asks for the window's picture.

)" TRELVIK_USAGE_SWITCHES R"(  --kernels=PATTERN
          list only the kernels whose names match: shell wildcards, comma-separated
          (--kernels='*_Mine_*,InverseDCT_Ref_*'); every command then works on those.
          A pattern that matches no kernel is named; when none matches, exit 1
)" TRELVIK_USAGE_STRICT R"(  --screenshot=FILE.png
          save a picture of the window at the end of a batch run, else once it shows
  --help, --version
          print this text or the version, and end

Files:
  IDCTValidateData.txt, IDCTBenchmarkData.txt
          beside the program: the test data, read at start-up
  Trelvik.Ini
          in $XDG_CONFIG_HOME, else ~/.config: the settings, read at start-up and
          written when the window closes
  IDCT_<version>_Validation_<cpu>.txt, IDCT_<version>_Benchmark_<cpu>.txt
          in the current directory: the run logs, one block appended per Validate All
          or Benchmark All; a lock file "<log>.lock" beside each keeps two runs from
          losing a block
  IDCT_<version>_Results_<cpu>.txt
          where you choose: the report, written by Save

Plug-ins (shared libraries "*.so" built against trelvik/kernel.h) are looked for in this
order: each entry of $TRELVIK_KERNEL_PATH (colon-separated files or folders), the folder
"kernels" beside the program, $XDG_DATA_HOME/trelvik/kernels (default
~/.local/share/trelvik/kernels); never the current folder unless a path names it. A folder's
files load in name order. Each is loaded only in a runner; a file that is refused is named
with its reason. Settings: JobTimeLimit in Trelvik.Ini is the seconds one validation test of
one kernel may take (default 10; a timing job gets six times as long); KernelTimeLimit the
seconds its seven tests may take together (default six times JobTimeLimit);
A plug-in runs, and is listed, only where the runner's file system rules and seccomp filter
can be had; elsewhere it fails with "could not confine the kernel", unless AllowUnconfined=1
(or --allow-unconfined) lets it run behind the walls there are. RequireConfinement=1 (or
--require-confinement) asks the same of the built-in kernels, whatever AllowUnconfined says.

)" TRELVIK_USAGE_EXIT_0_1
    R"(  2       no batch switch and no display to show the window on; or with --strict (or
          an argument near it) an argument that looks like a switch but is none
)" TRELVIK_USAGE_EXIT_3
    R"(  130     SIGINT ended it (the running kernel's runner is ended at once; "Benchmark
          cancelled" or "Validation cancelled" on standard error): the user's cancel,
          never a kernel's failure, whichever process a terminal's Ctrl-C reached first
  143     SIGTERM ended it (the same way)
)";
#endif

bool FindCmdLineSwitch(const std::vector<std::string>& Arguments, char Switch) {
  const char wanted = AsciiUpperCase(Switch);
  for (const auto& argument : Arguments) {
    // The length must be exactly two, so "/Bx" does not count as B, and switches cannot be
    // combined in one argument.
    if (argument.size() == 2 && (argument[0] == '-' || argument[0] == '/') &&
        AsciiUpperCase(argument[1]) == wanted)
      return true;
  }
  return false;
}

bool IsBatchRun(const std::vector<std::string>& Arguments) {
  return FindCmdLineSwitch(Arguments, 'B') || FindCmdLineSwitch(Arguments, 'V');
}

bool StrictRun(const std::vector<std::string>& Arguments) {
  for (const std::string& a : Arguments)
    if (a == STRICTOPTION) return true;
  return false;
}

std::vector<std::string> KernelPatterns(const std::vector<std::string>& Arguments) {
  std::vector<std::string> patterns;
  for (const std::string& a : Arguments) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. Repeated
    // options add up: the patterns of a second --kernels= follow those of the first.
    if (a.rfind(KERNELSOPTION, 0) != 0) continue;
    for (std::string& one : SplitKernelPatterns(a.substr(std::strlen(KERNELSOPTION))))
      patterns.push_back(std::move(one));
  }
  return patterns;
}

namespace {

// The options as they are written, a value after "=" where they take one.
const char* const KnownOptions[] = {
    KERNELSOPTION,         STRICTOPTION, SCREENSHOTOPTION, REQUIRECONFINEMENTOPTION,
    ALLOWUNCONFINEDOPTION, "--help",     "--version"};

// Edits (insert, delete, replace one character) that turn A into B.
size_t EditDistance(const std::string& A, const std::string& B) {
  std::vector<size_t> Row(B.size() + 1);
  // Turning an empty string into J characters takes J insertions.
  for (size_t J = 0; J <= B.size(); ++J) Row[J] = J;
  for (size_t I = 1; I <= A.size(); ++I) {
    // Diagonal holds the previous row's value one column to the left, which the inner loop has
    // already overwritten by the time it is needed.
    size_t Diagonal = Row[0];
    Row[0] = I;
    for (size_t J = 1; J <= B.size(); ++J) {
      const size_t Above = Row[J];
      // The cheapest of deleting A's character, inserting B's, or replacing one by the other,
      // which costs nothing when they are equal.
      Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (A[I - 1] != B[J - 1])});
      Diagonal = Above;
    }
  }
  return Row[B.size()];
}

// "-" and anything after it, or "/" and letters alone; the bare "-" and "/" included.
bool LooksLikeASwitch(const std::string& A) {
  if (A.empty()) return false;
  if (A[0] == '-') return true;
  if (A[0] != '/') return false;
  // all_of is true for an empty range, so the bare "/" passes; "/tmp/x" fails at its second slash
  // and is taken for a path.
  return std::all_of(A.begin() + 1, A.end(),
                     [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); });
}

// An option ending in "=" matches by prefix, whatever its value; the others must match whole. So
// "--kernels" without "=" and "--strict=1" are both unknown.
bool IsKnown(const std::string& A) {
  if (A.size() == 2 && (A[0] == '-' || A[0] == '/')) {
    const char Letter = AsciiUpperCase(A[1]);
    if (Letter == 'C' || Letter == 'B' || Letter == 'V') return true;
  }
  return std::any_of(std::begin(KnownOptions), std::end(KnownOptions), [&A](const std::string& K) {
    return K.back() == '=' ? A.rfind(K, 0) == 0 : A == K;
  });
}

// The option A is near: compared by its name ("--kernel=*x*" as "--kernel=", "--kernels" as it
// stands, one edit from "--kernels="), a single dash read as two ("-strict" as "--strict"), at
// most one edit for every three letters of the option's name.
std::string NearestOption(const std::string& A) {
  // Two characters or fewer are too little to compare, so an unknown "/X" gets no suggestion.
  if (A.size() <= 2) return {};
  std::string Name = A[0] == '-' && A[1] != '-' ? "-" + A : A;
  // Arguments starting with "/" leave here, since the options compared below all begin with two
  // dashes.
  if (Name.rfind("--", 0) != 0) return {};
  const size_t Equals = Name.find('=');
  // The "=" stays and the value goes, so a long pattern or file name adds nothing to the distance.
  if (Equals != std::string::npos) Name = Name.substr(0, Equals + 1);
  std::string Nearest;
  size_t Best = 0;
  for (const std::string Known : KnownOptions) {
    const size_t D = EditDistance(Name, Known);
    // Strictly less, so on a tie the option listed first in KnownOptions is kept.
    if (Nearest.empty() || D < Best) {
      Nearest = Known;
      Best = D;
    }
  }
  // The 2 takes off the leading dashes. "--stict" is one edit from "--strict", and 3 * 1 <= 8 - 2,
  // so it is suggested; three edits would give 9 and no suggestion. For "--help" the limit is one
  // edit.
  return 3 * Best <= Nearest.size() - 2 ? Nearest : std::string();
}

}  // namespace

std::vector<TUnknownArgument> UnknownArguments(const std::vector<std::string>& Arguments) {
  std::vector<TUnknownArgument> Unknown;
  for (const std::string& A : Arguments)
    if (LooksLikeASwitch(A) && !IsKnown(A)) Unknown.push_back({A, NearestOption(A)});
  return Unknown;
}

std::string UnknownArgumentWarning(const TUnknownArgument& Unknown) {
  std::string Line = "Unknown argument \"" + Unknown.Argument + "\" ignored";
  if (!Unknown.Nearest.empty()) Line += "; did you mean " + Unknown.Nearest + "?";
  return Line;
}

// StrictRun needs the exact spelling, so a mistyped --strict is caught through its Nearest
// instead: "--stict" alone is enough to refuse the run.
bool UnknownArgumentsAreFatal(const std::vector<std::string>& Arguments,
                              const std::vector<TUnknownArgument>& Unknown) {
  if (Unknown.empty()) return false;
  if (StrictRun(Arguments)) return true;
  return std::any_of(Unknown.begin(), Unknown.end(),
                     [](const TUnknownArgument& U) { return U.Nearest == STRICTOPTION; });
}

// The note must agree with WMPOSTPROCESSING, which tests B first and looks at V only without it.
std::string BatchSwitchNote(const std::vector<std::string>& Arguments) {
  if (!FindCmdLineSwitch(Arguments, 'B') || !FindCmdLineSwitch(Arguments, 'V')) return {};
  return "/B and /V given: Benchmark All runs, Validate All does not";
}

TProgramArguments ReadProgramArguments(const std::vector<std::string>& Given) {
  TProgramArguments Read;
  for (const std::string& a : Given) {
    // Once seen, the flag stays set. --help and --version also remain in Arguments, where IsKnown
    // accepts them, so they raise no warning.
    Read.Help = Read.Help || a == "--help";
    Read.Version = Read.Version || a == "--version";
    // The last --screenshot= wins, and one with no value leaves the name empty, the same as no
    // option.
    if (a.rfind(SCREENSHOTOPTION, 0) == 0)
      Read.Screenshot = a.substr(std::strlen(SCREENSHOTOPTION));
    else
      Read.Arguments.push_back(a);
  }
  return Read;
}

bool ReportArgumentProblems(const std::vector<std::string>& Arguments) {
  const std::vector<TUnknownArgument> Unknown = UnknownArguments(Arguments);
  // Every unknown argument is named before the decision, so a refused run still shows all of them
  // at once.
  for (const TUnknownArgument& U : Unknown)
    std::cerr << "trelvik: " << UnknownArgumentWarning(U) << '\n';
  if (UnknownArgumentsAreFatal(Arguments, Unknown)) {
    std::cerr << "trelvik: nothing run: with --strict every argument must be a switch or option"
              << std::endl;
    return false;
  }
  // Reached only when the run may go on; a refused run does not print the note.
  if (const std::string Note = BatchSwitchNote(Arguments); !Note.empty())
    std::cerr << "trelvik: " << Note << '\n';
  return true;
}

}  // namespace trelvik
