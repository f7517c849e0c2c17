/*
 * Checks the ICMP and ICMPv6 parsers on Ethernet frames, some built field by field and some given
 * as hex of real captures. A frame goes through the IP header parser first, whose results tell the
 * ICMP parser how long its section is and, for IPv4, where it starts. The tests then compare the
 * decoded fields, the parse result, the anchor at which parsing goes on, and the recomputed
 * checksum. Short, sliced and malformed messages show what is kept when a message cannot be read
 * to its end.
 */
#include "parser/icmp_parsers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "frame_builder.h"
#include "parser_test_support.h"
#include "parser/ip_parsers.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;
using test::FromHex;
using test::Join;

// Ethernet, IPv4 at 14, ICMP after it: the IPv4 header is parsed first and gives the ICMP
// parser its section, as the parse master does. wireLength 0 means the captured length.
struct ICMPv4Frame {
  // ip.parse() has to run before the ICMP parser is built, since IHL and IPPayloadLength come from
  // the parsed header; this is also why icmp is optional. With a header of 20 bytes the message
  // starts at 14 + 20 = 34. A wireLength above the size of bytes stands for a frame that was only
  // partly captured.
  explicit ICMPv4Frame(const Bytes& bytes, std::uint32_t wireLength = 0)
      : frame(bytes),
        wire(wireLength ? wireLength : static_cast<std::uint32_t>(bytes.size())),
        ip(frame.span(), 14, wire, 3) {
    ipResult = ip.parse();
    icmp.emplace(frame.span(), 14 + ip.IHL(), wire, 3, ip.IPPayloadLength());
    result = icmp->parse();
  }
  bool checksumCorrect() const { return icmp->CalculatedChecksum() == icmp->Checksum(); }

  // ip takes its span and length from frame and wire in the initializer list, so both must stay
  // declared before it.
  HeapFrame frame;
  std::uint32_t wire;
  tIPv4Parser ip;
  tParseResult ipResult = prNotParsed;
  std::optional<tICMPv4Parser> icmp;
  tParseResult result = prNotParsed;
};

// Ethernet, IPv6 at 14, ICMPv6 at 54 with the IPv6 payload length as section.
struct ICMPv6Frame {
  // Follows the same order as the IPv4 fixture, but the ICMPv6 offset is fixed: 14 bytes of
  // Ethernet plus the 40-byte IPv6 header give 54, so it suits only frames without extension
  // headers.
  explicit ICMPv6Frame(const Bytes& bytes, std::uint32_t wireLength = 0)
      : frame(bytes),
        wire(wireLength ? wireLength : static_cast<std::uint32_t>(bytes.size())),
        ip(frame.span(), 14, wire, 3) {
    ipResult = ip.parse();
    icmp.emplace(frame.span(), 54, wire, 3, ip.IPPayloadLength());
    result = icmp->parse();
  }
  // ICMPv6 also sums a pseudo header made from the addresses, length and protocol of the IPv6
  // packet, so the IPv6 parser has to supply it; the IPv4 check above needs no such part.
  bool checksumCorrect() const { return icmp->CalculatedChecksum(ip.PseudoHeader()) == icmp->Checksum(); }

  HeapFrame frame;
  std::uint32_t wire;
  tIPv6Parser ip;
  tParseResult ipResult = prNotParsed;
  std::optional<tICMPv6Parser> icmp;
  tParseResult result = prNotParsed;
};

tMACAddress Mac(std::string_view text) {
  tMACAddress mac;
  mac.setfromString(text, ":");
  return mac;
}

// ---------------------------------------------------------------------------------------------
// ICMP (IPv4)

TEST(ICMPv4Parser, EchoRequestInAnUnpaddedFrame) {
  Bytes data(32, 0);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 23);
  const Bytes bytes =
      test::FrameBuilder().ethernet().ipv4({}).icmpv4({.type = 8, .rest = 0x12340007}).payload(data).build();
  ICMPv4Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  const tICMPv4Parser& p = *f.icmp;
  EXPECT_EQ(p.OSILayer(), 3);
  EXPECT_EQ(p.ICMPType(), 8);
  EXPECT_EQ(p.ICMPCode(), 0);
  EXPECT_EQ(p.EchoIdentifier(), 0x1234);
  EXPECT_EQ(p.EchoSequence(), 7);
  // The echo data starts at 14 + 20 + 8 = 42 and ends at 42 + 32 = 74, where the anchor points.
  // LayerSize counts header and data, 8 + 32 = 40, and the 32 data bytes make 16 words.
  EXPECT_EQ(p.PayloadLength(), 32u);
  EXPECT_EQ(p.PayloadOffset(), 42u);
  EXPECT_EQ(p.LayerSize(), 40u);
  EXPECT_EQ(p.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 74}));
  EXPECT_TRUE(std::equal(p.Payload().begin(), p.Payload().end(), data.begin(), data.end()));
  EXPECT_EQ(p.PayloadAsString(), std::string(data.begin(), data.end()));
  EXPECT_EQ(p.PayloadAsWordBuffer().size(), 16u);
  EXPECT_EQ(p.HeaderAsWordBuffer(), (tBufferWords{0x0800, p.Checksum(), 0x1234, 0x0007}));
  EXPECT_TRUE(f.checksumCorrect());
}

