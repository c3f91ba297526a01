// The example kernel plug-ins, loaded into this process: each module lists what it should, every
// kernel passes the seven tests, and every kernel keeps what its source claims on the data files,
// on the blocks a JPEG can carry and on blocks far beyond them: the exact ones the reference's
// samples bit for bit, the others (the fast AVX2 one) within the tests' limit of 1, and exact
// where they hand a block to an exact path.

#include <gtest/gtest.h>
#include <trelvik/kernel.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "accuracy/ConformanceBlocks.h"
#include "idct/ReferenceKernel.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace trelvik {
namespace {

// The kernels whose source claims the reference's samples bit for bit; any other kernel claims
// the tests' limit.
bool ClaimsExactness(const std::string& Name) {
  return Name != "InverseDCT_Example_SSE2_2_a";
}

struct TPluginCase {
  const char* File;
  std::vector<std::string> Names;  // what the module lists on this processor, in order
};

void PrintTo(const TPluginCase& Case, std::ostream* Os) {
  *Os << Case.File;
}

std::vector<TPluginCase> PluginCases() {
  std::vector<TPluginCase> Cases{
      {"template" TRELVIK_PLUGIN_SUFFIX, {"InverseDCT_Template_Pas_1_a"}}};
#ifdef TRELVIK_EXAMPLE_SIMD
  TPluginCase Simd{"simd" TRELVIK_PLUGIN_SUFFIX, {"InverseDCT_Example_SSE2_1_a"}};
  if (__builtin_cpu_supports("avx2")) Simd.Names.push_back("InverseDCT_Example_SSE2_2_a");
  Cases.push_back(Simd);
#endif
  return Cases;
}

// Blocks like the data files' (a few low-frequency coefficients over tables of JPEG steps times
// 512), for builds that make no data files.
[[maybe_unused]] TTestDataArray DataFileLike(size_t Count, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  TTestDataArray Sets(Count);
  for (TTestData& S : Sets) {
    const int Used = static_cast<int>(Rng() % 20);
    for (int i = 0; i < 64; ++i) {
      S.Coef[i] =
          static_cast<int16_t>(i < Used || i == 0 ? static_cast<int>(Rng() % 4097) - 2048 : 0);
      S.Quant[i] = 512 * static_cast<int32_t>(1 + Rng() % 255);
    }
  }
  return Sets;
}

// Every 16-bit coefficient and every 32-bit table entry: the intermediate values wrap, and
// the products need all 64 bits of the reference's.
TTestDataArray Extreme(size_t Count, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  TTestDataArray Sets(Count);
  for (TTestData& S : Sets)
    for (int i = 0; i < 64; ++i) {
      S.Coef[i] = static_cast<int16_t>(static_cast<uint16_t>(Rng()));
      S.Quant[i] = static_cast<int32_t>(Rng());
    }
  Sets[0] = {};
  for (int i = 0; i < 64; ++i) {  // the extremes themselves
    Sets[0].Coef[i] = static_cast<int16_t>(i % 2 ? -32768 : 32767);
    Sets[0].Quant[i] = i % 3 ? INT32_MIN : INT32_MAX;
  }
  return Sets;
}

// Dequantised values around 2^20, where the kernels' fast paths hand over to the exact one:
// tables of JPEG steps times 512 (every value a multiple of 512) and tables just off them.
TTestDataArray NearTheFastPathsBounds(size_t Count, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  TTestDataArray Sets(Count);
  for (TTestData& S : Sets) {
    const bool OffTheScale = Rng() % 2 == 0;
    for (int i = 0; i < 64; ++i) {
      const int32_t Step = 1 + static_cast<int32_t>(Rng() % 4);
      S.Quant[i] = 512 * Step + (OffTheScale ? static_cast<int32_t>(Rng() % 3) : 0);
      const int64_t Target = (int64_t{1} << 20) + static_cast<int64_t>(Rng() % 8193) - 4096;
      const int64_t Coef = Rng() % 3 == 0 ? Target / S.Quant[i] : 0;
      S.Coef[i] = static_cast<int16_t>(Rng() % 2 ? Coef : -Coef);
    }
  }
  return Sets;
}

// Blocks just inside the fast AVX2 kernel's 16-bit guard, where its intermediate values and its
// rounding error are largest: every coefficient nonzero, dequantised to a magnitude near 2047,
// over steps of 1 to 2047; and, in every other block, one coefficient or step past the guard.
TTestDataArray AtTheSixteenBitGuard(size_t Count, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  TTestDataArray Sets(Count);
  for (size_t n = 0; n < Count; ++n) {
    TTestData& S = Sets[n];
    for (int i = 0; i < 64; ++i) {
      const int32_t Step =
          Rng() % 2 ? 1 + static_cast<int32_t>(Rng() % 8) : 1 + static_cast<int32_t>(Rng() % 2047);
      const int32_t Coef = std::max<int32_t>(1, (2047 - static_cast<int32_t>(Rng() % 64)) / Step);
      S.Quant[i] = 512 * Step;
      S.Coef[i] = static_cast<int16_t>(Rng() % 2 ? Coef : -Coef);
    }
    const int i = static_cast<int>(Rng() % 64);
    if (n % 4 == 0) {  // a dequantised coefficient past 2047
      S.Quant[i] = 512;
      S.Coef[i] = static_cast<int16_t>(Rng() % 2 ? 2048 : -2049);
    } else if (n % 4 == 1) {  // a step past 2047
      S.Quant[i] = 512 * (2048 + static_cast<int32_t>(Rng() % 2048));
      S.Coef[i] = static_cast<int16_t>(Rng() % 2 ? 1 : -1);
    }
  }
  return Sets;
}

// Blocks a JPEG of 8-bit samples can carry, of every kind the conformance check makes, over the
// standard tables of every quality and tables drawn from the whole 8-bit range.
TTestDataArray ConformanceLike(size_t Count) {
  const TConformanceGenerator Generator(1, ConformanceTables({}));  // a fixed seed: fixed blocks
  TTestDataArray Sets(Count);
  for (size_t n = 0; n < Count; ++n) {
    const TConformanceInput B = Generator.Block(n);
    std::memcpy(Sets[n].Coef, B.Coef, sizeof B.Coef);
    std::memcpy(Sets[n].Quant, B.Quant, sizeof B.Quant);
  }
  return Sets;
}

#ifdef TRELVIK_DATA_FILES
TTestDataArray ValidateSets() {
  return LoadTestDataFile(TRELVIK_DATA_FILES "/" + std::string(VALIDATEDATAFILENAME));
}
TTestDataArray BenchmarkSets() {
  return LoadTestDataFile(TRELVIK_DATA_FILES "/" + std::string(BENCHMARKDATAFILENAME));
}
#else
TTestDataArray ValidateSets() {
  return DataFileLike(5000, 1);
}
TTestDataArray BenchmarkSets() {
  return DataFileLike(5000, 2);
}
#endif

class ExampleKernelTest : public ::testing::TestWithParam<TPluginCase> {
 protected:
  void SetUp() override {
    const std::string Path = std::string(TRELVIK_EXAMPLE_KERNELS) + "/" + GetParam().File;
    using TModuleFn = const struct trelvik_kernel_module*(TRELVIK_CALL*)();
#if defined(_WIN32)
    Handle = LoadLibraryA(Path.c_str());
    ASSERT_NE(Handle, nullptr) << "LoadLibrary failed: " << GetLastError();
    auto* Symbol = reinterpret_cast<void*>(GetProcAddress(Handle, "trelvik_kernel_module"));
#else
    Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Handle, nullptr) << dlerror();
    auto* Symbol = dlsym(Handle, "trelvik_kernel_module");
#endif
    ASSERT_NE(Symbol, nullptr);
    Module = reinterpret_cast<TModuleFn>(Symbol)();
    ASSERT_NE(Module, nullptr);
  }
  void TearDown() override {
#if defined(_WIN32)
    if (Handle != nullptr) FreeLibrary(Handle);
#else
    if (Handle != nullptr) dlclose(Handle);
#endif
  }

