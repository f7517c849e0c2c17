#include "storage/intel_db_tools.h"

#include "base/file_names.h"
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

tIntelDBFileStatus getIntelDBFileStatus(db::Connection& Database, std::string_view Filename, std::int64_t FileSize,
                                        DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                        const tFrameTimeStamp& LastFrameTime) {
  log::MethodScope scope("getIntelDBFileStatus");
  const std::string_view name = FileNamePart(Filename);
  const std::string_view folder = FolderPart(Filename);

  db::Statement query = Database.prepare("SELECT * FROM filelist WHERE filename=:filename COLLATE NOCASE ORDER BY id;");
  query.bind("filename", name);
  // Rank the rows: same name and folder in the same case, same name, same folder, any.
  int rows = 0;
  int bestRank = 4;
  std::int64_t id = 0;
  std::string path;
  std::int64_t size = 0;
  DateTime date{};
  tFrameTimeStamp first{};
  tFrameTimeStamp last{};
  while (query.step()) {
    ++rows;
    const bool sameName = query.getTextView("filename") == name;
    const bool sameFolder = query.getTextView("filepath") == folder;
    const int rank = sameName && sameFolder ? 0 : sameName ? 1 : sameFolder ? 2 : 3;
    if (rank >= bestRank) continue;
    bestRank = rank;
    id = query.getInt64("id");
    path = query.getText("filepath");
    size = query.getInt64("filesize");
    date = query.getDateTime("filedate");
    first = {query.getDateTime("firstframetimestamp"), query.getInt32("firstframenanoseconds")};
    last = {query.getDateTime("lastframetimestamp"), query.getInt32("lastframenanoseconds")};
  }

  tIntelDBFileStatus status;
  if (rows == 0) {
    log::WriteLazy(log::Level::Verbose, [&] {
      return "Looking for file \"" + std::string(name) + "\", 0 records found, setting DBIndex to zero";
    });
    status.Attributes = kFileStatusNotFound;
    return status;
  }
  log::WriteLazy(log::Level::Verbose, [&] {
    return "Looking for file \"" + std::string(name) + "\", " + std::to_string(rows) + " records found, verifying match";
  });
  status.DBIndex = id;
  status.Attributes = kFileStatusNameMatch;
  if (path != folder) status.Attributes = kFileStatusWrongPath;
  if (date != FileDate) status.Attributes |= kFileStatusWrongFileDate;
  if (!SameTimeToMillisecond(first, FirstFrameTime)) status.Attributes |= kFileStatusWrongFirstFrame;
  if (last.datetime.seconds == 0) status.Attributes |= kFileStatusNoLastFrame;
  if (LastFrameTime.datetime.seconds > 0 && !SameTimeToMillisecond(last, LastFrameTime))
    status.Attributes |= kFileStatusWrongLastFrame;
  if (size != FileSize) status.Attributes |= kFileStatusWrongSize;
  log::WriteLazy(log::Level::Verbose, [&] { return "Verification results: " + IntelDBFileStatusToText(status); });
  return status;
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

tGeneralTraceStats ReadIntelDBFileStatistics(db::Connection& Database, std::int64_t FileID) {
  tGeneralTraceStats stats;
  db::Statement query = Database.prepare("SELECT * FROM filestatistics WHERE fileid=:fileid;");
  query.bind("fileid", FileID);
  if (!query.step()) return stats;
  stats.FirstFrameTime = {query.getDateTime("firstframetime"), query.getInt32("firstframetimenanosecs")};
  stats.FirstFrameOffset = static_cast<std::uint64_t>(query.getInt64("firstframeoffset"));
  stats.LastFrameTime = {query.getDateTime("lastframetime"), query.getInt32("lastframetimenanosecs")};
  stats.LastFrameOffset = static_cast<std::uint64_t>(query.getInt64("lastframeoffset"));
  stats.MinFrameSize = query.getInt32("minframesize");
  stats.MaxFrameSize = query.getInt32("maxframesize");
  stats.AverageFrameSize = query.getInt32("averageframesize");
  stats.FrameCount = query.getInt32("framecount");
  stats.TotalFrameBytes = query.getInt64("totalframebytes");
  stats.TotalWireBytes = query.getInt64("totalwirebytes");
  stats.isSliced = query.getBool("isFrameSliced");
  stats.SliceSizeConstant = query.getBool("SliceIsConstant");
  stats.SliceSize = query.getInt32("slicesize");
  stats.TimeOrderCorrect = query.getBool("TimeOrderIsCorrect");
  stats.OutOfTimeFrames = query.getInt32("OutOfTimeFrames");
  return stats;
}

}  // namespace vvd
