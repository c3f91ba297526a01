/*
 * Walks names one UTF-8 character at a time, both to cut long ones for display and to reduce them
 * to a skeleton of how they look. Decode gives each step its code point and length, and the loops
 * advance by that length. LookAlikeSkeletons groups names by skeleton; a caller tests a name by
 * looking up its NameSkeleton in the returned set.
 */
#include "server/NameDisplay.h"

#include <map>

#include "results/TextEscape.h"

namespace trelvik {
namespace {

// The length of the UTF-8 sequence that starts with Lead (1 for a stray byte).
size_t SequenceLength(unsigned char Lead) {
  if (Lead >= 0xf0 && Lead < 0xf8) return 4;
  if (Lead >= 0xe0) return 3;
  if (Lead >= 0xc0) return 2;
  return 1;
}

// Code point at Text[At], its length in Length; the byte itself where it is no sequence.
char32_t Decode(const std::string& Text, size_t At, size_t& Length) {
  const auto Lead = static_cast<unsigned char>(Text[At]);
  // Capped at the bytes left, so a sequence cut off by the end of the name is not read past it.
  // The length is at least 1, which keeps the callers' loops moving.
  Length = std::min(SequenceLength(Lead), Text.size() - At);
  if (Length == 1) return Lead;
  // The shift leaves the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
  // four. The bytes d0 b0 give 0x10, then 0x10 << 6 | 0x30 = 0x430, the Cyrillic letter that looks
  // like a.
  char32_t C = Lead & (0x7f >> Length);
  for (size_t I = 1; I < Length; ++I)
    C = (C << 6) | (static_cast<unsigned char>(Text[At + I]) & 0x3f);
  return C;
}

bool Invisible(char32_t C) {
  return C == 0xad || (C >= 0x200b && C <= 0x200f) || (C >= 0x2060 && C <= 0x2064) || C == 0xfeff ||
         C == 0x180e || C == 0x34f;
}

// Cyrillic and Greek letters drawn as a Latin one in common fonts.
char LatinLookAlike(char32_t C) {
  static const std::map<char32_t, char> Map = {
      {0x430, 'a'}, {0x410, 'a'}, {0x412, 'b'}, {0x432, 'b'}, {0x441, 'c'}, {0x421, 'c'},
      {0x435, 'e'}, {0x415, 'e'}, {0x451, 'e'}, {0x41d, 'h'}, {0x43d, 'h'}, {0x456, 'l'},
      {0x406, 'l'}, {0x458, 'j'}, {0x408, 'j'}, {0x41a, 'k'}, {0x43a, 'k'}, {0x41c, 'm'},
      {0x43c, 'm'}, {0x43e, 'o'}, {0x41e, 'o'}, {0x440, 'p'}, {0x420, 'p'}, {0x455, 's'},
      {0x405, 's'}, {0x422, 't'}, {0x442, 't'}, {0x445, 'x'}, {0x425, 'x'}, {0x443, 'y'},
      {0x423, 'y'}, {0x391, 'a'}, {0x3b1, 'a'}, {0x392, 'b'}, {0x395, 'e'}, {0x3b5, 'e'},
      {0x396, 'z'}, {0x397, 'h'}, {0x399, 'l'}, {0x3b9, 'l'}, {0x39a, 'k'}, {0x3ba, 'k'},
      {0x39c, 'm'}, {0x39d, 'n'}, {0x39f, 'o'}, {0x3bf, 'o'}, {0x3a1, 'p'}, {0x3c1, 'p'},
      {0x3a4, 't'}, {0x3c4, 't'}, {0x3a5, 'y'}, {0x3c5, 'u'}, {0x3a7, 'x'}, {0x3c7, 'x'},
      {0x3bd, 'v'}};
  const auto It = Map.find(C);
  return It == Map.end() ? 0 : It->second;
}

}  // namespace

std::string NameHtml(const std::string& Name) {
  size_t Characters = 0, Cut = std::string::npos;
  for (size_t At = 0, Length = 0; At < Name.size(); At += Length) {
    Decode(Name, At, Length);
    // Cut is where character number NAMESHOWN starts, so the text before it holds one character
    // fewer and leaves room for the ellipsis.
    if (++Characters == NAMESHOWN) Cut = At;
  }
  if (Characters <= NAMESHOWN) return HtmlEscape(Name);
  return "<span class=\"cut\" title=\"" + HtmlEscape(Name) + "\">" +
         HtmlEscape(Name.substr(0, Cut)) + "&hellip;</span>";
}

std::string NameSkeleton(const std::string& Name) {
  std::string S;
  for (size_t At = 0, Length = 0; At < Name.size(); At += Length) {
    const char32_t C = Decode(Name, At, Length);
    if (Invisible(C)) continue;
    if (Length == 1) {
      char A = static_cast<char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
      if (A == '0') A = 'o';
      if (A == '1' || A == 'i' || A == '|') A = 'l';
      S += A;
    } else if (const char L = LatinLookAlike(C)) {
      S += L == 'i' ? 'l' : L;
    } else {
      S += Name.substr(At, Length);
    }
  }
  return S;
}

std::set<std::string> LookAlikeSkeletons(
    const std::vector<std::pair<std::string, std::string>>& NamesAndIds) {
  std::map<std::string, std::pair<std::string, std::string>> First;  // skeleton -> name, id
  std::set<std::string> Shared;
  for (const auto& [Name, Id] : NamesAndIds) {
    const std::string Skeleton = NameSkeleton(Name);
    const auto [It, New] = First.try_emplace(Skeleton, Name, Id);
    // First keeps the first name and id seen for a skeleton. An exact repeat is no clash, but
    // "AES" and "aes" share the skeleton "aes" and differ, so it is marked.
    if (!New && (It->second.first != Name || It->second.second != Id)) Shared.insert(Skeleton);
  }
  return Shared;
}

}  // namespace trelvik
