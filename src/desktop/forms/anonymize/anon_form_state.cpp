/*
 * Models the anonymisation form as a set of named control states and converts it to and from the
 * engine's tAnonymizeParameters. DesignedAnonFormState creates the controls, applyRules derives
 * their Enabled flags, and writeRecord loads a record and ends by running those rules. readRecord
 * goes the other way and relies on the Enabled flags for many fields, so the rules must have run
 * after the last change. Controls are found by their text names, and a name that was never created
 * throws. readRecord and writeRecord pair combo items with enumerators by position, so the two
 * have to change together.
 */
#include "desktop/forms/anonymize/anon_form_state.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "base/windows1252.h"
#include "desktop/forms/anonymize/anon_form_numbers.h"

namespace vvd::desktop::anon {

// Looks the control up without inserting, so a misspelt name throws std::out_of_range instead of
// quietly becoming a new control that nothing shows.
tAnonControlState& AnonFormState::at(std::string_view name) {
  auto found = Controls.find(name);
  if (found == Controls.end()) throw std::out_of_range("anonymisation form has no control " + std::string(name));
  return found->second;
}

// The same lookup for a read-only state. tStateView uses this overload because it holds the state
// by const reference.
const tAnonControlState& AnonFormState::at(std::string_view name) const {
  auto found = Controls.find(name);
  if (found == Controls.end()) throw std::out_of_range("anonymisation form has no control " + std::string(name));
  return found->second;
}

// Starts from the engine's defaults and empties the fields below, so a field that readRecord
// leaves alone carries no engine default into the result. OverwriteExistingTarget, for one, stays
// false. readRecord replaces each Unknown mode set here with a real one, so a new mode field needs
// a line in both functions.
tAnonymizeParameters EmptyAnonymizeRecord() {
  tAnonymizeParameters r;
  // Only the fields whose engine default is not the empty value.
  r.OverwriteExistingTarget = false;
  r.PayloadTruncateUnknownLayers = false;
  r.PayloadRemovalMode = prmUnknown;
  // readRecord fills the pattern only for prmString. For the cut and zero modes the record carries
  // this empty text.
  r.PayloadOverwritePattern.clear();
  r.PayloadTruncateAfterLayer = 0;
  r.PayloadTruncateAtOffset = 0;
  // readRecord sets this flag only while payload strings are replaced, so false is what the record
  // holds otherwise.
  r.PayLoadDoReplaceCaseInsensitve = false;
  r.PCAPngDoReplace = false;
  r.PCAPngSanitizeCommentsScope = scsUnknown;
  r.PCAPngSanitizeCommentsMode = scmUnknown;
  r.PCAPngIHBDoReplace = false;
  r.PCAPngSanitizeIHBInterfaceName = simUnknown;
  r.PCAPngSanitizeIHBCaptureFilter = cfmUnknown;
  r.PCAPngSanitizeNRB = snmUnknown;
  r.WiFiDoReplace = false;
  r.WiFiReplaceRemainingSSIDs = false;
  r.WiFiReplaceRemainingSSIDsPrefix.clear();
  r.EthernetDoReplace = false;
  r.EthernetRandomizeMACAddress = false;
  r.EthernetRecalculateFCSMode = rcmUnknown;
  r.VLANDoReplace = false;
  r.VLANRemoveMode = vrmUnknown;
  r.VLANRandomizeVLANIDs = false;
  r.TunnelDoReplace = false;
  r.TunnelAYIYASanitizeIdentity = aisUnknown;
  r.TunnelAYIYASanitizeSignature = assUnknown;
  r.MPLSRandomizeLabel = false;
  r.MPLSMaximumLabelValue = 0;
  r.IPv4DoReplace = false;
  r.IPv4KeepHostPart = false;
  r.IPv4RandomizeIPAddress = false;
  r.IPv4PrivateAddressRandomizeMode = parUnknown;
  r.IPv4RecalculateCRCMode = rcmUnknown;
  r.IPV4StoreGeneratedSubnetIPsToDB = false;
  r.IPv6DoReplace = false;
  r.IPv6KeepHostPart = false;
  r.IPv6RandomizeIPAddress = false;
  r.IPv6RandomizeAddressMode = iprUnknown;
  r.IPV6StoreGeneratedSubnetIPsToDB = false;
  r.ICMPv4DoReplace = false;
  r.ICMPv4RemovePingPayload = false;
  r.ICMPv4RecalculateCRCMode = rcmUnknown;
  r.ICMPv6DoReplace = false;
  r.ICMPv6RemovePingPayload = false;
  r.ICMPv6RecalculateCRCMode = rcmUnknown;
  r.ICMPv6RemoveDNSFQDNsFromOptions = false;
  r.TCPDoReplace = false;
  r.TCPIgnoreSystemPorts = false;
  r.TCPRecalculateCRC = rcmUnknown;
  r.UDPDoReplace = false;
  r.UDPIgnoreSystemPorts = false;
  r.UDPRecalculateCRC = rcmUnknown;
  r.DHCPv4DoReplace = false;
  r.DHCPv4ReplaceHostName = false;
  r.DHCPv4ReplaceHostnameMode = rhnUnknown;
  r.RTPSDoReplace = false;
  r.RTPSReplacementBlackMarker = false;
  r.OutputTargetLocation = ltUnknown;
  // Stays empty when the output goes to the source directory, because readRecord sets a path only
  // for the other two locations.
  r.OutputPath.clear();
  r.OutputFilename.clear();
  r.OutputTimestamp = tsmUnknown;
  r.ReplacementDBWipeOnStart = false;
  r.AdvReassemblyChainTimeoutMS = 0;
  return r;
}

namespace {

// The pages with an "Action" group: the spelling of their two buttons.
struct tActionPage {
  std::string_view Prefix;       // "RadioButtonEthernet"
  std::string_view Passthrough;  // "ActionPassthrough" or "ActionPassThrough"
};
// The IPv4, IPv6, ICMPv4 and ICMPv6 entries spell "PassThrough" with a capital T, the others do
// not. writeRecord repeats the spelling in its action calls, and a difference between the two
// places would make at() throw.
constexpr tActionPage kActionPages[] = {
    {"RadioButtonPCAPng", "ActionPassthrough"}, {"RadioButton802dot11", "ActionPassthrough"},
    {"RadioButtonEthernet", "ActionPassthrough"}, {"RadioButtonVLAN", "ActionPassthrough"},
    {"RadioButtonTunnel", "ActionPassthrough"}, {"RadioButtonIPv4", "ActionPassThrough"},
    {"RadioButtonIPv6", "ActionPassThrough"}, {"RadioButtonICMPv4", "ActionPassThrough"},
    {"RadioButtonICMPv6", "ActionPassThrough"}, {"RadioButtonTCP", "ActionPassthrough"},
    {"RadioButtonUDP", "ActionPassthrough"}, {"RadioButtonDHCPv4", "ActionPassthrough"},
    {"RadioButtonRTPS", "ActionPassthrough"}};

// For controls that start without a value of their own, such as labels, groups, lists and buttons.
// try_emplace leaves an entry that already exists unchanged.
void Add(AnonFormState& state, std::string_view name) { state.Controls.try_emplace(std::string(name)); }
// Creates the entry or reuses an existing one. Only Checked is assigned, so a second call with the
// same name keeps the other fields.
void AddCheck(AnonFormState& state, std::string_view name, bool checked) {
  state.Controls[std::string(name)].Checked = checked;
}
void AddItem(AnonFormState& state, std::string_view name, std::int32_t item) {
  state.Controls[std::string(name)].Item = item;
}
void AddText(AnonFormState& state, std::string_view name, std::string text) {
  state.Controls[std::string(name)].Text = std::move(text);
}
// An edit with its up-down is one spin box named as the up-down (the edit's name is its
// "associate" in the task file).
void AddNumber(AnonFormState& state, std::string_view upDown, std::int64_t value) {
  state.Controls[std::string(upDown)].Position = value;
}
// The stem is passed apart from the list name because the two do not follow one pattern:
// "VSTMACAddressList" goes with "ButtonEthernetMACListAdd", "ButtonEthernetMACListEdit" and
// "ButtonEthernetMACListRemove".
void AddListWithButtons(AnonFormState& state, std::string_view list, std::string_view buttonStem) {
  Add(state, list);
  for (std::string_view verb : {"Add", "Edit", "Remove"}) Add(state, std::string(buttonStem) + std::string(verb));
}

// Creates the controls that the TCP and UDP pages share, with p spliced into each name: "TCP"
// gives "CheckBoxTCPRandomizePorts" and "VSTTCPPortList". PortPageRules, ReadPortPage and
// WritePortPage build the same names, so a renamed control has to change in all four.
void AddPortPage(AnonFormState& state, const std::string& p) {
  AddCheck(state, "CheckBoxReplace" + p + "PortsBySocketList", false);
  AddListWithButtons(state, "VST" + p + "SocketList", "Button" + p + "SocketList");
  AddCheck(state, "CheckBoxReplace" + p + "PortsByList", false);
  AddListWithButtons(state, "VST" + p + "PortList", "Button" + p + "PortList");
  AddCheck(state, "CheckBox" + p + "RandomizePorts", false);
  AddCheck(state, "CheckBox" + p + "RandomizePortsKeepSystemPorts", true);
  AddCheck(state, "CheckBox" + p + "RecalculateCRC", true);
  AddItem(state, "ComboBox" + p + "RecalculateCRCMode", 0);
}

}  // namespace

// Creates the controls that the rules, the reader and the writer look up by name, so a control
// used there must be added here first. It sets the starting values and hides two controls but
// assigns no Enabled flag. Until applyRules has run, Enabled does not yet follow the check boxes.
AnonFormState DesignedAnonFormState() {
  AnonFormState s;
  // The prefix "RadioButtonTCP" gives "RadioButtonTCPActionPassthrough", unchecked, and
  // "RadioButtonTCPActionReplace", checked. All the pages of the table therefore start on Replace.
  for (const tActionPage& page : kActionPages) {
    AddCheck(s, std::string(page.Prefix) + std::string(page.Passthrough), false);
    AddCheck(s, std::string(page.Prefix) + "ActionReplace", true);
  }
  // Payload.
  AddCheck(s, "CheckboxGeneralActionPacketTruncateUnknownPayload", true);
  // Item 0 means cutting. readRecord takes 1 as overwriting with zeros and 2 as overwriting with a
  // text, so the pattern set below stays out of the record until item 2 is chosen.
  AddItem(s, "ComboBoxGeneralPayloadRemovalMode", 0);
  Add(s, "LabelReplacePayloadPattern");
  AddText(s, "EditPayloadOverwritePattern", "Payload removed by Corvane!");
  AddCheck(s, "CheckboxGeneralActionPacketTruncateReAddPadding", false);
  AddCheck(s, "CheckboxGeneralActionPacketTruncateAfterLayer", false);
  // The items stand for layers 2 to 4, so item 2 reads back as layer 4.
  AddItem(s, "ComboBoxGeneralPacketSlicingLayer", 2);
  AddCheck(s, "CheckboxGeneralActionPacketTruncateAfterOffset", false);
  AddNumber(s, "UpDownGeneralPacketSlicingOffset", 54);
  AddCheck(s, "CheckboxReplacePayloadStrings", false);
  // Starts ticked although the strings box above it is not. PayloadRules disables it, and
  // readRecord leaves the case flag false until strings are replaced.
  AddCheck(s, "CheckboxReplacePayloadStringsCaseInsensitive", true);
  AddCheck(s, "CheckboxReplacePayloadStringsDoNotEnforceSameLength", false);
  Add(s, "VSTPayloadReplacementStrings");
  Add(s, "LabelHintPayloadEditor");
  // PCAPng.
  Add(s, "GroupBoxPCAPngActionSettingsReplacement");
  AddCheck(s, "CheckboxPCAPngActionSanitizeComments", false);
  AddItem(s, "ComboBoxPCAPngActionSanitizeCommentScope", 0);
  Add(s, "LabelPCAPngActionCommentMethod");
  AddItem(s, "ComboBoxPCAPngActionSanitizeCommentMethod", 0);
  AddCheck(s, "CheckboxPCAPngActionSanitizeInterfaceBlocks", true);
  Add(s, "LabelPCAPngActionSanitizeIHBInterfaceNames");
  AddItem(s, "ComboBoxPCAPngActionSanitizeIHBInterfaceNames", 0);
  Add(s, "LabelPCAPngActionSanitizeIHBCaptureFilters");
  AddItem(s, "ComboBoxPCAPngActionSanitizeIHBCaptureFilters", 0);
  AddCheck(s, "CheckboxPCAPngActionSanitizeNameResolutionBlocks", true);
  Add(s, "LabelPCAPngActionSanitizeNRBMethod");
  // The item is not read back: the record's mode for name resolution blocks follows the check box
  // alone, and writeRecord puts item 0 here again.
  AddItem(s, "ComboBoxPCAPngActionSanitizeNRBMethod", 0);
  AddCheck(s, "CheckboxPCAPngActionSanitizePacketOptions", false);
  // Hidden but still part of the state: readRecord reads its tick and writeRecord sets it, so the
  // flag survives a load and a save although the user cannot see it.
  s.at("CheckboxPCAPngActionSanitizePacketOptions").Visible = false;
  // 802.11.
  Add(s, "GroupBox802dot11ActionSettingsReplacement");
  AddCheck(s, "Checkbox802dot11ActionReplaceSSIDByList", false);
  Add(s, "VST802dot11SSIDReplacementList");
  Add(s, "LabelHintSSIDReplacementList");
  AddCheck(s, "CheckBox802dot11AutoReplaceRemainingSSIDs", true);
  AddText(s, "Edit802dot11AutoReplaceRemainingSSIDsPrefix", "Redacted SSID #");
  AddCheck(s, "CheckBox802dot11KeepUnknownTaggedParameters", false);
  // Ethernet.
  Add(s, "GroupBoxEthernetActionSettingsReplacement");
  AddCheck(s, "CheckboxEthernetActionReplaceByList", false);
  AddListWithButtons(s, "VSTMACAddressList", "ButtonEthernetMACList");
  AddCheck(s, "CheckBoxProcessRemainingEthernetAddresses", true);
  // Item 0 randomises the remaining addresses and item 1 writes the black marker; the vendor box
  // below applies to item 0 alone.
  AddItem(s, "ComboBoxRemainingEthernetAddressesProcessMode", 0);
  AddCheck(s, "CheckboxEthernetActionLeaveVendorIntact", false);
  AddCheck(s, "CheckBoxEthernetRecalculateCRC", true);
  AddItem(s, "ComboBoxEthernetRecalculateCRCMode", 0);
  AddCheck(s, "CheckBoxEthernetPreserveTrailer", false);
  // VLAN.
  AddCheck(s, "CheckboxVLANActionReplaceByList", false);
  AddListWithButtons(s, "VSTVLANIDList", "ButtonVLANList");
  AddCheck(s, "CheckBoxVLANActionRandomizeIDs", true);
  AddCheck(s, "CheckboxVLANActionRemoveTag", false);
  // Item 0 removes all tags, 1 only the listed ids and 2 all but the listed ids. Only the last two
  // enable the id list.
  AddItem(s, "ComboBoxVLANActionRemoveTag", 0);
  Add(s, "ListBoxVLANActionRemoveVLANIDs");
  Add(s, "ButtonListBoxVLANActionRemoveVLANIDsAdd");
  Add(s, "ButtonListBoxVLANActionRemoveVLANIDsRemove");
  Add(s, "ButtonListBoxVLANActionRemoveVLANIDsClear");
  // Tunnel.
  Add(s, "GroupBoxAYIYA");
  Add(s, "GroupBoxMPLS");
  AddCheck(s, "CheckboxAYIYAActionReplace", true);
  AddCheck(s, "CheckBoxRandomizeLabels", true);
  Add(s, "LabelMPLSMaximumLabelValue");
  // 1048575 is 0xFFFFF, the largest value of a 20-bit MPLS label and the upper limit that
  // readRecord clamps to.
  AddNumber(s, "UpDownMPLSMaximumLabelValue", 1048575);
  // IPv4.
  AddCheck(s, "CheckBoxReplaceIPv4AddressesByList", true);
  AddCheck(s, "CheckBoxReplaceIPv4AddressesAutoMode", true);
  AddListWithButtons(s, "VSTIPv4AddressList", "ButtonIPv4AddressList");
  AddCheck(s, "CheckBoxReplaceIPv4AddressesBySubnets", false);
  // Item 0 keeps the host part of an address when its subnet is replaced; readRecord turns any
  // other item into false.
  AddItem(s, "ComboBoxIPv4ActionSubnetListMode", 0);
  AddListWithButtons(s, "VSTIPv4SubnetList", "ButtonIPv4SubnetList");
  AddCheck(s, "CheckBoxProcessRemainingIPv4Addresses", true);
  AddItem(s, "ComboBoxRemainingIPv4AddressesProcessMode", 0);
  Add(s, "LabelRandomizeIPv4Include");
  AddCheck(s, "CheckBoxRandomizeIPv4Multicast", false);
  AddCheck(s, "CheckBoxRandomizeIPv4APIPA", false);
  AddCheck(s, "CheckBoxRandomizeIPv4DocumentationAddresses", false);
  Add(s, "LabelRandomizeIPv4PrivateMode");
  AddItem(s, "ComboBoxIPRandomizePrivateRangeMode", 0);
  AddCheck(s, "CheckBoxRandomizeIPv4ID", false);
  AddCheck(s, "CheckBoxIPRecalculateCRC", true);
  AddItem(s, "ComboBoxIPRecalculateCRCMode", 0);
  // IPv6.
  AddCheck(s, "CheckBoxReplaceIPv6AddressesByList", true);
  AddCheck(s, "CheckBoxReplaceIPv6AddressesAutoMode", true);
  AddListWithButtons(s, "VSTIPv6AddressList", "ButtonIPv6AddressList");
  AddCheck(s, "CheckBoxReplaceIPv6AddressesBySubnets", false);
  AddListWithButtons(s, "VSTIPv6SubnetList", "ButtonIPv6SubnetList");
  AddCheck(s, "CheckBoxProcessRemainingIPv6Addresses", true);
  // Items 0 to 2 are ways to randomise and item 3 is the black marker, in the order of kIPv6Modes
  // in readRecord.
  AddItem(s, "ComboBoxRandominzeIPv6AddressMode", 0);
  Add(s, "LabelRandomizeIPv6Include");
  AddCheck(s, "CheckBoxRandomizeIPv6DocumentationAddresses", false);
  // ICMPv4.
  Add(s, "GroupBoxICMPv4ActionSettingsReplacement");
  AddCheck(s, "CheckBoxICMPv4RemovePingPayload", true);
  AddCheck(s, "CheckBoxICMPv4RemoveMessages", false);
  Add(s, "VSTICMPv4RemoveMessages");
  AddCheck(s, "CheckBoxICMPv4RecalculateCRC", true);
  AddItem(s, "ComboBoxICMPv4RecalculateCRCMode", 0);
  // ICMPv6.
  Add(s, "GroupBoxICMPv6ActionSettingsReplacement");
  AddCheck(s, "CheckBoxICMPv6RemovePingPayload", true);
  AddCheck(s, "CheckBoxICMPv6RemoveDNSServerFQDNs", true);
  AddCheck(s, "CheckBoxICMPv6RecalculateCRC", true);
  AddItem(s, "ComboBoxICMPv6RecalculateCRCMode", 0);
  // TCP, UDP.
  AddPortPage(s, "TCP");
  AddPortPage(s, "UDP");
  // DHCPv4, RTPS.
  Add(s, "GroupBoxDHCPv4ActionSettingsReplacement");
  AddCheck(s, "CheckBoxDHCPv4HandleFQDNs", true);
  // The item does not reach the record either: the host name mode follows the check box, and
  // writeRecord resets the item to 0.
  AddItem(s, "ComboBoxDHCPv4ActionFQDNReplaceMode", 0);
  Add(s, "GroupBoxRTPSActionSettingsReplacement");
  Add(s, "LabelRTPSReplacementMode");
  AddItem(s, "ComboBoxRTPSActionReplaceMode", 0);
  // Output.
  AddCheck(s, "RadioButtonFileOutputSameDirectory", true);
  // The three location buttons form one group, with the same-directory button checked at the
  // start. readRecord tests the other two and takes the same directory when neither is checked.
  AddCheck(s, "RadioButtonFileOutputToSubdirectory", false);
  AddText(s, "LabeledEditOutputToSubdirectory", "Anonymized");
  AddCheck(s, "RadioButtonFileOutputToAbsoluteDirectory", false);
  AddText(s, "LabeledEditOutputToDirectory", "");
  Add(s, "ButtonSelectOutputDirectory");
  AddText(s, "EditOutputFilename", "<filename>_anon");
  AddCheck(s, "CheckBoxSetFileDateTo", false);
  AddItem(s, "ComboBoxSetFileTimestampScope", 0);
  // Settings.
  AddCheck(s, "CheckBoxUseDiskBasedDatabaseFile", false);
  AddCheck(s, "CheckBoxKeepDatabaseFileAfterFinish", false);
  AddCheck(s, "CheckBoxWipeDatabaseOnJobStart", false);
  AddCheck(s, "CheckBoxForceDatabasePath", false);
  // An empty path is a valid start because the force box is off; once that box is on, okayCheck
  // refuses an empty path.
  AddText(s, "EditReplacementDBPath", "");
  Add(s, "ButtonSelectReplacementDBPath");
  AddCheck(s, "CheckBoxAdvReassembleIPFragments", true);
  Add(s, "LabelAdvReassemblyTimeout");
  AddNumber(s, "UpDownAdvReassemblyChainTimeout", 100);
  // Kept in the task file, never shown.
  AddText(s, "EditFormGenerationIndex", "19");
  // No rule makes it visible again; the only Visible flag that the rules change is that of the
  // padding box on the Payload page.
  s.at("EditFormGenerationIndex").Visible = false;
  return s;
}

namespace {

// Reading and setting the flags the rules and readers ask for.
class tStateView {
 public:
  // Keeps a reference and not a copy, so a value read after an Enable call already shows that
  // call's result. The rule functions depend on this when they enable a parent first and then ask
  // for it.
  explicit tStateView(const AnonFormState& state) : state_(state) {}
  bool checked(std::string_view name) const { return state_.at(name).Checked; }
  bool enabled(std::string_view name) const { return state_.at(name).Enabled; }
  // A ticked box counts only while it is enabled. The rules never clear Checked, so a disabled box
  // keeps its tick and counts again as soon as its parent comes back.
  bool on(std::string_view name) const { return enabled(name) && checked(name); }
  std::int32_t item(std::string_view name) const { return state_.at(name).Item; }
  const std::string& text(std::string_view name) const { return state_.at(name).Text; }
  std::int64_t position(std::string_view name) const { return state_.at(name).Position; }

