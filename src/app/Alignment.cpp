// Alignment spread, Align Check and the test-data thinning.
#include "app/Alignment.h"

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/MainUnit.h"
#include "app/ReportLines.h"
#include "app/TextConvert.h"
#include "base/CharPos.h"
#include "base/Exceptions.h"
#include "base/FileSystem.h"
#include "base/StringList.h"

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

void TMainForm::AlignmentTest() {
  const int count = ReportRichEdit.Count();
  if (count < 2) return;
  AlignSpreadBench1Edit.Text.clear();
  AlignSpreadBench2Edit.Text.clear();
  AlignMaxSpreadBenchPercentageEdit.Text.clear();
  AlignFunctionName1Edit.Text.clear();
  AlignFunctionName2Edit.Text.clear();
  double maxSpread = 0;
  for (int i = 0; i < count - 1; ++i) {
    const std::string line1 = ReportRichEdit.Get(i);
    const std::string name1 = FunctionKey(line1);
    for (int j = i + 1; j < count; ++j) {
      const std::string line2 = ReportRichEdit.Get(j);
      const std::string name2 = FunctionKey(line2);
      if (VariantKey(name1) != VariantKey(name2)) continue;
      if (!IsVariantLetter(name1) || !IsVariantLetter(name2)) continue;
      const std::string text1 = ShortScore(line1);
      const std::string text2 = ShortScore(line2);
      double b1 = 0, b2 = 0;
      if (!TryStrToFloat(text1, b1)) b1 = 0;
      if (!TryStrToFloat(text2, b2)) b2 = 0;
      const double average = (b1 + b2) / 2;
      // The floating-point unit would trap these; the error ends the analysis.
      if (average == 0) {
        if (b1 == b2) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
      }
      const double spread = 100 * std::fabs(b1 - b2) / average;
      if (spread > maxSpread) {
        maxSpread = spread;
        AlignSpreadBench1Edit.Text = text1;
        AlignSpreadBench2Edit.Text = text2;
        AlignMaxSpreadBenchPercentageEdit.Text = FormatFixed(maxSpread, 1);
        AlignFunctionName1Edit.Text = name1;
        AlignFunctionName2Edit.Text = name2;
        Repaint();
      }
    }
  }
}

void TMainForm::AlignCheckButtonClick(TObject* /*Sender*/) {
  AlignCheckEdit.Text.clear();
  AlignCheckEdit.Color = clGreen;
  Repaint();
  for (int i = 0; i < FunctionSelectionRadioGroup.Count(); ++i) {
    FunctionSelectionRadioGroup.SetItemIndex(i);
    const std::string name = FunctionSelectionRadioGroup.SelectedItem();
    ReportRichEdit.Add(name + "\t" + AlignmentDigit(IDCTFunction));
  }
  const int count = ReportRichEdit.Count();
  for (int j = 0; j < count; ++j) {
    for (auto& slot : AlignStringArray) slot.clear();
    const std::string lineJ = ReportRichEdit.Get(j);
    const auto keyOf = [](const std::string& Line) {
      const std::string key = FunctionKey(Line);
      return Line.find('_') != std::string::npos ? VariantKey(key) : key;
    };
    const auto digitOf = [](const std::string& Line) {
      return Copy(Line, CharPos('\t', Line) + 1, 1);
    };
    const std::string key1 = keyOf(lineJ);
    AlignStringArray[0] = digitOf(lineJ);
    int filled = 1;
    for (int k = j + 1; k < count; ++k) {
      const std::string lineK = ReportRichEdit.Get(k);
      // Only four slots are compared; further variants of the group are not looked at.
      if (filled < 4 && keyOf(lineK) == key1) AlignStringArray[filled++] = digitOf(lineK);
    }
    for (int a = 0; a < 3; ++a) {
      for (int b = a + 1; b < 4; ++b) {
        if (!AlignStringArray[a].empty() && AlignStringArray[a] == AlignStringArray[b]) {
          AlignCheckEdit.Text = key1;
          AlignCheckEdit.Color = clRed;
          Repaint();
          return;
        }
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
    const std::string path = dir + "/" + name;
    do {
      ThinTestDataFile(path, ProgramRandom);
    } while (GetFileSize(path) > THINNINGSIZELIMIT);
  }
}

}  // namespace trelvik
