/*
 * Checks sockets, meaning an IP address with port and VLAN id, together with their pairs, the
 * choice of the client end and the keys of five-tuples. Texts are read into IPv4, IPv6 or
 * version-neutral records, and pairs of these feed the tuple. Keys put the two ends in a fixed
 * order so that both directions of a connection meet under one key, whereas the texts of the IPv4
 * and IPv6 pairs keep the order as seen. The readers differ on bad input: the IPv4 and neutral
 * sockets fall back to zero values, while the IPv6 socket and the neutral pair raise.
 */
#include "base/sockets.h"

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"

namespace vvd {
namespace {

// The text has no place for a VLAN id, so it is set after the read.
tIPv4Socket V4(const char* text, std::uint16_t vlan = 0) {
  tIPv4Socket socket;
  socket.initialize(text);
  socket.VLANID = vlan;
  return socket;
}

// Bad text raises here, unlike in the IPv4 helper, so callers pass valid sockets.
tIPv6Socket V6(const char* text) {
  tIPv6Socket socket;
  socket.initialize(text);
  return socket;
}

// Unusable text gives a socket of IP version 0 and no exception.
tIPSocket IP(const char* text) {
  tIPSocket socket;
  socket.initialize(text);
  return socket;
}

// The line holds both sockets with "=" between them; a line that is not a valid pair raises.
tIPSocketPair Pair(const char* line) {
  tIPSocketPair pair;
  pair.initialize(line);
  return pair;
}

// Both ends keep VLAN id 0, so tests about VLAN ids set them afterwards.
tIPv4SocketPair V4Pair(const char* source, const char* destination) {
  tIPv4SocketPair pair;
  pair.Source = V4(source);
  pair.Destination = V4(destination);
  return pair;
}

tIPv6SocketPair V6Pair(const char* source, const char* destination) {
  tIPv6SocketPair pair;
  pair.Source = V6(source);
  pair.Destination = V6(destination);
  return pair;
}

// ---------------------------------------------------------------------------------------------

TEST(IPv4Socket, InitializeFromText) {
  struct Case { const char* text; const char* value; };
  // 70000 is 65536 + 4464, which is why port 4464 remains. In the last row reading stops at the
  // second ":".
  const Case cases[] = {
      {"10.0.0.1:80", "10.0.0.1:80"},
      {"10.0.0.1:8x", "10.0.0.1:8"},     // the port is read leniently
      {"10.0.0.1", "10.0.0.1:0"},        // no ":" : port 0
      {"10.0.0.1:", "10.0.0.1:0"},
      {"abc:80", "0.0.0.0:80"},          // a bad address gives 0.0.0.0
      {"10.0.0.1:70000", "10.0.0.1:4464"},  // low 16 bits
      {"10.0.0.1:80:90", "10.0.0.1:80"},
  };
  for (const auto& c : cases) {
    const tIPv4Socket socket = V4(c.text);
    EXPECT_EQ(socket.ValueAsString(), c.value) << c.text;
    EXPECT_EQ(socket.VLANID, 0) << c.text;
    // The full prefix of 32 is set even when the address could not be read.
    EXPECT_EQ(socket.IPAddress.MaskBitCount, 32) << c.text;
  }
  EXPECT_TRUE(tIPv4Socket{}.isUndefined());
  // A port alone is enough to make a socket count as defined.
  EXPECT_FALSE(V4("0.0.0.0:1").isUndefined());
}

TEST(IPv4Socket, VLANTakesPartInEqualityButNotInText) {
  const tIPv4Socket a = V4("10.0.0.1:80", 5);
  const tIPv4Socket b = V4("10.0.0.1:80", 7);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.ValueAsString(), b.ValueAsString());
  EXPECT_TRUE(b > a);  // VLAN id first, before the address
  EXPECT_TRUE(V4("10.0.0.9:80", 5) < V4("10.0.0.1:80", 7));
}

TEST(IPv4Socket, OrderUsesAddressThenPort) {
  const tIPv4Socket low = V4("10.0.0.1:80");
  const tIPv4Socket highPort = V4("10.0.0.1:81");
  const tIPv4Socket highAddress = V4("10.0.0.2:1");
  EXPECT_TRUE(highPort > low);
  EXPECT_TRUE(highPort >= low);
  EXPECT_TRUE(low <= low);
  EXPECT_TRUE(low >= low);
  EXPECT_FALSE(low < low);
  EXPECT_TRUE(highAddress > highPort);
  EXPECT_TRUE(highPort < highAddress);
  // Same value, different prefixes: the addresses are not equal, so the port is not looked
  // at and the longer prefix is the greater address.
  tIPv4Socket shortPrefix = V4("10.0.0.1:90");
  shortPrefix.IPAddress.MaskBitCount = 24;
  // Port 90 against 80 would give the opposite result, so this shows that the prefix is what
  // decides.
  EXPECT_TRUE(low > shortPrefix);
  EXPECT_TRUE(shortPrefix < low);
}

TEST(IPv4SocketPair, DirectionNeutralEqualityAndKey) {
  const tIPv4SocketPair ab = V4Pair("10.0.0.2:80", "10.0.0.1:49152");
  const tIPv4SocketPair ba = V4Pair("10.0.0.1:49152", "10.0.0.2:80");
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.DictionaryKey(), "10.0.0.1:49152-10.0.0.2:80");
  EXPECT_EQ(ba.DictionaryKey(), ab.DictionaryKey());
  EXPECT_EQ(ab.ValueAsString(true), "10.0.0.2:80-10.0.0.1:49152");  // order as seen
  EXPECT_EQ(ab.ValueAsString(false), "10.0.0.2:80 - 10.0.0.1:49152");
  // The key does not change the record.
  EXPECT_EQ(ab.Source.Port, 80);

