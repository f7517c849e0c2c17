/*
 * Holds the connection to an intelligence database and reads or replaces the rows of one assigned
 * capture file in it. Connect works on the disk file itself or on a memory copy; changes set
 * dirty_, and WriteMemDBtoDisk brings a changed copy back to the file. AssignTraceFile finds or
 * adds the "filelist" row and puts its id in fileIndex_, the key by which the later methods reach
 * their rows. Writers that touch several rows delete the old ones and insert the new ones in one
 * transaction, and set the flags in memory after the commit.
 */
#include "storage/intel_db_manager.h"

#include <array>
#include <utility>

#include "base/errors.h"
#include "base/file_names.h"
#include "base/log.h"
#include "database/sqlite.h"
#include "platform/file_info.h"
#include "storage/intel_db_schema.h"
#include "storage/intel_db_tools.h"

namespace vvd {

namespace {
// Every table with rows that belong to one "filelist" row through "fileid".
constexpr std::array<const char*, 18> kFileDependentTables = {
    "filestatistics",   "blockchainentries", "pcapngfilestatistics", "framecomments",
    "nrbentries",       "MACEndpoints",      "MACConversations",     "IPv4Endpoints",
    "IPv4Conversations", "IPv6Endpoints",    "IPv6Conversations",    "TCPConversations",
    "UDPConversations", "NameResolution",    "MACtoIPLinks",         "messages",
    "fileformats",      "filetimespan",
};

// For messages only: quotes inside the text are not escaped, so the result is no SQL literal.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A file's rows are looked up by name without regard to letter case, once per scanned file:
// without an index on that each lookup reads the whole "filelist", and a folder of many captures
// takes quadratic time. Databases made before get the index when they are next opened; one that
// cannot take it (a read-only file) is still read, only slower.
void EnsureFileNameIndex(db::Connection& database) {
  try {
    // SQLite uses an index for a comparison only when the collations agree, hence NOCASE here. IF
    // NOT EXISTS lets this run at each Connect.
    database.execute(
        "CREATE INDEX IF NOT EXISTS \"IntelDBFindFileByName\" ON \"filelist\" (\"filename\" COLLATE NOCASE);");
  } catch (const std::exception& error) {
    log::Warning(std::string("Could not index the file names of the intelligence database: ") + error.what());
  }
}

// The file list's formats beside the rows (CreateFileFormatsTable), added to databases made
// before as they are opened. One that cannot take it (a read-only file) is still read; its
// files are opened to learn their formats.
void EnsureFileFormatsTable(db::Connection& database) {
  try {
    CreateFileFormatsTable(database);
  } catch (const std::exception& error) {
    log::Warning(std::string("Could not add the file formats to the intelligence database: ") + error.what());
  }
}

// The statistics' time spans beside the rows (CreateFileTimeSpanTable), likewise. Without it
// a file whose frames are out of time order is read again for its span.
void EnsureFileTimeSpanTable(db::Connection& database) {
  try {
    CreateFileTimeSpanTable(database);
  } catch (const std::exception& error) {
    log::Warning(std::string("Could not add the frame time spans to the intelligence database: ") + error.what());
  }
}

// A frame time into its two columns: NAME (the date-time) and NAMEnanosecs.
void BindFrameTime(db::Statement& statement, const std::string& name, const tFrameTimeStamp& time) {
  // The name "lastframetime" fills the parameters "lastframetime" and "lastframetimenanosecs", so
  // the SQL must contain both. The time columns of "filelist" are named differently, which is why
  // insertFileRow binds them one by one.
  statement.bind(name, time.datetime).bind(name + "nanosecs", time.nanoseconds);
}

// The stored codes of the processing states.
struct StatusCode {
  tProcessingStatus status;
  // Written to "filelist" as it stands: changing a number would give rows already stored another
  // meaning.
  std::int64_t code;
};
// The order of the entries does not matter, since both directions search the table. Codes 8 and 9
// have no entry, and a row holding one of them reads as psNewFile.
constexpr StatusCode kStatusCodes[] = {
    {psNewFile, 1},     {psScanningBasics, 2},  {psScanningPCAPngStruct, 3}, {psScanningConversations, 4},
    {psScanAborted, 5}, {psReadingDatabase, 6}, {psNoTaskAssigned, 7},       {psTaskPending, 10},
    {psTaskProcessing, 11}, {psTaskComplete, 12}, {psTaskAborted, 13},       {psTaskFailed, 14},
    {psTaskSkipped, 15},
};

// True when no version is stored or when it differs in any way from kIntelDBVersion, so a newer
// version counts as wrong too. FoundVersion is set in either case and is empty when none is
// stored.
bool VersionIsWrong(db::Connection& Database, std::string& FoundVersion) {
  const std::optional<std::string> version = ReadIntelDBVersion(Database);
  FoundVersion = version.value_or("");
  return !version || *version != kIntelDBVersion;
}
}  // namespace

tIntelDBManager::tIntelDBManager(std::string DBFileName, const std::string& Filename, std::int64_t FileSize,
                                 DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                 const tFrameTimeStamp& LastFrameTime, bool UseDiskDatabase, bool SharedDBMode,
                                 tOnDBVersionWrong OnDBVersionWrong)
    : useDiskDatabase_(UseDiskDatabase),
      sharedMode_(SharedDBMode),
      dbFileName_(std::move(DBFileName)),
      onDBVersionWrong_(std::move(OnDBVersionWrong)) {
  log::WriteLazy(log::Level::Verbose, [&] {
    return "DBFilename: " + dbFileName_ + ", Filename: " + Filename + ", Filesize: " + std::to_string(FileSize) +
           ", First Frametime: " + FirstFrameTime.asFullString();
  });
  log::Verbose(UseDiskDatabase ? "Using disk based SQLite database" : "Using memory based SQLite database");
  log::Verbose(SharedDBMode ? "Database is in shared mode" : "Database in in exclusive mode");
  // Must come before AssignTraceFile, which needs the connection. If either call throws, the
  // destructor does not run, and a memory database is dropped without being written.
  Connect();
  AssignTraceFile(Filename, FileSize, FileDate, FirstFrameTime, LastFrameTime);
}

// Connects without a capture file: methods that call requireFile throw until AssignTraceFile has
// set a file id.
tIntelDBManager::tIntelDBManager(std::string DBFileName, bool UseDiskDatabase, bool SharedDBMode,
                                 tOnDBVersionWrong OnDBVersionWrong)
    : useDiskDatabase_(UseDiskDatabase),
      sharedMode_(SharedDBMode),
      dbFileName_(std::move(DBFileName)),
      onDBVersionWrong_(std::move(OnDBVersionWrong)) {
  Connect();
}

// An exception leaving a destructor would end the program, so a failed write is just logged here.
// A caller that has to react to the failure must call Disconnect itself beforehand.
tIntelDBManager::~tIntelDBManager() {
  try {
    Disconnect();
  } catch (const std::exception& failure) {
    log::Error(std::string("Error: the intelligence database was not written: ") + failure.what());
  }
}

// ---- Connection -------------------------------------------------------------------------------

bool tIntelDBManager::isConnected() const noexcept { return db_.has_value(); }

// The reference is good until Disconnect destroys the connection, so it should not be kept beyond
// that.
db::Connection& tIntelDBManager::Database() {
  if (!db_) throw Error("Error: the intelligence database is not connected (tIntelDBManager.Database)");
  return *db_;
}

// Opens the existing database file for the checks; empty when there is none to keep.
std::optional<db::Connection> tIntelDBManager::openExisting(bool& needsSchema) {
  // Set first so that the early returns below need not care; it turns false only when a current
  // database is handed back.
  needsSchema = true;
  // A memory copy could never be written back there: said now, before any work is done on it.
  if (platform::DirectoryExists(dbFileName_))
    throw IOError("Error: " + Quoted(dbFileName_) + " is a folder, not an intelligence database (tIntelDBManager.Connect)");
  if (!platform::FileExists(dbFileName_)) return std::nullopt;
  // A file of 0 bytes counts as none. It stays in place until the new database is saved over it.
  if (platform::FileSize(dbFileName_) == 0) {
    log::Warning("Deleting empty or outdated IntelDB file: " + Quoted(dbFileName_));
    return std::nullopt;
  }
  // Throws for a file that is no SQLite database; it stays as it is.
  db::Connection existing(dbFileName_, db::OpenMode::ReadWrite);
  // With NORMAL locking SQLite releases the file lock after each transaction, which lets other
  // connections in. NORMAL syncing waits for the disk less often than FULL.
  if (sharedMode_) existing.execute("PRAGMA locking_mode=NORMAL; PRAGMA synchronous=NORMAL;");
  if (HasNoTables(existing)) {
    log::Warning("Deleting empty or outdated IntelDB file: " + Quoted(dbFileName_));
    return std::nullopt;
  }
  // A database with tables of some other kind is refused by throwing. Returning nothing, as for an
  // empty one, would let Connect replace a file that belongs to something else.
  if (!HasIntelDBTables(existing))
    throw Error("Error: " + Quoted(dbFileName_) + " is not an intelligence database (tIntelDBManager.Connect)");
  const bool wrong = VersionIsWrong(existing, dbVersion_);
  if (wrong) {
    log::Warning("Database version is " + dbVersion_ + ", but should be " + std::string(kIntelDBVersion));
    // The handler runs while db_ is still empty, so isConnected() is false and Database() throws
    // inside it. Its return does not stop the rebuild; an exception from it does, and then the old
    // file stays.
    if (onDBVersionWrong_) onDBVersionWrong_(*this, dbVersion_, std::string(kIntelDBVersion));
    log::Warning("Deleting empty or outdated IntelDB file: " + Quoted(dbFileName_));
    // The local connection is destroyed on return, before Connect saves a new database over the
    // same file.
    return std::nullopt;
  }
  log::Verbose("Database version is " + dbVersion_);
  needsSchema = false;
  return existing;
}

// Does nothing when already connected. db_ is filled only once a usable database exists, so a
// failure while opening, copying or building leaves the manager unconnected, and a later call can
// try again.
void tIntelDBManager::Connect() {
  log::Verbose("Connecting to IntelDB");
  if (db_) return;
  bool needsSchema = true;
  std::optional<db::Connection> existing = openExisting(needsSchema);
  const std::string memory(db::Connection::kMemory);
  if (!useDiskDatabase_) {
    db::Connection working(memory);
    if (existing) {
      db::CopyDatabase(*existing, working);
      // The copy now holds the whole database, so the file need not stay open while the work goes
      // on in memory.
      existing.reset();
    } else {
      CreateIntelDBStructure(working);
    }
    db_.emplace(std::move(working));
  } else if (existing) {
    db_.emplace(std::move(*existing));
  } else {
    // A new or rebuilt database is made whole in memory and then replaces the file in one
    // step: an interruption leaves the old file or the new one, never a half schema.
    db::Connection fresh(memory);
    CreateIntelDBStructure(fresh);
    db::SaveDatabaseToFile(fresh, dbFileName_);
    db_.emplace(dbFileName_, db::OpenMode::ReadWrite);
  }
  if (needsSchema) {
    // openExisting may have left the version of the outdated file in dbVersion_; the schema just
    // built carries the current one.
    dbVersion_ = std::string(kIntelDBVersion);
    dirty_ = true;  // so that a memory database reaches its file
  }
  // These additions do not set dirty_. A current database that is opened in memory and merely read
  // is therefore not written back at Disconnect just because it gained an index or a table.
  EnsureFileNameIndex(*db_);
  EnsureFileFormatsTable(*db_);
  EnsureFileTimeSpanTable(*db_);
  // The interval of WriteMemDBtoDiskWhenDue counts from here at first, so connecting does not make
  // a write due at once.
  lastWrite_ = std::chrono::steady_clock::now();
}

void tIntelDBManager::Disconnect() {
  if (!db_) return;
  if (dirty_) {
    log::Verbose("Disconnecting from IntelDB, mem DB status is dirty");
    // Has to happen before db_ is reset, as the memory copy is gone afterwards. If it throws, the
    // connection and dirty_ are kept, and Disconnect can be called again.
    if (!useDiskDatabase_) WriteMemDBtoDisk();
  } else {
    log::Verbose("Disconnecting from IntelDB, mem DB status is clean");
  }
  db_.reset();
  dirty_ = false;
}

void tIntelDBManager::WriteMemDBtoDisk() {
  if (!db_ || useDiskDatabase_) {
    dirty_ = false;  // everything is in the file already
    return;
  }
  log::Verbose("Writing memory IntelDB to disk");
  // Saves the whole database, not just the changes. dirty_ is cleared after this returns, so the
  // changes still count as unwritten when it throws.
  db::SaveDatabaseToFile(*db_, dbFileName_);
  dirty_ = false;
  lastWrite_ = std::chrono::steady_clock::now();
}

// Meant for frequent calls during long work. With an Interval of 30000 ms and the last write 12 s
// ago it returns and leaves dirty_ set; a call at 31 s writes. An Interval of zero or less writes
// at once when there are changes.
void tIntelDBManager::WriteMemDBtoDiskWhenDue(std::chrono::milliseconds Interval) {
  if (!dirty_) return;
  if (Interval.count() > 0 && std::chrono::steady_clock::now() - lastWrite_ < Interval) return;
  WriteMemDBtoDisk();
}

// Reads the version from the connected database again and does not use or update dbVersion_. On a
// mismatch it calls the handler, this time with an open connection, but rebuilds nothing.
bool tIntelDBManager::DBVersionIsWrong() {
  std::string found;
  const bool wrong = VersionIsWrong(Database(), found);
  if (wrong) {
    log::Warning("Database version is " + found + ", but should be " + std::string(kIntelDBVersion));
    if (onDBVersionWrong_) onDBVersionWrong_(*this, found, std::string(kIntelDBVersion));
  } else {
    log::Verbose("Database version is " + found);
  }
  return wrong;
}

// ---- Current capture file ---------------------------------------------------------------------

void tIntelDBManager::requireFile(const char* routine) const {
  // Ids of assigned files start at 1. AssignTraceFile sets 0 while it works, so an assignment that
  // failed is caught here as well.
  if (fileIndex_ < 1)
    throw Error(std::string("Error: no capture file is assigned (tIntelDBManager.") + routine + ")");
}

// Opens no transaction of its own: the caller must hold one, or a failure halfway would leave rows
// whose file entry is gone.
void tIntelDBManager::deleteFileRows(std::int64_t FileID) {
  db::Connection& database = Database();
  database.reuse("DELETE FROM filelist WHERE id=:id;")->bind("id", FileID).execute();
  // A table name cannot be an SQL parameter, so it is joined into the text from the fixed list. A
  // new table with a "fileid" column belongs in that list, or its rows outlive their file.
  for (const char* table : kFileDependentTables)
    database.reuse(std::string("DELETE FROM ") + table + " WHERE fileid=:id;")->bind("id", FileID).execute();
}

std::int64_t tIntelDBManager::insertFileRow(const std::string& Filename, std::int64_t FileSize, DateTime FileDate,
                                            const tFrameTimeStamp& FirstFrameTime,
                                            const tFrameTimeStamp& LastFrameTime) {
  db::Connection& database = Database();
  db::ReusedStatement insert = database.reuse(
      "INSERT INTO filelist (filename,filepath,filesize,filedate,firstframetimestamp,firstframenanoseconds,"
      "lastframetimestamp,lastframenanoseconds,LayerComplexity) VALUES (:filename,:filepath,:filesize,:filedate,"
      ":firstframetimestamp,:firstframenanoseconds,:lastframetimestamp,:lastframenanoseconds,:LayerComplexity);");
  // Name and folder go into separate columns, and AssignTraceFile compares both before it removes
  // a row. The scan flags are not given here and take the defaults of the table.
  insert->bind("filename", StoredFileName(Filename))
      .bind("filepath", FolderPart(Filename))
      .bind("filesize", FileSize)
      .bind("filedate", FileDate)
      .bind("firstframetimestamp", FirstFrameTime.datetime)
      .bind("firstframenanoseconds", FirstFrameTime.nanoseconds)
      .bind("lastframetimestamp", LastFrameTime.datetime)
      .bind("lastframenanoseconds", LastFrameTime.nanoseconds)
      .bind("LayerComplexity", 0);
  insert->execute();
  // Must be read before another insert on this connection, which would change it.
  return database.lastInsertRowId();
}

void tIntelDBManager::readFileRow() {
  db::ReusedStatement query = Database().reuse("SELECT * from filelist WHERE id=:id;");
  query->bind("id", fileIndex_);
  // The id was found in this database a moment ago, so a missing row is an error here and not a
  // new file.
  if (!query->step()) {
    log::Error("Error: could not retrieve file details");
    throw Error("Error: could not retrieve file details in tIntelDBManager.AssignTraceFile");
  }
  fullFileScanned_ = query->getBool("fullfilescanned");
  pcapngStructScanned_ = query->getBool("pcapngstructscanned");
  conversationsScanned_ = query->getBool("conversationsscanned");
}

void tIntelDBManager::AssignTraceFile(const std::string& Filename, std::int64_t FileSize, DateTime FileDate,
                                      const tFrameTimeStamp& FirstFrameTime, const tFrameTimeStamp& LastFrameTime) {
  // Asked for first, so that a missing connection throws before the state of the previous file is
  // touched.
  db::Connection& database = Database();
  const tIntelDBFileStatus status =
      getIntelDBFileStatus(database, Filename, FileSize, FileDate, FirstFrameTime, LastFrameTime);
  // A DBIndex of 0 means that no row matched. A row can also be found and still not be usable; the
  // file is then entered anew below.
  const bool found = status.DBIndex != 0;

  traceFilename_ = Filename;
  generalStatistics_.initialize();
  pcapngStatistics_.initialize();
  fullFileScanned_ = pcapngStructScanned_ = conversationsScanned_ = false;
  // Cleared before the rows are touched: if something below throws, the id of the previous file
  // cannot be used together with the new name.
  fileIndex_ = 0;

  if (found && IntelDBFileStatusIsUsable(status)) {
    log::WriteLazy(log::Level::Verbose,
                   [&] { return "Found file " + Quoted(Filename) + " in database, reading details"; });
    fileIndex_ = status.DBIndex;
    log::WriteLazy(log::Level::Verbose, [&] {
      return "VivuvIdare DB index for file " + Quoted(Filename) + " is " + std::to_string(fileIndex_);
    });
    readFileRow();
    // Called for its effect, not its result: the statistics were just reset, so this loads the
    // stored ones into generalStatistics_.
    if (fullFileScanned_) GeneralStatistics();
    return;
  }

  // Removing the old rows and adding the new one form one transaction, so the file is not left
  // without an entry between the two steps.
  db::Transaction transaction(database);
  if (found) {
    db::ReusedStatement row = database.reuse("SELECT filename,filepath FROM filelist WHERE id=:id;");
    row->bind("id", status.DBIndex);
    // Only this file's own row goes. A row of another folder describes another file (a merged
    // database holds many folders, often with files of the same name), and so may a row of
    // another spelling written before names were stored in lower case: they stay.
    if (row->step() && StoredFileNameIsOf(row->getTextView("filename"), Filename) &&
        row->getTextView("filepath") == FolderPart(Filename)) {
      log::WriteLazy(log::Level::Verbose,
                     [&] { return "Removing old file entry for " + Quoted(Filename) + "from database"; });
      deleteFileRows(status.DBIndex);
    }
  }
  log::WriteLazy(log::Level::Verbose, [&] { return "Adding file " + Quoted(Filename) + " to database"; });
  const std::int64_t index = insertFileRow(Filename, FileSize, FileDate, FirstFrameTime, LastFrameTime);
  transaction.commit();
  // Set after the commit, so a failure up to there leaves fileIndex_ at 0 and does not mark the
  // database as changed.
  dirty_ = true;
  fileIndex_ = index;
  log::WriteLazy(log::Level::Verbose, [&] {
    return "VivuvIdare DB index for new file " + Quoted(Filename) + " is " + std::to_string(fileIndex_);
  });
}

// Changes the stored and the remembered name, not the file on disk. The folder stays as it was:
// with "/data/a.pcap" assigned, renaming to "/other/b.pcap" makes the remembered name
// "/data/b.pcap".
bool tIntelDBManager::rename(const std::string& NewFilename) {
  requireFile("rename");
  db::ReusedStatement update = Database().reuse("UPDATE filelist SET filename=:newfilename WHERE id=:fileid");
  update->bind("newfilename", StoredFileName(NewFilename)).bind("fileid", fileIndex_);
  update->execute();
  dirty_ = true;
  traceFilename_ = std::string(FolderPart(traceFilename_)) + std::string(FileNamePart(NewFilename));
  return true;
}

// ---- Statistics and comments ------------------------------------------------------------------

tGeneralTraceStats tIntelDBManager::GeneralStatistics() {
  // A frame count of 0 stands for "not loaded yet". A file that really has no frames is therefore
  // looked up again on each call, while others are read once and then answered from memory.
  if (generalStatistics_.FrameCount == 0 && fileIndex_ > 0)
    generalStatistics_ = ReadIntelDBFileStatistics(Database(), fileIndex_);
  return generalStatistics_;
}

void tIntelDBManager::setGeneralStatistics(const tGeneralTraceStats& Value) {
  requireFile("GeneralStatistics");
  db::Connection& database = Database();
  // Covers the statistics, the time span and the scan mark together, so "fullfilescanned" cannot
  // be stored without the statistics it vouches for.
  db::Transaction transaction(database);
  // One row per file: whatever was there before is replaced.
  database.reuse("DELETE FROM filestatistics WHERE fileid=:fileid;")->bind("fileid", fileIndex_).execute();
  db::ReusedStatement insert = database.reuse(
      "INSERT INTO filestatistics (fileid,firstframetime,firstframetimenanosecs,firstframeoffset,lastframetime,"
      "lastframetimenanosecs,lastframeoffset,minframesize,maxframesize,averageframesize,framecount,totalframebytes,"
      "totalwirebytes,isFrameSliced,SliceIsConstant,SliceSize,TimeOrderIsCorrect,OutOfTimeFrames) VALUES (:fileid,"
      ":firstframetime,:firstframetimenanosecs,:firstframeoffset,:lastframetime,:lastframetimenanosecs,"
      ":lastframeoffset,:minframesize,:maxframesize,:averageframesize,:framecount,:totalframebytes,:totalwirebytes,"
      ":isFrameSliced,:SliceIsConstant,:SliceSize,:TimeOrderIsCorrect,:OutOfTimeFrames);");
  BindFrameTime(*insert, "firstframetime", Value.FirstFrameTime);
  BindFrameTime(*insert, "lastframetime", Value.LastFrameTime);
  insert->bind("fileid", fileIndex_)
      // Offsets are stored bit for bit as 64-bit signed integers.
      .bind("firstframeoffset", static_cast<std::int64_t>(Value.FirstFrameOffset))
      .bind("lastframeoffset", static_cast<std::int64_t>(Value.LastFrameOffset))
      .bind("minframesize", Value.MinFrameSize)
      .bind("maxframesize", Value.MaxFrameSize)
      .bind("averageframesize", Value.AverageFrameSize)
      .bind("framecount", Value.FrameCount)
      .bind("totalframebytes", Value.TotalFrameBytes)
      .bind("totalwirebytes", Value.TotalWireBytes)
      .bind("isFrameSliced", Value.isSliced)
      .bind("SliceIsConstant", Value.SliceSizeConstant)
      .bind("SliceSize", Value.SliceSize)
      .bind("TimeOrderIsCorrect", Value.TimeOrderCorrect)
      .bind("OutOfTimeFrames", Value.OutOfTimeFrames);
  insert->execute();
  // The table can be absent when EnsureFileTimeSpanTable could not add it; the statistics are then
  // stored without a span.
  if (database.tableExists("filetimespan")) {
    // Runs even when the new span is unknown, since an old span must not remain beside new
    // statistics.
    database.reuse("DELETE FROM filetimespan WHERE fileid=:fileid;")->bind("fileid", fileIndex_).execute();
    if (Value.TimeSpanKnown) {
      db::ReusedStatement span = database.reuse(
          "INSERT INTO filetimespan (fileid,earliestframetime,earliestframetimenanosecs,latestframetime,"
          "latestframetimenanosecs) VALUES (:fileid,:earliestframetime,:earliestframetimenanosecs,:latestframetime,"
          ":latestframetimenanosecs);");
      span->bind("fileid", fileIndex_);
      BindFrameTime(*span, "earliestframetime", Value.EarliestFrameTime);
      BindFrameTime(*span, "latestframetime", Value.LatestFrameTime);
      span->execute();
    }
  }
  // AssignTraceFile reads this mark when the file is next assigned and loads the statistics only
  // if it is set.
  db::ReusedStatement mark = database.reuse("UPDATE filelist SET fullfilescanned=:fullfilescanned WHERE id=:id;");
  mark->bind("fullfilescanned", true).bind("id", fileIndex_);
  mark->execute();
  transaction.commit();
  dirty_ = true;
  fullFileScanned_ = true;
}

// Swaps the file's rows in one table for those that InsertRows adds. Both SQL texts need a
// ":fileid" parameter. It does not check that a file is assigned, so callers use requireFile
// first.
void tIntelDBManager::replaceFileRows(std::string_view DeleteSql, std::string_view InsertSql,
                                      const std::function<void(db::Statement& Insert)>& InsertRows) {
  db::Connection& database = Database();
  db::Transaction transaction(database);
  database.reuse(DeleteSql)->bind("fileid", fileIndex_).execute();
  db::ReusedStatement insert = database.reuse(InsertSql);
  // Bound once for all rows: SQLite keeps bindings when a statement is run again, so InsertRows
  // sets just the other columns and executes once per row.
  insert->bind("fileid", fileIndex_);
  InsertRows(*insert);
  transaction.commit();
  dirty_ = true;
}

void tIntelDBManager::WriteFrameComments(const tPCAPNGPacketCommentList& CommentList) {
  requireFile("WriteFrameComments");
  // An empty list inserts nothing, which leaves the file without comments.
  replaceFileRows("DELETE FROM framecomments WHERE fileid=:fileid;",
                  "INSERT INTO framecomments (fileid,frameid,comment) VALUES (:fileid,:frameid,:comment);",
                  [&CommentList](db::Statement& Insert) {
                    // Rows go in by list order, which ReadFrameComments relies on when it sorts by
                    // id.
                    for (const tPCAPNGPacketComment& entry : CommentList) {
                      Insert.bind("frameid", entry.FrameNo).bind("comment", entry.Comment);
                      Insert.execute();
                    }
                  });
}

// Needs no assigned file: the id is then 0, which WriteFrameComments does not store, and the list
// comes back empty.
tPCAPNGPacketCommentList tIntelDBManager::ReadFrameComments() {
  tPCAPNGPacketCommentList comments;
  db::ReusedStatement query = Database().reuse("SELECT * FROM framecomments WHERE fileid=:fileid ORDER BY id;");
  query->bind("fileid", fileIndex_);
  while (query->step()) comments.push_back({query->getInt32("frameid"), query->getText("comment")});
  return comments;
}

// ---- Capture format ---------------------------------------------------------------------------

void tIntelDBManager::setFileFormat(std::string_view SpelledName, tCaptureFileType Format) {
  requireFile("setFileFormat");
  replaceFileRows("DELETE FROM fileformats WHERE fileid=:fileid;",
                  "INSERT INTO fileformats (fileid,filename,format) VALUES (:fileid,:filename,:format);",
                  [&](db::Statement& Insert) {
                    // The name is stored as given, not passed through StoredFileName as in
                    // insertFileRow, because FileFormatRecorded compares it with the spelling it
                    // is asked for. The format is stored as its name, not as an enum number.
                    Insert.bind("filename", SpelledName).bind("format", CaptureFileTypeName(Format));
                    Insert.execute();
                  });
}

// True only when file, spelling and format agree with the stored row. A false answer may mean that
// no format is recorded or that a different one is.
bool tIntelDBManager::FileFormatRecorded(std::string_view SpelledName, tCaptureFileType Format) {
  requireFile("FileFormatRecorded");
  db::ReusedStatement query = Database().reuse(
      "SELECT 1 FROM fileformats WHERE fileid=:fileid AND filename=:filename AND format=:format;");
  query->bind("fileid", fileIndex_).bind("filename", SpelledName).bind("format", CaptureFileTypeName(Format));
  return query->step();
}

// ---- Processing status ------------------------------------------------------------------------

tProcessingStatus tIntelDBManager::FileProcessingStatus() {
  db::ReusedStatement query =
      Database().reuse("SELECT pcapngstructscanned,processingstatus FROM filelist WHERE id=:fileid");
  query->bind("fileid", fileIndex_);
  // A file without a row counts as new, and so does a code that the table does not know.
  if (!query->step()) return psNewFile;
  const std::int64_t code = query->getInt64("processingstatus");
  for (const StatusCode& entry : kStatusCodes)
    if (entry.code == code) return entry.status;
  return psNewFile;
}

void tIntelDBManager::setFileProcessingStatus(tProcessingStatus ScanStatus) {
  requireFile("setFileProcessingStatus");
  // The code of psNewFile, kept for a status without a table entry; it matches the fallback when
  // reading. For example, psTaskFailed is found in the table and stores 14.
  std::int64_t code = 1;
  for (const StatusCode& entry : kStatusCodes)
    if (entry.status == ScanStatus) code = entry.code;
  db::ReusedStatement update = Database().reuse("UPDATE filelist SET processingstatus=:processingstatus WHERE id=:fileid");
  update->bind("processingstatus", code).bind("fileid", fileIndex_);
  // Changes the status column alone; the scan flags of the row and those in memory stay as they
  // are.
  update->execute();
  dirty_ = true;
}

}  // namespace vvd
