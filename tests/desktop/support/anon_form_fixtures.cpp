/*
 * Builds matched test data for an anonymisation settings form: form states reached by setting
 * controls, and hand-written parameter records those states are expected to yield. CreatedForm
 * pairs with CreatedFormRecord, AllPagesToPassthrough applied to a created form with
 * PassthroughRecord, and EveryListTask with EveryListRecord. The states go through applyRules,
 * while the records are plain assignments that do not use it, so a change in the rules shows up as
 * a mismatch. Both derived records start from CreatedFormRecord, so an edit to a default there
 * reaches all three.
 */
#include "desktop/support/anon_form_fixtures.h"

#include <string>
#include <vector>

#include "desktop/forms/anonymize/replacement_rows.h"

namespace vvd::desktop::anon::test {

// Every field, written out: the form as created, after its enabling rules.
tAnonymizeParameters CreatedFormRecord() {
  // The expected values are assigned one by one instead of relying on what the type starts with,
  // so a field added to tAnonymizeParameters needs its own line here.
  tAnonymizeParameters r;
  r.TracefileListIndex = 0;
  r.KeepOriginalApplicationString = false;
  r.OverwriteExistingTarget = false;
  r.PayloadTruncateUnknownLayers = true;
  r.PayloadRemovalMode = prmCut;
  r.PayloadOverwritePattern = "";
  r.PayloadReAddPaddingIfSliced = false;
  r.PayloadDoTruncateAfterLayer = false;
  // The number is expected even though the switch above it is off; the same holds for the offset
  // of 54 below.
  r.PayloadTruncateAfterLayer = 4;
  r.PayloadDoTruncateAtOffset = false;
  r.PayloadTruncateAtOffset = 54;
  r.PayLoadDoReplaceStrings = false;
  r.PayLoadDoReplaceCaseInsensitve = false;
  r.PayloadDoNotEnforceSameLength = false;
  r.PayloadReplacementStrings = {};
  r.PCAPngDoReplace = true;
  r.PCAPngSanitizeCommentsScope = scsNone;
  r.PCAPngSanitizeCommentsMode = scmRemoveAll;
  r.PCAPngIHBDoReplace = true;
  r.PCAPngSanitizeIHBInterfaceName = simReplaceGeneric;
  r.PCAPngSanitizeIHBCaptureFilter = cfmRemoveFilter;
  r.PCAPngSanitizeNRB = snmRemoveBlock;
  r.PCAPngSanitizePacketOptions = false;
  r.WiFiDoReplace = true;
  r.WiFiReplaceBySSIDList = false;
  r.WiFiReplaceRemainingSSIDs = true;
  r.WiFiReplaceRemainingSSIDsPrefix = "Redacted SSID #";
  r.WiFiKeepUnknownTaggedParams = false;
  r.WiFiSSIDReplacementStrings = {};
  r.EthernetDoReplace = true;
  r.EthernetDoOnlyDBBasedReplacement = true;
  r.EthernetReplaceByMACList = false;
  r.EthernetMACList = {};
  r.EthernetRandomizeMACAddress = true;
  r.EthernetBlackMarkerMACAddress = false;
  r.EthernetLeaveVendorIntact = false;
  r.EthernetRecalculateFCSMode = rcmKeepBadCRC;
  r.EthernetPreserveTrailingBytes = false;
  r.VLANDoReplace = true;
  r.VLANDoReplaceVLANByIDList = false;
  r.VLANReplaceByVLANIDList = {};
  r.VLANRemoveMode = vrmNone;
  // The list is indexed by VLAN ID and has a fixed size, so it is filled with false, not emptied
  // like the row lists. EveryListRecord writes index 4096, so it must have at least 4097 entries.
  r.VLANRemoveList.fill(false);
  r.VLANRandomizeVLANIDs = true;
  r.TunnelDoReplace = true;
  r.TunnelAYIYASanitizeIdentity = aisZero;
  r.TunnelAYIYASanitizeSignature = assZero;
  r.MPLSRandomizeLabel = true;
  // 1048575 is 2^20 - 1, the largest value that fits the 20-bit label field of MPLS.
  r.MPLSMaximumLabelValue = 1048575;
  r.IPv4DoReplace = true;
  // This field and the next differ by just "Do" in their names but hold opposite values.
  // EveryListRecord fills the address list and leaves both as they are here.
  r.IPv4DoReplaceByIPList = true;
  r.IPv4ReplaceByIPList = false;
  r.IPv4AddressList = {};
  r.IPV4AddressAutoMode = true;
  r.IPv4ReplaceBySubnetlist = false;
  r.IPv4KeepHostPart = true;
  r.IPv4SubnetList = {};
  r.IPv4RandomizeIPAddress = true;
  r.IPv4BlackMarkerIPAddress = false;
  r.IPv4RandomizeMulticast = false;
  r.IPv4RandomizeAPIPA = false;
  r.IPv4RandomizeDocumentation = false;
  r.IPv4PrivateAddressRandomizeMode = parRandomizeToPrivate;
  r.IPv4RandomizeIPID = false;
  r.IPv4RecalculateCRCMode = rcmKeepBadCRC;
  r.IPV4StoreGeneratedSubnetIPsToDB = true;
  r.IPv6DoReplace = true;
  r.IPv6DoReplaceByIPList = true;
  r.IPv6AddressList = {};
  r.IPV6AddressAutoMode = true;
  r.IPv6ReplaceBySubnetlist = false;
  r.IPv6KeepHostPart = true;
  r.IPv6SubnetList = {};
  r.IPv6RandomizeIPAddress = true;
  r.IPv6RandomizeAddressMode = iprRandomizeAndKeepPrefix;
  r.IPv6RandomizeDocumentationAddr = false;
  r.IPV6StoreGeneratedSubnetIPsToDB = true;
  r.ICMPv4DoReplace = true;
  r.ICMPv4RemovePingPayload = true;
  r.ICMPv4RemoveICMPTypeCodes = false;
  r.ICMPv4RemoveByTypeCode = {};
  r.ICMPv4RecalculateCRCMode = rcmKeepBadCRC;
  r.ICMPv6DoReplace = true;
  r.ICMPv6RemovePingPayload = true;
  r.ICMPv6RecalculateCRCMode = rcmKeepBadCRC;
  r.ICMPv6RemoveDNSFQDNsFromOptions = true;
  r.TCPDoReplace = true;
  r.TCPReplaceSocketsByList = false;
  r.TCPSocketPortList = {};
  r.TCPReplacePortsByList = false;
  r.TCPPortList = {};
  r.TCPRandomizePorts = false;
  r.TCPIgnoreSystemPorts = false;  // its box is disabled while ports are not randomised
  r.TCPRecalculateCRC = rcmKeepBadCRC;
  r.UDPDoReplace = true;
  r.UDPReplaceSocketsByList = false;
  r.UDPSocketPortList = {};
  r.UDPReplacePortsByList = false;
  r.UDPPortList = {};
  r.UDPRandomizePorts = false;
  r.UDPIgnoreSystemPorts = false;
  r.UDPRecalculateCRC = rcmKeepBadCRC;
  r.DHCPv4DoReplace = true;
  r.DHCPv4ReplaceHostName = true;
  r.DHCPv4ReplaceHostnameMode = rhnUsePlaceholders;
  r.DHCPv4HostnameList = {};
  r.RTPSDoReplace = true;
  r.RTPSReplacementBlackMarker = true;
  r.OutputTargetLocation = ltSameDirectory;
  r.OutputPath = "";
  r.OutputFilename = "<filename>_anon";
  r.OutputTimestamp = tsmNone;
  r.ReplacementDBUseDiskFile = false;
  r.ReplacementDBKeepDiskFile = false;
  r.ReplacementDBWipeOnStart = false;
  r.ReplacementDBForcePath = false;
  r.ReplacementDBFilePath = "";
  r.AdvDoNotReassembleIPFragments = false;
  r.AdvReassemblyChainTimeoutMS = 100;
  return r;
}

// Pages 1 to 13 on "Passthrough": what changes against the created form.
tAnonymizeParameters PassthroughRecord() {
  // What is not overridden below is expected to survive the switch to passthrough, for example the
  // payload, output and database settings.
  tAnonymizeParameters r = CreatedFormRecord();
  r.PCAPngDoReplace = false;
  r.WiFiDoReplace = false;
  r.EthernetDoReplace = false;
  r.EthernetDoOnlyDBBasedReplacement = false;  // follows the IPv6 page
  r.EthernetRandomizeMACAddress = false;       // its box is disabled with the settings group
  r.VLANDoReplace = false;
  r.TunnelDoReplace = false;
  r.TunnelAYIYASanitizeIdentity = aisNone;
  r.TunnelAYIYASanitizeSignature = assNone;
  r.MPLSRandomizeLabel = false;
  // IPv4RandomizeIPAddress therefore stays true from the created record, whereas its IPv6
  // counterpart is set to false below.
  r.IPv4DoReplace = false;  // the IPv4 readers take plain check states
  r.IPv6DoReplace = false;
  r.IPv6DoReplaceByIPList = false;
  r.IPv6RandomizeIPAddress = false;
  r.IPv6RandomizeAddressMode = iprNone;
  r.ICMPv4DoReplace = false;
  r.ICMPv4RemovePingPayload = false;
  // The checksum mode moves from rcmKeepBadCRC to rcmKeepCRC for ICMPv4, ICMPv6, TCP and UDP. The
  // Ethernet and IPv4 modes are not overridden and keep rcmKeepBadCRC.
  r.ICMPv4RecalculateCRCMode = rcmKeepCRC;
  r.ICMPv6DoReplace = false;
  r.ICMPv6RemovePingPayload = false;
  r.ICMPv6RemoveDNSFQDNsFromOptions = false;
  r.ICMPv6RecalculateCRCMode = rcmKeepCRC;
  r.TCPDoReplace = false;
  r.TCPRecalculateCRC = rcmKeepCRC;
  r.UDPDoReplace = false;
  r.UDPRecalculateCRC = rcmKeepCRC;
  r.DHCPv4DoReplace = false;
  r.DHCPv4ReplaceHostName = false;
  r.DHCPv4ReplaceHostnameMode = rhnKeepHostname;
  r.RTPSDoReplace = false;
  return r;
}

// Applies the rules once to the designed state, so that controls depending on others are settled
// before a test changes anything.
AnonFormState CreatedForm() {
  AnonFormState state = DesignedAnonFormState();
  applyRules(state);
  return state;
}

// The user's click on a page's action button: the buttons and then the rules.
void ChooseAction(AnonFormState& state, const std::string& prefix, const std::string& passthrough, bool replace) {
  // Assigning one button does not clear its partner here, so both are written before the rules
  // run. The rules then see exactly one of the two checked.
  state.at(prefix + "ActionReplace").Checked = replace;
  state.at(prefix + passthrough).Checked = !replace;
  applyRules(state);
}

// Switches nine pages and then four, thirteen in all. The two loops cannot be merged as they
// stand, because the control names differ in case: "ActionPassthrough" in the first,
// "ActionPassThrough" in the second. The rules run again after each page, which matters for
// settings that depend on another page, such as the Ethernet one that follows IPv6.
void AllPagesToPassthrough(AnonFormState& state) {
  for (const char* page : {"PCAPng", "802dot11", "Ethernet", "VLAN", "Tunnel", "TCP", "UDP", "DHCPv4", "RTPS"}) {
    ChooseAction(state, std::string("RadioButton") + page, "ActionPassthrough", false);
  }
  for (const char* page : {"IPv4", "IPv6", "ICMPv4", "ICMPv6"}) {
    ChooseAction(state, std::string("RadioButton") + page, "ActionPassThrough", false);
  }
}

namespace {

template <typename Row>
Row Pair(const std::string& line, bool setCIDR) {
  Row row;
  row.initialize(line, setCIDR);
  return row;
}

// Socket pairs need their own helper because their initialize takes the line alone. IPv6 addresses
// are written in brackets to separate the port from the colons of the address.
tIPSocketPair Sockets(const std::string& line) {
  tIPSocketPair pair;
  pair.initialize(line);
  return pair;
}

}  // namespace

// (c): a task touching every list and mode, set through the controls as a user would.
AnonFormState EveryListTask() {
  AnonFormState s = CreatedForm();
  // Sets the tick and nothing else; dependent controls are not updated until applyRules is called.
  auto check = [&](std::string_view name, bool checked) { s.at(name).Checked = checked; };
  check("CheckboxGeneralActionPacketTruncateUnknownPayload", false);
  check("CheckboxGeneralActionPacketTruncateAfterOffset", true);
  // 100000 lies above 65535, and EveryListRecord expects it to arrive as 65535.
  s.at("UpDownGeneralPacketSlicingOffset").Position = 100000;  // an older file's value
  check("CheckboxReplacePayloadStrings", true);
  check("CheckboxReplacePayloadStringsDoNotEnforceSameLength", true);
  // Three rows go in and two are expected out: the middle one has no original text to look for.
  s.Lists.Payload = {MakeStringRow("secret", "public"), MakeStringRow("", "lost"), MakeStringRow("a|0d 0a|", "b")};
  check("CheckboxPCAPngActionSanitizeComments", true);
  // Item is the position in the box: here 2 stands for scsPacket, and the two boxes below at 1
  // give scmAsk and simSetToBlank.
  s.at("ComboBoxPCAPngActionSanitizeCommentScope").Item = 2;
  s.at("ComboBoxPCAPngActionSanitizeCommentMethod").Item = 1;
  s.at("ComboBoxPCAPngActionSanitizeIHBInterfaceNames").Item = 1;
  check("Checkbox802dot11ActionReplaceSSIDByList", true);
  s.Lists.SSID = {MakeStringRow("HomeNet", "Net1")};
  check("CheckboxEthernetActionReplaceByList", true);
  tMACAddressPair mac;
  mac.initialize("00:11:22:33:44:55=02:00:00:00:00:01");
  s.Lists.MAC = {{mac.Source, mac.Destination, false}, tMACReplacementNode{}};
  // Position 1 turns the black marker on and randomising off; position 1 in the next box gives
  // rcmFixAll.
  s.at("ComboBoxRemainingEthernetAddressesProcessMode").Item = 1;
  s.at("ComboBoxEthernetRecalculateCRCMode").Item = 1;
  check("CheckboxVLANActionReplaceByList", true);
  s.Lists.VLAN = {tWordPair{10, 20}};
  check("CheckboxVLANActionRemoveTag", true);
  s.at("ComboBoxVLANActionRemoveTag").Item = 1;
  // Mixes good and bad entries around the upper limit: 5 and 4096 are expected in the record,
  // while 4097, "x" and "-1" are dropped.
  s.VLANRemoveIDs = {"5", "4096", "4097", "x", "-1"};
  check("CheckBoxRandomizeLabels", false);
  s.Lists.IPv4Address = {{Pair<tIPv4AddressPair>("10.0.0.1=192.0.2.7", false).Source,
                        Pair<tIPv4AddressPair>("10.0.0.1=192.0.2.7", false).Destination, false}};
  check("CheckBoxReplaceIPv4AddressesBySubnets", true);
  // Position 1 means the host part is not kept, so IPv4KeepHostPart becomes false. The IPv6 box is
  // left alone and its field stays true.
  s.at("ComboBoxIPv4ActionSubnetListMode").Item = 1;
  const auto subnet4 = Pair<tIPv4AddressPair>("10.1.0.0/16=172.16.0.0/16", true);
  s.Lists.IPv4Subnet = {{subnet4.Source, subnet4.Destination}};
  check("CheckBoxRandomizeIPv4Multicast", true);
  s.at("ComboBoxIPRandomizePrivateRangeMode").Item = 1;
  check("CheckBoxRandomizeIPv4ID", true);
  const auto address6 = Pair<tIPv6AddressPair>("2001:db8::1=fd00::1", false);
  s.Lists.IPv6Address = {{address6.Source, address6.Destination, false}};
  check("CheckBoxReplaceIPv6AddressesBySubnets", true);
  const auto prefix6 = Pair<tIPv6AddressPair>("2001:db8:1::/48=fd00:1::/48", true);
  s.Lists.IPv6Subnet = {{prefix6.Source, prefix6.Destination}};
  check("CheckBoxRandomizeIPv6DocumentationAddresses", true);  // ticked before Black Marker
  // The rules must run here, before the address mode changes, so that the documentation box is
  // ticked first and disabled afterwards. The record then expects false despite the tick.
  applyRules(s);
  s.at("ComboBoxRandominzeIPv6AddressMode").Item = 3;
  check("CheckBoxICMPv4RemoveMessages", true);
  // Type and code pairs. Two entries share type 3, and both are expected to be kept.
  s.ICMPv4Checked = {{3, -1}, {3, 1}, {8, 0}};
  check("CheckBoxReplaceTCPPortsBySocketList", true);
  // The replacement sorts before the original.
  s.Lists.TCPSocket = {{Sockets("[2001:db8::20]:443=[2001:db8::10]:8443"), false}};
  check("CheckBoxReplaceTCPPortsByList", true);
  s.Lists.TCPPort = {tWordPair{80, 8080}};
  check("CheckBoxTCPRandomizePorts", true);
  // Unticking this gives rcmKeepCRC, not the rcmKeepBadCRC of the created form.
  check("CheckBoxUDPRecalculateCRC", false);
  check("CheckBoxReplaceUDPPortsBySocketList", true);
  // Again the replacement address sorts before the original, this time with IPv4, and the record
  // expects the direction unchanged.
  s.Lists.UDPSocket = {{Sockets("10.0.0.9:53=10.0.0.1:5353"), false}};
  s.at("ComboBoxRTPSActionReplaceMode").Item = 1;
  check("RadioButtonFileOutputSameDirectory", false);
  check("RadioButtonFileOutputToSubdirectory", true);
  s.at("LabeledEditOutputToSubdirectory").Text = "Out/<date>";
  s.at("EditOutputFilename").Text = "<taskname>_<count>";
  check("CheckBoxSetFileDateTo", true);
  s.at("ComboBoxSetFileTimestampScope").Item = 2;
  check("CheckBoxUseDiskBasedDatabaseFile", true);
  check("CheckBoxKeepDatabaseFileAfterFinish", true);
  check("CheckBoxWipeDatabaseOnJobStart", true);
  check("CheckBoxForceDatabasePath", true);
  s.at("EditReplacementDBPath").Text = "/var/tmp/db";
  // The box and the field have opposite senses: clearing the tick makes
  // AdvDoNotReassembleIPFragments true.
  check("CheckBoxAdvReassembleIPFragments", false);
  s.at("UpDownAdvReassemblyChainTimeout").Position = 300;
  // Settles everything set since the earlier call, including the effect of the IPv6 mode on the
  // documentation box.
  applyRules(s);
  return s;
}

// Lists what EveryListTask should change against the created form. The two must be edited
// together, since a control set there without its field here makes them disagree.
tAnonymizeParameters EveryListRecord() {
  tAnonymizeParameters r = CreatedFormRecord();
  r.PayloadTruncateUnknownLayers = false;
  r.PayloadDoTruncateAtOffset = true;
  r.PayloadTruncateAtOffset = 65535;
  r.PayLoadDoReplaceStrings = true;
  // EveryListTask sets no control for case handling, so this value is expected to follow from the
  // other settings.
  r.PayLoadDoReplaceCaseInsensitve = true;
  r.PayloadDoNotEnforceSameLength = true;
  r.PayloadReplacementStrings = {{"secret", "public"}, {"a|0d 0a|", "b"}};  // the empty original left out
  r.PCAPngSanitizeCommentsScope = scsPacket;
  r.PCAPngSanitizeCommentsMode = scmAsk;
  r.PCAPngSanitizeIHBInterfaceName = simSetToBlank;
  r.WiFiReplaceBySSIDList = true;
  r.WiFiSSIDReplacementStrings = {{"HomeNet", "Net1"}};
  r.EthernetReplaceByMACList = true;
  tMACAddressPair mac;
  mac.initialize("00:11:22:33:44:55=02:00:00:00:00:01");
  r.EthernetMACList = {mac, tMACAddressPair{}};  // an empty MAC row is taken
  r.EthernetRandomizeMACAddress = false;
  r.EthernetBlackMarkerMACAddress = true;
  r.EthernetRecalculateFCSMode = rcmFixAll;
  r.VLANDoReplaceVLANByIDList = true;
  r.VLANReplaceByVLANIDList = {tWordPair{10, 20}};
  r.VLANRemoveMode = vrmRemoveAllListed;
  // The ID is the index itself, with no shift by one, so "5" sets entry 5.
  r.VLANRemoveList[5] = true;
  r.VLANRemoveList[4096] = true;
  r.MPLSRandomizeLabel = false;
  r.IPv4AddressList = {Pair<tIPv4AddressPair>("10.0.0.1=192.0.2.7", false)};
  r.IPv4ReplaceBySubnetlist = true;
  r.IPv4KeepHostPart = false;
  r.IPv4SubnetList = {Pair<tIPv4AddressPair>("10.1.0.0/16=172.16.0.0/16", true)};
  r.IPv4RandomizeMulticast = true;
  r.IPv4PrivateAddressRandomizeMode = parRandomizeFullRange;
  r.IPv4RandomizeIPID = true;
  r.IPv6AddressList = {Pair<tIPv6AddressPair>("2001:db8::1=fd00::1", false)};
  r.IPv6ReplaceBySubnetlist = true;
  r.IPv6SubnetList = {Pair<tIPv6AddressPair>("2001:db8:1::/48=fd00:1::/48", true)};
  r.IPv6RandomizeIPAddress = false;
  r.IPv6RandomizeAddressMode = iprBlackMarker;
  r.IPv6RandomizeDocumentationAddr = false;  // disabled by the Black Marker
  r.ICMPv4RemoveICMPTypeCodes = true;
  r.ICMPv4RemoveByTypeCode = {{3, -1}, {3, 1}, {8, 0}};
  r.TCPReplaceSocketsByList = true;
  r.TCPSocketPortList = {Sockets("[2001:db8::20]:443=[2001:db8::10]:8443")};  // direction kept
  r.TCPReplacePortsByList = true;
  r.TCPPortList = {tWordPair{80, 8080}};
  r.TCPRandomizePorts = true;
  // Also not set in the task: it turns true because port randomising enables its box. UDP ports
  // are not randomised, so the UDP field stays false.
  r.TCPIgnoreSystemPorts = true;
  r.UDPReplaceSocketsByList = true;
  r.UDPSocketPortList = {Sockets("10.0.0.9:53=10.0.0.1:5353")};
  r.UDPRecalculateCRC = rcmKeepCRC;
  r.RTPSReplacementBlackMarker = false;
  r.OutputTargetLocation = ltSubdirectory;
  r.OutputPath = "Out/<date>";
  r.OutputFilename = "<taskname>_<count>";
  r.OutputTimestamp = tsmLastFrame;
  r.ReplacementDBUseDiskFile = true;
  r.ReplacementDBKeepDiskFile = true;
  r.ReplacementDBWipeOnStart = true;
  r.ReplacementDBForcePath = true;
  r.ReplacementDBFilePath = "/var/tmp/db";
  r.AdvDoNotReassembleIPFragments = true;
  r.AdvReassemblyChainTimeoutMS = 300;
  return r;
}

}  // namespace vvd::desktop::anon::test
