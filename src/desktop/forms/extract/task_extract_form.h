#pragma once
// The extraction task's settings window ("Task Details - Extract to single file per
// conversation"): the task's flow filters, its metadata entries and where and how the output
// files are written, kept in the task file ("FormName" "FormTaskExtract", "Comment"
// "TaskExtract") by tExtractTaskFormStorageManager. Created once at start and reused: the main
// window sets FileList and ConversationStore, loads a task file and shows the form for new and
// changed tasks; a task run loads the task file into the unshown form and takes getParameters().
//
//   form.setFileList(&files);
//   form.setConversationStore(&store);        // grey rows and frame markers follow this store
//   form.LoadSettings(taskFile);
//   tExtractionRun run = form.getParameters();  // run.Parameters.FilterList points into run
//
// Filters come from the filter editor, from the conversation summary used as a picker
// ("&Lookup"), from files ("Import from file", or dropped on the filter page); metadata entries
// from the metadata dialog and from Snort alert logs. Imports hold the program busy.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "desktop/forms/extract/extract_form_logic.h"
#include "desktop/forms/shared/folder_picker.h"
#include "filters/import_options.h"

namespace Ui {
class TFormTaskExtract;
}

class QMenu;
class QModelIndex;
class QTreeView;
class QTreeWidgetItem;

namespace vvd {
class tConversationStorage;
class tTracefileList;
}  // namespace vvd

namespace vvd::desktop {

class FilterListModel;
class MetaDataListModel;
class RowSortProxy;
class TFormConversationSummary;
class TFormEditFilter;
class TFormEditMetaData;
class TFormImportFilterFromFile;
class tFormValidity;

class TFormTaskExtract : public QDialog {
  Q_OBJECT

public:
  // Shows a dialog modally; true when it was left with Okay. Tests replace it.
  using tModalRunner = std::function<bool(QDialog& dialog)>;

  explicit TFormTaskExtract(QWidget* parent = nullptr);
  ~TFormTaskExtract() override;

  tTracefileList* FileList() const noexcept { return fileList_; }
  void setFileList(tTracefileList* list) noexcept { fileList_ = list; }
  tConversationStorage* ConversationStore() const noexcept { return store_; }
  // Sets the store and runs its filter helpers over every filter of the set, so that grey rows
  // and the extraction's frame markers reflect the store in use.
  void setConversationStore(tConversationStorage* store);

  // Restores the form and its lists from a task file: the folder edits, the pattern items and
  // the date first take their defaults. A duplicate metadata row goes to the warning sink and is
  // skipped. True when the file was read (false: missing, then created empty, or unreadable).
  bool LoadSettings(const std::string& filename);
  // Writes everything in one transaction; true when written (false: the file could not be
  // opened, nothing changed). The typed file-name pattern is kept as the combo's chosen item.
  bool SaveSettings(const std::string& filename);
  // Why the last SaveSettings could not open its file (the system's or SQLite's reason);
  // "" after a save that opened it.
  const std::string& SaveError() const noexcept { return saveError_; }
  // The run record (may throw InvalidArgumentError: see ExtractOutputSchema).
  tExtractionRun getParameters() const;
  tExtractOutputValues OutputValues() const;

  const tFilterSet& FilterSet() const noexcept { return filterSet_; }
  const tMetaDataList& MetaDataList() const noexcept { return metadata_; }
  const tImportOptionSet& ImportOptions() const noexcept { return importOptions_; }
  int CurrentPage() const;
  void ShowPage(int page);
  // Filters shown grey in the last rebuild.
  int InvalidFilterCount() const noexcept { return invalidFilterCount_; }

  // Where warnings go: a box by default; task runs pass a log line.
  void setWarningSink(tWarningSink sink) { warn_ = std::move(sink); }
  void setFolderPicker(tFolderPicker picker) { picker_ = std::move(picker); }
  void setModalRunner(tModalRunner runner) { runModal_ = std::move(runner); }
  // The dialogs the form opens (the program's windows unless set).
  void setDialogs(TFormEditFilter* filterEditor, TFormEditMetaData* metadataEditor,
                  TFormImportFilterFromFile* importDialog, TFormConversationSummary* summary);

