// The anonymisation task on small capture files: what is written where (never over the input,
// an existing target by the overwrite setting), the section header and interface names of the
// output, fragmented packets held and written in order, and what an abort leaves behind.
#include "tasks/task_processor_anonymize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anonymization/replacement_manager_support.h"
#include "base/base_records.h"
#include "base/checksums.h"
#include "base/errors.h"
#include "fileset/tracefile_entry.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/capture_frame_walk.h"
#include "loader/loader_factory.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_option_text.h"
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
  ForEachLoaderFrame(*loader, [&](const tRawFrame& frame) {
    out.frames.emplace_back(reinterpret_cast<const char*>(frame.Data()), frame.FrameSize());
    out.micros.push_back(static_cast<std::uint64_t>(frame.Timestamp().datetime.seconds) * 1'000'000 +
                         static_cast<std::uint64_t>(frame.Timestamp().nanoseconds) / 1000);
  });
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
    notes = processor.Notes();
    return result;
  }

  tAnonymizeParameters params;
  test::ManagerRun manager;
  test::TempDir dir;
  std::vector<std::unique_ptr<tTracefileEntry>> entries;
  std::vector<std::pair<std::uint64_t, tATErrorLocation>> errors;
  std::string lastOutput;
  std::vector<std::string> notes;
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


// Frames of a link type no parser decodes are emptied, which is right, and said: each file's
// notes count them; the run is still a success. The next file starts its count afresh.
TEST(AnonymizeTask, FramesEmptiedForALinkTypeNotDecodedAreCountedPerFile) {
  TaskRun run;
  test::PcapBuilder loopback(test::PcapVariant::Standard, 0, 2, 4, 262144);
  std::string packet = std::string("\x02\x00\x00\x00", 4) + UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}).substr(14);
  for (std::uint32_t i = 0; i < 5; ++i) loopback.add(1'700'000'000, i * 1000, packet);
  const fs::path null = run.Write("loopback.pcap", loopback.bytes());
  ASSERT_EQ(run.Anonymize(null, "loopback_anon"), ecSuccess);
  EXPECT_EQ(run.notes, std::vector<std::string>{"link type 0 not decoded: 5 frames written without payload"});
  const Output out = ReadOutput(run.lastOutput);
  ASSERT_EQ(out.frames.size(), 5U);
  EXPECT_EQ(out.frames[0], "");
  EXPECT_TRUE(run.errors.empty());

  const fs::path ethernet = run.Write("ethernet.pcap", PcapBytes({{kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})}}));
  ASSERT_EQ(run.Anonymize(ethernet, "ethernet_anon"), ecSuccess);
  EXPECT_EQ(run.notes, std::vector<std::string>{});
}

// With payloads kept, a checksum behind IPv6 extension headers follows the replaced addresses;
// where payload strings replaced by texts of other lengths move the message away from it, the
// file's notes say how many frames keep a checksum that no longer matches.
TEST(AnonymizeTask, FramesThatKeepAChecksumThatNoLongerMatchesAreCountedPerFile) {
  tAnonymizeParameters params = test::MemoryRun();
  params.PayloadTruncateUnknownLayers = false;
  params.PayLoadDoReplaceStrings = true;
  params.PayloadDoNotEnforceSameLength = true;
  params.PayloadReplacementStrings = {{"secret", "s"}};
  TaskRun run(params);
  // UDP after a hop-by-hop header (next header 0): its payload is not decoded.
  const std::string text = "user=secret";
  test::Bytes udp = {0xd4, 0x31, 0x00, 0x35, 0x00, static_cast<std::uint8_t>(8 + text.size()), 0x12, 0x34};
  udp.insert(udp.end(), text.begin(), text.end());
  test::Bytes behind = {17, 0, 0x05, 0x02, 0x00, 0x00, 0x01, 0x00};
  behind.insert(behind.end(), udp.begin(), udp.end());
  test::FrameBuilder builder;
  builder.ethernet()
      .ipv6({.source = {0x2a, 0x00, 0x14, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}})
      .raw(test::RawSpec{.bytes = behind, .ipProtocol = 0});
  const std::string frame = Text(builder.build());
  const fs::path input = run.Write("hop.pcap", PcapBytes({{kBase, frame}, {kBase + 10, frame}}));
  ASSERT_EQ(run.Anonymize(input, "hop_anon"), ecSuccess);
  EXPECT_EQ(run.notes, std::vector<std::string>{"2 frames keep a checksum that no longer matches"});
  ExpectSoundFile(run.lastOutput);

  const fs::path plain = run.Write("plain.pcap", PcapBytes({{kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})}}));
  ASSERT_EQ(run.Anonymize(plain, "plain_anon"), ecSuccess);
  EXPECT_EQ(run.notes, std::vector<std::string>{});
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

