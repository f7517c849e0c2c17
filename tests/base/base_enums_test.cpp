/*
 * Checks the enumerations and small conversions that stored data and frame parsing build on: fixed
 * ordinals, bit sets, names, and the translation between numbers on the wire and enumeration
 * values. Most tests run a table of inputs and expected results, with the edges of each range and
 * values outside the enumeration among them. Where a conversion has a reverse, both directions are
 * run against each other, and the values that do not come back as themselves are spelled out. The
 * database file name is state shared across the process, so its test puts the default back.
 */
#include "base/base_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vvd {
namespace {

// Ordinals are stored: a value moved in its enumeration changes every stored record.
TEST(BaseEnums, OrdinalsStayAsDeclared) {
  struct Case {
    int ordinal;
    int expected;
    const char* what;
  };
  // The values picked lie mostly late in their enumerations, so that an insertion or removal
  // before them shows up as a shifted number. The dnsrc prefix is shared by return codes and
  // record classes, hence the "(class)" in one label. A None value need not come last: dftNone is
  // 24, while dftQoSCFAckNoData is 39.
  const Case cases[] = {
      {Ordinal(cfPCAPng), 5, "cfPCAPng"},
      {Ordinal(tftPCAPngEnhanced), 7, "tftPCAPngEnhanced"},
      {Ordinal(vsProxyFail), 6, "vsProxyFail"},
      {Ordinal(dcFullFrame), 2, "dcFullFrame"},
      {Ordinal(efUnknown), 9, "efUnknown"},
      {Ordinal(pdOutbound), 2, "pdOutbound"},
      {Ordinal(prtPromiscuous), 4, "prtPromiscuous"},
      {Ordinal(msCritical), 6, "msCritical"},
      {Ordinal(stFirstFrameTime), 1, "stFirstFrameTime"},
      {Ordinal(psTaskFailed), 12, "psTaskFailed"},
      {Ordinal(ateWriter), 3, "ateWriter"},
      {Ordinal(tsmSpecificDate), 5, "tsmSpecificDate"},
      {Ordinal(ltAbsoluteDirectory), 3, "ltAbsoluteDirectory"},
      {Ordinal(mwmL4Conversation), 5, "mwmL4Conversation"},
      {Ordinal(tETUDPConversation), 14, "tETUDPConversation"},
      {Ordinal(tEMEdit), 1, "tEMEdit"},
      {Ordinal(plmWithFrameComment), 2, "plmWithFrameComment"},
      {Ordinal(l4TCPUDP), 5, "l4TCPUDP"},
      {Ordinal(dnsocUnknown), 6, "dnsocUnknown"},
      {Ordinal(dnsrcPrivateUse), 19, "dnsrcPrivateUse"},
      {Ordinal(dnsrtAny), 36, "dnsrtAny"},
      {Ordinal(dnsrtUnknown), 37, "dnsrtUnknown"},
      {Ordinal(dnsrcUnknown), 4, "dnsrcUnknown (class)"},
      {Ordinal(mFoundByExternalResearch), 9, "mFoundByExternalResearch"},
      {Ordinal(caMultiTTL), 15, "caMultiTTL"},
      {Ordinal(csrNameResolution), 10, "csrNameResolution"},
      {Ordinal(tfTunnelTZSP), 11, "tfTunnelTZSP"},
      {Ordinal(ctrlftNone), 14, "ctrlftNone"},
      {Ordinal(dftNone), 24, "dftNone"},
      {Ordinal(dftQoSCFAckNoData), 39, "dftQoSCFAckNoData"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ordinal, c.expected) << c.what;
}

TEST(BaseEnums, EnumSetHoldsOneBitPerOrdinalAndIgnoresStrayValues) {
  // The carrier flag has ordinal 0 and Geneve ordinal 10, so the set is 0x001 + 0x400 = 0x401.
  tTunnelFlagSet set{tfTunnelCarrier, tfTunnelGeneve};
  EXPECT_EQ(set.bits(), 0x401u);
  EXPECT_TRUE(set.contains(tfTunnelGeneve));
  EXPECT_FALSE(set.contains(tfTunnelLayer));
  set.include(static_cast<tTunnelFlags>(200));  // from damaged data: no member, no shift fault
  EXPECT_EQ(set.bits(), 0x401u);
  // 63 would still fit a 64-bit shift, but it names no flag and so is not contained either.
  EXPECT_FALSE(set.contains(static_cast<tTunnelFlags>(63)));
  // Bits beyond the last member are dropped: of the 16 bits given, the 12 that stand for flags
  // remain.
  EXPECT_EQ(tTunnelFlagSet::fromBits(0xFFFF).count(), 12u);
  EXPECT_EQ((set - tTunnelFlagSet{tfTunnelCarrier}), tTunnelFlagSet{tfTunnelGeneve});
  EXPECT_TRUE(tTunnelFlagSet::all().containsAll(set));
}

TEST(BaseEnums, CaptureFileTypeAndProcessingStatusNames) {
  const std::vector<std::string> fileTypes = {"None", "Unknown", "ENC", "NAI CAP", "PCAP", "PCAPng"};
  for (std::size_t i = 0; i < fileTypes.size(); ++i) {
    EXPECT_EQ(CaptureFileTypeName(static_cast<tCaptureFileType>(i)), fileTypes[i]);
  }
  // One past the last type gives an empty name, unlike the processing status below, where a value
  // out of range reads "unknown".
  EXPECT_EQ(CaptureFileTypeName(static_cast<tCaptureFileType>(6)), "");

  const std::vector<std::string> states = {
      "New File",        "Scanning Basics", "Scanning PCAPng", "Scanning Conversations", "Scan aborted",
      "Reading Database", "No task assigned", "Task pending",  "Processing task",        "Not relevant",
      "Task complete",   "Task aborted",    "Task failed"};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(ProcessingStatusName(static_cast<tProcessingStatus>(i)), states[i]);
  }
  EXPECT_EQ(ProcessingStatusName(static_cast<tProcessingStatus>(13)), "unknown");
}

TEST(BaseEnums, LinkTypeNames) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "NULL"},        {1, "ETHERNET"},      {101, "RAW IP"},     {105, "IEEE802_11"},
      {127, "IEEE802_11"}, {113, "LINUX_COOKED"}, {228, "RAW IPV4"},  {229, "RAW IPV6"},
      {241, "NETANALYZER_TRANSPARENT"},          {2, "unknown"},      {0xFFFFFFFF, "unknown"}};
  for (const auto& [number, name] : cases) EXPECT_EQ(LinkTypeName(number), name) << number;
  // Header types are numbers of another kind and need translating: 97 becomes 1, which is ETHERNET
  // in the table above, and the EtherType 0x0800 becomes 228, RAW IPV4.
  EXPECT_EQ(HeaderTypeToLinkType(97), 1u);
  EXPECT_EQ(HeaderTypeToLinkType(0x0800), 228u);
  EXPECT_EQ(HeaderTypeToLinkType(0x86DD), 0u);
}

