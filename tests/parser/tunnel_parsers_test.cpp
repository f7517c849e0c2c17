#include "parser/tunnel_parsers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "frame_builder.h"
#include "loader/raw_frame.h"
#include "parser/parse_master.h"
#include "parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;
using test::Hex;
using test::FromHex;
using test::Join;

// Parses bytes with parser P at offset; the parser reads from an exact-size heap copy.
template <class P>
using Parsed = test::ParsedAt<P, 7>;

// An IPv4 header with a UDP datagram: what most tunnels carry in these tests.
Bytes InnerIPv4() { return test::FrameBuilder().ipv4().udp().payload("inner").build(); }

// ---------------------------------------------------------------------------------------------
// GRE

struct GRECase {
  const char* name;
  Bytes header;
  tParseResult result;
  std::uint32_t layerSize;
  tProtocolAnchor next;
  std::uint16_t checksum;
  std::uint32_t key;
  std::uint32_t sequence;
};

class GREHeaders : public testing::TestWithParam<GRECase> {};

TEST_P(GREHeaders, OptionalWordsFollowTheFlags) {
  const GRECase& c = GetParam();
  const Bytes bytes = c.result == prSuccess ? Join(c.header, InnerIPv4()) : c.header;
  Parsed<tGREParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, c.result) << c.name;
  EXPECT_EQ(p.parser.LayerSize(), c.layerSize) << c.name;
  EXPECT_EQ(p.parser.OSILayer(), 3);
  if (c.result != prSuccess) {
    EXPECT_EQ(p.parser.getDiagnosticMsgCount(), 1u) << c.name;
    return;
  }
  EXPECT_EQ(p.parser.NextAnchor(), c.next) << c.name;
  EXPECT_EQ(p.parser.Checksum(), c.checksum) << c.name;
  EXPECT_EQ(p.parser.Key(), c.key) << c.name;
  EXPECT_EQ(p.parser.Sequence(), c.sequence) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GREHeaders,
    testing::Values(
        GRECase{"plain", Hex({0x00, 0x00, 0x08, 0x00}), prSuccess, 4, {htIPv4, 4}, 0, 0, 0},
        GRECase{"key", Hex({0x20, 0x00, 0x08, 0x00, 0x01, 0x02, 0x03, 0x04}), prSuccess, 8, {htIPv4, 8}, 0, 0x01020304, 0},
        GRECase{"checksum key sequence",
                Hex({0xB0, 0x00, 0x86, 0xDD, 0xAB, 0xCD, 0x00, 0x00, 0, 0, 0, 9, 0, 0, 1, 0}),
                prSuccess, 16, {htIPv6, 16}, 0xABCD, 9, 256},
        GRECase{"routing ends the decoding", Hex({0x40, 0x00, 0x08, 0x00}), prSuccess, 4, {htNone, 4}, 0, 0, 0},
        GRECase{"transparent Ethernet", Hex({0x10, 0x00, 0x65, 0x58, 0, 0, 0, 1}), prSuccess, 8,
                {htTransparentEthernet, 8}, 0, 0, 1},
        GRECase{"protocol below 0x600 is no EtherType", Hex({0x00, 0x00, 0x00, 0x06}), prSuccess, 4,
                {htUnknownPayload, 4}, 0, 0, 0},
        GRECase{"key announced, not captured", Hex({0x20, 0x00, 0x08, 0x00, 0x01, 0x02}), prFailUndersize, 8, {}, 0, 0, 0},
        GRECase{"sequence announced, not captured", Hex({0x30, 0x00, 0x08, 0x00, 0, 0, 0, 1}), prFailUndersize, 12, {}, 0, 0, 0}));

TEST(GREParser, SplitsTheFlagWord) {
  // C, S, strict source route, recursion 5, flags 0x15, version 1.
  Parsed<tGREParser> p(Join(Hex({0x9D, 0xA9, 0x88, 0xBE, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(8, 0)));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.CheckSumPresent());
  EXPECT_FALSE(p.parser.RoutingPresent());
  EXPECT_FALSE(p.parser.KeyPresent());
  EXPECT_TRUE(p.parser.SequencePresent());
  EXPECT_TRUE(p.parser.StrictSourceRoute());
  EXPECT_EQ(p.parser.RecursionControl(), 5);
  EXPECT_EQ(p.parser.Flags(), 0x15);
  EXPECT_EQ(p.parser.VersionNumber(), 1);
  EXPECT_EQ(p.parser.ProtocolType(), 0x88BE);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htERSPAN, 12}));
}

