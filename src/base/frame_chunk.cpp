/*
 * Holds the bytes of a frame or a part of one in a shared block with a length, next to a list of
 * cut positions. Methods that set new content or lengthen it build a complete block first and hand
 * it to adopt, while the Patch overloads write into the block already held. Reads and patches pass
 * a bounds check that throws RangeError. An empty chunk has no block at all, so code that touches
 * the bytes first makes sure that the length is not zero. Merging joins two chunks and records the
 * seam as a cut position.
 */
#include "base/frame_chunk.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "base/errors.h"
#include "base/log.h"
#include "base/random.h"
#include "base/replacement_values.h"

namespace vvd {

namespace {

constexpr const char* kPatchError = "Error: invalid memory access while patching FrameChunk";
constexpr const char* kReadError = "Invalid Offset (tFrameChunk.getByte)";
constexpr std::int64_t kMaxChunkLength = std::numeric_limits<std::int32_t>::max();

// Takes 64 bits so that a sum such as length plus 4 can be checked before it is narrowed to the
// 32-bit length.
std::int32_t CheckedLength(std::int64_t length, const char* routine) {
  if (length < 0 || length > kMaxChunkLength)
    throw RangeError(std::string("Error: invalid chunk length ") + std::to_string(length) + " (" + routine + ")");
  return static_cast<std::int32_t>(length);
}

}  // namespace

void ClearRawBuffer(tRawBuffer& buffer) noexcept { buffer.fill(0); }

// The bytes start out uninitialised, so every caller must fill the whole block before it is read.
std::shared_ptr<std::uint8_t[]> tFrameChunk::NewBlock(std::size_t count) {
  return std::make_shared_for_overwrite<std::uint8_t[]>(count);
}

// Without a block the length is forced to 0, which keeps the two fields consistent. The cutmarkers
// are left as they are; only initialize clears them.
void tFrameChunk::adopt(std::shared_ptr<std::uint8_t[]> block, std::int32_t length) noexcept {
  block_ = std::move(block);
  len_ = block_ ? length : 0;
}

// Subtracting count from the length, instead of adding it to offset, cannot overflow for a huge
// offset. If count exceeds the length, the limit is negative and every offset fails. With 10 bytes
// and count 4, offset 6 is the last one allowed.
void tFrameChunk::checkPatch(std::int64_t offset, std::int64_t count) const {
  if (offset < 0 || offset > len_ - count) throw RangeError(kPatchError);
}

// Same test as checkPatch with another text, which is shared by all reads, whatever their width.
void tFrameChunk::checkRead(std::int64_t offset, std::int64_t count) const {
  if (offset < 0 || offset > len_ - count) throw RangeError(kReadError);
}

void tFrameChunk::initialize() noexcept {
  block_.reset();
  len_ = 0;
  cutmarkers.clear();
}

void tFrameChunk::free() noexcept { initialize(); }

void tFrameChunk::CreateZeroBuffer(std::int32_t BufferLen) {
  const std::int32_t length = CheckedLength(BufferLen, "tFrameChunk.CreateZeroBuffer");
  if (length == 0) {
    adopt(nullptr, 0);
    return;
  }
  auto block = NewBlock(static_cast<std::size_t>(length));
  std::memset(block.get(), 0, static_cast<std::size_t>(length));
  adopt(std::move(block), length);
}

void tFrameChunk::CreateFromPattern(std::string_view Pattern, std::int32_t BufferLen) {
  const std::int32_t length = CheckedLength(BufferLen, "tFrameChunk.CreateFromPattern");
  if (Pattern.empty() && length > 0)
    throw InvalidArgumentError("Error: empty pattern (tFrameChunk.CreateFromPattern)");
  initialize();
  if (length == 0) return;
  auto block = NewBlock(static_cast<std::size_t>(length));
  std::uint8_t* out = block.get();
  const auto total = static_cast<std::size_t>(length);
  // A pattern longer than the buffer is cut to the buffer's length.
  std::size_t done = std::min(total, Pattern.size());
  std::memcpy(out, Pattern.data(), done);
  // Doubling copies of what is already there.
  while (done < total) {
    // Pattern "abc" and length 10: 3 bytes are there, then 3 more make 6, then the last 4 make 10.
    // Until the last step the filled part is a whole number of patterns, so each copy continues in
    // phase, and a step never exceeds the filled part, so source and target do not overlap.
    const std::size_t step = std::min(done, total - done);
    std::memcpy(out + done, out, step);
    done += step;
  }
  adopt(std::move(block), length);
}

// Stores the most significant byte first: 0x11223344 becomes 11 22 33 44.
void tFrameChunk::CreateFromLongword(std::uint32_t Value) {
  auto block = NewBlock(4);
  block[0] = static_cast<std::uint8_t>(Value >> 24);
  block[1] = static_cast<std::uint8_t>(Value >> 16);
  block[2] = static_cast<std::uint8_t>(Value >> 8);
  block[3] = static_cast<std::uint8_t>(Value);
  adopt(std::move(block), 4);
}

void tFrameChunk::copyFrom(std::span<const std::uint8_t> Bytes) {
  // The size is capped at one above the maximum, so an oversized span still fails the check, and
  // no size_t value can turn negative in the conversion.
  const std::int32_t length = CheckedLength(static_cast<std::int64_t>(std::min<std::size_t>(
                                                Bytes.size(), static_cast<std::size_t>(kMaxChunkLength) + 1)),
                                            "tFrameChunk.copyFrom");
  if (length == 0) {
    adopt(nullptr, 0);
    return;
  }
  // The new block is complete before the old one is let go: Bytes may lie in it.
  auto block = NewBlock(static_cast<std::size_t>(length));
  std::memcpy(block.get(), Bytes.data(), static_cast<std::size_t>(length));
  adopt(std::move(block), length);
}

void tFrameChunk::copyFrom(const tFrameChunk& Chunk) { copyFrom(Chunk.bytes()); }

void tFrameChunk::copyFrom(const void* DataPointer, std::int32_t BufferLen) {
  const std::int32_t length = CheckedLength(BufferLen, "tFrameChunk.copyFrom");
  // A null pointer is accepted only together with length 0, which gives an empty chunk.
  if (length > 0 && DataPointer == nullptr)
    throw InvalidArgumentError("Error: no data to copy (tFrameChunk.copyFrom)");
  copyFrom(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(DataPointer), static_cast<std::size_t>(length)));
}

