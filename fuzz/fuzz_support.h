#pragma once
// Pieces the fuzz targets share: a check that stops the run, the input as a file (readers of
// file names: in memory, or a real file in a folder of the run) and as a capture file's contents
// (the capture readers), the input read as one
// frame (the frame-processing targets), the checks every frame passes, and the
// batch-then-single-frame walk of the Sniffer readers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "loader/raw_frame.h"
#include "loader/shared_bytes.h"
#include "loader/trace_loader.h"

namespace vvd::fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as a file, for readers that take a file name (the CSV filter files): one in-memory
// file called name, rewritten for every input. Every target is a program of its own, so the
// one file serves the whole run.
inline const std::string& InputFile(const char* name, const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create(name, 0);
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

// A folder of the run, made at the first call and removed with what is in it when the program
// ends normally: for readers that need a real file beside others (SQLite writes a journal next
// to its database) or a file of their own making. It lies in memory (/dev/shm) where the system
// has it: on a disk every input would wait for it, as SQLite syncs its journal at each commit
// and ext4 writes a file rewritten from nothing to the disk when it is closed.
inline const std::string& RunFolder() {
  struct Folder {
    std::string path;
    Folder() {
      const char* temporary = std::getenv("TMPDIR");
      std::string base = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
      if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
      std::string pattern = base + "/vvd-fuzz-XXXXXX";
      Check(::mkdtemp(pattern.data()) != nullptr);
      path = pattern + "/";
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Writes bytes into the file of that name in the run's folder, replacing what it held, and gives
// its path: the input as a real file, for readers that go through the file system. The file is
// overwritten and then cut to its new size, never emptied first (see RunFolder).
inline std::string WriteRunFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = RunFolder() + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  Check(fd >= 0);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    Check(n > 0);
    written += static_cast<std::size_t>(n);
  }
  Check(::ftruncate(fd, static_cast<off_t>(size)) == 0);
  ::close(fd);
  return path;
}

// The input as a capture file's contents, for the readers' openBytes: one block that every
// loader of the input shares and its frames borrow from. Reading from memory keeps a reader's
// run to its own work: through a file each input cost an open, reads and window blocks that
// the sanitizers' allocator made slower than the reading itself.
inline tSharedBytes InputBytes(const std::uint8_t* data, std::size_t size) {
  tSharedBytes bytes = tSharedBytes::CopyOf(std::span<const std::uint8_t>(data, size));
  Check(static_cast<bool>(bytes));
  return bytes;
}

// The input read as one frame: the first byte picks one of the link types (modulo their count),
// the second how much longer the frame was on the wire (its upper five bits, in steps of 97
// bytes), the rest is the captured frame, cut to the largest frame. The input holds at least two
// bytes.
struct FrameInput {
  std::span<const std::uint8_t> bytes;
  tTimingDetails timing;
  tWireDetails wire;
  tFileFrameLocation location;
};

template <std::size_t N>
FrameInput ReadFrameInput(const std::uint8_t* data, std::size_t size, const std::uint32_t (&linkTypes)[N]) {
  FrameInput in;
  in.bytes = std::span<const std::uint8_t>(data + 2, size - 2);
  if (in.bytes.size() > tRawFrame::kMaxCaptureSize) in.bytes = in.bytes.first(tRawFrame::kMaxCaptureSize);
  const auto captured = static_cast<std::uint32_t>(in.bytes.size());
  in.wire.LinkType = linkTypes[data[0] % N];
  in.wire.CaptureSize = captured;
  in.wire.WireSize = captured + static_cast<std::uint32_t>(data[1] >> 3) * 97u;
  in.location.initialize(1, 1, 0);
  return in;
}

// A frame holds exactly its captured size, at most the largest frame, and a time with
// nanoseconds below 10^9.
inline void CheckFrameBasics(const tRawFrame& frame) {
  Check(frame.FrameSize() <= tRawFrame::kMaxCaptureSize);
  Check(frame.Bytes().size() == frame.FrameSize());
  Check(frame.Timestamp().nanoseconds >= 0 && frame.Timestamp().nanoseconds < 1'000'000'000);
}

// Reads the input as a Sniffer CAP or ENC file with a loader that is set up but not opened:
// the header (refused headers throw and leave the loader unread), then every batch, then the
// last frames again one at a time by index and by offset, which must be the batch's frames.
// Every record takes at least recordHeaderSize bytes, which bounds the batches;
// checkRecord(frame) adds the format's own checks of each batch frame.
template <class Loader, class CheckRecord>
void CheckSnifferBatchesAndSingleFrames(Loader& loader, const std::uint8_t* data, std::size_t size,
                                        std::size_t recordHeaderSize, CheckRecord checkRecord) {
  struct Seen {
    std::int64_t offset;
    std::uint64_t index;
    std::uint32_t captured;
    std::uint32_t crc;
  };
  if (!loader.openBytes(InputBytes(data, size))) return;
  try {
    loader.readTraceFileheader();
  } catch (const IOError&) {
    Check(loader.Status() != lsSuccess && !loader.HeaderRead());
    return;
  }
  // After the header nothing throws: damage ends a batch with a message.
  std::vector<Seen> seen;
  // Every batch but the last holds frames, so the batches are bounded by the records.
  for (std::size_t batches = 0; !loader.isEOF(); ++batches) {
    Check(batches <= size / recordHeaderSize + 2);
    loader.readBatchFromDisk();
    for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
      const auto frame = loader.getRawFrame(i);
      Check(frame != nullptr);
      Check(frame->FrameSize() <= tRawFrame::kMaxCaptureSize);
      Check(frame->Bytes().size() == frame->FrameSize());
      checkRecord(*frame);
      Check(frame->Timestamp().nanoseconds < 1'000'000'000);
      seen.push_back({frame->FileOffset(), frame->FileFrameID(), frame->FrameSize(), frame->CRC32()});
      Check(frame->FileFrameID() == seen.size());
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
}

}  // namespace vvd::fuzz
