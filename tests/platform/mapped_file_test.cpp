/*
 * Takes a MappedFile through open, re-open, move, close and failed opens on files in a temporary
 * folder. Each test reuses one object between opens, so an open must also replace what the
 * previous one left behind.
 */
#include "platform/mapped_file.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vvd::platform {
namespace {

// Takes the length from size(), since mapped bytes have no terminator to rely on.
std::string Text(const MappedFile& file) {
  return std::string(reinterpret_cast<const char*>(file.data()), static_cast<std::size_t>(file.size()));
}

TEST(MappedFile, MapsTheWholeFileReadOnly) {
  test::TempDir dir;
  const auto first = dir.writeFile("a.bin", "first file");
  const auto second = dir.writeFile("b.bin", std::string(100'000, 'x'));
  MappedFile file;
  ASSERT_EQ(file.open(first.string()), MappedFile::OpenResult::Mapped);
  EXPECT_EQ(Text(file), "first file");
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(file.modifiedSeconds(), info.st_mtim.tv_sec);
  EXPECT_EQ(file.modifiedNanoseconds(), static_cast<std::uint32_t>(info.st_mtim.tv_nsec));

  // Opening another file closes the first mapping.
  ASSERT_EQ(file.open(second.string()), MappedFile::OpenResult::Mapped);
  EXPECT_EQ(file.size(), 100'000u);
  // Index 99'999 is the last byte, beyond the first page at common page sizes.
  EXPECT_EQ(file.bytes()[99'999], 'x');

  MappedFile moved(std::move(file));
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(moved.isOpen());
  moved.close();
  EXPECT_FALSE(moved.isOpen());
  EXPECT_EQ(moved.size(), 0u);
  EXPECT_TRUE(moved.bytes().empty());
}

TEST(MappedFile, FailuresLeaveItClosed) {
  test::TempDir dir;
  MappedFile file;
  EXPECT_EQ(file.open((dir / "missing.bin").string()), MappedFile::OpenResult::NotFound);
  EXPECT_FALSE(file.errorText().empty());
  // mmap rejects a length of zero, so an empty file gets its own result and no mapping.
  EXPECT_EQ(file.open(dir.writeFile("empty.bin", "").string()), MappedFile::OpenResult::Empty);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.open(dir.path().string()), MappedFile::OpenResult::OpenFailed);
  EXPECT_FALSE(file.isOpen());
}

}  // namespace
}  // namespace vvd::platform
