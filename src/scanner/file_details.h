#pragma once
// The facts sondrel takes of a file before scanning it: size, creation, modification and
// access times (local wall-clock time, whole seconds) and a signature of its content.
//
// The signature is quick to take however large the file: the MD5 digest of at most 65,535
// bytes from the middle of the file whose first 8 bytes are replaced by the file's size (64-bit
// little-endian), so that files of different sizes never share one. A file of 8 bytes or less
// is represented by its size alone.
#include <cstdint>
#include <string>

#include "base/date_time.h"
#include "platform/read_only_file.h"

namespace vvd {

// Bytes a signature samples, and where: from the middle of the file less half of that.
inline constexpr std::int64_t kSignatureSampleSize = 65'535;
inline constexpr std::int64_t kSignatureSampleBefore = 32'767;

// The signature of the file: 32 lower-case hexadecimal digits; empty when it cannot be read.
std::string ComputeFileSignature(const std::string& Filename);
// The signature of a file open for reading (its size as opened).
std::string ComputeFileSignature(const platform::ReadOnlyFile& File);

// The signature of a sample of the file: SampleBytes read at the sample position of a file of
// FileSize bytes (-1 when unknown).
std::string FileSignatureOfSample(std::int64_t FileSize, std::string SampleBytes);

struct tFileDetails {
  std::int64_t FileSize = 0;
  DateTime FileCreated{};   // the birth time where the file system keeps one, else the last write
  DateTime FileModified{};  // last write
  DateTime FileAccessed{};
  std::string FileSignature;
  DateTime FileScanned{};  // local time at which the signature was taken

  void initialize() { *this = tFileDetails{}; }
  // Reads the facts of Filename; a missing or unreadable file leaves the record initialised.
  void Determine(const std::string& Filename, bool SkipFileSig);
  // The facts of a file open for reading (of that file, whatever lies under its name now); a
  // closed one leaves the record initialised.
  void Determine(const platform::ReadOnlyFile& File, bool SkipFileSig);

  DateTime OldestWriteDate() const noexcept { return FileCreated < FileModified ? FileCreated : FileModified; }
  DateTime NewestWriteDate() const noexcept { return FileCreated < FileModified ? FileModified : FileCreated; }

  // Same size and same signature.
  friend bool operator==(const tFileDetails& A, const tFileDetails& B) noexcept {
    return A.FileSize == B.FileSize && A.FileSignature == B.FileSignature;
  }
};

}  // namespace vvd