  tIPv4SocketPair vlan = ba;
  // The key leaves the VLAN id out. Pairs that differ in nothing else are unequal and still share
  // a key, so a table using these keys merges them.
  vlan.Source.VLANID = 3;
  vlan.Destination.VLANID = 3;
  EXPECT_NE(vlan, ba);
  EXPECT_EQ(vlan.DictionaryKey(), ba.DictionaryKey());

  // The address pair keeps the order as seen; it is not sorted like the key.
  const tIPv4AddressPair addresses = ab.IPAddressPair();
  EXPECT_EQ(addresses.ValueAsString(true), "10.0.0.2-10.0.0.1");
  EXPECT_TRUE(tIPv4SocketPair{}.isUndefined());
}

TEST(IPv4SocketPair, NormalizeReportsTheSwap) {
  tIPv4SocketPair pair = V4Pair("10.0.0.2:80", "10.0.0.1:49152");
  // The result tells whether the ends were exchanged, so a second call on the sorted pair returns
  // false.
  EXPECT_TRUE(pair.normalize());
  EXPECT_EQ(pair.ValueAsString(true), "10.0.0.1:49152-10.0.0.2:80");
  EXPECT_FALSE(pair.normalize());
  EXPECT_EQ(pair.ValueAsString(true), "10.0.0.1:49152-10.0.0.2:80");
  // Equal sockets are not swapped.
  tIPv4SocketPair same = V4Pair("10.0.0.1:1", "10.0.0.1:1");
  EXPECT_FALSE(same.normalize());
}

TEST(IPv4SocketPair, OrderIsDestinationFirst) {
  const tIPv4SocketPair a = V4Pair("10.0.0.9:1", "10.0.0.1:1");
  const tIPv4SocketPair b = V4Pair("10.0.0.1:1", "10.0.0.2:1");
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(a < b);
  const tIPv4SocketPair c = V4Pair("10.0.0.8:1", "10.0.0.1:1");
  EXPECT_TRUE(a > c);  // equal destinations: the sources decide
  EXPECT_TRUE(a >= a);
  EXPECT_TRUE(a <= a);
}

// ---------------------------------------------------------------------------------------------

