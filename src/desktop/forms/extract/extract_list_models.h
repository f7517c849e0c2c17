#pragma once
// The two lists of the extraction form as models over vectors of plain rows (extract_form_logic.h):
// the flow filters ("Index", "Filter Expression", "Filter Label"; filters that match nothing of
// the scanned files in grey) and the metadata entries. A sort proxy orders them by the plain
// comparators of the rows.
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <functional>
#include <vector>

#include "desktop/forms/extract/extract_form_logic.h"

namespace vvd::desktop {

// The grey of filters without a sighting: readable on light and dark themes.
inline constexpr unsigned kGreyFilterRgb = 0x808080;

class FilterListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  void setRows(std::vector<tFilterRow> rows);
  // Replaces one row in place (an edited filter).
  void setRow(int row, tFilterRow value);
  void removeRowsAt(std::vector<int> rows);
  const std::vector<tFilterRow>& Rows() const noexcept { return rows_; }
  int GreyCount() const noexcept;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<tFilterRow> rows_;
};

class MetaDataListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  void setRows(std::vector<tMetaDataRow> rows);
  void setRow(int row, tMetaDataRow value);
  void removeRowsAt(std::vector<int> rows);
  const std::vector<tMetaDataRow>& Rows() const noexcept { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<tMetaDataRow> rows_;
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
