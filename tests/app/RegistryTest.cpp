#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/ProgramState.h"
#include "app/Startup.h"
#include "base/Exceptions.h"
#include "registry/FunctionRegistry.h"
#include "support/AppFixture.h"
#include "validation/TestData.h"

namespace trelvik {
namespace {

class RegistryTest : public TAppFixture {
 protected:
  void Register(const std::vector<std::string>& Names) {
    for (const auto& name : Names) TMainForm::RegisterFunction(State->Registry, name, FakeKernelA);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : State->Registry.FunctionArray) names.push_back(entry.FunctionName);
    return names;
  }
};

// Each of Expected once in Names, in Expected's order; other names may come between.
::testing::AssertionResult InThisOrder(const std::vector<std::string>& Names,
                                       const std::vector<std::string>& Expected) {
  // Holds the position of the last name found. For the list x, a, b, expecting a, b gives
  // positions 1 and 2 and passes; expecting b, a gives 2 and then 1, which is too early.
  size_t from = 0;
  for (const auto& name : Expected) {
    // Requiring exactly one occurrence makes the position found below the only one.
    if (std::count(Names.begin(), Names.end(), name) != 1)
      return ::testing::AssertionFailure()
             << name << " is not in the list exactly once: " << ::testing::PrintToString(Names);
    const auto at = std::find(Names.begin(), Names.end(), name);
    if (static_cast<size_t>(at - Names.begin()) < from)
      return ::testing::AssertionFailure()
             << name << " comes too early: " << ::testing::PrintToString(Names);
    from = static_cast<size_t>(at - Names.begin());
  }
  return ::testing::AssertionSuccess();
}

TEST_F(RegistryTest, FieldsOfAName) {
  // The underscores split the name into prefix, author, type, number and variant, here InverseDCT,
  // GMV, Pas, 10 and a.
  EXPECT_EQ(GetAuthorName("InverseDCT_GMV_Pas_10_a"), "GMV");
  EXPECT_EQ(GetFunctionType("InverseDCT_GMV_Pas_10_a"), "Pas");
  EXPECT_EQ(GetFunctionNumber("InverseDCT_GMV_Pas_10_a"), 10);
  // The minus sign is part of the number field.
  EXPECT_EQ(GetFunctionNumber("X_A_PAS_-3_a"), -3);
  // A field whose closing underscore is missing is empty.
  EXPECT_EQ(GetFunctionType("X_A"), "");
  EXPECT_EQ(GetAuthorName("Plain"), "");
}

TEST_F(RegistryTest, NumberFieldThatIsNoNumberNamesTheText) {
  // The message quotes the number field and not the whole name. 99999999999 consists of digits but
  // does not fit a 32-bit integer, so it is refused as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"X_A_PAS_7", "''"},  // no variant field: the number field is empty
      {"X_A_PAS_7x_a", "'7x'"},
      {"X_A_PAS_99999999999_a", "'99999999999'"},
      {"X_A_PAS_-_a", "'-'"},
  };
  for (const auto& [name, quoted] : cases) {
    try {
      GetFunctionNumber(name);
      // Does not end the test, so the remaining names are still tried.
      ADD_FAILURE() << name << " converted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), quoted + " is not a valid integer value") << name;
    }
  }
}

