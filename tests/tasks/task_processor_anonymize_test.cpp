// The anonymisation task on small capture files: what is written where (never over the input,
// an existing target by the overwrite setting), the section header and interface names of the
// output, fragmented packets held and written in order, and what an abort leaves behind.
#include "tasks/task_processor_anonymize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "anonymization/replacement_manager_support.h"
#include "base/base_records.h"
#include "base/errors.h"
#include "fileset/tracefile_entry.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/pcap_builder.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "tasks/anonymize_output_header.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::PcapngBuilder;

constexpr std::uint64_t kBase = 1'700'000'000'000'000ULL;  // microseconds

std::string Text(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A classic capture file (microseconds, Ethernet) of the frames at the given times.
std::string PcapBytes(const std::vector<std::pair<std::uint64_t, std::string>>& frames) {
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 2, 4, 262144);
  for (const auto& [micros, data] : frames)
    pcap.add(static_cast<std::uint32_t>(micros / 1'000'000), static_cast<std::uint32_t>(micros % 1'000'000) * 1'000, data);
  return pcap.bytes();
}

// A UDP frame of one IPv4 address pair.
std::string UdpFrame(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t id = 0x1234) {
  test::FrameBuilder builder;
  builder.ethernet().ipv4({.source = source, .destination = destination, .identification = id}).udp().payload("hello");
  return Text(builder.build());
}

// One fragment of a UDP datagram of 2,008 bytes (header and 2,000 payload bytes) sent in two
// pieces at 0 and 1,480.
std::string UdpFragment(bool first, test::IPv4Bytes source, std::uint16_t id) {
  test::Bytes datagram = {0x9C, 0x40, 0x00, 0x35, 0x07, 0xD8, 0x00, 0x00};  // ports 40000 -> 53, length 2,008
  for (int i = 0; i < 2000; ++i) datagram.push_back(static_cast<std::uint8_t>(i % 251));
  const std::size_t from = first ? 0 : 1480;
  const std::size_t to = first ? 1480 : datagram.size();
  test::FrameBuilder builder;
  builder.ethernet()
      .ipv4({.source = source,
             .destination = {12, 51, 100, 9},
             .identification = id,
             .moreFragments = first,
             .fragmentOffset = static_cast<std::uint16_t>(from)})
      .raw(test::RawSpec{.bytes = test::Bytes(datagram.begin() + static_cast<std::ptrdiff_t>(from),
                                              datagram.begin() + static_cast<std::ptrdiff_t>(to)),
                         .ipProtocol = 17});
  return Text(builder.build());
}

// What our reader finds in an output file.
struct Output {
  std::vector<std::string> comments, hardware, os, applications, interfaceNames;
  std::vector<std::string> frames;
  std::vector<std::uint64_t> micros;
};

Output ReadOutput(const fs::path& path) {
  Output out;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 0, cfUnknown);
  EXPECT_NE(loader, nullptr);
  if (!loader || !loader->openFile()) return out;
  loader->readTraceFileheader();
  out.comments = loader->HeaderComments();
  out.hardware = loader->Hardware();
  out.os = loader->OperatingSystem();
  out.applications = loader->Userapplication();
  for (std::int32_t i = 0; i < loader->CaptureInterfaces().Count(); ++i)
    out.interfaceNames.push_back(loader->CaptureInterfaces().Items(i)->Name);
  while (!loader->isEOF()) {
    loader->readBatchFromDisk();
    if (loader->FramesAvailable() == 0) break;
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      out.frames.emplace_back(reinterpret_cast<const char*>(frame->Data()), frame->FrameSize());
      out.micros.push_back(static_cast<std::uint64_t>(frame->Timestamp().datetime.seconds) * 1'000'000 +
                           static_cast<std::uint64_t>(frame->Timestamp().nanoseconds) / 1000);
    }
    loader->clearFramelist();
  }
  loader->closeFile();
  return out;
}

// The walker finds the file sound and tshark reads it without a word.
void ExpectSoundFile(const fs::path& path) {
  const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(path));
  EXPECT_EQ(walked.error, "");
  test::ExpectPeerReadsCleanly(path);
}

// A run of the task over files of one folder.
struct TaskRun {
  explicit TaskRun(tAnonymizeParameters p = test::MemoryRun()) : params(std::move(p)), manager(params) {}
  TaskRun(tAnonymizeParameters p, std::unique_ptr<tRandomSource> random)
      : params(std::move(p)), manager(params, std::move(random)) {}

