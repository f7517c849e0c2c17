// Metadata entries: match keys (text and binary), the JSON form, entries from alerts and the
// comparisons.
#include "filters/metadata_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "filters/snort_alerts.h"

namespace vvd {
namespace {

tIPv4SocketPair V4Pair(std::string_view source, std::string_view destination) {
  tIPv4SocketPair pair;
  pair.Source.initialize(source);
  pair.Destination.initialize(destination);
  return pair;
}

// An IPv6 address stands in brackets when a port follows, as in "[fe80::2]:53", because its own
// colons could not be told from the one before the port.
tIPv6SocketPair V6Pair(std::string_view source, std::string_view destination) {
  tIPv6SocketPair pair;
  pair.Source.initialize(source);
  pair.Destination.initialize(destination);
  return pair;
}

// The trailing arguments run sequence number, IP id, sid, and each is 0 unless given. So (...,
// l4UDP, 0, 34) means IP id 34, while (..., l4TCP, 12, 0, 34) means sequence 12 and sid 34. Flags,
// timestamp and the other rule details keep their defaults, which lets the tests below vary one
// value at a time.
tMetaDataEntry V4Entry(std::string_view source, std::string_view destination, tLayer4Protocol protocol,
                       std::uint32_t sequence = 0, std::uint16_t ipid = 0, std::int32_t sid = 0) {
  tMetaDataEntry entry;
  entry.IPVersion = 4;
  entry.IPv4SocketPair = V4Pair(source, destination);
  entry.Layer4Protocol = protocol;
  entry.TCPSequenceNumber = sequence;
  entry.IPID = ipid;
  entry.RuleDetails.sid = sid;
  return entry;
}

// ---------------------------------------------------------------------------------------------
// Match keys

TEST(MetaDataKey, TextsKeepEverySeparator) {
  // An overrideSID of 0 leaves the entry's own sid in the key; another value takes its place, so
  // sid 2000 with override 1 ends the key in "|1". An empty key text means that no key is
  // expected.
  struct Case {
    const char* name;
    tMetaDataEntry entry;
    std::int32_t overrideSID;
    std::string key;
  };
  // The IPv4 pair stays all zero here, so a key built from the wrong pair for version 6 would show
  // at once.
  tMetaDataEntry v6 = V4Entry("0.0.0.0:0", "0.0.0.0:0", l4UDP, 0, 0, 7);
  v6.IPVersion = 6;
  v6.IPv6SocketPair = V6Pair("[fe80::2]:53", "[fe80::1]:5353");
  // A key reads "end-end|IP id|protocol|sequence|sid", with the lower address first whichever way
  // the packet went. Only the number that identifies a packet of the protocol is filled in: the
  // TCP case has IP id 55 but shows 0 and sequence 1000, while the UDP case has sequence 99 but
  // shows IP id 4321 and 0.
  const std::vector<Case> cases = {
      {"TCP by sequence", V4Entry("10.0.0.2:80", "10.0.0.1:49152", l4TCP, 1000, 55, 2000), 0,
       "10.0.0.1:49152-10.0.0.2:80|0|TCP|1000|2000"},
      {"override sid", V4Entry("10.0.0.2:80", "10.0.0.1:49152", l4TCP, 1000, 55, 2000), 1,
       "10.0.0.1:49152-10.0.0.2:80|0|TCP|1000|1"},
      {"UDP by IP id", V4Entry("10.0.0.1:53", "10.0.0.2:5353", l4UDP, 99, 4321, 5), 0,
       "10.0.0.1:53-10.0.0.2:5353|4321|UDP|0|5"},
      {"ICMP", V4Entry("10.0.0.1", "10.0.0.2", l4ICMP, 0, 12, 5), 0, "10.0.0.1:0-10.0.0.2:0|12|ICMP|0|5"},
      {"Any", V4Entry("10.0.0.1", "10.0.0.2", l4Any, 0, 12, 5), 0, "10.0.0.1:0-10.0.0.2:0|12|Any|0|5"},
      {"IPv6 keeps its colons", v6, 0, "[fe80:0:0:0:0:0:0:1]:5353-[fe80:0:0:0:0:0:0:2]:53|0|UDP|0|7"},
      {"unknown protocol: no key", V4Entry("10.0.0.1:1", "10.0.0.2:2", l4unknown), 0, ""},
      {"TCP/UDP: no key", V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCPUDP), 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.entry.DictionaryKey(c.overrideSID), c.key) << c.name;
    // The binary key must be absent exactly where the text key is empty, so that code using either
    // form leaves out the same entries.
    EXPECT_EQ(c.entry.MatchKey(c.overrideSID).has_value(), !c.key.empty()) << c.name;
  }
  // TCP with a valid pair would have a key; version 0 alone takes it away, and the override sid
  // does not bring it back.
  tMetaDataEntry versionZero = V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP);
  versionZero.IPVersion = 0;
  EXPECT_EQ(versionZero.DictionaryKey(1), "");
  EXPECT_FALSE(versionZero.MatchKey(1).has_value());
}

