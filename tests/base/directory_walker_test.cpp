#include "base/directory_walker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// A small tree with the cases a walk must get right:
//   b.PCAP a.pcapng C.cap noext notes.txt .hidden.pcap   files in mixed case, hidden, no dot
//   link.pcap -> a.pcapng                                 a link to a file counts as a file
//   broken.pcap -> missing, pipe.pcap (fifo)              neither is collected
//   loop -> .                                             a link to a folder: not followed
//   sub1/x.pcap, sub1/deeper/y.PCAPNG, sub1/up -> ..      nested folders, another loop
//   Sub2/z.cap                                            folder order ignores letter case
//   .hiddendir/secret.pcap                                a hidden folder: not entered
class DirectoryWalker : public testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"b.PCAP", "a.pcapng", "C.cap", "noext", "notes.txt", ".hidden.pcap", "sub1/x.pcap",
                             "sub1/deeper/y.PCAPNG", "Sub2/z.cap", ".hiddendir/secret.pcap"})
      dir_.writeFile(name, "x");
    fs::create_symlink("a.pcapng", dir_ / "link.pcap");
    fs::create_symlink("missing", dir_ / "broken.pcap");
    fs::create_directory_symlink(".", dir_ / "loop");
    fs::create_directory_symlink("..", dir_ / "sub1/up");
    ASSERT_EQ(mkfifo((dir_ / "pipe.pcap").c_str(), 0600), 0);
    base_ = dir_.path().string() + "/";
  }

  std::vector<std::string> Paths(std::initializer_list<const char*> names) const {
    std::vector<std::string> paths;
    for (const char* name : names) paths.push_back(base_ + name);
    return paths;
  }

  test::TempDir dir_;
  std::string base_;
};

TEST_F(DirectoryWalker, WalksInNameOrderFilesFirstThenFolders) {
  tDirParser walker(dir_.path().string(), "*.*", true);
  std::vector<std::string> scanned;
  std::vector<std::string> added;
  walker.setOnScanDirectory([&](tDirParser& sender, const std::string& path) {
    EXPECT_EQ(&sender, &walker);
    scanned.push_back(path);
  });
  walker.setOnAddFile([&](tDirParser&, const std::string& path) { added.push_back(path); });
  walker.execute();

  const auto expected = Paths({".hidden.pcap", "a.pcapng", "b.PCAP", "C.cap", "link.pcap", "noext", "notes.txt",
                               "sub1/x.pcap", "sub1/deeper/y.PCAPNG", "Sub2/z.cap"});
  EXPECT_EQ(walker.FileList(), expected);
  EXPECT_EQ(added, expected);
  EXPECT_EQ(scanned, Paths({"", "sub1/", "sub1/deeper/", "Sub2/"}));
  EXPECT_EQ(walker.FileCount(), 10);
  EXPECT_EQ(walker.getFileName(1), base_ + ".hidden.pcap");
  EXPECT_EQ(walker.getFileName(10), base_ + "Sub2/z.cap");
  EXPECT_EQ(walker.getFileName(0), "");
  EXPECT_EQ(walker.getFileName(11), "");

  // A second walk gives the same list, not a doubled one.
  walker.execute();
  EXPECT_EQ(walker.FileList(), expected);
}

TEST_F(DirectoryWalker, MaskAndExtensionList) {
  struct Case {
    const char* mask;
    const char* extensions;  // nullptr: no extension list
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"*.pcap", nullptr, Paths({".hidden.pcap", "b.PCAP", "link.pcap", "sub1/x.pcap"})},
      {"?.cap", nullptr, Paths({"C.cap", "Sub2/z.cap"})},
      {"", ".pcap;.pcapng;.cap", Paths({".hidden.pcap", "a.pcapng", "b.PCAP", "C.cap", "link.pcap", "sub1/x.pcap",
                                        "sub1/deeper/y.PCAPNG", "Sub2/z.cap"})},
      // A trailing separator gives an empty entry: files without an extension pass too.
      {"*", "txt;", Paths({"noext", "notes.txt"})},
  };
  for (const auto& c : cases) {
    tDirParser walker;
    walker.setBaseDirectory(dir_.path().string());
    walker.setFileMask(c.mask);
    int events = 0;
    walker.setOnAddFile([&](tDirParser&, const std::string&) { ++events; });
    if (c.extensions) walker.BulkSetValidExtensions(c.extensions, ";", true);
    walker.execute();
    EXPECT_EQ(walker.FileList(), c.expected) << c.mask;
    // The event fires for every file the mask lets through, also for those the list refuses.
    if (c.extensions && std::string(c.mask).empty()) {
      EXPECT_EQ(events, 10) << c.mask;
    }
  }
}

