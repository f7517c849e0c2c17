// corvane as a user starts it: without a display it says so instead of aborting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace
}  // namespace vvd::test
