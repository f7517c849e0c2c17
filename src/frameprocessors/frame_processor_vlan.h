#pragma once
// The edit stage "VLAN": removes every VLAN tag that follows an Ethernet header. The Ethernet
// type becomes the ether type of the last tag; a frame check sequence is computed anew (a
// wrong one stays wrong). Frames of other link types than Ethernet, frames whose first tag
// does not follow an Ethernet header and frames with nothing parsed after the tags pass
// unchanged.
#include <cstdint>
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
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
