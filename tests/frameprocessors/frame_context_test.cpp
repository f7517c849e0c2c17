#include "frameprocessors/frame_context.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

struct CoverCase {
  tParseProcessMode held;
  tParseProcessMode wanted;
  bool covers;
};

class ParseModes : public ::testing::TestWithParam<CoverCase> {};

TEST_P(ParseModes, ADeeperParseServesAShallowerRequest) {
  EXPECT_EQ(tFrameContext::ParseModeCovers(GetParam().held, GetParam().wanted), GetParam().covers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseModes,
    ::testing::Values(CoverCase{ppmParseAll, ppmUpToLayer4, true}, CoverCase{ppmParseAll, ppmEdit, false},
                      CoverCase{ppmEdit, ppmParseAll, true}, CoverCase{ppmEdit, ppmUpToLayer3, true},
                      CoverCase{ppmEdit, ppmEdit, true}, CoverCase{ppmUpToLayer4, ppmUpToLayer2, true},
                      CoverCase{ppmUpToLayer3, ppmUpToLayer2, true}, CoverCase{ppmUpToLayer2, ppmUpToLayer3, false},
                      CoverCase{ppmUpToLayer4, ppmParseAll, false}, CoverCase{ppmParseAll, ppmSanitize, false},
                      CoverCase{ppmSanitize, ppmUpToLayer2, false}, CoverCase{ppmSanitize, ppmSanitize, true}));

// Ethernet, IPv4, UDP 53 -> 1024 with two payload bytes.
std::unique_ptr<tRawFrame> UdpFrame() {
  test::TestFrameSpec spec;
  spec.bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x08, 0x00,                           // Ethernet
                0x45, 0, 0, 30, 0, 1, 0, 0, 64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2,  // IPv4
                0, 53, 4, 0, 0, 10, 0, 0, 0xAA, 0xBB};                              // UDP
  return test::MakeTestFrame(spec);
}

TEST(FrameContext, ParsesOnceUntilADeeperParseIsAskedFor) {
  tFrameContext context;
  context.Begin(UdpFrame());
  EXPECT_FALSE(context.HasParse());
  EXPECT_EQ(context.Parse(ppmUpToLayer2).IPLayerCount(), 0);
  EXPECT_EQ(context.Parse(ppmUpToLayer2).IPLayerCount(), 0);
  EXPECT_EQ(context.ParseCount(), 1);
  EXPECT_EQ(context.Parse(ppmUpToLayer4).Layer4Protocol(), 17);
  EXPECT_EQ(context.ParseMode(), ppmUpToLayer4);
  context.Parse(ppmUpToLayer3);
  EXPECT_EQ(context.ParseCount(), 2);
}

TEST(FrameContext, TakingOrReplacingTheFrameForgetsItsParse) {
  tFrameContext context;
  context.Begin(UdpFrame());
  context.Parse(ppmParseAll);
  context.ReplaceFrame(test::MakeTestFrame(2));
  EXPECT_FALSE(context.HasParse());
  EXPECT_EQ(context.Frame().FileFrameID(), 2u);
  context.Parse(ppmParseAll);
  auto taken = context.TakeFrame();
  EXPECT_FALSE(context.HasParse());
  EXPECT_FALSE(context.HasFrame());
  EXPECT_THROW(context.Parse(ppmParseAll), InvalidArgumentError);
  EXPECT_THROW(context.Frame(), InvalidArgumentError);
  EXPECT_THROW(context.ReplaceFrame(nullptr), InvalidArgumentError);
}

TEST(FrameContext, BeginStartsAFreshPass) {
  tFrameContext context;
  context.Begin(UdpFrame());
  context.Parse(ppmParseAll);
  context.Discard();
  EXPECT_TRUE(context.FrameWasDiscarded());
  context.Begin(test::MakeTestFrame(3));
  EXPECT_FALSE(context.FrameWasDiscarded());
  EXPECT_FALSE(context.HasParse());
  EXPECT_THROW(context.Begin(nullptr), InvalidArgumentError);
}

}  // namespace
}  // namespace vvd
