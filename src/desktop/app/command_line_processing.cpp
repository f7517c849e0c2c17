#include "desktop/app/command_line_processing.h"

#include <QCoreApplication>
#include <QTimer>
#include <iostream>
#include <optional>

#include "base/log.h"
#include "desktop/app/form_main.h"
#include "base/user_texts.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/preferences/preferences_source.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/dialog_service.h"
#include "fileset/tracefile_set_loader.h"
#include "platform/interrupt_signals.h"
#include "tasks/task_list.h"

namespace vvd::desktop {
namespace {

void Note(CommandLineProblems& problems, std::string text) {
  log::Warning(text);
  problems.texts.push_back(std::move(text));
}

}  // namespace

std::string MissingNameText(const std::string& name) {
  return "Error: \"" + name + "\" named on the command line was not found";
}

std::string RefusedCaptureText(const std::string& name, const std::string& reason) {
  return "Error: the capture file \"" + name + "\" named on the command line was not added" +
         (reason.empty() ? std::string() : ": " + reason);
}

std::string TaskNotLoadedText(const std::string& name) {
  return "Error: the task file \"" + name + "\" named on the command line was not loaded";
}

std::string MissingFileListText(const std::string& name) {
  return "Error: the file list \"" + name + "\" named on the command line was not found";
}

CommandLineProblems ProcessCommandLine(TFormMain& main, const CommandLinePlan& plan,
                                       const std::function<bool(TFormMain&, const std::string&)>& loadTask) {
  CommandLineProblems problems;
  FileListController& files = main.FileList();
  tTracefileSetLoader& set = main.TraceSetLoader();
  if (!plan.fileList.empty()) files.LoadFileList(plan.fileList);
  if (!plan.missingFileList.empty()) Note(problems, MissingFileListText(plan.missingFileList));
  const PreferenceValues preferences = ProgramPreferences().Values();
  for (const CommandLineItem& item : plan.items) {
    switch (item.kind) {
      case CommandLineItemKind::LogFile:
        break;
      case CommandLineItemKind::TaskFile:
        if (!loadTask || !loadTask(main, item.name)) Note(problems, TaskNotLoadedText(item.name));
        break;
      case CommandLineItemKind::CaptureFile: {
        const std::int32_t before = set.FileCount();
        const bool known = set.FileNameKnown(item.name);
        const std::string refused = files.AddTraceFile(item.name);
        if (set.FileCount() == before && !known) Note(problems, RefusedCaptureText(item.name, refused));
        break;
      }
      case CommandLineItemKind::Folder:
        if (AskBeforeAddingFolder(preferences.WarnWhenAddingDirectories.checked,
                                  preferences.SkipWarningForCommandLine.checked, plan.Unattended()) &&
            AskBox(BoxKind::Confirmation, AddFolderQuestion(item.name), {BoxButton::Yes, BoxButton::No}) == BoxButton::No) {
          break;
        }
        files.AddDirectoryFiles(item.name);
        break;
      case CommandLineItemKind::Wildcard:
        files.AddWildcardFiles(item.name);
        break;
      case CommandLineItemKind::Missing:
        Note(problems, MissingNameText(item.name));
        break;
    }
  }
  files.FinishFileLoading();
  QCoreApplication::processEvents();
  // Said once for the whole line; an unattended run says it on standard error at its end.
  if (!problems.empty() && !plan.Unattended()) {
    std::string text;
    for (const std::string& line : problems.texts) text += (text.empty() ? "" : "\n") + line;
    ShowBox(BoxKind::Warning, text);
  }
  return problems;
}

RunOutcome StartAutoRun(TFormMain& main, bool unattended, const std::function<RunOutcome(TFormMain&)>& runTasks) {
  const tTaskListManager* tasks = main.TaskListManager();
  // Stopped before the run (while the files were added or scanned): no task started.
  const auto stoppedBefore = [&main, tasks] {
    if (tasks == nullptr) {
      RunOutcome stopped;
      stopped.UserAborted = true;
      return stopped;
    }
    return StoppedBeforeTheRun(*tasks, main.TraceSetLoader().FileCount());
  };
  if (unattended && platform::tInterruptSignals::Flag().load()) return stoppedBefore();
  if (main.TraceSetLoader().FileCount() == 0 || tasks == nullptr || tasks->count() == 0) {
    log::Verbose("Automatic run: nothing to run");
    return {};
  }
  if (!runTasks) {
    log::Error("Automatic run: no task runner");
    return {};
  }
  if (!unattended) return runTasks(main);
  // An interrupt (caught for the whole unattended run, program_entry.cpp) stops before and
  // during the run; the program ends by it afterwards.
  if (platform::tInterruptSignals::Flag().load()) return stoppedBefore();
  RunOutcome outcome = runTasks(main);
  if (platform::tInterruptSignals::Flag().load()) outcome.UserAborted = true;
  return outcome;
}

struct UnattendedInterrupts::State {
  platform::tInterruptSignals interrupts;
  QTimer poll;
};

UnattendedInterrupts::UnattendedInterrupts() : state_(std::make_unique<State>()) {
  // Asked at every pump of a task run (the processors pump at each poll), and by a timer for
  // the other work (adding and scanning the files).
  BusyScope::setStopSource([] { return platform::tInterruptSignals::Flag().load(); });
  state_->poll.setInterval(50);
  QObject::connect(&state_->poll, &QTimer::timeout, [] {
    if (platform::tInterruptSignals::Flag().load()) BusyScope::RequestAbort();
  });
  state_->poll.start();
}

UnattendedInterrupts::~UnattendedInterrupts() { BusyScope::setStopSource({}); }

void ReportUnattendedRun(TFormMain& main, const RunOutcome& outcome, const CommandLineProblems& problems) {
  for (const std::string& text : problems.texts) std::cerr << text << '\n';
  const tTaskListManager* tasks = main.TaskListManager();
  const bool hadFiles = main.TraceSetLoader().FileCount() > 0;
  const bool hadTasks = tasks != nullptr && tasks->count() > 0;
  for (const std::string& line : AutoRunSummaryLines(outcome, hadFiles, hadTasks)) {
    log::Verbose(line);
    std::cerr << WithoutRoutineNames(line) << '\n';
  }
  std::cerr << std::flush;
}

}  // namespace vvd::desktop
