#include "EndSignalWatch.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace trelvik {
namespace {

sigset_t EndSignals() {
  sigset_t Ends;
  sigemptyset(&Ends);
  sigaddset(&Ends, SIGINT);
  sigaddset(&Ends, SIGTERM);
  return Ends;
}

}  // namespace

TEndSignalWatch::TEndSignalWatch() {
  const sigset_t Ends = EndSignals();
  pthread_sigmask(SIG_BLOCK, &Ends, nullptr);
}

void TEndSignalWatch::Start(std::function<void()> OnSignal) {
  FWatcher = std::thread([this, OnSignal = std::move(OnSignal)] {
    const sigset_t Ends = EndSignals();
    int Signal = 0;
    sigwait(&Ends, &Signal);
    if (!FFinishing) OnSignal();
  });
}

TEndSignalWatch::~TEndSignalWatch() {
  Finish();
}

void TEndSignalWatch::Finish() {
  if (!FWatcher.joinable()) return;
  // Stopped by a signal, the watcher has ended; stopped otherwise, it is woken to end.
  FFinishing = true;
  pthread_kill(FWatcher.native_handle(), SIGTERM);
  FWatcher.join();
}

}  // namespace trelvik
