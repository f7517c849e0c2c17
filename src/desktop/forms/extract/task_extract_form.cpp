#include "desktop/forms/extract/task_extract_form.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QShowEvent>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "base/base_enums.h"
#include "base/errors.h"
#include "base/user_texts.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/dialogs/import_filter_form.h"
#include "desktop/dialogs/metadata_editor_form.h"
#include "desktop/forms/extract/extract_list_models.h"
#include "desktop/forms/extract/extract_task_storage.h"
#include "desktop/forms/shared/form_validity.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/forms/shared/output_page.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/settings/form_controls.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/form_conversation_summary.h"
#include "filters/beacon_file.h"
#include "filters/csv_filter_file.h"
#include "filters/import_file_type.h"
#include "filters/snort_import.h"
#include "storage/conversation_storage.h"
#include "ui_task_extract_form.h"

namespace vvd::desktop {

namespace {

constexpr int kFilterPage = 0;
constexpr int kMetaDataPage = 1;
constexpr int kOutputPage = 2;

// The picker holds wall-clock fields as they are: shown in UTC, so that no zone rule (a time
// skipped by daylight saving) changes what the user chose.
QDateTime ToQDateTime(DateTime value) {
  const CivilTime civil = ToCivil(value);
  return QDateTime(QDate(civil.year, civil.month, civil.day), QTime(civil.hour, civil.minute, civil.second), Qt::UTC);
}

DateTime FromQDateTime(const QDateTime& value) {
  const QDate date = value.date();
  const QTime time = value.time();
  return MakeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

void SetBold(QTreeWidgetItem& item, bool bold) {
  QFont font = item.font(0);
  font.setBold(bold);
  item.setFont(0, font);
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

std::string IntelDBName() {
  if (auto* preferences = FindProgramWindow<TFormPreferences>(WindowId::FormPreferences))
    return preferences->Values().VivuvIdareDBFilename;
  return LocalIntelDBFileName();
}

int SelectedRowCount(const QTreeView& view) {
  return view.selectionModel() == nullptr ? 0 : static_cast<int>(view.selectionModel()->selectedRows().size());
}

std::uint64_t FileSizeOnDisk(const std::string& filename) {
  std::error_code error;
  const auto size = std::filesystem::file_size(filename, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

template <class T>
T& ProgramOrOwnDialog(T*& chosen, WindowId id, QWidget& parent, std::vector<std::unique_ptr<QDialog>>& own) {
  if (chosen == nullptr) chosen = FindProgramWindow<T>(id);
  if (chosen == nullptr) {
    auto dialog = std::make_unique<T>(&parent);
    chosen = dialog.get();
    own.push_back(std::move(dialog));
  }
  return *chosen;
}

}  // namespace

TFormTaskExtract::TFormTaskExtract(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormTaskExtract>()) {
  ui_->setupUi(this);
  setAcceptDrops(true);
  warn_ = [](const std::string& text) { ShowBox(BoxKind::Warning, text); };
  runModal_ = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  filterSet_.setOnAddFilterToSet([this](tFilterSet&, tFrameFilter& filter) { PrepareAddedFilter(filter); });

  filterModel_ = new FilterListModel(this);
  metadataModel_ = new MetaDataListModel(this);
  filterProxy_ = new RowSortProxy(
      [this](int a, int b, int column) {
        return FilterRowLess(filterModel_->Rows()[static_cast<std::size_t>(a)],
                             filterModel_->Rows()[static_cast<std::size_t>(b)], column);
      },
      this);
  metadataProxy_ = new RowSortProxy(
      [this](int a, int b, int column) {
        return MetaDataRowLess(metadataModel_->Rows()[static_cast<std::size_t>(a)],
                               metadataModel_->Rows()[static_cast<std::size_t>(b)], column);
      },
      this);
  filterProxy_->setSourceModel(filterModel_);
  metadataProxy_->setSourceModel(metadataModel_);
  ui_->VSTFilterList->setModel(filterProxy_);
  ui_->VSTMetaData->setModel(metadataProxy_);
  for (QTreeView* view : {ui_->VSTFilterList, ui_->VSTMetaData}) {
    view->sortByColumn(0, Qt::AscendingOrder);
    view->header()->setStretchLastSection(true);
  }
  connect(ui_->VSTFilterList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormTaskExtract::onVSTFilterListChange);
  connect(ui_->VSTMetaData->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormTaskExtract::UpdateControlStates);
  // Fixed widths: measuring a hundred thousand rows would take longer than showing them.
  for (const auto& [column, width] : {std::pair{0, 60}, std::pair{1, 430}})
    ui_->VSTFilterList->setColumnWidth(column, width);
  for (const auto& [column, width] : {std::pair{0, 50}, std::pair{1, 100}, std::pair{2, 55}, std::pair{3, 100},
                                      std::pair{4, 55}, std::pair{5, 65}, std::pair{6, 75}, std::pair{7, 110},
                                      std::pair{8, 40}})
    ui_->VSTMetaData->setColumnWidth(column, width);
  setMinimumSize(960, 600);

  // The Delete key on a list removes its selected rows.
  auto* removeFilters = new QAction(ui_->VSTFilterList);
  removeFilters->setShortcut(QKeySequence::Delete);
  removeFilters->setShortcutContext(Qt::WidgetShortcut);
  ui_->VSTFilterList->addAction(removeFilters);
  ConnectCommand(removeFilters, &QAction::triggered, this, [this] { ButtonRemoveFilterClick(); });
  auto* removeMetaData = new QAction(ui_->VSTMetaData);
  removeMetaData->setShortcut(QKeySequence::Delete);
  removeMetaData->setShortcutContext(Qt::WidgetShortcut);
  ui_->VSTMetaData->addAction(removeMetaData);
  ConnectCommand(removeMetaData, &QAction::triggered, this, [this] { ButtonRemoveMetaDataClick(); });

  // The lists' popup menus. The filter list's beacon and Snort items are kept hidden and
  // disabled: "Import from file" reads those files.
  filterMenu_ = new QMenu(this);
  filterMenu_->setObjectName("PopupMenuFilterList");
  QAction* lookup = filterMenu_->addAction("&Lookup");
  lookup->setObjectName("MenuFilterLookup");
  QAction* fromFile = filterMenu_->addAction("Import from file");
  fromFile->setObjectName("MenuFilterFromFile");
  for (const auto& [name, text] : {std::pair{"MenuFilterFromBeaconFile", "From &Beacon File"},
                                   std::pair{"MenuFilterFromSnortAlertLog", "From &Snort alert log"}}) {
    QAction* hidden = filterMenu_->addAction(text);
    hidden->setObjectName(name);
    hidden->setVisible(false);
    hidden->setEnabled(false);
  }
  ConnectCommand(lookup, &QAction::triggered, this, [this] { MenuFilterLookupClick(); });
  ConnectCommand(fromFile, &QAction::triggered, this, [this] { MenuFilterFromFileClick(); });
  connect(filterMenu_, &QMenu::aboutToShow, this, &TFormTaskExtract::UpdateFilterMenu);
  connect(ui_->VSTFilterList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    filterMenu_->popup(ui_->VSTFilterList->viewport()->mapToGlobal(at));
  });
  metadataMenu_ = new QMenu(this);
  metadataMenu_->setObjectName("PopupMenuMetaData");
  QAction* fromSnort = metadataMenu_->addAction("from &Snort Alert File");
  fromSnort->setObjectName("MenuImportFromSnortAlertFile");
  ConnectCommand(fromSnort, &QAction::triggered, this, [this] { MenuImportFromSnortAlertFileClick(); });
  connect(ui_->VSTMetaData, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    metadataMenu_->popup(ui_->VSTMetaData->viewport()->mapToGlobal(at));
  });

  ConnectCommand(ui_->ButtonAddFilter, &QPushButton::clicked, this, [this] { ButtonAddFilterClick(); });
  ConnectCommand(ui_->ButtonEditFilter, &QPushButton::clicked, this, [this] { ButtonEditFilterClick(); });
  ConnectCommand(ui_->ButtonRemoveFilter, &QPushButton::clicked, this, [this] { ButtonRemoveFilterClick(); });
  ConnectCommand(ui_->VSTFilterList, &QTreeView::doubleClicked, this, [this] { ButtonEditFilterClick(); });
  ConnectCommand(ui_->ButtonAddMetaData, &QPushButton::clicked, this, [this] { ButtonAddMetaDataClick(); });
  ConnectCommand(ui_->ButtonEditMetaData, &QPushButton::clicked, this, [this] { ButtonEditMetaDataClick(); });
  ConnectCommand(ui_->ButtonRemoveMetaData, &QPushButton::clicked, this, [this] { ButtonRemoveMetaDataClick(); });
  ConnectCommand(ui_->VSTMetaData, &QTreeView::doubleClicked, this, [this] { ButtonEditMetaDataClick(); });

  // Output page: the rules follow the controls' states (a restore sets them too).
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(ui_->RadioButtonFileOutputSameDirectory),
                                  static_cast<QAbstractButton*>(ui_->RadioButtonFileOutputToSubdirectory),
                                  static_cast<QAbstractButton*>(ui_->RadioButtonFileOutputToAbsoluteDirectory),
                                  static_cast<QAbstractButton*>(ui_->CheckBoxSetFileDateTo)})
    connect(button, &QAbstractButton::toggled, this, &TFormTaskExtract::UpdateControlStates);
  connect(ui_->ComboBoxSetFileTimestampScope, &QComboBox::currentIndexChanged, this,
          &TFormTaskExtract::UpdateControlStates);
  ConnectCommand(ui_->ButtonSelectOutputDirectory, &QPushButton::clicked, this,
                 [this] { ButtonSelectOutputDirectoryClick(); });
  InstallKeyFilter(*ui_->LabeledEditOutputToSubdirectory, kExtractFolderCharacters);
  InstallKeyFilter(*ui_->LabeledEditOutputToAbsoluteDirectory, kExtractFolderCharacters);
  ui_->MemoOutputHint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ui_->MemoOutputHint->setLineWrapMode(QPlainTextEdit::NoWrap);
  ui_->MemoOutputHint->setPlainText(QString::fromStdString(ExtractPlaceholderHint()));
  ui_->DateTimePickerOutputFileTimestamp->setTimeSpec(Qt::UTC);
  ui_->DateTimePickerOutputFileTimestamp->setDateTime(ToQDateTime(NowLocal()));

