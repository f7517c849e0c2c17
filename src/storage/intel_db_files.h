#pragma once
// Where the intelligence database of a capture file lies and how it is named.
//
// Per-directory mode (UseLocalDBFiles, or the global folder does not exist): the capture
// file's folder followed by the per-directory file name (LocalIntelDBFileName(),
// "vivuvidare.db" unless the program set another).
// Global-directory mode: GlobalDBPath followed by the lower-case MD5 digest of the capture
// file's folder text (with its trailing "/", letter case unchanged) and ".db". The global
// folder also keeps "pathmapping.txt" ("<folder>=<digest>" per folder) and a "descript.ion"
// line per database, both added when a folder is seen for the first time.
#include <string>
#include <string_view>

#include "storage/intel_db_manager.h"

namespace vvd {

inline constexpr std::string_view kPathMappingFileName = "pathmapping.txt";

// The lower-case MD5 digest of a capture file's folder text: the global database's name
// without ".db".
std::string IntelDBFolderDigest(std::string_view CaptureFileName);

// The database file of a capture file under Parameters; in global-directory mode the mapping
// and description lines of a new folder are added to the global folder's files (a failure to
// write them is logged and does not stop the database from being used).
std::string IntelDBFileNameFor(std::string_view CaptureFileName, const tIntelDBParameters& Parameters,
                               std::string_view PerDirectoryName);
// The same with the program's per-directory file name.
std::string IntelDBFileNameFor(std::string_view CaptureFileName, const tIntelDBParameters& Parameters);

}  // namespace vvd
