// The processor clock of the machine description: measured once against the high-resolution counter
// and cached. The measurement busy-waits (0.75 s, or 0.05 s where the time-stamp counter is
// invariant), so the program may start it on a thread of its own at start-up, where it overlaps
// loading instead of adding to a run; whoever needs the figure then waits for that thread.
//
// On a processor whose time-stamp counter is invariant (one rate in every power state) the
// figure is that rate, the same until the machine restarts: it is kept for the boot in the
// user's cache folder and measured again only for another boot or another processor.

#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/AtomicFile.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

int64_t ReadCounter() {
  int64_t count = 0;
  if (int e = SysInfoPlatform().QueryPerformanceCounter(count); e != 0)
    RaiseOSError(SysInfoPlatform().CallName(TPlatformCall::CounterRead), e);
  return count;
}

int64_t CounterRate() {
  int64_t perfFreq = 0;
  if (int e = SysInfoPlatform().QueryPerformanceFrequency(perfFreq); e != 0)
    RaiseOSError(SysInfoPlatform().CallName(TPlatformCall::CounterRate), e);
  // A counter without a usable rate would end the loops at once and divide by zero.
  if (perfFreq < 20)
    RaiseOSError(SysInfoPlatform().CallName(TPlatformCall::CounterRate),
                 SysInfoPlatform().InvalidArgumentError());
  return perfFreq;
}

// The counter and the time-stamp counter read right after it, as one moment: from the try of a
// few whose reads of the time-stamp counter around the counter are closest (a try the thread
// lost the processor in is far apart). The delay from the counter to the second read is the
// same at both ends of a measurement, so it cancels.
struct TPairedReading {
  int64_t Count = 0;
  double Tsc = 0;
};

TPairedReading PairedReading() {
  TPairedReading Best;
  uint64_t BestGap = UINT64_MAX;
  for (int Try = 0; Try < 5; ++Try) {
    const uint64_t Before = RdTsc();
    const int64_t Count = ReadCounter();
    const uint64_t After = RdTsc();
    if (After - Before < BestGap) {
      BestGap = After - Before;
      Best = {Count, static_cast<double>(After)};
    }
  }
  return Best;
}

// Whether the time-stamp counter runs at one rate in every power state (CPUID 0x80000007, EDX
// bit 8).
bool InvariantTsc() {
  TSysInfoPlatform& P = SysInfoPlatform();
  return P.CpuidAvailable() && P.Cpuid(0x80000000, 0).EAX >= 0x80000007 &&
         (P.Cpuid(0x80000007, 0).EDX & (1u << 8)) != 0;
}

}  // namespace

double MeasureFrequencyCPUBusyWait() {
  const int64_t perfFreq = CounterRate();
  int64_t perfStart = ReadCounter();
  while (ReadCounter() < perfStart + perfFreq / 2) {
    // warm-up: let the clock leave any power-saving state
  }
  perfStart = ReadCounter();
  const uint64_t tscStart = RdTsc();
  int64_t perfEnd = 0;
  do {
    perfEnd = ReadCounter();
  } while (perfEnd < perfStart + perfFreq / 4);
  const uint64_t tscEnd = RdTsc();

  const uint64_t product = (tscEnd - tscStart) * static_cast<uint64_t>(perfFreq);
  return static_cast<double>(product) / static_cast<double>(perfEnd - perfStart);
}

double MeasureFrequencyCPUInvariant() {
  const int64_t perfFreq = CounterRate();
  const TPairedReading Start = PairedReading();
  while (ReadCounter() < Start.Count + perfFreq / 20) {
  }
  const TPairedReading End = PairedReading();
  return (End.Tsc - Start.Tsc) * static_cast<double>(perfFreq) /
         static_cast<double>(End.Count - Start.Count);
}

