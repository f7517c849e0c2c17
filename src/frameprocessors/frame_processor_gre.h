#pragma once
// The edit stage "GRE": removes a GRE tunnel with the outer IP header. A tunnel carrying IP or
// MPLS keeps the headers in front of the outer IP header (the link type stays), the type field
// that announced that header set to what the tunnel carried (an ether type, a PPP protocol, a
// loopback header's address family; a PPPoE session's payload length counts the tunnel's headers
// no more); one carrying an Ethernet frame (0x6558) or an ERSPAN mirror (type II, or type I
// without a header of its own) becomes the carried frame alone (link type Ethernet). A tunnel
// inside a tunnel goes in the next round (edit_stage.h). A frame check sequence is computed
// anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: they carry neither IP, MPLS nor
// Ethernet (or an ERSPAN mirror without one), the outer IP packet is a fragment, the outer IP
// header lies inside another tunnel, no type field announces it or the link header's field
// cannot name what the tunnel carried, the PPPoE session's length does not count the tunnel, or
// the frame is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorGRE : public tEditStage {
public:
  static constexpr const char* kName = "GRE";

  explicit tFrameProcessorGRE(std::string Name = kName) : tEditStage(std::move(Name)) {}

protected:
  void EditOnce(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "GRE header"; }
};

}  // namespace vvd
