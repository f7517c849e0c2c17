#pragma once
// What the metadata entry dialog ("Edit MetaData") decides, apart from its widgets: the dialog
// reads its controls into MetadataEditorControls and shows what MetadataEditorState answers
// (enabled fields, invalid fields with their reasons, "&Okay").
//
// Field states: "IPv4" enables the IP identification, "IPv6" disables it; "Any" and "TCP"
// enable the ports and the TCP sequence, "UDP" the ports only, "ICMP" neither.
//
// Validation (enabled fields only): both addresses IPv4 texts for "IPv4", IPv6 texts for
// "IPv6"; each port a whole number 1 to 65,535; the TCP sequence empty (read as 0) or a whole
// number 0 to 4,294,967,295; the IP identification 0 to 65,535.
//
// Editing keeps what the dialog does not show. Writing an entry (setDataEntry) remembers it,
// and reading (DataEntry) starts from it and sets only the shown fields: IP version, the
// addresses and ports of that version's socket pair, IP identification, sequence number,
// protocol and comment. The rule details (sid, classification, priority), time stamp, TCP flags
// and the other version's pair stay, so editing the comment of an imported Snort entry keeps
// its key. A field the chosen version and protocol disable reads as 0 for a new entry; while the
// version and protocol are those of the remembered entry it keeps the entry's value (the ports
// of an ICMP alert carry its type and code, and belong to its key). An address whose text was
// not changed keeps its prefix length. Clear forgets the entry.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dialogs/filter_editor_state.h"
#include "filters/metadata_entry.h"

namespace vvd::desktop {

// Items of "IP Version:" and "Layer4 Protocol:".
inline constexpr std::array<std::string_view, 2> kMetadataIPVersionItems{"IPv4", "IPv6"};
inline constexpr std::array<std::string_view, 4> kMetadataProtocolItems{"Any", "TCP", "UDP", "ICMP"};

struct MetadataEditorControls {
  int IPVersion = 0;  // item: 0 "IPv4", 1 "IPv6"
  std::string SourceIP;
  std::string SourcePort;
  std::string DestinationIP;
  std::string DestinationPort;
  int IPID = 0;  // the up-down's value
  std::string TCPSequence;
  int L4Protocol = 0;  // item of kMetadataProtocolItems
  std::string FrameComment;

  friend bool operator==(const MetadataEditorControls&, const MetadataEditorControls&) = default;
};

struct MetadataFieldStates {
  bool IPID = true;
  bool Ports = true;
  bool Sequence = true;
  friend bool operator==(const MetadataFieldStates&, const MetadataFieldStates&) = default;
};

class MetadataEditorState {
public:
  static constexpr std::uint32_t kMaxIPID = 65535;

  const MetadataEditorControls& Controls() const noexcept { return controls_; }
  MetadataEditorControls& Controls() noexcept { return controls_; }
  void setControls(MetadataEditorControls Controls) { controls_ = std::move(Controls); }

  MetadataFieldStates FieldStates() const noexcept;
  std::vector<FieldProblem> Validate() const;
  bool OkayEnabled() const { return Validate().empty(); }
  std::string ProblemOf(std::string_view Control) const;

  // "IPv4"; addresses, ports, sequence emptied, IP identification 0; protocol and comment kept;
  // the remembered entry forgotten.
  void Clear();
  // Shows the entry and remembers it.
  void setDataEntry(const tMetaDataEntry& Entry);
  // The entry the dialog shows (see above); raises nothing.
  tMetaDataEntry DataEntry() const;

private:
  MetadataEditorControls controls_;
  std::optional<tMetaDataEntry> remembered_;
  MetadataEditorControls shown_;
};

}  // namespace vvd::desktop
