#pragma once
// The task files written at every start (WriteFactoryTaskFiles): the factory files of the four
// task forms in their unopened state, rewritten every time, and the default files, written
// only when missing (a user's "&Set as Default Profile" stays). Separation has neither.
//
//   DefaultsPath/anonymize.task, extract.task, edit.task, merge.task            (when missing)
//   FactoryPath/anonymize.task, extract.task, edit.task, merge.task             (always)
//
// A file that cannot be written (a folder in its place, no permission, a locked database after
// the store's wait) is logged and the rest goes on.
#include <functional>
#include <string>
#include <vector>

#include "desktop/shell/program_paths.h"

namespace vvd::desktop {

struct TaskFormSaver {
  std::string fileName;  // "extract.task"
  // The form's SaveSettings; empty when the form does not exist (nothing is written).
  std::function<bool(const std::string& file)> save;
};

struct StartupTaskForms {
  TaskFormSaver anonymize;
  TaskFormSaver extract;
  TaskFormSaver edit;
  TaskFormSaver merge;
  // Set to DefaultsPath at every start, so "&Set as Default Profile" works from any start.
  std::function<void(const std::string& folder)> setAnonymizePathToDefaultSettings;
};

// The files that could not be written (logged).
std::vector<std::string> WriteFactoryTaskFiles(const ProgramPaths& paths, const StartupTaskForms& forms);

}  // namespace vvd::desktop
