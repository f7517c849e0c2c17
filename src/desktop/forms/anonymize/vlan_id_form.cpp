#include "desktop/forms/anonymize/vlan_id_form.h"

#include <QLineEdit>
#include <QListWidget>

#include "ui_vlan_id_form.h"

namespace vvd::desktop::anon {

TFormEditVLANID::TFormEditVLANID(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFormEditVLANID>()) {
  ui_->setupUi(this);
  connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormEditVLANID::~TFormEditVLANID() = default;

std::string TFormEditVLANID::VLANIDText() const { return std::to_string(ui_->UpDownVLANID->value()); }

void TFormEditVLANID::showEvent(QShowEvent* event) {
  ui_->UpDownVLANID->selectAll();
  ui_->UpDownVLANID->setFocus();
  QDialog::showEvent(event);
}

bool AddVLANIDToRemovalList(QListWidget& list, const std::string& text) {
  const QString item = QString::fromStdString(text);
  if (!list.findItems(item, Qt::MatchExactly).isEmpty()) return false;
  list.addItem(item);
  return true;
}

bool RemoveSelectedVLANID(QListWidget& list) {
  const int row = list.currentRow();
  if (row < 0 || list.currentItem() == nullptr || !list.currentItem()->isSelected()) return false;
  delete list.takeItem(row);
  return true;
}

}  // namespace vvd::desktop::anon
