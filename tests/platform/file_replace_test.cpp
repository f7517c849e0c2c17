#include "platform/file_replace.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files_beside_outputs.h"
#include "support/recorded_file_steps.h"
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
  EXPECT_TRUE(fs::path(first).filename().string().starts_with("descript.ion.vivuvidare-"));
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

TEST(FileReplace, TemporarySiblingGoesUnlessPutInPlace) {
  test::TempDir dir;
  const std::string target = dir.writeFile("out.pcapng", "old").string();
  const auto names = [&dir] {
    std::vector<std::string> found;
    for (const auto& item : fs::directory_iterator(dir.path())) found.push_back(item.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  {
    TemporarySibling temporary;
    ASSERT_EQ(temporary.Create(target), 0);
    EXPECT_EQ(fs::path(temporary.Path()).parent_path(), dir.path());
    EXPECT_EQ(temporary.Target(), target);
    EXPECT_EQ(names().size(), 2u);
    // Moved on: the new holder removes it, the old one holds nothing.
    TemporarySibling holder(std::move(temporary));
    EXPECT_TRUE(temporary.Path().empty());
    EXPECT_EQ(temporary.PutInPlace(true), EINVAL);
    EXPECT_EQ(holder.PutInPlace(false), EEXIST) << "an existing file is replaced only when asked";
    EXPECT_TRUE(fs::exists(holder.Path())) << "still held after a refusal";
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.pcapng"});
  EXPECT_EQ(test::ReadFileBytes(target), "old");
  {
    TemporarySibling temporary;
    ASSERT_EQ(temporary.Create(target), 0);
    {
      std::FILE* file = std::fopen(temporary.Path().c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs("new", file);
      std::fclose(file);
    }
    EXPECT_EQ(temporary.PutInPlace(true), 0);
    EXPECT_TRUE(temporary.Path().empty());
  }
  EXPECT_EQ(names(), std::vector<std::string>{"out.pcapng"});
  EXPECT_EQ(test::ReadFileBytes(target), "new");
  TemporarySibling missing;
  EXPECT_EQ(missing.Create((dir / "no" / "x.db").string()), ENOENT);
  EXPECT_TRUE(missing.Path().empty());
}

// A file that replaces another is forced to the disk before the rename: a crash or power loss
// between the two would otherwise leave an empty file where the earlier one was. A new file
// takes its name at once (nothing is lost there, and forcing gigabytes to the disk takes
// seconds), unless its writer asks for it (small files whose loss would cost a setting).
TEST(FileReplace, AFileThatReplacesAnotherIsOnTheDiskBeforeTheRename) {
  enum class Way { Sibling, ThroughTemporary, ReplaceWith };
  enum class Expect { SyncedThenReplaced, RenamedWithoutSync, SyncedThenRenamed, Refused };
  struct Case {
    const char* name;
    Way way;
    bool exists;
    bool replaceExisting;
    Expect expect;
  };
  const std::vector<Case> cases = {
      {"sibling over a file", Way::Sibling, true, true, Expect::SyncedThenReplaced},
      {"sibling, replacing allowed, no file there", Way::Sibling, false, true, Expect::RenamedWithoutSync},
      {"sibling, new file", Way::Sibling, false, false, Expect::RenamedWithoutSync},
      {"sibling, an existing file kept", Way::Sibling, true, false, Expect::Refused},
      {"written whole over a file", Way::ThroughTemporary, true, true, Expect::SyncedThenReplaced},
      {"written whole, new file", Way::ThroughTemporary, false, false, Expect::SyncedThenRenamed},
      {"replaced by name", Way::ReplaceWith, true, true, Expect::SyncedThenReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string target = (dir / "out.pcapng").string();
    if (c.exists) dir.writeFile("out.pcapng", "old");
    const test::RecordedFileSteps steps;
    int error = 0;
    if (c.way == Way::ThroughTemporary) {
      error = WriteFileThroughTemporary(target, "new", c.replaceExisting);
    } else {
      TemporarySibling sibling;
      ASSERT_EQ(sibling.Create(target), 0);
      dir.writeFile(fs::path(sibling.Path()).filename().string(), "new");
      error = c.way == Way::ReplaceWith ? ReplaceFileWith(sibling.Path(), target) : sibling.PutInPlace(c.replaceExisting);
    }
    EXPECT_EQ(error, c.expect == Expect::Refused ? EEXIST : 0);
    EXPECT_EQ(test::ReadFileBytes(target), c.expect == Expect::Refused ? "old" : "new");
    EXPECT_EQ(steps.SyncedThenReplaced(target), c.expect == Expect::SyncedThenReplaced);
    EXPECT_EQ(steps.RenamedWithoutSync(target), c.expect == Expect::RenamedWithoutSync);
    if (c.expect == Expect::SyncedThenRenamed) {
      const std::vector<test::RecordedFileSteps::Step> taken = steps.Steps();
      ASSERT_EQ(taken.size(), 2U);
      EXPECT_EQ(taken[0].step, FileStep::Synced);
      EXPECT_EQ(taken[1].step, FileStep::Renamed);
    }
  }
}

// Only names of exactly the shape CreateTemporarySibling gives, the mark of ours included, are
// removed: a user's file beside the target is never taken for a leftover, however old and however
// close its name comes.
TEST(FileReplace, StaleTemporarySiblingsOfEarlierRunsAreRemovedAndNothingElse) {
  test::TempDir dir;
  const std::string target = (dir / "trace.db").string();
  const auto cutoff = std::chrono::system_clock::now();
  const auto at = [&dir](const std::string& name, std::chrono::hours shift) {
    const fs::path path = dir.writeFile(name, "x");
    fs::last_write_time(path, fs::file_time_type::clock::now() + shift);
  };
  using std::chrono::hours;
  // Left by runs that ended before this one: a database, its journal, another's write-ahead log.
  const std::vector<std::string> removed = {"trace.db.vivuvidare-Ab3xZ9.tmp", "trace.db.vivuvidare-Ab3xZ9.tmp-journal",
                                            "trace.db.vivuvidare-000000.tmp-wal"};
  for (const std::string& name : removed) at(name, hours(-1));
  // Kept: written since the cutoff (a run at work), another target's, and every name without the
  // mark or with more or less around it: a user's.
  at("trace.db.vivuvidare-Qq1111.tmp", hours(1));
  for (const char* name : {"trace.db.backup.tmp", "trace.db.123456.tmp", "trace.db.Ab3xZ9.tmp", "trace.db.backup.tmp-journal",
                           "trace.db.Ab3xZ9.tmp-wal", "trace.db.123456.tmp-shm", "trace.db.tmp", "trace.db.vivuvidare-.tmp",
                           "trace.db.vivuvidare-Ab3xZ.tmp", "trace.db.vivuvidare-Ab3xZ99.tmp",
                           "trace.db.vivuvidare-Ab-xZ9.tmp", "trace.db.vivuvidare-Ab3xZ9.tmp-other",
                           "trace.db.vivuvidare-Ab3xZ9.tmp.old", "trace.db.VIVUVIDARE-Ab3xZ9.tmp",
                           "trace.db-vivuvidare-Ab3xZ9.tmp", "trace.dbvivuvidare-Ab3xZ9.tmp", "trace.db-journal",
                           "other.db.vivuvidare-Ab3xZ9.tmp", "xtrace.db.vivuvidare-Ab3xZ9.tmp", ".vivuvidare-Ab3xZ9.tmp"})
    at(name, hours(-48));
  fs::create_directory(dir / "trace.db.vivuvidare-Dir000.tmp");
  const fs::path elsewhere = dir.writeFile("elsewhere", "x");
  fs::create_symlink(elsewhere, dir / "trace.db.vivuvidare-Lnk000.tmp");
  std::vector<std::string> kept = test::EntryNamesIn(dir.path());
  std::erase_if(kept, [&removed](const std::string& name) { return std::ranges::count(removed, name) != 0; });

  EXPECT_EQ(RemoveStaleTemporarySiblings(target, cutoff), 3);
  EXPECT_EQ(test::EntryNamesIn(dir.path()), kept);
  EXPECT_EQ(RemoveStaleTemporarySiblings((dir / "missing" / "trace.db").string(), cutoff), 0);
}

// Every writer makes its temporary file through CreateTemporarySibling (TemporarySibling, the
// capture writer, the database backup, WriteFileThroughTemporary): there the leftovers of runs
// that never ended go, those last changed before this run began. A temporary file of a run still
// at work is written as that run goes, later than this run began, and stays; so does every file of
// the user's beside the target.
TEST(FileReplace, ATemporarySiblingIsMadeOnlyAfterWhatKilledRunsLeftOfItsTargetIsGone) {
  test::TempDir dir;
  const auto changed = [&dir](const std::string& name, std::chrono::hours shift) {
    const fs::path path = dir.writeFile(name, "x");
    if (shift.count() != 0) fs::last_write_time(path, fs::file_time_type::clock::now() + shift);
  };
  using std::chrono::hours;
  // Left by killed runs, before this one began: a capture's, a database's with its journal.
  for (const char* name : {"out.pcapng.vivuvidare-Ab3xZ9.tmp", "list.db.vivuvidare-Qq1111.tmp",
                           "list.db.vivuvidare-Qq1111.tmp-journal", "text.txt.vivuvidare-000000.tmp",
                           "other.pcapng.vivuvidare-Ab3xZ9.tmp"})
    changed(name, hours(-1));
  // Written since this run began: runs at work.
  for (const char* name : {"out.pcapng.vivuvidare-Fresh1.tmp", "list.db.vivuvidare-Fresh2.tmp-journal"})
    changed(name, hours(0));
  // The user's, of each target.
  std::vector<std::string> users;
  for (const char* target : {"out.pcapng", "list.db", "text.txt"}) {
    const test::FilesBesideOutput beside = test::PlaceFilesBesideOutput(dir.path(), target);
    users.insert(users.end(), beside.users.begin(), beside.users.end());
  }

  int error = -1;
  const std::string capture = CreateTemporarySibling((dir / "out.pcapng").string(), &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(fs::path(capture).parent_path(), dir.path());
  TemporarySibling database;
  EXPECT_EQ(database.Create((dir / "list.db").string()), 0);
  EXPECT_EQ(WriteFileThroughTemporary((dir / "text.txt").string(), "new\n", false), 0);

  std::vector<std::string> expected = {fs::path(capture).filename().string(), fs::path(database.Path()).filename().string(),
                                       "list.db.vivuvidare-Fresh2.tmp-journal", "other.pcapng.vivuvidare-Ab3xZ9.tmp",
                                       "out.pcapng.vivuvidare-Fresh1.tmp", "text.txt"};
  expected.insert(expected.end(), users.begin(), users.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::EntryNamesIn(dir.path()), expected);
  // Ours carry the mark.
  for (const std::string& made : {capture, database.Path()})
    EXPECT_TRUE(fs::path(made).filename().string().find(".vivuvidare-") != std::string::npos) << made;
}

// A temporary name of a temporary name (what a database saved into a temporary file made before it
// left when its run was killed) belongs to the first target: it goes with that target's leftovers,
// its journal too; one of another target stays.
TEST(FileReplace, ALeftoverTemporaryOfATemporaryGoesWithTheFirstTarget) {
  test::TempDir dir;
  const auto old = [&dir](const std::string& name) {
    fs::last_write_time(dir.writeFile(name, "x"), fs::file_time_type::clock::now() - std::chrono::hours(48));
  };
  old("a.db.vivuvidare-Ab3xZ9.tmp.vivuvidare-Qq1111.tmp");
  old("a.db.vivuvidare-Ab3xZ9.tmp.vivuvidare-Qq1111.tmp-journal");
  old("b.db.vivuvidare-Ab3xZ9.tmp.vivuvidare-Qq1111.tmp");
  old("a.db.vivuvidare-Ab3xZ9.tmp.backup.tmp");
  EXPECT_EQ(RemoveStaleTemporarySiblings((dir / "a.db").string(), std::chrono::system_clock::now()), 2);
  EXPECT_EQ(test::EntryNamesIn(dir.path()),
            (std::vector<std::string>{"a.db.vivuvidare-Ab3xZ9.tmp.backup.tmp", "b.db.vivuvidare-Ab3xZ9.tmp.vivuvidare-Qq1111.tmp"}));
  // The next writer of the target removes it too.
  old("a.db.vivuvidare-Zz0000.tmp.vivuvidare-Yy1111.tmp");
  TemporarySibling next;
  ASSERT_EQ(next.Create((dir / "a.db").string()), 0);
  EXPECT_FALSE(fs::exists(dir / "a.db.vivuvidare-Zz0000.tmp.vivuvidare-Yy1111.tmp"));
}

// A temporary file held by a run at work stays, however old its time looks (a network share whose
// server clock lags, FAT's two seconds, a clock step), with its SQLite companions: in the same
// process (a second open of the file) and in another. Once its run lets go (put in place,
// removed, or the process killed) the cleanup takes what is left.
TEST(FileReplace, TheCleanupLeavesATemporaryFileThatARunHoldsHoweverOld) {
  test::TempDir dir;
  const std::string target = (dir / "out.pcapng").string();
  const auto makeOld = [](const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
  };
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);

  // This process holds it.
  const std::string held = CreateTemporarySibling(target);
  ASSERT_FALSE(held.empty());
  EXPECT_TRUE(HoldsTemporary(held));
  makeOld(held);
  const std::string journal = held + "-journal";
  ASSERT_TRUE(std::ofstream(journal).good());
  makeOld(journal);
  EXPECT_EQ(RemoveStaleTemporarySiblings(target, later), 0);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(journal));
  // Put in place, it is held no longer: a leftover companion goes.
  ASSERT_EQ(PutFileInPlace(held, target, false), 0);
  EXPECT_FALSE(HoldsTemporary(held));
  EXPECT_EQ(RemoveStaleTemporarySiblings(target, later), 1);
  EXPECT_FALSE(fs::exists(journal));

  // Another process holds it, then is killed.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    const std::string made = CreateTemporarySibling(target);
    const std::string line = made + "\n";
    if (made.empty() || ::write(channel[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
    for (;;) ::pause();
  }
  ::close(channel[1]);
  std::string made;
  for (char c = 0; ::read(channel[0], &c, 1) == 1 && c != '\n';) made.push_back(c);
  ::close(channel[0]);
  const bool reported = !made.empty() && fs::exists(made);
  if (reported) {
    makeOld(made);
    EXPECT_FALSE(HoldsTemporary(made));
    EXPECT_EQ(RemoveStaleTemporarySiblings(target, later), 0);
    EXPECT_TRUE(fs::exists(made));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reported);
  EXPECT_EQ(RemoveStaleTemporarySiblings(target, later), 1);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(test::EntryNamesIn(dir.path()), std::vector<std::string>{"out.pcapng"});
}

// A file made by a run is held from its making: a writer that lets go of a waiting file and takes
// it up again holds it again; one removed meanwhile is said so.
TEST(FileReplace, AWaitingTemporaryFileIsHeldAgainWhenTakenUp) {
  test::TempDir dir;
  const std::string target = (dir / "conv.pcapng").string();
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
  TemporarySibling file;
  ASSERT_EQ(file.Create(target), 0);
  fs::last_write_time(file.Path(), fs::file_time_type::clock::now() - std::chrono::hours(48));
  LetGoOfTemporary(file.Path());
  EXPECT_FALSE(HoldsTemporary(file.Path()));
  ASSERT_EQ(HoldTemporaryAgain(file.Path()), 0);
  EXPECT_EQ(RemoveStaleTemporarySiblings(target, later), 0);
  LetGoOfTemporary(file.Path());
  EXPECT_EQ(RemoveStaleTemporarySiblings(target, later), 1);
  EXPECT_EQ(HoldTemporaryAgain(file.Path()), ENOENT);
}

}  // namespace
}  // namespace vvd::platform
