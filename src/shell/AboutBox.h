#pragma once
// The About box: product name, date and the program's icon in a bevelled panel.

#include <QDialog>

class QPushButton;

namespace trelvik {

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* Parent = nullptr);

  QPushButton* OKButton() const { return FOKButton; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QPushButton* FOKButton;
};

}  // namespace trelvik
