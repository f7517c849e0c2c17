#include "parser/edit_link_headers.h"

#include "base/byte_cursor.h"
#include "parser/parse_master.h"

namespace vvd {

namespace {

constexpr std::uint32_t kNull = 0;
constexpr std::uint32_t kPPP = 9;
constexpr std::uint32_t kPPPoE = 51;
constexpr std::uint32_t kPPPHDLC = 50;
constexpr std::uint32_t kCiscoHDLC = 104;
constexpr std::uint32_t kLoop = 108;
constexpr std::uint32_t kPPPWithDirection = 204;
constexpr std::uint32_t kRawIPv6 = 229;
constexpr std::uint32_t kCookedV2 = 276;
constexpr std::uint32_t kCookedV2Size = 20;

tHeaderType PPPProtocolToHeaderType(std::uint16_t Protocol) noexcept {
  switch (Protocol) {
    case kPPPIPv4: return htIPv4;
    case kPPPIPv6: return htIPv6;
    case kPPPMPLSUnicast: return htMPLSUnicast;
    case kPPPMPLSMulticast: return htMPLSMulticast;
    default: return htUnknownPayload;
  }
}

// The PPP protocol field at At.
tEditLinkHeader PPPProtocolField(std::span<const std::uint8_t> Data, std::uint32_t At) noexcept {
  tEditLinkHeader header;
  ByteCursor cursor(Data);
  if (!cursor.seek(At) || !cursor.has(1)) return header;
  // A compressed field holds the low byte alone, which is odd; a full field's first byte is even.
  const bool compressed = (cursor.peekU8() & 1) != 0;
  const std::uint16_t protocol = compressed ? cursor.u8() : cursor.u16be();
  if (!cursor.ok()) return header;
  header.Kind = tLinkTypeFieldKind::PPPProtocol;
  header.FieldOffset = At;
  header.FieldSize = compressed ? 1 : 2;
  header.Next = {PPPProtocolToHeaderType(protocol), At + header.FieldSize};
  return header;
}

// A PPP frame from Start: FF 03 when present, then the protocol field.
tEditLinkHeader PPPHeader(std::span<const std::uint8_t> Data, std::uint32_t Start) noexcept {
  ByteCursor cursor(Data);
  if (!cursor.seek(Start) || !cursor.has(1)) return {};
  std::uint32_t at = Start;
  if (cursor.peekU8() == 0xFF) {
    if (!cursor.has(2) || cursor.peekU8(1) != 0x03) return {};
    at += 2;
  }
  return PPPProtocolField(Data, at);
}

// A Cisco HDLC frame: address, control, ether type.
tEditLinkHeader CiscoHDLCHeader(std::span<const std::uint8_t> Data) noexcept {
  tEditLinkHeader header;
  ByteCursor cursor(Data);
  cursor.seek(2);
  const std::uint16_t type = cursor.u16be();
  if (!cursor.ok()) return header;
  header.Kind = tLinkTypeFieldKind::EtherType;
  header.FieldOffset = 2;
  header.FieldSize = 2;
  header.Next = {EtherTypeToHeaderType(type), 4};
  return header;
}

// A loopback header: the address family in network order, or (BSD loopback) in either.
tEditLinkHeader LoopbackHeader(std::span<const std::uint8_t> Data, bool EitherOrder) noexcept {
  tEditLinkHeader header;
  ByteCursor cursor(Data);
  const std::uint32_t big = cursor.u32be();
  if (!cursor.ok()) return header;
  const std::uint32_t little = __builtin_bswap32(big);
  const auto familyCode = [](std::uint32_t value) {
    return value == kAddressFamilyIPv4 ? htIPv4 : IsIPv6AddressFamily(value) ? htIPv6 : htUnknownPayload;
  };
  header.Kind = tLinkTypeFieldKind::AddressFamily;
  header.FieldOffset = 0;
  header.FieldSize = 4;
  header.Next = {familyCode(big), 4};
  if (header.Next.HeaderType == htUnknownPayload && EitherOrder) {
    header.Next.HeaderType = familyCode(little);
    header.BigEndian = false;
  }
  return header;
}

// The PPPoE session header: version and type, code, session id, payload length.
constexpr std::uint32_t kPPPoESessionSize = 6;
constexpr std::uint8_t kPPPoEVersionAndType = 0x11;
constexpr std::uint8_t kPPPoESessionCode = 0x00;

// The I-tag of 802.1ah after its ether type: priority, flags and the service instance.
constexpr std::uint32_t kBackboneServiceTagSize = 4;
// The FabricPath tag after its ether type: the forwarding tag (10 bits) and the time to live.
constexpr std::uint32_t kFabricPathTagSize = 2;

// The ether types after the last MPLS label that tell the Ethernet frame of a pseudowire without
// control word besides those the MPLS parser knows (IPv4, ARP, RARP, 0x8100, IPv6).
constexpr bool NamesPseudowireContent(std::uint16_t EtherType) noexcept {
  return EtherType == htMPLSUnicast || EtherType == htMPLSMulticast || EtherType == htVLAN88A8 ||
         EtherType == htVLAN9100 || EtherType == htVLAN9200 || EtherType == htVLAN9300 ||
         EtherType == kEtherTypePPPoESession || EtherType == kEtherTypeBackboneService ||
         EtherType == kEtherTypeFabricPath;
}
constexpr std::uint32_t kEthernetTypeOffset = 12;

}  // namespace

tEditLinkHeader EditPPPoESession(std::span<const std::uint8_t> Data, std::uint32_t Offset) noexcept {
  ByteCursor cursor(Data);
  if (!cursor.seek(Offset)) return {};
  const std::uint8_t versionAndType = cursor.u8();
  const std::uint8_t code = cursor.u8();
  cursor.skip(2);  // the session id
  const std::uint16_t length = cursor.u16be();
  if (!cursor.ok() || versionAndType != kPPPoEVersionAndType || code != kPPPoESessionCode) return {};
  tEditLinkHeader header = PPPProtocolField(Data, Offset + kPPPoESessionSize);
  // The payload length counts the protocol field at least.
  if (header.Kind == tLinkTypeFieldKind::None || length < header.FieldSize) return {};
  header.LengthOffset = Offset + kPPPoESessionSize - 2;
  return header;
}

tProtocolAnchor EditFollowingAnchor(std::span<const std::uint8_t> Data, tProtocolAnchor Next) noexcept {
  // A tag of its own between the ether type and the customer's frame.
  const auto customerFrame = [&](std::uint32_t TagSize) -> tProtocolAnchor {
    if (Data.size() < std::size_t{Next.Offset} + TagSize) return Next;
    return {htEthernet, Next.Offset + TagSize};
  };
  if (Next.HeaderType == kEtherTypeBackboneService) return customerFrame(kBackboneServiceTagSize);
  if (Next.HeaderType == kEtherTypeFabricPath) return customerFrame(kFabricPathTagSize);
  if (Next.HeaderType != kEtherTypePPPoESession) return Next;
  const tEditLinkHeader session = EditPPPoESession(Data, Next.Offset);
  return session.Next.HeaderType != htUnknownPayload ? session.Next : Next;
}

bool EditPseudowireFollows(std::span<const std::uint8_t> Data, std::uint32_t Offset) noexcept {
  ByteCursor cursor(Data);
  if (!cursor.seek(std::uint64_t{Offset} + kEthernetTypeOffset)) return false;
  const std::uint16_t type = cursor.u16be();
  return cursor.ok() && NamesPseudowireContent(type);
}

bool HasEditLinkHeader(std::uint32_t LinkType) noexcept {
  switch (LinkType) {
    case kNull: case kPPP: case kPPPHDLC: case kCiscoHDLC: case kLoop: case kPPPWithDirection: case kRawIPv6:
    case kCookedV2: case kPPPoE:
      return true;
    default:
      return false;
  }
}

tEditLinkHeader EditLinkHeader(std::uint32_t LinkType, std::span<const std::uint8_t> Data) noexcept {
  switch (LinkType) {
    case kNull: return LoopbackHeader(Data, true);
    case kLoop: return LoopbackHeader(Data, false);
    case kPPP: return PPPHeader(Data, 0);
    case kPPPWithDirection: return PPPHeader(Data, 1);
    case kPPPHDLC:
      if (!Data.empty() && (Data[0] == 0x0F || Data[0] == 0x8F)) return CiscoHDLCHeader(Data);
      return PPPHeader(Data, 0);
    case kCiscoHDLC: return CiscoHDLCHeader(Data);
    case kPPPoE: return EditPPPoESession(Data, 0);
    case kRawIPv6: {
      tEditLinkHeader header;
      header.Next = {htIPv6, 0};
      return header;
    }
    case kCookedV2: {
      tEditLinkHeader header;
      ByteCursor cursor(Data);
      const std::uint16_t protocol = cursor.u16be();
      if (!cursor.ok() || Data.size() < kCookedV2Size) return header;
      header.Kind = tLinkTypeFieldKind::EtherType;
      header.FieldOffset = 0;
      header.FieldSize = 2;
      header.Next = {EtherTypeToHeaderType(protocol), kCookedV2Size};
      return header;
    }
    default: return {};
  }
}

bool EditDecodesLinkType(std::uint32_t LinkType) noexcept {
  return tParseMaster::FirstHeaderTypeOfLinkType(LinkType) != htUnknownPayload || HasEditLinkHeader(LinkType);
}

}  // namespace vvd
