// corvane: the desktop program.
#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "desktop/shell/about_form.h"

namespace {

// Qt aborts when it finds no display; say what is missing instead.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::cerr << "corvane needs a display: start it in a desktop session or under xvfb-run\n";
    return 1;
  }
  QApplication application(argc, argv);
  vvd::desktop::TFormAbout about;
  about.show();
  return QApplication::exec();
}
