#pragma once
// Parsers of the encapsulations that carry a further frame or packet: GRE (IP protocol 47),
// ERSPAN type II (GRE protocol 0x88BE), the GTPv1 user plane (port 2152), AYIYA (port 5072),
// VXLAN (port 4789), Geneve (port 6081), CAPWAP data (port 5247) and TZSP (port 37008).
// Multi-byte fields are big-endian.
//
// Plausibility, OSI layer, LayerSize (the bytes the header occupies) and next header:
//   GRE     always   3  4 + 4 per optional word (C, K, S)   protocol type (none with routing)
//   ERSPAN  8 bytes, first 16 bits 4096..8191
//                    2  8                                   Ethernet at +8
//   GTPv1   8 bytes, message type 255
//                    2  8, 12 with E, S or PN              IPv4 / IPv6 by the inner version
//   AYIYA   see tAYIYAParser
//                    3  8 + identity + signature            the next-header byte
//   VXLAN   8 bytes, flags 0x08
//                    2  8                                   Ethernet at +8
//   Geneve  8 bytes, version 0
//                    3  8 + option length                   the protocol type
//   CAPWAP  8 bytes, first byte 0
//                    3  HLEN x 4                            802.11 (T flag) or Ethernet
//   TZSP    4 bytes, version 1, type <= 5, encapsulation 1 or 18
//                    3  4 + tags                            Ethernet (1) or 802.11 (18)
// Every parser needs its fixed header and the optional parts its flags announce inside the
// captured bytes; otherwise it answers prFailUndersize (LayerSize then holds what the header
// would occupy).
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/base_enums.h"
#include "parser/frame_parser.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// GRE

class tGREParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  bool CheckSumPresent() const noexcept { return checksumPresent_; }
  bool RoutingPresent() const noexcept { return routingPresent_; }
  bool KeyPresent() const noexcept { return keyPresent_; }
  bool SequencePresent() const noexcept { return sequencePresent_; }
  bool StrictSourceRoute() const noexcept { return strictSourceRoute_; }
  std::uint8_t RecursionControl() const noexcept { return recursioncontrol_; }
  std::uint8_t Flags() const noexcept { return flags_; }
  std::uint8_t VersionNumber() const noexcept { return versionnumber_; }
  // The optional values; 0 when absent.
  std::uint16_t Checksum() const noexcept { return checksum_; }
  // The half word after the checksum: the routing offset, reserved without routing; 0 when
  // there is no checksum word.
  std::uint16_t RoutingOffset() const noexcept { return routingOffset_; }
  std::uint32_t Key() const noexcept { return key_; }
  std::uint32_t Sequence() const noexcept { return sequence_; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  bool checksumPresent_ = false;
  bool routingPresent_ = false;
  bool keyPresent_ = false;
  bool sequencePresent_ = false;
  bool strictSourceRoute_ = false;
  std::uint8_t recursioncontrol_ = 0;
  std::uint8_t flags_ = 0;
  std::uint8_t versionnumber_ = 0;
  std::uint16_t checksum_ = 0;
  std::uint16_t routingOffset_ = 0;
  std::uint32_t key_ = 0;
  std::uint32_t sequence_ = 0;
  std::uint16_t protocoltype_ = 0;
};

// ---------------------------------------------------------------------------------------------
// ERSPAN type II

enum class tTrunkEncapsulationType : std::uint8_t {
  tetWithoutVLAN,
  tetISLEncapsulated,
  tet8021qEncapsulated,
  tetTagPreserved
};
using enum tTrunkEncapsulationType;
template <>
inline constexpr std::size_t kEnumCount<tTrunkEncapsulationType> = 4;

class tERSPANParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  // 2 for a first word of 4096..8191, 1 below.
  std::uint8_t Version() const noexcept { return version_; }
  std::uint32_t VLAN() const noexcept { return vlan_; }
  std::uint8_t ClassOfService() const noexcept { return classOfService_; }
  tTrunkEncapsulationType EncapsulationType() const noexcept { return encType_; }
  bool Truncated() const noexcept { return truncated_; }
  std::uint16_t ERSPANID() const noexcept { return erspanId_; }
  std::uint32_t PortIndex() const noexcept { return portIndex_; }

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  std::uint32_t vlan_ = 0;
  std::uint8_t classOfService_ = 0;
  tTrunkEncapsulationType encType_ = tetWithoutVLAN;
  bool truncated_ = false;
  std::uint16_t erspanId_ = 0;
  std::uint32_t portIndex_ = 0;
};

// ---------------------------------------------------------------------------------------------
// GTPv1 user plane

