// The rules of the summary corpus test, fed made-up frames: each named difference accepts the
// difference its reason explains, frame by frame and byte by byte, and refuses a fault of the
// program that looks like it (a header read out of a later fragment, a pair missing beside a
// routing header, a frame tshark calls malformed but counts, a frame of a layer the decoders
// read but dropped beside one of a layer or link type they do not read, a decoder that refuses a
// sound header or misreads a next-protocol field, a port rule lost, layers read otherwise than
// tshark read them). Where the decoders stopped is judged from tshark's fields of the last layer
// both read and from the frame's bytes, never from what the decoders' parse says of it.
#include <gtest/gtest.h>

#include <map>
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
  frame.Fragment = frame.TsharkFragment = fragment;
  frame.LinkType = 1;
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
      {"IPv4 takes a whole datagram for a later fragment: the decoders find no header where tshark does",
       {Frame(1514, true, true, kFirst), [] {
          FrameFacts frame = Frame(60, false, true, kLater);
          frame.TsharkFragment = kNone;
          return frame;
        }()},
       {1, 1514}, {2, 1574}, "none"},
      {"the decoders take a later fragment for a first one: tshark reads it as a later fragment",
       {[] {
          FrameFacts frame = Frame(1514, true, false, kFirst);
          frame.TsharkFragment = kLater;
          return frame;
        }()},
       {1, 1514}, {}, "none"},
      {"an extra frame that is no fragment, beside fragments both count",
       {Frame(1514, true, true, kFirst), Frame(100, true, false)}, {2, 1614}, {1, 1514}, "none"},
  };
  ExpectJudged(cases);
}

// An ICMP error of wire size 70 that quotes the UDP header from client to server, as the decoders
// and as tshark read it (quoted or not).
FrameFacts ICMPError(bool oursQuoted, bool theirsQuoted) {
  FrameFacts frame;
  frame.WireSize = 70;
  frame.LinkType = 1;
  frame.TsharkProtocols = "eth:ethertype:ip:icmp:ip:udp:dns";
  frame.Transports.push_back(MakeTransport('u', kClient, kServer, oursQuoted));
  frame.TsharkTransports.push_back(MakeTransport('u', kClient, kServer, theirsQuoted));
  return frame;
}

