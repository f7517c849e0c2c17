#include "desktop/filelist/file_list_controller.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "base/directory_walker.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/filedetails/processing_report.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_pane.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/preferences/preferences_source.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "fileset/tracefile_set_loader.h"
#include "platform/file_info.h"
#include "platform/file_replace.h"
#include "ui_file_list_pane.h"

namespace vvd::desktop {
namespace {

constexpr qint64 kPumpIntervalMs = 50;
constexpr int kSelectionTimerMs = 50;
constexpr const char* kOpenDialogFilter =
    "Trace Files (*.pcapng,*.pcap,*.ntar,*.cap,*.dmp,*.enc)|*.pcapng;*.pcap;*.ntar;*.cap;*.dmp;*.enc|All Files "
    "(*.*)|*.*";

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Why Path, a symbolic link, leads to no file the system can reach (ENOENT: its target is
// missing, ELOOP: links lead round in a loop); 0 for anything that is no such link.
int UnreachableLinkError(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return 0;
  if (std::filesystem::exists(std::filesystem::status(path, error))) return 0;
  return error ? error.value() : ENOENT;
}

// Runs its action when the scope ends, however it ends.
template <typename Action>
class ScopeExit {
public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

private:
  Action action_;
};

}  // namespace

// The busy state of one adding or scanning path. The outermost scope of this list starts with
// no abort pending; closing the window meanwhile stops every loop below it.
class FileListController::WorkScope {
public:
  explicit WorkScope(FileListController& owner)
      : owner_(owner), busy_([&owner] {
          owner.workAbortRequested_ = true;
          owner.priv_abortscanrequested = true;
          owner.set_.RequestAbortScan();
        }) {
    if (owner_.workDepth_++ == 0) owner_.workAbortRequested_ = false;
  }
  ~WorkScope() {
    if (--owner_.workDepth_ > 0) return;
    try {
      owner_.FlushLog();
    } catch (...) {
      // No exception leaves a destructor; the lines were logged to the program's log.
    }
  }
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

private:
  FileListController& owner_;
  BusyScope busy_;
};

// A folder, wildcard or list walk: the unknown-type warnings are detached for the walk when
// the preferences say so, and as they were again afterwards.
class FileListController::WalkScope {
public:
  explicit WalkScope(FileListController& owner)
      : owner_(owner),
        wasDetached_(std::exchange(
            owner.unknownTypeWarningsDetached_,
            owner.unknownTypeWarningsDetached_ ||
                DetachUnknownTypeWarningsWhileWalking(owner.preferences_.Values().WarnAlsoIfAddingFromDirectory))) {}
  ~WalkScope() { owner_.unknownTypeWarningsDetached_ = wasDetached_; }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

private:
  FileListController& owner_;
  bool wasDetached_;
};

FileListController::FileListController(FileListPane& pane, FileListCollaborators with)
    : QObject(&pane),
      ui_(*pane.ui_),
      pages_(pane),
      popup_(pane.PopupMenu()),
      set_(with.set),
      dialogs_(with.dialogs),
      preferences_(with.preferences),
      report_(with.report),
      taskCount_(std::move(with.taskCount)) {
  setObjectName("FileListController");
  model_ = new FileListModel(this);
  model_->setObjectName("FileListModel");
  ui_.VSTTraceFilelist->setModel(model_);
  ui_.VSTTraceFilelist->setItemDelegate(new FileProgressDelegate(ui_.VSTTraceFilelist));
  ui_.VSTTraceFilelist->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ui_.VSTTraceFilelist->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui_.VSTTraceFilelist->setSortingEnabled(false);
  ui_.VSTTraceFilelist->header()->setSectionsClickable(false);
  AttachSetEvents();
  ConnectCommands();
  selectionTimer_.setParent(this);
  selectionTimer_.setObjectName("TimerScanNowButtonStatus");
  selectionTimer_.setSingleShot(true);
  selectionTimer_.setInterval(kSelectionTimerMs);
  connect(&selectionTimer_, &QTimer::timeout, this, [this] { onTimerScanNowButtonStatus(); });
  ConnectSelection();
  ConnectFileCommands();
  onPopupFilelist();
}

// The window detaches its views before it frees this.
FileListController::~FileListController() = default;

void FileListController::AttachSetEvents() {
  tTracefileSetLoader& set = set_;
  set.setOnAddDuplicateFile([](tTracefileSetLoader&, const std::string&, bool& discard) { discard = true; });
  set.setOnAddUnreadableFile([this](tTracefileSetLoader&, const std::string& name, int error) {
    refusal_ = platform::ErrorText(error);
    LogAlsoOnStandardError(UnreadableFileText(name, refusal_));
  });
  set.setOnAddUnknownFileType([this](tTracefileSetLoader&, const std::string& name) {
    refusal_ = kUnknownFormatReason;
    if (unknownTypeWarningsDetached_) return;
    if (preferences_.AdvancedSetting("ToggleAdvWarnOnDiscardingUnknownFileTypes"))
      ShowBox(dialogs_, BoxKind::Warning, UnknownFileTypeText(name));
  });
  set.setOnStartScanOfFile([this](tTracefileEntry& entry, tProcessingStatus status) { OnStartScanOfFile(entry, status); });
  set.setOnAdvancePercentageScanned(
      [this](tTracefileEntry& entry, std::int32_t percentage, std::int32_t framesPerSecond, bool& abort) {
        OnAdvancePercentScanned(entry, percentage, framesPerSecond, abort);
      });
  set.setOnEndScanOfFile([this](tTracefileEntry& entry, tProcessingStatus status) { OnEndScanOfFile(entry, status); });
  set.setOnFileStatusChange([this](tTracefileEntry& entry, tProcessingStatus status) {
    model_->SetStatus(model_->RowOf(entry), status);
  });
  // One line per kind of diagnostic when a file's read ends, not one per frame: a large capture
  // whose every frame is damaged the same way would bury the page in identical lines.
  set.setOnDiagnosticsMessages([this](tTracefileSetLoader&, tTracefileEntry& entry, const tDiagnosticTally& diagnostics) {
    for (const std::string& line : diagnostics.Lines(entry.FullName())) Log(line);
  });
  // The reader met damage: the frames before it (or around a block skipped) are those counted,
  // and the user learns what the rest lacks, as the tasks and sondrel say it.
  set.setOnReadDamage([this](tTracefileEntry&, const std::vector<std::string>& messages) {
    for (const std::string& line : messages) LogAlsoOnStandardError(line);
  });
  // The database could not be used for a file: its results stay in memory; the user learns why.
  set.setOnScanMessage(
      [this](tTracefileEntry& entry, const std::string& text, bool&) { Log(ScanErrorLogText(text, entry.FullName())); });
  set.setOnAdvancePercentageMerged([this](tTracefileSetLoader&, std::int32_t, bool& abort) {
    abort = workAbortRequested_;
    PumpEvents();
  });
}

void FileListController::ConnectCommands() {
  ConnectCommand(ui_.MenuPopupMainAddFiles, &QAction::triggered, this, [this] { MenuPopupMainAddFilesClick(); });
  ConnectCommand(ui_.ButtonAddTracefiles, &QPushButton::clicked, this, [this] { ButtonAddTracefilesClick(); });
  ConnectCommand(ui_.MenuPopupMainAddDirectory, &QAction::triggered, this, [this] { MenuPopupMainAddDirectoryClick(); });
  ConnectCommand(ui_.ButtonAddDirectory, &QPushButton::clicked, this, [this] { ButtonAddDirectoryClick(); });
  ConnectCommand(ui_.MenuPopupMainScanFiles, &QAction::triggered, this, [this] { MenuPopupMainScanFilesClick(); });
}

// The popup's entries press the buttons of the same name.
void FileListController::MenuPopupMainAddFilesClick() { ButtonAddTracefilesClick(); }

void FileListController::MenuPopupMainAddDirectoryClick() { ButtonAddDirectoryClick(); }

void FileListController::MenuPopupMainScanFilesClick() { ButtonQuickInfoScanNowClick(); }

void FileListController::ConnectSelection() {
  QTreeView& list = *ui_.VSTTraceFilelist;
  connect(&list, &QAbstractItemView::clicked, this, [this] { onVSTFileListClick(); });
  // The view keeps its selection model when the list model is reset.
  connect(list.selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { onVSTFileListFocusChanged(); });
  connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { onVSTFileListChange(); });
  // A rebuilt list has no selection (and a model reset announces no selection change).
  connect(list.model(), &QAbstractItemModel::modelReset, this, [this] { onVSTFileListChange(); });
  connect(&popup_, &QMenu::aboutToShow, this, [this] { onPopupFilelist(); });
  list.installEventFilter(this);
}

void FileListController::onVSTFileListClick() {
  const std::vector<tTracefileEntry*> selected = SelectedEntries();
  emit fileClicked(selected.empty() ? nullptr : selected.front());
}

void FileListController::onVSTFileListFocusChanged() {
  const QModelIndex index = ui_.VSTTraceFilelist->currentIndex();
  if (index.isValid()) emit fileFocused(model_->Row(index.row()).Entry);
}

void FileListController::onVSTFileListChange() {
  selectionTimer_.start();
  onPopupFilelist();
}

void FileListController::onTimerScanNowButtonStatus() {
  selectionTimer_.stop();
  const bool anySelected = ui_.VSTTraceFilelist->selectionModel()->hasSelection();
  emit selectionSettled(anySelected);
}

bool FileListController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && watched == ui_.VSTTraceFilelist &&
      onVSTFileListKeyUp(static_cast<QKeyEvent*>(event)->key())) {
    return true;
  }
  return QObject::eventFilter(watched, event);
}

