/*
 * Checks which database file belongs to a capture: one beside it, or one in a global folder, named
 * by a digest of the capture's own folder. In the global case two text files there record which
 * folder each digest stands for.
 */
#include "storage/intel_db_files.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

TEST(IntelDBFiles, PerDirectoryMode) {
  tIntelDBParameters parameters;
  EXPECT_TRUE(parameters.UseLocalDBFiles);
  EXPECT_EQ(IntelDBFileNameFor("/data/Traces/a.pcap", parameters), "/data/Traces/vivuvidare.db");
  // The optional name replaces only the file name; the folder still comes from the capture.
  EXPECT_EQ(IntelDBFileNameFor("/data/Traces/a.pcap", parameters, "scans.db"), "/data/Traces/scans.db");
  // Global mode asked for, but its folder does not exist: per directory.
  parameters.UseLocalDBFiles = false;
  parameters.GlobalDBPath = "/nonexistent/folder";
  EXPECT_EQ(IntelDBFileNameFor("/data/Traces/a.pcap", parameters), "/data/Traces/vivuvidare.db");
}

TEST(IntelDBFiles, GlobalDirectoryModeNamesByTheFolderDigest) {
  test::TempDir global;
  tIntelDBParameters parameters;
  parameters.UseLocalDBFiles = false;
  parameters.GlobalDBPath = global.path().string();  // without the trailing "/"
  const std::string digest = "84c23315af3b6928af5c07fab13025e8";  // MD5 of "/data/Traces/"
  // The digest covers the folder with its closing slash and leaves out the capture's name, so
  // a.pcap and b.pcap share one database.
  EXPECT_EQ(IntelDBFolderDigest("/data/Traces/a.pcap"), digest);
  // The slash between folder and digest is put in here, since the configured path has none.
  EXPECT_EQ(IntelDBFileNameFor("/data/Traces/a.pcap", parameters), global.path().string() + "/" + digest + ".db");
  EXPECT_EQ(test::ReadFileBytes(global / "pathmapping.txt"), "/data/Traces/=" + digest + "\n");
  const std::string description =
      digest + ".db VivuvIdare Database for directory path \"/data/Traces/\"\n";
  EXPECT_EQ(test::ReadFileBytes(global / "descript.ion"), description);

  // The same folder again: nothing added.
  IntelDBFileNameFor("/data/Traces/b.pcap", parameters);
  EXPECT_EQ(test::ReadFileBytes(global / "pathmapping.txt"), "/data/Traces/=" + digest + "\n");
  // A folder whose name differs only in case is another folder here, with its own database.
  const std::string otherDigest = IntelDBFolderDigest("/DATA/traces/c.pcap");
  EXPECT_NE(otherDigest, digest);
  IntelDBFileNameFor("/DATA/traces/c.pcap", parameters);
  // A new folder is appended after the earlier lines, which stay as they were.
  EXPECT_EQ(test::ReadFileBytes(global / "pathmapping.txt"),
            "/data/Traces/=" + digest + "\n/DATA/traces/=" + otherDigest + "\n");
  EXPECT_EQ(test::ReadFileBytes(global / "descript.ion"),
            description + otherDigest + ".db VivuvIdare Database for directory path \"/DATA/traces/\"\n");
  // The two entries are the text files: asking for a database's name does not create the database.
  EXPECT_EQ(std::distance(fs::directory_iterator(global.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace vvd
