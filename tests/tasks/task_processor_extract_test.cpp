// The extraction task: which files and frames it reads, which frames it writes, and that on
// real captures no frame is lost or written twice (single output and one file per
// conversation), checked against what tshark saw of the inputs and of the outputs.
#include "tasks/task_processor_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileset/tracefile_set_loader.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/set_storage.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// A TCP frame of 10.0.0.<a> and 10.0.0.<b> whose IP identification tells it apart.
std::string Tcp(std::uint8_t a, std::uint8_t b, std::uint16_t id) {
  const Bytes bytes = test::FrameBuilder()
                          .ethernet()
                          .ipv4({.source = {10, 0, 0, a}, .destination = {10, 0, 0, b}, .identification = id})
                          .tcp({.sourcePort = 1000, .destinationPort = 80})
                          .payload({1, 2, 3})
                          .build();
  return std::string(bytes.begin(), bytes.end());
}

std::uint16_t IdOf(const std::string& frame) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame[18]) << 8 | static_cast<std::uint8_t>(frame[19]));
}

// Capture files in a temporary folder, their list and the file set's storage.
class ExtractionSetup {
public:
  // File i (from 1) holds the packets of files[i-1]; every file has the interfaces given.
  explicit ExtractionSetup(const std::vector<std::vector<test::PacketSpec>>& files,
                           const std::vector<test::InterfaceSpec>& interfaces = {{"eth0"}}) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path path = dir_.writeFile("in" + std::to_string(i + 1) + ".pcapng",
                                           test::NamedInterfacePcapng(interfaces, files[i]));
      list_.addFile(test::ListEntry(path));
    }
  }
  // Captures that exist already.
  explicit ExtractionSetup(const std::vector<fs::path>& captures) {
    for (const fs::path& path : captures) list_.addFile(test::ListEntry(path));
  }

  // The storage of the set as the file-set reader sees the frames.
  tConversationStorage& Storage() {
    test::FillStorageFromSet(list_, storage_);
    return storage_;
  }

  tExtractionParameters Parameters(tExtractionMode mode, std::string output) {
    tExtractionParameters params;
    params.TraceFileList = &list_;
    params.FilterList = &filters_;
    params.ExtractionMode = mode;
    params.OutputSchema = (dir_ / output).string();
    return params;
  }

  tFilterSet& filters() { return filters_; }
  tTracefileList& list() { return list_; }
  fs::path path(std::string_view name) const { return dir_ / name; }
  const test::TempDir& dir() const { return dir_; }

private:
  test::TempDir dir_;
  tTracefileList list_;
  tFilterSet filters_;
  tConversationStorage storage_;
};

test::ReadResult ReadCapture(const fs::path& path) {
  auto loader = CreateTraceLoader(path.string(), 0, cfUnknown);
  if (!loader) return {};
  return test::ReadAllFrames(*loader);
}

std::vector<std::uint16_t> IdsIn(const fs::path& path) {
  std::vector<std::uint16_t> ids;
  for (const auto& frame : ReadCapture(path).frames) ids.push_back(IdOf(frame.bytes));
  return ids;
}

// Files 1..5, three frames each of 10.0.0.1 and 10.0.0.2; ids 100 * file + frame.
std::vector<std::vector<test::PacketSpec>> FiveFiles() {
  std::vector<std::vector<test::PacketSpec>> files;
  for (int file = 1; file <= 5; ++file) {
    std::vector<test::PacketSpec> packets;
    for (int frame = 1; frame <= 3; ++frame)
      packets.push_back({0, static_cast<std::uint64_t>(file * 1'000'000 + frame),
                         Tcp(frame % 2 ? 1 : 2, frame % 2 ? 2 : 1, static_cast<std::uint16_t>(100 * file + frame))});
    files.push_back(packets);
  }
  return files;
}

tFrameFilter PairFilter(std::uint8_t a, std::uint8_t b) {
  tFrameFilter filter;
  tIPv4AddressPair pair;
  pair.initialize("10.0.0." + std::to_string(a) + "=10.0.0." + std::to_string(b), false);
  filter.IPv4Filter.initialize(pair);
  return filter;
}

