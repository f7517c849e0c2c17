#include "desktop/tasklist/task_runner.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "anonymization/replacement_manager.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/user_texts.h"
#include "desktop/shell/busy_state.h"
#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "platform/same_file.h"
#include "storage/conversation_storage.h"
#include "tasks/input_damage.h"
#include "tasks/task_processor_anonymize.h"
#include "tasks/task_processor_edit.h"
#include "tasks/task_processor_extract.h"
#include "tasks/task_processor_merge.h"
#include "tasks/task_processor_separate.h"

namespace vvd::desktop {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "1 error", "2 errors": a count with its noun in the number it takes.
std::string Counted(std::int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Our own errors already read "Error: ..."; anything else gets the prefix.
std::string ErrorText(const std::exception& error) { return WithErrorPrefix(error.what()); }

std::string ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return ErrorText(e);
  } catch (...) {
    return "Error: unknown failure";
  }
}

// The key of an output path within one run: absolute, "." and ".." resolved.
std::string TargetKey(const std::string& path) {
  std::error_code error;
  return fs::absolute(fs::path(path), error).lexically_normal().string();
}

// What a file's damage says on its row's result: the first record, and how many more the log
// names.
std::string DamageText(const std::vector<std::string>& damage) {
  if (damage.empty()) return {};
  if (damage.size() == 1) return damage.front();
  return damage.front() + " (" + std::to_string(damage.size() - 1) + " more on the log)";
}

TaskRunResult ResultOf(tTaskErrorCode code) {
  switch (code) {
    case ecSuccess: return TaskRunResult::Complete;
    case ecWarning: return TaskRunResult::Warning;
    case ecFailure: return TaskRunResult::Failed;
    case ecAbort: return TaskRunResult::Aborted;
  }
  return TaskRunResult::Failed;
}

// The row state of a file's result: warnings count as done (the log and the outcome keep them).
tProcessingStatus RowStateOf(TaskRunResult result) {
  switch (result) {
    case TaskRunResult::Complete:
    case TaskRunResult::Warning: return psTaskComplete;
    case TaskRunResult::Failed: return psTaskFailed;
    case TaskRunResult::Aborted: return psTaskAborted;
    case TaskRunResult::NotRelevant: return psTaskSkipped;
  }
  return psTaskFailed;
}

}  // namespace

std::string AbortQuestionText(tATErrorLocation location, std::uint64_t frameIndex, const std::string& fileName) {
  const std::string frame = std::to_string(frameIndex);
  switch (location) {
    case ateLoader:
      return "Error loading frames after " + frame + (frameIndex == 1 ? " frame had" : " frames had") +
             " been processed in file " + fileName;
    case ateWriter: return "Error writing frame " + frame + " in file " + fileName;
    case ateFrameProcessing:
    case ateUnknown: break;
  }
  return "Error processing frame " + frame + " in file " + fileName;
}

std::string AbortQuestion(tATErrorLocation location, std::uint64_t frameIndex, const std::string& fileName,
                          const std::string& error) {
  std::string cause = WithoutRoutineNames(error);
  // An error of an output before any input file was read has no frame or file to name.
  if (fileName.empty() && !cause.empty()) return cause;
  const std::string quotedInput = Quoted(fileName);
  if (location == ateWriter && !cause.empty()) {
    // What could not be written and why first; the input frame that met it once.
    if (frameIndex == 0 || cause.find(quotedInput) != std::string::npos) return cause;
    return cause + ". Frame " + std::to_string(frameIndex) + " of " + quotedInput;
  }
  // The question names the input: the error's own "File:" of it is left out.
  if (const std::string named = " File: " + quotedInput; cause.ends_with(named))
    cause.resize(cause.size() - named.size());
  const std::string question = AbortQuestionText(location, frameIndex, fileName);
  return cause.empty() ? question : question + ": " + cause;
}

std::string WrittenBeforeStopLine(const std::string& output) { return "Written before the stop: " + Quoted(output); }

std::string NoteLogLine(const std::string& fileName, const std::string& note) {
  return "Note: " + note + ". File: \"" + fileName + "\"";
}

std::string FileCompletedLogLine(const std::string& fileName, std::int64_t errorCount) {
  return "Completed processing file \"" + fileName + "\" with " + Counted(errorCount, "error");
}

std::string FileEndLogLine(const FileRunOutcome& file, std::int64_t outputsNotWritten) {
  // The message names the file already in the line's head.
  std::string message = file.Message;
  for (const std::string& named : {". File: " + Quoted(file.File), " File: " + Quoted(file.File)}) {
    if (message.ends_with(named)) {
      message.resize(message.size() - named.size());
      break;
    }
  }
  const std::string why = message.empty() ? std::string() : ": " + message;
  const std::string notWritten =
      outputsNotWritten > 0 ? Counted(outputsNotWritten, "output file") + " not written, named above" : std::string();
  switch (file.Result) {
    case TaskRunResult::Complete:
      return FileCompletedLogLine(file.File, file.ErrorCount) + (notWritten.empty() ? "" : ": " + notWritten);
    case TaskRunResult::Warning:
      return "Ended processing file " + Quoted(file.File) + " with " +
             (file.ErrorCount > 0 ? Counted(file.ErrorCount, "error") + " and " : "") + "a warning" + why +
             (notWritten.empty() ? "" : "; " + notWritten);
    case TaskRunResult::Failed: return "Failed processing file " + Quoted(file.File) + why;
    case TaskRunResult::Aborted: return "Aborted processing file " + Quoted(file.File) + why;
    case TaskRunResult::NotRelevant: break;
  }
  return {};
}