  validity_ = new tFormValidity(*ui_->ButtonOkay);  // owned by the button
  validity_->Register(*ui_->ComboBoxFileNamePattern->lineEdit(), CheckExtractFileNamePattern);
  validity_->Register(*ui_->LabeledEditOutputToAbsoluteDirectory, CheckOutputFolderText);

  connect(ui_->TreeViewNavigation, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { onChangeTreeViewNavigation(current); });
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  UpdateControlStates();
  UpdateNavigationCaptions();
}

TFormTaskExtract::~TFormTaskExtract() {
  // The controls go after the members: an edit losing the focus while it is destroyed must not
  // reach them through the window's own handlers.
  for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
}

void TFormTaskExtract::setDialogs(TFormEditFilter* filterEditor, TFormEditMetaData* metadataEditor,
                                  TFormImportFilterFromFile* importDialog, TFormConversationSummary* summary) {
  filterEditor_ = filterEditor;
  metadataEditor_ = metadataEditor;
  importDialog_ = importDialog;
  summary_ = summary;
}

TFormEditFilter& TFormTaskExtract::FilterEditor() {
  return ProgramOrOwnDialog(filterEditor_, WindowId::FormEditFilter, *this, ownDialogs_);
}
TFormEditMetaData& TFormTaskExtract::MetaDataEditor() {
  return ProgramOrOwnDialog(metadataEditor_, WindowId::FormEditMetaData, *this, ownDialogs_);
}
TFormImportFilterFromFile& TFormTaskExtract::ImportDialog() {
  return ProgramOrOwnDialog(importDialog_, WindowId::FormImportFilterFromFile, *this, ownDialogs_);
}
TFormConversationSummary& TFormTaskExtract::Summary() {
  return ProgramOrOwnDialog(summary_, WindowId::FormConversationSummary, *this, ownDialogs_);
}

// ---- Store and task file ------------------------------------------------------------------------

void TFormTaskExtract::PrepareAddedFilter(tFrameFilter& filter) const {
  filter.updateRecType();
  if (store_ != nullptr) {
    store_->UpdateFilterHelpers(filter);
  } else {
    // No store: nothing is known to match (helpers of an earlier store must not stay).
    filter.HelpFirstSeen = {};
    filter.HelpLastSeen = {};
  }
}

void TFormTaskExtract::setConversationStore(tConversationStorage* store) {
  store_ = store;
  // Every filter through the hook again, against the store now in use.
  tFilterSet filters;
  filters.AddFilterSet(filterSet_);
  filterSet_.Clear();
  filterSet_.AddFilterSet(filters);
  RefreshFilterList();
}

void TFormTaskExtract::ResetDefaults() {
  ui_->LabeledEditOutputToSubdirectory->setText(QString::fromUtf8(kExtractSubdirectoryDefault));
  ui_->LabeledEditOutputToAbsoluteDirectory->clear();
  ui_->ComboBoxFileNamePattern->clear();
  for (const char* item : kExtractPatternItems) ui_->ComboBoxFileNamePattern->addItem(QString::fromUtf8(item));
  ui_->ComboBoxFileNamePattern->setCurrentIndex(0);
  filterSet_.Clear();
  metadata_.Clear();
}

bool TFormTaskExtract::LoadSettings(const std::string& filename) {
  ResetDefaults();
  DateTime date = NowLocal();
  bool read = false;
  {
    tExtractTaskFormStorageManager store(*this, filterSet_, metadata_, date, warn_);
    read = store.retrieveFormFromDB(filename);
    if (!store.DateRowFound()) date = NowLocal();
  }
  ui_->DateTimePickerOutputFileTimestamp->setDateTime(ToQDateTime(date));
  UpdateControlStates();
  RefreshFilterList();
  RefreshMetaDataList();
  return read;
}

bool TFormTaskExtract::SaveSettings(const std::string& filename) {
  // An editable combo is kept by its items and the chosen one: a typed pattern becomes an item.
  QComboBox& pattern = *ui_->ComboBoxFileNamePattern;
  const QString typed = pattern.currentText();
  int item = pattern.findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item < 0) {
    pattern.addItem(typed);
    item = pattern.count() - 1;
  }
  pattern.setCurrentIndex(item);
  DateTime date = FromQDateTime(ui_->DateTimePickerOutputFileTimestamp->dateTime());
  tExtractTaskFormStorageManager store(*this, filterSet_, metadata_, date, warn_);
  const bool written = store.storeFormToDB(filename, "TaskExtract");
  saveError_ = store.OpenRefusal();
  return written;
}

