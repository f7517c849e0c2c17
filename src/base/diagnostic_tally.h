#pragma once
// tDiagnosticTally: the diagnostics of one file's frames, gathered while the file is read and
// reported once at the end of the read instead of once per frame. A capture of a million
// frames that each raise the same diagnostic gives one entry: the message, how many frames
// raised it and the first few of them (as the readers count their repeated messages).
//
// Memory stays bounded whatever the file: at most kMaxKinds different messages are kept (a
// message's kind is its catalogue number with its parameters, i.e. its text), each with a count
// and kFirstFrames frame numbers; the frames of messages that find no room are counted together.
// Adding a message of a kind already kept allocates nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostics.h"

namespace vvd {

// Frames that raised one kind of message.
struct tDiagnosticCount {
  static constexpr std::size_t kFirstFrames = 5;

  tDiagnosticMsg Message;  // the first message of the kind (unused for the others' count)
  std::int64_t Frames = 0;  // frames that raised it, each counted once
  std::array<std::int64_t, kFirstFrames> FirstFrames{};

  // The first frames, in the order they came (at most kFirstFrames).
  std::span<const std::int64_t> Listed() const noexcept {
    return std::span<const std::int64_t>(FirstFrames).first(listed_);
  }
  // Counts Frame unless it is the frame counted last (a frame that raises the same message
  // twice counts once: frames come in file order).
  void Count(std::int64_t Frame) noexcept;

private:
  std::size_t listed_ = 0;
  std::int64_t lastFrame_ = 0;
};

class tDiagnosticTally {
public:
  // Different messages kept per file; the frames of further ones are counted together.
  static constexpr std::size_t kMaxKinds = 20;

  // Counts the frame of Message (its frameindex) under the message's kind.
  void Add(const tDiagnosticMsg& Message);
  void Add(const tDiagnosticMsgList& Messages) {
    for (const tDiagnosticMsg& message : Messages) Add(message);
  }
  // Forgets everything (and gives the memory back): a new read starts.
  void clear() noexcept;
  bool empty() const noexcept { return kinds_.empty(); }

  // The kinds in the order their first frame came.
  const std::vector<tDiagnosticCount>& Kinds() const noexcept { return kinds_; }
  // Frames whose message was of none of the kinds kept (Frames 0 while there is room).
  const tDiagnosticCount& Others() const noexcept { return others_; }

  // The report of a file, one line per kind, then one for the others:
  //   "<text>: 4,000 frames (#12, #13, #14, #15, #16, ...) in \"/data/a.pcap\""
  //   "1 frame with a further diagnostic (#700) in \"/data/a.pcap\""
  // The count has thousands separators; "..." ends the list when more frames than it shows
  // raised the message.
  std::vector<std::string> Lines(std::string_view FileName) const;

private:
  std::vector<tDiagnosticCount> kinds_;
  tDiagnosticCount others_;
};

}  // namespace vvd
