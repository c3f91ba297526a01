// The window offscreen: its controls as the table places them, clicks that reach the commands,
// the settings file, printing and the guard that keeps input out while a command runs.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShellTestSupport.h"
#include "base/Exceptions.h"
#include "shell/AboutBox.h"
#include "shell/MainWindowLayout.h"

namespace trelvik::test {
namespace {

// Binary mode keeps carriage returns and PDF bytes exactly as they lie on disk, which the save and
// print tests compare. A file that cannot be opened gives an empty string, so a missing file shows
// up as a failed comparison in the caller.
std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

class MainWindowTest : public ShellFixture {
 protected:
  QWidget* Control(const char* Name) const { return Window->findChild<QWidget*>(Name); }
};

TEST_F(MainWindowTest, ControlsStandWhereTheTablePutsThem) {
  struct TPlace {
    const char* Name;
    int Left, Top, Width, Height;
    const char* Caption;  // button or check box text, "" for none
  };
  // Written out by hand and not read from MAINWINDOWPLACES: a number changed by mistake in the
  // shared table fails here, while the next test would simply follow it.
  const TPlace Places[] = {
      {"Panel1", 0, 0, 948, 49, ""},
      {"SaveAsSpeedButton", 24, 16, 23, 22, ""},
      {"PrintSpeedButton", 56, 16, 23, 22, ""},
      {"AboutSpeedButton", 88, 16, 23, 22, ""},
      {"ValidateButton", 32, 86, 97, 33, "Validate"},
      {"BenchmarkButton", 32, 136, 97, 33, "Benchmark"},
      {"ShowErrorDialogCheckBox", 24, 192, 97, 17, "ShowErrorDialogCheckBox"},
      {"AlignCheckEdit", 8, 233, 146, 21, ""},
      {"AlignCheckButton", 40, 268, 75, 25, "Align Check"},
      {"ResultEdit", 24, 367, 121, 21, ""},
      {"FunctionSelectionRadioGroup", 160, 66, 297, 447, ""},
      {"BitBtn1", 160, 544, 75, 25, "BitBtn1"},
      {"ReportRichEdit", 463, 73, 314, 440, ""},
      {"ClearButton", 464, 527, 75, 25, "Clear"},
      {"CleanButton", 464, 559, 75, 25, "Clean"},
      {"ValidateAllButton", 553, 525, 105, 49, "Validate All"},
      {"BenchmarkAllButton", 664, 525, 113, 49, "Benchmark All"},
      {"SpreadBench1Edit", 793, 71, 121, 21, ""},
      {"SpreadBench2Edit", 793, 111, 121, 21, ""},
      {"FunctionNameEdit", 793, 151, 144, 21, ""},
      {"MaxSpreadBenchPercentageEdit", 793, 191, 121, 21, ""},
      {"AlignSpreadBench1Edit", 792, 247, 121, 21, ""},
      {"AlignSpreadBench2Edit", 792, 287, 121, 21, ""},
      {"AlignMaxSpreadBenchPercentageEdit", 793, 327, 121, 21, ""},
      {"AlignFunctionName1Edit", 793, 367, 144, 21, ""},
      {"AlignFunctionName2Edit", 793, 407, 144, 21, ""},
      {"BenchTestButton", 815, 439, 75, 25, "Bench Test"},
      {"CloseBitBtn", 865, 559, 75, 25, "&Close"},
      {"StatusBar1", 0, 598, 948, 19, ""},
  };
  // The height follows from the last row: the status bar starts at 598 and is 19 high, so it ends
  // at 617.
  EXPECT_EQ(Window->size(), QSize(948, 617));
  for (const TPlace& P : Places) {
    SCOPED_TRACE(P.Name);
    QWidget* Widget = Control(P.Name);
    ASSERT_NE(Widget, nullptr);
    EXPECT_EQ(Widget->geometry(), QRect(P.Left, P.Top, P.Width, P.Height));
    // The check box counts as a button too, since QCheckBox derives from QAbstractButton. For
    // edits, panels and the list the cast gives null and the caption is not looked at.
    if (auto* Button = qobject_cast<QAbstractButton*>(Widget); Button && P.Caption[0] != '\0') {
      EXPECT_EQ(Button->text().toStdString(), P.Caption);
    }
  }
  // Hidden controls, the tool buttons' hints and pictures, the list's caption.
  EXPECT_FALSE(Control("ResultEdit")->isVisible());
  EXPECT_FALSE(Control("BitBtn1")->isVisible());
  EXPECT_EQ(Control("SaveAsSpeedButton")->toolTip(), "Save Results");
  EXPECT_EQ(Control("PrintSpeedButton")->toolTip(), "Print Results");
  EXPECT_EQ(Control("AboutSpeedButton")->toolTip(), "");
  for (const char* Name : {"SaveAsSpeedButton", "PrintSpeedButton", "AboutSpeedButton"}) {
    auto* Button = qobject_cast<QToolButton*>(Control(Name));
    EXPECT_TRUE(Button->text().isEmpty() || Button->toolButtonStyle() == Qt::ToolButtonIconOnly);
    EXPECT_FALSE(Button->icon().pixmap(16, 16, QIcon::Normal).isNull()) << Name;
    EXPECT_NE(Button->icon().pixmap(16, 16, QIcon::Normal).toImage(),
              Button->icon().pixmap(16, 16, QIcon::Disabled).toImage())
        << Name << ": the disabled picture is a state of its own";
  }
  EXPECT_EQ(Window->Widgets().FunctionSelectionRadioGroup->title(), "Function Selection");
  EXPECT_EQ(Window->Widgets().ValidateAllButton->font().styleHint(), QFont::Serif);
}

// The table the Win32 window is laid out from too: the Qt window must stand on every row of it.
TEST_F(MainWindowTest, EveryControlOfTheSharedTableStandsOnItsRow) {
  for (const TControlPlace& P : MAINWINDOWPLACES) {
    SCOPED_TRACE(P.Name);
    QWidget* Widget = Control(P.Name);
    ASSERT_NE(Widget, nullptr);
    EXPECT_EQ(Widget->geometry(), QRect(P.Left, P.Top, P.Width, P.Height));
    if (P.Label[0] != '\0') {
      auto* Label = Window->findChild<QLabel*>(QString(P.Name) + "Label");
      ASSERT_NE(Label, nullptr);
      EXPECT_EQ(Label->text().toStdString(), P.Label);
      EXPECT_EQ(Label->pos(), QPoint(P.Left, P.Top - RESULTLABELABOVE));
    }
  }
  for (const THeadingPlace& H : MAINWINDOWHEADINGS) {
    auto* Label = Window->findChild<QLabel*>(H.Name);
    ASSERT_NE(Label, nullptr) << H.Name;
    EXPECT_EQ(Label->text().toStdString(), H.Caption);
    EXPECT_EQ(Label->pos(), QPoint(H.Left, H.Top));
  }
}

TEST_F(MainWindowTest, LabelsStandSixteenPixelsAboveTheirBoxes) {
  const std::pair<const char*, const char*> Labels[] = {
      {"SpreadBench1Edit", "Benchmark 1"},
      {"SpreadBench2Edit", "Benchmark 2"},
      {"FunctionNameEdit", "Function Name"},
      {"MaxSpreadBenchPercentageEdit", "Max Spread [%]"},
      {"AlignSpreadBench1Edit", "Benchmark 1"},
      {"AlignSpreadBench2Edit", "Benchmark 2"},
      {"AlignMaxSpreadBenchPercentageEdit", "Alignment Max Spread"},
      {"AlignFunctionName1Edit", "Function Name 1"},
      {"AlignFunctionName2Edit", "Function Name 2"},
  };
  for (const auto& [Box, Caption] : Labels) {
    SCOPED_TRACE(Box);
    auto* Label = Window->findChild<QLabel*>(QString(Box) + "Label");
    ASSERT_NE(Label, nullptr);
    EXPECT_EQ(Label->text().toStdString(), Caption);
    // SpreadBench1Edit stands at (793, 71), so its label belongs at (793, 55), with the same left
    // edge. The literal 16 also pins RESULTLABELABOVE, which the test before this one takes as
    // given.
    EXPECT_EQ(Label->pos(), Control(Box)->pos() - QPoint(0, 16));
  }
  const std::tuple<const char*, const char*, QPoint> Headings[] = {
      {"Label7", "Function Name", {463, 54}},
      {"Label6", "Align", {632, 55}},
      {"Label5", "Bench", {704, 55}}};
  for (const auto& [Name, Caption, Position] : Headings) {
    auto* Label = Window->findChild<QLabel*>(Name);
    ASSERT_NE(Label, nullptr) << Name;
    EXPECT_EQ(Label->text().toStdString(), Caption);
    EXPECT_EQ(Label->pos(), Position);
  }
}

TEST_F(MainWindowTest, ColoursFollowTheFormsState) {
  // Read from the running application, because tooltip colours depend on the platform's style and
  // theme; fixed numbers could fail on another desktop.
  const QColor TooltipBase = QApplication::palette().color(QPalette::ToolTipBase);
  const QColor TooltipText = QApplication::palette().color(QPalette::ToolTipText);
  auto Base = [this](const char* Name) { return Control(Name)->palette().color(QPalette::Base); };
  // 14811135 is stored blue-green-red: red FF, green FF, blue E1.
  EXPECT_EQ(Base("AlignCheckEdit"), QColor(0xFF, 0xFF, 0xE1));
  EXPECT_EQ(Base("ReportRichEdit"), TooltipBase);
  EXPECT_EQ(Control("ReportRichEdit")->palette().color(QPalette::Text), TooltipText);
  for (const char* Name : {"SpreadBench1Edit", "FunctionNameEdit", "AlignFunctionName2Edit"})
    EXPECT_EQ(Base(Name), TooltipBase) << Name;

  const std::pair<TColor, QColor> Verdicts[] = {
      {clGreen, QColor(0, 255, 0)}, {clYellow, QColor(255, 255, 0)}, {clRed, QColor(255, 0, 0)}};
  for (const auto& [Colour, Shown] : Verdicts) {
    // The form is changed first and Refresh called after, because Refresh is what carries the
    // form's colour and text over to the widget.
    Form->MaxSpreadBenchPercentageEdit.Color = Colour;
    Form->MaxSpreadBenchPercentageEdit.Text = "4.9";
    Window->Refresh();
    EXPECT_EQ(Base("MaxSpreadBenchPercentageEdit"), Shown);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control("MaxSpreadBenchPercentageEdit"))->text(), "4.9");
  }
  EXPECT_TRUE(qobject_cast<QLineEdit*>(Control("MaxSpreadBenchPercentageEdit"))->isReadOnly());
  EXPECT_TRUE(qobject_cast<QLineEdit*>(Control("AlignCheckEdit"))->isReadOnly());
}