  static TIDCTFunction AsKernel(trelvik_idct_fn Function) {
    return reinterpret_cast<TIDCTFunction>(reinterpret_cast<void (*)()>(Function));
  }

  // Every kernel's samples against the reference's, with inputs unchanged and the workspace
  // and sample block full of leftovers (the timing harness passes them so): bit for bit where
  // the kernel claims it or Exact asks for it, else within the tests' limit.
  void ExpectReferenceSamples(const TTestDataArray& Sets, const char* What, bool Exact = false) {
    for (uint32_t k = 0; k < Module->count; ++k) {
      const int Limit = Exact || ClaimsExactness(Module->kernels[k].name) ? 0 : SAMPLELIMIT;
      const TIDCTFunction Kernel = AsKernel(Module->kernels[k].function);
      TsdSampleBlock Sample;
      TsdIntArray64 Wrksp;
      std::memset(Sample, 0xA5, sizeof Sample);
      std::memset(Wrksp, 0x5A, sizeof Wrksp);
      size_t Wrong = 0, First = 0;
      for (size_t n = 0; n < Sets.size(); ++n) {
        TTestData In = Sets[n];
        TsdSampleBlock Ref;
        TsdIntArray64 RefWrksp;
        InverseDCT_Ref_Pas_1_a(In.Coef, In.Quant, Ref, RefWrksp);
        Kernel(In.Coef, In.Quant, Sample, Wrksp);
        bool Same = std::memcmp(&In, &Sets[n], sizeof In) == 0;
        for (int i = 0; i < 64; ++i) Same = Same && std::abs(Sample[i] - Ref[i]) <= Limit;
        if (!Same && Wrong++ == 0) First = n;
      }
      EXPECT_EQ(Wrong, 0u) << Module->kernels[k].name << " on " << What << ": " << Wrong
                           << " blocks more than " << Limit << " from the reference, the first at "
                           << First;
    }
  }

#if defined(_WIN32)
  HMODULE Handle = nullptr;
#else
  void* Handle = nullptr;
#endif
  const struct trelvik_kernel_module* Module = nullptr;
};