std::string NotMergedText(const std::string& failedFile, const std::string& output) {
  return "Error: not merged: " + Quoted(failedFile) + " could not be read, output " + Quoted(output) + " not written";
}

std::string NotExtractedText(const std::string& failedFile) {
  return "Error: extraction not completed: the run ended at the error in " + Quoted(failedFile);
}

std::string TaskEndLogLine(const std::string& text, const std::string& taskName) {
  return text + (text.empty() || text.ends_with('.') ? " " : ". ") + "Task: " + Quoted(taskName);
}

tOutputlocation TaskOutputLocation(const tOutputPageRecord& page, const tTracefileEntry& input, bool withFileTime,
                                   const std::string& taskName, std::int32_t taskNumber, std::int32_t filePosition) {
  tOutputlocation location = BuildOutputLocation(page, input, withFileTime);
  location.TaskName = taskName;
  location.TaskNumber = taskNumber;
  // The location raises Count before it makes a name.
  location.Count = filePosition > 0 ? filePosition - 1 : 0;
  return location;
}

std::string ReplacementDatabaseFile(const std::string& taskFile) {
  return fs::path(taskFile).replace_extension(".rdb").string();
}

TaskRunner::TaskRunner(tTracefileList& files, tConversationStorage& store, TaskForms forms,
                       TaskRunCallbacks callbacks)
    : files_(files), store_(store), forms_(forms), callbacks_(std::move(callbacks)) {}

TaskRunner::~TaskRunner() = default;

void TaskRunner::RequestAbort() noexcept {
  abort_.store(true, std::memory_order_relaxed);
  if (scanning_ != nullptr) scanning_->RequestAbortScan();
  if (running_ != nullptr) running_->RequestAbort();
  if (runningMerge_ != nullptr) runningMerge_->RequestAbort();
}

RunOutcome TaskRunner::Run(const tTaskListManager& tasks) {
  RunOutcome outcome;
  outcome.FileCount = files_.Count();
  for (std::int32_t index = 1; index <= tasks.count(); ++index) {
    const tTaskEntry* task = tasks.getTask(index);
    if (task == nullptr) continue;
    if (AbortRequested()) {
      // What a stop left out is reported too.
      outcome.Tasks.push_back(NotStartedTask(*task, index));
      Log("Task " + Quoted(task->TaskName()) + ": " + outcome.Tasks.back().Message);
      continue;
    }
    Status("Status: Processing tasks");
    Pump();
    outcome.Tasks.push_back(RunTask(*task, index));
    Status(std::string(kStatusIdleText));
    Pump();
  }
  outcome.UserAborted = AbortRequested();
  return outcome;
}

TaskRunOutcome TaskRunner::RunTask(const tTaskEntry& task, std::int32_t taskNumber) {
  TaskRunOutcome outcome;
  outcome.TaskName = task.TaskName();
  outcome.TaskType = task.TaskType();
  outcome.TaskNumber = taskNumber;
  writtenTargets_.clear();
  outputsNotWritten_.clear();
  runningType_ = task.TaskType();
  position_ = 0;
  rate_.Start(FrameRate::Clock::now());
  if (callbacks_.TaskBegins) callbacks_.TaskBegins(task.TaskType());
  try {
    switch (task.TaskType()) {
      case ttAnonymize: RunAnonymize(task, outcome); break;
      case ttEdit: RunEdit(task, outcome); break;
      case ttSeparate: RunSeparate(task, outcome); break;
      case ttExtract: RunExtract(task, outcome); break;
      case ttMerge: RunMerge(task, outcome); break;
      case ttNone: throw InvalidArgumentError("Error: task \"" + task.TaskName() + "\" has no type");
    }
  } catch (...) {
    running_ = nullptr;
    runningMerge_ = nullptr;
    FailTask(outcome, ErrorText(std::current_exception()));
  }
  runningType_ = ttNone;
  if (callbacks_.TaskEnds) callbacks_.TaskEnds();
  if (AbortRequested() && outcome.Result != TaskRunResult::Failed) outcome.Result = TaskRunResult::Aborted;
  return outcome;
}

void TaskRunner::CheckTaskFile(const tTaskEntry& task) {
  std::error_code error;
  if (task.ParameterFile().empty() || !fs::is_regular_file(task.ParameterFile(), error))
    throw IOError("Error: task file not found: " + Quoted(task.ParameterFile()));
}

namespace {

template <class Form>
Form& RequireForm(Form* form, const tTaskEntry& task) {
  if (form == nullptr) throw InvalidArgumentError("Error: no form to run task \"" + task.TaskName() + "\"");
  return *form;
}

template <class Form>
void LoadTask(Form& form, const tTaskEntry& task) {
  if (!form.LoadSettings(task.ParameterFile()))
    throw IOError("Error: could not read task file " + Quoted(task.ParameterFile()));
}

}  // namespace

