// The Sniffer CAP reader on arbitrary bytes: no crash, no hang, no read outside the file, and
// batch and single-frame reading agree on every frame.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "loader/sniffer_cap_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  using fuzz::Check;
  tCAPLoader loader("input.cap", 1);
  loader.setMaxFramesInMem(static_cast<std::int64_t>(size % 4) + 1);
  loader.setUTCDelta(static_cast<std::int32_t>(size % 3) - 1);
  fuzz::CheckSnifferBatchesAndSingleFrames(loader, data, size, 40, [&](const tRawFrame& frame) {
    Check(frame.FileOffset() >= 128 && static_cast<std::uint64_t>(frame.FileOffset()) + 40 + frame.FrameSize() <= size);
    Check(frame.InterfaceID() < static_cast<std::uint32_t>(loader.CaptureInterfaces().Count()));
  });
  return 0;
}