bool FileListController::onVSTFileListKeyUp(int key) {
  if (key != Qt::Key_Delete) return false;
  RunCommand([this] { RemoveSelectedFiles(); });
  return true;
}

bool FileListController::PumpDue() const { return !lastPump_.isValid() || lastPump_.elapsed() >= kPumpIntervalMs; }

void FileListController::PumpEvents(bool force) {
  if (!force && !PumpDue()) return;
  FlushLog();
  QCoreApplication::processEvents();
  lastPump_.restart();
}

void FileListController::Log(const std::string& line) {
  log::Verbose(line);
  // While work runs the lines reach the page when the window is next brought up to date: one
  // addition of many lines costs the page far less than one per file of a scan of thousands.
  if (!pendingLog_.empty()) pendingLog_ += '\n';
  pendingLog_ += line;
  if (workDepth_ == 0) FlushLog();
}

void FileListController::FlushLog() {
  if (pendingLog_.empty()) return;
  report_.AppendLog(pendingLog_);
  pendingLog_.clear();
}

void FileListController::ShowListPage() { pages_.setCurrentWidget(ui_.TabSheetFileList); }

void FileListController::SetStatusPanel(int panel, const std::string& text) {
  emit statusPanelChanged(panel, QString::fromStdString(text));
}

// ---- Adding ------------------------------------------------------------------------------------

