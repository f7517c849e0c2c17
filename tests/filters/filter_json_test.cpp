// The JSON form of filters: what task files store must read back exactly as it was written.
#include "filters/filter_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "base/errors.h"
#include "filter_test_support.h"

namespace vvd {
namespace {

using test::ICMPPart;
using test::MacPart;
using test::PortPart;
using test::TCPPart;
using test::V4;
using test::V4Part;
using test::V6;
using test::V6Part;

// The set function changes a default filter in place, so a case touches just the members it is
// about and can stand as one expression in a table. The label is assigned after set has run, so a
// label written inside set would be lost.
tFrameFilter Labelled(std::string_view label, const std::function<void(tFrameFilter&)>& set) {
  tFrameFilter filter;
  set(filter);
  filter.FilterLabel = label;
  return filter;
}

// The string_view argument selects the overload that parses text; the overload that takes a JSON
// object treats labels differently. An error thrown by the parsing is not caught here, so it ends
// the calling test as a failure.
tFrameFilter FromText(std::string_view text) {
  tFrameFilter filter;
  filter.initialize(text);
  return filter;
}

// Every kind of part, alone and together: the text written reads back to a filter that writes
// the same text, and the two filters are equal.
TEST(FilterJSON, EveryPartKindReadsBackAsWritten) {
  // The name goes into the failure trace, while the filter is the value written and read back.
  struct Case {
    const char* name;
    tFrameFilter filter;
  };
  const Case cases[] = {
      {"MAC pair", Labelled("m", [](auto& f) { f.MACFilter = MacPart(fsBoth, "00:1A:2B:3C:4D:5E", "FF:EE:DD:CC:BB:AA"); })},
      {"MAC source", Labelled("", [](auto& f) { f.MACFilter = MacPart(fsSource, "02:00:00:00:00:01"); })},
      {"IPv4 subnet", Labelled("net", [](auto& f) { f.IPv4Filter = V4Part(fsAny, V4("10.1.0.0", 16)); })},
      {"IPv4 pair", Labelled("c", [](auto& f) { f.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("192.168.1.2")); })},
      {"IPv4 range",
       Labelled("r",
                [](auto& f) {
                  // The range is set field by field. Members not named here, such as the scope and
                  // the single address, keep their defaults and go through the round trip with
                  // them.
                  f.IPv4Filter.AddressFilterType = ftRange;
                  f.IPv4Filter.FirstAddress = V4("10.0.0.1");
                  f.IPv4Filter.LastAddress = V4("10.0.0.9");
                })},
      {"IPv6 destination", Labelled("6", [](auto& f) { f.IPv6Filter = V6Part(fsDestination, V6("2001:db8::1", 128)); })},
      {"IPv6 prefix pair", Labelled("6p", [](auto& f) { f.IPv6Filter = V6Part(fsBoth, V6("fe80::", 64), V6("2001:db8::", 32)); })},
      {"ICMP type", Labelled("i", [](auto& f) { f.ICMPFilter = ICMPPart(IFTType, 8, 3); })},
      {"ICMP reject", Labelled("", [](auto& f) { f.ICMPFilter = ICMPPart(IFTReject); })},
      {"port TCP pair", Labelled("p", [](auto& f) { f.PortFilter = PortPart(l4TCP, fsBoth, 49152, 443); })},
      {"port any", Labelled("", [](auto& f) { f.PortFilter = PortPart(l4Any, fsAny, 53); })},
      {"port unknown", Labelled("", [](auto& f) { f.PortFilter = PortPart(l4unknown, fsSource, -1); })},
      {"TCP flags", Labelled("t", [](auto& f) { f.TCPFilter = TCPPart({tcpSYN, tcpFIN, tcpRS2}, true); })},
      // Written without "Flags": it must read back all the same.
      {"TCP without flags", Labelled("t0", [](auto& f) { f.TCPFilter = TCPPart({}); })},
      {"all six",
       Labelled("all",
                [](auto& f) {
                  // With the six parts filled at once, a reader that mixed up two parts or stopped
                  // after the first would show here, though the cases with one part would still
                  // pass. The IPv6 address has bits set beyond its 64-bit prefix, and they must
                  // survive too.
                  f.MACFilter = MacPart(fsAny, "00:00:5E:00:53:01");
                  f.IPv4Filter = V4Part(fsSource, V4("198.51.100.7"));
                  f.IPv6Filter = V6Part(fsAny, V6("2001:db8:1::5", 64));
                  f.ICMPFilter = ICMPPart(IFTAny);
                  f.PortFilter = PortPart(l4TCPUDP, fsDestination, 8080);
                  f.TCPFilter = TCPPart({tcpACK, tcpPSH, tcpNON});
                })},
      {"no part", Labelled("only a label", [](auto&) {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The argument true puts the label into the text. With false the label is left out, and that
    // form is the dictionary key.
    const std::string text = c.filter.toJSONText(true);
    const tFrameFilter back = FromText(text);
    // Comparing the two texts shows a difference in anything that is written, even where the
    // equality operator would not look at it. The label gets its own check below because the key
    // does not contain it.
    EXPECT_EQ(back.toJSONText(true), text);
    EXPECT_TRUE(back == c.filter);
    EXPECT_EQ(back.FilterLabel, c.filter.FilterLabel);
    EXPECT_EQ(back.DictionaryKey(), c.filter.DictionaryKey());
    // The key is written directly: it must be the JSON library's compact text.
    EXPECT_EQ(c.filter.DictionaryKey(), c.filter.toJSON(false).dump());
    // Three routes must give the same bytes: the key, the dumped JSON object and the compact text
    // without a label. If one differed, a filter could be stored under one key and looked up under
    // another.
    EXPECT_EQ(c.filter.DictionaryKey(), c.filter.toJSONText(false));
  }
}

// Member order and value forms are the identity of a filter: pinned here.
TEST(FilterJSON, CompactTextHasTheFixedMemberOrder) {
  tFrameFilter filter;
  filter.IPv4Filter = V4Part(fsBoth, V4("10.0.0.1"), V4("10.0.0.2"));
  filter.PortFilter = PortPart(l4UDP, fsBoth, 5353, 53);
  // The flags are given as FIN, SYN and expected in the text as SYN, FIN. The written order
  // therefore does not follow the order of the call, and the same flags give the same key however
  // they were listed.
  filter.TCPFilter = TCPPart({tcpFIN, tcpSYN});
  filter.FilterLabel = "dns";
  const std::string ipv4 =
      R"({"FilterType":"Single","Scope":"Both","SingleAddress":"10.0.0.1/32","SourceAddress":"10.0.0.1/32",)"
      R"("DestinationAddress":"10.0.0.2/32","FirstAddress":"0.0.0.0/32","LastAddress":"0.0.0.0/32"})";
  const std::string port =
      R"({"Layer4Protocol":"UDP","FilterType":"Single","Scope":"Both","SinglePort":5353,"SourcePort":5353,)"
      R"("DestinationPort":53,"FirstPort":0,"LastPort":0})";
  const std::string tcp = R"({"FilterType":"Single","Flags":["SYN","FIN"],"TCPHandshake":false})";
  // The key holds the version, then the parts in a fixed order. Parts that are not set are left
  // out instead of being written empty, so there is no MACFilter, IPv6Filter or ICMPFilter here.
  // Changing the order, a spelling or a default changes the key of filters already saved.
  const std::string key = R"({"FilterVersion":"1.0","IPv4Filter":)" + ipv4 + R"(,"PortFilter":)" + port +
                          R"(,"TCPFilter":)" + tcp + "}";
  EXPECT_EQ(filter.DictionaryKey(), key);
  // The labelled text is the key with its closing brace cut off, the label added as last member
  // and the brace put back. So the label does not disturb anything in front of it.
  EXPECT_EQ(filter.toJSONText(true), key.substr(0, key.size() - 1) + R"(,"FilterLabel":"dns"})");

  // An empty flag set drops the member Flags altogether; it is not written as an empty array. That
  // is why the reader has to accept a TCP part without it.
  tFrameFilter flagless;
  flagless.TCPFilter = TCPPart({});
  EXPECT_EQ(flagless.DictionaryKey(), R"({"FilterVersion":"1.0","TCPFilter":{"FilterType":"Single","TCPHandshake":false}})");
  tFrameFilter v6;
  // The prefix length does not mask the address: 2001:db8::1 with 64 bits stays 2001:db8::1/64 and
  // is not cut to 2001:db8::/64. The MAC address is given in lower case and comes out in upper
  // case, so the key does not depend on how it was typed.
  v6.IPv6Filter = V6Part(fsAny, V6("2001:db8::1", 64));
  v6.MACFilter = MacPart(fsAny, "0a:1b:2c:3d:4e:5f");
  EXPECT_EQ(v6.toJSON(false)["IPv6Filter"]["SingleAddress"], "2001:db8::1/64");
  EXPECT_EQ(v6.toJSON(false)["MACFilter"]["SingleAddress"], "0A:1B:2C:3D:4E:5F");
  // A default filter still writes its version, so its key is never an empty string.
  EXPECT_EQ(tFrameFilter{}.DictionaryKey(), R"({"FilterVersion":"1.0"})");
}

// Quotes and backslashes are escaped once and come back once: a label never grows.
TEST(FilterJSON, LabelsWithQuotesAndBackslashesKeepTheirText) {
  // The space after \x01 matters: a hex escape takes in every hex digit that follows, so a letter
  // c directly behind it would become part of the number.
  for (const std::string label : {R"(say "hi")", R"(C:\captures\a.pcap)", R"(\"\\)", "\"", "tab\there", "\x01 ctl"}) {
    tFrameFilter filter;
    filter.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
    filter.FilterLabel = label;
    tFrameFilter once = FromText(filter.toJSONText(true));
    // One pass is not enough to show growth. The label say "hi" has two quotes, so its JSON holds
    // two extra backslashes. A reader that left them in would return a longer label, and the next
    // write would escape those backslashes again.
    tFrameFilter twice = FromText(once.toJSONText(true));
    EXPECT_EQ(once.FilterLabel, label);
    EXPECT_EQ(twice.FilterLabel, label);
    EXPECT_EQ(twice.toJSONText(true), filter.toJSONText(true));
  }
}

TEST(FilterJSON, CharactersOutsideAsciiComeBackAsQuestionMarks) {
  tFrameFilter filter;
  // The bytes are UTF-8: C3 A9 is one character of two bytes, E2 82 AC one of three.
  filter.FilterLabel = "caf\xC3\xA9 \xE2\x82\xAC!";
  const std::string text = filter.toJSONText(true);
  EXPECT_NE(text.find("caf\xC3\xA9"), std::string::npos);  // written as it is
  // Each character gives one question mark, not each byte: the five bytes outside ASCII become two
  // marks. The text itself still holds the original characters, so the loss happens on reading,
  // not on writing.
  EXPECT_EQ(FromText(text).FilterLabel, "caf? ?!");
  // An escaped character is made ASCII too, so that it does not change on the next save.
  EXPECT_EQ(FromText(R"({"FilterLabel":"caf\u00e9"})").FilterLabel, "caf?");
  // From a JSON object (not text) the label stays as it is.
  tFrameFilter fromObject;
  // This path skips the text parsing, and with it the change to ASCII. Code that needs the label
  // unchanged has to pass the object.
  fromObject.initialize(filter.toJSON(true));
  EXPECT_EQ(fromObject.FilterLabel, filter.FilterLabel);
  // Bytes that are not UTF-8 in a label do not stop the writing.
  filter.FilterLabel = "bad \xFF";
  // By default the JSON library throws when it dumps a string that is not valid UTF-8. The writing
  // must get past that, since one bad byte in a label would otherwise keep the filter from being
  // saved.
  EXPECT_EQ(FromText(filter.toJSONText(true)).FilterLabel, "bad ?");
}

TEST(FilterJSON, VersionIsIgnoredAndMissingPartsAreDefaults) {
  const std::string part = R"("ICMPFilter":{"FilterType":"Any","ICMPType":0,"ICMPCode":0})";
  // Each version string brings its own trailing comma, so the joined text is valid JSON for the
  // empty one as well. The four cases are a string, a number, null and no version at all.
  for (const std::string version : {R"("FilterVersion":"1.0",)", R"("FilterVersion":7,)", R"("FilterVersion":null,)", ""}) {
    const tFrameFilter filter = FromText("{" + version + part + R"(,"FilterLabel":"x"})");
    EXPECT_EQ(filter.ICMPFilter.ICMPFilterType, IFTAny) << version;
    EXPECT_EQ(filter.SectionCount(), 1) << version;
  }
  // The label is the one member that must be present at the top level; parts may be missing. A
  // label does not count as content either, so this filter is still unspecified.
  const tFrameFilter bare = FromText(R"({"FilterLabel":"kept"})");
  EXPECT_TRUE(bare.isUnspecified());
  EXPECT_EQ(bare.FilterLabel, "kept");
  // Reading clears the working values.
  tFrameFilter worked;
  // The working values are first set to something other than their defaults; otherwise the checks
  // below would pass even if reading left them alone.
  worked.HelpRecType = csrTCPConversation;
  worked.HelpConversationIndex = 4;
  worked.HelpFirstSeen.initialize(1, 2, 3);
  worked.initialize(std::string_view(R"({"FilterLabel":""})"));
  EXPECT_EQ(worked.HelpRecType, csrNone);
  EXPECT_EQ(worked.HelpConversationIndex, 0);
  EXPECT_TRUE(worked.HelpFirstSeen.isZero());
}

TEST(FilterJSON, UnknownNamesTakeTheDefaults) {
  // Wrong names and wrong numbers are treated differently from wrong JSON types: they are accepted
  // and mapped to a value. ICMPType 264 is 256 + 8, so its low 8 bits give 8, and -1 gives 255. Of
  // the three flag names FIN is known; "fin" and "XYZ" each set SYN, which leaves a set of two.
  // The flags are read even though "single" in lower case turns the filter type into ftIgnore.
  const tFrameFilter filter = FromText(
      R"({"PortFilter":{"Layer4Protocol":"tcp/udp","FilterType":"Single","Scope":"both","SinglePort":1,)"
      R"("SourcePort":2,"DestinationPort":3,"FirstPort":4,"LastPort":5},)"
      R"("TCPFilter":{"FilterType":"single","Flags":["FIN","fin","XYZ"],"TCPHandshake":1},)"
      R"("ICMPFilter":{"FilterType":"ICMPType","ICMPType":264,"ICMPCode":-1},"FilterLabel":""})");
  EXPECT_EQ(filter.PortFilter.Layer4Protocol, l4TCPUDP);  // protocol names ignore case
  EXPECT_EQ(filter.PortFilter.PortScope, fsAny);           // the others do not
  EXPECT_EQ(filter.TCPFilter.TCPFilterType, ftIgnore);
  EXPECT_EQ(filter.TCPFilter.Flags, (tTCPFlagSet{tcpFIN, tcpSYN}));  // unknown flag names set SYN
  EXPECT_FALSE(filter.TCPFilter.TCPHandshake);                       // only the literal true
  EXPECT_EQ(filter.ICMPFilter.ICMPType, 8);                          // low 8 bits
  EXPECT_EQ(filter.ICMPFilter.ICMPCode, 255);
  EXPECT_EQ(FromText(R"({"PortFilter":{"Layer4Protocol":"SCTP","FilterType":"Single","Scope":"Any","SinglePort":1,)"
                     R"("SourcePort":0,"DestinationPort":0,"FirstPort":0,"LastPort":0},"FilterLabel":""})")
                .PortFilter.Layer4Protocol,
            l4unknown);
}

// Each missing member is named; the filter read into keeps its previous value.
TEST(FilterJSON, MissingMembersAreNamed) {
  // Each part must be set, because a part that is not set is not written and there would be no
  // member to take out of it below.
  tFrameFilter all;
  all.MACFilter = MacPart(fsAny, "00:00:00:00:00:01");
  all.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
  all.IPv6Filter = V6Part(fsAny, V6("::1"));
  all.ICMPFilter = ICMPPart(IFTAny);
  all.PortFilter = PortPart(l4TCP, fsAny, 80);
  all.TCPFilter = TCPPart({tcpSYN});
  const tFilterJSON complete = all.toJSON(true);
  struct Case { const char* part; const char* member; const char* message; };
  // A null part means that the member sits at the top level. Flags is not in the table because it
  // may be missing. The messages are compared in full, so they are fixed texts, and they carry no
  // "Error: " in front, unlike those for wrong types.
  const Case cases[] = {
      {"MACFilter", "FilterType", "FilterType JSON failure (tMACAddressFilter.initialize)"},
      {"MACFilter", "Scope", "Scope JSON failure (tMACAddressFilter.initialize)"},
      {"MACFilter", "SingleAddress", "SingleAddress JSON failure (tMACAddressFilter.initialize)"},
      {"MACFilter", "SourceAddress", "SourceAddress JSON failure (tMACAddressFilter.initialize)"},
      {"MACFilter", "DestinationAddress", "DestinationAddress JSON failure (tMACAddressFilter.initialize)"},
      {"IPv4Filter", "FilterType", "FilterType JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv4Filter", "Scope", "Scope JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv4Filter", "SingleAddress", "SingleAddress JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv4Filter", "SourceAddress", "SourceAddress JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv4Filter", "DestinationAddress", "DestinationAddress JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv4Filter", "FirstAddress", "FirstAddress JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv4Filter", "LastAddress", "LastAddress JSON failure (tIPv4AddressFilter.initialize)"},
      {"IPv6Filter", "FilterType", "FilterType JSON failure (tIPv6AddressFilter.initialize)"},
      {"IPv6Filter", "Scope", "Scope JSON failure (tIPv6AddressFilter.initialize)"},
      {"IPv6Filter", "SingleAddress", "SingleAddress JSON failure (tIPv6AddressFilter.initialize)"},
      {"IPv6Filter", "SourceAddress", "SourceAddress JSON failure (tIPv6AddressFilter.initialize)"},
      {"IPv6Filter", "DestinationAddress", "DestinationAddress JSON failure (tIPv6AddressFilter.initialize)"},
      {"IPv6Filter", "FirstAddress", "FirstAddress JSON failure (tIPv6AddressFilter.initialize)"},
      {"IPv6Filter", "LastAddress", "LastAddress JSON failure (tIPv6AddressFilter.initialize)"},
      {"ICMPFilter", "FilterType", "FilterType JSON failure (tICMPFilter.initialize)"},
      {"ICMPFilter", "ICMPType", "ICMPType JSON failure (tICMPFilter.initialize)"},
      {"ICMPFilter", "ICMPCode", "ICMPCode JSON failure (tICMPFilter.initialize)"},
      {"PortFilter", "Layer4Protocol", "Layer4Protocol JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "FilterType", "FilterType JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "Scope", "Scope JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "SinglePort", "SinglePort JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "SourcePort", "SourcePort JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "DestinationPort", "DestinationPort JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "FirstPort", "FirstPort JSON failure (tPortFilter.initialize)"},
      {"PortFilter", "LastPort", "LastPort JSON failure (tPortFilter.initialize)"},
      {"TCPFilter", "FilterType", "FilterType JSON failure (tTCPFilter.initialize)"},
      {"TCPFilter", "TCPHandshake", "TCPHandshake JSON failure (tTCPFilter.initialize)"},
      {nullptr, "FilterLabel", "FilterLabel JSON failure (tFrameFilter.initialize)"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so exactly one member is missing. If removals added up,
    // an earlier missing member could be reported in place of the one under test.
    tFilterJSON json = complete;
    if (c.part) json[c.part].erase(c.member);
    else json.erase(c.member);
    tFrameFilter target;
    target.FilterLabel = "before";
    try {
      target.initialize(json);
      // This line is reached when the reading did not throw. It records the failure and lets the
      // loop go on to the next case.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const InvalidArgumentError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    // The other parts in the JSON are complete and could be read without trouble, yet none may
    // show up in the target. So a failed reading must not leave a half-filled filter: the new
    // values may reach the target only once the whole object has been read.
    EXPECT_EQ(target.FilterLabel, "before") << c.message;
    EXPECT_TRUE(target.isUnspecified()) << c.message;
  }
}

TEST(FilterJSON, WrongKindsAndBadTextsAreRefused) {
  // The value is pasted in as raw JSON, so the caller decides its type: "80" with its own quotes
  // is a string, 80.5 a number. The rest of the document is complete and valid, which leaves this
  // value as the one possible cause of an error. The two address helpers below work the same way.
  const auto port = [](const std::string& value) {
    return R"({"PortFilter":{"Layer4Protocol":"TCP","FilterType":"Single","Scope":"Any","SinglePort":)" + value +
           R"(,"SourcePort":0,"DestinationPort":0,"FirstPort":0,"LastPort":0},"FilterLabel":""})";
  };
  const auto ipv4 = [](const std::string& value) {
    return R"({"IPv4Filter":{"FilterType":"Single","Scope":"Any","SingleAddress":)" + value +
           R"(,"SourceAddress":"0.0.0.0/32","DestinationAddress":"0.0.0.0/32","FirstAddress":"0.0.0.0/32",)"
           R"("LastAddress":"0.0.0.0/32"},"FilterLabel":""})";
  };
  const auto ipv6 = [](const std::string& value) {
    return R"({"IPv6Filter":{"FilterType":"Single","Scope":"Any","SingleAddress":)" + value +
           R"(,"SourceAddress":"::/64","DestinationAddress":"::/64","FirstAddress":"::/64",)"
           R"("LastAddress":"::/64"},"FilterLabel":""})";
  };
  struct Case { std::string text; std::string message; };
  const std::string v4Message = "Error: Invalid IPv4 address CIDR format detected.";
  const std::string v6Slash = "Error: Invalid IPv6 address slashed notation format detected.";
  // The number 1e999 is too large for a double, so the parser rejects the whole text although the
  // member "other" is not one the filter uses. 1e300 does fit a double and parses, but fails later
  // because a port must be an integer. 2147483648 and -2147483649 lie one step outside the 32-bit
  // signed range. For masks, 33 and 129 are one above the longest prefix of each address family.
  const Case cases[] = {
      {"", "Error: Filter text is not valid JSON"},
      {R"({"FilterLabel":"x")", "Error: Filter text is not valid JSON"},
      {R"({"FilterLabel":"x","other":1e999})", "Error: Filter text is not valid JSON"},
      {R"(["FilterLabel"])", "Error: Filter JSON is not an object (tFrameFilter.initialize)"},
      {R"({"MACFilter":5,"FilterLabel":""})", "Error: MACFilter has the wrong JSON type (tFrameFilter.initialize)"},
      {R"({"TCPFilter":[],"FilterLabel":""})", "Error: TCPFilter has the wrong JSON type (tFrameFilter.initialize)"},
      {R"({"FilterLabel":7})", "Error: FilterLabel has the wrong JSON type (tFrameFilter.initialize)"},
      {port(R"("80")"), "Error: SinglePort has the wrong JSON type (tPortFilter.initialize)"},
      {port("80.5"), "Error: SinglePort has the wrong JSON type (tPortFilter.initialize)"},
      {port("1e300"), "Error: SinglePort has the wrong JSON type (tPortFilter.initialize)"},
      {port("2147483648"), "Error: SinglePort has the wrong JSON type (tPortFilter.initialize)"},
      {port("-2147483649"), "Error: SinglePort has the wrong JSON type (tPortFilter.initialize)"},
      {R"({"TCPFilter":{"FilterType":"Single","Flags":"SYN","TCPHandshake":false},"FilterLabel":""})",
       "Error: Flags has the wrong JSON type (tTCPFilter.initialize)"},
      {R"({"TCPFilter":{"FilterType":"Single","Flags":[2],"TCPHandshake":false},"FilterLabel":""})",
       "Error: Flags has the wrong JSON type (tTCPFilter.initialize)"},
      {R"({"ICMPFilter":{"FilterType":"Any","ICMPType":"8","ICMPCode":0},"FilterLabel":""})",
       "Error: ICMPType has the wrong JSON type (tICMPFilter.initialize)"},
      {R"({"MACFilter":{"FilterType":1,"Scope":"Any","SingleAddress":"","SourceAddress":"","DestinationAddress":""},"FilterLabel":""})",
       "Error: FilterType has the wrong JSON type (tMACAddressFilter.initialize)"},
      {ipv4(R"("10.0.0.1")"), v4Message},
      {ipv4(R"("10.0.0.1/33")"), v4Message},
      {ipv4(R"("10.0.0.1/")"), v4Message},
      {ipv4(R"("10.0.0.1/8x")"), v4Message},
      {ipv4(R"("10.0.0/8")"), v4Message},
      {ipv4(R"("host/8")"), v4Message},
      {ipv6(R"("2001:db8::1")"), v6Slash},
      {ipv6(R"("2001:db8::1/129")"), v6Slash},
      {ipv6(R"("2001:db8::1/-1")"), v6Slash},
      {ipv6(R"("2001:zz8::1/64")"), "Error: Invalid IPv6 address format detected."},
  };
  for (const auto& c : cases) {
    tFrameFilter target;
    try {
      target.initialize(c.text);
      ADD_FAILURE() << c.text << ": no error";
    } catch (const Error& error) {
      // Just the start of the message is compared, so details may follow it, such as what the
      // parser reports. A message shorter than the expected one still fails, because substr then
      // returns less text.
      EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << c.text;
    }
  }
  // The limits themselves are fine.
  EXPECT_EQ(FromText(port("-2147483648")).PortFilter.SinglePort, INT32_MIN);
  // Zero is a valid prefix length and must not be taken for a missing one. Together with 128 below
  // it marks the ends of the accepted range, next to the refused -1 and 129 above.
  EXPECT_EQ(FromText(ipv4(R"("0.0.0.0/0")")).IPv4Filter.SingleAddress.MaskBitCount, 0);
  EXPECT_EQ(FromText(ipv6(R"("::/128")")).IPv6Filter.SingleAddress.MaskBitCount, 128);
}

}  // namespace
}  // namespace vvd
