#pragma once
// The seven validation tests and the program-wide random generator. Pure functions: the
// caller hands in the kernel, the data sets, the generator and what to do on a failure.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "idct/IDCTTypes.h"
#include "validation/KernelCalls.h"
#include "validation/TestData.h"

namespace trelvik {

// Largest accepted absolute difference between a sample and the reference's.
inline constexpr uint8_t SAMPLELIMIT = 1;
inline constexpr int MAXCOEFFICIENTBITSVALIDATE4 = 8;
inline constexpr int MAXQUANTIZATIONBITSVALIDATE4 = 9;
inline constexpr int MAXCOEFFICIENTBITSVALIDATE5 = 9;
inline constexpr int MAXQUANTIZATIONBITSVALIDATE5 = 8;

// The linear congruential generator of the whole program: state 0 at start, never reseeded,
// so the first validation after start-up always sees the same random blocks.
struct TRandomGenerator {
  uint32_t State = 0;
  // A number from 0 to Range - 1 (Range > 0): advances State to State * 134775813 + 1 and
  // returns the upper 32 bits of Range * State.
  uint32_t Random(uint32_t Range);
};
// The one instance tests 4 and 5 and the data-file thinning draw from.
extern TRandomGenerator ProgramRandom;

// Called once with the number (1..7) of the test that failed.
using TErrorTrapFunction = std::function<void(int ValidateNo)>;

// The samples of one block.
using TSampleArray = std::array<uint8_t, 64>;

// What a failure found by a check inside the kernel's runner adds to its reason: the input
// check, the callee-saved registers, the direction flag, MXCSR, the x87 control word and
// vzeroupper are looked at where the kernel can reach, so they find an honest kernel's
// mistake and prove nothing of a kernel that hides one.
inline constexpr const char* ADVISORYCHECKNOTE =
    " (found inside the runner: a check for mistakes, not a proof)";

// The reference's samples of every block, in order. Its errors (exception or fault) reach the
// caller.
std::vector<TSampleArray> ReferenceSamples(TIDCTFunction Reference,
                                           std::span<const TTestData> Blocks);

// Where and why a kernel failed a test: the block (data set index, 0 for the one-block tests)
// and the reason ("changed its input", "differs from the reference by 3", or the caller's
// reason for a call that failed).
struct TValidationFailure {
  int ValidateNo = 0;
  TBlockSource Source = TBlockSource::Own;  // the data file the block is of, if any
  size_t Block = 0;
  std::string Reason;
  // A sample that differs: the first one beyond the limit (row and column from 0) and both
  // values. An input the kernel changed: Input is "coefficients" or "quantisation values" and
  // Row, Column its first changed entry. Both -1 for a call that failed.
  int Row = -1;
  int Column = -1;
  int Got = 0;
  int Expected = 0;
  std::string Input;
  // The block itself when it is the test's own (tests 1, 4 and 5): no data file holds it, so
  // the caller writes it out to show it again.
  std::optional<TTestData> OwnBlock;
};

// Everything one validation needs. Kernel is the kernel under test (the current selection
// when the validation starts); Reference is called directly and its errors are not caught.
struct TValidationContext {
  TIDCTFunction Kernel = nullptr;
  // Makes the kernel's calls; null: Kernel is called in this process (TInProcessCalls).
  TKernelCalls* Calls = nullptr;
  // Receives the first failure, when set.
  TValidationFailure* Failure = nullptr;
  TIDCTFunction Reference = nullptr;
  const TTestDataArray* ValidateData = nullptr;   // tests 2 and 3; null counts as empty
  const TTestDataArray* BenchmarkData = nullptr;  // tests 6 and 7; null counts as empty
  TRandomGenerator* Random = nullptr;             // tests 4 and 5; null means ProgramRandom
  // The reference's samples of the two arrays, when the caller has them (they are the same for
  // every kernel); tests 3 and 7 compute them otherwise.
  const std::vector<TSampleArray>* ValidateReference = nullptr;
  const std::vector<TSampleArray>* BenchmarkReference = nullptr;
  TErrorTrapFunction ErrorTrap;  // may be empty
};

// Each returns true when the kernel passes. The test fails on: a call that failed (an
// exception, a hardware fault, a write outside the four buffers, or whatever the caller
// reports); a changed input (where the test checks inputs); a sample more than SAMPLELIMIT from
// the reference's (where the test compares; the sample block holds a fill pattern before the
// call, so an unwritten sample fails). The blocks are judged in order: the first failing one
// calls the trap once with the test's number, and the test returns false. An error of the
// reference kernel (exception or fault) reaches the caller before the kernel is called.
bool Validate1(const TValidationContext& Context);  // fixed block i, i; reference; inputs
bool Validate2(const TValidationContext& Context);  // validation data; inputs
bool Validate3(const TValidationContext& Context);  // validation data; reference
bool Validate4(const TValidationContext& Context);  // random 0..255 / 0..511; inputs
bool Validate5(const TValidationContext& Context);  // random 0..511 / 0..255; reference
bool Validate6(const TValidationContext& Context);  // benchmark data; inputs
bool Validate7(const TValidationContext& Context);  // benchmark data; reference

// Tests 1 to 7 in order, stopping at the first failure.
bool Validate(const TValidationContext& Context);

// The error box of a failed test: text "Function failed in Validate<n>", caption "Error".
std::string ErrorTrapText(int ValidateNo);
inline constexpr const char* ERRORTRAPCAPTION = "Error";
// Shows the box through ShowMessageBox(Text, Caption) when ShowErrorDialog is set (the window's
// check box), else does nothing. The tests may run on a worker thread: the app's trap callback
// must bring the box to the GUI thread and wait until it is closed.
void ErrorTrap(
    int ValidateNo, bool ShowErrorDialog,
    const std::function<void(const std::string& Text, const std::string& Caption)>& ShowMessageBox);

}  // namespace trelvik
