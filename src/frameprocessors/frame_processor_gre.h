#pragma once
// The edit stage "GRE": removes a GRE tunnel with the outer IP header from Ethernet frames
// whose parse holds exactly two IP layers. A tunnel carrying IP keeps the link headers in
// front of the outer IP header, their last ether type set to the carried IP version; one
// carrying an Ethernet frame (0x6558) or an ERSPAN mirror becomes the carried frame alone. A
// frame check sequence is computed anew (a wrong one stays wrong). Everything else passes
// unchanged.
#include <cstdint>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorGRE : public tFrameProcessor {
public:
  static constexpr const char* kName = "GRE";

  explicit tFrameProcessorGRE(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