TEST(GREParser, AtAnOffsetLeavesAnAbsoluteAnchor) {
  const Bytes bytes = Join(Bytes(20, 0), Hex({0x20, 0x00, 0x08, 0x00, 0, 0, 0, 7}));
  Parsed<tGREParser> p(bytes, 20);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 28}));
}

// ---------------------------------------------------------------------------------------------
// ERSPAN

TEST(ERSPANParser, TypeTwoHeaderLeadsToEthernet) {
  // GRE (sequence) with ERSPAN type II as captured: version 1, VLAN 0, session 100, index 3.
  const Bytes gre = Hex({0x10, 0x00, 0x88, 0xBE, 0x00, 0x00, 0x00, 0x05});
  const Bytes erspan = Hex({0x10, 0x0A, 0x50, 0x64, 0x00, 0x00, 0x00, 0x03});
  const Bytes inner = test::FrameBuilder().ethernet().ipv4().udp().build();
  const Bytes bytes = Join(Join(gre, erspan), inner);
  Parsed<tGREParser> g(bytes);
  ASSERT_EQ(g.result, prSuccess);
  EXPECT_EQ(g.parser.NextAnchor(), (tProtocolAnchor{htERSPAN, 8}));
  Parsed<tERSPANParser> p(bytes, 8);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 2);
  EXPECT_EQ(p.parser.Version(), 2);
  EXPECT_EQ(p.parser.VLAN(), 10u);
  EXPECT_EQ(p.parser.ClassOfService(), 2);
  EXPECT_EQ(p.parser.EncapsulationType(), tet8021qEncapsulated);
  EXPECT_FALSE(p.parser.Truncated());
  EXPECT_EQ(p.parser.ERSPANID(), 100);
  EXPECT_EQ(p.parser.PortIndex(), 3u);
  EXPECT_EQ(p.parser.LayerSize(), 8u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htEthernet, 16}));
}

TEST(ERSPANParser, PlausibleOnlyForTypeTwoVersions) {
  EXPECT_FALSE(Parsed<tERSPANParser>(Hex({0x0F, 0xFF, 0, 0, 0, 0, 0, 0})).plausible);
  EXPECT_TRUE(Parsed<tERSPANParser>(Hex({0x10, 0x00, 0, 0, 0, 0, 0, 0})).plausible);
  EXPECT_TRUE(Parsed<tERSPANParser>(Hex({0x1F, 0xFF, 0, 0, 0, 0, 0, 0})).plausible);
  EXPECT_FALSE(Parsed<tERSPANParser>(Hex({0x20, 0x00, 0, 0, 0, 0, 0, 0})).plausible);
  EXPECT_FALSE(Parsed<tERSPANParser>(Hex({0x10, 0x00, 0, 0, 0, 0, 0})).plausible);
  Parsed<tERSPANParser> old(Hex({0x00, 0x05, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(old.result, prSuccess);
  EXPECT_EQ(old.parser.Version(), 1);
  EXPECT_EQ(Parsed<tERSPANParser>(Hex({0x10, 0x00, 0, 0, 0, 0, 0})).result, prFailUndersize);
}

// ---------------------------------------------------------------------------------------------
// GTPv1

struct GTPCase {
  const char* name;
  Bytes header;
  Bytes inner;
  tParseResult result;
  std::uint32_t layerSize;
  tHeaderType next;
  std::uint16_t sequence;
  std::uint8_t npdu;
  std::uint8_t nextExt;
};

class GTPv1Headers : public testing::TestWithParam<GTPCase> {};

TEST_P(GTPv1Headers, OptionalFieldsAndInnerPacket) {
  const GTPCase& c = GetParam();
  Parsed<tGTPv1Parser> p(Join(c.header, c.inner));
  EXPECT_TRUE(p.plausible) << c.name;
  ASSERT_EQ(p.result, c.result) << c.name;
  EXPECT_EQ(p.parser.LayerSize(), c.layerSize) << c.name;
  if (c.result != prSuccess) return;
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{c.next, c.layerSize})) << c.name;
  EXPECT_EQ(p.parser.SequenceNo(), c.sequence) << c.name;
  EXPECT_EQ(p.parser.NPDUNumber(), c.npdu) << c.name;
  EXPECT_EQ(p.parser.NextExtHdr(), c.nextExt) << c.name;
}

const Bytes kInnerIPv6 = test::FrameBuilder().ipv6().udp().build();

INSTANTIATE_TEST_SUITE_P(
    Table, GTPv1Headers,
    testing::Values(
        GTPCase{"no flags, IPv4", Hex({0x30, 0xFF, 0x00, 0x21, 0, 0, 0, 1}), InnerIPv4(), prSuccess, 8, htIPv4, 0, 0, 0},
        GTPCase{"sequence, IPv6", Hex({0x32, 0xFF, 0x00, 0x40, 0, 0, 0, 1, 0x12, 0x34, 0x99, 0x00}), kInnerIPv6, prSuccess,
                12, htIPv6inIP, 0x1234, 0, 0},
        // Only PN: the N-PDU number is the third optional byte, not the first.
        GTPCase{"N-PDU number only", Hex({0x31, 0xFF, 0x00, 0x40, 0, 0, 0, 1, 0x12, 0x34, 0x77, 0x00}), InnerIPv4(),
                prSuccess, 12, htIPv4, 0, 0x77, 0},
        GTPCase{"extension type only", Hex({0x34, 0xFF, 0x00, 0x40, 0, 0, 0, 1, 0, 0, 0, 0x85}), Hex({0x01, 0x10}),
                prSuccess, 12, htNone, 0, 0, 0x85},
        GTPCase{"nothing inside", Hex({0x30, 0xFF, 0x00, 0x00, 0, 0, 0, 1}), {}, prSuccess, 8, htNone, 0, 0, 0},
        GTPCase{"optional fields not captured", Hex({0x32, 0xFF, 0x00, 0x40, 0, 0, 0, 1, 0x12}), {}, prFailUndersize, 12,
                0, 0, 0, 0}));

TEST(GTPv1Parser, HeaderFields) {
  Parsed<tGTPv1Parser> p(Join(Hex({0x3F, 0xFF, 0x01, 0x02, 0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 0}), InnerIPv4()));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 2);
  EXPECT_EQ(p.parser.Version(), 1);
  EXPECT_EQ(p.parser.ProtocolType(), gtpptGTP);
  EXPECT_EQ(p.parser.Flags(), (TGTPFlagSet{gtpReserved, gtpExtensionPresent, gtpSequencePresent, gtpNPDUPresent}));
  EXPECT_EQ(p.parser.MessageType(), 255);
  EXPECT_EQ(p.parser.TotalLength(), 0x0102);
  EXPECT_EQ(p.parser.TEID(), 0xDEADBEEFu);
  EXPECT_FALSE(Parsed<tGTPv1Parser>(Hex({0x30, 0x01, 0x00, 0x00, 0, 0, 0, 1})).plausible);
  EXPECT_FALSE(Parsed<tGTPv1Parser>(Hex({0x30, 0xFF, 0x00, 0x00, 0, 0, 0})).plausible);
  EXPECT_EQ(Parsed<tGTPv1Parser>(Hex({0x20, 0xFF, 0x00, 0x00, 0, 0, 0, 1})).parser.ProtocolType(), gtpptGTP0);
}