TEST_F(MainWindowTest, ResultBoxesShowTheStartOfALongName) {
  const std::string Long = "InverseDCT_GMV_Pas_10_a and a good deal more than the box can hold";
  const std::pair<const char*, TEdit TMainForm::*> Boxes[] = {
      {"FunctionNameEdit", &TMainForm::FunctionNameEdit},
      {"AlignFunctionName1Edit", &TMainForm::AlignFunctionName1Edit},
      {"AlignFunctionName2Edit", &TMainForm::AlignFunctionName2Edit},
  };
  for (const auto& [Name, Box] : Boxes) {
    (Form.get()->*Box).Text = Long;
    // QLineEdit::setText leaves the cursor behind the last character, which would show the tail of
    // a long name, so Refresh has to bring it back to 0.
    Window->Refresh();
    auto* Widget = Window->findChild<QLineEdit*>(Name);
    ASSERT_NE(Widget, nullptr) << Name;
    EXPECT_EQ(Widget->text().toStdString(), Long);
    // The line edit scrolls to its cursor: at 0 the name's start is in view.
    EXPECT_EQ(Widget->cursorPosition(), 0) << Name;
  }
}

TEST_F(MainWindowTest, TypedTextBecomesTheBoxTextOfTheForm) {
  // The line edit inserts the event's text argument, not the key code, so the "7" at the end is
  // what lands in the box. Sending the event straight to the widget needs no keyboard focus.
  QKeyEvent Key(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
  QApplication::sendEvent(Control("FunctionNameEdit"), &Key);
  EXPECT_EQ(Form->FunctionNameEdit.Text, "7");
  // A refresh copies the form over the widget, so it would wipe the typed character if the form
  // had not taken it up before.
  Window->Refresh();
  EXPECT_EQ(qobject_cast<QLineEdit*>(Control("FunctionNameEdit"))->text(), "7");
}

TEST_F(MainWindowTest, AWiderTallerWindowGrowsTheListAndTheReportAndMovesTheRestAlong) {
  EXPECT_EQ(Window->minimumSize(), QSize(948, 617));
  const int ItemHeight = Window->findChild<QRadioButton*>("FunctionSelectionItem0")->height();
  Window->resize(948 + 200, 617 + 100);
  struct TPlace {
    const char* Name;
    QRect At;
  };
  // The extra 200 pixels of width are split evenly: the list grows from 297 to 397 and the report
  // from 314 to 414. Whatever stands over or under the report therefore moves 100 to the right and
  // the column beyond it 200, as 793 becomes 993. The extra 100 of height goes wholly to the list
  // and the report, and the buttons of the bottom row move down by it. Label6 has no fixed size
  // here, so its own is used.
  const TPlace Places[] = {
      {"Panel1", {0, 0, 1148, 49}},
      {"ValidateButton", {32, 86, 97, 33}},
      {"FunctionSelectionRadioGroup", {160, 66, 397, 547}},
      {"BitBtn1", {160, 644, 75, 25}},
      {"Label6", {732, 55, Control("Label6")->width(), Control("Label6")->height()}},
      {"ReportRichEdit", {563, 73, 414, 540}},
      {"ClearButton", {564, 627, 75, 25}},
      {"BenchmarkAllButton", {764, 625, 113, 49}},
      {"SpreadBench1Edit", {993, 71, 121, 21}},
      {"BenchTestButton", {1015, 439, 75, 25}},
      {"CloseBitBtn", {1065, 659, 75, 25}},
      {"StatusBar1", {0, 698, 1148, 19}},
  };
  for (const TPlace& P : Places) EXPECT_EQ(Control(P.Name)->geometry(), P.At) << P.Name;
  EXPECT_GT(Window->findChild<QRadioButton*>("FunctionSelectionItem0")->height(), ItemHeight);
  // Back at its own size every control stands where it stood.
  Window->resize(948, 617);
  // Shrinking back has to give the original numbers exactly, so no rounding may be carried over
  // from one resize to the next.
  EXPECT_EQ(Control("ReportRichEdit")->geometry(), QRect(463, 73, 314, 440));
  EXPECT_EQ(Control("CloseBitBtn")->geometry(), QRect(865, 559, 75, 25));
  EXPECT_EQ(Window->findChild<QRadioButton*>("FunctionSelectionItem0")->height(), ItemHeight);
}

TEST_F(MainWindowTest, FailedReportLinesAreDrawnInAnotherColourWithTheTextUnchanged) {
  struct TCase {
    const char* Line;
    bool Failed;
  };
  // The cases mark a line as failed when Failed stands in the second or third tab-separated field.
  // The same word in a line without tabs does not count, nor does an empty line.
  const TCase Cases[] = {
      {"K\t0\tPassed", false},
      {"K\tA\tFailed", true},
      {"K\tFailed\t9999", true},
      {"K\t0\t1234", false},
      {"Failed but no line of ours", false},
      {"", false},
  };
  QStringList Text;
  for (const TCase& C : Cases) Text << C.Line;
  auto* Report = Window->Widgets().ReportRichEdit;
  Report->setPlainText(Text.join('\n'));
  EXPECT_EQ(Report->toPlainText(), Text.join('\n'));
  QTextBlock Block = Report->document()->begin();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Line);
    EXPECT_EQ(ReportLineFailed(C.Line), C.Failed);
    // Formats in a block's layout affect drawing only and are not part of the document, so colour
    // put there leaves the result of toPlainText as it was.
    const QList<QTextLayout::FormatRange> Formats = Block.layout()->formats();
    const bool Coloured = std::any_of(Formats.begin(), Formats.end(), [](const auto& F) {
      return F.format.hasProperty(QTextFormat::ForegroundBrush);
    });
    EXPECT_EQ(Coloured, C.Failed);
    Block = Block.next();
  }
}

