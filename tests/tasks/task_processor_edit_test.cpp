// The edit task run on small hand-made files: section comments, interfaces whose link type the
// edit changes, reordering of the whole file, frame and read errors answered both ways, and
// stopping. Every output is checked by the strict block walker and, where installed, by tshark.
#include "tasks/task_processor_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/errors.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/pcap_builder.h"
#include "loader/pcap_loader.h"
#include "parser/frame_builder.h"
#include "platform/file_info.h"
#include "platform/version.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::PcapBuilder;
using test::PcapngBuilder;
using test::PcapRecord;
using test::PcapVariant;

constexpr std::uint32_t kSeconds = 1'700'000'000;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Word(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// An IPv4/UDP packet with a marker in its payload.
std::string IPv4Packet(std::uint8_t marker) {
  return AsText(test::FrameBuilder().ipv4().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(12, marker).build());
}

// A cooked-capture frame sent by us (six-byte address) carrying IPv4.
std::string CookedFrame(std::uint8_t marker) {
  return Word(4) + Word(1) + Word(6) + std::string("\x02\x00\x00\x00\x00\x07\x00\x00", 8) + Word(0x0800) +
         IPv4Packet(marker);
}

// A cooked header cut short: no parser can make Ethernet of it, it stays cooked and is reported.
std::string ShortCookedFrame() { return Word(4) + Word(1) + Word(6) + std::string("\x02\x00\x00", 3); }

// Three cooked frames, the second cut short inside its header.
std::string CookedCaptureWithShortFrame(PcapVariant variant) {
  PcapBuilder builder(variant, 113);
  builder.add({kSeconds, 1, CookedFrame(1)});
  builder.add({kSeconds, 2, ShortCookedFrame()});
  builder.add({kSeconds, 3, CookedFrame(3)});
  return builder.bytes();
}

std::string TaggedFrame(std::uint8_t marker) {
  return AsText(test::FrameBuilder().ethernet().vlan({.id = 10}).ipv4().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(12, marker).build());
}

// A tagged frame carried in a GRE tunnel: its tag is the tunnel's payload.
std::string TunnelledTaggedFrame() {
  return AsText(test::FrameBuilder()
                    .ethernet()
                    .ipv4()
                    .raw(test::RawSpec{{0, 0, 0x65, 0x58}, {}, 47})
                    .ethernet()
                    .vlan({.id = 30})
                    .ipv4()
                    .udp({.sourcePort = 40000, .destinationPort = 40001})
                    .payload(12, 9)
                    .build());
}

// tshark's protocol list of every frame, one per line.
std::string PeerProtocols(const fs::path& path) {
  const test::ProgramRun run =
      test::RunProgram("/usr/bin/tshark", {"-n", "-r", path.string(), "-T", "fields", "-e", "frame.protocols"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(test::PeerWarnings(run.err), "");
  return run.out;
}

struct ErrorReport {
  std::uint64_t frame = 0;
  tATErrorLocation location = ateUnknown;
};

// One input file in a folder of its own and one edit run over it.
class EditRun {
public:
  EditRun(const std::string& inputName, const std::string& bytes) : input_(dir_ / inputName) {
    dir_.writeFile(inputName, bytes);
    entry_ = test::ListEntry(input_);
    output_.initialize(ltAbsoluteDirectory, input_.string(), (dir_ / "out").string(), "edited");
  }

  tTaskErrorCode Run(const tEditParameters& parameters, bool abortOnError = false,
                     const std::function<void(tTaskProcessorEdit&)>& prepare = {}) {
    tTaskProcessorEdit task(entry_.get(), output_, parameters);
    task.setOnErrorProcessingFrame(
        [&](const tTracefileEntry*, std::uint64_t frame, tATErrorLocation location, bool& abort) {
          errors.push_back({frame, location});
          abort = abortOnError;
        });
    if (prepare) prepare(task);
    const tTaskErrorCode result = task.Execute();
    errorCount = task.ErrorCount();
    outputFile = task.OutputFile();
    notes = task.Notes();
    return result;
  }

  // The written file, walked strictly (an error fails the test).
  test::WalkedSection Walked() const {
    const test::WalkResult walked = test::WalkPcapng(ReadAll(outputFile));
    EXPECT_EQ(walked.error, "");
    EXPECT_EQ(walked.sections.size(), 1u);
    return walked.sections.empty() ? test::WalkedSection{} : walked.sections.front();
  }
  // Files of the output folder.
  std::vector<std::string> OutputFolder() const {
    std::vector<std::string> names;
    if (fs::exists(dir_ / "out"))
      for (const auto& item : fs::directory_iterator(dir_ / "out")) names.push_back(item.path().filename().string());
    return names;
  }

  tOutputlocation& Output() { return output_; }

  std::vector<ErrorReport> errors;
  std::int64_t errorCount = 0;
  std::vector<std::string> notes;
  std::string outputFile;
  const fs::path& Dir() const { return dir_.path(); }

private:
  test::TempDir dir_;
  fs::path input_;
  std::unique_ptr<tTracefileEntry> entry_;
  tOutputlocation output_;
};

std::string CommentHead() {
  return "Corvane v" + platform::OwnVersionText() + " performed the following editing steps:\r\n";
}

TEST(EditTask, SectionCommentOfTheEditingSteps) {
  const std::string vlanSteps = CommentHead() + " - Removing all VLAN headers\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> inputComments;
    bool fixEtherTypesOnly;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"one line", {"captured at the edge"}, false, {"captured at the edge\r\n" + vlanSteps}},
      {"two lines: appended to both", {"first", "second"}, false, {"first\r\n" + vlanSteps, "second\r\n" + vlanSteps}},
      {"none: the steps alone", {}, false, {vlanSteps}},
      {"FixEtherTypes only: no comment", {"kept as it is"}, true, {"kept as it is"}},
      {"FixEtherTypes only, none in the input", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapngBuilder builder;
    PcapngBuilder::Options options;
    for (const std::string& line : c.inputComments) options.push_back(PcapngBuilder::Text(1, line));
    builder.section(options);
    builder.interface(1);
    builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000, TaggedFrame(1));
    EditRun run("in.pcapng", builder.bytes());
    tEditParameters parameters;
    parameters.AddSHBComment = true;
    parameters.RemoveVLANs = !c.fixEtherTypesOnly;
    parameters.FixEtherTypes = c.fixEtherTypesOnly;
    ASSERT_EQ(run.Run(parameters), ecSuccess);
    EXPECT_EQ(run.Walked().comments, c.expected);
  }
}

