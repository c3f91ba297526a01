#include "validation/Validation.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "base/KernelGuard.h"

namespace trelvik {

TRandomGenerator ProgramRandom;

uint32_t TRandomGenerator::Random(uint32_t Range) {
  State = State * 134775813u + 1u;
  return static_cast<uint32_t>((uint64_t{Range} * State) >> 32);
}

namespace {

// The four buffers of a kernel call, each between guard bands, so that a write outside them
// (the contract forbids it) is seen. Every buffer starts on a 64-byte boundary.
constexpr size_t kBand = 64;
constexpr uint8_t kBandByte = 0xA5;

struct alignas(64) TGuardedBuffers {
  uint8_t Band0[kBand];
  TsdCoefBlock Coef;
  uint8_t Band1[kBand];
  TsdIntArray64 Quant;
  uint8_t Band2[kBand];
  TsdSampleBlock Sample;
  uint8_t Band3[kBand];
  TsdIntArray64 Wrksp;
  uint8_t Band4[kBand];

  TGuardedBuffers() {
    std::memset(this, 0, sizeof *this);
    for (uint8_t* Band : {Band0, Band1, Band2, Band3, Band4}) std::memset(Band, kBandByte, kBand);
  }
  // Runs after every kernel call, so it compares whole bands rather than byte by byte.
  bool BandsIntact() const {
    static const std::array<uint8_t, kBand> Intact = [] {
      std::array<uint8_t, kBand> A;
      A.fill(kBandByte);
      return A;
    }();
    for (const uint8_t* Band : {Band0, Band1, Band2, Band3, Band4})
      if (std::memcmp(Band, Intact.data(), kBand) != 0) return false;
    return true;
  }
};

enum TChecks : unsigned { CheckInputs = 1, CompareReference = 2 };

// One test's run: its buffers, the copies, and the steps for one block.
class TBlockCheck {
 public:
  TBlockCheck(const TValidationContext& Context, int ValidateNo, unsigned Checks)
      : FContext(Context), FValidateNo(ValidateNo), FChecks(Checks) {}

  TsdCoefBlock& Coef() { return FBuffers.Coef; }
  TsdIntArray64& Quant() { return FBuffers.Quant; }

  void Load(const TTestData& Data) {
    std::memcpy(FBuffers.Coef, Data.Coef, sizeof Data.Coef);
    std::memcpy(FBuffers.Quant, Data.Quant, sizeof Data.Quant);
  }

  // Steps 1 (the copies) to 6 for the block now in Coef and Quant; false after a trap.
  bool Run() {
    std::memcpy(FCoefRef, FBuffers.Coef, sizeof FCoefRef);
    std::memcpy(FQuantRef, FBuffers.Quant, sizeof FQuantRef);
    ClearWorkspace(FBuffers.Wrksp);
    if ((FChecks & CompareReference) != 0) {
      ClearWorkspace(FWrkspRef);
      // The reference gets its own copies, so a kernel under test cannot be blamed for it.
      TsdCoefBlock Coef;
      TsdIntArray64 Quant;
      std::memcpy(Coef, FCoefRef, sizeof Coef);
      std::memcpy(Quant, FQuantRef, sizeof Quant);
      TIDCTFunction Reference = FContext.Reference;
      Guarded([&] { Reference(Coef, Quant, FSampleRef, FWrkspRef); });
      // Far from the reference's samples, so a sample the kernel leaves unwritten fails.
      for (int I = 0; I < 64; ++I) FBuffers.Sample[I] = static_cast<uint8_t>(FSampleRef[I] ^ 0x80);
    }
    bool Raised = false;
    TIDCTFunction Kernel = FContext.Kernel;
    TGuardedBuffers& B = FBuffers;
    try {
      Guarded([&] { Kernel(B.Coef, B.Quant, B.Sample, B.Wrksp); });
    } catch (...) {
      Raised = true;
    }
    if (Raised || !B.BandsIntact()) return Fail();
    if ((FChecks & CheckInputs) != 0 && (std::memcmp(B.Coef, FCoefRef, sizeof FCoefRef) != 0 ||
                                         std::memcmp(B.Quant, FQuantRef, sizeof FQuantRef) != 0))
      return Fail();
    if ((FChecks & CompareReference) != 0) {
      // The largest distance in bytes and without an early exit, so the comparison of all
      // 64 samples vectorises.
      uint8_t Worst = 0;
      for (int I = 0; I < 64; ++I) {
        const uint8_t R = FSampleRef[I], K = B.Sample[I];
        const auto Distance = static_cast<uint8_t>(R > K ? R - K : K - R);
        Worst = Distance > Worst ? Distance : Worst;
      }
      if (Worst > SAMPLELIMIT) return Fail();
    }
    return true;
  }

 private:
  // Copying a zero block compiles to plain vector stores; memset of this size becomes a
  // slow string instruction, and this runs twice per block.
  static void ClearWorkspace(TsdIntArray64& Wrksp) {
    static constexpr TsdIntArray64 Zero{};
    std::memcpy(Wrksp, Zero, sizeof Zero);
  }

  bool Fail() {
    if (FContext.ErrorTrap) FContext.ErrorTrap(FValidateNo);
    return false;
  }

  const TValidationContext& FContext;
  int FValidateNo;
  unsigned FChecks;
  TGuardedBuffers FBuffers;
  TsdCoefBlock FCoefRef{};
  TsdIntArray64 FQuantRef{};
  TsdSampleBlock FSampleRef{};
  TsdIntArray64 FWrkspRef{};
};

bool RunDataSets(const TValidationContext& Context, const TTestDataArray* Data, int ValidateNo,
                 unsigned Checks) {
  if (Data == nullptr) return true;
  TBlockCheck Check(Context, ValidateNo, Checks);
  for (const TTestData& Set : *Data) {
    Check.Load(Set);
    if (!Check.Run()) return false;
  }
  return true;
}

bool RunRandom(const TValidationContext& Context, int ValidateNo, unsigned Checks,
               int CoefficientBits, int QuantizationBits) {
  TRandomGenerator& Random = Context.Random != nullptr ? *Context.Random : ProgramRandom;
  TBlockCheck Check(Context, ValidateNo, Checks);
  for (int16_t& C : Check.Coef())
    C = static_cast<int16_t>(Random.Random(uint32_t{1} << CoefficientBits));
  for (int32_t& Q : Check.Quant())
    Q = static_cast<int32_t>(Random.Random(uint32_t{1} << QuantizationBits));
  return Check.Run();
}

}  // namespace

bool Validate1(const TValidationContext& Context) {
  TBlockCheck Check(Context, 1, CheckInputs | CompareReference);
  for (int I = 0; I < 64; ++I) {
    Check.Coef()[I] = static_cast<int16_t>(I);
    Check.Quant()[I] = I;
  }
  return Check.Run();
}

bool Validate2(const TValidationContext& Context) {
  return RunDataSets(Context, Context.ValidateData, 2, CheckInputs);
}

bool Validate3(const TValidationContext& Context) {
  return RunDataSets(Context, Context.ValidateData, 3, CompareReference);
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
  return RunDataSets(Context, Context.BenchmarkData, 6, CheckInputs);
}

bool Validate7(const TValidationContext& Context) {
  return RunDataSets(Context, Context.BenchmarkData, 7, CompareReference);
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
