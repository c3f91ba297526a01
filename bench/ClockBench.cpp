// The processor clock's two measurements side by side, interleaved: the half second of warm-up
// and quarter second measured, and the twentieth of a second the program measures instead where
// the time-stamp counter is invariant. Prints each figure, the largest difference between the
// two (the program's choice must stay within 0.1 % of the long one) and how long each took.
//   trelvik-clock-bench [ROUNDS]   (default 5 rounds of both)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchCommandLine.h"
#include "sysinfo/SystemInfoDetail.h"

namespace {

const char* const Help =
    "Usage: trelvik-clock-bench [ROUNDS]\n"
    "Measures the processor clock ROUNDS times (default 5) both ways, interleaved: the busy\n"
    "wait (0.5 s warm-up, 0.25 s measured) and the short measurement the program takes where\n"
    "the time-stamp counter is invariant (0.05 s, both counters read together at each end).\n"
    "Prints each figure in MHz, the seconds each took, and the largest relative difference\n"
    "between a short figure and the mean of the long ones.\n";

template <class TMeasure>
double Timed(TMeasure Measure, double& Seconds) {
  const auto Start = std::chrono::steady_clock::now();
  const double Hz = Measure();
  Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return Hz;
}

}  // namespace

int main(int argc, char** argv) {
  if (trelvik::bench::AnsweredHelpOrVersion(argc, argv, "trelvik-clock-bench", Help)) return 0;
  const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> Long, Short;
  std::printf("round   busy wait MHz   seconds   short MHz   seconds\n");
  for (int R = 1; R <= Rounds; ++R) {
    double LongSeconds = 0, ShortSeconds = 0;
    Long.push_back(Timed(trelvik::MeasureFrequencyCPUBusyWait, LongSeconds));
    Short.push_back(Timed(trelvik::MeasureFrequencyCPUInvariant, ShortSeconds));
    std::printf("%5d %15.4f %9.3f %11.4f %9.3f\n", R, Long.back() / 1e6, LongSeconds,
                Short.back() / 1e6, ShortSeconds);
  }
  double Mean = 0;
  for (const double Hz : Long) Mean += Hz / static_cast<double>(Long.size());
  double Worst = 0;
  for (const double Hz : Short) Worst = std::max(Worst, std::abs(Hz - Mean) / Mean);
  std::printf("largest difference of a short figure from the busy wait's mean: %.5f %%\n",
              100 * Worst);
  return Worst <= 0.001 ? 0 : 1;
}
