#pragma once
// The rules by which the summary corpus test tells a difference between the conversation store
// and tshark that has a named reason from one that is a fault: the counts of both sides, what
// each found in every frame, and the named differences, each held to the frames behind it.
// Plain functions and values, so that the rules can be tested with made-up frames.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vvd::desktop::summary_corpus {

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
inline std::string AddressBytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return std::string(reinterpret_cast<char*>(bytes.data()), 4);
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return std::string(reinterpret_cast<char*>(bytes.data()), 16);
  return {};
}

inline std::string AddressText(const std::string& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

// "t 10.0.0.1:80 - 10.0.0.2:5000": the protocol (t or u) and the two sockets, the lower first.
using PairKey = std::string;

// The key of the pair, and whether a frame from a to b goes from the lower socket to the higher.
inline std::pair<PairKey, bool> KeyOf(char protocol, const Socket& a, const Socket& b) {
  const bool aLow = !(b < a);
  const Socket& low = aLow ? a : b;
  const Socket& high = aLow ? b : a;
  return {std::string(1, protocol) + " " + AddressText(low.Address) + ":" + std::to_string(low.Port) + " - " +
              AddressText(high.Address) + ":" + std::to_string(high.Port),
          aLow};
}

inline void Add(Sent& to, const Sent& sent) {
  to.Frames += sent.Frames;
  to.Bytes += sent.Bytes;
  to.Slack += sent.Slack;
}

// Adds what A sent to B and B to A into the pair's counts.
inline void AddConversation(std::map<PairKey, PairCounts>& pairs, char protocol, const Socket& a, const Socket& b,
                            Sent aToB, Sent bToA) {
  const auto [key, aLow] = KeyOf(protocol, a, b);
  PairCounts& counts = pairs[key];
  Add(counts.LowToHigh, aLow ? aToB : bToA);
  Add(counts.HighToLow, aLow ? bToA : aToB);
}

inline bool SameCount(const Sent& ours, const Sent& theirs) {
  return ours.Frames == theirs.Frames && ours.Bytes >= theirs.Bytes && ours.Bytes <= theirs.Bytes + theirs.Slack;
}

inline bool SameCounts(const PairCounts& ours, const PairCounts& theirs) {
  return SameCount(ours.LowToHigh, theirs.LowToHigh) && SameCount(ours.HighToLow, theirs.HighToLow);
}

inline void Add(PairCounts& to, const PairCounts& counts) {
  Add(to.LowToHigh, counts.LowToHigh);
  Add(to.HighToLow, counts.HighToLow);
}

inline bool operator==(const Sent& a, const Sent& b) { return a.Frames == b.Frames && a.Bytes == b.Bytes && a.Slack == b.Slack; }
inline bool operator==(const PairCounts& a, const PairCounts& b) { return a.LowToHigh == b.LowToHigh && a.HighToLow == b.HighToLow; }

// ---- Our side ---------------------------------------------------------------------------------

// Where a header lies among the fragments of an IP datagram: in no fragment, in the first (offset
// 0, more to come), in a later one. With several IP layers, the furthest place counts.
enum class FragmentPlace { None, First, Later };

// A TCP or UDP header found in a frame, as the store or tshark counts it.
struct FrameTransport {
  PairKey Key;
  bool LowToHigh = true;
  bool Quoted = false;  // inside an ICMP error message
  char Protocol = 't';  // t or u
  Socket Source, Destination;
  FragmentPlace Fragment = FragmentPlace::None;  // of the IP layers before it
};

inline FrameTransport MakeTransport(char protocol, const Socket& source, const Socket& destination, bool quoted = false,
                                    FragmentPlace fragment = FragmentPlace::None) {
  auto [key, lowToHigh] = KeyOf(protocol, source, destination);
  return {std::move(key), lowToHigh, quoted, protocol, source, destination, fragment};
}

// What our decoders and tshark found in one frame.
struct FrameFacts {
  std::vector<FrameTransport> Transports;
  std::uint32_t WireSize = 0;
  FragmentPlace Fragment = FragmentPlace::None;  // of the frame's IP layers
  // Of the frame's IP layers as tshark reads them (ip.flags.mf, ip.frag_offset and IPv6's
  // fragment header; not those an ICMP error quotes): the fragments the rules judge.
  FragmentPlace TsharkFragment = FragmentPlace::None;
  // The frame's link type (LINKTYPE_ value, as its interface declares it) and its first bytes
  // (up to kFirstBytes), where a cause of a refusal is held to the bytes.
  std::uint32_t LinkType = 0;
  std::string FirstBytes;
  // The layers the decoders read, by tshark's names joined by ':', the link layer's first (a
  // stack of MPLS labels named once, as tshark names it; "?" for a layer tshark has no name for
  // here). Where and why they stopped after them is judged from tshark's fields and the bytes,
  // never from what their parse says of it.
  std::string DecodedLayers;
  // tshark's: the protocols (frame.protocols), the TCP and UDP headers it decoded, each with the
  // IP layer before it, and whether it calls the frame malformed, in error or cut (such a frame
  // it may leave out of its tables).
  std::string TsharkProtocols;
  std::vector<FrameTransport> TsharkTransports;
  bool TsharkError = false;
  // tshark calls the frame damaged: malformed, or an expert finding of the severity error; and,
  // where it does and found a TCP or UDP header the decoders did not, the layers it found damaged
  // (an error in a layer's tree, an exception while dissecting it), each as its name and which of
  // the frame's layers of that name it is ("ip 1", "tcp 2": LayerKey).
  bool TsharkDamaged = false;
  std::vector<std::string> TsharkDamagedLayers;
  // tshark's expert findings (their messages joined by ',').
  std::string TsharkFindings;
  // tshark's fields by which a layer names what follows it (NamingFields) and those a refusal
  // cause reads (kCauseFields), each field's values in the order of its layers in the frame (an
  // ether type per "eth", a protocol per "ip" ...).
  std::map<std::string, std::vector<std::string>> TsharkValues;
  // The addresses (as bytes) that the frame's IPv6 extension headers name: home addresses (a
  // source tshark may list the frame under) and routing headers' final destinations.
  std::vector<std::string> TsharkHomeAddresses, TsharkRouteAddresses;
};

inline constexpr std::size_t kFirstBytes = 64;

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

// ---- tshark's keys ------------------------------------------------------------------------------

// Whether tshark's protocols of a frame hold an IPv6 hop-by-hop, routing or destination options
// header.
inline bool HasIPv6ExtensionHeader(const std::string& protocols) {
  return protocols.find("ipv6.hopopts") != std::string::npos || protocols.find("ipv6.routing") != std::string::npos ||
         protocols.find("ipv6.dstopts") != std::string::npos;
}

// The protocol and the two sockets of a key ("t 10.0.0.1:80 - 10.0.0.2:5000"); false for a text
// that is none.
inline bool SocketsOfKey(const PairKey& key, char& protocol, Socket& low, Socket& high) {
  const std::size_t dash = key.find(" - ");
  if (key.size() < 2 || dash == std::string::npos) return false;
  const auto socket = [](const std::string& text, Socket& into) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    into.Address = AddressBytes(text.substr(0, colon));
    into.Port = static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1)));
    return !into.Address.empty();
  };
  protocol = key[0];
  return socket(key.substr(2, dash - 2), low) && socket(key.substr(dash + 3), high);
}

