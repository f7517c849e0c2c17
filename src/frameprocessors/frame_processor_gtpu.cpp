#include "frameprocessors/frame_processor_gtpu.h"

#include "frameprocessors/edit_frame_builder.h"
#include "parser/tunnel_parsers.h"

namespace vvd {

namespace {
// Why a tunnel stays: the texts of FramesLeftTexts.
constexpr std::string_view kExtensionHeaders = "extension headers follow it";
constexpr std::string_view kNoIP = "no IP packet follows it";
constexpr std::string_view kInsideTunnel = "inside another tunnel";
constexpr std::string_view kNotAnnounced = "no type field announces the IP header before it";
constexpr std::string_view kCannotName = "the link header cannot name what it carries";
constexpr std::string_view kPPPoELength = "the PPPoE payload length is too small";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
// What follows the header is judged below: extension headers come first.
constexpr tEditStage::tOpeningReasons kOpening{{}, kFragment};

constexpr bool IsGTPCode(tHeaderType Code) noexcept { return Code == htGTPv1; }

// Whether entry Before ends where entry After starts.
bool Adjoins(const tParseEntry& Before, const tParseEntry& After) noexcept {
  return Before.Parser != nullptr && std::size_t{Before.Anchor.Offset} + Before.Parser->LayerSize() == After.Anchor.Offset;
}
}  // namespace

void tFrameProcessorGTPU::EditOnce(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsGTPCode, kOpening);
  if (!found) return;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const std::size_t gtp = found->First;
  const tRawFrame& frame = Context.Frame();
  const auto& tunnel = ParserAs<pkGTPv1>(*chain[gtp].Parser);
  if (tunnel.Flags().contains(gtpExtensionPresent)) {
    LeaveFrame(kExtensionHeaders);
    return;
  }
  const tProtocolAnchor& next = tunnel.NextAnchor();
  if (!IsIPv4Code(next.HeaderType) && !IsIPv6Code(next.HeaderType)) {
    LeaveFrame(kNoIP);
    return;
  }
  // The outer IP header (with UDP) goes with the tunnel, and so do VLAN tags right before it.
  // When another tunnel holds it, that tunnel's headers count its bytes: it stays.
  const std::optional<std::size_t> outer = IPLayerBefore(chain, gtp);
  if (!outer) {
    LeaveFrame(kNotAnnounced);
    return;
  }
  if (InsideIPTunnel(chain, *outer)) {
    LeaveFrame(kInsideTunnel);
    return;
  }
  std::size_t first = *outer;
  while (first > 0 && IsVLANTagCode(chain[first - 1].Anchor.HeaderType) && Adjoins(chain[first - 1], chain[first]))
    --first;
  // The field that announced them names the carried IP version then.
  const std::optional<tTypeField> typeField = AnnouncingTypeField(master, first);
  if (!typeField) {
    LeaveFrame(kNotAnnounced);
    return;
  }

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  if (next.Offset > end || typeField->HeaderEnd > next.Offset) {
    LeaveFrame(kCutShort);
    return;
  }
  bytes_.clear();
  switch (AppendHeadersNaming(bytes_, data, *typeField, IsIPv4Code(next.HeaderType) ? 0x0800 : 0x86DD,
                              next.Offset - typeField->HeaderEnd)) {
    case tNaming::Named: break;
    case tNaming::CannotName: LeaveFrame(kCannotName); return;
    case tNaming::LengthTooSmall: LeaveFrame(kPPPoELength); return;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(next.Offset),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  const std::optional<std::size_t> fcsStart = CheckedFrameStart(master);
  if (HasEditedFCS(master) && fcsStart) AppendFrameCheckSequence(bytes_, *fcsStart, !master.EthernetFSCCorrect());
  PutEdited(Context, frame.LinkType());
}

}  // namespace vvd
