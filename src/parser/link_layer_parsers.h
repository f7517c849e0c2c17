#pragma once
// Parsers of the link layer and of the headers between it and IP: Ethernet II / IEEE 802.3,
// IEEE 802.2 LLC with SNAP, the 802.1Q VLAN tag, the MPLS label, the Linux cooked capture
// header, the Juniper capture header and ARP. Multi-byte fields are big-endian unless stated.
//
// Layer sizes, minimum captured bytes and next headers:
//   Ethernet   layer 2, 14 bytes; type >= 0x600: that EtherType, else LLC; at +14
//   LLC        layer 2, 3 bytes (8 with SNAP); SNAP: its protocol type at +8, else payload at +3
//   VLAN tag   layer 2, 4 bytes; the tag's EtherType at +4
//   MPLS       layer 3, 4 bytes (8 with a pseudowire control word), needs 5; see tMPLSParser
//   cooked     layer 2, 16 bytes (20 with a VLAN tag); the protocol type after the header
//   Juniper    layer 1, 6 bytes, 6 + E with extensions, 10 + E with extensions and a stripped
//              layer-2 header; Ethernet after it, or IPv4 when the layer-2 header is stripped
//   ARP        layer 3, needs 28 bytes, read in the Ethernet/IPv4 layout whatever the sizes say;
//              28 bytes for sizes 6 and 4, else 8 + 2 x (hardware + protocol size), as far as
//              captured (prFailPayloadTruncated when cut); nothing after
// Fewer captured bytes than a header needs give prFailUndersize; LayerSize then keeps the
// size the header would have had.
#include <array>
#include <cstdint>

#include "base/base_enums.h"
#include "base/ip_address.h"
#include "base/mac_address.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"
#include "parser/parse_helpers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Ethernet II and IEEE 802.3

enum class tEtherFrameType : std::uint8_t { etEthernetII, et802dot3 };
using enum tEtherFrameType;
template <>
inline constexpr std::size_t kEnumCount<tEtherFrameType> = 2;

class tEthernetParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  const tMACAddress& SourceAddress() const noexcept { return ethsrc_; }
  const tMACAddress& DestinationAddress() const noexcept { return ethdst_; }
  std::uint16_t EtherTypeLength() const noexcept { return ethertypelength_; }
  tEtherFrameType EtherFrameType() const noexcept {
    return ethertypelength_ < kMinEtherType ? et802dot3 : etEthernetII;
  }
  // Source and destination with VLAN id 0.
  tMACAddressPair EthernetAddressPair() const;

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  tMACAddress ethsrc_;
  tMACAddress ethdst_;
  std::uint16_t ethertypelength_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IEEE 802.2 LLC with the SNAP extension

using tSNAPVendorCode = std::array<std::uint8_t, 3>;

// The DSAP that announces a SNAP extension.
inline constexpr std::uint8_t kSNAPSap = 0xAA;

class tLLCParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t DSAP() const noexcept { return dsap_; }
  std::uint8_t SSAP() const noexcept { return ssap_; }
  std::uint8_t Control() const noexcept { return control_; }
  const tSNAPVendorCode& VendorCode() const noexcept { return vendorcode_; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  bool HasSNAP() const noexcept { return dsap_ == kSNAPSap; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint8_t dsap_ = 0;
  std::uint8_t ssap_ = 0;
  std::uint8_t control_ = 0;
  tSNAPVendorCode vendorcode_{};
  std::uint16_t protocoltype_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IEEE 802.1Q VLAN tag (also 802.1ad and the older QinQ EtherTypes)

class t802dot1qParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Priority() const noexcept { return priority_; }
  bool CFI() const noexcept { return cfi_; }
  std::uint32_t VLANID() const noexcept { return vlanid_; }
  std::uint16_t EtherType() const noexcept { return ethertype_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint8_t priority_ = 0;
  bool cfi_ = false;
  std::uint32_t vlanid_ = 0;
  std::uint16_t ethertype_ = 0;
};

// ---------------------------------------------------------------------------------------------
// MPLS label stack entry
//
// Next header: another label unless bottom of stack; else by the first nibble after the label
// (4: IPv4, 6: IPv6); else, with fewer than 18 bytes from the label, payload; else Ethernet
// after a zero control word (at +8); else Ethernet at +4 when the 16 bits at +16 are 0x0800,
// 0x0806, 0x8035, 0x8100 or 0x86DD; else code 0 at +4 (payload).

class tMPLSParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint32_t MPLSLabel() const noexcept { return label_; }
  std::uint8_t ToSExperimental() const noexcept { return tos_; }
  bool BottomOfStack() const noexcept { return bottom_; }
  std::uint8_t TTL() const noexcept { return ttl_; }
  // True when a pseudowire control word follows the label (counted in LayerSize).
  bool HasControlWord() const noexcept { return controlword_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint32_t label_ = 0;
  std::uint8_t tos_ = 0;
  bool bottom_ = false;
  std::uint8_t ttl_ = 0;
  bool controlword_ = false;
};

// ---------------------------------------------------------------------------------------------
// Linux cooked capture (link type 113)

// Wire values 0 to 4 in this order.
enum class tSLLPacketType : std::uint8_t {
  sptUnicastToUs,
  sptBroadcast,
  sptMulticast,
  sptUnicastToOtherHost,
  sptSentByUs
};
using enum tSLLPacketType;
template <>
inline constexpr std::size_t kEnumCount<tSLLPacketType> = 5;

class tLinuxSLLParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  // Wire values above 4 (Linux's loopback, user and kernel types) read as sptUnicastToUs;
  // RawPacketType keeps the value as it was.
  tSLLPacketType PacketType() const noexcept { return packettype_; }
  std::uint16_t RawPacketType() const noexcept { return rawpackettype_; }
  std::uint16_t ARPHeaderType() const noexcept { return arphdrtype_; }
  std::uint16_t LinkLayerAddressLength() const noexcept { return linklayeraddrlen_; }
  // Bytes 6 to 11 when the address length is 6; 00:00:00:00:00:00 otherwise.
  const tMACAddress& MACAddress() const noexcept { return macaddress_; }
  // The whole 8-byte address field as one big-endian number.
  std::uint64_t LinkLayerAddress() const noexcept { return otherlinklayeraddr_; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  // True for the 20-byte form that carries a VLAN tag (0x8100 in bytes 12-13).
  bool ContainsVLANInfo() const noexcept { return containsvlaninfo_; }
  const t802dot1qData& VLANInfo() const noexcept { return vlandata_; }
  // The 20-byte form: the two bytes between the tag control word and the protocol type.
  std::uint16_t VLANTagFiller() const noexcept { return vlanfiller_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  tSLLPacketType packettype_ = sptUnicastToUs;
  std::uint16_t rawpackettype_ = 0;
  std::uint16_t arphdrtype_ = 0;
  std::uint16_t linklayeraddrlen_ = 0;
  tMACAddress macaddress_;
  std::uint64_t otherlinklayeraddr_ = 0;
  std::uint16_t protocoltype_ = 0;
  bool containsvlaninfo_ = false;
  t802dot1qData vlandata_;
  std::uint16_t vlanfiller_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Juniper capture header (link type 178)

struct tJuniperExtension {
  std::uint8_t ExtType = 0;
  std::uint8_t ExtLen = 0;
  std::uint32_t ExtValue32 = 0;  // type 4 only: four bytes, little-endian

  void initialize() noexcept { *this = tJuniperExtension{}; }
  friend bool operator==(const tJuniperExtension&, const tJuniperExtension&) = default;
};

using tJuniperExtensionList = tInlineList<tJuniperExtension, 8>;

// "MGC" in the top 24 bits of the first word.
inline constexpr std::uint32_t kJuniperMagic = 0x4D4743;

class tJuniperParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint32_t MagicNumber() const noexcept { return magicnumber_; }
  tPacketDirection Direction() const noexcept { return direction_; }
  bool Layer2HeaderStripped() const noexcept { return l2headerstripped_; }
  bool ExtensionsPresent() const noexcept { return extensionspresent_; }
  std::uint16_t ExtensionTotalLength() const noexcept { return extensiontotallen_; }
  // The extensions in wire order; items of type 0 are not kept.
  const tJuniperExtensionList& ExtensionList() const noexcept { return extensionlist_; }
  // The link type of what follows the parsed header, for a frame that leaves the header out:
  // Ethernet (1), or where the capture stripped layer 2, raw IPv4 (228) or raw IPv6 (229) by the
  // version in the first byte after it (the header names no version); 0 when nothing follows
  // or no link type names it.
  std::uint32_t LinkTypeAfter() const noexcept;

protected:
  // Needs 6 bytes beginning with "MGC".
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint32_t magicnumber_ = 0;
  tPacketDirection direction_ = pdUnknown;
  bool l2headerstripped_ = false;
  bool extensionspresent_ = false;
  std::uint16_t extensiontotallen_ = 0;
  tJuniperExtensionList extensionlist_;
};

// ---------------------------------------------------------------------------------------------
// ARP and RARP (Ethernet/IPv4 layout)

class tARPParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint16_t HardwareType() const noexcept { return hardwaretype_; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  std::uint8_t HardwareSize() const noexcept { return hardwaresize_; }
  std::uint8_t ProtocolSize() const noexcept { return protocolsize_; }
  std::uint16_t OpCode() const noexcept { return opcode_; }
  const tMACAddress& SenderMAC() const noexcept { return sendermac_; }
  const tIPv4Address& SenderIP() const noexcept { return senderip_; }
  const tMACAddress& TargetMAC() const noexcept { return targetmac_; }
  const tIPv4Address& TargetIP() const noexcept { return targetip_; }
  // The bytes the layer occupies, as they are in the frame (empty before a successful parse):
  // 28 for sizes 6 and 4, else the whole message as far as captured. With other sizes than 6
  // and 4 the fields above do not lie where they are read.
  std::span<const std::uint8_t> MessageBytes() const noexcept { return frameSpan(FrameOffset(), LayerSize()); }
  // The length of a message of these sizes: the 8 fixed bytes and two pairs of addresses.
  static constexpr std::uint32_t MessageLength(std::uint8_t hardwareSize, std::uint8_t protocolSize) noexcept {
    return 8 + 2 * (std::uint32_t{hardwareSize} + std::uint32_t{protocolSize});
  }
  // The longest message the sizes can describe (255 and 255).
  static constexpr std::uint32_t kMaxMessageLength = 8 + 2 * (255 + 255);

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint16_t hardwaretype_ = 0;
  std::uint16_t protocoltype_ = 0;
  std::uint8_t hardwaresize_ = 0;
  std::uint8_t protocolsize_ = 0;
  std::uint16_t opcode_ = 0;
  tMACAddress sendermac_;
  tIPv4Address senderip_;
  tMACAddress targetmac_;
  tIPv4Address targetip_;
};

}  // namespace vvd
