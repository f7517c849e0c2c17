// The task runner with stub forms over the real processors, on three small captures the tests
// write: where each task writes, what the rows and the outcome say when files fail, are skipped
// or the user aborts, and that no failure ends the run.
#include "desktop/tasklist/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anonymization/replacement_database.h"
#include "desktop/forms/anonymize/anon_form_state.h"
#include "desktop/tasklist/anonymize_form_adapter.h"
#include "fileset/tracefile_list.h"
#include "frameprocessors/capture_file_support.h"
#include "frameprocessors/interface_mapper.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"
#include "storage/conversation_storage.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"
#include "tasks/pcapng_walker.h"
#include "tasks/set_storage.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

std::string UdpFrame(test::IPv4Bytes source, test::IPv4Bytes destination) {
  test::FrameBuilder builder;
  builder.ethernet().ipv4({.source = source, .destination = destination, .identification = 0x1234}).udp().payload("hi");
  const test::Bytes bytes = builder.build();
  return {bytes.begin(), bytes.end()};
}

std::string Pcap(const std::vector<std::string>& frames) {
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 2, 4, 262144);
  std::uint32_t second = 1'700'000'000;
  for (const std::string& frame : frames) pcap.add(second++, 0, frame);
  return pcap.bytes();
}

std::string ReadAll(const fs::path& path) { return test::ReadFileBytes(path); }

std::string Word(std::uint16_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; }

// A cooked capture of three frames whose second has its header cut short: no Ethernet header
// can be made of it, so an edit replacing cooked headers meets a frame error there.
std::string CookedPcapWithAShortFrame() {
  const std::string whole = Word(4) + Word(1) + Word(6) + std::string("\x02\x00\x00\x00\x00\x07\x00\x00", 8) +
                            Word(0x0800) + UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}).substr(14);
  const std::string cut = whole.substr(0, 9);
  test::PcapBuilder pcap(test::PcapVariant::Standard, 113);
  std::uint32_t second = 1'700'000'000;
  for (const std::string& frame : {whole, cut, whole}) pcap.add(second++, 0, frame);
  return pcap.bytes();
}

// The record and Output page a form would give, and what the runner asked of it.
class StubAnonymizeForm {
public:
  tAnonymizeParameters record;
  tOutputPageRecord page;
  std::vector<std::string> loaded;
  bool LoadSettings(const std::string& file) {
    loaded.push_back(file);
    return true;
  }
  tAnonymizeParameters getAnonymizationParameters() const { return record; }
  tOutputPageRecord OutputPage() const { return page; }
};

class StubEditForm final : public EditTaskForm {
public:
  tEditParameters parameters;
  tOutputPageRecord page;
  bool LoadSettings(const std::string&) override { return true; }
  tEditParameters getParameters() override { return parameters; }
  tOutputPageRecord OutputPage() override { return page; }
};

// An extraction of every conversation, a file per conversation named by its addresses.
class StubExtractForm final : public ExtractTaskForm {
public:
  std::string schema;
  void setSet(tConversationStorage*, tTracefileList*) override {}
  bool LoadSettings(const std::string&) override { return true; }
  tExtractionRun getParameters() override {
    tExtractionRun run;
    run.Filters = std::make_unique<tFilterSet>();
    run.Parameters.FilterList = run.Filters.get();
    run.Parameters.MatchAllOnEmptyList = true;
    run.Parameters.ExtractionMode = xmFilePerConversation;
    run.Parameters.OutputSchema = schema;
    return run;
  }
};

class StubSeparateForm final : public SeparateTaskForm {
public:
  tOutputPageRecord page;
  bool LoadSettings(const std::string&) override { return true; }
  tOutputPageRecord OutputPage() override { return page; }
};

// A merge of every file into Output, interfaces mapped by their kind.
class StubMergeForm final : public MergeTaskForm {
public:
  std::string output;
  void PrepareMapper(tTracefileList& files) override {
    mapper = std::make_unique<tInterfaceMapper>(files, immMerge);
    mapper->doAutoMapping();
  }
  bool LoadSettings(const std::string&) override { return true; }
  tMergeParameters getParameters() override {
    // The first file's interfaces taken out of the mapping: its frames are dropped.
    if (unmapFirstFile && mapper)
      for (std::int32_t i = 0; i < mapper->TraceFileList().getFile(1).CaptureInterfaces().Count(); ++i)
        mapper->TraceFileList().getFile(1).CaptureInterfaces().Items(i)->MappedToInterface = nullptr;
    tMergeParameters parameters;
    parameters.MergeTargetFilename = output;
    parameters.InterfaceMapper = mapper.get();
    parameters.MergeMode = mode;
    return parameters;
  }
  void DiscardMapper() override { mapper.reset(); }
  std::unique_ptr<tInterfaceMapper> mapper;
  bool unmapFirstFile = false;
  tMergeMode mode = mmConcatenate;
};

// A PCAP file of a version no reader knows: its header is refused.
std::string UnknownVersionPcap() {
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 1, 0);
  pcap.add(1'700'000'000, 0, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
  return pcap.bytes();
}

// Why the readers refuse the file of UnknownVersionPcap, as a file's outcome keeps it.
std::string UnknownVersionText(const fs::path& file) {
  return "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"" + file.string() + "\"";
}

tOutputPageRecord FolderPage(const fs::path& folder, const std::string& pattern) {
  tOutputPageRecord page;
  page.SameDirectory = false;
  page.ToAbsoluteDirectory = true;
  page.AbsoluteDirectory = folder.string();
  page.FilenamePattern = pattern;
  return page;
}

// Three captures: files 1 and 3 send from the same address.
class TaskRunnerTest : public testing::Test {
protected:
  void SetUp() override {
    const test::IPv4Bytes shared{11, 0, 2, 1};
    inputs_ = {dir_.writeFile("one.pcap", Pcap({UdpFrame(shared, {12, 51, 100, 2}), UdpFrame(shared, {12, 51, 100, 3})})),
               dir_.writeFile("two.pcap", Pcap({UdpFrame({11, 0, 2, 7}, {12, 51, 100, 2})})),
               dir_.writeFile("three.pcap", Pcap({UdpFrame(shared, {12, 51, 100, 4})}))};
    for (const fs::path& input : inputs_) files_.addFile(test::ListEntry(input));
    anonymize_.record = anon::readRecord([] {
      anon::AnonFormState state = anon::DesignedAnonFormState();
      anon::applyRules(state);
      return state;
    }());
    callbacks_.FileState = [this](tTracefileEntry& file, tProcessingStatus state) {
      states_[file.FileName()].push_back(state);
    };
    callbacks_.LogLine = [this](const std::string& line) { log_.push_back(line); };
  }

  // The runner's forms: the anonymisation stub through the adapter the program uses.
  TaskForms Forms() {
    TaskForms forms;
    forms.Anonymize = &anonymizeAdapter_;
    forms.Edit = &edit_;
    forms.Extract = &extract_;
    forms.Separate = &separate_;
    forms.Merge = &merge_;
    return forms;
  }

  const tTaskEntry& AddTask(tTaskListManager& list, const std::string& name, tTaskType type) {
    auto entry = std::make_unique<tTaskEntry>(name, type);
    entry->setParameterFile(dir_.writeFile(name + ".task", "").string());
    return list.addTask(std::move(entry));
  }

  tProcessingStatus LastState(const std::string& fileName) { return states_[fileName].back(); }

  // An extraction of every conversation into dir_/x over one capture, "big.pcap", listed but not
  // scanned (no frame count; the storage knows nothing of it); pump is the window's event pump.
  TaskRunOutcome ExtractNotScanned(const std::string& capture, const std::function<void(TaskRunner&)>& pump) {
    files_.clear();
    files_.addFile(test::ListEntry(dir_.writeFile("big.pcap", capture)));
    extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
    TaskRunner* running = nullptr;
    callbacks_.Pump = [&] { pump(*running); };
    tTaskListManager list((dir_ / "tasks").string());
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    running = &runner;
    return runner.RunTask(AddTask(list, "extract", ttExtract), 1);
  }

  test::TempDir dir_;
  std::vector<fs::path> inputs_;
  tTracefileList files_;
  tConversationStorage store_;
  StubAnonymizeForm anonymize_;
  AnonymizeFormAdapter<StubAnonymizeForm> anonymizeAdapter_{anonymize_};
  StubEditForm edit_;
  StubExtractForm extract_;
  StubSeparateForm separate_;
  StubMergeForm merge_;
  TaskRunCallbacks callbacks_;
  std::map<std::string, std::vector<tProcessingStatus>> states_;
  std::vector<std::string> log_;
};

