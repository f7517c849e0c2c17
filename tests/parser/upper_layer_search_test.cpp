// The search for an upper layer's checksum in an IP payload no parser decodes: which headers it
// steps over (by their own length units), where it finds the checksum and the addresses the
// pseudo header takes, and where it stops: nothing with a pseudo-header checksum, a later
// fragment, a header or a checksum field the bytes do not hold.
#include "parser/upper_layer_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vvd {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes kAddress(16, 0xA7);
Bytes Options(std::uint8_t next) { return {next, 0, 0x05, 0x02, 0x00, 0x00, 0x01, 0x00}; }
Bytes HomeAddress(std::uint8_t next) { return Join({{next, 2, 0x01, 0x02, 0x00, 0x00, 0xC9, 0x10}, kAddress}); }
Bytes Routing(std::uint8_t next, std::uint8_t type, std::uint8_t left, std::size_t addresses) {
  Bytes header = {next, static_cast<std::uint8_t>(2 * addresses), type, left, 0, 0, 0, 0};
  for (std::size_t i = 0; i < addresses; ++i) header = Join({header, kAddress});
  return header;
}
Bytes Fragment(std::uint8_t next, std::uint16_t offset) {
  return {next, 0, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset | 1), 0, 0, 0, 9};
}
Bytes Authentication(std::uint8_t next) { return Join({{next, 4, 0, 0}, Bytes(20, 0x5C)}); }  // 24 bytes: (4 + 2) words of 4
const Bytes kTCP(20, 0);
const Bytes kUDP(8, 0);

TEST(UpperLayerSearch, FindsTheChecksumBehindTheHeadersItStepsOver) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint8_t next;
    bool ipv6;
    tUpperLayerFound found;
    std::uint8_t protocol;
    std::uint32_t checksumAt;
    std::optional<std::uint32_t> home;
    bool finalDestination;
    std::optional<std::uint32_t> finalAt;
    bool afterFragment;
  };
  const std::vector<Case> cases = {
      {"ICMPv6 after hop-by-hop options", Join({Options(58), Bytes(8, 0)}), 0, true, ulFound, 58, 8 + 2, {}, false, {}, false},
      {"TCP after a home-address option", Join({HomeAddress(6), kTCP}), 60, true, ulFound, 6, 24 + 16, 8, false, {}, false},
      {"UDP after routing type 0, segments left: its last address",
       Join({Routing(17, 0, 1, 3), kUDP}), 43, true, ulFound, 17, 56 + 6, {}, true, 8 + 32, false},
      {"routing type 4: segment list entry 0", Join({Routing(17, 4, 1, 2), kUDP}), 43, true, ulFound, 17, 40 + 6, {}, true, 8,
       false},
      {"a routing type whose addresses are not plain", Join({Routing(17, 3, 1, 1), kUDP}), 43, true, ulFound, 17, 24 + 6, {},
       true, std::nullopt, false},
      {"no segment left: the IPv6 destination", Join({Routing(17, 0, 0, 1), kUDP}), 43, true, ulFound, 17, 24 + 6, {}, false,
       {}, false},
      {"a first fragment", Join({Options(44), Fragment(17, 0), kUDP}), 0, true, ulFound, 17, 16 + 6, {}, false, {}, true},
      {"a later fragment", Join({Options(44), Fragment(17, 1200), kUDP}), 0, true, ulNone, 0, 0, {}, false, {}, false},
      {"an authentication header counts words of four bytes", Join({Authentication(6), kTCP}), 51, false, ulFound, 6,
       24 + 16, {}, false, {}, false},
      {"hop-by-hop options only after IPv6", Join({Options(6), kTCP}), 0, false, ulNone, 0, 0, {}, false, {}, false},
      {"DCCP over IPv4", Bytes(16, 0), 33, false, ulFound, 33, 6, {}, false, {}, false},
      {"ICMPv6 has no pseudo header over IPv4", Bytes(8, 0), 58, false, ulNone, 0, 0, {}, false, {}, false},
      {"PIM version 2", Bytes{0x20, 0, 0, 0}, 103, true, ulFound, 103, 2, {}, false, {}, false},
      {"PIM version 1", Bytes{0x10, 0, 0, 0}, 103, true, ulNone, 0, 0, {}, false, {}, false},
      {"OSPFv3", Bytes(16, 3), 89, true, ulFound, 89, 12, {}, false, {}, false},
      {"OSPFv2 over IPv6", Bytes(16, 2), 89, true, ulNone, 0, 0, {}, false, {}, false},
      {"the Mobility Header", Bytes{59, 0, 0, 0, 0, 0, 0, 0}, 135, true, ulFound, 135, 4, {}, false, {}, false},
      {"no next header", Options(59), 0, true, ulNone, 0, 0, {}, false, {}, false},
      {"ESP", Join({Options(50), Bytes(16, 0)}), 0, true, ulNone, 0, 0, {}, false, {}, false},
      {"a header longer than the bytes", Bytes{17, 3, 0, 0, 0, 0, 0, 0}, 0, true, ulNotCaptured, 0, 0, {}, false, {}, false},
      {"the checksum field not captured", Join({Options(6), Bytes(17, 0)}), 0, true, ulNotCaptured, 0, 0, {}, false, {},
       false},
      {"nothing at all", Bytes{}, 0, true, ulNotCaptured, 0, 0, {}, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tUpperLayer upper = FindUpperLayer(c.bytes, c.next, c.ipv6);
    EXPECT_EQ(upper.Found, c.found);
    if (c.found == ulFound) {
      EXPECT_EQ(upper.Protocol, c.protocol);
      EXPECT_EQ(upper.ChecksumOffset, c.checksumAt);
    }
    EXPECT_EQ(upper.SourceIsHomeAddress, c.home.has_value());
    if (c.home) {
      EXPECT_EQ(upper.HomeAddressOffset, *c.home);
    }
    EXPECT_EQ(upper.DestinationIsFinal, c.finalDestination);
    EXPECT_EQ(upper.FinalDestinationOffset, c.finalAt);
    EXPECT_EQ(upper.AfterFragmentHeader, c.afterFragment);
  }
}

}  // namespace
}  // namespace vvd