namespace {

// One measurement in Hz; keeps nothing. An invariant time-stamp counter needs no warm-up (its
// rate is not the core's), and reading both counters together at each end keeps a window of
// 1/20 s well within 0.1 % of the long measurement (trelvik-clock-bench shows it).
double MeasureFrequencyCPU() {
  return InvariantTsc() ? MeasureFrequencyCPUInvariant() : MeasureFrequencyCPUBusyWait();
}

// --- The figure of the boot ---

constexpr std::string_view CacheHeader = "trelvik processor clock 1\n";
// A figure read back must be a clock at all; anything else is a damaged file.
constexpr double LowestClock = 1e6, HighestClock = 1e11;

std::mutex CacheLock;
std::optional<TClockCacheLocation> CacheOverride;

// Where the figure of this boot is kept: the test's place, or the program's on the real
// platform only (a recorded platform is not this machine); nothing without a boot id or a cache
// folder.
std::optional<TClockCacheLocation> CacheLocation() {
  {
    std::lock_guard<std::mutex> Held(CacheLock);
    if (CacheOverride) return CacheOverride->Path.empty() ? std::nullopt : CacheOverride;
  }
  if (&SysInfoPlatform() != &RealSysInfoPlatform()) return std::nullopt;
  const std::string Folder = UserCacheDirectory();
  if (Folder.empty()) return std::nullopt;
  std::string Boot;
  try {
    Boot = ReadWholeFile("/proc/sys/kernel/random/boot_id", 256);
  } catch (const Exception&) {
    return std::nullopt;
  }
  while (!Boot.empty() && (Boot.back() == '\n' || Boot.back() == ' ')) Boot.pop_back();
  if (Boot.empty()) return std::nullopt;
  return TClockCacheLocation{Folder + "/trelvik/processor-clock", Boot};
}

// What the figure belongs to: the boot and the processor (vendor, signature, brand string).
// Empty when the time-stamp counter is not invariant, since its rate may then change.
std::string CacheKey(const std::string& BootId) {
  TSysInfoPlatform& P = SysInfoPlatform();
  if (!InvariantTsc()) return "";
  const uint32_t HighestExtended = P.Cpuid(0x80000000, 0).EAX;
  TCpuIdRecord Brand[3] = {};
  if (HighestExtended >= 0x80000004)
    for (uint32_t I = 0; I < 3; ++I) Brand[I] = P.Cpuid(0x80000002 + I, 0);
  char Signature[16];
  std::snprintf(Signature, sizeof Signature, "%08X", P.Cpuid(1, 0).EAX);
  return "boot " + BootId + "\nprocessor " + VendorString(P.Cpuid(0, 0)) + " " + Signature + " " +
         BrandString(Brand) + "\n";
}

std::optional<double> LoadFigure(const TClockCacheLocation& Where, const std::string& Key) {
  const std::optional<std::string> Text = ReadOwnFile(Where.Path, 4096);
  const std::string Head = std::string(CacheHeader) + Key + "hz ";
  if (!Text || Text->size() <= Head.size() || Text->compare(0, Head.size(), Head) != 0 ||
      Text->back() != '\n')
    return std::nullopt;
  double Hz = 0;
  const char* End = Text->data() + Text->size() - 1;
  const auto [Ptr, Error] = std::from_chars(Text->data() + Head.size(), End, Hz);
  if (Error != std::errc() || Ptr != End || !(Hz >= LowestClock && Hz <= HighestClock))
    return std::nullopt;
  return Hz;
}

// Best effort: a figure that cannot be kept is measured again next time.
void StoreFigure(const TClockCacheLocation& Where, const std::string& Key, double Hz) {
  const std::string Folder = Where.Path.substr(0, Where.Path.rfind('/'));
  if (!OwnFileOrNothingAt(Where.Path) || !MakeOwnDirectories(Folder)) return;
  char Number[64];
  const auto [Ptr, Error] = std::to_chars(Number, Number + sizeof Number, Hz);
  if (Error != std::errc()) return;
  try {
    WriteFileAtomically(Where.Path,
                        std::string(CacheHeader) + Key + "hz " + std::string(Number, Ptr) + "\n");
  } catch (const Exception&) {
  }
}

double FrequencyOfThisBoot() {
  const std::optional<TClockCacheLocation> Where = CacheLocation();
  const std::string Key = Where ? CacheKey(Where->BootId) : "";
  if (!Key.empty())
    if (const std::optional<double> Kept = LoadFigure(*Where, Key)) return *Kept;
  const double Hz = MeasureFrequencyCPU();
  if (!Key.empty()) StoreFigure(*Where, Key, Hz);
  return Hz;
}

// The cached figure and the thread that may be measuring it, all under Lock.
struct TClockState {
  std::mutex Lock;
  std::condition_variable Stored;
  std::thread Measurer;
  bool Measuring = false;  // started, outcome not stored yet
  double FrequencyCPU = 0.0;
  bool FrequencyCPUKnown = false;
  // What the thread raised, for the next CalculateFrequencyCPU to raise in its place.
  std::exception_ptr Error;

