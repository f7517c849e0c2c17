// The cell texts of the summary's lists under pinned locales, and how the lists sort.
#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "base/date_time.h"
#include "desktop/summary/number_format.h"
#include "desktop/summary/summary_columns.h"

namespace vvd::desktop {
namespace {

// Checks the exact strings that summary cells show, and the order in which rows sort, under two
// fixed locales so that the machine's own settings cannot change a result. Tests fill rows by
// hand, find a column by its header through ColumnOf, and pass both to the cell text functions or
// to CompareRows. Because cells and comparators take the same column index, one row field can be
// checked both as it reads and as it sorts. The last test goes below the rows to the sort keys
// themselves.
const NumberFormat& C() {
  // The format is built on the first call and kept, so the returned reference stays valid for the
  // default arguments and lambdas that use it.
  static const NumberFormat format = NumberFormatOf(QLocale::c());
  return format;
}
const NumberFormat& German() {
  static const NumberFormat format = NumberFormatOf(QLocale(QLocale::German, QLocale::Germany));
  return format;
}

tIPAddress IP(const char* text) {
  tIPAddress address;
  address.setValueFromString(text, 0);
  return address;
}

// The fraction of the second is passed apart from the calendar time, and tests that need only
// whole seconds leave it at 0.
tFrameTimeStamp At(int year, int month, int day, int hour, int minute, int second, std::int32_t nanoseconds = 0) {
  return tFrameTimeStamp{MakeDateTime(year, month, day, hour, minute, second), nanoseconds};
}

// The TCP and UDP columns by header, so that the tests read as the list does.
template <class Row>
int ColumnOf(std::string_view header) {
  const auto columns = SummaryColumns<Row>();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].Header == header) return static_cast<int>(i);
  // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still be
  // returned; -1 can be no real column.
  ADD_FAILURE() << "no column " << header;
  return -1;
}

