// The ICMP and ICMPv6 assemblers: messages parsed and written back byte for byte (the bytes no
// field holds included), echo data and its clearing, the type-specific fields, the
// neighbour-discovery options and their setters, and checksums that verify after a change.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/frame_rebuilder.h"
#include "assembly/icmp_assemblers.h"
#include "assembly/ip_assemblers.h"
#include "base/checksums.h"
#include "loader/raw_frame.h"
#include "assembler_test_support.h"
#include "parser/frame_builder.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Concat;
using test::MakeFrame;
using test::ToBytes;
using test::Word;
using test::ChecksumVerifies;
using test::FrameBuilder;

// Parses a frame and prepares a rebuilder from it in one step, so a test can change a layer and
// build again. The member order matters: master is constructed from *frame, and rebuilder is
// prepared from master in the constructor body, so frame has to be declared before master.
struct Rebuild {
  explicit Rebuild(const Bytes& bytes, std::uint32_t wireSize = 0)
      : frame(MakeFrame(bytes, 1, wireSize)), master(*frame, ppmParseAll) {
    rebuilder.prepare(master);
  }
  // Returns the first layer of kind K that has an assembler, so with nested layers of one kind
  // only the first is reachable. It throws instead of returning null, which makes a missing layer
  // fail the test at once. A change made through the reference shows in the next
  // rebuilder.build().
  template <tProtocolKind K>
  AssemblerOfKind<K>& assembler() {
    for (tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == K && l.Assembler != nullptr) return AssemblerAs<K>(*l.Assembler);
    throw std::runtime_error("no such layer");
  }
  std::unique_ptr<tRawFrame> frame;
  tParseMaster master;
  tFrameRebuilder rebuilder;
};

