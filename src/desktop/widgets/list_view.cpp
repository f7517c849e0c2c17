#include "desktop/widgets/list_view.h"

#include <memory>

namespace vvd::desktop {

namespace {
// The checked state of a row, kept apart from the check-state role so that it survives while
// the list shows no check boxes.
constexpr int kCheckedRole = Qt::UserRole + 1;
}  // namespace

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // The indicator changes by the user must reach the kept state.
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column != 0 || !checkBoxes_) return;
    const QVariant state = item->data(0, Qt::CheckStateRole);
    if (state.isValid()) item->setData(0, kCheckedRole, state.toInt() == Qt::Checked);
  });
}

void ListView::setCheckBoxes(bool on) {
  if (on == checkBoxes_) return;
  checkBoxes_ = on;
  for (int row = 0; row < rowCount(); ++row) {
    QTreeWidgetItem& item = *topLevelItem(row);
    if (on) {
      showCheckBox(item, item.data(0, kCheckedRole).toBool());
    } else {
      item.setData(0, Qt::CheckStateRole, QVariant());
      item.setFlags(item.flags() & ~Qt::ItemIsUserCheckable);
    }
  }
}

QTreeWidgetItem* ListView::addRow(const QStringList& fields, bool checked) {
  auto item = std::make_unique<QTreeWidgetItem>(fields.isEmpty() ? QStringList{QString()} : fields);
  item->setData(0, kCheckedRole, checked);
  if (checkBoxes_) showCheckBox(*item, checked);
  QTreeWidgetItem* added = item.get();
  addTopLevelItem(item.release());  // the list owns its rows
  return added;
}

QStringList ListView::rowFields(int row) const {
  QStringList fields;
  const QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return fields;
  for (int column = 0; column < item->columnCount(); ++column) fields.push_back(item->text(column));
  return fields;
}

bool ListView::isRowChecked(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item != nullptr && item->data(0, kCheckedRole).toBool();
}

void ListView::setRowChecked(int row, bool checked) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr) return;
  // With check boxes shown, the indicator's change updates the kept state (itemChanged).
  if (checkBoxes_)
    showCheckBox(*item, checked);
  else
    item->setData(0, kCheckedRole, checked);
}

void ListView::showCheckBox(QTreeWidgetItem& item, bool checked) const {
  item.setFlags(item.flags() | Qt::ItemIsUserCheckable);
  item.setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace vvd::desktop
