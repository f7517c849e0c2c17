#pragma once
// Parsers of wireless frames: the radiotap header (link type 127), the IEEE 802.11 MAC header
// (after radiotap, TZSP or CAPWAP) and the body of 802.11 beacon frames with their tagged
// parameters. All are OSI layer 1. Radiotap and 802.11 fields are little-endian.
//
//   radiotap    LayerSize = its header length (8 .. captured); the 802.11 header follows
//   802.11      management 24 (+4 HT control with the Order flag): the management body
//               follows, or payload when protected;
//               control 10: nothing follows;
//               data 24, +6 with both DS bits (fourth address), +2 for QoS subtypes (QoS
//               control), +4 with QoS and the Order flag (HT control): LLC follows, payload
//               when protected, nothing for the subtypes without data (null, CF-Ack, ...);
//               type 3: 2 bytes (the frame control), the rest is payload
//   beacon body 12 fixed bytes and the tagged parameters walked; nothing follows
// Text fields and byte lists of the management body are views of the frame: the frame must
// outlive the parser.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/base_enums.h"
#include "base/mac_address.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Radiotap

// The fields a radiotap present word announces (the word's bit numbers in the comments).
enum class t802dot11HeaderFlag : std::uint8_t {
  rtTSFT,                // 0
  rtFlags,               // 1
  rtRate,                // 2
  rtChannel,             // 3
  rtFHSS,                // 4
  rtdBmAntennaSignal,    // 5
  rtdBmAntennaNoise,     // 6
  rtLockQuality,         // 7
  rtTXAttenuation,       // 8
  rtdbTXAttenuation,     // 9
  rtdBmTXPower,          // 10
  rtAntenna,             // 11
  rtdbAntennaSignal,     // 12
  rtdbAntennaNoise,      // 13
  rtRXflags,             // 14
  rtChannelPlus,         // 18
  rtHTinformation,       // 19
  rtAMPDUStatus,         // 20
  rtVHTinformation,      // 21
  rtRadioNSTapNext,      // 29
  rtVendorNSNext,        // 30
  rtExt                  // 31
};
using enum t802dot11HeaderFlag;
template <>
inline constexpr std::size_t kEnumCount<t802dot11HeaderFlag> = 22;
using t802dot11HeaderFlagSet = EnumSet<t802dot11HeaderFlag>;

// The set of a present word; bits without a value add nothing.
t802dot11HeaderFlagSet RadiotapPresentToFlags(std::uint32_t present) noexcept;

// The radiotap flags byte, bits 0 to 7.
enum class t802dot11OptionalFlag : std::uint8_t {
  rtofCFP,
  rtofPreamble,
  rtofWEP,
  rtofFragmentation,
  rtofFCSAtEnd,
  rtofDataPad,
  rtofBadFCS,
  rtofShortGI
};
using enum t802dot11OptionalFlag;
template <>
inline constexpr std::size_t kEnumCount<t802dot11OptionalFlag> = 8;
using t802dot11OptionalFlagSet = EnumSet<t802dot11OptionalFlag>;

// The channel flags, bits 4 to 15.
enum class t802dot11OptionalChannelTypeFlag : std::uint8_t {
  rtcfTurbo,
  rtcfCCK,
  rtcfOFDM,
  rtcf2GHZ,
  rtcf5GHz,
  rtcfPassive,
  rtcfDynCCKOFDM,
  rtcfGFSK,
  rtcfGSM,
  rtcfStaticTurbo,
  rtcfHalfRate,
  rtcfQuarterRate
};
using enum t802dot11OptionalChannelTypeFlag;
template <>
inline constexpr std::size_t kEnumCount<t802dot11OptionalChannelTypeFlag> = 12;
using t802dot11OptionalChannelTypeFlagSet = EnumSet<t802dot11OptionalChannelTypeFlag>;

