#include "parser/ip_parsers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "frame_builder.h"
#include "parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;
using test::FromHex;

// Parses bytes with parser P at offset; wireLength 0 means the captured length.
template <class P, class... Extra>
struct Parsed {
  explicit Parsed(const Bytes& bytes, std::uint32_t offset = 14, std::uint32_t wireLength = 0, Extra... extra)
      : frame(bytes),
        parser(frame.span(), offset, wireLength ? wireLength : static_cast<std::uint32_t>(bytes.size()), 9, extra...) {
    plausible = parser.checkIsPlausible();
    result = parser.parse();
  }
  HeapFrame frame;
  P parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};
using IPv4 = Parsed<tIPv4Parser>;
using IPv4Quote = Parsed<tIPv4Parser, bool>;
using IPv6 = Parsed<tIPv6Parser>;
using Fragment = Parsed<tIPv6FragmentationParser>;

tIPv4Address V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  tIPv4Address address;
  address.ValueAsLong = std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
  return address;
}

// ---------------------------------------------------------------------------------------------
// IPv4

TEST(IPv4Parser, DecodesTheFixedHeader) {
  test::FrameBuilder builder;
  const Bytes bytes = builder.ethernet()
                          .ipv4({.source = {10, 1, 2, 3},
                                 .destination = {192, 168, 7, 9},
                                 .tos = 0xB8,
                                 .identification = 0xBEEF,
                                 .dontFragment = true,
                                 .ttl = 17})
                          .udp({})
                          .payload(12, 0xAB)
                          .build();
  IPv4 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  EXPECT_TRUE(ip.plausible);
  const tIPv4Parser& p = ip.parser;
  EXPECT_EQ(p.OSILayer(), 3);
  EXPECT_EQ(p.Version(), 4);
  EXPECT_EQ(p.IHL(), 20);
  EXPECT_EQ(p.LayerSize(), 20u);
  EXPECT_EQ(p.TOS(), 0xB8);
  EXPECT_EQ(p.TotalLength(), 40);
  EXPECT_EQ(p.IPPayloadLength(), 20u);
  EXPECT_EQ(p.Identification(), 0xBEEF);
  EXPECT_EQ(p.Flags(), tIPFlagSet{ipfDontFragment});
  EXPECT_EQ(p.Offset(), 0);
  EXPECT_FALSE(p.IsFragment());
  EXPECT_FALSE(p.IsLastFragment());
  EXPECT_EQ(p.TTL(), 17);
  EXPECT_EQ(p.Protocol(), 17);
  EXPECT_EQ(p.Source(), V4(10, 1, 2, 3));
  EXPECT_EQ(p.Destination(), V4(192, 168, 7, 9));
  EXPECT_EQ(p.Source().MaskBitCount, 32);
  EXPECT_TRUE(p.CurrentRoute().isZeroAddress());
  EXPECT_FALSE(p.HasOptions());
  EXPECT_TRUE(p.OptionList().empty());
  EXPECT_FALSE(p.SegmentOffloadLenZero());
  EXPECT_EQ(p.FramePayloadLengthDelta(), 0);
  EXPECT_EQ(p.FrameTotalLengthDelta(), 0);
  EXPECT_EQ(p.NextAnchor(), (tProtocolAnchor{htUDP, 34}));
  EXPECT_EQ(p.CalculatedChecksum(), p.Checksum());
  EXPECT_EQ(p.getDiagnosticMsgCount(), 0u);

  const tIPv4PseudoHeader pseudo = p.PseudoHeader();
  EXPECT_EQ(pseudo.Source, 0x0A010203u);
  EXPECT_EQ(pseudo.Destination, 0xC0A80709u);
  EXPECT_EQ(pseudo.Protocol, 17);
  EXPECT_EQ(pseudo.L4Length, 20);

  const tIPv4HeaderWords words = p.HeaderAsWordBuffer();
  EXPECT_EQ(words[0], 0x45B8);
  EXPECT_EQ(words[5], p.Checksum());
  EXPECT_EQ(words[9], 0x0709);
  EXPECT_EQ(words[10], 0);
}

TEST(IPv4Parser, LengthDeltasCountPaddingAndSlicing) {
  test::FrameBuilder builder;
  const Bytes bytes = builder.ethernet().ipv4({}).udp({}).padTo(60).build();  // IP 28 bytes, 18 padding
  IPv4 padded(bytes);
  ASSERT_EQ(padded.result, prSuccess);
  EXPECT_EQ(padded.parser.FramePayloadLengthDelta(), 18);
  EXPECT_EQ(padded.parser.FrameTotalLengthDelta(), 18);

  // Sliced to 40 bytes of a 60-byte wire frame: the packet lacks 2 bytes, the wire has 18 more.
  IPv4 sliced(Bytes(bytes.begin(), bytes.begin() + 40), 14, 60);
  ASSERT_EQ(sliced.result, prSuccess);
  EXPECT_EQ(sliced.parser.FramePayloadLengthDelta(), -2);
  EXPECT_EQ(sliced.parser.FrameTotalLengthDelta(), 18);

  // A quoted header has no deltas.
  IPv4Quote quote(bytes, 14, 0, true);
  ASSERT_EQ(quote.result, prSuccess);
  EXPECT_EQ(quote.parser.FramePayloadLengthDelta(), 0);
  EXPECT_EQ(quote.parser.FrameTotalLengthDelta(), 0);
}

