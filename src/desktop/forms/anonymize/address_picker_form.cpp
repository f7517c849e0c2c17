/*
 * Runs a dialog in which addresses are picked from a sorted list and given replacements in a grid.
 * PrepareValues stores the texts and their kind, and showing the dialog loads them and empties the
 * grid, so it has to be called before the dialog is shown. Adding an address appends a row with an
 * empty replacement. Changes to the grid recheck the replacements, colour them and set the Okay
 * button, and the caller reads the pairs back from the grid afterwards.
 */
#include "desktop/forms/anonymize/address_picker_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include "desktop/forms/anonymize/address_picker_logic.h"
#include "desktop/forms/anonymize/picker_list_view.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/shell/command_guard.h"
#include "ui_address_picker_form.h"

namespace vvd::desktop::anon {
namespace {

// Hexadecimal digits, the colon of MAC and IPv6 addresses and the dot of IPv4 addresses. The
// filter only limits what can be typed; whether the value is complete is decided in UpdateOkay.
constexpr std::string_view kPickerGridCharacters = "0123456789ABCDEFabcdef:.";

// The grid's editors take only address characters.
class tFilteredCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The cast gives null for an editor that is not a line edit, and such an editor stays
    // unfiltered.
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) InstallKeyFilter(*edit, kPickerGridCharacters);
    return editor;
  }
};

}  // namespace

