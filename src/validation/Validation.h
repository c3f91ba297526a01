#pragma once
// The seven validation tests and the program-wide random generator. Pure functions: the
// caller hands in the kernel, the data sets, the generator and what to do on a failure.

#include <cstdint>
#include <functional>
#include <string>

#include "idct/IDCTTypes.h"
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

// Everything one validation needs. Kernel is the kernel under test (the current selection
// when the validation starts); Reference is called directly and its errors are not caught.
struct TValidationContext {
  TIDCTFunction Kernel = nullptr;
  TIDCTFunction Reference = nullptr;
  const TTestDataArray* ValidateData = nullptr;   // tests 2 and 3; null counts as empty
  const TTestDataArray* BenchmarkData = nullptr;  // tests 6 and 7; null counts as empty
  TRandomGenerator* Random = nullptr;             // tests 4 and 5; null means ProgramRandom
  TErrorTrapFunction ErrorTrap;                   // may be empty
};

// Each returns true when the kernel passes. A kernel call runs under the fault guard. The test
// fails on: an exception or a hardware fault inside the call; a changed input (where the test
// checks inputs); a write outside the four buffers (guard bands around each, checked by every
// test); a sample more than SAMPLELIMIT from the reference's (where the test compares; the
// sample block is filled beforehand with values far from the reference's, so an unwritten
// sample fails). Then the trap is called once with the test's number and the test returns
// false at once. An error of the reference kernel (exception or fault) reaches the caller.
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
