#include "parser/upper_layer_search.h"

#include <array>

#include "base/byte_cursor.h"
#include "parser/header_layouts.h"

namespace vvd {
namespace {

// IP protocol numbers stepped over or found.
constexpr std::uint8_t kHopByHop = 0;
constexpr std::uint8_t kRouting = 43;
constexpr std::uint8_t kFragment = 44;
constexpr std::uint8_t kAuthentication = 51;
constexpr std::uint8_t kDestinationOptions = 60;
constexpr std::uint8_t kPIM = 103;
constexpr std::uint8_t kOSPF = 89;

// Where the checksum of each protocol with a pseudo-header checksum lies.
struct tChecksumPlace {
  std::uint8_t Protocol;
  std::uint8_t Offset;
  bool IPv6Only;  // over IPv4 its checksum does not cover a pseudo header
};
constexpr std::array<tChecksumPlace, 8> kChecksumPlaces{{
    {6, layout::TCP::Checksum::Offset, false},
    {17, layout::UDP::Checksum::Offset, false},
    {33, 6, false},    // DCCP
    {136, 6, false},   // UDP-Lite
    {58, layout::ICMP::Checksum::Offset, true},
    {kPIM, 2, true},   // PIM version 2
    {kOSPF, 12, true}, // OSPFv3
    {135, 4, true},    // Mobility Header
}};

constexpr std::uint8_t kHomeAddressOption = 0xC9;
constexpr std::uint8_t kPad1Option = 0;
constexpr std::uint32_t kIPv6AddressSize = 16;
// Routing header: the fixed part before the type-specific data (next header, length, type,
// segments left, four more bytes).
constexpr std::uint32_t kRoutingFixedPart = 8;

// The offset (in the header) of a home-address option's address among a destination-options
// header's options, if one is there.
std::optional<std::uint32_t> HomeAddressIn(ByteCursor options, std::uint32_t headerStart) {
  while (!options.atEnd()) {
    const std::uint64_t at = options.position();
    const std::uint8_t type = options.u8();
    if (type == kPad1Option) continue;
    const std::uint8_t length = options.u8();
    if (!options.ok()) return std::nullopt;
    if (type == kHomeAddressOption && length == kIPv6AddressSize && options.has(length))
      return static_cast<std::uint32_t>(headerStart + at + 2);
    if (!options.skip(length)) return std::nullopt;
  }
  return std::nullopt;
}

// Where a routing header with segments left holds its final destination: routing types 0 (the
// last of its addresses), 2 (its one address) and 4 (segment list entry 0, RFC 8754).
std::optional<std::uint32_t> FinalDestinationIn(std::uint8_t type, std::uint32_t headerSize, std::uint32_t headerStart) {
  if (headerSize < kRoutingFixedPart + kIPv6AddressSize) return std::nullopt;
  const std::uint32_t addresses = (headerSize - kRoutingFixedPart) / kIPv6AddressSize;
  switch (type) {
    case 0: return headerStart + kRoutingFixedPart + (addresses - 1) * kIPv6AddressSize;
    case 2:
    case 4: return headerStart + kRoutingFixedPart;
    default: return std::nullopt;
  }
}

}  // namespace

tUpperLayer FindUpperLayer(std::span<const std::uint8_t> Bytes, std::uint8_t NextHeader, bool IPv6) noexcept {
  tUpperLayer found;
  ByteCursor cursor(Bytes);
  std::uint8_t next = NextHeader;
  for (;;) {
    const auto at = static_cast<std::uint32_t>(cursor.position());
    const bool optionsHeader = IPv6 && (next == kHopByHop || next == kDestinationOptions);
    if (optionsHeader || (IPv6 && (next == kRouting || next == kFragment)) || next == kAuthentication) {
      ByteCursor header = cursor;
      const std::uint8_t following = header.u8();
      const std::uint8_t length = header.u8();
      if (!header.ok()) {
        found.Found = ulNotCaptured;
        return found;
      }
      // Authentication headers count 4-byte words (RFC 4302), the others 8-byte ones.
      const std::uint32_t size = next == kAuthentication ? (std::uint32_t{length} + 2) * 4
                                 : next == kFragment      ? 8
                                                          : (std::uint32_t{length} + 1) * 8;
      ByteCursor body = cursor.sub(size);
      if (!cursor.ok()) {
        found.Found = ulNotCaptured;
        return found;
      }
      if (next == kFragment) {
        // Only the first fragment begins with the upper layer.
        if ((GetField<layout::IPv6Fragment::OffsetFlags>(body) >> layout::IPv6Fragment::kOffsetShift) != 0) return found;
        found.AfterFragmentHeader = true;
      } else if (next == kRouting) {
        body.skip(2);
        const std::uint8_t type = body.u8();
        const std::uint8_t segmentsLeft = body.u8();
        if (segmentsLeft > 0) {
          found.DestinationIsFinal = true;
          found.FinalDestinationOffset = FinalDestinationIn(type, size, at);
        }
      } else if (next == kDestinationOptions) {
        body.skip(2);
        if (const std::optional<std::uint32_t> home = HomeAddressIn(body, at)) {
          found.SourceIsHomeAddress = true;
          found.HomeAddressOffset = *home;
        }
      }
      next = following;
      continue;
    }
    const tChecksumPlace* place = nullptr;
    for (const tChecksumPlace& candidate : kChecksumPlaces)
      if (candidate.Protocol == next && (IPv6 || !candidate.IPv6Only)) place = &candidate;
    if (place == nullptr) return found;
    ByteCursor layer = cursor;
    const std::uint8_t first = layer.u8();
    if (!cursor.has(std::uint64_t{place->Offset} + 2)) {
      found.Found = ulNotCaptured;
      return found;
    }
    // PIM version 2 and OSPF version 3 only: the earlier versions have no pseudo header.
    if ((next == kPIM && (first >> 4) != 2) || (next == kOSPF && first != 3)) return found;
    found.Found = ulFound;
    found.Protocol = next;
    found.Offset = at;
    found.ChecksumOffset = at + place->Offset;
    return found;
  }
}

}  // namespace vvd
