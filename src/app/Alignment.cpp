// Alignment spread, Align Check and the test-data thinning.
#include "app/Alignment.h"

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/StringList.h"
#include "base/TextConvert.h"

namespace trelvik {
namespace {

// The function name without its final underscore and variant letter.
std::string VariantKey(const std::string& Key) {
  return Copy(Key, 1, static_cast<int>(Key.size()) - 2);
}

bool IsVariantLetter(const std::string& Name) {
  if (Name.empty()) return false;
  const char letter = Name.back();
  return letter >= 'a' && letter <= 'd';
}

}  // namespace

void TMainForm::ShowNoAlignmentSpread() {
  AlignSpreadBench1Edit.Text.clear();
  AlignSpreadBench2Edit.Text.clear();
  AlignMaxSpreadBenchPercentageEdit.Text.clear();
  AlignFunctionName1Edit.Text.clear();
  AlignFunctionName2Edit.Text.clear();
}

void TMainForm::AlignmentTest() {
  // The boxes always describe the report as it is: with no pair of variants they are empty.
  ShowNoAlignmentSpread();
  const std::vector<TReportRecord>& records = ReportRichEdit.Records();
  double maxSpread = 0;
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const TReportRecord& r1 = records[i];
    if (r1.Kind != TReportKind::Score || !IsVariantLetter(r1.FunctionName)) continue;
    for (size_t j = i + 1; j < records.size(); ++j) {
      const TReportRecord& r2 = records[j];
      if (r2.Kind != TReportKind::Score || !IsVariantLetter(r2.FunctionName)) continue;
      if (VariantKey(r1.FunctionName) != VariantKey(r2.FunctionName)) continue;
      // Equal scores agree, whatever their value (0 and 0 included).
      const double spread =
          r1.Score == r2.Score ? 0.0
                               : 100 * std::fabs(r1.Score - r2.Score) / ((r1.Score + r2.Score) / 2);
      if (spread > maxSpread) {
        maxSpread = spread;
        AlignSpreadBench1Edit.Text = FormatFixed(r1.Score, 0);
        AlignSpreadBench2Edit.Text = FormatFixed(r2.Score, 0);
        AlignMaxSpreadBenchPercentageEdit.Text = FormatFixed(maxSpread, 1);
        AlignFunctionName1Edit.Text = r1.FunctionName;
        AlignFunctionName2Edit.Text = r2.FunctionName;
        Repaint();
      }
    }
  }
}

void TMainForm::AlignCheckButtonClick(TObject* /*Sender*/) {
  AlignCheckEdit.Text.clear();
  AlignCheckEdit.Color = clGreen;
  Repaint();
  // The kernels themselves, not whatever the report held before: a kernel's earlier lines
  // carry the same digit and are no fault.
  std::vector<TReportRecord> kernels;
  for (int i = 0; i < FunctionSelectionRadioGroup.Count(); ++i) {
    FunctionSelectionRadioGroup.SetItemIndex(i);
    kernels.push_back(TReportRecord::AlignCheckLine(FunctionSelectionRadioGroup.SelectedItem(),
                                                    FState.CurrentAlignmentDigit()));
    ReportRichEdit.Add(kernels.back());
  }
  const auto keyOf = [](const std::string& Name) {
    return Name.find('_') != std::string::npos ? VariantKey(Name) : Name;
  };
  // The first group, in list order, two of whose variants share a digit.
  for (size_t j = 0; j < kernels.size(); ++j) {
    const std::string key = keyOf(kernels[j].FunctionName);
    for (size_t k = j + 1; k < kernels.size(); ++k) {
      if (keyOf(kernels[k].FunctionName) == key && kernels[k].Digit == kernels[j].Digit) {
        AlignCheckEdit.Text = key;
        AlignCheckEdit.Color = clRed;
        Repaint();
        return;
      }
    }
  }
}

namespace {

// The lines still present, as a Fenwick tree of 0/1 counts, so that "line r of the current
// list" is found without moving the lines that follow it on every deletion.
class TLiveLines {
 public:
  explicit TLiveLines(int Count) : FTree(static_cast<size_t>(Count) + 1, 0) {
    for (int i = 1; i <= Count; ++i) {
      FTree[static_cast<size_t>(i)] += 1;
      const int parent = i + (i & -i);
      if (parent <= Count) FTree[static_cast<size_t>(parent)] += FTree[static_cast<size_t>(i)];
    }
    while (FTop * 2 <= Count) FTop *= 2;
  }
  // Index in the original list of the line at position Position (from 0) of the current one.
  int Find(int Position) const {
    int at = 0, left = Position + 1;
    for (int step = FTop; step > 0; step /= 2) {
      const int next = at + step;
      if (next < static_cast<int>(FTree.size()) && FTree[static_cast<size_t>(next)] < left) {
        at = next;
        left -= FTree[static_cast<size_t>(next)];
      }
    }
    return at;  // 1-based 'at + 1' holds it; as a 0-based index that is 'at'
  }
  void Remove(int Index) {
    for (int i = Index + 1; i < static_cast<int>(FTree.size()); i += i & -i)
      FTree[static_cast<size_t>(i)] -= 1;
  }

 private:
  std::vector<int> FTree;
  int FTop = 1;
};

}  // namespace

void ThinTestDataFile(const std::string& Path, TRandomGenerator& Random) {
  TStringList list;
  list.LoadFromFile(Path);
  const int original = list.Count();
  if (original < THINNINGMINLINES) {
    throw Exception("IDCTDataFile: " + std::filesystem::path(Path).filename().string() +
                    " has too few lines to thin: " + std::to_string(original));
  }
  TLiveLines live(original);
  std::vector<bool> removed(static_cast<size_t>(original), false);
  int count = original;
  for (int n = 0; n < NoOfDatasetsRemove; ++n) {
    const int range = count - 1 - NoOfDatasetsRemove;
    int r = static_cast<int>(Random.Random(static_cast<uint32_t>(range)));
    if (r % 2 != 0) ++r;
    // Line r+1 goes first, then line r: the coefficient line and its quantisation line.
    const int second = live.Find(r + 1);
    const int first = live.Find(r);
    live.Remove(second);
    live.Remove(first);
    removed[static_cast<size_t>(second)] = true;
    removed[static_cast<size_t>(first)] = true;
    count -= 2;
  }
  TStringList thinned;
  thinned.Lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < original; ++i) {
    if (!removed[static_cast<size_t>(i)])
      thinned.Lines.push_back(std::move(list.Lines[static_cast<size_t>(i)]));
  }
  thinned.SaveToFile(Path);
}

void TMainForm::BitBtn1Click(TObject* /*Sender*/) {
  const std::string dir = FPlatform.OS().ProgramDirectory();
  for (const char* name : {BENCHMARKDATAFILENAME, VALIDATEDATAFILENAME}) {
    const std::string path = PathInDirectory(dir, name);
    do {
      ThinTestDataFile(path, FState.ProgramRandom);
    } while (GetFileSize(path) > THINNINGSIZELIMIT);
  }
}

}  // namespace trelvik
