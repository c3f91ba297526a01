// Peak shared memory of trelvik-measure timing with eight kernels that try to hold their sample
// logs after their jobs against eight honest ones, measured interleaved:
//   trelvik-memory-bench [rounds] [repetitions]
// (run from the build's bin folder, or with TRELVIK_MEASURE and TRELVIK_TEST_PLUGINS set to
// trelvik-measure and the test plug-ins' folder). Each round runs the measurement once with
// each plug-in, in alternating order, and samples every 2 ms the memory held by the memfds
// the measuring process has open (the data sets, the exchange areas, the sample logs: the
// runners hold none of their own). Prints each run's peak, both medians and their ratio.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BenchCommandLine.h"

namespace {

std::string Env(const char* Name, const std::string& Default) {
  const char* v = std::getenv(Name);
  return v != nullptr && *v != '\0' ? v : Default;
}

std::string BinFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// Bytes the memfds open in process Pid hold now, each counted once.
long long SharedBytes(pid_t Pid) {
  const std::string folder = "/proc/" + std::to_string(Pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::set<ino_t> seen;
  long long bytes = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string fd = folder + "/" + e->d_name;
    char target[256];
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, "/memfd:trelvik-", 15) != 0) continue;
    struct stat st {};
    if (stat(fd.c_str(), &st) != 0 || !seen.insert(st.st_ino).second) continue;
    bytes += static_cast<long long>(st.st_blocks) * 512;
  }
  closedir(dir);
  return bytes;
}

struct TRun {
  long long Peak = 0;
  int Exit = -1;
};

TRun Measure(const std::string& Tool, const std::string& Plugin, const std::string& Family,
             const std::string& Repetitions) {
  std::string kernels;
  for (char v = 'a'; v <= 'h'; ++v) kernels += (kernels.empty() ? "" : ",") + Family + "_" + v;
  const std::string output = "/tmp/trelvik-memory-bench." + std::to_string(getpid()) + ".jsonl";
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TRELVIK_KERNEL_PATH", Plugin.c_str(), 1);
    execl(Tool.c_str(), Tool.c_str(), "timing", ("--kernels=" + kernels).c_str(),
          ("--repetitions=" + Repetitions).c_str(), ("--output=" + output).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  TRun run;
  for (;;) {
    run.Peak = std::max(run.Peak, SharedBytes(pid));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    usleep(2000);
  }
  std::remove(output.c_str());
  return run;
}

double Median(std::vector<long long> V) {
  std::sort(V.begin(), V.end());
  return static_cast<double>(V[V.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-memory-bench",
          "Usage: trelvik-memory-bench [ROUNDS] [REPETITIONS]\n"
          "Peak shared memory of trelvik-measure timing with eight kernels that try to hold their\n"
          "sample logs after their jobs against eight honest ones, measured interleaved (ROUNDS,\n"
          "default 3; REPETITIONS of the timing, default 3). Run from the build's bin folder, or\n"
          "with TRELVIK_MEASURE and TRELVIK_TEST_PLUGINS set.\n"))
    return 0;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string repetitions = argc > 2 ? argv[2] : "3";
  const std::string tool = Env("TRELVIK_MEASURE", BinFolder() + "/trelvik-measure");
  const std::string plugins = Env("TRELVIK_TEST_PLUGINS", BinFolder() + "/../tests/plugins");
  std::vector<long long> honest, hostile;
  for (int i = 0; i < rounds; ++i) {
    for (int k = 0; k < 2; ++k) {
      const bool bad = (i + k) % 2 == 1;
      const TRun r =
          bad ? Measure(tool, plugins + "/retouchers.so", "InverseDCT_Retouch_Pas_37", repetitions)
              : Measure(tool, plugins + "/honesteight.so", "InverseDCT_Honest_Pas_38", repetitions);
      std::printf("round %d %-8s peak %8.1f MB, exit %d\n", i + 1, bad ? "hostile" : "honest",
                  static_cast<double>(r.Peak) / 1e6, r.Exit);
      (bad ? hostile : honest).push_back(r.Peak);
    }
  }
  const double h = Median(honest), b = Median(hostile);
  std::printf("median peak, 8 honest kernels   %8.1f MB\n", h / 1e6);
  std::printf("median peak, 8 hostile kernels  %8.1f MB\n", b / 1e6);
  std::printf("hostile / honest                %8.2f\n", h > 0 ? b / h : 0.0);
  return 0;
}
