#pragma once
// The edit stage "CAPWAP": turns a CAPWAP data frame that carries a native 802.11 frame with an
// LLC header into a pseudo Ethernet frame: zero addresses, the LLC's protocol type as ether
// type, then what the LLC header carried. Everything in front of it (the link headers, the
// outer IP and UDP headers, CAPWAP and the 802.11 header) goes. Only Ethernet frames whose
// parse holds exactly two IP layers are edited; everything else passes unchanged. A frame
// check sequence is computed anew (a wrong one stays wrong).
#include <cstdint>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorCAPWAP : public tFrameProcessor {
public:
  static constexpr const char* kName = "CAPWAP";

  explicit tFrameProcessorCAPWAP(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