// Ethernet padding and the frame check sequence are not echo data: the checksum is true.
TEST(ICMPv4Parser, PaddedEchoEndsWithTheIPPayload) {
  for (const bool withFCS : {false, true}) {
    // The packet ends at 14 + 20 + 8 + 4 = 46, so padding adds 14 bytes and the check sequence
    // another 4. The payload must stay at 4 bytes both times, which works only if its length comes
    // from the IP header and not from the frame size.
    test::FrameBuilder builder;
    builder.ethernet().ipv4({}).icmpv4({.type = 0, .rest = 0x00010002}).payload("ping").padTo(60);
    if (withFCS) builder.fcs();
    const Bytes bytes = builder.build();
    ASSERT_EQ(bytes.size(), withFCS ? 64u : 60u);
    ICMPv4Frame f(bytes);
    ASSERT_EQ(f.result, prSuccess) << withFCS;
    EXPECT_EQ(f.icmp->PayloadLength(), 4u) << withFCS;
    EXPECT_EQ(f.icmp->PayloadAsString(), "ping") << withFCS;
    EXPECT_EQ(f.icmp->LayerSize(), 12u) << withFCS;
    EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htNoNextHeader, 46})) << withFCS;
    EXPECT_TRUE(f.checksumCorrect()) << withFCS;
  }
}

TEST(ICMPv4Parser, RealEchoRequestAndReply) {
  const Bytes request = FromHex(
      "0010db000000c8bcc800000008004500005414e7000040012fe10a0000014a7de16308006909881c00004f85e043000eebff"
      "08090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637");
  // Starts as a copy because only the first 42 bytes, the Ethernet, IPv4 and ICMP headers, are
  // overwritten below; the 56 bytes of echo data are common to both frames.
  Bytes reply = request;
  // The reply of the same capture differs in addresses, TTL, type and checksums.
  const Bytes replyHead = FromHex("c8bcc80000000010db000000080045000054a53800003801a78f4a7de1630a00000100007109881c0000");
  std::copy(replyHead.begin(), replyHead.end(), reply.begin());
  for (const Bytes& bytes : {request, reply}) {
    ICMPv4Frame f(bytes);
    ASSERT_EQ(f.ipResult, prSuccess);
    ASSERT_EQ(f.result, prSuccess);
    EXPECT_EQ(f.ip.CalculatedChecksum(), f.ip.Checksum());
    EXPECT_EQ(f.icmp->EchoIdentifier(), 0x881C);
    EXPECT_EQ(f.icmp->EchoSequence(), 0);
    EXPECT_EQ(f.icmp->PayloadLength(), 56u);
    EXPECT_TRUE(f.checksumCorrect());
  }
  Bytes damaged = request;
  // The last byte belongs to the echo data. Flipping one bit leaves the parse successful, as the
  // parse result does not reflect a wrong checksum; the caller has to compare the two values.
  damaged.back() ^= 0x01;
  ICMPv4Frame bad(damaged);
  ASSERT_EQ(bad.result, prSuccess);
  EXPECT_FALSE(bad.checksumCorrect());
}

// A real echo request captured before segment offloading filled in the IP total length.
TEST(ICMPv4Parser, RealEchoWithTotalLengthZero) {
  const Bytes bytes = FromHex(
      "b8cef6048b14d4aff7db48970800450000004cfa40003d01d4b80a19840b0a19840d08000eab32830001c9bce368000000004"
      "3d8070000000000101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637");
  ICMPv4Frame f(bytes);
  ASSERT_EQ(f.ipResult, prSuccess);
  EXPECT_TRUE(f.ip.SegmentOffloadLenZero());
  // With a total length of 0 the payload length has to come from the frame: 98 bytes less 14 and
  // 20 leave 64, of which 8 are the ICMP header and 56 the echo data.
  EXPECT_EQ(f.ip.IPPayloadLength(), 64u);
  ASSERT_EQ(f.result, prSuccess);
  EXPECT_EQ(f.icmp->PayloadLength(), 56u);
  EXPECT_TRUE(f.checksumCorrect());
}

// A real port unreachable quoting a DNS answer, the frame ending in a check sequence. The
// quoted datagram is the payload up to the end of the IP packet.
TEST(ICMPv4Parser, RealUnreachableQuotesTheDatagram) {
  const Bytes bytes = FromHex(
      "0019e3e75d23000bdb6358a60800450000b0281e000080018e77c0a80166c0a80101030303bb00000000450000a3371100004011bf81"
      "c0a80101c0a801660035e747008f76d298a4818000010001000400000673656375726503656434036e65740000010001c00c00010001"
      "0000012c0004d05e140ec013000200010000012c000f05646e7330320665786f647573c017c013000200010000012c000805646e7330"
      "31c042c013000200010000012c000805646e733034c042c013000200c9146f2d");
  ICMPv4Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  EXPECT_EQ(f.icmp->ICMPType(), 3);
  EXPECT_EQ(f.icmp->ICMPCode(), 3);
  EXPECT_EQ(f.icmp->NextHopMTU(), 0);
  // LayerSize stops after the 8 header bytes so that the quoted packet can be parsed as a layer of
  // its own, while PayloadLength still counts the quote: 176 - 20 - 8 = 148.
  EXPECT_EQ(f.icmp->LayerSize(), 8u);
  EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htIPv4, 42}));
  EXPECT_EQ(f.icmp->PayloadLength(), 176u - 20 - 8);
  EXPECT_TRUE(f.checksumCorrect());

  // The quoted header: an ICMP quote, no length deltas, its protocol next.
  tIPv4Parser quote(f.frame.span(), 42, f.wire, 3, true);
  ASSERT_EQ(quote.parse(), prSuccess);
  EXPECT_TRUE(quote.isICMPQuote());
  // The quoted header claims 0xA3 = 163 bytes though only 148 are quoted. The last constructor
  // argument marks it as a quote, and the shortfall then causes neither a failure nor a length
  // delta.
  EXPECT_EQ(quote.TotalLength(), 0xA3);
  EXPECT_EQ(quote.FrameTotalLengthDelta(), 0);
  EXPECT_EQ(quote.NextAnchor(), (tProtocolAnchor{htUDP, 62}));
}

