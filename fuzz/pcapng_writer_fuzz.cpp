// The PCAPng writer with arbitrary interfaces and frames: whatever it writes, our reader reads
// back without a complaint of its own, with every frame's time (to the resolution of its
// interface), sizes, bytes and link type, in order. Interface ids may leave gaps, names and
// comments may hold any bytes, texts may be longer than an option holds.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "base/errors.h"
#include "loader/pcapng_loader.h"
#include "loader/pcapng_writer.h"
#include "loader/shared_bytes.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The writer's output: one in-memory file, rewritten by every input.
struct OutputFile {
  int fd = ::memfd_create("pcapng_writer_fuzz", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);
};

const OutputFile& Output() {
  static const OutputFile output;
  Require(output.fd >= 0);
  return output;
}

// What the writer wrote, for the reader to open from memory: through the file, the reader's
// window block of some MiB made the sanitizers' allocator the larger part of a run.
vvd::tSharedBytes WrittenBytes(int fd) {
  struct stat status {};
  Require(::fstat(fd, &status) == 0 && status.st_size >= 0);
  vvd::tSharedBytes bytes = vvd::tSharedBytes::Allocate(static_cast<std::size_t>(status.st_size));
  Require(bytes.size() == static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    Require(n > 0);
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

struct Written {
  std::int64_t utc;
  std::int32_t nanoseconds;
  std::uint32_t size;
  std::uint32_t linkType;
  std::uint8_t resolution;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const OutputFile& output = Output();
  vvd::tPCAPngWriter writer(output.path, true);
  // The smallest buffer instead of 1 MiB: a run then costs the writing, not the zeroing of a
  // buffer far larger than any input, and the buffer is drained often and outgrown by long
  // blocks (a description of 70,000 bytes), which go to the file past it.
  writer.setBufferSize(4096);
  Require(writer.Open());
  writer.setMaxFramesInMem(input.ConsumeIntegralInRange<int>(1, 8));
  writer.setWriteBigEndian(input.ConsumeBool());
  writer.HeaderCommentList().push_back(input.ConsumeRandomLengthString(300));

  // Interfaces with distinct ids in 0..255, written in id order.
  std::vector<std::unique_ptr<vvd::tCaptureInterface>> interfaces;
  std::vector<bool> used(256, false);
  const int count = input.ConsumeIntegralInRange<int>(1, 4);
  for (int i = 0; i < count; ++i) {
    const auto id = input.ConsumeIntegral<std::uint8_t>();
    if (used[id]) continue;
    used[id] = true;
    auto entry = std::make_unique<vvd::tCaptureInterface>(id, input.ConsumeIntegralInRange<std::uint32_t>(0, 300),
                                                          vvd::ioFromFile);
    entry->Name = input.ConsumeRandomLengthString(100);
    entry->Description = input.ConsumeBool() ? std::string(70'000, 'd') : std::string();
    entry->TimeStampResolution = input.ConsumeIntegral<std::uint8_t>();
    entry->SpeedBPS = input.ConsumeIntegral<std::uint64_t>();
    entry->FCSLength = input.ConsumeIntegralInRange<std::uint8_t>(0, 4);
    entry->TimestampOffset = input.ConsumeIntegralInRange<std::int64_t>(0, 100'000);
    interfaces.push_back(std::move(entry));
  }
  vvd::tCaptureInterfaceList list;
  for (auto& entry : interfaces) list.Add(std::move(entry));
  writer.WriteGenericHeader(list);
  std::vector<const vvd::tCaptureInterface*> written;
  for (int id = 0; id < 256; ++id)
    if (const auto* entry = writer.InterfaceList().getInterfaceByIndex(id)) written.push_back(entry);
  Require(!written.empty());

  std::vector<Written> frames;
  const int frameCount = input.ConsumeIntegralInRange<int>(0, 40);
  for (int i = 0; i < frameCount; ++i) {
    const auto* interface = written[input.ConsumeIntegralInRange<std::size_t>(0, written.size() - 1)];
    // Local times of files of any zone; UTC stays within what 64-bit nanoseconds hold.
    const std::int32_t offset = input.ConsumeIntegralInRange<std::int32_t>(-900, 900);
    const std::int64_t utc = input.ConsumeIntegralInRange<std::int64_t>(200'000, 4'000'000'000);
    const std::int64_t local = utc + std::int64_t{offset} * 60;
    const auto nanoseconds = input.ConsumeIntegralInRange<std::int32_t>(0, 999'999'999);
    std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 2'000));
    vvd::tTimingDetails timing;
    timing.AbsoluteTime = vvd::DateTime{local / 86'400 * 86'400};
    timing.TraceTicks = (local % 86'400) * 1'000'000 + nanoseconds / 1'000;
    timing.NanoTicks = static_cast<std::uint16_t>(nanoseconds % 1'000);
    vvd::tWireDetails wire;
    wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
    wire.WireSize = wire.CaptureSize + input.ConsumeIntegralInRange<std::uint32_t>(0, 100);
    wire.InterfaceID = static_cast<std::uint32_t>(interface->InterfaceID);
    wire.LinkID = interface->PacketLinkID;
    wire.FrameFlags.Present = input.ConsumeBool();
    wire.FrameFlags.Value = input.ConsumeIntegral<std::uint32_t>();
    auto frame = std::make_unique<vvd::tRawFrame>(timing, wire, vvd::tFileFrameLocation{}, bytes, false, offset);
    if (input.ConsumeBool()) frame->Commentlist().push_back(input.ConsumeRandomLengthString(200));
    // The writer takes the interface's time-stamp offset off, the reader adds it again.
    frames.push_back({utc, nanoseconds, wire.CaptureSize, interface->LinkType & 0xFFFFu, interface->TimeStampResolution,
                      std::move(bytes)});
    writer.addFrameToList(std::move(frame));
  }
  writer.Flush();
  writer.Close();

  vvd::tPCAPNGLoader loader(output.path, 0);
  loader.setDoNotAdjustUTCTimeStamps(true);
  Require(loader.openBytes(WrittenBytes(output.fd)));
  loader.readTraceFileheader();
  std::size_t next = 0;
  for (int guard = 0; !loader.isEOF(); ++guard) {
    Require(guard < 1'000);
    loader.readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      const auto frame = loader.getRawFrame(i);
      Require(next < frames.size());
      const Written& expected = frames[next++];
      const std::int32_t nanoseconds =
          expected.resolution == 9 ? expected.nanoseconds : expected.nanoseconds / 1'000 * 1'000;
      Require(frame->Timestamp().datetime.seconds == expected.utc);
      Require(frame->Timestamp().nanoseconds == nanoseconds);
      Require(frame->FrameSize() == expected.size);
      Require(frame->LinkType() == expected.linkType);
      Require(std::equal(frame->Bytes().begin(), frame->Bytes().end(), expected.bytes.begin(), expected.bytes.end()));
    }
  }
  Require(next == frames.size());
  for (const auto& message : loader.MessageList()) Require(message.Severity < vvd::msMajor);
  return 0;
}
