// The IP-layer assemblers: lengths, checksum marks, options written from their fields and from
// their bytes, flags and offsets, and the fragment header.
#include "assembly/ip_assemblers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "assembler_test_support.h"
#include "parser/parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Assembled;
using test::Word;

// Bytes from hex digit pairs; blanks are ignored.
Bytes FromHex(std::string hex) {
  // hex is taken by value, so the caller's string keeps its blanks.
  std::erase(hex, ' ');
  // The qualifier is needed: a plain FromHex would call this function again without end.
  return test::FromHex(hex);
}

// An IPv4 header parsed from a built frame (Ethernet before it).
struct ParsedIPv4 {
  // The members are built in declaration order, each from the one before: bytes holds the frame,
  // frame is made from bytes, and parser reads frame's span from offset 14, behind the Ethernet
  // header. Moving bytes or frame below parser would hand it something not yet constructed. The
  // payload is filled with 0xAB.
  explicit ParsedIPv4(const test::IPv4Spec& spec, std::size_t payload = 0)
      : bytes(test::FrameBuilder().ethernet().ipv4(spec).raw(test::RawSpec{.bytes = Bytes(payload, 0xAB)}).build()),
        frame(bytes),
        parser(frame.span(), 14, static_cast<std::uint32_t>(bytes.size()), 1) {
    result = parser.parse();
  }
  // Cuts out the IPv4 header with its options. IHL() is used as a count of bytes here, not of
  // 32-bit words.
  Bytes header() const { return {bytes.begin() + 14, bytes.begin() + 14 + parser.IHL()}; }
  Bytes bytes;
  test::HeapFrame frame;
  tIPv4Parser parser;
  tParseResult result = prNotParsed;
};

tIPv4Address V4(std::uint32_t value) {
  tIPv4Address address;
  address.ValueAsLong = value;
  return address;
}

TEST(IPv4Assembler, TotalLengthFromThePayloadAndAChecksumThatVerifies) {
  ParsedIPv4 ip({.identification = 0x4321, .dontFragment = true, .ttl = 17});
  ASSERT_EQ(ip.result, prSuccess);
  // The parsed packet has no payload, so the 100 given here is the only source for a total of 20 +
  // 100 = 120. CopyFromParser must not replace it with the parsed length.
  tIPv4Assembler assembler(100, 0);
  assembler.CopyFromParser(ip.parser);
  const Bytes header = Assembled(assembler);
  ASSERT_EQ(header.size(), 20u);
  EXPECT_EQ(Word(header, 2), 120);
  // Summing a header with its checksum included gives zero when the checksum is right.
  EXPECT_EQ(test::InternetChecksum(header), 0);  // an independent sum over the header
  EXPECT_EQ(assembler.TotalLength(), 120);
  // Everything else as parsed.
  Bytes expected = ip.header();
  expected[2] = 0;
  expected[3] = 120;
  // Total length and checksum are the only fields allowed to differ. The checksum was verified
  // above, so it can be taken from the output.
  expected[10] = header[10];
  expected[11] = header[11];
  EXPECT_EQ(header, expected);

  // A total set by hand replaces the one computed from header and payload.
  assembler.setTotalLength(64);
  EXPECT_EQ(Word(Assembled(assembler), 2), 64);
}

