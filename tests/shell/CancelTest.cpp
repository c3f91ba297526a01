// Giving up a hanging kernel from the window: Esc and Close end the running job at once, the
// kernel gets no line and the captions come back.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ShellTestSupport.h"

namespace trelvik::test {
namespace {

constexpr const char* kHang = "InverseDCT_Hostile_Pas_1_hang";

class CancelTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The test runner carries a kernel that never returns.
    State->Session.SetRunnerPath(TRELVIK_TEST_RUNNER);
    State->Session.SetRunnerKernels({kHang});
    State->Session.Limits.ValidationSeconds = 30;
    State->Registry.FunctionArray.push_back({kHang, nullptr, {}, '0'});
    DestroyWindow();
    CreateWindow();
  }
  // Validates the hanging kernel, doing Interrupt 300 ms into the command; the command's time.
  qint64 ValidateHangingKernel(const std::function<void()>& Interrupt) {
    const int Index = IndexOf(kHang);
    EXPECT_GE(Index, 0);
    Window->findChild<QRadioButton*>(QString("FunctionSelectionItem%1").arg(Index))->click();
    QTimer::singleShot(300, Interrupt);
    QElapsedTimer Clock;
    Clock.start();
    Window->Widgets().ValidateButton->click();
    return Clock.elapsed();
  }
};

TEST_F(CancelTest, EscGivesUpTheRunningKernelAndLeavesNoLine) {
  const auto Before = ReportLines();
  // What an earlier run found no longer stands once a command is given up.
  Form->StatusBar1.SummaryText = "Fastest: InverseDCT_Ref_Pas_1_a";
  const qint64 Took = ValidateHangingKernel([this] {
    QKeyEvent Esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &Esc);
  });
  EXPECT_LT(Took, 2000);
  EXPECT_EQ(ReportLines(), Before);
  EXPECT_EQ(Window->Widgets().ValidateButton->text(), "Validate");
  EXPECT_TRUE(Platform->Errors.empty());
  Window->Refresh();
  EXPECT_EQ(Window->Widgets().StatusText->text(), "Cancelled");
  EXPECT_EQ(Window->Widgets().SummaryText->text(), "");
}

TEST_F(CancelTest, CloseGivesUpTheRunningKernelAndTheWindowCloses) {
  const qint64 Took = ValidateHangingKernel([this] { Window->close(); });
  EXPECT_LT(Took, 2000);
  QApplication::processEvents();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(ReportLines().empty() || ReportLines().back().rfind(kHang, 0) != 0);
}

}  // namespace
}  // namespace trelvik::test
