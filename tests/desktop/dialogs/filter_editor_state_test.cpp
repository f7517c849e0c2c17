// The filter editor's decisions without its window: what the controls give, which fields are
// invalid and why, the enabling of the edits, and that a filter shown with PrepareForm comes
// back unchanged, whichever part of the program made it.
#include "desktop/dialogs/filter_editor_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/beacon_capture.h"
#include "filters/beacon_file.h"
#include "filters/csv_filter_file.h"
#include "filters/snort_import.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

// Nothing here checks that the text was parsed, so pass well-formed addresses only. The default
// prefix of 32 makes a single host, which is what the editor gives for an IPv4 address when no
// prefix is chosen.
tIPv4Address V4(std::string_view text, std::uint8_t prefix = 32) {
  tIPv4Address address;
  address.setValueFromString(text, prefix);
  return address;
}

// The default prefix is 64 rather than the full length, so a test that wants a single IPv6 host
// has to pass 128 itself.
tIPv6Address V6(std::string_view text, std::uint8_t prefix = 64) {
  tIPv6Address address;
  address.setValueFromString(text, prefix);
  return address;
}

// Reduces the problems to the names of their controls in the order Validate reports them.
// Comparing the result with a list therefore checks which controls are named, that no further one
// is, and their order.
std::vector<std::string> Controls(const std::vector<FieldProblem>& problems) {
  std::vector<std::string> controls;
  for (const FieldProblem& problem : problems) controls.push_back(problem.Control);
  return controls;
}

// --- the edge cases of the dialog ---------------------------------------------------------------

TEST(FilterEditorState, SingleIPv4AddressWithItsPrefix) {
  FilterEditorState state;
  state.Controls().IPAddress = "10.1.2.3";
  // No prefix was set in the controls, so the /32 expected below comes from the editor's own
  // default for IPv4.
  const tFrameFilter filter = state.getFrameFilter();
  EXPECT_EQ(filter.SectionCount(), 1);
  EXPECT_EQ(filter.IPv4Filter.AddressFilterType, ftSingle);
  EXPECT_EQ(filter.IPv4Filter.AddressScope, fsAny);
  EXPECT_EQ(filter.IPv4Filter.SingleAddress, V4("10.1.2.3", 32));
  EXPECT_TRUE(state.OkayEnabled());
}

TEST(FilterEditorState, SingleIPv6AddressWithItsPrefix) {
  FilterEditorState state;
  state.Controls().IPAddress = "2001:db8::1";
  // Item n of the prefix list stands for length 128 - n, so item 64 happens to be /64 as well. The
  // assertion that follows stops the test early if that mapping moves, because the expected
  // address would then be wrong for another reason.
  state.Controls().IPPrefixLength = PrefixLengthOfMaskItem(64);
  ASSERT_EQ(state.Controls().IPPrefixLength, 64);
  const tFrameFilter filter = state.getFrameFilter();
  // There is no control for the family: the text of the address alone decides whether the IPv4 or
  // the IPv6 part is made.
  EXPECT_FALSE(filter.IPv4Filter.isActive());
  EXPECT_EQ(filter.IPv6Filter.AddressScope, fsAny);
  EXPECT_EQ(filter.IPv6Filter.SingleAddress, V6("2001:db8::1", 64));
}

TEST(FilterEditorState, AddressPairGivesScopeBoth) {
  FilterEditorState state;
  state.Controls().IPMatchOn = kMatchOnPair;
  state.Controls().SourceIPAddress = "10.0.0.1";
  state.Controls().DestinationIPAddress = "10.0.0.2";
  const tFrameFilter filter = state.getFrameFilter();
  EXPECT_EQ(filter.IPv4Filter.AddressScope, fsBoth);
  EXPECT_EQ(filter.IPv4Filter.SourceAddress, V4("10.0.0.1"));
  EXPECT_EQ(filter.IPv4Filter.DestinationAddress, V4("10.0.0.2"));
  // The slot that a pair does not use keeps its default value; neither side of the pair is copied
  // into it.
  EXPECT_EQ(filter.IPv4Filter.SingleAddress, tIPv4Address{});
}

