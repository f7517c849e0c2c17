/*
 * Runs the link-layer header parsers on hand-built frames and compares the parse result, the
 * decoded fields, the layer size and the anchor of the next header. A case puts its bytes together
 * from a frame builder or a literal byte list, then constructs Parsed, which parses in one step
 * and exposes the outcome as result, plausible and parser. Stacked headers are followed by hand:
 * the offset in one parser's NextAnchor is the offset at which the test starts the next parser.
 * Tables cover the places where a parser has to choose between outcomes. The last section cuts
 * valid headers at each length and accepts success or undersize as the outcome.
 */
#include "parser/link_layer_parsers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "frame_builder.h"
#include "parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;
using test::Hex;
using test::Join;
using test::Mac;

// Parses bytes with parser P at offset; the parser reads from an exact-size heap copy.
template <class P>
using Parsed = test::ParsedAt<P, 5>;

// ---------------------------------------------------------------------------------------------
// Ethernet

struct EtherTypeCase {
  std::uint16_t value;
  tHeaderType next;
  tEtherFrameType kind;
};

// One run per table row. The row's type value goes into the Ethernet header, and the parser must
// classify it and name the next header from that value alone.
class EthernetTypeOrLength : public testing::TestWithParam<EtherTypeCase> {};

TEST_P(EthernetTypeOrLength, ChoosesTheNextHeader) {
  const auto& c = GetParam();
  // The payload does not match the length that the 802.3 rows declare (0x05DC is 1500), and these
  // rows still have to parse with success.
  const Bytes bytes = test::FrameBuilder().ethernet({.type = c.value}).payload(50, 0xAB).build();
  Parsed<tEthernetParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.EtherTypeLength(), c.value);
  EXPECT_EQ(p.parser.EtherFrameType(), c.kind);
  // 14 is two 6-byte addresses plus the 2-byte type or length field. The 802.3 rows also end
  // there, because the LLC header is a layer of its own.
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{c.next, 14}));
}

// The rows sit on both sides of the boundary between length and type. 0x05DC (1500) is the largest
// length and 0x0600 (1536) the smallest EtherType. For 0x0600 the next header type is expected to
// be the EtherType number itself.
INSTANTIATE_TEST_SUITE_P(Table, EthernetTypeOrLength,
                         testing::Values(EtherTypeCase{0x05DC, htLLC, et802dot3},
                                         EtherTypeCase{0x0000, htLLC, et802dot3},
                                         EtherTypeCase{0x0600, 0x0600, etEthernetII},
                                         EtherTypeCase{0x0800, htIPv4, etEthernetII},
                                         EtherTypeCase{0x8100, htVLAN, etEthernetII},
                                         EtherTypeCase{0x86DD, htIPv6, etEthernetII}));

// The destination comes first on the wire, so the two addresses differ here to catch a swap. The
// pair accessor has to agree with the single accessors.
TEST(EthernetParser, ReadsAddressesInWireOrder) {
  const Bytes bytes = test::FrameBuilder()
                          .ethernet({.destination = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                     .source = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}})
                          .ipv4()
                          .build();
  Parsed<tEthernetParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.plausible);
  EXPECT_EQ(p.parser.OSILayer(), 2);
  EXPECT_EQ(p.parser.LayerSize(), 14u);
  EXPECT_EQ(p.parser.DestinationAddress(), Mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(p.parser.SourceAddress(), Mac({0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}));
  const tMACAddressPair pair = p.parser.EthernetAddressPair();
  EXPECT_EQ(pair.Source, p.parser.SourceAddress());
  EXPECT_EQ(pair.Destination, p.parser.DestinationAddress());
  // An Ethernet header carries no tag of its own, so the VLAN ID in the pair stays 0.
  EXPECT_EQ(pair.VLANID, 0);
}

TEST(EthernetParser, AnchorsAreAbsoluteFrameOffsets) {
  // An Ethernet header carried at offset 8 (behind a control word of an MPLS label).
  const Bytes inner = test::FrameBuilder().ethernet().ipv6().build();
  const Bytes bytes = Join(Bytes(8, 0), inner);
  Parsed<tEthernetParser> p(bytes, 8);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.FrameOffset(), 8u);
  // 8 bytes in front plus the 14-byte header give 22. An anchor counted from the start of the
  // header would be 14.
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv6, 22}));
}

// ---------------------------------------------------------------------------------------------
// LLC and SNAP

TEST(LLCParser, SNAPHeaderLeadsToItsProtocolType) {
  // Three LLC bytes (AA AA 03), three vendor bytes and a two-byte protocol type make the 8-byte
  // header. The trailing 0x45 already belongs to the payload.
  Parsed<tLLCParser> p(Hex({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x45}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.HasSNAP());
  EXPECT_EQ(p.parser.DSAP(), 0xAA);
  EXPECT_EQ(p.parser.SSAP(), 0xAA);
  EXPECT_EQ(p.parser.Control(), 3);
  EXPECT_EQ(p.parser.VendorCode(), (tSNAPVendorCode{0, 0, 0}));
  EXPECT_EQ(p.parser.ProtocolType(), 0x0800);
  EXPECT_EQ(p.parser.LayerSize(), 8u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 8}));
}

