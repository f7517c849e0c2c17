/*
 * Turns the bytes at the start of a lower-layer header into fields and decides which header
 * follows. Each doParse first sets the layer number and nominal size, then checks the captured
 * bytes, reads its fields through a cursor and calls setNext with the next header's type and its
 * distance from the start of this one. The size comes before the check because an undersize result
 * still has to report it. The Juniper code also walks a list of extensions and reports damaged
 * ones as diagnostics, and LinkTypeAfter relies on the next header that its doParse has set.
 */
#include "parser/link_layer_parsers.h"

#include <algorithm>
#include <string>

#include "base/diagnostics.h"
#include "parser/header_layouts.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------

tMACAddressPair tEthernetParser::EthernetAddressPair() const {
  tMACAddressPair pair;
  pair.Source = ethsrc_;
  pair.Destination = ethdst_;
  // The Ethernet header holds no VLAN id; a tag behind it is read by t802dot1qParser and does not
  // reach this pair.
  pair.VLANID = 0;
  return pair;
}

tParseResult tEthernetParser::doParse() {
  using L = layout::Ethernet;
  osiLayer_ = 2;
  layerSize_ = L::Size;
  const ByteCursor header = headerCursor();
  if (!header.has(L::Size)) return prFailUndersize;
  ethdst_ = GetMACField<L::Destination>(header);
  ethsrc_ = GetMACField<L::Source>(header);
  ethertypelength_ = GetField<L::TypeOrLength>(header);
  // The raw field is kept as well, because EtherFrameType tells the two frame forms apart by it.
  // For example, 0x0800 leads to IPv4, while 0x0026 is a length of 38 and leads to LLC.
  setNext(TypeOrLengthToHeaderType(ethertypelength_), L::Size);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tLLCParser::doParse() {
  using L = layout::LLC;
  osiLayer_ = 2;
  layerSize_ = L::Size;
  const ByteCursor header = headerCursor();
  if (!header.has(L::Size)) return prFailUndersize;
  dsap_ = GetField<L::DSAP>(header);
  ssap_ = GetField<L::SSAP>(header);
  control_ = GetField<L::Control>(header);
  // Only the DSAP decides; SSAP and control are stored but not consulted.
  if (dsap_ != kSNAPSap) {
    setNext(htUnknownPayload, L::Size);
    return prSuccess;
  }
  // The size grows before the second check, so a SNAP header cut after 3 to 7 bytes reports 8. The
  // three LLC fields are already set then, and HasSNAP returns true.
  layerSize_ = L::SNAPSize;
  if (!header.has(L::SNAPSize)) return prFailUndersize;
  const auto vendor = GetFieldBytes<L::VendorCode>(header);
  std::copy(vendor.begin(), vendor.end(), vendorcode_.begin());
  protocoltype_ = GetField<L::ProtocolType>(header);
  setNext(EtherTypeToHeaderType(protocoltype_), L::SNAPSize);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult t802dot1qParser::doParse() {
  using L = layout::VLANTag;
  osiLayer_ = 2;
  layerSize_ = L::Size;
  const ByteCursor header = headerCursor();
  if (!header.has(L::Size)) return prFailUndersize;
  // A control word of 0x6064 gives priority 3, CFI false and VLAN id 100.
  const t802dot1qData tag = t802dot1qData::FromTagControl(GetField<L::TagControl>(header));
  priority_ = tag.priority;
  cfi_ = tag.cfi;
  vlanid_ = tag.vlanid;
  ethertype_ = GetField<L::EtherType>(header);
  // The field after the tag takes the place of the Ethernet type or length, so it goes through the
  // same mapping, and a length here leads to LLC.
  setNext(TypeOrLengthToHeaderType(ethertype_), L::Size);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tMPLSParser::doParse() {
  using L = layout::MPLS;
  osiLayer_ = 3;
  layerSize_ = L::Size;
  // Only one branch below sets this to true, so it has to be cleared for each parse.
  controlword_ = false;
  ByteCursor cursor = headerCursor();
  // The label and the first byte after it, which tells what follows.
  if (!cursor.has(L::Size + 1)) return prFailUndersize;
  // The entry is read as one 32-bit number and split by shifts and masks. In the standard layout
  // 0x00064140 is label 100, experimental bits 0, bottom of stack set and TTL 64.
  const std::uint32_t entry = GetField<L::Entry>(cursor);
  // From here on the peeks and has() count from the first byte after the label.
  cursor.skip(L::Size);
  label_ = (entry >> L::kLabelShift) & L::kLabelMask;
  tos_ = static_cast<std::uint8_t>((entry >> L::kExperimentalShift) & L::kExperimentalMask);
  bottom_ = (entry & L::kBottomOfStackBit) != 0;
  ttl_ = static_cast<std::uint8_t>(entry & L::kTTLMask);
  if (!bottom_) {
    setNext(htMPLSUnicast, L::Size);
    return prSuccess;
  }
  // A label does not name its payload, so the type is inferred from the bytes. This test comes
  // first because it needs just the one byte already checked above.
  const std::uint8_t nibble = static_cast<std::uint8_t>(cursor.peekU8() >> 4);
  if (nibble == 4) {
    setNext(htIPv4, 4);
  } else if (nibble == 6) {
    setNext(htIPv6, 4);
  } else if (!cursor.has(14)) {  // fewer than 18 bytes from the label's start
    // The type test below reads bytes 12 and 13 after the label, hence 14. With fewer, even a zero
    // control word is reported as unknown payload.
    setNext(htUnknownPayload, 4);
  } else if (cursor.peekU16BE(0) == 0 && cursor.peekU16BE(2) == 0) {
    // A pseudowire control word, then an Ethernet frame.
    controlword_ = true;
    layerSize_ = L::SizeWithControlWord;
    setNext(htEthernet, L::SizeWithControlWord);
  } else {
    const std::uint16_t type = cursor.peekU16BE(12);  // where an Ethernet header has its type
    // The header type codes compared here equal the EtherType values, so the raw field can be
    // tested directly. Without a control word just these five count as proof of an Ethernet frame;
    // an 802.3 length there gives code 0.
    const bool ethernet = type == htIPv4 || type == htARP || type == htRARP || type == htVLAN || type == htIPv6;
    setNext(ethernet ? htEthernet : 0, 4);
  }
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tLinuxSLLParser::doParse() {
  using L = layout::LinuxSLL;
  using V = layout::LinuxSLLWithVLAN;
  osiLayer_ = 2;
  layerSize_ = L::Size;
  const ByteCursor header = headerCursor();
  if (!header.has(L::Size)) return prFailUndersize;
  const std::uint16_t packetType = GetField<L::PacketType>(header);
  packettype_ = packetType <= 4 ? static_cast<tSLLPacketType>(packetType) : sptUnicastToUs;
  rawpackettype_ = packetType;
  arphdrtype_ = GetField<L::ARPHRDType>(header);
  linklayeraddrlen_ = GetField<L::AddressLength>(header);
  otherlinklayeraddr_ = GetField<L::Address>(header);
  // Cleared first, so that an address length other than 6 leaves zeros and not the address of an
  // earlier parse.
  macaddress_.initialize();
  if (linklayeraddrlen_ == 6) macaddress_ = GetMACField<L::AddressAsMAC>(header);
  // The address field covers bytes 6 to 13, so its low 16 bits are the last two. A field of 00 11
  // 22 33 44 55 81 00 ends in 0x8100 and selects the longer form.
  containsvlaninfo_ = (otherlinklayeraddr_ & 0xFFFFu) == L::kVLANMarker;  // bytes 12-13 of the header
  vlanfiller_ = 0;
  if (containsvlaninfo_) {
    // Raised before the check for the same reason as in the LLC parser; setNext below uses this
    // value for both forms.
    layerSize_ = V::Size;
    if (!header.has(V::Size)) return prFailUndersize;
    vlandata_ = t802dot1qData::FromTagControl(GetField<V::TagControl>(header));
    vlanfiller_ = GetField<V::TagFiller>(header);
    protocoltype_ = GetField<V::ProtocolType>(header);
  } else {
    vlandata_.initialize();
    protocoltype_ = GetField<L::ProtocolType>(header);
  }
  // Protocol types below 0x600 are Linux's own codes; 4 means IEEE 802.2 (LLC) frames.
  setNext(protocoltype_ == 4 ? htLLC : EtherTypeToHeaderType(protocoltype_), layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tJuniperParser::doCheckIsPlausible() {
  // Six bytes are required although four are compared, because doParse needs the whole fixed part.
  // The shift drops the flag byte. doParse stores the magic number without comparing it.
  ByteCursor cursor = headerCursor();
  return cursor.has(6) && (cursor.u32be() >> 8) == kJuniperMagic;
}

// Call it after doParse. It looks at the version nibble itself and can be stricter than the next
// header: for a stripped packet starting with 0x50, doParse sets IPv4 but this returns 0.
std::uint32_t tJuniperParser::LinkTypeAfter() const noexcept {
  const std::span<const std::uint8_t> data = FrameData();
  const std::size_t start = NextAnchor().Offset;
  // The bounds test must precede the read of data[start]; a frame that ends with the header gives
  // 0.
  if (NextAnchor().HeaderType == htNone || start >= data.size()) return 0;
  if (!l2headerstripped_) return 1;
  const std::uint8_t version = data[start] >> 4;
  return version == 4 ? 228 : version == 6 ? 229 : 0;
}

tParseResult tJuniperParser::doParse() {
  osiLayer_ = 1;
  layerSize_ = 6;
  extensionlist_.clear();
  ByteCursor cursor = headerCursor();
  if (!cursor.has(6)) return prFailUndersize;
  // The low byte holds the flags: 0x4D474383 is the magic number plus 0x83, which means inbound,
  // layer 2 stripped and extensions present.
  const std::uint32_t word = cursor.u32be();
  magicnumber_ = word >> 8;
  direction_ = (word & 0x01u) != 0 ? pdInbound : pdOutbound;
  l2headerstripped_ = (word & 0x02u) != 0;
  extensionspresent_ = (word & 0x80u) != 0;
  const std::uint16_t extensionWord = cursor.u16be();
  // Without layer 2 the packet is IP, of the version its first byte names (the header names
  // none): IPv4 unless that is 6.
  const auto following = [this](std::uint32_t size) {
    if (!l2headerstripped_) return htEthernet;
    // A new cursor at the header's start, so size is an offset from there however far the outer
    // cursor has read.
    const ByteCursor at = headerCursor();
    return at.has(std::uint64_t{size} + 1) && (at.peekU8(size) >> 4) == 6 ? htIPv6 : htIPv4;
  };
  if (!extensionspresent_) {
    extensiontotallen_ = 0;
    setNext(following(6), 6);
    return prSuccess;
  }
  extensiontotallen_ = extensionWord;
  const std::uint32_t extensionLength = extensiontotallen_;
  const std::uint32_t trailer = l2headerstripped_ ? 4 : 0;
  // With 12 extension bytes and layer 2 stripped this is 6 + 12 + 4 = 22, which is also where the
  // packet starts.
  layerSize_ = 6 + extensionLength + trailer;
  if (!cursor.has(extensionLength + trailer)) {
    // The declared extensions (and the word after them) run past the captured bytes.
    addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Juniper", DiagNumber(FrameOffset() + 6),
                     DiagNumber(extensionLength + trailer), DiagNumber(std::int64_t{FrameLength()} - 1));
    return prFailUndersize;
  }
  // Type-length-value items inside the E bytes; each takes at least its two header bytes.
  ByteCursor items = cursor.sub(extensionLength);
  // Frame offset of the last extension byte, used in the messages: a header at 0 with 12 extension
  // bytes gives 17.
  const std::int64_t lastOffset = std::int64_t{FrameOffset()} + 6 + extensionLength - 1;
  while (!items.atEnd()) {
    const std::int64_t itemOffset = std::int64_t{FrameOffset()} + 6 + static_cast<std::int64_t>(items.position());
    // A single leftover byte has no length to step by, so the walk stops. The parse still succeeds
    // with the items kept so far.
    if (!items.has(2)) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Juniper Extensions", DiagNumber(itemOffset),
                       "2", DiagNumber(lastOffset));
      break;
    }
    tJuniperExtension extension;
    extension.ExtType = items.u8();
    extension.ExtLen = items.u8();
    if (!items.has(extension.ExtLen)) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Juniper Extensions", DiagNumber(itemOffset),
                       DiagNumber(extension.ExtLen), DiagNumber(lastOffset));
      break;
    }
    // The value is taken out before the type is examined, so that both continue statements below
    // leave the cursor at the next item.
    ByteCursor value = items.sub(extension.ExtLen);
    if (extension.ExtType == 0) continue;
    if (extension.ExtType == 4) {
      // A short value drops only this item, since its extent is known. Of a longer value the first
      // four bytes are used: 01 02 00 00 reads as 513.
      if (!value.has(4)) {
        addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Juniper Extension 4", DiagNumber(itemOffset + 2),
                         "4", DiagNumber(itemOffset + 1 + extension.ExtLen));
        continue;
      }
      extension.ExtValue32 = value.u32le();
    }
    extensionlist_.push_back(extension);
  }
  setNext(following(layerSize_), layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tARPParser::doParse() {
  using L = layout::ARP;
  osiLayer_ = 3;
  layerSize_ = L::Size;
  const ByteCursor header = headerCursor();
  if (!header.has(L::Size)) return prFailUndersize;
  hardwaretype_ = GetField<L::HardwareType>(header);
  protocoltype_ = GetField<L::ProtocolType>(header);
  hardwaresize_ = GetField<L::HardwareSize>(header);
  protocolsize_ = GetField<L::ProtocolSize>(header);
  opcode_ = GetField<L::OpCode>(header);
  sendermac_ = GetMACField<L::SenderMAC>(header);
  senderip_.ValueAsLong = GetField<L::SenderIP>(header);
  senderip_.MaskBitCount = 32;
  targetmac_ = GetMACField<L::TargetMAC>(header);
  targetip_.ValueAsLong = GetField<L::TargetIP>(header);
  targetip_.MaskBitCount = 32;
  if (hardwaresize_ == L::kEthernetSize && protocolsize_ == L::kIPv4Size) {
    setNext(htNoNextHeader, L::Size);
    return prSuccess;
  }
  // Other sizes: the message is as long as its sizes say, so its addresses are not taken for
  // padding after it. A message the capture holds only in part ends with the captured bytes.
  const std::uint32_t message = MessageLength(hardwaresize_, protocolsize_);
  // Sizes 8 and 4 make a message of 8 + 2 x 12 = 32 bytes; with 30 captured the layer is 30 bytes
  // long and the result is prFailPayloadTruncated. The next header is set in both cases.
  const std::uint64_t captured = header.remaining();
  layerSize_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(message, captured));
  setNext(htNoNextHeader, layerSize_);
  return message <= captured ? prSuccess : prFailPayloadTruncated;
}

}  // namespace vvd
