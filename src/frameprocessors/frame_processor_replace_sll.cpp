#include "frameprocessors/frame_processor_replace_sll.h"

#include <string>

#include "base/byte_cursor.h"
#include "frameprocessors/edit_frame_builder.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

namespace {
constexpr std::uint32_t kCooked = 113;
constexpr std::uint32_t kCookedV2 = 276;
// Version 2: protocol, reserved, interface index, ARP hardware type, packet type, address
// length, an address field of eight bytes.
constexpr std::size_t kCookedV2Size = 20;
constexpr std::size_t kCookedV2PacketType = 10;
constexpr std::uint8_t kBroadcast = 1;
}  // namespace

tFrameVerdict tFrameProcessorReplaceSLL::CannotReplace(const tRawFrame& Frame) {
  ReportProcessingError("Error: parsing failed, cannot process frame #" + std::to_string(Frame.FileFrameID()));
  return fvPassOn;
}

void tFrameProcessorReplaceSLL::AppendAddresses(bool Broadcast, const tMACAddress* Address) {
  const tMACAddress& source = Address != nullptr && !priv_ForceMACReplacement ? *Address : priv_ReplacementMACAddress;
  tMACAddress destination = priv_ReplacementMACAddress;
  if (Broadcast) destination.RangeBytes.fill(0xFF);
  bytes_.insert(bytes_.end(), destination.RangeBytes.begin(), destination.RangeBytes.end());
  bytes_.insert(bytes_.end(), source.RangeBytes.begin(), source.RangeBytes.end());
}

std::uint16_t tFrameProcessorReplaceSLL::EtherTypeOf(std::uint16_t Protocol) const noexcept {
  if (priv_ReplaceEtherType && std::int32_t{Protocol} == priv_OriginalEthertype)
    return static_cast<std::uint16_t>(priv_ReplacementEthertype);
  return Protocol;
}

tFrameVerdict tFrameProcessorReplaceSLL::ReplaceVersion2(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  const std::span<const std::uint8_t> data = frame.Bytes();
  if (data.size() < kCookedV2Size) return CannotReplace(frame);
  ByteCursor cursor(data);
  const std::uint16_t protocol = cursor.u16be();
  cursor.seek(kCookedV2PacketType);
  const std::uint8_t packetType = cursor.u8();
  const std::uint8_t addressLength = cursor.u8();
  tMACAddress address;
  cursor.copyTo(address.RangeBytes.data(), address.RangeBytes.size());
  if (!cursor.ok()) return CannotReplace(frame);
  bytes_.clear();
  AppendAddresses(packetType == kBroadcast, addressLength == 6 ? &address : nullptr);
  AppendEtherType(bytes_, EtherTypeOf(protocol));
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(kCookedV2Size), data.end());
  PutEdited(Context, 1);
  return fvPassOn;
}

tFrameVerdict tFrameProcessorReplaceSLL::GetProcessedFrame(tFrameContext& Context) {
  const tRawFrame& frame = Context.Frame();
  if (frame.LinkType() == kCookedV2) return ReplaceVersion2(Context);
  if (frame.LinkType() != kCooked) return fvPassOn;
  const tParseMaster& master = Context.Parse(ppmEdit);
  const std::span<const tParseEntry> chain = master.ParseChain();
  // A frame of this link type starts with the cooked header: when that could not be read (cut
  // short), no Ethernet header can be made of it, and the caller must hear of it.
  if (chain.empty() || chain.front().Anchor.HeaderType != htLinuxCooked) return CannotReplace(frame);
  const auto& cooked = ParserAs<pkLinuxSLL>(*chain.front().Parser);
  const std::span<const std::uint8_t> data = frame.Bytes();
  const std::size_t payloadStart = std::size_t{chain.front().Anchor.Offset} + cooked.LayerSize();
  if (payloadStart > data.size() || cooked.LayerSize() == 0) return CannotReplace(frame);

  bytes_.clear();
  AppendAddresses(cooked.PacketType() == sptBroadcast,
                  cooked.LinkLayerAddressLength() == 6 ? &cooked.MACAddress() : nullptr);
  if (cooked.ContainsVLANInfo()) {
    const t802dot1qData& tag = cooked.VLANInfo();
    AppendEtherType(bytes_, 0x8100);
    AppendEtherType(bytes_, static_cast<std::uint16_t>((tag.priority & 0x7u) << 13 | (tag.cfi ? 1u : 0u) << 12 |
                                                       (tag.vlanid & 0xFFFu)));
  }
  AppendEtherType(bytes_, EtherTypeOf(cooked.ProtocolType()));
  bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(payloadStart), data.end());
  PutEdited(Context, 1);
  return fvPassOn;
}

}  // namespace vvd