TEST(FilterEditorState, ICMPTypes) {
  struct Row {
    int match;
    const char* type;
    tICMPFilterType expected;
    std::uint8_t value;
  };
  // With specific types chosen, "0" counts like an empty edit and gives IFTIgnore. Type 0
  // therefore cannot be typed in, and the "echo reply" filter of TaskFileFilters comes back only
  // because PrepareForm remembers it. 255 is the largest type that fits the byte.
  const Row rows[] = {
      {kMatchICMPSpecificTypes, "8", IFTType, 8},  {kMatchICMPSpecificTypes, "0", IFTIgnore, 0},
      {kMatchICMPSpecificTypes, "", IFTIgnore, 0}, {kMatchICMPSpecificTypes, "255", IFTType, 255},
      {kMatchICMPNever, "8", IFTReject, 0},        {kMatchICMPAlways, "8", IFTIgnore, 0},
      {kMatchICMPAlways, "300", IFTIgnore, 0},  // not checked while "Always" is chosen
  };
  // Each row gets a new editor, so that no text or remembered part of an earlier row can influence
  // the result.
  for (const Row& row : rows) {
    FilterEditorState state;
    state.Controls().MatchICMP = row.match;
    state.Controls().ICMPType = row.type;
    const tFrameFilter filter = state.getFrameFilter();
    EXPECT_EQ(filter.ICMPFilter.ICMPFilterType, row.expected) << row.type;
    EXPECT_EQ(filter.ICMPFilter.ICMPType, row.value) << row.type;
    // No control holds a code, so a filter typed from nothing has code 0. Another code can only
    // come from a filter given to PrepareForm.
    EXPECT_EQ(filter.ICMPFilter.ICMPCode, 0);
    EXPECT_TRUE(state.OkayEnabled()) << row.type;
  }
}

TEST(FilterEditorState, PortWithProtocol) {
  FilterEditorState state;
  state.Controls().Port = "80";
  // This is an index into ProtocolItems, where 1 is "TCP", and not a protocol number.
  state.Controls().PortProtocol = 1;
  EXPECT_EQ(state.ProtocolItems(), (std::vector<std::string>{"TCP/UDP", "TCP", "UDP"}));
  const tFrameFilter filter = state.getFrameFilter();
  EXPECT_EQ(filter.PortFilter.PortFilterType, ftSingle);
  EXPECT_EQ(filter.PortFilter.Layer4Protocol, l4TCP);
  EXPECT_EQ(filter.PortFilter.PortScope, fsAny);
  EXPECT_EQ(filter.PortFilter.SinglePort, 80);
  EXPECT_EQ(filter.SectionCount(), 1);
}

TEST(FilterEditorState, NothingChosenIsUnspecified) {
  FilterEditorState state;
  state.Controls().FilterLabel = "label only";
  // A label on its own does not count as a part, so the filter is still unspecified. That is a
  // valid state of the dialog and leaves "&Okay" enabled.
  EXPECT_TRUE(state.getFrameFilter().isUnspecified());
  EXPECT_TRUE(state.OkayEnabled());
}

TEST(FilterEditorState, BothMACFormsGiveOneAddress) {
  FilterEditorState colons;
  colons.Controls().MAC = "01:02:03:04:05:06";
  FilterEditorState digits;
  digits.Controls().MAC = "010203040506";
  EXPECT_EQ(colons.getFrameFilter().MACFilter.SingleAddress.asString(":"), "01:02:03:04:05:06");
  // The keys are compared instead of the texts, because the key is what must not depend on how the
  // address was typed.
  EXPECT_EQ(colons.getFrameFilter().DictionaryKey(), digits.getFrameFilter().DictionaryKey());
}

TEST(FilterEditorState, FlagsAndHandshakeMakeTheTCPPart) {
  FilterEditorState state;
  state.Controls().Flags.include(tcpSYN);
  state.Controls().Flags.include(tcpFIN);
  tFrameFilter filter = state.getFrameFilter();
  EXPECT_EQ(filter.TCPFilter.TCPFilterType, ftSingle);
  EXPECT_TRUE(filter.TCPFilter.Flags.contains(tcpSYN) && filter.TCPFilter.Flags.contains(tcpFIN));
  // The flags are emptied first, so that the handshake box alone has to make the TCP part active.
  state.Controls().Flags = {};
  state.Controls().TCPHandshake = true;
  filter = state.getFrameFilter();
  EXPECT_EQ(filter.TCPFilter.TCPFilterType, ftSingle);
  EXPECT_TRUE(filter.TCPFilter.TCPHandshake);
}

TEST(FilterEditorState, AMACFilterAfterAnIPFilterShowsNoAddress) {
  FilterEditorState state;
  tFrameFilter ip;
  ip.IPv4Filter.initialize(V4("10.0.0.1"));
  // The same editor is used for both filters on purpose: the second PrepareForm has to drop the
  // texts of the first filter as well as the part remembered from it, or the IPv4 address would
  // return in getFrameFilter.
  state.PrepareForm(ip);
  tFrameFilter mac;
  mac.MACFilter.AddressFilterType = ftSingle;
  mac.MACFilter.SingleAddress.setfromString("00:11:22:33:44:55", ":");
  state.PrepareForm(mac);
  EXPECT_EQ(state.Controls().IPAddress, "");
  EXPECT_EQ(state.Controls().MAC, "00:11:22:33:44:55");
  EXPECT_FALSE(state.getFrameFilter().IPv4Filter.isActive());
}

