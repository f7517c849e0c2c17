#pragma once
// The edit stage "MPLS": removes the MPLS label stack that follows an Ethernet header. A stack
// that carries IP becomes the Ethernet header (its type 0x0800 or 0x86DD) and the IP packet; a
// stack that carries an Ethernet pseudowire becomes the carried Ethernet frame alone. A frame
// check sequence is computed anew (a wrong one stays wrong). Frames of other link types than
// Ethernet, stacks not preceded by an Ethernet header (a VLAN tag, a cooked header) and
// stacks that carry anything else pass unchanged.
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

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
