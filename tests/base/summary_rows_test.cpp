/*
 * Checks how conversation and endpoint records turn into the rows of a summary tree. The tests
 * fill a record by hand, copy it into a row through CopyFrom or one of the ToTreeEntry functions,
 * and compare the derived fields: sums, rates, averages, ratios and time differences. Several
 * tables hold counts beyond 32 bits or a zero divisor, because those are the inputs on which this
 * arithmetic would overflow or divide by zero. Some tests copy into the same row twice, so a value
 * left from the first copy would show up.
 */
#include "base/summary_rows.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace vvd {
namespace {

// Seconds and nanoseconds stay separate fields, so a test can place two frames less than a second
// or a millisecond apart.
tFrameTimeStamp At(std::int64_t seconds, std::int32_t nanoseconds = 0) {
  return tFrameTimeStamp{DateTime{seconds}, nanoseconds};
}

// Takes the "source=destination" form; an IPv6 address needs brackets to set it apart from its
// port.
tIPSocketPair SocketPair(const char* line) {
  tIPSocketPair pair;
  pair.initialize(line);
  return pair;
}

constexpr std::int64_t kStart = 1'700'000'000;

TEST(SummaryRows, MegabitsPerSecond) {
  tMACConversation record;
  record.BytesSrcToDst = 2'500'000;
  record.BytesDstToSrc = 1'000'000;
  record.FirstFrameTime = At(kStart);
  record.LastFrameTime = At(kStart + 10);
  tMACConversationTreeEntry row;
  row.CopyFrom(record);
  // 2,500,000 bytes are 20,000,000 bits; over 10 s that is 2 megabits per second, with a megabit
  // of 1,000,000 bits. The other direction gives 8,000,000 / 10 = 0.8.
  EXPECT_DOUBLE_EQ(row.MBpSAtoB, 2.0);
  EXPECT_DOUBLE_EQ(row.MBpSBtoA, 0.8);
  EXPECT_EQ(row.DurationSeconds, 10);
  EXPECT_EQ(row.DurationString, "00:00:10.000000000");
  EXPECT_EQ(row.Bytes, 3'500'000);

  record.LastFrameTime = At(kStart, 999'999'999);  // below one second
  // The same row is filled again: the rates 2.0 and 0.8 must be overwritten with 0, not kept, when
  // the duration has no full second to divide by.
  row.CopyFrom(record);
  EXPECT_EQ(row.MBpSAtoB, 0);
  EXPECT_EQ(row.MBpSBtoA, 0);
}

TEST(SummaryRows, AverageRoundTripTime) {
  struct Case {
    std::int64_t aggregated;
    std::int32_t samples;
    std::int64_t average;
  };
  // The average is a whole-number division that drops the rest, so 10 / 3 gives 3. No samples
  // gives 0 instead of a division by zero, even with a sum of 10. The last case has a sum and an
  // average that both need 64 bits.
  const Case cases[] = {{10, 3, 3}, {10, 0, 0}, {0, 0, 0}, {9'000'000'000'000, 2, 4'500'000'000'000}};
  for (const auto& c : cases) {
    tIPv4Conversation record;
    record.AggregatedRTTns = c.aggregated;
    record.RTTSampleCount = c.samples;
    record.MinRTTns = 1;
    record.MaxRTTns = 9;
    tIPv4ConversationTreeEntry row;
    row.CopyFrom(record);
    EXPECT_EQ(row.AverageRTTns, c.average) << c.aggregated << "/" << c.samples;
    EXPECT_EQ(row.MinRTTns, 1);
    EXPECT_EQ(row.MaxRTTns, 9);

    tIPv6Conversation record6;
    record6.AggregatedRTTns = c.aggregated;
    record6.RTTSampleCount = c.samples;
    tIPv6ConversationTreeEntry row6;
    row6.CopyFrom(record6);
    EXPECT_EQ(row6.AverageRTTns, c.average);
  }
}

TEST(SummaryRows, PacketRatio) {
  struct Case {
    std::int64_t atob;
    std::int64_t btoa;
    std::int32_t ratio;
  };
  // The ratio is the A to B share of all packets in whole percent, rounded down: 1 of 3 packets is
  // 33. With no packets at all the total is 0, and the ratio must be 0 as well.
  const Case cases[] = {
      {3, 1, 75},
      {1, 2, 33},
      {0, 0, 0},
      {0, 5, 0},
      {7, 0, 100},
      // x 100 passes 32 bits above ~21 million packets.
      {3'000'000'000, 1'000'000'000, 75},
      {30'000'000, 30'000'000, 50},
  };
  for (const auto& c : cases) {
    tTCPConversation record;
    record.SocketPair = SocketPair("10.0.0.1:50000=10.0.0.2:80");
    record.FramesSrcToDst = c.atob;
    record.FramesDstToSrc = c.btoa;
    tTCPConversationTreeEntry row;
    // Set beforehand so that the check below proves CopyFrom clears it; a TCP row differs here
    // from a UDP row, which keeps the value.
    row.IsParent = true;
    row.CopyFrom(record, 42);
    EXPECT_EQ(row.PacketRatioAtoB, c.ratio) << c.atob << ":" << c.btoa;
    EXPECT_EQ(row.Packets, c.atob + c.btoa);
    EXPECT_EQ(row.index, 42);
    EXPECT_FALSE(row.IsParent);
  }
}

TEST(SummaryRows, UDPPacketsPerSecondRoundHalfToEven) {
  struct Case {
    std::int64_t atob;
    std::int64_t btoa;
    tFrameTimeStamp last;  // the first frame is at kStart
    std::int64_t rateAtoB;
    std::int64_t rateBtoA;
  };
  // Rates are packets x 1000 / milliseconds, and an exact half goes to the even neighbour. In the
  // fourth case the product is 3,000,000,000, past a signed 32-bit value. In the last, the single
  // packet back gives 1000 / 2001, just under a half, so 0.
  const Case cases[] = {
      {5, 7, At(kStart + 2), 2, 4},                  // 2.5 gives 2, 3.5 gives 4
      {3, 1, At(kStart, 999'999), 0, 0},             // first and last less than 1 ms apart
      {1, 1, At(kStart, 1'000'000), 1000, 1000},     // exactly 1 ms
      {3'000'000, 0, At(kStart + 1000), 3000, 0},    // 3,000,000 packets in 1,000 s
      {3'000'000, 1, At(kStart + 2, 1'000'000), 1'499'250, 0},  // 1,499,250.37 in 2,001 ms
  };
  for (const auto& c : cases) {
    tUDPConversation record;
    record.SocketPair = SocketPair("10.0.0.1:40000=10.0.0.2:53");
    record.FramesSrcToDst = c.atob;
    record.FramesDstToSrc = c.btoa;
    record.FirstFrameTime = At(kStart);
    record.LastFrameTime = c.last;
    tUDPConversationTreeEntry row;
    row.CopyFrom(record);
    EXPECT_EQ(row.PacketsPerSecondAtoB, c.rateAtoB) << c.atob;
    EXPECT_EQ(row.PacketsPerSecondBtoA, c.rateBtoA) << c.btoa;
  }
  // The arguments are a packet count and a duration in milliseconds. A negative duration, as when
  // the last frame is stamped before the first, gives 0 and no negative rate.
  EXPECT_EQ(PacketsPerSecond(1, 2), 500);
  EXPECT_EQ(PacketsPerSecond(3, 2000), 2);     // 1.5 gives 2
  EXPECT_EQ(PacketsPerSecond(1, 2000), 0);     // 0.5 gives 0
  EXPECT_EQ(PacketsPerSecond(5, -10), 0);
}

TEST(SummaryRows, UDPDeltaOnlyForOnePacketEachWay) {
  tUDPConversation record;
  record.SocketPair = SocketPair("10.0.0.1:40000=10.0.0.2:53");
  record.FramesSrcToDst = 1;
  record.FramesDstToSrc = 1;
  record.FirstFrameTime = At(kStart, 100);
  record.LastFrameTime = At(kStart + 1, 300);
  record.Tunnelflags = {tfTunnelPayload};
  tUDPConversationTreeEntry row;
  row.IsParent = true;
  row.CopyFrom(record);
  // The gap between the two frames: one second plus 300 - 100 nanoseconds.
  EXPECT_EQ(row.DeltaTime.NanoTicks, 1'000'000'200);
  EXPECT_TRUE(row.IsParent);  // left as it was
  EXPECT_EQ(row.Tunnelflags, tTunnelFlagSet{tfTunnelPayload});
  EXPECT_EQ(row.FirstTimestamp, record.FirstFrameTime);

  // With a second packet back, the two timestamps no longer describe one request and its reply, so
  // the delta of the earlier copy must fall back to 0.
  record.FramesDstToSrc = 2;
  row.CopyFrom(record);
  EXPECT_EQ(row.DeltaTime.NanoTicks, 0);
}

TEST(SummaryRows, SocketPairOfARow) {
  tTCPConversation record;
  record.SocketPair = SocketPair("10.0.0.1:50000=10.0.0.2:80");
  // The VLAN is set on the record to show that the pair rebuilt from the row does not carry it.
  record.SocketPair.Source.VLANID = 12;
  tTCPConversationTreeEntry row;
  row.CopyFrom(record, 0);
  const tIPv4SocketPair pair = row.GetIPv4SocketPair();
  // The text form joins the two sockets with "-", while the form read by SocketPair uses "=", so
  // this output is not meant as its input.
  EXPECT_EQ(pair.ValueAsString(true), "10.0.0.1:50000-10.0.0.2:80");
  EXPECT_EQ(pair.Source.VLANID, 0);
  // A row holds one IP version; asking for the other throws instead of returning an empty pair.
  EXPECT_THROW(row.GetIPv6SocketPair(), InvalidArgumentError);

  tUDPConversation udp;
  udp.SocketPair = SocketPair("[2001:db8::1]:40000=[2001:db8::2]:53");
  tUDPConversationTreeEntry udpRow;
  udpRow.CopyFrom(udp);
  EXPECT_EQ(udpRow.GetIPv6SocketPair().ValueAsString(true), "[2001:db8::1]:40000-[2001:db8::2]:53");
  try {
    udpRow.GetIPv4SocketPair();
    FAIL() << "an IPv6 row gave an IPv4 pair";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "Assertion failure");
  }
}

TEST(SummaryRows, Endpoints) {
  tMACEndpoint mac;
  mac.FramesSent = 2;
  mac.FramesReceived = 3;
  mac.BytesSent = 100;
  mac.BytesReceived = 50;
  mac.FirstFileID = 4;
  mac.FirstFrameIndex = 7;
  mac.LastFileID = 5;
  mac.LastFrameIndex = 9;
  mac.FirstFrameOffset = 1234;  // the rows leave offsets 0
  mac.IPAddresses = 2;
  mac.FlowCount = 6;
  const tMACEndpointTreeEntry macRow = MACEndpointToTreeEntry(mac);
  // Frames and bytes of an endpoint are sent plus received: 2 + 3 and 100 + 50.
  EXPECT_EQ(macRow.Frames, 5);
  EXPECT_EQ(macRow.Bytes, 150);
  EXPECT_EQ(macRow.HelpFirstSeen.FileIndex, 4);
  EXPECT_EQ(macRow.HelpFirstSeen.FileFrameIndex, 7);
  EXPECT_EQ(macRow.HelpFirstSeen.FileOffset, 0);
  EXPECT_EQ(macRow.HelpLastSeen.FileFrameIndex, 9);
  EXPECT_EQ(macRow.IPAddresses, 2);
  EXPECT_EQ(macRow.FlowCount, 6);

  tIPv6Endpoint ip6;
  ip6.Flowcount = 8;
  ip6.PartnerCount = 3;
  ip6.FramesSent = 3'000'000'000;
  tIPv6EndpointTreeEntry ip6Row;
  // A stale index in a reused row; the conversion must set it back to 0.
  ip6Row.index = 9;
  IPv6EndpointToTreeEntry(ip6Row, ip6);
  EXPECT_EQ(ip6Row.index, 0);
  EXPECT_EQ(ip6Row.FlowCount, 8);
  EXPECT_EQ(ip6Row.PartnerCount, 3);
  EXPECT_EQ(ip6Row.Frames, 3'000'000'000);

  tIPv4Endpoint ip4;
  ip4.PartnerCount = 1;
  ip4.Attributes = {caMultiTTL};
  EXPECT_EQ(IPv4EndpointToTreeEntry(ip4).Attributes, tConversationAttributeSet{caMultiTTL});
}

}  // namespace
}  // namespace vvd