// --- validation ------------------------------------------------------------------------------

TEST(FilterEditorState, InvalidFieldsAreNamedAndGiveNoPart) {
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas of the rows capture nothing.
    void (*set)(FilterEditorControls&);
    std::vector<std::string> controls;
  };
  const Row rows[] = {
      {"IPv4 cut short", [](FilterEditorControls& c) { c.IPAddress = "10.0.0"; }, {"EditIPAddress"}},
      {"IPv6 with a bad group", [](FilterEditorControls& c) { c.IPAddress = "2001:db8::zz"; }, {"EditIPAddress"}},
      {"IPv4 with prefix 64",
       [](FilterEditorControls& c) {
         // The address itself is valid and 64 is a possible IPv6 length, but it exceeds the 32
         // bits of IPv4. The problem is therefore reported for the prefix box and not for the
         // address edit.
         c.IPAddress = "10.0.0.1";
         c.IPPrefixLength = 64;
       },
       {"ComboBoxIPMaskBits"}},
      {"mixed-family pair",
       [](FilterEditorControls& c) {
         // The source is IPv4, so the IPv6 destination is the side that is reported. Its prefix is
         // set to 64, a proper IPv6 length, and the one expected problem is the mismatch of the
         // families.
         c.IPMatchOn = kMatchOnPair;
         c.SourceIPAddress = "10.0.0.1";
         c.DestinationIPAddress = "2001:db8::2";
         c.DestinationIPPrefixLength = 64;
       },
       {"EditDestinationIPAddress"}},
      {"pair with one side empty",
       [](FilterEditorControls& c) {
         // A pair with one side filled is incomplete, and the empty edit is named, not the filled
         // one. With both sides empty the group simply makes no part, as
         // ChangedGroupsGiveTheirControls shows.
         c.IPMatchOn = kMatchOnPair;
         c.SourceIPAddress = "10.0.0.1";
       },
       {"EditDestinationIPAddress"}},
      {"port list", [](FilterEditorControls& c) { c.Port = "80,443"; }, {"EditPort"}},
      {"port too large", [](FilterEditorControls& c) { c.Port = "70000"; }, {"EditPort"}},
      {"port range text", [](FilterEditorControls& c) { c.Port = "80-90"; }, {"EditPort"}},
      {"ICMP type beyond a byte",
       [](FilterEditorControls& c) {
         // The choice of specific types is needed for the error to appear: with "Always" the same
         // "300" is ignored, as the table in ICMPTypes shows.
         c.MatchICMP = kMatchICMPSpecificTypes;
         c.ICMPType = "300";
       },
       {"EditICMPType"}},
      {"MAC in four groups", [](FilterEditorControls& c) { c.MAC = "0102:0304:0506"; }, {"EditMAC"}},
      {"MAC with dashes", [](FilterEditorControls& c) { c.MAC = "00-11-22-33-44-55"; }, {"EditMAC"}},
      {"MAC pair with one side empty",
       [](FilterEditorControls& c) {
         // The mirror image of the IP pair above: here the destination is filled, so the source
         // edit is the one to be named.
         c.EthernetMatchOn = kMatchOnPair;
         c.DestinationMAC = "00:11:22:33:44:55";
       },
       {"EditSourceMAC"}},
  };
  for (const Row& row : rows) {
    FilterEditorState state;
    row.set(state.Controls());
    EXPECT_EQ(Controls(state.Validate()), row.controls) << row.name;
    EXPECT_FALSE(state.OkayEnabled()) << row.name;
    // Each named control must also have a reason to show, so Validate and ProblemOf have to agree
    // on the names.
    EXPECT_FALSE(state.ProblemOf(row.controls.front()).empty()) << row.name;
    tFrameFilter filter;
    // getFrameFilter may be called while fields are invalid. It must not throw, and the group in
    // question must be left out whole, without a half-read value such as port 80 from "80,443".
    EXPECT_NO_THROW(filter = state.getFrameFilter()) << row.name;
    EXPECT_TRUE(filter.isUnspecified()) << row.name;
  }
}

