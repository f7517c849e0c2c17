#pragma once
// TaskRunner: runs a task list over the files of a file set, task after task in list order,
// without a window. Each task's file is loaded into its type's form (task_forms.h), the form's
// record and Output page drive the engine's processor, and the run reports through callbacks:
// row states and percents of the files, the total percent, the status text, log lines, the
// Abort/Ignore question on a frame error, and a pump that lets a window repaint.
//
//   TaskRunner runner(set.FileList(), set.ConversationStore(), forms, callbacks);
//   runner.setOverwriteExistingTarget(advancedOverwrite);
//   RunOutcome outcome = runner.Run(taskList);   // never throws for a task or a file
//
// No failure ends the run: an exception of a processor, of the replacement database, of a
// form's LoadSettings or parameters is caught per file (anonymise, edit, separate) or per task
// (extract, merge), logged with the file and its message, shown as "Error: ..." in the status
// text, the rows show "Task failed", and the run goes on. The outcome holds every task and file
// (task_run_outcome.h). RequestAbort (from a callback, e.g. the window's confirmed close, or an
// interrupt watcher that the pump polls) stops the running processor; no further file or task
// runs and the stopped file shows "Task aborted". The processors poll the pump at least every
// 1,024 frames, whatever their progress, so a stop comes through at once. The outcome then says
// what was and was not written: the stopped file's output (StoppedOutputText), the outputs
// completed before the stop (WrittenBeforeStop: an extraction's files, a separation's sections,
// the outputs of the file a stop reached that completed them all the same),
// and the files and tasks not started (kNotStartedText); the log names them too.
//
// Verdicts: each file is judged by what happened to it alone. An input the readers refuse fails
// with the reader's reason; damage that cost frames ends the file with a warning whose message
// is the reader's first damage text, and damage that left no frame of it fails it (whatever the
// other files of an extraction or a merge gave); a frame error ends it as done with errors. An output that
// exists and is kept (the separation's sections, the anonymisation without overwriting) ends
// the file as skipped ("Task aborted"), never "Task complete"; one replaced by the settings is
// named on the log. What a file's output lacks on purpose (the processor's notes: frames an edit
// step left, payloads the anonymiser cut because a layer is not decoded) goes into its outcome
// and on the log ("Note: ..."), and leaves its verdict alone. In an extraction or a merge a
// file's verdict comes from its own errors, not the run's count so far; the file whose reader
// ended a merge carries that error, once (every other input the readers refuse its own), and the
// file whose error ended an extraction (its question answered Abort) carries that error while
// the files the run did not finish fail naming it.
// Frame-error questions carry the error's own text (the output, the system's reason).
//
// Output names: every location gets the task's name and its position in the list for
// "<taskname>" and "<tasknumber>"; in anonymise and edit runs "<count>" is the file's position
// among the inputs, in a separation the section count of its file. A target that an earlier file
// of the same run wrote is never replaced: that file is skipped (anonymise) or fails (edit), and
// the log names both inputs.
//
// Each task run is announced by TaskBegins (with its type, before anything of it is done) and
// TaskEnds (once it is over, also when it failed or was stopped), and reports where it stands
// between them for the window's "Processing Status": an extraction through ExtractionProgress
// (frames read and to scan, its rate, the files of the per-conversation mode), every other task
// through TaskProgress (the file it reads, the frames per second of that file, the task's total
// percent) at each progress step of its files.
//
// One thread: the caller's. The callbacks run in it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/output_location.h"
#include "desktop/forms/shared/output_page.h"
#include "desktop/tasklist/run_details.h"
#include "desktop/tasklist/task_forms.h"
#include "desktop/tasklist/task_run_outcome.h"
#include "tasks/task_list.h"

namespace vvd {
class tConversationStorage;
class tTaskProcessor;
class tTaskProcessorMerge;
class tTracefileEntry;
class tTracefileList;
}  // namespace vvd

