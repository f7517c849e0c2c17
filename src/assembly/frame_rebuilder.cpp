/*
 * Rebuilds a parsed frame with changed layers, payload, padding or frame check sequence. prepare
 * turns the parse chain into layer records, and build first sizes them from the innermost
 * outwards, then places them front to back and fills them from the innermost outwards. Layers
 * without an assembler are copied from the captured frame. That frame is read through the stored
 * master pointer, so the master must outlive build and RewriteTrailer. The span build returns
 * points into output_, which the next build reuses.
 */
#include "assembly/frame_rebuilder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/checksums.h"
#include "base/errors.h"

namespace vvd {

namespace {

constexpr std::uint32_t kFCSLength = 4;
// Says that no start of the covered bytes was found; appendTrailer then copies the captured check
// sequence.
constexpr std::uint32_t kNoFCSStart = UINT32_MAX;

}  // namespace

tFrameRebuilder::tFrameRebuilder() { layers_.reserve(kMaxParseChainEntries); }
tFrameRebuilder::~tFrameRebuilder() = default;

// Resets the payload, padding and check sequence choices, so callers set them after this call.
void tFrameRebuilder::prepare(const tParseMaster& master) {
  master_ = &master;
  pools_.releaseAll();
  layers_.clear();
  padding_ = rpKeepPadding;
  fcs_ = rfKeepFCS;
  wireLength_ = 0;
  size_ = 0;
  dataEnd_ = 0;
  payload_ = master.RemainingPayload();
  payloadOriginal_ = static_cast<std::int64_t>(payload_.size());
  payloadCounted_ = payloadOriginal_;

  // The chain is walked in place: a layer reads its entry and the next one's offset.
  const std::span<const tParseEntry> chain = master.ParseChain();
  const std::uint32_t payloadStart = master.RemainingPayloadOffset();
  for (std::size_t at = 0; at < chain.size(); ++at) {
    tRebuildLayer& layer = layers_.emplace_back();
    layer.ChainIndex = static_cast<std::int32_t>(at + 1);
    layer.Code = chain[at].Anchor.HeaderType;
    layer.Kind = ProtocolKindOf(layer.Code);
    layer.Parser = chain[at].Parser;
    layer.Offset = chain[at].Anchor.Offset;
    // A layer reaches to the next one's offset, the last to the remaining payload: offsets 0, 14
    // and 34 with the payload at 54 give spans of 14, 20 and 20. An end not beyond the offset
    // gives 0 instead of wrapping.
    const std::uint32_t end = at + 1 < chain.size() ? chain[at + 1].Anchor.Offset : payloadStart;
    layer.Span = end > layer.Offset ? end - layer.Offset : 0;
    // Capped at Span, so that Span - HeaderSize, the bytes between the header and the next layer,
    // cannot wrap.
    layer.HeaderSize = std::min(layer.Parser->LayerSize(), layer.Span);
    // A header that reaches into the next layer cannot be written in its place: copied.
    if (!layer.Kind || layer.Parser->LayerSize() > layer.Span) continue;
    const tAssemblerEntry* entry = FindAssembler(*layer.Kind);
    if (entry == nullptr) continue;
    try {
      layer.Assembler = &entry->Create(pools_, *layer.Parser);
    } catch (const Error&) {
      // An assembler that cannot take the parsed values (a NetFlow export of a version it
      // cannot write): the layer is copied as it was.
      layer.Assembler = nullptr;
    }
  }
}

// Only bytes are copied into the frame, while countedLength goes into the layers' inner lengths
// and the wire length. The bytes are held as a view and must stay valid until build is done.
void tFrameRebuilder::setPayload(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> countedLength) {
  payload_ = bytes;
  payloadCounted_ = countedLength.value_or(static_cast<std::int64_t>(bytes.size()));
}

std::span<const std::uint8_t> tFrameRebuilder::build() {
  if (master_ == nullptr) throw InvalidArgumentError("Error: no frame prepared (tFrameRebuilder.build)");
  size();
  write();
  return {output_.data(), size_};
}

// Goes outwards so that a layer knows the old and new length of what it carries. With a payload of
// 100 replaced by 120 and an inner layer going from 20 to 24, the next layer out sees 120 and 144.
void tFrameRebuilder::size() {
  std::int64_t innerOld = payloadOriginal_;
  std::int64_t innerNew = payloadCounted_;
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    layer->InnerOldLength = innerOld;
    layer->InnerNewLength = innerNew;
    if (layer->Dropped) {
      layer->NewSize = 0;
    } else if (layer->Assembler != nullptr) {
      // Runs before the sizing, so what it changes in the assembler is counted.
      if (const tAssemblerEntry* entry = layer->Kind ? FindAssembler(*layer->Kind) : nullptr; entry && entry->Prepare)
        entry->Prepare(*this, *layer);
      const std::int32_t header = layer->Assembler->DetermineAssemblySize();
      if (header < 0) throw InvalidArgumentError("Error: negative assembly length (tFrameRebuilder.build)");
      // Bytes after the header are kept: Span 30 with HeaderSize 20 and a new header of 24 gives
      // 34.
      layer->NewSize = static_cast<std::uint32_t>(header) + (layer->Span - layer->HeaderSize);
    } else {
      layer->NewSize = layer->Span;
    }
    innerOld += layer->Span;
    innerNew += layer->NewSize;
  }
}

