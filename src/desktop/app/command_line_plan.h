#pragma once
// What corvane's command line asks for, decided once before the start-up sequence runs:
// switches, the list file, and every other parameter as a capture file, task file, folder,
// wildcard, log file or missing name. Plain values; the start-up sequence carries the plan out.
//
// A parameter is a switch only when "/" or "-" is followed by a known name in any letter case
// ("filelist", "autorun", "exit", "smartdebug", "noscale"). "filelist" takes its value after
// ":" ("/filelist:list.txt") or, without one, the next parameter when that does not begin with
// "/" or "-" (that parameter is then the value, not a capture file). Everything else is a name:
// "/home/u/a.pcap" is a capture file, "/filelistx.txt" too. Extensions are compared exactly:
// "a.task" is a task file, "a.TASK" a capture file, "log.sil" the log of "smartdebug".
//
//   const CommandLinePlan plan = classifyCommandLine(line);
//   for (const CommandLineItem& item : plan.items) ...
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/command_line.h"

namespace vvd::desktop {

enum class CommandLineItemKind {
  CaptureFile,  // an existing file (or a link there that leads to no file), by its resolved name
  TaskFile,     // ends in ".task"; the task list resolves the name (also in its task folder)
  Folder,       // an existing folder: all files in it
  Wildcard,     // holds "*": the matching files
  LogFile,      // ends in ".sil": skipped
  Missing,      // names nothing: reported
};

struct CommandLineItem {
  CommandLineItemKind kind = CommandLineItemKind::Missing;
  // The parameter as given, or resolved (capture files: relative to the current folder).
  std::string name;

  friend bool operator==(const CommandLineItem&, const CommandLineItem&) = default;
};

struct CommandLinePlan {
  // At least one parameter: the start-up sequence processes the line.
  bool hasParameters = false;
  // The list file, resolved (FindFileInCurrentDir); empty when none is named or it is missing.
  std::string fileList;
  // The list file as named when it names no file (reported); empty otherwise.
  std::string missingFileList;
  bool autoRun = false;
  bool exitAfterAutoRun = false;
  bool smartDebug = false;
  bool noScale = false;
  std::vector<CommandLineItem> items;

  // "autorun" and "exit" together: nobody is there to answer a question.
  bool Unattended() const { return autoRun && exitAfterAutoRun; }
};

// Classified before the start-up sequence, so before the preferences are loaded: whether a
// folder is asked for is decided when it is added (AskBeforeAddingFolder).
CommandLinePlan classifyCommandLine(const CommandLine& commandLine);

// A folder named on the line is asked for when "Warn when adding directories" is checked and
// "Do not warn if added from command line" is not, and somebody is there to answer.
bool AskBeforeAddingFolder(bool warnWhenAddingDirectories, bool skipWarningForCommandLine, bool unattended);
// "Do you want to add all files in \"<folder>\"?"
std::string AddFolderQuestion(const std::string& folder);

}  // namespace vvd::desktop
