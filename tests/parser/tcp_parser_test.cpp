/*
 * Checks tTCPParser against hand-built frames first and real captures second. BuildTcp makes an
 * Ethernet/IPv4/TCP frame and ParsedTcp parses it on construction, so a test body just reads the
 * outcome. A table covers options, slicing and short IP lengths, single tests cover decoded values
 * and messages, and another feeds the corpus rule with readings whose verdict is known. The corpus
 * test walks each capture through the Ethernet, IPv4 and TCP parsers in turn, leaves doubtful
 * segments to one tshark run per capture, and gathers a sample of whole segments whose checksums
 * tshark judges in a single run at the end.
 */
#include "parser/tcp_parser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_builder.h"
#include "parser_corpus.h"
#include "parser_test_support.h"
#include "tcp_corpus_rules.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "support/child_process.h"
#include "support/ethernet_pcap.h"
#include "support/peer_readers.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;

// An Ethernet/IPv4/TCP frame: its bytes, where the TCP header starts and the IP payload length.
struct TcpFrame {
  Bytes bytes;
  // With the 14-byte Ethernet header and the 20-byte IPv4 header built here this is 34.
  std::uint32_t offset = 0;
  // Counts the TCP header, its options and the payload. With 20 option bytes and 100 payload bytes
  // it is 40 + 100 = 140.
  std::uint32_t section = 0;
};

// Layer 2 of the builder is TCP, after Ethernet (0) and IPv4 (1). Options whose length is no
// multiple of four are filled up by the builder: the nine option bytes of
// OptionRunsPastTheHeaderLength give a 32-byte header. Without a payload no payload layer is
// added, so the IP packet ends with the TCP header.
TcpFrame BuildTcp(test::TCPSpec spec, std::size_t payload = 0) {
  test::FrameBuilder builder;
  builder.ethernet().ipv4({.source = {192, 0, 2, 1}, .destination = {198, 51, 100, 7}}).tcp(std::move(spec));
  if (payload) builder.payload(payload, 0x5A);
  TcpFrame frame;
  frame.bytes = builder.build();
  frame.offset = static_cast<std::uint32_t>(builder.offsetOf(2));
  frame.section = static_cast<std::uint32_t>(builder.packetEnd() - builder.offsetOf(2));
  return frame;
}

// Parses the TCP header of captured bytes (an exact-size heap copy) with the given wire length
// and section length.
struct ParsedTcp {
  // Captured bytes, section and wire length are separate arguments so that they can disagree:
  // fewer captured bytes than wire means a sliced capture, a smaller section means an IP length
  // that ends the segment early. The 9 is the frame number that MessageParametersAndSeverity
  // expects back in a message. The plausibility check runs before the parse, and both results are
  // stored because the tests look at them later.
  ParsedTcp(const Bytes& captured, std::uint32_t offset, std::uint32_t section, std::uint32_t wire)
      : frame(captured), parser(frame.span(), offset, wire, 9, section) {
    plausible = parser.checkIsPlausible();
    result = parser.parse();
  }
  // The plain case: everything on the wire was captured, so the wire length is the size of the
  // bytes.
  explicit ParsedTcp(const TcpFrame& f)
      : ParsedTcp(f.bytes, f.offset, f.section, static_cast<std::uint32_t>(f.bytes.size())) {}

  // Keeps the order and the repeats of the messages, so a comparison fails when one is missing,
  // doubled or reported in another place.
  std::vector<std::int32_t> messageIds() const {
    std::vector<std::int32_t> ids;
    for (const auto& msg : parser.DiagnosticMessages()) ids.push_back(msg.id);
    return ids;
  }
  // Copies the list into a vector that EXPECT_EQ can compare with a case's expectation. Unlike
  // TCPOptionsSet() this shows order and repetition, such as two tcpMSS in a row.
  std::vector<tTCPOption> exactList() const {
    return {parser.ExactOptionList().begin(), parser.ExactOptionList().end()};
  }

  // Has to stay declared before parser. Members are initialised in the order of declaration, and
  // parser is constructed from frame.span(); the other way round it would take the span of an
  // object that does not exist yet.
  HeapFrame frame;
  tTCPParser parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// Takes ints so that the option bytes can be written as plain literals. Each value is cut to its
// low eight bits, so a value above 255 would change silently.
Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int value : values) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

// Kind, length, then the value in network byte order: 0x05B4 is 1460. The length counts the kind
// and length bytes as well, here 2 + 2 = 4.
const Bytes kMSS1460 = B({2, 4, 0x05, 0xB4});
const Bytes kSACKPermitted = B({4, 2});
// Two 4-byte values follow kind and length: 0x1234, which SynOptionValues expects as tsval, and 1,
// expected as tsecho.
const Bytes kTimestamp = B({8, 10, 0, 0, 0x12, 0x34, 0, 0, 0, 0x01});
const Bytes kNOP = B({1});
const Bytes kWindowScale7 = B({3, 3, 7});

// ---------------------------------------------------------------------------------------------
// The main cases as one table: each builds an Ethernet/IPv4/TCP frame with the given options
// and payload, optionally shortens the IP length (section) or slices the capture, and checks
// result, options, layer size, payload length, checksum bytes and next header.

struct TcpCase {
  const char* name;
  Bytes options;
  std::size_t payload = 0;
  std::optional<std::uint32_t> section;   // IP payload length; default the whole segment
  std::optional<std::uint32_t> captured;  // bytes captured from the TCP header on; default all
  std::size_t frameSize = 0;              // pad the payload so that the frame has this size
  tParseResult result = prSuccess;
  // The options the parser should list, in wire order. Those it reports as malformed, unknown or
  // too short are not in it, so UnknownAndInvalidKinds expects an empty list together with two
  // messages.
  std::vector<tTCPOption> exact;
  // Whether tcpOptionsTruncated is in the option set. It is set for options cut short by the IP
  // length as well as by slicing.
  bool truncatedMark = false;
  // The bytes decoded as TCP header, which may be fewer than the header claims: a 32-byte header
  // whose time stamp is cut at byte 30 counts 22, the fixed 20 and two NOPs.
  std::uint32_t layerSize = 0;
  // Follows from the section, not from the captured bytes. SlicedInThePayload holds 100 bytes from
  // the TCP header on, yet still expects 200.
  std::uint32_t payloadLength = 0;
  // Whether TCPSectionBytes() hands out the segment. It stays empty for a sliced segment, for a
  // frame above 9,018 bytes and after a parsing loop; otherwise its size has to be the section
  // length.
  bool words = true;
  tHeaderType next = htNoNextHeader;
  std::vector<std::int32_t> messages;
};