TEST(Extraction, MarkersLimitTheFilesAndFramesRead) {
  ExtractionSetup setup(FiveFiles());
  tFrameFilter filter = PairFilter(1, 2);
  filter.HelpFirstSeen.initialize(2, 2, 0);
  filter.HelpLastSeen.initialize(4, 1, 0);
  setup.filters().AddFilter(filter);
  tTaskProcessorExtract task(nullptr, setup.Parameters(xmSingleFile, "out.pcapng"));
  std::vector<std::int32_t> opened;
  task.setOnNextFile([&](tTaskProcessorExtract&, std::int32_t index, tTracefileEntry&, bool&) { opened.push_back(index); });
  EXPECT_EQ(task.execute(), ecSuccess);
  EXPECT_EQ(opened, (std::vector<std::int32_t>{2, 3, 4}));
  EXPECT_EQ(IdsIn(setup.path("out.pcapng")), (std::vector<std::uint16_t>{202, 203, 301, 302, 303, 401}));
}

TEST(Extraction, FilterWithoutRecordedPositionsReadsEveryFile) {
  ExtractionSetup setup(FiveFiles());
  tFrameFilter placed = PairFilter(1, 3);
  placed.HelpFirstSeen.initialize(2, 1, 0);
  placed.HelpLastSeen.initialize(2, 3, 0);
  setup.filters().AddFilter(placed);
  setup.filters().AddFilter(PairFilter(1, 2));  // made by hand: no positions
  tTaskProcessorExtract task(nullptr, setup.Parameters(xmSingleFile, "out.pcapng"));
  EXPECT_EQ(task.execute(), ecSuccess);
  EXPECT_EQ(IdsIn(setup.path("out.pcapng")).size(), 15u);
}

TEST(Extraction, EmptyFilterSetFollowsTheMatchAllFlag) {
  for (const bool matchAll : {true, false}) {
    ExtractionSetup setup(FiveFiles());
    tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
    params.MatchAllOnEmptyList = matchAll;
    tTaskProcessorExtract task(nullptr, params);
    EXPECT_EQ(task.execute(), ecSuccess);
    const test::ReadResult read = ReadCapture(setup.path("out.pcapng"));
    EXPECT_TRUE(read.opened) << matchAll;
    EXPECT_EQ(read.frames.size(), matchAll ? 15u : 0u);
  }
}

// The comment counts the files the rows' frames come from, not the files of the list.
TEST(Extraction, SingleFileNamesTheNumberOfSourceFiles) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> activeFiles;  // the files of the rows' interfaces; none: every file
    std::int32_t firstFile = 0;             // the rows' first and last frames (0: not recorded)
    std::int32_t lastFile = 0;
    int sources;
  };
  const Case cases[] = {
      {"every file", {}, 0, 0, 3},
      {"rows of one file", {2}, 0, 0, 1},
      {"rows of two files", {1, 3}, 0, 0, 2},
      {"frames of files 2 and 3", {}, 2, 3, 2},
      {"rows of files 1 and 3, frames from file 2 on", {1, 3}, 2, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractionSetup setup({FiveFiles()[0], FiveFiles()[1], FiveFiles()[2]});
    tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
    params.MatchAllOnEmptyList = true;
    for (const std::int32_t file : c.activeFiles) {
      params.ActiveInterfaceList.push_back({file, tInterfaceFlagSet{}});
      params.ActiveInterfaceList.back().InterfaceFlags.set(0);
    }
    if (c.firstFile > 0) {
      tFrameFilter filter = PairFilter(1, 2);
      filter.HelpFirstSeen.initialize(c.firstFile, 1, 0);
      filter.HelpLastSeen.initialize(c.lastFile, 3, 0);
      setup.filters().AddFilter(filter);
    }
    tTaskProcessorExtract task(nullptr, params);
    EXPECT_EQ(task.execute(), ecSuccess) << task.LastErrorText();
    auto loader = CreateTraceLoader(setup.path("out.pcapng").string(), 0, cfUnknown);
    ASSERT_TRUE(loader);
    ASSERT_TRUE(loader->openFile());
    loader->readTraceFileheader();
    EXPECT_EQ(loader->HeaderComments(),
              (std::vector<std::string>{"File extracted from " + std::to_string(c.sources) + " source files by Corvane"}));
    loader->closeFile();
  }
}

