#pragma once
// Reading Snort alerts: the text alert log ("full" alert format), the Unified2 binary format,
// and telling the two apart by a file's first bytes.
//
// Text alert log. An alert begins at a line starting with "[**] [" and ends at the next blank
// line or the end of the lines; a new header before the blank line drops the alert begun (the
// second one is kept). Lines within an alert are read by their number (1: header with gid,
// sid, revision and rule name; 2: classification and priority; 3: time, source and
// destination; 4: protocol, TTL, ID, IpLen, DgmLen; 5: TCP flags, sequence, acknowledgement
// and window, or ICMP type, code and echo sequence; 6: the cross reference); lines 7 and later
// and lines outside alerts are ignored. Numbers are read leniently; a field that does not
// read keeps its value. The time "mm/dd-hh:nn:ss.uuuuuu" is taken in the year 1970 (the log
// carries none), or in the year of a third date field ("mm/dd/yy", 2000 + yy for two digits).
// A date or time that is no calendar date or time of day raises ConversionError
// "Error: Invalid alert time "<text>" in line <n> (tSnortAlertParser.ReadTextAlerts)"; the
// alerts before it are kept in the list.
//
// Unified2. A sequence of records: an 8-byte header (type, body length; big-endian like every
// number) and the body. Every read is bounded by the body, and the next record always starts
// at record start + 8 + body length, whatever the body held.
//   - Types 7 (IPv4 event), 72 (IPv6 event), 104 and 105 (the same with MPLS label and VLAN
//     id after them) each give one alert: signature id (and the rule's name from the rule
//     dictionary), time, IP version, addresses, protocol (1 ICMP, 6 TCP, 17 UDP, else
//     unknown), ports or ICMP type and code.
//   - Type 2 (packet): when the packet belongs to an event read before (same sensor and event
//     id) that has no packet yet, the packet is decoded (up to layer 4) into that event's
//     alert: addresses, ports, TTL, identification, header and total length, TCP sequence,
//     acknowledgement, window and flags, ICMP type, code and echo sequence. Any other packet
//     adds nothing. At most 65,535 bytes of a packet are decoded.
//   - Type 110 (extra data) is skipped.
//   - Any other type, a body too short for its type and a record cut by the end of the bytes
//     end the reading with the failure mark and a warning text; the alerts read so far stay.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "filters/snort_alerts.h"

namespace vvd {

// Progress of a reader: position and total (lines, or bytes); false asks the reader to stop.
using tSnortReadProgress = std::function<bool(std::uint64_t Position, std::uint64_t Total)>;

// The format by the first bytes of a file: "[**]" (after a UTF-8 byte-order mark, or as UTF-16
// text after its mark) text alerts; three zero bytes and a Unified2 record type (2, 7, 72, 104,
// 105, 110) Unified2; anything else, also fewer than 4 bytes, unknown.
tSnortAlertFileFormat DetectSnortAlertFormat(std::span<const std::uint8_t> FirstBytes) noexcept;
// How many leading bytes DetectSnortAlertFormat looks at, at most.
inline constexpr std::size_t kSnortFormatProbeSize = 12;

// Whether the first bytes begin with a line of Snort's one-line "fast" alert format
// ("mm/dd-hh:nn:ss.uuuuuu  [**] [gid:sid:rev] message [**] ... {TCP} a:p -> b:q", the date
// also as "mm/dd/yy"), which is not read: said by name instead of reading nothing.
bool LooksLikeSnortFastAlerts(std::span<const std::uint8_t> FirstBytes) noexcept;
// How many leading bytes LooksLikeSnortFastAlerts looks at, at most (the start of a line).
inline constexpr std::size_t kSnortFastProbeSize = 256;

// Appends the alerts of the lines of a text alert log (without line breaks) to Alerts.
// Returns false when Progress asked to stop.
bool ReadSnortTextAlerts(const std::vector<std::string>& Lines, tSnortAlertList& Alerts,
                         const tSnortReadProgress& Progress = {});

struct tUnified2ReadResult {
  bool Failure = false;       // an unknown record type, a damaged or cut record ended the reading
  std::string Warning;        // what ended it, for the log and the user
  std::uint64_t RecordsRead = 0;
  bool Stopped = false;       // Progress asked to stop
};

// Appends the alerts of the Unified2 bytes to Alerts, naming rules from Rules.
tUnified2ReadResult ReadUnified2Alerts(std::span<const std::uint8_t> Bytes, const tSnortRuleDictionary& Rules,
                                       tSnortAlertList& Alerts, const tSnortReadProgress& Progress = {});

}  // namespace vvd