std::string FileListController::AddTraceFile(const std::string& name) {
  WorkScope work(*this);
  const std::int64_t size = platform::RegularFileSize(name);
  const AddCheck check = CheckFileToAdd(name, size, LocalIntelDBFileName());
  switch (check) {
    case AddCheck::Missing:
      if (const int error = UnreachableLinkError(name); error != 0) {
        // There, but leading nowhere: why, as for a file that cannot be read.
        std::string reason = platform::ErrorText(error);
        LogAlsoOnStandardError(UnreachableLinkText(name, reason));
        return reason;
      }
      Log(MissingFileLogText(name));
      return std::string(AddCheckReason(check));
    case AddCheck::TooSmall:
      if (priv_warnminfilesize) {
        priv_warnminfilesize = false;
        ShowBox(dialogs_, BoxKind::Error, TooSmallFileText(name));
      }
      return std::string(AddCheckReason(check));
    case AddCheck::TooBig:
      if (priv_warnmaxfilesize) {
        priv_warnmaxfilesize = false;
        ShowBox(dialogs_, BoxKind::Error, TooBigFileText(name));
      }
      return std::string(AddCheckReason(check));
    case AddCheck::DatabaseFile:
      return std::string(AddCheckReason(check));
    case AddCheck::Accept:
      break;
  }
  refusal_.clear();
  if (tTracefileEntry* entry = set_.AddFile(name)) {
    // The quick look: the row's first-frame time (and the sort) are answered from it, or from
    // the folder's database without opening the file.
    entry->FirstFrameTime();
    const int row = model_->Append({set_.FileCount(), entry, entry->ProcessingStatus(), 0});
    if (PumpDue()) ui_.VSTTraceFilelist->scrollTo(model_->index(row, 0));
  }
  PumpEvents();
  return std::exchange(refusal_, std::string());
}

