#pragma once
// The controller of the file-list pane (file_list_pane.ui): how files get into the window's
// file set (one by one, the open dialog, a folder, a wildcard, a list file, a drop), how the set
// is shown (FileListModel in VSTTraceFilelist), how the files are scanned (the pending scan after
// every addition, the forced scan of the selected files), and the commands on the selected files
// of the list's popup (removing, file times, comments, renaming; selected_file_commands.cpp).
//
// Everything runs in the window thread and lets the window process its events at most every
// 50 ms. Every adding or scanning path holds the busy state for its whole duration, so no
// other command runs meanwhile; Abort (ButtonAbortScanClick) and closing the window (which asks
// to abort) stay live. A scan that fails for one file logs "Error: ..." with the file's name and
// goes on with the next one; the window always ends idle.
//
// It sees only its pane's controls. Scans report on the details pane (ProcessingReport); what
// the list chooses, the status bar's texts and the set's changes go out as signals, which the
// window connects; the task list reads and sets the rows' states through FileStates.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/base_enums.h"
#include "base/output_location.h"
#include "desktop/filelist/file_states.h"
#include "fileset/tracefile_entry.h"

namespace Ui {
class FileListPane;
}

class QMenu;
class QStackedWidget;

namespace vvd {
class tTracefileSetLoader;
}

namespace vvd::desktop {

class DialogService;
class FileListModel;
class FileListPane;
class PreferencesSource;
class ProcessingReport;

// What the file list works with beside its pane's controls, handed over by the window.
struct FileListCollaborators {
  tTracefileSetLoader& set;
  DialogService& dialogs;
  const PreferencesSource& preferences;
  // The details pane's status tab and log.
  ProcessingReport& report;
  // How many tasks the task list holds: a file scanned meanwhile becomes "Task pending".
  std::function<std::int32_t()> taskCount;
};

class FileListController : public QObject, public FileStates {
  Q_OBJECT
public:
  // Attaches the model to the pane's VSTTraceFilelist, the handlers to the set, and the adding,
  // scanning and selection commands to the pane's buttons and popup. A child of the pane.
  FileListController(FileListPane& pane, FileListCollaborators with);
  ~FileListController() override;

  FileListModel& Model() { return *model_; }

  // ---- Adding ------------------------------------------------------------------------------
  // One file into the set and a row (refusals: missing, too small, too big, the database file,
  // no capture, unreadable or a link that leads to no file: the last two named on the log page
  // and on standard error with the system's reason). Why the file was not listed
  // (AddCheckReason, kUnknownFormatReason or the system's reason); empty when it was listed,
  // now or before.
  std::string AddTraceFile(const std::string& name);
  // The open dialog, then every chosen file, then FinishFileLoading.
  void ButtonAddTracefilesClick();
  // The folder picker, then the folder's files, then FinishFileLoading.
  void ButtonAddDirectoryClick();
  // The popup's "&Add Files", "Add from &Directory" and "&Scan Files" press those buttons.
  void MenuPopupMainAddFilesClick();
  void MenuPopupMainAddDirectoryClick();
  void MenuPopupMainScanFilesClick();
  void AddDirectoryFiles(const std::string& folder);
  void AddWildcardFiles(const std::string& pattern);
  // Every file named in the list file (relative to the current folder or to the list's).
  void LoadFileList(const std::string& listFile);
  // Dropped paths in their order: captures, folders (asking first when the preference says
  // so) and task files.
  void DropFiles(const std::vector<std::string>& paths);
  // After every adding path: sort, show, scan the pending files, merge, refresh.
  void FinishFileLoading();

  // ---- Showing -----------------------------------------------------------------------------
  void SortAndShowFileList() override;
  void RebuildFileListView();
  void UpdateStatusBar();
  // Tells whether the set's storage holds records ("&Communication Details" follows it).
  void UpdateCommunicationDetailsMenu();

