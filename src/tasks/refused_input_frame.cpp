#include "tasks/refused_input_frame.h"

namespace vvd {

std::uint64_t RefusedInputFrame(const EWriterException& Failure) noexcept {
  const std::int64_t frame = Failure.SourceFrame().FileFrameIndex;
  return frame > 0 ? static_cast<std::uint64_t>(frame) : 0;
}

std::int32_t RefusedInputFile(const EWriterException& Failure) noexcept {
  return RefusedInputFrame(Failure) > 0 ? Failure.SourceFrame().FileIndex : 0;
}

std::string WithInputFrame(std::string Text, std::uint64_t Frame, const std::string& InputName) {
  if (Frame == 0) return Text;
  return Text + ". Frame " + std::to_string(Frame) + " of \"" + InputName + "\"";
}

}  // namespace vvd
