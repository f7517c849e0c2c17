#include "parser/wireless_parsers.h"

#include <algorithm>
#include <array>

#include "base/diagnostics.h"
#include "parser/parse_helpers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Radiotap

namespace {

struct PresentBit {
  std::uint8_t bit;
  t802dot11HeaderFlag flag;
};

constexpr std::array<PresentBit, 22> kPresentBits{{
    {0, rtTSFT},           {1, rtFlags},           {2, rtRate},            {3, rtChannel},
    {4, rtFHSS},           {5, rtdBmAntennaSignal}, {6, rtdBmAntennaNoise}, {7, rtLockQuality},
    {8, rtTXAttenuation},  {9, rtdbTXAttenuation}, {10, rtdBmTXPower},     {11, rtAntenna},
    {12, rtdbAntennaSignal}, {13, rtdbAntennaNoise}, {14, rtRXflags},      {18, rtChannelPlus},
    {19, rtHTinformation}, {20, rtAMPDUStatus},    {21, rtVHTinformation}, {29, rtRadioNSTapNext},
    {30, rtVendorNSNext},  {31, rtExt},
}};

// Size and alignment of the fields of bits 0 to 13.
struct FieldShape {
  std::uint8_t size;
  std::uint8_t align;
};
constexpr std::array<FieldShape, 14> kFieldShapes{{
    {8, 8},  // TSFT
    {1, 1},  // flags
    {1, 1},  // rate
    {4, 2},  // channel: frequency, flags
    {2, 1},  // FHSS: hop set, hop pattern
    {1, 1},  // dBm antenna signal
    {1, 1},  // dBm antenna noise
    {2, 2},  // lock quality
    {2, 2},  // TX attenuation
    {2, 2},  // dB TX attenuation
    {1, 1},  // dBm TX power
    {1, 1},  // antenna
    {1, 1},  // dB antenna signal
    {1, 1},  // dB antenna noise
}};

}  // namespace

t802dot11HeaderFlagSet RadiotapPresentToFlags(std::uint32_t present) noexcept {
  t802dot11HeaderFlagSet flags;
  for (const PresentBit& entry : kPresentBits)
    if (present & (std::uint32_t{1} << entry.bit)) flags.include(entry.flag);
  return flags;
}

tParseResult t802dot11RadioTapParser::doParse() {
  osiLayer_ = 1;
  layerSize_ = 8;
  tsft_ = 0;
  optFlags_.clear();
  dataRate_ = 0;
  channelFrequency_ = 0;
  channelFlags_.clear();
  fhss_ = 0;
  dbmAntennaSignal_ = 0;
  dbmAntennaNoise_ = 0;
  signalQuality_ = 0;
  antenna_ = 0;
  dbAntennaSignal_ = 0;
  dbAntennaNoise_ = 0;
  rawHeader_ = {};
  ByteCursor cursor = headerCursor();
  if (!cursor.has(8)) return prFailUndersize;
  version_ = cursor.u8();
  cursor.skip(1);  // pad
  headerLen_ = cursor.u16le();
  present_ = cursor.u32le();
  headerFlags_ = RadiotapPresentToFlags(present_);
  if (headerLen_ < 8) return prFailInvalidValues;
  layerSize_ = headerLen_;
  if (!cursor.has(headerLen_ - 8u)) {
    addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "Radiotap", DiagNumber(FrameOffset()),
                     DiagNumber(headerLen_), DiagNumber(std::int64_t{FrameLength()} - 1));
    return prFailUndersize;
  }
  setNext(ht80211Header, headerLen_);
  rawHeader_ = frameSpan(FrameOffset(), headerLen_);

  // Everything below reads inside the header only.
  ByteCursor header(rawHeader_);
  header.seek(8);
  for (std::uint32_t word = present_; word & 0x80000000u;) {
    if (!header.has(4)) return prSuccess;  // the present words fill the header: no fields
    word = header.u32le();
  }
  for (std::uint8_t bit = 0; bit < kFieldShapes.size(); ++bit) {
    if ((present_ & (std::uint32_t{1} << bit)) == 0) continue;
    const FieldShape shape = kFieldShapes[bit];
    const std::uint64_t aligned = (header.position() + shape.align - 1) & ~std::uint64_t{shape.align - 1u};
    if (!header.seek(aligned) || !header.has(shape.size)) break;
    switch (bit) {
      case 0: tsft_ = header.u64le(); break;
      case 1: optFlags_ = t802dot11OptionalFlagSet::fromBits(header.u8()); break;
      case 2: dataRate_ = header.u8() * 500.0 / 1000.0; break;
      case 3:
        channelFrequency_ = header.u16le();
        channelFlags_ = t802dot11OptionalChannelTypeFlagSet::fromBits(header.u16le() >> 4);
        break;
      case 4:
        fhss_ = header.u8();
        header.skip(1);
        break;
      case 5: dbmAntennaSignal_ = static_cast<std::int8_t>(header.u8()); break;
      case 6: dbmAntennaNoise_ = static_cast<std::int8_t>(header.u8()); break;
      case 7: signalQuality_ = header.u16le(); break;
      case 11: antenna_ = header.u8(); break;
      case 12: dbAntennaSignal_ = static_cast<std::int8_t>(header.u8()); break;
      case 13: dbAntennaNoise_ = static_cast<std::int8_t>(header.u8()); break;
      default: header.skip(shape.size); break;  // present but not kept
    }
  }
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// IEEE 802.11 MAC header

