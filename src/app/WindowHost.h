#pragma once
// What the commands ask of the window that shows TMainForm's state: repaints, the batch run's
// show and enable, message pumping, and the posted message of batch mode. Without a window
// every operation but Post does nothing.

#include <functional>

namespace trelvik {

class TWindowHost {
 public:
  virtual ~TWindowHost() = default;

  // TMainForm::Repaint() calls this so the view redraws from the state.
  virtual void RepaintWindow() {}
  virtual void ShowMainWindow() {}
  virtual void EnableMainWindow(bool /*Enabled*/) {}
  // Handles the window messages that are pending (batch mode paints before its run).
  virtual void ProcessMessages() {}
  // Called repeatedly while a command waits for its worker: the window repaints but takes no
  // input.
  virtual void ProcessPaintEvents() {}
  // Queues Handler to run once start-up has reached the message loop (WM_POSTPROCESSING).
  virtual void Post(std::function<void()> Handler) = 0;
};

}  // namespace trelvik