TEST_F(RegistryTest, SortOrdersByAuthorThenTypeRankThenNumber) {
  struct Case {
    std::vector<std::string> Registered;
    std::vector<std::string> Sorted;
  };
  const std::vector<Case> cases = {
      // The case of the type does not matter: PAS and Pas are one type, ordered by number.
      {{"X_B_SSE2_1_a", "X_A_Pas_3_a", "X_A_mmx_2_a", "X_A_PAS_1_a"},
       {"X_A_PAS_1_a", "X_A_Pas_3_a", "X_A_mmx_2_a", "X_B_SSE2_1_a"}},
      // An unknown type holds its place and keeps the PAS entry behind the SSE one.
      {{"X_A_SSE_1_a", "X_A_AVX_2_a", "X_A_PAS_3_a"},
       {"X_A_SSE_1_a", "X_A_AVX_2_a", "X_A_PAS_3_a"}},
      // Equal keys and duplicates keep their registration order.
      {{"X_B_PAS_1_b", "X_A_PAS_1_z", "X_B_PAS_1_a", "X_A_PAS_1_z"},
       {"X_A_PAS_1_z", "X_A_PAS_1_z", "X_B_PAS_1_b", "X_B_PAS_1_a"}},
      // Ordinal author order: upper case before lower case, a prefix before the longer text.
      {{"X_ab_PAS_1_a", "X_a_PAS_1_a", "X_B_PAS_1_a", "X__PAS_1_a"},
       {"X__PAS_1_a", "X_B_PAS_1_a", "X_a_PAS_1_a", "X_ab_PAS_1_a"}},
      {{"X_A_SSE3_1_a", "X_A_SSE_1_a", "X_A_IA32_1_a", "X_A_SSE2_1_a", "X_A_MMX_1_a"},
       {"X_A_IA32_1_a", "X_A_MMX_1_a", "X_A_SSE_1_a", "X_A_SSE2_1_a", "X_A_SSE3_1_a"}},
      {{"X_A_PAS_1_a"}, {"X_A_PAS_1_a"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    State->Registry.FunctionArray.clear();
    Register(c.Registered);
    State->Registry.SortFunctionArray();
    EXPECT_EQ(Names(), c.Sorted);
  }
}

TEST_F(RegistryTest, TypeRankDoesNotDependOnTheUsersLocale) {
  // Under a Turkish locale the C library's toupper leaves 'i' as it is; the type names are
  // ASCII and rank the same for every user.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (!SetLocaleOfTheTests(LC_CTYPE, "tr_TR.UTF-8")) {
    GTEST_SKIP() << "no tr_TR.UTF-8 locale (made with localedef beside the tests)";
  }
  Register({"X_A_SSE_1_a", "X_A_ia32_2_a"});
  State->Registry.SortFunctionArray();
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(Names(), (std::vector<std::string>{"X_A_ia32_2_a", "X_A_SSE_1_a"}));
}

TEST_F(RegistryTest, SortKeepsEachEntrysKernelWithItsName) {
  TMainForm::RegisterFunction(State->Registry, "X_B_PAS_1_a", FakeKernelB);
  TMainForm::RegisterFunction(State->Registry, "X_A_PAS_1_a", FakeKernelA);
  State->Registry.SortFunctionArray();
  EXPECT_EQ(State->Registry.FunctionArray[0].FunctionPointer, &FakeKernelA);
  EXPECT_EQ(State->Registry.FunctionArray[1].FunctionPointer, &FakeKernelB);
}

TEST_F(RegistryTest, SortStopsAtANameWithoutNumber) {
  Register({"X_A_PAS_2_a", "X_A_PAS_1_a", "X_A_PAS_7"});
  EXPECT_THROW(
      {
        try {
          State->Registry.SortFunctionArray();
        } catch (const EConvertError& e) {
          EXPECT_EQ(e.Message(), "'' is not a valid integer value");
          throw;
        }
      },
      EConvertError);
  // The exchange made before the failing comparison stays.
  EXPECT_EQ(Names(), (std::vector<std::string>{"X_A_PAS_1_a", "X_A_PAS_2_a", "X_A_PAS_7"}));
}

TEST_F(RegistryTest, SelectionClampsAndFiresOncePerChange) {
  TRadioGroup list;
  int fired = 0;
  list.OnClick = [&] { ++fired; };
  list.SetItemIndex(0);  // empty list: stays at -1, no event
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(fired, 0);
  for (const char* item : {"a", "b", "c"}) list.AddItem(item);
  struct Step {
    int Set, Expected, Fired;
  };
  // With three items the index is limited to -1 to 2: 99 becomes 2 and -5 becomes -1. The event
  // fires when the limited index differs from the old one and is not -1, so going from 1 to -1
  // stays silent, and 3, limited to 2, fires for the fourth time.
  const std::vector<Step> steps = {{0, 0, 1}, {0, 0, 1},   {99, 2, 2},  {2, 2, 2},
                                   {1, 1, 3}, {-5, -1, 3}, {-1, -1, 3}, {3, 2, 4}};
  for (const auto& s : steps) {
    list.SetItemIndex(s.Set);
    EXPECT_EQ(list.ItemIndex(), s.Expected) << "set " << s.Set;
    EXPECT_EQ(fired, s.Fired) << "set " << s.Set;
  }
  EXPECT_EQ(list.Item(1), "b");
}

TEST_F(RegistryTest, SelectingAnEntryMakesItsKernelCurrentBeforeReturning) {
  TMainForm::RegisterFunction(State->Registry, "X_A_PAS_1_a", FakeKernelA);
  TMainForm::RegisterFunction(State->Registry, "X_B_PAS_1_a", FakeKernelB);
  TMainForm& form = MakeForm();
  EXPECT_EQ(State->IDCTFunction, nullptr);
  form.FillFunctionSelectionRadioGroup();
  EXPECT_EQ(form.FunctionSelectionRadioGroup.Items(),
            (std::vector<std::string>{"X_A_PAS_1_a", "X_B_PAS_1_a"}));
  EXPECT_EQ(State->IDCTFunction, &FakeKernelA);
  form.FunctionSelectionRadioGroup.SetItemIndex(1);
  EXPECT_EQ(State->IDCTFunction, &FakeKernelB);
  form.FunctionSelectionRadioGroup.SetItemIndex(-1);
  EXPECT_EQ(State->IDCTFunction, &FakeKernelB);  // nothing selected: the kernel stays
}

TEST_F(RegistryTest, EmptyRegistryGivesAnEmptyListAndNoKernel) {
  TMainForm& form = MakeForm();
  form.FillFunctionSelectionRadioGroup();
  EXPECT_EQ(form.FunctionSelectionRadioGroup.Count(), 0);
  EXPECT_EQ(form.FunctionSelectionRadioGroup.ItemIndex(), -1);
  EXPECT_EQ(State->IDCTFunction, nullptr);
}

TEST_F(RegistryTest, StartUpRegistersTheTenKernelsInModuleOrderAndSortsThem) {
  RegisterAllKernels();
  // Every module's list, modules and kernels in their order; a kernel added to a module is
  // one more name here and changes nothing below.
  std::vector<std::string> exported;
  for (const auto& module : BuiltInKernelModules())
    for (const TKernelExport& kernel : module) exported.emplace_back(kernel.Name);
  EXPECT_EQ(Names(), exported);
  EXPECT_TRUE(InThisOrder(
      Names(), {"InverseDCT_Ref_Pas_1_a", "InverseDCT_GMV_Pas_6_a", "InverseDCT_GMV_Pas_7_a",
                "InverseDCT_GMV_Pas_8_a", "InverseDCT_GMV_Pas_9_a", "InverseDCT_GMV_Pas_10_a",
                "InverseDCT_GMV_Pas_11_a", "InverseDCT_GMV_Pas_12_a", "InverseDCT_PQ_Pas_2_a",
                "InverseDCT_KW_Pas_1_a"}));
  State->Registry.SortFunctionArray();
  EXPECT_EQ(State->Registry.FunctionArray.size(), exported.size());
  EXPECT_TRUE(InThisOrder(
      Names(), {"InverseDCT_GMV_Pas_6_a", "InverseDCT_GMV_Pas_7_a", "InverseDCT_GMV_Pas_8_a",
                "InverseDCT_GMV_Pas_9_a", "InverseDCT_GMV_Pas_10_a", "InverseDCT_GMV_Pas_11_a",
                "InverseDCT_GMV_Pas_12_a", "InverseDCT_KW_Pas_1_a", "InverseDCT_PQ_Pas_2_a",
                "InverseDCT_Ref_Pas_1_a"}));
  for (const auto& entry : State->Registry.FunctionArray) EXPECT_NE(entry.FunctionPointer, nullptr);
}

// The registry, the data sets, the current kernel and the processor identification are the
// program state's and go with it; start-up runs once until finalisation.
TEST_F(RegistryTest, StartUpRegistersAndIdentifiesOnceUntilFinalised) {
  TProgramState First;
  InitializeModules(First);
  const size_t registered = First.Registry.FunctionArray.size();
  ASSERT_EQ(registered, static_cast<size_t>(BuiltInKernelCount()));
  TCPU Found;
  GetCPUInfo(Found);
  EXPECT_EQ(First.CPU.Signature, Found.Signature);
  EXPECT_EQ(First.CPU.InstructionSupport, Found.InstructionSupport);
  EXPECT_EQ(First.ZorvexTarget, GetZorvexTarget(Found));
#if defined(__x86_64__)
  EXPECT_NE(First.CPU.Vendor, cvUnknown);
#endif
  First.CPU.L2CacheSize = 12345;
  InitializeModules(First);  // a second start-up registers and identifies nothing again
  EXPECT_EQ(First.Registry.FunctionArray.size(), registered);
  EXPECT_EQ(First.CPU.L2CacheSize, 12345);
  FinalizeModules();
  TProgramState Next;
  InitializeModules(Next);
  EXPECT_EQ(Next.Registry.FunctionArray.size(), registered);
  EXPECT_EQ(Next.CPU.Signature, Found.Signature);
  FinalizeModules();
}

TEST_F(RegistryTest, AlignmentDigitIsTheAddressModulo16) {
  const auto address = reinterpret_cast<uintptr_t>(&FakeKernelA);
  const char digits[] = "0123456789ABCDEF";
  // The remainder by 16 is the last hexadecimal digit: an address ending in A8 gives 168 % 16 = 8,
  // so the digit is '8'.
  EXPECT_EQ(AlignmentDigit(FakeKernelA), digits[address % 16]);
  EXPECT_EQ(FunctionAddressHex(FakeKernelA).size(), 8u);
  // Eight digits hold 32 bits, so the upper half of a 64-bit address is cut off before comparing:
  // 0x555512345678 would give 12345678.
  EXPECT_EQ(std::stoul(FunctionAddressHex(FakeKernelA), nullptr, 16), address & 0xFFFFFFFFu);
}

}  // namespace
}  // namespace trelvik