TEST(EditTask, SectionCommentOfAPcapInput) {
  PcapBuilder builder(PcapVariant::Standard, 1);
  builder.add({kSeconds, 0, TaggedFrame(1)});
  EditRun run("in.pcap", builder.bytes());
  tEditParameters parameters;
  parameters.AddSHBComment = parameters.RemoveVLANs = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  const test::WalkedSection section = run.Walked();
  EXPECT_EQ(section.comments, (std::vector<std::string>{CommentHead() + " - Removing all VLAN headers\r\n"}));
  ASSERT_EQ(section.packets.size(), 1u);
  EXPECT_EQ(section.packets[0].data.size(), TaggedFrame(1).size() - 4);
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile), "eth:ethertype:ip:udp:data\n");
  }
}

// Double-tagged frames over PPPoE (no parser decodes PPPoE) lose their tags like those over IP;
// tags inside a tunnel are the tunnel's payload and stay. The file says how many frames kept
// their tags and why, and so does the comment of its section, beside the step.
TEST(EditTask, VLANRemovalTakesEveryTagStackAndSaysWhichFramesKeptTheirTags) {
  const std::string ip = IPv4Packet(7);
  const std::string pppoe = std::string("\x11\x00\x12\x34", 4) + Word(static_cast<std::uint16_t>(ip.size() + 2)) +
                            Word(0x0021) + ip;
  const std::string macs = std::string("\x00\x11\x22\x33\x44\x55\x00\x66\x77\x88\x99\xAA", 12);
  const std::string qinq = macs + Word(0x88A8) + Word(10) + Word(0x8100) + Word(20) + Word(0x8864) + pppoe;
  const std::string tunnelled = TunnelledTaggedFrame();
  PcapBuilder builder(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < 3; ++i) builder.add({kSeconds, i, qinq});
  builder.add({kSeconds, 3, tunnelled});
  EditRun run("qinq.pcap", builder.bytes());
  tEditParameters parameters;
  parameters.AddSHBComment = parameters.RemoveVLANs = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  EXPECT_EQ(run.errorCount, 0);
  EXPECT_EQ(run.notes, (std::vector<std::string>{"1 frame kept its VLAN tags: inside a tunnel"}));
  const test::WalkedSection section = run.Walked();
  EXPECT_EQ(section.comments, (std::vector<std::string>{CommentHead() + " - Removing all VLAN headers\r\n" +
                                                        "Exceptions:\r\n - 1 frame kept its VLAN tags: inside a tunnel\r\n"}));
  ASSERT_EQ(section.packets.size(), 4u);
  EXPECT_EQ(section.packets[0].data, macs + Word(0x8864) + pppoe);
  EXPECT_EQ(section.packets[3].data, tunnelled);
  if (test::HaveTshark()) {
    const std::string edited = "eth:ethertype:pppoes:ppp:ip:udp:data\n";
    EXPECT_EQ(PeerProtocols(run.outputFile),
              edited + edited + edited + "eth:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:udp:data\n");
  }
}

