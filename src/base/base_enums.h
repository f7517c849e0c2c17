#pragma once
// The enumerations that several parts of the system share, their sets and the routines that
// turn some of them into display texts, stored numbers or wire values.
//
// Ordinals are stored (intelligence database, task files): every enumeration keeps its values
// in the order declared here, ordinal 0 first. Never insert, remove or reorder a value.
//
// Each enumeration is scoped (no silent conversion to int) but its values are brought into
// namespace vvd, so they are written as in the design: `cfPCAPng`, `psTaskFailed`, `l4TCP`.
// `Ordinal(value)` gives the stored number; `EnumSet<E>` holds one bit per ordinal.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Ordinals and sets

// Number of values of an enumeration; every enumeration used in an EnumSet specialises it.
template <class E>
inline constexpr std::size_t kEnumCount = 0;

template <class E>
constexpr auto Ordinal(E value) noexcept {
  return static_cast<std::underlying_type_t<E>>(value);
}

// True when value is one of the declared values of E (a cast from stored or frame data may
// give any number).
template <class E>
constexpr bool IsValidEnum(E value) noexcept {
  static_assert(kEnumCount<E> > 0, "kEnumCount not given for this enumeration");
  return static_cast<std::uint64_t>(Ordinal(value)) < kEnumCount<E>;
}

// A set of values of an enumeration of at most 64 values: bit n stands for ordinal n.
// Values outside the enumeration are never members; adding one does nothing.
template <class E>
class EnumSet {
public:
  using Bits = std::uint64_t;
  static constexpr std::size_t kSize = kEnumCount<E>;
  static_assert(kSize > 0 && kSize <= 64, "EnumSet needs kEnumCount of 1 to 64");
  static constexpr Bits kAllBits = kSize == 64 ? ~Bits{0} : ((Bits{1} << kSize) - 1);

  constexpr EnumSet() noexcept = default;
  constexpr EnumSet(std::initializer_list<E> values) noexcept {
    for (E value : values) include(value);
  }

  // The set of the bits given; bits above the enumeration's last ordinal are dropped.
  static constexpr EnumSet fromBits(Bits bits) noexcept {
    EnumSet result;
    result.bits_ = bits & kAllBits;
    return result;
  }
  static constexpr EnumSet all() noexcept { return fromBits(kAllBits); }

  constexpr Bits bits() const noexcept { return bits_; }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr std::size_t count() const noexcept { return static_cast<std::size_t>(std::popcount(bits_)); }

  constexpr bool contains(E value) const noexcept { return (bits_ & bitOf(value)) != 0; }
  constexpr EnumSet& include(E value) noexcept {
    bits_ |= bitOf(value);
    return *this;
  }
  constexpr EnumSet& exclude(E value) noexcept {
    bits_ &= ~bitOf(value);
    return *this;
  }
  constexpr void clear() noexcept { bits_ = 0; }

  constexpr EnumSet& operator|=(EnumSet other) noexcept {
    bits_ |= other.bits_;
    return *this;
  }
  constexpr EnumSet& operator&=(EnumSet other) noexcept {
    bits_ &= other.bits_;
    return *this;
  }
  constexpr EnumSet& operator-=(EnumSet other) noexcept {
    bits_ &= ~other.bits_;
    return *this;
  }
  friend constexpr EnumSet operator|(EnumSet a, EnumSet b) noexcept { return a |= b; }
  friend constexpr EnumSet operator&(EnumSet a, EnumSet b) noexcept { return a &= b; }
  friend constexpr EnumSet operator-(EnumSet a, EnumSet b) noexcept { return a -= b; }
  friend constexpr EnumSet operator|(EnumSet a, E value) noexcept { return a.include(value); }
  friend constexpr bool operator==(EnumSet a, EnumSet b) noexcept = default;

  // True when every member of other is in this set.
  constexpr bool containsAll(EnumSet other) const noexcept { return (other.bits_ & ~bits_) == 0; }
  constexpr bool intersects(EnumSet other) const noexcept { return (other.bits_ & bits_) != 0; }

private:
  static constexpr Bits bitOf(E value) noexcept {
    const auto ordinal = static_cast<std::uint64_t>(Ordinal(value));
    return ordinal < kSize ? (Bits{1} << ordinal) : Bits{0};
  }

  Bits bits_ = 0;
};