// tshark lists a TCP or UDP header behind an IPv6 routing header under the header's last
// address, and one behind a home address option under the home address, while its fields give
// the frame the addresses of the IPv6 header. Such a header of a frame is taken for the one pair
// tshark lists with the same protocol and ports, a source among the header's and the home
// addresses of the frame and a destination among the header's and the routing addresses of the
// frame, one of them a named address; with none or several it stays as it is (and a pair tshark
// lists under a named address then differs without a named reason).
inline void ListUnderTsharksKeys(TsharkRun& run) {
  const auto among = [](const std::string& address, const std::string& header, const std::vector<std::string>& others) {
    return address == header || std::find(others.begin(), others.end(), address) != others.end();
  };
  for (Capture* capture : run.Captures) {
    for (FrameFacts& frame : capture->Frames) {
      if (!HasIPv6ExtensionHeader(frame.TsharkProtocols)) continue;
      for (FrameTransport& header : frame.TsharkTransports) {
        int found = 0;
        FrameTransport listed;
        for (const auto& [key, counts] : run.Theirs) {
          char protocol = 0;
          Socket low, high;
          if (!SocketsOfKey(key, protocol, low, high) || protocol != header.Protocol) continue;
          for (const bool lowSends : {true, false}) {
            const Socket& source = lowSends ? low : high;
            const Socket& destination = lowSends ? high : low;
            if (source.Port != header.Source.Port || destination.Port != header.Destination.Port ||
                !among(source.Address, header.Source.Address, frame.TsharkHomeAddresses) ||
                !among(destination.Address, header.Destination.Address, frame.TsharkRouteAddresses) ||
                (source.Address == header.Source.Address && destination.Address == header.Destination.Address))
              continue;
            ++found;
            listed = MakeTransport(protocol, source, destination, header.Quoted, header.Fragment);
          }
        }
        if (found == 1) header = listed;
      }
    }
  }
}

// ---- Differences ------------------------------------------------------------------------------

// A frame that holds the pair in either view, with the pair's header as our decoders and as
// tshark found it (nullptr where one did not).
struct PairFrame {
  const Capture* Of = nullptr;
  const FrameFacts* Frame = nullptr;
  const FrameTransport* OursHeader = nullptr;
  const FrameTransport* TheirsHeader = nullptr;

  // Both found the pair's header, in the same direction.
  bool Agree() const { return OursHeader && TheirsHeader && OursHeader->LowToHigh == TheirsHeader->LowToHigh; }
  bool OursOnly() const { return OursHeader && !TheirsHeader; }
  bool TheirsOnly() const { return TheirsHeader && !OursHeader; }
  // One side found fewer TCP and UDP headers in the frame than the other: it stopped earlier.
  bool TsharkStoppedEarlier() const { return Frame->TsharkTransports.size() < Frame->Transports.size(); }
  bool OursStoppedEarlier() const { return Frame->Transports.size() < Frame->TsharkTransports.size(); }
};

// One conversation of one capture where the two differ, with the frames behind it.
struct Difference {
  std::vector<const Capture*> Of;  // the captures of the run whose frames or rows hold the pair
  PairKey Key;
  PairCounts Ours, Theirs;
  bool OursListed = false, TheirsListed = false;
  // Every frame of those captures that holds the pair in either view.
  std::vector<PairFrame> Frames;
  // What the frames give: each header of the pair counts as a frame, with the frame's wire
  // size, in the header's direction.
  PairCounts OursOfFrames, TheirsOfFrames;
  // Of the store's headers of the pair: those in frames where tshark reads the pair's header
  // quoted in an ICMP error, per direction.
  PairCounts Quoted;
  std::string Example;  // tshark's protocols of a frame behind the difference