TFormSelectAddresses::TFormSelectAddresses(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormSelectAddresses>()) {
  ui_->setupUi(this);
  texts_ = new tPickerTextModel(this);
  ui_->VSTAddressList->setModel(texts_);
  auto& grid = *ui_->ValueListEditorReplacementList;
  grid.setHorizontalHeaderLabels({QStringLiteral("Original"), QStringLiteral("Replacement")});
  // A view does not take ownership of its delegate, so the grid is made the parent that deletes
  // it. Only the replacement column gets the filter.
  grid.setItemDelegateForColumn(1, new tFilteredCellDelegate(&grid));
  statusPanel1_ = new QLabel(this);
  statusPanel2_ = new QLabel(this);
  statusPanel2_->setObjectName(QStringLiteral("StatusPanelSearch"));
  ui_->StatusBar->addWidget(statusPanel1_, 1);
  ui_->StatusBar->addWidget(statusPanel2_, 2);
  // The timer repeats, so onTimeClearSearchStatus has to stop it.
  timerClearSearchStatus_.setSingleShot(false);
  connect(&timerClearSearchStatus_, &QTimer::timeout, this, [this] { onTimeClearSearchStatus(); });
  // Has to follow setModel, which gives the view a new selection model; a connection made earlier
  // would be to the old one.
  connect(ui_->VSTAddressList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { onChangeVSTAddressList(); });
  connect(ui_->VSTAddressList, &tPickerListView::searching, this,
          [this](const QString& s) { onVSTAddressListIncrementalSearch(s); });
  ConnectCommand(ui_->ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
  ConnectCommand(ui_->VSTAddressList, &QAbstractItemView::doubleClicked, this, [this] { onDblClickVSTAddressList(); });
  connect(&grid, &QTableWidget::itemChanged, this, [this] {
    UpdateValueColours();
    UpdateOkay();
  });
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TFormSelectAddresses::~TFormSelectAddresses() = default;

// Like the other overloads, stores texts and kind together, since the kind decides how
// replacements are checked. The visible list does not change until FillList runs.
void TFormSelectAddresses::PrepareValues(const tMACEndpointList& list) {
  prepared_ = PickerTexts(list);
  kind_ = tETMACAddress;
}
void TFormSelectAddresses::PrepareValues(const tIPv4EndpointList& list) {
  prepared_ = PickerTexts(list);
  kind_ = tETIPv4Address;
}
void TFormSelectAddresses::PrepareValues(const tIPv6EndpointList& list) {
  prepared_ = PickerTexts(list);
  kind_ = tETIPv6Address;
}
void TFormSelectAddresses::PrepareValues(const tIPv4ConversationList& list) {
  prepared_ = PickerTexts(list);
  kind_ = tETIPv4Conversation;
}
void TFormSelectAddresses::PrepareValues(const tIPv6ConversationList& list) {
  prepared_ = PickerTexts(list);
  kind_ = tETIPv6Conversation;
}

// Fills the list before the base class handles the event. As this happens on showing, rows from an
// earlier use of the dialog do not carry over.
void TFormSelectAddresses::showEvent(QShowEvent* event) {
  FillList();
  QDialog::showEvent(event);
}

void TFormSelectAddresses::FillList() {
  ui_->ValueListEditorReplacementList->clearRows();
  // Sorts a copy, so prepared_ keeps the order of the source list.
  std::vector<std::string> texts = prepared_;
  SortPickerTexts(texts);
  texts_->setTexts(std::move(texts));
  ui_->ButtonAdd->setEnabled(false);
  // The grid has just been emptied, so no replacement can fail the check, and accepting without a
  // choice is allowed.
  ui_->ButtonOkay->setEnabled(true);
  statusPanel2_->clear();
  timerClearSearchStatus_.setInterval(QApplication::keyboardInputInterval());
}

std::vector<std::pair<std::string, std::string>> TFormSelectAddresses::getReplacementPairs() const {
  const auto& grid = *ui_->ValueListEditorReplacementList;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int row = 0; row < grid.rowCount(); ++row) {
    pairs.emplace_back(grid.key(row).toStdString(), grid.value(row).toStdString());
  }
  return pairs;
}

void TFormSelectAddresses::ButtonAddClick() {
  // The button adds single addresses only; for a conversation kind it does nothing.
  if (kind_ != tETMACAddress && kind_ != tETIPv4Address && kind_ != tETIPv6Address) return;
  // In the order the rows were selected.
  for (const QModelIndex& index : ui_->VSTAddressList->selectionModel()->selectedIndexes()) {
    // The view's row number is used directly as an index into the texts, so the model must show
    // them in exactly that order.
    AddRow(texts_->Texts()[static_cast<std::size_t>(index.row())]);
  }
}

void TFormSelectAddresses::AddRow(const std::string& text) {
  // Keeps itemChanged from firing while the row is being built. The two updates its handler would
  // make are therefore called by hand below.
  const QSignalBlocker blocker(ui_->ValueListEditorReplacementList);
  ui_->ValueListEditorReplacementList->appendRow(QString::fromStdString(text), QString());
  UpdateValueColours();
  UpdateOkay();
}

// The first failing replacement disables the button and ends the search, so one bad row among many
// is enough.
void TFormSelectAddresses::UpdateOkay() {
  for (const auto& pair : getReplacementPairs()) {
    if (!IsPickerValueValid(kind_, pair.second)) {
      ui_->ButtonOkay->setEnabled(false);
      return;
    }
  }
  ui_->ButtonOkay->setEnabled(true);
}

void TFormSelectAddresses::UpdateValueColours() {
  auto& grid = *ui_->ValueListEditorReplacementList;
  // Setting the colour changes the item and would emit itemChanged, whose handler calls this
  // method again. Inside AddRow the signals stay blocked afterwards, as the blocker restores the
  // state it found.
  const QSignalBlocker blocker(&grid);
  for (int row = 0; row < grid.rowCount(); ++row) {
    // A table cell that was never set has no item.
    if (QTableWidgetItem* item = grid.item(row, 1)) {
      const bool valid = IsPickerValueValid(kind_, item->text().toStdString());
      item->setForeground(valid ? palette().brush(QPalette::Text) : QBrush(Qt::red));
    }
  }
}

void TFormSelectAddresses::onChangeVSTAddressList() {
  ui_->ButtonAdd->setEnabled(ui_->VSTAddressList->selectionModel()->hasSelection());
}

void TFormSelectAddresses::onDblClickVSTAddressList() {
  const QModelIndexList selected = ui_->VSTAddressList->selectionModel()->selectedIndexes();
  // Adds one address even when several are selected, namely the first in the selection.
  if (!selected.isEmpty()) AddRow(texts_->Texts()[static_cast<std::size_t>(selected.front().row())]);
}

void TFormSelectAddresses::onVSTAddressListIncrementalSearch(const QString& search) {
  statusPanel2_->setText(QStringLiteral("Searching for: ") + search);
  // Starting a running timer restarts it, so the status disappears one interval after the last key
  // and not after the first.
  timerClearSearchStatus_.start();
}

void TFormSelectAddresses::onTimeClearSearchStatus() {
  timerClearSearchStatus_.stop();
  // Clears the panel only if it still shows a search text.
  if (statusPanel2_->text().contains(QStringLiteral("Searching"))) statusPanel2_->clear();
}

}  // namespace vvd::desktop::anon