#define VVD_ENUM_COUNT(E, N)                   \
  template <>                                  \
  inline constexpr std::size_t kEnumCount<E> = N

// ---------------------------------------------------------------------------------------------
// Capture files and frames

enum class tCaptureFileType : std::uint8_t { cfNone, cfUnknown, cfENC, cfCAP, cfPCAP, cfPCAPng };
using enum tCaptureFileType;
VVD_ENUM_COUNT(tCaptureFileType, 6);
static_assert(kEnumCount<tCaptureFileType> == static_cast<std::size_t>(Ordinal(cfPCAPng)) + 1);

// The kind of record a frame came from.
enum class tTracefileFrameType : std::uint8_t {
  tftNone,
  tftUnknown,
  tftENC,
  tftCAP,
  tftPCAP,
  tftPCAPngSimple,
  tftPCAPngDeprecated,
  tftPCAPngEnhanced
};
using enum tTracefileFrameType;
VVD_ENUM_COUNT(tTracefileFrameType, 8);
static_assert(kEnumCount<tTracefileFrameType> == static_cast<std::size_t>(Ordinal(tftPCAPngEnhanced)) + 1);

// Result of the update check.
enum class tVersionStatus : std::uint8_t {
  vsOkay,
  vsConnectionFail,
  vsProxyAutoConfigError,
  vsProxyScriptDownloadFail,
  vsWPADDetectionFail,
  vsFormatError,
  vsProxyFail
};
using enum tVersionStatus;
VVD_ENUM_COUNT(tVersionStatus, 7);
static_assert(kEnumCount<tVersionStatus> == static_cast<std::size_t>(Ordinal(vsProxyFail)) + 1);

enum class tDupeCheckMethod : std::uint8_t { dcNone, dcFrameCRC, dcFullFrame };
using enum tDupeCheckMethod;
VVD_ENUM_COUNT(tDupeCheckMethod, 3);
static_assert(kEnumCount<tDupeCheckMethod> == static_cast<std::size_t>(Ordinal(dcFullFrame)) + 1);

// Link-layer errors of the packet-flags word (bits 24-31; efCollision and efUnknown have none).
enum class tErrorFlagsType : std::uint8_t {
  efBadCRC,
  efBadPreamble,
  efPacketTooShort,
  efPacketTooLong,
  efCollision,
  efAlignment,
  efSymbolError,
  efBadStartFrameDelimiter,
  efWrongInterframeGap,
  efUnknown
};
using enum tErrorFlagsType;
VVD_ENUM_COUNT(tErrorFlagsType, 10);
static_assert(kEnumCount<tErrorFlagsType> == static_cast<std::size_t>(Ordinal(efUnknown)) + 1);
using tErrorFlagsSet = EnumSet<tErrorFlagsType>;

enum class tPacketDirection : std::uint8_t { pdUnknown, pdInbound, pdOutbound };
using enum tPacketDirection;
VVD_ENUM_COUNT(tPacketDirection, 3);
static_assert(kEnumCount<tPacketDirection> == static_cast<std::size_t>(Ordinal(pdOutbound)) + 1);

enum class tPacketReceptionType : std::uint8_t {
  prtNotSpecified,
  prtUnicast,
  prtMulticast,
  prtBroadcast,
  prtPromiscuous
};
using enum tPacketReceptionType;
VVD_ENUM_COUNT(tPacketReceptionType, 5);
static_assert(kEnumCount<tPacketReceptionType> == static_cast<std::size_t>(Ordinal(prtPromiscuous)) + 1);

// Severity of diagnostics and loader messages, rising.
enum class tMsgSeverity : std::uint8_t { msNone, msDebug, msVerbose, msInfo, msWarning, msMajor, msCritical };
using enum tMsgSeverity;
VVD_ENUM_COUNT(tMsgSeverity, 7);
static_assert(kEnumCount<tMsgSeverity> == static_cast<std::size_t>(Ordinal(msCritical)) + 1);

// ---------------------------------------------------------------------------------------------
// File list, tasks and output files

enum class tTracefileSortType : std::uint8_t { stFilename, stFirstFrameTime };
using enum tTracefileSortType;
VVD_ENUM_COUNT(tTracefileSortType, 2);
static_assert(kEnumCount<tTracefileSortType> == static_cast<std::size_t>(Ordinal(stFirstFrameTime)) + 1);