 private:
  // The state has to outlive the view. The views here are locals of functions that receive the
  // state by reference.
  const AnonFormState& state_;
};

// Sets the same flag on each named control and throws on an unknown name, leaving the names before
// it already changed. The names are only viewed, so strings built inside the call live just long
// enough, until the statement ends.
void Enable(AnonFormState& state, std::initializer_list<std::string_view> names, bool enabled) {
  for (std::string_view name : names) state.at(name).Enabled = enabled;
}

// A list's Edit and Remove buttons follow the list and its selection.
void EnableRowButtons(AnonFormState& state, std::string_view list, std::string_view buttonStem) {
  // Reads the list's own Enabled flag, so the rule for the list has to run before this call.
  // Otherwise the buttons would follow the list's previous state.
  const tAnonControlState& view = state.at(list);
  const bool enabled = view.Enabled && view.HasSelection;
  for (std::string_view verb : {"Edit", "Remove"}) state.at(std::string(buttonStem) + std::string(verb)).Enabled = enabled;
}

// The string lists keep a blank last row to type into while they are enabled.
void KeepBlankLastRow(std::vector<tStringReplacementNode>& rows) {
  // Only the last row is looked at, and it counts as blank when its original text is empty,
  // whatever its replacement holds. Running the rules again therefore adds no second blank row.
  // readRecord skips rows with an empty original, so the typing row never reaches the engine.
  if (rows.empty() || !rows.back().Strings.original.empty()) rows.emplace_back();
}

void PayloadRules(AnonFormState& s) {
  const tStateView v(s);
  // Has to come first: the lines below ask whether this combo box is enabled and pass the answer
  // on to the controls that depend on it.
  Enable(s, {"ComboBoxGeneralPayloadRemovalMode"}, v.on("CheckboxGeneralActionPacketTruncateUnknownPayload"));
  const bool modeOn = v.enabled("ComboBoxGeneralPayloadRemovalMode");
  const std::int32_t mode = v.item("ComboBoxGeneralPayloadRemovalMode");
  tAnonControlState& repad = s.at("CheckboxGeneralActionPacketTruncateReAddPadding");
  // Padding can only be offered again for modes 1 and 2, zeros or a text, and the box is hidden as
  // well as disabled otherwise. With mode 0, or with the truncate box unticked, readRecord
  // therefore reads it as false.
  repad.Enabled = repad.Visible = modeOn && (mode == 1 || mode == 2);
  // Only mode 2 writes a text, so the pattern edit follows that one item.
  Enable(s, {"LabelReplacePayloadPattern", "EditPayloadOverwritePattern"}, modeOn && mode == 2);
  Enable(s, {"ComboBoxGeneralPacketSlicingLayer"}, v.on("CheckboxGeneralActionPacketTruncateAfterLayer"));
  Enable(s, {"UpDownGeneralPacketSlicingOffset"},
         v.on("CheckboxGeneralActionPacketTruncateAfterOffset"));
  // Cutting away unknown layers or everything after a layer leaves no payload to search; an
  // offset cut happens after the replacement and does not count.
  Enable(s, {"CheckboxReplacePayloadStrings"},
         !v.checked("CheckboxGeneralActionPacketTruncateUnknownPayload") &&
             !v.checked("CheckboxGeneralActionPacketTruncateAfterLayer"));
  // Read after the strings box itself was settled above. Ticking the truncate-unknown box turns
  // this false even though the strings box keeps its tick.
  const bool strings = v.on("CheckboxReplacePayloadStrings");
  Enable(s,
         {"CheckboxReplacePayloadStringsCaseInsensitive", "CheckboxReplacePayloadStringsDoNotEnforceSameLength",
          "VSTPayloadReplacementStrings", "LabelHintPayloadEditor"},
         strings);
  // The blank row is added only while the list can be typed into; a disabled list keeps its rows
  // as they are.
  if (strings) KeepBlankLastRow(s.Lists.Payload);
}

void PCAPngRules(AnonFormState& s) {
  const tStateView v(s);
  // The group box carries the page's Replace choice to the controls inside it, so it is set before
  // anything asks for its Enabled flag.
  Enable(s, {"GroupBoxPCAPngActionSettingsReplacement"}, v.checked("RadioButtonPCAPngActionReplace"));
  const bool group = v.enabled("GroupBoxPCAPngActionSettingsReplacement");
  // Second level of the page: these boxes follow the group. The combo boxes further down follow a
  // box through on(), so they need this step done first.
  Enable(s,
         {"CheckboxPCAPngActionSanitizeComments", "CheckboxPCAPngActionSanitizeInterfaceBlocks",
          "CheckboxPCAPngActionSanitizeNameResolutionBlocks", "CheckboxPCAPngActionSanitizePacketOptions"},
         group);
  // The scope, the method and its label need the box both ticked and enabled. On pass-through they
  // go grey while the tick stays.
  Enable(s,
         {"ComboBoxPCAPngActionSanitizeCommentScope", "LabelPCAPngActionCommentMethod",
          "ComboBoxPCAPngActionSanitizeCommentMethod"},
         v.on("CheckboxPCAPngActionSanitizeComments"));
  Enable(s,
         {"LabelPCAPngActionSanitizeIHBInterfaceNames", "ComboBoxPCAPngActionSanitizeIHBInterfaceNames",
          "LabelPCAPngActionSanitizeIHBCaptureFilters", "ComboBoxPCAPngActionSanitizeIHBCaptureFilters"},
         v.on("CheckboxPCAPngActionSanitizeInterfaceBlocks"));
  Enable(s, {"LabelPCAPngActionSanitizeNRBMethod", "ComboBoxPCAPngActionSanitizeNRBMethod"},
         v.on("CheckboxPCAPngActionSanitizeNameResolutionBlocks"));
}

void WiFiRules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s, {"GroupBox802dot11ActionSettingsReplacement"}, v.checked("RadioButton802dot11ActionReplace"));
  Enable(s,
         {"Checkbox802dot11ActionReplaceSSIDByList", "CheckBox802dot11AutoReplaceRemainingSSIDs",
          "CheckBox802dot11KeepUnknownTaggedParameters"},
         v.enabled("GroupBox802dot11ActionSettingsReplacement"));
  // True only when the page replaces and the list box is ticked, because the box was given the
  // group's state just above.
  const bool byList = v.on("Checkbox802dot11ActionReplaceSSIDByList");
  Enable(s, {"VST802dot11SSIDReplacementList", "LabelHintSSIDReplacementList"}, byList);
  if (byList) KeepBlankLastRow(s.Lists.SSID);
  // The prefix is used for names that the list does not cover, so it follows its own box and is
  // independent of the list.
  Enable(s, {"Edit802dot11AutoReplaceRemainingSSIDsPrefix"}, v.on("CheckBox802dot11AutoReplaceRemainingSSIDs"));
}

