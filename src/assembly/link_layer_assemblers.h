#pragma once
// Assemblers of the layers below IP: the Ethernet II header, the Linux cooked-capture header,
// the 802.1Q tag, LLC with SNAP, ARP and one MPLS label stack entry. Each is filled from the
// parser of its protocol (link_layer_parsers.h) and writes the fixed layout that parser reads
// (header_layouts.h); nothing is computed, every byte follows from a held field.
//
// Sizes: Ethernet 14; cooked 16, or 20 in the form that carries a VLAN tag; VLAN tag 4; LLC 3,
// or 8 when DSAP is 0xAA (SNAP), whatever SSAP holds; ARP 28 for hardware and protocol sizes
// 6 and 4, otherwise 8 + 2 x (hardware size + protocol size), or the message as parsed (below);
// MPLS 4, or 8 with a pseudowire control word.
#include <array>
#include <cstdint>
#include <span>

#include "assembly/frame_assembler.h"
#include "base/ip_address.h"
#include "base/mac_address.h"
#include "parser/link_layer_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------

class tEthernetAssembler final : public tFrameAssembler {
public:
  const tMACAddress& SourceAddress() const noexcept { return ethsrc_; }
  void setSourceAddress(const tMACAddress& value) noexcept { ethsrc_ = value; }
  const tMACAddress& DestinationAddress() const noexcept { return ethdst_; }
  void setDestinationAddress(const tMACAddress& value) noexcept { ethdst_ = value; }
  std::uint16_t EtherTypeLength() const noexcept { return ethertypelength_; }
  void setEtherTypeLength(std::uint16_t value) noexcept { ethertypelength_ = value; }

