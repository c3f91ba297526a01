#pragma once
// The window host of a program without a window (the headless benchmark, the tests): nothing
// to draw; posted handlers wait in a queue until ProcessPostedMessages, its message loop.

#include <deque>
#include <functional>

#include "app/Dialogs.h"
#include "app/WindowHost.h"

namespace trelvik {

class THeadlessWindow : public TWindowHost {
 public:
  // Errors of posted handlers are shown through Dialogs, as the general error handler does.
  explicit THeadlessWindow(TDialogs& Dialogs) : FDialogs(Dialogs) {}

  void Post(std::function<void()> Handler) override;
  // Runs the posted handlers in order; an error is shown and the next handler runs.
  void ProcessPostedMessages();

 private:
  TDialogs& FDialogs;
  std::deque<std::function<void()>> FPosted;
};

}  // namespace trelvik
