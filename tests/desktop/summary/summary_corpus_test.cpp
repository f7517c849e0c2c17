// The summary's TCP and UDP lists against tshark, over every capture of the corpus: for each
// conversation, the frames and bytes each side sent, as the lists show them ("Packets A->B",
// "Bytes B->A" ...), equal what `tshark -z conv,tcp -z conv,udp` counts for the same socket
// pair and direction.
//
// Each capture is read as the window's file set reads it: its frames fill a conversation
// storage, and the TCP and UDP lists are built over it as the window builds them. The same
// frames, as our reader gave them, are written into a section of a PCAPng file for tshark, one
// section per capture. tshark takes about a second to start, so the sections of many captures
// share one file and one tshark run answers both tables (each file read while the next
// captures are); captures whose frames are the same (the corpus holds captures in several
// formats) are sent once. A pair
// that several captures of one file hold is one conversation to tshark: it is compared with the
// sum of those captures' rows. The same run prints what tshark found in every frame (its
// protocols, the addresses and ports of its TCP and UDP headers, whether it calls the frame
// malformed).
//
// The conversation store and tshark count some frames differently. Those differences are named,
// each with its reason, in KnownDifferences() (summary_corpus_rules.h, whose rules
// summary_corpus_rules_test.cpp feeds made-up frames); a difference counts as known only when
// the frames behind it show what its entries name, frame by frame and byte by byte (the test
// parses every frame as the store does and compares with what tshark found in the same frame):
// each frame where the two differ shows a named reason (the frames of one conversation may show
// several), and every other difference fails. The number of differences each named reason
// explains, an example and the time taken are printed.
//
// tshark writes byte counts of 10,000 and more with a unit ("843 kB": 843,000 to 843,999
// bytes); frames are compared exactly.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/general_helpers.h"
#include "desktop/summary/summary_csv_export.h"
#include "desktop/summary/summary_list_model.h"
#include "desktop/support/summary_lists.h"
#include "fileset/tracefile_list.h"
#include "fileset/tracefile_set_loader.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/pcapng_builder.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "summary_corpus_rules.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using namespace summary_corpus;

// The lists' rows as the CSV export writes them (the window's cell texts, counts plain).
void AddListRows(Capture& capture, const SummaryListModel& model, char protocol) {
  std::map<std::string, int> column;
  for (int c = 0; c < model.ColumnTotal(); ++c) column[std::string(model.ColumnHeader(c))] = c;
  std::vector<std::string> fields;
  const NumberFormat format = CsvNumberFormat(NumberFormat());
  for (int row = 0; row < model.ShownCount(); ++row) {
    model.ExportFields(model.IndexOfRow(row), format, fields);
    const auto field = [&](const char* header) { return fields.at(static_cast<std::size_t>(column.at(header))); };
    const auto number = [&](const char* header) { return std::stoll(field(header)); };
    const Socket a{AddressBytes(field("Address A")), static_cast<std::uint16_t>(number("Port A"))};
    const Socket b{AddressBytes(field("Address B")), static_cast<std::uint16_t>(number("Port B"))};
    ASSERT_FALSE(a.Address.empty() || b.Address.empty()) << capture.Name << ": " << field("Address A") << " - " << field("Address B");
    AddConversation(capture.Ours, protocol, a, b, {number("Packets A->B"), number("Bytes A->B"), 0},
                    {number("Packets B->A"), number("Bytes B->A"), 0});
  }
}

