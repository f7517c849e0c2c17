/*
 * Runs the manager against real SQLite files in a temporary folder, mostly in two modes: working
 * directly on the file, or on a copy in memory that is written back later. Opening a manager
 * connects to the database, rebuilds it if it is outdated, and finds or makes the row of the
 * capture; everything stored afterwards hangs on that row's id. A row is reused only if it fits
 * the capture's name, folder, size and times, so many tests change one of these and watch the id.
 * Checks on the file itself often come after the manager has gone, because in memory mode that is
 * when the file is written.
 */
#include "storage/intel_db_manager.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "database/sqlite.h"
#include "storage/intel_db_schema.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

const DateTime kFileDate = MakeDateTime(2024, 5, 1, 12, 0, 0);
// The nanoseconds are stored apart from the date and are part of what identifies a capture, so
// both times have a value there that is not zero.
const tFrameTimeStamp kFirst{MakeDateTime(2024, 5, 1, 10, 0, 0), 123'456'789};
const tFrameTimeStamp kLast{MakeDateTime(2024, 5, 1, 11, 0, 0), 987'654'321};
// This is above 4,294,967,296, so a size squeezed into 32 bits anywhere on the way would come back
// different.
constexpr std::int64_t kSize = 5'000'000'000;

// One capture file as the manager is told about it.
struct Capture {
  std::string name;
  // The defaults let a test name just what matters to it. Two captures opened with the same name
  // and these defaults count as the same unchanged file.
  std::int64_t size = kSize;
  tFrameTimeStamp first = kFirst;
};

// Gives each test its own folder with the database path and the capture paths in it. The captures
// are only names and are never created, so the database is normally the one entry in the folder.
class IntelDBManagerTest : public testing::Test {
protected:
  std::string DBFile() const { return (dir_ / "vivuvidare.db").string(); }
  std::string Trace(const std::string& name) const { return (dir_ / name).string(); }

  std::unique_ptr<tIntelDBManager> Open(const Capture& capture, bool disk, tIntelDBManager::tOnDBVersionWrong onWrong = {}) {
    // This constructor connects and assigns the capture in one step, so errors in the database
    // file surface here. Without a handler, an outdated database is still rebuilt, just without a
    // report.
    return std::make_unique<tIntelDBManager>(DBFile(), Trace(capture.name), capture.size, kFileDate, capture.first,
                                             kLast, disk, false, std::move(onWrong));
  }

  std::int64_t Count(const std::string& sql) {
    // A separate connection reads what is on disk. In memory mode it does not see the manager's
    // changes until they have been written back.
    db::Connection database(DBFile(), db::OpenMode::ReadOnly);
    return database.queryInt64(sql);
  }

  test::TempDir dir_;
};

tGeneralTraceStats SomeStatistics(std::int32_t frames) {
  tGeneralTraceStats stats;
  stats.FirstFrameTime = kFirst;
  stats.LastFrameTime = kLast;
  stats.FirstFrameOffset = 24;
  // The last offset and both byte totals do not fit in 32 bits, so a narrow column or conversion
  // would show when they are read back.
  stats.LastFrameOffset = 4'500'000'000;
  stats.MinFrameSize = 60;
  stats.MaxFrameSize = 9000;
  stats.AverageFrameSize = 800;
  stats.FrameCount = frames;
  stats.TotalFrameBytes = 6'000'000'000;
  stats.TotalWireBytes = 6'100'000'000;
  stats.isSliced = true;
  stats.SliceSizeConstant = false;
  stats.SliceSize = 128;
  stats.TimeOrderCorrect = false;
  stats.OutOfTimeFrames = 3;
  return stats;
}