// Whatever carries them, frames a step left are notes, and the section comment lists every
// note under "Exceptions:": tags in the mirror of ERSPAN type I (no header of its own after GRE)
// stay inside their tunnel; MPLS shims on a PPP link go, the PPP protocol naming IPv4; a frame
// of a link type no parse of the edit decodes (Token Ring) is written as it was.
TEST(EditTask, TheExceptionsListEveryNoteWhateverLinkCarriesTheFrames) {
  const std::string mirror = std::string("\x00\x00\x88\xBE", 4) + TaggedFrame(5);
  const std::string erspan =
      AsText(test::FrameBuilder().ethernet().ipv4().raw(test::RawSpec{{mirror.begin(), mirror.end()}, {}, 47}).build());
  const std::string ppp = std::string("\xFF\x03", 2) + Word(0x0281) + std::string("\x00\x01\x01\x40", 4) + IPv4Packet(6);
  const std::string tokenRing = std::string("\x10\x40", 2) + std::string(12, '\x02') +
                                std::string("\xAA\xAA\x03\x00\x00\x00", 6) + Word(0x0800) + IPv4Packet(7);
  PcapngBuilder builder;
  builder.section();
  builder.interface(1);
  builder.interface(9);
  builder.interface(6);
  const std::uint64_t start = std::uint64_t{kSeconds} * 1'000'000;
  builder.enhanced(0, start, erspan);
  builder.enhanced(1, start + 1, ppp);
  builder.enhanced(0, start + 2, erspan);
  builder.enhanced(2, start + 3, tokenRing);
  EditRun run("links.pcapng", builder.bytes());
  tEditParameters parameters;
  parameters.AddSHBComment = parameters.RemoveVLANs = parameters.RemoveMPLSShims = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  EXPECT_EQ(run.errorCount, 0);
  const std::vector<std::string> notes = {"link type 6 not decoded: 1 frame written as it was",
                                          "2 frames kept their VLAN tags: inside a tunnel"};
  EXPECT_EQ(run.notes, notes);
  const test::WalkedSection section = run.Walked();
  EXPECT_EQ(section.comments, (std::vector<std::string>{CommentHead() + " - Removing all VLAN headers\r\n" +
                                                        " - Removing MPLS shims\r\nExceptions:\r\n - " + notes[0] +
                                                        "\r\n - " + notes[1] + "\r\n"}));
  ASSERT_EQ(section.packets.size(), 4u);
  EXPECT_EQ(section.packets[0].data, erspan);
  EXPECT_EQ(section.packets[1].data, std::string("\xFF\x03", 2) + Word(0x0021) + IPv4Packet(6));
  EXPECT_EQ(section.packets[3].data, tokenRing);
  if (test::HaveTshark()) {
    const std::string mirrored = "eth:ethertype:ip:gre:erspan:eth:ethertype:vlan:ethertype:ip:udp:data\n";
    EXPECT_EQ(PeerProtocols(run.outputFile), mirrored + "ppp:ip:udp:data\n" + mirrored + "tr:llc:ip:udp:data\n");
  }
}

// A PCAPng input keeps its comment lines: each gets the steps and the exceptions; the file's
// other blocks and frames are as the edit wrote them.
TEST(EditTask, TheExceptionsFollowTheStepsInEveryCommentLine) {
  const std::string tunnelled = TunnelledTaggedFrame();
  PcapngBuilder builder;
  builder.section({PcapngBuilder::Text(1, "first"), PcapngBuilder::Text(1, "second")});
  builder.interface(1);
  builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000, TaggedFrame(1));
  builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000 + 1, tunnelled);
  builder.enhanced(0, std::uint64_t{kSeconds} * 1'000'000 + 2, tunnelled);
  EditRun run("in.pcapng", builder.bytes());
  tEditParameters parameters;
  parameters.AddSHBComment = parameters.RemoveVLANs = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  EXPECT_EQ(run.notes, (std::vector<std::string>{"2 frames kept their VLAN tags: inside a tunnel"}));
  const std::string steps =
      CommentHead() + " - Removing all VLAN headers\r\nExceptions:\r\n - 2 frames kept their VLAN tags: inside a tunnel\r\n";
  const test::WalkedSection section = run.Walked();
  EXPECT_EQ(section.comments, (std::vector<std::string>{"first\r\n" + steps, "second\r\n" + steps}));
  ASSERT_EQ(section.packets.size(), 3u);
  EXPECT_EQ(section.packets[0].data.size(), TaggedFrame(1).size() - 4);
  EXPECT_EQ(section.packets[2].data, tunnelled);
}

// A tag that another step brings to the front goes too: a cooked header that carries a tag
// becomes Ethernet with that tag, which the VLAN step then removes.
TEST(EditTask, TagsThatAnotherStepBringsOutAreRemovedToo) {
  const std::string cookedWithTag = Word(0) + Word(1) + Word(6) + std::string("\x02\x00\x00\x00\x00\x07", 6) +
                                    Word(0x8100) + Word(0x2005) + Word(0) + Word(0x0800) + IPv4Packet(3);
  PcapBuilder builder(PcapVariant::Standard, 113);
  builder.add({kSeconds, 0, cookedWithTag});
  EditRun run("cooked-tagged.pcap", builder.bytes());
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = parameters.RemoveVLANs = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  EXPECT_EQ(run.notes, std::vector<std::string>{});
  const test::WalkedSection section = run.Walked();
  ASSERT_EQ(section.packets.size(), 1u);
  EXPECT_EQ(section.packets[0].data.substr(12), Word(0x0800) + IPv4Packet(3));
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile), "eth:ethertype:ip:udp:data\n");
  }
}

