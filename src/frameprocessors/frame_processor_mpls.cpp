#include "frameprocessors/frame_processor_mpls.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

namespace {
// Why shims stay: the texts of FramesLeftTexts.
constexpr std::string_view kNeither = "neither IP nor Ethernet follows them";
constexpr std::string_view kInsideTunnel = "inside a tunnel";
constexpr std::string_view kNotAnnounced = "no type field announces them";
constexpr std::string_view kCannotName = "the link header cannot name what they carry";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
constexpr tEditStage::tOpeningReasons kOpening{kNeither, kFragment};
}  // namespace

tFrameVerdict tFrameProcessorMPLS::GetProcessedFrame(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsMPLSCode, kOpening);
  if (!found) return fvPassOn;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const tRawFrame& frame = Context.Frame();
  const tParseEntry& next = chain[found->Last + 1];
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
  std::optional<std::size_t> fcsStart = 0;
  bytes_.clear();
  if (ip) {
    // The lengths of an IP layer before the shims count them: they stay.
    if (InsideIPTunnel(chain, found->First)) {
      CountFrameLeft(kInsideTunnel);
      return fvPassOn;
    }
    const std::optional<tTypeField> typeField = AnnouncingTypeField(master, found->First);
    if (!typeField) {
      CountFrameLeft(kNotAnnounced);
      return fvPassOn;
    }
    if (!AppendHeadersNaming(bytes_, data, *typeField, IsIPv4Code(code) ? 0x0800 : 0x86DD)) {
      CountFrameLeft(kCannotName);
      return fvPassOn;
    }
    fcsStart = CheckedFrameStart(master);
  } else {
    // The carried frame alone, whatever carried it.
    linkType = 1;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(innerStart),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (HasEditedFCS(master) && fcsStart) AppendFrameCheckSequence(bytes_, *fcsStart, !master.EthernetFSCCorrect());
  PutEdited(Context, linkType);
  return fvPassOn;
}

}  // namespace vvd