TEST_F(IntelDBManagerTest, ANewDatabaseInBothModes) {
  for (const bool disk : {true, false}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    // Both modes start without a file, so the second pass does not find the row left by the first.
    fs::remove(DBFile());
    {
      auto manager = Open({"Capture.pcapng"}, disk);
      EXPECT_TRUE(manager->DatabaseDirty()) << "a new database is dirty from the start";
      EXPECT_EQ(manager->CurrentFileIndex(), 1);
      EXPECT_EQ(manager->CurrentTraceFilename(), Trace("Capture.pcapng"));
      EXPECT_EQ(manager->DBVersion(), "1.7");
      EXPECT_FALSE(manager->FullFileScanned());
      EXPECT_EQ(fs::exists(DBFile()), disk) << "memory mode writes the file on disconnect";
    }
    // The manager was destroyed at the end of the block above. In memory mode that disconnect
    // wrote the file, so both modes can be checked alike from here on.
    db::Connection database(DBFile(), db::OpenMode::ReadOnly);
    EXPECT_EQ(database.queryInt64("SELECT count(*) FROM meta;"), 1);
    EXPECT_EQ(ReadIntelDBVersion(database), std::optional<std::string>("1.7"));
    db::Statement row = database.prepare("SELECT * FROM filelist;");
    ASSERT_TRUE(row.step());
    // The name in lower case, the folder as the file system spells it.
    EXPECT_EQ(row.getText("filename"), "capture.pcapng");
    EXPECT_EQ(row.getText("filepath"), dir_.path().string() + "/");
    EXPECT_EQ(row.getInt64("filesize"), kSize);
    EXPECT_EQ(row.getDateTime("filedate"), kFileDate);
    EXPECT_EQ(row.getDateTime("firstframetimestamp"), kFirst.datetime);
    EXPECT_EQ(row.getInt64("firstframenanoseconds"), kFirst.nanoseconds);
    EXPECT_EQ(row.getInt64("lastframenanoseconds"), kLast.nanoseconds);
    EXPECT_EQ(row.getInt64("LayerComplexity"), 0);
    EXPECT_FALSE(row.step());
    // One entry means that no journal or temporary file was left beside the database.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  }
}

// A file's rows are found by name through an index, in new databases and in those made before
// it existed: a scan of a folder of many captures looks up every one of them.
TEST_F(IntelDBManagerTest, FileRowsAreFoundByNameThroughAnIndex) {
  for (const bool disk : {true, false}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    fs::remove(DBFile());
    Open({"a.pcap"}, disk).reset();
    {
      db::Connection database(DBFile(), db::OpenMode::ReadWrite);
      // Dropping the index turns the file into one made before the index existed. The next open
      // has to add it without a rebuild, which the two rows counted at the end confirm.
      database.execute("DROP INDEX \"IntelDBFindFileByName\";");
    }
    Open({"b.pcap"}, disk).reset();
    db::Connection database(DBFile(), db::OpenMode::ReadOnly);
    // The query plan tells how SQLite would run the search and names the index only if it is used.
    // The index has to compare without regard to letter case as the query does, or SQLite would
    // scan the whole table instead.
    db::Statement plan = database.prepare(
        "EXPLAIN QUERY PLAN SELECT * FROM filelist WHERE filename=:filename COLLATE NOCASE ORDER BY id;");
    plan.bind("filename", "A.PCAP");
    std::string steps;
    while (plan.step()) steps += plan.getText("detail") + "\n";
    EXPECT_NE(steps.find("IntelDBFindFileByName"), std::string::npos) << steps;
    EXPECT_EQ(database.queryInt64("SELECT count(*) FROM filelist;"), 2);
  }
}

TEST_F(IntelDBManagerTest, EmptyOutdatedAndVersionlessDatabasesAreRebuilt) {
  struct Case {
    const char* label;
    const char* script;  // run on a fresh file; nullptr: a zero-byte file
    const char* version;  // what the event reports; nullptr: no event
  };
  // The first two cases hold no tables and count as new, so the handler is not called. The last
  // two hold the right tables with a wrong or absent version, and an absent one is reported as an
  // empty string.
  const Case cases[] = {
      {"zero bytes", nullptr, nullptr},
      {"no tables", "PRAGMA user_version=1;", nullptr},
      {"version 1.6", "UPDATE meta SET value='1.6';", "1.6"},
      {"no version row", "DELETE FROM meta;", ""},
  };
  for (const bool disk : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (disk ? " disk" : " memory"));
      fs::remove(DBFile());
      if (!c.script) {
        dir_.writeFile("vivuvidare.db", "");
      } else {
        db::Connection database(DBFile());
        if (std::string(c.label) != "no tables") {
          CreateIntelDBStructure(database);
          // This row tells a rebuild from a repair: after a rebuild it must be gone and the new
          // capture has id 1 in its place.
          database.execute("INSERT INTO filelist (filename,filepath) VALUES ('old.pcap','/old/');");
        }
        // For the file without tables the script is the first write, which makes it a valid SQLite
        // file that is still empty.
        database.execute(c.script);
      }
      // The list outlives the manager, so it is compared after the database has been closed. For
      // version 1.6 it holds the single entry "1.6->1.7".
      std::vector<std::string> reported;
      {
        auto manager = Open({"trace.pcap"}, disk, [&](tIntelDBManager&, const std::string& is, const std::string& should) {
          reported.push_back(is + "->" + should);
        });
        EXPECT_EQ(manager->CurrentFileIndex(), 1);
      }
      if (c.version)
        EXPECT_EQ(reported, std::vector<std::string>{std::string(c.version) + "->1.7"});
      else
        EXPECT_TRUE(reported.empty());
      // By now the manager has disconnected, so this reads the rebuilt file in both modes.
      EXPECT_EQ(Count("SELECT count(*) FROM filelist;"), 1);
      EXPECT_EQ(Count("SELECT count(*) FROM filelist WHERE filename='old.pcap';"), 0);
      EXPECT_EQ(Count("SELECT count(*) FROM meta WHERE name='version' AND value='1.7';"), 1);
    }
  }
}