void EthernetRules(AnonFormState& s) {
  const tStateView v(s);
  const bool replace = v.checked("RadioButtonEthernetActionReplace");
  Enable(s, {"GroupBoxEthernetActionSettingsReplacement"}, replace);
  const bool group = v.enabled("GroupBoxEthernetActionSettingsReplacement");
  Enable(s,
         {"CheckboxEthernetActionReplaceByList", "CheckBoxProcessRemainingEthernetAddresses",
          "CheckBoxEthernetPreserveTrailer"},
         group);
  // The list and its Add button need no selection. Edit and Remove are handled by the next call,
  // which reads the list's new Enabled flag.
  Enable(s, {"VSTMACAddressList", "ButtonEthernetMACListAdd"}, v.on("CheckboxEthernetActionReplaceByList"));
  EnableRowButtons(s, "VSTMACAddressList", "ButtonEthernetMACList");
  // Keeping the vendor part makes sense only for random addresses, which is item 0. With the black
  // marker, item 1, the box is disabled.
  Enable(s, {"CheckboxEthernetActionLeaveVendorIntact"},
         group && v.checked("CheckBoxProcessRemainingEthernetAddresses") &&
             v.item("ComboBoxRemainingEthernetAddressesProcessMode") == 0);
  Enable(s, {"CheckBoxEthernetRecalculateCRC"}, replace);
  // The mode follows the page's Replace button here and not the recalculate box, unlike on the
  // IPv4, ICMP, TCP and UDP pages.
  Enable(s, {"ComboBoxEthernetRecalculateCRCMode"}, v.on("RadioButtonEthernetActionReplace"));
}

void VLANRules(AnonFormState& s) {
  const tStateView v(s);
  const bool replace = v.checked("RadioButtonVLANActionReplace");
  Enable(s, {"CheckboxVLANActionReplaceByList", "CheckboxVLANActionRemoveTag"}, replace);
  Enable(s, {"VSTVLANIDList", "ButtonVLANListAdd"}, v.on("CheckboxVLANActionReplaceByList"));
  EnableRowButtons(s, "VSTVLANIDList", "ButtonVLANList");
  // The removal mode is settled before modeOn is read. The id list and the randomise box both hang
  // on that value.
  Enable(s, {"ComboBoxVLANActionRemoveTag"}, v.on("CheckboxVLANActionRemoveTag"));
  const bool modeOn = v.enabled("ComboBoxVLANActionRemoveTag");
  const std::int32_t mode = v.item("ComboBoxVLANActionRemoveTag");
  // The ids matter for removing the listed tags, item 1, and for removing the unlisted ones, item
  // 2. Item 0 removes all tags and needs no list.
  Enable(s, {"ListBoxVLANActionRemoveVLANIDs", "ButtonListBoxVLANActionRemoveVLANIDsAdd"}, modeOn && (mode == 1 || mode == 2));
  const tAnonControlState& ids = s.at("ListBoxVLANActionRemoveVLANIDs");
  // ids refers to the live entry, so its Enabled flag is the one set two statements above.
  Enable(s, {"ButtonListBoxVLANActionRemoveVLANIDsRemove"}, ids.Enabled && ids.HasSelection);
  // Clear needs no selection, only at least one entry to clear.
  Enable(s, {"ButtonListBoxVLANActionRemoveVLANIDsClear"}, ids.Enabled && !s.VLANRemoveIDs.empty());
  // Once all tags are removed there is no id left to randomise. With the removal box ticked and
  // item 0, modeOn is true and mode is 0, so the box is disabled. With item 1, or with the removal
  // box unticked, it stays enabled as long as the page replaces.
  Enable(s, {"CheckBoxVLANActionRandomizeIDs"}, replace && !(modeOn && mode == 0));
}

void TunnelRules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s, {"GroupBoxAYIYA", "GroupBoxMPLS"}, v.checked("RadioButtonTunnelActionReplace"));
  // Each box follows its own group. Both groups follow the same button, but the boxes ask the
  // groups and so depend on the line above.
  Enable(s, {"CheckboxAYIYAActionReplace"}, v.enabled("GroupBoxAYIYA"));
  Enable(s, {"CheckBoxRandomizeLabels"}, v.enabled("GroupBoxMPLS"));
  // The maximum limits random labels only, so it is greyed out when labels are not randomised.
  Enable(s, {"LabelMPLSMaximumLabelValue", "UpDownMPLSMaximumLabelValue"},
         v.on("CheckBoxRandomizeLabels"));
}

