#pragma once
// Shared by the results tests and the tools' tests: temporary directories, commands run through
// the shell, a run record with every kind of field filled, and the system's sha256sum.

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#else
#include <process.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "results/ResultsFile.h"

namespace trelvik {

// The process ID in the name keeps test programs that run at once apart. Within one process two
// live objects need different names, as the second would empty the first one's directory.
class TTempDir {
 public:
  explicit TTempDir(const std::string& Name)
      : FPath(std::filesystem::temp_directory_path() /
              ("trelvik-results-" + Name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TTempDir() { std::filesystem::remove_all(FPath); }
  // Joins the names only and creates nothing, so it can also name a file that must be missing.
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

struct TRun {
  int Exit = -1;
  std::string Out, Err;
};

#if !defined(_WIN32)  // the shell and the tools these run are the build machine's
// Runs Command through the shell, its output and errors into files of Dir.
inline TRun Shell(const std::string& Command, const TTempDir& Dir) {
  const std::string Out = Dir.File("stdout"), Err = Dir.File("stderr");
  const int Status = std::system((Command + " >'" + Out + "' 2>'" + Err + "'").c_str());
  TRun R;
  R.Exit = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  R.Out = ReadWholeFile(Out);
  R.Err = ReadWholeFile(Err);
  return R;
}
#endif

// Every message a page sent to the console, from Chromium's log on standard error
// (--enable-logging=stderr). The pages run no script, so any message at all (a script error, a
// blocked load) is a fault.
inline std::vector<std::string> ConsoleMessages(const std::string& Log) {
  std::vector<std::string> Lines;
  std::istringstream In(Log);
  for (std::string Line; std::getline(In, Line);)
    if (Line.find(":CONSOLE") != std::string::npos) Lines.push_back(Line);
  return Lines;
}

// A run with a built-in kernel that passed and was timed and measured, a plug-in kernel, and
// one that failed a test.
inline TRunResult SampleRun(const std::string& Host, const std::string& Kind) {
  TRunResult Run;
  Run.Kind = Kind;
  Run.Time = "2024-05-01T12:34:56Z";
  Run.Program = {
      "trelvik", "0.6.0", {"GCC12.2.0", "R- Q- O+", "-O2 -g -DNDEBUG", "RelWithDebInfo"}};
  Run.Machine.HostName = Host;
  Run.Machine.Cpu = {"Intel",
                     "GenuineIntel",
                     6,
                     85,
                     7,
                     0x50657,
                     "Intel(R) Xeon(R) CPU",
                     "Blended_SSE2",
                     {"FPU", "MMX", "SSE", "SSE2"},
                     {"fpu", "sse2", "avx2"},
                     8,
                     4,
                     1,
                     2992.9};
  Run.Machine.OS = "Debian GNU/Linux 12 (bookworm) (LNX.6.1.0) x86_64";
  Run.Machine.KernelVersion = "6.1.0-18-amd64";
  Run.Machine.Architecture = "x86_64";
  Run.DataFiles = {{"IDCTBenchmarkData.txt", 1234, std::string(64, 'a'), 6000}};
  Run.PluginFiles = {{"/opt/kernels/fast.so", std::string(64, 'b')}};

  TKernelResult Ref;
  Ref.Name = "InverseDCT_Ref_Pas_1_a";
  Ref.Digit = "0";
  Ref.Passed = true;
  Ref.Score = 1234;
  Ref.Ticks = std::array<int64_t, 2>{2100000, 2000000};
  Ref.NsPerBlock = 9.75;
  TAccuracyRecord A;
  A.Runs = {{-128, 127, false, {10000, 1, 0.05, 0.01, 0.01, 0.001, true}},
            {-5, 5, true, {10000, 2, 0.08, 0.03, 0.02, 0.002, false}}};
  A.Worst = {20000, 2, 0.08, 0.03, 0.02, 0.002, false};
  A.AllZeroPassed = true;
  A.Data = TAccuracyFiguresRecord{6000, 1, 0.02, 0.01, 0.005, 0.0005, true};
  Ref.Accuracy = A;
  TTimingRecord T;
  T.NsPerBlock = {9.5, 9.75, 10.5};
  T.MedianNs = 9.75;
  T.MadNs = 0.25;
  T.IntervalLow = 9.5;
  T.IntervalHigh = 10.5;
  T.IntervalCoverage = 0.75;
  T.Rank = 1;
  Ref.Timing = T;
  Ref.TimingChecks = TTimingChecks{true, true, 1375};
  Ref.Confinement = TConfinementRecord{false, true, true};
  Ref.SpeedupVsReference = 1.0;

  TKernelResult Plugin;
  Plugin.Name = "InverseDCT_Fast_Pas_2_a";
  Plugin.PluginFile = "/opt/kernels/fast.so";
  Plugin.Digit = "?";
  Plugin.Passed = true;
  Plugin.Conformance = TConformanceRecord{1, 100000, 0, 0, true, std::nullopt, std::nullopt};
  Plugin.SpeedupVsReference = 2.5;

  TKernelResult Failed;
  Failed.Name = "InverseDCT_Broken_Pas_3_a";
  Failed.Digit = "A";
  Failed.Passed = false;
  Failed.FailedTest = 4;
  Failed.Reason = "killed by SIGSEGV";
  TConformanceBlock First;
  for (size_t I = 0; I < 64; ++I) {
    First.Coef[I] = I == 0 ? -1024 : 0;
    First.Quant[I] = 1 + static_cast<int>(I);
    First.Expected[I] = -128;
    First.Got[I] = I == 63 ? 127 : -128;
  }
  Failed.Conformance = TConformanceRecord{2, 100000, 7, 255, false, First, 281474976710655};

  Run.Kernels = {Ref, Plugin, Failed};
  Run.Timing = TTimingSummary{10, 0.05, "unknown", 0.012, {"the governor is powersave"}, {}};
  return Run;
}

#if !defined(_WIN32)
// The first word of `sha256sum Path`.
inline std::string Sha256sum(const std::string& Path) {
  const std::string Command = "sha256sum '" + Path + "'";
  FILE* Pipe = ::popen(Command.c_str(), "r");
  if (!Pipe) return {};
  std::array<char, 128> Buffer{};
  std::string Out;
  while (std::fgets(Buffer.data(), Buffer.size(), Pipe)) Out += Buffer.data();
  ::pclose(Pipe);
  return Out.substr(0, Out.find(' '));
}
#endif

}  // namespace trelvik
