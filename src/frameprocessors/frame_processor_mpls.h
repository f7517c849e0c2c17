#pragma once
// The edit stage "MPLS": removes the MPLS label stack that follows a header whose type field
// announces it (Ethernet, a VLAN tag, a Linux cooked header). A stack that carries IP leaves
// that header with the type 0x0800 or 0x86DD before the IP packet (the headers before it stay,
// and the link type); a stack that carries an Ethernet pseudowire becomes the carried Ethernet
// frame alone (link type Ethernet). A frame check sequence is computed anew (a wrong one stays
// wrong).
//
// Stacks that stay are counted (FramesLeftTexts) by why: they carry neither IP nor Ethernet, they lie
// inside a tunnel (after an IP layer, whose lengths count them), no type field announces them,
// or the frame is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorMPLS : public tFrameProcessor {
public:
  static constexpr const char* kName = "MPLS";

  explicit tFrameProcessorMPLS(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "MPLS shims"; }

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