tExtractOutputValues TFormTaskExtract::OutputValues() const {
  tExtractOutputValues values;
  values.SameDirectory = ui_->RadioButtonFileOutputSameDirectory->isChecked();
  values.ToSubdirectory = ui_->RadioButtonFileOutputToSubdirectory->isChecked();
  values.ToAbsoluteDirectory = ui_->RadioButtonFileOutputToAbsoluteDirectory->isChecked();
  values.Subdirectory = ui_->LabeledEditOutputToSubdirectory->text().toStdString();
  values.AbsoluteDirectory = ui_->LabeledEditOutputToAbsoluteDirectory->text().toStdString();
  values.FileNamePattern = ui_->ComboBoxFileNamePattern->currentText().toStdString();
  values.SetFileDate = ui_->CheckBoxSetFileDateTo->isChecked();
  values.TimestampScope = ui_->ComboBoxSetFileTimestampScope->currentIndex();
  values.SpecificDate = FromQDateTime(ui_->DateTimePickerOutputFileTimestamp->dateTime());
  return values;
}

tExtractionRun TFormTaskExtract::getParameters() const {
  return BuildExtractionRun(OutputValues(), filterSet_, metadata_, fileList_, store_);
}

// ---- Pages and states ---------------------------------------------------------------------------

int TFormTaskExtract::CurrentPage() const { return ui_->PageControlExtractSettings->currentIndex(); }

