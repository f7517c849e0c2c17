/*
 * Checks the about window in two steps. The wording of the build date is tested first with
 * explicit dates, and the shown form is then compared with that same function, fed the real build
 * day and today.
 */
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "desktop/dialogs/about_form.h"
#include "desktop/dialogs/about_texts.h"
#include "desktop/support/desktop_test_support.h"

namespace vvd::desktop {
namespace {

TEST(AboutTexts, TheBuildDayIsTodayOnlyOnTheSameCalendarDay) {
  const DateTime build = MakeDateTime(2026, 3, 9, 14, 30);
  EXPECT_EQ(BuildDateText(build, MakeDateTime(2026, 3, 9)), "Built today");
  EXPECT_EQ(BuildDateText(build, MakeDateTime(2026, 3, 9, 23, 59, 59)), "Built today");
  // Midnight is only nine and a half hours after the 14:30 build, so the calendar day decides, not
  // the elapsed time.
  EXPECT_EQ(BuildDateText(build, MakeDateTime(2026, 3, 10)), "Built on 2026-03-09");
  EXPECT_EQ(BuildDateText(build, MakeDateTime(2025, 3, 9)), "Built on 2026-03-09");
}

TEST(AboutBox, ShowsTheVersionOfTheRunningProgramAndTheBuildDay) {
  TFormAbout about;
  about.show();
  QApplication::processEvents();
  const auto* headline = test::Find<QLabel>(&about, "LabelHeadline");
  EXPECT_TRUE(headline->text().startsWith("Corvane Version ")) << headline->text().toStdString();
  // The prefix check above would also pass with no version after it.
  EXPECT_NE(headline->text(), "Corvane Version ");
  EXPECT_EQ(test::Find<QLabel>(&about, "LabelBuildDate")->text().toStdString(),
            BuildDateText(BuildDate(), Today()));
  EXPECT_EQ(about.windowTitle(), "About Corvane");
}

}  // namespace
}  // namespace vvd::desktop