// A cooked PCAP becomes Ethernet; a frame too short to become Ethernet is a frame error, and
// answered "go on" it stays cooked, on an interface of its own link type, so every frame still
// reads right.
TEST(EditTask, CookedPcapBecomesEthernet) {
  EditRun run("cooked.pcap", CookedCaptureWithShortFrame(PcapVariant::Nanosecond));
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = true;
  parameters.ReplacementSLLMACAddress.RangeBytes = {0x02, 0, 0, 0, 0, 0x09};
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].frame, 2u);
  EXPECT_EQ(run.errors[0].location, ateFrameProcessing);
  EXPECT_EQ(run.errorCount, 1);
  const test::WalkedSection section = run.Walked();
  ASSERT_EQ(section.interfaces.size(), 2u);
  EXPECT_EQ(section.interfaces[0].linkType, 1);
  EXPECT_EQ(section.interfaces[1].linkType, 113);
  ASSERT_EQ(section.packets.size(), 3u);
  EXPECT_EQ(section.packets[0].interfaceId, 0u);
  EXPECT_EQ(section.packets[1].interfaceId, 1u);
  EXPECT_EQ(section.packets[2].interfaceId, 0u);
  // Destination: the replacement address; source: the cooked header's; then the ether type.
  EXPECT_EQ(section.packets[0].data.substr(0, 14),
            std::string("\x02\x00\x00\x00\x00\x09\x02\x00\x00\x00\x00\x07\x08\x00", 14));
  EXPECT_EQ(section.packets[0].data.substr(14), IPv4Packet(1));
  EXPECT_EQ(section.packets[1].data, ShortCookedFrame());
  // Nanosecond times stay nanoseconds.
  EXPECT_EQ(section.packets[2].timestamp - section.packets[0].timestamp, 2u);
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile), "eth:ethertype:ip:udp:data\nsll\neth:ethertype:ip:udp:data\n");
  }
}

TEST(EditTask, CookedInterfacesOfAPcapngBecomeEthernetTheOthersStay) {
  PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, {PcapngBuilder::Text(2, "eth0")});
  builder.interface(113, 65535, {PcapngBuilder::Text(2, "any")});
  builder.interface(101, 65535, {PcapngBuilder::Text(2, "tun0")});
  const std::uint64_t base = std::uint64_t{kSeconds} * 1'000'000;
  builder.enhanced(0, base + 1, TaggedFrame(1));
  builder.enhanced(1, base + 2, CookedFrame(2));
  builder.enhanced(2, base + 3, IPv4Packet(3));
  EditRun run("mixed.pcapng", builder.bytes());
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  const test::WalkedSection section = run.Walked();
  ASSERT_EQ(section.interfaces.size(), 3u);
  EXPECT_EQ(section.interfaces[0].linkType, 1);
  EXPECT_EQ(section.interfaces[1].linkType, 1);
  EXPECT_EQ(section.interfaces[2].linkType, 101);
  EXPECT_EQ(section.interfaces[0].name, "eth0");
  EXPECT_EQ(section.interfaces[1].name, "any");
  EXPECT_EQ(section.interfaces[2].name, "tun0");
  ASSERT_EQ(section.packets.size(), 3u);
  EXPECT_EQ(section.packets[0].data, TaggedFrame(1));  // no VLAN removal asked
  EXPECT_EQ(section.packets[1].interfaceId, 1u);
  EXPECT_EQ(section.packets[2].data, IPv4Packet(3));
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile), "eth:ethertype:vlan:ethertype:ip:udp:data\neth:ethertype:ip:udp:data\nraw:ip:udp:data\n");
  }
}

// Interfaces declared after the first packets (later in the section, or in a later section)
// are written when their first frame comes, with the link type the edit gives their frames.
TEST(EditTask, InterfacesMetLaterAreWrittenBeforeTheirFrames) {
  const std::uint64_t base = std::uint64_t{kSeconds} * 1'000'000;
  PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, {PcapngBuilder::Text(2, "eth0")});
  builder.enhanced(0, base + 1, TaggedFrame(1));
  builder.interface(113, 65535, {PcapngBuilder::Text(2, "any")});
  builder.enhanced(1, base + 2, CookedFrame(2));
  builder.section();
  builder.interface(113, 65535, {PcapngBuilder::Text(2, "lo")});
  builder.enhanced(0, base + 3, CookedFrame(3));
  builder.enhanced(0, base + 4, ShortCookedFrame());
  EditRun run("late.pcapng", builder.bytes());
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = parameters.RemoveVLANs = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  // Only the cut cooked frame could not be edited.
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].frame, 4u);
  const test::WalkedSection section = run.Walked();
  ASSERT_EQ(section.packets.size(), 4u);
  std::vector<std::string> names;
  for (const auto& packet : section.packets) {
    ASSERT_LT(packet.interfaceId, section.interfaces.size());
    names.push_back(section.interfaces[packet.interfaceId].name + "/" +
                    std::to_string(section.interfaces[packet.interfaceId].linkType));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"eth0/1", "any/1", "lo/1", "lo/113"}));
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile),
              "eth:ethertype:ip:udp:data\neth:ethertype:ip:udp:data\neth:ethertype:ip:udp:data\nsll\n");
  }
}

TEST(EditTask, RawIPPcapWithCookedReplacementStaysRawIP) {
  PcapBuilder builder(PcapVariant::Standard, 101);
  builder.add({kSeconds, 0, IPv4Packet(1)});
  EditRun run("raw.pcap", builder.bytes());
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = parameters.RemoveJuniperHeader = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  const test::WalkedSection section = run.Walked();
  ASSERT_EQ(section.interfaces.size(), 1u);
  EXPECT_EQ(section.interfaces[0].linkType, 101);
  ASSERT_EQ(section.packets.size(), 1u);
  EXPECT_EQ(section.packets[0].data, IPv4Packet(1));
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile), "raw:ip:udp:data\n");
  }
}

