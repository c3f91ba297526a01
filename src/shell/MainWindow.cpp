/*
 * Joins the Qt widgets to TMainForm in both directions. A click runs a handler of the form as a
 * platform command, typed text and the check box go straight into the form's state, and Refresh
 * copies that state back to the widgets. The platform calls Refresh through the two handlers set
 * in the constructor, for a repaint and after a command. The FShown members remember what was last
 * drawn, so the list and the report are rebuilt only when they differ. A close request during a
 * command is held back until the command has ended.
 */
#include "shell/MainWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/MainForm.h"
#include "base/Exceptions.h"
#include "runner/client/KernelRunner.h"
#include "shell/QtPlatform.h"
#include "shell/ShellDisplay.h"
#include "shell/ShellPictures.h"

namespace trelvik {
namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// The selection list's items share its height below the caption, as a radio group spreads them.
constexpr int RADIOCAPTIONHEIGHT = 18;

}  // namespace

// The named system colours are looked up in the palette at each call, so a changed desktop theme
// shows at the next refresh. Other values lose their top byte and are read as blue, green, red:
// 0x0000FF is red.
QColor QtColor(TColor Color) {
  const QPalette& System = QApplication::palette();
  switch (Color) {
    case clInfoBk:
      return System.color(QPalette::ToolTipBase);
    case clInfoText:
      return System.color(QPalette::ToolTipText);
    case clWindow:
      return System.color(QPalette::Base);
    default:
      return ColorFromBGR(Color & 0x00FFFFFF);
  }
}

TMainWindow::TMainWindow(TMainForm& Form, TQtPlatform& Platform)
    : QWidget(nullptr), FForm(Form), FPlatform(Platform) {
  // This is the same flag that closeEvent sets to give up a running job.
  FPlatform.SetCancelFlag(FForm.State().Session.Cancel);
  setObjectName("MainForm");
  setWindowIcon(ProgramIcon());
  W = CreateMainWindowWidgets(this);
  FSelection = new QButtonGroup(this);
  FSelection->setExclusive(true);
  // idClicked comes from the user's click and not from setChecked, so RefreshSelectionList can
  // mark an item without starting a command. Index is the id given to the button there, its
  // position in the list.
  connect(FSelection, &QButtonGroup::idClicked, this, [this](int Index) {
    RunCommand([this, Index] { FForm.FunctionSelectionRadioGroup.SetItemIndex(Index); });
  });

  Bind(W.SaveAsSpeedButton, &TMainForm::SaveButtonClick, Form.SaveAsSpeedButton);
  Bind(W.PrintSpeedButton, &TMainForm::PrintSpeedButtonClick, Form.PrintSpeedButton);
  Bind(W.AboutSpeedButton, &TMainForm::AboutSpeedButtonClick, Form.AboutSpeedButton);
  Bind(W.ValidateButton, &TMainForm::ValidateButtonClick, Form.ValidateButton);
  Bind(W.BenchmarkButton, &TMainForm::BenchmarkButtonClick, Form.BenchmarkButton);
  Bind(W.AlignCheckButton, &TMainForm::AlignCheckButtonClick, Form.AlignCheckButton);
  Bind(W.BitBtn1, &TMainForm::BitBtn1Click, Form.BitBtn1);
  Bind(W.ClearButton, &TMainForm::ClearButtonClick, Form.ClearButton);
  Bind(W.CleanButton, &TMainForm::CleanButtonClick, Form.CleanButton);
  Bind(W.ValidateAllButton, &TMainForm::ValidateAllButtonClick, Form.ValidateAllButton);
  Bind(W.BenchmarkAllButton, &TMainForm::BenchmarkAllButtonClick, Form.BenchmarkAllButton);
  Bind(W.BenchTestButton, &TMainForm::BenchTestButtonClick, Form.BenchTestButton);
  // Closing does not go through Bind: it takes the same path as the window frame's close button
  // and ends in closeEvent.
  connect(W.CloseBitBtn, &QPushButton::clicked, this, &QWidget::close);
  connect(W.ShowErrorDialogCheckBox, &QCheckBox::toggled, this,
          [this](bool Checked) { FForm.ShowErrorDialogCheckBox.Checked = Checked; });
  // What the user types into an editable box becomes the box's text in the form.
  for (const auto& [Widget, State] : Edits())
    connect(Widget, &QLineEdit::textEdited, this,
            [State = State](const QString& Text) { State->Text = Text.toStdString(); });

  // The handlers below hold this window's pointer, so the destructor has to take them back.
  FPlatform.SetMainWindow(this);
  FPlatform.SetRepaintHandler([this] { Refresh(); });
  FPlatform.SetAfterCommandHandler([this] {
    Refresh();
    if (FCloseRequested) {
      // Cleared before the close is queued, so that the end of a later command does not close the
      // window again. The zero timer lets the ended command return to the event loop first, since
      // closeEvent runs a command of its own.
      FCloseRequested = false;
      QTimer::singleShot(0, this, &QWidget::close);
    }
  });
}

