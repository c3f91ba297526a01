#pragma once
// Character positions in texts, 1-based as the registry, the report and the loader count them.

#include <string_view>

namespace trelvik {

// Position of the Occurrence-th SearchCharacter at or after StartPos; 0 when there is none or
// the arguments are out of range.
int CharPosEy(char SearchCharacter, std::string_view SourceString, int Occurrence, int StartPos);

// Position of the first Chr in Str; 0 when there is none.
int CharPos(char Chr, std::string_view Str);

}  // namespace trelvik