void tFrameChunk::copyFrom(const tRawBuffer& RawBuffer, std::int32_t BufferLen) {
  // Checked against the buffer's own size, since the general length limit would not stop a read
  // past its end.
  if (BufferLen < 0 || static_cast<std::size_t>(BufferLen) > RawBuffer.size())
    throw RangeError("Error: invalid chunk length " + std::to_string(BufferLen) + " (tFrameChunk.copyFrom)");
  copyFrom(std::span<const std::uint8_t>(RawBuffer.data(), static_cast<std::size_t>(BufferLen)));
}

void tFrameChunk::copyFrom(std::string_view Value) {
  copyFrom(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Value.data()), Value.size()));
}

void tFrameChunk::copyFrom(const tHexRepresentation& Value) { copyFrom(std::string_view(Value.ValueAsBinaryString())); }

// Overwrites in place without copying the block first, so everyone who shares this block sees the
// change. The length never changes.
void tFrameChunk::Patch(std::int64_t Offset, std::uint8_t Value) {
  checkPatch(Offset, 1);
  block_[static_cast<std::ptrdiff_t>(Offset)] = Value;
}

// By default the high byte goes first (network order); DoNotSwap stores the low byte first. The
// flag runs opposite to that of getWord: what is patched by default is read back with Swapped set
// to true.
void tFrameChunk::Patch(std::int64_t Offset, std::uint16_t Value, bool DoNotSwap) {
  checkPatch(Offset, 2);
  std::uint8_t* p = block_.get() + Offset;
  if (DoNotSwap) {
    p[0] = static_cast<std::uint8_t>(Value);
    p[1] = static_cast<std::uint8_t>(Value >> 8);
  } else {
    p[0] = static_cast<std::uint8_t>(Value >> 8);
    p[1] = static_cast<std::uint8_t>(Value);
  }
}

void tFrameChunk::Patch(std::int64_t Offset, std::uint32_t Value, bool DoNotSwap) {
  checkPatch(Offset, 4);
  std::uint8_t* p = block_.get() + Offset;
  for (int i = 0; i < 4; ++i) {
    // The shift selects the byte for position i: by default 24, 16, 8, 0, with DoNotSwap 0, 8, 16,
    // 24.
    const int shift = DoNotSwap ? 8 * i : 8 * (3 - i);
    p[i] = static_cast<std::uint8_t>(Value >> shift);
  }
}

