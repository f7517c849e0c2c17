// A frame captured without its frame check sequence (wire size 4 bytes above the captured size)
// still holds its whole UDP datagram: its right checksum is right again after sanitising, with
// the payload cut (moved for the packet on the wire), zeroed or kept (computed), and a wrong
// one stays wrong. And at the one's-complement corners: a checksum field of 0x0000 or 0xFFFF,
// right or wrong, in each layer that has one, stays right or wrong, computed over a whole
// message or followed through the changes of one not captured whole.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "anonymization/rewrite_rule_support.h"
#include "parser/frame_builder.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

using test::Bytes;

// The verdict the test's own computation gives a checksum that is right or wrong.
test::SumVerdict VerdictOf(bool right) { return right ? test::SumVerdict::Right : test::SumVerdict::Wrong; }

TEST(ChecksumVerdict, DatagramOfAFrameWithoutItsFrameCheckSequence) {
  struct Case {
    const char* name;
    tPayloadRemovalMode mode;
    bool truncateUnknown;  // false: the payload is kept
    bool rightBefore;
  };
  const Case cases[] = {
      {"cut, right", prmCut, true, true},   {"zeroed, right", prmZero, true, true},
      {"kept, right", prmCut, false, true}, {"zeroed, wrong", prmZero, true, false},
      {"kept, wrong", prmCut, false, false}, {"cut, wrong", prmCut, true, false},
  };
  const Bytes payload(13, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FrameBuilder builder;
    builder.ethernet().ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}});
    if (c.rightBefore) builder.udp({.destinationPort = 9600});
    else builder.udp({.destinationPort = 9600, .checksum = 0x1234});
    const Bytes bytes = builder.payload(payload).build();
    ASSERT_EQ(test::FrameVerdict(bytes, test::CheckedSum::UDP), VerdictOf(c.rightBefore));
    auto frame = test::MakeTestFrame({.bytes = bytes});
    frame->setWireSize(static_cast<std::uint32_t>(bytes.size() + 4));  // the FCS was not captured

    auto params = test::MemoryRun();
    params.PayloadRemovalMode = c.mode;
    params.PayloadTruncateUnknownLayers = c.truncateUnknown;
    test::ManagerRun run(params);
    tFrameSanitizer sanitizer(params, *run);
    const auto out = sanitizer.getSanitizedFrame(*frame);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->WireSize(), frame->WireSize());
    Bytes written(out->Bytes().begin(), out->Bytes().end());
    if (c.mode == prmCut && c.truncateUnknown) {
      // Cut: the frame as it went over the wire has the payload back.
      ASSERT_EQ(written.size() + payload.size(), bytes.size());
      written.insert(written.end(), payload.begin(), payload.end());
    }
    ASSERT_EQ(written.size(), bytes.size());
    EXPECT_NE(Bytes(written.begin() + 26, written.begin() + 34), Bytes(bytes.begin() + 26, bytes.begin() + 34));
    EXPECT_EQ(test::FrameVerdict(written, test::CheckedSum::UDP), VerdictOf(c.rightBefore));
  }
}