TEST_F(TaskRunnerTest, AnAnonymisationKeepsOneDatabaseBesideTheTaskAndReplacesAnAddressAlikeInEveryFile) {
  anonymize_.record.ReplacementDBUseDiskFile = true;
  anonymize_.record.ReplacementDBKeepDiskFile = true;
  anonymize_.page = FolderPage(dir_ / "out", "<taskname>_<tasknumber>_<count>");
  tTaskListManager list((dir_ / "tasks").string());
  AddTask(list, "first", ttEdit);
  const tTaskEntry& task = AddTask(list, "NAME", ttAnonymize);
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(task, 2);

  EXPECT_EQ(outcome.Result, TaskRunResult::Complete) << outcome.Message;
  ASSERT_EQ(outcome.Files.size(), 3U);
  for (const FileRunOutcome& file : outcome.Files) EXPECT_EQ(file.Result, TaskRunResult::Complete) << file.Message;
  EXPECT_EQ(anonymize_.loaded, (std::vector<std::string>{task.ParameterFile()}));
  EXPECT_TRUE(fs::exists(dir_ / "NAME.rdb"));
  std::vector<std::string> sources;
  for (int count = 1; count <= 3; ++count) {
    const fs::path output = dir_ / "out" / ("NAME_2_" + std::to_string(count) + ".pcapng");
    ASSERT_TRUE(fs::exists(output)) << output;
    const test::WalkResult walked = test::WalkPcapng(ReadAll(output));
    ASSERT_EQ(walked.error, "");
    ASSERT_FALSE(walked.sections.empty());
    ASSERT_FALSE(walked.sections[0].packets.empty());
    sources.push_back(walked.sections[0].packets[0].data.substr(26, 4));
  }
  EXPECT_NE(sources[0], std::string("\x0b\x00\x02\x01", 4));
  EXPECT_EQ(sources[0], sources[2]);
  EXPECT_NE(sources[0], sources[1]);
  for (const char* name : {"one.pcap", "two.pcap", "three.pcap"}) {
    EXPECT_EQ(states_[name].front(), psTaskProcessing) << name;
    EXPECT_EQ(LastState(name), psTaskComplete) << name;
  }
  EXPECT_THAT(log_, testing::Contains(FileCompletedLogLine(inputs_[1].string(), 0)));
}

// A kept replacement database that is damaged is refused before the first file: it would give
// replacements an earlier run gave other originals. The task fails naming it, writes nothing and
// leaves the file as it is.
TEST_F(TaskRunnerTest, ADamagedKeptReplacementDatabaseFailsTheAnonymisationBeforeItsFirstFile) {
  anonymize_.record.ReplacementDBUseDiskFile = true;
  anonymize_.record.ReplacementDBKeepDiskFile = true;
  anonymize_.record.ReplacementDBWipeOnStart = false;
  anonymize_.page = FolderPage(dir_ / "out", "<filename>_anonymised");
  tTaskListManager list((dir_ / "tasks").string());
  const tTaskEntry& task = AddTask(list, "NAME", ttAnonymize);
  const fs::path kept = dir_ / "NAME.rdb";
  {
    tReplacementDatabase database(kept.string(), anonymize_.record);
    for (std::uint32_t n = 1; n <= 300; ++n) database.AddIPv4Pair(tIPv4Address{n, 32}, tIPv4Address{n + 1000, 32});
  }
  fs::resize_file(kept, fs::file_size(kept) - 100);  // cut inside its last page
  const std::string before = ReadAll(kept);
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(task, 1);

  EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Message, testing::StartsWith("Error: The kept replacement database \"" + kept.string() +
                                                   "\" is damaged: the file is cut short: "));
  for (const char* name : {"one.pcap", "two.pcap", "three.pcap"})
    EXPECT_THAT(states_[name], testing::ElementsAre(psTaskFailed)) << name << ": never started";
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_EQ(ReadAll(kept), before);
}

TEST_F(TaskRunnerTest, AnOutputThatIsItsInputIsAbortedAndTheRunGoesOn) {
  anonymize_.page = tOutputPageRecord{};  // the input's own folder
  anonymize_.page.FilenamePattern = "<filename>";
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const std::string before = ReadAll(inputs_[0]);
  // The pattern names "one.pcapng" for one.pcap: make the first input a PCAPng file of that name.
  files_.clear();
  const fs::path same = dir_.writeFile("same.pcapng", test::NamedInterfacePcapng({{"eth0"}}, {{0, 1, UdpFrame({1, 2, 3, 4}, {5, 6, 7, 8})}}));
  files_.addFile(test::ListEntry(same));
  files_.addFile(test::ListEntry(inputs_[1]));
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "anon", ttAnonymize), 1);
  ASSERT_EQ(outcome.Files.size(), 2U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Aborted);
  EXPECT_THAT(outcome.Files[0].Message, HasSubstr("the input file"));
  EXPECT_EQ(LastState("same.pcapng"), psTaskAborted);
  EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Complete);
  EXPECT_TRUE(fs::exists(dir_ / "two.pcapng"));
  EXPECT_EQ(ReadAll(inputs_[0]), before);
}

TEST_F(TaskRunnerTest, APatternWithoutFileNameAndCountWritesTheFirstFileAndRefusesTheOthers) {
  anonymize_.page = FolderPage(dir_ / "out", "anon");
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  runner.setOverwriteExistingTarget(true);  // only outputs of this run are protected
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "anon", ttAnonymize), 1);
  ASSERT_EQ(outcome.Files.size(), 3U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Complete);
  for (std::size_t i : {1U, 2U}) {
    EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Aborted);
    EXPECT_THAT(outcome.Files[i].Message, HasSubstr(inputs_[0].string()));
    EXPECT_THAT(outcome.Files[i].Message, HasSubstr(inputs_[i].string()));
  }
  const test::WalkResult walked = test::WalkPcapng(ReadAll(dir_ / "out" / "anon.pcapng"));
  ASSERT_EQ(walked.sections.size(), 1U);
  EXPECT_EQ(walked.sections[0].packets.size(), 2U);  // file 1's frames
}

TEST_F(TaskRunnerTest, AnEditWhoseOutputExistsFailsThatFileAndTheNextFilesRun) {
  edit_.page = FolderPage(dir_ / "out", "<filename>_edited");
  fs::create_directories(dir_ / "out");
  dir_.writeFile("out/one_edited.pcapng", "mine");
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "edit", ttEdit), 1);
  ASSERT_EQ(outcome.Files.size(), 3U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Files[0].Message, HasSubstr("Error"));
  EXPECT_EQ(LastState("one.pcap"), psTaskFailed);
  EXPECT_EQ(ReadAll(dir_ / "out" / "one_edited.pcapng"), "mine");
  // The log ends the file as it ends every failed file: its name, then the reason.
  EXPECT_THAT(log_, testing::Contains(testing::StartsWith("Failed processing file \"" + inputs_[0].string() +
                                                          "\": Error: output file exists already: \"" +
                                                          (dir_ / "out" / "one_edited.pcapng").string() + "\"")));
  EXPECT_THAT(log_, testing::Each(testing::Not(testing::StartsWith("Error"))));
  for (const char* name : {"two", "three"}) {
    EXPECT_EQ(LastState(std::string(name) + ".pcap"), psTaskComplete);
    EXPECT_TRUE(fs::exists(dir_ / "out" / (std::string(name) + "_edited.pcapng")));
  }
}

// A frame error in file 1 of an edit: Abort ends that file only ("Task failed") and the next
// files complete; Ignore completes file 1 with the error counted and every frame kept.
TEST_F(TaskRunnerTest, AFrameErrorAnsweredAbortFailsThatFileOnlyAndIgnoreCountsIt) {
  const fs::path cooked = dir_.writeFile("cooked.pcap", CookedPcapWithAShortFrame());
  files_.clear();
  files_.addFile(test::ListEntry(cooked));
  files_.addFile(test::ListEntry(inputs_[1]));
  files_.addFile(test::ListEntry(inputs_[2]));
  edit_.parameters.ReplaceCookedHdrWithEthernet = true;
  tTaskListManager list((dir_ / "tasks").string());
  for (const bool abort : {true, false}) {
    SCOPED_TRACE(abort ? "Abort" : "Ignore");
    const fs::path out = dir_ / (abort ? "aborted" : "ignored");
    edit_.page = FolderPage(out, "<filename>_edited");
    states_.clear();
    std::vector<std::string> questions;
    callbacks_.AskAbort = [&](const std::string& question) {
      questions.push_back(question);
      return abort;
    };
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, abort ? "abort" : "ignore", ttEdit), 1);

    ASSERT_EQ(questions.size(), 1U);
    EXPECT_THAT(questions[0], testing::StartsWith("Error processing frame 2 in file " + cooked.string() + ": "));
    ASSERT_EQ(outcome.Files.size(), 3U);
    EXPECT_EQ(outcome.Files[0].ErrorCount, 1);
    EXPECT_EQ(outcome.Files[0].Result, abort ? TaskRunResult::Failed : TaskRunResult::Complete);
    EXPECT_EQ(LastState("cooked.pcap"), abort ? psTaskFailed : psTaskComplete);
    for (std::size_t i : {1U, 2U}) {
      EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Complete);
      EXPECT_EQ(outcome.Files[i].ErrorCount, 0);
    }
    for (const char* name : {"two.pcap", "three.pcap"}) EXPECT_EQ(LastState(name), psTaskComplete) << name;
    EXPECT_TRUE(fs::exists(out / "three_edited.pcapng"));
    EXPECT_THAT(TaskSummaryLine(outcome), HasSubstr("1 with problems"));
    // Ended by Abort, the file is not complete: nothing stands under its output's name, and
    // the outcome says why.
    if (abort) {
      EXPECT_FALSE(fs::exists(out / "cooked_edited.pcapng"));
      EXPECT_THAT(outcome.Files[0].Message, HasSubstr(cooked.string()));
      continue;
    }
    const test::WalkResult walked = test::WalkPcapng(ReadAll(out / "cooked_edited.pcapng"));
    ASSERT_EQ(walked.error, "");
    ASSERT_EQ(walked.sections.size(), 1U);
    EXPECT_EQ(walked.sections[0].packets.size(), 3U);
  }
}