TEST(IPv6Socket, InitializeForms) {
  struct Case { const char* text; const char* value; std::uint16_t port; };
  // In the second row nine fields stand without brackets: eight words of the address and then the
  // port. A short form such as fe80::1 without brackets is taken as an address alone, with port 0.
  const Case cases[] = {
      {"[fe80::1]:443", "[fe80::1]:443", 443},
      {"fe80:0:0:0:0:0:0:1:443", "[fe80::1]:443", 443},
      {"fe80::1", "[fe80::1]:0", 0},
      {"[2001:db8::1]:8x", "[2001:db8::1]:8", 8},
      {"::", "[::]:0", 0},
  };
  for (const auto& c : cases) {
    const tIPv6Socket socket = V6(c.text);
    EXPECT_EQ(socket.ValueAsString(), c.value) << c.text;
    EXPECT_EQ(socket.Port, c.port) << c.text;
    // An IPv6 socket read from text gets prefix length 64, not the full 128.
    EXPECT_EQ(socket.IPAddress.MaskBitCount, 64) << c.text;
  }
  EXPECT_EQ(V6("[fe80::1]:80").getExpandedValue(), "[fe80:0:0:0:0:0:0:1]:80");
  EXPECT_TRUE(tIPv6Socket{}.isUndefined());
}

TEST(IPv6Socket, InitializeRaises) {
  for (const char* text : {"1.2.3.4:80", "", "hello", "1:2:3"}) {
    tIPv6Socket socket;
    // Catching by hand instead of using EXPECT_THROW lets the message be checked as well. If
    // initialize returns, ADD_FAILURE records the failure and the loop goes on to the next text.
    try {
      socket.initialize(text);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Cannot initialize IPv6 Socket (tIPv6Socket.initialize)") << text;
    }
  }
  // An address part that is no address passes the address's own error on.
  tIPv6Socket socket;
  EXPECT_THROW(socket.initialize("[fe80::zz]:80"), IOError);
  EXPECT_THROW(socket.initialize("fe80:0:0:0:0:0:0:zz:80"), IOError);
}

TEST(IPv6SocketPair, KeysOfDistinctPairsDiffer) {
  // Without the ":" these two pairs would both read "[1230000001]80-[fe800000001]80".
  const tIPv6SocketPair a = V6Pair("[1:23:0:0:0:0:0:1]:80", "[fe80::1]:80");
  const tIPv6SocketPair b = V6Pair("[12:3:0:0:0:0:0:1]:80", "[fe80::1]:80");
  EXPECT_NE(a, b);
  EXPECT_NE(a.DictionaryKey(), b.DictionaryKey());
  // The filter text has no ":" inside the address, so the words 1 and 23 run together just as 12
  // and 3 do. It can match two different pairs and must not serve as a key.
  EXPECT_EQ(a.FilterMatchText(), b.FilterMatchText());
  EXPECT_EQ(a.DictionaryKey(), "[1:23:0:0:0:0:0:1]:80-[fe80:0:0:0:0:0:0:1]:80");
}

TEST(IPv6SocketPair, KeyIsDirectionNeutralWhenOnlyPrefixesDiffer) {
  // Equal words, different prefix lengths: neither address is less than the other.
  tIPv6SocketPair ab = V6Pair("[fe80::1]:443", "[fe80::1]:80");
  // The other end keeps prefix length 64 from the read, so the two addresses differ in the prefix
  // alone.
  ab.Source.IPAddress.MaskBitCount = 48;
  tIPv6SocketPair ba = ab;
  ba.swap();
  EXPECT_EQ(ab, ba);
  // The tie is settled by the port, 80 before 443. Keeping the order as seen on a tie would give
  // ab and ba different keys although they are equal.
  EXPECT_EQ(ab.DictionaryKey(), "[fe80:0:0:0:0:0:0:1]:80-[fe80:0:0:0:0:0:0:1]:443");
  EXPECT_EQ(ba.DictionaryKey(), ab.DictionaryKey());
}

