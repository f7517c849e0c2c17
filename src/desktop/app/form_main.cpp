#include "desktop/app/form_main.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <optional>

#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/dialogs/about_form.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/app/main_window_texts.h"
#include "desktop/app/startup_sequence.h"
#include "desktop/shell/window_label.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/tasklist/task_list_controller.h"
#include "desktop/update/update_commands.h"
#include "fileset/tracefile_set_loader.h"
#include "tasks/task_list.h"
#include "ui_form_main.h"

namespace vvd::desktop {
namespace {

constexpr const char* kCloseWhileBusyText =
    "Corvane is still working. Do you want to abort the work and close Corvane?";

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
  fileProgressBar_ = new QProgressBar(ui_->VSTTraceFilelist->viewport());
  fileProgressBar_->setObjectName("FileProgressBar");
  fileProgressBar_->setRange(0, 100);
  fileProgressBar_->hide();
  setAcceptDrops(true);
  timerStartup_ = new QTimer(this);
  timerStartup_->setObjectName("TimerStartup");
  timerStartup_->setInterval(1000);
  timerStartup_->setSingleShot(true);
  connect(timerStartup_, &QTimer::timeout, this, &TFormMain::onTimerStartup);
  TraceSetLoader_ = std::make_unique<tTracefileSetLoader>(tTracefileSetLoader::kDefaultBatchSize);
  BuildPopupMenus();
  BuildStatusBar();
  // The details' four columns need more room than the task list: a third to the tasks.
  ui_->SplitterMainBottom->setStretchFactor(0, 1);
  ui_->SplitterMainBottom->setStretchFactor(1, 2);
  HideOptionalTabs();
  programPathsReady_ = PrepareProgramPaths(paths_);
  fileList_ = std::make_unique<FileListController>(*this);
  taskList_ = new TaskListController(*this);
  ConnectWindowCommands();
  UpdateWindowCaption();
}

TFormMain::~TFormMain() {
  // The views go with the window after this body; they must not reach into the lists freed here.
  for (auto* view : {ui_->VSTTraceFilelist, ui_->VSTTaskList, ui_->VSTFileDetails}) view->setModel(nullptr);
  TaskListManager_.reset();
  TraceSetLoader_.reset();
  // After the set: the set's handlers point into the file list until the set is gone.
  fileList_.reset();
}

void TFormMain::SetTaskListManager(std::unique_ptr<tTaskListManager> manager) {
  TaskListManager_ = std::move(manager);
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

void TFormMain::HideOptionalTabs() {
  ui_->PageControlFileList->setCurrentIndex(0);
  ui_->PageControlMainDetails->setTabVisible(ui_->PageControlMainDetails->indexOf(ui_->TabSheetPCAPngDetails), false);
  ui_->PageControlMainDetails->setTabVisible(ui_->PageControlMainDetails->indexOf(ui_->TabSheetProcessingStatus),
                                             false);
  ui_->PageControlProcessingStatusDetails->setCurrentIndex(0);
  ui_->PageControlMainDetails->setCurrentWidget(ui_->TabSheetQuickInfo);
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
  if (closeWhenIdle_) return;
  RunGuarded([this] {
    if (AskBox(BoxKind::Confirmation, kCloseWhileBusyText, {BoxButton::Yes, BoxButton::No}) != BoxButton::Yes) {
      return;
    }
    closeWhenIdle_ = true;
    BusyScope::RequestAbort();
    BusyScope::WhenIdle([window = QPointer<TFormMain>(this)] {
      if (window == nullptr) return;
      window->closeWhenIdle_ = false;
      window->close();
    });
  });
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
  RunCommand([&] { fileList_->DropFiles(paths); });
}

void TFormMain::BuildPopupMenus() {
  popupMenuFilelist_ = new QMenu(this);
  popupMenuFilelist_->setObjectName("PopupMenuFilelist");
  popupMenuFilelist_->addAction(ui_->MenuPopupMainAddFiles);
  popupMenuFilelist_->addAction(ui_->MenuPopupMainAddDirectory);
  popupMenuFilelist_->addSeparator();
  popupMenuFilelist_->addAction(ui_->MenuPopupMainRemoveFiles);
  popupMenuFilelist_->addAction(ui_->MenuPopupMainScanFiles);
  popupMenuFilelist_->addSeparator();
  QMenu* fileTime = popupMenuFilelist_->addMenu("Set File &Timestamp to");
  fileTime->setObjectName("MenuPopupMainSetFileTime");
  fileTime->addAction(ui_->MenuPopupMainSetFileTimeToFirstFrame);
  fileTime->addAction(ui_->MenuPopupMainSetFileTimeToLastFrame);
  QMenu* comments = popupMenuFilelist_->addMenu("File &Comments");
  comments->setObjectName("MenuPopupMainFileComments");
  comments->addAction(ui_->MenuPopupMainExportCommentToDescription);
  popupMenuFilelist_->addAction(ui_->MenuPopupMainRenameFile);
  // Ctrl+R belongs to the Tools entry, which runs the same command; a second real shortcut
  // would make both ambiguous, so the popup only shows it.
  ui_->MenuPopupMainRenameFile->setText(ui_->MenuPopupMainRenameFile->text() + "\tCtrl+R");

  popupMenuTasks_ = new QMenu(this);
  popupMenuTasks_->setObjectName("PopupMenuTasks");
  popupMenuTasks_->addAction(ui_->MenuTaskInstantAnonymize);
  popupMenuTasks_->addAction(ui_->MenuTaskInstantExtract);
  popupMenuTasks_->addAction(ui_->MenuTaskInstantEdit);
  popupMenuTasks_->addAction(ui_->MenuTaskInstantMerge);
  popupMenuTasks_->addSeparator();
  popupMenuTasks_->addAction(ui_->MenuTaskExport);
  popupMenuTasks_->addAction(ui_->MenuTaskImport);
  ui_->ButtonAddTask->setMenu(popupMenuTasks_);

  // F9 runs the task list whatever the state of the Run button: the action lives on the window.
  addAction(ui_->ActionRunTask);
}

void TFormMain::BuildStatusBar() {
  const std::array<const char*, 4> names = {"StatusBarPanelState", "StatusBarPanelFiles", "StatusBarPanelFile",
                                            "StatusBarPanelTotals"};
  const std::array<const char*, 4> texts = {"Status: Idle", "Files: 0", "", ""};
  const std::array<int, 4> stretches = {0, 0, 1, 0};
  for (std::size_t i = 0; i < statusPanels_.size(); ++i) {
    auto* panel = new QLabel(QString::fromLatin1(texts[i]), ui_->StatusBarMain);
    panel->setObjectName(QString::fromLatin1(names[i]));
    panel->setMinimumWidth(i == 2 ? 200 : 120);
    ui_->StatusBarMain->addWidget(panel, stretches[i]);
    statusPanels_[i] = panel;
  }
}

void TFormMain::ConnectWindowCommands() {
  // "Corvane &Help" opens nothing: the help file of the design does not exist on this platform.
  ConnectCommand(ui_->MenuAbout, &QAction::triggered, this, [this] { MenuAboutClick(); });
  ConnectCommand(ui_->MenuCheckForUpdate, &QAction::triggered, this, [this] { MenuCheckForUpdateClick(*this, true); });
  ConnectCommand(ui_->MenuPreferences, &QAction::triggered, this, [this] { MenuPreferencesClick(*this); });
  ConnectCommand(ui_->MenuSetWindowLabel, &QAction::triggered, this, [this] { MenuSetWindowLabelClick(*this); });
  ConnectCommand(ui_->MenuRecordSizeTable, &QAction::triggered, this, [this] { MenuRecordSizeTableClick(*this); });
  ConnectCommand(ui_->MenuCommunicationDetails, &QAction::triggered, this, [this] { MenuCommunicationDetailsClick(); });
  // Exit closes the window, which asks to abort running work first.
  ConnectCommand(ui_->MenuExit, &QAction::triggered, this, [this] { close(); }, WhileBusy::Run);
  ConnectCommand(ui_->ButtonExecuteTasks, &QPushButton::clicked, this, [this] { ui_->ActionRunTask->trigger(); });
  ConnectCommand(
      ui_->VSTTraceFilelist, &QWidget::customContextMenuRequested, this,
      [this](const QPoint& position) {
        // A right click selects the row under the pointer unless it is selected already.
        QTreeView& list = *ui_->VSTTraceFilelist;
        const QModelIndex index = list.indexAt(position);
        if (index.isValid() && !list.selectionModel()->isRowSelected(index.row(), {})) {
          list.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
          list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        popupMenuFilelist_->popup(list.viewport()->mapToGlobal(position));
      },
      WhileBusy::Run);
  ConnectCommand(
      ui_->VSTTaskList, &QWidget::customContextMenuRequested, this,
      [this](const QPoint& position) { popupMenuTasks_->popup(ui_->VSTTaskList->viewport()->mapToGlobal(position)); },
      WhileBusy::Run);
}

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
  summary->exec();
}

}  // namespace vvd::desktop
