/*
 * Checks the structure of a newly created database by asking SQLite's own catalogue and comparing
 * the answers with literal lists. Each test opens a separate in-memory database, so none depends
 * on what another created. A change to a table, index, default or version in the schema therefore
 * has to be repeated here.
 */
#include "storage/intel_db_schema.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sqlite.h"

namespace vvd {
namespace {

// Returns the first column of each row in the order the query gives, so the SQL text decides
// whether order matters in a comparison.
std::vector<std::string> Names(db::Connection& database, const char* sql) {
  std::vector<std::string> names;
  db::Statement query = database.prepare(sql);
  while (query.step()) names.push_back(query.getText(0));
  return names;
}

TEST(IntelDBSchema, ANewDatabaseHasTheTablesIndexesAndVersionRow) {
  db::Connection database{std::string(db::Connection::kMemory)};
  EXPECT_TRUE(HasNoTables(database));
  CreateIntelDBStructure(database);

  // The name filter leaves out SQLite's internal tables. Sorting by rowid gives the order of
  // creation, so moving a table within the schema fails the comparison too.
  const std::vector<std::string> tables = Names(
      database, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid;");
  const std::vector<std::string> expectedTables = {
      "TCPConversations", "UDPConversations", "IPv4Conversations", "IPv4Endpoints",     "IPv6Conversations",
      "IPv6Endpoints",    "MACConversations", "MACEndpoints",      "MACtoIPLinks",      "NameResolution",
      "blockchainentries", "filelist",        "filestatistics",    "framecomments",     "meta",
      "nrbentries",       "pcapngfilestatistics", "messages",      "PortMapping",       "AddressBook"};
  EXPECT_EQ(tables, expectedTables);

  // Indexes that SQLite makes by itself for keys and unique columns have no SQL text, so this
  // condition keeps only those created by a statement.
  const std::vector<std::string> indexes =
      Names(database, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY rowid;");
  const std::vector<std::string> expectedIndexes = {
      "IntelDBReadFileStatisticsByFileIndex", "IntelDBReadBlockChainEntriesByFileIndex",
      "IntelDBReadBlockChainEntriesByFileIndexAndSequence", "IntelDBReadFrameCommentsByFileIndex",
      "IntelDBReadPCAPNGStatisticsByFileIndex", "IntelDBReadNRBEntriesByFileIndex", "ConvStoreReadMACEndpoints",
      "ConvStoreReadMACConversations", "ConvStoreReadIPv4Endpoints", "ConvStoreReadIPv4Conversations",
      "ConvStoreReadIPv6Endpoints", "ConvStoreReadIPv6Conversations", "ConvStoreReadTCPConversations",
      "ConvStoreReadUDPConversations", "ConvStoreReadNameResolution"};
  EXPECT_EQ(indexes, expectedIndexes);
  EXPECT_EQ(Names(database, "SELECT tbl_name FROM sqlite_master WHERE name='IntelDBReadNRBEntriesByFileIndex';"),
            std::vector<std::string>{"nrbentries"});

  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM meta;"), 1);
  EXPECT_EQ(ReadIntelDBVersion(database), std::optional<std::string>("1.7"));
  EXPECT_TRUE(HasIntelDBTables(database));
  EXPECT_FALSE(HasNoTables(database));
}

TEST(IntelDBSchema, ColumnsTypesAndDefaults) {
  db::Connection database{std::string(db::Connection::kMemory)};
  CreateIntelDBStructure(database);
  struct Column {
    std::string name, type, defaultValue;
    bool notNull;
  };
  const auto columns = [&](const std::string& table) {
    std::vector<Column> result;
    db::Statement info = database.prepare("SELECT * FROM pragma_table_info(:table);");
    info.bind("table", table);
    while (info.step())
      result.push_back({info.getText("name"), info.getText("type"), info.getText("dflt_value"), info.getBool("notnull")});
    return result;
  };
  const std::vector<Column> filelist = columns("filelist");
  // Asserted, not just expected, because the lines below index up to 14.
  ASSERT_EQ(filelist.size(), 15u);
  EXPECT_EQ(filelist[0].name, "id");
  EXPECT_EQ(filelist[1].name, "filename");
  EXPECT_TRUE(filelist[1].notNull);
  EXPECT_EQ(filelist[3].type, "BIGINT");
  EXPECT_EQ(filelist[6].name, "pcapngstructscanned");
  EXPECT_TRUE(filelist[6].notNull);
  // SQLite reports a default as the text of its SQL expression, hence a string and not a number.
  EXPECT_EQ(filelist[6].defaultValue, "0");
  EXPECT_EQ(filelist[8].name, "processingstatus");
  EXPECT_EQ(filelist[8].defaultValue, "1");
  EXPECT_EQ(filelist[14].name, "LayerComplexity");

  const std::vector<Column> statistics = columns("filestatistics");
  ASSERT_EQ(statistics.size(), 19u);
  EXPECT_EQ(statistics[15].name, "SliceIsConstant");
  // The default is 1: a row that does not set this column counts as having a constant slice size.
  EXPECT_EQ(statistics[15].defaultValue, "1");
  EXPECT_EQ(columns("TCPConversations").size(), 34u);
  EXPECT_EQ(columns("blockchainentries").size(), 34u);
  EXPECT_EQ(columns("NameResolution").size(), 26u);
  EXPECT_EQ(columns("AddressBook").size(), 7u);
}

TEST(IntelDBSchema, VersionRows) {
  db::Connection database{std::string(db::Connection::kMemory)};
  // A missing table is answered with no value instead of an error, so the version can be asked of
  // any SQLite database.
  EXPECT_EQ(ReadIntelDBVersion(database), std::nullopt) << "no meta table";
  database.execute("CREATE TABLE meta (id INTEGER PRIMARY KEY, name CHAR, value CHAR);");
  EXPECT_EQ(ReadIntelDBVersion(database), std::nullopt) << "no version row";
  // A meta table by itself is not enough to count as a database of this kind.
  EXPECT_FALSE(HasIntelDBTables(database));
  database.execute("INSERT INTO meta (name,value) VALUES ('version','1.6');");
  // A version other than the current 1.7 is returned as stored.
  EXPECT_EQ(ReadIntelDBVersion(database), std::optional<std::string>("1.6"));
}

}  // namespace
}  // namespace vvd