void tFrameChunk::Patch(std::int64_t Offset, std::uint64_t Value, bool DoNotSwap) {
  checkPatch(Offset, 8);
  std::uint8_t* p = block_.get() + Offset;
  for (int i = 0; i < 8; ++i) {
    const int shift = DoNotSwap ? 8 * i : 8 * (7 - i);
    p[i] = static_cast<std::uint8_t>(Value >> shift);
  }
}

// Copies the text's bytes without a terminator. An empty text changes nothing, but its offset is
// still checked and may be at most the length.
void tFrameChunk::Patch(std::int64_t Offset, std::string_view Value) {
  checkPatch(Offset, static_cast<std::int64_t>(Value.size()));
  if (!Value.empty()) std::memcpy(block_.get() + Offset, Value.data(), Value.size());
}

// Appends the four bytes with the lowest first, so 0x11223344 ends the chunk as 44 33 22 11. The
// longer content goes into a new block; other holders of the old one keep it unchanged. Each call
// adds four more bytes.
void tFrameChunk::AttachCRC32(std::uint32_t CRC32) {
  const std::int32_t length = CheckedLength(std::int64_t{len_} + 4, "tFrameChunk.AttachCRC32");
  auto block = NewBlock(static_cast<std::size_t>(length));
  if (len_ > 0) std::memcpy(block.get(), block_.get(), static_cast<std::size_t>(len_));
  std::uint8_t* p = block.get() + len_;
  p[0] = static_cast<std::uint8_t>(CRC32);
  p[1] = static_cast<std::uint8_t>(CRC32 >> 8);
  p[2] = static_cast<std::uint8_t>(CRC32 >> 16);
  p[3] = static_cast<std::uint8_t>(CRC32 >> 24);
  adopt(std::move(block), length);
}

// The checksum is taken over the present content, before it grows. SetBad adds 1, which gives a
// value that is certain not to match; unsigned arithmetic wraps 0xFFFFFFFF to 0.
void tFrameChunk::AttachCRC32(bool SetBad) { AttachCRC32(static_cast<std::uint32_t>(getCRC32() + (SetBad ? 1u : 0u))); }

std::uint32_t tFrameChunk::getCRC32() const noexcept { return CalcCRC32(bytes()); }

std::uint8_t tFrameChunk::getByte(std::int64_t Offset) const {
  checkRead(Offset, 1);
  return block_[static_cast<std::ptrdiff_t>(Offset)];
}

// Swapped reads the high byte first: bytes 12 34 give 0x1234, otherwise 0x3412.
std::uint16_t tFrameChunk::getWord(std::int64_t Offset, bool Swapped) const {
  checkRead(Offset, 2);
  const std::uint8_t* p = block_.get() + Offset;
  return Swapped ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>((p[1] << 8) | p[0]);
}

std::uint32_t tFrameChunk::getLongWord(std::int64_t Offset, bool Swapped) const {
  checkRead(Offset, 4);
  const std::uint8_t* p = block_.get() + Offset;
  std::uint32_t value = 0;
  // Each round shifts the earlier bytes up, so the byte taken first ends up highest: p[0] when
  // Swapped, p[3] otherwise.
  for (int i = 0; i < 4; ++i) value = (value << 8) | p[Swapped ? i : 3 - i];
  return value;
}

// Bytes are taken over one to one, zero bytes included, without any character conversion.
std::string tFrameChunk::getAsANSIString() const {
  return std::string(reinterpret_cast<const char*>(block_.get()), static_cast<std::size_t>(len_));
}

// The separator follows every byte, the last one too: 0A FF with "-" gives "0A-FF-". The reserved
// size counts on that.
std::string tFrameChunk::getAsHEXString(std::string_view Separator) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(static_cast<std::size_t>(len_) * (2 + Separator.size()));
  for (std::uint8_t b : bytes()) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
    out.append(Separator);
  }
  return out;
}

tBufferWords tFrameChunk::getAsBufferWords() const { return BytesToBufferWords(bytes()); }