// Both keys put the two ends into a fixed order before they are built, so an entry seen from the
// client and one seen from the server meet under one key. Had the keys kept the packet's
// direction, a lookup would miss half of the traffic.
TEST(MetaDataKey, BothDirectionsGiveOneKey) {
  const tMetaDataEntry forward = V4Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 1000);
  const tMetaDataEntry reverse = V4Entry("10.0.0.2:80", "10.0.0.1:49152", l4TCP, 1000);
  EXPECT_EQ(forward.DictionaryKey(1), reverse.DictionaryKey(1));
  EXPECT_EQ(forward.MatchKey(1), reverse.MatchKey(1));
}

// Pairs of entries that differ, whose keys would be equal with the separators removed or the
// numbers run together.
TEST(MetaDataKey, DifferentFlowsNeverShareAKey) {
  // In the second pair, port 12 with IP id 34 and port 123 with IP id 4 would both run together as
  // "1234"; in the third, sequence 12 with sid 34 and sequence 123 with sid 4 would do the same.
  // The last two pairs hold equal numbers but differ in protocol, which must therefore be part of
  // the key.
  const std::vector<std::pair<tMetaDataEntry, tMetaDataEntry>> pairs = {
      {V4Entry("1.0.0.11:80", "192.168.0.1:443", l4TCP, 5), V4Entry("10.0.0.1:180", "192.168.0.1:443", l4TCP, 5)},
      {V4Entry("10.0.0.1:1", "10.0.0.2:12", l4UDP, 0, 34), V4Entry("10.0.0.1:1", "10.0.0.2:123", l4UDP, 0, 4)},
      {V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 12, 0, 34), V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 123, 0, 4)},
      {V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 7), V4Entry("10.0.0.1:1", "10.0.0.2:2", l4UDP, 7)},
      {V4Entry("10.0.0.1:1", "10.0.0.2:2", l4UDP, 0, 1), V4Entry("10.0.0.1:1", "10.0.0.2:2", l4Any, 0, 1)},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_NE(a.DictionaryKey(0), b.DictionaryKey(0)) << a.DictionaryKey(0);
    EXPECT_NE(a.MatchKey(0), b.MatchKey(0)) << a.DictionaryKey(0);
  }
}

