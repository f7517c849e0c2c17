// The file facts and the content signature sondrel takes of a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/general_helpers.h"
#include "platform/file_info.h"
#include "scanner/file_details.h"
#include "support/test_support.h"

namespace vvd {
namespace {

// The 8 little-endian bytes of a size.
std::string SizeBytes(std::int64_t size) {
  // Shifts out the lowest byte first, whatever the byte order of the machine: 19 gives 0x13 and
  // seven zero bytes. The unsigned copy keeps the shifts free of sign bits.
  std::string bytes(8, '\0');
  auto value = static_cast<std::uint64_t>(size);
  for (auto& byte : bytes) {
    byte = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

// Signatures are compared as text, so the expected digest must have their lower-case digits.
std::string Md5Lower(const std::string& bytes) { return LowerCaseAscii(MD5HexOfText(bytes)); }

// Up to eight bytes, the content has no influence: two different files of 8 bytes share a
// signature.
TEST(FileSignature, FilesOfEightBytesOrLessAreTheirSize) {
  test::TempDir dir;
  for (const std::string& content : {std::string(), std::string("a"), std::string("12345678")}) {
    SCOPED_TRACE(content.size());
    const auto path = dir.writeFile("f.bin", content).string();
    const std::string signature = ComputeFileSignature(path);
    EXPECT_EQ(signature, Md5Lower(SizeBytes(static_cast<std::int64_t>(content.size()))));
    EXPECT_EQ(signature.size(), 32U);
  }
}

// The size takes the place of the first eight bytes of the sample and is not added to it. Here 8
// size bytes and the 11 bytes from "89abcdefXYZ" on are hashed, 19 in all.
TEST(FileSignature, SmallFileIsSampledWholeWithTheSizeInFront) {
  test::TempDir dir;
  const std::string content = "0123456789abcdefXYZ";  // 19 bytes: the sample starts at 0
  const auto path = dir.writeFile("f.bin", content).string();
  EXPECT_EQ(ComputeFileSignature(path), Md5Lower(SizeBytes(19) + content.substr(8)));
  // One byte more changes the size and so the signature.
  const auto longer = dir.writeFile("g.bin", content + "!").string();
  EXPECT_NE(ComputeFileSignature(longer), ComputeFileSignature(path));
}

TEST(FileSignature, LargeSparseFileSamplesItsMiddleAtA64BitPosition) {
  test::TempDir dir;
  const auto path = (dir / "sparse.bin").string();
  // 6 GiB with a marker in the middle: the sample lies beyond 4 GiB.
  const std::int64_t size = std::int64_t{6} << 30;
  // The middle of the file is at 3,221,225,472, more than a signed 32-bit offset can hold.
  const std::int64_t start = size / 2 - kSignatureSampleBefore;
  const int handle = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(handle, 0);
  const std::string marker = "the middle of the file";
  // Only the marker is written. ftruncate then extends the file to its full size with a hole that
  // reads as zeros and takes hardly any disk space.
  ASSERT_EQ(::pwrite(handle, marker.data(), marker.size(), static_cast<off_t>(start + 100)),
            static_cast<ssize_t>(marker.size()));
  ASSERT_EQ(::ftruncate(handle, static_cast<off_t>(size)), 0);
  ::close(handle);
  // Rebuilds the expected sample: zeros, the marker at 100 as written above, and the size over
  // bytes 0 to 7. The sample must be at least 122 bytes long to hold the 22-byte marker.
  std::string sample(static_cast<std::size_t>(kSignatureSampleSize), '\0');
  sample.replace(100, marker.size(), marker);
  sample.replace(0, 8, SizeBytes(size));
  EXPECT_EQ(ComputeFileSignature(path), Md5Lower(sample));
}

TEST(FileSignature, UnreadableFileHasNone) {
  test::TempDir dir;
  EXPECT_EQ(ComputeFileSignature((dir / "missing.bin").string()), "");
}

TEST(FileDetails, DetermineReadsSizeTimesAndSignature) {
  const test::ScopedTimeZone zone("Europe/Berlin");
  test::TempDir dir;
  const auto path = dir.writeFile("f.bin", "0123456789").string();
  // 2020-01-01 00:00:00 UTC is 01:00:00 in Berlin.
  ASSERT_TRUE(platform::SetFileModificationTime(path, {1'577'836'800, 0}));
  // FileModified holds local time, so the zone must be set before Determine runs.
  tFileDetails details;
  details.Determine(path, false);
  EXPECT_EQ(details.FileSize, 10);
  EXPECT_EQ(details.FileModified, (DateTime{1'577'836'800 + 3'600}));
  EXPECT_EQ(details.FileSignature, ComputeFileSignature(path));
  EXPECT_NE(details.FileScanned, DateTime{});
  EXPECT_LE(details.OldestWriteDate(), details.NewestWriteDate());

  // With true as second argument the size is still read, but the signature and the scan time stay
  // empty.
  tFileDetails quick;
  quick.Determine(path, true);
  EXPECT_EQ(quick.FileSize, 10);
  EXPECT_EQ(quick.FileSignature, "");
  EXPECT_EQ(quick.FileScanned, DateTime{});
  // Equal needs size and signature.
  EXPECT_FALSE(quick == details);
  // The scan times still differ here, so equality must ignore them.
  quick.FileSignature = details.FileSignature;
  EXPECT_TRUE(quick == details);
}

TEST(FileDetails, MissingFileAndFolderStayInitialised) {
  test::TempDir dir;
  tFileDetails details;
  // A leftover size shows that Determine resets the fields even when it finds no file.
  details.FileSize = 5;
  details.Determine((dir / "missing").string(), false);
  EXPECT_EQ(details.FileSize, 0);
  EXPECT_EQ(details.FileSignature, "");
  details.Determine(dir.path().string(), false);
  EXPECT_EQ(details.FileSize, 0);
  EXPECT_EQ(details.FileModified, DateTime{});
}

}  // namespace
}  // namespace vvd
