// The Sniffer CAP reader on arbitrary bytes: no crash, no hang, no read outside the file, and
// batch and single-frame reading agree on every frame.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "loader/sniffer_cap_loader.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as a file: one in-memory file, rewritten for every input (the reader maps files).
const std::string& InputPath(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("sniffer_cap_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Check(fd >= 0);
  Check(::ftruncate(fd, 0) == 0);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    Check(n > 0);
    written += static_cast<std::size_t>(n);
  }
  return path;
}

struct Seen {
  std::int64_t offset;
  std::uint64_t index;
  std::uint32_t captured;
  std::uint32_t crc;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  tCAPLoader loader(InputPath(data, size), 1);
  loader.setMaxFramesInMem(static_cast<std::int64_t>(size % 4) + 1);
  loader.setUTCDelta(static_cast<std::int32_t>(size % 3) - 1);
  if (!loader.openFile()) return 0;
  try {
    loader.readTraceFileheader();
  } catch (const IOError&) {
    Check(loader.Status() != lsSuccess && !loader.HeaderRead());
    return 0;
  }
  // After the header nothing throws: damage ends a batch with a message.
  std::vector<Seen> seen;
  {
    // Every batch but the last holds frames, so the batches are bounded by the records.
    for (std::size_t batches = 0; !loader.isEOF(); ++batches) {
      Check(batches <= size / 40 + 2);
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
        const auto frame = loader.getRawFrame(i);
        Check(frame != nullptr);
        Check(frame->FrameSize() <= tRawFrame::kMaxCaptureSize);
        Check(frame->Bytes().size() == frame->FrameSize());
        Check(frame->FileOffset() >= 128 && static_cast<std::uint64_t>(frame->FileOffset()) + 40 + frame->FrameSize() <= size);
        Check(frame->InterfaceID() < static_cast<std::uint32_t>(loader.CaptureInterfaces().Count()));
        Check(frame->Timestamp().nanoseconds < 1'000'000'000);
        seen.push_back({frame->FileOffset(), frame->FileFrameID(), frame->FrameSize(), frame->CRC32()});
        Check(frame->FileFrameID() == seen.size());
      }
    }
  }
  // Single frames by index and by offset are the batch's frames.
  for (std::size_t n = 0; n < seen.size() && n < 8; ++n) {
    const Seen& expected = seen[seen.size() - 1 - n];
    const auto byIndex = loader.readSingleFrameFromDisk(static_cast<std::int64_t>(expected.index));
    Check(byIndex != nullptr);
    Check(byIndex->FileOffset() == expected.offset && byIndex->FrameSize() == expected.captured &&
          byIndex->CRC32() == expected.crc);
    const auto byOffset = loader.readSingleFrameByOffset(expected.offset, static_cast<std::int64_t>(expected.index));
    Check(byOffset != nullptr && byOffset->isEqualTo(*byIndex));
  }
  Check(loader.readSingleFrameFromDisk(static_cast<std::int64_t>(seen.size()) + 1) == nullptr || loader.ReadFailed() ||
        loader.Status() == lsIncompleteFile);
  loader.closeFile();
  return 0;
}