TEST(IPv4Assembler, ChecksumMarks) {
  ParsedIPv4 ip({});
  tIPv4Assembler reference(0, 0);
  reference.CopyFromParser(ip.parser);
  const std::uint16_t correct = Word(Assembled(reference), 10);
  // Both headers describe an empty payload, so every summed field agrees and the computed checksum
  // has to equal the parsed one.
  EXPECT_EQ(correct, ip.parser.Checksum());
  struct Case {
    const char* what;
    bool keep;
    bool forceBad;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"computed", false, false, correct},
      {"kept although wrong", true, false, 0xBEEF},
      {"forced bad: one more", false, true, IncWrap16(correct)},
      {"keep wins over forced bad", true, true, 0xBEEF},
  };
  for (const Case& c : cases) {
    tIPv4Assembler assembler(0, 0);
    assembler.CopyFromParser(ip.parser);
    EXPECT_FALSE(assembler.DoNotRecalcuateCRC()) << c.what;  // CopyFromParser leaves keep clear
    // setChecksum both stores the value and marks it as kept, which is why the rows with keep set
    // expect 0xBEEF.
    if (c.keep) assembler.setChecksum(0xBEEF);
    assembler.setForceBadCRC(c.forceBad);
    EXPECT_EQ(Word(Assembled(assembler), 10), c.expected) << c.what;
  }
  // Force-bad never writes the other form of zero, which would verify: a computed 0xFFFF
  // becomes 1, not 0.
  EXPECT_EQ((tAssemblerChecksum{0, false, true}.Resolve(0xFFFF)), 1);
  // The three initialisers are the held value, keep and force-bad. Adding one to a computed 0
  // gives 1, the same result as for 0xFFFF, since both are zero in ones' complement.
  EXPECT_EQ((tAssemblerChecksum{0, false, true}.Resolve(0x0000)), 1);
  EXPECT_EQ((tAssemblerChecksum{0x1234, true, true}.Resolve(0xFFFF)), 0x1234);
  // A checksum captured in the other form of zero is written as captured while the sum agrees;
  // one a caller holds is not, nor one of another value, nor one spoilt.
  tAssemblerChecksum captured;
  captured.setCaptured(0xFFFF);
  EXPECT_EQ(captured.Resolve(0x0000), 0xFFFF);
  // The captured form counts only while the computed sum is also a zero. Once the sum differs, the
  // computed value is written.
  EXPECT_EQ(captured.Resolve(0x1234), 0x1234);
  captured.setCaptured(0x0000);
  EXPECT_EQ(captured.Resolve(0xFFFF), 0x0000);
  captured.ForceBad = true;
  // Spoiling comes before the captured form: without ForceBad this call would return the captured
  // 0x0000.
  EXPECT_EQ(captured.Resolve(0xFFFF), 1);
  // The same 0xFFFF put in directly, without setCaptured, is ignored and the computed value is
  // written.
  EXPECT_EQ((tAssemblerChecksum{0xFFFF, false, false}.Resolve(0x0000)), 0x0000);
}

TEST(IPv4Assembler, RecordRouteOfElevenBytesIsPaddedToThirtyTwo) {
  tIPv4Assembler assembler(10, 0);
  tIPv4Option route;
  route.setOptionType(kIPv4OptionRecordRoute);
  // 3 bytes of type, length and pointer and two addresses of 4 bytes make 11.
  route.OptionLength = 11;
  route.OptionPointer = 4;
  route.RouteRecords.push_back(V4(0x01020304));
  route.RouteRecords.push_back(V4(0x05060708));
  assembler.AddOptionRecord(route);
  const Bytes header = Assembled(assembler);
  ASSERT_EQ(header.size(), 32u);
  // 20 + 11 = 31 bytes are padded to 32, which is eight 32-bit words: version 4 and length 8 give
  // 0x48. IHL() reports the same length in bytes, and the total is 32 + 10 = 42.
  EXPECT_EQ(header[0], 0x48);
  EXPECT_EQ(assembler.IHL(), 32);
  EXPECT_EQ(Word(header, 2), 42);
  EXPECT_EQ(Bytes(header.begin() + 20, header.end()), FromHex("070b040102030405060708" "00"));
  EXPECT_EQ(test::InternetChecksum(header), 0);
}

TEST(IPv4Assembler, OptionsComeBackByteForByte) {
  struct Case {
    const char* what;
    Bytes options;
  };
  // The rows include options that their fields alone do not describe: stray bytes after the
  // records, zeros between options, and an option that claims 11 bytes where only 4 are left. They
  // come back only if the assembler also keeps what was parsed.
  const Case cases[] = {
      {"time stamp, overflow 3, flag 1", FromHex("44141531 0a000001 00000100 0a000002 00000200" "00000000")},
      {"time values only (flag 0)", FromHex("44100d2000000100000002000000 0000")},
      {"no-operations before a time stamp", FromHex("0101440c0501 0a000001 00000100 0000 0000")},
      {"unknown kind and a router alert", FromHex("8206aabbccdd 9404 0000 0000")},
      {"loose source route", FromHex("830b08010203040506070800")},
      {"record route with bytes its records do not fill", FromHex("070a04 01020304 eeeeee 0000")},
      {"zeros between options", FromHex("94040000 00 00 01 9404 0000 00")},
      {"a length past the header", FromHex("94040000 070b0400")},
      {"two source routes", FromHex("83070401020304 89070405060708 0000")},
  };
  for (const Case& c : cases) {
    ParsedIPv4 ip({.source = {10, 1, 1, 1}, .destination = {10, 2, 2, 2}, .options = c.options}, 8);
    // The malformed row has to parse as well; a bad option length does not make the whole header
    // fail.
    ASSERT_EQ(ip.result, prSuccess) << c.what;
    // The whole header is compared, total length and checksum included, so the payload length has
    // to be the parsed one.
    tIPv4Assembler assembler(static_cast<std::int32_t>(ip.parser.IPPayloadLength()), 0);
    assembler.CopyFromParser(ip.parser);
    EXPECT_EQ(Assembled(assembler), ip.header()) << c.what;
  }
}

