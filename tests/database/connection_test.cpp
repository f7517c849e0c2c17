/*
 * Exercises Connection on files and in memory: which files each open mode accepts or creates, how
 * a script runs and where it stops, what survives a move or a close, and what findDamage reports.
 * Tests that must prove a file was left alone compare its bytes before and after. Files are
 * prepared by connections that are closed before the bytes are read. For the damage test,
 * NamesDatabase builds a small intact file, and the damaged ones come from cutting its bytes or
 * from AlterIndexPage.
 */
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "support/test_support.h"

namespace vvd::db {
namespace {

namespace fs = std::filesystem;

TEST(Connection, CreatesAFileAndRunsScripts) {
  test::TempDir dir;
  const std::string path = (dir / "new.db").string();
  {
    Connection db(path);
    EXPECT_FALSE(db.isMemory());
    db.execute(
        "/* a schema script */\n"
        "CREATE TABLE a (id INTEGER PRIMARY KEY AUTOINCREMENT, name CHAR);\n"
        "CREATE TABLE b (id INTEGER);  -- trailing comment\n"
        "CREATE INDEX bi ON b (id);\n"
        "INSERT INTO a (name) VALUES ('x');\n");
    // The table was created as "a", so the lookup ignores case; "bi" below is in the schema too,
    // but as an index it does not count.
    EXPECT_TRUE(db.tableExists("A"));
    EXPECT_TRUE(db.tableExists("b"));
    EXPECT_FALSE(db.tableExists("bi"));
    EXPECT_EQ(db.lastInsertRowId(), 1);
  }
  // ReadWrite does not create files, so this opens only if the first connection really left one on
  // disk.
  Connection again(path, OpenMode::ReadWrite);
  EXPECT_EQ(again.queryInt64("SELECT count(*) FROM a;"), 1);
}

TEST(Connection, AScriptStopsAtTheFailingStatementAndNamesIt) {
  Connection db{std::string(Connection::kMemory)};
  try {
    db.execute("CREATE TABLE a (x); INSERT INTO missing VALUES (1); CREATE TABLE c (x);");
    FAIL();
  } catch (const DatabaseError& error) {
    // The reported text starts right after the previous semicolon, hence the leading space, and
    // includes its own semicolon.
    EXPECT_EQ(error.sql(), " INSERT INTO missing VALUES (1);");
    EXPECT_EQ(error.message(), "no such table: missing");
  }
  // No transaction surrounds the script: statements before the failing one keep their effect, and
  // those after it never run.
  EXPECT_TRUE(db.tableExists("a"));
  EXPECT_FALSE(db.tableExists("c"));
}

TEST(Connection, FilesThatAreNoDatabaseFailAtOpenAndStayUntouched) {
  test::TempDir dir;
  const std::string text = "this is a capture description, not a database\n" + std::string(600, 'x');
  const fs::path notDatabase = dir.writeFile("notes.db", text);
  for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::ReadWrite, OpenMode::ReadOnly}) {
    try {
      Connection db(notDatabase.string(), mode);
      FAIL() << "opened a text file as a database";
    } catch (const DatabaseError& error) {
      // SQLite itself puts off reading the header until the first access, so getting this code
      // from the constructor means that opening already reads the file.
      EXPECT_EQ(error.primaryCode(), SQLITE_NOTADB);
      EXPECT_EQ(error.file(), notDatabase.string());
      EXPECT_NE(std::string(error.what()).find(notDatabase.string()), std::string::npos);
    }
    EXPECT_EQ(test::ReadFileBytes(notDatabase), text);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no journal left";

  const std::string missing = (dir / "missing.db").string();
  EXPECT_THROW(Connection(missing, OpenMode::ReadWrite), DatabaseError);
  EXPECT_THROW(Connection(missing, OpenMode::ReadOnly), DatabaseError);
  EXPECT_FALSE(fs::exists(missing));
  // The default mode creates a missing file, but not a missing folder.
  EXPECT_THROW(Connection((dir / "no" / "folder.db").string()), DatabaseError);
}

TEST(Connection, AZeroByteFileIsAnEmptyDatabase) {
  test::TempDir dir;
  const std::string path = dir.writeFile("empty.db", "").string();
  Connection db(path);
  EXPECT_FALSE(db.tableExists("meta"));
  EXPECT_EQ(db.queryInt64("SELECT count(*) FROM sqlite_master;"), 0);
}

TEST(Connection, ReadOnlyNeverWrites) {
  test::TempDir dir;
  const std::string path = (dir / "ro.db").string();
  {
    Connection db(path);
    db.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);");
  }
  const std::string before = test::ReadFileBytes(path);
  Connection db(path, OpenMode::ReadOnly);
  EXPECT_TRUE(db.isReadOnly());
  EXPECT_EQ(db.queryInt64("SELECT x FROM t;"), 1);
  try {
    db.execute("INSERT INTO t VALUES (2);");
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_READONLY);
  }
  EXPECT_EQ(test::ReadFileBytes(path), before);
}

