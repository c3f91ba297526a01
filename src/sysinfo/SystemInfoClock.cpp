// The processor clock of the machine description: measured once against the high-resolution counter
// and cached. The measurement busy-waits about 0.75 s, so the program may start it on a thread of
// its own at start-up, where it overlaps loading instead of adding to a run; whoever needs the
// figure then waits for that thread.

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/Exceptions.h"
#include "sysinfo/MachineDescription.h"
#include "sysinfo/SysInfoPlatform.h"
#include "sysinfo/SystemInfoDetail.h"

namespace trelvik {
namespace {

int64_t ReadCounter() {
  int64_t count = 0;
  if (int e = SysInfoPlatform().QueryPerformanceCounter(count); e != 0)
    RaiseOSError("clock_gettime", e);
  return count;
}

// One measurement in Hz; keeps nothing.
double MeasureFrequencyCPU() {
  int64_t perfFreq = 0;
  if (int e = SysInfoPlatform().QueryPerformanceFrequency(perfFreq); e != 0)
    RaiseOSError("clock_getres", e);
  // A counter without a usable rate would end the loops at once and divide by zero.
  if (perfFreq < 4) RaiseOSError("clock_getres", EINVAL);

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
    value = MeasureFrequencyCPU();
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
    state.FrequencyCPU = MeasureFrequencyCPU();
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

void ForgetFrequencyCPU() {
  TClockState& state = ClockState();
  std::unique_lock<std::mutex> held(state.Lock);
  state.AwaitMeasurer(held);
  state.FrequencyCPU = 0.0;
  state.FrequencyCPUKnown = false;
  state.Error = nullptr;
}

}  // namespace trelvik