// tshark's name of a header the decoders read ("?" for one this test does not name).
std::string TsharkNameOf(tHeaderType code) {
  if (code == htVLAN88A8) return "ieee8021ad";
  if (IsVLANHeaderType(code)) return "vlan";
  switch (code) {
    case htEthernet:
    case htTransparentEthernet: return "eth";
    case htLinuxCooked: return "sll";
    case htJuniper: return "juniper";
    case htLLC: return "llc";
    case htMPLSUnicast:
    case htMPLSMulticast: return "mpls";
    case htARP:
    case htRARP: return "arp";
    case htIPv4:
    case htIPinIP: return "ip";
    case htIPv6:
    case htIPv6inIP: return "ipv6";
    case htIPv6Fragment: return "ipv6.fraghdr";
    case htICMPv4: return "icmp";
    case htICMPv6: return "icmpv6";
    case htTCP: return "tcp";
    case htUDP: return "udp";
    case htGRE: return "gre";
    case htERSPAN: return "erspan";
    case htGTPv1: return "gtp";
    case htAYIYA: return "ayiya";
    case htVXLAN: return "vxlan";
    case htGeneve: return "geneve";
    case htCAPWAP: return "capwap.data";
    case htTZSP: return "tzsp";
    case htRadiotap: return "radiotap";
    case ht80211Header:
    case ht80211Management: return "wlan";
    case htDNS: return "dns";
    case htDHCPv4: return "dhcp";
    case htHTTP: return "http";
    case htHSRP: return "hsrp";
    case htNetFlow: return "cflow";
    case htRTPS: return "rtps";
    case htNTP: return "ntp";
    default: return "?";
  }
}

// The layers the decoders read in the frame, by tshark's names. Where and why they stopped is
// not asked of their parse: the rules judge it from tshark's fields and the frame's bytes.
void DescribeLayersRead(const tParseMaster& master, FrameFacts& facts) {
  std::string previous;
  for (const tParseEntry& entry : master.ParseChain()) {
    if (entry.Parser == nullptr) continue;
    std::string name = TsharkNameOf(entry.Anchor.HeaderType);
    if (name == "mpls" && previous == "mpls") continue;  // tshark names a stack of labels once
    facts.DecodedLayers += (facts.DecodedLayers.empty() ? "" : ":") + name;
    previous = std::move(name);
  }
}

// The frame's TCP and UDP headers, each with the IP layer before it, as the store files them,
// and where the decoders stopped.
FrameFacts FactsOf(const tRawFrame& frame, tParseMaster& master) {
  FrameFacts facts;
  facts.WireSize = frame.WireSize();
  facts.LinkType = frame.LinkType();
  const auto bytes = frame.Bytes();
  facts.FirstBytes.assign(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kFirstBytes));
  master.parseFrame(frame, ppmParseAll);
  DescribeLayersRead(master, facts);
  std::string source, destination;
  bool insideICMP = false;
  bool quoted = false;
  for (const tParseEntry& entry : master.ParseChain()) {
    if (entry.Parser == nullptr) continue;
    switch (entry.Anchor.HeaderType) {
      case htICMPv4:
      case htICMPv6:
        insideICMP = true;
        break;
      case htIPinIP:
      case htIPv4: {
        const auto& ip = static_cast<const tIPv4Parser&>(*entry.Parser);
        if (ip.IsFragment())
          facts.Fragment = std::max(facts.Fragment, ip.Offset() == 0 ? FragmentPlace::First : FragmentPlace::Later);
        source = ip.Source().ValueAsString();
        destination = ip.Destination().ValueAsString();
        quoted = insideICMP;
        insideICMP = false;
        break;
      }
      case htIPv6inIP:
      case htIPv6: {
        const auto& ip = static_cast<const tIPv6Parser&>(*entry.Parser);
        source = ip.Source().ValueAsString();
        destination = ip.Destination().ValueAsString();
        quoted = insideICMP;
        insideICMP = false;
        break;
      }
      case htIPv6Fragment: {
        // An atomic fragment (offset 0, no more to come) is a whole datagram.
        const auto& fragment = static_cast<const tIPv6FragmentationParser&>(*entry.Parser);
        const bool first = fragment.OffsetInBytes() == 0;
        if (!first) facts.Fragment = FragmentPlace::Later;
        else if (fragment.Flags().contains(ipfMoreFragments))
          facts.Fragment = std::max(facts.Fragment, FragmentPlace::First);
        break;
      }
      case htTCP:
      case htUDP: {
        if (source.empty()) break;
        const bool tcp = entry.Anchor.HeaderType == htTCP;
        const std::uint16_t sourcePort = tcp ? static_cast<const tTCPParser&>(*entry.Parser).SourcePort()
                                             : static_cast<const tUDPParser&>(*entry.Parser).SourcePort();
        const std::uint16_t destinationPort = tcp ? static_cast<const tTCPParser&>(*entry.Parser).DestinationPort()
                                                  : static_cast<const tUDPParser&>(*entry.Parser).DestinationPort();
        facts.Transports.push_back(MakeTransport(tcp ? 't' : 'u', {AddressBytes(source), sourcePort},
                                                 {AddressBytes(destination), destinationPort}, quoted, facts.Fragment));
        break;
      }
      default:
        break;
    }
  }
  return facts;
}

