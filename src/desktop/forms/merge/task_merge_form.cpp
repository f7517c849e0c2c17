#include "desktop/forms/merge/task_merge_form.h"

#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QShowEvent>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "database/stored_date_time.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/forms/merge/edit_interface_form.h"
#include "desktop/forms/merge/filter_list_model.h"
#include "desktop/forms/merge/interface_mapping_models.h"
#include "desktop/forms/merge/merge_form_storage.h"
#include "desktop/forms/shared/filter_table.h"
#include "desktop/forms/shared/form_validity.h"
#include "desktop/settings/form_controls.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_conversation_summary.h"
#include "storage/conversation_storage.h"
#include "ui_task_merge_form.h"

namespace vvd::desktop {

namespace {

DateTime WallClock(const QDateTime& value) {
  const QDate date = value.date();
  const QTime time = value.time();
  return MakeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

QDateTime FromWallClock(DateTime value) {
  const CivilTime civil = ToCivil(value);
  return QDateTime(QDate(civil.year, civil.month, civil.day), QTime(civil.hour, civil.minute, civil.second));
}

}  // namespace

int MergeNavigationPage(const std::string& entry) {
  if (entry == "Merge Settings") return 0;
  if (entry == "Interface Mappings") return 1;
  if (entry == "Filter") return 2;
  if (entry == "Output") return 3;
  return -1;
}

TFormTaskMerge::TFormTaskMerge(QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TFormTaskMerge>()),
      mappingModel_(new tInterfaceMappingModel(this)),
      targetModel_(new tTargetInterfaceModel(this)),
      filterModel_(new tFilterListModel(this)),
      popupTargets_(new QMenu(this)),
      popupMapping_(new QMenu(this)),
      popupFilters_(new QMenu(this)),
      runDialog_([](QDialog& dialog) { return dialog.exec(); }) {
  ui_->setupUi(this);
  ui_->VSTInterfaceMappingList->setModel(mappingModel_);
  ui_->VSTTargetInterfaceList->setModel(targetModel_);
  ui_->VSTFilterList->setModel(filterModel_);
  ui_->VSTInterfaceMappingList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ui_->VSTInterfaceMappingList->header()->setStretchLastSection(false);
  ui_->VSTInterfaceMappingList->header()->resizeSection(1, 200);
  ui_->VSTFilterList->horizontalHeader()->resizeSection(0, 80);
  QHeaderView& targetColumns = *ui_->VSTTargetInterfaceList->horizontalHeader();
  targetColumns.resizeSection(0, 45);
  targetColumns.setSectionResizeMode(1, QHeaderView::ResizeToContents);
  targetColumns.setSectionResizeMode(2, QHeaderView::Stretch);
  targetColumns.setSectionResizeMode(3, QHeaderView::ResizeToContents);
  targetColumns.setSectionResizeMode(4, QHeaderView::ResizeToContents);
  targetColumns.setStretchLastSection(false);
  // One line of text per row, as in the mapping list.
  const int rowHeight = fontMetrics().height() + 6;
  ui_->VSTTargetInterfaceList->verticalHeader()->setDefaultSectionSize(rowHeight);
  ui_->VSTFilterList->verticalHeader()->setDefaultSectionSize(rowHeight);

  // Enabling rules follow states (a restore sets them too); commands follow clicks.
  for (QRadioButton* radio : {ui_->RadioButtonMergeModeConcatenate, ui_->RadioButtonMergeModeMergeByTimestamp,
                              ui_->RadioButtonInterfaceMergeAll, ui_->RadioButtonUniqueInterfaces,
                              ui_->RadioButtonMapToSingleInterface})
    connect(radio, &QRadioButton::toggled, this, &TFormTaskMerge::UpdateGeneralSettings);
  connect(ui_->RadioButtonFilterActionEnable, &QRadioButton::toggled, this, &TFormTaskMerge::onClickFilterSettings);
  connect(ui_->CheckBoxSetFileDateTo, &QCheckBox::toggled, this, &TFormTaskMerge::onClickOutputSettings);
  connect(ui_->ComboBoxSetFileTimestampScope, &QComboBox::currentIndexChanged, this,
          &TFormTaskMerge::UpdateGeneralSettings);
  connect(ui_->EditOutputFilename, &QLineEdit::textChanged, this, &TFormTaskMerge::onChangeOutputFilename);
  connect(ui_->TreeViewNavigation, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { onChangeTreeViewNavigation(current); });
  for (QRadioButton* radio :
       {ui_->RadioButtonInterfaceMergeAll, ui_->RadioButtonUniqueInterfaces, ui_->RadioButtonMapToSingleInterface})
    ConnectCommand(radio, &QRadioButton::clicked, this, [this](bool) { onClickInterfaceMergeSettings(); });
  ConnectCommand(ui_->ButtonSelectOutputFilename, &QPushButton::clicked, this,
                 [this](bool) { ButtonSelectOutputFilenameClick(); });

  // Interface mapping page.
  connect(ui_->VSTInterfaceMappingList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormTaskMerge::onMappingSelectionChanged);
  ConnectCommand(ui_->VSTTargetInterfaceList, &QTableView::clicked, this,
                 [this](const QModelIndex& index) { onTargetClicked(index); });
  popupMapping_->setObjectName("PopupMenuMappingList");
  QAction* expand = popupMapping_->addAction(QStringLiteral("E&xpand All"));
  expand->setObjectName("MenuExpandAll");
  connect(expand, &QAction::triggered, ui_->VSTInterfaceMappingList, &QTreeView::expandAll);
  QAction* collapse = popupMapping_->addAction(QStringLiteral("&Collapse All"));
  collapse->setObjectName("MenuCollapseAll");
  connect(collapse, &QAction::triggered, ui_->VSTInterfaceMappingList, &QTreeView::collapseAll);
  connect(ui_->VSTInterfaceMappingList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    popupMapping_->popup(ui_->VSTInterfaceMappingList->viewport()->mapToGlobal(at));
  });
  popupTargets_->setObjectName("PopupMenuTargetInterfaces");
  const std::pair<const char*, const char*> targetItems[] = {{"MenuAddInterface", "&Add Interface"},
                                                              {"MenuEditInterface", "&Edit Interface"},
                                                              {"MenuDeleteInterface", "&Delete Interface"}};
  for (const auto& [name, caption] : targetItems) popupTargets_->addAction(QString::fromLatin1(caption))->setObjectName(name);
  const QList<QAction*> targetActions = popupTargets_->actions();
  ConnectCommand(targetActions[0], &QAction::triggered, this, [this](bool) { MenuAddInterfaceClick(); });
  ConnectCommand(targetActions[1], &QAction::triggered, this, [this](bool) { MenuEditInterfaceClick(); });
  ConnectCommand(targetActions[2], &QAction::triggered, this, [this](bool) { MenuDeleteInterfaceClick(); });
  connect(popupTargets_, &QMenu::aboutToShow, this, &TFormTaskMerge::UpdateTargetMenu);
  connect(ui_->VSTTargetInterfaceList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    popupTargets_->popup(ui_->VSTTargetInterfaceList->viewport()->mapToGlobal(at));
  });