// Captured before segment offloading filled in the length: 54 bytes, the header at 14.
TEST(IPv4Parser, TotalLengthZeroTakesTheCapturedBytes) {
  test::FrameBuilder builder;
  const Bytes bytes = builder.ethernet().ipv4({.totalLength = 0}).tcp({}).build();
  ASSERT_EQ(bytes.size(), 54u);
  IPv4 ip(bytes, 14, 1514);
  ASSERT_EQ(ip.result, prSuccess);
  EXPECT_TRUE(ip.plausible);
  EXPECT_TRUE(ip.parser.SegmentOffloadLenZero());
  EXPECT_EQ(ip.parser.TotalLength(), 40);
  EXPECT_EQ(ip.parser.IPPayloadLength(), 20u);
  EXPECT_EQ(ip.parser.FramePayloadLengthDelta(), 0);
  EXPECT_EQ(ip.parser.FrameTotalLengthDelta(), 0);
  ASSERT_EQ(ip.parser.getDiagnosticMsgCount(), 1u);
  const tDiagnosticMsg msg = ip.parser.getDiagnosticMsg(1);
  EXPECT_EQ(msg.id, MSG_IP_TOTAL_LENGTH_ZERO);
  EXPECT_EQ(msg.severity, msWarning);
  EXPECT_EQ(msg.frameindex, 9);
  EXPECT_TRUE(msg.param1.empty());
}

// The same for a packet that offloading would cut into several (BIG TCP over IPv4 reaches 512
// KiB): the captured bytes are the packet, also beyond the 65,535 bytes a total length can say.
TEST(IPv4Parser, TotalLengthZeroTakesTheCapturedBytesBeyond65535) {
  for (const std::uint32_t packet : {65'535u, 65'536u, 80'102u, 524'288u}) {
    SCOPED_TRACE(packet);
    const Bytes bytes =
        test::FrameBuilder().ethernet().ipv4({.totalLength = 0}).tcp({}).payload(packet - 40, 0x5A).build();
    ASSERT_EQ(bytes.size(), 14u + packet);
    IPv4 ip(bytes);
    ASSERT_EQ(ip.result, prSuccess);
    EXPECT_TRUE(ip.parser.SegmentOffloadLenZero());
    EXPECT_EQ(ip.parser.TotalLength(), packet);
    EXPECT_EQ(ip.parser.IPPayloadLength(), packet - 20);
    EXPECT_EQ(ip.parser.FramePayloadLengthDelta(), 0);
  }
}

