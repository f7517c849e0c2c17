#pragma once
// The edit stage "GTPu": removes a GTP-U tunnel with the outer IP and UDP headers (and any VLAN
// tags) from frames that begin with an Ethernet or Linux cooked header, or with a link header
// whose type field the edit's parse reads (PPP, Cisco HDLC, loopback, cooked header version 2),
// and hold an IP layer before the tunnel. The link header stays, its type field set to the
// carried IP version. A frame check sequence is computed anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: an IP fragment holds them, extension
// headers follow the GTP-U header, it carries no IP packet (a signalling message, an end
// marker), the frame does not begin with such a link header (raw IP, 802.11, a Juniper header)
// or its field cannot name the carried IP version, or it is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorGTPU : public tEditStage {
public:
  static constexpr const char* kName = "GTPu";

  explicit tFrameProcessorGTPU(std::string Name = kName) : tEditStage(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "GTP-U header"; }
};

}  // namespace vvd