// Reads the capture's frames into the storage (as the file set does), their facts, and a
// PCAPng section (one interface per link type; the frames' times do not matter to the tables,
// each gets its number in microseconds, so that identical frames give identical sections).
void ReadCapture(const fs::path& path, Capture& capture, tConversationStorage& storage) {
  test::PcapngBuilder section;
  section.section();
  std::map<std::uint32_t, std::uint32_t> interfaceOfLinkType;
  tTracefileList files;
  tParseMaster master;
  storage.Clear();
  // What the reader gave before the damage is compared; the reader's own tests judge the rest.
  // Only the reader's steps may end the file: what the storage throws fails the test.
  std::optional<tTracefileSetLoader> reader;
  try {
    files.addFile(test::ListEntry(path));
    reader.emplace(files);
    reader->reset();
  } catch (const std::exception&) {
    reader.reset();
  }
  while (reader && !reader->isEOF()) {
    try {
      reader->readBatch();
    } catch (const std::exception&) {
      break;
    }
    for (std::int32_t i = 1; i <= reader->FramesAvailable(); ++i) {
      const tRawFrame* frame = reader->getFrameByIndex(i);
      if (frame == nullptr) continue;
      storage.setCurrentFileIndex(frame->TracefileID());
      storage.AddFrame(*frame);
      auto [at, added] =
          interfaceOfLinkType.try_emplace(frame->LinkType(), static_cast<std::uint32_t>(interfaceOfLinkType.size()));
      if (added) section.interface(static_cast<std::uint16_t>(frame->LinkType()), 0);
      const auto bytes = frame->Bytes();
      section.enhanced(at->second, capture.Frames.size(),
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), frame->WireSize());
      capture.Frames.push_back(FactsOf(*frame, master));
    }
  }
  storage.UpdateCalculatedValues();
  capture.Section = section.bytes();
}

// ---- tshark's side ---------------------------------------------------------------------------

bool ParseSocket(const std::string& text, Socket& socket) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  socket.Address = AddressBytes(text.substr(0, colon));
  socket.Port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1)));
  return !socket.Address.empty();
}

// The bytes one unit of tshark's counts stands for; 0 for a text that is none.
std::int64_t UnitOf(const std::string& unit) {
  if (unit == "bytes") return 1;
  if (unit == "kB") return 1'000;
  if (unit == "MB") return 1'000'000;
  if (unit == "GB") return 1'000'000'000;
  return 0;
}

// The fields tshark prints per frame, in this order.
constexpr const char* kTsharkFields[] = {"frame.protocols", "ip.src",        "ip.dst",
                                         "ipv6.src",        "ipv6.dst",      "tcp.srcport",
                                         "tcp.dstport",     "udp.srcport",   "udp.dstport",
                                         "_ws.malformed",   "_ws.expert.severity", "_ws.expert.message",
                                         "_ws.short",
                                         // addresses of IPv6 extension headers (see ReadTsharkFrame)
                                         "ipv6.opt.mipv6.home_address", "ipv6.routing.mipv6.home_address",
                                         "ipv6.routing.src.addr", "ipv6.routing.rpl.full_address",
                                         "ipv6.routing.srh.addr"};

