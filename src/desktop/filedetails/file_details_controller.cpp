#include "desktop/filedetails/file_details_controller.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <string>
#include <vector>

#include "desktop/filedetails/file_details_texts.h"
#include "desktop/filedetails/pcapng_structure.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/command_guard.h"
#include "desktop/app/form_main.h"
#include "fileset/tracefile_set_loader.h"
#include "ui_form_main.h"

namespace vvd::desktop {
namespace {

constexpr int kSelectionTimerMs = 50;

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void AddRows(QStandardItem& parent, const std::vector<DetailNode>& nodes, std::vector<QStandardItem*>& expand) {
  for (const DetailNode& node : nodes) {
    auto* name = new QStandardItem(Text(node.Name));
    auto* value = new QStandardItem(Text(node.Value));
    for (QStandardItem* item : {name, value}) {
      item->setEditable(false);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    parent.appendRow({name, value});
    if (node.Expanded) expand.push_back(name);
    AddRows(*name, node.Children, expand);
  }
}

}  // namespace

FileDetailsController::FileDetailsController(TFormMain& main, FileListController& fileList)
    : main_(main), fileList_(fileList) {
  setObjectName("FileDetailsController");
  Ui::TFormMain& ui = main_.Controls();
  structure_ = new QStandardItemModel(this);
  structure_->setObjectName("FileDetailsStructureModel");
  structure_->setHorizontalHeaderLabels({"Name", "Value"});
  ui.VSTFileDetails->setModel(structure_);
  ui.VSTFileDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ui.ButtonQuickInfoScanNow->hide();
  ui.ButtonQuickInfoScanNow->setEnabled(false);
  selectionTimer_.setParent(this);
  selectionTimer_.setObjectName("TimerScanNowButtonStatus");
  selectionTimer_.setSingleShot(true);
  selectionTimer_.setInterval(kSelectionTimerMs);
  connect(&selectionTimer_, &QTimer::timeout, this, [this] { OnSelectionTimer(); });
  ConnectSelection();
  ConnectCommand(ui.ButtonPCAPngScanNow, &QPushButton::clicked, this, [this] { ButtonPCAPngScanNowClick(); });
  ConnectCommand(ui.MenuPopupMainRemoveFiles, &QAction::triggered, this, [this] { RemoveSelectedFiles(); });
  connect(&main_.PopupMenuFilelist(), &QMenu::aboutToShow, this, [this] { UpdatePopupMenu(); });
  ui.VSTTraceFilelist->installEventFilter(this);
  ConnectFileCommands();
  ClearFileDetails();
  UpdatePopupMenu();
}

FileDetailsController::~FileDetailsController() = default;

void FileDetailsController::ConnectSelection() {
  Ui::TFormMain& ui = main_.Controls();
  QTreeView& list = *ui.VSTTraceFilelist;
  connect(&list, &QAbstractItemView::clicked, this, [this] { OnListClick(); });
  // The view keeps its selection model when the list model is reset.
  connect(list.selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { OnCurrentChanged(); });
  connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    selectionTimer_.start();
    UpdatePopupMenu();
  });
  // A rebuilt list has no selection (and a model reset announces no selection change).
  connect(list.model(), &QAbstractItemModel::modelReset, this, [this] {
    selectionTimer_.start();
    UpdatePopupMenu();
  });
}

void FileDetailsController::OnListClick() {
  const std::vector<tTracefileEntry*> selected = fileList_.SelectedEntries();
  if (selected.empty()) {
    current_ = nullptr;
    return;
  }
  if (selected.front() != current_) ShowFileDetails(*selected.front());
}

void FileDetailsController::OnCurrentChanged() {
  const QModelIndex index = main_.Controls().VSTTraceFilelist->currentIndex();
  if (!index.isValid()) return;
  tTracefileEntry* entry = fileList_.Model().Row(index.row()).Entry;
  if (entry != nullptr && entry != current_) ShowFileDetails(*entry);
}

