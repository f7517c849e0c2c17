#include "parser/service_parsers.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "parser/parse_helpers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// NTP

tParseResult tNTPParser::doParse() {
  osiLayer_ = 5;
  layerSize_ = 48;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(48)) return prFailUndersize;
  const std::uint8_t first = cursor.u8();
  leap_ = static_cast<tNTPLeapIndicator>(first >> 6);
  version_ = static_cast<std::uint8_t>((first >> 3) & 0x7u);
  mode_ = static_cast<tNTPMode>(first & 0x7u);
  stratum_ = cursor.u8();
  poll_ = cursor.u8();
  precision_ = cursor.u8();
  rootDelay_ = cursor.u32be();
  rootDispersion_ = cursor.u32be();
  referenceId_ = cursor.u32be();
  referenceTime_ = NTPToFrameTimeStamp(cursor.u64be());
  originTime_ = NTPToFrameTimeStamp(cursor.u64be());
  receiveTime_ = NTPToFrameTimeStamp(cursor.u64be());
  transmitTime_ = NTPToFrameTimeStamp(cursor.u64be());
  setNext(htNoNextHeader, 48);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// RTPS

namespace {

constexpr std::uint8_t kRTPSSubmessagePad = 0x01;
constexpr std::uint8_t kRTPSSubmessageInfoTS = 0x09;
constexpr std::uint16_t kRTPSParameterSentinel = 1;

bool IsDiscoveryWriter(std::uint32_t writer) {
  return writer == 0x000003C2u || writer == 0x000004C2u || writer == 0x000100C2u;
}

// Parameters (type, length, data) until the sentinel or the end of the bytes; each entry's
// data is capped at what is left.
void ReadParameters(ByteCursor& cursor, bool bigEndian, tRTPSSerializedDataList& list) {
  while (cursor.has(4)) {
    tRTPSSerializedDataEntry entry;
    entry.DataType = cursor.u16(bigEndian);
    entry.DataLength = cursor.u16(bigEndian);
    if (entry.DataType == kRTPSParameterSentinel) {
      list.push_back(entry);
      return;
    }
    entry.Available = static_cast<std::uint16_t>(std::min<std::uint64_t>(entry.DataLength, cursor.remaining()));
    entry.Data = cursor.bytes(entry.Available);
    list.push_back(entry);
  }
}

}  // namespace

void tRTPSDataMessage::initialize() noexcept {
  ExtraFlags = 0;
  LenQoS = 0;
  ReaderEntity = 0;
  WriterEntity = 0;
  WriterSeq = 0;
  EncapsulationKind = 0;
  EncapsulationOpts = 0;
  InlineQoSList.clear();
  Data = {};
  DataList.clear();
}

void tRTPSParser::DecodeDataMessage(std::span<const std::uint8_t> body, std::uint8_t flags, tRTPSDataMessage& out) {
  out.initialize();
  const bool bigEndian = (flags & 0x01u) == 0;
  ByteCursor cursor(body);
  if (!cursor.has(20)) return;
  out.ExtraFlags = cursor.u16(bigEndian);
  out.LenQoS = cursor.u16(bigEndian);
  out.ReaderEntity = cursor.u32be();  // entity ids are byte arrays
  out.WriterEntity = cursor.u32be();
  const std::uint64_t high = cursor.u32(bigEndian);
  const std::uint64_t low = cursor.u32(bigEndian);
  out.WriterSeq = high << 32 | low;
  if (flags & 0x02u) ReadParameters(cursor, bigEndian, out.InlineQoSList);
  if (!cursor.has(4)) return;
  // The encapsulation identifier is big-endian whatever the submessage's byte order.
  out.EncapsulationKind = cursor.u16be();
  out.EncapsulationOpts = cursor.u16be();
  if (IsDiscoveryWriter(out.WriterEntity)) {
    // PL_CDR_BE (2) or PL_CDR_LE (3): the low bit tells the parameters' byte order.
    ReadParameters(cursor, (out.EncapsulationKind & 0x01u) == 0, out.DataList);
  } else {
    out.Data = cursor.bytes(cursor.remaining());
  }
}