void TaskRunner::RunAnonymize(const tTaskEntry& task, TaskRunOutcome& outcome) {
  AnonymizeTaskForm& form = RequireForm(forms_.Anonymize, task);
  CheckTaskFile(task);
  LoadTask(form, task);
  tAnonymizeParameters parameters = form.getAnonymizationParameters();
  const tOutputPageRecord page = form.OutputPage();
  CheckOutputPageForRun(page);
  parameters.OverwriteExistingTarget = overwriteExistingTarget_;
  // One database for the whole run, so every file gets the same replacements.
  auto manager = std::make_unique<tReplacementManager>(ReplacementDatabaseFile(task.ParameterFile()), parameters);

  // The output of the file last run, when it was completed.
  std::vector<std::string> completed;
  ForEachFile(outcome, true, [&](tTracefileEntry& file, std::int32_t position, FileRunOutcome& result) {
    completed.clear();
    parameters.TracefileListIndex = position;
    const tOutputlocation location =
        TaskOutputLocation(page, file, true, task.TaskName(), outcome.TaskNumber, position);
    tTaskProcessorAnonymize processor(&file, location, *manager, parameters);
    AttachEvents(processor);
    std::string writtenFrom;
    // Only targets of this run are refused here; every other existing target keeps the preset
    // answer of OverwriteExistingTarget.
    bool replacing = false;
    processor.setOnQueryTargetFileExists(
        [this, &writtenFrom, &replacing](tTracefileEntry*, std::string& target, bool& skip) {
          const auto earlier = writtenTargets_.find(TargetKey(target));
          if (earlier == writtenTargets_.end()) {
            replacing = !skip;
            return;
          }
          writtenFrom = earlier->second;
          skip = true;
        });
    const tTaskErrorCode code = ExecuteAbortable(processor);
    result.ErrorCount = processor.ErrorCount();
    result.Result = ResultOf(code);
    const std::string& output = processor.OutputFilename();
    if (code == ecAbort && AbortRequested()) {
      Stopped(file, result, StoppedOutputText(output));
    } else if (code == ecAbort) {
      if (!writtenFrom.empty())
        result.Message = "Error: output file " + Quoted(output) + " was written from " + Quoted(writtenFrom) +
                         " in this run, " + Quoted(file.FullName()) + " not anonymised";
      else if (output == file.FullName() || platform::IsSameFile(output, file.FullName()))
        result.Message = "Error: output file is the input file, file not anonymised: " + Quoted(output);
      else
        result.Message = "Error: output file exists, file not anonymised: " + Quoted(output);
      Log(FileEndLogLine(result));
    } else {
      if (code == ecFailure) result.Message = processor.LastErrorText();
      if (code == ecWarning) result.Message = DamageText(processor.DamageMessages());
      for (const std::string& damage : processor.DamageMessages()) Log(damage);
      if (replacing && (code == ecSuccess || code == ecWarning))
        Log("Output file existed and was replaced: " + Quoted(output));
      TakeNotes(processor, code, file, result);
      Log(FileEndLogLine(result));
      if (code == ecSuccess || code == ecWarning) completed = {output};
    }
    std::error_code error;
    if (code != ecAbort || AbortRequested())
      if (!output.empty() && fs::exists(output, error)) writtenTargets_.emplace(TargetKey(output), file.FullName());
  });
  NameOutputsCompletedAtStop(outcome, completed);
  // Closing commits and keeps or deletes the database: a failure there is the task's.
  try {
    manager->Close();
  } catch (...) {
    const std::string error = ErrorText(std::current_exception());
    Log(error + " " + Quoted(ReplacementDatabaseFile(task.ParameterFile())));
    Status(error);
    outcome.Result = TaskRunResult::Failed;
    outcome.Message = error;
  }
}

void TaskRunner::RunEdit(const tTaskEntry& task, TaskRunOutcome& outcome) {
  EditTaskForm& form = RequireForm(forms_.Edit, task);
  CheckTaskFile(task);
  LoadTask(form, task);
  tEditParameters parameters = form.getParameters();
  const tOutputPageRecord page = form.OutputPage();
  CheckOutputPageForRun(page);

  // The output of the file last run, when it was completed.
  std::vector<std::string> completed;
  ForEachFile(outcome, true, [&](tTracefileEntry& file, std::int32_t position, FileRunOutcome& result) {
    completed.clear();
    parameters.TracefileListIndex = position;
    const tOutputlocation location =
        TaskOutputLocation(page, file, true, task.TaskName(), outcome.TaskNumber, position);
    tTaskProcessorEdit processor(&file, location, parameters);
    const auto earlier = writtenTargets_.find(TargetKey(processor.OutputFile()));
    if (earlier != writtenTargets_.end())
      throw IOError("Error: output file " + Quoted(processor.OutputFile()) + " was written from " +
                    Quoted(earlier->second) + " in this run, " + Quoted(file.FullName()) + " not edited");
    AttachEvents(processor);
    const tTaskErrorCode code = ExecuteAbortable(processor);
    result.ErrorCount = processor.ErrorCount();
    result.Result = ResultOf(code);
    if (code == ecAbort) {
      Stopped(file, result, StoppedOutputText(processor.OutputFile()));
      return;
    }
    if (code == ecFailure) result.Message = processor.LastErrorText();
    if (code == ecWarning) result.Message = DamageText(processor.DamageMessages());
    for (const std::string& damage : processor.DamageMessages()) Log(damage);
    TakeNotes(processor, code, file, result);
    Log(FileEndLogLine(result));
    if (code == ecSuccess || code == ecWarning) completed = {processor.OutputFile()};
    std::error_code error;
    if (fs::exists(processor.OutputFile(), error))
      writtenTargets_.emplace(TargetKey(processor.OutputFile()), file.FullName());
  });
  NameOutputsCompletedAtStop(outcome, completed);
}

