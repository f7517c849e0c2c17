#pragma once
// TFormMain: the main window of corvane, a thin composer of panes. Its layout (form_main.ui)
// holds the menus, the status bar and three panes as promoted widgets, each with its own .ui
// and controller: the file list (FileListPane), the details of a file with the status of running
// work and the log (FileDetailsPane), and the task list (TaskListPane). This class owns what the
// panes share (the file set, the working folders), hands them the program's preferences and
// dialog service, connects their signals to one another and to the menus and the status bar, and
// gives the window-level commands (caption, About, Exit, closing, drops, the start-up timer).
#include <QMainWindow>
#include <array>
#include <memory>

#include "desktop/app/command_line.h"
#include "desktop/shell/program_paths.h"

class QLabel;
class QTimer;

namespace Ui {
class TFormMain;
}

namespace vvd {
class tTracefileSetLoader;
class tTaskListManager;
}  // namespace vvd

namespace vvd::desktop {

class FileDetailsController;
class FileListController;
class ProgramWindows;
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
  // The panes' controllers: the capture-file list (adding, showing and scanning the set's
  // files), the details of a file, and the task list (its view, commands and runs).
  FileListController& FileList();
  FileDetailsController& FileDetails();
  TaskListController& TaskList();
  // Null until the start-up sequence (or the task list's first use) creates it.
  tTaskListManager* TaskListManager();
  void SetTaskListManager(std::unique_ptr<tTaskListManager> manager);

  // Status bar panels 1 to 4: state, file count, the file being added or scanned, totals.
  QLabel& StatusPanel(int panel);

  // Caption from the logging state, program version, window label and scaling.
  void UpdateWindowCaption();
  // Which half of the window grows with it: the lower (task list and details) or the upper
  // (file list).
  void SetLowerPanelGrows(bool lowerGrows);

  // The start-up timer "TimerStartup": started by the first show, fires once after 1,000 ms
  // and runs the start-up sequence (startup_sequence.h); a step that ends the program makes
  // the message loop stop with its exit code.
  QTimer& TimerStartup() { return *timerStartup_; }
  void onTimerStartup();

  // The exit code the program ends with after a close answered Yes stopped running work: that
  // of an aborted run (1), also where the window's message loop ended with 0; 0 otherwise.
  int ExitCodeAfterStop() const noexcept { return exitCodeAfterStop_; }

protected:
  void showEvent(QShowEvent* event) override;
  // While the program is busy, closing asks to abort the work first (once a question of the
  // work that is open meanwhile is answered), and once the work returned says on standard
  // error what the stop left, as an unattended run does.
  void closeEvent(QCloseEvent* event) override;
  // Files and folders dropped from a file manager (local files of a text/uri-list).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void BuildStatusBar();
  // Makes the panes' controllers and connects what they tell one another.
  void AttachPanes();
  void ConnectWindowCommands();
  // The focused file's PCAPng structure, read whatever its size, then shown ("Scan Now" of the
  // PCAPng page; no focused file: nothing).
  void ButtonPCAPngScanNowClick();
  // Closes the window, which asks to abort running work first.
  void MenuExitClick();
  // File "&Add Tracefiles" and "Add from &Directory" press the file list's buttons.
  void MenuLoadFilesClick();
  void MenuLoadFromDirectoryClick();
  void MenuAboutClick();
  // The summary over the file set's files and conversation storage.
  void MenuCommunicationDetailsClick();

  std::unique_ptr<Ui::TFormMain> ui_;
  CommandLine commandLine_;
  bool scaled_;
  ProgramPaths paths_;
  bool programPathsReady_ = false;
  std::unique_ptr<tTracefileSetLoader> TraceSetLoader_;
  QTimer* timerStartup_ = nullptr;
  bool shownBefore_ = false;
  std::array<QLabel*, 4> statusPanels_{};
  // What the work a close stopped left, on standard error; the exit code of an aborted run.
  void ReportStopAtClose();

  bool closeWhenIdle_ = false;
  bool askingClose_ = false;
  bool closeAfterBox_ = false;
  int runsEndedBeforeClose_ = 0;
  int exitCodeAfterStop_ = 0;
};

// The main window of the program's windows (program_entry.h); null when there is none.
TFormMain* MainWindowOf(const ProgramWindows& windows);

}  // namespace vvd::desktop