TEST(BaseEnums, Layer4ProtocolNamesReadBackInAnyCase) {
  for (auto value : {l4Any, l4TCP, l4UDP, l4ICMP, l4TCPUDP}) {
    std::string lower(Layer4ProtocolName(value));
    // Lowers only A to Z, so the result does not depend on the locale and the slash in a name
    // stays as it is.
    for (auto& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    EXPECT_EQ(TextToLayer4Protocol(Layer4ProtocolName(value)), value);
    EXPECT_EQ(TextToLayer4Protocol(lower), value) << lower;
  }
  EXPECT_EQ(Layer4ProtocolName(l4unknown), "unknown");
  EXPECT_EQ(TextToLayer4Protocol("tcp/udp"), l4TCPUDP);
  // Only a whole name matches: a longer word that begins with ICMP is unknown, and so are a name
  // with a leading blank and an empty text.
  EXPECT_EQ(TextToLayer4Protocol("Icmpv6"), l4unknown);
  EXPECT_EQ(TextToLayer4Protocol(" TCP"), l4unknown);
  EXPECT_EQ(TextToLayer4Protocol(""), l4unknown);
  EXPECT_EQ(IPProtocolToLayer4(1), l4ICMP);
  // IP protocol 58 is ICMPv6, which shares l4ICMP with protocol 1.
  EXPECT_EQ(IPProtocolToLayer4(58), l4ICMP);
  EXPECT_EQ(IPProtocolToLayer4(6), l4TCP);
  EXPECT_EQ(IPProtocolToLayer4(17), l4UDP);
  // A protocol without a value of its own, such as 47 (GRE), gives l4Any and not l4unknown.
  EXPECT_EQ(IPProtocolToLayer4(47), l4Any);
}

TEST(BaseEnums, DNSReturnCodeFromWordBoundaries) {
  // The pairs sit on both sides of each boundary. Codes 11 to 15 and 22 to 3840 are available,
  // 3841 to 4095 are for private use, and from 4096 on everything is available again.
  const std::pair<std::uint16_t, tDNSReturnCode> cases[] = {
      {0, dnsrcNoError},        {3, dnsrcNXDomain},       {10, dnsrcNotZone},   {11, dnsrcAvailable},
      {15, dnsrcAvailable},     {16, dnsrcBADSIG},        {17, dnsrcBADKEY},    {18, dnsrcBADTIME},
      {19, dnsrcBADMODE},       {20, dnsrcBADNAME},       {21, dnsrcBADALG},    {22, dnsrcAvailable},
      {3840, dnsrcAvailable},   {3841, dnsrcPrivateUse},  {3851, dnsrcPrivateUse}, {4095, dnsrcPrivateUse},
      {4096, dnsrcAvailable},   {65535, dnsrcAvailable}};
  for (const auto& [rcode, value] : cases) EXPECT_EQ(DNSReturnCodeFromWord(rcode), value) << rcode;
}

TEST(BaseEnums, DNSReturnCodeToWordAndBack) {
  // A value that stands for a whole range is written as one word from that range: 11 for available
  // and 3851 for private use. This is why both read back as themselves. BADVERS and BADSIG share
  // the word 16, so the way back can yield only one of them.
  const std::pair<tDNSReturnCode, std::uint16_t> cases[] = {
      {dnsrcNoError, 0},  {dnsrcNotZone, 10},   {dnsrcBADVERS, 16}, {dnsrcBADSIG, 16},
      {dnsrcBADKEY, 17},  {dnsrcBADTIME, 18},   {dnsrcBADMODE, 19}, {dnsrcBADNAME, 20},
      {dnsrcBADALG, 21},  {dnsrcAvailable, 11}, {dnsrcPrivateUse, 3851}};
  for (const auto& [value, word] : cases) EXPECT_EQ(DNSReturnCodeToWord(value), word) << int(Ordinal(value));
  // Every value but BADVERS (stored as BADSIG's 16) reads back as itself.
  for (std::size_t i = 0; i < kEnumCount<tDNSReturnCode>; ++i) {
    const auto value = static_cast<tDNSReturnCode>(i);
    const auto expected = value == dnsrcBADVERS ? dnsrcBADSIG : value;
    EXPECT_EQ(DNSReturnCodeFromWord(DNSReturnCodeToWord(value)), expected) << i;
  }
}

TEST(BaseEnums, DNSRecordTypeNames) {
  const std::pair<tDNSRecordType, const char*> cases[] = {
      {dnsrtA, "A"},       {dnsrtAAAA, "AAAA"},   {dnsrtIXFR, "IXFR"},           {dnsrtAFXR, "AFXR"},
      {dnsrtOPT, "OPT"},   {dnsrtDHCID, "DHCID"}, {dnsrtIPSECKEY, "IPSECKEY"}, {dnsrtNSEC3PARAM, "NSEC3PARAM"},
      {dnsrtTSIG, "TSIG"}, {dnsrtAny, "ANY"},     {dnsrtUnknown, "Unknown"}};
  for (const auto& [value, name] : cases) EXPECT_EQ(DNSRecordTypeName(value), name);
  // 38 is the first number after dnsrtUnknown (37), and 255 the largest a byte can hold; both fall
  // back to the same name.
  EXPECT_EQ(DNSRecordTypeName(static_cast<tDNSRecordType>(38)), "Unknown");
  EXPECT_EQ(DNSRecordTypeName(static_cast<tDNSRecordType>(255)), "Unknown");
}

TEST(BaseEnums, DNSRecordTypeMask) {
  // Each type takes the bit of its ordinal: A is bit 0, AAAA bit 7 (0x80) and ANY bit 36
  // (0x1000000000).
  EXPECT_EQ(DNSRecordTypesToMask({dnsrtA, dnsrtAAAA, dnsrtAny}), 0x1000000081u);
  EXPECT_EQ(DNSRecordTypesToMask({}), 0u);
  EXPECT_EQ(MaskToDNSRecordTypes(0xFFFFFFFFFFFFFFFFu).count(), 38u);
  EXPECT_EQ(MaskToDNSRecordTypes(0xFFFFFFFFFFFFFFFFu), tDNSRecordTypeSet::all());
  // A full mask comes back with only the 38 bits that have a type: 2 to the power of 38, less 1,
  // is 0x3FFFFFFFFF.
  EXPECT_EQ(DNSRecordTypesToMask(MaskToDNSRecordTypes(0xFFFFFFFFFFFFFFFFu)), 0x3FFFFFFFFFu);
  // Each single type round-trips through its own bit.
  for (std::size_t i = 0; i < kEnumCount<tDNSRecordType>; ++i) {
    const tDNSRecordTypeSet single{static_cast<tDNSRecordType>(i)};
    // The 1 has to be 64 bits wide, because the ordinals run up to 37 and would shift out of a
    // 32-bit integer.
    EXPECT_EQ(DNSRecordTypesToMask(single), std::uint64_t{1} << i);
    EXPECT_EQ(MaskToDNSRecordTypes(std::uint64_t{1} << i), single);
  }
}

TEST(BaseEnums, TunnelFlagsWord) {
  struct Case {
    tTunnelFlagSet flags;
    std::uint16_t word;
  };
  // The word is not the bit pattern of the set. Payload takes two bits, 0x0004 and 0x0008, which
  // pushes the later flags up: Geneve is 0x400 in the set but 0x0800 in the word.
  const Case toWord[] = {
      {{tfTunnelCarrier}, 0x0001},
      {{tfTunnelLayer}, 0x0002},
      {{tfTunnelPayload}, 0x000C},
      {{tfTunnelMPLS}, 0x0010},
      {{tfTunnelGRE}, 0x0020},
      {{tfTunnelGTPv1}, 0x0040},
      {{tfTunnelAYIYA}, 0x0080},
      {{tfTunnelVXLAN}, 0x0100},
      {{tfTunnelERSPAN}, 0x0200},
      {{tfTunnelCAPWAP}, 0x0400},
      {{tfTunnelGeneve}, 0x0800},
      {{tfTunnelTZSP}, 0x0000},  // no bit: the word is 0, no failure (sets come from frame data)
      {{tfTunnelLayer, tfTunnelTZSP}, 0x0002},
      {{tfTunnelCarrier, tfTunnelPayload}, 0x000D},
      {{tfTunnelLayer, tfTunnelVXLAN}, 0x0102},
      {{}, 0x0000},
  };
  for (const auto& c : toWord) EXPECT_EQ(TunnelFlagsToWord(c.flags), c.word) << c.flags.bits();

  // On reading, one of the two payload bits is enough, so 0x0004 and 0x0008 give the same set and
  // such a word does not come back unchanged. The top four bits have no flag and are ignored:
  // 0xF001 leaves just the carrier.
  const Case fromWord[] = {
      {{tfTunnelPayload}, 0x0008},
      {{tfTunnelPayload}, 0x0004},
      {{tfTunnelCarrier, tfTunnelPayload}, 0x000D},
      {{tfTunnelLayer, tfTunnelGeneve}, 0x0802},
      {{}, 0x1000},
      {{tfTunnelCarrier}, 0xF001},
  };
  for (const auto& c : fromWord) EXPECT_EQ(WordToTunnelFlags(c.word), c.flags) << c.word;
  // Every set without TZSP survives the round trip.
  for (std::uint64_t bits = 0; bits < 0x800; ++bits) {
    // Counting to 0x7FF runs through every combination of bits 0 to 10, which leaves out TZSP, bit
    // 11, since the word has no place for it.
    const auto flags = tTunnelFlagSet::fromBits(bits);
    ASSERT_EQ(WordToTunnelFlags(TunnelFlagsToWord(flags)), flags) << bits;
  }
}

TEST(BaseEnums, TTLHopDistance) {
  // The distance is counted from the nearest usual starting value at or above the TTL: 32, 64, 128
  // or 255. So 33 gives 64 - 33 = 31, and 129 gives 255 - 129 = 126. The numbers are kept as int
  // so that a failure prints them as digits and not as characters.
  const std::pair<int, int> cases[] = {{0, 32},  {1, 31},  {32, 0},  {33, 31},  {63, 1},
                                       {64, 0},  {65, 63}, {128, 0}, {129, 126}, {255, 0}};
  for (const auto& [ttl, hops] : cases) EXPECT_EQ(TTLHopDistance(static_cast<std::uint8_t>(ttl)), hops) << ttl;
}

TEST(BaseEnums, LocalIntelDBFileNameIsOneSettableValue) {
  EXPECT_EQ(LocalIntelDBFileName(), "vivuvidare.db");
  SetLocalIntelDBFileName("scan.db");
  EXPECT_EQ(LocalIntelDBFileName(), "scan.db");
  // Puts the default back, because the name outlives this test and others in the same process
  // would otherwise see "scan.db".
  SetLocalIntelDBFileName(std::string(kDefaultIntelDBFileName));
  EXPECT_EQ(LocalIntelDBFileName(), "vivuvidare.db");
}

TEST(BaseEnums, ColorsArePlainRGBAndTheTableKeepsStoredValues) {
  const tRGBColor color = tRGBColor::fromRGB(0x12AB34);
  EXPECT_EQ(color.red, 0x12);
  EXPECT_EQ(color.blue, 0x34);
  EXPECT_EQ(color.toRGB(), 0x12AB34u);
  // The summary's table holds system colours as well as plain ones, as stored.
  tConversationDialogSettings settings;
  EXPECT_EQ(settings.TCPColors.size(), 12u);
  // Entries are plain 32-bit numbers. A detour over a 24-bit RGB value would lose the top byte of
  // 0xFF000011, so it has to read back complete.
  settings.TCPColors[0] = 0xFF000011u;
  settings.TCPColors[11] = 0x000045FFu;
  EXPECT_EQ(settings.TCPColors[0], 0xFF000011u);
  EXPECT_EQ(settings.TCPColors[11] & 0xFFu, 0xFFu);
}

}  // namespace
}  // namespace vvd
