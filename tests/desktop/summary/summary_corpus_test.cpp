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
// each with its reason, in KnownDifferences(); a difference counts as known only when the
// frames behind it show what its entry names (the test parses every frame as the store does and
// compares with what tshark found in the same frame), and every other difference fails. The
// number of each named difference, an example and the time taken are printed.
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
#include <set>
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

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;

// What one side of a socket pair sent.
struct Sent {
  std::int64_t Frames = 0;
  std::int64_t Bytes = 0;
  // tshark's byte counts written with a unit: the bytes lie from Bytes to Bytes + Slack.
  std::int64_t Slack = 0;
};

// A socket pair's counts with its two sockets in a fixed order (address bytes, then port).
struct PairCounts {
  Sent LowToHigh;
  Sent HighToLow;
};

struct Socket {
  std::string Address;  // 4 or 16 bytes
  std::uint16_t Port = 0;
  auto operator<=>(const Socket&) const = default;
};

// The address text (dotted quad or IPv6) as bytes; empty when it is neither.
std::string AddressBytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return std::string(reinterpret_cast<char*>(bytes.data()), 4);
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return std::string(reinterpret_cast<char*>(bytes.data()), 16);
  return {};
}

std::string AddressText(const std::string& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

// "t 10.0.0.1:80 - 10.0.0.2:5000": the protocol (t or u) and the two sockets, the lower first.
using PairKey = std::string;

// The key of the pair, and whether a frame from a to b goes from the lower socket to the higher.
std::pair<PairKey, bool> KeyOf(char protocol, const Socket& a, const Socket& b) {
  const bool aLow = !(b < a);
  const Socket& low = aLow ? a : b;
  const Socket& high = aLow ? b : a;
  return {std::string(1, protocol) + " " + AddressText(low.Address) + ":" + std::to_string(low.Port) + " - " +
              AddressText(high.Address) + ":" + std::to_string(high.Port),
          aLow};
}

void Add(Sent& to, const Sent& sent) {
  to.Frames += sent.Frames;
  to.Bytes += sent.Bytes;
  to.Slack += sent.Slack;
}

// Adds what A sent to B and B to A into the pair's counts.
void AddConversation(std::map<PairKey, PairCounts>& pairs, char protocol, const Socket& a, const Socket& b, Sent aToB,
                     Sent bToA) {
  const auto [key, aLow] = KeyOf(protocol, a, b);
  PairCounts& counts = pairs[key];
  Add(counts.LowToHigh, aLow ? aToB : bToA);
  Add(counts.HighToLow, aLow ? bToA : aToB);
}

bool SameCount(const Sent& ours, const Sent& theirs) {
  return ours.Frames == theirs.Frames && ours.Bytes >= theirs.Bytes && ours.Bytes <= theirs.Bytes + theirs.Slack;
}

bool SameCounts(const PairCounts& ours, const PairCounts& theirs) {
  return SameCount(ours.LowToHigh, theirs.LowToHigh) && SameCount(ours.HighToLow, theirs.HighToLow);
}

void Add(PairCounts& to, const PairCounts& counts) {
  Add(to.LowToHigh, counts.LowToHigh);
  Add(to.HighToLow, counts.HighToLow);
}

bool operator==(const Sent& a, const Sent& b) { return a.Frames == b.Frames && a.Bytes == b.Bytes && a.Slack == b.Slack; }
bool operator==(const PairCounts& a, const PairCounts& b) { return a.LowToHigh == b.LowToHigh && a.HighToLow == b.HighToLow; }

// ---- Our side ---------------------------------------------------------------------------------

// A TCP or UDP header our decoders found in a frame, as the store counts it.
struct FrameTransport {
  PairKey Key;
  bool LowToHigh = true;
  bool Quoted = false;  // inside an ICMP error message
};

// What our decoders and tshark found in one frame.
struct FrameFacts {
  std::vector<FrameTransport> Transports;
  std::uint32_t WireSize = 0;
  bool Fragment = false;        // an IP layer is a fragment
  bool LinkTypeDecoded = true;  // the decoders read the frame's link type
  // tshark's: the protocols (frame.protocols), the TCP and UDP headers it decoded, each with the
  // IP layer before it, and whether it leaves the frame out of its tables (TsharkLeavesOut).
  std::string TsharkProtocols;
  std::vector<FrameTransport> TsharkTransports;
  bool TsharkError = false;
};

// One capture: its conversations as the lists show them, what its frames held, and its frames
// as a PCAPng section.
struct Capture {
  std::string Name;  // below the corpus root
  std::map<PairKey, PairCounts> Ours;
  std::vector<FrameFacts> Frames;
  std::size_t FramesReadByTshark = 0;
  std::string Section;
};

// Captures whose sections tshark reads from one file, and the conversations it lists.
struct TsharkRun {
  std::vector<Capture*> Captures;
  std::map<PairKey, PairCounts> Theirs;
  std::string File;
  std::string Output;
};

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

// The frame's TCP and UDP headers, each with the IP layer before it, as the store files them.
FrameFacts FactsOf(const tRawFrame& frame, tParseMaster& master) {
  FrameFacts facts;
  facts.WireSize = frame.WireSize();
  facts.LinkTypeDecoded =
      tParseMaster::FirstHeaderTypeOfLinkType(frame.LinkType(), frame.Bytes().empty() ? 0 : frame.Bytes()[0]) !=
      htUnknownPayload;
  master.parseFrame(frame, ppmParseAll);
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
        facts.Fragment = facts.Fragment || ip.IsFragment();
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
      case htIPv6Fragment:
        facts.Fragment = true;
        break;
      case htTCP:
      case htUDP: {
        if (source.empty()) break;
        const bool tcp = entry.Anchor.HeaderType == htTCP;
        const std::uint16_t sourcePort = tcp ? static_cast<const tTCPParser&>(*entry.Parser).SourcePort()
                                             : static_cast<const tUDPParser&>(*entry.Parser).SourcePort();
        const std::uint16_t destinationPort = tcp ? static_cast<const tTCPParser&>(*entry.Parser).DestinationPort()
                                                  : static_cast<const tUDPParser&>(*entry.Parser).DestinationPort();
        auto [key, lowToHigh] = KeyOf(tcp ? 't' : 'u', {AddressBytes(source), sourcePort}, {AddressBytes(destination), destinationPort});
        facts.Transports.push_back({std::move(key), lowToHigh, quoted});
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
  try {
    files.addFile(test::ListEntry(path));
    tTracefileSetLoader reader(files);
    reader.reset();
    while (!reader.isEOF()) {
      reader.readBatch();
      for (std::int32_t i = 1; i <= reader.FramesAvailable(); ++i) {
        const tRawFrame* frame = reader.getFrameByIndex(i);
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
  } catch (const std::exception&) {
    // What the reader gave before the damage is compared; the reader's own tests judge the rest.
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
                                         "_ws.short"};

// Frames tshark leaves out of its tables although it decodes their TCP or UDP header: those it
// calls malformed or in error, those with a TCP option of a wrong length, and those whose TCP or
// UDP header the capture cut (tshark stops inside it).
bool TsharkLeavesOut(const std::vector<std::string>& fields) {
  const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  constexpr const char* kErrorSeverity = "8388608";
  return !field(9).empty() || field(10).find(kErrorSeverity) != std::string::npos ||
         field(11).find("option length should be") != std::string::npos ||
         field(12).find("TCP truncated") != std::string::npos || field(12).find("UDP truncated") != std::string::npos;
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
  const std::vector<std::string> fields = Split(line, '\t');
  std::vector<std::vector<std::string>> values;
  for (std::size_t i = 1; i < std::size(kTsharkFields); ++i)
    values.push_back(i < fields.size() && !fields[i].empty() ? Split(fields[i], ',') : std::vector<std::string>());
  std::array<std::size_t, 4> next{};  // ip, ipv6, tcp, udp
  const auto take = [&](std::size_t field, std::size_t index) {
    return index < values[field].size() ? values[field][index] : std::string();
  };
  frame.TsharkProtocols = fields.empty() ? std::string() : fields[0];
  frame.TsharkError = TsharkLeavesOut(fields);
  std::string source, destination;
  bool afterICMP = false;
  bool quoted = false;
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
    if (name == "tcp" || name == "udp") {
      const bool tcp = name == "tcp";
      const std::string sourcePort = take(tcp ? 4 : 6, next[tcp ? 2 : 3]);
      const std::string destinationPort = take(tcp ? 5 : 7, next[tcp ? 2 : 3]);
      ++next[tcp ? 2 : 3];
      const Socket a{AddressBytes(source), static_cast<std::uint16_t>(std::atoi(sourcePort.c_str()))};
      const Socket b{AddressBytes(destination), static_cast<std::uint16_t>(std::atoi(destinationPort.c_str()))};
      if (a.Address.empty() || b.Address.empty() || sourcePort.empty() || destinationPort.empty()) continue;
      auto [key, lowToHigh] = KeyOf(tcp ? 't' : 'u', a, b);
      frame.TsharkTransports.push_back({std::move(key), lowToHigh, quoted});
    }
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

// ---- Differences ------------------------------------------------------------------------------

// One conversation of one capture where the two differ, with the frames behind it.
struct Difference {
  std::vector<const Capture*> Of;  // the captures of the run whose frames or rows hold the pair
  PairKey Key;
  PairCounts Ours, Theirs;
  bool OursListed = false, TheirsListed = false;
  // Of our frames holding the pair: those whose header an ICMP error quotes, per direction.
  PairCounts Quoted;
  // Frames holding the pair (in either view) that are IP fragments.
  std::int64_t FragmentFrames = 0;
  // Headers of the pair that tshark decoded in frames where our decoders stopped earlier (of
  // them, in frames of a link type the decoders do not read), and our frames of the pair that
  // tshark called malformed or in which it stopped earlier.
  std::int64_t OnlyTsharkDecoded = 0;
  std::int64_t OnlyTsharkDecodedOfLinkType = 0;
  std::int64_t RefusedByTshark = 0;
  // Frames holding the pair in one view only that carry IPv6 extension headers naming other
  // addresses (home address option, routing header); whether the pair is in no frame although
  // tshark lists it, and whether the run holds frames with such headers.
  std::int64_t IPv6AddressHeaderFrames = 0;
  bool InNoFrame = true;
  bool RunHasIPv6AddressHeaders = false;
  std::string Example;  // tshark's protocols of a frame behind the difference

  std::int64_t Excess() const {  // our frames beyond tshark's
    return std::max<std::int64_t>(0, Ours.LowToHigh.Frames - Theirs.LowToHigh.Frames) +
           std::max<std::int64_t>(0, Ours.HighToLow.Frames - Theirs.HighToLow.Frames);
  }
  std::int64_t Shortfall() const {  // tshark's frames beyond ours
    return std::max<std::int64_t>(0, Theirs.LowToHigh.Frames - Ours.LowToHigh.Frames) +
           std::max<std::int64_t>(0, Theirs.HighToLow.Frames - Ours.HighToLow.Frames);
  }
  std::string Text() const {
    const auto counts = [](bool listed, const PairCounts& c) {
      if (!listed) return std::string("none");
      return std::to_string(c.LowToHigh.Frames) + "/" + std::to_string(c.LowToHigh.Bytes) + " -> " +
             std::to_string(c.HighToLow.Frames) + "/" + std::to_string(c.HighToLow.Bytes) + " <-";
    };
    std::string names;
    for (const Capture* capture : Of) names += (names.empty() ? "" : ", ") + capture->Name;
    return names + ": " + Key + ": ours " + counts(OursListed, Ours) + ", tshark " + counts(TheirsListed, Theirs) +
           (Example.empty() ? "" : " [" + Example + "]");
  }
};

bool HoldsPair(const std::vector<FrameTransport>& transports, const PairKey& key) {
  return std::any_of(transports.begin(), transports.end(), [&](const FrameTransport& t) { return t.Key == key; });
}

// Where the pairs of a run lie: per pair, the captures and frames that hold it in either view.
struct PairIndex {
  struct Holder {
    const Capture* Of;
    std::vector<const FrameFacts*> Frames;
  };
  std::map<PairKey, std::vector<Holder>> Holders;
  // The captures of the run with frames whose IPv6 extension headers name other addresses (home
  // address option, routing header).
  std::vector<const Capture*> WithIPv6AddressHeaders;

  explicit PairIndex(const TsharkRun& run) {
    for (const Capture* capture : run.Captures) {
      for (const auto& [key, counts] : capture->Ours) HolderOf(key, capture);
      for (const FrameFacts& frame : capture->Frames) {
        std::set<PairKey> keys;
        for (const FrameTransport& transport : frame.Transports) keys.insert(transport.Key);
        for (const FrameTransport& transport : frame.TsharkTransports) keys.insert(transport.Key);
        for (const PairKey& key : keys) HolderOf(key, capture).Frames.push_back(&frame);
        if (HasIPv6AddressHeaders(frame) &&
            (WithIPv6AddressHeaders.empty() || WithIPv6AddressHeaders.back() != capture))
          WithIPv6AddressHeaders.push_back(capture);
      }
    }
  }
  static bool HasIPv6AddressHeaders(const FrameFacts& frame) {
    return frame.TsharkProtocols.find("ipv6.dstopts") != std::string::npos ||
           frame.TsharkProtocols.find("ipv6.routing") != std::string::npos;
  }

private:
  Holder& HolderOf(const PairKey& key, const Capture* capture) {
    std::vector<Holder>& holders = Holders[key];
    if (holders.empty() || holders.back().Of != capture) holders.push_back({capture, {}});
    return holders.back();
  }
};

Difference DescribeDifference(const TsharkRun& run, const PairIndex& index, const PairKey& key) {
  Difference d;
  d.Key = key;
  if (const auto theirs = run.Theirs.find(key); theirs != run.Theirs.end()) {
    d.Theirs = theirs->second;
    d.TheirsListed = true;
  }
  const auto holders = index.Holders.find(key);
  if (holders != index.Holders.end()) {
    for (const PairIndex::Holder& holder : holders->second) {
      d.Of.push_back(holder.Of);
      if (const auto ours = holder.Of->Ours.find(key); ours != holder.Of->Ours.end()) {
        Add(d.Ours, ours->second);
        d.OursListed = true;
      }
      for (const FrameFacts* frame : holder.Frames) {
        const bool ours = HoldsPair(frame->Transports, key);
        const bool theirs = HoldsPair(frame->TsharkTransports, key);
        d.InNoFrame = false;
        if (frame->Fragment) ++d.FragmentFrames;
        if (ours != theirs && PairIndex::HasIPv6AddressHeaders(*frame)) ++d.IPv6AddressHeaderFrames;
        for (const FrameTransport& transport : frame->Transports)
          if (transport.Key == key && transport.Quoted)
            Add(transport.LowToHigh ? d.Quoted.LowToHigh : d.Quoted.HighToLow, {1, frame->WireSize, 0});
        // Only where one side read fewer TCP and UDP headers in the frame: a header both read
        // with other addresses or ports is no such difference.
        const std::size_t ourHeaders = frame->Transports.size();
        const std::size_t theirHeaders = frame->TsharkTransports.size();
        if (theirs && !ours && ourHeaders < theirHeaders) {
          for (const FrameTransport& transport : frame->TsharkTransports)
            if (transport.Key == key) {
              ++d.OnlyTsharkDecoded;
              if (!frame->LinkTypeDecoded) ++d.OnlyTsharkDecodedOfLinkType;
            }
        }
        if (ours && (frame->TsharkError || (!theirs && theirHeaders < ourHeaders))) ++d.RefusedByTshark;
        if (d.Example.empty() && ours != theirs) d.Example = frame->TsharkProtocols;
      }
    }
  }
  // A pair tshark lists from addresses that no header holds (a home address, a routing
  // header's last address).
  if (d.InNoFrame && !index.WithIPv6AddressHeaders.empty()) {
    d.RunHasIPv6AddressHeaders = true;
    d.Of = index.WithIPv6AddressHeaders;
  }
  return d;
}

// A kind of difference the store and tshark have by definition, and when a difference is one.
struct KnownDifference {
  const char* Name;
  const char* Reason;
  std::function<bool(const Difference&)> Applies;
};

const std::vector<KnownDifference>& KnownDifferences() {
  static const std::vector<KnownDifference> kKnownDifferences = {
      {"ICMP-quoted headers",
       "the store counts a TCP or UDP header quoted in an ICMP error as a frame of the quoted "
       "conversation (the error is about it); tshark counts none: without those frames the two agree",
       [](const Difference& d) {
         if (d.Quoted.LowToHigh.Frames + d.Quoted.HighToLow.Frames == 0) return false;
         PairCounts unquoted = d.Ours;
         unquoted.LowToHigh.Frames -= d.Quoted.LowToHigh.Frames;
         unquoted.LowToHigh.Bytes -= d.Quoted.LowToHigh.Bytes;
         unquoted.HighToLow.Frames -= d.Quoted.HighToLow.Frames;
         unquoted.HighToLow.Bytes -= d.Quoted.HighToLow.Bytes;
         return SameCounts(unquoted, d.Theirs);
       }},
      {"IP fragments",
       "the store counts the fragment that carries the TCP or UDP header, with its own size; tshark "
       "reassembles and counts the whole datagram in the frame that completes it, or nothing when "
       "it cannot",
       [](const Difference& d) {
         return d.FragmentFrames > 0 && d.Excess() + d.Shortfall() <= d.FragmentFrames;
       }},
      {"link types not decoded",
       "the frames' link type is none the decoders read (BSD loopback, raw IP of type 12 or 14, PPI, "
       "NFLOG, FDDI, ARCNET, Cisco HDLC, 802.11 without radio header ...): the store has no "
       "conversation in them, tshark has",
       [](const Difference& d) { return d.Excess() == 0 && d.OnlyTsharkDecodedOfLinkType >= d.Shortfall() && d.Shortfall() > 0; }},
      {"layers not decoded",
       "tshark finds the TCP or UDP header behind a layer the decoders stop at (PPPoE, IPsec AH, MACsec, "
       "E-tag, NSH, PPP in GRE, OpenFlow, PIM register, 802.11 in GRE, IPv6 in an IPv4 link type "
       "...) or in a header they refuse as damaged: those frames give the store no conversation",
       [](const Difference& d) { return d.Excess() == 0 && d.OnlyTsharkDecoded >= d.Shortfall() && d.Shortfall() > 0; }},
      {"headers tshark calls malformed",
       "tshark does not count a frame it calls malformed (a UDP length below 8 or of 0 in BIG TCP "
       "packets, a TCP option that overruns or has a wrong length) or whose TCP or UDP header it "
       "does not reach or finish (cut by the capture); the decoders read the header and the store "
       "counts the frame",
       [](const Difference& d) { return d.Shortfall() == 0 && d.Excess() > 0 && d.RefusedByTshark >= d.Excess(); }},
      {"IPv6 extension header addresses",
       "tshark lists a frame with a home address option or a routing header under the home address "
       "or the routing header's last address; the store under the addresses of the IPv6 header",
       [](const Difference& d) {
         if (d.InNoFrame) return d.RunHasIPv6AddressHeaders && d.TheirsListed && !d.OursListed;
         return d.IPv6AddressHeaderFrames > 0 && d.Excess() + d.Shortfall() <= d.IPv6AddressHeaderFrames;
       }},
      {"frames over 2 GiB",
       "a frame whose original length (from a damaged header) is 2 GiB or more: tshark's byte "
       "counter is a signed 32-bit number and shows it negative; the same bytes modulo 2^32",
       [](const Difference& d) {
         const auto same = [](const Sent& ours, const Sent& theirs) {
           return ours.Frames == theirs.Frames && theirs.Slack == 0 &&
                  static_cast<std::uint32_t>(ours.Bytes) == static_cast<std::uint32_t>(theirs.Bytes);
         };
         return (d.Theirs.LowToHigh.Bytes < 0 || d.Theirs.HighToLow.Bytes < 0) && same(d.Ours.LowToHigh, d.Theirs.LowToHigh) &&
                same(d.Ours.HighToLow, d.Theirs.HighToLow);
       }},
  };
  return kKnownDifferences;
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
  for (const char* field : kTsharkFields) command += std::string(" -e ") + field;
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
  }
  const auto theirs = std::chrono::steady_clock::now();

  // Every pair of either side, per run; the differences named or failed.
  std::int64_t compared = 0;
  std::map<std::string, std::vector<Difference>> named;
  for (const TsharkRun& run : runs) {
    std::unique_ptr<PairIndex> index;  // made when the run has a difference
    std::map<PairKey, PairCounts> oursInRun;
    for (const Capture* capture : run.Captures)
      for (const auto& [key, counts] : capture->Ours) Add(oursInRun[key], counts);
    std::set<PairKey> keys;
    for (const auto& [key, counts] : oursInRun) keys.insert(key);
    for (const auto& [key, counts] : run.Theirs) keys.insert(key);
    for (const PairKey& key : keys) {
      ++compared;
      const auto mine = oursInRun.find(key);
      const auto their = run.Theirs.find(key);
      if (mine != oursInRun.end() && their != run.Theirs.end() && SameCounts(mine->second, their->second)) continue;
      if (!index) index = std::make_unique<PairIndex>(run);
      const Difference difference = DescribeDifference(run, *index, key);
      const auto known = std::find_if(KnownDifferences().begin(), KnownDifferences().end(),
                                      [&](const KnownDifference& k) { return k.Applies(difference); });
      if (known == KnownDifferences().end())
        ADD_FAILURE() << "a difference without a named reason: " << difference.Text();
      else
        named[known->Name].push_back(difference);
    }
  }
  const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  std::printf("%zu captures (and %lld with the same frames), %lld conversations compared in %zu tshark runs; "
              "our side %.1f s, tshark %.1f s after it\n",
              captures.size(), static_cast<long long>(duplicates), static_cast<long long>(compared), runs.size(),
              seconds(started, ours), seconds(ours, theirs));
  for (const KnownDifference& known : KnownDifferences()) {
    const auto& list = named[known.Name];
    std::printf("  %-32s %4zu  %s\n", known.Name, list.size(), known.Reason);
    if (!list.empty()) std::printf("      e.g. %s\n", list.front().Text().c_str());
  }
}

}  // namespace
}  // namespace vvd::desktop