// A target that exists is replaced by the overwrite setting and its handler. One that appears
// while the file is anonymised (another program, another task writing it) is checked again
// when the output is put in place: kept while the setting is off, as one found at the start
// is, and replaced while it is on. No temporary file stays.
TEST(AnonymizeTask, AnExistingTargetByTheOverwriteSettingAndItsHandler) {
  struct Case {
    const char* name;
    bool overwrite;
    int handler;  // 0 none, 1 answers "go on", 2 names another file
    bool appears;  // the target is written after the start, not before
    tTaskErrorCode result;
    bool targetReplaced;
  };
  const std::vector<Case> cases = {
      {"overwrite on", true, 0, false, ecSuccess, true},
      {"overwrite off: skipped", false, 0, false, ecAbort, false},
      {"handler overrides", false, 1, false, ecSuccess, true},
      {"handler names another file", true, 2, false, ecSuccess, false},
      {"appears, overwrite on: replaced", true, 0, true, ecSuccess, true},
      {"appears, overwrite off: kept", false, 0, true, ecAbort, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = test::MemoryRun();
    params.OverwriteExistingTarget = c.overwrite;
    TaskRun run(params);
    const fs::path input = run.Write("in.pcap", PcapBytes({{kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2})}}));
    const fs::path target = run.dir / "out.pcapng";
    if (!c.appears) run.Write("out.pcapng", "old");
    bool presetAbort = false;
    bool skipped = false;
    const tTaskErrorCode result = run.Anonymize(input, "out", [&](tTaskProcessorAnonymize& processor) {
      // After the target was looked for, before anything is read.
      if (c.appears) processor.setOnStartProcessingFile([&](tTracefileEntry*) { run.Write("out.pcapng", "old"); });
      processor.setOnSkippingFile([&](tTracefileEntry*) { skipped = true; });
      if (c.handler == 0) return;
      processor.setOnQueryTargetFileExists([&](tTracefileEntry*, std::string& name, bool& abortFile) {
        presetAbort = abortFile;
        if (c.handler == 1) abortFile = false;
        if (c.handler == 2) name = (run.dir / "other.pcapng").string();
      });
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(skipped, c.result == ecAbort);
    EXPECT_EQ(test::ReadFileBytes(target) != "old", c.targetReplaced);
    if (c.targetReplaced) {
      EXPECT_EQ(ReadOutput(target).frames.size(), 1U);
    }
    for (const auto& file : fs::directory_iterator(run.dir.path())) EXPECT_NE(file.path().extension(), ".tmp");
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

// A section comment that the mark of the anonymisation makes longer than its option holds keeps
// the mark, this program's own record of what it did, whole: the input's comment before it is cut
// at a character boundary and ends with a line that says so, instead of the mark being lost.
TEST(AnonymizeTask, ASectionCommentTheMarkMakesTooLongKeepsTheMarkAndCutsTheInputsComment) {
  tAnonymizeParameters params = test::MemoryRun();
  params.PCAPngDoReplace = true;
  params.PCAPngSanitizeCommentsScope = scsNone;
  TaskRun run(params);
  PcapngBuilder builder;
  // Two-byte letters up to 20 bytes short of the most an option holds.
  std::string comment;
  while (comment.size() + 2 <= kMaxOptionValueLength - 20) comment += "\xC3\xA9";
  builder.section({PcapngBuilder::Text(1, comment)});
  builder.interface(1, 65535, {});
  builder.enhanced(0, kBase, UdpFrame({11, 0, 2, 1}, {12, 51, 100, 2}));
  const fs::path input = run.Write("in.pcapng", builder.bytes());
  ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
  ExpectSoundFile(run.lastOutput);
  const Output out = ReadOutput(run.lastOutput);
  ASSERT_EQ(out.comments.size(), 1U);
  const std::string marker = "\r\n[Comment cut here: a section comment holds at most 65,535 bytes]";
  const std::string mark = "\r\n" + AnonymizedHeaderText();
  // Every whole letter that leaves room for the marker and the mark.
  std::string kept;
  while (kept.size() + 2 <= kMaxOptionValueLength - marker.size() - mark.size()) kept += "\xC3\xA9";
  EXPECT_TRUE(out.comments[0] == kept + marker + mark) << out.comments[0].substr(kept.size() - 10);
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

// Fragments handled by reassembly and, with it switched off, one by one.
struct ReassemblyCase {
  const char* name;
  bool reassemble;
};
constexpr ReassemblyCase kReassemblyCases[] = {{"reassembled", true}, {"one by one", false}};

TEST(AnonymizeTask, FragmentsWithFramesBetweenThemGoOutInInputOrderWithOneReplacement) {
  for (const ReassemblyCase& c : kReassemblyCases) {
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

// Pieces of unequal sizes (a small one in the middle) come back each as long as it was and
// where it was, none overlapping the next.
TEST(AnonymizeTask, IPv4FragmentsOfUnequalSizesKeepTheirSizes) {
  test::Bytes datagram = {0x9C, 0x40, 0x00, 0x35, 0x07, 0xD8, 0x00, 0x00};  // ports 40000 -> 53, length 2,008
  for (int i = 0; i < 2000; ++i) datagram.push_back(static_cast<std::uint8_t>(i % 251));
  const std::pair<std::size_t, std::size_t> pieces[] = {{0, 1480}, {1480, 1488}, {1488, 2008}};
  std::vector<std::pair<std::uint64_t, std::string>> frames;
  for (const auto& [from, to] : pieces) {
    test::FrameBuilder builder;
    builder.ethernet()
        .ipv4({.source = {11, 0, 2, 7}, .destination = {12, 51, 100, 9}, .identification = 55,
               .moreFragments = to < datagram.size(), .fragmentOffset = static_cast<std::uint16_t>(from)})
        .raw(test::RawSpec{.bytes = test::Bytes(datagram.begin() + static_cast<std::ptrdiff_t>(from),
                                                datagram.begin() + static_cast<std::ptrdiff_t>(to)),
                           .ipProtocol = 17});
    frames.emplace_back(kBase + frames.size(), Text(builder.build()));
  }
  TaskRun run;
  const fs::path input = run.Write("in.pcap", PcapBytes(frames));
  ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
  ExpectSoundFile(run.lastOutput);
  const Output out = ReadOutput(run.lastOutput);
  ASSERT_EQ(out.frames.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string& frame = out.frames[i];
    const std::size_t totalLength = std::size_t{static_cast<std::uint8_t>(frame.at(16))} << 8 | static_cast<std::uint8_t>(frame.at(17));
    EXPECT_EQ(totalLength, 20 + pieces[i].second - pieces[i].first);
    EXPECT_EQ(FieldsOf(frame).offset, pieces[i].first);
    EXPECT_EQ(FieldsOf(frame).more, i < 2);
    EXPECT_NE(FieldsOf(frame).source, std::string("\x0B\x00\x02\x07", 4));
  }
}

// The header checksum of each piece of a fragmented packet keeps its verdict as captured, as an
// unfragmented packet's does: a wrong one stays wrong (a 0 or 0xFFFF too) unless the setting
// fixes all, a right one is right for the new addresses, and "keep" writes the value captured.
TEST(AnonymizeTask, EachFragmentKeepsItsHeaderChecksumVerdict) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> checksum;  // nullopt: right
    tRecalculateCRCMode mode;
    bool rightAfter;
  };
  const Case cases[] = {
      {"right, keep bad ones bad", std::nullopt, rcmKeepBadCRC, true},
      {"wrong 0x0000, keep bad ones bad", 0x0000, rcmKeepBadCRC, false},
      {"wrong 0xFFFF, keep bad ones bad", 0xFFFF, rcmKeepBadCRC, false},
      {"wrong 0x1234, keep bad ones bad", 0x1234, rcmKeepBadCRC, false},
      {"wrong 0x0000, fix all", 0x0000, rcmFixAll, true},
      {"wrong 0x1234, fix all", 0x1234, rcmFixAll, true},
      {"wrong 0x1234, keep", 0x1234, rcmKeepCRC, false},
  };
  const auto headerRight = [](const std::string& frame) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    return OnesComplementSum(std::span<const std::uint8_t>(bytes + 14, 20)) == 0xFFFF;
  };
  test::Bytes datagram = {0x9C, 0x40, 0x00, 0x35, 0x05, 0xC8, 0x00, 0x00};  // ports 40000 -> 53, length 1,480
  for (int i = 0; i < 1472; ++i) datagram.push_back(static_cast<std::uint8_t>(i % 251));
  const std::pair<std::size_t, std::size_t> pieces[] = {{0, 512}, {512, 1024}, {1024, 1480}};
  for (const Case& c : cases) {
    for (const ReassemblyCase& r : kReassemblyCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + r.name);
      std::vector<std::pair<std::uint64_t, std::string>> frames;
      for (const auto& [from, to] : pieces) {
        test::FrameBuilder builder;
        builder.ethernet()
            .ipv4({.source = {11, 0, 2, 7}, .destination = {12, 51, 100, 9}, .identification = 91,
                   .moreFragments = to < datagram.size(), .fragmentOffset = static_cast<std::uint16_t>(from),
                   .checksum = c.checksum})
            .raw(test::RawSpec{.bytes = test::Bytes(datagram.begin() + static_cast<std::ptrdiff_t>(from),
                                                    datagram.begin() + static_cast<std::ptrdiff_t>(to)),
                               .ipProtocol = 17});
        frames.emplace_back(kBase + frames.size(), Text(builder.build()));
        ASSERT_EQ(headerRight(frames.back().second), !c.checksum.has_value());
      }
      tAnonymizeParameters params = test::MemoryRun();
      params.AdvDoNotReassembleIPFragments = !r.reassemble;
      params.IPv4RecalculateCRCMode = c.mode;
      TaskRun run(params);
      const fs::path input = run.Write("in.pcap", PcapBytes(frames));
      ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
      const Output out = ReadOutput(run.lastOutput);
      ASSERT_EQ(out.frames.size(), 3U);
      for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(FieldsOf(out.frames[i]).source, std::string("\x0B\x00\x02\x07", 4)) << "the address is replaced";
        EXPECT_EQ(headerRight(out.frames[i]), c.rightAfter);
        if (c.mode == rcmKeepCRC) {
          EXPECT_EQ(out.frames[i].substr(24, 2), frames[i].second.substr(24, 2));
        }
        if (c.checksum == 0x0000 && c.mode == rcmKeepBadCRC) {
          EXPECT_EQ(out.frames[i].substr(24, 2), std::string(2, '\0')) << "a 0 the card was to fill in stays 0";
        }
      }
    }
  }
}

// An ICMPv6 echo request of 1,500 data bytes (a message of 1,508) sent as two IPv6 fragments of
// 1,448 and 60 bytes: frames of 1,510 and 122 bytes. The message and its checksum are those of
// the whole packet.
constexpr std::size_t kEchoMessage = 8 + 1500, kFirstPiece = 1448;
const test::IPv6Bytes kEchoSource{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x01};
const test::IPv6Bytes kEchoDestination{0x2a, 0x03, 0x28, 0x80, 0xf1, 0x2d, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x02};

std::vector<std::string> EchoFragments() {
  test::Bytes data;
  for (std::size_t i = 0; i < 1500; ++i) data.push_back(static_cast<std::uint8_t>(i % 253));
  const test::Bytes whole = test::FrameBuilder()
                                .ethernet()
                                .ipv6({.source = kEchoSource, .destination = kEchoDestination})
                                .icmpv6({.type = 128, .rest = 0x12340001})
                                .payload(data)
                                .build();
  std::vector<std::string> pieces;
  for (const auto& [from, to] : {std::pair{std::size_t{0}, kFirstPiece}, std::pair{kFirstPiece, kEchoMessage}}) {
    test::Bytes frame(whole.begin(), whole.begin() + 54);
    frame[18] = static_cast<std::uint8_t>((8 + to - from) >> 8);  // payload length
    frame[19] = static_cast<std::uint8_t>(8 + to - from);
    frame[20] = 44;  // fragment header
    const std::uint16_t offsetAndMore = static_cast<std::uint16_t>(from | (to < kEchoMessage ? 1 : 0));
    const test::Bytes fragmentHeader = {58, 0, static_cast<std::uint8_t>(offsetAndMore >> 8),
                                        static_cast<std::uint8_t>(offsetAndMore), 0xCA, 0xFE, 0x00, 0x07};
    frame.insert(frame.end(), fragmentHeader.begin(), fragmentHeader.end());
    frame.insert(frame.end(), whole.begin() + 54 + static_cast<std::ptrdiff_t>(from), whole.begin() + 54 + static_cast<std::ptrdiff_t>(to));
    pieces.push_back(Text(frame));
  }
  return pieces;
}

// The one's-complement sum of bytes as big-endian words.
std::uint32_t Folded(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum);
}

