#pragma once
// The busy state of the program. Start-up, scans and task runs work in the window thread and
// let the window process its events while they run; during that time the program is busy:
// commands connected with ConnectCommand (command_guard.h) are refused unless they are marked
// WhileBusy::Run (Abort), so no command can change the file list, the task list, the
// preferences or a form under the running work, and no command runs inside another. Painting
// goes on. Closing the main window while busy asks to abort first.
//
//   void FileListController::ScanPendingFiles() {
//     BusyScope busy([this] { priv_abortscanrequested = true; });
//     ...   // pumps events; commands are refused meanwhile
//   }
//
// Scopes nest (a scan inside the start-up sequence); the program is idle again when the
// outermost scope ends. One thread: the window thread.
#include <functional>
#include <string_view>
#include <vector>

namespace vvd::desktop {

// What the main window's state panel says while no work runs: at start and after every scan,
// addition and task run (one spelling, whichever work ended).
inline constexpr std::string_view kStatusIdleText = "Status: Idle";

class BusyScope {
public:
  // requestAbort is called when the user asks the work to stop (closing the window, Yes to
  // aborting); it should set the flag the work tests. It may be empty for work that cannot be
  // aborted, which then simply runs to its end.
  explicit BusyScope(std::function<void()> requestAbort = {});
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

  static bool IsBusy();
  // Asks every running scope to abort (innermost first).
  static void RequestAbort();
  // Runs then once the program is idle: at once when it is, else when the outermost scope ends
  // (queued to the event loop, so that the work has returned first).
  static void WhenIdle(std::function<void()> then);

  // A source of stop requests besides the user (an unattended run's interrupt signal): while
  // it answers true, PollStopSource asks every running scope to abort. Empty: none.
  static void setStopSource(std::function<bool()> stopAsked);
  // Work that pumps events calls this at every pump, also where it leaves the event loop out
  // for speed: a stop then reaches the work within a bounded amount of its work (a poll
  // interval of frames, an output, a block of bytes), not only once a timer comes due.
  static void PollStopSource();

  // changed(busy) is called each time the program becomes busy (as the first scope begins,
  // before its work) and idle again (as the last one ends), in the window thread; for the life
  // of the program. What shows the busy state listens (busy_controls.h).
  static void addBusyChangedListener(std::function<void(bool busy)> changed);

private:
  std::function<void()> requestAbort_;
};

}  // namespace vvd::desktop
