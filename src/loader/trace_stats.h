#pragma once
// Per-file statistics from the frames of a file, one call per frame in file order.
#include "base/base_records.h"

namespace vvd {

class tRawFrame;

// First and last frame time and offset, minimum and maximum wire size, slicing, time order
// and byte totals. FrameCount is kept by the caller.
void UpdateGeneralTraceStats(tGeneralTraceStats& Stats, const tRawFrame& Frame) noexcept;
// AverageFrameSize = TotalFrameBytes / FrameCount, or 0 without frames.
void FinalizeGeneralTraceStats(tGeneralTraceStats& Stats) noexcept;

}  // namespace vvd