  // ---- Scanning ----------------------------------------------------------------------------
  // Every file without statistics, within the automatic-scan threshold, with one database
  // manager shared from file to file.
  void ScanPendingFiles();
  // The forced full scan of the selected files without statistics ("Scan Now").
  void ButtonQuickInfoScanNowClick();
  void ButtonAbortScanClick();
  // The log lines of the reads a stop ended since the last call ("Aborted scanning file ..."),
  // which a confirmed close also writes to standard error; taken, they are forgotten.
  std::vector<std::string> TakeStoppedScanLines() { return std::exchange(stoppedScanLines_, {}); }
  // The PCAPng structure scan of one file whatever its size, with progress and Abort live.
  void ScanPCAPngStructure(tTracefileEntry& entry);
  // The entry's last-frame time, reading the file when it is not known and the file lies
  // within the threshold; progress and Abort live meanwhile (an earlier abort is forgotten).
  void ReadLastFrameTime(tTracefileEntry& entry);

  // ---- Selection ---------------------------------------------------------------------------
  // The entries of the selected rows, in list order.
  std::vector<tTracefileEntry*> SelectedEntries() const;
  // The entry of the focused row; null when none.
  tTracefileEntry* FocusedEntry() const;
  // Removes the selected rows' files from the set and shows the list again.
  void RemoveSelectedFiles();
  // The popup's "&Remove Files".
  void MenuPopupMainRemoveFilesClick();
  // Captions and enabling of the popup (and of the window's "&Rename Files", by signal).
  void onPopupFilelist();
  // Each selected file's modification time := its first (last) frame's time, with a warning
  // (OK, Ignore) for each file whose time could not be set and "Task complete." at the end.
  // A last frame not known yet is read after the user agreed, asked again after No.
  void MenuPopupMainSetFileTimeToFirstFrameClick();
  void MenuPopupMainSetFileTimeToLastFrameClick();
  // The comment of each selected file that has one into the "descript.ion" beside it; a
  // folder where that cannot be written gets one log line and the export goes on.
  void MenuPopupMainExportCommentToDescriptionClick();
  // The rename dialog, then each selected file renamed by its pattern, the counter advanced
  // for every row; a refused rename gets a warning (OK, Ignore).
  void MenuPopupMainRenameFileClick();