void TFormTaskExtract::ShowPage(int page) {
  if (QTreeWidgetItem* item = ui_->TreeViewNavigation->topLevelItem(page))
    ui_->TreeViewNavigation->setCurrentItem(item);
  ui_->PageControlExtractSettings->setCurrentIndex(page);
}

void TFormTaskExtract::onChangeTreeViewNavigation(QTreeWidgetItem* current) {
  if (current == nullptr) return;
  const int page = ui_->TreeViewNavigation->indexOfTopLevelItem(current);
  if (page >= 0) ui_->PageControlExtractSettings->setCurrentIndex(page);
}

void TFormTaskExtract::showEvent(QShowEvent* event) {
  RefreshFilterList();
  RefreshMetaDataList();
  ShowPage(kFilterPage);
  UpdateControlStates();
  QDialog::showEvent(event);
}

void TFormTaskExtract::UpdateControlStates() {
  const tExtractOutputValues values = OutputValues();
  const tExtractOutputEnabling enabling = ExtractOutputEnabling(values);
  const bool subdirectory =
      enabling.Subdirectory && OwnEnabledFlag(*ui_->RadioButtonFileOutputToSubdirectory);
  const bool absolute =
      enabling.AbsoluteDirectory && OwnEnabledFlag(*ui_->RadioButtonFileOutputToAbsoluteDirectory);
  ui_->LabeledEditOutputToSubdirectory->setEnabled(subdirectory);
  ui_->LabelOutputToSubdirectory->setEnabled(subdirectory);
  ui_->LabeledEditOutputToAbsoluteDirectory->setEnabled(absolute);
  ui_->LabelOutputToAbsoluteDirectory->setEnabled(absolute);
  ui_->ButtonSelectOutputDirectory->setEnabled(absolute);
  ui_->ComboBoxSetFileTimestampScope->setEnabled(enabling.TimestampScope);
  ui_->DateTimePickerOutputFileTimestamp->setHidden(!enabling.DatePickerVisible);
  ui_->DateTimePickerOutputFileTimestamp->setEnabled(enabling.DatePickerEnabled);

  onVSTFilterListChange();
  const int metadataRows = SelectedRowCount(*ui_->VSTMetaData);
  ui_->ButtonEditMetaData->setEnabled(metadataRows == 1);
  ui_->ButtonRemoveMetaData->setEnabled(metadataRows >= 1);
}

