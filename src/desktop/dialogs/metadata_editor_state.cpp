/*
 * Turns the dialog's control values into a metadata entry and back, and judges whether they are
 * usable. setDataEntry fills the controls and keeps both the entry and a copy of the controls as
 * first shown; DataEntry later compares with that copy to tell an edited field from an untouched
 * one. Validate and DataEntry take the enabled fields from FieldStates, while setDataEntry applies
 * the same protocol rules itself. DataEntry does not refuse bad text but reads it as zero or a
 * default address, so OkayEnabled has to be asked first where that matters.
 */
#include "desktop/dialogs/metadata_editor_state.h"

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/text_checks.h"

namespace vvd::desktop {

namespace {

// The position is the item number in the protocol list, so the order must match
// kMetadataProtocolItems: item 2 is UDP in both.
constexpr std::array<tLayer4Protocol, 4> kProtocols{l4Any, l4TCP, l4UDP, l4ICMP};

// A whole decimal number from min to max, digits only; none otherwise.
std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t min, std::uint32_t max) noexcept {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value never exceeds max * 10 + 9 and 64 bits suffice however
    // long the text is. Leading zeros pass: "0080" gives 80.
    if (value > max) return std::nullopt;
  }
  if (value < min) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> PortNumber(std::string_view text) noexcept { return WholeNumber(text, 1, 65535); }

bool IsIPv6AddressText(std::string_view text) { return !IsIPv4Text(text) && IsIPText(text); }

tLayer4Protocol ProtocolOfItem(int item) noexcept {
  // An item outside 0 to 3, such as -1 for no selection, reads as l4Any instead of indexing past
  // the array.
  return item >= 0 && static_cast<std::size_t>(item) < kProtocols.size() ? kProtocols[static_cast<std::size_t>(item)]
                                                                          : l4Any;
}

int ItemOfProtocol(tLayer4Protocol protocol) noexcept {
  for (std::size_t i = 0; i < kProtocols.size(); ++i)
    if (kProtocols[i] == protocol) return static_cast<int>(i);
  return 0;  // "Any"
}

std::string PortText(std::uint16_t port) { return std::to_string(port); }

}  // namespace

MetadataFieldStates MetadataEditorState::FieldStates() const noexcept {
  const tLayer4Protocol protocol = ProtocolOfItem(controls_.L4Protocol);
  MetadataFieldStates states;
  states.IPID = controls_.IPVersion == 0;
  states.Ports = protocol != l4ICMP;
  states.Sequence = protocol == l4Any || protocol == l4TCP;
  return states;
}

