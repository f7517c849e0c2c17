#pragma once
// The filter list of a task form ("Index", "Filter"): one row per filter of the set in its key
// order, with its 1-based index, its display text and its key (how a row finds its filter).
#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "filters/filter_set.h"

namespace vvd::desktop {

class tFilterListModel : public QAbstractTableModel {
  Q_OBJECT

public:
  using QAbstractTableModel::QAbstractTableModel;

  void Refresh(const tFilterSet& filters);
  // The key of a row's filter; empty outside.
  std::string KeyAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  struct Row {
    std::string display;
    std::string key;
  };
  std::vector<Row> rows_;
};

}  // namespace vvd::desktop
