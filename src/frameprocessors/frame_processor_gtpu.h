#pragma once
// The edit stage "GTPu": removes a GTP-U tunnel with the outer IP and UDP headers (and any VLAN
// tags) from Ethernet and Linux cooked frames whose parse holds at least two IP layers. The
// link header stays, its ether type or protocol type set to the carried IP version. A frame
// check sequence is computed anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: extension headers follow the GTP-U header,
// it carries no IP packet (a signalling message, an end marker), the frame does not begin with
// an Ethernet or Linux cooked header, or it is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorGTPU : public tFrameProcessor {
public:
  static constexpr const char* kName = "GTPu";

  explicit tFrameProcessorGTPU(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "GTP-U header"; }

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
