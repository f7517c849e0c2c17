#pragma once
// The merge task's settings window ("Task Details - Merge"): the files of the file list are
// merged into one PCAPng file, their capture interfaces mapped onto one list of target
// interfaces ("Interface Mappings"), optionally filtered. Kept in the task file by its store
// (merge_form_storage.h: "FormName" "FormTaskMerge", "Comment" "TaskMerge").
//
// The form holds an interface mapper between PrepareMapper and DiscardMapper only:
//   new task:      LoadSettings(file); PrepareMapper(list); exec(); SaveSettings(file); DiscardMapper();
//   existing task: PrepareMapper(list); LoadSettings(file); exec(); SaveSettings(file); DiscardMapper();
//   run:           PrepareMapper(list); LoadSettings(file); getParameters() to the processor;
//                  the processor freed; DiscardMapper();
// Every mode gets a mapping; a single interface is offered only when all interfaces share one
// link type. A task file made for other files still loads: files added or changed get their
// interfaces mapped by the mode (a file whose stored interfaces no longer match is named in
// the log and the whole mapping is made anew).
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "desktop/forms/merge/merge_form_logic.h"
#include "filters/filter_set.h"
#include "frameprocessors/interface_mapper.h"

namespace Ui {
class TFormTaskMerge;
}

class QMenu;
class QModelIndex;
class QTreeWidgetItem;

namespace vvd {
class tConversationStorage;
}

namespace vvd::desktop {

class tFilterListModel;
class tFormValidity;
class tInterfaceMappingModel;
class tTargetInterfaceModel;
class TFormEditFilter;
class TFormEditInterface;

// The page a navigation entry shows: "Merge Settings" 0, "Interface Mappings" 1, "Filter" 2,
// "Output" 3; -1 for any other text.
int MergeNavigationPage(const std::string& entry);

class TFormTaskMerge : public QDialog {
  Q_OBJECT

public:
  // Shows a modal dialog and gives its result (tests answer without showing).
  using tDialogRunner = std::function<int(QDialog& dialog)>;

  explicit TFormTaskMerge(QWidget* parent = nullptr);
  ~TFormTaskMerge() override;

  // Takes the file list (borrowed), makes a mapper over it in the chosen mode (the single
  // interface only when the files' link types allow it, "by Name" otherwise) and maps.
  void PrepareMapper(tTracefileList& FileList);
  // Frees the mapper (the lists shown forget it first) and forgets the file list.
  void DiscardMapper();

  // Restores the controls, the date picker, the mapping (when a mapper is held) and the
  // filters from the task file. True when the file was read.
  bool LoadSettings(const std::string& filename);
  // Writes all of it in one transaction ("TaskMerge"); a failure (an interface without
  // target, a database error) leaves the file as it was and reaches the caller. True when
  // written, false when the file could not be opened.
  bool SaveSettings(const std::string& filename);
  // Why the last SaveSettings could not open its file (the system's or SQLite's reason);
  // "" after a save that opened it.
  const std::string& SaveError() const noexcept { return saveError_; }

  tMergeFormValues Values() const;
  // The run's parameters; the mapper and the filter set stay the form's. A task without an
  // output name writes "MergedFile.pcapng" beside file 1, as showing the form proposes.
  tMergeParameters getParameters();

  tTracefileList* FileList() const noexcept { return fileList_; }
  tConversationStorage* ConversationStore() const noexcept { return conversationStore_; }
  void setConversationStore(tConversationStorage* store) noexcept { conversationStore_ = store; }
  tInterfaceMapper* Mapper() const noexcept { return mapper_.get(); }
  tFilterSet& FilterSet() noexcept { return filterSet_; }

  // The runner of the filter editor, the interface dialog, the summary and the save dialog's
  // stand-ins (exec unless replaced).
  void setDialogRunner(tDialogRunner runner) { runDialog_ = std::move(runner); }
  TFormEditInterface& InterfaceDialog();
  TFormEditFilter& FilterEditor();

  // The lists' menus (their items' enabling is set as they open).
  QMenu& PopupMenuTargetInterfaces() const { return *popupTargets_; }
  QMenu& PopupMenuMappingList() const { return *popupMapping_; }
  QMenu& PopupMenuFilterList() const { return *popupFilters_; }
  void UpdateTargetMenu();
  void UpdateFilterMenu();

  // The target row currently marked (-1 for none).
  int CurrentTargetRow() const noexcept { return currentTargetRow_; }
  // Rebuild the two mapping lists and the filter list (also done on every show).
  void RefreshMappingList();
  void RefreshTargetInterfaceList();
  void RefreshFilterList();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void onChangeTreeViewNavigation(QTreeWidgetItem* current);
  // The enabling and hints of the general and filter pages, the out-of-order warning.
  void UpdateGeneralSettings();
  void onClickFilterSettings();
  void onClickOutputSettings();
  // LabelMergeWarning while "Merge by Frame Timestamps" is chosen and a file is out of order.
  void UpdateOutOfOrderWarning();
  bool AnyFileOutOfOrder() const;
  void onChangeOutputFilename();
  void onClickInterfaceMergeSettings();
  void ButtonSelectOutputFilenameClick();
  // The single-interface radio's rule: enabled only when the link types agree; when it is
  // chosen but may not be, "Merge Interfaces by Name" is chosen instead.
  void ApplyLinkTypeRule();
  tInterfaceMapMode ChosenInterfaceMode() const;
  void CheckInterfaceModeRadio(tInterfaceMapMode mode);
  // The stored mapping in place of the automatic one (the hook of a restore).
  void RestoreMapping(db::Connection& database);
  void RunEnablingRules();

  void onMappingSelectionChanged();
  void onTargetClicked(const QModelIndex& index);
  void MarkTargetRow(int row);
  void MenuAddInterfaceClick();
  void MenuEditInterfaceClick();
  void MenuDeleteInterfaceClick();
  void ButtonAddFilterClick();
  void ButtonEditFilterClick();
  void ButtonRemoveFilterClick();
  void MenuFilterLookupClick();
  void AddFilterFromSummary(const tFrameFilter& filter);
  int SelectedFilterRows() const;

  std::unique_ptr<Ui::TFormTaskMerge> ui_;
  std::string saveError_;
  tTracefileList* fileList_ = nullptr;
  tConversationStorage* conversationStore_ = nullptr;
  std::unique_ptr<tInterfaceMapper> mapper_;
  tFilterSet filterSet_;
  tInterfaceMappingModel* mappingModel_;   // children of the form
  tTargetInterfaceModel* targetModel_;
  tFilterListModel* filterModel_;
  QMenu* popupTargets_;
  QMenu* popupMapping_;
  QMenu* popupFilters_;
  tFormValidity* validity_;  // a child of "&Okay"
  int currentTargetRow_ = -1;
  std::string lastSaveFolder_;
  tDialogRunner runDialog_;
  TFormEditInterface* ownInterfaceDialog_ = nullptr;  // when the program's is not there
  TFormEditFilter* ownFilterEditor_ = nullptr;
};

}  // namespace vvd::desktop