// With 0x42 instead of 0xAA in both service access points there is no SNAP part. The header ends
// after DSAP, SSAP and control, although more bytes follow.
TEST(LLCParser, PlainLLCLeavesThePayloadAfterThreeBytes) {
  Parsed<tLLCParser> p(Hex({0x42, 0x42, 0x03, 0x00, 0x00}), 0);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_FALSE(p.parser.HasSNAP());
  EXPECT_EQ(p.parser.LayerSize(), 3u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 3}));
}

TEST(LLCParser, ShortHeadersAreUndersize) {
  // SNAP announced but only 5 bytes captured: nothing of the SNAP part is read.
  Parsed<tLLCParser> snap(Hex({0xAA, 0xAA, 0x03, 0x00, 0x00}));
  EXPECT_EQ(snap.result, prFailUndersize);
  // The size tells what the header needs, not what was captured: 8 bytes for LLC with SNAP,
  // although the frame has 5.
  EXPECT_EQ(snap.parser.LayerSize(), 8u);
  EXPECT_EQ(snap.parser.ProtocolType(), 0);
  // Two bytes cannot hold even the three-byte LLC header.
  Parsed<tLLCParser> plain(Hex({0x42, 0x42}));
  EXPECT_EQ(plain.result, prFailUndersize);
}

// The type 0x0006 lies below 0x0600 and the vendor code 00 00 0C is not zero. The next header must
// therefore not be taken from the number, but the 8 header bytes still count as parsed.
TEST(LLCParser, SNAPWithANonEtherTypeIsPayload) {
  Parsed<tLLCParser> p(Hex({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x0C, 0x00, 0x06}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 8}));
}

// ---------------------------------------------------------------------------------------------
// VLAN tag

TEST(VLANParser, SplitsTheTagAndFollowsItsEtherType) {
  // The headers start at 0 (Ethernet), 14 (outer tag), 18 (inner tag) and 22 (IPv6). The TPID of a
  // tag stands in the type field of the header before it, so 0x88A8 is read by the Ethernet parser
  // and the inner tag's 0x8100 by the outer tag's parser.
  const Bytes bytes = test::FrameBuilder()
                          .ethernet()
                          .vlan({.priority = 5, .cfi = true, .id = 10, .tpid = 0x88A8})
                          .vlan({.id = 4095})
                          .ipv6()
                          .build();
  Parsed<tEthernetParser> eth(bytes);
  EXPECT_EQ(eth.parser.NextAnchor(), (tProtocolAnchor{htVLAN88A8, 14}));
  Parsed<t802dot1qParser> outer(bytes, 14);
  ASSERT_EQ(outer.result, prSuccess);
  // Priority 5, CFI set and ID 10 share one 16-bit word: 0xA000 + 0x1000 + 0x000A = 0xB00A.
  EXPECT_EQ(outer.parser.Priority(), 5);
  EXPECT_TRUE(outer.parser.CFI());
  EXPECT_EQ(outer.parser.VLANID(), 10u);
  EXPECT_EQ(outer.parser.EtherType(), 0x8100);
  EXPECT_EQ(outer.parser.LayerSize(), 4u);
  EXPECT_EQ(outer.parser.OSILayer(), 2);
  EXPECT_EQ(outer.parser.NextAnchor(), (tProtocolAnchor{htVLAN, 18}));
  Parsed<t802dot1qParser> inner(bytes, 18);
  ASSERT_EQ(inner.result, prSuccess);
  EXPECT_EQ(inner.parser.Priority(), 0);
  EXPECT_FALSE(inner.parser.CFI());
  // 4095 fills all 12 ID bits, so priority 0 and a clear CFI next to it show that the ID does not
  // leak into them.
  EXPECT_EQ(inner.parser.VLANID(), 4095u);
  EXPECT_EQ(inner.parser.NextAnchor(), (tProtocolAnchor{htIPv6, 22}));
}

// The second word is 0x0026 (38), below 0x0600, so it is a length and the three bytes after the
// tag are an LLC header. The tag parser applies the same rule as the Ethernet parser.
TEST(VLANParser, LengthInsteadOfEtherTypeLeadsToLLC) {
  Parsed<t802dot1qParser> p(Hex({0x00, 0x64, 0x00, 0x26, 0x42, 0x42, 0x03}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htLLC, 4}));
}

// ---------------------------------------------------------------------------------------------
// MPLS