// An extraction shows its details between its begin and end, and a frame error answered Abort
// in file 2 fails that file; file 1, whose frames were all written, completes.
TEST_F(TaskRunnerTest, AnExtractionReportsItsDetailsAndAnAbortFailsTheFileItStopped) {
  for (std::int32_t position = 1; position <= files_.Count(); ++position) files_.getFile(position).ForceReadFileDetails();
  test::FillStorageFromSet(files_, store_);
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  dir_.writeFile("x/11.0.2.7-12.51.100.2.pcapng", "the user's file");  // file 2's only conversation
  std::vector<std::string> events;
  callbacks_.TaskBegins = [&](tTaskType) { events.push_back("begins"); };
  callbacks_.TaskEnds = [&] { events.push_back("ends"); };
  std::string question;
  callbacks_.AskAbort = [&](const std::string& asked) {
    events.push_back("asked");
    question = asked;
    return true;
  };
  callbacks_.FileState = [&](tTracefileEntry& file, tProcessingStatus state) {
    states_[file.FileName()].push_back(state);
    if (state == psTaskComplete) events.push_back(file.FileName() + " complete");
  };
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "extract", ttExtract), 1);

  EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
  EXPECT_EQ(events, (std::vector<std::string>{"begins", "one.pcap complete", "asked", "ends"}));
  // The question names the output and why it was refused, then the frame's own input file.
  const std::string output = (dir_ / "x" / "11.0.2.7-12.51.100.2.pcapng").string();
  EXPECT_EQ(question, "Error: output file \"" + output + "\" could not be created: File exists. Frame 1 of \"" +
                          inputs_[1].string() + "\"");
  EXPECT_THAT(outcome.Files[1].Message, HasSubstr(output));
  ASSERT_GE(outcome.Files.size(), 2U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Complete);
  EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Failed);
  EXPECT_EQ(LastState("two.pcap"), psTaskFailed);
  EXPECT_EQ(test::ReadFileBytes(dir_ / "x" / "11.0.2.7-12.51.100.2.pcapng"), "the user's file");
}

// The first output of an extraction exists and its question is answered Abort: the run ends
// there. The file whose frame met it fails with the output and its reason, on its row and on the
// log page, as every other failure is named; the files the run did not reach say so.
TEST_F(TaskRunnerTest, AnExtractionEndedByAnAbortAtItsFirstOutputNamesTheFileAndTheReasonOnTheLog) {
  for (std::int32_t position = 1; position <= files_.Count(); ++position) files_.getFile(position).ForceReadFileDetails();
  test::FillStorageFromSet(files_, store_);
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  const std::string output = (dir_ / "x" / "11.0.2.1-12.51.100.2.pcapng").string();  // file 1's first conversation
  dir_.writeFile("x/11.0.2.1-12.51.100.2.pcapng", "the user's file");
  callbacks_.AskAbort = [](const std::string&) { return true; };
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "extract", ttExtract), 1);

  EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
  const std::string reason = "Error: output file \"" + output + "\" could not be created: File exists";
  ASSERT_EQ(outcome.Files.size(), 3U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Files[0].Message, testing::StartsWith(reason));
  EXPECT_THAT(outcome.Files[0].Message, testing::EndsWith(". Frame 1 of \"" + inputs_[0].string() + "\""));
  std::vector<std::string> lines = {FileEndLogLine(outcome.Files[0])};
  for (const std::size_t i : {1U, 2U}) {
    EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Failed);
    EXPECT_EQ(outcome.Files[i].Message, NotExtractedText(inputs_[0].string()));
    lines.push_back("Failed processing file \"" + inputs_[i].string() + "\": " + NotExtractedText(inputs_[0].string()));
  }
  EXPECT_THAT(lines[0], testing::StartsWith("Failed processing file \"" + inputs_[0].string() + "\": " + reason));
  EXPECT_EQ(log_, lines);
  for (const char* name : {"one.pcap", "two.pcap", "three.pcap"}) EXPECT_EQ(LastState(name), psTaskFailed) << name;
  EXPECT_EQ(ReadAll(output), "the user's file");

  // The same for a first file the readers refuse, its question answered Abort.
  const fs::path old = dir_.writeFile("old.pcap", UnknownVersionPcap());
  files_.clear();
  for (const fs::path& input : {old, inputs_[1], inputs_[2]}) files_.addFile(test::ListEntry(input));
  for (std::int32_t position = 2; position <= files_.Count(); ++position) files_.getFile(position).ForceReadFileDetails();
  test::FillStorageFromSet(files_, store_);
  log_.clear();
  TaskRunner refusing(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome refused = refusing.RunTask(AddTask(list, "extract-refused", ttExtract), 1);
  EXPECT_EQ(refused.Result, TaskRunResult::Failed);
  ASSERT_EQ(refused.Files.size(), 3U);
  EXPECT_EQ(refused.Files[0].Message, UnknownVersionText(old));
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "Failed processing file \"" + old.string() +
                          "\": Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader)",
                      "Failed processing file \"" + inputs_[1].string() + "\": " + NotExtractedText(old.string()),
                      "Failed processing file \"" + inputs_[2].string() + "\": " + NotExtractedText(old.string())}));
  for (const char* name : {"old.pcap", "two.pcap", "three.pcap"}) EXPECT_EQ(LastState(name), psTaskFailed) << name;
}

// An extraction onto conversation files that exist, each question answered Ignore: nothing is
// replaced and each file ends as done with its errors counted, as the design has it; the log
// names every output kept with its reason and counts each file's errors in their number.
TEST_F(TaskRunnerTest, AnExtractionOntoOutputsThatExistNamesEachOutputKeptOnTheLog) {
  for (std::int32_t position = 1; position <= files_.Count(); ++position) files_.getFile(position).ForceReadFileDetails();
  test::FillStorageFromSet(files_, store_);
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  const std::vector<std::string> outputs = {"11.0.2.1-12.51.100.2.pcapng", "11.0.2.1-12.51.100.3.pcapng",
                                            "11.0.2.7-12.51.100.2.pcapng", "11.0.2.1-12.51.100.4.pcapng"};
  for (const std::string& output : outputs) dir_.writeFile("x/" + output, "the user's file");
  callbacks_.AskAbort = [](const std::string&) { return false; };
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "extract", ttExtract), 1);

  const auto kept = [this](const std::string& output, int frame, std::size_t input) {
    return "Error: output file \"" + (dir_ / "x" / output).string() + "\" could not be created: File exists. Frame " +
           std::to_string(frame) + " of \"" + inputs_[input].string() + "\"";
  };
  const auto completed = [this](std::size_t input, const char* errors) {
    return "Completed processing file \"" + inputs_[input].string() + "\" with " + errors;
  };
  EXPECT_EQ(log_, (std::vector<std::string>{
                      kept(outputs[0], 1, 0), kept(outputs[1], 2, 0),
                      completed(0, "2 errors: 2 output files not written, named above"), kept(outputs[2], 1, 1),
                      completed(1, "1 error: 1 output file not written, named above"), kept(outputs[3], 1, 2),
                      completed(2, "1 error: 1 output file not written, named above")}));
  ASSERT_EQ(outcome.Files.size(), 3U);
  for (const char* name : {"one.pcap", "two.pcap", "three.pcap"}) EXPECT_EQ(LastState(name), psTaskComplete) << name;
  for (const std::string& output : outputs) EXPECT_EQ(ReadAll(dir_ / "x" / output), "the user's file");
}

