// Every edit step on every link type the readers give, each carrying what the step removes in
// the way that link carries it: a PCAPng file with one interface per frame goes through an edit
// with that one step, and each frame of the output has either lost what the step removes (tshark,
// as an independent reader, no longer finds the protocol; where tshark does not read what a link
// carries, the frame's bytes are those the test expects) or is counted in a note that names why.
// No frame keeps it in silence, and no note counts a frame that lost it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/formatting.h"
#include "frameprocessors/capture_file_support.h"
#include "frameprocessors/edit_frame_builder.h"
#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_edit.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FrameBuilder;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes Word(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
const Bytes kMacs = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
const test::UDPSpec kPorts{.sourcePort = 40000, .destinationPort = 40001};

Bytes IPv4() { return FrameBuilder().ipv4().udp(kPorts).payload(12, 7).build(); }
Bytes IPv6() { return FrameBuilder().ipv6().udp(kPorts).payload(12, 7).build(); }
Bytes Tag(std::uint16_t next) { return Join({Word(20), Word(next)}); }
Bytes Label() { return {0x00, 0x01, 0x01, 0x40}; }  // label 16, bottom of the stack
Bytes Ethernet(std::uint16_t type, const Bytes& payload) { return Join({kMacs, Word(type), payload}); }

// What the tunnels carry, as IP packets of the outer version (IPv4 unless Outer6).
Bytes OverIP(bool outer6, std::uint8_t protocol, const Bytes& carried) {
  FrameBuilder builder;
  if (outer6)
    builder.ipv6();
  else
    builder.ipv4();
  return builder.raw(test::RawSpec{carried, {}, protocol}).build();
}
Bytes OverUDP(bool outer6, std::uint16_t port, const Bytes& carried) {
  FrameBuilder builder;
  if (outer6)
    builder.ipv6();
  else
    builder.ipv4();
  return builder.udp({.sourcePort = port, .destinationPort = port}).raw(carried).build();
}
Bytes GRE(bool outer6, std::uint16_t type, const Bytes& carried) {
  return OverIP(outer6, 47, Join({Bytes{0, 0}, Word(type), carried}));
}
Bytes GTPU(bool outer6) {
  const Bytes ip = IPv4();
  return OverUDP(outer6, 2152,
                 Join({Bytes{0x30, 0xFF}, Word(static_cast<std::uint16_t>(ip.size())), Bytes{0, 0, 0, 7}, ip}));
}
Bytes CAPWAP(bool outer6) {
  return OverUDP(outer6, 5247, Join({Bytes{0x00, 0x10, 0x02, 0x00, 0, 0, 0, 0}, Ethernet(0x0800, IPv4())}));
}

