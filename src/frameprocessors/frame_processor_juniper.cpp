#include "frameprocessors/frame_processor_juniper.h"

#include <string>

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

tFrameVerdict tFrameProcessorJuniper::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  if (frame.LinkType() != 178) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmParseAll);
  const std::span<const tParseEntry> chain = master.ParseChain();
  if (chain.empty() || chain.front().Anchor.HeaderType != htJuniper) return fvPassOn;
  const auto& juniper = ParserAs<pkJuniper>(*chain.front().Parser);
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t start = juniper.NextAnchor().Offset;
  if (start >= data.size()) {
    ReportProcessingError("Error: parsing failed, cannot process frame #" + std::to_string(frame.FileFrameID()));
    return fvPassOn;
  }
  // Without the layer-2 header the packet is IP; its version decides, not the header's code.
  tHeaderType next = juniper.NextAnchor().HeaderType;
  if (juniper.Layer2HeaderStripped()) {
    const std::uint8_t version = data[start] >> 4;
    next = version == 4 ? htIPv4 : version == 6 ? htIPv6 : htNone;
  }
  std::uint32_t linkType = 0;
  std::uint16_t etherType = 0;
  if (IsEthernetCode(next)) {
    linkType = 1;
  } else if (IsIPv4Code(next)) {
    linkType = 228;
    etherType = 0x0800;
  } else if (IsIPv6Code(next)) {
    linkType = 229;
    etherType = 0x86DD;
  } else {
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
  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, linkType, FramesProcessed(), &flags);
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return fvPassOn;
  }
  if (pseudoHeader && priv_AddPseudoL2Header == plmWithFrameComment) edited->Commentlist().push_back(kPseudoHeaderComment);
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