TEST(ChecksumVerdict, ICMPMessagesOfAFrameWithoutItsFrameCheckSequence) {
  struct Case {
    const char* name;
    bool ipv6;
    std::uint8_t type;
    bool rightBefore;
  };
  const Case cases[] = {
      {"ICMP echo, right", false, 8, true},          {"ICMP echo, wrong", false, 8, false},
      {"ICMP unreachable, right", false, 3, true},   {"ICMPv6 echo, right", true, 128, true},
      {"ICMPv6 echo, wrong", true, 128, false},      {"ICMPv6 unreachable, right", true, 1, true},
  };
  const test::IPv6Bytes source{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1b, 0, 0, 0, 0, 0, 0, 0, 0x01};
  const test::IPv6Bytes destination{0x2a, 0x03, 0x28, 0x80, 0xf1, 0x2f, 0x00, 0x83, 0, 0, 0, 0, 0, 0, 0, 0x02};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FrameBuilder builder;
    builder.ethernet();
    const std::optional<std::uint16_t> checksum = c.rightBefore ? std::nullopt : std::optional<std::uint16_t>(0x1234);
    if (c.ipv6) builder.ipv6({.source = source, .destination = destination}).icmpv6({.type = c.type, .checksum = checksum});
    else builder.ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}}).icmpv4({.type = c.type, .checksum = checksum});
    const Bytes bytes = builder.payload(Bytes(24, 0x61)).build();
    const test::CheckedSum kind = c.ipv6 ? test::CheckedSum::ICMPv6 : test::CheckedSum::ICMPv4;
    ASSERT_EQ(test::FrameVerdict(bytes, kind), VerdictOf(c.rightBefore));
    auto frame = test::MakeTestFrame({.bytes = bytes});
    frame->setWireSize(static_cast<std::uint32_t>(bytes.size() + 4));  // the FCS was not captured

    auto params = test::MemoryRun();
    params.PayloadRemovalMode = prmZero;  // a quote that no parser reads is zeroed, not cut
    test::ManagerRun run(params);
    tFrameSanitizer sanitizer(params, *run);
    const auto out = sanitizer.getSanitizedFrame(*frame);
    ASSERT_NE(out, nullptr);
    const Bytes written(out->Bytes().begin(), out->Bytes().end());
    EXPECT_EQ(out->WireSize(), written.size() + 4);
    EXPECT_EQ(test::FrameVerdict(written, kind), VerdictOf(c.rightBefore));
  }
}

// ---------------------------------------------------------------------------------------------
// The corners 0x0000 and 0xFFFF

enum class Summed { IPv4Header, TCP, UDP, ICMPv4, ICMPv6 };

// Where a layer's checksum lies in an Ethernet frame built below, what it covers and the sum of
// its pseudo header; Tunable is a word of the covered bytes the test may choose.
struct Coverage {
  std::size_t from = 0, field = 0, tunable = 0;
  std::uint64_t pseudo = 0;
};

std::uint16_t WordAt(const Bytes& bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1)); }
void PutWordAt(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}

// Of a frame Ethernet / IPv4 (or IPv6 for ICMPv6) / the layer / 8 data bytes (the last two the
// tunable word; the IPv4 header's is its identification).
Coverage CoverageOf(Summed layer, const Bytes& frame) {
  const std::size_t end = frame.size();
  const auto pseudo4 = [&](std::uint8_t protocol) {
    return test::OnesSum(std::span(frame).subspan(14 + 12, 8)) + protocol + (end - 34);
  };
  switch (layer) {
    case Summed::IPv4Header: return {14, 14 + 10, 14 + 4, 0};
    case Summed::TCP: return {34, 34 + 16, end - 2, pseudo4(6)};
    case Summed::UDP: return {34, 34 + 6, end - 2, pseudo4(17)};
    case Summed::ICMPv4: return {34, 34 + 2, end - 2, 0};
    case Summed::ICMPv6: return {54, 54 + 2, end - 2, test::OnesSum(std::span(frame).subspan(14 + 8, 32)) + 58 + (end - 54)};
  }
  return {};
}
std::size_t CoveredEnd(Summed layer, const Bytes& frame) { return layer == Summed::IPv4Header ? 34 : frame.size(); }

// Whether the layer's checksum verifies (everything summed, the field included, gives zero);
// for UDP a field of 0 is no checksum and answers nullopt.
std::optional<bool> Verifies(Summed layer, const Bytes& frame) {
  const Coverage c = CoverageOf(layer, frame);
  if (layer == Summed::UDP && WordAt(frame, c.field) == 0) return std::nullopt;
  const std::span<const std::uint8_t> covered = std::span(frame).subspan(c.from, CoveredEnd(layer, frame) - c.from);
  return test::FoldedSum(test::OnesSum(covered, c.pseudo)) == 0xFFFF;
}

