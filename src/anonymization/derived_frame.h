#pragma once
// New frames made from an existing one's bytes after anonymisation: they keep the model's link
// type, interface, flags, drop count, record kind, UTC offset and interface link, and take the
// time stamp, sizes, position and comments their maker gives.
#include <cstdint>
#include <memory>
#include <span>

#include "base/base_records.h"
#include "base/frame_time_stamp.h"
#include "loader/raw_frame.h"

namespace vvd {

// Timing details that give a frame exactly this time stamp.
tTimingDetails TimingOfTimeStamp(const tFrameTimeStamp& stamp) noexcept;

// A wire size below the captured size is raised to it. keepComments copies the model's
// comment lines.
std::unique_ptr<tRawFrame> DerivedFrame(const tRawFrame& Model, std::span<const std::uint8_t> bytes,
                                        std::uint32_t wireSize, const tFrameTimeStamp& stamp,
                                        const tFileFrameLocation& position, bool keepComments);

}  // namespace vvd
