#include "desktop/app/form_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <iostream>
#include <optional>
#include <string_view>

#include "base/general_helpers.h"
#include "base/user_texts.h"
#include "base/log.h"
#include "desktop/app/autorun_outcome.h"
#include "desktop/app/command_line_plan.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/main_window_texts.h"
#include "desktop/app/startup_sequence.h"
#include "desktop/dialogs/about_form.h"
#include "desktop/filedetails/file_details_pane.h"
#include "desktop/filelist/file_list_pane.h"
#include "desktop/preferences/preferences_source.h"
#include "desktop/shell/busy_controls.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_label.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/tasklist/task_list_pane.h"
#include "desktop/update/update_commands.h"
#include "fileset/tracefile_set_loader.h"
#include "tasks/task_list.h"
#include "ui_form_main.h"

namespace vvd::desktop {
namespace {

constexpr const char* kCloseWhileBusyText =
    "Corvane is still working. Do you want to abort the work and close Corvane?";
// Pixels between a status panel's frame and its text.
constexpr int kStatusPanelMargin = 3;

}  // namespace

TFormMain::TFormMain(CommandLine commandLine, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TFormMain>()),
      commandLine_(std::move(commandLine)),
      scaled_(ScaledFromCommandLine(commandLine_)),
      paths_(UserProgramPaths()) {
  ui_->setupUi(this);
  log::Debug(ScalingLogText(scaled_));
  if (log::IsEnabled()) {
    log::Debug(LoggingEnabledLogText());
    log::Debug(ProgramFileLogText(QCoreApplication::applicationFilePath().toStdString()));
  }
  setAcceptDrops(true);
  timerStartup_ = new QTimer(this);
  timerStartup_->setObjectName("TimerStartup");
  timerStartup_->setInterval(1000);
  timerStartup_->setSingleShot(true);
  connect(timerStartup_, &QTimer::timeout, this, &TFormMain::onTimerStartup);
  TraceSetLoader_ = std::make_unique<tTracefileSetLoader>(tTracefileSetLoader::kDefaultBatchSize);
  BuildStatusBar();
  // The details' four columns need more room than the task list: a third to the tasks.
  ui_->SplitterMainBottom->setStretchFactor(0, 1);
  ui_->SplitterMainBottom->setStretchFactor(1, 2);
  programPathsReady_ = PrepareProgramPaths(paths_);
  AttachPanes();
  ConnectWindowCommands();
  UpdateWindowCaption();
}

TFormMain::~TFormMain() {
  // The views go with the window after this body; they must not reach into the lists freed here.
  ui_->PageControlFileList->DetachView();
  ui_->PanelTaskList->DetachView();
  ui_->PageControlMainDetails->DetachView();
  SetTaskListManager(nullptr);
  // The set's handlers point into the file list's controller, which goes with its pane after this.
  TraceSetLoader_.reset();
}

FileListController& TFormMain::FileList() { return ui_->PageControlFileList->Controller(); }

FileDetailsController& TFormMain::FileDetails() { return ui_->PageControlMainDetails->Controller(); }

TaskListController& TFormMain::TaskList() { return ui_->PanelTaskList->Controller(); }

tTaskListManager* TFormMain::TaskListManager() { return TaskList().CurrentManager(); }

void TFormMain::SetTaskListManager(std::unique_ptr<tTaskListManager> manager) {
  TaskList().SetManager(std::move(manager));
}

QLabel& TFormMain::StatusPanel(int panel) {
  if (panel < 1 || panel > static_cast<int>(statusPanels_.size())) {
    throw std::out_of_range("the status bar has the panels 1 to 4");
  }
  return *statusPanels_[static_cast<std::size_t>(panel - 1)];
}

void TFormMain::UpdateWindowCaption() {
  const std::string version = FileVersionText(QCoreApplication::applicationFilePath().toStdString());
  setWindowTitle(QString::fromStdString(MainWindowCaption(log::IsEnabled(), version, WindowLabel(), scaled_)));
}

void TFormMain::SetLowerPanelGrows(bool lowerGrows) {
  QSplitter& splitter = *ui_->SplitterMain;
  splitter.setStretchFactor(splitter.indexOf(ui_->PanelMainLevel1Top), lowerGrows ? 0 : 1);
  splitter.setStretchFactor(splitter.indexOf(ui_->PanelMainLevel1Bottom), lowerGrows ? 1 : 0);
}

void TFormMain::showEvent(QShowEvent* event) {
  UpdateWindowCaption();
  QMainWindow::showEvent(event);
  if (!shownBefore_) {
    shownBefore_ = true;
    timerStartup_->start();
  }
}

void TFormMain::onTimerStartup() {
  // Disabled first: it must not fire again while start-up waits on boxes or scans.
  timerStartup_->stop();
  std::optional<int> exitCode;
  RunGuarded([&] { exitCode = RunStartupSequence(*this); });
  if (exitCode) QCoreApplication::exit(*exitCode);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (!BusyScope::IsBusy()) {
    QMainWindow::closeEvent(event);
    return;
  }
  event->ignore();
  if (closeWhenIdle_ || askingClose_) return;
  if (BoxOpen()) {
    // A question of the work is open (a frame error's Ignore/Abort): the close is asked once it
    // is answered, never dropped.
    if (closeAfterBox_) return;
    closeAfterBox_ = true;
    WhenNoBoxOpen([window = QPointer<TFormMain>(this)] {
      if (window == nullptr) return;
      window->closeAfterBox_ = false;
      window->close();
    });
    return;
  }
  RunGuarded([this] {
    askingClose_ = true;
    BoxButton answer = BoxButton::No;
    try {
      answer = AskBox(BoxKind::Confirmation, kCloseWhileBusyText, {BoxButton::Yes, BoxButton::No});
    } catch (...) {
      askingClose_ = false;
      throw;
    }
    askingClose_ = false;
    if (answer != BoxButton::Yes) return;
    closeWhenIdle_ = true;
    // What the work stopped now leaves is said when it has returned: nothing said before.
    runsEndedBeforeClose_ = TaskList().RunsEnded();
    FileList().TakeStoppedScanLines();
    BusyScope::RequestAbort();
    BusyScope::WhenIdle([window = QPointer<TFormMain>(this)] {
      if (window == nullptr) return;
      window->closeWhenIdle_ = false;
      RunGuarded([&window] { window->ReportStopAtClose(); });
      window->close();
    });
  });
}

void TFormMain::ReportStopAtClose() {
  exitCodeAfterStop_ = kAbortedRunExitCode;
  // An unattended run says what its run left itself, with its own exit code.
  if (classifyCommandLine(commandLine_).Unattended()) return;
  std::vector<std::string> lines = FileList().TakeStoppedScanLines();
  const TaskListController& tasks = TaskList();
  if (tasks.RunsEnded() > runsEndedBeforeClose_ && tasks.LastRunOutcome().UserAborted) {
    for (std::string& line : AutoRunSummaryLines(tasks.LastRunOutcome(), true, true)) lines.push_back(std::move(line));
  }
  for (const std::string& line : lines) std::cerr << WithoutRoutineNames(line) << '\n';
  std::cerr << std::flush;
}

namespace {

// The local files and folders of a drop, full paths of any length.
std::vector<std::string> DroppedLocalPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

}  // namespace

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedLocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TFormMain::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedLocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedLocalPaths(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  // Refused while a scan or another addition runs (the guard checks the busy state).
  RunCommand([&] { FileList().DropFiles(paths); });
}

void TFormMain::BuildStatusBar() {
  const std::array<const char*, 4> names = {"StatusBarPanelState", "StatusBarPanelFiles", "StatusBarPanelFile",
                                            "StatusBarPanelTotals"};
  const std::array<std::string_view, 4> texts = {kStatusIdleText, "Files: 0", "", ""};
  const std::array<int, 4> stretches = {0, 0, 1, 0};
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    auto* panel = new QLabel(QString::fromLatin1(texts[i].data(), static_cast<qsizetype>(texts[i].size())),
                             ui_->StatusBarMain);
    panel->setObjectName(QString::fromLatin1(names[i]));
    panel->setMinimumWidth(i == 2 ? 200 : 120);
    // Each panel framed, its text clear of the frame: texts of neighbouring panels ("Status:
    // Processing tasks", "Files: 3") never run together, however long they grow.
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setMargin(kStatusPanelMargin);
    ui_->StatusBarMain->addWidget(panel, stretches[i]);
    statusPanels_[i] = panel;
  }
}

