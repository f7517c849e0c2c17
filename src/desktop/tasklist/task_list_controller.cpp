/*
 * Runs the task list pane: user commands and dropped files change the list held by the task
 * manager, and a run hands that list to a TaskRunner. The manager owns the tasks while the model's
 * rows point to them, so the rows are rebuilt after a task is added or removed. Button states,
 * task names and pending counts are read from those rows and must be refreshed after the rebuild.
 * During a run runner_ points to the runner, whose callbacks feed the file list and the report and
 * let the window handle events, so that an abort can arrive.
 */
#include "desktop/tasklist/task_list_controller.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/errors.h"
#include "base/log.h"
#include "desktop/dialogs/select_task_form.h"
#include "desktop/filedetails/processing_report.h"
#include "desktop/filelist/file_states.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/preferences/preferences_source.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/program_paths.h"
#include "desktop/shell/window_registry.h"
#include "desktop/tasklist/task_form_adapters.h"
#include "desktop/tasklist/task_list_model.h"
#include "desktop/tasklist/task_list_pane.h"
#include "desktop/tasklist/task_list_rules.h"
#include "desktop/tasklist/task_runner.h"
#include "fileset/tracefile_set_loader.h"
#include "platform/file_replace.h"
#include "platform/same_file.h"
#include "ui_task_list_pane.h"

namespace vvd::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTaskFilter = "CorvaneTasks (*.task)|*.task|All Files (*.*)|*.*";
constexpr const char* kParseError = "Error: could not parse task file specified in command line parameter, ignoring.";

// The error_code form does not throw: a path that cannot be examined counts as no file.
bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Copies source to target through a temporary sibling renamed into place: a failed copy leaves
// target as it was.
bool CopyThroughTemporary(const std::string& source, const std::string& target) {
  const std::string temporary = platform::CreateTemporarySibling(target);
  if (temporary.empty()) return false;
  std::error_code error;
  // Without overwrite_existing the copy would fail if the temporary file is already there.
  fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
  // The copy's error is tested first, so an incomplete copy does not replace the target.
  if (error || platform::ReplaceFileWith(temporary, target) != 0) {
    platform::RemoveFile(temporary);
    return false;
  }
  return true;
}

// A store bound to a throw-away widget, for reading the general values of a task file.
std::string ReadFormName(const std::string& taskFile) {
  // Declared before the store, so that it is destroyed after the store bound to it.
  QWidget probe;
  tFormStorageManager store(probe);
  store.setDatabaseFile(taskFile);
  // An exception from the store goes on to LoadTaskFromFile, which takes it as a sign that the
  // file holds no task settings.
  return store.retrieveValueFroMDB("FormName");
}

// The base name of a task added without the selection dialog; AddInstantTask makes it unique.
// Separation has no instant command in this class and would get the default.
const char* InstantTaskName(tTaskType type) {
  switch (type) {
    case ttAnonymize: return "Anonymize Files";
    case ttExtract: return "Extract Files";
    case ttEdit: return "Edit Files";
    case ttMerge: return "Merge Files";
    default: return "Task";
  }
}

}  // namespace

// The controller is a child of the pane, so it goes with the pane at the latest.
TaskListController::TaskListController(TaskListPane& pane, TaskListCollaborators with)
    : QObject(&pane),
      ui_(*pane.ui_),
      popup_(pane.PopupMenu()),
      set_(with.set),
      paths_(with.paths),
      dialogs_(with.dialogs),
      preferences_(with.preferences),
      files_(with.files),
      report_(with.report) {
  setObjectName("TaskListController");
  model_ = new TaskListModel(this);
  // setModel gives the view its selection model, so it must come before ConnectCommands, which
  // connects to that selection model.
  ui_.VSTTaskList->setModel(model_);
  taskView_ = ui_.VSTTaskList;
  taskView_->installEventFilter(this);
  lastPump_.start();
  ConnectCommands();
  UpdateRunButton();
  UpdateAddTaskButtons();
}

TaskListController::~TaskListController() = default;

// The manager is made at first use, so one given through SetManager before that is used and no
// default is built.
tTaskListManager& TaskListController::Manager() {
  if (manager_ == nullptr) manager_ = std::make_unique<tTaskListManager>(paths_.TaskDataPath);
  return *manager_;
}

