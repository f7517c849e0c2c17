/*
 * Works out which settings differ between two configurations by running each field of the record
 * through an overloaded Same and collecting the names of those that do not match. Overload
 * resolution picks the comparison: plain values, strings, enumerations and the VLAN array use
 * their own ==, the replacement pairs listed here are compared side by side, and vectors are
 * walked entry by entry with the same overload set. The result follows the order of the comparison
 * lines, and an empty result is what SameParameters takes as equality.
 */
#include "anonymization/anonymize_parameters_compare.h"

#include <cstddef>

namespace vvd {
namespace {

// The fallback for types without a closer match. A non-template overload wins over it for the pair
// types, and the more specialised vector template wins for lists, so adding a new pair type
// without its own overload silently selects that type's ==.
template <class T>
bool Same(const T& a, const T& b) {
  return a == b;
}

// Pairs side by side: the pair types' own equality would take "b=a" for "a=b".
bool Same(const tMACAddressPair& a, const tMACAddressPair& b) {
  // The VLAN id is part of the entry: two pairs with equal addresses but different VLANID values
  // count as different.
  return a.Source == b.Source && a.Destination == b.Destination && a.VLANID == b.VLANID;
}
// Serves VLAN ids as well as TCP and UDP ports, since their lists share this pair type. The pair
// 80 to 8080 differs from 8080 to 80, because Value1 is only ever held against Value1.
bool Same(const tWordPair& a, const tWordPair& b) { return a.Value1 == b.Value1 && a.Value2 == b.Value2; }
bool Same(const tIPv4AddressPair& a, const tIPv4AddressPair& b) {
  return a.Source == b.Source && a.Destination == b.Destination;
}
bool Same(const tIPv6AddressPair& a, const tIPv6AddressPair& b) {
  return a.Source == b.Source && a.Destination == b.Destination;
}
bool Same(const tIPSocketPair& a, const tIPSocketPair& b) {
  return a.Source == b.Source && a.Destination == b.Destination;
}
bool Same(const tFQDNPair& a, const tFQDNPair& b) {
  return a.Original == b.Original && a.Replacement == b.Replacement;
}

// Must stay below the pair overloads. The call to Same inside a template finds functions of this
// unnamed namespace only if they are declared before it; an overload moved further down would be
// passed over and the generic == used instead, without a compile error.
template <class T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  // Needed before the loop, which indexes b by the size of a. It also makes a repeated entry
  // count: a list holding x twice differs from one holding x once.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

}  // namespace

std::vector<std::string_view> DifferingParameterFields(const tAnonymizeParameters& a, const tAnonymizeParameters& b) {
  std::vector<std::string_view> names;
// The stringised field name is a literal with static storage, so the views in the result stay
// valid after the function returns and do not depend on a or b. Renaming a field changes the
// reported name with it.
#define VVD_COMPARE(field) \
  if (!Same(a.field, b.field)) names.push_back(#field)
  // Every field of the record, in declaration order: a field added there belongs here too.
  VVD_COMPARE(TracefileListIndex);
  VVD_COMPARE(KeepOriginalApplicationString);
  VVD_COMPARE(OverwriteExistingTarget);
  VVD_COMPARE(PayloadTruncateUnknownLayers);
  VVD_COMPARE(PayloadRemovalMode);
  VVD_COMPARE(PayloadOverwritePattern);
  VVD_COMPARE(PayloadReAddPaddingIfSliced);
  VVD_COMPARE(PayloadDoTruncateAfterLayer);
  VVD_COMPARE(PayloadTruncateAfterLayer);
  VVD_COMPARE(PayloadDoTruncateAtOffset);
  // Compared even while PayloadDoTruncateAtOffset is off: no field is skipped because the switch
  // that governs it is disabled.
  VVD_COMPARE(PayloadTruncateAtOffset);
  VVD_COMPARE(PayLoadDoReplaceStrings);
  VVD_COMPARE(PayLoadDoReplaceCaseInsensitve);
  VVD_COMPARE(PayloadDoNotEnforceSameLength);
  VVD_COMPARE(PayloadReplacementStrings);
  VVD_COMPARE(PCAPngDoReplace);
  VVD_COMPARE(PCAPngSanitizeCommentsScope);
  VVD_COMPARE(PCAPngSanitizeCommentsMode);
  VVD_COMPARE(PCAPngIHBDoReplace);
  VVD_COMPARE(PCAPngSanitizeIHBInterfaceName);
  VVD_COMPARE(PCAPngSanitizeIHBCaptureFilter);
  VVD_COMPARE(PCAPngSanitizeNRB);
  VVD_COMPARE(PCAPngSanitizePacketOptions);
  VVD_COMPARE(WiFiDoReplace);
  VVD_COMPARE(WiFiReplaceBySSIDList);
  VVD_COMPARE(WiFiReplaceRemainingSSIDs);
  VVD_COMPARE(WiFiReplaceRemainingSSIDsPrefix);
  VVD_COMPARE(WiFiKeepUnknownTaggedParams);
  VVD_COMPARE(WiFiSSIDReplacementStrings);
  VVD_COMPARE(EthernetDoReplace);
  VVD_COMPARE(EthernetDoOnlyDBBasedReplacement);
  VVD_COMPARE(EthernetReplaceByMACList);
  VVD_COMPARE(EthernetMACList);
  VVD_COMPARE(EthernetRandomizeMACAddress);
  VVD_COMPARE(EthernetBlackMarkerMACAddress);
  VVD_COMPARE(EthernetLeaveVendorIntact);
  VVD_COMPARE(EthernetRecalculateFCSMode);
  VVD_COMPARE(EthernetPreserveTrailingBytes);
  VVD_COMPARE(VLANDoReplace);
  VVD_COMPARE(VLANDoReplaceVLANByIDList);
  VVD_COMPARE(VLANReplaceByVLANIDList);
  VVD_COMPARE(VLANRemoveMode);
  // A fixed array rather than a vector, so the generic overload compares all 4,097 flags by
  // position. The whole array yields one name, whichever ids differ.
  VVD_COMPARE(VLANRemoveList);
  VVD_COMPARE(VLANRandomizeVLANIDs);
  VVD_COMPARE(TunnelDoReplace);
  VVD_COMPARE(TunnelAYIYASanitizeIdentity);
  VVD_COMPARE(TunnelAYIYASanitizeSignature);
  VVD_COMPARE(MPLSRandomizeLabel);
  VVD_COMPARE(MPLSMaximumLabelValue);
  VVD_COMPARE(IPv4DoReplace);
  VVD_COMPARE(IPv4DoReplaceByIPList);
  VVD_COMPARE(IPv4ReplaceByIPList);
  VVD_COMPARE(IPv4AddressList);
  // A record that has just been through initialize() can still be reported here against a newly
  // constructed one, because initialize() keeps this mode. The same holds for IPV6AddressAutoMode.
  VVD_COMPARE(IPV4AddressAutoMode);
  VVD_COMPARE(IPv4ReplaceBySubnetlist);
  VVD_COMPARE(IPv4KeepHostPart);
  VVD_COMPARE(IPv4SubnetList);
  VVD_COMPARE(IPv4RandomizeIPAddress);
  VVD_COMPARE(IPv4BlackMarkerIPAddress);
  VVD_COMPARE(IPv4RandomizeMulticast);
  VVD_COMPARE(IPv4RandomizeAPIPA);
  VVD_COMPARE(IPv4RandomizeDocumentation);
  VVD_COMPARE(IPv4PrivateAddressRandomizeMode);
  VVD_COMPARE(IPv4RandomizeIPID);
  VVD_COMPARE(IPv4RecalculateCRCMode);
  VVD_COMPARE(IPV4StoreGeneratedSubnetIPsToDB);
  VVD_COMPARE(IPv6DoReplace);
  VVD_COMPARE(IPv6DoReplaceByIPList);
  VVD_COMPARE(IPv6AddressList);
  VVD_COMPARE(IPV6AddressAutoMode);
  VVD_COMPARE(IPv6ReplaceBySubnetlist);
  VVD_COMPARE(IPv6KeepHostPart);
  VVD_COMPARE(IPv6SubnetList);
  VVD_COMPARE(IPv6RandomizeIPAddress);
  VVD_COMPARE(IPv6RandomizeAddressMode);
  VVD_COMPARE(IPv6RandomizeDocumentationAddr);
  VVD_COMPARE(IPV6StoreGeneratedSubnetIPsToDB);
  VVD_COMPARE(ICMPv4DoReplace);
  VVD_COMPARE(ICMPv4RemovePingPayload);
  VVD_COMPARE(ICMPv4RemoveICMPTypeCodes);
  VVD_COMPARE(ICMPv4RemoveByTypeCode);
  VVD_COMPARE(ICMPv4RecalculateCRCMode);
  VVD_COMPARE(ICMPv6DoReplace);
  VVD_COMPARE(ICMPv6RemovePingPayload);
  VVD_COMPARE(ICMPv6RecalculateCRCMode);
  VVD_COMPARE(ICMPv6RemoveDNSFQDNsFromOptions);
  VVD_COMPARE(TCPDoReplace);
  VVD_COMPARE(TCPReplaceSocketsByList);
  VVD_COMPARE(TCPSocketPortList);
  VVD_COMPARE(TCPReplacePortsByList);
  VVD_COMPARE(TCPPortList);
  VVD_COMPARE(TCPRandomizePorts);
  VVD_COMPARE(TCPIgnoreSystemPorts);
  VVD_COMPARE(TCPRecalculateCRC);
  VVD_COMPARE(UDPDoReplace);
  VVD_COMPARE(UDPReplaceSocketsByList);
  VVD_COMPARE(UDPSocketPortList);
  VVD_COMPARE(UDPReplacePortsByList);
  VVD_COMPARE(UDPPortList);
  VVD_COMPARE(UDPRandomizePorts);
  VVD_COMPARE(UDPIgnoreSystemPorts);
  VVD_COMPARE(UDPRecalculateCRC);
  VVD_COMPARE(DHCPv4DoReplace);
  VVD_COMPARE(DHCPv4ReplaceHostName);
  VVD_COMPARE(DHCPv4ReplaceHostnameMode);
  VVD_COMPARE(DHCPv4HostnameList);
  VVD_COMPARE(RTPSDoReplace);
  VVD_COMPARE(RTPSReplacementBlackMarker);
  VVD_COMPARE(OutputTargetLocation);
  VVD_COMPARE(OutputPath);
  VVD_COMPARE(OutputFilename);
  VVD_COMPARE(OutputTimestamp);
  VVD_COMPARE(ReplacementDBUseDiskFile);
  VVD_COMPARE(ReplacementDBKeepDiskFile);
  VVD_COMPARE(ReplacementDBWipeOnStart);
  VVD_COMPARE(ReplacementDBForcePath);
  VVD_COMPARE(ReplacementDBFilePath);
  VVD_COMPARE(AdvDoNotReassembleIPFragments);
  VVD_COMPARE(AdvReassemblyChainTimeoutMS);
#undef VVD_COMPARE
  return names;
}

}  // namespace vvd
