// The checked call of this build's ABI, in this process: a kernel that breaks one rule of the
// calling convention gets that rule's text, one that keeps it (changing only what it may) gets
// none, and every built-in kernel, called through it, keeps the convention and gives the same
// samples as a direct call.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "registry/FunctionRegistry.h"
#include "runner/process/CheckedCall.h"

extern "C" {
// The kernels have C linkage so that these names stay unmangled and link to code defined
// elsewhere. A kernel listed here also needs a row in kCases, under the same branch of _WIN64.
#define TEST_KERNEL(name) void name(int16_t*, int32_t*, uint8_t*, int32_t*);
TEST_KERNEL(trelvik_test_keeps_the_convention)
TEST_KERNEL(trelvik_test_leaves_direction_flag_set)
TEST_KERNEL(trelvik_test_leaves_upper_halves_in_use)
#ifdef _WIN64
TEST_KERNEL(trelvik_test_clobbers_rbx)
TEST_KERNEL(trelvik_test_clobbers_rbp)
TEST_KERNEL(trelvik_test_clobbers_rdi)
TEST_KERNEL(trelvik_test_clobbers_rsi)
TEST_KERNEL(trelvik_test_clobbers_r12)
TEST_KERNEL(trelvik_test_clobbers_r13)
TEST_KERNEL(trelvik_test_clobbers_r14)
TEST_KERNEL(trelvik_test_clobbers_r15)
TEST_KERNEL(trelvik_test_clobbers_xmm6)
TEST_KERNEL(trelvik_test_clobbers_xmm7)
TEST_KERNEL(trelvik_test_clobbers_xmm8)
TEST_KERNEL(trelvik_test_clobbers_xmm9)
TEST_KERNEL(trelvik_test_clobbers_xmm10)
TEST_KERNEL(trelvik_test_clobbers_xmm11)
TEST_KERNEL(trelvik_test_clobbers_xmm12)
TEST_KERNEL(trelvik_test_clobbers_xmm13)
TEST_KERNEL(trelvik_test_clobbers_xmm14)
TEST_KERNEL(trelvik_test_clobbers_xmm15)
#else
TEST_KERNEL(trelvik_test_clobbers_ebx)
TEST_KERNEL(trelvik_test_clobbers_esi)
TEST_KERNEL(trelvik_test_clobbers_edi)
TEST_KERNEL(trelvik_test_clobbers_ebp)
TEST_KERNEL(trelvik_test_pops_its_arguments)
#endif
#undef TEST_KERNEL
}