// Rows already in the model point to the former manager's tasks, so this belongs before the first
// RebuildRows.
void TaskListController::SetManager(std::unique_ptr<tTaskListManager> manager) { manager_ = std::move(manager); }

// The tasks do not change with the files, so the rows are repainted and not rebuilt.
// UpdateRunButton also tells the model whether the store has records now.
void TaskListController::FilesChanged() {
  ui_.VSTTaskList->viewport()->update();
  UpdateRunButton();
  UpdateAddTaskButtons();
}

// LoadTaskFromFile has already refreshed the rows and buttons, which leaves the pending statuses;
// a refused file changes nothing.
void TaskListController::TaskFileDropped(const std::string& file) {
  if (LoadTaskFromFile(file)) UpdatePendingStatuses();
}

// Anonymisation comes in two parts: runForm is borrowed for runs, dialog serves adding and
// editing. Both are replaced together, so nullptr with an empty dialog takes anonymisation away
// from both.
void TaskListController::setAnonymizeForm(AnonymizeTaskForm* runForm, tTaskFormDialog dialog) {
  anonymizeRunForm_ = runForm;
  anonymizeDialog_ = std::move(dialog);
}

void TaskListController::ConnectCommands() {
  Ui::TaskListPane& ui = ui_;
  ConnectCommand(ui.ButtonExecuteTasks, &QPushButton::clicked, this, [this] { ActionRunTaskExecute(); });
  ConnectCommand(ui.ButtonAddTask, &QToolButton::clicked, this, [this] { ButtonAddTaskClick(); });
  ConnectCommand(ui.ButtonEditTask, &QPushButton::clicked, this, [this] { ButtonEditTaskClick(); });
  ConnectCommand(ui.VSTTaskList, &QTreeView::doubleClicked, this, [this](const QModelIndex&) { onVSTTaskListDblClick(); });
  ConnectCommand(ui.ButtonRemoveTask, &QPushButton::clicked, this, [this] { ButtonRemoveTaskClick(); });
  ConnectCommand(ui.MenuTaskExport, &QAction::triggered, this, [this] { MenuTaskExportClick(); });
  ConnectCommand(ui.MenuTaskImport, &QAction::triggered, this, [this] { MenuTaskImportClick(); });
  ConnectCommand(ui.MenuTaskInstantAnonymize, &QAction::triggered, this, [this] { MenuTaskInstantAnonymizeClick(); });
  ConnectCommand(ui.MenuTaskInstantExtract, &QAction::triggered, this, [this] { MenuTaskInstantExtractClick(); });
  ConnectCommand(ui.MenuTaskInstantEdit, &QAction::triggered, this, [this] { MenuTaskInstantEditClick(); });
  ConnectCommand(ui.MenuTaskInstantMerge, &QAction::triggered, this, [this] { MenuTaskInstantMergeClick(); });
  ConnectCommand(ui.ButtonQuickAddAnonymizationTask, &QCommandLinkButton::clicked, this,
                 [this] { ButtonQuickAddAnonymizationTaskClick(); });
  ConnectCommand(ui.ButtonQuickAddExtractionTask, &QCommandLinkButton::clicked, this,
                 [this] { ButtonQuickAddExtractionTaskClick(); });
  ConnectCommand(ui.ButtonQuickAddEditTask, &QCommandLinkButton::clicked, this, [this] { ButtonQuickAddEditTaskClick(); });
  ConnectCommand(ui.ButtonQuickAddMergeTask, &QCommandLinkButton::clicked, this, [this] { ButtonQuickAddMergeTaskClick(); });
  connect(&popup_, &QMenu::aboutToShow, this, [this] { onPopupTaskMenu(); });
  // The slot takes no arguments: onChangeVSTTaskList reads the current selection itself, which
  // lets the model reset below share it.
  connect(ui.VSTTaskList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { onChangeVSTTaskList(); });
  // A rebuilt list has no selection, and a model reset announces no selection change: without
  // this, "&Edit" and "&Remove" stayed enabled after the selected (or the last) task was removed.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { onChangeVSTTaskList(); });
  // Nothing is selected at the start and no signal announces that, so the two buttons are switched
  // off by hand.
  ui.ButtonRemoveTask->setEnabled(false);
  ui.ButtonEditTask->setEnabled(false);
}

