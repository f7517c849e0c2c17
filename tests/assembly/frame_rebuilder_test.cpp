// The rebuild driver: frames parsed and rebuilt unchanged come back byte for byte; lengths follow
// a change of the inner size; layers can be left out or copied; payload, padding and frame
// check sequence as the caller chooses; a failed frame leaves the driver ready for the next.
#include "assembly/frame_rebuilder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/ip_assemblers.h"
#include "assembly/link_layer_assemblers.h"
#include "base/errors.h"
#include "loader/raw_frame.h"
#include "assembler_test_support.h"
#include "parser/frame_builder.h"

namespace vvd {
namespace {

using test::Bytes;
using test::MakeFrame;
using test::ToBytes;
using test::Word;
using test::FrameBuilder;

// One frame parsed and prepared for its rebuild.
struct Rebuild {
  explicit Rebuild(const Bytes& bytes, std::uint32_t linkType = 1, std::uint32_t wireSize = 0)
      : frame(MakeFrame(bytes, linkType, wireSize)), master(*frame, ppmParseAll) {
    rebuilder.prepare(master);
  }
  tRebuildLayer& layer(tProtocolKind kind, int occurrence = 1) {
    for (tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == kind && --occurrence == 0) return l;
    throw std::runtime_error("no such layer");
  }
  std::unique_ptr<tRawFrame> frame;
  tParseMaster master;
  tFrameRebuilder rebuilder;
};

TEST(FrameRebuilder, UnchangedFramesComeBackByteForByte) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t linkType;
    std::size_t rebuiltLayers;  // layers written by an assembler
  };
  const Case cases[] = {
      {"Ethernet, two VLAN tags, IPv4 with options, UDP, padding and a frame check sequence",
       FrameBuilder()
           .ethernet()
           .vlan({.priority = 3, .id = 100, .tpid = 0x88A8})
           .vlan({.cfi = true, .id = 4095})
           .ipv4({.options = {0x94, 4, 0, 0}})
           .udp({})
           .payload("abc")
           .padTo(60)
           .fcs()
           .build(),
       1, 5},
      {"cooked capture, IPv6, fragment header, UDP",
       FrameBuilder()
           .raw(test::RawSpec{.bytes = {0, 4, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0x86, 0xDD}})
           .ipv6({})
           .raw(test::RawSpec{.bytes = {17, 0, 0, 1, 0, 0, 0, 7}, .ipProtocol = 44})
           .udp({})
           .payload(20, 0x5A)
           .build(),
       113, 4},
      {"MPLS, IPv4 in IPv4, ICMP with a wrong frame check sequence",
       FrameBuilder()
           .ethernet()
           .raw(test::RawSpec{.bytes = {0, 1, 0x01, 0x40}, .etherType = 0x8847})
           .ipv4({})
           .ipv4({.ttl = 1})
           .icmpv4({})
           .payload(8, 1)
           .fcs(true)
           .build(),
       1, 5},
      {"ARP with padding", FrameBuilder()
                               .ethernet({.destination = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})
                               .raw(test::RawSpec{.bytes = Bytes{0, 1, 8, 0, 6, 4, 0, 1, 1, 2, 3, 4, 5, 6, 10, 0, 0, 1,
                                                    0, 0, 0, 0, 0, 0, 10, 0, 0, 2},
                                     .etherType = 0x0806})
                               .padTo(60)
                               .build(),
       1, 2},
      {"raw IPv6", FrameBuilder().ipv6({.nextHeader = 59}).build(), 101, 1},
  };
  for (const Case& c : cases) {
    Rebuild r(c.bytes, c.linkType);
    std::size_t rebuilt = 0;
    for (const tRebuildLayer& layer : r.rebuilder.Layers()) rebuilt += layer.Assembler != nullptr;
    EXPECT_EQ(rebuilt, c.rebuiltLayers) << c.what;
    EXPECT_EQ(ToBytes(r.rebuilder.build()), c.bytes) << c.what;
    EXPECT_EQ(r.rebuilder.WireLength(), c.bytes.size()) << c.what;
  }
  // One master and one driver for all of them, as a task uses them, longer and shorter frames
  // in turn: no frame keeps a byte of the one rebuilt before it.
  tParseMaster master;
  tFrameRebuilder rebuilder;
  for (const std::size_t at : {0u, 4u, 1u, 3u, 2u, 0u, 4u}) {
    const Case& c = cases[at];
    const std::unique_ptr<tRawFrame> frame = MakeFrame(c.bytes, c.linkType, 0);
    master.parseFrame(*frame, ppmParseAll);
    rebuilder.prepare(master);
    EXPECT_EQ(ToBytes(rebuilder.build()), c.bytes) << c.what << " (driver reused)";
  }
}

