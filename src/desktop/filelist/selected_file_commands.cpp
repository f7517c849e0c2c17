// The commands on the selected rows of the file list: removing them, and the commands that
// change files on disk (file times, comment export, rename). Each walks the selected rows in
// list order under the busy state.
#include <QAction>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_descriptions.h"
#include "desktop/dialogs/rename_files_form.h"
#include "desktop/filedetails/file_details_texts.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_registry.h"
#include "fileset/tracefile_set_loader.h"
#include "ui_file_list_pane.h"

namespace vvd::desktop {
namespace {

// Warnings of one command: Ignore silences the rest of it.
class CommandWarnings {
public:
  explicit CommandWarnings(DialogService& dialogs) : dialogs_(dialogs) {}
  // An empty text means there is nothing to report, so callers can pass the result of a text
  // function without testing it first.
  void Warn(const std::string& text) {
    if (silenced_ || text.empty()) return;
    if (AskBox(dialogs_, BoxKind::Warning, text, {BoxButton::Ok, BoxButton::Ignore}) == BoxButton::Ignore)
      silenced_ = true;
  }

private:
  // Held by reference, so the service must outlive this object; the commands below make it a local
  // that ends with the command.
  DialogService& dialogs_;
  // Goes from false to true once and is not reset. A new command starts with a new object, so its
  // warnings are shown again.
  bool silenced_ = false;
};

}  // namespace

// Connects the removal, file time, comment and rename actions. The scan and add actions, which
// onPopupFilelist also sets, are not connected here.
void FileListController::ConnectFileCommands() {
  ConnectCommand(ui_.MenuPopupMainRemoveFiles, &QAction::triggered, this, [this] { MenuPopupMainRemoveFilesClick(); });
  ConnectCommand(ui_.MenuPopupMainSetFileTimeToFirstFrame, &QAction::triggered, this,
                 [this] { MenuPopupMainSetFileTimeToFirstFrameClick(); });
  ConnectCommand(ui_.MenuPopupMainSetFileTimeToLastFrame, &QAction::triggered, this,
                 [this] { MenuPopupMainSetFileTimeToLastFrameClick(); });
  ConnectCommand(ui_.MenuPopupMainExportCommentToDescription, &QAction::triggered, this,
                 [this] { MenuPopupMainExportCommentToDescriptionClick(); });
  ConnectCommand(ui_.MenuPopupMainRenameFile, &QAction::triggered, this, [this] { MenuPopupMainRenameFileClick(); });
}

// Recomputes the menu from the current selection: the rule gets the number of rows and whether one
// of them is unscanned, and returns flags and captions. RemoveSelectedFiles calls it as well,
// because a removal changes the selection without the menu being opened.
void FileListController::onPopupFilelist() {
  const std::vector<tTracefileEntry*> selected = SelectedEntries();
  // For an empty selection any_of gives false, so the rule then sees zero rows and nothing left to
  // scan.
  const bool anyNotScanned = std::any_of(selected.begin(), selected.end(),
                                         [](const tTracefileEntry* entry) { return !entry->ConversationsScanned(); });
  const FileListPopupState state = FileListPopupRule(selected.size(), anyNotScanned);
  ui_.MenuPopupMainRemoveFiles->setEnabled(state.SelectionCommandsEnabled);
  // The length is passed along with the pointer, so the caption need not end in a null character.
  ui_.MenuPopupMainRemoveFiles->setText(QString::fromUtf8(state.RemoveCaption.data(),
                                                          static_cast<qsizetype>(state.RemoveCaption.size())));
  ui_.MenuPopupMainScanFiles->setEnabled(state.ScanEnabled);
  ui_.MenuPopupMainScanFiles->setText(QString::fromUtf8(state.ScanCaption.data(),
                                                        static_cast<qsizetype>(state.ScanCaption.size())));
  for (QAction* action : {ui_.MenuPopupMainSetFileTimeToFirstFrame, ui_.MenuPopupMainSetFileTimeToLastFrame,
                          ui_.MenuPopupMainExportCommentToDescription, ui_.MenuPopupMainRenameFile})
    action->setEnabled(state.SelectionCommandsEnabled);
  // Passes on the same flag that enables the actions, so listeners need not work out the rule
  // again.
  emit selectionCommandsChanged(state.SelectionCommandsEnabled);
  // The submenus are looked up by object name. One that is not found is skipped silently, so a
  // renamed submenu would no longer follow the selection.
  for (const char* name : {"MenuPopupMainSetFileTime", "MenuPopupMainFileComments"})
    if (auto* menu = popup_.findChild<QMenu*>(name)) menu->menuAction()->setEnabled(state.SelectionCommandsEnabled);
  // Adding files needs no selection, so these two do not depend on the rule.
  ui_.MenuPopupMainAddFiles->setEnabled(true);
  ui_.MenuPopupMainAddDirectory->setEnabled(true);
}

void FileListController::MenuPopupMainRemoveFilesClick() { RemoveSelectedFiles(); }

// The order matters: listeners are told and names copied while the entries exist, the model is
// emptied, the set drops the files, and only then are the store, the menus and the list brought up
// to date.
void FileListController::RemoveSelectedFiles() {
  const std::vector<tTracefileEntry*> selected = SelectedEntries();
  if (selected.empty()) return;
  BusyScope busy;
  std::vector<std::string> names;
  names.reserve(selected.size());
  for (const tTracefileEntry* entry : selected) {
    // Sent before the removal, while the entry can still be read, so a listener can let go of its
    // own pointers to it.
    emit fileRemoving(entry);
    names.push_back(entry->FullName());
  }
  // No row may point at an entry the set is about to free.
  model_->Reset({});
  // From here on the pointers in selected must not be used; the names were copied for that reason.
  set_.RemoveFiles(names);
  set_.UpdateConversationStore();
  UpdateCommunicationDetailsMenu();
  // The model is still empty at this point, so the remaining files come back into view through
  // this call.
  SortAndShowFileList();
  SetStatusPanel(3, "");
  onPopupFilelist();
}

void FileListController::MenuPopupMainSetFileTimeToFirstFrameClick() {
  BusyScope busy;
  CommandWarnings warnings(dialogs_);
  // The result of setting the time goes straight into the warning text, and one file's warning
  // does not stop the files after it.
  for (tTracefileEntry* entry : SelectedEntries())
    warnings.Warn(FileTimeWarningText(entry->FullName(), entry->SetFiletimeToFirstFrameTime()));
  SetStatusPanel(3, "");
  ShowBox(dialogs_, BoxKind::Information, std::string(kTaskCompleteText));
}

// Works like the first-frame command, except that the last frame may still be unknown and finding
// it means reading the file, which needs the user's consent.
void FileListController::MenuPopupMainSetFileTimeToLastFrameClick() {
  BusyScope busy;
  CommandWarnings warnings(dialogs_);
  // Set when the user agreed, during this command, to read files whose last frame is unknown.
  bool priv_filescanok = false;
  for (tTracefileEntry* entry : SelectedEntries()) {
    // A last frame time equal to a default-constructed DateTime counts as unknown.
    const bool known = entry->GeneralStatistics().LastFrameTime.datetime != DateTime{};
    // Yes holds for the rest of the command, No only for the current file. With three unknown
    // files and the answers No and Yes, the first is skipped, the second is read, and the third is
    // read without a question.
    if (!known && !priv_filescanok) {
      if (AskBox(dialogs_, BoxKind::Confirmation, std::string(kScanForLastFrameQuestion),
                 {BoxButton::Yes, BoxButton::No},
                 std::string(kConfirmationRequiredTitle)) != BoxButton::Yes)
        continue;
      priv_filescanok = true;
    }
    // Reads the file when its last frame is not known and it lies within the threshold.
    if (!known) ReadLastFrameTime(*entry);
    // Also reached when the read above did not yield a last frame time, so the result of this
    // call, not known, decides about the warning.
    warnings.Warn(FileTimeWarningText(entry->FullName(), entry->SetFiletimeToLastFrameTime()));
  }
  SetStatusPanel(3, "");
  ShowBox(dialogs_, BoxKind::Information, std::string(kTaskCompleteText));
}

void FileListController::MenuPopupMainExportCommentToDescriptionClick() {
  BusyScope busy;
  for (tTracefileEntry* entry : SelectedEntries()) {
    // Skipping files without a comment keeps a description that already exists from being replaced
    // by an empty one.
    if (entry->FileComment().empty()) continue;
    // The try block sits inside the loop, so a file whose description cannot be written is logged
    // and the next one still gets its turn. Exceptions other than IOError end the command.
    try {
      // Path and name are joined without a separator, so FilePath() has to end in one.
      SetFileDescription(entry->FilePath() + entry->FileName(), entry->FileComment());
    } catch (const IOError& error) {
      Log(DescriptionExportFailedText(entry->FullName(), error.what()));
    }
  }
  SetStatusPanel(3, "");
}

void FileListController::MenuPopupMainRenameFileClick() {
  const std::vector<tTracefileEntry*> selected = SelectedEntries();
  if (selected.empty()) return;
  auto* form = FindProgramWindow<TFormRenameFiles>(WindowId::FormRenameFiles);
  if (form == nullptr) return;
  tTracefileSetLoader& set = set_;
  // The form is given the address of the set's whole list, not just the selected entries.
  form->setTraceFileList(&set.FileList());
  if (form->exec() != QDialog::Accepted) return;
  priv_renameparams = form->getParams();
  // The busy state begins only after the form has closed, so it does not cover the time the user
  // spends in it.
  BusyScope busy;
  CommandWarnings warnings(dialogs_);
  for (tTracefileEntry* entry : selected) {
    // Both names are taken before the rename, while the entry still has its old name. The new one
    // is worked out with the same counter value RenameFile gets, so a warning quotes the name that
    // was tried.
    const std::string oldName = entry->FullName();
    const std::string newName = entry->determineRenamedFilename(priv_renameparams);
    if (!set.RenameFile(*entry, priv_renameparams)) warnings.Warn(RenameWarningText(oldName, newName));
    const int row = model_->RowOf(*entry);
    // A negative row means the model does not show the entry, and there is nothing to refresh.
    if (row >= 0) model_->RefreshRow(row);
    // Advances after a failed rename too. If the second of three files fails, the third still gets
    // the third counter value.
    priv_renameparams.Counter.increment();
  }
  // Sent once after the loop, so listeners update once and not for each file.
  emit filesChanged();
  SetStatusPanel(3, "");
}

}  // namespace vvd::desktop
