#include "app/HeadlessWindow.h"

#include <exception>
#include <utility>

namespace trelvik {

void THeadlessWindow::Post(std::function<void()> Handler) {
  FPosted.push_back(std::move(Handler));
}

void THeadlessWindow::ProcessPostedMessages() {
  while (!FPosted.empty()) {
    std::function<void()> handler = std::move(FPosted.front());
    FPosted.pop_front();
    try {
      handler();
    } catch (const std::exception& e) {
      FDialogs.ShowErrorBox(
          e.what());  // the general handler: the error is shown, the program goes on
    }
  }
}

}  // namespace trelvik
