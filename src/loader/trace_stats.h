#pragma once
// Per-file statistics from the frames of a file, one call per frame in file order.
#include <string>

#include "base/base_records.h"

namespace vvd {

class tRawFrame;

// First and last frame time and offset, earliest and latest frame time, minimum and maximum
// wire size, slicing, time order and byte totals. FrameCount is kept by the caller.
void UpdateGeneralTraceStats(tGeneralTraceStats& Stats, const tRawFrame& Frame) noexcept;
// AverageFrameSize = TotalFrameBytes / FrameCount, or 0 without frames; the time span is
// known from now on (every frame was seen).
void FinalizeGeneralTraceStats(tGeneralTraceStats& Stats) noexcept;
// How long the capture lasts: its latest minus its earliest frame time, never negative
// ("hh:mm:ss.nnnnnnnnn"); empty while the span is not known.
std::string CaptureDurationText(const tGeneralTraceStats& Stats);

}  // namespace vvd
