#pragma once
// What the filter editor ("Edit Filter") decides, apart from its widgets: the dialog reads its
// controls into FilterEditorControls, hands them to FilterEditorState and shows its answers
// (which edits are enabled, which field is invalid and why, whether "&Okay" is enabled, the
// items of the protocol list, the notes on kept parts) and, on Okay, takes getFrameFilter.
//
// Groups and their parts: "Ethernet Addresses" gives the MAC part, "IP Addresses" the IPv4 or
// the IPv6 part (the text decides the family), "TCP/UDP Protocol" the port part (edits and
// protocol list) and the TCP part (flag boxes and the hidden handshake box), "ICMP Settings"
// the ICMP part, "Meta Data" the label.
//
// Match-on lists: item 0 uses the single edit (scope fsAny), 1 the source edit (fsSource), 2
// the destination edit (fsDestination), 3 both (fsBoth). Only the edits of the chosen scope
// count: the others are disabled, keep their text and are ignored, also when deciding whether
// the group makes a part at all.
//
// Validation, per group, when any edit of its scope holds text: every edit of the scope must
// hold a valid value (an empty one among them is invalid too):
//   MAC    a readable MAC text (IsReadableMACText: "00:1A:2B:3C:4D:5E", "0:1:2:3:4:5",
//          "001A2B3C4D5E");
//   IP     an IPv4 or an IPv6 address text, both edits of a pair of one family; an IPv4 address
//          only with a prefix length of 1 to 32 (the lists run "128" to "1": 10.0.0.1/64 would be
//          a filter no task file can load again);
//   port   a whole number 0 to 65,535 ("80,443" and "70000" are invalid);
// and with "Specific Types" the ICMP type must be empty or a whole number 0 to 255 (empty and
// 0 make no ICMP part). A disabled field is never invalid. Nothing is guessed: getFrameFilter
// reads only valid groups, and raises nothing.
//
// What the dialog cannot show is kept. PrepareForm remembers the filter; until clear, a group
// whose controls the user left as PrepareForm set them gives back the remembered part(s)
// exactly (and counts as valid), so PrepareForm(f) followed by getFrameFilter() gives f's key
// and label for every filter. Beyond that:
//   - a port part of a protocol other than TCP/UDP, TCP and UDP (Any from CSV socket pairs,
//     ICMP from 5-tuples, beacons and Snort alerts) is shown with an extra protocol item named by
//     Layer4ProtocolName; the protocol stays while that item is chosen;
//   - a part the dialog cannot show (a part of type ftRange, ICMP "Any", the IPv4 part of a
//     filter with an IPv6 part too: the IP edits show the IPv6 part) is kept unless the user
//     writes a part of the same kind (an address of the same family, a port, a flag, an ICMP
//     choice other than "Always"); KeptPartNote says so in the group;
//   - the ICMP code is kept whenever the result has an ICMP type part.
// clear forgets the filter.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tcp_values.h"
#include "filters/filter_model.h"

namespace vvd::desktop {

// Items of the three match-on lists.
inline constexpr int kMatchOnSingle = 0;
inline constexpr int kMatchOnSource = 1;
inline constexpr int kMatchOnDestination = 2;
inline constexpr int kMatchOnPair = 3;

// Items of "Match ICMP:".
inline constexpr int kMatchICMPAlways = 0;
inline constexpr int kMatchICMPSpecificTypes = 1;
inline constexpr int kMatchICMPNever = 2;

// The prefix-length lists hold "128", "127", ... "1": item i stands for 128 - i. A length the
// lists do not hold (0) has no item (-1), and no item reads as 0.
int PrefixLengthOfMaskItem(int item) noexcept;
int MaskItemOfPrefixLength(int length) noexcept;

// Which edits of a group a match-on item enables (the prefix lists follow their IP edits).
struct GroupEnabling {
  bool Single = false;
  bool Source = false;
  bool Destination = false;
  friend bool operator==(const GroupEnabling&, const GroupEnabling&) = default;
};
GroupEnabling EnablingOfMatchOn(int matchOnItem) noexcept;

// The controls as plain values (list items by index, prefix lists as prefix lengths).
struct FilterEditorControls {
  int EthernetMatchOn = kMatchOnSingle;
  std::string MAC;
  std::string SourceMAC;
  std::string DestinationMAC;

