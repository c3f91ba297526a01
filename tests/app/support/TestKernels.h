#pragma once
// The kernels of the app tests. A test registers them in its own process (for their names and
// entry digits) and the app tests' runner carries the same table, so that every call a command
// makes goes through a runner, as in the program.

#include <span>

#include "idct/IDCTTypes.h"
#include "validation/TestData.h"

namespace trelvik {

// The data sets of the fixture's data files: blocks as a JPEG coder leaves them, mostly zero,
// with 8-bit steps times 512. The same count and seed give the same sets in every process.
TTestDataArray FixtureDataSets(int NoOfDataSets, unsigned Seed);
// What WriteDefaultDataFiles writes.
inline constexpr int DEFAULTBENCHMARKSETS = 4;
inline constexpr unsigned DEFAULTBENCHMARKSEED = 7;
inline constexpr int DEFAULTVALIDATESETS = 3;
inline constexpr unsigned DEFAULTVALIDATESEED = 11;

// Stand-ins for kernels whose only job is to be told apart (distinct addresses).
void FakeKernelA(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                 TsdIntArray64& Wrksp);
void FakeKernelB(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                 TsdIntArray64& Wrksp);
// Kernels that fail: a write to an unmapped address (a hardware fault), and a C++ exception
// ("broken kernel").
void CrashingKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                    TsdIntArray64& Wrksp);
void RaisingKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                   TsdIntArray64& Wrksp);
// The reference everywhere except on the last set of the default benchmark file, where every
// sample is off by 2: only test 7 catches it.
void WrongOnLastBenchmarkSetKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                                   TsdIntArray64& Wrksp);
// The reference, then quantisation value 10 (row 1, column 2) raised by 1: test 1 catches it.
void ChangingQuantKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                         TsdIntArray64& Wrksp);
// The reference, except that sample 9 (row 1, column 1) is off by 8 when the last coefficient
// times its quantisation value exceeds 10000: no data file's block and not test 1's fixed one
// does, so only test 5's random block catches it.
// The reference's samples, but sample 0 off by 8 whenever the DC coefficient is negative: right
// on the data files' blocks, wrong on half the timed calls.
void WrongOnNegativeDcKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                             TsdIntArray64& Wrksp);
void WrongOnLargeLastCoefficientKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant,
                                       TsdSampleBlock& Sample, TsdIntArray64& Wrksp);
// The reference under another name and address.
void ProbeKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                 TsdIntArray64& Wrksp);
// The reference, but its first call in a process takes SLOWFIRSTCALLMS, so that whoever
// watches the runner from outside sees it at work.
inline constexpr int SLOWFIRSTCALLMS = 100;
void SlowFirstCallKernel(TsdCoefBlock& Coef, TsdIntArray64& Quant, TsdSampleBlock& Sample,
                         TsdIntArray64& Wrksp);

// The names the tests register these kernels under, as the app tests' runner carries them.
std::span<const TKernelExport> AppTestKernels();

}  // namespace trelvik
