/*
 * Shows dialogs, prints, and runs the main window's commands for the Qt shell. Work that was
 * posted or started as a command passes through RunCommand, which turns escaping exceptions into
 * error boxes and counts nesting in FCommandRunDepth. That count is shared with the
 * application-wide event filter, which drops input to the main window while it is above zero. The
 * dialog methods first ask ConsoleDialogs whether to hand over to FConsole. Handlers posted before
 * BeginMessageLoop wait in FPendingMessages, so it has to be called for them to run.
 */
#include "shell/QtPlatform.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/BatchMode.h"
#include "base/Exceptions.h"
#include "runner/client/KernelRunner.h"
#include "shell/ShellDisplay.h"
#include "shell/ShellFonts.h"

namespace trelvik {
namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

// Paint, timer and close events fall to the default and so still reach the main window during a
// command.
bool IsUserInput(QEvent::Type Type) {
  switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

QFont FontByName(const std::string& FontName, int FontSize) {
  QFont Font = FontName == "MS Sans Serif" ? WindowFont()
               : FontName == "MS Serif"    ? SerifFont()
                                           : QFont(Q(FontName));
  // QFont refuses point sizes of zero or less, so those become 8.
  Font.setPointSize(FontSize > 0 ? FontSize : 8);
  return Font;
}

}  // namespace

QString QtFileFilter(const std::string& Filter) {
  const QStringList Parts = Q(Filter).split('|');
  QStringList Entries;
  // Steps over description and pattern pairs; a last part without a partner is left out. "Text
  // (*.txt)|*.txt;*.log" becomes "Text (*.txt *.log)".
  for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
    QString Description = Parts[i];
    // Qt reads the patterns from the last parentheses, so a description that names its own
    // patterns gives way to the pattern field.
    const qsizetype Open = Description.indexOf('(');
    // A parenthesis at position 0 is left alone, since cutting there would leave an empty
    // description.
    if (Open > 0) Description = Description.left(Open).trimmed();
    Entries << QString("%1 (%2)").arg(Description, QString(Parts[i + 1]).replace(';', ' '));
  }
  return Entries.join(";;");
}

// The QApplication must exist before the platform is built, because the filter is installed on it.
TQtPlatform::TQtPlatform(TOSServices& OS) : FOS(OS) {
  qApp->installEventFilter(this);
}

TQtPlatform::~TQtPlatform() {
  // qApp is null once the application object is gone, and with it the filter list.
  if (qApp) qApp->removeEventFilter(this);
}

bool TQtPlatform::eventFilter(QObject* Watched, QEvent* Event) {
  if (FCommandRunDepth > 0 && FMainWindow && Watched->isWidgetType()) {
    auto* Widget = static_cast<QWidget*>(Watched);
    // isAncestorOf stops at window borders, so a dialog that has the main window as parent still
    // gets its input while a command runs.
    const bool InMainWindow = Widget == FMainWindow || FMainWindow->isAncestorOf(Widget);
    // Esc gives up the running kernel's job: its runner is ended and the command stops.
    if (InMainWindow && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape && FCancel != nullptr)
      *FCancel = true;
    // Returning true ends delivery, so the Esc that set the flag goes no further either.
    if (InMainWindow && IsUserInput(Event->type())) return true;
  }
  return QObject::eventFilter(Watched, Event);
}

// Returns false for a cancelled command too, though no box is shown for it. An error box opens
// while the depth is still raised, so the main window stays deaf to input until the box is closed.
bool TQtPlatform::RunCommand(const std::function<void()>& Command) {
  // A nested command must not clear the flag, or an Esc meant for the outer one would be lost.
  if (FCommandRunDepth++ == 0 && FCancel != nullptr) *FCancel = false;
  bool Succeeded = true;
  try {
    Command();
  } catch (const ERunnerCancelled&) {
    // Given up on purpose: the kernel got no line and the command said nothing more.
    Succeeded = false;
  } catch (const std::exception& Error) {
    Succeeded = false;
    HandleError(Error);
  } catch (...) {
    Succeeded = false;
    ShowErrorBox("An unknown error ended the command");
  }
  // The depth is back at zero before the handler runs, so CommandRunning is already false inside
  // it.
  if (--FCommandRunDepth == 0) {
    if (FAfterCommand) FAfterCommand();
    EndIfCancelRequested();
  }
  return Succeeded;
}

bool TQtPlatform::ConsoleDialogs() const {
  // An explicit SetConsoleDialogs wins in either direction over the batch and headless defaults.
  return FConsoleDialogs.value_or(FBatchRun || RunningHeadless());
}

void TQtPlatform::EndIfCancelRequested() {
  EndRunIfCancelRequested(FOS);
}

void TQtPlatform::HandleError(const std::exception& Error) {
  ShowErrorBox(Error.what());
}

void TQtPlatform::ProcessPaintEvents() {
  // Input to the main window is dropped by the event filter while a command runs, so this
  // repaints and keeps the window alive without starting anything.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TMessageResult TQtPlatform::ShowMessage(const std::string& Text, const std::string& Caption,
                                        TMessageButtons Buttons) {
  if (ConsoleDialogs()) return FConsole.ShowMessage(Text, Caption, Buttons);
  QMessageBox Box(QMessageBox::NoIcon, Q(Caption), Q(Text), QMessageBox::Ok, FMainWindow);
  Box.exec();
  return TMessageResult::Ok;
}