void TFormTaskExtract::onVSTFilterListChange() {
  const bool filters = OwnEnabledFlag(*ui_->GroupBoxFilters);
  const int filterRows = SelectedRowCount(*ui_->VSTFilterList);
  ui_->ButtonEditFilter->setEnabled(filters && filterRows == 1);
  ui_->ButtonRemoveFilter->setEnabled(filters && filterRows >= 1);
}

void TFormTaskExtract::UpdateFilterMenu() {
  // The summary has nothing to pick from without scanned records.
  filterMenu_->findChild<QAction*>("MenuFilterLookup")->setEnabled(store_ != nullptr && store_->HasRecords());
}

void TFormTaskExtract::ButtonSelectOutputDirectoryClick() {
  if (auto folder = PickExistingFolder(picker_, ui_->LabeledEditOutputToAbsoluteDirectory->text().toStdString())) {
    std::string text = *folder;
    if (text.empty() || text.back() != '/') text += '/';
    ui_->LabeledEditOutputToAbsoluteDirectory->setText(QString::fromStdString(text));
  }
}

// ---- Lists --------------------------------------------------------------------------------------

void TFormTaskExtract::RefreshFilterList() {
  filterModel_->setRows(BuildFilterRows(filterSet_));
  invalidFilterCount_ = filterModel_->GreyCount();
  UpdateNavigationCaptions();
  UpdateControlStates();
}

void TFormTaskExtract::RefreshMetaDataList() {
  metadataModel_->setRows(BuildMetaDataRows(metadata_));
  UpdateNavigationCaptions();
  UpdateControlStates();
}

void TFormTaskExtract::UpdateNavigationCaptions() {
  const tNavigationCaptions captions = NavigationCaptions(filterSet_.count(), invalidFilterCount_, metadata_.count());
  if (QTreeWidgetItem* filters = ui_->TreeViewNavigation->topLevelItem(kFilterPage)) {
    filters->setText(0, QString::fromStdString(captions.Filters));
    SetBold(*filters, captions.FiltersBold);
  }
  if (QTreeWidgetItem* metadata = ui_->TreeViewNavigation->topLevelItem(kMetaDataPage)) {
    metadata->setText(0, QString::fromStdString(captions.MetaData));
    SetBold(*metadata, captions.MetaDataBold);
  }
  ui_->LabelFilterHint->setText(QString::fromStdString(captions.FilterHint));
  ui_->LabelFilterHint->setHidden(!captions.FilterHintVisible);
}

