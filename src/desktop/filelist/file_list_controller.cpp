#include "desktop/filelist/file_list_controller.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/directory_walker.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/filedetails/file_details_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/preferences/preference_values.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/window_registry.h"
#include "fileset/tracefile_set_loader.h"
#include "tasks/task_list.h"
#include "ui_form_main.h"

namespace vvd::desktop {
namespace {

constexpr qint64 kPumpIntervalMs = 50;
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

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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

PreferenceValues CurrentPreferences() {
  if (auto* preferences = FindProgramWindow<TFormPreferences>(WindowId::FormPreferences)) return preferences->Values();
  return PreferenceValues{};
}

bool CurrentAdvancedSetting(std::string_view key) {
  auto* preferences = FindProgramWindow<TFormPreferences>(WindowId::FormPreferences);
  return preferences != nullptr && preferences->getAdvancedBoolSetting(key);
}

// The busy state of one adding or scanning path. The outermost scope of this list starts with
// no abort pending; closing the window meanwhile stops every loop below it.
class FileListController::WorkScope {
public:
  explicit WorkScope(FileListController& owner)
      : owner_(owner), busy_([&owner] {
          owner.workAbortRequested_ = true;
          owner.priv_abortscanrequested = true;
          owner.Set().RequestAbortScan();
        }) {
    if (owner_.workDepth_++ == 0) owner_.workAbortRequested_ = false;
  }
  ~WorkScope() { --owner_.workDepth_; }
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
                DetachUnknownTypeWarningsWhileWalking(CurrentPreferences().WarnAlsoIfAddingFromDirectory))) {}
  ~WalkScope() { owner_.unknownTypeWarningsDetached_ = wasDetached_; }
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

private:
  FileListController& owner_;
  bool wasDetached_;
};

FileListController::FileListController(TFormMain& main) : main_(main) {
  setObjectName("FileListController");
  Ui::TFormMain& ui = main_.Controls();
  model_ = new FileListModel(this);
  model_->setObjectName("FileListModel");
  ui.VSTTraceFilelist->setModel(model_);
  ui.VSTTraceFilelist->setItemDelegate(new FileProgressDelegate(ui.VSTTraceFilelist));
  ui.VSTTraceFilelist->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ui.VSTTraceFilelist->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui.VSTTraceFilelist->setSortingEnabled(false);
  ui.VSTTraceFilelist->header()->setSectionsClickable(false);
  ui.MenuCommunicationDetails->setEnabled(false);
  ui.ButtonAbortScan->setEnabled(false);
  AttachSetEvents();
  ConnectCommands();
  details_ = std::make_unique<FileDetailsController>(main_, *this);
}

// The window detaches its views before it frees this.
FileListController::~FileListController() = default;

tTracefileSetLoader& FileListController::Set() { return main_.TraceSetLoader(); }

