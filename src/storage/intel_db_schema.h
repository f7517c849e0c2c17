#pragma once
// The intelligence database's structure: the schema script, its version row and the checks
// that tell an intelligence database from any other SQLite file.
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"

namespace vvd {

// The version the schema script creates; a database whose "meta" table says anything else
// (or nothing) is outdated.
inline constexpr std::string_view kIntelDBVersion = "1.7";

// The schema script: 20 CREATE TABLE statements and 15 CREATE INDEX statements.
extern const std::string_view kIntelDBStructure;

// Runs the schema script and adds the version row, in one transaction.
void CreateIntelDBStructure(db::Connection& Database);

// The value of the "version" row of "meta"; empty when there is no such row (or no table).
std::optional<std::string> ReadIntelDBVersion(db::Connection& Database);

// The file list's own table beside the schema: for each "filelist" row of a fully read file,
// the file's name as the file system spells it and its capture format (CaptureFileTypeName),
// so that a folder listed again finds its files' rows without opening the files. Made when a
// database is opened, if missing; readers of the schema's tables never see it.
extern const std::string_view kFileFormatsTable;
// Creates kFileFormatsTable and its index when missing.
void CreateFileFormatsTable(db::Connection& Database);

// The statistics' own table beside the schema: for each fully read file, its earliest and
// latest frame time (the "filestatistics" row keeps the first and the last frame, which are
// not those when the frames are out of time order). Made when a database is opened, if
// missing; a file without a row here has its span from the first and last frame when those
// are in time order, else it is read again.
extern const std::string_view kFileTimeSpanTable;
// Creates kFileTimeSpanTable and its index when missing.
void CreateFileTimeSpanTable(db::Connection& Database);

// True when the database holds the tables "meta" and "filelist" (of any version).
bool HasIntelDBTables(db::Connection& Database);

// True when the database holds no table at all (a new or emptied SQLite file).
bool HasNoTables(db::Connection& Database);

}  // namespace vvd