// The two key forms are built separately, so this checks that they agree on which entries belong
// together. A field added to one form but not to the other breaks it as soon as two entries of the
// list differ in that field alone.
TEST(MetaDataKey, BinaryKeysAreEqualExactlyWhenTextsAre) {
  tMetaDataEntry v6a;
  v6a.IPVersion = 6;
  v6a.IPv6SocketPair = V6Pair("[2001:db8::1]:80", "[2001:db8::2]:1024");
  v6a.Layer4Protocol = l4TCP;
  tMetaDataEntry v6b = v6a;
  // Swapped ends must still give the keys of v6a, whereas v6c, which differs from v6a by one port,
  // must not.
  v6b.IPv6SocketPair.swap();
  v6b.IPv6SocketPair.Source.IPAddress.MaskBitCount = 128;  // the prefix is in neither key
  tMetaDataEntry v6c = v6a;
  v6c.IPv6SocketPair.Source.Port = 81;
  // The list needs entries that share a key as well as ones that don't. TCP sequence 7 with IP id
  // 0 and with IP id 9 share one, since TCP ignores the IP id; UDP sequences 7 and 8 share one,
  // since UDP ignores the sequence.
  const std::vector<tMetaDataEntry> entries = {
      V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 7),  V4Entry("10.0.0.2:2", "10.0.0.1:1", l4TCP, 7),
      V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 8),  V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 7, 9),
      V4Entry("10.0.0.1:1", "10.0.0.2:2", l4UDP, 7),  V4Entry("10.0.0.1:1", "10.0.0.2:2", l4UDP, 8),
      V4Entry("10.0.0.1:1", "10.0.0.2:2", l4UDP, 0, 7), V4Entry("10.0.0.1:1", "10.0.0.2:2", l4ICMP, 0, 7),
      V4Entry("10.0.0.1", "10.0.0.2", l4Any),         V4Entry("10.0.0.2", "10.0.0.1", l4Any),
      v6a, v6b, v6c,
  };
  // Each entry is compared with every entry, itself included, once with its own sid and once with
  // sid 1 in its place.
  for (const auto& a : entries)
    for (const auto& b : entries)
      for (const std::int32_t sid : {0, 1})
        EXPECT_EQ(a.DictionaryKey(sid) == b.DictionaryKey(sid), a.MatchKey(sid) == b.MatchKey(sid))
            << a.DictionaryKey(sid) << " / " << b.DictionaryKey(sid);
}

// ---------------------------------------------------------------------------------------------
// JSON