// Fragmentation needed, quoting a non-first fragment: the quote is not a fragment itself.
TEST(ICMPv4Parser, UnreachableWithMTUQuotingAFragment) {
  // The next-hop MTU is the low half of the rest word, 1400 here. The quoted fragment begins 1480
  // bytes into its datagram, so no UDP header follows although the protocol is 17, and the anchor
  // after the quote must be unknown payload at 42 + 20 = 62.
  const Bytes bytes = test::FrameBuilder()
                          .ethernet()
                          .ipv4({})
                          .icmpv4({.type = 3, .code = 4, .rest = 1400})
                          .ipv4({.moreFragments = true, .fragmentOffset = 1480, .protocol = 17})
                          .payload(8, 0x55)
                          .build();
  ICMPv4Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  EXPECT_EQ(f.icmp->NextHopMTU(), 1400);
  EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htIPv4, 42}));
  EXPECT_TRUE(f.checksumCorrect());

  tIPv4Parser quote(f.frame.span(), 42, f.wire, 3, true);
  ASSERT_EQ(quote.parse(), prSuccess);
  EXPECT_EQ(quote.Offset(), 1480);
  EXPECT_FALSE(quote.IsFragment());
  EXPECT_EQ(quote.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 62}));
}

// Each row fills the same four bytes after the checksum, and the accessors of the other types must
// stay 0, so a value may be decoded only for the type it belongs to. The last row has type 3 but
// code 1: its 0xFFFF must not turn up as an MTU, which belongs to code 4.
TEST(ICMPv4Parser, RedirectTimeExceededAndOtherTypes) {
  struct Case {
    std::uint8_t type;
    std::uint8_t code;
    std::uint32_t rest;
    tHeaderType next;
  };
  const Case cases[] = {
      {5, 1, 0xC0A80001, htIPv4},   // redirect to 192.168.0.1
      {11, 0, 0x00220000, htIPv4},  // time exceeded, length byte 0x22
      {13, 0, 0xAABBCCDD, htNone},  // time-stamp request: not decoded
      {3, 1, 0x0000FFFF, htIPv4},   // host unreachable: no MTU
  };
  for (const Case& c : cases) {
    // The filler byte 0x45 reads as version 4 with a header of 5 words, so the payload starts like
    // a quoted IPv4 packet.
    const Bytes bytes = test::FrameBuilder()
                            .ethernet()
                            .ipv4({})
                            .icmpv4({.type = c.type, .code = c.code, .rest = c.rest})
                            .payload(28, 0x45)
                            .build();
    ICMPv4Frame f(bytes);
    ASSERT_EQ(f.result, prSuccess) << int{c.type};
    EXPECT_EQ(f.icmp->LayerSize(), 8u) << int{c.type};
    EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{c.next, 42})) << int{c.type};
    EXPECT_EQ(f.icmp->PayloadLength(), 28u) << int{c.type};
    EXPECT_TRUE(f.checksumCorrect()) << int{c.type};
    EXPECT_EQ(f.icmp->RedirectGwy().ValueAsLong, c.type == 5 ? 0xC0A80001u : 0u) << int{c.type};
    // The length byte counts words of 4 bytes: 0x22 = 34 gives 136. It is reported as sent, though
    // only 28 bytes follow.
    EXPECT_EQ(f.icmp->OriginalDatagramLength(), c.type == 11 ? 0x22 * 4 : 0) << int{c.type};
    EXPECT_EQ(f.icmp->NextHopMTU(), 0) << int{c.type};
    EXPECT_EQ(f.icmp->EchoIdentifier(), 0) << int{c.type};
  }
}

// Each type checks that its fixed part lies in the section before reading it.
TEST(ICMPv4Parser, ShortMessages) {
  struct Case {
    std::uint8_t type;
    std::size_t length;  // of the ICMP message
    tParseResult result;
  };
  // Types 8, 0, 3, 5 and 11 also need the 4 bytes after the checksum, so 6 or 7 bytes are too few.
  // Type 13 is not decoded and passes with 6 bytes, but 3 bytes would cut the checksum itself.
  const Case cases[] = {
      {8, 6, prFailUndersize}, {0, 7, prFailUndersize}, {3, 6, prFailUndersize},  {5, 6, prFailUndersize},
      {11, 6, prFailUndersize}, {8, 8, prSuccess},      {13, 6, prSuccess},        {13, 3, prFailUndersize},
  };
  for (const Case& c : cases) {
    Bytes message{c.type, 0, 0, 0, 0, 0, 0, 0};
    message.resize(c.length);
    // The frame is padded to 60 bytes: the captured bytes go on, the section does not.
    const Bytes bytes = test::FrameBuilder().ethernet().ipv4({}).raw({message, {}, 1}).padTo(60).build();
    ICMPv4Frame f(bytes);
    EXPECT_EQ(f.result, c.result) << int{c.type} << " " << c.length;
    if (f.result == prSuccess && c.type == 13) {
      // An undecoded message shorter than 8 bytes ends its layer where the section ends, here at
      // 34 + 6 = 40, and not 8 bytes in, which would reach into the padding.
      EXPECT_EQ(f.icmp->LayerSize(), c.length);
      EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htNone, static_cast<std::uint32_t>(34 + c.length)}));
      EXPECT_EQ(f.icmp->PayloadLength(), 0u);
    }
  }
}

