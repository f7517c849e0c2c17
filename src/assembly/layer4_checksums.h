#pragma once
// Checksums of a layer whose header and carried bytes lie apart: the header as the assembler
// wrote it and the bytes behind it (already written, or the payload it was given). Both parts
// start at an even offset of the message (TCP and UDP headers and the ICMP headers that carry
// a payload have even lengths), so their sums add up to the sum over the message.
#include <cstdint>
#include <span>

#include "base/checksums.h"

namespace vvd {

// The checksum over the header and the bytes behind it, from the checksum over the header
// alone (computed with the pseudo header, the checksum field counted as zero).
inline std::uint16_t ExtendChecksum(std::uint16_t headerChecksum, std::span<const std::uint8_t> behind) noexcept {
  std::uint32_t sum = static_cast<std::uint16_t>(~headerChecksum);
  sum += OnesComplementSum(behind);
  sum = (sum & 0xFFFFu) + (sum >> 16);
  sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The same for UDP, where a computed 0 is sent as 0xFFFF (0 means "no checksum").
inline std::uint16_t ExtendUDPChecksum(std::uint16_t headerChecksum, std::span<const std::uint8_t> behind) noexcept {
  const std::uint16_t result = ExtendChecksum(headerChecksum, behind);
  return result == 0 ? std::uint16_t{0xFFFF} : result;
}

}  // namespace vvd