void FileListController::LogAlsoOnStandardError(const std::string& text) {
  // The log page when the window is next brought up to date, and at once where no window is
  // looked at (an unattended run, a terminal).
  Log(text);
  std::cerr << text << std::endl;
}

void FileListController::ButtonAddTracefilesClick() {
  WorkScope work(*this);
  const std::vector<std::string> files =
      dialogs_.OpenFiles({"", kOpenDialogFilter, "", "", true});
  if (files.empty()) return;
  set_.setIgnoredFilesWhenAdding(0);
  for (const std::string& file : files) {
    if (AbortRequested()) break;
    SetStatusPanel(3, NamePart(file));
    if (!IsDatabaseFile(file, LocalIntelDBFileName())) AddTraceFile(file);
  }
  FinishFileLoading();
}

void FileListController::ButtonAddDirectoryClick() {
  WorkScope work(*this);
  const std::string folder = BrowseForFolder(dialogs_);
  if (folder.empty() || !IsDirectory(folder)) return;
  AddDirectoryFiles(folder);
  FinishFileLoading();
}

void FileListController::AddDirectoryFiles(const std::string& folder) { WalkAndAdd(folder, "*.*"); }

void FileListController::AddWildcardFiles(const std::string& pattern) {
  const auto slash = pattern.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  if (!folder.empty() && !IsDirectory(folder)) {
    UpdateStatusBar();
    return;
  }
  WalkAndAdd(folder, slash == std::string::npos ? pattern : pattern.substr(slash + 1));
}

void FileListController::WalkAndAdd(const std::string& folder, const std::string& mask) {
  WorkScope work(*this);
  const std::string databaseFile = LocalIntelDBFileName();
  tDirParser walker(folder, mask, preferences_.Values().IncludeSubdirectories.checked);
  walker.setOnUnreadableDirectory([this](tDirParser&, const std::string& path, int error) {
    LogAlsoOnStandardError(UnreadableFolderText(path, platform::ErrorText(error)));
  });
  // A link is judged by its name as a file is: one named as the folder's database would not
  // have been added either.
  walker.setOnUnreachableLink([this, &databaseFile](tDirParser&, const std::string& path, int error) {
    if (!IsDatabaseFile(path, databaseFile)) LogAlsoOnStandardError(UnreachableLinkText(path, platform::ErrorText(error)));
  });
  walker.execute();
  if (walker.FileCount() > 0) {
    ShowListPage();
    PumpEvents();
    const WalkScope walk(*this);
    for (const std::string& file : walker.FileList()) {
      if (AbortRequested()) break;
      if (!IsDatabaseFile(file, databaseFile)) AddTraceFile(file);
    }
  }
  UpdateStatusBar();
}

void FileListController::LoadFileList(const std::string& listFile) {
  WorkScope work(*this);
  if (IsRegularFile(listFile)) {
    std::ifstream input(listFile, std::ios::binary);
    ShowListPage();
    PumpEvents();
    const WalkScope walk(*this);
    const std::string listFolder = std::filesystem::path(listFile).parent_path().string();
    const std::string databaseFile = LocalIntelDBFileName();
    std::string line;
    while (!AbortRequested() && std::getline(input, line)) {
      if (const std::string name = FileListLineTarget(line, listFolder, databaseFile); !name.empty()) AddTraceFile(name);
    }
  }
  UpdateStatusBar();
}

