#include "frameprocessors/frame_processor_juniper.h"

#include <string>

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

tFrameVerdict tFrameProcessorJuniper::CannotRemove(const tRawFrame& Frame) {
  ReportProcessingError("Error: parsing failed, cannot process frame #" + std::to_string(Frame.FileFrameID()));
  return fvPassOn;
}

tFrameVerdict tFrameProcessorJuniper::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  if (frame.LinkType() != 178) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmEdit);
  const std::span<const tParseEntry> chain = master.ParseChain();
  // A frame of this link type starts with the Juniper header: one that cannot be read (cut
  // short, without its magic) cannot be taken out, and the caller must hear of it, as of a
  // header with nothing after it.
  if (chain.empty() || chain.front().Anchor.HeaderType != htJuniper) return CannotRemove(frame);
  const auto& juniper = ParserAs<pkJuniper>(*chain.front().Parser);
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t start = juniper.NextAnchor().Offset;
  if (start >= data.size()) return CannotRemove(frame);
  // What follows names the frame's link type (without the layer-2 header, the IP version).
  const std::uint32_t after = juniper.LinkTypeAfter();
  const std::uint16_t etherType = after == 228 ? 0x0800 : after == 229 ? 0x86DD : 0;
  std::uint32_t linkType = after;
  if (after == 0) {
    // No link type would describe what follows.
    CountFrameLeft("neither IP nor Ethernet follows it");
    return fvPassOn;
  }

  bytes_.clear();
  const bool pseudoHeader = juniper.Layer2HeaderStripped() && etherType != 0 && priv_AddPseudoL2Header != plmNone;
  if (pseudoHeader) {
    bytes_.assign(12, 0);
    AppendEtherType(bytes_, etherType);
    linkType = 1;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(start), data.end());

  tFrameFlags flags = frame.FrameFlags();
  if (juniper.Direction() != pdUnknown) flags.SetPacketDirection(juniper.Direction());
  if (PutEdited(Context, linkType, &flags) && pseudoHeader && priv_AddPseudoL2Header == plmWithFrameComment)
    Context.Frame().Commentlist().push_back(kPseudoHeaderComment);
  return fvPassOn;
}

}  // namespace vvd
