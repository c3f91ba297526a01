// The window through whole runs: lines appear while the command runs, the progress bar moves,
// and pictures of the window and the About box are kept for people to look at.

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "ShellTestSupport.h"
#include "shell/AboutBox.h"
#include "shell/AboutBoxPlaces.h"
#include "shell/ShellScreenshot.h"

namespace trelvik::test {
namespace {

// Screenshots go to the build tree, where CI keeps them as artefacts.
QString ScreenshotPath(const char* Name) {
  // mkpath also makes missing parent directories and accepts a directory that is already there, so
  // a test can ask for a path without any set-up.
  QDir().mkpath(TRELVIK_SCREENSHOT_DIR);
  return QString(TRELVIK_SCREENSHOT_DIR) + "/" + Name;
}

class WindowRunTest : public ShellFixture {
 protected:
  // Records, at every repaint the commands ask for, what the pane and the bar show.
  void RecordRepaints() {
    // The handler reads the widgets in the middle of a command, before the click that started it
    // has returned. It captures this fixture, so it must not be called once the fixture is gone.
    Platform->SetRepaintHandler([this] {
      Window->Refresh();
      // An empty document still counts one block, so blockCount alone would report one line for an
      // empty pane, and the search for 1 could succeed before any verdict came.
      ShownLineCounts.push_back(Window->Widgets().ReportRichEdit->document()->isEmpty()
                                    ? 0
                                    : Window->Widgets().ReportRichEdit->blockCount());
      // Once true it stays true, because the bar is hidden again by the time the tests look.
      ProgressShown = ProgressShown || Window->Widgets().Progress->isVisible();
    });
  }

  void ExpectScreenshot(QWidget& Widget, const char* Name, QSize Size) {
    const QString Path = ScreenshotPath(Name);
    // A failed ASSERT leaves only this helper, not the calling test. The picture is read back from
    // disk, so the size checked is that of the saved file.
    ASSERT_TRUE(SaveScreenshot(Widget, Path)) << Path.toStdString();
    const QImage Image(Path);
    EXPECT_EQ(Image.size(), Size) << Name;
  }

