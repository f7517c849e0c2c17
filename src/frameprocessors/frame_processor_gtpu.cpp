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
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
}  // namespace

tFrameVerdict tFrameProcessorGTPU::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  const std::uint32_t linkType = frame.LinkType();
  const tParseMaster& master = Context.Parse(ppmParseAll);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t gtp = 0;
  while (gtp < chain.size() && chain[gtp].Anchor.HeaderType != htGTPv1) ++gtp;
  if (gtp == chain.size()) return fvPassOn;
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
  // A first fragment holds only the start of what the tunnel carries.
  if (FragmentBefore(chain, gtp)) {
    CountFrameLeft(kFragment);
    return fvPassOn;
  }
  // The link header the output keeps: the frame's first header.
  const tParseEntry& link = chain.front();
  const bool ethernet = linkType == 1 && IsEthernetCode(link.Anchor.HeaderType);
  const bool cooked = linkType == 113 && link.Anchor.HeaderType == htLinuxCooked &&
                      !ParserAs<pkLinuxSLL>(*link.Parser).ContainsVLANInfo();
  // The tunnel runs over IP: an IP layer comes before it.
  const bool outerIP = InsideIPTunnel(chain, gtp);
  if ((!ethernet && !cooked) || link.Anchor.Offset != 0 || !outerIP) {
    CountFrameLeft(kNoLinkHeader);
    return fvPassOn;
  }

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = ethernet ? BytesBeforeFCS(master) : data.size();
  const std::size_t headerSize = ethernet ? 12 : 14;  // up to the type field
  if (data.size() < headerSize + 2 || next.Offset > end) {
    CountFrameLeft(kCutShort);
    return fvPassOn;
  }
  bytes_.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(headerSize));
  AppendEtherType(bytes_, IsIPv4Code(next.HeaderType) ? 0x0800 : 0x86DD);
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(next.Offset),
                data.begin() + static_cast<std::ptrdiff_t>(end));
  if (ethernet && master.HasEthernetFCS()) AppendFrameCheckSequence(bytes_, 0, !master.EthernetFSCCorrect());

  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, linkType, FramesProcessed());
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return fvPassOn;
  }
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