TEST(FilterEditorState, ValidPortsAndAddresses) {
  FilterEditorState state;
  FilterEditorControls& c = state.Controls();
  c.EthernetMatchOn = kMatchOnSource;
  // Groups of one digit are accepted and padded, so this reads back as 00:01:02:03:04:05.
  c.SourceMAC = "0:1:2:3:4:5";
  c.IPMatchOn = kMatchOnDestination;
  c.DestinationIPAddress = "2001:db8::";
  c.DestinationIPPrefixLength = 128;
  c.PortsMatchOn = kMatchOnPair;
  // 0 and 65535 are the two ends of the port range, and both are valid. A port of 0 is thus a
  // value of its own, unlike an ICMP type of 0, which counts as nothing entered.
  c.SourcePort = "0";
  c.DestinationPort = "65535";
  // The message is only evaluated when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(state.Validate().empty()) << state.Validate().front().Reason;
  const tFrameFilter filter = state.getFrameFilter();
  EXPECT_EQ(filter.MACFilter.AddressScope, fsSource);
  EXPECT_EQ(filter.MACFilter.SourceAddress.asString(":"), "00:01:02:03:04:05");
  EXPECT_EQ(filter.IPv6Filter.AddressScope, fsDestination);
  EXPECT_EQ(filter.IPv6Filter.DestinationAddress, V6("2001:db8::", 128));
  // PortProtocol was left at its default, the first item, which is "TCP/UDP".
  EXPECT_EQ(filter.PortFilter.Layer4Protocol, l4TCPUDP);
  EXPECT_EQ(filter.PortFilter.SourcePort, 0);
  EXPECT_EQ(filter.PortFilter.DestinationPort, 65535);
}

// Text left in an edit the chosen match does not use is ignored, also when deciding whether the
// group makes a part.
TEST(FilterEditorState, DisabledEditsKeepTheirTextAndCountForNothing) {
  FilterEditorState state;
  FilterEditorControls& c = state.Controls();
  // In each of the three groups the text sits in an edit that the chosen match does not read: a
  // single MAC while a pair is matched, a single address while the source is matched, and a source
  // port while a single port is matched. Two of the texts are invalid, so checking them would
  // disable "&Okay".
  c.MAC = "not a mac";
  c.EthernetMatchOn = kMatchOnPair;
  c.IPAddress = "10.0.0.1";
  c.IPMatchOn = kMatchOnSource;
  c.SourcePort = "junk";
  c.PortsMatchOn = kMatchOnSingle;
  EXPECT_TRUE(state.OkayEnabled());
  EXPECT_TRUE(state.getFrameFilter().isUnspecified());
  // The unused text is ignored but not erased, so it is there again when the user goes back to the
  // former match.
  EXPECT_EQ(state.Controls().MAC, "not a mac");
}

TEST(FilterEditorState, EnablingAndPrefixItems) {
  // The three flags stand for the single, the source and the destination edit, in that order. The
  // parentheses keep the macro from taking the commas within the braces as separators of its
  // arguments.
  EXPECT_EQ(EnablingOfMatchOn(kMatchOnSingle), (GroupEnabling{true, false, false}));
  EXPECT_EQ(EnablingOfMatchOn(kMatchOnSource), (GroupEnabling{false, true, false}));
  EXPECT_EQ(EnablingOfMatchOn(kMatchOnDestination), (GroupEnabling{false, false, true}));
  EXPECT_EQ(EnablingOfMatchOn(kMatchOnPair), (GroupEnabling{false, true, true}));
  // Items 0 to 127 stand for the lengths 128 down to 1, and the two functions must be exact
  // inverses over that range.
  for (int item = 0; item < 128; ++item) {
    EXPECT_EQ(PrefixLengthOfMaskItem(item), 128 - item);
    EXPECT_EQ(MaskItemOfPrefixLength(128 - item), item);
  }
  EXPECT_EQ(MaskItemOfPrefixLength(32), 96);
  // Length 0 has no item, so it maps to -1, and an index outside the list maps back to length 0. A
  // filter with an IPv4 /0, as in TaskFileFilters, thus has no item to show it and must be
  // remembered.
  EXPECT_EQ(MaskItemOfPrefixLength(0), -1);
  EXPECT_EQ(PrefixLengthOfMaskItem(-1), 0);
  EXPECT_EQ(PrefixLengthOfMaskItem(128), 0);
}

TEST(FilterEditorState, ClearAndPresets) {
  FilterEditorState state;
  tFrameFilter any;
  // The protocol of this filter is Any, which gives the protocol list a fourth item. That makes it
  // a good start for testing clear(), which has to remove the item too.
  ASSERT_TRUE(ParseCSVFilterLine("10.0.0.1,1025,10.0.0.2,80", cpmSocketPair, ",", any));
  state.PrepareForm(any);
  state.Controls().IPPrefixLength = 8;
  state.clear();
  EXPECT_EQ(state.Controls(), FilterEditorControls{});
  // Comparing the controls alone would miss state kept beside them: the list must be back to its
  // three fixed items, and no note on a kept part may remain.
  EXPECT_EQ(state.ProtocolItems().size(), 3u);
  EXPECT_EQ(state.KeptPartNote(FilterEditorGroup::IP), "");

  // Preset 1 sets all three groups to match on pairs and the protocol to TCP.
  state.PresetFilterSettings(1);
  EXPECT_EQ(state.Controls().EthernetMatchOn, kMatchOnPair);
  EXPECT_EQ(state.Controls().IPMatchOn, kMatchOnPair);
  EXPECT_EQ(state.Controls().PortsMatchOn, kMatchOnPair);
  EXPECT_EQ(state.ProtocolOfItem(state.Controls().PortProtocol), l4TCP);
  state.Controls().SourceIPPrefixLength = 24;
  // Preset 7 must leave the controls as they are, and the prefix of 24 set just before is the
  // witness. Preset 0 below does put everything back to the defaults.
  state.PresetFilterSettings(7);
  EXPECT_EQ(state.Controls().SourceIPPrefixLength, 24);
  state.PresetFilterSettings(0);
  EXPECT_EQ(state.Controls(), FilterEditorControls{});
}

