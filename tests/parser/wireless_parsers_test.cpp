#include "parser/wireless_parsers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_builder.h"
#include "parser_test_support.h"
#include "parser/link_layer_parsers.h"

namespace vvd {
namespace {

using test::Bytes;
using test::HeapFrame;
using test::Hex;
using test::FromHex;
using test::Join;
using test::Mac;

// Parses bytes with parser P at offset, from an exact-size heap copy; the parent anchor is
// set before parsing.
template <class P>
struct Parsed {
  explicit Parsed(const Bytes& bytes, std::uint32_t offset = 0, tProtocolAnchor parent = {})
      : frame(bytes), parser(frame.span(), offset, static_cast<std::uint32_t>(bytes.size()), 3) {
    parser.setParentAnchor(parent);
    plausible = parser.checkIsPlausible();
    result = parser.parse();
  }
  HeapFrame frame;
  P parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

struct ParsedBody {
  ParsedBody(const Bytes& bytes, std::uint32_t offset, t802dot11FrameSubType subType, std::uint32_t trailer = 0)
      : frame(bytes), parser(subType, frame.span(), offset, static_cast<std::uint32_t>(bytes.size()), 3) {
    parser.setTrailerLength(trailer);
    plausible = parser.checkIsPlausible();
    result = parser.parse();
  }
  HeapFrame frame;
  t802dot11ManagementParser parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

void PutLE(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// ---------------------------------------------------------------------------------------------
// Radiotap

// A radiotap header of the present words given, then the field bytes as given (padding
// included); the header length covers both.
Bytes Radiotap(std::initializer_list<std::uint32_t> present, const Bytes& fields) {
  Bytes out = {0, 0, 0, 0};
  for (std::uint32_t word : present) PutLE(out, word, 4);
  out.insert(out.end(), fields.begin(), fields.end());
  out[2] = static_cast<std::uint8_t>(out.size());
  out[3] = static_cast<std::uint8_t>(out.size() >> 8);
  return out;
}

TEST(RadiotapParser, FieldsOfTheFirstWordAligned) {
  // TSFT, flags (FCS at end), rate 54 Mbps, channel 2437 (2 GHz, OFDM), dBm signal -42,
  // antenna 1: TSFT at 8, flags 16, rate 17, channel 18 (aligned), signal 22, antenna 23.
  Bytes fields;
  PutLE(fields, 0x0102030405060708ull, 8);
  fields.push_back(0x10);
  fields.push_back(108);
  PutLE(fields, 2437, 2);
  PutLE(fields, 0x00C0, 2);
  fields.push_back(static_cast<std::uint8_t>(-42));
  fields.push_back(1);
  const Bytes header = Radiotap({0x0000082F}, fields);
  ASSERT_EQ(header.size(), 24u);
  Parsed<t802dot11RadioTapParser> p(Join(header, Bytes(24, 0)));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 1);
  EXPECT_EQ(p.parser.Version(), 0);
  EXPECT_EQ(p.parser.HeaderLength(), 24);
  EXPECT_EQ(p.parser.HeaderFlags(),
            (t802dot11HeaderFlagSet{rtTSFT, rtFlags, rtRate, rtChannel, rtdBmAntennaSignal, rtAntenna}));
  EXPECT_EQ(p.parser.TSFT(), 0x0102030405060708ull);
  EXPECT_EQ(p.parser.OptionalFlags(), (t802dot11OptionalFlagSet{rtofFCSAtEnd}));
  EXPECT_DOUBLE_EQ(p.parser.DataRateMBps(), 54.0);
  EXPECT_EQ(p.parser.ChannelFrequency(), 2437);
  EXPECT_EQ(p.parser.ChannelFlags(), (t802dot11OptionalChannelTypeFlagSet{rtcfOFDM, rtcf2GHZ}));
  EXPECT_EQ(p.parser.dbmAntennaSignal(), -42);
  EXPECT_EQ(p.parser.Antenna(), 1);
  EXPECT_EQ(p.parser.LayerSize(), 24u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 24}));
}

TEST(RadiotapParser, SeveralPresentWordsAndAnAlignedTSFT) {
  // Two present words: the fields start at 12, so the TSFT is padded to 16.
  {
    Bytes fields = {0xEE, 0xEE, 0xEE, 0xEE};
    PutLE(fields, 0x1122334455667788ull, 8);
    fields.push_back(0x02);  // flags: short preamble
    fields.push_back(2);     // 1 Mbps
    fields.push_back(static_cast<std::uint8_t>(-70));
    const Bytes header = Radiotap({0xA0000027, 0x00000000}, fields);
    Parsed<t802dot11RadioTapParser> p(Join(header, Bytes(10, 0)));
    ASSERT_EQ(p.result, prSuccess);
    EXPECT_EQ(p.parser.TSFT(), 0x1122334455667788ull);
    EXPECT_EQ(p.parser.OptionalFlags(), (t802dot11OptionalFlagSet{rtofPreamble}));
    EXPECT_DOUBLE_EQ(p.parser.DataRateMBps(), 1.0);
    EXPECT_EQ(p.parser.dbmAntennaSignal(), -70);
    EXPECT_TRUE(p.parser.HeaderFlags().contains(rtExt));
    EXPECT_TRUE(p.parser.HeaderFlags().contains(rtRadioNSTapNext));
    EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 27}));
  }
  // Three present words: the fields start at 16, already aligned.
  {
    Bytes fields;
    PutLE(fields, 42, 8);
    PutLE(fields, 5180, 2);
    PutLE(fields, 0x0140, 2);  // 5 GHz, OFDM
    const Bytes header = Radiotap({0x80000009, 0x80000000, 0x00000001}, fields);
    Parsed<t802dot11RadioTapParser> p(header);
    ASSERT_EQ(p.result, prSuccess);
    EXPECT_EQ(p.parser.TSFT(), 42u);
    EXPECT_EQ(p.parser.ChannelFrequency(), 5180);
    EXPECT_EQ(p.parser.ChannelFlags(), (t802dot11OptionalChannelTypeFlagSet{rtcfOFDM, rtcf5GHz}));
  }
}