// Those fields, then the fields by which a layer names what follows it that are not among them
// (NamingFields of the rules).
std::vector<std::string> TsharkFieldList() {
  std::vector<std::string> list(std::begin(kTsharkFields), std::end(kTsharkFields));
  std::vector<std::string> more = CauseFields();
  for (const auto& [layer, fields] : NamingFields()) more.insert(more.end(), fields.begin(), fields.end());
  for (const std::string& field : more)
    if (std::find(list.begin(), list.end(), field) == list.end()) list.push_back(field);
  return list;
}

// Frames tshark may leave out of its tables although it decodes their TCP or UDP header: those
// it calls malformed or in error, those with a TCP option of a wrong length, and those whose TCP
// or UDP header the capture cut (tshark stops inside it). It leaves one out when the fault lies in
// or before that header (a malformed AJP13 message after it is still counted): its tables tell
// how many it left out.
bool TsharkMayLeaveOut(const std::vector<std::string>& fields) {
  const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  constexpr const char* kErrorSeverity = "8388608";
  return !field(9).empty() || field(10).find(kErrorSeverity) != std::string::npos ||
         field(11).find("option length should be") != std::string::npos ||
         field(12).find("TCP truncated") != std::string::npos || field(12).find("UDP truncated") != std::string::npos;
}

