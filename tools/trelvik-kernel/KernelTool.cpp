/*
 * Runs the command line's list, run and compare. RunKernelTool picks the command and turns
 * exceptions into exit code 2, while a kernel's own failure is returned as 1 by the command. The
 * commands find kernels in one registry, filled on first use by EnsureRegistry, and call them
 * through RunInRunners, which starts a fresh runner after a data set that failed. Just run
 * --in-process and the reference are called in this process. The runner's path has to be set
 * before the first command, because listing the plug-ins already uses it.
 */
#include "KernelTool.h"

#include "InProcessKernel.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include <optional>

#include "base/Exceptions.h"
#include "base/KernelGuard.h"
#include "catalog/KernelCatalog.h"
#include "registry/FunctionRegistry.h"
#include "runner/client/KernelRunner.h"
#include "sysinfo/MachineDescription.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

// CallReference searches the built-in modules for exactly this name, so a renamed reference has to
// be renamed here too.
constexpr const char* kReferenceName = "InverseDCT_Ref_Pas_1_a";
// Outputs within this distance of the reference pass validation.
constexpr int kTolerance = 1;

// The exit codes in the help texts repeat what the commands return and what RunKernelTool's catch
// gives; change them together.
constexpr const char* kToolHelp =
    "Usage: trelvik-kernel COMMAND [ARGS]\n"
    "Runs the IDCT kernels (built-in and plug-ins) on data files, outside the window. Each\n"
    "kernel runs in a sandboxed runner process, as in the program.\n"
    "\n"
    "Commands:\n"
    "  list                       the registered kernels, in the selection list's order\n"
    "  run NAME FILE --set K      kernel NAME on data set K (from 0) of FILE: 8 lines of 8 "
    "samples\n"
    "  compare NAME FILE          NAME against the reference over every data set of FILE\n"
    "                             (--set K: over data set K alone)\n"
    "\n"
#ifdef _WIN32
    "Plug-ins are found as the program finds them: each entry of %TRELVIK_KERNEL_PATH%\n"
    "(files or folders separated by \";\"), the folder \"kernels\" beside the program,\n"
    "%APPDATA%\\Trelvik\\kernels. A plug-in DLL of your own is named so:\n"
    "  set \"TRELVIK_KERNEL_PATH=%CD%\\mykernel.dll\" && trelvik-kernel compare NAME FILE\n"
#else
    "Plug-ins are found as the program finds them: each entry of $TRELVIK_KERNEL_PATH\n"
    "(colon-separated files or folders), the folder \"kernels\" beside the program,\n"
    "$XDG_DATA_HOME/trelvik/kernels (default ~/.local/share/trelvik/kernels). A plug-in of your\n"
    "own is named so:  TRELVIK_KERNEL_PATH=./mykernel.so trelvik-kernel compare NAME FILE\n"
#endif
    "A file that is refused (missing, not a plug-in) is named on standard error with the reason.\n"
    "\n"
    "Run 'trelvik-kernel COMMAND --help' for a command's details; --version prints the\n"
    "version.\n"
    "Exit codes: 0 success, 1 a kernel failed (list: a plug-in file was refused), 2 bad\n"
    "arguments or data file, an unknown kernel.\n";

constexpr const char* kListHelp =
    "Usage: trelvik-kernel list\n"
    "Prints the registered kernels, one name a line, in the selection list's order, with the\n"
    "plug-ins of $TRELVIK_KERNEL_PATH and the kernels folders. A plug-in file that is refused\n"
    "is named on standard error with the reason, and the exit code is then 1.\n";

constexpr const char* kRunHelp =
    "Usage: trelvik-kernel run NAME FILE --set K [--in-process]\n"
    "Calls kernel NAME on data set K (counted from 0) of the data file FILE with a zeroed\n"
    "workspace and prints the 64 samples as 8 lines of 8 numbers.\n"
    "--in-process calls the kernel in this process instead of a sandboxed runner, so a\n"
    "debugger can step into it. That gives up the protection: a kernel that crashes, exits,\n"
    "hangs or writes where it must not does so to this process.\n"
    "Exit codes: 0 done, 1 the kernel crashed or raised, 2 bad arguments or data file, or\n"
    "no runner could start for the kernel (the reason is named).\n";