Bytes Label(std::uint32_t label, std::uint8_t exp, bool bottom, std::uint8_t ttl) {
  // Packs label (20 bits), experimental bits (3), bottom-of-stack flag (1) and TTL (8) into one
  // word. Label(1000, 5, false, 255) gives 0x003E8000 + 0xA00 + 0xFF = 0x003E8AFF. Nothing is
  // masked: exp must stay within 7, or it runs into the label, and a label above 0xFFFFF loses its
  // upper bits.
  const std::uint32_t entry = label << 12 | std::uint32_t{exp} << 9 | (bottom ? 0x100u : 0u) | ttl;
  // Splits the word into network byte order, highest byte first, independent of the host's own
  // order.
  return Hex({static_cast<int>(entry >> 24), static_cast<int>((entry >> 16) & 0xFF), static_cast<int>((entry >> 8) & 0xFF),
              static_cast<int>(entry & 0xFF)});
}

// One input for the MPLS parser with what it must conclude. Rows that expect a failure fill next
// and nextOffset with 0, and these two are not compared.
struct MPLSCase {
  // Becomes the test name through CaseName, so it must be unique in the table and use only
  // letters, digits and spaces.
  const char* what;
  Bytes bytes;
  tParseResult result;
  tHeaderType next;
  std::uint32_t nextOffset;
  // Compared on failure as well: a label entry that is cut short still reports its 4 bytes.
  std::uint32_t layerSize;
};

class MPLSLookAhead : public testing::TestWithParam<MPLSCase> {};

TEST_P(MPLSLookAhead, DecidesWhatFollows) {
  const auto& c = GetParam();
  Parsed<tMPLSParser> p(c.bytes);
  EXPECT_EQ(p.result, c.result);
  EXPECT_EQ(p.parser.LayerSize(), c.layerSize);
  // After a failed parse there is no next header to rely on, so the anchor is checked on success
  // only.
  if (c.result == prSuccess) {
    EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{c.next, c.nextOffset}));
  }
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test, so
// the spaces are replaced: "control word" runs as control_word. Other punctuation would pass
// through unchanged and be rejected.
std::string CaseName(const testing::TestParamInfo<MPLSCase>& param) {
  std::string name = param.param.what;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Shared by the MPLS and Juniper tests as the Ethernet frame that follows their header.
const Bytes kEthernetIPv4 = test::FrameBuilder().ethernet().ipv4().build();

// An entry without the bottom flag leads to another label. Below the bottom label nothing names
// the payload, so the parser has to look at the bytes: a first nibble of 4 or 6 means IP, and 13
// bytes are too few for a 14-byte Ethernet header. A control word counts as part of the MPLS
// layer, which makes it 4 + 4 = 8 bytes. A bottom label with nothing after it is undersize,
// because there is nothing to look at.
INSTANTIATE_TEST_SUITE_P(
    Table, MPLSLookAhead,
    testing::Values(MPLSCase{"another label", Join(Label(16, 0, false, 64), Label(17, 0, true, 64)), prSuccess,
                             htMPLSUnicast, 4, 4},
                    MPLSCase{"IPv4", Join(Label(16, 0, true, 64), Hex({0x45, 0x00})), prSuccess, htIPv4, 4, 4},
                    MPLSCase{"IPv6", Join(Label(16, 0, true, 64), Hex({0x60, 0x00})), prSuccess, htIPv6, 4, 4},
                    MPLSCase{"short unknown", Join(Label(16, 0, true, 64), Bytes(13, 0x11)), prSuccess,
                             htUnknownPayload, 4, 4},
                    MPLSCase{"control word", Join(Join(Label(16, 0, true, 64), Bytes(4, 0)), kEthernetIPv4), prSuccess,
                             htEthernet, 8, 8},
                    MPLSCase{"Ethernet without control word", Join(Label(16, 0, true, 64), kEthernetIPv4), prSuccess,
                             htEthernet, 4, 4},
                    MPLSCase{"unknown", Join(Label(16, 0, true, 64), Bytes(20, 0x11)), prSuccess, 0, 4, 4},
                    MPLSCase{"label alone", Label(16, 0, true, 64), prFailUndersize, 0, 0, 4},
                    MPLSCase{"three bytes", Hex({0, 1, 0x01}), prFailUndersize, 0, 0, 4}),
    CaseName);

TEST(MPLSParser, StackOfTwoLabelsThenIPv4) {
  // The two entries take their fields to the limits: TTL 255 and 1, and in the second entry all
  // label and experimental bits set, which encodes as 0xFFFFFF01. A wrong shift or mask would show
  // in a neighbouring field.
  const Bytes bytes = Join(Join(Label(1000, 5, false, 255), Label(0xFFFFF, 7, true, 1)), test::FrameBuilder().ipv4().build());
  Parsed<tMPLSParser> first(bytes);
  ASSERT_EQ(first.result, prSuccess);
  EXPECT_EQ(first.parser.MPLSLabel(), 1000u);
  EXPECT_EQ(first.parser.ToSExperimental(), 5);
  EXPECT_FALSE(first.parser.BottomOfStack());
  EXPECT_EQ(first.parser.TTL(), 255);
  EXPECT_EQ(first.parser.OSILayer(), 3);
  EXPECT_EQ(first.parser.NextAnchor(), (tProtocolAnchor{htMPLSUnicast, 4}));
  // One parser handles one label. The second entry needs its own parse at the offset given by the
  // first, and its own anchor is 4 + 4 = 8.
  Parsed<tMPLSParser> second(bytes, 4);
  ASSERT_EQ(second.result, prSuccess);
  EXPECT_EQ(second.parser.MPLSLabel(), 0xFFFFFu);
  EXPECT_EQ(second.parser.ToSExperimental(), 7);
  EXPECT_TRUE(second.parser.BottomOfStack());
  EXPECT_EQ(second.parser.TTL(), 1);
  EXPECT_EQ(second.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 8}));
}