// Frames tshark calls damaged: malformed, or with an expert finding of the severity error.
bool TsharkCallsDamaged(const std::vector<std::string>& fields) {
  constexpr const char* kErrorSeverity = "8388608";
  return (fields.size() > 9 && !fields[9].empty()) || (fields.size() > 10 && fields[10].find(kErrorSeverity) != std::string::npos);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// tshark's view of a frame from its field line: walking its protocols, each "ip" or "ipv6" takes
// the next addresses of its fields, each "tcp" or "udp" the next ports, paired with the last
// addresses (a header after "icmp" or "icmpv6" is a quoted one).
void ReadTsharkFrame(const std::string& line, FrameFacts& frame) {
  static const std::vector<std::string> kFieldList = TsharkFieldList();
  const std::vector<std::string> fields = Split(line, '\t');
  std::vector<std::vector<std::string>> values;
  for (std::size_t i = 1; i < kFieldList.size(); ++i)
    values.push_back(i < fields.size() && !fields[i].empty() ? Split(fields[i], ',') : std::vector<std::string>());
  const auto valuesOf = [&](const char* field) -> const std::vector<std::string>& {
    return values[static_cast<std::size_t>(std::find(kFieldList.begin(), kFieldList.end(), field) - kFieldList.begin()) - 1];
  };
  frame.TsharkFindings = fields.size() > 11 ? fields[11] : std::string();
  std::array<std::size_t, 4> next{};  // ip, ipv6, tcp, udp
  const auto take = [&](std::size_t field, std::size_t index) {
    return index < values[field].size() ? values[field][index] : std::string();
  };
  frame.TsharkProtocols = fields.empty() ? std::string() : fields[0];
  frame.TsharkError = TsharkMayLeaveOut(fields);
  frame.TsharkDamaged = TsharkCallsDamaged(fields);
  // A home address option names the sender's home address; a routing header the final
  // destination: a mobile one its home address, type 0 and RPL their last address, a segment
  // routing header its first (segment 0 is the last to visit).
  const auto named = [&](std::size_t field, bool last, std::vector<std::string>& into) {
    if (values[field].empty()) return;
    if (std::string address = AddressBytes(last ? values[field].back() : values[field].front()); !address.empty())
      into.push_back(std::move(address));
  };
  named(12, true, frame.TsharkHomeAddresses);
  named(13, true, frame.TsharkRouteAddresses);
  named(14, true, frame.TsharkRouteAddresses);
  named(15, true, frame.TsharkRouteAddresses);
  named(16, false, frame.TsharkRouteAddresses);
  std::string source, destination;
  bool afterICMP = false;
  bool quoted = false;
  // The n-th value of a field, "" where there is none.
  const auto nth = [&](const char* field, std::size_t n) {
    const std::vector<std::string>& list = valuesOf(field);
    return n < list.size() ? list[n] : std::string();
  };
  std::size_t ipLayers = 0, fragmentHeaders = 0;
  const auto place = [&](bool more, bool offset) {
    if (quoted || (!more && !offset)) return;
    frame.TsharkFragment = std::max(frame.TsharkFragment, offset ? FragmentPlace::Later : FragmentPlace::First);
  };
  for (const std::string& name : Split(frame.TsharkProtocols, ':')) {
    if (name == "icmp" || name == "icmpv6") afterICMP = true;
    if (name == "ip" || name == "ipv6") {
      const bool v6 = name == "ipv6";
      source = take(v6 ? 2 : 0, next[v6 ? 1 : 0]);
      destination = take(v6 ? 3 : 1, next[v6 ? 1 : 0]);
      ++next[v6 ? 1 : 0];
      quoted = afterICMP;
      afterICMP = false;
    }
    if (name == "ip") {
      const std::string offset = nth("ip.frag_offset", ipLayers);
      place(nth("ip.flags.mf", ipLayers) == "1", !offset.empty() && offset != "0");
      ++ipLayers;
    }
    if (name == "ipv6.fraghdr") {
      const std::string offset = nth("ipv6.fraghdr.offset", fragmentHeaders);
      place(nth("ipv6.fraghdr.more", fragmentHeaders) == "1", !offset.empty() && offset != "0");
      ++fragmentHeaders;
    }
    if (name == "tcp" || name == "udp") {
      const bool tcp = name == "tcp";
      const std::string sourcePort = take(tcp ? 4 : 6, next[tcp ? 2 : 3]);
      const std::string destinationPort = take(tcp ? 5 : 7, next[tcp ? 2 : 3]);
      ++next[tcp ? 2 : 3];
      const Socket a{AddressBytes(source), static_cast<std::uint16_t>(std::atoi(sourcePort.c_str()))};
      const Socket b{AddressBytes(destination), static_cast<std::uint16_t>(std::atoi(destinationPort.c_str()))};
      if (a.Address.empty() || b.Address.empty() || sourcePort.empty() || destinationPort.empty()) continue;
      frame.TsharkTransports.push_back(MakeTransport(tcp ? 't' : 'u', a, b, quoted));
    }
  }
  // The fields the rules read where the decoders stopped: kept only for a frame in which tshark
  // found more TCP and UDP headers than the decoders (most frames need none of them).
  if (frame.TsharkTransports.size() <= frame.Transports.size()) return;
  for (std::size_t i = std::size(kTsharkFields); i < kFieldList.size(); ++i)
    if (!values[i - 1].empty()) frame.TsharkValues[kFieldList[i]] = values[i - 1];
  for (const char* port : {"tcp.srcport", "tcp.dstport", "udp.srcport", "udp.dstport"})
    if (!valuesOf(port).empty()) frame.TsharkValues[port] = valuesOf(port);
}

// tshark's view of a frame in PDML: its protocols and the layers it finds damaged, each a
// LayerKey: a top-level layer with an expert finding of the severity error in its tree, and the
// layer before tshark's "[Malformed Packet: ...]" (an exception while dissecting it).
struct PdmlFrame {
  std::string Protocols;
  std::vector<std::string> Damaged;
};

// The value of an attribute of a PDML line ("show"), empty when it has none.
std::string PdmlAttribute(const std::string& line, const std::string& attribute) {
  const std::string start = " " + attribute + "=\"";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  return line.substr(from, line.find('"', from) - from);
}

std::vector<PdmlFrame> ReadPdml(const std::string& pdml) {
  std::vector<PdmlFrame> frames;
  std::istringstream lines(pdml);
  std::map<std::string, std::size_t> seen;  // top-level layers of the frame by name
  std::string current, before;              // the top-level layer at hand and the one before it
  const auto damage = [&](const std::string& key) {
    auto& damaged = frames.back().Damaged;
    if (!key.empty() && std::find(damaged.begin(), damaged.end(), key) == damaged.end()) damaged.push_back(key);
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("<packet>")) {
      frames.emplace_back();
      seen.clear();
      current.clear();
      before.clear();
      continue;
    }
    if (frames.empty()) continue;
    if (line.starts_with("  <proto name=\"")) {
      const std::string name = PdmlAttribute(line, "name");
      if (name == "_ws.malformed") {
        damage(current);
        continue;
      }
      before = current;
      current = LayerKey(name, ++seen[name]);
      continue;
    }
    if (line.find("<field name=\"frame.protocols\"") != std::string::npos) frames.back().Protocols = PdmlAttribute(line, "show");
    if (line.find("<field name=\"_ws.expert.severity\"") != std::string::npos) {
      const std::string severity = PdmlAttribute(line, "show");
      if (!severity.empty() && std::stol(severity) >= 0x00800000) damage(current);
    }
  }
  return frames;
}

