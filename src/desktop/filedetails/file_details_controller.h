#pragma once
// The controller of the details pane (file_details_pane.ui): the QuickInfo page and the "PCAPng
// Structure" page of the file the list last chose, the "Scan Now" buttons, the "Processing
// Status" tab and the log (ProcessingReport: the file list's scans and the task list's runs
// report there). The texts and rows come from file_details_texts.h and pcapng_structure.h; this
// class only puts them on the pane's controls.
//
// It knows no other pane: the window tells it which file to show (the file list's choices) and
// connects its buttons' signals to the work they ask for. The entry shown is forgotten before
// the set frees it (ForgetFile), so no page ever reads a freed entry.
#include <QObject>
#include <string>

#include "desktop/filedetails/processing_report.h"

namespace Ui {
class FileDetailsPane;
}

class QStandardItemModel;
class QTabWidget;

namespace vvd {
class tTracefileEntry;
}

namespace vvd::desktop {

class FileDetailsPane;
struct FileDetailsTexts;

class FileDetailsController : public QObject, public ProcessingReport {
  Q_OBJECT
public:
  // Puts the structure model on the pane's tree and connects its buttons. A child of the pane.
  explicit FileDetailsController(FileDetailsPane& pane);
  ~FileDetailsController() override;

  void ShowFileDetails(tTracefileEntry& entry);
  void ClearFileDetails();
  // The entry whose details are shown; null when none.
  tTracefileEntry* CurrentEntry() const noexcept { return current_; }

  // ---- What the file list's choices ask ------------------------------------------------------
  // A row clicked: its first selected entry (null when none is selected: nothing shown is
  // forgotten, the labels stay) is shown unless shown already.
  void FileClicked(tTracefileEntry* firstSelected);
  // The focused row's entry is shown unless shown already.
  void FileFocused(tTracefileEntry* entry);
  // The selection settled: "Scan Now" shows for the file shown when it lacks statistics
  // (SettledScanNowShown); no selection clears the pages.
  void SelectionSettled(bool anySelected);
  // The shown file's facts may have changed (a scan, a rename): it is shown again.
  void RefreshFileDetails();
  // The set is about to free entry: when it is shown, the pages are cleared.
  void ForgetFile(const tTracefileEntry* entry);
  // The set changed: "Scan Now" waits for the next selection.
  void HideScanNow();

  // ---- ProcessingReport ------------------------------------------------------------------------
  void StartTotalProgress(int maximum) override;
  void SetTotalProgress(std::int64_t position) override;
  void SetAbortEnabled(bool enabled) override;
  void ShowFileScan(const std::string& fileName, std::string_view status, bool firstFile) override;
  void ShowScanProgress(std::int32_t framesPerSecond, const tConversationCountTable& counts) override;
  void ShowScanEnd(const std::string& fileName, const tConversationCountTable& counts) override;
  void ShowScanFinished(std::string_view status, const std::string& framesPerSecond) override;
  void ShowRunDetails(bool shown, bool extraction) override;
  void ShowRunProgress(const RunDetailTexts& texts) override;
  void ShowQuickInfo() override;
  void AppendLog(const std::string& line) override;

signals:
  // "Scan Now" of QuickInfo: the selected files' full scan.
  void scanNowClicked();
  // "Scan Now" of the structure page: the focused file's structure scan.
  void structureScanClicked();
  // "Abort" of the status tab (its commands run while the program is busy).
  void abortClicked();

private:
  // A run's figures (the values of "Processing Status" and its total bar) change at every
  // percent (the bar repaints at once at each value). While a run reports, they take each value
  // at once but are painted at the paint pacer's next tick (desktop/shell/paint_pacer.h), with
  // what they then hold: held (updates off) until the tick lets them go.
  void HoldRunFigures();
  void ReleaseRunFigures();
  void ShowTexts(const FileDetailsTexts& texts);
  void ShowStructure(tTracefileEntry& entry);
  void ShowCounts(const tConversationCountTable& counts);

  Ui::FileDetailsPane& ui_;
  QTabWidget& pages_;
  tTracefileEntry* current_ = nullptr;
  QStandardItemModel* structure_ = nullptr;
  bool figuresHeld_ = false;
};

}  // namespace vvd::desktop
