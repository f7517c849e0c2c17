// corvane as a user starts it: without a display it says so instead of aborting; unattended
// ("/autorun /exit") it waits for nobody and ends with an exit code a script can trust.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/support/desktop_test_support.h"
#include "support/child_process.h"

namespace vvd::test {
namespace {

// Unsets the variables that name a display for the scope.
class ScopedNoDisplay {
public:
  ScopedNoDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  ~ScopedNoDisplay() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(CorvaneProgram, WithoutADisplaySaysSoAndEndsWithOne) {
  ProgramRun run;
  {
    ScopedNoDisplay noDisplay;
    run = RunProgram(VVD_CORVANE_PROGRAM, {});
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "corvane needs a display: start it in a desktop session or under xvfb-run\n");
  EXPECT_EQ(run.out, "");
}

// The child runs offscreen (the test program's platform) in a home of its own.
class UnattendedCorvane : public testing::Test {
protected:
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(VVD_CORVANE_PROGRAM, arguments, home_.path().string());
  }
  ScopedHome home_;
};

TEST_F(UnattendedCorvane, NoFilesGivesTwoWithoutWaitingOnTheFirstRunNotice) {
  const ProgramRun run = Run({"/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Nothing to run: no capture file and no task\n"));
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("beta build")));
  // Start-up ran its course: the factory files were written.
  EXPECT_TRUE(std::filesystem::is_regular_file(home_.ProgramDataPath() / "Default" / "Factory" / "edit.task"));
}

TEST_F(UnattendedCorvane, AMissingFileNamedOnTheLineGivesOneAndIsNamed) {
  const std::string missing = (home_.path() / "missing.pcap").string();
  const ProgramRun run = Run({missing, "-AutoRun", "-Exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Error: \"" + missing + "\" named on the command line was not found\n"));
}

TEST_F(UnattendedCorvane, AMissingListFileGivesOne) {
  const ProgramRun run = Run({"/filelist", "nolist.txt", "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Error: the file list \"nolist.txt\" named on the command line was not found\n"));
}

}  // namespace
}  // namespace vvd::test