std::vector<FieldProblem> MetadataEditorState::Validate() const {
  std::vector<FieldProblem> problems;
  const bool v4 = controls_.IPVersion == 0;
  const auto checkAddress = [&](const char* control, const std::string& text) {
    if (v4 ? !IsIPv4Text(text) : !IsIPv6AddressText(text))
      problems.push_back({control, v4 ? "Not an IPv4 address" : "Not an IPv6 address"});
  };
  // Ports, IP identification and sequence are judged only while enabled, so empty ports are no
  // problem under ICMP; the addresses are judged under every protocol.
  const MetadataFieldStates states = FieldStates();
  checkAddress("EditSourceIP", controls_.SourceIP);
  if (states.Ports && !PortNumber(controls_.SourcePort))
    problems.push_back({"EditSourcePort", "A port is one whole number from 1 to 65,535"});
  checkAddress("EditDestinationIP", controls_.DestinationIP);
  if (states.Ports && !PortNumber(controls_.DestinationPort))
    problems.push_back({"EditDestinationPort", "A port is one whole number from 1 to 65,535"});
  if (states.IPID && (controls_.IPID < 0 || controls_.IPID > static_cast<int>(kMaxIPID)))
    problems.push_back({"UpDownIPID", "The IP identification lies from 0 to 65,535"});
  if (states.Sequence && !controls_.TCPSequence.empty() && !WholeNumber(controls_.TCPSequence, 0, 4'294'967'295u))
    problems.push_back({"EditTCPSequence", "A TCP sequence number is one whole number from 0 to 4,294,967,295"});
  return problems;
}

// Runs the whole validation on each call. An empty result means that the field is valid or
// disabled, or that no problem carries this control name.
std::string MetadataEditorState::ProblemOf(std::string_view Control) const {
  for (const FieldProblem& problem : Validate())
    if (problem.Control == Control) return problem.Reason;
  return {};
}

void MetadataEditorState::Clear() {
  MetadataEditorControls cleared;
  cleared.L4Protocol = controls_.L4Protocol;
  cleared.FrameComment = controls_.FrameComment;
  controls_ = std::move(cleared);
  remembered_.reset();
  // Reset together with remembered_, because DataEntry consults shown_ only while an entry is
  // remembered.
  shown_ = MetadataEditorControls{};
}

void MetadataEditorState::setDataEntry(const tMetaDataEntry& Entry) {
  MetadataEditorControls c;
  c.L4Protocol = ItemOfProtocol(Entry.Layer4Protocol);
  // Taken back from the item rather than from the entry: a protocol the list lacks then counts as
  // l4Any, and its ports and sequence are filled in just as FieldStates enables them.
  const tLayer4Protocol protocol = ProtocolOfItem(c.L4Protocol);
  const bool ports = protocol != l4ICMP;
  // Every version other than 6 is shown as IPv4. The IP identification is copied only there, so
  // its control stays 0 for an IPv6 entry.
  if (Entry.IPVersion == 6) {
    c.IPVersion = 1;
    c.SourceIP = Entry.IPv6SocketPair.Source.IPAddress.ValueAsString();
    c.DestinationIP = Entry.IPv6SocketPair.Destination.IPAddress.ValueAsString();
    if (ports) {
      c.SourcePort = PortText(Entry.IPv6SocketPair.Source.Port);
      c.DestinationPort = PortText(Entry.IPv6SocketPair.Destination.Port);
    }
  } else {
    c.IPVersion = 0;
    c.SourceIP = Entry.IPv4SocketPair.Source.IPAddress.ValueAsString();
    c.DestinationIP = Entry.IPv4SocketPair.Destination.IPAddress.ValueAsString();
    if (ports) {
      c.SourcePort = PortText(Entry.IPv4SocketPair.Source.Port);
      c.DestinationPort = PortText(Entry.IPv4SocketPair.Destination.Port);
    }
    c.IPID = Entry.IPID;
  }
  if (protocol == l4Any || protocol == l4TCP) c.TCPSequence = std::to_string(Entry.TCPSequenceNumber);
  c.FrameComment = Entry.RuleDetails.Comment;
  controls_ = c;
  // Equal to controls_ at this moment; edits reach controls_ alone, so a later difference marks a
  // change by the user.
  shown_ = c;
  remembered_ = Entry;
}

tMetaDataEntry MetadataEditorState::DataEntry() const {
  tMetaDataEntry entry;
  if (remembered_) entry = *remembered_;
  const MetadataEditorControls& c = controls_;
  const MetadataFieldStates states = FieldStates();
  const std::uint8_t version = c.IPVersion == 1 ? 6 : 4;
  tLayer4Protocol protocol = ProtocolOfItem(c.L4Protocol);
  // A protocol the list cannot show stays while "Any" (where it is shown) is left chosen.
  if (remembered_ && c.L4Protocol == shown_.L4Protocol) protocol = remembered_->Layer4Protocol;
  // Decides what disabled fields read as. An ICMP entry with ports 8 and 0 keeps both when only
  // its comment is edited; a TCP entry switched to ICMP gets 0 for both.
  const bool keepHidden = remembered_ && remembered_->IPVersion == version && remembered_->Layer4Protocol == protocol;
  // Both tests are needed: a remembered version 0 is shown as IPv4 but is not 4, so its addresses
  // are parsed anew from their texts.
  const bool sameVersion = remembered_ && remembered_->IPVersion == version && c.IPVersion == shown_.IPVersion;

  const auto port = [&](const std::string& text, std::uint16_t kept) -> std::uint16_t {
    if (!states.Ports) return keepHidden ? kept : 0;
    return static_cast<std::uint16_t>(PortNumber(text).value_or(0));
  };
  entry.IPVersion = version;
  if (version == 4) {
    tIPv4SocketPair& pair = entry.IPv4SocketPair;
    const auto address = [&](const std::string& text, const std::string& shownText, tIPv4Address& target) {
      if (sameVersion && text == shownText) return;  // unchanged: keeps its prefix length
      target.setValueFromString(text, 32);           // 0.0.0.0/32 for a text that is no address
    };
    address(c.SourceIP, shown_.SourceIP, pair.Source.IPAddress);
    address(c.DestinationIP, shown_.DestinationIP, pair.Destination.IPAddress);
    pair.Source.Port = port(c.SourcePort, pair.Source.Port);
    pair.Destination.Port = port(c.DestinationPort, pair.Destination.Port);
    // Checked before narrowing: 65537 reads as 0, not as the 1 a bare cast would give.
    entry.IPID = static_cast<std::uint16_t>(c.IPID >= 0 && c.IPID <= static_cast<int>(kMaxIPID) ? c.IPID : 0);
  } else {
    tIPv6SocketPair& pair = entry.IPv6SocketPair;
    const auto address = [&](const std::string& text, const std::string& shownText, tIPv6Address& target) {
      if (sameVersion && text == shownText) return;
      // Reset first, so a text that is no IPv6 address yields the default address and not the
      // remembered one.
      target = tIPv6Address{};
      if (IsIPv6AddressText(text)) target.setValueFromString(text, 64);
    };
    address(c.SourceIP, shown_.SourceIP, pair.Source.IPAddress);
    address(c.DestinationIP, shown_.DestinationIP, pair.Destination.IPAddress);
    pair.Source.Port = port(c.SourcePort, pair.Source.Port);
    pair.Destination.Port = port(c.DestinationPort, pair.Destination.Port);
    entry.IPID = keepHidden ? entry.IPID : 0;
  }
  entry.Layer4Protocol = protocol;
  // An enabled field follows its text, with empty read as 0. A disabled one keeps the number
  // already in entry under keepHidden, so a UDP entry's number survives a comment edit.
  if (states.Sequence)
    entry.TCPSequenceNumber = c.TCPSequence.empty() ? 0 : WholeNumber(c.TCPSequence, 0, 4'294'967'295u).value_or(0);
  else if (!keepHidden)
    entry.TCPSequenceNumber = 0;
  entry.RuleDetails.Comment = c.FrameComment;
  return entry;
}

}  // namespace vvd::desktop