// ---------------------------------------------------------------------------------------------
// AYIYA

TEST(AYIYAParser, IdentityAndSignatureBelongToTheLayer) {
  // Identity 2^4 = 16 bytes (ASCII), signature 5 x 4 = 20 bytes (SHA-1), shared secret,
  // forward, IPv6 inside, epoch 0x01020304.
  Bytes header = Hex({0x42, 0x52, 0x11, 41, 0x01, 0x02, 0x03, 0x04});
  Bytes identity(16, 'i');
  Bytes signature(20, 's');
  const Bytes bytes = Join(Join(Join(header, identity), signature), kInnerIPv6);
  Parsed<tAYIYAParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 3);
  EXPECT_EQ(p.parser.IDLength(), 16);
  EXPECT_EQ(p.parser.IDType(), aitASCII);
  EXPECT_EQ(p.parser.SignatureLength(), 20);
  EXPECT_EQ(p.parser.HashMethod(), ahmSHA1);
  EXPECT_EQ(p.parser.AuthMethod(), aamSharedSecret);
  EXPECT_EQ(p.parser.OpCode(), aocForward);
  EXPECT_EQ(p.parser.NextHeader(), 41);
  EXPECT_EQ(p.parser.EpochTime(), 0x01020304u);
  EXPECT_EQ(Bytes(p.parser.Identity().begin(), p.parser.Identity().end()), identity);
  EXPECT_EQ(Bytes(p.parser.Signature().begin(), p.parser.Signature().end()), signature);
  EXPECT_EQ(p.parser.IdentityOffset(), 8u);
  EXPECT_EQ(p.parser.SignatureOffset(), 24u);
  EXPECT_EQ(p.parser.LayerSize(), 44u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv6inIP, 44}));
}