TEST_P(ExampleKernelTest, ListsItsKernelsForThisProcessor) {
  EXPECT_EQ(Module->abi, uint32_t{TRELVIK_KERNEL_ABI});
  ASSERT_EQ(Module->count, GetParam().Names.size());
  for (uint32_t k = 0; k < Module->count; ++k) {
    EXPECT_EQ(Module->kernels[k].name, GetParam().Names[k]);
    EXPECT_NE(Module->kernels[k].function, nullptr);
  }
}

TEST_P(ExampleKernelTest, PassesTheSevenTests) {
  const TTestDataArray Validate = ValidateSets();
  const TTestDataArray Benchmark = BenchmarkSets();
  for (uint32_t k = 0; k < Module->count; ++k) {
    TRandomGenerator Random;
    TValidationFailure Failure;
    TValidationContext Context;
    Context.Kernel = AsKernel(Module->kernels[k].function);
    Context.Reference = InverseDCT_Ref_Pas_1_a;
    Context.ValidateData = &Validate;
    Context.BenchmarkData = &Benchmark;
    Context.Random = &Random;
    Context.Failure = &Failure;
    EXPECT_TRUE(trelvik::Validate(Context))
        << Module->kernels[k].name << " failed Validate" << Failure.ValidateNo << " at block "
        << Failure.Block << ": " << Failure.Reason;
  }
}

TEST_P(ExampleKernelTest, KeepsItsClaimAgainstTheReference) {
  ExpectReferenceSamples(BenchmarkSets(), "the benchmark data");
  ExpectReferenceSamples(ValidateSets(), "the validation data");
  ExpectReferenceSamples(ConformanceLike(20000), "blocks a JPEG can carry");
  ExpectReferenceSamples(AtTheSixteenBitGuard(20000, 6), "blocks at the 16-bit guard");
  ExpectReferenceSamples(NearTheFastPathsBounds(20000, 5), "blocks near the fast paths' bounds");
  // Blocks no fast path takes, and blocks with only the DC coefficient, or nothing at all (the
  // kernels' shortcut): exact for every kernel.
  ExpectReferenceSamples(Extreme(20000, 3), "extreme blocks", true);
  TTestDataArray DcOnly = Extreme(2000, 4);
  for (TTestData& S : DcOnly) std::memset(S.Coef + 1, 0, 63 * sizeof(int16_t));
  DcOnly[1].Coef[0] = 0;
  ExpectReferenceSamples(DcOnly, "DC-only blocks", true);
}

INSTANTIATE_TEST_SUITE_P(Plugins, ExampleKernelTest, ::testing::ValuesIn(PluginCases()),
                         [](const auto& Info) {
                           std::string Name = Info.param.File;
                           return Name.substr(0, Name.find('.'));
                         });

}  // namespace
}  // namespace trelvik
