#include "validation/Validation.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/KernelGuard.h"

namespace trelvik {

TRandomGenerator ProgramRandom;

uint32_t TRandomGenerator::Random(uint32_t Range) {
  State = State * 134775813u + 1u;
  return static_cast<uint32_t>((uint64_t{Range} * State) >> 32);
}

namespace {

// Below this many blocks per thread, starting a thread costs more than it saves.
constexpr size_t kBlocksPerThread = 2048;
constexpr size_t kMaxReferenceThreads = 4;

enum TChecks : unsigned { CheckInputs = 1, CompareReference = 2 };

// The reference's samples of one test, kept for the next test of the same size.
thread_local std::vector<TSampleArray> tReference;

// Steps 1 to 7 of a test over Blocks: the reference's samples first (its errors reach the
// caller; Known, when given, holds them already), then the kernel's calls through the
// context's caller, then the checks of each block in order. The first failing block traps and
// ends the test.
bool RunTest(const TValidationContext& Context, int ValidateNo, unsigned Checks,
             std::span<const TTestData> Blocks, TBlockSource Source = TBlockSource::Own,
             const std::vector<TSampleArray>* Known = nullptr) {
  if (Blocks.empty()) return true;
  const size_t Count = Blocks.size();
  const TSampleArray* Reference = nullptr;
  if ((Checks & CompareReference) != 0) {
    if (Known != nullptr && Known->size() == Count) {
      Reference = Known->data();
    } else {
      tReference = ReferenceSamples(Context.Reference, Blocks);
      Reference = tReference.data();
    }
  }
  TCallBatch Batch;
  Batch.Blocks = Blocks;
  Batch.ReturnInputs = (Checks & CheckInputs) != 0;
  Batch.Source = Source;
  std::optional<TInProcessCalls> Local;
  TKernelCalls* Calls = Context.Calls;
  if (Calls == nullptr) Calls = &Local.emplace(Context.Kernel);
  const TCallOutcome Outcome = Calls->Run(Batch);
  const std::span<const TBlockOutput> Outputs = Calls->Outputs();
  TValidationFailure Where;
  auto Fail = [&](size_t Block, std::string Reason) {
    // Over a data file, the reason names the data set (counted from 0) that failed.
    if (Blocks.size() > 1 || ValidateNo == 2 || ValidateNo == 3 || ValidateNo == 6 ||
        ValidateNo == 7)
      Reason += " (data set " + std::to_string(Block) + ")";
    if (Context.Failure != nullptr) {
      *Context.Failure = Where;
      if (Source == TBlockSource::Own && Block < Blocks.size())
        Context.Failure->OwnBlock = Blocks[Block];
      Context.Failure->ValidateNo = ValidateNo;
      Context.Failure->Source = Source;
      Context.Failure->Block = Block;
      Context.Failure->Reason = std::move(Reason);
    }
    if (Context.ErrorTrap) Context.ErrorTrap(ValidateNo);
    return false;
  };
  // Neither a count nor an area the caller hands back is believed beyond what it can hold.
  const size_t Done = std::min({Outcome.Done, Count, Outputs.size()});
  for (size_t I = 0; I < Done; ++I) {
    const TBlockOutput& Out = Outputs[I];
    if ((Checks & CheckInputs) != 0 &&
        (std::memcmp(Out.Coef, Blocks[I].Coef, sizeof Out.Coef) != 0 ||
         std::memcmp(Out.Quant, Blocks[I].Quant, sizeof Out.Quant) != 0)) {
      for (int S = 63; S >= 0; --S) {
        const bool Coef = Out.Coef[S] != Blocks[I].Coef[S];
        if (Coef || Out.Quant[S] != Blocks[I].Quant[S]) {
          // Counting down leaves the first changed entry, coefficients before quantisation.
          Where.Input = Coef ? "coefficients" : "quantisation values";
          Where.Row = S / 8;
          Where.Column = S % 8;
          Where.Got = Coef ? Out.Coef[S] : Out.Quant[S];
          Where.Expected = Coef ? Blocks[I].Coef[S] : Blocks[I].Quant[S];
        }
      }
      return Fail(I, std::string("changed its input") + ADVISORYCHECKNOTE);
    }
    if ((Checks & CompareReference) != 0) {
      // The largest distance in bytes and without an early exit, so the comparison of all
      // 64 samples vectorises.
      uint8_t Worst = 0;
      const uint8_t* Ref = Reference[I].data();
      for (int S = 0; S < 64; ++S) {
        const uint8_t R = Ref[S], K = Out.Sample[S];
        const auto Distance = static_cast<uint8_t>(R > K ? R - K : K - R);
        Worst = Distance > Worst ? Distance : Worst;
      }
      if (Worst > SAMPLELIMIT) {
        for (int S = 0; S < 64; ++S)
          if (std::abs(Ref[S] - Out.Sample[S]) > SAMPLELIMIT) {
            Where.Row = S / 8;
            Where.Column = S % 8;
            Where.Got = Out.Sample[S];
            Where.Expected = Ref[S];
            break;
          }
        return Fail(I, "differs from the reference by " + std::to_string(Worst));
      }
    }
  }
  if (Done < Count) return Fail(Done, Outcome.Reason.empty() ? "failed" : Outcome.Reason);
  return true;
}

std::span<const TTestData> Sets(const TTestDataArray* Data) {
  return Data == nullptr ? std::span<const TTestData>() : std::span<const TTestData>(*Data);
}

bool RunRandom(const TValidationContext& Context, int ValidateNo, unsigned Checks,
               int CoefficientBits, int QuantizationBits) {
  TRandomGenerator& Random = Context.Random != nullptr ? *Context.Random : ProgramRandom;
  TTestData Block;
  for (int16_t& C : Block.Coef)
    C = static_cast<int16_t>(Random.Random(uint32_t{1} << CoefficientBits));
  for (int32_t& Q : Block.Quant)
    Q = static_cast<int32_t>(Random.Random(uint32_t{1} << QuantizationBits));
  return RunTest(Context, ValidateNo, Checks, std::span<const TTestData>(&Block, 1));
}

}  // namespace

std::vector<TSampleArray> ReferenceSamples(TIDCTFunction Reference,
                                           std::span<const TTestData> Blocks) {
  std::vector<TSampleArray> Samples(Blocks.size());
  const auto Part = [Reference, Blocks, &Samples](size_t Begin, size_t End) {
    for (size_t I = Begin; I < End; ++I) {
      // The reference gets its own copies, so a kernel under test cannot be blamed for it.
      TsdCoefBlock Coef;
      TsdIntArray64 Quant;
      TsdSampleBlock Sample;
      TsdIntArray64 Wrksp{};
      std::memcpy(Coef, Blocks[I].Coef, sizeof Coef);
      std::memcpy(Quant, Blocks[I].Quant, sizeof Quant);
      Guarded([&] { Reference(Coef, Quant, Sample, Wrksp); });
      std::memcpy(Samples[I].data(), Sample, sizeof Sample);
    }
  };
  // Each block on its own, so parts of the data file run on threads of their own (the guard
  // is each thread's); where no thread can be started, a part runs when it is waited for.
  const size_t Threads = std::clamp<size_t>(
      std::min<size_t>(std::thread::hardware_concurrency(), Blocks.size() / kBlocksPerThread), 1,
      kMaxReferenceThreads);
  std::vector<std::future<void>> Others;
  for (size_t T = 1; T < Threads; ++T)
    Others.push_back(std::async(std::launch::async | std::launch::deferred, Part,
                                Blocks.size() * T / Threads, Blocks.size() * (T + 1) / Threads));
  std::exception_ptr Error;
  try {
    Part(0, Blocks.size() / Threads);
  } catch (...) {
    Error = std::current_exception();
  }
  // Every part is waited for before anything is raised: the parts write into Samples.
  for (std::future<void>& Other : Others) {
    try {
      Other.get();
    } catch (...) {
      if (!Error) Error = std::current_exception();
    }
  }
  if (Error) std::rethrow_exception(Error);
  return Samples;
}

bool Validate1(const TValidationContext& Context) {
  TTestData Block;
  for (int I = 0; I < 64; ++I) {
    Block.Coef[I] = static_cast<int16_t>(I);
    Block.Quant[I] = I;
  }
  return RunTest(Context, 1, CheckInputs | CompareReference, std::span<const TTestData>(&Block, 1));
}

bool Validate2(const TValidationContext& Context) {
  return RunTest(Context, 2, CheckInputs, Sets(Context.ValidateData), TBlockSource::ValidateData);
}

bool Validate3(const TValidationContext& Context) {
  return RunTest(Context, 3, CompareReference, Sets(Context.ValidateData),
                 TBlockSource::ValidateData, Context.ValidateReference);
}

bool Validate4(const TValidationContext& Context) {
  return RunRandom(Context, 4, CheckInputs, MAXCOEFFICIENTBITSVALIDATE4,
                   MAXQUANTIZATIONBITSVALIDATE4);
}

bool Validate5(const TValidationContext& Context) {
  return RunRandom(Context, 5, CompareReference, MAXCOEFFICIENTBITSVALIDATE5,
                   MAXQUANTIZATIONBITSVALIDATE5);
}

bool Validate6(const TValidationContext& Context) {
  return RunTest(Context, 6, CheckInputs, Sets(Context.BenchmarkData), TBlockSource::BenchmarkData);
}

bool Validate7(const TValidationContext& Context) {
  return RunTest(Context, 7, CompareReference, Sets(Context.BenchmarkData),
                 TBlockSource::BenchmarkData, Context.BenchmarkReference);
}

bool Validate(const TValidationContext& Context) {
  return Validate1(Context) && Validate2(Context) && Validate3(Context) && Validate4(Context) &&
         Validate5(Context) && Validate6(Context) && Validate7(Context);
}

std::string ErrorTrapText(int ValidateNo) {
  return "Function failed in Validate" + std::to_string(ValidateNo);
}

void ErrorTrap(int ValidateNo, bool ShowErrorDialog,
               const std::function<void(const std::string& Text, const std::string& Caption)>&
                   ShowMessageBox) {
  if (ShowErrorDialog && ShowMessageBox)
    ShowMessageBox(ErrorTrapText(ValidateNo), ERRORTRAPCAPTION);
}

}  // namespace trelvik