void FileListController::DropFiles(const std::vector<std::string>& paths) {
  WorkScope work(*this);
  set_.setIgnoredFilesWhenAdding(0);
  if (!paths.empty()) {
    ShowListPage();
    PumpEvents(true);
  }
  const std::string databaseFile = LocalIntelDBFileName();
  for (const std::string& path : paths) {
    if (AbortRequested()) break;
    SetStatusPanel(3, NamePart(path));
    switch (ClassifyDroppedPath(path, IsRegularFile(path), IsDirectory(path), databaseFile)) {
      case DropKind::TraceFile:
        AddTraceFile(path);
        break;
      case DropKind::TaskFile:
        // Task files are opened by the task list.
        if (isSignalConnected(QMetaMethod::fromSignal(&FileListController::taskFileDropped)))
          emit taskFileDropped(path);
        else
          Log(TaskFileDroppedLogText(path));
        break;
      case DropKind::Folder:
        if (preferences_.Values().WarnWhenAddingDirectories.checked &&
            AskBox(dialogs_, BoxKind::Confirmation, AddDirectoryQuestion(path), {BoxButton::Yes, BoxButton::No}) !=
                BoxButton::Yes) {
          break;
        }
        AddDirectoryFiles(path);
        break;
      case DropKind::Ignored:
        // A link that leads nowhere is named (AddTraceFile says why), not passed over.
        if (UnreachableLinkError(path) != 0) AddTraceFile(path);
        break;
    }
  }
  FinishFileLoading();
  SetStatusPanel(3, "");
}

void FileListController::FinishFileLoading() {
  WorkScope work(*this);
  ScopeExit idle([this] {
    SetStatusPanel(1, std::string(kStatusIdleText));
    SetStatusPanel(3, "");
  });
  PumpEvents(true);
  if (set_.FileCount() == 0) {
    pages_.setCurrentWidget(ui_.TabSheetGettingStarted);
  } else {
    SetStatusPanel(1, "Status: accessing IntelDB");
    PumpEvents();
    SortAndShowFileList();
    ScanPendingFiles();
    SetStatusPanel(1, "Status: aggregating flows");
    PumpEvents();
    if (!workAbortRequested_) set_.UpdateConversationStore();
    UpdateCommunicationDetailsMenu();
    UpdatePendingStates(taskCount_());
  }
  SetStatusPanel(1, std::string(kStatusIdleText));
  SetStatusPanel(3, "");
  FitColumns();  // the scan filled in durations and counts
  UpdateStatusBar();
  PumpEvents();
}

// ---- Showing -----------------------------------------------------------------------------------

void FileListController::SortAndShowFileList() {
  set_.SortFilelist(stFirstFrameTime);
  RebuildFileListView();
  ShowListPage();
  PumpEvents();
}

void FileListController::RebuildFileListView() {
  tTracefileSetLoader& set = set_;
  std::vector<FileListRow> rows;
  rows.reserve(static_cast<std::size_t>(set.FileCount()));
  for (std::int32_t i = 1; i <= set.FileCount(); ++i) {
    tTracefileEntry& entry = set.getFile(i);
    rows.push_back({i, &entry, entry.ProcessingStatus(), 0});
  }
  model_->Reset(std::move(rows));
  FitColumns();
  UpdateStatusBar();
}

void FileListController::FitColumns() {
  // The view measures the rows it shows, not the whole list.
  QTreeView& view = *ui_.VSTTraceFilelist;
  for (int column = 0; column < kFileListColumnCount; ++column) view.resizeColumnToContents(column);
}

void FileListController::UpdateStatusBar() {
  tTracefileSetLoader& set = set_;
  SetStatusPanel(2, FilesPanelText(set.FileCount()));
  // The totals first: computing them sets the mark that tells whether a file lacks statistics.
  const std::int64_t frames = set.TotalFrameCount();
  const std::int64_t bytes = set.TotalFrameBytes();
  SetStatusPanel(4, TotalsPanelText(set.TotalStatsIncomplete(), frames, bytes));
  emit setChanged();
}