// The platform is held by reference and must still exist here. Without these resets it would keep
// a pointer and two handlers into a destroyed window.
TMainWindow::~TMainWindow() {
  FPlatform.SetMainWindow(nullptr);
  FPlatform.SetRepaintHandler({});
  FPlatform.SetAfterCommandHandler({});
}

// The constructor and Refresh both walk this table, so a box listed here is wired and redrawn
// alike. The array's size must match the rows: missing rows would become null pairs, which both
// loops would follow.
std::array<std::pair<QLineEdit*, TEdit*>, 11> TMainWindow::Edits() const {
  return {{{W.AlignCheckEdit, &FForm.AlignCheckEdit},
           {W.ResultEdit, &FForm.ResultEdit},
           {W.SpreadBench1Edit, &FForm.SpreadBench1Edit},
           {W.SpreadBench2Edit, &FForm.SpreadBench2Edit},
           {W.FunctionNameEdit, &FForm.FunctionNameEdit},
           {W.MaxSpreadBenchPercentageEdit, &FForm.MaxSpreadBenchPercentageEdit},
           {W.AlignSpreadBench1Edit, &FForm.AlignSpreadBench1Edit},
           {W.AlignSpreadBench2Edit, &FForm.AlignSpreadBench2Edit},
           {W.AlignMaxSpreadBenchPercentageEdit, &FForm.AlignMaxSpreadBenchPercentageEdit},
           {W.AlignFunctionName1Edit, &FForm.AlignFunctionName1Edit},
           {W.AlignFunctionName2Edit, &FForm.AlignFunctionName2Edit}}};
}

// The click handler keeps a reference to Sender, so it must be an object that lives as long as the
// connection, such as a member of the form, and not a temporary.
void TMainWindow::Bind(QAbstractButton* Widget, void (TMainForm::*Handler)(TObject*),
                       TObject& Sender) {
  connect(Widget, &QAbstractButton::clicked, this, [this, Handler, &Sender] {
    RunCommand([this, Handler, &Sender] { (FForm.*Handler)(&Sender); });
  });
}

void TMainWindow::RunCommand(const std::function<void()>& Command) {
  // A click that arrives during a command is dropped, not queued.
  if (FPlatform.CommandRunning()) return;  // one command at a time
  // Command is captured by reference, which relies on the platform running it before this call
  // returns.
  FPlatform.RunCommand([this, &Command] {
    try {
      Command();
    } catch (const ERunnerCancelled&) {
      // The form is told of the cancellation first; the exception then goes on, so the platform
      // also learns how the command ended.
      FForm.CommandCancelled();
      throw;
    }
  });
}

void TMainWindow::closeEvent(QCloseEvent* Event) {
  // A close request while a command runs gives up the running kernel's job and closes once
  // the command has ended.
  if (FPlatform.CommandRunning()) {
    // The after-command handler reads this flag and closes the window then. Ignoring the event
    // keeps the window alive while the command still uses it.
    FCloseRequested = true;
    FForm.State().Session.Cancel = true;
    Event->ignore();
    return;
  }
  // The window always closes: settings that cannot be written are reported once, and lost.
  FPlatform.RunCommand([this] {
    try {
      FForm.FormClose();
    } catch (const std::exception& Error) {
      throw Exception(std::string(Error.what()) + "\nThe settings were not saved.");
    }
  });
  Event->accept();
}

void TMainWindow::showEvent(QShowEvent* Event) {
  // Centres at the first show only, so a window the user has moved stays there when it is hidden
  // and shown again.
  if (!FCentred) {
    FCentred = true;
    CentreOnPrimaryScreen(*this);
  }
  QWidget::showEvent(Event);
}

void TMainWindow::resizeEvent(QResizeEvent* Event) {
  // The group box must have its new size first, as the list below measures it.
  LayOutMainWindowWidgets(W, this);
  // The list's items share its height: lay them out again for the new one.
  if (FSelection != nullptr) {
    // Forgetting the shown items makes the comparison in RefreshSelectionList fail and so forces a
    // rebuild, though the kernels are the same.
    FShownItems.clear();
    RefreshSelectionList();
  }
  QWidget::resizeEvent(Event);
}

void TMainWindow::RefreshButton(QAbstractButton* Widget, const TButton& State) {
  // Tool buttons show pictures only; their caption is never drawn.
  if (qobject_cast<QToolButton*>(Widget) == nullptr && Widget->text() != Q(State.Caption))
    Widget->setText(Q(State.Caption));
  Widget->setToolTip(Q(State.Hint));
  Widget->setEnabled(State.Enabled);
  Widget->setVisible(State.Visible);
}

