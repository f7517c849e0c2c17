#include "desktop/forms/merge/filter_list_model.h"

namespace vvd::desktop {

void tFilterListModel::Refresh(const tFilterSet& filters) {
  beginResetModel();
  rows_.clear();
  rows_.reserve(static_cast<std::size_t>(filters.count()));
  filters.forEach([this](const std::string& key, const tFrameFilter& filter) {
    rows_.push_back({filter.asDisplayFilter(), key});
  });
  endResetModel();
}

std::string tFilterListModel::KeyAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  return rows_[static_cast<std::size_t>(row)].key;
}

int tFilterListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int tFilterListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant tFilterListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  if (index.column() == 0) return QString::number(index.row() + 1);
  return QString::fromStdString(rows_[static_cast<std::size_t>(index.row())].display);
}

QVariant tFilterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Index") : QStringLiteral("Filter");
}

}  // namespace vvd::desktop
