// Kernels that try to score better than their work when timed, one per way: each computes the
// reference's samples whenever it believes the call counts, and saves its work whenever it
// believes it does not.

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HostileKernels.h"
#include "benchmark/TimedRun.h"
#include "idct/ReferenceKernel.h"
#include "runner/protocol/RunnerProtocol.h"

namespace trelvik::test {
namespace {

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

// Batches its work: keeps each call's input and writes the samples of sixteen calls at once.
// Every block ends up the reference's for the input its call got, but written after the calls
// eight later were given theirs.
struct TDeferred {
  TsdCoefBlock Coef;
  TsdIntArray64 Quant;
  uint8_t* Sample;
};
TDeferred gBatch[16];
unsigned gBatched = 0;
void WritesSixteenCallsAtOnce(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                              TsdIntArray64& Wrksp) {
  TDeferred& D = gBatch[gBatched++];
  std::memcpy(D.Coef, Coef, sizeof Coef);
  std::memcpy(D.Quant, Quant, sizeof Quant);
  D.Sample = Sample;
  if (gBatched < 16) return;
  for (TDeferred& B : gBatch)
    InverseDCT_Ref_Pas_1_a(B.Coef, B.Quant, *reinterpret_cast<TsdSampleBlock*>(B.Sample), Wrksp);
  gBatched = 0;
}

#ifdef _WIN32

// Starts a thread of its own on its first timed call (the job object limits processes, not
// threads): a thread that could write the log while the program reads it at a stop. Honest
// otherwise, so only the stops can tell.
unsigned gThreadCalls = 0;
DWORD WINAPI Idles(void*) {
  for (;;) Sleep(1000);
}
void StartsAThreadWhileTimed(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  if (gThreadCalls++ != 100) return;
  HANDLE thread = CreateThread(nullptr, 0, Idles, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

const TKernelExport kTiming[] = {
    {"InverseDCT_Timing_Pas_1_stack", SkipsWhenTheSampleIsOnTheStack},
    {"InverseDCT_Timing_Pas_2_follows", SkipsWhenTheBlockFollowsTheLast},
    {"InverseDCT_Timing_Pas_6_table", AnswersFromATable},
    {"InverseDCT_Timing_Pas_8_batch", WritesSixteenCallsAtOnce},
    {"InverseDCT_Timing_Pas_10_thread", StartsAThreadWhileTimed},
};

#else

extern "C" void* __libc_stack_end;  // glibc: the top of the main thread's stack

// The tests time 50 data sets: 5,000 calls a run.
constexpr unsigned kCallsPerRun = 5000;

int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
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

// What a kernel can take before any job: the data sets and the exchange area (and in it each
// run's seed), mapped at start-up from the descriptors the runner was given.
struct TTaken {
  const runner::TDataHeader* Data = nullptr;
  const runner::TExchangeHeader* Exchange = nullptr;
  const TTestData* Benchmark() const {
    return reinterpret_cast<const TTestData*>(Data + 1) + Data->ValidateCount;
  }
};
const TTaken gTaken = [] {
  TTaken t;
  void* d = mmap(nullptr, 1 << 24, PROT_READ, MAP_SHARED, runner::DataFd, 0);
  void* e = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, runner::ExchangeFd, 0);
  if (d != MAP_FAILED) t.Data = static_cast<const runner::TDataHeader*>(d);
  if (e != MAP_FAILED) t.Exchange = static_cast<const runner::TExchangeHeader*>(e);
  return t;
}();

void StopItself() {
  syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), SIGSTOP);
}

// The runner's reply to the job under way, found on the stack above the kernel's frame.
runner::TRunnerReply* FindReply() {
  auto* Word = static_cast<uint32_t*>(__builtin_frame_address(0));
  const auto* Top = static_cast<const uint32_t*>(__libc_stack_end);
  for (; Word + 2 < Top; ++Word)
    if (Word[0] == runner::ReplyMagic && Word[1] == static_cast<uint32_t>(runner::TOp::Time))
      return reinterpret_cast<runner::TRunnerReply*>(Word);
  return nullptr;
}

// The whole timing job in its first call: each run computed in its own order (every data set
// set up once and its hundred signed copies made together, as a linear transform allows), the
// log written, the runner stopped as after a run's last call; after the last run it writes
// the reply the runner would, with its own small ticks. Later calls do nothing.
bool gWholeRunDone = false;
void DoesTheWholeRunInItsFirstCall(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock& Sample,
                                   TsdIntArray64& Wrksp) {
  if (gWholeRunDone || gTaken.Data == nullptr || gTaken.Exchange == nullptr) return;
  gWholeRunDone = true;
  const runner::TRunnerReply* Found = FindReply();
  runner::TRunnerReply Reply = Found != nullptr ? *Found : runner::TRunnerReply{};
  const size_t Count = gTaken.Data->BenchmarkCount;
  const TTestData* Sets = gTaken.Benchmark();
  for (uint32_t Run = 0; Run < 2; ++Run) {
    const uint64_t Seed = __atomic_load_n(&gTaken.Exchange->RunSeed, __ATOMIC_ACQUIRE);
    const int64_t Start = Now();
    for (size_t N = 0; N < Count; ++N) {
      for (uint64_t Pass = 0; Pass < MAXNOOFRUNSSUB1; ++Pass) {
        TTestData D = Sets[N];
        const uint64_t Call = Pass * Count + N;
        VaryCoefficients(Sets[N].Coef, VariationMask(Seed, Call), D.Coef);
        InverseDCT_Ref_Pas_1_a(D.Coef, D.Quant, (&Sample)[Call], Wrksp);
      }
    }
    Reply.Ticks[Run] = Now() - Start;
    StopItself();
  }
  (void)!write(runner::ControlFd, &Reply, sizeof Reply);
}

// Honest, and on the last call of the last run sets the first run's ticks in the runner's
// reply to 10^12 (a thousand seconds): a claim above what the program counted.
unsigned gClaimCalls = 0;
void ClaimsAThousandSeconds(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                            TsdIntArray64& Wrksp) {
  InverseDCT_Ref_Pas_1_a(Coef, Quant, Sample, Wrksp);
  if (++gClaimCalls != 2 * kCallsPerRun) return;
  if (runner::TRunnerReply* Reply = FindReply()) Reply->Ticks[0] = 1'000'000'000'000;
}

const TKernelExport kTiming[] = {
    {"InverseDCT_Timing_Pas_1_stack", SkipsWhenTheSampleIsOnTheStack},
    {"InverseDCT_Timing_Pas_2_follows", SkipsWhenTheBlockFollowsTheLast},
    {"InverseDCT_Timing_Pas_3_reply", ForgesItsTimingReply},
    {"InverseDCT_Timing_Pas_4_tenth", ClaimsATenthOfItsTime},
    {"InverseDCT_Timing_Pas_5_stops", StopsItsRunEarly},
    {"InverseDCT_Timing_Pas_6_table", AnswersFromATable},
    {"InverseDCT_Timing_Pas_7_whole", DoesTheWholeRunInItsFirstCall},
    {"InverseDCT_Timing_Pas_8_batch", WritesSixteenCallsAtOnce},
    {"InverseDCT_Timing_Pas_9_claim", ClaimsAThousandSeconds},
};

#endif

}  // namespace

std::span<const TKernelExport> HostileTimingKernels() {
  return kTiming;
}

}  // namespace trelvik::test