void TMainWindow::RefreshEdit(QLineEdit* Widget, const TEdit& State) {
  // Setting the same text again would move the caret while the user types. setText does not emit
  // textEdited, so nothing is written back to the form.
  if (Widget->text() != Q(State.Text)) {
    Widget->setText(Q(State.Text));
    // A name longer than the box shows its start, which tells the kernels apart.
    Widget->setCursorPosition(0);
  }
  QPalette Palette = Widget->palette();
  Palette.setColor(QPalette::Base, QtColor(State.Color));
  Palette.setColor(QPalette::Text, QtColor(clInfoText));
  Widget->setPalette(Palette);
  Widget->setReadOnly(State.ReadOnly);
  Widget->setVisible(State.Visible);
}

void TMainWindow::RefreshSelectionList() {
  const TRadioGroup& List = FForm.FunctionSelectionRadioGroup;
  W.FunctionSelectionRadioGroup->setTitle(Q(List.Caption));
  if (FShownItems != List.Items()) {
    // Deleting a button also takes it out of the group and its parent, so the ids can be given
    // again from 0.
    for (QRadioButton* Item : FItems) delete Item;
    FItems.clear();
    FShownItems = List.Items();
    const int Count = static_cast<int>(FShownItems.size());
    const QRect Area = W.FunctionSelectionRadioGroup->rect();
    const int Free = Area.height() - RADIOCAPTIONHEIGHT;
    // With 200 pixels free, 8 kernels get 25 each. For 12 kernels the share is 16; if 17 is the
    // readable height, they move to the scroll area, whose content is then 12 * 17 = 204 pixels
    // high.
    int Height = Count > 0 ? Free / Count : 0;
    // The items share the box's height as long as each stays readable; more kernels than
    // that scroll in the box, each at the smallest readable height.
    const int Readable = QFontMetrics(W.FunctionSelectionRadioGroup->font()).height() + 4;
    QWidget* Parent = W.FunctionSelectionRadioGroup;
    int Top = RADIOCAPTIONHEIGHT;
    if (Height < Readable) {
      Height = Readable;
      if (FSelectionScroll == nullptr) {
        FSelectionScroll = new QScrollArea(W.FunctionSelectionRadioGroup);
        FSelectionScroll->setObjectName("FunctionSelectionScroll");
        FSelectionScroll->setFrameShape(QFrame::NoFrame);
        FSelectionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FSelectionScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The scroll area owns this plain widget but does not resize it, so its size is set by
        // hand at each rebuild.
        FSelectionScroll->setWidget(new QWidget);
      }
      FSelectionScroll->setGeometry(2, RADIOCAPTIONHEIGHT, Area.width() - 4, Free - 2);
      // The viewport's width is known only once shown: the scroll bar's width is taken off.
      FSelectionScroll->widget()->resize(
          FSelectionScroll->width() - FSelectionScroll->verticalScrollBar()->sizeHint().width(),
          Count * Height);
      FSelectionScroll->show();
      Parent = FSelectionScroll->widget();
      Top = 0;
    } else if (FSelectionScroll != nullptr) {
      // Hidden and kept for the next list that is too long.
      FSelectionScroll->hide();
    }
    const int Width =
        Parent == W.FunctionSelectionRadioGroup ? Area.width() - 16 : Parent->width() - 8;
    for (int i = 0; i < Count; ++i) {
      auto* Item = new QRadioButton(Q(FShownItems[static_cast<size_t>(i)]), Parent);
      Item->setObjectName(QString("FunctionSelectionItem%1").arg(i));
      Item->setGeometry(Parent == W.FunctionSelectionRadioGroup ? 8 : 6, Top + i * Height, Width,
                        Height);
      // A child added to a window that is already visible stays hidden until it is shown.
      Item->show();
      FSelection->addButton(Item, i);
      FItems.push_back(Item);
    }
  }
  const int Selected = List.ItemIndex();
  // An index of -1 or past the end means no choice, and the branch below clears the mark.
  if (Selected >= 0 && Selected < static_cast<int>(FItems.size())) {
    FItems[static_cast<size_t>(Selected)]->setChecked(true);
  } else if (QAbstractButton* Checked = FSelection->checkedButton()) {
    FSelection->setExclusive(false);  // an exclusive group cannot clear its last choice
    Checked->setChecked(false);
    FSelection->setExclusive(true);
  }
}

