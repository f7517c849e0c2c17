#pragma once
// The edit stage "GTPu": removes a GTP-U tunnel with the outer IP and UDP headers and the VLAN
// tags right before them. The headers in front stay (the link type too), the type field that
// announced the outer IP header or the tags set to the carried IP version (an ether type, a PPP
// protocol, also in a PPPoE session, whose payload length then counts the removed headers no
// more, a loopback header's address family). A tunnel inside a tunnel goes in the next round
// (edit_stage.h). A frame check sequence is computed anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: an IP fragment holds them, extension
// headers follow the GTP-U header, it carries no IP packet (a signalling message, an end
// marker), another tunnel holds the outer IP header, no type field announces it (raw IP, a
// Juniper header without layer 2, MPLS shims before it) or the field cannot name the carried IP
// version, the PPPoE session's length does not count the tunnel, or the frame is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorGTPU : public tEditStage {
public:
  static constexpr const char* kName = "GTPu";

  explicit tFrameProcessorGTPU(std::string Name = kName) : tEditStage(std::move(Name)) {}

protected:
  void EditOnce(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "GTP-U header"; }
};

}  // namespace vvd
