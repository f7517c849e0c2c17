/*
 * Checks the file queries of the platform layer against real files in a temporary folder that each
 * test makes for itself, except the last, which asks for the process's current folder. The queries
 * report failure by value: an empty optional, -1 or false, depending on the call. Within a test
 * the order matters, since later steps change the mode, time or folder contents that earlier
 * checks relied on.
 */
#include "platform/file_info.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vvd::platform {
namespace {

TEST(FileInfo, SizeKindAndAttributes) {
  test::TempDir dir;
  const std::string file = dir.writeFile("frames.pcap", std::string(4096, '\0')).string();
  const std::string hidden = dir.writeFile(".config", "x").string();

  const auto info = QueryFileInfo(file);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 4096);
  EXPECT_FALSE(info->isDirectory);
  EXPECT_FALSE(info->isHidden);
  EXPECT_FALSE(info->isReadOnly);
  EXPECT_EQ(FileSize(file), 4096);
  EXPECT_EQ(RegularFileSize(file), 4096);
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));

  EXPECT_TRUE(QueryFileInfo(hidden)->isHidden);
  const std::string folder = dir.path().string();
  EXPECT_TRUE(QueryFileInfo(folder)->isDirectory);
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_FALSE(FileExists(folder));
  // A folder has no regular size and gives -1, yet a link is followed: link.pcap reports the 4096
  // bytes of its target.
  EXPECT_EQ(RegularFileSize(folder), -1);
  std::filesystem::create_symlink(file, dir / "link.pcap");
  EXPECT_EQ(RegularFileSize((dir / "link.pcap").string()), 4096);
  // The last part here is ".", which starts with a dot as .config does but must not count as
  // hidden.
  EXPECT_TRUE(QueryFileInfo(folder + "/.")->isDirectory);
  EXPECT_FALSE(QueryFileInfo(folder + "/.")->isHidden);

  // Comes after the check that the file is not read-only, because 0444 takes away every write bit.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_TRUE(QueryFileInfo(file)->isReadOnly);

  const std::string missing = (dir / "missing").string();
  EXPECT_FALSE(QueryFileInfo(missing).has_value());
  EXPECT_EQ(FileSize(missing), -1);
  EXPECT_EQ(RegularFileSize(missing), -1);
  EXPECT_FALSE(FileExists(missing));
  EXPECT_EQ(FileSize(""), -1);

  // A name with a zero byte names no file: the system would take it only up to that byte, so
  // "frames.pcap<0>junk" from a list file must not find "frames.pcap".
  const std::string zero = file + std::string(1, '\0') + "junk";
  EXPECT_FALSE(QueryFileInfo(zero).has_value());
  EXPECT_EQ(FileSize(zero), -1);
  EXPECT_EQ(RegularFileSize(zero), -1);
  EXPECT_FALSE(FileExists(zero));
  // A zero byte at the very end is refused too, even with nothing after it.
  EXPECT_FALSE(DirectoryExists(folder + std::string(1, '\0')));
}

TEST(FileInfo, ModificationTimeWithNanoseconds) {
  test::TempDir dir;
  const std::string file = dir.writeFile("capture.pcapng", "x").string();
  const FileTime stamp{1'700'000'000, 123'456'789};
  ASSERT_TRUE(SetFileModificationTime(file, stamp));
  EXPECT_EQ(FileModificationTime(file), stamp);
  EXPECT_EQ(QueryFileInfo(file)->modified, stamp);

  // Zero is a real time, so it must come back as a value and not as the empty optional that means
  // failure.
  const FileTime early{0, 0};
  ASSERT_TRUE(SetFileModificationTime(file, early));
  EXPECT_EQ(FileModificationTime(file), early);

  // Nanoseconds run from 0 to 999'999'999; this is one past the end, and the file exists, so only
  // the range can cause the refusal.
  EXPECT_FALSE(SetFileModificationTime(file, FileTime{1, 1'000'000'000}));
  EXPECT_FALSE(SetFileModificationTime((dir / "missing").string(), stamp));
  EXPECT_FALSE(FileModificationTime((dir / "missing").string()).has_value());
}

TEST(FileInfo, WritabilityProbe) {
  test::TempDir dir;
  EXPECT_TRUE(IsDirectoryWritable(dir.path().string()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(IsDirectoryWritable((dir / "missing").string()));
  const auto file = dir.writeFile("plain", "x");
  EXPECT_FALSE(IsDirectoryWritable(file.string()));  // a file is no folder
  // The folder passed the probe above; a file already holding this name turns the answer to false
  // and must survive the call.
  dir.writeFile("writetest.tmp", "");
  EXPECT_FALSE(IsDirectoryWritable(dir.path().string()));
  EXPECT_TRUE(std::filesystem::exists(dir / "writetest.tmp"));
}

TEST(FileInfo, CurrentFolderEndsWithSeparator) {
  const std::string folder = CurrentFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(DirectoryExists(folder));
}

}  // namespace
}  // namespace vvd::platform
