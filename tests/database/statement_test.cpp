#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "support/test_support.h"

namespace vvd::db {
namespace {

Connection Memory() { return Connection(std::string(Connection::kMemory)); }

TEST(Statement, NamedParametersAndColumnsIgnoreLetterCase) {
  Connection db = Memory();
  db.execute("CREATE TABLE replacements (id INTEGER PRIMARY KEY, OriginalIP VARCHAR, ReplacementIP VARCHAR);");
  Statement insert = db.prepare("INSERT INTO replacements (OriginalIP,ReplacementIP) VALUES (:OriginalIP,:ReplacementIP);");
  insert.bind(":originalip", "10.0.0.1").bind("REPLACEMENTIP", "192.0.2.7");
  EXPECT_EQ(insert.execute(), 1);

  Statement query = db.prepare("SELECT * FROM replacements WHERE replacementip=:replacementip;");
  query.bind("ReplacementIP", "192.0.2.7");
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.getText("originalip"), "10.0.0.1");
  EXPECT_EQ(query.getText("REPLACEMENTIP"), "192.0.2.7");
  EXPECT_EQ(query.getInt64("ID"), 1);
  EXPECT_EQ(query.columnIndex("OriginalIp"), 1);
  EXPECT_FALSE(query.step());
}

TEST(Statement, OneNameInTwoSpellingsBindsBoth) {
  // SQLite counts ":FileID" and ":fileid" as two parameters; a caller means one.
  Connection db = Memory();
  Statement statement = db.prepare("SELECT :FileID + :fileid;");
  EXPECT_EQ(statement.parameterCount(), 2);
  statement.bind("fileid", 21);
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.getInt64(0), 42);
}

TEST(Statement, MisspeltNamesAreErrorsNotNulls) {
  Connection db = Memory();
  db.execute("CREATE TABLE t (a INTEGER);");
  Statement insert = db.prepare("INSERT INTO t (a) VALUES (:a);");
  EXPECT_THROW(insert.bind("b", 1), DatabaseError);
  insert.bind("a", 5);
  insert.execute();
  Statement query = db.prepare("SELECT a FROM t;");
  ASSERT_TRUE(query.step());
  EXPECT_THROW(query.getInt64("b"), DatabaseError);
  EXPECT_THROW(query.getInt64(1), DatabaseError);
  EXPECT_EQ(query.findColumn("b"), -1);
}

TEST(Statement, ValuesRoundTrip) {
  Connection db = Memory();
  db.execute("CREATE TABLE v (i BIGINT, d REAL, t VARCHAR, b BLOB, f BOOL, n INTEGER);");
  Statement insert = db.prepare("INSERT INTO v VALUES (:i,:d,:t,:b,:f,:n);");
  Statement query = db.prepare("SELECT * FROM v;");

  const std::string textWithZero("a\0b \xC3\xA4", 6);
  const std::vector<std::uint8_t> bytes{0, 1, 0xFF, 0};
  struct Case {
    std::int64_t integer;
    std::string text;
    std::vector<std::uint8_t> blob;
  };
  const Case cases[] = {
      {std::numeric_limits<std::int64_t>::min(), "", {}},
      {std::numeric_limits<std::int64_t>::max(), textWithZero, bytes},
      {0x1'0000'0000LL, "version", {7}},
      {-1, "\"quoted\" 'single'", {}},
  };
  for (const Case& c : cases) {
    db.execute("DELETE FROM v;");
    insert.bind("i", c.integer).bind("d", 2.5).bind("t", c.text).bind("b", Bytes(c.blob)).bind("f", true).bindNull("n");
    insert.execute();
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.getInt64("i"), c.integer);
    EXPECT_EQ(query.getDouble("d"), 2.5);
    EXPECT_EQ(query.getText("t"), c.text);
    EXPECT_EQ(query.type("t"), ColumnType::Text);
    const Bytes blob = query.getBlob("b");
    EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.end()), c.blob);
    EXPECT_EQ(query.type("b"), ColumnType::Blob) << "an empty blob is not NULL";
    EXPECT_TRUE(query.getBool("f"));
    EXPECT_TRUE(query.isNull("n"));
    EXPECT_EQ(query.getText("n"), "");
    EXPECT_EQ(query.getInt64("n"), 0);
    query.reset();
  }
}