TEST(IPv4Parser, PlausibilityNeedsVersionLengthsAndTwentyBytes) {
  const Bytes good = test::FrameBuilder().ethernet().ipv4({}).udp({}).build();
  struct Case {
    const char* what;
    std::size_t byte;  // from the IP header's start; SIZE_MAX: cut the frame instead
    std::uint8_t value;
    bool plausible;
    bool versionMessage = false;  // MSG_IP_VERSION_MISMATCH recorded
  };
  const Case cases[] = {
      {"as built", 0, 0x45, true},
      {"version 6", 0, 0x65, false, true},
      {"version 0", 0, 0x05, false, true},
      {"header length nibble 4", 0, 0x44, false},
      {"header length nibble 15", 0, 0x4F, true},  // plausible; parse then finds it uncaptured
      {"total length 19", 3, 19, false},
      {"total length 20", 3, 20, true},
      {"total length 0", 3, 0, true},
      {"19 bytes captured", SIZE_MAX, 19, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = good;
    if (c.byte == SIZE_MAX) {
      bytes.resize(14 + c.value);
    } else {
      bytes[14 + c.byte] = c.value;
      if (c.byte == 3) bytes[14 + 2] = 0;
    }
    IPv4 ip(bytes);
    EXPECT_EQ(ip.plausible, c.plausible) << c.what;
    const bool message = std::any_of(ip.parser.DiagnosticMessages().begin(), ip.parser.DiagnosticMessages().end(),
                                     [](const tDiagnosticMsg& msg) { return msg.id == MSG_IP_VERSION_MISMATCH; });
    EXPECT_EQ(message, c.versionMessage) << c.what;
  }
}

TEST(IPv4Parser, RefusesHeadersThatDoNotFit) {
  // Fewer than 20 bytes.
  const Bytes base = test::FrameBuilder().ethernet().ipv4({}).udp({}).build();
  EXPECT_EQ(IPv4(Bytes(base.begin(), base.begin() + 33)).result, prFailUndersize);
  EXPECT_EQ(IPv4(base, static_cast<std::uint32_t>(base.size())).result, prFailUndersize);

  // Header length 60 with 40 captured bytes.
  const Bytes ihl60 = test::FrameBuilder().ethernet().ipv4({.options = Bytes(40, 1)}).build();
  IPv4 cut(Bytes(ihl60.begin(), ihl60.begin() + 14 + 40), 14, 74);
  EXPECT_TRUE(cut.plausible);
  EXPECT_EQ(cut.result, prFailUndersize);
  EXPECT_EQ(IPv4(ihl60).result, prSuccess);

  // A total length below the header length; its options are not offered either.
  const Bytes shortTotal =
      test::FrameBuilder().ethernet().ipv4({.options = {0x94, 4, 0, 0}, .totalLength = 22}).build();
  IPv4 refused(shortTotal);
  EXPECT_EQ(refused.result, prFailInvalidValues);
  EXPECT_TRUE(refused.parser.OptionList().empty());

  // A header length below 20 never yields a layer (it would put the next header inside it).
  Bytes tiny = base;
  tiny[14] = 0x41;
  IPv4 tinyIp(tiny);
  EXPECT_FALSE(tinyIp.plausible);
  EXPECT_EQ(tinyIp.result, prFailInvalidValues);
}

TEST(IPv4Parser, FragmentsAndQuotedFragments) {
  struct Case {
    const char* what;
    bool moreFragments;
    std::uint16_t offset;
    bool quote;
    bool isFragment;
    bool isLast;
    tHeaderType next;
  };
  const Case cases[] = {
      {"not a fragment", false, 0, false, false, false, htUDP},
      {"first fragment", true, 0, false, true, false, htUDP},
      {"middle fragment", true, 1480, false, true, false, htUnknownPayload},
      {"last fragment", false, 185 * 8, false, true, true, htUnknownPayload},
      {"quoted last fragment", false, 185 * 8, true, false, true, htUnknownPayload},
      {"quoted first fragment", true, 0, true, false, false, htUDP},
  };
  for (const Case& c : cases) {
    const Bytes bytes = test::FrameBuilder()
                            .ethernet()
                            .ipv4({.moreFragments = c.moreFragments, .fragmentOffset = c.offset})
                            .udp({})
                            .build();
    IPv4Quote ip(bytes, 14, 0, c.quote);
    ASSERT_EQ(ip.result, prSuccess) << c.what;
    EXPECT_EQ(ip.parser.Offset(), c.offset) << c.what;
    EXPECT_EQ(ip.parser.Flags().contains(ipfMoreFragments), c.moreFragments) << c.what;
    EXPECT_EQ(ip.parser.IsFragment(), c.isFragment) << c.what;
    EXPECT_EQ(ip.parser.IsLastFragment(), c.isLast) << c.what;
    EXPECT_EQ(ip.parser.isICMPQuote(), c.quote) << c.what;
    EXPECT_EQ(ip.parser.NextAnchor(), (tProtocolAnchor{c.next, 34})) << c.what;
  }
}

// A fragment pair of a real capture: a padded 60-byte first fragment, then offset 48.
TEST(IPv4Parser, RealFragmentsAndTheirChecksums) {
  const Bytes first = FromHex(
      "006097122f580020afba786508004500002600f2200040111af2a4017ba3a4017b3d007b00890012bfe2000000000000000000000000"
      "000000000000");
  const Bytes last = FromHex(
      "006097122f580020afba786508004500008800f2000640113a8aa4017ba3a4017b3d007b00890074bf1e00000000000000000000"
      "000000000000");
  IPv4 a(first);
  ASSERT_EQ(a.result, prSuccess);
  EXPECT_EQ(a.parser.Checksum(), 0x1AF2);
  EXPECT_EQ(a.parser.CalculatedChecksum(), a.parser.Checksum());
  EXPECT_TRUE(a.parser.IsFragment());
  EXPECT_FALSE(a.parser.IsLastFragment());
  EXPECT_EQ(a.parser.NextAnchor(), (tProtocolAnchor{htUDP, 34}));
  EXPECT_EQ(a.parser.TotalLength(), 38);
  EXPECT_EQ(a.parser.FramePayloadLengthDelta(), 8);

  IPv4 b(last, 14, 150);
  ASSERT_EQ(b.result, prSuccess);
  EXPECT_EQ(b.parser.CalculatedChecksum(), b.parser.Checksum());
  EXPECT_EQ(b.parser.Offset(), 48);
  EXPECT_TRUE(b.parser.IsFragment());
  EXPECT_TRUE(b.parser.IsLastFragment());
  EXPECT_EQ(b.parser.Identification(), a.parser.Identification());
  EXPECT_EQ(b.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 34}));

  Bytes damaged = last;
  damaged[14 + 8] = 0x3F;  // TTL changed, checksum not
  IPv4 c(damaged, 14, 150);
  ASSERT_EQ(c.result, prSuccess);
  EXPECT_NE(c.parser.CalculatedChecksum(), c.parser.Checksum());

  // A last fragment at 185 x 8 of another capture, whose addresses were rewritten without
  // fixing the checksum.
  const Bytes rewritten = FromHex("4444444444446666666666660800450000500a0000b9bd11b8c10a0000019538e42d0000000000000000");
  IPv4 d(rewritten, 14, 94);
  ASSERT_EQ(d.result, prSuccess);
  EXPECT_EQ(d.parser.Offset(), 1480);
  EXPECT_TRUE(d.parser.IsLastFragment());
  EXPECT_NE(d.parser.CalculatedChecksum(), d.parser.Checksum());
}