// ---------------------------------------------------------------------------------------------
// Linux cooked capture

TEST(LinuxSLLParser, SixByteAddressIsTheMACAddress) {
  // The 16 bytes are packet type, ARP hardware type and address length (2 bytes each), an 8-byte
  // address field and a 2-byte protocol type. The address uses 6 of its 8 bytes and the rest is
  // padding.
  Parsed<tLinuxSLLParser> p(Hex({0x00, 0x04, 0x00, 0x01, 0x00, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x00, 0x00,
                                 0x08, 0x00, 0x45}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.PacketType(), sptSentByUs);
  EXPECT_EQ(p.parser.ARPHeaderType(), 1);
  EXPECT_EQ(p.parser.LinkLayerAddressLength(), 6);
  EXPECT_EQ(p.parser.MACAddress(), Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  // The whole 8-byte field read as one big-endian number, so the two padding bytes end up as the
  // low 0000.
  EXPECT_EQ(p.parser.LinkLayerAddress(), 0x001A2B3C4D5E0000ull);
  EXPECT_EQ(p.parser.ProtocolType(), 0x0800);
  EXPECT_FALSE(p.parser.ContainsVLANInfo());
  EXPECT_EQ(p.parser.LayerSize(), 16u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 16}));
}

// A 4-byte address is no MAC address, so MACAddress stays zero. LinkLayerAddress still returns all
// 8 bytes of the field, including AA BB CC DD beyond the stated length.
TEST(LinuxSLLParser, OtherAddressLengthsLeaveTheMACAddressZero) {
  Parsed<tLinuxSLLParser> p(Hex({0x00, 0x07, 0x03, 0x0A, 0x00, 0x04, 0xC0, 0xA8, 0x01, 0x02, 0xAA, 0xBB, 0xCC, 0xDD,
                                 0x86, 0xDD}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.PacketType(), sptUnicastToUs);  // 7 is no known packet type
  EXPECT_EQ(p.parser.LinkLayerAddressLength(), 4);
  EXPECT_EQ(p.parser.MACAddress(), tMACAddress{});
  EXPECT_EQ(p.parser.LinkLayerAddress(), 0xC0A80102AABBCCDDull);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv6, 16}));
}

TEST(LinuxSLLParser, TwentyByteFormCarriesAVLANTag) {
  // The value 0x8100 in the last two bytes of the address field (offsets 12 and 13) marks the
  // longer form. The tag word follows at 14, two filler bytes at 16 and the protocol type at 18.
  // The tag 0x6064 splits into priority 3, CFI clear and ID 0x064 = 100.
  const Bytes header = Hex({0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x81, 0x00,
                            0x60, 0x64, 0xAA, 0xBB, 0x08, 0x00});
  Parsed<tLinuxSLLParser> p(Join(header, Hex({0x45})));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.ContainsVLANInfo());
  EXPECT_EQ(p.parser.VLANInfo().priority, 3);
  EXPECT_FALSE(p.parser.VLANInfo().cfi);
  EXPECT_EQ(p.parser.VLANInfo().vlanid, 100u);
  EXPECT_EQ(p.parser.ProtocolType(), 0x0800);
  EXPECT_EQ(p.parser.LayerSize(), 20u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 20}));

  // The same header cut after 18 bytes: the protocol type is missing.
  Parsed<tLinuxSLLParser> cut(Bytes(header.begin(), header.begin() + 18));
  EXPECT_EQ(cut.result, prFailUndersize);
  // The 0x8100 marker lies within the 18 bytes, so the parser already knows that 20 are needed.
  EXPECT_EQ(cut.parser.LayerSize(), 20u);
}