enum class tGTPProtocolType : std::uint8_t { gtpptGTP, gtpptGTP0 };
using enum tGTPProtocolType;
template <>
inline constexpr std::size_t kEnumCount<tGTPProtocolType> = 2;

enum class TGTPFlag : std::uint8_t { gtpReserved, gtpExtensionPresent, gtpSequencePresent, gtpNPDUPresent };
using enum TGTPFlag;
template <>
inline constexpr std::size_t kEnumCount<TGTPFlag> = 4;
using TGTPFlagSet = EnumSet<TGTPFlag>;

class tGTPv1Parser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  tGTPProtocolType ProtocolType() const noexcept { return protocolType_; }
  TGTPFlagSet Flags() const noexcept { return flags_; }
  std::uint8_t MessageType() const noexcept { return messageType_; }
  std::uint16_t TotalLength() const noexcept { return totalLength_; }
  std::uint32_t TEID() const noexcept { return teid_; }
  // The optional fields (bytes 8 to 11, present as a whole when E, S or PN is set); each is
  // 0 unless its own flag is set.
  std::uint16_t SequenceNo() const noexcept { return sequenceNo_; }
  std::uint8_t NPDUNumber() const noexcept { return npduNumber_; }
  std::uint8_t NextExtHdr() const noexcept { return nextExtHdr_; }
  // Bytes 8 to 11 as sent, whichever flags are set (0 without them).
  std::uint32_t OptionalWord() const noexcept { return optionalWord_; }

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  tGTPProtocolType protocolType_ = gtpptGTP;
  TGTPFlagSet flags_;
  std::uint8_t messageType_ = 0;
  std::uint16_t totalLength_ = 0;
  std::uint32_t teid_ = 0;
  std::uint16_t sequenceNo_ = 0;
  std::uint8_t npduNumber_ = 0;
  std::uint8_t nextExtHdr_ = 0;
  std::uint32_t optionalWord_ = 0;
};

// ---------------------------------------------------------------------------------------------
// AYIYA (Anything In Anything)

enum class tAYIYAIDType : std::uint8_t { aitNone, aitInteger, aitASCII };
using enum tAYIYAIDType;
template <>
inline constexpr std::size_t kEnumCount<tAYIYAIDType> = 3;

enum class tAYIYAHashMethod : std::uint8_t { ahmNoHash, ahmMD5, ahmSHA1 };
using enum tAYIYAHashMethod;
template <>
inline constexpr std::size_t kEnumCount<tAYIYAHashMethod> = 3;

enum class tAYIYAAuthenticationMethod : std::uint8_t { aamNoAuth, aamSharedSecret, aamPubKey };
using enum tAYIYAAuthenticationMethod;
template <>
inline constexpr std::size_t kEnumCount<tAYIYAAuthenticationMethod> = 3;

enum class tAYIYAOperationCode : std::uint8_t {
  aocNOP,
  aocForward,
  aocEchoReq,
  aocEchoReqAndFwd,
  aocEchoResp,
  aocMOTD,
  aocQueryReq,
  aocQueryResp
};
using enum tAYIYAOperationCode;
template <>
inline constexpr std::size_t kEnumCount<tAYIYAOperationCode> = 8;

// Plausible with 8 bytes when the opcode is below 8 and the identity type, hash method and
// authentication method are each at most 2. Identity (2 to the power of the first nibble
// bytes: 1 to 32,768) and signature (the second nibble x 4 bytes) follow the 8-byte header;
// both must be captured, else the header is refused as undersize.
class tAYIYAParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  // The identity length in bytes, 2 to the power of IDLengthCode: 1 to 32,768.
  std::uint32_t IDLength() const noexcept { return idLength_; }
  // The identity length as sent: the exponent nibble, 0 to 15.
  std::uint8_t IDLengthCode() const noexcept { return idLengthCode_; }
  tAYIYAIDType IDType() const noexcept { return idType_; }
  std::uint16_t SignatureLength() const noexcept { return sigLength_; }
  tAYIYAHashMethod HashMethod() const noexcept { return hashMethod_; }
  tAYIYAAuthenticationMethod AuthMethod() const noexcept { return authMethod_; }
  tAYIYAOperationCode OpCode() const noexcept { return opCode_; }
  std::uint8_t NextHeader() const noexcept { return nextHeader_; }
  std::uint32_t EpochTime() const noexcept { return epochTime_; }
  // Where identity and signature lie in the frame (offset from the frame's first byte), and
  // their bytes (views of the frame; empty before a successful parse).
  std::uint32_t IdentityOffset() const noexcept { return FrameOffset() + 8; }
  std::uint32_t SignatureOffset() const noexcept { return FrameOffset() + 8 + idLength_; }
  std::span<const std::uint8_t> Identity() const noexcept { return identity_; }
  std::span<const std::uint8_t> Signature() const noexcept { return signature_; }

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint32_t idLength_ = 0;
  std::uint8_t idLengthCode_ = 0;
  tAYIYAIDType idType_ = aitNone;
  std::uint16_t sigLength_ = 0;
  tAYIYAHashMethod hashMethod_ = ahmNoHash;
  tAYIYAAuthenticationMethod authMethod_ = aamNoAuth;
  tAYIYAOperationCode opCode_ = aocNOP;
  std::uint8_t nextHeader_ = 0;
  std::uint32_t epochTime_ = 0;
  std::span<const std::uint8_t> identity_;
  std::span<const std::uint8_t> signature_;
};