// A PCAPng file whose only section is of a version no reader knows gives no frame: whatever the
// task, its row and the log line that ends it say that it failed and that nothing was written.
TEST_F(TaskRunnerTest, AFileThatGaveNoFrameForItsDamageFailsAndItsLogLineSaysSo) {
  test::PcapngBuilder builder;
  builder.section({}, 2, 0);
  builder.interface(1, 65535, {});
  builder.enhanced(0, 1'700'000'000'000'000ULL, test::MarkedFrame(1));
  const fs::path newer = dir_.writeFile("v2.pcapng", builder.bytes());
  files_.clear();
  files_.addFile(test::ListEntry(newer));
  files_.addFile(test::ListEntry(inputs_[1]));
  for (std::int32_t position = 1; position <= files_.Count(); ++position) files_.getFile(position).ForceReadFileDetails();
  test::FillStorageFromSet(files_, store_);
  anonymize_.page = FolderPage(dir_ / "anon", "<filename>");
  edit_.page = FolderPage(dir_ / "edit", "<filename>");
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  const std::string nothing = "Failed processing file \"" + newer.string() + "\": Error: \"" + newer.string() +
                              "\": offset 0: unsupported: section of format version 2.0 skipped with its frames; "
                              "frame skipped; no frame could be read, nothing written";
  merge_.output = (dir_ / "merged.pcapng").string();
  tTaskListManager list((dir_ / "tasks").string());
  for (const tTaskType type : {ttAnonymize, ttEdit, ttExtract, ttMerge}) {
    SCOPED_TRACE(static_cast<int>(type));
    states_.clear();
    log_.clear();
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "t" + std::to_string(static_cast<int>(type)), type), 1);
    ASSERT_EQ(outcome.Files.size(), 2U);
    EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Failed);
    EXPECT_EQ(LastState("v2.pcapng"), psTaskFailed);
    EXPECT_THAT(log_, testing::Contains(nothing));
    EXPECT_THAT(log_, testing::Not(testing::Contains(FileCompletedLogLine(newer.string(), 0))));
    EXPECT_EQ(LastState("two.pcap"), psTaskComplete);
    EXPECT_THAT(log_, testing::Contains(FileCompletedLogLine(inputs_[1].string(), 0)));
  }
  // Alone, it leaves a merge nothing to write: the task fails, and its line on the log ends the
  // reason with a full stop before it names the task.
  files_.clear();
  files_.addFile(test::ListEntry(newer));
  fs::remove(merge_.output);
  log_.clear();
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "alone", ttMerge), 1);
  EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
  EXPECT_EQ(log_.back(), nothing.substr(nothing.find(": Error: ") + 2) + ". Task: \"alone\"");
  EXPECT_FALSE(fs::exists(merge_.output));
}

// One unreadable file among four: it fails with its reader's reason; the files read after it
// are judged by their own errors (none), not by the run's count so far.
TEST_F(TaskRunnerTest, AnExtractionJudgesEachFileByItsOwnErrors) {
  const fs::path old = dir_.writeFile("old.pcap", UnknownVersionPcap());
  files_.clear();
  for (const fs::path& input : {inputs_[0], old, inputs_[1], inputs_[2]}) files_.addFile(test::ListEntry(input));
  for (std::int32_t position = 1; position <= files_.Count(); ++position)
    if (position != 2) files_.getFile(position).ForceReadFileDetails();
  test::FillStorageFromSet(files_, store_);
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  std::vector<std::string> questions;
  callbacks_.AskAbort = [&](const std::string& question) {
    questions.push_back(question);
    return false;
  };
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "extract", ttExtract), 1);

  ASSERT_EQ(outcome.Files.size(), 4U);
  const std::string reason = "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"" + old.string() + "\"";
  EXPECT_EQ(questions, std::vector<std::string>{"Error loading frames after 0 frames had been processed in file " +
                                                old.string() + ": Error: Unsupported PCAP version."});
  EXPECT_EQ(outcome.Files[1].File, old.string());
  EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Failed);
  EXPECT_EQ(outcome.Files[1].Message, reason);
  EXPECT_EQ(LastState("old.pcap"), psTaskFailed);
  for (const std::size_t i : {0U, 2U, 3U}) {
    SCOPED_TRACE(outcome.Files[i].File);
    EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Complete);
    EXPECT_EQ(outcome.Files[i].ErrorCount, 0);
  }
  EXPECT_THAT(log_, testing::Contains(FileCompletedLogLine(inputs_[2].string(), 0)));
}

// A separation whose outputs exist writes nothing for them: no "Task complete", the outcome
// names the output kept; the other file's sections are written.
TEST_F(TaskRunnerTest, ASeparationOntoExistingOutputsIsNoSuccess) {
  test::PcapngBuilder builder;
  for (int s = 1; s <= 2; ++s) {
    builder.section();
    builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
    builder.enhanced(0, 1'700'000'000'000'000ULL, test::MarkedFrame(static_cast<std::uint8_t>(s)));
  }
  files_.clear();
  for (const char* name : {"a.pcapng", "b.pcapng"}) {
    files_.addFile(test::ListEntry(dir_.writeFile(name, builder.bytes()))).ForceReadPCAPngDetails();
  }
  separate_.page = FolderPage(dir_ / "out", "<filename>_<sectionid>");
  dir_.writeFile("out/a_2.pcapng", "kept");
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "separate", ttSeparate), 1);

  ASSERT_EQ(outcome.Files.size(), 2U);
  const std::string kept = (dir_ / "out" / "a_2.pcapng").string();
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Files[0].Message, "Warning: output file exists, section not written: \"" + kept + "\"");
  EXPECT_EQ(LastState("a.pcapng"), psTaskAborted);
  EXPECT_EQ(ReadAll(kept), "kept");
  EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Complete);
  EXPECT_EQ(LastState("b.pcapng"), psTaskComplete);
  for (const char* name : {"a_1.pcapng", "b_1.pcapng", "b_2.pcapng"}) EXPECT_TRUE(fs::exists(dir_ / "out" / name)) << name;
}

// A folder where no section can be written: the file fails, named with the folder and the cause.
TEST_F(TaskRunnerTest, ASeparationIntoAFolderThatCannotBeMadeNamesFolderAndCause) {
  test::PcapngBuilder builder;
  for (int s = 1; s <= 2; ++s) {
    builder.section();
    builder.interface(1, 65535, {});
    builder.enhanced(0, 1'700'000'000'000'000ULL, test::MarkedFrame(static_cast<std::uint8_t>(s)));
  }
  files_.clear();
  files_.addFile(test::ListEntry(dir_.writeFile("a.pcapng", builder.bytes()))).ForceReadPCAPngDetails();
  dir_.writeFile("blocker", "a regular file");
  separate_.page = FolderPage(dir_ / "blocker" / "out", "<filename>_<sectionid>");
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "separate", ttSeparate), 1);
  ASSERT_EQ(outcome.Files.size(), 1U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Files[0].Message,
              testing::StartsWith("Error: folder \"" + (dir_ / "blocker" / "out").string() + "\" could not be made: "));
  EXPECT_THAT(outcome.Files[0].Message, HasSubstr("(1 more on the log)"));
}