TEST(FrameRebuilder, IPLengthsFollowTheInnerSize) {
  const Bytes v4 = FrameBuilder().ethernet().ipv4({}).udp({}).payload(100, 7).padTo(60).build();
  Rebuild r4(v4);
  const Bytes shorter(40, 9);
  r4.rebuilder.setPayload(shorter);
  const Bytes out4 = ToBytes(r4.rebuilder.build());
  ASSERT_EQ(out4.size(), 14u + 20 + 8 + 40);
  EXPECT_EQ(Word(out4, 16), 20 + 8 + 40);
  EXPECT_EQ(test::InternetChecksum({out4.data() + 14, 20}), 0);
  EXPECT_EQ(r4.rebuilder.WireLength(), out4.size());

  // IPv6: the parsed payload length would be stale after the fragment header is left out.
  const Bytes v6 = FrameBuilder()
                       .ethernet()
                       .ipv6({})
                       .raw(test::RawSpec{.bytes = {17, 0, 0, 0, 0, 0, 0, 9}, .ipProtocol = 44})
                       .udp({})
                       .payload(12, 3)
                       .build();
  Rebuild r6(v6);
  EXPECT_EQ(Word(v6, 18), 8 + 8 + 12);
  r6.layer(pkIPv6Fragment).Dropped = true;
  AssemblerAs<pkIPv6>(*r6.layer(pkIPv6).Assembler).setNextHeader(17);
  const Bytes out6 = ToBytes(r6.rebuilder.build());
  ASSERT_EQ(out6.size(), v6.size() - 8);
  EXPECT_EQ(Word(out6, 18), 8 + 12);
  EXPECT_EQ(out6[20], 17);
}

// A sliced capture: the lengths count bytes the capture did not keep. Unchanged they stay; a
// change inside moves them by as much.
TEST(FrameRebuilder, SlicedPacketsKeepTheirLengths) {
  const Bytes full = FrameBuilder().ethernet().ipv4({}).tcp({}).payload(1400, 0x11).build();
  const Bytes sliced(full.begin(), full.begin() + 96);
  Rebuild unchanged(sliced, 1, static_cast<std::uint32_t>(full.size()));
  EXPECT_EQ(ToBytes(unchanged.rebuilder.build()), sliced);
  EXPECT_EQ(unchanged.rebuilder.WireLength(), full.size());

  Rebuild shortened(sliced, 1, static_cast<std::uint32_t>(full.size()));
  const auto payload = shortened.master.RemainingPayload();
  shortened.rebuilder.setPayload(payload.first(payload.size() - 10));
  const Bytes out = ToBytes(shortened.rebuilder.build());
  EXPECT_EQ(Word(out, 16), 20 + 20 + 1400 - 10);
  EXPECT_EQ(shortened.rebuilder.WireLength(), full.size() - 10);

  // A payload cut away but counted as before: the frame reads like one captured shorter.
  Rebuild cut(sliced, 1, static_cast<std::uint32_t>(full.size()));
  cut.rebuilder.setPayload({}, cut.master.RemainingPayloadLen());
  const Bytes cutOut = ToBytes(cut.rebuilder.build());
  EXPECT_EQ(cutOut, Bytes(sliced.begin(), sliced.begin() + 54));
  EXPECT_EQ(cut.rebuilder.WireLength(), full.size());
}

TEST(FrameRebuilder, DroppedAndCopiedLayers) {
  const Bytes tagged = FrameBuilder().ethernet().vlan({.id = 7}).ipv4({}).udp({}).payload("x").padTo(64).build();
  Rebuild r(tagged);
  tRebuildLayer& tag = r.layer(pk802dot1q);
  tag.Dropped = true;
  AssemblerAs<pkEthernet>(*r.layer(pkEthernet).Assembler)
      .setEtherTypeLength(AssemblerAs<pk802dot1q>(*tag.Assembler).EtherType());
  Bytes expected = tagged;
  expected.erase(expected.begin() + 12, expected.begin() + 16);
  EXPECT_EQ(ToBytes(r.rebuilder.build()), expected);
  EXPECT_EQ(r.rebuilder.WireLength(), tagged.size() - 4);

  // A layer whose assembler the caller takes away is copied as it was, whatever its fields.
  Rebuild copied(tagged);
  tRebuildLayer& ip = copied.layer(pkIPv4);
  AssemblerAs<pkIPv4>(*ip.Assembler).setTTL(1);
  ip.Assembler = nullptr;
  EXPECT_EQ(ToBytes(copied.rebuilder.build()), tagged);
}

