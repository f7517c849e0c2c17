#pragma once
// The edit stage "GRE": removes a GRE tunnel with the outer IP header. A tunnel carrying IP keeps
// the headers in front of the outer IP header (the link type stays), the type field that
// announced that header set to the carried IP version (an ether type, a PPP protocol, a
// loopback header's address family); one carrying an Ethernet frame (0x6558) or an ERSPAN
// mirror (type II, or type I without a header of its own) becomes the carried frame alone (link
// type Ethernet). A frame check sequence is computed anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: they carry neither IP nor Ethernet (or an
// ERSPAN mirror without one), the outer IP packet is a fragment, the outer IP header lies inside
// another tunnel, no type field announces it or the link header's field cannot name the carried IP
// version, or the frame is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorGRE : public tEditStage {
public:
  static constexpr const char* kName = "GRE";

  explicit tFrameProcessorGRE(std::string Name = kName) : tEditStage(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "GRE header"; }
};

}  // namespace vvd
