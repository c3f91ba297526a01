/*
 * Turns the text of a pattern list into a choice of kernels. SplitKernelPatterns cuts the list,
 * and ChooseKernels tries the patterns on the kernel names through KernelPatternMatches and
 * WildcardMatches, which leaves bracket expressions to MatchBracket and InClass. Patterns without
 * a match are collected in the result, where Warnings turns them into messages. Nothing is kept
 * between calls.
 */
#include "catalog/KernelPatterns.h"

#include <cctype>

namespace trelvik {
namespace {

// Takes an unsigned char because the is... functions are undefined for negative values other than
// EOF. An unknown class name holds no character, so [[:foo:]] matches nothing and [![:foo:]]
// matches any one character.
bool InClass(const std::string& Name, unsigned char c) {
  const int i = c;
  if (Name == "alnum") return std::isalnum(i) != 0;
  if (Name == "alpha") return std::isalpha(i) != 0;
  if (Name == "blank") return std::isblank(i) != 0;
  if (Name == "cntrl") return std::iscntrl(i) != 0;
  if (Name == "digit") return std::isdigit(i) != 0;
  if (Name == "graph") return std::isgraph(i) != 0;
  if (Name == "lower") return std::islower(i) != 0;
  if (Name == "print") return std::isprint(i) != 0;
  if (Name == "punct") return std::ispunct(i) != 0;
  if (Name == "space") return std::isspace(i) != 0;
  if (Name == "upper") return std::isupper(i) != 0;
  if (Name == "xdigit") return std::isxdigit(i) != 0;
  return false;
}

// The bracket expression at Pattern[P] ('[' itself): whether it holds c, and where it ends
// (the index after its ']'). False when it is not closed: the '[' is then an ordinary character.
bool MatchBracket(const std::string& Pattern, size_t P, unsigned char c, bool& Holds, size_t& End) {
  size_t i = P + 1;
  const bool Negated = i < Pattern.size() && (Pattern[i] == '!' || Pattern[i] == '^');
  if (Negated) ++i;
  bool Found = false;
  bool First = true;
  // A ']' in first place, also right after the negation mark, is an ordinary member: []a] holds
  // ']' and 'a'.
  while (i < Pattern.size() && (First || Pattern[i] != ']')) {
    First = false;
    if (Pattern[i] == '[' && i + 1 < Pattern.size() && Pattern[i + 1] == ':') {
      const size_t Close = Pattern.find(":]", i + 2);
      // Without a closing ":]" the '[' falls through and is read as an ordinary member.
      if (Close != std::string::npos) {
        Found = Found || InClass(Pattern.substr(i + 2, Close - i - 2), c);
        i = Close + 2;
        continue;
      }
    }
    unsigned char Low = static_cast<unsigned char>(Pattern[i]);
    if (Low == '\\' && i + 1 < Pattern.size()) Low = static_cast<unsigned char>(Pattern[++i]);
    ++i;
    unsigned char High = Low;
    // A '-' just before the closing ']' is no range but a member itself: [a-] holds 'a' and '-'.
    if (i + 1 < Pattern.size() && Pattern[i] == '-' && Pattern[i + 1] != ']') {
      High = static_cast<unsigned char>(Pattern[i + 1]);
      // The upper end may be quoted too: in [a-\z] the extra step over the '\' makes High 'z', and
      // i still lands on the ']'.
      if (High == '\\' && i + 2 < Pattern.size())
        High = static_cast<unsigned char>(Pattern[++i + 1]);
      i += 2;
    }
    // A reversed range such as z-a holds nothing. The scan goes on after a hit, since End is known
    // only at the closing ']'.
    Found = Found || (Low <= c && c <= High);
  }
  if (i >= Pattern.size()) return false;
  Holds = Found != Negated;
  End = i + 1;
  return true;
}

}  // namespace

// A shell wildcard as fnmatch with no flags reads it ('*', '?', bracket expressions with '!' or
// '^', ranges and character classes, '\' quoting the next character), here so that every
// system matches alike. A '*' that fails is retried one character further (no recursion).
bool WildcardMatches(const std::string& Pattern, const std::string& Text) {
  // StarP is the pattern position after the latest '*', StarT the text position where what follows
  // it was last tried. For a*bc on abbc, the 'c' fails at text index 2, so p returns to 2 and t to
  // 2, and "bc" then matches to the end.
  size_t p = 0, t = 0;
  size_t StarP = std::string::npos, StarT = 0;
  while (t < Text.size()) {
    const unsigned char c = static_cast<unsigned char>(Text[t]);
    bool Step = false;
    if (p < Pattern.size()) {
      const char q = Pattern[p];
      if (q == '*') {
        StarP = ++p;
        StarT = t;
        continue;
      }
      bool Holds = false;
      size_t End = 0;
      if (q == '?') {
        Step = true;
        ++p;
      } else if (q == '[' && MatchBracket(Pattern, p, c, Holds, End)) {
        Step = Holds;
        if (Step) p = End;
      } else if (q == '\\') {
        Step = p + 1 < Pattern.size() && static_cast<unsigned char>(Pattern[p + 1]) == c;
        if (Step) p += 2;
      } else {
        Step = static_cast<unsigned char>(q) == c;
        if (Step) ++p;
      }
    }
    // A pattern used up while text remains also arrives here with Step false, so an earlier '*'
    // can still take more: *a matches "aa" on its second try.
    if (Step) {
      ++t;
    } else if (StarP != std::string::npos) {
      p = StarP;
      t = ++StarT;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == '*') ++p;
  return p == Pattern.size();
}

std::vector<std::string> SplitKernelPatterns(const std::string& List) {
  std::vector<std::string> patterns;
  size_t start = 0;
  for (;;) {
    const size_t comma = List.find(',', start);
    // After a trailing comma start equals the list's size, which substr accepts and answers with
    // an empty part.
    patterns.push_back(List.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return patterns;
}

bool KernelPatternMatches(const std::string& Pattern, const std::string& Name) {
  // An empty pattern would match an empty name in WildcardMatches, so it is ruled out first.
  return !Pattern.empty() && WildcardMatches(Pattern, Name);
}

std::vector<std::string> TKernelChoice::Warnings() const {
  std::vector<std::string> lines;
  for (const std::string& pattern : Unmatched)
    lines.push_back("--kernels: \"" + pattern + "\" matches no kernel");
  return lines;
}

TKernelChoice ChooseKernels(const std::vector<TFunctionEntry>& Kernels,
                            const std::vector<std::string>& Patterns) {
  TKernelChoice choice;
  // Only a list without entries means every kernel; SplitKernelPatterns("") gives one empty entry
  // and so chooses none.
  if (Patterns.empty()) {
    choice.Kernels = Kernels;
    return choice;
  }
  // Marks by index keep the kernels in their given order and take one only once, even when several
  // patterns match it.
  std::vector<bool> taken(Kernels.size(), false);
  for (const std::string& pattern : Patterns) {
    bool any = false;
    for (size_t i = 0; i < Kernels.size(); ++i) {
      if (!KernelPatternMatches(pattern, Kernels[i].FunctionName)) continue;
      taken[i] = true;
      any = true;
    }
    if (!any) choice.Unmatched.push_back(pattern);
  }
  for (size_t i = 0; i < Kernels.size(); ++i)
    if (taken[i]) choice.Kernels.push_back(Kernels[i]);
  return choice;
}

std::string NoKernelMatches(const std::vector<std::string>& Patterns) {
  std::string joined;
  for (size_t i = 0; i < Patterns.size(); ++i) joined += (i ? "," : "") + Patterns[i];
  return "No kernel matches --kernels=" + joined;
}

}  // namespace trelvik
