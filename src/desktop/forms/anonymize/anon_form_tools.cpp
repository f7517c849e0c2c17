/*
 * Resets the form's state to cleared settings, describes a task in text and builds the paths of
 * its two task files. It works on the state alone, so a cleared state reaches the widgets only
 * once it is pushed. Controls are addressed by designed name, and a name the state lacks throws,
 * which in the reset leaves the earlier writes in place. The path functions only join strings and
 * do not look whether the file exists.
 */
#include "desktop/forms/anonymize/anon_form_tools.h"

#include <initializer_list>
#include <string_view>

namespace vvd::desktop::anon {
namespace {

void Check(AnonFormState& state, std::initializer_list<std::string_view> names, bool checked) {
  for (std::string_view name : names) state.at(name).Checked = checked;
}
void Item(AnonFormState& state, std::initializer_list<std::string_view> names, std::int32_t item) {
  for (std::string_view name : names) state.at(name).Item = item;
}
// Writes both radio buttons because the state holds plain flags, with no button group to clear one
// when the other is set. The caller passes the ending since pages spell it differently:
// "RadioButtonIPv4" takes "ActionPassThrough", "RadioButtonVLAN" takes "ActionPassthrough".
void Passthrough(AnonFormState& state, const std::string& prefix, const std::string& passthrough) {
  state.at(prefix + "ActionReplace").Checked = false;
  state.at(prefix + passthrough).Checked = true;
}

// Turns "cfg" into "cfg/" and leaves "cfg/" and an empty text as they are.
std::string WithDelimiter(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

// Writes single entries instead of starting from a fresh state, so whatever is not named below
// survives. A new control that should be reset has to be added here.
void ClearAllSettings(AnonFormState& s) {
  // Payload.
  Check(s,
        {"CheckboxGeneralActionPacketTruncateUnknownPayload", "CheckboxGeneralActionPacketTruncateAfterLayer",
         "CheckboxGeneralActionPacketTruncateAfterOffset", "CheckboxReplacePayloadStrings",
         "CheckboxReplacePayloadStringsCaseInsensitive", "CheckboxReplacePayloadStringsDoNotEnforceSameLength"},
        false);
  Item(s, {"ComboBoxGeneralPayloadRemovalMode"}, 0);
  s.at("EditPayloadOverwritePattern").Text.clear();
  // May not stay empty: the rules run at the end also look after the blank last row of the payload
  // and SSID lists.
  s.Lists.Payload.clear();
  // PCAPng.
  Passthrough(s, "RadioButtonPCAPng", "ActionPassthrough");
  Check(s,
        {"CheckboxPCAPngActionSanitizeComments", "CheckboxPCAPngActionSanitizeInterfaceBlocks",
         "CheckboxPCAPngActionSanitizeNameResolutionBlocks", "CheckboxPCAPngActionSanitizePacketOptions"},
        false);
  // 802.11.
  Passthrough(s, "RadioButton802dot11", "ActionPassthrough");
  Check(s, {"Checkbox802dot11ActionReplaceSSIDByList", "CheckBox802dot11KeepUnknownTaggedParameters"}, false);
  s.Lists.SSID.clear();
  Check(s, {"CheckBox802dot11AutoReplaceRemainingSSIDs"}, true);
  s.at("Edit802dot11AutoReplaceRemainingSSIDsPrefix").Text = "Redacted SSID #";
  // Ethernet.
  Passthrough(s, "RadioButtonEthernet", "ActionPassthrough");
  // Switches the use of the MAC list off while its rows in Lists.MAC remain.
  Check(s,
        {"CheckboxEthernetActionReplaceByList", "CheckBoxProcessRemainingEthernetAddresses",
         "CheckboxEthernetActionLeaveVendorIntact", "CheckBoxEthernetRecalculateCRC", "CheckBoxEthernetPreserveTrailer"},
        false);
  Item(s, {"ComboBoxRemainingEthernetAddressesProcessMode", "ComboBoxEthernetRecalculateCRCMode"}, 0);
  // VLAN.
  Passthrough(s, "RadioButtonVLAN", "ActionPassthrough");
  Check(s, {"CheckboxVLANActionReplaceByList", "CheckboxVLANActionRemoveTag", "CheckBoxVLANActionRandomizeIDs"}, false);
  s.Lists.VLAN.clear();
  // The removal ids are kept apart from the replacement rows, so clearing Lists.VLAN does not
  // touch them.
  s.VLANRemoveIDs.clear();
  // Tunnel.
  Passthrough(s, "RadioButtonTunnel", "ActionPassthrough");
  Check(s, {"CheckboxAYIYAActionReplace", "CheckBoxRandomizeLabels"}, false);
  // The largest 20-bit label, 2^20 - 1 = 1048575, so the maximum does not narrow the label range.
  s.at("UpDownMPLSMaximumLabelValue").Position = 1048575;
  // IPv4.
  Passthrough(s, "RadioButtonIPv4", "ActionPassThrough");
  Check(s,
        {"CheckBoxReplaceIPv4AddressesByList", "CheckBoxReplaceIPv4AddressesBySubnets",
         "CheckBoxProcessRemainingIPv4Addresses", "CheckBoxRandomizeIPv4Multicast", "CheckBoxRandomizeIPv4APIPA",
         "CheckBoxRandomizeIPv4DocumentationAddresses", "CheckBoxRandomizeIPv4ID", "CheckBoxIPRecalculateCRC"},
        false);
  s.Lists.IPv4Address.clear();
  s.Lists.IPv4Subnet.clear();
  Item(s,
       {"ComboBoxRemainingIPv4AddressesProcessMode", "ComboBoxIPRandomizePrivateRangeMode",
        "ComboBoxIPRecalculateCRCMode"},
       0);
  // IPv6.
  Passthrough(s, "RadioButtonIPv6", "ActionPassThrough");
  Check(s,
        {"CheckBoxReplaceIPv6AddressesByList", "CheckBoxReplaceIPv6AddressesBySubnets",
         "CheckBoxProcessRemainingIPv6Addresses", "CheckBoxRandomizeIPv6DocumentationAddresses"},
        false);
  s.Lists.IPv6Address.clear();
  s.Lists.IPv6Subnet.clear();
  Item(s, {"ComboBoxRandominzeIPv6AddressMode"}, 0);
  // ICMPv4, ICMPv6.
  Passthrough(s, "RadioButtonICMPv4", "ActionPassThrough");
  Check(s, {"CheckBoxICMPv4RemovePingPayload", "CheckBoxICMPv4RemoveMessages", "CheckBoxICMPv4RecalculateCRC"}, false);
  s.ICMPv4Checked.clear();
  Item(s, {"ComboBoxICMPv4RecalculateCRCMode"}, 0);
  Passthrough(s, "RadioButtonICMPv6", "ActionPassThrough");
  Check(s,
        {"CheckBoxICMPv6RemoveDNSServerFQDNs", "CheckBoxICMPv6RemovePingPayload", "CheckBoxICMPv6RecalculateCRC"},
        false);
  Item(s, {"ComboBoxICMPv6RecalculateCRCMode"}, 0);
  // TCP, UDP: the socket lists and their boxes stay.
  for (const std::string p : {"TCP", "UDP"}) {
    Passthrough(s, "RadioButton" + p, "ActionPassthrough");
    // For "TCP" this gives CheckBoxReplaceTCPPortsByList, CheckBoxTCPRandomizePorts and so on.
    // Both protocols have to keep the same name pattern, or the lookup throws.
    for (const std::string& box : {"CheckBoxReplace" + p + "PortsByList", "CheckBox" + p + "RandomizePorts",
                                   "CheckBox" + p + "RandomizePortsKeepSystemPorts", "CheckBox" + p + "RecalculateCRC"}) {
      s.at(box).Checked = false;
    }
    (p == "TCP" ? s.Lists.TCPPort : s.Lists.UDPPort).clear();
    s.at("ComboBox" + p + "RecalculateCRCMode").Item = 0;
  }
  // DHCPv4, RTPS.
  Passthrough(s, "RadioButtonDHCPv4", "ActionPassthrough");
  Check(s, {"CheckBoxDHCPv4HandleFQDNs"}, false);
  Passthrough(s, "RadioButtonRTPS", "ActionPassthrough");
  Item(s, {"ComboBoxRTPSActionReplaceMode"}, 0);
  // Output.
  Check(s, {"RadioButtonFileOutputSameDirectory"}, true);
  // The two other choices are cleared by hand so that just one of the three output flags is true.
  Check(s, {"RadioButtonFileOutputToSubdirectory", "RadioButtonFileOutputToAbsoluteDirectory"}, false);
  // Settings.
  Check(s, {"CheckBoxKeepDatabaseFileAfterFinish", "CheckBoxForceDatabasePath"}, false);
  s.at("EditReplacementDBPath").Text.clear();
  Check(s, {"CheckBoxAdvReassembleIPFragments"}, true);
  s.at("UpDownAdvReassemblyChainTimeout").Position = 100;
  // Every page's rules once over the result, so the end state does not hang on the order above.
  applyRules(s);
}

// Collects the payload and database lines first and puts a heading before them only if there are
// some. With only the offset box ticked and an offset of 64, the text is "Payload Removal", then
// "Truncate after offset 64".
std::string TaskDescription(const AnonFormState& s) {
  const auto checked = [&s](std::string_view name) { return s.at(name).Checked; };
  std::string text;
  std::string payload;
  if (checked("CheckboxGeneralActionPacketTruncateUnknownPayload")) payload += "*Truncate Unknown Payload\r\n";
  if (checked("CheckboxGeneralActionPacketTruncateAfterLayer")) {
    // The list's first item stands for layer 2, so item 0 gives "Layer 2" and item 1 gives "Layer
    // 3".
    payload += "Truncate after Layer " + std::to_string(s.at("ComboBoxGeneralPacketSlicingLayer").Item + 2) + "\r\n";
  }
  if (checked("CheckboxGeneralActionPacketTruncateAfterOffset")) {
    payload += "Truncate after offset " + std::to_string(s.at("UpDownGeneralPacketSlicingOffset").Position) + "\r\n";
  }
  if (!payload.empty()) text += "Payload Removal\r\n" + payload;

  std::string database;
  if (checked("CheckBoxUseDiskBasedDatabaseFile")) database += "*Used Disk based database file\r\n";
  if (checked("CheckBoxKeepDatabaseFileAfterFinish")) database += "Keep database file after task finishes\r\n";
  if (checked("CheckBoxWipeDatabaseOnJobStart")) database += "Wipe database on job start\r\n";
  if (checked("CheckBoxForceDatabasePath")) {
    database += "Force database path: \"" + s.at("EditReplacementDBPath").Text + "\"\r\n";
  }
  if (!database.empty()) text += "-Replacement Database\r\n" + database;

  // Unlike the two sections above, this heading depends on the radio button alone and appears even
  // when comments are not sanitized.
  if (checked("RadioButtonPCAPngActionReplace")) {
    text += "+PCAPng Sanitization\r\n";
    if (checked("CheckboxPCAPngActionSanitizeComments")) {
      const std::int32_t method = s.at("ComboBoxPCAPngActionSanitizeCommentMethod").Item;
      constexpr const char* kScopes[] = {"File and Packet Comment", "File Comment", "Packet Comment"};
      const std::int32_t scope = s.at("ComboBoxPCAPngActionSanitizeCommentScope").Item;
      // Only method 1 asks; any other value, -1 included, reads as "Sanitize all".
      text += method == 1 ? "Ask before sanitizing each " : "Sanitize all ";
      // A scope outside 0 to 2, such as the -1 of a drop-down without a current item, falls back
      // to the first text instead of reading past the array.
      text += kScopes[static_cast<std::size_t>(scope >= 0 && scope <= 2 ? scope : 0)];
      // The plural belongs to "all" only: method 0 with scope 1 gives "Sanitize all File
      // Comments", method 1 with scope 2 gives "Ask before sanitizing each Packet Comment".
      if (method != 1) text += "s";
    }
  }
  return text;
}

// "cfg" and "cfg/" both give "cfg/anonymize.task". The caller has to handle the empty result
// before opening anything.
std::optional<std::string> DefaultTaskFile(const std::string& pathToDefaultSettings) {
  if (pathToDefaultSettings.empty()) return std::nullopt;
  return WithDelimiter(pathToDefaultSettings) + "anonymize.task";
}

// Same file name one folder deeper, so "cfg" gives "cfg/Factory/anonymize.task" and the two files
// cannot overwrite each other.
std::optional<std::string> FactoryTaskFile(const std::string& pathToDefaultSettings) {
  if (pathToDefaultSettings.empty()) return std::nullopt;
  return WithDelimiter(pathToDefaultSettings) + "Factory/anonymize.task";
}

}  // namespace vvd::desktop::anon