constexpr const char* kCompareHelp =
    "Usage: trelvik-kernel compare NAME FILE [--set K]\n"
    "Runs NAME and the reference on every data set of FILE (with --set, on data set K alone,\n"
    "counted from 0). Prints\n"
    "  N data sets, M differ, largest difference D\n"
    "  A samples differ by 1, B samples differ by more than 1\n"
    "then the first data set that differs by more than 1 (or by 1 when none does) with an\n"
    "8x8 grid of the differences, kernel minus reference (with --set, that set's grid always).\n"
    "A kernel that changes its inputs (coefficients or quantisation values) is named with the\n"
    "count of such data sets and the first change, as validation fails it for that too.\n"
    "Exit codes: 0 every sample within 1 of the reference and no input changed, 1 otherwise\n"
    "(or a kernel raised on a data set), 2 bad arguments or data file, or no runner could\n"
    "start for the kernel: the command then stops at the first data set it could not start\n"
    "on, with the reason.\n";

// Ends in RunKernelTool's catch, which prints the text on Err and returns 2. Several of these
// carry a command's whole help text.
class UsageError : public Exception {
  using Exception::Exception;
};
// No runner can start for the kernel: nothing of the command can be done (exit code 2).
class ENoRunner : public Exception {
  using Exception::Exception;
};

// Looks at every argument, so "run NAME FILE --help" shows the help before a kernel is looked up
// or a file is opened.
bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

// Empty means the default runner; SetKernelToolRunner sets it.
std::string gRunnerPath;
// Whether the catalog refused a plug-in file (each is named on standard error).
bool gPluginRefused = false;

std::string RunnerPath() {
  return gRunnerPath.empty() ? DefaultRunnerPath() : gRunnerPath;
}

// The program's catalog: the built-in kernels and those of the plug-ins found; a refused
// plug-in is named on Err and left out.
void EnsureRegistry(std::ostream& Err) {
  TFunctionRegistry& Registry = KernelToolRegistry();
  // A registry that already holds kernels is kept as it is. The plug-ins are then not searched
  // again, and gPluginRefused keeps its value.
  if (!Registry.FunctionArray.empty()) return;
  TCatalogSources sources = CatalogSourcesFromEnvironment();
  sources.RunnerPath = RunnerPath();
  TKernelCatalog catalog = ListKernelCatalog(BuiltInKernels(), sources);
  for (const std::string& problem : catalog.Problems) Err << problem << '\n';
  gPluginRefused = !catalog.Problems.empty();
  Registry.FunctionArray = std::move(catalog.Kernels);
  // Sorting moves the entries, so it has to be done before FindKernel hands out references to
  // them.
  Registry.SortFunctionArray();
}

// The reference returned points into the registry's vector and is valid as long as that vector is
// not changed. The name has to match exactly, case included.
const TFunctionEntry& FindKernel(const std::string& name, std::ostream& Err) {
  EnsureRegistry(Err);
  const std::vector<TFunctionEntry>& FunctionArray = KernelToolRegistry().FunctionArray;
  for (const auto& entry : FunctionArray)
    if (entry.FunctionName == name) return entry;
  // The message lists the kernels that are known, and adds the hint just when the environment
  // variable is not set at all.
  std::string known;
  for (const auto& entry : FunctionArray) known += "\n  " + entry.FunctionName;
  // A plug-in's kernel is seen only when its file is named.
  const char* hint = std::getenv("TRELVIK_KERNEL_PATH") == nullptr
                         ? "\n(a plug-in's kernel: name its file, "
                           "TRELVIK_KERNEL_PATH=./mykernel.so trelvik-kernel ...)"
                         : "";
  throw UsageError("Unknown kernel '" + name + "'. Known kernels:" + known + hint);
}

