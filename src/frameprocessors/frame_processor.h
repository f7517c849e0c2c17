#pragma once
// tFrameProcessor: one stage of a processing chain (tProcessChain), and the base of every
// stage (filter, metadata, multi-file writer, edit stages). A plain tFrameProcessor created
// with a writer is the "Output" stage at the end of the extraction, merge and edit chains.
//
// A frame reaches a stage through addFrame(Context) (tFrameContext: the frame of the pass and
// its shared parse; read its rules). The push step of every stage:
//   1. the frame's time stamp widens the stage's time range; FramesProcessed grows;
//   2. GetProcessedFrame(Context), the stage's own work, says fvPassOn or fvDrop;
//   3. fvDrop: the frame is discarded (OnFrameDiscard fires, the frame is freed, the chain's
//      FrameWasDiscarded is set) unless the stage took it out of the context itself;
//   4. fvPassOn with a next stage: the next stage's addFrame gets the same context, so the
//      frame and its parse go on as they are (unless the stage replaced the frame);
//   5. else with a writer: the frame is stored and the stored frames are handed to the writer
//      as soon as MaxFrameCountBeforeWrite of them are waiting;
//   6. else OnFrameProcessed, when assigned, takes the frame; without it the frame is
//      discarded and Error "FrameProcessor failed: no target for frame ("<name>")" raised.
// Exceptions of GetProcessedFrame, of later stages and of the writer pass to the caller.
//
// Writing a subclass: override GetProcessedFrame. Read Context.Frame() and Context.Parse(mode);
// to change a frame build the new one and Context.ReplaceFrame() it (never copy a frame you do
// not change), or, when the change only cuts bytes out, cut them out of the frame where it
// stands (tRawFrame::EraseBytes) and Context.ForgetParse(); count FramesPassed/FramesFiltered
// with CountPassed/CountFiltered; report problems through ReportProcessingError. A stage that
// passes on a frame that holds what it is meant to edit (a tag inside a tunnel, a header it
// cannot take out) counts it with CountFrameLeft and names what such frames keep (KeptPart):
// the owner tells the user how many frames it left, and why. A stage that
// consumes frames itself (the multi-file writer) overrides addFrame and takes the frame with
// Context.TakeFrame().
//
// The writer is not owned: its creator opens it, writes its section and interface blocks
// before the first frame, and after the chain is done (Finish) flushes, closes and frees it;
// it must outlive the stage.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/frame_time_stamp.h"
#include "frameprocessors/frame_context.h"
#include "loader/pcapng_writer.h"
#include "loader/raw_frame.h"
#include "storage/simple_frame_storage.h"

namespace vvd {

class tFrameProcessor;

// What a stage's GetProcessedFrame decided about the frame of the context.
enum class tFrameVerdict : std::uint8_t { fvPassOn, fvDrop };
using enum tFrameVerdict;

// A stage reports a problem with a frame.
using tOnProcessingError = std::function<void(tFrameProcessor& Sender, const std::string& ErrorMessage)>;
// A frame left a stage that has neither a next stage nor a writer; the handler owns it now.
using tOnFrameProcessed = std::function<void(tFrameProcessor& Sender, std::unique_ptr<tRawFrame> Frame)>;
// The frame is about to be freed because a stage dropped it.
using tOnFrameDiscard = std::function<void(tFrameProcessor& Sender, const tRawFrame& Frame)>;

class tFrameProcessor {
public:
  // What the extraction and merge "Output" stages and every stage without a writer use; the
  // edit task's "Writer" stage uses 5,000.
  static constexpr std::int32_t kDefaultMaxFrameCountBeforeWrite = 10'000;

  // A stage named Name. With a writer it stores the frames that leave it and hands them to
  // the writer in batches of MaxFrameCountBeforeWrite (at least 1).
  explicit tFrameProcessor(std::string Name, tPCAPngWriter* TraceWriter = nullptr,
                           std::int32_t MaxFrameCountBeforeWrite = kDefaultMaxFrameCountBeforeWrite);
  // Hands frames still stored to the writer, as Finish does; an error is logged, not raised
  // (call Finish first to see it).
  virtual ~tFrameProcessor();
  tFrameProcessor(const tFrameProcessor&) = delete;
  tFrameProcessor& operator=(const tFrameProcessor&) = delete;

  // The push step (see above). The context must hold a frame.
  virtual void addFrame(tFrameContext& Context);
  // Hands every stored frame to the writer now. Raises the writer's errors, and
  // EWriterException 101 after handing over the others when stored frames name an interface
  // the writer does not hold (those frames are dropped: they cannot be written).
  virtual void Finish();

  tFrameProcessor* NextProcessor() const noexcept { return priv_nextprocessor_; }
  void setNextProcessor(tFrameProcessor* Value) noexcept { priv_nextprocessor_ = Value; }
  // Frames waiting for the writer; null for a stage without a writer.
  tSimpleFrameStorage* FrameStorage() const noexcept { return priv_framestorage_.get(); }
  tPCAPngWriter* TraceWriter() const noexcept { return priv_tracewriter_; }
  std::int32_t MaxFrameCountBeforeWrite() const noexcept { return priv_maxframecount_; }