// A frame whose layer's checksum field holds Field, right (the rest sums to 0xFFFF, so that
// 0x0000 and 0xFFFF both verify) or wrong (the rest sums to 0xFEFE).
Bytes CornerFrame(Summed layer, std::uint16_t field, bool right) {
  const test::IPv6Bytes source6{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1b, 0, 0, 0, 0, 0, 0, 0, 0x01};
  const test::IPv6Bytes destination6{0x2a, 0x03, 0x28, 0x80, 0xf1, 0x2f, 0x00, 0x83, 0, 0, 0, 0, 0, 0, 0, 0x02};
  const test::IPv4Spec ipv4{.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}};
  test::FrameBuilder builder;
  builder.ethernet();
  switch (layer) {
    case Summed::IPv4Header:
    case Summed::UDP: builder.ipv4(ipv4).udp({.destinationPort = 9600}); break;
    case Summed::TCP: builder.ipv4(ipv4).tcp({.destinationPort = 9600}); break;
    case Summed::ICMPv4: builder.ipv4(ipv4).icmpv4({.type = 8, .rest = 0x00070001}); break;
    case Summed::ICMPv6: builder.ipv6({.source = source6, .destination = destination6}).icmpv6({.type = 128, .rest = 0x00070001}); break;
  }
  Bytes frame = builder.payload(Bytes{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0, 0}).build();
  const Coverage c = CoverageOf(layer, frame);
  PutWordAt(frame, c.field, 0);
  PutWordAt(frame, c.tunable, 0);
  const std::span<const std::uint8_t> covered = std::span(frame).subspan(c.from, CoveredEnd(layer, frame) - c.from);
  const std::uint16_t rest = test::FoldedSum(test::OnesSum(covered, c.pseudo));
  PutWordAt(frame, c.tunable, test::FoldedSum(std::uint64_t{static_cast<std::uint16_t>(~rest)} + (right ? 0 : 0xFEFE)));
  PutWordAt(frame, c.field, field);
  return frame;
}

