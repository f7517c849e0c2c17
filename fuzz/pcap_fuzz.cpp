// The PCAP reader on arbitrary bytes: header, batches and single-frame reads never crash, never
// hang and never read outside the file; every frame holds exactly its captured size (at most
// 65,535 bytes) with nanoseconds below 10^9; a batch read always reaches the end of the file.
// The input's last byte picks how it is read (as in the PCAPng target): repairs on or off,
// batches of 10,000 frames or of 3, and the hours added to file times. One read an input, so
// that the fuzzer tries as many inputs as it can; changing that byte reaches every mode.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/errors.h"
#include "fuzz_support.h"
#include "loader/pcap_loader.h"
#include "loader/trace_stats.h"

namespace {

using vvd::fuzz::Check;

void CheckFrame(const vvd::tRawFrame& frame) {
  vvd::fuzz::CheckFrameBasics(frame);
  volatile std::uint32_t crc = frame.CRC32();
  (void)crc;
}

void ReadAll(vvd::tSharedBytes input, bool fixLoadErrors, std::int32_t maxFrames, std::int32_t utcDelta) {
  const std::size_t size = input.size();
  vvd::tPCAPLoader loader("input.pcap", 0);
  loader.setFixLoadErrors(fixLoadErrors);
  loader.setMaxFramesInMem(maxFrames);
  loader.setUTCDelta(utcDelta);
  if (!loader.openBytes(std::move(input))) return;
  try {
    loader.readTraceFileheader();
  } catch (const vvd::IOError&) {
    Check(loader.Status() != vvd::lsSuccess);
    return;
  }
  vvd::tGeneralTraceStats stats;
  std::int64_t frames = 0;
  // Each record takes at least 16 bytes, so a reader that keeps going must stop long before.
  for (std::size_t batches = 0; !loader.isEOF(); ++batches) {
    Check(batches <= size / 16 + 2);
    loader.readBatchFromDisk();
    Check(loader.FramesAvailable() <= maxFrames);
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      auto frame = loader.getRawFrame(i);
      Check(frame != nullptr);
      CheckFrame(*frame);
      vvd::UpdateGeneralTraceStats(stats, *frame);
      ++frames;
    }
  }
  Check(loader.TotalFramesRead() == frames);
  Check(loader.MessageCount() < 40);
  // Single frames: the last one, one past it, and one at an offset taken from the input.
  if (frames > 0) {
    auto last = loader.readSingleFrameFromDisk(frames);
    Check(last != nullptr);
    CheckFrame(*last);
  }
  Check(loader.readSingleFrameFromDisk(frames + 1) == nullptr);
  try {
    auto frame = loader.readSingleFrameByOffset(static_cast<std::int64_t>(size / 3), 1);
    if (frame) CheckFrame(*frame);
  } catch (const vvd::IOError&) {
  }
  loader.closeFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t knob = size ? data[size - 1] : 0;
  ReadAll(vvd::fuzz::InputBytes(data, size), (knob & 1) == 0, (knob & 2) != 0 ? 3 : 10'000, (knob >> 2) % 3 - 1);
  return 0;
}
