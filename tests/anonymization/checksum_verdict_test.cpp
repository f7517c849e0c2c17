// A frame captured without its frame check sequence (wire size 4 bytes above the captured size)
// still holds its whole UDP datagram: its right checksum is right again after sanitising, with
// the payload cut (moved for the packet on the wire), zeroed or kept (computed), and a wrong
// one stays wrong.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "parser/frame_builder.h"
#include "parser/parse_master.h"
#include "parser/udp_parser.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

using test::Bytes;

// The verdict on a layer's checksum of the bytes parsed as a frame captured whole.
bool ChecksumRight(const Bytes& bytes, tProtocolKind kind) {
  const auto frame = test::MakeTestFrame({.bytes = bytes});
  const tParseMaster master(*frame, ppmSanitize);
  for (std::int32_t k = 1; k <= master.ParserCount(); ++k)
    if (ProtocolKindOf(master.getParserTypeByIndex(k)) == kind) return master.getParserCRCOkayByIndex(k);
  ADD_FAILURE() << "no such layer";
  return false;
}

bool UDPChecksumRight(const Bytes& bytes) { return ChecksumRight(bytes, pkUDP); }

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
    ASSERT_EQ(UDPChecksumRight(bytes), c.rightBefore);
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
    EXPECT_EQ(UDPChecksumRight(written), c.rightBefore);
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
    const tProtocolKind kind = c.ipv6 ? pkICMPv6 : pkICMPv4;
    ASSERT_EQ(ChecksumRight(bytes, kind), c.rightBefore);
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
    EXPECT_EQ(ChecksumRight(written, kind), c.rightBefore);
  }
}

}  // namespace
}  // namespace vvd