// The links: each puts its header before a packet or frame whose ether type is Type.
struct Link {
  const char* name;
  std::uint32_t linkType;
  Bytes (*header)(std::uint16_t type);  // null: raw IP, no header
  // Where the header holds the length of what follows a PPPoE session header (its payload
  // length), which counts the rest of the header and the payload; none for other headers.
  std::optional<std::size_t> pppoeLengthAt = std::nullopt;
};
Bytes EthernetHeader(std::uint16_t type) { return Join({kMacs, Word(type)}); }
Bytes CookedHeader(std::uint16_t type) {
  return Join({Word(0), Word(1), Word(6), Bytes{0x02, 0, 0, 0, 0, 7, 0, 0}, Word(type)});
}
Bytes CookedV2Header(std::uint16_t type) {
  return Join({Word(type), Word(0), Bytes{0, 0, 0, 3}, Word(1), Bytes{0, 6}, Bytes{0x02, 0, 0, 0, 0, 7, 0, 0}});
}
std::uint16_t PPPProtocol(std::uint16_t type) {
  return type == 0x0800 ? 0x0021 : type == 0x86DD ? 0x0057 : type == 0x8847 ? 0x0281 : 0xFFFF;
}
Bytes PPPHeader(std::uint16_t type) { return Join({Bytes{0xFF, 0x03}, Word(PPPProtocol(type))}); }
// A PPPoE session header (its payload length filled in by Framed) and the PPP protocol.
Bytes PPPoEHeader(std::uint16_t type) { return Join({Bytes{0x11, 0x00, 0x12, 0x34, 0, 0}, Word(PPPProtocol(type))}); }
Bytes EthernetPPPoEHeader(std::uint16_t type) { return Join({EthernetHeader(0x8864), PPPoEHeader(type)}); }
Bytes PPPWithDirectionHeader(std::uint16_t type) { return Join({Bytes{0x01}, PPPHeader(type)}); }
Bytes CiscoHDLCHeader(std::uint16_t type) { return Join({Bytes{0x0F, 0x00}, Word(type)}); }
std::uint8_t AddressFamily(std::uint16_t type) { return type == 0x86DD ? 24 : 2; }
Bytes NullHeader(std::uint16_t type) { return {AddressFamily(type), 0, 0, 0}; }
Bytes LoopHeader(std::uint16_t type) { return {0, 0, 0, AddressFamily(type)}; }
Bytes SNAP(std::uint16_t type) { return Join({Bytes{0xAA, 0xAA, 0x03, 0, 0, 0}, Word(type)}); }
Bytes WiFiData() {
  return Join({Bytes{0x08, 0x02, 0, 0}, Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
               Bytes{0x00, 0x66, 0x77, 0x88, 0x99, 0xAA}, Bytes{0x00, 0x66, 0x77, 0x88, 0x99, 0xAB},
               Bytes{0x10, 0x00}});
}
Bytes RadiotapHeader(std::uint16_t type) { return Join({Bytes{0, 0, 8, 0, 0, 0, 0, 0}, WiFiData(), SNAP(type)}); }
// Juniper headers with the extension flag and no extensions, as capture devices write them: tshark
// then reads what follows as the edit does (without the flag it takes the header for two bytes
// shorter). A header without layer 2 ends in four bytes that name the protocol (little-endian, 2:
// IPv4).
Bytes JuniperEthernetHeader(std::uint16_t type) {
  return Join({Bytes{0x4D, 0x47, 0x43, 0x81, 0, 0}, EthernetHeader(type)});
}
Bytes JuniperStrippedHeader(std::uint16_t) { return {0x4D, 0x47, 0x43, 0x83, 0, 0, 2, 0, 0, 0}; }
Bytes WiFiHeader(std::uint16_t type) { return Join({WiFiData(), SNAP(type)}); }
Bytes TokenRingHeader(std::uint16_t type) { return Join({Bytes{0x10, 0x40}, kMacs, SNAP(type)}); }

// What a frame of the step's table should come out as: empty when it lost what the step removes,
// else the note's reason ("VLAN tags: inside a tunnel", "link type 105 not decoded").
struct Cell {
  std::string link;
  std::uint32_t linkType;
  Bytes frame;
  std::string left;
  // The frame the output holds, built here, where tshark does not read what the frame carries
  // (tags after Cisco HDLC): such a frame is judged by its bytes, not by the peer. The frame as
  // it was when it is left.
  std::optional<Bytes> expected = std::nullopt;
};

struct Step {
  const char* name;
  void (*set)(tEditParameters&);
  std::set<std::string> protocols;  // tshark's names of what the step removes
  std::vector<Cell> cells;
};