TEST(SummaryCorpusRules, ICMPQuotedHeadersExplainOnlyTheHeadersTsharkReadsQuoted) {
  const std::vector<Case> cases = {
      {"the store counts the quoted header, tshark does not", {Frame(100, true, true), ICMPError(true, true)}, {2, 170},
       {1, 100}, "ICMP-quoted headers"},
      {"the decoders take a header tshark reads unquoted for a quoted one",
       {Frame(100, true, true), ICMPError(true, false)}, {2, 170}, {1, 100}, "none"},
      {"the store counts a quoted header, and a frame more", {Frame(100, true, true), ICMPError(true, true)}, {3, 270},
       {1, 100}, "none"},
      {"tshark alone reads a quoted header (behind an IPv6 extension header)",
       {Frame(100, true, true), ICMPError(true, true), [] {
          FrameFacts frame = ICMPError(true, true);
          frame.Transports.clear();
          return frame;
        }()},
       {2, 170}, {1, 100}, "ICMP-quoted headers"},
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
  frame.LinkType = 1;
  frame.DecodedLayers = "eth:ipv6";
  frame.TsharkProtocols = std::string("eth:ethertype:ipv6:") + extension + ":udp:data";
  frame.TsharkValues = {{"eth.type", {"0x86dd"}}, {"ipv6.nxt", {std::string(extension) == "ipv6.routing" ? "43" : "60"}}};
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

// tshark's values of the fields by which the layers of a frame name what follows them
// ({"eth.type", {"0x0800"}}, {"ip.proto", {"17"}}), each in the order of its layers.
using Values = std::map<std::string, std::vector<std::string>>;

// A frame in which tshark alone found the UDP header from client to server, behind the protocols
// it names, with its fields: the decoders read the layers decoded (tshark's names) of a frame of
// the link type.
FrameFacts Behind(std::uint32_t wireSize, const char* protocols, const char* decoded, Values values = {},
                  std::uint32_t linkType = 1) {
  FrameFacts frame = Frame(wireSize, false, true);
  frame.TsharkProtocols = protocols;
  frame.DecodedLayers = decoded;
  frame.TsharkValues = std::move(values);
  frame.LinkType = linkType;
  return frame;
}

// A frame of a link type the decoders do not read (BSD loopback): they read nothing of it.
FrameFacts OfLinkType(std::uint32_t linkType, std::uint32_t wireSize, const char* protocols = "null:ip:udp:dns") {
  return Behind(wireSize, protocols, "", {}, linkType);
}

TEST(SummaryCorpusRules, LinkTypesNotDecodedExplainOnlyTheFramesOfALinkTypeTheDecodersDoNotRead) {
  const std::vector<Case> cases = {
      {"tshark alone reads the frames of a link type the decoders do not read",
       {OfLinkType(0, 100), OfLinkType(0, 120)}, {}, {2, 220}, "link types not decoded"},
      {"beside frames both read", {Frame(100, true, true), OfLinkType(0, 120)}, {1, 100}, {2, 220},
       "link types not decoded"},
      {"the store counts a frame both read with other bytes, beside a frame of such a link type",
       {Frame(100, true, true), OfLinkType(0, 120)}, {1, 150}, {2, 220}, "none"},
      {"MPLS on a PPP link, which the summary's decoders do not read",
       {OfLinkType(9, 120, "ppp:mpls:ip:udp:dns")}, {}, {1, 120}, "link types not decoded"},
      {"the decoders read nothing of an Ethernet frame tshark reads without complaint",
       {OfLinkType(1, 120, "eth:ethertype:ip:udp:dns")}, {}, {1, 120}, "none"},
      {"the decoders read nothing of a raw IP frame", {OfLinkType(101, 120, "raw:ip:udp:dns")}, {}, {1, 120}, "none"},
      {"the decoders stopped in a frame of a link type they read, beside a frame of one they do not read",
       {OfLinkType(0, 120), Behind(100, "eth:ethertype:ip:udp:dns", "eth:ip", {{"eth.type", {"0x0800"}}, {"ip.proto", {"17"}}})},
       {}, {2, 220}, "none"},
      {"a link type the decoders do not read, although they read a layer of it",
       {Behind(120, "ppp:mpls:ip:udp:dns", "ppp", {{"ppp.protocol", {"0x0281"}}}, 9)}, {}, {1, 120}, "none"},
      {"the store drops a frame both read, beside a frame of such a link type",
       {Frame(100, true, true), OfLinkType(0, 120)}, {}, {2, 220}, "none"},
  };
  ExpectJudged(cases);
}

// Where the decoders stop at a protocol they do not read: the frames of GRE carried in UDP, of a
// FabricPath header before an Ethernet frame and the others below are what an independent reader
// (tshark 4.0) makes of such frames, with its fields of the last layer both read.
TEST(SummaryCorpusRules, LayersNotDecodedExplainOnlyFramesThatNameAProtocolTheDecodersDoNotRead) {
  const Values ip = {{"eth.type", {"0x0800"}}, {"ip.proto", {"17"}}};
  // The frame names WCCP (GRE protocol type 0x883E).
  const FrameFacts wccp = Behind(120, "eth:ethertype:ip:gre:wccp:ip:udp:dns", "eth:ip:gre",
                                 {{"eth.type", {"0x0800"}}, {"ip.proto", {"47", "17"}}, {"gre.proto", {"0x883e"}}});
  // Two 802.11 subframes of one A-MSDU from an access point (GRE type 0x8240), both of the pair.
  FrameFacts amsdu = Behind(200, "eth:ethertype:ip:gre:aruba_erm:wlan:llc:ip:udp:dns:llc:ip:udp:dns", "eth:ip:gre",
                            {{"eth.type", {"0x0800"}}, {"ip.proto", {"47", "17", "17"}}, {"gre.proto", {"0x8240"}}});
  amsdu.TsharkTransports.push_back(amsdu.TsharkTransports.front());
  const FrameFacts pppoe = Behind(120, "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:dns", "eth:vlan",
                                  {{"eth.type", {"0x8100"}}, {"vlan.etype", {"0x8864"}}, {"ip.proto", {"17"}}});
  // UDP port 4754 (GRE in UDP) is named by no port rule.
  const FrameFacts greInUDP = Behind(120, "eth:ethertype:ip:udp:gre:ip:udp:dns", "eth:ip:udp",
                                     {{"eth.type", {"0x0800"}}, {"ip.proto", {"17", "17"}},
                                      {"udp.srcport", {"4754", "5000"}}, {"udp.dstport", {"4754", "53"}}});
  const std::vector<Case> cases = {
      {"behind PPPoE", {Frame(100, true, true), pppoe}, {1, 100}, {2, 220}, "layers not decoded"},
      {"behind IPsec AH",
       {Behind(120, "eth:ethertype:ip:ah:ip:udp:dns", "eth:ip", {{"eth.type", {"0x0800"}}, {"ip.proto", {"51", "17"}}})},
       {}, {1, 120}, "layers not decoded"},
      {"behind the WCCP header of a GRE packet", {wccp}, {}, {1, 120}, "layers not decoded"},
      {"behind GRE carried in UDP (port 4754)", {greInUDP}, {}, {1, 120}, "layers not decoded"},
      {"behind a FabricPath header (ether type 0x8903)",
       {Behind(124, "eth:ethertype:cfp:eth:ethertype:ip:udp:dns", "eth", {{"eth.type", {"0x8903", "0x0800"}}})}, {},
       {1, 124}, "layers not decoded"},
      {"behind MPLS labels in a pseudowire the decoders cannot tell",
       {Behind(130, "eth:ethertype:mpls:pwethheuristic:pwethcw:eth:ethertype:ip:udp:dns", "eth:mpls",
               {{"eth.type", {"0x8847", "0x0800"}}})},
       {}, {1, 130}, "layers not decoded"},
      {"each subframe of an A-MSDU counts", {amsdu}, {}, {2, 400}, "layers not decoded"},
      {"tshark counts the A-MSDU frame once", {amsdu}, {}, {1, 200}, "none"},
      {"the decoders dropped a frame of a layer they read, beside one behind PPPoE",
       {pppoe, Behind(80, "eth:ethertype:ip:udp:dns", "eth:ip:udp", ip)}, {}, {2, 200}, "none"},
      // Faults: the last layer both read names a protocol the decoders read.
      {"UDP refused a sound header: IPv4 names UDP", {Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip", ip)}, {},
       {1, 120}, "none"},
      {"IPv4 misread its protocol field: tshark's names UDP",
       {Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip", {{"eth.type", {"0x0800"}}, {"ip.proto", {"17"}}})}, {}, {1, 120},
       "none"},
      {"IPv6 misread its next header as an extension header: tshark's names UDP",
       {Behind(120, "eth:ethertype:ipv6:udp:dns", "eth:ipv6", {{"eth.type", {"0x86dd"}}, {"ipv6.nxt", {"17"}}})}, {},
       {1, 120}, "none"},
      {"the decoders stopped after the Ethernet header that names the VLAN tag before PPPoE",
       {Behind(120, "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:dns", "eth",
               {{"eth.type", {"0x8100"}}, {"vlan.etype", {"0x8864"}}})},
       {}, {1, 120}, "none"},
      {"the decoders stopped at a GRE packet that names IPv4",
       {Behind(120, "eth:ethertype:ip:gre:ip:udp:dns", "eth:ip:gre",
               {{"eth.type", {"0x0800"}}, {"ip.proto", {"47", "17"}}, {"gre.proto", {"0x0800"}}})},
       {}, {1, 120}, "none"},
      {"a port rule lost: the decoders stopped at a UDP payload whose port names VXLAN",
       {Behind(130, "eth:ethertype:ip:udp:vxlan:eth:ethertype:ip:udp:dns", "eth:ip:udp",
               {{"eth.type", {"0x0800", "0x0800"}}, {"ip.proto", {"17", "17"}}, {"udp.srcport", {"5000", "5000"}},
                {"udp.dstport", {"4789", "53"}}, {"vxlan.flags", {"0x0800"}}})},
       {}, {1, 130}, "none"},
      {"a field tshark gives not for each layer of its name",
       {Behind(120, "eth:ethertype:ip:ah:ip:udp:dns", "eth:ip", {{"eth.type", {"0x0800"}}, {"ip.proto", {"51"}}})}, {},
       {1, 120}, "none"},
      {"the decoders read a layer other than tshark before they stopped",
       {Behind(120, "eth:ethertype:vlan:ethertype:pppoes:ppp:ip:udp:dns", "eth:ip",
               {{"eth.type", {"0x8100"}}, {"vlan.etype", {"0x8864"}}})},
       {}, {1, 120}, "none"},
      {"the decoders read as many layers as tshark", {Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip:udp:dns", ip)}, {},
       {1, 120}, "none"},
      {"the store counts a frame both read with other bytes, beside one behind PPPoE",
       {Frame(100, true, true), pppoe}, {1, 150}, {2, 220}, "none"},
  };
  ExpectJudged(cases);
}

// Where the decoders refuse a header of a protocol they read: accepted only where tshark calls
// the frame damaged or the cause shows in tshark's findings or the frame's bytes.
TEST(SummaryCorpusRules, HeadersRefusedAsDamagedExplainOnlyFramesWhoseDamageShows) {
  const Values ip = {{"eth.type", {"0x0800"}}, {"ip.proto", {"17"}}};
  // tshark calls the frame damaged, in the layers given (LayerKey: "udp 1").
  const auto damaged = [](FrameFacts frame, std::vector<std::string> layers) {
    frame.TsharkDamaged = true;
    frame.TsharkDamagedLayers = std::move(layers);
    return frame;
  };
  const auto finding = [](FrameFacts frame, const char* message) {
    frame.TsharkFindings = message;
    return frame;
  };
  const Values tcp = {{"eth.type", {"0x0800"}}, {"ip.proto", {"6"}}};
  FrameFacts tcpFrame = Behind(90, "eth:ethertype:ip:tcp", "eth:ip", tcp);
  tcpFrame.TsharkTransports = {MakeTransport('t', kClient, kServer)};
  const auto vxlan = [](const char* flags) {
    return Behind(130, "eth:ethertype:ip:udp:vxlan:eth:ethertype:ip:udp:dns", "eth:ip:udp",
                  {{"eth.type", {"0x0800", "0x0800"}}, {"ip.proto", {"17", "17"}}, {"udp.srcport", {"5000", "5000"}},
                   {"udp.dstport", {"4789", "53"}}, {"vxlan.flags", {flags}}});
  };
  FrameFacts ipv6InIPv4 = Behind(90, "raw:ip:ipv6:udp:dns", "", {}, 228);
  ipv6InIPv4.FirstBytes = std::string("\x60\x00\x00\x00", 4);
  FrameFacts ipv4InIPv4 = ipv6InIPv4;
  ipv4InIPv4.FirstBytes = std::string("\x45\x00\x00\x54", 4);
  const std::vector<Case> cases = {
      {"a UDP header tshark calls damaged", {damaged(Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip", ip), {"udp 1"})}, {},
       {1, 120}, "headers refused as damaged"},
      {"a TCP header behind an IPv4 header tshark calls damaged (a total length beyond the packet)",
       {damaged(Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip", ip), {"ip 1"})}, {}, {1, 120},
       "headers refused as damaged"},
      {"a UDP header refused where tshark finds the DNS message after it damaged",
       {damaged(Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip", ip), {"dns 1"})}, {}, {1, 120}, "none"},
      {"a UDP header refused where tshark finds the outer UDP header damaged",
       {damaged(Behind(120, "eth:ethertype:ip:udp:vxlan:eth:ethertype:ip:udp:dns", "eth:ip:udp:vxlan:eth:ip",
                       {{"eth.type", {"0x0800", "0x0800"}}, {"ip.proto", {"17", "17"}}}),
                {"udp 1"})},
       {}, {1, 120}, "none"},
      {"a VXLAN header whose flags are not the I flag alone", {vxlan("0x0c00")}, {}, {1, 130}, "headers refused as damaged"},
      {"a VXLAN header of the I flag alone", {vxlan("0x0800")}, {}, {1, 130}, "none"},
      {"an IPv6 packet in the link type of IPv4 packets", {ipv6InIPv4}, {}, {1, 90}, "headers refused as damaged"},
      {"an IPv4 packet in that link type", {ipv4InIPv4}, {}, {1, 90}, "none"},
      {"an Ethernet frame tshark calls damaged, of which the decoders read nothing",
       {damaged(OfLinkType(1, 120, "eth:ethertype:ip:udp:dns"), {"eth 1"})}, {}, {1, 120}, "headers refused as damaged"},
  };
  ExpectJudged(cases);
  // A TCP option that runs past the header, as tshark finds it, explains a refused TCP header and
  // nothing else.
  const auto tcpCase = [&](FrameFacts frame) {
    Capture capture;
    capture.Name = "a.pcap";
    capture.Frames = {std::move(frame)};
    TsharkRun run;
    run.Captures = {&capture};
    AddConversation(run.Theirs, 't', kClient, kServer, {1, 90}, {});
    std::int64_t compared = 0;
    const std::vector<JudgedDifference> judged = JudgeRun(run, compared);
    return judged.size() == 1 ? judged[0].ReasonText() : std::string("?");
  };
  const char* overrun = "Unknown (0xaa) (option length = 170 bytes says option goes past end of options)";
  EXPECT_EQ(tcpCase(finding(tcpFrame, overrun)), "headers refused as damaged");
  EXPECT_EQ(tcpCase(tcpFrame), "none");
  FrameFacts udpWithOverrun = finding(Behind(120, "eth:ethertype:ip:udp:dns", "eth:ip", ip), overrun);
  EXPECT_EQ(WhereDecodersStopped(udpWithOverrun).What, DecodersStop::Unexplained) << "an overrun TCP option does not explain UDP";
}

TEST(SummaryCorpusRules, TheFramesOfOneConversationMayShowSeveralReasons) {
  const Values ip = {{"eth.type", {"0x0800"}}, {"ip.proto", {"17"}}};
  // A header the decoders refuse where tshark finds an error, which it does not always count.
  FrameFacts refused = Behind(80, "eth:ethertype:ip:udp:dns", "eth:ip", ip);
  refused.TsharkDamaged = true;
  refused.TsharkDamagedLayers = {"udp 1"};
  FrameFacts refusedMalformed = refused;
  refusedMalformed.WireSize = 90;
  refusedMalformed.TsharkError = true;
  const std::vector<Case> cases = {
      {"a first fragment, tshark's completing fragment and a frame of a link type not decoded",
       {Frame(1514, true, false, kFirst), Frame(60, false, true, kLater), OfLinkType(0, 120)}, {1, 1514},
       {2, 180}, "IP fragments + link types not decoded"},
      {"a header the decoders refuse, and one they refuse that tshark calls malformed and leaves out",
       {Frame(100, true, true), refused, refusedMalformed}, {1, 100}, {2, 180},
       "headers refused as damaged + headers tshark calls malformed"},
      {"the same, tshark counting both", {Frame(100, true, true), refused, refusedMalformed}, {1, 100}, {3, 270},
       "headers refused as damaged"},
      {"a frame of a link type not decoded beside one without a reason",
       {OfLinkType(0, 120), Frame(60, false, true)}, {}, {2, 180}, "none"},
  };
  ExpectJudged(cases);
}

}  // namespace
}  // namespace vvd::desktop::summary_corpus
