#pragma once
// The application object of corvane (and of the desktop tests): QApplication whose notify is
// the last net for exceptions that escape an event handler without a guard (command_guard.h).
#include <QApplication>

namespace vvd::desktop {

class CorvaneApplication : public QApplication {
  Q_OBJECT
public:
  CorvaneApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vvd::desktop
