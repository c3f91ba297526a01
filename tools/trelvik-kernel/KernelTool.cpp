#include "KernelTool.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "base/Exceptions.h"
#include "base/KernelGuard.h"
#include "registry/FunctionRegistry.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

constexpr const char* kReferenceName = "InverseDCT_Ref_Pas_1_a";
// Outputs within this distance of the reference pass validation.
constexpr int kTolerance = 1;

constexpr const char* kToolHelp =
    "Usage: trelvik-kernel COMMAND [ARGS]\n"
    "Runs the built-in IDCT kernels on data files, outside the window.\n"
    "\n"
    "Commands:\n"
    "  list                       the registered kernels, in the selection list's order\n"
    "  run NAME FILE --set K      kernel NAME on data set K (from 0) of FILE: 8 lines of 8 "
    "samples\n"
    "  compare NAME FILE          NAME against the reference over every data set of FILE\n"
    "\n"
    "Run 'trelvik-kernel COMMAND --help' for a command's details.\n"
    "Exit codes: 0 success, 1 a kernel failed, 2 bad arguments or data file.\n";

constexpr const char* kListHelp =
    "Usage: trelvik-kernel list\n"
    "Prints the registered kernels, one name a line, in the selection list's order.\n";

constexpr const char* kRunHelp =
    "Usage: trelvik-kernel run NAME FILE --set K\n"
    "Calls kernel NAME on data set K (counted from 0) of the data file FILE with a zeroed\n"
    "workspace and prints the 64 samples as 8 lines of 8 numbers.\n"
    "Exit codes: 0 done, 1 the kernel crashed or raised, 2 bad arguments or data file.\n";

constexpr const char* kCompareHelp =
    "Usage: trelvik-kernel compare NAME FILE\n"
    "Runs NAME and the reference on every data set of FILE. Prints\n"
    "  N data sets, M differ, largest difference D\n"
    "  A samples differ by 1, B samples differ by more than 1\n"
    "then the first data set that differs by more than 1 (or by 1 when none does) with an\n"
    "8x8 grid of the differences, kernel minus reference.\n"
    "Exit codes: 0 every sample within 1 of the reference, 1 otherwise (or a kernel raised\n"
    "on a data set), 2 bad arguments or data file.\n";

class UsageError : public Exception {
  using Exception::Exception;
};

bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

void EnsureRegistry() {
  if (!FunctionArray.empty()) return;
  for (const auto& module : BuiltInKernelModules()) RegisterKernelModule(module);
  SortFunctionArray();
}

TIDCTFunction FindKernel(const std::string& name) {
  EnsureRegistry();
  for (const auto& entry : FunctionArray)
    if (entry.FunctionName == name) return entry.FunctionPointer;
  std::string known;
  for (const auto& entry : FunctionArray) known += "\n  " + entry.FunctionName;
  throw UsageError("Unknown kernel '" + name + "'. Known kernels:" + known);
}

// Runs one kernel call under the fault guard, with a zeroed workspace and private copies of
// the inputs, so a kernel that writes its inputs cannot disturb the next call.
void CallKernel(TIDCTFunction kernel, const TTestData& data, TsdSampleBlock& sample) {
  TTestData copy = data;
  TsdIntArray64 workspace{};
  std::memset(sample, 0, sizeof(TsdSampleBlock));
  Guarded([&] { kernel(copy.Coef, copy.Quant, sample, workspace); });
}

std::string Cell(int value, const char* format) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