// The kernel's samples of every data set, from sandboxed runners: one that dies on a data set
// leaves the reason for that one and a fresh runner takes the rest.
struct TRunnerSamples {
  // The three vectors have one entry per data set, in the order given. A data set either has a
  // text in Failed or has its samples filled in, so test Failed before reading Samples.
  std::vector<std::optional<std::string>> Failed;  // per data set: why its call failed
  std::vector<std::array<uint8_t, 64>> Samples;
  // Per data set: the first input the call changed, "coefficients at row 1, column 2: 11 after
  // the call, 10 before"; validation fails a kernel for it as for a wrong sample.
  std::vector<std::optional<std::string>> Changed;
};

// The first entry that differs between the inputs given and those after the call.
template <class T>
std::optional<std::string> FirstChange(const char* What, const T* Before, const T* After) {
  // The 64 values are stored row by row: index 10 is row 1, column 2. The search stops at the
  // first difference.
  for (int i = 0; i < 64; ++i)
    if (Before[i] != After[i])
      return std::string(What) + " at row " + std::to_string(i / 8) + ", column " +
             std::to_string(i % 8) + ": " + std::to_string(After[i]) + " after the call, " +
             std::to_string(Before[i]) + " before";
  return std::nullopt;
}

// First: the number of Data's first data set in its file, for the messages.
TRunnerSamples RunInRunners(const TFunctionEntry& Kernel, std::span<const TTestData> Data,
                            size_t First = 0) {
  TRunnerSamples result;
  result.Failed.resize(Data.size());
  result.Samples.resize(Data.size());
  result.Changed.resize(Data.size());
  // Index in Data of the first data set not yet dealt with. Example: with 10 sets and a kernel
  // that dies on set 3, the first runner gives sets 0 to 2, Failed[3] gets the reason, next
  // becomes 4, and a second runner takes sets 4 to 9. Each round moves next by at least one, so
  // the loop ends.
  size_t next = 0;
  while (next < Data.size()) {
    const std::span<const TTestData> rest = Data.subspan(next);
    // Each runner gets just the remaining data sets, so its results count from 0 again and are
    // stored at next + i.
    TRunnerData shared(rest, {});
    TRunnerOptions options;
    options.RunnerPath = RunnerPath();
    options.KernelName = Kernel.FunctionName;
    options.PluginFile = Kernel.PluginFile;
    // A runner that does not even start, or dies before its first data set, would do the same
    // for every data set after this one: the command stops with its reason.
    std::unique_ptr<TKernelRunner> started;
    try {
      started = std::make_unique<TKernelRunner>(shared, options);
    } catch (const std::exception& e) {
      // First + next is the data set's number in the file, which is what the user typed or can
      // look up.
      throw ENoRunner(Kernel.FunctionName + " cannot run on data set " +
                      std::to_string(First + next) + ": " + e.what());
    }
    TKernelRunner& runner = *started;
    // The digit itself is not needed. It is asked for before Failed is read, so that a runner
    // which fails at this point stops the command instead of being counted as a failure on a data
    // set.
    runner.Digit();
    if (!runner.Failed().empty())
      throw ENoRunner(Kernel.FunctionName + " cannot run on data set " +
                      std::to_string(First + next) + ": " + runner.Failed());
    TCallBatch batch;
    batch.Blocks = shared.Validate();
    batch.Source = TBlockSource::ValidateData;
    // The inputs as they are after the call are needed by FirstChange below.
    batch.ReturnInputs = true;
    const TCallOutcome outcome = runner.Run(batch);
    const auto outputs = runner.Outputs();
    // The smallest of the three, so that neither rest nor outputs is read past its end, whatever
    // number the outcome reports.
    const size_t done = std::min({outcome.Done, rest.size(), outputs.size()});
    for (size_t i = 0; i < done; ++i) {
      std::memcpy(result.Samples[next + i].data(), outputs[i].Sample, sizeof(TsdSampleBlock));
      result.Changed[next + i] = FirstChange("coefficients", rest[i].Coef, outputs[i].Coef);
      // One change per data set is kept: the quantisation values are looked at when the
      // coefficients are unchanged.
      if (!result.Changed[next + i])
        result.Changed[next + i] =
            FirstChange("quantisation values", rest[i].Quant, outputs[i].Quant);
    }
    if (done == rest.size()) break;
    // The data sets before this one were completed, so the first one without a result takes the
    // blame; it is skipped and not tried again.
    result.Failed[next + done] = outcome.Reason.empty() ? "failed" : outcome.Reason;
    next += done + 1;
  }
  return result;
}

