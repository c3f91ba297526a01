/*
 * Linear searches for a character in a text; the first-match form is the general one with both
 * counts at 1.
 */
#include "base/CharPos.h"

namespace trelvik {

int CharPosEy(char SearchCharacter, std::string_view SourceString, int Occurrence, int StartPos) {
  const int length = static_cast<int>(SourceString.size());
  if (length == 0 || Occurrence <= 0 || StartPos <= 0 || StartPos > length) return 0;
  for (int pos = StartPos; pos <= length; ++pos) {
    // Occurrence drops only on a match: 'a' in "banana" with Occurrence 2 and StartPos 3 matches
    // at 4, then returns 6.
    if (SourceString[static_cast<size_t>(pos - 1)] == SearchCharacter && --Occurrence == 0) {
      return pos;
    }
  }
  return 0;
}

int CharPos(char Chr, std::string_view Str) {
  return CharPosEy(Chr, Str, 1, 1);
}

}  // namespace trelvik