TEST(FrameRebuilder, PaddingAndFrameCheckSequence) {
  // A frame check sequence is found after zero padding only.
  const Bytes good = FrameBuilder().ethernet().ipv4({}).udp({}).payload("hi").trailer({0, 0, 0}).fcs().build();
  const Bytes bad = FrameBuilder().ethernet().ipv4({}).udp({}).payload("hi").trailer({0, 0, 0}).fcs(true).build();
  const std::size_t packet = good.size() - 7;
  const Bytes head(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(packet));
  const auto withCRC = [](Bytes bytes, bool wrong) {
    const std::uint32_t crc = test::Crc32(bytes) + (wrong ? 1u : 0u);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return bytes;
  };
  const auto padded = [&](std::size_t zeros) {
    Bytes bytes = head;
    bytes.insert(bytes.end(), zeros, 0);
    return bytes;
  };
  struct Case {
    const char* what;
    const Bytes* frame;
    tRebuildPadding padding;
    tRebuildFCS fcs;
    Bytes expected;
  };
  const Case cases[] = {
      {"kept", &bad, rpKeepPadding, rfKeepFCS, bad},
      {"recomputed and still wrong", &bad, rpKeepPadding, rfRecomputeFCS, bad},
      {"recomputed without padding and still wrong", &bad, rpDropPadding, rfRecomputeFCS, withCRC(head, true)},
      {"recomputed and right", &good, rpDropPadding, rfRecomputeFCS, withCRC(head, false)},
      {"fixed", &bad, rpKeepPadding, rfFixFCS, good},
      {"dropped", &bad, rpKeepPadding, rfDropFCS, padded(3)},
  };
  for (const Case& c : cases) {
    Rebuild r(*c.frame);
    ASSERT_TRUE(r.master.HasEthernetFCS()) << c.what;
    r.rebuilder.setPadding(c.padding);
    r.rebuilder.setFCS(c.fcs);
    EXPECT_EQ(ToBytes(r.rebuilder.build()), c.expected) << c.what;
    EXPECT_EQ(r.rebuilder.WireLength(), c.expected.size()) << c.what;
  }

  // Padding that is no frame check sequence: kept, zeroed or left out.
  const Bytes trailer = FrameBuilder().ethernet().ipv4({}).udp({}).payload("hi").trailer({1, 2, 3}).build();
  const Bytes packetOnly(trailer.begin(), trailer.end() - 3);
  for (const auto& [mode, tail] : {std::pair{rpKeepPadding, Bytes{1, 2, 3}}, std::pair{rpZeroPadding, Bytes{0, 0, 0}},
                                   std::pair{rpDropPadding, Bytes{}}}) {
    Rebuild r(trailer);
    ASSERT_EQ(r.master.PaddingByteCount(), 3);
    r.rebuilder.setPadding(mode);
    Bytes expected = packetOnly;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ToBytes(r.rebuilder.build()), expected);
  }
}

// The IPv4 checksum is computed unless kept: a caller that keeps it and changes an address
// writes a stale checksum.
TEST(FrameRebuilder, AKeptChecksumGoesStaleWhenTheCallerChangesAddresses) {
  const Bytes bytes = FrameBuilder().ethernet().ipv4({}).udp({}).build();
  tIPv4Address other;
  other.ValueAsLong = 0x0A000001;
  for (const bool keep : {true, false}) {
    Rebuild r(bytes);
    auto& ip = AssemblerAs<pkIPv4>(*r.layer(pkIPv4).Assembler);
    if (keep) ip.setChecksum(ip.Checksum());
    ip.setSource(other);
    const Bytes out = ToBytes(r.rebuilder.build());
    if (keep) {
      EXPECT_EQ(Word(out, 24), Word(bytes, 24));  // the old value...
    }
    EXPECT_EQ(test::InternetChecksum({out.data() + 14, 20}) == 0, !keep) << keep;  // ...which no longer verifies
  }
}

