/*
 * Creates the main window's widgets at the places its table gives and returns pointers to them. As
 * its last step, CreateMainWindowWidgets stores the place of each direct child widget in a
 * property; LayOutMainWindowWidgets later reads these to compute the places for a grown window.
 * Widgets inside the tool panel or the status bar are not direct children and so are left to their
 * parent. The colour and tab stop helpers also serve the window's later refreshes.
 */
#include "shell/MainWindowLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>

#include "app/ReportRecord.h"
#include "shell/ShellFonts.h"
#include "shell/ShellPictures.h"

namespace trelvik {
namespace {

// Names Widget and puts it where the window's table puts that control.
template <class T>
T* Place(T* Widget, const char* Name) {
  // The geometry counts from the widget's parent, so the parent must be the one the table's entry
  // is meant for. Returning the widget lets callers create and place it in one expression.
  const TControlPlace& P = PlaceOf(Name);
  Widget->setObjectName(P.Name);
  Widget->setGeometry(P.Left, P.Top, P.Width, P.Height);
  return Widget;
}

QToolButton* ToolButton(QWidget* Parent, const char* Name, const QIcon& Picture) {
  auto* Button = Place(new QToolButton(Parent), Name);
  Button->setIcon(Picture);
  Button->setIconSize(QSize(16, 16));
  Button->setAutoRaise(true);
  // A click on the tool bar leaves the keyboard focus in the box being edited.
  Button->setFocusPolicy(Qt::NoFocus);
  if (const char* Hint = PlaceOf(Name).Hint; Hint[0] != '\0') Button->setToolTip(Hint);
  return Button;
}

QPushButton* Button(QWidget* Parent, const char* Name) {
  return Place(new QPushButton(PlaceOf(Name).Caption, Parent), Name);
}

// Changes a copy of the widget's palette, so its other colours stay as they were.
void TooltipColours(QWidget* Widget) {
  QPalette Palette = Widget->palette();
  const QPalette& System = QApplication::palette();
  Palette.setColor(QPalette::Base, System.color(QPalette::ToolTipBase));
  Palette.setColor(QPalette::Text, System.color(QPalette::ToolTipText));
  Widget->setPalette(Palette);
}

// A result box of the right-hand column with its label above it.
QLineEdit* ResultBox(QWidget* Parent, const char* Name, bool ReadOnly) {
  const TControlPlace& P = PlaceOf(Name);
  auto* Edit = Place(new QLineEdit(Parent), Name);
  Edit->setReadOnly(ReadOnly);
  TooltipColours(Edit);
  auto* Caption = new QLabel(P.Label, Parent);
  // LayOut passes this name to GrownPlace, so the label's growth depends on it as the box's does
  // on its own.
  Caption->setObjectName(QString(Name) + "Label");
  Caption->move(P.Left, P.Top - RESULTLABELABOVE);
  Caption->adjustSize();
  return Edit;
}

// Draws the report's failed lines in another colour; the text, and so the saved report and the
// clipboard, stay as they are.
class TFailedLineHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& Text) override {
    // The length is taken from the QString, since setFormat counts its UTF-16 units; the converted
    // string counts bytes and can be longer.
    if (ReportLineFailed(Text.toStdString())) setFormat(0, static_cast<int>(Text.size()), Colour);
  }

 private:
  const QColor Colour = QColor(0xB0, 0x00, 0x00);
};

// The property that holds each control's place at the window's own size.
constexpr const char* PLACEPROPERTY = "trelvikPlace";

// Each control's place at the window's own size, to lay the window out again when it grows.
struct TPlace {
  QWidget* Widget;
  QRect At;
};

// Every control from its place at the window's own size, by the table's rule of growth.
void LayOut(const std::vector<TPlace>& Places, QSize Size) {
  // Each place is computed from the original one and not from the current geometry, so rounding
  // does not add up over many resizes and shrinking back restores the first layout.
  for (const TPlace& P : Places) {
    const TPlaceRect R = GrownPlace(P.Widget->objectName().toStdString(),
                                    {P.At.left(), P.At.top(), P.At.width(), P.At.height()},
                                    Size.width(), Size.height());
    P.Widget->setGeometry(R.Left, R.Top, R.Width, R.Height);
  }
}

}  // namespace