enum class tProcessingStatus : std::uint8_t {
  psNewFile,
  psScanningBasics,
  psScanningPCAPngStruct,
  psScanningConversations,
  psScanAborted,
  psReadingDatabase,
  psNoTaskAssigned,
  psTaskPending,
  psTaskProcessing,
  psTaskSkipped,
  psTaskComplete,
  psTaskAborted,
  psTaskFailed
};
using enum tProcessingStatus;
VVD_ENUM_COUNT(tProcessingStatus, 13);
static_assert(kEnumCount<tProcessingStatus> == static_cast<std::size_t>(Ordinal(psTaskFailed)) + 1);

// Where a task error arose.
enum class tATErrorLocation : std::uint8_t { ateUnknown, ateLoader, ateFrameProcessing, ateWriter };
using enum tATErrorLocation;
VVD_ENUM_COUNT(tATErrorLocation, 4);
static_assert(kEnumCount<tATErrorLocation> == static_cast<std::size_t>(Ordinal(ateWriter)) + 1);

// Which time an output file gets when it is closed.
enum class tFileTimestampMode : std::uint8_t {
  tsmUnknown,
  tsmNone,          // the time the system gives it
  tsmOriginalFile,  // the input file's time
  tsmFirstFrame,    // the first frame written
  tsmLastFrame,     // the last frame written
  tsmSpecificDate   // a date chosen in the task
};
using enum tFileTimestampMode;
VVD_ENUM_COUNT(tFileTimestampMode, 6);
static_assert(kEnumCount<tFileTimestampMode> == static_cast<std::size_t>(Ordinal(tsmSpecificDate)) + 1);

// Where an output file goes relative to its input file.
enum class tLocationType : std::uint8_t {
  ltUnknown,
  ltSameDirectory,     // next to the input file
  ltSubdirectory,      // in a folder below the input file's folder
  ltAbsoluteDirectory  // in a given folder
};
using enum tLocationType;
VVD_ENUM_COUNT(tLocationType, 4);
static_assert(kEnumCount<tLocationType> == static_cast<std::size_t>(Ordinal(ltAbsoluteDirectory)) + 1);

enum class tMultiWriteMode : std::uint8_t {
  mwmNone,
  mwmEtherEndpoint,
  mwmIPEndpoint,
  mwmEtherConversation,
  mwmIPConversation,
  mwmL4Conversation
};
using enum tMultiWriteMode;
VVD_ENUM_COUNT(tMultiWriteMode, 6);
static_assert(kEnumCount<tMultiWriteMode> == static_cast<std::size_t>(Ordinal(mwmL4Conversation)) + 1);

// The kind of a row of a replacement list.
enum class tReplacementEditType : std::uint8_t {
  tETGeneric,
  tETMACAddress,
  tETVLANID,
  tETIPv4Address,
  tETIPv6Address,
  tETIPv4Subnet,
  tETIPv6Subnet,
  tETTCPPort,
  tETUDPPort,
  tETTCPSocketPort,
  tETUDPSocketPort,
  tETIPv4Conversation,
  tETIPv6Conversation,
  tETTCPConversation,
  tETUDPConversation
};
using enum tReplacementEditType;
VVD_ENUM_COUNT(tReplacementEditType, 15);
static_assert(kEnumCount<tReplacementEditType> == static_cast<std::size_t>(Ordinal(tETUDPConversation)) + 1);

enum class tReplacementEditMode : std::uint8_t { tEMAdd, tEMEdit };
using enum tReplacementEditMode;
VVD_ENUM_COUNT(tReplacementEditMode, 2);
static_assert(kEnumCount<tReplacementEditMode> == static_cast<std::size_t>(Ordinal(tEMEdit)) + 1);

enum class tPseudoL2HeaderMode : std::uint8_t { plmNone, plmSilent, plmWithFrameComment };
using enum tPseudoL2HeaderMode;
VVD_ENUM_COUNT(tPseudoL2HeaderMode, 3);
static_assert(kEnumCount<tPseudoL2HeaderMode> == static_cast<std::size_t>(Ordinal(plmWithFrameComment)) + 1);

// ---------------------------------------------------------------------------------------------
// Protocols

