#pragma once
// The edit stage "GTPu": removes a GTP-U tunnel with the outer IP and UDP headers (and any VLAN
// tags) from Ethernet and Linux cooked frames whose parse holds at least two IP layers. The
// link header stays, its ether type or protocol type set to the carried IP version. Tunnels
// with extension headers or a payload other than IP pass unchanged, as does everything else.
// A frame check sequence is computed anew (a wrong one stays wrong).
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

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
