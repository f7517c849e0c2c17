// The texts of the main window's "Processing Status" for each progress step a task run reports:
// an extraction's "Extraction Details" (which labels change, the thousands separators of every
// count and rate as the scan writes them, the total bar's percent) and the other tasks' file, state, rate and total; the total of a run file by
// file and the rate of its frames.
#include "desktop/tasklist/run_details.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace vvd::desktop {
namespace {

using Text = std::optional<std::string>;

// Rates and writer counts are grouped like the frame counts: 12'345 frames a second give "12,345"
// and 4'321 files created give "4,321". The mode decides whether the last five texts are set at
// all; xmSingleFile leaves them nullopt whatever the counts are. The percent is set in both modes,
// 1'500 of 3'000 giving 50 in each.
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
       {"/c/b.pcapng", 12'345, 1'500, 3'000, xmFilePerConversation, {2, 3, 4'321, 1'234'567}}, "12,345", 50,
       "2", "3", "4,321", "1,500 / 3,000", "1,234,567"},
      // Every count of the page as the scan writes its rate and counts: with the separator.
      {"thousands of files at once",
       {"/c/b.pcapng", 1'000, 9'000, 9'000, xmFilePerConversation, {1'024, 2'048, 65'536, 9'000}}, "1,000", 100,
       "1,024", "2,048", "65,536", "9,000 / 9,000", "9,000"},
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
    const RunDetailTexts texts = ExtractionDetailTextsOf(c.progress);
    EXPECT_EQ(texts.Status, "Extracting conversations");
    EXPECT_EQ(texts.FileName, std::string(c.progress.FileName));
    // Compared as optionals, so a rate text of "0" would fail where nullopt is expected; 0 and -5
    // frames a second must give no text.
    EXPECT_EQ(texts.FramesPerSecond, c.framesPerSecond);
    EXPECT_EQ(texts.TotalPercent, c.percent);
    EXPECT_EQ(texts.ActiveWriterCount, c.active);
    EXPECT_EQ(texts.MaxWriterCount, c.max);
    EXPECT_EQ(texts.FilesCreated, c.created);
    EXPECT_EQ(texts.TotalFramesRead, c.totalRead);
    EXPECT_EQ(texts.FramesWritten, c.written);
  }
}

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