  // Filter page.
  ConnectCommand(ui_->ButtonAddFilter, &QPushButton::clicked, this, [this](bool) { ButtonAddFilterClick(); });
  ConnectCommand(ui_->ButtonEditFilter, &QPushButton::clicked, this, [this](bool) { ButtonEditFilterClick(); });
  ConnectCommand(ui_->ButtonRemoveFilter, &QPushButton::clicked, this, [this](bool) { ButtonRemoveFilterClick(); });
  ConnectCommand(ui_->VSTFilterList, &QTableView::doubleClicked, this,
                 [this](const QModelIndex&) { ButtonEditFilterClick(); });
  connect(ui_->VSTFilterList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormTaskMerge::UpdateGeneralSettings);
  popupFilters_->setObjectName("PopupMenuFilterList");
  QAction* lookup = popupFilters_->addAction(QStringLiteral("&Lookup"));
  lookup->setObjectName("MenuFilterLookup");
  ConnectCommand(lookup, &QAction::triggered, this, [this](bool) { MenuFilterLookupClick(); });
  connect(popupFilters_, &QMenu::aboutToShow, this, &TFormTaskMerge::UpdateFilterMenu);
  connect(ui_->VSTFilterList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    popupFilters_->popup(ui_->VSTFilterList->viewport()->mapToGlobal(at));
  });

  validity_ = new tFormValidity(*ui_->ButtonOkay);  // owned by the button
  validity_->Register(*ui_->EditOutputFilename, [](const std::string& text) {
    const tOutputNameVerdict verdict = JudgeMergeOutputName(text);
    return verdict.Valid ? tFieldVerdict::Valid() : tFieldVerdict::Invalid(verdict.Reason);
  });
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  ui_->DateTimePickerOutputFileTimestamp->setDateTime(QDateTime::currentDateTime());
  RunEnablingRules();
}