TEST_F(MainWindowTest, ReportIsAReadOnlyPlainPaneWithTwoTabStops) {
  auto* Report = Window->Widgets().ReportRichEdit;
  EXPECT_TRUE(Report->isReadOnly());
  EXPECT_EQ(Report->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Report->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  const QList<QTextOption::Tab> Tabs = Report->document()->defaultTextOption().tabs();
  ASSERT_EQ(Tabs.size(), 2);
  // Tab stops are given in points, 72 to the inch, while the document wants pixels: at 96 dpi, 130
  // points are 173.33 pixels and 180 points are 240. The same two stops go to PrintLines in the
  // printing test.
  const double PixelsPerPoint = Report->logicalDpiX() / 72.0;
  EXPECT_DOUBLE_EQ(Tabs[0].position, 130 * PixelsPerPoint);
  EXPECT_DOUBLE_EQ(Tabs[1].position, 180 * PixelsPerPoint);
}

TEST_F(MainWindowTest, CaptionNamesProgramVersionAndBuild) {
  const std::string Caption = Window->windowTitle().toStdString();
  // rfind with start 0 can match only at the beginning, so this is a prefix test; whatever follows
  // the opening bracket is left unchecked.
  EXPECT_EQ(Caption.rfind("Trelvik for Zorvex Version 0.6.0   (", 0), 0u) << Caption;
}

TEST_F(MainWindowTest, ValidateAddsAPassedLineAndClearEmptiesTheReport) {
  // Looked up by name, since the position depends on the order of registration. IndexOf gives -1
  // for an unknown name, which the assertion stops before it is used as an array index.
  const int Reference = IndexOf("InverseDCT_Ref_Pas_1_a");
  ASSERT_GE(Reference, 0);
  auto* Item = Window->findChild<QRadioButton*>(QString("FunctionSelectionItem%1").arg(Reference));
  ASSERT_NE(Item, nullptr);
  EXPECT_EQ(Item->text(), "InverseDCT_Ref_Pas_1_a");
  Item->click();
  EXPECT_EQ(Form->FunctionSelectionRadioGroup.ItemIndex(), Reference);

  Window->Widgets().ValidateButton->click();
  ASSERT_TRUE(Platform->Errors.empty()) << Platform->Errors.front();
  // The middle field is worked out from the kernel's address as it is in this run, because the
  // linker or loader may place the code elsewhere next time.
  const std::string Expected =
      std::string("InverseDCT_Ref_Pas_1_a\t") +
      AlignmentDigit(
          State->Registry.FunctionArray[static_cast<size_t>(Reference)].FunctionPointer) +
      "\tPassed";
  EXPECT_EQ(ReportLines(), std::vector<std::string>{Expected});
  EXPECT_EQ(Window->Widgets().StatusText->text(), "Validate Completed");
  EXPECT_EQ(Window->Widgets().ValidateButton->text(), "Validate");

  Window->Widgets().ClearButton->click();
  EXPECT_TRUE(ReportLines().empty());
  EXPECT_EQ(Form->ReportRichEdit.Count(), 0);
}

TEST_F(MainWindowTest, SettingsRoundTripThroughTheIniFile) {
  const int Chosen = 3;
  Window->findChild<QRadioButton*>(QString("FunctionSelectionItem%1").arg(Chosen))->click();
  Window->Widgets().ShowErrorDialogCheckBox->click();
  // Closing is what writes the settings: the file is read right after this and before the window
  // is destroyed.
  EXPECT_TRUE(Window->close());
  const std::string Ini = ReadFile(ConfigDir() + "/Trelvik.Ini");
  EXPECT_NE(Ini.find("[Settings]"), std::string::npos) << Ini;
  EXPECT_NE(Ini.find("SelectedFunction=3"), std::string::npos) << Ini;
  EXPECT_NE(Ini.find("ShowErrorDialog=1"), std::string::npos) << Ini;

  DestroyWindow();
  CreateWindow();
  EXPECT_EQ(Form->FunctionSelectionRadioGroup.ItemIndex(), Chosen);
  EXPECT_TRUE(Window->findChild<QRadioButton*>(QString("FunctionSelectionItem%1").arg(Chosen))
                  ->isChecked());
  EXPECT_TRUE(Window->Widgets().ShowErrorDialogCheckBox->isChecked());
}

TEST_F(MainWindowTest, UnwritableSettingsAreReportedOnceAndTheWindowStillCloses) {
  // The config directory is a plain file, so the settings cannot be written.
  DestroyWindow();
  // The fixture has made this directory already, so it has to go before a file can take its name.
  // Nothing can be created below a plain file, whatever rights the test runs with, so the write
  // fails even for root.
  std::filesystem::remove_all(ConfigDir());
  std::ofstream(ConfigDir()) << "not a directory";
  CreateWindow();
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->isVisible());
  // CreateWindow made a new recording platform, so the list covers both creation and closing: the
  // one entry is the failed save, and starting without readable settings added none.
  ASSERT_EQ(Platform->Errors.size(), 1u);
  EXPECT_NE(Platform->Errors[0].find("Trelvik.Ini"), std::string::npos) << Platform->Errors[0];
  EXPECT_NE(Platform->Errors[0].find("\nThe settings were not saved."), std::string::npos)
      << Platform->Errors[0];
}

