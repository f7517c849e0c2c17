#pragma once
// The files an intelligence database describes in full, read at once, so that the file list
// finds a file's row by its name, folder, size and modification date without opening the file:
// a folder listed again takes its files' formats and first and last frame times from there and
// reads no capture whose row is complete.
//
// A row counts when the file was read fully and its conversations stored, and the file list
// recorded its format and its name as the file system spells it (the file formats beside the
// rows, storage/intel_db_schema.h). Rows of databases written before that are not found: their
// files are opened as before, and their formats are recorded when they are next read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/base_enums.h"
#include "base/date_time.h"
#include "base/frame_time_stamp.h"

namespace vvd {

// What a complete row says of its file.
struct tStoredFileFacts {
  tCaptureFileType Format = cfNone;
  tFrameTimeStamp FirstFrameTime;
  std::uint64_t FirstFrameOffset = 0;
  tFrameTimeStamp LastFrameTime;
};

class tIntelDBStoredFiles {
public:
  // Reads the complete rows of the database DBFileName without writing to it. A database that
  // is missing, of another version or cannot be read describes no file; nothing is thrown.
  explicit tIntelDBStoredFiles(const std::string& DBFileName);

  // The facts of Filename's complete row: the name as spelled, in its folder, with the size
  // and file date given (local time, whole seconds, as the file list stores it). Of several
  // such rows the last written.
  std::optional<tStoredFileFacts> find(std::string_view Filename, std::int64_t FileSize, DateTime FileDate) const;
  std::size_t size() const noexcept { return rows_.size(); }

private:
  struct Row {
    std::int64_t Id = 0;
    std::int64_t FileSize = 0;
    DateTime FileDate{};
    tStoredFileFacts Facts;
  };
  // By full name (folder and name as spelled).
  std::unordered_multimap<std::string, Row> rows_;
};

}  // namespace vvd
