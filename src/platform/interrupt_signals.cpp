/*
 * Routes SIGINT and SIGTERM to a handler that only stores into two process-wide atomics. The
 * previous actions are kept in globals too, so the lifetimes of two objects must not overlap: the
 * second would save OnInterrupt as the action to restore.
 */
#include "platform/interrupt_signals.h"

#include <signal.h>

namespace vvd::platform {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<int> gSignal{0};
struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};

extern "C" void OnInterrupt(int signal) {
  // The number is stored first, so whoever sees the flag set also finds the signal.
  gSignal.store(signal);
  gInterrupted.store(true);
}

}  // namespace

tInterruptSignals::tInterruptSignals() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &gPreviousInt);
  ::sigaction(SIGTERM, &action, &gPreviousTerm);
}

tInterruptSignals::~tInterruptSignals() {
  ::sigaction(SIGINT, &gPreviousInt, nullptr);
  ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

const std::atomic<bool>& tInterruptSignals::Flag() noexcept { return gInterrupted; }

int tInterruptSignals::Signal() noexcept { return gSignal.load(); }

void tInterruptSignals::EndBySignal() {
  const int signal = gSignal.load();
  if (signal == 0) return;
  // Without the default action back in place, raise would only run OnInterrupt again.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace vvd::platform
