#include "frameprocessors/frame_processor_fix_ethertypes.h"

#include "base/byte_cursor.h"
#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

namespace {

// The Ethernet type a frame should have had, judged by the word where a tag's ether type
// would be; 0 when the word says nothing.
std::uint16_t RepairedEtherType(std::uint16_t word) noexcept {
  switch (word) {
    case 0x0800: case 0x0806: case 0x8035: case 0x86DD: case 0x8847: case 0x8848: case 0xAAAA:
      return 0x8100;
    case 0x8100: case 0x88A8: case 0x9100: case 0x9200: case 0x9300:
      return 0x88A8;
    default:
      return 0;
  }
}

}  // namespace

tFrameVerdict tFrameProcessorFixEthertypes::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  if (frame.LinkType() != 1) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmEdit);
  // Only the Ethernet header decoded: with tags decoded the tags were recognised, and the
  // word after them is no longer where a tag's ether type lies.
  const std::span<const tParseEntry> chain = master.ParseChain();
  if (chain.size() != 1 || !IsEthernetCode(chain.front().Anchor.HeaderType) || chain.front().Anchor.Offset != 0)
    return fvPassOn;
  const auto& ethernet = ParserAs<pkEthernet>(*chain.front().Parser);
  if (ethernet.EtherTypeLength() == 0x8100) return fvPassOn;
  ByteCursor payload(master.RemainingPayload());
  if (!payload.has(4)) return fvPassOn;
  payload.seek(2);
  const std::uint16_t repaired = RepairedEtherType(payload.u16be());
  if (repaired == 0 || repaired == ethernet.EtherTypeLength()) return fvPassOn;

  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t end = BytesBeforeFCS(master);
  if (end < 14) return fvPassOn;
  bytes_.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(end));
  bytes_[12] = static_cast<std::uint8_t>(repaired >> 8);
  bytes_[13] = static_cast<std::uint8_t>(repaired & 0xFF);
  if (HasEditedFCS(master)) AppendFrameCheckSequence(bytes_, 0, !master.EthernetFSCCorrect());

  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, frame.LinkType());
  if (!edited) return fvPassOn;
  Context.ReplaceFrame(std::move(edited));
  return fvPassOn;
}

}  // namespace vvd