TEST(IPv6SocketPair, DirectionNeutralEqualityAndKey) {
  const tIPv6SocketPair ab = V6Pair("[fe80::2]:443", "[fe80::1]:80");
  const tIPv6SocketPair ba = V6Pair("[fe80::1]:80", "[fe80::2]:443");
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.DictionaryKey(), "[fe80:0:0:0:0:0:0:1]:80-[fe80:0:0:0:0:0:0:2]:443");
  EXPECT_EQ(ba.DictionaryKey(), ab.DictionaryKey());
  // The filter text sorts the ends as the key does, but the two plain texts below it keep port 443
  // in front.
  EXPECT_EQ(ab.FilterMatchText(), "[fe800000001]80-[fe800000002]443");
  EXPECT_EQ(ab.ValueAsString(true), "[fe80::2]:443-[fe80::1]:80");
  EXPECT_EQ(ab.getExpandedValue(false), "[fe80:0:0:0:0:0:0:2]:443 - [fe80:0:0:0:0:0:0:1]:80");

  tIPv6SocketPair pair = ab;
  EXPECT_TRUE(pair.normalize());
  EXPECT_FALSE(pair.normalize());
  EXPECT_EQ(pair.ValueAsString(false), "[fe80::1]:80 - [fe80::2]:443");
}

// ---------------------------------------------------------------------------------------------

TEST(IPSocket, InitializeFromText) {
  struct Case { const char* text; std::uint8_t version; const char* value; };
  // The IP version tells whether the read worked. In the fourth row a valid address with port 0 is
  // refused as a whole, so the address is lost too.
  const Case cases[] = {
      {"10.0.0.1:80", 4, "10.0.0.1:80"},
      {"[fe80::1]:80", 6, "fe80::1:80"},             // IPv6 printed without brackets
      {"fe80:0:0:0:0:0:0:1:443", 0, "0.0.0.0:0"},   // only the bracketed form is taken
      {"10.0.0.1:0", 0, "0.0.0.0:0"},
      {"nonsense", 0, "0.0.0.0:0"},
  };
  for (const auto& c : cases) {
    const tIPSocket socket = IP(c.text);
    EXPECT_EQ(socket.IPAddress.IPVersion, c.version) << c.text;
    EXPECT_EQ(socket.ValueAsString(), c.value) << c.text;
    EXPECT_EQ(socket.DictionaryKey(), c.value) << c.text;
  }
  EXPECT_TRUE(IP("nonsense").isUndefined());
}

TEST(IPSocket, FamilyConversions) {
  tIPv4Socket v4 = V4("10.0.0.1:80", 12);
  tIPSocket socket;
  socket.initialize(v4);
  EXPECT_EQ(socket.VLANID, 12);
  EXPECT_EQ(socket.IPAddress.IPVersion, 4);
  EXPECT_EQ(socket.getIPv4Socket(), v4);

  tIPv6Socket v6 = V6("[fe80::1]:443");
  v6.VLANID = 9;
  socket.initialize(v6);
  EXPECT_EQ(socket.IPAddress.IPVersion, 6);
  // The VLAN id 9 and the prefix must survive the way there and back, because equality looks at
  // both.
  EXPECT_EQ(socket.getIPv6Socket(), v6);
  EXPECT_EQ(socket.getIPv4Socket().ValueAsString(), "0.0.0.0:443");
}

TEST(IPSocketPair, InitializeFromLine) {
  const tIPSocketPair pair = Pair("10.0.0.1:80=10.0.0.2:8080");
  EXPECT_EQ(pair.Source.ValueAsString(), "10.0.0.1:80");
  EXPECT_EQ(pair.Destination.ValueAsString(), "10.0.0.2:8080");

  // A pair needs two readable sockets of the same IP version. The lines stand for mixed versions,
  // a missing second socket, no text at all and two parts that are no sockets.
  for (const char* line : {"10.0.0.1:80=[fe80::1]:80", "10.0.0.1:80", "", "a=b"}) {
    tIPSocketPair bad;
    try {
      bad.initialize(line);
      ADD_FAILURE() << "no exception for " << line;
    } catch (const InvalidArgumentError& e) {
      // The message quotes the refused line unchanged, also when it is empty.
      EXPECT_EQ(std::string(e.what()), std::string("Not a valid socket pair: \"") + line + "\" (tIPSocketPair.initialize)");
    }
  }
}