// The reference, called here: it is the program's own code.
void CallReference(const TTestData& data, TsdSampleBlock& sample) {
  // The kernel works on a copy, so the caller's data stay as loaded even if the call writes to its
  // inputs.
  TTestData copy = data;
  TsdIntArray64 workspace{};
  std::memset(sample, 0, sizeof(TsdSampleBlock));
  TIDCTFunction reference = nullptr;
  for (const auto& module : BuiltInKernelModules())
    for (const TKernelExport& k : module)
      if (std::string(k.Name) == kReferenceName) reference = k.Function;
  // What the call raises goes on to CompareCommand, which counts it against that data set.
  Guarded([&] { reference(copy.Coef, copy.Quant, sample, workspace); });
}

// Formats one grid number. Differences of two 8-bit samples lie between -255 and 255, so "%4d"
// keeps the columns aligned and the text fits the buffer easily.
std::string Cell(int value, const char* format) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // args[0] is the command itself, so a size of 1 means that nothing follows it.
  if (args.size() != 1) throw UsageError(std::string("list takes no arguments\n") + kListHelp);
  EnsureRegistry(err);
  for (const auto& entry : KernelToolRegistry().FunctionArray) out << entry.FunctionName << '\n';
  // The list is printed even when a plug-in was refused; the exit code tells the two cases apart.
  return gPluginRefused ? 1 : 0;
}

// The number after --set.
long long SetNumber(const std::string& text) {
  long long set = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), set);
  // The whole text has to be a number: "12x", an empty text and a value too large for long long
  // are refused. "-1" is read as a number and refused later by SetOf.
  if (ec != std::errc() || end != text.data() + text.size())
    throw UsageError("'" + text + "' is not a valid data set number");
  return set;
}

// Data set `set` of the file's data, or the usage error that says the file has no such set.
const TTestData& SetOf(const TTestDataArray& data, long long set, const std::string& file) {
  // With 5 data sets, set 5 gives "holds 5 data sets (0..4)". For an empty file the range is left
  // out, because size() - 1 would wrap round to a huge number.
  if (set < 0 || static_cast<unsigned long long>(set) >= data.size()) {
    throw UsageError("Data set " + std::to_string(set) + " is out of range: " + file + " holds " +
                     std::to_string(data.size()) + " data sets" +
                     (data.empty() ? "" : " (0.." + std::to_string(data.size() - 1) + ")"));
  }
  // A reference into data, so the caller has to keep the array while using it.
  return data[static_cast<size_t>(set)];
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  long long set = -1;
  bool haveSet = false;
  bool inProcess = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--set") {
      if (i + 1 >= args.size()) throw UsageError("--set needs a data set number");
      // Takes the next argument as well, which is why the index moves on. When --set is given
      // twice, the last one counts.
      set = SetNumber(args[++i]);
      haveSet = true;
    } else if (args[i] == "--in-process") {
      inProcess = true;
    } else {
      // An unknown option lands here too; beside a name and a file it makes three, and the help is
      // shown.
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2 || !haveSet) throw UsageError(kRunHelp);
  const TFunctionEntry& kernel = FindKernel(positional[0], err);
  const TTestDataArray data = LoadTestDataFile(positional[1]);
  const TTestData& block = SetOf(data, set, positional[1]);
  TsdSampleBlock sample;
  if (inProcess) {
    // Stands outside the try block: a plug-in that cannot be loaded ends in exit code 2, while a
    // kernel that raises during the call gives 1.
    TIDCTFunction function = InProcessKernel(kernel);
    // The kernel may write to its inputs; the copy keeps the loaded data unchanged.
    TTestData copy = block;
    TsdIntArray64 workspace{};
    std::memset(sample, 0, sizeof sample);
    try {
      Guarded([&] { function(copy.Coef, copy.Quant, sample, workspace); });
    } catch (const std::exception& e) {
      err << positional[0] << " failed on data set " << set << ": " << e.what() << '\n';
      return 1;
    }
  } else {
    // A span of one data set. Its number in the file is passed along, as the messages would
    // otherwise name set 0.
    const TRunnerSamples r =
        RunInRunners(kernel, std::span<const TTestData>(&block, 1), static_cast<size_t>(set));
    if (r.Failed[0]) {
      err << positional[0] << " failed on data set " << set << ": " << *r.Failed[0] << '\n';
      return 1;
    }
    std::memcpy(sample, r.Samples[0].data(), sizeof sample);
  }
  for (int row = 0; row < 8; ++row) {
    // The samples are 8-bit values, which a stream would print as characters; int{} makes them
    // numbers.
    for (int col = 0; col < 8; ++col) out << (col ? " " : "") << int{sample[8 * row + col]};
    out << '\n';
  }
  return 0;
}

int CompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  std::optional<long long> only;  // --set: that data set alone, its grid shown whatever it is
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--set") {
      if (i + 1 >= args.size()) throw UsageError("--set needs a data set number");
      only = SetNumber(args[++i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) throw UsageError(kCompareHelp);
  const std::string& name = positional[0];
  const TFunctionEntry& kernel = FindKernel(name, err);
  const TTestDataArray all = LoadTestDataFile(positional[1]);
  // A view of the loaded array, which stays in scope to the end of the function. With --set it
  // shrinks to one element, and first keeps that element's number in the file.
  std::span<const TTestData> data = all;
  size_t first = 0;  // the file's index of data[0]
  if (only) {
    data = std::span<const TTestData>(&SetOf(all, *only, positional[1]), 1);
    first = static_cast<size_t>(*only);
  }
  // The kernel goes through the data before the reference is called. When no runner can start, the
  // exception leaves here and no part of the report is printed.
  const TRunnerSamples mine = RunInRunners(kernel, data, first);

  // These count data sets, while offByOne and offByMore count single samples.
  size_t differing = 0, raised = 0, changed = 0;
  std::string firstChange;
  long long offByOne = 0, offByMore = 0;
  int largest = 0;
  // -1 means none found yet; the grids hold valid differences once the matching number is 0 or
  // more.
  long long firstByOne = -1, firstByMore = -1;
  int gridByOne[64] = {}, gridByMore[64] = {};

  for (size_t k = 0; k < data.size(); ++k) {
    TsdSampleBlock ref;
    // A data set on which the reference or the kernel failed is counted once in raised and left
    // out of the sample statistics.
    try {
      CallReference(data[k], ref);
    } catch (const std::exception& e) {
      err << kReferenceName << " failed on data set " << first + k << ": " << e.what() << '\n';
      ++raised;
      continue;
    }
    if (mine.Failed[k]) {
      err << name << " failed on data set " << first + k << ": " << *mine.Failed[k] << '\n';
      ++raised;
      continue;
    }
    // The samples are still compared after this, so a data set can count both as changed and as
    // differing. Just the first change is described.
    if (mine.Changed[k]) {
      if (changed++ == 0)
        firstChange = "data set " + std::to_string(first + k) + ", " + *mine.Changed[k];
    }
    int diff[64];
    int worst = 0;
    // Example: a kernel sample of 130 against 128 gives diff 2, adds one to offByMore and raises
    // worst to at least 2.
    for (int i = 0; i < 64; ++i) {
      diff[i] = int{mine.Samples[k][static_cast<size_t>(i)]} - int{ref[i]};
      const int d = std::abs(diff[i]);
      worst = std::max(worst, d);
      if (d == 1) ++offByOne;
      if (d > 1) ++offByMore;
    }
    // With --set the grid is wanted even when it is all zeros, so an equal data set is entered as
    // if it were the first one off by 1.
    if (worst == 0 && only) {
      firstByOne = static_cast<long long>(first + k);
      std::copy(diff, diff + 64, gridByOne);
    }
    if (worst == 0) continue;
    ++differing;
    largest = std::max(largest, worst);
    // Each data set falls into one of the two groups by its worst sample: one with many samples
    // off by 1 and a single one off by 2 belongs to the second group alone. The first of each
    // group is kept.
    if (worst > kTolerance && firstByMore < 0) {
      firstByMore = static_cast<long long>(first + k);
      std::copy(diff, diff + 64, gridByMore);
    } else if (worst <= kTolerance && firstByOne < 0) {
      firstByOne = static_cast<long long>(first + k);
      std::copy(diff, diff + 64, gridByOne);
    }
  }

  out << data.size() << " data sets, " << differing << " differ, largest difference " << largest
      << '\n';
  out << offByOne << " samples differ by 1, " << offByMore << " samples differ by more than 1\n";
  if (raised > 0) out << raised << " data sets raised an error\n";
  if (changed > 0)
    out << changed << " data sets changed their inputs; the first: " << firstChange << "\n";
  // A data set off by more than 1 is shown in preference, even if one off by 1 came earlier in the
  // file.
  const bool showMore = firstByMore >= 0;
  if (showMore || firstByOne >= 0) {
    const int* grid = showMore ? gridByMore : gridByOne;
    out << "Data set " << (showMore ? firstByMore : firstByOne) << " (kernel minus reference):\n";
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) out << Cell(grid[8 * row + col], "%4d");
      out << '\n';
    }
  }
  // Differences of 1 do not fail the kernel: 40 samples off by 1 give 0, a single sample off by 2
  // gives 1. A changed input gives 1 even when the samples are right.
  return (offByMore > 0 || raised > 0 || changed > 0) ? 1 : 0;
}

}  // namespace