void tFrameChunk::getAsRawBuffer(tRawBuffer& Target) const {
  if (static_cast<std::size_t>(len_) > Target.size())
    throw RangeError("Error: chunk larger than a frame buffer (tFrameChunk.getAsRawBuffer)");
  if (len_ > 0) std::memcpy(Target.data(), block_.get(), static_cast<std::size_t>(len_));
  // Zeroes the rest of the buffer, so nothing of an earlier, longer frame remains behind the
  // chunk.
  std::memset(Target.data() + len_, 0, Target.size() - static_cast<std::size_t>(len_));
}

void tFrameChunk::writeToDisk(const std::string& Filename) const {
  std::FILE* file = std::fopen(Filename.c_str(), "wb");
  if (!file) throw IOError("Error: could not create file \"" + Filename + "\" (tFrameChunk.writeToDisk)");
  const auto length = static_cast<std::size_t>(len_);
  // An empty chunk has no block to write from, yet still creates an empty file or truncates an
  // existing one.
  const bool written = length == 0 || std::fwrite(block_.get(), 1, length, file) == length;
  // Closed even after a failed write, so the handle is not leaked. Buffered data may only reach
  // the disk here, so a failing close counts as a write error.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed)
    throw IOError("Error: could not write file \"" + Filename + "\" (tFrameChunk.writeToDisk)");
}

// Compares the bytes only, not the cutmarkers. The same block with equal lengths needs no byte
// comparison, and empty chunks never reach memcmp with null pointers.
bool operator==(const tFrameChunk& a, const tFrameChunk& b) noexcept {
  if (a.len_ != b.len_) return false;
  if (a.len_ == 0 || a.block_ == b.block_) return true;
  return std::memcmp(a.block_.get(), b.block_.get(), static_cast<std::size_t>(a.len_)) == 0;
}

// When both chunks are empty, this is logged and an empty chunk returned, without an exception.
tFrameChunk mergeFrameChunks(const tFrameChunk& Chunk1, const tFrameChunk& Chunk2) {
  tFrameChunk result;
  if (Chunk1.isEmpty() && Chunk2.isEmpty()) {
    log::Fatal("Chunk1 and Chunk2 both empty on mergeFrameChunks, aborting merge");
    return result;
  }
  if (Chunk1.isEmpty()) {
    result.copyFrom(Chunk2);
    return result;
  }
  if (Chunk2.isEmpty()) {
    result.copyFrom(Chunk1);
    return result;
  }
  // Added in 64 bits, because two valid lengths can exceed the 32-bit range.
  const std::int64_t total = std::int64_t{Chunk1.Len()} + Chunk2.Len();
  if (total > kMaxChunkLength)
    throw RangeError("Error: merged chunk too large (mergeFrameChunks)");
  auto block = tFrameChunk::NewBlock(static_cast<std::size_t>(total));
  std::memcpy(block.get(), Chunk1.Data(), static_cast<std::size_t>(Chunk1.Len()));
  std::memcpy(block.get() + Chunk1.Len(), Chunk2.Data(), static_cast<std::size_t>(Chunk2.Len()));
  result.adopt(std::move(block), static_cast<std::int32_t>(total));
  result.cutmarkers.reserve(Chunk1.cutmarkers.size() + 1 + Chunk2.cutmarkers.size());
  result.cutmarkers.assign(Chunk1.cutmarkers.begin(), Chunk1.cutmarkers.end());
  // The seam becomes a marker of its own, and markers of Chunk2 move by the length of Chunk1.
  // Lengths 10 and 8 with markers 4 and 3 give 4, 10, 13.
  result.cutmarkers.push_back(Chunk1.Len());
  for (std::int32_t marker : Chunk2.cutmarkers)
    result.cutmarkers.push_back(static_cast<std::int32_t>(std::int64_t{marker} + Chunk1.Len()));
  return result;
}

// LastIndex is the index of the last byte, not a count: 0 fills one byte and a negative value
// none. Mode 0 writes zeros, mode 1 random values, and any other mode leaves the buffer untouched.
void FillBytes(std::uint8_t* Buffer, std::int64_t LastIndex, int Mode) {
  if (Buffer == nullptr || LastIndex < 0) return;
  const auto count = static_cast<std::size_t>(LastIndex) + 1;
  if (Mode == 0) {
    std::memset(Buffer, 0, count);
  } else if (Mode == 1) {
    for (std::size_t i = 0; i < count; ++i) Buffer[i] = static_cast<std::uint8_t>(RandomInRange(0, 254));
  }
}

}  // namespace vvd
