/*
 * Derives two things for each page of the anonymization form from a snapshot of its controls: a
 * sentence that explains what the current settings will do, and a mark that tells whether the page
 * counts as active. Pages with a plain on/off choice pick one of two fixed sentences in hintText.
 * Payload, Ethernet, IPv4, IPv6, TCP and UDP have functions of their own, which test the
 * combinations of options. The state is only read, so the calls can be made in any order.
 */
#include "desktop/forms/anonymize/anon_form_hints.h"

namespace vvd::desktop::anon {
namespace {

// Looks controls up by name, so the names used below must match those the state is filled with.
class tHintView {
 public:
  explicit tHintView(const AnonFormState& state) : state_(state) {}
  // Ignores whether the control is enabled; it serves for the main choice of a page.
  bool checked(std::string_view name) const { return state_.at(name).Checked; }
  // Needs the control to be enabled as well, so a ticked box that is greyed out does not count.
  // The options below a main choice are mostly read this way.
  bool on(std::string_view name) const { return state_.at(name).Enabled && state_.at(name).Checked; }
  std::int32_t item(std::string_view name) const { return state_.at(name).Item; }
  std::int64_t position(std::string_view name) const { return state_.at(name).Position; }

 private:
  // A reference, not a copy: the state has to outlive the view, which hintText and pageMark create
  // for one call.
  const AnonFormState& state_;
};

// Adds sentences in the order removal of unknown payload, cut after a layer, cut at an offset.
// String replacement comes last, because its wording depends on whether one of the others has
// added text.
std::string PayloadHint(const tHintView& v) {
  std::string text;
  const bool repad = v.on("CheckboxGeneralActionPacketTruncateReAddPadding");
  // Begins with a space because it is appended to a finished sentence.
  constexpr std::string_view kRepad =
      " Packets where the wiresize is greater than the capture size will be padded to the original wiresize.";
  if (v.checked("CheckboxGeneralActionPacketTruncateUnknownPayload")) {
    // Only the two modes that overwrite the bytes mention padding; the mode that cuts them away
    // does not. An index without a case adds no sentence.
    switch (v.item("ComboBoxGeneralPayloadRemovalMode")) {
      case 0:
        text = "All protocols and layers that cannot be understood or sanitized will be cut away from each packet. "
               "The resulting capture file size may turn out to be significantly smaller than the original.";
        break;
      case 1:
        text = "All protocols and layers that cannot be understood or sanitized will be replaced by zeroes in each "
               "packet.";
        if (repad) text += kRepad;
        break;
      case 2:
        text = "All protocols and layers that cannot be understood or sanitized will be replaced by a pattern of the "
               "same length as the original bytes in each packet.";
        if (repad) text += kRepad;
        break;
      default:
        break;
    }
  }
  if (v.checked("CheckboxGeneralActionPacketTruncateAfterLayer")) {
    // The layer texts begin in the middle of a sentence, since its first words depend on what
    // comes before.
    std::string_view layer;
    switch (v.item("ComboBoxGeneralPacketSlicingLayer")) {
      case 0: layer = "packet will be cut exactly after the layer 2 (e.g Ethernet) protocol header in each packet."; break;
      case 1: layer = "packet will be cut exactly after the layer 3 (e.g. IPv4/IPv6) protocol header in each packet."; break;
      case 2: layer = "packet will be cut exactly after the layer 4 (e.g. TCP/UDP) protocol header in each packet."; break;
      default: break;
    }
    // With removal by cutting and layer item 1, the removal text is followed by " After that each
    // packet will be cut exactly after the layer 3". Without a removal text the sentence starts
    // with "Each packet".
    text += text.empty() ? "Each " : " After that each ";
    text += layer;
  }
  if (v.checked("CheckboxGeneralActionPacketTruncateAfterOffset")) {
    text += "When all sanitization steps have been performed on a packet, it will be truncated at offset ";
    // The offset is shown as the plain number held by the control.
    text += std::to_string(v.position("UpDownGeneralPacketSlicingOffset"));
    text += ".";
  }
  const bool strings = v.checked("CheckboxReplacePayloadStrings");
  // Text at this point means that at least one removal or cutting option is in effect, and string
  // replacement is then only an addition. Without such text the hint becomes a warning, even if
  // strings are replaced, because the rest of the unknown payload stays as it is.
  if (!text.empty()) {
    if (strings) text += " Strings found in the payload will be replaced according to the string replacement list.";
  } else if (strings) {
    text = "WARNING: All unknown protocols and layers will not be modified, unless they contain strings found in the "
           "string replacement list. This may expose sensitive data!";
  } else {
    text = "WARNING: All unknown protocols and layers will not be modified. This may expose sensitive data!";
  }
  return text;
}

// Goes through the cases from most to least specific: replacement off, list plus remaining
// addresses, list alone, remaining addresses alone, nothing chosen.
std::string EthernetHint(const tHintView& v) {
  if (!v.checked("RadioButtonEthernetActionReplace")) return "The Ethernet layer will not be modified.";
  const std::string base = "Ethernet MAC addresses will be replaced based on the replacement settings below.";
  const bool byList = v.on("CheckboxEthernetActionReplaceByList");
  const bool remaining = v.on("CheckBoxProcessRemainingEthernetAddresses");
  // Item 0 means randomizing; any other index is described as zeroing.
  const bool randomize = v.item("ComboBoxRemainingEthernetAddressesProcessMode") == 0;
  // The combined case has to be tested first, since each of the single tests below would be true
  // for it as well.
  if (byList && remaining) {
    return base + (randomize ? " The MAC address lists has priority over randomization, so only MAC addresses that are "
                               "not found in the list are randimized."
                             : " The MAC address lists has priority over randomization, so only MAC addresses that are "
                               "not found in the list are set to zero.");
  }
  if (byList) return base + " Only addresses found in the MAC address list will be replaced.";
  if (remaining) return base + (randomize ? " All MAC addresses will be randomized." : " All MAC addresses will be zeroed.");
  // Reached when replacement is chosen but neither option is both ticked and enabled.
  return "The Ethernet layer will not be modified because no replacement option is set.";
}

// The tests follow the priority the texts describe: address list, then subnet list, then the
// treatment of remaining addresses. For example, subnets and remaining addresses on, with item 1
// chosen, gives the base sentence followed by " The IPv4 subnet lists has priority over zeroing."
std::string IPv4Hint(const tHintView& v) {
  if (!v.checked("RadioButtonIPv4ActionReplace")) return "The IPv4 layer will not be modified.";
  const std::string base = "IPv4 addresses will be replaced based on the replacement settings below.";
  const bool list = v.on("CheckBoxReplaceIPv4AddressesByList");
  const bool subnet = v.on("CheckBoxReplaceIPv4AddressesBySubnets");
  const bool remaining = v.on("CheckBoxProcessRemainingIPv4Addresses");
  // Tests for zeroing, so any index other than 1 is described as randomizing. EthernetHint tests
  // the other way round, for item 0.
  const bool zero = v.item("ComboBoxRemainingIPv4AddressesProcessMode") == 1;
  if (list && subnet) {
    // With the remaining addresses off, the text must not promise a treatment for addresses that
    // match no list.
    if (!remaining) {
      return base + " The IPv4 address lists has priority over the Subnet List. If an address matches neither list it "
                    "will not be replaced.";
    }
    return base + " The IPv4 address lists has priority over the Subnet List, which has priority over randomization. "
                  "Addresses not found in either list are " +
           (zero ? "zeroed." : "randomized.");
  }
  // From here on at most one of the two lists is on, so each branch can speak of its own list
  // only.
  if (list) {
    if (!remaining) return base + " Only addresses found in the IP address list will be replaced.";
    return base + " The IPv4 address lists has priority over randomization, so only addresses that are not found in "
                  "the list are " +
           (zero ? "zeroed." : "randomized.");
  }
  if (subnet) {
    if (!remaining) return base + " Only addresses found in the IPv4 subnet list will be replaced.";
    return base + (zero ? " The IPv4 subnet lists has priority over zeroing." : " The IPv4 subnet lists has priority over randomization.");
  }
  if (remaining) return base + (zero ? " All IPv4 addresses will be zeroed." : " All IPv4 addresses will be randomized.");
  return "The IPv4 layer will not be modified because no replacement option is active.";
}

// Has the same sequence of cases as IPv4Hint, but the remaining addresses can be treated in four
// ways instead of two, so each text that mentions them comes in four versions.
std::string IPv6Hint(const tHintView& v) {
  if (!v.checked("RadioButtonIPv6ActionReplace")) return "The IPv6 layer will not be modified.";
  const std::string base = "IPv6 addresses will be replaced based on the replacement settings below.";
  const bool list = v.on("CheckBoxReplaceIPv6AddressesByList");
  const bool prefix = v.on("CheckBoxReplaceIPv6AddressesBySubnets");
  const bool remaining = v.on("CheckBoxProcessRemainingIPv6Addresses");
  const std::int32_t mode = v.item("ComboBoxRandominzeIPv6AddressMode");
  // Picks the version for the chosen mode. The arguments must be given in this order: 0 keeps the
  // Interface IDs, 1 synchronizes prefixes, 2 does not synchronize them, and any other index, such
  // as 3 or -1, gives the zeroing text.
  auto byMode = [mode](const char* keep, const char* sync, const char* stateless, const char* zero) {
    switch (mode) {
      case 0: return keep;
      case 1: return sync;
      case 2: return stateless;
      default: return zero;
    }
  };
  if (list && prefix) {
    if (!remaining) {
      return base + " The IPv6 address lists has priority over the Subnet List. If an address matches neither list it "
                    "will not be replaced.";
    }
    return base +
           " The IPv6 address lists has priority over the Subnet List, which has priority over randomization. " +
           byMode("Prefixes of addresses not found in either list will be randomized while keeping the Interface IDs "
                  "intact.",
                  "Prefixes and Interface IDs of addresses not found in either list will be randomized while "
                  "synchronizing prefixes.",
                  "Prefixes and Interface IDs of addresses not found in either list will be randomized without "
                  "synchronizing prefixes.",
                  "Prefixes and Interface IDs of addresses not found in either list will be zeroed.");
  }
  if (list) {
    if (!remaining) return base + " Only addresses found in the IP address list will be replaced.";
    // The fixed part ends in "are ", so the versions here are only sentence endings.
    return base + " The IPv6 address lists has priority over randomization, so only addresses that are not found in "
                  "the list are " +
           byMode("randomized keeping the Interface IDs intact.", "randomized while synchronizing prefixes.",
                  "randomized without synchronizing prefixes.", "zeroed.");
  }
  if (prefix) {
    if (!remaining) return base + " Only addresses found in the IPv6 subnet list will be replaced.";
    // Each version is a whole sentence with its own leading space, because it directly follows the
    // base sentence.
    return base + byMode(" The IPv6 subnet lists has priority over randomization, keeping the Interface IDs intact.",
                         " The IPv6 subnet lists has priority over randomization while synchronizing prefixes.",
                         " The IPv6 subnet lists has priority over randomization while not synchronizing prefixes.",
                         " The IPv6 subnet lists has priority over zeroing addresses.");
  }
  if (remaining) {
    return base + byMode(" All IPv6 addresses will be randomized.",
                         " All IPv6 addresses will be randomized while synchronizing prefixes.",
                         " All IPv6 addresses will be randomized while not synchronizing prefixes.",
                         " All IPv6 addresses will be zeroed.");
  }
  return "The IPv6 layer will not be modified because no replacement option is active.";
}

// Decides between lists and randomization alone; unlike the address pages there is no zeroing
// choice.
std::string TCPHint(const tHintView& v) {
  if (!v.checked("RadioButtonTCPActionReplace")) return "The TCP layer will not be modified.";
  const std::string base = "TCP ports will be replaced based on the replacement settings below.";
  // The port list and the socket list count as one here: either of them is enough to leave the "no
  // replacement option" case.
  const bool lists = v.on("CheckBoxReplaceTCPPortsByList") || v.on("CheckBoxReplaceTCPPortsBySocketList");
  const bool randomize = v.on("CheckBoxTCPRandomizePorts");
  // Tested before the single cases, which would both be true here too.
  if (lists && randomize) {
    return base + " The socket list and port list have priority over randomization, so only ports that are not found "
                  "in the list are randimized.";
  }
  if (lists) return base + " Only ports found in the port list will be replaced.";
  if (randomize) return base + " All ports will be randomized.";
  return "The TCP layer will not be modified because no replacement option is set.";
}

// Looks at the port list only, not at the socket list.
std::string UDPHint(const tHintView& v) {
  if (!v.checked("RadioButtonUDPActionReplace")) return "The UDP layer will not be modified.";
  const std::string base = "UDP ports will be replaced based on the replacement settings below.";
  const bool list = v.on("CheckBoxReplaceUDPPortsByList");
  // Only counts while the box is enabled, as with the list, so switched-off options cannot lead to
  // a sentence that promises a change.
  const bool randomize = v.on("CheckBoxUDPRandomizePorts");
  if (list && randomize) {
    return base + " The port list has priority over randomization, so only ports that are not found in the list are "
                  "randimized.";
  }
  if (list) return base + " Only ports found in the port list will be replaced.";
  if (randomize) return base + " All ports will be randomized.";
  return "The UDP layer will not be modified because no replacement option is set.";
}

}  // namespace

// Returns no value for a page that has no hint, which a caller can tell apart from an empty text.
std::optional<std::string> hintText(const AnonFormState& state, tAnonPage page) {
  const tHintView v(state);
  switch (page) {
    case tAnonPage::Payload: return PayloadHint(v);
    case tAnonPage::WiFi:
      // Here and on the other two-sentence pages the replace button alone decides; options below
      // it are not examined.
      return v.checked("RadioButton802dot11ActionReplace")
                 ? "802.11 content will be replaced based on the replacement settings below."
                 : "The 802.11 layer will not be modified.";
    case tAnonPage::Ethernet: return EthernetHint(v);
    case tAnonPage::Tunnel:
      return v.checked("RadioButtonTunnelActionReplace") ? "Tunnel layers will be modified based on the settings below."
                                                         : "Tunnel layer information will not be modified.";
    case tAnonPage::IPv4: return IPv4Hint(v);
    case tAnonPage::IPv6: return IPv6Hint(v);
    case tAnonPage::ICMPv4:
      return v.checked("RadioButtonICMPv4ActionReplace")
                 ? "ICMP values will be replaced based on the replacement settings below."
                 : "ICMP values will not be modified.";
    case tAnonPage::ICMPv6:
      return v.checked("RadioButtonICMPv6ActionReplace")
                 ? "ICMPv6 values will be replaced based on the replacement settings below."
                 : "ICMPv6 values will not be modified.";
    case tAnonPage::TCP: return TCPHint(v);
    case tAnonPage::UDP: return UDPHint(v);
    case tAnonPage::DHCPv4:
      return v.checked("RadioButtonDHCPv4ActionReplace")
                 ? "DHCP values will be replaced based on the replacement settings below."
                 : "DHCP values will not be modified.";
    case tAnonPage::RTPS:
      return v.checked("RadioButtonRTPSActionReplace")
                 ? "The RTPS layer will be modified by sanitizing DATA, DATA_FRAG and DATA_BATCH SubMessages. DATA "
                   "SubMessages with a WriterEntity of 0x3c2 or 0x4c2 will only have the PID_TYPECODE and "
                   "PID_TYPEOBJECT values sanitized."
                 : "The RTPS layer will not be modified.";
    // These pages have no hint. Naming them instead of using default lets a compiler warn when a
    // page is added to tAnonPage and not handled here.
    case tAnonPage::PCAPng:
    case tAnonPage::VLAN:
    case tAnonPage::Output:
    case tAnonPage::Settings:
      break;
  }
  return std::nullopt;
}

// For the protocol pages the mark follows the replace button alone, not the options below it. With
// Ethernet replacement chosen and no option ticked, the page is marked although its hint says that
// nothing will be modified.
bool pageMark(const AnonFormState& state, tAnonPage page) {
  const tHintView v(state);
  switch (page) {
    case tAnonPage::Payload:
      // One of the three cutting options is enough. Replacing strings in the payload does not set
      // the mark.
      return v.checked("CheckboxGeneralActionPacketTruncateUnknownPayload") ||
             v.checked("CheckboxGeneralActionPacketTruncateAfterLayer") ||
             v.checked("CheckboxGeneralActionPacketTruncateAfterOffset");
    case tAnonPage::PCAPng: return v.checked("RadioButtonPCAPngActionReplace");
    case tAnonPage::WiFi: return v.checked("RadioButton802dot11ActionReplace");
    case tAnonPage::Ethernet: return v.checked("RadioButtonEthernetActionReplace");
    case tAnonPage::VLAN: return v.checked("RadioButtonVLANActionReplace");
    case tAnonPage::Tunnel: return v.checked("RadioButtonTunnelActionReplace");
    case tAnonPage::IPv4: return v.checked("RadioButtonIPv4ActionReplace");
    case tAnonPage::IPv6: return v.checked("RadioButtonIPv6ActionReplace");
    case tAnonPage::ICMPv4: return v.checked("RadioButtonICMPv4ActionReplace");
    case tAnonPage::ICMPv6: return v.checked("RadioButtonICMPv6ActionReplace");
    case tAnonPage::TCP: return v.checked("RadioButtonTCPActionReplace");
    case tAnonPage::UDP: return v.checked("RadioButtonUDPActionReplace");
    case tAnonPage::DHCPv4: return v.checked("RadioButtonDHCPv4ActionReplace");
    case tAnonPage::RTPS: return v.checked("RadioButtonRTPSActionReplace");
    case tAnonPage::Settings:
      // Marks the page when a setting differs from reassembly ticked and a timeout of 100. Ticked
      // with 100 gives false, ticked with 50 gives true, and unticked gives true whatever the
      // timeout is.
      return !v.checked("CheckBoxAdvReassembleIPFragments") ||
             state.at("UpDownAdvReassemblyChainTimeout").Position != 100;
    // The output page has no mark and falls through to false.
    case tAnonPage::Output:
      break;
  }
  return false;
}

}  // namespace vvd::desktop::anon