// What a rebuild of the header needs besides the decoded fields: the packet type as on the
// wire (Linux has types above 4) and the two bytes after the tag of the 20-byte form.
TEST(LinuxSLLParser, KeepsTheRawPacketTypeAndTheTagFiller) {
  Parsed<tLinuxSLLParser> loopback(Hex({0x00, 0x05, 0x03, 0x04, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00}));
  ASSERT_EQ(loopback.result, prSuccess);
  // The decoded type falls back to sptUnicastToUs for 5, as it does for 7 above. Only
  // RawPacketType keeps the difference.
  EXPECT_EQ(loopback.parser.PacketType(), sptUnicastToUs);
  EXPECT_EQ(loopback.parser.RawPacketType(), 5);
  Parsed<tLinuxSLLParser> tagged(Hex({0x00, 0x04, 0x00, 0x01, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 0x81, 0x00, 0x20, 0x0A,
                                      0xAA, 0xBB, 0x86, 0xDD}));
  ASSERT_EQ(tagged.result, prSuccess);
  EXPECT_EQ(tagged.parser.RawPacketType(), 4);
  EXPECT_EQ(tagged.parser.VLANTagFiller(), 0xAABB);
  // Priority 1 and ID 10 go back to the word that was on the wire: 0x2000 + 0x000A.
  EXPECT_EQ(tagged.parser.VLANInfo().ToTagControl(), 0x200A);
}

TEST(VLANTagControl, IdAndPriorityAreCutToTheirBits) {
  struct Case {
    t802dot1qData tag;
    std::uint16_t word;
  };
  // The word is priority << 13, CFI as 0x1000 and the low 12 bits of the ID. Row one gives 0x6000
  // + 0x64 = 0x6064, and in row four 0x1FFF is cut to 0xFFF, so 0x2000 + 0xFFF = 0x2FFF.
  const Case cases[] = {
      {{3, false, 100}, 0x6064},
      {{7, true, 4095}, 0xFFFF},
      {{0, false, 4096}, 0x0000},   // an id above 4095 never reaches the CFI or priority bits
      {{1, false, 0x1FFF}, 0x2FFF},
      {{9, false, 1}, 0x2001},      // priority 9 keeps its low 3 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tag.ToTagControl(), c.word) << c.tag.vlanid;
    // Only tags whose fields fit their bits survive the way back. ID 4096 becomes the word 0,
    // which would decode as ID 0 and not equal the original.
    if (c.tag.vlanid <= 0x0FFF && c.tag.priority <= 7) {
      EXPECT_EQ(t802dot1qData::FromTagControl(c.word), c.tag);
    }
  }
}

// A protocol value below 0x0600 is a Linux code in this header, not a length as in Ethernet. Code
// 4 stands for LLC, and 6 must end as unknown payload.
TEST(LinuxSLLParser, LinuxProtocolCodesAreNoEtherTypes) {
  Bytes header = Hex({0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x00, 0x00, 0x00, 0x04});
  Parsed<tLinuxSLLParser> llc(header);
  EXPECT_EQ(llc.parser.NextAnchor(), (tProtocolAnchor{htLLC, 16}));
  header[15] = 0x06;  // would otherwise name the TCP parser
  Parsed<tLinuxSLLParser> other(header);
  EXPECT_EQ(other.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 16}));
  // 15 bytes leave out the last byte of the protocol type, so the header is incomplete.
  Parsed<tLinuxSLLParser> shortHeader(Bytes(header.begin(), header.begin() + 15));
  EXPECT_EQ(shortHeader.result, prFailUndersize);
}

// ---------------------------------------------------------------------------------------------
// Juniper

TEST(JuniperParser, PlausibleOnlyWithTheMagic) {
  // The check needs the three magic bytes and the complete 6-byte fixed part: the last line has
  // the right magic but only 5 bytes.
  EXPECT_TRUE(Parsed<tJuniperParser>(Hex({'M', 'G', 'C', 0x00, 0x00, 0x00})).plausible);
  EXPECT_FALSE(Parsed<tJuniperParser>(Hex({'M', 'G', 'D', 0x00, 0x00, 0x00})).plausible);
  EXPECT_FALSE(Parsed<tJuniperParser>(Hex({'M', 'G', 'C', 0x00, 0x00})).plausible);
}

TEST(JuniperParser, StrippedWithoutExtensionsIsFollowedByIPv4) {
  // Bytes 4-5 hold the extension length only when extensions are flagged.
  Parsed<tJuniperParser> p(Join(Hex({'M', 'G', 'C', 0x03, 0x12, 0x34}), test::FrameBuilder().ipv4().build()));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.MagicNumber(), kJuniperMagic);
  EXPECT_EQ(p.parser.Direction(), pdInbound);
  EXPECT_TRUE(p.parser.Layer2HeaderStripped());
  EXPECT_FALSE(p.parser.ExtensionsPresent());
  // The flags 0x03 mean inbound (0x01) and layer 2 stripped (0x02), without the extension bit
  // 0x80. The 0x1234 in bytes 4-5 is therefore not a length, and the layer stays at 6 bytes.
  EXPECT_EQ(p.parser.ExtensionTotalLength(), 0);
  EXPECT_EQ(p.parser.OSILayer(), 1);
  EXPECT_EQ(p.parser.LayerSize(), 6u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 6}));
}

