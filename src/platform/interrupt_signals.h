#pragma once
// Interrupts of a console program (Ctrl-C, SIGINT; SIGTERM): while a tInterruptSignals lives,
// such a signal does not end the program but sets a flag that long work polls, so that the
// work can stop cleanly (remove a half-written file) and the program end afterwards by the
// same signal.
#include <atomic>

namespace vvd::platform {

class tInterruptSignals {
public:
  // Catches SIGINT and SIGTERM until destroyed (the previous handlers come back then).
  tInterruptSignals();
  ~tInterruptSignals();
  tInterruptSignals(const tInterruptSignals&) = delete;
  tInterruptSignals& operator=(const tInterruptSignals&) = delete;

  // Set once a signal came (it is the process's: signals are).
  static const std::atomic<bool>& Flag() noexcept;
  // The signal that came; 0 when none.
  static int Signal() noexcept;
  // Ends the program by the signal that came, with its default action, so that the caller
  // (a shell running a loop) sees the interrupt; returns when no signal came.
  static void EndBySignal();
};

}  // namespace vvd::platform