void TaskRunner::RunSeparate(const tTaskEntry& task, TaskRunOutcome& outcome) {
  SeparateTaskForm& form = RequireForm(forms_.Separate, task);
  CheckTaskFile(task);
  LoadTask(form, task);
  const tOutputPageRecord page = form.OutputPage();
  CheckOutputPageForRun(page);

  // The sections of the file last run, when it was not stopped.
  std::vector<std::string> completed;
  // A file is shown as processing only once it is known to be split (or its structure is read).
  ForEachFile(outcome, false, [&](tTracefileEntry& file, std::int32_t, FileRunOutcome& result) {
    completed.clear();
    // A large file's structure is not scanned when it is added; without it nothing is split.
    if (file.TracefileType() == cfPCAPng && !file.PCAPngStructRead()) {
      StartFile(file);
      // A large file's structure scan reads all of it: a stop ends the scan too.
      scanning_ = &file;
      if (!AbortRequested()) file.ForceReadPCAPngDetails();
      scanning_ = nullptr;
      if (AbortRequested()) {
        Stopped(file, result, StoppedOutputsText(0, "section"));
        return;
      }
    } else if (file.TracefileType() == cfPCAPng) {
      // Rows that no longer describe the file (one section fewer, or one) are read again.
      if (!file.ConfirmPCAPngStructure([this] {
            WorkDone();
            return AbortRequested();
          })) {
        Stopped(file, result, StoppedOutputsText(0, "section"));
        return;
      }
    }
    if (file.TracefileType() != cfPCAPng || file.PCAPngStatistics().SectionCount <= 1) {
      result.Result = TaskRunResult::NotRelevant;
      return;
    }
    StartFile(file);
    const tOutputlocation location = TaskOutputLocation(page, file, false, task.TaskName(), outcome.TaskNumber, 1);
    tTaskProcessorSeparate processor(&file, location, tSeparationParameters{});
    AttachEvents(processor);
    const tTaskErrorCode code = ExecuteAbortable(processor);
    result.ErrorCount = processor.ErrorCount();
    result.Result = ResultOf(code);
    if (code == ecAbort) {
      // The sections completed before the stop stay.
      const std::vector<std::string>& written = processor.WrittenOutputs();
      outcome.WrittenBeforeStop.insert(outcome.WrittenBeforeStop.end(), written.begin(), written.end());
      Stopped(file, result, StoppedOutputsText(written.size(), "section"), written);
      return;
    }
    completed = processor.WrittenOutputs();
    for (const std::string& error : processor.SectionErrors()) Log(error);
    for (const std::string& skipped : processor.SkippedOutputs())
      Log("Warning: output file exists, section not written: " + Quoted(skipped));
    for (const std::string& damage : processor.DamageMessages()) Log(damage);
    if (code == ecWarning) {
      // A section that could not be written, or damage that cost bytes: the file failed. An
      // output that exists is kept, its section not written: the file is not done either.
      const std::vector<std::string>& skipped = processor.SkippedOutputs();
      if (!processor.SectionErrors().empty()) {
        result.Result = TaskRunResult::Failed;
        result.Message = DamageText(processor.SectionErrors());
      } else if (processor.DamageCostFrames() || skipped.empty()) {
        result.Result = TaskRunResult::Failed;
        result.Message = DamageText(processor.DamageMessages());
      } else {
        result.Result = TaskRunResult::Aborted;
        result.Message = "Warning: output file exists, section not written: " + Quoted(skipped.front());
        if (skipped.size() > 1)
          result.Message += " (and " + Counted(static_cast<std::int64_t>(skipped.size() - 1), "more section") + ")";
      }
    }
    Log(FileEndLogLine(result));
  });
  NameOutputsCompletedAtStop(outcome, completed);
}

