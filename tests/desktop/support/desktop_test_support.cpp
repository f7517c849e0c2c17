/*
 * Prepares the process environment the desktop tests run in and tells drawn pictures from blank
 * ones. The preparation has to run before the application object is made, because Qt picks its
 * platform plugin from the environment then. ScopedHome later redirects the folder variables for a
 * scope and puts the earlier values back when it ends.
 */
#include "desktop/support/desktop_test_support.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace vvd::test {
namespace {

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace

void PrepareDesktopTestEnvironment() {
  // The final 0 keeps a platform the caller has already chosen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string runtime = "/tmp/vvd-runtime-" + std::to_string(getuid());
    mkdir(runtime.c_str(), 0700);
    chmod(runtime.c_str(), 0700);
    SetEnv("XDG_RUNTIME_DIR", runtime);
  }
  RestoreNeutralLocale();
  setenv("TZ", "UTC", 1);
  tzset();
}

void RestoreNeutralLocale() { std::setlocale(LC_ALL, "C"); }

ScopedHome::ScopedHome() {
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // The marker "\x01" records a variable that was not set, so the destructor can unset it again
    // rather than leave it defined as empty.
    saved_.emplace_back(name, value == nullptr ? std::string("\x01") : std::string(value));
  }
  const std::string home = folder_.path().string();
  SetEnv("HOME", home);
  SetEnv("XDG_DATA_HOME", home + "/.local/share");
  SetEnv("XDG_CONFIG_HOME", home + "/.config");
  SetEnv("TMPDIR", home + "/tmp");
  std::filesystem::create_directories(home + "/.local/share");
  std::filesystem::create_directories(home + "/.config");
  std::filesystem::create_directories(home + "/tmp");
}

ScopedHome::~ScopedHome() {
  for (const auto& [name, value] : saved_) {
    if (value == "\x01") {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

std::filesystem::path ScopedHome::ProgramDataPath() const { return path() / ".local/share/Corvane"; }
std::filesystem::path ScopedHome::TempPath() const { return path() / "tmp/Corvane"; }

bool IsBlank(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return true;
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

}  // namespace vvd::test
