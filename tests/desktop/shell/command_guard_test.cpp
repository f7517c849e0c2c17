#include <QApplication>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/errors.h"
#include "base/log.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"

namespace vvd::desktop {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(CommandGuard, AThrowingCommandShowsErrorAndTheMessageAndTheProgramRunsOn) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  log::Enable((home.path() / "guard.log").string());
  QPushButton failing;
  QPushButton working;
  int worked = 0;
  ConnectCommand(&failing, &QPushButton::clicked, &failing, [] { throw std::runtime_error("boom"); });
  ConnectCommand(&working, &QPushButton::clicked, &working, [&worked] { ++worked; });

  failing.click();
  working.click();
  failing.click();
  log::Disable();

  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Error: boom", "Error: boom"));
  EXPECT_EQ(dialogs.Boxes()[0].kind, BoxKind::Error);
  EXPECT_EQ(worked, 1);
  EXPECT_THAT(test::ReadFileBytes(home.path() / "guard.log"), HasSubstr("Error: boom"));
}

// Our own errors keep their text, but the box leaves out the routine that raised them; the
// log keeps it.
TEST(CommandGuard, OurOwnErrorsKeepTheirTextAndOtherThrowsAreNamed) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  log::Enable((home.path() / "guard.log").string());
  EXPECT_FALSE(RunGuarded([] { throw IOError("Error: could not read \"a.pcap\" (tFoo.Read)"); }));
  EXPECT_FALSE(RunGuarded([] { throw 42; }));
  EXPECT_TRUE(RunGuarded([] {}));
  log::Disable();
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Error: could not read \"a.pcap\"", "Error: unknown exception"));
  EXPECT_THAT(test::ReadFileBytes(home.path() / "guard.log"), HasSubstr("Error: could not read \"a.pcap\" (tFoo.Read)"));
}

TEST(CommandGuard, SignalArgumentsReachTheCommand) {
  test::ScriptedDialogs dialogs;
  QPushButton button;
  button.setCheckable(true);
  std::vector<bool> states;
  ConnectCommand(&button, &QPushButton::toggled, &button, [&states](bool checked) { states.push_back(checked); });
  button.toggle();
  button.toggle();
  EXPECT_THAT(states, ElementsAre(true, false));
}

// A box that cannot be shown while an error is reported must not end the program either.
TEST(CommandGuard, AFailingErrorBoxIsSwallowed) {
  test::ScriptedDialogs dialogs;
  dialogs.ThrowWhenShowing("Error: ");
  EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("boom"); }));
  EXPECT_THAT(dialogs.BoxTexts(), IsEmpty());
}

// What escapes an event handler that has no guard is caught by the application's notify. (A
// last net only: Qt's own frames between notify and the handler are not unwound as C++ code,
// which is why every command has the guard.)
class ThrowingObject : public QObject {
public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("handled too hard");
    return QObject::event(event);
  }
};

TEST(CommandGuard, TheApplicationCatchesWhatEscapesAnEventHandler) {
  test::ScriptedDialogs dialogs;
  ThrowingObject receiver;
  QEvent event(QEvent::User);
  EXPECT_TRUE(QApplication::sendEvent(&receiver, &event));
  QApplication::postEvent(&receiver, new QEvent(QEvent::User));
  QApplication::processEvents();
  EXPECT_THAT(dialogs.BoxTexts(), ElementsAre("Error: handled too hard", "Error: handled too hard"));
}

TEST(BusyState, RefusesCommandsWhileWorkRunsButNotAbort) {
  test::ScriptedDialogs dialogs;
  QPushButton add;
  QPushButton abort;
  int added = 0;
  int aborted = 0;
  ConnectCommand(&add, &QPushButton::clicked, &add, [&added] { ++added; });
  ConnectCommand(&abort, &QPushButton::clicked, &abort, [&aborted] { ++aborted; }, WhileBusy::Run);

  EXPECT_FALSE(BusyScope::IsBusy());
  {
    BusyScope busy;
    EXPECT_TRUE(BusyScope::IsBusy());
    add.click();
    abort.click();
    {
      BusyScope inner;
      add.click();
    }
    // Still busy: the outer work runs on.
    add.click();
    EXPECT_TRUE(BusyScope::IsBusy());
  }
  EXPECT_FALSE(BusyScope::IsBusy());
  add.click();
  EXPECT_EQ(added, 1);
  EXPECT_EQ(aborted, 1);
}

// A command cannot start inside another: the work a command starts makes the program busy, and
// events pumped by that work cannot start a second one.
TEST(BusyState, NoCommandRunsInsideRunningWork) {
  test::ScriptedDialogs dialogs;
  QPushButton scan;
  int started = 0;
  ConnectCommand(&scan, &QPushButton::clicked, &scan, [&] {
    ++started;
    BusyScope busy;
    scan.click();  // as if clicked while the work pumps events
  });
  scan.click();
  EXPECT_EQ(started, 1);
}

TEST(BusyState, AbortReachesEveryRunningScopeAndIdleWaitersRunAfterTheWork) {
  std::vector<std::string> events;
  BusyScope::WhenIdle([&events] { events.push_back("idle at once"); });
  {
    BusyScope outer([&events] { events.push_back("abort outer"); });
    BusyScope inner([&events] { events.push_back("abort inner"); });
    BusyScope::RequestAbort();
    BusyScope::WhenIdle([&events] { events.push_back("idle later"); });
  }
  events.push_back("work returned");
  QApplication::processEvents();
  EXPECT_THAT(events, ElementsAre("idle at once", "abort inner", "abort outer", "work returned", "idle later"));
}

}  // namespace
}  // namespace vvd::desktop
