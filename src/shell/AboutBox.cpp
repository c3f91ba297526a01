#include "shell/AboutBox.h"

#include <qdrawutil.h>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "shell/ShellDisplay.h"
#include "shell/ShellFonts.h"
#include "shell/ShellPictures.h"

namespace trelvik {
namespace {

// A panel with a lowered outer and a raised inner bevel, one pixel each.
class TBevelPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    qDrawShadePanel(&Painter, rect(), palette(), true, 1);
    qDrawShadePanel(&Painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
  }
};

}  // namespace

TAboutForm::TAboutForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("AboutForm");
  setWindowTitle("About");
  setFont(WindowFont());
  setFixedSize(227, 233);

  auto* Panel = new TBevelPanel(this);
  Panel->setObjectName("Panel1");
  Panel->setGeometry(8, 8, 209, 177);

  auto* ProgramIconImage = new QLabel(Panel);
  ProgramIconImage->setObjectName("ProgramIcon");
  ProgramIconImage->setGeometry(8, 8, 65, 57);
  ProgramIconImage->setPixmap(ProgramIconPixmap(64));
  ProgramIconImage->setScaledContents(true);

  auto* ProductName = new QLabel("Product Name: Trelvik", Panel);
  ProductName->setObjectName("ProductName");
  ProductName->setWordWrap(true);
  ProductName->setGeometry(8, 72, 193, ProductName->sizeHint().height());

  auto* DateLabel = new QLabel("Date: 28/4-2007", Panel);
  DateLabel->setObjectName("Copyright");
  DateLabel->move(8, 152);
  DateLabel->adjustSize();

  FOKButton = new QPushButton("OK", this);
  FOKButton->setObjectName("OKButton");
  FOKButton->setGeometry(71, 196, 75, 25);
  FOKButton->setDefault(true);
  connect(FOKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutForm::showEvent(QShowEvent* Event) {
  CentreOnPrimaryScreen(*this);
  QDialog::showEvent(Event);
}

}  // namespace trelvik
