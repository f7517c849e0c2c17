/*
 * Checks the DHCPv4 decoder on messages put together in memory. Most tests join options made by
 * Option and TextOption, append them to the fixed part from Message, and hand the bytes to Parsed,
 * which parses them in its constructor; the test then reads the result, the parser's fields and
 * the ids of the diagnostic messages. Many cases turn on one boundary: options, names and padding
 * are read inside the section given to the parser, even where the frame holds more bytes. Damaged
 * options leave the result at prSuccess and show up as messages, while a fixed part that does not
 * fit fails the parse. The tests share no state.
 */
#include "parser/dhcp_parser.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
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

// Parses bytes as a DHCP message at offset with the given section length (default: to the end
// of the bytes).
struct Parsed {
  // The offset must not exceed the size of bytes: the subtraction is unsigned and would wrap to a
  // huge section. Section length and captured length go to the parser separately, so a test can
  // make the section end before the frame does, or claim more than was captured.
  explicit Parsed(const Bytes& bytes, std::uint32_t offset = 0, std::int64_t section = -1)
      : frame(bytes),
        parser(frame.span(), offset,
               section < 0 ? static_cast<std::uint32_t>(bytes.size() - offset) : static_cast<std::uint32_t>(section),
               static_cast<std::uint32_t>(bytes.size()), 9) {
    result = parser.parse();
  }
  // Must stay declared before parser: members are built in the order of their declaration, and
  // parser is built from frame.span().
  HeapFrame frame;
  tDHCPv4Parser parser;
  tParseResult result = prNotParsed;

  // Keeps the order of the messages, so that comparing the whole list also catches a message too
  // many.
  std::vector<std::int32_t> messageIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& msg : parser.DiagnosticMessages()) ids.push_back(msg.id);
    return ids;
  }
};

// Writes code, length, data. The length is a single byte, so data must not exceed 255 bytes: 256
// would be written as length 0. The end option has no length byte, which is why the tests write it
// as Hex({255}) instead.
Bytes Option(std::uint8_t code, const Bytes& data) {
  Bytes out = {code, static_cast<std::uint8_t>(data.size())};
  return Join(out, data);
}

// Only the characters of the text are written, with no terminating zero, so the option's length
// alone ends it.
Bytes TextOption(std::uint8_t code, std::string_view text) {
  return Option(code, Bytes(text.begin(), text.end()));
}

// The fixed 240 bytes of a request from 00:0C:29:AA:BB:CC with transaction 0x3903F326,
// then the options given.
Bytes Message(const Bytes& options, std::uint8_t op = 1, Bytes seconds = {0x00, 0x00}) {
  // What is not set below stays zero. The two names rely on this: the zeros behind them end their
  // text inside the longer fields.
  Bytes out(240, 0);
  out[0] = op;
  out[1] = 1;
  out[2] = 6;
  out[4] = 0x39, out[5] = 0x03, out[6] = 0xF3, out[7] = 0x26;
  // A caller's seconds must hold at least two bytes, as both are read unchecked.
  out[8] = seconds[0], out[9] = seconds[1];
  // The highest bit of the 16-bit flags field, which the parser reports as dfBroadcast.
  out[10] = 0x80;
  out[12] = 10, out[13] = 0, out[14] = 0, out[15] = 7;  // client address
  out[16] = 10, out[19] = 8;                             // your address
  out[20] = 10, out[23] = 1;                             // server address
  out[24] = 10, out[27] = 254;                           // relay address
  const Bytes mac = {0x00, 0x0C, 0x29, 0xAA, 0xBB, 0xCC};
  std::copy(mac.begin(), mac.end(), out.begin() + 28);
  // The first byte after the six of the hardware address (28 to 33). Being non-zero, it shows that
  // the rest of the field is kept as padding and not taken into the address.
  out[34] = 0xEE;
  const std::string server = "bootserver";
  std::copy(server.begin(), server.end(), out.begin() + 44);
  const std::string file = "pxelinux.0";
  std::copy(file.begin(), file.end(), out.begin() + 108);
  // The cookie fills bytes 236 to 239, so the options start at 240.
  out[236] = 0x63, out[237] = 0x82, out[238] = 0x53, out[239] = 0x63;
  return Join(out, options);
}