void FileListController::AttachSetEvents() {
  tTracefileSetLoader& set = Set();
  set.setOnAddDuplicateFile([](tTracefileSetLoader&, const std::string&, bool& discard) { discard = true; });
  set.setOnAddUnknownFileType([this](tTracefileSetLoader&, const std::string& name) {
    if (unknownTypeWarningsDetached_) return;
    if (CurrentAdvancedSetting("ToggleAdvWarnOnDiscardingUnknownFileTypes"))
      ShowBox(BoxKind::Warning, UnknownFileTypeText(name));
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
  set.setOnDiagnosticsMessages([this](tTracefileSetLoader&, tTracefileEntry&, const tDiagnosticMsgList& messages) {
    for (const tDiagnosticMsg& message : messages)
      Log("Frame #" + std::to_string(message.frameindex) + ": " + message.DisplayText());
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
  Ui::TFormMain& ui = main_.Controls();
  for (QAction* action : {ui.MenuLoadFiles, ui.MenuPopupMainAddFiles})
    ConnectCommand(action, &QAction::triggered, this, [this] { ButtonAddTracefilesClick(); });
  ConnectCommand(ui.ButtonAddTracefiles, &QPushButton::clicked, this, [this] { ButtonAddTracefilesClick(); });
  for (QAction* action : {ui.MenuLoadFromDirectory, ui.MenuPopupMainAddDirectory})
    ConnectCommand(action, &QAction::triggered, this, [this] { ButtonAddDirectoryClick(); });
  ConnectCommand(ui.ButtonAddDirectory, &QPushButton::clicked, this, [this] { ButtonAddDirectoryClick(); });
  ConnectCommand(ui.ButtonQuickInfoScanNow, &QPushButton::clicked, this, [this] { ScanSelectedFiles(); });
  ConnectCommand(ui.MenuPopupMainScanFiles, &QAction::triggered, this, [this] { ScanSelectedFiles(); });
  ConnectCommand(ui.ButtonAbortScan, &QPushButton::clicked, this, [this] { ButtonAbortScanClick(); }, WhileBusy::Run);
}

bool FileListController::PumpDue() const { return !lastPump_.isValid() || lastPump_.elapsed() >= kPumpIntervalMs; }

void FileListController::PumpEvents(bool force) {
  if (!force && !PumpDue()) return;
  QCoreApplication::processEvents();
  lastPump_.restart();
}

void FileListController::Log(const std::string& line) {
  log::Verbose(line);
  main_.Controls().RichEditLog->appendPlainText(QString::fromStdString(line));
}

void FileListController::ShowListPage() {
  main_.Controls().PageControlFileList->setCurrentWidget(main_.Controls().TabSheetFileList);
}

// ---- Adding ------------------------------------------------------------------------------------

void FileListController::AddTraceFile(const std::string& name) {
  WorkScope work(*this);
  const std::int64_t size = IsRegularFile(name) ? FileSizeOf(name) : -1;
  switch (CheckFileToAdd(name, size, LocalIntelDBFileName())) {
    case AddCheck::Missing:
      Log(MissingFileLogText(name));
      return;
    case AddCheck::TooSmall:
      if (priv_warnminfilesize) {
        priv_warnminfilesize = false;
        ShowBox(BoxKind::Error, TooSmallFileText(name));
      }
      return;
    case AddCheck::TooBig:
      if (priv_warnmaxfilesize) {
        priv_warnmaxfilesize = false;
        ShowBox(BoxKind::Error, TooBigFileText(name));
      }
      return;
    case AddCheck::DatabaseFile:
      return;
    case AddCheck::Accept:
      break;
  }
  if (tTracefileEntry* entry = Set().AddFile(name)) {
    // The quick look: the row's first-frame time (and the sort) are answered from it.
    entry->FirstFrameTimestamp();
    const int row = model_->Append({Set().FileCount(), entry, entry->ProcessingStatus(), 0});
    if (PumpDue()) main_.Controls().VSTTraceFilelist->scrollTo(model_->index(row, 0));
  }
  PumpEvents();
}

void FileListController::ButtonAddTracefilesClick() {
  WorkScope work(*this);
  const std::vector<std::string> files =
      Dialogs().OpenFiles({"", kOpenDialogFilter, "", "", true});
  if (files.empty()) return;
  Set().setIgnoredFilesWhenAdding(0);
  for (const std::string& file : files) {
    if (AbortRequested()) break;
    main_.StatusPanel(3).setText(QString::fromStdString(NamePart(file)));
    if (!IsDatabaseFile(file, LocalIntelDBFileName())) AddTraceFile(file);
  }
  FinishFileLoading();
}

void FileListController::ButtonAddDirectoryClick() {
  WorkScope work(*this);
  const std::string folder = BrowseForFolder();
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
  tDirParser walker(folder, mask, CurrentPreferences().IncludeSubdirectories.checked);
  walker.execute();
  if (walker.FileCount() > 0) {
    ShowListPage();
    PumpEvents();
    const WalkScope walk(*this);
    const std::string databaseFile = LocalIntelDBFileName();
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
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      std::string name = FindFileInCurrentDir(line);
      if (name.empty() && !listFolder.empty() && IsRegularFile(listFolder + "/" + line)) name = listFolder + "/" + line;
      if (!name.empty() && !IsDatabaseFile(name, databaseFile)) AddTraceFile(name);
    }
  }
  UpdateStatusBar();
}

void FileListController::DropFiles(const std::vector<std::string>& paths) {
  WorkScope work(*this);
  Set().setIgnoredFilesWhenAdding(0);
  if (!paths.empty()) {
    ShowListPage();
    PumpEvents(true);
  }
  const std::string databaseFile = LocalIntelDBFileName();
  for (const std::string& path : paths) {
    if (AbortRequested()) break;
    main_.StatusPanel(3).setText(QString::fromStdString(NamePart(path)));
    switch (ClassifyDroppedPath(path, IsRegularFile(path), IsDirectory(path), databaseFile)) {
      case DropKind::TraceFile:
        AddTraceFile(path);
        break;
      case DropKind::TaskFile:
        // Task files are opened by the task list.
        if (taskFileHandler_)
          taskFileHandler_(path);
        else
          Log(TaskFileDroppedLogText(path));
        break;
      case DropKind::Folder:
        if (CurrentPreferences().WarnWhenAddingDirectories.checked &&
            AskBox(BoxKind::Confirmation, AddDirectoryQuestion(path), {BoxButton::Yes, BoxButton::No}) !=
                BoxButton::Yes) {
          break;
        }
        AddDirectoryFiles(path);
        break;
      case DropKind::Ignored:
        break;
    }
  }
  FinishFileLoading();
  main_.StatusPanel(3).clear();
}

void FileListController::FinishFileLoading() {
  WorkScope work(*this);
  ScopeExit idle([this] {
    main_.StatusPanel(1).setText("Status: idle");
    main_.StatusPanel(3).clear();
  });
  PumpEvents(true);
  if (Set().FileCount() == 0) {
    main_.Controls().PageControlFileList->setCurrentWidget(main_.Controls().TabSheetGettingStarted);
  } else {
    main_.StatusPanel(1).setText("Status: accessing IntelDB");
    PumpEvents();
    SortAndShowFileList();
    ScanPendingFiles();
    main_.StatusPanel(1).setText("Status: aggregating flows");
    PumpEvents();
    if (!workAbortRequested_) Set().UpdateConversationStore();
    UpdateCommunicationDetailsMenu();
  }
  main_.StatusPanel(1).setText("Status: idle");
  main_.StatusPanel(3).clear();
  FitColumns();  // the scan filled in durations and counts
  UpdateStatusBar();
  PumpEvents();
}

// ---- Showing -----------------------------------------------------------------------------------

void FileListController::SortAndShowFileList() {
  Set().SortFilelist(stFirstFrameTime);
  RebuildFileListView();
  ShowListPage();
  PumpEvents();
}

void FileListController::RebuildFileListView() {
  tTracefileSetLoader& set = Set();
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
  QTreeView& view = *main_.Controls().VSTTraceFilelist;
  for (int column = 0; column < kFileListColumnCount; ++column) view.resizeColumnToContents(column);
}

void FileListController::UpdateStatusBar() {
  tTracefileSetLoader& set = Set();
  main_.StatusPanel(2).setText(QString::fromStdString(FilesPanelText(set.FileCount())));
  // The totals first: computing them sets the mark that tells whether a file lacks statistics.
  const std::int64_t frames = set.TotalFrameCount();
  const std::int64_t bytes = set.TotalFrameBytes();
  main_.StatusPanel(4).setText(QString::fromStdString(TotalsPanelText(set.TotalStatsIncomplete(), frames, bytes)));
  main_.Controls().ButtonQuickInfoScanNow->hide();
  main_.Controls().ButtonQuickInfoScanNow->setEnabled(false);
  main_.Controls().VSTTaskList->viewport()->update();
  if (setChanged_) setChanged_();
}

void FileListController::UpdateCommunicationDetailsMenu() {
  main_.Controls().MenuCommunicationDetails->setEnabled(Set().ConversationStore().HasRecords());
}

// ---- Scanning ----------------------------------------------------------------------------------

void FileListController::StartScanOfMany(const std::vector<tTracefileEntry*>& files) {
  priv_scanningMultiples = true;
  main_.Controls().ButtonAbortScan->setEnabled(true);
  priv_abortscanrequested = false;
  const auto pending = std::count_if(files.begin(), files.end(),
                                     [](const tTracefileEntry* entry) { return !entry->PacketStatisticsRead(); });
  main_.Controls().ProgressBarTotal->setRange(0, static_cast<int>(std::min<std::int64_t>(100 * pending, 2'000'000'000)));
  main_.Controls().ProgressBarTotal->setValue(0);
  priv_totalscanfileindex = 0;
}

std::vector<tTracefileEntry*> FileListController::SelectedEntries() const {
  std::vector<int> rows;
  for (const QModelIndex& index : main_.Controls().VSTTraceFilelist->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  std::vector<tTracefileEntry*> entries;
  entries.reserve(rows.size());
  for (int row : rows) entries.push_back(model_->Row(row).Entry);
  return entries;
}

void FileListController::EndScanOfMany() {
  priv_scanningMultiples = false;
  main_.Controls().ButtonAbortScan->setEnabled(false);
}

bool FileListController::ScanOneOfMany(tTracefileEntry& entry, bool essentials, bool forced) {
  entry.setEssentialPacketSaveMode(essentials);
  bool scanned = true;
  try {
    Set().ScanFile(entry, forced);
  } catch (const std::exception& error) {
    Log(ScanErrorLogText(error.what(), entry.FullName()));
    scanned = false;
  }
  ShowEntryState(entry);
  return scanned;
}

void FileListController::ShowEntryState(const tTracefileEntry& entry) {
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
  tTracefileSetLoader& set = Set();
  Ui::TFormMain& ui = main_.Controls();
  std::vector<tTracefileEntry*> files;
  files.reserve(static_cast<std::size_t>(set.FileCount()));
  for (std::int32_t i = 1; i <= set.FileCount(); ++i) files.push_back(&set.getFile(i));

  StartScanOfMany(files);
  ScopeExit idle([this] { EndScanOfMany(); });
  const bool essentials = CurrentPreferences().SaveEssentialsToFile.checked;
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
  } else if (ShowThresholdInformation(false, notFullyScanned, CurrentPreferences().DoNotWarnAboutScanThreshold)) {
    ShowBox(BoxKind::Information, std::string(kThresholdInformationText));
  }
  ui.PageControlMainDetails->setCurrentWidget(ui.TabSheetQuickInfo);
  ui.ButtonAbortScan->setEnabled(false);
}

void FileListController::ScanSelectedFiles() {
  WorkScope work(*this);
  tTracefileSetLoader& set = Set();
  Ui::TFormMain& ui = main_.Controls();
  const std::vector<tTracefileEntry*> files = SelectedEntries();
  StartScanOfMany(files);
  {
    ScopeExit idle([this] {
      EndScanOfMany();
      main_.StatusPanel(1).setText("Status: idle");
    });
    const bool essentials = CurrentPreferences().SaveEssentialsToFile.checked;
    tTracefileEntry* current = nullptr;
    for (tTracefileEntry* entry : files) {
      if (AbortRequested()) break;
      if (entry->PacketStatisticsRead()) continue;
      ++priv_totalscanfileindex;
      main_.StatusPanel(1).setText("Scanning File");
      main_.StatusPanel(2).setText(QString::fromStdString(entry->FileName()));
      PumpEvents();
      current = entry;
      ScanOneOfMany(*entry, essentials, true);
    }
    if (AbortRequested()) EndAbortedScan(current);
    ui.PageControlMainDetails->setCurrentWidget(ui.TabSheetQuickInfo);
  }
  if (!workAbortRequested_) set.UpdateConversationStore();
  UpdateCommunicationDetailsMenu();
  FitColumns();
  UpdateStatusBar();
  // The shown file may be one of those scanned.
  if (tTracefileEntry* shown = details_->CurrentEntry()) details_->ShowFileDetails(*shown);
}

void FileListController::ReadOneFile(tTracefileEntry& entry, const std::function<void()>& read) {
  WorkScope work(*this);
  Ui::TFormMain& ui = main_.Controls();
  // The set's scan events show the file's percent in the total bar and its figures on the
  // status tab, as for the first file of a scan.
  ui.ProgressBarTotal->setRange(0, 100);
  ui.ProgressBarTotal->setValue(0);
  priv_totalscanfileindex = 1;
  priv_abortscanrequested = false;
  ui.ButtonAbortScan->setEnabled(true);
  ScopeExit idle([&] { ui.ButtonAbortScan->setEnabled(false); });
  PumpEvents(true);  // Abort shows live before the first block is read
  read();
  ShowEntryState(entry);
}

void FileListController::ScanPCAPngStructure(tTracefileEntry& entry) {
  main_.StatusPanel(1).setText("Scanning File");
  ScopeExit idle([this] { main_.StatusPanel(1).setText("Status: idle"); });
  ReadOneFile(entry, [this, &entry] {
    try {
      Set().ScanPCAPngStructure(entry);
    } catch (const std::exception& error) {
      Log(ScanErrorLogText(error.what(), entry.FullName()));
    }
  });
}

void FileListController::ReadLastFrameTime(tTracefileEntry& entry) {
  ReadOneFile(entry, [this, &entry] { Set().ReadLastFrameTime(entry); });
}

void FileListController::ButtonAbortScanClick() {
  priv_abortscanrequested = true;
  Set().RequestAbortScan();
}

void FileListController::SetCountLabels(const tTracefileEntry& entry) {
  const tConversationCountTable counts = entry.ConversationStore().GetCountTable();
  Ui::TFormMain& ui = main_.Controls();
  const std::pair<QLabel*, std::int32_t> labels[] = {
      {ui.LabelValueEthernetEndpoints, counts.EtherAddressCount},
      {ui.LabelValueIPv4Addresses, counts.IPv4AddressCount},
      {ui.LabelValueIPv6Addresses, counts.IPv6AddressCount},
      {ui.LabelValueEthernetConversations, counts.EtherPairCount},
      {ui.LabelValueIPv4Conversations, counts.IPv4PairCount},
      {ui.LabelValueIPv6Conversations, counts.IPv6PairCount},
      {ui.LabelValueTCPConversations, counts.TCPPairCount},
      {ui.LabelValueUDPConversations, counts.UDPPairCount},
  };
  for (const auto& [label, count] : labels) label->setText(QString::fromStdString(ThousandsText(count)));
}

void FileListController::OnStartScanOfFile(tTracefileEntry& entry, tProcessingStatus status) {
  Ui::TFormMain& ui = main_.Controls();
  const int row = model_->RowOf(entry);
  model_->SetStatus(row, status);
  model_->SetPercent(row, 0);
  // Scrolling lays the list out again: done when the window is next painted, not for every
  // file of a scan of thousands.
  if (PumpDue()) ui.VSTTraceFilelist->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
  ui.LabelValueCurrentFilename->setText(QString::fromStdString(entry.FileName()));
  ui.LabelValueCurrentStatus->setText(Text(ScanStatusLabelText(status)));
  if (priv_totalscanfileindex <= 1) {
    for (QLabel* label : {ui.LabelValueEthernetEndpoints, ui.LabelValueIPv4Addresses, ui.LabelValueIPv6Addresses,
                          ui.LabelValueEthernetConversations, ui.LabelValueIPv4Conversations,
                          ui.LabelValueIPv6Conversations, ui.LabelValueTCPConversations, ui.LabelValueUDPConversations})
      label->setText("0");
  }
  const int statusTab = ui.PageControlMainDetails->indexOf(ui.TabSheetProcessingStatus);
  ui.PageControlMainDetails->setTabVisible(statusTab, true);
  ui.PageControlMainDetails->setCurrentIndex(statusTab);
  ui.PageControlProcessingStatusDetails->setCurrentWidget(ui.TabSheetFileScanDetails);
  PumpEvents();
}

void FileListController::OnAdvancePercentScanned(tTracefileEntry& entry, std::int32_t percentage,
                                                 std::int32_t framesPerSecond, bool& abort) {
  abort = AbortRequested();
  // A scan raises this for every percent of every file: the window is brought up to date when
  // it may process events, not at every call.
  if (!PumpDue()) return;
  Ui::TFormMain& ui = main_.Controls();
  model_->SetPercent(model_->RowOf(entry), percentage);
  ui.LabelValueCurrentScanFpS->setText(QString::fromStdString(ThousandsText(framesPerSecond)));
  ui.ProgressBarTotal->setValue(static_cast<int>(
      std::clamp<std::int64_t>(TotalProgressPosition(priv_totalscanfileindex, percentage), 0, ui.ProgressBarTotal->maximum())));
  SetCountLabels(entry);
  PumpEvents(true);
  abort = AbortRequested();
}

void FileListController::OnEndScanOfFile(tTracefileEntry& entry, tProcessingStatus status) {
  const std::string completed = CompletedScanLogText(entry.FileName(), status, entry.ScanDuration());
  if (!completed.empty()) Log(completed);
  const tTaskListManager* tasks = main_.TaskListManager();
  entry.setProcessingStatus(tasks == nullptr || tasks->count() == 0 ? psNoTaskAssigned : psTaskPending);
  model_->SetPercent(model_->RowOf(entry), 0);
  PumpEvents();
}

}  // namespace vvd::desktop
