/*
 * Feeds Qt item views from vectors of plain rows and orders them through a proxy. Each model turns
 * a view's request for a row, column and role into cell text by calling the row logic's cell text
 * function, so no formatting happens here. The proxy hands comparisons to a callable given at
 * construction and leaves the source rows where they are.
 */
#include "desktop/forms/extract/extract_list_models.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <functional>

namespace vvd::desktop {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- Filters ------------------------------------------------------------------------------------

int FilterListModel::GreyCount() const noexcept {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const tFilterRow& row) { return row.Grey; }));
}

int FilterListModel::columnCount(const QModelIndex& parent) const {
  // A valid parent means a cell is being asked for children; zero keeps the table flat.
  return parent.isValid() ? 0 : static_cast<int>(std::size(kFilterColumnTitles));
}

QVariant FilterListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const tFilterRow& row = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) return Text(FilterCellText(row, index.column()));
  // Other rows fall through to an empty variant, which leaves the text colour to the view.
  if (role == Qt::ForegroundRole && row.Grey) return QBrush(QColor::fromRgb(kGreyFilterRgb));
  return {};
}

QVariant FilterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The section bounds also protect the title array: with three titles, section 3 returns empty
  // instead of reading past the end.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return QString::fromUtf8(kFilterColumnTitles[section]);
}

// ---- Metadata -----------------------------------------------------------------------------------

int MetaDataListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kMetaDataColumnTitles));
}

QVariant MetaDataListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  return Text(MetaDataCellText(rows_[static_cast<std::size_t>(index.row())], index.column()));
}

QVariant MetaDataListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
  return QString::fromUtf8(kMetaDataColumnTitles[section]);
}

// ---- Sorting ------------------------------------------------------------------------------------

RowSortProxy::RowSortProxy(Less less, QObject* parent) : QSortFilterProxyModel(parent), less_(std::move(less)) {}

bool RowSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Qt passes source indexes here, so the row numbers fit the source model's vector, not the
  // sorted display.
  return less_(left.row(), right.row(), left.column());
}

}  // namespace vvd::desktop
