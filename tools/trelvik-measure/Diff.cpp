/*
 * Compares two results files kernel by kernel and turns the outcome into a table and an exit code.
 * RunDiff reads all its arguments first, so a usage error ends it before a file is opened. It then
 * prints the whole table and only afterwards applies the optional slow-down limit, which
 * Percentage has parsed.
 */
#include "Diff.h"

#include <cmath>
#include <cstdlib>

#include "results/ResultsFile.h"
#include "results/RunDiff.h"

namespace trelvik {

const char* const DiffHelp =
    "Usage: trelvik-measure diff OLD.jsonl NEW.jsonl [--markdown] [--fail-above=PCT]\n"
    "Per kernel the latest median ns/block of each file (the repeated timings of\n"
    "trelvik-measure timing, else a benchmark's ns/block), the change in percent and the\n"
    "Mann-Whitney U test's p where both sides have repeated timings; \"~\" marks a change the\n"
    "test does not find at 5%. --markdown prints a Markdown table.\n"
    "  --fail-above=PCT  exit with 3 when a kernel got slower by more than PCT percent and\n"
    "                    the U test finds the change (or cannot test it: a side without\n"
    "                    repeated timings); each such kernel is named on standard error\n"
    "Exit codes: 0 compared (with --fail-above: and no kernel slowed down beyond PCT), 1 a file\n"
    "could not be read, 2 a usage error, 3 a slow-down beyond --fail-above.\n";

namespace {

// A percentage of 0 or more, "%" allowed after it; negative when Text is none.
double Percentage(std::string Text) {
  // One percent sign is dropped, so "5%" and "5" both give 5, while "5%%" keeps one and is refused
  // below.
  if (!Text.empty() && Text.back() == '%') Text.pop_back();
  char* End = nullptr;
  const double V = std::strtod(Text.c_str(), &End);
  // The number must use up the whole text, so "5x" gives -1. strtod also reads "inf" and "nan",
  // which the test for a finite value turns away.
  return Text.empty() || *End != '\0' || !std::isfinite(V) || V < 0 ? -1 : V;
}

}  // namespace

int RunDiff(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  std::vector<std::string> Files;
  bool Markdown = false;
  double FailAbove = -1;  // no gate
  std::string FailText;   // as given
  const std::string FailOption = "--fail-above=";
  // Args[0] is the command word itself.
  for (size_t I = 1; I < Args.size(); ++I) {
    if (Args[I] == "--help" || Args[I] == "-h") {
      Out << DiffHelp;
      return 0;
    }
    if (Args[I] == "--markdown")
      Markdown = true;
    else if (Args[I].rfind(FailOption, 0) == 0) {
      FailText = Args[I].substr(FailOption.size());
      FailAbove = Percentage(FailText);
      // Returning here keeps the -1 of a bad percentage from being taken for the -1 that means no
      // gate.
      if (FailAbove < 0) {
        Err << "trelvik-measure: " << Args[I] << ": not a percentage of 0 or more\n" << DiffHelp;
        return 2;
      }
    } else if (Args[I].rfind("--", 0) == 0) {
      Err << "trelvik-measure: unknown option " << Args[I] << "\n" << DiffHelp;
      return 2;
    } else
      Files.push_back(Args[I]);
  }
  if (Files.size() != 2) {
    Err << "trelvik-measure: diff needs two results files\n" << DiffHelp;
    return 2;
  }
  try {
    const std::vector<TKernelChange> Changes =
        DiffRuns(ReadResults(Files[0]), ReadResults(Files[1]));
    Out << DiffTable(Changes, Markdown);
    if (FailAbove < 0) return 0;
    bool Beyond = false;
    for (const TKernelChange& C : Changes) {
      // The limit itself still passes: with 5, a change of 5.0 is skipped and 5.1 goes on. Since
      // the limit is never negative here, a kernel that got faster cannot trip it.
      if (!C.ChangePercent || *C.ChangePercent <= FailAbove) continue;
      // A change the U test could not look at counts: the gate must not pass by default.
      if (C.P && !C.Significant) continue;
      Beyond = true;
      Err << "trelvik-measure: " << C.Name << " slower by " << FormatChange(C)
          << (C.P ? " (p " + FormatP(C.P) + ")" : std::string(" (not tested: no repeated timings)"))
          << ", beyond --fail-above=" << FailText << "\n";
    }
    return Beyond ? 3 : 0;
  } catch (const std::exception& E) {
    Err << "trelvik-measure: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace trelvik