  fs::path Write(const std::string& name, const std::string& bytes) { return dir.writeFile(name, bytes); }

  // Anonymises Input into OutputName (without extension) in the same folder.
  tTaskErrorCode Anonymize(const fs::path& input, const std::string& outputName,
                           const std::function<void(tTaskProcessorAnonymize&)>& wire = {}) {
    entries.push_back(test::ListEntry(input));
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input.string(), dir.path().string(), outputName);
    tTaskProcessorAnonymize processor(entries.back().get(), location, *manager, params);
    processor.setOnErrorProcessingFrame(
        [this](const tTracefileEntry*, std::uint64_t index, tATErrorLocation where, bool&) {
          errors.push_back({index, where});
        });
    if (wire) wire(processor);
    const tTaskErrorCode result = processor.Execute();
    lastOutput = processor.OutputFilename();
    return result;
  }

  tAnonymizeParameters params;
  test::ManagerRun manager;
  test::TempDir dir;
  std::vector<std::unique_ptr<tTracefileEntry>> entries;
  std::vector<std::pair<std::uint64_t, tATErrorLocation>> errors;
  std::string lastOutput;
};

TEST(AnonymizeTask, APcapFileBecomesAnAnonymisedPcapngFile) {
  TaskRun run;
  const fs::path input = run.Write("in.pcap", PcapBytes({{kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})},
                                                         {kBase + 10, UdpFrame({12, 51, 100, 2}, {11, 0, 2, 1})}}));
  ASSERT_EQ(run.Anonymize(input, "in_anon"), ecSuccess);
  EXPECT_EQ(run.lastOutput, (run.dir / "in_anon.pcapng").string());
  ExpectSoundFile(run.lastOutput);
  const Output out = ReadOutput(run.lastOutput);
  ASSERT_EQ(out.frames.size(), 2U);
  EXPECT_EQ(out.comments, std::vector<std::string>{AnonymizedHeaderText()});
  ASSERT_EQ(out.interfaceNames.size(), 1U);
  // Both directions of the pair carry the same replacements, none of the originals.
  const std::string a = out.frames[0].substr(26, 4), b = out.frames[0].substr(30, 4);
  EXPECT_EQ(out.frames[1].substr(26, 4), b);
  EXPECT_EQ(out.frames[1].substr(30, 4), a);
  EXPECT_NE(a, std::string("\x0B\x00\x02\x01", 4));
  EXPECT_NE(b, std::string("\x0C\x33\x64\x02", 4));
  EXPECT_TRUE(run.errors.empty());
}


TEST(AnonymizeTask, TheInputIsNeverTheOutput) {
  struct Case {
    const char* name;
    const char* outputName;  // in the input's folder, ".pcapng" added
    const char* link;        // a second name of the input: "hard" or "soft"
    tTaskErrorCode result;
  };
  const std::vector<Case> cases = {
      {"the same name", "in", nullptr, ecAbort},
      {"another letter case (another file here)", "IN", nullptr, ecSuccess},
      {"a hard link", "hard", "hard", ecAbort},
      {"a symbolic link", "soft", "soft", ecAbort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRun run;
    const std::string bytes = test::NamedInterfacePcapng({{"eth0"}}, {{0, kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})}});
    const fs::path input = run.Write("in.pcapng", bytes);
    if (c.link != nullptr && std::string(c.link) == "hard") fs::create_hard_link(input, run.dir / "hard.pcapng");
    if (c.link != nullptr && std::string(c.link) == "soft") fs::create_symlink(input, run.dir / "soft.pcapng");
    EXPECT_EQ(run.Anonymize(input, c.outputName), c.result);
    EXPECT_EQ(test::ReadFileBytes(input), bytes);
    if (c.result == ecAbort) {
      EXPECT_EQ(run.entries.back()->ProcessingStatus(), psTaskAborted);
    }
    if (c.result == ecSuccess) {
      EXPECT_EQ(ReadOutput(run.lastOutput).frames.size(), 1U);
    }
    // Nothing but the input, its links and a finished output lies in the folder.
    for (const auto& file : fs::directory_iterator(run.dir.path()))
      EXPECT_EQ(file.path().extension(), ".pcapng") << file.path();
  }
}

