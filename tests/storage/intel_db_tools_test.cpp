/*
 * Checks how a capture file is matched to its row in filelist, when the stored results may be
 * reused, and how statistics and time span are read back. The fixture builds the full structure in
 * memory for each test, and rows are inserted directly so that their content is exactly known. A
 * lookup first picks one row by name and folder, then rates it with attribute flags; the verdict
 * on reuse is drawn from those flags. The statistics tests insert their rows with SQL and compare
 * the values read from them.
 */
#include "storage/intel_db_tools.h"

#include <string>

#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "storage/intel_db_schema.h"

namespace vvd {
namespace {

const DateTime kFileDate = MakeDateTime(2024, 5, 1, 12, 0, 0);
const tFrameTimeStamp kFirst{MakeDateTime(2024, 5, 1, 10, 0, 0), 123'456'789};
const tFrameTimeStamp kLast{MakeDateTime(2024, 5, 1, 11, 0, 0), 987'654'321};
constexpr std::int64_t kSize = 5'000'000'000;  // above 4 GiB: stored and compared in 64 bits

// A new object, and with it a new database, is made for each test, so ids and rows never carry
// over.
class FileRows : public testing::Test {
protected:
  FileRows() : database_(std::string(db::Connection::kMemory)) { CreateIntelDBStructure(database_); }

  // Stores the name exactly as given, without folding it to lower case, which lets the tests
  // create rows with upper-case names. Returns the id of the new row for comparison with DBIndex.
  std::int64_t AddRow(const std::string& name, const std::string& path, std::int64_t size, DateTime date,
                      const tFrameTimeStamp& first, const tFrameTimeStamp& last) {
    db::Statement insert = database_.prepare(
        "INSERT INTO filelist (filename,filepath,filesize,filedate,firstframetimestamp,firstframenanoseconds,"
        "lastframetimestamp,lastframenanoseconds) VALUES (:n,:p,:s,:d,:ft,:fn,:lt,:ln);");
    insert.bind("n", name).bind("p", path).bind("s", size).bind("d", date);
    insert.bind("ft", first.datetime).bind("fn", first.nanoseconds).bind("lt", last.datetime).bind("ln", last.nanoseconds);
    insert.execute();
    // Refers to the latest insert on this connection, so it has to follow the execute directly.
    return database_.lastInsertRowId();
  }

