#pragma once
// The checksum of an upper layer in an IP payload that no parser decodes, found without decoding
// what stands before it: IPv6 extension headers (hop-by-hop and destination options, a routing
// header, the fragment header of a first fragment) and authentication headers are stepped over
// by their next-header and length fields only, and they stay payload. A rewrite that changes the
// addresses of the IP layer moves such a checksum by them, as it moves those of decoded layers.
//
// The upper layers found are the protocols whose checksum covers the IP pseudo header: TCP,
// UDP, UDP-Lite and DCCP over IPv4 and IPv6, and over IPv6 also ICMPv6, the Mobility Header,
// PIM (version 2) and OSPFv3.
//
// The pseudo header does not always take the IP header's addresses (RFC 8200 section 8.1, RFC
// 6275 section 11.3.1): a routing header with segments left names the final destination, which
// is the pseudo header's destination; a destination option of type 0xC9 (home address) names
// the home address, which is its source. Where such an address lies is given, so that a caller
// that computes the checksum anew can read it; for a routing header of a type whose addresses
// are not plain (other than 0, 2 and 4) it is not known.
//
// Everything is read through a bounded cursor: a header whose length runs past the bytes ends
// the search as not captured, so does an upper layer cut before its checksum field. The search
// is linear in the bytes (every header it steps over is at least 8 bytes long).
#include <cstdint>
#include <optional>
#include <span>

namespace vvd {

enum class tUpperLayerFound : std::uint8_t {
  ulNone,         // no checksum over the pseudo header follows (no next header, ESP, a tunnel,
                  // another protocol, the fragment header of a later fragment)
  ulFound,        // the upper layer and its checksum field lie in the bytes
  ulNotCaptured,  // the headers or the upper layer's checksum field run past the bytes
};
using enum tUpperLayerFound;

struct tUpperLayer {
  tUpperLayerFound Found = ulNone;
  std::uint8_t Protocol = 0;
  // Offsets in the bytes searched: where the upper layer and its checksum field begin.
  std::uint32_t Offset = 0;
  std::uint32_t ChecksumOffset = 0;
  // A home-address option stands for the pseudo header's source; its 16 bytes at that offset.
  bool SourceIsHomeAddress = false;
  std::uint32_t HomeAddressOffset = 0;
  // A routing header with segments left stands for the pseudo header's destination; its final
  // destination's 16 bytes at that offset, where the routing type says where they lie.
  bool DestinationIsFinal = false;
  std::optional<std::uint32_t> FinalDestinationOffset;
  // A fragment header (offset 0) stands before the upper layer: the message goes on in later
  // fragments.
  bool AfterFragmentHeader = false;
};

// Bytes: the IP payload as captured, from its first byte; NextHeader: the IP layer's protocol
// (IPv4) or next header (IPv6, or a fragment header's).
tUpperLayer FindUpperLayer(std::span<const std::uint8_t> Bytes, std::uint8_t NextHeader, bool IPv6) noexcept;

}  // namespace vvd
