// Stopping every task from another thread while it works through a file of some megabytes, as
// the desktop's Stop button does: the result is ecAbort, no output that is not complete stands
// under its name (nothing, or only the files or sections completed before) and nothing is left
// under a temporary name.
//
// The task runs on a thread of its own. When its progress reaches the stop point it waits there
// until the test's thread has asked it to stop, so the request always arrives in the middle of
// the file, whatever the speed of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "anonymization/replacement_manager_support.h"
#include "fileset/tracefile_entry.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/pcap_builder.h"
#include "parser/frame_builder.h"
#include "support/peer_readers.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/set_storage.h"
#include "tasks/task_processor_anonymize.h"
#include "tasks/task_processor_edit.h"
#include "tasks/task_processor_extract.h"
#include "tasks/task_processor_merge.h"
#include "tasks/task_processor_separate.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBase = 1'700'000'000'000'000ULL;  // microseconds
constexpr std::size_t kPayload = 1'000;

// A UDP frame between 10.0.0.<a> and 10.0.0.<b> of about a kilobyte, told apart by its IP
// identification.
std::string UdpFrame(std::uint8_t a, std::uint8_t b, std::uint16_t id) {
  const test::Bytes bytes = test::FrameBuilder()
                                .ethernet()
                                .ipv4({.source = {10, 0, 0, a}, .destination = {10, 0, 0, b}, .identification = id})
                                .udp({.sourcePort = 40000, .destinationPort = 40001})
                                .payload(kPayload, static_cast<std::uint8_t>(id))
                                .build();
  return std::string(bytes.begin(), bytes.end());
}

// Frames of 10.0.0.1 and 10.0.0.2, one a millisecond.
std::vector<test::PacketSpec> Packets(std::size_t count) {
  std::vector<test::PacketSpec> packets;
  packets.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    packets.push_back({0, kBase + i * 1'000, UdpFrame(1, 2, static_cast<std::uint16_t>(i))});
  return packets;
}

std::string PcapFile(std::size_t count) {
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 2, 4, 262'144);
  for (const test::PacketSpec& packet : Packets(count))
    pcap.add(static_cast<std::uint32_t>(packet.microseconds / 1'000'000),
             static_cast<std::uint32_t>(packet.microseconds % 1'000'000) * 1'000, packet.data);
  return pcap.bytes();
}

// The files below a folder (names relative to it), sub-folders included.
std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

std::size_t FramesIn(const fs::path& path) {
  test::ExpectPeerReadsCleanly(path);
  return test::FramesInPcapng(path);
}

// Runs a task on a thread of its own and asks it to stop from this one while the task waits at
// the stop point: the first progress report of at least Percent.
class StopFromAnotherThread {
public:
  explicit StopFromAnotherThread(std::int32_t Percent) : percent_(Percent) {}

  // The task's progress, in the task's thread.
  void Progress(std::int32_t Percent) {
    if (Percent < percent_) return;
    std::unique_lock lock(mutex_);
    if (reached_) return;
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return requested_; });
  }

  // Execute's result; RequestAbort is called from this thread.
  tTaskErrorCode Run(const std::function<tTaskErrorCode()>& Execute, const std::function<void()>& RequestAbort) {
    tTaskErrorCode result = ecSuccess;
    std::exception_ptr raised;
    std::thread worker([&] {
      try {
        result = Execute();
      } catch (...) {
        raised = std::current_exception();
      }
      const std::lock_guard lock(mutex_);
      finished_ = true;
      changed_.notify_all();
    });
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return reached_ || finished_; });
    }
    if (reached_) {
      RequestAbort();
      const std::lock_guard lock(mutex_);
      requested_ = true;
      changed_.notify_all();
    }
    worker.join();
    EXPECT_TRUE(reached_) << "the task ended before its progress reached " << percent_ << " %";
    if (raised) std::rethrow_exception(raised);
    return result;
  }

private:
  const std::int32_t percent_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool requested_ = false;
  bool finished_ = false;
};

// ---- Anonymisation: nothing is written (a shorter file under the output's name would pass for
// the whole capture) ----

