// The PCAPng reader on arbitrary bytes: header, batches, frames by index and by offset, the
// last frame and the structure scan never crash, never hang and never read outside the file.
// Every frame holds exactly its captured size (at most 65,535 bytes) with nanoseconds below
// 10^9, batches always reach the end, and a frame read by index is the frame the batches gave.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/errors.h"
#include "fuzz_support.h"
#include "loader/pcapng_loader.h"

namespace {

using vvd::fuzz::Check;

void CheckFrame(const vvd::tRawFrame& frame) {
  vvd::fuzz::CheckFrameBasics(frame);
  for (const auto& comment : frame.Commentlist()) Check(comment.size() <= 3 * 65'535);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t knob = size ? data[size - 1] : 0;
  vvd::tPCAPNGLoader loader("input.pcapng", 1);
  loader.setMaxFramesInMem(1 + knob % 4);
  loader.setDoNotAdjustUTCTimeStamps(knob & 0x10);
  loader.setFixLoadErrors(!(knob & 0x20));
  if (!loader.openBytes(vvd::fuzz::InputBytes(data, size))) return 0;
  loader.readTraceFileheader();

  // Batches: every block takes at least 12 bytes, so the batches must end long before.
  std::vector<std::int64_t> offsets;
  for (std::size_t batches = 0; !loader.isEOF(); ++batches) {
    Check(batches <= size / 12 + 2);
    loader.readBatchFromDisk();
    Check(loader.FramesAvailable() <= loader.MaxFramesInMem());
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      auto frame = loader.getRawFrame(i);
      Check(frame != nullptr);
      CheckFrame(*frame);
      Check(frame->FileFrameID() == offsets.size() + 1);
      offsets.push_back(frame->FileOffset());
    }
  }
  Check(loader.TotalFramesRead() == static_cast<std::int64_t>(offsets.size()));
  Check(loader.MessageCount() < 400);

  // Frames by index count as the batches did.
  const auto frames = static_cast<std::int64_t>(offsets.size());
  for (std::int64_t index : {std::int64_t{1}, frames / 2, frames}) {
    if (index < 1 || index > frames) continue;
    auto frame = loader.readSingleFrameFromDisk(index);
    Check(frame != nullptr);
    CheckFrame(*frame);
    Check(frame->FileOffset() == offsets[static_cast<std::size_t>(index - 1)]);
  }
  Check(loader.readSingleFrameFromDisk(frames + 1) == nullptr);
  // A frame at an offset the input chooses, and at each frame's own offset.
  if (size >= 8) {
    const std::int64_t offset = (data[size - 2] << 8 | data[size - 3]) % static_cast<std::int64_t>(size);
    try {
      if (auto frame = loader.readSingleFrameByOffset(offset, 1)) CheckFrame(*frame);
    } catch (const vvd::IOError&) {
    }
  }
  for (std::int64_t offset : offsets) {
    auto frame = loader.readSingleFrameByOffset(offset, 1);
    Check(frame != nullptr);
    CheckFrame(*frame);
  }
  if (auto last = loader.readLastFrameFromDisk()) CheckFrame(*last);
  const vvd::tPCAPNGStatistic statistic = loader.readFileStatistics();
  Check(statistic.BlockChain.size() <= size / 12 + 1);
  loader.closeFile();
  return 0;
}