TFormTaskMerge::~TFormTaskMerge() { DiscardMapper(); }

TFormEditInterface& TFormTaskMerge::InterfaceDialog() {
  if (auto* program = FindProgramWindow<TFormEditInterface>(WindowId::FormEditInterface)) return *program;
  if (ownInterfaceDialog_ == nullptr) ownInterfaceDialog_ = new TFormEditInterface(this);
  return *ownInterfaceDialog_;
}

TFormEditFilter& TFormTaskMerge::FilterEditor() {
  if (auto* program = FindProgramWindow<TFormEditFilter>(WindowId::FormEditFilter)) return *program;
  if (ownFilterEditor_ == nullptr) ownFilterEditor_ = new TFormEditFilter(this);
  return *ownFilterEditor_;
}

// ---- mapper and task file ----

tInterfaceMapMode TFormTaskMerge::ChosenInterfaceMode() const {
  if (ui_->RadioButtonUniqueInterfaces->isChecked()) return immDistinctIFace;
  if (ui_->RadioButtonMapToSingleInterface->isChecked()) return immSingleIFace;
  return immMerge;
}

void TFormTaskMerge::CheckInterfaceModeRadio(tInterfaceMapMode mode) {
  switch (mode) {
    case immMerge: ui_->RadioButtonInterfaceMergeAll->setChecked(true); break;
    case immDistinctIFace: ui_->RadioButtonUniqueInterfaces->setChecked(true); break;
    case immSingleIFace: ui_->RadioButtonMapToSingleInterface->setChecked(true); break;
  }
}

void TFormTaskMerge::ApplyLinkTypeRule() {
  if (fileList_ == nullptr) return;
  const bool singleAllowed = SameLinkTypeEverywhere(InterfaceLinkTypes(*fileList_));
  ui_->RadioButtonMapToSingleInterface->setEnabled(singleAllowed);
  CheckInterfaceModeRadio(EffectiveInterfaceMode(ChosenInterfaceMode(), singleAllowed));
}

void TFormTaskMerge::PrepareMapper(tTracefileList& FileList) {
  DiscardMapper();
  fileList_ = &FileList;
  ApplyLinkTypeRule();
  mapper_ = std::make_unique<tInterfaceMapper>(FileList, immMerge);
  mapper_->setMappingMode(ChosenInterfaceMode());
  mapper_->doAutoMapping();
}

void TFormTaskMerge::DiscardMapper() {
  // The lists hold the mapper's targets and the files' interfaces: emptied before it goes.
  mappingModel_->Refresh(nullptr);
  targetModel_->Refresh(nullptr);
  currentTargetRow_ = -1;
  mapper_.reset();
  // The list is the caller's: it need not outlive the use it was given for.
  fileList_ = nullptr;
}

void TFormTaskMerge::RestoreMapping(db::Connection& database) {
  ApplyLinkTypeRule();
  // The mode of the task, not of the one used last: late interfaces are mapped by it.
  mapper_->setMappingMode(ChosenInterfaceMode());
  try {
    mapper_->LoadFromDatabase(database);
  } catch (const tStoredInterfacesMismatch& mismatch) {
    log::Warning("Warning: the interfaces of " + mismatch.FileName() +
                 " differ from those stored in the task, all interfaces are mapped anew (" + mismatch.what() + ")");
    mapper_->doAutoMapping();
  }
  mapper_->MapUnmappedInterfaces();
}

