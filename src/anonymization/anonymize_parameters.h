#pragma once
// The complete configuration of one anonymisation task: a plain value record grouped by a name
// prefix per protocol area, with the list types and enumerations it uses.
//
// The task form fills it, the runner adds the per-run values, and the replacement manager and
// every anonymisation task processor keep a copy of their own. Copying the record copies every
// field; the lists are values, so a copy owns its own list storage.
//
// Enumeration ordinals are stored (task files): each enumeration keeps its declaration order,
// and ordinal 0 is the "unknown" value that no setting produces.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/replacement_values.h"
#include "base/sockets.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Enumerations

// What happens to bytes of layers that cannot be parsed.
enum class tPayloadRemovalMode : std::uint8_t { prmUnknown, prmCut, prmZero, prmString };
using enum tPayloadRemovalMode;
template <>
inline constexpr std::size_t kEnumCount<tPayloadRemovalMode> = 4;

// Which PCAPng comments are sanitised.
enum class tSanitizeCommentsScope : std::uint8_t { scsUnknown, scsNone, scsFile, scsPacket, scsBoth };
using enum tSanitizeCommentsScope;
template <>
inline constexpr std::size_t kEnumCount<tSanitizeCommentsScope> = 5;

// How PCAPng comments are sanitised.
enum class tSanitizeCommentsMode : std::uint8_t { scmUnknown, scmNone, scmRemoveAll, scmAsk };
using enum tSanitizeCommentsMode;
template <>
inline constexpr std::size_t kEnumCount<tSanitizeCommentsMode> = 4;

// What happens to interface names.
enum class tSanitizeIHBMode : std::uint8_t { simUnknown, simNone, simReplaceGeneric, simSetToBlank, simAsk };
using enum tSanitizeIHBMode;
template <>
inline constexpr std::size_t kEnumCount<tSanitizeIHBMode> = 5;

// What happens to the capture-filter option of interfaces.
enum class tSanitizeCaptureFilterMode : std::uint8_t { cfmUnknown, cfmNone, cfmRemoveFilter, cfmKeepFilter };
using enum tSanitizeCaptureFilterMode;
template <>
inline constexpr std::size_t kEnumCount<tSanitizeCaptureFilterMode> = 4;

// What happens to name resolution blocks.
enum class tSanitizeNRBMode : std::uint8_t { snmUnknown, snmNone, snmReplaceIPs, snmRemoveBlock, snmAsk };
using enum tSanitizeNRBMode;
template <>
inline constexpr std::size_t kEnumCount<tSanitizeNRBMode> = 5;

// Which VLAN tags are removed.
enum class tVLANRemoveMode : std::uint8_t {
  vrmUnknown,
  vrmNone,
  vrmRemoveAll,
  vrmRemoveAllListed,
  vrmRemoveAllUnlisted
};
using enum tVLANRemoveMode;
template <>
inline constexpr std::size_t kEnumCount<tVLANRemoveMode> = 5;

// What private IPv4 addresses are replaced with.
enum class tPrivateAddressRandomMode : std::uint8_t {
  parUnknown,
  parRandomizeToPrivate,
  parRandomizeFullRange,
  parKeepOriginal
};
using enum tPrivateAddressRandomMode;
template <>
inline constexpr std::size_t kEnumCount<tPrivateAddressRandomMode> = 4;

// Checksum handling of a layer.
enum class tRecalculateCRCMode : std::uint8_t { rcmUnknown, rcmKeepCRC, rcmKeepBadCRC, rcmFixZeroCRC, rcmFixAll };
using enum tRecalculateCRCMode;
template <>
inline constexpr std::size_t kEnumCount<tRecalculateCRCMode> = 5;

// How IPv6 addresses without a pair are replaced.
enum class tIPv6RandomizationMode : std::uint8_t {
  iprUnknown,
  iprNone,
  iprRandomizeAndKeepPrefix,
  iprRandomizeBothAndKeepPrefix,
  iprFullStatelessRandomization,
  iprBlackMarker
};
using enum tIPv6RandomizationMode;
template <>
inline constexpr std::size_t kEnumCount<tIPv6RandomizationMode> = 6;

// The AYIYA identity field: kept or zeroed.
enum class tAYIYAIdentSanitization : std::uint8_t { aisUnknown, aisNone, aisZero };
using enum tAYIYAIdentSanitization;
template <>
inline constexpr std::size_t kEnumCount<tAYIYAIdentSanitization> = 3;

// The AYIYA signature field: kept or zeroed.
enum class tAYIYASignatureSanitization : std::uint8_t { assUnknown, assNone, assZero };
using enum tAYIYASignatureSanitization;
template <>
inline constexpr std::size_t kEnumCount<tAYIYASignatureSanitization> = 3;

// DHCPv4 host names without a pair.
enum class tDHCPv4ReplaceHostNameMode : std::uint8_t {
  rhnUnknown,
  rhnKeepHostname,
  rhnSetToZeroString,
  rhnUsePlaceholders
};
using enum tDHCPv4ReplaceHostNameMode;
template <>
inline constexpr std::size_t kEnumCount<tDHCPv4ReplaceHostNameMode> = 4;

