#pragma once
// The bytes of a frame or of one rebuilt layer, and the fixed 64 KiB frame buffer.
//
// A tFrameChunk holds its bytes in a reference-counted block. Copying a chunk shares the block
// (a Patch through one copy is seen by the other); free() drops this chunk's hold on it, and
// the block goes when its last holder lets go. Operations that give a chunk new bytes
// (copyFrom, Create..., AttachCRC32) make a new block first and let go of the old one after,
// so a chunk may be filled from a chunk that shares its block.
//
// Every read and patch is bounds-checked: one that does not fit throws RangeError and leaves
// the chunk as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/checksums.h"

namespace vvd {

struct tHexRepresentation;

// The largest frame buffer of the system (a frame holds at most 65,535 bytes).
inline constexpr std::size_t kRawBufferSize = 65'536;
using tRawBuffer = std::array<std::uint8_t, kRawBufferSize>;
void ClearRawBuffer(tRawBuffer& buffer) noexcept;

// Cut markers: the offsets at which chunks were joined.
using tOffsetList = std::vector<std::int32_t>;

class tFrameChunk {
public:
  tFrameChunk() = default;

  // Offsets at which chunks were joined by mergeFrameChunks.
  tOffsetList cutmarkers;

  std::int32_t Len() const noexcept { return len_; }
  bool isEmpty() const noexcept { return len_ == 0; }
  // Null when empty. Writing through it changes every chunk that shares the block.
  std::uint8_t* Data() noexcept { return block_.get(); }
  const std::uint8_t* Data() const noexcept { return block_.get(); }
  std::span<const std::uint8_t> bytes() const noexcept {
    return {block_.get(), static_cast<std::size_t>(len_)};
  }
  std::span<std::uint8_t> mutableBytes() noexcept { return {block_.get(), static_cast<std::size_t>(len_)}; }

  // Empty, no cut markers.
  void initialize() noexcept;
  // BufferLen zero bytes (cut markers kept). A negative length throws RangeError.
  void CreateZeroBuffer(std::int32_t BufferLen);
  // initialize, then BufferLen bytes of Pattern repeated from its start (the last repetition
  // cut off). An empty pattern with a length above 0 throws InvalidArgumentError.
  void CreateFromPattern(std::string_view Pattern, std::int32_t BufferLen);
  // Four bytes: Value big-endian.
  void CreateFromLongword(std::uint32_t Value);

  // A copy of Chunk's bytes; this chunk's cut markers stay as they were.
  void copyFrom(const tFrameChunk& Chunk);
  // BufferLen bytes from DataPointer (null only with length 0; a negative length throws).
  void copyFrom(const void* DataPointer, std::int32_t BufferLen);
  void copyFrom(std::span<const std::uint8_t> Bytes);
  // The first BufferLen bytes of RawBuffer; above 65,536 or negative throws RangeError.
  void copyFrom(const tRawBuffer& RawBuffer, std::int32_t BufferLen);
  // The bytes of an 8-bit text.
  void copyFrom(std::string_view Value);
  // The bytes of the value's binary form (a "|" hex pattern as the bytes it stands for).
  void copyFrom(const tHexRepresentation& Value);

  // Writes at Offset; throws RangeError "Error: invalid memory access while patching FrameChunk"
  // when the value does not fit inside the chunk. Multi-byte values are big-endian unless
  // DoNotSwap (then little-endian, the machine's order). The value's type picks the width:
  // pass exactly std::uint8_t, std::uint16_t, std::uint32_t or std::uint64_t.
  void Patch(std::int64_t Offset, std::uint8_t Value);
  void Patch(std::int64_t Offset, std::uint16_t Value, bool DoNotSwap = false);
  void Patch(std::int64_t Offset, std::uint32_t Value, bool DoNotSwap = false);
  void Patch(std::int64_t Offset, std::uint64_t Value, bool DoNotSwap = false);
  // The bytes of the text from Offset on.
  void Patch(std::int64_t Offset, std::string_view Value);
  void Patch(std::int64_t Offset, const char* Value) { Patch(Offset, std::string_view(Value)); }
  template <class T>
    requires std::is_integral_v<T>
  void Patch(std::int64_t, T, bool = false) = delete;  // say the width: cast to an unsigned type

  // Appends CRC32 little-endian (4 more bytes).
  void AttachCRC32(std::uint32_t CRC32);
  // Appends getCRC32, plus 1 when SetBad (a wrong frame check sequence).
  void AttachCRC32(bool SetBad);
  template <class T>
    requires std::is_integral_v<T>
  void AttachCRC32(T) = delete;  // pass std::uint32_t or bool
  std::uint32_t getCRC32() const noexcept;

  // Reads; throw RangeError "Invalid Offset (tFrameChunk.getByte)" past the end.
  std::uint8_t getByte(std::int64_t Offset) const;
  // Swapped: the first byte is the high byte (network order); otherwise the low byte.
  std::uint16_t getWord(std::int64_t Offset, bool Swapped) const;
  std::uint32_t getLongWord(std::int64_t Offset, bool Swapped) const;

  std::string getAsANSIString() const;
  // Each byte as two upper-case hex digits followed by Separator (also after the last).
  std::string getAsHEXString(std::string_view Separator) const;
  tBufferWords getAsBufferWords() const;
  // Zeros with the bytes at the start. Throws RangeError above 65,536 bytes (cannot happen
  // with the copy functions, which cap at that size, but the check stays).
  void getAsRawBuffer(tRawBuffer& Target) const;

  // Cut markers + 1.
  std::int32_t SectionCount() const noexcept { return static_cast<std::int32_t>(cutmarkers.size()) + 1; }
  void clearCutMarkers() noexcept { cutmarkers.clear(); }

  // Creates or overwrites the file with the bytes; throws IOError on failure.
  void writeToDisk(const std::string& Filename) const;

  // Lets go of the block: Len 0, Data null, cut markers cleared.
  void free() noexcept;

  // Equal length and bytes; cut markers are ignored.
  friend bool operator==(const tFrameChunk& a, const tFrameChunk& b) noexcept;
  friend tFrameChunk mergeFrameChunks(const tFrameChunk& Chunk1, const tFrameChunk& Chunk2);

private:
  // A new block of count bytes, not initialised (count > 0).
  static std::shared_ptr<std::uint8_t[]> NewBlock(std::size_t count);
  void adopt(std::shared_ptr<std::uint8_t[]> block, std::int32_t length) noexcept;
  void checkPatch(std::int64_t offset, std::int64_t count) const;
  void checkRead(std::int64_t offset, std::int64_t count) const;

  std::shared_ptr<std::uint8_t[]> block_;
  std::int32_t len_ = 0;
};

// Chunk1's bytes followed by Chunk2's. Both filled: the cut markers are Chunk1's, then
// Chunk1.Len (the join), then Chunk2's shifted by Chunk1.Len. One empty: a copy of the other
// without cut markers. Both empty: an empty chunk and a fatal log entry. Inputs unchanged.
tFrameChunk mergeFrameChunks(const tFrameChunk& Chunk1, const tFrameChunk& Chunk2);

// Fills bytes 0 to LastIndex of Buffer (callers pass length - 1): Mode 0 zeros, Mode 1 random
// values 0 to 254 from the process generator; any other mode changes nothing. A negative
// LastIndex fills nothing.
void FillBytes(std::uint8_t* Buffer, std::int64_t LastIndex, int Mode);

}  // namespace vvd