TEST(TaskAbort, AnonymisationStoppedFromAnotherThreadLeavesNothing) {
  constexpr std::size_t kFrames = 4'000;
  const tAnonymizeParameters params = test::MemoryRun();
  test::ManagerRun manager(params);
  test::TempDir dir;
  const fs::path input = dir.writeFile("in.pcap", PcapFile(kFrames));
  std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
  tOutputlocation location;
  location.initialize(ltAbsoluteDirectory, input.string(), dir.path().string(), "out");
  tTaskProcessorAnonymize task(entry.get(), location, *manager, params);
  StopFromAnotherThread stop(40);
  task.setOnAdvancePercentageProcessed(
      [&stop](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) { stop.Progress(percent); });
  std::vector<tATErrorLocation> errors;
  task.setOnErrorProcessingFrame(
      [&errors](const tTracefileEntry*, std::uint64_t, tATErrorLocation where, bool&) { errors.push_back(where); });

  EXPECT_EQ(stop.Run([&] { return task.Execute(); }, [&] { task.RequestAbort(); }), ecAbort);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"in.pcap"}));
  EXPECT_GT(task.FramesRead(), static_cast<std::int64_t>(kFrames / 4));
}

// ---- Edit: nothing is written ----

TEST(TaskAbort, EditStoppedFromAnotherThreadLeavesNothing) {
  for (const bool reorder : {false, true}) {
    SCOPED_TRACE(reorder ? "in time order" : "in file order");
    test::TempDir dir;
    const fs::path input = dir.writeFile("in.pcap", PcapFile(4'000));
    std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input.string(), (dir / "out").string(), "edited");
    tEditParameters params;
    params.ReorderFrames = reorder;
    tTaskProcessorEdit task(entry.get(), location, params);
    // In time order the second half of the progress is the writing pass.
    StopFromAnotherThread stop(reorder ? 70 : 40);
    task.setOnAdvancePercentageProcessed(
        [&stop](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) { stop.Progress(percent); });
    EXPECT_EQ(stop.Run([&] { return task.Execute(); }, [&] { task.RequestAbort(); }), ecAbort);
    EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"in.pcap"}));
  }
}

// ---- Extraction ----

// Capture files in a folder ("in1.pcapng", ...), their list, scanned (frame counts known, as the
// desktop has them before it extracts) and the storage of the set; or, not scanned, as the list
// has them before their scan (no frame count) with a storage that knows nothing of them (the
// per-conversation files end only once every frame is read).
class ExtractionInputs {
public:
  explicit ExtractionInputs(const std::vector<std::string>& files, bool scanned = true) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path path = dir.writeFile("in" + std::to_string(i + 1) + ".pcapng", files[i]);
      inputs.insert(path.filename().string());
      tTracefileEntry& entry = list.addFile(test::ListEntry(path));
      if (scanned) entry.ForceReadFileDetails();
    }
    if (scanned) test::FillStorageFromSet(list, storage);
  }

  tExtractionParameters Parameters(tExtractionMode mode, const std::string& output) {
    tExtractionParameters params;
    params.TraceFileList = &list;
    params.FilterList = &filters;
    params.ExtractionMode = mode;
    params.MatchAllOnEmptyList = true;
    params.OutputSchema = (dir / output).string();
    return params;
  }

  test::TempDir dir;
  std::set<std::string> inputs;
  tTracefileList list;
  tFilterSet filters;
  tConversationStorage storage;
};

