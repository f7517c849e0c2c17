#include "frameprocessors/frame_processor_capwap.h"

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"
#include "parser/tunnel_parsers.h"

namespace vvd {

namespace {
// Why a tunnel stays: the texts of FramesLeftTexts.
constexpr std::string_view kNoEtherType = "the 802.11 frame names no ether type";
constexpr std::string_view kNothing = "no frame follows it";
constexpr std::string_view kInsideTunnel = "inside another tunnel";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
constexpr tEditStage::tOpeningReasons kOpening{kNothing, kFragment};

constexpr bool IsCAPWAPCode(tHeaderType Code) noexcept { return Code == htCAPWAP; }
}  // namespace

void tFrameProcessorCAPWAP::EditOnce(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsCAPWAPCode, kOpening);
  if (!found) return;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const std::size_t capwap = found->First;
  // The carried frame alone would take a tunnel that holds the outer IP header away too.
  const std::optional<std::size_t> outer = IPLayerBefore(chain, capwap);
  if (outer && InsideIPTunnel(chain, *outer)) {
    LeaveFrame(kInsideTunnel);
    return;
  }
  const std::span<const std::uint8_t> data = Context.Frame().Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  bytes_.clear();
  std::size_t carried = 0;
  if (ParserAs<pkCAPWAP>(*chain[capwap].Parser).HeaderFlags().contains(cwhfPayloadTypeNative)) {
    if (capwap + 2 >= chain.size() || chain[capwap + 1].Anchor.HeaderType != ht80211Header ||
        chain[capwap + 2].Anchor.HeaderType != htLLC) {
      LeaveFrame(kNoEtherType);
      return;
    }
    // The ether type comes from the LLC's SNAP extension; without one there is none to give.
    const auto& llc = ParserAs<pkLLC>(*chain[capwap + 2].Parser);
    if (!llc.HasSNAP() || llc.ProtocolType() < 0x0600) {
      LeaveFrame(kNoEtherType);
      return;
    }
    bytes_.assign(12, 0);
    AppendEtherType(bytes_, llc.ProtocolType());
    carried = llc.NextAnchor().Offset;
  } else if (IsEthernetCode(chain[capwap + 1].Anchor.HeaderType)) {
    // An 802.3 frame: the carried frame alone.
    carried = chain[capwap + 1].Anchor.Offset;
  } else {
    LeaveFrame(kNothing);
    return;
  }
  if (carried > end) {
    LeaveFrame(kCutShort);
    return;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(carried),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (HasEditedFCS(master)) AppendFrameCheckSequence(bytes_, 0, !master.EthernetFSCCorrect());
  PutEdited(Context, 1);
}

}  // namespace vvd