t802dot11FrameSubType Map802dot11SubType(t802dot11FrameType type, std::uint8_t subtype) noexcept {
  subtype &= 0x0Fu;
  switch (type) {
    case ft802Management: {
      static constexpr t802dot11FrameSubType kManagement[16] = {
          mgmtftAssocReq, mgmtftAssocResp, mgmtftReassocReq, mgmtftReassocResp, mgmtftProbeReq, mgmtftProbeResp,
          mgmtftNone,     mgmtftNone,      mgmtftBeacon,     mgmtftATIM,        mgmtftDisassoc, mgmtftAuth,
          mgmtftDeAuth,   mgmtftAction,    mgmtftActionNoAck, mgmtftNone};
      return kManagement[subtype];
    }
    case ft802Control: {
      static constexpr t802dot11FrameSubType kControl[16] = {
          ctrlftNone,   ctrlftNone,   ctrlftNone,   ctrlftNone,  ctrlftNone,        ctrlftNone,
          ctrlftNone,   ctrlWrapper,  ctrlftBlockAckReq, ctrlftBlockAck, ctrlftPSPoll, ctrlftRTS,
          ctrlftCTS,    ctrlftACK,    ctrlftCFend,  ctrlftCFEndAck};
      return kControl[subtype];
    }
    case ft802Data: {
      static constexpr t802dot11FrameSubType kData[16] = {
          dftData,   dftDataCFAck,    dftDataCFPoll,    dftDataCFAckCFPoll, dftNull,    dftCFAck,
          dftCFPoll, dftCFAckCFPoll,  dftQoSData,       dftQoSDataCFAck,    dftQoSDataCFPoll, dftQoSCFAckCFPoll,
          dftQoSNull, dftNone,        dftQoSCFPollNoData, dftQoSCFAckNoData};
      return kData[subtype];
    }
    default: return mgmtftNone;
  }
}

tParseResult t802dot11HeaderParser::doParse() {
  osiLayer_ = 1;
  layerSize_ = 2;
  overCAPWAP_ = ParentAnchor().HeaderType == htCAPWAP;
  receiverAddr_.initialize();
  destinationAddr_.initialize();
  transmitterAddr_.initialize();
  bssid_.initialize();
  sourceAddr_.initialize();
  address4_.initialize();
  hasAddress4_ = false;
  fragmentNumber_ = 0;
  sequenceNumber_ = 0;
  hasQoS_ = false;
  qosControl_ = 0;
  hasHTControl_ = false;
  htControl_ = 0;
  duration_ = 0;
  typeCode_ = 0;
  subTypeCode_ = 0;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(2)) return prFailUndersize;
  const std::uint8_t control = overCAPWAP_ ? cursor.peekU8(1) : cursor.peekU8(0);
  const std::uint8_t flags = overCAPWAP_ ? cursor.peekU8(0) : cursor.peekU8(1);
  cursor.skip(2);
  version_ = control & 0x03u;
  const std::uint8_t type = (control >> 2) & 0x03u;
  const std::uint8_t subtype = control >> 4;
  typeCode_ = type;
  subTypeCode_ = subtype;
  frameType_ = type == 0 ? ft802Management : type == 1 ? ft802Control : type == 2 ? ft802Data : ft802None;
  frameSubType_ = Map802dot11SubType(frameType_, subtype);
  headerFlags_.clear();
  static constexpr t802dot11HeaderFCFFlag kDS[4] = {fcfIBSS, fcfToAP, fcfFromAP, fcfWDS};
  headerFlags_.include(kDS[flags & 0x03u]);
  static constexpr t802dot11HeaderFCFFlag kBits[6] = {fcfMoreFragments, fcfRetry, fcfPwrMgmt,
                                                      fcfMoreData,      fcfProtected, fcfOrdered};
  for (unsigned bit = 2; bit < 8; ++bit)
    if (flags & (1u << bit)) headerFlags_.include(kBits[bit - 2]);
  const bool isProtected = headerFlags_.contains(fcfProtected);
  const bool ordered = headerFlags_.contains(fcfOrdered);

  if (frameType_ == ft802None) {
    // An extension frame: its layout is not decoded, the rest is payload.
    setNext(htUnknownPayload, 2);
    return prSuccess;
  }
  if (frameType_ == ft802Control) {
    // Block ack request, block ack, PS-poll, RTS and the CF-end frames carry a second address
    // after the first (the transmitter, or the BSS for CF-end): it belongs to the header, or it
    // would pass as trailer bytes that no one looks at.
    const bool secondAddress = ControlFrameHasSecondAddress(subtype);
    layerSize_ = secondAddress ? 16 : 10;
    if (!cursor.has(layerSize_ - 2u)) return prFailUndersize;
    duration_ = cursor.u16le();
    receiverAddr_ = ReadMACAddress(cursor);
    if (secondAddress) transmitterAddr_ = ReadMACAddress(cursor);
    setNext(htNoNextHeader, layerSize_);
    return prSuccess;
  }

  const bool isData = frameType_ == ft802Data;
  const bool wds = (flags & 0x03u) == 0x03u;
  hasAddress4_ = isData && wds;
  hasQoS_ = isData && (subtype & 0x08u) != 0;
  hasHTControl_ = ordered && (!isData || hasQoS_);
  layerSize_ = 24u + (hasAddress4_ ? 6u : 0u) + (hasQoS_ ? 2u : 0u) + (hasHTControl_ ? 4u : 0u);
  if (!cursor.has(layerSize_ - 2u)) return prFailUndersize;
  duration_ = cursor.u16le();
  receiverAddr_ = ReadMACAddress(cursor);
  destinationAddr_ = receiverAddr_;
  transmitterAddr_ = ReadMACAddress(cursor);
  bssid_ = transmitterAddr_;
  sourceAddr_ = ReadMACAddress(cursor);
  const std::uint16_t sequenceControl = cursor.u16le();
  sequenceNumber_ = static_cast<std::uint16_t>(sequenceControl >> 4);
  fragmentNumber_ = static_cast<std::uint16_t>(sequenceControl & 0x0Fu);
  if (hasAddress4_) address4_ = ReadMACAddress(cursor);
  if (hasQoS_) qosControl_ = cursor.u16le();
  if (hasHTControl_) htControl_ = cursor.u32le();

  if (isProtected) {
    setNext(htUnknownPayload, layerSize_);
  } else if (!isData) {
    setNext(ht80211Management, layerSize_);
  } else if (subtype & 0x04u) {
    setNext(htNoNextHeader, layerSize_);  // null and CF subtypes carry no data
  } else {
    setNext(htLLC, layerSize_);
  }
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// Management body

