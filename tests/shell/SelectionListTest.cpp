// The selection list with more kernels than its box holds: it scrolls, and every name stays
// readable. A screenshot of the window with 40 kernels is kept.

#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <vector>

#include "ShellTestSupport.h"
#include "shell/MainWindowLayout.h"
#include "shell/ShellScreenshot.h"

namespace trelvik::test {
namespace {

class SelectionListTest : public ShellFixture {
 protected:
  // Makes the list Total kernels long, as many of the registered ones as fit first, and opens
  // the window anew.
  void ListKernels(size_t Total) {
    if (State->Registry.FunctionArray.size() > Total) State->Registry.FunctionArray.resize(Total);
    for (int i = 1; State->Registry.FunctionArray.size() < Total; ++i)
      State->Registry.FunctionArray.push_back(
          {"InverseDCT_Many_SSE2_" + std::to_string(i) + "_a", nullptr});
    DestroyWindow();
    CreateWindow();
  }
};

TEST_F(SelectionListTest, TenKernelsShareTheBoxWithoutScrolling) {
  ListKernels(10);
  ASSERT_EQ(Form->FunctionSelectionRadioGroup.Count(), 10);
  EXPECT_EQ(Window->findChild<QScrollArea*>("FunctionSelectionScroll"), nullptr);
}

TEST_F(SelectionListTest, FortyKernelsScrollAndEachNameIsReadable) {
  ListKernels(40);
  ASSERT_EQ(Form->FunctionSelectionRadioGroup.Count(), 40);
  auto* Scroll = Window->findChild<QScrollArea*>("FunctionSelectionScroll");
  ASSERT_NE(Scroll, nullptr);
  EXPECT_TRUE(Scroll->isVisible());
  EXPECT_GT(Scroll->verticalScrollBar()->maximum(), 0);
  const QGroupBox* Box = Window->Widgets().FunctionSelectionRadioGroup;
  for (int i = 0; i < 40; ++i) {
    auto* Item = Window->findChild<QRadioButton*>(QString("FunctionSelectionItem%1").arg(i));
    ASSERT_NE(Item, nullptr) << i;
    const QFontMetrics Metrics(Item->font());
    EXPECT_GE(Item->height(), Metrics.height()) << i;
    EXPECT_GE(Item->width(), Item->sizeHint().width()) << Item->text().toStdString();
    // Inside the box: a scrolled list never spills over its neighbours.
    EXPECT_TRUE(Box->rect().contains(Scroll->geometry())) << i;
  }
  // The last kernel can be brought into view and chosen.
  auto* Last = Window->findChild<QRadioButton*>("FunctionSelectionItem39");
  Scroll->ensureWidgetVisible(Last);
  Last->click();
  EXPECT_EQ(Form->FunctionSelectionRadioGroup.ItemIndex(), 39);
  QDir().mkpath(TRELVIK_SCREENSHOT_DIR);
  Scroll->verticalScrollBar()->setValue(0);
  EXPECT_TRUE(
      SaveScreenshot(*Window, QString(TRELVIK_SCREENSHOT_DIR) + "/selection-40-kernels.png"));
}

}  // namespace
}  // namespace trelvik::test
