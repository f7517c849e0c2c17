#pragma once
// TFormConversationSummary: the endpoint and conversation summary, a modal window over one
// conversation storage with eight lists (MAC, IPv4 and IPv6 endpoints; MAC, IPv4, IPv6, TCP and
// UDP conversations) and a hidden ninth page for name resolutions. One instance lives for the
// program run; each showing rebuilds its lists from the storage it was given:
//
//   summary->SetTracefileList(&set.FileList());
//   summary->SetConversationStore(&set.ConversationStore());
//   summary->SetMode(cmmMainForm);              // task forms: cmmExtractForm / cmmMergeForm
//   summary->SetTempPath(paths.TempPath);
//   summary->exec();
//
// On showing: the settings are read from the preferences once per run, the initial page is
// chosen, the box and the copied cell are cleared, and 100 ms later (the window is painted
// first) the TCP list is fetched and the eight lists are rebuilt in page order, their address
// columns as wide as their addresses. The filter box
// applies its text one second after the last key; rebuilding lets the window repaint but runs
// no command, page change, filter tick or close inside it.
//
// The menus carry every designed item with its enabling rule; the commands of extraction,
// display filters and CSV export are attached by their own parts through the accessors below.
// The TCP list is painted by session state, marks rows, walks its marks, goes to a row, greys
// out what did not run during the selected session (highlight) and groups its sessions per
// address pair (aggregated); its keys act on release, one command per key.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "base/base_enums.h"
#include "base/interface_lists.h"
#include "desktop/shell/url_opener.h"
#include "desktop/summary/extract_runner.h"
#include "desktop/summary/number_format.h"
#include "desktop/summary/summary_list_model.h"
#include "desktop/summary/summary_menus.h"
#include "desktop/summary/summary_settings.h"
#include "desktop/summary/summary_types.h"
#include "filters/filter_set.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QTreeView;
class QKeyEvent;

namespace Ui {
class TFormConversationSummary;
}

namespace vvd {
class tConversationStorage;
class tTracefileList;
}  // namespace vvd

namespace vvd::desktop {

class TFormConfigureConversationDisplay;
class TFormGoToDialog;
class TFormMultiFileExtractSettings;
class StatusPanelLabel;

class TFormConversationSummary : public QDialog {
  Q_OBJECT
public:
  explicit TFormConversationSummary(QWidget* parent = nullptr);
  ~TFormConversationSummary() override;

  // ---- What the callers set before showing ----------------------------------------------------
  tConversationStorage* ConversationStore() const noexcept { return conversationStore_; }
  // Shown from the next showing on.
  void SetConversationStore(tConversationStorage* store);
  tTracefileList* TracefileList() const noexcept { return fileList_; }
  void SetTracefileList(tTracefileList* list) noexcept { fileList_ = list; }
  const std::string& TempPath() const noexcept { return tempPath_; }
  void SetTempPath(std::string path) { tempPath_ = std::move(path); }
  // What "&Open" and the address look-up hand their file or page to (the desktop's by default).
  void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
  const tOnAddFilterFromList& onAddFilterToList() const noexcept { return onAddFilterToList_; }
  void SetOnAddFilterToList(tOnAddFilterFromList handler) { onAddFilterToList_ = std::move(handler); }
  // Where the lines of what the window did go (the main window's log page): what an extraction
  // wrote, and the damage and frames its status bar refers to the log.
  const std::function<void(const std::string& line)>& onLogLine() const noexcept { return onLogLine_; }
  void SetOnLogLine(std::function<void(const std::string& line)> handler) { onLogLine_ = std::move(handler); }
  tConversationMenuMode Mode() const noexcept { return menuMode_; }
  void SetMode(tConversationMenuMode mode) noexcept { menuMode_ = mode; }
  // Filters built from selected rows.
  tFilterSet& FilterList() noexcept { return filterList_; }
  // Where the settings come from (the preferences); until set, no colour table is stored.
  void SetPreferences(ConversationListPreferences preferences) { preferences_ = std::move(preferences); }
  const ConversationListPreferences& Preferences() const noexcept { return preferences_; }

