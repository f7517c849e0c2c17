#pragma once
// No exception leaves an event handler. Every command the user can start is connected with
// ConnectCommand: it runs under the guard (an exception is shown as "Error: " + its message and
// logged, and the program keeps running) and is refused while the program is busy
// (busy_state.h) unless it is marked WhileBusy::Run. Handlers of Qt's own events (drop, key and
// close events) call RunCommand themselves. The application's notify (application.h) is the
// last net for whatever still escapes.
//
//   ConnectCommand(ui->ButtonAddTask, &QToolButton::clicked, this, [this] { ButtonAddTaskClick(); });
//   ConnectCommand(ui->ButtonAbortScan, &QPushButton::clicked, this, [this] { ... }, WhileBusy::Run);
//   ConnectCommand(ui->VSTTaskList, &QTreeView::doubleClicked, this,
//                  [this](const QModelIndex& index) { ... });   // signal arguments are passed on
//
// A command whose failure has an error box of its own (its own text, not "Error: " + message)
// catches that failure itself and shows that box; the guard is for everything else.
#include <QObject>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vvd::desktop {

enum class WhileBusy {
  Refuse,  // commands that change files, tasks, preferences or forms, or open a window
  Run,     // Abort, and what only looks
};

// The text of the error box for an exception message: "Error: " + message. Our own errors
// already begin with "Error: " and are shown as they are.
std::string ErrorBoxText(std::string_view message);

// Shows and logs the exception (the error box via the dialog service, the log as an error).
// Never throws: a failure while reporting is only logged.
void ReportException(std::exception_ptr error) noexcept;

// Runs command under the guard; false when an exception ended it (it has been reported).
bool RunGuarded(const std::function<void()>& command) noexcept;

// Runs command under the guard unless the program is busy and whileBusy is Refuse; true when
// the command ran to its end.
bool RunCommand(const std::function<void()>& command, WhileBusy whileBusy = WhileBusy::Refuse) noexcept;

// Connects signal of sender to command, which runs through RunCommand with the signal's
// arguments (or fewer: a command taking none ignores them). context ends the connection when
// it is destroyed.
template <typename Sender, typename Signal, typename Command>
QMetaObject::Connection ConnectCommand(Sender* sender, Signal signal, const QObject* context, Command command,
                                       WhileBusy whileBusy = WhileBusy::Refuse) {
  return QObject::connect(
      sender, signal, context,
      [command = std::move(command), whileBusy](auto&&... arguments)
        requires std::is_invocable_v<const Command&, decltype(arguments)...>
      { RunCommand([&] { command(arguments...); }, whileBusy); });
}

}  // namespace vvd::desktop