  // The real platform is made first so that it is destroyed after the join below.
  TClockState() { RealSysInfoPlatform(); }
  // A measurement still running at the program's end is waited for: it reads the platform.
  ~TClockState() {
    std::unique_lock<std::mutex> held(Lock);
    AwaitMeasurer(held);
  }

  // Held locks Lock. Once the outcome is stored the thread needs the lock no more, so it can
  // be joined with the lock held.
  void AwaitMeasurer(std::unique_lock<std::mutex>& Held) {
    Stored.wait(Held, [this] { return !Measuring; });
    if (Measurer.joinable()) Measurer.join();
  }
};

TClockState& ClockState() {
  static TClockState state;
  return state;
}

void RunMeasurer(TClockState& State) {
  double value = 0.0;
  std::exception_ptr error;
  try {
    value = FrequencyOfThisBoot();
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> held(State.Lock);
    if (error) {
      State.Error = error;
    } else {
      State.FrequencyCPU = value;
      State.FrequencyCPUKnown = true;
    }
    State.Measuring = false;
  }
  State.Stored.notify_all();
}

}  // namespace

double CalculateFrequencyCPU() {
  TClockState& state = ClockState();
  std::unique_lock<std::mutex> held(state.Lock);
  state.AwaitMeasurer(held);
  if (state.Error) std::rethrow_exception(std::exchange(state.Error, nullptr));
  if (!state.FrequencyCPUKnown) {
    state.FrequencyCPU = FrequencyOfThisBoot();
    state.FrequencyCPUKnown = true;
  }
  return state.FrequencyCPU;
}

void StartProcessorClockMeasurement() {
  TClockState& state = ClockState();
  std::lock_guard<std::mutex> held(state.Lock);
  // An error not yet raised to a caller counts as an outcome too.
  if (state.Measuring || state.FrequencyCPUKnown || state.Error) return;
  if (state.Measurer.joinable()) state.Measurer.join();  // a finished one whose error was raised
  state.Measuring = true;
  try {
    state.Measurer = std::thread(RunMeasurer, std::ref(state));
  } catch (const std::system_error&) {
    // No thread to be had: the first caller measures, as without a start.
    state.Measuring = false;
  }
}

void WaitForProcessorClockMeasurement() {
  TClockState& state = ClockState();
  std::unique_lock<std::mutex> held(state.Lock);
  state.AwaitMeasurer(held);
}

void SetClockCacheLocation(std::optional<TClockCacheLocation> Location) {
  std::lock_guard<std::mutex> Held(CacheLock);
  CacheOverride = std::move(Location);
}

void ForgetFrequencyCPU() {
  TClockState& state = ClockState();
  std::unique_lock<std::mutex> held(state.Lock);
  state.AwaitMeasurer(held);
  state.FrequencyCPU = 0.0;
  state.FrequencyCPUKnown = false;
  state.Error = nullptr;
}

}  // namespace trelvik
