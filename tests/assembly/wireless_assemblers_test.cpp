// The wireless assemblers: radiotap headers from fields (aligned) and from their parser (its
// bytes, changed values over their places), the 802.11 MAC header in both byte orders with the
// parts a parsed header holds, beacon bodies with every tag, the designed failure texts, and
// wireless frames rebuilt byte for byte.
#include "assembly/wireless_assemblers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/frame_rebuilder.h"
#include "base/errors.h"
#include "loader/raw_frame.h"
#include "assembler_test_support.h"
#include "parser/frame_builder.h"
#include "parser/parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Assembled;
using test::MakeFrame;
using test::ToBytes;
using test::FrameBuilder;
using test::FromHex;
using test::HeapFrame;
using test::Hex;
using test::Join;
using test::Mac;

// Gives back what() of a std::exception thrown by the action, or an empty string when nothing is
// thrown. A comparison with a designed text therefore also fails when the expected failure does
// not happen. Anything not derived from std::exception passes through to the test runner.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// Parses bytes with parser P from an exact-size heap copy, with the parent anchor given.
template <class P>
struct Parsed {
  // The parent anchor has to be in place before parse() runs, since the 802.11 cases hand over
  // htCAPWAP this way and then ask the parser whether it is over CAPWAP.
  explicit Parsed(const Bytes& bytes, tProtocolAnchor parent = {})
      : frame(bytes), parser(frame.span(), 0, static_cast<std::uint32_t>(bytes.size()), 3) {
    parser.setParentAnchor(parent);
    result = parser.parse();
  }
  // Must stay declared before the parser: members are initialised in declaration order, and the
  // parser is constructed from this frame's span.
  HeapFrame frame;
  P parser;
  tParseResult result = prNotParsed;
};

// The same as Parsed for the management parser, whose constructor takes the frame subtype as an
// extra first argument. The frame again comes before the parser that is built on its span.
struct ParsedBeacon {
  explicit ParsedBeacon(const Bytes& bytes)
      : frame(bytes), parser(mgmtftBeacon, frame.span(), 0, static_cast<std::uint32_t>(bytes.size()), 3) {
    result = parser.parse();
  }
  HeapFrame frame;
  t802dot11ManagementParser parser;
  tParseResult result = prNotParsed;
};

// ---------------------------------------------------------------------------------------------
// Radiotap

TEST(RadiotapAssembler, FieldsAreWrittenInBitOrder) {
  // The present word 0x0000000E has bits 1, 2 and 3 set: flags, rate, channel. The rate counts in
  // units of 500 kbit/s, so 54 gives 108 = 0x6C; 2437 is 0x0985, low byte first; 2 GHz (0x80) and
  // OFDM (0x40) make 0x00C0. The length is 8 + 1 + 1 + 4 = 14.
  t802dot11RadioTapAssembler a;
  a.setHeaderFlags({rtFlags, rtRate, rtChannel});
  a.setDataRateMBps(54);
  a.setChannelFrequency(2437);
  a.setChannelFlags({rtcf2GHZ, rtcfOFDM});
  EXPECT_EQ(Assembled(a), Hex({0x00, 0x00, 0x0E, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x85, 0x09, 0xC0, 0x00}));
  EXPECT_EQ(a.HeaderLength(), 14);

  // TSFT is bit 0 and the attenuation bit 8, hence 0x0101. The attenuation was not set, yet its
  // flag reserves two zero bytes: 8 + 8 + 2 = 18 = 0x12.
  t802dot11RadioTapAssembler t;
  t.setHeaderFlags({rtTSFT, rtTXAttenuation});
  t.setTSFT(0x0102030405060708ull);
  EXPECT_EQ(Assembled(t), FromHex("00001200" "01010000" "0807060504030201" "0000"));
}