TEST_F(IntelDBManagerTest, FilesOfOtherKindsAreLeftAlone) {
  const std::string text = "not a database at all, just text\n" + std::string(1000, '.');
  dir_.writeFile("vivuvidare.db", text);
  for (const bool disk : {true, false}) {
    // Plain text fails inside SQLite and surfaces as a DatabaseError. The file must keep its
    // bytes, since it may be something the user needs.
    EXPECT_THROW(Open({"trace.pcap"}, disk), db::DatabaseError);
    EXPECT_EQ(test::ReadFileBytes(DBFile()), text);
  }
  fs::remove(DBFile());
  {
    db::Connection other(DBFile());
    // This is a valid SQLite database with tables of its own, so SQLite has no objection and the
    // manager itself must refuse it rather than rebuild it.
    other.execute("CREATE TABLE rdb_meta (id INTEGER PRIMARY KEY, name CHAR, value CHAR);");
  }
  const std::string before = test::ReadFileBytes(DBFile());
  for (const bool disk : {true, false}) {
    // The handlers go from the special type to the general one. A DatabaseError is also an Error,
    // so in the other order the wrong kind of failure would pass for the expected one.
    try {
      Open({"trace.pcap"}, disk);
      FAIL() << "a database of another kind was accepted";
    } catch (const db::DatabaseError&) {
      FAIL() << "expected the manager's own error";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("is not an intelligence database"), std::string::npos);
    }
    EXPECT_EQ(test::ReadFileBytes(DBFile()), before);
  }
  // A folder in the database's place: refused when connecting, not when writing back.
  fs::remove(DBFile());
  // In memory mode a folder would otherwise go unnoticed until the write at the end, when the work
  // done so far could no longer be saved there.
  fs::create_directory(DBFile());
  for (const bool disk : {true, false}) {
    try {
      Open({"trace.pcap"}, disk);
      FAIL() << "a folder was taken for a database";
    } catch (const IOError& error) {
      EXPECT_NE(std::string(error.what()).find("is a folder"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(DBFile()));
  }
}

TEST_F(IntelDBManagerTest, MemoryModeWritesTheFileOnlyOnDisconnect) {
  Open({"trace.pcap"}, true).reset();  // a version 1.7 file
  const std::string before = test::ReadFileBytes(DBFile());
  auto manager = Open({"trace.pcap"}, false);
  EXPECT_EQ(manager->CurrentFileIndex(), 1) << "the file's row was copied into memory and reused";
  // Finding a fitting row changes nothing, so a capture that is only looked at does not cause a
  // write.
  EXPECT_FALSE(manager->DatabaseDirty());
  manager->setGeneralStatistics(SomeStatistics(10));
  manager->WriteFrameComments({{3, "three"}});
  EXPECT_TRUE(manager->DatabaseDirty());
  // The changes exist only in memory at this point, and the file is still the same byte for byte.
  EXPECT_EQ(test::ReadFileBytes(DBFile()), before);
  manager->Disconnect();
  EXPECT_FALSE(manager->isConnected());
  EXPECT_FALSE(manager->DatabaseDirty());
  EXPECT_EQ(Count("SELECT count(*) FROM filestatistics WHERE fileid=1;"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM framecomments WHERE fileid=1;"), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(IntelDBManagerTest, AWriteBackWhenDueWaitsForItsInterval) {
  Open({"trace.pcap"}, true).reset();
  const std::string before = test::ReadFileBytes(DBFile());
  auto manager = Open({"trace.pcap"}, false);
  manager->setGeneralStatistics(SomeStatistics(10));
  // The interval runs from connecting or from the last write, so with an hour to wait the changes
  // stay in memory and the manager stays dirty.
  manager->WriteMemDBtoDiskWhenDue(std::chrono::hours(1));  // written not long ago: connected just now
  EXPECT_TRUE(manager->DatabaseDirty());
  EXPECT_EQ(test::ReadFileBytes(DBFile()), before);
  // An interval of zero is due at once, so this call writes the file and clears the dirty mark
  // while the manager stays connected.
  manager->WriteMemDBtoDiskWhenDue(std::chrono::milliseconds(0));
  EXPECT_FALSE(manager->DatabaseDirty());
  EXPECT_EQ(Count("SELECT count(*) FROM filestatistics WHERE fileid=1;"), 1);
  const std::string written = test::ReadFileBytes(DBFile());
  manager->WriteMemDBtoDiskWhenDue(std::chrono::milliseconds(0));  // nothing changed: nothing written
  EXPECT_EQ(test::ReadFileBytes(DBFile()), written);
}

TEST_F(IntelDBManagerTest, AFailedWriteKeepsTheOldDatabaseAndTheChanges) {
  Open({"trace.pcap"}, true).reset();
  const std::string before = test::ReadFileBytes(DBFile());
  auto manager = Open({"trace.pcap"}, false);
  tPCAPNGPacketCommentList many;
  // The comments alone come to 5000 times 100, or 500,000 bytes, against a limit of 65,536, so the
  // write must fail partway.
  for (int frame = 1; frame <= 5000; ++frame) many.push_back({frame, std::string(100, 'c')});
  manager->WriteFrameComments(many);  // far beyond the limit below
  {
    // The limit holds only to the end of this block, so the second Disconnect below can succeed.
    test::ScopedFileSizeLimit limit(64 * 1024);
    EXPECT_THROW(manager->Disconnect(), db::DatabaseError);
  }
  // A failed write leaves the old file whole, and the manager stays connected and dirty so that
  // the same changes can be tried again.
  EXPECT_EQ(test::ReadFileBytes(DBFile()), before);
  EXPECT_TRUE(manager->DatabaseDirty()) << "the changes are still to be written";
  EXPECT_TRUE(manager->isConnected());
  // Whatever the failed write had begun is gone as well: only the old database is in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
  manager->Disconnect();  // with room again, nothing was lost
  EXPECT_EQ(Count("SELECT count(*) FROM framecomments;"), 5000);
}

TEST_F(IntelDBManagerTest, AReusedRowKeepsItsIdMarksAndStatistics) {
  {
    auto manager = Open({"trace.pcap"}, true);
    manager->setGeneralStatistics(SomeStatistics(42));
    tPCAPNGStatistic structure;
    // One entry in the block chain is enough for the records to count as present.
    structure.BlockChain.push_back({});
    structure.BlockChain.back().BlockTypeID = static_cast<std::int32_t>(kBlockEnhancedPacket);
    manager->writePCAPngStatisticsToDB(structure);
    EXPECT_TRUE(manager->FullFileScanned());
  }
  auto manager = Open({"trace.pcap"}, true);
  EXPECT_EQ(manager->CurrentFileIndex(), 1);
  EXPECT_TRUE(manager->FullFileScanned());
  // The marks are kept separately: storing statistics and structure sets theirs, while the one for
  // conversations stays unset because nothing of that kind was stored.
  EXPECT_TRUE(manager->PCAPNGStructureScanned());
  EXPECT_FALSE(manager->ConversationsScanned());
  EXPECT_TRUE(manager->PCAPngStatisticsRecordsExistInDB());
  const tGeneralTraceStats stats = manager->GeneralStatistics();
  const tGeneralTraceStats expected = SomeStatistics(42);
  EXPECT_EQ(stats.FrameCount, 42);
  EXPECT_EQ(stats.FirstFrameTime, expected.FirstFrameTime);
  EXPECT_EQ(stats.LastFrameOffset, expected.LastFrameOffset);
  EXPECT_EQ(stats.TotalWireBytes, expected.TotalWireBytes);
  EXPECT_EQ(stats.SliceSize, expected.SliceSize);
  EXPECT_FALSE(stats.SliceSizeConstant);
  EXPECT_FALSE(stats.TimeOrderCorrect);
  EXPECT_EQ(stats.OutOfTimeFrames, 3);

  // Statistics replace the capture's earlier ones instead of adding a row. After 42, 43 and 44
  // there is still one row, and it holds 44.
  manager->setGeneralStatistics(SomeStatistics(43));
  manager->setGeneralStatistics(SomeStatistics(44));
  EXPECT_EQ(manager->Database().queryInt64("SELECT count(*) FROM filestatistics;"), 1) << "written twice, one row";
  EXPECT_EQ(manager->Database().queryInt64("SELECT framecount FROM filestatistics;"), 44);
}

TEST_F(IntelDBManagerTest, AStaleRowGoesWithEveryDependentRow) {
  static const char* const kTables[] = {
      "filestatistics", "blockchainentries", "pcapngfilestatistics", "framecomments", "nrbentries",
      "MACEndpoints",   "MACConversations",  "IPv4Endpoints",        "IPv4Conversations", "IPv6Endpoints",
      "IPv6Conversations", "TCPConversations", "UDPConversations",  "NameResolution",    "messages"};
  // This capture takes id 1 and serves as the control: its rows must survive when those of id 2
  // are removed.
  auto manager = Open({"other.pcap"}, true);
  manager->AssignTraceFile(Trace("trace.pcap"), kSize, kFileDate, kFirst, kLast);
  ASSERT_EQ(manager->CurrentFileIndex(), 2);
  for (const std::int64_t file : {1, 2}) {
    for (const char* table : kTables) {
      // A row in messages needs a component id besides the file id, so it gets one more column
      // than the other tables.
      const std::string columns = std::string(table) == "messages" ? "(fileid,componentid)" : "(fileid)";
      const std::string values = std::string(table) == "messages" ? "(:f,1)" : "(:f)";
      manager->Database().prepare(std::string("INSERT INTO ") + table + columns + " VALUES " + values).bind("f", file).execute();
    }
    // The links need both of their indexes filled in, so they are handled apart from the list of
    // tables.
    manager->Database().prepare("INSERT INTO MACtoIPLinks (fileid,MACIndex,IPIndex) VALUES (:f,1,1)").bind("f", file).execute();
  }

  // The file changed: its first frame is another one.
  const tFrameTimeStamp changed{kFirst.datetime, 0};
  manager->AssignTraceFile(Trace("trace.pcap"), kSize, kFileDate, changed, kLast);
  // The new row gets id 3 and not the freed 2, so rows left behind under 2 could not be taken for
  // its own.
  EXPECT_EQ(manager->CurrentFileIndex(), 3);
  db::Connection& database = manager->Database();
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM filelist WHERE id=2;"), 0);
  for (const char* table : kTables) {
    EXPECT_EQ(database.queryInt64(std::string("SELECT count(*) FROM ") + table + " WHERE fileid=2;"), 0) << table;
    EXPECT_EQ(database.queryInt64(std::string("SELECT count(*) FROM ") + table + " WHERE fileid=1;"), 1) << table;
  }
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM MACtoIPLinks WHERE fileid=2;"), 0);
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM MACtoIPLinks WHERE fileid=1;"), 1);
}

// Names are stored in lower case; the file keeps its own spelling everywhere else. A capture
// named Trace_A.pcap finds its row again.
TEST_F(IntelDBManagerTest, NamesAreStoredInLowerCaseAndFoundAgain) {
  {
    auto manager = Open({"Trace_A.pcap"}, true);
    EXPECT_EQ(manager->CurrentTraceFilename(), Trace("Trace_A.pcap"));
    manager->setGeneralStatistics(SomeStatistics(5));
  }
  EXPECT_EQ(Count("SELECT count(*) FROM filelist WHERE filename='trace_a.pcap';"), 1);
  // Joining the path with an empty name adds the closing slash with which folders are stored.
  EXPECT_EQ(Count("SELECT count(*) FROM filelist WHERE filepath='" + (dir_.path() / "").string() + "';"), 1)
      << "the folder as the file system spells it";
  auto manager = Open({"Trace_A.pcap"}, true);
  EXPECT_EQ(manager->CurrentFileIndex(), 1);
  EXPECT_TRUE(manager->FullFileScanned());
  EXPECT_EQ(manager->GeneralStatistics().FrameCount, 5);
}

// Rows written before names were stored in lower case hold them as spelled: each is still
// found by its own file, also when another row differs from it only in letter case. A row that
// no longer fits its file is replaced by one in lower case; the other file's row stays.
TEST_F(IntelDBManagerTest, OldRowsAreFoundWhateverTheirCase) {
  // This creates the database and takes id 1, so the two rows inserted by hand get the ids 2 and
  // 3.
  Open({"other.pcap"}, true).reset();
  {
    db::Connection database(DBFile());
    // The names differ only in letter case, so the sizes 10 and 20 tell the rows apart. Both are
    // marked as scanned, which later shows that an old row was found and not a new one made.
    for (const auto& [name, size] : {std::pair{"Trace_A.pcap", 10}, std::pair{"trace_a.pcap", 20}}) {
      db::Statement insert = database.prepare(
          "INSERT INTO filelist (filename,filepath,filesize,filedate,firstframetimestamp,firstframenanoseconds,"
          "lastframetimestamp,lastframenanoseconds,fullfilescanned) VALUES (:n,:p,:s,:d,:ft,:fn,:lt,:ln,1);");
      insert.bind("n", name).bind("p", (dir_.path() / "").string()).bind("s", size).bind("d", kFileDate);
      insert.bind("ft", kFirst.datetime).bind("fn", kFirst.nanoseconds).bind("lt", tFrameTimeStamp{}.datetime);
      insert.bind("ln", 0).execute();
    }
  }
  auto manager = Open({"other.pcap"}, true);
  manager->AssignTraceFile(Trace("Trace_A.pcap"), 10, kFileDate, kFirst, tFrameTimeStamp{});
  EXPECT_EQ(manager->CurrentFileIndex(), 2);
  EXPECT_TRUE(manager->FullFileScanned());
  manager->AssignTraceFile(Trace("trace_a.pcap"), 20, kFileDate, kFirst, tFrameTimeStamp{});
  EXPECT_EQ(manager->CurrentFileIndex(), 3);
  EXPECT_TRUE(manager->FullFileScanned());

  // Trace_A.pcap grew: its own row goes, the new one is in lower case.
  manager->AssignTraceFile(Trace("Trace_A.pcap"), 11, kFileDate, kFirst, tFrameTimeStamp{});
  // Size 11 fits neither row. The old row of size 10 is replaced by id 4, which is not scanned
  // yet, and the row of size 20 is left for its own file.
  EXPECT_EQ(manager->CurrentFileIndex(), 4);
  EXPECT_FALSE(manager->FullFileScanned());
  db::Connection& database = manager->Database();
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM filelist WHERE filename='Trace_A.pcap';"), 0);
  // These are ids 3 and 4, now with the same stored name, so from here on size and times decide
  // which one a capture gets.
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM filelist WHERE filename='trace_a.pcap';"), 2);
  // Both rows of that name are there; each file gets the one that fits it.
  manager->AssignTraceFile(Trace("trace_a.pcap"), 20, kFileDate, kFirst, tFrameTimeStamp{});
  EXPECT_EQ(manager->CurrentFileIndex(), 3);
  EXPECT_TRUE(manager->FullFileScanned());
  manager->AssignTraceFile(Trace("Trace_A.pcap"), 11, kFileDate, kFirst, tFrameTimeStamp{});
  EXPECT_EQ(manager->CurrentFileIndex(), 4);
}

// Two files whose names differ only in letter case share a row: neither is ever served what
// was stored for the other.
TEST_F(IntelDBManagerTest, NamesDifferingOnlyInCaseNeverShareResults) {
  auto manager = Open({"a.pcap", 10}, true);
  manager->setGeneralStatistics(SomeStatistics(1));
  // The stored name is "a.pcap" for both files. The row found does not fit this one's size and
  // first frame, so it is replaced along with its statistics.
  manager->AssignTraceFile(Trace("A.pcap"), 20, kFileDate, tFrameTimeStamp{}, kLast);
  EXPECT_EQ(manager->CurrentFileIndex(), 2);
  EXPECT_FALSE(manager->FullFileScanned());
  manager->AssignTraceFile(Trace("a.pcap"), 10, kFileDate, kFirst, kLast);
  // Going back replaces the row once more, so the first file has to be scanned again. That is the
  // price of sharing one stored name, and one row is left at the end.
  EXPECT_EQ(manager->CurrentFileIndex(), 3);
  EXPECT_FALSE(manager->FullFileScanned()) << "A.pcap's row is not a.pcap's";
  EXPECT_EQ(manager->Database().queryInt64("SELECT count(*) FROM filelist;"), 1);
}

// A merged database holds files of many folders, often of the same name: a row of another
// folder is another file's and stays when this file gets a row of its own.
TEST_F(IntelDBManagerTest, ARowOfAnotherFolderStays) {
  const std::string day1 = (dir_.path() / "day1" / "trace.pcap").string();
  const std::string day2 = (dir_.path() / "day2" / "trace.pcap").string();
  // The constructor is called directly because Open would put the capture in the test's own
  // folder, and here the two files must differ by folder.
  auto manager = std::make_unique<tIntelDBManager>(DBFile(), day1, kSize, kFileDate, kFirst, kLast, true, false);
  manager->setGeneralStatistics(SomeStatistics(7));
  // Name, size and date are the same for both captures, so only the folder and the frame times
  // separate them.
  const tFrameTimeStamp later{kLast.datetime, 0};
  manager->AssignTraceFile(day2, kSize, kFileDate, later, later);
  EXPECT_EQ(manager->CurrentFileIndex(), 2);
  EXPECT_FALSE(manager->FullFileScanned());
  manager->setGeneralStatistics(SomeStatistics(8));
  // Switching back and forth shows that both rows are kept: each file finds its own id and its own
  // frame count, 7 or 8.
  manager->AssignTraceFile(day1, kSize, kFileDate, kFirst, kLast);
  EXPECT_EQ(manager->CurrentFileIndex(), 1);
  EXPECT_EQ(manager->GeneralStatistics().FrameCount, 7);
  manager->AssignTraceFile(day2, kSize, kFileDate, later, later);
  EXPECT_EQ(manager->CurrentFileIndex(), 2);
  EXPECT_EQ(manager->GeneralStatistics().FrameCount, 8);
}

TEST_F(IntelDBManagerTest, FrameComments) {
  auto manager = Open({"trace.pcapng"}, false);
  EXPECT_TRUE(manager->ReadFrameComments().empty());
  // The second comment contains a character of three bytes in UTF-8, which must come back
  // unchanged.
  manager->WriteFrameComments({{3, "third frame"}, {7, "seventh \xE2\x80\x94 frame"}});
  tPCAPNGPacketCommentList comments = manager->ReadFrameComments();
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0].FrameNo, 3);
  EXPECT_EQ(comments[0].Comment, "third frame");
  EXPECT_EQ(comments[1].FrameNo, 7);
  EXPECT_EQ(comments[1].Comment, "seventh \xE2\x80\x94 frame");
  manager->WriteFrameComments({{7, "again"}});  // a forced scan writes them anew
  comments = manager->ReadFrameComments();
  // Writing replaces the capture's whole list, so the comment of frame 3 is gone although the new
  // list does not mention that frame.
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].Comment, "again");
}

