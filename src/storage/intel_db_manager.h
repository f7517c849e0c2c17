#pragma once
// Access to one intelligence database file and one current capture file in it.
//
// The manager opens the database (creating it, or rebuilding an empty or outdated one), works
// either on the file itself (disk mode) or on an in-memory copy that it writes back when it
// changed (memory mode), finds or creates the capture file's "filelist" row, and reads and
// writes the rows of the file's statistics, frame comments and PCAPng structure. The
// conversation tables of the same database are written through Database() by the
// conversation storage, inside db::Transaction scopes of its own, for CurrentFileIndex(); it
// calls setDatabaseDirty(true) after writing.
//
// Every write of several rows runs in one transaction: it lands whole or not at all.
// A manager is used by one thread at a time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/date_time.h"
#include "base/frame_time_stamp.h"
#include "database/connection.h"
#include "loader/pcapng_format.h"

namespace vvd {

class tIntelDBManager;

// How capture-file entries use the intelligence database.
struct tIntelDBParameters {
  std::shared_ptr<tIntelDBManager> IntelDB;  // the manager kept between uses in persistent mode
  bool UsePersistentIntelDB = false;         // keep the manager connected after a use and reuse it
  bool DoNotUseIntelDB = false;
  bool HideIntelDBFile = false;              // (a file is hidden here only by its name: no effect)
  bool UseLocalDBFiles = true;               // one database per capture folder
  std::string GlobalDBPath;                  // the folder of all databases when not local
  // Persistent mode: how long the manager may keep the results of full reads in its memory
  // copy before writing it back to its file (0: after every file). Disconnect writes it back
  // in any case. A scan of many files sets a few seconds (tTracefileSetLoader::BeginScanOfFiles).
  std::chrono::milliseconds WriteBackInterval{0};

  void initialize() { *this = tIntelDBParameters{}; }
};

class tIntelDBManager {
public:
  // A database of another version was found; called before it is rebuilt.
  using tOnDBVersionWrong =
      std::function<void(tIntelDBManager& Sender, const std::string& IsVersion, const std::string& ShouldVersion)>;

  // Connects to DBFileName and makes Filename the current capture file (AssignTraceFile).
  // UseDiskDatabase: work on the file itself, else on an in-memory copy written back on
  // Disconnect. SharedDBMode is logged and kept; every connection locks normally, so other
  // processes may use the database between transactions.
  // Throws db::DatabaseError when the database cannot be opened or read, vvd::Error for a
  // file that is an SQLite database of another kind (left untouched), and IOError when a
  // folder stands in the database's place.
  tIntelDBManager(std::string DBFileName, const std::string& Filename, std::int64_t FileSize, DateTime FileDate,
                  const tFrameTimeStamp& FirstFrameTime, const tFrameTimeStamp& LastFrameTime, bool UseDiskDatabase,
                  bool SharedDBMode, tOnDBVersionWrong OnDBVersionWrong = {});
  // Connects without a current capture file.
  tIntelDBManager(std::string DBFileName, bool UseDiskDatabase, bool SharedDBMode,
                  tOnDBVersionWrong OnDBVersionWrong = {});
  // Disconnects. A failure to write a changed memory copy back is logged here; call
  // Disconnect() first to see it as an exception.
  ~tIntelDBManager();
  tIntelDBManager(const tIntelDBManager&) = delete;
  tIntelDBManager& operator=(const tIntelDBManager&) = delete;

  // ---- Connection -------------------------------------------------------------------------
  // Opens the database; nothing when already connected. A missing, empty (zero bytes or no
  // tables) or outdated database (another version, or no version row) gets the schema anew;
  // the rows of an outdated one are lost. In memory mode a good file is copied into memory
  // (the file is read only) and a new or rebuilt database reaches the file on Disconnect; in
  // disk mode a new or rebuilt database is written whole before it replaces the file.
  void Connect();
  // In memory mode a changed database is written back first (WriteMemDBtoDisk); then the
  // connection closes. When the write fails it throws and stays connected and dirty.
  void Disconnect();
  bool isConnected() const noexcept;
  // Writes the in-memory database to its file through a temporary file and a rename, and
  // clears the dirty mark. On failure the old file stays as it was, the mark stays, and
  // db::DatabaseError is thrown. Nothing to do in disk mode.
  void WriteMemDBtoDisk();
  // WriteMemDBtoDisk when the memory copy changed and Interval has passed since it was last
  // written (or since connecting); at once for an Interval of 0.
  void WriteMemDBtoDiskWhenDue(std::chrono::milliseconds Interval);
  // True when the "meta" version is not kIntelDBVersion or missing; fires OnDBVersionWrong.
  bool DBVersionIsWrong();