TEST(RadiotapParser, FieldsBetweenTheKeptOnesAreSkippedBySize) {
  // FHSS (2 bytes), lock quality, TX attenuation, dB TX attenuation, dBm TX power, antenna,
  // dB signal, dB noise, RX flags: the kept fields after the skipped ones land right.
  Bytes fields = {0x07, 0x09};      // FHSS at 8
  PutLE(fields, 0x1234, 2);         // lock quality at 10
  PutLE(fields, 0xAAAA, 2);         // TX attenuation at 12
  PutLE(fields, 0xBBBB, 2);         // dB TX attenuation at 14
  fields.push_back(0xCC);           // dBm TX power at 16
  fields.push_back(3);              // antenna at 17
  fields.push_back(30);             // dB signal at 18
  fields.push_back(5);              // dB noise at 19
  PutLE(fields, 0xFFFF, 2);         // RX flags at 20, not read
  const Bytes header = Radiotap({0x00007F90}, fields);
  Parsed<t802dot11RadioTapParser> p(Join(header, Bytes(10, 0)));
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.FHSS(), 7);
  EXPECT_EQ(p.parser.SignalQuality(), 0x1234);
  EXPECT_EQ(p.parser.Antenna(), 3);
  EXPECT_EQ(p.parser.dbAntennaSignal(), 30);
  EXPECT_EQ(p.parser.dbAntennaNoise(), 5);
  EXPECT_TRUE(p.parser.HeaderFlags().contains(rtRXflags));
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 22}));
}

