#include "frameprocessors/frame_processor_gre.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

namespace {
// Why a tunnel stays: the texts of FramesLeftTexts.
constexpr std::string_view kNeither = "neither IP nor Ethernet follows it";
constexpr std::string_view kInsideTunnel = "inside another tunnel";
constexpr std::string_view kNotAnnounced = "no type field announces the IP header before it";
constexpr std::string_view kCannotName = "the link header cannot name what it carries";
constexpr std::string_view kCutShort = "cut short";
constexpr std::string_view kFragment = "the outer IP packet is fragmented";
constexpr tEditStage::tOpeningReasons kOpening{kNeither, kFragment};

constexpr bool IsGRECode(tHeaderType Code) noexcept { return Code == htGRE; }
}  // namespace

tFrameVerdict tFrameProcessorGRE::GetProcessedFrame(tFrameContext& Context) {
  const std::optional<tFoundLayers> found = FindLayers(Context, IsGRECode, kOpening);
  if (!found) return fvPassOn;
  const tParseMaster& master = *found->Master;
  const std::span<const tParseEntry> chain = found->Chain;
  const std::size_t gre = found->First;
  const tRawFrame& frame = Context.Frame();
  const tParseEntry& inner = chain[gre + 1];
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  std::uint32_t linkType = frame.LinkType();
  std::optional<std::size_t> fcsStart;
  bytes_.clear();

  if (inner.Anchor.HeaderType == htERSPAN || IsEthernetCode(inner.Anchor.HeaderType)) {
    // The carried frame alone: after ERSPAN it must be an Ethernet frame (ERSPAN type I, which
    // has no header, carries it right after GRE).
    std::size_t start = inner.Anchor.Offset;
    if (inner.Anchor.HeaderType == htERSPAN) {
      if (gre + 2 >= chain.size() || !IsEthernetCode(chain[gre + 2].Anchor.HeaderType)) {
        CountFrameLeft(kNeither);
        return fvPassOn;
      }
      start = chain[gre + 2].Anchor.Offset;
    }
    if (start > end) {
      CountFrameLeft(kCutShort);
      return fvPassOn;
    }
    linkType = 1;
    fcsStart = 0;
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(start),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (IsIPv4Code(inner.Anchor.HeaderType) || IsIPv6Code(inner.Anchor.HeaderType)) {
    // The outer IP header goes with the tunnel; the type field that announced it names the
    // carried IP version then.
    std::size_t outer = gre;
    while (outer > 0 && !IsIPv4Code(chain[outer - 1].Anchor.HeaderType) &&
           !IsIPv6Code(chain[outer - 1].Anchor.HeaderType))
      --outer;
    if (outer == 0) {
      CountFrameLeft(kNotAnnounced);
      return fvPassOn;
    }
    const std::size_t ip = outer - 1;
    if (InsideIPTunnel(chain, ip)) {
      CountFrameLeft(kInsideTunnel);
      return fvPassOn;
    }
    const std::optional<tTypeField> typeField = AnnouncingTypeField(master, ip);
    if (!typeField) {
      CountFrameLeft(kNotAnnounced);
      return fvPassOn;
    }
    if (inner.Anchor.Offset > end) {
      CountFrameLeft(kCutShort);
      return fvPassOn;
    }
    if (!AppendHeadersNaming(bytes_, data, *typeField, IsIPv4Code(inner.Anchor.HeaderType) ? 0x0800 : 0x86DD)) {
      CountFrameLeft(kCannotName);
      return fvPassOn;
    }
    bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(inner.Anchor.Offset),
                  data.begin() + static_cast<std::ptrdiff_t>(end));
    fcsStart = CheckedFrameStart(master);
  } else {
    CountFrameLeft(kNeither);
    return fvPassOn;
  }
  if (HasEditedFCS(master) && fcsStart)
    AppendFrameCheckSequence(bytes_, *fcsStart, !master.EthernetFSCCorrect());
  PutEdited(Context, linkType);
  return fvPassOn;
}

}  // namespace vvd