void IPv4Rules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s,
         {"CheckBoxReplaceIPv4AddressesByList", "CheckBoxReplaceIPv4AddressesBySubnets",
          "CheckBoxProcessRemainingIPv4Addresses", "CheckBoxRandomizeIPv4ID", "CheckBoxIPRecalculateCRC"},
         v.checked("RadioButtonIPv4ActionReplace"));
  // Edit is enabled together with the list on this page and only Remove waits for a selected row,
  // which is why EnableRowButtons is not used for the address list.
  Enable(s,
         {"CheckBoxReplaceIPv4AddressesAutoMode", "VSTIPv4AddressList", "ButtonIPv4AddressListAdd",
          "ButtonIPv4AddressListEdit"},
         v.on("CheckBoxReplaceIPv4AddressesByList"));
  const tAnonControlState& list = s.at("VSTIPv4AddressList");
  Enable(s, {"ButtonIPv4AddressListRemove"}, list.Enabled && list.HasSelection);
  Enable(s, {"ComboBoxIPv4ActionSubnetListMode", "VSTIPv4SubnetList", "ButtonIPv4SubnetListAdd"},
         v.on("CheckBoxReplaceIPv4AddressesBySubnets"));
  // The subnet list uses the common rule again: Edit and Remove both need the list enabled and a
  // selected row.
  EnableRowButtons(s, "VSTIPv4SubnetList", "ButtonIPv4SubnetList");
  // Holds the box's state after the first step, so pass-through also switches off everything that
  // depends on the remaining addresses.
  const bool remaining = v.on("CheckBoxProcessRemainingIPv4Addresses");
  Enable(s, {"ComboBoxRemainingIPv4AddressesProcessMode"}, remaining);
  // The special ranges and the private range mode are choices of the randomiser, which is item 0;
  // the black marker, item 1, has no use for them.
  Enable(s,
         {"LabelRandomizeIPv4Include", "CheckBoxRandomizeIPv4Multicast", "CheckBoxRandomizeIPv4APIPA",
          "CheckBoxRandomizeIPv4DocumentationAddresses", "LabelRandomizeIPv4PrivateMode",
          "ComboBoxIPRandomizePrivateRangeMode"},
         remaining && v.item("ComboBoxRemainingIPv4AddressesProcessMode") == 0);
  Enable(s, {"ComboBoxIPRecalculateCRCMode"}, v.on("CheckBoxIPRecalculateCRC"));
}

void IPv6Rules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s,
         {"CheckBoxReplaceIPv6AddressesByList", "CheckBoxReplaceIPv6AddressesBySubnets",
          "CheckBoxProcessRemainingIPv6Addresses"},
         v.checked("RadioButtonIPv6ActionReplace"));
  Enable(s, {"CheckBoxReplaceIPv6AddressesAutoMode", "VSTIPv6AddressList", "ButtonIPv6AddressListAdd"},
         v.on("CheckBoxReplaceIPv6AddressesByList"));
  EnableRowButtons(s, "VSTIPv6AddressList", "ButtonIPv6AddressList");
  Enable(s, {"VSTIPv6SubnetList", "ButtonIPv6SubnetListAdd"}, v.on("CheckBoxReplaceIPv6AddressesBySubnets"));
  EnableRowButtons(s, "VSTIPv6SubnetList", "ButtonIPv6SubnetList");
  const bool remaining = v.on("CheckBoxProcessRemainingIPv6Addresses");
  Enable(s, {"ComboBoxRandominzeIPv6AddressMode"}, remaining);
  // Items 0 to 2 randomise in different ways and share this option. Only item 3, the black marker,
  // switches it off.
  Enable(s, {"LabelRandomizeIPv6Include", "CheckBoxRandomizeIPv6DocumentationAddresses"},
         remaining && v.item("ComboBoxRandominzeIPv6AddressMode") != 3);
}

void ICMPv4Rules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s, {"GroupBoxICMPv4ActionSettingsReplacement", "CheckBoxICMPv4RemoveMessages", "CheckBoxICMPv4RecalculateCRC"},
         v.checked("RadioButtonICMPv4ActionReplace"));
  // The ping box asks the group, while the messages and checksum boxes take the Replace button
  // directly because they are not children of the group in these rules.
  Enable(s, {"CheckBoxICMPv4RemovePingPayload"}, v.enabled("GroupBoxICMPv4ActionSettingsReplacement"));
  Enable(s, {"VSTICMPv4RemoveMessages"}, v.on("CheckBoxICMPv4RemoveMessages"));
  Enable(s, {"ComboBoxICMPv4RecalculateCRCMode"}, v.on("CheckBoxICMPv4RecalculateCRC"));
}

void ICMPv6Rules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s, {"GroupBoxICMPv6ActionSettingsReplacement", "CheckBoxICMPv6RecalculateCRC"},
         v.checked("RadioButtonICMPv6ActionReplace"));
  // Both boxes follow the group, which the step above has just set from the Replace button.
  Enable(s, {"CheckBoxICMPv6RemoveDNSServerFQDNs", "CheckBoxICMPv6RemovePingPayload"},
         v.enabled("GroupBoxICMPv6ActionSettingsReplacement"));
  Enable(s, {"ComboBoxICMPv6RecalculateCRCMode"}, v.on("CheckBoxICMPv6RecalculateCRC"));
}

// One set of rules for both port pages; p is "TCP" or "UDP" and completes the names that
// AddPortPage created. Any other text would make at() throw.
void PortPageRules(AnonFormState& s, const std::string& p) {
  const tStateView v(s);
  const std::string bySockets = "CheckBoxReplace" + p + "PortsBySocketList";
  const std::string byPorts = "CheckBoxReplace" + p + "PortsByList";
  const std::string randomize = "CheckBox" + p + "RandomizePorts";
  const std::string crc = "CheckBox" + p + "RecalculateCRC";
  // The four main boxes come first, because the calls below read them through on() and must see
  // whether the page replaces.
  Enable(s, {bySockets, byPorts, randomize, crc}, v.checked("RadioButton" + p + "ActionReplace"));
  Enable(s, {"VST" + p + "SocketList", "Button" + p + "SocketListAdd"}, v.on(bySockets));
  EnableRowButtons(s, "VST" + p + "SocketList", "Button" + p + "SocketList");
  Enable(s, {"VST" + p + "PortList", "Button" + p + "PortListAdd"}, v.on(byPorts));
  EnableRowButtons(s, "VST" + p + "PortList", "Button" + p + "PortList");
  // Sparing the system ports is an exception to random ports, so the box follows the randomise box
  // and not the page.
  Enable(s, {"CheckBox" + p + "RandomizePortsKeepSystemPorts"}, v.on(randomize));
  Enable(s, {"ComboBox" + p + "RecalculateCRCMode"}, v.on(crc));
}

void DHCPv4Rules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s, {"GroupBoxDHCPv4ActionSettingsReplacement"}, v.checked("RadioButtonDHCPv4ActionReplace"));
  Enable(s, {"CheckBoxDHCPv4HandleFQDNs"}, v.enabled("GroupBoxDHCPv4ActionSettingsReplacement"));
  // Group, box and combo box form a chain, each asking the one settled just before it, so the
  // three calls must stay in this order.
  Enable(s, {"ComboBoxDHCPv4ActionFQDNReplaceMode"}, v.on("CheckBoxDHCPv4HandleFQDNs"));
}

void RTPSRules(AnonFormState& s) {
  const tStateView v(s);
  Enable(s, {"GroupBoxRTPSActionSettingsReplacement", "LabelRTPSReplacementMode", "ComboBoxRTPSActionReplaceMode"},
         v.checked("RadioButtonRTPSActionReplace"));
}

void OutputRules(AnonFormState& s) {
  const tStateView v(s);
  // The path edits follow their own radio buttons, so at most one of the two is enabled while the
  // group has a single button checked.
  Enable(s, {"LabeledEditOutputToSubdirectory"}, v.checked("RadioButtonFileOutputToSubdirectory"));
  Enable(s, {"LabeledEditOutputToDirectory", "ButtonSelectOutputDirectory"},
         v.checked("RadioButtonFileOutputToAbsoluteDirectory"));
  Enable(s, {"ComboBoxSetFileTimestampScope"}, v.checked("CheckBoxSetFileDateTo"));
}

void SettingsRules(AnonFormState& s) {
  const tStateView v(s);
  // Keeping the file and forcing its folder make sense only for a database on disk. Both are
  // settled before the next two calls read them.
  Enable(s, {"CheckBoxKeepDatabaseFileAfterFinish", "CheckBoxForceDatabasePath"},
         v.on("CheckBoxUseDiskBasedDatabaseFile"));
  // Wiping at the start needs a file that an earlier job kept. Unticking the disk box therefore
  // disables the keep box, and through it this one, in a single pass.
  Enable(s, {"CheckBoxWipeDatabaseOnJobStart"}, v.on("CheckBoxKeepDatabaseFileAfterFinish"));
  Enable(s, {"EditReplacementDBPath", "ButtonSelectReplacementDBPath"}, v.on("CheckBoxForceDatabasePath"));
  Enable(s, {"LabelAdvReassemblyTimeout", "UpDownAdvReassemblyChainTimeout"},
         v.on("CheckBoxAdvReassembleIPFragments"));
}

}  // namespace

// Recomputes the Enabled flags from the ticks, combo items and selections; it changes no tick,
// item, text or position. Call it after any such change and before readRecord or okayCheck, as
// both ask for Enabled. Running it twice gives the same result as running it once.
void applyRules(AnonFormState& state) {
  // The order of the window's show steps, the Payload page first (its rules depend on no
  // other page).
  PayloadRules(state);
  // Each function reads and sets controls of its own page only, so the order between pages does
  // not affect the result; the order inside each function does.
  SettingsRules(state);
  PCAPngRules(state);
  WiFiRules(state);
  EthernetRules(state);
  VLANRules(state);
  TunnelRules(state);
  IPv4Rules(state);
  IPv6Rules(state);
  ICMPv4Rules(state);
  ICMPv6Rules(state);
  PortPageRules(state, "TCP");
  PortPageRules(state, "UDP");
  DHCPv4Rules(state);
  RTPSRules(state);
  OutputRules(state);
}

