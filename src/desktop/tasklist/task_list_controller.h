#pragma once
// The controller of the task-list pane (task_list_pane.ui): the window's task list and its model
// in VSTTaskList, the commands that add, edit, remove, import and export tasks, the rules that
// enable "Run" and the add buttons, the file states that follow the list, and the run of the
// list ("Run", and the window's F9) through TaskRunner with the file rows, the total bar and the
// log following it.
//
// A run holds the busy state: every other command (F9 included) is refused meanwhile, and a
// confirmed close aborts the running processor, runs no further file or task and marks the
// stopped file "Task aborted". Progress repaints one row and lets the window process its events
// every 50 ms (at least every 16th progress step); after each bounded step of the run's work (a
// poll interval of frames, an output, a block of bytes, a file) the window handles its events at
// once, so that a close or Abort reaches the run within that step, as an interrupt does. Each
// task shows itself on "Processing Status" while it runs (run_details.h).
//
// The runs use the program's task forms (FindProgramWindow); setTaskForms replaces them (tests,
// and the anonymisation form, which the program wires with setAnonymizeForm).
//
// It sees only its pane's controls: the file rows are the file list's (FileStates), the status
// tab and the log the details pane's (ProcessingReport), the status bar's text goes out as a
// signal.
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/tasklist/task_forms.h"
#include "desktop/tasklist/task_run_outcome.h"
#include "tasks/task_list.h"

namespace Ui {
class TaskListPane;
}

class QMenu;

namespace vvd {
class tTracefileSetLoader;
}

namespace vvd::desktop {

class DialogService;
class FileStates;
class PreferencesSource;
class ProcessingReport;
class TaskListModel;
class TaskListPane;
struct ProgramPaths;
class TaskRunner;
class EditFormAdapter;
class ExtractFormAdapter;
class MergeFormAdapter;
class SeparateFormAdapter;

// What the task list works with beside its pane's controls, handed over by the window.
struct TaskListCollaborators {
  tTracefileSetLoader& set;
  // The task folder (for a list made at first use) and the default task files.
  const ProgramPaths& paths;
  DialogService& dialogs;
  const PreferencesSource& preferences;
  // The file list's rows.
  FileStates& files;
  // The details pane's status tab and log.
  ProcessingReport& report;
};

class TaskListController : public QObject {
  Q_OBJECT
public:
  // Shows a task's form for a new or changed task: load defaultsFile (empty: keep the form as
  // it stands), show it modally, and on OK save it to taskFile. True when saved.
  using tTaskFormDialog = std::function<bool(const std::string& defaultsFile, const std::string& taskFile)>;

  // Attaches the model to the pane's VSTTaskList and the commands to its buttons and popup. A
  // child of the pane.
  TaskListController(TaskListPane& pane, TaskListCollaborators with);
  ~TaskListController() override;

  TaskListModel& Model() { return *model_; }
  // The window's task list, created with the task folder on first use.
  tTaskListManager& Manager();
  // The list when it has been made (by start-up or a first use); null before.
  tTaskListManager* CurrentManager() const noexcept { return manager_.get(); }
  // Replaces the list (start-up makes it for the task folder the preferences chose).
  void SetManager(std::unique_ptr<tTaskListManager> manager);

  // The anonymisation form: for runs, and for adding and editing its tasks.
  void setAnonymizeForm(AnonymizeTaskForm* runForm, tTaskFormDialog dialog);
  // Replaces the forms of runs (null members: the program's forms).
  void setTaskForms(const TaskForms& forms) { formsOverride_ = forms; }

  // ---- Building the list ------------------------------------------------------------------
  // Adds a task from an existing task file (the name, or the name in the task folder). False
  // when no such file exists or its "FormName" names no task form (then the error box).
  bool LoadTaskFromFile(const std::string& name);
  // One task of the type named name, through its form (OK saves the task file). Refuses names
  // that cannot be file names with an error box. True when added.
  bool AddTask(tTaskType type, const std::string& name);
  // The "Select Task" dialog, then AddTask.
  void ButtonAddTaskClick();
  // A task of the type with a generated name ("Anonymize Files", "Extract Files", ...).
  void AddInstantTask(tTaskType type);
  // The popup's "Add Instant ..." entries and the quick-add buttons: AddInstantTask of their type.
  void MenuTaskInstantAnonymizeClick();
  void MenuTaskInstantExtractClick();
  void MenuTaskInstantEditClick();
  void MenuTaskInstantMergeClick();
  void ButtonQuickAddAnonymizationTaskClick();
  void ButtonQuickAddExtractionTaskClick();
  void ButtonQuickAddEditTaskClick();
  void ButtonQuickAddMergeTaskClick();
  void ButtonEditTaskClick();
  void ButtonRemoveTaskClick();
  void MenuTaskExportClick();
  void MenuTaskImportClick();

