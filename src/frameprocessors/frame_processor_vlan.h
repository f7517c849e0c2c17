#pragma once
// The edit stage "VLAN": removes every VLAN tag that follows an Ethernet header. The Ethernet
// type becomes the ether type of the last tag; a frame check sequence is computed anew (a
// wrong one stays wrong). Frames of other link types than Ethernet, frames whose first tag
// does not follow an Ethernet header and frames with nothing parsed after the tags pass
// unchanged.
//
// The common frame, Ethernet with 802.1Q tags over an IPv4 or IPv6 packet that fills the frame
// exactly (no padding, no frame check sequence), is recognised from its bytes without the
// shared parse: the parse would find the same layers and no trailer, so the result is the
// same. Every other frame goes through the parse.
//
// Without a new check sequence the tags (and whatever came before the Ethernet header) are cut
// out of the frame where it stands (tRawFrame::EraseBytes): no new frame, no copy of its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorVLAN : public tFrameProcessor {
public:
  static constexpr const char* kName = "VLAN";

  explicit tFrameProcessorVLAN(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  // The offset of the packet after the tags of such a frame, with its ether type; 0 when the
  // frame is not one.
  static std::size_t PlainTaggedPacketStart(std::span<const std::uint8_t> Data, std::uint16_t& EtherType) noexcept;
  // Makes the frame the Ethernet addresses at EthernetStart, EtherType and the bytes from
  // InnerStart to End (with a new frame check sequence when asked, wrong when asked): in place
  // when no sequence is added, else as a new frame.
  void Rebuild(tFrameContext& Context, std::size_t EthernetStart, std::uint16_t EtherType, std::size_t InnerStart,
               std::size_t End, bool AppendFCS, bool WrongFCS);
  // Puts Edited in the frame's place, or reports an edited frame too large (null).
  void Replace(tFrameContext& Context, std::unique_ptr<tRawFrame> Edited);

  std::vector<std::uint8_t> bytes_;  // the edited bytes before a new check sequence, reused from frame to frame
};

}  // namespace vvd