// Juniper frames whose layer 2 was stripped become raw IP of their version without a pseudo
// header: each version on an interface of its own link type, the renamed name on every one.
TEST(EditTask, JuniperWithoutPseudoHeaderWritesRawIPInterfaces) {
  const std::string juniper("\x4D\x47\x43\x02\x00\x00", 6);  // layer 2 stripped, no extensions
  const std::string ipv6 = AsText(test::FrameBuilder().ipv6().udp({.sourcePort = 40000, .destinationPort = 40001}).payload(8, 6).build());
  PcapBuilder builder(PcapVariant::Standard, 178);
  builder.add({kSeconds, 0, juniper + IPv4Packet(4)});
  builder.add({kSeconds, 1, juniper + ipv6});
  builder.add({kSeconds, 2, juniper + IPv4Packet(5)});
  EditRun run("juniper.pcap", builder.bytes());
  tEditParameters parameters;
  parameters.RemoveJuniperHeader = true;
  parameters.AddPseudoL2HeaderForJuniper = plmNone;
  parameters.ChangeIDBInterfaceName = true;
  parameters.IDBInterfaceNameValue = "edited";
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  const test::WalkedSection section = run.Walked();
  ASSERT_EQ(section.interfaces.size(), 3u);
  EXPECT_EQ(section.interfaces[0].linkType, 178);
  EXPECT_EQ(section.interfaces[1].linkType, 228);
  EXPECT_EQ(section.interfaces[2].linkType, 229);
  for (const auto& interface : section.interfaces) EXPECT_EQ(interface.name, "edited");
  ASSERT_EQ(section.packets.size(), 3u);
  EXPECT_EQ(section.packets[0].interfaceId, 1u);
  EXPECT_EQ(section.packets[1].interfaceId, 2u);
  EXPECT_EQ(section.packets[2].interfaceId, 1u);
  EXPECT_EQ(section.packets[1].data, ipv6);
  if (test::HaveTshark()) {
    EXPECT_EQ(PeerProtocols(run.outputFile), "ip:udp:data\nipv6:udp:data\nip:udp:data\n");
  }
}

// 12,000 frames whose times are a permutation of 0..11,999 ms come out in time order across
// the whole file (not in batches); frames of equal time keep their file order.
TEST(EditTask, ReorderingOrdersTheWholeFile) {
  constexpr std::uint32_t kFrames = 12'000;
  PcapBuilder builder(PcapVariant::Nanosecond, 1);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const std::uint32_t slot = (i * 7'919u) % kFrames;  // 7,919 is prime: every slot once
    std::string frame = test::MarkedFrame(0);
    frame.replace(20, 4, std::string{static_cast<char>(i >> 24), static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)});
    builder.add({kSeconds + slot / 1'000, (slot % 1'000) * 1'000'000, frame});
  }
  // Two frames of one instant, the second in the file after the first.
  builder.add({kSeconds, 500'000'000, std::string(60, '\x01')});
  builder.add({kSeconds, 500'000'000, std::string(60, '\x02')});
  EditRun run("shuffled.pcap", builder.bytes());
  tEditParameters parameters;
  parameters.ReorderFrames = parameters.AddSHBComment = true;
  ASSERT_EQ(run.Run(parameters), ecSuccess);
  const test::WalkedSection section = run.Walked();
  EXPECT_EQ(section.comments, (std::vector<std::string>{CommentHead() + " - Reordering frames by timestamp\r\n"}));
  ASSERT_EQ(section.packets.size(), kFrames + 2);
  std::set<std::string> seen;
  for (std::size_t i = 1; i < section.packets.size(); ++i)
    ASSERT_LE(section.packets[i - 1].timestamp, section.packets[i].timestamp) << "packet " << i;
  for (const auto& packet : section.packets) seen.insert(packet.data);
  EXPECT_EQ(seen.size(), kFrames + 2);
  // The equal pair follows the frame of slot 500 (also at .5 s), in file order.
  const auto first = std::find_if(section.packets.begin(), section.packets.end(),
                                  [](const test::WalkedPacket& p) { return p.data == std::string(60, '\x01'); });
  ASSERT_NE(first, section.packets.end());
  ASSERT_NE(first + 1, section.packets.end());
  EXPECT_EQ((first + 1)->data, std::string(60, '\x02'));
  EXPECT_EQ((first - 1)->timestamp, first->timestamp);
}

// 256 cooked interfaces, all written as Ethernet: a frame that stays cooked (its header cut
// short, which the cooked stage reports first) would need a 257th interface, so the writer
// stage fails for it.
std::string FullInterfaceFile(std::uint32_t goodBefore, std::uint32_t goodAfter) {
  PcapngBuilder builder;
  builder.section();
  for (int i = 0; i < 256; ++i) builder.interface(113);
  std::uint64_t time = std::uint64_t{kSeconds} * 1'000'000;
  for (std::uint32_t i = 0; i < goodBefore; ++i) builder.enhanced(0, ++time, CookedFrame(static_cast<std::uint8_t>(i)));
  builder.enhanced(7, ++time, ShortCookedFrame());
  for (std::uint32_t i = 0; i < goodAfter; ++i) builder.enhanced(0, ++time, CookedFrame(0xEE));
  return builder.bytes();
}

