// Payloads kept ("truncate unknown payload" off): an upper layer that no parser decodes, behind
// IPv6 extension headers or an authentication header, or of a protocol without a parser whose
// checksum covers the pseudo header, keeps a right checksum right while the addresses of its IP
// layer are replaced, and a wrong one wrong, by the checksum setting of its protocol. The pseudo
// header is the one the packet's receiver uses: a routing header with segments left gives the
// destination (its final one), a home-address option the source. What cannot be followed is
// said in the notes. The checksums are checked here by a computation of the test's own and by
// tshark.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "anonymization/rewrite_rule_support.h"
#include "anonymization/extension_header_packets.h"

namespace vvd {
namespace {

using test::Bytes;
using namespace test::packets;

struct Named {
  const char* name;
  Packet packet;
};

// The packets of the real links: an MLD report after a hop-by-hop header with a router alert,
// an echo request after a routing header of type 0 with a segment left, TCP after a
// home-address option, UDP after a routing header of type 2 (to a mobile node) and after a
// segment routing header, a chain of several headers, an authentication header over IPv4 and
// over IPv6, such packets in an IPv6-in-IPv4 tunnel, and protocols without a parser.
std::vector<Named> Packets() {
  return {
      {"MLDv2 report after hop-by-hop options",
       IPv6Packet(kHopByHop, HopByHop(kICMPv6), kICMPv6, MLDv2Report(), {}, {}, kMLDRouters)},
      {"echo request after a routing header of type 0",
       IPv6Packet(kRouting, Routing(kICMPv6, 0, 2, {kHop, kFinal}), kICMPv6, EchoRequest(), {}, 8 + 16, kDestination)},
      {"TCP after a home-address option",
       IPv6Packet(kDestinationOptions, HomeAddressOption(kTCP, kFinal), kTCP, TCPSegment(), 8)},
      {"UDP after a routing header of type 2",
       IPv6Packet(kRouting, Routing(kUDP, 2, 1, {kFinal}), kUDP, UDPDatagram(), {}, 8)},
      {"UDP after a segment routing header", IPv6Packet(kRouting, Routing(kUDP, 4, 1, {kFinal, kHop}), kUDP, UDPDatagram(), {}, 8)},
      {"a routing header without segments left: the IPv6 destination",
       IPv6Packet(kRouting, Routing(kUDP, 0, 0, {kFinal}), kUDP, UDPDatagram())},
      {"a chain: hop-by-hop, destination, routing, home address",
       IPv6Packet(kHopByHop,
                  Join({HopByHop(kDestinationOptions), DestinationOptions(kRouting), Routing(kDestinationOptions, 2, 1, {kFinal}),
                        HomeAddressOption(kTCP, kHop)}),
                  kTCP, TCPSegment(), 8 + 8 + 24 + 8, 8 + 8 + 8)},
      {"ICMPv6 after an authentication header", IPv6Packet(kAH, Authentication(kICMPv6), kICMPv6, EchoRequest())},
      {"TCP after an authentication header over IPv4", IPv4Packet(kAH, Authentication(kTCP), kTCP, TCPSegment())},
      {"UDP after a routing header in an IPv6-in-IPv4 tunnel",
       IPv6InIPv4Packet(kRouting, Routing(kUDP, 0, 1, {kFinal}), kUDP, UDPDatagram(), {}, 8)},
      {"TCP after a home-address option in an IPv6-in-IPv4 tunnel",
       IPv6InIPv4Packet(kDestinationOptions, HomeAddressOption(kTCP, kFinal), kTCP, TCPSegment(), 8)},
      {"a Mobility Header", IPv6Packet(kMobility, {}, kMobility, BindingRefreshRequest())},
      {"DCCP over IPv6", IPv6Packet(kDCCP, {}, kDCCP, DCCPData())},
      {"DCCP over IPv4", IPv4Packet(kDCCP, {}, kDCCP, DCCPData())},
  };
}

tAnonymizeParameters PayloadsKept() {
  tAnonymizeParameters p = test::MemoryRun();
  p.PayloadTruncateUnknownLayers = false;
  return p;
}

TEST(KeptPayloadChecksums, ARightChecksumBehindHeadersNotDecodedStaysRight) {
  const std::vector<Named> packets = Packets();
  std::vector<test::RuleBytes> outputs;
  for (const Named& c : packets) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RightIn(c.packet.frame, c.packet));
    test::RuleSanitizing sanitize(PayloadsKept());
    const Bytes out = sanitize(c.packet.frame);
    ASSERT_EQ(out.size(), c.packet.frame.size());
    // The IP layer's source is replaced (and with it the pseudo header, unless a home address
    // stands for it).
    const std::size_t source = c.packet.ipAt + (c.packet.addressSize == 4 ? 12 : 8);
    EXPECT_NE(Slice(out, source, c.packet.addressSize), Slice(c.packet.frame, source, c.packet.addressSize));
    EXPECT_TRUE(RightIn(out, c.packet)) << std::hex << Carried(out, c.packet) << " computed " << ReceiverChecksum(out, c.packet);
    outputs.push_back(out);
  }
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  // tshark verifies TCP, UDP, ICMPv6 and DCCP (not the Mobility Header): none it checks is wrong.
  const std::vector<std::string> lines = test::TsharkFields(
      outputs, 1, {"tcp.checksum.status", "udp.checksum.status", "icmpv6.checksum.status", "dccp.checksum.status"},
      "-o tcp.check_checksum:TRUE");
  ASSERT_EQ(lines.size(), packets.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find('0'), std::string::npos) << packets[i].name << ": " << lines[i];
    if (packets[i].packet.protocol != kMobility) {
      EXPECT_NE(lines[i].find('1'), std::string::npos) << packets[i].name << ": " << lines[i];
    }
  }
}

