#pragma once
// Commands refused while the program is busy (busy_state.h, command_guard.h) look so: their
// buttons, menu entries and shortcuts are disabled from the moment the work begins until it has
// ended, and then show again the state their own rules give them. The rules go on calling
// setEnabled as ever, also while the work runs: the control stays disabled and takes the rule's
// last word once the program is idle. A disabled drop-down button cannot open its menu either,
// whose modal loop would hold the work still. Abort, Exit and what only looks are never
// registered.
//
//   DisableWhileBusy(*ui->ButtonEditTask);     // a button
//   DisableWhileBusy(*ui->MenuPreferences);    // a menu entry or a shortcut's action
//
// One thread: the window thread. Registering a control twice changes nothing.
class QAction;
class QWidget;

namespace vvd::desktop {

void DisableWhileBusy(QWidget& control);
// An action joins a group of its own (it must be in no other).
void DisableWhileBusy(QAction& control);

}  // namespace vvd::desktop
