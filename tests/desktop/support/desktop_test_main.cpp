// Every desktop test program: offscreen unless told otherwise, one application object, and the
// neutral environment of the console tests (C locale, UTC).
#include <QApplication>
#include <gtest/gtest.h>

#include "desktop/support/desktop_test_support.h"

int main(int argc, char** argv) {
  vvd::test::PrepareDesktopTestEnvironment();
  QApplication application(argc, argv);
  vvd::test::RestoreNeutralLocale();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