namespace {

t802dot11MgmtCapabilitiesSet CapabilitiesOf(std::uint16_t word) noexcept {
  // Bits 0 to 8 are ordinals 0 to 8, bits 10 to 15 ordinals 9 to 14; bit 9 adds nothing.
  const std::uint64_t bits = (word & 0x01FFu) | ((word >> 10) & 0x3Fu) << 9;
  return t802dot11MgmtCapabilitiesSet::fromBits(bits);
}

}  // namespace

tParseResult t802dot11ManagementParser::doParse() {
  osiLayer_ = 1;
  layerSize_ = 12;
  taggedParams_.clear();
  capabilityBits_ = 0;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(4)) return prFailUndersize;
  if (subType_ != mgmtftBeacon) return prFailInvalidValues;  // only beacon bodies are decoded
  const std::uint64_t captured = CapturedFromHeader();
  const std::uint64_t bodyLength = captured > trailerLength_ ? captured - trailerLength_ : 0;
  if (bodyLength < 12) return prFailUndersize;
  ByteCursor body(frameSpan(FrameOffset(), bodyLength));
  timestamp_ = body.u64le();
  beaconInterval_ = body.u16le();
  capabilityBits_ = body.u16le();
  capabilities_ = CapabilitiesOf(capabilityBits_);
  while (body.has(2)) {
    const std::uint64_t start = body.position();
    const std::uint8_t type = body.u8();
    const std::uint8_t length = body.u8();
    if (!body.has(length)) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "802.11 Tagged Parameters",
                       DiagNumber(static_cast<std::int64_t>(FrameOffset() + start + 1)), DiagNumber(length),
                       DiagNumber(static_cast<std::int64_t>(FrameOffset() + bodyLength) - 1));
      body.seek(start);
      break;
    }
    const std::span<const std::uint8_t> data = body.bytes(length);
    t802dot11TaggedParam& param = taggedParams_.emplace_back();
    param.ParamType = type;
    param.ParamLen = length;
    param.RawBody = data;
    if (length == 0) continue;
    switch (type) {
      case 0: {
        const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
        param.SSID = std::string_view(reinterpret_cast<const char*>(data.data()),
                                      static_cast<std::size_t>(end - data.begin()));
        break;
      }
      case 1: param.SupportedRates = data; break;
      case 3: param.CurrentChannel = data[0]; break;
      case 5:
        if (length < 4) {
          param.isUnknown = true;
          param.UnknownParam = data;
          break;
        }
        param.TrafficIndicationMap = {data[0], data[1], data[2], data[3]};
        break;
      case 7:
        if (length < 6) {
          param.isUnknown = true;
          param.UnknownParam = data;
          break;
        }
        param.CountryInformation = {static_cast<std::uint16_t>(data[0] << 8 | data[1]), data[2], data[3], data[4],
                                    static_cast<std::int8_t>(data[5])};
        break;
      case 42: param.ERPInformation = data[0]; break;
      case 50: param.ExtendedSupportedRates = data; break;
      default:
        param.isUnknown = true;
        param.UnknownParam = data;
        break;
    }
  }
  layerSize_ = static_cast<std::uint32_t>(body.position());
  setNext(htNoNextHeader, layerSize_);
  return prSuccess;
}

}  // namespace vvd