// A checksum right as captured in the other form of zero (0xFFFF where the sum computes 0x0000:
// both verify) comes back as captured from a frame rebuilt unchanged; once the layer changes, the
// computed sum is written.
TEST(FrameRebuilder, AChecksumRightInTheOtherFormOfZeroComesBackAsCaptured) {
  struct Case {
    const char* what;
    // The frame with a word of the checksummed bytes and the checksum field given (none: the
    // builder computes it).
    std::function<Bytes(std::uint16_t word, std::optional<std::uint16_t> checksum)> build;
    std::size_t checksumAt;
    std::size_t from, to;  // the bytes the checksum covers, where no pseudo header does
  };
  // An echo message over IPv4 or IPv6 whose identifier is the word.
  const auto echo = [](bool v6) {
    return [v6](std::uint16_t word, std::optional<std::uint16_t> checksum) {
      const std::uint8_t echoRequest = v6 ? 128 : 8;
      const test::ICMPSpec spec{.type = echoRequest, .rest = std::uint32_t{word} << 16 | 7, .checksum = checksum};
      FrameBuilder builder;
      builder.ethernet();
      if (v6) builder.ipv6({}).icmpv6(spec);
      else builder.ipv4({}).icmpv4(spec);
      return builder.payload(24, 0x61).build();
    };
  };
  const Case cases[] = {
      {"IPv4 header",
       [](std::uint16_t word, std::optional<std::uint16_t> checksum) {
         return FrameBuilder().ethernet().ipv4({.identification = word, .checksum = checksum}).udp({}).payload("abc").build();
       },
       24, 14, 34},
      {"ICMP echo", echo(false), 36, 34, 66},
      {"ICMPv6 echo", echo(true), 56, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the word the checksum the builder computes for a word of 0, the sum of the other
    // words is 0xFFFF, whose checksum is 0x0000; the field holds 0xFFFF, which verifies too.
    const std::uint16_t word = Word(c.build(0, std::nullopt), c.checksumAt);
    const Bytes bytes = c.build(word, 0xFFFF);
    ASSERT_EQ(Word(c.build(word, std::nullopt), c.checksumAt), 0x0000);
    if (c.to > 0) {
      ASSERT_EQ(test::InternetChecksum({bytes.data() + c.from, c.to - c.from}), 0);
    }
    Rebuild r(bytes);
    EXPECT_EQ(ToBytes(r.rebuilder.build()), bytes);
  }
  // The IPv4 header with another source: the sum computed anew, and it verifies.
  const Bytes bytes = cases[0].build(Word(cases[0].build(0, std::nullopt), 24), 0xFFFF);
  Rebuild r(bytes);
  tIPv4Address other;
  other.ValueAsLong = 0x0A000001;
  AssemblerAs<pkIPv4>(*r.layer(pkIPv4).Assembler).setSource(other);
  const Bytes out = ToBytes(r.rebuilder.build());
  EXPECT_NE(Word(out, 24), 0xFFFF);
  EXPECT_EQ(test::InternetChecksum({out.data() + 14, 20}), 0);
}

// A frame that cannot be written throws for that frame; the driver rebuilds the next one.
TEST(FrameRebuilder, AFailedFrameLeavesTheDriverReady) {
  const Bytes bytes = FrameBuilder().ethernet().ipv4({}).ipv4({}).udp({}).payload(10, 1).build();
  auto frame = MakeFrame(bytes);
  tParseMaster master(*frame, ppmParseAll);
  tFrameRebuilder rebuilder;
  rebuilder.prepare(master);
  rebuilder.setPayload(master.RemainingPayload(), 70000);
  EXPECT_THROW(rebuilder.build(), RangeError);
  rebuilder.prepare(master);
  EXPECT_EQ(ToBytes(rebuilder.build()), bytes);
  EXPECT_THROW(tFrameRebuilder().build(), InvalidArgumentError);
}

TEST(FrameRebuilder, EnclosingLayersAndInnerBytes) {
  const Bytes bytes = FrameBuilder().ethernet().ipv6({}).ipv4({}).udp({}).payload("xyz").build();
  Rebuild r(bytes);
  const auto layers = r.rebuilder.Layers();
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(r.rebuilder.EnclosingLayer(3, {pkIPv4, pkIPv6}), &layers[2]);
  EXPECT_EQ(r.rebuilder.EnclosingLayer(2, {pkIPv4, pkIPv6}), &layers[1]);
  EXPECT_EQ(r.rebuilder.EnclosingLayer(1, {pkIPv4, pkIPv6}), nullptr);
  EXPECT_EQ(r.rebuilder.EnclosingLayer(layers[3], {pkIPv6}), &layers[1]);
  layers[2].Dropped = true;
  EXPECT_EQ(r.rebuilder.EnclosingLayer(layers[3], {pkIPv4, pkIPv6}), &layers[1]);
  layers[2].Dropped = false;
  (void)r.rebuilder.build();
  const Bytes inner = ToBytes(r.rebuilder.InnerBytes(layers[2]));
  EXPECT_EQ(inner, Bytes(bytes.begin() + 14 + 40 + 20, bytes.end()));
  EXPECT_EQ(layers[1].InnerOldLength, 20 + 8 + 3);
  EXPECT_EQ(layers[1].NewOffset, 14u);
}

}  // namespace
}  // namespace vvd
