#pragma once
// The folder picker of a form's "..." buttons as a replaceable function: by default the dialog
// service's BrowseForFolder ("Select Path", opened at the edit's folder when it exists, else at
// home); tests give a function of their own that answers "cancel", a folder, or a folder
// deleted meanwhile, without a dialog.
//
//   form.setFolderPicker([](const std::string&) { return std::string(); });   // cancels
//   if (auto folder = PickExistingFolder(picker_, edit->text().toStdString()))
//     edit->setText(QString::fromStdString(*folder));
#include <functional>
#include <optional>
#include <string>

namespace vvd::desktop {

// Shows a folder picker starting at start; the chosen folder, empty on cancel.
using tFolderPicker = std::function<std::string(const std::string& start)>;

// The program's picker: BrowseForFolder of the dialog service.
tFolderPicker DialogFolderPicker();

// Asks picker (the dialog's picker when empty), starting at current; the chosen folder when
// one was chosen and it exists now, else nothing (the caller leaves its edit as it was).
std::optional<std::string> PickExistingFolder(const tFolderPicker& picker, const std::string& current);

}  // namespace vvd::desktop
