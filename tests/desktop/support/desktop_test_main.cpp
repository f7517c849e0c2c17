// Every desktop test program: offscreen unless told otherwise, the program's own application
// object, and the neutral environment of the console tests (C locale, UTC). No test may block
// on a real dialog: a box or picker that no test scripted fails the test that showed it.
#include <gtest/gtest.h>

#include "desktop/shell/application.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/unscripted_dialogs.h"

int main(int argc, char** argv) {
  vvd::test::PrepareDesktopTestEnvironment();
  vvd::desktop::CorvaneApplication application(argc, argv);
  vvd::test::RestoreNeutralLocale();
  testing::InitGoogleTest(&argc, argv);
  vvd::test::UnscriptedDialogs unscripted;
  return RUN_ALL_TESTS();
}