// Without layer 2 the header names no IP version: the packet's first byte does, and with it the
// link type of a frame that leaves the header out.
TEST(JuniperParser, WhatFollowsAndItsLinkType) {
  const Bytes ipv4 = test::FrameBuilder().ipv4().build();
  const Bytes ipv6 = test::FrameBuilder().ipv6().build();
  struct Case {
    const char* what;
    Bytes frame;
    tProtocolAnchor next;
    std::uint32_t linkType;
  };
  // Link types are 1 for Ethernet, 228 for raw IPv4, 229 for raw IPv6 and 0 where the packet shows
  // no version. In the last two rows the anchor still says IPv4, so only the link type tells that
  // the version is unknown. In the extensions row the packet starts at 6 + 0 + 4 = 10, and the
  // version must be read there, not from the 0x06 at offset 6.
  const Case cases[] = {
      {"Ethernet", Join(Hex({'M', 'G', 'C', 0x01, 0x00, 0x00}), kEthernetIPv4), {htEthernet, 6}, 1},
      {"stripped, IPv4", Join(Hex({'M', 'G', 'C', 0x03, 0x00, 0x00}), ipv4), {htIPv4, 6}, 228},
      {"stripped, IPv6", Join(Hex({'M', 'G', 'C', 0x03, 0x00, 0x00}), ipv6), {htIPv6, 6}, 229},
      {"stripped with extensions, IPv6", Join(Hex({'M', 'G', 'C', 0x83, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00}), ipv6),
       {htIPv6, 10}, 229},
      {"stripped, neither version", Join(Hex({'M', 'G', 'C', 0x03, 0x00, 0x00}), Hex({0x20, 0x00})), {htIPv4, 6}, 0},
      {"stripped, nothing after it", Hex({'M', 'G', 'C', 0x03, 0x00, 0x00}), {htIPv4, 6}, 0},
  };
  for (const Case& c : cases) {
    Parsed<tJuniperParser> p(c.frame);
    // A failed parse ends the whole test here, so the text names the row that stopped it.
    ASSERT_EQ(p.result, prSuccess) << c.what;
    EXPECT_EQ(p.parser.NextAnchor(), c.next) << c.what;
    EXPECT_EQ(p.parser.LinkTypeAfter(), c.linkType) << c.what;
  }
}

TEST(JuniperParser, ReadsTheExtensionItems) {
  // E = 14: type 4 with a little-endian value, a type-0 item (skipped), type 2 with 2 bytes,
  // type 9 without a value.
  const Bytes header = Hex({'M', 'G', 'C', 0x80, 0x00, 0x0E,  //
                            0x04, 0x04, 0x78, 0x56, 0x34, 0x12,    //
                            0x00, 0x00,                            //
                            0x02, 0x02, 0xAA, 0xBB,                //
                            0x09, 0x00});
  Parsed<tJuniperParser> p(Join(header, kEthernetIPv4));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.Direction(), pdOutbound);
  EXPECT_TRUE(p.parser.ExtensionsPresent());
  // The items take 6 + 2 + 4 + 2 = 14 bytes, each with a type byte and a length byte in front of
  // its value. With the 6 fixed bytes the layer is 20 long.
  EXPECT_EQ(p.parser.ExtensionTotalLength(), 14);
  EXPECT_EQ(p.parser.LayerSize(), 20u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htEthernet, 20}));
  const auto& list = p.parser.ExtensionList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (tJuniperExtension{4, 4, 0x12345678u}));
  // The value of the type 2 item is not kept: its type and length are listed and the number stays
  // 0. The type 0 item before it leaves neither an entry nor a diagnostic.
  EXPECT_EQ(list[1], (tJuniperExtension{2, 2, 0}));
  EXPECT_EQ(list[2], (tJuniperExtension{9, 0, 0}));
  EXPECT_EQ(p.parser.getDiagnosticMsgCount(), 0u);
}

TEST(JuniperParser, StrippedWithExtensionsTakesFourMoreBytes) {
  const Bytes header = Hex({'M', 'G', 'C', 0x82, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02});
  Parsed<tJuniperParser> p(Join(header, test::FrameBuilder().ipv4().build()));
  ASSERT_EQ(p.result, prSuccess);
  // 6 fixed bytes, 2 extension bytes (E = 2) and the 4 extra bytes make 12. Without the extra 4
  // the anchor would point at them instead of the IPv4 header.
  EXPECT_EQ(p.parser.LayerSize(), 12u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 12}));
  // The only item is of type 0, which is not listed.
  EXPECT_TRUE(p.parser.ExtensionList().empty());
}

TEST(JuniperParser, TruncatedExtensionListIsUndersize) {
  // E = 40 but only 8 extension bytes were captured.
  Parsed<tJuniperParser> p(Hex({'M', 'G', 'C', 0x80, 0x00, 0x28, 0x04, 0x04, 0x01, 0x02, 0x03, 0x04, 0x01, 0x10}));
  EXPECT_EQ(p.result, prFailUndersize);
  ASSERT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
  // Messages are numbered from 1, so with a count of 1 this is the only one.
  const tDiagnosticMsg msg = p.parser.getDiagnosticMsg(1);
  EXPECT_EQ(msg.id, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH);
  EXPECT_EQ(msg.param1, "Juniper");
  EXPECT_EQ(msg.param3, "40");
  // The frame has 14 bytes, so its last byte is at offset 13.
  EXPECT_EQ(msg.param4, "13");
  EXPECT_EQ(msg.frameindex, 5);
}