// Without every byte of the message the checksum cannot be verified: the layer is kept with
// prFailPayloadTruncated and no checksum words.
TEST(ICMPv4Parser, IncompleteMessagesAreNotChecksummed) {
  const Bytes bytes =
      test::FrameBuilder().ethernet().ipv4({}).icmpv4({.type = 8, .rest = 0x00050006}).payload(100, 0x61).build();
  {
    // The full frame is 14 + 20 + 8 + 100 = 142 bytes and that is passed as the wire length, but
    // only 60 are captured. The header is still decoded, and the payload is what remains of the
    // data, 60 - 42 = 18 bytes.
    ICMPv4Frame sliced(Bytes(bytes.begin(), bytes.begin() + 60), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(sliced.result, prFailPayloadTruncated);
    EXPECT_EQ(sliced.icmp->EchoSequence(), 6);
    EXPECT_EQ(sliced.icmp->PayloadLength(), 18u);
    EXPECT_TRUE(sliced.icmp->ChecksumHeader().empty());
    EXPECT_EQ(sliced.icmp->NextAnchor(), (tProtocolAnchor{htNoNextHeader, 60}));
  }
  {
    // The IP packet claims more than the (complete) frame holds.
    Bytes shortFrame(bytes.begin(), bytes.begin() + 80);
    ICMPv4Frame f(shortFrame);
    EXPECT_EQ(f.result, prFailPayloadTruncated);
    EXPECT_EQ(f.icmp->PayloadLength(), 80u - 42);
  }
  {
    const Bytes jumbo =
        test::FrameBuilder().ethernet().ipv4({}).icmpv4({.type = 8}).payload(9000, 0x61).build();
    // No byte is missing here: the frame is built and passed whole, yet the result is the same and
    // the payload is still reported in full. A caller must therefore not take
    // prFailPayloadTruncated as proof of an incomplete capture.
    ICMPv4Frame f(jumbo);
    EXPECT_EQ(f.result, prFailPayloadTruncated);
    EXPECT_EQ(f.icmp->PayloadLength(), 9000u);
  }
}

// ---------------------------------------------------------------------------------------------
// ICMPv6

TEST(ICMPv6Parser, RealEchoRequest) {
  const Bytes bytes = FromHex(
      "000c292f80317831c1cbb25686dd6000000000403a4020010db800010002000000000000100020010db800010002000000000000"
      "100381007ccfeaf50001d488065400000000f5930c0000000000101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c"
      "2d2e2f3031323334353637");
  ICMPv6Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  const tICMPv6Parser& p = *f.icmp;
  EXPECT_EQ(p.OSILayer(), 4);
  EXPECT_EQ(p.ICMPType(), 129);
  EXPECT_EQ(p.EchoIdentifier(), 0xEAF5);
  EXPECT_EQ(p.EchoSequence(), 1);
  EXPECT_EQ(p.PayloadLength(), 56u);
  EXPECT_EQ(p.LayerSize(), 64u);
  EXPECT_EQ(p.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 118}));
  EXPECT_EQ(p.ChecksumHeader().size(), 8u);  // the echo data enters as payload, once
  EXPECT_TRUE(f.checksumCorrect());

  Bytes damaged = bytes;
  // Echo data starts at 54 + 8 = 62, so byte 70 lies within it and the flip must reach the sum
  // through the payload.
  damaged[70] ^= 0x80;
  EXPECT_FALSE(ICMPv6Frame(damaged).checksumCorrect());
}

