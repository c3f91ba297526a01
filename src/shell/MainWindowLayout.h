#pragma once
// The widgets of the main window at their places, under the names of the controls they show.
// The layout knows nothing of the commands; the main window binds them.

#include <QColor>
#include <string>
#include <vector>

#include "shell/MainWindowPlaces.h"

class QWidget;
class QToolButton;
class QPushButton;
class QCheckBox;
class QLineEdit;
class QGroupBox;
class QPlainTextEdit;
class QStatusBar;
class QLabel;
class QProgressBar;

namespace trelvik {

// Turns a colour value stored blue-green-red (low byte red) into a colour.
QColor ColorFromBGR(unsigned Value);

struct TMainWindowWidgets {
  QWidget* Panel1;
  QToolButton* SaveAsSpeedButton;
  QToolButton* PrintSpeedButton;
  QToolButton* AboutSpeedButton;
  QPushButton* ValidateButton;
  QPushButton* BenchmarkButton;
  QCheckBox* ShowErrorDialogCheckBox;
  QLineEdit* AlignCheckEdit;
  QPushButton* AlignCheckButton;
  QLineEdit* ResultEdit;
  QGroupBox* FunctionSelectionRadioGroup;
  QPushButton* BitBtn1;
  QPlainTextEdit* ReportRichEdit;
  QPushButton* ClearButton;
  QPushButton* CleanButton;
  QPushButton* ValidateAllButton;
  QPushButton* BenchmarkAllButton;
  QLineEdit* SpreadBench1Edit;
  QLineEdit* SpreadBench2Edit;
  QLineEdit* FunctionNameEdit;
  QLineEdit* MaxSpreadBenchPercentageEdit;
  QLineEdit* AlignSpreadBench1Edit;
  QLineEdit* AlignSpreadBench2Edit;
  QLineEdit* AlignMaxSpreadBenchPercentageEdit;
  QLineEdit* AlignFunctionName1Edit;
  QLineEdit* AlignFunctionName2Edit;
  QPushButton* BenchTestButton;
  QPushButton* CloseBitBtn;
  QStatusBar* StatusBar1;
  QLabel* StatusText;
  QLabel* SummaryText;
  QProgressBar* Progress;
};

// Creates every control as a child of Window and sizes Window's client area (its smallest).
TMainWindowWidgets CreateMainWindowWidgets(QWidget* Window);

// Places the controls for Window's size: at the window's own size as created, and when it is
// larger, the list and the report grown into the extra room.
void LayOutMainWindowWidgets(const TMainWindowWidgets& W, QWidget* Window);

// Whether a report line is a failed verdict or a failed benchmark (drawn in another colour).
bool ReportLineFailed(const std::string& Line);

// Gives the report tab stops at these points from its left edge, without line wrapping.
void SetReportTabStops(QPlainTextEdit* Report, const std::vector<int>& Points);

}  // namespace trelvik
