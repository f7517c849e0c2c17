#include "frameprocessors/frame_processor_gre.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

namespace {
// Why a tunnel stays: the texts of FramesLeftTexts.
constexpr std::string_view kNeither = "neither IP nor Ethernet follows it";
constexpr std::string_view kInsideTunnel = "inside another tunnel";
constexpr std::string_view kNotAnnounced = "no type field announces the IP header before it";
constexpr std::string_view kCannotName = "the link header cannot name what it carries";
constexpr std::string_view kPPPoELength = "the PPPoE payload length is too small";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
constexpr tEditStage::tOpeningReasons kOpening{kNeither, kFragment};

constexpr bool IsGRECode(tHeaderType Code) noexcept { return Code == htGRE; }
}  // namespace

void tFrameProcessorGRE::EditOnce(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsGRECode, kOpening);
  if (!found) return;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const std::size_t gre = found->First;
  const tRawFrame& frame = Context.Frame();
  const tParseEntry& inner = chain[gre + 1];
  const tHeaderType code = inner.Anchor.HeaderType;
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  std::uint32_t linkType = frame.LinkType();
  std::optional<std::size_t> fcsStart;
  bytes_.clear();

  // The outer IP header goes with the tunnel. When another tunnel holds it, that tunnel's
  // headers count its bytes and would go with the carried frame alone: it stays.
  const std::optional<std::size_t> outer = IPLayerBefore(chain, gre);
  if (!outer) {
    LeaveFrame(kNotAnnounced);
    return;
  }
  if (InsideIPTunnel(chain, *outer)) {
    LeaveFrame(kInsideTunnel);
    return;
  }
  if (code == htERSPAN || IsEthernetCode(code)) {
    // The carried frame alone: after ERSPAN it must be an Ethernet frame (ERSPAN type I, which
    // has no header, carries it right after GRE).
    std::size_t start = inner.Anchor.Offset;
    if (code == htERSPAN) {
      if (gre + 2 >= chain.size() || !IsEthernetCode(chain[gre + 2].Anchor.HeaderType)) {
        LeaveFrame(kNeither);
        return;
      }
      start = chain[gre + 2].Anchor.Offset;
    }
    if (start > end) {
      LeaveFrame(kCutShort);
      return;
    }
    linkType = 1;
    fcsStart = 0;
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (IsIPv4Code(code) || IsIPv6Code(code) || IsMPLSCode(code)) {
    // The type field that announced the outer IP header names what the tunnel carried then: an
    // IP packet, or MPLS shims (which the MPLS step removes when it is on).
    const std::optional<tTypeField> typeField = AnnouncingTypeField(master, *outer);
    if (!typeField) {
      LeaveFrame(kNotAnnounced);
      return;
    }
    if (inner.Anchor.Offset > end) {
      LeaveFrame(kCutShort);
      return;
    }
    const std::uint16_t carried = IsIPv4Code(code) ? 0x0800 : IsIPv6Code(code) ? 0x86DD : static_cast<std::uint16_t>(code);
    switch (AppendHeadersNaming(bytes_, data, *typeField, carried, inner.Anchor.Offset - typeField->HeaderEnd)) {
      case tNaming::Named: break;
      case tNaming::CannotName: LeaveFrame(kCannotName); return;
      case tNaming::LengthTooSmall: LeaveFrame(kPPPoELength); return;
    }
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(inner.Anchor.Offset),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
    fcsStart = CheckedFrameStart(master);
  } else {
    LeaveFrame(kNeither);
    return;
  }
  if (HasEditedFCS(master) && fcsStart)
    AppendFrameCheckSequence(bytes_, *fcsStart, !master.EthernetFSCCorrect());
  PutEdited(Context, linkType);
}

}  // namespace vvd
