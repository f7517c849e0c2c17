#pragma once
// Parsers of UDP application protocols: NTP (both ports 123), RTPS (payloads beginning with
// "RTPS"), HSRP (both ports 1985) and NetFlow version 5 (destination port 2055 or 9996).
// Each ends the chain (next code 59). Fields are big-endian unless stated.
//
//   NTP      layer 5, 48 bytes
//   RTPS     layer 7, the section (the UDP payload) as captured
//   HSRP     layer 5, 20 bytes (hello, coup, resign) or 16 (advertise)
//   NetFlow  layer 5, 24 + 48 per record; when the records are not all captured, the 24-byte
//            header and the rest is payload; other versions: the 2-byte version, then payload
// Byte lists of RTPS are views of the frame: the frame must outlive the parser.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/base_enums.h"
#include "base/frame_time_stamp.h"
#include "base/ip_address.h"
#include "base/tcp_values.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// NTP

enum class tNTPLeapIndicator : std::uint8_t { nliNoWarning, nli61Seconds, nli59Seconds, nliUnknown };
using enum tNTPLeapIndicator;
template <>
inline constexpr std::size_t kEnumCount<tNTPLeapIndicator> = 4;

// Mode values 0 to 7 in this order.
enum class tNTPMode : std::uint8_t {
  ntmReserved,
  ntmSymActive,
  ntSymPassive,
  ntmClient,
  ntmServer,
  ntmBroadcast,
  ntmNTPControlMsg,
  ntmReservedPrivate
};
using enum tNTPMode;
template <>
inline constexpr std::size_t kEnumCount<tNTPMode> = 8;

class tNTPParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  tNTPLeapIndicator LeapIndicator() const noexcept { return leap_; }
  std::uint8_t VersionNumber() const noexcept { return version_; }
  tNTPMode NTPMode() const noexcept { return mode_; }
  std::uint8_t Stratum() const noexcept { return stratum_; }
  std::uint8_t Poll() const noexcept { return poll_; }
  std::uint8_t Precision() const noexcept { return precision_; }
  std::uint32_t RootDelay() const noexcept { return rootDelay_; }
  std::uint32_t RootDispersion() const noexcept { return rootDispersion_; }
  std::uint32_t ReferenceID() const noexcept { return referenceId_; }
  const tFrameTimeStamp& ReferenceTimestamp() const noexcept { return referenceTime_; }
  const tFrameTimeStamp& OriginTimestamp() const noexcept { return originTime_; }
  const tFrameTimeStamp& ReceiveTimestamp() const noexcept { return receiveTime_; }
  const tFrameTimeStamp& TransmitTimestamp() const noexcept { return transmitTime_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  tNTPLeapIndicator leap_ = nliNoWarning;
  std::uint8_t version_ = 0;
  tNTPMode mode_ = ntmReserved;
  std::uint8_t stratum_ = 0;
  std::uint8_t poll_ = 0;
  std::uint8_t precision_ = 0;
  std::uint32_t rootDelay_ = 0;
  std::uint32_t rootDispersion_ = 0;
  std::uint32_t referenceId_ = 0;
  tFrameTimeStamp referenceTime_;
  tFrameTimeStamp originTime_;
  tFrameTimeStamp receiveTime_;
  tFrameTimeStamp transmitTime_;
};

// ---------------------------------------------------------------------------------------------
// RTPS

enum class tRTPSSubMessageFlag : std::uint8_t { rtpsfEndianess, rtpsfTimestamp };
using enum tRTPSSubMessageFlag;
template <>
inline constexpr std::size_t kEnumCount<tRTPSSubMessageFlag> = 2;
using tRTPSSubMessageFlagSet = EnumSet<tRTPSSubMessageFlag>;

// One parameter of an inline-QoS or parameter list. Available: the data bytes present
// (DataLength capped at its submessage); Data: those bytes.
struct tRTPSSerializedDataEntry {
  std::uint16_t DataType = 0;
  std::uint16_t DataLength = 0;
  std::uint16_t Available = 0;
  std::span<const std::uint8_t> Data;
};

using tRTPSSerializedDataList = tInlineList<tRTPSSerializedDataEntry, 8>;

struct tRTPSDataMessage {
  std::uint16_t ExtraFlags = 0;
  std::uint16_t LenQoS = 0;
  std::uint32_t ReaderEntity = 0;
  std::uint32_t WriterEntity = 0;
  std::uint64_t WriterSeq = 0;
  std::uint16_t EncapsulationKind = 0;
  std::uint16_t EncapsulationOpts = 0;
  tRTPSSerializedDataList InlineQoSList;
  std::span<const std::uint8_t> Data;  // the serialized data of an ordinary writer
  tRTPSSerializedDataList DataList;    // the parameters of a built-in discovery writer