void TaskRunner::RunExtract(const tTaskEntry& task, TaskRunOutcome& outcome) {
  ExtractTaskForm& form = RequireForm(forms_.Extract, task);
  CheckTaskFile(task);
  form.setSet(&store_, &files_);
  LoadTask(form, task);
  tExtractionRun run = form.getParameters();
  run.Parameters.TraceFileList = &files_;

  // One outcome per file the processor reports, in the order it reports them.
  std::map<const tTracefileEntry*, std::size_t> rows;
  const auto resultOf = [&](tTracefileEntry& file) -> FileRunOutcome& {
    const auto [found, added] = rows.emplace(&file, outcome.Files.size());
    if (added) outcome.Files.push_back(FileRunOutcome{file.FullName(), TaskRunResult::Complete, 0, {}});
    return outcome.Files[found->second];
  };
  std::map<const tTracefileEntry*, bool> finished;
  if (callbacks_.TotalPercent) callbacks_.TotalPercent(0);

  tTaskProcessorExtract processor(&store_, run.Parameters);
  AttachEvents(processor);
  // Going on past an output of an input's frames that the extraction could not make (it exists
  // and is kept, or could not be created or written) leaves that output unwritten: the log names
  // it with its reason, and the input's line counts it.
  processor.setOnErrorProcessingFrame(
      [this, &processor](const tTracefileEntry* file, std::uint64_t frame, tATErrorLocation location, bool& abortTask) {
        abortTask = AskAbort(location, frame, file, processor.LastErrorText());
        if (abortTask || location != ateWriter || file == nullptr) return;
        Log(AbortQuestion(location, frame, file->FullName(), processor.LastErrorText()));
        ++outputsNotWritten_[file];
      });
  processor.setOnAdvancePercentageProcessed([this](tTaskProcessor& sender, tTracefileEntry* file, std::int32_t percent) {
    const auto& extract = static_cast<tTaskProcessorExtract&>(sender);
    // Nothing to count against until the processor knows the frames to scan.
    if (callbacks_.TotalPercent)
      callbacks_.TotalPercent(ExtractionTotalPercent(extract.TotalFrameReadCount(), extract.TotalFramesToScan()));
    if (callbacks_.ExtractionProgress) {
      ExtractionProgressRecord progress;
      if (file != nullptr) progress.FileName = file->FullName();
      progress.FramesPerSecond = extract.FramesPerSecond();
      progress.TotalFrameReadCount = extract.TotalFrameReadCount();
      progress.TotalFramesToScan = extract.TotalFramesToScan();
      progress.Mode = extract.ExtractionMode();
      progress.Writers = extract.MultiWriteStatistics();
      callbacks_.ExtractionProgress(progress);
    }
    // The file's row last: who watches the rows finds the details of the same step.
    if (file != nullptr && callbacks_.FilePercent) callbacks_.FilePercent(*file, percent);
    Pump();
  });
  processor.setOnStartProcessingFile([&](tTracefileEntry* file) {
    if (file == nullptr) return;
    resultOf(*file);
    StartFile(*file);
  });
  processor.setOnSkippingFile([&](tTracefileEntry* file) {
    if (file == nullptr) return;
    resultOf(*file).Result = TaskRunResult::NotRelevant;
    finished[file] = true;
    SetState(*file, psTaskSkipped);
    Pump();
  });
  // The engine reports the last file too: each file is reported once, with its own errors
  // and damage.
  processor.setOnFinishProcessingFile([&](tTracefileEntry* file, std::int64_t errors) {
    if (file == nullptr) return;
    FileRunOutcome& result = resultOf(*file);
    const tExtractFileReport& report = processor.FileReport(*file);
    result.ErrorCount = errors;
    result.Message = report.LastError;
    if (report.ReadFailed) {
      result.Result = TaskRunResult::Failed;
    } else if (errors == 0 && report.Damage.LostFrames() && report.FramesRead == 0) {
      // Nothing of it could be read for its damage: nothing of it was written either.
      result.Result = TaskRunResult::Failed;
      result.Message = NothingReadText(report.Damage);
    } else if (errors == 0 && report.Damage.LostFrames()) {
      result.Result = TaskRunResult::Warning;
      result.Message = DamageText(report.Damage.Messages());
    }
    finished[file] = true;
    for (const std::string& damage : report.Damage.Messages()) Log(damage);
    const auto left = outputsNotWritten_.find(file);
    Log(FileEndLogLine(result, left != outputsNotWritten_.end() ? left->second : 0));
    EndFile(*file, result);
  });
  std::string error;
  tTaskErrorCode code = ecFailure;
  Pump();
  running_ = &processor;
  // An abort asked for while the run was being prepared stops it before its first frame.
  if (AbortRequested()) processor.RequestAbort();
  try {
    code = processor.Execute();
  } catch (...) {
    error = ErrorText(std::current_exception());
  }
  running_ = nullptr;
  if (callbacks_.TotalPercent) callbacks_.TotalPercent(100);
  outcome.Result = error.empty() ? ResultOf(code) : TaskRunResult::Failed;
  // A file begun and not finished shares the end of the run; in a failed run it says why when
  // the error that ended the run was its own.
  const TaskRunResult unfinished = AbortRequested() ? TaskRunResult::Aborted
                                   : outcome.Result == TaskRunResult::Complete ? TaskRunResult::Complete
                                                                               : TaskRunResult::Failed;
  const std::string failure = error.empty() ? processor.LastErrorText() : error;
  // The file whose own error ended a failed run (a question about it answered Abort): it fails
  // with that error, and every other file the run had not finished, or not reached, fails
  // naming it; each says so on the log as every failure does. An error of the outputs alone is
  // the task's, said once by the task.
  std::string endedBy;
  if (unfinished == TaskRunResult::Failed && !failure.empty())
    for (std::int32_t position = 1; position <= files_.Count() && endedBy.empty(); ++position)
      if (processor.FileReport(files_.getFile(position)).LastError == failure)
        endedBy = files_.getFile(position).FullName();
  // A stop that reached the extraction (also while the outputs were completed after the last
  // frame: the files read to their end have outputs that were not written either). One asked
  // for after it completed changes nothing of what it wrote.
  const bool stopped = code == ecAbort && AbortRequested();
  for (std::int32_t position = 1; position <= files_.Count(); ++position) {
    tTracefileEntry& file = files_.getFile(position);
    if (!rows.contains(&file)) {
      if (endedBy.empty()) continue;
      resultOf(file);
    }
    FileRunOutcome& result = outcome.Files[rows[&file]];
    if (finished[&file] && (!stopped || result.Result == TaskRunResult::Failed ||
                            result.Result == TaskRunResult::NotRelevant))
      continue;
    result.Result = unfinished;
    if (unfinished == TaskRunResult::Failed) {
      const tExtractFileReport& report = processor.FileReport(file);
      result.ErrorCount = report.ErrorCount;
      result.Message = endedBy.empty() || file.FullName() == endedBy ? report.LastError : NotExtractedText(endedBy);
      if (!endedBy.empty()) Log(FileEndLogLine(result));
    }
    EndFile(file, result);
  }
  const bool failureNamed = !endedBy.empty();
  if (!error.empty()) {
    FailTask(outcome, error);
  } else if (outcome.Result == TaskRunResult::Failed && !failureNamed) {
    // The outputs' own error (an output that could not be created, written or completed).
    outcome.Message = failure;
    Log(TaskEndLogLine(failure, outcome.TaskName));
  } else if (stopped) {
    // What the stop left: the files completed before it stay (the single output never does).
    outcome.WrittenBeforeStop = processor.OutputFiles();
    outcome.Message = run.Parameters.ExtractionMode == xmSingleFile
                          ? StoppedOutputText(run.Parameters.OutputSchema)
                          : StoppedOutputsText(outcome.WrittenBeforeStop.size(), "output file");
    Log(TaskEndLogLine(outcome.Message, outcome.TaskName));
    for (const std::string& output : outcome.WrittenBeforeStop) Log(WrittenBeforeStopLine(output));
  } else if (outcome.Result != TaskRunResult::Failed) {
    // A stop that came once the extraction had completed (as its end was shown) left every output
    // whole: they are named, as the task counts as stopped.
    NameOutputsCompletedAtStop(outcome, processor.OutputFiles());
  }
  NotStarted(outcome);
}

