#include "frameprocessors/frame_context.h"

#include <utility>

#include "base/errors.h"

namespace vvd {

namespace {

// How deep a mode decodes: 2, 3, 4 for the layer-limited modes, 5 for everything.
int Depth(tParseProcessMode Mode) noexcept {
  switch (Mode) {
    case ppmUpToLayer2: return 2;
    case ppmUpToLayer3: return 3;
    case ppmUpToLayer4: return 4;
    case ppmParseAll:
    case ppmEdit: return 5;  // the edit mode decodes as far as the full parse, and more
    case ppmSanitize: break;
  }
  return 0;
}

}  // namespace

tFrameContext::tFrameContext() : parse_(std::make_unique<tParseMaster>()) {}

tFrameContext::~tFrameContext() = default;

bool tFrameContext::ParseModeCovers(tParseProcessMode Held, tParseProcessMode Wanted) noexcept {
  if (Held == Wanted) return true;
  if (Held == ppmSanitize || Wanted == ppmSanitize) return false;
  // Only the edit's parse reads the link headers and the mirrors that the others leave as payload.
  if (Wanted == ppmEdit) return false;
  return Depth(Held) >= Depth(Wanted);
}

void tFrameContext::Begin(std::unique_ptr<tRawFrame> Frame) {
  if (!Frame) throw InvalidArgumentError("Error: no frame to process (tFrameContext.Begin)");
  frame_ = std::move(Frame);
  parseValid_ = false;
  discarded_ = false;
}

void tFrameContext::End() noexcept {
  frame_.reset();
  parseValid_ = false;
}

tRawFrame& tFrameContext::Frame() {
  if (!frame_) throw InvalidArgumentError("Error: no frame in the processing chain (tFrameContext.Frame)");
  return *frame_;
}

const tRawFrame& tFrameContext::Frame() const {
  if (!frame_) throw InvalidArgumentError("Error: no frame in the processing chain (tFrameContext.Frame)");
  return *frame_;
}

std::unique_ptr<tRawFrame> tFrameContext::TakeFrame() noexcept {
  parseValid_ = false;
  return std::move(frame_);
}

void tFrameContext::ReplaceFrame(std::unique_ptr<tRawFrame> NewFrame) {
  if (!NewFrame) throw InvalidArgumentError("Error: no frame to replace the frame with (tFrameContext.ReplaceFrame)");
  parseValid_ = false;
  RetireOrFree(frame_, retired_);
  frame_ = std::move(NewFrame);
}

tParseMaster& tFrameContext::Parse(tParseProcessMode Mode) {
  if (!frame_) throw InvalidArgumentError("Error: no frame to parse (tFrameContext.Parse)");
  if (!parseValid_ || !ParseModeCovers(parseMode_, Mode)) {
    parseValid_ = false;
    parse_->parseFrame(*frame_, Mode);
    parseMode_ = Mode;
    parseValid_ = true;
    ++parseCount_;
  }
  return *parse_;
}

void tFrameContext::Discard() noexcept {
  try {
    RetireOrFree(frame_, retired_);
  } catch (...) {
    frame_.reset();  // no room in the sink: freed here
  }
  parseValid_ = false;
  discarded_ = true;
}

}  // namespace vvd
