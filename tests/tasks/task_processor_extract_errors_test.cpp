// How the extraction reports what goes wrong, as the other tasks do: through the frame-error
// event (counted in ErrorCount, the message in LastErrorText), with the handler's answer deciding
// between going on and ending the run with ecFailure; nothing leaves execute as an exception and
// nothing incomplete is left behind. Also what the desktop reads while the run goes on: the
// multi-file writer's statistics in every progress event, and the storage's frame-position index
// left as it is when it is current.
#include "tasks/task_processor_extract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fileset/tracefile_entry.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/pcap_builder.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/set_storage.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBase = 1'700'000'000'000'000ULL;  // microseconds

// A UDP frame between 10.0.0.<a> and 10.0.0.<b>, told apart by its IP identification.
std::string UdpFrame(std::uint8_t a, std::uint8_t b, std::uint16_t id, std::size_t payload = 100) {
  const test::Bytes bytes = test::FrameBuilder()
                                .ethernet()
                                .ipv4({.source = {10, 0, 0, a}, .destination = {10, 0, 0, b}, .identification = id})
                                .udp({.sourcePort = 40000, .destinationPort = 40001})
                                .payload(payload, 0x5A)
                                .build();
  return std::string(bytes.begin(), bytes.end());
}

std::uint16_t IdOf(const std::string& frame) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame[18]) << 8 | static_cast<std::uint8_t>(frame[19]));
}

// The ids of the frames of a written file, which must be sound.
std::vector<std::uint16_t> IdsIn(const fs::path& path) {
  const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(path));
  EXPECT_EQ(walked.error, "") << path;
  std::vector<std::uint16_t> ids;
  for (const test::WalkedSection& section : walked.sections)
    for (const test::WalkedPacket& packet : section.packets) ids.push_back(IdOf(packet.data));
  return ids;
}

std::set<std::string> FilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

struct Reported {
  std::string file;  // the input file named by the event ("" for none)
  std::uint64_t frame = 0;
  tATErrorLocation location = ateUnknown;
};

