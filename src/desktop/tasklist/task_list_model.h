#pragma once
// The task list as a one-column model over plain rows: each row borrows its task from the
// task-list manager. Column "Taskname"; the hint is the task file; an extraction task's name is
// red while the file set has no conversation records (it cannot run).
#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

namespace vvd {
class tTaskEntry;
}

namespace vvd::desktop {

struct TaskListRow {
  std::int32_t Number = 0;  // the row count when the row was added
  tTaskEntry* Task = nullptr;
};

class TaskListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  using QAbstractTableModel::QAbstractTableModel;

  void Reset(std::vector<TaskListRow> rows);
  const std::vector<TaskListRow>& Rows() const noexcept { return rows_; }
  // Whether extraction tasks can run (their names are drawn in the text colour then).
  void setStoreHasRecords(bool hasRecords);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  std::vector<TaskListRow> rows_;
  bool storeHasRecords_ = false;
};

}  // namespace vvd::desktop
