/*
 * Tests the base class of the tasks through ProbeTask, which opens its protected progress and
 * error methods to the tests and replaces its clock. Listen collects the percentage events, so a
 * test feeds offsets or frame counts and compares the list; the clock moves only when a test
 * advances it, which makes the frame rates exact. Two further tests cover an abort requested from
 * another thread and the handler that decides whether a frame error ends the work.
 */
#include "tasks/task_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vvd {
namespace {

using namespace std::chrono_literals;

// A task whose clock the test sets and whose progress steps the test calls.
class ProbeTask : public tTaskProcessor {
public:
  ProbeTask() = default;
  // There is no trace file entry: progress by offset is worked out from the file size alone.
  ProbeTask(std::int64_t fileSize) : tTaskProcessor(nullptr, fileSize, tOutputlocation{}) {}

  // Works until asked to abort (or gives up after a long while).
  tTaskErrorCode Execute() override {
    started.store(true);
    // At least 20 seconds in all, then ecSuccess: a lost abort request fails the test instead of
    // hanging it.
    for (int i = 0; i < 20'000; ++i) {
      if (AbortRequested()) return ecAbort;
      std::this_thread::sleep_for(1ms);
    }
    return ecSuccess;
  }

  using tTaskProcessor::ReportFrameError;
  using tTaskProcessor::ResetProgress;
  using tTaskProcessor::UpdateProgressByFrameCount;
  using tTaskProcessor::UpdateProgressByOffset;

  // Records every percentage event.
  void Listen() {
    // The handler keeps a pointer to this task, so the task must stay where it is while events can
    // arrive.
    setOnAdvancePercentageProcessed([this](tTaskProcessor& sender, tTracefileEntry*, std::int32_t percent) {
      EXPECT_EQ(&sender, this);
      events.push_back(percent);
    });
  }

  tClock::time_point clock{};
  std::vector<std::int32_t> events;
  // Atomic because the worker thread sets it while the test thread polls it.
  std::atomic<bool> started{false};

protected:
  tClock::time_point Now() const override { return clock; }
};

struct OffsetCase {
  const char* name;
  std::int64_t fileSize;
  std::vector<std::int64_t> offsets;
  std::vector<std::int32_t> expected;
};

class ProgressByOffset : public ::testing::TestWithParam<OffsetCase> {};

// With 1'000 bytes, offset 9 is 0.9 % and gives no event, 12 gives 1, 18 is still 1 and stays
// silent, and 20 gives 2. Offsets past the end count as 100 once. For the huge file, 2^61 times
// 100 would not fit into 64 bits, yet 50 is expected.
TEST_P(ProgressByOffset, ReportsWholePercentOnlyWhenItGrows) {
  ProbeTask task(GetParam().fileSize);
  task.Listen();
  for (std::int64_t offset : GetParam().offsets) task.UpdateProgressByOffset(offset);
  EXPECT_EQ(task.events, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressByOffset,
    ::testing::Values(OffsetCase{"Steps", 1'000, {9, 12, 18, 20}, {1, 2}},
                      OffsetCase{"EmptyFile", 0, {0, 10}, {}},
                      OffsetCase{"BeyondTheEnd", 1'000, {500, 1'500, 2'000}, {50, 100}},
                      OffsetCase{"NegativeOffset", 1'000, {-5, 10}, {1}},
                      OffsetCase{"HugeFile", std::int64_t{1} << 62, {std::int64_t{1} << 61}, {50}}),
    [](const testing::TestParamInfo<OffsetCase>& param) { return std::string(param.param.name); });

TEST(TaskProcessor, NoHandlerNoProgress) {
  ProbeTask task(1'000);
  task.UpdateProgressByOffset(500);
  task.UpdateProgressByFrameCount(5, 10);
  // Half the file is done, but without a handler the percentage is not even kept.
  EXPECT_EQ(task.PercentageProcessed(), 0);
}

TEST(TaskProcessor, FramesPerSecondOverWholeSeconds) {
  ProbeTask task;
  task.Listen();
  task.UpdateProgressByFrameCount(300, 1'000);  // the interval starts here
  EXPECT_EQ(task.FramesPerSecond(), 0);
  task.clock += 2s;
  task.UpdateProgressByFrameCount(500, 1'000);
  // (500 - 300) frames over 2 seconds.
  EXPECT_EQ(task.FramesPerSecond(), 100);
  EXPECT_EQ(task.PercentageProcessed(), 50);
  // Half a second later: no new figure, the interval goes on from 500 frames.
  task.clock += 500ms;
  task.UpdateProgressByFrameCount(600, 1'000);
  EXPECT_EQ(task.FramesPerSecond(), 100);
  task.clock += 500ms;
  task.UpdateProgressByFrameCount(900, 1'000);
  // (900 - 500) frames over the full second since the last figure. An interval restarted at 600
  // frames would give 600 per second.
  EXPECT_EQ(task.FramesPerSecond(), 400);
  EXPECT_EQ(task.events, (std::vector<std::int32_t>{30, 50, 60, 90}));
}

TEST(TaskProcessor, FrameProgressNeedsAnExpectedCountAndGrowth) {
  ProbeTask task;
  task.Listen();
  task.UpdateProgressByFrameCount(10, 0);
  task.UpdateProgressByFrameCount(15, 1'000);  // 1.5 %
  task.UpdateProgressByFrameCount(19, 1'000);  // 1.9 %
  // 200 % is capped at 100.
  task.UpdateProgressByFrameCount(2'000, 1'000);
  EXPECT_EQ(task.events, (std::vector<std::int32_t>{1, 100}));
  task.ResetProgress();
  EXPECT_EQ(task.PercentageProcessed(), 0);
  task.UpdateProgressByFrameCount(15, 1'000);
  // The last event would still be 100 if the reset had not cleared the percentage already
  // reported.
  EXPECT_EQ(task.events.back(), 1);
}

TEST(TaskProcessor, AbortFromAnotherThread) {
  ProbeTask task;
  tTaskErrorCode result = ecSuccess;
  std::thread worker([&] { result = task.Execute(); });
  while (!task.started.load()) std::this_thread::yield();
  // The wait above ensures that Execute is running, so the request cannot come before the work
  // begins.
  task.RequestAbort();
  worker.join();
  // Reading result needs no lock, because join comes after the worker's write.
  EXPECT_EQ(result, ecAbort);
}

TEST(TaskProcessor, FrameErrorAnswerDecidesAboutAborting) {
  ProbeTask task;
  // Without a handler, a frame error does not stop the work.
  EXPECT_FALSE(task.ReportFrameError(7, ateLoader));
  std::uint64_t seenIndex = 0;
  task.setOnErrorProcessingFrame([&](const tTracefileEntry*, std::uint64_t index, tATErrorLocation where, bool& abort) {
    seenIndex = index;
    abort = where == ateWriter;
  });
  EXPECT_FALSE(task.ReportFrameError(8, ateFrameProcessing));
  EXPECT_TRUE(task.ReportFrameError(9, ateWriter));
  EXPECT_EQ(seenIndex, 9u);
}

}  // namespace
}  // namespace vvd
