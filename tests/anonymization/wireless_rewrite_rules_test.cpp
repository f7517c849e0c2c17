// The rule of 802.11 beacon bodies in sanitised frames: the SSID element replaced with its
// length following the new name, unknown tags kept or left out, hidden networks untouched, and
// the frame still read as a beacon by our parser and by tshark.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/rewrite_rule_support.h"
#include "parser/parse_master.h"
#include "parser/wireless_parsers.h"

namespace vvd {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Join;

constexpr std::uint32_t kRadiotap = 127;
const Bytes kStation = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kAccessPoint = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
constexpr std::size_t kHeaders = 8 + 24;        // radiotap, 802.11 header
constexpr std::size_t kTags = kHeaders + 12;   // after the fixed beacon fields

// Filled in place: g++ 12 at -O3 takes an insert after a braced start of two bytes for a read
// past those two bytes.
Bytes Tag(std::uint8_t type, const std::string& value) {
  Bytes out(2 + value.size());
  out[0] = type;
  out[1] = static_cast<std::uint8_t>(value.size());
  std::copy(value.begin(), value.end(), out.begin() + 2);
  return out;
}

// Radiotap without fields, a beacon header (destination broadcast, source kStation, BSSID
// kAccessPoint), the fixed fields, the SSID element given, rates, channel and a vendor tag.
Bytes Beacon(const Bytes& ssidElement) {
  Bytes frame = {0, 0, 8, 0, 0, 0, 0, 0};
  frame = Join(frame, {0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  frame = Join(Join(frame, kStation), kAccessPoint);
  frame = Join(frame, {0x10, 0x00});
  frame = Join(frame, {1, 2, 3, 4, 5, 6, 7, 8, 0x64, 0x00, 0x11, 0x04});
  frame = Join(frame, ssidElement);
  frame = Join(frame, {1, 4, 0x82, 0x84, 0x8B, 0x96, 3, 1, 6});
  return Join(frame, {221, 4, 0x00, 0x50, 0xF2, 0x01});
}

// The SSID elements our parser reads from a frame, as texts of their bytes.
std::vector<std::string> ParsedSSIDs(const Bytes& frame) {
  tParseMaster master;
  const auto raw = test::FrameOfLinkType(frame, kRadiotap);
  master.parseFrame(*raw, ppmParseAll);
  std::vector<std::string> ssids;
  for (const tParseEntry& entry : master.ParseChain()) {
    const auto* body = dynamic_cast<const t802dot11ManagementParser*>(entry.Parser);
    if (body == nullptr) continue;
    for (const t802dot11TaggedParam& tag : body->TaggedParameters())
      if (tag.ParamType == 0) ssids.emplace_back(tag.RawBody.begin(), tag.RawBody.end());
  }
  return ssids;
}

TEST(WirelessRule, SSIDElementFollowsItsReplacement) {
  const std::string vendor = {0x00, 0x50, static_cast<char>(0xF2), 0x01};
  struct Case {
    const char* name;
    Bytes ssid;            // the element sent
    bool doReplace = true;
    bool keepUnknown = false;
    bool remaining = true;
    std::string configured;  // replacement configured for "home5"
    Bytes expected;          // the element written
  };
  const Case cases[] = {
      {"numbered name", Tag(0, "home5"), true, false, true, "", Tag(0, "Redacted SSID #1")},
      {"unknown tags kept", Tag(0, "home5"), true, true, true, "", Tag(0, "Redacted SSID #1")},
      {"configured pair", Tag(0, "home5"), true, false, true, "guest", Tag(0, "guest")},
      {"configured name too long", Tag(0, "home5"), true, false, true, std::string(40, 'n'), Tag(0, std::string(32, 'n'))},
      {"no name for the rest", Tag(0, "home5"), true, false, false, "", Tag(0, "")},
      {"hidden network, empty", Tag(0, ""), true, false, true, "", Tag(0, "")},
      {"hidden network, zeros", Tag(0, std::string(4, '\0')), true, false, true, "", Tag(0, std::string(4, '\0'))},
      {"not replaced", Tag(0, "home5"), false, false, true, "", Tag(0, "home5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = test::MemoryRun();
    params.WiFiDoReplace = c.doReplace;
    params.WiFiKeepUnknownTaggedParams = c.keepUnknown;
    params.WiFiReplaceRemainingSSIDs = c.remaining;
    if (!c.configured.empty()) {
      params.WiFiReplaceBySSIDList = true;
      params.WiFiSSIDReplacementStrings.push_back({"home5", c.configured});
    }
    test::RuleSanitizing sanitize(params);
    const Bytes original = Beacon(c.ssid);
    const Bytes out = sanitize(original, kRadiotap);
    const bool unknownKept = !c.doReplace || c.keepUnknown;
    const Bytes expected = [&] {
      Bytes b(original.begin(), original.begin() + kTags);
      b = Join(b, c.expected);
      b = Join(b, {1, 4, 0x82, 0x84, 0x8B, 0x96, 3, 1, 6});
      return unknownKept ? Join(b, {221, 4, 0x00, 0x50, 0xF2, 0x01}) : b;
    }();
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(std::equal(out.begin() + kTags, out.end(), expected.begin() + kTags));
    // The header's addresses 2 and 3 (here the station and the BSS id) are replaced by the MAC
    // rule, each as it is wherever it appears.
    const auto mac = [&](const Bytes& address) {
      tMACAddress value;
      std::copy(address.begin(), address.end(), value.RangeBytes.begin());
      const tMACAddress replaced = sanitize.manager().getReplacementForAddress(value);
      return Bytes(replaced.RangeBytes.begin(), replaced.RangeBytes.end());
    };
    EXPECT_EQ(Bytes(out.begin() + 8 + 10, out.begin() + 8 + 16), mac(kStation));
    EXPECT_EQ(Bytes(out.begin() + 8 + 16, out.begin() + 8 + 22), mac(kAccessPoint));
    EXPECT_NE(mac(kStation), kStation);
    const std::vector<std::string> ssids = ParsedSSIDs(out);
    ASSERT_EQ(ssids.size(), 1u) << "read again as a beacon";
    EXPECT_EQ(ssids[0], std::string(c.expected.begin() + 2, c.expected.end()));
  }
}

TEST(WirelessRule, TsharkReadsTheReplacedName) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  test::RuleSanitizing sanitize;
  const Bytes first = sanitize(Beacon(Tag(0, "home5")), kRadiotap);
  const Bytes second = sanitize(Beacon(Tag(0, "office-network")), kRadiotap);
  const Bytes again = sanitize(Beacon(Tag(0, "home5")), kRadiotap);
  const auto lines = test::TsharkFields({first, second, again}, kRadiotap,
                                        {"wlan.fc.type_subtype", "wlan.ssid", "wlan.bssid", "_ws.malformed"});
  ASSERT_EQ(lines.size(), 3u);
  // tshark writes the name as hex bytes.
  const auto hex = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += kDigits[static_cast<unsigned char>(c) >> 4];
      out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
  };
  EXPECT_EQ(lines[0].substr(0, 40), "0x0008|" + hex("Redacted SSID #1") + "|") << lines[0];
  EXPECT_EQ(lines[1].substr(0, 40), "0x0008|" + hex("Redacted SSID #2") + "|") << lines[1];
  EXPECT_EQ(lines[0].back(), '|') << "not malformed";
  EXPECT_EQ(lines[2], lines[0]) << "one name gets one replacement";
}

}  // namespace
}  // namespace vvd