std::vector<int> TFormTaskExtract::SelectedSourceRows(const QTreeView& view, const RowSortProxy& proxy) const {
  std::vector<int> rows;
  if (view.selectionModel() == nullptr) return rows;
  QModelIndexList selected = view.selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : selected) rows.push_back(proxy.mapToSource(index).row());
  return rows;
}

void TFormTaskExtract::ButtonAddFilterClick() {
  TFormEditFilter& editor = FilterEditor();
  editor.clear();
  editor.PresetFilterSettings(1);
  if (runModal_(editor) && filterSet_.AddFilter(editor.getFrameFilter())) RefreshFilterList();
  UpdateNavigationCaptions();
}

void TFormTaskExtract::ButtonEditFilterClick() {
  const std::vector<int> rows = SelectedSourceRows(*ui_->VSTFilterList, *filterProxy_);
  if (rows.empty()) return;
  const tFilterRow row = filterModel_->Rows()[static_cast<std::size_t>(rows.front())];
  const tFrameFilter filter = filterSet_.getFilterByKey(row.Key);
  if (filter.isUnspecified()) throw InvalidArgumentError("Filter not found (TFormTaskExtract.ButtonEditFilterClick)");
  TFormEditFilter& editor = FilterEditor();
  editor.PrepareForm(filter);
  if (!runModal_(editor)) return;
  const tFrameFilter edited = editor.getFrameFilter();
  if (EditFilterOfList(filterSet_, row.Key, edited) == tListEdit::Replaced) {
    filterModel_->setRow(rows.front(), FilterRowOf(row.Index, filterSet_.getFilterByKey(edited.DictionaryKey())));
    invalidFilterCount_ = filterModel_->GreyCount();
  }
  UpdateNavigationCaptions();
}

void TFormTaskExtract::ButtonRemoveFilterClick() {
  const std::vector<int> rows = SelectedSourceRows(*ui_->VSTFilterList, *filterProxy_);
  if (rows.empty()) return;
  for (const int row : rows) {
    const std::string& key = filterModel_->Rows()[static_cast<std::size_t>(row)].Key;
    if (filterSet_.hasKey(key)) filterSet_.RemoveFilter(key);
  }
  filterModel_->removeRowsAt(rows);
  invalidFilterCount_ = filterModel_->GreyCount();
  UpdateNavigationCaptions();
  UpdateControlStates();
}

void TFormTaskExtract::AddFilterFromSummary(const tFrameFilter& filter) {
  if (filterSet_.AddFilter(filter)) RefreshFilterList();
}

void TFormTaskExtract::MenuFilterLookupClick() {
  if (store_ == nullptr || !store_->HasRecords()) return;
  TFormConversationSummary& summary = Summary();
  summary.SetConversationStore(store_);
  summary.SetTracefileList(fileList_);
  summary.SetMode(cmmExtractForm);
  summary.SetOnAddFilterToList([this](const tFrameFilter& filter) { AddFilterFromSummary(filter); });
  // The event is cleared however the picker ends.
  struct ClearEvent {
    TFormConversationSummary& summary;
    ~ClearEvent() { summary.SetOnAddFilterToList({}); }
  } clear{summary};
  runModal_(summary);
}

void TFormTaskExtract::MenuFilterFromFileClick() {
  TFormImportFilterFromFile& dialog = ImportDialog();
  if (!runModal_(dialog)) return;
  importOptions_ = dialog.OptionSet();
  const std::string filename = dialog.FileName();
  switch (dialog.ImportFileType()) {
    case iftBeacon: ImportFiltersFromBeaconFile(filename); break;
    case iftSnortAlert: ImportFiltersFromSnortAlertFile(filename); break;
    case iftCSV: ImportFiltersFromCSVFile(filename); break;
    // A file no reader takes is named with the reason, not passed over.
    case iftUnknown:
      if (!filename.empty()) ShowBox(BoxKind::Error, UnknownImportFileText(filename));
      break;
  }
}

void TFormTaskExtract::ButtonAddMetaDataClick() {
  TFormEditMetaData& dialog = MetaDataEditor();
  dialog.Clear();
  if (runModal_(dialog) && metadata_.Add(dialog.DataEntry())) RefreshMetaDataList();
  UpdateNavigationCaptions();
}