enum class tLayer4Protocol : std::uint8_t { l4unknown, l4Any, l4TCP, l4UDP, l4ICMP, l4TCPUDP };
using enum tLayer4Protocol;
VVD_ENUM_COUNT(tLayer4Protocol, 6);
static_assert(kEnumCount<tLayer4Protocol> == static_cast<std::size_t>(Ordinal(l4TCPUDP)) + 1);

enum class tDNSOpCode : std::uint8_t {
  dnsocQuery,
  dnsocInverseQuery,
  dnsocStatus,
  dnsocAvailable,
  dnsocNotify,
  dnsocUpdate,
  dnsocUnknown
};
using enum tDNSOpCode;
VVD_ENUM_COUNT(tDNSOpCode, 7);
static_assert(kEnumCount<tDNSOpCode> == static_cast<std::size_t>(Ordinal(dnsocUnknown)) + 1);

enum class tDNSReturnCode : std::uint8_t {
  dnsrcNoError,
  dnsrcFormErr,
  dnsrcServFail,
  dnsrcNXDomain,
  dnsrcNotImp,
  dnsrcRefused,
  dnsrcYXDomain,
  dnsrcYXRRSet,
  dnsrcNXRRSet,
  dnsrcNotAuth,
  dnsrcNotZone,
  dnsrcBADVERS,
  dnsrcBADSIG,
  dnsrcBADKEY,
  dnsrcBADTIME,
  dnsrcBADMODE,
  dnsrcBADNAME,
  dnsrcBADALG,
  dnsrcAvailable,
  dnsrcPrivateUse
};
using enum tDNSReturnCode;
VVD_ENUM_COUNT(tDNSReturnCode, 20);
static_assert(kEnumCount<tDNSReturnCode> == static_cast<std::size_t>(Ordinal(dnsrcPrivateUse)) + 1);

enum class tDNSRecordType : std::uint8_t {
  dnsrtA,
  dnsrtNS,
  dnsrtCNAME,
  dnsrtSOA,
  dnsrtPTR,
  dnsrtMX,
  dnsrtTXT,
  dnsrtAAAA,
  dnsrtSRV,
  dnsrtIXFR,
  dnsrtAFXR,
  dnsrtOPT,
  dnsrtDS,
  dnsrtNSEC3,
  dnsrtRRSIG,
  dnsrtSPF,
  dnsrtAFSDB,
  dnsrtAPL,
  dnsrtCERT,
  dnsrtDHCID,
  dnsrtDLV,
  dnsrtDNAME,
  dnsrtDNSKEY,
  dnsrtIPSECKEY,
  dnsrtKEY,
  dnsrtKX,
  dnsrtLOC,
  dnsrtNAPTR,
  dnsrtNSEC,
  dnsrtSIG,
  dnsrtTKEY,
  dnsrtTLSA,
  dnsrtSSHFP,
  dnsrtNSEC3PARAM,
  dnsrtHIP,
  dnsrtTSIG,
  dnsrtAny,
  dnsrtUnknown
};
using enum tDNSRecordType;
VVD_ENUM_COUNT(tDNSRecordType, 38);
static_assert(kEnumCount<tDNSRecordType> == static_cast<std::size_t>(Ordinal(dnsrtUnknown)) + 1);
using tDNSRecordTypeSet = EnumSet<tDNSRecordType>;

enum class tDNSRecordClass : std::uint8_t { dnsrcInternet, dnsrcChaos, dnssrcNONE, dnssrcANY, dnsrcUnknown };
using enum tDNSRecordClass;
VVD_ENUM_COUNT(tDNSRecordClass, 5);
static_assert(kEnumCount<tDNSRecordClass> == static_cast<std::size_t>(Ordinal(dnsrcUnknown)) + 1);

// ---------------------------------------------------------------------------------------------
// Endpoints, conversations and parse layers

// How an endpoint was found.
enum class tMarker : std::uint8_t {
  mFoundByNRB,
  mFoundByEthernet,
  mFoundByARP,
  mFoundByIPv4,
  mFoundByIPv6,
  mFoundByICMP,
  mFoundByDNS,
  mFoundByNBNS,
  mFoundByDHCP,
  mFoundByExternalResearch
};
using enum tMarker;
VVD_ENUM_COUNT(tMarker, 10);
static_assert(kEnumCount<tMarker> == static_cast<std::size_t>(Ordinal(mFoundByExternalResearch)) + 1);
using tMarkerSet = EnumSet<tMarker>;

