#pragma once
// What the task selection window ("Select Task") decides, without widgets: the info text and
// proposed name of each task type, the proposal made unique against the tasks already in the
// list, and when "&Okay" may be pressed.
//
//   TaskSelectModel model;
//   model.AddTaskName("Anonymize Files");
//   model.Shown();
//   model.IndexChanged(1);        // name "Anonymize Files (1)", Okay enabled
//   model.NameEdited("mine");     // a typed name is kept across later type changes
//
// "&Okay" is enabled exactly when a task type (1 to 5) is chosen and the name, trimmed, is not
// empty, names no task of the list (letter case ignored) and holds no "/" or "\" (the name
// becomes the task file's name); a name that is a duplicate or holds such a character is shown
// in red.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vvd::desktop {

struct TaskChoice {
  std::string_view caption;       // item of the task list
  std::string_view info;          // shown below the list
  std::string_view proposedName;  // empty for the "<select a task>" item
};

// Index 0 "<select a task>", then "Anonymize", "Extract", "Edit", "Merge" and
// "Separate Multiple PCAPng Sections".
const std::array<TaskChoice, 6>& TaskChoices();

class TaskSelectModel {
public:
  void ClearTaskNames() { existingNames_.clear(); }
  // Kept in lower case.
  void AddTaskName(std::string_view name);

  // The window is shown: the name in the field now counts as the user's.
  void Shown();
  // A change of the chosen task type (0 to 5).
  void IndexChanged(int index);
  // A change of the name by the user (typed or pasted).
  void NameEdited(std::string name);
  // The name field is left.
  void NameLeft() { Judge(); }
  // Back to the first item and an empty name.
  void Clear();

  // The proposal made unique: while its lower case is a name of the list, the text before the
  // first " (" gets " (1)", then " (2)", and so on.
  std::string UniqueName(std::string_view proposal) const;

  int Index() const noexcept { return index_; }
  const std::string& Name() const noexcept { return name_; }
  std::string_view Info() const;
  bool OkayEnabled() const noexcept { return okayEnabled_; }
  bool NameShownRed() const noexcept { return nameRed_; }
  bool NameSetByTaskSelect() const noexcept { return nameSetByTaskSelect_; }

private:
  void Changed();
  void Judge();
  bool IsExistingName(std::string_view name) const;

  std::vector<std::string> existingNames_;
  int index_ = 0;
  std::string name_;
  bool nameSetByTaskSelect_ = false;
  bool okayEnabled_ = false;
  bool nameRed_ = false;
};

}  // namespace vvd::desktop