bool TFormTaskMerge::LoadSettings(const std::string& filename) {
  // What a task file may lack: never the values of the task loaded last.
  ui_->EditOutputFilename->clear();
  ui_->DateTimePickerOutputFileTimestamp->setDateTime(QDateTime::currentDateTime());
  filterSet_.Clear();
  bool read = false;
  {
    tMergeTaskFormStorageManager::Tables tables;
    tables.Mapper = mapper_.get();
    tables.Filters = &filterSet_;
    tables.RestoreMapping = [this](db::Connection& database) { RestoreMapping(database); };
    tMergeTaskFormStorageManager store(*this, std::move(tables));
    read = store.retrieveFormFromDB(filename);
    if (const auto picker = db::DecodeDateTimeText(store.RestoredDatePicker()); read && picker)
      ui_->DateTimePickerOutputFileTimestamp->setDateTime(FromWallClock(*picker));
  }
  RunEnablingRules();
  return read;
}

bool TFormTaskMerge::SaveSettings(const std::string& filename) {
  tMergeTaskFormStorageManager::Tables tables;
  tables.Mapper = mapper_.get();
  tables.Filters = &filterSet_;
  tables.DatePicker = db::EncodeDateTimeText(WallClock(ui_->DateTimePickerOutputFileTimestamp->dateTime()));
  tMergeTaskFormStorageManager store(*this, std::move(tables));
  const bool written = store.storeFormToDB(filename, "TaskMerge");
  saveError_ = store.OpenRefusal();
  return written;
}

tMergeFormValues TFormTaskMerge::Values() const {
  tMergeFormValues values;
  values.Concatenate = ui_->RadioButtonMergeModeConcatenate->isChecked();
  values.AnnotateSourceFilename = ui_->CheckBoxAnnotateSourceFilename->isChecked();
  values.InterfaceMode = ChosenInterfaceMode();
  values.FilterEnabled = ui_->RadioButtonFilterActionEnable->isChecked();
  values.OutputFilename = ui_->EditOutputFilename->text().toStdString();
  values.SetFileDate = ui_->CheckBoxSetFileDateTo->isChecked();
  values.TimestampScope = ui_->ComboBoxSetFileTimestampScope->currentIndex();
  values.SpecificDate = WallClock(ui_->DateTimePickerOutputFileTimestamp->dateTime());
  values.SetFileComment = ui_->CheckBoxSetFileComment->isChecked();
  values.FileCommentSetting = ui_->ComboBoxFileCommentSetting->currentIndex();
  return values;
}

tMergeParameters TFormTaskMerge::getParameters() {
  tMergeFormValues values = Values();
  values.OutputFilename = MergeRunOutputName(values.OutputFilename, fileList_);
  return BuildMergeParameters(values, mapper_.get(), &filterSet_);
}

// ---- showing, pages and enabling ----

void TFormTaskMerge::showEvent(QShowEvent* event) {
  RefreshMappingList();
  RefreshTargetInterfaceList();
  RefreshFilterList();
  if (ui_->EditOutputFilename->text().isEmpty() && fileList_ != nullptr)
    ui_->EditOutputFilename->setText(QString::fromStdString(DefaultMergeOutputName(*fileList_)));
  ui_->PageControlMergeSettings->setCurrentIndex(0);
  RunEnablingRules();
  ui_->TreeViewNavigation->setCurrentItem(ui_->TreeViewNavigation->topLevelItem(0));
  QDialog::showEvent(event);
}

void TFormTaskMerge::onChangeTreeViewNavigation(QTreeWidgetItem* current) {
  if (current == nullptr) return;
  const int page = MergeNavigationPage(current->text(0).toStdString());
  if (page >= 0) ui_->PageControlMergeSettings->setCurrentIndex(page);
}

