#pragma once
// Helpers shared by several parsers: address fields read through a cursor, the DNS
// wire-format name reader, big-endian 32-bit access to a byte buffer of known length, and the
// VLAN tag values of a cooked-capture header.
#include <cstdint>
#include <span>

#include "base/byte_cursor.h"
#include "base/diagnostics.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "parser/frame_parser.h"

namespace vvd {

// Address fields in wire order. When the bytes are not all there the cursor fails, reads
// nothing and the address is all zero.
inline tMACAddress ReadMACAddress(ByteCursor& cursor) noexcept {
  tMACAddress address;
  cursor.copyTo(address.RangeBytes.data(), address.RangeBytes.size());
  return address;
}
inline tIPv4Address ReadIPv4Address(ByteCursor& cursor, std::uint8_t prefixLength = 32) noexcept {
  tIPv4Address address;
  address.ValueAsLong = cursor.u32be();
  address.MaskBitCount = prefixLength;
  return address;
}
inline tIPv6Address ReadIPv6Address(ByteCursor& cursor, std::uint8_t prefixLength = 64) noexcept {
  tIPv6Address address;
  if (cursor.has(16))
    for (auto& word : address.ValueAsWordStruct) word = cursor.u16be();
  else
    cursor.skip(16);  // marks the failure
  address.MaskBitCount = prefixLength;
  return address;
}

// What ReadDNSName found.
struct tFQDNResult {
  tFQDN Name;
  std::uint32_t OffsetIncrement = 0;  // bytes the encoded name occupies at its start position
  tParseResult ParseResult = prSuccess;
  tDiagnosticMsg Msg;  // empty (id 0) unless a problem was found
};

// Deepest chain of compression pointers followed; the read at depth kMaxDNSPointerDepth + 1
// fails with prFailParsingLoop.
inline constexpr int kMaxDNSPointerDepth = 5;

// Reads one DNS wire-format name starting at position (an index into data). The DNS message
// occupies messageLength bytes from messageBase; the name and every pointer target must lie
// inside the message and inside data (the captured bytes). Callers pass depth 0.
// Results: prSuccess; prFailOutOfBounds with message 201 (a pointer leaves the message) or
// 202 (a label or pointer runs past its end) or without a message (position outside the
// message); prFailParsingLoop with message 505 (pointers nested deeper than five). Label bytes
// are taken as they are on the wire, each label cut at a zero byte. Never throws but for
// allocation failure.
tFQDNResult ReadDNSName(std::span<const std::uint8_t> data, std::int64_t messageLength,
                        std::int64_t messageBase, std::int64_t position, int depth = 0);

// The four bytes at position of a buffer of length bytes as a big-endian number, and the
// writer of such a number. Both need 0 <= position and position + 4 <= length and throw
// InvalidArgumentError "Assertion failure (...)" otherwise.
std::uint32_t GetBigEndianLongword(const std::uint8_t* buffer, std::int64_t length, std::int64_t position);
void SetBigEndianLongword(std::uint8_t* buffer, std::int64_t length, std::int64_t position, std::uint32_t value);
inline std::uint32_t GetBigEndianLongword(std::span<const std::uint8_t> buffer, std::int64_t position) {
  return GetBigEndianLongword(buffer.data(), static_cast<std::int64_t>(buffer.size()), position);
}
inline void SetBigEndianLongword(std::span<std::uint8_t> buffer, std::int64_t position, std::uint32_t value) {
  SetBigEndianLongword(buffer.data(), static_cast<std::int64_t>(buffer.size()), position, value);
}

// The values of an 802.1Q tag control word.
struct t802dot1qData {
  std::uint8_t priority = 0;  // top 3 bits
  bool cfi = false;           // next bit
  std::uint32_t vlanid = 0;   // low 12 bits

  void initialize() noexcept { *this = t802dot1qData{}; }
  static t802dot1qData FromTagControl(std::uint16_t tci) noexcept {
    return {static_cast<std::uint8_t>(tci >> 13), (tci & 0x1000u) != 0, tci & 0x0FFFu};
  }
  // The tag control word. Priority and id are cut to their 3 and 12 bits, so that an id above
  // 4095 never changes the priority or CFI bits.
  std::uint16_t ToTagControl() const noexcept {
    return static_cast<std::uint16_t>((priority & 0x7u) << 13 | (cfi ? 0x1000u : 0u) | (vlanid & 0x0FFFu));
  }
  friend bool operator==(const t802dot1qData&, const t802dot1qData&) = default;
};

}  // namespace vvd
