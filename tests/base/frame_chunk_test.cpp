/*
 * Checks the frame chunk, a byte buffer with a list of cut markers that divide it into sections.
 * Chunks are filled from patterns, numbers, text or raw buffers, then read, patched, merged, given
 * a CRC-32 or written to disk. Copying a chunk object shares its byte block, while copyFrom and
 * merging give the target bytes of its own; several tests compare data pointers to tell the two
 * apart. Reads and patches outside the chunk must throw and leave it unchanged.
 */
#include "base/frame_chunk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/errors.h"
#include "base/random.h"
#include "base/replacement_values.h"
#include "support/test_support.h"

namespace vvd {
namespace {

// Fills a chunk with rising values, so a byte shows its own position: with first at 0x10, offset 7
// holds 0x17. The cast makes values wrap after 255.
tFrameChunk Counting(std::int32_t length, std::uint8_t first = 0) {
  tFrameChunk chunk;
  chunk.CreateZeroBuffer(length);
  for (std::int32_t i = 0; i < length; ++i) chunk.Data()[i] = static_cast<std::uint8_t>(first + i);
  return chunk;
}

std::string Text(const tFrameChunk& chunk) { return chunk.getAsANSIString(); }

// A merge keeps the first chunk's markers, adds one at the joint and shifts the second chunk's
// markers by the first one's length. In the first row the joint is 60 and marker 8 becomes 60 + 8
// = 68, so four markers give five sections. If either side has no bytes there is no joint, and the
// result has no markers at all.
TEST(FrameChunkMerge, CutMarkerTable) {
  struct Case {
    const char* name;
    std::int32_t len1;
    tOffsetList markers1;
    std::int32_t len2;
    tOffsetList markers2;
    std::int32_t mergedLen;
    tOffsetList mergedMarkers;
  };
  const Case cases[] = {
      {"both filled", 60, {14, 34}, 20, {8}, 80, {14, 34, 60, 68}},
      {"no markers before", 14, {}, 20, {}, 34, {14}},
      {"first empty", 0, {}, 20, {8}, 20, {}},
      {"second empty", 60, {14, 34}, 0, {3}, 60, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tFrameChunk a = Counting(c.len1, 0);
    a.cutmarkers = c.markers1;
    // Starting at 100 keeps these bytes apart from the first chunk's 0 to 59, so a merge in the
    // wrong order would show.
    tFrameChunk b = Counting(c.len2, 100);
    b.cutmarkers = c.markers2;
    const tFrameChunk merged = mergeFrameChunks(a, b);
    EXPECT_EQ(merged.Len(), c.mergedLen);
    EXPECT_EQ(merged.cutmarkers, c.mergedMarkers);
    EXPECT_EQ(merged.SectionCount(), static_cast<std::int32_t>(c.mergedMarkers.size()) + 1);
    EXPECT_EQ(Text(merged), Text(a) + Text(b));
    // Inputs unchanged, and the result owns its own bytes.
    EXPECT_EQ(a.Len(), c.len1);
    EXPECT_EQ(a.cutmarkers, c.markers1);
    if (merged.Len() > 0) {
      EXPECT_NE(merged.Data(), a.Data());
      EXPECT_NE(merged.Data(), b.Data());
    }
  }
  const tFrameChunk empty = mergeFrameChunks(tFrameChunk{}, tFrameChunk{});
  EXPECT_EQ(empty.Len(), 0);
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(mergeFrameChunks(Counting(60), Counting(20)).SectionCount(), 2);
}

// True selects big-endian here: offset 6 holds 16 17, read as 0x1617 with true and as 0x1716 with
// false.
TEST(FrameChunkAccess, ReadsAtTheBoundaries) {
  const tFrameChunk chunk = Counting(8, 0x10);  // 10 11 12 ... 17
  EXPECT_EQ(chunk.getByte(7), 0x17);
  EXPECT_EQ(chunk.getWord(6, true), 0x1617);
  EXPECT_EQ(chunk.getWord(6, false), 0x1716);
  EXPECT_EQ(chunk.getLongWord(4, true), 0x14151617u);
  EXPECT_EQ(chunk.getLongWord(4, false), 0x17161514u);
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type. A word at 7 would need byte 8, and INT64_MAX catches a bounds check that
  // overflows when it adds the width to the offset.
  for (auto read : {+[](const tFrameChunk& c) { c.getByte(8); }, +[](const tFrameChunk& c) { c.getByte(-1); },
                    +[](const tFrameChunk& c) { c.getWord(7, true); }, +[](const tFrameChunk& c) { c.getWord(-1, true); },
                    +[](const tFrameChunk& c) { c.getLongWord(5, true); },
                    +[](const tFrameChunk& c) { c.getLongWord(INT64_MAX, false); }}) {
    try {
      read(chunk);
      ADD_FAILURE() << "read past the end did not throw";
    } catch (const RangeError& e) {
      // Wider reads report the same text as getByte, so the message does not tell which width was
      // asked for.
      EXPECT_STREQ(e.what(), "Invalid Offset (tFrameChunk.getByte)");
    }
  }
  EXPECT_THROW(tFrameChunk{}.getByte(0), RangeError);
}

// Patch writes big-endian unless its last argument is true, which is the reverse of the flag taken
// by getWord and getLongWord.
TEST(FrameChunkAccess, PatchByteOrderAndWidths) {
  tFrameChunk chunk;
  chunk.CreateZeroBuffer(8);
  chunk.Patch(0, std::uint16_t{0x1234});
  EXPECT_EQ(chunk.getAsHEXString(""), "1234000000000000");
  chunk.Patch(0, std::uint16_t{0x1234}, true);
  EXPECT_EQ(chunk.getAsHEXString(""), "3412000000000000");
  chunk.Patch(4, std::uint32_t{0xA1B2C3D4});
  EXPECT_EQ(chunk.getAsHEXString(""), "34120000A1B2C3D4");
  chunk.Patch(4, std::uint32_t{0xA1B2C3D4}, true);
  EXPECT_EQ(chunk.getAsHEXString(""), "34120000D4C3B2A1");
  chunk.Patch(0, std::uint64_t{0x0102030405060708});
  EXPECT_EQ(chunk.getAsHEXString(""), "0102030405060708");
  chunk.Patch(0, std::uint64_t{0x0102030405060708}, true);
  EXPECT_EQ(chunk.getAsHEXString(""), "0807060504030201");
  chunk.Patch(7, std::uint8_t{0xEE});
  chunk.Patch(1, "AB");
  // The previous patch left 08 07 06 05 04 03 02 01. EE replaces the last byte and the letters A
  // and B replace 07 06. The separator also follows the final byte.
  EXPECT_EQ(chunk.getAsHEXString(" "), "08 41 42 05 04 03 02 EE ");
}

TEST(FrameChunkAccess, PatchPastTheEndThrowsAndChangesNothing) {
  tFrameChunk chunk = Counting(8);
  const std::string before = Text(chunk);
  // Comparing the whole content after each refused patch catches one that writes its first bytes
  // before noticing that the rest does not fit. A 16-bit value at 7, for example, could still
  // write one byte.
  auto expectRefused = [&](auto patch) {
    try {
      patch();
      ADD_FAILURE() << "patch past the end did not throw";
    } catch (const RangeError& e) {
      EXPECT_STREQ(e.what(), "Error: invalid memory access while patching FrameChunk");
    }
    EXPECT_EQ(Text(chunk), before);
  };
  expectRefused([&] { chunk.Patch(8, std::uint8_t{1}); });
  expectRefused([&] { chunk.Patch(7, std::uint16_t{1}); });
  expectRefused([&] { chunk.Patch(5, std::uint32_t{1}); });
  expectRefused([&] { chunk.Patch(1, std::uint64_t{1}); });
  expectRefused([&] { chunk.Patch(6, "abc"); });
  expectRefused([&] { chunk.Patch(-1, std::uint8_t{1}); });
  expectRefused([&] { chunk.Patch(INT64_MAX, std::uint16_t{1}); });
  // The last fitting positions work.
  chunk.Patch(6, std::uint16_t{0xFFFF});
  chunk.Patch(0, std::uint64_t{0});
  // An empty text writes nothing, so even the offset just past the last byte is accepted.
  chunk.Patch(8, "");
}

TEST(FrameChunkCRC, AttachAppendsLittleEndianAndSetBadMakesItWrong) {
  tFrameChunk frame;
  frame.copyFrom(std::string_view("123456789"));
  tFrameChunk good = frame;  // shares the block until AttachCRC32 makes a new one
  good.AttachCRC32(false);
  EXPECT_EQ(good.Len(), 13);
  EXPECT_EQ(frame.Len(), 9);
  // 0xCBF43926 is the well-known CRC-32 check value for the digits 1 to 9. It starts at offset 9,
  // right after the data, and is read back as little-endian.
  EXPECT_EQ(good.getLongWord(9, false), 0xCBF43926u);
  // A frame with its correct check sequence leaves the CRC-32 residue.
  EXPECT_EQ(good.getCRC32(), 0x2144DF1Cu);

  tFrameChunk bad;
  bad.copyFrom(frame);
  bad.AttachCRC32(true);
  // The bad sequence is the right one with its lowest bit changed, 26 becoming 27, so the frame
  // has the same length but fails the check.
  EXPECT_EQ(bad.getLongWord(9, false), 0xCBF43927u);
  EXPECT_NE(bad.getCRC32(), 0x2144DF1Cu);

  // A given value is appended as it stands, without being computed from the content, so an empty
  // chunk ends up with just these four bytes.
  tFrameChunk given;
  given.AttachCRC32(std::uint32_t{0x11223344});
  EXPECT_EQ(given.getAsHEXString(""), "44332211");
}

TEST(FrameChunkSharing, CopiesShareTheBlockAndFreeIsSafe) {
  tFrameChunk a;
  a.copyFrom(std::string_view("abcdef"));
  tFrameChunk b = a;
  EXPECT_EQ(a.Data(), b.Data());
  b.Patch(0, std::uint8_t{'X'});
  EXPECT_EQ(Text(a), "Xbcdef");  // a patch through one copy is seen by the other

  // Freeing one copy empties that chunk object alone. The other copies keep their length and data.
  a.free();
  EXPECT_EQ(a.Len(), 0);
  EXPECT_EQ(a.Data(), nullptr);
  EXPECT_EQ(Text(b), "Xbcdef");  // still readable: the block lives while b holds it
  b.free();
  b.free();  // a second free is harmless
  EXPECT_EQ(b.Len(), 0);
}

TEST(FrameChunkSharing, CopyFromAChunkSharingTheSameBlock) {
  tFrameChunk a;
  a.copyFrom(std::string_view("payload bytes"));
  a.cutmarkers = {3};
  tFrameChunk b = a;
  b.cutmarkers = {7};
  // The copy is made before the shared block is let go.
  b.copyFrom(a);
  EXPECT_EQ(Text(b), "payload bytes");
  EXPECT_NE(a.Data(), b.Data());
  EXPECT_EQ(b.cutmarkers, tOffsetList{7});  // own markers stay
  // From its own bytes.
  a.copyFrom(a.bytes());
  EXPECT_EQ(Text(a), "payload bytes");
  a.copyFrom(a);
  EXPECT_EQ(Text(a), "payload bytes");
  // The source lies inside the chunk's own block: "payload " takes 8 bytes, so the 5 bytes from
  // offset 8 are "bytes". The old block has to stay alive until they are copied.
  a.copyFrom(a.Data() + 8, 5);
  EXPECT_EQ(Text(a), "bytes");
}

TEST(FrameChunkCreate, PatternsLongwordsAndRawBuffers) {
  tFrameChunk chunk;
  chunk.cutmarkers = {1, 2};
  // The pattern repeats and is cut at the length: 7 bytes of "abc" are two full rounds and one
  // more letter. Unlike copyFrom, this also clears the cut markers.
  chunk.CreateFromPattern("abc", 7);
  EXPECT_EQ(Text(chunk), "abcabca");
  EXPECT_TRUE(chunk.cutmarkers.empty());
  chunk.CreateFromPattern("longer than the buffer", 4);
  EXPECT_EQ(Text(chunk), "long");
  chunk.CreateFromPattern("", 0);
  EXPECT_EQ(chunk.Len(), 0);
  // An empty pattern has nothing to repeat, so it is accepted for length 0 alone.
  EXPECT_THROW(chunk.CreateFromPattern("", 5), InvalidArgumentError);
  EXPECT_THROW(chunk.CreateZeroBuffer(-1), RangeError);

  chunk.CreateFromLongword(0xDEADBEEF);
  EXPECT_EQ(chunk.getAsHEXString(":"), "DE:AD:BE:EF:");
  EXPECT_EQ(chunk.getAsBufferWords(), (tBufferWords{0xDEAD, 0xBEEF}));

  // The buffer is 65,536 bytes long, so it is placed on the heap and not on the stack.
  auto raw = std::make_unique<tRawBuffer>();
  ClearRawBuffer(*raw);
  (*raw)[0] = 0x55;
  (*raw)[kRawBufferSize - 1] = 0x66;
  chunk.copyFrom(*raw, 65'536);
  EXPECT_EQ(chunk.Len(), 65'536);
  EXPECT_EQ(chunk.getByte(65'535), 0x66);
  EXPECT_THROW(chunk.copyFrom(*raw, 65'537), RangeError);
  EXPECT_THROW(chunk.copyFrom(*raw, -1), RangeError);
  // The two refused lengths must leave the earlier content in place.
  EXPECT_EQ(chunk.Len(), 65'536);

  chunk.copyFrom(std::string_view("\x01\x02\x03", 3));
  // Filling with FF first shows that getAsRawBuffer also sets the bytes behind the chunk's three
  // to zero, up to the end of the buffer.
  raw->fill(0xFF);
  chunk.getAsRawBuffer(*raw);
  EXPECT_EQ((*raw)[2], 0x03);
  EXPECT_EQ((*raw)[3], 0x00);
  EXPECT_EQ((*raw)[kRawBufferSize - 1], 0x00);
  EXPECT_THROW(chunk.copyFrom(nullptr, 3), InvalidArgumentError);

  // Text between bars is read as hex bytes, so 0d 0a becomes CR LF. Text without bars is taken
  // literally.
  chunk.copyFrom(tHexRepresentation{"ab|0d 0a|cd"});
  EXPECT_EQ(Text(chunk), "ab\r\ncd");
  chunk.copyFrom(tHexRepresentation{"plain"});
  EXPECT_EQ(Text(chunk), "plain");
}

TEST(FrameChunkCompare, BytesCountMarkersDoNot) {
  tFrameChunk a, b;
  a.copyFrom(std::string_view("abc"));
  b.copyFrom(std::string_view("abc"));
  b.cutmarkers = {1};
  EXPECT_TRUE(a == b);
  b.Patch(2, std::uint8_t{'d'});
  EXPECT_TRUE(a != b);
  // A shorter chunk that matches the start of the longer one is still unequal.
  b.copyFrom(std::string_view("ab"));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(tFrameChunk{} == tFrameChunk{});
}

TEST(FrameChunkFile, WriteToDiskAndFailure) {
  test::TempDir dir;
  tFrameChunk chunk;
  chunk.copyFrom(std::string_view("\x00\x01\xFF", 3));
  const auto path = (dir / "chunk.bin").string();
  chunk.writeToDisk(path);
  // The zero byte and FF must reach the disk unchanged. A missing folder is reported as an error,
  // not created.
  EXPECT_EQ(test::ReadFileBytes(path), std::string("\x00\x01\xFF", 3));
  EXPECT_THROW(chunk.writeToDisk((dir / "missing" / "chunk.bin").string()), IOError);
}

// Mode 0 writes zeros, mode 1 writes random values from 0 to 254, and mode 2 leaves the buffer
// alone. The second argument is an index and not a length, hence sizeof large - 1.
TEST(FillBytes, ModesAndBounds) {
  std::uint8_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), std::uint8_t{0xAA});
  FillBytes(buffer, 9, 0);
  EXPECT_EQ(buffer[9], 0);
  EXPECT_EQ(buffer[10], 0xAA);  // LastIndex is the last byte filled

  // A fixed seed makes the random bytes the same on each run.
  SeedRandom(1);
  std::uint8_t large[4096];
  FillBytes(large, sizeof large - 1, 1);
  bool anyNonZero = false;
  for (std::uint8_t b : large) {
    EXPECT_LE(b, 254);
    anyNonZero = anyNonZero || b != 0;
  }
  EXPECT_TRUE(anyNonZero);

  std::fill(std::begin(buffer), std::end(buffer), std::uint8_t{0xAA});
  FillBytes(buffer, 15, 2);
  // A last index of -1 means no bytes, so even mode 0 must not touch the buffer.
  FillBytes(buffer, -1, 0);
  for (std::uint8_t b : buffer) EXPECT_EQ(b, 0xAA);
}

}  // namespace
}  // namespace vvd