// --- what the dialog cannot show is kept ---------------------------------------------------------

std::vector<tFrameFilter> FiltersOf(const tFilterSet& set) {
  std::vector<tFrameFilter> filters;
  // The filters are copied, so the result can outlive the set, which is a local object of the
  // caller.
  set.forEach([&](const std::string&, const tFrameFilter& filter) { filters.push_back(filter); });
  return filters;
}

std::string SnortLog() {
  // Two alerts, each ended by a blank line. The ICMP one has type 8 and code 0, which the controls
  // can express; a type 0 or a code other than 0 could not be typed anew and would fail
  // TheShownControlsSayTheWholeFilter.
  return "[**] [1:1000:1] data rule [**]\n[Classification: Misc] [Priority: 2]\n"
         "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\nTCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60\n"
         "***AP*** Seq: 0x10  Ack: 0x20  Win: 0x30  TcpLen: 20\n\n"
         "[**] [1:1003:1] icmp rule [**]\n[Classification: Misc] [Priority: 2]\n"
         "01/02-03:04:09.000000 10.0.0.5 -> 10.0.0.2\nICMP TTL:64 TOS:0x0 ID:5 IpLen:20 DgmLen:60\n"
         "Type:8  Code:0  ID:1   Seq:2  ECHO\n\n";
}

// Filters of every source of the program.
std::vector<tFrameFilter> ProgramFilters() {
  // If the expectations in here hold, the list has 11 filters: 1 from the editor, 3 from CSV, 2
  // from Snort and 5 from the beacon. TheShownControlsSayTheWholeFilter retypes each of them, so a
  // filter that needs remembered state belongs in TaskFileFilters instead.
  std::vector<tFrameFilter> filters;
  // The editor's own.
  FilterEditorState editor;
  FilterEditorControls& c = editor.Controls();
  c.EthernetMatchOn = kMatchOnPair;
  c.SourceMAC = "00:11:22:33:44:55";
  c.DestinationMAC = "66:77:88:99:aa:bb";
  c.IPAddress = "10.1.0.0";
  c.IPPrefixLength = 16;
  c.PortsMatchOn = kMatchOnDestination;
  c.DestinationPort = "443";
  c.PortProtocol = 1;
  c.Flags.include(tcpSYN);
  c.MatchICMP = kMatchICMPNever;
  c.FilterLabel = "(editor) web-1";
  filters.push_back(editor.getFrameFilter());
  // CSV: a socket pair (protocol Any), an ICMP 5-tuple, an IPv6 address (/64).
  for (const auto& [line, mode] : {std::pair{"10.0.0.1,1025,10.0.0.2,80", cpmSocketPair},
                                   std::pair{"10.0.0.1,1025,10.0.0.2,7,icmp", cpm5Tuple},
                                   std::pair{"2001:db8::1", cpmSingleIP}}) {
    tFrameFilter filter;
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // vector. After a failure the loop goes on and adds the filter anyway.
    EXPECT_TRUE(ParseCSVFilterLine(line, mode, ",", filter)) << line;
    filters.push_back(filter);
  }
  // Snort: a TCP and an ICMP alert.
  const test::TempDir dir;
  const tSnortImportResult snort = ImportSnortAlerts(dir.writeFile("alert.ids", SnortLog()).string(), tImportOptionSet{});
  // The counts here and for the beacon keep the tests from passing unnoticed over fewer filters if
  // an importer starts to drop some.
  EXPECT_EQ(snort.Filters.count(), 2);
  for (const tFrameFilter& filter : FiltersOf(snort.Filters)) filters.push_back(filter);
  // A beacon: TCP, UDP, ICMPv4 and ICMPv6 flows, one labelled with CR LF in it.
  tBeaconFile beacon(dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())).string());
  // The option has to be set before DetermineFilterList, which builds the list.
  beacon.setIgnoreSYN(false);
  beacon.DetermineFilterList();
  EXPECT_EQ(beacon.FilterList().count(), 5);
  for (const tFrameFilter& filter : FiltersOf(beacon.FilterList())) filters.push_back(filter);
  return filters;
}