TEST(RadiotapParser, HeaderLengthAndFieldsStayInsideTheHeader) {
  // Below 8: unusable.
  EXPECT_EQ(Parsed<t802dot11RadioTapParser>(Hex({0, 0, 7, 0, 0, 0, 0, 0, 0, 0})).result, prFailInvalidValues);
  // Past the captured bytes: undersize with the declared length.
  Parsed<t802dot11RadioTapParser> longHeader(Hex({0, 0, 40, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
  EXPECT_EQ(longHeader.result, prFailUndersize);
  EXPECT_EQ(longHeader.parser.LayerSize(), 40u);
  EXPECT_EQ(Parsed<t802dot11RadioTapParser>(Hex({0, 0, 8, 0, 0, 0, 0})).result, prFailUndersize);
  // TSFT announced in a 12-byte header: not read, though frame bytes follow the header.
  Parsed<t802dot11RadioTapParser> shortFields(Join(Radiotap({0x00000001}, Hex({1, 2, 3, 4})), Bytes(8, 0xFF)));
  ASSERT_EQ(shortFields.result, prSuccess);
  EXPECT_EQ(shortFields.parser.TSFT(), 0u);
  EXPECT_EQ(shortFields.parser.NextAnchor(), (tProtocolAnchor{ht80211Header, 12}));
  // A chain of present words that fills the header: no fields, still the header's length.
  Parsed<t802dot11RadioTapParser> chain(Join(Radiotap({0x80000001, 0x80000000}, {}), Bytes(8, 0xFF)));
  ASSERT_EQ(chain.result, prSuccess);
  EXPECT_EQ(chain.parser.TSFT(), 0u);
  EXPECT_EQ(chain.parser.LayerSize(), 12u);
}

// ---------------------------------------------------------------------------------------------
// 802.11 MAC header

const Bytes kAddr1 = Hex({0x01, 0x11, 0x11, 0x11, 0x11, 0x11});
const Bytes kAddr2 = Hex({0x02, 0x22, 0x22, 0x22, 0x22, 0x22});
const Bytes kAddr3 = Hex({0x03, 0x33, 0x33, 0x33, 0x33, 0x33});
const Bytes kAddr4 = Hex({0x04, 0x44, 0x44, 0x44, 0x44, 0x44});

// Frame control, duration 0x0102, three addresses, sequence 0x0AB and fragment 3.
Bytes Header80211(std::uint8_t control, std::uint8_t flags) {
  Bytes out = {control, flags, 0x02, 0x01};
  out = Join(Join(Join(out, kAddr1), kAddr2), kAddr3);
  return Join(out, Hex({0xB3, 0x0A}));
}

const Bytes kLLCIPv4 = Join(Hex({0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}), test::FrameBuilder().ipv4().udp().build());

struct DataCase {
  const char* name;
  std::uint8_t control;
  std::uint8_t flags;
  Bytes extra;  // address 4, QoS control, HT control as the frame holds them
  std::uint32_t layerSize;
  tHeaderType next;
  t802dot11FrameSubType subType;
};

class DataHeaders : public testing::TestWithParam<DataCase> {};

TEST_P(DataHeaders, SizeFollowsTheFrame) {
  const DataCase& c = GetParam();
  const Bytes bytes = Join(Join(Header80211(c.control, c.flags), c.extra), kLLCIPv4);
  Parsed<t802dot11HeaderParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess) << c.name;
  EXPECT_EQ(p.parser.FrameType(), ft802Data) << c.name;
  EXPECT_EQ(p.parser.FrameSubType(), c.subType) << c.name;
  EXPECT_EQ(p.parser.LayerSize(), c.layerSize) << c.name;
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{c.next, c.layerSize})) << c.name;
  // The same header one byte short is undersize.
  const Bytes cut(bytes.begin(), bytes.begin() + c.layerSize - 1);
  EXPECT_EQ(Parsed<t802dot11HeaderParser>(cut).result, prFailUndersize) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataHeaders,
    testing::Values(DataCase{"data to the AP", 0x08, 0x01, {}, 24, htLLC, dftData},
                    DataCase{"data between APs", 0x08, 0x03, kAddr4, 30, htLLC, dftData},
                    DataCase{"QoS data", 0x88, 0x02, Hex({0x05, 0x00}), 26, htLLC, dftQoSData},
                    DataCase{"QoS data with HT control", 0x88, 0x82, Hex({0x05, 0x00, 1, 2, 3, 4}), 30, htLLC, dftQoSData},
                    DataCase{"QoS data between APs with HT control", 0x88, 0x83,
                             Join(kAddr4, Hex({0x05, 0x00, 1, 2, 3, 4})), 36, htLLC, dftQoSData},
                    DataCase{"ordered plain data has no HT control", 0x08, 0x80, {}, 24, htLLC, dftData},
                    DataCase{"protected QoS data", 0x88, 0x41, Hex({0x00, 0x00}), 26, htUnknownPayload, dftQoSData},
                    DataCase{"null data", 0x48, 0x01, {}, 24, htNoNextHeader, dftNull},
                    DataCase{"QoS null", 0xC8, 0x01, Hex({0x00, 0x00}), 26, htNoNextHeader, dftQoSNull}));

