/*
 * Answers the first help or version argument it meets, in argument order, and leaves argv
 * unchanged for the caller's own parsing.
 */
#include "BenchCommandLine.h"

#include <cstdio>
#include <cstring>

#include "sysinfo/MachineDescription.h"

namespace trelvik::bench {

bool AnsweredHelpOrVersion(int argc, char** argv, const char* Name, const char* Help,
                           void (*More)()) {
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--version") == 0) {
      std::printf("%s\n", VersionLine(Name).c_str());
      return true;
    }
    if (std::strcmp(argv[I], "--help") == 0 || std::strcmp(argv[I], "-h") == 0) {
      if (Help != nullptr) std::fputs(Help, stdout);
      // Help leaves stdio's buffer before More, which may write through another stream.
      std::fflush(stdout);
      if (More != nullptr) More();
      return true;
    }
  }
  return false;
}

}  // namespace trelvik::bench
