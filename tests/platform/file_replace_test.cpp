#include "platform/file_replace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vvd::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileReplace, TemporarySiblingThenReplace) {
  test::TempDir dir;
  const std::string target = dir.writeFile("descript.ion", "old\n").string();
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  int error = -1;
  const std::string first = CreateTemporarySibling(target, &error);
  const std::string second = CreateTemporarySibling(target, &error);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(error, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(first).parent_path(), dir.path());
  EXPECT_TRUE(fs::path(first).filename().string().starts_with("descript.ion."));
  EXPECT_TRUE(first.ends_with(".tmp"));
  EXPECT_EQ(fs::file_size(first), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a replacement looks like the file it replaces";

  {
    std::FILE* file = std::fopen(first.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("new\n", file);
    std::fclose(file);
  }
  EXPECT_EQ(SyncFile(first), 0);
  EXPECT_EQ(ReplaceFileWith(first, target), 0);
  EXPECT_EQ(test::ReadFileBytes(target), "new\n");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(RemoveFile(second));
  EXPECT_TRUE(RemoveFile(second)) << "a file that is gone counts as removed";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileReplace, FailuresReportTheSystemError) {
  test::TempDir dir;
  int error = 0;
  EXPECT_TRUE(CreateTemporarySibling((dir / "missing" / "a.db").string(), &error).empty());
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(ErrorText(error).empty());
  EXPECT_TRUE(CreateTemporarySibling((dir.path() / "").string(), &error).empty());
  const std::string target = dir.writeFile("keep.db", "old").string();
  EXPECT_EQ(ReplaceFileWith((dir / "absent.tmp").string(), target), ENOENT);
  EXPECT_EQ(test::ReadFileBytes(target), "old");
}

TEST(FileReplace, WriteFileThroughTemporaryReplacesOnlyWhenAsked) {
  struct Case {
    bool exists;
    bool replaceExisting;
    int error;
    const char* content;
  };
  for (const Case& c : {Case{false, false, 0, "new"}, Case{false, true, 0, "new"}, Case{true, true, 0, "new"},
                        Case{true, false, EEXIST, "old"}}) {
    test::TempDir dir;
    const std::string target = (dir / "out.ini").string();
    if (c.exists) dir.writeFile("out.ini", "old");
    EXPECT_EQ(WriteFileThroughTemporary(target, "new", c.replaceExisting), c.error);
    EXPECT_EQ(test::ReadFileBytes(target), c.content);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
  }
  test::TempDir dir;
  EXPECT_EQ(WriteFileThroughTemporary((dir / "missing" / "out.ini").string(), "new", true), ENOENT);
}

}  // namespace
}  // namespace vvd::platform
