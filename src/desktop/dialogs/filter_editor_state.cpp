/*
 * Turns the values in the filter dialog's controls into a frame filter and back, without touching
 * a widget. PrepareForm writes a filter into controls_, then keeps the filter in remembered_ and a
 * copy of the controls in shown_. Validate and the part getters first compare a group of controls
 * with that copy: an untouched group counts as valid and returns its remembered part. A changed
 * group runs through its Check function, and the matching PartOf function builds a new part only
 * when that check reports nothing. Remembered parts that the controls cannot show serve as the
 * fallback, and KeptPartNote words them for the user.
 */
#include "desktop/dialogs/filter_editor_state.h"

#include <tuple>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/text_checks.h"

namespace vvd::desktop {

namespace {

// The position in this array is the item index of the protocol list, so ProtocolItems,
// ProtocolOfItem, PrepareForm and the literal 0 and 1 in PresetFilterSettings all depend on this
// order. The item after the last one, index 3, is reserved for extraProtocol_.
constexpr std::array<tLayer4Protocol, 3> kListedProtocols{l4TCPUDP, l4TCP, l4UDP};

// An index outside the list, such as -1 for no selection, ends as fsAny. EnablingOfMatchOn sends
// the same values to the single edit, so the scope and the edits being read stay in step.
tFilterScope ScopeOfMatchOn(int item) noexcept {
  switch (item) {
    case kMatchOnSource: return fsSource;
    case kMatchOnDestination: return fsDestination;
    case kMatchOnPair: return fsBoth;
    default: return fsAny;
  }
}

// Inverse of ScopeOfMatchOn for the four listed items; a scope without a case of its own is shown
// as the single edit.
int MatchOnOfScope(tFilterScope scope) noexcept {
  switch (scope) {
    case fsSource: return kMatchOnSource;
    case fsDestination: return kMatchOnDestination;
    case fsBoth: return kMatchOnPair;
    default: return kMatchOnSingle;
  }
}

// Signs, spaces and separators fail as well as letters, so "+80", " 80" and "80,443" are not
// numbers here.
bool IsDecimal(std::string_view text) noexcept {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole decimal number up to max, digits only.
std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t max) noexcept {
  if (!IsDecimal(text)) return std::nullopt;
  // The limit is tested after each digit, so value stays at or below max * 10 + 9 and a very long
  // text cannot overflow. With max 65535, "70000" passes 7, 70, 700 and 7000 and stops at 70000.
  // Leading zeros are accepted: "0080" gives 80.
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// One edit of a group: its control name, its text and, for IP edits, its prefix length and the
// prefix list's name.
struct Edit {
  // Text points into the FilterEditorControls the list was made from, so an Edit must not outlive
  // that object. MAC and port edits leave the two prefix members at their defaults.
  const char* Control;
  const std::string* Text;
  const char* PrefixControl = nullptr;
  int PrefixLength = 0;
};

// The edits a scope uses, in the order of the dialog.
template <std::size_t N>
std::vector<Edit> EditsOfScope(int matchOn, const std::array<Edit, N>& edits) {
  // The array must hold the single, source and destination edit in that order, because the
  // positions are fixed here. EnablingOfMatchOn enables at least one edit for any item, so the
  // result is not empty.
  const GroupEnabling enabled = EnablingOfMatchOn(matchOn);
  std::vector<Edit> used;
  if (enabled.Single) used.push_back(edits[0]);
  if (enabled.Source) used.push_back(edits[1]);
  if (enabled.Destination) used.push_back(edits[2]);
  return used;
}

// Tells a group that is in use from one left blank. It is given only the edits of the chosen
// scope, so text left behind in a disabled edit does not count.
bool AnyText(const std::vector<Edit>& edits) noexcept {
  for (const Edit& edit : edits)
    if (!edit.Text->empty()) return true;
  return false;
}

// The names must equal the widgets' object names, since ProblemOf finds a reason by comparing
// them.
std::array<Edit, 3> MACEdits(const FilterEditorControls& c) {
  return {{{"EditMAC", &c.MAC}, {"EditSourceMAC", &c.SourceMAC}, {"EditDestinationMAC", &c.DestinationMAC}}};
}

std::array<Edit, 3> IPEdits(const FilterEditorControls& c) {
  return {{{"EditIPAddress", &c.IPAddress, "ComboBoxIPMaskBits", c.IPPrefixLength},
           {"EditSourceIPAddress", &c.SourceIPAddress, "ComboBoxSourceIPMaskBits", c.SourceIPPrefixLength},
           {"EditDestinationIPAddress", &c.DestinationIPAddress, "ComboBoxDestinationIPMaskBits",
            c.DestinationIPPrefixLength}}};
}

std::array<Edit, 3> PortEdits(const FilterEditorControls& c) {
  return {{{"EditPort", &c.Port}, {"EditSourcePort", &c.SourcePort}, {"EditDestinationPort", &c.DestinationPort}}};
}

// Reached only with the pair item: the checks return early when all edits of the scope are empty,
// so an empty edit found later means the other one holds text.
const char* const kNeeded = "Needed too: the match chosen uses both edits";

// The family of an address text: 4, 6, or 0 for none.
int FamilyOf(std::string_view text) {
  // IPv4 is tested first, so a text that reaches the second test and passes it is taken as IPv6.
  if (IsIPv4Text(text)) return 4;
  if (IsIPText(text)) return 6;
  return 0;
}

// --- validation per group ---

void CheckMAC(const FilterEditorControls& c, std::vector<FieldProblem>& problems) {
  const std::vector<Edit> edits = EditsOfScope(c.EthernetMatchOn, MACEdits(c));
  // A blank group is valid and simply makes no part, so this must come before the test that
  // demands text in each edit.
  if (!AnyText(edits)) return;
  for (const Edit& edit : edits) {
    if (edit.Text->empty())
      problems.push_back({edit.Control, kNeeded});
    else if (!IsReadableMACText(*edit.Text))
      problems.push_back({edit.Control,
                          "Not a MAC address: six groups of hexadecimal digits separated by \":\" "
                          "(00:1A:2B:3C:4D:5E) or twelve hexadecimal digits (001A2B3C4D5E)"});
  }
}

void CheckIP(const FilterEditorControls& c, std::vector<FieldProblem>& problems) {
  const std::vector<Edit> edits = EditsOfScope(c.IPMatchOn, IPEdits(c));
  if (!AnyText(edits)) return;
  // Holds the family of the last readable address, 0 until there is one. Empty and unreadable
  // edits skip the update, so they get their own reason and cause no family mismatch on the other
  // edit.
  int family = 0;
  for (const Edit& edit : edits) {
    if (edit.Text->empty()) {
      problems.push_back({edit.Control, kNeeded});
      continue;
    }
    const int thisFamily = FamilyOf(*edit.Text);
    if (thisFamily == 0) {
      problems.push_back({edit.Control, "Not an IPv4 or IPv6 address"});
      continue;
    }
    if (family != 0 && family != thisFamily) {
      problems.push_back({edit.Control, "Source and destination must be addresses of one IP family"});
    }
    family = thisFamily;
    // The problem is filed under the prefix list and not the address edit, so the view can mark
    // the control that has to change. A length of 0, which PrefixLengthOfMaskItem returns for no
    // selection, fails for both families.
    if (thisFamily == 4 && (edit.PrefixLength < 1 || edit.PrefixLength > 32))
      problems.push_back({edit.PrefixControl, "An IPv4 address takes a prefix length of 1 to 32"});
    else if (thisFamily == 6 && (edit.PrefixLength < 1 || edit.PrefixLength > 128))
      problems.push_back({edit.PrefixControl, "Choose a prefix length"});
  }
}

void CheckPorts(const FilterEditorControls& c, std::vector<FieldProblem>& problems) {
  const std::vector<Edit> edits = EditsOfScope(c.PortsMatchOn, PortEdits(c));
  if (!AnyText(edits)) return;
  for (const Edit& edit : edits) {
    if (edit.Text->empty())
      problems.push_back({edit.Control, kNeeded});
    else if (!WholeNumber(*edit.Text, 65535))
      problems.push_back({edit.Control, "A port is one whole number from 0 to 65,535"});
  }
}

void CheckICMP(const FilterEditorControls& c, std::vector<FieldProblem>& problems) {
  // The type text matters only while specific types are chosen. An empty text and "0" both pass
  // here, although ICMPPartOf makes no part from them.
  if (c.MatchICMP != kMatchICMPSpecificTypes || c.ICMPType.empty()) return;
  if (!WholeNumber(c.ICMPType, 255))
    problems.push_back({"EditICMPType", "An ICMP type is one whole number from 0 to 255"});
}

// --- parts from the controls (only for groups that passed their checks) ---

std::optional<tMACAddressFilter> MACPartOf(const FilterEditorControls& c) {
  // The check is run again here, so the result does not depend on Validate having been called and
  // a filter can be requested while the controls are invalid.
  std::vector<FieldProblem> problems;
  CheckMAC(c, problems);
  const std::array<Edit, 3> all = MACEdits(c);
  if (!problems.empty() || !AnyText(EditsOfScope(c.EthernetMatchOn, all))) return std::nullopt;
  tMACAddressFilter part;
  part.AddressFilterType = ftSingle;
  part.AddressScope = ScopeOfMatchOn(c.EthernetMatchOn);
  // Only enabled edits are read. The other addresses of the part keep their default values, even
  // if their disabled edits still hold text.
  const GroupEnabling enabled = EnablingOfMatchOn(c.EthernetMatchOn);
  if (enabled.Single) part.SingleAddress.setfromString(c.MAC, ":");
  if (enabled.Source) part.SourceAddress.setfromString(c.SourceMAC, ":");
  if (enabled.Destination) part.DestinationAddress.setfromString(c.DestinationMAC, ":");
  return part;
}

// The IP part of the edits: its family (0: none) and the part of that family.
struct IPPart {
  // At most one of V4 and V6 is filled, and Family says which. Family 0 covers both a blank group
  // and one that failed its check.
  int Family = 0;
  tIPv4AddressFilter V4;
  tIPv6AddressFilter V6;
};

IPPart IPPartOf(const FilterEditorControls& c) {
  IPPart result;
  std::vector<FieldProblem> problems;
  CheckIP(c, problems);
  const std::vector<Edit> edits = EditsOfScope(c.IPMatchOn, IPEdits(c));
  if (!problems.empty() || !AnyText(edits)) return result;
  // The first edit can speak for all: AnyText has shown that the list is not empty, and CheckIP
  // has rejected pairs of mixed families.
  result.Family = FamilyOf(*edits.front().Text);
  const GroupEnabling enabled = EnablingOfMatchOn(c.IPMatchOn);
  const tFilterScope scope = ScopeOfMatchOn(c.IPMatchOn);
  if (result.Family == 4) {
    // The cast to eight bits loses nothing, because CheckIP has limited the prefix length to 32
    // for IPv4 and to 128 for IPv6.
    const auto read = [](const std::string& text, int prefix) {
      tIPv4Address address;
      address.setValueFromString(text, static_cast<std::uint8_t>(prefix));
      return address;
    };
    result.V4.AddressFilterType = ftSingle;
    result.V4.AddressScope = scope;
    if (enabled.Single) result.V4.SingleAddress = read(c.IPAddress, c.IPPrefixLength);
    if (enabled.Source) result.V4.SourceAddress = read(c.SourceIPAddress, c.SourceIPPrefixLength);
    if (enabled.Destination) result.V4.DestinationAddress = read(c.DestinationIPAddress, c.DestinationIPPrefixLength);
  } else {
    const auto read = [](const std::string& text, int prefix) {
      tIPv6Address address;
      address.setValueFromString(text, static_cast<std::uint8_t>(prefix));  // a checked IPv6 text
      return address;
    };
    result.V6.AddressFilterType = ftSingle;
    result.V6.AddressScope = scope;
    if (enabled.Single) result.V6.SingleAddress = read(c.IPAddress, c.IPPrefixLength);
    if (enabled.Source) result.V6.SourceAddress = read(c.SourceIPAddress, c.SourceIPPrefixLength);
    if (enabled.Destination) result.V6.DestinationAddress = read(c.DestinationIPAddress, c.DestinationIPPrefixLength);
  }
  return result;
}

// The caller passes the protocol in, because turning a list item into a protocol needs the state's
// extraProtocol_, which these free functions cannot see.
std::optional<tPortFilter> PortPartOf(const FilterEditorControls& c, tLayer4Protocol protocol) {
  std::vector<FieldProblem> problems;
  CheckPorts(c, problems);
  if (!problems.empty() || !AnyText(EditsOfScope(c.PortsMatchOn, PortEdits(c)))) return std::nullopt;
  // The optional is dereferenced without a test. That relies on CheckPorts having applied the same
  // limit of 65535 to each edit read below, so the two limits must change together.
  const auto number = [](const std::string& text) { return static_cast<std::int32_t>(*WholeNumber(text, 65535)); };
  tPortFilter part;
  part.Layer4Protocol = protocol;
  part.PortFilterType = ftSingle;
  part.PortScope = ScopeOfMatchOn(c.PortsMatchOn);
  const GroupEnabling enabled = EnablingOfMatchOn(c.PortsMatchOn);
  if (enabled.Single) part.SinglePort = number(c.Port);
  if (enabled.Source) part.SourcePort = number(c.SourcePort);
  if (enabled.Destination) part.DestinationPort = number(c.DestinationPort);
  return part;
}

std::optional<tICMPFilter> ICMPPartOf(const FilterEditorControls& c) {
  tICMPFilter part;
  switch (c.MatchICMP) {
    case kMatchICMPNever: part.ICMPFilterType = IFTReject; return part;
    case kMatchICMPSpecificTypes: {
      const auto type = WholeNumber(c.ICMPType, 255);
      // No part here means the caller decides what remains. With specific types chosen that is an
      // empty ICMP part, since a remembered "any" part is given back only under "Always".
      if (!type || *type == 0) return std::nullopt;
      part.ICMPFilterType = IFTType;
      part.ICMPType = static_cast<std::uint8_t>(*type);
      return part;
    }
    default: return std::nullopt;
  }
}

// The controls of a group, for telling whether the user changed them.
auto MACGroup(const FilterEditorControls& c) { return std::tie(c.EthernetMatchOn, c.MAC, c.SourceMAC, c.DestinationMAC); }
// The tuple holds references to the controls, so it is meant for immediate comparison. Prefix
// lengths belong to it: changing /32 to /24 alone makes the group changed. Disabled edits are
// compared too, so text typed under another match-on item still counts after switching back.
auto IPGroup(const FilterEditorControls& c) {
  return std::tie(c.IPMatchOn, c.IPAddress, c.SourceIPAddress, c.DestinationIPAddress, c.IPPrefixLength,
                  c.SourceIPPrefixLength, c.DestinationIPPrefixLength);
}
// The protocol item is part of the group, so choosing another protocol for the same port rebuilds
// the port part. Flags and handshake are compared separately in TCPGroupUnchanged.
auto PortGroup(const FilterEditorControls& c) {
  return std::tie(c.PortsMatchOn, c.Port, c.SourcePort, c.DestinationPort, c.PortProtocol);
}
auto ICMPGroup(const FilterEditorControls& c) { return std::tie(c.MatchICMP, c.ICMPType); }

}  // namespace

// Item 96 gives 128 - 96 = 32, and item 127 gives 1. Any index outside 0 to 127 gives 0, which
// CheckIP rejects when the address is in use.
int PrefixLengthOfMaskItem(int item) noexcept { return item >= 0 && item < 128 ? 128 - item : 0; }

// Length 32 gives item 96. A length outside 1 to 128 gives -1, and PrefixLengthOfMaskItem turns
// that into 0, so 0 survives the round trip.
int MaskItemOfPrefixLength(int length) noexcept { return length >= 1 && length <= 128 ? 128 - length : -1; }

// The default branch covers the single item and also any unknown index, so at least one edit is
// enabled whatever comes in. EditsOfScope and IPPartOf rely on that.
GroupEnabling EnablingOfMatchOn(int matchOnItem) noexcept {
  switch (matchOnItem) {
    case kMatchOnSource: return {false, true, false};
    case kMatchOnDestination: return {false, false, true};
    case kMatchOnPair: return {false, true, true};
    default: return {true, false, false};
  }
}

// ---------------------------------------------------------------------------------------------

void FilterEditorState::clear() {
  controls_ = FilterEditorControls{};
  // Without a remembered filter Unchanged returns false for each group, so from here on parts come
  // from the controls alone.
  remembered_.reset();
  shown_ = FilterEditorControls{};
  extraProtocol_.reset();
}

void FilterEditorState::PresetFilterSettings(std::uint8_t Mode) {
  // Only the listed controls change; address and port texts, flags, ICMP settings and the
  // remembered filter stay. Callers that want an empty form must therefore call clear first. Mode
  // 1 also leaves the prefix lengths as they are.
  if (Mode == 1) {
    controls_.EthernetMatchOn = controls_.IPMatchOn = controls_.PortsMatchOn = kMatchOnPair;
    controls_.PortProtocol = 1;  // "TCP"
  } else if (Mode == 0) {
    controls_.EthernetMatchOn = controls_.IPMatchOn = controls_.PortsMatchOn = kMatchOnSingle;
    controls_.IPPrefixLength = controls_.SourceIPPrefixLength = controls_.DestinationIPPrefixLength = 32;
    controls_.PortProtocol = 0;  // "TCP/UDP"
  }
}

void FilterEditorState::PrepareForm(const tFrameFilter& Filter) {
  // Parts that are not of type ftSingle write nothing below, so their controls must already be at
  // the defaults and not show values of the filter edited before.
  clear();
  FilterEditorControls& c = controls_;
  const tMACAddressFilter& mac = Filter.MACFilter;
  if (mac.AddressFilterType == ftSingle) {
    c.EthernetMatchOn = MatchOnOfScope(mac.AddressScope);
    const GroupEnabling enabled = EnablingOfMatchOn(c.EthernetMatchOn);
    if (enabled.Single) c.MAC = mac.SingleAddress.asString(":");
    if (enabled.Source) c.SourceMAC = mac.SourceAddress.asString(":");
    if (enabled.Destination) c.DestinationMAC = mac.DestinationAddress.asString(":");
  }
  // Both families go into the same edits; the IPv6 part is shown when there is one.
  const auto showAddresses = [&c](const auto& part) {
    // This can run twice for one filter. If the IPv4 part is a pair and the IPv6 part a single
    // address, the IPv4 texts would otherwise stay behind in the source and destination edits.
    c.IPAddress.clear();
    c.SourceIPAddress.clear();
    c.DestinationIPAddress.clear();
    c.IPPrefixLength = c.SourceIPPrefixLength = c.DestinationIPPrefixLength = 32;
    c.IPMatchOn = MatchOnOfScope(part.AddressScope);
    const GroupEnabling enabled = EnablingOfMatchOn(c.IPMatchOn);
    if (enabled.Single) {
      c.IPAddress = part.SingleAddress.ValueAsString();
      c.IPPrefixLength = part.SingleAddress.MaskBitCount;
    }
    if (enabled.Source) {
      c.SourceIPAddress = part.SourceAddress.ValueAsString();
      c.SourceIPPrefixLength = part.SourceAddress.MaskBitCount;
    }
    if (enabled.Destination) {
      c.DestinationIPAddress = part.DestinationAddress.ValueAsString();
      c.DestinationIPPrefixLength = part.DestinationAddress.MaskBitCount;
    }
  };
  // The order decides what is visible: the IPv6 call comes second and overwrites the IPv4 values.
  // HiddenIPv4 assumes this and reports the overwritten part as kept.
  if (Filter.IPv4Filter.AddressFilterType == ftSingle) showAddresses(Filter.IPv4Filter);
  if (Filter.IPv6Filter.AddressFilterType == ftSingle) showAddresses(Filter.IPv6Filter);

  const tPortFilter& ports = Filter.PortFilter;
  if (ports.PortFilterType == ftSingle) {
    c.PortsMatchOn = MatchOnOfScope(ports.PortScope);
    const GroupEnabling enabled = EnablingOfMatchOn(c.PortsMatchOn);
    if (enabled.Single) c.Port = std::to_string(ports.SinglePort);
    if (enabled.Source) c.SourcePort = std::to_string(ports.SourcePort);
    if (enabled.Destination) c.DestinationPort = std::to_string(ports.DestinationPort);
    // -1 marks a protocol the list does not hold. It then becomes the extra item at index 3, which
    // ProtocolOfItem maps back to extraProtocol_, so a rebuilt port part still carries the
    // original protocol.
    c.PortProtocol = -1;
    for (std::size_t i = 0; i < kListedProtocols.size(); ++i)
      if (kListedProtocols[i] == ports.Layer4Protocol) c.PortProtocol = static_cast<int>(i);
    if (c.PortProtocol < 0) {
      extraProtocol_ = ports.Layer4Protocol;
      c.PortProtocol = static_cast<int>(kListedProtocols.size());
    }
  }
  if (Filter.TCPFilter.TCPFilterType == ftSingle) {
    c.Flags = Filter.TCPFilter.Flags;
    c.TCPHandshake = Filter.TCPFilter.TCPHandshake;
  }
  switch (Filter.ICMPFilter.ICMPFilterType) {
    case IFTType:
      c.MatchICMP = kMatchICMPSpecificTypes;
      c.ICMPType = std::to_string(Filter.ICMPFilter.ICMPType);
      break;
    case IFTReject: c.MatchICMP = kMatchICMPNever; break;
    // IFTAny lands here too and looks like "Always". The difference survives only in remembered_,
    // from which getICMPFilter restores it.
    default: c.MatchICMP = kMatchICMPAlways; break;
  }
  c.FilterLabel = Filter.FilterLabel;
  remembered_ = Filter;
  // The copy must be taken after the last write to controls_; a control set later would make its
  // group look edited by the user, and the remembered part would no longer be returned as it was.
  shown_ = controls_;
}

bool FilterEditorState::Unchanged(FilterEditorGroup Group) const noexcept {
  // A true result implies that remembered_ holds a filter. The getters rely on this when they
  // dereference the kept pointer right after the call without testing it.
  if (!remembered_) return false;
  switch (Group) {
    case FilterEditorGroup::Ethernet: return MACGroup(controls_) == MACGroup(shown_);
    case FilterEditorGroup::IP: return IPGroup(controls_) == IPGroup(shown_);
    case FilterEditorGroup::Ports: return PortGroup(controls_) == PortGroup(shown_);
    case FilterEditorGroup::ICMP: return ICMPGroup(controls_) == ICMPGroup(shown_);
  }
  return false;
}

// Kept apart from the port comparison so that ticking a flag does not rebuild the port part, and
// editing a port does not rebuild the TCP part.
bool FilterEditorState::TCPGroupUnchanged() const noexcept {
  return remembered_ && controls_.Flags == shown_.Flags && controls_.TCPHandshake == shown_.TCPHandshake;
}

bool FilterEditorState::HiddenIPv4() const noexcept {
  if (!remembered_ || !remembered_->IPv4Filter.isActive()) return false;
  // An active IPv4 part is out of sight in two cases: it is not a single address part, or a single
  // IPv6 part has taken over the shared edits.
  return remembered_->IPv4Filter.AddressFilterType != ftSingle || remembered_->IPv6Filter.AddressFilterType == ftSingle;
}

bool FilterEditorState::HiddenIPv6() const noexcept {
  // A single IPv6 part wins the shared edits in PrepareForm, so unlike IPv4 only its type can hide
  // it.
  return remembered_ && remembered_->IPv6Filter.isActive() && remembered_->IPv6Filter.AddressFilterType != ftSingle;
}

tFrameFilter FilterEditorState::getFrameFilter() const {
  // Each getter decides for its own part, so an invalid group does not disturb the others. Members
  // not assigned here keep the values of a new tFrameFilter.
  tFrameFilter filter;
  filter.MACFilter = getMACFilter();
  filter.IPv4Filter = getIPv4Filter();
  filter.IPv6Filter = getIPv6Filter();
  filter.PortFilter = getPortFilter();
  filter.TCPFilter = getTCPFilter();
  filter.ICMPFilter = getICMPFilter();
  filter.FilterLabel = controls_.FilterLabel;
  return filter;
}

tMACAddressFilter FilterEditorState::getMACFilter() const {
  const tFrameFilter* kept = Remembered();
  if (Unchanged(FilterEditorGroup::Ethernet)) return kept->MACFilter;
  if (const auto part = MACPartOf(controls_)) return *part;
  // Reached when the changed edits give no part. A remembered part the form could not show is
  // kept, but a single address was visible, so emptying its edit removes it from the filter.
  if (kept && kept->MACFilter.isActive() && kept->MACFilter.AddressFilterType != ftSingle) return kept->MACFilter;
  return {};
}

tIPv4AddressFilter FilterEditorState::getIPv4Filter() const {
  const tFrameFilter* kept = Remembered();
  if (Unchanged(FilterEditorGroup::IP)) return kept->IPv4Filter;
  const IPPart part = IPPartOf(controls_);
  if (part.Family == 4) return part.V4;
  if (HiddenIPv4()) return kept->IPv4Filter;
  return {};
}

tIPv6AddressFilter FilterEditorState::getIPv6Filter() const {
  const tFrameFilter* kept = Remembered();
  if (Unchanged(FilterEditorGroup::IP)) return kept->IPv6Filter;
  const IPPart part = IPPartOf(controls_);
  if (part.Family == 6) return part.V6;
  // A single IPv6 part is not hidden, so replacing its text with an IPv4 address drops it, while a
  // kept IPv6 range stays beside the new IPv4 part.
  if (HiddenIPv6()) return kept->IPv6Filter;
  return {};
}

tPortFilter FilterEditorState::getPortFilter() const {
  const tFrameFilter* kept = Remembered();
  if (Unchanged(FilterEditorGroup::Ports)) return kept->PortFilter;
  if (const auto part = PortPartOf(controls_, ProtocolOfItem(controls_.PortProtocol))) return *part;
  // A kept range comes back whole, with its own protocol: choosing another protocol without
  // writing a port does not alter it.
  if (kept && kept->PortFilter.isActive() && kept->PortFilter.PortFilterType != ftSingle) return kept->PortFilter;
  return {};
}

tTCPFilter FilterEditorState::getTCPFilter() const {
  const tFrameFilter* kept = Remembered();
  if (TCPGroupUnchanged()) return kept->TCPFilter;
  tTCPFilter part;
  // Either a flag or the handshake box alone is enough for a part. Unticking everything that was
  // shown ends with the default part, because the kept part was then of type ftSingle.
  if (!controls_.Flags.empty() || controls_.TCPHandshake) {
    part.TCPFilterType = ftSingle;
    part.Flags = controls_.Flags;
    part.TCPHandshake = controls_.TCPHandshake;
  } else if (kept && kept->TCPFilter.isActive() && kept->TCPFilter.TCPFilterType != ftSingle) {
    part = kept->TCPFilter;
  }
  return part;
}

tICMPFilter FilterEditorState::getICMPFilter() const {
  const tFrameFilter* kept = Remembered();
  if (Unchanged(FilterEditorGroup::ICMP)) return kept->ICMPFilter;
  if (auto part = ICMPPartOf(controls_)) {
    // The code has no control: it stays with a type part.
    if (part->ICMPFilterType == IFTType && kept && kept->ICMPFilter.ICMPFilterType == IFTType)
      part->ICMPCode = kept->ICMPFilter.ICMPCode;
    return *part;
  }
  // Needed when the user switched to specific types, typed something and went back to "Always":
  // the type text now differs from shown_, so the group counts as changed although the choice is
  // the original one.
  if (kept && kept->ICMPFilter.ICMPFilterType == IFTAny && controls_.MatchICMP == kMatchICMPAlways)
    return kept->ICMPFilter;
  return {};
}

std::vector<FieldProblem> FilterEditorState::Validate() const {
  std::vector<FieldProblem> problems;
  // Untouched groups are skipped because the getters hand their parts back without reading the
  // edits. A loaded filter with values the checks would reject therefore does not block the Okay
  // button. Both sides must use the same Unchanged test.
  if (!Unchanged(FilterEditorGroup::Ethernet)) CheckMAC(controls_, problems);
  if (!Unchanged(FilterEditorGroup::IP)) CheckIP(controls_, problems);
  if (!Unchanged(FilterEditorGroup::Ports)) CheckPorts(controls_, problems);
  if (!Unchanged(FilterEditorGroup::ICMP)) CheckICMP(controls_, problems);
  return problems;
}

std::string FilterEditorState::ProblemOf(std::string_view Control) const {
  // The whole form is validated on each call and the first match wins. An unknown control name
  // gives the same empty text as a valid control.
  for (const FieldProblem& problem : Validate())
    if (problem.Control == Control) return problem.Reason;
  return {};
}

std::vector<std::string> FilterEditorState::ProtocolItems() const {
  std::vector<std::string> items;
  for (const tLayer4Protocol protocol : kListedProtocols) items.emplace_back(Layer4ProtocolName(protocol));
  // Appended last so that its index equals the size of kListedProtocols, which PrepareForm and
  // ProtocolOfItem both expect.
  if (extraProtocol_) items.emplace_back(Layer4ProtocolName(*extraProtocol_));
  return items;
}

tLayer4Protocol FilterEditorState::ProtocolOfItem(int Item) const noexcept {
  if (Item >= 0 && static_cast<std::size_t>(Item) < kListedProtocols.size())
    return kListedProtocols[static_cast<std::size_t>(Item)];
  // A negative item becomes a huge unsigned value in the cast and cannot match the size, so -1
  // falls through to l4TCPUDP.
  if (extraProtocol_ && static_cast<std::size_t>(Item) == kListedProtocols.size()) return *extraProtocol_;
  return l4TCPUDP;
}

std::string FilterEditorState::KeptPartNote(FilterEditorGroup Group) const {
  // The notes depend on the remembered filter alone and not on the current controls, so a note
  // remains after the user has written a replacement.
  const tFrameFilter* kept = Remembered();
  if (!kept) return {};
  switch (Group) {
    case FilterEditorGroup::Ethernet:
      if (kept->MACFilter.isActive() && kept->MACFilter.AddressFilterType != ftSingle)
        return "The filter's MAC address range is kept.";
      return {};
    case FilterEditorGroup::IP:
      // The single part hidden by IPv6 is tested first because its text can be quoted; what
      // HiddenIPv4 still reports after that is a range. If both families hold ranges, only the
      // IPv4 note appears.
      if (HiddenIPv4() && kept->IPv4Filter.AddressFilterType == ftSingle)
        return "The filter's IPv4 part (" + kept->IPv4Filter.asDisplayFilter(false) +
               ") is kept; an IPv4 address written here replaces it.";
      if (HiddenIPv4()) return "The filter's IPv4 address range is kept; an IPv4 address written here replaces it.";
      if (HiddenIPv6()) return "The filter's IPv6 address range is kept; an IPv6 address written here replaces it.";
      return {};
    case FilterEditorGroup::Ports:
      // The port and TCP parts share one group and one line, so the port range takes precedence
      // when both are kept.
      if (kept->PortFilter.isActive() && kept->PortFilter.PortFilterType != ftSingle)
        return "The filter's port range is kept; a port written here replaces it.";
      if (kept->TCPFilter.isActive() && kept->TCPFilter.TCPFilterType != ftSingle)
        return "The filter's TCP flag range is kept; a flag checked here replaces it.";
      return {};
    case FilterEditorGroup::ICMP:
      if (kept->ICMPFilter.ICMPFilterType == IFTAny)
        return "The filter selects frames with any ICMP message; kept while \"Always\" is chosen.";
      return {};
  }
  return {};
}

}  // namespace vvd::desktop
