/*
 * Gives the protocol parsers their shared base: exception-proof entry points, bounded access to
 * the frame's bytes and a list of diagnostic messages. A caller enters through checkIsPlausible()
 * or parse(), which hand over to the subclass's decoding. That decoding takes spans and cursors
 * clipped to the captured bytes, and reports problems through addDiagnosticMsg, whose overloads
 * all end in the one that stores the message. The bytes are borrowed, so the spans and cursors are
 * valid only as long as the frame.
 */
#include "parser/frame_parser.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/errors.h"

namespace vvd {

namespace {

std::span<const std::uint8_t> CapAt4GiB(std::span<const std::uint8_t> data) noexcept {
  // The limit is 0xFFFFFFFE, so FrameLength() can narrow the size to 32 bits without losing any of
  // it.
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;
  return data.size() > kMax ? data.first(kMax) : data;
}

}  // namespace

tFrameParser::tFrameParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset,
                           std::uint32_t wireLength, std::uint64_t frameIndex) noexcept
    : frameData_(CapAt4GiB(frameData)),
      frameOffset_(frameOffset),
      wireLength_(wireLength),
      frameIndex_(frameIndex) {}

bool tFrameParser::checkIsPlausible() noexcept {
  try {
    return doCheckIsPlausible();
  } catch (...) {
    return false;
  }
}

tParseResult tFrameParser::parse() noexcept {
  try {
    return doParse();
  } catch (...) {
    return prFailInvalidValues;
  }
}

std::span<const std::uint8_t> tFrameParser::frameSpan(std::uint64_t offset,
                                                      std::uint64_t length) const noexcept {
  // Checked first so that the subtraction below cannot wrap. Comparing lengths also avoids the sum
  // offset + length, which could overflow: in a 60-byte frame, offset 54 and length 20 give the
  // last 6 bytes.
  if (offset >= frameData_.size()) return {};
  const std::uint64_t available = frameData_.size() - offset;
  return frameData_.subspan(static_cast<std::size_t>(offset),
                            static_cast<std::size_t>(std::min(length, available)));
}

ByteCursor tFrameParser::cursorAt(std::uint64_t offset) const noexcept {
  // An offset equal to the size is allowed: that cursor is empty but has not failed yet.
  if (offset > frameData_.size()) {
    ByteCursor outside;
    outside.skip(1);  // empty and failed
    return outside;
  }
  return ByteCursor(frameData_.subspan(static_cast<std::size_t>(offset)));
}

ByteCursor tFrameParser::sectionCursor(std::uint64_t sectionLength) const noexcept {
  // Unlike cursorAt(), a start beyond the captured bytes gives an empty cursor that is not marked
  // failed until a read.
  return ByteCursor(frameSpan(frameOffset_, sectionLength));
}

void tFrameParser::addDiagnosticMsg(const tDiagnosticMsg& msg) {
  diagnostics_.push_back(msg);
  // Overwrites any index the caller's message carried; a later setFrameIndex() does not change
  // messages already stored.
  diagnostics_.back().frameindex = static_cast<std::int64_t>(frameIndex_);
}

void tFrameParser::addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle) {
  tDiagnosticMsg msg;
  msg.initialize(severity, msgHandle);
  addDiagnosticMsg(msg);
}

void tFrameParser::addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle,
                                    std::string_view param1) {
  tDiagnosticMsg msg;
  msg.initialize(severity, msgHandle, param1);
  addDiagnosticMsg(msg);
}

void tFrameParser::addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle,
                                    std::string_view param1, std::string_view param2) {
  tDiagnosticMsg msg;
  msg.initialize(severity, msgHandle, param1, param2);
  addDiagnosticMsg(msg);
}

void tFrameParser::addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle,
                                    std::string_view param1, std::string_view param2,
                                    std::string_view param3) {
  tDiagnosticMsg msg;
  msg.initialize(severity, msgHandle, param1, param2, param3);
  addDiagnosticMsg(msg);
}

void tFrameParser::addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle,
                                    std::string_view param1, std::string_view param2,
                                    std::string_view param3, std::string_view param4) {
  tDiagnosticMsg msg;
  msg.initialize(severity, msgHandle, param1, param2, param3,
                 param4);
  addDiagnosticMsg(msg);
}

tDiagnosticMsg tFrameParser::getDiagnosticMsg(std::size_t index) const {
  // Index 0 has to be refused here, as index - 1 would wrap around.
  if (index < 1 || index > diagnostics_.size())
    throw RangeError("Error: diagnostic message index out of bounds: " + std::to_string(index) +
                     " (max: " + std::to_string(diagnostics_.size()) + ") (tFrameParser.getDiagnosticMsg)");
  return diagnostics_[index - 1];
}

std::string DiagNumber(std::int64_t value) { return std::to_string(value); }

}  // namespace vvd