namespace trelvik::runner {
namespace {

using TRawKernel = void (*)(int16_t*, int32_t*, uint8_t*, int32_t*);

// The raw kernels take four pointers, while a TIDCTFunction takes references to arrays. Both
// arrive as plain addresses in the Windows ABIs, so the same registers or stack slots hold them.
TIDCTFunction AsKernel(TRawKernel Kernel) {
  // The step through void (*)() keeps compilers from warning about a cast between unlike function
  // types.
  return reinterpret_cast<TIDCTFunction>(reinterpret_cast<void (*)()>(Kernel));
}

struct TCallCase {
  const char* Name;
  TRawKernel Kernel;
  const char* Text;  // nullptr: no violation
};

// The stringized name serves both the failure trace and the comparison that skips the vzeroupper
// case, so renaming that kernel means changing the string in the test too.
#define CASE(kernel, text) \
  { #kernel, kernel, text }
// The rows follow what each ABI makes a callee preserve: Win64 adds rdi, rsi, r12 to r15 and xmm6
// to xmm15, while 32-bit code keeps ebx, esi, edi and ebp. A cdecl caller removes the arguments
// itself, so a kernel that pops them shows up as a changed esp.
const TCallCase kCases[] = {
    CASE(trelvik_test_keeps_the_convention, nullptr),
    CASE(trelvik_test_leaves_direction_flag_set, "left the direction flag set"),
    CASE(trelvik_test_leaves_upper_halves_in_use, "returned without vzeroupper"),
#ifdef _WIN64
    CASE(trelvik_test_clobbers_rbx, "clobbered rbx"),
    CASE(trelvik_test_clobbers_rbp, "clobbered rbp"),
    CASE(trelvik_test_clobbers_rdi, "clobbered rdi"),
    CASE(trelvik_test_clobbers_rsi, "clobbered rsi"),
    CASE(trelvik_test_clobbers_r12, "clobbered r12"),
    CASE(trelvik_test_clobbers_r13, "clobbered r13"),
    CASE(trelvik_test_clobbers_r14, "clobbered r14"),
    CASE(trelvik_test_clobbers_r15, "clobbered r15"),
    CASE(trelvik_test_clobbers_xmm6, "clobbered xmm6"),
    CASE(trelvik_test_clobbers_xmm7, "clobbered xmm7"),
    CASE(trelvik_test_clobbers_xmm8, "clobbered xmm8"),
    CASE(trelvik_test_clobbers_xmm9, "clobbered xmm9"),
    CASE(trelvik_test_clobbers_xmm10, "clobbered xmm10"),
    CASE(trelvik_test_clobbers_xmm11, "clobbered xmm11"),
    CASE(trelvik_test_clobbers_xmm12, "clobbered xmm12"),
    CASE(trelvik_test_clobbers_xmm13, "clobbered xmm13"),
    CASE(trelvik_test_clobbers_xmm14, "clobbered xmm14"),
    CASE(trelvik_test_clobbers_xmm15, "clobbered xmm15"),
#else
    CASE(trelvik_test_clobbers_ebx, "clobbered ebx"),
    CASE(trelvik_test_clobbers_esi, "clobbered esi"),
    CASE(trelvik_test_clobbers_edi, "clobbered edi"),
    CASE(trelvik_test_clobbers_ebp, "clobbered ebp"),
    CASE(trelvik_test_pops_its_arguments, "clobbered esp"),
#endif
};
#undef CASE

// Kernels may use aligned 256-bit moves, which fault on an address that is not a multiple of 32.
struct TBlocks {
  alignas(32) TsdCoefBlock Coef = {};
  alignas(32) TsdIntArray64 Quant = {};
  alignas(32) TsdSampleBlock Sample = {};
  alignas(32) TsdIntArray64 Wrksp = {};
};

// Returns one bit for each rule found broken, and 0 when the kernel kept them all.
uint32_t CheckedCall(TIDCTFunction Kernel, TBlocks& B) {
  return trelvik_checked_call(Kernel, B.Coef, B.Quant, B.Sample, B.Wrksp);
}

TEST(CheckedCallTest, EachBrokenRuleGivesItsText) {
  const bool upperHalves = EnableUpperHalvesCheck();
  for (const TCallCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    if (!upperHalves && std::strcmp(c.Name, "trelvik_test_leaves_upper_halves_in_use") == 0)
      continue;  // the processor cannot say (no AVX), and the kernel would fault
    // Fresh zeroed blocks for each case, so nothing one kernel wrote reaches the next.
    TBlocks blocks;
    const uint32_t bits = CheckedCall(AsKernel(c.Kernel), blocks);
    if (c.Text == nullptr) {
      EXPECT_EQ(bits, 0u);
    } else {
      // Exactly one rule broken, and it is this one.
      EXPECT_EQ(bits & (bits - 1), 0u) << "bits " << bits;
      // The test above clears the lowest set bit: 8 & 7 is 0, but 9 & 8 is 8. It passes for 0 as
      // well, so it takes the text to show which rule was reported.
      EXPECT_STREQ(CallViolationText(bits), c.Text);
    }
  }
}

// A kernel's C++ exception crosses the checked call's frame to the runner's handler: the
// frame's unwind data (SEH on Win64, DWARF on 32-bit Windows) describe what it saved.
void Throws(TsdCoefBlock&, TsdIntArray64&, TsdSampleBlock&, TsdIntArray64&) {
  // The signature is already that of a TIDCTFunction, so this kernel needs no AsKernel.
  throw std::runtime_error("kernel gave up");
}

TEST(CheckedCallTest, AnExceptionFromTheKernelUnwindsThroughTheCall) {
  // Repeated, so that state left behind by one unwound call can disturb the next.
  for (int i = 0; i < 3; ++i) {
    TBlocks blocks;
    try {
      CheckedCall(Throws, blocks);
      // Reached only if the call returns normally.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "kernel gave up");
    }
  }
  // And the calls after it still check.
  TBlocks blocks;
  // Comparing the whole mask, not just one bit, also shows that the exceptions left no other
  // violation behind.
  EXPECT_EQ(CheckedCall(AsKernel(trelvik_test_leaves_direction_flag_set), blocks),
            uint32_t{DirectionFlagSet});
}

TEST(CheckedCallTest, TheFirstOfSeveralRulesIsNamed) {
  // The direction flag takes precedence over a register when both bits are set.
  EXPECT_STREQ(CallViolationText(ClobberedXmm6 | DirectionFlagSet), "left the direction flag set");
  EXPECT_STREQ(CallViolationText(ClobberedEsp), "clobbered esp");
  // A bit without a text of its own gets the general wording.
  EXPECT_STREQ(CallViolationText(1u << 30), "broke the calling convention");
}

TEST(CheckedCallTest, BuiltInKernelsKeepTheConventionAndTheirSamples) {
  // The result is not needed here: without the upper halves check, the other rules still apply.
  EnableUpperHalvesCheck();
  for (const auto& module : BuiltInKernelModules()) {
    for (const TKernelExport& kernel : module) {
      SCOPED_TRACE(kernel.Name);
      TBlocks direct, checked;
      for (int i = 0; i < 64; ++i) {
        // Gives -11 to 11: for i = 1, 37 % 23 is 14, hence 3.
        direct.Coef[i] = static_cast<int16_t>((i * 37 % 23) - 11);
        direct.Quant[i] = (1 + i % 7) * cIAccConstScale;
      }
      // Replaces the -11 the loop put there with a large DC coefficient.
      direct.Coef[0] = 300;
      // Copied before the direct call, since a kernel gets its inputs writable and could change
      // them.
      std::memcpy(checked.Coef, direct.Coef, sizeof direct.Coef);
      std::memcpy(checked.Quant, direct.Quant, sizeof direct.Quant);
      kernel.Function(direct.Coef, direct.Quant, direct.Sample, direct.Wrksp);
      EXPECT_EQ(CheckedCall(kernel.Function, checked), 0u);
      EXPECT_EQ(std::memcmp(direct.Sample, checked.Sample, sizeof direct.Sample), 0);
    }
  }
}

}  // namespace
}  // namespace trelvik::runner
