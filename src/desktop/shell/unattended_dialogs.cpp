/*
 * Answers each dialog request at once without opening a window, so a run with no user does not
 * wait. ShowBox reports the text, then lets AnswerOf choose; the pickers return empty results,
 * which callers see as a cancelled choice.
 */
#include "desktop/shell/unattended_dialogs.h"

#include <algorithm>

#include "base/log.h"

namespace vvd::desktop {

// Only a reference is kept, so the stream must outlive this object.
UnattendedDialogs::UnattendedDialogs(std::ostream& errors) : errors_(errors) {}

// The order of preference decides, not the order of the buttons: No, Yes, Ignore gives Ignore,
// while Retry, Cancel falls through to EscapeAnswer.
BoxButton UnattendedDialogs::AnswerOf(const std::vector<BoxButton>& buttons) {
  for (BoxButton preferred : {BoxButton::Ignore, BoxButton::Yes, BoxButton::Ok}) {
    if (std::find(buttons.begin(), buttons.end(), preferred) != buttons.end()) return preferred;
  }
  return EscapeAnswer(buttons);
}

BoxButton UnattendedDialogs::ShowBox(const BoxRequest& request) {
  errors_ << request.text << '\n' << std::flush;
  if (request.kind == BoxKind::Error) {
    log::Error(request.text);
  } else {
    log::Warning(request.text);
  }
  return AnswerOf(request.buttons);
}

std::vector<std::string> UnattendedDialogs::OpenFiles(const FileDialogRequest& /*request*/) { return {}; }

std::string UnattendedDialogs::SaveFile(const FileDialogRequest& /*request*/) { return {}; }

std::string UnattendedDialogs::PickFolder(const std::string& /*title*/, const std::string& /*start*/) { return {}; }

}  // namespace vvd::desktop