TEST(Extraction, ExistingOutputIsNeverReplaced) {
  ExtractionSetup setup(FiveFiles());
  { std::ofstream(setup.path("out.pcapng")) << "mine"; }
  tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
  params.MatchAllOnEmptyList = true;
  tTaskProcessorExtract task(nullptr, params);
  // Reported as an error of the output, not raised.
  EXPECT_EQ(task.execute(), ecFailure);
  EXPECT_NE(task.LastErrorText().find("exists already"), std::string::npos) << task.LastErrorText();
  EXPECT_EQ(fs::file_size(setup.path("out.pcapng")), 4u);
}

// With ReplaceExistingTarget (the user agreed to overwrite) a completed run replaces the file;
// a run that fails or stops leaves it as it was; a folder of that name is refused still.
TEST(Extraction, ReplaceExistingTargetReplacesOnlyWhenTheRunCompletes) {
  ExtractionSetup setup(FiveFiles());
  const fs::path target = setup.path("out.pcapng");
  { std::ofstream(target) << "mine"; }
  tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
  params.MatchAllOnEmptyList = true;
  params.ReplaceExistingTarget = true;

  {
    tTaskProcessorExtract stopped(nullptr, params);
    stopped.setOnNextFile([&](tTaskProcessorExtract& sender, std::int32_t index, tTracefileEntry&, bool&) {
      if (index == 2) sender.RequestAbort();
    });
    EXPECT_EQ(stopped.execute(), ecAbort);
    EXPECT_EQ(fs::file_size(target), 4u);
  }
  {
    // The run's output is put in place over the file: a second run finds it and replaces it again.
    for (int run = 0; run < 2; ++run) {
      tTaskProcessorExtract task(nullptr, params);
      EXPECT_EQ(task.execute(), ecSuccess) << task.LastErrorText();
      EXPECT_EQ(IdsIn(target).size(), 15u);
    }
  }
  {
    fs::create_directory(setup.path("folder.pcapng"));
    tExtractionParameters folderParams = setup.Parameters(xmSingleFile, "folder.pcapng");
    folderParams.MatchAllOnEmptyList = true;
    folderParams.ReplaceExistingTarget = true;
    tTaskProcessorExtract folderTask(nullptr, folderParams);
    EXPECT_EQ(folderTask.execute(), ecFailure);
    EXPECT_TRUE(fs::is_directory(setup.path("folder.pcapng")));
  }
  // Nothing but the inputs, the output and the folder: no temporary file left over.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(setup.dir().path())) {
    ++entries;
    (void)entry;
  }
  EXPECT_EQ(entries, 7);
}

TEST(Extraction, ActiveInterfaceListSkipsFilesAndDropsOtherInterfaces) {
  // Two interfaces per file; file 1 has frames on both.
  std::vector<std::vector<test::PacketSpec>> files = {
      {{0, 1, Tcp(1, 2, 11)}, {1, 2, Tcp(1, 2, 12)}, {0, 3, Tcp(2, 1, 13)}},
      {{0, 4, Tcp(1, 2, 21)}},
      {{1, 5, Tcp(1, 2, 31)}, {0, 6, Tcp(1, 2, 32)}}};
  ExtractionSetup setup(files, {{"eth0"}, {"eth1"}});
  tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
  params.MatchAllOnEmptyList = true;
  params.ActiveInterfaceList = {{1, tInterfaceFlagSet{}}, {3, tInterfaceFlagSet{}}};
  params.ActiveInterfaceList[0].InterfaceFlags.set(0);
  params.ActiveInterfaceList[1].InterfaceFlags.set(1);
  tTaskProcessorExtract task(nullptr, params);
  std::vector<std::string> skipped;
  task.setOnSkippingFile([&](tTracefileEntry* entry) { skipped.push_back(entry->FileName()); });
  EXPECT_EQ(task.execute(), ecSuccess);
  EXPECT_EQ(skipped, (std::vector<std::string>{"in2.pcapng"}));
  EXPECT_EQ(IdsIn(setup.path("out.pcapng")), (std::vector<std::uint16_t>{11, 13, 31}));
}