tParseResult tRTPSParser::doParse() {
  osiLayer_ = 7;
  isPing_ = false;
  submessages_.clear();
  ByteCursor section = sectionCursor(sectionLength_);
  layerSize_ = static_cast<std::uint32_t>(section.size());
  if (!section.has(8)) return prFailUndersize;
  section.skip(4);  // "RTPS"
  majorVersion_ = section.u8();
  minorVersion_ = section.u8();
  vendorId_ = section.u16be();
  static constexpr std::uint8_t kPing[] = {'N', 'D', 'D', 'S', 'P', 'I', 'N', 'G'};
  if (section.remaining() == 8 && std::equal(std::begin(kPing), std::end(kPing), section.all().begin() + 8)) {
    isPing_ = true;
  } else if (section.remaining() > 12) {
    guidHostId_ = section.u32be();
    guidAppId_ = section.u32be();
    guidCounter_ = section.u32be();
    while (!section.atEnd()) {
      const std::uint64_t start = section.position();
      if (!section.has(4)) {
        addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "RTPS Submessages",
                         DiagNumber(static_cast<std::int64_t>(FrameOffset() + start)), "4",
                         DiagNumber(static_cast<std::int64_t>(FrameOffset() + section.size()) - 1));
        break;
      }
      tRTPSSubMessage sub;
      sub.Offset = static_cast<std::uint32_t>(FrameOffset() + start);
      sub.MessageID = section.u8();
      sub.RawFlags = section.u8();
      sub.Flags = tRTPSSubMessageFlagSet::fromBits(sub.RawFlags & 0x03u);
      sub.Len = section.u16((sub.RawFlags & 0x01u) == 0);
      std::uint64_t length = sub.Len;
      // Length 0: the submessage runs to the end of the message (but padding and time stamps).
      if (length == 0 && sub.MessageID != kRTPSSubmessagePad && sub.MessageID != kRTPSSubmessageInfoTS)
        length = section.remaining();
      sub.Available = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, section.remaining()));
      sub.data = section.bytes(sub.Available);
      if (sub.MessageID == kRTPSSubmessageData) DecodeDataMessage(sub.data, sub.RawFlags, sub.DataMessage);
      if (sub.Available == length) {
        submessages_.push_back(sub);
      } else {
        addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "RTPS Submessages",
                         DiagNumber(static_cast<std::int64_t>(FrameOffset() + start)),
                         DiagNumber(static_cast<std::int64_t>(length)),
                         DiagNumber(static_cast<std::int64_t>(FrameOffset() + section.size()) - 1));
        break;
      }
    }
  }
  setNext(htNoNextHeader, layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// HSRP

tHSRPState tHSRPParser::StateOf(std::uint8_t value) noexcept {
  switch (value) {
    case 0: return hsInitial;
    case 1: return hsLearn;
    case 2: return hsListen;
    case 4: return hsSpeak;
    case 8: return hsStandby;
    case 16: return hsActive;
    default: return hsUnknown;
  }
}

bool tHSRPParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(2) && cursor.peekU8(0) == 0 && cursor.peekU8(1) < 4;
}

tParseResult tHSRPParser::doParse() {
  osiLayer_ = 5;
  layerSize_ = 20;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(2)) return prFailUndersize;
  version_ = cursor.u8();
  const std::uint8_t opcode = cursor.u8();
  if (opcode > 3) {
    opcode_ = hoUnknown;
    return prFailInvalidValues;
  }
  opcode_ = static_cast<tHSRPOpCode>(opcode);
  if (opcode_ == hoAdvertise) {
    layerSize_ = 16;
    if (!cursor.has(14)) return prFailUndersize;
    advTlvType_ = cursor.u16be();
    advTlvLength_ = cursor.u16be();
    state_ = StateOf(cursor.u8());
    cursor.skip(1);
    advActive_ = cursor.u16be();
    advPassive_ = cursor.u16be();
  } else {
    if (!cursor.has(18)) return prFailUndersize;
    state_ = StateOf(cursor.u8());
    helloTime_ = cursor.u8();
    holdTime_ = cursor.u8();
    priority_ = cursor.u8();
    group_ = cursor.u8();
    cursor.skip(1);
    cursor.copyTo(authData_.data(), authData_.size());
    virtualIp_ = ReadIPv4Address(cursor);
  }
  setNext(htNoNextHeader, layerSize_);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// NetFlow