// ---------------------------------------------------------------------------------------------
// Lists

using tANSIStringPairList = std::vector<tANSIStringPair>;
using tMACPairList = std::vector<tMACAddressPair>;
using tVLANPairList = std::vector<tWordPair>;          // Value1 original, Value2 replacement id
using tIPv4AddressList = std::vector<tIPv4AddressPair>;  // Source original, Destination replacement
using tIPv6AddressList = std::vector<tIPv6AddressPair>;
using tICMPv4TypeCodeList = std::vector<tICMPv4TypeCode>;
using tPortList = std::vector<tWordPair>;              // Value1 original, Value2 replacement port
using tSocketPortList = std::vector<tIPSocketPair>;    // Source original, Destination replacement
using tFQDNList = std::vector<tFQDNPair>;

// One entry per VLAN id 0 to 4096 (4,097 entries); true when the id is listed.
inline constexpr std::size_t kVLANRemoveListSize = 4097;
using tVLANRemoveList = std::array<bool, kVLANRemoveListSize>;

// ---------------------------------------------------------------------------------------------

struct tAnonymizeParameters {
  // General
  std::int32_t TracefileListIndex = 0;
  bool KeepOriginalApplicationString = false;
  bool OverwriteExistingTarget = true;

  // Payload
  bool PayloadTruncateUnknownLayers = true;
  tPayloadRemovalMode PayloadRemovalMode = prmCut;
  std::string PayloadOverwritePattern = "Payload removed by Corvane!";
  bool PayloadReAddPaddingIfSliced = false;
  bool PayloadDoTruncateAfterLayer = false;
  std::uint8_t PayloadTruncateAfterLayer = 4;  // 2 link, 3 network, 4 transport layer
  bool PayloadDoTruncateAtOffset = false;
  std::uint16_t PayloadTruncateAtOffset = 54;
  bool PayLoadDoReplaceStrings = false;
  bool PayLoadDoReplaceCaseInsensitve = true;
  bool PayloadDoNotEnforceSameLength = false;
  tANSIStringPairList PayloadReplacementStrings;

  // PCAPng
  bool PCAPngDoReplace = true;
  tSanitizeCommentsScope PCAPngSanitizeCommentsScope = scsBoth;
  tSanitizeCommentsMode PCAPngSanitizeCommentsMode = scmRemoveAll;
  bool PCAPngIHBDoReplace = true;
  tSanitizeIHBMode PCAPngSanitizeIHBInterfaceName = simReplaceGeneric;
  tSanitizeCaptureFilterMode PCAPngSanitizeIHBCaptureFilter = cfmRemoveFilter;
  tSanitizeNRBMode PCAPngSanitizeNRB = snmRemoveBlock;
  bool PCAPngSanitizePacketOptions = false;

  // 802.11
  bool WiFiDoReplace = true;
  bool WiFiReplaceBySSIDList = false;
  bool WiFiReplaceRemainingSSIDs = true;
  std::string WiFiReplaceRemainingSSIDsPrefix = "Redacted SSID #";
  bool WiFiKeepUnknownTaggedParams = false;
  tANSIStringPairList WiFiSSIDReplacementStrings;

  // Ethernet
  bool EthernetDoReplace = true;
  bool EthernetDoOnlyDBBasedReplacement = false;
  bool EthernetReplaceByMACList = false;
  tMACPairList EthernetMACList;
  bool EthernetRandomizeMACAddress = true;
  bool EthernetBlackMarkerMACAddress = false;
  bool EthernetLeaveVendorIntact = false;
  tRecalculateCRCMode EthernetRecalculateFCSMode = rcmKeepBadCRC;
  bool EthernetPreserveTrailingBytes = false;

  // VLAN, tunnels, MPLS
  bool VLANDoReplace = true;
  bool VLANDoReplaceVLANByIDList = false;
  tVLANPairList VLANReplaceByVLANIDList;
  tVLANRemoveMode VLANRemoveMode = vrmNone;
  tVLANRemoveList VLANRemoveList{};
  bool VLANRandomizeVLANIDs = true;
  bool TunnelDoReplace = true;
  tAYIYAIdentSanitization TunnelAYIYASanitizeIdentity = aisZero;
  tAYIYASignatureSanitization TunnelAYIYASanitizeSignature = assZero;
  bool MPLSRandomizeLabel = true;
  std::uint32_t MPLSMaximumLabelValue = 0xFFFFF;  // exclusive upper bound of random labels

