// The link-layer assemblers: fields to bytes (one table), filled from their parsers, and the
// layouts they must not force on headers they cannot describe.
#include "assembly/link_layer_assemblers.h"

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembler_test_support.h"
#include "parser/parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Assembled;
using test::FromHex;
using test::Mac;

// The high byte of the value comes first on the wire: 0xC0000201 is written as c0 00 02 01.
tIPv4Address V4(std::uint32_t value) {
  tIPv4Address address;
  address.ValueAsLong = value;
  return address;
}

// One header made from setters alone. The build function runs inside the test, not when the table
// is set up, and expected may hold blanks that group the digits.
struct LayoutCase {
  const char* what;
  std::function<Bytes()> build;
  std::string expected;  // hex
};

const LayoutCase kLayouts[] = {
    {"Ethernet: destination first although the source is the first field",
     [] {
       tEthernetAssembler a;
       a.setSourceAddress(Mac({0x00, 0x66, 0x77, 0x88, 0x99, 0xAA}));
       a.setDestinationAddress(Mac({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
       a.setEtherTypeLength(0x86DD);
       return Assembled(a);
     },
     "001122334455" "0066778899aa" "86dd"},
    {"VLAN tag: priority, CFI, id", [] {
       // Priority 5 in the top three bits is 0xA000, CFI is 0x1000 and id 100 is 0x064, together
       // 0xB064.
       t802dot1qAssembler a;
       a.setPriority(5);
       a.setCFI(true);
       a.setVLANID(100);
       a.setEtherType(0x0800);
       return Assembled(a);
     },
     "b0640800"},
    {"VLAN tag: an id above 4095 is cut to 12 bits and leaves priority and CFI alone", [] {
       t802dot1qAssembler a;
       a.setPriority(1);
       // 4103 cut to 12 bits is 7. Uncut, its bit 12 would land on CFI and give 0x3007 instead of
       // 0x2007.
       a.setVLANID(4096 + 7);
       a.setEtherType(0x86DD);
       return Assembled(a);
     },
     "200786dd"},
    {"LLC without SNAP", [] {
       tLLCAssembler a;
       a.setDSAP(0x42);
       a.setSSAP(0x42);
       a.setControl(0x03);
       a.setProtocolType(0x0800);  // not written without SNAP
       return Assembled(a);
     },
     "424203"},
    {"LLC: DSAP 0xAA writes SNAP even when SSAP is not 0xAA", [] {
       // DSAP alone decides on the SNAP form, which adds 3 bytes of vendor code and 2 of protocol
       // type to the 3 of LLC.
       tLLCAssembler a;
       a.setDSAP(0xAA);
       a.setSSAP(0x42);
       a.setControl(0x03);
       a.setVendorCode({0x00, 0x00, 0x0C});
       a.setProtocolType(0x2000);
       return Assembled(a);
     },
     "aa420300000c2000"},
    {"ARP request for Ethernet and IPv4", [] {
       // The target MAC is left unset and comes out as six zero bytes. The whole is 8 + 2 * (6 +
       // 4) = 28 bytes.
       tARPAssembler a;
       a.setHardwareType(1);
       a.setProtocolType(0x0800);
       a.setHardwareSize(6);
       a.setProtocolSize(4);
       a.setOpCode(1);
       a.setSenderMAC(Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
       a.setSenderIP(V4(0xC0000201));
       a.setTargetIP(V4(0xC00002C8));
       return Assembled(a);
     },
     "0001080006040001001a2b3c4d5ec0000201000000000000c00002c8"},
    {"ARP made with other sizes is written by the held sizes", [] {
       tARPAssembler a;
       a.setHardwareType(6);
       a.setProtocolType(0x0800);
       a.setHardwareSize(8);  // two zero bytes after each MAC address
       a.setProtocolSize(4);
       a.setOpCode(2);
       a.setSenderMAC(Mac({1, 2, 3, 4, 5, 6}));
       a.setSenderIP(V4(0x0A000001));
       a.setTargetMAC(Mac({7, 8, 9, 10, 11, 12}));
       a.setTargetIP(V4(0x0A000002));
       return Assembled(a);
     },
     "0006080008040002" "0102030405060000" "0a000001" "0708090a0b0c0000" "0a000002"},
    {"MPLS entry", [] {
       // Label 16 shifted by 12 is 0x10000, experimental 5 shifted by 9 is 0xA00, bottom of stack
       // is 0x100 and the TTL 0x40: 0x00010B40.
       tMPLSAssembler a;
       a.setMPLSLabel(16);
       a.setToSExperimental(5);
       a.setBottomOfStack(true);
       a.setTTL(64);
       return Assembled(a);
     },
     "00010b40"},
    {"MPLS entry: label and experimental bits cut to their widths", [] {
       // 0x100001 cut to 20 bits is 1, and 9 cut to 3 bits is 1. Without the cut, the extra bit of
       // the 9 would run into the label.
       tMPLSAssembler a;
       a.setMPLSLabel(0x100001);
       a.setToSExperimental(9);
       a.setTTL(1);
       return Assembled(a);
     },
     "00001201"},
    {"MPLS entry with a pseudowire control word", [] {
       // The control word is four zero bytes behind the entry, so the layer grows from 4 to 8
       // bytes.
       tMPLSAssembler a;
       a.setMPLSLabel(1);
       a.setBottomOfStack(true);
       a.setTTL(255);
       a.setHasControlWord(true);
       return Assembled(a);
     },
     "000011ff00000000"},
    {"cooked header with a MAC address: length 6, two zero bytes after it", [] {
       tLinuxSLLAssembler a;
       a.setPacketType(sptSentByUs);
       a.setARPHeaderType(1);
       // Fills all eight address bytes first, so the test shows that setMACAddress also clears the
       // two bytes a MAC address does not use.
       a.setLinkLayerAddress(0xFFFFFFFFFFFFFFFFull);
       a.setMACAddress(Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
       a.setProtocolType(0x0800);
       return Assembled(a);
     },
     "000400010006001a2b3c4d5e00000800"},
    {"cooked header in its 20-byte form carrying a VLAN tag", [] {
       // The tag takes the place of the two unused address bytes: 8100, then 0x6064 for priority 3
       // and id 100, then two filler bytes before the protocol type. That makes 20 bytes instead
       // of 16.
       tLinuxSLLAssembler a;
       a.setRawPacketType(0);
       a.setARPHeaderType(1);
       a.setMACAddress(Mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
       a.setContainsVLANInfo(true);
       a.setVLANInfo({3, false, 100});
       a.setProtocolType(0x86DD);
       return Assembled(a);
     },
     "000000010006001a2b3c4d5e8100606400 0086dd"},
};

std::string Compact(std::string hex) {
  std::erase(hex, ' ');
  return hex;
}

TEST(LinkLayerAssemblers, FieldsToBytes) {
  for (const LayoutCase& c : kLayouts) EXPECT_EQ(c.build(), FromHex(Compact(c.expected))) << c.what;
}

// Every header parsed and written back unchanged gives its bytes: the forms the fields describe
// and the ones they do not (raw packet types, the tag filler, ARP of other sizes).
TEST(LinkLayerAssemblers, ParsedHeadersComeBackUnchanged) {
  struct Case {
    const char* what;
    std::string hex;
    std::function<Bytes(const Bytes&)> rebuild;
  };
  // Makes the round trip for one parser and assembler pair. The types travel in std::type_identity
  // arguments, and the returned lambdas all fit the one std::function type of the table.
  const auto with = [](auto parserTag, auto assemblerTag) {
    using P = typename decltype(parserTag)::type;
    using A = typename decltype(assemblerTag)::type;
    return [](const Bytes& bytes) {
      test::ParsedAt<P, 1> parsed(bytes);
      // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void and
      // this lambda returns bytes.
      EXPECT_EQ(parsed.result, prSuccess);
      A assembler;
      assembler.CopyFromParser(parsed.parser);
      return Assembled(assembler);
    };
  };
  const Case cases[] = {
      {"Ethernet", "00112233445500665778899a0800",
       with(std::type_identity<tEthernetParser>{}, std::type_identity<tEthernetAssembler>{})},
      {"802.3 length", "ffffffffffff0011223344550026",
       with(std::type_identity<tEthernetParser>{}, std::type_identity<tEthernetAssembler>{})},
      {"VLAN with CFI and priority 7", "f0058100", with(std::type_identity<t802dot1qParser>{}, std::type_identity<t802dot1qAssembler>{})},
      {"LLC", "f0f003", with(std::type_identity<tLLCParser>{}, std::type_identity<tLLCAssembler>{})},
      {"LLC SNAP", "aaaa030000000800", with(std::type_identity<tLLCParser>{}, std::type_identity<tLLCAssembler>{})},
      {"MPLS", "0006413f45", with(std::type_identity<tMPLSParser>{}, std::type_identity<tMPLSAssembler>{})},
      {"cooked, loopback packet type 5", "000503040006010203040506000008 00",
       with(std::type_identity<tLinuxSLLParser>{}, std::type_identity<tLinuxSLLAssembler>{})},
      {"cooked, 4-byte address", "00070300 00 04 c0a80102aabbccdd86dd",
       with(std::type_identity<tLinuxSLLParser>{}, std::type_identity<tLinuxSLLAssembler>{})},
      {"cooked, VLAN form with a filler", "0004000100060102030405068100200aaabb86dd",
       with(std::type_identity<tLinuxSLLParser>{}, std::type_identity<tLinuxSLLAssembler>{})},
      {"ARP", "0001080006040002001a2b3c4d5ec0000201667788 99aabbc00002c8",
       with(std::type_identity<tARPParser>{}, std::type_identity<tARPAssembler>{})},
      // IEEE 1394 hardware (size 16): the fields do not describe it; never forced into the
      // Ethernet/IPv4 layout. The message is its 48 bytes; what follows is not the layer's.
      {"ARP for other sizes",
       "0018080010040001" "00112233445566778899aabbccddeeff" "c0a80001" "ffeeddccbbaa99887766554433221100" "c0a80002"
       "00000000",
       with(std::type_identity<tARPParser>{}, std::type_identity<tARPAssembler>{})},
  };
  for (const Case& c : cases) {
    const Bytes bytes = FromHex(Compact(c.hex));
    // MPLS reads one byte past its entry; the parser's layer is what comes back.
    Bytes expected = bytes;
    // These two exceptions are found by the text of the row, so renaming a row in the table means
    // changing it here too.
    if (std::string(c.what) == "MPLS") expected.pop_back();
    // 8 + 2 * (16 + 4) = 48 bytes of message; the four zero bytes after it are not written back.
    if (std::string(c.what) == "ARP for other sizes") expected.resize(48);
    EXPECT_EQ(c.rebuild(bytes), expected) << c.what;
  }
}

TEST(LinkLayerAssemblers, ARPOfOtherSizesKeepsItsBytesWhateverTheAddressFieldsSay) {
  const Bytes bytes = FromHex("0018080010040001" "00112233445566778899aabbccddeeff" "c0a80001"
                              "ffeeddccbbaa99887766554433221100" "c0a80002");
  test::ParsedAt<tARPParser, 1> parsed(bytes);
  ASSERT_EQ(parsed.result, prSuccess);
  tARPAssembler assembler;
  assembler.CopyFromParser(parsed.parser);
  // Hardware size 16 rules out the Ethernet and IPv4 layout, so the assembler writes the bytes it
  // took from the parser and the address setters have no effect.
  EXPECT_FALSE(assembler.IsEthernetIPv4());
  EXPECT_TRUE(assembler.WritesParsedBytes());
  assembler.setSenderMAC(Mac({9, 9, 9, 9, 9, 9}));  // no field of this message
  EXPECT_EQ(Assembled(assembler), bytes);
  // Cleared, every address byte is zero; types, sizes and op code stay.
  assembler.clearParsedAddresses();
  Bytes cleared(bytes.begin(), bytes.begin() + 8);
  // The 40 bytes behind the eight-byte start become zero, and the message keeps its length.
  cleared.resize(bytes.size(), 0);
  EXPECT_EQ(Assembled(assembler), cleared);
}

TEST(LinkLayerAssemblers, ARPOfTheLargestSizesComesBackWhole) {
  // Both size bytes are 0xFF, the most they can hold, so the message is 8 + 4 * 255 = 1028 bytes.
  Bytes bytes = FromHex("ffff0800ffff0002");
  // The values run from 1 to 251 and repeat out of step with the 255-byte addresses. No byte is
  // zero and the four addresses differ, so a lost, cut or swapped one would show.
  for (std::size_t i = 0; i < 4 * 255; ++i) bytes.push_back(static_cast<std::uint8_t>(1 + i % 251));
  ASSERT_EQ(bytes.size(), tARPParser::kMaxMessageLength);
  test::ParsedAt<tARPParser, 1> parsed(bytes);
  ASSERT_EQ(parsed.result, prSuccess);
  tARPAssembler assembler;
  assembler.CopyFromParser(parsed.parser);
  EXPECT_EQ(Assembled(assembler), bytes);
}

TEST(LinkLayerAssemblers, EthernetFromAParserWithANewType) {
  const Bytes bytes = FromHex("00112233445500665778899a0800");
  test::ParsedAt<tEthernetParser, 1> parsed(bytes);
  tEthernetAssembler assembler;
  assembler.CopyFromParser(parsed.parser);
  // A setter called after CopyFromParser replaces the copied field, and both addresses stay as
  // parsed. In the other order the copy would bring back 0x0800.
  assembler.setEtherTypeLength(0x86DD);
  EXPECT_EQ(Assembled(assembler), FromHex("00112233445500665778899a86dd"));
}

}  // namespace
}  // namespace vvd
