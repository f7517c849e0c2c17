#include "desktop/tasklist/task_list_rules.h"

#include <algorithm>


namespace vvd::desktop {

namespace {

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), Fold);
  return text;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  const std::string key = Folded(name);
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return Folded(n) == key; });
}

}  // namespace

std::string UniqueTaskName(const std::string& name, const std::vector<std::string>& names) {
  if (!Holds(names, name)) return name;
  const std::size_t bracket = Folded(name).find(" (");
  const std::string stem = bracket == std::string::npos ? name : name.substr(0, bracket);
  for (long n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")";
    if (!Holds(names, candidate)) return candidate;
  }
}

tTaskType TaskTypeOfFormName(const std::string& formName) {
  if (formName == "FormTaskAnonymize") return ttAnonymize;
  if (formName == "FormTaskExtract") return ttExtract;
  if (formName == "FormTaskEdit") return ttEdit;
  if (formName == "FormTaskMerge") return ttMerge;
  if (formName == "FormTaskSeparation") return ttSeparate;
  return ttNone;
}

std::optional<std::string> TaskNameProblem(const std::string& name) {
  if (name.empty()) return "Error: a task needs a name";
  if (name == "." || name == "..") return "Error: \"" + name + "\" cannot name a task";
  if (name.find('/') != std::string::npos) return "Error: a task name cannot hold \"/\": \"" + name + "\"";
  return std::nullopt;
}

TaskButtonsState TaskButtons(const TaskButtonsInput& input) {
  TaskButtonsState state;
  const bool files = input.FileRows > 0;
  state.Run = files && input.Tasks > 0 && !(input.ExtractTaskListed && !input.StoreHasRecords);
  state.Add = files;
  state.QuickAddVisible = input.Tasks == 0;
  state.QuickAnonymize = files;
  state.QuickExtract = input.StoreHasRecords;
  state.QuickEdit = files;
  state.QuickMerge = files;
  return state;
}

}  // namespace vvd::desktop