TEST(SummaryCells, NumbersSecondsAndRatesFollowTheLocale) {
  // Six decimals are cut, not rounded: 1,234,567 ns is 0.001234567 s, which rounding would turn
  // into 0.001235.
  EXPECT_EQ(NanosecondsToSecondsText(1'234'567, C()), "0.001234");
  EXPECT_EQ(NanosecondsToSecondsText(1'234'567, German()), "0,001234");
  EXPECT_EQ(NanosecondsToSecondsText(2'500'000'000, C()), "2.500000");
  // Negative times are cut towards zero as well; rounding down would give -0.001235.
  EXPECT_EQ(NanosecondsToSecondsText(-1'234'567, C()), "-0.001234");
  EXPECT_EQ(GroupedNumberText(1'234'567, C()), "1,234,567");
  EXPECT_EQ(GroupedNumberText(1'234'567, German()), "1.234.567");
  EXPECT_EQ(GroupedNumberText(-1000, German()), "-1.000");
  EXPECT_EQ(GroupedNumberText(999, C()), "999");
  EXPECT_EQ(RateText(1234.5, German()), "1.234,50");
  EXPECT_EQ(RateText(1234.5, C()), "1,234.50");
  EXPECT_EQ(RateText(0, C()), "0.00");
  EXPECT_EQ(RateText(2.0, C()), "2.00");
  // A small negative rate comes to zero at two decimals, and the sign must go with it, so that no
  // cell reads "-0.00".
  EXPECT_EQ(RateText(-0.001, C()), "0.00");
  EXPECT_EQ(RateText(1234567.891, C()), "1,234,567.89");
  EXPECT_EQ(NanosecondsToDecimalSecondsText(500'000, German()), "0,000500000");
  // This form keeps all nine decimals: 1,234 whole seconds, grouped, and the single nanosecond at
  // the end.
  EXPECT_EQ(NanosecondsToDecimalSecondsText(1'234'000'000'001, C()), "1,234.000000001");
}

TEST(SummaryCells, TCPRowTexts) {
  tTCPConversationTreeEntry row;
  row.index = 7;
  row.AddressA = IP("10.0.0.1");
  row.PortA = 50000;
  row.AddressB = IP("2001:db8::1");
  row.PortB = 443;
  row.Packets = 4;
  row.PacketsAtoB = 3;
  row.PacketsBtoA = 1;
  row.Bytes = 1'234'567;
  // Set by hand to agree with the counts, 3 of 4 packets. The row holds no share for the other
  // direction, so the 25% expected below has to be derived.
  row.PacketRatioAtoB = 75;
  row.InitialRTTns = 0;
  row.MBpSAtoB = 1234.5;
  row.DurationString = "00:00:01.500000000";
  row.Flags.include(tcpSYN);
  row.Flags.include(tcpACK);
  row.FirstTimestamp = At(2023, 12, 9, 10, 0, 5, 123);
  row.SessionStatus = 7;
  // The row is captured by reference, so changes made to it further down show in later calls of
  // this lambda.
  const auto text = [&](std::string_view header, const NumberFormat& format = C()) {
    return TCPConversationCellText(row, ColumnOf<tTCPConversationTreeEntry>(header), format);
  };
  EXPECT_EQ(text("Index"), "7");
  EXPECT_EQ(text("Address A"), "10.0.0.1");
  // A port is an identifier, not a quantity, so it gets no thousands separator although the same
  // format groups the byte count.
  EXPECT_EQ(text("Port A"), "50000");
  EXPECT_EQ(text("Address B"), "2001:db8::1");
  EXPECT_EQ(text("Bytes"), "1,234,567");
  EXPECT_EQ(text("Bytes", German()), "1.234.567");
  EXPECT_EQ(text("Packet Ratio"), "75% / 25%");
  // An RTT of 0 stands for none measured and leaves the cell blank instead of showing 0.000000.
  EXPECT_EQ(text("Initial RTT (s)"), "");
  row.InitialRTTns = 1'234'567;
  EXPECT_EQ(text("Initial RTT (s)", German()), "0,001234");
  EXPECT_EQ(text("Duration"), "00:00:01.500000000");
  EXPECT_EQ(text("MBpS A->B", German()), "1.234,50");
  // Each of the nine flags has a fixed place, with a middle dot where it is not set: ACK is fifth
  // and SYN eighth, whatever the order in which they were included.
  EXPECT_EQ(text("Flags"), "\u00B7\u00B7\u00B7\u00B7A\u00B7\u00B7S\u00B7");
  // The 123 nanoseconds of the timestamp are not shown; the cell stops at whole seconds.
  EXPECT_EQ(text("First Seen"), "9 Dec 2023 10:00:05");
  EXPECT_EQ(text("First Seen", German()), "09.12.23 10:00:05");
  EXPECT_EQ(text("Status"), "Handshake and Teardown");
  // An index past the last of the 19 columns yields an empty text.
  EXPECT_EQ(TCPConversationCellText(row, 99, C()), "");
  // A parent row of the aggregated view shows its addresses only.
  row.IsParent = true;
  EXPECT_EQ(text("Address A"), "10.0.0.1");
  EXPECT_EQ(text("Address B"), "2001:db8::1");
  // The row still holds index 7 and 4 packets, so the blanks come from IsParent alone.
  EXPECT_EQ(text("Index"), "");
  EXPECT_EQ(text("Packets"), "");
}

TEST(SummaryCells, UDPDurationAndResponseDeltaOnlyWhereThereAreSome) {
  struct Case {
    std::int64_t atob, btoa;
    const char* duration;
    const char* delta;
  };
  // A duration needs at least two packets in total, a response delta exactly one packet each way;
  // hence 2 and 1 show a duration but no delta.
  const Case cases[] = {
      {1, 0, "", ""},
      {0, 1, "", ""},
      {1, 1, "00:00:00.000500000", "0.000500000"},
      {2, 1, "00:00:00.000500000", ""},
  };
  for (const Case& c : cases) {
    tUDPConversationTreeEntry row;
    row.PacketsAtoB = c.atob;
    row.PacketsBtoA = c.btoa;
    row.Packets = c.atob + c.btoa;
    // Every case gets the same duration and delta, so a blank cell can only be due to the packet
    // counts.
    row.DurationString = "00:00:00.000500000";
    // The later time comes first: 500,000 ns less 0 gives the positive delta 0.000500000.
    row.DeltaTime.DetermineDelta(At(2023, 1, 1, 0, 0, 0, 500'000), At(2023, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(CellText(row, ColumnOf<tUDPConversationTreeEntry>("Duration"), C()), c.duration) << c.atob << c.btoa;
    EXPECT_EQ(CellText(row, ColumnOf<tUDPConversationTreeEntry>("Resp. Delta"), C()), c.delta) << c.atob << c.btoa;
  }
  tUDPConversationTreeEntry row;
  // The two directions differ so that a column reading the wrong one would show 1.
  row.PacketsPerSecondAtoB = 1;
  row.PacketsPerSecondBtoA = 2500;
  EXPECT_EQ(CellText(row, ColumnOf<tUDPConversationTreeEntry>("Pkts/s B->A"), C()), "2,500");
}

TEST(SummaryCells, EndpointAndConversationTexts) {
  tMACEndpointTreeEntry mac;
  mac.Address.RangeBytes = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  mac.Attributes.include(caSpansMultipleFiles);
  EXPECT_EQ(CellText(mac, 1, C()), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(CellText(mac, 8, C()), "spans multiple files");
  EXPECT_EQ(SummaryColumns<tMACEndpointTreeEntry>()[2].Header, "Frames");
  EXPECT_EQ(SummaryColumns<tIPv4EndpointTreeEntry>()[2].Header, "Packets");
  tIPv4ConversationTreeEntry ipv4;
  ipv4.AverageRTTns = 0;
  EXPECT_EQ(IPv4ConversationCellText(ipv4, ColumnOf<tIPv4ConversationTreeEntry>("Average RTT"), C()), "");
  ipv4.AverageRTTns = 3;
  // 3 ns is a measured RTT, so the cell is filled, though six decimals leave only zeros; compare
  // the blank for 0 above.
  EXPECT_EQ(IPv4ConversationCellText(ipv4, ColumnOf<tIPv4ConversationTreeEntry>("Average RTT"), C()), "0.000000");
  // Column counts as designed.
  EXPECT_EQ(SummaryColumns<tMACEndpointTreeEntry>().size(), 9U);
  EXPECT_EQ(SummaryColumns<tIPv6EndpointTreeEntry>().size(), 11U);
  EXPECT_EQ(SummaryColumns<tMACConversationTreeEntry>().size(), 13U);
  EXPECT_EQ(SummaryColumns<tIPv6ConversationTreeEntry>().size(), 15U);
  EXPECT_EQ(SummaryColumns<tTCPConversationTreeEntry>().size(), 19U);
  EXPECT_EQ(SummaryColumns<tUDPConversationTreeEntry>().size(), 18U);
  EXPECT_EQ(NameResolutionColumnHeaders().size(), 11U);
}

TEST(SummaryCells, ComparatorsSortAsTheUserReads) {
  using TCP = tTCPConversationTreeEntry;
  using UDP = tUDPConversationTreeEntry;
  // Starts from a default row and lets the caller change only the field under test, so that
  // nothing else tells the two rows apart.
  const auto tcp = [](auto&& set) {
    TCP row;
    set(row);
    return row;
  };
  const auto compareTCP = [](const TCP& a, const TCP& b, std::string_view header) {
    return CompareRows(a, b, ColumnOf<TCP>(header));
  };
  // Empty RTT before any RTT.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.InitialRTTns = 0; }), tcp([](TCP& r) { r.InitialRTTns = 5; }), "Initial RTT (s)"), -1);
  // Addresses as numbers, IPv4 before IPv6.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.AddressA = IP("10.0.0.9"); }), tcp([](TCP& r) { r.AddressA = IP("10.0.0.10"); }),
                       "Address A"),
            -1);
  // The highest IPv4 address against a very low IPv6 one: the address family decides before the
  // value does.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.AddressB = IP("255.255.255.255"); }), tcp([](TCP& r) { r.AddressB = IP("::1"); }),
                       "Address B"),
            -1);
  // As text "fe80::10" would come before "fe80::2"; by value hexadecimal 10 is the larger.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.AddressA = IP("fe80::2"); }), tcp([](TCP& r) { r.AddressA = IP("fe80::10"); }),
                       "Address A"),
            -1);
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.AddressA = IP("10.0.0.1"); }), tcp([](TCP& r) { r.AddressA = IP("10.0.0.1"); }),
                       "Address A"),
            0);
  // Durations by length: 100 hours after 99, a negative one first.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.DurationString = "100:00:00.000000000"; }),
                       tcp([](TCP& r) { r.DurationString = "99:59:59.999999999"; }), "Duration"),
            1);
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.DurationString = "-00:00:01.000000000"; }),
                       tcp([](TCP& r) { r.DurationString = "00:00:00.000000000"; }), "Duration"),
            -1);
  // With a minus sign the longer span is the smaller value; comparing the texts would put -1
  // second before -2.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.DurationString = "-00:00:02.000000000"; }),
                       tcp([](TCP& r) { r.DurationString = "-00:00:01.000000000"; }), "Duration"),
            -1);
  // First Seen by time: 9 December after 10 November, though "09.12.23" reads before "10.11.23".
  const TCP december = tcp([](TCP& r) { r.FirstTimestamp = At(2023, 12, 9, 8, 0, 0); });
  const TCP november = tcp([](TCP& r) { r.FirstTimestamp = At(2023, 11, 10, 9, 0, 0); });
  // Confirms that the German texts really sort the other way round, without which the next check
  // could not tell sorting by time from sorting by text.
  EXPECT_LT(CellText(december, ColumnOf<TCP>("First Seen"), German()), CellText(november, ColumnOf<TCP>("First Seen"), German()));
  EXPECT_EQ(compareTCP(december, november, "First Seen"), 1);
  // Texts without regard to letter case.
  // "SYN rejected" (state 5) before "TCP half-open" (state 4): by the texts, not the states.
  EXPECT_EQ(compareTCP(tcp([](TCP& r) { r.SessionStatus = 5; }), tcp([](TCP& r) { r.SessionStatus = 4; }), "Status"), -1);
  EXPECT_EQ(CompareTextCaseless("syn", "SYN"), 0);
  // By character code "B" comes before "a", so -1 shows that case is folded for order and not only
  // for equality.
  EXPECT_EQ(CompareTextCaseless("a", "B"), -1);

  // UDP: rows without a duration or delta first and equal among themselves.
  const auto udp = [](std::int64_t atob, std::int64_t btoa, const char* duration, std::int64_t delta) {
    UDP row;
    row.PacketsAtoB = atob;
    row.PacketsBtoA = btoa;
    row.Packets = atob + btoa;
    row.DurationString = duration;
    row.DeltaTime.NanoTicks = delta;
    return row;
  };
  const int duration = ColumnOf<UDP>("Duration");
  const int responseDelta = ColumnOf<UDP>("Resp. Delta");
  // Each row has a single packet and so shows no duration; the stored 9 s and 1 s must not affect
  // the order.
  EXPECT_EQ(CompareRows(udp(1, 0, "00:00:09.000000000", 0), udp(0, 1, "00:00:01.000000000", 0), duration), 0);
  // A missing duration sorts even before a negative one, so it cannot be treated as zero.
  EXPECT_EQ(CompareRows(udp(1, 0, "00:00:09.000000000", 0), udp(1, 1, "-00:00:01.000000000", 0), duration), -1);
  // Two packets in one direction are enough for a duration, so 2 ns is compared with 1 ns.
  EXPECT_EQ(CompareRows(udp(2, 0, "00:00:00.000000002", 0), udp(1, 1, "00:00:00.000000001", 0), duration), 1);
  // Neither 2 and 1 nor 1 and 0 packets give a delta, so the stored 5 and 9 are ignored.
  EXPECT_EQ(CompareRows(udp(2, 1, "", 5), udp(1, 0, "", 9), responseDelta), 0);
  EXPECT_EQ(CompareRows(udp(3, 0, "", 5), udp(1, 1, "", -9), responseDelta), -1);
  EXPECT_EQ(CompareRows(udp(1, 1, "", 10), udp(1, 1, "", 9), responseDelta), 1);
}