TEST(IPSocketPair, DirectionNeutralForBothVersions) {
  const char* lines[][2] = {
      {"10.0.0.2:80=10.0.0.1:49152", "10.0.0.1:49152=10.0.0.2:80"},
      {"[fe80::2]:443=[fe80::1]:80", "[fe80::1]:80=[fe80::2]:443"},
  };
  for (const auto& line : lines) {
    const tIPSocketPair ab = Pair(line[0]);
    const tIPSocketPair ba = Pair(line[1]);
    EXPECT_EQ(ab, ba) << line[0];
    EXPECT_EQ(ab.DictionaryKey(), ba.DictionaryKey()) << line[0];
    for (const bool noSpaces : {true, false}) {
      EXPECT_EQ(ab.ValueAsString(noSpaces), ba.ValueAsString(noSpaces)) << line[0];
      // The version-neutral pair gives the same text for either flag, and its ends are sorted. The
      // IPv4 and IPv6 pairs instead add blanks around the "-" and keep the order as seen.
      EXPECT_EQ(ab.ValueAsString(noSpaces), ab.ValueAsString(!noSpaces)) << line[0];
    }
  }
  EXPECT_EQ(Pair(lines[0][0]).ValueAsString(), "10.0.0.1:49152-10.0.0.2:80");
  EXPECT_EQ(Pair(lines[0][0]).DictionaryKey(), "10.0.0.1:49152-10.0.0.2:80");
  // IPv6: the shown text drops the ":", the key keeps them.
  EXPECT_EQ(Pair(lines[1][0]).ValueAsString(), "[fe800000001]80-[fe800000002]443");
  EXPECT_EQ(Pair(lines[1][0]).DictionaryKey(), "[fe80:0:0:0:0:0:0:1]:80-[fe80:0:0:0:0:0:0:2]:443");
}

TEST(IPSocketPair, IPv6CollisionCaseGivesDistinctKeys) {
  const tIPSocketPair a = Pair("[1:23:0:0:0:0:0:1]:80=[fe80::1]:80");
  const tIPSocketPair b = Pair("[12:3:0:0:0:0:0:1]:80=[fe80::1]:80");
  EXPECT_NE(a, b);
  // Here the key must not be built from the shown text, which drops the ":" and would be the same
  // for both pairs.
  EXPECT_NE(a.DictionaryKey(), b.DictionaryKey());
}

TEST(IPSocketPair, VersionZeroRaises) {
  const tIPSocketPair empty;
  try {
    (void)empty.ValueAsString();
    ADD_FAILURE();
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Invalid socket IP version 0 (tIPSocketPair.ValueAsString)");
  }
  EXPECT_THROW((void)empty.DictionaryKey(), InvalidArgumentError);
}

TEST(IPSocketPair, NormalizeAndOrder) {
  tIPSocketPair pair = Pair("10.0.0.2:80=10.0.0.1:49152");
  EXPECT_TRUE(pair.normalize());
  EXPECT_EQ(pair.Source.ValueAsString(), "10.0.0.1:49152");
  EXPECT_FALSE(pair.normalize());
  // IPv4 sorts before IPv6 (by version).
  tIPSocketPair mixed = Pair("[fe80::1]:80=[fe80::2]:80");
  // Assigning the end directly makes a mixed pair, which reading a line would refuse. Sorting
  // still has to cope with it.
  mixed.Destination = IP("10.0.0.1:80");
  EXPECT_TRUE(mixed.normalize());
  EXPECT_EQ(mixed.Source.IPAddress.IPVersion, 4);
  EXPECT_TRUE(Pair("10.0.0.1:1=10.0.0.3:1") > Pair("10.0.0.9:1=10.0.0.2:1"));
  EXPECT_TRUE(Pair("10.0.0.9:1=10.0.0.2:1") < Pair("10.0.0.1:1=10.0.0.3:1"));
}