TEST(RadiotapAssembler, FieldsAreAlignedToTheirNaturalSize) {
  struct Case {
    const char* what;
    t802dot11HeaderFlagSet flags;
    std::string expected;
  };
  // Fields start after the 8 fixed bytes, and a two-byte field needs an even offset. In the first
  // case the flags byte is at 8, a pad byte at 9 and the lock quality at 10, which makes 12 bytes.
  // In the last, channel (8 to 11), FHSS (12 and 13) and signal (14) need no pad, which makes 15.
  const Case cases[] = {
      {"lock quality after the flags byte starts at 10", {rtFlags, rtLockQuality}, "00000c00" "82000000" "10" "00" "3412"},
      {"RX flags after the antenna start at 10", {rtAntenna, rtRXflags}, "00000c00" "00480000" "03" "00" "0000"},
      {"the rate after TSFT at 16", {rtTSFT, rtRate}, "00001100" "05000000" "ffeeddccbbaa9988" "04"},
      {"the channel first, FHSS in two bytes", {rtFHSS, rtdBmAntennaSignal, rtChannel},
       "00000f00" "38000000" "6c09a000" "0700" "d6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t802dot11RadioTapAssembler a;
    a.setHeaderFlags(c.flags);
    // Every value is set in every case, whatever the present flags say. The expected bytes thus
    // also show that a value without its flag is held but not written.
    a.setOptionalFlags({rtofFCSAtEnd});
    a.setSignalQuality(0x1234);
    a.setAntenna(3);
    a.setTSFT(0x8899AABBCCDDEEFFull);
    a.setDataRateMBps(2);
    a.setFHSS(7);
    a.setdbmAntennaSignal(-42);
    a.setChannelFrequency(2412);
    a.setChannelFlags({rtcf2GHZ, rtcfCCK});
    const Bytes expected = FromHex(c.expected);
    const Bytes out = Assembled(a);
    EXPECT_EQ(out, expected);
    // Read back as written.
    Parsed<t802dot11RadioTapParser> p(Join(out, Bytes(24, 0)));
    ASSERT_EQ(p.result, prSuccess);
    // The parser was given 24 zero bytes behind the header, so this length has to come from the
    // header itself and not from the size of the buffer.
    EXPECT_EQ(p.parser.HeaderLength(), out.size());
    if (c.flags.contains(rtLockQuality)) {
      EXPECT_EQ(p.parser.SignalQuality(), 0x1234);
    }
    if (c.flags.contains(rtTSFT)) {
      EXPECT_EQ(p.parser.TSFT(), 0x8899AABBCCDDEEFFull);
    }
    if (c.flags.contains(rtChannel)) {
      EXPECT_EQ(p.parser.ChannelFrequency(), 2412);
    }
  }
}

// A header with TSFT, flags, rate, channel, dBm signal, RX flags (bit 14), MCS (bit 19) and a
// second present word; the fields aligned as the standard lays them out, the last bytes of the
// header not described by any field.
Bytes RichRadiotap() {
  // The first present word reads 0x8008402F. Its bit 31 announces the second word, which is zero,
  // so the fields can start at 12 at the earliest and TSFT moves up to 16. Tests below patch
  // offsets 25, 26 and 30 and count on the total of 40; a change to this layout has to be carried
  // into them.
  return FromHex("00002800" "2f400880" "00000000"  // version, length 40, two present words
                 "00000000"                        // up to 16, where TSFT is aligned
                 "1122334455667788"                // 16 TSFT
                 "02"                              // 24 flags: short preamble
                 "0c"                              // 25 rate: 6 Mbit/s
                 "6c09c000"                        // 26 channel 2412, 2 GHz OFDM
                 "c1"                              // 30 dBm signal -63
                 "00"                              // 31 pad
                 "0200"                            // 32 RX flags
                 "070102"                          // 34 MCS
                 "eeeeee");                        // 37 not described
}

TEST(RadiotapAssembler, ACopiedHeaderComesBackWithWhatItDoesNotDecode) {
  const Bytes raw = RichRadiotap();
  ASSERT_EQ(raw.size(), 40u);
  Parsed<t802dot11RadioTapParser> p(raw);
  ASSERT_EQ(p.result, prSuccess);
  // Radiotap is little-endian, so the bytes 11 to 88 read as a number that begins with 88.
  ASSERT_EQ(p.parser.TSFT(), 0x8877665544332211ull);
  ASSERT_EQ(p.parser.dbmAntennaSignal(), -63);
  ASSERT_EQ(p.parser.ChannelFrequency(), 2412);

  t802dot11RadioTapAssembler a;
  a.CopyFromParser(p.parser);
  EXPECT_EQ(a.TSFT(), 0x8877665544332211ull);
  // The padding, the RX flags, the MCS and the three undescribed bytes can only match if the copy
  // kept the header's own bytes, because no setter here supplies them.
  EXPECT_EQ(Assembled(a), raw);

  // Changed values go over their places; everything else stays.
  a.setdbmAntennaSignal(-20);
  a.setChannelFrequency(2462);
  a.setDataRateMBps(54);
  Bytes changed = raw;
  // One byte changes for each value: -20 is 0xEC, 2462 is 0x099E against 0x096C for 2412 and so
  // differs in the low byte only, and 54 Mbit/s is 0x6C. The channel flags behind the frequency
  // stay C0 00.
  changed[30] = 0xEC;
  changed[26] = 0x9E;
  changed[25] = 0x6C;
  EXPECT_EQ(Assembled(a), changed);

  // Another set of present fields: laid out anew with the values held; the bits without a
  // value (RX flags, MCS, the second word) are gone.
  a.setHeaderFlags({rtTSFT, rtdBmAntennaSignal});
  // Bits 0 and 5 give 0x21, and the length is 8 + 8 + 1 = 17. TSFT is still the copied value,
  // while the signal is the -20 set above, so a new layout takes the current values and not the
  // copied bytes.
  EXPECT_EQ(Assembled(a), FromHex("00001100" "21000000" "1122334455667788" "ec"));
}

TEST(RadiotapAssembler, FromTZSPTags) {
  // TZSP version 1, received, 802.11 (18); tags: RSSI -50, SNR 30, rate code 108 (54 Mbit/s),
  // channel 6, end.
  const Bytes bytes = FromHex("01000012" "0a01ce" "0b011e" "0c016c" "120106" "01");
  Parsed<tTZSPParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.EncapsulatedProtocol(), ht80211Header);
  t802dot11RadioTapAssembler a;
  // A value from before the copy, there to show that CopyFromParser clears what the TZSP tags do
  // not supply: TSFT reads 0 afterwards.
  a.setTSFT(99);
  a.CopyFromParser(p.parser);
  EXPECT_EQ(a.HeaderFlags(), (t802dot11HeaderFlagSet{rtRate, rtChannel, rtdbAntennaSignal, rtdbAntennaNoise}));
  EXPECT_EQ(a.TSFT(), 0u);
  EXPECT_EQ(a.ChannelFrequency(), 2437);
  // The present word 0x300C has bits 2, 3, 12 and 13 set. The rate at 8 is followed by a pad byte
  // so that the channel starts at 10. Channel number 6 has become 2437 MHz with no channel flags,
  // and the last two bytes are the tag values CE and 1E.
  EXPECT_EQ(Assembled(a), FromHex("00001000" "0c300000" "6c00" "8509" "0000" "ce1e"));

  // Protocol 1 stands here in place of 18. The parse itself still succeeds, so the failure
  // expected below comes from the copy.
  const Bytes ethernet = FromHex("01000001" "01");
  Parsed<tTZSPParser> e(ethernet);
  ASSERT_EQ(e.result, prSuccess);
  EXPECT_EQ(ErrorOf([&] { a.CopyFromParser(e.parser); }),
            "TZSP is carrying a WiFi frame (t802dot11RadioTapAssembler.CopyFromParser)");
}

