/*
 * Tests the text form of the anonymization settings: composing a record into lines of a key and a
 * value, parsing such lines back, and the file functions on top of both. The round-trip tests
 * write a record, read it into a new one and compare the two, and name the differing fields when
 * they fail. Two sets of field names and one fully changed record together account for the fields
 * of the record. Further tests pin the exact written text, the values that are refused on writing,
 * and the message, line number and partly filled record left by a failed read. The file tests each
 * work in a temporary directory of their own.
 */
#include "anonymization/anonymize_settings_file.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/anonymize_parameters_compare.h"
#include "anonymization/anonymize_settings_keys.h"
#include "base/errors.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using P = tAnonymizeParameters;

std::string Joined(const std::vector<std::string_view>& names) {
  std::string text;
  // A string_view and a literal cannot be added, hence the std::string made from each name.
  for (const std::string_view name : names) text += std::string(name) + " ";
  return text;
}

// Written and read back.
P RoundTrip(const P& written, bool stripComments = false) {
  P read;
  const tSettingsFileResult result = ParseAnonymizeSettings(ComposeAnonymizeSettings(written, stripComments), read);
  // EXPECT is needed because the ASSERT macros work only in functions that return void. After a
  // failed parse the record is still returned, so the caller's comparison also reports which
  // fields are missing.
  EXPECT_TRUE(result.Success) << result.Text;
  return read;
}

// Splits the text and drops the separators. A separator at the very end adds no empty entry, so
// "a\r\nb\r\n" gives two lines, while empty lines in the middle are kept. The line counts in
// WrittenLayout rely on this.
std::vector<std::string> Lines(std::string_view text, std::string_view lineEnd) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(lineEnd);
    // Without a further separator, end is npos and substr(0, npos) takes the whole rest. The next
    // statement has to test for npos itself, because npos plus the separator's length would wrap
    // round to a small offset and the loop would go on.
    lines.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + lineEnd.size());
  }
  return lines;
}

// The fields the text form does not carry: they keep their defaults on reading.
const std::set<std::string_view> kNotCarried = {
    "TracefileListIndex", "KeepOriginalApplicationString", "OverwriteExistingTarget", "PCAPngDoReplace",
    "PCAPngSanitizePacketOptions", "WiFiDoReplace", "WiFiReplaceBySSIDList", "EthernetDoReplace",
    "EthernetDoOnlyDBBasedReplacement", "VLANDoReplace", "TunnelAYIYASanitizeSignature", "IPv4DoReplace",
    "IPv4ReplaceByIPList", "IPV4StoreGeneratedSubnetIPsToDB", "IPv6DoReplace", "IPv6KeepHostPart",
    "IPV6StoreGeneratedSubnetIPsToDB", "ICMPv4DoReplace", "ICMPv6DoReplace", "TCPDoReplace", "UDPDoReplace",
    "DHCPv4DoReplace", "DHCPv4HostnameList"};

// Carried, but tied to another field so that one record cannot move both away from the
// default: covered by the switch table below.
const std::set<std::string_view> kCoupled = {"TunnelDoReplace",       "EthernetLeaveVendorIntact",
                                             "IPv6RandomizeIPAddress", "PCAPngIHBDoReplace",
                                             "DHCPv4ReplaceHostName",  "WiFiReplaceRemainingSSIDs"};