TEST(Header80211Parser, QoSDataFrameCarriesLLCAndIPv4) {
  // Radiotap, QoS data from the AP, LLC/SNAP, IPv4: every layer is found where it lies.
  const Bytes radiotap = Radiotap({0x00000004}, Hex({22}));
  const Bytes qos = Join(Header80211(0x88, 0x02), Hex({0x06, 0x00}));
  const Bytes bytes = Join(Join(radiotap, qos), kLLCIPv4);
  Parsed<t802dot11RadioTapParser> rt(bytes);
  ASSERT_EQ(rt.result, prSuccess);
  const tProtocolAnchor wlan = rt.parser.NextAnchor();
  ASSERT_EQ(wlan, (tProtocolAnchor{ht80211Header, 9}));
  Parsed<t802dot11HeaderParser> hdr(bytes, wlan.Offset, {htRadiotap, 0});
  ASSERT_EQ(hdr.result, prSuccess);
  EXPECT_FALSE(hdr.parser.isOverCAPWAP());
  EXPECT_EQ(hdr.parser.HeaderFlags(), (t802dot11HeaderFCFFlagSet{fcfFromAP}));
  EXPECT_EQ(hdr.parser.QoSControl(), 6);
  EXPECT_EQ(hdr.parser.Duration(), 0x0102);
  EXPECT_EQ(hdr.parser.SequenceNumber(), 0x0AB);
  EXPECT_EQ(hdr.parser.FragmentNumber(), 3);
  const tProtocolAnchor llcAnchor = hdr.parser.NextAnchor();
  ASSERT_EQ(llcAnchor, (tProtocolAnchor{htLLC, 35}));
  Parsed<tLLCParser> llc(bytes, llcAnchor.Offset);
  ASSERT_EQ(llc.result, prSuccess);
  ASSERT_EQ(llc.parser.NextAnchor(), (tProtocolAnchor{htIPv4, 43}));
  EXPECT_EQ(bytes[43], 0x45);  // the IPv4 header
}