// ---------------------------------------------------------------------------------------------
// 802.11 header

const tMACAddress kA1 = Mac({0x02, 0, 0, 0, 0, 0x01});
const tMACAddress kA2 = Mac({0x02, 0, 0, 0, 0, 0x02});
const tMACAddress kA3 = Mac({0x02, 0, 0, 0, 0, 0x03});

// The type comes before the subtype because setSubType checks against the type already set, and
// the flag set holds one directional flag because setHeaderFlags refuses none or two. The
// addresses differ in their last byte only, which shows in the output which setter filled which
// place.
void FillDataHeader(t802dot11headerAssembler& a) {
  a.setFrameType(ft802Data);
  a.setSubType(dftQoSData);
  a.setHeaderFlags({fcfToAP, fcfRetry, fcfProtected});
  a.setDuration(0x0102);
  a.setReceiverAddress(kA1);
  a.setTransmitterAddress(kA2);
  a.setSourceAddress(kA3);
  a.setDestinationAddress(Mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));  // held, not written
  a.setSequenceNumber(0x0AB);
  a.setFragmentNumber(3);
}

TEST(Header80211Assembler, DataFramesInBothByteOrders) {
  t802dot11headerAssembler a;
  FillDataHeader(a);
  const Bytes out = Assembled(a);
  // 0x88 is subtype 8 with type 2, and 0x49 adds up to-AP (0x01), retry (0x08) and protected
  // (0x40). The last field packs the sequence number above four fragment bits: 0x0AB shifted left
  // by 4, plus 3, is 0x0AB3, written as B3 0A.
  EXPECT_EQ(out, FromHex("8849" "0201" "020000000001" "020000000002" "020000000003" "b30a"));
  // With true, the two frame control bytes change places. The duration and the sequence field keep
  // their order, as the comparison from byte 2 on shows.
  t802dot11headerAssembler c(true);
  FillDataHeader(c);
  const Bytes swapped = Assembled(c);
  EXPECT_EQ(swapped[0], 0x49);
  EXPECT_EQ(swapped[1], 0x88);
  EXPECT_EQ(Bytes(swapped.begin() + 2, swapped.end()), Bytes(out.begin() + 2, out.end()));
}