tIPv4Address IP(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  tIPv4Address address;
  address.ValueAsLong = std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
  return address;
}

// ---------------------------------------------------------------------------------------------

TEST(DHCPv4Parser, DiscoverWithTheUsualOptions) {
  const Bytes options = Join(Join(Join(Option(53, {1}), Option(61, {1, 0x00, 0x0C, 0x29, 0xAA, 0xBB, 0xCC})),
                                  Option(55, {1, 3, 6, 15})),
                             Hex({255}));
  const Bytes bytes = Message(options);
  Parsed p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 5);
  EXPECT_EQ(p.parser.MessageOpCode(), docBootRequest);
  EXPECT_EQ(p.parser.HardwareAddressType(), 1);
  EXPECT_EQ(p.parser.HardwareAddressLength(), 6);
  EXPECT_EQ(p.parser.TransactionID(), 0x3903F326u);
  EXPECT_EQ(p.parser.Flags(), dfBroadcast);
  EXPECT_EQ(p.parser.ClientIPAddress(), IP(10, 0, 0, 7));
  EXPECT_EQ(p.parser.YourClientIPAddress(), IP(10, 0, 0, 8));
  EXPECT_EQ(p.parser.ServerIPAddress(), IP(10, 0, 0, 1));
  EXPECT_EQ(p.parser.RelayIPAddress(), IP(10, 0, 0, 254));
  EXPECT_EQ(p.parser.ClientHWAddress().asString(), "00:0C:29:AA:BB:CC");
  EXPECT_EQ(p.parser.ClientHWPadding()[0], 0xEE);
  EXPECT_EQ(p.parser.ServerHostName(), "bootserver");
  EXPECT_EQ(p.parser.BootFileName(), "pxelinux.0");
  EXPECT_EQ(p.parser.MagicCookie(), 0x63825363u);
  EXPECT_EQ(p.parser.DHCPMessageType(), dmtDiscover);
  // The option's first data byte is the hardware type. It lands in numberbyte, checked below, and
  // the address is made of the six bytes after it.
  EXPECT_EQ(p.parser.DHCPClientIdentifier().asString(), "00:0C:29:AA:BB:CC");
  const auto& list = p.parser.OptionList();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Code, 53);
  EXPECT_EQ(list[1].numberbyte, 1);
  EXPECT_EQ(Bytes(list[2].ParamReqList.begin(), list[2].ParamReqList.end()), Hex({1, 3, 6, 15}));
  // Offsets count from the start of the frame: option 53 takes 2 + 1 bytes and option 61 takes 2 +
  // 7, so option 55 starts at 252.
  EXPECT_EQ(list[2].Offset, 240u + 3 + 9);
  // The end option gets an entry of its own, so the list holds one more than the options that
  // carry data.
  EXPECT_EQ(list[3].Code, 255);
  EXPECT_EQ(p.parser.LayerSize(), bytes.size());
  EXPECT_EQ(p.parser.PaddingSize(), 0u);
  // Nothing follows DHCP, so the anchor has no next header and points just past the message, here
  // 240 + 3 + 9 + 6 + 1 = 259.
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, static_cast<std::uint32_t>(bytes.size())}));
  EXPECT_TRUE(p.messageIds().empty());
}

