#pragma once
// The rebuild driver: turns a parsed frame back into bytes, layer by layer, through the layers'
// assemblers. The edit stages and the anonymisation rebuild frames with it; the tests rebuild
// every frame of the corpus unchanged and compare the bytes.
//
// Use, per frame (one driver per thread, reused from frame to frame):
//
//   rebuilder.prepare(master);                   // the parse master of the frame
//   for (tRebuildLayer& layer : rebuilder.Layers())   // outermost first; iterate backwards
//     if (layer.Kind == pkIPv4)                   // for innermost first
//       AssemblerAs<pkIPv4>(*layer.Assembler).setSource(...);
//   rebuilder.setPayload(...);                   // optional: other payload bytes
//   const std::span<const std::uint8_t> bytes = rebuilder.build();
//
// prepare() makes one entry per layer of the parse chain. A layer whose kind has an assembler
// (assembler_table.h) gets it, filled from its parser; every other layer is copied as it was.
// The caller may then change assembler fields, leave a layer out (Dropped), copy a layer as it
// was (Assembler = nullptr), and choose the payload, padding and frame check sequence.
//
// build() sizes all layers first, innermost first: each layer learns how many bytes it carried
// before and carries now (inner layers plus payload), and the registered Prepare step of its
// kind sets the lengths that follow from them (IPv4 total length, IPv6 payload length). Then it
// writes every layer into one buffer, inner layers first, so an assembler whose checksum covers
// what it carries reads those bytes where they already lie. After the layers come the payload,
// the padding and the frame check sequence.
//
// The frame is laid out as the parse master split it: the layers of the chain one after another
// (each up to where the next begins, so bytes between a header's end and the next header stay
// with it), the remaining payload, then padding and the frame check sequence.
//
// Nothing is allocated per frame once the buffers have grown to the largest frame. A failure
// (an assembler that cannot write its fields, a length above its field) throws out of build()
// for that frame; the driver is ready for the next prepare().
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "assembly/assembler_table.h"
#include "assembly/frame_assembler.h"
#include "parser/parse_master.h"
#include "parser/protocol_table.h"

namespace vvd {

// One layer of the frame being rebuilt.
struct tRebuildLayer {
  std::int32_t ChainIndex = 0;  // position in the parse chain, from 1
  tHeaderType Code = 0;
  std::optional<tProtocolKind> Kind;
  const tFrameParser* Parser = nullptr;
  // Writes the layer; null copies the layer's bytes as they were. Owned by the driver.
  tFrameAssembler* Assembler = nullptr;
  // Left out of the output (a removed VLAN tag): contributes no bytes.
  bool Dropped = false;

  // In the original frame: where the layer starts, the bytes up to the next layer (or the
  // payload), and how many of them are the header the assembler writes (the parser's layer
  // size); the rest of the span is copied behind the written header.
  std::uint32_t Offset = 0;
  std::uint32_t Span = 0;
  std::uint32_t HeaderSize = 0;

  // Set by build(): the bytes the layer carried and carries (the layers inside it and the
  // payload, as counted), its size and its place in the output.
  std::int64_t InnerOldLength = 0;
  std::int64_t InnerNewLength = 0;
  std::uint32_t NewSize = 0;
  std::uint32_t NewOffset = 0;

  std::int64_t InnerDelta() const noexcept { return InnerNewLength - InnerOldLength; }
};

// What follows the payload.
enum class tRebuildPadding : std::uint8_t {
  rpKeepPadding,  // the padding bytes as they were
  rpZeroPadding,  // as many zero bytes
  rpDropPadding,  // none
};
using enum tRebuildPadding;

enum class tRebuildFCS : std::uint8_t {
  rfKeepFCS,       // the frame check sequence as it was
  rfRecomputeFCS,  // computed over the rebuilt frame; a wrong one stays wrong (one higher)
  rfFixFCS,        // computed over the rebuilt frame
  rfDropFCS,       // none
};
using enum tRebuildFCS;

class tFrameRebuilder {
public:
  tFrameRebuilder();
  ~tFrameRebuilder();
  tFrameRebuilder(const tFrameRebuilder&) = delete;
  tFrameRebuilder& operator=(const tFrameRebuilder&) = delete;