TEST(IPv4Assembler, ChangedTimeStampRecordsFollowTheFlag) {
  ParsedIPv4 ip({.options = FromHex("44100d2000000100000002000000 0000")});
  tIPv4Assembler assembler(0, 0);
  assembler.CopyFromParser(ip.parser);
  tIPv4Option& ts = assembler.OptionList()[0];
  ts.TimestampRecords[1].timestamp = 0x0A0B0C0D;
  ts.TimestampRecords[1].address = V4(0xFFFFFFFF);  // flag 0: no address is written
  const Bytes header = Assembled(assembler);
  // 4 bytes of option header and three time values of 4 bytes each. Only the second value changes,
  // and the address set above leaves no trace.
  EXPECT_EQ(Bytes(header.begin() + 20, header.begin() + 36), FromHex("44100d20000001000a0b0c0d00000000"));
}

TEST(IPv4Assembler, CurrentRouteIsWrittenAsTheDestination) {
  ParsedIPv4 ip({.destination = {9, 9, 9, 9}, .options = FromHex("830b08010203040506070800")});
  tIPv4Assembler assembler(0, 0);
  assembler.CopyFromParser(ip.parser);
  EXPECT_EQ(assembler.Destination().ValueAsLong, 0x05060708u);
  EXPECT_EQ(assembler.CurrentRoute().ValueAsLong, 0x09090909u);
  assembler.setDestination(V4(0x0A0A0A0A));  // the final destination sits in the route option
  const Bytes header = Assembled(assembler);
  EXPECT_EQ(Bytes(header.begin() + 16, header.begin() + 20), FromHex("09090909"));
  // A transport checksum is computed against the final destination, so the pseudo-header must not
  // take the next hop from the header field.
  EXPECT_EQ(assembler.PseudoHeader(6, 20).Destination, 0x0A0A0A0Au);
}

// A source route under way whose next hop in the header is 0.0.0.0 still writes that field.
TEST(IPv4Assembler, SourceRouteWithAZeroNextHop) {
  ParsedIPv4 ip({.destination = {0, 0, 0, 0}, .options = FromHex("830b08010203040506070800")});
  tIPv4Assembler assembler(0, 0);
  assembler.CopyFromParser(ip.parser);
  // Zero is a valid current hop here, so it cannot double as the mark for having no source route.
  EXPECT_TRUE(assembler.HasSourceRoute());
  assembler.setPayloadLength(static_cast<std::int32_t>(ip.parser.IPPayloadLength()));
  EXPECT_EQ(Assembled(assembler), ip.header());
}

TEST(IPv4Assembler, FlagsAndOffsetWords) {
  tIPv4Assembler assembler;
  assembler.setFlags({ipfMoreFragments});
  // IPv4 offsets are set in bytes and written in units of eight: 1480 / 8 = 185 = 0xB9. More
  // fragments adds 0x2000.
  assembler.setOffset(1480);
  EXPECT_EQ(assembler.FlagsAndOffset(), 0x20B9);
  assembler.setFlags({});
  EXPECT_EQ(assembler.FlagsAndOffset(), 0x00B9);
  // Reserved is 0x8000 and don't fragment 0x4000. The last-fragment flag has no bit of its own, so
  // it adds nothing to the word and is missing from Flags() below. The offset survives each change
  // of flags.
  assembler.setFlags({ipfReserved, ipfDontFragment, ipfLastFragment});
  EXPECT_EQ(assembler.FlagsAndOffset(), 0xC0B9);
  EXPECT_EQ(assembler.Offset(), 1480);
  EXPECT_EQ(assembler.Flags(), (tIPFlagSet{ipfReserved, ipfDontFragment}));
  EXPECT_EQ(Word(Assembled(assembler), 6), 0xC0B9);
}

TEST(IPv4Assembler, TotalLengthZeroOfSegmentOffloadStaysZero) {
  const Bytes bytes = test::FrameBuilder().ethernet().ipv4({.totalLength = 0}).raw(test::RawSpec{.bytes = Bytes(30, 1)}).build();
  test::HeapFrame frame(bytes);
  tIPv4Parser parser(frame.span(), 14, static_cast<std::uint32_t>(bytes.size()), 1);
  ASSERT_EQ(parser.parse(), prSuccess);
  ASSERT_TRUE(parser.SegmentOffloadLenZero());
  tIPv4Assembler assembler(500, 0);
  assembler.CopyFromParser(parser);
  // The parsed zero is kept in spite of the 500 bytes of payload given above, which would
  // otherwise make 520.
  EXPECT_EQ(Word(Assembled(assembler), 2), 0);
  assembler.setTotalLength(77);  // a forced total still wins
  EXPECT_EQ(Word(Assembled(assembler), 2), 77);
}