TEST(DHCPv4Parser, LastOptionEndingOnTheSectionsLastByteIsKept) {
  // No end option: the host name ends exactly where the section ends.
  const Bytes bytes = Message(Join(Option(53, {1}), TextOption(12, "laptop-anna")));
  // The message is 240 + 3 + 13 = 256 bytes long, and the host name's last letter is byte 255. A
  // bounds check off by one would drop the option.
  Parsed p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.OptionList().size(), 2u);
  EXPECT_EQ(p.parser.DHCPHostName().FullFQDN, "laptop-anna");
  EXPECT_EQ(p.parser.OptionList()[1].FQDNCount, 1);
  EXPECT_EQ(p.parser.LayerSize(), bytes.size());
  // The missing end option is reported, no option is.
  EXPECT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_PARSER_OUT_OF_DATA}));
}

TEST(DHCPv4Parser, SecondsInEitherByteOrder) {
  const std::pair<Bytes, std::uint16_t> table[] = {
      {{0x00, 0x05}, 5}, {{0x05, 0x00}, 5}, {{0x01, 0x00}, 1}, {{0x01, 0x02}, 0x0102}, {{0x00, 0xFF}, 0x00FF}};
  // The bytes count as swapped when the second is zero and the first is not: 05 00 is 5 and not
  // 1280. With both set, as in 01 02, the network order holds and gives 258. It follows that 01 00
  // reads as 1, never as 256.
  for (const auto& [seconds, expected] : table) {
    Parsed p(Message(Hex({255}), 1, seconds));
    ASSERT_EQ(p.result, prSuccess);
    EXPECT_EQ(p.parser.Seconds(), expected) << int(seconds[0]) << " " << int(seconds[1]);
  }
}

TEST(DHCPv4Parser, AcknowledgeWithTimesAndAddresses) {
  Bytes options = Option(53, {5});
  options = Join(options, Option(54, {10, 0, 0, 1}));
  // 0x00015180 is 86400 seconds, one day. The two times after it are half of that (43200) and
  // seven eighths (75600).
  options = Join(options, Option(51, {0x00, 0x01, 0x51, 0x80}));
  options = Join(options, Option(58, {0x00, 0x00, 0xA8, 0xC0}));
  options = Join(options, Option(59, {0x00, 0x01, 0x27, 0x50}));
  options = Join(options, Option(1, {255, 255, 255, 0}));
  options = Join(options, Option(3, {10, 0, 0, 1, 10, 0, 0, 2}));
  options = Join(options, Option(42, {10, 0, 0, 123}));
  options = Join(options, Option(50, {10, 0, 0, 8}));
  options = Join(options, Option(57, {0x05, 0xDC}));
  options = Join(options, TextOption(56, "lease granted"));
  // The explicit length of 11 carries the zero and the two letters behind it into the option;
  // without it the view would end at the zero. The parser has to cut the text there itself.
  options = Join(options, TextOption(60, std::string_view("MSFT 5.0\0xx", 11)));
  options = Join(options, Option(46, {8}));
  options = Join(options, Option(77, {1, 2, 3}));  // unknown: walked, not kept
  options = Join(options, Hex({255}));
  Parsed p(Message(options, 2));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.MessageOpCode(), docBootReply);
  EXPECT_EQ(p.parser.DHCPMessageType(), dmtAcknowledge);
  EXPECT_EQ(p.parser.DHCPServerIdentifier(), IP(10, 0, 0, 1));
  EXPECT_EQ(p.parser.DHCPLeaseTime(), 86400u);
  EXPECT_EQ(p.parser.DHCPSubnetMask(), IP(255, 255, 255, 0));
  // The option lists two routers. This accessor gives the first, and the option's own entry,
  // list[6], keeps both.
  EXPECT_EQ(p.parser.DHCPRouter(), IP(10, 0, 0, 1));
  ASSERT_EQ(p.parser.DHCPNTPServers().size(), 1u);
  EXPECT_EQ(p.parser.DHCPNTPServers()[0], IP(10, 0, 0, 123));
  EXPECT_EQ(p.parser.DHCPRequestedIPAddress(), IP(10, 0, 0, 8));
  EXPECT_EQ(p.parser.DHCPMaxMessageSize(), 1500);
  EXPECT_EQ(p.parser.DHCPOptionalMessage(), "lease granted");
  const auto& list = p.parser.OptionList();
  // Fifteen options were written and the unknown 77 leaves no entry, so the end option sits at
  // index 13. The indices below follow the order of writing.
  ASSERT_EQ(list.size(), 14u);
  EXPECT_EQ(list[3].numberlongword, 43200u);
  EXPECT_EQ(list[4].numberlongword, 75600u);
  EXPECT_EQ(list[6].addresscount, 2);
  EXPECT_EQ(list[6].addresslist[1], IP(10, 0, 0, 2));
  EXPECT_EQ(list[11].text, "MSFT 5.0");
  EXPECT_EQ(list[12].numberbyte, 8);
  EXPECT_EQ(list[13].Code, 255);
}

