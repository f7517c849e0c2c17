#include "parser/link_layer_parsers.h"

#include <string>

#include "base/diagnostics.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------

tMACAddressPair tEthernetParser::EthernetAddressPair() const {
  tMACAddressPair pair;
  pair.Source = ethsrc_;
  pair.Destination = ethdst_;
  pair.VLANID = 0;
  return pair;
}

tParseResult tEthernetParser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 14;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(14)) return prFailUndersize;
  ethdst_ = ReadMACAddress(cursor);
  ethsrc_ = ReadMACAddress(cursor);
  ethertypelength_ = cursor.u16be();
  setNext(TypeOrLengthToHeaderType(ethertypelength_), 14);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tLLCParser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 3;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(3)) return prFailUndersize;
  dsap_ = cursor.u8();
  ssap_ = cursor.u8();
  control_ = cursor.u8();
  if (dsap_ != kSNAPSap) {
    setNext(htUnknownPayload, 3);
    return prSuccess;
  }
  layerSize_ = 8;
  if (!cursor.has(5)) return prFailUndersize;
  cursor.copyTo(vendorcode_.data(), vendorcode_.size());
  protocoltype_ = cursor.u16be();
  setNext(EtherTypeToHeaderType(protocoltype_), 8);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult t802dot1qParser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 4;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(4)) return prFailUndersize;
  const t802dot1qData tag = t802dot1qData::FromTagControl(cursor.u16be());
  priority_ = tag.priority;
  cfi_ = tag.cfi;
  vlanid_ = tag.vlanid;
  ethertype_ = cursor.u16be();
  setNext(TypeOrLengthToHeaderType(ethertype_), 4);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tMPLSParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 4;
  controlword_ = false;
  ByteCursor cursor = headerCursor();
  // The label and the first byte after it, which tells what follows.
  if (!cursor.has(5)) return prFailUndersize;
  const std::uint32_t entry = cursor.u32be();
  label_ = entry >> 12;
  tos_ = static_cast<std::uint8_t>((entry >> 9) & 0x7u);
  bottom_ = (entry & 0x100u) != 0;
  ttl_ = static_cast<std::uint8_t>(entry & 0xFFu);
  if (!bottom_) {
    setNext(htMPLSUnicast, 4);
    return prSuccess;
  }
  const std::uint8_t nibble = static_cast<std::uint8_t>(cursor.peekU8() >> 4);
  if (nibble == 4) {
    setNext(htIPv4, 4);
  } else if (nibble == 6) {
    setNext(htIPv6, 4);
  } else if (!cursor.has(14)) {  // fewer than 18 bytes from the label's start
    setNext(htUnknownPayload, 4);
  } else if (cursor.peekU16BE(0) == 0 && cursor.peekU16BE(2) == 0) {
    // A pseudowire control word, then an Ethernet frame.
    controlword_ = true;
    layerSize_ = 8;
    setNext(htEthernet, 8);
  } else {
    const std::uint16_t type = cursor.peekU16BE(12);  // where an Ethernet header has its type
    const bool ethernet = type == htIPv4 || type == htARP || type == htRARP || type == htVLAN || type == htIPv6;
    setNext(ethernet ? htEthernet : 0, 4);
  }
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tLinuxSLLParser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 16;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(16)) return prFailUndersize;
  const std::uint16_t packetType = cursor.u16be();
  packettype_ = packetType <= 4 ? static_cast<tSLLPacketType>(packetType) : sptUnicastToUs;
  arphdrtype_ = cursor.u16be();
  linklayeraddrlen_ = cursor.u16be();
  ByteCursor address = cursor.sub(8);
  otherlinklayeraddr_ = address.u64be();
  macaddress_.initialize();
  if (linklayeraddrlen_ == 6) {
    address.seek(0);
    macaddress_ = ReadMACAddress(address);
  }
  containsvlaninfo_ = (otherlinklayeraddr_ & 0xFFFFu) == htVLAN;  // bytes 12-13 of the header
  if (containsvlaninfo_) {
    // The 20-byte form: the tag control word at 14, the protocol type at 18.
    layerSize_ = 20;
    if (!cursor.has(6)) return prFailUndersize;
    vlandata_ = t802dot1qData::FromTagControl(cursor.u16be());
    cursor.skip(2);
  } else {
    vlandata_.initialize();
  }
  protocoltype_ = cursor.u16be();
  // Protocol types below 0x600 are Linux's own codes; 4 means IEEE 802.2 (LLC) frames.
  setNext(protocoltype_ == 4 ? htLLC : EtherTypeToHeaderType(protocoltype_), layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tJuniperParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(6) && (cursor.u32be() >> 8) == kJuniperMagic;
}

tParseResult tJuniperParser::doParse() {
  osiLayer_ = 1;
  layerSize_ = 6;
  extensionlist_.clear();
  ByteCursor cursor = headerCursor();
  if (!cursor.has(6)) return prFailUndersize;
  const std::uint32_t word = cursor.u32be();
  magicnumber_ = word >> 8;
  direction_ = (word & 0x01u) != 0 ? pdInbound : pdOutbound;
  l2headerstripped_ = (word & 0x02u) != 0;
  extensionspresent_ = (word & 0x80u) != 0;
  const std::uint16_t extensionWord = cursor.u16be();
  const tHeaderType next = l2headerstripped_ ? htIPv4 : htEthernet;
  if (!extensionspresent_) {
    extensiontotallen_ = 0;
    setNext(next, 6);
    return prSuccess;
  }
  extensiontotallen_ = extensionWord;
  const std::uint32_t extensionLength = extensiontotallen_;
  const std::uint32_t trailer = l2headerstripped_ ? 4 : 0;
  layerSize_ = 6 + extensionLength + trailer;
  if (!cursor.has(extensionLength + trailer)) {
    // The declared extensions (and the word after them) run past the captured bytes.
    addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Juniper", DiagNumber(FrameOffset() + 6),
                     DiagNumber(extensionLength + trailer), DiagNumber(std::int64_t{FrameLength()} - 1));
    return prFailUndersize;
  }
  // Type-length-value items inside the E bytes; each takes at least its two header bytes.
  ByteCursor items = cursor.sub(extensionLength);
  const std::int64_t lastOffset = std::int64_t{FrameOffset()} + 6 + extensionLength - 1;
  while (!items.atEnd()) {
    const std::int64_t itemOffset = std::int64_t{FrameOffset()} + 6 + static_cast<std::int64_t>(items.position());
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
    ByteCursor value = items.sub(extension.ExtLen);
    if (extension.ExtType == 0) continue;
    if (extension.ExtType == 4) {
      if (!value.has(4)) {
        addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Juniper Extension 4", DiagNumber(itemOffset + 2),
                         "4", DiagNumber(itemOffset + 1 + extension.ExtLen));
        continue;
      }
      extension.ExtValue32 = value.u32le();
    }
    extensionlist_.push_back(extension);
  }
  setNext(next, layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

tParseResult tARPParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 28;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(28)) return prFailUndersize;
  hardwaretype_ = cursor.u16be();
  protocoltype_ = cursor.u16be();
  hardwaresize_ = cursor.u8();
  protocolsize_ = cursor.u8();
  opcode_ = cursor.u16be();
  sendermac_ = ReadMACAddress(cursor);
  senderip_ = ReadIPv4Address(cursor);
  targetmac_ = ReadMACAddress(cursor);
  targetip_ = ReadIPv4Address(cursor);
  setNext(htNoNextHeader, 28);
  return prSuccess;
}

}  // namespace vvd
