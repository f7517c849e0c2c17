/*
 * Tests the parser base class through a small derived probe, then the helpers parsers are built
 * on: DNS name reading, big-endian access, address readers, VLAN tag splitting and the inline
 * list. The common theme is limits, since captured bytes may end before the header, the section or
 * the message claims to. Most inputs are therefore cut short, out of range or large enough to wrap
 * an addition, and the expected outcome is a shortened view, a failure result or a specific
 * exception. The DNS names run as a table in which each row holds a message and the full expected
 * outcome. Tests share no state, so each one can run alone.
 */
#include "parser/frame_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/inline_list.h"
#include "parser/parse_helpers.h"

namespace vvd {
namespace {

// Exact-size heap copies, so that AddressSanitizer sees any read past the end.
std::unique_ptr<std::uint8_t[]> HeapCopy(const std::vector<std::uint8_t>& bytes) {
  auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return copy;
}

// A parser that exposes the protected readers and can be told to throw.
class ProbeParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;
  // Both switches are read on every call, so a test can first run a good call and then make the
  // same parser throw.
  bool throwInParse = false;
  bool throwInCheck = false;

  using tFrameParser::cursorAt;
  using tFrameParser::sectionCursor;
  using tFrameParser::sectionLastOffset;

protected:
  bool doCheckIsPlausible() override {
    if (throwInCheck) throw std::runtime_error("check");
    return true;
  }
  // Sets the layer fields and the next anchor before it may throw, so a throwing call has already
  // changed the parser. The offset given to setNext counts from this header, not from the start of
  // the frame.
  tParseResult doParse() override {
    osiLayer_ = 2;
    layerSize_ = 4;
    setNext(htIPv4, 4);
    if (throwInParse) throw std::out_of_range("decode");
    return prSuccess;
  }
};

TEST(FrameParser, NewParserHasNeutralState) {
  const std::vector<std::uint8_t> frame(20, 0);
  // The header starts at byte 6 of 20 captured bytes, which leaves 14. The wire length of 60 is
  // larger than the capture and must not enter that figure.
  ProbeParser parser(frame, 6, 60, 77);
  EXPECT_EQ(parser.OSILayer(), 0);
  EXPECT_EQ(parser.LayerSize(), 0u);
  EXPECT_EQ(parser.FrameOffset(), 6u);
  EXPECT_EQ(parser.FrameLength(), 20u);
  EXPECT_EQ(parser.WireLength(), 60u);
  EXPECT_EQ(parser.FrameIndex(), 77u);
  EXPECT_EQ(parser.CapturedFromHeader(), 14u);
  EXPECT_EQ(parser.ParentAnchor(), tProtocolAnchor{});
  EXPECT_EQ(parser.NextAnchor(), tProtocolAnchor{});
  EXPECT_EQ(parser.LastErrorStatus(), prSuccess);
  EXPECT_EQ(parser.getDiagnosticMsgCount(), 0u);
}

TEST(FrameParser, ParseAndCheckNeverThrow) {
  const std::vector<std::uint8_t> frame(20, 0);
  ProbeParser parser(frame, 10, 20, 1);
  EXPECT_TRUE(parser.checkIsPlausible());
  EXPECT_EQ(parser.parse(), prSuccess);
  // The header offset 10 plus the 4 passed to setNext gives the absolute position 14.
  EXPECT_EQ(parser.NextAnchor(), (tProtocolAnchor{htIPv4, 14}));
  parser.throwInParse = true;
  parser.throwInCheck = true;
  // An exception from doParse must come out as a result code, and one from doCheckIsPlausible as
  // false, so callers need no try block of their own.
  EXPECT_EQ(parser.parse(), prFailInvalidValues);
  EXPECT_FALSE(parser.checkIsPlausible());
}

TEST(FrameParser, CursorsAndSpansAreCutAtTheCapturedBytes) {
  const std::vector<std::uint8_t> frame{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ProbeParser parser(frame, 4, 100, 0);
  // cursorAt takes an absolute offset, so from 4 there are 10 - 4 = 6 bytes left. Offset 10 is the
  // end and gives an empty cursor; offset 11 lies past it and must also give a failed one.
  EXPECT_EQ(parser.cursorAt(4).remaining(), 6u);
  EXPECT_EQ(parser.cursorAt(10).remaining(), 0u);
  auto outside = parser.cursorAt(11);
  EXPECT_EQ(outside.remaining(), 0u);
  EXPECT_FALSE(outside.ok());
  // A section starts at the header offset 4. A length of 3 fits as asked, while 50 is cut to the 6
  // captured bytes.
  EXPECT_EQ(parser.sectionCursor(3).remaining(), 3u);
  EXPECT_EQ(parser.sectionCursor(50).remaining(), 6u);
  // The last offset is inclusive: 4 + 3 - 1 = 6. The huge length must stop at the last captured
  // byte, 9, although adding it to 4 would wrap. A length of zero gives 3, one before the header,
  // so a loop running up to it does nothing.
  EXPECT_EQ(parser.sectionLastOffset(3), 6);
  EXPECT_EQ(parser.sectionLastOffset(~std::uint64_t{0}), 9);
  EXPECT_EQ(parser.sectionLastOffset(0), 3);
  // Bytes 8 to 12 are asked for and only 8 and 9 exist, so two remain. The offset of all ones
  // checks that offset plus length is not compared after wrapping to a small number.
  EXPECT_EQ(parser.frameSpan(8, 5).size(), 2u);
  EXPECT_EQ(parser.frameSpan(8, 5)[0], 9);
  EXPECT_TRUE(parser.frameSpan(10, 1).empty());
  EXPECT_TRUE(parser.frameSpan(~std::uint64_t{0}, 4).empty());

  // A header offset past the capture must count as zero bytes; a plain unsigned 10 - 12 would
  // become a huge number.
  ProbeParser beyond(frame, 12, 100, 0);
  EXPECT_EQ(beyond.CapturedFromHeader(), 0u);
  EXPECT_EQ(beyond.sectionCursor(8).remaining(), 0u);
  EXPECT_EQ(beyond.sectionLastOffset(8), 9);
}

TEST(FrameParser, DiagnosticsCarryTheFrameIndexAndCountFromOne) {
  const std::vector<std::uint8_t> frame(4, 0);
  ProbeParser parser(frame, 0, 4, 42);
  parser.addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA, "TCP", "54", "49");
  parser.addDiagnosticMsg(msMajor, MSG_IP_TOTAL_LENGTH_ZERO);
  ASSERT_EQ(parser.getDiagnosticMsgCount(), 2u);
  // Messages are numbered from 1, so 0 and count + 1 are the nearest invalid indexes on either
  // side, and both must throw instead of returning an empty message.
  const tDiagnosticMsg first = parser.getDiagnosticMsg(1);
  EXPECT_EQ(first.id, MSG_PARSER_OUT_OF_DATA);
  EXPECT_EQ(first.severity, msWarning);
  EXPECT_EQ(first.frameindex, 42);
  EXPECT_EQ(first.messagehandle, "MSG_PARSER_OUT_OF_DATA");
  EXPECT_EQ(first.param3, "49");
  EXPECT_EQ(parser.getDiagnosticMsg(2).id, MSG_IP_TOTAL_LENGTH_ZERO);
  EXPECT_THROW(parser.getDiagnosticMsg(0), RangeError);
  EXPECT_THROW(parser.getDiagnosticMsg(3), RangeError);
  parser.clearDiagnosticMsgList();
  EXPECT_EQ(parser.getDiagnosticMsgCount(), 0u);
}

TEST(FrameParser, HeaderTypeCodesKeepTheirValues) {
  // Pinned as numbers so that a reordered or edited enumeration is noticed. The codes listed here
  // lie above 0xFFFF and so cannot collide with a 16-bit EtherType such as 0x88A8.
  EXPECT_EQ(htDNS, 0x10035);
  EXPECT_EQ(htDHCPv4, 0x10043);
  EXPECT_EQ(htHTTP, 0x10050);
  EXPECT_EQ(htRadiotap, 0x1007F);
  EXPECT_EQ(htHSRP, 0x107C1);
  EXPECT_EQ(htGTPv1, 0x10868);
  EXPECT_EQ(htVXLAN, 0x112B5);
  EXPECT_EQ(htAYIYA, 0x113D0);
  EXPECT_EQ(htCAPWAP, 0x1147F);
  EXPECT_EQ(htGeneve, 0x117C1);
  EXPECT_EQ(htNetFlow, 0x1270C);
  EXPECT_EQ(htTZSP, 0x19090);
  EXPECT_TRUE(IsVLANHeaderType(0x88A8));
  EXPECT_FALSE(IsVLANHeaderType(0x8847));
  EXPECT_EQ(static_cast<int>(prNotParsed), 11);
}

// ---------------------------------------------------------------------------------------------

struct DNSNameCase {
  const char* what;
  std::vector<std::uint8_t> message;  // placed after two bytes that belong to no message
  std::int64_t messageLength;         // -1: the whole message
  std::int64_t start;                 // relative to the message
  const char* name;
  // Compared only when the result is prSuccess; the 0 in the failing rows is a filler.
  std::uint32_t increment;
  tParseResult result;
  std::int32_t msg;
  // An empty list skips the parameter check altogether. In the other rows a relative position is
  // raised by 2, so a pointer to 0x30 (48) is reported as 50.
  std::vector<std::string> params;  // expected parameters, positions absolute
};

class ReadDNSNameTable : public testing::TestWithParam<DNSNameCase> {};

TEST_P(ReadDNSNameTable, Reads) {
  const DNSNameCase& c = GetParam();
  // The two leading bytes make absolute and message-relative positions differ, so a reader that
  // mixes them up fails the table.
  std::vector<std::uint8_t> frame{0xEE, 0xEE};
  frame.insert(frame.end(), c.message.begin(), c.message.end());
  // The copy is exactly as long as the frame, whereas a vector may own spare capacity behind its
  // last element.
  const auto heap = HeapCopy(frame);
  const std::span<const std::uint8_t> data(heap.get(), frame.size());
  // A length given in the row may exceed the captured bytes, as in the row with 40, where the
  // reader must stop at the end of the data.
  const std::int64_t length = c.messageLength < 0 ? static_cast<std::int64_t>(c.message.size()) : c.messageLength;

  const tFQDNResult r = ReadDNSName(data, length, 2, 2 + c.start, 0);
  EXPECT_EQ(r.Name.FullFQDN, c.name);
  EXPECT_EQ(r.ParseResult, c.result);
  if (c.result == prSuccess) {
    EXPECT_EQ(r.OffsetIncrement, c.increment);
  }
  EXPECT_EQ(r.Msg.id, c.msg);
  if (!c.params.empty()) {
    const std::vector<std::string> params{r.Msg.param1, r.Msg.param2, r.Msg.param3, r.Msg.param4};
    for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(params[i], c.params[i]) << "parameter " << i + 1;
  }
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Writes one length byte and then the text. Texts must stay below 64 bytes, because DNS uses the
// top two bits of that byte to mark pointers.
std::vector<std::uint8_t> Label(std::string_view text) {
  // Byte by byte: g++ 12 at -O3 misreads an insert of the text as a read past its end.
  std::vector<std::uint8_t> out;
  out.reserve(text.size() + 1);
  out.push_back(static_cast<std::uint8_t>(text.size()));
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// GoogleTest accepts only letters, digits and underscores in these names, so "root only" becomes
// "root_only". Names must also be unique in the suite: two descriptions that differ only in
// punctuation would clash. The cast to unsigned char is needed because isalnum is undefined for
// negative values.
std::string CaseName(const testing::TestParamInfo<DNSNameCase>& param) {
  std::string name = param.param.what;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDNSNameTable,
    testing::Values(
        DNSNameCase{"root only", {0x00}, -1, 0, "", 1, prSuccess, 0, {}},
        DNSNameCase{"three labels", Concat({Label("www"), Label("example"), Label("com"), {0}}), -1, 0,
                    "www.example.com", 17, prSuccess, 0, {}},
        // "example.com" at 0, then "www" and a pointer to 0.
        DNSNameCase{"label and pointer", Concat({Label("example"), Label("com"), {0}, Label("www"), {0xC0, 0x00}}), -1,
                    13, "www.example.com", 6, prSuccess, 0, {}},
        DNSNameCase{"label cut at a zero byte", Concat({{4, 'a', 'b', 0, 'c'}, {0}}), -1, 0, "ab", 6, prSuccess, 0, {}},
        DNSNameCase{"self pointer loops", {0xC0, 0x00, 0x00, 0x00}, -1, 0, "", 0, prFailParsingLoop,
                    MSG_DNS_POINTER_LOOP_EXCEEDED, {"FQDNs", "6", "5"}},
        // The pointer names the message's last byte (relative 5, absolute 7).
        DNSNameCase{"pointer to the last byte", Concat({Label("www"), {0xC0, 0x05}}), -1, 0, "www", 0,
                    prFailOutOfBounds, MSG_PARSER_OUT_OF_DATA, {"FQDN Pointers", "7", "7"}},
        DNSNameCase{"pointer beyond the message", Concat({{0xC0, 0x30}, {0, 0}}), -1, 0, "", 0, prFailOutOfBounds,
                    MSG_PARSER_OUT_OF_DATA, {"FQDN Pointers", "50", "5"}},
        DNSNameCase{"over-long label", Concat({Label("www"), {9, 'a', 'b'}}), -1, 0, "", 0, prFailOutOfBounds,
                    MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, {"FQDN Elements", "6", "9", "8"}},
        DNSNameCase{"pointer cut after one byte", Concat({Label("ab"), {0xC0}}), -1, 0, "", 0, prFailOutOfBounds,
                    MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, {"FQDN Pointers", "5", "2", "5"}},
        DNSNameCase{"label ends on the last byte", Label("ab"), -1, 0, "", 0, prFailOutOfBounds,
                    MSG_PARSER_OUT_OF_DATA, {"FQDN Elements", "5", "4"}},
        // The message claims more bytes than were captured: the captured end bounds the name.
        DNSNameCase{"message longer than the capture", Concat({Label("www"), {7, 'e', 'x'}}), 40, 0, "", 0,
                    prFailOutOfBounds, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, {"FQDN Elements", "6", "7", "8"}},
        DNSNameCase{"pointer into uncaptured bytes", Concat({Label("a"), {0xC0, 0x20}}), 60, 0, "a", 0,
                    prFailOutOfBounds, MSG_PARSER_OUT_OF_DATA, {"FQDN Pointers", "34", "5"}},
        DNSNameCase{"start before the message", {0x00}, -1, -1, "", 0, prFailOutOfBounds, 0, {}},
        DNSNameCase{"start after the message", {0x00, 0x00}, 1, 1, "", 0, prFailOutOfBounds, 0, {}}),
    CaseName);

TEST(ReadDNSName, PointerChainOfFiveLevelsStillReads) {
  // "a" at 0; each later pointer points to the one before it; the last one is five deep.
  std::vector<std::uint8_t> message = Concat({Label("a"), {0}});
  for (int i = 0; i < 5; ++i) {
    // The first name fills bytes 0 to 2, so the two-byte pointers sit at 3, 5, 7, 9 and 11. The
    // first one targets 0 and the later ones 3, 5, 7 and 9, which makes 11 the start of the
    // longest chain.
    const auto target = static_cast<std::uint8_t>(i == 0 ? 0 : 3 + 2 * (i - 1));
    message.push_back(0xC0);
    message.push_back(target);
  }
  message.push_back(0);
  const tFQDNResult r = ReadDNSName(message, static_cast<std::int64_t>(message.size()), 0, 11, 0);
  EXPECT_EQ(r.ParseResult, prSuccess);
  EXPECT_EQ(r.Name.FullFQDN, "a");
  // Following a pointer adds no element; only the label itself counts.
  EXPECT_EQ(r.Name.ElementCount, 1);
  // The last argument is the starting depth. Beginning at 1, the same five jumps reach level 6,
  // one more than allowed.
  const tFQDNResult deeper = ReadDNSName(message, static_cast<std::int64_t>(message.size()), 0, 11, 1);
  EXPECT_EQ(deeper.ParseResult, prFailParsingLoop);
}

TEST(ReadDNSName, NegativeOrEmptyMessagesReadNothing) {
  const std::vector<std::uint8_t> data{0};
  // In turn: no message, a negative length, a start before the data, a start behind it, and a
  // claimed length of 10 with no data at all. None of them may touch a byte.
  EXPECT_EQ(ReadDNSName(data, 0, 0, 0).ParseResult, prFailOutOfBounds);
  EXPECT_EQ(ReadDNSName(data, -4, 0, 0).ParseResult, prFailOutOfBounds);
  EXPECT_EQ(ReadDNSName(data, 1, -1, 0).ParseResult, prFailOutOfBounds);
  EXPECT_EQ(ReadDNSName(data, 1, 5, 5).ParseResult, prFailOutOfBounds);
  EXPECT_EQ(ReadDNSName({}, 10, 0, 0).ParseResult, prFailOutOfBounds);
}

// ---------------------------------------------------------------------------------------------

TEST(BigEndianLongword, ReadsAndWritesInsideTheBufferOnly) {
  std::vector<std::uint8_t> buffer{0, 0x12, 0x34, 0x56, 0x78, 0};
  EXPECT_EQ(GetBigEndianLongword(buffer.data(), 6, 1), 0x12345678u);
  EXPECT_EQ(GetBigEndianLongword(buffer, 2), 0x34567800u);
  // Offset 2 is the last that fits, since 2 + 4 = 6 is the whole buffer.
  SetBigEndianLongword(buffer.data(), 6, 2, 0xA1B2C3D4u);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0, 0x12, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_THROW(GetBigEndianLongword(buffer.data(), 6, 3), InvalidArgumentError);
  EXPECT_THROW(GetBigEndianLongword(buffer.data(), 6, -1), InvalidArgumentError);
  // A size below four has no valid offset, and 3 - 4 must not wrap into a large limit. The next
  // call shows that the size passed in counts, even though the vector itself holds 6 bytes.
  EXPECT_THROW(GetBigEndianLongword(buffer.data(), 3, 0), InvalidArgumentError);
  EXPECT_THROW(SetBigEndianLongword(buffer.data(), 5, 2, 1), InvalidArgumentError);
  EXPECT_THROW(SetBigEndianLongword(std::span<std::uint8_t>(buffer), 3, 1), InvalidArgumentError);
  try {
    GetBigEndianLongword(buffer.data(), 4, 1);
    FAIL();
  } catch (const InvalidArgumentError& error) {
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text free.
    EXPECT_EQ(std::string(error.what()).rfind("Assertion failure", 0), 0u);
  }
  // The rejected writes must not have stored part of their value.
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{0, 0x12, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(AddressReaders, ReadWireOrderOrNothing) {
  const std::vector<std::uint8_t> bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 1, 0xFF};
  ByteCursor cursor(bytes);
  const tIPv6Address v6 = ReadIPv6Address(cursor);
  EXPECT_EQ(v6.ValueAsWordStruct, (tIPv6AddressWordStruct{0x2001, 0x0db8, 0, 0, 0, 0, 0xABCD, 1}));
  // The mask length is not in the bytes read; the reader sets it to 64 itself.
  EXPECT_EQ(v6.MaskBitCount, 64);
  EXPECT_TRUE(cursor.ok());
  // The first address took 16 of the 17 bytes, so this read finds a single one. It must give a
  // zero address and mark the cursor as failed, not return a partly filled value.
  const tIPv6Address missing = ReadIPv6Address(cursor);
  EXPECT_EQ(missing.ValueAsWordStruct, tIPv6AddressWordStruct{});
  EXPECT_FALSE(cursor.ok());

  // Five bytes are enough for the IPv4 address but leave one where a MAC address needs six.
  ByteCursor shortCursor(std::span<const std::uint8_t>(bytes).first(5));
  EXPECT_EQ(ReadIPv4Address(shortCursor).ValueAsLong, 0x20010db8u);
  EXPECT_EQ(ReadMACAddress(shortCursor), tMACAddress{});
  EXPECT_FALSE(shortCursor.ok());
  EXPECT_EQ(shortCursor.remaining(), 1u);  // the failed read took nothing
}

TEST(VLANData, SplitsTheTagControlWord) {
  // 0xB00A is 1011 0000 0000 1010 in binary: the top three bits give priority 5, the next bit is
  // the CFI flag, and the low 12 bits give VLAN 10.
  const t802dot1qData tag = t802dot1qData::FromTagControl(0xB00A);
  EXPECT_EQ(tag.priority, 5);
  EXPECT_TRUE(tag.cfi);
  EXPECT_EQ(tag.vlanid, 10u);
  t802dot1qData cleared = tag;
  cleared.initialize();
  EXPECT_EQ(cleared, t802dot1qData{});
}

TEST(InlineList, MovesToTheHeapOnlyBeyondItsCapacityAndKeepsOrder) {
  tInlineList<int, 2> list;
  list.push_back(1);
  list.push_back(2);
  EXPECT_FALSE(list.spilled());
  // The third element exceeds the capacity of 2, so the earlier ones have to move as well and must
  // keep their order.
  list.push_back(3);
  list.push_back(4);
  EXPECT_TRUE(list.spilled());
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{1, 2, 3, 4}));
  const tInlineList<int, 2> copy = list;
  EXPECT_EQ(copy, list);
  // Clearing also returns the list to its inline storage, so the next push_back starts there
  // again.
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.spilled());
  list.push_back(9);
  EXPECT_EQ(list[0], 9);
  // The original was cleared and refilled after the copy was made, so these checks fail if the two
  // share heap storage.
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy[3], 4);

  // With strings the spill moves objects that own memory, which a bytewise copy could break. The
  // reference from emplace_back is used at once, before the second element forces the move.
  tInlineList<std::string, 1> texts;
  texts.emplace_back() = "first";
  texts.push_back("second");
  EXPECT_EQ(texts.back(), "second");
  EXPECT_EQ(texts[0], "first");
}

}  // namespace
}  // namespace vvd
