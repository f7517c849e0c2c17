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

// The UDP verdict of the bytes parsed as a frame captured whole.
bool UDPChecksumRight(const Bytes& bytes) {
  const auto frame = test::MakeTestFrame({.bytes = bytes});
  const tParseMaster master(*frame, ppmSanitize);
  for (std::int32_t k = 1; k <= master.ParserCount(); ++k)
    if (ProtocolKindOf(master.getParserTypeByIndex(k)) == pkUDP) return master.getParserCRCOkayByIndex(k);
  ADD_FAILURE() << "no UDP layer";
  return false;
}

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

}  // namespace
}  // namespace vvd