TEST(EditTask, AFrameErrorAnsweredGoOnDropsThatFrame) {
  EditRun run("full.pcapng", FullInterfaceFile(3, 2));
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = true;
  ASSERT_EQ(run.Run(parameters, false), ecSuccess);
  // Going on: the cooked stage could not edit frame 4, then the writer could not write it.
  EXPECT_EQ(run.errorCount, 2);
  ASSERT_EQ(run.errors.size(), 2u);
  for (const ErrorReport& error : run.errors) {
    EXPECT_EQ(error.frame, 4u);
    EXPECT_EQ(error.location, ateFrameProcessing);
  }
  const test::WalkedSection section = run.Walked();
  EXPECT_EQ(section.interfaces.size(), 256u);
  ASSERT_EQ(section.packets.size(), 5u);
  for (const auto& packet : section.packets) EXPECT_EQ(packet.data.substr(12, 2), std::string("\x08\x00", 2));
  if (test::HaveTshark()) {
    const std::string protocols = PeerProtocols(run.outputFile);
    EXPECT_EQ(std::count(protocols.begin(), protocols.end(), '\n'), 5);
    EXPECT_EQ(protocols.find("sll"), std::string::npos);
  }
}

// An output the file system refuses (a file-size limit stands for a full disk) fails its file
// once: the frames after the failure, those of interfaces met later included, are dropped
// without a question each (the writer is asked for nothing more), and nothing is left. The
// refused bytes were buffered long before the frame being written when the failure came to
// light: the error is the writer's and names no frame, not the frame at hand.
TEST(EditTask, AnOutputTheDiskRefusesIsReportedOnceNotForEveryLaterFrame) {
  // The failure comes to light when the writer's buffers reach the file (some megabytes), in
  // the first section; the second section's interface is met after it.
  const std::uint64_t base = std::uint64_t{kSeconds} * 1'000'000;
  PcapngBuilder builder;
  for (int section = 0; section < 2; ++section) {
    builder.section();
    builder.interface(1, 65535, {PcapngBuilder::Text(2, "eth" + std::to_string(section))});
    for (std::uint64_t i = 0; i < (section == 0 ? 8'000U : 100U); ++i)
      builder.enhanced(0, base + i, AsText(test::FrameBuilder().ethernet().ipv4().udp().payload(1'000, 7).build()));
  }
  EditRun run("two.pcapng", builder.bytes());
  {
    const test::ScopedFileSizeLimit limit(64 * 1024);
    try {
      run.Run(tEditParameters{}, false);
    } catch (const Error&) {
      // The output could not be written: the file fails.
    }
  }
  // The write that failed, and the output's failure when the run ends.
  ASSERT_FALSE(run.errors.empty());
  EXPECT_LE(run.errors.size(), 2U);
  for (const ErrorReport& error : run.errors) {
    EXPECT_EQ(error.frame, 0U);
    EXPECT_EQ(error.location, ateWriter);
  }
  EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{});
}

// A write error of an edited frame names the frame of the input it was made from, in the event
// and in the text, whichever stage made it anew (a new header, a new check sequence, what a
// tunnel carried): reordered by time, the frames reach a stage in another order than the
// input's, so a stage's count of its frames names another frame. The input's frames run
// backwards in time: the output's last frame, inside whose block the file-size limit lies, is
// the input's first, and the third a stage saw.
TEST(EditTask, AWriteErrorOfAnEditedFrameNamesItsInputFrame) {
  const std::string ip = IPv4Packet(5);
  const std::string macs("\x00\x11\x22\x33\x44\x55\x00\x66\x77\x88\x99\xAA", 12);
  const std::string label("\x00\x01\x01\x40", 4);  // label 16, bottom of the stack
  const std::string juniper("\x4D\x47\x43\x01\x00\x00", 6);
  test::Bytes greCarryingIP = {0, 0, 0x08, 0x00};
  greCarryingIP.insert(greCarryingIP.end(), ip.begin(), ip.end());
  struct Case {
    const char* name;
    std::uint32_t linkType;
    std::string frame;
    void (*set)(tEditParameters&);
  };
  const Case cases[] = {
      {"cooked header replaced", 113, CookedFrame(5), [](tEditParameters& p) { p.ReplaceCookedHdrWithEthernet = true; }},
      {"VLAN tag removed, check sequence computed anew", 1,
       AsText(test::FrameBuilder().ethernet().vlan({.id = 10}).ipv4().udp().payload(12, 5).fcs().build()),
       [](tEditParameters& p) { p.RemoveVLANs = true; }},
      {"MPLS shims removed", 1, macs + Word(0x8847) + label + ip, [](tEditParameters& p) { p.RemoveMPLSShims = true; }},
      {"GRE tunnel removed", 1,
       AsText(test::FrameBuilder().ethernet().ipv4().raw(test::RawSpec{greCarryingIP, {}, 47}).build()),
       [](tEditParameters& p) { p.RemoveGREHeader = true; }},
      {"Juniper header removed", 178, juniper + macs + Word(0x0800) + ip,
       [](tEditParameters& p) { p.RemoveJuniperHeader = true; }},
      {"ether type repaired", 1, macs + Word(0x1234) + Word(10) + Word(0x0800) + ip,
       [](tEditParameters& p) { p.FixEtherTypes = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapBuilder builder(PcapVariant::Standard, c.linkType);
    for (std::uint32_t i = 0; i < 3; ++i) builder.add({kSeconds + 3 - i, 0, c.frame});
    tEditParameters parameters;
    parameters.ReorderFrames = true;
    c.set(parameters);
    // Where the output's last frame lies, from a run the disk does not stop.
    std::size_t lastBlock = 0;
    std::string outputName;
    {
      EditRun whole("in.pcap", builder.bytes());
      ASSERT_EQ(whole.Run(parameters), ecSuccess);
      ASSERT_EQ(whole.errorCount, 0);
      const std::vector<std::size_t> blocks = test::PacketBlockOffsets(ReadAll(whole.outputFile));
      ASSERT_EQ(blocks.size(), 3U);
      lastBlock = blocks[2];
      outputName = fs::path(whole.outputFile).filename().string();
    }
    EditRun run("in.pcap", builder.bytes());
    std::vector<std::string> texts;
    tTaskErrorCode result = ecSuccess;
    {
      const test::ScopedFileSizeLimit limit(lastBlock + 16);
      try {
        result = run.Run(parameters, false, [&](tTaskProcessorEdit& task) {
          task.setOnErrorProcessingFrame(
              [&](const tTracefileEntry*, std::uint64_t frame, tATErrorLocation location, bool&) {
                run.errors.push_back({frame, location});
                texts.push_back(task.LastErrorText());
              });
        });
      } catch (const std::exception& raised) {
        ADD_FAILURE() << "the run raised: " << raised.what();
      }
    }
    EXPECT_EQ(result, ecFailure);
    ASSERT_EQ(run.errors.size(), 1U);
    EXPECT_EQ(run.errors[0].frame, 1U);
    EXPECT_EQ(run.errors[0].location, ateWriter);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0], "Error writing frame 3 to file \"" + (run.Dir() / "out" / outputName).string() +
                            "\": File too large. Frame 1 of \"" + (run.Dir() / "in.pcap").string() + "\"");
    EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{});
  }
}

// Abort: the file is not complete, so nothing stands under the output's name (5,000 frames
// were handed to the writer already; a shorter file there would pass for the whole capture).
TEST(EditTask, AFrameErrorAnsweredAbortEndsWithFailureAndNoOutput) {
  EditRun run("full.pcapng", FullInterfaceFile(5'003, 10));
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = true;
  EXPECT_EQ(run.Run(parameters, true), ecFailure);
  EXPECT_EQ(run.errorCount, 1);
  EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{});
}

// The edit was asked for and could not be done on a frame: answered "abort", the run fails,
// nothing is written, and the error names the input file.
TEST(EditTask, ACookedFrameCutShortAnsweredAbortEndsWithFailure) {
  EditRun run("cooked.pcap", CookedCaptureWithShortFrame(PcapVariant::Standard));
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = true;
  std::string lastError;
  EXPECT_EQ(run.Run(parameters, true, [&](tTaskProcessorEdit& task) {
    task.setOnErrorProcessingFrame([&](const tTracefileEntry*, std::uint64_t, tATErrorLocation, bool& abort) {
      lastError = task.LastErrorText();
      abort = true;
    });
  }), ecFailure);
  EXPECT_NE(lastError.find("cooked.pcap\""), std::string::npos) << lastError;
  EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{});
}

// A PCAP reader that fails on its second batch read: after reading the batch (the position
// moved) or without reading anything (stuck).
class FailingPcapLoader : public tPCAPLoader {
public:
  FailingPcapLoader(std::string name, std::int32_t index, bool stuck, std::vector<std::int32_t>* lost)
      : tPCAPLoader(std::move(name), index), stuck_(stuck), lost_(lost) {}
  void readBatchFromDisk() override {
    ++calls_;
    if (calls_ >= 2 && stuck_) throw IOError("Error: test read failure (stuck)");
    tPCAPLoader::readBatchFromDisk();
    if (calls_ == 2) {
      lost_->push_back(FramesAvailable());
      throw IOError("Error: test read failure");
    }
  }

private:
  bool stuck_;
  std::vector<std::int32_t>* lost_;
  int calls_ = 0;
};

TEST(EditTask, AFailedBatchReadAnsweredGoOnSkipsTheBatchAndEnds) {
  constexpr std::uint32_t kFrames = 40'000;  // several batches of at most 10,000 frames
  PcapBuilder builder(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    std::string frame = test::MarkedFrame(0);
    frame.replace(20, 4, std::string{static_cast<char>(i >> 24), static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)});
    builder.add({kSeconds + i, 0, frame});
  }
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck ? "stuck reader" : "reader that moved");
    EditRun run("many.pcap", builder.bytes());
    std::vector<std::int32_t> lost;
    const auto factory = [&](const std::string& name, std::int32_t index, tCaptureFileType) {
      return std::make_unique<FailingPcapLoader>(name, index, stuck, &lost);
    };
    ASSERT_EQ(run.Run(tEditParameters{}, false, [&](tTaskProcessorEdit& task) { task.setLoaderFactory(factory); }),
              ecSuccess);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].location, ateLoader);
    const test::WalkedSection section = run.Walked();
    const std::uint64_t firstBatch = run.errors[0].frame;
    ASSERT_GT(firstBatch, 0u);
    if (stuck) {
      EXPECT_EQ(section.packets.size(), firstBatch);
    } else {
      ASSERT_EQ(lost.size(), 1u);
      ASSERT_GT(lost[0], 0);
      EXPECT_EQ(section.packets.size(), kFrames - static_cast<std::uint32_t>(lost[0]));
    }
    // Never a frame twice, always in file order.
    for (std::size_t i = 1; i < section.packets.size(); ++i)
      ASSERT_LT(section.packets[i - 1].timestamp, section.packets[i].timestamp);
  }
}

