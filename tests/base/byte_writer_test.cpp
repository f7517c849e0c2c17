#include "base/byte_writer.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_cursor.h"

namespace vvd {
namespace {

TEST(ByteWriter, WritesBothByteOrdersAndReadsBackThroughTheCursor) {
  std::array<std::uint8_t, 17> data{};
  ByteWriter writer(data);
  EXPECT_TRUE(writer.u8(0x01));
  EXPECT_TRUE(writer.u16be(0x0203));
  EXPECT_TRUE(writer.u16le(0x0504));
  EXPECT_TRUE(writer.u24be(0x060708));
  EXPECT_TRUE(writer.u32le(0x0C0B0A09));
  EXPECT_TRUE(writer.u32be(0x0D0E0F10));
  EXPECT_TRUE(writer.ok());
  EXPECT_EQ(writer.remaining(), 1u);
  const std::array<std::uint8_t, 17> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
  EXPECT_EQ(data, expected);
  ByteCursor cursor(data);
  cursor.seek(9);
  EXPECT_EQ(cursor.u64be(), 0x0A0B0C0D0E0F1000ull);
}

TEST(ByteWriter, WritePastEndFailsAndWritesNothing) {
  std::array<std::uint8_t, 3> data{0xAA, 0xBB, 0xCC};
  ByteWriter writer(data);
  EXPECT_TRUE(writer.skip(1));
  EXPECT_FALSE(writer.u32be(0x11223344));
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ(writer.position(), 1u);
  EXPECT_EQ(data, (std::array<std::uint8_t, 3>{0xAA, 0xBB, 0xCC}));
  EXPECT_FALSE(writer.seek(4));
  const std::vector<std::uint8_t> three{1, 2, 3};
  EXPECT_FALSE(writer.bytes(three));
  EXPECT_TRUE(writer.zeros(2));
  EXPECT_EQ(data, (std::array<std::uint8_t, 3>{0xAA, 0, 0}));
}

TEST(ByteWriter, SubWriterCoversTheNextBytesOnly) {
  std::array<std::uint8_t, 6> data{};
  ByteWriter writer(data);
  writer.skip(1);
  ByteWriter inner = writer.sub(2);
  EXPECT_EQ(writer.position(), 3u);
  EXPECT_TRUE(inner.u16be(0xBEEF));
  EXPECT_FALSE(inner.u8(1));
  EXPECT_EQ(data, (std::array<std::uint8_t, 6>{0, 0xBE, 0xEF, 0, 0, 0}));
  ByteWriter tooLong = writer.sub(4);
  EXPECT_FALSE(tooLong.ok());
  EXPECT_FALSE(writer.ok());
  EXPECT_FALSE(tooLong.u8(1));
}

}  // namespace
}  // namespace vvd