const std::vector<Link>& Links() {
  static const std::vector<Link> links = {
      {"Ethernet", 1, EthernetHeader},
      {"Linux cooked", 113, CookedHeader},
      {"Linux cooked version 2", 276, CookedV2Header},
      {"Ethernet, PPPoE session", 1, EthernetPPPoEHeader, 18},
      {"PPPoE session", 51, PPPoEHeader, 4},
      {"PPP", 9, PPPHeader},
      {"PPP in HDLC framing", 50, PPPHeader},
      {"PPP with direction", 204, PPPWithDirectionHeader},
      {"Cisco HDLC", 104, CiscoHDLCHeader},
      {"BSD loopback", 0, NullHeader},
      {"OpenBSD loopback", 108, LoopHeader},
      {"radiotap 802.11", 127, RadiotapHeader},
      {"Juniper with Ethernet", 178, JuniperEthernetHeader},
      {"raw IP", 101, nullptr},
      {"raw IPv4", 228, nullptr},
      {"Juniper without layer 2", 178, JuniperStrippedHeader},
      {"802.11", 105, WiFiHeader},
      {"Token Ring", 6, TokenRingHeader},
  };
  return links;
}

bool CarriesEtherTypes(const Link& link) {
  return link.header != nullptr && link.header != JuniperStrippedHeader && link.header != NullHeader &&
         link.header != LoopHeader;
}
bool Decoded(const Link& link) { return link.linkType != 105 && link.linkType != 6; }
std::string NotDecoded(const Link& link) { return "link type " + std::to_string(link.linkType) + " not decoded"; }

Bytes Framed(const Link& link, std::uint16_t type, const Bytes& payload) {
  if (link.header == nullptr) return payload;
  Bytes framed = Join({link.header(type), payload});
  if (link.pppoeLengthAt) {
    const std::size_t at = *link.pppoeLengthAt;
    const auto length = static_cast<std::uint16_t>(framed.size() - at - 2);
    framed[at] = static_cast<std::uint8_t>(length >> 8);
    framed[at + 1] = static_cast<std::uint8_t>(length);
  }
  return framed;
}
// Whether the link's header names VLAN tags after it: PPP names no ether types.
bool NamesTags(const Link& link) {
  return CarriesEtherTypes(link) && link.linkType != 9 && link.linkType != 50 && link.linkType != 204 &&
         !link.pppoeLengthAt;
}