int ListCommand(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 1) throw UsageError(std::string("list takes no arguments\n") + kListHelp);
  EnsureRegistry();
  for (const auto& entry : FunctionArray) out << entry.FunctionName << '\n';
  return 0;
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  long long set = -1;
  bool haveSet = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--set") {
      if (i + 1 >= args.size()) throw UsageError("--set needs a data set number");
      const std::string& text = args[++i];
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), set);
      if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError("'" + text + "' is not a valid data set number");
      haveSet = true;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2 || !haveSet) throw UsageError(kRunHelp);
  TIDCTFunction kernel = FindKernel(positional[0]);
  const TTestDataArray data = LoadTestDataFile(positional[1]);
  if (set < 0 || static_cast<unsigned long long>(set) >= data.size()) {
    throw UsageError("Data set " + std::to_string(set) + " is out of range: " + positional[1] +
                     " holds " + std::to_string(data.size()) + " data sets" +
                     (data.empty() ? "" : " (0.." + std::to_string(data.size() - 1) + ")"));
  }
  TsdSampleBlock sample;
  try {
    CallKernel(kernel, data[static_cast<size_t>(set)], sample);
  } catch (const std::exception& e) {
    err << positional[0] << " failed on data set " << set << ": " << e.what() << '\n';
    return 1;
  }
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) out << (col ? " " : "") << int{sample[8 * row + col]};
    out << '\n';
  }
  return 0;
}

int CompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 3) throw UsageError(kCompareHelp);
  const std::string& name = args[1];
  TIDCTFunction kernel = FindKernel(name);
  TIDCTFunction reference = FindKernel(kReferenceName);
  const TTestDataArray data = LoadTestDataFile(args[2]);

  size_t differing = 0, raised = 0;
  long long offByOne = 0, offByMore = 0;
  int largest = 0;
  long long firstByOne = -1, firstByMore = -1;
  int gridByOne[64] = {}, gridByMore[64] = {};

  for (size_t k = 0; k < data.size(); ++k) {
    TsdSampleBlock mine, ref;
    try {
      CallKernel(reference, data[k], ref);
    } catch (const std::exception& e) {
      err << kReferenceName << " failed on data set " << k << ": " << e.what() << '\n';
      ++raised;
      continue;
    }
    try {
      CallKernel(kernel, data[k], mine);
    } catch (const std::exception& e) {
      err << name << " failed on data set " << k << ": " << e.what() << '\n';
      ++raised;
      continue;
    }
    int diff[64];
    int worst = 0;
    for (int i = 0; i < 64; ++i) {
      diff[i] = int{mine[i]} - int{ref[i]};
      const int d = std::abs(diff[i]);
      worst = std::max(worst, d);
      if (d == 1) ++offByOne;
      if (d > 1) ++offByMore;
    }
    if (worst == 0) continue;
    ++differing;
    largest = std::max(largest, worst);
    if (worst > kTolerance && firstByMore < 0) {
      firstByMore = static_cast<long long>(k);
      std::copy(diff, diff + 64, gridByMore);
    } else if (worst <= kTolerance && firstByOne < 0) {
      firstByOne = static_cast<long long>(k);
      std::copy(diff, diff + 64, gridByOne);
    }
  }

  out << data.size() << " data sets, " << differing << " differ, largest difference " << largest
      << '\n';
  out << offByOne << " samples differ by 1, " << offByMore << " samples differ by more than 1\n";
  if (raised > 0) out << raised << " data sets raised an error\n";
  const bool showMore = firstByMore >= 0;
  if (showMore || firstByOne >= 0) {
    const int* grid = showMore ? gridByMore : gridByOne;
    out << "Data set " << (showMore ? firstByMore : firstByOne) << " (kernel minus reference):\n";
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) out << Cell(grid[8 * row + col], "%4d");
      out << '\n';
    }
  }
  return (offByMore > 0 || raised > 0) ? 1 : 0;
}

}  // namespace

int RunKernelTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    (Args.empty() ? Err : Out) << kToolHelp;
    return Args.empty() ? 2 : 0;
  }
  const std::string& command = Args[0];
  const char* help = command == "list"      ? kListHelp
                     : command == "run"     ? kRunHelp
                     : command == "compare" ? kCompareHelp
                                            : nullptr;
  if (help == nullptr) {
    Err << "Unknown command '" << command << "'.\n\n" << kToolHelp;
    return 2;
  }
  if (WantsHelp(Args)) {
    Out << help;
    return 0;
  }
  try {
    if (command == "list") return ListCommand(Args, Out);
    if (command == "run") return RunCommand(Args, Out, Err);
    return CompareCommand(Args, Out, Err);
  } catch (const std::exception& e) {
    // Usage errors and the loader's own messages (bad file, unreadable file).
    Err << e.what() << '\n';
    return 2;
  }
}

}  // namespace trelvik