// A real router advertisement with source link-layer, MTU and prefix options; the prefix
// option ends on the section's last byte.
TEST(ICMPv6Parser, RealRouterAdvertisement) {
  const Bytes bytes = FromHex(
      "333300000001c20054f5000086dd6e00000000403afffe80000000000000c00054fffef50000ff0200000000000000000000000000"
      "018600c4fe4000070800000000000000000101c20054f5000005010000000005dc030440c000278d0000093a800000000020010db8"
      "000000010000000000000000");
  ICMPv6Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  const tICMPv6Parser& p = *f.icmp;
  EXPECT_EQ(p.ICMPType(), 134);
  EXPECT_EQ(p.RAHopLimit(), 64);
  EXPECT_TRUE(p.RAFlags().empty());
  EXPECT_EQ(p.RAPreference(), rpMedium);
  EXPECT_EQ(p.RALifeTime(), 1800);
  EXPECT_EQ(p.RAReachableTime(), 0u);
  EXPECT_EQ(p.RARetransTimer(), 0u);
  // RAMTU and SourceLinkLayerAddress repeat values found in the options, so they can be read
  // without walking OptionList. The fixed part has 16 bytes and the options 8 + 8 + 32, together
  // the 64 of the section.
  EXPECT_EQ(p.RAMTU(), 1500u);
  EXPECT_EQ(p.SourceLinkLayerAddress(), Mac("c2:00:54:f5:00:00"));
  EXPECT_EQ(p.LayerSize(), 64u);
  EXPECT_EQ(p.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 118}));
  EXPECT_EQ(p.getDiagnosticMsgCount(), 0u);
  ASSERT_EQ(p.OptionList().size(), 3u);
  EXPECT_EQ(p.OptionList()[0].option_type, kNDOptionSourceLinkLayer);
  EXPECT_EQ(p.OptionList()[0].option_len, 8u);
  EXPECT_EQ(p.OptionList()[0].MACAddress, Mac("c2:00:54:f5:00:00"));
  EXPECT_EQ(p.OptionList()[1].option_type, kNDOptionMTU);
  EXPECT_EQ(p.OptionList()[1].MTU, 1500u);
  const tICMPv6NDOption& prefix = p.OptionList()[2];
  EXPECT_EQ(prefix.option_type, kNDOptionPrefixInformation);
  EXPECT_EQ(prefix.option_len, 32u);
  EXPECT_EQ(prefix.PrefixLength, 64);
  // The flag byte is 0xC0, bit 0x80 for on-link and 0x40 for autonomous. The lifetimes below are
  // in seconds, 30 days and 7 days.
  EXPECT_EQ(prefix.PrefixFlags, (tIPv6PrefixOptionFlagSet{poOnLink, poAutonomous}));
  EXPECT_EQ(prefix.PrefixReserved, 0);
  EXPECT_EQ(prefix.PrefixValidLifetime, 2592000u);
  EXPECT_EQ(prefix.PrefixPrefLifetime, 604800u);
  EXPECT_EQ(prefix.PrefixAddress.ValueAsSlashedNotationString(), "2001:db8:0:1::/64");
  EXPECT_TRUE(f.checksumCorrect());
}

TEST(ICMPv6Parser, RouterAdvertisementFlagsAndPreference) {
  struct Case {
    std::uint8_t flags;
    tICMPv6RtrAdvtFlagSet set;
    tICMPv6RtrPreference preference;
  };
  // The flag byte mixes single bits with a two-bit preference under the mask 0x18: 01 is high, 00
  // medium, 11 low and 10 reserved. So 0x38 is 0x20 for the home agent plus 0x18 for low, and 0x16
  // is 0x10 for the reserved preference plus 0x04 for proxy plus 0x02 for the reserved flag.
  const Case cases[] = {
      {0x88, {rfManaged}, rpHigh},
      {0x40, {rfOther}, rpMedium},
      {0x38, {rfHomeAgent}, rpLow},
      {0x16, {rfProxy, rfReserved}, rpReserved},
  };
  for (const Case& c : cases) {
    // The rest word holds the hop limit 0x40, the flag byte shifted into bits 16 to 23, and the
    // lifetime 0x0708. The payload supplies the two timers, 0x7530 = 30000 and 0x03E8 = 1000,
    // which complete the 16-byte fixed part, so the section ends at 54 + 16 = 70.
    const Bytes bytes = test::FrameBuilder()
                            .ethernet()
                            .ipv6({})
                            .icmpv6({.type = 134, .rest = 0x40000708u | std::uint32_t{c.flags} << 16})
                            .payload(Bytes{0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE8})
                            .build();
    ICMPv6Frame f(bytes);
    ASSERT_EQ(f.result, prSuccess);
    EXPECT_EQ(f.icmp->RAFlags(), c.set) << int{c.flags};
    EXPECT_EQ(f.icmp->RAPreference(), c.preference) << int{c.flags};
    EXPECT_EQ(f.icmp->RALifeTime(), 0x0708);
    EXPECT_EQ(f.icmp->RAReachableTime(), 30000u);
    EXPECT_EQ(f.icmp->RARetransTimer(), 1000u);
    EXPECT_TRUE(f.icmp->OptionList().empty());
    EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htNoNextHeader, 70}));
    EXPECT_EQ(f.icmp->getDiagnosticMsgCount(), 0u);  // no options is no problem
  }
}

// Real neighbour solicitation and advertisement of one exchange.
TEST(ICMPv6Parser, RealNeighborSolicitationAndAdvertisement) {
  const Bytes solicitation = FromHex(
      "3333ff001000000c292f803186dd6000000000203aff20010db8000100020000000000001003ff0200000000000000000001ff00"
      "1000870044b70000000020010db80001000200000000000010000101000c292f8031");
  const Bytes advertisement = FromHex(
      "000c292f8031000c291fa75586dd6000000000203aff20010db800010002000000000000100020010db8000100020000000000001003"
      "88008beb6000000020010db80001000200000000000010000201000c291fa755");
  ICMPv6Frame ns(solicitation);
  ASSERT_EQ(ns.result, prSuccess);
  EXPECT_EQ(ns.icmp->NDTargetAddress().ValueAsString(), "2001:db8:1:2::1000");
  EXPECT_EQ(ns.icmp->SourceLinkLayerAddress(), Mac("00:0c:29:2f:80:31"));
  EXPECT_TRUE(ns.checksumCorrect());

  ICMPv6Frame na(advertisement);
  ASSERT_EQ(na.result, prSuccess);
  // The flag byte 0x60 has the solicited bit 0x40 and the override bit 0x20 set and the router bit
  // 0x80 clear.
  EXPECT_EQ(na.icmp->NeighborAdvertisementFlags(), (tICMPv6NDAdvFlagSet{afSolicited, afOverride}));
  EXPECT_EQ(na.icmp->NDTargetAddress().ValueAsString(), "2001:db8:1:2::1000");
  EXPECT_EQ(na.icmp->TargetLinkLayerAddress(), Mac("00:0c:29:1f:a7:55"));
  EXPECT_EQ(na.icmp->SourceLinkLayerAddress(), tMACAddress{});
  ASSERT_EQ(na.icmp->OptionList().size(), 1u);
  EXPECT_EQ(na.icmp->OptionList()[0].option_type, kNDOptionTargetLinkLayer);
  EXPECT_EQ(na.icmp->LayerSize(), 32u);
  EXPECT_EQ(na.icmp->NextAnchor(), (tProtocolAnchor{htNoNextHeader, 86}));
  EXPECT_TRUE(na.checksumCorrect());
}

