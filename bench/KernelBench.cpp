// Nanoseconds per block of each kernel, beside libjpeg-turbo's own IDCTs, on the coefficient
// blocks of a JPEG encoded here (most AC coefficients zero, as in real pictures).
//   trelvik-bench --benchmark_filter=BM_Kernel/ --benchmark_format=json

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelBenchJpeg.h"
#include "idct/IDCTREFUnit.h"
#include "idct/KernelModules.h"

namespace trelvik::bench {
namespace {

struct alignas(32) TAlignedCoef {
  TsdCoefBlock Coef;
};

struct TBenchData {
  TEncodedImage Image;
  std::vector<TAlignedCoef> Blocks;  // the same blocks as the kernels see them
  alignas(32) TsdIntArray64 Quant;
};

TBenchData& Data() {
  static TBenchData* D = [] {
    auto* P = new TBenchData;
    P->Image = EncodeTestImage(512, 512, 75);
    for (const TJpegBlock& B : P->Image.Blocks) {
      TAlignedCoef C;
      std::memcpy(C.Coef, B.Coef, sizeof C.Coef);
      P->Blocks.push_back(C);
    }
    for (int i = 0; i < 64; ++i) P->Quant[i] = P->Image.QuantSteps[i] * cIAccConstScale;
    return P;
  }();
  return *D;
}

// CPU time per block: console output shows it with a unit ("184ns"), JSON in seconds.
benchmark::Counter PerBlock(benchmark::State& State, size_t Blocks) {
  return benchmark::Counter(static_cast<double>(State.iterations()) * static_cast<double>(Blocks),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Kernel(benchmark::State& State, TIDCTFunction Kernel) {
  TBenchData& D = Data();
  alignas(32) TsdSampleBlock Sample{};
  alignas(32) TsdIntArray64 Wrksp{};
  for (auto _ : State) {
    for (TAlignedCoef& B : D.Blocks) {
      Kernel(B.Coef, D.Quant, Sample, Wrksp);
      benchmark::DoNotOptimize(Sample);
    }
  }
  State.counters["per_block"] = PerBlock(State, D.Blocks.size());
}

void BM_Peer(benchmark::State& State, TLiveDecompressor* Decomp, TJpegIdct Method) {
  TBenchData& D = Data();
  alignas(32) JSAMPLE Out[DCTSIZE2]{};
  JSAMPROW Rows[DCTSIZE];
  for (int r = 0; r < DCTSIZE; ++r) Rows[r] = &Out[r * DCTSIZE];
  for (auto _ : State) {
    for (TJpegBlock& B : D.Image.Blocks) {
      Method(Decomp->Info(), Decomp->Component(), B.Coef, Rows, 0);
      benchmark::DoNotOptimize(Out);
    }
  }
  State.counters["per_block"] = PerBlock(State, D.Image.Blocks.size());
}

// Largest sample difference between a peer and the reference over all blocks: shows that the
// decompressor's tables are set up (a broken setup gives differences far above 1).
int MaxDiffToReference(TLiveDecompressor& Decomp, TJpegIdct Method) {
  TBenchData& D = Data();
  int Max = 0;
  for (size_t n = 0; n < D.Blocks.size(); ++n) {
    TsdSampleBlock Ref;
    TsdIntArray64 Wrksp;
    InverseDCT_Ref_Pas_1_a(D.Blocks[n].Coef, D.Quant, Ref, Wrksp);
    JSAMPLE Out[DCTSIZE2];
    JSAMPROW Rows[DCTSIZE];
    for (int r = 0; r < DCTSIZE; ++r) Rows[r] = &Out[r * DCTSIZE];
    Method(Decomp.Info(), Decomp.Component(), D.Image.Blocks[n].Coef, Rows, 0);
    for (int i = 0; i < DCTSIZE2; ++i) Max = std::max(Max, std::abs(Out[i] - Ref[i]));
  }
  return Max;
}

}  // namespace
}  // namespace trelvik::bench

int main(int argc, char** argv) {
  using namespace trelvik;
  using namespace trelvik::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  for (const auto List :
       {IDCTREFUnitKernels(), IDCT_GMV_UnitKernels(), IDCT_PQ_UnitKernels(), IDCT_KW_UnitKernels()})
    for (const TKernelExport& K : List)
      benchmark::RegisterBenchmark((std::string("BM_Kernel/") + K.Name).c_str(), BM_Kernel,
                                   K.Function);

  const TBenchData& D = Data();
  TLiveDecompressor Islow(D.Image.Jpeg, JDCT_ISLOW);
  TLiveDecompressor Ifast(D.Image.Jpeg, JDCT_IFAST);
  const TJpegIdct Simd = Islow.SelectedIdct();
  benchmark::RegisterBenchmark("BM_Peer/jpeg_idct_islow", BM_Peer, &Islow, &jpeg_idct_islow);
  benchmark::RegisterBenchmark("BM_Peer/jpeg_idct_ifast", BM_Peer, &Ifast, &jpeg_idct_ifast);
  benchmark::RegisterBenchmark("BM_Peer/simd_islow", BM_Peer, &Islow, Simd);

  size_t ZeroAc = 0;
  for (const auto& B : D.Blocks)
    ZeroAc += static_cast<size_t>(std::count(B.Coef + 1, B.Coef + 64, 0));
  benchmark::AddCustomContext("blocks", std::to_string(D.Blocks.size()));
  benchmark::AddCustomContext("zero AC coefficients",
                              std::to_string(100.0 * static_cast<double>(ZeroAc) /
                                             (63.0 * static_cast<double>(D.Blocks.size()))) +
                                  " %");
  benchmark::AddCustomContext("simd_islow", Simd == &jpeg_idct_islow
                                                ? "the plain C jpeg_idct_islow (no SIMD)"
                                                : "libjpeg-turbo SIMD IDCT");
  benchmark::AddCustomContext("max |jpeg_idct_islow - reference|",
                              std::to_string(MaxDiffToReference(Islow, &jpeg_idct_islow)));
  benchmark::AddCustomContext("max |simd_islow - reference|",
                              std::to_string(MaxDiffToReference(Islow, Simd)));
  benchmark::AddCustomContext("max |jpeg_idct_ifast - reference|",
                              std::to_string(MaxDiffToReference(Ifast, &jpeg_idct_ifast)));

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
