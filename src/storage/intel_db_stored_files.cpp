/*
 * Loads the complete rows of an intelligence database into memory once, in the constructor, so
 * that find needs neither the database nor the capture file. The checks run from cheap to costly:
 * file present and not empty, tables, version, then the query. Any of them failing leaves the map
 * empty, and find then returns nothing.
 */
#include "storage/intel_db_stored_files.h"

#include <exception>

#include "base/log.h"
#include "database/sqlite.h"
#include "platform/file_info.h"
#include "storage/intel_db_schema.h"

namespace vvd {

namespace {

std::optional<tCaptureFileType> FormatNamed(std::string_view Name) {
  for (const tCaptureFileType format : {cfENC, cfCAP, cfPCAP, cfPCAPng})
    if (CaptureFileTypeName(format) == Name) return format;
  return std::nullopt;
}

}  // namespace

tIntelDBStoredFiles::tIntelDBStoredFiles(const std::string& DBFileName) {
  if (!platform::FileExists(DBFileName) || platform::FileSize(DBFileName) == 0) return;
  try {
    db::Connection database(DBFileName, db::OpenMode::ReadOnly);
    if (!HasIntelDBTables(database) || !database.tableExists("fileformats")) return;
    if (ReadIntelDBVersion(database) != std::optional<std::string>(kIntelDBVersion)) return;
    // The inner joins drop a file that lacks a format or statistics row. "spelled" renames
    // fileformats.filename, as "filelist" has a "filename" too.
    db::Statement query = database.prepare(
        "SELECT filelist.id,filelist.filepath,fileformats.filename AS spelled,fileformats.format,filesize,filedate,"
        "firstframetimestamp,firstframenanoseconds,lastframetimestamp,lastframenanoseconds,"
        "filestatistics.firstframeoffset FROM filelist JOIN fileformats ON fileformats.fileid=filelist.id JOIN "
        "filestatistics ON filestatistics.fileid=filelist.id WHERE fullfilescanned AND conversationsscanned;");
    while (query.step()) {
      const std::optional<tCaptureFileType> format = FormatNamed(query.getTextView("format"));
      // A format name outside the four known ones skips just this row.
      if (!format) continue;
      Row row;
      row.Id = query.getInt64("id");
      row.FileSize = query.getInt64("filesize");
      row.FileDate = query.getDateTime("filedate");
      row.Facts.Format = *format;
      row.Facts.FirstFrameTime = {query.getDateTime("firstframetimestamp"), query.getInt32("firstframenanoseconds")};
      row.Facts.LastFrameTime = {query.getDateTime("lastframetimestamp"), query.getInt32("lastframenanoseconds")};
      // Offsets are stored bit for bit as 64-bit signed integers.
      row.Facts.FirstFrameOffset = static_cast<std::uint64_t>(query.getInt64("firstframeoffset"));
      // Folder and name are joined without a separator, so the stored folder must end with its own
      // to match the full name given to find.
      rows_.emplace(query.getText("filepath") + query.getText("spelled"), row);
    }
  } catch (const std::exception& error) {
    // The files are then opened, as for a folder without a database.
    log::Warning("The intelligence database \"" + DBFileName + "\" cannot be read ahead: " + error.what());
    // Drops rows read before the error, so a partly read database describes no file.
    rows_.clear();
  }
}

std::optional<tStoredFileFacts> tIntelDBStoredFiles::find(std::string_view Filename, std::int64_t FileSize,
                                                          DateTime FileDate) const {
  const Row* found = nullptr;
  // The order of equal keys in the map says nothing about age, so the ids decide: of matching rows
  // 4 and 9, row 9 wins.
  const auto [first, last] = rows_.equal_range(std::string(Filename));
  for (auto row = first; row != last; ++row)
    if (row->second.FileSize == FileSize && row->second.FileDate == FileDate &&
        (found == nullptr || row->second.Id > found->Id))
      found = &row->second;
  if (found == nullptr) return std::nullopt;
  return found->Facts;
}

}  // namespace vvd
