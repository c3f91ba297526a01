/*
 * Builds the console program's Windows help as a single constant, alternating raw literals with
 * the shared pieces. The literals carry what differs here: the folders, the DLL search order, the
 * limits and the exit codes 2, 130 and 143. Everything is joined at compile time and nothing is
 * computed, so the defaults quoted in it are plain text that has to be kept in step by hand.
 */
#include "app/CommandLine.h"

#include "app/UsageText.h"

namespace trelvik {

// Raw literals print as they stand: the line breaks and indentation are part of the output, and
// the backslashes in the paths are not doubled. A closing parenthesis directly followed by a
// double quote would end the literal early, so the text must not contain that pair. Where a
// literal resumes after a shared piece, its first words follow the opening parenthesis at once,
// since a line break there would print an empty line. With the quoted default of 10 seconds per
// test, a timing job gets 60, and so do a kernel's seven tests together.
const char* const USAGE =
    R"(Usage: trelvik [/C] [/B | /V] [--kernels=PATTERN] [--strict]
       trelvik --help | --version

Validates IDCT kernels (those built into the program and those of plug-in DLLs) against the
reference and times them. Every kernel runs in a runner process of its own (trelvik-runner.exe,
beside the program), in a job object. This is the console program: it runs the batch runs,
from a command prompt, a script or CI. The window is the other program, trelvikw.exe.

)" TRELVIK_USAGE_SWITCHES R"(  --kernels=PATTERN
          list only the kernels whose names match: wildcards (* ? [...]) over the whole
          name, comma-separated (--kernels=*_Mine_*,InverseDCT_Ref_*); every command then
          works on those. A pattern that matches no kernel is named; when none matches,
          exit 1
)" TRELVIK_USAGE_STRICT R"(  --help, --version
          print this text or the version, and end

Files:
  IDCTValidateData.txt, IDCTBenchmarkData.txt
          beside the program: the test data, read at start-up
  Trelvik.Ini
          in %APPDATA%\Trelvik: the settings, read at start-up (the window writes them)
  IDCT_<version>_Validation_<cpu>.txt, IDCT_<version>_Benchmark_<cpu>.txt
          in the current folder: the run logs, one block appended per Validate All
          or Benchmark All; a lock file "<log>.lock" beside each keeps two runs from
          losing a block

Plug-ins (DLLs "*.dll" built against trelvik/kernel.h) are looked for in this order: each
entry of %TRELVIK_KERNEL_PATH% (files or folders separated by ";"), the folder "kernels"
beside the program, %APPDATA%\Trelvik\kernels; never the current folder unless a path names
it. A folder's files load in name order. Each is loaded only in a runner; a file that is
refused is named with its reason. Settings: JobTimeLimit in Trelvik.Ini is the seconds one
validation test of one kernel may take (default 10; a timing job gets six times as long);
KernelTimeLimit the seconds its seven tests may take together (default six times
JobTimeLimit). AllowUnconfined=1 (or --allow-unconfined) and RequireConfinement=1 (or
--require-confinement) mean what they mean on Linux, over the confinement the runner has here.

)" TRELVIK_USAGE_EXIT_0_1
    R"(  2       no /B or /V: nothing to do without the window (trelvikw.exe); or with --strict
          (or an argument near it) an argument that looks like a switch but is none
)" TRELVIK_USAGE_EXIT_3
    R"(  130     Ctrl+C or Ctrl+Break ended it (the running kernel's runner is ended at once;
          "Benchmark cancelled" or "Validation cancelled" on standard error): the user's
          cancel, never a kernel's failure
  143     closing the console, logging off or shutting down ended it (the same way)
)";

}  // namespace trelvik