void TaskRunner::RunMerge(const tTaskEntry& task, TaskRunOutcome& outcome) {
  MergeTaskForm& form = RequireForm(forms_.Merge, task);
  CheckTaskFile(task);
  form.PrepareMapper(files_);
  // The settings first: a task that cannot run with them fails as a whole, before any file
  // (the reason names the setting).
  std::optional<tMergeParameters> parameters;
  try {
    LoadTask(form, task);
    parameters = form.getParameters();
  } catch (...) {
    form.DiscardMapper();
    throw;
  }
  ReportTaskProgress(parameters->MergeTargetFilename, 0, 0);
  // The rows show the merge as one piece of work over every file.
  for (std::int32_t position = 1; position <= files_.Count(); ++position) {
    tTracefileEntry& file = files_.getFile(position);
    outcome.Files.push_back(FileRunOutcome{file.FullName(), TaskRunResult::Complete, 0, {}});
    StartFile(file);
  }
  std::string error;
  tTaskErrorCode code = ecFailure;
  // What each file met, kept past the processor.
  std::vector<tMergeFileReport> reports;
  std::int32_t failedFile = 0;
  try {
    tTaskProcessorMerge processor(*parameters);
    // The merge polls every kPollInterval frames (as every task), which its rate counts.
    std::uint64_t framesTaken = 0;
    processor.setOnAdvancePercentage([this, &framesTaken, &parameters](std::int32_t percent) {
      if (callbacks_.TotalPercent) callbacks_.TotalPercent(percent);
      ReportTaskProgress(parameters->MergeTargetFilename, framesTaken, percent);
      Pump();
    });
    processor.setOnPoll([this, &framesTaken] {
      framesTaken += tTaskProcessor::kPollInterval;
      WorkDone();
    });
    std::error_code missing;
    const bool outputExisted = fs::exists(parameters->MergeTargetFilename, missing);
    runningMerge_ = &processor;
    // An abort asked for while the files were being shown stops it before its first frame.
    if (AbortRequested()) processor.RequestAbort();
    try {
      code = processor.Execute();
    } catch (...) {
      reports = processor.FileReports();
      failedFile = processor.FailedFile();
      throw;
    }
    runningMerge_ = nullptr;
    reports = processor.FileReports();
    if (outputExisted && (code == ecSuccess || code == ecWarning))
      Log("Output file existed and was replaced: " + Quoted(parameters->MergeTargetFilename));
  } catch (...) {
    runningMerge_ = nullptr;
    error = ErrorText(std::current_exception());
  }
  // The processor is gone: the form may free its mapper.
  form.DiscardMapper();
  outcome.Result = error.empty() ? ResultOf(code) : TaskRunResult::Failed;
  if (AbortRequested()) {
    outcome.Result = TaskRunResult::Aborted;
    if (code == ecAbort) {
      outcome.Message = StoppedOutputText(parameters->MergeTargetFilename);
      Log(TaskEndLogLine(outcome.Message, outcome.TaskName));
    }
  }
  // Each file by what happened to it: skipped, damaged, frames dropped, or the one whose error
  // ended the merge (named once); the others share the end of the run. When a reader's error
  // ended it, the files beside that one say so: none of them is in an output.
  const std::string endedBy =
      failedFile >= 1 && failedFile <= files_.Count() ? files_.getFile(failedFile).FullName() : std::string();
  // A failure of the task as a whole is said once, by the task; a stop by the stop's line.
  const bool fileLines = !AbortRequested() && (error.empty() || !endedBy.empty());
  for (std::int32_t position = 1; position <= files_.Count(); ++position) {
    FileRunOutcome& result = outcome.Files[static_cast<std::size_t>(position - 1)];
    const auto index = static_cast<std::size_t>(position - 1);
    const tMergeFileReport* report = index < reports.size() ? &reports[index] : nullptr;
    result.Result = outcome.Result == TaskRunResult::Warning ? TaskRunResult::Complete : outcome.Result;
    if (report != nullptr) {
      for (const std::string& damage : report->Damage.Messages()) Log(damage);
      if (report->FramesDropped > 0)
        Log("Warning: " + Counted(report->FramesDropped, "frame") + " of " + Quoted(result.File) +
            " dropped: their interface has no target");
      if (!report->Error.empty()) {
        result.Result = outcome.Result == TaskRunResult::Aborted ? TaskRunResult::Aborted : TaskRunResult::Failed;
        result.Message = report->Error;
      } else if (outcome.Result == TaskRunResult::Warning && report->Damage.LostFrames() && report->FramesRead == 0 &&
                 report->FramesDropped == 0) {
        // Nothing of it could be read for its damage: nothing of it is in the output either.
        result.Result = TaskRunResult::Failed;
        result.Message = NothingReadText(report->Damage);
      } else if (outcome.Result == TaskRunResult::Warning && report->Damage.LostFrames()) {
        result.Result = TaskRunResult::Warning;
        result.Message = DamageText(report->Damage.Messages());
      } else if (outcome.Result == TaskRunResult::Warning && report->FramesDropped > 0) {
        result.Result = TaskRunResult::Warning;
        result.Message = "Warning: " + Counted(report->FramesDropped, "frame") + " dropped: their interface has no target";
      }
    }
    if (result.Result == TaskRunResult::Failed && result.Message.empty() && !endedBy.empty())
      result.Message = NotMergedText(endedBy, parameters->MergeTargetFilename);
    if (fileLines) Log(FileEndLogLine(result));
    EndFile(files_.getFile(position), result);
  }
  if (!error.empty()) {
    // A reader's error is its file's, said there; any other is the task's.
    if (failedFile >= 1) {
      outcome.Result = TaskRunResult::Failed;
      Status(error);
    } else {
      FailTask(outcome, error);
    }
  }
}