std::vector<Step> Steps() {
  std::vector<Step> steps;
  // Tags follow a link header that names them; on links that carry only IP they lie inside a
  // tunnel (an Ethernet frame carried by GRE, an ERSPAN type I mirror).
  Step vlan{"VLAN", [](tEditParameters& p) { p.RemoveVLANs = true; }, {"vlan", "ieee8021ad"}, {}};
  const Bytes tagged = Ethernet(0x8100, Join({Tag(0x0800), IPv4()}));
  for (const Link& link : Links()) {
    const std::string why = Decoded(link) ? "VLAN tags: inside a tunnel" : NotDecoded(link);
    if (NamesTags(link)) {
      vlan.cells.push_back(
          {link.name, link.linkType, Framed(link, 0x8100, Join({Tag(0x0800), IPv4()})), Decoded(link) ? "" : why});
      // The header's type names what followed the tag.
      if (link.linkType == 104) vlan.cells.back().expected = Framed(link, 0x0800, IPv4());
    }
    vlan.cells.push_back({std::string(link.name) + ", GRE carrying Ethernet", link.linkType,
                          Framed(link, 0x0800, GRE(false, 0x6558, tagged)), why});
  }
  vlan.cells.push_back(
      {"raw IPv6, GRE carrying Ethernet", 229, GRE(true, 0x6558, tagged), "VLAN tags: inside a tunnel"});
  vlan.cells.push_back(
      {"Ethernet, ERSPAN type I", 1, Ethernet(0x0800, GRE(false, 0x88BE, tagged)), "VLAN tags: inside a tunnel"});
  steps.push_back(vlan);

  Step mpls{"MPLS", [](tEditParameters& p) { p.RemoveMPLSShims = true; }, {"mpls"}, {}};
  for (const Link& link : Links()) {
    const std::string why = Decoded(link) ? "MPLS shims: inside a tunnel" : NotDecoded(link);
    if (CarriesEtherTypes(link))
      mpls.cells.push_back(
          {link.name, link.linkType, Framed(link, 0x8847, Join({Label(), IPv4()})), Decoded(link) ? "" : why});
    mpls.cells.push_back({std::string(link.name) + ", GRE carrying MPLS", link.linkType,
                          Framed(link, 0x0800, GRE(false, 0x8847, Join({Label(), IPv4()}))), why});
  }
  mpls.cells.push_back(
      {"raw IPv6, GRE carrying MPLS", 229, GRE(true, 0x8847, Join({Label(), IPv4()})), "MPLS shims: inside a tunnel"});
  mpls.cells.push_back({"Ethernet, ERSPAN type I", 1,
                        Ethernet(0x0800, GRE(false, 0x88BE, Ethernet(0x8847, Join({Label(), IPv4()})))),
                        "MPLS shims: inside a tunnel"});
  steps.push_back(mpls);

  // Tunnels over IP: the link header names the outer IP header, or nothing does (raw IP, a
  // Juniper header without layer 2).
  Step gre{"GRE",
           [](tEditParameters& p) { p.RemoveGREHeader = true; },
           {"gre"},
           {}};
  for (const Link& link : Links()) {
    const bool named = link.header != nullptr && link.header != JuniperStrippedHeader;
    gre.cells.push_back({link.name, link.linkType, Framed(link, 0x0800, GRE(false, 0x0800, IPv4())),
                         !Decoded(link) ? NotDecoded(link)
                         : named        ? ""
                                        : "GRE header: no type field announces the IP header before it"});
  }
  gre.cells.push_back({"BSD loopback, IPv4 carrying IPv6", 0, Join({NullHeader(0x0800), GRE(false, 0x86DD, IPv6())}),
                       "GRE header: the link header cannot name what it carries"});
  gre.cells.push_back(
      {"BSD loopback, IPv6 carrying IPv4", 0, Join({NullHeader(0x86DD), GRE(true, 0x0800, IPv4())}), ""});
  gre.cells.push_back({"PPP, IPv4 carrying IPv6", 9, Join({PPPHeader(0x0800), GRE(false, 0x86DD, IPv6())}), ""});
  gre.cells.push_back(
      {"raw IPv6", 229, GRE(true, 0x0800, IPv4()), "GRE header: no type field announces the IP header before it"});
  steps.push_back(gre);

  Step gtpu{"GTP-U",
            [](tEditParameters& p) { p.RemoveGTPUHeader = true; },
            {"gtp"},
            {}};
  // As GRE: the headers before the outer IP header stay (VLAN tags right before it go with it).
  for (const Link& link : Links()) {
    const bool named = link.header != nullptr && link.header != JuniperStrippedHeader;
    gtpu.cells.push_back({link.name, link.linkType, Framed(link, 0x0800, GTPU(false)),
                          !Decoded(link) ? NotDecoded(link)
                          : named        ? ""
                                         : "GTP-U header: no type field announces the IP header before it"});
  }
  gtpu.cells.push_back({"PPP, over IPv6", 9, Join({PPPHeader(0x86DD), GTPU(true)}), ""});
  gtpu.cells.push_back(
      {"raw IPv6", 229, GTPU(true), "GTP-U header: no type field announces the IP header before it"});
  steps.push_back(gtpu);

  // The carried frame alone, whatever carried the tunnel.
  Step capwap{"CAPWAP",
              [](tEditParameters& p) { p.RemoveCAPWAP = true; },
              {"capwap.data"},
              {}};
  for (const Link& link : Links())
    capwap.cells.push_back(
        {link.name, link.linkType, Framed(link, 0x0800, CAPWAP(false)), Decoded(link) ? "" : NotDecoded(link)});
  capwap.cells.push_back({"raw IPv6", 229, CAPWAP(true), ""});
  steps.push_back(capwap);

  Step juniper{"Juniper",
               [](tEditParameters& p) { p.RemoveJuniperHeader = true; },
               {"juniper"},
               {}};
  juniper.cells.push_back({"with Ethernet", 178, Join({JuniperEthernetHeader(0x0800), IPv4()}), ""});
  juniper.cells.push_back({"without layer 2", 178, Join({JuniperStrippedHeader(0x0800), IPv4()}), ""});
  juniper.cells.push_back({"without layer 2, no IP", 178, Join({JuniperStrippedHeader(0x0800), Bytes(24, 0x11)}),
                           "Juniper header: neither IP nor Ethernet follows it"});
  // Juniper link types the edit does not read (ATM1, PPP): looked into by no step, a note.
  for (const std::uint32_t linkType : {137u, 179u})
    juniper.cells.push_back({"Juniper link type " + std::to_string(linkType), linkType,
                             Join({JuniperEthernetHeader(0x0800), IPv4()}),
                             "link type " + std::to_string(linkType) + " not decoded"});
  steps.push_back(juniper);

  Step cooked{"cooked header",
              [](tEditParameters& p) { p.ReplaceCookedHdrWithEthernet = true; },
              {"sll"},
              {}};
  cooked.cells.push_back({"version 1", 113, Join({CookedHeader(0x0800), IPv4()}), ""});
  cooked.cells.push_back({"version 2", 276, Join({CookedV2Header(0x0800), IPv4()}), ""});
  cooked.cells.push_back(
      {"version 2 carrying a tag", 276, Join({CookedV2Header(0x8100), Join({Tag(0x0800), IPv4()})}), ""});
  steps.push_back(cooked);
  return steps;
}