TEST_F(DirectoryWalker, WithoutSubfoldersOnlyTheBaseIsRead) {
  tDirParser walker(base_, "*.pcap*", false);
  int scans = 0;
  walker.setOnScanDirectory([&](tDirParser&, const std::string&) { ++scans; });
  walker.execute();
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(walker.FileList(), Paths({".hidden.pcap", "a.pcapng", "b.PCAP", "link.pcap"}));
}

TEST_F(DirectoryWalker, MissingFolderGivesOneEventAndAnEmptyList) {
  tDirParser walker(base_, "*.*", true);
  walker.execute();
  ASSERT_GT(walker.FileCount(), 0);
  walker.setBaseDirectory(base_ + "absent");
  std::vector<std::string> scanned;
  walker.setOnScanDirectory([&](tDirParser&, const std::string& path) { scanned.push_back(path); });
  walker.execute();
  EXPECT_EQ(walker.FileCount(), 0);
  EXPECT_EQ(scanned, std::vector<std::string>{base_ + "absent/"});
}

// A folder that cannot be read is named with the system's error (a missing one too); the walk
// goes on with the others.
TEST_F(DirectoryWalker, AFolderThatCannotBeReadIsNamedWithTheSystemsErrorAndTheWalkGoesOn) {
  tDirParser walker(base_, "*.*", true);
  std::vector<std::pair<std::string, int>> unreadable;
  walker.setOnUnreadableDirectory(
      [&](tDirParser&, const std::string& path, int error) { unreadable.emplace_back(path, error); });
  {
    test::ScopedUnreadable scope({dir_ / "sub1"});
    if (!scope.Active()) GTEST_SKIP() << scope.Why();
    walker.execute();
  }
  EXPECT_EQ(unreadable, (std::vector<std::pair<std::string, int>>{{base_ + "sub1/", EACCES}}));
  EXPECT_EQ(walker.FileList(), Paths({".hidden.pcap", "a.pcapng", "b.PCAP", "C.cap", "link.pcap", "noext", "notes.txt",
                                      "Sub2/z.cap"}));
  walker.setBaseDirectory(base_ + "absent");
  unreadable.clear();
  walker.execute();
  EXPECT_EQ(unreadable, (std::vector<std::pair<std::string, int>>{{base_ + "absent/", ENOENT}}));
}

// A link that matches the mask but leads to no file the system can reach is named with the
// system's error, in name order among the files; links to folders, pipes and links that do not
// match the mask are not.
TEST_F(DirectoryWalker, ALinkThatLeadsNowhereIsNamedWithTheSystemsError) {
  fs::create_symlink("self.pcap", dir_ / "self.pcap");
  fs::create_symlink("sub1/deeper/y.PCAPNG", dir_ / "sub1/deep.pcap");
  std::vector<std::string> events;
  tDirParser walker(base_, "*.pcap", true);
  walker.setOnUnreachableLink([&](tDirParser&, const std::string& path, int error) {
    events.push_back(path.substr(base_.size()) + " " + std::to_string(error));
  });
  walker.setOnAddFile([&](tDirParser&, const std::string& path) { events.push_back(path.substr(base_.size())); });
  walker.execute();
  EXPECT_EQ(events, (std::vector<std::string>{".hidden.pcap", "b.PCAP", "broken.pcap " + std::to_string(ENOENT), "link.pcap",
                                              "self.pcap " + std::to_string(ELOOP),
                                              "sub1/deep.pcap " + std::to_string(ENOENT), "sub1/x.pcap"}));
  EXPECT_EQ(walker.FileList(), Paths({".hidden.pcap", "b.PCAP", "link.pcap", "sub1/x.pcap"}));
}

