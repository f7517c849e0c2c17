#include "frameprocessors/frame_processor_vlan.h"

#include "base/byte_cursor.h"
#include "frameprocessors/edit_frame_builder.h"
#include "parser/edit_link_headers.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

namespace {
constexpr std::uint16_t kTag = 0x8100;
constexpr std::uint16_t kIPv4 = 0x0800;
constexpr std::uint16_t kIPv6 = 0x86DD;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kEthernetTypeField = 12;
constexpr std::size_t kTagSize = 4;
// IP protocols that carry Ethernet frames the parse follows (GRE, EtherIP): tags in them are
// counted, so such a packet goes through the parse.
constexpr std::uint8_t kGRE = 47;
constexpr std::uint8_t kEtherIP = 97;
// A frame holds far fewer stacks of tags than this; a frame that would need more passes is left.
constexpr int kMaxStacks = 8;

// Why tags stay: the texts of FramesLeftTexts.
constexpr std::string_view kInsideTunnel = "inside a tunnel";
constexpr std::string_view kCutShort = "cut short in a tag";
constexpr std::string_view kInCookedHeader = "carried in the Linux cooked header";
constexpr std::string_view kNotAnnounced = "no type field announces them";
constexpr std::string_view kTooManyStacks = "more than 8 stacks";
static_assert(kMaxStacks == 8, "the text names the number of passes");

// The type field of an Ethernet header.
constexpr tTypeField kEthernetType{kEthernetTypeField, 2, kEthernetHeader, tLinkTypeFieldKind::EtherType, true, {}};
}  // namespace

std::size_t tFrameProcessorVLAN::PlainTaggedPacketStart(std::span<const std::uint8_t> Data,
                                                        std::uint16_t& EtherType) noexcept {
  ByteCursor cursor(Data);
  cursor.seek(kEthernetTypeField);
  std::uint16_t type = cursor.u16be();
  if (!cursor.ok() || type != kTag) return 0;
  std::size_t start = kEthernetHeader;
  while (type == kTag) {
    cursor.seek(start + 2);
    type = cursor.u16be();
    if (!cursor.ok()) return 0;
    start += kTagSize;
  }
  const std::size_t remaining = Data.size() - start;
  cursor.seek(start);
  if (type == kIPv4) {
    const std::uint8_t versionAndLength = cursor.u8();
    cursor.skip(1);
    const std::uint16_t totalLength = cursor.u16be();
    cursor.skip(5);
    const std::uint8_t protocol = cursor.u8();
    if (!cursor.ok() || (versionAndLength >> 4) != 4 || (versionAndLength & 0x0F) < 5) return 0;
    if (totalLength < (versionAndLength & 0x0F) * 4u || totalLength != remaining) return 0;
    if (protocol == kGRE || protocol == kEtherIP) return 0;
    EtherType = kIPv4;
    return start;
  }
  if (type == kIPv6) {
    const std::uint8_t version = cursor.u8();
    cursor.skip(3);
    const std::uint16_t payloadLength = cursor.u16be();
    const std::uint8_t nextHeader = cursor.u8();
    if (!cursor.ok() || (version >> 4) != 6 || payloadLength == 0 || std::size_t{payloadLength} + 40 != remaining)
      return 0;
    if (nextHeader == kGRE || nextHeader == kEtherIP) return 0;
    EtherType = kIPv6;
    return start;
  }
  return 0;
}

bool tFrameProcessorVLAN::Rebuild(tFrameContext& Context, const tTypeField& TypeField, std::uint16_t EtherType,
                                  std::size_t InnerStart, std::size_t End, bool AppendFCS, std::size_t FCSStart,
                                  bool WrongFCS) {
  tRawFrame& frame = Context.Frame();
  const std::span<const std::uint8_t> data = frame.Bytes();
  const bool typeBeforeTags = TypeField.EtherTypeBeforeEntry();
  if (!AppendFCS && End == data.size() && typeBeforeTags) {
    // The last tag ends in the ether type the frame gets: the type field that announced the
    // first tag and every tag but the last one's type are cut out where the frame stands.
    if (frame.EraseBytes(TypeField.Offset, InnerStart - 2 - TypeField.Offset)) {
      Context.ForgetParse();
      return true;
    }
  }
  const std::uint8_t type[2] = {static_cast<std::uint8_t>(EtherType >> 8), static_cast<std::uint8_t>(EtherType & 0xFF)};
  if (!AppendFCS && typeBeforeTags) {
    // Copied once, straight into the new frame.
    const std::span<const std::uint8_t> pieces[] = {data.first(TypeField.Offset), type,
                                                    data.subspan(InnerStart, End - InnerStart)};
    return Replace(Context, BuildEditedFrame(frame, pieces, frame.LinkType()));
  }
  // A field apart from the tags (a cooked header of version 2 names its protocol first).
  bytes_.clear();
  if (AppendHeadersNaming(bytes_, data, TypeField, EtherType, InnerStart - TypeField.HeaderEnd) != tNaming::Named) {
    CountFrameLeft(kNotAnnounced);
    return false;
  }
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(InnerStart),
                data.begin() + static_cast<std::ptrdiff_t>(End));
  if (AppendFCS) AppendFrameCheckSequence(bytes_, FCSStart, WrongFCS);
  return Replace(Context, BuildEditedFrame(frame, bytes_, frame.LinkType()));
}

bool tFrameProcessorVLAN::Replace(tFrameContext& Context, std::unique_ptr<tRawFrame> Edited) {
  if (!Edited) {
    ReportProcessingError(EditedFrameTooLargeText(Context.Frame()));
    return false;
  }
  Context.ReplaceFrame(std::move(Edited));
  return true;
}