TEST(TaskAbort, SingleFileExtractionStoppedFromAnotherThreadLeavesNothing) {
  ExtractionInputs inputs({test::NamedInterfacePcapng({{"eth0"}}, Packets(2'000)),
                           test::NamedInterfacePcapng({{"eth0"}}, Packets(2'000))});
  tTaskProcessorExtract task(nullptr, inputs.Parameters(xmSingleFile, "out.pcapng"));
  // Within the first file.
  StopFromAnotherThread stop(30);
  task.setOnAdvancePercentageProcessed(
      [&stop](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) { stop.Progress(percent); });
  EXPECT_EQ(stop.Run([&] { return task.execute(); }, [&] { task.RequestAbort(); }), ecAbort);
  EXPECT_EQ(task.ErrorCount(), 0);
  EXPECT_EQ(FilesBelow(inputs.dir.path()), inputs.inputs);
}

TEST(TaskAbort, PerConversationExtractionStoppedFromAnotherThreadKeepsTheCompletedFiles) {
  // 10.0.0.1 and 10.0.0.2 talk in the first tenth of the file only; 10.0.0.3 and 10.0.0.4 all
  // along: at the stop the first file is complete, the second in progress.
  constexpr std::size_t kFrames = 4'000;
  std::vector<test::PacketSpec> packets;
  for (std::size_t i = 0; i < kFrames; ++i) {
    const bool early = i < kFrames / 10 && i % 2 == 0;
    packets.push_back({0, kBase + i * 1'000, UdpFrame(early ? 1 : 3, early ? 2 : 4, static_cast<std::uint16_t>(i))});
  }
  ExtractionInputs inputs({test::NamedInterfacePcapng({{"eth0"}}, packets)});
  tTaskProcessorExtract task(&inputs.storage,
                             inputs.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng"));
  StopFromAnotherThread stop(50);
  task.setOnAdvancePercentageProcessed(
      [&stop](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) { stop.Progress(percent); });
  EXPECT_EQ(stop.Run([&] { return task.execute(); }, [&] { task.RequestAbort(); }), ecAbort);

  std::set<std::string> expected = inputs.inputs;
  expected.insert("10.0.0.1-10.0.0.2.pcapng");
  EXPECT_EQ(FilesBelow(inputs.dir.path()), expected);
  EXPECT_EQ(FramesIn(inputs.dir / "10.0.0.1-10.0.0.2.pcapng"), kFrames / 20);
}

// ---- Polled by frames, whatever the progress: an abort asked for at a poll stops the run there
// and leaves nothing ----

TEST(TaskAbort, EveryFileTaskPollsItsCallerAsItGoesAndAnAbortThereLeavesNothing) {
  struct Case {
    const char* name;
    // Runs the task on the input into Folder, the handler given to its poll, and asks it to
    // stop at Poll.
    std::function<tTaskErrorCode(const fs::path& input, const fs::path& folder, std::function<void()> poll,
                                 std::function<void()>& stop)>
        run;
  };
  const auto fileTask = [](auto& task, std::function<void()> poll, std::function<void()>& stop) {
    task.setOnPoll([poll](tTaskProcessor&) { poll(); });
    stop = [&task] { task.RequestAbort(); };
    return task.Execute();
  };
  const auto edit = [&fileTask](bool reorder) {
    return [&fileTask, reorder](const fs::path& input, const fs::path& folder, std::function<void()> poll,
                                std::function<void()>& stop) {
      std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
      tOutputlocation location;
      location.initialize(ltAbsoluteDirectory, input.string(), folder.string(), "edited");
      tEditParameters params;
      params.ReorderFrames = reorder;
      tTaskProcessorEdit task(entry.get(), location, params);
      return fileTask(task, std::move(poll), stop);
    };
  };
  const Case cases[] = {
      {"anonymise",
       [&](const fs::path& input, const fs::path& folder, std::function<void()> poll, std::function<void()>& stop) {
         const tAnonymizeParameters params = test::MemoryRun();
         test::ManagerRun manager(params);
         std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
         tOutputlocation location;
         location.initialize(ltAbsoluteDirectory, input.string(), folder.string(), "out");
         tTaskProcessorAnonymize task(entry.get(), location, *manager, params);
         return fileTask(task, std::move(poll), stop);
       }},
      {"edit", edit(false)},
      {"edit in time order", edit(true)},
      {"merge",
       [&](const fs::path& input, const fs::path& folder, std::function<void()> poll, std::function<void()>& stop) {
         tTracefileList list;
         list.addFile(test::ListEntry(input));
         tInterfaceMapper mapper(list, immMerge);
         mapper.doAutoMapping();
         tMergeParameters params;
         params.MergeTargetFilename = (folder / "merged.pcapng").string();
         params.InterfaceMapper = &mapper;
         tTaskProcessorMerge merge(params);
         merge.setOnPoll(std::move(poll));
         stop = [&merge] { merge.RequestAbort(); };
         return merge.Execute();
       }},
  };
  constexpr std::size_t kFrames = 10'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path input = dir.writeFile("in.pcap", PcapFile(kFrames));
    fs::create_directories(dir / "out");
    std::int32_t polls = 0;
    std::function<void()> stop;
    const tTaskErrorCode result = c.run(input, dir / "out", [&] {
      if (++polls == 2) stop();
    }, stop);
    EXPECT_EQ(result, ecAbort);
    EXPECT_EQ(polls, 2) << "polled after the stop";
    EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"in.pcap"}));
  }
  // Not stopped, each polls at least once every kPollInterval frames (the edit in time order
  // reads the file twice): a stop asked for at a poll is met within as many frames, whatever the
  // task.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", to its end");
    test::TempDir dir;
    const fs::path input = dir.writeFile("in.pcap", PcapFile(kFrames));
    fs::create_directories(dir / "out");
    std::int32_t polls = 0;
    std::function<void()> stop;
    EXPECT_EQ(c.run(input, dir / "out", [&] { ++polls; }, stop), ecSuccess);
    EXPECT_GE(polls, static_cast<std::int32_t>(kFrames / tTaskProcessor::kPollInterval));
  }
}

// ---- Extraction over files not scanned yet: their frame counts are not known, so the percent
// stands still; the run polls its caller all the same, and stops there ----

// Frames of Conversations IP conversations (10.0.0.<1..> with 10.0.1.1), taking turns.
std::vector<test::PacketSpec> TakingTurns(std::size_t Conversations, std::size_t Frames) {
  std::vector<test::PacketSpec> packets;
  for (std::size_t i = 0; i < Frames; ++i) {
    const auto host = static_cast<std::uint8_t>(1 + i % Conversations);
    const test::Bytes bytes = test::FrameBuilder()
                                  .ethernet()
                                  .ipv4({.source = {10, 0, 0, host}, .destination = {10, 0, 1, 1},
                                         .identification = static_cast<std::uint16_t>(i)})
                                  .udp({.sourcePort = 40000, .destinationPort = 40001})
                                  .payload(100, 0)
                                  .build();
    packets.push_back({0, kBase + i * 1'000, std::string(bytes.begin(), bytes.end())});
  }
  return packets;
}


TEST(TaskAbort, AnExtractionOfAFileNotScannedYetPollsItsCallerAndStopsThere) {
  constexpr std::size_t kFrames = 8 * tTaskProcessor::kPollInterval;
  for (const tExtractionMode mode : {xmSingleFile, xmFilePerConversation}) {
    SCOPED_TRACE(mode == xmSingleFile ? "one file" : "a file per conversation");
    ExtractionInputs input({test::NamedInterfacePcapng({{"eth0"}}, TakingTurns(4, kFrames))}, false);
    ASSERT_EQ(input.list.getFile(1).FrameCount(), 0U);
    tTaskProcessorExtract task(&input.storage,
                               input.Parameters(mode, mode == xmSingleFile ? "out.pcapng" : "<sourceip>.pcapng"));
    std::int32_t polls = 0;
    task.setOnPoll([&polls](tTaskProcessor& sender) {
      if (++polls == 3) sender.RequestAbort();
    });
    EXPECT_EQ(task.execute(), ecAbort);
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(task.FramesInScope(), 3 * static_cast<std::int64_t>(tTaskProcessor::kPollInterval) - 1);
    EXPECT_TRUE(task.OutputFiles().empty());
    EXPECT_EQ(FilesBelow(input.dir.path()), input.inputs);
  }
}

TEST(TaskAbort, APerConversationExtractionStoppedWhileItCompletesItsFilesKeepsThoseCompletedOnly) {
  // Every file is still open after the last frame: they are completed one by one after it, each
  // a step the run polls at.
  constexpr std::size_t kConversations = 100;
  ExtractionInputs input({test::NamedInterfacePcapng({{"eth0"}}, TakingTurns(kConversations, 2 * kConversations))},
                         false);
  tTaskProcessorExtract task(&input.storage,
                             input.Parameters(xmFilePerConversation, "out/<sourceip>-<destinationip>.pcapng"));
  std::int32_t polls = 0;
  task.setOnPoll([&polls](tTaskProcessor& sender) {
    if (++polls == 10) sender.RequestAbort();
  });
  EXPECT_EQ(task.execute(), ecAbort);
  std::set<std::string> expected = input.inputs;
  for (const std::string& output : task.OutputFiles())
    expected.insert(fs::relative(output, input.dir.path()).string());
  EXPECT_EQ(task.OutputFiles().size(), 9U);
  EXPECT_EQ(FilesBelow(input.dir.path()), expected);
  // Each file kept is whole, as tshark reads it too.
  std::vector<fs::path> kept(task.OutputFiles().begin(), task.OutputFiles().end());
  std::int64_t dissectorWarnings = 0;
  const std::vector<std::vector<test::PeerFrame>> peer = test::TsharkFramesOfFiles(
      kept, input.dir / "joined.pcapng", dissectorWarnings,
      [](std::size_t file, const std::string& said) { ADD_FAILURE() << "tshark, file " << file << ": " << said; });
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(test::FramesInPcapng(kept[i]), 2U) << kept[i];
    if (i < peer.size()) {
      EXPECT_EQ(peer[i].size(), 2U) << kept[i];
    }
  }
}

// ---- Merge: nothing is written ----

TEST(TaskAbort, MergeStoppedFromAnotherThreadLeavesNothing) {
  for (const tMergeMode mode : {mmConcatenate, mmMergeByTimestamp}) {
    SCOPED_TRACE(mode == mmConcatenate ? "concatenated" : "by time");
    test::TempDir dir;
    tTracefileList list;
    for (const char* name : {"a.pcapng", "b.pcapng"})
      list.addFile(test::ListEntry(dir.writeFile(name, test::NamedInterfacePcapng({{"eth0"}}, Packets(5'000)))));
    tInterfaceMapper mapper(list, immMerge);
    mapper.doAutoMapping();
    tMergeParameters params;
    params.MergeMode = mode;
    params.MergeTargetFilename = (dir / "merged.pcapng").string();
    params.InterfaceMapper = &mapper;
    tTaskProcessorMerge merge(params);
    StopFromAnotherThread stop(30);
    merge.setOnAdvancePercentage([&stop](std::int32_t percent) { stop.Progress(percent); });
    EXPECT_EQ(stop.Run([&] { return merge.Execute(); }, [&] { merge.RequestAbort(); }), ecAbort);
    EXPECT_EQ(FilesBelow(dir.path()), (std::set<std::string>{"a.pcapng", "b.pcapng"}));
  }
}

// ---- Separation: within a section of many megabytes ----

TEST(TaskAbort, SeparationStoppedWithinASectionKeepsOnlyTheSectionsBefore) {
  // Two sections of about six megabytes each.
  constexpr std::size_t kFramesPerSection = 6'000;
  test::PcapngBuilder builder;
  std::vector<std::size_t> starts;
  for (int s = 0; s < 2; ++s) {
    starts.push_back(builder.section());
    builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
    for (const test::PacketSpec& packet : Packets(kFramesPerSection)) builder.enhanced(0, packet.microseconds, packet.data);
  }
  const std::string firstSection = builder.bytes().substr(0, starts[1]);

  struct Case {
    const char* name;
    std::int32_t percent;
    bool firstSectionKept;
  };
  for (const Case& c : {Case{"in the first section", 20, false}, Case{"in the second section", 60, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path input = dir.writeFile("capture.pcapng", builder.bytes());
    std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
    entry->ForceReadPCAPngDetails();
    ASSERT_EQ(entry->PCAPngStatistics().SectionCount, 2);
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input.string(), (dir / "out").string(), "<filename>_<sectionid>");
    tTaskProcessorSeparate task(entry.get(), location, tSeparationParameters{});
    StopFromAnotherThread stop(c.percent);
    task.setOnAdvancePercentageProcessed(
        [&stop](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) { stop.Progress(percent); });
    EXPECT_EQ(stop.Run([&] { return task.Execute(); }, [&] { task.RequestAbort(); }), ecAbort);
    std::set<std::string> expected{"capture.pcapng"};
    if (c.firstSectionKept) expected.insert((fs::path("out") / "capture_1.pcapng").string());
    EXPECT_EQ(FilesBelow(dir.path()), expected);
    if (c.firstSectionKept) {
      EXPECT_TRUE(test::ReadFileBytes(dir / "out" / "capture_1.pcapng") == firstSection);
    }
  }
}

}  // namespace
}  // namespace vvd
