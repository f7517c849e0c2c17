/*
 * Serves the view from rows that Reset swaps in as a whole. Names and hints are read from the
 * borrowed tasks at each data call, so a task must stay alive until a Reset drops its row.
 */
#include "desktop/tasklist/task_list_model.h"

#include <QBrush>
#include <QColor>

#include "tasks/task_list.h"

namespace vvd::desktop {

void TaskListModel::Reset(std::vector<TaskListRow> rows) {
  // The swap must stay between these two calls; views discard their indexes and selection here.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void TaskListModel::setStoreHasRecords(bool hasRecords) {
  if (storeHasRecords_ == hasRecords) return;
  storeHasRecords_ = hasRecords;
  // With no rows the last index would be row -1, hence the guard. Only the colour depends on the
  // flag.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::ForegroundRole});
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, which keeps the tree flat.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const tTaskEntry* task = rows_[static_cast<std::size_t>(index.row())].Task;
  if (task == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(task->TaskName());
    case Qt::ToolTipRole: return QString::fromStdString(task->ParameterFile());
    case Qt::ForegroundRole:
      if (task->TaskType() == ttExtract && !storeHasRecords_) return QBrush(QColor(Qt::red));
      // An empty value leaves the view's own text colour.
      return {};
    default: return {};
  }
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0) return QStringLiteral("Taskname");
  return {};
}

}  // namespace vvd::desktop