TEST(IPSocketPair, CSVAndFilterTexts) {
  const tIPSocketPair pair = Pair("10.0.0.1:49152=10.0.0.2:80");
  EXPECT_EQ(pair.toCSV(";"), "10.0.0.1;49152;10.0.0.2;80");
  // The flag picks the syntax: true gives a Wireshark display filter, false a libpcap capture
  // filter. Both name the two hosts and ports without saying which is the source, so packets of
  // either direction match.
  EXPECT_EQ(pair.toFilter(true),
            "ip.addr==10.0.0.1 and ip.addr==10.0.0.2 and tcp.port==49152 and tcp.port==80");
  EXPECT_EQ(pair.toFilter(false), "host 10.0.0.1 and 10.0.0.2 and tcp port 49152 and 80");
  const tIPSocketPair six = Pair("[fe80::1]:1=[fe80::2]:2");
  // Address and port are separate fields, so the IPv6 address needs no brackets.
  EXPECT_EQ(six.toCSV(","), "fe80::1,1,fe80::2,2");
  const tIPAddressPair addresses = six.IPAddressPair();
  EXPECT_EQ(addresses.ValueAsString(true), "fe80::1-fe80::2");
}

// ---------------------------------------------------------------------------------------------

TEST(ClientAddress, DecidedByPorts) {
  struct Case { std::uint16_t source; std::uint16_t destination; const char* client; };
  // The end that faces a server port is the client: from 80 to 50000 that is the destination. Two
  // low ports such as 53 and 53, or two high ones such as 50000 and 50001, leave it open.
  const Case cases[] = {
      {80, 50000, "destination"},
      {50000, 80, "source"},
      {3306, 50000, "destination"},
      {50000, 8080, "source"},
      {8080, 3389, "source"},  // both well known: the destination test wins
      {1024, 1025, "source"},  // 1025 is neither below nor above, but a server port
      {53, 53, "none"},
      {50000, 50001, "none"},
  };
  for (const auto& c : cases) {
    tIPSocketPair pair;
    pair.Source.initialize(tIPv4Address{0x0A000001, 32}, c.source, 0);
    pair.Destination.initialize(tIPv4Address{0x0A000002, 32}, c.destination, 0);
    const tIPAddress client = GetClientIPAddress(pair);
    const std::string expected = c.client;
    if (expected == "source") {
      EXPECT_EQ(client, pair.Source.IPAddress) << c.source << " " << c.destination;
    } else if (expected == "destination") {
      EXPECT_EQ(client, pair.Destination.IPAddress) << c.source << " " << c.destination;
    } else {
      // An undecided pair yields an address of IP version 0, which callers can test for.
      EXPECT_EQ(client.IPVersion, 0) << c.source << " " << c.destination;
      EXPECT_TRUE(client.isUndefined());
    }
  }
}

TEST(ClientAddress, WellKnownServerPorts) {
  int count = 0;
  // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop would
  // not end.
  for (std::uint32_t port = 0; port <= 65535; ++port) {
    if (IsWellKnownServerPort(static_cast<std::uint16_t>(port))) ++count;
  }
  // This fixes the size of the port list, so adding or removing a port means changing the number
  // here as well.
  EXPECT_EQ(count, 23);
  for (const int port : {1025, 1080, 3389, 8080, 9443}) EXPECT_TRUE(IsWellKnownServerPort(static_cast<std::uint16_t>(port)));
  // Ports 80 and 443 are not on the list, yet the table above decides 80 against 50000. The list
  // therefore only adds to the test for low ports.
  for (const int port : {80, 443, 1024, 8443}) EXPECT_FALSE(IsWellKnownServerPort(static_cast<std::uint16_t>(port)));
}

// ---------------------------------------------------------------------------------------------

TEST(WordPair, InitializeAndCompare) {
  tWordPair pair;
  pair.initialize("80=8080");
  EXPECT_EQ(pair.Value1, 80);
  EXPECT_EQ(pair.Value2, 8080);
  tWordPair swapped;
  swapped.initialize("8080=80");
  EXPECT_EQ(pair, swapped);  // either order
  // Order looks at the first value, 8080 against 80, while equality ignores the order of the two.
  // Both == and > hold for these records, so one cannot be derived from the other.
  EXPECT_TRUE(swapped > pair);
  tWordPair lenient;
  // Text that is no number gives 0, and 70000 is cut to its low 16 bits, 4464.
  lenient.initialize("x=70000");
  EXPECT_EQ(lenient.Value1, 0);
  EXPECT_EQ(lenient.Value2, 4464);
}

