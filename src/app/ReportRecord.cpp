/*
 * Builds report records and converts them to and from the tab-separated line the pane shows. Each
 * factory sets the fields its kind needs and leaves the rest at their defaults. Render writes the
 * line from those fields; FromLine goes the other way, trying the known shapes in turn and falling
 * back to a Text record that holds the line untouched. Key and SortValue supply the name and the
 * number that cleaning and sorting work with.
 */
#include "app/ReportRecord.h"

#include <utility>
#include <vector>

#include "base/TextConvert.h"

namespace trelvik {
namespace {

// Empty fields are kept, so there is one field more than there are tabs: "a", tab, tab, "7" gives
// "a", "" and "7". Even an empty line gives one field, which is why FromLine may count on a first
// one.
std::vector<std::string> SplitAtTabs(const std::string& Line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = Line.find('\t', start);
    fields.push_back(
        Line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

TReportRecord TReportRecord::Verdict(std::string Name, char Digit, bool Passed, int FailedTest,
                                     std::string Reason) {
  TReportRecord r;
  r.Kind = TReportKind::Verdict;
  r.FunctionName = std::move(Name);
  r.Digit = Digit;
  r.Passed = Passed;
  r.FailedTest = FailedTest;
  r.Reason = std::move(Reason);
  return r;
}

TReportRecord TReportRecord::ScoreLine(std::string Name, char Digit, double Score,
                                       std::array<int64_t, 2> Ticks) {
  TReportRecord r;
  r.Kind = TReportKind::Score;
  r.FunctionName = std::move(Name);
  r.Digit = Digit;
  r.Score = Score;
  r.Ticks = Ticks;
  return r;
}

TReportRecord TReportRecord::BenchmarkFailure(std::string Name, std::string Reason, char Digit) {
  TReportRecord r;
  r.Kind = TReportKind::BenchmarkFailure;
  r.FunctionName = std::move(Name);
  r.Digit = Digit;
  r.Reason = std::move(Reason);
  return r;
}

TReportRecord TReportRecord::AlignCheckLine(std::string Name, char Digit) {
  TReportRecord r;
  r.Kind = TReportKind::AlignCheck;
  r.FunctionName = std::move(Name);
  r.Digit = Digit;
  return r;
}

TReportRecord TReportRecord::FromLine(const std::string& Line) {
  const std::vector<std::string> f = SplitAtTabs(Line);
  const bool digitField = f.size() >= 2 && f[1].size() == 1;
  // The middle field is a word here, so digitField is false and none of the shapes below would
  // match. The line does not carry the entry digit, so the record gets the default '0'.
  if (f.size() == 3 && f[1] == "Failed" && f[2] == std::to_string(FAILEDSCORE))
    return BenchmarkFailure(f[0]);
  // The failing test and its reason are not in the text; they stay 0 and empty.
  if (f.size() == 3 && digitField && (f[2] == "Passed" || f[2] == "Failed"))
    return Verdict(f[0], f[1][0], f[2] == "Passed");
  // "812" renders back as "812" and becomes a score; "812.5" would lose its fraction, so that line
  // stays Text.
  double score = 0;
  // Only a score that renders back to the same text is read as one.
  if (f.size() == 3 && digitField && TryStrToFloat(f[2], score) && FormatFixed(score, 0) == f[2])
    return ScoreLine(f[0], f[1][0], score);
  if (f.size() == 2 && digitField) return AlignCheckLine(f[0], f[1][0]);
  TReportRecord r;
  r.Line = Line;
  return r;
}

std::string TReportRecord::Render() const {
  switch (Kind) {
    case TReportKind::Verdict:
      return FunctionName + '\t' + Digit + '\t' + (Passed ? "Passed" : "Failed");
    case TReportKind::Score:
      return FunctionName + '\t' + Digit + '\t' + FormatFixed(Score, 0);
    case TReportKind::BenchmarkFailure:
      return FunctionName + "\tFailed\t" + std::to_string(FAILEDSCORE);
    case TReportKind::AlignCheck:
      return FunctionName + '\t' + Digit;
    case TReportKind::Text:
      break;
  }
  return Line;
}

std::string TReportRecord::Key() const {
  if (Kind != TReportKind::Text) return FunctionName;
  const size_t tab = Line.find('\t');
  return tab == std::string::npos ? std::string() : Line.substr(0, tab);
}

// Kinds without a sort value return the default Score of 0, so ask HasSortValue first.
double TReportRecord::SortValue() const {
  return Kind == TReportKind::BenchmarkFailure ? FAILEDSCORE : Score;
}

}  // namespace trelvik