TEST(ChecksumVerdict, RightAndWrongStayAtTheOnesComplementCorners) {
  struct Case {
    const char* name;
    Summed layer;
    std::uint16_t field;
    std::optional<bool> right;  // nullopt: no checksum (UDP's 0)
  };
  const Case cases[] = {
      {"IPv4 header 0x0000 right", Summed::IPv4Header, 0x0000, true},
      {"IPv4 header 0xFFFF right", Summed::IPv4Header, 0xFFFF, true},
      {"IPv4 header 0x0000 wrong", Summed::IPv4Header, 0x0000, false},
      {"IPv4 header 0xFFFF wrong", Summed::IPv4Header, 0xFFFF, false},
      {"TCP 0x0000 right", Summed::TCP, 0x0000, true},
      {"TCP 0xFFFF right", Summed::TCP, 0xFFFF, true},
      {"TCP 0x0000 wrong", Summed::TCP, 0x0000, false},
      {"TCP 0xFFFF wrong", Summed::TCP, 0xFFFF, false},
      {"UDP 0xFFFF right (a computed 0)", Summed::UDP, 0xFFFF, true},
      {"UDP 0xFFFF wrong", Summed::UDP, 0xFFFF, false},
      {"UDP 0x0000 none", Summed::UDP, 0x0000, std::nullopt},
      {"ICMP 0x0000 right", Summed::ICMPv4, 0x0000, true},
      {"ICMP 0xFFFF right", Summed::ICMPv4, 0xFFFF, true},
      {"ICMP 0x0000 wrong", Summed::ICMPv4, 0x0000, false},
      {"ICMP 0xFFFF wrong", Summed::ICMPv4, 0xFFFF, false},
      {"ICMPv6 0x0000 right", Summed::ICMPv6, 0x0000, true},
      {"ICMPv6 0xFFFF right", Summed::ICMPv6, 0xFFFF, true},
      {"ICMPv6 0x0000 wrong", Summed::ICMPv6, 0x0000, false},
      {"ICMPv6 0xFFFF wrong", Summed::ICMPv6, 0xFFFF, false},
  };
  std::vector<Bytes> written;
  std::vector<std::string> names;
  std::vector<const Case*> of;
  for (const Case& c : cases) {
    for (const bool sliced : {false, true}) {
      const std::string name = std::string(c.name) + (sliced ? ", captured without its last 4 bytes" : "");
      SCOPED_TRACE(name);
      const Bytes original = CornerFrame(c.layer, c.field, c.right.value_or(false));
      ASSERT_EQ(Verifies(c.layer, original), c.right);
      // Sliced: the captured bytes end before the tunable word; the frame's wire size counts it.
      const Bytes captured(original.begin(), original.end() - (sliced ? 4 : 0));
      auto frame = test::MakeTestFrame({.bytes = captured});
      frame->setWireSize(static_cast<std::uint32_t>(original.size()));

      auto params = test::MemoryRun();
      params.PayloadTruncateUnknownLayers = false;  // the data bytes stay
      params.ICMPv6RemovePingPayload = false;       // (ICMPv4 echo data are zeroed, ICMPv6 ones removed)
      test::ManagerRun run(params);
      tFrameSanitizer sanitizer(params, *run);
      const auto out = sanitizer.getSanitizedFrame(*frame);
      ASSERT_NE(out, nullptr);
      Bytes wire(out->Bytes().begin(), out->Bytes().end());
      ASSERT_EQ(wire.size(), captured.size());
      // The packet on the wire: the bytes not captured are as they were.
      wire.insert(wire.end(), original.end() - (sliced ? 4 : 0), original.end());
      EXPECT_NE(Bytes(wire.begin() + 26, wire.begin() + 30), Bytes(original.begin() + 26, original.begin() + 30))
          << "the addresses are replaced";
      EXPECT_EQ(Verifies(c.layer, wire), c.right);
      if (!c.right.has_value()) {
        EXPECT_EQ(WordAt(wire, CoverageOf(c.layer, wire).field), 0) << "no checksum stays none";
      }
      if (c.layer != Summed::IPv4Header && c.layer != Summed::ICMPv6) {
        EXPECT_EQ(Verifies(Summed::IPv4Header, wire), true);
      }
      written.push_back(std::move(wire));
      names.push_back(name);
      of.push_back(&c);
    }
  }

  // tshark's verdicts on the packets as written (and on the wire).
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  const auto lines = test::TsharkFields(written, 1,
                                        {"ip.checksum.status", "tcp.checksum.status", "udp.checksum.status",
                                         "icmp.checksum.status", "icmpv6.checksum.status"},
                                        "-o tcp.check_checksum:TRUE");
  ASSERT_EQ(lines.size(), written.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Case& c = *of[i];
    const std::string verdict = !c.right.has_value() ? "3" : *c.right ? "1" : "0";  // 3: not present
    const std::string ip = c.layer == Summed::IPv4Header ? verdict : c.layer == Summed::ICMPv6 ? "" : "1";
    const auto field = [&](Summed layer) { return c.layer == layer ? verdict : std::string(); };
    const std::string udp = c.layer == Summed::IPv4Header ? "1" : field(Summed::UDP);
    EXPECT_EQ(lines[i], ip + "|" + field(Summed::TCP) + "|" + udp + "|" + field(Summed::ICMPv4) + "|" + field(Summed::ICMPv6));
  }
}

// A wrong 0 kept as "not filled in" is spoilt where the header as written would make it right.
TEST(ChecksumVerdict, AKeptWrongZeroThatTheNewHeaderWouldMakeRightIsSpoilt) {
  const auto params = test::MemoryRun();
  test::ManagerRun run(params);
  Bytes frame = CornerFrame(Summed::IPv4Header, 0x0000, false);
  // The identification that makes the header with the replaced addresses sum to 0xFFFF.
  Bytes replaced = frame;
  for (const std::size_t at : {std::size_t{26}, std::size_t{30}}) {
    tIPv4Address address;
    address.ValueAsLong = static_cast<std::uint32_t>(WordAt(frame, at)) << 16 | WordAt(frame, at + 2);
    const std::uint32_t value = run->getReplacementForAddress(address).ValueAsLong;
    PutWordAt(replaced, at, static_cast<std::uint16_t>(value >> 16));
    PutWordAt(replaced, at + 2, static_cast<std::uint16_t>(value));
  }
  PutWordAt(replaced, 18, 0);
  const std::uint16_t rest = test::FoldedSum(test::OnesSum(std::span(replaced).subspan(14, 20)));
  const auto identification = static_cast<std::uint16_t>(~rest);
  PutWordAt(frame, 18, identification);
  ASSERT_EQ(Verifies(Summed::IPv4Header, frame), false) << "wrong as captured";
  PutWordAt(replaced, 18, identification);
  ASSERT_EQ(Verifies(Summed::IPv4Header, replaced), true) << "a 0 would verify after the replacement";

  tFrameSanitizer sanitizer(params, *run);
  const auto out = sanitizer.getSanitizedFrame(*test::MakeTestFrame({.bytes = frame}));
  ASSERT_NE(out, nullptr);
  const Bytes written(out->Bytes().begin(), out->Bytes().end());
  EXPECT_EQ(Bytes(written.begin() + 26, written.begin() + 34), Bytes(replaced.begin() + 26, replaced.begin() + 34));
  EXPECT_EQ(Verifies(Summed::IPv4Header, written), false);
}

