/*
 * Fills the file details pane from two sides: the facts of one current file, and the progress of a
 * scan or task run. Selection events set current_, a pointer this class does not own, and
 * ShowFileDetails or ClearFileDetails redraw the page for it; ForgetFile has to be called before
 * that entry is destroyed. The progress methods write to the processing status tab and leave
 * current_ alone. Run figures can change very often, so ShowRunProgress holds back their painting
 * until the PaintPacer's tick releases them together.
 */
#include "desktop/filedetails/file_details_controller.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextCursor>
#include <QTreeView>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/general_helpers.h"
#include "base/user_texts.h"
#include "desktop/filedetails/file_details_pane.h"
#include "desktop/filedetails/file_details_texts.h"
#include "desktop/filedetails/pcapng_structure.h"
#include "desktop/shell/paint_pacer.h"
#include "fileset/tracefile_entry.h"
#include "ui_file_details_pane.h"

namespace vvd::desktop {
namespace {

// The length is passed along because a string_view need not end in a zero character.
QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The controls a run's progress changes (ShowRunProgress).
std::vector<QWidget*> RunFigures(Ui::FileDetailsPane& ui) {
  // HoldRunFigures and ReleaseRunFigures both walk this list. A control that ShowRunProgress
  // writes but that is missing here would not be held back and could repaint on every call.
  return {ui.LabelValueCurrentStatus,
          ui.LabelValueCurrentFilename,
          ui.LabelValueCurrentScanFpS,
          ui.ProgressBarTotal,
          ui.LabelValueTaskDetailsActiveWriterCount,
          ui.LabelValueTaskDetailsMaxWriterCount,
          ui.LabelValueTaskDetailsFilesCreated,
          ui.LabelValueTaskDetailsTotalFramesRead,
          ui.LabelValueTaskDetailsFramesWritten};
}

// Adds the nodes depth first. Expansion belongs to the view, not to the items, so the recursion
// only collects the name items to open and ShowStructure opens them afterwards.
void AddRows(QStandardItem& parent, const std::vector<DetailNode>& nodes, std::vector<QStandardItem*>& expand) {
  for (const DetailNode& node : nodes) {
    auto* name = new QStandardItem(Text(node.Name));
    auto* value = new QStandardItem(Text(node.Value));
    for (QStandardItem* item : {name, value}) {
      item->setEditable(false);
      item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // The parent takes ownership of both items, so they need no delete; the pointers in expand are
    // good until the rows are removed.
    parent.appendRow({name, value});
    if (node.Expanded) expand.push_back(name);
    AddRows(*name, node.Children, expand);
  }
}

}  // namespace

FileDetailsController::FileDetailsController(FileDetailsPane& pane)
    : QObject(&pane), ui_(*pane.ui_), pages_(pane) {
  setObjectName("FileDetailsController");
  structure_ = new QStandardItemModel(this);
  structure_->setObjectName("FileDetailsStructureModel");
  structure_->setHorizontalHeaderLabels({"Name", "Value"});
  ui_.VSTFileDetails->setModel(structure_);
  ui_.VSTFileDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Visibility and enabled state of this button are changed together, here as in SelectionSettled,
  // HideScanNow and ShowFileDetails.
  ui_.ButtonQuickInfoScanNow->hide();
  ui_.ButtonQuickInfoScanNow->setEnabled(false);
  ui_.ButtonAbortScan->setEnabled(false);
  // The window connects these to the work they ask for, under the command guard.
  connect(ui_.ButtonQuickInfoScanNow, &QPushButton::clicked, this, &FileDetailsController::scanNowClicked);
  connect(ui_.ButtonPCAPngScanNow, &QPushButton::clicked, this, &FileDetailsController::structureScanClicked);
  connect(ui_.ButtonAbortScan, &QPushButton::clicked, this, &FileDetailsController::abortClicked);
  // Ends a hold during a run. Without it the figures would stay frozen until StartTotalProgress or
  // ShowRunDetails released them.
  connect(&PaintPacer::Instance(), &PaintPacer::Tick, this, &FileDetailsController::ReleaseRunFigures);
  // Needs structure_ to exist, so it comes after the model is created.
  ClearFileDetails();
}

// As a child of the pane this object can be deleted by the pane's QObject base, after the pane's
// own members are gone, so a destructor body must not use ui_ or pages_.
FileDetailsController::~FileDetailsController() = default;

void FileDetailsController::FileClicked(tTracefileEntry* firstSelected) {
  if (firstSelected == nullptr) {
    // Only the pointer is dropped; the old texts stay on the page until SelectionSettled(false) or
    // ClearFileDetails empties it.
    current_ = nullptr;
    return;
  }
  // A click on the file already shown changes nothing, not even the open tab; RefreshFileDetails
  // is the way to redraw it.
  if (firstSelected != current_) ShowFileDetails(*firstSelected);
}

void FileDetailsController::FileFocused(tTracefileEntry* entry) {
  if (entry != nullptr && entry != current_) ShowFileDetails(*entry);
}

void FileDetailsController::SelectionSettled(bool anySelected) {
  // The empty optional lets SettledScanNowShown tell "no current file" from "statistics not read
  // yet".
  const bool scanNowOffered = SettledScanNowShown(
      anySelected, current_ != nullptr ? std::optional<bool>(current_->PacketStatisticsRead()) : std::nullopt);
  ui_.ButtonQuickInfoScanNow->setVisible(scanNowOffered);
  ui_.ButtonQuickInfoScanNow->setEnabled(scanNowOffered);
  // Comes last because it sets current_ to null, which the question above still needs. It does not
  // touch the button.
  if (!anySelected) ClearFileDetails();
}

void FileDetailsController::RefreshFileDetails() {
  if (current_ != nullptr) ShowFileDetails(*current_);
}

void FileDetailsController::ForgetFile(const tTracefileEntry* entry) {
  // Only the addresses are compared. If the current entry went away without this call,
  // RefreshFileDetails would follow a dangling pointer.
  if (entry != nullptr && entry == current_) ClearFileDetails();
}

void FileDetailsController::HideScanNow() {
  ui_.ButtonQuickInfoScanNow->hide();
  ui_.ButtonQuickInfoScanNow->setEnabled(false);
}

void FileDetailsController::ShowTexts(const FileDetailsTexts& texts) {
  const std::pair<QLabel*, const std::string*> labels[] = {
      {ui_.LabelValueFilename, &texts.Filename},
      {ui_.LabelValueScanStatus, &texts.ScanStatus},
      {ui_.LabelValuePacketCount, &texts.PacketCount},
      {ui_.LabelValueFirstFrame, &texts.FirstFrame},
      {ui_.LabelValueLastFrame, &texts.LastFrame},
      {ui_.LabelValueTraceDuration, &texts.TraceDuration},
      {ui_.LabelValueFrameSlided, &texts.FrameSlided},
      {ui_.LabelValueStrictTimeOrder, &texts.StrictTimeOrder},
      {ui_.LabelValueMinFrameSize, &texts.MinFrameSize},
      {ui_.LabelValueMaxFrameSize, &texts.MaxFrameSize},
      {ui_.LabelValueAverageFrameSize, &texts.AverageFrameSize},
      {ui_.LabelValueDataSize, &texts.DataSize},
      {ui_.LabelValueFrameComments, &texts.FrameComments},
      {ui_.LabelValueHeaderOverhead, &texts.HeaderOverhead},
      {ui_.LabelValueSlicedDataSize, &texts.SlicedDataSize},
      {ui_.LabelValueFileComment, &texts.FileComment},
      {ui_.LabelValueInterfaceCount, &texts.InterfaceCount},
  };
  // Stops the build when the number of rows and kFileDetailsTextCount differ. It cannot tell
  // whether a label is paired with the right text.
  static_assert(std::size(labels) == kFileDetailsTextCount);
  for (const auto& [label, text] : labels) label->setText(Text(*text));
}

void FileDetailsController::ClearFileDetails() {
  current_ = nullptr;
  ShowTexts(ClearedFileDetails());
  // Only the rows are removed; the model's clear() would take the "Name" and "Value" headers with
  // them.
  structure_->removeRows(0, structure_->rowCount());
  pages_.setTabVisible(pages_.indexOf(ui_.TabSheetPCAPngDetails), false);
}

void FileDetailsController::ShowFileDetails(tTracefileEntry& entry) {
  current_ = &entry;
  const FileDetailsTexts texts = PresentFileDetails(FileDetailsFactsOf(entry));
  ShowTexts(texts);
  ui_.ButtonQuickInfoScanNow->setVisible(texts.ScanNowShown);
  ui_.ButtonQuickInfoScanNow->setEnabled(texts.ScanNowShown);
  const int structureTab = pages_.indexOf(ui_.TabSheetPCAPngDetails);
  if (entry.TracefileType() == cfPCAPng) {
    pages_.setTabVisible(structureTab, true);
    // A PCAPng file leaves the reader on the open tab, except that the processing status gives way
    // to QuickInfo. Any other type always switches to QuickInfo.
    if (pages_.currentWidget() == ui_.TabSheetProcessingStatus) pages_.setCurrentWidget(ui_.TabSheetQuickInfo);
    ShowStructure(entry);
  } else {
    pages_.setTabVisible(structureTab, false);
    pages_.setCurrentWidget(ui_.TabSheetQuickInfo);
  }
}

void FileDetailsController::ShowStructure(tTracefileEntry& entry) {
  // Done before the scanned test, so the rows of the previous file are gone even when this one has
  // no structure to show.
  structure_->removeRows(0, structure_->rowCount());
  const bool scanned = entry.PCAPngStructRead();
  // The tree and the note share the page's cell: exactly one of them shows.
  ui_.VSTFileDetails->setVisible(scanned);
  ui_.PanelPCAPngNotScanned->setVisible(!scanned);
  if (!scanned) return;
  std::vector<QStandardItem*> expand;
  // Painting is off while rows are added, opened and measured. A return added before the matching
  // call below would leave the tree frozen.
  ui_.VSTFileDetails->setUpdatesEnabled(false);
  AddRows(*structure_->invisibleRootItem(), BuildPcapngStructure(PcapngStructureFactsOf(entry)), expand);
  for (QStandardItem* item : expand) ui_.VSTFileDetails->setExpanded(item->index(), true);
  // Follows the expansion because the view measures the rows it has laid out, and children of
  // closed rows are not among them.
  ui_.VSTFileDetails->resizeColumnToContents(0);
  ui_.VSTFileDetails->setUpdatesEnabled(true);
}

// ---- ProcessingReport ------------------------------------------------------------------------------

void FileDetailsController::StartTotalProgress(int maximum) {
  // The total bar is one of the held figures; releasing it lets the new range show at once.
  ReleaseRunFigures();
  ui_.ProgressBarTotal->setRange(0, maximum);
  ui_.ProgressBarTotal->setValue(0);
}

void FileDetailsController::SetTotalProgress(std::int64_t position) {
  QProgressBar& total = *ui_.ProgressBarTotal;
  // QProgressBar ignores values outside its range, so a position past the end is brought back to
  // the maximum. Clamping before the cast also keeps large positions from wrapping: with a range
  // of 0 to 100, 5,000,000,000 shows as 100.
  total.setValue(static_cast<int>(std::clamp<std::int64_t>(position, total.minimum(), total.maximum())));
}

void FileDetailsController::SetAbortEnabled(bool enabled) { ui_.ButtonAbortScan->setEnabled(enabled); }

void FileDetailsController::ShowFileScan(const std::string& fileName, std::string_view status, bool firstFile) {
  ui_.LabelValueCurrentFilename->setText(QString::fromStdString(fileName));
  ui_.LabelValueCurrentStatus->setText(Text(status));
  // The counts start at 0 only with the first file; for later files the last figures stay until
  // ShowScanProgress or ShowScanEnd replaces them.
  if (firstFile) {
    for (QLabel* label : {ui_.LabelValueEthernetEndpoints, ui_.LabelValueIPv4Addresses, ui_.LabelValueIPv6Addresses,
                          ui_.LabelValueEthernetConversations, ui_.LabelValueIPv4Conversations,
                          ui_.LabelValueIPv6Conversations, ui_.LabelValueTCPConversations,
                          ui_.LabelValueUDPConversations})
      label->setText("0");
  }
  const int statusTab = pages_.indexOf(ui_.TabSheetProcessingStatus);
  pages_.setTabVisible(statusTab, true);
  pages_.setCurrentIndex(statusTab);
  ui_.PageControlProcessingStatusDetails->setCurrentWidget(ui_.TabSheetFileScanDetails);
  // Needed because ShowRunDetails hides this part for a run that is no extraction.
  ui_.PageControlProcessingStatusDetails->setVisible(true);
}

void FileDetailsController::ShowScanProgress(std::int32_t framesPerSecond, const tConversationCountTable& counts) {
  ui_.LabelValueCurrentScanFpS->setText(QString::fromStdString(ThousandsText(framesPerSecond)));
  ShowCounts(counts);
}

void FileDetailsController::ShowScanEnd(const std::string& fileName, const tConversationCountTable& counts) {
  ui_.LabelValueCurrentFilename->setText(QString::fromStdString(fileName));
  ShowCounts(counts);
}

// The rate comes as finished text and is shown as given, unlike the number ShowScanProgress
// formats.
void FileDetailsController::ShowScanFinished(std::string_view status, const std::string& framesPerSecond) {
  ui_.LabelValueCurrentStatus->setText(Text(status));
  ui_.LabelValueCurrentScanFpS->setText(QString::fromStdString(framesPerSecond));
}

void FileDetailsController::ShowCounts(const tConversationCountTable& counts) {
  const std::pair<QLabel*, std::int32_t> labels[] = {
      {ui_.LabelValueEthernetEndpoints, counts.EtherAddressCount},
      {ui_.LabelValueIPv4Addresses, counts.IPv4AddressCount},
      {ui_.LabelValueIPv6Addresses, counts.IPv6AddressCount},
      {ui_.LabelValueEthernetConversations, counts.EtherPairCount},
      {ui_.LabelValueIPv4Conversations, counts.IPv4PairCount},
      {ui_.LabelValueIPv6Conversations, counts.IPv6PairCount},
      {ui_.LabelValueTCPConversations, counts.TCPPairCount},
      {ui_.LabelValueUDPConversations, counts.UDPPairCount},
  };
  for (const auto& [label, count] : labels) label->setText(QString::fromStdString(ThousandsText(count)));
}

void FileDetailsController::ShowRunDetails(bool shown, bool extraction) {
  // A run's start and end show at once.
  ReleaseRunFigures();
  const int statusTab = pages_.indexOf(ui_.TabSheetProcessingStatus);
  // The tab's Abort stops the run as a confirmed close would: a long run must not show a dead
  // button.
  ui_.ButtonAbortScan->setEnabled(shown);
  if (!shown) {
    // QuickInfo first: the tab bar never has to pick a stand-in for the tab it loses.
    pages_.setCurrentWidget(ui_.TabSheetQuickInfo);
    pages_.setTabVisible(statusTab, false);
    // Undoes the hiding done for a run that was no extraction, so the part is there when the tab
    // next appears.
    ui_.PageControlProcessingStatusDetails->setVisible(true);
    return;
  }
  // ShowRunProgress delivers a percentage, while a scan may have left another maximum through
  // StartTotalProgress.
  ui_.ProgressBarTotal->setRange(0, 100);
  ui_.ProgressBarTotal->setValue(0);
  // Nothing of the scan or the run before stays on the page: each value waits for this run's.
  for (QLabel* label : {ui_.LabelValueCurrentFilename, ui_.LabelValueCurrentStatus, ui_.LabelValueCurrentScanFpS,
                        ui_.LabelValueTaskDetailsActiveWriterCount, ui_.LabelValueTaskDetailsMaxWriterCount,
                        ui_.LabelValueTaskDetailsFilesCreated, ui_.LabelValueTaskDetailsFramesWritten,
                        ui_.LabelValueTaskDetailsTotalFramesRead, ui_.LabelValueTaskDetailsMetaInfoMatches,
                        ui_.LabelValueTaskDetailsLastMetaInfoMatch})
    label->setText(kDetailNotAvailable);
  pages_.setTabVisible(statusTab, true);
  pages_.setCurrentIndex(statusTab);
  // The scan's conversation counts are no figures of a task: only an extraction has a page below.
  ui_.PageControlProcessingStatusDetails->setCurrentWidget(ui_.TabSheetExtractionDetails);
  ui_.PageControlProcessingStatusDetails->setVisible(extraction);
}

void FileDetailsController::HoldRunFigures() {
  // The first call of a burst freezes the figures; calls before the next release return here, so
  // the pacer's Hold is asked for once per burst.
  if (figuresHeld_) return;
  figuresHeld_ = true;
  for (QWidget* figure : RunFigures(ui_)) figure->setUpdatesEnabled(false);
  PaintPacer::Instance().Hold();
}

void FileDetailsController::ReleaseRunFigures() {
  // Makes the call harmless when nothing is held, as on a tick without run progress or at the
  // start of a scan.
  if (!figuresHeld_) return;
  figuresHeld_ = false;
  // Each is painted once, as it now stands.
  for (QWidget* figure : RunFigures(ui_)) figure->setUpdatesEnabled(true);
}

void FileDetailsController::ShowRunProgress(const RunDetailTexts& texts) {
  // Must precede the first setText, or that change could be painted on its own.
  HoldRunFigures();
  // A missing value leaves the label as it is: the last known figure, or the text ShowRunDetails
  // put there at the start.
  const auto set = [](QLabel* label, const std::optional<std::string>& text) {
    if (text) label->setText(QString::fromStdString(*text));
  };
  ui_.LabelValueCurrentStatus->setText(QString::fromStdString(texts.Status));
  ui_.LabelValueCurrentFilename->setText(QString::fromStdString(texts.FileName));
  set(ui_.LabelValueCurrentScanFpS, texts.FramesPerSecond);
  // Relies on the range of 0 to 100 that ShowRunDetails sets, so that call has to come before the
  // first progress.
  ui_.ProgressBarTotal->setValue(texts.TotalPercent);
  set(ui_.LabelValueTaskDetailsActiveWriterCount, texts.ActiveWriterCount);
  set(ui_.LabelValueTaskDetailsMaxWriterCount, texts.MaxWriterCount);
  set(ui_.LabelValueTaskDetailsFilesCreated, texts.FilesCreated);
  set(ui_.LabelValueTaskDetailsTotalFramesRead, texts.TotalFramesRead);
  set(ui_.LabelValueTaskDetailsFramesWritten, texts.FramesWritten);
}

void FileDetailsController::ShowQuickInfo() { pages_.setCurrentWidget(ui_.TabSheetQuickInfo); }

void FileDetailsController::AppendLog(const std::string& line) {
  QPlainTextEdit& log = *ui_.RichEditLog;
  QScrollBar& across = *log.horizontalScrollBar();
  QScrollBar& down = *log.verticalScrollBar();
  // Kept so that the sideways position can be put back at the end, since moving the cursor may
  // scroll the page across.
  const int column = across.value();
  // The page follows its lines unless its reader scrolled up or selected text: while it is not
  // shown, or shows its end, and nothing is selected.
  QTextCursor cursor = log.textCursor();
  // Taken before the append, which can raise the scroll bar's maximum and make a page that was at
  // its end look scrolled up.
  const bool following = (!log.isVisible() || down.value() >= down.maximum()) && !cursor.hasSelection();
  // The page is read by users: the routines that raised an error stay in the log file only.
  // Line by line (a scan hands its lines over together): a quote never spans two of them.
  std::string shown;
  shown.reserve(line.size());
  // The test is <= so that a text ending in a line break keeps its empty last line: "a\n" runs
  // with start 0 and 2, then stops at 3. When no further break is found, min turns npos into the
  // text's size.
  for (std::size_t start = 0; start <= line.size();) {
    const std::size_t end = std::min(line.find('\n', start), line.size());
    if (start > 0) shown += '\n';
    shown += WithoutRoutineNames(std::string_view(line).substr(start, end - start));
    start = end + 1;
  }
  log.appendPlainText(QString::fromStdString(shown));
  if (following) {
    // At the start of the last line, not at its end: the page (also when it is next shown)
    // scrolls down to the cursor, and a line wider than the page would otherwise take the view
    // across to its end and hide where every line begins.
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    // cursor is a copy, so the page moves only with this call; a reader who scrolled up or
    // selected text keeps both.
    log.setTextCursor(cursor);
  }
  across.setValue(column);
}

}  // namespace vvd::desktop
