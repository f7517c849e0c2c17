#pragma once
// One capture run through every task as a user would: each task with its default settings,
// its output in a folder of its own, and what the run left (result, damage texts, where the
// errors it reported arose, the text of what it raised).
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/replacement_manager_support.h"
#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "frameprocessors/capture_file_support.h"
#include "frameprocessors/interface_mapper.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_anonymize.h"
#include "tasks/task_processor_edit.h"
#include "tasks/task_processor_extract.h"
#include "tasks/task_processor_merge.h"
#include "tasks/task_processor_separate.h"

namespace vvd::test {

// What a task left.
struct Outcome {
  tTaskErrorCode result = ecFailure;
  std::vector<std::string> damage;
  // Where each error the task reported arose (onErrorProcessingFrame), in order.
  std::vector<tATErrorLocation> errors;
  // The text of what the task raised; empty when it returned.
  std::string raised;
};

// One capture, in a folder of its own or where it lies; every task writes into "out" of the
// bench's folder.
class TaskBench {
public:
  // The bytes written as Name into the bench's folder.
  explicit TaskBench(const std::string& bytes, const std::string& name = "capture.pcapng")
      : input_(dir_.writeFile(name, bytes)) {
    std::filesystem::create_directories(Out());
  }
  // A capture read where it lies (it is never written).
  explicit TaskBench(std::filesystem::path input) : input_(std::move(input)) { std::filesystem::create_directories(Out()); }

  const std::filesystem::path& Input() const { return input_; }
  std::filesystem::path Out() const { return dir_ / "out"; }
  // The names in the output folder, sorted.
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(Out())) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The one output file; empty (and a failure) when there is not exactly one.
  std::filesystem::path OutputFile() const {
    const std::vector<std::string> names = OutputNames();
    if (names.size() != 1) {
      ADD_FAILURE() << "expected one output file, found " << names.size();
      return {};
    }
    return Out() / names[0];
  }
  // The one output file as the strict walker reads it (its error a failure).
  WalkResult WalkOutput() const {
    const std::filesystem::path output = OutputFile();
    if (output.empty()) return {};
    WalkResult walked = WalkPcapng(ReadFileBytes(output));
    EXPECT_EQ(walked.error, "");
    return walked;
  }
  // Called right before each task runs, after its input was listed (and its structure read
  // where the task needs it).
  void setBeforeRun(std::function<void()> Hook) { beforeRun_ = std::move(Hook); }
  // The input is looked at when it is listed (format, first frame, interfaces), as the file
  // list does when a file is added; otherwise the task is the first to look at it.
  void setLookWhenListed(bool Look) { lookWhenListed_ = Look; }
  // The frames of the one output file, as the strict walker reads them.
  std::size_t FramesWritten() const {
    std::size_t frames = 0;
    for (const WalkedSection& section : WalkOutput().sections) frames += section.packets.size();
    return frames;
  }

  // Whether the extraction and the separation replace outputs that exist (the anonymisation does
  // by default, the merge always, the edit never).
  bool replaceOutputs = false;

  Outcome Anonymize() {
    const tAnonymizeParameters params = MemoryRun();
    ManagerRun manager(params);
    auto entry = Listed();
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input_.string(), Out().string(), "anonymized");
    tTaskProcessorAnonymize task(entry.get(), location, *manager, params);
    return Run(task);
  }
  Outcome Edit() {
    auto entry = Listed();
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input_.string(), Out().string(), "edited");
    tTaskProcessorEdit task(entry.get(), location, tEditParameters{});
    return Run(task);
  }
  Outcome Extract(tInterfaceMapMode mapping = immMerge) {
    tTracefileList list;
    list.addFile(Listed());
    tExtractionParameters params;
    params.TraceFileList = &list;
    params.ExtractionMode = xmSingleFile;
    params.MatchAllOnEmptyList = true;
    params.InterfaceMappingMode = mapping;
    params.OutputSchema = (Out() / "extracted.pcapng").string();
    params.ReplaceExistingTarget = replaceOutputs;
    tTaskProcessorExtract task(nullptr, params);
    return Run(task);
  }
  Outcome Merge(tInterfaceMapMode mapping = immMerge) {
    tTracefileList list;
    list.addFile(Listed());
    tInterfaceMapper mapper(list, mapping);
    mapper.doAutoMapping();
    tMergeParameters params;
    params.MergeTargetFilename = (Out() / "merged.pcapng").string();
    params.InterfaceMapper = &mapper;
    tTaskProcessorMerge task(params);
    return Run(task);
  }
  Outcome Separate() {
    auto entry = Listed();
    entry->ForceReadPCAPngDetails();
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input_.string(), Out().string(), "<filename>_<sectionid>");
    tSeparationParameters params;
    params.OverwriteFileByDefault = replaceOutputs;
    tTaskProcessorSeparate task(entry.get(), location, params);
    return Run(task);
  }

private:
  std::unique_ptr<tTracefileEntry> Listed() const {
    auto entry = ListEntry(input_);
    if (lookWhenListed_) entry->FirstFrameTime();
    return entry;
  }

  template <class Task>
  Outcome Run(Task& task) {
    Outcome outcome;
    if (beforeRun_) beforeRun_();
    // The merge reports no errors by frame: it raises them.
    if constexpr (std::is_base_of_v<tTaskProcessor, Task>)
      task.setOnErrorProcessingFrame([&outcome](const tTracefileEntry*, std::uint64_t, tATErrorLocation where, bool&) {
        outcome.errors.push_back(where);
      });
    try {
      outcome.result = task.Execute();
    } catch (const std::exception& error) {
      outcome.raised = error.what();
    }
    outcome.damage = task.DamageMessages();
    return outcome;
  }

  TempDir dir_;
  std::filesystem::path input_;
  std::function<void()> beforeRun_;
  bool lookWhenListed_ = false;
};

struct TaskCase {
  const char* name;
  std::function<Outcome(TaskBench&)> run;
};

// The five tasks, each with its default settings.
inline const std::vector<TaskCase>& AllTasks() {
  static const std::vector<TaskCase> tasks = {
      {"anonymise", [](TaskBench& bench) { return bench.Anonymize(); }},
      {"edit", [](TaskBench& bench) { return bench.Edit(); }},
      {"extract", [](TaskBench& bench) { return bench.Extract(); }},
      {"merge", [](TaskBench& bench) { return bench.Merge(); }},
      {"separate", [](TaskBench& bench) { return bench.Separate(); }},
  };
  return tasks;
}

inline bool Separating(const TaskCase& task) { return std::string(task.name) == "separate"; }

}  // namespace vvd::test