TEST(EditTask, AFailedBatchReadAnsweredAbortEndsWithFailure) {
  PcapBuilder builder(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < 30'000; ++i) builder.add({kSeconds + i, 0, test::MarkedFrame(1)});
  EditRun run("many.pcap", builder.bytes());
  std::vector<std::int32_t> lost;
  const auto factory = [&](const std::string& name, std::int32_t index, tCaptureFileType) {
    return std::make_unique<FailingPcapLoader>(name, index, false, &lost);
  };
  EXPECT_EQ(run.Run(tEditParameters{}, true, [&](tTaskProcessorEdit& task) { task.setLoaderFactory(factory); }),
            ecFailure);
  EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{});
}

TEST(EditTask, StoppedFromOutsideLeavesNothing) {
  PcapBuilder builder(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < 100; ++i) builder.add({kSeconds + i, 0, TaggedFrame(1)});
  for (const bool reorder : {false, true}) {
    EditRun run("in.pcap", builder.bytes());
    tEditParameters parameters;
    parameters.RemoveVLANs = true;
    parameters.ReorderFrames = reorder;
    // The handler runs in the task's thread once the output is prepared: as a stop from another
    // thread would arrive in the middle of the run.
    EXPECT_EQ(run.Run(parameters, false,
                      [](tTaskProcessorEdit& task) {
                        task.setOnStartProcessingFile([&task](tTracefileEntry*) { task.RequestAbort(); });
                      }),
              ecAbort);
    EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{});
  }
}

