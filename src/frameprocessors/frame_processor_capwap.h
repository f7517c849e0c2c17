#pragma once
// The edit stage "CAPWAP": removes a CAPWAP data tunnel with everything in front of it (the link
// headers, the outer IP and UDP headers). A native 802.11 frame with an LLC header that names an
// ether type (SNAP) becomes a pseudo Ethernet frame: zero addresses, that ether type, then what
// the LLC header carried. An 802.3 frame becomes the carried Ethernet frame alone. Either is of
// link type Ethernet. A frame check sequence is computed anew (a wrong one stays wrong).
//
// Tunnels that stay are counted (FramesLeftTexts) by why: the 802.11 frame names no ether type (no
// LLC header with SNAP: management and control frames, protected frames), nothing follows the
// CAPWAP header (a keep-alive), another tunnel holds its outer IP header (the carried frame
// alone would take that tunnel away too; it goes first when its step is on, see edit_stage.h),
// or the frame is cut short.
#include <cstdint>
#include <vector>

#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorCAPWAP : public tEditStage {
public:
  static constexpr const char* kName = "CAPWAP";

  explicit tFrameProcessorCAPWAP(std::string Name = kName) : tEditStage(std::move(Name)) {}

protected:
  void EditOnce(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "CAPWAP header"; }
};

}  // namespace vvd