  const std::string& ProcessorName() const noexcept { return prot_processorname; }
  // Position in the chain, from 1, for owners that number their stages; 0 otherwise.
  std::int32_t ChainIndex() const noexcept { return prot_chainindex; }
  void setChainIndex(std::int32_t Value) noexcept { prot_chainindex = Value; }
  std::int64_t FramesProcessed() const noexcept { return prot_framesprocessed; }
  std::int64_t FramesPassed() const noexcept { return prot_framespassed; }
  std::int64_t FramesFiltered() const noexcept { return prot_framesfiltered; }
  // Earliest and latest time stamp of the frames that entered the stage; zero before the
  // first.
  const tFrameTimeStamp& LowestTimestamp() const noexcept { return prot_lowesttimestamp; }
  const tFrameTimeStamp& HighestTimestamp() const noexcept { return prot_highesttimestamp; }

  // Frames the stage was meant to edit and passed on as they were: one text per reason, in the
  // order the reasons were first met: "1 frame kept its VLAN tags: inside a tunnel", "3 frames
  // kept their MPLS shims: ..."; none when the stage left no frame.
  std::vector<std::string> FramesLeftTexts() const;

  void setOnProcessingError(tOnProcessingError Handler) { prot_OnProcessingError = std::move(Handler); }
  void setOnFrameProcessed(tOnFrameProcessed Handler) { prot_OnFrameProcessed = std::move(Handler); }
  void setOnFrameDiscard(tOnFrameDiscard Handler) { prot_OnFrameDiscard = std::move(Handler); }

protected:
  // The stage's work on the context's frame. The base passes every frame on unchanged.
  virtual tFrameVerdict GetProcessedFrame(tFrameContext& Context);

  // Drops the context's frame: OnFrameDiscard fires, the frame is freed, the parse forgotten
  // and the chain learns that the frame was discarded. Nothing happens without a frame.
  void DiscardFrame(tFrameContext& Context);
  // Hands the stored frames to the writer (see Finish).
  void WriteStoredFrames();
  void UpdateTimestampRange(const tRawFrame& Frame) noexcept;
  void CountPassed() noexcept { ++prot_framespassed; }
  void CountFiltered() noexcept { ++prot_framesfiltered; }
  // Calls OnProcessingError when assigned.
  void ReportProcessingError(const std::string& ErrorMessage);
  // Counts the frame of this pass as left for Reason (a text that lives as long as the
  // program). Allocates only for a reason not met before.
  void CountFrameLeft(std::string_view Reason);
  // What a frame the stage leaves keeps, for FramesLeftTexts ("VLAN tags"); stages that count
  // frames name it.
  virtual std::string_view KeptPart() const noexcept { return "what the stage removes"; }

  std::string prot_processorname;
  std::int32_t prot_chainindex = 0;
  std::int64_t prot_framesprocessed = 0;
  std::int64_t prot_framespassed = 0;
  std::int64_t prot_framesfiltered = 0;
  tFrameTimeStamp prot_lowesttimestamp{};
  tFrameTimeStamp prot_highesttimestamp{};
  tOnProcessingError prot_OnProcessingError;
  tOnFrameProcessed prot_OnFrameProcessed;
  tOnFrameDiscard prot_OnFrameDiscard;

private:
  tFrameProcessor* priv_nextprocessor_ = nullptr;
  std::unique_ptr<tSimpleFrameStorage> priv_framestorage_;
  tPCAPngWriter* priv_tracewriter_ = nullptr;
  std::int32_t priv_maxframecount_;
  bool haveTimestamps_ = false;
  // The frames of one hand-over, kept to reuse its capacity.
  std::vector<std::unique_ptr<tRawFrame>> handOver_;
  // Frames the stage left (see FramesLeftTexts), by reason.
  struct tFramesLeft {
    std::string_view Reason;
    std::int64_t Count = 0;
  };
  std::vector<tFramesLeft> framesLeft_;
};

// The end stage "FrameOutputStub" of a chain whose stages keep no writer: it keeps the last
// frame that reached it (freeing the one before) and passes it nowhere.
class tFrameProcessorStub : public tFrameProcessor {
public:
  static constexpr const char* kName = "FrameOutputStub";

  tFrameProcessorStub();

  void addFrame(tFrameContext& Context) override;

  // The last frame that reached the stub, still owned by it; null when none or taken.
  const tRawFrame* OutputFrame() const noexcept { return priv_outputframe_.get(); }
  std::unique_ptr<tRawFrame> TakeOutputFrame() noexcept { return std::move(priv_outputframe_); }

private:
  std::unique_ptr<tRawFrame> priv_outputframe_;
};

}  // namespace vvd
