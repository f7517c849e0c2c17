#include "storage/simple_frame_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/errors.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

using test::MakeTestFrame;

// The frame indices of the storage, in storage order.
std::vector<std::uint64_t> Order(const tSimpleFrameStorage& storage) {
  std::vector<std::uint64_t> order;
  for (std::int64_t i = 1; i <= storage.Count(); ++i) order.push_back(storage.getFrame(i)->FileFrameID());
  return order;
}

struct OrderCase {
  bool sortByTime;
  std::vector<std::uint64_t> expected;  // frame indices; frame n arrives n-th
};

class StorageOrder : public ::testing::TestWithParam<OrderCase> {};

// Frames 1..4 arrive with times 5, 3, 4, 3 seconds.
TEST_P(StorageOrder, KeepsTimeOrderWithEqualTimesInArrivalOrder) {
  tSimpleFrameStorage storage(true);
  storage.setSortByTime(GetParam().sortByTime);
  const std::int64_t times[] = {5, 3, 4, 3};
  for (std::uint64_t n = 1; n <= 4; ++n) storage.AddFrame(MakeTestFrame(n, 1'700'000'000 + times[n - 1]));
  EXPECT_EQ(Order(storage), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StorageOrder,
                         ::testing::Values(OrderCase{true, {2, 4, 3, 1}}, OrderCase{false, {1, 2, 3, 4}}));

TEST(SimpleFrameStorage, TimeOrderComparesNanoseconds) {
  tSimpleFrameStorage storage(true);
  storage.setSortByTime(true);
  for (auto [index, nanos] : {std::pair{1, 500}, {2, 100}, {3, 999'999'999}, {4, 100}}) {
    test::TestFrameSpec spec;
    spec.frameIndex = static_cast<std::uint64_t>(index);
    spec.nanoseconds = nanos;
    storage.AddFrame(MakeTestFrame(spec));
  }
  EXPECT_EQ(Order(storage), (std::vector<std::uint64_t>{2, 4, 1, 3}));
}

TEST(SimpleFrameStorage, PositionsOutsideTheListGiveNothingAndChangeNothing) {
  tSimpleFrameStorage storage(true);
  EXPECT_EQ(storage.getFirst(), nullptr);
  for (std::uint64_t n = 1; n <= 3; ++n) storage.AddFrame(MakeTestFrame(n));
  EXPECT_EQ(storage.getFrame(0), nullptr);
  EXPECT_EQ(storage.getFrame(4), nullptr);
  storage.DeleteFrame(0);
  storage.DeleteFrame(4);
  EXPECT_EQ(Order(storage), (std::vector<std::uint64_t>{1, 2, 3}));
  storage.DeleteFrame(2);
  EXPECT_EQ(Order(storage), (std::vector<std::uint64_t>{1, 3}));
}

TEST(SimpleFrameStorage, WalksFirstToLast) {
  tSimpleFrameStorage storage(true);
  for (std::uint64_t n = 1; n <= 3; ++n) storage.AddFrame(MakeTestFrame(n));
  std::vector<std::uint64_t> walked;
  for (tRawFrame* frame = storage.getFirst(); frame != nullptr; frame = storage.getNext()) walked.push_back(frame->FileFrameID());
  EXPECT_EQ(walked, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(storage.getNext(), nullptr);
  EXPECT_EQ(storage.getFirst()->FileFrameID(), 1u);
}

// Under the address sanitizer a storage that freed borrowed frames fails here.
TEST(SimpleFrameStorage, BorrowedFramesOutliveDeleteClearAndTheStorage) {
  std::vector<std::unique_ptr<tRawFrame>> frames;
  for (std::uint64_t n = 1; n <= 4; ++n) frames.push_back(MakeTestFrame(n));
  {
    tSimpleFrameStorage storage(false);
    for (auto& frame : frames) storage.AddFrame(*frame);
    storage.DeleteFrame(1);
    EXPECT_EQ(storage.getFrame(1), frames[1].get());
    storage.Clear();
    EXPECT_EQ(storage.Count(), 0);
    storage.AddFrame(*frames[3]);
  }
  for (std::uint64_t n = 1; n <= 4; ++n) EXPECT_EQ(frames[n - 1]->FileFrameID(), n);
}

TEST(SimpleFrameStorage, RefusesNullFramesAndMixedOwnership) {
  tSimpleFrameStorage owning(true);
  tSimpleFrameStorage borrowing(false);
  auto frame = MakeTestFrame(1);
  EXPECT_THROW(owning.AddFrame(std::unique_ptr<tRawFrame>{}), InvalidArgumentError);
  EXPECT_THROW(owning.AddFrame(*frame), InvalidArgumentError);
  EXPECT_THROW(borrowing.AddFrame(MakeTestFrame(2)), InvalidArgumentError);
  std::vector<std::unique_ptr<tRawFrame>> taken;
  EXPECT_THROW(borrowing.TakeAll(taken), InvalidArgumentError);
  EXPECT_EQ(owning.Count() + borrowing.Count(), 0);
}

TEST(SimpleFrameStorage, TakeAllMovesTheFramesInStorageOrder) {
  tSimpleFrameStorage storage(true);
  storage.setSortByTime(true);
  storage.AddFrame(MakeTestFrame(1, 1'700'000'002));
  storage.AddFrame(MakeTestFrame(2, 1'700'000'001));
  std::vector<std::unique_ptr<tRawFrame>> taken;
  taken.push_back(MakeTestFrame(9));
  storage.TakeAll(taken);
  EXPECT_EQ(storage.Count(), 0);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[1]->FileFrameID(), 2u);
  EXPECT_EQ(taken[2]->FileFrameID(), 1u);
}

}  // namespace
}  // namespace vvd