void TFormTaskExtract::ButtonEditMetaDataClick() {
  const std::vector<int> rows = SelectedSourceRows(*ui_->VSTMetaData, *metadataProxy_);
  if (rows.empty()) return;
  const tMetaDataRow row = metadataModel_->Rows()[static_cast<std::size_t>(rows.front())];
  const tMetaDataEntry* entry = metadata_.Find(row.Key);
  if (entry == nullptr)
    throw InvalidArgumentError("Metadata entry not found (TFormTaskExtract.ButtonEditMetaDataClick)");
  TFormEditMetaData& dialog = MetaDataEditor();
  dialog.setDataEntry(*entry);
  if (!runModal_(dialog)) return;
  const tMetaDataEntry edited = dialog.DataEntry();
  if (ApplyMetaDataEdit(metadata_, row.Key, edited) == tListEdit::Replaced)
    metadataModel_->setRow(rows.front(), MetaDataRowOf(row.Index, edited));
  UpdateNavigationCaptions();
}

void TFormTaskExtract::ButtonRemoveMetaDataClick() {
  const std::vector<int> rows = SelectedSourceRows(*ui_->VSTMetaData, *metadataProxy_);
  if (rows.empty()) return;
  for (const int row : rows) metadata_.Remove(metadataModel_->Rows()[static_cast<std::size_t>(row)].Key);
  metadataModel_->removeRowsAt(rows);
  UpdateNavigationCaptions();
  UpdateControlStates();
}

void TFormTaskExtract::MenuImportFromSnortAlertFileClick() {
  FileDialogRequest request;
  request.title = "Select Snort alert file";
  request.filter = "Snort Alert Log (*.ids;snort*)|*.ids;snort*.*|Any File (*.*)|*.*";
  // A file name as the start: the dialog opens in the current folder with it proposed.
  request.start = "alert.ids";
  const std::vector<std::string> files = Dialogs().OpenFiles(request);
  if (!files.empty()) ImportMetaDataFromSnortAlertFile(files.front());
}

// ---- Imports ------------------------------------------------------------------------------------

void TFormTaskExtract::ShowProgress(const std::string& text) {
  ui_->PanelFilterMessage->setCaption(QString::fromStdString(text));
  ui_->PanelFilterMessage->setHidden(false);
}

void TFormTaskExtract::HideProgress() {
  ui_->PanelFilterMessage->setHidden(true);
  ui_->PanelFilterMessage->setCaption({});
}

void TFormTaskExtract::MergeImportedFilters(const tFilterSet& imported) {
  if (filterSet_.AddFilterSet(imported) > 0) RefreshFilterList();
  UpdateNavigationCaptions();
}

void TFormTaskExtract::AddMetaDataEntries(const tMetaDataSet& entries) {
  for (const tMetaDataEntry& entry : entries) metadata_.Add(entry);
  RefreshMetaDataList();
}

namespace {

// Hides the progress panel however an import ends.
template <class Hide>
struct HideAtEnd {
  Hide hide;
  ~HideAtEnd() { hide(); }
};
template <class Hide>
HideAtEnd(Hide) -> HideAtEnd<Hide>;

}  // namespace

void TFormTaskExtract::ImportFiltersFromBeaconFile(const std::string& filename) {
  bool abort = false;
  BusyScope busy([&abort] { abort = true; });
  HideAtEnd hide{[this] { HideProgress(); }};
  tBeaconFile beacon(filename);
  beacon.setIgnoreSYN(importOptions_.IgnoreSYN);
  beacon.setIgnoreICMP(importOptions_.IgnoreICMP);
  beacon.setOnBeaconsPercentProcessed(
      [this, &abort](tBeaconFile& sender, std::uint64_t size, std::int32_t filters, std::int32_t percentage) {
        if (size > kBeaconPanelMinimumBytes) ShowProgress(BeaconProgressText(percentage, filters));
        QApplication::processEvents();
        if (abort) sender.Abort();
      });
  const tBeaconReadResult result = beacon.DetermineFilterList();
  if (abort || result.Aborted) return;
  if (!result.ErrorText.empty()) {
    ShowBox(BoxKind::Error, WithErrorPrefix(result.ErrorText));
    return;
  }
  if (!ui_->PanelFilterMessage->isHidden()) {
    ShowProgress(BeaconDoneText(beacon.FilterList().count()));
    QApplication::processEvents();
  }
  MergeImportedFilters(beacon.FilterList());
}

