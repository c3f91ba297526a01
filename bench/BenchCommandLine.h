#pragma once
// --help and --version of the benchmark programs, answered before anything is measured and
// before Google Benchmark reads the command line (it refuses both, or runs every benchmark).

namespace trelvik::bench {

// True when the arguments hold --help (or -h) or --version: then Help and, after it, what
// More prints (Google Benchmark's own options, say), or "NAME 0.6.0 (0.6.0.43)", went to
// standard output, and the program ends with 0, having run nothing.
bool AnsweredHelpOrVersion(int argc, char** argv, const char* Name, const char* Help,
                           void (*More)() = nullptr);

}  // namespace trelvik::bench