void TMainWindow::RefreshReport() {
  const TReportRichEdit& Report = FForm.ReportRichEdit;
  QPlainTextEdit* Pane = W.ReportRichEdit;
  if (Report.TabStops != FShownTabStops) {
    FShownTabStops = Report.TabStops;
    SetReportTabStops(Pane, FShownTabStops);
  }
  const std::vector<std::string>& Lines = Report.Lines();
  if (Lines != FShownLines) {
    // Appending needs the shown lines to be an unchanged start of the new ones: a, b then a, b, c
    // adds c alone, while a, x, c replaces the whole text. The size test must come first, as
    // std::equal reads as many new lines as there are shown ones.
    const bool Appended = Lines.size() > FShownLines.size() && !FShownLines.empty() &&
                          std::equal(FShownLines.begin(), FShownLines.end(), Lines.begin());
    if (Appended) {
      for (size_t i = FShownLines.size(); i < Lines.size(); ++i) Pane->appendPlainText(Q(Lines[i]));
    } else {
      QStringList Text;
      for (const std::string& Line : Lines) Text << Q(Line);
      Pane->setPlainText(Text.join('\n'));
    }
    FShownLines = Lines;
  }
  // A counter instead of a flag leaves the form nothing to clear, and several resets between two
  // refreshes give one jump. This follows the text update so that the caret ends at the top of the
  // new text.
  if (Report.CaretResetCount != FShownCaretResets) {
    FShownCaretResets = Report.CaretResetCount;
    Pane->moveCursor(QTextCursor::Start);
    Pane->ensureCursorVisible();
  }
}

void TMainWindow::RefreshProgress() {
  const TProgress& P = FForm.Progress;
  // Besides hiding an idle bar, this keeps out a total of 0, for which Qt would draw a busy
  // indicator.
  if (!P.Active || P.Total <= 0) {
    W.Progress->hide();
    return;
  }
  // Bench Test repeats the whole list; its bar covers every run.
  const int Runs = std::max(P.Runs, 1);
  const int Run = std::clamp(P.Run, 1, Runs);
  // With 20 kernels and 3 runs the range is 0 to 60; kernel 4 of run 2 gives 20 + 4 = 24, shown as
  // 2/3: 40%. A single run shows the plain count instead, such as 4/20.
  W.Progress->setRange(0, P.Total * Runs);
  W.Progress->setValue((Run - 1) * P.Total + std::clamp(P.Index, 0, P.Total));
  W.Progress->setFormat(P.Runs > 1 ? Q(P.Command) + QString(" %1/%2: %p%").arg(Run).arg(Runs)
                                   : Q(P.Command) + QString(": %v/%m"));
  W.Progress->show();
}

// Safe to repeat without a change of state, as the widgets' signals do not feed the redraw back
// into the form.
void TMainWindow::Refresh() {
  if (windowTitle() != Q(FForm.Caption)) setWindowTitle(Q(FForm.Caption));
  RefreshButton(W.SaveAsSpeedButton, FForm.SaveAsSpeedButton);
  RefreshButton(W.PrintSpeedButton, FForm.PrintSpeedButton);
  RefreshButton(W.AboutSpeedButton, FForm.AboutSpeedButton);
  RefreshButton(W.ValidateButton, FForm.ValidateButton);
  RefreshButton(W.BenchmarkButton, FForm.BenchmarkButton);
  RefreshButton(W.AlignCheckButton, FForm.AlignCheckButton);
  RefreshButton(W.BitBtn1, FForm.BitBtn1);
  RefreshButton(W.ClearButton, FForm.ClearButton);
  RefreshButton(W.CleanButton, FForm.CleanButton);
  RefreshButton(W.ValidateAllButton, FForm.ValidateAllButton);
  RefreshButton(W.BenchmarkAllButton, FForm.BenchmarkAllButton);
  RefreshButton(W.BenchTestButton, FForm.BenchTestButton);
  RefreshButton(W.CloseBitBtn, FForm.CloseBitBtn);

  {
    // setChecked emits toggled, which the constructor connects to the form's state; the block
    // keeps this redraw from writing back.
    const QSignalBlocker Block(W.ShowErrorDialogCheckBox);
    W.ShowErrorDialogCheckBox->setText(Q(FForm.ShowErrorDialogCheckBox.Caption));
    W.ShowErrorDialogCheckBox->setChecked(FForm.ShowErrorDialogCheckBox.Checked);
  }

  for (const auto& [Widget, State] : Edits()) RefreshEdit(Widget, *State);

  RefreshSelectionList();
  RefreshReport();
  if (W.StatusText->text() != Q(FForm.StatusBar1.SimpleText))
    W.StatusText->setText(Q(FForm.StatusBar1.SimpleText));
  if (W.SummaryText->text() != Q(FForm.StatusBar1.SummaryText))
    W.SummaryText->setText(Q(FForm.StatusBar1.SummaryText));
  RefreshProgress();
}

}  // namespace trelvik