// Input files in a folder, their list, scanned when asked, and the storage of the set.
class Inputs {
public:
  void Add(const std::string& name, const std::string& bytes, bool scan = true) {
    const fs::path path = dir.writeFile(name, bytes);
    names.insert(name);
    tTracefileEntry& entry = list.addFile(test::ListEntry(path));
    if (scan) entry.ForceReadFileDetails();
  }
  tConversationStorage& Storage() {
    test::FillStorageFromSet(list, storage);
    return storage;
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
  // Runs the task; every error is noted and answered with Abort.
  tTaskErrorCode Run(tTaskProcessorExtract& task, bool abort) {
    task.setOnErrorProcessingFrame(
        [this, abort](const tTracefileEntry* entry, std::uint64_t frame, tATErrorLocation location, bool& answer) {
          reported.push_back({entry != nullptr ? entry->FileName() : std::string(), frame, location});
          answer = abort;
        });
    return task.execute();
  }
  // Runs the task as Run does while no file may grow beyond Bytes (a disk that refuses more).
  tTaskErrorCode RunWithFilesUpTo(std::uint64_t Bytes, tTaskProcessorExtract& task, bool abort) {
    const test::ScopedFileSizeLimit limit(Bytes);
    return Run(task, abort);
  }

  test::TempDir dir;
  std::set<std::string> names;
  tTracefileList list;
  tFilterSet filters;
  tConversationStorage storage;
  std::vector<Reported> reported;
};

std::string Capture(const std::vector<std::uint16_t>& ids, std::uint8_t a = 1, std::uint8_t b = 2) {
  std::vector<test::PacketSpec> packets;
  for (std::uint16_t id : ids) packets.push_back({0, kBase + id, UdpFrame(a, b, id)});
  return test::NamedInterfacePcapng({{"eth0"}}, packets);
}

// A PCAP file of a version no reader knows: its header cannot be read.
// 10.0.0.3 and 10.0.0.4 first (ids 1..3), then 10.0.0.1 and 10.0.0.2 (ids 4, 5), then 10.0.0.3
// and 10.0.0.4 again.
std::string TwoConversationsPcapng() {
  std::vector<test::PacketSpec> packets;
  for (std::uint16_t id = 1; id <= 6; ++id) {
    const bool taken = id == 4 || id == 5;
    packets.push_back({0, kBase + id, UdpFrame(taken ? 1 : 3, taken ? 2 : 4, id)});
  }
  return test::NamedInterfacePcapng({{"eth0"}}, packets);
}

std::string UnreadablePcap() {
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 1, 0);
  pcap.add(1'700'000'000, 0, UdpFrame(1, 2, 99));
  return pcap.bytes();
}

TEST(ExtractionErrors, AFileThatCannotBeReadIsReportedAndTheAnswerDecides) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "go on");
    Inputs inputs;
    inputs.Add("in1.pcapng", Capture({1, 2}));
    inputs.Add("in2.pcap", UnreadablePcap(), false);
    inputs.Add("in3.pcapng", Capture({3}));
    tTaskProcessorExtract task(nullptr, inputs.Parameters(xmSingleFile, "out.pcapng"));
    EXPECT_EQ(inputs.Run(task, abort), abort ? ecFailure : ecSuccess);
    ASSERT_EQ(inputs.reported.size(), 1U);
    EXPECT_EQ(inputs.reported[0].file, "in2.pcap");
    EXPECT_EQ(inputs.reported[0].location, ateLoader);
    EXPECT_EQ(task.ErrorCount(), 1);
    EXPECT_NE(task.LastErrorText().find("in2.pcap"), std::string::npos) << task.LastErrorText();
    std::set<std::string> expected = inputs.names;
    if (!abort) expected.insert("out.pcapng");
    EXPECT_EQ(FilesIn(inputs.dir.path()), expected);
    if (!abort) {
      EXPECT_EQ(IdsIn(inputs.dir / "out.pcapng"), (std::vector<std::uint16_t>{1, 2, 3}));
    }
  }
}

TEST(ExtractionErrors, AnOutputThatCannotBeWrittenIsAWriterErrorAndLeavesNothing) {
  // Whatever the answer: a single output that failed to write cannot go on.
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "go on");
    Inputs inputs;
    std::vector<test::PacketSpec> packets;
    for (std::uint16_t id = 1; id <= 3'000; ++id) packets.push_back({0, kBase + id, UdpFrame(1, 2, id, 1'000)});
    inputs.Add("in1.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));
    tTaskProcessorExtract task(nullptr, inputs.Parameters(xmSingleFile, "out.pcapng"));
    tTaskErrorCode result = ecSuccess;
    EXPECT_NO_THROW(result = inputs.RunWithFilesUpTo(256 * 1024, task, abort));
    EXPECT_EQ(result, ecFailure);
    ASSERT_EQ(inputs.reported.size(), 1U);
    EXPECT_EQ(inputs.reported[0].location, ateWriter);
    EXPECT_EQ(task.ErrorCount(), 1);
    EXPECT_TRUE(task.OutputFiles().empty());
    EXPECT_EQ(FilesIn(inputs.dir.path()), inputs.names);
  }
}

TEST(ExtractionErrors, AnOutputThatExistsAlreadyIsReportedNotRaised) {
  Inputs inputs;
  inputs.Add("in1.pcapng", Capture({1}));
  inputs.dir.writeFile("out.pcapng", "the user's file");
  tTaskProcessorExtract task(nullptr, inputs.Parameters(xmSingleFile, "out.pcapng"));
  tTaskErrorCode result = ecSuccess;
  EXPECT_NO_THROW(result = inputs.Run(task, false));
  EXPECT_EQ(result, ecFailure);
  ASSERT_EQ(inputs.reported.size(), 1U);
  EXPECT_EQ(inputs.reported[0].location, ateWriter);
  EXPECT_EQ(test::ReadFileBytes(inputs.dir / "out.pcapng"), "the user's file");
}

