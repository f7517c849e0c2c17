#pragma once
// What the TCP and UDP assemblers share: the checksum held or computed over the pseudo header
// of the enclosing IP layer, and the payload the checksum covers (the bytes stay the caller's
// and must outlive the assembly).
#include <cstdint>
#include <span>

#include "assembly/frame_assembler.h"
#include "base/checksums.h"

namespace vvd {

template <std::uint8_t Protocol>
class tTransportAssembler : public tFrameAssembler {
public:
  // The held checksum; setting it sets the keep mark and clears force-bad.
  std::uint16_t Checksum() const noexcept { return checksum_.Value; }
  void setChecksum(std::uint16_t value) noexcept {
    checksum_.setHeld(value);
    checksum_.ForceBad = false;
  }
  bool DoNotRecalculateCRC() const noexcept { return checksum_.Keep; }
  void setDoNotRecalculateCRC(bool value) noexcept { checksum_.Keep = value; }
  bool ForceBadCRC() const noexcept { return checksum_.ForceBad; }
  void setForceBadCRC(bool value) noexcept { checksum_.ForceBad = value; }

  // The pseudo header the checksum uses (its length is set while writing: the header and the
  // payload). The rebuild driver sets it from the enclosing IP layer.
  std::uint8_t IPLayerVersion() const noexcept { return iplayerversion_; }
  void setPseudoHeader(const tIPv4PseudoHeader& value) noexcept {
    iplayerversion_ = 4;
    ipv4pseudoheader_ = value;
    ipv4pseudoheader_.Protocol = Protocol;
  }
  void setPseudoHeader(const tIPv6PseudoHeader& value) noexcept {
    iplayerversion_ = 6;
    ipv6pseudoheader_ = value;
    ipv6pseudoheader_.NextHeader = Protocol;
  }
  void setPayload(std::span<const std::uint8_t> value) noexcept { payload_ = value; }

protected:
  tTransportAssembler() noexcept = default;
  template <class PseudoHeader>
  tTransportAssembler(const PseudoHeader& Header, std::span<const std::uint8_t> Payload) noexcept : payload_(Payload) {
    setPseudoHeader(Header);
  }
  std::span<const std::uint8_t> ownInnerBytes() const noexcept override { return payload_; }

  tAssemblerChecksum checksum_;
  std::span<const std::uint8_t> payload_;
  std::uint8_t iplayerversion_ = 0;
  tIPv4PseudoHeader ipv4pseudoheader_;
  tIPv6PseudoHeader ipv6pseudoheader_;
};

}  // namespace vvd