namespace {

// Covers the two modes of a ticked recalculate box; item 1 fixes all and any other item, including
// -1, keeps bad checksums bad. The third mode, rcmKeepCRC, comes from the callers when the box
// does not count.
tRecalculateCRCMode CRCModeByItem(std::int32_t item) { return item == 1 ? rcmFixAll : rcmKeepBadCRC; }

// Fills one port page's fields through references into the record. The fields must still be empty,
// because sockets is appended to and ports is assigned only when its box counts. On a pass-through
// page the flags come out false, both lists stay empty and the checksum mode is rcmKeepCRC.
void ReadPortPage(const tStateView& v, const AnonFormState& s, const std::string& p, bool& doReplace,
                  bool& socketsByList, tSocketPortList& sockets, bool& portsByList, tPortList& ports,
                  bool& randomize, bool& ignoreSystem, tRecalculateCRCMode& crc) {
  // Read first, because most of the fields below are combined with it and not with the Enabled
  // flags.
  doReplace = v.checked("RadioButton" + p + "ActionReplace");
  socketsByList = v.checked("CheckBoxReplace" + p + "PortsBySocketList") && doReplace;
  if (socketsByList) {
    // Source the original, Destination the replacement, as entered: the engine maps socket
    // pairs by direction, so sorting the two would swap original and replacement.
    for (const tSocketReplacementNode& row : p == "TCP" ? s.Lists.TCPSocket : s.Lists.UDPSocket) {
      sockets.push_back(row.Sockets);
    }
  }
  portsByList = v.checked("CheckBoxReplace" + p + "PortsByList") && doReplace;
  // The form keeps the port list in the engine's own type, so it is copied whole and needs no row
  // conversion.
  if (portsByList) ports = p == "TCP" ? s.Lists.TCPPort : s.Lists.UDPPort;
  randomize = v.checked("CheckBox" + p + "RandomizePorts") && doReplace;
  // Uses on(): the rules enable this box only while random ports are on, so the result is false
  // without them even if the tick remains.
  ignoreSystem = v.on("CheckBox" + p + "RandomizePortsKeepSystemPorts");
  // Without Replace the mode is rcmKeepCRC whatever the box says. With Replace and the box ticked,
  // item 0 gives rcmKeepBadCRC and item 1 gives rcmFixAll.
  crc = v.checked("CheckBox" + p + "RecalculateCRC") && doReplace ? CRCModeByItem(v.item("ComboBox" + p + "RecalculateCRCMode"))
                                                                  : rcmKeepCRC;
}

}  // namespace

