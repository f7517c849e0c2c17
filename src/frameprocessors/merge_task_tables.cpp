/*
 * Creates the four tables of a merge task from one SQL script. One function runs the script as it
 * stands; the other runs a rewritten copy that passes over tables already there. Both commit only
 * once the whole script has run.
 */
#include "frameprocessors/merge_task_tables.h"

#include <string>

#include "database/transaction.h"

namespace vvd {

// Each statement must begin with CREATE TABLE and exactly one blank, because
// CreateMissingMergeTaskTables finds the statements by that text.
const std::string_view kMergeTaskTablesScript =
    "CREATE TABLE \"formFilters\" (\"id\" INTEGER PRIMARY KEY NOT NULL UNIQUE, \"expression\" CHAR NOT NULL);\r\n"
    "CREATE TABLE \"formFileList\" (\"id\" INTEGER PRIMARY KEY NOT NULL  UNIQUE , \"filename\" CHAR, \"filesize\" "
    "INTEGER NOT NULL  DEFAULT 0, \"firstframetimestamp\" DATETIME);\r\n"
    "CREATE TABLE \"formFileInterfaces\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL  UNIQUE , \"fileid\" "
    "INTEGER, \"interfaceid\" INTEGER, \"name\" VARCHAR, \"description\" VARCHAR, \"linklayertype\" INTEGER, "
    "\"snaplen\" INTEGER DEFAULT 65535, \"tsresolution\" INTEGER DEFAULT 6, \"timezone\" INTEGER DEFAULT 0, "
    "\"capturefilter\" VARCHAR, \"operatingsystem\" VARCHAR, \"origin\" INTEGER DEFAULT 0, \"packetlinkid\" VARCHAR, "
    "\"mappedtoid\" INTEGER DEFAULT 0);\r\n"
    "CREATE TABLE \"formTargetInterfaceList\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT  NOT NULL  UNIQUE , "
    "\"interfaceid\" INTEGER, \"name\" VARCHAR, \"description\" VARCHAR, \"linklayertype\" INTEGER, \"snaplen\" "
    "INTEGER DEFAULT 65535, \"tsresolution\" INTEGER DEFAULT 6, \"timezone\" INTEGER DEFAULT 0, \"capturefilter\" "
    "VARCHAR, \"operatingsystem\" VARCHAR, \"origin\" INTEGER DEFAULT 0, \"packetlinkid\" VARCHAR);";

void CreateMergeTaskTables(db::Connection& Database) {
  db::Transaction transaction(Database);
  Database.execute(kMergeTaskTablesScript);
  transaction.commit();
}

void CreateMissingMergeTaskTables(db::Connection& Database) {
  std::string script(kMergeTaskTablesScript);
  static constexpr std::string_view kCreate = "CREATE TABLE ";
  static constexpr std::string_view kCreateIfMissing = "CREATE TABLE IF NOT EXISTS ";
  // The search resumes behind the inserted text, which itself starts with the words searched for;
  // resuming at the match would find it again without end. With the first match at 0, the next
  // search starts at 27, the length of the replacement.
  for (std::size_t at = script.find(kCreate); at != std::string::npos;
       at = script.find(kCreate, at + kCreateIfMissing.size()))
    script.replace(at, kCreate.size(), kCreateIfMissing);
  db::Transaction transaction(Database);
  Database.execute(script);
  transaction.commit();
}

}  // namespace vvd
