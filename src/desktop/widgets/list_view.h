#pragma once
// A flat list of rows: a caption column and sub-item columns, and on request a check box in
// front of every row. The form settings store keeps its rows (caption, sub-items, checked).
// Usable from .ui files as a promoted QTreeWidget (header "desktop/widgets/list_view.h");
// the columns come from the .ui file's <column> entries.
#include <QStringList>
#include <QTreeWidget>

namespace vvd::desktop {

class ListView : public QTreeWidget {
  Q_OBJECT
  Q_PROPERTY(bool checkBoxes READ checkBoxes WRITE setCheckBoxes)

public:
  explicit ListView(QWidget* parent = nullptr);

  // Whether every row shows a check box. Turning them off keeps each row's checked state.
  bool checkBoxes() const noexcept { return checkBoxes_; }
  void setCheckBoxes(bool on);

  int rowCount() const { return topLevelItemCount(); }
  // Appends a row: fields[0] is the caption, the others are its sub-items in order. A row may
  // hold more sub-items than the list has columns; they are kept, not shown.
  QTreeWidgetItem* addRow(const QStringList& fields, bool checked = false);
  // The caption and the sub-items of a row (0-based).
  QStringList rowFields(int row) const;
  bool isRowChecked(int row) const;
  void setRowChecked(int row, bool checked);
  void clearRows() { clear(); }

private:
  void showCheckBox(QTreeWidgetItem& item, bool checked) const;

  bool checkBoxes_ = false;
};

}  // namespace vvd::desktop
