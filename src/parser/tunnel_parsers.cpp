#include "parser/tunnel_parsers.h"

#include "base/diagnostics.h"

namespace vvd {

namespace {

// Reports that count bytes from offset are not captured (message 202).
void ReportMissing(tFrameParser& parser, std::string_view what, std::int64_t offset, std::int64_t count) {
  parser.addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, what, DiagNumber(offset), DiagNumber(count),
                          DiagNumber(std::int64_t{parser.FrameLength()} - 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

tParseResult tGREParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 4;
  checksum_ = 0;
  routingOffset_ = 0;
  key_ = 0;
  sequence_ = 0;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(4)) return prFailUndersize;
  const std::uint16_t word = cursor.u16be();
  checksumPresent_ = (word & 0x8000u) != 0;
  routingPresent_ = (word & 0x4000u) != 0;
  keyPresent_ = (word & 0x2000u) != 0;
  sequencePresent_ = (word & 0x1000u) != 0;
  strictSourceRoute_ = (word & 0x0800u) != 0;
  recursioncontrol_ = static_cast<std::uint8_t>((word >> 8) & 0x7u);
  flags_ = static_cast<std::uint8_t>((word >> 3) & 0x1Fu);
  versionnumber_ = static_cast<std::uint8_t>(word & 0x7u);
  protocoltype_ = cursor.u16be();
  const std::uint32_t words = (checksumPresent_ ? 1u : 0u) + (keyPresent_ ? 1u : 0u) + (sequencePresent_ ? 1u : 0u);
  layerSize_ = 4 + 4 * words;
  if (!cursor.has(4 * words)) {
    ReportMissing(*this, "GRE", FrameOffset() + 4, 4 * words);
    return prFailUndersize;
  }
  if (checksumPresent_) {
    checksum_ = cursor.u16be();
    routingOffset_ = cursor.u16be();
  }
  if (keyPresent_) key_ = cursor.u32be();
  if (sequencePresent_) sequence_ = cursor.u32be();
  // Source routing is not decoded: what follows is payload.
  setNext(routingPresent_ ? htNone : EtherTypeToHeaderType(protocoltype_), layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tERSPANParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return false;
  const std::uint16_t first = cursor.u16be();
  return first >= 4096 && first <= 8191;
}

tParseResult tERSPANParser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 8;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  const std::uint16_t first = cursor.u16be();
  version_ = first >= 4096 && first <= 8191 ? 2 : 1;
  vlan_ = first & 0x0FFFu;
  const std::uint16_t second = cursor.u16be();
  classOfService_ = static_cast<std::uint8_t>(second >> 13);
  encType_ = static_cast<tTrunkEncapsulationType>((second >> 11) & 0x3u);
  truncated_ = (second & 0x0400u) != 0;
  erspanId_ = static_cast<std::uint16_t>(second & 0x03FFu);
  portIndex_ = cursor.u32be();
  setNext(htEthernet, 8);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tGTPv1Parser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(8) && cursor.peekU8(1) == 255;
}

tParseResult tGTPv1Parser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 8;
  sequenceNo_ = 0;
  npduNumber_ = 0;
  nextExtHdr_ = 0;
  optionalWord_ = 0;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  const std::uint8_t flagByte = cursor.u8();
  version_ = static_cast<std::uint8_t>(flagByte >> 5);
  protocolType_ = (flagByte & 0x10u) != 0 ? gtpptGTP : gtpptGTP0;
  flags_.clear();
  if (flagByte & 0x08u) flags_.include(gtpReserved);
  if (flagByte & 0x04u) flags_.include(gtpExtensionPresent);
  if (flagByte & 0x02u) flags_.include(gtpSequencePresent);
  if (flagByte & 0x01u) flags_.include(gtpNPDUPresent);
  messageType_ = cursor.u8();
  totalLength_ = cursor.u16be();
  teid_ = cursor.u32be();
  // Sequence number, N-PDU number and next extension type sit at fixed places: all four bytes
  // are present when any of the three flags is set, each valid only with its own flag.
  if ((flagByte & 0x07u) != 0) {
    layerSize_ = 12;
    if (!cursor.has(4)) {
      ReportMissing(*this, "GTPv1", FrameOffset() + 8, 4);
      return prFailUndersize;
    }
    const std::uint16_t sequence = cursor.u16be();
    const std::uint8_t npdu = cursor.u8();
    const std::uint8_t nextExt = cursor.u8();
    optionalWord_ = std::uint32_t{sequence} << 16 | std::uint32_t{npdu} << 8 | nextExt;
    if (flags_.contains(gtpSequencePresent)) sequenceNo_ = sequence;
    if (flags_.contains(gtpNPDUPresent)) npduNumber_ = npdu;
    if (flags_.contains(gtpExtensionPresent)) nextExtHdr_ = nextExt;
  }
  tHeaderType next = htNone;
  if (cursor.has(1)) {
    const std::uint8_t version = static_cast<std::uint8_t>(cursor.peekU8() >> 4);
    if (version == 4) next = htIPv4;
    else if (version == 6) next = htIPv6inIP;
  }
  setNext(next, layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tAYIYAParser::doCheckIsPlausible() {
  osiLayer_ = 3;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return false;
  const std::uint8_t b0 = cursor.u8();
  const std::uint8_t b1 = cursor.u8();
  const std::uint8_t b2 = cursor.u8();
  return (b2 & 0x08u) == 0 && (b0 & 0x0Fu) <= 2 && (b1 & 0x0Fu) <= 2 && b2 <= 47;
}

tParseResult tAYIYAParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 8;
  identity_ = {};
  signature_ = {};
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  const std::uint8_t b0 = cursor.u8();
  const std::uint8_t b1 = cursor.u8();
  const std::uint8_t b2 = cursor.u8();
  nextHeader_ = cursor.u8();
  epochTime_ = cursor.u32be();
  // The identity is 2 to the power of the nibble bytes long: 1 to 32,768.
  idLengthCode_ = static_cast<std::uint8_t>(b0 >> 4);
  idLength_ = std::uint32_t{1} << idLengthCode_;
  const unsigned idType = b0 & 0x0Fu;
  idType_ = idType < kEnumCount<tAYIYAIDType> ? static_cast<tAYIYAIDType>(idType) : aitNone;
  sigLength_ = static_cast<std::uint16_t>((b1 >> 4) * 4u);
  const unsigned hash = b1 & 0x0Fu;
  hashMethod_ = hash < kEnumCount<tAYIYAHashMethod> ? static_cast<tAYIYAHashMethod>(hash) : ahmNoHash;
  const unsigned auth = b2 >> 4;
  authMethod_ = auth < kEnumCount<tAYIYAAuthenticationMethod> ? static_cast<tAYIYAAuthenticationMethod>(auth) : aamNoAuth;
  const unsigned opCode = b2 & 0x0Fu;
  opCode_ = opCode < kEnumCount<tAYIYAOperationCode> ? static_cast<tAYIYAOperationCode>(opCode) : aocNOP;
  layerSize_ = 8u + idLength_ + sigLength_;  // at most 8 + 32,768 + 60
  if (!cursor.has(std::uint64_t{idLength_} + sigLength_)) {
    ReportMissing(*this, "AYIYA", FrameOffset() + 8, std::int64_t{idLength_} + sigLength_);
    return prFailUndersize;
  }
  identity_ = cursor.bytes(idLength_);
  signature_ = cursor.bytes(sigLength_);
  setNext(nextHeader_, layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tVXLANParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(8) && cursor.peekU8() == 0x08;
}

tParseResult tVXLANParser::doParse() {
  osiLayer_ = 2;
  layerSize_ = 8;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  const std::uint8_t flags = cursor.u8();
  idPresent_ = (flags & 0x08u) != 0;
  reservedFlags_ = static_cast<std::uint8_t>(flags & ~0x08u);
  reserved1_ = cursor.u24be();
  const std::uint32_t word = cursor.u32be();
  networkIndicator_ = word >> 8;
  reserved2_ = static_cast<std::uint8_t>(word);
  setNext(htEthernet, 8);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tGeneveParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(8) && cursor.peekU8() < 64;
}

tParseResult tGeneveParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 8;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  const std::uint8_t b0 = cursor.u8();
  version_ = static_cast<std::uint8_t>(b0 >> 6);
  optionLength_ = static_cast<std::uint16_t>((b0 & 0x3Fu) * 4u);
  const std::uint8_t b1 = cursor.u8();
  flags_.clear();
  if (b1 & 0x80u) flags_.include(gfOAMFrame);
  if (b1 & 0x40u) flags_.include(gfCriticalOptions);
  protocolType_ = cursor.u16be();
  vni_ = cursor.u24be();
  cursor.skip(1);
  layerSize_ = 8u + optionLength_;
  if (!cursor.has(optionLength_)) {
    ReportMissing(*this, "Geneve Options", FrameOffset() + 8, optionLength_);
    return prFailUndersize;
  }
  setNext(EtherTypeToHeaderType(protocolType_), layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tCAPWAPParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(8) && cursor.peekU8() == 0;
}

tParseResult tCAPWAPParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 8;
  radioMac_ = {};
  wirelessData_.initialize();
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  const std::uint32_t word = cursor.u32be();
  version_ = static_cast<std::uint8_t>(word >> 28);
  type_ = static_cast<std::uint8_t>((word >> 24) & 0x0Fu);
  headerLength_ = static_cast<std::uint8_t>((word >> 19) & 0x1Fu);
  radioId_ = static_cast<std::uint8_t>((word >> 14) & 0x1Fu);
  wirelessBindingId_ = static_cast<std::uint8_t>((word >> 9) & 0x1Fu);
  flags_.clear();
  if (word & 0x100u) flags_.include(cwhfPayloadTypeNative);
  if (word & 0x080u) flags_.include(cwhfFragment);
  if (word & 0x040u) flags_.include(cwhfLastFragment);
  if (word & 0x020u) flags_.include(cwhfWirelessHeader);
  if (word & 0x010u) flags_.include(cwhfRadioMACHeader);
  if (word & 0x008u) flags_.include(cwhfKeepAlive);
  fragmentId_ = cursor.u16be();
  fragmentOffset_ = static_cast<std::uint16_t>(cursor.u16be() >> 3);
  // The header length counts the fixed 8 bytes; less cannot be.
  if (headerLength_ < 2) return prFailInvalidValues;
  layerSize_ = headerLength_ * 4u;
  if (!cursor.has(layerSize_ - 8u)) {
    ReportMissing(*this, "CAPWAP", FrameOffset() + 8, layerSize_ - 8);
    return prFailUndersize;
  }
  // The optional fields inside the header: a length byte, its data, padding to 4 bytes.
  ByteCursor optional = cursor.sub(layerSize_ - 8u);
  const auto readField = [&](std::string_view what) -> std::span<const std::uint8_t> {
    const std::int64_t at = std::int64_t{FrameOffset()} + 8 + static_cast<std::int64_t>(optional.position());
    if (!optional.has(1)) {
      ReportMissing(*this, what, at, 1);
      return {};
    }
    const std::uint8_t length = optional.peekU8();
    const std::uint64_t padded = (std::uint64_t{length} + 1 + 3) & ~std::uint64_t{3};
    if (!optional.has(padded)) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, what, DiagNumber(at), DiagNumber(length),
                       DiagNumber(std::int64_t{FrameOffset()} + layerSize_ - 1));
      optional.skip(optional.remaining());
      return {};
    }
    ByteCursor field = optional.sub(padded);
    field.skip(1);
    return field.bytes(length);
  };
  if (flags_.contains(cwhfRadioMACHeader)) radioMac_ = readField("CAPWAP Radio MAC");
  if (flags_.contains(cwhfWirelessHeader)) {
    const std::span<const std::uint8_t> info = readField("CAPWAP Wireless Information");
    if (info.size() == 4) {
      wirelessData_.WirelessRSSI = static_cast<std::int8_t>(info[0]);
      wirelessData_.WirelessSNR = info[1];
      wirelessData_.WirelessDataRateMbps = info[2];
    }
  }
  setNext(flags_.contains(cwhfPayloadTypeNative) ? ht80211Header : htEthernet, layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------

bool tTZSPParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  if (!cursor.has(4)) return false;
  const std::uint8_t version = cursor.u8();
  const std::uint8_t type = cursor.u8();
  const std::uint16_t encapsulation = cursor.u16be();
  return version == 1 && type <= 5 && (encapsulation == 1 || encapsulation == 18);
}

double tTZSPParser::DataRateOfCode(std::uint8_t code) noexcept {
  switch (code) {
    case 2: case 10: return 1.0;
    case 4: case 20: return 2.0;
    case 11: case 55: return 5.5;
    case 12: return 6.0;
    case 18: return 9.0;
    case 22: case 110: return 11.0;
    case 24: return 12.0;
    case 36: return 18.0;
    case 44: return 22.0;
    case 48: return 24.0;
    case 66: return 33.0;
    case 72: return 36.0;
    case 96: return 48.0;
    case 108: return 54.0;
    default: return 0.0;
  }
}

bool tTZSPParser::ParseTaggedFields() {
  taggedFieldTotalLength_ = 0;
  taggedFields_.clear();
  rawRSSI_ = 0;
  snr_ = 0;
  dataRate_ = 0;
  timestamp_ = 0;
  contentionFree_ = false;
  decrypted_ = false;
  fcsError_ = false;
  rxChannel_ = 0;
  packetCount_ = 0;
  rxFrameLength_ = 0;
  radioHdrSerial_ = {};
  ByteCursor tags = cursorAt(std::uint64_t{FrameOffset()} + 4);
  while (tags.has(1)) {
    const std::uint8_t tag = tags.u8();
    if (tag == 0) {
      taggedFields_.include(tzfPadding);
      continue;
    }
    if (tag == 1) {
      taggedFields_.include(tzfEnd);
      break;
    }
    const std::int64_t at = std::int64_t{FrameOffset()} + 4 + static_cast<std::int64_t>(tags.position()) - 1;
    if (!tags.has(1)) {
      ReportMissing(*this, "TZSP Tags", at + 1, 1);
      return false;
    }
    const std::uint8_t length = tags.u8();
    if (!tags.has(length)) {
      ReportMissing(*this, "TZSP Tags", at + 2, length);
      return false;
    }
    ByteCursor data = tags.sub(length);
    switch (tag) {
      case 10:
      case 11: {
        if (length != 1 && length != 2) break;
        const auto value = static_cast<std::int16_t>(length == 1 ? static_cast<std::int8_t>(data.u8()) : static_cast<std::int16_t>(data.u16be()));
        if (tag == 10) {
          rawRSSI_ = value;
          taggedFields_.include(tzfRawRSSI);
        } else {
          snr_ = value;
          taggedFields_.include(tzfSNR);
        }
        break;
      }
      case 12:
        if (length != 1) break;
        dataRate_ = DataRateOfCode(data.u8());
        taggedFields_.include(tzfDataRate);
        break;
      case 13:
        if (length != 4) break;
        timestamp_ = data.u32be();
        taggedFields_.include(tzfTimestamp);
        break;
      case 15:
        if (length != 1) break;
        contentionFree_ = data.u8() == 0;
        taggedFields_.include(tzfContentionFree);
        break;
      case 16:
        if (length != 1) break;
        decrypted_ = data.u8() == 0;
        taggedFields_.include(tzfDecrypted);
        break;
      case 17:
        if (length != 1) break;
        fcsError_ = data.u8() != 0;
        taggedFields_.include(tzfFCSError);
        break;
      case 18:
        if (length != 1) break;
        rxChannel_ = static_cast<std::int8_t>(data.u8());
        taggedFields_.include(tzfRXChannel);
        break;
      case 40:
        if (length != 4) break;
        packetCount_ = data.u32be();
        taggedFields_.include(tzfPacketCount);
        break;
      case 41:
        if (length != 2) break;
        rxFrameLength_ = data.u16be();
        taggedFields_.include(tzfRXFrameLength);
        break;
      case 60:
        radioHdrSerial_ = data.all();
        taggedFields_.include(tzfWLANRadioHDRSerial);
        break;
      default: break;  // unknown tags are skipped
    }
  }
  taggedFieldTotalLength_ = static_cast<std::uint32_t>(tags.position());
  return true;
}

tParseResult tTZSPParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 4;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(4)) return prFailUndersize;
  version_ = cursor.u8();
  const std::uint8_t type = cursor.u8();
  type_ = type < kEnumCount<tTZSPType> ? static_cast<tTZSPType>(type) : tzspReserved;
  const std::uint16_t encapsulation = cursor.u16be();
  encapsulatedProtocol_ = encapsulation == 1 ? htEthernet : encapsulation == 18 ? ht80211Header : htUnknownPayload;
  if (!ParseTaggedFields()) return prFailUndersize;
  layerSize_ = 4 + taggedFieldTotalLength_;
  setNext(encapsulatedProtocol_, layerSize_);
  return prSuccess;
}

}  // namespace vvd
