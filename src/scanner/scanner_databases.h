#pragma once
// What sondrel reads of database files without changing them: whether a file is an
// intelligence database, and the capture files one describes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "base/frame_time_stamp.h"

namespace vvd {

// True when the file is an SQLite database holding the intelligence tables (of any version).
// Opened read-only; a file that is no database at all gives false.
bool IsIntelligenceDatabaseFile(const std::string& Path);

// One "filelist" row: the capture file a database describes.
struct tStoredCaptureFile {
  std::int64_t Id = 0;
  std::string FullName;  // folder and name as stored
  std::int64_t FileSize = 0;
  DateTime FileDate{};
  tFrameTimeStamp FirstFrameTime;
  tFrameTimeStamp LastFrameTime;
};

// What a database file holds, read-only.
struct tStoredDatabase {
  bool IsIntelligenceDatabase = false;
  std::string Version;  // of its "meta" table; "" without one
  std::vector<tStoredCaptureFile> Files;  // in the order of their ids
};

// Reads the file; throws db::DatabaseError when it is no readable SQLite database.
tStoredDatabase ReadStoredDatabase(const std::string& Path);

}  // namespace vvd
