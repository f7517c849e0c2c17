#pragma once
// The working folders of corvane and their preparation at start: created with their parents,
// probed for writing, and every problem shown in a warning box and logged; start-up goes on.
// Paths end in "/".
#include <string>
#include <string_view>

namespace vvd::desktop {

struct ProgramPaths {
  std::string TempPath;         // system temporary folder + "Corvane/"
  std::string ProgramDataPath;  // user's data folder + "Corvane/" (~/.local/share/Corvane/)
  std::string TaskDataPath;     // ProgramDataPath + "TaskData/"; the preferences may name another
  std::string DefaultsPath;     // ProgramDataPath + "Default/": the default task files
  std::string FactoryPath;      // DefaultsPath + "Factory/": the factory task files
  std::string PreferencesFile;  // ProgramDataPath + "preferences.db"
};

// The paths below a system temporary folder and a user data folder (each with or without a
// trailing "/").
ProgramPaths MakeProgramPaths(std::string_view systemTempFolder, std::string_view userDataFolder);

// The paths of this user: Qt's temporary folder and generic data location.
ProgramPaths UserProgramPaths();

// The four folders that are prepared, in their order.
enum class WorkingFolder { Temp, TaskData, Defaults, Factory };

struct WorkingFolderTexts {
  std::string couldNotCreateBox;
  std::string couldNotCreateLog;
  std::string writableLog;
  std::string notWritable;  // box and log
};

WorkingFolderTexts TextsOf(WorkingFolder folder, const std::string& path);

inline constexpr std::string_view kWorkingFoldersFailedBox = "Error: could not create working directories, aborting!";
inline constexpr std::string_view kWorkingFoldersFailedLog = "Error: could not create working directories, aborting";

// Logs the six paths, then creates and probes TempPath, TaskDataPath, DefaultsPath and
// FactoryPath in this order (ProgramDataPath is made as the parent of TaskDataPath), each
// problem shown in a warning box and logged. False when an exception ended the preparation:
// the error box and log entry of kWorkingFoldersFailed* have been given and the program must end.
bool PrepareProgramPaths(const ProgramPaths& paths);

}  // namespace vvd::desktop
