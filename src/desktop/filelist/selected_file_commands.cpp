// The commands on the selected files that change files on disk: file times, comment export,
// rename. Each walks the selected rows in list order under the busy state.
#include <QAction>
#include <QPlainTextEdit>
#include <QTreeView>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_descriptions.h"
#include "base/log.h"
#include "desktop/dialogs/rename_files_form.h"
#include "desktop/filedetails/file_details_controller.h"
#include "desktop/filedetails/file_details_texts.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/app/form_main.h"
#include "desktop/shell/window_registry.h"
#include "fileset/tracefile_set_loader.h"
#include "ui_form_main.h"

namespace vvd::desktop {
namespace {

// Warnings of one command: Ignore silences the rest of it.
class CommandWarnings {
public:
  void Warn(const std::string& text) {
    if (silenced_ || text.empty()) return;
    if (AskBox(BoxKind::Warning, text, {BoxButton::Ok, BoxButton::Ignore}) == BoxButton::Ignore) silenced_ = true;
  }

private:
  bool silenced_ = false;
};

}  // namespace

void FileDetailsController::ConnectFileCommands() {
  Ui::TFormMain& ui = main_.Controls();
  ConnectCommand(ui.MenuPopupMainSetFileTimeToFirstFrame, &QAction::triggered, this,
                 [this] { SetFileTimesToFirstFrame(); });
  ConnectCommand(ui.MenuPopupMainSetFileTimeToLastFrame, &QAction::triggered, this,
                 [this] { SetFileTimesToLastFrame(); });
  ConnectCommand(ui.MenuPopupMainExportCommentToDescription, &QAction::triggered, this,
                 [this] { ExportCommentsToDescription(); });
  for (QAction* action : {ui.MenuPopupMainRenameFile, ui.MenuRenameFiles})
    ConnectCommand(action, &QAction::triggered, this, [this] { RenameSelectedFiles(); });
}

void FileDetailsController::Log(const std::string& line) {
  log::Verbose(line);
  main_.Controls().RichEditLog->appendPlainText(QString::fromStdString(line));
}

void FileDetailsController::SetFileTimesToFirstFrame() {
  BusyScope busy;
  CommandWarnings warnings;
  for (tTracefileEntry* entry : fileList_.SelectedEntries())
    warnings.Warn(FileTimeWarningText(entry->FullName(), entry->SetFiletimeToFirstFrameTime()));
  main_.StatusPanel(3).clear();
  ShowBox(BoxKind::Information, std::string(kTaskCompleteText));
}

void FileDetailsController::SetFileTimesToLastFrame() {
  BusyScope busy;
  CommandWarnings warnings;
  // Set when the user agreed, during this command, to read files whose last frame is unknown.
  bool priv_filescanok = false;
  for (tTracefileEntry* entry : fileList_.SelectedEntries()) {
    const bool known = entry->GeneralStatistics().LastFrameTime.datetime != DateTime{};
    if (!known && !priv_filescanok) {
      if (AskBox(BoxKind::Confirmation, std::string(kScanForLastFrameQuestion), {BoxButton::Yes, BoxButton::No},
                 std::string(kConfirmationRequiredTitle)) != BoxButton::Yes)
        continue;
      priv_filescanok = true;
    }
    // Reads the file when its last frame is not known and it lies within the threshold.
    if (!known) fileList_.ReadLastFrameTime(*entry);
    warnings.Warn(FileTimeWarningText(entry->FullName(), entry->SetFiletimeToLastFrameTime()));
  }
  main_.StatusPanel(3).clear();
  ShowBox(BoxKind::Information, std::string(kTaskCompleteText));
}

void FileDetailsController::ExportCommentsToDescription() {
  BusyScope busy;
  for (tTracefileEntry* entry : fileList_.SelectedEntries()) {
    if (entry->FileComment().empty()) continue;
    try {
      SetFileDescription(entry->FilePath() + entry->FileName(), entry->FileComment());
    } catch (const IOError& error) {
      Log(DescriptionExportFailedText(entry->FullName(), error.what()));
    }
  }
  main_.StatusPanel(3).clear();
}

void FileDetailsController::RenameSelectedFiles() {
  const std::vector<tTracefileEntry*> selected = fileList_.SelectedEntries();
  if (selected.empty()) return;
  auto* form = FindProgramWindow<TFormRenameFiles>(WindowId::FormRenameFiles);
  if (form == nullptr) return;
  tTracefileSetLoader& set = main_.TraceSetLoader();
  form->setTraceFileList(&set.FileList());
  if (form->exec() != QDialog::Accepted) return;
  priv_renameparams = form->getParams();
  BusyScope busy;
  CommandWarnings warnings;
  for (tTracefileEntry* entry : selected) {
    const std::string oldName = entry->FullName();
    const std::string newName = entry->determineRenamedFilename(priv_renameparams);
    if (!set.RenameFile(*entry, priv_renameparams)) warnings.Warn(RenameWarningText(oldName, newName));
    const int row = fileList_.Model().RowOf(*entry);
    if (row >= 0) fileList_.Model().RefreshRow(row);
    priv_renameparams.Counter.increment();
  }
  if (current_ != nullptr) ShowFileDetails(*current_);
  main_.StatusPanel(3).clear();
}

}  // namespace vvd::desktop
