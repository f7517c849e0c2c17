#include "base/base_records.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace vvd {
namespace {

TEST(FrameFlags, ReadingTheWord) {
  struct Case {
    std::uint32_t value;
    tPacketDirection direction;
    tPacketReceptionType reception;
    std::uint32_t fcs;
  };
  const Case cases[] = {
      {0x0000'0000, pdUnknown, prtNotSpecified, 0},
      {0x0000'0001, pdInbound, prtNotSpecified, 0},
      {0x0000'0002, pdOutbound, prtNotSpecified, 0},
      {0x0000'0003, pdUnknown, prtNotSpecified, 0},
      {0x0000'0004, pdUnknown, prtUnicast, 0},
      {0x0000'0009, pdInbound, prtMulticast, 0},
      {0x0000'000E, pdOutbound, prtBroadcast, 0},
      {0x0000'0010, pdUnknown, prtPromiscuous, 0},
      {0x0000'0014, pdUnknown, prtNotSpecified, 0},  // 5 to 7 are not specified
      {0x0000'001C, pdUnknown, prtNotSpecified, 0},
      {0x0000'0080, pdUnknown, prtNotSpecified, 4},  // FCS length 4 in bits 5-8
      {0x0000'01E0, pdUnknown, prtNotSpecified, 15},
  };
  for (const auto& c : cases) {
    const tFrameFlags flags{c.value, true};
    EXPECT_EQ(flags.GetPacketDirection(), c.direction) << c.value;
    EXPECT_EQ(flags.GetReceptionType(), c.reception) << c.value;
    EXPECT_EQ(flags.GetFCSLength(), c.fcs) << c.value;
  }
}

TEST(FrameFlags, ErrorBits) {
  struct Case {
    tErrorFlagsType member;
    std::uint32_t bit;
  };
  const Case cases[] = {{efBadCRC, 24},         {efPacketTooLong, 25},          {efPacketTooShort, 26},
                        {efWrongInterframeGap, 27}, {efAlignment, 28}, {efBadStartFrameDelimiter, 29},
                        {efBadPreamble, 30},    {efSymbolError, 31}};
  for (const auto& c : cases) {
    tFrameFlags flags;
    flags.SetErrorFlags({c.member});
    EXPECT_EQ(flags.Value, std::uint32_t{1} << c.bit) << c.bit;
    EXPECT_TRUE(flags.Present);
    EXPECT_EQ(flags.GetErrorFlags(), tErrorFlagsSet{c.member}) << c.bit;
  }
  tFrameFlags none;
  none.SetErrorFlags({efCollision, efUnknown});
  EXPECT_EQ(none.Value, 0u);
  EXPECT_TRUE(none.Present);

  tFrameFlags keep{0x0000'0005, false};
  keep.SetErrorFlags({efBadCRC, efSymbolError});
  EXPECT_EQ(keep.Value, 0x8100'0005u);  // clears no bit
  keep.SetErrorFlags({});
  EXPECT_EQ(keep.Value, 0x8100'0005u);
  EXPECT_EQ(tFrameFlags({0xFF00'0000u, true}).GetErrorFlags().count(), 8u);
}

TEST(FrameFlags, SettingTheDirection) {
  tFrameFlags flags{0xFFFF'FFFCu | 0x3u, false};
  flags.SetPacketDirection(pdInbound);
  EXPECT_EQ(flags.Value, 0xFFFF'FFFDu);
  EXPECT_TRUE(flags.Present);
  flags.SetPacketDirection(pdOutbound);
  EXPECT_EQ(flags.Value, 0xFFFF'FFFEu);
  flags.SetPacketDirection(pdUnknown);
  EXPECT_EQ(flags.Value, 0xFFFF'FFFCu);
}

TEST(FileFrameLocation, UpdateIfLowerAndHigher) {
  struct Case {
    const char* name;
    tFileFrameLocation start;
    tFileFrameLocation offered;
    tFileFrameLocation lower;   // after UpdateIfLower
    tFileFrameLocation higher;  // after UpdateIfHigher
  };
  const Case cases[] = {
      {"lower file, higher frame", {2, 10, 500}, {1, 99, 7000}, {1, 99, 7000}, {2, 10, 500}},
      {"higher file, lower frame", {2, 10, 500}, {3, 1, 24}, {2, 10, 500}, {3, 1, 24}},
      {"same file, lower frame", {2, 10, 500}, {2, 9, 400}, {2, 9, 400}, {2, 10, 500}},
      {"same file, higher frame", {2, 10, 500}, {2, 11, 600}, {2, 10, 500}, {2, 11, 600}},
      {"same place, other offset", {2, 10, 500}, {2, 10, 999}, {2, 10, 500}, {2, 10, 500}},
  };
  for (const auto& c : cases) {
    tFileFrameLocation lower = c.start;
    lower.UpdateIfLower(c.offered);
    EXPECT_EQ(lower.toString(), c.lower.toString()) << c.name;
    tFileFrameLocation higher = c.start;
    higher.UpdateIfHigher(c.offered.FileIndex, c.offered.FileFrameIndex, c.offered.FileOffset);
    EXPECT_EQ(higher.toString(), c.higher.toString()) << c.name;
  }
}

TEST(FileFrameLocation, ComparisonIgnoresTheOffset) {
  tFileFrameLocation a;
  a.initialize(1, 250, 40960);
  EXPECT_EQ(a.toString(), "1:250:40960");
  EXPECT_EQ(a.DictionaryKey(), "1:250:40960");
  EXPECT_FALSE(a.isZero());
  const tFileFrameLocation sameFrame{1, 250, 0};
  EXPECT_TRUE(a == sameFrame);
  EXPECT_FALSE(a < sameFrame);
  EXPECT_TRUE(a <= sameFrame);
  EXPECT_TRUE((tFileFrameLocation{1, 251, 0} > a));
  EXPECT_TRUE((tFileFrameLocation{2, 1, 0} > a));
  EXPECT_TRUE((tFileFrameLocation{0, 9999, 0} < a));
  a.initialize();
  EXPECT_TRUE(a.isZero());
  EXPECT_FALSE((tFileFrameLocation{0, 0, 1}.isZero()));
}

TEST(WireAndTimingDetails, InitializeKeepsTheLinkID) {
  tWireDetails wire;
  wire.LinkType = 105;
  wire.WireSize = 1514;
  wire.CaptureSize = 96;
  wire.InterfaceID = 3;
  wire.Dropped = 12;
  wire.FrameFlags = {0x1, true};
  wire.FrameType = tftPCAPngEnhanced;
  wire.LinkID.bytes[0] = 0xAB;
  wire.initialize();
  EXPECT_EQ(wire.LinkType, 1u);
  EXPECT_EQ(wire.WireSize, 0u);
  EXPECT_EQ(wire.CaptureSize, 0u);
  EXPECT_EQ(wire.InterfaceID, 0u);
  EXPECT_EQ(wire.Dropped, 0u);
  EXPECT_EQ(wire.FrameFlags, (tFrameFlags{0, false}));
  EXPECT_EQ(wire.FrameType, tftUnknown);
  EXPECT_EQ(wire.LinkID.bytes[0], 0xAB);

  tTimingDetails timing{DateTime{5}, 6, 7};
  timing.initialize();
  EXPECT_EQ(timing.AbsoluteTime.seconds, 0);
  EXPECT_EQ(timing.TraceTicks, 0);
  EXPECT_EQ(timing.NanoTicks, 0);
}

TEST(GeneralTraceStats, InitialValuesAndFrameSizes) {
  tGeneralTraceStats stats;
  stats.FrameCount = 5;
  stats.isSliced = true;
  stats.initialize();
  EXPECT_EQ(stats.MinFrameSize, 10'000);
  EXPECT_EQ(stats.MaxFrameSize, 0);
  EXPECT_EQ(stats.FrameCount, 0);
  EXPECT_FALSE(stats.isSliced);
  EXPECT_TRUE(stats.SliceSizeConstant);
  EXPECT_TRUE(stats.TimeOrderCorrect);
  EXPECT_EQ(stats.FirstFrameTime, tFrameTimeStamp{});

  // Every frame larger than the starting minimum: the first frame sets it.
  stats.UpdateFrameSizes(12'000, true);
  stats.UpdateFrameSizes(15'000, false);
  stats.UpdateFrameSizes(11'000, false);
  EXPECT_EQ(stats.MinFrameSize, 11'000);
  EXPECT_EQ(stats.MaxFrameSize, 15'000);
  stats.UpdateFrameSizes(60, false);
  EXPECT_EQ(stats.MinFrameSize, 60);
}

TEST(EUIAddress, TextForms) {
  tEUIAddress eui;
  eui.setfromString("$02:$1B:$63:255:$FE:0:$aa:16", ":");
  EXPECT_EQ(eui.asString(":"), "02:1B:63:FF:FE:00:AA:10");
  EXPECT_EQ(eui.asString(""), "021B63FFFE00AA10");
  tEUIAddress other;
  other.setfromString("$02-$1B-$63-$FF-$FE-$00-$AA-$10", "-");
  EXPECT_EQ(other, eui);
  eui.setfromString("1-2-3-4-5-6-7-$1FF", "-");
  EXPECT_EQ(eui.RangeBytes[7], 0xFF);  // the low byte
  const auto before = eui;
  EXPECT_THROW(eui.setfromString("1-2-3-x-5-6-7-8", "-"), ConversionError);
  EXPECT_THROW(eui.setfromString("1-2-3", "-"), ConversionError);  // missing fields
  EXPECT_EQ(eui, before);
  EXPECT_FALSE(eui == tEUIAddress{});
}

TEST(VersionStruct, Initialize) {
  tVersionStruct version;
  version.version = "1.2";
  version.builddate = DateTime{86'400};
  version.status = vsFormatError;
  version.initialize();
  EXPECT_TRUE(version.version.empty());
  EXPECT_EQ(version.builddate, MakeDateTime(1970, 1, 1));
  EXPECT_EQ(version.status, vsOkay);
}

TEST(GuidText, WritesAndReadsTheBracedForm) {
  Guid value;
  for (std::size_t i = 0; i < value.bytes.size(); ++i) value.bytes[i] = static_cast<std::uint8_t>(i * 17);
  const std::string text = GuidToText(value);
  EXPECT_EQ(text, "{00112233-4455-6677-8899-AABBCCDDEEFF}");
  Guid back;
  ASSERT_TRUE(TextToGuid(text, back));
  EXPECT_EQ(back, value);
  ASSERT_TRUE(TextToGuid("{00112233-4455-6677-8899-aabbccddeeff}", back));
  EXPECT_EQ(back, value);
  EXPECT_EQ(GuidToText(Guid{}), "{00000000-0000-0000-0000-000000000000}");

  const char* refused[] = {
      "",
      "00112233-4455-6677-8899-AABBCCDDEEFF",
      "{00112233-4455-6677-8899-AABBCCDDEEF}",
      "{00112233-4455-6677-8899-AABBCCDDEEFFF}",
      "{00112233+4455-6677-8899-AABBCCDDEEFF}",
      "{0011223G-4455-6677-8899-AABBCCDDEEFF}",
      "{00112233-4455-6677-8899-AABBCCDDEEFF)",
  };
  for (const char* bad : refused) {
    Guid untouched = value;
    EXPECT_FALSE(TextToGuid(bad, untouched)) << bad;
    EXPECT_EQ(untouched, value) << bad;
  }
}

}  // namespace
}  // namespace vvd
