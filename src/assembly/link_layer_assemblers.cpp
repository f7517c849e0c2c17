/*
 * Writes the headers of the link-layer protocols from fields that a caller set or CopyFromParser
 * took over from a parser. For each protocol the size method and the write method branch on the
 * same held state, so a change to one branch needs the matching change in the other. The write
 * methods leave the inner span unnamed, so no header depends on the payload. ARP alone also keeps
 * a copy of the parsed bytes, which replaces the fields when its address sizes are not 6 and 4.
 */
#include "assembly/link_layer_assemblers.h"

#include <algorithm>

#include "parser/header_layouts.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Ethernet

void tEthernetAssembler::CopyFromParser(const tEthernetParser& Parser) noexcept {
  ethsrc_ = Parser.SourceAddress();
  ethdst_ = Parser.DestinationAddress();
  ethertypelength_ = Parser.EtherTypeLength();
}

std::int32_t tEthernetAssembler::doDetermineAssemblySize() { return layout::Ethernet::Size; }

void tEthernetAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::Ethernet;
  PutMACField<L::Destination>(layer, ethdst_);
  PutMACField<L::Source>(layer, ethsrc_);
  PutField<L::TypeOrLength>(layer, ethertypelength_);
  CheckWritten(layer, L::Size, "tEthernetAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// Linux cooked capture

void tLinuxSLLAssembler::setPacketType(tSLLPacketType value) noexcept {
  packettype_ = value;
  // Only the raw value is written by doAssemble, so it has to follow the enumeration here.
  rawpackettype_ = static_cast<std::uint16_t>(Ordinal(value));
}

void tLinuxSLLAssembler::setRawPacketType(std::uint16_t value) noexcept {
  rawpackettype_ = value;
  // Numbers above 4 have no enumerator: 7 is still written as 7, while PacketType() reports
  // sptUnicastToUs. Passing that result back to setPacketType would lose the 7.
  packettype_ = value <= 4 ? static_cast<tSLLPacketType>(value) : sptUnicastToUs;
}

void tLinuxSLLAssembler::setMACAddress(const tMACAddress& value) noexcept {
  macaddress_ = value;
  linklayeraddrlen_ = 6;
  std::uint64_t address = 0;
  // The first byte ends up highest: the bytes 00 11 22 33 44 55 become 0x001122334455, and the
  // shift by 16 makes that 0x0011223344550000.
  for (const std::uint8_t byte : value.RangeBytes) address = address << 8 | byte;
  otherlinklayeraddr_ = address << 16;
}

// Assigns the fields directly, because setMACAddress would force the length to 6 and zero the last
// two bytes of the address field, changing a header that held anything else there.
void tLinuxSLLAssembler::CopyFromParser(const tLinuxSLLParser& Parser) noexcept {
  packettype_ = Parser.PacketType();
  rawpackettype_ = Parser.RawPacketType();
  arphdrtype_ = Parser.ARPHeaderType();
  linklayeraddrlen_ = Parser.LinkLayerAddressLength();
  macaddress_ = Parser.MACAddress();
  otherlinklayeraddr_ = Parser.LinkLayerAddress();
  protocoltype_ = Parser.ProtocolType();
  containsvlaninfo_ = Parser.ContainsVLANInfo();
  vlandata_ = Parser.VLANInfo();
  vlanfiller_ = Parser.VLANTagFiller();
}

std::int32_t tLinuxSLLAssembler::doDetermineAssemblySize() {
  return containsvlaninfo_ ? layout::LinuxSLLWithVLAN::Size : layout::LinuxSLL::Size;
}

void tLinuxSLLAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::LinuxSLL;
  using V = layout::LinuxSLLWithVLAN;
  PutField<L::PacketType>(layer, rawpackettype_);
  PutField<L::ARPHRDType>(layer, arphdrtype_);
  // The length is written as held and does not shorten the address field, which takes eight bytes
  // in both forms.
  PutField<L::AddressLength>(layer, linklayeraddrlen_);
  if (!containsvlaninfo_) {
    PutField<L::Address>(layer, otherlinklayeraddr_);
    PutField<L::ProtocolType>(layer, protocoltype_);
    CheckWritten(layer, L::Size, "tLinuxSLLAssembler.Assemble");
    return;
  }
  // The marker that makes this form is part of the address field.
  PutField<V::Address>(layer, (otherlinklayeraddr_ & ~std::uint64_t{0xFFFF}) | L::kVLANMarker);
  PutField<V::TagControl>(layer, vlandata_.ToTagControl());
  PutField<V::TagFiller>(layer, vlanfiller_);
  PutField<V::ProtocolType>(layer, protocoltype_);
  CheckWritten(layer, V::Size, "tLinuxSLLAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// 802.1Q

void t802dot1qAssembler::CopyFromParser(const t802dot1qParser& Parser) noexcept {
  priority_ = Parser.Priority();
  cfi_ = Parser.CFI();
  vlanid_ = static_cast<std::int32_t>(Parser.VLANID());
  ethertype_ = Parser.EtherType();
}

std::int32_t t802dot1qAssembler::doDetermineAssemblySize() { return layout::VLANTag::Size; }

void t802dot1qAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::VLANTag;
  // The id is not masked here; packing the three values into 16 bits is left to ToTagControl. A
  // negative id becomes a large unsigned number first.
  const t802dot1qData tag{priority_, cfi_, static_cast<std::uint32_t>(vlanid_)};
  PutField<L::TagControl>(layer, tag.ToTagControl());
  PutField<L::EtherType>(layer, ethertype_);
  CheckWritten(layer, L::Size, "t802dot1qAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// LLC

void tLLCAssembler::CopyFromParser(const tLLCParser& Parser) noexcept {
  dsap_ = Parser.DSAP();
  ssap_ = Parser.SSAP();
  control_ = Parser.Control();
  vendorcode_ = Parser.VendorCode();
  protocoltype_ = Parser.ProtocolType();
}

std::int32_t tLLCAssembler::doDetermineAssemblySize() {
  // The DSAP alone decides whether a SNAP extension is written.
  return dsap_ == kSNAPSap ? layout::LLC::SNAPSize : layout::LLC::Size;
}

void tLLCAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::LLC;
  PutField<L::DSAP>(layer, dsap_);
  PutField<L::SSAP>(layer, ssap_);
  PutField<L::Control>(layer, control_);
  // Must stay the same test as in doDetermineAssemblySize. Without the extension, the vendor code
  // and protocol type stay held but are not written.
  if (dsap_ != kSNAPSap) {
    CheckWritten(layer, L::Size, "tLLCAssembler.Assemble");
    return;
  }
  PutFieldBytes<L::VendorCode>(layer, vendorcode_);
  PutField<L::ProtocolType>(layer, protocoltype_);
  CheckWritten(layer, L::SNAPSize, "tLLCAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// ARP

namespace {

// Types, sizes and op code, before the addresses.
constexpr std::uint32_t kFixedPart = layout::ARP::SenderMAC::Offset;

}  // namespace

// The two sizes alone decide; the hardware and protocol types are not consulted. Setting the sizes
// to 6 and 4 on a copied message therefore switches it from the parsed bytes to the fields.
bool tARPAssembler::IsEthernetIPv4() const noexcept {
  return hardwaresize_ == layout::ARP::kEthernetSize && protocolsize_ == layout::ARP::kIPv4Size;
}

void tARPAssembler::CopyFromParser(const tARPParser& Parser) noexcept {
  hardwaretype_ = Parser.HardwareType();
  protocoltype_ = Parser.ProtocolType();
  hardwaresize_ = Parser.HardwareSize();
  protocolsize_ = Parser.ProtocolSize();
  opcode_ = Parser.OpCode();
  sendermac_ = Parser.SenderMAC();
  senderip_ = Parser.SenderIP();
  targetmac_ = Parser.TargetMAC();
  targetip_ = Parser.TargetIP();
  const auto message = Parser.MessageBytes();
  // Cut to the capacity of parsed_. An empty message gives 0, which makes WritesParsedBytes false;
  // bytes left from an earlier, longer message lie beyond this length and are not read.
  parsedLength_ = static_cast<std::uint32_t>(std::min(message.size(), parsed_.size()));
  std::copy_n(message.begin(), parsedLength_, parsed_.begin());
}

void tARPAssembler::clearParsedAddresses() noexcept {
  // A message of 8 bytes or fewer has no address area, and the range below would run backwards.
  // With 20 bytes, offsets 8 to 19 become zero; sendermac_ and the other address fields are
  // untouched.
  if (!WritesParsedBytes() || parsedLength_ <= kFixedPart) return;
  std::fill(parsed_.begin() + kFixedPart, parsed_.begin() + parsedLength_, std::uint8_t{0});
}

std::int32_t tARPAssembler::doDetermineAssemblySize() {
  if (IsEthernetIPv4()) return layout::ARP::Size;
  if (WritesParsedBytes()) return static_cast<std::int32_t>(parsedLength_);
  // Sizes 8 and 16 give 8 + 2 * 24 = 56 bytes; two sizes of 0 leave just the fixed 8.
  return 8 + 2 * (std::int32_t{hardwaresize_} + std::int32_t{protocolsize_});
}

namespace {

// An address of a field of size bytes: cut, or padded with zeros after it.
void PutAddress(ByteWriter& layer, std::span<const std::uint8_t> address, std::uint8_t size) {
  // Six address bytes in a field of 8 are followed by two zeros; in a field of 2 only the first
  // two are written. As used never exceeds size, the subtraction below cannot wrap.
  const std::size_t used = std::min<std::size_t>(address.size(), size);
  layer.bytes(address.first(used));
  layer.zeros(size - used);
}

}  // namespace

void tARPAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::ARP;
  // The fixed part comes from the copy too, so an op code, type or address set after
  // CopyFromParser is not written while this branch applies.
  if (WritesParsedBytes()) {
    layer.bytes(std::span(parsed_).first(parsedLength_));
    CheckWritten(layer, parsedLength_, "tARPAssembler.Assemble");
    return;
  }
  PutField<L::HardwareType>(layer, hardwaretype_);
  PutField<L::ProtocolType>(layer, protocoltype_);
  PutField<L::HardwareSize>(layer, hardwaresize_);
  PutField<L::ProtocolSize>(layer, protocolsize_);
  PutField<L::OpCode>(layer, opcode_);
  if (IsEthernetIPv4()) {
    PutMACField<L::SenderMAC>(layer, sendermac_);
    PutField<L::SenderIP>(layer, senderip_.ValueAsLong);
    PutMACField<L::TargetMAC>(layer, targetmac_);
    PutField<L::TargetIP>(layer, targetip_.ValueAsLong);
    CheckWritten(layer, L::Size, "tARPAssembler.Assemble");
    return;
  }
  // Highest byte first: 0xC0A80102 becomes C0 A8 01 02.
  const std::array<std::uint8_t, 4> sender{static_cast<std::uint8_t>(senderip_.ValueAsLong >> 24),
                                           static_cast<std::uint8_t>(senderip_.ValueAsLong >> 16),
                                           static_cast<std::uint8_t>(senderip_.ValueAsLong >> 8),
                                           static_cast<std::uint8_t>(senderip_.ValueAsLong)};
  const std::array<std::uint8_t, 4> target{static_cast<std::uint8_t>(targetip_.ValueAsLong >> 24),
                                           static_cast<std::uint8_t>(targetip_.ValueAsLong >> 16),
                                           static_cast<std::uint8_t>(targetip_.ValueAsLong >> 8),
                                           static_cast<std::uint8_t>(targetip_.ValueAsLong)};
  // The layout's later offsets hold only for sizes 6 and 4, so from here each address simply
  // follows the one before.
  layer.seek(L::SenderMAC::Offset);
  PutAddress(layer, sendermac_.RangeBytes, hardwaresize_);
  PutAddress(layer, sender, protocolsize_);
  PutAddress(layer, targetmac_.RangeBytes, hardwaresize_);
  PutAddress(layer, target, protocolsize_);
  CheckWritten(layer, layer.position(), "tARPAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// MPLS

void tMPLSAssembler::CopyFromParser(const tMPLSParser& Parser) noexcept {
  label_ = Parser.MPLSLabel();
  tos_ = Parser.ToSExperimental();
  bottom_ = Parser.BottomOfStack();
  ttl_ = Parser.TTL();
  controlword_ = Parser.HasControlWord();
}

std::int32_t tMPLSAssembler::doDetermineAssemblySize() {
  return controlword_ ? layout::MPLS::SizeWithControlWord : layout::MPLS::Size;
}

void tMPLSAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::MPLS;
  // Label 16, experimental bits 5, bottom of stack and TTL 64 give 0x10000 | 0xA00 | 0x100 | 0x40
  // = 0x00010B40. Without its mask, an experimental value above 7 would spill into the label.
  const std::uint32_t entry = (label_ & L::kLabelMask) << L::kLabelShift |
                              (std::uint32_t{tos_} & L::kExperimentalMask) << L::kExperimentalShift |
                              (bottom_ ? L::kBottomOfStackBit : 0u) | ttl_;
  PutField<L::Entry>(layer, entry);
  if (!controlword_) {
    CheckWritten(layer, L::Size, "tMPLSAssembler.Assemble");
    return;
  }
  // Only the presence of the word is held, not a value, so zero is written.
  PutField<L::ControlWord>(layer, 0);
  CheckWritten(layer, L::SizeWithControlWord, "tMPLSAssembler.Assemble");
}

}  // namespace vvd