TEST(Statement, IntegerTypesConvertAndRangesAreChecked) {
  Connection db = Memory();
  Statement echo = db.prepare("SELECT :v;");
  echo.bind("v", std::numeric_limits<std::uint32_t>::max());
  ASSERT_TRUE(echo.step());
  EXPECT_EQ(echo.getInt64(0), 4'294'967'295LL);
  EXPECT_THROW(echo.getInt32(0), DatabaseError);

  echo.bind("v", (std::uint64_t{1} << 63) - 1);
  // Beyond what SQLite stores: refused, never wrapped.
  EXPECT_THROW(echo.bind("v", std::uint64_t{1} << 63), DatabaseError);
  echo.bind("v", std::int16_t{-7});
  ASSERT_TRUE(echo.step());
  EXPECT_EQ(echo.getInt32(0), -7);
}

TEST(Statement, PreparedOnceRunManyTimes) {
  Connection db = Memory();
  db.execute("CREATE TABLE rows (fileid INTEGER, frameid INTEGER, comment VARCHAR);");
  Statement insert = db.prepare("INSERT INTO rows (fileid,frameid,comment) VALUES (:fileid,:frameid,:comment);");
  insert.bind("fileid", 3).bind("comment", "same");
  for (int frame = 1; frame <= 5; ++frame) {
    insert.bind("frameid", frame);  // the other values stay bound
    insert.execute();
  }
  EXPECT_EQ(db.queryInt64("SELECT count(*) FROM rows WHERE fileid=3 AND comment='same';"), 5);
  EXPECT_EQ(db.queryInt64("SELECT sum(frameid) FROM rows;"), 15);

  Statement query = db.prepare("SELECT frameid FROM rows WHERE fileid=:fileid ORDER BY frameid;");
  query.bind("fileid", 3);
  int seen = 0;
  while (query.step()) ++seen;
  EXPECT_EQ(seen, 5);
  EXPECT_FALSE(query.step()) << "a finished query stays finished until reset";
  EXPECT_THROW(query.getInt64(0), DatabaseError) << "no current row";
  query.bind("fileid", 4);  // rebinding restarts it
  EXPECT_FALSE(query.step());
  query.bind("fileid", 3);
  ASSERT_TRUE(query.step());
  EXPECT_EQ(query.getInt64("frameid"), 1);
}

TEST(Statement, AReusedStatementIsPreparedOnceAndLentWithNothingBound) {
  Connection db = Memory();
  db.execute("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  const std::string sql = "SELECT count(*) FROM t WHERE a >= :least OR :least IS NULL;";
  const Statement* kept = nullptr;
  {
    ReusedStatement query = db.reuse(sql);
    kept = &*query;
    query->bind("least", 2);
    ASSERT_TRUE(query->step());
    EXPECT_EQ(query->getInt64(0), 2);
  }
  {
    ReusedStatement query = db.reuse(sql);
    EXPECT_EQ(&*query, kept) << "the same prepared statement, lent again";
    ASSERT_TRUE(query->step()) << "reset when the last lease ended";
    EXPECT_EQ(query->getInt64(0), 3) << "the earlier lease's value is not bound any more";
    // A second lease of the text while the first lasts gets a statement of its own.
    ReusedStatement inner = db.reuse(sql);
    EXPECT_NE(&*inner, kept);
    inner->bind("least", 3);
    ASSERT_TRUE(inner->step());
    EXPECT_EQ(inner->getInt64(0), 1);
    EXPECT_EQ(query->getInt64(0), 3);
  }
}

TEST(Statement, AnEndedLeaseKeepsNoReadLockOnTheFile) {
  test::TempDir dir;
  const std::string path = (dir / "reuse.db").string();
  Connection reader(path);
  reader.execute("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2);");
  {
    ReusedStatement query = reader.reuse("SELECT a FROM t ORDER BY a;");
    ASSERT_TRUE(query->step());  // a row left unread: the query still reads the file
  }
  Connection writer(path);
  writer.setBusyTimeout(0);
  EXPECT_NO_THROW(writer.execute("INSERT INTO t VALUES (3);"));
}

// A stored value a message quotes is one line, and a short one, whatever the file holds: a
// damaged database can hold a whole table's text where a date belongs, and an error on standard
// error is one line.
TEST(Statement, AValueAMessageQuotesStaysOnOneShortLine) {
  Connection db = Memory();
  Statement echo = db.prepare("SELECT :v AS filedate;");
  echo.bind("v", "CREATE TABLE \"x\" (\n  \"id\" INTEGER,\r\n\t\"y\"\x01)" + std::string(500, 'z'));
  ASSERT_TRUE(echo.step());
  try {
    (void)echo.getDateTime(0);
    FAIL() << "a table's text is no date-time";
  } catch (const DatabaseError& error) {
    const std::string what = error.what();
    const std::string message = what.substr(0, what.find(" (SQL: "));
    EXPECT_EQ(message.find_first_of("\n\r\t\x01"), std::string::npos) << what;
    EXPECT_NE(message.find("the value \"CREATE TABLE \"x\" (\\n  \"id\" INTEGER,\\r\\n\\t\"y\"\\x01)zz"), std::string::npos)
        << what;
    EXPECT_NE(message.find("...\" of column \"filedate\" is not a date-time"), std::string::npos) << what;
    EXPECT_LT(message.size(), 200U) << what;
  }
}

TEST(Statement, FailuresCarryMessageCodeAndStatement) {
  Connection db = Memory();
  db.execute("CREATE TABLE u (name VARCHAR UNIQUE);");
  Statement insert = db.prepare("INSERT INTO u (name) VALUES (:name);");
  insert.bind("name", "a");
  insert.execute();
  try {
    insert.execute();
    FAIL() << "a duplicate must fail";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(error.sql(), insert.sql());
    EXPECT_NE(std::string(error.what()).find("UNIQUE constraint failed"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("INSERT INTO u"), std::string::npos) << error.what();
  }
  insert.bind("name", "b");  // the statement is usable again after a failure
  EXPECT_EQ(insert.execute(), 1);

  try {
    db.prepare("SELEC * FROM u;");
    FAIL();
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.primaryCode(), SQLITE_ERROR);
    EXPECT_EQ(error.sql(), "SELEC * FROM u;");
  }
  EXPECT_THROW(db.prepare("SELECT 1; SELECT 2;"), DatabaseError) << "one statement per prepare";
  EXPECT_NO_THROW(db.prepare("SELECT 1; -- a comment"));
}

}  // namespace
}  // namespace vvd::db