// A merge ended by an unreadable file: that file fails with its reader's reason, named once;
// the others fail saying that they are not merged, because of which file, and that the output
// was not written. A file of no format is skipped: it alone fails, the others are merged and
// complete. The log page ends each file with a line that says what its row says.
TEST_F(TaskRunnerTest, AMergeJudgesEachFileByWhatHappenedToIt) {
  merge_.output = (dir_ / "merged.pcapng").string();
  tTaskListManager list((dir_ / "tasks").string());
  {
    const fs::path old = dir_.writeFile("old.pcap", UnknownVersionPcap());
    files_.clear();
    for (const fs::path& input : {inputs_[0], old, inputs_[1]}) files_.addFile(test::ListEntry(input));
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "merge", ttMerge), 1);
    EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
    ASSERT_EQ(outcome.Files.size(), 3U);
    EXPECT_EQ(outcome.Files[1].Message,
              "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"" + old.string() + "\"");
    const std::string notMerged =
        "Error: not merged: \"" + old.string() + "\" could not be read, output \"" + merge_.output + "\" not written";
    for (const std::size_t i : {0U, 2U}) {
      EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Failed);
      EXPECT_EQ(outcome.Files[i].Message, notMerged);
    }
    for (const char* name : {"one.pcap", "old.pcap", "two.pcap"}) EXPECT_EQ(LastState(name), psTaskFailed) << name;
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "Failed processing file \"" + inputs_[0].string() + "\": " + notMerged,
                        "Failed processing file \"" + old.string() +
                            "\": Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader)",
                        "Failed processing file \"" + inputs_[1].string() + "\": " + notMerged}));
    EXPECT_FALSE(fs::exists(merge_.output));
  }
  // Two inputs the readers refuse, in either mode: each is named with its own reason, and the
  // files beside them with the one that ended the merge.
  for (const tMergeMode mode : {mmConcatenate, mmMergeByTimestamp}) {
    SCOPED_TRACE(mode == mmConcatenate ? "concatenate" : "by time");
    log_.clear();
    merge_.mode = mode;
    const fs::path old = dir_.writeFile("old.pcap", UnknownVersionPcap());
    const fs::path older = dir_.writeFile("older.pcap", UnknownVersionPcap());
    files_.clear();
    for (const fs::path& input : {inputs_[0], old, older, inputs_[1]}) files_.addFile(test::ListEntry(input));
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "merge-refused", ttMerge), 1);
    merge_.mode = mmConcatenate;
    EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
    ASSERT_EQ(outcome.Files.size(), 4U);
    const std::string notMerged =
        "Error: not merged: \"" + old.string() + "\" could not be read, output \"" + merge_.output + "\" not written";
    const std::string messages[] = {notMerged, UnknownVersionText(old), UnknownVersionText(older), notMerged};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Failed) << outcome.Files[i].File;
      EXPECT_EQ(outcome.Files[i].Message, messages[i]) << outcome.Files[i].File;
    }
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "Failed processing file \"" + inputs_[0].string() + "\": " + notMerged,
                        "Failed processing file \"" + old.string() +
                            "\": Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader)",
                        "Failed processing file \"" + older.string() +
                            "\": Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader)",
                        "Failed processing file \"" + inputs_[1].string() + "\": " + notMerged}));
    EXPECT_FALSE(fs::exists(merge_.output));
  }
  {
    log_.clear();
    const fs::path notes = dir_.writeFile("notes.pcap", "not a capture at all, but long enough to be listed");
    files_.clear();
    for (const fs::path& input : {inputs_[0], notes, inputs_[1]}) files_.addFile(test::ListEntry(input));
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "merge2", ttMerge), 1);
    ASSERT_EQ(outcome.Files.size(), 3U);
    EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Failed);
    EXPECT_THAT(outcome.Files[1].Message, HasSubstr(notes.string()));
    EXPECT_EQ(LastState("notes.pcap"), psTaskFailed);
    for (const std::size_t i : {0U, 2U}) {
      EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Complete);
      EXPECT_EQ(outcome.Files[i].Message, "");
    }
    EXPECT_EQ(log_, (std::vector<std::string>{FileCompletedLogLine(inputs_[0].string(), 0),
                                              "Failed processing file \"" + notes.string() +
                                                  "\": Error: file of unknown format skipped",
                                              FileCompletedLogLine(inputs_[1].string(), 0)}));
    EXPECT_TRUE(fs::exists(merge_.output));
  }
}

// Frames a merge drops (their interface has no target) are named with their file, on the log
// and in that file's verdict; the other files complete.
TEST_F(TaskRunnerTest, FramesAMergeDropsAreNamedWithTheirFile) {
  for (std::int32_t position = 1; position <= files_.Count(); ++position) files_.getFile(position).ForceReadFileDetails();
  merge_.output = (dir_ / "merged.pcapng").string();
  merge_.unmapFirstFile = true;
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "merge", ttMerge), 1);
  ASSERT_EQ(outcome.Files.size(), 3U);
  const std::string dropped = "Warning: 2 frames dropped: their interface has no target";
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Warning);
  EXPECT_EQ(outcome.Files[0].Message, dropped);
  EXPECT_THAT(log_, testing::Contains("Warning: 2 frames of \"" + inputs_[0].string() +
                                      "\" dropped: their interface has no target"));
  for (const std::size_t i : {1U, 2U}) EXPECT_EQ(outcome.Files[i].Result, TaskRunResult::Complete);
}

// A file gone since it was listed fails as "not found", not as a file of unknown format.
TEST_F(TaskRunnerTest, AFileGoneSinceItWasListedIsNamedAsNotFound) {
  fs::remove(inputs_[1]);
  anonymize_.page = FolderPage(dir_ / "anon", "<filename>");
  edit_.page = FolderPage(dir_ / "edit", "<filename>");
  merge_.output = (dir_ / "merged.pcapng").string();
  tTaskListManager list((dir_ / "tasks").string());
  const std::string file = "File: \"" + inputs_[1].string() + "\"";
  const struct {
    tTaskType type;
    const char* name;
    const char* message;
  } cases[] = {{ttAnonymize, "anonymise", "Error: file not found, not anonymised. "},
               {ttEdit, "edit", "Error: file not found. "},
               {ttMerge, "merge", "Error: file not found, skipped. "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, c.name, c.type), 1);
    ASSERT_EQ(outcome.Files.size(), 3U);
    EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Failed);
    EXPECT_EQ(outcome.Files[1].Message, c.message + file);
  }
}

// A listed file that can no longer be read when its task reaches it is named with the system's
// reason, not as a file of unknown format, by every task.
TEST_F(TaskRunnerTest, AFileUnreadableSinceItWasListedIsNamedWithTheSystemsReason) {
  anonymize_.page = FolderPage(dir_ / "anon", "<filename>");
  edit_.page = FolderPage(dir_ / "edit", "<filename>");
  merge_.output = (dir_ / "merged.pcapng").string();
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  tTaskListManager list((dir_ / "tasks").string());
  const std::string file = "File: \"" + inputs_[1].string() + "\"";
  const struct {
    tTaskType type;
    const char* name;
    const char* message;
  } cases[] = {{ttAnonymize, "anonymise", "Error: file cannot be read: Permission denied, not anonymised. "},
               {ttEdit, "edit", "Error: file cannot be read: Permission denied. "},
               {ttMerge, "merge", "Error: file cannot be read: Permission denied, skipped. "},
               {ttExtract, "extract", "Error: file cannot be read: Permission denied. "}};
  test::ScopedUnreadable scope({inputs_[1]});
  if (!scope.Active()) GTEST_SKIP() << scope.Why();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, c.name, c.type), 1);
    ASSERT_EQ(outcome.Files.size(), 3U);
    EXPECT_NE(outcome.Files[1].Result, TaskRunResult::Complete);
    EXPECT_THAT(outcome.Files[1].Message + " | " + outcome.Message, HasSubstr(c.message + file));
  }
}

// Damage that cost frames (a capture cut in its last frame, a second section of a version no
// reader knows): in every task the file ends with a warning that says what the reader found
// where, and the log line that ends it says so, as the unattended run's task line does ("ended
// with a warning"): never that it completed with 0 errors.
TEST_F(TaskRunnerTest, ADamagedInputEndsWithTheReadersDamageTextOnItsRowAndItsLogLine) {
  const std::string whole = ReadAll(inputs_[0]);
  const fs::path cut = dir_.writeFile("cut.pcap", whole.substr(0, whole.size() - 5));
  test::PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, {});
  builder.enhanced(0, 1'600'000'000'000'000ULL, test::MarkedFrame(1));
  builder.section({}, 2, 0);
  builder.interface(1, 65535, {});
  builder.enhanced(0, 1'600'000'001'000'000ULL, test::MarkedFrame(2));
  const fs::path newer = dir_.writeFile("newer-second-section.pcapng", builder.bytes());
  files_.clear();
  files_.addFile(test::ListEntry(cut));
  files_.addFile(test::ListEntry(newer));
  anonymize_.page = FolderPage(dir_ / "anon", "<filename>");
  edit_.page = FolderPage(dir_ / "edit", "<filename>");
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  merge_.output = (dir_ / "merged.pcapng").string();
  tTaskListManager list((dir_ / "tasks").string());
  const struct {
    tTaskType type;
    const char* name;
  } cases[] = {{ttAnonymize, "anonymise"}, {ttEdit, "edit"}, {ttExtract, "extract"}, {ttMerge, "merge"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, c.name, c.type), 1);
    ASSERT_EQ(outcome.Files.size(), 2U);
    const std::string damage[] = {"Error: \"" + cut.string() + "\": frame 2 at offset ",
                                  "Error: \"" + newer.string() + "\": offset "};
    for (std::size_t i = 0; i < 2; ++i) {
      const FileRunOutcome& file = outcome.Files[i];
      SCOPED_TRACE(file.File);
      EXPECT_EQ(file.Result, TaskRunResult::Warning);
      EXPECT_THAT(file.Message, testing::StartsWith(damage[i]));
      EXPECT_THAT(log_, testing::Contains("Ended processing file \"" + file.File + "\" with a warning: " + file.Message));
      EXPECT_THAT(log_, testing::Not(testing::Contains(FileCompletedLogLine(file.File, 0))));
    }
    EXPECT_THAT(outcome.Files[0].Message, HasSubstr("truncated"));
    EXPECT_THAT(outcome.Files[1].Message, HasSubstr("unsupported: section of format version 2.0 skipped"));
    EXPECT_EQ(LastState("cut.pcap"), psTaskComplete);
  }
}