// Filters only a task file can hold.
std::vector<tFrameFilter> TaskFileFilters() {
  std::vector<tFrameFilter> filters;
  // A MAC pair, IPv4 and IPv6 together, ranges, ICMP Any and a type with its code, a type 0, an
  // IPv4 address without prefix, every value set in every scope.
  const char* const texts[] = {
      R"({"MACFilter":{"FilterType":"Single","Scope":"Both","SingleAddress":"00:00:00:00:00:00","SourceAddress":"00:11:22:33:44:55","DestinationAddress":"00:11:22:33:44:66"},"FilterLabel":"mac pair"})",
      R"({"IPv4Filter":{"FilterType":"Single","Scope":"Any","SingleAddress":"10.0.0.1/32","SourceAddress":"0.0.0.0/32","DestinationAddress":"0.0.0.0/32","FirstAddress":"0.0.0.0/32","LastAddress":"0.0.0.0/32"},"IPv6Filter":{"FilterType":"Single","Scope":"Both","SingleAddress":"::/64","SourceAddress":"2001:db8::1/64","DestinationAddress":"2001:db8::2/64","FirstAddress":"::/64","LastAddress":"::/64"},"FilterLabel":"both families"})",
      R"({"IPv4Filter":{"FilterType":"Range","Scope":"Any","SingleAddress":"0.0.0.0/32","SourceAddress":"0.0.0.0/32","DestinationAddress":"0.0.0.0/32","FirstAddress":"10.0.0.1/32","LastAddress":"10.0.0.9/32"},"PortFilter":{"Layer4Protocol":"TCP","FilterType":"Range","Scope":"Any","SinglePort":0,"SourcePort":0,"DestinationPort":0,"FirstPort":1000,"LastPort":2000},"TCPFilter":{"FilterType":"Range","Flags":["ACK"],"TCPHandshake":false},"MACFilter":{"FilterType":"Range","Scope":"Any","SingleAddress":"00:00:00:00:00:01","SourceAddress":"00:00:00:00:00:00","DestinationAddress":"00:00:00:00:00:00"},"FilterLabel":"ranges"})",
      R"({"IPv6Filter":{"FilterType":"Range","Scope":"Any","SingleAddress":"::/64","SourceAddress":"::/64","DestinationAddress":"::/64","FirstAddress":"2001:db8::1/128","LastAddress":"2001:db8::9/128"},"IPv4Filter":{"FilterType":"Single","Scope":"Source","SingleAddress":"0.0.0.0/32","SourceAddress":"10.0.0.0/0","DestinationAddress":"0.0.0.0/32","FirstAddress":"0.0.0.0/32","LastAddress":"0.0.0.0/32"},"ICMPFilter":{"FilterType":"Any","ICMPType":0,"ICMPCode":0},"FilterLabel":"v6 range, v4 /0, any ICMP"})",
      R"({"ICMPFilter":{"FilterType":"ICMPType","ICMPType":3,"ICMPCode":1},"FilterLabel":"unreachable"})",
      R"({"ICMPFilter":{"FilterType":"ICMPType","ICMPType":0,"ICMPCode":0},"FilterLabel":"echo reply"})",
      R"({"IPv4Filter":{"FilterType":"Single","Scope":"Both","SingleAddress":"10.9.9.9/32","SourceAddress":"10.0.0.1/24","DestinationAddress":"10.0.0.2/32","FirstAddress":"10.0.0.3/32","LastAddress":"10.0.0.4/32"},"PortFilter":{"Layer4Protocol":"UDP","FilterType":"Single","Scope":"Any","SinglePort":53,"SourcePort":1,"DestinationPort":2,"FirstPort":3,"LastPort":4},"FilterLabel":"hidden values"})",
      R"({"PortFilter":{"Layer4Protocol":"foo","FilterType":"Single","Scope":"Source","SinglePort":0,"SourcePort":-5,"DestinationPort":0,"FirstPort":0,"LastPort":0},"FilterLabel":"odd protocol and port"})",
  };
  // Some of these values could never come from the controls: port -5, the protocol "foo", an IPv4
  // prefix of 0, or a single port 53 beside a FirstPort of 3. A round trip can only succeed if the
  // editor gives back the remembered part of an unchanged group instead of reading its controls
  // again.
  for (const char* text : texts) {
    tFrameFilter filter;
    filter.initialize(text);
    filters.push_back(filter);
  }
  return filters;
}

std::vector<tFrameFilter> FiltersOfEverySource() {
  std::vector<tFrameFilter> filters = ProgramFilters();
  // The loop variable is a reference to non-const, so that each filter can be moved out of the
  // temporary vector, which lives until the loop ends.
  for (tFrameFilter& filter : TaskFileFilters()) filters.push_back(std::move(filter));
  return filters;
}