// Each frame's protocols as tshark reads them, one set a frame.
std::vector<std::set<std::string>> PeerProtocols(const fs::path& path) {
  const test::ProgramRun run =
      test::RunProgram("/usr/bin/tshark", {"-n", "-r", path.string(), "-T", "fields", "-e", "frame.protocols"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::set<std::string>> frames;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::set<std::string> names;
    std::istringstream parts(line);
    for (std::string name; std::getline(parts, name, ':');) names.insert(name);
    frames.push_back(names);
  }
  return frames;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Holds(const std::set<std::string>& frame, const std::set<std::string>& protocols) {
  return std::any_of(protocols.begin(), protocols.end(),
                     [&](const std::string& name) { return frame.count(name) > 0; });
}

// The notes the cells' reasons make: "2 frames kept their VLAN tags: inside a tunnel", "link type
// 6 not decoded: 1 frame written as it was".
std::vector<std::string> ExpectedNotes(const std::vector<Cell>& cells) {
  std::map<std::string, std::int64_t> counts;
  for (const Cell& cell : cells)
    if (!cell.left.empty()) ++counts[cell.left];
  std::vector<std::string> notes;
  for (const auto& [reason, count] : counts) {
    const bool one = count == 1;
    if (reason.rfind("link type ", 0) == 0)
      notes.push_back(reason + ": " + FormatThousands(count) +
                      (one ? " frame written as it was" : " frames written as they were"));
    else
      notes.push_back(FormatThousands(count) + (one ? " frame kept its " : " frames kept their ") + reason);
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

TEST(EditLinkTypes, EveryStepOnEveryLinkTypeRemovesOrSaysWhyNot) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is needed to read the outputs independently";
  for (const Step& step : Steps()) {
    SCOPED_TRACE(step.name);
    test::TempDir dir;
    test::PcapngBuilder builder;
    builder.section();
    for (std::size_t i = 0; i < step.cells.size(); ++i)
      builder.interface(static_cast<std::uint16_t>(step.cells[i].linkType));
    for (std::size_t i = 0; i < step.cells.size(); ++i)
      builder.enhanced(static_cast<std::uint32_t>(i), std::uint64_t{1'700'000'000'000'000} + i,
                       std::string(step.cells[i].frame.begin(), step.cells[i].frame.end()));
    const fs::path input = dir / "in.pcapng";
    dir.writeFile("in.pcapng", builder.bytes());

    // Every frame holds what the step removes, as the independent reader sees it (a frame it
    // does not read is judged by its bytes).
    const std::vector<std::set<std::string>> before = PeerProtocols(input);
    ASSERT_EQ(before.size(), step.cells.size());
    for (std::size_t i = 0; i < step.cells.size(); ++i)
      if (!step.cells[i].expected) {
        EXPECT_TRUE(Holds(before[i], step.protocols)) << step.cells[i].link;
      }

    std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
    tOutputlocation output;
    output.initialize(ltAbsoluteDirectory, input.string(), (dir / "out").string(), "edited");
    tEditParameters parameters;
    step.set(parameters);
    tTaskProcessorEdit task(entry.get(), output, parameters);
    ASSERT_EQ(task.Execute(), ecSuccess);
    EXPECT_EQ(task.ErrorCount(), 0);

    const std::vector<std::set<std::string>> after = PeerProtocols(task.OutputFile());
    ASSERT_EQ(after.size(), step.cells.size());
    const test::WalkResult walked = test::WalkPcapng(ReadAll(task.OutputFile()));
    ASSERT_EQ(walked.error, "");
    ASSERT_EQ(walked.sections.size(), 1u);
    ASSERT_EQ(walked.sections[0].packets.size(), step.cells.size());
    for (std::size_t i = 0; i < step.cells.size(); ++i) {
      const Cell& cell = step.cells[i];
      SCOPED_TRACE(cell.link + " (link type " + std::to_string(cell.linkType) + ")");
      if (!cell.expected) {
        EXPECT_EQ(Holds(after[i], step.protocols), !cell.left.empty());
        continue;
      }
      const test::WalkedPacket& packet = walked.sections[0].packets[i];
      EXPECT_EQ(Bytes(packet.data.begin(), packet.data.end()), cell.left.empty() ? *cell.expected : cell.frame);
      EXPECT_EQ(walked.sections[0].interfaces.at(packet.interfaceId).linkType, cell.linkType);
    }
    std::vector<std::string> notes = task.Notes();
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, ExpectedNotes(step.cells));
  }
}

// A tunnel inside another one: a step removes only its own tunnel, and leaves one that another
// tunnel holds (whose outer IP header counts its bytes) or that comes after what no step of the
// edit removes, counted with why. With the steps of both tunnels on, both go, whichever holds
// the other.
TEST(EditLinkTypes, NestedTunnelsGoWithTheStepsOfEachAndStayWithOneAlone) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is needed to read the outputs independently";
  enum : unsigned { kGTPU = 1, kGRE = 2, kMPLS = 4, kCAPWAP = 8, kAll = 15 };
  const Bytes gtpHeaderOverIP = Join({Bytes{0x30, 0xFF}, Word(static_cast<std::uint16_t>(GRE(false, 0x0800, IPv4()).size())),
                                      Bytes{0, 0, 0, 7}});
  struct Frame {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Frame> frames = {
      {"GTP-U in GRE", Ethernet(0x0800, GRE(false, 0x0800, GTPU(false)))},
      {"GRE in GTP-U", Ethernet(0x0800, OverUDP(false, 2152, Join({gtpHeaderOverIP, GRE(false, 0x0800, IPv4())})))},
      {"GRE in GRE", Ethernet(0x0800, GRE(false, 0x0800, GRE(false, 0x0800, IPv4())))},
      {"CAPWAP in GRE", Ethernet(0x0800, GRE(false, 0x0800, CAPWAP(false)))},
      {"MPLS pseudowire in GRE", Ethernet(0x0800, GRE(false, 0x8847, Join({Label(), Bytes(4, 0), Ethernet(0x0800, IPv4())})))},
      {"GRE after MPLS", Ethernet(0x8847, Join({Label(), GRE(false, 0x0800, IPv4())}))},
      {"GTP-U after MPLS", Ethernet(0x8847, Join({Label(), GTPU(false)}))},
  };
  const std::string untouched = "unchanged";
  struct Run {
    unsigned steps;
    std::vector<std::string> protocols;  // each frame's after the edit
    std::vector<std::string> notes;      // sorted
  };
  const std::string plain = "eth:ethertype:ip:udp:data";
  const std::vector<Run> runs = {
      {kGTPU,
       {untouched, "eth:ethertype:ip:gre:ip:udp:data", untouched, untouched, untouched, untouched, untouched},
       {"1 frame kept its GTP-U header: inside another tunnel",
        "1 frame kept its GTP-U header: no type field announces the IP header before it"}},
      {kGRE,
       {"eth:ethertype:ip:udp:gtp:ip:udp:data", untouched, plain, "eth:ethertype:ip:udp:capwap.data:eth:ethertype:ip:udp:data",
        "eth:ethertype:mpls:pwethheuristic:pwethcw:eth:ethertype:ip:udp:data", untouched, untouched},
       {"1 frame kept its GRE header: inside another tunnel",
        "1 frame kept its GRE header: no type field announces the IP header before it"}},
      {kMPLS,
       {untouched, untouched, untouched, untouched, untouched, "eth:ethertype:ip:gre:ip:udp:data",
        "eth:ethertype:ip:udp:gtp:ip:udp:data"},
       {"1 frame kept its MPLS shims: inside a tunnel"}},
      {kCAPWAP, {untouched, untouched, untouched, untouched, untouched, untouched, untouched},
       {"1 frame kept its CAPWAP header: inside another tunnel"}},
      {kAll, {plain, plain, plain, plain, plain, plain, plain}, {}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE("steps " + std::to_string(run.steps));
    test::TempDir dir;
    test::PcapngBuilder builder;
    builder.section();
    builder.interface(1);
    for (std::size_t i = 0; i < frames.size(); ++i)
      builder.enhanced(0, std::uint64_t{1'700'000'000'000'000} + i,
                       std::string(frames[i].bytes.begin(), frames[i].bytes.end()));
    const fs::path input = dir / "in.pcapng";
    dir.writeFile("in.pcapng", builder.bytes());
    std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
    tOutputlocation output;
    output.initialize(ltAbsoluteDirectory, input.string(), (dir / "out").string(), "edited");
    tEditParameters parameters;
    parameters.RemoveGTPUHeader = (run.steps & kGTPU) != 0;
    parameters.RemoveGREHeader = (run.steps & kGRE) != 0;
    parameters.RemoveMPLSShims = (run.steps & kMPLS) != 0;
    parameters.RemoveCAPWAP = (run.steps & kCAPWAP) != 0;
    tTaskProcessorEdit task(entry.get(), output, parameters);
    ASSERT_EQ(task.Execute(), ecSuccess);
    EXPECT_EQ(task.ErrorCount(), 0);
    const test::ProgramRun peer = test::RunProgram(
        "/usr/bin/tshark", {"-n", "-r", task.OutputFile(), "-T", "fields", "-e", "frame.protocols"});
    std::vector<std::string> after;
    std::istringstream lines(peer.out);
    for (std::string line; std::getline(lines, line);) after.push_back(line);
    const test::WalkResult walked = test::WalkPcapng(ReadAll(task.OutputFile()));
    ASSERT_EQ(walked.error, "");
    ASSERT_EQ(walked.sections.size(), 1u);
    ASSERT_EQ(walked.sections[0].packets.size(), frames.size());
    ASSERT_EQ(after.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const test::WalkedPacket& packet = walked.sections[0].packets[i];
      if (run.protocols[i] == untouched)
        EXPECT_EQ(Bytes(packet.data.begin(), packet.data.end()), frames[i].bytes) << frames[i].name;
      else
        EXPECT_EQ(after[i], run.protocols[i]) << frames[i].name;
    }
    std::vector<std::string> notes = task.Notes();
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, run.notes);
  }
}

}  // namespace
}  // namespace vvd
