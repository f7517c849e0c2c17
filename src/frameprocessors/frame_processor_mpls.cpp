#include "frameprocessors/frame_processor_mpls.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

tFrameVerdict tFrameProcessorMPLS::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  // Both outputs are Ethernet frames: only on an Ethernet link do they keep the link type.
  if (frame.LinkType() != 1) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmParseAll);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t first = 0;
  while (first < chain.size() && !IsMPLSCode(chain[first].Anchor.HeaderType)) ++first;
  if (first == 0 || first + 1 >= chain.size()) return fvPassOn;
  std::size_t last = first;
  while (last + 1 < chain.size() && IsMPLSCode(chain[last + 1].Anchor.HeaderType)) ++last;
  if (last + 1 == chain.size()) return fvPassOn;
  const tParseEntry& next = chain[last + 1];
  const tHeaderType code = next.Anchor.HeaderType;

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  const std::size_t innerStart = next.Anchor.Offset;
  if (innerStart > end) return fvPassOn;
  bytes_.clear();
  if (IsIPv4Code(code) || IsIPv6Code(code)) {
    const tParseEntry& ethernet = chain[first - 1];
    if (!IsEthernetCode(ethernet.Anchor.HeaderType)) return fvPassOn;
    const std::size_t ethStart = ethernet.Anchor.Offset;
    if (ethStart + 12 > data.size()) return fvPassOn;
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(ethStart),
                  data.begin() + static_cast<std::ptrdiff_t>(ethStart + 12));
    AppendEtherType(bytes_, IsIPv4Code(code) ? 0x0800 : 0x86DD);
  } else if (!IsEthernetCode(code)) {
    return fvPassOn;
  }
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