void TFormTaskMerge::UpdateGeneralSettings() {
  tMergeEnablingInput input;
  input.Concatenate = ui_->RadioButtonMergeModeConcatenate->isChecked();
  input.FilterEnabled = ui_->RadioButtonFilterActionEnable->isChecked();
  input.ScopeListEnabled = OwnEnabledFlag(*ui_->ComboBoxSetFileTimestampScope);
  input.TimestampScope = ui_->ComboBoxSetFileTimestampScope->currentIndex();
  input.SelectedFilterRows = SelectedFilterRows();
  const tMergeEnabling enabling = MergeEnabling(input);
  ui_->CheckBoxAnnotateSourceFilename->setEnabled(enabling.AnnotateBox);
  ui_->DateTimePickerOutputFileTimestamp->setVisible(enabling.DatePickerVisible);
  ui_->DateTimePickerOutputFileTimestamp->setEnabled(enabling.DatePickerEnabled);
  ui_->GroupBoxFilterList->setEnabled(enabling.FilterGroup);
  ui_->VSTFilterList->setEnabled(enabling.FilterGroup);
  ui_->ButtonAddFilter->setEnabled(enabling.FilterGroup);
  ui_->ButtonEditFilter->setEnabled(enabling.EditFilter);
  ui_->ButtonRemoveFilter->setEnabled(enabling.RemoveFilter);
  if (QTreeWidgetItem* node = ui_->TreeViewNavigation->topLevelItem(2)) {
    QFont font = node->font(0);
    font.setBold(enabling.FilterGroup);
    node->setFont(0, font);
  }
  ui_->MemoMergeHint->setPlainText(QString::fromStdString(MergeHintText(input.Concatenate, ChosenInterfaceMode())));
  ui_->MemoFilterActionHint->setPlainText(QString::fromStdString(FilterActionHintText(input.FilterEnabled, true)));
  UpdateOutOfOrderWarning();
}

bool TFormTaskMerge::AnyFileOutOfOrder() const {
  if (fileList_ == nullptr) return false;
  for (std::int32_t f = 1; f <= fileList_->Count(); ++f)
    if (!fileList_->getFile(f).GeneralStatistics().TimeOrderCorrect) return true;
  return false;
}

void TFormTaskMerge::UpdateOutOfOrderWarning() {
  tMergeEnablingInput input;
  input.Concatenate = ui_->RadioButtonMergeModeConcatenate->isChecked();
  input.AnyFileOutOfOrder = AnyFileOutOfOrder();
  ui_->LabelMergeWarning->setVisible(MergeEnabling(input).OutOfOrderWarning);
}

void TFormTaskMerge::onClickFilterSettings() {
  UpdateGeneralSettings();
  ui_->MemoFilterActionHint->setPlainText(
      QString::fromStdString(FilterActionHintText(ui_->RadioButtonFilterActionEnable->isChecked(), false)));
}

void TFormTaskMerge::onClickOutputSettings() {
  // Only a change of the box moves the scope list's enabled state: the list comes disabled.
  ui_->ComboBoxSetFileTimestampScope->setEnabled(ui_->CheckBoxSetFileDateTo->isChecked());
  UpdateGeneralSettings();
}

void TFormTaskMerge::onChangeOutputFilename() {
  const tOutputNameVerdict verdict = JudgeMergeOutputName(ui_->EditOutputFilename->text().toStdString());
  ui_->LabelWarningFileExists->setVisible(verdict.Valid && verdict.FileExists);
}

void TFormTaskMerge::RunEnablingRules() {
  ApplyLinkTypeRule();
  UpdateGeneralSettings();
  onChangeOutputFilename();
  validity_->Refresh();
}

void TFormTaskMerge::onClickInterfaceMergeSettings() {
  if (mapper_ == nullptr || fileList_ == nullptr) return;
  const tInterfaceMapMode previous = mapper_->MappingMode();
  const tInterfaceMapMode chosen = ChosenInterfaceMode();
  if (chosen == previous) return;
  const std::int32_t needed = AutoMappingTargetCount(*fileList_, chosen);
  if (needed > tCaptureInterfaceList::kMaxInterfaceID + 1) {
    // Checked before anything changes: the previous mode and its mapping (the user's edits
    // included) stay.
    CheckInterfaceModeRadio(previous);
    throw InvalidArgumentError("Error: this mapping would need " + std::to_string(needed) +
                               " interfaces, a PCAPng file of this program holds at most 256 "
                               "(TFormTaskMerge.onClickInterfaceMergeSettings)");
  }
  mapper_->setMappingMode(chosen);
  mapper_->doAutoMapping();
  UpdateGeneralSettings();
  RefreshMappingList();
  RefreshTargetInterfaceList();
}

