#pragma once
// The "Output" stage of a merge chain: writes each frame that reaches it at once into the
// writer's output buffer (tPCAPngWriter::WriteFrame), while its bytes are still in the
// processor's cache; the writer hands full buffers to the file on a thread of its own. Each
// frame is written as it came (bytes, interface id); the stage takes its interface's link id
// from the writer, as every output stage does.
//
// Frames that are done with (written, or dropped because the writer holds no interface of
// their id) go to the OnDone handler on the caller's thread, a batch of about 1 MiB at a time:
// the merge hands each back to its input, to be freed on the thread that read it. A frame whose
// interface the writer does not hold is reported when its batch goes to OnDone, as
// tFrameProcessor does (EWriterException 101). A failure of the writer is raised for the frame
// that met it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frameprocessors/frame_processor.h"
#include "loader/pcapng_writer.h"

namespace vvd {

class tMergeWriterStage : public tFrameProcessor {
public:
  // Takes the frames it keeps out of Frames; those left are freed.
  using tFrames = std::vector<std::unique_ptr<tRawFrame>>;
  using tOnDone = std::function<void(tFrames& Frames)>;

  // Written frames go to OnDone at this many frames or bytes of frames, whichever comes first.
  static constexpr std::int32_t kBatchFrames = 10'000;
  static constexpr std::int64_t kBatchBytes = std::int64_t{1} << 20;

  // Writer is borrowed and must outlive the stage; nobody else may use it between the first
  // frame and Finish except through the stage.
  tMergeWriterStage(tPCAPngWriter& Writer, tOnDone OnDone);

  void addFrame(tFrameContext& Context) override;
  // Gives the frames done with to OnDone and reports those dropped. The writer is the caller's
  // until the next frame (to write a block between two frames, say).
  void Finish() override;

private:
  void HandOver();

  tPCAPngWriter* writer_;
  tOnDone onDone_;
  tFrames written_;
  std::int64_t batchBytes_ = 0;
  // Frames dropped since the last hand-over, for OnDone.
  tFrames dropped_;
  // Frames of the batch that the writer has no interface for.
  std::int64_t missing_ = 0;
  std::uint64_t firstMissingFrame_ = 0;
  tFileFrameLocation firstMissingSource_;
  std::uint32_t firstMissingInterface_ = 0;
};

}  // namespace vvd
