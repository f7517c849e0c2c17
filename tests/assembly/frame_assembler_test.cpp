// The contract of the assembler base: sizing before writing, the zero-size assertion, the
// offset check, and chunks that belong to the caller.
#include "assembly/frame_assembler.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "assembly/assembly_helpers.h"
#include "base/errors.h"

namespace vvd {
namespace {

// Writes size bytes 1, 2, 3, ... (or claims to have written written bytes).
class tCountingAssembler final : public tFrameAssembler {
public:
  explicit tCountingAssembler(std::int32_t size, std::int64_t written = -1) : size_(size), written_(written) {}

protected:
  std::int32_t doDetermineAssemblySize() override { return size_; }
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) override {
    for (std::int32_t i = 0; i < size_ && layer.has(1); ++i) layer.u8(static_cast<std::uint8_t>(i + 1));
    CheckWritten(layer, written_ < 0 ? layer.position() : static_cast<std::uint64_t>(written_), "tCountingAssembler.Assemble");
  }

private:
  std::int32_t size_;
  std::int64_t written_;
};

TEST(FrameAssembler, ZeroSizeGivesNoChunk) {
  tCountingAssembler empty(0);
  tFrameChunk chunk;
  chunk.CreateFromLongword(0x01020304);
  try {
    empty.GetAssembly(chunk);
    FAIL() << "a layer of 0 bytes was assembled";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "Assembly length is zero, cannot assemble (tFrameAssembler.GetAssembly)");
  }
  EXPECT_EQ(chunk.Len(), 4);  // the caller's chunk as it was
}

TEST(FrameAssembler, EachAssemblyIsANewBlockOwnedByTheCaller) {
  tFrameChunk first;
  tFrameChunk second;
  {
    auto assembler = std::make_unique<tCountingAssembler>(5);
    first = assembler->GetAssembly();
    second = assembler->GetAssembly();
    EXPECT_EQ(assembler->AssemblyLength(), 5);
  }  // the assembler is gone; its chunks stay
  EXPECT_EQ(first, second);
  EXPECT_NE(first.Data(), second.Data());
  first.free();
  EXPECT_EQ(second.getAsHEXString(""), "0102030405");
}

TEST(FrameAssembler, TheCallersCutMarkersStay) {
  tCountingAssembler assembler(3);
  tFrameChunk chunk;
  chunk.cutmarkers = {7, 9};
  assembler.GetAssembly(chunk);
  EXPECT_EQ(chunk.Len(), 3);
  EXPECT_EQ(chunk.cutmarkers, (tOffsetList{7, 9}));
}

TEST(FrameAssembler, AWriteThatDoesNotMatchTheSizeFails) {
  tCountingAssembler shortWrite(4, 3);
  try {
    (void)shortWrite.GetAssembly();
    FAIL() << "a size mismatch passed";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "Memory offset check mismatch (tCountingAssembler.Assemble)");
  }
  // Assemble into fewer bytes than sized: the writes stop at the end and the check fails.
  tCountingAssembler fits(4);
  EXPECT_EQ(fits.DetermineAssemblySize(), 4);
  std::array<std::uint8_t, 2> room{};
  EXPECT_THROW(fits.Assemble(room, {}), InvalidArgumentError);
}

TEST(AssemblyHelpers, WriteStringBytesWritesNoLengthAndNoZeroAndNothingPastTheEnd) {
  std::array<std::uint8_t, 6> bytes{9, 9, 9, 9, 9, 9};
  ByteWriter writer(bytes);
  writer.skip(1);
  EXPECT_TRUE(WriteStringBytes(writer, "abc"));
  EXPECT_TRUE(WriteStringBytes(writer, ""));
  EXPECT_EQ(writer.position(), 4u);
  EXPECT_FALSE(WriteStringBytes(writer, "xyz"));
  EXPECT_FALSE(writer.ok());
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{9, 'a', 'b', 'c', 9, 9}));
}

}  // namespace
}  // namespace vvd