TEST(AYIYAParser, IdentityOrSignaturePastTheCapturedBytesIsUndersize) {
  // An identity of 2^7 = 128 bytes with only 20 captured, and a signature cut short.
  Parsed<tAYIYAParser> identity(Join(Hex({0x71, 0x00, 0x01, 41, 0, 0, 0, 0}), Bytes(20, 1)));
  EXPECT_EQ(identity.result, prFailUndersize);
  EXPECT_EQ(identity.parser.LayerSize(), 136u);
  EXPECT_TRUE(identity.parser.Identity().empty());
  EXPECT_EQ(identity.parser.getDiagnosticMsgCount(), 1u);
  Parsed<tAYIYAParser> signature(Join(Hex({0x01, 0xF1, 0x01, 41, 0, 0, 0, 0}), Bytes(40, 1)));
  EXPECT_EQ(signature.result, prFailUndersize);
  EXPECT_EQ(signature.parser.LayerSize(), 8u + 1u + 60u);
}

// The identity-length nibble is an exponent of 2 over its whole range: 2^8 = 256 bytes and more
// are identities too, up to 2^15 = 32,768 bytes, and the next header follows them.
TEST(AYIYAParser, IdentityLengthIsTwoToTheNibbleUpTo32768Bytes) {
  for (const unsigned code : {0u, 7u, 8u, 9u, 15u}) {
    SCOPED_TRACE(code);
    const std::uint32_t length = 1u << code;
    Bytes identity(length, 0x5A);
    identity.front() = 0x11;
    identity.back() = 0x22;
    const Bytes signature(8, 0x33);
    const Bytes header = Hex({static_cast<int>(code << 4 | 1), 0x21, 0x11, 4, 0, 0, 0, 7});
    const Bytes bytes = Join(Join(Join(header, identity), signature), InnerIPv4());
    Parsed<tAYIYAParser> p(bytes);
    EXPECT_TRUE(p.plausible);
    ASSERT_EQ(p.result, prSuccess);
    EXPECT_EQ(p.parser.IDLengthCode(), code);
    EXPECT_EQ(p.parser.IDLength(), length);
    EXPECT_EQ(Bytes(p.parser.Identity().begin(), p.parser.Identity().end()), identity);
    EXPECT_EQ(p.parser.SignatureOffset(), 8u + length);
    EXPECT_EQ(Bytes(p.parser.Signature().begin(), p.parser.Signature().end()), signature);
    EXPECT_EQ(p.parser.LayerSize(), 8u + length + 8u);
    EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPinIP, 8u + length + 8u}));
  }
}

TEST(AYIYAParser, Plausibility) {
  const auto plausible = [](std::initializer_list<int> head) {
    return Parsed<tAYIYAParser>(Join(Hex(head), Bytes(4, 0))).plausible;
  };
  EXPECT_TRUE(plausible({0x42, 0x52, 0x21, 41}));
  EXPECT_FALSE(plausible({0x43, 0x52, 0x21, 41}));  // identity type 3
  EXPECT_FALSE(plausible({0x42, 0x53, 0x21, 41}));  // hash method 3
  EXPECT_FALSE(plausible({0x42, 0x52, 0x31, 41}));  // authentication method 3
  EXPECT_FALSE(plausible({0x42, 0x52, 0x28, 41}));  // opcode 8
  EXPECT_FALSE(Parsed<tAYIYAParser>(Hex({0x42, 0x52, 0x21, 41, 0, 0, 0})).plausible);
}

// ---------------------------------------------------------------------------------------------
// VXLAN and Geneve

TEST(VXLANParser, NetworkIdentifierAndEthernetInside) {
  const Bytes bytes = Join(Hex({0x08, 0, 0, 0, 0x00, 0x13, 0x88, 0x00}), test::FrameBuilder().ethernet().ipv4().build());
  Parsed<tVXLANParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.VXLANIDPresent());
  EXPECT_EQ(p.parser.NetworkIndicator(), 5000u);
  EXPECT_EQ(p.parser.OSILayer(), 2);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htEthernet, 8}));
  EXPECT_FALSE(Parsed<tVXLANParser>(Hex({0x0C, 0, 0, 0, 0, 0, 1, 0})).plausible);
  EXPECT_EQ(Parsed<tVXLANParser>(Hex({0x08, 0, 0, 0, 0, 0, 1})).result, prFailUndersize);
}

