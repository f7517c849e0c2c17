#include "tasks/frame_time_index.h"

#include <algorithm>
#include <tuple>

namespace vvd {

void tFrameTimeIndex::Add(const tRawFrame& Frame) {
  // The instant the file recorded: a reader that moved the time to local time says by how much.
  const std::int64_t shift = Frame.UTCOffset() ? std::int64_t{*Frame.UTCOffset()} * 60 : 0;
  entries_.push_back(
      {Frame.Timestamp().datetime.seconds - shift, Frame.Timestamp().nanoseconds, Frame.FileOffset(), Frame.FileFrameID()});
}

void tFrameTimeIndex::Sort() {
  // The offset breaks ties: records lie in file order.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.seconds, a.nanoseconds, a.offset) < std::tie(b.seconds, b.nanoseconds, b.offset);
  });
}

}  // namespace vvd
