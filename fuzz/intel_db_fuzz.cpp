// Intelligence databases from arbitrary bytes, written as a file and read back as the file list
// and sondrel's merge read them: every capture file the database describes (at most 16) is made
// the manager's current file with what its row says, and its statistics, frame comments, PCAPng
// structure, processing state and conversation tables (the name resolutions among them) are
// read; then "sondrel merge" merges the database's folder.
//
// No crash, no hang, no error but our own and the database's; the merge ends with 0 or 1 and a
// merged database it writes is whole (SQLite's integrity check finds nothing) and names no more
// capture files than the input held.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/errors.h"
#include "console/console.h"
#include "database/sqlite.h"
#include "fileset/conversation_tables.h"
#include "fuzz_support.h"
#include "scanner/scanner.h"
#include "scanner/scanner_databases.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"
#include "storage/intel_db_schema.h"

namespace {

using namespace vvd;
using fuzz::Check;
namespace fs = std::filesystem;

constexpr std::size_t kMaxFiles = 16;

// What the file list reads of each described file; the memory copy is never written back.
void ReadDescribedFiles(const std::string& path, const tStoredDatabase& stored) {
  tIntelDBManager manager(path, false, false);
  std::size_t files = 0;
  for (const tStoredCaptureFile& file : stored.Files) {
    if (++files > kMaxFiles) break;
    manager.AssignTraceFile(file.FullName, file.FileSize, file.FileDate, file.FirstFrameTime, file.LastFrameTime);
    (void)manager.FileProcessingStatus();
    if (manager.FullFileScanned()) {
      (void)manager.GeneralStatistics();
      (void)manager.ReadFrameComments();
    }
    if (manager.PCAPNGStructureScanned()) (void)manager.readPCAPngStatisticsFromDB();
    if (manager.ConversationsScanned()) {
      tConversationStorage storage(file.FullName);
      try {
        (void)LoadFileConversations(storage, manager, file.FullName, file.FileSize, file.FileDate, file.FirstFrameTime,
                                    file.LastFrameTime);
      } catch (const Error&) {
        // a damaged row, named: the file list reads the capture again
      }
    }
  }
  manager.setDatabaseDirty(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = fuzz::RunFolder() + "merge";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directory(folder);
  const std::string path = folder + "/capture.db";
  {
    const std::string written = fuzz::WriteRunFile("merge/capture.db", data, size);
    Check(written == path);
  }

  std::size_t described = 0;
  try {
    if (IsIntelligenceDatabaseFile(path)) {
      const tStoredDatabase stored = ReadStoredDatabase(path);
      described = stored.Files.size();
      if (stored.Version == kIntelDBVersion) ReadDescribedFiles(path, stored);
    }
  } catch (const Error&) {
    // the database's own errors and ours, as the file list takes them
  }

  std::string out;
  std::string errors;
  console::tConsole console(out, errors);
  tScanner scanner(console);
  const int code = scanner.RunScanner({"merge", folder});
  Check(code == 0 || code == 1);
  const std::string merged = folder + "/.pcapintel.db";
  if (fs::exists(merged)) {
    db::Connection database(merged, db::OpenMode::ReadOnly);
    Check(database.findDamage().empty());
    Check(ReadStoredDatabase(merged).Files.size() <= described);
  }
  return 0;
}
