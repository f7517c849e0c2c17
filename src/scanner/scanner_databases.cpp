#include "scanner/scanner_databases.h"

#include "database/connection.h"
#include "database/statement.h"
#include "storage/intel_db_schema.h"

namespace vvd {

namespace {

// Nanoseconds as stored; a value outside a second (a damaged row) reads as 0.
std::int32_t Nanoseconds(const db::Statement& Row, const char* Column) {
  const std::int64_t value = Row.getInt64(Column);
  return value >= 0 && value <= 999'999'999 ? static_cast<std::int32_t>(value) : 0;
}

}  // namespace

bool IsIntelligenceDatabaseFile(const std::string& Path) {
  try {
    db::Connection database(Path, db::OpenMode::ReadOnly);
    return HasIntelDBTables(database);
  } catch (const std::exception&) {
    return false;
  }
}

tStoredDatabase ReadStoredDatabase(const std::string& Path) {
  tStoredDatabase result;
  db::Connection database(Path, db::OpenMode::ReadOnly);
  result.IsIntelligenceDatabase = HasIntelDBTables(database);
  if (!result.IsIntelligenceDatabase) return result;
  result.Version = ReadIntelDBVersion(database).value_or(std::string());
  db::Statement rows = database.prepare(
      "SELECT id,filename,filepath,filesize,filedate,firstframetimestamp,firstframenanoseconds,lastframetimestamp,"
      "lastframenanoseconds FROM filelist ORDER BY id;");
  while (rows.step()) {
    tStoredCaptureFile file;
    file.Id = rows.getInt64("id");
    file.FullName = rows.getText("filepath") + rows.getText("filename");
    file.FileSize = rows.getInt64("filesize");
    file.FileDate = rows.getDateTime("filedate");
    file.FirstFrameTime.datetime = rows.getDateTime("firstframetimestamp");
    file.FirstFrameTime.nanoseconds = Nanoseconds(rows, "firstframenanoseconds");
    file.LastFrameTime.datetime = rows.getDateTime("lastframetimestamp");
    file.LastFrameTime.nanoseconds = Nanoseconds(rows, "lastframenanoseconds");
    result.Files.push_back(std::move(file));
  }
  return result;
}

}  // namespace vvd