TEST_F(DirectoryWalker, EmptySettingsMeanTheCurrentFolderAndEveryFile) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "sub1");
  tDirParser walker("", "", false);  // not the root folder
  EXPECT_EQ(walker.BaseDirectory(), "");
  walker.execute();
  fs::current_path(previous);
  EXPECT_EQ(walker.FileMask(), "*.*");
  ASSERT_EQ(walker.FileCount(), 1);
  EXPECT_EQ(fs::canonical(walker.getFileName(1)), fs::canonical(dir_ / "sub1/x.pcap"));
}

// Records the order of the hooks.
class RecordingWalker : public tDirParser {
public:
  using tDirParser::tDirParser;
  std::vector<std::string> log;

protected:
  void addFile(const std::string& FileName) override {
    log.push_back("add " + FileName.substr(FileName.rfind('/') + 1));
    tDirParser::addFile(FileName);
  }
  void processFile(const std::string& FileName) override {
    log.push_back("process " + FileName.substr(FileName.rfind('/') + 1));
  }
};

TEST_F(DirectoryWalker, ProcessingHookDuringOrAfterTheWalk) {
  RecordingWalker after(base_ + "sub1", "*.*", true);
  after.execute();
  EXPECT_EQ(after.log, (std::vector<std::string>{"add x.pcap", "add y.PCAPNG", "process x.pcap", "process y.PCAPNG"}));

  RecordingWalker during(base_ + "sub1", "*.*", true);
  during.setProcessFileInDir(true);
  during.execute();
  EXPECT_EQ(during.log, (std::vector<std::string>{"add x.pcap", "process x.pcap", "add y.PCAPNG", "process y.PCAPNG"}));
}

TEST(DirectoryWalkerSettings, DefaultsAndExtensionList) {
  tDirParser walker;
  EXPECT_EQ(walker.BaseDirectory(), "");
  EXPECT_EQ(walker.FileMask(), "");
  EXPECT_TRUE(walker.IncludeSubDirs());
  EXPECT_FALSE(walker.ProcessFileInDir());
  EXPECT_EQ(walker.FileCount(), 0);

  tDirParser named("/data/caps", "*.pcap", false);
  EXPECT_EQ(named.BaseDirectory(), "/data/caps/");
  EXPECT_FALSE(named.IncludeSubDirs());

  walker.BulkSetValidExtensions(".pcap;.pcapng;.cap", ";", true);
  EXPECT_EQ(walker.ValidExtensions(), (std::vector<std::string>{"pcap", "pcapng", "cap"}));
  walker.BulkSetValidExtensions("pcap, enc", ",", false);
  EXPECT_EQ(walker.ValidExtensions(), (std::vector<std::string>{"pcap", "enc"}));
  walker.BulkSetValidExtensions("", ";", true);
  EXPECT_TRUE(walker.ValidExtensions().empty());
}

TEST(DirectoryWalkerMask, Matching) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Case cases[] = {
      {"trace.pcap", "*.*", true},      {"noext", "*.*", true},          {".hidden", "*.*", true},
      {"TRACE.PCAP", "*.pcap", true},   {"trace.pcapng", "*.pcap", false}, {"trace.pcap", "*.PCAP*", true},
      {"a.cap", "?.cap", true},         {"ab.cap", "?.cap", false},      {".cap", "?.cap", false},
      {"\xC3\xA9.cap", "?.cap", true},  // one two-byte character
      {"trace", "trace.*", true},       {"trace.1", "trace.*", true},    {"traces", "trace.*", false},
      {"b.a", "*a.*", false},           {"abc", "a*c", true},            {"abcbc", "a*bc", true},
      {"abcbd", "a*bc", false},         {"x", "", false},                {"anything", "*", true},
      {"a.b.c", "*.c", true},           {"a.b.c", "*.b", false},         {"aaaa", "*a*a*a*a*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(tDirParser::MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

}  // namespace
}  // namespace vvd