// A link-layer address option (type 1 or 2) and a prefix information option.
Bytes LinkLayerOption(std::uint8_t type) { return {type, 1, 0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E}; }
// The second byte of a neighbour-discovery option is its whole length in units of eight bytes: 4
// here stands for the 32 bytes listed.
const Bytes kPrefixOption = {3, 4, 64, 0xC0, 0, 0x27, 0x8D, 0, 0, 0, 0x38, 0x40, 0, 0, 0, 0,
                             0x20, 0x01, 0x0D, 0xB8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kMTUOption = {5, 1, 0, 0, 0, 0, 0x05, 0xDC};
// DNS search list: example.com (13 bytes) and test.org (10 bytes), one zero byte to 32.
const Bytes kDNSSLOption = {31, 4, 0, 0, 0, 0, 0x0E, 0x10, 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0,
                            4, 't', 'e', 's', 't', 3, 'o', 'r', 'g', 0, 0};
// Length 3 gives 24 bytes: an eight-byte start and one 16-byte address.
const Bytes kRDNSSOption = {25, 3, 0, 0, 0, 0, 0x0E, 0x10, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53};
// Placed last in the router advertisement, so an option before it that was written too long or too
// short would shift these bytes and show.
const Bytes kUnknownOption = {14, 1, 1, 2, 3, 4, 5, 6};

// One ICMP message to build. spec.rest fills bytes 4 to 7 of the message, high byte first, and
// body follows from byte 8. A rest of 0x14000000 therefore puts 0x14 into byte 4.
struct MessageCase {
  const char* what;
  bool v6;
  test::ICMPSpec spec;
  Bytes body;
};

// Wraps the message in Ethernet and then IPv4 or IPv6, so the ICMP part starts at offset 14 + 20 =
// 34 or 14 + 40 = 54. The tests below count their offsets from these sizes.
Bytes Build(const MessageCase& c) {
  FrameBuilder builder;
  builder.ethernet();
  if (c.v6) {
    builder.ipv6().icmpv6(c.spec);
  } else {
    builder.ipv4().icmpv4(c.spec);
  }
  return builder.payload(c.body).build();
}

// Other tests pick rows by position: 0 is the IPv4 echo, 4 the parameter problem, 7 the ICMPv6
// echo and 12 the router advertisement. A row inserted before one of these moves it, and the index
// in the test has to move with it.
const MessageCase kMessages[] = {
    {"echo request with 56 bytes of data", false, {.type = 8, .rest = 0x12340001}, Bytes(56, 0x61)},
    {"unreachable, fragmentation needed, with the RFC 4884 length", false, {.type = 3, .code = 4, .rest = 0x000205DC},
     FrameBuilder().ipv4().udp().payload("q").build()},
    {"time exceeded", false, {.type = 11, .rest = 0x00050000}, FrameBuilder().ipv4().tcp().build()},
    {"redirect", false, {.type = 5, .code = 1, .rest = 0xC0000205}, FrameBuilder().ipv4().udp().build()},
    {"parameter problem keeps its pointer", false, {.type = 12, .rest = 0x14000000}, FrameBuilder().ipv4().build()},
    {"timestamp request keeps identifier and sequence", false, {.type = 13, .rest = 0xABCD0007}, Bytes(12, 0)},
    {"address mask reply", false, {.type = 18, .rest = 0x00010002}, {255, 255, 255, 0}},
    {"ICMPv6 echo", true, {.type = 128, .rest = 0x00070009}, Bytes(32, 0x33)},
    {"ICMPv6 packet too big", true, {.type = 2, .rest = 1280}, FrameBuilder().ipv6().udp().build()},
    {"ICMPv6 parameter problem", true, {.type = 4, .code = 1, .rest = 40}, FrameBuilder().ipv6().build()},
    {"MLD query", true, {.type = 130, .rest = 0x27100000}, Bytes(16, 0xFF)},
    {"router solicitation", true, {.type = 133}, LinkLayerOption(1)},
    {"router advertisement with every option kind", true, {.type = 134, .rest = 0x40C80708},
     Concat(Concat(Concat(Concat(Concat(Concat({0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE8}, LinkLayerOption(1)), kPrefixOption),
                                 kMTUOption),
                          kRDNSSOption),
                   kDNSSLOption),
            kUnknownOption)},
    {"neighbour solicitation", true, {.type = 135},
     Concat({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, LinkLayerOption(1))},
    {"neighbour advertisement with reserved bits", true, {.type = 136, .rest = 0xE0000001},
     Concat({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, LinkLayerOption(2))},
    {"redirect with a target link-layer option", true, {.type = 137},
     Concat({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},
            LinkLayerOption(2))},
    // The redirected packet (56 bytes) fills the option: rebuilt behind the message.
    {"redirect with a redirected header carrying a packet", true, {.type = 137},
     Concat(Concat(Concat({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 9},
                          LinkLayerOption(2)),
                   {4, 8, 0, 0, 0, 0, 0, 0}),
            FrameBuilder().ipv6().udp({.sourcePort = 30000, .destinationPort = 13000}).payload("XXXXXXXX").build())},
};

TEST(ICMPAssemblers, MessagesComeBackByteForByteAndVerifyAfterAnAddressChange) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = Build(c);
    const tProtocolKind kind = c.v6 ? pkICMPv6 : pkICMPv4;
    // The input has to verify first; otherwise a rebuild that merely copied a bad checksum would
    // pass the byte comparison.
    ASSERT_TRUE(ChecksumVerifies(bytes, kind));
    Rebuild rebuild(bytes);
    // Built before any setter runs, so this compares a pure parse and write.
    EXPECT_EQ(ToBytes(rebuild.rebuilder.build()), bytes);
    if (c.v6) {
      auto& ip = rebuild.assembler<pkIPv6>();
      tIPv6Address source = ip.Source();
      // The ICMPv6 checksum covers a pseudo-header with the source address, so a change in the
      // IPv6 layer must reach the checksum of the layer behind it. ICMPv4 has no pseudo-header,
      // which is why the other branch changes the message itself.
      source.ValueAsWordStruct[7] = 0xBEEF;
      ip.setSource(source);
    } else {
      // A changed code changes the checksum.
      rebuild.assembler<pkICMPv4>().setICMPCode(static_cast<std::uint8_t>(c.spec.code ^ 1));
    }
    // A second build on the same rebuilder has to take up the changed field and compute the
    // checksum anew.
    const Bytes changed = ToBytes(rebuild.rebuilder.build());
    EXPECT_TRUE(ChecksumVerifies(changed, kind));
  }
}

TEST(ICMPAssemblers, EchoOfFiftySixBytesIsSixtyFourAndClearedKeepsItsLengthOverIPv4) {
  const Bytes bytes = Build(kMessages[0]);
  Rebuild rebuild(bytes);
  auto& icmp = rebuild.assembler<pkICMPv4>();
  // The echo data counts as part of the ICMP layer: 8 bytes of header and 56 of data.
  EXPECT_EQ(icmp.DetermineAssemblySize(), 64);
  icmp.clearPayload();
  const Bytes cleared = ToBytes(rebuild.rebuilder.build());
  ASSERT_EQ(cleared.size(), bytes.size());
  // Over IPv4 the data is overwritten with zeros and not removed, so the last 56 bytes of the
  // frame are still the echo data.
  EXPECT_EQ(Bytes(cleared.end() - 56, cleared.end()), Bytes(56, 0));
  EXPECT_TRUE(ChecksumVerifies(cleared, pkICMPv4));
}

// Over ICMPv6 the same call drops the data instead of zeroing it. The message goes from 8 + 32 =
// 40 bytes to 8, and both the IPv6 payload length and the length in the checksum's pseudo-header
// have to follow.
TEST(ICMPAssemblers, ClearedICMPv6EchoShrinksToEightBytesWithRightLengths) {
  const Bytes bytes = Build(kMessages[7]);
  Rebuild rebuild(bytes);
  rebuild.assembler<pkICMPv6>().clearPayload();
  const Bytes cleared = ToBytes(rebuild.rebuilder.build());
  ASSERT_EQ(cleared.size(), 14u + 40u + 8u);
  EXPECT_EQ(Word(cleared, 14 + 4), 8);
  EXPECT_TRUE(ChecksumVerifies(cleared, pkICMPv6));
}

TEST(ICMPAssemblers, UnreachableWritesTheMTUOnlyForFragmentationNeeded) {
  const Bytes quoted = {1, 2, 3, 4};
  // Code 4 is fragmentation needed; code 1 stands for the codes where the same two bytes must stay
  // zero although an MTU was set.
  for (const std::uint8_t code : {std::uint8_t{4}, std::uint8_t{1}}) {
    tICMPv4Assembler icmp(quoted);
    icmp.setICMPType(3);
    icmp.setICMPCode(code);
    icmp.setNextHopMTU(1400);
    const Bytes message = ToBytes(icmp.GetAssembly().bytes());
    ASSERT_EQ(message.size(), 8u);
    EXPECT_EQ(Word(message, 4), 0);
    // The MTU takes the last two bytes of the eight-byte header, and the code decides at writing
    // time whether it goes in.
    EXPECT_EQ(Word(message, 6), code == 4 ? 1400 : 0);
    EXPECT_EQ(Word(message, 2), ICMPv4Checksum(message, quoted)) << "the quoted bytes enter the checksum only";
  }
}

TEST(ICMPAssemblers, ParameterProblemIsEightBytesAndKeepsItsPointer) {
  const Bytes bytes = Build(kMessages[4]);
  Rebuild rebuild(bytes);
  auto& icmp = rebuild.assembler<pkICMPv4>();
  // Unlike echo data, the quoted IPv4 header behind the message is not counted in this layer's
  // size.
  EXPECT_EQ(icmp.DetermineAssemblySize(), 8);
  EXPECT_EQ(ToBytes(rebuild.rebuilder.build()).at(14 + 20 + 4), 0x14);
}

TEST(ICMPAssemblers, NeighbourSolicitationGetsASourceLinkLayerOption) {
  tIPv6PseudoHeader pseudo;
  tICMPv6Assembler icmp(pseudo);
  icmp.setICMPType(135);
  tMACAddress mac;
  mac.RangeBytes = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  icmp.setSourceLinkLayerAddress(mac);
  const Bytes message = ToBytes(icmp.GetAssembly().bytes());
  // 8 bytes of header, 16 of target address and 8 of option, which is why the option is read from
  // offset 24.
  ASSERT_EQ(message.size(), 32u);
  EXPECT_EQ(Bytes(message.begin() + 24, message.end()), (Bytes{1, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
  // A second call replaces the address in that option.
  mac.RangeBytes[5] = 0x66;
  icmp.setSourceLinkLayerAddress(mac);
  EXPECT_EQ(ToBytes(icmp.GetAssembly().bytes()).at(31), 0x66);
  // An appended second option would leave two entries here and make the message 40 bytes long.
  EXPECT_EQ(icmp.OptionList().size(), 1u);
}

TEST(ICMPAssemblers, RouterAdvertisementFlagsAndPreference) {
  tICMPv6Assembler icmp{tIPv6PseudoHeader{}};
  icmp.setICMPType(134);
  tICMPv6RtrAdvtFlagSet flags;
  flags.include(rfManaged);
  icmp.setRAFlags(flags);
  icmp.setRAPreference(rpHigh);
  const Bytes message = ToBytes(icmp.GetAssembly().bytes());
  ASSERT_EQ(message.size(), 16u);
  // Flags and preference share byte 5: managed is 0x80 and high preference is 0x08, together 0x88.
  // Neither setter may wipe the bits of the other.
  EXPECT_EQ(message[5], 0x88);
}

TEST(ICMPAssemblers, ChangedSearchNamesStayInsideTheirOptionZeroPadded) {
  const Bytes bytes = Build(kMessages[12]);
  Rebuild rebuild(bytes);
  auto& icmp = rebuild.assembler<pkICMPv6>();
  tICMPv6NDOption* dnssl = nullptr;
  // The pointer refers to an element of the assembler's own list, so the edits below reach the
  // next build. Nothing may be added to the list while it is in use.
  for (tICMPv6NDOption& option : icmp.OptionList())
    if (option.option_type == kNDOptionDNSSearchList) dnssl = &option;
  ASSERT_NE(dnssl, nullptr);
  ASSERT_EQ(dnssl->DNSDomainNameList.size(), 2u);
  dnssl->DNSDomainNameList[0].setFQDN("a.b");
  // In wire form this name takes 29 + 8 + 4 + 1 = 42 bytes. The option has 32 - 8 = 24 bytes for
  // names and "a.b" uses 5, so only 19 are left.
  dnssl->DNSDomainNameList[1].setFQDN("a-much-longer-name-than-fits.example.org");
  const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
  ASSERT_EQ(rebuilt.size(), bytes.size());
  // Where the option lies: after the header, the eight bytes of the advertisement's times and
  // the options before it.
  const std::size_t at = 14 + 40 + 8 + 8 + 8 + kPrefixOption.size() + kMTUOption.size() + kRDNSSOption.size();
  // The sum above gives 142, so the option covers bytes 142 to 173 of the frame.
  const Bytes option(rebuilt.begin() + static_cast<std::ptrdiff_t>(at), rebuilt.begin() + static_cast<std::ptrdiff_t>(at + 32));
  // The name that does not fit is left out whole, not cut in the middle of a label, and its room
  // is filled with 19 zeros.
  EXPECT_EQ(Bytes(option.begin() + 8, option.end()),
            Concat({1, 'a', 1, 'b', 0}, Bytes(19, 0)));
  // The option keeps its 32 bytes, so the one behind it neither moves nor changes.
  EXPECT_EQ(Bytes(rebuilt.begin() + static_cast<std::ptrdiff_t>(at + 32), rebuilt.end()), kUnknownOption);
  EXPECT_TRUE(ChecksumVerifies(rebuilt, pkICMPv6));
}

}  // namespace
}  // namespace vvd