enum class tConversationAttribute : std::uint8_t {
  caSingleFrame,
  caEthernetTrailerPresent,
  caTimeOutOfOrder,
  caOneSidedCommunication,
  caMultipleInterfaces,
  caSpansMultipleFiles,
  caIPFragmented,
  caTCPMultiSession,
  caTCPSYNBlocked,
  caTCPMultiSYNRetry,
  caTCPSYNReset,
  caTCPPortReused,
  caAddressPairFlipped,
  caHardSliced,
  caNoQuickFilter,
  caMultiTTL
};
using enum tConversationAttribute;
VVD_ENUM_COUNT(tConversationAttribute, 16);
static_assert(kEnumCount<tConversationAttribute> == static_cast<std::size_t>(Ordinal(caMultiTTL)) + 1);
using tConversationAttributeSet = EnumSet<tConversationAttribute>;

enum class tConversationStoreRecType : std::uint8_t {
  csrNone,
  csrMACEndpoint,
  csrIPv4Endpoint,
  csrIPv6Endpoint,
  csrMACConversation,
  csrIPv4Conversation,
  csrIPv6conversation,
  csrTCPConversation,
  csrUDPConversation,
  csrL4Conversation,
  csrNameResolution
};
using enum tConversationStoreRecType;
VVD_ENUM_COUNT(tConversationStoreRecType, 11);
static_assert(kEnumCount<tConversationStoreRecType> == static_cast<std::size_t>(Ordinal(csrNameResolution)) + 1);
using tConversationStoreRecTypeSet = EnumSet<tConversationStoreRecType>;

// Tunnel roles of a parse layer.
enum class tTunnelFlags : std::uint8_t {
  tfTunnelCarrier,
  tfTunnelLayer,
  tfTunnelPayload,
  tfTunnelMPLS,
  tfTunnelGRE,
  tfTunnelGTPv1,
  tfTunnelAYIYA,
  tfTunnelVXLAN,
  tfTunnelERSPAN,
  tfTunnelCAPWAP,
  tfTunnelGeneve,
  tfTunnelTZSP
};
using enum tTunnelFlags;
VVD_ENUM_COUNT(tTunnelFlags, 12);
static_assert(kEnumCount<tTunnelFlags> == static_cast<std::size_t>(Ordinal(tfTunnelTZSP)) + 1);
using tTunnelFlagSet = EnumSet<tTunnelFlags>;

enum class t802dot11FrameSubType : std::uint8_t {
  mgmtftNone,
  mgmtftAssocReq,
  mgmtftAssocResp,
  mgmtftReassocReq,
  mgmtftReassocResp,
  mgmtftProbeReq,
  mgmtftProbeResp,
  mgmtftBeacon,
  mgmtftATIM,
  mgmtftDisassoc,
  mgmtftAuth,
  mgmtftDeAuth,
  mgmtftAction,
  mgmtftActionNoAck,
  ctrlftNone,
  ctrlWrapper,
  ctrlftBlockAckReq,
  ctrlftBlockAck,
  ctrlftPSPoll,
  ctrlftRTS,
  ctrlftCTS,
  ctrlftACK,
  ctrlftCFend,
  ctrlftCFEndAck,
  dftNone,
  dftData,
  dftDataCFAck,
  dftDataCFPoll,
  dftDataCFAckCFPoll,
  dftNull,
  dftCFAck,
  dftCFPoll,
  dftCFAckCFPoll,
  dftQoSData,
  dftQoSDataCFAck,
  dftQoSDataCFPoll,
  dftQoSCFAckCFPoll,
  dftQoSNull,
  dftQoSCFPollNoData,
  dftQoSCFAckNoData
};
using enum t802dot11FrameSubType;
VVD_ENUM_COUNT(t802dot11FrameSubType, 40);
static_assert(kEnumCount<t802dot11FrameSubType> == static_cast<std::size_t>(Ordinal(dftQoSCFAckNoData)) + 1);

#undef VVD_ENUM_COUNT

// ---------------------------------------------------------------------------------------------
// Other types of the base module

// An MD5 digest as hexadecimal text (at most 32 characters).
using tMD5HashString = std::string;