// The option walk ends at a length of 0 or one past the section, and at a lone type byte;
// the options before are kept and the message still counts.
TEST(ICMPv6Parser, OptionWalkStopsAtBadLengths) {
  // A valid source link-layer option of 8 bytes. It opens each row, so a walk that dropped
  // everything on an error would show up in the kept count and in the address.
  const Bytes sll{1, 1, 0, 0x0C, 0x29, 0x11, 0x22, 0x33};
  struct Case {
    const char* what;
    Bytes options;
    std::size_t kept;
    std::int32_t message;  // 0: none
    std::string lengthParam;
    std::uint32_t nextOffset;  // from the message's start
  };
  // Options start 24 bytes into the message, after 8 header bytes and the 16-byte target, and the
  // first one ends at 32, where the anchor stays in each row. In the third row the length 2 means
  // 16 bytes with only 8 left; in the last the type byte has no length byte after it.
  const Case cases[] = {
      {"one option", sll, 1, 0, "", 32},
      {"zero length", Join(sll, {2, 0, 1, 2, 3, 4, 5, 6}), 1, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "0", 32},
      {"past the section", Join(sll, {2, 2, 1, 2, 3, 4, 5, 6}), 1, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "16", 32},
      {"lone type byte", Join(sll, {2}), 1, MSG_PARSER_OUT_OF_DATA, "", 32},
  };
  for (const Case& c : cases) {
    const Bytes bytes = test::FrameBuilder()
                            .ethernet()
                            .ipv6({})
                            .icmpv6({.type = 135})
                            .payload(Join(Bytes(16, 0xFE), c.options))
                            .padTo(200)  // bytes after the packet must not be read as options
                            .build();
    ICMPv6Frame f(bytes);
    ASSERT_EQ(f.result, prSuccess) << c.what;
    EXPECT_EQ(f.icmp->OptionList().size(), c.kept) << c.what;
    EXPECT_EQ(f.icmp->SourceLinkLayerAddress(), Mac("00:0c:29:11:22:33")) << c.what;
    EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htNoNextHeader, 54 + c.nextOffset})) << c.what;
    // The layer still takes in the bytes of the bad option, although the anchor points to its
    // start: 24 + 16 = 40 bytes for the second row.
    EXPECT_EQ(f.icmp->LayerSize(), 24 + c.options.size()) << c.what;
    EXPECT_TRUE(f.checksumCorrect()) << c.what;
    if (c.message == 0) {
      EXPECT_EQ(f.icmp->getDiagnosticMsgCount(), 0u) << c.what;
      continue;
    }
    ASSERT_EQ(f.icmp->getDiagnosticMsgCount(), 1u) << c.what;
    const tDiagnosticMsg msg = f.icmp->getDiagnosticMsg(1);
    EXPECT_EQ(msg.id, c.message) << c.what;
    EXPECT_EQ(msg.param1, "ICMPv6") << c.what;
    EXPECT_EQ(msg.param2, "86") << c.what;  // the bad option's frame offset
    // The last byte of the section: with 16 option bytes it is 54 + 24 + 16 - 1 = 93, and with 9
    // it is 86, the lone type byte itself. It moves to the fourth parameter when the bad length
    // takes the third.
    const std::string last = std::to_string(54 + 24 + c.options.size() - 1);
    if (c.message == MSG_PARSER_OUT_OF_DATA) {
      EXPECT_EQ(msg.param3, last) << c.what;
    } else {
      EXPECT_EQ(msg.param3, c.lengthParam) << c.what;
      EXPECT_EQ(msg.param4, last) << c.what;
    }
  }
}

// A solicitation with one byte after the target has no options and no complaint.
TEST(ICMPv6Parser, SolicitationWithOneTrailingByte) {
  const Bytes bytes =
      test::FrameBuilder().ethernet().ipv6({}).icmpv6({.type = 135}).payload(Bytes(17, 0x20)).build();
  ICMPv6Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  EXPECT_TRUE(f.icmp->OptionList().empty());
  EXPECT_EQ(f.icmp->getDiagnosticMsgCount(), 0u);
  // The fixed part ends at 54 + 24 = 78. Unlike the lone byte after an option in the test above,
  // this one follows the target directly and gives no message.
  EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htNoNextHeader, 78}));
  EXPECT_EQ(f.icmp->NDTargetAddress().ValueAsString(), "2020:2020:2020:2020:2020:2020:2020:2020");
}