void TFormMain::AttachPanes() {
  // The panes get the program's services; a test builds a pane with its own.
  DialogService& dialogs = ProgramDialogs();
  const PreferencesSource& preferences = ProgramPreferences();
  FileDetailsController& details = ui_->PageControlMainDetails->Attach();
  FileListController& files = ui_->PageControlFileList->Attach(
      {*TraceSetLoader_, dialogs, preferences, details, [this] {
         const tTaskListManager* tasks = TaskListManager();
         return tasks == nullptr ? 0 : tasks->count();
       }});
  TaskListController& tasks = ui_->PanelTaskList->Attach({*TraceSetLoader_, paths_, dialogs, preferences, files, details});

  // What the file list chooses, the details show.
  connect(&files, &FileListController::fileClicked, &details, &FileDetailsController::FileClicked);
  connect(&files, &FileListController::fileFocused, &details, &FileDetailsController::FileFocused);
  connect(&files, &FileListController::selectionSettled, &details, &FileDetailsController::SelectionSettled);
  connect(&files, &FileListController::filesChanged, &details, &FileDetailsController::RefreshFileDetails);
  connect(&files, &FileListController::fileRemoving, &details, &FileDetailsController::ForgetFile);
  connect(&files, &FileListController::setChanged, &details, &FileDetailsController::HideScanNow);
  // The task list follows the file set, and takes the task files dropped on the window.
  connect(&files, &FileListController::setChanged, &tasks, &TaskListController::FilesChanged);
  connect(&files, &FileListController::taskFileDropped, &tasks, &TaskListController::TaskFileDropped);
  // The details' buttons: the selected files' scan, the focused file's structure, and Abort of a
  // scan or of a run (whichever is running).
  ConnectCommand(&details, &FileDetailsController::scanNowClicked, this, [&files] { files.ButtonQuickInfoScanNowClick(); });
  ConnectCommand(&details, &FileDetailsController::structureScanClicked, this, [this] { ButtonPCAPngScanNowClick(); });
  ConnectCommand(&details, &FileDetailsController::abortClicked, this, [&files] { files.ButtonAbortScanClick(); },
                 WhileBusy::Run);
  ConnectCommand(&details, &FileDetailsController::abortClicked, this, [&tasks] { tasks.RequestAbort(); },
                 WhileBusy::Run);
  // The window's own controls.
  const auto showOnStatusBar = [this](int panel, const QString& text) { StatusPanel(panel).setText(text); };
  connect(&files, &FileListController::statusPanelChanged, this, showOnStatusBar);
  connect(&tasks, &TaskListController::statusPanelChanged, this, showOnStatusBar);
  connect(&files, &FileListController::conversationsChanged, ui_->MenuCommunicationDetails, &QAction::setEnabled);
  connect(&files, &FileListController::selectionCommandsChanged, ui_->MenuRenameFiles, &QAction::setEnabled);
}

