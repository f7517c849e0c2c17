#pragma once
// The edit stage "MPLS": removes the MPLS label stack that follows a header whose type field
// announces it (Ethernet, a VLAN tag, a Linux cooked header, and the link headers the edit's
// parse reads: a PPP protocol 0x0281 or 0x0283, also in a PPPoE session, Cisco HDLC). A stack
// that carries IP leaves that field naming the IP version (0x0800 or 0x86DD; on PPP 0x0021 or
// 0x0057) before the IP packet (the headers before it stay, and the link type; a PPPoE
// session's payload length counts the shims no more); a stack that carries an Ethernet
// pseudowire becomes the carried Ethernet frame alone (link type Ethernet), and a pseudowire
// that carries another one gives its frame alone in the next round (edit_stage.h). A frame
// check sequence is computed anew (a wrong one stays wrong).
//
// Stacks that stay are counted (FramesLeftTexts) by why: they carry neither IP nor Ethernet, an
// IP fragment holds them, they lie inside a tunnel (after an IP layer, whose lengths count
// them), no type field announces them, the PPPoE session's length does not count them, or the
// frame is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorMPLS : public tEditStage {
public:
  static constexpr const char* kName = "MPLS";

  explicit tFrameProcessorMPLS(std::string Name = kName) : tEditStage(std::move(Name)) {}

protected:
  void EditOnce(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "MPLS shims"; }
};

}  // namespace vvd
