// The Sniffer ENC reader on arbitrary bytes: no crash, no hang, no read outside the file, and
// batch and single-frame reading agree on every frame.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "loader/sniffer_enc_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  using fuzz::Check;
  tENCLoader loader("input.enc", 1);
  loader.setMaxFramesInMem(static_cast<std::int64_t>(size % 4) + 1);
  fuzz::CheckSnifferBatchesAndSingleFrames(loader, data, size, 20, [&](const tRawFrame& frame) {
    Check(static_cast<std::uint64_t>(frame.FileOffset()) >= loader.FirstRecordOffset() &&
          static_cast<std::uint64_t>(frame.FileOffset()) + 20 + frame.FrameSize() <= size);
    Check(frame.InterfaceID() == 0 && !frame.UTCOffset());
  });
  return 0;
}
