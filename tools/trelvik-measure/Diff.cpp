#include "Diff.h"

#include "results/ResultsFile.h"
#include "results/RunDiff.h"

namespace trelvik {

const char* const DiffHelp =
    "Usage: trelvik-measure diff OLD.jsonl NEW.jsonl [--markdown]\n"
    "Per kernel the latest median ns/block of each file (the repeated timings of\n"
    "trelvik-measure timing, else a benchmark's ns/block), the change in percent and the\n"
    "Mann-Whitney U test's p where both sides have repeated timings; \"~\" marks a change the\n"
    "test does not find at 5%. --markdown prints a Markdown table.\n";

int RunDiff(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  std::vector<std::string> Files;
  bool Markdown = false;
  for (size_t I = 1; I < Args.size(); ++I) {
    if (Args[I] == "--help" || Args[I] == "-h") {
      Out << DiffHelp;
      return 0;
    }
    if (Args[I] == "--markdown")
      Markdown = true;
    else if (Args[I].rfind("--", 0) == 0) {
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
    Out << DiffTable(DiffRuns(ReadResults(Files[0]), ReadResults(Files[1])), Markdown);
    return 0;
  } catch (const std::exception& E) {
    Err << "trelvik-measure: " << E.what() << "\n";
    return 1;
  }
}

}  // namespace trelvik