TEST_F(MainWindowTest, PrintWithoutAPrinterIsAnErrorBox) {
  Form->ReportRichEdit.Add("InverseDCT_Ref_Pas_1_a\t0\tPassed");
  Window->Widgets().PrintSpeedButton->click();
  ASSERT_EQ(Platform->Errors.size(), 1u);
  EXPECT_EQ(Platform->Errors[0],
            "There is no default printer: \"IDCT Benchmark Results\" cannot be printed. Set up a "
            "printer and make it the default.");
}

TEST(QtFileFilterTest, TakesThePatternFieldOfEachPair) {
  // The description says *.txt but the pattern after the bar is *.TXT, and the pattern wins.
  EXPECT_EQ(QtFileFilter("Text files (*.txt)|*.TXT"), "Text files (*.TXT)");
  // Inside a pattern, semicolons become the spaces Qt expects, and pairs are joined by Qt's double
  // semicolon.
  EXPECT_EQ(QtFileFilter("Text|*.txt;*.log|All files|*"), "Text (*.txt *.log);;All files (*)");
  EXPECT_EQ(QtFileFilter(""), "");
}

TEST_F(MainWindowTest, PrintedReportRunsOverAsManyPagesAsItNeeds) {
  std::vector<std::string> Lines;
  for (int i = 0; i < 400; ++i)
    Lines.push_back("InverseDCT_GMV_Pas_" + std::to_string(i) + "_a\t0\t1234");
  const std::string Pdf = DirPath() + "/report.pdf";
  QPrinter Printer(QPrinter::HighResolution);
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(QString::fromStdString(Pdf));
  TQtPlatform::PrintLines(Printer, "IDCT Benchmark Results", Lines, "MS Sans Serif", 8, {130, 180});
  const std::string Text = ReadFile(Pdf);
  ASSERT_EQ(Text.rfind("%PDF", 0), 0u);
  // The document's title, as PDF stores text: UTF-16, big-endian.
  std::string Title;
  for (char C : std::string("IDCT Benchmark Results")) Title += std::string(1, '\0') + C;
  EXPECT_NE(Text.find(Title), std::string::npos) << "the job's title";
  size_t Pages = 0;
  // The newline in the search text keeps the page tree's /Type /Pages entry out of the count, so
  // only single pages are counted.
  for (size_t At = Text.find("/Type /Page\n"); At != std::string::npos;
       At = Text.find("/Type /Page\n", At + 1))
    ++Pages;
  // 400 lines of an 8-point font: more than one page, far fewer than one page per line.
  EXPECT_GT(Pages, 2u);
  // Together the bounds allow 3 to 19 pages, or about 21 to 133 lines on each, which leaves room
  // for differences in fonts and paper.
  EXPECT_LT(Pages, 20u);
}

