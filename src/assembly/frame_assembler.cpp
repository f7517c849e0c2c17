/*
 * Runs the two steps of a layer assembler around the subclass hooks. DetermineAssemblySize stores
 * the size, and Assemble works from that stored value, so a field change that alters the size
 * needs a new sizing first.
 */
#include "assembly/frame_assembler.h"

#include <algorithm>
#include <string>

#include "base/errors.h"

namespace vvd {

std::int32_t tFrameAssembler::DetermineAssemblySize() {
  assemblyLength_ = doDetermineAssemblySize();
  return assemblyLength_;
}

void tFrameAssembler::Assemble(std::span<std::uint8_t> layer, std::span<const std::uint8_t> inner) {
  if (layer.size() < static_cast<std::size_t>(std::max(0, assemblyLength_)))
    throw InvalidArgumentError("Memory offset check mismatch (tFrameAssembler.Assemble)");
  // Cut to the stored size even when the caller's span is longer, because CheckWritten compares
  // the written end with layer.size().
  ByteWriter writer(layer.first(std::min<std::size_t>(layer.size(), static_cast<std::size_t>(std::max(0, assemblyLength_)))));
  doAssemble(writer, inner);
}

tFrameChunk tFrameAssembler::GetAssembly() {
  tFrameChunk chunk;
  GetAssembly(chunk);
  return chunk;
}

void tFrameAssembler::GetAssembly(tFrameChunk& Chunk) {
  if (DetermineAssemblySize() < 1)
    throw InvalidArgumentError("Assembly length is zero, cannot assemble (tFrameAssembler.GetAssembly)");
  // Built apart and handed over only when complete: a failure leaves the caller's chunk as it was.
  tFrameChunk built;
  built.CreateZeroBuffer(assemblyLength_);
  Assemble(built.mutableBytes(), ownInnerBytes());
  // Must come before the assignment below, which replaces the whole of Chunk, and after Assemble,
  // which may throw.
  built.cutmarkers = std::move(Chunk.cutmarkers);
  Chunk = std::move(built);
}

void tFrameAssembler::CheckWritten(const ByteWriter& layer, std::uint64_t end, const char* routine) {
  if (!layer.ok() || end != layer.size()) throw InvalidArgumentError(std::string("Memory offset check mismatch (") + routine + ")");
}

}  // namespace vvd
