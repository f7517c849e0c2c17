// The protocol table: every code names a kind whose entry describes it, the factory of each kind
// makes the parser class that every reader of the chain casts to, and the lookups that replace
// the parse master's own rules answer as those rules did.
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "parser/parse_master.h"
#include "parser/parser_pools.h"
#include "parser/protocol_table.h"

namespace vvd {
namespace {

TEST(ProtocolTable, EveryCodeNamesAKindWhoseEntryDescribesIt) {
  for (const tHeaderTypeEntry& entry : HeaderTypeTable()) {
    const tProtocolInfo* info = FindProtocol(entry.Code);
    ASSERT_NE(info, nullptr) << entry.Code;
    EXPECT_EQ(info->Kind, entry.Kind) << entry.Code;
    EXPECT_EQ(ProtocolKindOf(entry.Code), entry.Kind) << entry.Code;
    EXPECT_FALSE(info->Name.empty()) << entry.Code;
  }
  for (const tHeaderType code : {0, htNoNextHeader, htUnknownPayload, htDecideByPort, htNone, 0x0801, 0x10000 + 54}) {
    EXPECT_EQ(FindProtocol(code), nullptr) << code;
    EXPECT_EQ(ModeLayerOfHeaderType(code), 7) << code;
  }
}

TEST(ProtocolTable, EveryKindHasACodeAndItsOwnEntry) {
  std::vector<bool> seen(kProtocolKindCount, false);
  for (const tHeaderTypeEntry& entry : HeaderTypeTable()) seen[static_cast<std::size_t>(entry.Kind)] = true;
  for (std::size_t k = 0; k < kProtocolKindCount; ++k) {
    const auto kind = static_cast<tProtocolKind>(k);
    EXPECT_TRUE(seen[k]) << ProtocolInfo(kind).Name;
    EXPECT_EQ(ProtocolInfo(kind).Kind, kind);
  }
}

// Each protocol bit is found under codes of kinds that set that bit; MPLS has none.
TEST(ProtocolTable, ProtocolBitsAreFoundUnderTheirOwnCodes) {
  for (std::size_t bit = 0; bit < kEnumCount<tParsedProtocols>; ++bit) {
    const auto protocol = static_cast<tParsedProtocols>(bit);
    const tProtocolCodes codes = CodesOfProtocol(protocol);
    if (protocol == ppMPLS) {
      EXPECT_EQ(codes.first, 0);
      continue;
    }
    ASSERT_NE(codes.first, 0) << bit;
    EXPECT_EQ(FindProtocol(codes.first)->Protocol, protocol) << bit;
    if (codes.second != 0) {
      EXPECT_EQ(FindProtocol(codes.second)->Protocol, protocol) << bit;
    }
  }
  // The chosen codes, where a kind has several.
  EXPECT_EQ(CodesOfProtocol(ppVLANTag).first, htVLAN);
  EXPECT_EQ(CodesOfProtocol(ppVLANTag).second, 0);
  EXPECT_EQ(CodesOfProtocol(ppEthernet).first, htEthernet);
  EXPECT_EQ(CodesOfProtocol(ppEthernet).second, 0);
  EXPECT_EQ(CodesOfProtocol(ppARP).second, 0);
}

// The factory of every kind makes the class that ParserAs casts to.
template <std::size_t... K>
void CheckFactories(std::index_sequence<K...>) {
  tParserPools pools;
  const std::vector<std::uint8_t> bytes(64, 0);
  tParserArguments arguments;
  arguments.Data = bytes;
  arguments.WireLength = 64;
  (
      [&] {
        constexpr auto kind = static_cast<tProtocolKind>(K);
        tFrameParser& parser = ProtocolInfo(kind).CreateParser(pools, arguments);
        EXPECT_EQ(typeid(parser), typeid(ParserOfKind<kind>)) << ProtocolInfo(kind).Name;
      }(),
      ...);
}

TEST(ProtocolTable, FactoriesMakeTheParserOfTheirKind) { CheckFactories(std::make_index_sequence<kProtocolKindCount>{}); }

TEST(ProtocolTable, ModeLayersAndTunnelRules) {
  struct Case {
    tHeaderType code;
    int layer;
    bool stopsSanitizing;
    bool followedPastLayer4;
  };
  const Case cases[] = {
      {htRadiotap, 1, false, false}, {htEthernet, 2, false, false}, {htARP, 2, false, false},
      {htMPLSUnicast, 2, false, false}, {htLLC, 2, false, false}, {htIPv4, 3, false, false},
      {htIPinIP, 3, false, false}, {htGRE, 3, false, true}, {htERSPAN, 3, true, true},
      {htTZSP, 3, true, false}, {htTCP, 4, false, false}, {htDNS, 7, true, false},
      {htLinuxCooked, 7, false, false}, {htJuniper, 7, true, false}, {htHSRP, 7, false, false},
  };
  for (const Case& c : cases) {
    const tProtocolInfo* info = FindProtocol(c.code);
    ASSERT_NE(info, nullptr) << c.code;
    EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(c.code), c.layer) << c.code;
    EXPECT_EQ(info->StopsSanitizing, c.stopsSanitizing) << c.code;
    EXPECT_EQ(info->FollowedPastLayer4, c.followedPastLayer4) << c.code;
  }
}

}  // namespace
}  // namespace vvd