// The output takes the file time its location asks for, also when the frames are reordered
// (the first and last frame times are the earliest and latest, not those of file order).
TEST(EditTask, OutputTakesTheFileTimeOfItsLocation) {
  test::ScopedTimeZone utc("UTC");
  PcapBuilder builder(PcapVariant::Standard, 1);
  builder.add({kSeconds + 20, 0, TaggedFrame(1)});
  builder.add({kSeconds + 10, 0, TaggedFrame(2)});
  builder.add({kSeconds + 30, 0, TaggedFrame(3)});
  constexpr std::int64_t kOriginal = 1'600'000'000;
  struct Case {
    tFileTimestampMode mode;
    bool reorder;
    std::int64_t expected;  // 0: the time of writing
  };
  const Case cases[] = {{tsmNone, false, 0},
                        {tsmOriginalFile, false, kOriginal},
                        {tsmFirstFrame, false, kSeconds + 10},
                        {tsmLastFrame, false, kSeconds + 30},
                        {tsmFirstFrame, true, kSeconds + 10},
                        {tsmLastFrame, true, kSeconds + 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", reorder " << c.reorder);
    EditRun run("in.pcap", builder.bytes());
    run.Output().TimestampMode = c.mode;
    run.Output().OriginalFileTime = DateTime{kOriginal};
    tEditParameters parameters;
    parameters.ReorderFrames = c.reorder;
    const std::int64_t before = NowUTC().seconds;
    ASSERT_EQ(run.Run(parameters), ecSuccess);
    ASSERT_EQ(run.OutputFolder(), std::vector<std::string>{"edited.pcapng"});
    const auto written = platform::FileModificationTime(run.outputFile);
    ASSERT_TRUE(written);
    if (c.expected == 0) {
      EXPECT_GE(written->seconds, before);
    } else {
      EXPECT_EQ(written->seconds, c.expected);
    }
  }
}

TEST(EditTask, AnExistingOutputFileIsNeverReplaced) {
  PcapBuilder builder(PcapVariant::Standard, 1);
  builder.add({kSeconds, 0, TaggedFrame(1)});
  EditRun run("in.pcap", builder.bytes());
  fs::create_directories(run.Dir() / "out");
  std::ofstream(run.Dir() / "out" / "edited.pcapng") << "the user's file";
  EXPECT_THROW(run.Run(tEditParameters{}), Error);
  EXPECT_EQ(ReadAll(run.Dir() / "out" / "edited.pcapng"), "the user's file");
  EXPECT_EQ(run.OutputFolder(), std::vector<std::string>{"edited.pcapng"});
}

TEST(EditTask, ProgressReachesAHundredPercent) {
  PcapBuilder builder(PcapVariant::Standard, 1);
  for (std::uint32_t i = 0; i < 200; ++i) builder.add({kSeconds + i, 0, TaggedFrame(1)});
  for (const bool reorder : {false, true}) {
    EditRun run("in.pcap", builder.bytes());
    tEditParameters parameters;
    parameters.ReorderFrames = reorder;
    std::vector<std::int32_t> steps;
    ASSERT_EQ(run.Run(parameters, false,
                      [&](tTaskProcessorEdit& task) {
                        task.setOnAdvancePercentageProcessed(
                            [&](tTaskProcessor&, tTracefileEntry*, std::int32_t percent) { steps.push_back(percent); });
                      }),
              ecSuccess);
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), 100);
  }
}

}  // namespace
}  // namespace vvd
