// The rules of the summary corpus test, fed made-up frames: each named difference accepts the
// difference its reason explains, frame by frame and byte by byte, and refuses a fault of the
// program that looks like it (a header read out of a later fragment, a pair missing beside a
// routing header, a frame tshark calls malformed but counts, a frame of a layer the decoders
// read but dropped beside one of a layer or link type they do not read, a stop where the frame
// names the protocol tshark reads there, layers read otherwise than tshark read them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "summary_corpus_rules.h"

namespace vvd::desktop::summary_corpus {
namespace {

constexpr auto kNone = FragmentPlace::None;
constexpr auto kFirst = FragmentPlace::First;
constexpr auto kLater = FragmentPlace::Later;

Socket At(const char* address, std::uint16_t port) { return {AddressBytes(address), port}; }

const Socket kClient = At("10.0.0.1", 5000);
const Socket kServer = At("10.0.0.2", 53);
const PairKey kPair = KeyOf('u', kClient, kServer).first;

// A frame of wire size bytes: the UDP header from client to server as our decoders found it
// (ours, in the given fragment place), as tshark found it (theirs), or neither.
FrameFacts Frame(std::uint32_t wireSize, bool ours, bool theirs, FragmentPlace fragment = kNone) {
  FrameFacts frame;
  frame.WireSize = wireSize;
  frame.Fragment = fragment;
  frame.TsharkProtocols = theirs ? "eth:ethertype:ip:udp:dns" : "eth:ethertype:ip:data";
  if (ours) frame.Transports.push_back(MakeTransport('u', kClient, kServer, false, fragment));
  if (theirs) frame.TsharkTransports.push_back(MakeTransport('u', kClient, kServer));
  return frame;
}

// One capture of the frames in one tshark run, with the store's and tshark's counts from client
// to server, and the name of the difference that explains them ("none": no named difference may).
struct Case {
  const char* what;
  std::vector<FrameFacts> frames;
  Sent ours, theirs;
  const char* expected;
};

void ExpectJudged(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Capture capture;
    capture.Name = "a.pcap";
    capture.Frames = c.frames;
    TsharkRun run;
    run.Captures = {&capture};
    if (c.ours.Frames > 0) AddConversation(capture.Ours, 'u', kClient, kServer, c.ours, {});
    if (c.theirs.Frames > 0) AddConversation(run.Theirs, 'u', kClient, kServer, c.theirs, {});
    std::int64_t compared = 0;
    std::string reason = "the same counts";
    for (const JudgedDifference& judged : JudgeRun(run, compared))
      if (judged.Of.Key == kPair) reason = judged.ReasonText();
    EXPECT_EQ(reason, c.expected) << c.what;
  }
}

TEST(SummaryCorpusRules, IPFragmentsExplainOnlyFirstFragmentsAgainstTsharksReassembledFrames) {
  const std::vector<Case> cases = {
      {"the store counts the first fragment, tshark the frame that completes the datagram",
       {Frame(1514, true, false, kFirst), Frame(60, false, true, kLater)}, {1, 1514}, {1, 60}, "IP fragments"},
      {"tshark cannot reassemble: only the store counts the first fragment",
       {Frame(1514, true, false, kFirst), Frame(60, false, false, kLater)}, {1, 1514}, {}, "IP fragments"},
      {"a header read out of a later fragment",
       {Frame(1514, true, false, kFirst), Frame(60, true, true, kLater)}, {2, 1574}, {1, 60}, "none"},
      {"a header read out of a later fragment that tshark never completes",
       {Frame(1514, true, false, kFirst), Frame(60, true, false, kLater)}, {2, 1574}, {}, "none"},
      {"bytes the frames do not explain",
       {Frame(1514, true, false, kFirst), Frame(60, false, true, kLater)}, {1, 1600}, {1, 60}, "none"},
      {"an extra frame that is no fragment, beside fragments both count",
       {Frame(1514, true, true, kFirst), Frame(100, true, false)}, {2, 1614}, {1, 1514}, "none"},
  };
  ExpectJudged(cases);
}

// A frame whose IPv6 header goes from source to hop with an extension header naming another
// address: tshark decodes the UDP header behind it and lists it under that address (a routing
// header's last address as destination, a home address as source); our decoders stop at the
// extension header.
FrameFacts ExtendedFrame(const char* extension, const Socket& source, const Socket& hop, const std::string& named) {
  FrameFacts frame;
  frame.WireSize = 106;
  frame.StopsAtIPv6ExtensionHeader = true;
  frame.TsharkProtocols = std::string("eth:ethertype:ipv6:") + extension + ":udp:data";
  frame.TsharkTransports.push_back(MakeTransport('u', source, hop));
  (std::string(extension) == "ipv6.routing" ? frame.TsharkRouteAddresses : frame.TsharkHomeAddresses).push_back(named);
  return frame;
}

TEST(SummaryCorpusRules, IPv6ExtensionHeadersAreJudgedByTheCapturesOwnFrames) {
  // Two captures whose frames have the same IPv6 header, one with a routing header, one with a
  // home address option: each pair is its own capture's.
  const Socket source = At("2001:db8::1", 30000);
  const Socket hop = At("2001:db8::fe", 13000);
  const Socket last = At("2001:db8::2", 13000);
  const Socket home = At("2001:db8::3", 30000);
  Capture routed, homed;
  routed.Name = "routed.pcap";
  routed.Frames = {ExtendedFrame("ipv6.routing", source, hop, last.Address)};
  homed.Name = "homed.pcap";
  homed.Frames = {ExtendedFrame("ipv6.dstopts", source, hop, home.Address)};
  // A pair tshark lists although no frame of any capture holds it (a fault beside them, say: a
  // frame our reader lost and whose fields tshark did not print).
  Capture other;
  other.Name = "other.pcap";
  other.Frames = {Frame(100, true, true)};
  AddConversation(other.Ours, 'u', kClient, kServer, {1, 100}, {});
  const PairKey lost = KeyOf('u', At("10.9.9.9", 7), kServer).first;
  TsharkRun run;
  run.Captures = {&routed, &homed, &other};
  AddConversation(run.Theirs, 'u', source, last, {1, 106}, {});
  AddConversation(run.Theirs, 'u', home, hop, {1, 106}, {});
  AddConversation(run.Theirs, 'u', kClient, kServer, {1, 100}, {});
  AddConversation(run.Theirs, 'u', At("10.9.9.9", 7), kServer, {1, 60}, {});

  std::int64_t compared = 0;
  const std::vector<JudgedDifference> judged = JudgeRun(run, compared);
  ASSERT_EQ(judged.size(), 3U);
  for (const JudgedDifference& difference : judged) {
    if (difference.Of.Key == lost) {
      EXPECT_TRUE(difference.Reasons.empty()) << difference.Of.Text() << " accepted as " << difference.ReasonText();
      continue;
    }
    EXPECT_EQ(difference.ReasonText(), "IPv6 extension headers not decoded") << difference.Of.Text();
    ASSERT_EQ(difference.Of.Of.size(), 1U) << difference.Of.Text();
    EXPECT_EQ(difference.Of.Of[0], difference.Of.Key == KeyOf('u', source, last).first ? &routed : &homed);
  }
}

TEST(SummaryCorpusRules, TsharksMalformedFramesExplainOnlyTheFramesItLeftOut) {
  // tshark decodes the header of the second frame and calls the frame malformed.
  const auto malformed = [](FrameFacts frame) {
    frame.TsharkError = true;
    return frame;
  };
  // A header tshark read with other ports: the store and tshark both found one header.
  FrameFacts otherPorts = Frame(90, true, false);
  otherPorts.TsharkTransports.push_back(MakeTransport('u', kClient, At("10.0.0.2", 54)));
  // A header cut by the capture: tshark stops inside it and says so.
  FrameFacts cut = Frame(50, true, false);
  cut.TsharkError = true;
  const std::vector<Case> cases = {
      {"tshark leaves out the malformed frame", {Frame(100, true, true), malformed(Frame(80, true, true))}, {2, 180},
       {1, 100}, "headers tshark calls malformed"},
      {"tshark stops inside a header it does not finish", {Frame(100, true, true), cut}, {2, 150}, {1, 100},
       "headers tshark calls malformed"},
      {"tshark stops before a header without calling the frame malformed",
       {Frame(100, true, true), Frame(50, true, false)}, {2, 150}, {1, 100}, "none"},
      {"a malformed frame tshark counts, beside a header read otherwise",
       {Frame(100, true, true), malformed(Frame(80, true, true)), otherPorts}, {3, 270}, {2, 180}, "none"},
      {"a malformed frame tshark counts, beside a frame the store counts twice",
       {Frame(100, true, true), malformed(Frame(80, true, true))}, {3, 280}, {2, 180}, "none"},
  };
  ExpectJudged(cases);
}

constexpr auto kNotDecoded = DecodersStop::ProtocolNotDecoded;
constexpr auto kRefused = DecodersStop::HeaderRefused;

// A frame in which tshark alone found the UDP header from client to server, behind the protocols
// it names: the decoders read the layers decoded (tshark's names) and stopped there for the
// reason given, where the frame names the protocols named (tshark's names).
FrameFacts Behind(std::uint32_t wireSize, const char* protocols, const char* decoded, DecodersStop stop,
                  std::vector<std::string> named = {}) {
  FrameFacts frame = Frame(wireSize, false, true);
  frame.TsharkProtocols = protocols;
  frame.DecodedLayers = decoded;
  frame.Stop = stop;
  frame.NamedWhereStopped = std::move(named);
  return frame;
}

// A frame of a link type the decoders do not read (BSD loopback): they read nothing of it.
FrameFacts OfLinkTypeNotDecoded(std::uint32_t wireSize, const char* protocols = "null:ip:udp:dns") {
  return Behind(wireSize, protocols, "", DecodersStop::LinkTypeNotDecoded);
}

TEST(SummaryCorpusRules, LinkTypesNotDecodedExplainOnlyTheFramesOfSuchALinkType) {
  const std::vector<Case> cases = {
      {"tshark alone reads the frames of a link type the decoders do not read",
       {OfLinkTypeNotDecoded(100), OfLinkTypeNotDecoded(120)}, {}, {2, 220}, "link types not decoded"},
      {"beside frames both read", {Frame(100, true, true), OfLinkTypeNotDecoded(120)}, {1, 100}, {2, 220},
       "link types not decoded"},
      {"the store counts a frame both read with other bytes, beside a frame of such a link type",
       {Frame(100, true, true), OfLinkTypeNotDecoded(120)}, {1, 150}, {2, 220}, "none"},
      {"MPLS on a PPP link, which the summary's parse does not read",
       {OfLinkTypeNotDecoded(120, "ppp:mpls:ip:udp:dns")}, {}, {1, 120}, "link types not decoded"},
      {"the decoders stopped in a frame of a link type they read, beside a frame of one they do not read",
       {OfLinkTypeNotDecoded(120), Behind(100, "eth:ethertype:ip:udp:dns", "eth:ip", kNotDecoded, {"udp"})}, {},
       {2, 220}, "none"},
      {"a link type the decoders say they read nothing of, although they read a layer of it",
       {Behind(120, "ppp:mpls:ip:udp:dns", "ppp", DecodersStop::LinkTypeNotDecoded)}, {}, {1, 120}, "none"},
      {"the store drops a frame both read, beside a frame of such a link type",
       {Frame(100, true, true), OfLinkTypeNotDecoded(120)}, {}, {2, 220}, "none"},
  };
  ExpectJudged(cases);
}

// Where the decoders stop at a protocol they do not read or a header they refuse as damaged, as
// their parse says: the frames of GRE carried in UDP, of a FabricPath header before an Ethernet
// frame and the others below are what an independent reader (tshark 4.0) makes of such frames
// (tests/parser/parse_master_test.cpp shows where the parse stops in them).
TEST(SummaryCorpusRules, LayersNotDecodedExplainOnlyFramesWhereTheDecodersStopForTheirReason) {
  // The frame names WCCP (GRE protocol type 0x883E), which the decoders have no name for.
  const FrameFacts wccp = Behind(120, "eth:ethertype:ip:gre:wccp:ip:udp:dns", "eth:ip:gre", kNotDecoded);
  // Two 802.11 subframes of one A-MSDU from an access point (GRE type 0x8240), both of the pair.
  FrameFacts amsdu = Behind(200, "eth:ethertype:ip:gre:aruba_erm:wlan:llc:ip:udp:dns:llc:ip:udp:dns", "eth:ip:gre", kNotDecoded);
  amsdu.TsharkTransports.push_back(amsdu.TsharkTransports.front());
  const FrameFacts pppoe = Behind(120, "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:dns", "eth:vlan", kNotDecoded);
  // UDP ports 4754 name no protocol the decoders read.
  const FrameFacts greInUDP = Behind(120, "eth:ethertype:ip:udp:gre:ip:udp:dns", "eth:ip:udp", kNotDecoded);
  const std::vector<Case> cases = {
      {"behind PPPoE", {Frame(100, true, true), pppoe}, {1, 100}, {2, 220}, "layers not decoded"},
      {"behind IPsec AH", {Behind(120, "eth:ethertype:ip:ah:ip:udp:dns", "eth:ip", kNotDecoded)}, {}, {1, 120},
       "layers not decoded"},
      {"behind the WCCP header of a GRE packet", {wccp}, {}, {1, 120}, "layers not decoded"},
      {"behind GRE carried in UDP (port 4754)", {greInUDP}, {}, {1, 120}, "layers not decoded"},
      {"behind a FabricPath header (ether type 0x8903)",
       {Behind(124, "eth:cfp:eth:ethertype:ip:udp:dns", "eth", kNotDecoded)}, {}, {1, 124}, "layers not decoded"},
      {"behind MPLS labels in a pseudowire the decoders cannot tell",
       {Behind(130, "eth:ethertype:mpls:pwethheuristic:pwethcw:eth:ethertype:ip:udp:dns", "eth:mpls", kNotDecoded)},
       {}, {1, 130}, "layers not decoded"},
      {"behind a VXLAN header the decoders refuse as damaged",
       {Behind(130, "eth:ethertype:ip:udp:vxlan:eth:ethertype:ip:udp:dns", "eth:ip:udp", kRefused, {"vxlan"})}, {},
       {1, 130}, "layers not decoded"},
      {"IPv6 in an IPv4 link type, which the decoders refuse",
       {Behind(90, "ip:ipv6:udp:dns", "", kRefused, {"ip"})}, {}, {1, 90}, "layers not decoded"},
      {"each subframe of an A-MSDU counts", {amsdu}, {}, {2, 400}, "layers not decoded"},
      {"tshark counts the A-MSDU frame once", {amsdu}, {}, {1, 200}, "none"},
      {"the decoders dropped a frame of a layer they read, beside one behind PPPoE",
       {pppoe, Behind(80, "eth:ethertype:ip:udp:dns", "eth:ip:udp", DecodersStop::Complete)}, {}, {2, 200}, "none"},
      {"the decoders stopped before the layer ahead of PPPoE, which the frame names",
       {Behind(120, "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:dns", "eth", kNotDecoded, {"vlan"})}, {},
       {1, 120}, "none"},
      {"the decoders stopped at a GRE packet that names IPv4",
       {Behind(120, "eth:ethertype:ip:gre:ip:udp:dns", "eth:ip:gre", kNotDecoded, {"ip"})}, {}, {1, 120}, "none"},
      {"the decoders stopped at a UDP payload whose port names VXLAN",
       {Behind(130, "eth:ethertype:ip:udp:vxlan:eth:ethertype:ip:udp:dns", "eth:ip:udp", kNotDecoded, {"vxlan"})}, {},
       {1, 130}, "none"},
      {"the decoders read a layer other than tshark before they stopped",
       {Behind(120, "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:dns", "eth:ip", kNotDecoded)}, {}, {1, 120},
       "none"},
      {"the decoders read as many layers as tshark",
       {Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip:udp:dns", kNotDecoded)}, {}, {1, 120}, "none"},
      {"a header refused as damaged where tshark names another",
       {Behind(130, "eth:ethertype:ip:udp:geneve:eth:ethertype:ip:udp:dns", "eth:ip:udp", kRefused, {"vxlan"})}, {},
       {1, 130}, "none"},
      {"the decoders stopped at a limit of their own",
       {Behind(130, "eth:ethertype:ip:udp:vxlan:eth:ethertype:ip:udp:dns", "eth:ip:udp", DecodersStop::OwnLimit)}, {},
       {1, 130}, "none"},
      {"the store counts a frame both read with other bytes, beside one behind PPPoE",
       {Frame(100, true, true), pppoe}, {1, 150}, {2, 220}, "none"},
  };
  ExpectJudged(cases);
}

TEST(SummaryCorpusRules, TheFramesOfOneConversationMayShowSeveralReasons) {
  const FrameFacts refused = Behind(80, "eth:ethertype:ip:udp:dns", "eth:ip", kRefused, {"udp"});
  FrameFacts refusedMalformed = Behind(90, "eth:ethertype:ip:udp:dns", "eth:ip", kRefused, {"udp"});
  refusedMalformed.TsharkError = true;
  const std::vector<Case> cases = {
      {"a first fragment, tshark's completing fragment and a frame of a link type not decoded",
       {Frame(1514, true, false, kFirst), Frame(60, false, true, kLater), OfLinkTypeNotDecoded(120)}, {1, 1514},
       {2, 180}, "IP fragments + link types not decoded"},
      {"a header the decoders refuse, and one they refuse that tshark calls malformed and leaves out",
       {Frame(100, true, true), refused, refusedMalformed}, {1, 100}, {2, 180},
       "layers not decoded + headers tshark calls malformed"},
      {"the same, tshark counting both", {Frame(100, true, true), refused, refusedMalformed}, {1, 100}, {3, 270},
       "layers not decoded"},
      {"a frame of a link type not decoded beside one without a reason",
       {OfLinkTypeNotDecoded(120), Frame(60, false, true)}, {}, {2, 180}, "none"},
  };
  ExpectJudged(cases);
}

}  // namespace
}  // namespace vvd::desktop::summary_corpus
