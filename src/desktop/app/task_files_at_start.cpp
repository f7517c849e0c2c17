/*
 * Writes the task files in two passes over the same four forms, first the factory folder and then
 * the defaults folder. Both passes share one list of failures, so a file that fails in each folder
 * appears there twice, under its two paths.
 */
#include "desktop/app/task_files_at_start.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "base/log.h"

namespace vvd::desktop {
namespace {

// Saves through the form; a refusal or an exception is logged and counted, never raised.
void Write(const TaskFormSaver& form, const std::string& file, std::vector<std::string>& failures) {
  // A missing form is only a warning and does not count as a failure.
  if (!form.save) {
    log::Warning("No form to write the task file \"" + file + "\"");
    return;
  }
  std::string reason;
  try {
    if (form.save(file)) return;
    reason = "the file could not be opened";
  } catch (const std::exception& error) {
    reason = error.what();
  }
  log::Error("Error: could not write task file \"" + file + "\": " + reason);
  failures.push_back(file);
}

bool Exists(const std::string& file) {
  std::error_code error;
  // A path that may not be looked at counts as present, so a user's default file is not
  // overwritten on a guess.
  return std::filesystem::exists(file, error) || error == std::errc::permission_denied;
}

}  // namespace

std::vector<std::string> WriteFactoryTaskFiles(const ProgramPaths& paths, const StartupTaskForms& forms) {
  std::vector<std::string> failures;
  const TaskFormSaver* const all[] = {&forms.anonymize, &forms.extract, &forms.edit, &forms.merge};
  for (const TaskFormSaver* form : all) Write(*form, paths.FactoryPath + form->fileName, failures);
  for (const TaskFormSaver* form : all) {
    const std::string file = paths.DefaultsPath + form->fileName;
    if (!Exists(file)) Write(*form, file, failures);
    // Done whether or not the default file was just written.
    if (form == &forms.anonymize && forms.setAnonymizePathToDefaultSettings) {
      forms.setAnonymizePathToDefaultSettings(paths.DefaultsPath);
    }
  }
  return failures;
}

}  // namespace vvd::desktop
