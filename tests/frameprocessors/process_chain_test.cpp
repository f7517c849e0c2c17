/*
 * Exercises the chain that carries frames through a row of processing stages, and also single
 * stages used without a chain. AddProcessor puts each new stage in front, so the stage added first
 * runs last; it either stores frames for a writer or is followed by a stub that holds the frame
 * for the caller. A context owns the frame on its way, together with a parse that later stages
 * reuse until the frame is replaced. Stored frames reach the writer when a batch is full, when
 * Finish is called or when the stage is freed, so results are read from the output file after
 * that.
 */
#include "frameprocessors/process_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "frameprocessors/chain_test_support.h"

namespace vvd {
namespace {

using test::LambdaStage;
using test::NumberedFrame;
using test::OutputFile;
using test::TempDir;
using Log = std::vector<std::string>;

TEST(ProcessChain, StagesRunInReverseOrderOfAddingAndAreFreedInListOrder) {
  // Lives outside the block because the stages still write to it while the chain frees them.
  Log log;
  {
    tProcessChain chain;
    chain.AddProcessor(std::make_unique<LambdaStage>("A", nullptr, &log));
    chain.AddProcessor(std::make_unique<LambdaStage>("B", nullptr, &log));
    chain.AddProcessor(std::make_unique<LambdaStage>("C", nullptr, &log));
    EXPECT_EQ(chain.FirstProcessor()->ProcessorName(), "C");
    chain.ProcessFrame(NumberedFrame(1));
    EXPECT_EQ(log, (Log{"run C", "run B", "run A"}));
    log.clear();
  }
  EXPECT_EQ(log, (Log{"free C", "free B", "free A"}));
}

// Whether the stage added first has a writer and whether stubs are turned off, with the outcome
// expected. Either of the two is enough to leave out the stub.
struct StubCase {
  const char* name;
  bool firstHasWriter;
  bool doNotAddStub;
  bool expectStub;
};

class StubRule : public ::testing::TestWithParam<StubCase> {};

TEST_P(StubRule, AStubEndsAChainWhoseFirstStageKeepsNoWriter) {
  TempDir dir;
  OutputFile output(dir);
  tProcessChain chain;
  // Set before the first AddProcessor: once both stages are in, the stub is already part of the
  // count checked below.
  chain.setDoNotAddStub(GetParam().doNotAddStub);
  chain.AddProcessor(
      std::make_unique<LambdaStage>("First", nullptr, nullptr, GetParam().firstHasWriter ? &output.writer() : nullptr));
  chain.AddProcessor(std::make_unique<LambdaStage>("Second", nullptr));
  // Two stages are added, so a count of 3 means that the chain has put a stub behind them.
  ASSERT_EQ(chain.ProcessorCount(), GetParam().expectStub ? 3 : 2);
  EXPECT_EQ(chain.LastProcessor()->ProcessorName(), GetParam().expectStub ? "FrameOutputStub" : "First");
  // Positions count from 1 in running order, so the last position equals the count, and the stage
  // added last is at 1.
  EXPECT_EQ(chain.Processor(chain.ProcessorCount()), chain.LastProcessor());
  EXPECT_EQ(chain.Processor(1)->ProcessorName(), "Second");
}

INSTANTIATE_TEST_SUITE_P(Cases, StubRule,
                         ::testing::Values(StubCase{"NoWriter", false, false, true}, StubCase{"Writer", true, false, false},
                                           StubCase{"DoNotAddStub", false, true, false}),
                         [](const testing::TestParamInfo<StubCase>& param) { return std::string(param.param.name); });

TEST(ProcessChain, AStubHandsBackTheSameFrameOrNothingWhenDropped) {
  tProcessChain chain;
  chain.AddProcessor(std::make_unique<LambdaStage>(
      "DropEven", [](tFrameContext& context) { return context.Frame().FileFrameID() % 2 == 0 ? fvDrop : fvPassOn; }));
  auto frame = NumberedFrame(1);
  const tRawFrame* pushed = frame.get();
  auto out = chain.ProcessFrameThroughStub(std::move(frame));
  EXPECT_EQ(out.get(), pushed);  // passed on, never copied
  EXPECT_FALSE(chain.FrameWasDiscarded());
  // Nobody takes frame 3 out of the stub. The next call drops frame 2 and must return null, so a
  // frame left over from an earlier call must not be handed out in its place.
  chain.ProcessFrame(NumberedFrame(3));  // left in the stub
  EXPECT_EQ(chain.ProcessFrameThroughStub(NumberedFrame(2)), nullptr);
  EXPECT_TRUE(chain.FrameWasDiscarded());
}

TEST(ProcessChain, ProcessFrameThroughStubNeedsAStub) {
  tProcessChain chain;
  chain.setDoNotAddStub(true);
  // With stubs turned off nothing holds the frame at the end of the chain, so there is nothing to
  // give back and the call is refused.
  chain.AddProcessor(std::make_unique<LambdaStage>("Only", nullptr));
  EXPECT_THROW(chain.ProcessFrameThroughStub(NumberedFrame(1)), InvalidArgumentError);
}

TEST(ProcessChain, EmptyChainAndNullFrameAreRefused) {
  tProcessChain chain;
  EXPECT_THROW(chain.ProcessFrame(NumberedFrame(1)), InvalidArgumentError);
  EXPECT_THROW(chain.AddProcessor(nullptr), InvalidArgumentError);
  chain.AddProcessor(std::make_unique<LambdaStage>("A", nullptr));
  EXPECT_THROW(chain.ProcessFrame(nullptr), InvalidArgumentError);
}

// The writer stage hands its frames over when 10,000 are stored; one more stays stored until
// the stage is freed.
class OutputBatches : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(OutputBatches, HandsFramesToTheWriterInBatchesAndTheRestWhenFreed) {
  const std::uint64_t total = GetParam();
  TempDir dir;
  OutputFile output(dir);
  {
    tProcessChain chain;
    auto& stage = chain.AddProcessor(std::make_unique<tFrameProcessor>("Output", &output.writer()));
    for (std::uint64_t n = 1; n <= total; ++n) chain.ProcessFrame(NumberedFrame(n));
    // With 10,000 frames the storage has just been emptied and holds 0; with 10,001 it holds the
    // one that came after the batch.
    EXPECT_EQ(stage.FrameStorage()->Count(), static_cast<std::int64_t>(total - 10'000));
    // A frame handed over is either written already or still in the writer's memory. How they
    // divide is left open, so just the sum is checked.
    EXPECT_EQ(output.writer().FramesWritten() + output.writer().FramesInMem(), 10'000);
    EXPECT_EQ(stage.FramesProcessed(), static_cast<std::int64_t>(total));
  }
  const auto numbers = output.CloseAndRead();
  ASSERT_EQ(numbers.size(), total);
  // Stops at the first wrong number; otherwise one shift in the order could report thousands of
  // failures.
  for (std::uint64_t n = 1; n <= total; ++n) ASSERT_EQ(numbers[n - 1], n);
}

INSTANTIATE_TEST_SUITE_P(Counts, OutputBatches, ::testing::Values(10'000u, 10'001u));

TEST(ProcessChain, TheWriterStageStoresThePushedFrameItself) {
  TempDir dir;
  OutputFile output(dir);
  tProcessChain chain;
  auto& stage = chain.AddProcessor(std::make_unique<tFrameProcessor>("Output", &output.writer()));
  // Added last and therefore run first: the frame has been parsed by another stage before it is
  // stored, and the stored frame is still the pushed object.
  chain.AddProcessor(std::make_unique<LambdaStage>("Look", [](tFrameContext& context) {
    context.Parse(ppmParseAll);
    return fvPassOn;
  }));
  auto frame = NumberedFrame(1);
  const tRawFrame* pushed = frame.get();
  chain.ProcessFrame(std::move(frame));
  EXPECT_EQ(stage.FrameStorage()->getFrame(1), pushed);
}

TEST(ProcessChain, FinishHandsOverWhatIsStoredAndRaisesWriterErrors) {
  TempDir dir;
  OutputFile output(dir);
  tProcessChain chain;
  chain.AddProcessor(std::make_unique<tFrameProcessor>("Output", &output.writer(), 5'000));
  for (std::uint64_t n = 1; n <= 3; ++n) chain.ProcessFrame(NumberedFrame(n));
  // Three frames do not fill a batch, so it is this call that moves them to the writer and empties
  // the storage.
  chain.Finish();
  EXPECT_EQ(chain.FirstProcessor()->FrameStorage()->Count(), 0);
  EXPECT_EQ(output.CloseAndRead(), (std::vector<std::uint64_t>{1, 2, 3}));
}

// A frame naming an interface the output file lacks cannot be written: the others are, and
// the caller gets a writer error naming the first such frame.
TEST(ProcessChain, FramesOfAMissingInterfaceAreReportedAndTheOthersWritten) {
  TempDir dir;
  OutputFile output(dir);
  tProcessChain chain;
  chain.AddProcessor(std::make_unique<tFrameProcessor>("Output", &output.writer()));
  // Frames 2 and 4 name interfaces 3 and 7, which the output file does not have. The error gives 2
  // as the index of the first one and speaks of two frames.
  const std::uint32_t interfaces[] = {0, 3, 0, 7};
  for (std::uint64_t n = 1; n <= 4; ++n) chain.ProcessFrame(NumberedFrame(n, interfaces[n - 1]));
  try {
    chain.Finish();
    FAIL() << "no writer error";
  } catch (const EWriterException& error) {
    EXPECT_EQ(error.MessageID(), MSG_WRITER_INTERFACE_UNDEFINED);
    EXPECT_EQ(error.FrameIndex(), 2);
    EXPECT_NE(std::string(error.what()).find("2 frame(s)"), std::string::npos) << error.what();
  }
  // The storage is emptied even though Finish has thrown, so the frames are not handed over a
  // second time when the stage is freed.
  EXPECT_EQ(chain.FirstProcessor()->FrameStorage()->Count(), 0);
  EXPECT_EQ(output.CloseAndRead(), (std::vector<std::uint64_t>{1, 3}));
}

TEST(ProcessChain, ADroppedFrameIsDiscardedAndNeverStored) {
  TempDir dir;
  OutputFile output(dir);
  tProcessChain chain;
  auto& writerStage = chain.AddProcessor(std::make_unique<tFrameProcessor>("Output", &output.writer()));
  auto& filter = chain.AddProcessor(std::make_unique<LambdaStage>(
      "FilterSet", [](tFrameContext& context) { return context.Frame().FileFrameID() == 2 ? fvDrop : fvPassOn; }));
  std::vector<std::uint64_t> discarded;
  // The handler gets the stage that dropped the frame and can still read the frame.
  filter.setOnFrameDiscard([&](tFrameProcessor& sender, const tRawFrame& frame) {
    EXPECT_EQ(&sender, &filter);
    discarded.push_back(frame.FileFrameID());
  });
  std::vector<bool> wasDiscarded;
  for (std::uint64_t n = 1; n <= 3; ++n) {
    chain.ProcessFrame(NumberedFrame(n));
    // Tells about the latest frame alone: it is true after frame 2 and false again after frame 3.
    wasDiscarded.push_back(chain.FrameWasDiscarded());
  }
  EXPECT_EQ(discarded, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(wasDiscarded, (std::vector<bool>{false, true, false}));
  // Frame 2 was dropped by the stage in front, so the writer stage has counted just frames 1 and
  // 3.
  EXPECT_EQ(writerStage.FramesProcessed(), 2);
  chain.Finish();
  EXPECT_EQ(output.CloseAndRead(), (std::vector<std::uint64_t>{1, 3}));
}

// What the second stage found on arrival. The frame is not owned and is gone once the chain is
// freed, so its address is good for comparing and not for reading.
struct SeenByNext {
  bool hadParse = false;
  const tRawFrame* frame = nullptr;
};

// "Change" works on the frame and replaces it or not; "Next" notes what reaches it.
SeenByNext RunChangeThenNext(bool replace, std::int64_t& parses) {
  SeenByNext seen;
  tProcessChain chain;
  // Added first and so run second, behind "Change".
  chain.AddProcessor(std::make_unique<LambdaStage>("Next", [&](tFrameContext& context) {
    // Must be read before the Parse call below, which would create a parse if none had come along.
    seen.hadParse = context.HasParse();
    seen.frame = &context.Frame();
    context.Parse(ppmParseAll);
    parses = context.ParseCount();
    return fvPassOn;
  }));
  chain.AddProcessor(std::make_unique<LambdaStage>("Change", [replace](tFrameContext& context) {
    context.Parse(ppmParseAll);
    // The copy has the same content, yet replacing the frame drops the parse, because that belongs
    // to the old object. The next stage then has to parse again, which gives a count of 2 instead
    // of 1.
    if (replace) context.ReplaceFrame(std::make_unique<tRawFrame>(context.Frame()));
    return fvPassOn;
  }));
  auto frame = NumberedFrame(1);
  const tRawFrame* pushed = frame.get();
  chain.ProcessFrame(std::move(frame));
  if (!replace) {
    EXPECT_EQ(seen.frame, pushed);
  }
  return seen;
}

TEST(ProcessChain, AnUnchangedFrameReachesTheNextStageWithItsParse) {
  std::int64_t parses = 0;
  const SeenByNext seen = RunChangeThenNext(false, parses);
  EXPECT_TRUE(seen.hadParse);
  EXPECT_EQ(parses, 1);
}

TEST(ProcessChain, AChangedFrameReachesTheNextStageWithoutAParse) {
  std::int64_t parses = 0;
  const SeenByNext seen = RunChangeThenNext(true, parses);
  EXPECT_FALSE(seen.hadParse);
  EXPECT_EQ(parses, 2);
}

TEST(FrameProcessor, ABareStageHandsTheFrameToOnFrameProcessed) {
  tFrameProcessor bare("Bare");
  std::unique_ptr<tRawFrame> received;
  // The handler receives ownership. Taking the frame leaves the context empty, as checked at the
  // end.
  bare.setOnFrameProcessed([&](tFrameProcessor& sender, std::unique_ptr<tRawFrame> frame) {
    EXPECT_EQ(&sender, &bare);
    received = std::move(frame);
  });
  tFrameContext context;
  auto frame = NumberedFrame(5);
  const tRawFrame* pushed = frame.get();
  // Puts the frame into the context by hand, as there is no chain here to do it.
  context.Begin(std::move(frame));
  EXPECT_NO_THROW(bare.addFrame(context));
  EXPECT_EQ(received.get(), pushed);
  EXPECT_FALSE(context.HasFrame());
}

TEST(FrameProcessor, ABareStageWithoutHandlerDiscardsTheFrameAndNamesItself) {
  tFrameProcessor bare("Bare");
  int discards = 0;
  // Without a writer, a next stage or a handler for processed frames, the frame has nowhere to go.
  // The discard is reported once before the error reaches the caller, and the context no longer
  // holds the frame.
  bare.setOnFrameDiscard([&](tFrameProcessor&, const tRawFrame& frame) {
    EXPECT_EQ(frame.FileFrameID(), 5u);
    ++discards;
  });
  tFrameContext context;
  context.Begin(NumberedFrame(5));
  try {
    bare.addFrame(context);
    FAIL() << "no exception";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "FrameProcessor failed: no target for frame (\"Bare\")");
  }
  EXPECT_EQ(discards, 1);
  EXPECT_FALSE(context.HasFrame());
  EXPECT_TRUE(context.FrameWasDiscarded());
}

TEST(ProcessChain, AStageExceptionReachesTheCallerAndTheChainGoesOn) {
  Log log;
  tProcessChain chain;
  chain.AddProcessor(std::make_unique<LambdaStage>("After", nullptr, &log));
  chain.AddProcessor(std::make_unique<LambdaStage>("Fails", [](tFrameContext& context) -> tFrameVerdict {
    if (context.Frame().FileFrameID() == 1) throw std::runtime_error("bad frame");
    return fvPassOn;
  }));
  EXPECT_THROW(chain.ProcessFrame(NumberedFrame(1)), std::runtime_error);
  chain.ProcessFrame(NumberedFrame(2));
  // "After" runs behind "Fails", so frame 1 never reached it and the single entry comes from frame
  // 2. The exception has not left the chain unusable.
  EXPECT_EQ(log, (Log{"run After"}));
}

TEST(FrameProcessor, KeepsTheTimeRangeOfItsFrames) {
  tProcessChain chain;
  auto& stage = chain.AddProcessor(std::make_unique<LambdaStage>("Range", nullptr));
  // The times are out of order and include 0, which has to count as a real time and not as "not
  // set". After 20 starts the range, 0 lowers it, 30 raises it and 10 falls inside.
  for (std::int64_t seconds : {20, 0, 30, 10}) chain.ProcessFrame(test::MakeTestFrame(1, seconds));
  EXPECT_EQ(stage.LowestTimestamp().datetime.seconds, 0);
  EXPECT_EQ(stage.HighestTimestamp().datetime.seconds, 30);
  EXPECT_EQ(stage.FramesProcessed(), 4);
}

}  // namespace
}  // namespace vvd