  // ---- State the later parts of the window use ----------------------------------------------
  const tConversationDialogSettings& Settings() const noexcept { return settings_; }
  // The TCP list is repainted in the settings' colours.
  void SetSettings(const tConversationDialogSettings& settings);
  tTabValues& TabValues(SummaryPage page) { return tabValues_.at(static_cast<std::size_t>(page)); }
  SummaryListModel& Model(SummaryPage page) { return *models_.at(static_cast<std::size_t>(page)); }
  TCPConversationListModel& TCPModel();
  QTreeView& List(SummaryPage page) { return *lists_.at(static_cast<std::size_t>(page)); }
  SummaryPage ActivePage() const;
  // Panels 0 (extraction and export progress), 1 (work, selection totals) and 2 (hidden columns).
  QLabel& StatusPanel(int panel);
  QLineEdit& FilterBox();
  const tSelectedStats& SelectedStats() const noexcept { return selectedStats_; }
  tInterfaceFileIDList& InterfaceMapList() noexcept { return interfaceMapList_; }
  const NumberFormat& Format() const noexcept { return format_; }
  // The list the last popup menu was opened on (null before).
  QTreeView* PopupTree() const noexcept { return popupTree_; }
  const std::string& CellTextCache() const noexcept { return cellTextCache_; }
  QAction& MenuAction(SummaryMenuItem item) { return *menuActions_.at(static_cast<std::size_t>(item)); }
  QMenu& PopupMenuConversationTreeView() { return *popupMenuConversation_; }
  QMenu& PopupMenuEndpointTreeView() { return *popupMenuEndpoint_; }
  QMenu& PopupMenuMergeFilter() { return *popupMenuMergeFilter_; }
  QMenu& PopupMenuHeaderColumnSelector() { return *popupMenuHeader_; }
  QTimer& TimerDisplayAll() { return *timerDisplayAll_; }
  QTimer& TimerApplyFilter() { return *timerApplyFilter_; }
  bool Rebuilding() const noexcept { return rebuilding_; }
  // The three small dialogs, made once and kept for the program run.
  TFormConfigureConversationDisplay& DisplaySettingsDialog() { return *displayDialog_; }
  TFormGoToDialog& GoToDialog() { return *goToDialog_; }
  TFormMultiFileExtractSettings& MultiFileDialog() { return *multiFileDialog_; }

  // ---- Operations ---------------------------------------------------------------------------
  // Fetches the TCP list and rebuilds the eight lists in page order.
  void DisplayConversationStore();
  // Rebuilds one list with its page's filter (the TCP list from the fetched sessions).
  void DisplayPage(SummaryPage page);
  // The rebuild of each list, without the close check of DisplayPage.
  void DisplayMACEndpoints();
  void DisplayIPv4Endpoints();
  void DisplayIPv6Endpoints();
  void DisplayMACConversations();
  void DisplayIPv4Conversations();
  void DisplayIPv6Conversations();
  // Also keeps the selected session's row, the aggregated view's tree and its scroll position.
  void DisplayTCPConversations();
  void DisplayUDPConversations();
  // One tick of the filter timer.
  void ApplyFilterTick();
  // Fills and returns the menu a right click at the position (of the list's viewport) opens,
  // or null for none; the menu is not shown.
  QMenu* PrepareListMenu(SummaryPage page, const QPoint& position);
  // Fills and returns the column selector of the list's header.
  QMenu& PrepareHeaderMenu(SummaryPage page);
  // Sorts the list by the column in its header's direction, then flips the direction.
  void SortListByColumn(SummaryPage page, int column);
  // Walks the list's selection into the totals and the status text, and keeps its last row as
  // the page's current row.
  void UpdateSelection(SummaryPage page);
  // Counts the active list's hidden columns into panel 2.
  void UpdateHiddenColumnCount();
  // The hint of a shown row: the full names of the capture files it was seen in, one a line
  // (CR LF); empty without a file list. The lists do not show it as a tooltip.
  std::string onVSTGetHint(SummaryPage page, int row);

