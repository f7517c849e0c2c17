/*
 * Checks which path the folder functions choose from environment variables, with defaults where a
 * variable is unset. Each inner block ends before the next case, so its ScopedEnv has put the old
 * value back before the same name is set again.
 */
#include "platform/folders.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vvd::platform {
namespace {

// Restores one environment variable at scope end.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The text is copied before setenv, which may invalidate getenv's pointer. hadOld_ tells a
    // variable set to "" from one not set.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() { if (hadOld_) setenv(name_, old_.c_str(), 1); else unsetenv(name_); }

private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

TEST(Folders, ApplicationDataPrefersXdgThenHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(ApplicationDataFolder(), "/x/config/");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(ApplicationDataFolder(), "/home/u/.config/");
}

TEST(Folders, TemporaryFolderFromTmpdir) {
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/");
    EXPECT_EQ(TemporaryFolder(), "/var/tmp/");
  }
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(TemporaryFolder(), "/tmp/");
  EXPECT_FALSE(ExecutableFolder().empty());
}

}  // namespace
}  // namespace vvd::platform