void TaskRunner::ForEachFile(TaskRunOutcome& outcome, bool startFirst, const FileBody& body) {
  for (std::int32_t position = 1; position <= files_.Count() && !AbortRequested(); ++position) {
    tTracefileEntry& file = files_.getFile(position);
    FileRunOutcome& result = outcome.Files.emplace_back();
    result.File = file.FullName();
    position_ = position;
    rate_.Start(FrameRate::Clock::now());
    ReportTaskProgress(file.FullName(), 0, FileByFileTotalPercent(position, files_.Count(), 0));
    if (startFirst) StartFile(file);
    try {
      body(file, position, result);
    } catch (...) {
      running_ = nullptr;
      FailFile(result, ErrorText(std::current_exception()));
    }
    EndFile(file, result);
  }
  NotStarted(outcome);
}

void TaskRunner::NotStarted(TaskRunOutcome& outcome) {
  if (!AbortRequested()) return;
  std::unordered_set<std::string> reported;
  for (const FileRunOutcome& file : outcome.Files) reported.insert(file.File);
  for (std::int32_t position = 1; position <= files_.Count(); ++position) {
    const std::string& name = files_.getFile(position).FullName();
    if (reported.contains(name)) continue;
    outcome.Files.push_back(FileRunOutcome{name, TaskRunResult::Aborted, 0, std::string(kNotStartedText)});
    Log(std::string(kNotStartedText) + ". File: " + Quoted(name));
  }
}

void TaskRunner::Stopped(tTracefileEntry& file, FileRunOutcome& result, std::string text,
                         const std::vector<std::string>& written) {
  result.Result = TaskRunResult::Aborted;
  result.Message = std::move(text);
  Log(result.Message + ". File: " + Quoted(file.FullName()));
  for (const std::string& output : written) Log(WrittenBeforeStopLine(output));
}