  // ---- Commands of the TCP list and the display settings --------------------------------------
  // "&Configure": the display settings dialog; after "&Okay" the settings are taken, stored
  // once in the preferences and the TCP list repainted.
  void ConfigureDisplay();
  // Ctrl+M: every selected TCP session's mark toggled.
  void ToggleRowMarker();
  // Ctrl+Alt+M: no fetched session marked.
  void UnmarkAll();
  void NextMark();
  void PreviousMark();
  // Ctrl+G: the go-to dialog; a shown row of the TCP page scrolled to the centre.
  void GoToRow();
  // Ctrl+H.
  void ToggleHighlightMode();
  // Ctrl+O: the TCP list fetched again (grouped by address pair when turning on) and rebuilt.
  void ToggleAggregatedMode();
  // The display-filter expression of the list's selected rows (selection order, parent rows
  // skipped); "" with none.
  std::string SelectedDisplayFilter(SummaryPage page, DisplayFilterKind kind);
  // Puts that expression on the clipboard ("Copy as &Shark Filter", Ctrl+S).
  void CopyDisplayFilter(SummaryPage page, DisplayFilterKind kind);
  // Turns the selected rows of the list (selection order, parent rows skipped) into filters
  // added to the window's filter set (an equal one only once), merges their interfaces into
  // the interface list and hands each filter to the filter picker's handler.
  void BuildFilterSetFromSelection(SummaryPage page);
  // "single file containing all rows": the filters of the selection, a file asked for (and
  // whether to overwrite one), the extraction run with its progress in the status bar, and then
  // what went where in the status bar and the log.
  void ExtractSelectionToFile(SummaryPage page);
  // "to multiple files, one per row": the filters of the selection, the multi-file dialog
  // (its folder first set beside the first capture file, "extract/"), one file per row.
  void ExtractSelectionPerRow(SummaryPage page);
  // "&Open" and a double click: exactly one selected row's frames extracted into the temporary
  // file (OpenTemporaryFileName, replaced when there), which is then handed to the opener (when
  // it takes none, a box says that no application is registered and names the file). An
  // unwritable temporary folder asks for another one first.
  void OpenSelection(SummaryPage page);
  // "IP-API": the look-up page of the clicked cell's address handed to the opener.
  void LookupCellAddress();
  // True while an extraction or an export runs: the window does not close meanwhile.
  bool Working() const noexcept { return working_; }
  // "Export to &CSV": asks for a file (and before replacing one), then writes the list with
  // its progress in status panel 0, the window busy meanwhile.
  void ExportListToCsv(SummaryPage page);

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Every way of closing (Escape, the close button, accept and reject) ends here: refused while
  // an extraction or export runs, as the lists are read until its end.
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildLists();
  void BuildStatusBar();
  void BuildMenus();
  void ConnectCommands();
  void PageChanged(int page);
  // The totals of the page's selected rows (selectedStats_) in panel 1; panel 1 cleared and the
  // totals left as they are when none is selected. The last selected row, or -1.
  int ShowSelectionTotals(SummaryPage page);
  // The page's own Display... operation.
  void RebuildPage(SummaryPage page);
  // The address columns as wide as their texts (at each showing, once the lists are built).
  void SizeAddressColumns(SummaryPage page);
  void RebuildList(SummaryPage page);
  // Closes the window when a close was asked for during a rebuild.
  void CloseIfAsked();
  // Runs one extraction with its status texts; an error in a box.
  // What it did goes into panel 0 and the log (place: the output file, or the folder of one file
  // per row); panel 1 shows the selection's totals again.
  ExtractOutcome RunExtraction(const ExtractSelection& selection, const tExtractionParameters& parameters,
                               const std::string& place);
  // Asks for a writable temporary folder when TempPath is none; false when the command ends.
  bool EnsureWritableTempPath();
  // Repaints: events other than user input are processed; no filter tick or page change runs.
  void PumpQueue();
  bool FilterKey(QEvent* event);
  bool onVSTKeyUp(QKeyEvent* event);
  // The TCP colours, highlight and selection handed to the model; the list repainted.
  void UpdateTCPPaint();
  void ScrollTCPRowToCentre(std::int32_t index);
  // The first selected row of the list (-1 none), parent rows skipped.
  int FirstSelectedRow(SummaryPage page);

  std::unique_ptr<Ui::TFormConversationSummary> ui_;
  tConversationStorage* conversationStore_ = nullptr;
  tTracefileList* fileList_ = nullptr;
  std::string tempPath_;
  UrlOpener urlOpener_ = DesktopUrlOpener();
  bool working_ = false;
  tOnAddFilterFromList onAddFilterToList_;
  std::function<void(const std::string& line)> onLogLine_;
  tConversationMenuMode menuMode_ = cmmMainForm;
  tFilterSet filterList_;
  tInterfaceFileIDList interfaceMapList_;
  ConversationListPreferences preferences_;
  tConversationDialogSettings settings_;
  bool loadSettings_ = true;
  bool firstShow_ = true;
  std::array<tTabValues, kSummaryPageCount> tabValues_;
  std::array<SummaryListModel*, kSummaryPageCount> models_{};
  std::array<QTreeView*, kSummaryPageCount> lists_{};
  std::array<bool, kSummaryPageCount> sortAscending_{};
  tSelectedStats selectedStats_;
  NumberFormat format_;
  QTreeView* popupTree_ = nullptr;
  std::string cellTextCache_;
  std::array<StatusPanelLabel*, 3> statusPanels_{};
  QLineEdit* filterBox_ = nullptr;
  QTimer* timerDisplayAll_ = nullptr;
  QTimer* timerApplyFilter_ = nullptr;
  QMenu* popupMenuConversation_ = nullptr;
  QMenu* popupMenuEndpoint_ = nullptr;
  QMenu* popupMenuMergeFilter_ = nullptr;
  QMenu* popupMenuHeader_ = nullptr;
  std::array<QAction*, kSummaryMenuItemCount> menuActions_{};
  bool rebuilding_ = false;
  bool pumping_ = false;
  bool closeAfterRebuild_ = false;
  bool changingPageItself_ = false;
  TFormConfigureConversationDisplay* displayDialog_ = nullptr;
  TFormGoToDialog* goToDialog_ = nullptr;
  TFormMultiFileExtractSettings* multiFileDialog_ = nullptr;
};

}  // namespace vvd::desktop