void TFormTaskMerge::ButtonSelectOutputFilenameClick() {
  std::string start = lastSaveFolder_;
  if (start.empty() && fileList_ != nullptr && fileList_->Count() > 0)
    start = std::filesystem::path(fileList_->getFile(1).FullName()).parent_path().string();
  FileDialogRequest request;
  request.title = "Save As";
  request.filter = "PCAPng Files (*.pcapng)|*.pcapng|All Files (*.*)|*.*";
  request.defaultExtension = "pcapng";
  request.start = start.empty() ? std::string() : (std::filesystem::path(start) / "MergedFile").string();
  const std::string chosen = Dialogs().SaveFile(request);
  if (chosen.empty()) return;
  const std::string name = ChosenMergeOutputName(chosen);
  lastSaveFolder_ = std::filesystem::path(name).parent_path().string();
  ui_->EditOutputFilename->setText(QString::fromStdString(name));
}

// ---- interface mapping page ----

void TFormTaskMerge::RefreshMappingList() {
  mappingModel_->Refresh(mapper_ != nullptr ? fileList_ : nullptr);
  ui_->VSTInterfaceMappingList->expandAll();
}

void TFormTaskMerge::RefreshTargetInterfaceList() {
  currentTargetRow_ = -1;
  targetModel_->Refresh(mapper_.get());
  ui_->LabelMappingStatus->clear();
}

void TFormTaskMerge::MarkTargetRow(int row) {
  currentTargetRow_ = row;
  QTableView& targets = *ui_->VSTTargetInterfaceList;
  if (row < 0) {
    targets.clearSelection();
    return;
  }
  targets.selectRow(row);
  targets.scrollTo(targetModel_->index(row, 0));
}

void TFormTaskMerge::onMappingSelectionChanged() {
  const QModelIndexList selected = ui_->VSTInterfaceMappingList->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const tCaptureInterface* input = mappingModel_->InterfaceAt(selected.first());
  MarkTargetRow(input == nullptr ? -1 : targetModel_->RowOf(input->MappedToInterface));
}

void TFormTaskMerge::onTargetClicked(const QModelIndex& index) {
  tCaptureInterface* target = targetModel_->TargetAt(index.row());
  if (target == nullptr) return;
  currentTargetRow_ = index.row();
  const QModelIndexList selected = ui_->VSTInterfaceMappingList->selectionModel()->selectedRows();
  tCaptureInterface* input = selected.isEmpty() ? nullptr : mappingModel_->InterfaceAt(selected.first());
  if (input == nullptr) return;
  if (const auto refusal = MappingRefusal(*input, *target)) {
    ui_->LabelMappingStatus->setText(QString::fromStdString(*refusal));
    MarkTargetRow(targetModel_->RowOf(input->MappedToInterface));
    return;
  }
  ui_->LabelMappingStatus->clear();
  input->MappedToInterface = target;
  mappingModel_->TargetsChanged();
}

void TFormTaskMerge::UpdateTargetMenu() {
  const QList<QAction*> actions = popupTargets_->actions();
  const QModelIndexList selected = ui_->VSTTargetInterfaceList->selectionModel()->selectedRows();
  const tCaptureInterface* target = selected.isEmpty() ? nullptr : targetModel_->TargetAt(selected.first().row());
  actions[0]->setEnabled(mapper_ != nullptr && CanAddTarget(mapper_->TargetInterfaceList().Count()));
  actions[1]->setEnabled(target != nullptr);
  actions[2]->setEnabled(target != nullptr && fileList_ != nullptr &&
                         CanDeleteTarget(*target, TargetInUse(*fileList_, *target)));
}

void TFormTaskMerge::MenuAddInterfaceClick() {
  if (mapper_ == nullptr || !CanAddTarget(mapper_->TargetInterfaceList().Count())) return;
  TFormEditInterface& dialog = InterfaceDialog();
  dialog.initialize();
  if (runDialog_(dialog) != QDialog::Accepted) return;
  tCaptureInterfaceList& targets = mapper_->TargetInterfaceList();
  targets.Add(NewUserTarget(dialog.Values(), targets.Count()));
  RefreshTargetInterfaceList();
}