// Every frame of a file of PCAPng sections as ReadCapture writes them (little-endian, an
// enhanced packet block a frame): onFrame(number from 1, link type, bytes, wire size).
template <class OnFrame>
void ForEachSectionFrame(const std::string& file, OnFrame onFrame) {
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, 4);
    return value;
  };
  std::vector<std::uint16_t> linkTypes;
  std::uint64_t number = 0;
  for (std::size_t at = 0; at + 12 <= file.size();) {
    const std::uint32_t type = u32(at);
    const std::uint32_t length = u32(at + 4);
    ASSERT_TRUE(length >= 12 && length <= file.size() - at) << "a block of the run's own file at " << at;
    if (type == 0x0A0D0D0A) linkTypes.clear();
    if (type == 1) linkTypes.push_back(static_cast<std::uint16_t>(u32(at + 8) & 0xFFFF));
    if (type == 6) {
      const std::uint32_t interface = u32(at + 8);
      const std::uint32_t captured = u32(at + 20);
      ASSERT_TRUE(interface < linkTypes.size() && captured <= length - 32) << "a frame of the run's own file at " << at;
      onFrame(++number, linkTypes[interface], std::string_view(file.data() + at + 28, captured), u32(at + 24));
    }
    at += length;
  }
}

// Finds, in the frames of a run that tshark calls damaged and in which it found a TCP or UDP
// header the decoders did not, which layers it found damaged: those frames are taken from the
// run's file into one of their own, which tshark writes as PDML.
void FindDamagedLayers(TsharkRun& run) {
  std::map<std::uint64_t, FrameFacts*> candidates;  // by frame number in the run's file
  std::uint64_t number = 0;
  for (Capture* capture : run.Captures)
    for (FrameFacts& frame : capture->Frames) {
      ++number;
      if (frame.TsharkDamaged && frame.TsharkTransports.size() > frame.Transports.size() && StoppedBeforeTshark(frame))
        candidates.emplace(number, &frame);
    }
  if (candidates.empty()) return;
  test::PcapngBuilder damaged;
  damaged.section();
  std::map<std::uint32_t, std::uint32_t> interfaceOfLinkType;
  ForEachSectionFrame(test::ReadFileBytes(run.File), [&](std::uint64_t frameNumber, std::uint16_t linkType,
                                                         std::string_view bytes, std::uint32_t wireSize) {
    if (!candidates.contains(frameNumber)) return;
    auto [at, added] = interfaceOfLinkType.try_emplace(linkType, static_cast<std::uint32_t>(interfaceOfLinkType.size()));
    if (added) damaged.interface(linkType, 0);
    damaged.enhanced(at->second, frameNumber, bytes, wireSize);
  });
  const std::string file = run.File + ".damaged.pcapng";
  {
    std::ofstream out(file, std::ios::binary);
    out << damaged.bytes();
  }
  const test::ProgramRun pdml = test::RunProgram("/usr/bin/tshark", {"-n", "-r", file, "-T", "pdml"});
  ASSERT_EQ(pdml.exitCode, 0) << "tshark: " << pdml.err;
  const std::vector<PdmlFrame> frames = ReadPdml(pdml.out);
  ASSERT_EQ(frames.size(), candidates.size()) << "tshark's PDML of the damaged frames of " << run.File;
  std::size_t i = 0;
  for (const auto& [at, frame] : candidates) {
    // The same frame as tshark read it in the run, or none of its layers counts as damaged.
    if (frames[i].Protocols == frame->TsharkProtocols) frame->TsharkDamagedLayers = frames[i].Damaged;
    ++i;
  }
}