TEST(JuniperParser, ItemsAreBoundedByTheExtensionLength) {
  // E = 6: a good item, then one whose length runs past E (into the Ethernet header).
  const Bytes header = Hex({'M', 'G', 'C', 0x80, 0x00, 0x06, 0x01, 0x01, 0x07, 0x05, 0x09, 0x00});
  Parsed<tJuniperParser> p(Join(header, kEthernetIPv4));
  // A bad item does not fail the parse. The layer size comes from E (6 + 6 = 12), so the next
  // header is found even when the item list is broken off.
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.LayerSize(), 12u);
  ASSERT_EQ(p.parser.ExtensionList().size(), 1u);
  EXPECT_EQ(p.parser.ExtensionList()[0], (tJuniperExtension{1, 1, 0}));
  ASSERT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(p.parser.getDiagnosticMsg(1).param1, "Juniper Extensions");
  // 9 is the length that the rejected item claims, while only one byte is left within E.
  EXPECT_EQ(p.parser.getDiagnosticMsg(1).param3, "9");

  // A single leftover byte cannot hold an item header.
  Parsed<tJuniperParser> odd(Join(Hex({'M', 'G', 'C', 0x80, 0x00, 0x03, 0x05, 0x00, 0x07}), kEthernetIPv4));
  ASSERT_EQ(odd.result, prSuccess);
  EXPECT_EQ(odd.parser.ExtensionList().size(), 1u);
  EXPECT_EQ(odd.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(odd.parser.NextAnchor(), (tProtocolAnchor{htEthernet, 9}));
}

TEST(JuniperParser, ShortTypeFourItemIsSkippedWithADiagnostic) {
  // The type 4 item has 2 value bytes where its number needs 4. It is passed over by its own
  // length, so the walk continues exactly at the type 3 item: 4 + 3 bytes fill E = 7.
  const Bytes header = Hex({'M', 'G', 'C', 0x80, 0x00, 0x07, 0x04, 0x02, 0x01, 0x02, 0x03, 0x01, 0x0F});
  Parsed<tJuniperParser> p(Join(header, kEthernetIPv4));
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.ExtensionList().size(), 1u);
  EXPECT_EQ(p.parser.ExtensionList()[0], (tJuniperExtension{3, 1, 0}));
  ASSERT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(p.parser.getDiagnosticMsg(1).id, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH);
}

TEST(JuniperParser, ManyItemsAreAllKept) {
  Bytes header = Hex({'M', 'G', 'C', 0x80, 0x00, 0x28});  // E = 40: twenty empty items
  // The types run from 10 to 29. Starting at 0 would include type 0, which is skipped, and type 4,
  // which needs a 4-byte value, and the count would not be 20.
  for (int i = 0; i < 20; ++i) header = Join(header, Hex({i + 10, 0}));
  Parsed<tJuniperParser> p(Join(header, kEthernetIPv4));
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.ExtensionList().size(), 20u);
  EXPECT_EQ(p.parser.ExtensionList()[19].ExtType, 29);
  EXPECT_TRUE(p.parser.ExtensionList().spilled());
}

// ---------------------------------------------------------------------------------------------
// ARP

TEST(ARPParser, ReadsTheFixedEthernetIPv4Layout) {
  // 8 fixed bytes plus two pairs of a 6-byte MAC and a 4-byte IP address, sender first: 8 + 2 * (6
  // + 4) = 28.
  const Bytes arp = Hex({0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02,  //
                         0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 192, 0, 2, 1,  //
                         0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 192, 0, 2, 200});
  // Padding to 60 bytes puts filler behind the message, which ends at 14 + 28 = 42. The message
  // bytes and the anchor below must stop there and leave the filler out.
  const Bytes bytes = test::FrameBuilder().ethernet().raw({.bytes = arp, .etherType = 0x0806}).padTo(60).build();
  Parsed<tEthernetParser> eth(bytes);
  ASSERT_EQ(eth.parser.NextAnchor(), (tProtocolAnchor{htARP, 14}));
  Parsed<tARPParser> p(bytes, 14);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.HardwareType(), 1);
  EXPECT_EQ(p.parser.ProtocolType(), 0x0800);
  EXPECT_EQ(p.parser.HardwareSize(), 6);
  EXPECT_EQ(p.parser.ProtocolSize(), 4);
  EXPECT_EQ(p.parser.OpCode(), 2);
  EXPECT_EQ(p.parser.SenderMAC(), Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  EXPECT_EQ(p.parser.SenderIP().ValueAsString(), "192.0.2.1");
  EXPECT_EQ(p.parser.SenderIP().MaskBitCount, 32);
  EXPECT_EQ(p.parser.TargetMAC(), Mac({0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}));
  EXPECT_EQ(p.parser.TargetIP().ValueAsString(), "192.0.2.200");
  EXPECT_EQ(p.parser.OSILayer(), 3);
  EXPECT_EQ(p.parser.LayerSize(), 28u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 42}));
  EXPECT_EQ(Bytes(p.parser.MessageBytes().begin(), p.parser.MessageBytes().end()), arp);
  // 41 bytes are one short of the complete message.
  Parsed<tARPParser> cut(Bytes(bytes.begin(), bytes.begin() + 41), 14);
  EXPECT_EQ(cut.result, prFailUndersize);
}

