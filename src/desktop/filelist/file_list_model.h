#pragma once
// The capture-file list as a table model over plain rows: each row borrows its entry from the
// file set and keeps the number and state it shows. Cell texts come from the entry's cached
// values (file_list_texts.h), so painting never opens a file. Each entry knows its row through
// AssociatedTreeNode (the row's index + 1), so the set's events find their row at once.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <cstdint>
#include <vector>

#include "base/base_enums.h"

namespace vvd {
class tTracefileEntry;
}

namespace vvd::desktop {

struct FileListRow {
  std::int32_t No = 0;
  tTracefileEntry* Entry = nullptr;
  tProcessingStatus Status = psNewFile;
  // The in-cell bar's position while the row is in a scanning state.
  std::int32_t Percent = 0;
};

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // The bar's percentage (0..100) of a row in a state that shows it; -1 for the others.
  static constexpr int PercentRole = Qt::UserRole + 1;

  explicit FileListModel(QObject* parent = nullptr);

  // Replaces every row in one reset and points each entry at its row.
  void Reset(std::vector<FileListRow> rows);
  // Adds the row at the end; gives its index.
  int Append(const FileListRow& row);
  void Clear();
  int RowCount() const noexcept { return static_cast<int>(rows_.size()); }
  const FileListRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  void SetStatus(int row, tProcessingStatus status);
  // The percent is the row's at once (data() answers it); the views hear of it at the paint
  // pacer's next tick (desktop/shell/paint_pacer.h), together with every other row's since: a
  // scan or a task run moves a percent at every 1 %.
  void SetPercent(int row, std::int32_t percent);
  // Tells the views of the percents changed since they last heard (the pacer's tick does).
  void ShowPercents();
  // The row's cells changed (a scan filled in its statistics).
  void RefreshRow(int row);
  // The row of the entry, -1 when it has none in this model.
  int RowOf(const tTracefileEntry& entry) const noexcept;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<FileListRow> rows_;
  // Rows whose percent changed since the views last heard: from first to last, none when first
  // is -1.
  int percentsFirst_ = -1;
  int percentsLast_ = -1;
};

// Paints the progress bar of a row being scanned or processed over its Status cell, 2 pixels
// inside each edge.
class FileProgressDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vvd::desktop
