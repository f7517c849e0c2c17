#pragma once
// The dialog service of an unattended run ("autorun" with "exit"): nobody is there, so no box
// waits. A box's text goes to standard error and the log, and the box is answered at once:
// Ignore where offered (a frame error drops the frame and the file counts as failed), else Yes
// (adding a folder), else OK, else its escape answer. Pickers are cancelled.
#include <ostream>

#include "desktop/shell/dialog_service.h"

namespace vvd::desktop {

class UnattendedDialogs final : public DialogService {
public:
  explicit UnattendedDialogs(std::ostream& errors);

  BoxButton ShowBox(const BoxRequest& request) override;
  std::vector<std::string> OpenFiles(const FileDialogRequest& request) override;
  std::string SaveFile(const FileDialogRequest& request) override;
  std::string PickFolder(const std::string& title, const std::string& start) override;

  // The answer an unattended run gives to a box with these buttons.
  static BoxButton AnswerOf(const std::vector<BoxButton>& buttons);

private:
  std::ostream& errors_;
};

}  // namespace vvd::desktop
