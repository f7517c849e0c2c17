#pragma once
// The base of every layer assembler: turns the fields of one protocol layer back into its bytes.
//
// An assembler holds its header's fields as plain values, is filled from the parser of its
// protocol (CopyFromParser, in each subclass), lets the caller change fields, and writes the
// layer in two steps, in this order:
//   DetermineAssemblySize()  the bytes the layer occupies with the current fields;
//   Assemble(layer, inner)   writes exactly that many bytes into layer, which the caller has
//                            zero-filled; inner are the bytes the layer carries, already
//                            written behind it, for checksums over them.
// The rebuild driver (frame_rebuilder.h) sizes every layer of a frame first and then writes
// them all into one buffer, inner layers first. GetAssembly does both steps for one layer into
// a new chunk of its own.
//
// Rules every subclass keeps:
//   - Fields are written through the header layouts the parser reads (parser/header_layouts.h).
//   - Values that follow from other fields (lengths, offsets, checksums) are computed while
//     writing; everything else is written as held. Bytes the parser kept without decoding them
//     (option bodies, reserved bits, a whole message it cannot describe) are kept and written
//     back, so that a layer parsed and rebuilt unchanged gives its bytes back.
//   - doAssemble writes through a ByteWriter over exactly the layer and ends with CheckWritten:
//     a write outside the layer or a size that does not match fails with "Memory offset check
//     mismatch (<routine>)".
//   - An assembler refers to no parser after CopyFromParser and keeps no state between frames;
//     it is used by one thread.
#include <cstdint>
#include <span>

#include "base/byte_writer.h"
#include "base/checksums.h"
#include "base/frame_chunk.h"

namespace vvd {

// The checksum of a layer: the held value and the two marks. Keep wins: the held value is
// written as it is. Otherwise the computed sum is written, spoilt with force-bad (one higher, 1
// for 0xFFFF, whose next value 0 would verify as well), so that a receiver sees a wrong checksum;
// a computed sum that agrees with the checksum the layer was captured with, as the other form of
// zero does (0 computed where 0xFFFF was captured: both verify), is written as captured, so that
// a layer parsed and rebuilt unchanged comes back byte for byte.
struct tAssemblerChecksum {
  std::uint16_t Value = 0;
  bool Keep = false;
  bool ForceBad = false;
  // With Keep: the held value is wrong on purpose (a 0 the capturing card was to fill in), and
  // where it would verify over the layer as now written it is spoilt instead, so it stays wrong.
  bool KeepOnlyWhileWrong = false;
  // Value is the checksum the layer was captured with (copied from its parser), not one a caller
  // set.
  bool Captured = false;

  // The checksum the layer was captured with.
  void setCaptured(std::uint16_t value) noexcept {
    Value = value;
    Captured = true;
  }
  // A value the caller holds: written as it is.
  void setHeld(std::uint16_t value) noexcept {
    Value = value;
    Keep = true;
    KeepOnlyWhileWrong = false;
    Captured = false;
  }
  // Whether the assembler has to compute the sum for Resolve.
  bool NeedsComputed() const noexcept { return !Keep || KeepOnlyWhileWrong; }
  std::uint16_t Resolve(std::uint16_t computed) const noexcept {
    if (Keep) return KeepOnlyWhileWrong && ChecksumsAgree(Value, computed) ? SpoiltChecksum(computed) : Value;
    if (ForceBad) return SpoiltChecksum(computed);
    return Captured && ChecksumsAgree(Value, computed) ? Value : computed;
  }
};

class tFrameAssembler {
public:
  tFrameAssembler() = default;
  virtual ~tFrameAssembler() = default;
  tFrameAssembler(const tFrameAssembler&) = delete;
  tFrameAssembler& operator=(const tFrameAssembler&) = delete;

  // Sizes the layer with the current fields; the result is also AssemblyLength.
  std::int32_t DetermineAssemblySize();
  std::int32_t AssemblyLength() const noexcept { return assemblyLength_; }

  // Writes the layer into layer (exactly AssemblyLength bytes, zero-filled by the caller); inner
  // are the bytes the layer carries, read only for checksums.
  void Assemble(std::span<std::uint8_t> layer, std::span<const std::uint8_t> inner);

  // Sizes and writes the layer into a new chunk owned by the caller (the inner bytes are those
  // the subclass was given, if any). A layer of size 0 fails with "Assembly length is zero,
  // cannot assemble (tFrameAssembler.GetAssembly)" and gives no chunk. Each call gives a new,
  // independent block.
  tFrameChunk GetAssembly();
  // The same into Chunk, whose cut markers stay as they were.
  void GetAssembly(tFrameChunk& Chunk);

protected:
  virtual std::int32_t doDetermineAssemblySize() = 0;
  // layer covers exactly AssemblyLength bytes; inner as given to Assemble.
  virtual void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) = 0;
  // The bytes GetAssembly hands to Assemble as inner (a subclass given its payload keeps it).
  virtual std::span<const std::uint8_t> ownInnerBytes() const noexcept { return {}; }

  // Fails with "Memory offset check mismatch (<routine>)" unless every write stayed inside the
  // layer and the layer was written up to end.
  static void CheckWritten(const ByteWriter& layer, std::uint64_t end, const char* routine);

private:
  std::int32_t assemblyLength_ = 0;
};

}  // namespace vvd
