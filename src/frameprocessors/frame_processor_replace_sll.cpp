#include "frameprocessors/frame_processor_replace_sll.h"

#include <string>

#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

tFrameVerdict tFrameProcessorReplaceSLL::CannotReplace(const tRawFrame& Frame) {
  ReportProcessingError("Error: parsing failed, cannot process frame #" + std::to_string(Frame.FileFrameID()));
  return fvPassOn;
}

tFrameVerdict tFrameProcessorReplaceSLL::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  if (frame.LinkType() != 113) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmParseAll);
  const std::span<const tParseEntry> chain = master.ParseChain();
  // A frame of this link type starts with the cooked header: when that could not be read (cut
  // short), no Ethernet header can be made of it, and the caller must hear of it.
  if (chain.empty() || chain.front().Anchor.HeaderType != htLinuxCooked) return CannotReplace(frame);
  const auto& cooked = ParserAs<pkLinuxSLL>(*chain.front().Parser);
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t payloadStart = std::size_t{chain.front().Anchor.Offset} + cooked.LayerSize();
  if (payloadStart > data.size() || cooked.LayerSize() == 0) return CannotReplace(frame);

  const tMACAddress& source = cooked.LinkLayerAddressLength() == 6 && !priv_ForceMACReplacement
                                  ? cooked.MACAddress()
                                  : priv_ReplacementMACAddress;
  tMACAddress destination = priv_ReplacementMACAddress;
  if (cooked.PacketType() == sptBroadcast) destination.RangeBytes.fill(0xFF);
  std::uint16_t etherType = cooked.ProtocolType();
  if (priv_ReplaceEtherType && std::int32_t{etherType} == priv_OriginalEthertype)
    etherType = static_cast<std::uint16_t>(priv_ReplacementEthertype);

  bytes_.clear();
  bytes_.insert(bytes_.end(), destination.RangeBytes.begin(), destination.RangeBytes.end());
  bytes_.insert(bytes_.end(), source.RangeBytes.begin(), source.RangeBytes.end());
  if (cooked.ContainsVLANInfo()) {
    const t802dot1qData& tag = cooked.VLANInfo();
    AppendEtherType(bytes_, 0x8100);
    AppendEtherType(bytes_, static_cast<std::uint16_t>((tag.priority & 0x7u) << 13 | (tag.cfi ? 1u : 0u) << 12 |
                                                       (tag.vlanid & 0xFFFu)));
  }
  AppendEtherType(bytes_, etherType);
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(payloadStart), data.end());

  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, 1, FramesProcessed());
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return fvPassOn;
  }
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