TEST(Connection, ClosedAndMovedConnections) {
  Connection db{std::string(Connection::kMemory)};
  db.execute("CREATE TABLE t (x);");
  // Prepared before the move, so that it must go on working once the connection has another owner.
  Statement alive = db.prepare("SELECT count(*) FROM t;");
  Connection moved(std::move(db));
  EXPECT_FALSE(db.isOpen());  // NOLINT: checking the moved-from state on purpose
  EXPECT_THROW(db.execute("SELECT 1;"), DatabaseError);
  ASSERT_TRUE(alive.step()) << "statements follow the moved connection";
  EXPECT_EQ(alive.getInt64(0), 0);
  alive.reset();
  moved.close();
  EXPECT_FALSE(moved.isOpen());
  EXPECT_THROW(moved.prepare("SELECT 1;"), DatabaseError);
}  // the statement outlives the closed connection and is finalised here

// A small database of 1 KiB pages whose index of names fits one page: a table of twenty rows.
std::string NamesDatabase(const test::TempDir& dir, const char* name) {
  const std::string path = (dir / name).string();
  Connection db(path);
  // The page size comes first because it cannot take effect once the table exists; AlterIndexPage
  // relies on 1024. The recursive query counts from 1 to 20, giving name01 to name20. The file has
  // three pages: one each for the schema, the table and the index.
  db.execute(
      "PRAGMA page_size = 1024; CREATE TABLE t (id INTEGER PRIMARY KEY, name CHAR NOT NULL);"
      " CREATE UNIQUE INDEX names ON t (name);"
      " WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20)"
      " INSERT INTO t (name) SELECT printf('name%02d', x) FROM n;");
  return path;
}

// Changes the first copy of `from` within the index's root page to `to` (same length).
void AlterIndexPage(const std::string& path, const std::string& from, const std::string& to) {
  std::int64_t root = 0;
  {
    Connection db(path, OpenMode::ReadOnly);
    root = db.queryInt64("SELECT rootpage FROM sqlite_master WHERE name = 'names';");
  }
  std::string bytes = test::ReadFileBytes(path);
  // SQLite numbers pages from 1, so root page 3 would begin at byte 2048.
  const std::size_t begin = static_cast<std::size_t>(root - 1) * 1024;
  // The table's own page holds the same names, so the search starts at the index page; the check
  // below rejects a match that lies beyond it.
  const std::size_t at = bytes.find(from, begin);
  ASSERT_TRUE(at != std::string::npos && at + from.size() <= begin + 1024);
  // Equal length keeps every offset within the page valid, so only the key changes.
  bytes.replace(at, from.size(), to);
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the caller opens the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Connection, FindDamageFindsFilesCutShortAndIndexesThatDisagreeWithTheirTables) {
  test::TempDir dir;
  const std::string intact = NamesDatabase(dir, "intact.db");
  const std::string before = test::ReadFileBytes(intact);
  EXPECT_EQ(Connection(intact, OpenMode::ReadOnly).findDamage(), "");
  EXPECT_EQ(Connection(dir.writeFile("empty.db", "").string()).findDamage(), "");
  EXPECT_EQ(Connection(std::string(Connection::kMemory)).findDamage(), "");
  EXPECT_EQ(test::ReadFileBytes(intact), before) << "checking writes nothing";

  // Cut by one byte: SQLite reads the last page as if the byte were zero and its own check
  // finds nothing; the file's size tells.
  const std::string cutByte = dir.writeFile("cut-byte.db", before.substr(0, before.size() - 1)).string();
  // Three pages of 1024 make 3072 bytes, so the message reports 3071.
  EXPECT_EQ(Connection(cutByte, OpenMode::ReadOnly).findDamage(),
            "the file is cut short: " + std::to_string(before.size() - 1) + " bytes, 3 pages of 1024 bytes");
  // Cut by a whole page: fewer pages than the header counts.
  const std::string cutPage = dir.writeFile("cut-page.db", before.substr(0, before.size() - 1024)).string();
  try {
    // Opening and checking share one expression, so an exception from either reaches the same
    // handler; a reported damage and SQLITE_CORRUPT are both accepted.
    EXPECT_NE(Connection(cutPage, OpenMode::ReadOnly).findDamage(), "");
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_CORRUPT);  // too damaged to be checked: damaged as well
  }
  // One key of the index no longer names its row.
  const std::string index = NamesDatabase(dir, "index.db");
  // The table's row still says name07 and the file keeps its full size, so the damage shows only
  // in the index's content.
  AlterIndexPage(index, "name07", "nbme07");
  EXPECT_NE(Connection(index, OpenMode::ReadOnly).findDamage(), "");
}

}  // namespace
}  // namespace vvd::db