// ---------------------------------------------------------------------------------------------
// VXLAN

class tVXLANParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  bool VXLANIDPresent() const noexcept { return idPresent_; }
  std::uint32_t NetworkIndicator() const noexcept { return networkIndicator_; }
  // The bits that are not decoded: the flag byte without the identifier flag, the 24 bits
  // after it and the byte after the identifier.
  std::uint8_t ReservedFlags() const noexcept { return reservedFlags_; }
  std::uint32_t Reserved1() const noexcept { return reserved1_; }
  std::uint8_t Reserved2() const noexcept { return reserved2_; }

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  bool idPresent_ = false;
  std::uint32_t networkIndicator_ = 0;
  std::uint8_t reservedFlags_ = 0;
  std::uint32_t reserved1_ = 0;
  std::uint8_t reserved2_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Geneve

enum class tGenevaFlag : std::uint8_t { gfOAMFrame, gfCriticalOptions };
using enum tGenevaFlag;
template <>
inline constexpr std::size_t kEnumCount<tGenevaFlag> = 2;
using tGenevaFlagSet = EnumSet<tGenevaFlag>;

// The options (OptionLength bytes after the 8-byte header) are not decoded but belong to the
// layer: they count in LayerSize and must be captured.
class tGeneveParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  std::uint16_t OptionLength() const noexcept { return optionLength_; }
  tGenevaFlagSet Flags() const noexcept { return flags_; }
  std::uint16_t ProtocolType() const noexcept { return protocolType_; }
  std::uint32_t VirtualNetworkIndicator() const noexcept { return vni_; }

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  std::uint16_t optionLength_ = 0;
  tGenevaFlagSet flags_;
  std::uint16_t protocolType_ = 0;
  std::uint32_t vni_ = 0;
};

// ---------------------------------------------------------------------------------------------
// CAPWAP data channel

enum class tCAPWAPHdrFlag : std::uint8_t {
  cwhfPayloadTypeNative,
  cwhfFragment,
  cwhfLastFragment,
  cwhfWirelessHeader,
  cwhfRadioMACHeader,
  cwhfKeepAlive
};
using enum tCAPWAPHdrFlag;
template <>
inline constexpr std::size_t kEnumCount<tCAPWAPHdrFlag> = 6;
using tCAPWAPHdrFlagSet = EnumSet<tCAPWAPHdrFlag>;

struct tCAPWAPWirelessData {
  std::int8_t WirelessRSSI = 0;
  std::uint8_t WirelessSNR = 0;
  std::uint8_t WirelessDataRateMbps = 0;

  void initialize() noexcept { *this = tCAPWAPWirelessData{}; }
  friend bool operator==(const tCAPWAPWirelessData&, const tCAPWAPWirelessData&) = default;
};

// The header occupies HeaderLength x 4 bytes (at least the 8 fixed ones); the optional radio
// MAC address (M flag) and wireless information (W flag) are read inside it. Each optional
// field is a length byte and its data, padded to a multiple of 4 bytes; one that reaches past
// the header length is reported (message 202) and not read.
class tCAPWAPParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  std::uint8_t CAPWAPType() const noexcept { return type_; }
  // In 4-byte words.
  std::uint8_t HeaderLength() const noexcept { return headerLength_; }
  std::uint8_t RadioID() const noexcept { return radioId_; }
  std::uint8_t WirelessBindingID() const noexcept { return wirelessBindingId_; }
  tCAPWAPHdrFlagSet HeaderFlags() const noexcept { return flags_; }
  std::uint16_t FragmentID() const noexcept { return fragmentId_; }
  std::uint16_t FragmentOffset() const noexcept { return fragmentOffset_; }
  // The radio MAC address field (M flag): its data bytes, a view of the frame.
  std::span<const std::uint8_t> RadioMACAddress() const noexcept { return radioMac_; }
  // Filled from wireless information of length 4 (W flag).
  const tCAPWAPWirelessData& OptionalWirelessData() const noexcept { return wirelessData_; }

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  std::uint8_t type_ = 0;
  std::uint8_t headerLength_ = 0;
  std::uint8_t radioId_ = 0;
  std::uint8_t wirelessBindingId_ = 0;
  tCAPWAPHdrFlagSet flags_;
  std::uint16_t fragmentId_ = 0;
  std::uint16_t fragmentOffset_ = 0;
  std::span<const std::uint8_t> radioMac_;
  tCAPWAPWirelessData wirelessData_;
};