void TFormTaskMerge::MenuEditInterfaceClick() {
  const QModelIndexList selected = ui_->VSTTargetInterfaceList->selectionModel()->selectedRows();
  if (selected.isEmpty() || fileList_ == nullptr) return;
  const int row = selected.first().row();
  tCaptureInterface* target = targetModel_->TargetAt(row);
  if (target == nullptr) return;
  TFormEditInterface& dialog = InterfaceDialog();
  dialog.PrepareForm(*target, TargetInUse(*fileList_, *target));
  if (runDialog_(dialog) != QDialog::Accepted) return;
  ApplyDialogValues(dialog.Values(), *target);
  targetModel_->RowChanged(row);
  mappingModel_->TargetsChanged();
}

void TFormTaskMerge::MenuDeleteInterfaceClick() {
  const QModelIndexList selected = ui_->VSTTargetInterfaceList->selectionModel()->selectedRows();
  if (selected.isEmpty() || mapper_ == nullptr || fileList_ == nullptr) return;
  const int row = selected.first().row();
  const tCaptureInterface* target = targetModel_->TargetAt(row);
  if (target == nullptr || !CanDeleteTarget(*target, TargetInUse(*fileList_, *target))) return;
  tCaptureInterfaceList& targets = mapper_->TargetInterfaceList();
  targets.Delete(row);
  // Ids are positions: the next target added gets a free one.
  targets.renumberByPosition();
  RefreshTargetInterfaceList();
}

// ---- filter page ----

void TFormTaskMerge::RefreshFilterList() {
  filterModel_->Refresh(filterSet_);
  UpdateGeneralSettings();
}

int TFormTaskMerge::SelectedFilterRows() const {
  return static_cast<int>(ui_->VSTFilterList->selectionModel()->selectedRows().size());
}

void TFormTaskMerge::ButtonAddFilterClick() {
  TFormEditFilter& editor = FilterEditor();
  editor.clear();
  if (runDialog_(editor) != QDialog::Accepted) return;
  filterSet_.AddFilter(editor.getFrameFilter());
  RefreshFilterList();
}

void TFormTaskMerge::ButtonEditFilterClick() {
  const QModelIndexList selected = ui_->VSTFilterList->selectionModel()->selectedRows();
  if (selected.size() != 1) return;
  const std::string key = filterModel_->KeyAt(selected.first().row());
  const tFrameFilter filter = filterSet_.getFilterByKey(key);
  if (filter.isUnspecified()) return;
  TFormEditFilter& editor = FilterEditor();
  editor.PrepareForm(filter);
  if (runDialog_(editor) != QDialog::Accepted) return;
  if (ApplyFilterEdit(filterSet_, key, editor.getFrameFilter()) == tFilterEditOutcome::Replaced) RefreshFilterList();
}

void TFormTaskMerge::ButtonRemoveFilterClick() {
  QModelIndexList selected = ui_->VSTFilterList->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
  for (const QModelIndex& index : selected) {
    const std::string key = filterModel_->KeyAt(index.row());
    if (filterSet_.hasKey(key)) filterSet_.RemoveFilter(key);
  }
  RefreshFilterList();
}

void TFormTaskMerge::UpdateFilterMenu() {
  popupFilters_->actions().first()->setEnabled(conversationStore_ != nullptr && conversationStore_->HasRecords());
}

void TFormTaskMerge::MenuFilterLookupClick() {
  auto* summary = FindProgramWindow<TFormConversationSummary>(WindowId::FormConversationSummary);
  if (summary == nullptr || conversationStore_ == nullptr) return;
  summary->SetConversationStore(conversationStore_);
  summary->SetTracefileList(fileList_);
  summary->SetMode(cmmMergeForm);
  summary->SetOnAddFilterToList([this](const tFrameFilter& filter) { AddFilterFromSummary(filter); });
  struct ClearHandler {
    TFormConversationSummary* window;
    ~ClearHandler() { window->SetOnAddFilterToList(nullptr); }
  } clear{summary};
  runDialog_(*summary);
}

void TFormTaskMerge::AddFilterFromSummary(const tFrameFilter& filter) {
  if (filterSet_.AddFilter(filter)) RefreshFilterList();
}

}  // namespace vvd::desktop