class TcpTable : public testing::TestWithParam<TcpCase> {};

// The frame is always built whole, and the shortening is applied afterwards to the section or to
// the captured copy. The IP header inside the bytes is not rewritten, which does not matter here
// because the parser gets the section as an argument.
TEST_P(TcpTable, DecodesHeaderOptionsAndNextHeader) {
  const TcpCase& c = GetParam();
  std::size_t payload = c.payload;
  // A given frame size replaces the payload length of the case. The probe frame without payload
  // measures the headers: 54 bytes without options, so 9,200 needs 9,200 - 54 = 9,146 bytes of
  // payload.
  if (c.frameSize) {
    const TcpFrame probe = BuildTcp({.options = c.options}, 0);
    payload = c.frameSize - probe.bytes.size();
  }
  TcpFrame f = BuildTcp({.flags = test::kTcpSyn, .options = c.options}, payload);
  // Has to come from the whole frame, before captured is cut. The gap between the two sizes is
  // what marks a slice; taken afterwards, it would make the sliced frame look complete.
  const auto wire = static_cast<std::uint32_t>(f.bytes.size());
  if (c.section) f.section = *c.section;
  Bytes captured = f.bytes;
  // The case counts from the TCP header, the vector from the start of the frame: captured = 30
  // keeps 34 + 30 = 64 bytes.
  if (c.captured) captured.resize(f.offset + *c.captured);
  ParsedTcp p(captured, f.offset, f.section, wire);

  EXPECT_TRUE(p.plausible);
  EXPECT_EQ(p.result, c.result);
  EXPECT_EQ(p.parser.OSILayer(), 4);
  EXPECT_EQ(p.exactList(), c.exact);
  EXPECT_EQ(p.parser.TCPOptionsSet().contains(tcpOptionsTruncated), c.truncatedMark);
  EXPECT_EQ(p.parser.LayerSize(), c.layerSize);
  EXPECT_EQ(p.parser.PayloadLength(), c.payloadLength);
  EXPECT_EQ(!p.parser.TCPSectionBytes().empty(), c.words);
  if (c.words) {
    EXPECT_EQ(p.parser.TCPSectionBytes().size(), f.section);
  }
  // After a parsing loop the header was not walked to its end, so no expectation is set for the
  // next anchor. Elsewhere it starts at HeaderLength(), the length the header claims, even where
  // the layer size is smaller.
  if (c.result != prFailParsingLoop) {
    EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{c.next, f.offset + p.parser.HeaderLength()}));
  }
  EXPECT_EQ(p.messageIds(), c.messages);
}

// The lengths add up to 4 + 2 + 10 + 1 + 3 = 20, so the header is 40 bytes without any filling.
// The pieces are defined above because objects in one source file are initialised from top to
// bottom; used earlier, they would still be empty.
const Bytes kSynOptions = Cat({kMSS1460, kSACKPermitted, kTimestamp, kNOP, kWindowScale7});
// 12 option bytes: a 32-byte header whose time stamp occupies bytes 22 to 31.
const Bytes kNopNopTimestamp = Cat({kNOP, kNOP, kTimestamp});