// A GRE checksum covers the packet GRE carries, whose addresses and ports are replaced: right
// before, right after; wrong before, wrong after.
TEST(ChecksumVerdict, AGREChecksumFollowsThePacketItCarries) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "wrong");
    Bytes frame = test::FrameBuilder()
                      .ethernet()
                      .ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}})
                      .raw(test::RawSpec{.bytes = {0x80, 0x00, 0x08, 0x00, 0, 0, 0, 0}, .ipProtocol = 47})
                      .ipv4({.source = {81, 2, 69, 160}, .destination = {151, 101, 1, 69}})
                      .udp({.destinationPort = 9600})
                      .payload(Bytes(12, 0x61))
                      .build();
    constexpr std::size_t kGRE = 34;
    const auto checksum = static_cast<std::uint16_t>(~test::FoldedSum(test::OnesSum(std::span(frame).subspan(kGRE))));
    PutWordAt(frame, kGRE + 4, right ? checksum : static_cast<std::uint16_t>(checksum == 0xFFFF ? 1 : checksum + 1));
    const auto verifies = [](const Bytes& bytes) { return test::FoldedSum(test::OnesSum(std::span(bytes).subspan(kGRE))) == 0xFFFF; };
    ASSERT_EQ(verifies(frame), right);
    auto params = test::MemoryRun();
    params.PayloadTruncateUnknownLayers = false;
    test::RuleSanitizing sanitize(params);
    const Bytes out = sanitize(frame);
    ASSERT_EQ(out.size(), frame.size());
    EXPECT_NE(Bytes(out.begin() + kGRE + 8 + 12, out.begin() + kGRE + 8 + 20),
              Bytes(frame.begin() + kGRE + 8 + 12, frame.begin() + kGRE + 8 + 20)) << "the carried addresses are replaced";
    EXPECT_EQ(verifies(out), right);
    if (!test::HaveTshark()) continue;
    EXPECT_EQ(test::TsharkFields({out}, 1, {"gre.checksum.status"}), std::vector<std::string>{right ? "1" : "0"});
  }
}