void TFormTaskExtract::ImportFiltersFromCSVFile(const std::string& filename) {
  BusyScope busy;
  tCSVFilterFile csv(filename, importOptions_.CSVParseMode, importOptions_.CSVSeparator);
  const tCSVReadResult result = csv.execute();
  if (!result.Succeeded()) {
    ShowBox(BoxKind::Error, WithErrorPrefix(result.ErrorText));
    return;
  }
  MergeImportedFilters(csv.FilterList());
}

void TFormTaskExtract::ImportFiltersFromSnortAlertFile(const std::string& filename) {
  bool abort = false;
  BusyScope busy([&abort] { abort = true; });
  HideAtEnd hide{[this] { HideProgress(); }};
  // The reader's progress counts a text log's lines: the percentage is shown by the file's size.
  const bool showPercentage = FileSizeOnDisk(filename) > kSnortPercentageMinimumBytes;
  ShowProgress({});
  const tSnortImportResult result = ImportSnortAlerts(
      filename, importOptions_,
      [this, &abort, showPercentage](tSnortAlertParser& sender, std::uint64_t, std::int32_t alerts,
                                     std::int32_t percentage) {
        if (showPercentage) ShowProgress(SnortProgressText(percentage, alerts));
        QApplication::processEvents();
        if (abort) sender.Abort();
      });
  if (abort) return;
  if (!result.Succeeded()) {
    ShowBox(BoxKind::Error, WithErrorPrefix(result.ErrorText));
    return;
  }
  ShowProgress(SnortDoneText(result.AlertCount));
  QApplication::processEvents();
  MergeImportedFilters(result.Filters);
  if (importOptions_.AutoImportMetaData) AddMetaDataEntries(result.MetaData);
  if (!result.Warning.empty()) warn_(result.Warning);
}

void TFormTaskExtract::ImportMetaDataFromSnortAlertFile(const std::string& filename) {
  BusyScope busy;
  const tSnortImportResult result = ImportSnortAlerts(filename, tImportOptionSet{});
  if (!result.Succeeded()) {
    ShowBox(BoxKind::Error, WithErrorPrefix(result.ErrorText));
    return;
  }
  AddMetaDataEntries(result.MetaData);
  UpdateNavigationCaptions();
  if (!result.Warning.empty()) warn_(result.Warning);
}

// ---- Dropped files ------------------------------------------------------------------------------

void TFormTaskExtract::WMDropFiles(const std::vector<std::string>& files) {
  const int page = CurrentPage();
  const std::string intelDB = IntelDBName();
  // The files the page takes no reader for, told in one box after the others are imported.
  std::string unrecognised;
  for (const std::string& file : files) {
    const tDropAction action = RouteDroppedFile(file, page, intelDB);
    if (action == tDropAction::Ignore) continue;
    importOptions_.initialize();
    switch (action) {
      case tDropAction::BeaconFilters: ImportFiltersFromBeaconFile(file); break;
      case tDropAction::CSVFilters:
        importOptions_.CSVParseMode = cpmAuto;
        ImportFiltersFromCSVFile(file);
        break;
      case tDropAction::SnortFilters: ImportFiltersFromSnortAlertFile(file); break;
      case tDropAction::SnortMetaData: ImportMetaDataFromSnortAlertFile(file); break;
      case tDropAction::Unrecognised:
        unrecognised += (unrecognised.empty() ? "" : "\n") + UnrecognisedDropText(file, page);
        break;
      case tDropAction::Ignore: break;
    }
  }
  if (!unrecognised.empty()) ShowBox(BoxKind::Error, unrecognised);
}

void TFormTaskExtract::dragEnterEvent(QDragEnterEvent* event) {
  const int page = CurrentPage();
  if ((page == kFilterPage || page == kMetaDataPage) && !LocalFiles(event->mimeData()).empty() &&
      !BusyScope::IsBusy())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFormTaskExtract::dragMoveEvent(QDragMoveEvent* event) {
  const int page = CurrentPage();
  if (page == kFilterPage || page == kMetaDataPage)
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFormTaskExtract::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = LocalFiles(event->mimeData());
  event->acceptProposedAction();
  RunCommand([this, &files] { WMDropFiles(files); });
}

}  // namespace vvd::desktop
