/*
 * Copies databases between memory and files with SaveDatabaseToFile and LoadDatabaseFromFile, then
 * checks what arrived and what was left on disk. Fill appends rows, Summary condenses the table
 * into a short string to compare, and EntriesIn counts folder entries so that a stray temporary
 * file shows up. Each test works in its own TempDir.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "support/test_support.h"

namespace vvd::db {
namespace {

namespace fs = std::filesystem;

// A database with `rows` rows of 100 bytes each in table "t".
void Fill(Connection& db, int rows, char letter) {
  // IF NOT EXISTS lets a second call append to the same table: 3000 rows of 'a' and then 10 of 'b'
  // make 3010.
  db.execute("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, payload VARCHAR);");
  Transaction transaction(db);
  Statement insert = db.prepare("INSERT INTO t (payload) VALUES (:payload);");
  const std::string payload(100, letter);
  for (int i = 0; i < rows; ++i) insert.bind("payload", payload).execute();
  transaction.commit();
}

// Gives the row count and the first letters of the smallest and largest payload: "3010:ab" means
// both letters are present, while "3000:aa" means that no payload starts with anything but 'a'.
std::string Summary(Connection& db) {
  Statement query = db.prepare("SELECT count(*) AS n, min(payload) AS lo, max(payload) AS hi FROM t;");
  query.step();
  return std::to_string(query.getInt64("n")) + ":" + query.getText("lo").substr(0, 1) + query.getText("hi").substr(0, 1);
}

int EntriesIn(const fs::path& folder) {
  return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(Backup, MemoryToFileAndBack) {
  test::TempDir dir;
  const std::string path = (dir / "copy.db").string();
  Connection memory{std::string(Connection::kMemory)};
  Fill(memory, 3000, 'a');
  // Starts at -1, so the later comparison with 0 also fails if the callback never ran.
  int lastRemaining = -1;
  SaveDatabaseToFile(memory, path, [&](int remaining, int total) {
    EXPECT_LE(remaining, total);
    lastRemaining = remaining;
  });
  EXPECT_EQ(lastRemaining, 0);
  EXPECT_EQ(EntriesIn(dir.path()), 1) << "no temporary file left";

  Connection loaded{std::string(Connection::kMemory)};
  LoadDatabaseFromFile(path, loaded);
  EXPECT_EQ(Summary(loaded), "3000:aa");

  // Saving again replaces the file; the folder still holds only it.
  Fill(memory, 10, 'b');
  SaveDatabaseToFile(memory, path);
  Connection reread(path, OpenMode::ReadOnly);
  EXPECT_EQ(Summary(reread), "3010:ab");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(Backup, LoadingLeavesTheFileAsItWasWhateverItsPageSize) {
  test::TempDir dir;
  const std::string path = (dir / "small-pages.db").string();
  {
    Connection db(path);
    // SQLite applies a page size only before the database has content, so this must precede Fill.
    db.execute("PRAGMA page_size=1024;");
    Fill(db, 200, 'c');
  }
  const std::string before = test::ReadFileBytes(path);
  Connection memory{std::string(Connection::kMemory)};
  LoadDatabaseFromFile(path, memory);
  EXPECT_EQ(Summary(memory), "200:cc");
  EXPECT_EQ(memory.queryInt64("PRAGMA page_size;"), 1024);
  EXPECT_EQ(test::ReadFileBytes(path), before);
}

TEST(Backup, KeepsTheReplacementsPermissions) {
  test::TempDir dir;
  const std::string path = (dir / "shared.db").string();
  Connection memory{std::string(Connection::kMemory)};
  Fill(memory, 1, 'a');
  SaveDatabaseToFile(memory, path);
  // Sets the mode explicitly, independent of the umask; the second save has to carry it over to
  // the file that replaces this one.
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  SaveDatabaseToFile(memory, path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST(Backup, AFailedSaveKeepsTheOldFileAndSaysSo) {
  test::TempDir dir;
  const std::string path = (dir / "kept.db").string();
  Connection memory{std::string(Connection::kMemory)};
  Fill(memory, 10, 'o');
  SaveDatabaseToFile(memory, path);
  const std::string old = test::ReadFileBytes(path);

  Fill(memory, 5000, 'n');  // about 600 KB, far beyond the limit below
  {
    // The limit is 65536 bytes, while the 5000 new rows hold 500000 bytes of payload alone.
    test::ScopedFileSizeLimit limit(64 * 1024);
    try {
      SaveDatabaseToFile(memory, path);
      FAIL() << "the save cannot have succeeded";
    } catch (const DatabaseError& error) {
      EXPECT_EQ(error.file(), path);
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
      // The system's reason, not only SQLite's "disk I/O error".
      EXPECT_NE(std::string(error.what()).find(": File too large"), std::string::npos) << error.what();
    }
  }
  // Comparing bytes also catches a partial overwrite that a row count could miss.
  EXPECT_EQ(test::ReadFileBytes(path), old);
  EXPECT_EQ(EntriesIn(dir.path()), 1) << "the temporary file is removed";

  // A folder that is gone.
  EXPECT_THROW(SaveDatabaseToFile(memory, (dir / "gone" / "x.db").string()), DatabaseError);
}

}  // namespace
}  // namespace vvd::db