// Unlike an extraction, these records bring their percent ready made, so it is only held within 0
// to 100: 250 becomes 100. A rate of 0 or -1 gives no text, 999 stays plain and 1'000 becomes
// "1,000".
TEST(RunDetails, EveryOtherTaskShowsItsFileStateRateAndTotal) {
  const struct {
    const char* name;
    TaskProgressRecord progress;
    const char* status;
    Text framesPerSecond;
    std::int32_t percent;
  } cases[] = {
      {"an anonymisation before its first whole second", {ttAnonymize, "/c/a.pcap", 0, 0}, "Anonymizing files",
       std::nullopt, 0},
      {"an edit with its rate", {ttEdit, "/c/b.pcapng", 1'234'567, 40}, "Editing files", "1,234,567", 40},
      {"an anonymisation at a thousand frames a second", {ttAnonymize, "/c/a.pcap", 1'000, 3}, "Anonymizing files",
       "1,000", 3},
      {"a merge below a thousand", {ttMerge, "/c/MergedFile.pcapng", 999, 3}, "Merging files", "999", 3},
      {"a separation done", {ttSeparate, "/c/two.pcapng", 9, 100}, "Separating sections", "9", 100},
      {"a merge names its output", {ttMerge, "/c/MergedFile.pcapng", 75, 12}, "Merging files", "75", 12},
      {"a total out of range stays within the bar", {ttEdit, "/c/b.pcapng", -1, 250}, "Editing files", std::nullopt, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunDetailTexts texts = TaskDetailTextsOf(c.progress);
    EXPECT_EQ(texts.Status, c.status);
    EXPECT_EQ(texts.FileName, std::string(c.progress.FileName));
    EXPECT_EQ(texts.FramesPerSecond, c.framesPerSecond);
    EXPECT_EQ(texts.TotalPercent, c.percent);
    // The extraction's own labels are left as they are.
    EXPECT_EQ(texts.ActiveWriterCount, std::nullopt);
    EXPECT_EQ(texts.MaxWriterCount, std::nullopt);
    EXPECT_EQ(texts.FilesCreated, std::nullopt);
    EXPECT_EQ(texts.TotalFramesRead, std::nullopt);
    EXPECT_EQ(texts.FramesWritten, std::nullopt);
  }
  // The table has no extraction row because that task's texts come from ExtractionDetailTextsOf;
  // only its status wording is checked here.
  EXPECT_EQ(RunStatusText(ttExtract), "Extracting conversations");
}

// The expected totals follow ((position - 1) * 100 + percent) / files, cut to a whole number. File
// 3 of 4 at 99 percent is 299 / 4 = 74.75, so 74. The percent is held within 0 to 100 first: file
// 2 of 4 at 300 counts as 200 / 4 = 50, and at -5 as 100 / 4 = 25. Position 0 and a run of no
// files give 0, and position 5 of 4 stays at 100.
TEST(RunDetails, TheTotalOfARunFileByFileCountsTheFilesDoneAndThePercentOfTheFileInWork) {
  const struct {
    std::int32_t position, files, percent, total;
  } cases[] = {{1, 1, 0, 0},    {1, 1, 57, 57},  {1, 1, 100, 100}, {1, 4, 50, 12},  {2, 4, 0, 25},
               {3, 4, 99, 74},  {4, 4, 100, 100}, {2, 3, 50, 50},  {0, 3, 50, 0},   {1, 0, 50, 0},
               {5, 4, 100, 100}, {2, 4, -5, 25},  {2, 4, 300, 50}};
  for (const auto& c : cases)
    EXPECT_EQ(FileByFileTotalPercent(c.position, c.files, c.percent), c.total)
        << "file " << c.position << " of " << c.files << " at " << c.percent;
}

// Update takes the running frame count and the time, and divides the frames gained since the last
// measure by the whole seconds passed. A call less than a second after that measure repeats the
// last figure.
TEST(RunDetails, TheRateIsMeasuredOverWholeSeconds) {
  using std::chrono::milliseconds;
  // The times are made up and handed in, so the test neither sleeps nor depends on the machine's
  // speed.
  const FrameRate::Clock::time_point start{};
  FrameRate rate;
  rate.Start(start);
  const struct {
    const char* name;
    std::int64_t at;  // milliseconds after the start
    std::uint64_t frames;
    std::int32_t perSecond;
  } steps[] = {
      {"no whole second yet", 999, 5'000, 0},
      {"the first second", 1'000, 6'000, 6'000},
      {"sooner than a second after: the last figure", 1'500, 9'000, 6'000},
      {"two seconds later, in whole seconds", 3'200, 18'000, 6'000},
      {"a slower second", 4'200, 19'000, 1'000},
      {"frames counted back (another file) give no negative rate", 5'200, 10, 0},
  };
  // The steps share one FrameRate, so their order matters. The call at 1'500 ms must not become
  // the new base: at 3'200 ms the measure still runs from 1'000 ms, and 2.2 seconds count as 2, so
  // (18'000 - 6'000) / 2 = 6'000. The last step's count falls from 19'000 to 10, which must give
  // 0.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(rate.Update(step.frames, start + milliseconds(step.at)), step.perSecond);
  }
  // Starting again must drop both the old time and the old count. Measured from 5'200 ms and 10
  // frames, the next call would give 2'990 / 5 = 598 instead of 0.
  rate.Start(start + milliseconds(10'000));
  EXPECT_EQ(rate.Update(3'000, start + milliseconds(10'500)), 0) << "a new measure starts without a figure";
  // The count starts from 0 again: 3'000 frames over one second.
  EXPECT_EQ(rate.Update(3'000, start + milliseconds(11'000)), 3'000);
}

}  // namespace
}  // namespace vvd::desktop