void FileDetailsController::OnSelectionTimer() {
  selectionTimer_.stop();
  Ui::TFormMain& ui = main_.Controls();
  const bool anySelected = ui.VSTTraceFilelist->selectionModel()->hasSelection();
  const bool scanNow = anySelected && main_.TraceSetLoader().TotalStatsIncomplete();
  ui.ButtonQuickInfoScanNow->setVisible(scanNow);
  ui.ButtonQuickInfoScanNow->setEnabled(scanNow);
  if (!anySelected) ClearFileDetails();
}

void FileDetailsController::ShowTexts(const FileDetailsTexts& texts) {
  Ui::TFormMain& ui = main_.Controls();
  const std::pair<QLabel*, const std::string*> labels[] = {
      {ui.LabelValueFilename, &texts.Filename},
      {ui.LabelValueScanStatus, &texts.ScanStatus},
      {ui.LabelValuePacketCount, &texts.PacketCount},
      {ui.LabelValueFirstFrame, &texts.FirstFrame},
      {ui.LabelValueLastFrame, &texts.LastFrame},
      {ui.LabelValueTraceDuration, &texts.TraceDuration},
      {ui.LabelValueFrameSlided, &texts.FrameSlided},
      {ui.LabelValueStrictTimeOrder, &texts.StrictTimeOrder},
      {ui.LabelValueMinFrameSize, &texts.MinFrameSize},
      {ui.LabelValueMaxFrameSize, &texts.MaxFrameSize},
      {ui.LabelValueAverageFrameSize, &texts.AverageFrameSize},
      {ui.LabelValueDataSize, &texts.DataSize},
      {ui.LabelValueFrameComments, &texts.FrameComments},
      {ui.LabelValueHeaderOverhead, &texts.HeaderOverhead},
      {ui.LabelValueSlicedDataSize, &texts.SlicedDataSize},
      {ui.LabelValueFileComment, &texts.FileComment},
      {ui.LabelValueInterfaceCount, &texts.InterfaceCount},
  };
  static_assert(std::size(labels) == kFileDetailsTextCount);
  for (const auto& [label, text] : labels) label->setText(Text(*text));
}

void FileDetailsController::ClearFileDetails() {
  current_ = nullptr;
  ShowTexts(ClearedFileDetails());
  Ui::TFormMain& ui = main_.Controls();
  structure_->removeRows(0, structure_->rowCount());
  ui.PageControlMainDetails->setTabVisible(ui.PageControlMainDetails->indexOf(ui.TabSheetPCAPngDetails), false);
}

void FileDetailsController::ShowFileDetails(tTracefileEntry& entry) {
  current_ = &entry;
  const FileDetailsTexts texts = PresentFileDetails(FileDetailsFactsOf(entry));
  ShowTexts(texts);
  Ui::TFormMain& ui = main_.Controls();
  ui.ButtonQuickInfoScanNow->setVisible(texts.ScanNowShown);
  ui.ButtonQuickInfoScanNow->setEnabled(texts.ScanNowShown);
  QTabWidget& pages = *ui.PageControlMainDetails;
  const int structureTab = pages.indexOf(ui.TabSheetPCAPngDetails);
  if (entry.TracefileType() == cfPCAPng) {
    pages.setTabVisible(structureTab, true);
    if (pages.currentWidget() == ui.TabSheetProcessingStatus) pages.setCurrentWidget(ui.TabSheetQuickInfo);
    ShowStructure(entry);
  } else {
    pages.setTabVisible(structureTab, false);
    pages.setCurrentWidget(ui.TabSheetQuickInfo);
  }
}

