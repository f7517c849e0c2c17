#include "desktop/shell/application.h"

#include <exception>

#include "desktop/shell/command_guard.h"

namespace vvd::desktop {

CorvaneApplication::CorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool CorvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The handler's work stopped where it threw; the event counts as handled so that nothing
    // else acts on it half-done.
    ReportException(std::current_exception());
    return true;
  }
}

}  // namespace vvd::desktop