// Builds the engine record and leaves the form untouched. Fields read with on() drop out when
// their control is disabled, so the rules must have run before. Fields read with checked() keep a
// tick even while the page is on pass-through, and the page's DoReplace flag then tells that it is
// off.
tAnonymizeParameters readRecord(const AnonFormState& s) {
  const tStateView v(s);
  tAnonymizeParameters r = EmptyAnonymizeRecord();

  // Payload.
  r.PayloadTruncateUnknownLayers = v.checked("CheckboxGeneralActionPacketTruncateUnknownPayload");
  // The index is the combo item, so the order here has to match the combo box and the conversion
  // in writeRecord.
  constexpr tPayloadRemovalMode kRemovalModes[] = {prmCut, prmZero, prmString};
  // A combo box without a selection has no valid index; the clamp turns -1 into 0 and anything
  // above 2 into 2, which keeps the table access in range. The other tables below are guarded in
  // the same way.
  const std::int32_t removal = std::clamp(v.item("ComboBoxGeneralPayloadRemovalMode"), 0, 2);
  r.PayloadRemovalMode = kRemovalModes[removal];
  // The form holds UTF-8 and the record Windows-1252, so the byte length can change: é takes two
  // bytes in the edit and one in the record.
  if (removal == 2) r.PayloadOverwritePattern = UTF8ToWindows1252(v.text("EditPayloadOverwritePattern"));
  // Only modes 1 and 2 enable this box, so the flag is false when the payload is cut, whatever its
  // tick says.
  r.PayloadReAddPaddingIfSliced = v.on("CheckboxGeneralActionPacketTruncateReAddPadding");
  r.PayloadDoTruncateAfterLayer = v.checked("CheckboxGeneralActionPacketTruncateAfterLayer");
  // Items 0 to 2 become layers 2 to 4: the designed item 2 gives 4. writeRecord subtracts the same
  // 2.
  r.PayloadTruncateAfterLayer =
      static_cast<std::uint8_t>(std::clamp(v.item("ComboBoxGeneralPacketSlicingLayer"), 0, 2) + 2);
  r.PayloadDoTruncateAtOffset = v.checked("CheckboxGeneralActionPacketTruncateAfterOffset");
  // A 16-bit field: older task files may hold up to 100,000.
  r.PayloadTruncateAtOffset =
      static_cast<std::uint16_t>(std::clamp<std::int64_t>(v.position("UpDownGeneralPacketSlicingOffset"), 0, 65535));
  // The rules disable this box while unknown layers are truncated or the packet is cut after a
  // layer, so a leftover tick yields false and no strings are collected.
  r.PayLoadDoReplaceStrings = v.on("CheckboxReplacePayloadStrings");
  if (r.PayLoadDoReplaceStrings) {
    r.PayLoadDoReplaceCaseInsensitve = v.on("CheckboxReplacePayloadStringsCaseInsensitive");
    r.PayloadDoNotEnforceSameLength = v.on("CheckboxReplacePayloadStringsDoNotEnforceSameLength");
    for (const tStringReplacementNode& row : s.Lists.Payload) {
      // Drops the blank typing row, and any other row without an original. An empty replacement is
      // kept, since only the original is tested.
      if (!row.Strings.original.empty()) r.PayloadReplacementStrings.push_back(row.Strings);
    }
  }
  // No control stands behind this flag, so it has the same value for every form.
  r.KeepOriginalApplicationString = false;

  // PCAPng.
  r.PCAPngDoReplace = v.checked("RadioButtonPCAPngActionReplace");
  // Scope and method are recorded from the box alone, even on pass-through; PCAPngDoReplace tells
  // whether the page is active.
  if (v.checked("CheckboxPCAPngActionSanitizeComments")) {
    constexpr tSanitizeCommentsScope kScopes[] = {scsBoth, scsFile, scsPacket};
    r.PCAPngSanitizeCommentsScope = kScopes[std::clamp(v.item("ComboBoxPCAPngActionSanitizeCommentScope"), 0, 2)];
    r.PCAPngSanitizeCommentsMode = v.item("ComboBoxPCAPngActionSanitizeCommentMethod") == 1 ? scmAsk : scmRemoveAll;
  } else {
    // scsNone is what later tells writeRecord that the box was unticked. The method is still given
    // a definite value so that it does not stay scmUnknown.
    r.PCAPngSanitizeCommentsScope = scsNone;
    r.PCAPngSanitizeCommentsMode = scmRemoveAll;
  }
  r.PCAPngIHBDoReplace = v.checked("CheckboxPCAPngActionSanitizeInterfaceBlocks");
  if (r.PCAPngIHBDoReplace) {
    constexpr tSanitizeIHBMode kNames[] = {simReplaceGeneric, simSetToBlank, simNone};
    r.PCAPngSanitizeIHBInterfaceName = kNames[std::clamp(v.item("ComboBoxPCAPngActionSanitizeIHBInterfaceNames"), 0, 2)];
    // Item 1 keeps the capture filter; any other item removes it, so no clamp is needed here.
    r.PCAPngSanitizeIHBCaptureFilter =
        v.item("ComboBoxPCAPngActionSanitizeIHBCaptureFilters") == 1 ? cfmKeepFilter : cfmRemoveFilter;
  } else {
    // An unticked box gives both settings their none value in place of the combo items, which are
    // lost from the record.
    r.PCAPngSanitizeIHBInterfaceName = simNone;
    r.PCAPngSanitizeIHBCaptureFilter = cfmNone;
  }
  // Ticked or not is all that counts here, as the method combo box is not read.
  r.PCAPngSanitizeNRB = v.checked("CheckboxPCAPngActionSanitizeNameResolutionBlocks") ? snmRemoveBlock : snmNone;
  r.PCAPngSanitizePacketOptions = v.checked("CheckboxPCAPngActionSanitizePacketOptions");

  // 802.11.
  r.WiFiDoReplace = v.checked("RadioButton802dot11ActionReplace");
  r.WiFiReplaceBySSIDList = v.checked("Checkbox802dot11ActionReplaceSSIDByList");
  // The rows are copied only when the list is used, so an unticked box yields an empty list
  // although the form still holds the rows.
  if (r.WiFiReplaceBySSIDList) {
    for (const tStringReplacementNode& row : s.Lists.SSID) {
      if (!row.Strings.original.empty()) r.WiFiSSIDReplacementStrings.push_back(row.Strings);
    }
  }
  r.WiFiReplaceRemainingSSIDs = v.checked("CheckBox802dot11AutoReplaceRemainingSSIDs");
  // Copied whether or not the automatic replacement is ticked, so the user's prefix survives a
  // load and a save with the box off.
  r.WiFiReplaceRemainingSSIDsPrefix = UTF8ToWindows1252(v.text("Edit802dot11AutoReplaceRemainingSSIDsPrefix"));
  r.WiFiKeepUnknownTaggedParams = v.checked("CheckBox802dot11KeepUnknownTaggedParameters");

  // Ethernet.
  r.EthernetDoReplace = v.checked("RadioButtonEthernetActionReplace");
  r.EthernetReplaceByMACList = v.checked("CheckboxEthernetActionReplaceByList");
  if (r.EthernetReplaceByMACList) {
    // The engine's entry has a third member that the form does not offer; it is always given as 0.
    for (const tMACReplacementNode& row : s.Lists.MAC) r.EthernetMACList.push_back({row.Original, row.Replacement, 0});
  }
  // False on pass-through as well, so neither of the two flags below is set then.
  const bool remainingMAC = v.on("CheckBoxProcessRemainingEthernetAddresses");
  const std::int32_t macMode = v.item("ComboBoxRemainingEthernetAddressesProcessMode");
  // Two flags carry one choice: item 0 sets the first, item 1 the second, and they are never both
  // true.
  r.EthernetRandomizeMACAddress = remainingMAC && macMode == 0;
  r.EthernetBlackMarkerMACAddress = remainingMAC && macMode == 1;
  r.EthernetLeaveVendorIntact = v.checked("CheckboxEthernetActionLeaveVendorIntact");
  // An unticked box means rcmKeepCRC; the combo item matters only for a ticked one.
  r.EthernetRecalculateFCSMode = v.checked("CheckBoxEthernetRecalculateCRC")
                                     ? CRCModeByItem(v.item("ComboBoxEthernetRecalculateCRCMode"))
                                     : rcmKeepCRC;
  r.EthernetPreserveTrailingBytes = v.checked("CheckBoxEthernetPreserveTrailer");

  // VLAN.
  r.VLANDoReplace = v.checked("RadioButtonVLANActionReplace");
  r.VLANDoReplaceVLANByIDList = v.checked("CheckboxVLANActionReplaceByList");
  // The form keeps these rows in the engine's type, so the list is copied as a whole.
  if (r.VLANDoReplaceVLANByIDList) r.VLANReplaceByVLANIDList = s.Lists.VLAN;
  r.VLANRandomizeVLANIDs = v.checked("CheckBoxVLANActionRandomizeIDs");
  if (v.checked("CheckboxVLANActionRemoveTag")) {
    // In combo order: all tags, the listed ones, all but the listed ones. vrmNone is not an item;
    // it stands for the unticked box.
    constexpr tVLANRemoveMode kModes[] = {vrmRemoveAll, vrmRemoveAllListed, vrmRemoveAllUnlisted};
    r.VLANRemoveMode = kModes[std::clamp(v.item("ComboBoxVLANActionRemoveTag"), 0, 2)];
  } else {
    r.VLANRemoveMode = vrmNone;
  }
  // The list is one flag per id, so it is cleared as a whole before the ids are marked.
  r.VLANRemoveList.fill(false);
  if (r.VLANRemoveMode != vrmNone) {
    for (const std::string& item : s.VLANRemoveIDs) {
      // Texts that are not ids are passed over, and an id entered twice sets the same flag again.
      // The entries "5", "x" and "05" mark only id 5.
      if (auto id = VLANRemoveID(item)) r.VLANRemoveList[*id] = true;
    }
  }

  // IPv4.
  r.IPv4DoReplace = v.checked("RadioButtonIPv4ActionReplace");
  r.IPv4DoReplaceByIPList = v.checked("CheckBoxReplaceIPv4AddressesByList");
  if (r.IPv4DoReplaceByIPList) {
    for (const tIPv4ReplacementNode& row : s.Lists.IPv4Address) r.IPv4AddressList.push_back({row.Original, row.Replacement});
  }
  r.IPV4AddressAutoMode = v.checked("CheckBoxReplaceIPv4AddressesAutoMode");
  r.IPv4ReplaceBySubnetlist = v.checked("CheckBoxReplaceIPv4AddressesBySubnets");
  // Read even when subnets are not replaced, so the chosen mode is kept in the record.
  r.IPv4KeepHostPart = v.item("ComboBoxIPv4ActionSubnetListMode") == 0;
  if (r.IPv4ReplaceBySubnetlist) {
    for (const tIPv4SubnetReplacementNode& row : s.Lists.IPv4Subnet) r.IPv4SubnetList.push_back({row.Original, row.Replacement});
  }
  // Taken from the tick alone, so the two flags below can be true while IPv4DoReplace is false.
  const bool remainingIPv4 = v.checked("CheckBoxProcessRemainingIPv4Addresses");
  const std::int32_t ipv4Mode = v.item("ComboBoxRemainingIPv4AddressesProcessMode");
  // As with MAC addresses, one combo choice is spread over two flags of which at most one is true.
  r.IPv4RandomizeIPAddress = remainingIPv4 && ipv4Mode == 0;
  r.IPv4BlackMarkerIPAddress = remainingIPv4 && ipv4Mode == 1;
  // The rules enable these boxes only while the remaining addresses are randomised, so with the
  // black marker they read as false.
  r.IPv4RandomizeMulticast = v.on("CheckBoxRandomizeIPv4Multicast");
  r.IPv4RandomizeAPIPA = v.on("CheckBoxRandomizeIPv4APIPA");
  r.IPv4RandomizeDocumentation = v.checked("CheckBoxRandomizeIPv4DocumentationAddresses");
  // The combo order is: random but still private, random over the full range, keep the original.
  // writeRecord relies on the same numbers.
  constexpr tPrivateAddressRandomMode kPrivateModes[] = {parRandomizeToPrivate, parRandomizeFullRange, parKeepOriginal};
  r.IPv4PrivateAddressRandomizeMode = kPrivateModes[std::clamp(v.item("ComboBoxIPRandomizePrivateRangeMode"), 0, 2)];
  r.IPv4RandomizeIPID = v.checked("CheckBoxRandomizeIPv4ID");
  r.IPv4RecalculateCRCMode =
      v.checked("CheckBoxIPRecalculateCRC") ? CRCModeByItem(v.item("ComboBoxIPRecalculateCRCMode")) : rcmKeepCRC;
  // A fixed choice without a control, so it is true for every form that is read.
  r.IPV4StoreGeneratedSubnetIPsToDB = true;

  // IPv6.
  r.IPv6DoReplace = v.checked("RadioButtonIPv6ActionReplace");
  // The list counts only on a replacing page, because the box is disabled on pass-through; the
  // rows are then left out too.
  r.IPv6DoReplaceByIPList = v.on("CheckBoxReplaceIPv6AddressesByList");
  if (r.IPv6DoReplaceByIPList) {
    for (const tIPv6ReplacementNode& row : s.Lists.IPv6Address) r.IPv6AddressList.push_back({row.Original, row.Replacement});
  }
  r.IPV6AddressAutoMode = v.checked("CheckBoxReplaceIPv6AddressesAutoMode");
  r.IPv6ReplaceBySubnetlist = v.on("CheckBoxReplaceIPv6AddressesBySubnets");
  if (r.IPv6ReplaceBySubnetlist) {
    for (const tIPv6SubnetReplacementNode& row : s.Lists.IPv6Subnet) r.IPv6SubnetList.push_back({row.Original, row.Replacement});
  }
  const bool remainingIPv6 = v.on("CheckBoxProcessRemainingIPv6Addresses");
  // Clamped before it is used, as it serves both as the limit test and as the table index below.
  const std::int32_t ipv6Mode = std::clamp(v.item("ComboBoxRandominzeIPv6AddressMode"), 0, 3);
  // The first three modes randomise. Item 3 is the black marker, which is expressed by the mode
  // alone and leaves this flag false.
  r.IPv6RandomizeIPAddress = remainingIPv6 && ipv6Mode <= 2;
  constexpr tIPv6RandomizationMode kIPv6Modes[] = {iprRandomizeAndKeepPrefix, iprRandomizeBothAndKeepPrefix,
                                                   iprFullStatelessRandomization, iprBlackMarker};
  // iprNone appears only when the remaining addresses are not handled, and writeRecord uses
  // exactly that to restore the check box.
  r.IPv6RandomizeAddressMode = remainingIPv6 ? kIPv6Modes[ipv6Mode] : iprNone;
  r.IPv6RandomizeDocumentationAddr = v.on("CheckBoxRandomizeIPv6DocumentationAddresses");
  // The IPv6 page has no combo box for this, unlike the IPv4 page, so the host part is always
  // kept.
  r.IPv6KeepHostPart = true;
  r.IPV6StoreGeneratedSubnetIPsToDB = true;

  // ICMPv4.
  r.ICMPv4DoReplace = v.checked("RadioButtonICMPv4ActionReplace");
  r.ICMPv4RemovePingPayload = v.on("CheckBoxICMPv4RemovePingPayload");
  r.ICMPv4RemoveICMPTypeCodes = v.on("CheckBoxICMPv4RemoveMessages");
  // The ticked messages are copied only when messages are removed, so the record lists none while
  // the box is off or disabled.
  if (r.ICMPv4RemoveICMPTypeCodes) r.ICMPv4RemoveByTypeCode = s.ICMPv4Checked;
  r.ICMPv4RecalculateCRCMode =
      v.on("CheckBoxICMPv4RecalculateCRC") ? CRCModeByItem(v.item("ComboBoxICMPv4RecalculateCRCMode")) : rcmKeepCRC;

  // ICMPv6.
  r.ICMPv6DoReplace = v.checked("RadioButtonICMPv6ActionReplace");
  r.ICMPv6RemovePingPayload = v.on("CheckBoxICMPv6RemovePingPayload");
  r.ICMPv6RemoveDNSFQDNsFromOptions = v.on("CheckBoxICMPv6RemoveDNSServerFQDNs");
  r.ICMPv6RecalculateCRCMode =
      v.on("CheckBoxICMPv6RecalculateCRC") ? CRCModeByItem(v.item("ComboBoxICMPv6RecalculateCRCMode")) : rcmKeepCRC;

  // TCP, UDP.
  ReadPortPage(v, s, "TCP", r.TCPDoReplace, r.TCPReplaceSocketsByList, r.TCPSocketPortList, r.TCPReplacePortsByList,
               r.TCPPortList, r.TCPRandomizePorts, r.TCPIgnoreSystemPorts, r.TCPRecalculateCRC);
  ReadPortPage(v, s, "UDP", r.UDPDoReplace, r.UDPReplaceSocketsByList, r.UDPSocketPortList, r.UDPReplacePortsByList,
               r.UDPPortList, r.UDPRandomizePorts, r.UDPIgnoreSystemPorts, r.UDPRecalculateCRC);

  // Tunnel, MPLS.
  r.TunnelDoReplace = v.checked("RadioButtonTunnelActionReplace");
  const bool ayiya = v.on("CheckboxAYIYAActionReplace");
  // One box drives both fields, so identity and signature are either both zeroed or both left as
  // they are.
  r.TunnelAYIYASanitizeIdentity = ayiya ? aisZero : aisNone;
  r.TunnelAYIYASanitizeSignature = ayiya ? assZero : assNone;
  // Combined with the page's choice, because the tick alone would stay true on pass-through.
  r.MPLSRandomizeLabel = r.TunnelDoReplace && v.checked("CheckBoxRandomizeLabels");
  // Keeps the value within 20 bits before the cast: a negative position becomes 0 and 2000000
  // becomes 1048575.
  r.MPLSMaximumLabelValue =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(v.position("UpDownMPLSMaximumLabelValue"), 0, 0xFFFFF));

  // DHCPv4.
  r.DHCPv4DoReplace = v.checked("RadioButtonDHCPv4ActionReplace");
  // The mode on the next line is derived from this result, so a pass-through page gives
  // rhnKeepHostname.
  r.DHCPv4ReplaceHostName = v.checked("CheckBoxDHCPv4HandleFQDNs") && r.DHCPv4DoReplace;
  r.DHCPv4ReplaceHostnameMode = r.DHCPv4ReplaceHostName ? rhnUsePlaceholders : rhnKeepHostname;

  // RTPS.
  r.RTPSDoReplace = v.checked("RadioButtonRTPSActionReplace");
  // Item 0 is the black marker. The value is recorded even on pass-through, where RTPSDoReplace is
  // false.
  r.RTPSReplacementBlackMarker = v.item("ComboBoxRTPSActionReplaceMode") == 0;

  // Output.
  if (v.checked("RadioButtonFileOutputToSubdirectory")) {
    r.OutputTargetLocation = ltSubdirectory;
    // The text is taken as typed, without a check that such a folder can be used.
    r.OutputPath = v.text("LabeledEditOutputToSubdirectory");
  } else if (v.checked("RadioButtonFileOutputToAbsoluteDirectory")) {
    r.OutputTargetLocation = ltAbsoluteDirectory;
    r.OutputPath = v.text("LabeledEditOutputToDirectory");
  } else {
    // The fallback when neither of the other buttons is checked; OutputPath then stays empty.
    r.OutputTargetLocation = ltSameDirectory;
  }
  r.OutputFilename = v.text("EditOutputFilename");
  // The scope item is used only with the box ticked; tsmNone stands for the unticked box and lets
  // writeRecord restore it.
  if (v.checked("CheckBoxSetFileDateTo")) {
    constexpr tFileTimestampMode kStamps[] = {tsmOriginalFile, tsmFirstFrame, tsmLastFrame};
    r.OutputTimestamp = kStamps[std::clamp(v.item("ComboBoxSetFileTimestampScope"), 0, 2)];
  } else {
    r.OutputTimestamp = tsmNone;
  }

  // Settings.
  r.ReplacementDBUseDiskFile = v.on("CheckBoxUseDiskBasedDatabaseFile");
  // The rules chain these boxes, so keeping requires the disk file, and wiping on the next line
  // requires keeping. With the disk box unticked all four flags of this group are false.
  r.ReplacementDBKeepDiskFile = v.on("CheckBoxKeepDatabaseFileAfterFinish");
  r.ReplacementDBWipeOnStart = v.on("CheckBoxWipeDatabaseOnJobStart");
  r.ReplacementDBForcePath = v.on("CheckBoxForceDatabasePath");
  // The path enters the record only while it is forced; otherwise the text in the edit is left
  // out.
  if (r.ReplacementDBForcePath) r.ReplacementDBFilePath = v.text("EditReplacementDBPath");
  // The box says reassemble and the field says do not, so the value is inverted here and again in
  // writeRecord.
  r.AdvDoNotReassembleIPFragments = !v.checked("CheckBoxAdvReassembleIPFragments");
  // Limited to 0 to 10000 before the cast, so a position of 20000 is recorded as 10000.
  r.AdvReassemblyChainTimeoutMS =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(v.position("UpDownAdvReassemblyChainTimeout"), 0, 10000));

  // Intended: the database-only MAC replacement follows the IPv6 page.
  r.EthernetDoOnlyDBBasedReplacement = r.IPv6DoReplace;
  return r;
}

