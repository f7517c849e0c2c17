#include "desktop/forms/shared/folder_picker.h"

#include <QFileInfo>
#include <QString>

#include "desktop/shell/dialog_service.h"

namespace vvd::desktop {

tFolderPicker DialogFolderPicker() {
  return [](const std::string& start) { return BrowseForFolder(start); };
}

std::optional<std::string> PickExistingFolder(const tFolderPicker& picker, const std::string& current) {
  const std::string chosen = picker ? picker(current) : BrowseForFolder(current);
  // The folder may have gone between the choice and now.
  if (chosen.empty() || !QFileInfo(QString::fromStdString(chosen)).isDir()) return std::nullopt;
  return chosen;
}

}  // namespace vvd::desktop