void TQtPlatform::ShowErrorBox(const std::string& Message) {
  if (ConsoleDialogs()) {
    FConsole.ShowErrorBox(Message);
    return;
  }
  QMessageBox Box(QMessageBox::Critical, QApplication::applicationDisplayName(), Q(Message),
                  QMessageBox::Ok, FMainWindow);
  Box.exec();
}

std::optional<std::string> TQtPlatform::SaveDialog(const TSaveDialogOptions& Options) {
  if (ConsoleDialogs()) return FConsole.SaveDialog(Options);
  QFileDialog Dialog(FMainWindow);
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setFileMode(QFileDialog::AnyFile);
  Dialog.setNameFilter(QtFileFilter(Options.Filter));
  Dialog.setDirectory(Q(Options.InitialDir));
  Dialog.selectFile(Q(Options.FileName));
  // Qt's option is the negative of OverwritePrompt, hence the inversion.
  Dialog.setOption(QFileDialog::DontConfirmOverwrite, !Options.OverwritePrompt);
  Dialog.setSizeGripEnabled(Options.EnableSizing);
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Dialog.selectedFiles().first().toStdString();
}

void TQtPlatform::PrintLines(QPrinter& Printer, const std::string& Title,
                             const std::vector<std::string>& Lines, const std::string& FontName,
                             int FontSize, const std::vector<int>& TabStops) {
  Printer.setDocName(Q(Title));
  QPainter Painter;
  if (!Painter.begin(&Printer))
    throw Exception("Printing \"" + Title + "\" failed: the printer cannot be opened");
  const QFont Font = FontByName(FontName, FontSize);
  Painter.setFont(Font);
  // Measured against the printer, so widths and heights are in its pixels, like Page and the tab
  // stops below.
  const QFontMetricsF Metrics(Font, &Printer);
  const QRectF Page = Printer.pageLayout().paintRectPixels(Printer.resolution());
  const double PixelsPerPoint = Printer.resolution() / 72.0;
  const double Space = Metrics.horizontalAdvance(' ');
  double Top = 0;
  for (const std::string& Line : Lines) {
    // Top > 0 keeps a line taller than the page from causing an empty page before it.
    if (Top + Metrics.height() > Page.height() && Top > 0) {
      Printer.newPage();
      Top = 0;
    }
    double Left = 0;
    const QStringList Fields = Q(Line).split('\t');
    for (qsizetype f = 0; f < Fields.size(); ++f) {
      if (f > 0) {
        // The next tab stop right of the text so far; past the last one, a blank.
        double Next = Left + Space;
        // The first match is taken, so TabStops must ascend. At 600 dpi stops of 130 and 180
        // points lie at about 1083 and 1500 pixels; text ending at 1200 continues at 1500.
        for (int Stop : TabStops) {
          if (Stop * PixelsPerPoint > Left) {
            Next = Stop * PixelsPerPoint;
            break;
          }
        }
        Left = Next;
      }
      // drawText takes the baseline, so the ascent is added to the line's top.
      Painter.drawText(QPointF(Left, Top + Metrics.ascent()), Fields[f]);
      Left += Metrics.horizontalAdvance(Fields[f]);
    }
    Top += Metrics.lineSpacing();
  }
  if (!Painter.end()) throw Exception("Printing \"" + Title + "\" failed");
}

void TQtPlatform::Print(const std::string& Title, const std::vector<std::string>& Lines,
                        const std::string& FontName, int FontSize,
                        const std::vector<int>& TabStops) {
  const QPrinterInfo Default = QPrinterInfo::defaultPrinter();
  if (Default.isNull())
    throw Exception("There is no default printer: \"" + Title +
                    "\" cannot be printed. Set up a printer and make it the default.");
  QPrinter Printer(Default, QPrinter::HighResolution);
  PrintLines(Printer, Title, Lines, FontName, FontSize, TabStops);
}

void TQtPlatform::ShowAboutBox() {
  if (ConsoleDialogs() || FAboutBox == nullptr) {
    FConsole.ShowAboutBox();
    return;
  }
  if (auto* Dialog = qobject_cast<QDialog*>(FAboutBox)) Dialog->exec();
}

void TQtPlatform::Post(std::function<void()> Handler) {
  if (!FMessageLoopRunning) {
    FPendingMessages.push_back(std::move(Handler));
    return;
  }
  // With this as context, Qt drops the call if the platform is destroyed first.
  QTimer::singleShot(0, this, [this, Handler = std::move(Handler)] {
    if (!RunCommand(Handler) && FBatchRun) FOS.Exit(EXITFAILED);
  });
}

void TQtPlatform::BeginMessageLoop() {
  // Set before the queue is delivered; otherwise Post would put each handler back into
  // FPendingMessages.
  FMessageLoopRunning = true;
  std::vector<std::function<void()>> Pending;
  Pending.swap(FPendingMessages);
  for (std::function<void()>& Handler : Pending) Post(std::move(Handler));
}

void TQtPlatform::RepaintWindow() {
  if (FRepaint) FRepaint();
  // repaint draws at once, whereas update would wait for an event loop the running command is
  // holding up.
  if (FMainWindow && FMainWindow->isVisible()) FMainWindow->repaint();
  EndIfCancelRequested();
}

void TQtPlatform::ShowMainWindow() {
  if (FMainWindow) FMainWindow->show();
}

void TQtPlatform::EnableMainWindow(bool Enabled) {
  if (FMainWindow) FMainWindow->setEnabled(Enabled);
}

void TQtPlatform::ProcessMessages() {
  QCoreApplication::processEvents();
}

}  // namespace trelvik
