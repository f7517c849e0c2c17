#include "desktop/app/main_window_preferences.h"

#include <filesystem>
#include <system_error>

#include "base/base_enums.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/app/form_main.h"
#include "desktop/dialogs/debug_details_form.h"
#include "desktop/dialogs/window_label_form.h"
#include "desktop/preferences/preference_values.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_label.h"
#include "desktop/shell/window_registry.h"
#include "fileset/tracefile_set_loader.h"
#include "storage/intel_db_manager.h"
#include "tasks/task_list.h"

namespace vvd::desktop {
namespace {

TFormPreferences* Preferences() { return FindProgramWindow<TFormPreferences>(WindowId::FormPreferences); }

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// The common database folder; an empty field means the program's own "IntelDB" folder, so
// that the databases never land in the file system's root.
std::string CommonDatabaseFolder(const PreferenceValues& values, const ProgramPaths& paths) {
  const std::string_view typed = TrimText(values.GlobalIntelDBPath);
  if (typed.empty()) return paths.ProgramDataPath + "IntelDB/";
  return WithTrailingSlash(std::string(typed));
}

// Reads the file into the window; a file that exists but cannot be read is said in a box.
void LoadExistingPreferences(TFormPreferences& preferences, const std::string& file) {
  if (!preferences.LoadPreferences(file)) ShowBox(BoxKind::Error, PreferencesReadErrorText(file));
}

}  // namespace

std::string PreferencesReadErrorText(const std::string& file) {
  return "Error: could not read preferences from \"" + file + "\".";
}

std::string PreferencesSaveErrorText(const std::string& file) {
  return "Error: could not save preferences to \"" + file + "\".";
}

StartupStepResult LoadOrCreatePreferences(TFormMain& main) {
  TFormPreferences* preferences = Preferences();
  if (preferences == nullptr) return StartupStepResult::Continue();
  const std::string& file = main.Paths().PreferencesFile;
  log::Verbose("Loading Preferences from \"" + file + "\"");
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    LoadExistingPreferences(*preferences, file);
    return StartupStepResult::Continue();
  }
  const CommandLine& commandLine = main.ProgramCommandLine();
  if (commandLine.FindSwitch("autorun") && commandLine.FindSwitch("exit")) {
    // Nobody is there to answer: run with the defaults and leave the question to the next start.
    log::Verbose("Unattended run: the default preferences are used and not saved");
    return StartupStepResult::Continue();
  }
  if (AskBox(BoxKind::Information, std::string(kBetaNoticeText), {BoxButton::Ok, BoxButton::Cancel}) != BoxButton::Ok) {
    return StartupStepResult::EndProgram(1);
  }
  if (!preferences->SavePreferences(file)) ShowBox(BoxKind::Error, PreferencesSaveErrorText(file));
  return StartupStepResult::Continue();
}

void ApplyPreferences(TFormMain& main) {
  TFormPreferences* preferences = Preferences();
  if (preferences == nullptr) return;
  const PreferenceValues values = preferences->Values();
  tTracefileSetLoader& files = main.TraceSetLoader();
  ProgramPaths& paths = main.Paths();

  files.setAutoScanThreshold(AutoScanThresholdBytes(values.FileScanThreshold));

  tIntelDBParameters database;
  database.initialize();
  database.DoNotUseIntelDB = !values.UseIntelDB.checked;
  database.HideIntelDBFile = values.MarkIntelDBFileInvisible.checked;
  database.UseLocalDBFiles = values.UsePerDirectoryDatabase;
  if (!values.UsePerDirectoryDatabase) {
    database.GlobalDBPath = CommonDatabaseFolder(values, paths);
    std::error_code error;
    std::filesystem::create_directories(database.GlobalDBPath, error);
    if (!IsFolder(database.GlobalDBPath)) {
      const std::string text = "Warning: could not create database directory \"" + database.GlobalDBPath + "\"";
      log::Error(text);
      ShowBox(BoxKind::Warning, text);
    }
  }
  files.setIntelDBParams(database);

  if (IsFolder(values.PathTaskFiles)) paths.TaskDataPath = WithTrailingSlash(values.PathTaskFiles);
  // The task list takes a changed folder at once: new, imported and named tasks are found there.
  if (tTaskListManager* tasks = main.TaskListManager()) tasks->setTaskDataPath(paths.TaskDataPath);

  // On: the lower panel (task list) grows with the window; off: the upper one (file list).
  const bool lowerPanelGrows = preferences->getAdvancedBoolSetting("ToggleAdvMainResizeLowerPanel");
  main.SetLowerPanelGrows(lowerPanelGrows);

  SetLocalIntelDBFileName(EffectiveDatabaseFileName(values.VivuvIdareDBFilename));
}

void MenuPreferencesClick(TFormMain& main) {
  TFormPreferences* preferences = Preferences();
  if (preferences == nullptr) return;
  const ProgramPaths& paths = main.Paths();
  preferences->setPathTaskFiles(paths.TaskDataPath);
  if (preferences->Values().GlobalIntelDBPath.empty()) preferences->setGlobalIntelDBPath(paths.ProgramDataPath + "IntelDB/");
  if (preferences->exec() == QDialog::Accepted) {
    if (!preferences->SavePreferences(paths.PreferencesFile)) {
      ShowBox(BoxKind::Error, PreferencesSaveErrorText(paths.PreferencesFile));
      return;
    }
    ApplyPreferences(main);
    return;
  }
  // Back to what is stored. Without a stored file (its first save failed, or it was removed)
  // there is nothing to go back to, and the first-run question belongs to start-up.
  std::error_code error;
  if (std::filesystem::exists(paths.PreferencesFile, error)) {
    LoadExistingPreferences(*preferences, paths.PreferencesFile);
  } else {
    log::Warning("No stored preferences to reload from \"" + paths.PreferencesFile + "\"");
  }
}

void MenuSetWindowLabelClick(TFormMain& main) {
  auto* dialog = FindProgramWindow<TFormWindowLabel>(WindowId::FormWindowLabel);
  if (dialog == nullptr || dialog->exec() != QDialog::Accepted) return;
  SetWindowLabel(dialog->Label());
  main.UpdateWindowCaption();
}

void MenuRecordSizeTableClick(TFormMain& /*main*/) {
  if (auto* dialog = FindProgramWindow<TFormDebugDetails>(WindowId::FormDebugDetails)) dialog->exec();
}

}  // namespace vvd::desktop