TEST(AnonymizeTask, IPv6FragmentsKeepTheirSizesAndOffsetsAndOneReplacement) {
  for (const ReassemblyCase& c : kReassemblyCases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = test::MemoryRun();
    params.AdvDoNotReassembleIPFragments = !c.reassemble;
    // One by one, the second piece's data are no message the sanitiser reads: kept, not cut.
    params.PayloadTruncateUnknownLayers = c.reassemble;
    TaskRun run(params);
    const std::vector<std::string> pieces = EchoFragments();
    ASSERT_EQ(pieces[0].size(), 1510U);
    const fs::path input = run.Write("in.pcap", PcapBytes({{kBase, pieces[0]}, {kBase + 10, pieces[1]}}));
    ASSERT_EQ(run.Anonymize(input, "out"), ecSuccess);
    ExpectSoundFile(run.lastOutput);
    EXPECT_TRUE(run.errors.empty());
    const Output out = ReadOutput(run.lastOutput);
    ASSERT_EQ(out.frames.size(), 2U);

    // By hand: every piece as long as it was, where it was, with the replaced addresses.
    std::string message;
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const std::string& frame = out.frames[i];
      ASSERT_EQ(frame.size(), pieces[i].size());
      const auto byte = [&frame](std::size_t at) { return static_cast<std::uint8_t>(frame.at(at)); };
      EXPECT_EQ(byte(20), 44);
      EXPECT_EQ(std::size_t{byte(18)} << 8 | byte(19), frame.size() - 54);
      EXPECT_EQ(frame.substr(54, 2), pieces[i].substr(54, 2)) << "next header 58";
      EXPECT_EQ(frame.substr(56, 2), pieces[i].substr(56, 2)) << "offset " << (i == 0 ? 0 : kFirstPiece) << " and more-fragments";
      EXPECT_EQ(frame.substr(58, 4), pieces[i].substr(58, 4)) << "identification";
      EXPECT_NE(frame.substr(22, 16), pieces[i].substr(22, 16));
      EXPECT_NE(frame.substr(38, 16), pieces[i].substr(38, 16));
      EXPECT_EQ(frame.substr(22, 32), out.frames[0].substr(22, 32)) << "the same replacements in every piece";
      message += frame.substr(62);
    }
    ASSERT_EQ(message.size(), kEchoMessage);
    EXPECT_EQ(message.substr(0, 1), "\x80");
    EXPECT_EQ(message.substr(4, 4), std::string("\x12\x34\x00\x01", 4));
    // The message's checksum verifies over the packet as written: computed over the rebuilt
    // packet, or followed through the changes of the first piece (addresses, echo data zeroed).
    std::uint64_t sum = kEchoMessage + 58;
    const std::string pseudo = out.frames[0].substr(22, 32) + message;
    for (std::size_t i = 0; i + 1 < pseudo.size(); i += 2)
      sum += static_cast<std::uint64_t>(static_cast<std::uint8_t>(pseudo[i]) << 8 | static_cast<std::uint8_t>(pseudo[i + 1]));
    EXPECT_EQ(Folded(sum), 0xFFFFU);

    // An independent reader reassembles the pieces into the echo request of 1,500 data bytes.
    if (!test::HaveTshark()) continue;
    const test::ProgramRun read =
        test::RunProgram("/usr/bin/tshark", {"-n", "-r", run.lastOutput, "-Y", "icmpv6", "-T", "fields", "-e",
                                             "ipv6.reassembled.length", "-e", "icmpv6.echo.identifier", "-e",
                                             "data.len", "-e", "icmpv6.checksum.status"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, "1508\t0x1234\t1500\t1\n");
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

// A write error names the input frame whose bytes the output refused, in the event and in the
// text: frame 2 fails to be sanitised and is not written, so the output's second frame is the
// input's third, and the writer's count of its frames (2) names no frame of the input. Frames
// written at once (PCAP input) and frames listed for the writer's flush (PCAPng input) alike.
TEST(AnonymizeTask, AWriteErrorNamesTheInputFrameNotTheOutputsCount) {
  const std::vector<std::pair<std::uint64_t, std::string>> frames = {
      {kBase, UdpFrame({11, 0, 2, 1}, {11, 0, 2, 1})},
      {kBase + 1, UdpFrame({11, 0, 2, 1}, {11, 0, 2, 9})},
      {kBase + 2, UdpFrame({11, 0, 2, 1}, {11, 0, 2, 1})}};
  std::vector<test::PacketSpec> packets;
  for (const auto& [micros, data] : frames) packets.push_back({0, micros, data});
  for (const bool pcapng : {false, true}) {
    SCOPED_TRACE(pcapng ? "PCAPng" : "PCAP");
    tAnonymizeParameters params = test::MemoryRun();
    params.EthernetDoReplace = false;
    const std::string name = pcapng ? "in.pcapng" : "in.pcap";
    const std::string bytes = pcapng ? test::NamedInterfacePcapng({{"eth0"}}, packets) : PcapBytes(frames);
    // Where the output's second frame lies, from a run the disk does not stop.
    std::size_t lastBlock = 0;
    {
      TaskRun whole(params, std::make_unique<GeneratorThatGivesOut>());
      ASSERT_EQ(whole.Anonymize(whole.Write(name, bytes), "out"), ecSuccess);
      const std::vector<std::size_t> blocks = test::PacketBlockOffsets(test::ReadFileBytes(whole.dir / "out.pcapng"));
      ASSERT_EQ(blocks.size(), 2U);
      lastBlock = blocks[1];
    }
    TaskRun run(params, std::make_unique<GeneratorThatGivesOut>());
    const fs::path input = run.Write(name, bytes);
    std::vector<std::string> texts;
    tTaskErrorCode result = ecSuccess;
    {
      const test::ScopedFileSizeLimit limit(lastBlock + 16);
      result = run.Anonymize(input, "out", [&](tTaskProcessorAnonymize& processor) {
        processor.setOnErrorProcessingFrame(
            [&](const tTracefileEntry*, std::uint64_t index, tATErrorLocation where, bool&) {
              run.errors.push_back({index, where});
              texts.push_back(processor.LastErrorText());
            });
      });
    }
    EXPECT_EQ(result, ecFailure);
    EXPECT_EQ(run.errors, (std::vector<std::pair<std::uint64_t, tATErrorLocation>>{{2, ateFrameProcessing},
                                                                                  {3, ateWriter}}));
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[1], "Error writing frame 2 to file \"" + (run.dir / "out.pcapng").string() +
                            "\": File too large. Frame 3 of \"" + input.string() + "\"");
    std::vector<std::string> files;
    for (const auto& file : fs::directory_iterator(run.dir.path())) files.push_back(file.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{name});
  }
}

}  // namespace
}  // namespace vvd