TEST(GeneveParser, OptionsCountInTheLayer) {
  // Version 0, two option words, OAM and critical, Ethernet inside, VNI 0x123456.
  const Bytes header = Hex({0x02, 0xC0, 0x65, 0x58, 0x12, 0x34, 0x56, 0x00, 0x01, 0x02, 0x80, 0x01, 0, 0, 0, 9});
  Parsed<tGeneveParser> p(Join(header, test::FrameBuilder().ethernet().build()));
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.Version(), 0);
  EXPECT_EQ(p.parser.OptionLength(), 8);
  EXPECT_EQ(p.parser.Flags(), (tGenevaFlagSet{gfOAMFrame, gfCriticalOptions}));
  EXPECT_EQ(p.parser.ProtocolType(), 0x6558);
  EXPECT_EQ(p.parser.VirtualNetworkIndicator(), 0x123456u);
  EXPECT_EQ(p.parser.LayerSize(), 16u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htTransparentEthernet, 16}));
  // The options announced but cut: undersize, no anchor.
  Parsed<tGeneveParser> cut(Hex({0x03, 0x00, 0x08, 0x00, 0, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cut.result, prFailUndersize);
  EXPECT_EQ(cut.parser.LayerSize(), 20u);
  EXPECT_FALSE(Parsed<tGeneveParser>(Hex({0x40, 0x00, 0x08, 0x00, 0, 0, 1, 0})).plausible);
}

// ---------------------------------------------------------------------------------------------
// CAPWAP

// A data frame of a wireless controller as captured: HLEN 4, WBID 1, T and W set, wireless
// information RSSI -65 dBm, SNR 35; an 802.11 data frame follows.
const Bytes kCAPWAPFrame = FromHex(
    "002003200000000004bf230000000000"
    "11082c0084802d2b459054f201e1b29910f311eaeec17630aaaa03000000080045");

TEST(CAPWAPParser, HeaderLengthBoundsTheOptionalFields) {
  Parsed<tCAPWAPParser> p(kCAPWAPFrame);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 3);
  EXPECT_EQ(p.parser.Version(), 0);
  EXPECT_EQ(p.parser.CAPWAPType(), 0);
  EXPECT_EQ(p.parser.HeaderLength(), 4);
  EXPECT_EQ(p.parser.RadioID(), 0);
  EXPECT_EQ(p.parser.WirelessBindingID(), 1);
  EXPECT_EQ(p.parser.HeaderFlags(), (tCAPWAPHdrFlagSet{cwhfPayloadTypeNative, cwhfWirelessHeader}));
  EXPECT_EQ(p.parser.OptionalWirelessData(), (tCAPWAPWirelessData{-65, 35, 0}));
  EXPECT_EQ(p.parser.LayerSize(), 16u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 16}));
  EXPECT_EQ(p.parser.getDiagnosticMsgCount(), 0u);
}

TEST(CAPWAPParser, RadioMACAndEthernetPayload) {
  // HLEN 4: radio MAC of 6 bytes (padded to 8), fragment 0x0102 at offset 0x20 x 8.
  const Bytes bytes = Join(Hex({0x00, 0x20, 0x00, 0x10, 0x01, 0x02, 0x01, 0x00, 6, 1, 2, 3, 4, 5, 6, 0}),
                           test::FrameBuilder().ethernet().build());
  Parsed<tCAPWAPParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.HeaderFlags(), (tCAPWAPHdrFlagSet{cwhfRadioMACHeader}));
  EXPECT_EQ(p.parser.FragmentID(), 0x0102);
  EXPECT_EQ(p.parser.FragmentOffset(), 0x20);
  EXPECT_EQ(Bytes(p.parser.RadioMACAddress().begin(), p.parser.RadioMACAddress().end()), Hex({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htEthernet, 16}));
}

TEST(CAPWAPParser, DamagedHeaders) {
  // HLEN 1 cannot hold the fixed header.
  EXPECT_EQ(Parsed<tCAPWAPParser>(Hex({0x00, 0x08, 0x00, 0x00, 0, 0, 0, 0, 0, 0})).result, prFailInvalidValues);
  // HLEN 31 past the captured bytes.
  Parsed<tCAPWAPParser> longHeader(Join(Hex({0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}), Bytes(20, 0)));
  EXPECT_EQ(longHeader.result, prFailUndersize);
  EXPECT_EQ(longHeader.parser.LayerSize(), 124u);
  // HLEN 3 with a wireless information field of 8 bytes: reported, not read; the layer keeps
  // its header length.
  Parsed<tCAPWAPParser> field(Join(Hex({0x00, 0x18, 0x00, 0x20, 0, 0, 0, 0, 8, 0xBF, 0x23, 0x00}), Bytes(10, 0)));
  ASSERT_EQ(field.result, prSuccess);
  EXPECT_EQ(field.parser.LayerSize(), 12u);
  EXPECT_EQ(field.parser.OptionalWirelessData(), tCAPWAPWirelessData{});
  EXPECT_EQ(field.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_FALSE(Parsed<tCAPWAPParser>(Hex({0x10, 0x10, 0x00, 0x00, 0, 0, 0, 0})).plausible);
}

// ---------------------------------------------------------------------------------------------
// TZSP

TEST(TZSPParser, TagsBeforeAn80211Frame) {
  // Received tag list, 802.11 inside: RSSI -40 (1 byte), end; the frame after 4 + 3 + 1 bytes.
  const Bytes bytes = Join(Hex({0x01, 0x00, 0x00, 0x12, 10, 1, 0xD8, 1}), Hex({0x08, 0x00, 0, 0}));
  Parsed<tTZSPParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 3);
  EXPECT_EQ(p.parser.Version(), 1);
  EXPECT_EQ(p.parser.TZSPType(), tzspReceivedTagList);
  EXPECT_EQ(p.parser.EncapsulatedProtocol(), ht80211Header);
  EXPECT_EQ(p.parser.RawRSSI(), -40);
  EXPECT_EQ(p.parser.TaggedFields(), (tTZSPTaggedFieldSet{tzfRawRSSI, tzfEnd}));
  EXPECT_EQ(p.parser.TaggedFieldTotalLength(), 4u);
  EXPECT_EQ(p.parser.LayerSize(), 8u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 8}));
}

