#pragma once
// The rules by which the summary corpus test tells a difference between the conversation store
// and tshark that has a named reason from one that is a fault: the counts of both sides, what
// each found in every frame, and the named differences, each held to the frames behind it.
// Plain functions and values, so that the rules can be tested with made-up frames.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// Why the decoders stopped in a frame, as their parse says it (tParseMaster::ChainEnd).
enum class DecodersStop {
  Complete,            // nothing was left that a layer they read names
  ProtocolNotDecoded,  // at a protocol they do not read, which the last layer they read names
  LinkTypeNotDecoded,  // the frame's link type is none they read: they read nothing of it
  HeaderRefused,       // at a header they refused as damaged
  OwnLimit,            // at a limit of their own (no room for the next header, too many layers)
};

// What our decoders and tshark found in one frame.
struct FrameFacts {
  std::vector<FrameTransport> Transports;
  std::uint32_t WireSize = 0;
  FragmentPlace Fragment = FragmentPlace::None;  // of the frame's IP layers
  // The layers the decoders read, by tshark's names joined by ':', the link layer's first (a
  // stack of MPLS labels named once, as tshark names it; "?" for a layer tshark has no name for
  // here), where they stopped after them and why, and tshark's names of what the frame names
  // there: the header they refused, or the protocol the last layer they read names (for a TCP
  // or UDP payload, the protocols of its two ports), those this test has a name for.
  std::string DecodedLayers;
  DecodersStop Stop = DecodersStop::Complete;
  std::vector<std::string> NamedWhereStopped;
  // An IPv6 header or first fragment is followed by a hop-by-hop, routing or destination options
  // header, which the decoders do not read: they stop there.
  bool StopsAtIPv6ExtensionHeader = false;
  // tshark's: the protocols (frame.protocols), the TCP and UDP headers it decoded, each with the
  // IP layer before it, and whether it calls the frame malformed, in error or cut (such a frame
  // it may leave out of its tables).
  std::string TsharkProtocols;
  std::vector<FrameTransport> TsharkTransports;
  bool TsharkError = false;
  // The addresses (as bytes) that the frame's IPv6 extension headers name: home addresses (a
  // source tshark may list the frame under) and routing headers' final destinations.
  std::vector<std::string> TsharkHomeAddresses, TsharkRouteAddresses;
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
  // Of our frames holding the pair: those whose header an ICMP error quotes, per direction.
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
      for (const FrameTransport& transport : frame->Transports)
        if (transport.Key == key) {
          count(d.OursOfFrames, transport, *frame);
          if (transport.Quoted) count(d.Quoted, transport, *frame);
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

// Whether the decoders stopped in the frame where tshark went on, for a reason they give that
// holds in the frame: they read the layers tshark read first, and then met a protocol they do
// not read, which the last layer they read names and which is not the one tshark reads there (a
// frame naming a protocol they read, where they stopped, shows a fault: IPv4 after an Ethernet
// header, a port whose protocol they read), or a header they refused as damaged, which tshark
// reads there. What they stopped at is theirs to say: GRE carried in UDP, a FabricPath header, a
// PPPoE session, an IPsec AH, a GRE protocol type of WCCP or of an access point's 802.11 frames,
// a truncated VXLAN header ...
inline bool StopsWhereTsharkGoesOn(const FrameFacts& frame) {
  const std::vector<std::string> layers = TsharkLayers(frame.TsharkProtocols);
  const std::vector<std::string> read = NamesOf(frame.DecodedLayers);
  if (read.size() >= layers.size() || !std::equal(read.begin(), read.end(), layers.begin())) return false;
  const std::string& next = layers[read.size()];
  const bool named = std::find(frame.NamedWhereStopped.begin(), frame.NamedWhereStopped.end(), next) !=
                     frame.NamedWhereStopped.end();
  switch (frame.Stop) {
    case DecodersStop::ProtocolNotDecoded: return !named;
    case DecodersStop::HeaderRefused: return named;
    default: return false;
  }
}

inline const char* const kMalformed = "headers tshark calls malformed";

inline const std::vector<KnownDifference>& KnownDifferences() {
  static const std::vector<KnownDifference> kKnownDifferences = {
      {"ICMP-quoted headers",
       "the store counts a TCP or UDP header quoted in an ICMP error as a frame of the quoted "
       "conversation (the error is about it); tshark counts none: without those frames the two agree",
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
       "fragments",
       [](const PairFrame& frame) {
         return (frame.OursOnly() && frame.OursHeader->Fragment == FragmentPlace::First) ||
                (frame.TheirsOnly() && frame.Frame->Fragment == FragmentPlace::Later);
       },
       nullptr},
      {"link types not decoded",
       "the frame's link type is none the decoders read, as their parse says (BSD loopback, raw IP of "
       "type 12 or 14, PPP, PPI, NFLOG, FDDI, ARCNET, Cisco HDLC, 802.11 without radio header ...): "
       "the decoders read nothing of it and the store has no conversation in it, tshark has",
       [](const PairFrame& frame) {
         return frame.TheirsOnly() && frame.Frame->Stop == DecodersStop::LinkTypeNotDecoded &&
                frame.Frame->DecodedLayers.empty();
       },
       nullptr},
      {"IPv6 extension headers not decoded",
       "the decoders stop at an IPv6 hop-by-hop, routing or destination options header (they do not "
       "read these headers), so the frame gives the store no conversation; tshark reads the TCP or UDP "
       "header behind it and lists it, under the home address or the routing header's last address "
       "where the header names one",
       [](const PairFrame& frame) {
         return frame.TheirsOnly() && frame.OursStoppedEarlier() && frame.Frame->StopsAtIPv6ExtensionHeader &&
                HasIPv6ExtensionHeader(frame.Frame->TsharkProtocols);
       },
       nullptr},
      {"layers not decoded",
       "after the layers tshark read first, the decoders stop, as their parse says, at a protocol they "
       "do not read that the last layer names (PPPoE, IPsec AH, GRE in UDP, FabricPath, WCCP in GRE, "
       "a port no rule names ...; not the protocol tshark reads there), or at a header they refuse as "
       "damaged where tshark reads that header (IPv6 in an IPv4 link type, a TCP option that overruns "
       "...); tshark finds the TCP or UDP header behind it: the frame gives the store no conversation",
       [](const PairFrame& frame) {
         return frame.TheirsOnly() && frame.OursStoppedEarlier() && StopsWhereTsharkGoesOn(*frame.Frame);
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
    if (frame.OursHeader && frame.OursHeader->Fragment == FragmentPlace::Later) return {};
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
