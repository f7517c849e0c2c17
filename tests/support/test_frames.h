#pragma once
// Frames made by hand for tests of everything above the loaders (storage, processing chains,
// tasks). Header only: a test program that includes it links the loader library.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "loader/raw_frame.h"

namespace vvd::test {

struct TestFrameSpec {
  std::uint64_t frameIndex = 1;  // position in its file: tells frames apart
  std::int64_t seconds = 1'700'000'000;
  std::int32_t nanoseconds = 0;
  std::uint32_t interfaceID = 0;
  std::uint32_t linkType = 1;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(60, 0xAB);
};

inline std::unique_ptr<tRawFrame> MakeTestFrame(const TestFrameSpec& spec) {
  tTimingDetails timing;
  const std::int64_t day = spec.seconds / DateTime::kSecondsPerDay;
  timing.AbsoluteTime = DateTime{day * DateTime::kSecondsPerDay};
  timing.TraceTicks = (spec.seconds - day * DateTime::kSecondsPerDay) * 1'000'000 + spec.nanoseconds / 1'000;
  timing.NanoTicks = static_cast<std::uint16_t>(spec.nanoseconds % 1'000);
  tWireDetails wire;
  wire.LinkType = spec.linkType;
  wire.CaptureSize = static_cast<std::uint32_t>(spec.bytes.size());
  wire.WireSize = wire.CaptureSize;
  wire.InterfaceID = spec.interfaceID;
  tFileFrameLocation position;
  position.initialize(1, static_cast<std::int64_t>(spec.frameIndex), 0);
  return tRawFrame::Create(timing, wire, position, std::span<const std::uint8_t>(spec.bytes));
}

// A frame told apart by its index, at a time of whole seconds.
inline std::unique_ptr<tRawFrame> MakeTestFrame(std::uint64_t frameIndex, std::int64_t seconds = 1'700'000'000) {
  TestFrameSpec spec;
  spec.frameIndex = frameIndex;
  spec.seconds = seconds;
  return MakeTestFrame(spec);
}

}  // namespace vvd::test