// Every carried field away from its default, texts with the characters the file treats
// specially.
P EveryFieldChanged() {
  P p;
  p.PayloadTruncateUnknownLayers = false;
  p.PayloadRemovalMode = prmString;
  // Bars, quotes, an equals sign and a comma are all allowed in this text. A blank at the start or
  // a '#' after a blank is not, as UnwritableValuesAreRefused shows for the same key.
  p.PayloadOverwritePattern = "x|00 01|\"quoted\" = , y";
  p.PayloadReAddPaddingIfSliced = true;
  p.PayloadDoTruncateAfterLayer = true;
  p.PayloadTruncateAfterLayer = 2;
  p.PayloadDoTruncateAtOffset = true;
  // The highest offset that can be read back: ReadTable refuses 65536.
  p.PayloadTruncateAtOffset = 65535;
  p.PayLoadDoReplaceStrings = true;
  p.PayLoadDoReplaceCaseInsensitve = false;
  p.PayloadDoNotEnforceSameLength = true;
  // Each pair brings its own difficulty: the separators ',' and '=' inside the texts, then quotes
  // and a '#', then an empty replacement. An empty replacement is allowed, whereas an empty
  // original is refused on writing and on reading.
  p.PayloadReplacementStrings = {{"a,b", "c=d"}, {"say \"hi\" # now", "|0d 0a|"}, {"x", ""}};
  p.PCAPngSanitizeCommentsScope = scsPacket;
  p.PCAPngSanitizeCommentsMode = scmAsk;
  p.PCAPngSanitizeIHBInterfaceName = simAsk;
  p.PCAPngSanitizeIHBCaptureFilter = cfmKeepFilter;
  p.PCAPngSanitizeNRB = snmAsk;
  // Unlike the overwrite pattern, this text may begin and end with a blank and contain a '#', and
  // all of it has to come back.
  p.WiFiReplaceRemainingSSIDsPrefix = " Net \"#\" ";
  p.WiFiKeepUnknownTaggedParams = true;
  p.WiFiSSIDReplacementStrings = {{"home", "away"}};
  p.EthernetReplaceByMACList = true;
  tMACAddressPair mac;
  mac.initialize("00:11:22:33:44:55=66:77:88:99:AA:BB");
  p.EthernetMACList = {mac, mac};
  // The list holds copies, so the second entry can be parsed anew without touching the first. Two
  // different entries show that order is kept too.
  p.EthernetMACList[1].initialize("02:00:00:00:00:01=00:00:00:00:00:00");
  // Randomising must be off for the black marker to be carried. With both flags on, the text
  // records only the randomising and the marker is read back as off, as the switch table below
  // shows. The same holds for the IPv4 pair of flags.
  p.EthernetRandomizeMACAddress = false;
  p.EthernetBlackMarkerMACAddress = true;
  p.EthernetRecalculateFCSMode = rcmFixAll;
  p.EthernetPreserveTrailingBytes = true;
  p.VLANDoReplaceVLANByIDList = true;
  p.VLANReplaceByVLANIDList = {{10, 20}, {0, 4095}};
  p.VLANRemoveMode = vrmRemoveAllUnlisted;
  // Both ends of the accepted range and one id between them; WrittenValues expects them as
  // "0,7,4096".
  p.VLANRemoveList[0] = p.VLANRemoveList[7] = p.VLANRemoveList[4096] = true;
  p.VLANRandomizeVLANIDs = false;
  p.TunnelAYIYASanitizeIdentity = aisNone;
  p.MPLSRandomizeLabel = false;
  // The lowest value that can be read back: ReadTable refuses 31.
  p.MPLSMaximumLabelValue = 32;
  p.IPv4DoReplaceByIPList = true;
  tIPv4AddressPair ipv4;
  ipv4.initialize("10.0.0.1=192.0.2.1", false);
  p.IPv4AddressList = {ipv4};
  p.IPV4AddressAutoMode = true;
  p.IPv4ReplaceBySubnetlist = true;
  p.IPv4KeepHostPart = false;
  // The second argument is true for subnet text, which has a prefix length on each side, and false
  // for the plain address pair above.
  ipv4.initialize("10.0.0.0/8=172.16.0.0/12", true);
  p.IPv4SubnetList = {ipv4};
  p.IPv4RandomizeIPAddress = false;
  p.IPv4BlackMarkerIPAddress = true;
  // The key for these flags lists what is kept, so its meaning is the reverse of theirs: all three
  // on is written as "IPv4KeepSpecialAddresses None", and reading "mcastdoc" turns on only the
  // APIPA flag.
  p.IPv4RandomizeMulticast = p.IPv4RandomizeAPIPA = p.IPv4RandomizeDocumentation = true;
  p.IPv4PrivateAddressRandomizeMode = parKeepOriginal;
  p.IPv4RandomizeIPID = true;
  p.IPv4RecalculateCRCMode = rcmFixZeroCRC;
  p.IPv6DoReplaceByIPList = true;
  tIPv6AddressPair ipv6;
  ipv6.initialize("2001:db8::1=fd00::1", false);
  p.IPv6AddressList = {ipv6};
  p.IPV6AddressAutoMode = true;
  p.IPv6ReplaceBySubnetlist = true;
  ipv6.initialize("2001:db8::/32=fd00:1::/48", true);
  p.IPv6SubnetList = {ipv6};
  p.IPv6RandomizeAddressMode = iprBlackMarker;
  p.IPv6RandomizeDocumentationAddr = true;
  p.ICMPv4RemovePingPayload = false;
  p.ICMPv4RemoveICMPTypeCodes = true;
  p.ICMPv4RemoveByTypeCode = {{3, 1}, {8, 0}};
  p.ICMPv4RecalculateCRCMode = rcmKeepCRC;
  p.ICMPv6RemovePingPayload = false;
  p.ICMPv6RecalculateCRCMode = rcmFixAll;
  p.ICMPv6RemoveDNSFQDNsFromOptions = false;
  tIPSocketPair socket;
  socket.initialize("10.0.0.1:80=192.0.2.1:8080");
  p.TCPReplaceSocketsByList = true;
  p.TCPSocketPortList = {socket};
  p.TCPReplacePortsByList = true;
  p.TCPPortList = {{80, 8080}, {443, 1}};
  // Two flags share one word here: randomising on and ignoring system ports off is written as
  // "TCPRandomizePorts RandomizeAll".
  p.TCPRandomizePorts = true;
  p.TCPIgnoreSystemPorts = false;
  p.TCPRecalculateCRC = rcmFixAll;
  // The brackets separate the colons of an IPv6 address from the colon in front of the port.
  socket.initialize("[fd00::1]:53=[fd00::2]:5353");
  p.UDPReplaceSocketsByList = true;
  p.UDPSocketPortList = {socket};
  p.UDPReplacePortsByList = true;
  p.UDPPortList = {{53, 5353}};
  p.UDPRandomizePorts = true;
  p.UDPIgnoreSystemPorts = false;
  p.UDPRecalculateCRC = rcmKeepCRC;
  p.DHCPv4ReplaceHostnameMode = rhnSetToZeroString;
  // Both RTPS flags go into the single key RTPSSanitizeData, here as KeepAsIs. Reading that word
  // leaves both flags false, so the marker has to be off as well for the record to come back
  // equal.
  p.RTPSDoReplace = false;
  p.RTPSReplacementBlackMarker = false;
  p.OutputTargetLocation = ltAbsoluteDirectory;
  p.OutputPath = "/data/anon \"x\" #1/";
  p.OutputFilename = "<filename> # anon";
  p.OutputTimestamp = tsmLastFrame;
  p.ReplacementDBUseDiskFile = p.ReplacementDBKeepDiskFile = p.ReplacementDBForcePath = true;
  p.ReplacementDBWipeOnStart = false;
  p.ReplacementDBFilePath = "  /var/db # x/";
  p.AdvDoNotReassembleIPFragments = true;
  // The highest timeout that can be read back: ReadTable refuses 10001.
  p.AdvReassemblyChainTimeoutMS = 10000;
  return p;
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST(AnonymizeSettingsFile, DefaultsReadBackEqual) {
  // Both forms have to give the same record, since comments carry no settings.
  for (const bool strip : {false, true}) {
    const P read = RoundTrip(P{}, strip);
    EXPECT_TRUE(SameParameters(read, P{})) << strip << ": " << Joined(DifferingParameterFields(read, P{}));
  }
}

TEST(AnonymizeSettingsFile, EveryCarriedFieldRoundTrips) {
  const P changed = EveryFieldChanged();
  // The record really moves every carried field, and nothing else.
  for (const std::string_view field : DifferingParameterFields(changed, P{}))
    EXPECT_FALSE(kNotCarried.contains(field) || kCoupled.contains(field)) << field;
  // Accounts for the whole record: the two sets hold 23 and 6 names, so 90 fields must differ here
  // to reach 119. When a field is added, give it a value in EveryFieldChanged or a place in one of
  // the sets, and keep the total in step.
  const std::size_t changedCount = DifferingParameterFields(changed, P{}).size();
  EXPECT_EQ(changedCount + kNotCarried.size() + kCoupled.size(), 119u) << "a carried field is not changed";

  for (const bool strip : {false, true}) {
    const P read = RoundTrip(changed, strip);
    EXPECT_TRUE(SameParameters(read, changed)) << Joined(DifferingParameterFields(read, changed));
  }
}

// Settings that one switch turns off, and the switches whose word says what acts.
TEST(AnonymizeSettingsFile, SwitchesRoundTrip) {
  struct Case {
    const char* name;
    // Plain function pointers are enough, because none of the lambdas below captures anything.
    void (*set)(P&);
    void (*expectedChange)(P&);  // what reading back gives, when not what was set
  };
  // A null last entry means that the value must come back as it was set. An empty lambda means
  // that the defaults come back, because the text does not carry what was set:
  // EthernetBlackMarkerMACAddress has no effect while randomising is on, which is its default, and
  // TCPPortList is left out while TCPReplacePortsByList is off. The row that forgets the mode lies
  // between the two: its switch comes back, and the interface name mode returns to its default.
  const Case cases[] = {
      {"MAC keep vendor", [](P& p) { p.EthernetLeaveVendorIntact = true; }, nullptr},
      {"MAC kept", [](P& p) { p.EthernetRandomizeMACAddress = false; }, nullptr},
      {"MAC black marker only", [](P& p) { p.EthernetRandomizeMACAddress = false, p.EthernetBlackMarkerMACAddress = true; },
       nullptr},
      {"MAC black marker does not beat randomising", [](P& p) { p.EthernetBlackMarkerMACAddress = true; },
       [](P&) {}},
      {"IPv4 black marker does not beat randomising", [](P& p) { p.IPv4BlackMarkerIPAddress = true; }, [](P&) {}},
      {"IPv4 kept", [](P& p) { p.IPv4RandomizeIPAddress = false; }, nullptr},
      {"IPv4 some special classes", [](P& p) { p.IPv4RandomizeAPIPA = true; }, nullptr},
      {"IPv6 off", [](P& p) { p.IPv6RandomizeIPAddress = false; }, nullptr},
      {"IPv6 mode none", [](P& p) { p.IPv6RandomizeAddressMode = iprNone; }, nullptr},
      {"interface blocks off", [](P& p) { p.PCAPngIHBDoReplace = false; }, nullptr},
      {"interface blocks off forget the mode", [](P& p) { p.PCAPngIHBDoReplace = false, p.PCAPngSanitizeIHBInterfaceName = simAsk; },
       [](P& p) { p.PCAPngIHBDoReplace = false; }},
      {"name resolution kept", [](P& p) { p.PCAPngSanitizeNRB = snmNone; }, nullptr},
      {"host names off", [](P& p) { p.DHCPv4ReplaceHostName = false; }, nullptr},
      {"host names emptied by the mode without a word", [](P& p) { p.DHCPv4ReplaceHostnameMode = rhnKeepHostname; },
       nullptr},
      {"remaining SSIDs kept", [](P& p) { p.WiFiReplaceRemainingSSIDs = false; }, nullptr},
      {"remaining SSIDs with an empty prefix", [](P& p) { p.WiFiReplaceRemainingSSIDsPrefix.clear(); }, nullptr},
      {"AYIYA identity kept", [](P& p) { p.TunnelAYIYASanitizeIdentity = aisNone; }, nullptr},
      {"VLAN id 0 listed", [](P& p) { p.VLANRemoveList[0] = true; }, nullptr},
      {"ports with system ports", [](P& p) { p.TCPRandomizePorts = p.UDPRandomizePorts = true; }, nullptr},
      {"RTPS randomised", [](P& p) { p.RTPSReplacementBlackMarker = false; }, nullptr},
      {"same folder keeps the path", [](P& p) { p.OutputPath = "kept/"; }, nullptr},
      {"lists switched off are not written", [](P& p) { p.TCPPortList = {{1, 2}}; }, [](P&) {}},
  };
  for (const Case& c : cases) {
    P written;
    c.set(written);
    // Built from the defaults on its own and not from the written record, so a field that the
    // setter changes by mistake cannot slip through in rows with an expectedChange.
    P expected;
    (c.expectedChange != nullptr ? c.expectedChange : c.set)(expected);
    const P read = RoundTrip(written);
    EXPECT_TRUE(SameParameters(read, expected)) << c.name << ": " << Joined(DifferingParameterFields(read, expected));
  }
}

// ---------------------------------------------------------------------------------------------
// The written text

TEST(AnonymizeSettingsFile, WrittenLayout) {
  const std::string text = ComposeAnonymizeSettings(P{}, false);
  ASSERT_TRUE(text.ends_with("\r\n"));
  // Testing at > 0 first keeps text[at - 1] from reading before the start when the text begins
  // with a line feed.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "every line ends in CR LF";
  const std::vector<std::string> lines = Lines(text, "\r\n");
  const std::vector<std::string> header = {"# Corvane task configuration file", "#", "# Revision 1.0",
                                           "# Timestamp 20180411", "# ", "TaskType AnonTask"};
  // The range up to begin() + 6 below is valid only if there are at least six lines, so the test
  // has to stop here when there are fewer.
  ASSERT_GE(lines.size(), header.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), header);

  // Sections in order, each key once, in table order, after the sections' rules.
  const std::vector<std::string> sections = {
      "Output settings", "Replacement Database Settings", "Payload Settings", "PCAPNG Settings",
      "802.11 Settings", "Ethernet Settings",           "VLAN Settings",    "Tunneling Settings",
      "IPv4 Settings",   "IPv6 Settings",               "ICMPv4 Settings",  "ICMPv6 Settings",
      "TCP Settings",    "UDP Settings",                "DHCPv4 Settings",  "Application Settings",
      "Advanced Settings"};
  // Lines are sorted into two lists: those starting with "# -" give section titles, and those that
  // are neither empty, comments nor the task type give keys.
  std::vector<std::string> rules, keys;
  for (const std::string& line : lines) {
    if (line.starts_with("# -")) {
      // The arguments are sets of characters, not texts to match, so any mix of '#', blanks and
      // dashes is skipped in front and any mix of blanks and dashes at the end. In "# --- TCP
      // Settings ---" first is 6 and last is 17, which leaves the 12 characters of the title.
      const std::size_t first = line.find_first_not_of("# -"), last = line.find_last_not_of(" -");
      rules.push_back(line.substr(first, last - first + 1));
      EXPECT_EQ(line.size(), 78u) << line;
    } else if (!line.empty() && line[0] != '#' && !line.starts_with("TaskType")) {
      // The key ends at the first blank. If a line has none, find gives npos and the whole line is
      // taken as the key.
      keys.push_back(line.substr(0, line.find(' ')));
    }
  }
  EXPECT_EQ(rules, sections);
  // The key table fixes the order of the written lines, so moving an entry there changes the file
  // layout. Adding one also changes the count of 70 below and the 71 further down.
  std::vector<std::string> tableKeys;
  for (const tSettingsKey& key : SettingsKeys()) tableKeys.emplace_back(key.Name);
  EXPECT_EQ(keys, tableKeys);
  EXPECT_EQ(tableKeys.size(), 70u);
  // A set drops duplicates, so equal sizes prove that no key name occurs twice in the table.
  EXPECT_EQ(std::set<std::string>(tableKeys.begin(), tableKeys.end()).size(), tableKeys.size());

  // Without comments: the task type and the key lines only.
  const std::vector<std::string> stripped = Lines(ComposeAnonymizeSettings(P{}, true), "\r\n");
  // One task type line plus 70 key lines. The test must stop if the count is wrong, because the
  // loop below uses the line index to look up tableKeys.
  ASSERT_EQ(stripped.size(), 71u);
  EXPECT_EQ(stripped[0], "TaskType AnonTask");
  for (std::size_t i = 1; i < stripped.size(); ++i) EXPECT_TRUE(stripped[i].starts_with(tableKeys[i - 1] + " "));
}