// One file per conversation, one of whose names exists already: its first frame is a writer
// error naming the output, the reason and the input frame, once for the file (its later frames
// are dropped without a question); going on writes the other conversation whole, aborting ends
// the run with the files in progress discarded.
TEST(ExtractionErrors, AConversationFileThatExistsIsReportedOnceAndTheAnswerDecides) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "go on");
    Inputs inputs;
    inputs.Add("in1.pcapng", TwoConversationsPcapng());
    inputs.dir.writeFile("10.0.0.1-10.0.0.2.pcapng", "the user's file");
    inputs.names.insert("10.0.0.1-10.0.0.2.pcapng");
    tTaskProcessorExtract task(&inputs.Storage(),
                               inputs.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng"));
    tTaskErrorCode result = ecSuccess;
    EXPECT_NO_THROW(result = inputs.Run(task, abort));
    EXPECT_EQ(result, abort ? ecFailure : ecSuccess);
    ASSERT_EQ(inputs.reported.size(), 1U);
    EXPECT_EQ(inputs.reported[0].frame, 4U);
    EXPECT_EQ(inputs.reported[0].location, ateWriter);
    EXPECT_EQ(inputs.reported[0].file, "in1.pcapng");
    EXPECT_EQ(task.ErrorCount(), 1);
    const std::string output = (inputs.dir / "10.0.0.1-10.0.0.2.pcapng").string();
    EXPECT_EQ(task.LastErrorText(), "Error: output file \"" + output +
                                        "\" could not be created: File exists "
                                        "(tFrameProcessorMultiWriter.GetWriterForFile). Frame 4 of \"" +
                                        (inputs.dir / "in1.pcapng").string() + "\"");
    EXPECT_EQ(test::ReadFileBytes(inputs.dir / "10.0.0.1-10.0.0.2.pcapng"), "the user's file");
    std::set<std::string> expected = inputs.names;
    if (!abort) expected.insert("10.0.0.3-10.0.0.4.pcapng");
    EXPECT_EQ(FilesIn(inputs.dir.path()), expected);
    if (!abort) {
      EXPECT_EQ(IdsIn(inputs.dir / "10.0.0.3-10.0.0.4.pcapng"), (std::vector<std::uint16_t>{1, 2, 3, 6}));
    }
  }
}

