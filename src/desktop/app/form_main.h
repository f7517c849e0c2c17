#pragma once
// TFormMain: the main window of corvane. Its layout and control names are in form_main.ui
// (file list pages, task list, details pages, log, status bar, menus and the popup menus' entries
// as actions); this class creates the window as at program start and gives the window-level
// commands (caption, About, Exit, closing). The file list, file details, task list and start-up
// sequence attach their behaviour to the controls through Controls() and the accessors below.
#include <QMainWindow>
#include <array>
#include <memory>

#include "desktop/app/command_line.h"
#include "desktop/shell/program_paths.h"

class QLabel;
class QMenu;
class QProgressBar;
class QTimer;

namespace Ui {
class TFormMain;
}

namespace vvd {
class tTracefileSetLoader;
class tTaskListManager;
}  // namespace vvd

namespace vvd::desktop {

class FileListController;
class TaskListController;

class TFormMain : public QMainWindow {
  Q_OBJECT
public:
  // The window as the program creates it first: its file set, the optional tabs hidden, the
  // Getting Started page shown, and the working folders prepared (boxes for any problem).
  explicit TFormMain(CommandLine commandLine, QWidget* parent = nullptr);
  // Frees the task list, then the file set.
  ~TFormMain() override;

  // False when preparing the working folders failed with an exception: the error box has been
  // shown and the program must end without showing the window.
  bool ProgramPathsReady() const { return programPathsReady_; }
  // TempPath, ProgramDataPath, TaskDataPath, DefaultsPath, FactoryPath, PreferencesFile.
  ProgramPaths& Paths() { return paths_; }
  const ProgramPaths& Paths() const { return paths_; }
  const CommandLine& ProgramCommandLine() const { return commandLine_; }
  // False when started with "noscale".
  bool Scaled() const { return scaled_; }

  tTracefileSetLoader& TraceSetLoader() { return *TraceSetLoader_; }
  // The capture-file list: adding, showing and scanning the set's files.
  FileListController& FileList() { return *fileList_; }
  // The task list: its view, commands and runs.
  TaskListController& TaskList() { return *taskList_; }
  // Null until the start-up sequence (or the task list's first use) creates it.
  tTaskListManager* TaskListManager() { return TaskListManager_.get(); }
  void SetTaskListManager(std::unique_ptr<tTaskListManager> manager);

  // The designed controls and actions (form_main.ui).
  Ui::TFormMain& Controls() { return *ui_; }
  // The popup menus of the file list and the task list (also the drop-down of "&Add").
  QMenu& PopupMenuFilelist() { return *popupMenuFilelist_; }
  QMenu& PopupMenuTasks() { return *popupMenuTasks_; }
  // The one in-cell progress bar of the file list (hidden; a child of the list's viewport).
  QProgressBar& FileProgressBar() { return *fileProgressBar_; }
  // Status bar panels 1 to 4: state, file count, the file being added or scanned, totals.
  QLabel& StatusPanel(int panel);

  // Caption from the logging state, program version, window label and scaling.
  void UpdateWindowCaption();
  // Headerless pages on their first page ("Getting Started"; the status page's "File Scan"),
  // the PCAPng and status tabs hidden, QuickInfo shown.
  void HideOptionalTabs();

  // The start-up timer "TimerStartup": started by the first show, fires once after 1,000 ms
  // and runs the start-up sequence (startup_sequence.h); a step that ends the program makes
  // the message loop stop with its exit code.
  QTimer& TimerStartup() { return *timerStartup_; }
  void onTimerStartup();

protected:
  void showEvent(QShowEvent* event) override;
  // While the program is busy, closing asks to abort the work first.
  void closeEvent(QCloseEvent* event) override;
  // Files and folders dropped from a file manager (local files of a text/uri-list).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void BuildPopupMenus();
  void BuildStatusBar();
  void ConnectWindowCommands();
  void MenuAboutClick();
  // The summary over the file set's files and conversation storage.
  void MenuCommunicationDetailsClick();

  std::unique_ptr<Ui::TFormMain> ui_;
  CommandLine commandLine_;
  bool scaled_;
  ProgramPaths paths_;
  bool programPathsReady_ = false;
  std::unique_ptr<tTracefileSetLoader> TraceSetLoader_;
  std::unique_ptr<tTaskListManager> TaskListManager_;
  std::unique_ptr<FileListController> fileList_;
  // A child QObject of the window: destroyed with it, after the destructor's body.
  TaskListController* taskList_ = nullptr;
  QMenu* popupMenuFilelist_ = nullptr;
  QMenu* popupMenuTasks_ = nullptr;
  QProgressBar* fileProgressBar_ = nullptr;
  QTimer* timerStartup_ = nullptr;
  bool shownBefore_ = false;
  std::array<QLabel*, 4> statusPanels_{};
  bool closeWhenIdle_ = false;
};

}  // namespace vvd::desktop
