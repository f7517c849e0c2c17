#pragma once
// Windows register here to be rendered by the screens program (scripts/screens.sh). A
// screens/<area>_screens.cpp file holds, per window or state, a function that builds the window
// with fixture data and saves it:
//
//   VVD_SCREEN(AboutBox) { TFormAbout about; screen.Save(about); }
//
// Saved pictures are named <objectName>[-<state>].png.
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vvd::test {

class Screen {
public:
  explicit Screen(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Lays out and renders the window offscreen (shown, events processed, then grabbed) and writes
  // it as <objectName>.png or <objectName>-<state>.png.
  void Save(QWidget& window, const std::string& state = {});
  // The files written so far.
  const std::vector<std::filesystem::path>& Written() const { return written_; }

private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> written_;
};

struct ScreenEntry {
  std::string name;
  std::function<void(Screen&)> render;
};

std::vector<ScreenEntry>& ScreenEntries();

struct ScreenRegistrar {
  ScreenRegistrar(std::string name, std::function<void(Screen&)> render) {
    ScreenEntries().push_back({std::move(name), std::move(render)});
  }
};

}  // namespace vvd::test

#define VVD_SCREEN(name)                                                            \
  static void RenderScreen_##name(vvd::test::Screen& screen);                      \
  static const vvd::test::ScreenRegistrar kScreenRegistrar_##name(#name, RenderScreen_##name); \
  static void RenderScreen_##name([[maybe_unused]] vvd::test::Screen& screen)