  void initialize() noexcept;
};

// Declared for completeness; no walk fills them.
struct tRTPSDataFragMessage {
  std::uint16_t ExtraFlags = 0;
  std::uint16_t LenQoS = 0;
  std::uint32_t ReaderEntity = 0;
  std::uint32_t WriterEntity = 0;
  std::uint64_t WriterSeq = 0;
  std::uint32_t FragmentStartNum = 0;
  std::uint16_t FragmentInSubMsg = 0;
  std::uint16_t FragmentSize = 0;
  std::uint32_t SampleSize = 0;
  std::span<const std::uint8_t> Data;

  void initialize() noexcept { *this = tRTPSDataFragMessage{}; }
};

struct tRTPSDataBatchMessage {
  std::uint16_t ExtraFlags = 0;
  std::uint16_t LenQoS = 0;
  std::uint32_t ReaderEntity = 0;
  std::uint32_t WriterEntity = 0;
  std::uint64_t BatchSeq = 0;
  std::uint64_t FirstSample = 0;
  std::uint32_t OffsetLastSample = 0;
  std::uint32_t BatchSampleCount = 0;
  std::uint32_t OctetsToEncapID = 0;

  void initialize() noexcept { *this = tRTPSDataBatchMessage{}; }
};

struct tRTPSSubMessage {
  std::uint8_t MessageID = 0;
  tRTPSSubMessageFlagSet Flags;
  std::uint8_t RawFlags = 0;           // the whole flags byte
  std::uint16_t Len = 0;               // as stored (0: to the end of the message)
  std::uint32_t Available = 0;         // the submessage bytes present (a length of 0 may reach past 65,535)
  std::uint32_t Offset = 0;            // of the submessage header, from the frame's first byte
  std::span<const std::uint8_t> data;  // the submessage's bytes after its header
  tRTPSDataMessage DataMessage;
  tRTPSDataFragMessage DataFragMessage;
  tRTPSDataBatchMessage DataBatchMessage;
};

using tRTPSSubMessageList = tInlineList<tRTPSSubMessage, 4>;

inline constexpr std::uint8_t kRTPSSubmessageData = 0x15;

// Created with the section length (the UDP payload length). The submessages are walked inside
// the section and the captured bytes; a submessage is kept only when all its bytes are there.
// A DATA submessage's inline-QoS and parameter walks stay inside the submessage.
class tRTPSParser final : public tFrameParser {
public:
  tRTPSParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t sectionLength,
              std::uint32_t wireLength, std::uint64_t frameIndex) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex), sectionLength_(sectionLength) {}

  std::uint32_t SectionLength() const noexcept { return sectionLength_; }
  std::uint8_t MajorVersion() const noexcept { return majorVersion_; }
  std::uint8_t MinorVersion() const noexcept { return minorVersion_; }
  std::uint16_t VendorID() const noexcept { return vendorId_; }
  std::uint32_t GUIDHostID() const noexcept { return guidHostId_; }
  std::uint32_t GUIDAppID() const noexcept { return guidAppId_; }
  std::uint32_t GUIDCounter() const noexcept { return guidCounter_; }
  const tRTPSSubMessageList& SubMessages() const noexcept { return submessages_; }
  bool IsPing() const noexcept { return isPing_; }

  // Decodes the body of a DATA submessage (the bytes after its header) with the submessage's
  // flags byte.
  static void DecodeDataMessage(std::span<const std::uint8_t> body, std::uint8_t flags, tRTPSDataMessage& out);

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint32_t sectionLength_ = 0;
  std::uint8_t majorVersion_ = 0;
  std::uint8_t minorVersion_ = 0;
  std::uint16_t vendorId_ = 0;
  std::uint32_t guidHostId_ = 0;
  std::uint32_t guidAppId_ = 0;
  std::uint32_t guidCounter_ = 0;
  tRTPSSubMessageList submessages_;
  bool isPing_ = false;
};

// ---------------------------------------------------------------------------------------------
// HSRP (version 0/1)

enum class tHSRPOpCode : std::uint8_t { hoHello, hoCoup, hoResign, hoAdvertise, hoUnknown };
using enum tHSRPOpCode;
template <>
inline constexpr std::size_t kEnumCount<tHSRPOpCode> = 5;

