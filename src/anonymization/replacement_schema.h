#pragma once
// The table structure of a new replacement database, run as one script when the database is
// created. Its statements and their order are fixed: kept files of earlier runs were made by it.
#include <string_view>

namespace vvd {

// Fourteen tables and nine unique indexes.
extern const std::string_view kReplacementDatabaseSchema;

// The version written into rdb_meta of a new database.
inline constexpr std::string_view kReplacementDatabaseVersion = "1.0";

}  // namespace vvd