tMetaDataEntry SampleEntry() {
  // The sequence number 4,000,000,000 is above 2,147,483,647, the largest signed 32-bit value, so
  // a signed conversion on the way to or from JSON would change it.
  tMetaDataEntry entry = V4Entry("192.168.1.10:49152", "10.1.2.3:80", l4TCP, 4'000'000'000u, 321, 2001);
  entry.TCPFlags = {tcpSYN, tcpACK};
  entry.Timestamp.datetime = DateTime{1'700'000'000};
  entry.Timestamp.nanoseconds = 123'456'000;
  // The quotes make the writer escape the text and the reader undo it.
  entry.RuleDetails.Comment = "1:2001:3 - ET POLICY \"quoted\"";
  entry.RuleDetails.Priority = 2;
  entry.RuleDetails.Classification = "Potentially Bad Traffic";
  return entry;
}

// The whole text is compared, so the order of the members counts too, and numbers are written as
// strings. The flags take nine places with a middle dot for each one not set: A stands in the
// fifth and S in the eighth. The nanoseconds are padded to nine digits.
TEST(MetaDataJSON, CompactTextHasTheFixedMembersAsStrings) {
  EXPECT_EQ(SampleEntry().toJSONText(),
            "{\"IPVersion\":\"4\",\"SourceAddress\":\"192.168.1.10\",\"SourcePort\":\"49152\","
            "\"DestinationAddress\":\"10.1.2.3\",\"DestinationPort\":\"80\",\"IPID\":\"321\",\"L4Protocol\":\"TCP\","
            "\"TCPSequenceNumber\":\"4000000000\",\"TCPFlags\":\"\u00B7\u00B7\u00B7\u00B7A\u00B7\u00B7S\u00B7\","
            "\"Timestamp\":\"2023-11-14 22:13:20.123456000\",\"sid\":\"2001\","
            "\"Comment\":\"1:2001:3 - ET POLICY \\\"quoted\\\"\",\"Priority\":\"2\","
            "\"Classification\":\"Potentially Bad Traffic\"}");
}

TEST(MetaDataJSON, EntriesReadBackAsWritten) {
  tMetaDataEntry v6 = SampleEntry();
  v6.IPVersion = 6;
  v6.IPv4SocketPair.initialize();  // only the pair of the version is written
  v6.IPv6SocketPair = V6Pair("[2001:db8::10]:443", "[fe80::1]:50000");
  // Version 0 selects neither pair, so no address is written, and the reader must accept that text
  // without asking for one.
  tMetaDataEntry otherVersion = SampleEntry();
  otherVersion.IPVersion = 0;
  otherVersion.IPv4SocketPair.initialize();
  for (const tMetaDataEntry& entry : {SampleEntry(), v6, otherVersion}) {
    const std::string text = entry.toJSONText();
    tMetaDataEntry back;
    back.initialize(text);
    EXPECT_EQ(back, entry) << text;
    EXPECT_EQ(back.RuleDetails, entry.RuleDetails) << text;
    // Writing again catches what the comparison above lets pass: entries with source and
    // destination exchanged count as equal, but their texts differ.
    EXPECT_EQ(back.toJSONText(), text);
  }
  // JSON carries the address in its short form, without brackets or port; the key text spells out
  // the zero groups instead.
  EXPECT_EQ(v6.toJSON()["SourceAddress"], "2001:db8::10");
  EXPECT_FALSE(otherVersion.toJSON().contains("SourceAddress"));
}

TEST(MetaDataJSON, FlagLettersAnywhereSetTheirFlags) {
  tMetaDataJSON json = SampleEntry().toJSON();
  // Neither letter stands in the place where the writer puts it, and x is no flag. The reader
  // looks for letters and not for positions, so the dots of a written text need no special
  // handling.
  json["TCPFlags"] = "xxAxSxx";
  tMetaDataEntry entry;
  entry.initialize(json);
  EXPECT_EQ(entry.TCPFlags, (tTCPFlagSet{tcpSYN, tcpACK}));
}

TEST(MetaDataJSON, LenientAndSilentMembers) {
  tMetaDataJSON json = SampleEntry().toJSON();
  json["SourceAddress"] = "not an address";
  // The number is read as far as it goes: "0x10" is hexadecimal and gives 16, and the rest is
  // dropped. The other integer members are strict, and even "2 " fails for Priority.
  json["TCPSequenceNumber"] = "0x10 and more";
  json["L4Protocol"] = "udp";
  json["IPID"] = 77;  // a JSON number reads as its text
  tMetaDataEntry entry;
  entry.initialize(json);
  EXPECT_EQ(entry.IPv4SocketPair.Source.IPAddress.ValueAsString(), "0.0.0.0");
  EXPECT_EQ(entry.IPv4SocketPair.Source.IPAddress.MaskBitCount, 32);
  EXPECT_EQ(entry.TCPSequenceNumber, 16u);
  EXPECT_EQ(entry.Layer4Protocol, l4UDP);
  EXPECT_EQ(entry.IPID, 77);
  // The entry still holds 16 from the read before, so the 0 expected below shows that a text
  // without a number resets the value.
  json["TCPSequenceNumber"] = "none";
  entry.initialize(json);
  EXPECT_EQ(entry.TCPSequenceNumber, 0u);
}

TEST(MetaDataJSON, FailuresNameTheMemberAndLeaveTheEntry) {
  const tMetaDataEntry before = SampleEntry();
  struct Case {
    const char* member;
    tMetaDataJSON value;  // null: the member is removed
    const char* message;
  };
  // The numbers fail for different reasons: no digits, a trailing blank, or a value too large for
  // its field, as 65536 is for a 16-bit port (at most 65535) and 99999999999 for a 32-bit sid. A
  // null message means that only the exception type is checked, here for month 13.
  const std::vector<Case> cases = {
      {"Priority", "high", "Error: 'high' is not a valid integer value for Priority (tMetaDataEntry.initialize)"},
      {"Priority", "2 ", "Error: '2 ' is not a valid integer value for Priority (tMetaDataEntry.initialize)"},
      {"sid", "99999999999", "Error: '99999999999' is not a valid integer value for sid (tMetaDataEntry.initialize)"},
      {"SourcePort", "65536", "Error: '65536' is not a valid integer value for SourcePort (tMetaDataEntry.initialize)"},
      {"IPID", "-1", "Error: '-1' is not a valid integer value for IPID (tMetaDataEntry.initialize)"},
      {"IPVersion", "", "Error: '' is not a valid integer value for IPVersion (tMetaDataEntry.initialize)"},
      {"Comment", tMetaDataJSON::array(), "Error: Comment has the wrong JSON type (tMetaDataEntry.initialize)"},
      {"Timestamp", "2023-13-01 00:00:00.000000000", nullptr},
  };
  for (const Case& c : cases) {
    tMetaDataJSON json = before.toJSON();
    json[c.member] = c.value;
    tMetaDataEntry entry = before;
    try {
      entry.initialize(json);
      ADD_FAILURE() << c.member << " read";
    } catch (const ConversionError& error) {
      if (c.message != nullptr) {
        EXPECT_STREQ(error.what(), c.message);
      }
    }
    EXPECT_EQ(entry, before) << c.member;
  }
  // A missing member is a different error from an unreadable one: InvalidArgumentError instead of
  // ConversionError, so a caller can tell them apart. Each round removes one member from a
  // complete object, which makes it the only possible cause.
  for (const char* member : {"IPVersion", "SourceAddress", "DestinationPort", "IPID", "L4Protocol", "TCPSequenceNumber",
                             "TCPFlags", "Timestamp", "sid", "Comment", "Priority", "Classification"}) {
    tMetaDataJSON json = before.toJSON();
    json.erase(member);
    tMetaDataEntry entry = before;
    try {
      entry.initialize(json);
      ADD_FAILURE() << member << " missing, but read";
    } catch (const InvalidArgumentError& error) {
      EXPECT_EQ(error.what(), std::string(member) + " JSON failure (tMetaDataEntry.initialize)");
    }
    EXPECT_EQ(entry, before) << member;
  }
}

TEST(MetaDataJSON, TextsThatAreNoEntry) {
  tMetaDataEntry entry;
  EXPECT_THROW(entry.initialize("not json"), ConversionError);
  // This is valid JSON, but an array has no members to read, so it counts as a failed conversion
  // like broken text.
  EXPECT_THROW(entry.initialize("[1,2]"), ConversionError);
  EXPECT_THROW(entry.initialize("{\"IPVersion\":\"4\""), ConversionError);
  tMetaDataJSON json = SampleEntry().toJSON();
  // Changing the version to 6 makes the reader parse the address as IPv6, where "zz" is no group
  // of hexadecimal digits. The error is an IOError, which a handler for ConversionError does not
  // take here.
  json["IPVersion"] = "6";
  json["SourceAddress"] = "fe80::zz";
  try {
    entry.initialize(json);
    ADD_FAILURE() << "read";
  } catch (const IOError& error) {
    EXPECT_STREQ(error.what(), "Error: Invalid IPv6 address format detected.");
  }
}

TEST(MetaDataJSON, TextOutsideAsciiComesBackAsQuestionMarks) {
  tMetaDataEntry entry = SampleEntry();
  // The accented letter takes two bytes in UTF-8 but comes back as a single question mark, so the
  // replacement goes by character and not by byte.
  entry.RuleDetails.Comment = "caf\u00e9";
  tMetaDataEntry back;
  back.initialize(entry.toJSONText());
  EXPECT_EQ(back.RuleDetails.Comment, "caf?");
  // In a raw string the escapes reach the JSON parser unchanged, so this covers letters written as
  // JSON escapes besides the UTF-8 bytes above.
  back.initialize(std::string_view(R"({"IPVersion":"4","SourceAddress":"1.2.3.4","SourcePort":"1",)"
                                   R"("DestinationAddress":"1.2.3.5","DestinationPort":"2","IPID":"0","L4Protocol":"TCP",)"
                                   R"("TCPSequenceNumber":"0","TCPFlags":"","Timestamp":"1970-01-01 00:00:00.000000000",)"
                                   R"("sid":"1","Comment":"\u00e9t\u00e9","Priority":"0","Classification":""})"));
  EXPECT_EQ(back.RuleDetails.Comment, "?t?");
}

// ---------------------------------------------------------------------------------------------
// Alerts and comparisons

TEST(MetaDataEntry, FromAnAlert) {
  tSnortAlert alert;
  alert.gid = 1;
  alert.sid = 2010935;
  alert.revision = 3;
  alert.rulename = "ET POLICY Suspicious inbound to MSSQL port 1433";
  alert.classification = "Potentially Bad Traffic";
  alert.priority = 2;
  alert.IPv4SocketPair = V4Pair("10.0.0.1:4000", "10.0.0.2:1433");
  alert.Layer4Protocol = l4TCP;
  alert.TCPSequenceNo = 77;
  alert.TCPFlags = {tcpSYN};
  alert.IPID = 5;
  alert.timestamp.datetime = DateTime{86'400};
  tMetaDataEntry entry;
  entry.initialize(alert);
  // The comment is put together as "gid:sid:revision - rule name", here from 1, 2010935 and 3.
  EXPECT_EQ(entry.RuleDetails.Comment, "1:2010935:3 - ET POLICY Suspicious inbound to MSSQL port 1433");
  EXPECT_EQ(entry.RuleDetails.sid, 2010935);
  EXPECT_EQ(entry.RuleDetails.Priority, 2);
  EXPECT_EQ(entry.RuleDetails.Classification, "Potentially Bad Traffic");
  EXPECT_EQ(entry.IPv4SocketPair, alert.IPv4SocketPair);
  EXPECT_EQ(entry.TCPSequenceNumber, 77u);
  EXPECT_EQ(entry.TCPFlags, tTCPFlagSet{tcpSYN});
  EXPECT_EQ(entry.Timestamp, alert.timestamp);
  // Alert and entry must give the same key, or metadata made from an alert could not be found by
  // the alert's key.
  EXPECT_EQ(entry.DictionaryKey(0), alert.DictionaryKey());
}

TEST(MetaDataEntry, Comparisons) {
  const tMetaDataEntry a = V4Entry("10.0.0.1:1", "10.0.0.2:2", l4TCP, 7);
  const tMetaDataEntry reversed = V4Entry("10.0.0.2:2", "10.0.0.1:1", l4TCP, 7);
  // Equality ignores the direction, as the keys do, and the next line checks that the ordering
  // agrees with it.
  EXPECT_TRUE(a == reversed);
  EXPECT_FALSE(a > reversed);
  tMetaDataEntry later = a;
  later.TCPSequenceNumber = 8;
  EXPECT_TRUE(later > a);
  EXPECT_TRUE(a < later);
  tMetaDataEntry v6 = a;
  v6.IPVersion = 6;
  // The sequence number of v6 is 7 and that of later is 8, so the version must be compared before
  // the sequence.
  EXPECT_TRUE(v6 > later);  // the higher version first
  tMetaDataEntry commented = a;
  // The comment takes part in equality and order although it is in no key, so entries with one
  // match key can still be unequal.
  commented.RuleDetails.Comment = "b";
  EXPECT_TRUE(commented > a);
  EXPECT_TRUE(commented != a);
  tMetaDataEntry flagged = a;
  flagged.TCPFlags = {tcpACK};
  EXPECT_TRUE(flagged != a);
}

}  // namespace
}  // namespace vvd
