// Format detection and the loader factory on a real file: the input is written to a file of the
// run (no extension: the name never decides) and read as the programs read captures, through
// the file's window. The format detected from the file is the one its first bytes give, the
// factory makes a reader exactly for a known format, and that reader gives what a reader of the
// same bytes in memory gives: the same frames (offset, size, time, contents), the same end and
// the same damage; the frame walk of the programs gives them too. The input's last byte picks
// batches of 3 frames or of 10,000, small or large batch sizes in bytes, and the walk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fuzz_support.h"
#include "loader/capture_frame_walk.h"
#include "loader/format_detection.h"
#include "loader/loader_factory.h"

namespace {

using namespace vvd;
using fuzz::Check;

struct Frame {
  std::int64_t offset;
  std::uint64_t index;
  std::uint32_t size;
  std::uint32_t crc;
  std::int64_t seconds;
  std::int64_t nanoseconds;
  bool operator==(const Frame&) const = default;
};

struct Reading {
  bool opened = false;
  bool headerRead = false;
  std::vector<Frame> frames;
  tLoaderStatus status = lsUnknown;
  bool damageFails = false;
  bool readFailed = false;
  std::int64_t totalFrames = 0;
  bool operator==(const Reading&) const = default;
};

Reading ReadAll(tTraceLoader& loader, bool fromFile, const tSharedBytes& bytes, std::uint8_t knob) {
  Reading reading;
  loader.setMaxFramesInMem((knob & 1) != 0 ? 3 : 10'000);
  loader.setMaxBatchBytes((knob & 2) != 0 ? 512 : std::int64_t{1} << 20);
  reading.opened = fromFile ? loader.openFile() : loader.openBytes(bytes);
  if (!reading.opened) return reading;
  try {
    loader.readTraceFileheader();
  } catch (const IOError&) {
    reading.status = loader.Status();
    return reading;
  }
  reading.headerRead = true;
  // Every record takes at least 8 bytes, so a reader that keeps going must stop long before.
  for (std::size_t batches = 0; !loader.isEOF(); ++batches) {
    Check(batches <= bytes.size() / 8 + 2);
    loader.readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      const auto frame = loader.getRawFrame(i);
      Check(frame != nullptr);
      fuzz::CheckFrameBasics(*frame);
      reading.frames.push_back({frame->FileOffset(), frame->FileFrameID(), frame->FrameSize(), frame->CRC32(),
                                frame->Timestamp().datetime.seconds, frame->Timestamp().nanoseconds});
    }
  }
  reading.status = loader.Status();
  reading.damageFails = loader.DamageFailsFile();
  reading.readFailed = loader.ReadFailed();
  reading.totalFrames = loader.TotalFramesRead();
  // The last frame once more, alone.
  if (!reading.frames.empty()) {
    const Frame& last = reading.frames.back();
    const auto again = loader.readSingleFrameFromDisk(static_cast<std::int64_t>(last.index));
    if (again != nullptr) Check(again->FileOffset() == last.offset && again->CRC32() == last.crc);
  }
  loader.closeFile();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteRunFile("input", data, size);
  const std::uint8_t knob = size != 0 ? data[size - 1] : 0;
  const tCaptureFileType type = GetCaptureFileType(path);
  Check(type == DetectCaptureFileType(std::span<const std::uint8_t>(data, std::min(size, kCaptureSignatureBytes))));

  std::unique_ptr<tTraceLoader> fromFile = CreateTraceLoader(path, 1, cfUnknown);
  Check((fromFile != nullptr) == (FindCaptureFormat(type) != nullptr));
  if (!fromFile) {
    Check(!ForEachCaptureFrame(path, [](const tRawFrame&) {}));
    return 0;
  }
  std::unique_ptr<tTraceLoader> inMemory = CreateTraceLoader(path, 1, type);
  Check(inMemory != nullptr);
  const tSharedBytes bytes = fuzz::InputBytes(data, size);
  const Reading file = ReadAll(*fromFile, true, bytes, knob);
  const Reading memory = ReadAll(*inMemory, false, bytes, knob);
  Check(file.opened);
  Check(file == memory);

  // The walk the programs and tests use gives the same frames (for half the inputs: a reader of
  // a file costs its window's blocks, which the sanitizers make the dearest part of the run).
  if ((knob & 4) != 0 && file.headerRead && !file.readFailed) {
    std::size_t walked = 0;
    try {
      Check(ForEachCaptureFrame(path, [&](const tRawFrame& frame) {
        Check(walked < file.frames.size() && frame.CRC32() == file.frames[walked].crc);
        ++walked;
      }));
      Check(walked == file.frames.size());
    } catch (const IOError&) {
    }
  }
  return 0;
}