  // ---- FileStates ------------------------------------------------------------------------------
  int FileCount() const override;
  void UpdatePendingStates(int tasks) override;
  void ShowRunStarting(int tasks) override;
  void ShowFileState(tTracefileEntry& file, tProcessingStatus state) override;
  void ShowFilePercent(tTracefileEntry& file, std::int32_t percent) override;

signals:
  // The status bar's panel (1 to 4: state, file count, the file being added or scanned,
  // totals) shows text.
  void statusPanelChanged(int panel, const QString& text);
  // Whether the set's storage holds records.
  void conversationsChanged(bool available);
  // Whether the commands on selected rows can run.
  void selectionCommandsChanged(bool enabled);
  // The set or its rows changed (after the status bar was updated).
  void setChanged();
  // A dropped task file; without a receiver the drop is only logged.
  void taskFileDropped(const std::string& file);
  // What the list chose for the details: a click (the first selected row's entry, null when
  // none), a focused row, the selection settled 50 ms after its last change (whether any row is
  // selected), the shown files' facts changed, an entry the set is about to free.
  void fileClicked(vvd::tTracefileEntry* firstSelected);
  void fileFocused(vvd::tTracefileEntry* entry);
  void selectionSettled(bool anySelected);
  void filesChanged();
  void fileRemoving(const vvd::tTracefileEntry* entry);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class WorkScope;
  class WalkScope;
  void AttachSetEvents();
  void ConnectCommands();
  void ConnectSelection();
  void ConnectFileCommands();
  // Processes pending events unless that was done less than 50 ms ago (or always with force).
  void PumpEvents(bool force = false);
  bool PumpDue() const;
  // A line for the log page: at once when idle, else with the next pump of events or when the
  // work ends (FlushLog).
  void Log(const std::string& line);
  // What the user must learn also where no window is looked at (an unattended run, a terminal):
  // a file or folder that could not be read, damage a scan met. On the log page and on standard
  // error.
  void LogAlsoOnStandardError(const std::string& text);
  void FlushLog();
  void ShowListPage();
  void SetStatusPanel(int panel, const std::string& text);
  // Column widths to the shown rows' texts.
  void FitColumns();
  void WalkAndAdd(const std::string& folder, const std::string& mask);
  bool AbortRequested() const { return priv_abortscanrequested || workAbortRequested_; }
  // A scan of several files: busy with Abort live (an earlier abort is forgotten), the total bar
  // at 0 over the files without statistics; EndScanOfMany when it ends, however it ends.
  void StartScanOfMany(const std::vector<tTracefileEntry*>& files);
  void EndScanOfMany();
  // One file of such a scan (forced: whatever its size); a failure is logged and the scan goes
  // on. False when the file failed.
  bool ScanOneOfMany(tTracefileEntry& entry, bool essentials, bool forced);
  // The status page's figures of the file last scanned, once (nothing when already shown).
  void ShowScanEnd();
  // A scan (of many files or of one) starts: its clock and its counts of frames read from 0.
  void BeginScanReport();
  // It has ended, however: the status page says so in place of the stage it ran last, with the
  // rate of the frames it read.
  void FinishScanReport();
  // The entry's state follows the task list (a read leaves "No task assigned"), and its row
  // shows its state and values again (no row: nothing).
  void ShowEntryState(tTracefileEntry& entry);
  // After an abort: the row of the file being scanned shows its entry's state again.
  void EndAbortedScan(tTracefileEntry* current);
  // One file read whatever its size (its PCAPng structure, its last frame) in the busy state:
  // the total bar follows the file's percent, Abort is live before the first block is read (an
  // earlier abort is forgotten), and the file's row shows its state afterwards.
  void ReadOneFile(tTracefileEntry& entry, const std::function<void()>& read);
  void OnStartScanOfFile(tTracefileEntry& entry, tProcessingStatus status);
  void OnAdvancePercentScanned(tTracefileEntry& entry, std::int32_t percentage, std::int32_t framesPerSecond,
                               bool& abort);
  void OnEndScanOfFile(tTracefileEntry& entry, tProcessingStatus status);
  // A click on a row: the first selected row's entry to the details (null when none).
  void onVSTFileListClick();
  // The focused row's entry to the details.
  void onVSTFileListFocusChanged();
  // The selection changed or the list was rebuilt: the selection timer starts again and the
  // popup's (and "&Rename Files"') enabling follows.
  void onVSTFileListChange();
  // A key released in the list: Delete removes the selected files. True when handled.
  bool onVSTFileListKeyUp(int key);
  void onTimerScanNowButtonStatus();

  Ui::FileListPane& ui_;
  QStackedWidget& pages_;
  QMenu& popup_;
  tTracefileSetLoader& set_;
  DialogService& dialogs_;
  const PreferencesSource& preferences_;
  ProcessingReport& report_;
  std::function<std::int32_t()> taskCount_;
  FileListModel* model_ = nullptr;
  QElapsedTimer lastPump_;
  QTimer selectionTimer_;
  bool priv_warnminfilesize = true;
  bool priv_warnmaxfilesize = true;
  bool priv_abortscanrequested = false;
  bool priv_scanningMultiples = false;
  std::int32_t priv_totalscanfileindex = 0;
  // Closing the window while adding or scanning: every loop of this work stops.
  bool workAbortRequested_ = false;
  int workDepth_ = 0;
  std::string refusal_;  // why the file being added was not listed (AddTraceFile)
  std::string pendingLog_;  // lines of the running work not on the log page yet
  tTracefileEntry* scanEndToShow_ = nullptr;  // the file last scanned, not shown yet
  std::int32_t scanEndFileIndex_ = 0;         // its place in the scan
  // The scan's running time and the frames its reads met: those of its full reads, or of its
  // structure reads when it made none (a structure read walks a file that a full read walked).
  QElapsedTimer scanClock_;
  std::uint64_t scanFramesRead_ = 0;
  std::vector<std::string> stoppedScanLines_;
  std::uint64_t scanStructureFrames_ = 0;
  // During folder, wildcard and list walks, by the preference.
  bool unknownTypeWarningsDetached_ = false;
  // The settings of the last rename command.
  tRenameParams priv_renameparams;
};

}  // namespace vvd::desktop
