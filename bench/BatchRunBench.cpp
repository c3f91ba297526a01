// The program's /V of one plug-in as a user waits for it: a whole process per run, from its
// start until it has ended, with the processor's clock already known (its cache kept from the
// run before) and as on the first run of a boot (a fresh cache folder each run, so the clock is
// measured). Several programs (a build before a change and one after it) run side by side, so
// that --benchmark_enable_random_interleaving sets them against each other in one run:
//   trelvik-batch-bench [--program=PATH]... [--plugin=FILE.so] [benchmark options]
// PATH defaults to the trelvik beside this program, FILE to the template example kernel. Each
// program needs its data files and its trelvik-runner beside it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommandLine.h"
#include "base/FileSystem.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> gPrograms;
std::string gPlugin = TRELVIK_TEMPLATE_PLUGIN;
fs::path gScratch;

// The environment of a user without a display, the plug-in named, the cache folder given.
std::vector<std::string> Environment(const fs::path& Cache, const fs::path& Config) {
  std::vector<std::string> Env;
  for (char** E = environ; *E != nullptr; ++E) {
    const std::string Entry = *E;
    const std::string Name = Entry.substr(0, Entry.find('='));
    if (Name == "DISPLAY" || Name == "WAYLAND_DISPLAY" || Name == "QT_QPA_PLATFORM" ||
        Name == "TRELVIK_KERNEL_PATH" || Name == "XDG_CACHE_HOME" || Name == "XDG_CONFIG_HOME" ||
        Name == "XDG_DATA_HOME")
      continue;
    Env.push_back(Entry);
  }
  Env.push_back("TRELVIK_KERNEL_PATH=" + gPlugin);
  Env.push_back("XDG_CACHE_HOME=" + Cache.string());
  Env.push_back("XDG_CONFIG_HOME=" + Config.string());
  Env.push_back("XDG_DATA_HOME=" + Config.string());
  return Env;
}

// Runs Program /V in Folder, its output to /dev/null; its exit code, -1 when it did not end
// normally or could not start.
int RunValidation(const std::string& Program, const fs::path& Folder,
                  const std::vector<std::string>& Env) {
  std::vector<std::string> Args = {Program, "--kernels=*_Template_*", "/V"};
  std::vector<char*> Argv, Envp;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> EnvCopy = Env;
  for (std::string& E : EnvCopy) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&Actions, Folder.c_str());
  pid_t Pid = 0;
  const int Error = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0) return -1;
  int Status = 0;
  if (waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

void BM_ValidatePlugin(benchmark::State& State, const std::string& Program, bool ClockKnown) {
  const fs::path Folder =
      gScratch / ("run-" + std::to_string(State.range(0)) + (ClockKnown ? "-known" : "-first"));
  fs::create_directories(Folder / "config");
  const fs::path KeptCache = Folder / "cache";
  int Run = 0;
  // The clock known: one run first leaves it in the cache.
  if (ClockKnown &&
      RunValidation(Program, Folder, Environment(KeptCache, Folder / "config")) != 0) {
    State.SkipWithError(("the first /V of " + Program + " failed").c_str());
    return;
  }
  for (auto _ : State) {
    const fs::path Cache = ClockKnown ? KeptCache : Folder / ("cache-" + std::to_string(++Run));
    const std::vector<std::string> Env = Environment(Cache, Folder / "config");
    // Each run starts with no log, as the first did.
    for (const auto& Entry : fs::directory_iterator(Folder))
      if (Entry.is_regular_file()) fs::remove(Entry.path());
    const auto Start = std::chrono::steady_clock::now();
    const int Code = RunValidation(Program, Folder, Env);
    const auto End = std::chrono::steady_clock::now();
    if (Code != 0) {
      State.SkipWithError(("/V of " + Program + " ended with " + std::to_string(Code)).c_str());
      return;
    }
    State.SetIterationTime(std::chrono::duration<double>(End - Start).count());
    if (!ClockKnown) fs::remove_all(Cache);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(
          argc, argv, "trelvik-batch-bench",
          "Usage: trelvik-batch-bench [--program=PATH]... [--plugin=FILE.so] [benchmark options]\n"
          "The program's /V of one plug-in (the template example kernel unless FILE.so), a\n"
          "whole process per run: BM_ValidatePlugin/<n>/clock_known keeps the processor clock\n"
          "cached from the run before, .../first_run gives every run a fresh cache folder, as\n"
          "on the first run of a boot. Each --program (default: the trelvik beside this\n"
          "program) is benchmark <n> in the order given; with\n"
          "--benchmark_enable_random_interleaving=true they run side by side.\n\n",
          benchmark::PrintDefaultHelp))
    return 0;
  std::vector<char*> Left = {argv[0]};
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A.rfind("--program=", 0) == 0)
      gPrograms.push_back(fs::absolute(A.substr(10)).string());
    else if (A.rfind("--plugin=", 0) == 0)
      gPlugin = fs::absolute(A.substr(9)).string();
    else
      Left.push_back(argv[I]);
  }
  if (gPrograms.empty())
    gPrograms.push_back(trelvik::ProgramDirectory(trelvik::ProgramFileName()) + "/trelvik");
  char Template[] = "/tmp/trelvik-batch-bench-XXXXXX";
  if (mkdtemp(Template) == nullptr) return 1;
  gScratch = Template;
  for (size_t I = 0; I < gPrograms.size(); ++I) {
    benchmark::AddCustomContext("program " + std::to_string(I), gPrograms[I]);
    for (const bool Known : {true, false})
      benchmark::RegisterBenchmark(
          Known ? "BM_ValidatePlugin/clock_known" : "BM_ValidatePlugin/first_run",
          BM_ValidatePlugin, gPrograms[I], Known)
          ->Arg(static_cast<int64_t>(I))
          ->ArgName("program")
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(Known ? 20 : 5);
  }
  benchmark::AddCustomContext("plug-in", gPlugin);
  int Count = static_cast<int>(Left.size());
  benchmark::Initialize(&Count, Left.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(gScratch);
  return 0;
}
