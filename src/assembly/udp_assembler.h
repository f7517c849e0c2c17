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

#include "assembly/transport_assembler.h"
#include "parser/udp_parser.h"

namespace vvd {

class tUDPAssembler final : public tTransportAssembler<17> {
public:
  tUDPAssembler() noexcept = default;
  // The pseudo header of the enclosing IP layer and the payload (the bytes stay the caller's
  // and must outlive the assembly).
  tUDPAssembler(const tIPv4PseudoHeader& IPv4PseudoHeader, std::span<const std::uint8_t> UDPPayload) noexcept
      : tTransportAssembler(IPv4PseudoHeader, UDPPayload) {}
  tUDPAssembler(const tIPv6PseudoHeader& IPv6PseudoHeader, std::span<const std::uint8_t> UDPPayload) noexcept
      : tTransportAssembler(IPv6PseudoHeader, UDPPayload) {}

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

  // Ports and checksum from the parser; sets the keep mark.
  void CopyFromParser(const tUDPParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint16_t sourceport_ = 0;
  std::uint16_t destinationport_ = 0;
  std::uint16_t totallength_ = 0;
  std::int32_t forcedtotallength_ = -1;
};

}  // namespace vvd
