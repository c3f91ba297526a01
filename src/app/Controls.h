#pragma once
// The main window's controls as plain state. Commands change this state and ask for a repaint;
// the Qt window draws it and forwards the user's clicks. Nothing here knows about Qt.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ReportRecord.h"

namespace trelvik {

// A colour as the window stores it: 0x00BBGGRR, or one of the system colours below (high bit
// set), which the window maps to the desktop's palette.
using TColor = uint32_t;
inline constexpr TColor clInfoBk = 0x80000018;    // tooltip background
inline constexpr TColor clInfoText = 0x80000017;  // tooltip text
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clGreen = 0x0000FF00;   // verdict boxes: all well
inline constexpr TColor clYellow = 0x0000FFFF;  // verdict boxes: worth a look
inline constexpr TColor clRed = 0x000000FF;     // verdict boxes: at fault
inline constexpr TColor AlignCheckEditColor = 14811135;

// Base of everything that can be the sender of an event (a button, the selection list).
struct TObject {};

struct TButton : TObject {
  std::string Caption;
  std::string Hint;
  bool Enabled = true;
  bool Visible = true;
};

// A command's button reads "Running" while the command runs and its own caption again when the
// command ends, also when an error ends it.
class TRunningCaption {
 public:
  TRunningCaption(TButton& Button, std::string IdleCaption)
      : FButton(Button), FIdleCaption(std::move(IdleCaption)) {
    FButton.Caption = "Running";
  }
  ~TRunningCaption() { FButton.Caption = FIdleCaption; }
  TRunningCaption(const TRunningCaption&) = delete;
  TRunningCaption& operator=(const TRunningCaption&) = delete;

 private:
  TButton& FButton;
  std::string FIdleCaption;
};

struct TCheckBox : TObject {
  std::string Caption;
  bool Checked = false;
};

struct TEdit : TObject {
  std::string Text;
  TColor Color = clInfoBk;
  bool ReadOnly = false;
  bool Visible = true;
};

struct TStatusBar : TObject {
  std::string SimpleText;
  std::string SummaryText;  // the second field: the last whole run's counts or fastest kernel
};

// The single-choice selection list. Setting the selected index clamps it to -1 .. count-1 and,
// when the value changes, fires OnClick once before returning: callers that walk the list rely
// on the current kernel being updated when SetItemIndex returns.
class TRadioGroup : public TObject {
 public:
  std::string Caption;
  std::function<void()> OnClick;

  void AddItem(const std::string& Text) { FItems.push_back(Text); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Item(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  const std::vector<std::string>& Items() const { return FItems; }
  int ItemIndex() const { return FItemIndex; }
  // The text of the selected item; std::out_of_range when nothing is selected.
  const std::string& SelectedItem() const { return Item(FItemIndex); }
  void SetItemIndex(int Value);
  // Removes every item and selects nothing, without firing the event.
  void ClearItems();

 private:
  std::vector<std::string> FItems;
  int FItemIndex = -1;
};

// The read-only report pane: records (ReportRecord.h) with exactly the operations the report
// relies on. The text lines are rendered from the records as they are added, so the window,
// Save, Print and the run logs read the same lines the records stand for.
class TReportRichEdit : public TObject {
 public:
  std::string FontName = "MS Sans Serif";
  int FontSize = 8;           // points
  std::vector<int> TabStops;  // points from the left edge
  int CaretResetCount = 0;    // how often the caret was put at the start and scrolled to it

  void Clear();
  void Add(TReportRecord Record);
  // A line from outside the commands, read into the record it renders back to.
  void Add(const std::string& Line) { Add(TReportRecord::FromLine(Line)); }
  int Count() const { return static_cast<int>(FRecords.size()); }
  const TReportRecord& Record(int Index) const { return FRecords.at(static_cast<size_t>(Index)); }
  const std::vector<TReportRecord>& Records() const { return FRecords; }
  const std::string& Get(int Index) const { return FLines.at(static_cast<size_t>(Index)); }
  void Delete(int Index);
  void Exchange(int Index1, int Index2);
  const std::vector<std::string>& Lines() const { return FLines; }
  void SetTabStops(std::vector<int> Points) { TabStops = std::move(Points); }
  // Plain text, one line per report line, each ended by CR LF; replaces the file atomically.
  void SaveToFile(const std::string& Path) const;
  void MoveCaretToStartAndScroll() { ++CaretResetCount; }

 private:
  std::vector<TReportRecord> FRecords;
  std::vector<std::string> FLines;  // FRecords rendered, index for index
};

// Where a long command ("All" commands, Bench Test) is, for the window's progress
// bar. Index counts from 0 among Total entries; Run counts from 1 among Runs repetitions.
struct TProgress {
  bool Active = false;
  std::string Command;  // caption of the button that started it, e.g. "Validate All"
  int Index = 0;
  int Total = 0;
  int Run = 0;
  int Runs = 0;
};

}  // namespace trelvik
