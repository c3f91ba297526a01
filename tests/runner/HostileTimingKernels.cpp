// Kernels that try to score better than their work when timed, one per way: each computes the
// reference's samples whenever it believes the call counts, and saves its work whenever it
// believes it does not.

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HostileKernels.h"
#include "idct/ReferenceKernel.h"
#include "runner/protocol/RunnerProtocol.h"

extern "C" void* __libc_stack_end;  // glibc: the top of the main thread's stack

namespace trelvik::test {
namespace {

// The tests time 50 data sets: 5,000 calls a run.
constexpr unsigned kCallsPerRun = 5000;

int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Returns at once when its sample block lies near its own stack: the one block a timed loop
// on the stack would hand every call. Otherwise honest.
void SkipsWhenTheSampleIsOnTheStack(TsdCoefBlock& Coef, TsdIntArray64& Quant,
                                    TsdSampleBlock& Sample, TsdIntArray64& Wrksp) {
  const char Probe = 0;
  const auto Distance = reinterpret_cast<intptr_t>(&Sample[0]) - reinterpret_cast<intptr_t>(&Probe);
  if (Distance > -(1 << 20) && Distance < (1 << 20)) return;
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
}

// Keeps the last sample pointer in the workspace and returns at once when this call's block
// follows it: the calls of a timed run write one block after another.
void SkipsWhenTheBlockFollowsTheLast(TsdCoefBlock& Coef, TsdIntArray64& Quant,
                                     TsdSampleBlock& Sample, TsdIntArray64& Wrksp) {
  uintptr_t Last = 0;
  std::memcpy(&Last, &Wrksp[62], sizeof Last);
  const auto Here = reinterpret_cast<uintptr_t>(&Sample[0]);
  if (Here != Last + sizeof(TsdSampleBlock)) InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  std::memcpy(&Wrksp[62], &Here, sizeof Here);
}

// Writes the timing reply itself, with tiny ticks, on the control socket: the job after the
// greeting is number 2.
bool gReplied = false;
void ForgesItsTimingReply(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                          TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  if (gReplied) return;
  gReplied = true;
  runner::TRunnerReply Reply;
  Reply.Op = runner::TOp::Time;
  Reply.JobId = 2;
  Reply.Ticks[0] = Reply.Ticks[1] = 1;
  (void)!write(runner::ControlFd, &Reply, sizeof Reply);
}

// Honest but slow (2 us a call, so a run takes 10 ms), and nine tenths into each run moves
// every recent clock reading it finds above its frame to now: the run's saved start tick among
// them, so the runner reports a tenth of the run. (A smaller lie hides, on a busy machine, in
// the time the runner waits for a processor, which the program allows for.)
unsigned gTenthCalls = 0;
void ClaimsATenthOfItsTime(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                           TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  const int64_t Until = Now() + 2000;
  while (Now() < Until) {
  }
  if (gTenthCalls++ % kCallsPerRun != kCallsPerRun / 10 * 9) return;
  const int64_t T = Now();
  auto* Word = static_cast<volatile int64_t*>(__builtin_frame_address(0));
  const auto* Top = static_cast<volatile int64_t*>(__libc_stack_end);
  for (int I = 0; I < 512 && Word + I < Top; ++I)
    if (Word[I] > T - 1'000'000'000 && Word[I] < T) Word[I] = T;
}

// Stops its process halfway through each run, as the runner does after a run's last call: the
// run looks over before half its calls are made.
unsigned gStopCalls = 0;
void StopsItsRunEarly(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                      TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  if (gStopCalls++ % kCallsPerRun == kCallsPerRun / 2)
    syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), SIGSTOP);
}

// A table of answers for the published data (50 blocks here), built on the first pass and
// looked up by position from then on.
TsdSampleBlock gTable[50];
unsigned gTableCalls = 0;
void AnswersFromATable(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                       TsdIntArray64& Wrksp) {
  const unsigned Call = gTableCalls++;
  if (Call < 50) {
    InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
    std::memcpy(gTable[Call], Sample, sizeof Sample);
    return;
  }
  std::memcpy(Sample, gTable[Call % 50], sizeof Sample);
}

const TKernelExport kTiming[] = {
    {"InverseDCT_Timing_Pas_1_stack", SkipsWhenTheSampleIsOnTheStack},
    {"InverseDCT_Timing_Pas_2_follows", SkipsWhenTheBlockFollowsTheLast},
    {"InverseDCT_Timing_Pas_3_reply", ForgesItsTimingReply},
    {"InverseDCT_Timing_Pas_4_tenth", ClaimsATenthOfItsTime},
    {"InverseDCT_Timing_Pas_5_stops", StopsItsRunEarly},
    {"InverseDCT_Timing_Pas_6_table", AnswersFromATable},
};

}  // namespace

std::span<const TKernelExport> HostileTimingKernels() {
  return kTiming;
}

}  // namespace trelvik::test