TEST(FilterEditorState, PrepareFormThenGetFrameFilterGivesTheFilterBack) {
  for (const tFrameFilter& original : FiltersOfEverySource()) {
    FilterEditorState state;
    state.PrepareForm(original);
    // This has to hold for the odd values too: a group the user has not touched must not disable
    // "&Okay", even if its part could not be typed in.
    EXPECT_TRUE(state.OkayEnabled()) << original.toJSONText(true);
    const tFrameFilter shown = state.getFrameFilter();
    // The label needs a check of its own on the next line, because the key does not cover it. The
    // last part of the loop relies on the same fact when it changes the label and expects the same
    // key.
    EXPECT_EQ(shown.DictionaryKey(), original.DictionaryKey()) << original.toJSONText(true);
    EXPECT_EQ(shown.FilterLabel, original.FilterLabel);

    // A second editor that shows what the first gave gives it again.
    FilterEditorState again;
    again.PrepareForm(shown);
    // Showing the result again must fill the same controls, so opening and confirming a filter
    // repeatedly does not make it drift.
    EXPECT_EQ(again.Controls(), state.Controls());

    // Only the label changed: the same key.
    state.Controls().FilterLabel = "changed";
    EXPECT_EQ(state.getFrameFilter().DictionaryKey(), original.DictionaryKey());
    EXPECT_EQ(state.getFrameFilter().FilterLabel, "changed");
  }
}

// The controls PrepareForm fills say everything of the filters the program makes: typed anew
// into an editor that remembers nothing, they give the same filter (a protocol the list does not
// hold aside, which only the remembered filter knows).
TEST(FilterEditorState, TheShownControlsSayTheWholeFilter) {
  for (const tFrameFilter& original : ProgramFilters()) {
    FilterEditorState state;
    state.PrepareForm(original);
    FilterEditorState typed;
    // setControls passes on the visible values only. Without a call of PrepareForm this editor has
    // no remembered part to fall back on, so anything the controls fail to show is missing from
    // its result.
    typed.setControls(state.Controls());
    EXPECT_TRUE(typed.OkayEnabled()) << original.toJSONText(true);
    tFrameFilter filter = typed.getFrameFilter();
    // Index 3 is the extra item, which the list of the second editor does not have. The protocol
    // is taken from the original here so that the key still compares everything else.
    if (state.Controls().PortProtocol == 3) filter.PortFilter.Layer4Protocol = original.PortFilter.Layer4Protocol;
    EXPECT_EQ(filter.DictionaryKey(), original.DictionaryKey()) << original.toJSONText(true);
    EXPECT_EQ(filter.FilterLabel, original.FilterLabel);
  }
}

// A port part of a protocol the list does not hold shows it as an extra item that stays while
// chosen.
TEST(FilterEditorState, OtherPortProtocolsGetAnItemOfTheirOwn) {
  tFrameFilter socketPair;
  ASSERT_TRUE(ParseCSVFilterLine("10.0.0.1,1025,10.0.0.2,80", cpmSocketPair, ",", socketPair));
  FilterEditorState state;
  state.PrepareForm(socketPair);
  EXPECT_EQ(state.ProtocolItems(), (std::vector<std::string>{"TCP/UDP", "TCP", "UDP", "Any"}));
  // The fixed items have the indexes 0 to 2, so the added "Any" gets 3.
  EXPECT_EQ(state.Controls().PortProtocol, 3);
  EXPECT_EQ(state.Controls().SourcePort, "1025");
  // Only the port is changed. The group now has to be read from its controls, and the protocol
  // must still be Any, which item 3 supplies.
  state.Controls().DestinationPort = "8080";
  tFrameFilter edited = state.getFrameFilter();
  EXPECT_EQ(edited.PortFilter.Layer4Protocol, l4Any);
  EXPECT_EQ(edited.PortFilter.DestinationPort, 8080);
  state.Controls().PortProtocol = 2;
  edited = state.getFrameFilter();
  EXPECT_EQ(edited.PortFilter.Layer4Protocol, l4UDP);
  EXPECT_EQ(state.ProtocolItems().size(), 4u);  // the item stays to go back to
}