TEST(Header80211Parser, AddressesOfAManagementFrame) {
  // A beacon with the Order flag: HT control after the sequence control.
  const Bytes bytes = Join(Join(Header80211(0x80, 0x80), Hex({0x78, 0x56, 0x34, 0x12})), Bytes(12, 0));
  Parsed<t802dot11HeaderParser> p(bytes);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.FrameType(), ft802Management);
  EXPECT_EQ(p.parser.FrameSubType(), mgmtftBeacon);
  EXPECT_EQ(p.parser.ReceiverAddress(), Mac({0x01, 0x11, 0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(p.parser.DestinationAddress(), p.parser.ReceiverAddress());
  EXPECT_EQ(p.parser.TransmitterAddress(), Mac({0x02, 0x22, 0x22, 0x22, 0x22, 0x22}));
  EXPECT_EQ(p.parser.BSSId(), p.parser.TransmitterAddress());
  EXPECT_EQ(p.parser.SourceAddress(), Mac({0x03, 0x33, 0x33, 0x33, 0x33, 0x33}));
  EXPECT_TRUE(p.parser.HasHTControl());
  EXPECT_EQ(p.parser.HTControl(), 0x12345678u);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{ht80211Management, 28}));
  // The HT control announced but not captured.
  EXPECT_EQ(Parsed<t802dot11HeaderParser>(Join(Header80211(0x80, 0x80), Hex({1, 2}))).result, prFailUndersize);
  // Protected management (an encrypted action frame): payload after the header.
  Parsed<t802dot11HeaderParser> prot(Join(Header80211(0xD0, 0x40), Bytes(10, 0)));
  ASSERT_EQ(prot.result, prSuccess);
  EXPECT_EQ(prot.parser.FrameSubType(), mgmtftAction);
  EXPECT_EQ(prot.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 24}));
}

TEST(Header80211Parser, ControlAndExtensionFrames) {
  Parsed<t802dot11HeaderParser> ack(Join(Hex({0xD4, 0x00, 0x00, 0x00}), kAddr1));
  ASSERT_EQ(ack.result, prSuccess);
  EXPECT_EQ(ack.parser.FrameType(), ft802Control);
  EXPECT_EQ(ack.parser.FrameSubType(), ctrlftACK);
  EXPECT_EQ(ack.parser.ReceiverAddress(), Mac({0x01, 0x11, 0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(ack.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 10}));
  EXPECT_EQ(Parsed<t802dot11HeaderParser>(Hex({0xD4, 0x00, 0x00, 0x00, 1})).result, prFailUndersize);
  // RTS: the transmitter address follows the receiver's and is part of the header.
  Parsed<t802dot11HeaderParser> rts(Join(Join(Hex({0xB4, 0x00, 0x00, 0x00}), kAddr1), kAddr2));
  ASSERT_EQ(rts.result, prSuccess);
  EXPECT_EQ(rts.parser.FrameSubType(), ctrlftRTS);
  EXPECT_EQ(rts.parser.TransmitterAddress(), Mac({0x02, 0x22, 0x22, 0x22, 0x22, 0x22}));
  EXPECT_EQ(rts.parser.LayerSize(), 16u);
  EXPECT_EQ(rts.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 16}));
  EXPECT_EQ(Parsed<t802dot11HeaderParser>(Join(Join(Hex({0xB4, 0x00, 0x00, 0x00}), kAddr1), Hex({2, 2}))).result,
            prFailUndersize);
  // Type 3: only the frame control is taken, the rest is payload after it.
  Parsed<t802dot11HeaderParser> ext(Hex({0x0C, 0x00, 0xAA, 0xBB, 0xCC}), 0);
  ASSERT_EQ(ext.result, prSuccess);
  EXPECT_EQ(ext.parser.FrameType(), ft802None);
  EXPECT_EQ(ext.parser.LayerSize(), 2u);
  EXPECT_EQ(ext.parser.NextAnchor(), (tProtocolAnchor{htUnknownPayload, 2}));
  EXPECT_EQ(Parsed<t802dot11HeaderParser>(Hex({0x08})).result, prFailUndersize);
}

TEST(Header80211Parser, OverCAPWAPTheFrameControlBytesAreSwapped) {
  // As captured from a wireless controller: flags 0x11 first, then the data type byte.
  const Bytes bytes = FromHex("11082c0084802d2b459054f201e1b29910f311eaeec17630aaaa03000000080045");
  Parsed<t802dot11HeaderParser> p(bytes, 0, {htCAPWAP, 0});
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_TRUE(p.parser.isOverCAPWAP());
  EXPECT_EQ(p.parser.FrameType(), ft802Data);
  EXPECT_EQ(p.parser.FrameSubType(), dftData);
  EXPECT_EQ(p.parser.HeaderFlags(), (t802dot11HeaderFCFFlagSet{fcfToAP, fcfPwrMgmt}));
  EXPECT_EQ(p.parser.Duration(), 44);
  EXPECT_EQ(p.parser.ReceiverAddress(), Mac({0x84, 0x80, 0x2d, 0x2b, 0x45, 0x90}));
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htLLC, 24}));
}