  // Starts the rebuild of the frame the master has parsed (the master and its frame must stay
  // as they are until build() has returned): one layer per chain entry, assemblers filled from
  // their parsers, the original payload, padding and frame check sequence kept.
  void prepare(const tParseMaster& master);

  // The layers, outermost first.
  std::span<tRebuildLayer> Layers() noexcept { return layers_; }
  std::span<const tRebuildLayer> Layers() const noexcept { return layers_; }
  const tParseMaster* Master() const noexcept { return master_; }

  // The payload to write instead of the remaining payload (the bytes stay the caller's until
  // build() returns). countedLength: the payload length the lengths of the layers outside
  // should count (by default the bytes' length); a payload cut from a frame whose lengths are
  // to stay counts the original length.
  void setPayload(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> countedLength = std::nullopt);
  std::span<const std::uint8_t> Payload() const noexcept { return payload_; }
  std::int64_t PayloadCountedLength() const noexcept { return payloadCounted_; }
  void setPadding(tRebuildPadding mode) noexcept { padding_ = mode; }
  void setFCS(tRebuildFCS mode) noexcept { fcs_ = mode; }

  // Sizes and writes the frame; the bytes stay valid until the next prepare() or build().
  std::span<const std::uint8_t> build();
  // After build(): the frame's wire length, the original one changed by as many bytes as the
  // rebuilt frame (with the payload as counted) is longer or shorter than the captured one.
  std::uint32_t WireLength() const noexcept { return wireLength_; }
  // After build(): the bytes written, to be changed in place where a checksum can only be moved
  // by what was written (a message not all captured that carries rewritten layers). Their
  // number stays; a caller that changed any calls RewriteTrailer, so that a frame check
  // sequence written over them covers them as they now are.
  std::span<std::uint8_t> WrittenBytes() noexcept { return {output_.data(), size_}; }
  // After build() and a change of WrittenBytes: the padding and the frame check sequence written
  // again as build() writes them, over the frame as it now stands.
  void RewriteTrailer();

  // The nearest layer before index (in Layers()) with one of the kinds that is not dropped, or
  // null; the same before a layer of Layers() (the IP layer of a TCP layer, in its Prepare).
  tRebuildLayer* EnclosingLayer(std::size_t index, std::initializer_list<tProtocolKind> kinds) noexcept;
  tRebuildLayer* EnclosingLayer(const tRebuildLayer& layer, std::initializer_list<tProtocolKind> kinds) noexcept {
    return EnclosingLayer(static_cast<std::size_t>(&layer - layers_.data()), kinds);
  }
  // The output bytes behind a layer up to the end of the payload (what it carries), during and
  // after the writing step.
  std::span<const std::uint8_t> InnerBytes(const tRebuildLayer& layer) const noexcept;

private:
  void size();
  void write();
  void appendTrailer(std::size_t at);
  std::uint32_t fcsStart() const noexcept;

  const tParseMaster* master_ = nullptr;
  std::vector<tRebuildLayer> layers_;
  tAssemblerPools pools_;
  std::span<const std::uint8_t> payload_;
  std::int64_t payloadCounted_ = 0;
  std::int64_t payloadOriginal_ = 0;
  tRebuildPadding padding_ = rpKeepPadding;
  tRebuildFCS fcs_ = rfKeepFCS;
  std::vector<std::uint8_t> output_;  // the frame is its first size_ bytes
  std::size_t size_ = 0;
  std::size_t dataEnd_ = 0;  // end of the payload in output_
  std::uint32_t wireLength_ = 0;
};

}  // namespace vvd
