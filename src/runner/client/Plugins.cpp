#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>

#include "base/Clock.h"
#include "base/Exceptions.h"
#include "runner/client/PluginImage.h"
#include "runner/client/Plugins.h"
#include "runner/client/RunnerProcess.h"
#include "runner/protocol/KernelNames.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik {
namespace {

namespace fs = std::filesystem;

// A listing longer than this is not a listing.
constexpr size_t kMaxListing = 1 << 20;

}  // namespace

namespace {

// What one lister's address space may reach: the runner's own (its libraries, its heap grown
// ahead) and the 32 MiB it allows a plug-in, rounded up.
constexpr size_t kListerMemory = size_t{128} << 20;

// How many listers fit in half the memory the system says is available (at least one).
size_t ParallelListers() {
  return std::max<size_t>(1, AvailableMemory() / 2 / kListerMemory);
}

// A listing as the program believes it: complete lines of the two forms, at most
// MaxPluginKernels kernels, each name one the rules allow and none twice; else the whole file
// is refused. The runner may have been the plug-in's from its first instruction: its listing
// is checked as any input.
TPluginListing& ReadListing(const std::string& Text, TPluginListing& Listing) {
  // The runner's own kernels, listed before any plug-in could run, follow the registry's rules.
  const bool plugin = !Listing.File.empty();
  auto refuse = [&](std::string Reason) -> TPluginListing& {
    Listing.Kernels.clear();
    Listing.Rejected = std::move(Reason);
    return Listing;
  };
  if (!Text.empty() && Text.back() != '\n') return refuse("gave a listing that cannot be read");
  std::stringstream lines(Text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 2 && line[0] == 'R' && line[1] == ' ') {
      // Why the runner refused the file: printable text, briefly.
      std::string reason;
      for (char c : line.substr(2, 200)) reason += c >= 0x20 && c < 0x7F ? c : '?';
      return refuse(reason);
    }
    const bool digit = line.size() > 4 &&
                       ((line[2] >= '0' && line[2] <= '9') || (line[2] >= 'A' && line[2] <= 'F'));
    if (line[0] != 'K' || line[1] != ' ' || !digit || line[3] != ' ')
      return refuse("gave a listing that cannot be read");
    const std::string name = line.substr(4);
    if (!plugin) {
      Listing.Kernels.push_back({name, line[2]});
      continue;
    }
    if (std::string problem = runner::KernelNameProblem(name.c_str()); !problem.empty())
      return refuse("kernel " + std::to_string(Listing.Kernels.size()) + " " + problem);
    for (const TPluginKernelInfo& k : Listing.Kernels)
      if (k.Name == name) return refuse("kernel name '" + name + "' is listed twice");
    if (Listing.Kernels.size() == runner::MaxPluginKernels)
      return refuse("lists more than " + std::to_string(runner::MaxPluginKernels) + " kernels");
    Listing.Kernels.push_back({name, line[2]});
  }
  if (Listing.Kernels.empty()) return refuse("ended the program while loading: called exit(0)");
  return Listing;
}

TPluginListing& RunLister(const std::string& RunnerPath, const std::vector<std::string>& Args,
                          double Seconds, TPluginListing& listing,
                          TNativeHandle PluginFd = NoHandle);
}  // namespace

