/*
 * Takes a report line's key from before its first tab and its score from after its last, ignoring
 * what lies between.
 */
#include "app/ReportLines.h"

#include "app/TextConvert.h"
#include "base/CharPos.h"

namespace trelvik {

std::string FunctionKey(const std::string& Line) {
  return Copy(Line, 1, CharPos('\t', Line) - 1);
}

std::string ScoreField(const std::string& Line) {
  return Copy(Line, LastCharPos('\t', Line) + 1, static_cast<int>(Line.size()));
}

std::string ShortScore(const std::string& Line) {
  return Copy(Line, LastCharPos('\t', Line) + 1, 5);
}

}  // namespace trelvik