TEST(Header80211Parser, SubtypeTables) {
  EXPECT_EQ(Map802dot11SubType(ft802Management, 0), mgmtftAssocReq);
  EXPECT_EQ(Map802dot11SubType(ft802Management, 5), mgmtftProbeResp);
  EXPECT_EQ(Map802dot11SubType(ft802Management, 6), mgmtftNone);
  EXPECT_EQ(Map802dot11SubType(ft802Management, 14), mgmtftActionNoAck);
  EXPECT_EQ(Map802dot11SubType(ft802Control, 6), ctrlftNone);
  EXPECT_EQ(Map802dot11SubType(ft802Control, 7), ctrlWrapper);
  EXPECT_EQ(Map802dot11SubType(ft802Control, 15), ctrlftCFEndAck);
  EXPECT_EQ(Map802dot11SubType(ft802Data, 12), dftQoSNull);
  EXPECT_EQ(Map802dot11SubType(ft802Data, 13), dftNone);
  EXPECT_EQ(Map802dot11SubType(ft802Data, 15), dftQoSCFAckNoData);
}

// ---------------------------------------------------------------------------------------------
// Beacon body

Bytes BeaconFixed() {
  Bytes out;
  PutLE(out, 0x0000000102030405ull, 8);
  PutLE(out, 100, 2);
  PutLE(out, 0x0431, 2);  // ESS, privacy, short preamble, short slot time
  return out;
}

TEST(ManagementParser, BeaconTags) {
  const Bytes tags = Hex({0, 4, 'h', 'o', 'm', 'e',
                          1, 4, 0x82, 0x84, 0x8B, 0x96,
                          3, 1, 6,
                          5, 5, 0, 1, 0, 0x20, 0x40,
                          7, 6, 'D', 'E', 0x20, 1, 13, 20,
                          42, 1, 0x04,
                          50, 2, 0x0C, 0x12,
                          221, 3, 0x00, 0x50, 0xF2,
                          0, 0});  // an empty SSID (a hidden network): kept
  const Bytes bytes = Join(BeaconFixed(), tags);
  ParsedBody p(bytes, 0, mgmtftBeacon);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.OSILayer(), 1);
  EXPECT_EQ(p.parser.Timestamp(), 0x0000000102030405ull);
  EXPECT_EQ(p.parser.BeaconInterval(), 100);
  EXPECT_EQ(p.parser.Capabilities(),
            (t802dot11MgmtCapabilitiesSet{capESS, capPrivacy, capShortPreamble, capShortSlotTime}));
  const auto& list = p.parser.TaggedParameters();
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[0].SSID, "home");
  EXPECT_EQ(Bytes(list[1].SupportedRates.begin(), list[1].SupportedRates.end()), Hex({0x82, 0x84, 0x8B, 0x96}));
  EXPECT_EQ(list[2].CurrentChannel, 6);
  EXPECT_EQ(list[3].TrafficIndicationMap, (t802dot11TrafficIndicationMap{0, 1, 0, 0x20}));
  EXPECT_EQ(list[4].CountryInformation, (t802dot11CountryInformation{0x4445, 0x20, 1, 13, 20}));
  EXPECT_EQ(list[5].ERPInformation, 4);
  EXPECT_EQ(list[6].ExtendedSupportedRates.size(), 2u);
  EXPECT_TRUE(list[7].isUnknown);
  EXPECT_EQ(list[7].ParamType, 221);
  EXPECT_EQ(list[7].UnknownParam.size(), 3u);
  EXPECT_EQ(list[8].ParamType, 0);
  EXPECT_EQ(list[8].ParamLen, 0);
  EXPECT_TRUE(list[8].SSID.empty());
  // Every tag keeps its bytes as sent.
  EXPECT_EQ(Bytes(list[3].RawBody.begin(), list[3].RawBody.end()), Hex({0, 1, 0, 0x20, 0x40}));
  EXPECT_EQ(list[4].RawBody.size(), 6u);
  EXPECT_TRUE(list[8].RawBody.empty());
  EXPECT_EQ(p.parser.LayerSize(), bytes.size());
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, static_cast<std::uint32_t>(bytes.size())}));
}

