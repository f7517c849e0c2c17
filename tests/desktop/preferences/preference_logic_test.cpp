// The preferences' rules as plain values: the scan threshold, the database file name, the
// displayed system proxy, the conversation-list codec and the typed-key sets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "desktop/forms/shared/key_filter.h"
#include "desktop/preferences/conversation_list_settings.h"
#include "desktop/preferences/preference_values.h"
#include "desktop/preferences/proxy_discovery.h"

namespace vvd::desktop {
namespace {

// Feeds literal inputs to the preference functions and compares what comes back with written-out
// results, in several tests by looping over a table of cases and streaming the input into the
// failure message. The conversation-list tests hand the decoder a lookup callback backed by a map,
// so stored settings are plain strings and an absent key reads as an empty one. State outlives a
// call in one place: the function installed with SetProxyDiscovery stays in force until it is
// replaced, so the test that installs one also removes it.
constexpr std::int64_t kMiB = 1'048'576;

TEST(ScanThreshold, IsTheLeadingNumberInMiBComputedIn64Bits) {
  struct Case {
    const char* typed;
    std::int64_t bytes;
  };
  // Reading stops at the first non-digit, so "50MB" gives 50, while text that starts with no
  // digit, "-5" included, falls back to 50. A typed "0" is a real value and stays 0. The
  // twenty-digit number is capped at the largest whole count of MiB that fits: 8796093022207 MiB,
  // which is 2^63 - 2^20 bytes.
  const Case cases[] = {
      {"0", 0},
      {"50", 50 * kMiB},
      {"2047", 2047 * kMiB},
      // A 32-bit product would turn negative here.
      {"2048", 2048 * kMiB},
      {"50MB", 50 * kMiB},
      {"", 50 * kMiB},
      {"MB", 50 * kMiB},
      {"-5", 50 * kMiB},
      {"99999999999999999999", (std::numeric_limits<std::int64_t>::max() / kMiB) * kMiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutoScanThresholdBytes(c.typed), c.bytes) << '"' << c.typed << '"';
    EXPECT_GE(AutoScanThresholdBytes(c.typed), 0) << '"' << c.typed << '"';
  }
}

TEST(FileSettingsRule, FollowsTheTwoWarningsAndAThresholdAboveZero) {
  // Both warnings are on here and in the next check, so the step from "0" to "1" alone flips the
  // result.
  EXPECT_FALSE(FileSettingsRule(true, true, "0").DoNotWarnAboutScanThreshold);
  EXPECT_TRUE(FileSettingsRule(true, true, "1").DoNotWarnAboutScanThreshold);
  // No digit counts as the default 50.
  EXPECT_TRUE(FileSettingsRule(true, true, "").DoNotWarnAboutScanThreshold);
  // The threshold stays at 50 in this call and the one below, so the two fields can change only
  // because of the flags.
  const FileSettingsEnabling off = FileSettingsRule(false, false, "50");
  EXPECT_FALSE(off.WarnAlsoIfAddingFromDirectory);
  EXPECT_FALSE(off.SkipWarningForCommandLine);
  const FileSettingsEnabling on = FileSettingsRule(true, true, "50");
  EXPECT_TRUE(on.WarnAlsoIfAddingFromDirectory);
  EXPECT_TRUE(on.SkipWarningForCommandLine);
}

TEST(DatabaseFileName, APastedPathKeepsItsLastPartCleaned) {
  // Both slash kinds separate folders. "/home/u/my:db.db" is first cut to "my:db.db", then the
  // colon becomes a hyphen; in "trace?.db" the question mark is dropped instead. A path ending in
  // a slash has an empty last part, and the result stays empty here.
  const std::map<std::string, std::string> cleaned = {
      {"/home/u/my:db.db", "my-db.db"},
      {"C:\\data\\trace?.db", "trace.db"},
      {"dir/", ""},
      {"plain.db", "plain.db"},
      // Without a folder part nothing is cleaned: typing allows no such characters.
      {"a:b.db", "a:b.db"},
  };
  for (const auto& [typed, expected] : cleaned) EXPECT_EQ(CleanedDatabaseFileName(typed), expected) << typed;

  // The default name replaces whatever leaves no usable name: empty text, blanks, ".." and the
  // empty last part of "dir/". A usable last part is kept, so "/x/y.db" gives "y.db".
  const std::map<std::string, std::string> effective = {
      {"", "vivuvidare.db"},   {"   ", "vivuvidare.db"}, {"..", "vivuvidare.db"},
      {"dir/", "vivuvidare.db"}, {"/x/y.db", "y.db"},     {"mine.db", "mine.db"},
  };
  for (const auto& [typed, expected] : effective) EXPECT_EQ(EffectiveDatabaseFileName(typed), expected) << typed;
}

TEST(SystemProxy, DiscoveredAnswersFillAddressAndPortOrSayWhatFailed) {
  struct Case {
    ProxyDiscovery discovery;
    std::string status;
    // An unset optional means no value is offered at all, which the comparison tells apart from an
    // empty string.
    std::optional<std::string> address;
    std::optional<std::string> port;
  };
  // A non-zero result decides the outcome before the proxy text is looked at: 12180 comes with
  // "x:1", yet neither address nor port is filled. With result 0, the first entry before a
  // semicolon is used, and colons inside square brackets belong to the address, so "[::1]" has no
  // port. A missing port changes the status but still leaves the address filled.
  const Case cases[] = {
      {{0, "p.example:3128", false}, "Proxy autodetected: False", "p.example", "3128"},
      {{0, "p.example:3128", true}, "Proxy autodetected: True", "p.example", "3128"},
      {{0, "p.example", false}, "Unable to determine proxy port", "p.example", std::nullopt},
      {{0, "[::1]:3128", false}, "Proxy autodetected: False", "[::1]", "3128"},
      {{0, "[::1]", false}, "Unable to determine proxy port", "[::1]", std::nullopt},
      {{0, "a.example:81; b.example:82", false}, "Proxy autodetected: False", "a.example", "81"},
      {{12166, "", false}, "Error in proxy auto-config script code", std::nullopt, std::nullopt},
      {{12167, "", false}, "Unable to download proxy auto-config script", std::nullopt, std::nullopt},
      {{12180, "x:1", false}, "WPAD detection failed", std::nullopt, std::nullopt},
      {{5, "", false}, "Last error: 5", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ProxyStatusDisplay shown = DisplayOfDiscoveredProxy(c.discovery);
    EXPECT_EQ(shown.status, c.status) << c.discovery.proxy;
    EXPECT_EQ(shown.address, c.address) << c.discovery.proxy;
    EXPECT_EQ(shown.port, c.port) << c.discovery.proxy;
  }
}

TEST(SystemProxy, TheInstalledDiscoveryIsAskedForTheUpdateAddress) {
  // With no discovery installed the answer is an empty proxy, so this check relies on no earlier
  // test having left one behind.
  EXPECT_EQ(DiscoverProxyForURL(UpdateCheckURL()).proxy, "");
  std::string asked;
  // The lambda holds a reference to the local string, so it must be uninstalled before this test
  // returns.
  SetProxyDiscovery([&asked](const std::string& url) {
    asked = url;
    return ProxyDiscovery{0, "p.example:3128", false};
  });
  EXPECT_EQ(DiscoverProxyForURL(UpdateCheckURL()).proxy, "p.example:3128");
  EXPECT_TRUE(asked.ends_with("/download/version.xml?")) << asked;
  // The checks above are EXPECT rather than ASSERT, so a failure there still reaches this reset.
  SetProxyDiscovery({});
  EXPECT_EQ(DiscoverProxyForURL(UpdateCheckURL()).result, 0U);
  EXPECT_EQ(DiscoverProxyForURL(UpdateCheckURL()).proxy, "");
}

TEST(ConversationListSettings, ReadAsStoredWithDefaultsForMissingOrBadValues) {
  const tConversationDialogSettings defaults = DefaultConversationListSettings();
  EXPECT_EQ(defaults.TCPColors[0], 0xFF000008U);
  EXPECT_EQ(defaults.TCPColors[8], 0xFF000008U);
  EXPECT_EQ(defaults.TCPColors[9], 0x000000FFU);
  EXPECT_EQ(defaults.TCPColors[10], 0x000000FFU);
  // 17919 is 0x000045FF, the form used for the same colour in the table below.
  EXPECT_EQ(defaults.TCPColors[11], 17919U);

  struct Case {
    // The transparent comparator lets find take a string_view key without building a string.
    std::map<std::string, std::string, std::less<>> stored;
    std::size_t colour;
    tStoredColor expected;
  };
  // "zz" is not hexadecimal and "123456789" has nine digits, one more than 32 bits can hold; both
  // yield the default. That default belongs to the colour's own index: index 0 falls back to
  // 0xFF000008, but index 9 to 0x000000FF.
  const Case cases[] = {
      {{{"ColorTCPHandshakeNone", "000000FF"}}, 0, 0x000000FF},
      {{{"ColorTCPHandshakeNone", "zz"}}, 0, 0xFF000008},
      {{{"ColorTCPHandshakeNone", "123456789"}}, 0, 0xFF000008},
      {{{"ColorTCPHalfOpenReset", "FF000008"}}, 9, 0xFF000008},
      {{}, 9, 0x000000FF},
      {{}, 11, 0x000045FF},
  };
  for (const Case& c : cases) {
    const tConversationDialogSettings read = DecodeConversationListSettings([&c](std::string_view key) {
      const auto found = c.stored.find(key);
      return found == c.stored.end() ? std::string() : found->second;
    });
    EXPECT_EQ(read.TCPColors[c.colour], c.expected) << c.colour;
  }

  // A page that is not a number reads as 0, and a flag is set by "1" but not by "2", so being
  // non-zero is not enough.
  const std::map<std::string, std::string, std::less<>> flags = {
      {"ConversationsInitialPage", "x"}, {"ConversationsKeepPage", "1"}, {"ClearFilterOnPageChange", "2"}};
  const tConversationDialogSettings read = DecodeConversationListSettings([&flags](std::string_view key) {
    const auto found = flags.find(key);
    return found == flags.end() ? std::string() : found->second;
  });
  EXPECT_EQ(read.InitialPage, 0);
  EXPECT_TRUE(read.RememberPage);
  EXPECT_FALSE(read.ClearFilterOnChange);
}

TEST(ConversationListSettings, EncodeWritesFifteenValuesThatDecodeBack) {
  tConversationDialogSettings settings = DefaultConversationListSettings();
  // The leading zero byte shows that colours are written padded to eight digits.
  settings.TCPColors[3] = 0x00ABCDEF;
  settings.InitialPage = 4;
  settings.RememberPage = true;
  const auto pairs = EncodeConversationListSettings(settings);
  // Twelve colours, the page and two flags make fifteen. ASSERT stops the test here on a mismatch,
  // because the lines below index into the pairs.
  ASSERT_EQ(pairs.size(), 15U);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("ColorTCPHandshakeNone"), std::string("FF000008")));
  EXPECT_EQ(pairs[3].second, "00ABCDEF");
  EXPECT_EQ(pairs[11].second, "000045FF");
  EXPECT_EQ(pairs[12], std::make_pair(std::string("ConversationsInitialPage"), std::string("4")));
  EXPECT_EQ(pairs[13].second, "1");
  EXPECT_EQ(pairs[14].second, "0");
  std::map<std::string, std::string, std::less<>> stored(pairs.begin(), pairs.end());
  // The lookup dereferences find without testing for the end, so the decoder may ask only for keys
  // that the encoder wrote.
  const tConversationDialogSettings back = DecodeConversationListSettings(
      [&stored](std::string_view key) { return stored.find(key)->second; });
  EXPECT_EQ(back.TCPColors, settings.TCPColors);
  EXPECT_EQ(back.InitialPage, 4);
  EXPECT_TRUE(back.RememberPage);
  EXPECT_FALSE(back.ClearFilterOnChange);
}

TEST(TypedKeys, OnlyTheFieldsCharactersAreTypedWhileControlKeysAndShortcutsPass) {
  struct Case {
    std::u32string text;
    bool shortcut;
    std::string_view allowed;
    bool passes;
  };
  // Backspace, tab and empty text pass although the digit set is in force, since they insert no
  // visible character. The letter "a" is refused there, while "v" passes because it is flagged as
  // a shortcut.
  const Case cases[] = {
      {U"7", false, kDecimalDigitCharacters, true},
      {U"a", false, kDecimalDigitCharacters, false},
      {U":", false, kDatabaseNameCharacters, false},
      {U"/", false, kDatabaseNameCharacters, false},
      {U"!", false, kDatabaseNameCharacters, true},
      {U"\b", false, kDecimalDigitCharacters, true},
      {U"\t", false, kDecimalDigitCharacters, true},
      {U"", false, kDecimalDigitCharacters, true},
      {U"v", true, kDecimalDigitCharacters, true},
      {U"\u00e4", false, kTaskNameCharacters, false},
      {U" ", false, kTaskNameCharacters, true},
      {U".", false, kRenamePatternCharacters, false},
      {U"<", false, kRenamePatternCharacters, true},
  };
  for (const Case& c : cases) {
    // The failure message gives the first character's numeric code, or 0 for empty text, because a
    // u32string cannot be streamed directly.
    EXPECT_EQ(TypedKeyPasses(c.text, c.shortcut, c.allowed), c.passes)
        << static_cast<unsigned>(c.text.empty() ? 0 : c.text[0]);
  }
}

}  // namespace
}  // namespace vvd::desktop
