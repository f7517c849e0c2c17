#include "base/diagnostic_tally.h"

#include "base/formatting.h"

namespace vvd {

namespace {

// The kind of a message: its number and its parameters (the text is made of nothing else).
bool SameKind(const tDiagnosticMsg& a, const tDiagnosticMsg& b) noexcept {
  return a.id == b.id && a.param1 == b.param1 && a.param2 == b.param2 && a.param3 == b.param3 && a.param4 == b.param4;
}

// "4,000 frames (#12, #13, #14, #15, #16, ...)"; "1 frame (#12)".
std::string FramesText(const tDiagnosticCount& Count, std::string_view Noun) {
  std::string text = FormatThousands(Count.Frames);
  text += Count.Frames == 1 ? " frame" : " frames";
  text += Noun;
  text += " (";
  bool first = true;
  for (const std::int64_t frame : Count.Listed()) {
    if (!first) text += ", ";
    first = false;
    text += '#';
    text += std::to_string(frame);
  }
  if (Count.Frames > static_cast<std::int64_t>(Count.Listed().size())) text += ", ...";
  text += ')';
  return text;
}

}  // namespace

void tDiagnosticCount::Count(std::int64_t Frame) noexcept {
  if (Frames > 0 && lastFrame_ == Frame) return;
  ++Frames;
  lastFrame_ = Frame;
  if (listed_ < kFirstFrames) FirstFrames[listed_++] = Frame;
}

void tDiagnosticTally::Add(const tDiagnosticMsg& Message) {
  for (tDiagnosticCount& kind : kinds_) {
    if (SameKind(kind.Message, Message)) {
      kind.Count(Message.frameindex);
      return;
    }
  }
  if (kinds_.size() < kMaxKinds) {
    tDiagnosticCount& kind = kinds_.emplace_back();
    kind.Message = Message;
    kind.Count(Message.frameindex);
    return;
  }
  others_.Count(Message.frameindex);
}

void tDiagnosticTally::clear() noexcept {
  kinds_ = {};
  others_ = tDiagnosticCount{};
}

std::vector<std::string> tDiagnosticTally::Lines(std::string_view FileName) const {
  // The message first: a file's name (with its folder) is long and the same on every line.
  const std::string file = " in \"" + std::string(FileName) + "\"";
  std::vector<std::string> lines;
  lines.reserve(kinds_.size() + 1);
  for (const tDiagnosticCount& kind : kinds_) lines.push_back(kind.Message.DisplayText() + ": " + FramesText(kind, "") + file);
  if (others_.Frames > 0)
    lines.push_back(
        FramesText(others_, others_.Frames == 1 ? " with a further diagnostic" : " with further diagnostics") + file);
  return lines;
}

}  // namespace vvd