TEST(ManagementParser, TagWalkIsBoundedAndAssumesNoFCS) {
  // The last tag fits exactly into the captured bytes: kept (no four bytes held back).
  const Bytes exact = Join(BeaconFixed(), Hex({0, 2, 'a', 'b', 3, 1, 11}));
  ParsedBody whole(exact, 0, mgmtftBeacon);
  ASSERT_EQ(whole.result, prSuccess);
  ASSERT_EQ(whole.parser.TaggedParameters().size(), 2u);
  EXPECT_EQ(whole.parser.TaggedParameters()[1].CurrentChannel, 11);
  // With a known frame check sequence the walk ends before it.
  const Bytes withFcs = Join(exact, Hex({0x03, 0x01, 0xAB, 0xCD}));
  ParsedBody fcs(withFcs, 0, mgmtftBeacon, 4);
  ASSERT_EQ(fcs.result, prSuccess);
  EXPECT_EQ(fcs.parser.TaggedParameters().size(), 2u);
  EXPECT_EQ(fcs.parser.LayerSize(), exact.size());
  // A tag that runs past the end: reported, not kept, not counted.
  const Bytes cut = Join(BeaconFixed(), Hex({0, 2, 'a', 'b', 0, 30, 'x', 'y'}));
  ParsedBody over(cut, 0, mgmtftBeacon);
  ASSERT_EQ(over.result, prSuccess);
  EXPECT_EQ(over.parser.TaggedParameters().size(), 1u);
  EXPECT_EQ(over.parser.LayerSize(), 16u);
  EXPECT_EQ(over.parser.getDiagnosticMsgCount(), 1u);
  // Fixed-size tags shorter than their size are kept as unknown, not read past their end.
  const Bytes shortTags = Join(BeaconFixed(), Hex({5, 2, 1, 2, 7, 3, 'D', 'E', 0x20, 3, 1, 1}));
  ParsedBody small(shortTags, 0, mgmtftBeacon);
  ASSERT_EQ(small.result, prSuccess);
  ASSERT_EQ(small.parser.TaggedParameters().size(), 3u);
  EXPECT_TRUE(small.parser.TaggedParameters()[0].isUnknown);
  EXPECT_TRUE(small.parser.TaggedParameters()[1].isUnknown);
  EXPECT_EQ(small.parser.TaggedParameters()[2].CurrentChannel, 1);
}

TEST(ManagementParser, OnlyBeaconBodies) {
  EXPECT_FALSE(ParsedBody(BeaconFixed(), 0, mgmtftProbeResp).plausible);
  EXPECT_EQ(ParsedBody(Bytes(11, 0), 0, mgmtftBeacon).result, prFailUndersize);
  EXPECT_EQ(ParsedBody(Bytes(3, 0), 0, mgmtftBeacon).result, prFailUndersize);
  // The body after a header at an offset: the anchor is absolute.
  const Bytes bytes = Join(Bytes(24, 0), Join(BeaconFixed(), Hex({0, 1, 'x'})));
  ParsedBody p(bytes, 24, mgmtftBeacon);
  ASSERT_EQ(p.result, prSuccess);
  EXPECT_EQ(p.parser.NextAnchor(), (tProtocolAnchor{htNoNextHeader, 39}));
}

}  // namespace
}  // namespace vvd