  // The store's counts are its frames', frame for frame and byte for byte.
  bool OurFramesGiveOurCounts() const { return OursOfFrames == Ours; }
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

inline const FrameTransport* HeaderOfPair(const std::vector<FrameTransport>& transports, const PairKey& key) {
  const auto found =
      std::find_if(transports.begin(), transports.end(), [&](const FrameTransport& t) { return t.Key == key; });
  return found == transports.end() ? nullptr : &*found;
}

// Where the pairs of a run lie: per pair, the captures and frames that hold it in either view.
struct PairIndex {
  struct Holder {
    const Capture* Of;
    std::vector<const FrameFacts*> Frames;
  };
  std::map<PairKey, std::vector<Holder>> Holders;

  explicit PairIndex(const TsharkRun& run) {
    for (const Capture* capture : run.Captures) {
      for (const auto& [key, counts] : capture->Ours) HolderOf(key, capture);
      for (const FrameFacts& frame : capture->Frames) {
        std::set<PairKey> keys;
        for (const FrameTransport& transport : frame.Transports) keys.insert(transport.Key);
        for (const FrameTransport& transport : frame.TsharkTransports) keys.insert(transport.Key);
        for (const PairKey& key : keys) HolderOf(key, capture).Frames.push_back(&frame);
      }
    }
  }

private:
  Holder& HolderOf(const PairKey& key, const Capture* capture) {
    std::vector<Holder>& holders = Holders[key];
    if (holders.empty() || holders.back().Of != capture) holders.push_back({capture, {}});
    return holders.back();
  }
};

inline Difference DescribeDifference(const TsharkRun& run, const PairIndex& index, const PairKey& key) {
  Difference d;
  d.Key = key;
  if (const auto theirs = run.Theirs.find(key); theirs != run.Theirs.end()) {
    d.Theirs = theirs->second;
    d.TheirsListed = true;
  }
  const auto count = [](PairCounts& into, const FrameTransport& header, const FrameFacts& frame) {
    Add(header.LowToHigh ? into.LowToHigh : into.HighToLow, {1, frame.WireSize, 0});
  };
  const auto holders = index.Holders.find(key);
  if (holders == index.Holders.end()) return d;
  for (const PairIndex::Holder& holder : holders->second) {
    d.Of.push_back(holder.Of);
    if (const auto ours = holder.Of->Ours.find(key); ours != holder.Of->Ours.end()) {
      Add(d.Ours, ours->second);
      d.OursListed = true;
    }
    for (const FrameFacts* frame : holder.Frames) {
      const PairFrame pairFrame{holder.Of, frame, HeaderOfPair(frame->Transports, key),
                                HeaderOfPair(frame->TsharkTransports, key)};
      d.Frames.push_back(pairFrame);
      // Each side files every header of the pair it finds: a frame that carries two (802.11
      // subframes of one A-MSDU) counts twice.
      // A header of the store's counts as quoted where tshark reads the pair's header of the frame
      // quoted too.
      const bool tsharkQuotes = pairFrame.TheirsHeader && pairFrame.TheirsHeader->Quoted;
      for (const FrameTransport& transport : frame->Transports)
        if (transport.Key == key) {
          count(d.OursOfFrames, transport, *frame);
          if (tsharkQuotes) count(d.Quoted, transport, *frame);
        }
      for (const FrameTransport& transport : frame->TsharkTransports)
        if (transport.Key == key) count(d.TheirsOfFrames, transport, *frame);
      if (d.Example.empty() && !pairFrame.Agree()) d.Example = frame->TsharkProtocols;
    }
  }
  return d;
}

// A kind of difference the store and tshark have by definition. Most are judged frame by frame
// (Explains): each frame where the two views differ on the pair must show a named reason, the
// store's counts must be its frames' and tshark's its frames' (less frames it calls malformed
// and leaves out, see JudgeFrameByFrame). The others are judged on the whole difference
// (Applies).
struct KnownDifference {
  const char* Name;
  const char* Reason;
  std::function<bool(const PairFrame&)> Explains;
  std::function<bool(const Difference&)> Applies;
};

// Whether count of the sizes (of frames tshark may have left out) can add up to between low and
// high bytes: the sum of the smallest that many and the sum of the largest must enclose a part
// of that range.
inline bool SizesCanAddUpTo(std::vector<std::int64_t> sizes, std::int64_t count, std::int64_t low, std::int64_t high) {
  if (count < 0 || count > static_cast<std::int64_t>(sizes.size())) return false;
  std::sort(sizes.begin(), sizes.end());
  std::int64_t smallest = 0, largest = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    smallest += sizes[i];
    largest += sizes[sizes.size() - 1 - i];
  }
  return smallest <= high && largest >= low;
}