TEST(DHCPv4Parser, DomainNameWithoutHostName) {
  Parsed p(Message(Join(TextOption(15, "corp.example.com"), Hex({255}))));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.DHCPDomainName().FullFQDN, "corp.example.com");
  EXPECT_EQ(p.parser.DHCPDomainName().ElementCount, 3);
  // The domain name must not stand in for a host name the message does not carry.
  EXPECT_EQ(p.parser.DHCPHostName().FullFQDN, "");
}

TEST(DHCPv4Parser, AddressOptionKeepsEveryAddress) {
  // 64 bytes: sixteen name servers.
  Bytes servers;
  for (std::uint8_t i = 1; i <= 16; ++i) servers = Join(servers, Hex({192, 168, 1, i}));
  Parsed p(Message(Join(Option(6, servers), Hex({255}))));
  ASSERT_EQ(p.result, prSuccess);
  // All sixteen are kept: the limit of ten that holds for lists of names does not apply to
  // addresses.
  ASSERT_EQ(p.parser.DHCPNameServers().size(), 16u);
  EXPECT_EQ(p.parser.DHCPNameServers()[0], IP(192, 168, 1, 1));
  EXPECT_EQ(p.parser.DHCPNameServers()[15], IP(192, 168, 1, 16));
  EXPECT_EQ(p.parser.OptionList()[0].addresscount, 16);
  // A length that is not a multiple of 4: the trailing bytes are no address.
  Parsed odd(Message(Join(Option(4, {1, 2, 3, 4, 5, 6}), Hex({255}))));
  ASSERT_EQ(odd.result, prSuccess);
  EXPECT_EQ(odd.parser.OptionList()[0].addresslist.size(), 1u);
}

// An option with fewer data bytes than its code needs, down to none at all.
struct ShortOptionCase {
  std::uint8_t code;
  Bytes data;
};

class ShortOptions : public testing::TestWithParam<ShortOptionCase> {};

TEST_P(ShortOptions, AreKeptRawAndReported) {
  const ShortOptionCase& c = GetParam();
  // A whole option 53 follows the short one, so its value shows whether the walk found the next
  // option. In the row where 53 itself is the short one, the second 53 supplies the type.
  Parsed p(Message(Join(Join(Option(c.code, c.data), Option(53, {3})), Hex({255}))));
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.OptionList().size(), 3u);
  const tDHCPv4OptionHdr& option = p.parser.OptionList()[0];
  EXPECT_EQ(option.Code, c.code);
  EXPECT_EQ(Bytes(option.Value.begin(), option.Value.end()), c.data);
  // No address is made from part of its bytes.
  EXPECT_EQ(option.addresscount, 0);
  EXPECT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_PARSER_OUT_OF_DATA_FOR_LENGTH}));
  // The walk went on.
  EXPECT_EQ(p.parser.DHCPMessageType(), dmtRequest);
  // Fields fed by a short option keep their defaults: two bytes of 255 must not turn into half a
  // mask.
  EXPECT_EQ(p.parser.DHCPSubnetMask(), tIPv4Address{});
  EXPECT_EQ(p.parser.DHCPLeaseTime(), 0u);
}

