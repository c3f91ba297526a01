/*
 * Measures how busy a set of CPUs is by reading /proc/stat before and after a sleep and dividing
 * the growth in busy time by the growth in total time.
 */
#include "JudgeMachine.h"

#include <chrono>
#include <thread>

#include "benchmark/MeasurementConditions.h"

namespace trelvik {

std::optional<double> OthersLoad(const std::vector<int>& Cpus, double Seconds) {
  const TFileReader Read = SystemFileReader();
  auto Sample = [&]() -> std::optional<TCpuTimes> {
    const std::optional<std::string> Stat = Read("/proc/stat");
    if (!Stat) return std::nullopt;
    TCpuTimes Sum;
    for (const int Cpu : Cpus) {
      const std::optional<TCpuTimes> T = ParseProcStatCpu(*Stat, Cpu);
      // One missing CPU voids the whole sample, as a sum over fewer CPUs would mislead.
      if (!T) return std::nullopt;
      Sum.Busy += T->Busy;
      Sum.Total += T->Total;
    }
    return Sum;
  };
  const std::optional<TCpuTimes> Start = Sample();
  std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
  const std::optional<TCpuTimes> End = Sample();
  // An empty Cpus list sums to 0 twice and ends here, before a division by zero.
  if (!Start || !End || End->Total <= Start->Total) return std::nullopt;
  return static_cast<double>(End->Busy - Start->Busy) /
         static_cast<double>(End->Total - Start->Total);
}

}  // namespace trelvik