void FileDetailsController::ShowStructure(tTracefileEntry& entry) {
  Ui::TFormMain& ui = main_.Controls();
  structure_->removeRows(0, structure_->rowCount());
  const bool scanned = entry.PCAPngStructRead();
  // The tree and the note share the page's cell: exactly one of them shows.
  ui.VSTFileDetails->setVisible(scanned);
  ui.PanelPCAPngNotScanned->setVisible(!scanned);
  if (!scanned) return;
  std::vector<QStandardItem*> expand;
  ui.VSTFileDetails->setUpdatesEnabled(false);
  AddRows(*structure_->invisibleRootItem(), BuildPcapngStructure(PcapngStructureFactsOf(entry)), expand);
  for (QStandardItem* item : expand) ui.VSTFileDetails->setExpanded(item->index(), true);
  ui.VSTFileDetails->resizeColumnToContents(0);
  ui.VSTFileDetails->setUpdatesEnabled(true);
}

void FileDetailsController::ButtonPCAPngScanNowClick() {
  const QModelIndex index = main_.Controls().VSTTraceFilelist->currentIndex();
  if (!index.isValid()) return;
  tTracefileEntry* entry = fileList_.Model().Row(index.row()).Entry;
  if (entry == nullptr) return;
  fileList_.ScanPCAPngStructure(*entry);
  ShowFileDetails(*entry);
}

void FileDetailsController::UpdatePopupMenu() {
  Ui::TFormMain& ui = main_.Controls();
  const std::vector<tTracefileEntry*> selected = fileList_.SelectedEntries();
  const bool anyNotScanned = std::any_of(selected.begin(), selected.end(),
                                         [](const tTracefileEntry* entry) { return !entry->ConversationsScanned(); });
  const FileListPopupState state = FileListPopupRule(selected.size(), anyNotScanned);
  ui.MenuPopupMainRemoveFiles->setEnabled(state.SelectionCommandsEnabled);
  ui.MenuPopupMainRemoveFiles->setText(QString::fromUtf8(state.RemoveCaption.data(),
                                                         static_cast<qsizetype>(state.RemoveCaption.size())));
  ui.MenuPopupMainScanFiles->setEnabled(state.ScanEnabled);
  ui.MenuPopupMainScanFiles->setText(QString::fromUtf8(state.ScanCaption.data(),
                                                       static_cast<qsizetype>(state.ScanCaption.size())));
  for (QAction* action : {ui.MenuPopupMainSetFileTimeToFirstFrame, ui.MenuPopupMainSetFileTimeToLastFrame,
                          ui.MenuPopupMainExportCommentToDescription, ui.MenuPopupMainRenameFile, ui.MenuRenameFiles})
    action->setEnabled(state.SelectionCommandsEnabled);
  for (const char* name : {"MenuPopupMainSetFileTime", "MenuPopupMainFileComments"})
    if (auto* menu = main_.PopupMenuFilelist().findChild<QMenu*>(name))
      menu->menuAction()->setEnabled(state.SelectionCommandsEnabled);
  ui.MenuPopupMainAddFiles->setEnabled(true);
  ui.MenuPopupMainAddDirectory->setEnabled(true);
}

void FileDetailsController::RemoveSelectedFiles() {
  const std::vector<tTracefileEntry*> selected = fileList_.SelectedEntries();
  if (selected.empty()) return;
  BusyScope busy;
  std::vector<std::string> names;
  names.reserve(selected.size());
  for (const tTracefileEntry* entry : selected) {
    if (entry == current_) ClearFileDetails();
    names.push_back(entry->FullName());
  }
  // No row may point at an entry the set is about to free.
  fileList_.Model().Reset({});
  tTracefileSetLoader& set = main_.TraceSetLoader();
  set.RemoveFiles(names);
  set.UpdateConversationStore();
  fileList_.UpdateCommunicationDetailsMenu();
  fileList_.SortAndShowFileList();
  main_.StatusPanel(3).clear();
  UpdatePopupMenu();
}

bool FileDetailsController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      watched == main_.Controls().VSTTraceFilelist) {
    RunCommand([this] { RemoveSelectedFiles(); });
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace vvd::desktop
