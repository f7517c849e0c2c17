#include "storage/intel_db_tools.h"

#include <climits>

#include "base/file_names.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "database/sqlite.h"

namespace vvd {

namespace {
constexpr const char* kStatusWords[8] = {
    "not found, ",       "filename match, ",         "wrong path, ",         "wrong file date, ",
    "wrong size, ",      "wrong first frame date, ", "wrong last frame date, ", "unknown last frame date, ",
};
}  // namespace

bool SameTimeToMillisecond(const tFrameTimeStamp& A, const tFrameTimeStamp& B) noexcept {
  return A.datetime == B.datetime && A.nanoseconds / 1'000'000 == B.nanoseconds / 1'000'000;
}

std::string StoredFileName(std::string_view Filename) { return LowerCaseAscii(FileNamePart(Filename)); }

namespace {

// The marks of one row rated against the file.
std::uint8_t RateRow(const db::Statement& Row, std::string_view Folder, std::int64_t FileSize, DateTime FileDate,
                     const tFrameTimeStamp& FirstFrameTime, const tFrameTimeStamp& LastFrameTime) {
  const tFrameTimeStamp first{Row.getDateTime("firstframetimestamp"), Row.getInt32("firstframenanoseconds")};
  const tFrameTimeStamp last{Row.getDateTime("lastframetimestamp"), Row.getInt32("lastframenanoseconds")};
  std::uint8_t marks = Row.getTextView("filepath") == Folder ? kFileStatusNameMatch : kFileStatusWrongPath;
  if (Row.getDateTime("filedate") != FileDate) marks |= kFileStatusWrongFileDate;
  if (!SameTimeToMillisecond(first, FirstFrameTime)) marks |= kFileStatusWrongFirstFrame;
  if (last.datetime.seconds == 0) marks |= kFileStatusNoLastFrame;
  if (LastFrameTime.datetime.seconds > 0 && !SameTimeToMillisecond(last, LastFrameTime))
    marks |= kFileStatusWrongLastFrame;
  if (Row.getInt64("filesize") != FileSize) marks |= kFileStatusWrongSize;
  return marks;
}

}  // namespace

tIntelDBFileStatus getIntelDBFileStatus(db::Connection& Database, std::string_view Filename, std::int64_t FileSize,
                                        DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                        const tFrameTimeStamp& LastFrameTime) {
  log::MethodScope scope("getIntelDBFileStatus");
  const std::string_view name = FileNamePart(Filename);
  const std::string stored = StoredFileName(Filename);
  const std::string_view folder = FolderPart(Filename);

  // Rows store the name in lower case; rows written before that hold it as the file system
  // spelled it. Both are found, without regard to the case of A-Z.
  db::ReusedStatement query = Database.reuse("SELECT * FROM filelist WHERE filename=:filename COLLATE NOCASE ORDER BY id;");
  query->bind("filename", name);
  // Rank the rows, best first: this file's name (as spelled, or in lower case) in this folder,
  // this file's name elsewhere, another spelling in this folder, any other. Of rows of one rank
  // a usable one goes first, then one spelled as the file is, then the first.
  int rows = 0;
  int bestRank = INT_MAX;
  tIntelDBFileStatus status;
  while (query->step()) {
    ++rows;
    const std::string_view rowName = query->getTextView("filename");
    const bool sameSpelling = rowName == name;
    const bool sameName = sameSpelling || rowName == stored;
    const bool sameFolder = query->getTextView("filepath") == folder;
    const std::uint8_t marks = RateRow(*query, folder, FileSize, FileDate, FirstFrameTime, LastFrameTime);
    const tIntelDBFileStatus rated{query->getInt64("id"), marks};
    const int place = sameName && sameFolder ? 0 : sameName ? 1 : sameFolder ? 2 : 3;
    const int rank = place * 4 + (IntelDBFileStatusIsUsable(rated) ? 0 : 2) + (sameSpelling ? 0 : 1);
    if (rank >= bestRank) continue;
    bestRank = rank;
    status = rated;
  }

  if (rows == 0) {
    log::WriteLazy(log::Level::Verbose, [&] {
      return "Looking for file \"" + stored + "\", 0 records found, setting DBIndex to zero";
    });
    status.Attributes = kFileStatusNotFound;
    return status;
  }
  log::WriteLazy(log::Level::Verbose, [&] {
    return "Looking for file \"" + stored + "\", " + std::to_string(rows) + " records found, verifying match";
  });
  log::WriteLazy(log::Level::Verbose, [&] { return "Verification results: " + IntelDBFileStatusToText(status); });
  return status;
}

bool StoredFileNameIsOf(std::string_view StoredName, std::string_view Filename) {
  const std::string_view name = FileNamePart(Filename);
  return StoredName == name || StoredName == StoredFileName(Filename);
}

bool IntelDBFileStatusIsUsable(const tIntelDBFileStatus& Status) noexcept {
  if (Status.DBIndex == 0 || Status.has(kFileStatusWrongFirstFrame)) return false;
  if (Status.has(kFileStatusNoLastFrame)) return !Status.has(kFileStatusWrongSize);
  return !Status.has(kFileStatusWrongLastFrame);
}

std::string IntelDBFileStatusToText(const tIntelDBFileStatus& Status) {
  std::string words;
  for (int bit = 0; bit < 8; ++bit)
    if (Status.Attributes & (1U << bit)) words += kStatusWords[bit];
  if (words.size() >= 2) words.resize(words.size() - 2);
  return "DBIndex " + std::to_string(Status.DBIndex) + ", Attributes (" + words + ")";
}

namespace {

// A frame time from its two columns: NAME (the date-time) and NAMEnanosecs.
tFrameTimeStamp FrameTimeColumns(const db::Statement& row, const std::string& name) {
  return {row.getDateTime(name), row.getInt32(name + "nanosecs")};
}

// The span of ReadIntelDBFileStatistics.
void ReadIntelDBFileTimeSpan(db::Connection& Database, std::int64_t FileID, tGeneralTraceStats& Stats) {
  if (Database.tableExists("filetimespan")) {
    db::ReusedStatement span = Database.reuse("SELECT * FROM filetimespan WHERE fileid=:fileid;");
    span->bind("fileid", FileID);
    if (span->step()) {
      const tFrameTimeStamp earliest = FrameTimeColumns(*span, "earliestframetime");
      const tFrameTimeStamp latest = FrameTimeColumns(*span, "latestframetime");
      // A span no file can have (a damaged row) is not known: the file is read again.
      const auto inSecond = [](const tFrameTimeStamp& time) {
        return time.nanoseconds >= 0 && time.nanoseconds < 1'000'000'000;
      };
      Stats.TimeSpanKnown = inSecond(earliest) && inSecond(latest) && !(latest < earliest);
      if (Stats.TimeSpanKnown) {
        Stats.EarliestFrameTime = earliest;
        Stats.LatestFrameTime = latest;
      }
      return;
    }
  }
  // Kept before the span was: frames in time order span from the first to the last (the
  // first timed, unless the file's first frame has none).
  const bool noTimes = Stats.LastFrameTime == tFrameTimeStamp{};
  Stats.TimeSpanKnown = Stats.TimeOrderCorrect && (noTimes || Stats.FirstFrameTime != tFrameTimeStamp{});
  if (Stats.TimeSpanKnown) {
    Stats.EarliestFrameTime = Stats.FirstFrameTime;
    Stats.LatestFrameTime = Stats.LastFrameTime;
  }
}

}  // namespace

tGeneralTraceStats ReadIntelDBFileStatistics(db::Connection& Database, std::int64_t FileID) {
  tGeneralTraceStats stats;
  db::ReusedStatement query = Database.reuse("SELECT * FROM filestatistics WHERE fileid=:fileid;");
  query->bind("fileid", FileID);
  if (!query->step()) return stats;
  stats.FirstFrameTime = FrameTimeColumns(*query, "firstframetime");
  stats.FirstFrameOffset = static_cast<std::uint64_t>(query->getInt64("firstframeoffset"));
  stats.LastFrameTime = FrameTimeColumns(*query, "lastframetime");
  stats.LastFrameOffset = static_cast<std::uint64_t>(query->getInt64("lastframeoffset"));
  stats.MinFrameSize = query->getInt32("minframesize");
  stats.MaxFrameSize = query->getInt32("maxframesize");
  stats.AverageFrameSize = query->getInt32("averageframesize");
  stats.FrameCount = query->getInt32("framecount");
  stats.TotalFrameBytes = query->getInt64("totalframebytes");
  stats.TotalWireBytes = query->getInt64("totalwirebytes");
  stats.isSliced = query->getBool("isFrameSliced");
  stats.SliceSizeConstant = query->getBool("SliceIsConstant");
  stats.SliceSize = query->getInt32("slicesize");
  stats.TimeOrderCorrect = query->getBool("TimeOrderIsCorrect");
  stats.OutOfTimeFrames = query->getInt32("OutOfTimeFrames");
  ReadIntelDBFileTimeSpan(Database, FileID, stats);
  return stats;
}

}  // namespace vvd