TEST(ARPParser, OtherSizesTakeTheWholeMessageAsFarAsCaptured) {
  struct Case {
    const char* what;
    std::uint8_t hardwareSize, protocolSize;
    std::size_t captured;  // bytes of the message in the frame
    std::uint32_t layer;
    tParseResult result;
  };
  // The message length is 8 + 2 * (hardware size + protocol size): 8 + 2 * 22 = 52, 8 + 2 * 510 =
  // 1028 and 8 + 2 * 8 = 24. In the third row the capture ends first, so the layer shrinks to the
  // 100 captured bytes and the result says truncated. The last row has 40 bytes, of which only 24
  // belong to the message.
  const Case cases[] = {
      {"6 and 16 (IPv6)", 6, 16, 52, 52, prSuccess},
      {"255 and 255", 255, 255, 1028, 1028, prSuccess},
      {"255 and 255, cut by the capture", 255, 255, 100, 100, prFailPayloadTruncated},
      {"4 and 4, shorter than the Ethernet/IPv4 layout", 4, 4, 40, 24, prSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes arp = Hex({0x00, 0x06, 0x86, 0xDD, c.hardwareSize, c.protocolSize, 0x00, 0x01});
    // Fills the address part with 0x42 up to the captured length, which must be at least the 8
    // fixed bytes.
    arp.resize(c.captured, 0x42);
    Parsed<tARPParser> p(arp);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.parser.LayerSize(), c.layer);
    EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, c.layer}));
    EXPECT_EQ(p.parser.MessageBytes().size(), c.layer);
  }
}

// ---------------------------------------------------------------------------------------------
// Every parser on every cut of valid headers: undersize or success, never a read past the
// captured bytes (the frames are exact-size heap blocks), and on success the layer lies inside
// the frame with the next header right after it.

template <class P>
void CheckEveryPrefix(const Bytes& bytes) {
  // Both ends count: length 0 is the empty frame and the last pass is the complete input.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    Parsed<P> p(prefix);
    if (p.result == prSuccess) {
      EXPECT_LE(p.parser.LayerSize(), length);
      // The anchor is an absolute offset. It can be compared with the layer size only because the
      // parse starts at offset 0.
      EXPECT_EQ(p.parser.NextAnchor().Offset, p.parser.LayerSize()) << "length " << length;
    } else {
      // No other failure is accepted, so the input must not be one that yields
      // prFailPayloadTruncated when cut, such as an ARP message with large address sizes.
      EXPECT_EQ(p.result, prFailUndersize) << "length " << length;
    }
  }
}

TEST(LinkLayerParsers, EveryCutOfAHeaderIsSafe) {
  // Flags 0x82 with E = 6 give the longest form of the fixed part: 6 bytes, one type 4 item of 6
  // bytes and the 4 extra bytes of a stripped frame, 16 in all before the IPv4 header.
  const Bytes juniper = Join(Hex({'M', 'G', 'C', 0x82, 0x00, 0x06, 0x04, 0x04, 1, 2, 3, 4, 0, 0, 0, 2}),
                             test::FrameBuilder().ipv4().build());
  CheckEveryPrefix<tEthernetParser>(test::FrameBuilder().ethernet().ipv4().build());
  CheckEveryPrefix<tLLCParser>(Hex({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}));
  CheckEveryPrefix<t802dot1qParser>(Hex({0x00, 0x0A, 0x08, 0x00}));
  // The look-ahead sees more bytes with each longer cut, so what it decides can change on the way.
  // The complete input is the table's control word case with an 8-byte layer.
  CheckEveryPrefix<tMPLSParser>(Join(Join(Label(16, 0, true, 64), Bytes(4, 0)), kEthernetIPv4));
  CheckEveryPrefix<tLinuxSLLParser>(Hex({0, 0, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0x81, 0x00, 0, 5, 0, 0, 0x08, 0x00}));
  CheckEveryPrefix<tJuniperParser>(juniper);
  // With both address sizes 0 the length formula gives 8 bytes, so no cut can end inside an
  // address part and count as truncated.
  CheckEveryPrefix<tARPParser>(Bytes(28, 0));
}

}  // namespace
}  // namespace vvd