  void CopyFromParser(const tEthernetParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  tMACAddress ethsrc_;
  tMACAddress ethdst_;
  std::uint16_t ethertypelength_ = 0;
};

// ---------------------------------------------------------------------------------------------

class tLinuxSLLAssembler final : public tFrameAssembler {
public:
  tSLLPacketType PacketType() const noexcept { return packettype_; }
  // Also sets the wire value (0 to 4).
  void setPacketType(tSLLPacketType value) noexcept;
  // The packet type as written; Linux knows values above 4 that the enumeration has not.
  std::uint16_t RawPacketType() const noexcept { return rawpackettype_; }
  void setRawPacketType(std::uint16_t value) noexcept;
  std::uint16_t ARPHeaderType() const noexcept { return arphdrtype_; }
  void setARPHeaderType(std::uint16_t value) noexcept { arphdrtype_ = value; }
  std::uint16_t LinkLayerAddressLength() const noexcept { return linklayeraddrlen_; }
  void setLinkLayerAddressLength(std::uint16_t value) noexcept { linklayeraddrlen_ = value; }
  const tMACAddress& MACAddress() const noexcept { return macaddress_; }
  // Stores the address, sets the address length to 6 and the address field to the six bytes
  // followed by two zero bytes.
  void setMACAddress(const tMACAddress& value) noexcept;
  // The eight bytes of the address field as one big-endian number.
  std::uint64_t LinkLayerAddress() const noexcept { return otherlinklayeraddr_; }
  void setLinkLayerAddress(std::uint64_t value) noexcept { otherlinklayeraddr_ = value; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  void setProtocolType(std::uint16_t value) noexcept { protocoltype_ = value; }
  // The 20-byte form: 0x8100 in the address field's last two bytes (written whatever the
  // address holds), the tag control word, two bytes kept as parsed, the protocol type.
  bool ContainsVLANInfo() const noexcept { return containsvlaninfo_; }
  void setContainsVLANInfo(bool value) noexcept { containsvlaninfo_ = value; }
  const t802dot1qData& VLANInfo() const noexcept { return vlandata_; }
  void setVLANInfo(const t802dot1qData& value) noexcept { vlandata_ = value; }
  std::uint16_t VLANTagFiller() const noexcept { return vlanfiller_; }
  void setVLANTagFiller(std::uint16_t value) noexcept { vlanfiller_ = value; }

  void CopyFromParser(const tLinuxSLLParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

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

class t802dot1qAssembler final : public tFrameAssembler {
public:
  std::uint8_t Priority() const noexcept { return priority_; }
  void setPriority(std::uint8_t value) noexcept { priority_ = value; }
  bool CFI() const noexcept { return cfi_; }
  void setCFI(bool value) noexcept { cfi_ = value; }
  // Written cut to 12 bits, so that an id above 4095 never changes the priority or CFI bits.
  std::int32_t VLANID() const noexcept { return vlanid_; }
  void setVLANID(std::int32_t value) noexcept { vlanid_ = value; }
  std::uint16_t EtherType() const noexcept { return ethertype_; }
  void setEtherType(std::uint16_t value) noexcept { ethertype_ = value; }

  void CopyFromParser(const t802dot1qParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint8_t priority_ = 0;
  bool cfi_ = false;
  std::int32_t vlanid_ = 0;
  std::uint16_t ethertype_ = 0;
};

// ---------------------------------------------------------------------------------------------

class tLLCAssembler final : public tFrameAssembler {
public:
  std::uint8_t DSAP() const noexcept { return dsap_; }
  void setDSAP(std::uint8_t value) noexcept { dsap_ = value; }
  std::uint8_t SSAP() const noexcept { return ssap_; }
  void setSSAP(std::uint8_t value) noexcept { ssap_ = value; }
  std::uint8_t Control() const noexcept { return control_; }
  void setControl(std::uint8_t value) noexcept { control_ = value; }
  const tSNAPVendorCode& VendorCode() const noexcept { return vendorcode_; }
  void setVendorCode(const tSNAPVendorCode& value) noexcept { vendorcode_ = value; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  void setProtocolType(std::uint16_t value) noexcept { protocoltype_ = value; }

  void CopyFromParser(const tLLCParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint8_t dsap_ = 0;
  std::uint8_t ssap_ = 0;
  std::uint8_t control_ = 0;
  tSNAPVendorCode vendorcode_{};
  std::uint16_t protocoltype_ = 0;
};

// ---------------------------------------------------------------------------------------------
// ARP. With hardware size 6 and protocol size 4 the 28-byte Ethernet/IPv4 layout is written
// from the fields. A message of other sizes does not have its addresses where the parser reads
// them: filled from a parser, it is written back as parsed (its bytes are kept, the whole
// message as far as it was captured), or with its address area zeroed; made by a caller, it is
// written by the held sizes, each address field cut or padded with zeros to its size.

class tARPAssembler final : public tFrameAssembler {
public:
  std::uint16_t HardwareType() const noexcept { return hardwaretype_; }
  void setHardwareType(std::uint16_t value) noexcept { hardwaretype_ = value; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  void setProtocolType(std::uint16_t value) noexcept { protocoltype_ = value; }
  std::uint8_t HardwareSize() const noexcept { return hardwaresize_; }
  void setHardwareSize(std::uint8_t value) noexcept { hardwaresize_ = value; }
  std::uint8_t ProtocolSize() const noexcept { return protocolsize_; }
  void setProtocolSize(std::uint8_t value) noexcept { protocolsize_ = value; }
  std::uint16_t OpCode() const noexcept { return opcode_; }
  void setOpCode(std::uint16_t value) noexcept { opcode_ = value; }
  const tMACAddress& SenderMAC() const noexcept { return sendermac_; }
  void setSenderMAC(const tMACAddress& value) noexcept { sendermac_ = value; }
  const tIPv4Address& SenderIP() const noexcept { return senderip_; }
  void setSenderIP(const tIPv4Address& value) noexcept { senderip_ = value; }
  const tMACAddress& TargetMAC() const noexcept { return targetmac_; }
  void setTargetMAC(const tMACAddress& value) noexcept { targetmac_ = value; }
  const tIPv4Address& TargetIP() const noexcept { return targetip_; }
  void setTargetIP(const tIPv4Address& value) noexcept { targetip_ = value; }
  // True when the sizes are 6 and 4: the fields above are the message's.
  bool IsEthernetIPv4() const noexcept;
  // True when the message is written back as parsed (other sizes, filled from a parser).
  bool WritesParsedBytes() const noexcept { return !IsEthernetIPv4() && parsedLength_ > 0; }
  // For a message written back as parsed: every byte after the 8 fixed ones (the addresses,
  // whatever their sizes) becomes zero; types, sizes and op code stay.
  void clearParsedAddresses() noexcept;

  void CopyFromParser(const tARPParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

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
  std::array<std::uint8_t, tARPParser::kMaxMessageLength> parsed_{};  // the message as parsed
  std::uint32_t parsedLength_ = 0;
};

// ---------------------------------------------------------------------------------------------

class tMPLSAssembler final : public tFrameAssembler {
public:
  // Written cut to 20 bits.
  std::uint32_t MPLSLabel() const noexcept { return label_; }
  void setMPLSLabel(std::uint32_t value) noexcept { label_ = value; }
  // Written cut to 3 bits.
  std::uint8_t ToSExperimental() const noexcept { return tos_; }
  void setToSExperimental(std::uint8_t value) noexcept { tos_ = value; }
  bool BottomOfStack() const noexcept { return bottom_; }
  void setBottomOfStack(bool value) noexcept { bottom_ = value; }
  std::uint8_t TTL() const noexcept { return ttl_; }
  void setTTL(std::uint8_t value) noexcept { ttl_ = value; }
  // A pseudowire control word (four zero bytes) after the entry.
  bool HasControlWord() const noexcept { return controlword_; }
  void setHasControlWord(bool value) noexcept { controlword_ = value; }

  void CopyFromParser(const tMPLSParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint32_t label_ = 0;
  std::uint8_t tos_ = 0;
  bool bottom_ = false;
  std::uint8_t ttl_ = 0;
  bool controlword_ = false;
};

}  // namespace vvd
