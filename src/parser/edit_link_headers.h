#pragma once
// The link headers that the edit's parse (ppmEdit) reads besides the link types every parse
// decodes: the edit must find what it removes (VLAN tags, MPLS shims, tunnels) on every link
// whose header names what follows it, as an independent reader does. The other parses leave
// such frames as payload, and so keep what they have always stored and sanitised.
//
//   0    BSD loopback: an address family of four bytes in the byte order of the machine that
//        wrote the file (2 is IPv4; 10, 24, 28 and 30 are IPv6 on the systems that write it)
//   108  OpenBSD loopback: the same in network byte order
//   9    PPP: the address and control bytes FF 03 (may be left out), then the protocol (one
//        byte when its low byte is odd: the field was compressed): 0x0021 IPv4, 0x0057 IPv6,
//        0x0281 and 0x0283 MPLS
//   204  PPP with a direction byte in front
//   50   PPP in HDLC framing (FF 03 and the protocol), or Cisco HDLC (first byte 0x0F or 0x8F)
//   104  Cisco HDLC: address, control and an ether type
//   229  raw IPv6
//   276  Linux cooked header version 2: the protocol (an ether type) first, 20 bytes in all
//   51   PPPoE: a PPPoE session header (below) first
//
// Inside a frame the edit's parse also reads what the other parses leave as payload:
//   - a PPPoE session header after a header whose type field names it (ether type 0x8864, also
//     on the links above that name ether types): version and type 0x11, code 0, the session id,
//     the payload length (which counts the PPP protocol and what follows it), then the PPP
//     protocol as on a PPP link (0x0021 IPv4, 0x0057 IPv6, 0x0281 and 0x0283 MPLS);
//   - the customer's Ethernet frame of 802.1ah (provider backbone bridges) after a header whose
//     type field names it (ether type 0x88E7): four bytes of the I-tag (priority, flags, the
//     service instance), then the frame;
//   - the customer's Ethernet frame of Cisco FabricPath after a header whose type field names it
//     (ether type 0x8903): two bytes of the FabricPath tag (the forwarding tag and the time to
//     live), then the frame (with the outer addresses and the ether type, a FabricPath header
//     of 16 bytes);
//   - the Ethernet frame of a pseudowire without control word after the last MPLS label, where
//     the type field of an Ethernet header names MPLS, a VLAN tag of another kind than 0x8100,
//     a PPPoE session, an 802.1ah I-tag or FabricPath: the MPLS parser tells such a frame only
//     by the ether types of IP, ARP and 802.1Q there, and a pseudowire that carries another one
//     (or carried a tag the edit took out) names MPLS.
//
// Each rule names the field that announces what follows, so that an edit that cuts out what
// follows can name in it what then follows (see frameprocessors/edit_frame_builder.h); a PPPoE
// session also names the length that counts what follows it, which such a cut shortens.
#include <cstdint>
#include <optional>
#include <span>

#include "parser/frame_parser.h"

namespace vvd {

// How a link header's field names what follows it.
enum class tLinkTypeFieldKind : std::uint8_t {
  None,           // no field: the link type itself says it (raw IPv6)
  EtherType,      // two bytes, big-endian
  PPPProtocol,    // one or two bytes, a PPP protocol number
  AddressFamily,  // four bytes in either byte order
};

struct tEditLinkHeader {
  // What follows the link header; htUnknownPayload when the link type has no rule or the frame's
  // header names nothing the parsers decode.
  tProtocolAnchor Next{htUnknownPayload, 0};
  tLinkTypeFieldKind Kind = tLinkTypeFieldKind::None;
  std::uint32_t FieldOffset = 0;
  std::uint32_t FieldSize = 0;
  bool BigEndian = true;  // the field's byte order (an address family may be either)
  // A length of two bytes (big-endian) before the field that counts the bytes from its own end
  // on, the field's among them: a PPPoE session's payload length. None for other headers.
  std::optional<std::uint32_t> LengthOffset;
};

// Whether the edit's parse has a rule for frames of the link type that the other parses leave
// undecoded (the list above).
bool HasEditLinkHeader(std::uint32_t LinkType) noexcept;

// The link header of a frame of that link type with the captured bytes Data.
tEditLinkHeader EditLinkHeader(std::uint32_t LinkType, std::span<const std::uint8_t> Data) noexcept;

// The PPPoE session header at Offset of Data and the PPP protocol after it (see above): Next is
// htUnknownPayload when it is no session header, is cut short or its protocol names nothing
// the parsers decode.
tEditLinkHeader EditPPPoESession(std::span<const std::uint8_t> Data, std::uint32_t Offset) noexcept;

// What the edit's parse reads at Next instead of what the other parses do: the header after a
// PPPoE session header when Next is one (ether type 0x8864), the customer's frame after an
// 802.1ah I-tag (0x88E7) or a FabricPath tag (0x8903), else Next as it is.
tProtocolAnchor EditFollowingAnchor(std::span<const std::uint8_t> Data, tProtocolAnchor Next) noexcept;

// Whether the bytes at Offset, after the last MPLS label, are the Ethernet frame of a pseudowire
// without control word that the MPLS parser could not tell (see above).
bool EditPseudowireFollows(std::span<const std::uint8_t> Data, std::uint32_t Offset) noexcept;

// Whether a frame of the link type is decoded by the edit's parse: by the rule every parse
// follows (tParseMaster::FirstHeaderTypeOfLinkType) or by one of the list above.
bool EditDecodesLinkType(std::uint32_t LinkType) noexcept;

// The address family values that name IPv6 in a loopback header.
constexpr bool IsIPv6AddressFamily(std::uint32_t Value) noexcept {
  return Value == 10 || Value == 24 || Value == 28 || Value == 30;
}
inline constexpr std::uint32_t kAddressFamilyIPv4 = 2;

// The PPP protocol numbers of what the parsers decode after a PPP header.
inline constexpr std::uint16_t kPPPIPv4 = 0x0021;
inline constexpr std::uint16_t kPPPIPv6 = 0x0057;
inline constexpr std::uint16_t kPPPMPLSUnicast = 0x0281;
inline constexpr std::uint16_t kPPPMPLSMulticast = 0x0283;

// The ether types of a PPPoE session, of the I-tag of 802.1ah and of Cisco FabricPath.
inline constexpr std::uint16_t kEtherTypePPPoESession = 0x8864;
inline constexpr std::uint16_t kEtherTypeBackboneService = 0x88E7;
inline constexpr std::uint16_t kEtherTypeFabricPath = 0x8903;

// Whether the edit's parse reads further than the others where a header names Next (a PPPoE
// session, an 802.1ah I-tag, a FabricPath tag: EditFollowingAnchor).
constexpr bool EditReadsFurther(tHeaderType Next) noexcept {
  return Next == kEtherTypePPPoESession || Next == kEtherTypeBackboneService || Next == kEtherTypeFabricPath;
}

}  // namespace vvd
