/*
 * Supplies pieces of help text as macros, because only literals the preprocessor has put side by
 * side are joined into one. Each piece ends with a newline, so whatever follows it starts on a
 * fresh line. The 0.6 in the first piece follows from the figures beside it: 100 passes over
 * 20,000 blocks make 2,000,000 blocks, at 1 ns each 0.002 seconds, and times 300 that is 0.6. A
 * change to the passes, the block count or the factor changes it too.
 */
#pragma once
// The parts of the program's --help that the Linux and the Windows text share, as string
// literals, so that each text stays one literal joined from them (CommandLine.cpp,
// UsageWindows.cpp).

#define TRELVIK_USAGE_SWITCHES                                                                  \
  "Switches (written with / or -, in any case; other arguments are ignored, and one that\n"     \
  "looks like a switch or option but is none, such as /X, -strict or --kernel=, is named on\n"  \
  "standard error with the nearest option; with --strict, or when it is near --strict, it is\n" \
  "an error and nothing runs: exit 2):\n"                                                       \
  "  /C      delete both run logs first\n"                                                      \
  "  /B      run Benchmark All, print its run block on standard output, append the block\n"     \
  "          to the benchmark log and end (the settings are not written). A kernel's score\n"   \
  "          is the best of two timed runs of 100 passes over the benchmark data, in\n"         \
  "          seconds, times 300; lower is faster (with the data file's 20,000 blocks, 0.6 x\n"  \
  "          ns per block)\n"                                                                   \
  "  /V      run Validate All the same way, with the validation log (ignored with /B)\n"

// Continues the option list that the switches piece opens, so it keeps the same columns: names
// after two spaces, descriptions after ten.
#define TRELVIK_USAGE_STRICT                                                           \
  "  --strict\n"                                                                       \
  "          a batch run in which a kernel failed validation or benchmark ends with\n" \
  "          exit code 3 (after all its work and its log); with /B and /V only\n"      \
  "          Benchmark All runs, and standard error says so\n"

// Holds the heading of the exit codes, so it goes ahead of the other code entries. It stops before
// code 2, whose wording the including text supplies.
#define TRELVIK_USAGE_EXIT_0_1                                                                \
  "Exit codes (the same for every batch run):\n"                                              \
  "  0       the run did its work, whatever the verdicts (with --strict: and no kernel\n"     \
  "          failed)\n"                                                                       \
  "  1       it could not do its work or could not keep a result: an error at start-up\n"     \
  "          (test data not loaded, for example) or during the run, a run log not written,\n" \
  "          a plug-in refused (the run still does its work), no kernel matching --kernels\n"

// The last line ranks the codes: a strict run with a failed kernel and a refused plug-in ends with
// 1, since 1 stands before 3.
#define TRELVIK_USAGE_EXIT_3                                                          \
  "  3       with --strict: the run did its work and a kernel failed validation or\n" \
  "          benchmark\n"                                                             \
  "  Where several hold, the first of 130 or 143, 2, 1, 3 is the code.\n"