TEST(AnonymizeSettingsFile, WrittenValues) {
  const P changed = EveryFieldChanged();
  const std::string text = ComposeAnonymizeSettings(changed, true);
  // A quote inside a quoted value is doubled, so the path part "x" is written as ""x"". Inside
  // quotes, commas, equals signs and '#' need no further marking, which is what lets the pair
  // "a,b" and "c=d" stay readable.
  const std::string expected[] = {
      "TargetPath \"/data/anon \"\"x\"\" #1/\"",
      "PayloadReplacementString \"a,b\"=\"c=d\",\"say \"\"hi\"\" # now\"=\"|0d 0a|\",\"x\"=\"\"",
      "EthernetReplaceByMACPair 00:11:22:33:44:55=66:77:88:99:AA:BB,02:00:00:00:00:01=00:00:00:00:00:00",
      "EthernetSanitizeMACAddresses BlackMarker",
      "VLANIDList 0,7,4096",
      "IPv4ReplaceBySubnetPair 10.0.0.0/8=172.16.0.0/12",
      "IPv4KeepSpecialAddresses None",
      "IPv6ReplaceByPrefixPair 2001:db8::/32=fd00:1::/48",
      "UDPReplaceSocketsByList [fd00::1]:53=[fd00::2]:5353",
      "TCPRandomizePorts RandomizeAll",
      "PayloadTruncateAfterLayer 2",
      "IPv6SanitizeAddresses BlackMarker",
      "DHCPv4ReplaceHostName SetToZeroString",
      "RTPSSanitizeData KeepAsIs",
  };
  // The line ends on both sides make the search match whole lines only. The first line has none in
  // front of it and could not be found this way, but it is the task type and not among the
  // expected lines.
  for (const std::string& line : expected) EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos) << line;

  // rhnKeepHostname has no keyword, so the key name in angle brackets is written in place of one.
  // ReadTable shows that this form gives the same mode back, in lower case too.
  P p;
  p.DHCPv4ReplaceHostnameMode = rhnKeepHostname;
  EXPECT_NE(ComposeAnonymizeSettings(p, true).find("\r\nDHCPv4ReplaceHostName <DHCPv4ReplaceHostName>\r\n"),
            std::string::npos);
}