TEST(Extraction, PerConversationWithoutFiltersWritesEveryFrame) {
  std::vector<std::vector<test::PacketSpec>> files = {
      {{0, 1, Tcp(1, 2, 1)}, {0, 2, Tcp(3, 4, 2)}, {0, 3, Tcp(2, 1, 3)}},
      {{0, 4, Tcp(4, 3, 4)}, {0, 5, Tcp(1, 2, 5)}}};
  ExtractionSetup setup(files);
  tConversationStorage& storage = setup.Storage();
  tTaskProcessorExtract task(&storage, setup.Parameters(xmFilePerConversation, "<sourceip>-<destinationip>.pcapng"));
  std::vector<std::string> inputNames;
  EXPECT_EQ(task.execute(), ecSuccess);
  EXPECT_EQ(IdsIn(setup.path("10.0.0.1-10.0.0.2.pcapng")), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(IdsIn(setup.path("10.0.0.3-10.0.0.4.pcapng")), (std::vector<std::uint16_t>{2, 4}));
  EXPECT_EQ(task.MultiWriteStatistics().FilesCreated, 2);
  EXPECT_EQ(task.MultiWriteStatistics().FramesWritten, 5);
  EXPECT_EQ(task.OutputFiles().size(), 2u);
}

TEST(Extraction, PerConversationNamesTheInputFile) {
  ExtractionSetup setup({{{0, 1, Tcp(1, 2, 1)}}, {{0, 2, Tcp(1, 2, 2)}}});
  tConversationStorage& storage = setup.Storage();
  tTaskProcessorExtract task(&storage, setup.Parameters(xmFilePerConversation, "<filename>.pcapng"));
  EXPECT_EQ(task.execute(), ecSuccess);
  EXPECT_EQ(IdsIn(setup.path("in1.pcapng.pcapng")), (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(IdsIn(setup.path("in2.pcapng.pcapng")), (std::vector<std::uint16_t>{2}));
}

TEST(Extraction, StoppedRunLeavesNoOutput) {
  ExtractionSetup setup(FiveFiles());
  tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
  params.MatchAllOnEmptyList = true;
  tTaskProcessorExtract task(nullptr, params);
  task.setOnNextFile([&](tTaskProcessorExtract& sender, std::int32_t index, tTracefileEntry&, bool&) {
    if (index == 3) sender.RequestAbort();
  });
  EXPECT_EQ(task.execute(), ecAbort);
  // Neither the output nor its temporary file: only the inputs are left.
  for (const auto& entry : fs::directory_iterator(setup.dir().path()))
    EXPECT_EQ(entry.path().filename().string().substr(0, 2), "in") << entry.path();
}

// Files that give no frame for their damage (cut inside the section header) leave no output
// under its name: the run fails with what the reader found. Files that give no frame without
// an error (a section header alone) make an output without frames.
TEST(Extraction, NoFrameForDamageLeavesNoSingleOutput) {
  test::TempDir dir;
  test::PcapngBuilder builder;
  builder.section({test::PcapngBuilder::Text(1, "a section comment of some length")});
  builder.interface(1);
  const std::string whole = builder.bytes();
  const fs::path cut = dir.writeFile("cut.pcapng", whole.substr(0, 40));
  const fs::path empty = dir.writeFile("empty.pcapng", whole);
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "cut" : "empty");
    ExtractionSetup setup(std::vector<fs::path>{damaged ? cut : empty});
    tExtractionParameters params = setup.Parameters(xmSingleFile, "out.pcapng");
    params.MatchAllOnEmptyList = true;
    tTaskProcessorExtract task(nullptr, params);
    EXPECT_EQ(task.execute(), damaged ? ecFailure : ecSuccess) << task.LastErrorText();
    EXPECT_EQ(fs::exists(setup.path("out.pcapng")), !damaged);
    if (damaged) {
      EXPECT_EQ(task.LastErrorText().rfind("Error: \"" + cut.string() + "\": offset 0: truncated: ", 0), 0u)
          << task.LastErrorText();
      EXPECT_TRUE(task.LastErrorText().ends_with("; no frame could be read, nothing written")) << task.LastErrorText();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(setup.dir().path()), fs::directory_iterator()), damaged ? 0 : 1);
  }
}

// ---- Interfaces declared late ----

// Frame i of a late-declaring file, sent on eth0 (odd ids, 10.0.0.1 and 10.0.0.2) or wlan7
// (even ids, 10.0.0.1 and 10.0.0.3).
struct LateFrame {
  bool wireless;
  std::uint16_t id;
};