  int IPMatchOn = kMatchOnSingle;
  std::string IPAddress;
  std::string SourceIPAddress;
  std::string DestinationIPAddress;
  int IPPrefixLength = 32;
  int SourceIPPrefixLength = 32;
  int DestinationIPPrefixLength = 32;

  int PortsMatchOn = kMatchOnSingle;
  std::string Port;
  std::string SourcePort;
  std::string DestinationPort;
  int PortProtocol = 0;  // item of ProtocolItems()
  tTCPFlagSet Flags;     // SYN, ACK, FIN, RST, PSH, URG, ECN, CWR boxes
  bool TCPHandshake = false;

  int MatchICMP = kMatchICMPAlways;
  std::string ICMPType;

  std::string FilterLabel;

  friend bool operator==(const FilterEditorControls&, const FilterEditorControls&) = default;
};

// A field that keeps "&Okay" disabled: the control's object name and why.
struct FieldProblem {
  std::string Control;
  std::string Reason;
  friend bool operator==(const FieldProblem&, const FieldProblem&) = default;
};

enum class FilterEditorGroup : std::uint8_t { Ethernet, IP, Ports, ICMP };

class FilterEditorState {
public:
  FilterEditorState() = default;

  const FilterEditorControls& Controls() const noexcept { return controls_; }
  FilterEditorControls& Controls() noexcept { return controls_; }
  void setControls(FilterEditorControls Controls) { controls_ = std::move(Controls); }

  // Every list to its first item, prefix lists to 32, every edit empty, boxes unchecked; the
  // remembered filter is forgotten.
  void clear();
  // Mode 1: the three match-on lists to their fourth item and the protocol "TCP"; mode 0:
  // match-on lists to their first item, prefix lists to 32, protocol "TCP/UDP"; others nothing.
  void PresetFilterSettings(std::uint8_t Mode);
  // clear, then shows the filter's single parts and remembers it (see above).
  void PrepareForm(const tFrameFilter& Filter);

  // The filter the dialog shows; the working values (record type, sightings) are those of an
  // initialised filter.
  tFrameFilter getFrameFilter() const;

  // The invalid fields, in the order of the dialog; empty when "&Okay" may be pressed.
  std::vector<FieldProblem> Validate() const;
  bool OkayEnabled() const { return Validate().empty(); }
  // The reason a control is invalid; empty when it is valid.
  std::string ProblemOf(std::string_view Control) const;

  // "TCP/UDP", "TCP", "UDP", and the remembered port part's protocol when it is none of them.
  std::vector<std::string> ProtocolItems() const;
  // The protocol an item of ProtocolItems stands for.
  tLayer4Protocol ProtocolOfItem(int Item) const noexcept;

  // A line for the group when it keeps a part it cannot show; empty otherwise.
  std::string KeptPartNote(FilterEditorGroup Group) const;

private:
  // The parts of getFrameFilter, each from its group of controls (a group as PrepareForm left it
  // gives the remembered part back).
  tMACAddressFilter getMACFilter() const;
  tIPv4AddressFilter getIPv4Filter() const;
  tIPv6AddressFilter getIPv6Filter() const;
  tPortFilter getPortFilter() const;
  tTCPFilter getTCPFilter() const;
  tICMPFilter getICMPFilter() const;

  const tFrameFilter* Remembered() const noexcept { return remembered_ ? &*remembered_ : nullptr; }
  // Whether the group's controls are still as PrepareForm set them.
  bool Unchanged(FilterEditorGroup Group) const noexcept;
  bool TCPGroupUnchanged() const noexcept;
  bool HiddenIPv4() const noexcept;
  bool HiddenIPv6() const noexcept;

  FilterEditorControls controls_;
  std::optional<tFrameFilter> remembered_;
  FilterEditorControls shown_;  // the controls as PrepareForm left them
  std::optional<tLayer4Protocol> extraProtocol_;
};

}  // namespace vvd::desktop