// Sends a press and a release as mouse events, so they pass through Qt's event delivery, where the
// input guard can stop them. QAbstractButton::click() would call the button directly and go round
// it. sendEvent returns once the event is handled, so the effect can be checked straight after.
void ClickAt(QWidget* Target) {
  const QPointF Centre(Target->width() / 2.0, Target->height() / 2.0);
  for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent Click(Type, Centre, Target->mapToGlobal(Centre), Qt::LeftButton,
                      Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Target, &Click);
  }
}

TEST_F(MainWindowTest, InputWaitsWhileACommandRuns) {
  QPushButton* Clear = Window->Widgets().ClearButton;
  Form->ReportRichEdit.Add("A\t1\t500");
  Window->Refresh();
  // Shows first that ClickAt does reach the button; without this, a click that missed would look
  // the same as one that was dropped.
  ClickAt(Clear);
  EXPECT_EQ(Form->ReportRichEdit.Count(), 0) << "between commands a click reaches the button";

  Form->ReportRichEdit.Add("A\t1\t500");
  Window->Refresh();
  // The body runs before RunCommand returns, so the click and the close request both arrive in the
  // middle of a command.
  Platform->RunCommand([&] {
    ClickAt(Clear);
    Window->close();
    EXPECT_TRUE(Window->isVisible()) << "a close request waits for the end of the command";
  });
  EXPECT_EQ(Form->ReportRichEdit.Count(), 1) << "the click during the command was dropped";
  QApplication::processEvents();
  EXPECT_FALSE(Window->isVisible()) << "the close comes once the command has ended";
  // A postponed close still writes the settings file, as an ordinary one does.
  EXPECT_TRUE(std::filesystem::exists(ConfigDir() + "/Trelvik.Ini"));
}

