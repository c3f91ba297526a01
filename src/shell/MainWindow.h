#pragma once
// The main window: draws TMainForm's state and forwards the user's clicks to its commands.

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Controls.h"
#include "shell/MainWindowLayout.h"

class QButtonGroup;
class QScrollArea;
class QRadioButton;
class QAbstractButton;

namespace trelvik {

class TMainForm;
class TQtPlatform;

class TMainWindow : public QWidget {
  Q_OBJECT

 public:
  TMainWindow(TMainForm& Form, TQtPlatform& Platform);
  ~TMainWindow() override;

  const TMainWindowWidgets& Widgets() const { return W; }
  // Redraws every control from the state of the form.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Bind(QAbstractButton* Widget, void (TMainForm::*Handler)(TObject*), TObject& Sender);
  void RunCommand(const std::function<void()>& Command);
  // The editable boxes and their state in the form, in the order the form lists them.
  std::array<std::pair<QLineEdit*, TEdit*>, 11> Edits() const;
  void RefreshButton(QAbstractButton* Widget, const TButton& State);
  void RefreshEdit(QLineEdit* Widget, const TEdit& State);
  void RefreshSelectionList();
  void RefreshReport();
  void RefreshProgress();

  TMainForm& FForm;
  TQtPlatform& FPlatform;
  TMainWindowWidgets W;
  QButtonGroup* FSelection = nullptr;
  QScrollArea* FSelectionScroll = nullptr;  // only while the kernels do not fit the box
  std::vector<QRadioButton*> FItems;
  std::vector<std::string> FShownItems;
  std::vector<std::string> FShownLines;
  std::vector<int> FShownTabStops;
  int FShownCaretResets = 0;
  bool FCloseRequested = false;
  bool FCentred = false;
};

// A colour of the form's state, with the system colours mapped to the desktop's palette.
QColor QtColor(TColor Color);

}  // namespace trelvik
