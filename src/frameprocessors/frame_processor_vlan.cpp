#include "frameprocessors/frame_processor_vlan.h"

#include "base/byte_cursor.h"
#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

namespace {
constexpr std::uint16_t kTag = 0x8100;
constexpr std::uint16_t kIPv4 = 0x0800;
constexpr std::uint16_t kIPv6 = 0x86DD;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kTagSize = 4;
}  // namespace

std::size_t tFrameProcessorVLAN::PlainTaggedPacketStart(std::span<const std::uint8_t> Data,
                                                        std::uint16_t& EtherType) noexcept {
  ByteCursor cursor(Data);
  cursor.seek(12);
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
    if (!cursor.ok() || (versionAndLength >> 4) != 4 || (versionAndLength & 0x0F) < 5) return 0;
    if (totalLength < (versionAndLength & 0x0F) * 4u || totalLength != remaining) return 0;
    EtherType = kIPv4;
    return start;
  }
  if (type == kIPv6) {
    const std::uint8_t version = cursor.u8();
    cursor.skip(3);
    const std::uint16_t payloadLength = cursor.u16be();
    if (!cursor.ok() || (version >> 4) != 6 || payloadLength == 0 || std::size_t{payloadLength} + 40 != remaining)
      return 0;
    EtherType = kIPv6;
    return start;
  }
  return 0;
}

void tFrameProcessorVLAN::Rebuild(tFrameContext& Context, std::size_t EthernetStart, std::uint16_t EtherType,
                                  std::size_t InnerStart, std::size_t End, bool AppendFCS, bool WrongFCS) {
  tRawFrame& frame = Context.Frame();
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::uint8_t type[2] = {static_cast<std::uint8_t>(EtherType >> 8), static_cast<std::uint8_t>(EtherType & 0xFF)};
  if (!AppendFCS && End == data.size() && InnerStart >= EthernetStart + 14 && data[InnerStart - 2] == type[0] && data[InnerStart - 1] == type[1]) {
    // The last tag ends in the ether type the frame gets: the tags before it and whatever
    // came before the Ethernet header are cut out of the frame where it stands.
    const std::size_t tags = InnerStart - 2 - (EthernetStart + 12);
    if (frame.EraseBytes(EthernetStart + 12, tags) && frame.EraseBytes(0, EthernetStart)) {
      Context.ForgetParse();
      return;
    }
  }
  if (!AppendFCS) {
    // Copied once, straight into the new frame.
    const std::span<const std::uint8_t> pieces[] = {data.subspan(EthernetStart, 12), type,
                                                    data.subspan(InnerStart, End - InnerStart)};
    Replace(Context, BuildEditedFrame(frame, pieces, frame.LinkType(), FramesProcessed()));
    return;
  }
  bytes_.clear();
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(EthernetStart),
                data.begin() + static_cast<std::ptrdiff_t>(EthernetStart + 12));
  AppendEtherType(bytes_, EtherType);
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(InnerStart),
                data.begin() + static_cast<std::ptrdiff_t>(End));
  AppendFrameCheckSequence(bytes_, 0, WrongFCS);
  Replace(Context, BuildEditedFrame(frame, bytes_, frame.LinkType(), FramesProcessed()));
}

void tFrameProcessorVLAN::Replace(tFrameContext& Context, std::unique_ptr<tRawFrame> Edited) {
  if (!Edited) {
    ReportProcessingError(EditedFrameTooLargeText(Context.Frame()));
    return;
  }
  Context.ReplaceFrame(std::move(Edited));
}

tFrameVerdict tFrameProcessorVLAN::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  // The output starts with the Ethernet header before the tags; only on an Ethernet link is
  // that a frame of the same link type.
  if (frame.LinkType() != 1) return fvPassOn;
  const std::span<const std::uint8_t> data = frame.Bytes();
  if (!Context.HasParse()) {
    std::uint16_t etherType = 0;
    const std::size_t packet = PlainTaggedPacketStart(data, etherType);
    if (packet != 0) {
      Rebuild(Context, 0, etherType, packet, data.size(), false, false);
      return fvPassOn;
    }
  }

  // Tags and the frame check sequence are known after layer 3.
  const tParseMaster& master = Context.Parse(ppmUpToLayer3);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t first = 0;
  while (first < chain.size() && !IsVLANTagCode(chain[first].Anchor.HeaderType)) ++first;
  if (first == chain.size() || first == 0) return fvPassOn;
  const tParseEntry& ethernet = chain[first - 1];
  if (!IsEthernetCode(ethernet.Anchor.HeaderType)) return fvPassOn;
  std::size_t last = first;
  while (last + 1 < chain.size() && IsVLANTagCode(chain[last + 1].Anchor.HeaderType)) ++last;
  if (last + 1 == chain.size()) return fvPassOn;

  const std::size_t ethStart = ethernet.Anchor.Offset;
  const std::size_t innerStart = chain[last + 1].Anchor.Offset;
  const std::size_t end = BytesBeforeFCS(master);
  if (ethStart + 12 > data.size() || innerStart > end) return fvPassOn;
  const auto& lastTag = ParserAs<pk802dot1q>(*chain[last].Parser);
  Rebuild(Context, ethStart, lastTag.EtherType(), innerStart, end, master.HasEthernetFCS(),
          !master.EthernetFSCCorrect());
  return fvPassOn;
}

}  // namespace vvd
