#pragma once
// The edit stage "GRE": removes a GRE tunnel with the outer IP header. A tunnel carrying IP keeps
// the headers in front of the outer IP header (the link type stays), the type field that
// announced that header set to the carried IP version; one carrying an Ethernet frame (0x6558)
// or an ERSPAN mirror becomes the carried frame alone (link type Ethernet). A frame check
// sequence is computed anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: they carry neither IP nor Ethernet (or an
// ERSPAN mirror without one), the outer IP header lies inside another tunnel, no type field
// announces it, or the frame is cut short.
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
  std::string_view KeptPart() const noexcept override { return "GRE header"; }

private:
  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
