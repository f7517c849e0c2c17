/*
 * Keeps the chosen task type, the name and the verdict on both in step. IndexChanged and
 * NameEdited pass through Changed, which may put a proposed name in place before Judge sets the
 * flags that OkayEnabled and NameShownRed report. Shown and Clear go straight to Judge and propose
 * nothing. Filling the list of names does not judge again, so it belongs before Shown.
 */
#include "desktop/dialogs/task_selection.h"

#include <algorithm>

#include "base/general_helpers.h"

namespace vvd::desktop {

const std::array<TaskChoice, 6>& TaskChoices() {
  static const std::array<TaskChoice, 6> choices = {{
      {"<select a task>", "Select a task to process the list of trace files.", ""},
      {"Anonymize",
       "Sanitize trace files and remove sensitive information, like IP addresses and other packet details.",
       "Anonymize Files"},
      {"Extract", "Extract specific conversations into new files", "Extract Files"},
      {"Edit",
       "Edit trace files elements, for example packet order, PCAPng headers, packet layer removal or insertion "
       "etc.",
       "Edit Files"},
      {"Merge", "Merges trace files.", "Merge Files"},
      {"Separate Multiple PCAPng Sections",
       "Splits a PCAPng File with multiple sections into single PCAPng files again.", "Separate Sections"},
  }};
  return choices;
}

void TaskSelectModel::AddTaskName(std::string_view name) { existingNames_.push_back(LowerCaseAscii(name)); }

void TaskSelectModel::Shown() {
  nameSetByTaskSelect_ = false;
  Judge();
}

void TaskSelectModel::IndexChanged(int index) {
  // A combo box reports -1 for no selection; it becomes 0, which keeps index_ valid for the
  // lookups in Info and Changed.
  index_ = std::clamp(index, 0, static_cast<int>(TaskChoices().size()) - 1);
  Changed();
}

void TaskSelectModel::NameEdited(std::string name) {
  name_ = std::move(name);
  nameSetByTaskSelect_ = false;
  Changed();
}

void TaskSelectModel::Clear() {
  index_ = 0;
  name_.clear();
  nameSetByTaskSelect_ = false;
  Judge();
}

std::string_view TaskSelectModel::Info() const { return TaskChoices()[static_cast<std::size_t>(index_)].info; }

std::string TaskSelectModel::UniqueName(std::string_view proposal) const {
  std::string name(proposal);
  const std::string_view stem = proposal.substr(0, proposal.find(" ("));
  // Each try starts from the stem: with "Edit Files" and "Edit Files (1)" taken, the result is
  // "Edit Files (2)".
  for (int counter = 1; IsExistingName(name); ++counter) {
    name = std::string(stem) + " (" + std::to_string(counter) + ")";
  }
  return name;
}

void TaskSelectModel::Changed() {
  // Only an empty or self-proposed name is replaced. NameEdited clears the flag first, so typed
  // text stays, but emptying the field while a type is chosen brings the proposal back at once.
  if (index_ >= 1 && (name_.empty() || nameSetByTaskSelect_)) {
    name_ = UniqueName(TaskChoices()[static_cast<std::size_t>(index_)].proposedName);
    nameSetByTaskSelect_ = true;
  }
  Judge();
}

void TaskSelectModel::Judge() {
  const std::string_view trimmed = TrimText(name_);
  const bool pointsElsewhere = trimmed.find_first_of("/\\") != std::string_view::npos;
  nameRed_ = pointsElsewhere || IsExistingName(trimmed);
  okayEnabled_ = index_ >= 1 && !trimmed.empty() && !nameRed_;
}

bool TaskSelectModel::IsExistingName(std::string_view name) const {
  // AddTaskName has already lowered the stored names, so they only need trimming here.
  const std::string lower = LowerCaseAscii(TrimText(name));
  return std::any_of(existingNames_.begin(), existingNames_.end(),
                     [&lower](const std::string& existing) { return TrimText(existing) == lower; });
}

}  // namespace vvd::desktop