// The names of a list joined by ':' ("eth:ethertype:ip"), each in turn; none for an empty text.
inline std::vector<std::string> NamesOf(const std::string& joined) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= joined.size() && !joined.empty()) {
    const std::size_t end = std::min(joined.find(':', start), joined.size());
    names.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// tshark's layers of a frame: its protocols less the names of no header of their own (the
// EtherType that links two headers, the raw IP link type's and 802.11 radio information).
inline std::vector<std::string> TsharkLayers(const std::string& protocols) {
  std::vector<std::string> layers = NamesOf(protocols);
  std::erase_if(layers, [](const std::string& name) { return name == "ethertype" || name == "raw" || name == "wlan_radio"; });
  return layers;
}

// ---- Where the decoders stopped --------------------------------------------------------------
// Where the decoders stopped in a frame and tshark went on is judged by what the frame names
// there, from tshark's fields of the last layer both read and from the frame's bytes, never from
// what the decoders' parse says of its end: a decoder that refuses a sound header or misreads a
// next-protocol field then names no reason. The lists below are what the README says of the
// summary's lists ("Endpoint and conversation summary"): the link types, ether types, IP
// protocols and ports the decoders read.

// The link types whose frames the decoders read; a frame of any other gives the lists nothing.
inline constexpr std::uint32_t kLinkTypesRead[] = {
    1,    // Ethernet
    101,  // raw IP, either version
    228,  // IPv4
    113,  // Linux cooked
    127,  // radiotap and 802.11
    178,  // Juniper
};

// The ether types the decoders read after an Ethernet header, a VLAN tag, a cooked header, LLC
// with SNAP and GRE: IPv4, ARP, Ethernet (transparent bridging), RARP, VLAN tags (802.1Q, 802.1ad
// and the older QinQ types), IPv6, MPLS, ERSPAN.
inline constexpr std::uint32_t kEtherTypesRead[] = {0x0800, 0x0806, 0x6558, 0x8035, 0x8100, 0x88A8, 0x9100,
                                                   0x9200, 0x9300, 0x86DD, 0x8847, 0x8848, 0x88BE};

// The IP protocols (IPv4's protocol, IPv6's next header) the decoders read: ICMP, IPv4, TCP, UDP,
// IPv6, IPv6's fragment header, GRE, ICMPv6.
inline constexpr std::uint32_t kIPProtocolsRead[] = {1, 4, 6, 17, 41, 44, 47, 58};

// IPv6 hop-by-hop options, routing and destination options headers.
inline constexpr std::uint32_t kIPv6ExtensionHeaders[] = {0, 43, 60};

// The ports by which the decoders read what a TCP or UDP header carries (a later rule wins; each
// matches the source or the destination port unless it says otherwise).
struct PortRead {
  const char* Protocol;
  std::uint16_t Port;
  bool Both = false;             // both ports
  bool DestinationOnly = false;  // the destination port only
  bool UDPOnly = false;
};
inline constexpr PortRead kPortsRead[] = {
    {"DNS", 53},
    {"DHCP", 67},
    {"HSRP", 1985, true},
    {"GTP-U", 2152},
    {"AYIYA", 5072},
    {"VXLAN", 4789, false, false, true},
    {"Geneve", 6081, false, false, true},
    {"NetFlow", 2055, false, true, true},
    {"NetFlow", 9996, false, true, true},
    {"CAPWAP", 5247, false, false, true},
    {"NTP", 123, true, false, true},
    {"TZSP", 37008, false, false, true},
};

// The protocol the port rules give a TCP (udp false) or UDP payload; none when no rule names it.
inline const char* ProtocolOfPorts(bool udp, std::uint32_t source, std::uint32_t destination) {
  const char* found = nullptr;
  for (const PortRead& rule : kPortsRead) {
    if (rule.UDPOnly && !udp) continue;
    const bool match = rule.Both              ? source == rule.Port && destination == rule.Port
                       : rule.DestinationOnly ? destination == rule.Port
                                              : source == rule.Port || destination == rule.Port;
    if (match) found = rule.Protocol;
  }
  return found;
}

template <std::size_t N>
bool Among(std::uint32_t value, const std::uint32_t (&values)[N]) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// tshark's fields by which a layer names what follows it, by tshark's name of the layer (the
// cooked header has two: an ether type, or a Linux protocol type below 0x600). TCP and UDP name
// it by their ports ("tcp.srcport" and "tcp.dstport").
inline const std::map<std::string, std::vector<std::string>>& NamingFields() {
  static const std::map<std::string, std::vector<std::string>> kFields = {
      {"eth", {"eth.type"}},     {"vlan", {"vlan.etype"}},        {"sll", {"sll.etype", "sll.ltype"}},
      {"llc", {"llc.type"}},     {"gre", {"gre.proto"}},          {"ip", {"ip.proto"}},
      {"ipv6", {"ipv6.nxt"}},    {"ipv6.fraghdr", {"ipv6.fraghdr.nxt"}},
      {"tcp", {"tcp.srcport", "tcp.dstport"}}, {"udp", {"udp.srcport", "udp.dstport"}},
  };
  return kFields;
}

// What the last layer both read names after it: the field that names it and its value (an ether
// type, an IP protocol, the two ports of a TCP or UDP header), or, for a layer no field of which
// names what follows (MPLS, a tunnel that carries one kind of frame) or whose field tshark did
// not give for each of its layers, none; and the layer tshark read after it. With no layer read,
// the frame's link type names the first header.
struct NextNamed {
  std::string Layer;  // tshark's name of the last layer both read; empty for the link type
  std::string Field;  // "eth.type", "ip.proto", "udp.port", "link type"; empty where none names it
  std::vector<std::uint32_t> Values;  // the field's value, or the source and destination port
  std::string NextLayer;              // tshark's layer after it
  std::size_t Read = 0;               // the layers both read

  std::string Text() const {
    std::string text = (Layer.empty() ? std::string("the link type") : Layer) + " naming ";
    if (Field.empty()) return text + "nothing (tshark reads " + NextLayer + ")";
    text += Field;
    for (std::size_t i = 0; i < Values.size(); ++i) {
      char value[16];
      const bool number = Field.ends_with("port") || Field == "link type" || Field == "ip.proto" || Field.ends_with("nxt");
      std::snprintf(value, sizeof value, number ? "%u" : "0x%04x", Values[i]);
      text += (i == 0 ? " " : "/") + std::string(value);
    }
    return text + " (tshark reads " + NextLayer + ")";
  }
};

// A number tshark prints in a field ("0x0800", "17"); none for a text that is none.
inline std::optional<std::uint32_t> FieldNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0' || value > 0xFFFFFFFFUL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

inline NextNamed NamedAfter(const FrameFacts& frame, const std::vector<std::string>& layers, std::size_t read) {
  NextNamed named;
  named.NextLayer = layers[read];
  named.Read = read;
  if (read == 0) {
    named.Field = "link type";
    named.Values = {frame.LinkType};
    return named;
  }
  named.Layer = layers[read - 1];
  const auto fields = NamingFields().find(named.Layer);
  if (fields == NamingFields().end()) return named;
  // The layer is the occurrence-th of its name; its field's values are trusted only where tshark
  // gives one for each layer of the name.
  const auto occurrence = static_cast<std::size_t>(std::count(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(read), named.Layer) - 1);
  const auto ofName = static_cast<std::size_t>(std::count(layers.begin(), layers.end(), named.Layer));
  const auto values = [&](const std::string& field) -> const std::vector<std::string>* {
    const auto found = frame.TsharkValues.find(field);
    return found == frame.TsharkValues.end() ? nullptr : &found->second;
  };
  if (named.Layer == "tcp" || named.Layer == "udp") {
    const auto* sources = values(fields->second[0]);
    const auto* destinations = values(fields->second[1]);
    if (!sources || !destinations || sources->size() != ofName || destinations->size() != ofName) return named;
    const auto source = FieldNumber((*sources)[occurrence]);
    const auto destination = FieldNumber((*destinations)[occurrence]);
    if (!source || !destination) return named;
    named.Field = named.Layer + ".port";
    named.Values = {*source, *destination};
    return named;
  }
  // The cooked header begins the frame: it gives one of its two fields.
  for (const std::string& field : fields->second) {
    const auto* given = values(field);
    if (!given || given->size() != ofName) continue;
    if (const auto value = FieldNumber((*given)[occurrence])) {
      named.Field = field;
      named.Values = {*value};
      return named;
    }
  }
  return named;
}

// A protocol the decoders do not read, as the README lists them, by what names it.
struct NotRead {
  const char* Name;
  const char* Reason;
  std::function<bool(const NextNamed&)> Names;
};

inline const char* const kIPv6ExtensionHeadersNotRead = "IPv6 extension headers";

inline bool NamesEtherType(const NextNamed& named) {
  return named.Field == "eth.type" || named.Field == "vlan.etype" || named.Field == "sll.etype" ||
         named.Field == "llc.type" || named.Field == "gre.proto";
}

inline bool NamesIPProtocol(const NextNamed& named) {
  return named.Field == "ip.proto" || named.Field == "ipv6.nxt" || named.Field == "ipv6.fraghdr.nxt";
}

inline const std::vector<NotRead>& ProtocolsNotRead() {
  static const std::vector<NotRead> kNotRead = {
      {kIPv6ExtensionHeadersNotRead,
       "an IPv6 header or first fragment followed by a hop-by-hop, routing or destination options "
       "header (next header 0, 43, 60)",
       [](const NextNamed& named) {
         return (named.Field == "ipv6.nxt" || named.Field == "ipv6.fraghdr.nxt") && Among(named.Values[0], kIPv6ExtensionHeaders);
       }},
      {"ether types not read",
       "after an Ethernet header, a VLAN tag, a cooked header, LLC with SNAP or GRE, an ether type "
       "other than IPv4, IPv6, ARP, RARP, VLAN tags, MPLS, ERSPAN and Ethernet (0x6558): a PPPoE "
       "session (0x8864), FabricPath (0x8903), WCCP (0x883E), an access point's 802.11 frames ...",
       [](const NextNamed& named) { return NamesEtherType(named) && !Among(named.Values[0], kEtherTypesRead); }},
      {"Linux protocol types not read",
       "a cooked header's protocol type below 0x600 other than 4 (802.2 LLC)",
       [](const NextNamed& named) { return named.Field == "sll.ltype" && named.Values[0] != 4; }},
      {"IP protocols not read",
       "an IPv4 protocol or IPv6 next header other than ICMP, IPv4, TCP, UDP, IPv6, IPv6 fragment, "
       "GRE and ICMPv6 (and the IPv6 extension headers): IPsec AH (51), ESP (50) ...",
       [](const NextNamed& named) {
         return NamesIPProtocol(named) && !Among(named.Values[0], kIPProtocolsRead) &&
                !Among(named.Values[0], kIPv6ExtensionHeaders);
       }},
      {"ports no rule names",
       "a TCP or UDP payload whose ports no port rule names (GRE in UDP on 4754, MPLS in UDP on "
       "6635, Teredo on 3544 ...): it stays payload",
       [](const NextNamed& named) {
         return (named.Field == "udp.port" || named.Field == "tcp.port") &&
                ProtocolOfPorts(named.Field == "udp.port", named.Values[0], named.Values[1]) == nullptr;
       }},
      {"MPLS payloads not told",
       "after the bottom MPLS label the decoders read IPv4 and IPv6 (by the version) and an "
       "Ethernet frame behind a control word of zeros or whose type field names IPv4, ARP, RARP, a "
       "VLAN tag or IPv6; another pseudowire stays payload",
       [](const NextNamed& named) {
         return named.Layer == "mpls" && named.NextLayer != "ip" && named.NextLayer != "ipv6" && named.NextLayer != "eth";
       }},
  };
  return kNotRead;
}

// A cause of a refused header: tshark calls the frame damaged, or a finding of tshark's or the
// frame's bytes show what the decoders refuse in the header tshark reads next.
struct RefusalCause {
  const char* Name;
  std::function<bool(const FrameFacts&, const NextNamed&)> Holds;
};

// The fields of tshark's that a refusal cause reads: VXLAN's flags (16 bits, the I flag 0x0800);
// and those that place a frame among the fragments of a datagram (TsharkFragment).
inline const std::vector<std::string>& CauseFields() {
  static const std::vector<std::string> kFields = {"vxlan.flags", "ip.flags.mf", "ip.frag_offset", "ipv6.fraghdr.more",
                                                   "ipv6.fraghdr.offset"};
  return kFields;
}

// The only value of a field in the frame; none where the frame has none or several.
inline std::optional<std::uint32_t> OnlyValue(const FrameFacts& frame, const std::string& field) {
  const auto found = frame.TsharkValues.find(field);
  if (found == frame.TsharkValues.end() || found->second.size() != 1) return std::nullopt;
  return FieldNumber(found->second[0]);
}

// A layer of a frame as tshark's damaged layers name it: its name and which of the frame's
// layers of that name it is, from 1.
inline std::string LayerKey(const std::string& name, std::size_t occurrence) {
  return name + " " + std::to_string(occurrence);
}

// The layer at index of tshark's layers, as a LayerKey.
inline std::string LayerKeyAt(const std::vector<std::string>& layers, std::size_t index) {
  return LayerKey(layers[index], static_cast<std::size_t>(std::count(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(index) + 1, layers[index])));
}

inline bool TsharkFoundDamaged(const FrameFacts& frame, const std::string& key) {
  return std::find(frame.TsharkDamagedLayers.begin(), frame.TsharkDamagedLayers.end(), key) != frame.TsharkDamagedLayers.end();
}

inline const std::vector<RefusalCause>& RefusalCauses() {
  static const std::vector<RefusalCause> kCauses = {
      // The header refused, or the layer before it whose lengths frame it (an IPv4 total length
      // beyond the packet), is one tshark calls damaged; damage elsewhere in the frame (a DNS
      // message tshark cannot read) is no cause to refuse the UDP header before it.
      {"tshark finds the header or the layer before it damaged",
       [](const FrameFacts& frame, const NextNamed& named) {
         if (!frame.TsharkDamaged) return false;
         const std::vector<std::string> layers = TsharkLayers(frame.TsharkProtocols);
         if (named.Read >= layers.size()) return false;
         return TsharkFoundDamaged(frame, LayerKeyAt(layers, named.Read)) ||
                (named.Read > 0 && TsharkFoundDamaged(frame, LayerKeyAt(layers, named.Read - 1)));
       }},
      {"an IPv6 packet in the link type of IPv4 packets",
       [](const FrameFacts& frame, const NextNamed& named) {
         return named.Field == "link type" && frame.LinkType == 228 && !frame.FirstBytes.empty() &&
                (static_cast<std::uint8_t>(frame.FirstBytes[0]) >> 4) != 4;
       }},
      {"a TCP option that runs past the header, as tshark finds it",
       [](const FrameFacts& frame, const NextNamed& named) {
         return named.NextLayer == "tcp" && frame.TsharkFindings.find("says option goes past end of options") != std::string::npos;
       }},
      {"a VXLAN header whose flags are not the I flag alone",
       [](const FrameFacts& frame, const NextNamed& named) {
         const auto flags = OnlyValue(frame, "vxlan.flags");
         return named.NextLayer == "vxlan" && flags && (*flags >> 8) != 0x08;
       }},
  };
  return kCauses;
}

// The decoders read a frame of a link type they read, and stopped before tshark did, after the
// layers tshark read first.
inline bool StoppedBeforeTshark(const FrameFacts& frame) {
  const std::vector<std::string> layers = TsharkLayers(frame.TsharkProtocols);
  const std::vector<std::string> read = NamesOf(frame.DecodedLayers);
  return Among(frame.LinkType, kLinkTypesRead) && read.size() < layers.size() &&
         std::equal(read.begin(), read.end(), layers.begin());
}

// Where the decoders stopped in a frame where tshark went on.
struct DecodersStop {
  enum Kind { Unexplained, LinkTypeNotRead, ProtocolNotRead, HeaderRefused } What = Unexplained;
  const NotRead* Protocol = nullptr;      // with ProtocolNotRead
  const RefusalCause* Cause = nullptr;    // with HeaderRefused
  NextNamed Named;                        // what the frame names there (not with LinkTypeNotRead)
};

// Where and why the decoders stopped in the frame, by what the frame names there: they read the
// layers tshark read first, fewer of them, and the last layer both read names a protocol the
// decoders do not read (ProtocolNotRead); or it names one they read, whose header they refused
// where tshark calls the frame damaged or a cause held to the bytes shows (HeaderRefused). A
// frame of a link type the decoders do not read gives nothing (LinkTypeNotRead). Anything else
// is unexplained.
inline DecodersStop WhereDecodersStopped(const FrameFacts& frame) {
  DecodersStop stop;
  const std::vector<std::string> layers = TsharkLayers(frame.TsharkProtocols);
  const std::vector<std::string> read = NamesOf(frame.DecodedLayers);
  if (read.empty() && !Among(frame.LinkType, kLinkTypesRead)) {
    stop.What = DecodersStop::LinkTypeNotRead;
    return stop;
  }
  if (read.size() >= layers.size() || !std::equal(read.begin(), read.end(), layers.begin())) return stop;
  stop.Named = NamedAfter(frame, layers, read.size());
  if (!stop.Named.Field.empty() || stop.Named.Layer == "mpls") {
    for (const NotRead& protocol : ProtocolsNotRead()) {
      if (!protocol.Names(stop.Named)) continue;
      stop.What = DecodersStop::ProtocolNotRead;
      stop.Protocol = &protocol;
      return stop;
    }
  }
  for (const RefusalCause& cause : RefusalCauses()) {
    if (!cause.Holds(frame, stop.Named)) continue;
    stop.What = DecodersStop::HeaderRefused;
    stop.Cause = &cause;
    return stop;
  }
  return stop;
}

inline const char* const kMalformed = "headers tshark calls malformed";

inline const std::vector<KnownDifference>& KnownDifferences() {
  static const std::vector<KnownDifference> kKnownDifferences = {
      {"ICMP-quoted headers",
       "the store counts a TCP or UDP header quoted in an ICMP error as a frame of the quoted "
       "conversation (the error is about it); tshark counts none: without the frames in which tshark "
       "reads the header quoted the two agree",
       nullptr,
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
       "the store counts the first fragment, which carries the TCP or UDP header, with its own size; "
       "tshark reassembles and counts the datagram in the frame that completes it (a later fragment, "
       "with that frame's size), or nothing when it cannot: the frames where the two differ are those "
       "fragments, as tshark reads the IP headers",
       [](const PairFrame& frame) {
         return (frame.OursOnly() && frame.OursHeader->Fragment == FragmentPlace::First &&
                 frame.Frame->TsharkFragment == FragmentPlace::First) ||
                (frame.TheirsOnly() && frame.Frame->TsharkFragment == FragmentPlace::Later);
       },
       nullptr},
      {"link types not decoded",
       "the frame's link type is none the decoders read (they read Ethernet, raw IP, IPv4, Linux "
       "cooked, radiotap and Juniper frames; not BSD loopback, raw IP of type 12 or 14, PPP, PPI, "
       "NFLOG, FDDI, ARCNET, Cisco HDLC, 802.11 without radio header ...): the decoders read nothing "
       "of it and the store has no conversation in it, tshark has",
       [](const PairFrame& frame) {
         return frame.TheirsOnly() && WhereDecodersStopped(*frame.Frame).What == DecodersStop::LinkTypeNotRead;
       },
       nullptr},
      {"IPv6 extension headers not decoded",
       "the decoders stop where an IPv6 header or first fragment names a hop-by-hop, routing or "
       "destination options header (tshark's ipv6.nxt; they do not read these headers), so the frame "
       "gives the store no conversation; tshark reads the TCP or UDP header behind it and lists it, "
       "under the home address or the routing header's last address where the header names one",
       [](const PairFrame& frame) {
         if (!frame.TheirsOnly() || !frame.OursStoppedEarlier()) return false;
         const DecodersStop stop = WhereDecodersStopped(*frame.Frame);
         return stop.What == DecodersStop::ProtocolNotRead && stop.Protocol->Name == kIPv6ExtensionHeadersNotRead;
       },
       nullptr},
      {"layers not decoded",
       "after the layers tshark read first, the decoders stop where the last layer both read names "
       "a protocol they do not read (by tshark's fields: an ether type, an IP protocol, ports no "
       "port rule names, an MPLS payload they do not tell; see ProtocolsNotRead: a PPPoE session, "
       "IPsec AH, GRE in UDP, FabricPath, WCCP in GRE ...); tshark finds the TCP or UDP header "
       "behind it: the frame gives the store no conversation",
       [](const PairFrame& frame) {
         if (!frame.TheirsOnly() || !frame.OursStoppedEarlier()) return false;
         const DecodersStop stop = WhereDecodersStopped(*frame.Frame);
         return stop.What == DecodersStop::ProtocolNotRead && stop.Protocol->Name != kIPv6ExtensionHeadersNotRead;
       },
       nullptr},
      {"headers refused as damaged",
       "after the layers tshark read first, the decoders refuse a header of a protocol they read that "
       "the last layer both read names, where tshark finds that header or the layer before it damaged "
       "(an exception while dissecting it, an expert finding of the severity error in it), or the "
       "cause shows in tshark's findings or the bytes (a TCP option that runs past the header, a "
       "VXLAN header whose flags are not the I flag alone, an IPv6 packet in the link type of IPv4 "
       "packets); tshark finds the TCP or UDP header behind it: the frame gives the store no "
       "conversation",
       [](const PairFrame& frame) {
         return frame.TheirsOnly() && frame.OursStoppedEarlier() &&
                WhereDecodersStopped(*frame.Frame).What == DecodersStop::HeaderRefused;
       },
       nullptr},
      {kMalformed,
       "tshark leaves out of its tables a frame it calls malformed in or before the TCP or UDP header "
       "(a UDP length below 8 or of 0 in BIG TCP packets, a TCP option that overruns or has a wrong "
       "length) or whose TCP or UDP header it does not reach or finish (cut by the capture); the "
       "decoders read the header and the store counts the frame (or refuse it as damaged too). Only "
       "frames tshark left out count: those it decoded but did not count, each malformed, and those "
       "in which it stopped earlier, calling the frame malformed or cut",
       // Judged with the counts, in JudgeFrameByFrame: a frame tshark stopped earlier in, calling it
       // malformed or cut, and one it alone decoded, calling it malformed, that it left out.
       [](const PairFrame& frame) {
         return frame.Frame->TsharkError && frame.OursOnly() && frame.TsharkStoppedEarlier();
       },
       nullptr},
      {"frames over 2 GiB",
       "a frame whose original length (from a damaged header) is 2 GiB or more: tshark's byte "
       "counter is a signed 32-bit number and shows it negative; the same bytes modulo 2^32",
       nullptr,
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

// The named reasons that explain the difference frame by frame, in the order of
// KnownDifferences(); none when a frame or a count has no named reason. The store's counts must
// be its frames', and no header of the store's may come out of a later fragment (which holds
// bytes from the middle of a datagram). Each frame where the two views differ must show a reason
// (the first that explains it is taken), except a frame tshark alone decoded and calls malformed:
// tshark must have left it out of its tables. tshark's counts are its frames' less those it left
// out and less any of the others it calls malformed (it may leave those out too), byte for byte.
inline std::vector<const KnownDifference*> JudgeFrameByFrame(const Difference& d) {
  if (!d.OurFramesGiveOurCounts()) return {};
  std::vector<bool> used(KnownDifferences().size(), false);
  bool leftOut = false;  // tshark left out frames it calls malformed
  // Per direction, the sizes of tshark's malformed frames it must have left out and of those it
  // may have left out.
  std::array<std::vector<std::int64_t>, 2> mustBeLeftOut, mayBeLeftOut;
  const auto explaining = [](const PairFrame& frame) {
    if (frame.Agree()) return KnownDifferences().end();
    return std::find_if(KnownDifferences().begin(), KnownDifferences().end(),
                        [&](const KnownDifference& k) { return k.Explains && k.Explains(frame); });
  };
  for (const PairFrame& frame : d.Frames) {
    if (frame.OursHeader &&
        (frame.OursHeader->Fragment == FragmentPlace::Later || frame.Frame->TsharkFragment == FragmentPlace::Later))
      return {};
    const auto reason = explaining(frame);
    if (reason != KnownDifferences().end()) used[static_cast<std::size_t>(reason - KnownDifferences().begin())] = true;
    const bool tsharkMalformed = frame.TheirsHeader && frame.Frame->TsharkError;
    const std::size_t side = frame.TheirsHeader && !frame.TheirsHeader->LowToHigh ? 1 : 0;
    if (frame.Agree() || reason != KnownDifferences().end()) {
      if (tsharkMalformed) mayBeLeftOut[side].push_back(frame.Frame->WireSize);
      continue;
    }
    if (!tsharkMalformed || !frame.TheirsOnly()) return {};
    mustBeLeftOut[side].push_back(frame.Frame->WireSize);
    leftOut = true;
  }
  for (const std::size_t side : {0U, 1U}) {
    const Sent& decoded = side == 0 ? d.TheirsOfFrames.LowToHigh : d.TheirsOfFrames.HighToLow;
    const Sent& counted = side == 0 ? d.Theirs.LowToHigh : d.Theirs.HighToLow;
    std::int64_t must = 0;
    for (const std::int64_t size : mustBeLeftOut[side]) must += size;
    const std::int64_t frames = decoded.Frames - counted.Frames - static_cast<std::int64_t>(mustBeLeftOut[side].size());
    const std::int64_t bytes = decoded.Bytes - counted.Bytes - must;
    if (!SizesCanAddUpTo(mayBeLeftOut[side], frames, bytes - counted.Slack, bytes)) return {};
    leftOut = leftOut || frames > 0;
  }
  std::vector<const KnownDifference*> reasons;
  for (std::size_t i = 0; i < used.size(); ++i)
    if (used[i] || (leftOut && std::string(KnownDifferences()[i].Name) == kMalformed))
      reasons.push_back(&KnownDifferences()[i]);
  return reasons;
}

// Where the decoders stopped, and what the frame names there, for a message.
inline std::string StopText(const DecodersStop& stop) {
  switch (stop.What) {
    case DecodersStop::LinkTypeNotRead: return "a link type not read";
    case DecodersStop::ProtocolNotRead: return std::string(stop.Protocol->Name) + ": " + stop.Named.Text();
    case DecodersStop::HeaderRefused: return std::string("refused, ") + stop.Cause->Name + ": " + stop.Named.Text();
    case DecodersStop::Unexplained: break;
  }
  return "no reason: " + (stop.Named.NextLayer.empty() ? std::string("the decoders read no part of tshark's layers")
                                                       : stop.Named.Text());
}

// The first frame of a difference where the two views differ on the pair and no named reason
// explains the frame, with the layers each read and what the frame names where the decoders
// stopped; empty when there is none.
inline std::string UnexplainedFrameText(const Difference& d) {
  for (const PairFrame& frame : d.Frames) {
    if (frame.Agree()) continue;
    if (std::any_of(KnownDifferences().begin(), KnownDifferences().end(),
                    [&](const KnownDifference& k) { return k.Explains && k.Explains(frame); }))
      continue;
    return "; e.g. a frame " + std::string(frame.OursOnly() ? "only the store" : frame.TheirsOnly() ? "only tshark" : "each") +
           " counts, decoders read \"" + frame.Frame->DecodedLayers + "\", tshark \"" + frame.Frame->TsharkProtocols +
           "\": " + StopText(WhereDecodersStopped(*frame.Frame));
  }
  return {};
}

// A pair whose counts differ, and the named differences that explain it (none when none does).
struct JudgedDifference {
  Difference Of;
  std::vector<const KnownDifference*> Reasons;
  std::string ReasonText() const {
    std::string text;
    for (const KnownDifference* reason : Reasons) text += (text.empty() ? "" : " + ") + std::string(reason->Name);
    return text.empty() ? "none" : text;
  }
};

// Compares every pair of either side in the run (counting them into compared) and judges each
// that differs: by the first named difference judged on the whole difference that applies, else
// frame by frame. First takes tshark's headers behind IPv6 extension headers for the pairs it
// lists them under.
inline std::vector<JudgedDifference> JudgeRun(TsharkRun& run, std::int64_t& compared) {
  ListUnderTsharksKeys(run);
  std::vector<JudgedDifference> judged;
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
    JudgedDifference difference{DescribeDifference(run, *index, key), {}};
    const auto whole = std::find_if(KnownDifferences().begin(), KnownDifferences().end(), [&](const KnownDifference& k) {
      return k.Applies && k.Applies(difference.Of);
    });
    if (whole != KnownDifferences().end())
      difference.Reasons = {&*whole};
    else
      difference.Reasons = JudgeFrameByFrame(difference.Of);
    judged.push_back(std::move(difference));
  }
  return judged;
}

}  // namespace vvd::desktop::summary_corpus
