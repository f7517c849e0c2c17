// The texts of the main window's "Extraction Details" for each progress step an extraction
// reports: which labels change, the thousands separators, and the total bar's percent.
#include "desktop/tasklist/extraction_details.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vvd::desktop {
namespace {

using Text = std::optional<std::string>;

// An expected nullopt means the step gives that label no text, which is not the same as "0". With
// one output file the writer counts are ignored even when the record holds them: {2, 3, 4, 1'000}
// still expects nullopt for all five texts. Separators appear only in the frames read and written,
// so a rate of 12'345 gives "12345" while 1'234'567 frames written give "1,234,567".
TEST(ExtractionDetails, EachProgressStepGivesTheLabelsTheirTexts) {
  const struct {
    const char* name;
    ExtractionProgressRecord progress;
    Text framesPerSecond;
    std::int32_t percent;
    Text active, max, created, totalRead, written;
  } cases[] = {
      {"nothing known yet, one output file",
       {"/c/a.pcap", 0, 0, 0, xmSingleFile, {}}, std::nullopt, 0,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"one output file keeps the writer labels",
       {"/c/a.pcap", 250, 1'500, 3'000, xmSingleFile, {2, 3, 4, 1'000}}, "250", 50,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a file per conversation",
       {"/c/b.pcapng", 12'345, 1'500, 3'000, xmFilePerConversation, {2, 3, 4'321, 1'234'567}}, "12345", 50,
       "2", "3", "4321", "1,500 / 3,000", "1,234,567"},
      {"truncated, not rounded",
       {"/c/b.pcapng", 0, 2, 3, xmFilePerConversation, {0, 1, 1, 2}}, std::nullopt, 66,
       "0", "1", "1", "2 / 3", "2"},
      {"frames to scan not known",
       {"/c/b.pcapng", -5, 10, 0, xmFilePerConversation, {1, 1, 1, 10}}, std::nullopt, 0,
       "1", "1", "1", "10 / 0", "10"},
      {"more read than scanned (the file grew)",
       {"/c/b.pcapng", 1, 3'001, 3'000, xmFilePerConversation, {0, 9, 9, 3'001}}, "1", 100,
       "0", "9", "9", "3,001 / 3,000", "3,001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtractionDetailTexts texts = ExtractionDetailTextsOf(c.progress);
    EXPECT_EQ(texts.Status, "Extracting conversations");
    EXPECT_EQ(texts.FileName, std::string(c.progress.FileName));
    // A rate of 0 or below counts as not known: both 0 and -5 expect nullopt here.
    EXPECT_EQ(texts.FramesPerSecond, c.framesPerSecond);
    EXPECT_EQ(texts.TotalPercent, c.percent);
    EXPECT_EQ(texts.ActiveWriterCount, c.active);
    EXPECT_EQ(texts.MaxWriterCount, c.max);
    EXPECT_EQ(texts.FilesCreated, c.created);
    EXPECT_EQ(texts.TotalFramesRead, c.totalRead);
    EXPECT_EQ(texts.FramesWritten, c.written);
  }
}

// The fraction is cut, so 999'999 of 1'000'000 gives 99 and the bar reaches 100 only when
// everything is read. Nothing to scan gives 0 instead of a division by zero, 11 of 10 is held at
// 100 and -1 of 10 at 0. The last row needs 64-bit arithmetic, since 2^40 frames do not fit into
// 32 bits.
TEST(ExtractionDetails, TheTotalPercentIsTruncatedAndStaysWithinTheBar) {
  const struct {
    std::int64_t read, toScan;
    std::int32_t percent;
  } cases[] = {{0, 0, 0},       {7, 0, 0},         {0, 10, 0},   {1, 3, 33},
               {999'999, 1'000'000, 99}, {10, 10, 100}, {11, 10, 100}, {-1, 10, 0},
               {std::int64_t{1} << 40, (std::int64_t{1} << 41), 50}};
  for (const auto& c : cases)
    EXPECT_EQ(ExtractionTotalPercent(c.read, c.toScan), c.percent) << c.read << " of " << c.toScan;
}

}  // namespace
}  // namespace vvd::desktop
