#include "base/byte_cursor.h"

#include <array>

#include <gtest/gtest.h>

namespace vvd {
namespace {

TEST(ByteCursor, ReadsBothByteOrders) {
  const std::array<std::uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
  ByteCursor cursor(data);
  EXPECT_EQ(cursor.u16be(), 0x0102);
  EXPECT_EQ(cursor.u16le(), 0x0403);
  EXPECT_EQ(cursor.u32be(), 0x05060708u);
  EXPECT_TRUE(cursor.ok());
  EXPECT_TRUE(cursor.atEnd());
  cursor.seek(0);
  EXPECT_EQ(cursor.u64le(), 0x0807060504030201ull);
}

TEST(ByteCursor, ReadPastEndFailsAndReadsNothing) {
  const std::array<std::uint8_t, 3> data{0xAA, 0xBB, 0xCC};
  ByteCursor cursor(data);
  EXPECT_EQ(cursor.u8(), 0xAA);
  EXPECT_EQ(cursor.u32be(), 0u);
  EXPECT_FALSE(cursor.ok());
  EXPECT_EQ(cursor.position(), 1u);  // the failed read did not move
  EXPECT_TRUE(cursor.bytes(5).empty());
  EXPECT_FALSE(cursor.skip(3));
  EXPECT_FALSE(cursor.seek(4));
  EXPECT_EQ(cursor.peekU16BE(1), 0);  // would need bytes 2..3
  EXPECT_EQ(cursor.peekU16BE(0), 0xBBCC);
}

TEST(ByteCursor, SubCursorIsBounded) {
  const std::array<std::uint8_t, 6> data{0, 2, 9, 9, 7, 7};
  ByteCursor cursor(data);
  const auto length = cursor.u16be();
  ByteCursor inner = cursor.sub(length);
  EXPECT_EQ(inner.u16be(), 0x0909);
  EXPECT_EQ(inner.u8(), 0);
  EXPECT_FALSE(inner.ok());
  EXPECT_TRUE(cursor.ok());
  EXPECT_EQ(cursor.u16be(), 0x0707);
  ByteCursor tooLong = cursor.sub(1);
  EXPECT_FALSE(tooLong.ok());
  EXPECT_FALSE(cursor.ok());
}

}  // namespace
}  // namespace vvd
