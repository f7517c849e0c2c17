#pragma once
// The UDP parser: the 8-byte header, the datagram bytes for the checksum that the parse master
// verifies, and the recognition of RTPS payloads by their first bytes. Every other payload is
// left to the parse master's port rules.
//
// Created with the section length: the IP payload length. The last offset is the section's
// last byte inside the captured data: min(captured length, FrameOffset + section length) - 1.
//
// Results (OSI layer 4, LayerSize 8):
//   prSuccess              header decoded, the datagram can be checksummed
//   prFailUndersize        fewer than 8 captured bytes
//   prFailPayloadTruncated the frame is sliced or the Length bytes are not all captured; the
//                          layer is kept and UDPSectionBytes() is empty
// Next header at +8: 59 when Length <= 8 or nothing follows the header in the captured data;
// 0x20001 (RTPS) when at least six payload bytes lie inside the section and the first four are
// "RTPS"; else 0xFFFFC (the parse master chooses by port).
#include <cstdint>
#include <span>

#include "base/checksums.h"
#include "parser/frame_parser.h"

namespace vvd {

class tUDPParser final : public tFrameParser {
public:
  // sectionLength: the IP payload length of the packet that carries the datagram.
  tUDPParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
             std::uint64_t frameIndex, std::uint32_t sectionLength) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex),
        sectionlen_(sectionLength),
        lastoffset_(sectionLastOffset(sectionLength)) {}

  std::uint16_t SourcePort() const noexcept { return sourceport_; }
  std::uint16_t DestinationPort() const noexcept { return destinationport_; }
  // The length field: header and data in bytes, as on the wire.
  std::uint16_t Length() const noexcept { return length_; }
  std::uint16_t Checksum() const noexcept { return crc_; }
  std::uint32_t SectionLength() const noexcept { return sectionlen_; }
  // The section's last byte inside the captured data (below FrameOffset when none is).
  std::int64_t LastOffset() const noexcept { return lastoffset_; }
  // Source port in the low 16 bits, destination port in the high 16 bits.
  std::uint32_t PortPair() const noexcept {
    return std::uint32_t{sourceport_} + (std::uint32_t{destinationport_} << 16);
  }

  // The Length bytes from the header's start when they can be checksummed, else empty.
  std::span<const std::uint8_t> UDPSectionBytes() const noexcept { return frameSpan(FrameOffset(), sectionwordslen_); }
  tBufferWords UDPSectionAsWordBuffer() const { return BytesToBufferWords(UDPSectionBytes()); }
  // The checksum the datagram should carry (over UDPSectionBytes(); 0xFFFF for a sum of 0).
  std::uint16_t CalculatedChecksum(const tIPv4PseudoHeader& pseudo) const noexcept {
    return UDPChecksumIPv4(pseudo, UDPSectionBytes());
  }
  std::uint16_t CalculatedChecksum(const tIPv6PseudoHeader& pseudo) const noexcept {
    return UDPChecksumIPv6(pseudo, UDPSectionBytes());
  }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint32_t sectionlen_ = 0;
  std::int64_t lastoffset_ = -1;
  std::uint16_t sourceport_ = 0;
  std::uint16_t destinationport_ = 0;
  std::uint16_t length_ = 0;
  std::uint16_t crc_ = 0;
  std::uint32_t sectionwordslen_ = 0;
};

}  // namespace vvd