TEST(TZSPParser, EveryKnownTag) {
  const Bytes tags = Hex({0,                       // padding
                          10, 2, 0xFF, 0x38,       // raw RSSI -200
                          11, 1, 0x19,             // SNR 25
                          12, 1, 108,              // 54 Mbps
                          13, 4, 0, 0, 0x30, 0x39, // time stamp 12345
                          15, 1, 0,                // contention free
                          16, 1, 1,                // not decrypted
                          17, 1, 1,                // FCS error
                          18, 1, 11,               // channel 11
                          40, 4, 0, 0, 1, 0,       // packet 256
                          41, 2, 0x05, 0xDC,       // 1500 bytes
                          60, 3, 0xA, 0xB, 0xC,    // radio header serial
                          99, 2, 0xEE, 0xEE,       // unknown: skipped
                          13, 2, 0xEE, 0xEE,       // time stamp of another length: skipped
                          1});
  const Bytes bytes = Join(Join(Hex({0x01, 0x00, 0x00, 0x01}), tags), test::FrameBuilder().ethernet().build());
  Parsed<tTZSPParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.RawRSSI(), -200);
  EXPECT_EQ(p.parser.SNR(), 25);
  EXPECT_DOUBLE_EQ(p.parser.DataRateMBps(), 54.0);
  EXPECT_EQ(p.parser.Timestamp(), 12345u);
  EXPECT_TRUE(p.parser.ContentionFree());
  EXPECT_FALSE(p.parser.Decrypted());
  EXPECT_TRUE(p.parser.FCSError());
  EXPECT_EQ(p.parser.RXChannel(), 11);
  EXPECT_EQ(p.parser.PacketCount(), 256u);
  EXPECT_EQ(p.parser.RXFrameLength(), 1500);
  EXPECT_EQ(Bytes(p.parser.WLANRadioHdrSerial().begin(), p.parser.WLANRadioHdrSerial().end()), Hex({0xA, 0xB, 0xC}));
  EXPECT_EQ(p.parser.TaggedFields().count(), 13u);
  EXPECT_EQ(p.parser.TaggedFieldTotalLength(), tags.size());
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htEthernet, static_cast<std::uint32_t>(4 + tags.size())}));
}

TEST(TZSPParser, DataRateCodes) {
  const std::pair<int, double> table[] = {{2, 1.0}, {10, 1.0}, {4, 2.0}, {20, 2.0}, {11, 5.5}, {55, 5.5}, {12, 6.0},
                                          {18, 9.0}, {22, 11.0}, {110, 11.0}, {24, 12.0}, {36, 18.0}, {44, 22.0},
                                          {48, 24.0}, {66, 33.0}, {72, 36.0}, {96, 48.0}, {108, 54.0}, {1, 0.0}};
  for (const auto& [code, rate] : table)
    EXPECT_DOUBLE_EQ(tTZSPParser::DataRateOfCode(static_cast<std::uint8_t>(code)), rate) << code;
}