// An IGMP report of a real capture with a router-alert option.
TEST(IPv4Parser, RealRouterAlertOption) {
  const Bytes bytes = FromHex(
      "01005e000016080027e6e559080046000028202c00000102187f0a00020fe0000016940400002200f9020000000104000000e00000fb");
  IPv4 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  EXPECT_EQ(ip.parser.IHL(), 24);
  EXPECT_TRUE(ip.parser.HasOptions());
  EXPECT_EQ(ip.parser.CalculatedChecksum(), ip.parser.Checksum());
  EXPECT_EQ(ip.parser.NextAnchor(), (tProtocolAnchor{2, 38}));
  const tIPv4OptionList options = ip.parser.OptionList();
  ASSERT_EQ(options.size(), 1u);
  const tIPv4Option& alert = options[0];
  EXPECT_TRUE(alert.CopyOnFragment);
  EXPECT_EQ(alert.OptionClass, ocControl);
  EXPECT_EQ(alert.OptionNumber, kIPv4OptionRouterAlert);
  EXPECT_EQ(alert.getOptionType(), 0x94);
  EXPECT_EQ(alert.OptionLength, 4);
  EXPECT_EQ(alert.OptionWord, 0);
  EXPECT_EQ(ip.parser.getDiagnosticMsgCount(), 0u);
}

