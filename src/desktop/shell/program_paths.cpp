/*
 * Works out where the program keeps its temporary files, task data, defaults and preferences, and
 * gets those folders ready. UserProgramPaths asks Qt for the two base folders and MakeProgramPaths
 * derives the rest by joining strings, without touching the disk. PrepareProgramPaths then logs
 * the paths and sends four of them through PrepareFolder, which takes its messages from TextsOf. A
 * folder that cannot be created or written leads to a warning and the next folder follows; only an
 * exception makes the preparation fail.
 */
#include "desktop/shell/program_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "base/general_helpers.h"
#include "base/log.h"
#include "desktop/shell/dialog_service.h"

namespace vvd::desktop {
namespace {

// Adds a slash only where one is lacking: "/tmp" and "/tmp/" both give "/tmp/". An empty folder
// becomes "/", which is why SystemTempFolder replaces an empty answer first.
std::string WithSlash(std::string_view folder) {
  std::string result(folder);
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Qt's temporary folder is the canonical form of TMPDIR and comes back empty while that folder
// does not exist; the folder is then made where TMPDIR says rather than at the file-system root.
QString SystemTempFolder() {
  QString folder = QDir::tempPath();
  // absolutePath() resolves a relative TMPDIR against the current directory.
  if (folder.isEmpty()) folder = QDir(QDir::cleanPath(qEnvironmentVariable("TMPDIR"))).absolutePath();
  return folder;
}

void LogPath(const char* what, const std::string& path) {
  log::WriteLazy(log::Level::Debug, [&] { return std::string(what) + Quoted(path); });
}

// The log entry is written first, so it exists while the box is still waiting for its answer.
void Warn(const std::string& boxText, const std::string& logText) {
  log::Error(logText);
  ShowBox(BoxKind::Warning, boxText);
}

void PrepareFolder(WorkingFolder folder, const std::string& path) {
  const WorkingFolderTexts texts = TextsOf(folder, path);
  std::error_code ignored;
  // The outcome is ignored on purpose: the is_directory test below decides, so a folder that
  // already existed and a new one pass alike, while a plain file at that path counts as not
  // created. The error_code overloads report file-system errors without throwing, which keeps such
  // a failure a warning instead of ending the preparation.
  std::filesystem::create_directories(path, ignored);
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    Warn(texts.couldNotCreateBox, texts.couldNotCreateLog);
  } else if (IsDirectoryWritable(path)) {
    log::Verbose(texts.writableLog);
  } else {
    Warn(texts.notWritable, texts.notWritable);
  }
}

}  // namespace

// With "/tmp" and "/data", TempPath is "/tmp/Corvane/" and FactoryPath is
// "/data/Corvane/Default/Factory/". Each path is built on an earlier one, so the order of the
// assignments matters.
ProgramPaths MakeProgramPaths(std::string_view systemTempFolder, std::string_view userDataFolder) {
  ProgramPaths paths;
  paths.TempPath = WithSlash(systemTempFolder) + "Corvane/";
  paths.ProgramDataPath = WithSlash(userDataFolder) + "Corvane/";
  paths.TaskDataPath = paths.ProgramDataPath + "TaskData/";
  paths.DefaultsPath = paths.ProgramDataPath + "Default/";
  paths.FactoryPath = paths.DefaultsPath + "Factory/";
  paths.PreferencesFile = paths.ProgramDataPath + "preferences.db";
  return paths;
}

ProgramPaths UserProgramPaths() {
  return MakeProgramPaths(SystemTempFolder().toStdString(),
                          QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
}

WorkingFolderTexts TextsOf(WorkingFolder folder, const std::string& path) {
  const std::string quoted = Quoted(path);
  // Only the Temp and TaskData warnings carry this ending; those for Defaults and Factory stop
  // after the path.
  const std::string mayFail = ". Some tasks may fail until the problem is solved";
  WorkingFolderTexts texts;
  switch (folder) {
    case WorkingFolder::Temp:
      texts.couldNotCreateBox = "Warning: could not create temporary directory " + quoted + mayFail;
      texts.writableLog = "Temp directory " + quoted + " seems to be writable.";
      texts.notWritable = "Warning: temporary directory " + quoted + " is not writable" + mayFail;
      break;
    case WorkingFolder::TaskData:
      texts.couldNotCreateBox = "Warning: could not create task directory " + quoted + mayFail;
      texts.writableLog = "Task directory " + quoted + " seems to be writable.";
      texts.notWritable = "Warning: task directory " + quoted + " is not writable" + mayFail;
      break;
    case WorkingFolder::Defaults:
      texts.couldNotCreateBox = "Warning: could not create task defaults directory " + quoted;
      texts.writableLog = "Task defaults directory " + quoted + " seems to be writable.";
      texts.notWritable = "Warning: task defaults directory " + quoted + " is not writable";
      break;
    case WorkingFolder::Factory:
      texts.couldNotCreateBox = "Warning: could not create task factory default directory " + quoted;
      texts.writableLog = "Task factory defaults directory " + quoted + " seems to be writable.";
      texts.notWritable = "Warning: task factory defaultdirectory " + quoted + " is not writable";
      break;
  }
  // Must follow the switch, which fills the box text. The two differ for Factory alone, whose log
  // entry ends with a full stop.
  texts.couldNotCreateLog = texts.couldNotCreateBox;
  if (folder == WorkingFolder::Factory) texts.couldNotCreateLog += ".";
  return texts;
}

bool PrepareProgramPaths(const ProgramPaths& paths) {
  const log::MethodScope method("TFormMain.PrepareProgramPaths");
  LogPath("Setting temporary path: ", paths.TempPath);
  LogPath("Setting ProgramData path: ", paths.ProgramDataPath);
  LogPath("Setting TaskData path: ", paths.TaskDataPath);
  LogPath("Setting Defaults path: ", paths.DefaultsPath);
  LogPath("Setting Factory path: ", paths.FactoryPath);
  LogPath("Setting Preferences file: ", paths.PreferencesFile);
  try {
    // Defaults comes before Factory, which lies inside it, so trouble with the outer folder is
    // reported first. A problem there does not skip Factory, which may then give a warning of its
    // own.
    PrepareFolder(WorkingFolder::Temp, paths.TempPath);
    PrepareFolder(WorkingFolder::TaskData, paths.TaskDataPath);
    PrepareFolder(WorkingFolder::Defaults, paths.DefaultsPath);
    PrepareFolder(WorkingFolder::Factory, paths.FactoryPath);
    // Also reached when folders gave warnings: true means that no exception occurred, not that all
    // four folders are usable.
    return true;
  } catch (...) {
    log::Error(kWorkingFoldersFailedLog);
    try {
      ShowBox(BoxKind::Error, std::string(kWorkingFoldersFailedBox));
    } catch (...) {
      // The program ends either way; the log holds the reason.
    }
    return false;
  }
}

}  // namespace vvd::desktop