  // IPv4
  bool IPv4DoReplace = true;
  bool IPv4DoReplaceByIPList = false;
  bool IPv4ReplaceByIPList = false;  // read by nothing; kept because task files carry it
  tIPv4AddressList IPv4AddressList;
  bool IPV4AddressAutoMode = false;  // initialize leaves it as it is
  bool IPv4ReplaceBySubnetlist = false;
  bool IPv4KeepHostPart = true;
  tIPv4AddressList IPv4SubnetList;  // Source original subnet, Destination replacement subnet
  bool IPv4RandomizeIPAddress = true;
  bool IPv4BlackMarkerIPAddress = false;
  bool IPv4RandomizeMulticast = false;
  bool IPv4RandomizeAPIPA = false;
  bool IPv4RandomizeDocumentation = false;
  tPrivateAddressRandomMode IPv4PrivateAddressRandomizeMode = parRandomizeToPrivate;
  bool IPv4RandomizeIPID = false;
  tRecalculateCRCMode IPv4RecalculateCRCMode = rcmKeepBadCRC;
  bool IPV4StoreGeneratedSubnetIPsToDB = true;

  // IPv6
  bool IPv6DoReplace = true;
  bool IPv6DoReplaceByIPList = false;
  tIPv6AddressList IPv6AddressList;
  bool IPV6AddressAutoMode = false;  // initialize leaves it as it is
  bool IPv6ReplaceBySubnetlist = false;
  bool IPv6KeepHostPart = true;
  tIPv6AddressList IPv6SubnetList;
  bool IPv6RandomizeIPAddress = true;
  tIPv6RandomizationMode IPv6RandomizeAddressMode = iprRandomizeAndKeepPrefix;
  bool IPv6RandomizeDocumentationAddr = false;
  bool IPV6StoreGeneratedSubnetIPsToDB = true;

  // ICMP
  bool ICMPv4DoReplace = true;
  bool ICMPv4RemovePingPayload = true;
  bool ICMPv4RemoveICMPTypeCodes = false;
  tICMPv4TypeCodeList ICMPv4RemoveByTypeCode;
  tRecalculateCRCMode ICMPv4RecalculateCRCMode = rcmKeepBadCRC;
  bool ICMPv6DoReplace = true;
  bool ICMPv6RemovePingPayload = true;
  tRecalculateCRCMode ICMPv6RecalculateCRCMode = rcmKeepBadCRC;
  bool ICMPv6RemoveDNSFQDNsFromOptions = true;

  // TCP
  bool TCPDoReplace = true;
  bool TCPReplaceSocketsByList = false;
  tSocketPortList TCPSocketPortList;
  bool TCPReplacePortsByList = false;
  tPortList TCPPortList;
  bool TCPRandomizePorts = false;
  bool TCPIgnoreSystemPorts = true;
  tRecalculateCRCMode TCPRecalculateCRC = rcmKeepBadCRC;

  // UDP
  bool UDPDoReplace = true;
  bool UDPReplaceSocketsByList = false;
  tSocketPortList UDPSocketPortList;
  bool UDPReplacePortsByList = false;
  tPortList UDPPortList;
  bool UDPRandomizePorts = false;
  bool UDPIgnoreSystemPorts = true;
  tRecalculateCRCMode UDPRecalculateCRC = rcmKeepBadCRC;

  // DHCPv4, RTPS
  bool DHCPv4DoReplace = true;
  bool DHCPv4ReplaceHostName = true;
  tDHCPv4ReplaceHostNameMode DHCPv4ReplaceHostnameMode = rhnUsePlaceholders;
  tFQDNList DHCPv4HostnameList;
  bool RTPSDoReplace = true;
  bool RTPSReplacementBlackMarker = true;

  // Output
  tLocationType OutputTargetLocation = ltSameDirectory;
  std::string OutputPath = "Anonymized/";
  std::string OutputFilename = "<filename>_anon";
  tFileTimestampMode OutputTimestamp = tsmOriginalFile;

  // Replacement database
  bool ReplacementDBUseDiskFile = false;
  bool ReplacementDBKeepDiskFile = false;
  bool ReplacementDBWipeOnStart = true;
  bool ReplacementDBForcePath = false;
  std::string ReplacementDBFilePath;

  // Advanced
  bool AdvDoNotReassembleIPFragments = false;
  std::int32_t AdvReassemblyChainTimeoutMS = 100;

  // Every field to its default, except IPV4AddressAutoMode and IPV6AddressAutoMode, which keep
  // their values: every list emptied, every VLANRemoveList entry false.
  void initialize();

  // True when payload handling may make frame bytes shorter: unknown layers cut off, or one of
  // the two truncation switches on.
  bool ShortenPayload() const noexcept {
    return (PayloadTruncateUnknownLayers && PayloadRemovalMode == prmCut) || PayloadDoTruncateAfterLayer ||
           PayloadDoTruncateAtOffset;
  }

  // The settings text file (anonymize_settings_file.h). Saving raises the errors of
  // SaveAnonymizeSettingsFile; an existing file is replaced only with ReplaceExisting.
  bool SaveToConfigFile(const std::string& Filename, bool StripComments, bool ReplaceExisting) const;
  // "Success" or the text of the first error; the record is reset to the defaults first.
  std::string LoadFromConfigFile(const std::string& Filename);
};

}  // namespace vvd
