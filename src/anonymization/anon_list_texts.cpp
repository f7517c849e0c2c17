#include "anonymization/anon_list_texts.h"

#include <array>

#include "base/lenient_number.h"
#include "base/strict_number.h"
#include "base/text_checks.h"
#include "base/windows1252.h"
#include "storage/conversation_storage.h"

namespace vvd::anon {
namespace {

std::uint16_t Low16(std::int64_t value) noexcept { return static_cast<std::uint16_t>(value & 0xFFFF); }

std::string DefinedByText(bool definedBy) { return definedBy ? "Automatic" : "User Input"; }

// Fields 1 to count of a line split at ","; a missing field is empty, nothing is trimmed; the
// number of fields the line really has comes back in present.
template <std::size_t count>
std::array<std::string_view, count> SplitFields(std::string_view line, std::size_t& present) {
  std::array<std::string_view, count> fields{};
  present = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    const std::string_view field =
        line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (present < count) fields[present] = field;
    ++present;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

tIPv6Address IPv6WithPrefix(std::string_view text, std::uint8_t prefixLength) {
  tIPv6Address address;
  address.setValueFromString(text, prefixLength);
  return address;
}

tIPv4Address IPv4WithPrefix32(std::string_view text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

tIPv4Address IPv4FromCIDR(std::string_view text) {
  tIPv4Address address;
  address.setValueFromCIDRString(text);
  return address;
}

tIPv6Address IPv6FromSlashed(std::string_view text) {
  tIPv6Address address;
  address.setValueFromStringWithMask(text);
  return address;
}

tIPSocket SocketFromText(std::string_view text) {
  tIPSocket socket;
  socket.initialize(text);
  return socket;
}


}  // namespace

// ---- Rows from dialog texts -------------------------------------------------------------------

tMACReplacementNode ReadMACRow(std::string_view original, std::string_view replacement) {
  return {ReadMACText(original), ReadMACText(replacement), false};
}

tIPv4ReplacementNode ReadIPv4Row(std::string_view original, std::string_view replacement) {
  return {IPv4WithPrefix32(original), IPv4WithPrefix32(replacement), false};
}

tIPv4SubnetReplacementNode ReadIPv4SubnetRow(std::string_view original, std::string_view replacement) {
  return {IPv4FromCIDR(original), IPv4FromCIDR(replacement)};
}

tIPv6ReplacementNode ReadIPv6Row(std::string_view original, std::string_view replacement) {
  return {IPv6WithPrefix(original, 64), IPv6WithPrefix(replacement, 64), false};
}

tIPv6SubnetReplacementNode ReadIPv6SubnetRow(std::string_view original, std::string_view replacement) {
  return {IPv6FromSlashed(original), IPv6FromSlashed(replacement)};
}

tWordPair ReadNumberRow(std::string_view original, std::string_view replacement) {
  tWordPair row;
  row.Value1 = Low16(StrictToInt32(original));
  row.Value2 = Low16(StrictToInt32(replacement));
  return row;
}

tSocketReplacementNode ReadSocketRow(std::string_view original, std::string_view replacement) {
  tSocketReplacementNode row;
  row.Sockets.Source = SocketFromText(original);
  row.Sockets.Destination = SocketFromText(replacement);
  return row;
}

bool SocketSeenInCapture(const tConversationStorage& store, std::uint8_t protocol,
                         const tSocketReplacementNode& row) {
  return store.GetSocketEntry(protocol, row.Sockets.Source).UseCount != 0;
}

// ---- Row texts -----------------------------------------------------------------------------

std::pair<std::string, std::string> RowTexts(const tMACReplacementNode& row) {
  return {MACText(row.Original), MACText(row.Replacement)};
}
std::pair<std::string, std::string> RowTexts(const tIPv4ReplacementNode& row) {
  return {row.Original.ValueAsString(), row.Replacement.ValueAsString()};
}
std::pair<std::string, std::string> RowTexts(const tIPv4SubnetReplacementNode& row) {
  return {row.Original.ValueAsCIDRString(), row.Replacement.ValueAsCIDRString()};
}
std::pair<std::string, std::string> RowTexts(const tIPv6ReplacementNode& row) {
  return {row.Original.ValueAsString(), row.Replacement.ValueAsString()};
}
std::pair<std::string, std::string> RowTexts(const tIPv6SubnetReplacementNode& row) {
  return {row.Original.ValueAsSlashedNotationString(), row.Replacement.ValueAsSlashedNotationString()};
}
std::pair<std::string, std::string> RowTexts(const tWordPair& row) {
  return {std::to_string(row.Value1), std::to_string(row.Value2)};
}
std::pair<std::string, std::string> RowTexts(const tSocketReplacementNode& row) {
  return {SocketText(row.Sockets.Source), SocketText(row.Sockets.Destination)};
}
std::pair<std::string, std::string> RowTexts(const tStringReplacementNode& row) {
  return {Windows1252ToUTF8(row.Strings.original), Windows1252ToUTF8(row.Strings.replacement)};
}

// ---- Cells -----------------------------------------------------------------------------------

std::vector<std::string> AnonListColumns(tAnonList list) {
  switch (list) {
    case tAnonList::MAC: return {"Original MAC", "Replacement MAC", "Defined By"};
    case tAnonList::VLAN: return {"Original VLAN ID", "Replacement ID"};
    case tAnonList::IPv4Address: return {"Original IP", "Replacement", "Defined by"};
    case tAnonList::IPv4Subnet: return {"Original Subnet", "Replacement Subnet"};
    case tAnonList::IPv6Address: return {"Original IP", "Replacement", "Defined By"};
    case tAnonList::IPv6Subnet: return {"Original Prefix", "Replacement Prefix"};
    case tAnonList::TCPPort:
    case tAnonList::UDPPort: return {"Original Port", "Replacement Port"};
    case tAnonList::TCPSocket:
    case tAnonList::UDPSocket: return {"Original IP", "Original Port", "Replacement IP", "Replacement Port"};
    case tAnonList::Payload: return {"Original String", "Replacement String", "Delta"};
    case tAnonList::SSID: return {"Original SSID", "Replacement SSID"};
  }
  return {};
}

namespace {

template <typename Row>
std::string PairCell(const Row& row, int column) {
  auto texts = RowTexts(row);
  if (column == 0) return std::move(texts.first);
  if (column == 1) return std::move(texts.second);
  return {};
}

template <typename Row>
std::string AddressCell(const Row& row, int column) {
  if (column == 2) return DefinedByText(row.DefinedBy);
  return PairCell(row, column);
}

}  // namespace

std::string CellText(tAnonList, const tMACReplacementNode& row, int column) { return AddressCell(row, column); }
std::string CellText(tAnonList, const tIPv4ReplacementNode& row, int column) { return AddressCell(row, column); }
std::string CellText(tAnonList, const tIPv4SubnetReplacementNode& row, int column) { return PairCell(row, column); }
std::string CellText(tAnonList, const tIPv6ReplacementNode& row, int column) { return AddressCell(row, column); }
std::string CellText(tAnonList, const tIPv6SubnetReplacementNode& row, int column) { return PairCell(row, column); }
std::string CellText(tAnonList, const tWordPair& row, int column) { return PairCell(row, column); }

std::string CellText(tAnonList, const tSocketReplacementNode& row, int column) {
  switch (column) {
    case 0: return row.Sockets.Source.IPAddress.ValueAsString();
    case 1: return std::to_string(row.Sockets.Source.Port);
    case 2: return row.Sockets.Destination.IPAddress.ValueAsString();
    case 3: return std::to_string(row.Sockets.Destination.Port);
    default: return {};
  }
}

std::string CellText(tAnonList, const tStringReplacementNode& row, int column) {
  if (column == 2) {
    if (row.Strings.original.empty() && row.Strings.replacement.empty()) return {};
    return std::to_string(row.LengthDelta);
  }
  return PairCell(row, column);
}

bool IsEditableColumn(tAnonList list, int column) {
  switch (list) {
    case tAnonList::MAC:
    case tAnonList::IPv4Address:
    case tAnonList::IPv6Address:
    case tAnonList::Payload:
    case tAnonList::SSID: return column == 0 || column == 1;
    case tAnonList::TCPSocket:
    case tAnonList::UDPSocket: return column >= 0 && column <= 3;
    default: return column == 0 || column == 1;
  }
}

namespace {

template <typename Address>
void SetSide(Address& original, Address& replacement, int column, const Address& value) {
  (column == 0 ? original : replacement) = value;
}

}  // namespace

tCellEdit EditCell(tAnonList, tMACReplacementNode& row, int column, std::string_view text) {
  if ((column != 0 && column != 1) || !IsListMACText(text)) return tCellEdit::Refused;
  SetSide(row.Original, row.Replacement, column, ReadMACText(text));
  return tCellEdit::Changed;
}

tCellEdit EditCell(tAnonList, tIPv4ReplacementNode& row, int column, std::string_view text) {
  if ((column != 0 && column != 1) || !IsIPv4Text(text)) return tCellEdit::Refused;
  SetSide(row.Original, row.Replacement, column, IPv4WithPrefix32(text));
  row.DefinedBy = false;
  return tCellEdit::Changed;
}

tCellEdit EditCell(tAnonList, tIPv4SubnetReplacementNode& row, int column, std::string_view text) {
  if ((column != 0 && column != 1) || !IsIPv4CIDRText(text)) return tCellEdit::Refused;
  SetSide(row.Original, row.Replacement, column, IPv4FromCIDR(text));
  return tCellEdit::Changed;
}

tCellEdit EditCell(tAnonList, tIPv6ReplacementNode& row, int column, std::string_view text) {
  if ((column != 0 && column != 1) || !IsIPv6Text(text)) return tCellEdit::Refused;
  SetSide(row.Original, row.Replacement, column, IPv6WithPrefix(text, 64));
  row.DefinedBy = false;
  return tCellEdit::Changed;
}

tCellEdit EditCell(tAnonList, tIPv6SubnetReplacementNode& row, int column, std::string_view text) {
  if ((column != 0 && column != 1) || !IsIPv6PrefixText(text)) return tCellEdit::Refused;
  SetSide(row.Original, row.Replacement, column, IPv6FromSlashed(text));
  return tCellEdit::Changed;
}

tCellEdit EditCell(tAnonList list, tWordPair& row, int column, std::string_view text) {
  const std::int64_t minimum = list == tAnonList::VLAN ? 0 : 1;
  const std::int64_t maximum = list == tAnonList::VLAN ? kMaxVLANID : kMaxPort;
  if ((column != 0 && column != 1) || !IsWholeNumberText(text, minimum, maximum)) return tCellEdit::Refused;
  const auto value = static_cast<std::uint16_t>(StrictToInt32(text));
  (column == 0 ? row.Value1 : row.Value2) = value;
  return tCellEdit::Changed;
}

tCellEdit EditCell(tAnonList, tSocketReplacementNode&, int, std::string_view) { return tCellEdit::Ignored; }

tCellEdit EditCell(tAnonList, tStringReplacementNode& row, int column, std::string_view text) {
  if (column != 0 && column != 1) return tCellEdit::Ignored;
  (column == 0 ? row.Strings.original : row.Strings.replacement) = UTF8ToWindows1252(text);
  row.LengthDelta = static_cast<std::int32_t>(row.Strings.getLengthDelta());
  return tCellEdit::Changed;
}

// ---- List files --------------------------------------------------------------------------

std::string_view GetListExportHeader(tAnonList list) noexcept {
  if (list == tAnonList::TCPSocket || list == tAnonList::UDPSocket) {
    return "# IPVersion,Original IP,Original Port,Replacement Port";
  }
  return "# Original,Replacement";
}

namespace {

template <typename Row>
std::string PairLine(const Row& row) {
  auto texts = RowTexts(row);
  return texts.first + "," + texts.second;
}

}  // namespace

std::string GetListExportLine(tAnonList, const tMACReplacementNode& row) { return PairLine(row); }
std::string GetListExportLine(tAnonList, const tIPv4ReplacementNode& row) { return PairLine(row); }
std::string GetListExportLine(tAnonList, const tIPv4SubnetReplacementNode& row) { return PairLine(row); }
std::string GetListExportLine(tAnonList, const tIPv6ReplacementNode& row) { return PairLine(row); }
std::string GetListExportLine(tAnonList, const tIPv6SubnetReplacementNode& row) { return PairLine(row); }
std::string GetListExportLine(tAnonList, const tWordPair& row) { return PairLine(row); }

std::string GetListExportLine(tAnonList, const tSocketReplacementNode& row) {
  const tIPSocket& original = row.Sockets.Source;
  const tIPSocket& replacement = row.Sockets.Destination;
  std::string line = original.IPAddress.IPVersion == 4 ? "4," : "6,";
  line += original.IPAddress.ValueAsString() + "," + std::to_string(original.Port) + ",";
  line += replacement.IPAddress.ValueAsString() + "," + std::to_string(replacement.Port);
  return line;
}

namespace {

template <typename Row, typename Check, typename Read>
bool ImportPair(std::string_view line, Row& out, Check check, Read read) {
  std::size_t present = 0;
  const auto fields = SplitFields<5>(line, present);
  if (!check(fields[0]) || !check(fields[1])) return false;
  out = read(fields[0], fields[1]);
  return true;
}

}  // namespace

bool ImportListLine(tAnonList, std::string_view line, const tConversationStorage*, tMACReplacementNode& out) {
  return ImportPair(line, out, IsListMACText, ReadMACRow);
}

bool ImportListLine(tAnonList, std::string_view line, const tConversationStorage*, tIPv4ReplacementNode& out) {
  return ImportPair(line, out, [](std::string_view t) { return IsIPv4Text(t); }, ReadIPv4Row);
}

bool ImportListLine(tAnonList, std::string_view line, const tConversationStorage*, tIPv4SubnetReplacementNode& out) {
  return ImportPair(line, out, IsIPv4CIDRText, ReadIPv4SubnetRow);
}

bool ImportListLine(tAnonList, std::string_view line, const tConversationStorage*, tIPv6ReplacementNode& out) {
  return ImportPair(line, out, IsIPv6Text, ReadIPv6Row);
}

bool ImportListLine(tAnonList, std::string_view line, const tConversationStorage*, tIPv6SubnetReplacementNode& out) {
  return ImportPair(line, out, IsIPv6PrefixText, ReadIPv6SubnetRow);
}

bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage*, tWordPair& out) {
  std::size_t present = 0;
  const auto fields = SplitFields<5>(line, present);
  // Values outside the kind's range are refused rather than cut to 16 bits: "70000,80" would
  // otherwise map port 4464.
  const std::int64_t maximum = list == tAnonList::VLAN ? kMaxVLANID : kMaxPort;
  const std::int64_t n1 = ReadLenientInt64(fields[0]).value;
  const std::int64_t n2 = ReadLenientInt64(fields[1]).value;
  if (n1 < 1 || n2 < 1 || n1 > maximum || n2 > maximum) return false;
  out.Value1 = static_cast<std::uint16_t>(n1);
  out.Value2 = static_cast<std::uint16_t>(n2);
  return true;
}

bool ImportListLine(tAnonList list, std::string_view line, const tConversationStorage* store,
                    tSocketReplacementNode& out) {
  std::size_t present = 0;
  const auto fields = SplitFields<5>(line, present);
  if (present != 5 || (fields[0] != "4" && fields[0] != "6")) return false;
  const bool version4 = fields[0] == "4";
  const auto isAddress = [version4](std::string_view text) {
    return version4 ? IsIPv4Text(text) : IsIPv6Text(text);
  };
  const auto isPort = [](std::string_view text) { return IsWholeNumberText(text, 0, kMaxPort); };
  if (!isAddress(fields[1]) || !isPort(fields[2]) || !isAddress(fields[3]) || !isPort(fields[4])) return false;
  out = tSocketReplacementNode{};
  out.Sockets.Source.IPAddress.setValueFromString(fields[1], 0);
  out.Sockets.Source.Port = static_cast<std::uint16_t>(StrictToInt32(fields[2]));
  out.Sockets.Destination.IPAddress.setValueFromString(fields[3], 0);
  out.Sockets.Destination.Port = static_cast<std::uint16_t>(StrictToInt32(fields[4]));
  if (list == tAnonList::TCPSocket) {
    out.SeenInCapture = store == nullptr || !store->HasRecords() || SocketSeenInCapture(*store, 6, out);
  }
  return true;
}

std::string ImportLineErrorText(std::size_t lineNumber) {
  return "Error: cannot parse line #" + std::to_string(lineNumber) + ",aborting";
}

std::vector<std::string> SplitFileLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(Windows1252ToUTF8(line));
    start = next;
  }
  return lines;
}

// ---- Strings file ------------------------------------------------------------------------

namespace {

std::string EscapeCommas(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == ',') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string WriteStringsFile(const std::vector<tStringReplacementNode>& rows) {
  std::string text = "# Original,Replacement\r\n";
  for (const tStringReplacementNode& row : rows) {
    const std::string original = EscapeCommas(row.Strings.original);
    if (IsBlank(original)) continue;
    text += original + "," + EscapeCommas(row.Strings.replacement) + "\r\n";
  }
  return text;
}

std::vector<tStringReplacementNode> ReadStringsFile(std::string_view bytes) {
  std::vector<tStringReplacementNode> rows;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('#') != std::string_view::npos) continue;
    std::array<std::string, 2> fields;
    std::size_t field = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\' && i + 1 < line.size() && line[i + 1] == ',') {
        if (field < fields.size()) fields[field] += ',';
        ++i;
      } else if (c == ',') {
        ++field;
      } else if (field < fields.size()) {
        fields[field] += c;
      }
    }
    rows.push_back(MakeStringRow(std::move(fields[0]), std::move(fields[1])));
  }
  return rows;
}

}  // namespace vvd::anon