TEST_F(MainWindowTest, ProgressBarShowsWhereALongCommandStands) {
  QProgressBar* Bar = Window->Widgets().Progress;
  EXPECT_FALSE(Bar->isVisible());
  // Runs are numbered from one: with run 3 of 10 under way and 4 of its 10 kernels counted, 2 * 10
  // + 4 = 24 of 100 steps are behind.
  Form->Progress = TProgress{true, "Bench Test", 4, 10, 3, 10};
  Window->Refresh();
  EXPECT_TRUE(Bar->isVisible());
  EXPECT_EQ(Bar->maximum(), 100);
  EXPECT_EQ(Bar->value(), 24);  // two whole runs and four kernels of the third
  Form->Progress.Active = false;
  Window->Refresh();
  EXPECT_FALSE(Bar->isVisible());
}

}  // namespace
}  // namespace trelvik::test

namespace trelvik::test {
namespace {

// The real dialogs, as a person at a display meets them.
class DialogTest : public ShellFixture {
 protected:
  // The base SetUp comes first because it makes the platform, the form and the window used here.
  // From then on an error or a dialog opens for real and blocks its caller, so a test has to arm
  // WhenModalOpens before the step that opens one.
  void SetUp() override {
    ShellFixture::SetUp();
    Platform->SetConsoleDialogs(false);
    Platform->RealBoxes = true;
    Form->ReportRichEdit.Add("InverseDCT_KW_Pas_1_a\t0\t96");
    Form->ReportRichEdit.Add("InverseDCT_Ref_Pas_1_a\t0\t115");
    Window->Refresh();
  }
};

TEST_F(DialogTest, SaveProposesTheResultsFileAndWritesTheReportThere) {
  const std::string Target = DirPath() + "/saved.txt";
  // The click below returns only when the dialog has closed, which is why the lambda may capture
  // the test's locals by reference. A failed ASSERT leaves just the lambda, and WhenModalOpens
  // then rejects the dialog still open.
  WhenModalOpens([&](QWidget* Widget) {
    auto* Dialog = qobject_cast<QFileDialog*>(Widget);
    ASSERT_NE(Dialog, nullptr);
    EXPECT_EQ(Dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(Dialog->directory().absolutePath().toStdString(), DirPath());
    EXPECT_EQ(Dialog->nameFilters(), QStringList{"Text files (*.TXT)"});
    ASSERT_FALSE(Dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(Dialog->selectedFiles().first()).fileName().toStdString(),
              Form->FResultsFileName);
    // What a person types into the name field (selectFile leaves a focused field alone).
    auto* Name = Dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Name, nullptr);
    Name->setText(QString::fromStdString(Target));
    static_cast<QDialog*>(Dialog)->accept();  // QFileDialog hides accept(); QDialog's is open
  });
  Window->Widgets().SaveAsSpeedButton->click();
  EXPECT_TRUE(Platform->Errors.empty());
  EXPECT_EQ(ReadFile(Target), "InverseDCT_KW_Pas_1_a\t0\t96\r\nInverseDCT_Ref_Pas_1_a\t0\t115\r\n");
}

TEST_F(DialogTest, CancellingSaveWritesNothing) {
  WhenModalOpens([](QWidget* Widget) { qobject_cast<QDialog*>(Widget)->reject(); });
  Window->Widgets().SaveAsSpeedButton->click();
  EXPECT_EQ(QDir(Dir.path()).entryList({"*Results*"}, QDir::Files), QStringList{});
}

TEST_F(DialogTest, AnErrorIsARealBoxWithTheMessage) {
  QString Shown;
  WhenModalOpens([&](QWidget* Widget) {
    auto* Box = qobject_cast<QMessageBox*>(Widget);
    ASSERT_NE(Box, nullptr);
    // Copied out while the box exists, since the box may be gone once the click below returns.
    Shown = Box->text();
    EXPECT_EQ(Box->icon(), QMessageBox::Critical);
    Box->accept();
  });
  Window->Widgets().PrintSpeedButton->click();
  EXPECT_TRUE(Shown.startsWith("There is no default printer")) << Shown.toStdString();
}

// Window creation posts the batch message; an error box of creation turns a loop of its own,
// and the message must not run in it, before the About box exists and the message loop runs.
TEST_F(DialogTest, APostedMessageWaitsForTheMessageLoopPastAnErrorBoxOfCreation) {
  // A platform of its own, so that BeginMessageLoop is first called at a point this test chooses.
  TLinuxOSServices FreshOS({"/C"});
  TQtPlatform Fresh(FreshOS);
  Fresh.SetConsoleDialogs(false);
  bool Handled = false;
  // Starts as true so that the test fails if the box never opens and the lambda never runs.
  bool HandledInBox = true;
  WhenModalOpens([&](QWidget* Widget) {
    QCoreApplication::processEvents();  // the box's loop has turned
    HandledInBox = Handled;
    qobject_cast<QDialog*>(Widget)->accept();
  });
  // The post comes before the throw, so the message is already waiting when RunCommand turns the
  // exception into an error box.
  Fresh.RunCommand([&] {
    Fresh.Post([&] { Handled = true; });
    throw Exception("Error in IDCTBenchmarkData.txt");
  });
  EXPECT_FALSE(HandledInBox);
  EXPECT_FALSE(Handled);
  Fresh.BeginMessageLoop();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Handled);
}

TEST_F(DialogTest, AboutButtonShowsTheAboutBoxModally) {
  bool Seen = false;
  WhenModalOpens([&](QWidget* Widget) {
    auto* Box = qobject_cast<TAboutForm*>(Widget);
    ASSERT_NE(Box, nullptr);
    Seen = true;
    Box->OKButton()->click();
  });
  Window->Widgets().AboutSpeedButton->click();
  EXPECT_TRUE(Seen);
  // The box belongs to the fixture and is only hidden by OK, so it can still be asked here.
  EXPECT_FALSE(About->isVisible());
}

}  // namespace
}  // namespace trelvik::test