// Neighbouring cases differ in one respect to show which limit decides. OptionsCutByTheIPLength
// and OptionsCutBySlicing share a 32-byte header that ends at byte 30: NOPs at 20 and 21 are
// decoded, the time stamp from 22 would need byte 31. A short IP length gives prOptionsTruncated
// and keeps the segment bytes; a short capture gives prFailPayloadTruncated without them. Likewise
// 9,018 and 9,200 stand on either side of the frame size limit. The lambda turns each name into
// part of the test's name, so names have to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TcpTable,
    testing::Values(
        TcpCase{.name = "SynOptionsInOrder",
                .options = kSynOptions,
                .exact = {tcpMSS, tcpSACKPermitted, tcpTimestamp, tcpNOP, tcpScalefactor},
                .layerSize = 40},
        TcpCase{.name = "MssOfLengthThree",
                .options = B({2, 3, 0x05, 0}),
                .exact = {tcpEOL},
                .layerSize = 24,
                .messages = {MSG_TCP_BAD_MSS_OPTION_LEN}},
        TcpCase{.name = "OptionLengthZero",
                .options = B({2, 0, 0, 0}),
                .result = prFailParsingLoop,
                .exact = {},
                .layerSize = 24,
                .words = false},
        TcpCase{.name = "DataAndPortDecision",
                .options = kSynOptions,
                .payload = 100,
                .exact = {tcpMSS, tcpSACKPermitted, tcpTimestamp, tcpNOP, tcpScalefactor},
                .layerSize = 40,
                .payloadLength = 100,
                .next = htDecideByPort},
        TcpCase{.name = "JumboFrameIsNotChecksummed",
                .options = {},
                .frameSize = 9200,
                .result = prFailPayloadTruncated,
                .exact = {},
                .layerSize = 20,
                .payloadLength = 9200 - 54,
                .words = false,
                .next = htUnknownPayload},
        TcpCase{.name = "LargestChecksummedFrame",
                .options = {},
                .frameSize = 9018,
                .exact = {},
                .layerSize = 20,
                .payloadLength = 9018 - 54,
                .next = htDecideByPort},
        // IP length ends the segment at byte 30 of a 32-byte header; the frame is complete.
        TcpCase{.name = "OptionsCutByTheIPLength",
                .options = kNopNopTimestamp,
                .section = 30,
                .result = prOptionsTruncated,
                .exact = {tcpNOP, tcpNOP},
                .truncatedMark = true,
                .layerSize = 22,
                .words = true},
        // The same header in a capture sliced at byte 30: the layer is kept.
        TcpCase{.name = "OptionsCutBySlicing",
                .options = kNopNopTimestamp,
                .captured = 30,
                .result = prFailPayloadTruncated,
                .exact = {tcpNOP, tcpNOP},
                .truncatedMark = true,
                .layerSize = 22,
                .words = false},
        // Options that end exactly where the capture ends, header longer still: the list
        // of the walk is given up.
        TcpCase{.name = "HeaderLongerThanTheCapture",
                .options = Cat({kMSS1460, kNOP, kWindowScale7, kTimestamp, kNOP, kNOP}),
                .captured = 28,
                .result = prFailPayloadTruncated,
                .exact = {},
                .truncatedMark = true,
                .layerSize = 28,
                .words = false},
        TcpCase{.name = "SlicedInThePayload",
                .options = kSynOptions,
                .payload = 200,
                .captured = 100,
                .result = prFailPayloadTruncated,
                .exact = {tcpMSS, tcpSACKPermitted, tcpTimestamp, tcpNOP, tcpScalefactor},
                .layerSize = 40,
                .payloadLength = 200,
                .words = false,
                .next = htUnknownPayload},
        // End of list, then padding with data in it.
        TcpCase{.name = "EndOfListWithNonZeroPadding",
                .options = Cat({kMSS1460, B({0, 0, 0x41, 0})}),
                .exact = {tcpMSS, tcpEOL},
                .layerSize = 28,
                .messages = {MSG_TCP_OPTION_DATA_AFTER_EOL}},
        TcpCase{.name = "EndOfListPaddingCutBySlicing",
                .options = Cat({kMSS1460, B({0, 0, 0, 0, 0, 0, 0, 0})}),
                .captured = 27,
                .result = prFailPayloadTruncated,
                .exact = {tcpMSS, tcpEOL},
                .truncatedMark = true,
                .layerSize = 27,
                .words = false},
        // A time stamp from byte 23 to 32 of a 32-byte header: decoded (it lies in the
        // segment) and reported.
        TcpCase{.name = "OptionRunsPastTheHeaderLength",
                .options = B({1, 1, 1, 8, 10, 0, 0, 0, 1}),
                .payload = 8,
                .exact = {tcpNOP, tcpNOP, tcpNOP, tcpTimestamp},
                .layerSize = 32,
                .payloadLength = 8,
                .next = htDecideByPort,
                .messages = {MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH}},
        TcpCase{.name = "UnknownAndInvalidKinds",
                .options = B({6, 6, 0, 0, 0, 0, 200, 2}),
                .exact = {},
                .layerSize = 28,
                .messages = {MSG_TCP_OPTION_NOT_IMPLEMENTED, MSG_TCP_OPTION_CODE_INVALID}},
        TcpCase{.name = "RepeatedOptions",
                .options = Cat({kMSS1460, kMSS1460, kSACKPermitted, kSACKPermitted, kWindowScale7, kWindowScale7, kNOP,
                                kNOP}),
                .exact = {tcpMSS, tcpMSS, tcpSACKPermitted, tcpSACKPermitted, tcpScalefactor, tcpScalefactor,
                          tcpNOP, tcpNOP},
                .layerSize = 40,
                .messages = {MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED, MSG_TCP_MULTIPLE_SACK_OPTIONS_SPECIFIED,
                             MSG_TCP_MULTIPLE_SCALE_OPTIONS_SPECIFIED}},
        // Time stamp and Multipath options whose length reaches past the captured bytes.
        TcpCase{.name = "TimestampPastTheCapture",
                .options = Cat({kNOP, kNOP, B({8, 10, 0, 0, 0, 1, 0, 0, 0, 2})}),
                .captured = 27,
                .result = prFailPayloadTruncated,
                .exact = {tcpNOP, tcpNOP},
                .truncatedMark = true,
                .layerSize = 22,
                .words = false},
        TcpCase{.name = "MultipathPastTheCapture",
                .options = B({30, 20, 0x00, 0x81, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
                .captured = 30,
                .result = prFailPayloadTruncated,
                .exact = {},
                .truncatedMark = true,
                .layerSize = 20,
                .words = false},
        // Options shorter than their kind needs are reported and skipped, nothing is read.
        TcpCase{.name = "ShortTimestampSackAndMultipath",
                .options = B({8, 6, 0, 0, 0, 1, 5, 6, 0, 0, 0, 1, 30, 8, 0x20, 0x05, 0, 0, 0, 1}),
                .exact = {},
                .layerSize = 40,
                .messages = {MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, MSG_TCP_OPTION_VALUE_OUT_OF_RANGE,
                             MSG_TCP_OPTION_VALUE_OUT_OF_RANGE}},
        TcpCase{.name = "FastOpenOfImpossibleLength",
                .options = B({34, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
                .exact = {},
                .layerSize = 40,
                .messages = {MSG_TCP_OPTION_VALUE_OUT_OF_RANGE}}),
    [](const testing::TestParamInfo<TcpCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(TcpParser, ReadsTheFixedHeader) {
  // The sequence number is chosen to cross the 32-bit limit: 0xFFFFFFF0 + 16 payload bytes is
  // 0x100000000, and FIN counts one more. The expected tTCPSequence{1, 1} therefore holds the
  // carry first and the low 32 bits second.
  const TcpFrame f = BuildTcp({.sourcePort = 443,
                               .destinationPort = 51515,
                               .sequence = 0xFFFFFFF0u,
                               .acknowledgement = 0x01020304,
                               .flags = test::kTcpAck | test::kTcpPsh | test::kTcpFin,
                               .window = 1234,
                               .urgentPointer = 7},
                              16);
  ParsedTcp p(f);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.SourcePort(), 443);
  EXPECT_EQ(p.parser.DestinationPort(), 51515);
  // The source port takes the low 16 bits and the destination port the high ones, so swapping the
  // ports gives another value.
  EXPECT_EQ(p.parser.PortPair(), 443u + 51515u * 65536u);
  EXPECT_EQ(p.parser.SequenceNumber(), 0xFFFFFFF0u);
  EXPECT_EQ(p.parser.AcknowledgeNumber(), 0x01020304u);
  EXPECT_EQ(p.parser.Flags(), (tTCPFlagSet{tcpACK, tcpPSH, tcpFIN}));
  EXPECT_EQ(p.parser.WindowSize(), 1234);
  EXPECT_EQ(p.parser.UrgentPointer(), 7);
  EXPECT_EQ(p.parser.HeaderLength(), 20);
  EXPECT_EQ(p.parser.TCPOptionsSet(), tTCPOptionSet{});
  // 16 bytes and FIN: the next sequence wraps past 2^32.
  EXPECT_EQ(p.parser.NextExpectedSequenceNumber(), (tTCPSequence{1, 0x00000001u}));

  // The segment bytes give the header's checksum with the pseudo header.
  tIPv4PseudoHeader pseudo;
  pseudo.Source = 0xC0000201u;
  pseudo.Destination = 0xC6336407u;
  pseudo.Protocol = 6;
  pseudo.L4Length = static_cast<std::uint16_t>(f.section);
  EXPECT_EQ(p.parser.CalculatedChecksum(pseudo), p.parser.Checksum());
  // The division rounds up so that a last odd byte still gets a word. Here the section is 20 + 16
  // = 36 bytes, which makes 18 words.
  EXPECT_EQ(p.parser.TCPSectionAsWordBuffer().size(), (f.section + 1) / 2);
}

TEST(TcpParser, SynAndSynAckRecognition) {
  struct Case {
    std::uint16_t flags;
    bool syn;
    bool synAck;
  };
  // The cases fix which flags may accompany a handshake. ECE, CWR and NS leave a SYN a SYN, while
  // PSH or FIN beside it does not. A SYN-ACK tolerates PSH and ECE but not RST. No segment is both
  // at once.
  const Case cases[] = {
      {test::kTcpSyn, true, false},
      {test::kTcpSyn | test::kTcpEce | test::kTcpCwr | test::kTcpNs, true, false},
      {test::kTcpSyn | test::kTcpAck, false, true},
      {test::kTcpSyn | test::kTcpAck | test::kTcpPsh | test::kTcpEce, false, true},
      {test::kTcpSyn | test::kTcpPsh, false, false},
      {test::kTcpSyn | test::kTcpFin, false, false},
      {test::kTcpSyn | test::kTcpAck | test::kTcpRst, false, false},
      {test::kTcpAck, false, false},
  };
  for (const Case& c : cases) {
    ParsedTcp p(BuildTcp({.flags = c.flags}));
    EXPECT_EQ(p.parser.isSYNPacket(), c.syn) << c.flags;
    EXPECT_EQ(p.parser.isSYNACKPacket(), c.synAck) << c.flags;
  }
}

// The test relies on the builder's default sequence number: 1001 at the end is 1000 plus one for
// SYN, as there is no payload. The multiplier is two to the shift count, 2^7 = 128.
TEST(TcpParser, SynOptionValues) {
  ParsedTcp p(BuildTcp({.flags = test::kTcpSyn, .options = kSynOptions}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.TCPOptionsSet(),
            (tTCPOptionSet{tcpMSS, tcpSACKPermitted, tcpTimestamp, tcpNOP, tcpScalefactor}));
  EXPECT_EQ(p.parser.MSS(), 1460);
  EXPECT_EQ(p.parser.Scalefactor().ShiftCount, 7);
  EXPECT_EQ(p.parser.Scalefactor().Multiplier, 128);
  EXPECT_EQ(p.parser.Timestamp().tsval, 0x1234u);
  EXPECT_EQ(p.parser.Timestamp().tsecho, 1u);
  EXPECT_EQ(p.parser.PayloadLength(), 0u);
  EXPECT_EQ(p.parser.TotalOptionLength(), 20u);
  EXPECT_EQ(p.parser.NextExpectedSequenceNumber(), 1001u);  // SYN counts one
}

// The data offset counts 32-bit words, so 0, 1 and 4 claim headers of 0, 4 and 16 bytes. The 20
// payload bytes make sure that the segment is long enough, which leaves the offset as the reason
// for the refusal.
TEST(TcpParser, DataOffsetBelowFiveIsInvalid) {
  for (const std::uint8_t offset : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{4}}) {
    ParsedTcp p(BuildTcp({.dataOffset = offset}, 20));
    EXPECT_EQ(p.result, prFailInvalidValues) << int{offset};
  }
}

TEST(TcpParser, FewerThanTwentyCapturedBytesAreUndersize) {
  const TcpFrame f = BuildTcp({}, 0);
  Bytes captured = f.bytes;
  // One byte less than the fixed header needs. The wire length below stays that of the whole
  // frame, so this is a slice and not a short packet.
  captured.resize(f.offset + 19);
  ParsedTcp sliced(captured, f.offset, f.section, static_cast<std::uint32_t>(f.bytes.size()));
  EXPECT_EQ(sliced.result, prFailUndersize);
  EXPECT_EQ(sliced.parser.LayerSize(), 0u);
  // A section of 19 bytes (IP length) leaves too little even when more is captured.
  ParsedTcp shortSection(f.bytes, f.offset, 19, static_cast<std::uint32_t>(f.bytes.size()));
  EXPECT_EQ(shortSection.result, prFailUndersize);
}

// The shift on the wire is kept for display while the multiplier is computed from at most 14: 2^14
// = 16,384. The flow state takes over the capped value, so later window sizes are scaled with it.
// The final 1 in the options is a NOP that fills the four bytes.
TEST(TcpParser, WindowShiftAboveFourteenIsReportedAndCapped) {
  ParsedTcp p(BuildTcp({.options = B({3, 3, 40, 1})}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.Scalefactor().ShiftCount, 40);  // as on the wire
  EXPECT_EQ(p.parser.Scalefactor().Multiplier, 16384);
  ASSERT_EQ(p.parser.getDiagnosticMsgCount(), 1u);
  // Messages are numbered from 1, unlike the lists of the parser, which start at 0.
  const tDiagnosticMsg msg = p.parser.getDiagnosticMsg(1);
  EXPECT_EQ(msg.id, MSG_TCP_OPTION_VALUE_OUT_OF_RANGE);
  // The corpus test compares param1 with this very text to tell a shift out of range from a length
  // complaint under the same message id. A change of the wording has to be made there as well.
  EXPECT_EQ(msg.param1, "0-14");
  EXPECT_EQ(msg.param2, "40");
  EXPECT_EQ(p.parser.GetFlowStateRecord().WindowMultiplier, 16384);
}

// For a wrong length, param1 is the length the kind requires and param2 the one found, and
// DisplayText() puts them in that order. Each option is given a length one off from the right one:
// 3 for MSS, 3 for SACK permitted, 4 for window scale.
TEST(TcpParser, MessageParametersAndSeverity) {
  ParsedTcp mss(BuildTcp({.options = B({2, 3, 0x05, 0})}));
  ASSERT_EQ(mss.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(mss.parser.getDiagnosticMsg(1).param1, "4");
  EXPECT_EQ(mss.parser.getDiagnosticMsg(1).param2, "3");
  EXPECT_EQ(mss.parser.getDiagnosticMsg(1).severity, msWarning);
  EXPECT_EQ(mss.parser.getDiagnosticMsg(1).frameindex, 9);
  EXPECT_EQ(mss.parser.getDiagnosticMsg(1).DisplayText(),
            "Bad length for \"TCP MSS\" option encountered. Should be 4 bytes but was 3 instead");

  ParsedTcp sack(BuildTcp({.options = B({4, 3, 0, 0})}));
  ASSERT_EQ(sack.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(sack.parser.getDiagnosticMsg(1).id, MSG_TCP_BAD_SACK_OPTION_LEN);
  EXPECT_EQ(sack.parser.getDiagnosticMsg(1).param1, "2");

  ParsedTcp scale(BuildTcp({.options = B({3, 4, 7, 0})}));
  ASSERT_EQ(scale.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(scale.parser.getDiagnosticMsg(1).id, MSG_TCP_BAD_WSCALE_OPTION_LEN);
  EXPECT_EQ(scale.parser.getDiagnosticMsg(1).DisplayText(),
            "Bad length for \"TCP window scale\" option encountered. Should be 3 bytes but was 4 instead");
  EXPECT_EQ(scale.parser.getDiagnosticMsg(1).param1, "3");
  EXPECT_EQ(scale.parser.getDiagnosticMsg(1).param2, "4");
  // An option with a wrong length is reported but not taken into the set, so callers asking for a
  // window scale do not get a value from it.
  EXPECT_FALSE(scale.parser.TCPOptionsSet().contains(tcpScalefactor));

  // A 6-byte option starting at byte 23 of a 24-byte header: it ends at 29, the header at 24.
  ParsedTcp past(BuildTcp({.options = B({1, 1, 1, 6, 6, 0, 0, 0}), .dataOffset = 6}, 8));
  // Parsing still succeeds because the segment is 20 + 8 + 8 = 36 bytes long and the option ending
  // at 29 lies within it; it leaves just the 24 bytes the header claims. One option thus causes
  // two messages, first for its kind and then for its end.
  ASSERT_EQ(past.result, prSuccess);
  ASSERT_EQ(past.parser.getDiagnosticMsgCount(), 2u);
  EXPECT_EQ(past.parser.getDiagnosticMsg(1).id, MSG_TCP_OPTION_NOT_IMPLEMENTED);
  EXPECT_EQ(past.parser.getDiagnosticMsg(1).param1, "6");
  const tDiagnosticMsg exceeds = past.parser.getDiagnosticMsg(2);
  EXPECT_EQ(exceeds.id, MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH);
  EXPECT_EQ(exceeds.severity, msMajor);
  EXPECT_EQ(exceeds.param1, "29");
  EXPECT_EQ(exceeds.param2, "24");
}

TEST(TcpParser, SackBlocksAndFlowState) {
  // The SACK length of 18 is 2 bytes of kind and length plus two blocks of 8. Each block is a left
  // and a right edge, so 0, 0, 0x10, 0 reads as 0x1000.
  const Bytes sack = B({1, 1, 5, 18, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x30, 0, 0, 0, 0x40, 0});
  ParsedTcp p(BuildTcp({.sequence = 5000, .flags = test::kTcpAck, .window = 512, .options = Cat({sack, kMSS1460})}, 10));
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.SACKRanges().size(), 2u);
  EXPECT_EQ(p.parser.SACKRanges()[0].leftEdge, 0x1000u);
  EXPECT_EQ(p.parser.SACKRanges()[0].rightEdge, 0x2000u);
  EXPECT_EQ(p.parser.SACKRanges()[1].leftEdge, 0x3000u);
  EXPECT_EQ(p.parser.SACKRanges()[1].rightEdge, 0x4000u);

  const tTCPFlowState state = p.parser.GetFlowStateRecord();
  // The 10 payload bytes move 5000 to 5010. The segment has neither SYN nor FIN, either of which
  // would add one more.
  EXPECT_EQ(state.NextExpectedSeq, 5010u);
  EXPECT_EQ(state.LastWindow, 512u);
  EXPECT_EQ(state.TotalSegmentBytes, 10);
  EXPECT_EQ(state.MaxSegmentSize, 1460);
  EXPECT_EQ(state.WindowMultiplier, -1);  // no window-scale option seen
  ASSERT_EQ(state.SackRanges.size(), 2u);
  EXPECT_EQ(state.SackRanges[1].rightEdge, 0x4000u);

  // Without options: no MSS, no SACK blocks.
  const tTCPFlowState plain = ParsedTcp(BuildTcp({.sequence = 7, .flags = test::kTcpSyn})).parser.GetFlowStateRecord();
  // The ParsedTcp above was a temporary and is gone by now, so the record is read without its
  // parser. A SYN without payload moves the sequence from 7 to 8.
  EXPECT_EQ(plain.MaxSegmentSize, 0);
  EXPECT_TRUE(plain.SackRanges.empty());
  EXPECT_EQ(plain.NextExpectedSeq, 8u);
}

TEST(TcpParser, EndOfListKeepsItsPadding) {
  ParsedTcp p(BuildTcp({.options = Cat({kMSS1460, B({0, 0, 0x41, 0})})}));
  ASSERT_EQ(p.result, prSuccess);
  // The four bytes after the MSS are the end-of-list byte and three of padding (0, 0x41, 0), hence
  // 0x41 at index 1. The total of 8 option bytes includes the padding.
  EXPECT_EQ(p.parser.PaddingLength(), 3u);
  EXPECT_EQ(p.parser.PaddingBytes().items().size(), 3u);
  EXPECT_EQ(p.parser.PaddingBytes().Bytes[1], 0x41);
  EXPECT_EQ(p.parser.TotalOptionLength(), 8u);
}

TEST(TcpParser, MultipathOptions) {
  // The upper half of the third byte is the subtype and the lower half the version, both 0 here.
  // The flag byte 0x81 gives the two flags expected below, and two 8-byte keys fill the length: 4
  // + 16 = 20.
  const Bytes capable = B({30, 20, 0x00, 0x81, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  // Data sequence signal: 4-byte data ACK, 8-byte data sequence number.
  const Bytes dss = B({30, 16, 0x20, 0x0D, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 1, 0});
  ParsedTcp p(BuildTcp({.options = Cat({capable, dss})}));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.TCPOptionsSet().contains(tcpMPath));
  ASSERT_EQ(p.parser.MultiPathOptionList().size(), 2u);
  const tTCPMultiPathOption& first = p.parser.MultiPathOptionList()[0];
  EXPECT_EQ(first.subType, mtcpCapable);
  EXPECT_EQ(first.optionlength, 20u);
  EXPECT_EQ(first.MPathFlags, (tTCPMPathFlagSet{tmpChecksumReq, tmpCryptoUseHMAC}));
  EXPECT_EQ(first.SendersKey, 0x0102030405060708u);
  EXPECT_EQ(first.ReceiversKey, 0x090A0B0C0D0E0F10u);
  const tTCPMultiPathOption& second = p.parser.MultiPathOptionList()[1];
  EXPECT_EQ(second.subType, mtcpDataSequenceSignal);
  EXPECT_EQ(second.MPathFlags, (tTCPMPathFlagSet{tmpDataSeq8Octets, tmpDNSetcPresent, tmpDataACKpresent}));
  EXPECT_EQ(second.ACKNumber, 9u);
  EXPECT_EQ(second.SEQNumber, 0x100u);

  // Add address (IPv4 with port) and join.
  const Bytes add = B({30, 10, 0x34, 7, 10, 0, 0, 1, 0x1F, 0x90});
  // 0x11 is subtype 1 with the lowest bit set, which is read as tmpBackup. Address id 3, a 4-byte
  // token and a 4-byte random number follow, 12 bytes in all.
  const Bytes join = B({30, 12, 0x11, 3, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 5});
  ParsedTcp q(BuildTcp({.options = Cat({add, join})}));
  ASSERT_EQ(q.parser.MultiPathOptionList().size(), 2u);
  const tTCPMultiPathOption& address = q.parser.MultiPathOptionList()[0];
  EXPECT_EQ(address.subType, mtcpAddAddress);
  EXPECT_EQ(address.IPVersion, 4);
  EXPECT_EQ(address.AddressID, 7);
  EXPECT_EQ(address.IPv4Address.ValueAsLong, 0x0A000001u);
  EXPECT_EQ(address.TCPPort, 8080);
  const tTCPMultiPathOption& joined = q.parser.MultiPathOptionList()[1];
  EXPECT_EQ(joined.subType, mtcpJoinConnection);
  EXPECT_TRUE(joined.MPathFlags.contains(tmpBackup));
  EXPECT_EQ(joined.AddressID, 3);
  EXPECT_EQ(joined.ReceiversToken, 0xAABBCCDDu);
  EXPECT_EQ(joined.SendersRndNr, 5u);

  // The first SYN of version 1 carries a capable option without keys.
  ParsedTcp v1(BuildTcp({.options = B({30, 4, 0x01, 0x81})}));
  // With a length of 4 there is no room for keys: SendersKey stays 0 and the absence is not
  // reported. The version comes from the low half of 0x01.
  ASSERT_EQ(v1.parser.MultiPathOptionList().size(), 1u);
  EXPECT_EQ(v1.parser.MultiPathOptionList()[0].subType, mtcpCapable);
  EXPECT_EQ(v1.parser.MultiPathOptionList()[0].TCPVersion, 1);
  EXPECT_EQ(v1.parser.MultiPathOptionList()[0].SendersKey, 0u);
  EXPECT_TRUE(v1.parser.DiagnosticMessages().empty());

  // A data sequence signal whose flags ask for more than its length holds: reported, skipped.
  ParsedTcp shortDss(BuildTcp({.options = B({30, 8, 0x20, 0x0F, 0, 0, 0, 1})}));
  // The flags 0x0F announce an 8-byte data ACK and an 8-byte sequence number, so 4 + 8 + 8 = 20
  // bytes are needed and 8 are there. In the message param1 is the need and param2 the length
  // found.
  EXPECT_TRUE(shortDss.parser.MultiPathOptionList().empty());
  ASSERT_EQ(shortDss.parser.getDiagnosticMsgCount(), 1u);
  EXPECT_EQ(shortDss.parser.getDiagnosticMsg(1).param1, "20");
  EXPECT_EQ(shortDss.parser.getDiagnosticMsg(1).param2, "8");
}

TEST(TcpParser, FastOpenCookies) {
  ParsedTcp p(BuildTcp({.options = B({34, 10, 1, 2, 3, 4, 5, 6, 7, 8, 34, 2})}));
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.FastOpenOptionList().size(), 2u);
  // The cookie is what remains after kind and length: 10 - 2 = 8 bytes, and 2 - 2 = 0 for the
  // second option.
  EXPECT_EQ(p.parser.FastOpenOptionList()[0].CookieLength, 8);
  EXPECT_EQ(Bytes(p.parser.FastOpenOptionList()[0].CookieBytes().begin(),
                  p.parser.FastOpenOptionList()[0].CookieBytes().end()),
            B({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(p.parser.FastOpenOptionList()[1].CookieLength, 0);  // a cookie request
  EXPECT_TRUE(p.parser.RiverbedOptionList().empty());
}


// ---------------------------------------------------------------------------------------------
// The rule of the corpus test (tcp_corpus_rules.h), fed segments the decoder read and made-up
// readings: a crafted segment the decoder finds faulty is right where tshark finds the same
// fault, and wrong where tshark finds none.

test::TcpReading ReadingOf(const ParsedTcp& p) {
  // wholeInFrame keeps its default of true, which fits frames that ParsedTcp was given uncut. A
  // cut segment has to be described by hand, as the test below does.
  test::TcpReading reading;
  reading.result = p.result;
  for (const auto& msg : p.parser.DiagnosticMessages())
    reading.optionLengthNamed = reading.optionLengthNamed || msg.id == MSG_TCP_BAD_MSS_OPTION_LEN ||
                                msg.id == MSG_TCP_BAD_SACK_OPTION_LEN || msg.id == MSG_TCP_BAD_WSCALE_OPTION_LEN ||
                                msg.id == MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH;
  return reading;
}

TEST(TcpCorpusRules, ASegmentIsJudgedByWhatTheDecoderDidAndWhatTsharkFinds) {
  const test::TsharkTcpView nothing{};
  const test::TsharkTcpView optionLength{.optionLengthInvalid = true};
  const test::TsharkTcpView shortSegment{.shortSegment = true};
  const test::TsharkTcpView bogusLength{.bogusHeaderLength = true};
  // An option of 170 bytes in a header of 32, and a window scale option of 200 bytes.
  const ParsedTcp longOption(BuildTcp({.options = B({0xAA, 170, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA})}, 20));
  // The NOP takes byte 20 and the 0xEF option, 8 bytes long, 21 to 28. The window scale then
  // starts at 29 and would end at 229, far beyond the segment of 32 + 20 = 52 bytes.
  const ParsedTcp longScale(BuildTcp({.options = B({1, 0xEF, 8, 10, 0, 0x77, 0x11, 0x22, 0, 3, 200, 7})}, 20));
  const ParsedTcp headerOfEight(BuildTcp({.dataOffset = 2}, 20));
  test::TcpReading cut;
  cut.wholeInFrame = false;
  cut.result = prFailPayloadTruncated;
  // Same cut segment, but with a result of success. The rule has to reject it, since a decoder
  // that claims success on bytes it did not have is wrong.
  test::TcpReading cutButDecoded = cut;
  cutButDecoded.result = prSuccess;
  struct Case {
    const char* what;
    test::TcpReading ours;
    std::optional<test::TsharkTcpView> theirs;
    test::TcpVerdict expected;
  };
  // std::nullopt and nothing are different statements: the first says that tshark need not be
  // asked at all, the second that it was asked and had no complaint. The two cases of an
  // eight-byte header show that a finding excuses only its own kind of fault: an invalid option
  // length does not justify prFailInvalidValues.
  const Case cases[] = {
      {"a sound segment", ReadingOf(ParsedTcp(BuildTcp({.options = Cat({kMSS1460, kSACKPermitted})}, 100))), std::nullopt,
       test::TcpVerdict::Decoded},
      {"a segment cut by the capture", cut, std::nullopt, test::TcpVerdict::KeptWithItsPayloadCut},
      {"a segment cut by the capture but taken whole", cutButDecoded, std::nullopt, test::TcpVerdict::Wrong},
      {"an option past the header, tshark finds its length invalid", ReadingOf(longOption), optionLength,
       test::TcpVerdict::FaultyAsTsharkFindsIt},
      {"an option past the header, tshark finds nothing", ReadingOf(longOption), nothing, test::TcpVerdict::Wrong},
      {"a window scale of 200 bytes, tshark finds its length invalid", ReadingOf(longScale), optionLength,
       test::TcpVerdict::FaultyAsTsharkFindsIt},
      {"a window scale of 200 bytes, tshark finds nothing", ReadingOf(longScale), nothing, test::TcpVerdict::Wrong},
      {"options past a short segment", {prOptionsTruncated, true, false}, shortSegment, test::TcpVerdict::FaultyAsTsharkFindsIt},
      {"a header of eight bytes, tshark finds it bogus", ReadingOf(headerOfEight), bogusLength,
       test::TcpVerdict::FaultyAsTsharkFindsIt},
      {"a header of eight bytes, tshark finds options invalid only", ReadingOf(headerOfEight), optionLength,
       test::TcpVerdict::Wrong},
      {"an option length complained of in a sound segment", {prSuccess, true, true}, nothing, test::TcpVerdict::Wrong},
      {"a sound segment refused", {prFailInvalidValues, true, false}, nothing, test::TcpVerdict::Wrong},
  };
  for (const Case& c : cases) {
    // Also checks that NeedsTshark asks for a view exactly in the cases that supply one; otherwise
    // the corpus test could judge a faulty segment without evidence.
    EXPECT_EQ(test::NeedsTshark(c.ours), c.theirs.has_value()) << c.what;
    // Comparing the texts makes a failure print the verdict in words instead of an enum number.
    EXPECT_EQ(test::VerdictText(test::JudgeTcp(c.ours, c.theirs)), test::VerdictText(c.expected)) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// Real TCP traffic of the corpus: every segment that an independent reader decoded as TCP over
// Ethernet/IPv4 is decoded here too, and whether its checksum is right is what tshark says.

namespace fs = std::filesystem;

// Segments of one capture whose checksums are compared with tshark's: enough to meet every
// capture's checksums (offloaded or not), few enough for one run of tshark over all captures.
constexpr std::size_t kChecksumsPerCapture = 25;

// tshark's verdict on each TCP checksum of a capture of Ethernet frames, one a frame: "1" right,
// "0" wrong, "2" or nothing where it did not check.
std::vector<std::string> TsharkTcpChecksums(const fs::path& capture) {
  std::vector<std::string> statuses;
  // TCP checksum validation is off by default in tshark, so the preference has to be switched on
  // for the status to mean anything. The result has one entry per row, in the order of the frames,
  // and the caller relies on that to match by index.
  for (const auto& frame : test::TsharkFields(capture, {"tcp.checksum.status"}, {"-o", "tcp.check_checksum:TRUE"}))
    statuses.push_back(frame[0]);
  return statuses;
}

// tshark's expert findings on the TCP segments of a capture, by frame number.
std::map<std::size_t, test::TsharkTcpView> TsharkTcpViews(const fs::path& capture) {
  std::map<std::size_t, test::TsharkTcpView> views;
  // A field that is not empty counts as a finding, whatever its text. The map is keyed by frame
  // number, so callers look a segment up by the number ForEachNumberedFrame gave it.
  for (const auto& frame :
       test::TsharkFields(capture, {"frame.number", "tcp.option.len.invalid", "tcp.short_segment", "tcp.bogus_header_length"}))
    if (!frame[0].empty()) views[std::stoul(frame[0])] = {!frame[1].empty(), !frame[2].empty(), !frame[3].empty()};
  return views;
}

TEST(TcpCorpus, DecodesWhatAnIndependentReaderCalledTcp) {
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  std::map<std::string, std::size_t> verdicts;
  std::size_t files = 0;
  // Entry i of right and where belongs to frame i of checked. The three are filled side by side,
  // and adding to one alone would attribute tshark's answers to the wrong segments.
  test::EthernetPcapFile checked;  // whole segments whose checksums tshark judges
  std::vector<bool> right;         // ours, one a segment of checked
  std::vector<std::string> where;
  for (const test::DecodedCapture& capture : test::DecodedCaptures()) {
    const fs::path& relative = capture.relative;
    std::size_t checkedHere = 0;
    std::size_t segments = 0;
    std::vector<std::pair<std::size_t, test::TcpReading>> pending;  // judged with tshark's view
    // A return inside this lambda ends the work on one frame only. Frames that the earlier layers
    // do not carry to TCP drop out here without being counted.
    test::ForEachNumberedFrame(capture.path, [&](std::span<const std::uint8_t> frame, std::uint32_t wire,
                                                  std::uint32_t linkType, std::size_t frameNo) {
      // Link type 1 is Ethernet in capture files. Frame numbers start at 1 while protos starts at
      // 0, and the bound has to be tested before the index below is used.
      if (linkType != 1 || frameNo > capture.protos.size()) return;
      // rfind with position 0 matches at the start only. "eth:ethertype:ip:tcp:http" passes, while
      // a path with another layer between Ethernet and IP does not.
      if (capture.protos[frameNo - 1].rfind("eth:ethertype:ip:tcp", 0) != 0) return;
      tEthernetParser ethernet(frame, 0, wire, frameNo);
      if (ethernet.parse() != prSuccess || ethernet.NextAnchor().HeaderType != htIPv4) return;
      // 14 is the length of an Ethernet header without a VLAN tag; the protocol path tested above
      // lets no tagged frame through.
      tIPv4Parser ip(frame, 14, wire, frameNo);
      // A fragment holds part of a segment at most, so neither its length nor its checksum could
      // be judged.
      if (!ip.checkIsPlausible() || ip.parse() != prSuccess || ip.IsFragment() || ip.Protocol() != 6) return;
      if (ip.TotalLength() == 0 || ip.FramePayloadLengthDelta() < 0) return;  // offloaded or cut packets
      // The section comes from the IP header and not from the frame size, because short Ethernet
      // frames are padded: a 40-byte packet in a 60-byte frame is followed by 6 bytes that are not
      // TCP.
      tTCPParser tcp(frame, ip.NextAnchor().Offset, wire, frameNo, ip.IPPayloadLength());
      ++segments;
      test::TcpReading reading;
      reading.result = tcp.parse();
      // Needs both conditions. With TCP at 34 and an IP payload of 1,480 bytes the segment ends at
      // 1,514; a capture sliced to 96 bytes makes this false, and so does a frame above 9,018
      // bytes even when captured completely.
      reading.wholeInFrame = frame.size() <= 9018 && tcp.FrameOffset() + ip.IPPayloadLength() <= frame.size();
      // Option lengths are complained of only where they are wrong; values out of range apart.
      for (const auto& msg : tcp.DiagnosticMessages())
        reading.optionLengthNamed = reading.optionLengthNamed || msg.id == MSG_TCP_BAD_MSS_OPTION_LEN ||
                                    msg.id == MSG_TCP_BAD_SACK_OPTION_LEN || msg.id == MSG_TCP_BAD_WSCALE_OPTION_LEN ||
                                    msg.id == MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH ||
                                    (msg.id == MSG_TCP_OPTION_VALUE_OUT_OF_RANGE && msg.param1 != "0-14");
      // Put off until the capture is read, so that tshark runs once for all its doubtful segments,
      // and not at all for a capture without any.
      if (test::NeedsTshark(reading)) {
        pending.emplace_back(frameNo, reading);
        return;
      }
      const test::TcpVerdict verdict = test::JudgeTcp(reading, std::nullopt);
      ++verdicts[test::VerdictText(verdict)];
      EXPECT_NE(verdict, test::TcpVerdict::Wrong) << relative << " frame " << frameNo << ": result "
                                                  << static_cast<int>(reading.result);
      // What follows is expected of decoded segments. One with its payload cut has been counted
      // and lacks the bytes for a checksum.
      if (verdict != test::TcpVerdict::Decoded) return;
      EXPECT_EQ(tcp.NextAnchor().Offset, tcp.FrameOffset() + tcp.HeaderLength()) << relative << " frame " << frameNo;
      EXPECT_EQ(tcp.PayloadLength(), ip.IPPayloadLength() - tcp.HeaderLength()) << relative << " frame " << frameNo;
      // A frame captured short of its wire length is left out of the checksum file. The quota
      // counts per capture, so a large one cannot crowd out the others.
      if (frame.size() != wire || checkedHere == kChecksumsPerCapture) return;
      ++checkedHere;
      checked.add(frame);
      // Records whether the header's checksum equals the one computed here. A mismatch is no
      // failure yet; it becomes one if tshark disagrees.
      right.push_back(tcp.Checksum() == tcp.CalculatedChecksum(ip.PseudoHeader()));
      where.push_back(relative.string() + " frame " + std::to_string(frameNo));
    });
    // Counts the captures that contributed at least one segment, not all that were opened.
    files += segments > 0 ? 1 : 0;
    if (pending.empty()) continue;
    const auto views = TsharkTcpViews(capture.path);
    for (const auto& [frameNo, reading] : pending) {
      const auto view = views.find(frameNo);
      // A frame that tshark did not list gets an empty view. Each reading in pending needs a
      // finding to be excused, so such a frame is judged wrong and the message says that tshark
      // finds no such frame.
      const test::TcpVerdict verdict = test::JudgeTcp(reading, view == views.end() ? test::TsharkTcpView{} : view->second);
      ++verdicts[test::VerdictText(verdict)];
      EXPECT_NE(verdict, test::TcpVerdict::Wrong)
          << relative << " frame " << frameNo << ": result " << static_cast<int>(reading.result)
          << (reading.optionLengthNamed ? ", an option length complained of" : "") << "; tshark finds "
          << (view == views.end() ? "no such frame"
                                  : std::string(view->second.optionLengthInvalid ? "an option length invalid " : "") +
                                        (view->second.shortSegment ? "the segment short " : "") +
                                        (view->second.bogusHeaderLength ? "the header length bogus" : ""));
    }
  }
  std::size_t compared = 0;
  if (checked.frames() > 0) {
    // Captures taken on a sending host with checksum offloading carry unfinished checksums: each
    // checksum is right or wrong as tshark finds it.
    test::TempDir dir;
    checked.write(dir / "segments.pcap");
    const std::vector<std::string> statuses = TsharkTcpChecksums(dir / "segments.pcap");
    // Stops the test on a different count, because the loop below uses one index for statuses,
    // right and where.
    ASSERT_EQ(statuses.size(), checked.frames());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      // Status "2" or an empty one means tshark gave no judgement, so it neither passes nor fails
      // and is not counted as compared.
      if (statuses[i] != "0" && statuses[i] != "1") continue;
      ++compared;
      EXPECT_EQ(right[i], statuses[i] == "1") << where[i] << ": tshark finds the checksum " << (statuses[i] == "1" ? "right" : "wrong");
    }
  }
  std::size_t segments = 0;
  std::printf("tcp corpus: %zu files", files);
  for (const auto& [verdict, count] : verdicts) {
    std::printf(", %zu segments %s", count, verdict.c_str());
    segments += count;
  }
  std::printf(", %zu checksums compared with tshark's\n", compared);
  // Reports a corpus without matching segments as skipped, so that a run which judged nothing does
  // not look like a pass.
  if (segments == 0) GTEST_SKIP() << "the corpus at " << root << " holds no TCP segment over Ethernet and IPv4";
}

}  // namespace
}  // namespace vvd