void TFormMain::ConnectWindowCommands() {
  // "Corvane &Help" opens nothing: the help file of the design does not exist on this platform.
  ConnectCommand(ui_->MenuAbout, &QAction::triggered, this, [this] { MenuAboutClick(); });
  ConnectCommand(ui_->MenuCheckForUpdate, &QAction::triggered, this, [] { MenuCheckForUpdateClick(true); });
  ConnectCommand(ui_->MenuPreferences, &QAction::triggered, this, [this] { MenuPreferencesClick(*this); });
  ConnectCommand(ui_->MenuSetWindowLabel, &QAction::triggered, this, [this] { MenuSetWindowLabelClick(*this); });
  ConnectCommand(ui_->MenuRecordSizeTable, &QAction::triggered, this, [this] { MenuRecordSizeTableClick(*this); });
  ConnectCommand(ui_->MenuCommunicationDetails, &QAction::triggered, this, [this] { MenuCommunicationDetailsClick(); });
  // Exit closes the window, which asks to abort running work first.
  ConnectCommand(ui_->MenuExit, &QAction::triggered, this, [this] { MenuExitClick(); }, WhileBusy::Run);
  // The file list's entries of the File and Tools menus.
  ConnectCommand(ui_->MenuLoadFiles, &QAction::triggered, this, [this] { MenuLoadFilesClick(); });
  ConnectCommand(ui_->MenuLoadFromDirectory, &QAction::triggered, this, [this] { MenuLoadFromDirectoryClick(); });
  ConnectCommand(ui_->MenuRenameFiles, &QAction::triggered, this, [this] { FileList().MenuPopupMainRenameFileClick(); });
  // F9 runs the task list whatever the state of the Run button: the action lives on the window.
  addAction(ui_->ActionRunTask);
  ConnectCommand(ui_->ActionRunTask, &QAction::triggered, this, [this] { TaskList().ActionRunTaskExecute(); });
  // The menus' commands are refused while work runs, and shown so (their shortcuts with them);
  // Exit stays live, and the menus still open, without a loop of their own: the work goes on.
  for (QAction* entry : {ui_->MenuLoadFiles, ui_->MenuLoadFromDirectory, ui_->MenuCommunicationDetails,
                         ui_->MenuRenameFiles, ui_->MenuSetWindowLabel, ui_->MenuPreferences, ui_->MenuCheckForUpdate,
                         ui_->MenuRecordSizeTable, ui_->MenuAbout, ui_->ActionRunTask})
    DisableWhileBusy(*entry);
}