void FileListController::UpdateCommunicationDetailsMenu() {
  emit conversationsChanged(set_.ConversationStore().HasRecords());
}

// ---- Scanning ----------------------------------------------------------------------------------

void FileListController::StartScanOfMany(const std::vector<tTracefileEntry*>& files) {
  BeginScanReport();
  priv_scanningMultiples = true;
  report_.SetAbortEnabled(true);
  priv_abortscanrequested = false;
  const auto pending = std::count_if(files.begin(), files.end(),
                                     [](const tTracefileEntry* entry) { return !entry->PacketStatisticsRead(); });
  report_.StartTotalProgress(static_cast<int>(std::min<std::int64_t>(100 * pending, 2'000'000'000)));
  priv_totalscanfileindex = 0;
}

std::vector<tTracefileEntry*> FileListController::SelectedEntries() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ui_.VSTTraceFilelist->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<tTracefileEntry*> entries;
  entries.reserve(rows.size());
  for (int row : rows) entries.push_back(model_->Row(row).Entry);
  return entries;
}

tTracefileEntry* FileListController::FocusedEntry() const {
  const QModelIndex index = ui_.VSTTraceFilelist->currentIndex();
  return index.isValid() ? model_->Row(index.row()).Entry : nullptr;
}

void FileListController::EndScanOfMany() {
  ShowScanEnd();
  FinishScanReport();
  priv_scanningMultiples = false;
  report_.SetAbortEnabled(false);
}

bool FileListController::ScanOneOfMany(tTracefileEntry& entry, bool essentials, bool forced) {
  entry.setEssentialPacketSaveMode(essentials);
  bool scanned = true;
  try {
    set_.ScanFile(entry, forced);
  } catch (const std::exception& error) {
    Log(ScanErrorLogText(error.what(), entry.FullName()));
    scanned = false;
  }
  ShowEntryState(entry);
  // The page keeps what it showed last: a file read from the database or only for its quick
  // details reports no progress, and a fast one may end between two updates of the window.
  // Shown when the window is next brought up to date, and for the last file when the scan ends.
  if (!AbortRequested()) {
    scanEndToShow_ = &entry;
    scanEndFileIndex_ = priv_totalscanfileindex;
    if (PumpDue()) ShowScanEnd();
  }
  return scanned;
}

void FileListController::ShowScanEnd() {
  tTracefileEntry* const entry = std::exchange(scanEndToShow_, nullptr);
  if (entry == nullptr) return;
  report_.SetTotalProgress(TotalProgressPosition(scanEndFileIndex_, 100));
  report_.ShowScanEnd(entry->FileName(), entry->ConversationStore().GetCountTable());
}

void FileListController::BeginScanReport() {
  scanClock_.start();
  scanFramesRead_ = 0;
  scanStructureFrames_ = 0;
}

void FileListController::FinishScanReport() {
  const std::uint64_t frames = scanFramesRead_ > 0 ? scanFramesRead_ : scanStructureFrames_;
  report_.ShowScanFinished(AbortRequested() ? kScanAbortedText : kScanCompleteText,
                           ScanRateText(frames, std::chrono::nanoseconds(scanClock_.nsecsElapsed())));
}

void FileListController::ShowEntryState(tTracefileEntry& entry) {
  // A read ends "No task assigned" whatever the task list holds; a file that comes while the
  // list holds tasks is pending for them.
  entry.setProcessingStatus(PendingStatus(entry.ProcessingStatus(), taskCount_()));
  const int row = model_->RowOf(entry);
  if (row < 0) return;
  model_->SetStatus(row, entry.ProcessingStatus());
  model_->RefreshRow(row);
}

void FileListController::EndAbortedScan(tTracefileEntry* current) {
  if (current != nullptr) ShowEntryState(*current);
}

void FileListController::ScanPendingFiles() {
  WorkScope work(*this);
  tTracefileSetLoader& set = set_;
  std::vector<tTracefileEntry*> files;
  files.reserve(static_cast<std::size_t>(set.FileCount()));
  for (std::int32_t i = 1; i <= set.FileCount(); ++i) files.push_back(&set.getFile(i));

  StartScanOfMany(files);
  ScopeExit idle([this] { EndScanOfMany(); });
  const bool essentials = preferences_.Values().SaveEssentialsToFile.checked;
  // The scan's database record is the set's (the preferences) with one manager kept open.
  set.BeginScanOfFiles();
  std::int32_t notFullyScanned = 0;
  tTracefileEntry* current = nullptr;
  for (tTracefileEntry* entry : files) {
    if (AbortRequested()) break;
    if (entry->PacketStatisticsRead()) continue;
    ++priv_totalscanfileindex;
    current = entry;
    if (ScanOneOfMany(*entry, essentials, false) && !entry->ConversationsScanned()) ++notFullyScanned;
    PumpEvents();
  }
  try {
    set.EndScanOfFiles();
  } catch (const std::exception& error) {
    Log(ScanErrorLogText(error.what(), current != nullptr ? current->FilePath() + LocalIntelDBFileName() : ""));
  }
  priv_scanningMultiples = false;
  const bool aborted = AbortRequested();
  if (aborted) {
    EndAbortedScan(current);
  } else if (ShowThresholdInformation(false, notFullyScanned, preferences_.Values().DoNotWarnAboutScanThreshold)) {
    ShowBox(dialogs_, BoxKind::Information, std::string(kThresholdInformationText));
  }
  report_.ShowQuickInfo();
  report_.SetAbortEnabled(false);
}

void FileListController::ButtonQuickInfoScanNowClick() {
  WorkScope work(*this);
  tTracefileSetLoader& set = set_;
  const std::vector<tTracefileEntry*> files = SelectedEntries();
  StartScanOfMany(files);
  {
    ScopeExit idle([this] {
      EndScanOfMany();
      SetStatusPanel(1, std::string(kStatusIdleText));
    });
    const bool essentials = preferences_.Values().SaveEssentialsToFile.checked;
    tTracefileEntry* current = nullptr;
    for (tTracefileEntry* entry : files) {
      if (AbortRequested()) break;
      if (entry->PacketStatisticsRead()) continue;
      ++priv_totalscanfileindex;
      SetStatusPanel(1, "Scanning File");
      SetStatusPanel(2, entry->FileName());
      PumpEvents();
      current = entry;
      ScanOneOfMany(*entry, essentials, true);
    }
    if (AbortRequested()) EndAbortedScan(current);
    report_.ShowQuickInfo();
  }
  if (!workAbortRequested_) set.UpdateConversationStore();
  UpdateCommunicationDetailsMenu();
  FitColumns();
  UpdateStatusBar();
  // The shown file may be one of those scanned.
  emit filesChanged();
}

void FileListController::ReadOneFile(tTracefileEntry& entry, const std::function<void()>& read) {
  WorkScope work(*this);
  // The set's scan events show the file's percent in the total bar and its figures on the
  // status tab, as for the first file of a scan.
  report_.StartTotalProgress(100);
  priv_totalscanfileindex = 1;
  priv_abortscanrequested = false;
  report_.SetAbortEnabled(true);
  BeginScanReport();
  ScopeExit idle([this] {
    FinishScanReport();
    report_.SetAbortEnabled(false);
  });
  PumpEvents(true);  // Abort shows live before the first block is read
  read();
  ShowEntryState(entry);
}

void FileListController::ScanPCAPngStructure(tTracefileEntry& entry) {
  SetStatusPanel(1, "Scanning File");
  ScopeExit idle([this] { SetStatusPanel(1, std::string(kStatusIdleText)); });
  ReadOneFile(entry, [this, &entry] {
    try {
      set_.ScanPCAPngStructure(entry);
    } catch (const std::exception& error) {
      Log(ScanErrorLogText(error.what(), entry.FullName()));
    }
  });
}

void FileListController::ReadLastFrameTime(tTracefileEntry& entry) {
  ReadOneFile(entry, [this, &entry] { set_.ReadLastFrameTime(entry); });
}

void FileListController::ButtonAbortScanClick() {
  priv_abortscanrequested = true;
  set_.RequestAbortScan();
}

void FileListController::OnStartScanOfFile(tTracefileEntry& entry, tProcessingStatus status) {
  const int row = model_->RowOf(entry);
  model_->SetStatus(row, status);
  model_->SetPercent(row, 0);
  // Scrolling lays the list out again: done when the window is next painted, not for every
  // file of a scan of thousands.
  // The page shows the file being read when the window is next brought up to date; the first
  // file of a scan turns the page to it.
  const bool firstFile = priv_totalscanfileindex <= 1;
  if (PumpDue()) ui_.VSTTraceFilelist->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
  if (PumpDue() || firstFile) {
    scanEndToShow_ = nullptr;  // the page moves on to this file
    report_.ShowFileScan(entry.FileName(), ScanStatusLabelText(status), firstFile);
  }
  PumpEvents();
}

void FileListController::OnAdvancePercentScanned(tTracefileEntry& entry, std::int32_t percentage,
                                                 std::int32_t framesPerSecond, bool& abort) {
  abort = AbortRequested();
  // A scan raises this for every percent of every file: the window is brought up to date when
  // it may process events, not at every call.
  if (!PumpDue()) return;
  scanEndToShow_ = nullptr;  // the page moves on to this file
  model_->SetPercent(model_->RowOf(entry), percentage);
  report_.SetTotalProgress(TotalProgressPosition(priv_totalscanfileindex, percentage));
  report_.ShowScanProgress(framesPerSecond, entry.ConversationStore().GetCountTable());
  PumpEvents(true);
  abort = AbortRequested();
}

void FileListController::OnEndScanOfFile(tTracefileEntry& entry, tProcessingStatus status) {
  if (status == psScanningBasics) scanFramesRead_ += entry.FrameCount();
  if (status == psScanningPCAPngStruct)
    scanStructureFrames_ += static_cast<std::uint64_t>(std::max(entry.PCAPngStatistics().FilePacketCount, 0));
  // A stopped read says so, and how far it came: the page says "Scan aborted", and the
  // diagnostics before this line count only part of the file.
  const std::string ended =
      entry.LastScanStopped()
          ? AbortedScanLogText(entry.FileName(), status, entry.ScanDuration(),
                               {entry.LastScanFramesRead(), entry.LastScanBytesRead(), entry.FileSize()})
          : CompletedScanLogText(entry.FileName(), status, entry.ScanDuration());
  if (!ended.empty()) Log(ended);
  if (!ended.empty() && entry.LastScanStopped()) stoppedScanLines_.push_back(ended);
  entry.setProcessingStatus(taskCount_() == 0 ? psNoTaskAssigned : psTaskPending);
  model_->SetPercent(model_->RowOf(entry), 0);
  PumpEvents();
}

// ---- FileStates --------------------------------------------------------------------------------

int FileListController::FileCount() const { return model_->RowCount(); }

void FileListController::UpdatePendingStates(int tasks) {
  for (int row = 0; row < model_->RowCount(); ++row) {
    tTracefileEntry* entry = model_->Row(row).Entry;
    if (entry == nullptr) continue;
    const tProcessingStatus state = PendingStatus(entry->ProcessingStatus(), tasks);
    entry->setProcessingStatus(state);
    model_->SetStatus(row, state);
  }
}

void FileListController::ShowRunStarting(int tasks) {
  for (int row = 0; row < model_->RowCount(); ++row) {
    tTracefileEntry* entry = model_->Row(row).Entry;
    if (entry == nullptr) continue;
    // The row's state: what the last run showed there (the entry may say otherwise).
    const tProcessingStatus state = RunStartStatus(model_->Row(row).Status, tasks);
    entry->setProcessingStatus(state);
    model_->SetStatus(row, state);
  }
}

void FileListController::ShowFileState(tTracefileEntry& file, tProcessingStatus state) {
  const int row = model_->RowOf(file);
  if (row >= 0) model_->SetStatus(row, state);
}

void FileListController::ShowFilePercent(tTracefileEntry& file, std::int32_t percent) {
  const int row = model_->RowOf(file);
  if (row >= 0) model_->SetPercent(row, percent);
}

}  // namespace vvd::desktop
