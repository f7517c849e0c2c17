/*
 * Checks the table of window class names and the container that builds, finds and destroys the
 * program's windows. Factories are registered by window id, run later by CreateAll with the main
 * window as parent, and the results are looked up by id and type. One container at a time is the
 * current one, which the free lookup function relies on. The last test builds the program's real
 * windows instead of plain dialogs.
 */
#include <QApplication>
#include <QDialog>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/dialogs/about_form.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"

namespace vvd::desktop {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(WindowRegistry, ListsTheWindowsInCreationOrder) {
  const auto& names = ProgramWindowClassNames();
  // Stops the test on a wrong size, before the fixed positions below are read.
  ASSERT_EQ(names.size(), 27U);
  EXPECT_EQ(names.front(), "TFormMain");
  EXPECT_EQ(ClassNameOf(WindowId::FormSelectTask), "TFormSelectTask");
  EXPECT_EQ(ClassNameOf(WindowId::FormAbout), "TFormAbout");
  EXPECT_EQ(names[8], "TFormAbout");
  EXPECT_EQ(ClassNameOf(WindowId::FormTaskExtract), "TFormTaskExtract");
  EXPECT_EQ(names[18], "TDataModuleMain");
  EXPECT_EQ(ClassNameOf(WindowId::FormGoToDialog), "TFormGoToDialog");
  EXPECT_EQ(names.back(), "TFormWindowLabel");
  EXPECT_EQ(ClassNameOf(WindowId::FormWindowLabel), "TFormWindowLabel");
}

// Windows are made in the listed order whatever order they were provided in; missing ones
// are skipped; at the end the others go in reverse order, then the main window.
TEST(WindowRegistry, CreatesInOrderSkipsMissingAndDestroysSecondaryWindowsBeforeTheMainWindow) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  std::vector<std::string> created;
  // Declared outside the inner block because the handlers still write to it while the container is
  // being destroyed.
  std::vector<std::string> destroyed;
  auto provide = [&](ProgramWindows& windows, WindowId id) {
    // The factory runs only in CreateAll, after this lambda has returned, so the id is captured by
    // value.
    windows.Provide(id, [&, id](QWidget& main) {
      auto window = std::make_unique<QDialog>(&main);
      window->setObjectName(QString::fromUtf8(ClassNameOf(id).data(), static_cast<int>(ClassNameOf(id).size())));
      created.push_back(window->objectName().toStdString());
      QObject::connect(window.get(), &QObject::destroyed,
                       [&destroyed, name = window->objectName().toStdString()] { destroyed.push_back(name); });
      return window;
    });
  };
  {
    ProgramWindows windows;
    EXPECT_EQ(ProgramWindows::Current(), &windows);
    auto main = std::make_unique<QWidget>();
    QObject::connect(main.get(), &QObject::destroyed, [&destroyed] { destroyed.push_back("TFormMain"); });
    // The factories receive the main window by reference, so it is adopted before CreateAll.
    windows.AdoptMain(std::move(main));
    provide(windows, WindowId::FormWindowLabel);
    provide(windows, WindowId::FormSelectTask);
    provide(windows, WindowId::FormTaskMerge);
    windows.CreateAll();

    EXPECT_THAT(created, ElementsAre("TFormSelectTask", "TFormTaskMerge", "TFormWindowLabel"));
    // Three created dialogs plus the adopted main window.
    EXPECT_EQ(windows.CreatedCount(), 4U);
    EXPECT_EQ(windows.Window(WindowId::FormMain), windows.Main());
    EXPECT_EQ(windows.Window(WindowId::FormPreferences), nullptr);
    EXPECT_EQ(FindProgramWindow<QDialog>(WindowId::FormTaskMerge)->objectName(), "TFormTaskMerge");
    // The window exists but is a plain QDialog, so asking for another type gives null.
    EXPECT_EQ(FindProgramWindow<TFormAbout>(WindowId::FormTaskMerge), nullptr);
    EXPECT_THROW(windows.Provide(WindowId::DataModuleMain, {}), std::logic_error);
    EXPECT_THROW(ProgramWindows second, std::logic_error);
  }
  EXPECT_EQ(ProgramWindows::Current(), nullptr);
  // The dialogs are children of the main window, and Qt would delete them along with it if it went
  // first.
  EXPECT_THAT(destroyed, ElementsAre("TFormWindowLabel", "TFormTaskMerge", "TFormSelectTask", "TFormMain"));
}

TEST(WindowRegistry, TheProgramCreatesItsWindowsWithTheMainWindowFirst) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  std::unique_ptr<ProgramWindows> windows = CreateProgramWindows(CommandLine());
  ASSERT_NE(windows, nullptr);
  ASSERT_NE(MainWindowOf(*windows), nullptr);
  EXPECT_NE(windows->Find<TFormAbout>(WindowId::FormAbout), nullptr);
  EXPECT_EQ(windows->Find<TFormAbout>(WindowId::FormAbout)->parent(), MainWindowOf(*windows));
  // Creating all the windows must not bring up a message box.
  EXPECT_THAT(dialogs.BoxTexts(), IsEmpty());
}

}  // namespace
}  // namespace vvd::desktop
