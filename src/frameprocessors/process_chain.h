#pragma once
// tProcessChain: the stages of one processing chain, owned, and the context every frame
// passes through them in.
//
// Stages are added IN FRONT: the stage added last runs first. The tasks therefore add the
// writer stage first ("Output"), then the stages before it ("FilterSet", ...). When the first
// stage added has no writer and DoNotAddStub is false, a "FrameOutputStub" is appended behind
// it to catch what leaves the chain.
//
// ProcessFrame pushes one frame: the chain's context takes it, the first stage's addFrame
// runs, and whatever the stages did (pass, drop, store, replace) the pass ends with the
// context empty; FrameWasDiscarded then tells whether a stage dropped it. One context is
// reused for every frame, so the shared parse is made at most once per frame and no memory is
// allocated per frame for it (see frame_context.h).
//
// Ending a run: Finish hands every stored frame to its writer and raises what the writer
// raises; then the task flushes and closes the writer, and frees the chain. Destroying the
// chain frees the stages in list order (the first-running stage first, the end stage last);
// a stage still holding frames hands them over then, logging rather than raising an error.
//
// All stages run in the calling thread, one frame at a time; a chain is used by one thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "frameprocessors/frame_context.h"
#include "frameprocessors/frame_processor.h"
#include "loader/raw_frame.h"

namespace vvd {

class tProcessChain {
public:
  tProcessChain();
  ~tProcessChain();
  tProcessChain(const tProcessChain&) = delete;
  tProcessChain& operator=(const tProcessChain&) = delete;

  // Adds a stage in front of the chain (see above) and returns it. A null stage raises
  // InvalidArgumentError.
  tFrameProcessor& AddProcessor(std::unique_ptr<tFrameProcessor> Processor);

  // Pushes the frame through the chain, which owns it from now on. An empty chain or a null
  // frame raises InvalidArgumentError; exceptions of the stages and writers pass through
  // (the frame is freed then).
  void ProcessFrame(std::unique_ptr<tRawFrame> Frame);
  // The same for a chain that ends in a stub: returns the frame that reached the stub (null
  // when a stage dropped it). A chain whose end stage is not a stub raises
  // InvalidArgumentError.
  std::unique_ptr<tRawFrame> ProcessFrameThroughStub(std::unique_ptr<tRawFrame> Frame);
  // Hands the stored frames of every stage to its writer, in run order (see
  // tFrameProcessor::Finish).
  void Finish();

  // Where the context retires the frames the stages replace (tFrameContext::setRetiredFrames).
  void setRetiredFrames(std::vector<std::unique_ptr<tRawFrame>>* Sink) noexcept { context_.setRetiredFrames(Sink); }

  // True after ProcessFrame when a stage dropped the frame.
  bool FrameWasDiscarded() const noexcept { return context_.FrameWasDiscarded(); }
  bool DoNotAddStub() const noexcept { return priv_doNotAddStub_; }
  void setDoNotAddStub(bool Value) noexcept { priv_doNotAddStub_ = Value; }

  tFrameProcessor* FirstProcessor() const noexcept { return priv_firstprocessor_; }
  tFrameProcessor* LastProcessor() const noexcept { return priv_lastprocessor_; }
  // The stages in run order; Index from 1, null outside 1..ProcessorCount.
  std::int32_t ProcessorCount() const noexcept { return static_cast<std::int32_t>(priv_taskprocessorlist_.size()); }
  tFrameProcessor* Processor(std::int32_t Index) const noexcept;

private:
  std::vector<std::unique_ptr<tFrameProcessor>> priv_taskprocessorlist_;  // run order
  tFrameProcessor* priv_firstprocessor_ = nullptr;
  tFrameProcessor* priv_lastprocessor_ = nullptr;
  bool priv_doNotAddStub_ = false;
  tFrameContext context_;
};

}  // namespace vvd
