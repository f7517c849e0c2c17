#pragma once
// The columns of the summary's lists: per list, each column's header, the text a row shows in
// it and how rows sort by it. Plain functions of a row and the number format; the list models
// and the CSV export use them, so a copied or exported cell reads as the list shows it.
//
// Sorting: numbers, byte counts and rates by value; addresses by their comparers (IPv4 before
// IPv6); "Duration" by the length of time and "First Seen" by the time stamp (so 100 hours
// come after 99 hours and dates sort across days in any locale; the shown texts are
// unchanged); the UDP list puts rows without a duration or response delta first; "Status" and
// "Flags" by their texts, letter case ignored. Each sortable value becomes a SortKey once per
// sort; a text column names a value that determines its text (TextDomain), so that a sort
// over a million rows makes each distinct text once.
#include <array>
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/summary_rows.h"
#include "desktop/summary/number_format.h"

namespace vvd::desktop {

// Compared word by word from the first.
struct SortKey {
  std::array<std::uint64_t, 4> Words{};
  friend constexpr auto operator<=>(const SortKey&, const SortKey&) = default;
};

SortKey NumberKey(std::int64_t value) noexcept;
SortKey RealKey(double value) noexcept;
SortKey AddressKey(const tMACAddress& address) noexcept;
SortKey AddressKey(const tIPv4Address& address) noexcept;
SortKey AddressKey(const tIPv6Address& address) noexcept;
SortKey AddressKey(const tIPAddress& address) noexcept;
// The length of time a duration text ("hh:mm:ss.nnnnnnnnn", "-" in front when negative)
// stands for; a text of another form sorts first.
SortKey DurationKey(std::string_view durationText) noexcept;

template <class Row>
struct SummaryColumn {
  std::string_view Header;
  std::string (*Text)(const Row& row, const NumberFormat& format);
  // Null for a column sorted by its text.
  SortKey (*Key)(const Row& row);
  // Text columns: rows with equal values show equal texts.
  std::uint64_t (*TextDomain)(const Row& row);
  bool RightAligned;
};

// The columns of each list, in column order.
template <class Row>
std::span<const SummaryColumn<Row>> SummaryColumns();
template <>
std::span<const SummaryColumn<tMACEndpointTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tIPv4EndpointTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tIPv6EndpointTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tMACConversationTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tIPv4ConversationTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tIPv6ConversationTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tTCPConversationTreeEntry>> SummaryColumns();
template <>
std::span<const SummaryColumn<tUDPConversationTreeEntry>> SummaryColumns();

// The headers of the name-resolution list, which is never filled.
std::span<const std::string_view> NameResolutionColumnHeaders();

// The text of a cell; empty for a column outside the list. A parent row (aggregated TCP view)
// shows its two addresses only.
template <class Row>
std::string CellText(const Row& row, int column, const NumberFormat& format) {
  const auto columns = SummaryColumns<Row>();
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return {};
  const SummaryColumn<Row>& definition = columns[static_cast<std::size_t>(column)];
  if constexpr (requires { row.IsParent; }) {
    if (row.IsParent && definition.Header != "Address A" && definition.Header != "Address B") return {};
  }
  return definition.Text(row, format);
}

// The text of a cell as the CSV export writes it (the format says how counts and MAC
// addresses read): every column of a parent row too, its unset fields giving the zero values.
template <class Row>
std::string ExportCellText(const Row& row, int column, const NumberFormat& format) {
  const auto columns = SummaryColumns<Row>();
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return {};
  return columns[static_cast<std::size_t>(column)].Text(row, format);
}

// Texts compared without regard to the letter case of A to Z, byte by byte otherwise.
int CompareTextCaseless(std::string_view a, std::string_view b) noexcept;

// -1, 0 or 1 as the list sorts the two rows by the column (ascending); 0 outside the list.
template <class Row>
int CompareRows(const Row& a, const Row& b, int column) {
  const auto columns = SummaryColumns<Row>();
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return 0;
  const SummaryColumn<Row>& definition = columns[static_cast<std::size_t>(column)];
  if (definition.Key == nullptr) {
    const NumberFormat format;  // text columns do not depend on the locale
    return CompareTextCaseless(definition.Text(a, format), definition.Text(b, format));
  }
  const SortKey x = definition.Key(a);
  const SortKey y = definition.Key(b);
  return x < y ? -1 : (x == y ? 0 : 1);
}

// The cell texts of the IPv4, IPv6 and TCP conversation lists: the list shows them and the
// copy-cell command copies them, so the copied text is the one shown.
inline std::string IPv4ConversationCellText(const tIPv4ConversationTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}
inline std::string IPv6ConversationCellText(const tIPv6ConversationTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}
inline std::string TCPConversationCellText(const tTCPConversationTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}

// The get-text handler of each list: a row and a column number give the cell text.
inline std::string onVSTMACEndPointsGetText(const tMACEndpointTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}
inline std::string onVSTIPv4EndpointsGetText(const tIPv4EndpointTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}
inline std::string onVSTIPv6EndpointsGetText(const tIPv6EndpointTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}
inline std::string onVSTMACConversationsGetText(const tMACConversationTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}
inline std::string onIPv4ConversationsGetText(const tIPv4ConversationTreeEntry& row, int column, const NumberFormat& format) {
  return IPv4ConversationCellText(row, column, format);
}
inline std::string onVSTIPv6ConversationsGetText(const tIPv6ConversationTreeEntry& row, int column, const NumberFormat& format) {
  return IPv6ConversationCellText(row, column, format);
}
inline std::string onTCPConversationsGetText(const tTCPConversationTreeEntry& row, int column, const NumberFormat& format) {
  return TCPConversationCellText(row, column, format);
}
inline std::string onVSTUDPConversationsGetText(const tUDPConversationTreeEntry& row, int column, const NumberFormat& format) {
  return CellText(row, column, format);
}

// The get-text handler of the list whose rows are of type Row.
template <class Row>
std::string ListGetText(const Row& row, int column, const NumberFormat& format) {
  if constexpr (std::is_same_v<Row, tMACEndpointTreeEntry>) return onVSTMACEndPointsGetText(row, column, format);
  else if constexpr (std::is_same_v<Row, tIPv4EndpointTreeEntry>) return onVSTIPv4EndpointsGetText(row, column, format);
  else if constexpr (std::is_same_v<Row, tIPv6EndpointTreeEntry>) return onVSTIPv6EndpointsGetText(row, column, format);
  else if constexpr (std::is_same_v<Row, tMACConversationTreeEntry>) return onVSTMACConversationsGetText(row, column, format);
  else if constexpr (std::is_same_v<Row, tIPv4ConversationTreeEntry>) return onIPv4ConversationsGetText(row, column, format);
  else if constexpr (std::is_same_v<Row, tIPv6ConversationTreeEntry>) return onVSTIPv6ConversationsGetText(row, column, format);
  else if constexpr (std::is_same_v<Row, tTCPConversationTreeEntry>) return onTCPConversationsGetText(row, column, format);
  else return onVSTUDPConversationsGetText(row, column, format);
}

}  // namespace vvd::desktop
