#pragma once
// The edit stage "Juniper": removes the Juniper capture header (link type 178). What follows it
// becomes a frame of its own link type: Ethernet (1), raw IPv4 (228) or raw IPv6 (229). When
// the capture stripped the layer-2 header and AddPseudoL2Header is not plmNone, a pseudo
// Ethernet header (zero addresses, ether type of the IP version) goes in front and the frame
// becomes Ethernet; plmWithFrameComment also says so in a frame comment. The header's direction
// goes into the packet flags. A frame whose header cannot be read (cut short, without its magic)
// or with nothing after it is reported ("Error: parsing failed, cannot process frame #<index>")
// and passes unchanged; one whose content has no link type of its own (neither IP nor Ethernet)
// passes unchanged and is counted (FramesLeftTexts).
#include <cstdint>
#include <vector>

#include "base/base_enums.h"
#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorJuniper : public tEditStage {
public:
  static constexpr const char* kName = "Juniper";
  static constexpr const char* kPseudoHeaderComment = "Pseudo L2 header added by Corvane";

  explicit tFrameProcessorJuniper(std::string Name = kName) : tEditStage(std::move(Name)) {}

  tPseudoL2HeaderMode AddPseudoL2Header() const noexcept { return priv_AddPseudoL2Header; }
  void setAddPseudoL2Header(tPseudoL2HeaderMode Value) noexcept { priv_AddPseudoL2Header = Value; }

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "Juniper header"; }

private:
  // Reports a frame whose header cannot be taken out and passes it on as it is.
  tFrameVerdict CannotRemove(const tRawFrame& Frame);

  tPseudoL2HeaderMode priv_AddPseudoL2Header = plmNone;
};

}  // namespace vvd