// Built at the first call and the same object from then on. Kernels put into it before a command
// runs are used in place of the search for plug-ins.
TFunctionRegistry& KernelToolRegistry() {
  static TFunctionRegistry Registry;
  return Registry;
}

// An empty path brings back the default runner. A registry that is already filled is not listed
// again with the new path.
void SetKernelToolRunner(const std::string& RunnerPath) {
  gRunnerPath = RunnerPath;
}

int RunKernelTool(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  // Help that was asked for goes to Out with 0; a call without arguments is a usage error, so the
  // same text goes to Err with 2.
  if (Args.empty() || Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    (Args.empty() ? Err : Out) << kToolHelp;
    return Args.empty() ? 2 : 0;
  }
  // Recognised just as the sole argument; followed by anything else it is reported as an unknown
  // command.
  if (Args.size() == 1 && Args[0] == "--version") {
    Out << VersionLine("trelvik-kernel") << '\n';
    return 0;
  }
  const std::string& command = Args[0];
  const char* help = command == "list"      ? kListHelp
                     : command == "run"     ? kRunHelp
                     : command == "compare" ? kCompareHelp
                                            : nullptr;
  // Tested before WantsHelp, so an unknown command with --help still gives 2.
  if (help == nullptr) {
    Err << "Unknown command '" << command << "'.\n\n" << kToolHelp;
    return 2;
  }
  if (WantsHelp(Args)) {
    Out << help;
    return 0;
  }
  // The commands return 0 or 1 themselves. What they throw, be it bad arguments, an unreadable
  // data file or a runner that cannot start, becomes 2.
  try {
    if (command == "list") return ListCommand(Args, Out, Err);
    if (command == "run") return RunCommand(Args, Out, Err);
    return CompareCommand(Args, Out, Err);
  } catch (const std::exception& e) {
    // Usage errors and the loader's own messages (bad file, unreadable file).
    Err << e.what() << '\n';
    return 2;
  }
}

}  // namespace trelvik