// Examples of what is lacking: the mask (1) has two of its four bytes, the lease time (51) three
// of four, the message size (57) one of two, and the client identifier (61) a type with only two
// bytes of the address.
INSTANTIATE_TEST_SUITE_P(Table, ShortOptions,
                         testing::Values(ShortOptionCase{1, {255, 255}}, ShortOptionCase{54, {}},
                                         ShortOptionCase{51, {0, 1, 2}}, ShortOptionCase{53, {}},
                                         ShortOptionCase{57, {5}}, ShortOptionCase{61, {1, 0, 0x0C}},
                                         ShortOptionCase{81, {0, 0}}, ShortOptionCase{120, {}},
                                         ShortOptionCase{52, {}}));

TEST(DHCPv4Parser, OptionRunningPastTheSectionEndsTheWalk) {
  // The host name claims 20 bytes, 5 are there; the section ends with the frame.
  const Bytes bytes = Message(Join(Option(53, {1}), Hex({12, 20, 'a', 'b', 'c', 'd', 'e'})));
  Parsed p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  // The host name is dropped whole and not shortened to the five bytes present.
  EXPECT_EQ(p.parser.OptionList().size(), 1u);
  EXPECT_EQ(p.parser.DHCPHostName().FullFQDN, "");
  EXPECT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_PARSER_OUT_OF_DATA_FOR_LENGTH}));
  // The same option inside a longer frame, but the section (the UDP payload) ends first.
  const Bytes longer = Join(bytes, Bytes(30, 'z'));
  // Here the frame does hold the 20 bytes claimed, 5 letters and 30 times z, so a check against
  // the frame instead of the section would accept the option.
  Parsed q(longer, 0, static_cast<std::int64_t>(bytes.size()));
  ASSERT_EQ(q.result, prSuccess);
  EXPECT_EQ(q.parser.OptionList().size(), 1u);
  EXPECT_EQ(q.parser.LastOffset(), bytes.size());
  // A length byte outside the section.
  Parsed r(Message(Join(Option(53, {1}), Hex({12}))));
  // With no length byte to read, the message is the one for a missing end option, not the one for
  // a length that is too large.
  EXPECT_EQ(r.messageIds(), (std::vector<std::int32_t>{MSG_PARSER_OUT_OF_DATA}));
}

TEST(DHCPv4Parser, FixedPartMustLieInsideTheSection) {
  EXPECT_EQ(Parsed(Bytes(239, 0)).result, prFailUndersize);
  // Zeros alone are enough for success: neither a wrong cookie nor the lack of options fails the
  // parse, only the size does.
  EXPECT_EQ(Parsed(Bytes(240, 0)).result, prSuccess);
  // 300 captured bytes, but the section holds only 200 of them.
  EXPECT_EQ(Parsed(Bytes(300, 0), 0, 200).result, prFailUndersize);
  // A section longer than the captured bytes is cut to them.
  Parsed cut(Message(Join(Option(53, {1}), Hex({255}))), 0, 1000);
  ASSERT_EQ(cut.result, prSuccess);
  // 240 + 3 + 1 bytes, and not the 1000 claimed.
  EXPECT_EQ(cut.parser.LayerSize(), 244u);
}

TEST(DHCPv4Parser, PaddingInsideTheSection) {
  // The usual zero padding to 300 bytes after the end option; an Ethernet trailer after the
  // section is not the message's.
  const Bytes message = Join(Message(Join(Option(53, {1}), Hex({255}))), Bytes(56, 0));
  // The 42 bytes in front tell relative sizes from absolute positions: the layer is 300 bytes
  // long, but the next anchor is at 42 + 300 = 342.
  const Bytes frame = Join(Bytes(42, 0x11), Join(message, Hex({0xDE, 0xAD, 0xBE, 0xEF})));
  Parsed p(frame, 42, static_cast<std::int64_t>(message.size()));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.PaddingSize(), 56u);
  EXPECT_EQ(p.parser.LayerSize(), 300u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 342}));
  // A section that reaches the frame's end with four non-zero last bytes: those are taken
  // for a frame check sequence.
  const Bytes withFcs = Join(Join(Bytes(42, 0x11), message), Hex({0xDE, 0xAD, 0xBE, 0xEF}));
  // With the default length the section is 304 bytes. Its last four go to the frame check
  // sequence, so padding and layer size come out as before.
  Parsed q(withFcs, 42);
  ASSERT_EQ(q.result, prSuccess);
  EXPECT_EQ(q.parser.PaddingSize(), 56u);
  EXPECT_EQ(q.parser.LayerSize(), 300u);
}

