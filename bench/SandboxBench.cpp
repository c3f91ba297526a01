// What a runner's namespaces and empty root cost to set up, measured interleaved against the
// same process without them:
//   trelvik-sandbox-bench [rounds]
// Each round starts two child processes one after the other, in alternating order: one that
// enters the namespaces and builds the root as the runner does (the runtime libraries, its
// /proc/self/fd) and ends, and one that only ends; each is timed from fork to its reaping.
// Prints both medians and their difference, the set-up cost per runner.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommandLine.h"
#include "runner/process/sandbox/Namespaces.h"

namespace {

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Milliseconds from fork to reaping; -1 when the child did not end well.
double TimeChild(bool Enter, const std::vector<std::string>& Files) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    if (Enter && trelvik::runner::EnterEmptyRoot(Files, error) !=
                     trelvik::runner::TNamespaceResult::Entered) {
      std::fprintf(stderr, "%s\n", error.c_str());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-sandbox-bench",
          "Usage: trelvik-sandbox-bench [ROUNDS]\n"
          "What a runner's namespaces and empty root cost to set up: ROUNDS (default 200) of two\n"
          "child processes in alternating order, one entering the namespaces and building the\n"
          "root as the runner does, one only ending; prints both medians and their difference.\n"))
    return 0;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  namespace fs = std::filesystem;
  // The folder the children mount their root on, as a runner's private folder.
  const fs::path folder =
      fs::temp_directory_path() / ("trelvik-sandbox-bench." + std::to_string(getpid()));
  fs::create_directory(folder);
  fs::current_path(folder);
  const std::vector<std::string> files = trelvik::runner::LoadedRuntimeLibraries();
  std::vector<double> with, without;
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool enter = (i + k) % 2 == 0;
      const double ms = TimeChild(enter, files);
      if (ms < 0) {
        std::fprintf(stderr, "a child failed\n");
        fs::current_path("/");
        fs::remove(folder);
        return 1;
      }
      (enter ? with : without).push_back(ms);
    }
  }
  fs::current_path("/");
  fs::remove(folder);
  const double a = Median(with), b = Median(without);
  std::printf("rounds %d, libraries in the root %zu\n", rounds, files.size());
  std::printf("median with namespaces and root  %.3f ms\n", a);
  std::printf("median without                   %.3f ms\n", b);
  std::printf("set-up cost per runner           %.3f ms\n", a - b);
  return 0;
}
