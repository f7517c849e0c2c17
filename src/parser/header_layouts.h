#pragma once
// The byte layouts of the headers that are decoded here and written back by their assemblers
// (assembly/): where each field lies, how wide it is, and the bit fields inside it. The parser
// reads a field and the assembler writes it through the same description, so the two cannot
// disagree about a header's layout. Every layout checks at compile time that its fields follow
// one another without gap or overlap and fill the header exactly.
//
//   const std::uint16_t type = GetField<layout::Ethernet::TypeOrLength>(cursor);  // parser
//   PutField<layout::Ethernet::TypeOrLength>(writer, type);                        // assembler
//
// Offsets are from the header's first byte; multi-byte fields are big-endian.
#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>

#include "base/byte_cursor.h"
#include "base/byte_writer.h"
#include "base/mac_address.h"

namespace vvd {
namespace layout {

template <std::uint32_t Offset_, std::uint32_t Size_>
struct tField {
  static constexpr std::uint32_t Offset = Offset_;
  static constexpr std::uint32_t Size = Size_;
  static constexpr std::uint32_t End = Offset_ + Size_;
};

// True when the fields follow one another from offset 0 and end at size.
template <std::uint32_t Size, class... Fields>
constexpr bool Tiles() {
  std::uint32_t at = 0;
  bool ok = true;
  ((ok = ok && Fields::Offset == at, at = Fields::End), ...);
  return ok && at == Size;
}

// The value type of a field of 1, 2, 4 or 8 bytes.
template <class F>
using FieldValue = std::conditional_t<
    F::Size == 1, std::uint8_t,
    std::conditional_t<F::Size == 2, std::uint16_t, std::conditional_t<F::Size == 4, std::uint32_t, std::uint64_t>>>;

// ---------------------------------------------------------------------------------------------
// Ethernet II / IEEE 802.3

struct Ethernet {
  using Destination = tField<0, 6>;
  using Source = tField<6, 6>;
  using TypeOrLength = tField<12, 2>;
  static constexpr std::uint32_t Size = 14;
};
static_assert(Tiles<Ethernet::Size, Ethernet::Destination, Ethernet::Source, Ethernet::TypeOrLength>());

// ---------------------------------------------------------------------------------------------
// IEEE 802.1Q tag (after the EtherType that announces it)

struct VLANTag {
  using TagControl = tField<0, 2>;
  using EtherType = tField<2, 2>;
  static constexpr std::uint32_t Size = 4;
  // Inside the tag control word.
  static constexpr unsigned kPriorityShift = 13;
  static constexpr std::uint16_t kPriorityMask = 0x7;  // after the shift
  static constexpr std::uint16_t kCFIBit = 0x1000;
  static constexpr std::uint16_t kVLANIDMask = 0x0FFF;
};
static_assert(Tiles<VLANTag::Size, VLANTag::TagControl, VLANTag::EtherType>());

// ---------------------------------------------------------------------------------------------
// IEEE 802.2 LLC, with the SNAP extension when DSAP is 0xAA

struct LLC {
  using DSAP = tField<0, 1>;
  using SSAP = tField<1, 1>;
  using Control = tField<2, 1>;
  static constexpr std::uint32_t Size = 3;
  using VendorCode = tField<3, 3>;
  using ProtocolType = tField<6, 2>;
  static constexpr std::uint32_t SNAPSize = 8;
};
static_assert(Tiles<LLC::Size, LLC::DSAP, LLC::SSAP, LLC::Control>());
static_assert(Tiles<LLC::SNAPSize, LLC::DSAP, LLC::SSAP, LLC::Control, LLC::VendorCode, LLC::ProtocolType>());

// ---------------------------------------------------------------------------------------------
// MPLS label stack entry, and the pseudowire control word that may follow the last one

struct MPLS {
  using Entry = tField<0, 4>;
  static constexpr std::uint32_t Size = 4;
  using ControlWord = tField<4, 4>;
  static constexpr std::uint32_t SizeWithControlWord = 8;
  // Inside the entry.
  static constexpr unsigned kLabelShift = 12;
  static constexpr std::uint32_t kLabelMask = 0xFFFFF;  // after the shift
  static constexpr unsigned kExperimentalShift = 9;
  static constexpr std::uint32_t kExperimentalMask = 0x7;  // after the shift
  static constexpr std::uint32_t kBottomOfStackBit = 0x100;
  static constexpr std::uint32_t kTTLMask = 0xFF;
};
static_assert(Tiles<MPLS::Size, MPLS::Entry>());
static_assert(Tiles<MPLS::SizeWithControlWord, MPLS::Entry, MPLS::ControlWord>());

// ---------------------------------------------------------------------------------------------
// Linux cooked capture header; the 20-byte form carries a VLAN tag (0x8100 in the last two
// bytes of the address field, the tag control word at 14, two bytes kept as they are, the
// protocol type at 18)

struct LinuxSLL {
  using PacketType = tField<0, 2>;
  using ARPHRDType = tField<2, 2>;
  using AddressLength = tField<4, 2>;
  using Address = tField<6, 8>;
  using ProtocolType = tField<14, 2>;
  static constexpr std::uint32_t Size = 16;
  static constexpr std::uint16_t kVLANMarker = 0x8100;  // in the address field's last two bytes
  using AddressAsMAC = tField<6, 6>;  // the address field's first six bytes, for address length 6
};
struct LinuxSLLWithVLAN {
  using PacketType = LinuxSLL::PacketType;
  using ARPHRDType = LinuxSLL::ARPHRDType;
  using AddressLength = LinuxSLL::AddressLength;
  using Address = LinuxSLL::Address;
  using TagControl = tField<14, 2>;
  using TagFiller = tField<16, 2>;
  using ProtocolType = tField<18, 2>;
  static constexpr std::uint32_t Size = 20;
};
static_assert(Tiles<LinuxSLL::Size, LinuxSLL::PacketType, LinuxSLL::ARPHRDType, LinuxSLL::AddressLength,
                    LinuxSLL::Address, LinuxSLL::ProtocolType>());
static_assert(Tiles<LinuxSLLWithVLAN::Size, LinuxSLLWithVLAN::PacketType, LinuxSLLWithVLAN::ARPHRDType,
                    LinuxSLLWithVLAN::AddressLength, LinuxSLLWithVLAN::Address, LinuxSLLWithVLAN::TagControl,
                    LinuxSLLWithVLAN::TagFiller, LinuxSLLWithVLAN::ProtocolType>());

// ---------------------------------------------------------------------------------------------
// ARP for Ethernet and IPv4 (hardware size 6, protocol size 4)

struct ARP {
  using HardwareType = tField<0, 2>;
  using ProtocolType = tField<2, 2>;
  using HardwareSize = tField<4, 1>;
  using ProtocolSize = tField<5, 1>;
  using OpCode = tField<6, 2>;
  using SenderMAC = tField<8, 6>;
  using SenderIP = tField<14, 4>;
  using TargetMAC = tField<18, 6>;
  using TargetIP = tField<24, 4>;
  static constexpr std::uint32_t Size = 28;
  static constexpr std::uint8_t kEthernetSize = 6;
  static constexpr std::uint8_t kIPv4Size = 4;
};
static_assert(Tiles<ARP::Size, ARP::HardwareType, ARP::ProtocolType, ARP::HardwareSize, ARP::ProtocolSize,
                    ARP::OpCode, ARP::SenderMAC, ARP::SenderIP, ARP::TargetMAC, ARP::TargetIP>());

// ---------------------------------------------------------------------------------------------
// IPv4 fixed header (options follow up to the header length)

struct IPv4 {
  using VersionIHL = tField<0, 1>;
  using TOS = tField<1, 1>;
  using TotalLength = tField<2, 2>;
  using Identification = tField<4, 2>;
  using FlagsOffset = tField<6, 2>;
  using TTL = tField<8, 1>;
  using Protocol = tField<9, 1>;
  using Checksum = tField<10, 2>;
  using Source = tField<12, 4>;
  using Destination = tField<16, 4>;
  static constexpr std::uint32_t Size = 20;
  static constexpr std::uint32_t MaxSize = 60;
  // Inside the flags-and-offset word.
  static constexpr std::uint16_t kReservedBit = 0x8000;
  static constexpr std::uint16_t kDontFragmentBit = 0x4000;
  static constexpr std::uint16_t kMoreFragmentsBit = 0x2000;
  static constexpr std::uint16_t kOffsetMask = 0x1FFF;  // in 8-byte units
};
static_assert(Tiles<IPv4::Size, IPv4::VersionIHL, IPv4::TOS, IPv4::TotalLength, IPv4::Identification,
                    IPv4::FlagsOffset, IPv4::TTL, IPv4::Protocol, IPv4::Checksum, IPv4::Source,
                    IPv4::Destination>());

// ---------------------------------------------------------------------------------------------
// IPv6 fixed header and fragment header

struct IPv6 {
  using VersionClassFlow = tField<0, 4>;
  using PayloadLength = tField<4, 2>;
  using NextHeader = tField<6, 1>;
  using HopLimit = tField<7, 1>;
  using Source = tField<8, 16>;
  using Destination = tField<24, 16>;
  static constexpr std::uint32_t Size = 40;
  // Inside the first word.
  static constexpr unsigned kVersionShift = 28;
  static constexpr unsigned kTrafficClassShift = 20;
  static constexpr std::uint32_t kFlowLabelMask = 0xFFFFF;
};
static_assert(Tiles<IPv6::Size, IPv6::VersionClassFlow, IPv6::PayloadLength, IPv6::NextHeader, IPv6::HopLimit,
                    IPv6::Source, IPv6::Destination>());

struct IPv6Fragment {
  using NextHeader = tField<0, 1>;
  using Reserved = tField<1, 1>;
  using OffsetFlags = tField<2, 2>;
  using Identification = tField<4, 4>;
  static constexpr std::uint32_t Size = 8;
  // Inside the offset-and-flags word.
  static constexpr unsigned kOffsetShift = 3;
  static constexpr std::uint16_t kReservedBits = 0x0006;
  static constexpr std::uint16_t kMoreFragmentsBit = 0x0001;
};
static_assert(Tiles<IPv6Fragment::Size, IPv6Fragment::NextHeader, IPv6Fragment::Reserved,
                    IPv6Fragment::OffsetFlags, IPv6Fragment::Identification>());

// ---------------------------------------------------------------------------------------------
// Tunnel headers: GRE (the fixed word; checksum, key and sequence words follow as its flags
// say), the GTPv1 user-plane header (its optional word follows when E, S or PN is set), the
// fixed AYIYA header (identity and signature follow) and VXLAN

struct GRE {
  using FlagsVersion = tField<0, 2>;
  using ProtocolType = tField<2, 2>;
  static constexpr std::uint32_t Size = 4;
  static constexpr std::uint16_t kChecksumBit = 0x8000;
  static constexpr std::uint16_t kRoutingBit = 0x4000;
  static constexpr std::uint16_t kKeyBit = 0x2000;
  static constexpr std::uint16_t kSequenceBit = 0x1000;
  static constexpr std::uint16_t kStrictRouteBit = 0x0800;
  static constexpr unsigned kRecursionShift = 8;
  static constexpr unsigned kFlagsShift = 3;
};
static_assert(Tiles<GRE::Size, GRE::FlagsVersion, GRE::ProtocolType>());

struct GTPv1 {
  using Flags = tField<0, 1>;
  using MessageType = tField<1, 1>;
  using Length = tField<2, 2>;
  using TEID = tField<4, 4>;
  using SequenceNo = tField<8, 2>;
  using NPDUNumber = tField<10, 1>;
  using NextExtensionType = tField<11, 1>;
  static constexpr std::uint32_t Size = 8;
  static constexpr std::uint32_t SizeWithOptional = 12;
  static constexpr unsigned kVersionShift = 5;
  static constexpr std::uint8_t kProtocolTypeBit = 0x10;
  static constexpr std::uint8_t kReservedBit = 0x08;
  static constexpr std::uint8_t kExtensionBit = 0x04;
  static constexpr std::uint8_t kSequenceBit = 0x02;
  static constexpr std::uint8_t kNPDUBit = 0x01;
};
static_assert(Tiles<GTPv1::SizeWithOptional, GTPv1::Flags, GTPv1::MessageType, GTPv1::Length, GTPv1::TEID,
                    GTPv1::SequenceNo, GTPv1::NPDUNumber, GTPv1::NextExtensionType>());

struct AYIYA {
  // High nibble n: the identity is 2^n bytes (1 to 32,768); low nibble: the identity type.
  using IdentityLengthType = tField<0, 1>;
  // High nibble n: the signature is n x 4 bytes (0 to 60); low nibble: the hash method.
  using SignatureLengthHash = tField<1, 1>;
  using AuthenticationOpCode = tField<2, 1>;
  using NextHeader = tField<3, 1>;
  using EpochTime = tField<4, 4>;
  static constexpr std::uint32_t Size = 8;
};
static_assert(Tiles<AYIYA::Size, AYIYA::IdentityLengthType, AYIYA::SignatureLengthHash,
                    AYIYA::AuthenticationOpCode, AYIYA::NextHeader, AYIYA::EpochTime>());

struct VXLAN {
  using Flags = tField<0, 1>;
  using Reserved1 = tField<1, 3>;
  using NetworkIdentifierReserved2 = tField<4, 4>;
  static constexpr std::uint32_t Size = 8;
  static constexpr std::uint8_t kIdentifierBit = 0x08;
};
static_assert(Tiles<VXLAN::Size, VXLAN::Flags, VXLAN::Reserved1, VXLAN::NetworkIdentifierReserved2>());

// ---------------------------------------------------------------------------------------------
// TCP and UDP headers, the ICMP message header

struct TCP {
  using SourcePort = tField<0, 2>;
  using DestinationPort = tField<2, 2>;
  using Sequence = tField<4, 4>;
  using Acknowledgement = tField<8, 4>;
  using OffsetFlags = tField<12, 2>;
  using Window = tField<14, 2>;
  using Checksum = tField<16, 2>;
  using UrgentPointer = tField<18, 2>;
  static constexpr std::uint32_t Size = 20;
  static constexpr std::uint32_t MaxSize = 60;
  // Inside the offset-and-flags word: the data offset in 32-bit words, a reserved bit that no
  // flag names, and the flag bits.
  static constexpr unsigned kDataOffsetShift = 12;
  static constexpr std::uint16_t kUnnamedReservedBit = 0x0800;
};
static_assert(Tiles<TCP::Size, TCP::SourcePort, TCP::DestinationPort, TCP::Sequence, TCP::Acknowledgement,
                    TCP::OffsetFlags, TCP::Window, TCP::Checksum, TCP::UrgentPointer>());

struct UDP {
  using SourcePort = tField<0, 2>;
  using DestinationPort = tField<2, 2>;
  using Length = tField<4, 2>;
  using Checksum = tField<6, 2>;
  static constexpr std::uint32_t Size = 8;
};
static_assert(Tiles<UDP::Size, UDP::SourcePort, UDP::DestinationPort, UDP::Length, UDP::Checksum>());

// ICMP and ICMPv6: type, code, checksum and four bytes whose meaning depends on the type.
struct ICMP {
  using Type = tField<0, 1>;
  using Code = tField<1, 1>;
  using Checksum = tField<2, 2>;
  using Rest = tField<4, 4>;
  static constexpr std::uint32_t Size = 8;
};
static_assert(Tiles<ICMP::Size, ICMP::Type, ICMP::Code, ICMP::Checksum, ICMP::Rest>());

}  // namespace layout

// ---------------------------------------------------------------------------------------------
// Reading and writing one field. The cursor or writer covers the header from its first byte
// (it may stand anywhere; reads and writes go to the field's offset). Reads outside the bytes
// yield 0 and mark the cursor failed; writes outside mark the writer failed and write nothing.

template <class F>
layout::FieldValue<F> GetField(const ByteCursor& header) noexcept {
  static_assert(F::Size == 1 || F::Size == 2 || F::Size == 4 || F::Size == 8, "a numeric field");
  ByteCursor cursor(header.all());
  if (!cursor.seek(F::Offset)) return 0;
  if constexpr (F::Size == 1) return cursor.u8();
  if constexpr (F::Size == 2) return cursor.u16be();
  if constexpr (F::Size == 4) return cursor.u32be();
  if constexpr (F::Size == 8) return cursor.u64be();
}

// The field's bytes (empty when they are not all there).
template <class F>
std::span<const std::uint8_t> GetFieldBytes(const ByteCursor& header) noexcept {
  ByteCursor cursor(header.all());
  if (!cursor.seek(F::Offset)) return {};
  return cursor.bytes(F::Size);
}

// A six-byte field as a MAC address (all zero when it is not all there).
template <class F>
tMACAddress GetMACField(const ByteCursor& header) noexcept {
  static_assert(F::Size == 6, "a MAC address field");
  tMACAddress address;
  const auto bytes = GetFieldBytes<F>(header);
  if (bytes.size() == F::Size) std::copy(bytes.begin(), bytes.end(), address.RangeBytes.begin());
  return address;
}

// Writes the value into the field; false when the field is not inside the writer's bytes.
template <class F>
bool PutField(ByteWriter& header, layout::FieldValue<F> value) noexcept {
  static_assert(F::Size == 1 || F::Size == 2 || F::Size == 4 || F::Size == 8, "a numeric field");
  if (!header.seek(F::Offset)) return false;
  if constexpr (F::Size == 1) return header.u8(value);
  if constexpr (F::Size == 2) return header.u16be(value);
  if constexpr (F::Size == 4) return header.u32be(value);
  if constexpr (F::Size == 8) return header.u64be(value);
}

// Writes the field's bytes; the span must hold exactly the field's size.
template <class F>
bool PutFieldBytes(ByteWriter& header, std::span<const std::uint8_t, F::Size> bytes) noexcept {
  if (!header.seek(F::Offset)) return false;
  return header.bytes(bytes);
}

template <class F>
bool PutMACField(ByteWriter& header, const tMACAddress& address) noexcept {
  static_assert(F::Size == 6, "a MAC address field");
  return PutFieldBytes<F>(header, std::span<const std::uint8_t, 6>(address.RangeBytes));
}

}  // namespace vvd
