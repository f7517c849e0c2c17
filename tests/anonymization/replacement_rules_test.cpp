// The replacement manager's rules for VLAN ids, ports and sockets, IP identifications, MPLS
// labels, integers, strings and SSIDs, GUIDs, host names and TCP sequence deltas.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/replacement_manager.h"
#include "anonymization/string_query_list.h"
#include "anonymization/tcp_sequence_adjustments.h"
#include "base/errors.h"
#include "base/log.h"
#include "replacement_manager_support.h"

namespace vvd {
namespace {

using test::KeptRun;
using test::ManagerRun;
using test::MemoryRun;
using test::V4;
using test::V6;

// The result is built through setFQDN, so test names take the same way in as any text given to
// that method, and a literal can stand directly inside a call.
tFQDN Name(std::string_view text) {
  tFQDN name;
  name.setFQDN(text);
  return name;
}

// ---------------------------------------------------------------------------------------------
// VLAN ids

TEST(ReplacementRulesVLAN, KeptRandomisedAndConfigured) {
  // VLANDoReplace is not set here, yet the first block expects 10 to become 20, so the parameters
  // from MemoryRun must have it switched on.
  tAnonymizeParameters p = MemoryRun();
  p.VLANRandomizeVLANIDs = false;
  p.VLANDoReplaceVLANByIDList = true;
  tWordPair pair;
  pair.initialize("10=20");
  p.VLANReplaceByVLANIDList.push_back(pair);
  {
    ManagerRun run(p);
    EXPECT_EQ(run->getReplacementForVLAN(5), 5);
    EXPECT_EQ(run->getReplacementForVLAN(10), 20);
    // Two ids were looked up but the count is 1: an id that is returned unchanged adds nothing
    // beside the configured pair 10=20.
    EXPECT_EQ(run->VLANCount(), 1);
  }
  // This switch outranks the list. VLANReplaceByVLANIDList still holds 10=20 and its own flag is
  // still on, but 10 now has to come back as 10.
  p.VLANDoReplace = false;
  {
    ManagerRun run(p);
    EXPECT_EQ(run->getReplacementForVLAN(10), 10);
  }
  p.VLANDoReplace = true;
  p.VLANRandomizeVLANIDs = true;
  ManagerRun run(p);
  // The value is drawn at random, so only its properties can be checked: it lies in 1 to 4094,
  // differs from the original and is the same on a second call. The configured id 10 must still
  // give 20, because the list is consulted before anything is drawn.
  const std::uint16_t first = run->getReplacementForVLAN(5);
  EXPECT_GE(first, 1);
  EXPECT_LE(first, 4094);
  EXPECT_NE(first, 5);
  EXPECT_EQ(run->getReplacementForVLAN(5), first);
  EXPECT_EQ(run->getReplacementForVLAN(10), 20);
}

TEST(ReplacementRulesVLAN, EveryIdGetsItsOwnUntilNoneIsLeft) {
  // Random tries alone fail long before the ids run out; the ordered search finds the rest.
  ManagerRun run(MemoryRun());
  std::set<std::uint16_t> replacements;
  // 4094 originals meet exactly 4094 permitted values. Since the range is checked for each id, a
  // set of 4094 entries at the end proves that every value was used exactly once and that none is
  // left for another original.
  for (std::uint16_t id = 1; id <= 4094; ++id) {
    const std::uint16_t replacement = run->getReplacementForVLAN(id);
    EXPECT_TRUE(replacement >= 1 && replacement <= 4094);
    replacements.insert(replacement);
  }
  EXPECT_EQ(replacements.size(), 4094u);
  try {
    // If the call returns, FAIL records a failure and leaves the test. The expected text is
    // compared in full, including the spelling "randmizing", so changing the message in the
    // manager means changing it here as well.
    run->getReplacementForVLAN(4095);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Error: randmizing VLAN \"4095\": every VLAN id from 1 to 4094 is a replacement already "
              "(tReplacementManager)");
  }
}

TEST(ReplacementRulesVLAN, PortsAndVLANsWarnAsTheRetryRuleButSearchOnInsteadOfRaising) {
  // A generator that always draws the same: the second original gets the retry rule's ten
  // warnings (attempts 2 to 11) and then the next free value instead of an exception, since
  // free values are left.
  struct Case {
    // The first original takes the constant draw and the second runs into it. The replace member
    // hides which manager method is called, so that VLAN ids and ports go through one and the same
    // test body.
    const char* name;
    std::function<std::uint16_t(tReplacementManager&, std::uint16_t)> replace;
    std::uint16_t first;
    std::uint16_t second;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"VLAN", [](tReplacementManager& m, std::uint16_t id) { return m.getReplacementForVLAN(id); }, 5, 6,
       "Warning: randmizing VLAN \"6\" repeated "},
      {"port", [](tReplacementManager& m, std::uint16_t port) { return m.getReplacementForPort(6, port); }, 8080,
       8081, "Warning: randmizing port for \"8081\" repeated "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters p = MemoryRun();
    // Needed for the port case only, since ports are not randomised by default. The VLAN case
    // relies on the settings MemoryRun already provides.
    p.TCPRandomizePorts = true;
    ManagerRun run(p, std::make_unique<test::ConstantRandom>(0x123456789ABCDEF0ull));
    const std::uint16_t first = c.replace(*run, c.first);
    const std::string logFile = (run.folder / "main.log").string();
    // Logging starts only after the first original has its replacement and stops before the later
    // repeat call, so the file holds nothing but the output of the one colliding lookup.
    log::Enable(logFile);
    const std::uint16_t second = c.replace(*run, c.second);
    log::Disable();
    EXPECT_NE(second, first);
    // The ordered search has to pass over two values: the one already given to the first original
    // and the second original itself. The next check shows that the value found is remembered, not
    // searched for again.
    EXPECT_NE(second, c.second);
    EXPECT_EQ(c.replace(*run, c.second), second);
    const std::string log = test::ReadFileBytes(logFile);
    std::size_t warnings = 0;
    // The search text ends just before the attempt number, so it matches the warnings of all
    // attempts alike. Moving on by one character after a hit keeps the loop from finding the same
    // place again.
    for (std::size_t at = log.find(c.warning); at != std::string::npos; at = log.find(c.warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, 10u) << log;
    EXPECT_NE(log.find(std::string(c.warning) + "11 times"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// Ports and sockets

TEST(ReplacementRulesPorts, CasesOfTheRule) {
  // A case pairs a change to the parameters with a predicate instead of a fixed number, because a
  // randomised port can only be described by what it must and must not be.
  struct Case {
    const char* name;
    std::function<void(tAnonymizeParameters&)> set;
    std::uint8_t protocol;
    std::uint16_t port;
    std::function<bool(std::uint16_t)> expect;
  };
  // The inner lambda captures port by value. It outlives the call that made it, so a reference to
  // the parameter would dangle by the time the case runs.
  const auto same = [](std::uint16_t port) { return [port](std::uint16_t r) { return r == port; }; };
  // Mind the direction of TCPIgnoreSystemPorts: with false, port 80 keeps its number, while the
  // case that leaves the flag as MemoryRun sets it expects 80 to be randomised. Because kept
  // system ports stand for themselves, a randomised port such as 8080 must land at 1024 or above,
  // or two originals could share one number.
  const auto randomTCP = [](tAnonymizeParameters& p) {
    p.TCPRandomizePorts = true;
    p.TCPIgnoreSystemPorts = false;
  };
  // UDP gets a list but no randomisation, so 53 becomes 5353 while 9999 stays. For TCP, the pair
  // 80=8080 wins over the rule that keeps system ports, and 53 stays 53 because the UDP list does
  // not apply. Protocol 132 keeps port 80 even though the TCP list names it.
  const auto configured = [](tAnonymizeParameters& p) {
    p.TCPRandomizePorts = true;
    p.TCPIgnoreSystemPorts = false;
    p.TCPReplacePortsByList = true;
    p.UDPReplacePortsByList = true;
    tWordPair pair;
    pair.initialize("80=8080");
    p.TCPPortList.push_back(pair);
    pair.initialize("53=5353");
    p.UDPPortList.push_back(pair);
  };
  const std::vector<Case> cases = {
      {"not randomised", [](tAnonymizeParameters&) {}, 6, 8080, same(8080)},
      {"system port kept", randomTCP, 6, 80, same(80)},
      {"other port randomised, never a kept system port", randomTCP, 6, 8080,
       [](std::uint16_t r) { return r != 8080 && r >= 1024; }},
      {"system ports randomised too", [](tAnonymizeParameters& p) { p.TCPRandomizePorts = true; }, 6, 80,
       [](std::uint16_t r) { return r != 80 && r >= 1; }},
      {"port 0 is no system port", randomTCP, 6, 0, [](std::uint16_t r) { return r != 0; }},
      {"configured pair", configured, 6, 80, same(8080)},
      {"UDP pair", configured, 17, 53, same(5353)},
      {"UDP pair is not used for TCP", configured, 6, 53, same(53)},
      {"UDP not randomised", configured, 17, 9999, same(9999)},
      {"other protocols keep their ports", configured, 132, 80, same(80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tAnonymizeParameters p = MemoryRun();
    c.set(p);
    // A new manager for every case keeps pairs stored by one from answering in the next. Port 80,
    // for instance, is looked up under several different settings.
    ManagerRun run(p);
    const std::uint16_t first = run->getReplacementForPort(c.protocol, c.port);
    EXPECT_TRUE(c.expect(first)) << first;
    EXPECT_EQ(run->getReplacementForPort(c.protocol, c.port), first);
  }
}

TEST(ReplacementRulesPorts, DistinctPortsGetDistinctReplacements) {
  tAnonymizeParameters p = MemoryRun();
  p.TCPRandomizePorts = true;
  ManagerRun run(p);
  // Uniform independent draws for 5000 ports would coincide in roughly 190 pairs, so this many
  // originals also exercises the handling of repeated values. insert().second is false as soon as
  // a replacement turns up twice.
  std::set<std::uint16_t> replacements;
  for (std::uint32_t port = 1024; port < 1024 + 5000; ++port)
    EXPECT_TRUE(replacements.insert(run->getReplacementForPort(6, static_cast<std::uint16_t>(port))).second);
}

TEST(ReplacementRulesSockets, ConfiguredSocketsAndPortRows) {
  tAnonymizeParameters p = MemoryRun();
  p.TCPReplaceSocketsByList = true;
  p.UDPReplacePortsByList = true;
  // The pair object is initialised again after push_back, which is possible because the vector
  // stores its own copy.
  tIPSocketPair pair;
  pair.initialize("[2a00:1::5]:443=[fd00::9]:8443");
  p.TCPSocketPortList.push_back(pair);
  pair.initialize("10.0.0.1:80=192.168.1.1:8080");
  p.TCPSocketPortList.push_back(pair);
  tWordPair ports;
  ports.initialize("53=5353");
  p.UDPPortList.push_back(ports);
  ManagerRun run(p);

  tIPv6Socket v6;
  v6.initialize("[2a00:1::5]:443");
  const tIPv6Socket v6Replacement = run->getReplacementForSocket(6, v6);
  EXPECT_EQ(v6Replacement.IPAddress.ValueAsString(), "fd00::9");
  // The configured text gives no prefix length, yet the replacement address must carry 64.
  EXPECT_EQ(v6Replacement.IPAddress.MaskBitCount, 64);
  EXPECT_EQ(v6Replacement.Port, 8443);
  // The socket list was filled for TCP, so the same socket under protocol 17 finds nothing.
  EXPECT_TRUE(run->getReplacementForSocket(17, v6).isUndefined());

  tIPv4Socket v4;
  v4.initialize("10.0.0.1:80");
  const tIPv4Socket v4Replacement = run->getReplacementForSocket(6, v4);
  EXPECT_EQ(v4Replacement.ValueAsString(), "192.168.1.1:8080");
  v4.initialize("10.0.0.2:80");
  EXPECT_TRUE(run->getReplacementForSocket(6, v4).isUndefined());
  EXPECT_EQ(run->getReplacementForSocket(6, v4).IPAddress, V4("0.0.0.0"));
  // A pair stored later answers from then on.
  tIPv4Socket later;
  later.initialize("1.2.3.4:81");
  run->AddReplacementPair(6, v4, later);
  EXPECT_EQ(run->getReplacementForSocket(6, v4).ValueAsString(), "1.2.3.4:81");

  // A port pair is stored for 0.0.0.0 and for ::.
  v4.initialize("0.0.0.0:53");
  EXPECT_EQ(run->getReplacementForSocket(17, v4).Port, 5353);
  v6.initialize("[::]:53");
  EXPECT_EQ(run->getReplacementForSocket(17, v6).Port, 5353);
}

// ---------------------------------------------------------------------------------------------
// IP identifications

tIPv4SocketPair Flow(const char* source, const char* destination) {
  tIPv4SocketPair pair;
  pair.Source.initialize(source);
  pair.Destination.initialize(destination);
  return pair;
}

TEST(ReplacementRulesIPID, PerAddressPair) {
  tAnonymizeParameters p = MemoryRun();
  // The temporary manager lives until the end of the full expression, which is long enough for the
  // call made through it.
  EXPECT_EQ(ManagerRun(p)->getReplacementForIPID(7, Flow("10.0.0.1:1", "10.0.0.2:2")), 7);  // not randomised

  p.IPv4RandomizeIPID = true;
  ManagerRun run(p);
  const tIPv4SocketPair ab = Flow("10.0.0.1:1000", "10.0.0.2:80");
  const tIPv4SocketPair ba = Flow("10.0.0.2:80", "10.0.0.1:1000");
  const tIPv4SocketPair cd = Flow("10.0.0.3:1000", "10.0.0.4:80");
  const std::uint16_t abZero = run->getReplacementForIPID(0, ab);
  EXPECT_NE(abZero, 0);
  EXPECT_EQ(run->getReplacementForIPID(0, ba), abZero);  // both directions share the pair's ids
  // The set starts with the replacement of id 0, so the 2999 ids that follow must avoid that value
  // as well as each other.
  std::set<std::uint16_t> abIds{abZero};
  for (std::uint16_t id = 1; id < 3000; ++id) EXPECT_TRUE(abIds.insert(run->getReplacementForIPID(id, ab)).second);
  run->getReplacementForIPID(0, cd);  // another pair's id 0 is independent
  EXPECT_EQ(run->getReplacementForIPID(0, ab), abZero);
}

TEST(ReplacementRulesIPID, APairWhoseEveryIdIsUsedGivesAClearError) {
  tAnonymizeParameters p = MemoryRun();
  p.IPv4RandomizeIPID = true;
  ManagerRun run(p);
  // The pairs added below map each id to itself, which AddReplacementPair accepts. They occupy
  // 65535 of the 65536 values and leave only 0, which is the original asked for. The loop counter
  // is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and never end the loop.
  const tIPv4SocketPair flow = Flow("10.0.0.1:1000", "10.0.0.2:80");
  // Every id but 0 is a replacement; 0 may not map to itself.
  for (std::uint32_t id = 1; id <= 65535; ++id)
    run->AddReplacementPair(flow, static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(id));
  try {
    run->getReplacementForIPID(0, flow);
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Error: Every IP identification of the address pair 10.0.0.1 - 10.0.0.2 is a replacement already "
              "(tReplacementManager.getReplacementForIPID)");
  }
}

// ---------------------------------------------------------------------------------------------
// MPLS labels and integers

TEST(ReplacementRulesMPLS, RangeGrowsAsLabelsRunOutAlsoInAKeptRun) {
  // Declared first so that it is destroyed last, after the manager that works on a file inside it.
  const test::TempDir folder;
  const std::string file = (folder / "task.rdb").string();
  std::set<std::uint32_t> labels;
  std::uint32_t label100 = 0;
  {
    tAnonymizeParameters p = KeptRun(true);
    // The maximum is exclusive and replacements start at 16, which leaves the 16 values 16 to 31.
    // Labels 100 to 115 use them up exactly, so label 116 forces the range to double and gets a
    // value from 32 to 63.
    p.MPLSMaximumLabelValue = 32;
    tReplacementManager run(file, p, std::make_unique<tRandomGenerator>(3));
    for (std::uint32_t label = 100; label < 116; ++label) {
      const std::uint32_t replacement = run.getReplacementForMPLSLabel(label);
      EXPECT_TRUE(replacement >= 16 && replacement < 32) << replacement;
      labels.insert(replacement);
    }
    EXPECT_EQ(labels.size(), 16u);  // 16 to 31 exhausted
    const std::uint32_t next = run.getReplacementForMPLSLabel(116);
    EXPECT_TRUE(next >= 32 && next < 64) << next;
    labels.insert(next);
    label100 = run.getReplacementForMPLSLabel(100);
    // The first manager must be done with the file before the second one opens it.
    run.Close();
  }
  // The next run starts from the stored labels: it ends, and reuses none of them.
  tAnonymizeParameters p = KeptRun(false);
  p.MPLSMaximumLabelValue = 32;
  tReplacementManager run(file, p, std::make_unique<tRandomGenerator>(3));
  // 17 labels are stored already and 40 are added, 57 in all. The range 16 to 63 holds only 48, so
  // at least nine of them need a further doubling to 128. The shared set catches a clash with
  // either run.
  for (std::uint32_t label = 200; label < 240; ++label) {
    const std::uint32_t replacement = run.getReplacementForMPLSLabel(label);
    EXPECT_TRUE(labels.insert(replacement).second) << replacement;
    EXPECT_TRUE(replacement >= 16 && replacement < 128) << replacement;
  }
  EXPECT_EQ(run.getReplacementForMPLSLabel(100), label100);
  // MPLS labels are kept as integer pairs with the origin ioMPLSLabel, so both lookups must agree.
  EXPECT_EQ(run.getReplacementForInteger(100, ioMPLSLabel), label100);
}

TEST(ReplacementRulesMPLS, LabelsNeverPassTwentyBits) {
  tAnonymizeParameters p = MemoryRun();
  // An MPLS label field has 20 bits, so 0xFFFFF is the largest value that fits. A larger
  // configured maximum must not lead to replacements beyond it.
  p.MPLSMaximumLabelValue = 0xFFFFFFFF;
  ManagerRun run(p);
  for (std::uint32_t label = 0; label < 200; ++label) EXPECT_LE(run->getReplacementForMPLSLabel(label), 0xFFFFFu);
}

TEST(ReplacementRulesIntegers, FoundByOriginOrAny) {
  ManagerRun run(MemoryRun());
  // -1 means that no pair is stored. This lookup never makes up a value, whereas
  // getReplacementForMPLSLabel draws one when it finds none.
  EXPECT_EQ(run->getReplacementForInteger(5, ioAny), -1);
  run->AddReplacementPair(std::int64_t{5}, std::int64_t{50}, ioMPLSLabel);
  EXPECT_EQ(run->getReplacementForInteger(5, ioMPLSLabel), 50);
  EXPECT_EQ(run->getReplacementForInteger(5, ioAny), 50);
  EXPECT_EQ(run->getReplacementForMPLSLabel(5), 50u);
}

// ---------------------------------------------------------------------------------------------
// Strings and SSIDs

TEST(ReplacementRulesSSID, NumberedAcrossFilesAfterTheConfiguredOnes) {
  tAnonymizeParameters p = MemoryRun();
  p.WiFiReplaceBySSIDList = true;
  tANSIStringPair pair;
  pair.initialize("\"Office\"=\"Site A\"");
  p.WiFiSSIDReplacementStrings.push_back(pair);
  ManagerRun run(p);
  EXPECT_EQ(run->getReplacementForString("Office", qt802dot11), "Site A");
  // The configured pair for "Office" uses up no number, so the first SSID without a pair starts at
  // #1.
  EXPECT_EQ(run->getReplacementForString("Guest", qt802dot11), "Redacted SSID #1");
  EXPECT_EQ(run->getReplacementForString("Lab", qt802dot11), "Redacted SSID #2");
  // A later file of the run.
  EXPECT_EQ(run->getReplacementForString("Guest", qt802dot11), "Redacted SSID #1");
  // A wildcard probe stays a wildcard.
  EXPECT_EQ(run->getReplacementForString("", qt802dot11), "");

  p.WiFiReplaceRemainingSSIDs = false;
  ManagerRun keep(p);
  // With the remaining SSIDs left alone, the empty string says that there is no replacement. It is
  // not a new name for "Guest".
  EXPECT_EQ(keep->getReplacementForString("Guest", qt802dot11), "");
}

TEST(ReplacementRulesSSID, AKeptRunNumbersOnWithoutReusingANumber) {
  const test::TempDir folder;
  const std::string file = (folder / "task.rdb").string();
  {
    tReplacementManager first(file, KeptRun(true));
    EXPECT_EQ(first.getReplacementForString("Guest", qt802dot11), "Redacted SSID #1");
    first.Close();
  }
  tReplacementManager second(file, KeptRun(false));
  // The known SSID is found in the stored rows and takes no new number. "Lab" must then get #2, so
  // numbering has to continue from what the file holds and not restart at 1.
  EXPECT_EQ(second.getReplacementForString("Guest", qt802dot11), "Redacted SSID #1");
  EXPECT_EQ(second.getReplacementForString("Lab", qt802dot11), "Redacted SSID #2");
}

TEST(ReplacementRulesStrings, OriginsOfStoredStrings) {
  ManagerRun run(MemoryRun());
  run->AddReplacementPair("any", "ANY", qtAny);
  run->AddReplacementPair("comment", "COMMENT", qtSHBComment);
  // Origins match in both directions: a text stored under qtAny answers a query for a particular
  // origin, and a query with qtAny finds a text stored under a particular one. Two different
  // particular origins do not match and give the empty string.
  EXPECT_EQ(run->getReplacementForString("any", qtSHBOS), "ANY");
  EXPECT_EQ(run->getReplacementForString("comment", qtSHBComment), "COMMENT");
  EXPECT_EQ(run->getReplacementForString("comment", qtAny), "COMMENT");
  EXPECT_EQ(run->getReplacementForString("comment", qtSHBOS), "");
  EXPECT_EQ(run->getReplacementForString("unknown", qtSHBComment), "");
  // The text has one row whatever its origin: an SSID of that text takes its replacement
  // instead of failing on the unique original.
  EXPECT_EQ(run->getReplacementForString("comment", qt802dot11), "COMMENT");
}

TEST(ReplacementRulesStrings, QueryList) {
  tStringQueryList list;
  list.add(qtSHBComment, "a", "");
  list.add(tStringQueryEntry{qtSHBOS, "b", "B"});
  EXPECT_EQ(list.count(), 2);
  // Entries are numbered from 1, so 2 is the last one here. An index past the end gives an entry
  // with an empty Original and raises nothing.
  EXPECT_EQ(list.getEntry(2).Replacement, "B");
  EXPECT_EQ(list.getEntry(3).Original, "");
  list.initialize();
  EXPECT_EQ(list.count(), 0);
}

// ---------------------------------------------------------------------------------------------
// GUIDs and host names

TEST(ReplacementRulesGUID, StoredOrZero) {
  ManagerRun run(MemoryRun());
  Guid original;
  // ASSERT is used because the later checks would mean nothing with a GUID that failed to parse.
  ASSERT_TRUE(TextToGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}", original));
  EXPECT_EQ(run->getReplacementForGUID(original), Guid{});
  Guid replacement;
  ASSERT_TRUE(TextToGuid("{FEDCBA98-7654-3210-FEDC-BA9876543210}", replacement));
  run->AddReplacementPair(original, replacement);
  EXPECT_EQ(run->getReplacementForGUID(original), replacement);
}

TEST(ReplacementRulesFQDN, Cases) {
  // The expected order is the exact name first, then the longest stored parent, then placeholders.
  // For "a.b.example.com" the parent gives corp.test and the remaining "a.b" becomes a single
  // label of three characters.
  ManagerRun run(MemoryRun());
  run->AddReplacementPair(Name("example.com"), Name("corp.test"));
  run->AddReplacementPair(Name("known.org"), Name("kept.test"));
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", ""},
      {"known.org", "kept.test"},
      {"host.example.com", "xxxx.corp.test"},  // one more label of four characters
      {"a.b.example.com", "xxx.corp.test"},    // two one-character labels and the dot between
      {"abcd.efghi", "xxxx.xxxxx"},            // no stored suffix: placeholders, stored
      {"a\"b.net", "xxx.xxx"},                 // a quote is only a character
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run->getReplacementForFQDN(Name(name)).FullFQDN, expected);
    EXPECT_EQ(run->getReplacementForFQDN(Name(name)).FullFQDN, expected);  // found again
  }
  // Parent matches are not stored, new names are.
  EXPECT_FALSE(run->Database().FindLongestStoredSuffix(Name("host.example.com"))->Original == "host.example.com");
  // The search counts the name itself as a suffix, so a stored name finds its own row, while
  // "host.example.com" above only reaches the row of its parent.
  EXPECT_EQ(run->Database().FindLongestStoredSuffix(Name("a\"b.net"))->Replacement, "xxx.xxx");
  // A pair stored later for a name answered from its parent answers from then on.
  run->AddReplacementPair(Name("host.example.com"), Name("web.corp.test"));
  // The earlier answer xxxx.corp.test is still remembered from the cases, so adding a pair has to
  // displace it.
  EXPECT_EQ(run->getReplacementForFQDN(Name("host.example.com")).FullFQDN, "web.corp.test");
  EXPECT_EQ(run->getReplacementForFQDN(Name("www.host.example.com")).FullFQDN, "xxx.web.corp.test");
  // Names seen before are answered from memory (a query would raise once the database is closed).
  run->Close();
  EXPECT_EQ(run->getReplacementForFQDN(Name("www.host.example.com")).FullFQDN, "xxx.web.corp.test");
  EXPECT_EQ(run->getReplacementForFQDN(Name("host.example.com")).FullFQDN, "web.corp.test");
  EXPECT_THROW(run->getReplacementForFQDN(Name("new.name")), Error);

  tAnonymizeParameters p = MemoryRun();
  p.DHCPv4ReplaceHostnameMode = rhnSetToZeroString;
  ManagerRun zero(p);
  // An empty replacement is a valid stored answer here. The second lookup must not take it for a
  // missing row and try to insert the name again.
  EXPECT_EQ(zero->getReplacementForFQDN(Name("printer.lan")).FullFQDN, "");
  EXPECT_EQ(zero->getReplacementForFQDN(Name("printer.lan")).FullFQDN, "");  // no second row
}

// ---------------------------------------------------------------------------------------------
// TCP sequence deltas

TEST(ReplacementRulesTCPDeltas, SumOfTheDeltasBeforeTheSequence) {
  ManagerRun run(MemoryRun());
  t5Tuple flow;
  flow.initialize(Flow("10.0.0.1:1000", "10.0.0.2:80"), std::uint8_t{6});
  // Differs from the first flow in the source port alone, which is enough to keep its deltas
  // apart.
  t5Tuple other;
  other.initialize(Flow("10.0.0.1:1001", "10.0.0.2:80"), std::uint8_t{6});
  const auto at = [](std::uint32_t value) {
    tTCPSequence sequence;
    sequence.initialize(value, 0);
    return sequence;
  };
  // The later sequence is added first on purpose, as the sums must not depend on the order of
  // adding. Both deltas at 1000 count: 1001 gives -3 + 10 = 7, and 2001 gives 7 + 5 = 12.
  run->AddTCPSequenceDelta(flow, at(2000), 5);
  run->AddTCPSequenceDelta(flow, at(1000), -3);
  run->AddTCPSequenceDelta(flow, at(1000), 10);
  EXPECT_EQ(run->getTCPSequenceDelta(flow, at(500)), 0);
  EXPECT_EQ(run->getTCPSequenceDelta(flow, at(1000)), 0);  // an equal sequence is not before it
  EXPECT_EQ(run->getTCPSequenceDelta(flow, at(1001)), 7);
  EXPECT_EQ(run->getTCPSequenceDelta(flow, at(2001)), 12);
  EXPECT_EQ(run->getTCPSequenceDelta(other, at(5000)), 0);

  // A sum cannot show how equal sequences are ordered, so the marker is tested directly.
  tTCPSequenceAdjustmentMarker marker;
  marker.initizalize(flow);
  marker.addAdjustment({at(1000), 1});
  marker.addAdjustment({at(1000), 2});
  EXPECT_EQ(marker.Adjustments.front().Delta, 2);  // of equal sequences the newest first
}

}  // namespace
}  // namespace vvd