bool tNetFlowParser::doCheckIsPlausible() {
  ByteCursor cursor = headerCursor();
  return cursor.has(2) && cursor.peekU16BE() == 5;
}

tParseResult tNetFlowParser::doParse() {
  osiLayer_ = 5;
  layerSize_ = 0;
  records_.clear();
  header_.initalize();
  ByteCursor cursor = headerCursor();
  if (!cursor.has(2)) return prFailUndersize;
  version_ = cursor.peekU16BE();
  if (version_ != 5) {
    // Other versions are not decoded: the rest is payload.
    layerSize_ = 2;
    setNext(htUnknownPayload, 2);
    return prSuccess;
  }
  layerSize_ = kNetFlowV5HeaderSize;
  if (!cursor.has(kNetFlowV5HeaderSize)) return prFailUndersize;
  header_.Version = cursor.u16be();
  header_.RecordCount = cursor.u16be();
  header_.SystemUptime = cursor.u32be();
  header_.UnixSeconds = cursor.u32be();
  header_.UnixNanoSeconds = cursor.u32be();
  header_.FlowSequence = cursor.u32be();
  header_.EngineType = cursor.u8();
  header_.EngineID = cursor.u8();
  const std::uint16_t sampling = cursor.u16be();
  const unsigned mode = sampling >> 14;
  header_.SamplingMode = mode == 1 ? nfsmPacketInterval : mode == 2 ? nfsmRandom : nfsmNone;
  header_.SamplingInterval = static_cast<std::uint16_t>(sampling & 0x3FFFu);
  const std::uint64_t recordBytes = std::uint64_t{header_.RecordCount} * kNetFlowV5RecordSize;
  if (!cursor.has(recordBytes)) {
    addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "NetFlow Records",
                     DiagNumber(std::int64_t{FrameOffset()} + kNetFlowV5HeaderSize),
                     DiagNumber(static_cast<std::int64_t>(recordBytes)), DiagNumber(std::int64_t{FrameLength()} - 1));
    setNext(htUnknownPayload, kNetFlowV5HeaderSize);
    return prSuccess;
  }
  for (std::uint16_t i = 0; i < header_.RecordCount; ++i) {
    ByteCursor record = cursor.sub(kNetFlowV5RecordSize);
    tNetFlowV5Record& r = records_.emplace_back();
    r.SourceAddress = ReadIPv4Address(record);
    r.DestinationAddress = ReadIPv4Address(record);
    r.NextHop = ReadIPv4Address(record);
    r.SNMPInputInterfaceId = record.u16be();
    r.SNMPOutputInterfaceId = record.u16be();
    r.FlowPacketCount = record.u32be();
    r.FlowPacketOctets = record.u32be();
    r.FlowFirstSysUptime = record.u32be();
    r.FlowLastSysUptime = record.u32be();
    r.SourcePort = record.u16be();
    r.DestinationPort = record.u16be();
    record.skip(1);  // pad
    r.TCPFlags = TCPHeaderFlagsToSet(record.u8());
    r.IPProtocolType = record.u8();
    r.IPToS = record.u8();
    r.SourceAS = record.u16be();
    r.DestinationAS = record.u16be();
    r.SourceMask = record.u8();
    r.DestinationMask = record.u8();
  }
  layerSize_ = kNetFlowV5HeaderSize + static_cast<std::uint32_t>(recordBytes);
  setNext(htNoNextHeader, layerSize_);
  return prSuccess;
}

}  // namespace vvd
