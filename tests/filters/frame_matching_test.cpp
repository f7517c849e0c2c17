// Which frames a filter selects, on frames built layer by layer.
#include "filters/frame_matching.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter_test_support.h"
#include "loader/raw_frame.h"
#include "parser/frame_builder.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

using test::Bytes;
using test::FrameBuilder;
using test::ICMPPart;
using test::MacPart;
using test::PortPart;
using test::TCPPart;
using test::V4;
using test::V4Part;
using test::V6;
using test::V6Part;

constexpr std::uint32_t kEthernet = 1;
constexpr std::uint32_t kRawIP = 101;
const Bytes kGRE = {0x00, 0x00, 0x08, 0x00};  // no flags, IPv4 inside

// Defaults of the frame builder.
constexpr const char* kEthSource = "00:66:77:88:99:AA";
// These two repeat what ethernet() writes by default, so the MAC cases fail if the builder's
// defaults change.
constexpr const char* kEthDestination = "00:11:22:33:44:55";

// Wraps the bytes as a fully captured frame: capture and wire size are both the byte count, so
// nothing looks cut off. The location is the same for each frame.
std::unique_ptr<tRawFrame> MakeFrame(const Bytes& bytes, std::uint32_t linkType) {
  tTimingDetails timing;
  tWireDetails wire;
  wire.LinkType = linkType;
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = wire.CaptureSize;
  tFileFrameLocation location;
  location.initialize(1, 1, 0);
  return tRawFrame::Create(timing, wire, location, bytes);
}

struct Frame {
  const char* name;
  Bytes bytes;
  std::uint32_t linkType = kEthernet;
};

// Builds and parses the frame anew on each call, so no state passes from one filter to the next.
// raw is declared before parse and so outlives it.
bool Matches(const Frame& frame, const tFrameFilter& filter) {
  const auto raw = MakeFrame(frame.bytes, frame.linkType);
  const tParseMaster parse(*raw, ppmParseAll);
  return FrameMatchesFilter(parse, filter);
}

// ACK alone is the default flag, so frames built without flags are not caught by filters for SYN
// or FIN.
Bytes Tcp4(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort, std::uint16_t destinationPort,
           std::uint16_t flags = test::kTcpAck) {
  return FrameBuilder()
      .ethernet()
      .ipv4({.source = source, .destination = destination})
      .tcp({.sourcePort = sourcePort, .destinationPort = destinationPort, .flags = flags})
      .build();
}

Bytes Udp4(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort, std::uint16_t destinationPort) {
  return FrameBuilder()
      .ethernet()
      .ipv4({.source = source, .destination = destination})
      .udp({.sourcePort = sourcePort, .destinationPort = destinationPort})
      .payload("x")
      .build();
}

Bytes Icmp4(std::uint8_t type, std::uint8_t code) {
  return FrameBuilder().ethernet().ipv4().icmpv4({.type = type, .code = code}).payload("ping").build();
}

// std::function gives the generic lambdas a concrete parameter type, tFrameFilter&.
tFrameFilter With(const std::function<void(tFrameFilter&)>& set) {
  tFrameFilter filter;
  set(filter);
  return filter;
}

// Each filter against a list of frames: which of them it selects.
struct MatchCase {
  const char* name;
  tFrameFilter filter;
  // A frame that is in neither list is not checked for that filter, so leaving one out says
  // nothing about the outcome.
  std::vector<Frame> selected;
  std::vector<Frame> rejected;
};

void Check(const MatchCase& c) {
  for (const Frame& frame : c.selected) EXPECT_TRUE(Matches(frame, c.filter)) << c.name << ": " << frame.name;
  for (const Frame& frame : c.rejected) EXPECT_FALSE(Matches(frame, c.filter)) << c.name << ": " << frame.name;
}