// One run's output: a line of fields per frame, then the two tables, whose lines read
// "A:pa <-> B:pb  frames bytes unit  frames bytes unit  frames bytes unit  start duration"
// (B to A first).
void ReadTsharkRun(TsharkRun& run) {
  std::istringstream lines(run.Output);
  std::string line;
  std::size_t slot = 0;
  char protocol = 0;
  bool tables = false;
  while (std::getline(lines, line)) {
    if (!tables && line.starts_with("=====")) tables = true;
    if (!tables) {
      while (slot < run.Captures.size() && run.Captures[slot]->FramesReadByTshark == run.Captures[slot]->Frames.size()) ++slot;
      ASSERT_LT(slot, run.Captures.size()) << "more frames in tshark's output than written";
      Capture& capture = *run.Captures[slot];
      ReadTsharkFrame(line, capture.Frames[capture.FramesReadByTshark++]);
      continue;
    }
    if (line.starts_with("TCP Conversations")) protocol = 't';
    if (line.starts_with("UDP Conversations")) protocol = 'u';
    if (protocol == 0 || line.find(" <-> ") == std::string::npos) continue;
    std::istringstream words(line);
    std::string a, arrow, b, unitBToA, unitAToB;
    Sent aToB, bToA;
    words >> a >> arrow >> b >> bToA.Frames >> bToA.Bytes >> unitBToA >> aToB.Frames >> aToB.Bytes >> unitAToB;
    Socket socketA, socketB;
    const std::int64_t unitOfBToA = UnitOf(unitBToA);
    const std::int64_t unitOfAToB = UnitOf(unitAToB);
    if (!words || !ParseSocket(a, socketA) || !ParseSocket(b, socketB) || unitOfBToA == 0 || unitOfAToB == 0) {
      ADD_FAILURE() << "a tshark line not understood: " << line;
      continue;
    }
    aToB.Bytes *= unitOfAToB;
    aToB.Slack = unitOfAToB - 1;
    bToA.Bytes *= unitOfBToA;
    bToA.Slack = unitOfBToA - 1;
    AddConversation(run.Theirs, protocol, socketA, socketB, aToB, bToA);
  }
  for (const Capture* capture : run.Captures)
    EXPECT_EQ(capture->FramesReadByTshark, capture->Frames.size()) << capture->Name << ": tshark read fewer frames";
}


// ---- The test ---------------------------------------------------------------------------------

bool IsCapture(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "expected") return false;
  const std::string extension = path.extension().string();
  return extension != ".md" && extension != ".sh" && extension != ".txt";
}