  db::Connection database_;
};

TEST_F(FileRows, TheReuseRule) {
  const std::int64_t known = AddRow("trace.pcapng", "/data/", kSize, kFileDate, kFirst, kLast);
  const std::int64_t noLast = AddRow("nolast.pcap", "/data/", kSize, kFileDate, kFirst, tFrameTimeStamp{});
  // 123,456,789 + 400 is 123,457,189: still millisecond 123. Adding 1,000,000 instead gives
  // 124,456,789, which is millisecond 124.
  const tFrameTimeStamp subMillisecond{kFirst.datetime, kFirst.nanoseconds + 400};       // same millisecond
  const tFrameTimeStamp nextMillisecond{kFirst.datetime, kFirst.nanoseconds + 1'000'000};  // the next one
  const tFrameTimeStamp unknown{};

  struct Case {
    const char* label;
    const char* file;
    std::int64_t size;
    DateTime date;
    tFrameTimeStamp first, last;
    std::int64_t index;
    // Compared as a whole, so an unexpected additional flag fails a case as much as a missing one.
    std::uint8_t attributes;
    bool usable;
  };
  // Folder and date do not decide on reuse, but the first frame must agree to the millisecond. A
  // different size is accepted if the last frame agrees or the caller does not know it. If the row
  // has no last time, the size must be equal: kSize passes and kSize - 1 does not. A row in
  // another folder gets the wrong path flag in place of the name match flag.
  const Case cases[] = {
      {"all equal", "/data/trace.pcapng", kSize, kFileDate, kFirst, kLast, known, kFileStatusNameMatch, true},
      {"renamed file", "/data/renamed.pcapng", kSize, kFileDate, kFirst, kLast, 0, kFileStatusNotFound, false},
      {"other folder, other date", "/elsewhere/trace.pcapng", kSize, MakeDateTime(2025, 1, 1), kFirst, kLast, known,
       kFileStatusWrongPath | kFileStatusWrongFileDate, true},
      {"sub-millisecond difference", "/data/trace.pcapng", kSize, kFileDate, subMillisecond, kLast, known,
       kFileStatusNameMatch, true},
      {"millisecond difference", "/data/trace.pcapng", kSize, kFileDate, nextMillisecond, kLast, known,
       kFileStatusNameMatch | kFileStatusWrongFirstFrame, false},
      {"last frame differs", "/data/trace.pcapng", kSize, kFileDate, kFirst, kFirst, known,
       kFileStatusNameMatch | kFileStatusWrongLastFrame, false},
      {"size differs, last frame agrees", "/data/trace.pcapng", kSize + 1, kFileDate, kFirst, kLast, known,
       kFileStatusNameMatch | kFileStatusWrongSize, true},
      {"PCAP with unknown last time", "/data/trace.pcapng", kSize + 1, kFileDate, kFirst, unknown, known,
       kFileStatusNameMatch | kFileStatusWrongSize, true},
      {"no stored last time, equal size", "/data/nolast.pcap", kSize, kFileDate, kFirst, kLast, noLast,
       kFileStatusNameMatch | kFileStatusNoLastFrame | kFileStatusWrongLastFrame, true},
      {"no stored last time, other size", "/data/nolast.pcap", kSize - 1, kFileDate, kFirst, kLast, noLast,
       kFileStatusNameMatch | kFileStatusNoLastFrame | kFileStatusWrongLastFrame | kFileStatusWrongSize, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // With no row of that name the index is 0 and only the not-found flag is set, so 0 must not be
    // used as a row id.
    const tIntelDBFileStatus status = getIntelDBFileStatus(database_, c.file, c.size, c.date, c.first, c.last);
    EXPECT_EQ(status.DBIndex, c.index);
    EXPECT_EQ(status.Attributes, c.attributes) << IntelDBFileStatusToText(status);
    EXPECT_EQ(IntelDBFileStatusIsUsable(status), c.usable);
  }
}

TEST_F(FileRows, RowsOfEverySpellingAreFoundAndTheFilesOwnComesFirst) {
  // Rows written before names were stored in lower case hold them as the files were named:
  // each file finds the row of its own spelling first.
  const std::int64_t lower = AddRow("a.pcap", "/data/", 10, kFileDate, kFirst, kLast);
  const std::int64_t upper = AddRow("A.pcap", "/data/", 20, kFileDate, kFirst, kLast);
  // Same name, size and times as the row before; only the folder can tell the two apart.
  const std::int64_t otherFolder = AddRow("A.pcap", "/old/", 20, kFileDate, kFirst, kLast);
  EXPECT_EQ(getIntelDBFileStatus(database_, "/data/a.pcap", 10, kFileDate, kFirst, kLast).DBIndex, lower);
  EXPECT_EQ(getIntelDBFileStatus(database_, "/data/A.pcap", 20, kFileDate, kFirst, kLast).DBIndex, upper);
  EXPECT_EQ(getIntelDBFileStatus(database_, "/old/A.pcap", 20, kFileDate, kFirst, kLast).DBIndex, otherFolder);
  // The same name elsewhere: the row of the same name before one of another case.
  EXPECT_EQ(getIntelDBFileStatus(database_, "/new/A.pcap", 20, kFileDate, kFirst, kLast).DBIndex, upper);
  // The lower-case form is this file's name too (that is how rows are stored now).
  const tIntelDBFileStatus variant = getIntelDBFileStatus(database_, "/data/a.PCAP", 10, kFileDate, kFirst, kLast);
  // a.PCAP has no row of its own spelling, so the lower-case form decides. A.pcap is neither the
  // file's spelling nor its lower-case form.
  EXPECT_EQ(variant.DBIndex, lower);
  EXPECT_TRUE(StoredFileNameIsOf("a.pcap", "/data/a.PCAP"));
  EXPECT_FALSE(StoredFileNameIsOf("A.pcap", "/data/a.PCAP")) << "another spelling, maybe another file";
}

TEST_F(FileRows, StoredNamesAreLowerCaseNamesWithoutFolder) {
  EXPECT_EQ(StoredFileName("/Data/Trace_A.PCAP"), "trace_a.pcap");
  // The two bytes are a capital A with umlaut in UTF-8. They stay as they are, so the result does
  // not depend on a locale.
  EXPECT_EQ(StoredFileName("Trace_\xC3\x84.pcap"), "trace_\xC3\x84.pcap") << "only A-Z are folded";
  EXPECT_TRUE(StoredFileNameIsOf("Trace_A.pcap", "/x/Trace_A.pcap"));
  EXPECT_TRUE(StoredFileNameIsOf("trace_a.pcap", "/x/Trace_A.pcap"));
  // Just two forms are accepted, the file's own spelling and the all-lower-case one; ignoring case
  // altogether would let this pass.
  EXPECT_FALSE(StoredFileNameIsOf("TRACE_A.pcap", "/x/Trace_A.pcap"));
  // The folder is removed from the file's path but not from the stored name, so a stored name with
  // a folder never matches.
  EXPECT_FALSE(StoredFileNameIsOf("/x/trace_a.pcap", "/x/Trace_A.pcap"));
}

// Rows of one place (name and folder alike) are told apart by what they describe: the row the
// reuse rule accepts comes first, whatever its id.
TEST_F(FileRows, OfRowsAlikeTheUsableOneIsRated) {
  // Same second as kFirst but millisecond 0 instead of 123, which is enough to make a row
  // unusable.
  const tFrameTimeStamp other{kFirst.datetime, 0};
  // Inserted first and so given the lower id: a lookup that simply took the first row would return
  // this one.
  AddRow("trace_a.pcap", "/data/", 10, kFileDate, other, kLast);
  const std::int64_t fits = AddRow("trace_a.pcap", "/data/", 20, kFileDate, kFirst, kLast);
  const tIntelDBFileStatus status = getIntelDBFileStatus(database_, "/data/Trace_A.pcap", 20, kFileDate, kFirst, kLast);
  EXPECT_EQ(status.DBIndex, fits);
  EXPECT_TRUE(IntelDBFileStatusIsUsable(status));
  // None fits: the first is rated, and found unusable.
  const tIntelDBFileStatus none =
      getIntelDBFileStatus(database_, "/data/Trace_A.pcap", 30, kFileDate, tFrameTimeStamp{}, kLast);
  // Ids are handed out in sequence in this new table, so fits - 1 is the row inserted first.
  EXPECT_EQ(none.DBIndex, fits - 1);
  EXPECT_FALSE(IntelDBFileStatusIsUsable(none));
}

TEST(FileStatus, TextAndMillisecondComparison) {
  EXPECT_EQ(IntelDBFileStatusToText({3, kFileStatusNameMatch | kFileStatusWrongSize}),
            "DBIndex 3, Attributes (filename match, wrong size)");
  EXPECT_EQ(IntelDBFileStatusToText({0, kFileStatusNotFound}), "DBIndex 0, Attributes (not found)");
  // 0xFC has six bits set and six texts are expected, joined by commas in a fixed order.
  EXPECT_EQ(IntelDBFileStatusToText({7, 0xFC}),
            "DBIndex 7, Attributes (wrong path, wrong file date, wrong size, wrong first frame date, wrong last frame "
            "date, unknown last frame date)");
  EXPECT_EQ(IntelDBFileStatusToText({}), "DBIndex 0, Attributes ()");

  const DateTime second = MakeDateTime(2024, 1, 1);
  // The nanoseconds are cut to whole milliseconds, not compared with a tolerance: 1,000,000 and
  // 1,999,999 both give 1, while 999,999 and 1,000,000 are one nanosecond apart and give 0 and 1.
  EXPECT_TRUE(SameTimeToMillisecond({second, 1'000'000}, {second, 1'999'999}));
  EXPECT_FALSE(SameTimeToMillisecond({second, 999'999}, {second, 1'000'000}));
  // Equal nanoseconds do not help if the seconds differ.
  EXPECT_FALSE(SameTimeToMillisecond({second, 5}, {DateTime{second.seconds + 1}, 5}));
}

TEST_F(FileRows, StatisticsReadBack) {
  // A missing row is no error, so a FrameCount of 0 can also mean that nothing was stored for this
  // file.
  EXPECT_EQ(ReadIntelDBFileStatistics(database_, 1).FrameCount, 0) << "no row: initialised statistics";
  EXPECT_EQ(ReadIntelDBFileStatistics(database_, 1).MinFrameSize, tGeneralTraceStats::kInitialMinFrameSize);
  // The numeric values differ from each other, so a column read into the wrong field is noticed,
  // and the last offset needs more than 32 bits. SliceIsConstant is set to 0 because its default
  // is 1: a false result must come from the row.
  database_.execute(
      "INSERT INTO filestatistics (fileid,firstframetime,firstframetimenanosecs,firstframeoffset,lastframetime,"
      "lastframetimenanosecs,lastframeoffset,minframesize,maxframesize,averageframesize,framecount,totalframebytes,"
      "totalwirebytes,isFrameSliced,SliceIsConstant,slicesize,TimeOrderIsCorrect,OutOfTimeFrames) VALUES (1,"
      "'2024-05-01 10:00:00.000',5,24,'2024-05-01 11:00:00.000',6,6000000000,60,1514,700,12,8400,9000,1,0,96,0,2);");
  const tGeneralTraceStats stats = ReadIntelDBFileStatistics(database_, 1);
  // The text column gives the time to the second here, and the separate column adds the 5
  // nanoseconds.
  EXPECT_EQ(stats.FirstFrameTime, (tFrameTimeStamp{MakeDateTime(2024, 5, 1, 10), 5}));
  EXPECT_EQ(stats.LastFrameTime, (tFrameTimeStamp{MakeDateTime(2024, 5, 1, 11), 6}));
  EXPECT_EQ(stats.FirstFrameOffset, 24u);
  EXPECT_EQ(stats.LastFrameOffset, 6'000'000'000u);
  EXPECT_EQ(stats.MinFrameSize, 60);
  EXPECT_EQ(stats.MaxFrameSize, 1514);
  EXPECT_EQ(stats.AverageFrameSize, 700);
  EXPECT_EQ(stats.FrameCount, 12);
  EXPECT_EQ(stats.TotalFrameBytes, 8400);
  EXPECT_EQ(stats.TotalWireBytes, 9000);
  EXPECT_TRUE(stats.isSliced);
  EXPECT_FALSE(stats.SliceSizeConstant);
  EXPECT_EQ(stats.SliceSize, 96);
  EXPECT_FALSE(stats.TimeOrderCorrect);
  EXPECT_EQ(stats.OutOfTimeFrames, 2);
}

// The earliest and latest frame time beside the statistics: taken from the span row when it
// can be a file's; without a row the first and last frame when the frames were in time order;
// otherwise not known (the file is read again).
TEST_F(FileRows, TheTimeSpanReadBack) {
  // Deletes the previous row first, so each call leaves exactly one row for file 1. The frame
  // times are the same every time and only the time order flag changes.
  const auto statistics = [this](bool inOrder) {
    database_.execute("DELETE FROM filestatistics;");
    database_.execute(std::string("INSERT INTO filestatistics (fileid,firstframetime,firstframetimenanosecs,lastframetime,"
                                  "lastframetimenanosecs,framecount,TimeOrderIsCorrect) VALUES (1,'2024-05-01 10:00:00.000',"
                                  "5,'2024-05-01 11:00:00.000',6,12,") +
                      (inOrder ? "1" : "0") + ");");
    return ReadIntelDBFileStatistics(database_, 1);
  };
  const tFrameTimeStamp first{MakeDateTime(2024, 5, 1, 10), 5};
  const tFrameTimeStamp last{MakeDateTime(2024, 5, 1, 11), 6};
  tGeneralTraceStats stats = statistics(true);
  EXPECT_TRUE(stats.TimeSpanKnown);
  EXPECT_EQ(stats.EarliestFrameTime, first);
  EXPECT_EQ(stats.LatestFrameTime, last);
  // Out of order, the first and last frame need not be the earliest and latest, so nothing is
  // derived from them.
  EXPECT_FALSE(statistics(false).TimeSpanKnown);

  // The reads above ran before this table was created and had to cope without it. From here on it
  // exists, at first with no row.
  CreateFileTimeSpanTable(database_);
  EXPECT_FALSE(statistics(false).TimeSpanKnown) << "no row";
  // Besides a reversed span, nanoseconds outside one second are refused: 2,000,000,000 is more
  // than 999,999,999, and -1 is negative.
  const struct {
    const char* row;
    bool known;
  } cases[] = {
      {"'2024-05-01 09:00:00.000',7,'2024-05-01 12:00:00.000',8", true},
      {"'2024-05-01 12:00:00.000',7,'2024-05-01 09:00:00.000',8", false},  // latest before earliest
      {"'2024-05-01 09:00:00.000',2000000000,'2024-05-01 12:00:00.000',8", false},
      {"'2024-05-01 09:00:00.000',7,'2024-05-01 12:00:00.000',-1", false},
  };
  for (const auto& c : cases) {
    database_.execute("DELETE FROM filetimespan;");
    database_.execute(std::string("INSERT INTO filetimespan (fileid,earliestframetime,earliestframetimenanosecs,"
                                  "latestframetime,latestframetimenanosecs) VALUES (1,") +
                      c.row + ");");
    // Read with the order flag off, so that a known span can come only from the span row and not
    // from the first and last frame.
    stats = statistics(false);
    EXPECT_EQ(stats.TimeSpanKnown, c.known) << c.row;
    if (c.known) {
      // An hour before the first frame and an hour after the last, so these values cannot be
      // mistaken for the frame times.
      EXPECT_EQ(stats.EarliestFrameTime, (tFrameTimeStamp{MakeDateTime(2024, 5, 1, 9), 7}));
      EXPECT_EQ(stats.LatestFrameTime, (tFrameTimeStamp{MakeDateTime(2024, 5, 1, 12), 8}));
    }
  }
}

}  // namespace
}  // namespace vvd