tFrameProcessorVLAN::tNextStack tFrameProcessorVLAN::RemoveFirstStack(tFrameContext& Context,
                                                                     const tParseMaster& Master) {
  const std::span<const tParseEntry> chain = Master.ParseChain();
  std::size_t first = 0;
  while (first < chain.size() && !IsVLANTagCode(chain[first].Anchor.HeaderType)) ++first;
  if (first == chain.size()) {
    // A header announced a tag the capture cut short: the parse kept its bytes as payload.
    if (Master.FailedLayerResult() != prSuccess && IsVLANTagCode(Master.FailedLayer().HeaderType)) {
      CountFrameLeft(kCutShort);
      return tNextStack::None;
    }
    if (!chain.empty() && chain.front().Anchor.HeaderType == htLinuxCooked &&
        ParserAs<pkLinuxSLL>(*chain.front().Parser).ContainsVLANInfo()) {
      CountFrameLeft(kInCookedHeader);
      return tNextStack::None;
    }
    return tNextStack::None;
  }
  if (InsideIPTunnel(chain, first)) {
    CountFrameLeft(kInsideTunnel);
    return tNextStack::None;
  }
  const std::span<const std::uint8_t> data = Context.Frame().Bytes();
  const std::optional<tTypeField> typeField = AnnouncingTypeField(Master, first);
  if (!typeField) {
    CountFrameLeft(kNotAnnounced);
    return tNextStack::None;
  }
  std::size_t last = first;
  while (last + 1 < chain.size() && IsVLANTagCode(chain[last + 1].Anchor.HeaderType)) ++last;
  // What follows the tags starts after the last one, parsed or not: the tag stack is the same
  // whatever it carries.
  const std::size_t innerStart = std::size_t{chain[last].Anchor.Offset} + chain[last].Parser->LayerSize();
  std::size_t end = BytesBeforeFCS(Master);
  const std::optional<std::size_t> checkedFrame = CheckedFrameStart(Master);
  bool appendFCS = HasEditedFCS(Master);
  const std::size_t fcsStart = checkedFrame.value_or(0);
  // Without a decoded layer after the tags the parse cannot tell a check sequence from their
  // payload; a right one is no accident, and is computed anew.
  if (!appendFCS && checkedFrame && last + 1 == chain.size() && EndsInRightCheckSequence(data, fcsStart)) {
    end = data.size() - 4;
    appendFCS = true;
  }
  if (innerStart > end || innerStart > data.size()) {
    CountFrameLeft(kCutShort);
    return tNextStack::None;
  }
  // Another stack further in behind an MPLS pseudowire's Ethernet header is for the next pass,
  // which parses the edited frame; one inside a tunnel stays, and this parse tells so already.
  std::size_t next = last + 1;
  while (next < chain.size() && !IsVLANTagCode(chain[next].Anchor.HeaderType)) ++next;
  const auto& lastTag = ParserAs<pk802dot1q>(*chain[last].Parser);
  if (!Rebuild(Context, *typeField, lastTag.EtherType(), innerStart, end, appendFCS, fcsStart,
               appendFCS && !Master.EthernetFSCCorrect()))
    return tNextStack::None;
  if (next == chain.size()) return tNextStack::None;
  return InsideIPTunnel(chain, next) ? tNextStack::InsideTunnel : tNextStack::FurtherIn;
}

const tParseMaster& tFrameProcessorVLAN::ParseForTags(tFrameContext& Context) {
  // Links whose header only the edit's parse reads, mirrors of ERSPAN type I, PPPoE sessions,
  // 802.1ah frames and pseudowires without control word that the MPLS parser cannot tell (which
  // the other parses leave as payload) need that parse; for the others the layers up to layer 3
  // tell the tags and what follows them.
  if (HasEditLinkHeader(Context.Frame().LinkType())) return Context.Parse(ppmEdit);
  const tParseMaster& master = Context.Parse(ppmUpToLayer3);
  if (master.FailedLayer().HeaderType == htERSPAN && master.FailedLayerResult() == prFailPlausibleCheck)
    return Context.Parse(ppmEdit);
  const std::span<const tParseEntry> chain = master.ParseChain();
  if (!chain.empty()) {
    const tParseEntry& last = chain.back();
    if (IsMPLSCode(last.Anchor.HeaderType) ||
        (last.Parser != nullptr && EditReadsFurther(last.Parser->NextAnchor().HeaderType)))
      return Context.Parse(ppmEdit);
  }
  return master;
}

tFrameVerdict tFrameProcessorVLAN::GetProcessedFrame(tFrameContext& Context) {
  if (Context.Frame().LinkType() == 1 && !Context.HasParse()) {
    const std::span<const std::uint8_t> data = Context.Frame().Bytes();
    std::uint16_t etherType = 0;
    const std::size_t packet = PlainTaggedPacketStart(data, etherType);
    if (packet != 0) {
      Rebuild(Context, kEthernetType, etherType, packet, data.size(), false, 0, false);
      return fvPassOn;
    }
  }
  // Each pass removes one stack of tags; another pass parses the edited frame only when the
  // parse found more tags further in, not inside a tunnel. Tags further in that stay (inside a
  // tunnel, or beyond the last pass) are counted once the passes end.
  tNextStack next = tNextStack::None;
  for (int pass = 0; pass < kMaxStacks; ++pass) {
    next = RemoveFirstStack(Context, ParseForTags(Context));
    if (next != tNextStack::FurtherIn) break;
  }
  if (next == tNextStack::InsideTunnel) CountFrameLeft(kInsideTunnel);
  if (next == tNextStack::FurtherIn) CountFrameLeft(kTooManyStacks);
  return fvPassOn;
}

}  // namespace vvd
