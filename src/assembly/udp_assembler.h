#pragma once
// The UDP assembler: the 8-byte header and its checksum over the pseudo header of the
// enclosing IP layer, the header and the datagram's payload (read for the checksum only).
//
// Length: 8 + the payload written, unless the caller sets one (the rebuild driver sets the
// parsed length changed by as much as the payload changed, so a datagram captured short keeps
// its length). Checksum: CopyFromParser keeps the parser's value until DoNotRecalculateCRC is
// cleared; a computed 0 is written as 0xFFFF. With ForceBadCRC over IPv4 the written value is
// wrong and never 0, which would mean "no checksum" and hide the error.
#include <cstdint>
#include <span>

#include "assembly/frame_assembler.h"
#include "base/checksums.h"
#include "parser/udp_parser.h"

namespace vvd {

class tUDPAssembler final : public tFrameAssembler {
public:
  tUDPAssembler() noexcept = default;
  // The pseudo header of the enclosing IP layer and the payload (the bytes stay the caller's
  // and must outlive the assembly).
  tUDPAssembler(const tIPv4PseudoHeader& IPv4PseudoHeader, std::span<const std::uint8_t> UDPPayload) noexcept;
  tUDPAssembler(const tIPv6PseudoHeader& IPv6PseudoHeader, std::span<const std::uint8_t> UDPPayload) noexcept;

  std::uint16_t SourcePort() const noexcept { return sourceport_; }
  void setSourcePort(std::uint16_t value) noexcept { sourceport_ = value; }
  std::uint16_t DestinationPort() const noexcept { return destinationport_; }
  void setDestinationPort(std::uint16_t value) noexcept { destinationport_ = value; }
  // The length written by the last assembly.
  std::uint16_t TotalLength() const noexcept { return totallength_; }
  // A length to write instead of 8 + the payload (-1: none, the length is computed).
  std::int32_t ForcedTotalLength() const noexcept { return forcedtotallength_; }
  void setTotalLength(std::uint16_t value) noexcept { forcedtotallength_ = value; }
  void clearTotalLength() noexcept { forcedtotallength_ = -1; }

  std::uint16_t Checksum() const noexcept { return checksum_.Value; }
  // Stores the value, sets the keep mark and clears force-bad.
  void setChecksum(std::uint16_t value) noexcept;
  bool DoNotRecalculateCRC() const noexcept { return checksum_.Keep; }
  void setDoNotRecalculateCRC(bool value) noexcept { checksum_.Keep = value; }
  bool ForceBadCRC() const noexcept { return checksum_.ForceBad; }
  void setForceBadCRC(bool value) noexcept { checksum_.ForceBad = value; }

  std::uint8_t IPLayerVersion() const noexcept { return iplayerversion_; }
  void setPseudoHeader(const tIPv4PseudoHeader& value) noexcept;
  void setPseudoHeader(const tIPv6PseudoHeader& value) noexcept;
  void setPayload(std::span<const std::uint8_t> value) noexcept { payload_ = value; }

  // Ports and checksum from the parser; sets the keep mark.
  void CopyFromParser(const tUDPParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;
  std::span<const std::uint8_t> ownInnerBytes() const noexcept override { return payload_; }

private:
  std::uint16_t sourceport_ = 0;
  std::uint16_t destinationport_ = 0;
  std::uint16_t totallength_ = 0;
  std::int32_t forcedtotallength_ = -1;
  tAssemblerChecksum checksum_;
  std::span<const std::uint8_t> payload_;
  std::uint8_t iplayerversion_ = 0;
  tIPv4PseudoHeader ipv4pseudoheader_;
  tIPv6PseudoHeader ipv6pseudoheader_;
};

}  // namespace vvd