void TFormMain::ButtonPCAPngScanNowClick() {
  FileListController& files = FileList();
  tTracefileEntry* entry = files.FocusedEntry();
  if (entry == nullptr) return;
  files.ScanPCAPngStructure(*entry);
  FileDetails().ShowFileDetails(*entry);
}

void TFormMain::MenuExitClick() { close(); }

void TFormMain::MenuLoadFilesClick() { FileList().ButtonAddTracefilesClick(); }

void TFormMain::MenuLoadFromDirectoryClick() { FileList().ButtonAddDirectoryClick(); }

void TFormMain::MenuAboutClick() {
  if (auto* about = FindProgramWindow<TFormAbout>(WindowId::FormAbout)) {
    about->exec();
    return;
  }
  TFormAbout about(this);
  about.exec();
}

void TFormMain::MenuCommunicationDetailsClick() {
  auto* summary = FindProgramWindow<TFormConversationSummary>(WindowId::FormConversationSummary);
  if (summary == nullptr) return;
  summary->SetTracefileList(&TraceSetLoader_->FileList());
  summary->SetConversationStore(&TraceSetLoader_->ConversationStore());
  summary->SetMode(cmmMainForm);
  summary->SetTempPath(paths_.TempPath);
  // What its extractions did, and the damage they met, goes on the log page with the tasks' lines.
  summary->SetOnLogLine([this](const std::string& line) { FileDetails().AppendLog(line); });
  summary->exec();
}

TFormMain* MainWindowOf(const ProgramWindows& windows) { return qobject_cast<TFormMain*>(windows.Main()); }

}  // namespace vvd::desktop
