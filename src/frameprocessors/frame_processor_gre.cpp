#include "frameprocessors/frame_processor_gre.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

tFrameVerdict tFrameProcessorGRE::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  // Every output is an Ethernet frame: only on an Ethernet link does it keep the link type.
  if (frame.LinkType() != 1) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmParseAll);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t gre = 0;
  while (gre < chain.size() && chain[gre].Anchor.HeaderType != htGRE) ++gre;
  if (gre == chain.size() || gre + 1 == chain.size()) return fvPassOn;
  const tParseEntry& inner = chain[gre + 1];
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  bytes_.clear();

  if (inner.Anchor.HeaderType == htERSPAN || IsEthernetCode(inner.Anchor.HeaderType)) {
    // The carried frame alone: after ERSPAN it must be an Ethernet frame.
    std::size_t start = inner.Anchor.Offset;
    if (inner.Anchor.HeaderType == htERSPAN) {
      if (gre + 2 >= chain.size() || !IsEthernetCode(chain[gre + 2].Anchor.HeaderType)) return fvPassOn;
      start = chain[gre + 2].Anchor.Offset;
    }
    if (start > end) return fvPassOn;
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (IsIPv4Code(inner.Anchor.HeaderType) || IsIPv6Code(inner.Anchor.HeaderType)) {
    // The outer IP header and what announces it: the entry before it must be Ethernet or a
    // VLAN tag ending where the IP header starts, so that its last two bytes are the type.
    if (master.IPLayerCount() != 2) return fvPassOn;
    std::size_t outer = gre;
    while (outer > 0 && !IsIPv4Code(chain[outer - 1].Anchor.HeaderType) &&
           !IsIPv6Code(chain[outer - 1].Anchor.HeaderType))
      --outer;
    if (outer < 2) return fvPassOn;
    const tParseEntry& link = chain[outer - 2];
    const std::size_t ipStart = chain[outer - 1].Anchor.Offset;
    if (!IsEthernetCode(link.Anchor.HeaderType) && !IsVLANTagCode(link.Anchor.HeaderType)) return fvPassOn;
    if (link.Parser == nullptr || std::size_t{link.Anchor.Offset} + link.Parser->LayerSize() != ipStart) return fvPassOn;
    if (ipStart < 14 || inner.Anchor.Offset > end) return fvPassOn;
    bytes_.insert(bytes_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(ipStart - 2));
    AppendEtherType(bytes_, IsIPv4Code(inner.Anchor.HeaderType) ? 0x0800 : 0x86DD);
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(inner.Anchor.Offset),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
  } else {
    return fvPassOn;
  }
  if (master.HasEthernetFCS()) AppendFrameCheckSequence(bytes_, 0, !master.EthernetFSCCorrect());

  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, 1, FramesProcessed());
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return fvPassOn;
  }
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
