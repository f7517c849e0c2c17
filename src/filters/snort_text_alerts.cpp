// The Snort text alert log ("full" alert format), e.g.
//
//   [**] [1:2003:8] MS-SQL Worm propagation attempt [**]
//   [Classification: Misc Attack] [Priority: 2]
//   01/14-11:11:11.111111 10.0.0.1:1234 -> 10.0.0.2:1434
//   UDP TTL:113 TOS:0x0 ID:24837 IpLen:20 DgmLen:404
//   Len: 376
//   [Xref => http://www.securityfocus.com/bid/5310]
#include <algorithm>
#include <string>
#include <string_view>

#include "base/date_time.h"
#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/lenient_number.h"
#include "base/text_checks.h"
#include "filters/snort_alert_readers.h"

namespace vvd {

namespace {

// The second bracket opens the ids, so a line with the marker alone starts no alert.
constexpr std::string_view kHeaderStart = "[**] [";

// Gives 64 bits, so that an unsigned 32-bit value such as a sequence number fits before the caller
// casts it to the field's type.
std::int64_t Number(std::string_view text) noexcept { return LenientToInt64(text); }

// The value after the ":" of a "Name:value" field.
std::int64_t FieldValue(std::string_view field) { return Number(TextAfterToken(field, ":")); }

// Line 1: "[**] [gid:sid:rev] rule name [**]".
void ReadHeader(std::string_view line, tSnortAlert& alert) {
  // For "[**] [1:2003:8] Name [**]" the second field cut at "]" is " [1:2003:8"; the part after
  // "[" splits into gid 1, sid 2003 and revision 8.
  const std::string ids = TextAfterToken(GetDelimitedField(line, "]", 2), "[");
  alert.gid = static_cast<std::int32_t>(Number(GetDelimitedField(ids, ":", 1)));
  alert.sid = static_cast<std::int32_t>(Number(GetDelimitedField(ids, ":", 2)));
  alert.revision = static_cast<std::int32_t>(Number(GetDelimitedField(ids, ":", 3)));
  // The third field is " Name [**", which is cut at "[" and trimmed to "Name".
  alert.rulename = std::string(TrimText(TextBeforeToken(GetDelimitedField(line, "]", 3), "[")));
}

// Line 2: "[Classification: text] [Priority: n]".
void ReadClassification(std::string_view line, tSnortAlert& alert) {
  alert.classification = TextAfterToken(GetDelimitedField(line, "]", 1), "[");
  // The second field of the sample line is " [Priority: 2", which gives 2.
  alert.priority = static_cast<std::int32_t>(Number(TextAfterToken(GetDelimitedField(line, "]", 2), "[Priority: ", true)));
}

// Line 3's time "mm/dd-hh:nn:ss.uuuuuu" (or "mm/dd/yy-...").
void ReadTime(std::string_view text, std::size_t lineNumber, tSnortAlert& alert) {
  const std::string date = GetDelimitedField(text, "-", 1);
  const std::string time = GetDelimitedField(text, "-", 2);
  CivilTime civil;
  civil.month = static_cast<int>(Number(GetDelimitedField(date, "/", 1)));
  civil.day = static_cast<int>(Number(GetDelimitedField(date, "/", 2)));
  const std::string year = GetDelimitedField(date, "/", 3);
  // Without a third date field civil keeps its default year. "24" becomes 2024, while "2024" is
  // taken as it stands.
  if (!year.empty()) {
    const std::int64_t value = Number(year);
    civil.year = static_cast<int>(year.size() <= 2 ? 2000 + value : value);
  }
  civil.hour = static_cast<int>(Number(GetDelimitedField(time, ":", 1)));
  civil.minute = static_cast<int>(Number(GetDelimitedField(time, ":", 2)));
  const std::string seconds = GetDelimitedField(time, ":", 3);
  civil.second = static_cast<int>(Number(TextBeforeToken(seconds, ".")));
  const std::int64_t microseconds = Number(TextAfterToken(seconds, "."));
  // Checked before anything is stored in the timestamp. The exception leaves the alert being read
  // out of the list, since it is appended only once it has ended.
  if (!IsValidCivil(civil) || civil.year < 1 || civil.year > 9999 || microseconds < 0 || microseconds > 999'999)
    throw ConversionError("Error: Invalid alert time \"" + std::string(text) + "\" in line " + std::to_string(lineNumber) +
                          " (tSnortAlertParser.ReadTextAlerts)");
  alert.timestamp.datetime = MakeDateTime(civil);
  // 111111 microseconds become 111111000 nanoseconds; the largest accepted value, 999999000, still
  // fits 32 bits.
  alert.timestamp.nanoseconds = static_cast<std::int32_t>(microseconds * 1000);
}

// One end of line 3: an IPv4 or IPv6 socket or address; anything else sets nothing.
void ReadEnd(std::string_view text, bool source, tSnortAlert& alert) {
  // The forms with a port are tried before the bare addresses, which appear for alerts without
  // ports. The last end that is recognised decides IPVersion.
  if (IsIPv4SocketText(text)) {
    (source ? alert.IPv4SocketPair.Source : alert.IPv4SocketPair.Destination).initialize(text);
    alert.IPVersion = 4;
  } else if (IsIPv4Text(text)) {
    tIPv4Socket& socket = source ? alert.IPv4SocketPair.Source : alert.IPv4SocketPair.Destination;
    socket.initialize();
    (void)socket.IPAddress.setValueFromString(text, 32);
    alert.IPVersion = 4;
  } else if (IsIPv6SocketText(text, true)) {
    (source ? alert.IPv6SocketPair.Source : alert.IPv6SocketPair.Destination).initialize(text);
    alert.IPVersion = 6;
  } else if (IsIPv6Text(text)) {
    tIPv6Socket& socket = source ? alert.IPv6SocketPair.Source : alert.IPv6SocketPair.Destination;
    socket.initialize();
    // Read with a 64-bit mask here; SnortAlertFilterSet sets 128 on its filters so that they
    // select single hosts.
    socket.IPAddress.setValueFromString(text, 64);
    alert.IPVersion = 6;
  }
}

// Line 3: "time source -> destination".
void ReadAddresses(std::string_view line, std::size_t lineNumber, tSnortAlert& alert) {
  ReadTime(GetDelimitedField(line, " ", 1), lineNumber, alert);
  ReadEnd(GetDelimitedField(line, " ", 2), true, alert);
  ReadEnd(GetDelimitedField(line, " -> ", 2), false, alert);
}

// Line 4: "TCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60 DF".
void ReadIPLine(std::string_view line, tSnortAlert& alert) {
  const std::string protocol = UpperCaseAscii(GetDelimitedField(line, " ", 1));
  if (protocol == "UDP")
    alert.Layer4Protocol = l4UDP;
  else if (protocol == "TCP")
    alert.Layer4Protocol = l4TCP;
  else if (protocol == "ICMP" || protocol == "IPV6-ICMP")
    alert.Layer4Protocol = l4ICMP;
  alert.TTL = static_cast<std::uint8_t>(FieldValue(GetDelimitedField(line, " ", 2)));
  alert.IPID = static_cast<std::uint16_t>(FieldValue(GetDelimitedField(line, " ", 4)));
  alert.IPHdrLen = static_cast<std::int32_t>(FieldValue(GetDelimitedField(line, " ", 5)));
  alert.IPTotalLen = static_cast<std::int32_t>(FieldValue(GetDelimitedField(line, " ", 6)));
}

// Line 5: "***AP*** Seq: 0x1  Ack: 0x2  Win: 0x3  TcpLen: 20" or
// "Type:8  Code:0  ID:1   Seq:2  ECHO"; nothing for other protocols.
void ReadLayer4Line(std::string_view line, tSnortAlert& alert) {
  std::string text(line);
  // Runs of blanks shrink to one, or they would add empty fields and shift the numbers below. The
  // search resumes at the same place, so three blanks become two and then one.
  for (auto at = text.find("  "); at != std::string::npos; at = text.find("  ", at)) text.erase(at, 1);
  if (alert.Layer4Protocol == l4TCP) {
    alert.TCPFlags = TextToTCPFlagSet(GetDelimitedField(text, " ", 1));
    alert.TCPSequenceNo = static_cast<std::uint32_t>(Number(GetDelimitedField(text, " ", 3)));
    alert.TCPAcknowledge = static_cast<std::uint32_t>(Number(GetDelimitedField(text, " ", 5)));
    alert.TCPWindow = static_cast<std::uint32_t>(Number(GetDelimitedField(text, " ", 7)));
  } else if (alert.Layer4Protocol == l4ICMP) {
    alert.ICMPType = static_cast<std::uint8_t>(FieldValue(GetDelimitedField(text, " ", 1)));
    alert.ICMPCode = static_cast<std::uint8_t>(FieldValue(GetDelimitedField(text, " ", 2)));
    // Types 0 and 8 are echo reply and echo request, which carry a sequence number; in the sample
    // line it is field 4, "Seq:2".
    if (alert.ICMPType == 0 || alert.ICMPType == 8)
      alert.ICMPSequence = static_cast<std::uint16_t>(FieldValue(GetDelimitedField(text, " ", 4)));
  }
}

// Line 6: "[Xref => reference]".
void ReadReference(std::string_view line, tSnortAlert& alert) {
  alert.Reference = TextAfterToken(TextBeforeToken(line, "]"), "=> ");
}

// Number 1 has no case because ReadSnortTextAlerts reads the header itself. lineNumber counts from
// 1 in the whole log and serves the error text for a bad time.
void ReadAlertLine(std::string_view line, int number, std::size_t lineNumber, tSnortAlert& alert) {
  switch (number) {
    case 2:
      ReadClassification(line, alert);
      break;
    case 3:
      ReadAddresses(line, lineNumber, alert);
      break;
    case 4:
      ReadIPLine(line, alert);
      break;
    case 5:
      ReadLayer4Line(line, alert);
      break;
    case 6:
      ReadReference(line, alert);
      break;
    default:
      break;
  }
}

}  // namespace

bool LooksLikeSnortFastAlerts(std::span<const std::uint8_t> FirstBytes) noexcept {
  const std::string_view text(reinterpret_cast<const char*>(FirstBytes.data()),
                              std::min(FirstBytes.size(), kSnortFastProbeSize));
  // Only the first line counts; without a line break in the probe, all of its bytes do.
  const std::string_view line = text.substr(0, text.find('\n'));
  const auto digits = [&line](std::size_t at, std::size_t count) {
    if (line.size() < at + count) return false;
    for (std::size_t i = at; i < at + count; ++i)
      if (line[i] < '0' || line[i] > '9') return false;
    return true;
  };
  // "mm/dd-" or "mm/dd/yy-", then the time, then the alert's marker.
  if (!digits(0, 2) || line.size() < 6 || line[2] != '/' || !digits(3, 2)) return false;
  // at points to the character after "mm/dd". For "01/14-11" it stays 5; for "01/14/24-11" it
  // moves on to 8, and in both cases a "-" and two digits of the hour must follow.
  std::size_t at = 5;
  if (line[at] == '/' && digits(at + 1, 2)) at += 3;
  if (at >= line.size() || line[at] != '-' || !digits(at + 1, 2)) return false;
  return line.find(" [**] [", at) != std::string_view::npos;
}

// Keeps one alert in progress and appends it when it ends. The header test comes first, so a
// header inside an alert starts a new one.
bool ReadSnortTextAlerts(const std::vector<std::string>& Lines, tSnortAlertList& Alerts,
                         const tSnortReadProgress& Progress) {
  tSnortAlert alert;
  bool inAlert = false;
  int number = 0;  // of the line within the alert
  const std::uint64_t total = Lines.size();
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const std::string_view line = Lines[i];
    if (line.starts_with(kHeaderStart)) {
      alert.initialize();  // an alert not ended by a blank line is dropped
      ReadHeader(line, alert);
      inAlert = true;
      number = 1;
    } else if (inAlert) {
      // A line of blanks alone also ends the alert; later lines are ignored until the next header.
      if (TrimText(line).empty()) {
        Alerts.push_back(alert);
        inAlert = false;
      } else if (number < 6) {
        // The count stops at 6, so further lines of a long alert are passed over.
        ++number;
        ReadAlertLine(line, number, i + 1, alert);
      }
    }
    // Called for each line, ignored ones included, so the last call reports the full total. A stop
    // returns before the append below, and the unfinished alert is left out.
    if (Progress && !Progress(i + 1, total)) return false;
  }
  // The last alert may end with the lines instead of a blank one.
  if (inAlert) Alerts.push_back(alert);
  return true;
}

}  // namespace vvd
