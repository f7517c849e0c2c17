#include "frameprocessors/frame_processor_capwap.h"

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"
#include "parser/tunnel_parsers.h"

namespace vvd {

tFrameVerdict tFrameProcessorCAPWAP::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  // The output is an Ethernet frame: only on an Ethernet link does it keep the link type.
  if (frame.LinkType() != 1) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmParseAll);
  if (master.IPLayerCount() != 2) return fvPassOn;
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t capwap = 0;
  while (capwap < chain.size() && chain[capwap].Anchor.HeaderType != htCAPWAP) ++capwap;
  if (capwap + 2 >= chain.size()) return fvPassOn;
  if (!ParserAs<pkCAPWAP>(*chain[capwap].Parser).HeaderFlags().contains(cwhfPayloadTypeNative)) return fvPassOn;
  if (chain[capwap + 1].Anchor.HeaderType != ht80211Header || chain[capwap + 2].Anchor.HeaderType != htLLC)
    return fvPassOn;
  // The ether type comes from the LLC's SNAP extension; without one there is none to give.
  const auto& llc = ParserAs<pkLLC>(*chain[capwap + 2].Parser);
  if (!llc.HasSNAP() || llc.ProtocolType() < 0x0600) return fvPassOn;
  const tProtocolAnchor& carried = llc.NextAnchor();
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  if (carried.Offset > end) return fvPassOn;
  bytes_.assign(12, 0);
  AppendEtherType(bytes_, llc.ProtocolType());
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(carried.Offset),
                data.begin() + static_cast<std::ptrdiff_t>(end));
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
