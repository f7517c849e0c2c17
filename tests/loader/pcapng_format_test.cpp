// The checked primitives of the PCAPng format: locating a block, walking options, texts and
// time stamps of every resolution.
#include "loader/pcapng_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pcapng_builder.h"

namespace vvd {
namespace {

using test::PcapngBuilder;

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(PcapngBlockTest, LocatesBlocksInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    PcapngBuilder builder(bigEndian);
    builder.section({PcapngBuilder::Text(kOptComment, "hello")});
    const auto interfaceOffset = builder.interface(1);
    tPCAPNGBlock block;
    // The section header gives its own byte order, whatever the caller assumed.
    ASSERT_EQ(LocateBlock(Span(builder.bytes()), 0, !bigEndian, block), bfNone);
    EXPECT_EQ(block.type, kBlockSectionHeader);
    EXPECT_EQ(block.bigEndian, bigEndian);
    EXPECT_EQ(block.totalLength, interfaceOffset);
    ASSERT_EQ(LocateBlock(Span(builder.bytes()), interfaceOffset, bigEndian, block), bfNone);
    EXPECT_EQ(block.type, kBlockInterfaceDescription);
    EXPECT_EQ(block.body.size(), 8u);
  }
}

TEST(PcapngBlockTest, RefusesEveryBadLength) {
  struct Case {
    const char* name;
    std::uint32_t length;
    std::uint32_t trailer;
    tPCAPNGBlockFault fault;
  };
  const Case cases[] = {
      {"zero", 0, 0, bfLengthTooSmall},
      {"eight", 8, 8, bfLengthTooSmall},
      {"thirteen", 13, 13, bfLengthUnaligned},
      {"past end", 4096, 4096, bfLengthPastEnd},
      {"huge", 0xFFFFFFFC, 0xFFFFFFFC, bfLengthPastEnd},
      {"trailer differs", 36, 40, bfTrailerMismatch},
  };
  for (const auto& c : cases) {
    PcapngBuilder builder;
    builder.section();
    const auto offset = builder.enhanced(0, 0, PcapngBuilder::Payload(4));  // 36 bytes
    builder.patchU32(offset + 4, c.length);
    if (c.trailer != c.length) builder.patchU32(offset + 32, c.trailer);
    tPCAPNGBlock block;
    EXPECT_EQ(LocateBlock(Span(builder.bytes()), offset, false, block), c.fault) << c.name;
    EXPECT_FALSE(DescribeBlockFault(c.fault, block, builder.size()).empty());
  }
  PcapngBuilder builder;
  builder.section();
  tPCAPNGBlock block;
  EXPECT_EQ(LocateBlock(Span(builder.bytes()), builder.size() - 4, false, block), bfHeaderPastEnd);
  EXPECT_EQ(LocateBlock(Span(builder.bytes()), builder.size() + 100, false, block), bfHeaderPastEnd);
}

TEST(PcapngOptionTest, WalksOptionsAndStopsInsideTheArea) {
  for (bool bigEndian : {false, true}) {
    PcapngBuilder builder(bigEndian);
    std::string area;
    builder.putU16(area, kOptComment);
    builder.putU16(area, 3);
    area += std::string("abc\0", 4);
    builder.putU16(area, kIfTsResol);
    builder.putU16(area, 1);
    area += std::string("\x09\0\0\0", 4);
    builder.putU16(area, kIfSpeed);
    builder.putU16(area, 8);
    builder.putU64(area, 1'000'000'000);
    const std::string complete = area;
    builder.putU32(area, 0);  // end of options
    area += "junk after the end marker";

    tPCAPNGOptionReader reader(Span(area), bigEndian);
    tPCAPNGOption option;
    ASSERT_TRUE(reader.next(option));
    EXPECT_EQ(option.code, kOptComment);
    EXPECT_EQ(OptionText(option.value), "abc");
    ASSERT_TRUE(reader.next(option));
    EXPECT_EQ(option.code, kIfTsResol);
    EXPECT_EQ(OptionU8(option.value), 9);
    EXPECT_EQ(OptionU32(option.value, bigEndian), std::nullopt);  // wrong size is refused
    ASSERT_TRUE(reader.next(option));
    EXPECT_EQ(OptionU64(option.value, bigEndian), 1'000'000'000u);
    EXPECT_FALSE(reader.next(option));
    EXPECT_FALSE(reader.damaged());
    EXPECT_FALSE(reader.next(option));

    // An area cut inside the last option: the walk stops and names the option.
    const std::string cut = complete.substr(0, complete.size() - 3);
    tPCAPNGOptionReader cutReader(Span(cut), bigEndian);
    int seen = 0;
    while (cutReader.next(option)) ++seen;
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(cutReader.damaged());
    EXPECT_EQ(cutReader.damagedCode(), kIfSpeed);
  }
}

TEST(PcapngOptionTest, TextsEndAtZeroAndAreValidUTF8) {
  auto text = [](std::string bytes) { return OptionText(Span(bytes)); };
  EXPECT_EQ(text("eth0"), "eth0");
  EXPECT_EQ(text(std::string("eth0\0garbage", 12)), "eth0");
  EXPECT_EQ(text("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");          // valid UTF-8 stays
  EXPECT_EQ(text("a\xFC" "b"), "a\xEF\xBF\xBD" "b");                    // Latin-1 byte replaced
  EXPECT_EQ(text("\xC3"), "\xEF\xBF\xBD");                            // cut sequence
  EXPECT_EQ(text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");              // overlong form
  EXPECT_EQ(text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(text("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");             // U+1F600
  EXPECT_EQ(text("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(PcapngTimeTest, ConvertsEveryResolution) {
  struct Case {
    std::uint64_t stamp;
    std::uint8_t resolution;
    std::int64_t offset;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
  };
  const Case cases[] = {
      {1'500'000'000'123'456'789ull, 9, 0, 1'500'000'000, 123'456'789},
      {1'500'000'000'123'456ull, 6, 0, 1'500'000'000, 123'456'000},
      {1'500'000'000'123ull, 3, 0, 1'500'000'000, 123'000'000},
      {1'500'000'000ull, 0, 0, 1'500'000'000, 0},
      {15'000'000'001ull, 1, 0, 1'500'000'000, 100'000'000},
      {1'500'000'000'123'456'789'1ull, 10, 0, 1'500'000'000, 123'456'789},
      {(1'500'000'000ull << 20) + 524'288, 0x80 + 20, 0, 1'500'000'000, 500'000'000},
      {(1'519'128'000ull << 8) + 50, 0x88, 0, 1'519'128'000, 195'312'500},
      {7, 0x80, 0, 7, 0},
      {1ull << 61, 0x80 + 63, 0, 0, 250'000'000},
      {1'000'000, 6, 1'500'000'000, 1'500'000'001, 0},
      {1'000'000, 6, -10, -9, 0},
      {~0ull, 19, 0, 1, 844'674'407},
  };
  for (const auto& c : cases) {
    tPCAPNGTime time;
    ASSERT_TRUE(ConvertPCAPNGTimestamp(c.stamp, c.resolution, c.offset, time)) << int(c.resolution);
    EXPECT_EQ(time.seconds, c.seconds) << int(c.resolution);
    EXPECT_EQ(time.nanoseconds, c.nanoseconds) << int(c.resolution);
  }
  tPCAPNGTime time;
  EXPECT_FALSE(ConvertPCAPNGTimestamp(1, 20, 0, time));
  EXPECT_FALSE(ConvertPCAPNGTimestamp(1, 0x80 + 64, 0, time));
  EXPECT_FALSE(ConvertPCAPNGTimestamp(~0ull, 0, 0, time));  // beyond 64-bit signed seconds
  EXPECT_FALSE(ConvertPCAPNGTimestamp(1u << 20, 0, INT64_MAX, time));
  EXPECT_TRUE(IsValidTimestampResolution(19));
  EXPECT_FALSE(IsValidTimestampResolution(20));
  EXPECT_TRUE(IsValidTimestampResolution(0xBF));
  EXPECT_FALSE(IsValidTimestampResolution(0xC0));
}

TEST(PcapngNamesTest, BlockNamesAndUncommonTags) {
  EXPECT_EQ(PCAPNGBlockTypeName(kBlockSectionHeader), "Section Header");
  EXPECT_EQ(PCAPNGBlockTypeName(kBlockEnhancedPacket), "Enhanced Packet");
  EXPECT_EQ(PCAPNGBlockTypeName(kBlockARINC429), "ARICN 429 in AFDX");
  EXPECT_EQ(PCAPNGBlockTypeName(kBlockCustomCopiable), "Unknown");
  EXPECT_EQ(PCAPNGUncommonBlockTag(kBlockIRIGTimestamp), "IRIG_TIMESTAMP");
  EXPECT_EQ(PCAPNGUncommonBlockTag(kBlockSysdigUserList), "BLOCKTYPE_SYSDIG_USER_LIST");
  EXPECT_EQ(PCAPNGUncommonBlockTag(kBlockEnhancedPacket), "");
}

}  // namespace
}  // namespace vvd