// A colour as plain red, green and blue (no toolkit type: the console programs use this too).
struct tRGBColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  // 0xRRGGBB and back.
  constexpr std::uint32_t toRGB() const noexcept {
    return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | std::uint32_t{blue};
  }
  static constexpr tRGBColor fromRGB(std::uint32_t rgb) noexcept {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
  }
  friend constexpr bool operator==(const tRGBColor&, const tRGBColor&) noexcept = default;
};

// A colour as the preferences store it: a value whose top byte is 0xFF names a system colour
// by its index in the low byte (8 = window text, 17 = grey text); any other value is
// 0x00BBGGRR. Kept in this form and turned into a real colour only to paint.
using tStoredColor = std::uint32_t;

// One colour per TCP session state (0 to 11), used by the summary window.
using tTCPColorTable = std::array<tStoredColor, 12>;

// Settings of the conversation summary window.
struct tConversationDialogSettings {
  tTCPColorTable TCPColors{};
  std::int32_t InitialPage = 0;
  bool RememberPage = false;
  bool ClearFilterOnChange = false;
};

// The file name of the per-folder intelligence database: "vivuvidare.db" until a program sets
// it from its preferences. One value for the whole program.
inline constexpr std::string_view kDefaultIntelDBFileName = "vivuvidare.db";
const std::string& LocalIntelDBFileName();
void SetLocalIntelDBFileName(std::string name);

// ---------------------------------------------------------------------------------------------
// Names and encodings

// "None", "Unknown", "ENC", "NAI CAP", "PCAP", "PCAPng"; empty for a value outside the enumeration.
std::string_view CaptureFileTypeName(tCaptureFileType value) noexcept;

// "New File" ... "Task failed"; "unknown" for a value outside the enumeration.
std::string_view ProcessingStatusName(tProcessingStatus value) noexcept;

// The name of a capture link type ("ETHERNET", "RAW IP", ...); "unknown" for others.
std::string_view LinkTypeName(std::uint32_t linkType) noexcept;

// Ethernet's header code (97) gives link type 1, IPv4's (0x0800) 228, any other code 0.
std::uint32_t HeaderTypeToLinkType(std::int32_t headerType) noexcept;

// "Any", "TCP", "UDP", "ICMP", "TCP/UDP"; "unknown" otherwise.
std::string_view Layer4ProtocolName(tLayer4Protocol value) noexcept;

// The whole text compared without regard to letter case against "TCP", "UDP", "ICMP", "ANY"
// and "TCP/UDP"; anything else gives l4unknown.
tLayer4Protocol TextToLayer4Protocol(std::string_view text) noexcept;

// IP protocols 1 and 58 give l4ICMP, 6 l4TCP, 17 l4UDP, every other number l4Any.
tLayer4Protocol IPProtocolToLayer4(std::uint8_t protocol) noexcept;

// DNS reply codes as read from a message and as stored. 16 reads as dnsrcBADSIG (never
// dnsrcBADVERS); dnsrcPrivateUse is stored as 3,851 and dnsrcAvailable as 11.
tDNSReturnCode DNSReturnCodeFromWord(std::uint16_t rcode) noexcept;
std::uint16_t DNSReturnCodeToWord(tDNSReturnCode value) noexcept;

// "A", "NS", ... "ANY"; "Unknown" for dnsrtUnknown and any value outside the enumeration.
std::string_view DNSRecordTypeName(tDNSRecordType value) noexcept;

// The stored record-type mask: bit n stands for the type of ordinal n (0 to 37); higher bits
// are ignored when reading.
std::uint64_t DNSRecordTypesToMask(tDNSRecordTypeSet types) noexcept;
tDNSRecordTypeSet MaskToDNSRecordTypes(std::uint64_t mask) noexcept;

// The stored tunnel-flags word. It is not the set's own bit pattern: tfTunnelPayload writes
// 0x0004 and 0x0008 (either reads back), from tfTunnelMPLS on each member sits one bit above
// its ordinal, tfTunnelTZSP is not kept. Bits 0x1000 and above are ignored when reading.
// A set that yields no bit (tfTunnelTZSP alone) gives 0.
std::uint16_t TunnelFlagsToWord(tTunnelFlagSet flags) noexcept;
tTunnelFlagSet WordToTunnelFlags(std::uint16_t word) noexcept;

// Hops from the nearest usual initial TTL (32, 64, 128, 255) at or above the TTL.
std::uint8_t TTLHopDistance(std::uint8_t ttl) noexcept;

}  // namespace vvd