// The checksum settings of TCP, UDP and ICMPv6 hold as for their decoded layers: "keep" writes
// the value as it was, "keep bad checksums bad" keeps a right one right and a wrong one wrong
// (a UDP datagram sent without one stays without), "fix all" makes every one right; without its
// switch a TCP or UDP checksum is written as it was, an ICMPv6 one made right.
TEST(KeptPayloadChecksums, TheChecksumSettingsHold) {
  struct Case {
    std::uint8_t protocol;
    std::function<void(tAnonymizeParameters&)> settings;
    const char* original;  // right, wrong or zero
    const char* expected;  // right, wrong, zero or as it was
  };
  const auto mode = [](tRecalculateCRCMode m) {
    return [m](tAnonymizeParameters& p) {
      p.TCPRecalculateCRC = p.UDPRecalculateCRC = p.ICMPv6RecalculateCRCMode = m;
    };
  };
  const std::vector<Case> cases = {
      {kTCP, mode(rcmKeepBadCRC), "wrong", "wrong"},
      {kTCP, mode(rcmFixAll), "wrong", "right"},
      {kTCP, mode(rcmKeepCRC), "right", "as it was"},
      {kTCP, [](tAnonymizeParameters& p) { p.TCPDoReplace = false; }, "right", "as it was"},
      {kUDP, mode(rcmKeepBadCRC), "wrong", "wrong"},
      {kUDP, mode(rcmKeepBadCRC), "zero", "zero"},
      {kUDP, mode(rcmFixAll), "zero", "right"},
      {kUDP, mode(rcmFixAll), "wrong", "right"},
      {kUDP, [](tAnonymizeParameters& p) { p.UDPDoReplace = false; }, "right", "as it was"},
      {kICMPv6, mode(rcmKeepBadCRC), "wrong", "wrong"},
      {kICMPv6, mode(rcmFixAll), "wrong", "right"},
      {kICMPv6, mode(rcmKeepCRC), "right", "as it was"},
      {kICMPv6, [](tAnonymizeParameters& p) { p.ICMPv6DoReplace = false; }, "wrong", "right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.protocol) << ": " << c.original << " -> " << c.expected);
    const Bytes upper = c.protocol == kTCP ? TCPSegment() : c.protocol == kUDP ? UDPDatagram() : EchoRequest();
    // Behind a routing header with a segment left: the pseudo header's destination is its final one.
    const Packet packet = IPv6Packet(kHopByHop, Join({HopByHop(kRouting), Routing(c.protocol, 0, 1, {kFinal})}), c.protocol,
                                     upper, {}, 8 + 8, kDestination, c.original);
    tAnonymizeParameters params = PayloadsKept();
    c.settings(params);
    test::RuleSanitizing sanitize(params);
    const Bytes out = sanitize(packet.frame);
    ASSERT_EQ(out.size(), packet.frame.size());
    const std::string expected = c.expected;
    if (expected == "right") {
      EXPECT_TRUE(RightIn(out, packet));
    }
    if (expected == "wrong") {
      EXPECT_FALSE(RightIn(out, packet));
    }
    if (expected == "zero" || expected == "wrong") {
      EXPECT_EQ(Carried(out, packet) == 0, expected == "zero");
    }
    if (expected == "as it was") {
      EXPECT_EQ(Carried(out, packet), Carried(packet.frame, packet));
    }
  }
}

// A message not all in the frame (the first fragment of a larger packet, a frame captured short)
// keeps a checksum right for the packet on the wire: moved by the addresses that changed.
TEST(KeptPayloadChecksums, AChecksumOfAMessageNotAllCapturedIsMoved) {
  const Bytes datagram = UDPDatagram(1200);
  // The whole datagram, then only its first 600 bytes after a fragment header.
  Packet whole = IPv6Packet(kHopByHop, HopByHop(kUDP), kUDP, datagram);
  const std::size_t firstPiece = 600;
  Packet fragment = IPv6Packet(kHopByHop, Join({HopByHop(kFragment), FragmentHeader(kUDP, 0, true)}), kUDP,
                               Bytes(datagram.begin(), datagram.begin() + firstPiece));
  const std::size_t at = fragment.upper + 6;
  fragment.frame[at] = whole.frame[whole.upper + 6];
  fragment.frame[at + 1] = whole.frame[whole.upper + 7];
  const Bytes rest(datagram.begin() + firstPiece, datagram.end());

  test::RuleSanitizing sanitize(PayloadsKept());
  const Bytes out = sanitize(fragment.frame);
  ASSERT_EQ(out.size(), fragment.frame.size());
  Packet reassembled = fragment;
  reassembled.frame = Join({out, rest});
  reassembled.length = datagram.size();
  EXPECT_TRUE(RightIn(reassembled.frame, reassembled));

  // Captured short: the frame's last 500 bytes were not captured.
  const Bytes cut(whole.frame.begin(), whole.frame.end() - 500);
  auto frame = test::FrameOfLinkType(cut);
  frame->setWireSize(static_cast<std::uint32_t>(whole.frame.size()));
  auto params = PayloadsKept();
  params.UDPRecalculateCRC = rcmFixAll;  // asks for a computation that cannot be made
  test::ManagerRun run(params);
  tFrameSanitizer sanitizer(params, *run);
  const auto sliced = sanitizer.getSanitizedFrame(*frame);
  ASSERT_NE(sliced, nullptr);
  Bytes onTheWire(sliced->Bytes().begin(), sliced->Bytes().end());
  onTheWire.insert(onTheWire.end(), whole.frame.end() - 500, whole.frame.end());
  EXPECT_TRUE(RightIn(onTheWire, whole));
  EXPECT_TRUE(sanitizer.UndecodedNotes().empty());
}

// Payload strings replaced by texts of the same length move the checksum over them too; by
// texts of other lengths the message moves away from its checksum, and the notes say how many
// frames keep one that no longer matches. Where no checksum can be found (a later fragment,
// payloads cut) nothing is said.
TEST(KeptPayloadChecksums, WhatCannotBeFollowedIsSaid) {
  Bytes data = UDPDatagram(0);
  const std::string text = "user=secret;";
  data.insert(data.end(), text.begin(), text.end());
  data[5] = static_cast<std::uint8_t>(data.size());
  const Packet packet = IPv6Packet(kHopByHop, HopByHop(kUDP), kUDP, data);
  const Bytes later = test::FrameBuilder()
                          .ethernet()
                          .ipv6({.source = kSource, .destination = kDestination})
                          .raw(test::RawSpec{.bytes = Join({HopByHop(kFragment), FragmentHeader(kUDP, 1200, false), Bytes(40, 7)}),
                                             .ipProtocol = kHopByHop})
                          .build();
  struct Case {
    const char* name;
    std::function<void(tAnonymizeParameters&)> settings;
    std::vector<Bytes> frames;
    std::vector<std::string> notes;
    bool right;  // the first frame's checksum after
  };
  const auto strings = [](bool anyLength) {
    return [anyLength](tAnonymizeParameters& p) {
      p.PayLoadDoReplaceStrings = true;
      p.PayloadDoNotEnforceSameLength = anyLength;
      p.PayloadReplacementStrings = {{"secret", anyLength ? "s" : "hidden"}};
    };
  };
  const std::vector<Case> cases = {
      {"strings of the same length", strings(false), {packet.frame}, {}, true},
      {"strings of other lengths", strings(true), {packet.frame, packet.frame},
       {"2 frames keep a checksum that no longer matches"}, false},
      {"a later fragment", [](tAnonymizeParameters&) {}, {later}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters params = PayloadsKept();
    c.settings(params);
    test::ManagerRun run(params);
    tFrameSanitizer sanitizer(params, *run);
    std::vector<Bytes> outputs;
    for (const Bytes& frame : c.frames) {
      const auto out = sanitizer.getSanitizedFrame(*test::FrameOfLinkType(frame));
      ASSERT_NE(out, nullptr);
      outputs.emplace_back(out->Bytes().begin(), out->Bytes().end());
    }
    EXPECT_EQ(sanitizer.UndecodedNotes(), c.notes);
    if (c.frames.front() == packet.frame && c.right) {
      EXPECT_TRUE(RightIn(outputs.front(), packet));
      EXPECT_NE(Bytes(outputs.front().end() - 12, outputs.front().end()), Bytes(data.end() - 12, data.end()));
    }
    if (c.frames.front() == later) {
      EXPECT_EQ(Slice(outputs.front(), 54, later.size() - 54), Slice(later, 54, later.size() - 54));
    }
  }
}

// An ICMPv6 error quoting a packet with extension headers: the quoted UDP checksum follows the
// quoted addresses, and the error's own checksum is computed over the quote as written.
TEST(KeptPayloadChecksums, AQuotedPacketWithExtensionHeaders) {
  const Packet quoted = IPv6Packet(kHopByHop, HopByHop(kUDP), kUDP, UDPDatagram(), {}, {}, kDestination);
  const Bytes quote(quoted.frame.begin() + 14, quoted.frame.end());
  Packet error = IPv6Packet(kICMPv6, {}, kICMPv6, Join({{1, 4, 0, 0, 0, 0, 0, 0}, quote}), {}, {}, kSource);
  test::RuleSanitizing sanitize(PayloadsKept());
  const Bytes out = sanitize(error.frame);
  ASSERT_EQ(out.size(), error.frame.size());
  EXPECT_TRUE(RightIn(out, error));
  // The quote begins after the Ethernet, IPv6 and ICMPv6 headers; read in place of a frame, its
  // offsets are those of the quoted packet's frame.
  constexpr std::size_t kQuoteAt = 14 + 40 + 8;
  const Bytes quoteOut(out.begin() + kQuoteAt - 14, out.end());
  EXPECT_NE(Bytes(quoteOut.begin() + 22, quoteOut.begin() + 38), B(kSource));
  EXPECT_TRUE(RightIn(quoteOut, quoted));
}

}  // namespace
}  // namespace vvd