TEST(ICMPv6Parser, DNSServerAndSearchListOptions) {
  const Bytes rdnss = FromHex(
      "190500000000" "0e10"
      "20010db8000000000000000000000053"
      "20010db8000000000000000000000054");
  // Two names in a 32-byte option: "example.com" (13 bytes) and "foo.org" (9 bytes).
  const Bytes dnssl = FromHex("1f04000000000258" "076578616d706c6503636f6d00" "03666f6f036f726700" "0000");
  // A 16-byte option whose second label (7 bytes) runs past its end into the MTU option that
  // follows: the name must not be read from there.
  const Bytes crossing = FromHex("1f0200000000003c" "03616263" "07657861");
  const Bytes mtu = FromHex("0501000000000578");
  const Bytes bytes = test::FrameBuilder()
                          .ethernet()
                          .ipv6({})
                          .icmpv6({.type = 134, .rest = 0x40000708u})
                          .payload(Join(Join(Join(Join(Bytes(8, 0), rdnss), dnssl), crossing), mtu))
                          .build();
  ICMPv6Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  const auto& options = f.icmp->OptionList();
  ASSERT_EQ(options.size(), 4u);

  EXPECT_EQ(options[0].option_type, kNDOptionRecursiveDNSServer);
  EXPECT_EQ(options[0].option_len, 40u);
  EXPECT_EQ(options[0].DNSLifeTime, 3600u);
  ASSERT_EQ(options[0].DNSServerList.size(), 2u);
  EXPECT_EQ(options[0].DNSServerList[0].ValueAsString(), "2001:db8::53");
  EXPECT_EQ(options[0].DNSServerList[1].ValueAsString(), "2001:db8::54");

  EXPECT_EQ(options[1].option_type, kNDOptionDNSSearchList);
  EXPECT_EQ(options[1].DNSLifeTime, 600u);
  ASSERT_EQ(options[1].DNSDomainNameList.size(), 2u);
  EXPECT_EQ(options[1].DNSDomainNameList[0].FullFQDN, "example.com");
  EXPECT_EQ(options[1].DNSDomainNameList[1].FullFQDN, "foo.org");

  // The crossing name is dropped with its message; the option and the MTU after it stay.
  EXPECT_EQ(options[2].option_len, 16u);
  EXPECT_EQ(options[2].DNSLifeTime, 60u);
  EXPECT_TRUE(options[2].DNSDomainNameList.empty());
  EXPECT_EQ(options[3].MTU, 1400u);
  EXPECT_EQ(f.icmp->RAMTU(), 1400u);
  ASSERT_EQ(f.icmp->getDiagnosticMsgCount(), 1u);
  const tDiagnosticMsg msg = f.icmp->getDiagnosticMsg(1);
  // The 7-byte label has only 3 bytes left in its option. param1 differs from the "ICMPv6" of the
  // option walk, so the two failures can be told apart, and frameindex is the 3 that the fixture
  // passes to both parsers.
  EXPECT_EQ(msg.id, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH);
  EXPECT_EQ(msg.param1, "FQDN Elements");
  EXPECT_EQ(msg.frameindex, 3);
  EXPECT_TRUE(f.checksumCorrect());
}

// A real redirect whose redirected-header option holds the packet: the chain goes on with it,
// and as the packet fills the option the message's layer ends where the packet begins.
TEST(ICMPv6Parser, RealRedirectWithRedirectedHeader) {
  const std::string hex =
      "ffffffffffff00000000000086dd6000000000683afffe80000000000000000000000000deadfe80000000000000000000000000beef"
      "8900e3c600000000fe80000000000000000000000000cafefe80000000000000000000000000babe04080000000000006000000000101140"
      "fe80000000000000000000000000aaaafe80000000000000000000000000bbbb753032c80010930c5858585858585858";
  const Bytes bytes = FromHex(hex);
  ICMPv6Frame f(bytes);
  ASSERT_EQ(f.result, prSuccess);
  EXPECT_EQ(f.icmp->RedirectTargetAddress().ValueAsString(), "fe80::cafe");
  EXPECT_EQ(f.icmp->RedirectDestinationAddress().ValueAsString(), "fe80::babe");
  ASSERT_EQ(f.icmp->OptionList().size(), 1u);
  EXPECT_EQ(f.icmp->OptionList()[0].option_type, kNDOptionRedirectedHeader);
  EXPECT_EQ(f.icmp->OptionList()[0].option_len, 64u);
  // 8 header bytes and two 16-byte addresses make 40, and the option adds 8 of its own before the
  // packet, which thus starts at 48. The packet has 40 + 16 = 56 bytes and fills the 64-byte
  // option exactly.
  EXPECT_EQ(f.icmp->LayerSize(), 48u);
  EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htIPv6inIP, 54 + 48}));
  EXPECT_TRUE(f.checksumCorrect());
  // A packet shorter than its option (payload length 8 of 16 bytes): the layer is the whole
  // message, bytes after the packet included.
  std::string shorter = hex;
  // The replacement is as long as the text it replaces, so only the quoted payload length changes
  // and all offsets stay. The checksum is not compared for this frame, since the edited bytes no
  // longer match it.
  shorter.replace(shorter.find("6000000000101140"), 16, "6000000000081140");
  ICMPv6Frame g(FromHex(shorter));
  ASSERT_EQ(g.result, prSuccess);
  EXPECT_EQ(g.icmp->LayerSize(), 104u);
  EXPECT_EQ(g.icmp->NextAnchor(), (tProtocolAnchor{htIPv6inIP, 54 + 48}));
}

