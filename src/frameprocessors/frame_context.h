#pragma once
// tFrameContext: one frame on its way through a processing chain, with the one parse of it
// that every stage shares.
//
// The chain owns one context and reuses it for every frame: ProcessFrame puts the frame in
// (Begin), each stage works on Frame() and asks Parse() for the decoded layers, and the pass
// ends when a stage stores, hands on, keeps or drops the frame. Rules every stage follows:
//
// - The frame belongs to the context while it passes. A stage that keeps it beyond its own
//   turn takes it out with TakeFrame(); a stage that makes a changed frame puts the new one in
//   with ReplaceFrame(), which frees the old one. Nothing else copies a frame: a stage that
//   does not change a frame leaves it in place, and the next stage sees the same object with
//   the same parse.
// - The parse is made once, by the first stage that asks, and reused by every later stage
//   until the frame changes. It points into the frame's bytes, so it is forgotten whenever the
//   frame is replaced or taken out; a stage never keeps a pointer or reference to it (or to
//   its parsers) beyond its turn. A stage that changed something the parse depends on without
//   replacing the frame calls ForgetParse().
// - Parse(Mode) gives a parse that decodes at least what Mode asks for: a held parse made in a
//   deeper mode is reused (the full parse serves the layer-limited modes, layer 4 serves
//   layers 3 and 2, layer 3 serves layer 2); otherwise the frame is parsed again in Mode. The
//   sanitising mode, which stops early on purpose, is served only by itself; the edit's mode,
//   which decodes more than the full parse (link headers and mirrors the others leave as
//   payload), serves every other mode and is served only by itself.
//
// The parse master is allocated once with the context and rebuilt in place for every frame,
// so the per-frame path allocates nothing for its parse.
#include <memory>
#include <utility>
#include <vector>

#include "loader/raw_frame.h"
#include "parser/parse_master.h"

namespace vvd {

// Lets Frame go: a frame that borrows its bytes (one a reader made) is moved to Sink when one
// is given, for its owner to free on the thread that read it; any other frame is freed.
inline void RetireOrFree(std::unique_ptr<tRawFrame>& Frame, std::vector<std::unique_ptr<tRawFrame>>* Sink) {
  if (Sink != nullptr && Frame && Frame->BorrowsBytes())
    Sink->push_back(std::move(Frame));
  else
    Frame.reset();
}

class tFrameContext {
public:
  tFrameContext();
  ~tFrameContext();
  tFrameContext(const tFrameContext&) = delete;
  tFrameContext& operator=(const tFrameContext&) = delete;

  // Starts the pass of a frame: the context takes it, holds no parse and is not discarded.
  // A frame still held from an earlier pass is freed. A null frame raises
  // InvalidArgumentError.
  void Begin(std::unique_ptr<tRawFrame> Frame);
  // Ends a pass: frees a frame still held and forgets the parse.
  void End() noexcept;

  bool HasFrame() const noexcept { return frame_ != nullptr; }
  // The frame of the pass; raises InvalidArgumentError when none is held.
  tRawFrame& Frame();
  const tRawFrame& Frame() const;
  // Takes the frame out of the pass (the parse is forgotten); null when none is held.
  std::unique_ptr<tRawFrame> TakeFrame() noexcept;
  // Puts a changed frame in place of the held one, which is freed (or retired, see below);
  // the parse is forgotten, so the next stage that asks parses the new bytes. A null frame
  // raises InvalidArgumentError.
  void ReplaceFrame(std::unique_ptr<tRawFrame> NewFrame);
  // When set, a replaced or dropped frame that borrows its bytes (one a reader made) is moved
  // to Sink instead of being freed, so that its owner frees it on the thread that read it (see
  // tBatchReaderThread::Recycle). Null, the default: freed at once. Sink must outlive its use.
  void setRetiredFrames(std::vector<std::unique_ptr<tRawFrame>>* Sink) noexcept { retired_ = Sink; }

  // The shared parse of the frame in a mode that decodes at least what Mode asks for (see
  // above); parsed now when needed. Valid until the frame is replaced or taken out, or
  // ForgetParse. Raises InvalidArgumentError when no frame is held.
  tParseMaster& Parse(tParseProcessMode Mode);
  bool HasParse() const noexcept { return parseValid_; }
  // The mode of the held parse; meaningful only while HasParse().
  tParseProcessMode ParseMode() const noexcept { return parseMode_; }
  void ForgetParse() noexcept { parseValid_ = false; }
  // How many times this context parsed a frame (for checks that a frame is parsed once).
  std::int64_t ParseCount() const noexcept { return parseCount_; }

  // True once a stage dropped the frame of this pass (cleared by Begin).
  bool FrameWasDiscarded() const noexcept { return discarded_; }
  // Drops the held frame: it is freed (or retired, see above), the parse forgotten and
  // FrameWasDiscarded set.
  void Discard() noexcept;

  // True when a parse made in mode Held decodes everything a parse in mode Wanted would.
  static bool ParseModeCovers(tParseProcessMode Held, tParseProcessMode Wanted) noexcept;

private:
  std::unique_ptr<tRawFrame> frame_;
  std::unique_ptr<tParseMaster> parse_;
  std::vector<std::unique_ptr<tRawFrame>>* retired_ = nullptr;
  tParseProcessMode parseMode_ = ppmParseAll;
  bool parseValid_ = false;
  bool discarded_ = false;
  std::int64_t parseCount_ = 0;
};

}  // namespace vvd