TEST(DHCPv4Parser, OverloadEmptiesTheNameFields) {
  const std::pair<std::uint8_t, tDHCPOptionOverload> table[] = {
      {1, dooBootFile}, {2, dooServername}, {3, dooBoth}, {4, dooNone}};
  // Message fills both name fields, so an empty one is the work of option 52. An overloaded field
  // holds further options, and its bytes must not be shown as a name. The value 4 has no meaning
  // and counts as no overload.
  for (const auto& [value, expected] : table) {
    Parsed p(Message(Join(Option(52, {value}), Hex({255}))));
    ASSERT_EQ(p.result, prSuccess);
    EXPECT_EQ(p.parser.DHCPOptionOverload(), expected);
    EXPECT_EQ(p.parser.BootFileName().empty(), value == 1 || value == 3);
    EXPECT_EQ(p.parser.ServerHostName().empty(), value == 2 || value == 3);
  }
}

TEST(DHCPv4Parser, MessageTypes) {
  const tDHCPv4MessageType expected[] = {dmtNone, dmtDiscover, dmtOffer, dmtRequest, dmtDecline,
                                         dmtAcknowledge, dmtNACK, dmtRelease, dmtInform, dmtNone};
  // The value sent is also the index into expected, so the bound must match its ten entries. Both
  // ends, 0 and 9, lie outside the known types and give dmtNone.
  for (std::uint8_t value = 0; value < 10; ++value) {
    Parsed p(Message(Join(Option(53, {value}), Hex({255}))));
    EXPECT_EQ(p.parser.DHCPMessageType(), expected[value]) << int(value);
  }
}

TEST(DHCPv4Parser, NamesAreReadInsideTheirOption) {
  // SIP servers as two names, the second compressed onto the first.
  const Bytes sip = Hex({0, 3, 's', 'i', 'p', 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0,
                         4, 's', 'i', 'p', '2', 0xC0, 4});
  // Client FQDN in wire form (E flag), and in the old ASCII form.
  const Bytes fqdnWire = Hex({0x05, 0, 0, 2, 'p', 'c', 3, 'l', 'a', 'n', 0});
  Bytes options = Join(Join(Option(120, sip), Option(81, fqdnWire)), Hex({255}));
  Parsed p(Message(options));
  ASSERT_EQ(p.result, prSuccess);
  const auto& list = p.parser.OptionList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].SIPSrvEncoding, dssFQDNList);
  ASSERT_EQ(list[0].FQDNCount, 2);
  EXPECT_EQ(list[0].FQDNList[0].FullFQDN, "sip.example.com");
  // The pointer counts from the byte after the encoding byte: offset 4 skips the label sip (1 + 3
  // bytes) and lands on the length byte of example.
  EXPECT_EQ(list[0].FQDNList[1].FullFQDN, "sip2.example.com");
  // Value keeps just the three bytes in front of the name; the name itself goes to FQDNList.
  EXPECT_EQ(Bytes(list[1].Value.begin(), list[1].Value.end()), Hex({0x05, 0, 0}));
  ASSERT_EQ(list[1].FQDNCount, 1);
  EXPECT_EQ(list[1].FQDNList[0].FullFQDN, "pc.lan");

  // The flags byte is 0x01, without the 0x04 bit set in the case above, so the name is read as
  // dotted text and not as labels.
  Parsed ascii(Message(Join(Option(81, Join(Hex({0x01, 0, 0}), Bytes{'p', 'c', '.', 'l', 'a', 'n'})), Hex({255}))));
  ASSERT_EQ(ascii.parser.OptionList()[0].FQDNCount, 1);
  EXPECT_EQ(ascii.parser.OptionList()[0].FQDNList[0].FullFQDN, "pc.lan");

  // A pointer that leaves the option (it would reach the fixed part of the message).
  Parsed outside(Message(Join(Option(120, Hex({0, 1, 'a', 0xC0, 0x10})), Hex({255}))));
  ASSERT_EQ(outside.result, prSuccess);
  // The pointer asks for offset 16, but only four bytes follow the encoding byte. The label read
  // before it is given up too: no partial name is kept, and one message reports it.
  EXPECT_EQ(outside.parser.OptionList()[0].FQDNCount, 0);
  EXPECT_EQ(outside.parser.getDiagnosticMsgCount(), 1u);

  // SIP servers as addresses.
  Parsed ips(Message(Join(Option(120, Hex({1, 10, 0, 0, 5, 10, 0, 0, 6})), Hex({255}))));
  EXPECT_EQ(ips.parser.OptionList()[0].SIPSrvEncoding, dssIPList);
  EXPECT_EQ(ips.parser.OptionList()[0].addresscount, 2);
  EXPECT_EQ(ips.parser.OptionList()[0].addresslist[1], IP(10, 0, 0, 6));
}