TEST(ICMPv6Parser, ErrorMessagesPointAtTheQuotedPacket) {
  struct Case {
    std::uint8_t type;
    std::uint32_t rest;
    std::uint32_t mtu;
    std::uint32_t problem;
  };
  const Case cases[] = {{1, 0, 0, 0}, {2, 1280, 1280, 0}, {3, 0, 0, 0}, {4, 42, 0, 42}};
  for (const Case& c : cases) {
    const Bytes bytes = test::FrameBuilder()
                            .ethernet()
                            .ipv6({})
                            .icmpv6({.type = c.type, .rest = c.rest})
                            .ipv6({})
                            .udp({})
                            .build();
    ICMPv6Frame f(bytes);
    ASSERT_EQ(f.result, prSuccess) << int{c.type};
    EXPECT_EQ(f.icmp->NextHopMTU(), c.mtu) << int{c.type};
    EXPECT_EQ(f.icmp->ParameterProblemOffset(), c.problem) << int{c.type};
    EXPECT_EQ(f.icmp->LayerSize(), 8u) << int{c.type};
    EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htIPv6inIP, 62})) << int{c.type};
    // Unlike in ICMPv4, the quoted packet is not payload here. Its 40 + 8 bytes enter the checksum
    // through ChecksumHeader instead, which thus has 8 + 48 = 56 bytes; having them in both places
    // would sum them twice.
    EXPECT_EQ(f.icmp->PayloadLength(), 0u) << int{c.type};
    EXPECT_EQ(f.icmp->ChecksumHeader().size(), 56u) << int{c.type};
    EXPECT_TRUE(f.checksumCorrect()) << int{c.type};
  }
  // A multicast listener query: not decoded, but checksummed.
  const Bytes mld = test::FrameBuilder().ethernet().ipv6({}).icmpv6({.type = 130}).payload(Bytes(16, 0)).build();
  ICMPv6Frame f(mld);
  ASSERT_EQ(f.result, prSuccess);
  EXPECT_EQ(f.icmp->NextAnchor(), (tProtocolAnchor{htNone, 62}));
  EXPECT_TRUE(f.checksumCorrect());
}

TEST(ICMPv6Parser, ShortMessages) {
  struct Case {
    std::uint8_t type;
    std::size_t length;
    tParseResult result;
  };
  // The fixed parts differ by type: 8 bytes for 128, 2 and 133, 16 for 134, 24 for 135 and 136, 40
  // for 137, and 4 for the undecoded type 200. The failing rows are one byte short of these.
  const Case cases[] = {
      {128, 7, prFailUndersize}, {128, 8, prSuccess},        {2, 7, prFailUndersize},  {133, 7, prFailUndersize},
      {134, 15, prFailUndersize}, {134, 16, prSuccess},      {135, 23, prFailUndersize}, {136, 23, prFailUndersize},
      {136, 24, prSuccess},       {137, 39, prFailUndersize}, {137, 40, prSuccess},      {200, 4, prSuccess},
      {200, 3, prFailUndersize},
  };
  for (const Case& c : cases) {
    Bytes message(c.length, 0);
    message[0] = c.type;
    // Padding to 120 leaves bytes after the section even for the longest message, which ends at 54
    // + 40 = 94, so an undersize result can come only from the section length.
    const Bytes bytes = test::FrameBuilder().ethernet().ipv6({}).raw({message, {}, 58}).padTo(120).build();
    ICMPv6Frame f(bytes);
    EXPECT_EQ(f.result, c.result) << int{c.type} << " " << c.length;
  }
}

TEST(ICMPv6Parser, IncompleteMessagesAreNotChecksummed) {
  const Bytes bytes = test::FrameBuilder().ethernet().ipv6({}).icmpv6({.type = 128, .rest = 7}).payload(64, 1).build();
  ICMPv6Frame sliced(Bytes(bytes.begin(), bytes.begin() + 80), static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(sliced.result, prFailPayloadTruncated);
  EXPECT_EQ(sliced.icmp->EchoSequence(), 7);
  EXPECT_EQ(sliced.icmp->PayloadLength(), 80u - 62);
  EXPECT_TRUE(sliced.icmp->ChecksumHeader().empty());

  // A router advertisement cut inside its options: the options that are there are kept.
  const Bytes ra = test::FrameBuilder()
                       .ethernet()
                       .ipv6({})
                       .icmpv6({.type = 134})
                       .payload(Join(Bytes(8, 0), FromHex("0101c20054f500000501000000000578")))
                       .build();
  // The MTU option starts at 78 and needs 8 bytes, but the capture ends at 82. The link-layer
  // option before it, from 70 to 77, is complete and kept; the cut one leaves only a message.
  ICMPv6Frame cut(Bytes(ra.begin(), ra.end() - 4), static_cast<std::uint32_t>(ra.size()));
  EXPECT_EQ(cut.result, prFailPayloadTruncated);
  ASSERT_EQ(cut.icmp->OptionList().size(), 1u);
  EXPECT_EQ(cut.icmp->getDiagnosticMsgCount(), 1u);
}

}  // namespace
}  // namespace vvd