namespace vvd::desktop {

struct TaskRunCallbacks {
  // A file's row state (psTaskProcessing, psTaskSkipped, psTaskComplete, psTaskAborted, psTaskFailed).
  std::function<void(tTracefileEntry& file, tProcessingStatus state)> FileState;
  std::function<void(tTracefileEntry& file, std::int32_t percent)> FilePercent;
  std::function<void(std::int32_t percent)> TotalPercent;
  std::function<void(const std::string& text)> StatusText;
  std::function<void(const std::string& line)> LogLine;
  // A frame error: true answers Abort, false Ignore (also without a callback).
  std::function<bool(const std::string& question)> AskAbort;
  // Lets the window process its events; called on progress and between files (the window may
  // take its time: it brings itself up to date at most every so often).
  std::function<void()> Pump;
  // A bounded amount of work was done since the last call: a poll interval of frames, an output
  // (a file of a run file by file), a block of bytes. The window handles what waits for it now
  // (a close of the window, Abort), so that these reach the run within that much work, as an
  // interrupt does. Without it, Pump.
  std::function<void()> WorkDone;
  // A task's run: before anything of it is done, at each of its progress steps (an extraction's,
  // every other task's), after it ended (also when it failed or was stopped).
  std::function<void(tTaskType type)> TaskBegins;
  std::function<void(const ExtractionProgressRecord& progress)> ExtractionProgress;
  std::function<void(const TaskProgressRecord& progress)> TaskProgress;
  std::function<void()> TaskEnds;
};

// The Abort/Ignore question of a frame error: by where it arose, naming the frame and the file.
std::string AbortQuestionText(tATErrorLocation location, std::uint64_t frameIndex, const std::string& fileName);
// The question as asked: AbortQuestionText, ": " and the error's own text (which names the
// output, the system's reason and so on; routine names left out), without the error's own
// "File:" of the input the question names. An output's error comes first: the error, then
// ". Frame N of "FILE"" unless it names the input already; the error alone before any frame or
// input file.
std::string AbortQuestion(tATErrorLocation location, std::uint64_t frameIndex, const std::string& fileName,
                          const std::string& error);

// "Note: TEXT. File: \"NAME\"": what the file's output lacks on purpose (tTaskProcessor::Notes).
std::string NoteLogLine(const std::string& fileName, const std::string& note);

// "Completed processing file \"NAME\" with N errors" ("with 1 error").
std::string FileCompletedLogLine(const std::string& fileName, std::int64_t errorCount);
// The log line that ends a file's part of a task, saying what became of it as its row and the
// unattended run's task line do: "Completed processing file ..." (FileCompletedLogLine) for a
// file done ("Task complete"; with ": N output files not written, named above" for an
// extraction's input whose frame errors, answered Ignore, left outputs unwritten, each named on
// the log with its reason when met); "Ended processing file \"NAME\" with a warning: MESSAGE"
// ("with N errors and a warning") for a file done whose output lacks what its damage cost or
// what the task dropped (its row says "Task complete", the task line "ended with a warning", and
// the run counts it as a problem); "Failed processing file \"NAME\": MESSAGE" ("Task failed")
// and "Aborted processing file \"NAME\": MESSAGE" ("Task aborted": an output kept, or the
// output would be the input), the message without its own "File:" of the same file; "" for a
// file the task does not apply to. A file a stop ended has the stop's line instead (Stopped).
std::string FileEndLogLine(const FileRunOutcome& file, std::int64_t outputsNotWritten = 0);
// The log line of what befell a task as a whole (its failure, what a stop left of it): the text,
// a full stop where it has none, and "Task: \"NAME\"" ("Error: x. Task: \"edit\"").
std::string TaskEndLogLine(const std::string& text, const std::string& taskName);
// "Error: not merged: \"FAILED\" could not be read, output \"OUTPUT\" not written": why a file
// that was read or not reached is not in the output of a merge that a reader's error ended.
std::string NotMergedText(const std::string& failedFile, const std::string& output);
// "Error: extraction not completed: the run ended at the error in \"FAILED\"": why a file the
// extraction had begun or not reached fails with a run that the error of another file ended.
std::string NotExtractedText(const std::string& failedFile);
// "Written before the stop: \"NAME\"": an output a stopped run completed before the stop.
std::string WrittenBeforeStopLine(const std::string& output);

// The output location of one input file of a task: BuildOutputLocation, then "<taskname>" :=
// taskName and "<tasknumber>" := taskNumber, and the first name it makes has "<count>" =
// filePosition (1 for a location that counts sections).
tOutputlocation TaskOutputLocation(const tOutputPageRecord& page, const tTracefileEntry& input, bool withFileTime,
                                   const std::string& taskName, std::int32_t taskNumber, std::int32_t filePosition);

// The replacement database of an anonymisation task: the task file with the extension ".rdb".
std::string ReplacementDatabaseFile(const std::string& taskFile);

class TaskRunner {
public:
  TaskRunner(tTracefileList& files, tConversationStorage& store, TaskForms forms, TaskRunCallbacks callbacks);
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // The advanced setting "ToggleAdvOverwriteExistingFile": an anonymisation output that exists
  // (and no earlier file of the run wrote) is replaced.
  void setOverwriteExistingTarget(bool overwrite) { overwriteExistingTarget_ = overwrite; }

  // Every task of the list in order; between tasks the status text is "Status: Processing
  // tasks", then "Status: Idle" (kStatusIdleText).
  RunOutcome Run(const tTaskListManager& tasks);
  // One task, taskNumber its position in the list.
  TaskRunOutcome RunTask(const tTaskEntry& task, std::int32_t taskNumber);