// A segment a sending card offloaded (one frame larger than any jumbo frame, captured whole)
// keeps its verdict: right stays right, wrong stays wrong, over IPv4 and IPv6.
TEST(ChecksumVerdict, ALargeOffloadedTCPSegment) {
  const test::IPv6Bytes source{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1b, 0, 0, 0, 0, 0, 0, 0, 0x01};
  const test::IPv6Bytes destination{0x2a, 0x03, 0x28, 0x80, 0xf1, 0x2f, 0x00, 0x83, 0, 0, 0, 0, 0, 0, 0, 0x02};
  for (const bool ipv6 : {false, true}) {
    for (const bool right : {true, false}) {
      SCOPED_TRACE(std::string(ipv6 ? "IPv6, " : "IPv4, ") + (right ? "right" : "wrong"));
      test::FrameBuilder builder;
      builder.ethernet();
      if (ipv6) builder.ipv6({.source = source, .destination = destination});
      else builder.ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}});
      if (right) builder.tcp({.destinationPort = 445});
      else builder.tcp({.destinationPort = 445, .checksum = 0x1234});
      const Bytes bytes = builder.payload(Bytes(10'396, 0x61)).build();
      ASSERT_GT(bytes.size(), 9'018U);
      auto params = test::MemoryRun();
      params.PayloadTruncateUnknownLayers = false;  // the data stay
      test::RuleSanitizing sanitize(params);
      const Bytes out = sanitize(bytes);
      ASSERT_EQ(out.size(), bytes.size());
      const std::size_t addresses = ipv6 ? 22 : 26;
      EXPECT_NE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(addresses), out.begin() + static_cast<std::ptrdiff_t>(addresses) + 8),
                Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(addresses), bytes.begin() + static_cast<std::ptrdiff_t>(addresses) + 8));
      // Summed with its pseudo header, a right segment gives zero.
      const std::size_t segment = ipv6 ? 54 : 34;
      const std::uint64_t pseudo = test::OnesSum(std::span(out).subspan(addresses, ipv6 ? 32 : 8)) + 6 + (out.size() - segment);
      EXPECT_EQ(test::FoldedSum(test::OnesSum(std::span(out).subspan(segment), pseudo)) == 0xFFFF, right);
      if (!test::HaveTshark()) continue;
      EXPECT_EQ(test::TsharkFields({bytes, out}, 1, {"tcp.checksum.status"}, "-o tcp.check_checksum:TRUE"),
                (std::vector<std::string>(2, right ? "1" : "0")));
    }
  }
}

// A BIG TCP segment, captured before the sending card cut it, is longer than the 65,535 bytes an
// IP length field can say: the field is 0 (IPv4 total length, IPv6 payload length), the captured
// bytes are the packet, and the segment's length is summed whole into its checksum. Right stays
// right, wrong stays wrong.
TEST(ChecksumVerdict, ABIGTCPSegmentBeyond65535Bytes) {
  const test::IPv6Bytes source{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1b, 0, 0, 0, 0, 0, 0, 0, 0x01};
  const test::IPv6Bytes destination{0x2a, 0x03, 0x28, 0x80, 0xf1, 0x2f, 0x00, 0x83, 0, 0, 0, 0, 0, 0, 0, 0x02};
  for (const bool ipv6 : {false, true}) {
    for (const std::size_t data : {65'516u, 80'000u}) {
      for (const bool right : {true, false}) {
        SCOPED_TRACE(std::string(ipv6 ? "IPv6, " : "IPv4, ") + std::to_string(data) + (right ? ", right" : ", wrong"));
        test::FrameBuilder builder;
        builder.ethernet();
        if (ipv6) builder.ipv6({.source = source, .destination = destination, .payloadLength = 0});
        else builder.ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}, .totalLength = 0});
        if (right) builder.tcp({.destinationPort = 445});
        else builder.tcp({.destinationPort = 445, .checksum = 0x1234});
        const Bytes bytes = builder.payload(Bytes(data, 0x61)).build();
        const std::size_t addresses = ipv6 ? 22 : 26;
        const std::size_t segment = ipv6 ? 54 : 34;
        ASSERT_GT(bytes.size() - segment, 65'535u);
        const auto verifies = [&](const Bytes& frame) {
          const std::uint64_t length = frame.size() - segment;
          const std::uint64_t pseudo =
              test::OnesSum(std::span(frame).subspan(addresses, ipv6 ? 32 : 8)) + 6 + (length >> 16) + (length & 0xFFFF);
          return test::FoldedSum(test::OnesSum(std::span(frame).subspan(segment), pseudo)) == 0xFFFF;
        };
        ASSERT_EQ(verifies(bytes), right);
        auto params = test::MemoryRun();
        params.PayloadTruncateUnknownLayers = false;  // the data stay
        test::RuleSanitizing sanitize(params);
        const Bytes out = sanitize(bytes);
        ASSERT_EQ(out.size(), bytes.size());
        EXPECT_NE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(addresses), out.begin() + static_cast<std::ptrdiff_t>(addresses) + 8),
                  Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(addresses), bytes.begin() + static_cast<std::ptrdiff_t>(addresses) + 8));
        EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(data), out.end()), Bytes(data, 0x61)) << "the data are kept";
        EXPECT_EQ(verifies(out), right);
      }
    }
  }
}

}  // namespace
}  // namespace vvd
