#pragma once
// The capture-file list of the main window: how files get into the window's file set (one by
// one, the open dialog, a folder, a wildcard, a list file, a drop), how the set is shown
// (FileListModel in VSTTraceFilelist, the status bar), and how the files are scanned (the
// pending scan after every addition, the forced scan of the selected files) with the set's
// events shown as row states, progress, counters and log lines.
//
// Everything runs in the window thread and lets the window process its events at most every
// 50 ms. Every adding or scanning path holds the busy state for its whole duration, so no
// other command runs meanwhile; Abort (ButtonAbortScan) and closing the window (which asks to
// abort) stay live. A scan that fails for one file logs "Error: ..." with the file's name and
// goes on with the next one; the window always ends idle.
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"

namespace vvd {
class tTracefileEntry;
class tTracefileSetLoader;
}  // namespace vvd

namespace vvd::desktop {

class FileDetailsController;
class FileListModel;
class TFormMain;
struct PreferenceValues;

class FileListController : public QObject {
  Q_OBJECT
public:
  // Attaches the model and the in-cell bar to VSTTraceFilelist, the handlers to the window's
  // file set, and the adding and scanning commands to their buttons and menus.
  explicit FileListController(TFormMain& main);
  ~FileListController() override;

  FileListModel& Model() { return *model_; }
  // The details area of the row last clicked or focused, and the commands on selected rows.
  FileDetailsController& Details() { return *details_; }

  // ---- Adding ------------------------------------------------------------------------------
  // One file into the set and a row (refusals: missing, too small, too big, the database file).
  void AddTraceFile(const std::string& name);
  // The open dialog, then every chosen file, then FinishFileLoading.
  void ButtonAddTracefilesClick();
  // The folder picker, then the folder's files, then FinishFileLoading.
  void ButtonAddDirectoryClick();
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
  void SortAndShowFileList();
  void RebuildFileListView();
  void UpdateStatusBar();
  // "&Communication Details" is enabled exactly when the set's storage holds records.
  void UpdateCommunicationDetailsMenu();

  // ---- Scanning ----------------------------------------------------------------------------
  // Every file without statistics, within the automatic-scan threshold, with one database
  // manager shared from file to file.
  void ScanPendingFiles();
  // The forced full scan of the selected files without statistics ("Scan Now").
  void ScanSelectedFiles();
  void ButtonAbortScanClick();
  // The PCAPng structure scan of one file whatever its size, with progress and Abort live.
  void ScanPCAPngStructure(tTracefileEntry& entry);
  // The entry's last-frame time, reading the file when it is not known and the file lies
  // within the threshold; progress and Abort live meanwhile (an earlier abort is forgotten).
  void ReadLastFrameTime(tTracefileEntry& entry);
  // ---- Hooks of the task list ----------------------------------------------------------------
  // Called whenever the set or its rows changed (after the status bar is updated).
  void setSetChangedHandler(std::function<void()> handler) { setChanged_ = std::move(handler); }
  // Opens a dropped task file; without a handler the drop is only logged.
  void setTaskFileHandler(std::function<void(const std::string&)> handler) { taskFileHandler_ = std::move(handler); }

  // The entries of the selected rows, in list order.
  std::vector<tTracefileEntry*> SelectedEntries() const;

private:
  class WorkScope;
  class WalkScope;
  void AttachSetEvents();
  void ConnectCommands();
  // Processes pending events unless that was done less than 50 ms ago (or always with force).
  void PumpEvents(bool force = false);
  bool PumpDue() const;
  void Log(const std::string& line);
  void ShowListPage();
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
  // The entry's row shows the entry's state and values again (no row: nothing).
  void ShowEntryState(const tTracefileEntry& entry);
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
  void SetCountLabels(const tTracefileEntry& entry);
  tTracefileSetLoader& Set();

  TFormMain& main_;
  FileListModel* model_ = nullptr;
  std::unique_ptr<FileDetailsController> details_;
  QElapsedTimer lastPump_;
  bool priv_warnminfilesize = true;
  bool priv_warnmaxfilesize = true;
  bool priv_abortscanrequested = false;
  bool priv_scanningMultiples = false;
  std::int32_t priv_totalscanfileindex = 0;
  // Closing the window while adding or scanning: every loop of this work stops.
  bool workAbortRequested_ = false;
  int workDepth_ = 0;
  // During folder, wildcard and list walks, by the preference.
  bool unknownTypeWarningsDetached_ = false;
  std::function<void()> setChanged_;
  std::function<void(const std::string&)> taskFileHandler_;
};

// The preferences as the file list reads them: the preferences window's values, or the
// defaults when the program has none (a main window made alone).
PreferenceValues CurrentPreferences();
bool CurrentAdvancedSetting(std::string_view key);

}  // namespace vvd::desktop