// The report's own parser decides, so the colouring follows the same reading of a line as the rest
// of the program that uses it.
bool ReportLineFailed(const std::string& Line) {
  return TReportRecord::FromLine(Line).Failed();
}

void LayOutMainWindowWidgets(const TMainWindowWidgets& /*W*/, QWidget* Window) {
  std::vector<TPlace> Places;
  // Finds the widgets by their stored property and not through W, so labels and headings that W
  // does not hold move too. Separate windows such as dialogs are skipped, as are children without
  // a stored place.
  for (QObject* Child : Window->children())
    if (auto* Widget = qobject_cast<QWidget*>(Child); Widget && !Widget->isWindow())
      if (const QVariant At = Widget->property(PLACEPROPERTY); At.isValid())
        Places.push_back({Widget, At.toRect()});
  LayOut(Places, Window->size());
}

// The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255.
QColor ColorFromBGR(unsigned Value) {
  return QColor(static_cast<int>(Value & 0xFF), static_cast<int>((Value >> 8) & 0xFF),
                static_cast<int>((Value >> 16) & 0xFF));
}

void SetReportTabStops(QPlainTextEdit* Report, const std::vector<int>& Points) {
  // Points to the pane's device pixels, as the screen it is on counts them.
  const double PixelsPerPoint = Report->logicalDpiX() / 72.0;
  QList<QTextOption::Tab> Tabs;
  for (int Stop : Points)
    Tabs.append(QTextOption::Tab(Stop * PixelsPerPoint, QTextOption::LeftTab));
  // This is a copy of the document's option, so the changes count only once it is set back below.
  // Wrapped lines would break the columns that the stops make.
  QTextOption Option = Report->document()->defaultTextOption();
  Option.setTabs(Tabs);
  Option.setWrapMode(QTextOption::NoWrap);
  Report->document()->setDefaultTextOption(Option);
}

