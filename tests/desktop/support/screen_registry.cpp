/*
 * Holds the list of registered windows and renders a window to a PNG in the screen's folder.
 */
#include "desktop/support/screen_registry.h"

#include <QApplication>
#include <QPixmap>
#include <stdexcept>

namespace vvd::test {

std::vector<ScreenEntry>& ScreenEntries() {
  // A function-local static is built on first use, so registrars running during static
  // initialisation of other sources can push into it in whatever order they run.
  static std::vector<ScreenEntry> entries;
  return entries;
}

void Screen::Save(QWidget& window, const std::string& state) {
  const bool wasHidden = window.isHidden();
  window.show();
  QApplication::processEvents();
  window.adjustSize();
  QApplication::processEvents();
  std::string name = window.objectName().toStdString();
  if (name.empty()) throw std::runtime_error("a window without an object name cannot be saved");
  if (!state.empty()) name += "-" + state;
  const std::filesystem::path file = folder_ / (name + ".png");
  if (!window.grab().save(QString::fromStdString(file.string()), "PNG")) {
    throw std::runtime_error("could not write " + file.string());
  }
  written_.push_back(file);
  if (wasHidden) window.hide();
}

}  // namespace vvd::test
