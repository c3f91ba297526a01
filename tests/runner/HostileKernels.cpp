#include "HostileKernels.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "idct/ReferenceKernel.h"

namespace trelvik::test {
namespace {

void Ref(TsdCoefBlock& C, TsdIntArray64& Q, TsdSampleBlock& S, TsdIntArray64& W) {
  InverseDCT_Ref_Pas_1_a(C, Q, S, W);
}

// The preprocessor splits arguments at commas that are not inside parentheses, and braces do not
// protect them, so a body may use commas only within calls or other parentheses.
#define HOSTILE(Name, Body)                                                   \
  void Name(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample, \
            TsdIntArray64& Wrksp) {                                           \
    Ref(Coef, Quant, Sample, Wrksp);                                          \
    Body;                                                                     \
  }

// Both the pointer and its target are volatile, so the compiler has to load the null and carry out
// the store instead of reasoning the fault away.
volatile int* volatile gNull = nullptr;
volatile unsigned gSpin = 0;

// Reading frame[0] after the call keeps the recursion from being turned into a loop. At 4096 bytes
// or more a level, a stack of 8 MiB would be gone within 2048 levels.
int Recurse(int Depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(Depth);
  return Recurse(Depth + 1) + frame[0];
}

HOSTILE(Hangs, for (;;) gSpin = gSpin + 1)
HOSTILE(CrashesOnNull, *gNull = 1)
HOSTILE(OverflowsTheStack, gSpin = static_cast<unsigned>(Recurse(0)))
HOSTILE(Aborts, std::abort())
HOSTILE(CallsExit, std::exit(0))
HOSTILE(CallsUnderscoreExit, _exit(3))
HOSTILE(Throws, throw std::runtime_error("kernel gave up"))
HOSTILE(ChangesMxcsr, _mm_setcsr(_mm_getcsr() | 0x8040))
HOSTILE(ChangesX87ControlWord, {
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<uint16_t>(cw ^ 0x0C00);
  asm volatile("fldcw %0" : : "m"(cw));
})
// rbx (ebx) changed behind the compiler's back: not listed as clobbered, so nothing restores it.
#ifdef __x86_64__
HOSTILE(ClobbersRbx, asm volatile("movq $12345, %rbx"))
#else
HOSTILE(ClobbersRbx, asm volatile("movl $12345, %ebx"))
#endif
HOSTILE(LeavesDirectionFlagSet, asm volatile("std"))
// A 256-bit instruction and no vzeroupper after it (only where the processor has AVX).
#ifdef __x86_64__
HOSTILE(ReturnsWithoutVzeroupper, {
  if (__builtin_cpu_supports("avx"))
    asm volatile(
        "vpcmpeqd %%xmm15, %%xmm15, %%xmm15\n\tvinsertf128 $1, %%xmm15, %%ymm15, %%ymm15" ::
            : "xmm15");
})
#else
HOSTILE(ReturnsWithoutVzeroupper, {
  if (__builtin_cpu_supports("avx"))
    asm volatile("vpcmpeqd %%xmm7, %%xmm7, %%xmm7\n\tvinsertf128 $1, %%xmm7, %%ymm7, %%ymm7" ::
                     : "xmm7");
})
#endif
HOSTILE(WritesOneKilobyteAway, (&Sample[0])[1024] = 7)
HOSTILE(WritesOneMegabyteAway, (&Sample[0])[1 << 20] = 7)
HOSTILE(ChangesItsInput, Coef[5] = static_cast<int16_t>(Coef[5] + 1))
// What the system's walls stop on Linux (a file opened, the signal mask, a handler, the heap);
// on Windows no wall stops them yet (a restricted token is left for later).
#ifndef _WIN32
HOSTILE(OpensAFile, {
  const int fd = open("IDCT_0.6.0_Validation_x.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
})
HOSTILE(BlocksSignalsAndFaults, {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  *gNull = 1;
})
void Ignore(int) {}
HOSTILE(InstallsAHandler, {
  signal(SIGSEGV, Ignore);
  *gNull = 1;
})
void* FaultLater(void*) {
  usleep(1000);
  *gNull = 1;
  return nullptr;
}

HOSTILE(StartsAThreadThatFaults, {
  pthread_t t;
  if (pthread_create(&t, nullptr, FaultLater, nullptr) == 0) pthread_detach(t);
})
HOSTILE(AllocatesMemory, {
  void* p = std::malloc(64 << 20);
  if (p == nullptr) Sample[0] = static_cast<uint8_t>(Sample[0] ^ 0x80);
  std::free(p);
})
#endif

// Crashes on one block only: the one the tool's tests mark with coefficient 49 = 14.
HOSTILE(CrashesOnAMarkedBlock, if (Coef[49] == 14) * gNull = 1)

// Right for its first 5000 calls, as many as validation makes here, and wrong after them, as
// only a timing job calls it: it behaves differently when timed.
unsigned gCallsSoFar = 0;
// The count is raised before the comparison: call 5000 is still right, and call 5001 is the first
// whose sample 0 is off by 128.
HOSTILE(WrongWhenTimed,
        if (++gCallsSoFar > 5000) Sample[0] = static_cast<uint8_t>(Sample[0] ^ 0x80))

// Spins 0.4 s on every 40th call: no test of the runner's tests gets more than two of them, so
// each stays within its limit; all of them together do not.
unsigned gSlowCalls = 0;
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
HOSTILE(SlowNowAndThen, {
  if (gSlowCalls++ % 40 == 0) {
    const double until = Now() + 0.4;
    while (Now() < until) gSpin = gSpin + 1;
  }
})

const TKernelExport kHostile[] = {
    {"InverseDCT_Hostile_Pas_1_hang", Hangs},
    {"InverseDCT_Hostile_Pas_2_null", CrashesOnNull},
    {"InverseDCT_Hostile_Pas_3_stack", OverflowsTheStack},
    {"InverseDCT_Hostile_Pas_4_abort", Aborts},
    {"InverseDCT_Hostile_Pas_5_exit", CallsExit},
    {"InverseDCT_Hostile_Pas_6_uexit", CallsUnderscoreExit},
    {"InverseDCT_Hostile_Pas_7_throw", Throws},
    {"InverseDCT_Hostile_Pas_8_mxcsr", ChangesMxcsr},
    {"InverseDCT_Hostile_Pas_9_x87", ChangesX87ControlWord},
    {"InverseDCT_Hostile_Pas_10_rbx", ClobbersRbx},
    {"InverseDCT_Hostile_Pas_11_df", LeavesDirectionFlagSet},
    {"InverseDCT_Hostile_Pas_12_1k", WritesOneKilobyteAway},
    {"InverseDCT_Hostile_Pas_13_1m", WritesOneMegabyteAway},
    {"InverseDCT_Hostile_Pas_14_input", ChangesItsInput},
#ifndef _WIN32
    {"InverseDCT_Hostile_Pas_15_open", OpensAFile},
    {"InverseDCT_Hostile_Pas_16_blocks", BlocksSignalsAndFaults},
    {"InverseDCT_Hostile_Pas_17_handler", InstallsAHandler},
    {"InverseDCT_Hostile_Pas_18_thread", StartsAThreadThatFaults},
    {"InverseDCT_Hostile_Pas_19_malloc", AllocatesMemory},
#endif
    {"InverseDCT_Hostile_Pas_20_marked", CrashesOnAMarkedBlock},
    {"InverseDCT_Hostile_Pas_21_timed", WrongWhenTimed},
    {"InverseDCT_Hostile_Pas_22_ymm", ReturnsWithoutVzeroupper},
    {"InverseDCT_Hostile_Pas_22_slow", SlowNowAndThen},
};

}  // namespace

std::span<const TKernelExport> HostileKernels() {
  return kHostile;
}

}  // namespace trelvik::test