// Declares "eth0", sends frame 1, then declares "wlan7" after it in the same section, or opens a
// second section that declares "eth0" and "wlan7" anew; frames 2..4 follow, on both.
std::string LateDeclaringFile(bool secondSection) {
  const test::PcapngBuilder::Options eth0{test::PcapngBuilder::Text(2, "eth0")};
  const test::PcapngBuilder::Options wlan7{test::PcapngBuilder::Text(2, "wlan7")};
  test::PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, eth0);
  const auto send = [&](std::uint32_t interface, LateFrame frame) {
    builder.enhanced(interface, 1'700'000'000'000'000ULL + frame.id,
                     Tcp(1, frame.wireless ? 3 : 2, frame.id));
  };
  send(0, {false, 1});
  if (secondSection) {
    builder.section();
    builder.interface(1, 65535, eth0);
  }
  builder.interface(1, 65535, wlan7);
  send(1, {true, 2});
  send(0, {false, 3});
  send(1, {true, 4});
  return builder.bytes();
}

// What a written file holds: sound for the strict walker, readable by tshark; the ids of its
// frames and the name of the interface each was written under.
std::vector<std::pair<std::uint16_t, std::string>> WrittenFrames(const fs::path& path) {
  const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(path));
  EXPECT_EQ(walked.error, "") << path;
  EXPECT_EQ(walked.sections.size(), 1U) << path;
  std::vector<std::pair<std::uint16_t, std::string>> frames;
  for (const test::WalkedSection& section : walked.sections)
    for (const test::WalkedPacket& packet : section.packets) {
      EXPECT_LT(packet.interfaceId, section.interfaces.size()) << path;
      if (packet.interfaceId >= section.interfaces.size()) continue;
      frames.emplace_back(IdOf(packet.data), section.interfaces[packet.interfaceId].name);
    }
  test::ExpectPeerReadsCleanly(path);
  return frames;
}

// Files that declare an interface after their first frame or in a later section lose no
// frame: the interface is mapped when the reader meets it and declared in every output before
// its first frame there. File 1 declares only "eth0" and starts the 10.0.0.1-10.0.0.3
// conversation, whose output file exists before "wlan7" is met.
TEST(Extraction, InterfacesDeclaredLateAreMappedWhenMet) {
  using Written = std::vector<std::pair<std::uint16_t, std::string>>;
  struct Case {
    const char* what;
    bool secondSection;
    tExtractionMode mode;
    std::int32_t maxOpenFiles;  // per conversation: 1 closes and continues the files in turn
  };
  const std::vector<Case> cases = {
      {"late block, single output", false, xmSingleFile, 0},
      {"second section, single output", true, xmSingleFile, 0},
      {"late block, per conversation", false, xmFilePerConversation, 0},
      {"second section, per conversation", true, xmFilePerConversation, 0},
      {"late block, per conversation, one open file", false, xmFilePerConversation, 1},
      {"second section, per conversation, one open file", true, xmFilePerConversation, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    tTracefileList list;
    list.addFile(test::ListEntry(dir.writeFile("early.pcapng", test::NamedInterfacePcapng({{"eth0"}}, {{0, 1, Tcp(3, 1, 10)}}))));
    list.addFile(test::ListEntry(dir.writeFile("late.pcapng", LateDeclaringFile(c.secondSection))));
    tConversationStorage storage;
    {
      tTracefileSetLoader reader(list);
      reader.reset();
      while (!reader.isEOF()) {
        reader.readBatch();
        for (std::int32_t i = 1; i <= reader.FramesAvailable(); ++i) {
          storage.setCurrentFileIndex(reader.getFrameByIndex(i)->TracefileID());
          storage.AddFrame(*reader.getFrameByIndex(i));
        }
      }
      storage.UpdateCalculatedValues();
    }
    tFilterSet filters;
    tExtractionParameters params;
    params.TraceFileList = &list;
    params.FilterList = &filters;
    params.ExtractionMode = c.mode;
    params.MatchAllOnEmptyList = true;
    params.MaxOpenFiles = c.maxOpenFiles;
    params.OutputSchema = (dir / (c.mode == xmSingleFile ? "out.pcapng" : "<sourceip>-<destinationip>.pcapng")).string();
    tTaskProcessorExtract task(&storage, params);
    ASSERT_EQ(task.execute(), ecSuccess);
    if (c.mode == xmSingleFile) {
      EXPECT_EQ(WrittenFrames(dir / "out.pcapng"),
                (Written{{10, "eth0"}, {1, "eth0"}, {2, "wlan7"}, {3, "eth0"}, {4, "wlan7"}}));
    } else {
      EXPECT_EQ(WrittenFrames(dir / "10.0.0.1-10.0.0.2.pcapng"), (Written{{1, "eth0"}, {3, "eth0"}}));
      // Named from 10.0.0.3, which sent that conversation's first frame (in the early file).
      EXPECT_EQ(WrittenFrames(dir / "10.0.0.3-10.0.0.1.pcapng"), (Written{{10, "eth0"}, {2, "wlan7"}, {4, "wlan7"}}));
    }
  }
}

// ---- Real captures: nothing lost, nothing twice ----

// "seconds.nanoseconds<TAB>captured<TAB>wire" of every frame, as the expected/ files hold them.
std::string FrameLine(const test::ReadFrameInfo& frame) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%09d\t%u\t%u", static_cast<long long>(frame.utcSeconds), frame.nanoseconds,
                frame.captured, frame.wire);
  return text;
}

