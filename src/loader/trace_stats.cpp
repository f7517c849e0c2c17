#include "loader/trace_stats.h"

#include <limits>

#include "loader/raw_frame.h"

namespace vvd {

void UpdateGeneralTraceStats(tGeneralTraceStats& Stats, const tRawFrame& Frame) noexcept {
  const bool first = Stats.FirstFrameOffset == 0;
  if (first) {
    Stats.FirstFrameTime = Frame.Timestamp();
    Stats.FirstFrameOffset = static_cast<std::uint64_t>(Frame.FileOffset());
  }
  if (Frame.FileFrameID() > 1 && Frame.Timestamp() < Stats.LastFrameTime) {
    Stats.TimeOrderCorrect = false;
    ++Stats.OutOfTimeFrames;
  }
  Stats.LastFrameTime = Frame.Timestamp();
  Stats.LastFrameOffset = static_cast<std::uint64_t>(Frame.FileOffset());
  if (const tFrameTimeStamp& time = Frame.Timestamp(); time != tFrameTimeStamp{}) {
    const bool none = Stats.LatestFrameTime == tFrameTimeStamp{};
    if (none || time < Stats.EarliestFrameTime) Stats.EarliestFrameTime = time;
    if (none || Stats.LatestFrameTime < time) Stats.LatestFrameTime = time;
  }

  const auto wire = static_cast<std::int32_t>(
      std::min<std::uint32_t>(Frame.WireSize(), static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
  const auto captured = static_cast<std::int32_t>(Frame.FrameSize());
  Stats.UpdateFrameSizes(wire, first);

  if (Frame.FrameSize() < Frame.WireSize()) {
    if (!Stats.isSliced) {
      Stats.isSliced = true;
      Stats.SliceSizeConstant = true;
      Stats.SliceSize = captured;
    } else if (captured != Stats.SliceSize) {
      Stats.SliceSizeConstant = false;
      Stats.SliceSize = 0;
    }
  } else if (Stats.isSliced && wire > Stats.SliceSize) {
    Stats.SliceSizeConstant = false;
  }
  Stats.TotalWireBytes += Frame.WireSize();
  Stats.TotalFrameBytes += Frame.FrameSize();
}

void FinalizeGeneralTraceStats(tGeneralTraceStats& Stats) noexcept {
  Stats.AverageFrameSize =
      Stats.FrameCount < 1 ? 0 : static_cast<std::int32_t>(Stats.TotalFrameBytes / Stats.FrameCount);
  Stats.TimeSpanKnown = true;
}

std::string CaptureDurationText(const tGeneralTraceStats& Stats) {
  if (!Stats.TimeSpanKnown) return {};
  return FrameDeltaText(Stats.LatestFrameTime, Stats.EarliestFrameTime);
}

}  // namespace vvd
