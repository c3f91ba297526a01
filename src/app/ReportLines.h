#pragma once
// The fields of a report line ("name TAB digit TAB verdict or score"), as the report
// operations, the spread checks and the alignment analysis read them.

#include <string>

namespace trelvik {

// The function key: the text before the first tab (empty for a line without one).
std::string FunctionKey(const std::string& Line);
// The score field: the whole text after the last tab.
std::string ScoreField(const std::string& Line);
// The score as the spread checks read it: at most five characters after the last tab.
std::string ShortScore(const std::string& Line);

}  // namespace trelvik