// What an output lacks on purpose (here: frames of a link type no parser decodes, emptied by
// the anonymisation) is a note of its file, in the outcome and on the log; the file completed.
TEST_F(TaskRunnerTest, AFilesNotesGoIntoItsOutcomeAndOnTheLog) {
  test::PcapBuilder loopback(test::PcapVariant::Standard, 0);
  const std::string packet = std::string("\x02\x00\x00\x00", 4) + UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}).substr(14);
  for (std::uint32_t i = 0; i < 2; ++i) loopback.add(1'700'000'000, i * 1'000, packet);
  const fs::path input = dir_.writeFile("loopback.pcap", loopback.bytes());
  files_.clear();
  files_.addFile(test::ListEntry(input));
  anonymize_.page = FolderPage(dir_ / "anon", "<filename>");
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "a", ttAnonymize), 1);
  ASSERT_EQ(outcome.Files.size(), 1U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Complete);
  const std::string note = "link type 0 not decoded: 2 frames written without payload";
  EXPECT_EQ(outcome.Files[0].Notes, std::vector<std::string>{note});
  EXPECT_EQ(LastState("loopback.pcap"), psTaskComplete);
  EXPECT_THAT(log_, testing::Contains("Note: " + note + ". File: \"" + input.string() + "\""));
}

TEST_F(TaskRunnerTest, AnEditTargetWrittenByAnEarlierFileIsNotReplaced) {
  edit_.page = FolderPage(dir_ / "out", "same");
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "edit", ttEdit), 1);
  ASSERT_EQ(outcome.Files.size(), 3U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Complete);
  EXPECT_EQ(outcome.Files[1].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Files[1].Message, HasSubstr(inputs_[0].string()));
  EXPECT_THAT(outcome.Files[1].Message, HasSubstr(inputs_[1].string()));
  EXPECT_THAT(log_, testing::Contains("Failed processing file \"" + inputs_[1].string() + "\": Error: output file \"" +
                                      (dir_ / "out" / "same.pcapng").string() + "\" was written from \"" +
                                      inputs_[0].string() + "\" in this run, \"" + inputs_[1].string() +
                                      "\" not edited"));
}

TEST_F(TaskRunnerTest, ATaskFileThatVanishedFailsTheTaskAndTheListGoesOn) {
  edit_.page = FolderPage(dir_ / "out", "<filename>_edited");
  tTaskListManager list((dir_ / "tasks").string());
  const tTaskEntry& gone = AddTask(list, "gone", ttEdit);
  AddTask(list, "kept", ttEdit);
  fs::remove(gone.ParameterFile());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const RunOutcome outcome = runner.Run(list);
  ASSERT_EQ(outcome.Tasks.size(), 2U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Tasks[0].Message, HasSubstr("task file not found"));
  EXPECT_FALSE(fs::exists(gone.ParameterFile()));
  EXPECT_EQ(outcome.Tasks[1].Result, TaskRunResult::Complete);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "three_edited.pcapng"));
  EXPECT_TRUE(outcome.AnyProblem());
  EXPECT_FALSE(outcome.NothingRan());
  EXPECT_THAT(TaskSummaryLine(outcome.Tasks[0]), HasSubstr("task file not found"));
}

TEST_F(TaskRunnerTest, AUserAbortStopsTheFileAndRunsNoFurtherFileOrTask) {
  edit_.page = FolderPage(dir_ / "out", "<filename>_edited");
  tTaskListManager list((dir_ / "tasks").string());
  AddTask(list, "edit", ttEdit);
  AddTask(list, "again", ttEdit);
  TaskRunner* running = nullptr;
  callbacks_.FilePercent = [&](tTracefileEntry& file, std::int32_t percent) {
    if (file.FileName() == "two.pcap" && percent == 0) running->RequestAbort();
  };
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  running = &runner;
  const RunOutcome outcome = runner.Run(list);
  EXPECT_TRUE(outcome.UserAborted);
  // The outcome says what was not written: the stopped file's output, the file and the task
  // not started; their rows are left as they were.
  ASSERT_EQ(outcome.Tasks.size(), 2U);
  ASSERT_EQ(outcome.Tasks[0].Files.size(), 3U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Tasks[0].Files[0].Result, TaskRunResult::Complete);
  EXPECT_EQ(outcome.Tasks[0].Files[1].Result, TaskRunResult::Aborted);
  const std::string notWritten = StoppedOutputText((dir_ / "out" / "two_edited.pcapng").string());
  EXPECT_EQ(outcome.Tasks[0].Files[1].Message, notWritten);
  EXPECT_EQ(outcome.Tasks[0].Files[2].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Tasks[0].Files[2].Message, kNotStartedText);
  EXPECT_EQ(outcome.Tasks[1].TaskName, "again");
  EXPECT_TRUE(outcome.Tasks[1].NotRun);
  EXPECT_EQ(outcome.Tasks[1].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Tasks[1].Message, kNotStartedText);
  EXPECT_EQ(LastState("two.pcap"), psTaskAborted);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "two_edited.pcapng"));
  EXPECT_EQ(states_.count("three.pcap"), 0U);
  EXPECT_THAT(log_, testing::Contains(notWritten + ". File: \"" + inputs_[1].string() + "\""));
  EXPECT_THAT(log_, testing::Not(testing::Contains(FileCompletedLogLine(inputs_[1].string(), 0))));
  EXPECT_TRUE(outcome.AnyProblem());
}