void TaskRunner::NameOutputsCompletedAtStop(TaskRunOutcome& outcome, const std::vector<std::string>& outputs) {
  if (!AbortRequested()) return;
  for (const std::string& output : outputs) {
    outcome.WrittenBeforeStop.push_back(output);
    Log(WrittenBeforeStopLine(output));
  }
}

tTaskErrorCode TaskRunner::ExecuteAbortable(tTaskProcessor& processor) {
  running_ = &processor;
  // An abort asked for while the file was being prepared stops it before its first frame.
  if (AbortRequested()) processor.RequestAbort();
  const tTaskErrorCode code = processor.Execute();
  running_ = nullptr;
  return code;
}

void TaskRunner::AttachEvents(tTaskProcessor& processor) {
  processor.setOnAdvancePercentageProcessed([this](tTaskProcessor& sender, tTracefileEntry* file, std::int32_t percent) {
    if (file != nullptr) {
      ReportTaskProgress(file->FullName(), sender.FramesPolled(), FileByFileTotalPercent(position_, files_.Count(), percent));
      if (callbacks_.FilePercent) callbacks_.FilePercent(*file, percent);
    }
    Pump();
  });
  // Whatever the percent does, the window handles what waits for it (a close, Abort) at each
  // poll interval of frames, output or block of bytes.
  processor.setOnPoll([this](tTaskProcessor&) { WorkDone(); });
  processor.setOnErrorProcessingFrame(
      [this, &processor](const tTracefileEntry* file, std::uint64_t frame, tATErrorLocation location, bool& abortTask) {
        abortTask = AskAbort(location, frame, file, processor.LastErrorText());
      });
}

void TaskRunner::TakeNotes(const tTaskProcessor& processor, tTaskErrorCode code, const tTracefileEntry& file,
                           FileRunOutcome& result) {
  // Only a file whose output was written has notes on it.
  if (code != ecSuccess && code != ecWarning) return;
  result.Notes = processor.Notes();
  for (const std::string& note : result.Notes) Log(NoteLogLine(file.FullName(), note));
}

void TaskRunner::StartFile(tTracefileEntry& file) {
  SetState(file, psTaskProcessing);
  if (callbacks_.FilePercent) callbacks_.FilePercent(file, 0);
  Pump();
}

void TaskRunner::EndFile(tTracefileEntry& file, const FileRunOutcome& result) {
  // A user's abort ends the file it stopped as aborted, whatever the processor made of it.
  const tProcessingStatus state =
      AbortRequested() && result.Result != TaskRunResult::NotRelevant ? psTaskAborted : RowStateOf(result.Result);
  SetState(file, state);
  if (callbacks_.FilePercent) callbacks_.FilePercent(file, 100);
  // A file's output is done: a close waiting now stops the run before the next file.
  WorkDone();
}

void TaskRunner::FailFile(FileRunOutcome& result, const std::string& error) {
  result.Result = AbortRequested() ? TaskRunResult::Aborted : TaskRunResult::Failed;
  result.Message = error;
  Log(FileEndLogLine(result));
  Status(error);
}

void TaskRunner::FailTask(TaskRunOutcome& outcome, const std::string& error) {
  outcome.Result = TaskRunResult::Failed;
  outcome.Message = error;
  Log(TaskEndLogLine(error, outcome.TaskName));
  Status(error);
  // Rows that were not run get the task's failure.
  if (outcome.Files.empty()) {
    outcome.NotRun = true;
    for (std::int32_t position = 1; position <= files_.Count(); ++position) {
      tTracefileEntry& file = files_.getFile(position);
      outcome.Files.push_back(FileRunOutcome{file.FullName(), TaskRunResult::Failed, 0, error});
      SetState(file, psTaskFailed);
    }
  }
}

void TaskRunner::SetState(tTracefileEntry& file, tProcessingStatus state) {
  file.setProcessingStatus(state);
  if (callbacks_.FileState) callbacks_.FileState(file, state);
}

void TaskRunner::Log(const std::string& line) {
  log::Verbose(line);
  if (callbacks_.LogLine) callbacks_.LogLine(line);
}

void TaskRunner::Status(const std::string& text) {
  if (callbacks_.StatusText) callbacks_.StatusText(WithoutRoutineNames(text));
}

void TaskRunner::Pump() {
  if (callbacks_.Pump) callbacks_.Pump();
}

void TaskRunner::WorkDone() {
  if (callbacks_.WorkDone)
    callbacks_.WorkDone();
  else
    Pump();
}

void TaskRunner::ReportTaskProgress(const std::string& fileName, std::uint64_t frames, std::int32_t totalPercent) {
  // An extraction reports its own figures (ExtractionProgress).
  if (!callbacks_.TaskProgress || runningType_ == ttExtract || runningType_ == ttNone) return;
  callbacks_.TaskProgress(
      TaskProgressRecord{runningType_, fileName, rate_.Update(frames, FrameRate::Clock::now()), totalPercent});
}

bool TaskRunner::AskAbort(tATErrorLocation location, std::uint64_t frameIndex, const tTracefileEntry* file,
                          const std::string& error) {
  if (!callbacks_.AskAbort) return false;
  return callbacks_.AskAbort(AbortQuestion(location, frameIndex, file != nullptr ? file->FullName() : "", error));
}

}  // namespace vvd::desktop
