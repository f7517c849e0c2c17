#include "base/diagnostic_tally.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vvd {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

tDiagnosticMsg Message(std::int64_t frame, std::int32_t id, std::string_view param1 = {}, std::string_view param2 = {},
                       std::string_view param3 = {}) {
  tDiagnosticMsg message;
  message.initialize(msWarning, id, param1, param2, param3);
  message.frameindex = frame;
  return message;
}

tDiagnosticMsg VersionMessage(std::int64_t frame, std::string_view version = "3") {
  return Message(frame, MSG_IP_VERSION_MISMATCH, "IPv6", "58", version);
}

// A message's kind is its text: the same number with other parameters is another kind; a frame
// that raises a message twice counts once.
TEST(DiagnosticTally, CountsFramesPerKindWithTheirFirstFrames) {
  tDiagnosticTally tally;
  EXPECT_TRUE(tally.empty());
  for (std::int64_t frame = 12; frame < 12 + 4'000; ++frame) {
    tally.Add(VersionMessage(frame));
    if (frame == 20) tally.Add(VersionMessage(frame));  // twice in one frame
  }
  tally.Add(VersionMessage(9'000, "5"));
  tally.Add({Message(9'001, MSG_TCP_OPTION_DATA_AFTER_EOL), Message(9'001, MSG_TCP_OPTION_CODE_INVALID, "99")});

  ASSERT_EQ(tally.Kinds().size(), 4U);
  EXPECT_EQ(tally.Kinds()[0].Frames, 4'000);
  EXPECT_THAT(tally.Kinds()[0].Listed(), ElementsAre(12, 13, 14, 15, 16));
  EXPECT_EQ(tally.Kinds()[1].Frames, 1);
  EXPECT_THAT(tally.Kinds()[1].Listed(), ElementsAre(9'000));
  EXPECT_EQ(tally.Kinds()[2].Message.id, MSG_TCP_OPTION_DATA_AFTER_EOL);
  EXPECT_EQ(tally.Kinds()[3].Message.param1, "99");
  EXPECT_EQ(tally.Others().Frames, 0);

  EXPECT_THAT(tally.Lines("/data/big.pcap"),
              ElementsAre("IPv6 header at offset 58 carries version 3; the rest of the frame is kept as payload: 4,000 "
                          "frames (#12, #13, #14, #15, #16, ...) in \"/data/big.pcap\"",
                          "IPv6 header at offset 58 carries version 5; the rest of the frame is kept as payload: 1 frame "
                          "(#9000) in \"/data/big.pcap\"",
                          "TCP option following EOL option: 1 frame (#9001) in \"/data/big.pcap\"",
                          "Invalid TCP option code encountered: 99: 1 frame (#9001) in \"/data/big.pcap\""));

  tally.clear();
  EXPECT_TRUE(tally.empty());
  EXPECT_THAT(tally.Lines("/data/big.pcap"), IsEmpty());
}

// "..." only when more frames raised the message than the line lists.
TEST(DiagnosticTally, ListsTheFirstFramesAndMarksTheRest) {
  struct Case {
    std::int64_t frames;
    const char* ending;
  };
  const Case cases[] = {
      {1, ": 1 frame (#1)"},
      {2, ": 2 frames (#1, #2)"},
      {5, ": 5 frames (#1, #2, #3, #4, #5)"},
      {6, ": 6 frames (#1, #2, #3, #4, #5, ...)"},
      {1'234'567, ": 1,234,567 frames (#1, #2, #3, #4, #5, ...)"},
  };
  for (const Case& c : cases) {
    tDiagnosticTally tally;
    for (std::int64_t frame = 1; frame <= c.frames; ++frame) tally.Add(Message(frame, MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED));
    EXPECT_THAT(tally.Lines("a.pcap"),
                ElementsAre(std::string("Multiple TCP MSS options found") + c.ending + " in \"a.pcap\""))
        << c.frames;
  }
}

// Frames whose messages differ every time (a parameter that changes from frame to frame) keep
// the tally bounded: kMaxKinds kinds, the rest counted in one line.
TEST(DiagnosticTally, FurtherKindsAreCountedTogether) {
  const auto kinds = static_cast<std::int64_t>(tDiagnosticTally::kMaxKinds);
  struct Case {
    std::int64_t extra;
    const char* last;
  };
  const Case cases[] = {
      {0, nullptr},
      {1, "1 frame with a further diagnostic (#21) in \"a.pcap\""},
      {10'000, "10,000 frames with further diagnostics (#21, #22, #23, #24, #25, ...) in \"a.pcap\""},
  };
  for (const Case& c : cases) {
    tDiagnosticTally tally;
    for (std::int64_t frame = 1; frame <= kinds + c.extra; ++frame)
      tally.Add(Message(frame, MSG_TCP_OPTION_CODE_INVALID, std::to_string(frame)));
    EXPECT_EQ(tally.Kinds().size(), tDiagnosticTally::kMaxKinds);
    EXPECT_EQ(tally.Others().Frames, c.extra);
    const std::vector<std::string> lines = tally.Lines("a.pcap");
    ASSERT_EQ(lines.size(), tDiagnosticTally::kMaxKinds + (c.last != nullptr ? 1 : 0));
    EXPECT_EQ(lines.front(), "Invalid TCP option code encountered: 1: 1 frame (#1) in \"a.pcap\"");
    if (c.last != nullptr) {
      EXPECT_EQ(lines.back(), c.last);
    }
  }
}

}  // namespace
}  // namespace vvd
