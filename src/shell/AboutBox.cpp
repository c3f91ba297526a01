/*
 * Builds a fixed-size dialog from the table of places: a bevelled panel holding the icon and two
 * labels, with the OK button below it on the dialog itself. The constructor does all the building,
 * each show centres the dialog, and OK ends it through accept.
 */
#include "shell/AboutBox.h"

#include <qdrawutil.h>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "shell/AboutBoxPlaces.h"
#include "shell/ShellDisplay.h"
#include "shell/ShellFonts.h"
#include "shell/ShellPictures.h"

namespace trelvik {
namespace {

QRect RectOf(const char* Name) {
  const TControlPlace& P = AboutBoxPlaceOf(Name);
  return QRect(P.Left, P.Top, P.Width, P.Height);
}

// For controls whose table entry has no size, such as the date with 0 by 0; RectOf would give them
// an empty rectangle.
QPoint PosOf(const char* Name) {
  const TControlPlace& P = AboutBoxPlaceOf(Name);
  return QPoint(P.Left, P.Top);
}

// A panel with a lowered outer and a raised inner bevel, one pixel each.
class TBevelPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    qDrawShadePanel(&Painter, rect(), palette(), true, 1);
    // The raised bevel lies one pixel further in, so it does not paint over the lowered one: in a
    // panel of 209 by 177 it frames 207 by 175.
    qDrawShadePanel(&Painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
  }
};

}  // namespace

TAboutForm::TAboutForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("AboutForm");
  setWindowTitle(ABOUTBOXCAPTION);
  setFont(WindowFont());
  setFixedSize(ABOUTBOXWIDTH, ABOUTBOXHEIGHT);

  auto* Panel = new TBevelPanel(this);
  Panel->setObjectName("Panel1");
  Panel->setGeometry(RectOf("Panel1"));

  auto* ProgramIconImage = new QLabel(Panel);
  ProgramIconImage->setObjectName("ProgramIcon");
  ProgramIconImage->setGeometry(RectOf("ProgramIcon"));
  ProgramIconImage->setPixmap(ProgramIconPixmap(64));
  // Stretches the picture to the label's 65 by 57 place instead of cropping it.
  ProgramIconImage->setScaledContents(true);

  auto* ProductName = new QLabel(AboutBoxPlaceOf("ProductName").Caption, Panel);
  ProductName->setObjectName("ProductName");
  ProductName->setWordWrap(true);
  const TControlPlace& Name = AboutBoxPlaceOf("ProductName");
  // The table's height is 0 here, so the height comes from the label's own size hint.
  ProductName->setGeometry(Name.Left, Name.Top, Name.Width, ProductName->sizeHint().height());

  auto* DateLabel = new QLabel(AboutBoxPlaceOf("Copyright").Caption, Panel);
  DateLabel->setObjectName("Copyright");
  DateLabel->move(PosOf("Copyright"));
  DateLabel->adjustSize();

  FOKButton = new QPushButton(AboutBoxPlaceOf("OKButton").Caption, this);
  FOKButton->setObjectName("OKButton");
  FOKButton->setGeometry(RectOf("OKButton"));
  // Lets the Enter key press OK.
  FOKButton->setDefault(true);
  connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::showEvent(QShowEvent* Event) {
  CentreOnPrimaryScreen(*this);
  QDialog::showEvent(Event);
}

}  // namespace trelvik