TEST(Header80211Assembler, SizesByTypeAndHeldParts) {
  // A QoS data frame without a held QoS control field: 24 bytes.
  t802dot11headerAssembler qos;
  FillDataHeader(qos);
  EXPECT_EQ(Assembled(qos).size(), 24u);
  // The QoS subtype alone does not add the QoS control field; setting a value does. The size grows
  // from 2 + 2 + 18 + 2 = 24 to 26.
  qos.setQoSControl(0x0006);
  const Bytes withQoS = Assembled(qos);
  ASSERT_EQ(withQoS.size(), 26u);
  EXPECT_EQ(Bytes(withQoS.begin() + 24, withQoS.end()), Hex({0x06, 0x00}));

  t802dot11headerAssembler cts;
  cts.setFrameType(ft802Control);
  cts.setSubType(ctrlftCTS);
  cts.setReceiverAddress(kA1);
  EXPECT_EQ(Assembled(cts), FromHex("c400" "0000" "020000000001"));
  t802dot11headerAssembler rts;
  rts.setFrameType(ft802Control);
  rts.setSubType(ctrlftRTS);
  // Without the transmitter an RTS ends after frame control, duration and receiver: 2 + 2 + 6 = 10
  // bytes. setHasControlTransmitter adds the 6 bytes of the second address, and the receiver that
  // was never set is written as zeros.
  EXPECT_EQ(Assembled(rts).size(), 10u);
  rts.setHasControlTransmitter(true);
  rts.setTransmitterAddress(kA2);
  EXPECT_EQ(Assembled(rts), FromHex("b400" "0000" "000000000000" "020000000002"));

  t802dot11headerAssembler beacon;
  beacon.setFrameType(ft802Management);
  beacon.setSubType(mgmtftBeacon);
  EXPECT_EQ(Assembled(beacon).size(), 24u);
  // The beacon is subtype 8 of type 0, so the first byte is 8 shifted left by 4, which is 0x80. A
  // management header is 24 bytes long even when no address is set.
  EXPECT_EQ(Assembled(beacon)[0], 0x80);
}

