#include "base/conversation_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/errors.h"

namespace vvd {
namespace {

tMACAddress Mac(const char* text) {
  tMACAddress mac;
  mac.setfromString(text, ":");
  return mac;
}

tIPv4Address V4(const char* text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

tIPv6Address V6(const char* text) {
  tIPv6Address address;
  address.setValueFromString(text, 64);
  return address;
}

tIPSocketPair SocketPair(const char* line) {
  tIPSocketPair pair;
  pair.initialize(line);
  return pair;
}

tFrameTimeStamp At(std::int64_t seconds, std::int32_t nanoseconds) {
  return tFrameTimeStamp{DateTime{seconds}, nanoseconds};
}

// One record kind: its key with the pair as given and with the pair reversed.
struct KeyCase {
  const char* kind;
  std::function<std::string(bool reversed)> key;
  const char* expected;
};

TEST(ConversationRecords, KeysAreDirectionNeutral) {
  const KeyCase cases[] = {
      {"MAC endpoint",
       [](bool) {
         tMACEndpoint record;
         record.MACAddress = Mac("00:1a:2b:3c:4d:5e");
         return record.DictionaryKey();
       },
       "00:1A:2B:3C:4D:5E"},
      {"IPv4 endpoint",
       [](bool) {
         tIPv4Endpoint record;
         record.IPv4Address = V4("10.0.0.1");
         return record.DictionaryKey();
       },
       "10.0.0.1"},
      {"IPv6 endpoint",
       [](bool) {
         tIPv6Endpoint record;
         record.IPv6Address = V6("2001:db8::1");
         return record.DictionaryKey();
       },
       "2001:db8:0:0:0:0:0:1"},
      {"MAC conversation",
       [](bool reversed) {
         tMACConversation record;
         record.MACPair.Source = Mac(reversed ? "66:77:88:99:AA:BB" : "00:1A:2B:3C:4D:5E");
         record.MACPair.Destination = Mac(reversed ? "00:1A:2B:3C:4D:5E" : "66:77:88:99:AA:BB");
         record.MACPair.VLANID = reversed ? 7 : 0;  // in no key
         return record.DictionaryKey();
       },
       "00:1a:2b:3c:4d:5e-66:77:88:99:aa:bb"},
      {"IPv4 conversation",
       [](bool reversed) {
         tIPv4Conversation record;
         record.IPv4AddressPair.Source = V4(reversed ? "10.0.0.2" : "10.0.0.1");
         record.IPv4AddressPair.Destination = V4(reversed ? "10.0.0.1" : "10.0.0.2");
         return record.DictionaryKey();
       },
       "10.0.0.1-10.0.0.2"},
      {"IPv6 conversation",
       [](bool reversed) {
         tIPv6Conversation record;
         record.IPv6AddressPair.Source = V6(reversed ? "fe80::2" : "fe80::1");
         record.IPv6AddressPair.Destination = V6(reversed ? "fe80::1" : "fe80::2");
         return record.DictionaryKey();
       },
       "fe80:0:0:0:0:0:0:1-fe80:0:0:0:0:0:0:2"},
      {"TCP conversation",
       [](bool reversed) {
         tTCPConversation record;
         record.SocketPair = SocketPair(reversed ? "10.0.0.2:80=10.0.0.1:50000" : "10.0.0.1:50000=10.0.0.2:80");
         return record.DictionaryKey();
       },
       "10.0.0.1:50000-10.0.0.2:80"},
      {"UDP conversation",
       [](bool reversed) {
         tUDPConversation record;
         record.SocketPair =
             SocketPair(reversed ? "[2001:db8::2]:53=[2001:db8::1]:40000" : "[2001:db8::1]:40000=[2001:db8::2]:53");
         return record.DictionaryKey();
       },
       // The IPv6 key keeps its ":" so that no two flows share it.
       "[2001:db8:0:0:0:0:0:1]:40000-[2001:db8:0:0:0:0:0:2]:53"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.key(false), c.expected) << c.kind;
    EXPECT_EQ(c.key(true), c.expected) << c.kind << " reversed";
  }
}

TEST(ConversationRecords, IPv6FlowKeysNeverCollide) {
  // Without the separators both pairs would read "[123000000]..." alike.
  tUDPConversation a;
  a.SocketPair = SocketPair("[1:23::]:1=[::1]:2");
  tUDPConversation b;
  b.SocketPair = SocketPair("[12:3::]:1=[::1]:2");
  EXPECT_NE(a.DictionaryKey(), b.DictionaryKey());
}

TEST(ConversationRecords, LayerFourKeyOfAnInitialRecordRaises) {
  EXPECT_THROW(tTCPConversation{}.DictionaryKey(), InvalidArgumentError);
  EXPECT_THROW(tUDPConversation{}.DictionaryKey(), InvalidArgumentError);
}

TEST(ConversationRecords, NameResolutionKey) {
  tNameResolutionEntry entry;
  entry.FQDN.setFQDN("AB.cde");
  entry.isAnswer = true;
  entry.Answer.initialize(V4("192.0.2.7"));
  EXPECT_EQ(entry.DictionaryKey(), "ab.cde-1-1:192.0.2.7-0");

  // A query of the same name: "-0-" and the empty answer; the reply code's DNS number last.
  tNameResolutionEntry query;
  query.FQDN.setFQDN("Ab.CDE");
  query.ReplyCode = dnsrcNXDomain;
  EXPECT_EQ(query.DictionaryKey(), "ab.cde-0-0:-3");
  // Stored reply codes that are not their ordinal.
  query.ReplyCode = dnsrcPrivateUse;
  EXPECT_EQ(query.DictionaryKey(), "ab.cde-0-0:-3851");
}

TEST(ConversationRecords, DurationSecondsUseWholeSecondsInEitherOrder) {
  tIPv4Conversation record;
  record.FirstFrameTime = At(1'700'000'000, 50'000'000);
  record.LastFrameTime = At(1'700'000'010, 950'000'000);  // 10.9 s later
  EXPECT_EQ(record.durationseconds(), 10);
  std::swap(record.FirstFrameTime, record.LastFrameTime);
  EXPECT_EQ(record.durationseconds(), 10);
  EXPECT_EQ(record.durationasstring(), "-00:00:10.900000000");
  std::swap(record.FirstFrameTime, record.LastFrameTime);
  EXPECT_EQ(record.durationasstring(), "00:00:10.900000000");

  // Damaged times far apart do not wrap.
  EXPECT_EQ(FrameDurationSeconds(At(INT64_MIN, 0), At(INT64_MAX, 0)), INT64_MAX);
}

TEST(ConversationRecords, FilterMatchTextOfAReversedFlow) {
  tTCPConversation record;
  record.SocketPair = SocketPair("10.0.0.2:80=10.0.0.1:50000");
  record.SessionStatus = 6;
  record.UpdateFilterMatchText();
  EXPECT_EQ(record.FilterMatchText, "10.0.0.1:50000-10.0.0.2:80-handshake complete");

  // IPv6 pairs show the text without ":" (display only; the key keeps them).
  record.SocketPair = SocketPair("[fe80::1]:80=[fe80::2]:443");
  record.SessionStatus = 0;
  record.Attributes = {caTCPPortReused};
  record.UpdateFilterMatchText();
  EXPECT_EQ(record.FilterMatchText, "[fe800000001]80-[fe800000002]443-no handshake or teardown, port reused");
}

TEST(ConversationRecords, InitialState) {
  tUDPConversation udp;
  udp.FramesSrcToDst = 5;
  udp.Attributes = {caSingleFrame};
  udp.initialize(7);
  EXPECT_EQ(udp.FirstFrame, 0);
  EXPECT_EQ(udp.LastFrame, 0);
  EXPECT_EQ(udp.FirstFrameOffset, 0);
  EXPECT_EQ(udp.LastFrameOffset, 0);
  EXPECT_EQ(udp.FramesSrcToDst, 0);
  EXPECT_TRUE(udp.Attributes.empty());
  EXPECT_EQ(udp.FirstFileID, 7);
  EXPECT_EQ(udp.LastFileID, 7);
  EXPECT_EQ(udp.OriginFileIndex, 7);
  EXPECT_TRUE(udp.InterfaceList.empty());

  tNameResolutionEntry name;
  name.initialize(3);
  EXPECT_TRUE(name.QueryTypes.empty());
  EXPECT_FALSE(name.QueryOnly);
  EXPECT_EQ(name.ReplyCode, dnsrcNoError);
  EXPECT_EQ(name.FirstFileID, 3);

  tIPv4Endpoint endpoint;
  endpoint.initialize(2);
  EXPECT_TRUE(endpoint.IPv4Address.isUndefined());
  EXPECT_EQ(endpoint.TTL, 0);

  tTCPConversation tcp;
  tcp.initialize(1);
  EXPECT_EQ(tcp.ClientIP.IPVersion, 0);
  EXPECT_EQ(tcp.SessionStatus, 0);
  EXPECT_TRUE(tcp.FilterMatchText.empty());
}

TEST(ConversationRecords, LayerFourRecordFromAnIPConversation) {
  tIPv4Conversation ip;
  ip.initialize(4);
  ip.IPv4AddressPair.Source = V4("10.0.0.1");
  ip.IPv4AddressPair.Destination = V4("10.0.0.2");
  ip.FramesSrcToDst = 3;
  ip.BytesDstToSrc = 1500;
  ip.FirstFrame = 10;
  ip.LastFrame = 20;
  ip.LastFrameTime = At(100, 5);
  ip.Markers = {mFoundByIPv4};
  ip.Attributes = {caIPFragmented};
  ip.OriginTimestamp = At(99, 0);
  tInterfaceFileIDEntry entry;
  entry.initialize(4, 1);
  ip.InterfaceList.push_back(entry);

  tTCPConversation tcp;
  tcp.initialize(ip);
  EXPECT_EQ(tcp.DictionaryKey(), "10.0.0.1:0-10.0.0.2:0");
  EXPECT_EQ(tcp.FramesSrcToDst, 3);
  EXPECT_EQ(tcp.BytesDstToSrc, 1500);
  EXPECT_EQ(tcp.LastFrame, 20);
  EXPECT_EQ(tcp.LastFrameTime, At(100, 5));
  EXPECT_EQ(tcp.FirstFileID, 4);
  EXPECT_EQ(tcp.OriginFileIndex, 4);
  EXPECT_EQ(tcp.InterfaceList, ip.InterfaceList);
  EXPECT_EQ(tcp.Markers, tMarkerSet{mFoundByIPv4});
  // Attributes and the origin stay initial.
  EXPECT_TRUE(tcp.Attributes.empty());
  EXPECT_EQ(tcp.OriginTimestamp, tFrameTimeStamp{});

  tIPv6Conversation ip6;
  ip6.IPv6AddressPair.Source = V6("2001:db8::1");
  ip6.IPv6AddressPair.Destination = V6("2001:db8::2");
  tUDPConversation udp;
  udp.initialize(ip6);
  EXPECT_EQ(udp.DictionaryKey(), "[2001:db8:0:0:0:0:0:1]:0-[2001:db8:0:0:0:0:0:2]:0");
}

TEST(ConversationRecords, CountTableAccumulates) {
  const tConversationCountTable counts{1, 2, 3, 4, 5, 6, 7, 8};
  tConversationCountTable total;
  total.accumulate(counts);
  EXPECT_EQ(total, counts);
  total.accumulate(counts);
  EXPECT_EQ(total.UDPPairCount, 16);
  total.initialize();
  EXPECT_EQ(total, tConversationCountTable{});
}

TEST(ConversationRecords, OneFileRecordsHoldNoHeapBlock) {
  // The interface list of a record of one file lives inside it.
  tIPv4Endpoint endpoint;
  tInterfaceFileIDEntry entry;
  entry.initialize(1, 3);
  endpoint.InterfaceList.push_back(entry);
  EXPECT_FALSE(endpoint.InterfaceList.spilled());
  entry.initialize(2, 0);
  endpoint.InterfaceList.push_back(entry);
  EXPECT_TRUE(endpoint.InterfaceList.spilled());
  EXPECT_EQ(endpoint.InterfaceList.size(), 2U);
}

}  // namespace
}  // namespace vvd