TPluginListing ListPlugin(const std::string& RunnerPath, const std::string& File, double Seconds,
                          bool RequireConfinement) {
  TPluginListing listing;
  listing.File = File;
  if (File.empty()) return RunLister(RunnerPath, {"--list"}, Seconds, listing);
  std::error_code ec;
  const fs::file_status status = fs::status(File, ec);
  if (ec || !fs::exists(status)) {
    listing.Rejected =
        "cannot be read: " +
        (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
    return listing;
  }
  if (!fs::is_regular_file(status)) {
    listing.Rejected = "is not a regular file";
    return listing;
  }
  // The runner opens the file from its own empty folder: the path must not depend on ours.
  const std::string absolute = fs::absolute(File, ec).string();
  const std::string path = ec ? File : absolute;
  // Read once: what this runner lists is what every runner of the file loads.
  const std::shared_ptr<const TPluginImage> image = PluginImage(path);
  if (!image->Problem.empty()) {
    listing.Rejected = image->Problem;
    return listing;
  }
  std::vector<std::string> args = {"--list"};
  TNativeHandle handle = NoHandle;
  AddPluginArguments(*image, path, args, handle);
  if (RequireConfinement) args.push_back("--require-confinement");
  return RunLister(RunnerPath, args, Seconds, listing, handle);
}

TPluginListing ListRunnerKernels(const std::string& RunnerPath, double Seconds) {
  return ListPlugin(RunnerPath, {}, Seconds);
}

namespace {

TPluginListing& RunLister(const std::string& RunnerPath, const std::vector<std::string>& Args,
                          double Seconds, TPluginListing& listing, TNativeHandle PluginFd) {
  // The listing comes on a pipe of its own (the runner's descriptor 3); what the runner writes
  // to its standard output and error is only shown, never read as a listing.
  TChannelEnds out;
  try {
    out = MakePipe();
  } catch (const EOSError& e) {
    listing.Rejected = std::string("cannot be listed: ") + std::strerror(e.ErrorCode);
    return listing;
  }
  TRunnerStart start;
  start.Path = RunnerPath;
  start.Args = Args;
  start.Handles = {out.Theirs, NoHandle, NoHandle, NoHandle, PluginFd};
  start.Label = listing.File.empty() ? "trelvik-runner" : listing.File;
  std::unique_ptr<TRunnerProcess> process;
  try {
    process = std::make_unique<TRunnerProcess>(std::move(start));
  } catch (const EOSError& e) {
    CloseNativeHandle(out.Ours);
    CloseNativeHandle(out.Theirs);
    listing.Rejected = std::string("cannot be listed: the kernel runner did not start: ") +
                       std::strerror(e.ErrorCode);
    return listing;
  }
  CloseNativeHandle(out.Theirs);
  std::string text;
  bool timedOut = false;
  const double deadline = MonotonicSeconds() + Seconds;
  for (;;) {
    const TRunnerProcess::TWait wait = process->Wait(out.Ours, deadline);
    if (wait == TRunnerProcess::TWait::TimedOut) {
      timedOut = true;
      break;
    }
    if (wait == TRunnerProcess::TWait::Ended) break;
    char buffer[4096];
    const long got = ReadPipe(out.Ours, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxListing) break;
  }
  CloseNativeHandle(out.Ours);
  if (timedOut || text.size() > kMaxListing) process->Kill();
  // The listing is complete when its pipe closes; the runner ends right after.
  if (!timedOut &&
      process->Wait(NoHandle, MonotonicSeconds() + Seconds) == TRunnerProcess::TWait::TimedOut) {
    timedOut = true;
  }
  process->Kill();
  const TRunnerEnd end = process->End();
  process.reset();
  if (timedOut) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", Seconds);
    listing.Rejected = std::string("hung while loading (timed out after ") + limit + " s)";
    return listing;
  }
  if (!end.Exited) {
    listing.Rejected = "crashed while loading: " + end.Reason();
    return listing;
  }
  if (end.Code == runner::ConfineFailureExitCode && text.empty()) {
    listing.Rejected = "could not confine the kernel";
    return listing;
  }
  if (end.Code != 0) {
    listing.Rejected = "ended the program while loading: " + end.Reason();
    return listing;
  }
  return ReadListing(text, listing);
}

}  // namespace

std::vector<TPluginListing> ListPlugins(const std::string& RunnerPath,
                                        const std::vector<std::string>& Files,
                                        std::vector<std::string> Taken, double Seconds,
                                        bool RequireConfinement) {
  // Each file in a runner of its own, as many at once as their address spaces fit in half the
  // free memory: start-up waits for the slowest, not the sum, and cannot exhaust the machine.
  // (Each lister is waited for on the thread that started it, which outlives it.)
  const size_t together = ParallelListers();
  std::vector<std::future<TPluginListing>> pending(Files.size());
  auto start = [&](size_t I) {
    pending[I] =
        std::async(std::launch::async, [&RunnerPath, file = Files[I], Seconds, RequireConfinement] {
          return ListPlugin(RunnerPath, file, Seconds, RequireConfinement);
        });
  };
  for (size_t i = 0; i < std::min(together, Files.size()); ++i) start(i);
  std::vector<TPluginListing> listings;
  for (size_t i = 0; i < pending.size(); ++i) {
    TPluginListing listing = pending[i].get();
    if (i + together < Files.size()) start(i + together);
    if (listing.Rejected.empty()) {
      for (const TPluginKernelInfo& k : listing.Kernels) {
        if (std::find(Taken.begin(), Taken.end(), k.Name) != Taken.end()) {
          listing.Rejected = "kernel name '" + k.Name + "' is taken";
          listing.Kernels.clear();
          break;
        }
      }
      for (const TPluginKernelInfo& k : listing.Kernels) Taken.push_back(k.Name);
    }
    listings.push_back(std::move(listing));
  }
  return listings;
}

}  // namespace trelvik
