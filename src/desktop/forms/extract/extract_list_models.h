#pragma once
// The two lists of the extraction form as models over vectors of plain rows (extract_form_logic.h):
// the flow filters ("Index", "Filter Expression", "Filter Label"; filters that match nothing of
// the scanned files in grey) and the metadata entries. A sort proxy orders them by the plain
// comparators of the rows.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "desktop/forms/extract/extract_form_logic.h"

namespace vvd::desktop {

// The grey of filters without a sighting: readable on light and dark themes.
inline constexpr unsigned kGreyFilterRgb = 0x808080;

// A table over a vector of rows: filled whole, one row replaced, chosen rows removed.
template <class Row>
class RowVectorTableModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  void setRows(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // Replaces one row in place (an edited entry).
  void setRow(int row, Row value) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<std::size_t>(row)] = std::move(value);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  }
  // Removes the rows at these positions (any order, repeats and positions out of range ignored):
  // each run of neighbouring rows goes in one step, from the back, so the positions still to
  // remove keep their meaning.
  void removeRowsAt(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](int row) { return row < 0 || row >= rowCount(); });
    for (std::size_t i = 0; i < rows.size();) {
      const int last = rows[i];
      int first = last;
      while (++i < rows.size() && rows[i] == first - 1) first = rows[i];
      beginRemoveRows({}, first, last);
      rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
      endRemoveRows();
    }
  }
  const std::vector<Row>& Rows() const noexcept { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

protected:
  std::vector<Row> rows_;
};

class FilterListModel : public RowVectorTableModel<tFilterRow> {
  Q_OBJECT
public:
  using RowVectorTableModel::RowVectorTableModel;

  int GreyCount() const noexcept;

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

class MetaDataListModel : public RowVectorTableModel<tMetaDataRow> {
  Q_OBJECT
public:
  using RowVectorTableModel::RowVectorTableModel;

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

// Sorts the rows of its source by a comparator of (source row a, source row b, column).
class RowSortProxy : public QSortFilterProxyModel {
  Q_OBJECT
public:
  using Less = std::function<bool(int rowA, int rowB, int column)>;
  RowSortProxy(Less less, QObject* parent = nullptr);

protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
  Less less_;
};

}  // namespace vvd::desktop