TEST(TZSPParser, TruncatedAndEndlessTagLists) {
  // A tag whose data runs past the captured bytes: the layer fails instead of taking the tags
  // for the frame inside.
  Parsed<tTZSPParser> cut(Hex({0x01, 0x00, 0x00, 0x12, 13, 4, 0, 0}));
  EXPECT_EQ(cut.result, prFailUndersize);
  EXPECT_EQ(cut.parser.getDiagnosticMsgCount(), 1u);
  Parsed<tTZSPParser> noLength(Hex({0x01, 0x00, 0x00, 0x12, 0, 13}));
  EXPECT_EQ(noLength.result, prFailUndersize);
  // No end tag: the tags run to the end of the frame, nothing is inside.
  Parsed<tTZSPParser> endless(Hex({0x01, 0x00, 0x00, 0x12, 0, 0, 12, 1, 2}));
  ASSERT_EQ(endless.result, prSuccess);
  EXPECT_DOUBLE_EQ(endless.parser.DataRateMBps(), 1.0);
  EXPECT_EQ(endless.parser.LayerSize(), 9u);
  EXPECT_EQ(endless.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 9}));
  // The fixed header alone.
  EXPECT_EQ(Parsed<tTZSPParser>(Hex({0x01, 0x00, 0x00})).result, prFailUndersize);
}

TEST(TZSPParser, Plausibility) {
  EXPECT_TRUE(Parsed<tTZSPParser>(Hex({1, 5, 0, 1})).plausible);
  EXPECT_FALSE(Parsed<tTZSPParser>(Hex({2, 0, 0, 1})).plausible);
  EXPECT_FALSE(Parsed<tTZSPParser>(Hex({1, 6, 0, 1})).plausible);
  EXPECT_FALSE(Parsed<tTZSPParser>(Hex({1, 0, 0, 2})).plausible);
  EXPECT_FALSE(Parsed<tTZSPParser>(Hex({1, 0, 0})).plausible);
}


// ---------------------------------------------------------------------------------------------
// Headers as captured (bytes from the corpus, from the tunnel header on)

TEST(CapturedTunnels, ERSPANTypeTwoBehindGRE) {
  const Bytes bytes = FromHex(
      "100088be000000ab1156c29a00007ff801005e00000d001f9ed2a980080045c0003a5bf4000001676c6b0a300601e000000d");
  Parsed<tGREParser> gre(bytes);
  ASSERT_EQ(gre.result, prSuccess);
  EXPECT_EQ(gre.parser.Sequence(), 0xABu);
  ASSERT_EQ(gre.parser.NextAnchor(), (tProtocolAnchor{htERSPAN, 8}));
  Parsed<tERSPANParser> erspan(bytes, 8);
  EXPECT_TRUE(erspan.plausible);
  ASSERT_EQ(erspan.result, prSuccess);
  EXPECT_EQ(erspan.parser.Version(), 2);
  EXPECT_EQ(erspan.parser.VLAN(), 0x156u);
  EXPECT_EQ(erspan.parser.ClassOfService(), 6);
  EXPECT_EQ(erspan.parser.EncapsulationType(), tetWithoutVLAN);
  EXPECT_EQ(erspan.parser.ERSPANID(), 666);
  EXPECT_EQ(erspan.parser.PortIndex(), 0x7FF8u);
  EXPECT_EQ(erspan.parser.NextAnchor(), (tProtocolAnchor{htEthernet, 16}));
}

TEST(CapturedTunnels, AYIYAWithIdentityAndSignature) {
  const Bytes bytes = FromHex(
      "415211294af64bfd20014978000f004c0000000000000001e1cbc30d88bd052ad921d321f0c397ee8492acf5"
      "6000000000403a4020014978000f004c0000000000000001");
  Parsed<tAYIYAParser> p(bytes);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.IDLength(), 16);
  EXPECT_EQ(p.parser.IDType(), aitInteger);
  EXPECT_EQ(p.parser.SignatureLength(), 20);
  EXPECT_EQ(p.parser.HashMethod(), ahmSHA1);
  EXPECT_EQ(p.parser.AuthMethod(), aamSharedSecret);
  EXPECT_EQ(p.parser.OpCode(), aocForward);
  EXPECT_EQ(p.parser.EpochTime(), 0x4AF64BFDu);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv6inIP, 44}));
  EXPECT_EQ(bytes[44], 0x60);
}

TEST(CapturedTunnels, GeneveWithOptions) {
  const Bytes bytes = FromHex(
      "0a0008000000000001320101800000d1013202040800000dc0a86402000000000000000001320302000000000000"
      "123445000028d944000040065837");
  Parsed<tGeneveParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OptionLength(), 40);
  EXPECT_EQ(p.parser.LayerSize(), 48u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 48}));
  EXPECT_EQ(bytes[48], 0x45);
}

TEST(CapturedTunnels, GTPv1ExtensionHeadersAreNotWalked) {
  // Sequence number 5 and a PDCP extension header (4 bytes) before the IPv4 packet: the
  // extension is not walked, so what lies at +12 is not taken for a packet.
  const Bytes bytes = FromHex("36ff05e400100657000500c00109040045");
  Parsed<tGTPv1Parser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.SequenceNo(), 5);
  EXPECT_EQ(p.parser.NPDUNumber(), 0);
  EXPECT_EQ(p.parser.NextExtHdr(), 0xC0);
  EXPECT_EQ(p.parser.TEID(), 0x00100657u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNone, 12}));
}