// ---------------------------------------------------------------------------------------------
// TZSP

enum class tTZSPType : std::uint8_t {
  tzspReceivedTagList,
  tzspPacketForTransmit,
  tzspReserved,
  tzspConfiguration,
  tzspKeepalive,
  tzspPortOpener
};
using enum tTZSPType;
template <>
inline constexpr std::size_t kEnumCount<tTZSPType> = 6;

enum class tTZSPTaggedField : std::uint8_t {
  tzfPadding,
  tzfEnd,
  tzfRawRSSI,
  tzfSNR,
  tzfDataRate,
  tzfTimestamp,
  tzfContentionFree,
  tzfDecrypted,
  tzfFCSError,
  tzfRXChannel,
  tzfPacketCount,
  tzfRXFrameLength,
  tzfWLANRadioHDRSerial
};
using enum tTZSPTaggedField;
template <>
inline constexpr std::size_t kEnumCount<tTZSPTaggedField> = 13;
using tTZSPTaggedFieldSet = EnumSet<tTZSPTaggedField>;

// The tags follow the 4-byte header: padding (0) and end (1) are one byte, every other tag
// has a length byte and its data. The walk ends at the end tag or at the end of the captured
// bytes; a tag whose data runs past the captured bytes makes the parse fail
// (prFailUndersize, message 202). Known tags with an unexpected length and unknown tags are
// skipped. The encapsulated frame starts after the tags.
class tTZSPParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  tTZSPType TZSPType() const noexcept { return type_; }
  // The header-type code of the frame inside: Ethernet (97) for encapsulation 1, the 802.11
  // header (0xFFFF9) for 18, unknown payload otherwise.
  tHeaderType EncapsulatedProtocol() const noexcept { return encapsulatedProtocol_; }
  std::uint32_t TaggedFieldTotalLength() const noexcept { return taggedFieldTotalLength_; }
  tTZSPTaggedFieldSet TaggedFields() const noexcept { return taggedFields_; }
  std::int16_t RawRSSI() const noexcept { return rawRSSI_; }
  std::int16_t SNR() const noexcept { return snr_; }
  double DataRateMBps() const noexcept { return dataRate_; }
  std::uint32_t Timestamp() const noexcept { return timestamp_; }
  bool ContentionFree() const noexcept { return contentionFree_; }
  bool Decrypted() const noexcept { return decrypted_; }
  bool FCSError() const noexcept { return fcsError_; }
  std::int8_t RXChannel() const noexcept { return rxChannel_; }
  std::uint32_t PacketCount() const noexcept { return packetCount_; }
  std::uint16_t RXFrameLength() const noexcept { return rxFrameLength_; }
  // A view of the frame.
  std::span<const std::uint8_t> WLANRadioHdrSerial() const noexcept { return radioHdrSerial_; }

  // The rate in Mbps of a TZSP data-rate code; 0 for an unknown code.
  static double DataRateOfCode(std::uint8_t code) noexcept;

protected:
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  // Walks the tags from +4; false when a tag runs past the captured bytes.
  bool ParseTaggedFields();

  std::uint8_t version_ = 0;
  tTZSPType type_ = tzspReceivedTagList;
  tHeaderType encapsulatedProtocol_ = htUnknownPayload;
  std::uint32_t taggedFieldTotalLength_ = 0;
  tTZSPTaggedFieldSet taggedFields_;
  std::int16_t rawRSSI_ = 0;
  std::int16_t snr_ = 0;
  double dataRate_ = 0;
  std::uint32_t timestamp_ = 0;
  bool contentionFree_ = false;
  bool decrypted_ = false;
  bool fcsError_ = false;
  std::int8_t rxChannel_ = 0;
  std::uint32_t packetCount_ = 0;
  std::uint16_t rxFrameLength_ = 0;
  std::span<const std::uint8_t> radioHdrSerial_;
};

}  // namespace vvd
