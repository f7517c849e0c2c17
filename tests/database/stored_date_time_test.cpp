#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/date_time.h"
#include "database/sqlite.h"

namespace vvd::db {
namespace {

struct StoredCase {
  const char* label;
  DateTime value;
  const char* text;  // nullptr: stored as an integer
};

TEST(StoredDateTime, RoundTripsExactlyAndComparesByEquality) {
  const StoredCase cases[] = {
      {"date-time 0", DateTime{0}, "1970-01-01 00:00:00.000"},
      {"a frame time", MakeDateTime(2024, 3, 31, 2, 59, 7), "2024-03-31 02:59:07.000"},
      {"leap day", MakeDateTime(2024, 2, 29, 23, 59, 59), "2024-02-29 23:59:59.000"},
      {"before 1970", MakeDateTime(1899, 12, 30), "1899-12-30 00:00:00.000"},
      {"first text second", kFirstTextDateTime, "0001-01-01 00:00:00.000"},
      {"last text second", kLastTextDateTime, "9999-12-31 23:59:59.000"},
      {"one second later", DateTime{kLastTextDateTime.seconds + 1}, nullptr},
      {"one second earlier", DateTime{kFirstTextDateTime.seconds - 1}, nullptr},
      {"largest", DateTime{std::numeric_limits<std::int64_t>::max()}, nullptr},
      {"smallest", DateTime{std::numeric_limits<std::int64_t>::min()}, nullptr},
  };
  Connection db{std::string(Connection::kMemory)};
  db.execute("CREATE TABLE t (at DATETIME);");
  Statement insert = db.prepare("INSERT INTO t (at) VALUES (:at);");
  Statement read = db.prepare("SELECT at, typeof(at) AS kind FROM t;");
  Statement equal = db.prepare("SELECT count(*) FROM t WHERE at=:at;");
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.label);
    db.execute("DELETE FROM t;");
    insert.bind("at", c.value);
    insert.execute();
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.getDateTime("at"), c.value);
    if (c.text) {
      EXPECT_EQ(read.getText("kind"), "text");
      EXPECT_EQ(read.getText("at"), c.text);
    } else {
      EXPECT_EQ(read.getText("kind"), "integer");
    }
    read.reset();
    equal.bind("at", c.value);
    ASSERT_TRUE(equal.step());
    EXPECT_EQ(equal.getInt64(0), 1);
  }
}

TEST(StoredDateTime, ReadsNullOtherFractionsAndRejectsOtherText) {
  Connection db{std::string(Connection::kMemory)};
  Statement select = db.prepare("SELECT :v;");
  const auto read = [&](auto value) {
    select.bind("v", value);
    EXPECT_TRUE(select.step());
    return select.getDateTime(0);
  };
  EXPECT_EQ(read(nullptr), DateTime{0});
  EXPECT_EQ(read("2024-03-31 02:59:07"), MakeDateTime(2024, 3, 31, 2, 59, 7));
  EXPECT_EQ(read("2024-03-31 02:59:07.5"), MakeDateTime(2024, 3, 31, 2, 59, 7));
  EXPECT_EQ(read("2024-03-31 02:59:07.123456789"), MakeDateTime(2024, 3, 31, 2, 59, 7));
  EXPECT_EQ(read("2024-03-31"), MakeDateTime(2024, 3, 31));
  for (const char* bad : {"", "yesterday", "2024-02-30 00:00:00.000", "2024-03-31T02:59:07", "31.03.2024"}) {
    select.bind("v", bad);
    ASSERT_TRUE(select.step());
    EXPECT_THROW(select.getDateTime(0), DatabaseError) << bad;
  }
  select.bind("v", 1.5);
  ASSERT_TRUE(select.step());
  EXPECT_THROW(select.getDateTime(0), DatabaseError);
}

}  // namespace
}  // namespace vvd::db