  // ---- Current capture file -----------------------------------------------------------------
  // Makes Filename the current file: the row getIntelDBFileStatus finds is reused when it
  // passes the reuse rule (with its three scan marks, and its statistics when fully scanned);
  // otherwise a new row is added (name in lower case, StoredFileName), in one transaction, and
  // a failing row that is this file's own (its name, StoredFileNameIsOf, in its folder) is
  // deleted first with every row that depends on it. A failing row of another folder or of
  // another spelling (written before names were stored in lower case) may describe another
  // file and stays. CurrentTraceFilename keeps Filename as given.
  void AssignTraceFile(const std::string& Filename, std::int64_t FileSize, DateTime FileDate,
                       const tFrameTimeStamp& FirstFrameTime, const tFrameTimeStamp& LastFrameTime);
  // Renames the current file's row (the name part of NewFilename, stored in lower case); true.
  bool rename(const std::string& NewFilename);

  // The cached statistics; read from the file's "filestatistics" row while the cache holds no
  // frames.
  tGeneralTraceStats GeneralStatistics();
  // Replaces the file's "filestatistics" row and marks the file fully scanned.
  void setGeneralStatistics(const tGeneralTraceStats& Value);

  bool PCAPngStatisticsRecordsExistInDB();
  // Replaces the file's frame comments by CommentList.
  void WriteFrameComments(const tPCAPNGPacketCommentList& CommentList);
  tPCAPNGPacketCommentList ReadFrameComments();
  // Replaces the file's PCAPng structure (statistics row, block chain, name entries) and marks
  // the structure scanned.
  void writePCAPngStatisticsToDB(const tPCAPNGStatistic& Statistics);
  tPCAPNGStatistic readPCAPngStatisticsFromDB();

  // Records the current file's capture format with its name as the file system spells it
  // (SpelledName, no folder), replacing what was recorded: a folder listed again finds the
  // file's row by name, size and date without opening the file (storage/intel_db_stored_files.h).
  void setFileFormat(std::string_view SpelledName, tCaptureFileType Format);
  // Whether exactly that is recorded for the current file.
  bool FileFormatRecorded(std::string_view SpelledName, tCaptureFileType Format);

  // The stored processing status of the current file; psNewFile without a row.
  tProcessingStatus FileProcessingStatus();
  void setFileProcessingStatus(tProcessingStatus ScanStatus);

  // ---- Properties ---------------------------------------------------------------------------
  // The open connection; throws when not connected.
  db::Connection& Database();
  bool DatabaseDirty() const noexcept { return dirty_; }
  void setDatabaseDirty(bool Value) noexcept { dirty_ = Value; }
  // "id" of the current file's "filelist" row; 0 when none is assigned.
  std::int64_t CurrentFileIndex() const noexcept { return fileIndex_; }
  const std::string& CurrentTraceFilename() const noexcept { return traceFilename_; }
  const std::string& IntelDBFileName() const noexcept { return dbFileName_; }
  bool UsesDiskDatabase() const noexcept { return useDiskDatabase_; }
  bool SharedMode() const noexcept { return sharedMode_; }
  bool FullFileScanned() const noexcept { return fullFileScanned_; }
  bool PCAPNGStructureScanned() const noexcept { return pcapngStructScanned_; }
  bool ConversationsScanned() const noexcept { return conversationsScanned_; }
  // The version text found in "meta" when connecting ("" when none).
  const std::string& DBVersion() const noexcept { return dbVersion_; }
  void setOnDBVersionWrong(tOnDBVersionWrong Handler) { onDBVersionWrong_ = std::move(Handler); }

private:
  void requireFile(const char* routine) const;
  std::optional<db::Connection> openExisting(bool& needsSchema);
  void deleteFileRows(std::int64_t FileID);
  std::int64_t insertFileRow(const std::string& Filename, std::int64_t FileSize, DateTime FileDate,
                             const tFrameTimeStamp& FirstFrameTime, const tFrameTimeStamp& LastFrameTime);
  void readFileRow();
  void writeBlockChain(const tBlockChain& Chain);
  // Deletes the current file's rows (DeleteSql, :fileid) and inserts anew (InsertSql, :fileid
  // bound), in one transaction.
  void replaceFileRows(std::string_view DeleteSql, std::string_view InsertSql,
                       const std::function<void(db::Statement& Insert)>& InsertRows);
  void readBlockChain(tPCAPNGStatistic& Statistics);

  std::optional<db::Connection> db_;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastWrite_{};  // of the memory copy, or the connection
  bool useDiskDatabase_ = true;
  bool sharedMode_ = false;
  std::string dbFileName_;
  std::int64_t fileIndex_ = 0;
  std::string traceFilename_;
  tGeneralTraceStats generalStatistics_{};
  tPCAPNGStatistic pcapngStatistics_{};
  bool fullFileScanned_ = false;
  bool pcapngStructScanned_ = false;
  bool conversationsScanned_ = false;
  std::string dbVersion_;
  tOnDBVersionWrong onDBVersionWrong_;
};

}  // namespace vvd
