/*
 * Builds the column tables of the summary's lists and the sort keys behind them. SummaryColumns
 * picks a table by row type; an entry pairs its text function with either a Key function or, where
 * Key is null, a TextDomain function. Keys are packed so that comparing unsigned words from the
 * first gives the wanted order, which is why signed and floating values are re-encoded before they
 * are stored. An entry's position in its table is the column number that CellText, ExportCellText
 * and CompareRows take, so moving an entry renumbers the columns after it.
 */
#include "desktop/summary/summary_columns.h"

#include <bit>
#include <cstring>

#include "base/conversation_attributes.h"
#include "base/tcp_values.h"

namespace vvd::desktop {
namespace {

// Flips the sign bit so that unsigned comparison follows signed order: -1 becomes
// 0x7FFFFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 becomes 0x8000000000000001. A plain cast
// would put negative values after the positive ones.
std::uint64_t Ordered(std::int64_t value) noexcept { return static_cast<std::uint64_t>(value) ^ (std::uint64_t{1} << 63); }

// ---- Texts ------------------------------------------------------------------------------------

std::string Grouped(std::int64_t value, const NumberFormat& format) {
  // PlainCounts is applied here, so only columns that go through this helper lose their separators
  // in the CSV export; rates and seconds call their own formatters.
  return format.PlainCounts ? std::to_string(value) : GroupedNumberText(value, format);
}
// Zero and negative counts give an empty cell. A positive count below one microsecond is still
// written, as zero with six decimals, since the digits beyond are cut off.
std::string Seconds(std::int64_t nanoseconds, const NumberFormat& format) {
  return nanoseconds < 1 ? std::string() : NanosecondsToSecondsText(nanoseconds, format);
}
std::string Mac(const tMACAddress& address, const NumberFormat& format) { return address.asString(":", !format.UpperCaseMAC); }
// The placeholder of TCP flags not set: a middle dot.
constexpr std::string_view kFlagPlaceholder = "\u00B7";

// ---- Keys -------------------------------------------------------------------------------------

SortKey TimeKey(const tFrameTimeStamp& time) noexcept {
  // Whole seconds decide and nanoseconds break ties, so two conversations that show the same date
  // and time still sort by which came first.
  SortKey key;
  key.Words[0] = Ordered(time.datetime.seconds);
  key.Words[1] = Ordered(time.nanoseconds);
  return key;
}

// Rows without a value before all others, then the value's key one tier up.
SortKey AfterEmpty(bool empty, SortKey value) noexcept {
  // An empty row gets the all-zero key, below the 1 that leads the key of a filled row; even a
  // duration text that cannot be parsed therefore sorts after the empty rows. The value's words
  // move up by one and its fourth word is dropped, so this suits only keys that use at most three
  // words, as DurationKey and NumberKey do.
  if (empty) return SortKey{};
  SortKey key;
  key.Words[0] = 1;
  key.Words[1] = value.Words[0];
  key.Words[2] = value.Words[1];
  key.Words[3] = value.Words[2];
  return key;
}

// ---- Columns shared by several lists ------------------------------------------------------------

std::string AddressText(const tMACAddress& address, const NumberFormat& format) { return Mac(address, format); }
// The IP overloads take the format only to match the MAC one, so that VVD_ADDRESS_COLUMN can make
// the same call for whatever address type a row holds.
std::string AddressText(const tIPv4Address& address, const NumberFormat&) { return address.ValueAsString(); }
std::string AddressText(const tIPv6Address& address, const NumberFormat&) { return address.ValueAsString(); }
std::string AddressText(const tIPAddress& address, const NumberFormat&) { return address.ValueAsString(); }

template <class Row>
constexpr SummaryColumn<Row> IndexColumn() {
  return {"Index", [](const Row& r, const NumberFormat&) { return std::to_string(r.index); },
          [](const Row& r) { return NumberKey(r.index); }, nullptr, true};
}

// These are macros because the table stores plain function pointers: a lambda that captured a
// member pointer would not convert to one, so the field name is pasted into lambdas without
// captures. This variant is for counts that follow PlainCounts.
#define VVD_NUMBER_COLUMN(Row, header, field)                                                        \
  SummaryColumn<Row> {                                                                               \
    header, [](const Row& r, const NumberFormat& f) { return Grouped(r.field, f); },                 \
        [](const Row& r) { return NumberKey(r.field); }, nullptr, true                               \
  }
// For ports and small counts, which are written without thousands separators in the list as well
// as in the export.
#define VVD_PLAIN_NUMBER_COLUMN(Row, header, field)                                                  \
  SummaryColumn<Row> {                                                                               \
    header, [](const Row& r, const NumberFormat&) { return std::to_string(r.field); },               \
        [](const Row& r) { return NumberKey(r.field); }, nullptr, true                               \
  }
// Sorts by the unrounded value, so rows that show the same two decimals can still have a definite
// order.
#define VVD_RATE_COLUMN(Row, header, field)                                                          \
  SummaryColumn<Row> {                                                                               \
    header, [](const Row& r, const NumberFormat& f) { return RateText(r.field, f); },                \
        [](const Row& r) { return RealKey(r.field); }, nullptr, true                                 \
  }
// The field's type selects both the AddressText and the AddressKey overload; a new address type
// needs one of each.
#define VVD_ADDRESS_COLUMN(Row, header, field)                                                       \
  SummaryColumn<Row> {                                                                               \
    header, [](const Row& r, const NumberFormat& f) { return AddressText(r.field, f); },             \
        [](const Row& r) { return AddressKey(r.field); }, nullptr, false                             \
  }
// Key is null, so CompareRows orders by the text. The attribute bits serve as TextDomain because
// the text is made from nothing but them.
#define VVD_ATTRIBUTES_COLUMN(Row)                                                                   \
  SummaryColumn<Row> {                                                                               \
    "Status", [](const Row& r, const NumberFormat&) { return ConversationAttributesText(r.Attributes); }, nullptr, \
        [](const Row& r) { return std::uint64_t{r.Attributes.bits()}; }, false                       \
  }
// Rows carry the duration as text, so the key is parsed back from it. Compared as text,
// "100:00:00.000000000" would come before "99:00:00.000000000".
#define VVD_DURATION_COLUMN(Row)                                                                     \
  SummaryColumn<Row> {                                                                               \
    "Duration", [](const Row& r, const NumberFormat&) { return r.DurationString; },                  \
        [](const Row& r) { return DurationKey(r.DurationString); }, nullptr, true                    \
  }

template <class Row>
std::span<const SummaryColumn<Row>> IPEndpointColumns() {
  // Built on the first call and kept until the program ends, so the returned span stays valid. The
  // table exists once per Row type, which is how the IPv4 and IPv6 lists share this code.
  static const SummaryColumn<Row> columns[] = {
      IndexColumn<Row>(),
      VVD_ADDRESS_COLUMN(Row, "Address", Address),
      VVD_NUMBER_COLUMN(Row, "Packets", Frames),
      VVD_NUMBER_COLUMN(Row, "Bytes", Bytes),
      VVD_NUMBER_COLUMN(Row, "Packets Sent", FramesSent),
      VVD_NUMBER_COLUMN(Row, "Packets Received", FramesReceived),
      VVD_NUMBER_COLUMN(Row, "Bytes Sent", BytesSent),
      VVD_NUMBER_COLUMN(Row, "Bytes Received", BytesReceived),
      VVD_PLAIN_NUMBER_COLUMN(Row, "Partner IPs", PartnerCount),
      VVD_PLAIN_NUMBER_COLUMN(Row, "# Flows", FlowCount),
      VVD_ATTRIBUTES_COLUMN(Row),
  };
  return columns;
}

template <class Row>
std::span<const SummaryColumn<Row>> IPConversationColumns() {
  // Average RTT shows an empty cell for values below 1 but sorts by the raw number, so in
  // ascending order those rows come ahead of the ones with a value.
  static const SummaryColumn<Row> columns[] = {
      IndexColumn<Row>(),
      VVD_ADDRESS_COLUMN(Row, "Address A", AddressA),
      VVD_ADDRESS_COLUMN(Row, "Address B", AddressB),
      VVD_NUMBER_COLUMN(Row, "Packets", Packets),
      VVD_NUMBER_COLUMN(Row, "Bytes", Bytes),
      VVD_NUMBER_COLUMN(Row, "Packets A->B", PacketsAtoB),
      VVD_NUMBER_COLUMN(Row, "Packets B->A", PacketsBtoA),
      VVD_NUMBER_COLUMN(Row, "Bytes A->B", BytesAtoB),
      VVD_NUMBER_COLUMN(Row, "Bytes B->A", BytesBtoA),
      VVD_DURATION_COLUMN(Row),
      VVD_RATE_COLUMN(Row, "MBpS A->B", MBpSAtoB),
      VVD_RATE_COLUMN(Row, "MBpS B->A", MBpSBtoA),
      SummaryColumn<Row>{"Average RTT", [](const Row& r, const NumberFormat& f) { return Seconds(r.AverageRTTns, f); },
                         [](const Row& r) { return NumberKey(r.AverageRTTns); }, nullptr, true},
      VVD_PLAIN_NUMBER_COLUMN(Row, "# Flows", FlowCount),
      VVD_ATTRIBUTES_COLUMN(Row),
  };
  return columns;
}

// UDP: rows of fewer than two packets have no duration, rows without exactly one packet each
// way no response delta; both sort first and equal among themselves.
bool HasNoUDPDuration(const tUDPConversationTreeEntry& r) noexcept { return r.Packets < 2; }
// The delta counts only for a single exchange: one packet each way has it, while two packets from
// A and one from B do not.
bool HasNoResponseDelta(const tUDPConversationTreeEntry& r) noexcept { return !(r.PacketsAtoB == 1 && r.PacketsBtoA == 1); }

}  // namespace

// ---- Keys -------------------------------------------------------------------------------------

SortKey NumberKey(std::int64_t value) noexcept {
  SortKey key;
  key.Words[0] = Ordered(value);
  return key;
}

// Turns a double into an unsigned word of the same order, relying on the IEEE 754 layout, where
// the bits of positive numbers already ascend with their value.
SortKey RealKey(double value) noexcept {
  // Without this, -0 would be encoded just below 0 and the two would not compare equal, and NaN
  // would land at one end of the order, depending on its sign bit.
  if (value == 0 || value != value) value = 0;  // -0 equals 0; NaN (never computed) with it
  const auto bits = std::bit_cast<std::uint64_t>(value);
  SortKey key;
  // Negative numbers have all bits inverted, because a larger magnitude must sort earlier; others
  // only get the top bit set. So -2.0 (0xC000...) becomes 0x3FFF..., -1.0 (0xBFF0...) becomes
  // 0x400F... and 1.0 (0x3FF0...) becomes 0xBFF0..., in ascending order.
  key.Words[0] = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  return key;
}

SortKey AddressKey(const tMACAddress& address) noexcept {
  SortKey key;
  // The first byte ends up most significant, so the number orders addresses as a byte-by-byte
  // comparison would.
  for (const std::uint8_t byte : address.RangeBytes) key.Words[0] = key.Words[0] << 8 | byte;
  return key;
}

SortKey AddressKey(const tIPv4Address& address) noexcept {
  SortKey key;
  // The mask length takes the low eight bits and so only separates equal addresses: 0x0A000001
  // with 24 mask bits gives 0x0A00000118. Widening to 64 bits before the shift keeps the top byte
  // of the address.
  key.Words[0] = std::uint64_t{address.ValueAsLong} << 8 | address.MaskBitCount;
  return key;
}

SortKey AddressKey(const tIPv6Address& address) noexcept {
  SortKey key;
  // Four 16-bit groups fill each key word: groups 0 to 3 go to Words[0] and 4 to 7 to Words[1],
  // the earliest in the highest bits. The mask length follows in Words[2] as the tie-breaker.
  for (std::size_t i = 0; i < 8; ++i) key.Words[i / 4] = key.Words[i / 4] << 16 | address.ValueAsWordStruct[i];
  key.Words[2] = address.MaskBitCount;
  return key;
}

SortKey AddressKey(const tIPAddress& address) noexcept {
  // IPv4, then any other version (all equal), then IPv6.
  SortKey key;
  // Words[0] holds the rank of the version and is left at 0 for IPv4, 1 for other versions and 2
  // for IPv6; the address itself starts at Words[1]. An IPv6 key needs three words, so together
  // with the rank it fills the SortKey exactly.
  if (address.IPVersion == 4) {
    key.Words[1] = AddressKey(address.IPv4Address).Words[0];
  } else if (address.IPVersion == 6) {
    const SortKey v6 = AddressKey(address.IPv6Address);
    key.Words[0] = 2;
    key.Words[1] = v6.Words[0];
    key.Words[2] = v6.Words[1];
    key.Words[3] = v6.Words[2];
  } else {
    key.Words[0] = 1;
  }
  return key;
}

// Words[0] ranks the outcome: 0 for a text that does not parse, 1 for negative, 2 for the rest.
// Hours and the time within the hour follow in words of their own.
SortKey DurationKey(std::string_view text) noexcept {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // hours ":" minutes ":" seconds "." nine digits
  std::uint64_t hours = 0;
  // The hours are read with no fixed width, so "100" works as well as "07"; the fields after them
  // must have their exact number of digits.
  std::size_t at = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') hours = hours * 10 + static_cast<std::uint64_t>(text[at++] - '0');
  // Reads exactly count digits from the current position and moves past them; it fails at the
  // first other character or at the end of the text.
  const auto digits = [&](std::size_t count, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    return true;
  };
  std::uint64_t minutes = 0, seconds = 0, nanoseconds = 0;
  // The order of the operands matters: each step moves the position on for the next, and the
  // length is checked before each separator is read. The last test rejects trailing characters,
  // and at least two hour digits are required.
  const bool wellFormed = at >= 2 && at < text.size() && text[at++] == ':' && digits(2, minutes) && at < text.size() &&
                          text[at++] == ':' && digits(2, seconds) && at < text.size() && text[at++] == '.' &&
                          digits(9, nanoseconds) && at == text.size();
  SortKey key;
  if (!wellFormed) return key;
  // For "01:02:03.500000000" this is (2 * 60 + 3) * 1,000,000,000 + 500,000,000 = 123,500,000,000,
  // with 1 hour kept apart in Words[1].
  const std::uint64_t withinHour = (minutes * 60 + seconds) * 1'000'000'000 + nanoseconds;
  key.Words[0] = negative ? 1 : 2;
  // Inverting the bits reverses the order of negative durations, so that minus two hours sorts
  // before minus one hour.
  key.Words[1] = negative ? ~hours : hours;
  key.Words[2] = negative ? ~withinHour : withinHour;
  return key;
}

int CompareTextCaseless(std::string_view a, std::string_view b) noexcept {
  // Done by hand rather than with tolower, so the order does not depend on the C locale. Bytes are
  // compared as unsigned, which puts those from 0x80 up after the ASCII letters.
  const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is the beginning of the other, the shorter sorts first; texts that differ only
  // in letter case are equal.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- Lists ------------------------------------------------------------------------------------

template <>
std::span<const SummaryColumn<tMACEndpointTreeEntry>> SummaryColumns() {
  using Row = tMACEndpointTreeEntry;
  static const SummaryColumn<Row> columns[] = {
      IndexColumn<Row>(),
      VVD_ADDRESS_COLUMN(Row, "Address", Address),
      VVD_NUMBER_COLUMN(Row, "Frames", Frames),
      VVD_NUMBER_COLUMN(Row, "Bytes", Bytes),
      VVD_NUMBER_COLUMN(Row, "Frames Sent", FramesSent),
      VVD_NUMBER_COLUMN(Row, "Frames Received", FramesReceived),
      VVD_NUMBER_COLUMN(Row, "Bytes Sent", BytesSent),
      VVD_NUMBER_COLUMN(Row, "Bytes Received", BytesReceived),
      VVD_ATTRIBUTES_COLUMN(Row),
  };
  return columns;
}

template <>
std::span<const SummaryColumn<tIPv4EndpointTreeEntry>> SummaryColumns() {
  return IPEndpointColumns<tIPv4EndpointTreeEntry>();
}

template <>
std::span<const SummaryColumn<tIPv6EndpointTreeEntry>> SummaryColumns() {
  return IPEndpointColumns<tIPv6EndpointTreeEntry>();
}

template <>
std::span<const SummaryColumn<tMACConversationTreeEntry>> SummaryColumns() {
  using Row = tMACConversationTreeEntry;
  // Written out instead of using IPConversationColumns because these rows name their counts Frames
  // rather than Packets, and the list has no RTT or flow column.
  static const SummaryColumn<Row> columns[] = {
      IndexColumn<Row>(),
      VVD_ADDRESS_COLUMN(Row, "Address A", AddressA),
      VVD_ADDRESS_COLUMN(Row, "Address B", AddressB),
      VVD_NUMBER_COLUMN(Row, "Frames", Frames),
      VVD_NUMBER_COLUMN(Row, "Bytes", Bytes),
      VVD_NUMBER_COLUMN(Row, "Frames A->B", FramesAtoB),
      VVD_NUMBER_COLUMN(Row, "Frames B->A", FramesBtoA),
      VVD_NUMBER_COLUMN(Row, "Bytes A->B", BytesAtoB),
      VVD_NUMBER_COLUMN(Row, "Bytes B->A", BytesBtoA),
      VVD_DURATION_COLUMN(Row),
      VVD_RATE_COLUMN(Row, "MBpS A->B", MBpSAtoB),
      VVD_RATE_COLUMN(Row, "MBpS B->A", MBpSBtoA),
      VVD_ATTRIBUTES_COLUMN(Row),
  };
  return columns;
}

template <>
std::span<const SummaryColumn<tIPv4ConversationTreeEntry>> SummaryColumns() {
  return IPConversationColumns<tIPv4ConversationTreeEntry>();
}

template <>
std::span<const SummaryColumn<tIPv6ConversationTreeEntry>> SummaryColumns() {
  return IPConversationColumns<tIPv6ConversationTreeEntry>();
}

template <>
std::span<const SummaryColumn<tTCPConversationTreeEntry>> SummaryColumns() {
  using Row = tTCPConversationTreeEntry;
  // CellText recognises the two address columns of a parent row by the headers "Address A" and
  // "Address B", so renaming either here would blank that cell. Status depends on two values, so
  // its TextDomain puts SessionStatus above bit 32 and the attribute bits below: status 2 with
  // bits 5 gives 0x200000005. First Seen shows whole seconds but sorts down to the nanosecond.
  static const SummaryColumn<Row> columns[] = {
      IndexColumn<Row>(),
      VVD_ADDRESS_COLUMN(Row, "Address A", AddressA),
      VVD_PLAIN_NUMBER_COLUMN(Row, "Port A", PortA),
      VVD_ADDRESS_COLUMN(Row, "Address B", AddressB),
      VVD_PLAIN_NUMBER_COLUMN(Row, "Port B", PortB),
      VVD_NUMBER_COLUMN(Row, "Packets", Packets),
      VVD_NUMBER_COLUMN(Row, "Bytes", Bytes),
      VVD_NUMBER_COLUMN(Row, "Packets A->B", PacketsAtoB),
      VVD_NUMBER_COLUMN(Row, "Packets B->A", PacketsBtoA),
      VVD_NUMBER_COLUMN(Row, "Bytes A->B", BytesAtoB),
      VVD_NUMBER_COLUMN(Row, "Bytes B->A", BytesBtoA),
      SummaryColumn<Row>{"Packet Ratio",
                         [](const Row& r, const NumberFormat&) {
                           // Only the A to B share is stored and B's is the remainder: 60 reads
                           // "60% / 40%". The sort key is the A share too.
                           return std::to_string(r.PacketRatioAtoB) + "% / " + std::to_string(100 - r.PacketRatioAtoB) + "%";
                         },
                         [](const Row& r) { return NumberKey(r.PacketRatioAtoB); }, nullptr, true},
      SummaryColumn<Row>{"Initial RTT (s)", [](const Row& r, const NumberFormat& f) { return Seconds(r.InitialRTTns, f); },
                         [](const Row& r) { return NumberKey(r.InitialRTTns); }, nullptr, true},
      VVD_DURATION_COLUMN(Row),
      VVD_RATE_COLUMN(Row, "MBpS A->B", MBpSAtoB),
      VVD_RATE_COLUMN(Row, "MBpS B->A", MBpSBtoA),
      SummaryColumn<Row>{"Flags",
                         [](const Row& r, const NumberFormat&) { return TCPFlagSetToLetters(r.Flags, kFlagPlaceholder); },
                         nullptr, [](const Row& r) { return std::uint64_t{r.Flags.bits()}; }, false},
      SummaryColumn<Row>{"First Seen",
                         [](const Row& r, const NumberFormat& f) { return DateTimeText(r.FirstTimestamp.datetime, f); },
                         [](const Row& r) { return TimeKey(r.FirstTimestamp); }, nullptr, false},
      SummaryColumn<Row>{
          "Status", [](const Row& r, const NumberFormat&) { return TCPConversationStatusText(r.SessionStatus, r.Attributes); },
          nullptr, [](const Row& r) { return std::uint64_t{r.SessionStatus} << 32 | r.Attributes.bits(); }, false},
  };
  return columns;
}

template <>
std::span<const SummaryColumn<tUDPConversationTreeEntry>> SummaryColumns() {
  using Row = tUDPConversationTreeEntry;
  // Duration and Resp. Delta use the same predicate for the text and for AfterEmpty, so the cells
  // left blank are the ones sorted first; change both together. Packets per second are number
  // columns and therefore follow PlainCounts.
  static const SummaryColumn<Row> columns[] = {
      IndexColumn<Row>(),
      VVD_ADDRESS_COLUMN(Row, "Address A", AddressA),
      VVD_PLAIN_NUMBER_COLUMN(Row, "Port A", PortA),
      VVD_ADDRESS_COLUMN(Row, "Address B", AddressB),
      VVD_PLAIN_NUMBER_COLUMN(Row, "Port B", PortB),
      VVD_NUMBER_COLUMN(Row, "Packets", Packets),
      VVD_NUMBER_COLUMN(Row, "Bytes", Bytes),
      VVD_NUMBER_COLUMN(Row, "Packets A->B", PacketsAtoB),
      VVD_NUMBER_COLUMN(Row, "Packets B->A", PacketsBtoA),
      VVD_NUMBER_COLUMN(Row, "Bytes A->B", BytesAtoB),
      VVD_NUMBER_COLUMN(Row, "Bytes B->A", BytesBtoA),
      VVD_NUMBER_COLUMN(Row, "Pkts/s A->B", PacketsPerSecondAtoB),
      VVD_NUMBER_COLUMN(Row, "Pkts/s B->A", PacketsPerSecondBtoA),
      VVD_RATE_COLUMN(Row, "MBpS A->B", MBpSAtoB),
      VVD_RATE_COLUMN(Row, "MBpS B->A", MBpSBtoA),
      SummaryColumn<Row>{"Duration",
                         [](const Row& r, const NumberFormat&) { return HasNoUDPDuration(r) ? std::string() : r.DurationString; },
                         [](const Row& r) { return AfterEmpty(HasNoUDPDuration(r), DurationKey(r.DurationString)); }, nullptr,
                         true},
      SummaryColumn<Row>{"Resp. Delta",
                         [](const Row& r, const NumberFormat& f) {
                           // Unlike the RTT columns, a delta of zero is written out here, since
                           // the row's packet counts and not the value decide whether there is
                           // one.
                           return HasNoResponseDelta(r) ? std::string() : NanosecondsToDecimalSecondsText(r.DeltaTime.NanoTicks, f);
                         },
                         [](const Row& r) { return AfterEmpty(HasNoResponseDelta(r), NumberKey(r.DeltaTime.NanoTicks)); },
                         nullptr, true},
      VVD_ATTRIBUTES_COLUMN(Row),
  };
  return columns;
}

// Supplies bare headers rather than SummaryColumn entries, so this list has no text or sort
// functions.
std::span<const std::string_view> NameResolutionColumnHeaders() {
  static constexpr std::string_view headers[] = {"FQDN",     "Frames", "Queries",        "Answers", "Success",
                                                 "Failure",  "FormatError", "NXDomain", "NotImplemented",
                                                 "Refused",  "NotAuthorized"};
  return headers;
}

}  // namespace vvd::desktop
