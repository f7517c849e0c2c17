#pragma once
// The edit stage "ReplaceSLL": turns a Linux cooked-capture frame (link type 113, and version 2 of
// the header, link type 276) into an Ethernet frame (link type 1). The source address is the
// cooked header's six-byte address (or ReplacementMACAddress when the header has none or
// ForceMACReplacement is set); the destination is FF:FF:FF:FF:FF:FF for a broadcast and
// ReplacementMACAddress otherwise. The ether type is the cooked protocol type, or
// ReplacementEtherType in place of OriginalEtherType when ReplaceEtherType is set. A cooked
// header with VLAN information becomes an Ethernet header with an 802.1Q tag. Frames of other
// link types pass unchanged. A cooked frame whose header cannot be read (cut short) passes
// unchanged as well, and is reported through OnProcessingError ("Error: parsing failed, cannot
// process frame #<index>").
#include <cstdint>
#include <string>
#include <vector>

#include "base/mac_address.h"
#include "frameprocessors/edit_stage.h"

namespace vvd {

class tFrameProcessorReplaceSLL : public tEditStage {
public:
  static constexpr const char* kName = "ReplaceSLL";

  explicit tFrameProcessorReplaceSLL(std::string Name = kName) : tEditStage(std::move(Name)) {}

  bool ReplaceEtherType() const noexcept { return priv_ReplaceEtherType; }
  void setReplaceEtherType(bool Value) noexcept { priv_ReplaceEtherType = Value; }
  std::int32_t OriginalEtherType() const noexcept { return priv_OriginalEthertype; }
  void setOriginalEtherType(std::int32_t Value) noexcept { priv_OriginalEthertype = Value; }
  std::int32_t ReplacementEtherType() const noexcept { return priv_ReplacementEthertype; }
  void setReplacementEtherType(std::int32_t Value) noexcept { priv_ReplacementEthertype = Value; }
  const tMACAddress& ReplacementMACAddress() const noexcept { return priv_ReplacementMACAddress; }
  void setReplacementMACAddress(const tMACAddress& Value) noexcept { priv_ReplacementMACAddress = Value; }
  bool ForceMACReplacement() const noexcept { return priv_ForceMACReplacement; }
  void setForceMACReplacement(bool Value) noexcept { priv_ForceMACReplacement = Value; }

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  // Reports a cooked frame that cannot become Ethernet and passes it on as it is.
  tFrameVerdict CannotReplace(const tRawFrame& Frame);
  // Makes Ethernet of a frame with a cooked header of version 2.
  tFrameVerdict ReplaceVersion2(tFrameContext& Context);
  // Appends the destination and source address that replace a cooked header (Address: its
  // six-byte address, null when it has none).
  void AppendAddresses(bool Broadcast, const tMACAddress* Address);
  // The ether type that replaces a cooked protocol type.
  std::uint16_t EtherTypeOf(std::uint16_t Protocol) const noexcept;

  bool priv_ReplaceEtherType = false;
  std::int32_t priv_OriginalEthertype = 0;
  std::int32_t priv_ReplacementEthertype = 0;
  tMACAddress priv_ReplacementMACAddress;
  bool priv_ForceMACReplacement = false;
};

}  // namespace vvd
