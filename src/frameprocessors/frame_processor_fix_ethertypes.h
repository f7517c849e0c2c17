#pragma once
// The edit stage "FixEtherTypes": repairs Ethernet frames whose VLAN tag was written with a
// wrong Ethernet type. On a frame of which nothing after the Ethernet header was decoded, the
// word two bytes into the payload is where the ether type of a tag would be: an IP, ARP, RARP,
// MPLS or 0xAAAA type there makes the Ethernet type 0x8100, a tag type there makes it 0x88A8.
// Everything else passes unchanged (a frame check sequence is computed anew, a wrong one
// stays wrong).
#include <cstdint>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorFixEthertypes : public tFrameProcessor {
public:
  static constexpr const char* kName = "FixEtherTypes";

  explicit tFrameProcessorFixEthertypes(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