  // Imports: the file's filters merged into the set (and entries into the list), the lists
  // rebuilt; a reader's error is shown as "Error: " + its text and nothing of that file merged.
  void ImportFiltersFromBeaconFile(const std::string& filename);
  void ImportFiltersFromCSVFile(const std::string& filename);
  void ImportFiltersFromSnortAlertFile(const std::string& filename);
  void ImportMetaDataFromSnortAlertFile(const std::string& filename);
  // Dropped files, each routed by RouteDroppedFile on the page shown, options reset per file.
  void WMDropFiles(const std::vector<std::string>& files);
  void AddFilterFromSummary(const tFrameFilter& filter);

  void RefreshFilterList();
  void RefreshMetaDataList();
  void UpdateNavigationCaptions();

  // The popup menus of the filter list ("&Lookup", "Import from file") and of the metadata list
  // ("from &Snort Alert File"), and the filter menu's enabling as it opens.
  QMenu& PopupMenuFilterList() const { return *filterMenu_; }
  QMenu& PopupMenuMetaData() const { return *metadataMenu_; }
  void UpdateFilterMenu();

  // The list handlers (also run by the buttons, menus and keys).
  void ButtonAddFilterClick();
  void ButtonEditFilterClick();
  void ButtonRemoveFilterClick();
  void MenuFilterLookupClick();
  void MenuFilterFromFileClick();
  void ButtonAddMetaDataClick();
  void ButtonEditMetaDataClick();
  void ButtonRemoveMetaDataClick();
  void MenuImportFromSnortAlertFileClick();

protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void PrepareAddedFilter(tFrameFilter& filter) const;
  void UpdateControlStates();
  // "&Edit Filter" with exactly one selected row, "&Remove Filter" with at least one.
  void onVSTFilterListChange();
  void onChangeTreeViewNavigation(QTreeWidgetItem* current);
  void ButtonSelectOutputDirectoryClick();
  void ResetDefaults();
  // Rows of the source model chosen in a view, in view order.
  std::vector<int> SelectedSourceRows(const QTreeView& view, const RowSortProxy& proxy) const;
  void MergeImportedFilters(const tFilterSet& imported);
  void AddMetaDataEntries(const tMetaDataSet& entries);
  void ShowProgress(const std::string& text);
  void HideProgress();
  TFormEditFilter& FilterEditor();
  TFormEditMetaData& MetaDataEditor();
  TFormImportFilterFromFile& ImportDialog();
  TFormConversationSummary& Summary();

  std::unique_ptr<Ui::TFormTaskExtract> ui_;
  std::string saveError_;
  tFormValidity* validity_;  // a child of "&Okay"
  FilterListModel* filterModel_;
  MetaDataListModel* metadataModel_;
  RowSortProxy* filterProxy_;
  RowSortProxy* metadataProxy_;
  QMenu* filterMenu_;    // children of the form
  QMenu* metadataMenu_;

  tTracefileList* fileList_ = nullptr;      // borrowed
  tConversationStorage* store_ = nullptr;   // borrowed
  tFilterSet filterSet_;
  tMetaDataList metadata_;
  tImportOptionSet importOptions_;
  int invalidFilterCount_ = 0;

  tWarningSink warn_;
  tFolderPicker picker_ = DialogFolderPicker();
  tModalRunner runModal_;
  TFormEditFilter* filterEditor_ = nullptr;
  TFormEditMetaData* metadataEditor_ = nullptr;
  TFormImportFilterFromFile* importDialog_ = nullptr;
  TFormConversationSummary* summary_ = nullptr;
  // Made on first use when the program has none (tests, the screens).
  std::vector<std::unique_ptr<QDialog>> ownDialogs_;
};

}  // namespace vvd::desktop