// ---------------------------------------------------------------------------------------------

TEST(FiveTuple, Keys) {
  t5Tuple tuple;
  // A tuple without a pair still has a key, the fixed word "undefined", so such tuples share one
  // entry in a table.
  EXPECT_EQ(tuple.DictionaryKey(), "undefined");
  EXPECT_TRUE(tuple.isUndefined());

  // The key is the protocol name followed directly by the pair's sorted key, which keeps TCP and
  // UDP between the same ends apart.
  tuple.initialize(V4Pair("10.0.0.2:80", "10.0.0.1:49152"), l4TCP);
  EXPECT_EQ(tuple.DictionaryKey(), "TCP10.0.0.1:49152-10.0.0.2:80");
  // The protocol can also be given as the number from the IP header. The braces fix its type as
  // std::uint8_t, so the call does not depend on how a plain int would convert.
  tuple.initialize(V4Pair("10.0.0.2:53", "10.0.0.1:5353"), std::uint8_t{17});
  EXPECT_EQ(tuple.Layer4Protocol, l4UDP);
  EXPECT_EQ(tuple.DictionaryKey(), "UDP10.0.0.1:5353-10.0.0.2:53");
  // Initializing the same tuple again switches it to IPv6, and nothing of the earlier IPv4 pair
  // may remain in the key.
  tuple.initialize(V6Pair("[fe80::2]:443", "[fe80::1]:80"), l4TCPUDP);
  EXPECT_EQ(tuple.DictionaryKey(), "TCP/UDP[fe80:0:0:0:0:0:0:1]:80-[fe80:0:0:0:0:0:0:2]:443");
  tuple.initialize(V6Pair("[fe80::2]:0", "[fe80::1]:0"), std::uint8_t{58});
  EXPECT_EQ(tuple.DictionaryKey(), "ICMP[fe80:0:0:0:0:0:0:1]:0-[fe80:0:0:0:0:0:0:2]:0");
  // A protocol number without a name of its own gives "Any", so tuples of different unnamed
  // protocols between the same ends get the same key.
  tuple.initialize(V4Pair("10.0.0.2:0", "10.0.0.1:0"), std::uint8_t{47});
  EXPECT_EQ(tuple.DictionaryKey(), "Any10.0.0.1:0-10.0.0.2:0");
}

TEST(FiveTuple, EqualityAndOrder) {
  t5Tuple v4;
  v4.initialize(V4Pair("10.0.0.1:1", "10.0.0.2:2"), l4TCP);
  t5Tuple v4reversed;
  v4reversed.initialize(V4Pair("10.0.0.2:2", "10.0.0.1:1"), l4TCP);
  EXPECT_EQ(v4, v4reversed);
  t5Tuple udp = v4;
  udp.Layer4Protocol = l4UDP;
  EXPECT_NE(v4, udp);
  EXPECT_TRUE(udp > v4);
  t5Tuple v6;
  // The IPv6 pair is empty and the protocol is the same, so only the IP version can place this
  // tuple above the IPv4 one.
  v6.initialize(tIPv6SocketPair{}, l4TCP);
  EXPECT_NE(v4, v6);
  EXPECT_TRUE(v6 > v4);
  EXPECT_TRUE(v4 < v6);
  // Undefined tuples have to be equal to each other, with neither one greater, or sorting them
  // would have no consistent result.
  const t5Tuple undefinedA;
  const t5Tuple undefinedB;
  EXPECT_EQ(undefinedA, undefinedB);
  EXPECT_FALSE(undefinedA > undefinedB);
  EXPECT_TRUE(undefinedA >= undefinedB);
  EXPECT_FALSE(undefinedA < undefinedB);
}

}  // namespace
}  // namespace vvd