// A conversation file the file system refuses in the middle (here: too large for the limit)
// fails once: one writer error naming the file by its real name with the system's reason and
// the input file whose frame met it; the refused bytes were buffered with those of earlier
// frames, so no frame is named (the frame being written is not the one refused). Its later
// frames are dropped without a question, nothing of it stays (no temporary file), and it is
// neither a file created nor frames written. The other conversation is written whole.
TEST(ExtractionErrors, AConversationFileTheDiskRefusesIsReportedOnceByItsNameAndLeavesNothing) {
  Inputs inputs;
  std::vector<test::PacketSpec> packets;
  packets.push_back({0, kBase + 1, UdpFrame(1, 2, 1)});
  for (std::uint16_t id = 2; id <= 61; ++id) packets.push_back({0, kBase + id, UdpFrame(3, 4, id, 1'000)});
  packets.push_back({0, kBase + 62, UdpFrame(1, 2, 62)});
  inputs.Add("in1.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));
  tTaskProcessorExtract task(&inputs.Storage(),
                             inputs.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng"));
  tTaskErrorCode result = ecFailure;
  EXPECT_NO_THROW(result = inputs.RunWithFilesUpTo(16 * 1024, task, false));
  EXPECT_EQ(result, ecSuccess);
  ASSERT_EQ(inputs.reported.size(), 1U);
  EXPECT_EQ(inputs.reported[0].location, ateWriter);
  EXPECT_EQ(inputs.reported[0].file, "in1.pcapng");
  const std::string refused = (inputs.dir / "10.0.0.3-10.0.0.4.pcapng").string();
  EXPECT_EQ(inputs.reported[0].frame, 0U);
  EXPECT_EQ(task.LastErrorText(), "Error writing to file \"" + refused + "\": File too large. File: \"" +
                                      (inputs.dir / "in1.pcapng").string() + "\"");
  std::set<std::string> expected = inputs.names;
  expected.insert("10.0.0.1-10.0.0.2.pcapng");
  EXPECT_EQ(FilesIn(inputs.dir.path()), expected);
  EXPECT_EQ(IdsIn(inputs.dir / "10.0.0.1-10.0.0.2.pcapng"), (std::vector<std::uint16_t>{1, 62}));
  EXPECT_EQ(task.OutputFiles(), std::vector<std::string>{(inputs.dir / "10.0.0.1-10.0.0.2.pcapng").string()});
  EXPECT_EQ(task.FramesWritten(), 2);
}

// A write error names the input frame whose bytes the disk refused, with its own file, in the
// event and in the text; the writer counts the frames of its output, which is no frame of any
// input. The single output's sixth frame is the second file's third; with one file open at a
// time, a conversation's file suspended for the other conversation's frame fails on the bytes
// of its frame of the first file's third (its first since it was opened again).
TEST(ExtractionErrors, AWriteErrorNamesTheInputFrameWhoseBytesTheDiskRefused) {
  struct Case {
    const char* name;
    tExtractionMode mode;
    std::vector<std::string> captures;  // the input files in list order
    std::string refused;                // the output whose bytes the disk refuses
    std::size_t block;                  // the refused packet block's place in it
    Reported expected;
  };
  std::vector<test::PacketSpec> mixed;  // 10.0.0.1 and .2 (1,000 bytes) and 10.0.0.3 and .4 by turns
  for (std::uint16_t id = 1; id <= 4; ++id)
    mixed.push_back({0, kBase + id, id % 2 == 1 ? UdpFrame(1, 2, id, 1'000) : UdpFrame(3, 4, id, 10)});
  const std::vector<Case> cases = {
      {"single output", xmSingleFile, {Capture({1, 2, 3}), Capture({4, 5, 6})}, "out.pcapng", 5,
       {"in2.pcapng", 3, ateWriter}},
      {"file per conversation", xmFilePerConversation, {test::NamedInterfacePcapng({{"eth0"}}, mixed)},
       "10.0.0.1-10.0.0.2.pcapng", 1, {"in1.pcapng", 3, ateWriter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto prepare = [&c](Inputs& inputs) {
      for (std::size_t i = 0; i < c.captures.size(); ++i) inputs.Add("in" + std::to_string(i + 1) + ".pcapng", c.captures[i]);
      tExtractionParameters params =
          inputs.Parameters(c.mode, c.mode == xmSingleFile ? "out.pcapng" : "<sourceip>-<destinationip>.pcapng");
      params.MaxOpenFiles = 1;
      return params;
    };
    // Where the refused block lies, from a run the disk does not stop.
    std::size_t limit = 0;
    {
      Inputs whole;
      const tExtractionParameters params = prepare(whole);
      tTaskProcessorExtract task(&whole.Storage(), params);
      ASSERT_EQ(whole.Run(task, false), ecSuccess);
      const std::vector<std::size_t> blocks = test::PacketBlockOffsets(test::ReadFileBytes(whole.dir / c.refused));
      ASSERT_GT(blocks.size(), c.block);
      limit = blocks[c.block] + 16;
    }
    Inputs inputs;
    const tExtractionParameters params = prepare(inputs);
    tTaskProcessorExtract task(&inputs.Storage(), params);
    EXPECT_NO_THROW(inputs.RunWithFilesUpTo(limit, task, false));
    ASSERT_EQ(inputs.reported.size(), 1U);
    EXPECT_EQ(inputs.reported[0].file, c.expected.file);
    EXPECT_EQ(inputs.reported[0].frame, c.expected.frame);
    EXPECT_EQ(inputs.reported[0].location, c.expected.location);
    const std::string text = task.LastErrorText();
    EXPECT_EQ(text.rfind("Error writing frame ", 0), 0U) << text;
    const std::string named = " to file \"" + (inputs.dir / c.refused).string() + "\": File too large. Frame " +
                              std::to_string(c.expected.frame) + " of \"" + (inputs.dir / c.expected.file).string() + "\"";
    EXPECT_TRUE(text.ends_with(named)) << text;
    EXPECT_FALSE(fs::exists(inputs.dir / c.refused));
  }
}

// A file completed only after the last frame (its name stands for no conversation) that the
// file system refuses then is reported naming no input file: the file read last had no part
// in it. Nothing of it stays.
TEST(ExtractionErrors, AnOutputRefusedWhenCompletedAtTheEndNamesNoInputFile) {
  Inputs inputs;
  std::vector<std::uint16_t> first;
  std::vector<std::uint16_t> second;
  for (std::uint16_t id = 1; id <= 10; ++id) first.push_back(id);
  for (std::uint16_t id = 11; id <= 20; ++id) second.push_back(id);
  inputs.Add("in1.pcapng", Capture(first));
  inputs.Add("in2.pcapng", Capture(second));
  tTaskProcessorExtract task(&inputs.Storage(), inputs.Parameters(xmFilePerConversation, "all-<vlanid>.pcapng"));
  tTaskErrorCode result = ecSuccess;
  EXPECT_NO_THROW(result = inputs.RunWithFilesUpTo(2'000, task, false));
  EXPECT_EQ(result, ecFailure);
  ASSERT_EQ(inputs.reported.size(), 1U);
  EXPECT_EQ(inputs.reported[0].file, "");
  EXPECT_EQ(inputs.reported[0].location, ateWriter);
  const std::string text = task.LastErrorText();
  EXPECT_EQ(text.rfind("Error writing ", 0), 0U) << text;
  EXPECT_NE(text.find(" to file \"" + (inputs.dir / "all-0.pcapng").string() + "\": File too large"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("in2.pcapng"), std::string::npos) << text;
  EXPECT_EQ(FilesIn(inputs.dir.path()), inputs.names);
  EXPECT_TRUE(task.OutputFiles().empty());
}

// A file is finished when its frames went through the chain, not when the reader has read
// them: an error among its last frames comes before its finish, and answered with abort the
// file is not finished at all.
TEST(ExtractionErrors, AFileIsFinishedOnlyOnceItsFramesWentThroughTheChain) {
  for (const bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "go on");
    Inputs inputs;
    inputs.Add("in1.pcapng", TwoConversationsPcapng());
    inputs.dir.writeFile("10.0.0.1-10.0.0.2.pcapng", "the user's file");
    tTaskProcessorExtract task(&inputs.Storage(),
                               inputs.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng"));
    std::vector<std::string> events;
    task.setOnFinishProcessingFile([&](tTracefileEntry* file, std::int64_t errors) {
      events.push_back("finished " + file->FileName() + " with " + std::to_string(errors));
    });
    task.setOnErrorProcessingFrame([&](const tTracefileEntry*, std::uint64_t frame, tATErrorLocation, bool& answer) {
      events.push_back("error at " + std::to_string(frame));
      answer = abort;
    });
    EXPECT_EQ(task.execute(), abort ? ecFailure : ecSuccess);
    if (abort) {
      EXPECT_EQ(events, (std::vector<std::string>{"error at 4"}));
    } else {
      EXPECT_EQ(events, (std::vector<std::string>{"error at 4", "finished in1.pcapng with 1"}));
    }
  }
}

// Four files read in one batch, the second of a version no reader knows, the fourth cut short:
// each error and each finish names the file it belongs to and counts that file's errors only
// (not the run's count so far); the unreadable file is reported as one whose reading failed,
// the cut one with its reader's damage.
TEST(ExtractionErrors, EachFileIsReportedWithItsOwnErrorsAndDamage) {
  Inputs inputs;
  inputs.Add("in1.pcapng", Capture({1, 2}));
  inputs.Add("in2.pcap", UnreadablePcap(), false);
  inputs.Add("in3.pcapng", Capture({3}));
  const std::string whole = Capture({4, 5});
  inputs.Add("in4.pcapng", whole.substr(0, whole.size() - 10), false);
  tTaskProcessorExtract task(nullptr, inputs.Parameters(xmSingleFile, "out.pcapng"));
  std::vector<std::string> finished;
  task.setOnFinishProcessingFile([&](tTracefileEntry* file, std::int64_t errors) {
    finished.push_back(file->FileName() + " " + std::to_string(errors));
  });
  EXPECT_EQ(inputs.Run(task, false), ecWarning);
  ASSERT_EQ(inputs.reported.size(), 1U);
  EXPECT_EQ(inputs.reported[0].file, "in2.pcap");
  EXPECT_EQ(finished, (std::vector<std::string>{"in1.pcapng 0", "in2.pcap 1", "in3.pcapng 0", "in4.pcapng 0"}));
  const tExtractFileReport& unreadable = task.FileReport(inputs.list.getFile(2));
  EXPECT_TRUE(unreadable.ReadFailed);
  EXPECT_EQ(unreadable.LastError, "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"" +
                                      (inputs.dir / "in2.pcap").string() + "\"");
  for (const std::int32_t position : {1, 3}) {
    const tExtractFileReport& sound = task.FileReport(inputs.list.getFile(position));
    EXPECT_FALSE(sound.ReadFailed);
    EXPECT_EQ(sound.ErrorCount, 0);
    EXPECT_TRUE(sound.Damage.empty());
  }
  const tExtractFileReport& cut = task.FileReport(inputs.list.getFile(4));
  EXPECT_TRUE(cut.Damage.LostFrames());
  ASSERT_FALSE(cut.Damage.Messages().empty());
  EXPECT_NE(cut.Damage.Messages()[0].find("\"" + (inputs.dir / "in4.pcapng").string() + "\": frame 2"),
            std::string::npos)
      << cut.Damage.Messages()[0];
  EXPECT_EQ(IdsIn(inputs.dir / "out.pcapng"), (std::vector<std::uint16_t>{1, 2, 3, 4}));
}

// A file of no readable format, or one gone since it was listed, is an error of that file too.
TEST(ExtractionErrors, AFileOfNoFormatOrGoneIsAReadErrorOfThatFile) {
  Inputs inputs;
  inputs.Add("in1.pcapng", Capture({1}));
  inputs.Add("in2.pcapng", Capture({2}));
  inputs.Add("in3.pcapng", Capture({3}));
  inputs.dir.writeFile("in2.pcapng", std::string(100, 'x'));
  fs::remove(inputs.dir / "in3.pcapng");
  tTaskProcessorExtract task(nullptr, inputs.Parameters(xmSingleFile, "out.pcapng"));
  EXPECT_EQ(inputs.Run(task, false), ecSuccess);
  ASSERT_EQ(inputs.reported.size(), 2U);
  EXPECT_EQ(inputs.reported[0].file, "in2.pcapng");
  EXPECT_EQ(inputs.reported[1].file, "in3.pcapng");
  EXPECT_EQ(task.FileReport(inputs.list.getFile(2)).LastError,
            "Error: file of unknown format. File: \"" + (inputs.dir / "in2.pcapng").string() + "\"");
  EXPECT_EQ(task.FileReport(inputs.list.getFile(3)).LastError,
            "Error: file not found. File: \"" + (inputs.dir / "in3.pcapng").string() + "\"");
  EXPECT_TRUE(task.FileReport(inputs.list.getFile(3)).ReadFailed);
  EXPECT_EQ(IdsIn(inputs.dir / "out.pcapng"), (std::vector<std::uint16_t>{1}));
}

TEST(ExtractionErrors, ProgressEventsSeeTheMultiWriterStatisticsOfTheRunSoFar) {
  // 10.0.0.1 and 10.0.0.2 in the first 1,000 frames only, 10.0.0.3 and 10.0.0.4 all along.
  Inputs inputs;
  std::vector<test::PacketSpec> packets;
  for (std::uint16_t id = 1; id <= 4'000; ++id) {
    const bool early = id <= 1'000 && id % 2 == 0;
    packets.push_back({0, kBase + id, UdpFrame(early ? 1 : 3, early ? 2 : 4, id)});
  }
  inputs.Add("in1.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));
  tTaskProcessorExtract task(&inputs.Storage(),
                             inputs.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng"));
  std::vector<tMultiWriteStatistics> seen;
  task.setOnAdvancePercentageProcessed([&](tTaskProcessor&, tTracefileEntry*, std::int32_t) {
    seen.push_back(task.MultiWriteStatistics());
  });
  EXPECT_EQ(inputs.Run(task, false), ecSuccess);
  // One event per 1,000 frames: 25, 50, 75 and 100 %.
  ASSERT_EQ(seen.size(), 4U);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].FramesWritten, static_cast<std::int64_t>(1'000 * (i + 1)));
    EXPECT_EQ(seen[i].FilesCreated, 2);
    EXPECT_EQ(seen[i].MaxWriterCount, 2);
  }
  // The early conversation is complete after its last frame (frame 1,000).
  EXPECT_EQ(seen[1].ActiveWriterCount, 1);
  EXPECT_EQ(task.MultiWriteStatistics().ActiveWriterCount, 0);
  EXPECT_EQ(task.MultiWriteStatistics().FramesWritten, 4'000);
}

TEST(ExtractionErrors, ACurrentFramePositionIndexOfTheStorageIsNotRebuilt) {
  Inputs inputs;
  std::vector<test::PacketSpec> packets;
  for (std::uint16_t id = 1; id <= 6; ++id) packets.push_back({0, kBase + id, UdpFrame(id % 2 ? 1 : 3, id % 2 ? 2 : 4, id)});
  inputs.Add("in1.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));
  tConversationStorage& storage = inputs.Storage();
  const tMultiWriteMode mode = tFrameProcessorMultiWriter::WriteModeOfSchema("<sourceip>-<destinationip>");
  storage.UpdateFirstAndLastDictionaries(mode, false);
  // An entry no rebuild would make: it stays when the index is used as it is.
  tFileFrameLocation nowhere;
  nowhere.initialize(9, 9, 9);
  storage.LastFrames().insert(FramePositionKey(nowhere), tConversationStoreRecTypeSet{csrTCPConversation});
  const std::size_t entries = storage.LastFrames().size();

  tExtractionParameters params = inputs.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng");
  params.WriteMode = mode;
  tTaskProcessorExtract task(&storage, params);
  EXPECT_EQ(inputs.Run(task, false), ecSuccess);
  EXPECT_EQ(storage.LastFrames().size(), entries);
  EXPECT_NE(storage.LastFrames().find(FramePositionKey(nowhere)), nullptr);
  EXPECT_EQ(IdsIn(inputs.dir / "10.0.0.1-10.0.0.2.pcapng"), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(IdsIn(inputs.dir / "10.0.0.3-10.0.0.4.pcapng"), (std::vector<std::uint16_t>{2, 4, 6}));
}

}  // namespace
}  // namespace vvd