TEST(SummaryCells, KeysOrderNumbersAndRealsAsValues) {
  const std::int64_t numbers[] = {INT64_MIN, -5, -1, 0, 1, 2, INT64_MAX};
  // Comparing neighbours is enough, as less-than carries along the list. The step from -1 to 0
  // matters most: raw two's complement bits read as unsigned would put -1 last.
  for (std::size_t i = 1; i < std::size(numbers); ++i) EXPECT_LT(NumberKey(numbers[i - 1]), NumberKey(numbers[i]));
  // Negative reals are included because their raw bits grow with magnitude, which would order -2.5
  // after -0.0001.
  const double reals[] = {-1e300, -2.5, -0.0001, 0.0, 0.0001, 2.5, 1e300};
  for (std::size_t i = 1; i < std::size(reals); ++i) EXPECT_LT(RealKey(reals[i - 1]), RealKey(reals[i])) << reals[i];
  // The two zeros differ in their sign bit but are equal as values, so they must share one key.
  EXPECT_EQ(RealKey(-0.0), RealKey(0.0));
  tMACAddress low, high;
  // The first byte weighs most: 00 followed by five FF bytes still sorts before 01 followed by
  // zeros.
  low.RangeBytes = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  high.RangeBytes = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_LT(AddressKey(low), AddressKey(high));
  // Text that is no duration gives the same key as a default-made SortKey.
  EXPECT_EQ(DurationKey("nonsense"), SortKey{});
}

}  // namespace
}  // namespace vvd::desktop
