// The PCAPng reader on arbitrary bytes: header, batches, frames by index and by offset, the
// last frame and the structure scan never crash, never hang and never read outside the file.
// Every frame holds exactly its captured size (at most 65,535 bytes) with nanoseconds below
// 10^9, batches always reach the end, and a frame read by index is the frame the batches gave.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/errors.h"
#include "loader/pcapng_loader.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The input written to one in-memory file, which the reader maps.
const std::string& InputFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("pcapng_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Require(fd >= 0);
  Require(::ftruncate(fd, 0) == 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  return path;
}

void CheckFrame(const vvd::tRawFrame& frame) {
  Require(frame.FrameSize() <= vvd::tRawFrame::kMaxCaptureSize);
  Require(frame.Bytes().size() == frame.FrameSize());
  Require(frame.Timestamp().nanoseconds >= 0 && frame.Timestamp().nanoseconds < 1'000'000'000);
  for (const auto& comment : frame.Commentlist()) Require(comment.size() <= 3 * 65'535);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputFile(data, size);
  const std::uint8_t knob = size ? data[size - 1] : 0;
  vvd::tPCAPNGLoader loader(path, 1);
  loader.setMaxFramesInMem(1 + knob % 4);
  loader.setDoNotAdjustUTCTimeStamps(knob & 0x10);
  loader.setFixLoadErrors(!(knob & 0x20));
  if (!loader.openFile()) return 0;
  loader.readTraceFileheader();

  // Batches: every block takes at least 12 bytes, so the batches must end long before.
  std::vector<std::int64_t> offsets;
  for (std::size_t batches = 0; !loader.isEOF(); ++batches) {
    Require(batches <= size / 12 + 2);
    loader.readBatchFromDisk();
    Require(loader.FramesAvailable() <= loader.MaxFramesInMem());
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      auto frame = loader.getRawFrame(i);
      Require(frame != nullptr);
      CheckFrame(*frame);
      Require(frame->FileFrameID() == offsets.size() + 1);
      offsets.push_back(frame->FileOffset());
    }
  }
  Require(loader.TotalFramesRead() == static_cast<std::int64_t>(offsets.size()));
  Require(loader.MessageCount() < 400);

  // Frames by index count as the batches did.
  const auto frames = static_cast<std::int64_t>(offsets.size());
  for (std::int64_t index : {std::int64_t{1}, frames / 2, frames}) {
    if (index < 1 || index > frames) continue;
    auto frame = loader.readSingleFrameFromDisk(index);
    Require(frame != nullptr);
    CheckFrame(*frame);
    Require(frame->FileOffset() == offsets[static_cast<std::size_t>(index - 1)]);
  }
  Require(loader.readSingleFrameFromDisk(frames + 1) == nullptr);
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
    Require(frame != nullptr);
    CheckFrame(*frame);
  }
  if (auto last = loader.readLastFrameFromDisk()) CheckFrame(*last);
  const vvd::tPCAPNGStatistic statistic = loader.readFileStatistics();
  Require(statistic.BlockChain.size() <= size / 12 + 1);
  loader.closeFile();
  return 0;
}