// The header length must lie between 8 and the captured bytes (prFailInvalidValues below 8,
// prFailUndersize beyond the captured bytes). Further present words (bit 31 set) are skipped;
// the fields of the first word are read in bit order from after the last present word, each
// aligned to its natural size from the header's start and only inside the header. Reading
// stops at the first field that does not fit; the fields after bit 13 are not read.
class t802dot11RadioTapParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  std::uint16_t HeaderLength() const noexcept { return headerLen_; }
  t802dot11HeaderFlagSet HeaderFlags() const noexcept { return headerFlags_; }
  // The first present word as read.
  std::uint32_t PresentWord() const noexcept { return present_; }
  // The whole header as captured (HeaderLength bytes; empty before a successful parse): the
  // fields this parser does not read, further present words and vendor namespaces included.
  std::span<const std::uint8_t> RawHeader() const noexcept { return rawHeader_; }
  std::uint64_t TSFT() const noexcept { return tsft_; }
  t802dot11OptionalFlagSet OptionalFlags() const noexcept { return optFlags_; }
  double DataRateMBps() const noexcept { return dataRate_; }
  std::uint16_t ChannelFrequency() const noexcept { return channelFrequency_; }
  t802dot11OptionalChannelTypeFlagSet ChannelFlags() const noexcept { return channelFlags_; }
  std::uint8_t FHSS() const noexcept { return fhss_; }
  std::int8_t dbmAntennaSignal() const noexcept { return dbmAntennaSignal_; }
  std::int8_t dbmAntennaNoise() const noexcept { return dbmAntennaNoise_; }
  std::uint16_t SignalQuality() const noexcept { return signalQuality_; }
  std::uint8_t Antenna() const noexcept { return antenna_; }
  std::int8_t dbAntennaSignal() const noexcept { return dbAntennaSignal_; }
  std::int8_t dbAntennaNoise() const noexcept { return dbAntennaNoise_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  std::uint16_t headerLen_ = 0;
  std::uint32_t present_ = 0;
  std::span<const std::uint8_t> rawHeader_;
  t802dot11HeaderFlagSet headerFlags_;
  std::uint64_t tsft_ = 0;
  t802dot11OptionalFlagSet optFlags_;
  double dataRate_ = 0;
  std::uint16_t channelFrequency_ = 0;
  t802dot11OptionalChannelTypeFlagSet channelFlags_;
  std::uint8_t fhss_ = 0;
  std::int8_t dbmAntennaSignal_ = 0;
  std::int8_t dbmAntennaNoise_ = 0;
  std::uint16_t signalQuality_ = 0;
  std::uint8_t antenna_ = 0;
  std::int8_t dbAntennaSignal_ = 0;
  std::int8_t dbAntennaNoise_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IEEE 802.11 MAC header

enum class t802dot11FrameType : std::uint8_t { ft802None, ft802Management, ft802Control, ft802Data };
using enum t802dot11FrameType;
template <>
inline constexpr std::size_t kEnumCount<t802dot11FrameType> = 4;

// The frame-control flags: exactly one of the first four (from the two DS bits), then one per
// flag bit.
enum class t802dot11HeaderFCFFlag : std::uint8_t {
  fcfIBSS,
  fcfToAP,
  fcfFromAP,
  fcfWDS,
  fcfMoreFragments,
  fcfRetry,
  fcfPwrMgmt,
  fcfMoreData,
  fcfProtected,
  fcfOrdered
};
using enum t802dot11HeaderFCFFlag;
template <>
inline constexpr std::size_t kEnumCount<t802dot11HeaderFCFFlag> = 10;
using t802dot11HeaderFCFFlagSet = EnumSet<t802dot11HeaderFCFFlag>;

// The subtype value of a frame type and subtype nibble.
t802dot11FrameSubType Map802dot11SubType(t802dot11FrameType type, std::uint8_t subtype) noexcept;

// Whether a control frame of the subtype nibble carries a second address after the receiver
// address (block ack request, block ack, PS-poll, RTS, CF-end, CF-end + CF-ack).
constexpr bool ControlFrameHasSecondAddress(std::uint8_t subtype) noexcept {
  return subtype >= 8 && subtype <= 15 && subtype != 12 && subtype != 13;
}

// Over CAPWAP (parent anchor 0x1147F) the two frame-control bytes are swapped, as wireless
// controllers send them.
class t802dot11HeaderParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  bool isOverCAPWAP() const noexcept { return overCAPWAP_; }
  std::uint8_t Version() const noexcept { return version_; }
  t802dot11FrameType FrameType() const noexcept { return frameType_; }
  t802dot11FrameSubType FrameSubType() const noexcept { return frameSubType_; }
  // Type (0 to 3) and subtype (0 to 15) as sent, also those without a name (type 3, reserved
  // and newer subtypes).
  std::uint8_t TypeCode() const noexcept { return typeCode_; }
  std::uint8_t SubTypeCode() const noexcept { return subTypeCode_; }
  t802dot11HeaderFCFFlagSet HeaderFlags() const noexcept { return headerFlags_; }
  std::uint16_t Duration() const noexcept { return duration_; }
  void setDuration(std::uint16_t duration) noexcept { duration_ = duration; }
  // Address 1.
  const tMACAddress& ReceiverAddress() const noexcept { return receiverAddr_; }
  const tMACAddress& DestinationAddress() const noexcept { return destinationAddr_; }
  // Address 2.
  const tMACAddress& TransmitterAddress() const noexcept { return transmitterAddr_; }
  const tMACAddress& BSSId() const noexcept { return bssid_; }
  // Address 3.
  const tMACAddress& SourceAddress() const noexcept { return sourceAddr_; }
  // Address 4 of a data frame with both DS bits set; zero otherwise.
  const tMACAddress& Address4() const noexcept { return address4_; }
  bool HasAddress4() const noexcept { return hasAddress4_; }
  std::uint16_t FragmentNumber() const noexcept { return fragmentNumber_; }
  std::uint16_t SequenceNumber() const noexcept { return sequenceNumber_; }
  // The QoS control field of a QoS data frame; 0 otherwise.
  bool HasQoSControl() const noexcept { return hasQoS_; }
  std::uint16_t QoSControl() const noexcept { return qosControl_; }
  // The HT control field (management frames and QoS data frames with the Order flag).
  bool HasHTControl() const noexcept { return hasHTControl_; }
  std::uint32_t HTControl() const noexcept { return htControl_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  bool overCAPWAP_ = false;
  std::uint8_t version_ = 0;
  t802dot11FrameType frameType_ = ft802None;
  t802dot11FrameSubType frameSubType_ = mgmtftNone;
  std::uint8_t typeCode_ = 0;
  std::uint8_t subTypeCode_ = 0;
  t802dot11HeaderFCFFlagSet headerFlags_;
  std::uint16_t duration_ = 0;
  tMACAddress receiverAddr_;
  tMACAddress destinationAddr_;
  tMACAddress transmitterAddr_;
  tMACAddress bssid_;
  tMACAddress sourceAddr_;
  tMACAddress address4_;
  bool hasAddress4_ = false;
  std::uint16_t fragmentNumber_ = 0;
  std::uint16_t sequenceNumber_ = 0;
  bool hasQoS_ = false;
  std::uint16_t qosControl_ = 0;
  bool hasHTControl_ = false;
  std::uint32_t htControl_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IEEE 802.11 management body (beacons)

enum class t802dot11MgmtCapabilities : std::uint8_t {
  capESS,                 // bit 0
  capIBSS,
  capCFPollable,
  capCFPollRequest,
  capPrivacy,
  capShortPreamble,
  capPBCC,
  capChannelAgility,
  capSpectrumManagement,  // bit 8
  capShortSlotTime,       // bit 10
  capAutoPowerSafe,
  capRadioMeasurement,
  capDSSSOFDM,
  capDelayedBlockAck,
  capImmediateBlockAck    // bit 15
};
using enum t802dot11MgmtCapabilities;
template <>
inline constexpr std::size_t kEnumCount<t802dot11MgmtCapabilities> = 15;
using t802dot11MgmtCapabilitiesSet = EnumSet<t802dot11MgmtCapabilities>;

struct t802dot11TrafficIndicationMap {
  std::uint8_t DTIMCount = 0;
  std::uint8_t DTIMPeriod = 0;
  std::uint8_t BitmapControl = 0;
  std::uint8_t PartialvBitmap = 0;  // the first byte of the partial virtual bitmap

  void initialize() noexcept { *this = t802dot11TrafficIndicationMap{}; }
  friend bool operator==(const t802dot11TrafficIndicationMap&, const t802dot11TrafficIndicationMap&) = default;
};

struct t802dot11CountryInformation {
  std::uint16_t CountryCode = 0;  // the two letters, the first in the high byte
  std::uint8_t Environment = 0;
  std::uint8_t FirstChannel = 0;
  std::uint8_t NumberOfChannels = 0;
  std::int8_t MaximumPowerLevel = 0;

  void initialize() noexcept { *this = t802dot11CountryInformation{}; }
  friend bool operator==(const t802dot11CountryInformation&, const t802dot11CountryInformation&) = default;
};

// One tagged parameter. Tags 0 (SSID), 1 (rates), 3 (channel), 5 (TIM), 7 (country), 42 (ERP)
// and 50 (extended rates) fill their field; a fixed-size one shorter than its size and every
// other tag are kept as unknown with their bytes. RawBody holds the tag's ParamLen bytes as
// sent, for every tag: a writer keeps what the fields do not hold (an SSID with zero bytes, a
// long partial virtual bitmap, the channel triplets of a country element).
struct t802dot11TaggedParam {
  std::uint8_t ParamType = 0;
  std::uint8_t ParamLen = 0;
  std::string_view SSID;  // cut at a zero byte
  std::span<const std::uint8_t> SupportedRates;
  std::uint8_t CurrentChannel = 0;
  t802dot11TrafficIndicationMap TrafficIndicationMap;
  t802dot11CountryInformation CountryInformation;
  std::uint8_t ERPInformation = 0;
  std::span<const std::uint8_t> ExtendedSupportedRates;
  bool isUnknown = false;
  std::span<const std::uint8_t> UnknownParam;
  std::span<const std::uint8_t> RawBody;

  void initialize() noexcept { *this = t802dot11TaggedParam{}; }
};

using t802dot11TaggedParamList = tInlineList<t802dot11TaggedParam, 24>;

// Created with the frame's 802.11 subtype; plausible for beacons only. The tags are walked to
// the end of the captured bytes less the trailer length (set it to 4 when the frame is known
// to end with a frame check sequence); a tag whose data runs past that end is reported
// (message 202) and ends the walk. Tags of length 0 are kept too (a hidden network's beacon
// carries an empty SSID element).
class t802dot11ManagementParser final : public tFrameParser {
public:
  t802dot11ManagementParser(t802dot11FrameSubType subType, std::span<const std::uint8_t> frameData,
                            std::uint32_t frameOffset, std::uint32_t wireLength, std::uint64_t frameIndex) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex), subType_(subType) {}

  void setTrailerLength(std::uint32_t bytes) noexcept { trailerLength_ = bytes; }
  std::uint32_t TrailerLength() const noexcept { return trailerLength_; }

  t802dot11FrameSubType SubType() const noexcept { return subType_; }
  std::uint64_t Timestamp() const noexcept { return timestamp_; }
  std::uint16_t BeaconInterval() const noexcept { return beaconInterval_; }
  t802dot11MgmtCapabilitiesSet Capabilities() const noexcept { return capabilities_; }
  // The capability field as sent (bit 9 has no member in the set).
  std::uint16_t CapabilityBits() const noexcept { return capabilityBits_; }
  const t802dot11TaggedParamList& TaggedParameters() const noexcept { return taggedParams_; }

protected:
  bool doCheckIsPlausible() override { return subType_ == mgmtftBeacon; }
  tParseResult doParse() override;

private:
  t802dot11FrameSubType subType_;
  std::uint32_t trailerLength_ = 0;
  std::uint64_t timestamp_ = 0;
  std::uint16_t beaconInterval_ = 0;
  t802dot11MgmtCapabilitiesSet capabilities_;
  std::uint16_t capabilityBits_ = 0;
  t802dot11TaggedParamList taggedParams_;
};

}  // namespace vvd