TEST(AnonymizeTask, AnExistingTargetByTheOverwriteSettingAndItsHandler) {
  struct Case {
    const char* name;
    bool overwrite;
    int handler;  // 0 none, 1 answers "go on", 2 names another file
    tTaskErrorCode result;
    bool targetReplaced;
  };
  const std::vector<Case> cases = {
      {"overwrite on", true, 0, ecSuccess, true},
      {"overwrite off: skipped", false, 0, ecAbort, false},
      {"handler overrides", false, 1, ecSuccess, true},
      {"handler names another file", true, 2, ecSuccess, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = test::MemoryRun();
    params.OverwriteExistingTarget = c.overwrite;
    TaskRun run(params);
    const fs::path input = run.Write("in.pcap", PcapBytes({{kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})}}));
    const fs::path target = run.Write("out.pcapng", "old");
    bool presetAbort = false;
    const tTaskErrorCode result = run.Anonymize(input, "out", [&](tTaskProcessorAnonymize& processor) {
      if (c.handler == 0) return;
      processor.setOnQueryTargetFileExists([&](tTracefileEntry*, std::string& name, bool& abortFile) {
        presetAbort = abortFile;
        if (c.handler == 1) abortFile = false;
        if (c.handler == 2) name = (run.dir / "other.pcapng").string();
      });
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(test::ReadFileBytes(target) != "old", c.targetReplaced);
    if (c.handler != 0) {
      EXPECT_EQ(presetAbort, !c.overwrite);
    }
    if (c.handler == 2) {
      EXPECT_EQ(ReadOutput(run.dir / "other.pcapng").frames.size(), 1U);
    }
  }
}

TEST(AnonymizeTask, AnInputOfNoKnownFormatWritesNothingAndReportsIt) {
  TaskRun run;
  const fs::path input = run.Write("notes.pcap", "this is no capture file at all, only words");
  EXPECT_EQ(run.Anonymize(input, "out"), ecFailure);
  EXPECT_FALSE(fs::exists(run.dir / "out.pcapng"));
  ASSERT_EQ(run.errors.size(), 1U);
  EXPECT_EQ(run.errors[0].second, ateLoader);
}

// Section-header texts of a PCAPng input and what the output keeps of them.
TEST(AnonymizeTask, SectionHeaderTexts) {
  const std::string mark = AnonymizedHeaderText();
  ASSERT_EQ(mark.rfind("Sanitized by Corvane v", 0), 0U);
  struct Case {
    const char* name;
    std::vector<std::string> comments;
    bool replace;
    tSanitizeCommentsScope scope;
    tSanitizeCommentsMode mode;
    bool keepApplication;
    std::vector<std::string> expectComments;
    std::vector<std::string> expectHardware;
    std::vector<std::string> expectApplications;
  };
  const std::vector<Case> cases = {
      {"copied, no comment", {}, false, scsBoth, scmRemoveAll, false, {mark}, {"hw"}, {"app"}},
      {"copied, with comment", {"mine"}, false, scsBoth, scmRemoveAll, false, {"mine"}, {"hw"}, {"app"}},
      {"file comments removed", {"mine", "two"}, true, scsFile, scmRemoveAll, false, {}, {}, {mark}},
      {"file comments removed, application kept but removed", {"mine"}, true, scsBoth, scmRemoveAll, true, {}, {}, {}},
      {"comments not sanitised", {"mine", "two"}, true, scsNone, scmRemoveAll, false, {"mine\r\n" + mark, "two"}, {"hw"}, {mark}},
      {"already marked", {"x " + mark}, true, scsPacket, scmRemoveAll, true, {"x " + mark}, {"hw"}, {"app"}},
      {"no comment, not sanitised", {}, true, scsNone, scmNone, false, {mark}, {"hw"}, {mark}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = test::MemoryRun();
    params.PCAPngDoReplace = c.replace;
    params.PCAPngSanitizeCommentsScope = c.scope;
    params.PCAPngSanitizeCommentsMode = c.mode;
    params.KeepOriginalApplicationString = c.keepApplication;
    TaskRun run(params);
    PcapngBuilder builder;
    PcapngBuilder::Options options;
    for (const std::string& comment : c.comments) options.push_back(PcapngBuilder::Text(1, comment));
    options.push_back(PcapngBuilder::Text(2, "hw"));
    options.push_back(PcapngBuilder::Text(4, "app"));
    builder.section(options);
    builder.interface(1, 65535, {});
    builder.enhanced(0, kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
    const fs::path input = run.Write("in.pcapng", builder.bytes());
    ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
    ExpectSoundFile(run.lastOutput);
    const Output out = ReadOutput(run.lastOutput);
    EXPECT_EQ(out.comments, c.expectComments);
    EXPECT_EQ(out.hardware, c.expectHardware);
    EXPECT_EQ(out.applications, c.expectApplications);
    EXPECT_EQ(out.frames.size(), 1U);
  }
}

TEST(AnonymizeTask, AskedSectionTextsAreWrittenAsAnswered) {
  tAnonymizeParameters params = test::MemoryRun();
  params.PCAPngSanitizeCommentsScope = scsFile;
  params.PCAPngSanitizeCommentsMode = scmAsk;
  TaskRun run(params);
  PcapngBuilder builder;
  builder.section({PcapngBuilder::Text(1, "secret"), PcapngBuilder::Text(2, "hw")});
  builder.interface(1, 65535, {});
  const fs::path input = run.Write("in.pcapng", builder.bytes());
  std::vector<std::string> asked;
  ASSERT_EQ(run.Anonymize(input, "out",
                          [&](tTaskProcessorAnonymize& processor) {
                            processor.setOnQueryPCAPngHeaderDetails([&](tTracefileEntry*, tStringQueryList& list) {
                              for (tStringQueryEntry& entry : list.EntryList) {
                                asked.push_back(entry.Original);
                                entry.Replacement = "said " + std::to_string(asked.size());
                              }
                            });
                          }),
            ecSuccess);
  EXPECT_EQ(asked, (std::vector<std::string>{"secret\r\n" + AnonymizedHeaderText(), "hw"}));
  const Output out = ReadOutput(run.lastOutput);
  EXPECT_EQ(out.comments, std::vector<std::string>{"said 1"});
  EXPECT_EQ(out.hardware, std::vector<std::string>{"said 2"});
}

TEST(AnonymizeTask, InterfaceNames) {
  const std::string guid = "{0123ABCD-4567-89AB-CDEF-0123456789AB}";
  TaskRun run;
  const std::vector<test::InterfaceSpec> interfaces = {
      {"\\Device\\NPF_" + guid}, {"eth3"}, {"\\Device\\NPF_Loopback"}, {"\\Device\\NPF_{not-a-guid}"}, {""}};
  std::vector<test::PacketSpec> packets;
  for (std::uint32_t i = 0; i < interfaces.size(); ++i)
    packets.push_back({i, kBase + i, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})});
  const fs::path first = run.Write("a.pcapng", test::NamedInterfacePcapng(interfaces, packets));
  const fs::path second = run.Write("b.pcapng", test::NamedInterfacePcapng({{"\\Device\\NPF_" + guid}}));
  ASSERT_EQ(run.Anonymize(first, "a_anon"), ecSuccess);
  ExpectSoundFile(run.lastOutput);
  const Output a = ReadOutput(run.lastOutput);
  ASSERT_EQ(run.Anonymize(second, "b_anon"), ecSuccess);
  const Output b = ReadOutput(run.lastOutput);
  ASSERT_EQ(a.interfaceNames.size(), 5U);
  ASSERT_EQ(b.interfaceNames.size(), 1U);
  const std::string& replaced = a.interfaceNames[0];
  ASSERT_EQ(replaced.rfind("\\Device\\NPF_{", 0), 0U) << replaced;
  Guid parsed;
  EXPECT_TRUE(TextToGuid(replaced.substr(std::string("\\Device\\NPF_").size()), parsed)) << replaced;
  EXPECT_EQ(replaced.find(guid), std::string::npos);
  EXPECT_EQ(b.interfaceNames[0], replaced);  // the same replacement in every file of the run
  EXPECT_EQ(a.interfaceNames[1], "eth1");
  EXPECT_EQ(a.interfaceNames[2], "eth2");
  EXPECT_EQ(a.interfaceNames[3], "eth3");
  EXPECT_EQ(a.interfaceNames[4], "eth4");
  EXPECT_EQ(a.frames.size(), 5U);
}

TEST(AnonymizeTask, AnInterfaceDeclaredAfterTheFirstPacketsIsWrittenBeforeItsFrames) {
  TaskRun run;
  PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, {PcapngBuilder::Text(2, "first")});
  builder.enhanced(0, kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
  builder.interface(1, 65535, {PcapngBuilder::Text(2, "late")});
  builder.enhanced(1, kBase + 1, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
  const fs::path input = run.Write("in.pcapng", builder.bytes());
  ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
  ExpectSoundFile(run.lastOutput);
  const Output out = ReadOutput(run.lastOutput);
  EXPECT_EQ(out.interfaceNames, (std::vector<std::string>{"eth0", "eth1"}));
  EXPECT_EQ(out.frames.size(), 2U);
}

// Source address, identification and fragment offset of an output frame.
struct IPv4Fields {
  std::string source, destination;
  std::uint16_t offset = 0;
  bool more = false;
};
IPv4Fields FieldsOf(const std::string& frame) {
  const auto byte = [&frame](std::size_t i) { return static_cast<std::uint8_t>(frame.at(i)); };
  const std::uint16_t word = static_cast<std::uint16_t>(byte(20) << 8 | byte(21));
  return {frame.substr(26, 4), frame.substr(30, 4), static_cast<std::uint16_t>((word & 0x1FFF) * 8), (word & 0x2000) != 0};
}

TEST(AnonymizeTask, FragmentsWithFramesBetweenThemGoOutInInputOrderWithOneReplacement) {
  struct Case {
    const char* name;
    bool reassemble;
  };
  for (const Case& c : {Case{"reassembled", true}, Case{"one by one", false}}) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = test::MemoryRun();
    params.AdvDoNotReassembleIPFragments = !c.reassemble;
    params.UDPRandomizePorts = true;
    params.UDPIgnoreSystemPorts = false;
    TaskRun run(params);
    const fs::path input =
        run.Write("in.pcap", PcapBytes({{kBase, UdpFragment(true, {11, 0, 2, 7}, 77)},
                                        {kBase + 1000, UdpFrame({11, 0, 2, 7}, {12, 51, 100, 9})},
                                        {kBase + 2000, UdpFrame({13, 0, 113, 5}, {12, 51, 100, 9})},
                                        {kBase + 3000, UdpFragment(false, {11, 0, 2, 7}, 77)},
                                        {kBase + 4000, UdpFrame({13, 0, 113, 5}, {12, 51, 100, 9})}}));
    ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
    ExpectSoundFile(run.lastOutput);
    const Output out = ReadOutput(run.lastOutput);
    ASSERT_EQ(out.frames.size(), 5U);
    EXPECT_EQ(out.micros, (std::vector<std::uint64_t>{kBase, kBase + 1000, kBase + 2000, kBase + 3000, kBase + 4000}));
    const IPv4Fields first = FieldsOf(out.frames[0]);
    const IPv4Fields between = FieldsOf(out.frames[1]);
    const IPv4Fields second = FieldsOf(out.frames[3]);
    EXPECT_NE(first.source, std::string("\x0B\x00\x02\x07", 4));
    EXPECT_EQ(second.source, first.source);
    EXPECT_EQ(between.source, first.source);
    EXPECT_EQ(second.destination, first.destination);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(first.offset, 0);
    EXPECT_FALSE(second.more);
    EXPECT_EQ(second.offset, 1480);
    // The replaced ports in the first piece.
    EXPECT_NE(out.frames[0].substr(34, 2), std::string("\x9C\x40", 2));
  }
}

TEST(AnonymizeTask, ALoneFragmentIsReleasedByTheTimeOutAndItsLateRestSanitisedAlone) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint64_t, int>> frames;  // time, 1 first piece, 2 second piece, 0 other frame
  };
  const std::vector<Case> cases = {
      {"released by a later frame", {{kBase, 1}, {kBase + 50'000, 0}, {kBase + 250'000, 0}, {kBase + 260'000, 0}}},
      {"released by the end of the file", {{kBase, 1}, {kBase + 10, 0}}},
      {"rest after the time-out", {{kBase, 1}, {kBase + 500'000, 0}, {kBase + 600'000, 2}, {kBase + 600'010, 0}}},
      {"rest first, then the first piece late", {{kBase, 2}, {kBase + 500'000, 1}, {kBase + 600'000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRun run;
    std::vector<std::pair<std::uint64_t, std::string>> frames;
    std::vector<std::uint64_t> times;
    for (const auto& [time, kind] : c.frames) {
      frames.emplace_back(time, kind == 0 ? UdpFrame({11, 0, 2, 7}, {12, 51, 100, 9}) : UdpFragment(kind == 1, {11, 0, 2, 7}, 99));
      times.push_back(time);
    }
    const fs::path input = run.Write("in.pcap", PcapBytes(frames));
    ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
    ExpectSoundFile(run.lastOutput);
    const Output out = ReadOutput(run.lastOutput);
    EXPECT_EQ(out.micros, times);
    for (const std::string& frame : out.frames) {
      EXPECT_NE(FieldsOf(frame).source, std::string("\x0B\x00\x02\x07", 4));
      EXPECT_EQ(FieldsOf(frame).source, FieldsOf(out.frames[0]).source);
    }
    EXPECT_TRUE(run.errors.empty());
  }
}

// A generator that gives out after its first draws (those of the first addresses): the next
// address to replace cannot be answered, so its frame fails.
class GeneratorThatGivesOut final : public tRandomSource {
public:
  std::uint64_t NextBits() override {
    if (++draws_ > kDraws) throw Error("the random generator gave out");
    return 0x0A0B0C0D0E0F1011ULL;
  }

private:
  static constexpr int kDraws = 20;
  int draws_ = 0;
};

// Stopped or ended by an abort answer, the file is not complete: nothing under the output's
// name (a shorter file there would pass for the whole capture), nothing under a temporary name.
TEST(AnonymizeTask, AnAbortLeavesNoOutput) {
  struct Case {
    const char* name;
    bool fromErrorHandler;
  };
  for (const Case& c : {Case{"abort requested", false}, Case{"abort answered to a frame error", true}}) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = test::MemoryRun();
    params.EthernetDoReplace = false;
    TaskRun run(params, std::make_unique<GeneratorThatGivesOut>());
    std::vector<std::pair<std::uint64_t, std::string>> frames;
    for (std::uint64_t i = 0; i < 200; ++i) {
      const std::uint8_t last = c.fromErrorHandler && i >= 100 ? 2 : 1;
      frames.emplace_back(kBase + i, UdpFrame({11, 0, 2, 1}, {11, 0, 2, last}));
    }
    const fs::path input = run.Write("in.pcap", PcapBytes(frames));
    const tTaskErrorCode result = run.Anonymize(input, "out", [&](tTaskProcessorAnonymize& processor) {
      if (c.fromErrorHandler) {
        processor.setOnErrorProcessingFrame(
            [](const tTracefileEntry*, std::uint64_t, tATErrorLocation, bool& abort) { abort = true; });
      } else {
        processor.setOnAdvancePercentageProcessed([](tTaskProcessor& sender, tTracefileEntry*, std::int32_t percent) {
          if (percent >= 50) sender.RequestAbort();
        });
      }
    });
    // The user's stop is an abort; only an abort answered to a frame error is a failure.
    EXPECT_EQ(result, c.fromErrorHandler ? ecFailure : ecAbort);
    std::vector<std::string> files;
    for (const auto& file : fs::directory_iterator(run.dir.path())) files.push_back(file.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"in.pcap"});
  }
}

TEST(AnonymizeTask, FrameErrorsWithoutAbortAreCountedAndTheRestWritten) {
  tAnonymizeParameters params = test::MemoryRun();
  params.EthernetDoReplace = false;
  TaskRun run(params, std::make_unique<GeneratorThatGivesOut>());
  const fs::path input = run.Write("in.pcap", PcapBytes({{kBase, UdpFrame({11, 0, 2, 1}, {11, 0, 2, 1})},
                                                         {kBase + 1, UdpFrame({11, 0, 2, 1}, {11, 0, 2, 9})},
                                                         {kBase + 2, UdpFrame({11, 0, 2, 1}, {11, 0, 2, 1})}}));
  EXPECT_EQ(run.Anonymize(input, "out"), ecSuccess);
  ASSERT_EQ(run.errors.size(), 1U);
  EXPECT_EQ(run.errors[0].first, 2U);
  EXPECT_EQ(run.errors[0].second, ateFrameProcessing);
  EXPECT_EQ(ReadOutput(run.dir / "out.pcapng").micros, (std::vector<std::uint64_t>{kBase, kBase + 2}));
}
}  // namespace
}  // namespace vvd
