/*
 * Checks how tDupeChecker tells repeated frames from new ones, by feeding it small synthetic
 * frames in time order and reading each verdict. A checker takes the comparison method, the number
 * of frames kept per interface and the time window in microseconds. Its verdicts depend on the
 * frames it was given before, so the order of calls within a test matters and each test starts
 * with a fresh checker. Most frames are temporaries that die at the end of their statement, so a
 * later match can't rely on the earlier frame object.
 */
#include "loader/dupe_checker.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "loader/raw_frame.h"

namespace vvd {
namespace {

// A frame of 60 bytes (or none) at a time in microseconds on an interface.
std::unique_ptr<tRawFrame> Frame(std::int64_t microseconds, std::uint32_t interfaceID = 0, char fill = 'a',
                                 std::size_t size = 60, DateTime date = MakeDateTime(2024, 1, 1)) {
  // The span below points into this local string, which is gone on return, so the tests need the
  // frame to hold bytes of its own.
  const std::string bytes(size, fill);
  tTimingDetails timing;
  timing.AbsoluteTime = date;
  timing.TraceTicks = microseconds;
  tWireDetails wire;
  wire.CaptureSize = static_cast<std::uint32_t>(size);
  wire.WireSize = static_cast<std::uint32_t>(size);
  wire.InterfaceID = interfaceID;
  return std::make_unique<tRawFrame>(timing, wire, tFileFrameLocation{},
                                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(DupeChecker, RepeatsWithinTheWindowAreDuplicates) {
  tDupeChecker checker(dcFrameCRC, 20, 1'000);
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(0)));
  EXPECT_TRUE(checker.FrameIsDuplicate(*Frame(500)));
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(2'000))) << "1,500 microseconds after the last one";
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(2'100, 1))) << "another interface";
  // Same interface and only 200 microseconds after the frame at 2,000, so the fill byte alone sets
  // it apart.
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(2'200, 0, 'b')));
}

TEST(DupeChecker, TimesCompareInFullNotAsTimeOfDay) {
  tDupeChecker checker(dcFrameCRC, 20, 1'000);
  // The ticks of the two frames are 200 apart, well inside the window of 1,000, so only the date
  // can keep them from matching.
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(100, 0, 'a', 60, MakeDateTime(2024, 1, 1))));
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(300, 0, 'a', 60, MakeDateTime(2024, 1, 2)))) << "a day later";
}

TEST(DupeChecker, HistoriesOutliveTheFrames) {
  // The full-frame method has to compare bytes, so this fails if the history merely points at the
  // freed frame.
  tDupeChecker checker(dcFullFrame, 20, 1'000);
  {
    auto first = Frame(0, 40);  // interfaces beyond 31 have histories too
    EXPECT_FALSE(checker.FrameIsDuplicate(*first));
  }  // the caller frees its frame at once
  EXPECT_TRUE(checker.FrameIsDuplicate(*Frame(10, 40)));
  EXPECT_EQ(checker.HistorySize(40), 1u) << "the match left the history, the new frame joined it";
}

TEST(DupeChecker, FramesWithoutBytesAreNeverDuplicates) {
  tDupeChecker checker(dcFrameCRC, 20, 1'000);
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(0, 0, 'a', 0)));
  // Equal to the frame before in all but one microsecond; both still take a place in the history.
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(1, 0, 'a', 0)));
  EXPECT_EQ(checker.HistorySize(0), 2u);
}

TEST(DupeChecker, HistoryKeepsItsSize) {
  // The window of a second is far longer than the 31 microseconds used here, so frames leave by
  // count and not by age.
  tDupeChecker checker(dcFrameCRC, 20, 1'000'000);
  // Fills 'A' to 'U' are 21 distinct frames for 20 places, so the last one drops 'A'.
  for (int i = 0; i < 21; ++i) EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(i, 0, static_cast<char>('A' + i))));
  EXPECT_EQ(checker.HistorySize(0), 20u);
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(30, 0, 'A'))) << "the first frame was pushed out";
  EXPECT_TRUE(checker.FrameIsDuplicate(*Frame(31, 0, 'C'))) << "'A' pushed 'B' out, 'C' is still there";
}

TEST(DupeChecker, FullFrameNeedsEqualBytes) {
  // Two frames that differ only in their last four bytes (the frame check sequence) have the
  // same CRC: the CRC method takes them as duplicates, the full-frame method does not.
  auto withTail = [](std::int64_t time, char tail) {
    std::string bytes(60, 'x');
    bytes[59] = tail;
    tTimingDetails timing;
    timing.TraceTicks = time;
    tWireDetails wire;
    wire.CaptureSize = wire.WireSize = 60;
    return std::make_unique<tRawFrame>(timing, wire, tFileFrameLocation{},
                                       std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  tDupeChecker byCRC(dcFrameCRC, 20, 1'000);
  EXPECT_FALSE(byCRC.FrameIsDuplicate(*withTail(0, '1')));
  EXPECT_TRUE(byCRC.FrameIsDuplicate(*withTail(1, '2')));
  tDupeChecker byBytes(dcFullFrame, 20, 1'000);
  EXPECT_FALSE(byBytes.FrameIsDuplicate(*withTail(0, '1')));
  EXPECT_FALSE(byBytes.FrameIsDuplicate(*withTail(1, '2')));
  // Matches the frame at time 1, which joined the history although it was no duplicate itself.
  EXPECT_TRUE(byBytes.FrameIsDuplicate(*withTail(2, '2')));
}

TEST(DupeChecker, NoneKeepsNothing) {
  tDupeChecker checker(dcNone, 20, 1'000);
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(0)));
  // Same time, interface and bytes as the frame before, which the CRC method would report as a
  // duplicate.
  EXPECT_FALSE(checker.FrameIsDuplicate(*Frame(0)));
  EXPECT_EQ(checker.HistorySize(0), 0u);
}

}  // namespace
}  // namespace vvd
