#include "desktop/widgets/value_list_editor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vvd::desktop {

namespace {

constexpr int kKeyColumn = 0;
constexpr int kValueColumn = 1;

// Keys are never edited; a value whose key has a pick list is chosen from a combo box that
// also takes other text.
class ValueListDelegate : public QStyledItemDelegate {
public:
  explicit ValueListDelegate(ValueListEditor& editor) : QStyledItemDelegate(&editor), list_(editor) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    if (index.column() != kValueColumn) return nullptr;
    const QStringList values = list_.pickList(list_.key(index.row()));
    if (values.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);  // the view owns and deletes its editors
    combo->setEditable(true);
    combo->addItems(values);
    return combo;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      combo->setCurrentText(index.data(Qt::EditRole).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      model->setData(index, combo->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

private:
  ValueListEditor& list_;
};

std::unique_ptr<QTableWidgetItem> KeyItem(const QString& key) {
  auto item = std::make_unique<QTableWidgetItem>(key);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

ValueListEditor::ValueListEditor(QWidget* parent) : QTableWidget(parent) {
  setColumnCount(2);
  setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
  verticalHeader()->hide();
  // Compact rows as in a property list; keys keep the width they need, values take the rest.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  horizontalHeader()->setSectionResizeMode(kKeyColumn, QHeaderView::ResizeToContents);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new ValueListDelegate(*this));  // owned by this widget
}

QString ValueListEditor::key(int row) const {
  const QTableWidgetItem* cell = item(row, kKeyColumn);
  return cell != nullptr ? cell->text() : QString();
}

QString ValueListEditor::value(int row) const {
  const QTableWidgetItem* cell = item(row, kValueColumn);
  return cell != nullptr ? cell->text() : QString();
}

int ValueListEditor::findKey(const QString& key) const {
  for (int row = 0; row < rowCount(); ++row) {
    if (this->key(row) == key) return row;
  }
  return -1;
}

QString ValueListEditor::valueOf(const QString& key) const {
  const int row = findKey(key);
  return row >= 0 ? value(row) : QString();
}

void ValueListEditor::setValue(int row, const QString& value) {
  if (row < 0 || row >= rowCount()) return;
  if (QTableWidgetItem* cell = item(row, kValueColumn)) {
    cell->setText(value);
  } else {
    setItem(row, kValueColumn, std::make_unique<QTableWidgetItem>(value).release());  // the table owns it
  }
}

int ValueListEditor::appendRow(const QString& key, const QString& value) {
  const int row = rowCount();
  insertRow(row);
  setItem(row, kKeyColumn, KeyItem(key).release());  // the table owns its items
  setItem(row, kValueColumn, std::make_unique<QTableWidgetItem>(value).release());
  return row;
}

void ValueListEditor::setOrAppend(const QString& key, const QString& value) {
  const int row = findKey(key);
  if (row >= 0)
    setValue(row, value);
  else
    appendRow(key, value);
}

void ValueListEditor::clearRows() { setRowCount(0); }

void ValueListEditor::sortByKey() {
  std::vector<std::pair<QString, QString>> rows;
  rows.reserve(static_cast<std::size_t>(rowCount()));
  for (int row = 0; row < rowCount(); ++row) rows.emplace_back(key(row), value(row));
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  clearRows();
  for (const auto& [key, value] : rows) appendRow(key, value);
}

QStringList ValueListEditor::strings() const {
  QStringList rows;
  rows.reserve(rowCount());
  for (int row = 0; row < rowCount(); ++row) rows.push_back(key(row) + QLatin1Char('=') + value(row));
  return rows;
}

void ValueListEditor::setStrings(const QStringList& rows) {
  clearRows();
  for (const QString& text : rows) {
    const qsizetype separator = text.indexOf(QLatin1Char('='));
    if (separator < 0)
      appendRow(text, QString());
    else
      appendRow(text.left(separator), text.mid(separator + 1));
  }
}

void ValueListEditor::setPickList(const QString& key, const QStringList& values) {
  if (values.isEmpty())
    pickLists_.remove(key);
  else
    pickLists_.insert(key, values);
}

}  // namespace vvd::desktop