  // ---- Rules ------------------------------------------------------------------------------
  void UpdateRunButton();
  void UpdateAddTaskButtons();
  void UpdatePendingStatuses();

  // ---- Running ----------------------------------------------------------------------------
  // Runs every task of the list in order (ActionRunTask; the unattended run calls it too) and
  // returns what each task did to each file. Refused (nothing runs, empty outcome) while the
  // program is busy.
  RunOutcome ActionRunTaskExecute();
  bool Running() const noexcept { return runner_ != nullptr; }
  // Aborts the running list (as a confirmed close does); nothing when none runs.
  void RequestAbort();
  // The runs that ended since the window was made, and what the last one did (a confirmed
  // close says on standard error what the run it stopped left).
  int RunsEnded() const noexcept { return runsEnded_; }
  const RunOutcome& LastRunOutcome() const noexcept { return lastRunOutcome_; }
  // Called on every progress step of a run (tests drive the busy state from it).
  void setProgressObserver(std::function<void()> observer) { progressObserver_ = std::move(observer); }

  // ---- The file list's news ---------------------------------------------------------------
  // The file set or its rows changed: the rules and the view follow.
  void FilesChanged();
  // A task file dropped on the window joins the list.
  void TaskFileDropped(const std::string& file);

signals:
  // The status bar's panel (1: the state) shows text.
  void statusPanelChanged(int panel, const QString& text);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ConnectCommands();
  // A key released in the list: Delete removes the selected task. True when handled.
  bool onVSTTaskListKeyUp(int key);
  // A double click on a row edits the selected task.
  void onVSTTaskListDblClick();
  // "&Remove" and "&Edit" follow whether a row is selected.
  void onChangeVSTTaskList();
  // "E&xport Task to File" follows whether a row is selected.
  void onPopupTaskMenu();
  void RebuildRows();
  void AfterListChange();
  tTaskEntry* SelectedTask() const;
  int SelectedRow() const;
  TaskForms RunForms();
  std::vector<std::string> TaskNames() const;
  bool ShowTaskForm(tTaskType type, const std::string& defaultsFile, const std::string& taskFile);
  void Log(const std::string& line);
  // Lets the window handle its events (see the .cpp for how often).
  void PumpEvents(bool force = false);
  static constexpr std::int32_t kMostPumpsSkipped = 16;

  Ui::TaskListPane& ui_;
  QMenu& popup_;
  tTracefileSetLoader& set_;
  const ProgramPaths& paths_;
  DialogService& dialogs_;
  const PreferencesSource& preferences_;
  FileStates& files_;
  ProcessingReport& report_;
  std::unique_ptr<tTaskListManager> manager_;
  TaskListModel* model_ = nullptr;
  QObject* taskView_ = nullptr;
  std::optional<TaskForms> formsOverride_;
  AnonymizeTaskForm* anonymizeRunForm_ = nullptr;
  tTaskFormDialog anonymizeDialog_;
  std::unique_ptr<EditFormAdapter> editAdapter_;
  std::unique_ptr<SeparateFormAdapter> separateAdapter_;
  std::unique_ptr<ExtractFormAdapter> extractAdapter_;
  std::unique_ptr<MergeFormAdapter> mergeAdapter_;
  TaskRunner* runner_ = nullptr;
  int runsEnded_ = 0;
  RunOutcome lastRunOutcome_;
  QElapsedTimer lastPump_;
  std::int32_t pumpsSkipped_ = 0;  // calls of PumpEvents since it last handled events
  std::function<void()> progressObserver_;
};

}  // namespace vvd::desktop