  std::vector<int> ShownLineCounts;
  bool ProgressShown = false;
};

TEST_F(WindowRunTest, ValidateAllShowsEachVerdictAsItComes) {
  RecordRepaints();
  const int Kernels = Form->FunctionSelectionRadioGroup.Count();
  ASSERT_GT(Kernels, 1);
  Window->Widgets().ValidateAllButton->click();
  ASSERT_TRUE(Platform->Errors.empty()) << Platform->Errors.front();

  ASSERT_EQ(static_cast<int>(ReportLines().size()), Kernels);
  for (int k = 1; k <= Kernels; ++k)
    EXPECT_NE(std::find(ShownLineCounts.begin(), ShownLineCounts.end(), k), ShownLineCounts.end())
        << "the pane was repainted showing " << k << " lines";
  EXPECT_TRUE(ProgressShown);
  EXPECT_FALSE(Window->Widgets().Progress->isVisible()) << "the bar goes when the run ends";
  EXPECT_EQ(Window->Widgets().StatusText->text(), "Validate All Completed");
  EXPECT_EQ(Window->Widgets().SummaryText->text().toStdString(),
            std::to_string(Kernels) + " passed, 0 failed");
  EXPECT_EQ(Window->Widgets().ValidateAllButton->text(), "Validate All");
  ExpectScreenshot(*Window, "MainWindowAfterValidateAll.png", QSize(948, 617));
  // A second run with the first one's lines still in the report counts its own verdicts.
  Window->Widgets().ValidateAllButton->click();
  ASSERT_EQ(static_cast<int>(ReportLines().size()), 2 * Kernels);
  EXPECT_EQ(Window->Widgets().SummaryText->text().toStdString(),
            std::to_string(Kernels) + " passed, 0 failed");
}

TEST_F(WindowRunTest, BenchmarkAllReplacesTheVerdictsWithScores) {
  // Enough benchmark data for scores above 0 in the picture.
  DestroyWindow();
  WriteSmallDataFiles(DirPath(), 8, 1500);
  CreateWindow();
  Window->Widgets().ValidateButton->click();
  RecordRepaints();
  Window->Widgets().BenchmarkAllButton->click();
  ASSERT_TRUE(Platform->Errors.empty()) << Platform->Errors.front();

  const std::vector<std::string> Lines = ReportLines();
  ASSERT_EQ(static_cast<int>(Lines.size()), Form->FunctionSelectionRadioGroup.Count());
  for (const std::string& Line : Lines) {
    EXPECT_EQ(Line.find("Passed"), std::string::npos) << Line;
    EXPECT_EQ(std::count(Line.begin(), Line.end(), '\t'), 2) << Line;
  }
  EXPECT_TRUE(ProgressShown);
  EXPECT_EQ(Window->Widgets().BenchmarkAllButton->text(), "Benchmark All");
  // No first-field text after Benchmark All; the second names the fastest kernel, the first
  // line once the report is sorted.
  EXPECT_EQ(Window->Widgets().StatusText->text(), "");
  const std::string Fastest = Lines.front().substr(0, Lines.front().find('\t'));
  EXPECT_EQ(Window->Widgets().SummaryText->text().toStdString().rfind("Fastest: " + Fastest, 0), 0u)
      << Window->Widgets().SummaryText->text().toStdString();
  ExpectScreenshot(*Window, "MainWindowAfterBenchmarkAll.png", QSize(948, 617));
}

TEST_F(WindowRunTest, AboutBoxShowsProductAndDate) {
  auto& AboutBox = static_cast<TAboutForm&>(*About);
  AboutBox.show();
  EXPECT_EQ(AboutBox.windowTitle(), "About");
  EXPECT_EQ(AboutBox.size(), QSize(227, 233));
  EXPECT_EQ(AboutBox.OKButton()->text(), "OK");
  EXPECT_TRUE(AboutBox.OKButton()->isDefault());
  EXPECT_EQ(AboutBox.OKButton()->geometry(), QRect(71, 196, 75, 25));
  QStringList Texts;
  for (const QLabel* Label : AboutBox.findChildren<QLabel*>())
    if (!Label->text().isEmpty()) Texts << Label->text();
  EXPECT_TRUE(Texts.contains("Product Name: Trelvik")) << Texts.join('|').toStdString();
  EXPECT_TRUE(Texts.contains("Date: 28/4-2007")) << Texts.join('|').toStdString();
  const QLabel* Icon = AboutBox.findChild<QLabel*>("ProgramIcon");
  // Stops the test if the label is missing, since the next check dereferences it.
  ASSERT_NE(Icon, nullptr);
  EXPECT_EQ(Icon->geometry(), QRect(8, 8, 65, 57));
  ExpectScreenshot(AboutBox, "AboutBox.png", QSize(227, 233));
  // Comes after the picture, because accepting the dialog hides it.
  AboutBox.OKButton()->click();
  EXPECT_EQ(AboutBox.result(), QDialog::Accepted);
  EXPECT_FALSE(AboutBox.isVisible());
}

// The table the Win32 About box is laid out from too: the Qt box stands on every row of it
// (the panel's controls in the panel's client area; a size of 0 is the text's own).
TEST_F(WindowRunTest, AboutBoxControlsStandOnTheSharedTable) {
  auto& AboutBox = static_cast<TAboutForm&>(*About);
  EXPECT_EQ(AboutBox.windowTitle().toStdString(), ABOUTBOXCAPTION);
  EXPECT_EQ(AboutBox.size(), QSize(ABOUTBOXWIDTH, ABOUTBOXHEIGHT));
  for (const TControlPlace& P : ABOUTBOXPLACES) {
    SCOPED_TRACE(P.Name);
    const QWidget* Control = AboutBox.findChild<QWidget*>(P.Name);
    ASSERT_NE(Control, nullptr);
    EXPECT_EQ(Control->pos(), QPoint(P.Left, P.Top));
    if (P.Width > 0) {
      EXPECT_EQ(Control->width(), P.Width);
    }
    if (P.Height > 0) {
      EXPECT_EQ(Control->height(), P.Height);
    }
    if (const auto* Label = qobject_cast<const QLabel*>(Control); Label && P.Caption[0] != '\0') {
      EXPECT_EQ(Label->text().toStdString(), P.Caption);
    }
  }
}

}  // namespace
}  // namespace trelvik::test