namespace {

// Setting controls by code.
class tStateWriter {
 public:
  // Writes through to the caller's state. Each setter goes through at(), so a record can fill
  // existing controls but not create new ones.
  explicit tStateWriter(AnonFormState& state) : state_(state) {}
  void check(std::string_view name, bool checked) { state_.at(name).Checked = checked; }
  void item(std::string_view name, std::int32_t item) { state_.at(name).Item = item; }
  void text(std::string_view name, std::string text) { state_.at(name).Text = std::move(text); }
  void number(std::string_view upDown, std::int64_t value) { state_.at(upDown).Position = value; }
  // The page's two action buttons.
  void action(std::string_view prefix, std::string_view passthrough, bool replace) {
    // Both buttons are set because nothing here unchecks the other one of a pair. The caller
    // passes the pass-through name as its spelling differs between pages.
    check(std::string(prefix) + "ActionReplace", replace);
    check(std::string(prefix) + std::string(passthrough), !replace);
  }

 private:
  AnonFormState& state_;
};

// The reverse of CRCModeByItem. rcmKeepCRC also gives item 0, but callers then leave the
// recalculate box unticked, so the item does not count.
std::int32_t CRCItem(tRecalculateCRCMode mode) { return mode == rcmFixAll ? 1 : 0; }

// The counterpart of ReadPortPage. It writes the boxes and lists as the record has them, without
// looking at doReplace; applyRules later disables what a pass-through page does not use.
void WritePortPage(tStateWriter& w, AnonFormState& s, const std::string& p, bool doReplace, bool socketsByList,
                   const tSocketPortList& sockets, bool portsByList, const tPortList& ports, bool randomize,
                   bool ignoreSystem, tRecalculateCRCMode crc) {
  w.action("RadioButton" + p, "ActionPassthrough", doReplace);
  w.check("CheckBoxReplace" + p + "PortsBySocketList", socketsByList);
  // Binds to the chosen list itself and not to a copy, so clearing and filling it changes the
  // form.
  auto& socketRows = p == "TCP" ? s.Lists.TCPSocket : s.Lists.UDPSocket;
  socketRows.clear();
  // Each pair keeps its direction, original as source and replacement as destination, just as
  // ReadPortPage hands it over.
  for (const tIPSocketPair& pair : sockets) socketRows.push_back({pair, false});
  w.check("CheckBoxReplace" + p + "PortsByList", portsByList);
  (p == "TCP" ? s.Lists.TCPPort : s.Lists.UDPPort) = ports;
  w.check("CheckBox" + p + "RandomizePorts", randomize);
  w.check("CheckBox" + p + "RandomizePortsKeepSystemPorts", ignoreSystem);
  // Ticked for each mode except rcmKeepCRC, the one that ReadPortPage gives for a box that does
  // not count.
  w.check("CheckBox" + p + "RecalculateCRC", crc != rcmKeepCRC);
  w.item("ComboBox" + p + "RecalculateCRCMode", CRCItem(crc));
}

// Builds rows only for the given pairs. The blank typing row is added later by the rules, and only
// if the list is enabled.
std::vector<tStringReplacementNode> StringRows(const tANSIStringPairList& pairs) {
  std::vector<tStringReplacementNode> rows;
  rows.reserve(pairs.size());
  for (const tANSIStringPair& pair : pairs) rows.push_back(MakeStringRow(pair.original, pair.replacement));
  return rows;
}

}  // namespace

