// Intelligence databases from arbitrary bytes, written as a file and read back as the file list
// and sondrel's merge read them: every capture file the database describes (at most 16) is made
// the manager's current file with what its row says, and its statistics, frame comments, PCAPng
// structure, processing state and conversation tables (the name resolutions among them) are
// read; then "sondrel merge" merges the database's folder.
//
// No crash, no hang, no error but our own and the database's; a file's conversation tables are
// refused only for a damaged row (named) or by the database. The merge ends with 0, or with 1
// only when every line it wrote on standard error tells damage of the source (another version, a
// damaged row, rows that cannot be told apart, the database's refusal); a merged database it
// writes is whole (SQLite's integrity check finds nothing), names no more capture files than the
// input held, and reads back whole: every file it describes, its conversations included.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "base/errors.h"
#include "console/console.h"
#include "database/sqlite.h"
#include "fuzz_support.h"
#include "scanner/scanner.h"
#include "scanner/scanner_databases.h"
#include "storage/conversation_database.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"
#include "storage/intel_db_schema.h"

namespace {

using namespace vvd;
using fuzz::Check;
namespace fs = std::filesystem;

constexpr std::size_t kMaxFiles = 16;

// How the conversation tables of a file may be refused: a damaged row, named, or the database's
// own error. Anything else (a range or argument error of our own, the standard library's) is a
// fault that the file list would pass over as damage.
bool IsConversationRefusal(const std::exception& error) {
  if (dynamic_cast<const db::DatabaseError*>(&error) != nullptr) return true;
  return typeid(error) == typeid(Error) && std::string_view(error.what()).starts_with("Error: damaged row ");
}

// What the file list reads of each described file; the memory copy is never written back. A
// database this program wrote (whole) reads without any refusal.
void ReadDescribedFiles(const std::string& path, const tStoredDatabase& stored, bool written) {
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
        const bool loaded = LoadConversationsFromDatabase(storage, manager.Database(), file.FullName, file.FileSize,
                                                          file.FileDate, file.FirstFrameTime, file.LastFrameTime);
        Check(loaded || !written);
      } catch (const std::exception& error) {
        // a damaged row, named: the file list reads the capture again
        Check(!written && IsConversationRefusal(error));
      }
    }
  }
  manager.setDatabaseDirty(false);
}

// A line of the merge on standard error that is no failure (a warning), or a failure for damage
// of the source database, as the merge names it.
bool TellsDamage(const std::string& line) {
  if (line.starts_with("Warning: ")) return true;
  for (const std::string_view damage : {
           std::string_view("Error: an intelligence database of version "),  // another version
           std::string_view("Database error: "),                             // SQLite's or the layer's refusal
           std::string_view("Error: damaged row "),                          // a value no record holds
       })
    if (line.starts_with(damage)) return true;
  // Rows of one name that the reuse rule cannot tell apart; tables the loader refused (console
  // lines carry no routine names).
  return line.find(" cannot be told from another of the same name; skipped.") != std::string::npos ||
         (line.starts_with("Error: the conversations of ") &&
          line.find(" could not be read. File: ") != std::string::npos);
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
      if (stored.Version == kIntelDBVersion) ReadDescribedFiles(path, stored, false);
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
  if (code == 1) {
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) Check(TellsDamage(line));
  }
  const std::string merged = folder + "/.pcapintel.db";
  if (fs::exists(merged)) {
    {
      db::Connection database(merged, db::OpenMode::ReadOnly);
      Check(database.findDamage().empty());
    }
    const tStoredDatabase written = ReadStoredDatabase(merged);
    Check(written.Files.size() <= described);
    Check(written.Version == kIntelDBVersion);
    try {
      ReadDescribedFiles(merged, written, true);
    } catch (const Error&) {
      Check(false);  // the merge wrote what it cannot read
    }
  }
  return 0;
}