  // Stops the running processor; no further file or task runs. Call from the run's thread.
  void RequestAbort() noexcept;
  bool AbortRequested() const noexcept { return abort_.load(std::memory_order_relaxed); }

private:
  void RunAnonymize(const tTaskEntry& task, TaskRunOutcome& outcome);
  void RunEdit(const tTaskEntry& task, TaskRunOutcome& outcome);
  void RunSeparate(const tTaskEntry& task, TaskRunOutcome& outcome);
  void RunExtract(const tTaskEntry& task, TaskRunOutcome& outcome);
  void RunMerge(const tTaskEntry& task, TaskRunOutcome& outcome);

  // One file of a task run file by file: fills the file's outcome; may throw.
  using FileBody = std::function<void(tTracefileEntry& file, std::int32_t position, FileRunOutcome& result)>;
  // Runs body for each file of the set in list order until an abort: each file gets its
  // outcome, starts first when startFirst (otherwise the body starts it), fails alone on an
  // exception (logged, shown), and its row ends by its result.
  void ForEachFile(TaskRunOutcome& outcome, bool startFirst, const FileBody& body);
  // Executes the processor of one file as the one a user's abort stops (an exception leaves it
  // registered: the caller's handler clears it).
  tTaskErrorCode ExecuteAbortable(tTaskProcessor& processor);
  // Refuses a task file that no longer exists (a form's LoadSettings would create it).
  static void CheckTaskFile(const tTaskEntry& task);
  void AttachEvents(tTaskProcessor& processor);
  // The notes of a file that was done go into its outcome and on the log.
  void TakeNotes(const tTaskProcessor& processor, tTaskErrorCode code, const tTracefileEntry& file,
                 FileRunOutcome& result);
  void StartFile(tTracefileEntry& file);
  // The row's end state and bar by the file's result.
  void EndFile(tTracefileEntry& file, const FileRunOutcome& result);
  void FailFile(FileRunOutcome& result, const std::string& error);
  // A file a stop ended: aborted with text (what of it was not written), logged with the
  // outputs of it written before the stop.
  void Stopped(tTracefileEntry& file, FileRunOutcome& result, std::string text,
               const std::vector<std::string>& written = {});
  // The file a stop reached completed its outputs (Outputs, none when it did not) all the same:
  // its last step, such as an edit's rewrite for its comment or an output taking its name, is no
  // place to stop, and the stop may be seen only once the file ended. The outputs stand and are
  // named as written before the stop; otherwise the task's line, its every file completed, would
  // say only that it was aborted.
  void NameOutputsCompletedAtStop(TaskRunOutcome& outcome, const std::vector<std::string>& outputs);
  // After a stop: every file of the list the task did not reach gets kNotStartedText.
  void NotStarted(TaskRunOutcome& outcome);
  // A failure of a whole task: logged, shown, and every file in the outcome without a result
  // of its own fails with it.
  void FailTask(TaskRunOutcome& outcome, const std::string& error);
  void SetState(tTracefileEntry& file, tProcessingStatus state);
  void Log(const std::string& line);
  void Status(const std::string& text);
  void Pump();
  void WorkDone();
  // "Processing Status" of a task other than an extraction: the file it reads (a merge's
  // output), frames the file's frames taken so far, the task's total percent.
  void ReportTaskProgress(const std::string& fileName, std::uint64_t frames, std::int32_t totalPercent);
  bool AskAbort(tATErrorLocation location, std::uint64_t frameIndex, const tTracefileEntry* file,
                const std::string& error);

  tTracefileList& files_;
  tConversationStorage& store_;
  TaskForms forms_;
  TaskRunCallbacks callbacks_;
  bool overwriteExistingTarget_ = true;
  std::atomic<bool> abort_{false};
  tTaskProcessor* running_ = nullptr;
  tTracefileEntry* scanning_ = nullptr;  // whose structure a separation reads
  tTaskProcessorMerge* runningMerge_ = nullptr;
  // What "Processing Status" shows of the task running: its type, the position of the file in
  // work (a task run file by file), the rate of that file's frames (a merge's: of all of them).
  tTaskType runningType_ = ttNone;
  std::int32_t position_ = 0;
  FrameRate rate_;
  // Outputs written by earlier files of the running task: target (as spelled) -> input.
  std::map<std::string, std::string> writtenTargets_;
  // Outputs of each input's frames that an extraction left unwritten when a frame error was
  // answered Ignore (one that exists and is kept, or could not be created or written).
  std::map<const tTracefileEntry*, std::int64_t> outputsNotWritten_;
};

}  // namespace vvd::desktop