// Loads a record into a state that already has the designed controls; a missing one throws and
// leaves the state partly written. The setters change ticks, items, texts and positions but no
// Enabled flag, so the pages can be written in any order. The rules at the end settle the rest.
// Lists are replaced and not merged.
void writeRecord(const tAnonymizeParameters& r, AnonFormState& s) {
  tStateWriter w(s);
  // Payload.
  w.check("CheckboxGeneralActionPacketTruncateUnknownPayload", r.PayloadTruncateUnknownLayers);
  // The reverse of kRemovalModes. Modes other than zero and string, prmUnknown included, fall back
  // to item 0.
  w.item("ComboBoxGeneralPayloadRemovalMode", r.PayloadRemovalMode == prmZero ? 1 : r.PayloadRemovalMode == prmString ? 2 : 0);
  // Windows-1252 back to UTF-8. A record read in the cut or zero mode has an empty pattern, so the
  // edit becomes empty as well.
  w.text("EditPayloadOverwritePattern", Windows1252ToUTF8(r.PayloadOverwritePattern));
  w.check("CheckboxGeneralActionPacketTruncateReAddPadding", r.PayloadReAddPaddingIfSliced);
  w.check("CheckboxGeneralActionPacketTruncateAfterLayer", r.PayloadDoTruncateAfterLayer);
  // Layers 2 to 4 become items 0 to 2. The subtraction is done in int, so a layer of 0 gives -2,
  // which the clamp raises to 0, and does not wrap around.
  w.item("ComboBoxGeneralPacketSlicingLayer", std::clamp<std::int32_t>(r.PayloadTruncateAfterLayer - 2, 0, 2));
  w.check("CheckboxGeneralActionPacketTruncateAfterOffset", r.PayloadDoTruncateAtOffset);
  w.number("UpDownGeneralPacketSlicingOffset", r.PayloadTruncateAtOffset);
  w.check("CheckboxReplacePayloadStrings", r.PayLoadDoReplaceStrings);
  w.check("CheckboxReplacePayloadStringsCaseInsensitive", r.PayLoadDoReplaceCaseInsensitve);
  w.check("CheckboxReplacePayloadStringsDoNotEnforceSameLength", r.PayloadDoNotEnforceSameLength);
  // Replaces the former rows, including a blank one; KeepBlankLastRow puts a new blank row back if
  // the list is enabled.
  s.Lists.Payload = StringRows(r.PayloadReplacementStrings);

  // PCAPng.
  w.action("RadioButtonPCAPng", "ActionPassthrough", r.PCAPngDoReplace);
  // The box has no flag of its own in the record: each scope other than scsNone means ticked. The
  // scope also selects the item below.
  w.check("CheckboxPCAPngActionSanitizeComments", r.PCAPngSanitizeCommentsScope != scsNone);
  w.item("ComboBoxPCAPngActionSanitizeCommentScope",
         r.PCAPngSanitizeCommentsScope == scsFile ? 1 : r.PCAPngSanitizeCommentsScope == scsPacket ? 2 : 0);
  w.item("ComboBoxPCAPngActionSanitizeCommentMethod", r.PCAPngSanitizeCommentsMode == scmAsk ? 1 : 0);
  w.check("CheckboxPCAPngActionSanitizeInterfaceBlocks", r.PCAPngIHBDoReplace);
  // Generic names are item 0, blank names item 1 and unchanged names item 2, as in kNames. An
  // unticked box was stored as simNone, so the combo box then shows item 2.
  w.item("ComboBoxPCAPngActionSanitizeIHBInterfaceNames",
         r.PCAPngSanitizeIHBInterfaceName == simSetToBlank ? 1 : r.PCAPngSanitizeIHBInterfaceName == simNone ? 2 : 0);
  w.item("ComboBoxPCAPngActionSanitizeIHBCaptureFilters", r.PCAPngSanitizeIHBCaptureFilter == cfmKeepFilter ? 1 : 0);
  w.check("CheckboxPCAPngActionSanitizeNameResolutionBlocks", r.PCAPngSanitizeNRB != snmNone);
  // The record has no method to restore, so the combo box returns to its designed item.
  w.item("ComboBoxPCAPngActionSanitizeNRBMethod", 0);
  w.check("CheckboxPCAPngActionSanitizePacketOptions", r.PCAPngSanitizePacketOptions);

  // 802.11.
  w.action("RadioButton802dot11", "ActionPassthrough", r.WiFiDoReplace);
  w.check("Checkbox802dot11ActionReplaceSSIDByList", r.WiFiReplaceBySSIDList);
  s.Lists.SSID = StringRows(r.WiFiSSIDReplacementStrings);
  w.check("CheckBox802dot11AutoReplaceRemainingSSIDs", r.WiFiReplaceRemainingSSIDs);
  w.text("Edit802dot11AutoReplaceRemainingSSIDsPrefix", Windows1252ToUTF8(r.WiFiReplaceRemainingSSIDsPrefix));
  w.check("CheckBox802dot11KeepUnknownTaggedParameters", r.WiFiKeepUnknownTaggedParams);

  // Ethernet.
  w.action("RadioButtonEthernet", "ActionPassthrough", r.EthernetDoReplace);
  w.check("CheckboxEthernetActionReplaceByList", r.EthernetReplaceByMACList);
  s.Lists.MAC.clear();
  for (const tMACAddressPair& pair : r.EthernetMACList) s.Lists.MAC.push_back({pair.Source, pair.Destination, false});
  // Either flag means that the remaining addresses are handled; the next line tells which way.
  w.check("CheckBoxProcessRemainingEthernetAddresses", r.EthernetRandomizeMACAddress || r.EthernetBlackMarkerMACAddress);
  // If a record has both flags set, randomising wins and item 0 is shown.
  w.item("ComboBoxRemainingEthernetAddressesProcessMode", !r.EthernetRandomizeMACAddress && r.EthernetBlackMarkerMACAddress ? 1 : 0);
  w.check("CheckboxEthernetActionLeaveVendorIntact", r.EthernetLeaveVendorIntact);
  w.check("CheckBoxEthernetRecalculateCRC", r.EthernetRecalculateFCSMode != rcmKeepCRC);
  w.item("ComboBoxEthernetRecalculateCRCMode", CRCItem(r.EthernetRecalculateFCSMode));
  w.check("CheckBoxEthernetPreserveTrailer", r.EthernetPreserveTrailingBytes);

  // VLAN.
  w.action("RadioButtonVLAN", "ActionPassthrough", r.VLANDoReplace);
  w.check("CheckboxVLANActionReplaceByList", r.VLANDoReplaceVLANByIDList);
  s.Lists.VLAN = r.VLANReplaceByVLANIDList;
  w.check("CheckBoxVLANActionRandomizeIDs", r.VLANRandomizeVLANIDs);
  // vrmNone unticks the box, and the combo box below then falls back to item 0.
  w.check("CheckboxVLANActionRemoveTag", r.VLANRemoveMode != vrmNone);
  w.item("ComboBoxVLANActionRemoveTag",
         r.VLANRemoveMode == vrmRemoveAllListed ? 1 : r.VLANRemoveMode == vrmRemoveAllUnlisted ? 2 : 0);
  // The texts are rebuilt from the flags in rising order. Spelling, order and ignored entries are
  // therefore not preserved: "20", "x" and "005" come back as "5" and "20".
  s.VLANRemoveIDs.clear();
  for (std::size_t id = 0; id < r.VLANRemoveList.size(); ++id) {
    if (r.VLANRemoveList[id]) s.VLANRemoveIDs.push_back(std::to_string(id));
  }

  // Tunnel, MPLS.
  w.action("RadioButtonTunnel", "ActionPassthrough", r.TunnelDoReplace);
  // Only the identity field is looked at, because readRecord sets both AYIYA fields from this one
  // box.
  w.check("CheckboxAYIYAActionReplace", r.TunnelAYIYASanitizeIdentity != aisNone);
  w.check("CheckBoxRandomizeLabels", r.MPLSRandomizeLabel);
  w.number("UpDownMPLSMaximumLabelValue", r.MPLSMaximumLabelValue);

  // IPv4.
  w.action("RadioButtonIPv4", "ActionPassThrough", r.IPv4DoReplace);
  w.check("CheckBoxReplaceIPv4AddressesByList", r.IPv4DoReplaceByIPList);
  s.Lists.IPv4Address.clear();
  for (const tIPv4AddressPair& pair : r.IPv4AddressList) s.Lists.IPv4Address.push_back({pair.Source, pair.Destination, false});
  w.check("CheckBoxReplaceIPv4AddressesAutoMode", r.IPV4AddressAutoMode);
  w.check("CheckBoxReplaceIPv4AddressesBySubnets", r.IPv4ReplaceBySubnetlist);
  // Keeping the host part is item 0, the reverse of the test in readRecord.
  w.item("ComboBoxIPv4ActionSubnetListMode", r.IPv4KeepHostPart ? 0 : 1);
  s.Lists.IPv4Subnet.clear();
  for (const tIPv4AddressPair& pair : r.IPv4SubnetList) s.Lists.IPv4Subnet.push_back({pair.Source, pair.Destination});
  w.check("CheckBoxProcessRemainingIPv4Addresses", r.IPv4RandomizeIPAddress || r.IPv4BlackMarkerIPAddress);
  // The same precedence as for MAC addresses: randomising wins over the black marker.
  w.item("ComboBoxRemainingIPv4AddressesProcessMode", !r.IPv4RandomizeIPAddress && r.IPv4BlackMarkerIPAddress ? 1 : 0);
  w.check("CheckBoxRandomizeIPv4Multicast", r.IPv4RandomizeMulticast);
  w.check("CheckBoxRandomizeIPv4APIPA", r.IPv4RandomizeAPIPA);
  w.check("CheckBoxRandomizeIPv4DocumentationAddresses", r.IPv4RandomizeDocumentation);
  // The reverse of kPrivateModes; a mode that is neither of the two named here gives item 0,
  // random within the private ranges.
  w.item("ComboBoxIPRandomizePrivateRangeMode", r.IPv4PrivateAddressRandomizeMode == parRandomizeFullRange ? 1
                                                : r.IPv4PrivateAddressRandomizeMode == parKeepOriginal     ? 2
                                                                                                           : 0);
  w.check("CheckBoxRandomizeIPv4ID", r.IPv4RandomizeIPID);
  w.check("CheckBoxIPRecalculateCRC", r.IPv4RecalculateCRCMode != rcmKeepCRC);
  w.item("ComboBoxIPRecalculateCRCMode", CRCItem(r.IPv4RecalculateCRCMode));

  // IPv6.
  w.action("RadioButtonIPv6", "ActionPassThrough", r.IPv6DoReplace);
  w.check("CheckBoxReplaceIPv6AddressesByList", r.IPv6DoReplaceByIPList);
  s.Lists.IPv6Address.clear();
  for (const tIPv6AddressPair& pair : r.IPv6AddressList) s.Lists.IPv6Address.push_back({pair.Source, pair.Destination, false});
  w.check("CheckBoxReplaceIPv6AddressesAutoMode", r.IPV6AddressAutoMode);
  w.check("CheckBoxReplaceIPv6AddressesBySubnets", r.IPv6ReplaceBySubnetlist);
  s.Lists.IPv6Subnet.clear();
  for (const tIPv6AddressPair& pair : r.IPv6SubnetList) s.Lists.IPv6Subnet.push_back({pair.Source, pair.Destination});
  // Decided by the mode and not by IPv6RandomizeIPAddress, since that flag is false for the black
  // marker too, while the box has to be ticked there.
  w.check("CheckBoxProcessRemainingIPv6Addresses", r.IPv6RandomizeAddressMode != iprNone);
  // The reverse of kIPv6Modes. iprNone also shows item 0, but with the box unticked.
  w.item("ComboBoxRandominzeIPv6AddressMode", r.IPv6RandomizeAddressMode == iprRandomizeBothAndKeepPrefix   ? 1
                                              : r.IPv6RandomizeAddressMode == iprFullStatelessRandomization ? 2
                                              : r.IPv6RandomizeAddressMode == iprBlackMarker                ? 3
                                                                                                            : 0);
  w.check("CheckBoxRandomizeIPv6DocumentationAddresses", r.IPv6RandomizeDocumentationAddr);

  // ICMPv4, ICMPv6.
  w.action("RadioButtonICMPv4", "ActionPassThrough", r.ICMPv4DoReplace);
  w.check("CheckBoxICMPv4RemovePingPayload", r.ICMPv4RemovePingPayload);
  w.check("CheckBoxICMPv4RemoveMessages", r.ICMPv4RemoveICMPTypeCodes);
  // Takes over the record's set of messages as a whole, so ticks made before the load are gone.
  s.ICMPv4Checked = r.ICMPv4RemoveByTypeCode;
  w.check("CheckBoxICMPv4RecalculateCRC", r.ICMPv4RecalculateCRCMode != rcmKeepCRC);
  w.item("ComboBoxICMPv4RecalculateCRCMode", CRCItem(r.ICMPv4RecalculateCRCMode));
  w.action("RadioButtonICMPv6", "ActionPassThrough", r.ICMPv6DoReplace);
  w.check("CheckBoxICMPv6RemovePingPayload", r.ICMPv6RemovePingPayload);
  w.check("CheckBoxICMPv6RemoveDNSServerFQDNs", r.ICMPv6RemoveDNSFQDNsFromOptions);
  w.check("CheckBoxICMPv6RecalculateCRC", r.ICMPv6RecalculateCRCMode != rcmKeepCRC);
  w.item("ComboBoxICMPv6RecalculateCRCMode", CRCItem(r.ICMPv6RecalculateCRCMode));

  // TCP, UDP.
  WritePortPage(w, s, "TCP", r.TCPDoReplace, r.TCPReplaceSocketsByList, r.TCPSocketPortList, r.TCPReplacePortsByList,
                r.TCPPortList, r.TCPRandomizePorts, r.TCPIgnoreSystemPorts, r.TCPRecalculateCRC);
  WritePortPage(w, s, "UDP", r.UDPDoReplace, r.UDPReplaceSocketsByList, r.UDPSocketPortList, r.UDPReplacePortsByList,
                r.UDPPortList, r.UDPRandomizePorts, r.UDPIgnoreSystemPorts, r.UDPRecalculateCRC);

  // DHCPv4, RTPS.
  w.action("RadioButtonDHCPv4", "ActionPassthrough", r.DHCPv4DoReplace);
  w.check("CheckBoxDHCPv4HandleFQDNs", r.DHCPv4ReplaceHostName);
  // The record holds no more than the box expresses, so the item is simply reset.
  w.item("ComboBoxDHCPv4ActionFQDNReplaceMode", 0);
  w.action("RadioButtonRTPS", "ActionPassthrough", r.RTPSDoReplace);
  // The black marker is item 0 and the other replacement item 1, which matches the test for 0 in
  // readRecord.
  w.item("ComboBoxRTPSActionReplaceMode", r.RTPSReplacementBlackMarker ? 0 : 1);

  // Output.
  w.check("RadioButtonFileOutputSameDirectory", r.OutputTargetLocation != ltSubdirectory &&
                                                    r.OutputTargetLocation != ltAbsoluteDirectory);
  // The three buttons are set from one value, so exactly one ends up checked; a location that is
  // neither of these two checks the same-directory button above.
  w.check("RadioButtonFileOutputToSubdirectory", r.OutputTargetLocation == ltSubdirectory);
  w.check("RadioButtonFileOutputToAbsoluteDirectory", r.OutputTargetLocation == ltAbsoluteDirectory);
  // Only the edit of the chosen location takes the path. The other keeps its present text, so the
  // designed "Anonymized" survives the loading of an absolute path.
  if (r.OutputTargetLocation == ltSubdirectory) w.text("LabeledEditOutputToSubdirectory", r.OutputPath);
  if (r.OutputTargetLocation == ltAbsoluteDirectory) w.text("LabeledEditOutputToDirectory", r.OutputPath);
  w.text("EditOutputFilename", r.OutputFilename);
  // Any mode except tsmNone ticks the box, and the next line picks the item in the order of
  // kStamps.
  w.check("CheckBoxSetFileDateTo", r.OutputTimestamp != tsmNone);
  w.item("ComboBoxSetFileTimestampScope",
         r.OutputTimestamp == tsmFirstFrame ? 1 : r.OutputTimestamp == tsmLastFrame ? 2 : 0);

  // Settings.
  w.check("CheckBoxUseDiskBasedDatabaseFile", r.ReplacementDBUseDiskFile);
  w.check("CheckBoxKeepDatabaseFileAfterFinish", r.ReplacementDBKeepDiskFile);
  w.check("CheckBoxWipeDatabaseOnJobStart", r.ReplacementDBWipeOnStart);
  w.check("CheckBoxForceDatabasePath", r.ReplacementDBForcePath);
  // The record has a path only if it was forced, so loading a record without one empties the edit.
  w.text("EditReplacementDBPath", r.ReplacementDBFilePath);
  // Inverted again, as the field says do not reassemble.
  w.check("CheckBoxAdvReassembleIPFragments", !r.AdvDoNotReassembleIPFragments);
  w.number("UpDownAdvReassemblyChainTimeout", r.AdvReassemblyChainTimeoutMS);

  // Setting controls by code clicks nothing: the rules run here instead.
  applyRules(s);
}

// Copies the Output page as it stands, without looking at Enabled. Both directory texts are given
// whichever button is checked, while the record's OutputPath holds just the chosen one.
tOutputPageRecord outputPage(const AnonFormState& state) {
  tOutputPageRecord page;
  page.SameDirectory = state.at("RadioButtonFileOutputSameDirectory").Checked;
  page.ToSubdirectory = state.at("RadioButtonFileOutputToSubdirectory").Checked;
  page.ToAbsoluteDirectory = state.at("RadioButtonFileOutputToAbsoluteDirectory").Checked;
  page.Subdirectory = state.at("LabeledEditOutputToSubdirectory").Text;
  page.AbsoluteDirectory = state.at("LabeledEditOutputToDirectory").Text;
  page.FilenamePattern = state.at("EditOutputFilename").Text;
  page.SetFileDate = state.at("CheckBoxSetFileDateTo").Checked;
  // The raw combo item, neither clamped nor turned into a mode, so it can be -1 or out of range if
  // the control holds such a value.
  page.FileTimestampScope = state.at("ComboBoxSetFileTimestampScope").Item;
  // The name of the control and not its text, which was already copied to AbsoluteDirectory above.
  page.AbsoluteDirectoryControl = "LabeledEditOutputToDirectory";
  return page;
}

// Both parts are read from the same unchanged state, so they agree on the output location. As with
// readRecord, the rules must have run before.
tAnonRunSettings runSettings(const AnonFormState& state) { return {readRecord(state), outputPage(state)}; }

}  // namespace vvd::desktop::anon