TEST(DHCPv4Parser, NameListsStopAtTen) {
  // The first byte selects the encoding as names; the twelve names, a to l, follow at three bytes
  // each.
  Bytes names = {0};
  for (int i = 0; i < 12; ++i) names = Join(names, Hex({1, 'a' + i, 0}));
  Parsed p(Message(Join(Option(120, names), Hex({255}))));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OptionList()[0].FQDNCount, 10);
  // Index 9 is the tenth name, 'a' + 9, so the first ten are kept in order.
  EXPECT_EQ(p.parser.OptionList()[0].FQDNList[9].FullFQDN, "j");
  // One message covers both names left out, not one for each.
  EXPECT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
}


TEST(DHCPv4Parser, DiscoverAsCaptured) {
  // A client's first DISCOVER, padded to 300 bytes.
  const std::string head =
      "01010600696ddc660000000000000000000000000000000000000000000c2959fd21";
  const std::string tail =
      "638253633501013204c0a864810c077562756e747532370d011c02030f06770c2c2f1a792aff";
  // The head is 34 bytes and the tail 38, with two hex digits to a byte: 34 + 202 + 38 + 26 = 300.
  // The zeros between them put the tail at 236, where the cookie belongs.
  std::string hex = head + std::string(2 * (236 - 34), '0') + tail + std::string(2 * 26, '0');
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Guards the strings above: a lost digit would shift the fields or shorten the message, and the
  // checks below would fail for the wrong reason.
  ASSERT_EQ(bytes.size(), 300u);
  Parsed p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.TransactionID(), 0x696DDC66u);
  EXPECT_EQ(p.parser.ClientHWAddress().asString(), "00:0C:29:59:FD:21");
  EXPECT_EQ(p.parser.DHCPMessageType(), dmtDiscover);
  EXPECT_EQ(p.parser.DHCPRequestedIPAddress(), IP(192, 168, 100, 129));
  EXPECT_EQ(p.parser.DHCPHostName().FullFQDN, "ubuntu2");
  EXPECT_EQ(p.parser.OptionList().size(), 5u);
  EXPECT_EQ(p.parser.OptionList()[3].ParamReqList.size(), 13u);
  // The 26 zeros after the end option are padding, yet they count towards the layer's 300 bytes.
  EXPECT_EQ(p.parser.PaddingSize(), 26u);
  EXPECT_EQ(p.parser.LayerSize(), 300u);
  EXPECT_TRUE(p.messageIds().empty());
}

}  // namespace
}  // namespace vvd