void tFrameRebuilder::write() {
  const std::span<const std::uint8_t> frame = master_->FrameToParse()->Bytes();
  std::size_t at = 0;
  // All offsets are fixed before any layer is written, since InnerBytes and fcsStart work from
  // them.
  for (tRebuildLayer& layer : layers_) {
    layer.NewOffset = static_cast<std::uint32_t>(at);
    at += layer.NewSize;
  }
  const std::size_t padding = padding_ == rpDropPadding ? 0 : static_cast<std::size_t>(master_->PaddingByteCount());
  const std::size_t fcs = master_->HasEthernetFCS() && fcs_ != rfDropFCS ? kFCSLength : 0;
  // The buffer only grows: every byte of the frame is written below, so a frame longer than the
  // one before costs no zeroing of the bytes it adds.
  size_ = at + payload_.size() + padding + fcs;
  if (output_.size() < size_) output_.resize(size_);
  // The payload goes in before the layers, because their checksums may read it through InnerBytes,
  // which ends at dataEnd_.
  if (!payload_.empty()) std::memcpy(output_.data() + at, payload_.data(), payload_.size());
  dataEnd_ = at + payload_.size();

  // Inner layers first: a layer's checksum may cover the bytes it carries.
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    if (layer->NewSize == 0) continue;
    std::uint8_t* target = output_.data() + layer->NewOffset;
    const std::uint8_t* original = frame.data() + layer->Offset;
    if (layer->Assembler == nullptr) {
      std::memcpy(target, original, layer->Span);
      continue;
    }
    const std::uint32_t header = layer->NewSize - (layer->Span - layer->HeaderSize);
    // output_ still holds bytes of an earlier frame, and Assemble expects a zeroed layer.
    std::memset(target, 0, header);
    layer->Assembler->Assemble({target, header}, InnerBytes(*layer));
    if (layer->Span > layer->HeaderSize)
      std::memcpy(target + header, original + layer->HeaderSize, layer->Span - layer->HeaderSize);
  }
  appendTrailer(dataEnd_);

  const std::int64_t counted = static_cast<std::int64_t>(size_) + (payloadCounted_ - static_cast<std::int64_t>(payload_.size()));
  // Shifts the captured wire size by the change in length: wire 1500, captured 100 and counted 110
  // give 1510.
  const std::int64_t wire = std::int64_t{master_->FrameToParse()->WireSize()} + counted -
                            static_cast<std::int64_t>(frame.size());
  wireLength_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(wire, 0, UINT32_MAX));
}

// Writes at the positions of the last build. Switching between dropping and keeping the padding or
// check sequence changes the size and needs a new build.
void tFrameRebuilder::RewriteTrailer() {
  if (master_ != nullptr && size_ != 0) appendTrailer(dataEnd_);  // size_ is 0 until build()
}

void tFrameRebuilder::appendTrailer(std::size_t at) {
  const std::span<const std::uint8_t> original = master_->PaddingBytes();
  if (padding_ != rpDropPadding && !original.empty()) {
    if (padding_ == rpKeepPadding)
      std::memcpy(output_.data() + at, original.data(), original.size());
    else
      std::memset(output_.data() + at, 0, original.size());
    // The check sequence follows the padding and its CRC covers it, so the padding is written
    // first.
    at += original.size();
  }
  if (!master_->HasEthernetFCS() || fcs_ == rfDropFCS) return;
  const std::span<const std::uint8_t> frame = master_->FrameToParse()->Bytes();
  std::uint32_t value = 0;  // as stored: the CRC-32 little-endian
  const std::uint32_t start = fcsStart();
  if (fcs_ == rfKeepFCS || start == kNoFCSStart || start > at) {
    std::memcpy(output_.data() + at, frame.data() + frame.size() - kFCSLength, kFCSLength);
    return;
  }
  value = CalcCRC32(output_.data() + start, at - start);
  // A frame captured with a wrong check sequence gets a wrong one again, one above the correct
  // value.
  if (fcs_ == rfRecomputeFCS && !master_->EthernetFSCCorrect()) ++value;
  // Low byte first: 0x11223344 is stored as 44 33 22 11.
  for (std::uint32_t i = 0; i < kFCSLength; ++i) output_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t tFrameRebuilder::fcsStart() const noexcept {
  // What the frame check sequence covers, as the parse master verifies it: from link type 1
  // the whole frame, from radiotap the 802.11 frame after its header, otherwise the first
  // Ethernet header on.
  const std::uint32_t linkType = master_->FrameToParse()->LinkType();
  if (linkType == 1) return 0;
  if (linkType == 127)
    return layers_.size() >= 2 && layers_.front().Code == htRadiotap ? layers_[1].NewOffset : kNoFCSStart;
  for (const tRebuildLayer& layer : layers_)
    if (layer.Code == htEthernet) return layer.NewOffset;
  return kNoFCSStart;
}

// Searches outwards from the layer before index: index 3 looks at layers_[2], [1] and [0]. Dropped
// layers are passed over.
tRebuildLayer* tFrameRebuilder::EnclosingLayer(std::size_t index, std::initializer_list<tProtocolKind> kinds) noexcept {
  for (std::size_t i = std::min(index, layers_.size()); i-- > 0;) {
    tRebuildLayer& layer = layers_[i];
    if (layer.Dropped || !layer.Kind) continue;
    if (std::find(kinds.begin(), kinds.end(), *layer.Kind) != kinds.end()) return &layer;
  }
  return nullptr;
}

// The bytes from the layer's new end to the end of the payload, without padding: NewOffset 14,
// NewSize 20 and dataEnd_ 134 give 100 bytes from 34. Empty when nothing follows the layer.
std::span<const std::uint8_t> tFrameRebuilder::InnerBytes(const tRebuildLayer& layer) const noexcept {
  const std::size_t from = std::size_t{layer.NewOffset} + layer.NewSize;
  if (from >= dataEnd_ || dataEnd_ > size_) return {};
  return {output_.data() + from, dataEnd_ - from};
}

}  // namespace vvd