TEST(IPv4Assembler, LengthsThatDoNotFitFail) {
  // 65516 + 20 = 65536, one more than the 16-bit field can hold; 65515 is the largest payload for
  // a header without options.
  tIPv4Assembler tooLong(65516, 0);
  EXPECT_THROW(tooLong.GetAssembly(), RangeError);
  tIPv4Assembler justFits(65515, 0);
  EXPECT_EQ(Word(Assembled(justFits), 2), 65535);
  tIPv4Assembler negative(-1, 0);
  EXPECT_THROW(negative.GetAssembly(), RangeError);

  tIPv4Assembler options;
  tIPv4Option route;
  route.setOptionType(kIPv4OptionRecordRoute);
  // No records are added, so the size comes from OptionLength: 2 * 39 = 78, padded to 80 where a
  // header has room for 40.
  route.OptionLength = 39;
  options.AddOptionRecord(route);
  options.AddOptionRecord(route);
  // The message is part of what is tested, so the exception is caught by hand. It names the padded
  // size of 80, not 78.
  try {
    (void)options.GetAssembly();
    FAIL() << "options of 78 bytes were written";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(),
                 "Error: IPv4 options of 80 bytes do not fit into a header (tIPv4Assembler.DetermineAssemblySize)");
  }
}

TEST(IPv6Assembler, WritesTheHeldFieldsAndTheParsersPayloadLength) {
  const Bytes bytes = test::FrameBuilder()
                          .ethernet()
                          .ipv6({.trafficClass = 0xB8, .flowLabel = 0xABCDE, .hopLimit = 3})
                          .udp({})
                          .payload("0123456789")
                          .build();
  test::HeapFrame frame(bytes);
  tIPv6Parser parser(frame.span(), 14, static_cast<std::uint32_t>(bytes.size()), 1);
  ASSERT_EQ(parser.parse(), prSuccess);
  tIPv6Assembler assembler(0);
  assembler.CopyFromParser(parser);
  assembler.setPayloadLength(999);  // the forced length copied from the parser wins
  const Bytes header = Assembled(assembler);
  EXPECT_EQ(header, Bytes(bytes.begin() + 14, bytes.begin() + 54));
  // 8 bytes of UDP header and 10 of data.
  EXPECT_EQ(Word(header, 4), 18);
  // Zero takes the forced length away, and the payload length set earlier comes through.
  assembler.setForcedPayloadLength(0);
  EXPECT_EQ(Word(Assembled(assembler), 4), 999);
  assembler.setFlowLabel(0xFFFFFFFF);  // cut to 20 bits: never reaches the traffic class
  // Byte 1 holds the low half of the traffic class 0xB8 and the top four bits of the flow label,
  // hence 0x8F. An uncut label would have made it 0xFF.
  EXPECT_EQ(Bytes(Assembled(assembler)).at(1), 0x8F);
}

TEST(IPv6FragHdrAssembler, OffsetAndMoreFragments) {
  tIPv6FragHdrAssembler assembler;
  // Here the offset is in units of eight bytes, unlike the IPv4 assembler, which takes bytes. 185
  // shifted left by 3 is 0x05C8, and more fragments sets the lowest bit: 0x05C9.
  assembler.setOffset(185);
  assembler.setFlags({ipfMoreFragments});
  assembler.setIdentification(0xDEADBEEF);
  assembler.setNextHeader(17);
  EXPECT_EQ(Assembled(assembler), FromHex("110005c9deadbeef"));
  assembler.setFlags({ipfLastFragment});
  EXPECT_EQ(Word(Assembled(assembler), 2), 0x05C8);
}

// The next header is the header's own byte, also for a later fragment whose next anchor is
// unknown payload; reserved bits come back as they were.
TEST(IPv6FragHdrAssembler, LaterFragmentsAndReservedBitsComeBack) {
  // The second header has 0xFF in its reserved byte and both reserved bits set in the offset word:
  // 0x05CE is 0x05C8 plus 6. The third is a first fragment, with offset 0 and more fragments set.
  for (const std::string hex : {"110005c9deadbeef", "06ff05ce00000001", "3a00000100000002"}) {
    const Bytes bytes = FromHex(hex);
    test::ParsedAt<tIPv6FragmentationParser, 1> parsed(bytes);
    ASSERT_EQ(parsed.result, prSuccess) << hex;
    tIPv6FragHdrAssembler assembler;
    assembler.CopyFromParser(parsed.parser);
    EXPECT_EQ(Assembled(assembler), bytes) << hex;
  }
}

}  // namespace
}  // namespace vvd
