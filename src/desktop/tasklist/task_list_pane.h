#pragma once
// The task-list pane of the main window (task_list_pane.ui): the list of tasks (VSTTaskList)
// with its popup (PopupMenuTasks, also the drop-down of "&Add"), the quick-add buttons, "&Add",
// "&Edit", "&Remove" and "Run". The window's .ui holds it as a promoted widget; the window
// attaches its controller once it has made the file set and the panes the controller works with.
//
//   TaskListController& tasks = pane.Attach({set, paths, dialogs, preferences, files, details});
#include <QFrame>
#include <memory>

#include "desktop/tasklist/task_list_controller.h"

namespace Ui {
class TaskListPane;
}

class QMenu;

namespace vvd::desktop {

class TaskListPane : public QFrame {
  Q_OBJECT
public:
  explicit TaskListPane(QWidget* parent = nullptr);
  ~TaskListPane() override;

  // Makes the pane's controller (once).
  TaskListController& Attach(TaskListCollaborators with);
  // The controller; Attach has made it.
  TaskListController& Controller() const;
  QMenu& PopupMenu() const { return *popup_; }
  // The list lets go of its model: the window frees the tasks its rows point at.
  void DetachView();

private:
  friend class TaskListController;
  std::unique_ptr<Ui::TaskListPane> ui_;
  QMenu* popup_ = nullptr;
  TaskListController* controller_ = nullptr;
};

}  // namespace vvd::desktop
