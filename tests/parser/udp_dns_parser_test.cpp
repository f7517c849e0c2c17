/*
 * Builds UDP and DNS frames byte by byte, runs the parsers over them and checks the fields, result
 * codes and diagnostic messages that come out. The two builder helpers assemble a frame and the
 * two Parsed structs run the plausibility check and then the parse, so a test body mostly states
 * input and expectation. A second group feeds made-up readings to the rule that compares a DNS
 * reading with tshark's. The last test applies that rule to real captures: it parses frames layer
 * by layer, writes the DNS ones to one file, has tshark read it, and pairs the two readings by
 * position.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dns_corpus_rules.h"
#include "frame_builder.h"
#include "parser_corpus.h"
#include "parser_test_support.h"
#include "parser/dns_parser.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/udp_parser.h"
#include "loader/pcapng_builder.h"
#include "support/child_process.h"
#include "support/peer_readers.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;

// Takes the bytes as they stand, without a terminator. A literal converted to string_view ends at
// its first zero byte, so data with a zero inside has to be given as Bytes.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// ---------------------------------------------------------------------------------------------
// UDP

struct UdpFrame {
  Bytes bytes;
  // Start of the UDP header within bytes; the table adds 8 to it to get the expected next anchor.
  std::uint32_t offset = 0;
  std::uint32_t section = 0;  // IP payload length
};

// Layers are numbered from 0 in the order they are added, so index 2 is UDP after Ethernet and
// IPv4. The addresses are fixed, and the checksum test repeats them in its pseudo header.
UdpFrame BuildUdp(test::UDPSpec spec, const Bytes& payload, std::size_t padTo = 0) {
  test::FrameBuilder builder;
  builder.ethernet().ipv4({.source = {10, 1, 2, 3}, .destination = {10, 4, 5, 6}}).udp(spec);
  if (!payload.empty()) builder.payload(payload);
  // Padding comes after the payload and must not count as UDP data. The section below is therefore
  // measured to packetEnd() and not to the end of the built bytes: five payload bytes padded to a
  // 60 byte frame still give a section of 13.
  if (padTo) builder.padTo(padTo);
  UdpFrame frame;
  frame.bytes = builder.build();
  frame.offset = static_cast<std::uint32_t>(builder.offsetOf(2));
  frame.section = static_cast<std::uint32_t>(builder.packetEnd() - builder.offsetOf(2));
  return frame;
}

// Owns a copy of the captured bytes and the parser that reads them. Members are initialised in
// declaration order, so frame has to stay declared before parser, whose constructor takes frame's
// span.
struct ParsedUdp {
  ParsedUdp(const Bytes& captured, std::uint32_t offset, std::uint32_t section, std::uint32_t wire)
      : frame(captured), parser(frame.span(), offset, wire, 3, section) {
    // The parse runs whatever the plausibility check says, so a test can look at both outcomes
    // separately.
    plausible = parser.checkIsPlausible();
    result = parser.parse();
  }
  // The uncut case: the length on the wire equals the number of bytes captured.
  explicit ParsedUdp(const UdpFrame& f)
      : ParsedUdp(f.bytes, f.offset, f.section, static_cast<std::uint32_t>(f.bytes.size())) {}
  HeapFrame frame;
  tUDPParser parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

// One row of the table. A row names just the fields that differ from the defaults, which describe
// a whole datagram that parses and whose next header is left to the port rules.
struct UdpCase {
  const char* name;
  test::UDPSpec spec;
  Bytes payload;
  std::size_t padTo = 0;
  // Counted from the UDP header, so 50 means the 8 header bytes and 42 bytes of payload. Without a
  // value the frame stays whole.
  std::optional<std::uint32_t> captured;  // bytes captured from the UDP header on
  tParseResult result = prSuccess;
  // Whether UDPSectionBytes() is expected to hand out the datagram; the rows with a truncated
  // payload expect it empty.
  bool words = true;
  tHeaderType next = htDecideByPort;
};

class UdpTable : public testing::TestWithParam<UdpCase> {};

TEST_P(UdpTable, ChoosesResultAndNextHeader) {
  const UdpCase& c = GetParam();
  const UdpFrame f = BuildUdp(c.spec, c.payload, c.padTo);
  Bytes captured = f.bytes;
  // Just the captured bytes are cut. The section and wire lengths passed below still describe the
  // full frame, which is how the parser can tell a sliced capture from a short datagram.
  if (c.captured) captured.resize(f.offset + *c.captured);
  ParsedUdp p(captured, f.offset, f.section, static_cast<std::uint32_t>(f.bytes.size()));
  EXPECT_TRUE(p.plausible);
  EXPECT_EQ(p.result, c.result);
  EXPECT_EQ(p.parser.OSILayer(), 4);
  EXPECT_EQ(p.parser.LayerSize(), 8u);
  // The next anchor lies 8 bytes past the UDP header in each row, even where the expected type is
  // htNoNextHeader.
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{c.next, f.offset + 8}));
  EXPECT_EQ(!p.parser.UDPSectionBytes().empty(), c.words);
  if (c.words) {
    // The bytes handed out are as many as Length() says, so padding behind the datagram cannot
    // slip into them.
    EXPECT_EQ(p.parser.UDPSectionBytes().size(), p.parser.Length());
  }
}

// Eight bytes: the four letters and four more, two beyond the six that the parser needs to
// recognise the protocol.
const Bytes kRTPS = Text("RTPS\x02\x03\x01\x0F");

// Three groups of rows. A datagram of length 8 has no next header, even when padding or stray data
// follows. The RTPS signature wins over the ports, port 53 included, but needs six bytes and
// capital letters. A length that reaches past the capture gives prFailPayloadTruncated, and the
// next header is still left to the ports as long as one payload byte was captured: 50 captured
// bytes leave 42 of data, 8 leave none.
INSTANTIATE_TEST_SUITE_P(
    Table, UdpTable,
    testing::Values(
        UdpCase{.name = "LengthEightIsEmpty", .spec = {}, .payload = {}, .next = htNoNextHeader},
        UdpCase{.name = "LengthEightBeforePadding", .spec = {}, .payload = {}, .padTo = 60, .next = htNoNextHeader},
        UdpCase{.name = "LengthFieldEightWithData",
                .spec = {.length = 8},
                .payload = Text("data"),
                .next = htNoNextHeader},
        UdpCase{.name = "DataGoesToThePortRules", .spec = {}, .payload = Text("hello")},
        UdpCase{.name = "RtpsOnArbitraryPorts",
                .spec = {.sourcePort = 7400, .destinationPort = 12345},
                .payload = kRTPS,
                .next = htRTPS},
        UdpCase{.name = "RtpsOnDnsPort", .spec = {.destinationPort = 53}, .payload = kRTPS, .next = htRTPS},
        UdpCase{.name = "RtpsNeedsSixBytes", .spec = {}, .payload = Text("RTPS\x02")},
        UdpCase{.name = "RtpsLetterCaseCounts", .spec = {}, .payload = Text("rtps\x02\x03")},
        UdpCase{.name = "SlicedDatagram",
                .spec = {},
                .payload = Bytes(100, 0x33),
                .captured = 50,
                .result = prFailPayloadTruncated,
                .words = false},
        UdpCase{.name = "SlicedAfterTheHeader",
                .spec = {},
                .payload = Bytes(100, 0x33),
                .captured = 8,
                .result = prFailPayloadTruncated,
                .words = false,
                .next = htNoNextHeader},
        UdpCase{.name = "LengthBeyondTheCapture",
                .spec = {.length = 200},
                .payload = Bytes(20, 0x33),
                .result = prFailPayloadTruncated,
                .words = false}),
    [](const testing::TestParamInfo<UdpCase>& param) { return std::string(param.param.name); });

// Five payload bytes make an odd section of 13, and the padding to 60 puts bytes behind it that
// neither the lengths nor the checksum may include.
TEST(UdpParser, ReadsTheHeaderAndTheChecksumBytes) {
  const UdpFrame f = BuildUdp({.sourcePort = 5353, .destinationPort = 1900}, Text("abcde"), 60);
  ParsedUdp p(f);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.SourcePort(), 5353);
  EXPECT_EQ(p.parser.DestinationPort(), 1900);
  // The source port sits in the low 16 bits and the destination port in the high ones: 5353 + 1900
  // * 65536 = 124523753.
  EXPECT_EQ(p.parser.PortPair(), 5353u + 1900u * 65536u);
  EXPECT_EQ(p.parser.Length(), 13);
  EXPECT_EQ(p.parser.SectionLength(), 13u);
  // LastOffset() is inclusive, so a section of 13 bytes ends 12 past its start.
  EXPECT_EQ(p.parser.LastOffset(), std::int64_t{f.offset} + 12);
  // The checksum covers the Length bytes only, not the Ethernet padding after them.
  tIPv4PseudoHeader pseudo;
  pseudo.Source = 0x0A010203u;
  pseudo.Destination = 0x0A040506u;
  pseudo.Protocol = 17;
  pseudo.L4Length = 13;
  EXPECT_EQ(p.parser.CalculatedChecksum(pseudo), p.parser.Checksum());
  // Thirteen bytes take seven 16-bit words, the last of them only half filled by data.
  EXPECT_EQ(p.parser.UDPSectionAsWordBuffer().size(), 7u);
}

TEST(UdpParser, FewerThanEightBytesAreUndersize) {
  const UdpFrame f = BuildUdp({}, Text("x"));
  Bytes captured = f.bytes;
  // One byte less than the UDP header. The section still claims the full datagram, so it is the
  // capture that is too short here.
  captured.resize(f.offset + 7);
  ParsedUdp p(captured, f.offset, f.section, static_cast<std::uint32_t>(f.bytes.size()));
  EXPECT_EQ(p.result, prFailUndersize);
}

TEST(UdpParser, RtpsNeedsSixBytesInsideTheSection) {
  // "RTPS" ends the datagram; the two bytes after it are Ethernet trailer, not UDP data.
  test::FrameBuilder builder;
  builder.ethernet().ipv4().udp({.sourcePort = 7400, .destinationPort = 7401}).payload("RTPS").trailer({2, 3});
  const Bytes bytes = builder.build();
  const auto offset = static_cast<std::uint32_t>(builder.offsetOf(2));
  // The section is 12: the 8 byte header and the four letters. The trailer puts 2 and 3 right
  // behind them in the frame, so a parser that looked at captured bytes instead of the section
  // would see six matching bytes and answer htRTPS.
  ParsedUdp p(bytes, offset, 12, static_cast<std::uint32_t>(bytes.size()));
  EXPECT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.NextAnchor().HeaderType, htDecideByPort);
}

// ---------------------------------------------------------------------------------------------
// DNS messages, written by hand

class DnsMessage {
public:
  // The four counts are written as given and never checked against the records added later, which
  // lets a test claim more records than it writes. The header takes 12 bytes, so the first name of
  // a message starts at offset 12, the target of most pointers in these tests.
  DnsMessage& header(std::uint16_t id, std::uint16_t flags, std::uint16_t c1, std::uint16_t c2, std::uint16_t c3,
                     std::uint16_t c4) {
    for (std::uint16_t v : {id, flags, c1, c2, c3, c4}) u16(v);
    return *this;
  }
  // Labels, then the root; a trailing pointer when given.
  DnsMessage& name(std::initializer_list<std::string_view> labels, std::optional<std::uint16_t> pointer = {}) {
    // No label length is checked. A label must stay at 63 bytes or below, because the two top bits
    // of the length byte mark a pointer. With {"host"} and pointer 12 the output is 04, the four
    // letters, C0 0C: seven bytes, with no root byte since the pointer ends the name.
    for (std::string_view label : labels) {
      bytes_.push_back(static_cast<std::uint8_t>(label.size()));
      bytes_.insert(bytes_.end(), label.begin(), label.end());
    }
    if (pointer)
      u16(static_cast<std::uint16_t>(0xC000u | *pointer));
    else
      bytes_.push_back(0);
    return *this;
  }
  // Offsets count from the start of the DNS message, not of the frame, and have 14 bits to fit in.
  // pointer(12) appends C0 0C.
  DnsMessage& pointer(std::uint16_t offset) { return u16(static_cast<std::uint16_t>(0xC000u | offset)); }
  DnsMessage& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // Network byte order, high byte first; u32() builds on this by writing its high half first.
  DnsMessage& u16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  DnsMessage& u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    return u16(static_cast<std::uint16_t>(v));
  }
  DnsMessage& raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Type, class, TTL and data length of an answer-form record.
  DnsMessage& fixed(std::uint16_t type, std::uint16_t cls, std::uint32_t ttl, std::uint16_t length) {
    return u16(type).u16(cls).u32(ttl).u16(length);
  }
  std::size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

private:
  // The message so far. Each writer appends to it and returns the builder, so the order of the
  // chained calls is the order on the wire.
  Bytes bytes_;
};

// The DNS counterpart of ParsedUdp. Frame and parser are created in the constructor's body, hence
// the pointers; parser is declared after frame and so is destroyed before the bytes it was given.
struct ParsedDns {
  // The message as the payload of Ethernet/IPv4/UDP; section: the UDP payload length unless
  // given; captured: bytes kept from the message's start (all by default).
  explicit ParsedDns(const DnsMessage& message, tHeaderType parent = htUDP, std::optional<std::uint32_t> section = {},
                     std::optional<std::size_t> captured = {}, bool skipUnknown = false) {
    test::FrameBuilder builder;
    builder.ethernet().ipv4().udp({.sourcePort = 53, .destinationPort = 40000}).payload(message.bytes());
    Bytes bytes = builder.build();
    // Layer 3 is the UDP payload, so this is where the DNS message begins.
    offset = static_cast<std::uint32_t>(builder.offsetOf(3));
    // Taken before the cut below, so the parser is told the length the frame had on the wire even
    // when fewer bytes are handed to it.
    const auto wire = static_cast<std::uint32_t>(bytes.size());
    if (captured) bytes.resize(offset + *captured);
    frame = std::make_unique<HeapFrame>(bytes);
    parser = std::make_unique<tDNSParser>(frame->span(), offset, wire, 11,
                                          section.value_or(static_cast<std::uint32_t>(message.size())));
    // Has to come before the plausibility check, whose answer depends on the parent: the same
    // message is accepted under htUDP and turned down under htTCP.
    parser->setParentAnchor({parent, static_cast<std::uint32_t>(builder.offsetOf(2))});
    // Set before the parse, because that is when messages about skipped record types are raised.
    parser->setSkipWarningAboutUnknownRecTypes(skipUnknown);
    plausible = parser->checkIsPlausible();
    result = parser->parse();
  }
  // The ids in the order in which the parser lists its messages, for comparing the whole list at
  // once. Note that getDiagnosticMsg() counts from 1, unlike the vector walked here.
  std::vector<std::int32_t> messageIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& msg : parser->DiagnosticMessages()) ids.push_back(msg.id);
    return ids;
  }

  std::uint32_t offset = 0;
  std::unique_ptr<HeapFrame> frame;
  std::unique_ptr<tDNSParser> parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

constexpr std::uint16_t kResponseFlags = 0x8180;  // response, recursion desired and available
// Just the recursion desired bit; the response bit and the opcode are zero.
constexpr std::uint16_t kQueryFlags = 0x0100;

// A response to "www.example.com" type A with one A answer that names the question by pointer.
DnsMessage AResponse() {
  DnsMessage m;
  // The question's name takes 17 bytes from offset 12 on, then type and class take 4, so the
  // answer starts at offset 33.
  m.header(0xBEEF, kResponseFlags, 1, 1, 0, 0).name({"www", "example", "com"}).u16(1).u16(1);
  // The answer is 2 + 10 + 4 = 16 bytes, which makes the message 49 bytes long. Tests that cut it
  // short count back from that end.
  m.pointer(12).fixed(1, 1, 3600, 4).u8(93).u8(184).u8(216).u8(34);
  return m;
}

TEST(DnsParser, QueryAndAnswerByPointer) {
  ParsedDns p(AResponse());
  ASSERT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  const tDNSParser& dns = *p.parser;
  EXPECT_EQ(dns.OSILayer(), 5);
  EXPECT_EQ(dns.TransactionID(), 0xBEEF);
  EXPECT_TRUE(dns.isResponse());
  EXPECT_EQ(dns.OpCode(), dnsocQuery);
  EXPECT_TRUE(dns.RecursionDesired());
  EXPECT_TRUE(dns.RecursionAvailable());
  EXPECT_FALSE(dns.IsAuthoritative());
  EXPECT_EQ(dns.ReplyCode(), dnsrcNoError);
  EXPECT_EQ(dns.QueryCount(), 1);
  EXPECT_EQ(dns.AnswerCount(), 1);
  ASSERT_EQ(dns.QueryRecordSet().size(), 1u);
  EXPECT_EQ(dns.QueryRecordSet()[0].Name.FullFQDN, "www.example.com");
  EXPECT_EQ(dns.QueryRecordSet()[0].RecordType, dnsrtA);
  EXPECT_EQ(dns.QueryRecordSet()[0].RecordClass, dnsrcInternet);
  ASSERT_EQ(dns.AnswerRecordSet().size(), 1u);
  const tDNSAnswerRecord& answer = dns.AnswerRecordSet()[0];
  EXPECT_EQ(answer.ParseStatus, prSuccess);
  // The answer holds only a pointer, so equality shows that it was resolved to the full name of
  // the question.
  EXPECT_EQ(answer.Name, dns.QueryRecordSet()[0].Name);
  EXPECT_EQ(answer.TTL, 3600u);
  EXPECT_EQ(answer.Length, 4);
  EXPECT_EQ(answer.Answer.AnswerType, nraIPAddress);
  EXPECT_EQ(answer.Answer.asString(), "93.184.216.34");
  EXPECT_EQ(dns.LayerSize(), AResponse().size());
  // The message fills its section, so the anchor points just behind it and names nothing further.
  EXPECT_EQ(dns.NextAnchor(), (tProtocolAnchor{htNoNextHeader, p.offset + dns.LayerSize()}));
  EXPECT_TRUE(dns.DiagnosticMessages().empty());
}

TEST(DnsParser, Plausibility) {
  // DNS carried by TCP is not decoded.
  EXPECT_FALSE(ParsedDns(AResponse(), htTCP).plausible);
  EXPECT_TRUE(ParsedDns(AResponse(), htUDP).plausible);
  // Opcodes 6 to 15 are unknown.
  for (const int opcode : {0, 4, 5, 6, 15}) {
    DnsMessage m;
    // The opcode occupies bits 11 to 14 of the flags: 5 becomes 0x2800 and 15 becomes 0x7800,
    // which leaves the response bit above them clear.
    m.header(1, static_cast<std::uint16_t>(opcode << 11), 0, 0, 0, 0).u16(0);
    EXPECT_EQ(ParsedDns(m).plausible, opcode <= 5) << opcode;
  }
  // Fewer than four bytes: no flags to look at.
  DnsMessage tiny;
  // Three bytes: the id and half of the flags.
  tiny.u16(1).u8(0);
  EXPECT_FALSE(ParsedDns(tiny).plausible);
}

TEST(DnsParser, ShortMessages) {
  // Exactly 12 bytes. Two different failures are told apart here: a header that is itself
  // incomplete, whether the section or the capture ends inside it, is undersize, while a whole
  // header with zero or one byte behind it is truncated.
  DnsMessage header;
  header.header(1, kQueryFlags, 0, 0, 0, 0);
  // Eleven bytes of the header inside the section.
  EXPECT_EQ(ParsedDns(header, htUDP, 11).result, prFailUndersize);
  // A header and fewer than two bytes after it.
  EXPECT_EQ(ParsedDns(header).result, prFailTruncated);
  DnsMessage thirteen = header;
  thirteen.u8(0);
  EXPECT_EQ(ParsedDns(thirteen).result, prFailTruncated);
  // The same header fits but the capture ends inside it.
  EXPECT_EQ(ParsedDns(AResponse(), htUDP, {}, 10).result, prFailUndersize);
}

TEST(DnsParser, UpdateWithZoneRecord) {
  DnsMessage m;
  // Opcode 5 makes this an update, in which the four counts mean zones, prerequisites, updates and
  // additional records. The record after the zone is therefore counted in the third place, not the
  // second.
  m.header(0x1234, 5 << 11, 1, 0, 1, 0).name({"example", "org"}).u16(6).u16(1);
  // One update record: add host.example.org A 192.0.2.9.
  m.name({"host"}, 12).fixed(1, 1, 300, 4).u32(0xC0000209u);
  ParsedDns p(m);
  ASSERT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  const tDNSParser& dns = *p.parser;
  EXPECT_EQ(dns.OpCode(), dnsocUpdate);
  EXPECT_EQ(dns.ZoneCount(), 1);
  EXPECT_EQ(dns.UpdatesCount(), 1);
  // The first and third counts of the header are both 1, yet the query and authority accessors
  // give 0: in an update those numbers are reported as zones and updates only.
  EXPECT_EQ(dns.QueryCount(), 0);
  EXPECT_EQ(dns.AuthorityCount(), 0);
  EXPECT_TRUE(dns.QueryRecordSet().empty());
  ASSERT_EQ(dns.ZoneRecordSet().size(), 1u);
  EXPECT_EQ(dns.ZoneRecordSet()[0].Name.FullFQDN, "example.org");
  EXPECT_EQ(dns.ZoneRecordSet()[0].RecordType, dnsrtSOA);
  ASSERT_EQ(dns.UpdateRecordSet().size(), 1u);
  EXPECT_EQ(dns.UpdateRecordSet()[0].Name.FullFQDN, "host.example.org");
  EXPECT_EQ(dns.UpdateRecordSet()[0].Answer.asString(), "192.0.2.9");
}

// A string that overruns its record costs that one string. The record, its earlier strings and the
// records after it survive, and the message still counts as parsed.
TEST(DnsParser, TxtStringRunningPastItsData) {
  DnsMessage m;
  m.header(7, kResponseFlags, 0, 2, 0, 0);
  // "abc", "de\0f" (cut at the zero), then a string of 9 bytes in 3 remaining bytes.
  m.name({"t"}).fixed(16, 1, 60, 12).u8(3).raw(Text("abc")).u8(4).raw(Bytes{'d', 'e', 0, 'f'}).u8(9).raw(Text("xy"));
  // The next record is still read: the walk goes on after the data length.
  m.name({"n"}).fixed(16, 1, 60, 3).u8(2).raw(Text("ok"));
  ParsedDns p(m);
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser->AnswerRecordSet().size(), 2u);
  // The first record's 12 data bytes are 4 for "abc", 5 for the string with the zero and 3 for the
  // last one, whose length byte promises 9 while two bytes remain. That last string is dropped and
  // not shortened.
  EXPECT_EQ(p.parser->AnswerRecordSet()[0].Txt, (std::vector<std::string>{"abc", "de"}));
  EXPECT_EQ(p.parser->AnswerRecordSet()[1].Txt, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_DNS_TXT_RECORD_LENGTH_INVALID}));
  EXPECT_EQ(p.parser->getDiagnosticMsg(1).severity, msCritical);
}

TEST(DnsParser, AnswerDataRunningPastTheMessageEndsTheWalk) {
  DnsMessage m;
  // Two answers and one additional record are announced, but the broken length of the first answer
  // decides how far the walk gets.
  m.header(7, kResponseFlags, 1, 2, 0, 1).name({"a", "b"}).u16(1).u16(1);
  m.pointer(12).fixed(1, 1, 60, 0xFFF0).u32(0x01020304u);  // data length far beyond the message
  m.pointer(12).fixed(1, 1, 60, 4).u32(0x05060708u);
  ParsedDns p(m);
  ASSERT_EQ(p.result, prSuccess);  // the question and the answer's name stay usable
  const tDNSParser& dns = *p.parser;
  // The start of the next record can be found only through the data length, so after an impossible
  // one neither the second answer nor the additional section is tried. The failed answer itself is
  // kept as the last entry.
  ASSERT_EQ(dns.AnswerRecordSet().size(), 1u);
  const tDNSAnswerRecord& answer = dns.AnswerRecordSet()[0];
  EXPECT_EQ(answer.ParseStatus, prFailOutOfBounds);
  EXPECT_EQ(answer.Name.FullFQDN, "a.b");
  EXPECT_EQ(answer.Length, 0xFFF0);
  EXPECT_EQ(answer.Answer.AnswerType, nraUnknown);
  EXPECT_TRUE(dns.AdditionalRecordSet().empty());
  ASSERT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_DNS_ANSWER_PARSE_ERROR}));
  const tDiagnosticMsg msg = dns.getDiagnosticMsg(1);
  EXPECT_EQ(msg.severity, msCritical);
  // Header 12, name "a.b" 5, type and class 4, then the answer's pointer 2 and fixed bytes 10: the
  // data starts 33 bytes into the message. The diagnostic gives the end that the length claims,
  // 65520 further on, next to the last offset that exists.
  const std::int64_t dataStart = p.offset + 12 + 5 + 4 + 2 + 10;
  EXPECT_EQ(msg.param1, std::to_string(dataStart + 0xFFF0));
  EXPECT_EQ(msg.param2, std::to_string(dns.LastOffset()));
}

TEST(DnsParser, RecordCutInItsFixedBytes) {
  DnsMessage m;
  m.header(7, kResponseFlags, 0, 1, 0, 0).name({"a"}).u16(1).u16(1).u16(0);  // 6 of 10 fixed bytes
  ParsedDns p(m);
  ASSERT_EQ(p.result, prSuccess);
  // A record whose name could be read is kept even though its fixed part is cut. The capture ends
  // two bytes into the TTL, and the field stays 0 instead of holding half a value.
  ASSERT_EQ(p.parser->AnswerRecordSet().size(), 1u);
  EXPECT_EQ(p.parser->AnswerRecordSet()[0].ParseStatus, prFailUndersize);
  EXPECT_EQ(p.parser->AnswerRecordSet()[0].Name.FullFQDN, "a");
  EXPECT_EQ(p.parser->AnswerRecordSet()[0].TTL, 0u);
  EXPECT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_DNS_ANSWER_PARSE_ERROR}));
}

TEST(DnsParser, HugeCountsInAShortMessageEndAtItsEnd) {
  DnsMessage queries;
  // One question of 9 bytes stands behind a claim of 65,535. The loop over the count has to stop
  // where the bytes do, and the question already read is kept.
  queries.header(1, kQueryFlags, 65535, 0, 0, 0).name({"x", "y"}).u16(1).u16(1);
  ParsedDns q(queries);
  EXPECT_EQ(q.result, prFailUndersize);
  EXPECT_EQ(q.parser->QueryRecordSet().size(), 1u);
  ASSERT_EQ(q.messageIds(), (std::vector<std::int32_t>{MSG_DNS_PARSE_ERROR}));
  EXPECT_EQ(q.parser->getDiagnosticMsg(1).param1, "");

  DnsMessage answers = AResponse();
  // DnsMessage can only append, so the counts are patched in a copy of its bytes and wrapped again
  // with raw(). Bytes 6 and 7 are the answer count, 10 and 11 the additional count.
  Bytes bytes = answers.bytes();
  bytes[6] = 0xFF;  // answer count 65,535
  bytes[7] = 0xFF;
  bytes[10] = 0xFF;  // additional count 65,535
  bytes[11] = 0xFF;
  DnsMessage patched;
  patched.raw(bytes);
  ParsedDns a(patched);
  // Unlike a bad data length inside an answer, running out of bytes where another record was
  // announced fails the whole message.
  EXPECT_EQ(a.result, prFailUndersize);
  EXPECT_EQ(a.parser->AnswerRecordSet().size(), 1u);
  // A single message although two sections fall short: the walk stops at the answers and does not
  // go on to report the additional records.
  ASSERT_EQ(a.messageIds(), (std::vector<std::int32_t>{MSG_DNS_PARSE_ERROR}));
  EXPECT_EQ(a.parser->getDiagnosticMsg(1).param1, "Answer Records");
  EXPECT_EQ(a.parser->getDiagnosticMsg(1).DisplayText(), "Error while parsing DNS Answer Records");

  // Many answers, each eleven bytes: every one is read once.
  DnsMessage many;
  // Each of the 2000 answers is a root name byte and ten fixed bytes without data, so the message
  // has 12 + 22000 bytes and ends long before the announced 65,535 records.
  many.header(2, kResponseFlags, 0, 65535, 0, 0);
  for (int i = 0; i < 2000; ++i) many.u8(0).fixed(1, 1, 1, 0);
  ParsedDns m(many);
  EXPECT_EQ(m.result, prFailUndersize);
  EXPECT_EQ(m.parser->AnswerRecordSet().size(), 2000u);
}

TEST(DnsParser, QueryThatCannotBeReadFailsTheMessage) {
  // The last field lists the expected message ids in order: first the specific cause where there
  // is one, then the general parse error.
  struct Case {
    const char* name;
    DnsMessage message;
    std::vector<std::int32_t> messages;
  };
  DnsMessage loop;
  // The name starts at offset 12 and points to offset 12, so following it never reaches a label or
  // the root.
  loop.header(1, kQueryFlags, 1, 0, 0, 0).pointer(12).u16(1).u16(1);  // a pointer to itself
  DnsMessage label;
  // The length byte promises 40 bytes of label and three follow.
  label.header(1, kQueryFlags, 1, 0, 0, 0).u8(40).raw(Text("abc"));  // a label past the end
  DnsMessage noType;
  noType.header(1, kQueryFlags, 1, 0, 0, 0).name({"abc"}).u16(1);  // the class is missing
  const Case cases[] = {
      {"pointer loop", loop, {MSG_DNS_POINTER_LOOP_EXCEEDED, MSG_DNS_PARSE_ERROR}},
      {"label past the end", label, {MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, MSG_DNS_PARSE_ERROR}},
      {"no class", noType, {MSG_DNS_PARSE_ERROR}},
  };
  for (const Case& c : cases) {
    ParsedDns p(c.message);
    // An unreadable question is not kept as a failed entry, as an answer would be; the list stays
    // empty and the message fails.
    EXPECT_EQ(p.result, prFailUndersize) << c.name;
    EXPECT_TRUE(p.parser->QueryRecordSet().empty()) << c.name;
    EXPECT_EQ(p.messageIds(), c.messages) << c.name;
    EXPECT_EQ(p.parser->DiagnosticMessages().back().param1, "Query Records") << c.name;
  }
}

TEST(DnsParser, RecordTypesWithValues) {
  DnsMessage m;
  // 0x0400 is added to the usual response flags to mark the answer authoritative. The six answers
  // below hang their names on the question's by pointing at offset 12.
  m.header(9, kResponseFlags | 0x0400, 1, 6, 0, 0).name({"example", "net"}).u16(255).u16(1);
  // The data lengths below are counted by hand and must follow any change of a label. "web" with a
  // pointer is 1 + 3 + 2 = 6, MX adds 2 for the preference to the 7 of "mail", SRV adds 6 for its
  // three numbers to the 6 of "sip", and SOA is 6 + 13 + 20 = 39.
  const std::uint16_t zone = 12;
  // CNAME to a label plus a pointer.
  m.pointer(zone).fixed(5, 1, 10, 6).name({"web"}, zone);
  // MX 10 mail.example.net
  m.pointer(zone).fixed(15, 1, 10, 9).u16(10).name({"mail"}, zone);
  // SOA ns1.example.net hostmaster.example.net 2024010101 7200 3600 1209600 300
  m.pointer(zone).fixed(6, 1, 10, 39).name({"ns1"}, zone).name({"hostmaster"}, zone);
  // The five numbers of the SOA record, 20 of its 39 data bytes, in the order serial, refresh,
  // retry, expiry, minimum.
  m.u32(2024010101u).u32(7200).u32(3600).u32(1209600).u32(300);
  // SRV 1 2 5060 sip.example.net
  m.pointer(zone).fixed(33, 1, 10, 12).u16(1).u16(2).u16(5060).name({"sip"}, zone);
  // AAAA 2001:db8::1
  m.pointer(zone).fixed(28, 1, 10, 16).u32(0x20010DB8u).u32(0).u32(0).u32(1);
  // AAAA of a wrong length: reported, not decoded.
  m.pointer(zone).fixed(28, 1, 10, 4).u32(1);
  ParsedDns p(m);
  ASSERT_EQ(p.result, prSuccess);
  const tDNSParser& dns = *p.parser;
  EXPECT_TRUE(dns.IsAuthoritative());
  EXPECT_EQ(dns.QueryRecordSet()[0].RecordType, dnsrtAny);
  ASSERT_EQ(dns.AnswerRecordSet().size(), 6u);
  const auto& r = dns.AnswerRecordSet();
  EXPECT_EQ(r[0].RecordType, dnsrtCNAME);
  EXPECT_EQ(r[0].Answer.AnswerType, nraFQDN);
  EXPECT_EQ(r[0].Answer.asString(), "web.example.net");
  EXPECT_EQ(r[1].RecordType, dnsrtMX);
  EXPECT_EQ(r[1].Preference, 10);
  EXPECT_EQ(r[1].Answer.asString(), "mail.example.net");
  EXPECT_EQ(r[2].RecordType, dnsrtSOA);
  EXPECT_EQ(r[2].NameServer.FullFQDN, "ns1.example.net");
  // For an SOA record the general answer repeats the name server, so code that shows only Answer
  // still has something to show.
  EXPECT_EQ(r[2].Answer.asString(), "ns1.example.net");
  EXPECT_EQ(r[2].Mailbox.FullFQDN, "hostmaster.example.net");
  EXPECT_EQ(r[2].SerialNumber, 2024010101u);
  EXPECT_EQ(r[2].RefreshInterval, 7200u);
  EXPECT_EQ(r[2].RetryInterval, 3600u);
  EXPECT_EQ(r[2].ExpirationLimit, 1209600u);
  EXPECT_EQ(r[2].MinimumTTL, 300u);
  EXPECT_EQ(r[3].RecordType, dnsrtSRV);
  EXPECT_EQ(r[3].ServicePriority, 1);
  EXPECT_EQ(r[3].ServiceWeight, 2);
  EXPECT_EQ(r[3].ServicePort, 5060);
  EXPECT_EQ(r[3].ServiceTarget.FullFQDN, "sip.example.net");
  EXPECT_EQ(r[4].Answer.asString(), "2001:db8::1");
  // An AAAA record with 4 data bytes instead of 16 gets its own message and an unknown answer, but
  // it stays in the list and does not fail the message.
  EXPECT_EQ(r[5].Answer.AnswerType, nraUnknown);
  EXPECT_EQ(p.messageIds(), (std::vector<std::int32_t>{MSG_DNS_BROKEN_IPV6_RECORD}));
}

TEST(DnsParser, UnknownRecordTypesAreSkipped) {
  DnsMessage m;
  // One answer and two additional records, so the skipped types are met in two different sections.
  m.header(3, kResponseFlags, 0, 1, 0, 2);
  m.name({"a"}).fixed(99, 1, 5, 3).raw(Text("v=x"));     // SPF: no decoder
  m.u8(0).fixed(41, 4096, 0, 4).u32(0x000A0000u);        // OPT pseudo record
  m.name({"b"}).fixed(65000, 1, 5, 2).u16(0);             // a type number without a name
  ParsedDns p(m);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser->AnswerRecordSet().size(), 1u);
  // Skipping concerns the data alone: the records keep their places in the lists, and the walk
  // goes on behind them by their data length.
  ASSERT_EQ(p.parser->AdditionalRecordSet().size(), 2u);
  EXPECT_EQ(p.parser->AdditionalRecordSet()[0].RecordType, dnsrtOPT);
  EXPECT_EQ(p.parser->AdditionalRecordSet()[1].RecordType, dnsrtUnknown);
  // One message per skipped record, in the order of the walk. A type that has a name is reported
  // by it even without a decoder, as SPF is, and a number without one is reported as "Unknown".
  ASSERT_EQ(p.parser->getDiagnosticMsgCount(), 3u);
  EXPECT_EQ(p.parser->getDiagnosticMsg(1).id, MSG_DNS_RECORD_TYPE_SKIPPED);
  EXPECT_EQ(p.parser->getDiagnosticMsg(1).DisplayText(), "Skipping DNS record type SPF");
  EXPECT_EQ(p.parser->getDiagnosticMsg(2).param1, "OPT");
  EXPECT_EQ(p.parser->getDiagnosticMsg(3).param1, "Unknown");

  // The same message with the warning switched off, the last argument of the constructor.
  ParsedDns quiet(m, htUDP, {}, {}, true);
  EXPECT_EQ(quiet.parser->getDiagnosticMsgCount(), 0u);
}

TEST(DnsParser, SectionLongerThanTheCaptureIsCut) {
  // The UDP length promises 200 bytes, the capture ends with the message; nothing past the
  // captured bytes is read (the frame sits in an exact-size block).
  DnsMessage m = AResponse();
  // The section claims 200 bytes while 49 are captured, so the smaller number has to set the
  // limit.
  ParsedDns p(m, htUDP, 200, m.size());
  EXPECT_EQ(p.result, prSuccess);
  // The last offset is inclusive and follows the captured bytes: 48 past the start for the 49 byte
  // message, not 199.
  EXPECT_EQ(p.parser->LastOffset(), std::int64_t{p.offset} + static_cast<std::int64_t>(m.size()) - 1);
  EXPECT_EQ(p.parser->LayerSize(), m.size());
  // Cut in the answer's data: the answer is kept with its name and fails.
  ParsedDns cut(m, htUDP, {}, m.size() - 2);
  // Two of the four address bytes are missing. The answer fails just as one with a far too large
  // data length does, while the question keeps the message usable.
  EXPECT_EQ(cut.result, prSuccess);
  ASSERT_EQ(cut.parser->AnswerRecordSet().size(), 1u);
  EXPECT_EQ(cut.parser->AnswerRecordSet()[0].ParseStatus, prFailOutOfBounds);
}

// Numbers without an entry map to the unknown value of their enum, as type 3, class 2 and opcode 6
// do here. For opcodes the plausibility check turns down the same numbers.
TEST(DnsParser, RecordMappings) {
  EXPECT_EQ(DNSRecordTypeFromNumber(1), dnsrtA);
  EXPECT_EQ(DNSRecordTypeFromNumber(252), dnsrtAFXR);
  EXPECT_EQ(DNSRecordTypeFromNumber(32769), dnsrtDLV);
  EXPECT_EQ(DNSRecordTypeFromNumber(3), dnsrtUnknown);
  EXPECT_EQ(DNSRecordClassFromNumber(3), dnsrcChaos);
  EXPECT_EQ(DNSRecordClassFromNumber(254), dnssrcNONE);
  EXPECT_EQ(DNSRecordClassFromNumber(2), dnsrcUnknown);
  EXPECT_EQ(DNSOpCodeFromNumber(4), dnsocNotify);
  EXPECT_EQ(DNSOpCodeFromNumber(6), dnsocUnknown);
}


// ---------------------------------------------------------------------------------------------
// The rule of the corpus test, fed made-up messages (dns_corpus_rules.h).

DnsMessage ManyQuestionsInAFewBytes() {
  DnsMessage m;
  // One question is written where 64,259 are announced. A reader that believes the count takes the
  // answer's bytes for further questions and runs out of message.
  m.header(0x5A5A, kResponseFlags, 64'259, 1, 0, 0).name({"example", "com"}).u16(1).u16(1);
  m.pointer(12).fixed(1, 1, 60, 4).u8(10).u8(0).u8(0).u8(1);
  return m;
}

// A response whose answer names "a.example" behind a chain of depth pointers: the answer's name
// points at the last of depth - 1 links after the records, each a pointer to the one before it,
// the first to the question's name.
DnsMessage NameBehindPointers(int depth) {
  DnsMessage m;
  m.header(7, kResponseFlags, 1, 1, 0, 0).name({"a", "example"}).u16(1).u16(1);
  // The 16 bytes are the answer's own: 2 for its pointer, 10 fixed and 4 of address. For this name
  // the links start at offset 27 + 16 = 43.
  const std::size_t linksAt = m.size() + 16;  // after the answer record
  // Offset of link i, counted from 1, at two bytes per link.
  const auto link = [&](int i) { return static_cast<std::uint16_t>(linksAt + 2 * static_cast<std::size_t>(i - 1)); };
  // With depth 3 the answer points to link 2 at 45, that one to link 1 at 43, and that one to the
  // name at 12: three pointers. With depth 1 there are no links and the answer points straight at
  // the question.
  m.pointer(depth > 1 ? link(depth - 1) : 12).fixed(1, 1, 60, 4).u8(10).u8(0).u8(0).u8(2);
  for (int i = 1; i < depth; ++i) m.pointer(i == 1 ? 12 : link(i - 1));
  return m;
}

// What tshark reads of a message: its counts per section and the names of its records.
test::TsharkDnsView TsharkReads(std::array<std::size_t, test::kDnsSections> counts, std::vector<std::string> queryNames,
                                std::vector<std::string> recordNames, bool damaged = false) {
  test::TsharkDnsView view;
  view.damaged = damaged;
  // Each section gets a value, zeros included. An empty count means that tshark gave none, which
  // the rule treats differently from a count of zero.
  for (std::size_t section = 0; section < test::kDnsSections; ++section) view.counts[section] = counts[section];
  view.queryNames = std::move(queryNames);
  view.recordNames = std::move(recordNames);
  return view;
}

TEST(UdpDnsCorpusRules, AMessageIsJudgedByWhatTheDecoderDidNotByItsLooks) {
  // A view marked damaged, with no counts and no names, for the cases where tshark finds fault
  // with the message.
  const test::TsharkDnsView damaged{true, {}, {}, {}};
  const test::TsharkDnsView clean = TsharkReads({1, 1, 0, 0}, {"a.example"}, {"a.example"});
  // tshark's reading of AResponse(): one question and one answer of www.example.com.
  const test::TsharkDnsView response = TsharkReads({1, 1, 0, 0}, {"www.example.com"}, {"www.example.com"});
  struct Case {
    const char* what;
    test::DnsReading ours;
    // Empty when tshark has no frame for the message.
    std::optional<test::TsharkDnsView> theirs;
    // Number of pointers behind the deepest name, or empty when the message cannot be walked to
    // its end.
    std::optional<int> deepestChain;
    test::DnsVerdict expected;
  };
  // Runs the real decoder, so these cases also cover the step from its output to the reading that
  // is judged.
  const auto read = [](const DnsMessage& message) {
    const ParsedDns p(message);
    return test::ReadingOf(*p.parser, message.size(), p.plausible, p.result);
  };
  // Makes up a refusal without a decoder, to reach combinations that no message here produces. The
  // length matters to the verdict: a message of 14 bytes can no longer pass as a header alone.
  const auto refused = [](std::vector<std::int32_t> messages, bool plausible = true,
                          tParseResult result = prFailUndersize, std::size_t length = 40) {
    test::DnsReading reading;
    reading.length = length;
    reading.plausible = plausible;
    reading.result = result;
    reading.queryCount = 1;
    reading.messages = std::move(messages);
    return reading;
  };
  // A decoder that misreads the answer count as 0 reads no answer, and says nothing.
  test::DnsReading answerCountMisread = read(AResponse());
  // All three traces of the answer are removed together, so the reading agrees with itself and
  // only the comparison with tshark can expose it.
  answerCountMisread.answerCount = 0;
  answerCountMisread.read[1] = 0;
  answerCountMisread.recordNames.clear();
  // One that reads a name otherwise than it stands.
  test::DnsReading nameMisread = read(AResponse());
  // One letter short, with the right number of names, so that comparing counts alone would not
  // notice.
  nameMisread.recordNames = {"www.example.co"};
  DnsMessage headerAlone;
  headerAlone.header(0x3040, 0x8081, 0, 0, 0, 0);
  DnsMessage headerAndAByte = headerAlone;
  headerAndAByte.u8(0);
  // Many cases come in pairs that differ in one input. The message with 64,259 questions is
  // properly refused when tshark finds it damaged, and wrong when tshark reads it whole or was not
  // asked. A loop message is accepted for names six pointers deep, but not for five or for an
  // unknown depth. A refusal without any message is wrong unless the message was found
  // implausible.
  const Case cases[] = {
      {"a response read as tshark reads it", read(AResponse()), response, 1, test::DnsVerdict::ReadWhole},
      {"a response whose answer count the decoder misread as 0", answerCountMisread, response, 1,
       test::DnsVerdict::Wrong},
      {"a response whose answer's name the decoder misread", nameMisread, response, 1, test::DnsVerdict::Wrong},
      {"a response tshark reads with another answer", read(AResponse()), TsharkReads({1, 2, 0, 0}, {"www.example.com"},
                                                                               {"www.example.com", "www.example.com"}),
       1, test::DnsVerdict::Wrong},
      {"a response of which tshark gives no counts", read(AResponse()),
       test::TsharkDnsView{false, {}, {"www.example.com"}, {"www.example.com"}}, 1, test::DnsVerdict::Wrong},
      {"a response tshark has no frame of", read(AResponse()), std::nullopt, 1, test::DnsVerdict::Wrong},
      {"64,259 questions in a few bytes, tshark finds it damaged", read(ManyQuestionsInAFewBytes()), damaged, 0,
       test::DnsVerdict::RefusedAsTsharkFoundItDamaged},
      {"the same, but tshark reads it whole", read(ManyQuestionsInAFewBytes()),
       TsharkReads({64'259, 1, 0, 0}, {"example.com"}, {"example.com"}), 0, test::DnsVerdict::Wrong},
      {"not asked of tshark", read(ManyQuestionsInAFewBytes()), std::nullopt, 0, test::DnsVerdict::Wrong},
      {"junk found implausible, tshark finds it damaged", refused({}, false), damaged, std::nullopt,
       test::DnsVerdict::RefusedAsTsharkFoundItDamaged},
      {"a refusal that says nothing", refused({}), damaged, 0, test::DnsVerdict::Wrong},
      {"a name six pointers deep", read(NameBehindPointers(6)), clean, test::DeepestNameChain(NameBehindPointers(6).bytes()),
       test::DnsVerdict::NamesBehindDeepPointers},
      {"a loop named where the names are five pointers deep", refused({MSG_DNS_POINTER_LOOP_EXCEEDED}), clean, 5,
       test::DnsVerdict::Wrong},
      {"a loop named where the message cannot be walked", refused({MSG_DNS_POINTER_LOOP_EXCEEDED}), clean, std::nullopt,
       test::DnsVerdict::Wrong},
      {"a sound message refused", refused({MSG_DNS_PARSE_ERROR}), clean, 1, test::DnsVerdict::Wrong},
      {"a header alone", read(headerAlone), damaged, 0, test::DnsVerdict::HeaderAlone},
      {"a header and one byte", read(headerAndAByte), damaged, 0, test::DnsVerdict::HeaderAlone},
      {"a longer message read as one without records", refused({}, true, prFailTruncated, 14), clean, 0,
       test::DnsVerdict::Wrong},
  };
  // The verdicts are compared through their texts, so a failure prints words instead of enum
  // numbers.
  for (const Case& c : cases)
    EXPECT_EQ(test::VerdictText(test::JudgeDns(c.ours, c.theirs, c.deepestChain)), test::VerdictText(c.expected)) << c.what;
}

TEST(UdpDnsCorpusRules, TheDepthOfTheDeepestNameIsTheTestsOwnWalk) {
  EXPECT_EQ(test::DeepestNameChain(AResponse().bytes()), 1);
  // Depths on both sides of the decoder's limit: the walk has to count past it, since its result
  // decides whether a loop message is excused.
  for (const int depth : {2, 5, 6, 9}) EXPECT_EQ(test::DeepestNameChain(NameBehindPointers(depth).bytes()), depth) << depth;
  // The decoder reads five pointers deep and no deeper: the sixth is refused as a loop.
  const test::TsharkDnsView tshark = TsharkReads({1, 1, 0, 0}, {"a.example"}, {"a.example"});
  const ParsedDns five(NameBehindPointers(5));
  EXPECT_TRUE(test::ReadWhole(test::ReadingOf(*five.parser, NameBehindPointers(5).size(), five.plausible, five.result), tshark));
  const ParsedDns six(NameBehindPointers(6));
  EXPECT_FALSE(test::ReadWhole(test::ReadingOf(*six.parser, NameBehindPointers(6).size(), six.plausible, six.result), tshark));
  EXPECT_THAT(six.messageIds(), testing::Contains(MSG_DNS_POINTER_LOOP_EXCEEDED));
  // Where no depth can be given, the walk answers with nothing instead of a number: once for a
  // name that points at itself, once for records that run out of bytes.
  DnsMessage loop;
  loop.header(1, kQueryFlags, 1, 0, 0, 0).pointer(12).u16(1).u16(1);
  EXPECT_EQ(test::DeepestNameChain(loop.bytes()), std::nullopt);
  EXPECT_EQ(test::DeepestNameChain(ManyQuestionsInAFewBytes().bytes()), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Real DNS and RTPS traffic of the corpus, against what an independent decoder saw.

namespace corpus {

namespace fs = std::filesystem;

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size is tested first because the subtraction is unsigned: with a longer tail it would wrap
  // round, and substr() would throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// tshark's fields of a DNS message, in this order; their values joined by kAggregator (names may
// hold commas).
constexpr const char* kDnsFields[] = {"frame.number",        "_ws.malformed",         "_ws.expert.severity",
                                      "dns.count.queries",   "dns.count.zones",       "dns.count.answers",
                                      "dns.count.prerequisites", "dns.count.auth_rr", "dns.count.updates",
                                      "dns.count.add_rr",    "dns.qry.name",          "dns.resp.name"};
// A control character as separator. It must be the same one that is passed to tshark as
// aggregator, because Values() splits on it.
constexpr char kAggregator = '\x1f';

std::vector<std::string> Values(const std::string& field) {
  std::vector<std::string> values;
  // An absent field means no values, not one empty value; it also keeps back() below from being
  // called on an empty string.
  if (field.empty()) return values;
  std::istringstream each(field);
  for (std::string value; std::getline(each, value, kAggregator);) values.push_back(value);
  // getline() yields nothing after a final separator, so an empty last value would be lost. "a"
  // followed by the separator must give two values, "a" and an empty one.
  if (field.back() == kAggregator) values.emplace_back();
  return values;
}

// What tshark read of each frame of a file, by frame number.
std::map<std::size_t, test::TsharkDnsView> TsharkDnsViews(const fs::path& file) {
  // Severities at or above this value count as errors; lower ones do not make a message damaged.
  constexpr long kErrorSeverity = 0x00800000;
  std::map<std::size_t, test::TsharkDnsView> views;
  const std::vector<std::string> fields(std::begin(kDnsFields), std::end(kDnsFields));
  // The columns come in the order of kDnsFields, and the indexes below rely on it: 0 to 2 for the
  // frame, 3 to 9 for the counts, 10 and 11 for the names.
  for (const auto& frame : test::TsharkFields(file, fields, {"-E", std::string("aggregator=") + kAggregator})) {
    if (frame[0].empty()) continue;
    test::TsharkDnsView& view = views[std::stoul(frame[0])];
    bool error = false;
    // A frame can carry several severities, and one error among them is enough.
    for (const std::string& severity : Values(frame[2])) error = error || (!severity.empty() && std::stol(severity) >= kErrorSeverity);
    view.damaged = !frame[1].empty() || error;
    // A section's count: the standard message's field, or the update's.
    for (std::size_t section = 0; section < test::kDnsSections; ++section) {
      // The count columns alternate between standard message and update: section 0 uses columns 3
      // and 4, section 1 uses 5 and 6, section 2 uses 7 and 8. Section 3 has column 9 alone,
      // because 10 already holds the query names, so its update value is left empty.
      const std::string& standard = frame[3 + 2 * section];
      const std::string& update = section + 1 < test::kDnsSections ? frame[4 + 2 * section] : std::string();
      const std::string& count = standard.empty() ? update : standard;
      // A field with the separator in it holds more than one value, so no single count can be
      // taken from it. The count stays unset then and does not fall back to zero.
      if (!count.empty() && count.find(kAggregator) == std::string::npos) view.counts[section] = std::stoul(count);
    }
    view.queryNames = Values(frame[10]);
    view.recordNames = Values(frame[11]);
  }
  return views;
}

}  // namespace corpus

// Every frame of the intact captures that the independent reader calls DNS or RTPS over
// Ethernet, IPv4 and UDP: an RTPS frame goes to the RTPS decoder, and a DNS message on port 53
// is judged by the rule above against what tshark read of it. The messages of every capture are
// written into one file, which tshark reads in one run.
TEST(UdpDnsCorpus, DecodesWhatAnIndependentReaderCalledDnsOrRtps) {
  namespace fs = std::filesystem;
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  // Number of frames per verdict text, printed as the summary at the end.
  std::map<std::string, std::size_t> verdicts;
  std::size_t rtpsFrames = 0;
  std::size_t files = 0;
  // A DNS frame to judge: where it lies, and what the decoder made of it (or that its UDP header
  // was refused).
  struct Judged {
    fs::path capture;
    // The number within its own capture, for failure texts. In the file written for tshark the
    // frame has another number, its position in judged plus one.
    std::size_t frameNo;
    std::string refused;  // the header the decoders refused or misread before the message, if any
    test::DnsReading reading;
    std::optional<int> deepestChain;
  };
  std::vector<Judged> judged;
  test::PcapngBuilder messages;
  messages.section();
  // Link type 1 is Ethernet, the only type let through below. This becomes interface 0, which the
  // packets refer to.
  messages.interface(1, 262144);
  for (const test::DecodedCapture& capture : test::DecodedCaptures()) {
    bool any = false;
    test::ForEachNumberedFrame(capture.path, [&](std::span<const std::uint8_t> frame, std::uint32_t wire,
                                                  std::uint32_t linkType, std::size_t frameNo) {
      // Frame numbers start at 1 and the protocol list at 0. Frames beyond the end of the list
      // have no independent reading and are left out.
      if (linkType != 1 || frameNo > capture.protos.size()) return;
      const std::string& chain = capture.protos[frameNo - 1];
      const bool dns = corpus::EndsWith(chain, "eth:ethertype:ip:udp:dns");
      const bool rtps = corpus::EndsWith(chain, "eth:ethertype:ip:udp:rtps");
      // Frames the capture cut short are left out too, so the comparison is about whole messages.
      if ((!dns && !rtps) || frame.size() != wire) return;
      // Adds one packet and one entry together, so judged[i] is always tshark's frame i + 1. The
      // lookup at the end rests on this: a packet without its entry would pair all later frames
      // with the wrong view.
      const auto keep = [&](Judged frameJudged) {
        messages.enhanced(0, judged.size(), std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()), wire);
        judged.push_back(std::move(frameJudged));
      };
      // Where tshark read Ethernet, IPv4 and UDP alone before the message, the decoders must read
      // them as well, or refuse a header tshark finds damaged; a frame tshark reads so inside
      // other layers is left to the parse master's tests.
      const bool alone = chain == "eth:ethertype:ip:udp:dns" || chain == "eth:ethertype:ip:udp:rtps";
      const auto refusedAlone = [&](std::string what) {
        if (!alone) return;
        any = true;
        keep({capture.relative, frameNo, std::move(what), {}, std::nullopt});
      };
      // Ethernet, IPv4, UDP as the parse master would chain them.
      tEthernetParser ethernet(frame, 0, wire, frameNo);
      // refusedAlone() decides whether the failure matters: the frame is judged if tshark saw
      // nothing but Ethernet, IPv4 and UDP before the message, and dropped otherwise.
      if (ethernet.parse() != prSuccess || ethernet.NextAnchor().HeaderType != htIPv4)
        return refusedAlone("the Ethernet header (refused, or naming other than IPv4)");
      // An Ethernet header without tags is 14 bytes, and the check above has made sure that IPv4
      // is what follows.
      tIPv4Parser ip(frame, 14, wire, frameNo);
      if (!ip.checkIsPlausible() || ip.parse() != prSuccess) return refusedAlone("the IPv4 header");
      // A fragment holds only part of a datagram, so one frame alone cannot be compared with what
      // tshark names it.
      if (ip.IsFragment()) return;
      if (ip.Protocol() != 17) return refusedAlone("the IPv4 header's protocol, read as " + std::to_string(ip.Protocol()));
      // The section comes from the IP header and not from the frame's size, which keeps Ethernet
      // padding out of the datagram.
      tUDPParser udp(frame, ip.NextAnchor().Offset, wire, frameNo, ip.IPPayloadLength());
      any = true;
      if (udp.parse() != prSuccess) {
        // A refused UDP header is judged for frames inside other layers as well, unlike the
        // refusals above.
        keep({capture.relative, frameNo, "the UDP header", {}, std::nullopt});
        return;
      }
      // RTPS frames are settled here by the next header alone and are not written to tshark's
      // file.
      if (rtps) {
        ++rtpsFrames;
        EXPECT_EQ(udp.NextAnchor().HeaderType, htRTPS) << capture.relative << " frame " << frameNo;
        return;
      }
      if (udp.SourcePort() != 53 && udp.DestinationPort() != 53) return;
      const std::uint32_t length = ip.IPPayloadLength() - udp.LayerSize();
      tDNSParser parser(frame, udp.NextAnchor().Offset, wire, frameNo, length);
      parser.setParentAnchor({htUDP, udp.FrameOffset()});
      const bool plausible = parser.checkIsPlausible();
      // Unlike in ParsedDns, an implausible message is not parsed; it is recorded with a result of
      // its own.
      const tParseResult result = plausible ? parser.parse() : prFailPlausibleCheck;
      const std::size_t start = udp.NextAnchor().Offset;
      // The IP header may claim more than the frame holds, so the length is limited to the bytes
      // present. The chain depth is taken from these raw bytes and not from the parser, which
      // leaves it independent of what is being tested.
      const auto message = frame.subspan(start, std::min<std::size_t>(length, frame.size() - start));
      keep({capture.relative, frameNo, {}, test::ReadingOf(parser, length, plausible, result), test::DeepestNameChain(message)});
    });
    files += any ? 1 : 0;
  }
  std::map<std::size_t, test::TsharkDnsView> views;
  // Without a frame to judge tshark is not started at all.
  if (!judged.empty()) {
    const test::TempDir dir;
    views = corpus::TsharkDnsViews(dir.writeFile("messages.pcapng", messages.bytes()));
  }
  for (std::size_t i = 0; i < judged.size(); ++i) {
    const Judged& frame = judged[i];
    // tshark numbers frames from 1. A missing entry means that it gave no frame of that number.
    const auto view = views.find(i + 1);
    const bool damaged = view != views.end() && view->second.damaged;
    // With a header refused there is no DNS reading to compare, so the one question is whether
    // tshark found the frame damaged as well.
    if (!frame.refused.empty()) {
      // A UDP header that does not fit its packet (a length past the IP payload, say).
      EXPECT_TRUE(damaged) << frame.capture << " frame " << frame.frameNo << ": " << frame.refused
                           << " refused or misread, tshark read the frame without complaint";
      ++verdicts[damaged ? "with a header before it refused, tshark found it damaged" : "with a header before it refused or misread, wrongly"];
      continue;
    }
    const test::DnsVerdict verdict =
        test::JudgeDns(frame.reading, view == views.end() ? std::nullopt : std::optional(view->second), frame.deepestChain);
    ++verdicts[test::VerdictText(verdict)];
    // The other verdicts are acceptable and only counted; the rest of the loop gathers the details
    // for a failure text.
    if (verdict != test::DnsVerdict::Wrong) continue;
    // Joins the counts of the four sections, with a dash for one that has no value: 1/1/0/- for
    // example.
    const auto counts = [](const auto& read) {
      std::string text;
      for (const auto& count : read) text += (text.empty() ? "" : "/") + (count ? std::to_string(*count) : std::string("-"));
      return text;
    };
    // The decoder's counts are plain numbers. Copying them into optional ones lets the same lambda
    // print both sides.
    std::array<std::optional<std::size_t>, test::kDnsSections> ours;
    std::copy(frame.reading.read.begin(), frame.reading.read.end(), ours.begin());
    const auto names = [](const std::vector<std::string>& list) {
      std::string text;
      for (const std::string& name : list) text += (text.empty() ? "" : ", ") + name;
      return "[" + text + "]";
    };
    // Does not end the test, so one run lists all the frames that disagree and still prints the
    // summary.
    ADD_FAILURE() << frame.capture << " frame " << frame.frameNo << ": result " << static_cast<int>(frame.reading.result)
                  << ", plausible " << frame.reading.plausible << ", records read per section " << counts(ours)
                  << " named " << names(frame.reading.queryNames) << " " << names(frame.reading.recordNames) << "; tshark "
                  << (view == views.end() ? std::string("has no such frame")
                                          : std::string(view->second.damaged ? "found it damaged, " : "") + "counts " +
                                                counts(view->second.counts) + " named " + names(view->second.queryNames) +
                                                " " + names(view->second.recordNames));
  }
  // The sum of RTPS frames and judged DNS frames. If it is zero the test reports itself as
  // skipped, so a corpus without suitable traffic does not pass for a successful comparison.
  std::size_t frames = rtpsFrames;
  std::printf("udp/dns corpus: %zu files, %zu RTPS frames", files, rtpsFrames);
  for (const auto& [verdict, count] : verdicts) {
    std::printf(", %zu DNS frames %s", count, verdict.c_str());
    frames += count;
  }
  std::printf("\n");
  if (frames == 0) GTEST_SKIP() << "the corpus at " << root << " holds no DNS or RTPS frame over Ethernet, IPv4 and UDP";
}

}  // namespace
}  // namespace vvd
