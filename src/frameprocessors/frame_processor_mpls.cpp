#include "frameprocessors/frame_processor_mpls.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

namespace {
// Why shims stay: the texts of FramesLeftTexts.
constexpr std::string_view kNeither = "neither IP nor Ethernet follows them";
constexpr std::string_view kInsideTunnel = "inside a tunnel";
constexpr std::string_view kNotAnnounced = "no type field announces them";
constexpr std::string_view kCutShort = "cut short";
}  // namespace

tFrameVerdict tFrameProcessorMPLS::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  const tParseMaster& master = Context.Parse(ppmParseAll);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t first = 0;
  while (first < chain.size() && !IsMPLSCode(chain[first].Anchor.HeaderType)) ++first;
  if (first == chain.size()) return fvPassOn;
  std::size_t last = first;
  while (last + 1 < chain.size() && IsMPLSCode(chain[last + 1].Anchor.HeaderType)) ++last;
  if (last + 1 == chain.size()) {
    CountFrameLeft(kNeither);
    return fvPassOn;
  }
  const tParseEntry& next = chain[last + 1];
  const tHeaderType code = next.Anchor.HeaderType;
  const bool ip = IsIPv4Code(code) || IsIPv6Code(code);
  if (!ip && !IsEthernetCode(code)) {
    CountFrameLeft(kNeither);
    return fvPassOn;
  }

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  const std::size_t innerStart = next.Anchor.Offset;
  if (innerStart > end) {
    CountFrameLeft(kCutShort);
    return fvPassOn;
  }
  std::uint32_t linkType = frame.LinkType();
  std::size_t fcsStart = 0;
  bytes_.clear();
  if (ip) {
    // The lengths of an IP layer before the shims count them: they stay.
    if (InsideIPTunnel(chain, first)) {
      CountFrameLeft(kInsideTunnel);
      return fvPassOn;
    }
    const std::optional<std::size_t> typeField = AnnouncingTypeField(chain, first, data);
    if (!typeField) {
      CountFrameLeft(kNotAnnounced);
      return fvPassOn;
    }
    bytes_.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(*typeField));
    AppendEtherType(bytes_, IsIPv4Code(code) ? 0x0800 : 0x86DD);
    fcsStart = CheckSequenceStart(chain);
  } else {
    // The carried frame alone, whatever carried it.
    linkType = 1;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(innerStart),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (master.HasEthernetFCS()) AppendFrameCheckSequence(bytes_, fcsStart, !master.EthernetFSCCorrect());

  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, linkType, FramesProcessed());
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return fvPassOn;
  }
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
