/*
 * Checks the predicates that decide whether a typed text is an address, a subnet, a socket, a MAC
 * address or a pair line of two of them. They are stricter than the lenient readers elsewhere:
 * signs, blanks, "$" and "0x" in a number are refused, and so is a number that would wrap into
 * range. The tables pair a text with the expected answer, and the pair-line checks apply the
 * single rules to both sides of one "=". For the MAC edit form, accepted texts are also read back,
 * so that check and reader stay in step. The last test feeds odd texts to the predicates, which
 * must answer without throwing.
 */
#include "base/text_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/mac_address.h"

namespace vvd {
namespace {

// Shared by the tables that need a single answer per text; tests with more columns declare their
// own row type.
struct Case {
  const char* text;
  bool expected;
};

TEST(TextChecks, IPv4CIDRText) {
  // The prefix length runs from 1 to 32, so "/0" is refused. Leading zeros are refused in the
  // address ("010") but allowed in the length, where twenty digits with the value 8 pass. The
  // digit count is thus no measure of overflow; the value is.
  const Case cases[] = {
      {"10.0.0.0/8", true},
      {"10.0.0.0/32", true},
      {"10.0.0.0/1", true},
      {"10.0.0.0/0", false},
      {"10.0.0.0/33", false},
      {"10.0.0.0", false},
      {"10.0.0.0/", false},
      {"/8", false},
      {"10.0.0/8", false},
      {"010.0.0.0/8", false},
      {"10.0.0.0/8x", false},    // lenient reading would take 8
      {"10.0.0.0/+8", false},
      {"10.0.0.0/0x10", false},
      {"10.0.0.0/8/16", false},  // one "/" only
      {"10.0.0.0/00000000000000000008", true},
      {"10.0.0.0/18446744073709551624", false},  // 2^64 + 8 must not wrap to 8
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIPv4CIDRText(c.text), c.expected) << c.text;
}

TEST(TextChecks, IPv6PrefixText) {
  const Case cases[] = {
      {"2001:db8::/32", true},
      {"2001:db8::/128", true},
      {"2001:db8::/129", false},
      {"2001:db8::/0", false},
      {"2001:db8::", false},
      {"2001:db8::/64x", false},
      {"2001:db8:::/64", false},
      {"1.2.3.4/24", false},
      {"::ffff:1.2.3.4/96", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIPv6PrefixText(c.text), c.expected) << c.text;
}

TEST(TextChecks, IPv4SocketText) {
  // The port is plain digits from 1 to 65535. Port 0 is refused, as are the sign, blank and hex
  // forms that a lenient integer reader takes.
  const Case cases[] = {
      {"10.0.0.1:80", true},
      {"10.0.0.1:1", true},
      {"10.0.0.1:65535", true},
      {"10.0.0.1:0", false},
      {"10.0.0.1:65536", false},
      {"10.0.0.1:8x", false},
      {"10.0.0.1:", false},
      {"10.0.0.1", false},
      {"10.0.0.1:+80", false},
      {"10.0.0.1: 80", false},
      {"10.0.0.1:$50", false},
      {"10.0.0.1:00000000000000000080", true},   // twenty digits, value 80
      {"10.0.0.1:18446744073709551696", false},  // 2^64 + 80 must not wrap to 80
      {"10.0.0.1:99999999999999999999", false},
      {"10.0.0.256:80", false},
      {":80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIPv4SocketText(c.text), c.expected) << c.text;
}

TEST(TextChecks, IPv6SocketText) {
  // One text, two answers: with the flag false the address must stand in brackets, with true the
  // form without them is taken as well.
  struct Row { const char* text; bool bracketedOnly; bool withUnbracketed; };
  // Without brackets there must be exactly nine fields, eight address groups and the port. Fewer
  // would be ambiguous: "fe80::1:443" and "fe80:0:0:0:0:0:1:443" are complete addresses by
  // themselves, so the 443 could be a group. In brackets, "::" is no problem. 18446744073709552059
  // is 2^64 + 443 and must not wrap to 443.
  const Row rows[] = {
      {"[fe80::1]:443", true, true},
      {"[fe80::1]:0", false, false},
      {"[fe80::1]:65536", false, false},
      {"[fe80::1]:", false, false},
      {"[fe80::1]:4x", false, false},
      {"[fe80::1]:00000000000000000443", true, true},
      {"[fe80::1]:18446744073709552059", false, false},
      {"[fe80::1/64]:443", false, false},
      {"[1.2.3.4]:80", false, false},
      {"fe80:0:0:0:0:0:0:1:443", false, true},
      {"fe80:0:0:0:0:0:0:1:0", false, false},
      {"fe80:0:0:0:0:0:0:1:$1BB", false, false},  // lenient reading would take 443
      {"fe80:0:0:0:0:0:0:1:+443", false, false},
      {"fe80::1:443", false, false},              // holds "::"
      {"fe80:0:0:0:0:0:1:443", false, false},     // eight fields
      {"fe80:0:0:0:0:0:0:zz:443", false, false},
      {"fe80::1", false, false},
      {"", false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IsIPv6SocketText(r.text, false), r.bracketedOnly) << r.text;
    EXPECT_EQ(IsIPv6SocketText(r.text, true), r.withUnbracketed) << r.text;
  }
}

TEST(TextChecks, IPAndSocketText) {
  // An address with a port is a socket, not an IP text; the two checks do not overlap on these
  // cases.
  const Case ip[] = {{"10.0.0.1", true}, {"fe80::1", true}, {"10.0.0.1:80", false}, {"", false}, {"x", false}};
  for (const auto& c : ip) EXPECT_EQ(IsIPText(c.text), c.expected) << c.text;
  const Case socket[] = {
      {"10.0.0.1:80", true},
      {"[fe80::1]:80", true},
      {"fe80:0:0:0:0:0:0:1:443", false},  // the unbracketed form does not count here
      {"10.0.0.1", false},
  };
  for (const auto& c : socket) EXPECT_EQ(IsSocketText(c.text), c.expected) << c.text;
}

TEST(TextChecks, MACAddressText) {
  // Dashes, colons or no separator are accepted, in either letter case, and the all-zero address
  // counts as well formed. Both characters of a pair must be hex digits, so a sign, blank or "$"
  // in front of one digit fails.
  const Case cases[] = {
      {"00-1A-2B-3C-4D-5E", true},
      {"001A2B3C4D5E", true},
      {"00:1a:2b:3c:4d:5e", true},
      {"00:00:00:00:00:00", true},
      {"00:1A:2B:3C:4D", false},
      {"0G:1A:2B:3C:4D:5E", false},
      {"1G:1A:2B:3C:4D:5E", false},  // the lenient reader would read "1G" as 1
      {"+1:1A:2B:3C:4D:5E", false},
      {"$1:1A:2B:3C:4D:5E", false},
      {" 1:1A:2B:3C:4D:5E", false},
      {"00:1A:2B:3C:4D:5E:6F", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMACAddressText(c.text), c.expected) << c.text;
}

// The forms a person writes into a MAC edit: what passes reads back, through the reader the
// forms use, to the address the text shows (each group its byte).
TEST(TextChecks, ReadableMACText) {
  struct Row {
    const char* text;
    const char* shown;  // the address as asString writes it; null when the text is refused
  };
  // Two forms pass: twelve hex digits without a separator, or six groups of one or two digits
  // between colons. A short group is padded on the left, so "a:bc:D:ef:0:9" shows as
  // 0A:BC:0D:EF:00:09. Empty groups, as in "00::11:22:33:44", are refused even where the number of
  // colons is right.
  const Row rows[] = {
      {"00:00:00:00:00:00", "00:00:00:00:00:00"},
      {"001122334455", "00:11:22:33:44:55"},
      {"0:1:2:3:4:5", "00:01:02:03:04:05"},
      {"00:1a:2B:3c:4D:ff", "00:1A:2B:3C:4D:FF"},
      {"a:bc:D:ef:0:9", "0A:BC:0D:EF:00:09"},
      {"aAbBcCdDeEfF", "AA:BB:CC:DD:EE:FF"},
      {"0102:0304:0506", nullptr},        // IsMACAddressText passes it; read as 02:04:06:00:00:00
      {"00-11-22-33-44-55", nullptr},     // no ":", so read pair by pair as "00", "-1", ...
      {"00:11:22:33:44", nullptr},
      {"00:11:22:33:44:55:66", nullptr},
      {"00:11:22:33:44:", nullptr},
      {":00:11:22:33:44:55", nullptr},
      {"00::11:22:33:44", nullptr},
      {"000:11:22:33:44:55", nullptr},
      {"0g:11:22:33:44:55", nullptr},
      {" 0:11:22:33:44:55", nullptr},
      {"00:11:22:33:44:55 ", nullptr},
      {"00112233445", nullptr},
      {"0011223344556", nullptr},
      {"00112233445g", nullptr},
      {"", nullptr},
      {":", nullptr},
      {":::::", nullptr},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsReadableMACText(row.text), row.shown != nullptr) << row.text;
    // A refused text has no address to compare, and constructing a string from the null pointer
    // would be undefined.
    if (row.shown == nullptr) continue;
    tMACAddress address;
    address.setfromString(row.text, ":");
    EXPECT_EQ(address.asString(":"), row.shown) << row.text;
  }
}

TEST(TextChecks, PairLines) {
  // The check is a column of the table, so one loop covers all five pair-line functions. The two
  // flags are the answers without and with the demand that neither side is zero.
  struct Row {
    bool (*check)(std::string_view, bool);
    const char* text;
    bool plain;
    bool nonZero;
  };
  const Row rows[] = {
      {IsMACPairLine, "00-1A-2B-3C-4D-5E=00:1a:2b:3c:4d:5f", true, true},
      {IsMACPairLine, "00:00:00:00:00:00=00:1a:2b:3c:4d:5f", true, false},
      {IsMACPairLine, "00:1a:2b:3c:4d:5f=00-00-00-00-00-00", true, false},
      {IsMACPairLine, "001A2B3C4D5E=000000000000", true, false},
      {IsMACPairLine, "00:1a:2b:3c:4d:5f", false, false},
      {IsMACPairLine, "1G:1A:2B:3C:4D:5E=00:1a:2b:3c:4d:5f", false, false},

      {IsIPv4AddressPairLine, "10.0.0.1=10.0.0.2", true, true},
      {IsIPv4AddressPairLine, "10.0.0.1=0.0.0.0", true, false},
      {IsIPv4AddressPairLine, "0.0.0.0=10.0.0.1", true, false},
      {IsIPv4AddressPairLine, "10.0.0.1=10.0.0.2=10.0.0.3", false, false},
      {IsIPv4AddressPairLine, "10.0.0.1=", false, false},
      {IsIPv4AddressPairLine, "=", false, false},
      {IsIPv4AddressPairLine, "", false, false},

      {IsIPv4SubnetPairLine, "10.0.0.0/8=192.168.0.0/16", true, true},
      {IsIPv4SubnetPairLine, "0.0.0.0/8=192.168.0.0/16", true, false},
      {IsIPv4SubnetPairLine, "10.0.0.0=192.168.0.0/16", false, false},

      {IsIPv6AddressPairLine, "fe80::1=fe80::2", true, true},
      {IsIPv6AddressPairLine, "fe80::1=::", true, false},
      {IsIPv6AddressPairLine, "fe80::1=fe80::zz", false, false},

      {IsIPv6PrefixPairLine, "2001:db8::/32=fd00::/8", true, true},
      {IsIPv6PrefixPairLine, "::/32=fd00::/8", true, false},
      {IsIPv6PrefixPairLine, "2001:db8::=fd00::/8", false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.check(r.text, false), r.plain) << r.text;
    EXPECT_EQ(r.check(r.text, true), r.nonZero) << r.text;
  }
}

TEST(TextChecks, SocketPairLine) {
  // Both sides must be sockets of the same IP version. IPv6 needs brackets here, so the nine-field
  // form is refused.
  const Case cases[] = {
      {"10.0.0.1:80=10.0.0.2:8080", true},
      {"[fe80::1]:80=[fe80::2]:443", true},
      {"10.0.0.1:80=[fe80::1]:80", false},  // different versions
      {"10.0.0.1:80=10.0.0.2:0", false},
      {"10.0.0.1:80", false},
      {"10.0.0.1:80=10.0.0.2:80=10.0.0.3:80", false},
      {"fe80:0:0:0:0:0:0:1:80=fe80:0:0:0:0:0:0:2:80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSocketPairLine(c.text), c.expected) << c.text;
}

TEST(TextChecks, NeverThrowOnOddInput) {
  // The long runs stress splitting and number reading: thousands of empty fields, or a number far
  // beyond 64 bits. The explicit length 4 keeps the text after the zero byte, where a plain
  // literal would end at "1".
  const std::string texts[] = {
      std::string(5000, ':'), std::string(5000, '/'), std::string(5000, '='), std::string(5000, '9'),
      "[", "]:", "[]:", "[:]:1", std::string("1\0:2", 4), "::::::::=::::::::", "/=/", ":=:",
  };
  for (const auto& text : texts) {
    // The answers are thrown away on purpose; the sole demand is that no exception leaves a check.
    // The failure message shows 20 characters, not 5000.
    EXPECT_NO_THROW({
      (void)IsIPv4CIDRText(text);
      (void)IsIPv6PrefixText(text);
      (void)IsIPv4SocketText(text);
      (void)IsIPv6SocketText(text, true);
      (void)IsIPv6SocketText(text, false);
      (void)IsIPText(text);
      (void)IsSocketText(text);
      (void)IsMACAddressText(text);
      (void)IsReadableMACText(text);
      (void)IsMACPairLine(text, true);
      (void)IsIPv4AddressPairLine(text, true);
      (void)IsIPv4SubnetPairLine(text, true);
      (void)IsIPv6AddressPairLine(text, true);
      (void)IsIPv6PrefixPairLine(text, true);
      (void)IsSocketPairLine(text);
    }) << text.substr(0, 20);
  }
}

}  // namespace
}  // namespace vvd
