#include "frameprocessors/frame_processor_vlan.h"

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

tFrameVerdict tFrameProcessorVLAN::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  // The output starts with the Ethernet header before the tags; only on an Ethernet link is
  // that a frame of the same link type.
  if (frame.LinkType() != 1) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmUpToLayer3);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t first = 0;
  while (first < chain.size() && !IsVLANTagCode(chain[first].Anchor.HeaderType)) ++first;
  if (first == chain.size() || first == 0) return fvPassOn;
  const tParseEntry& ethernet = chain[first - 1];
  if (!IsEthernetCode(ethernet.Anchor.HeaderType)) return fvPassOn;
  std::size_t last = first;
  while (last + 1 < chain.size() && IsVLANTagCode(chain[last + 1].Anchor.HeaderType)) ++last;
  if (last + 1 == chain.size()) return fvPassOn;

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t ethStart = ethernet.Anchor.Offset;
  const std::size_t innerStart = chain[last + 1].Anchor.Offset;
  const std::size_t end = BytesBeforeFCS(master);
  if (ethStart + 12 > data.size() || innerStart > end) return fvPassOn;
  const auto& lastTag = ParserAs<pk802dot1q>(*chain[last].Parser);

  bytes_.clear();
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(ethStart),
                data.begin() + static_cast<std::ptrdiff_t>(ethStart + 12));
  AppendEtherType(bytes_, lastTag.EtherType());
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(innerStart),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (master.HasEthernetFCS()) AppendFrameCheckSequence(bytes_, 0, !master.EthernetFSCCorrect());

  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, frame.LinkType(), FramesProcessed());
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return fvPassOn;
  }
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
