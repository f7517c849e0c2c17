#include "scanner/file_details.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "base/general_helpers.h"
#include "platform/file_info.h"
#include "platform/time_zone.h"

namespace vvd {

namespace {

DateTime LocalTimeOf(std::int64_t utcSeconds) {
  return DateTime{utcSeconds + std::int64_t{platform::UtcOffsetMinutesAt(utcSeconds)} * 60};
}

// The size and times the system gives for Path relative to Folder (Flags as statx takes them);
// false for anything but a regular file.
bool ReadFacts(tFileDetails& Details, int Folder, const char* Path, int Flags) {
  struct statx info {};
  if (::statx(Folder, Path, Flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 || !S_ISREG(info.stx_mode)) return false;
  Details.FileSize = static_cast<std::int64_t>(info.stx_size);
  Details.FileModified = LocalTimeOf(info.stx_mtime.tv_sec);
  Details.FileAccessed = LocalTimeOf(info.stx_atime.tv_sec);
  Details.FileCreated = (info.stx_mask & STATX_BTIME) != 0 ? LocalTimeOf(info.stx_btime.tv_sec) : Details.FileModified;
  return true;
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
  platform::ReadOnlyFile file;
  switch (file.open(Filename)) {
    case platform::ReadOnlyFile::OpenResult::Opened: return ComputeFileSignature(file);
    case platform::ReadOnlyFile::OpenResult::Empty: return FileSignatureOfSample(0, {});
    default: return {};
  }
}

std::string ComputeFileSignature(const platform::ReadOnlyFile& File) {
  if (!File.isOpen()) return {};
  const auto size = static_cast<std::int64_t>(File.size());
  // Division truncates toward zero; a start before the file is its beginning.
  std::int64_t position = size / 2 - kSignatureSampleBefore;
  if (position < 0) position = 0;
  std::string sample(static_cast<std::size_t>(kSignatureSampleSize), '\0');
  const std::int64_t got =
      File.readAt(static_cast<std::uint64_t>(position),
                  std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(sample.data()), sample.size()));
  sample.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
  return FileSignatureOfSample(size, std::move(sample));
}

void tFileDetails::Determine(const std::string& Filename, bool SkipFileSig) {
  initialize();
  if (!ReadFacts(*this, AT_FDCWD, Filename.c_str(), 0)) return;
  if (SkipFileSig) return;
  FileSignature = ComputeFileSignature(Filename);
  if (FileSignature.empty()) {
    initialize();  // unreadable: nothing is known
    return;
  }
  FileScanned = NowLocal();
}

void tFileDetails::Determine(const platform::ReadOnlyFile& File, bool SkipFileSig) {
  initialize();
  if (!File.isOpen() || !ReadFacts(*this, File.descriptor(), "", AT_EMPTY_PATH)) return;
  if (SkipFileSig) return;
  FileSignature = ComputeFileSignature(File);
  FileScanned = NowLocal();
}

}  // namespace vvd