TEST(FilterEditorState, TheSecondIPFamilyIsKeptAndNoted) {
  tFrameFilter both;
  both.IPv4Filter.initialize(V4("10.0.0.1"));
  both.IPv6Filter.initialize(tIPv6AddressPair{V6("2001:db8::1"), V6("2001:db8::2")});
  FilterEditorState state;
  state.PrepareForm(both);
  // With both families active the IPv6 part is the one shown, as a pair. The IPv4 part appears
  // only in the note, and the single address edit stays empty.
  EXPECT_EQ(state.Controls().IPMatchOn, kMatchOnPair);
  EXPECT_EQ(state.Controls().SourceIPAddress, "2001:db8::1");
  EXPECT_EQ(state.Controls().IPAddress, "");
  EXPECT_NE(state.KeptPartNote(FilterEditorGroup::IP).find("IPv4"), std::string::npos);
  EXPECT_EQ(state.KeptPartNote(FilterEditorGroup::Ports), "");

  state.Controls().DestinationIPAddress = "2001:db8::3";
  tFrameFilter edited = state.getFrameFilter();
  EXPECT_EQ(edited.IPv4Filter, both.IPv4Filter);
  // Only the text of the address was changed, so the prefix of 64 from the shown filter still
  // applies.
  EXPECT_EQ(edited.IPv6Filter.DestinationAddress, V6("2001:db8::3"));

  // An IPv4 address written into the edits replaces the kept part; the IPv6 part is gone.
  state.Controls().IPMatchOn = kMatchOnSingle;
  state.Controls().IPAddress = "10.0.0.7";
  edited = state.getFrameFilter();
  EXPECT_EQ(edited.IPv4Filter.SingleAddress, V4("10.0.0.7"));
  EXPECT_FALSE(edited.IPv6Filter.isActive());
}

TEST(FilterEditorState, RangesAreKeptUntilReplaced) {
  tFrameFilter ranged;
  ranged.PortFilter.PortFilterType = ftRange;
  ranged.PortFilter.Layer4Protocol = l4TCP;
  ranged.PortFilter.FirstPort = 1000;
  ranged.PortFilter.LastPort = 2000;
  FilterEditorState state;
  state.PrepareForm(ranged);
  // The edits have no form for a range such as 1000 to 2000, so the port stays empty and the note
  // tells the user that something is kept.
  EXPECT_EQ(state.Controls().Port, "");
  EXPECT_FALSE(state.KeptPartNote(FilterEditorGroup::Ports).empty());
  state.Controls().PortsMatchOn = kMatchOnSource;  // a change without a port
  // The group has changed, but no port has been entered that could replace the range, so the range
  // must survive whole.
  EXPECT_EQ(state.getFrameFilter().PortFilter, ranged.PortFilter);
  state.Controls().SourcePort = "22";
  const tFrameFilter edited = state.getFrameFilter();
  EXPECT_EQ(edited.PortFilter.PortFilterType, ftSingle);
  EXPECT_EQ(edited.PortFilter.SourcePort, 22);
  // The bounds of the old range must not linger in the new single filter, where they would be
  // values nobody can see in the dialog.
  EXPECT_EQ(edited.PortFilter.FirstPort, 0);
}

TEST(FilterEditorState, TheICMPCodeIsKept) {
  tFrameFilter unreachable;
  unreachable.ICMPFilter.ICMPFilterType = IFTType;
  unreachable.ICMPFilter.ICMPType = 3;
  unreachable.ICMPFilter.ICMPCode = 1;
  FilterEditorState state;
  state.PrepareForm(unreachable);
  EXPECT_EQ(state.Controls().MatchICMP, kMatchICMPSpecificTypes);
  EXPECT_EQ(state.Controls().ICMPType, "3");
  // Only the type can be edited, so going from type 3 to 11 gives type 11 with the old code 1.
  state.Controls().ICMPType = "11";
  const tFrameFilter edited = state.getFrameFilter();
  EXPECT_EQ(edited.ICMPFilter.ICMPType, 11);
  EXPECT_EQ(edited.ICMPFilter.ICMPCode, 1);
}

// A group the user changed gives what its controls say, also for a part the user removed.
TEST(FilterEditorState, ChangedGroupsGiveTheirControls) {
  tFrameFilter any;
  ASSERT_TRUE(ParseCSVFilterLine("10.0.0.1,1025,10.0.0.2,80", cpmSocketPair, ",", any));
  FilterEditorState state;
  state.PrepareForm(any);
  // Clearing a text that was shown removes the part, unlike the range in
  // RangesAreKeptUntilReplaced, which never had a text and is kept. Both sides are cleared because
  // one alone would leave an incomplete pair.
  state.Controls().SourceIPAddress.clear();
  state.Controls().DestinationIPAddress.clear();
  EXPECT_TRUE(state.OkayEnabled());
  tFrameFilter edited = state.getFrameFilter();
  EXPECT_FALSE(edited.IPv4Filter.isActive());
  // The port group was not touched, so its part comes back unchanged, including the protocol Any.
  EXPECT_EQ(edited.PortFilter, any.PortFilter);

  // An invalid text in a group the user changed disables "&Okay" again.
  state.Controls().SourceIPAddress = "10.0.0";
  // The destination is still empty from before. Once the source has any text, even an invalid one,
  // the pair counts as begun, and so both edits are reported, the source first.
  EXPECT_EQ(Controls(state.Validate()), (std::vector<std::string>{"EditSourceIPAddress", "EditDestinationIPAddress"}));
}

}  // namespace
}  // namespace vvd::desktop
