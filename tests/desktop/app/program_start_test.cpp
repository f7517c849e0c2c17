// What the main block does before the application object exists: scaling and logging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/log.h"
#include "desktop/app/program_entry.h"
#include "desktop/support/desktop_test_support.h"

namespace vvd::desktop {
namespace {

using testing::HasSubstr;

// Fixture for PrepareProgramStart. The scaling variable and the log belong to the whole process,
// so SetUp unsets the variable and TearDown clears both; otherwise one test's -NoScale or open log
// would carry over into the next.
class ProgramStart : public testing::Test {
protected:
  void SetUp() override { unsetenv("QT_ENABLE_HIGHDPI_SCALING"); }
  void TearDown() override {
    log::Disable();
    unsetenv("QT_ENABLE_HIGHDPI_SCALING");
  }

  CommandLine Start(std::vector<const char*> arguments) {
    // The program's name takes argv[0] and is not counted as a parameter: two arguments make three
    // entries here and a Count() of 2.
    arguments.insert(arguments.begin(), "corvane");
    return PrepareProgramStart(static_cast<int>(arguments.size()), arguments.data());
  }

  test::ScopedHome home_;
};

TEST_F(ProgramStart, NoscaleTurnsQtScalingOffBeforeTheApplicationExists) {
  // The start without the switch has to come first, since the variable that -NoScale sets stays in
  // the environment.
  Start({"/home/u/a.pcap"});
  EXPECT_EQ(std::getenv("QT_ENABLE_HIGHDPI_SCALING"), nullptr);
  const CommandLine line = Start({"/home/u/a.pcap", "-NoScale"});
  ASSERT_NE(std::getenv("QT_ENABLE_HIGHDPI_SCALING"), nullptr);
  EXPECT_STREQ(std::getenv("QT_ENABLE_HIGHDPI_SCALING"), "0");
  EXPECT_EQ(line.Count(), 2);
  EXPECT_FALSE(log::IsEnabled());
}

TEST_F(ProgramStart, SmartdebugLogsIntoTheSilFileNamedSecond) {
  const std::string file = (home_.path() / "run.sil").string();
  Start({"/smartdebug", file.c_str()});
  ASSERT_TRUE(log::IsEnabled());
  log::Debug("written to the file");
  log::Disable();
  EXPECT_THAT(test::ReadFileBytes(file), HasSubstr("written to the file"));
}

TEST_F(ProgramStart, ALogFileThatCannotBeMadeFallsBackToStandardError) {
  // A regular file standing where a folder is needed makes the log's creation fail whatever rights
  // the user has; a missing permission would not stop root.
  std::ofstream(home_.path() / "plain") << "x";
  const std::string file = (home_.path() / "plain" / "run.sil").string();
  testing::internal::CaptureStderr();
  Start({"/smartdebug", file.c_str()});
  log::Debug("written to standard error");
  log::Disable();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("corvane: cannot write the log file \"" + file + "\""));
  EXPECT_THAT(err, HasSubstr("written to standard error"));
}

}  // namespace
}  // namespace vvd::desktop
