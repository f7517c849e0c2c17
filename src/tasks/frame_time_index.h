#pragma once
// The frames of a file in time order without holding them: one small entry per frame (its
// instant, where its record starts and its index in the file), sorted, so that a task can read
// the frames back by offset in that order. Memory grows with the number of frames, not with
// their bytes.
#include <cstdint>
#include <vector>

#include "loader/raw_frame.h"

namespace vvd {

class tFrameTimeIndex {
public:
  struct Entry {
    std::int64_t seconds = 0;      // UTC
    std::int32_t nanoseconds = 0;
    std::int64_t offset = 0;       // where the frame's record starts in its file
    std::uint64_t frameIndex = 0;  // its index in the file
  };

  // Notes a frame read from the file.
  void Add(const tRawFrame& Frame);
  // Orders the entries by time; frames of equal time keep their order in the file.
  void Sort();

  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  std::size_t Count() const noexcept { return entries_.size(); }

private:
  std::vector<Entry> entries_;
};

}  // namespace vvd