// Wire values 0, 1, 2, 4, 8, 16; any other is hsUnknown.
enum class tHSRPState : std::uint8_t { hsInitial, hsLearn, hsListen, hsSpeak, hsStandby, hsActive, hsUnknown };
using enum tHSRPState;
template <>
inline constexpr std::size_t kEnumCount<tHSRPState> = 7;

using tHSRPAuthData = std::array<std::uint8_t, 8>;

class tHSRPParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  tHSRPOpCode OpCode() const noexcept { return opcode_; }
  tHSRPState State() const noexcept { return state_; }
  std::uint8_t HelloTime() const noexcept { return helloTime_; }
  std::uint8_t HoldTime() const noexcept { return holdTime_; }
  std::uint8_t Priority() const noexcept { return priority_; }
  std::uint8_t Group() const noexcept { return group_; }
  const tHSRPAuthData& AuthData() const noexcept { return authData_; }
  const tIPv4Address& VirtualIP() const noexcept { return virtualIp_; }
  std::uint16_t AdvTLVType() const noexcept { return advTlvType_; }
  std::uint16_t AdvTLVLength() const noexcept { return advTlvLength_; }
  std::uint16_t AdvActiveGroupCount() const noexcept { return advActive_; }
  std::uint16_t AdvPassiveGroupCount() const noexcept { return advPassive_; }

  static tHSRPState StateOf(std::uint8_t value) noexcept;

protected:
  // 2 bytes, version 0 and an opcode below 4.
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  tHSRPOpCode opcode_ = hoHello;
  tHSRPState state_ = hsInitial;
  std::uint8_t helloTime_ = 0;
  std::uint8_t holdTime_ = 0;
  std::uint8_t priority_ = 0;
  std::uint8_t group_ = 0;
  tHSRPAuthData authData_{};
  tIPv4Address virtualIp_;
  std::uint16_t advTlvType_ = 0;
  std::uint16_t advTlvLength_ = 0;
  std::uint16_t advActive_ = 0;
  std::uint16_t advPassive_ = 0;
};

// ---------------------------------------------------------------------------------------------
// NetFlow version 5

enum class tNetFlowSamplingMode : std::uint8_t { nfsmNone, nfsmPacketInterval, nfsmRandom };
using enum tNetFlowSamplingMode;
template <>
inline constexpr std::size_t kEnumCount<tNetFlowSamplingMode> = 3;

struct tNetFlowV5Header {
  std::uint16_t Version = 0;
  std::uint16_t RecordCount = 0;
  std::uint32_t SystemUptime = 0;
  std::uint32_t UnixSeconds = 0;
  std::uint32_t UnixNanoSeconds = 0;
  std::uint32_t FlowSequence = 0;
  std::uint8_t EngineType = 0;
  std::uint8_t EngineID = 0;
  tNetFlowSamplingMode SamplingMode = nfsmNone;
  std::uint16_t SamplingInterval = 0;

  void initalize() noexcept { *this = tNetFlowV5Header{}; }
};

struct tNetFlowV5Record {
  tIPv4Address SourceAddress;
  tIPv4Address DestinationAddress;
  tIPv4Address NextHop;
  std::uint16_t SNMPInputInterfaceId = 0;
  std::uint16_t SNMPOutputInterfaceId = 0;
  std::uint32_t FlowPacketCount = 0;
  std::uint32_t FlowPacketOctets = 0;
  std::uint32_t FlowFirstSysUptime = 0;
  std::uint32_t FlowLastSysUptime = 0;
  std::uint16_t SourcePort = 0;
  std::uint16_t DestinationPort = 0;
  tTCPFlagSet TCPFlags;
  std::uint8_t IPProtocolType = 0;
  std::uint8_t IPToS = 0;
  std::uint16_t SourceAS = 0;
  std::uint16_t DestinationAS = 0;
  std::uint8_t SourceMask = 0;
  std::uint8_t DestinationMask = 0;

  void initalize() noexcept { *this = tNetFlowV5Record{}; }
};

// A version 5 export holds at most 30 records.
using tNetFlowV5Array = tInlineList<tNetFlowV5Record, 30>;

inline constexpr std::uint32_t kNetFlowV5HeaderSize = 24;
inline constexpr std::uint32_t kNetFlowV5RecordSize = 48;

class tNetFlowParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint16_t NetFlowVersion() const noexcept { return version_; }
  const tNetFlowV5Header& NetFlowV5Header() const noexcept { return header_; }
  const tNetFlowV5Array& NetFlowV5Records() const noexcept { return records_; }

protected:
  // 2 bytes and version 5.
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint16_t version_ = 0;
  tNetFlowV5Header header_;
  tNetFlowV5Array records_;
};

}  // namespace vvd