TEST(FrameMatching, IPv4Parts) {
  const Frame out{"10.0.0.1 -> 10.0.0.2", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 80)};
  const Frame back{"10.0.0.2 -> 10.0.0.1", Tcp4({10, 0, 0, 2}, {10, 0, 0, 1}, 80, 40000)};
  const Frame third{"10.0.0.1 -> 10.0.0.3", Tcp4({10, 0, 0, 1}, {10, 0, 0, 3}, 40000, 80)};
  const Frame other{"192.168.5.5 -> 10.9.0.1", Udp4({192, 168, 5, 5}, {10, 9, 0, 1}, 1, 2)};
  const Frame ipv6{"IPv6 only", FrameBuilder().ethernet().ipv6().tcp().build()};
  const Frame arp{"no IP", FrameBuilder().ethernet({.type = 0x0806}).payload(28, 0).build()};
  const MatchCase cases[] = {
      {"pair, both directions", With([](auto& f) { f.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2")); }),
       {out, back},
       {third, other, ipv6, arp}},
      {"any side", With([](auto& f) { f.IPv4Filter = V4Part(fsAny, V4("10.0.0.1")); }), {out, back, third}, {other, ipv6}},
      {"source", With([](auto& f) { f.IPv4Filter = V4Part(fsSource, V4("10.0.0.1")); }), {out, third}, {back}},
      {"destination", With([](auto& f) { f.IPv4Filter = V4Part(fsDestination, V4("10.0.0.1")); }), {back}, {out, third}},
      {"subnet", With([](auto& f) { f.IPv4Filter = V4Part(fsAny, V4("10.9.0.0", 16)); }), {other}, {out}},
      // Host bits of a subnet address are ignored, as the display filter "ip.addr==10.9.7.7/16" does.
      {"subnet with host bits", With([](auto& f) { f.IPv4Filter = V4Part(fsDestination, V4("10.9.7.7", 16)); }),
       {other},
       {out}},
      {"everything", With([](auto& f) { f.IPv4Filter = V4Part(fsAny, V4("0.0.0.0", 0)); }), {out, other}, {ipv6, arp}},
      // A range restricts nothing.
      {"range", With([](auto& f) {
         // No frame has this address, so the selection of all four, even of those without IPv4,
         // can come from the range type alone.
         f.IPv4Filter = V4Part(fsAny, V4("1.2.3.4"));
         f.IPv4Filter.AddressFilterType = ftRange;
       }),
       {out, other, ipv6, arp},
       {}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(FrameMatching, IPv6Parts) {
  // The addresses in the name are the builder's defaults; the filters below rely on them.
  const Frame v6{"2001:db8::1 -> 2001:db8::2", FrameBuilder().ethernet().ipv6().udp().payload("x").build()};
  test::IPv6Bytes linkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  const Frame ll{"fe80::7 -> 2001:db8::2", FrameBuilder().ethernet().ipv6({.source = linkLocal}).udp().build()};
  const Frame v4{"IPv4 only", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 1, 2)};
  const MatchCase cases[] = {
      {"pair either way", With([](auto& f) { f.IPv6Filter = V6Part(fsBoth, V6("2001:db8::2"), V6("2001:db8::1")); }),
       {v6},
       {ll, v4}},
      // A host written with /128 matches the frame's address whatever prefix length that carries.
      {"host /128", With([](auto& f) { f.IPv6Filter = V6Part(fsSource, V6("2001:db8::1", 128)); }), {v6}, {ll, v4}},
      {"prefix", With([](auto& f) { f.IPv6Filter = V6Part(fsSource, V6("fe80::", 10)); }), {ll}, {v6, v4}},
      {"prefix /32", With([](auto& f) { f.IPv6Filter = V6Part(fsAny, V6("2001:db8::", 32)); }), {v6, ll}, {v4}},
      {"whole space", With([](auto& f) { f.IPv6Filter = V6Part(fsAny, V6("::", 0)); }), {v6, ll}, {v4}},
      {"IPv4 part against IPv6", With([](auto& f) { f.IPv4Filter = V4Part(fsAny, V4("0.0.0.0", 0)); }), {v4}, {v6}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(FrameMatching, TunnelsMatchOnOuterOrInnerHeaders) {
  const Frame gre{"GRE", FrameBuilder()
                             .ethernet()
                             .ipv4({.source = {1, 1, 1, 1}, .destination = {2, 2, 2, 2}})
                             .raw({.bytes = kGRE, .ipProtocol = 47})
                             .ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}})
                             .tcp({.sourcePort = 1000, .destinationPort = 443})
                             .build()};
  // Different from the builder's default MAC addresses, which the outer header keeps, so the outer
  // and inner rows cannot be satisfied by the same header.
  test::MacBytes innerSource{0x02, 0, 0, 0, 0, 0x01};
  test::MacBytes innerDestination{0x02, 0, 0, 0, 0, 0x02};
  // UDP destination port 4789 is the registered VXLAN port; the raw bytes after UDP take the place
  // of the VXLAN header in front of the inner Ethernet frame.
  const Frame vxlan{"VXLAN", FrameBuilder()
                                 .ethernet()
                                 .ipv4()
                                 .udp({.destinationPort = 4789})
                                 .raw(Bytes{0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00})
                                 .ethernet({.destination = innerDestination, .source = innerSource})
                                 .ipv4()
                                 .tcp()
                                 .build()};
  const MatchCase cases[] = {
      {"outer pair", With([](auto& f) { f.IPv4Filter = V4Part(fsBoth, V4("2.2.2.2"), V4("1.1.1.1")); }), {gre}, {}},
      {"inner pair", With([](auto& f) { f.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2")); }), {gre}, {}},
      {"mixed pair", With([](auto& f) { f.IPv4Filter = V4Part(fsBoth, V4("1.1.1.1"), V4("10.0.0.2")); }), {}, {gre}},
      {"inner port", With([](auto& f) { f.PortFilter = PortPart(l4TCP, fsDestination, 443); }), {gre}, {}},
      {"outer MAC", With([](auto& f) { f.MACFilter = MacPart(fsBoth, kEthSource, kEthDestination); }), {vxlan}, {}},
      {"inner MAC", With([](auto& f) { f.MACFilter = MacPart(fsSource, "02:00:00:00:00:01"); }), {vxlan}, {}},
      {"no such MAC", With([](auto& f) { f.MACFilter = MacPart(fsDestination, "02:00:00:00:00:01"); }), {}, {vxlan}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(FrameMatching, MACParts) {
  const Frame eth{"Ethernet", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 1, 2)};
  // Leaving out ethernet() and passing kRawIP belong together: the first byte of the frame is then
  // that of the IP header.
  const Frame rawIP{"raw IP", FrameBuilder().ipv4().udp().payload("x").build(), kRawIP};
  // A missing Ethernet header is handled the other way round from a missing IP header: the MAC
  // part lets the frame pass. The address in the last row belongs to neither frame, so eth is
  // rejected while rawIP is selected.
  const MatchCase cases[] = {
      {"any", With([](auto& f) { f.MACFilter = MacPart(fsAny, kEthDestination); }), {eth}, {}},
      {"source", With([](auto& f) { f.MACFilter = MacPart(fsSource, kEthSource); }), {eth}, {}},
      {"wrong side", With([](auto& f) { f.MACFilter = MacPart(fsSource, kEthDestination); }), {}, {eth}},
      {"pair reversed", With([](auto& f) { f.MACFilter = MacPart(fsBoth, kEthDestination, kEthSource); }), {eth}, {}},
      // A frame without an Ethernet header is not judged by MAC addresses.
      {"no Ethernet header", With([](auto& f) { f.MACFilter = MacPart(fsAny, "02:02:02:02:02:02"); }), {rawIP}, {eth}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(FrameMatching, ICMPParts) {
  const Frame request{"echo request", Icmp4(8, 0)};
  // Same type as request with another code; a type filter with code 0 selects both, so that code
  // does not narrow it.
  const Frame oddCode{"echo request code 3", Icmp4(8, 3)};
  const Frame reply{"echo reply", Icmp4(0, 0)};
  // Type 128 is the ICMPv6 echo request. IFTAny and IFTReject count ICMPv6 as ICMP, and the one
  // ICMPType field serves both versions.
  const Frame v6Echo{"ICMPv6 echo", FrameBuilder().ethernet().ipv6().icmpv6({.type = 128}).build()};
  const Frame tcp{"TCP", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 1, 2)};
  const MatchCase cases[] = {
      {"type 8, any code", With([](auto& f) { f.ICMPFilter = ICMPPart(IFTType, 8, 0); }), {request, oddCode}, {reply, tcp}},
      {"ICMPv6 type", With([](auto& f) { f.ICMPFilter = ICMPPart(IFTType, 128); }), {v6Echo}, {request}},
      {"any ICMP", With([](auto& f) { f.ICMPFilter = ICMPPart(IFTAny); }), {request, reply, v6Echo}, {tcp}},
      {"reject", With([](auto& f) { f.ICMPFilter = ICMPPart(IFTReject); }), {tcp}, {request, v6Echo}},
  };
  for (const auto& c : cases) Check(c);
}

// When the TCP flags stand beside a single TCP port, one of the two is enough to select a frame,
// unlike the display text, which joins the parts with "and".
TEST(FrameMatching, PortAndTCPParts) {
  const Frame syn{"SYN to 8080", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 8080, test::kTcpSyn)};
  const Frame fin{"FIN|ACK from 22", Tcp4({10, 0, 0, 2}, {10, 0, 0, 1}, 22, 40000, test::kTcpFin | test::kTcpAck)};
  const Frame web{"ACK to 80", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 80)};
  const Frame webBack{"ACK from 80", Tcp4({10, 0, 0, 2}, {10, 0, 0, 1}, 80, 40000)};
  const Frame plain{"ACK 1 -> 2", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 1, 2)};
  const Frame udp80{"UDP to 80", Udp4({10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 80)};
  const Frame udpZero{"UDP port 0", Udp4({10, 0, 0, 1}, {10, 0, 0, 2}, 0, 0)};
  const Frame ping{"echo request", Icmp4(8, 0)};
  // l4Any matches TCP and UDP ports and rejects ping, while l4ICMP selects ping whatever port
  // number the filter holds. l4unknown selects none of its frames, and neither does a TCP part
  // with an empty flag set, even with the handshake mark.
  const MatchCase cases[] = {
      // Either rule suffices: a flag of the set, or the port.
      {"SYN or FIN, or port 80", With([](auto& f) {
         // syn goes to 8080 and passes by its flag; web is a plain ACK and passes by port 80.
         // plain has neither, and udp80 has the right port but the wrong protocol.
         f.PortFilter = PortPart(l4TCP, fsAny, 80);
         f.TCPFilter = TCPPart({tcpSYN, tcpFIN});
       }),
       {syn, fin, web, webBack},
       {plain, udp80}},
      {"TCP flags alone", With([](auto& f) { f.TCPFilter = TCPPart({tcpSYN}); }), {syn}, {fin, web, udpZero, ping}},
      {"TCP part without flags", With([](auto& f) { f.TCPFilter = TCPPart({}, true); }), {}, {syn, web, udp80}},
      {"any protocol: TCP or UDP", With([](auto& f) { f.PortFilter = PortPart(l4Any, fsAny, 80); }), {web, udp80}, {plain, ping}},
      {"TCP/UDP", With([](auto& f) { f.PortFilter = PortPart(l4TCPUDP, fsDestination, 80); }), {web, udp80}, {webBack}},
      {"UDP only", With([](auto& f) { f.PortFilter = PortPart(l4UDP, fsAny, 80); }), {udp80}, {web}},
      {"TCP source", With([](auto& f) { f.PortFilter = PortPart(l4TCP, fsSource, 80); }), {webBack}, {web}},
      {"TCP pair", With([](auto& f) { f.PortFilter = PortPart(l4TCP, fsBoth, 80, 40000); }), {web, webBack}, {syn}},
      {"ICMP protocol", With([](auto& f) { f.PortFilter = PortPart(l4ICMP, fsAny, 80); }), {ping}, {web, udp80}},
      {"unknown protocol", With([](auto& f) { f.PortFilter = PortPart(l4unknown, fsAny, 80); }), {}, {web, udp80, ping}},
      {"UDP ports with TCP flags", With([](auto& f) {
         // With a UDP port part the flags give no second way in: syn carries SYN and is rejected,
         // while udp80 passes by its port.
         f.PortFilter = PortPart(l4UDP, fsAny, 80);
         f.TCPFilter = TCPPart({tcpSYN});
       }),
       {udp80},
       {syn}},
      {"port range", With([](auto& f) {
         // Port 9 occurs in none of these frames; as a range the part restricts nothing, not even
         // the protocol, so UDP and ICMP frames are selected too.
         f.PortFilter = PortPart(l4TCP, fsAny, 9);
         f.PortFilter.PortFilterType = ftRange;
       }),
       {web, udp80, ping},
       {}},
      {"port range beside flags", With([](auto& f) {
         f.PortFilter = PortPart(l4UDP, fsAny, 80);
         // The range takes the port part out of the decision and leaves it to the flags: udp80 has
         // port 80 and is still rejected, and l4UDP does not shut out the FIN frame.
         f.PortFilter.PortFilterType = ftRange;
         f.TCPFilter = TCPPart({tcpFIN});
       }),
       {fin},
       {web, udp80}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(FrameMatching, PartsTogetherAndTheEmptyFilter) {
  const Frame web{"10.0.0.1:40000 -> 10.0.0.2:80", Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 40000, 80)};
  const Frame elsewhere{"10.0.0.3 -> 10.0.0.2:80", Tcp4({10, 0, 0, 3}, {10, 0, 0, 2}, 40000, 80)};
  const Frame v6{"IPv6", FrameBuilder().ethernet().ipv6().tcp().build()};
  const MatchCase cases[] = {
      {"host and port", With([](auto& f) {
         f.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
         f.PortFilter = PortPart(l4TCP, fsAny, 80);
         f.MACFilter = MacPart(fsSource, kEthSource);
       }),
       {web},
       {elsewhere, v6}},
      {"no part", tFrameFilter{}, {web, elsewhere, v6}, {}},
  };
  for (const auto& c : cases) Check(c);
}

// The parser and the view live across both frames. After each parseFrame the view is assigned
// again before Matches is asked.
TEST(FrameMatching, ViewIsReusedAcrossFrames) {
  tFrameFilter filter;
  filter.IPv4Filter = V4Part(fsAny, V4("10.0.0.9"));
  const auto first = MakeFrame(Tcp4({10, 0, 0, 9}, {10, 0, 0, 2}, 1, 2), kEthernet);
  const auto second = MakeFrame(Tcp4({10, 0, 0, 1}, {10, 0, 0, 2}, 1, 2), kEthernet);
  tParseMaster parse;
  tFilterFrameView view;
  parse.parseFrame(*first, ppmParseAll);
  view.assign(parse);
  EXPECT_TRUE(view.Matches(filter));
  parse.parseFrame(*second, ppmParseAll);
  view.assign(parse);
  EXPECT_FALSE(view.Matches(filter));
}

}  // namespace
}  // namespace vvd