// A stop that reaches a file once its outputs are completed (an edit's or an anonymisation's last
// step, an output taking its name, is no place to stop, nor is a separation's last section, and
// the stop may be seen only as the file ends) leaves them whole: the file counts as completed, and
// its outputs are named as written before the stop, since the task's line, every file of it
// completed, would otherwise say only that it was aborted.
TEST_F(TaskRunnerTest, AStopAskedForAsAFilesOutputsAreCompletedNamesTheOutputsThatStand) {
  test::PcapngBuilder sections;
  for (int s = 1; s <= 2; ++s) {
    sections.section();
    sections.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
    sections.enhanced(0, std::uint64_t{1'700'000'000'000'000} + static_cast<std::uint64_t>(s), UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
  }
  const fs::path sectioned = dir_.writeFile("sections.pcapng", sections.bytes());
  struct Case {
    const char* name;
    tTaskType type;
    fs::path input;
    std::vector<std::string> outputs;  // in the task's output folder
  };
  const Case cases[] = {{"edit", ttEdit, inputs_[0], {"one_edited.pcapng"}},
                        {"anonymise", ttAnonymize, inputs_[0], {"one_anon.pcapng"}},
                        {"separate", ttSeparate, sectioned, {"sections_1.pcapng", "sections_2.pcapng"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.clear();
    tTracefileEntry& entry = files_.addFile(test::ListEntry(c.input));
    if (c.type == ttSeparate) entry.ForceReadPCAPngDetails();
    const fs::path out = dir_ / (std::string(c.name) + "-out");
    edit_.page = FolderPage(out, "<filename>_edited");
    anonymize_.page = FolderPage(out, "<filename>_anon");
    separate_.page = FolderPage(out, "<filename>_<sectionid>");
    log_.clear();
    // Asked for as the file's row shows it complete: seen only once the file ended.
    TaskRunner* running = nullptr;
    callbacks_.FileState = [&](tTracefileEntry&, tProcessingStatus state) {
      if (state == psTaskComplete && !running->AbortRequested()) running->RequestAbort();
    };
    tTaskListManager list((dir_ / "tasks").string());
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    running = &runner;
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, c.name, c.type), 1);
    EXPECT_EQ(outcome.Result, TaskRunResult::Aborted);
    ASSERT_EQ(outcome.Files.size(), 1U);
    EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Complete);
    std::vector<std::string> expected;
    for (const std::string& name : c.outputs) {
      const fs::path output = out / name;
      EXPECT_TRUE(fs::exists(output)) << output;
      expected.push_back(output.string());
      EXPECT_THAT(log_, testing::Contains(WrittenBeforeStopLine(output.string())));
    }
    EXPECT_EQ(outcome.WrittenBeforeStop, expected);
  }
}

// Frames of Conversations IP conversations (11.0.0.<1..> with 12.0.0.1), taking turns: every
// conversation lasts to the end of the file.
std::string TakingTurnsPcap(std::size_t conversations, std::size_t frames) {
  std::vector<std::string> udp;
  for (std::size_t i = 0; i < frames; ++i)
    udp.push_back(UdpFrame({11, 0, 0, static_cast<std::uint8_t>(1 + i % conversations)}, {12, 0, 0, 1}));
  return Pcap(udp);
}

// The files in a folder, by name; with complete, those not under a temporary name (".tmp").
std::vector<std::string> FilesIn(const fs::path& folder, bool complete = false) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (!complete || entry.path().extension() != ".tmp") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An extraction of a file not scanned yet: its frame count is not known, so its percent stands
// still. The run lets the window handle its events all the same, and a stop asked for there (at
// the first chance once its outputs are being written) ends it before the file's end; nothing
// of its files in progress is left, and the outcome says so.
TEST_F(TaskRunnerTest, AStopAskedForWhileAnExtractionReadsAFileNotScannedYetEndsItThere) {
  // At the first chance once its outputs are being written.
  const TaskRunOutcome outcome = ExtractNotScanned(TakingTurnsPcap(4, 8'192), [this](TaskRunner& runner) {
    if (!runner.AbortRequested() && fs::exists(dir_ / "x")) runner.RequestAbort();
  });

  EXPECT_EQ(outcome.Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Message, StoppedOutputsText(0, "output file"));
  EXPECT_TRUE(outcome.WrittenBeforeStop.empty());
  ASSERT_EQ(outcome.Files.size(), 1U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(LastState("big.pcap"), psTaskAborted);
  EXPECT_THAT(FilesIn(dir_ / "x"), testing::IsEmpty());
}

// Stopped while its files are completed after the last frame (every conversation lasts to the
// end): those completed stay and are named, the others are discarded.
TEST_F(TaskRunnerTest, AStopWhileAnExtractionCompletesItsFilesNamesThoseWritten) {
  const TaskRunOutcome outcome = ExtractNotScanned(TakingTurnsPcap(40, 80), [this](TaskRunner& runner) {
    if (!runner.AbortRequested() && fs::exists(dir_ / "x") && FilesIn(dir_ / "x", true).size() >= 5)
      runner.RequestAbort();
  });

  EXPECT_EQ(outcome.Result, TaskRunResult::Aborted);
  // The file was read to its end, but not all of what it holds was written.
  ASSERT_EQ(outcome.Files.size(), 1U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(LastState("big.pcap"), psTaskAborted);
  ASSERT_EQ(outcome.WrittenBeforeStop.size(), 5U);
  EXPECT_EQ(outcome.Message, StoppedOutputsText(5, "output file"));
  std::vector<std::string> written;
  for (const std::string& output : outcome.WrittenBeforeStop) {
    written.push_back(fs::path(output).filename().string());
    EXPECT_THAT(log_, testing::Contains(WrittenBeforeStopLine(output)));
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(FilesIn(dir_ / "x"), written);
}

// A separation of a file whose structure was not read yet (too large for the scan when added)
// reads it first, all of the file: a stop asked for meanwhile ends that reading, and nothing is
// written.
TEST_F(TaskRunnerTest, AStopWhileASeparationReadsAFilesStructureEndsTheReading) {
  test::PcapngBuilder builder;
  for (int s = 1; s <= 2; ++s) {
    builder.section();
    builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
    for (std::uint64_t i = 0; i < 20'000; ++i)
      builder.enhanced(0, 1'700'000'000'000'000ULL + i, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
  }
  files_.clear();
  tTracefileEntry& entry = files_.addFile(test::ListEntry(dir_.writeFile("large.pcapng", builder.bytes())));
  ASSERT_FALSE(entry.PCAPngStructRead());
  separate_.page = FolderPage(dir_ / "out", "<filename>_<sectionid>");
  TaskRunner* running = nullptr;
  std::int32_t stoppedAt = 0;
  entry.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    if (stoppedAt == 0 && percent >= 30) {
      stoppedAt = percent;
      running->RequestAbort();
    }
  });
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  running = &runner;
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "separate", ttSeparate), 1);

  ASSERT_GT(stoppedAt, 0);
  ASSERT_LT(stoppedAt, 100);
  EXPECT_FALSE(entry.PCAPngStructRead()) << "the reading went on to the end";
  ASSERT_EQ(outcome.Files.size(), 1U);
  EXPECT_EQ(outcome.Files[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Files[0].Message, StoppedOutputsText(0, "section"));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// An abort asked for while an extraction or a merge is being prepared stops it before its first
// frame: nothing is written, and every file is named as not started.
TEST_F(TaskRunnerTest, AnAbortAskedForBeforeAnExtractionOrAMergeBeginsStopsIt) {
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  merge_.output = (dir_ / "merged.pcapng").string();
  TaskRunner* running = nullptr;
  callbacks_.TaskBegins = [&](tTaskType type) {
    if (type == ttExtract) running->RequestAbort();
  };
  callbacks_.FilePercent = [&](tTracefileEntry& file, std::int32_t percent) {
    if (file.FileName() == "three.pcap" && percent == 0 && !running->AbortRequested()) running->RequestAbort();
  };
  tTaskListManager list((dir_ / "tasks").string());
  for (const tTaskType type : {ttExtract, ttMerge}) {
    SCOPED_TRACE(type == ttExtract ? "extract" : "merge");
    log_.clear();
    TaskRunner runner(files_, store_, Forms(), callbacks_);
    running = &runner;
    const TaskRunOutcome outcome = runner.RunTask(AddTask(list, type == ttExtract ? "extract" : "merge", type), 1);
    EXPECT_EQ(outcome.Result, TaskRunResult::Aborted);
    // The rows say "Task aborted": no line on the log calls a file completed.
    EXPECT_THAT(log_, testing::Each(testing::Not(testing::StartsWith("Completed processing file")))) << log_.size();
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_FALSE(fs::exists(dir_ / "merged.pcapng"));
    EXPECT_THAT(log_, testing::Contains(outcome.Message + ". Task: \"" + outcome.TaskName + "\""));
    if (type == ttExtract) {
      EXPECT_EQ(outcome.Message, StoppedOutputsText(0, "output file"));
      ASSERT_EQ(outcome.Files.size(), 3U);
      for (const FileRunOutcome& file : outcome.Files) EXPECT_EQ(file.Message, kNotStartedText) << file.File;
    } else {
      EXPECT_EQ(outcome.Message, StoppedOutputText(merge_.output));
    }
  }
}

// A stop asked for once the extraction has completed (while the window catches up after it)
// changes nothing of what it wrote: its outputs stand and are not called unwritten. The task
// counts as reached by the stop, as every task does, so its outputs are named as written before
// it, each on the log, instead of the task's line saying only that it was aborted.
TEST_F(TaskRunnerTest, AStopAskedForAfterAnExtractionCompletedLeavesItCompleteAndNamesItsOutputs) {
  extract_.schema = (dir_ / "x" / "<sourceip>-<destinationip>.pcapng").string();
  TaskRunner* running = nullptr;
  // The run shows its end at 100 percent once the extraction has returned.
  callbacks_.TotalPercent = [&](std::int32_t percent) {
    if (percent == 100) running->RequestAbort();
  };
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  running = &runner;
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "extract", ttExtract), 1);
  EXPECT_EQ(outcome.Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Message, "");
  const std::vector<std::string> written = FilesIn(dir_ / "x");
  ASSERT_FALSE(written.empty());
  std::vector<std::string> named;
  for (const std::string& output : outcome.WrittenBeforeStop) {
    named.push_back(fs::path(output).filename().string());
    EXPECT_THAT(log_, testing::Contains(WrittenBeforeStopLine(output)));
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, written);
  for (const FileRunOutcome& file : outcome.Files) EXPECT_EQ(file.Result, TaskRunResult::Complete) << file.File;
}

TEST_F(TaskRunnerTest, ATaskWhoseOutputFolderIsNotSetFailsBeforeItsFirstFileAndNamesTheSetting) {
  edit_.page = FolderPage("", "<filename>_edited");  // "put in the following directory", left empty
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, Forms(), callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "edit", ttEdit), 1);
  EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
  EXPECT_TRUE(outcome.NotRun);
  EXPECT_THAT(outcome.Message, testing::StartsWith("Error: the task's setting " + edit_.page.AbsoluteDirectoryControl +
                                                   " is invalid: "));
  ASSERT_EQ(outcome.Files.size(), 3U);
  for (const char* name : {"one.pcap", "two.pcap", "three.pcap"})
    EXPECT_THAT(states_[name], testing::ElementsAre(psTaskFailed)) << name << ": never started";
}

TEST_F(TaskRunnerTest, ATypeWithoutFormFailsItsTaskOnly) {
  tTaskListManager list((dir_ / "tasks").string());
  TaskRunner runner(files_, store_, TaskForms{}, callbacks_);
  const TaskRunOutcome outcome = runner.RunTask(AddTask(list, "merge", ttMerge), 1);
  EXPECT_EQ(outcome.Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Message, HasSubstr("no form"));
  ASSERT_EQ(outcome.Files.size(), 3U);
  EXPECT_EQ(LastState("two.pcap"), psTaskFailed);
}

// ---- Tables -------------------------------------------------------------------------------------