TEST(IPv4Parser, SourceRouteNamesTheFinalDestination) {
  struct Case {
    std::uint8_t type;
    bool routed;
  };
  for (const Case c : {Case{0x83, true}, Case{0x89, true}, Case{0x07, false}}) {
    // Two addresses, pointer at the second: 1.2.3.4 was passed, 5.6.7.8 is the destination.
    const Bytes routeOption{c.type, 11, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    const Bytes bytes =
        test::FrameBuilder().ethernet().ipv4({.destination = {9, 9, 9, 9}, .options = routeOption}).tcp({}).build();
    IPv4 ip(bytes);
    ASSERT_EQ(ip.result, prSuccess) << int{c.type};
    const tIPv4OptionList options = ip.parser.OptionList();
    ASSERT_EQ(options.size(), 1u);
    const tIPv4Option& route = options[0];
    EXPECT_EQ(route.getOptionType(), c.type);
    EXPECT_EQ(route.OptionLength, 11);
    EXPECT_EQ(route.OptionPointer, 8);
    ASSERT_EQ(route.RouteRecords.size(), 2u);
    EXPECT_EQ(route.RouteRecords[0], V4(1, 2, 3, 4));
    EXPECT_EQ(route.RouteRecords[1], V4(5, 6, 7, 8));
    EXPECT_EQ(ip.parser.NextAnchor(), (tProtocolAnchor{htTCP, 46}));
    if (c.routed) {
      EXPECT_EQ(ip.parser.Destination(), V4(5, 6, 7, 8));
      EXPECT_EQ(ip.parser.CurrentRoute(), V4(9, 9, 9, 9));
      EXPECT_EQ(ip.parser.PseudoHeader().Destination, 0x05060708u);
    } else {
      EXPECT_EQ(ip.parser.Destination(), V4(9, 9, 9, 9));
      EXPECT_TRUE(ip.parser.CurrentRoute().isZeroAddress());
    }
    // The header checksum covers the header as sent, whatever the final destination is.
    EXPECT_EQ(ip.parser.CalculatedChecksum(), ip.parser.Checksum());
  }
}

// A header with two source routes (which no sender should write): the current route stays the
// header's destination field, the final destination is the last route's last address.
TEST(IPv4Parser, TwoSourceRoutesKeepTheHeadersDestinationAsCurrentRoute) {
  const Bytes options{0x83, 7, 4, 1, 2, 3, 4, 0x89, 7, 4, 5, 6, 7, 8, 0, 0};
  const Bytes bytes = test::FrameBuilder().ethernet().ipv4({.destination = {9, 9, 9, 9}, .options = options}).udp({}).build();
  IPv4 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  EXPECT_TRUE(ip.parser.HasSourceRoute());
  EXPECT_EQ(ip.parser.CurrentRoute(), V4(9, 9, 9, 9));
  EXPECT_EQ(ip.parser.Destination(), V4(5, 6, 7, 8));
  IPv4 plain(test::FrameBuilder().ethernet().ipv4({.options = {0x07, 7, 4, 1, 2, 3, 4, 0}}).udp({}).build());
  EXPECT_FALSE(plain.parser.HasSourceRoute());
}

TEST(IPv4Parser, TimestampOption) {
  // Overflow 3, flag 1, two address/time pairs.
  const Bytes timestampOption{0x44, 20, 21, 0x31, 10, 0, 0, 1, 0, 0, 1, 0, 10, 0, 0, 2, 0, 0, 2, 0};
  const Bytes bytes = test::FrameBuilder().ethernet().ipv4({.options = timestampOption}).udp({}).build();
  IPv4 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  const tIPv4OptionList options = ip.parser.OptionList();
  ASSERT_EQ(options.size(), 1u);
  const tIPv4Option& ts = options[0];
  EXPECT_EQ(ts.OptionClass, ocDebugging);
  EXPECT_EQ(ts.OptionNumber, kIPv4OptionTimestamp);
  EXPECT_EQ(ts.OptionPointer, 21);
  EXPECT_EQ(ts.OptionOverflow, 3);
  EXPECT_EQ(ts.OptionFlag, 1);
  ASSERT_EQ(ts.TimestampRecords.size(), 2u);
  EXPECT_EQ(ts.TimestampRecords[0].address, V4(10, 0, 0, 1));
  EXPECT_EQ(ts.TimestampRecords[0].timestamp, 256u);
  EXPECT_EQ(ts.TimestampRecords[1].address, V4(10, 0, 0, 2));
  EXPECT_EQ(ts.TimestampRecords[1].timestamp, 512u);
}

TEST(IPv4Parser, TimestampOptionWithTimeValuesOnly) {
  // Flag 0: three 4-byte time values, the third slot empty.
  const Bytes timestampOption{0x44, 16, 13, 0x20, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  const Bytes bytes = test::FrameBuilder().ethernet().ipv4({.options = timestampOption}).udp({}).build();
  IPv4 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  const tIPv4OptionList options = ip.parser.OptionList();
  ASSERT_EQ(options.size(), 1u);
  const tIPv4Option& ts = options[0];
  EXPECT_EQ(ts.OptionOverflow, 2);
  EXPECT_EQ(ts.OptionFlag, 0);
  ASSERT_EQ(ts.TimestampRecords.size(), 3u);
  EXPECT_EQ(ts.TimestampRecords[0].timestamp, 256u);
  EXPECT_EQ(ts.TimestampRecords[1].timestamp, 512u);
  EXPECT_TRUE(ts.TimestampRecords[0].address.isZeroAddress());
}

// The exact list covers the options area byte for byte: its entries' raw bytes joined give the
// area, their occupied lengths add up to it, and the kept kinds are decoded as in OptionList.
TEST(IPv4Parser, ExactOptionListCoversTheOptionsArea) {
  struct Case {
    const char* what;
    Bytes options;  // a multiple of 4
    std::vector<std::uint8_t> types;
    bool malformedLast;
  };
  const Case cases[] = {
      {"router alert", {0x94, 4, 0, 0}, {0x94}, false},
      {"no-operations and a time stamp",
       {1, 1, 0x44, 12, 5, 0x01, 10, 0, 0, 1, 0, 0, 1, 0, 0, 0},
       {1, 1, 0x44, 0},
       false},
      {"record route of 11 and a zero byte", {0x07, 11, 4, 1, 2, 3, 4, 0, 0, 0, 0, 0}, {0x07, 0}, false},
      {"unknown kind", {0x82, 6, 0xAA, 0xBB, 0xCC, 0xDD, 1, 0}, {0x82, 1, 0}, false},
      {"zeros between options", {0x94, 4, 0, 0, 0, 0, 1, 0x94, 4, 0, 0, 0}, {0x94, 0, 1, 0x94, 0}, false},
      {"length past the header", {0x94, 4, 0, 0, 0x07, 11, 4, 0}, {0x94, 0x07}, true},
      {"end of list with the copy bit", {1, 0x80, 4, 0xAB, 0xCD, 0, 0, 9}, {1, 0x80}, true},
      {"record route with a leftover", {0x07, 10, 4, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0, 0}, {0x07, 0}, false},
  };
  for (const Case& c : cases) {
    const Bytes bytes = test::FrameBuilder().ethernet().ipv4({.options = c.options}).udp({}).build();
    IPv4 ip(bytes);
    ASSERT_EQ(ip.result, prSuccess) << c.what;
    const tIPv4OptionList exact = ip.parser.ExactOptionList();
    Bytes joined;
    std::uint32_t occupied = 0;
    std::vector<std::uint8_t> types;
    for (const tIPv4Option& option : exact) {
      joined.insert(joined.end(), option.RawBytes.begin(), option.RawBytes.end());
      occupied += option.OccupiedLength();
      types.push_back(option.getOptionType());
    }
    EXPECT_EQ(joined, c.options) << c.what;
    EXPECT_EQ(occupied, c.options.size()) << c.what;
    EXPECT_EQ(types, c.types) << c.what;
    ASSERT_FALSE(exact.empty());
    EXPECT_EQ(exact.back().Malformed, c.malformedLast) << c.what;
    // Every kept option is in the exact list with the same fields.
    for (const tIPv4Option& kept : ip.parser.OptionList()) {
      const auto same = std::find_if(exact.begin(), exact.end(), [&](const tIPv4Option& option) {
        tIPv4Option withoutRaw = option;
        withoutRaw.RawBytes.clear();
        return withoutRaw == kept;
      });
      EXPECT_NE(same, exact.end()) << c.what;
    }
  }
}

// The option walk ends on a length that does not fit; what came before it is kept and the
// header itself is still decoded.
TEST(IPv4Parser, OptionWalkStopsAtBadLengths) {
  struct Case {
    const char* what;
    Bytes options;  // padded with zeros to a multiple of 4
    std::size_t kept;
    bool message;
    std::string offsetParam;
    std::string lengthParam;
  };
  const Case cases[] = {
      {"four single-byte options", {1, 1, 1, 0}, 0, false, "", ""},
      {"unknown option skipped, alert kept", {0x82, 4, 0xAA, 0xBB, 0x94, 4, 0, 0}, 1, false, "", ""},
      {"number 0 with the copy bit ends the walk", {0x80, 4, 0, 0, 0x94, 4, 0, 0}, 0, false, "", ""},
      {"length 0", {1, 0x94, 0, 0, 0x94, 4, 0, 0}, 0, true, "35", "0"},
      {"length 1", {0x94, 4, 0, 0, 0x07, 1, 0, 0}, 1, true, "38", "1"},
      {"length past the header", {0x94, 4, 0, 0, 0x07, 11, 4, 0}, 1, true, "38", "11"},
      {"type byte in the last header byte", {1, 1, 1, 0x07}, 0, true, "37", "2"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = test::FrameBuilder().ethernet().ipv4({.options = c.options}).udp({}).build();
    IPv4 ip(bytes);
    ASSERT_EQ(ip.result, prSuccess) << c.what;
    const std::uint32_t ihl = ip.parser.IHL();
    EXPECT_EQ(ip.parser.LayerSize(), ihl) << c.what;
    EXPECT_EQ(ip.parser.NextAnchor(), (tProtocolAnchor{htUDP, 14 + ihl})) << c.what;
    EXPECT_EQ(ip.parser.OptionList().size(), c.kept) << c.what;
    if (!c.message) {
      EXPECT_EQ(ip.parser.getDiagnosticMsgCount(), 0u) << c.what;
      continue;
    }
    ASSERT_EQ(ip.parser.getDiagnosticMsgCount(), 1u) << c.what;
    const tDiagnosticMsg msg = ip.parser.getDiagnosticMsg(1);
    EXPECT_EQ(msg.id, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH) << c.what;
    EXPECT_EQ(msg.severity, msWarning) << c.what;
    EXPECT_EQ(msg.param1, "IPv4 Options") << c.what;
    EXPECT_EQ(msg.param2, c.offsetParam) << c.what;
    EXPECT_EQ(msg.param3, c.lengthParam) << c.what;
    EXPECT_EQ(msg.param4, std::to_string(14 + ihl - 1)) << c.what;
  }
}

TEST(IPv4Option, TypeByteRoundTrip) {
  tIPv4Option option;
  option.RouteRecords.push_back(V4(1, 1, 1, 1));
  option.TimestampRecords.push_back({V4(2, 2, 2, 2), 7});
  for (const int type : {0x00, 0x07, 0x44, 0x83, 0x89, 0x94, 0xFF}) {
    option.setOptionType(static_cast<std::uint8_t>(type));
    EXPECT_EQ(option.getOptionType(), type);
    EXPECT_TRUE(option.RouteRecords.empty());
    EXPECT_TRUE(option.TimestampRecords.empty());
  }
  option.setOptionType(0x44);
  EXPECT_FALSE(option.CopyOnFragment);
  EXPECT_EQ(option.OptionClass, ocDebugging);
  EXPECT_EQ(option.OptionNumber, 4);

  tIPv4Option copy;
  option.RouteRecords.push_back(V4(3, 3, 3, 3));
  copy.copyFrom(option);
  EXPECT_EQ(copy, option);
  EXPECT_EQ(copy.RouteRecords[0], V4(3, 3, 3, 3));
}

TEST(IPv4HeaderWords, WordsFromAnOffset) {
  const Bytes bytes{0xFF, 0x45, 0x00, 0x12, 0x34, 0xAB};
  const tIPv4HeaderWords words = getHeaderWordsFromOffset(bytes, 1, 5);
  EXPECT_EQ(words[0], 0x4500);
  EXPECT_EQ(words[1], 0x1234);
  EXPECT_EQ(words[2], 0xAB00);
  EXPECT_EQ(words[3], 0);
  // Length beyond the buffer and an offset beyond it read nothing outside.
  EXPECT_EQ(getHeaderWordsFromOffset(bytes, 4, 60)[0], 0x34AB);
  EXPECT_EQ(getHeaderWordsFromOffset(bytes, 9, 20)[0], 0);
}

// ---------------------------------------------------------------------------------------------
// IPv6

TEST(IPv6Parser, DecodesTheFixedHeader) {
  const Bytes bytes = test::FrameBuilder()
                          .ethernet()
                          .ipv6({.trafficClass = 0xB8, .flowLabel = 0xABCDE, .hopLimit = 3})
                          .udp({})
                          .payload(6, 0x11)
                          .padTo(90)
                          .build();
  IPv6 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  const tIPv6Parser& p = ip.parser;
  EXPECT_EQ(p.OSILayer(), 3);
  EXPECT_EQ(p.LayerSize(), 40u);
  EXPECT_EQ(p.Version(), 6);
  EXPECT_EQ(p.TrafficClass(), 0xB8);
  EXPECT_EQ(p.FlowLabel(), 0xABCDEu);
  EXPECT_EQ(p.PayloadLength(), 14);
  EXPECT_EQ(p.IPPayloadLength(), 14u);
  EXPECT_FALSE(p.PayloadLengthZero());
  EXPECT_EQ(p.NextHeader(), 17);
  EXPECT_EQ(p.HopLimit(), 3);
  EXPECT_EQ(p.Source().ValueAsString(), "2001:db8::1");
  EXPECT_EQ(p.Destination().ValueAsString(), "2001:db8::2");
  EXPECT_EQ(p.Source().MaskBitCount, 64);
  EXPECT_EQ(p.NextAnchor(), (tProtocolAnchor{htUDP, 54}));
  EXPECT_EQ(p.FrameTotalLengthDelta(), 90 - 14 - 40 - 14);

  const tIPv6PseudoHeader pseudo = p.PseudoHeader();
  EXPECT_EQ(pseudo.Source, p.Source().ValueAsWordStruct);
  EXPECT_EQ(pseudo.Destination, p.Destination().ValueAsWordStruct);
  EXPECT_EQ(pseudo.L4Length, 14u);
  EXPECT_EQ(pseudo.NextHeader, 17);

  EXPECT_EQ(IPv6(Bytes(bytes.begin(), bytes.begin() + 53)).result, prFailUndersize);
}

// Only a header of version 6 is IPv6: any other is refused before it is decoded (what follows a
// broken MPLS label or tunnel is often not IPv6 at all), and the anomaly is recorded with the
// protocol, the header's offset and the version found.
TEST(IPv6Parser, OnlyVersionSixIsPlausible) {
  const Bytes good = test::FrameBuilder().ethernet().ipv6({}).udp({}).build();
  for (const unsigned version : {6U, 0U, 4U, 5U, 7U, 15U}) {
    SCOPED_TRACE(version);
    Bytes bytes = good;
    bytes[14] = static_cast<std::uint8_t>(version << 4 | (bytes[14] & 0x0Fu));
    IPv6 ip(bytes);
    EXPECT_EQ(ip.plausible, version == 6);
    if (version == 6) {
      EXPECT_EQ(ip.parser.getDiagnosticMsgCount(), 0u);
      continue;
    }
    ASSERT_EQ(ip.parser.getDiagnosticMsgCount(), 1u);
    const tDiagnosticMsg& msg = ip.parser.DiagnosticMessages().front();
    EXPECT_EQ(msg.id, MSG_IP_VERSION_MISMATCH);
    EXPECT_EQ(msg.severity, msWarning);
    EXPECT_EQ(msg.frameindex, 9);
    EXPECT_EQ(msg.DisplayText(), "IPv6 header at offset 14 carries version " + std::to_string(version) +
                                     "; the rest of the frame is kept as payload");
  }
  // A header cut short is left to parse(), which reports it as such.
  Bytes cut(good.begin(), good.begin() + 14 + 39);
  cut[14] = 0x45;
  IPv6 shortHeader(cut);
  EXPECT_TRUE(shortHeader.plausible);
  EXPECT_EQ(shortHeader.result, prFailUndersize);
  EXPECT_EQ(shortHeader.parser.getDiagnosticMsgCount(), 0u);
}

TEST(IPv6Parser, PseudoHeaderNamesOnlyKnownNextHeaders) {
  for (const int next : {6, 17, 58, 44, 0, 43, 59, 41}) {
    const Bytes bytes = test::FrameBuilder().ethernet().ipv6({.nextHeader = static_cast<std::uint8_t>(next)}).payload(8, 0).build();
    IPv6 ip(bytes);
    ASSERT_EQ(ip.result, prSuccess);
    const bool known = next == 6 || next == 17 || next == 58 || next == 44;
    EXPECT_EQ(ip.parser.PseudoHeader().NextHeader, known ? next : 0) << next;
    // Extension headers without a parser lead to payload through their own code.
    EXPECT_EQ(ip.parser.NextAnchor(), (tProtocolAnchor{next, 54})) << next;
  }
}

// A multicast listener report of a real capture behind a hop-by-hop header.
TEST(IPv6Parser, RealHopByHopHeaderLeadsToPayload) {
  const Bytes bytes = FromHex(
      "3333000000164c6af69ff62786dd600000000024000100000000000000000000000000000000ff02000000000000000000000000"
      "00163a000502000001008f0078c30000000104000000ff0200000000000000000001ff9ff627");
  IPv6 ip(bytes);
  ASSERT_EQ(ip.result, prSuccess);
  EXPECT_EQ(ip.parser.NextHeader(), 0);
  EXPECT_EQ(ip.parser.NextAnchor(), (tProtocolAnchor{0, 54}));
  EXPECT_EQ(ip.parser.PseudoHeader().NextHeader, 0);
  EXPECT_EQ(ip.parser.IPPayloadLength(), 36u);
  EXPECT_EQ(ip.parser.FrameTotalLengthDelta(), 0);
}

// Payload length 0: a jumbogram or a packet captured before segment offloading. What follows
// is taken from the captured bytes; no length comes out negative.
TEST(IPv6Parser, PayloadLengthZero) {
  const Bytes bytes = test::FrameBuilder().ethernet().ipv6({.payloadLength = 0}).tcp({}).payload(100, 7).build();
  IPv6 ip(bytes, 14, 9000);
  ASSERT_EQ(ip.result, prSuccess);
  EXPECT_TRUE(ip.parser.PayloadLengthZero());
  EXPECT_EQ(ip.parser.PayloadLength(), 0);
  EXPECT_EQ(ip.parser.IPPayloadLength(), 120u);
  EXPECT_EQ(ip.parser.PseudoHeader().L4Length, 120u);
  EXPECT_EQ(ip.parser.FrameTotalLengthDelta(), 0);

  // Nothing after the header: 0, not negative.
  const Bytes bare = test::FrameBuilder().ethernet().ipv6({.nextHeader = 6, .payloadLength = 0}).build();
  IPv6 empty(bare);
  ASSERT_EQ(empty.result, prSuccess);
  EXPECT_EQ(empty.parser.IPPayloadLength(), 0u);

  // "No next header" with length 0 is an empty packet, not a jumbogram.
  const Bytes none = test::FrameBuilder().ethernet().ipv6({.nextHeader = 59}).padTo(64).build();
  IPv6 noNext(none);
  ASSERT_EQ(noNext.result, prSuccess);
  EXPECT_FALSE(noNext.parser.PayloadLengthZero());
  EXPECT_EQ(noNext.parser.IPPayloadLength(), 0u);
  EXPECT_EQ(noNext.parser.FrameTotalLengthDelta(), 10);
}

// ---------------------------------------------------------------------------------------------
// IPv6 fragment header

TEST(IPv6FragmentationParser, FirstAndLaterFragments) {
  struct Case {
    const char* what;
    std::uint16_t word;  // offset << 3 | M
    std::uint16_t offset;
    tIPFlagSet flags;
    tHeaderType next;
  };
  const Case cases[] = {
      {"first, more follow", 0x0001, 0, {ipfMoreFragments}, htUDP},
      {"atomic", 0x0000, 0, {ipfLastFragment}, htUDP},
      {"middle", 0x05C9, 185, {ipfMoreFragments}, htUnknownPayload},
      {"last", 0x05C8, 185, {ipfLastFragment}, htUnknownPayload},
      {"reserved bits kept apart", 0x05CE, 185, {ipfLastFragment}, htUnknownPayload},
  };
  for (const Case& c : cases) {
    const Bytes header{17, 0, static_cast<std::uint8_t>(c.word >> 8), static_cast<std::uint8_t>(c.word), 0xDE, 0xAD, 0xBE, 0xEF};
    const Bytes bytes = test::FrameBuilder().ethernet().ipv6({}).raw({header, {}, 44}).udp({}).build();
    Fragment fragment(bytes, 54);
    ASSERT_EQ(fragment.result, prSuccess) << c.what;
    EXPECT_EQ(fragment.parser.OSILayer(), 3) << c.what;
    EXPECT_EQ(fragment.parser.LayerSize(), 8u) << c.what;
    EXPECT_EQ(fragment.parser.Offset(), c.offset) << c.what;
    EXPECT_EQ(fragment.parser.OffsetInBytes(), c.offset * 8u) << c.what;
    EXPECT_EQ(fragment.parser.Flags(), c.flags) << c.what;
    EXPECT_EQ(fragment.parser.Identification(), 0xDEADBEEFu) << c.what;
    EXPECT_EQ(fragment.parser.NextHeader(), 17) << c.what;
    EXPECT_EQ(fragment.parser.ReservedBits(), c.word & 6) << c.what;
    EXPECT_EQ(fragment.parser.ReservedByte(), 0) << c.what;
    EXPECT_EQ(fragment.parser.NextAnchor(), (tProtocolAnchor{c.next, 62})) << c.what;
  }
  const Bytes cut{0x86, 0xDD, 17, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Fragment(cut, 2).result, prFailUndersize);
}

// Two fragments of one TCP segment of a real capture (behind a VLAN tag).
TEST(IPv6FragmentationParser, RealFragments) {
  // The first 70 bytes of each frame: Ethernet, VLAN tag, IPv6, fragment header, 4 data bytes.
  const Bytes a = FromHex(
      "0504030201000001020304058100000686dd6000000001c02c40000000000000000000000000000000010000000000000000000000"
      "000000000106000001a5d33a2d30391f90");
  const Bytes b = FromHex(
      "0504030201000001020304058100000686dd6000000001c02c40000000000000000000000000000000010000000000000000000000"
      "0000000001060001b9a5d33a2d41414141");
  IPv6 ipA(a, 18);
  ASSERT_EQ(ipA.result, prSuccess);
  EXPECT_EQ(ipA.parser.NextAnchor(), (tProtocolAnchor{htIPv6Fragment, 58}));
  EXPECT_EQ(ipA.parser.PseudoHeader().NextHeader, 44);
  Fragment fa(a, 58);
  ASSERT_EQ(fa.result, prSuccess);
  EXPECT_EQ(fa.parser.Offset(), 0);
  EXPECT_EQ(fa.parser.Flags(), tIPFlagSet{ipfMoreFragments});
  EXPECT_EQ(fa.parser.Identification(), 0xA5D33A2Du);
  EXPECT_EQ(fa.parser.NextAnchor(), (tProtocolAnchor{htTCP, 66}));

  Fragment fb(b, 58);
  ASSERT_EQ(fb.result, prSuccess);
  EXPECT_EQ(fb.parser.Offset(), 0x1B9 >> 3);
  EXPECT_EQ(fb.parser.OffsetInBytes(), 440u);
  EXPECT_EQ(fb.parser.Flags(), tIPFlagSet{ipfMoreFragments});
  EXPECT_EQ(fb.parser.Identification(), fa.parser.Identification());
  EXPECT_EQ(fb.parser.NextHeader(), 6);
  // The data of a later fragment is not a TCP header.
  EXPECT_EQ(fb.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 66}));
}

}  // namespace
}  // namespace vvd
