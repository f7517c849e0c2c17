#include "desktop/tasklist/task_list_pane.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <stdexcept>

#include "desktop/shell/busy_controls.h"
#include "desktop/shell/command_guard.h"
#include "ui_task_list_pane.h"

namespace vvd::desktop {

TaskListPane::TaskListPane(QWidget* parent) : QFrame(parent), ui_(std::make_unique<Ui::TaskListPane>()) {
  ui_->setupUi(this);
  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenuTasks");
  popup_->addAction(ui_->MenuTaskInstantAnonymize);
  popup_->addAction(ui_->MenuTaskInstantExtract);
  popup_->addAction(ui_->MenuTaskInstantEdit);
  popup_->addAction(ui_->MenuTaskInstantMerge);
  popup_->addSeparator();
  popup_->addAction(ui_->MenuTaskExport);
  popup_->addAction(ui_->MenuTaskImport);
  ui_->ButtonAddTask->setMenu(popup_);
  // Every command of the pane changes the task list or runs it: refused while work runs, and
  // shown so. Disabled, "&Add" cannot open its drop-down either, whose modal loop would hold a
  // run still; the list's own popup opens without a loop of its own, its entries disabled.
  for (QWidget* button :
       {static_cast<QWidget*>(ui_->ButtonAddTask), static_cast<QWidget*>(ui_->ButtonEditTask),
        static_cast<QWidget*>(ui_->ButtonRemoveTask), static_cast<QWidget*>(ui_->ButtonExecuteTasks),
        static_cast<QWidget*>(ui_->ButtonQuickAddAnonymizationTask),
        static_cast<QWidget*>(ui_->ButtonQuickAddExtractionTask), static_cast<QWidget*>(ui_->ButtonQuickAddEditTask),
        static_cast<QWidget*>(ui_->ButtonQuickAddMergeTask)})
    DisableWhileBusy(*button);
  for (QAction* entry : popup_->actions())
    if (!entry->isSeparator()) DisableWhileBusy(*entry);
  ConnectCommand(
      ui_->VSTTaskList, &QWidget::customContextMenuRequested, this,
      [this](const QPoint& position) { popup_->popup(ui_->VSTTaskList->viewport()->mapToGlobal(position)); },
      WhileBusy::Run);
}

TaskListPane::~TaskListPane() = default;

TaskListController& TaskListPane::Attach(TaskListCollaborators with) {
  if (controller_ != nullptr) throw std::logic_error("the task list pane is attached once");
  controller_ = new TaskListController(*this, std::move(with));
  return *controller_;
}

TaskListController& TaskListPane::Controller() const {
  if (controller_ == nullptr) throw std::logic_error("the task list pane is not attached yet");
  return *controller_;
}

void TaskListPane::DetachView() { ui_->VSTTaskList->setModel(nullptr); }

}  // namespace vvd::desktop