bool TaskListController::eventFilter(QObject* watched, QEvent* event) {
  // The Delete key released in the task list removes the selected task.
  // The view is compared by the pointer kept at start: the window may be going already.
  if (event->type() == QEvent::KeyRelease && watched == taskView_ &&
      onVSTTaskListKeyUp(static_cast<QKeyEvent*>(event)->key())) {
    // True ends the handling here, so the view does not see this key release.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// Delete is consumed even with no task selected; the removal then finds no row and removes
// nothing. A key event does not come through ConnectCommand, so the removal is wrapped in
// RunCommand.
bool TaskListController::onVSTTaskListKeyUp(int key) {
  if (key != Qt::Key_Delete) return false;
  RunCommand([this] { ButtonRemoveTaskClick(); });
  return true;
}

void TaskListController::onVSTTaskListDblClick() { ButtonEditTaskClick(); }

// After a model reset SelectedTask finds no selection, so both buttons go off.
void TaskListController::onChangeVSTTaskList() {
  const bool selected = SelectedTask() != nullptr;
  ui_.ButtonRemoveTask->setEnabled(selected);
  ui_.ButtonEditTask->setEnabled(selected);
}

// The same menu is opened again and again, so its export entry is brought up to date each time.
void TaskListController::onPopupTaskMenu() { ui_.MenuTaskExport->setEnabled(SelectedTask() != nullptr); }

// Makes the rows anew from the manager. Its tasks count from 1 and model rows from 0, so row 0
// shows task 1. The rows borrow the task pointers, which is why a removal must be followed by this
// before the rows are read again.
void TaskListController::RebuildRows() {
  std::vector<TaskListRow> rows;
  tTaskListManager& list = Manager();
  for (std::int32_t i = 1; i <= list.count(); ++i) rows.push_back({i, list.getTask(i)});
  // Set before the reset, so that the new rows appear with the current state of the store.
  model_->setStoreHasRecords(set_.ConversationStore().HasRecords());
  model_->Reset(std::move(rows));
}

// The rebuild must come first: the three updates after it count or inspect the model's rows, and
// would otherwise work with the old list.
void TaskListController::AfterListChange() {
  RebuildRows();
  UpdateRunButton();
  UpdatePendingStatuses();
  UpdateAddTaskButtons();
}

// Counts from 0, with -1 for no selection; of several selected rows the first one reported is
// taken.
int TaskListController::SelectedRow() const {
  const QModelIndexList rows = ui_.VSTTaskList->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

// Null without a selection or for a row beyond the model's. The pointer is borrowed from the
// manager and must not be kept past the task's removal.
tTaskEntry* TaskListController::SelectedTask() const {
  const int row = SelectedRow();
  if (row < 0 || row >= static_cast<int>(model_->Rows().size())) return nullptr;
  return model_->Rows()[static_cast<std::size_t>(row)].Task;
}

// Read from the model, so the rows must be current. The names serve the selection dialog and
// UniqueTaskName.
std::vector<std::string> TaskListController::TaskNames() const {
  std::vector<std::string> names;
  for (const TaskListRow& row : model_->Rows()) names.push_back(row.Task->TaskName());
  return names;
}

// ---- Building the list ------------------------------------------------------------------------

bool TaskListController::LoadTaskFromFile(const std::string& name) {
  std::string file = name;
  if (!IsFile(file)) {
    // A name that is no file as it stands is looked up in the task folder. The two parts are
    // joined without a separator, so TaskDataPath must end with one.
    file = Manager().TaskDataPath() + name;
    if (!IsFile(file)) return false;
  }
  std::error_code error;
  // The entry keeps an absolute path, so it does not depend on a later change of the working
  // directory. The normalising works on the text alone: a/../b.task becomes b.task under the
  // current folder.
  file = fs::absolute(file, error).lexically_normal().string();
  tTaskType type = ttNone;
  // A file that cannot be read as settings and a form name without a task type both end as ttNone,
  // and so share one message.
  try {
    type = TaskTypeOfFormName(ReadFormName(file));
  } catch (const std::exception&) {
    type = ttNone;  // not a settings file
  }
  if (type == ttNone) {
    ShowBox(dialogs_, BoxKind::Error, kParseError);
    return false;
  }
  // The task is named after its file, without folder and extension: Merge A.task gives Merge A.
  auto entry = std::make_unique<tTaskEntry>(fs::path(file).stem().string(), type);
  entry->setParameterFile(file);
  Manager().addTask(std::move(entry));
  // The rows come before the buttons that depend on them. Pending statuses are not touched here;
  // TaskFileDropped and MenuTaskImportClick update them after a success.
  RebuildRows();
  UpdateRunButton();
  UpdateAddTaskButtons();
  return true;
}

// Shows the form of the type modally and returns true when the user accepted and the settings were
// stored in taskFile. A given defaultsFile is where a new task starts; when it is empty the form
// starts from taskFile itself, as when a task is edited. Saving goes to taskFile in both cases, so
// the defaults are not changed. A form that is not found gives false without a message.
bool TaskListController::ShowTaskForm(tTaskType type, const std::string& defaultsFile, const std::string& taskFile) {
  tTracefileSetLoader& set = set_;
  // A task file that cannot be written is named with the reason the system or SQLite gave (the
  // anonymisation form shows its own box).
  const auto save = [this, &taskFile](auto& form) {
    // The lambda is generic, so the edit, separation, extraction and merge forms share this saving
    // step and its error box.
    if (form.SaveSettings(taskFile)) return true;
    ShowBox(dialogs_, BoxKind::Error, TaskSettingsStoreErrorText(taskFile, form.SaveError()));
    return false;
  };
  switch (type) {
    // An empty dialog function ends here as false, because calling it would throw.
    case ttAnonymize:
      // Like the other forms, a window without its anonymisation form adds nothing.
      return anonymizeDialog_ && anonymizeDialog_(defaultsFile, taskFile);
    case ttEdit: {
      auto* form = FindProgramWindow<TFormTaskEdit>(WindowId::FormTaskEdit);
      if (form == nullptr) return false;
      form->LoadSettings(defaultsFile.empty() ? taskFile : defaultsFile);
      return form->exec() == QDialog::Accepted && save(*form);
    }
    case ttSeparate: {
      auto* form = FindProgramWindow<TFormTaskSeparation>(WindowId::FormTaskSeparation);
      if (form == nullptr) return false;
      // A new separation has no default file and no task file yet. Loading is skipped then, as
      // LoadSettings would create the missing file.
      if (!defaultsFile.empty() || IsFile(taskFile)) form->LoadSettings(defaultsFile.empty() ? taskFile : defaultsFile);
      return form->exec() == QDialog::Accepted && save(*form);
    }
    case ttExtract: {
      auto* form = FindProgramWindow<TFormTaskExtract>(WindowId::FormTaskExtract);
      if (form == nullptr) return false;
      form->setConversationStore(&set.ConversationStore());
      form->LoadSettings(defaultsFile.empty() ? taskFile : defaultsFile);
      form->setFileList(&set.FileList());
      return form->exec() == QDialog::Accepted && save(*form);
    }
    case ttMerge: {
      auto* form = FindProgramWindow<TFormTaskMerge>(WindowId::FormTaskMerge);
      if (form == nullptr) return false;
      // The mapper must exist while the settings are loaded, the form is shown and the result is
      // saved. It is discarded on both ways out: after the save, or in the catch block, which then
      // passes the exception on.
      form->PrepareMapper(set.FileList());
      bool saved = false;
      try {
        form->LoadSettings(defaultsFile.empty() ? taskFile : defaultsFile);
        form->setConversationStore(&set.ConversationStore());
        saved = form->exec() == QDialog::Accepted && save(*form);
      } catch (...) {
        form->DiscardMapper();
        throw;
      }
      // The result is kept in saved because the mapper may go only after the save.
      form->DiscardMapper();
      return saved;
    }
    case ttNone: break;
  }
  return false;
}

// Returns true once the settings are stored, the entry is added and the rows are rebuilt. Buttons
// and pending statuses are left to the caller, which follows with AfterListChange. The name is
// tested first because it becomes part of a file name.
bool TaskListController::AddTask(tTaskType type, const std::string& name) {
  if (const auto problem = TaskNameProblem(name)) {
    ShowBox(dialogs_, BoxKind::Error, *problem);
    return false;
  }
  tTracefileSetLoader& set = set_;
  std::string defaults;
  switch (type) {
    case ttAnonymize: defaults = paths_.DefaultsPath + "anonymize.task"; break;
    case ttExtract: defaults = paths_.DefaultsPath + "extract.task"; break;
    case ttEdit: defaults = paths_.DefaultsPath + "edit.task"; break;
    case ttMerge: defaults = paths_.DefaultsPath + "merge.task"; break;
    case ttSeparate:
      // A separation needs a PCAPng file with at least two sections, so a maximum of 1 is refused
      // below. This type leaves defaults empty, and ShowTaskForm then goes by whether the task
      // file exists.
      if (set.PCAPngFileCount() == 0) {
        ShowBox(dialogs_, BoxKind::Warning,
                "No PCAPng File found in file list. You cannot add this type of task, sorry!");
        return false;
      }
      if (set.MaxPCAPngSectionCount() <= 1) {
        ShowBox(dialogs_, BoxKind::Warning,
                "No PCAPng File with more than one section found. You cannot add this type of task, sorry!");
        return false;
      }
      break;
    case ttNone: return false;
  }
  const std::string taskFile = Manager().TaskDataPath() + name + ".task";
  // The entry is made after the form has stored its file, so a cancelled dialog or a failed save
  // leaves no task without settings.
  if (!ShowTaskForm(type, defaults, taskFile)) return false;
  auto entry = std::make_unique<tTaskEntry>(name, type);
  entry->setParameterFile(taskFile);
  Manager().addTask(std::move(entry));
  RebuildRows();
  return true;
}

void TaskListController::ButtonAddTaskClick() {
  auto* select = FindProgramWindow<TFormSelectTask>(WindowId::FormSelectTask);
  if (select == nullptr) return;
  // The dialog window is kept between uses, so the names of the last use are cleared before the
  // current ones are added.
  select->ClearTaskNames();
  for (const std::string& name : TaskNames()) select->AddTaskName(name);
  if (select->exec() != QDialog::Accepted) return;
  // The dialog's selected index picks from this table directly: 2 is ttExtract, 5 is ttSeparate.
  // The order must follow the dialog's entries, and the range test below must follow the table's
  // length.
  static constexpr tTaskType kTypes[] = {ttNone, ttAnonymize, ttExtract, ttEdit, ttMerge, ttSeparate};
  const int index = select->SelectedIndex();
  // Keeps the table access in range; index 0 and negative values end here as no choice.
  if (index < 1 || index > 5) return;
  if (!AddTask(kTypes[index], select->TaskName())) return;
  // Reached after a task was added, so a cancelled form keeps the choice for the next try.
  if (preferences_.AdvancedSetting("ToggleAdvAlwaysClearProfileSelector")) select->ClearSelection();
  AfterListChange();
  files_.SortAndShowFileList();
}

// Goes the same way as the add button but without the selection dialog: the name is built from the
// type and made unique among the listed tasks. If the form is cancelled, the list and the files
// stay as they are.
void TaskListController::AddInstantTask(tTaskType type) {
  if (!AddTask(type, UniqueTaskName(InstantTaskName(type), TaskNames()))) return;
  AfterListChange();
  files_.SortAndShowFileList();
}

void TaskListController::MenuTaskInstantAnonymizeClick() { AddInstantTask(ttAnonymize); }
void TaskListController::MenuTaskInstantExtractClick() { AddInstantTask(ttExtract); }
void TaskListController::MenuTaskInstantEditClick() { AddInstantTask(ttEdit); }
void TaskListController::MenuTaskInstantMergeClick() { AddInstantTask(ttMerge); }

// The quick-add buttons of the empty task list do what the popup's instant entries do.
void TaskListController::ButtonQuickAddAnonymizationTaskClick() { MenuTaskInstantAnonymizeClick(); }
void TaskListController::ButtonQuickAddExtractionTaskClick() { MenuTaskInstantExtractClick(); }
void TaskListController::ButtonQuickAddEditTaskClick() { MenuTaskInstantEditClick(); }
void TaskListController::ButtonQuickAddMergeTaskClick() { MenuTaskInstantMergeClick(); }

void TaskListController::ButtonEditTaskClick() {
  tTaskEntry* task = SelectedTask();
  if (task == nullptr) return;
  // The empty defaults make the form start from the task's own file and save back to it. The
  // result is not needed, since the entry keeps its name, type and file either way.
  ShowTaskForm(task->TaskType(), {}, task->ParameterFile());
}

void TaskListController::ButtonRemoveTaskClick() {
  const int row = SelectedRow();
  // The test runs from left to right: without a row no question appears, and the setting, when on,
  // skips the question.
  if (row >= 0 &&
      (preferences_.AdvancedSetting("ToggleAdvDoNotAskWhenRemovingTasks") ||
       AskBox(dialogs_, BoxKind::Confirmation, "Do you really want to remove this task?",
              {BoxButton::Yes, BoxButton::No}, "Remove Task") == BoxButton::Yes)) {
    // The manager counts from 1, so row 2 is task 3. The row still points to the removed task
    // until RebuildRows replaces it, so nothing may read the rows in between.
    Manager().removeTask(row + 1);
    RebuildRows();
    UpdateRunButton();
  }
  // Also reached without a removal; the two updates then work from an unchanged list.
  UpdatePendingStatuses();
  UpdateAddTaskButtons();
}

void TaskListController::MenuTaskExportClick() {
  tTaskEntry* task = SelectedTask();
  if (task == nullptr) return;
  const std::string target = dialogs_.SaveFile({"", kTaskFilter, "task", {}, false});
  // No path chosen ends the export without a message.
  if (target.empty()) return;
  // Asked here because the copy replaces an existing file; an answer other than Yes leaves that
  // file alone.
  if (IsFile(target) && AskBox(dialogs_, BoxKind::Warning, "Warning: file exists, do you want to replace it?",
                               {BoxButton::Yes, BoxButton::No}) != BoxButton::Yes)
    return;
  if (!CopyThroughTemporary(task->ParameterFile(), target))
    ShowBox(dialogs_, BoxKind::Error, "Error: could not export file, maybe the destination is write protected?");
}

void TaskListController::MenuTaskImportClick() {
  const std::vector<std::string> chosen = dialogs_.OpenFiles({"", kTaskFilter, "task", {}, false});
  if (chosen.empty() || !IsFile(chosen.front())) return;
  const std::string& source = chosen.front();
  // The imported task works with a file of the same name in the task folder, so when the source
  // lies elsewhere, later edits do not change it.
  const std::string target = Manager().TaskDataPath() + fs::path(source).filename().string();
  // A file picked from the task folder itself is loaded as it is: copying it over itself would
  // lose it.
  const bool same = IsFile(target) && platform::IsSameFile(source, target);
  // A failed copy ends the import before a task is added.
  if (!same && !CopyThroughTemporary(source, target)) {
    ShowBox(dialogs_, BoxKind::Error, "Error: could not import file");
    return;
  }
  if (LoadTaskFromFile(target)) UpdatePendingStatuses();
  UpdateAddTaskButtons();
}

// ---- Rules ------------------------------------------------------------------------------------

void TaskListController::UpdateRunButton() {
  tTracefileSetLoader& set = set_;
  bool extract = false;
  // One extraction anywhere in the list is enough to set the flag, which TaskButtons weighs
  // together with the store's records.
  for (const TaskListRow& row : model_->Rows()) extract = extract || row.Task->TaskType() == ttExtract;
  const bool records = set.ConversationStore().HasRecords();
  // The model gets the same flag as the button rule, so the rows and the button go by one state of
  // the store.
  model_->setStoreHasRecords(records);
  const TaskButtonsState state =
      TaskButtons({files_.FileCount(), static_cast<int>(model_->Rows().size()), extract, records});
  ui_.ButtonExecuteTasks->setEnabled(state.Run);
}

void TaskListController::UpdateAddTaskButtons() {
  Ui::TaskListPane& ui = ui_;
  // The extraction flag is passed as false and state.Run is not read here: the run button is left
  // to UpdateRunButton, which looks at the listed tasks.
  const TaskButtonsState state = TaskButtons({files_.FileCount(), static_cast<int>(model_->Rows().size()), false,
                                              set_.ConversationStore().HasRecords()});
  ui.ButtonAddTask->setEnabled(state.Add);
  for (QWidget* button : {static_cast<QWidget*>(ui.ButtonQuickAddAnonymizationTask),
                          static_cast<QWidget*>(ui.ButtonQuickAddExtractionTask),
                          static_cast<QWidget*>(ui.ButtonQuickAddEditTask),
                          static_cast<QWidget*>(ui.ButtonQuickAddMergeTask)})
    button->setVisible(state.QuickAddVisible);
  ui.ButtonQuickAddAnonymizationTask->setEnabled(state.QuickAnonymize);
  ui.ButtonQuickAddExtractionTask->setEnabled(state.QuickExtract);
  ui.ButtonQuickAddEditTask->setEnabled(state.QuickEdit);
  ui.ButtonQuickAddMergeTask->setEnabled(state.QuickMerge);
}

void TaskListController::UpdatePendingStatuses() { files_.UpdatePendingStates(static_cast<int>(model_->Rows().size())); }

// ---- Running ----------------------------------------------------------------------------------

TaskForms TaskListController::RunForms() {
  // Makes new adapters over the forms found now. The members own them and the returned struct
  // borrows them, so it is good until the next call. A form that is not found leaves its pointer
  // null.
  TaskForms forms;
  if (auto* form = FindProgramWindow<TFormTaskEdit>(WindowId::FormTaskEdit)) {
    editAdapter_ = std::make_unique<EditFormAdapter>(*form);
    forms.Edit = editAdapter_.get();
  }
  if (auto* form = FindProgramWindow<TFormTaskSeparation>(WindowId::FormTaskSeparation)) {
    separateAdapter_ = std::make_unique<SeparateFormAdapter>(*form);
    forms.Separate = separateAdapter_.get();
  }
  if (auto* form = FindProgramWindow<TFormTaskExtract>(WindowId::FormTaskExtract)) {
    extractAdapter_ = std::make_unique<ExtractFormAdapter>(*form);
    forms.Extract = extractAdapter_.get();
  }
  if (auto* form = FindProgramWindow<TFormTaskMerge>(WindowId::FormTaskMerge)) {
    mergeAdapter_ = std::make_unique<MergeFormAdapter>(*form);
    forms.Merge = mergeAdapter_.get();
  }
  forms.Anonymize = anonymizeRunForm_;
  // The override works type by type: a null pointer in it keeps the form chosen above.
  if (formsOverride_) {
    const TaskForms& o = *formsOverride_;
    if (o.Anonymize != nullptr) forms.Anonymize = o.Anonymize;
    if (o.Edit != nullptr) forms.Edit = o.Edit;
    if (o.Separate != nullptr) forms.Separate = o.Separate;
    if (o.Extract != nullptr) forms.Extract = o.Extract;
    if (o.Merge != nullptr) forms.Merge = o.Merge;
  }
  return forms;
}

void TaskListController::Log(const std::string& line) { report_.AppendLog(line); }

// The skip counter rises just in unforced calls within 50 ms of the last handling, because the &&
// chain stops at the first test that fails.
void TaskListController::PumpEvents(bool force) {
  // An interrupt of an unattended run at every call: it stops the run at the processor's next
  // poll, whatever the clock says.
  BusyScope::PollStopSource();
  // Progress alone brings the window up to date every 50 ms, and at least every 16th call
  // whatever the clock says; a step of work (force) at once.
  if (!force && lastPump_.elapsed() < 50 && ++pumpsSkipped_ < kMostPumpsSkipped) return;
  // Commands can arrive here in the middle of a run; ActionRunTaskExecute refuses a second start
  // for this reason.
  QCoreApplication::processEvents();
  // Restarted after the events, so the time spent on them does not count towards the next 50 ms.
  lastPump_.restart();
  pumpsSkipped_ = 0;
}

// Runs the manager's tasks and returns when they have ended. While the program is busy or a run is
// on it returns an empty outcome at once and leaves lastRunOutcome_ and runsEnded_ as they were.
RunOutcome TaskListController::ActionRunTaskExecute() {
  if (BusyScope::IsBusy() || runner_ != nullptr) return {};
  tTracefileSetLoader& set = set_;
  report_.StartTotalProgress(100);

  // The callbacks capture this alone, not locals of this method, so moving them into the runner
  // leaves no reference to a local behind.
  TaskRunCallbacks callbacks;
  callbacks.FileState = [this](tTracefileEntry& file, tProcessingStatus state) { files_.ShowFileState(file, state); };
  callbacks.FilePercent = [this](tTracefileEntry& file, std::int32_t percent) {
    files_.ShowFilePercent(file, percent);
    if (progressObserver_) progressObserver_();
  };
  callbacks.TotalPercent = [this](std::int32_t percent) { report_.SetTotalProgress(std::clamp(percent, 0, 100)); };
  callbacks.StatusText = [this](const std::string& text) { emit statusPanelChanged(1, QString::fromStdString(text)); };
  callbacks.LogLine = [this](const std::string& line) { Log(line); };
  callbacks.AskAbort = [this](const std::string& question) {
    return AskBox(dialogs_, BoxKind::Error, question, {BoxButton::Abort, BoxButton::Ignore}) == BoxButton::Abort;
  };
  callbacks.Pump = [this] { PumpEvents(); };
  // After each bounded step of work the window handles its events whatever the clock says: a
  // close or Abort waiting reaches the run within that step, as an interrupt does.
  callbacks.WorkDone = [this] { PumpEvents(true); };
  // "Processing Status" shows each task while it runs: not the scan or the run before it.
  // What the last run, or the task before, left on the rows is no word of this task: every file
  // waits until the task reaches it.
  callbacks.TaskBegins = [this](tTaskType type) {
    files_.ShowRunStarting(Manager().count());
    report_.ShowRunDetails(true, type == ttExtract);
    PumpEvents(true);
  };
  callbacks.ExtractionProgress = [this](const ExtractionProgressRecord& progress) {
    // The texts hold their own copy of the file name, as the view in the record ends with the
    // report.
    report_.ShowRunProgress(ExtractionDetailTextsOf(progress));
  };
  callbacks.TaskProgress = [this](const TaskProgressRecord& progress) {
    report_.ShowRunProgress(TaskDetailTextsOf(progress));
  };
  callbacks.TaskEnds = [this] {
    report_.SetTotalProgress(100);
    report_.ShowRunDetails(false, false);
    PumpEvents(true);
  };

  TaskRunner runner(set.FileList(), set.ConversationStore(), RunForms(), std::move(callbacks));
  runner.setOverwriteExistingTarget(preferences_.AdvancedSetting("ToggleAdvOverwriteExistingFile"));
  // Set before the busy scope opens, so that its abort handler finds the runner as soon as it can
  // be called.
  runner_ = &runner;
  RunOutcome outcome;
  {
    // The inner block ends the busy state while runner_ still points to a live runner; the pointer
    // is cleared afterwards.
    BusyScope busy([this] { RequestAbort(); });
    outcome = runner.Run(Manager());
  }
  runner_ = nullptr;
  ++runsEnded_;
  lastRunOutcome_ = outcome;
  report_.SetTotalProgress(100);
  for (const TaskRunOutcome& task : outcome.Tasks) log::Verbose(TaskSummaryLine(task));
  // Comes last, so that commands handled here find the run closed and its outcome stored. The
  // returned outcome is a local, so it stays this run's result even if such a command starts
  // another.
  PumpEvents(true);
  return outcome;
}

void TaskListController::RequestAbort() {
  // Between runs there is no runner and the request is dropped.
  if (runner_ != nullptr) runner_->RequestAbort();
}

}  // namespace vvd::desktop
