#pragma once
// TFormSelectTask ("Select Task"): the type and the name of a new task. The main window fills
// in the names of the tasks in its list, shows the window and, on OK, adds a task of
// SelectedIndex() (1 anonymise, 2 extract, 3 edit, 4 merge, 5 separate) named TaskName().
// The choice and the name stay between showings. The decisions are TaskSelectModel's.
//
//   select->ClearTaskNames();
//   for (const auto& task : tasks) select->AddTaskName(task.name);
//   if (select->exec() == QDialog::Accepted) AddTask(select->SelectedIndex(), select->TaskName());
#include <QDialog>
#include <memory>
#include <string>

#include "desktop/dialogs/task_selection.h"

namespace Ui {
class TFormSelectTask;
}

namespace vvd::desktop {

class TFormSelectTask : public QDialog {
  Q_OBJECT
public:
  explicit TFormSelectTask(QWidget* parent = nullptr);
  ~TFormSelectTask() override;

  void ClearTaskNames() { model_.ClearTaskNames(); }
  void AddTaskName(const std::string& name) { model_.AddTaskName(name); }

  int SelectedIndex() const { return model_.Index(); }
  std::string TaskName() const;
  // The first item and an empty name (after a task was added, when the advanced setting
  // "ToggleAdvAlwaysClearProfileSelector" says so).
  void ClearSelection();

protected:
  // The name field gets the focus, and its text counts as typed.
  void showEvent(QShowEvent* event) override;

private:
  // Puts the model's state into the controls.
  void ShowModel();

  std::unique_ptr<Ui::TFormSelectTask> ui_;
  TaskSelectModel model_;
  bool showing_ = false;
};

}  // namespace vvd::desktop