// ---------------------------------------------------------------------------------------------
// AYIYA in whole frames: IPv4, UDP to port 5072, the AYIYA header, IPv6 carrying UDP

std::unique_ptr<tRawFrame> WholeFrame(const Bytes& bytes) {
  tTimingDetails timing;
  tWireDetails wire;
  wire.LinkType = 1;
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = wire.CaptureSize;
  tFileFrameLocation location;
  location.initialize(1, 9, 0);
  return tRawFrame::Create(timing, wire, location, bytes);
}

// An AYIYA header with an identity of 2 to the power code (first and last byte marked) and a
// 20-byte SHA-1 signature, IPv6 inside.
Bytes AyiyaHeader(unsigned code) {
  Bytes identity(std::size_t{1} << code, 0x00);
  identity.front() = 0xA1;
  identity.back() = 0xA2;
  return Join(Join(Hex({static_cast<int>(code << 4 | 1), 0x52, 0x11, 41, 0, 0, 0, 0}), identity), Bytes(20, 0x5B));
}

TEST(AYIYAFrames, LargeIdentitiesCarryTheirIPv6Packet) {
  constexpr std::uint32_t kAyiyaAt = 14 + 20 + 8;
  for (const unsigned code : {4u, 8u, 9u, 15u}) {
    SCOPED_TRACE(code);
    const Bytes bytes = test::FrameBuilder()
                            .ethernet()
                            .ipv4()
                            .udp({.destinationPort = 5072})
                            .raw(AyiyaHeader(code))
                            .ipv6()
                            .udp({.destinationPort = 40001})
                            .payload("zeek")
                            .build();
    const auto frame = WholeFrame(bytes);
    const tParseMaster master(*frame, ppmParseAll);
    const std::uint32_t ipv6At = kAyiyaAt + 8 + (1u << code) + 20;
    ASSERT_EQ(master.ParserCount(), 6);
    EXPECT_EQ(master.getParserTypeByIndex(4), htAYIYA);
    EXPECT_EQ(master.getParserAs<tAYIYAParser>(4)->IDLength(), 1u << code);
    EXPECT_EQ(master.ParseChain()[4].Anchor, (tProtocolAnchor{htIPv6inIP, ipv6At}));
    EXPECT_EQ(master.ParseChain()[5].Anchor, (tProtocolAnchor{htUDP, ipv6At + 40}));
    EXPECT_TRUE(master.ParsedProtocols().contains(ppIPv6));
    EXPECT_EQ(master.FailedLayerResult(), prSuccess);
    EXPECT_EQ(master.getDiagnosticMsgCount(), 0);
  }
}

// An identity that runs past the captured bytes (2^15 announced, a few hundred there) is refused
// as undersize with the diagnostic naming what was missing: nothing behind it is read.
TEST(AYIYAFrames, IdentityPastTheCapturedBytesIsRefusedAsUndersize) {
  constexpr std::uint32_t kAyiyaAt = 14 + 20 + 8;
  const Bytes inner = test::FrameBuilder().ipv6().udp({.destinationPort = 40001}).payload("zeek").build();
  const Bytes head = Hex({0xF1, 0x52, 0x11, 41, 0, 0, 0, 0});
  const Bytes bytes =
      test::FrameBuilder().ethernet().ipv4().udp({.destinationPort = 5072}).raw(Join(Join(head, Bytes(300, 7)), inner)).build();
  const auto frame = WholeFrame(bytes);
  const tParseMaster master(*frame, ppmParseAll);
  EXPECT_EQ(master.ParserCount(), 3);
  EXPECT_EQ(master.FailedLayer(), (tProtocolAnchor{htAYIYA, kAyiyaAt}));
  EXPECT_EQ(master.FailedLayerResult(), prFailUndersize);
  EXPECT_FALSE(master.ParsedProtocols().contains(ppIPv6));
  EXPECT_EQ(master.RemainingPayloadOffset(), kAyiyaAt);
  ASSERT_EQ(master.getDiagnosticMsgCount(), 1);
  EXPECT_EQ(master.getDiagnosticMsg(1).id, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH);
  EXPECT_EQ(master.getDiagnosticMsg(1).DisplayText(),
            "Parser for AYIYA had to abort parsing at offset " + std::to_string(kAyiyaAt + 8) +
                " due to lack of data, trying to read " + std::to_string(32768 + 20) +
                " more bytes. Last available offset was " + std::to_string(bytes.size() - 1));
}

}  // namespace
}  // namespace vvd