TMainWindowWidgets CreateMainWindowWidgets(QWidget* Window) {
  TMainWindowWidgets W{};
  // The font must be set before the children are made: they inherit it, and the labels are sized
  // to their text.
  Window->setFont(WindowFont());
  // The window opens at its own size and may grow, never shrink.
  Window->setMinimumSize(CLIENTWIDTH, CLIENTHEIGHT);
  Window->resize(CLIENTWIDTH, CLIENTHEIGHT);

  auto* ToolBar = Place(new QFrame(Window), "Panel1");
  ToolBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
  W.Panel1 = ToolBar;
  W.SaveAsSpeedButton = ToolButton(W.Panel1, "SaveAsSpeedButton", SaveButtonPicture());
  W.PrintSpeedButton = ToolButton(W.Panel1, "PrintSpeedButton", PrintButtonPicture());
  W.AboutSpeedButton = ToolButton(W.Panel1, "AboutSpeedButton", AboutButtonPicture());

  W.ValidateButton = Button(Window, "ValidateButton");
  W.BenchmarkButton = Button(Window, "BenchmarkButton");
  W.ShowErrorDialogCheckBox = Place(
      new QCheckBox(PlaceOf("ShowErrorDialogCheckBox").Caption, Window), "ShowErrorDialogCheckBox");
  W.AlignCheckEdit = Place(new QLineEdit(Window), "AlignCheckEdit");
  W.AlignCheckEdit->setReadOnly(true);
  {
    QPalette Palette = W.AlignCheckEdit->palette();
    Palette.setColor(QPalette::Base, ColorFromBGR(ALIGNCHECKEDITCOLOR));
    W.AlignCheckEdit->setPalette(Palette);
  }
  W.AlignCheckButton = Button(Window, "AlignCheckButton");
  W.ResultEdit = Place(new QLineEdit(Window), "ResultEdit");
  // Hidden from the start; later refreshes of the window set its visibility from the form's state.
  W.ResultEdit->hide();

  W.FunctionSelectionRadioGroup =
      Place(new QGroupBox(PlaceOf("FunctionSelectionRadioGroup").Caption, Window),
            "FunctionSelectionRadioGroup");
  W.BitBtn1 = Button(Window, "BitBtn1");
  W.BitBtn1->hide();

  for (const THeadingPlace& H : MAINWINDOWHEADINGS) {
    auto* Label = new QLabel(H.Caption, Window);
    Label->setObjectName(H.Name);
    Label->move(H.Left, H.Top);
    // A heading's entry is used for its position alone, so its size comes from the text.
    Label->adjustSize();
  }

  W.ReportRichEdit = Place(new QPlainTextEdit(Window), "ReportRichEdit");
  W.ReportRichEdit->setReadOnly(true);
  W.ReportRichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  W.ReportRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  W.ReportRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  W.ReportRichEdit->setFocusPolicy(Qt::ClickFocus);  // readable and selectable, no tab stop
  W.ReportRichEdit->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                            Qt::TextSelectableByKeyboard);
  TooltipColours(W.ReportRichEdit);
  // These are the starting stops; TMainWindow sets others when the form's report asks for them.
  SetReportTabStops(W.ReportRichEdit, {REPORTTABSTOP1, REPORTTABSTOP2});

  W.ClearButton = Button(Window, "ClearButton");
  W.CleanButton = Button(Window, "CleanButton");
  W.ValidateAllButton = Button(Window, "ValidateAllButton");
  W.ValidateAllButton->setFont(SerifFont());
  W.BenchmarkAllButton = Button(Window, "BenchmarkAllButton");

  // The flag is the read-only state at creation. RefreshEdit later sets it from the form, which
  // then decides.
  W.SpreadBench1Edit = ResultBox(Window, "SpreadBench1Edit", false);
  W.SpreadBench2Edit = ResultBox(Window, "SpreadBench2Edit", false);
  W.FunctionNameEdit = ResultBox(Window, "FunctionNameEdit", false);
  W.MaxSpreadBenchPercentageEdit = ResultBox(Window, "MaxSpreadBenchPercentageEdit", true);
  W.AlignSpreadBench1Edit = ResultBox(Window, "AlignSpreadBench1Edit", true);
  W.AlignSpreadBench2Edit = ResultBox(Window, "AlignSpreadBench2Edit", true);
  W.AlignMaxSpreadBenchPercentageEdit =
      ResultBox(Window, "AlignMaxSpreadBenchPercentageEdit", false);
  W.AlignFunctionName1Edit = ResultBox(Window, "AlignFunctionName1Edit", false);
  W.AlignFunctionName2Edit = ResultBox(Window, "AlignFunctionName2Edit", false);

  W.BenchTestButton = Button(Window, "BenchTestButton");
  W.CloseBitBtn = Button(Window, "CloseBitBtn");
  W.CloseBitBtn->setIcon(Window->style()->standardIcon(QStyle::SP_DialogCloseButton));

  W.StatusBar1 = Place(new QStatusBar(Window), "StatusBar1");
  W.StatusBar1->setSizeGripEnabled(false);
  W.StatusText = new QLabel(W.StatusBar1);
  W.StatusText->setObjectName("StatusText");
  // Both text fields have stretch 1 and so share the width that the progress bar leaves.
  W.StatusBar1->addWidget(W.StatusText, 1);
  // The second field: the counts or the fastest kernel of the last whole run.
  W.SummaryText = new QLabel(W.StatusBar1);
  W.SummaryText->setObjectName("SummaryText");
  W.StatusBar1->addWidget(W.SummaryText, 1);
  W.Progress = new QProgressBar(W.StatusBar1);
  W.Progress->setObjectName("Progress");
  W.Progress->setFixedSize(200, 15);
  W.Progress->setTextVisible(true);
  // A permanent widget sits at the right end and is not covered by temporary status messages.
  W.StatusBar1->addPermanentWidget(W.Progress);
  W.Progress->hide();

  // The document is the highlighter's parent and deletes it, so no pointer is kept.
  new TFailedLineHighlighter(W.ReportRichEdit->document());
  // This must stay after the last widget is placed and sized: a direct child added later would
  // have no stored place and would not move when the window grows.
  for (QObject* Child : Window->children())
    if (auto* Widget = qobject_cast<QWidget*>(Child); Widget && !Widget->isWindow())
      Widget->setProperty(PLACEPROPERTY, Widget->geometry());
  return W;
}

}  // namespace trelvik
