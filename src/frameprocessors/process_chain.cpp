/*
 * Links stages into a chain and drives one frame at a time through it. The list owns the stages,
 * while plain pointers join each one to the next and mark both ends. A pass fills the shared
 * context, calls the first stage only, since the others are reached through the links, and then
 * empties the context.
 */
#include "frameprocessors/process_chain.h"

#include <utility>

#include "base/errors.h"

namespace vvd {

namespace {

// Ends the context's pass however the stages left it, also when one of them raised.
class tPassEnd {
public:
  explicit tPassEnd(tFrameContext& Context) : context_(Context) {}
  ~tPassEnd() { context_.End(); }
  tPassEnd(const tPassEnd&) = delete;
  tPassEnd& operator=(const tPassEnd&) = delete;

private:
  tFrameContext& context_;
};

}  // namespace

tProcessChain::tProcessChain() = default;

tProcessChain::~tProcessChain() {
  // List order: the first-running stage first, the end stage (the writer's) last.
  for (auto& processor : priv_taskprocessorlist_) processor.reset();
}

tFrameProcessor& tProcessChain::AddProcessor(std::unique_ptr<tFrameProcessor> Processor) {
  if (!Processor) throw InvalidArgumentError("Error: no stage to add (tProcessChain.AddProcessor)");
  // Taken before the move empties Processor; the stage itself stays where it is on the heap, so
  // the links hold when the list grows.
  tFrameProcessor& added = *Processor;
  if (priv_firstprocessor_ != nullptr) {
    added.setNextProcessor(priv_firstprocessor_);
    priv_taskprocessorlist_.insert(priv_taskprocessorlist_.begin(), std::move(Processor));
    priv_firstprocessor_ = &added;
    return added;
  }
  priv_taskprocessorlist_.push_back(std::move(Processor));
  priv_firstprocessor_ = &added;
  // Reached for the first stage added only, so setDoNotAddStub has no effect after that and the
  // end stage stays the same. Adding a writer and then a filter gives filter, writer; starting
  // with a stage that has no writer gives that stage, stub.
  if (added.TraceWriter() != nullptr || priv_doNotAddStub_) {
    priv_lastprocessor_ = &added;
    return added;
  }
  auto stub = std::make_unique<tFrameProcessorStub>();
  added.setNextProcessor(stub.get());
  priv_lastprocessor_ = stub.get();
  priv_taskprocessorlist_.push_back(std::move(stub));
  return added;
}

void tProcessChain::ProcessFrame(std::unique_ptr<tRawFrame> Frame) {
  if (priv_firstprocessor_ == nullptr) throw InvalidArgumentError("Error: the chain has no stage (tProcessChain.ProcessFrame)");
  context_.Begin(std::move(Frame));
  // Declared after Begin and before addFrame, so the context is emptied on return and on an
  // exception, but not when Begin itself raises.
  tPassEnd end(context_);
  priv_firstprocessor_->addFrame(context_);
}

std::unique_ptr<tRawFrame> tProcessChain::ProcessFrameThroughStub(std::unique_ptr<tRawFrame> Frame) {
  auto* stub = dynamic_cast<tFrameProcessorStub*>(priv_lastprocessor_);
  if (stub == nullptr)
    throw InvalidArgumentError("Error: the chain does not end in a stub (tProcessChain.ProcessFrameThroughStub)");
  stub->TakeOutputFrame().reset();  // a frame an earlier ProcessFrame left there is not this one
  ProcessFrame(std::move(Frame));
  // The pass has ended by now, so this returns what the stub kept beyond the context's End.
  return stub->TakeOutputFrame();
}

void tProcessChain::Finish() {
  for (auto& processor : priv_taskprocessorlist_) processor->Finish();
}

tFrameProcessor* tProcessChain::Processor(std::int32_t Index) const noexcept {
  if (Index < 1 || Index > ProcessorCount()) return nullptr;
  return priv_taskprocessorlist_[static_cast<std::size_t>(Index - 1)].get();
}

}  // namespace vvd
