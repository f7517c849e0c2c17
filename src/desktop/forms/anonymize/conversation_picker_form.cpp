/*
 * Lets the user pick IPv4 conversations from a flat two-column table. The dialog holds the
 * conversations and lends them to its model by pointer when it is shown; the OK button then turns
 * the selected rows into result_, using the row number as the position in the same list.
 */
#include "desktop/forms/anonymize/conversation_picker_form.h"

#include <QPushButton>
#include <QTreeView>

#include "ui_conversation_picker_form.h"

namespace vvd::desktop::anon {

int tConversationPickModel::rowCount(const QModelIndex& parent) const {
  // The table is flat, so a valid parent has no rows; before setConversations() there is no list
  // and the table is empty.
  return parent.isValid() || list_ == nullptr ? 0 : static_cast<int>(list_->size());
}

int tConversationPickModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant tConversationPickModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole || list_ == nullptr || index.row() >= rowCount()) return {};
  const tIPv4AddressPair& pair = (*list_)[static_cast<std::size_t>(index.row())].IPv4AddressPair;
  return QString::fromStdString(index.column() == 0 ? pair.Source.ValueAsString() : pair.Destination.ValueAsString());
}

QVariant tConversationPickModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Source") : QStringLiteral("Destination");
}

// Keeps the pointer only, so the list must outlive its use here. After the list changes this has
// to be called again, since the view learns of new rows through the reset.
void tConversationPickModel::setConversations(const tIPv4ConversationList* list) {
  beginResetModel();
  list_ = list;
  endResetModel();
}

TFormSelectAnonConversations::TFormSelectAnonConversations(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormSelectAnonConversations>()) {
  ui_->setupUi(this);
  model_ = new tConversationPickModel(this);
  ui_->VSTConversationList->setModel(model_);
  connect(ui_->ButtonOkay, &QPushButton::clicked, this, [this] { ButtonOkayClick(); });
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
}

// Defined here, where the generated Ui class is complete, as the unique_ptr needs that to delete
// it.
TFormSelectAnonConversations::~TFormSelectAnonConversations() = default;

QTreeView& TFormSelectAnonConversations::ConversationList() { return *ui_->VSTConversationList; }

// Filled on each show event, before the base class handles it; the model reset also drops an
// earlier selection.
void TFormSelectAnonConversations::showEvent(QShowEvent* event) {
  FillConversationList();
  QDialog::showEvent(event);
}

void TFormSelectAnonConversations::FillConversationList() { model_->setConversations(&conversations_); }

void TFormSelectAnonConversations::ButtonOkayClick() {
  // Emptied first, so a second use does not add to the previous picks. With nothing selected the
  // dialog is still accepted, with an empty result.
  result_.clear();
  for (const QModelIndex& index : ui_->VSTConversationList->selectionModel()->selectedRows()) {
    result_.push_back(conversations_[static_cast<std::size_t>(index.row())]);
  }
  accept();
}

void TFormSelectAnonConversations::ButtonCancelClick() {
  result_.clear();
  reject();
}

}  // namespace vvd::desktop::anon
