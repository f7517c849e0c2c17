// corvane_screens OUTDIR [--check]: renders every registered window with fixture data to
// OUTDIR/<objectName>[-<state>].png. With --check it also fails when a picture is blank or a
// window wrote none. A test-support program, not part of corvane.
#include <QImage>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>

#include "desktop/shell/application.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"

int main(int argc, char** argv) {
  bool check = false;
  std::filesystem::path folder;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      folder = argv[i];
    }
  }
  if (folder.empty()) {
    std::cerr << "usage: corvane_screens [--check] OUTDIR\n";
    return 2;
  }
  vvd::test::PrepareDesktopTestEnvironment();
  vvd::desktop::CorvaneApplication application(argc, argv);
  vvd::test::RestoreNeutralLocale();
  std::filesystem::create_directories(folder);

  int failures = 0;
  for (const auto& entry : vvd::test::ScreenEntries()) {
    // Each window starts from a home of its own, so that no window sees another's files.
    vvd::test::ScopedHome home;
    // No window may wait for a click while it is drawn: boxes are recorded, and shown ones fail.
    vvd::test::ScriptedDialogs dialogs;
    vvd::test::Screen screen(folder);
    try {
      entry.render(screen);
    } catch (const std::exception& error) {
      std::cerr << entry.name << ": " << error.what() << "\n";
      ++failures;
      continue;
    }
    for (const auto& text : dialogs.BoxTexts()) {
      std::cerr << entry.name << ": a box was shown: " << text << "\n";
      ++failures;
    }
    if (check && screen.Written().empty()) {
      std::cerr << entry.name << ": no picture written\n";
      ++failures;
    }
    for (const auto& file : screen.Written()) {
      if (check && vvd::test::IsBlank(QImage(QString::fromStdString(file.string())))) {
        std::cerr << entry.name << ": " << file.string() << " is blank\n";
        ++failures;
      } else {
        std::cout << file.string() << "\n";
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
