#include "frameprocessors/frame_processor_mpls.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

namespace {
// Why shims stay: the texts of FramesLeftTexts.
constexpr std::string_view kNeither = "neither IP nor Ethernet follows them";
constexpr std::string_view kInsideTunnel = "inside a tunnel";
constexpr std::string_view kNotAnnounced = "no type field announces them";
constexpr std::string_view kCannotName = "the link header cannot name what they carry";
constexpr std::string_view kPPPoELength = "the PPPoE payload length is too small";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
constexpr tEditStage::tOpeningReasons kOpening{kNeither, kFragment};
}  // namespace

void tFrameProcessorMPLS::EditOnce(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsMPLSCode, kOpening);
  if (!found) return;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const tRawFrame& frame = Context.Frame();
  const tParseEntry& next = chain[found->Last + 1];
  const tHeaderType code = next.Anchor.HeaderType;
  const bool ip = IsIPv4Code(code) || IsIPv6Code(code);
  if (!ip && !IsEthernetCode(code)) {
    LeaveFrame(kNeither);
    return;
  }

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  const std::size_t innerStart = next.Anchor.Offset;
  if (innerStart > end) {
    LeaveFrame(kCutShort);
    return;
  }
  // The lengths of an IP layer before the shims count them, and taking the carried frame alone
  // would take that tunnel away too: they stay.
  if (InsideIPTunnel(chain, found->First)) {
    LeaveFrame(kInsideTunnel);
    return;
  }
  std::uint32_t linkType = frame.LinkType();
  std::optional<std::size_t> fcsStart = 0;
  bytes_.clear();
  if (ip) {
    const std::optional<tTypeField> typeField = AnnouncingTypeField(master, found->First);
    if (!typeField) {
      LeaveFrame(kNotAnnounced);
      return;
    }
    switch (AppendHeadersNaming(bytes_, data, *typeField, IsIPv4Code(code) ? 0x0800 : 0x86DD,
                                innerStart - typeField->HeaderEnd)) {
      case tNaming::Named: break;
      case tNaming::CannotName: LeaveFrame(kCannotName); return;
      case tNaming::LengthTooSmall: LeaveFrame(kPPPoELength); return;
    }
    fcsStart = CheckedFrameStart(master);
  } else {
    // The carried frame alone, whatever link carried it.
    linkType = 1;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(innerStart),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (HasEditedFCS(master) && fcsStart) AppendFrameCheckSequence(bytes_, *fcsStart, !master.EthernetFSCCorrect());
  PutEdited(Context, linkType);
}

}  // namespace vvd
