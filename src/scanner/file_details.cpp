#include "scanner/file_details.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/general_helpers.h"
#include "platform/file_info.h"
#include "platform/time_zone.h"

namespace vvd {

namespace {

DateTime LocalTimeOf(std::int64_t utcSeconds) {
  return DateTime{utcSeconds + std::int64_t{platform::UtcOffsetMinutesAt(utcSeconds)} * 60};
}

// Reads up to Size bytes at Offset (64-bit); what could be read, empty on failure.
std::string ReadAt(int handle, std::int64_t Offset, std::int64_t Size) {
  std::string bytes(static_cast<std::size_t>(Size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(handle, bytes.data() + done, bytes.size() - done, static_cast<off_t>(Offset) +
                                                                                    static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::string FileSignatureOfSample(std::int64_t FileSize, std::string SampleBytes) {
  // Up to 8 bytes say nothing the size does not: the sample is then the size alone.
  if (SampleBytes.size() <= 8) SampleBytes.assign(8, '\0');
  auto size = static_cast<std::uint64_t>(FileSize);
  for (std::size_t i = 0; i < 8; ++i) {
    SampleBytes[i] = static_cast<char>(size & 0xFF);
    size >>= 8;
  }
  return LowerCaseAscii(MD5HexOfText(SampleBytes));
}

std::string ComputeFileSignature(const std::string& Filename) {
  const std::int64_t size = platform::FileSize(Filename);
  const int handle = ::open(Filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return {};
  // Division truncates toward zero; a start before the file is its beginning.
  std::int64_t position = size / 2 - kSignatureSampleBefore;
  if (position < 0) position = 0;
  std::string sample = ReadAt(handle, position, kSignatureSampleSize);
  ::close(handle);
  return FileSignatureOfSample(size, std::move(sample));
}

void tFileDetails::Determine(const std::string& Filename, bool SkipFileSig) {
  initialize();
  struct statx info {};
  if (::statx(AT_FDCWD, Filename.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 || !S_ISREG(info.stx_mode))
    return;
  FileSize = static_cast<std::int64_t>(info.stx_size);
  FileModified = LocalTimeOf(info.stx_mtime.tv_sec);
  FileAccessed = LocalTimeOf(info.stx_atime.tv_sec);
  FileCreated = (info.stx_mask & STATX_BTIME) != 0 ? LocalTimeOf(info.stx_btime.tv_sec) : FileModified;
  if (SkipFileSig) return;
  FileSignature = ComputeFileSignature(Filename);
  if (FileSignature.empty()) {
    initialize();  // unreadable: nothing is known
    return;
  }
  FileScanned = NowLocal();
}

}  // namespace vvd
