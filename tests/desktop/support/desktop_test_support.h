#pragma once
// Helpers of the desktop tests: the environment every test program starts in, a temporary home
// for the program's folders, finding controls by their object names and looking at pictures.
#include <QImage>
#include <QObject>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vvd::test {

// Before the application object exists: offscreen platform unless QT_QPA_PLATFORM is set, a
// private runtime folder (Qt warns without one), C locale and UTC.
void PrepareDesktopTestEnvironment();
// Qt sets the locale from the environment when the application object is made; tests run in C.
void RestoreNeutralLocale();

// Points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR at a fresh temporary folder for the
// scope, so that the program's working folders and "preferences.db" land there.
class ScopedHome {
public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }
  // $XDG_DATA_HOME/Corvane/ and $TMPDIR/Corvane/ as the program builds them.
  std::filesystem::path ProgramDataPath() const;
  std::filesystem::path TempPath() const;

private:
  TempDir folder_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The child of root named name, of type T; throws naming what is missing, so a test fails
// with the name instead of crashing on a null pointer.
template <typename T>
T* Find(QObject* root, const QString& name) {
  T* child = root->findChild<T*>(name);
  if (child == nullptr && root->objectName() == name) child = qobject_cast<T*>(root);
  if (child == nullptr) {
    throw std::runtime_error("no control \"" + name.toStdString() + "\" of the expected kind below \"" +
                             root->objectName().toStdString() + "\"");
  }
  return child;
}

// True when every pixel of the picture has the same colour (or the picture is empty).
bool IsBlank(const QImage& image);

}  // namespace vvd::test