TEST(Header80211Assembler, ParsedHeadersComeBackWhole) {
  const Bytes addresses = FromHex("020000000001" "020000000002" "020000000003");
  struct Case {
    const char* what;
    Bytes bytes;
    tProtocolAnchor parent;
  };
  // The flags byte decides on the optional parts. 0xC3 holds both direction bits, which bring the
  // fourth address, and 0x80, which brings the HT control: 24 + 6 + 2 + 4 = 36 bytes. Over CAPWAP
  // the frame control is swapped, so 01 08 means data with to-AP, and the parent anchor tells the
  // parser so.
  const Case cases[] = {
      {"QoS data between APs with HT control",
       Join(Join(FromHex("88c3" "3000"), addresses), FromHex("1000" "020000000004" "0500" "01020304")), {}},
      {"RTS with its transmitter", FromHex("b400" "1000" "020000000001" "020000000002"), {}},
      {"ACK", FromHex("d400" "0000" "020000000001"), {}},
      {"VHT NDP announcement (a subtype without a name)", FromHex("5400" "0000" "020000000001"), {}},
      {"management frame with HT control", Join(Join(FromHex("d080" "3a01"), addresses), FromHex("e00f" "0a0b0c0d")), {}},
      {"extension frame: only the frame control", FromHex("3c00"), {}},
      {"data over CAPWAP", Join(Join(FromHex("0108" "2c00"), addresses), FromHex("5000")), {htCAPWAP, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed<t802dot11HeaderParser> p(c.bytes, c.parent);
    ASSERT_EQ(p.result, prSuccess);
    // The parser has to take in the whole input; otherwise the comparison below would set a header
    // against bytes that are not part of it.
    ASSERT_EQ(p.parser.LayerSize(), c.bytes.size());
    // The byte order is fixed at construction, so the parser's answer has to be passed on here,
    // before the copy.
    t802dot11headerAssembler a(p.parser.isOverCAPWAP());
    a.CopyFromParser(p.parser);
    EXPECT_EQ(Assembled(a), c.bytes);
  }
}

TEST(Header80211Assembler, DesignedFailures) {
  t802dot11headerAssembler a;
  EXPECT_EQ(ErrorOf([&] { a.setSubType(dftData); }),
            "Cannot set 802.11 frame subtype for undefined frame type (t802dot11headerAssembler.setSubType)");
  // An assembler without a frame type comes to a size of zero, so GetAssembly fails before
  // Assemble is reached.
  EXPECT_EQ(ErrorOf([&] { Assembled(a); }), "Assembly length is zero, cannot assemble (tFrameAssembler.GetAssembly)");
  // Calling the two steps directly goes around that length check and reaches the type check inside
  // Assemble. The empty arguments do not matter, since the type is refused first.
  EXPECT_EQ(ErrorOf([&] {
              a.DetermineAssemblySize();
              a.Assemble({}, {});
            }),
            "Invalid 802.11 frame type (t802dot11headerAssembler.Assemble)");
  a.setFrameType(ft802Control);
  // A subtype has to belong to the type already set: for a control frame, data and management
  // subtypes are refused alike.
  EXPECT_EQ(ErrorOf([&] { a.setSubType(dftData); }), "Invalid 802.11 subtype (t802dot11headerAssembler.setSubType)");
  EXPECT_EQ(ErrorOf([&] { a.setSubType(mgmtftBeacon); }), "Invalid 802.11 subtype (t802dot11headerAssembler.setSubType)");
  EXPECT_EQ(ErrorOf([&] { a.setHeaderFlags({fcfRetry}); }),
            "Invalid flag set; must have exactly one directional flag (t802dot11headerAssembler.setHeaderFlags)");
  EXPECT_EQ(ErrorOf([&] { a.setHeaderFlags({fcfToAP, fcfFromAP}); }),
            "Invalid flag set; must have exactly one directional flag (t802dot11headerAssembler.setHeaderFlags)");
  // Both refused sets have left no trace. The flags read fcfIBSS, which this test never set and
  // which counts as a direction of its own.
  EXPECT_EQ(a.HeaderFlags(), t802dot11HeaderFCFFlagSet{fcfIBSS});
}

// ---------------------------------------------------------------------------------------------
// Beacon body

Bytes BeaconBody() {
  // The fixed part takes 12 bytes and the ten tags follow in order. Tests address them by index (0
  // SSID, 3 TIM, 4 country) and by summed tag sizes, each of them the body plus 2 for type and
  // length. A tag added, removed or resized here shifts those numbers.
  return FromHex("0807060504030201"  // time stamp
                 "6400"              // interval 100
                 "3106"              // ESS, privacy, short preamble, bit 9, short slot time
                 "0004" "686f6d65"   // SSID "home"
                 "0108" "82848b960c121824"
                 "030106"
                 "0506" "000100" "204080"        // TIM with a three-byte bitmap
                 "070c" "444520" "010d14" "240414" "000000"  // country with triplets and a pad
                 "2a0104"
                 "3202" "0c12"
                 "dd03" "0050f2"
                 "0000"              // hidden SSID
                 "0003" "61" "0062");  // an SSID with a zero byte
}

TEST(BeaconAssembler, ABeaconComesBackWithEveryTag) {
  const Bytes body = BeaconBody();
  ParsedBeacon p(body);
  ASSERT_EQ(p.result, prSuccess);
  ASSERT_EQ(p.parser.LayerSize(), body.size());
  // Two separate switches deal with unknown tags: this constructor argument decides whether their
  // bodies are written, and the second argument of CopyFromParser whether they are taken over at
  // all.
  t802dot11ManagementAssembler a(mgmtftBeacon, true);
  a.CopyFromParser(p.parser, true);
  EXPECT_EQ(a.TaggedParameters().size(), 10u);
  EXPECT_EQ(Assembled(a), body);

  // Changed fields go over the bytes as sent; the rest of the tag stays.
  a.TaggedParameters()[3].TrafficIndicationMap.DTIMCount = 9;
  a.TaggedParameters()[4].CountryInformation.MaximumPowerLevel = 10;
  Bytes changed = body;
  // The TIM starts at 12 + 6 + 10 + 3 = 31, and the DTIM count follows its type and length, at 33.
  changed[12 + 6 + 10 + 3 + 2] = 9;
  // The country tag starts 8 bytes after the TIM, at 39. Past type and length, the three letters
  // and the first two bytes of the first triplet comes its maximum power, at 39 + 2 + 5 = 46.
  changed[12 + 6 + 10 + 3 + 8 + 2 + 5] = 10;
  EXPECT_EQ(Assembled(a), changed);
}

TEST(BeaconAssembler, UnknownTagsAndDesignedFailures) {
  const Bytes body = BeaconBody();
  ParsedBeacon p(body);
  ASSERT_EQ(p.result, prSuccess);

  // Unknown tags copied but not written: type and length stay, the body is zero.
  t802dot11ManagementAssembler zeroed(mgmtftBeacon, false);
  zeroed.CopyFromParser(p.parser, true);
  Bytes expected = body;
  const std::size_t vendor = 12 + 6 + 10 + 3 + 8 + 14 + 3 + 4;
  // Guards the summed offset: at 60 there has to be the type byte of the vendor tag, or the zeros
  // below would go into another tag.
  ASSERT_EQ(expected[vendor], 0xDD);
  expected[vendor + 2] = expected[vendor + 3] = expected[vendor + 4] = 0;
  EXPECT_EQ(Assembled(zeroed), expected);

  // Not copied: left out.
  t802dot11ManagementAssembler without(mgmtftBeacon, true);
  without.CopyFromParser(p.parser, false);
  EXPECT_EQ(without.TaggedParameters().size(), 9u);
  // The vendor tag takes up 5 bytes: type, length and three bytes of body.
  EXPECT_EQ(Assembled(without).size(), body.size() - 5);

  // A longer SSID without its length.
  t802dot11ManagementAssembler longer;
  longer.CopyFromParser(p.parser);
  longer.TaggedParameters()[0].SSID = "a longer name";
  EXPECT_EQ(ErrorOf([&] { Assembled(longer); }),
            "TaggedParameter length check mismatch (t802dot11ManagementAssembler.AssembleTaggedParameters)");
  longer.TaggedParameters()[0].ParamLen = 13;
  // The new name has 13 characters against 4 in "home", so the body grows by 9. That this is the
  // whole difference shows that the default arguments keep the vendor tag in the output. The
  // length is never derived from the SSID; the caller has to set both.
  EXPECT_EQ(Assembled(longer).size(), body.size() + 9);

  // Construction accepts the probe response subtype; the refusal only comes when the size is
  // determined.
  t802dot11ManagementAssembler probe(mgmtftProbeResp, true);
  EXPECT_EQ(ErrorOf([&] { Assembled(probe); }),
            "Unknown subtype, cannot assemble (t802dot11ManagementAssembler.DetermineAssemblySize)");
}

TEST(BeaconAssembler, TagsAddedByTheCaller) {
  t802dot11ManagementAssembler a;
  a.setTimestamp(1);
  a.setBeaconInterval(100);
  a.setCapabilities({capESS, capImmediateBlockAck});
  t802dot11TaggedParam ssid;
  ssid.ParamType = 0;
  ssid.ParamLen = 3;
  ssid.SSID = "net";
  a.AddTaggedParameter(ssid);
  t802dot11TaggedParam channel;
  channel.ParamType = 3;
  channel.ParamLen = 1;
  channel.CurrentChannel = 11;
  a.AddTaggedParameter(channel);
  // A default parameter has type 0 and length 0, which is written as 00 00, a hidden SSID.
  t802dot11TaggedParam hidden;
  a.AddTaggedParameter(hidden);
  // Tags come out in the order they were added. The capabilities are bit 0 (ESS) and bit 15
  // (immediate block ack), 0x8001, written as 01 80.
  EXPECT_EQ(Assembled(a), FromHex("0100000000000000" "6400" "0180" "0003" "6e6574" "03010b" "0000"));
}

// ---------------------------------------------------------------------------------------------
// Wireless frames

TEST(WirelessFrames, UnchangedFramesComeBackByteForByte) {
  const Bytes addresses = FromHex("020000000001" "020000000002" "020000000003");
  const Bytes llcIPv4 = Join(FromHex("aaaa030000000800"), FrameBuilder().ipv4({}).udp({.destinationPort = 40001}).payload(6, 1).build());
  const Bytes radiotap = FromHex("00000c00" "06000000" "006c0000");  // flags, rate; two bytes not described
  struct Case {
    const char* what;
    std::uint32_t linkType;
    Bytes bytes;
    std::vector<tProtocolKind> written;
  };
  // Link type 127 starts with radiotap, link type 1 with Ethernet. In the CAPWAP header HLEN
  // counts words of four bytes, so 2 covers just the eight bytes given, and the 802.11 header
  // behind it has its frame control swapped.
  const std::vector<Case> cases = {
      {"radiotap, beacon with every tag", 127,
       Join(Join(RichRadiotap(), Join(FromHex("8000" "0000"), Join(addresses, FromHex("1000")))), BeaconBody()),
       {pkRadiotap, pk80211Header, pk80211Management}},
      {"radiotap, QoS data, LLC, IPv4", 127,
       Join(Join(radiotap, Join(FromHex("8802" "3000"), Join(addresses, FromHex("2000" "0600")))), llcIPv4),
       {pkRadiotap, pk80211Header, pkLLC, pkIPv4}},
      {"radiotap, RTS", 127, Join(radiotap, FromHex("b400" "1000" "020000000001" "020000000002")),
       {pkRadiotap, pk80211Header}},
      {"802.11 over CAPWAP", 1,
       FrameBuilder()
           .ethernet()
           .ipv4({})
           .udp({.destinationPort = 5247})
           .raw(FromHex("00100300" "00000000"))  // HLEN 2, wireless binding 1, native (T)
           .payload(Join(Join(FromHex("0108" "2c00"), Join(addresses, FromHex("5000"))), llcIPv4))
           .build(),
       {pk80211Header, pkLLC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<tRawFrame> frame = MakeFrame(c.bytes, c.linkType);
    tParseMaster master(*frame, ppmParseAll);
    tFrameRebuilder rebuilder;
    rebuilder.prepare(master);
    for (const tProtocolKind kind : c.written) {
      bool written = false;
      // Equal bytes alone would not tell whether a layer went through an assembler, so each kind
      // listed in the case must also have a layer that holds one.
      for (const tRebuildLayer& layer : rebuilder.Layers()) written = written || (layer.Kind == kind && layer.Assembler);
      EXPECT_TRUE(written) << ProtocolInfo(kind).Name;
    }
    EXPECT_EQ(ToBytes(rebuilder.build()), c.bytes);
  }
}

TEST(WirelessFrames, ChangedAddressesAndSSID) {
  const Bytes addresses = FromHex("020000000001" "020000000002" "020000000003");
  const Bytes bytes = Join(Join(RichRadiotap(), Join(FromHex("8000" "0000"), Join(addresses, FromHex("1000")))), BeaconBody());
  const std::unique_ptr<tRawFrame> frame = MakeFrame(bytes, 127);
  tParseMaster master(*frame, ppmParseAll);
  tFrameRebuilder rebuilder;
  rebuilder.prepare(master);
  // Taken by reference, because the changes have to reach the assemblers that build() uses.
  // prepare() has to run first, as it is what fills the layers from the parsed frame.
  for (tRebuildLayer& layer : rebuilder.Layers()) {
    if (layer.Kind == pk80211Header) AssemblerAs<pk80211Header>(*layer.Assembler).setTransmitterAddress(kA3);
    if (layer.Kind == pk80211Management) {
      auto& body = AssemblerAs<pk80211Management>(*layer.Assembler);
      body.TaggedParameters()[0].SSID = "guest-net";
      // The length has to follow the new name, or assembling the tags fails with a length
      // mismatch.
      body.TaggedParameters()[0].ParamLen = 9;
    }
  }
  const Bytes out = ToBytes(rebuilder.build());
  ASSERT_EQ(out.size(), bytes.size() + 5);
  // Behind 40 bytes of radiotap, the second address starts after frame control, duration and first
  // address: 2 + 2 + 6 = 10.
  EXPECT_EQ(Bytes(out.begin() + 40 + 10, out.begin() + 40 + 16), FromHex("020000000003"));
  const std::size_t ssid = 40 + 24 + 12;
  EXPECT_EQ(Bytes(out.begin() + ssid, out.begin() + ssid + 11), Join(Hex({0, 9}), Bytes{'g', 'u', 'e', 's', 't', '-', 'n', 'e', 't'}));
  // The new SSID tag is 2 + 9 = 11 bytes long, the old one 2 + 4 = 6. From there on the rest has
  // to be the same, only moved by 5.
  EXPECT_EQ(Bytes(out.begin() + ssid + 11, out.end()), Bytes(bytes.begin() + ssid + 6, bytes.end()));
}

}  // namespace
}  // namespace vvd