std::vector<std::string> ExpectedLines(const fs::path& capture) {
  const fs::path root = test::CorpusRoot();
  const fs::path expected = root / "expected" / fs::relative(capture, root);
  std::ifstream in(expected.string() + ".frames");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Frames tshark reads from a file; -1 when it cannot be run.
long TsharkFrameCount(const fs::path& file) {
  const std::string command = "tshark -r '" + file.string() + "' -T fields -e frame.number 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long lines = 0;
  for (int c; (c = std::fgetc(pipe)) != EOF;)
    if (c == '\n') ++lines;
  return ::pclose(pipe) == 0 ? lines : -1;
}

// The first four bytes of a file as a little-endian number (0 when it is shorter).
std::uint32_t Magic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char bytes[4] = {};
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return 0;
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

// Ethernet captures of the corpus's intact files (tshark read them to the end and decoded them;
// PCAP of microseconds or nanoseconds, either byte order), small enough for every test run, that our reader reads with the frames the
// independent reader saw: kCaptures of them in path order, wherever they lie.
std::vector<fs::path> CorpusCaptures() {
  constexpr std::size_t kCaptures = 10;
  std::vector<fs::path> captures;
  {
    for (const fs::path& path : test::CorpusCaptures()) {
      if (!test::DecodedIntact(path)) continue;
      const std::uint32_t magic = Magic(path);
      if (magic != 0xA1B2C3D4u && magic != 0xD4C3B2A1u && magic != 0xA1B23C4Du && magic != 0x4D3CB2A1u) continue;
      if (fs::file_size(path) > 256 * 1024) continue;
      const std::vector<std::string> expected = ExpectedLines(path);
      if (expected.empty()) continue;
      const test::ReadResult read = ReadCapture(path);
      if (read.error || read.frames.size() != expected.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < expected.size() && same; ++i)
        same = read.frames[i].linkType == 1 && FrameLine(read.frames[i]) == expected[i];
      if (!same) continue;
      captures.push_back(path);
      if (captures.size() == kCaptures) return captures;
    }
  }
  return captures;
}

TEST(ExtractionCorpus, EveryFrameOnceInSingleAndPerConversationOutputs) {
  const std::vector<fs::path> captures = CorpusCaptures();
  if (captures.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no small Ethernet PCAP file read as tshark reads it";
  std::printf("extraction: %zu Ethernet captures, from %s on\n", captures.size(),
              captures.front().lexically_relative(test::CorpusRoot()).string().c_str());
  const bool haveTshark = TsharkFrameCount(captures.front()) >= 0;
  // Each capture alone, and all of them as one list.
  std::vector<std::vector<fs::path>> lists;
  for (const fs::path& capture : captures) lists.push_back({capture});
  lists.push_back(captures);
  for (const auto& inputs : lists) {
    std::vector<std::string> expected;
    for (const fs::path& capture : inputs) {
      const auto lines = ExpectedLines(capture);
      expected.insert(expected.end(), lines.begin(), lines.end());
    }
    std::sort(expected.begin(), expected.end());
    const std::string label = inputs.size() == 1 ? inputs.front().filename().string() : "all";

    {  // One output file.
      ExtractionSetup setup(inputs);
      tExtractionParameters params = setup.Parameters(xmSingleFile, "all.pcapng");
      params.MatchAllOnEmptyList = true;
      tTaskProcessorExtract task(nullptr, params);
      ASSERT_EQ(task.execute(), ecSuccess) << label;
      std::vector<std::string> written;
      for (const auto& frame : ReadCapture(setup.path("all.pcapng")).frames) written.push_back(FrameLine(frame));
      std::sort(written.begin(), written.end());
      EXPECT_EQ(written, expected) << label;
      if (haveTshark) {
        EXPECT_EQ(TsharkFrameCount(setup.path("all.pcapng")), static_cast<long>(expected.size())) << label;
      }
    }
    for (const char* schema : {"<sourceip>_<destinationip>.pcapng", "<sourceip>_<sourceport>_<destinationip>_<destinationport>.pcapng"}) {
      ExtractionSetup setup(inputs);
      tConversationStorage& storage = setup.Storage();
      tTaskProcessorExtract task(&storage, setup.Parameters(xmFilePerConversation, schema));
      ASSERT_EQ(task.execute(), ecSuccess) << label << " " << schema;
      std::vector<std::string> written;
      for (std::size_t i = 0; i < task.OutputFiles().size(); ++i) {
        const std::string& file = task.OutputFiles()[i];
        const auto frames = ReadCapture(file).frames;
        for (const auto& frame : frames) written.push_back(FrameLine(frame));
        // tshark agrees on what the first few files hold.
        if (haveTshark && i < 3) {
          EXPECT_EQ(TsharkFrameCount(file), static_cast<long>(frames.size())) << file;
        }
      }
      std::sort(written.begin(), written.end());
      EXPECT_EQ(written, expected) << label << " " << schema;
      EXPECT_EQ(task.MultiWriteStatistics().ActiveWriterCount, 0);
    }
  }
}

// PCAPng files that declare interfaces after their first frames or hold several sections, as the
// test's own walk finds them, wherever they lie, that tshark read to the end: every frame the reader gives reaches the single
// output, which is sound and which tshark reads whole.
TEST(ExtractionCorpus, EveryFrameOfMultiSectionAndLateInterfaceFiles) {
  std::vector<fs::path> captures;
  {
    for (const fs::path& path : test::CorpusCaptures()) {
      if (Magic(path) != 0x0A0D0D0Au || fs::file_size(path) > 1024 * 1024 || !test::DecodedIntact(path)) continue;
      const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(path));
      if (!walked.error.empty() || walked.sections.empty()) continue;
      bool late = walked.sections.size() > 1;
      for (const auto& section : walked.sections)
        for (const auto& interface : section.interfaces) late = late || interface.packetsBefore > 0;
      if (late) captures.push_back(path);
    }
  }
  if (captures.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no PCAPng file of several sections or late interfaces";
  std::printf("extraction: %zu files of several sections or late interfaces\n", captures.size());
  for (const fs::path& capture : captures) {
    SCOPED_TRACE(capture.filename().string());
    std::vector<std::string> expected;
    for (const auto& frame : ReadCapture(capture).frames) expected.push_back(FrameLine(frame));
    std::sort(expected.begin(), expected.end());
    ExtractionSetup setup(std::vector<fs::path>{capture});
    tExtractionParameters params = setup.Parameters(xmSingleFile, "all.pcapng");
    params.MatchAllOnEmptyList = true;
    tTaskProcessorExtract task(nullptr, params);
    ASSERT_EQ(task.execute(), ecSuccess);
    std::vector<std::string> written;
    for (const auto& frame : ReadCapture(setup.path("all.pcapng")).frames) written.push_back(FrameLine(frame));
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(test::WalkPcapng(test::ReadFileBytes(setup.path("all.pcapng"))).error, "");
    if (TsharkFrameCount(capture) >= 0) {
      EXPECT_EQ(TsharkFrameCount(setup.path("all.pcapng")), static_cast<long>(expected.size()));
    }
  }
}

}  // namespace
}  // namespace vvd