TEST(TaskRunTexts, TheAbortQuestionNamesFrameAndFileByWhereTheErrorArose) {
  const struct {
    tATErrorLocation location;
    const char* text;
  } cases[] = {
      {ateLoader, "Error loading frames after 7 frames had been processed in file /c/a.pcap"},
      {ateWriter, "Error writing frame 7 in file /c/a.pcap"},
      {ateFrameProcessing, "Error processing frame 7 in file /c/a.pcap"},
      {ateUnknown, "Error processing frame 7 in file /c/a.pcap"},
  };
  for (const auto& c : cases) EXPECT_EQ(AbortQuestionText(c.location, 7, "/c/a.pcap"), c.text);
  EXPECT_EQ(AbortQuestionText(ateLoader, 1, "/c/a.pcap"),
            "Error loading frames after 1 frame had been processed in file /c/a.pcap");
}

// The line that ends a file on the log says what its row says, the count in its number.
TEST(TaskRunTexts, TheLogLineThatEndsAFileSaysWhatBecameOfIt) {
  const struct {
    FileRunOutcome file;
    const char* line;
  } cases[] = {
      {{"/c/a.pcap", TaskRunResult::Complete, 0, ""}, "Completed processing file \"/c/a.pcap\" with 0 errors"},
      {{"/c/a.pcap", TaskRunResult::Complete, 1, "Error: x"}, "Completed processing file \"/c/a.pcap\" with 1 error"},
      // Done, but not all of it: as the task line says, it ended with a warning, with the reason.
      {{"/c/a.pcap", TaskRunResult::Warning, 0, "Error: \"/c/a.pcap\": frame 2 at offset 40: truncated: x"},
       "Ended processing file \"/c/a.pcap\" with a warning: Error: \"/c/a.pcap\": frame 2 at offset 40: truncated: x"},
      {{"/c/a.pcap", TaskRunResult::Warning, 68, "Error: x"},
       "Ended processing file \"/c/a.pcap\" with 68 errors and a warning: Error: x"},
      {{"/c/a.pcap", TaskRunResult::Warning, 0, ""}, "Ended processing file \"/c/a.pcap\" with a warning"},
      // The message's own "File:" of the file is not said twice; another file's is kept.
      {{"/c/a.pcap", TaskRunResult::Failed, 0, "Error: Unsupported PCAP version (R). File: \"/c/a.pcap\""},
       "Failed processing file \"/c/a.pcap\": Error: Unsupported PCAP version (R)"},
      {{"/c/a.pcap", TaskRunResult::Failed, 0, "Error: not merged: \"/c/b.pcap\" could not be read"},
       "Failed processing file \"/c/a.pcap\": Error: not merged: \"/c/b.pcap\" could not be read"},
      {{"/c/a.pcap", TaskRunResult::Failed, 0, ""}, "Failed processing file \"/c/a.pcap\""},
      {{"/c/a.pcap", TaskRunResult::Aborted, 0, "Error: output file exists, file not anonymised: \"/o/a.pcapng\""},
       "Aborted processing file \"/c/a.pcap\": Error: output file exists, file not anonymised: \"/o/a.pcapng\""},
      {{"/c/a.pcap", TaskRunResult::NotRelevant, 0, ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileEndLogLine(c.file), c.line) << c.file.Message;
  EXPECT_EQ(FileEndLogLine({"/c/a.pcap", TaskRunResult::Complete, 3, "Error: x"}, 1),
            "Completed processing file \"/c/a.pcap\" with 3 errors: 1 output file not written, named above");
}

// What befell a task as a whole: the text ends with a full stop before the task is named.
TEST(TaskRunTexts, TheLogLineOfATaskEndsItsTextBeforeNamingTheTask) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Error: \"/c/a.pcapng\": offset 0: unsupported: x; no frame could be read, nothing written",
       "Error: \"/c/a.pcapng\": offset 0: unsupported: x; no frame could be read, nothing written. Task: \"t\""},
      {"Stopped before its end, output \"/o/m.pcapng\" not written",
       "Stopped before its end, output \"/o/m.pcapng\" not written. Task: \"t\""},
      {"Error: Unsupported PCAP version.", "Error: Unsupported PCAP version. Task: \"t\""},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskEndLogLine(c.text, "t"), c.line);
}

TEST(TaskRunTexts, TheAbortQuestionNamesWhatFailedFirstAndTheInputOnce) {
  const struct {
    tATErrorLocation location;
    std::uint64_t frame;
    const char* error;
    const char* question;
  } cases[] = {
      // An output that could not be made: the output and its reason, then the input frame once.
      {ateWriter, 34,
       "Error: output file \"/o/x.pcapng\" could not be created: File exists "
       "(tFrameProcessorMultiWriter.GetWriterForFile). Frame 34 of \"/c/a.pcap\"",
       "Error: output file \"/o/x.pcapng\" could not be created: File exists. Frame 34 of \"/c/a.pcap\""},
      {ateWriter, 5, "Error writing frame 2 to file \"/o/x.pcapng\": No space left on device",
       "Error writing frame 2 to file \"/o/x.pcapng\": No space left on device. Frame 5 of \"/c/a.pcap\""},
      // Before any frame: the output and its reason say it all.
      {ateWriter, 0, "Error: output file could not be created: Permission denied. File: \"/o/x.pcapng\"",
       "Error: output file could not be created: Permission denied. File: \"/o/x.pcapng\""},
      // The question names the input: the error's own "File:" of it is not said again.
      {ateLoader, 0, "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"/c/a.pcap\"",
       "Error loading frames after 0 frames had been processed in file /c/a.pcap: Error: Unsupported PCAP "
       "version."},
      {ateFrameProcessing, 3, "Failed to sanitize frame #3: bad length",
       "Error processing frame 3 in file /c/a.pcap: Failed to sanitize frame #3: bad length"},
      {ateWriter, 3, "", "Error writing frame 3 in file /c/a.pcap"},
  };
  for (const auto& c : cases) EXPECT_EQ(AbortQuestion(c.location, c.frame, "/c/a.pcap", c.error), c.question) << c.error;
}

TEST(TaskRunTexts, LocationsCountFilesForEachTaskAndSectionsForEachFile) {
  test::TempDir dir;
  tTracefileList files;
  for (const char* name : {"a.pcap", "b.pcap", "c.pcap"}) files.addFile(test::ListEntry(dir / name));
  const tOutputPageRecord page = FolderPage(dir / "out", "<taskname>_<tasknumber>_<count>");
  for (std::int32_t position = 1; position <= 3; ++position) {
    tOutputlocation location = TaskOutputLocation(page, files.getFile(position), true, "Task", 4, position);
    EXPECT_EQ(location.getOutputfilename(),
              (dir / "out" / ("Task_4_" + std::to_string(position) + ".pcapng")).string());
  }
  tOutputlocation sections = TaskOutputLocation(page, files.getFile(2), false, "Split", 1, 1);
  EXPECT_EQ(sections.getOutputfilename(), (dir / "out" / "Split_1_1.pcapng").string());
  EXPECT_EQ(sections.getOutputfilename(), (dir / "out" / "Split_1_2.pcapng").string());
  EXPECT_EQ(ReplacementDatabaseFile("/t/NAME.task"), "/t/NAME.rdb");
}

TEST(TaskRunTexts, TheOutcomeTellsProblemsAndEmptyRuns) {
  RunOutcome outcome;
  EXPECT_TRUE(outcome.NothingRan());
  outcome.FileCount = 2;
  TaskRunOutcome task;
  task.TaskName = "t";
  task.Files = {{"/a", TaskRunResult::Complete, 0, ""}, {"/b", TaskRunResult::NotRelevant, 0, ""}};
  outcome.Tasks.push_back(task);
  EXPECT_FALSE(outcome.NothingRan());
  EXPECT_FALSE(outcome.AnyProblem());
  EXPECT_EQ(TaskSummaryLine(task), "Task \"t\": Complete, 2 files");
  outcome.Tasks[0].Files[0].ErrorCount = 1;  // an ignored frame error counts
  EXPECT_TRUE(outcome.AnyProblem());
  EXPECT_EQ(TaskSummaryLine(outcome.Tasks[0]), "Task \"t\": Complete, 2 files, 1 with problems: \"/a\" Complete (1 error)");
  outcome.Tasks[0].Files[0].ErrorCount = 2;
  EXPECT_EQ(TaskSummaryLine(outcome.Tasks[0]), "Task \"t\": Complete, 2 files, 1 with problems: \"/a\" Complete (2 errors)");
  outcome.Tasks[0].Files[0].ErrorCount = 0;
  outcome.Tasks[0].Files[1].Result = TaskRunResult::Warning;
  EXPECT_TRUE(outcome.AnyProblem());
}

}  // namespace
}  // namespace vvd::desktop
