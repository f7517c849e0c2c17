#include "frameprocessors/frame_processor_gtpu.h"

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"
#include "parser/tunnel_parsers.h"

namespace vvd {

namespace {
// Why a tunnel stays: the texts of FramesLeftTexts.
constexpr std::string_view kExtensionHeaders = "extension headers follow it";
constexpr std::string_view kNoIP = "no IP packet follows it";
constexpr std::string_view kNoLinkHeader = "the frame begins with no Ethernet or Linux cooked header";
constexpr std::string_view kCannotName = "the link header cannot name what it carries";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
// What follows the header is judged below: extension headers come first.
constexpr tEditStage::tOpeningReasons kOpening{{}, kFragment};

constexpr bool IsGTPCode(tHeaderType Code) noexcept { return Code == htGTPv1; }
}  // namespace

tFrameVerdict tFrameProcessorGTPU::GetProcessedFrame(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsGTPCode, kOpening);
  if (!found) return fvPassOn;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const std::size_t gtp = found->First;
  const tRawFrame& frame = Context.Frame();
  const std::uint32_t linkType = frame.LinkType();
  const auto& tunnel = ParserAs<pkGTPv1>(*chain[gtp].Parser);
  if (tunnel.Flags().contains(gtpExtensionPresent)) {
    CountFrameLeft(kExtensionHeaders);
    return fvPassOn;
  }
  const tProtocolAnchor& next = tunnel.NextAnchor();
  if (!IsIPv4Code(next.HeaderType) && !IsIPv6Code(next.HeaderType)) {
    CountFrameLeft(kNoIP);
    return fvPassOn;
  }
  // The link header the output keeps: the frame's first header (Ethernet, a Linux cooked header,
  // or a link header the edit's parse read), whose type field names the carried IP version.
  const tParseEntry& link = chain.front();
  const bool ethernet = linkType == 1 && IsEthernetCode(link.Anchor.HeaderType) && link.Anchor.Offset == 0;
  const bool cooked = linkType == 113 && link.Anchor.HeaderType == htLinuxCooked && link.Anchor.Offset == 0 &&
                      !ParserAs<pkLinuxSLL>(*link.Parser).ContainsVLANInfo();
  std::optional<tTypeField> typeField;
  if (ethernet) typeField = tTypeField{12, 2, 14, tLinkTypeFieldKind::EtherType, true};
  if (cooked) typeField = tTypeField{14, 2, 16, tLinkTypeFieldKind::EtherType, true};
  if (!ethernet && !cooked) typeField = AnnouncingTypeField(master, 0);
  // The tunnel runs over IP: an IP layer comes before it.
  if (!typeField || !InsideIPTunnel(chain, gtp)) {
    CountFrameLeft(kNoLinkHeader);
    return fvPassOn;
  }

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = ethernet ? BytesBeforeFCS(master) : data.size();
  if (data.size() < typeField->HeaderEnd || next.Offset > end) {
    CountFrameLeft(kCutShort);
    return fvPassOn;
  }
  bytes_.clear();
  if (!AppendHeadersNaming(bytes_, data, *typeField, IsIPv4Code(next.HeaderType) ? 0x0800 : 0x86DD)) {
    CountFrameLeft(kCannotName);
    return fvPassOn;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(next.Offset),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (ethernet && HasEditedFCS(master)) AppendFrameCheckSequence(bytes_, 0, !master.EthernetFSCCorrect());
  PutEdited(Context, linkType);
  return fvPassOn;
}

}  // namespace vvd