TEST_F(IntelDBManagerTest, RenameAndProcessingStatus) {
  auto manager = Open({"trace.pcap"}, true);
  EXPECT_EQ(manager->FileProcessingStatus(), psNewFile);
  for (const tProcessingStatus status : {psScanningPCAPngStruct, psTaskComplete, psTaskFailed, psTaskSkipped}) {
    manager->setFileProcessingStatus(status);
    EXPECT_EQ(manager->FileProcessingStatus(), status);
  }
  // Renaming changes the capture's row in the database, in lower case as usual, and the current
  // name, which keeps its own spelling. No capture exists on disk here, so the call does not
  // depend on one.
  EXPECT_TRUE(manager->rename(Trace("Renamed.pcap")));
  EXPECT_EQ(manager->CurrentTraceFilename(), Trace("Renamed.pcap"));
  EXPECT_EQ(manager->Database().queryInt64("SELECT count(*) FROM filelist WHERE filename='renamed.pcap';"), 1);
  // Size and times are unchanged, so the renamed row fits and keeps its id together with
  // everything stored under it.
  manager->AssignTraceFile(Trace("Renamed.pcap"), kSize, kFileDate, kFirst, kLast);
  EXPECT_EQ(manager->CurrentFileIndex(), 1) << "found under its new name";

  // A manager may be connected without a capture, and its file index is then 0. Asking whether
  // records exist is allowed and says no, but storing throws, because no row exists that the data
  // could belong to.
  tIntelDBManager unassigned(DBFile(), true, false);
  EXPECT_EQ(unassigned.CurrentFileIndex(), 0);
  EXPECT_FALSE(unassigned.PCAPngStatisticsRecordsExistInDB());
  EXPECT_THROW(unassigned.setGeneralStatistics(SomeStatistics(1)), Error) << "no orphan rows for file 0";
  EXPECT_THROW(unassigned.WriteFrameComments({{1, "x"}}), Error);
}

}  // namespace
}  // namespace vvd