// A value the file cannot carry is refused before anything is written, naming its key.
TEST(AnonymizeSettingsFile, UnwritableValuesAreRefused) {
  struct Case {
    const char* key;
    void (*set)(P&);
  };
  // The refusals follow from how the text is read: a line break would turn the rest of the file
  // name into a line of its own, an unquoted leading blank would be trimmed, and " #" would begin
  // a comment. Other rows hold numbers out of range or modes without a word. Rows for lists with a
  // switch turn the switch on as well, since a list that is switched off is not written, as the
  // switch table shows for TCPPortList.
  const Case cases[] = {
      {"TargetFilename", [](P& p) { p.OutputFilename = "a\r\nTaskType Other"; }},
      {"PayloadOverwritePattern", [](P& p) { p.PayloadOverwritePattern = " leading blank"; }},
      {"PayloadOverwritePattern", [](P& p) { p.PayloadOverwritePattern = "cut # here"; }},
      {"PayloadReplacementString", [](P& p) { p.PayloadReplacementStrings = {{"", "empty original"}}; }},
      {"ICMPv4RemovePacketByTypeCode", [](P& p) { p.ICMPv4RemoveICMPTypeCodes = true, p.ICMPv4RemoveByTypeCode = {{99, 0}}; }},
      {"VLANReplaceByIDPair", [](P& p) { p.VLANDoReplaceVLANByIDList = true, p.VLANReplaceByVLANIDList = {{1, 5000}}; }},
      {"TCPReplaceSocketsByList", [](P& p) { p.TCPReplaceSocketsByList = true, p.TCPSocketPortList = {tIPSocketPair{}}; }},
      {"TargetTimestamp", [](P& p) { p.OutputTimestamp = tsmSpecificDate; }},
      {"PayloadTruncateAfterLayer", [](P& p) { p.PayloadDoTruncateAfterLayer = true, p.PayloadTruncateAfterLayer = 7; }},
      {"MPLSMaximumLabelValue", [](P& p) { p.MPLSMaximumLabelValue = 0; }},
      {"PayloadRemovalMode", [](P& p) { p.PayloadRemovalMode = prmUnknown; }},
  };
  for (const Case& c : cases) {
    P p;
    c.set(p);
    // A try block instead of EXPECT_THROW gives access to the message, which has to name the key.
    // ADD_FAILURE is reached only when nothing was thrown; an exception of another type leaves the
    // test and is reported by the framework.
    try {
      ComposeAnonymizeSettings(p, false);
      ADD_FAILURE() << c.key << ": written";
    } catch (const InvalidArgumentError& error) {
      EXPECT_NE(std::string(error.what()).find(std::string("the value of ") + c.key + " cannot"), std::string::npos)
          << error.what();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

struct ReadCase {
  const char* lines;              // after a first line "TaskType AnonTask"; "\n" ends lines
  const char* text;               // the result text
  std::int64_t line;              // its line, 0 for success
  void (*expected)(P&) = nullptr;  // what the record holds then, on top of the defaults
};

TEST(AnonymizeSettingsFile, ReadTable) {
  // Keys and words are read in any letter case. An offset of 0 turns truncation off and restores
  // the default offset, so 100 followed by 0 leaves a default record; 13 is refused and 14 is
  // accepted. A WiFiReplaceRemainingSSIDsPrefix line without a value turns that replacement off.
  // Quotes around a path or pattern may be left out, but the pairs of PayloadReplacementString are
  // checked strictly: a stray quote or text between pairs fails the line.
  const ReadCase cases[] = {
      {"ReplacementDBWipeOnStart FALSE", "Success", 0, [](P& p) { p.ReplacementDBWipeOnStart = false; }},
      {"# comment\nReplacementDBWipeOnStart no",
       "Error in task config file in line 3: invalid value for \"ReplacementDBWipeOnStart\"", 3},
      {"replacementdbkeepdiskfile True\n\nPayloadTruncateAtOffset 10",
       "Error in task config file in line 4: invalid value for \"PayloadTruncateAtOffset\"", 4,
       [](P& p) { p.ReplacementDBKeepDiskFile = true; }},
      {"PayloadTruncateAtOffset 13", "Error in task config file in line 2: invalid value for \"PayloadTruncateAtOffset\"", 2},
      {"PayloadTruncateAtOffset 65536", "Error in task config file in line 2: invalid value for \"PayloadTruncateAtOffset\"", 2},
      {"PayloadTruncateAtOffset x", "Error in task config file in line 2: invalid value for \"PayloadTruncateAtOffset\"", 2},
      {"PayloadTruncateAtOffset 14", "Success", 0,
       [](P& p) { p.PayloadDoTruncateAtOffset = true, p.PayloadTruncateAtOffset = 14; }},
      {"PayloadTruncateAtOffset 100\nPayloadTruncateAtOffset 0", "Success", 0, nullptr},
      {"PayloadTruncateAfterLayer 1", "Error in task config file in line 2: invalid value for \"PayloadTruncateAfterLayer\"", 2},
      {"PayloadTruncateAfterLayer 3", "Success", 0,
       [](P& p) { p.PayloadDoTruncateAfterLayer = true, p.PayloadTruncateAfterLayer = 3; }},
      {"NoSuchKey 1", "Error in task config file in line 2: unknown parameter \"nosuchkey\"", 2},
      {"TaskType OtherTask", "Invalid Task File", 2},
      {"tasktype ANONTASK\nTASKTYPE anontask", "Success", 0},
      {"TargetLocation Elsewhere", "Error in task config file in line 2: invalid location type for \"TargetLocation\"", 2},
      {"TargetTimestamp Tomorrow", "Error in task config file in line 2: invalid timestamp type for \"TargetTimestamp\"", 2},
      {"TargetLocation subpath\nTargetTimestamp KEEPASIS", "Success", 0,
       [](P& p) { p.OutputTargetLocation = ltSubdirectory, p.OutputTimestamp = tsmNone; }},
      {"VLANIDList 1, 0 ,4096", "Success", 0,
       [](P& p) { p.VLANRemoveList[0] = p.VLANRemoveList[1] = p.VLANRemoveList[4096] = true; }},
      {"VLANIDList 5,x,6", "Error in task config file in line 2: invalid value for \"VLANIDList\"", 2,
       [](P& p) { p.VLANRemoveList[5] = true; }},
      {"VLANIDList 4097", "Error in task config file in line 2: invalid value for \"VLANIDList\"", 2},
      {"VLANIDList -1", "Error in task config file in line 2: invalid value for \"VLANIDList\"", 2},
      {"TCPReplacePortsByList 80=8080,1=99999", "Error in task config file in line 2: invalid value for \"TCPReplacePortsByList\"",
       2, [](P& p) { p.TCPReplacePortsByList = true, p.TCPPortList = {{80, 8080}}; }},
      {"MPLSMaximumLabelValue 31", "Error in task config file in line 2: invalid value for \"MPLSMaximumLabelValue\"", 2},
      {"AdvReassemblyChainTimeoutMS 10001",
       "Error in task config file in line 2: invalid value for \"AdvReassemblyChainTimeoutMS\"", 2},
      {"IPv4SanitizeAddresses Randomise", "Error in task config file in line 2: invalid value for \"IPv4SanitizeAddresses\"", 2},
      {"IPv4KeepSpecialAddresses Some", "Error in task config file in line 2: invalid value for \"IPv4KeepSpecialAddresses\"", 2},
      {"IPv4KeepSpecialAddresses mcastdoc", "Success", 0, [](P& p) { p.IPv4RandomizeAPIPA = true; }},
      {"EthernetSanitizeMACAddresses keepasis", "Success", 0, [](P& p) { p.EthernetRandomizeMACAddress = false; }},
      {"EthernetSanitizeMACAddresses zero", "Error in task config file in line 2: invalid value for \"EthernetSanitizeMACAddresses\"", 2},
      {"DHCPv4ReplaceHostName settozerostring", "Success", 0, [](P& p) { p.DHCPv4ReplaceHostnameMode = rhnSetToZeroString; }},
      {"DHCPv4ReplaceHostName <dhcpv4replacehostname>", "Success", 0, [](P& p) { p.DHCPv4ReplaceHostnameMode = rhnKeepHostname; }},
      {"DHCPv4ReplaceHostName KeepAsIs", "Success", 0, [](P& p) { p.DHCPv4ReplaceHostName = false; }},
      {"PCAPngSanitizeIHBInterfaceName KeepAsIs\nPCAPngSanitizeNRB KeepAsIs", "Success", 0,
       [](P& p) { p.PCAPngIHBDoReplace = false, p.PCAPngSanitizeNRB = snmNone; }},
      {"IPv6SanitizeAddresses keepasis", "Success", 0, [](P& p) { p.IPv6RandomizeIPAddress = false; }},
      {"PayloadReplacementString \"a\"=\"b\",\"c\"d\"=\"e\"",
       "Error in task config file in line 2: invalid value for \"PayloadReplacementString\"", 2,
       [](P& p) { p.PayloadReplacementStrings = {{"a", "b"}}; }},
      {"PayloadReplacementString \"a\"=\"b\" x \"c\"",
       "Error in task config file in line 2: invalid value for \"PayloadReplacementString\"", 2},
      {"PayloadReplacementString \"\"=\"b\"",
       "Error in task config file in line 2: invalid value for \"PayloadReplacementString\"", 2},
      {"TunnelAYIYASanitizeID yes", "Error in task config file in line 2: invalid value for \"TunnelAYIYASanitizeID\"", 2},
      {"TargetPath \"a \"\"b\"\" c\"", "Success", 0, [](P& p) { p.OutputPath = "a \"b\" c"; }},
      {"TargetPath plain/", "Success", 0, [](P& p) { p.OutputPath = "plain/"; }},
      {"ReplacementDBFilePath /unquoted", "Success", 0, [](P& p) { p.ReplacementDBFilePath = "/unquoted"; }},
      {"\tPayloadOverwritePattern \t  spaced out  \t", "Success", 0,
       [](P& p) { p.PayloadOverwritePattern = "spaced out"; }},
      {"WiFiReplaceRemainingSSIDsPrefix", "Success", 0, [](P& p) { p.WiFiReplaceRemainingSSIDs = false; }},
  };
  for (const ReadCase& c : cases) {
    const std::string lines = c.lines;
    P read;
    const tSettingsFileResult result = ParseAnonymizeSettings("TaskType AnonTask\n" + lines, read);
    EXPECT_EQ(result.Text, c.text) << c.lines;
    // Success is derived from the expected text, so a row cannot ask for a flag and a message that
    // contradict each other.
    EXPECT_EQ(result.Success, std::string_view(c.text) == "Success") << c.lines;
    EXPECT_EQ(result.Line, c.line) << c.lines;
    // A row without an expected function demands the defaults. For a failing row this means that
    // the bad value left no trace: "PayloadTruncateAtOffset 13" must not turn the truncation
    // switch on.
    P expected;
    if (c.expected != nullptr) c.expected(expected);
    EXPECT_TRUE(SameParameters(read, expected)) << c.lines << ": " << Joined(DifferingParameterFields(read, expected));
  }
  // The embedded NUL: a C string stops there, so that case goes in whole.
  P read;
  // The length is given by hand so that the NUL and what follows are included: "# x\n" has 4
  // characters and the second line has 8.
  const tSettingsFileResult result = ParseAnonymizeSettings(std::string_view("# x\nKey a\0b\n", 12), read);
  EXPECT_EQ(result.Text, "Error in task config file in line 2: not a text line");
}

// A list key may appear on several lines, and each adds its entries behind the earlier ones. A key
// with a single value behaves differently: in ReadTable the second offset line replaces the first.
// The text has no TaskType line and still succeeds, so that line may be left out.
TEST(AnonymizeSettingsFile, ListLinesAppend) {
  P read;
  const tSettingsFileResult result = ParseAnonymizeSettings(
      "TCPReplacePortsByList 80=8080\r\n"
      "TCPReplacePortsByList 443=4443\r\n"
      "PayloadReplacementString \"a,b\"=\"c\" , \"d\"=\"e\"\r\n"
      "PayloadReplacementString \"f\"=\"g\"\r\n"
      "VLANIDList 1\r\nVLANIDList 2\r\n",
      read);
  ASSERT_TRUE(result.Success) << result.Text;
  P expected;
  // Reading a port pair also turns on the switch for that list. The replacement strings below have
  // no such effect: PayLoadDoReplaceStrings is expected to keep its default.
  expected.TCPReplacePortsByList = true;
  expected.TCPPortList = {{80, 8080}, {443, 4443}};
  expected.PayloadReplacementStrings = {{"a,b", "c"}, {"d", "e"}, {"f", "g"}};
  expected.VLANRemoveList[1] = expected.VLANRemoveList[2] = true;
  EXPECT_TRUE(SameParameters(read, expected)) << Joined(DifferingParameterFields(read, expected));
}

// Outside quotes a '#' after a blank ends the value, and the blanks before it go too, so "abc   #
// a trailing comment" gives "abc". Inside quotes it belongs to the value, as in "name #1", and
// after the closing quote it starts a comment again. A '#' as the first character after any
// indentation makes the whole line a comment.
TEST(AnonymizeSettingsFile, CommentRules) {
  P read;
  const tSettingsFileResult result = ParseAnonymizeSettings(
      "   # an indented comment line\n"
      "#PayloadOverwritePattern commented out\n"
      "PayloadOverwritePattern abc   # a trailing comment\n"
      "TargetFilename \"name #1\"\n"
      "WiFiReplaceRemainingSSIDsPrefix \"Net\" # the prefix\n",
      read);
  ASSERT_TRUE(result.Success) << result.Text;
  EXPECT_EQ(read.PayloadOverwritePattern, "abc");
  EXPECT_EQ(read.OutputFilename, "name #1");
  EXPECT_EQ(read.WiFiReplaceRemainingSSIDsPrefix, "Net");
}

// CR LF, LF and CR read alike, with the same line numbers; a byte-order mark is skipped.
TEST(AnonymizeSettingsFile, LineEnds) {
  const std::string lf = "# c\n\nTaskType AnonTask\nTCPReplacePortsByList 1=2\nTCPReplacePortsByList 3=4\nMPLSMaximumLabelValue 5\n";
  for (const std::string_view end : {"\r\n", "\r"}) {
    std::string other;
    for (const char c : lf) {
      if (c == '\n') other += end;
      else other += c;
    }
    // Each variant is read as it is and once more with the three bytes of the UTF-8 byte-order
    // mark in front.
    for (const std::string& text : {other, "\xEF\xBB\xBF" + other}) {
      P fromLF, fromOther;
      const tSettingsFileResult a = ParseAnonymizeSettings(lf, fromLF);
      const tSettingsFileResult b = ParseAnonymizeSettings(text, fromOther);
      EXPECT_EQ(a.Text, "Error in task config file in line 6: invalid value for \"MPLSMaximumLabelValue\"");
      EXPECT_EQ(b.Text, a.Text);
      // Shows that both port lines before the bad one were read. Without this check, two records
      // left at their defaults would also pass the comparison below.
      EXPECT_EQ(fromLF.TCPPortList.size(), 2u);
      EXPECT_TRUE(SameParameters(fromLF, fromOther)) << Joined(DifferingParameterFields(fromLF, fromOther));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(AnonymizeSettingsFile, SaveAndLoad) {
  const test::TempDir dir;
  const std::string file = (dir / "task.txt").string();
  const P changed = EveryFieldChanged();
  // The second argument leaves the comments out and the third allows an existing file to be
  // replaced. The file does not exist yet, so false is enough here.
  EXPECT_TRUE(changed.SaveToConfigFile(file, false, false));
  P read;
  EXPECT_EQ(read.LoadFromConfigFile(file), "Success");
  EXPECT_TRUE(SameParameters(read, changed)) << Joined(DifferingParameterFields(read, changed));

  // An existing file stays unless replacing it was asked for; no temporary file is left.
  const std::string before = test::ReadFileBytes(file);
  // The record to save holds the defaults while the file holds the changed settings, so a save
  // that went through would alter the bytes compared below.
  EXPECT_THROW(P{}.SaveToConfigFile(file, true, false), IOError);
  EXPECT_EQ(test::ReadFileBytes(file), before);
  EXPECT_TRUE(P{}.SaveToConfigFile(file, true, true));
  EXPECT_EQ(test::ReadFileBytes(file), ComposeAnonymizeSettings(P{}, true));
  // A value that cannot be written leaves the file alone too.
  P unwritable;
  unwritable.OutputFilename = "two\nlines";
  // Replacing is allowed in this call, so only the refused value can be what keeps the file as it
  // was.
  EXPECT_THROW(unwritable.SaveToConfigFile(file, false, true), InvalidArgumentError);
  EXPECT_EQ(test::ReadFileBytes(file), ComposeAnonymizeSettings(P{}, true));
  // Counts the directory's entries by walking from the first to the default-constructed end
  // iterator. The one entry is the settings file itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(AnonymizeSettingsFile, FilesThatAreNoSettings) {
  const test::TempDir dir;
  P read;
  // Moved off its default so that the comparison at the end proves that loading resets the record
  // it is given.
  read.OutputPath = "changed";
  EXPECT_EQ(read.LoadFromConfigFile((dir / "missing.txt").string()),
            "File does not exist (tAnonymizeParameters.LoadFromConfigFile)");

  // A huge file is refused unread (a sparse file: no disk space needed).
  const std::filesystem::path huge = dir.writeFile("huge.txt", "# settings");
  // 2^32 bytes is 256 times the limit of 16,777,216. It is also 0 when cut down to 32 bits, so a
  // size kept in a 32-bit number would wrongly pass the limit.
  std::filesystem::resize_file(huge, 1ull << 32);
  const tSettingsFileResult tooLarge = LoadAnonymizeSettingsFile(huge.string(), read);
  EXPECT_FALSE(tooLarge.Success);
  EXPECT_EQ(tooLarge.Text, "Error in task config file: the file is larger than 16,777,216 bytes");

  std::string binary(300, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 37);
  const tSettingsFileResult notText = LoadAnonymizeSettingsFile(dir.writeFile("binary.bin", binary).string(), read);
  EXPECT_FALSE(notText.Success);
  EXPECT_TRUE(notText.Text.starts_with("Error in task config file in line 1")) << notText.Text;

  // An empty file is a valid settings file: no line is required, and the result is a record with
  // the defaults.
  EXPECT_EQ(read.LoadFromConfigFile(dir.writeFile("empty.txt", "").string()), "Success");
  EXPECT_TRUE(SameParameters(read, P{}));
}

}  // namespace
}  // namespace vvd
