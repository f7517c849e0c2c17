// A process killed with SIGKILL while it writes a database leaves the old database or the new
// one, never a damaged one. Each test forks a writer that reports through a pipe once it is in
// the middle of its write and then waits to be killed; the test kills it and checks the file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "platform/file_replace.h"
#include "support/files_beside_outputs.h"
#include "support/test_support.h"

namespace vvd::db {
namespace {

namespace fs = std::filesystem;

void Fill(Connection& db, int rows, char letter) {
  db.execute("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, payload VARCHAR);");
  Transaction transaction(db);
  Statement insert = db.prepare("INSERT INTO t (payload) VALUES (:payload);");
  const std::string payload(100, letter);
  for (int i = 0; i < rows; ++i) insert.bind("payload", payload).execute();
  transaction.commit();
}

// Runs write in a child process; write calls its argument once it is in the middle of writing,
// which tells the parent and waits for SIGKILL. Returns false when the child ended otherwise.
bool KillWriterMidWay(const std::function<void(const std::function<void()>&)>& write) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(channel[0]);
    const auto reportAndWait = [&] {
      const char ready = 'r';
      if (::write(channel[1], &ready, 1) != 1) _exit(4);
      for (;;) pause();
    };
    try {
      write(reportAndWait);
    } catch (...) {
      _exit(3);
    }
    _exit(2);  // finished without reaching the middle
  }
  close(channel[1]);
  char ready = 0;
  const bool reached = read(channel[0], &ready, 1) == 1;
  close(channel[0]);
  if (reached) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void ExpectWholeOldDatabase(const std::string& path, int rows) {
  Connection db(path, OpenMode::ReadWrite);  // rolls a left-over journal back
  Statement check = db.prepare("PRAGMA integrity_check;");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.getText(0), "ok");
  EXPECT_EQ(db.queryInt64("SELECT count(*) FROM t;"), rows);
  EXPECT_EQ(db.queryInt64("SELECT count(*) FROM t WHERE payload NOT LIKE 'o%';"), 0);
}

TEST(KilledWriter, MidTransactionOnTheFileLeavesTheOldDatabase) {
  test::TempDir dir;
  const std::string path = (dir / "disk.db").string();
  {
    Connection db(path);
    Fill(db, 50, 'o');
  }
  const auto oldSize = fs::file_size(path);
  ASSERT_TRUE(KillWriterMidWay([&](const std::function<void()>& middle) {
    Connection db(path);
    db.execute("PRAGMA cache_size=8;");  // a small cache spills changed pages into the file
    Transaction transaction(db);
    db.execute("DELETE FROM t;");
    Statement insert = db.prepare("INSERT INTO t (payload) VALUES (:payload);");
    for (int i = 0; i < 20'000; ++i) insert.bind("payload", std::string(100, 'n')).execute();
    if (fs::file_size(path) == oldSize) _exit(5);  // nothing reached the file: no test
    middle();
  }));
  ExpectWholeOldDatabase(path, 50);
}

TEST(KilledWriter, MidSaveFromMemoryLeavesTheOldDatabase) {
  test::TempDir dir;
  const std::string path = (dir / "saved.db").string();
  {
    Connection memory{std::string(Connection::kMemory)};
    Fill(memory, 50, 'o');
    SaveDatabaseToFile(memory, path);
  }
  ASSERT_TRUE(KillWriterMidWay([&](const std::function<void()>& middle) {
    Connection memory{std::string(Connection::kMemory)};
    Fill(memory, 20'000, 'n');  // about 2.5 MB: several backup steps
    SaveDatabaseToFile(memory, path, [&](int remaining, int) {
      if (remaining > 0) middle();
    });
  }));
  ExpectWholeOldDatabase(path, 50);
}

// A new database made whole under its own temporary name (a scan's) and saved there: a run killed
// in the middle of the save leaves that one temporary file, never a temporary file of it, and
// the next run that writes the database removes it.
TEST(KilledWriter, MidSaveIntoItsTemporaryFileLeavesOnlyThatFileForTheNextRun) {
  test::TempDir dir;
  const std::string path = (dir / "scan.db").string();
  ASSERT_TRUE(KillWriterMidWay([&](const std::function<void()>& middle) {
    const std::string temporary = platform::CreateTemporarySibling(path);
    if (temporary.empty()) _exit(6);
    Connection memory{std::string(Connection::kMemory)};
    Fill(memory, 20'000, 'n');
    SaveDatabaseToFile(memory, temporary, [&](int remaining, int) {
      if (remaining > 0) middle();
    });
  }));
  const std::vector<std::string> left = test::EntryNamesIn(dir.path());
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left[0].starts_with("scan.db.vivuvidare-") && left[0].ends_with(".tmp") &&
              left[0].find(".vivuvidare-") == left[0].rfind(".vivuvidare-"))
      << left[0];
  // The killed run holds nothing any more: its leftover goes, whatever its time.
  EXPECT_EQ(platform::RemoveStaleTemporarySiblings(path, std::chrono::system_clock::now() + std::chrono::hours(1)), 1);
  EXPECT_EQ(test::EntryNamesIn(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vvd::db
