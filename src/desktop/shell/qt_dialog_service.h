#pragma once
// The dialog service of the running program: Qt's message boxes and file dialogs, parented to
// the active window.
#include "desktop/shell/dialog_service.h"

namespace vvd::desktop {

class QtDialogService final : public DialogService {
public:
  BoxButton ShowBox(const BoxRequest& request) override;
  std::vector<std::string> OpenFiles(const FileDialogRequest& request) override;
  std::string SaveFile(const FileDialogRequest& request) override;
  std::string PickFolder(const std::string& title, const std::string& start) override;
};

}  // namespace vvd::desktop
