/*
 * Collects kernels in one array and orders them by what their names say. Modules listed by
 * BuiltInKernelModules are appended through RegisterKernelModule in list order, and
 * SortFunctionArray then rearranges the entries. The sort keys are not stored: each comparison
 * cuts them out of the name again, so a malformed number surfaces as EConvertError during sorting,
 * not at registration.
 */
#include "registry/FunctionRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/AsciiCase.h"
#include "base/CharPos.h"
#include "base/Exceptions.h"
#include "idct/KernelModules.h"

namespace trelvik {

namespace {

// Field k (2 = author, 3 = type, 4 = number): the text between the (k-1)-th and k-th
// underscore; empty when the closing one is missing.
std::string NameField(const std::string& FunctionName, int k) {
  // Positions count from 1, so p1 used as a zero-based index is the character after the
  // underscore. In "InverseDCT_KW_Pas_1_a" field 2 has p1 = 11 and p2 = 14, giving two characters,
  // "KW". Adjacent underscores also give an empty field.
  const int p1 = CharPosEy('_', FunctionName, k - 1, 1);
  const int p2 = CharPosEy('_', FunctionName, k, 1);
  const int length = p2 - p1 - 1;
  if (length <= 0) return {};
  return FunctionName.substr(static_cast<size_t>(p1), static_cast<size_t>(length));
}

// Rank in "PAS" < "IA32" < "MMX" < "SSE" < "SSE2" < "SSE3"; -1 for any other type.
int TypeRank(std::string Type) {
  // Type is a copy, so folding it to upper case leaves the caller's text alone; "Pas" ranks as
  // "PAS", 0.
  std::transform(Type.begin(), Type.end(), Type.begin(), AsciiUpperCase);
  static const char* const kRank[] = {"PAS", "IA32", "MMX", "SSE", "SSE2", "SSE3"};
  for (int i = 0; i < 6; ++i) {
    if (Type == kRank[i]) return i;
  }
  return -1;
}

// One bubble pass: full sweeps until a sweep exchanges nothing.
template <class Less>
void BubblePass(TFunctionRegistry& Registry, Less EntryLess) {
  std::vector<TFunctionEntry>& FunctionArray = Registry.FunctionArray;
  const int n = static_cast<int>(FunctionArray.size());
  if (n < 2) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 0; i <= n - 2; ++i) {
      if (EntryLess(FunctionArray[static_cast<size_t>(i) + 1].FunctionName,
                    FunctionArray[static_cast<size_t>(i)].FunctionName)) {
        Registry.SwapEntries(i, i + 1);
        exchanged = true;
      }
    }
  }
}

}  // namespace

std::string GetAuthorName(const std::string& FunctionName) {
  return NameField(FunctionName, 2);
}

std::string GetFunctionType(const std::string& FunctionName) {
  return NameField(FunctionName, 3);
}

int GetFunctionNumber(const std::string& FunctionName) {
  const std::string text = NameField(FunctionName, 4);
  const size_t first = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // Checked by hand because strtoll would accept leading blanks and stop quietly at trailing
  // letters. A lone sign or an empty field fails; "+7" gives 7.
  const bool wellFormed =
      text.size() > first && std::all_of(text.begin() + static_cast<long>(first), text.end(),
                                         [](char c) { return c >= '0' && c <= '9'; });
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long long value = wellFormed ? std::strtoll(text.c_str(), nullptr, 10) : 0;
  if (!wellFormed || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return static_cast<int>(value);
}

// Raises std::out_of_range for a bad index; a negative one becomes a huge size_t and is caught the
// same way.
void TFunctionRegistry::SwapEntries(int Index1, int Index2) {
  std::swap(FunctionArray.at(static_cast<size_t>(Index1)),
            FunctionArray.at(static_cast<size_t>(Index2)));
}

// The least significant key goes first, and each later stable pass keeps the earlier order among
// equals, so entries end up by author, then type, then number.
void TFunctionRegistry::SortFunctionArray() {
  BubblePass(*this, [](const std::string& a, const std::string& b) {
    return GetFunctionNumber(a) < GetFunctionNumber(b);
  });
  // An unknown type is never exchanged, so no entry passes it.
  BubblePass(*this, [](const std::string& a, const std::string& b) {
    const int ra = TypeRank(GetFunctionType(a));
    const int rb = TypeRank(GetFunctionType(b));
    return ra >= 0 && rb >= 0 && ra < rb;
  });
  // std::string compares as unsigned bytes (char_traits<char>::compare), a prefix first.
  BubblePass(*this, [](const std::string& a, const std::string& b) {
    return GetAuthorName(a).compare(GetAuthorName(b)) < 0;
  });
}

// Duplicates are not looked for; the same name registered twice gives two entries.
void TFunctionRegistry::RegisterKernel(const std::string& FunctionName,
                                       TIDCTFunction FunctionPointer) {
  FunctionArray.push_back({FunctionName, FunctionPointer});
}

void TFunctionRegistry::RegisterKernelModule(std::span<const TKernelExport> Kernels) {
  for (const auto& kernel : Kernels) RegisterKernel(kernel.Name, kernel.Function);
}

// This order stays visible after sorting: kernels equal in author, type and number keep it.
std::vector<std::span<const TKernelExport>> BuiltInKernelModules() {
  return {ReferenceKernels(), GmvKernels(), PqKernels(), KwKernels()};
}

}  // namespace trelvik
