/*
 * Runs user commands so that nothing they throw gets out. RunCommand turns a command away with a
 * beep while the program is busy and otherwise hands it to RunGuarded, whose catch passes the
 * exception to ReportException.
 */
#include "desktop/shell/command_guard.h"

#include <QApplication>

#include "base/log.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/dialog_service.h"

namespace vvd::desktop {
namespace {

std::string MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::string ErrorBoxText(std::string_view message) {
  constexpr std::string_view kPrefix = "Error: ";
  if (message.substr(0, kPrefix.size()) == kPrefix) return std::string(message);
  return std::string(kPrefix) + std::string(message);
}

void ReportException(std::exception_ptr error) noexcept {
  try {
    const std::string text = ErrorBoxText(MessageOf(error));
    // Logged before the box is shown, so the message is kept even when ShowBox throws.
    log::Error(text);
    ShowBox(BoxKind::Error, text);
  } catch (...) {
    try {
      log::Error("Error: an error could not be shown");
    } catch (...) {
    }
  }
}

bool RunGuarded(const std::function<void()>& command) noexcept {
  try {
    command();
    return true;
  } catch (...) {
    ReportException(std::current_exception());
    return false;
  }
}

// False means either refused or ended by an exception; only the second has been reported, so a
// caller cannot tell them apart from the result.
bool RunCommand(const std::function<void()>& command, WhileBusy whileBusy) noexcept {
  if (whileBusy == WhileBusy::Refuse && BusyScope::IsBusy()) {
    QApplication::beep();
    return false;
  }
  return RunGuarded(command);
}

}  // namespace vvd::desktop