TEST(SummaryCorpus, TCPAndUDPDirectionsAgreeWithTshark) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  const auto started = std::chrono::steady_clock::now();

  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && IsCapture(entry.path(), root)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());

  // Our side, capture by capture; their sections go into files of about kRunBytes, and tshark
  // reads each file as soon as it is complete, while the next captures are read. A capture
  // whose frames another one has already is not sent to tshark again: its lists must be that
  // one's.
  constexpr std::size_t kRunBytes = 24 << 20;
  const test::TempDir dir;
  std::string command = "tshark -n -T fields";
  for (const std::string& field : TsharkFieldList()) command += " -e " + field;
  command += " -z conv,tcp -z conv,udp -r";
  std::vector<std::unique_ptr<Capture>> captures;
  std::map<std::string, const Capture*> byFrames;  // MD5 of the section
  std::int64_t duplicates = 0;
  std::vector<TsharkRun> runs;
  std::vector<std::unique_ptr<test::ChildProcess>> tsharks;
  std::ofstream file;
  std::size_t fileBytes = 0;
  const auto startTshark = [&] {
    file.close();
    EXPECT_TRUE(file.good()) << "could not write " << runs.back().File;
    const std::string& name = runs.back().File;
    tsharks.push_back(std::make_unique<test::ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", command + " '" + name + "' > '" + name + ".txt'"}));
  };
  tConversationStorage storage;
  for (const fs::path& path : paths) {
    auto capture = std::make_unique<Capture>();
    capture->Name = path.lexically_relative(root).string();
    ReadCapture(path, *capture, storage);
    AddListRows(*capture, *test::Listed(SummaryPage::TCPConversations, storage), 't');
    AddListRows(*capture, *test::Listed(SummaryPage::UDPConversations, storage), 'u');
    if (capture->Frames.empty()) continue;
    auto [same, first] = byFrames.try_emplace(MD5HexOfText(capture->Section), capture.get());
    if (!first) {
      ++duplicates;
      EXPECT_TRUE(capture->Ours == same->second->Ours) << capture->Name << " lists otherwise than " << same->second->Name;
      continue;
    }
    if (runs.empty() || fileBytes + capture->Section.size() > kRunBytes) {
      if (!runs.empty()) startTshark();
      runs.emplace_back();
      runs.back().File = (dir / ("run" + std::to_string(runs.size()) + ".pcapng")).string();
      file.open(runs.back().File, std::ios::binary);
      fileBytes = 0;
    }
    file.write(capture->Section.data(), static_cast<std::streamsize>(capture->Section.size()));
    fileBytes += capture->Section.size();
    capture->Section = std::string();
    runs.back().Captures.push_back(capture.get());
    captures.push_back(std::move(capture));
  }
  if (!runs.empty()) startTshark();
  const auto ours = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const test::ProgramRun tshark = tsharks[i]->finish();
    EXPECT_EQ(tshark.exitCode, 0) << tshark.err;
    runs[i].Output = test::ReadFileBytes(runs[i].File + ".txt");
    ReadTsharkRun(runs[i]);
    runs[i].Output = std::string();
    FindDamagedLayers(runs[i]);
  }
  const auto theirs = std::chrono::steady_clock::now();

  // Every pair of either side, per run; the differences named or failed.
  std::int64_t compared = 0;
  std::map<std::string, std::vector<Difference>> named;
  for (TsharkRun& run : runs) {
    for (JudgedDifference& judged : JudgeRun(run, compared)) {
      if (judged.Reasons.empty())
        ADD_FAILURE() << "a difference without a named reason: " << judged.Of.Text() << UnexplainedFrameText(judged.Of);
      for (const KnownDifference* reason : judged.Reasons) named[reason->Name].push_back(judged.Of);
    }
  }
  const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  std::printf("%zu captures (and %lld with the same frames), %lld conversations compared in %zu tshark runs; "
              "our side %.1f s, tshark %.1f s after it\n",
              captures.size(), static_cast<long long>(duplicates), static_cast<long long>(compared), runs.size(),
              seconds(started, ours), seconds(ours, theirs));
  for (const KnownDifference& known : KnownDifferences()) {
    const auto& list = named[known.Name];
    std::printf("  %-36s %4zu  %s\n", known.Name, list.size(), known.Reason);
    if (!list.empty()) std::printf("      e.g. %s\n", list.front().Text().c_str());
  }
  // Where the decoders stopped in the frames behind the named differences, by what the frames name.
  std::map<std::string, std::pair<std::int64_t, std::string>> stops;  // the count and a capture
  for (const auto& [name, list] : named)
    for (const Difference& difference : list)
      for (const PairFrame& frame : difference.Frames)
        if (const DecodersStop stop = WhereDecodersStopped(*frame.Frame); frame.TheirsOnly() && stop.What != DecodersStop::Unexplained) {
          auto& [count, example] = stops[StopText(stop)];
          if (count++ == 0) example = frame.Of->Name;
        }
  std::printf("  frames tshark alone found a header in, where the decoders stopped for a named reason:\n");
  for (const auto& [text, counted] : stops)
    std::printf("    %6lld  %s (e.g. %s)\n", static_cast<long long>(counted.first), text.c_str(), counted.second.c_str());
}

}  // namespace
}  // namespace vvd::desktop
