/*
 * Builds a new raw frame from given bytes and a model frame's details, and splits a time stamp
 * into the day, microsecond and nanosecond parts that the frame's creation takes.
 */
#include "anonymization/derived_frame.h"

#include <algorithm>

#include "base/date_time.h"

namespace vvd {

tTimingDetails TimingOfTimeStamp(const tFrameTimeStamp& stamp) noexcept {
  constexpr std::int64_t kDay = DateTime::kSecondsPerDay;
  const std::int64_t seconds = stamp.datetime.seconds;
  // Rounds down to midnight for times before 1970 too: -1 gives day start -86400, so the time
  // within the day is 86399 seconds and not negative.
  const std::int64_t dayStart = (seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay)) * kDay;
  const std::int64_t nanoseconds = std::clamp<std::int64_t>(stamp.nanoseconds, 0, 999'999'999);
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{dayStart};
  // Microseconds since midnight; the rest below a microsecond goes to NanoTicks. 1,234,567 ns adds
  // 1,234 here and leaves 567 there.
  timing.TraceTicks = (seconds - dayStart) * 1'000'000 + nanoseconds / 1'000;
  timing.NanoTicks = static_cast<std::uint16_t>(nanoseconds % 1'000);
  return timing;
}

std::unique_ptr<tRawFrame> DerivedFrame(const tRawFrame& Model, std::span<const std::uint8_t> bytes,
                                        std::uint32_t wireSize, const tFrameTimeStamp& stamp,
                                        const tFileFrameLocation& position, bool keepComments) {
  tWireDetails wire;
  wire.LinkType = Model.LinkType();
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = std::max(wireSize, wire.CaptureSize);
  wire.InterfaceID = Model.InterfaceID();
  wire.LinkID = Model.InterfaceLinkID();
  wire.Dropped = Model.DropCount();
  wire.FrameFlags = Model.FrameFlags();
  wire.FrameType = Model.FrameFileType();
  auto frame = tRawFrame::Create(TimingOfTimeStamp(stamp), wire, position, bytes, false, Model.UTCOffset());
  frame->setInterfaceLinkID(Model.InterfaceLinkID());
  if (keepComments) frame->Commentlist() = Model.Commentlist();
  return frame;
}

}  // namespace vvd
