#pragma once
// tTracefileEntry: one input capture file of the file list. It knows the file's name, format,
// size, date and attributes, its first and last frame, its scan state and results (general
// statistics, PCAPng structure, frame comments, loader messages, its own conversation
// storage), its processing status, and its binding to the intelligence database.
//
// Scanning (tracefile_scan.cpp):
// - ReadFileDetails: the scan of a newly listed file. A quick look (format, size, first frame,
//   and for PCAPng the last frame); then the intelligence database is asked; a file it does
//   not fully describe is read completely when it lies within the automatic-scan threshold
//   (0 = no threshold); a PCAPng file's block structure is scanned within the threshold.
// - ForceReadFileDetails: the full read whatever the threshold and the database hold.
// - ForceReadPCAPngDetails: the PCAPng structure scan whatever the database holds.
// A full read starts from an empty conversation storage and replaces the file's rows in the
// database, so reading a file twice never doubles a counter.
//
// The database is a help, not a condition: when it cannot be used (a folder the user may not
// write, a file in the way, a damaged database) the scan keeps its results in memory, skips
// the remaining database steps of that scan, and says so once through OnScanMessage (naming
// the database's folder) and the log; the scan ends in its normal state.
//
// Abort: RequestAbortScan (any thread), or a progress handler answering AbortScan, stops the
// running scan at its next check: before every frame of a full read, and at least every
// 4 MiB or 10,000 blocks of a structure scan and every 10,000 records loaded from or stored
// to the database; no further step of that scan starts. The request stays until the next scan
// operation is called (ReadFileDetails, ForceReadFileDetails, ForceReadPCAPngDetails, or a
// LastFrameTimestamp that must read the file), which clears it.
//
// Diagnostics: what the parsers found wrong in the frames of a full read is gathered per kind
// of message (base/diagnostic_tally.h: a count and the first frames of each) and reported once
// through OnDiagnosticsMessages when the read ends, also when it was stopped (what was counted
// until then) or failed; each frame's messages go only to the log, when logging is on.
//
// Damage: what the reader of a full read or a structure scan met damaged in the file (a record
// cut by the file's end, a block that cannot be right) is reported through OnReadDamage when the
// read ends, also when it was stopped or failed, in the texts every program gives it
// (loader/loader_damage.h: "Error: \"a.pcap\": frame 4 at offset 234: truncated: ...; reading
// stopped here", the reader's list with the rest counted). Once per scan operation: a structure
// scan that follows a full read of the same scan meets the same damage and says nothing more.
// The frames before the damage are counted, stored and shown as those of a whole file.
//
// Progress: OnAdvancePercentageScanned reports the percentage of the running step: of the
// file's bytes while frames or blocks are read (100 once a read is complete), of the records
// while the conversations are loaded from the database; while the results of a full read are
// stored it is raised again with the percentage reached, every 10,000 records, so that its
// handler can answer an abort.
//
// What is read from the file (format, first-frame time, statistics) is kept until the file
// changes on disk: each scan first compares size and modification time with those seen last
// and forgets everything learnt from an older state of the file. A file that vanished leaves a
// message in ErrorText(); no getter throws for it.
//
// One open file: a look (format, first frame) or a scan opens the file once and every step of
// it reads through that open file, whose size and modification time become the entry's. A
// file another program puts under the name meanwhile (a capture tool rotating its files) is
// never mixed with it: the entry describes the file as it was when the look or scan opened it,
// and the next scan notices the change.
//
// Memory: an entry that was never scanned holds its names and quick details only; its
// conversation storage (with the parse master it brings) is made when the file is first read
// or loaded from the database, or when ConversationStore() is first asked for.
//
// Threads: an entry is used by one thread at a time (the scan may run in a worker thread);
// RequestAbortScan may be called from any thread. Progress reaches the caller only through
// the events. Nothing here keeps state outside the entry.
//
// Times: FileDate is the file's last-write time as local wall-clock time (whole seconds), as
// frame times are; the database stores both as given.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/date_time.h"
#include "base/diagnostic_tally.h"
#include "base/frame_time_stamp.h"
#include "base/general_helpers.h"
#include "base/output_location.h"
#include "loader/capture_interfaces.h"
#include "loader/pcapng_format.h"
#include "loader/trace_loader.h"
#include "platform/read_only_file.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"
#include "storage/intel_db_stored_files.h"

namespace vvd {

class tRawFrame;
class tPCAPngWriter;
class tParseMaster;

class tTracefileEntry {
public:
  // Event shapes; Sender is the entry.
  // A message about the running scan (the database could not be used); Continue comes in
  // true, false asks the scan to stop.
  using tOnScanMessage = std::function<void(tTracefileEntry& Sender, const std::string& MessageText, bool& Continue)>;
  using tOnStartScanOfFile = std::function<void(tTracefileEntry& Sender, tProcessingStatus Status)>;
  using tOnEndScanOfFile = std::function<void(tTracefileEntry& Sender, tProcessingStatus Status)>;
  using tOnFileStatusChange = std::function<void(tTracefileEntry& Sender, tProcessingStatus Status)>;
  // AbortScan comes in false; true asks the running scan to stop.
  using tOnAdvancePercentProcessed = std::function<void(tTracefileEntry& Sender, std::int32_t PercentageParsed,
                                                        std::int32_t FramesPerSecond, bool& AbortScan)>;
  using tEventOnDiagnosticMessages = std::function<void(tTracefileEntry& Sender, const tDiagnosticTally& Diagnostics)>;
  // The lines of a damage report (see Damage above).
  using tOnReadDamage = std::function<void(tTracefileEntry& Sender, const std::vector<std::string>& Messages)>;

  // Frames a full read takes from its loader at a time.
  static constexpr std::int32_t kScanBatchSize = 10'000;
  // Bytes a full read's batch holds at most, and the batches read ahead of the parsing.
  static constexpr std::int64_t kScanBatchBytes = std::int64_t{1} << 20;
  static constexpr std::size_t kScanBatchesAhead = 4;
  // What SetFiletimeTo...FrameTime returns when that frame's time is not known.
  static constexpr std::int32_t kFrameTimeUnknown = 5000;

  // Default database parameters, status psNewFile (OnFileStatusChange has no handler yet),
  // the per-directory database file name.
  tTracefileEntry(std::string NewFilename, std::int64_t AutoScanThreshold);
  // With these database parameters (copied; a persistent manager in them is shared). In
  // global-directory mode the database lies in the global folder (whose mapping and
  // description files get the folder's lines).
  tTracefileEntry(std::string NewFilename, const tIntelDBParameters& IntelDBParams, std::int64_t AutoScanThreshold);
  ~tTracefileEntry();
  tTracefileEntry(const tTracefileEntry&) = delete;
  tTracefileEntry& operator=(const tTracefileEntry&) = delete;

  // ---- Names ------------------------------------------------------------------------------
  const std::string& FullName() const noexcept { return name_; }
  // Without folder.
  std::string FileName() const;
  // The folder with its trailing "/" ("" for a bare name).
  std::string FilePath() const;
  std::string getHintText() const { return name_; }

  // ---- File facts (read once, kept until the file changes) -----------------------------------
  // Size in bytes: read when not known yet (with date and attributes); -1 when the file cannot
  // be found (ErrorText says so).
  std::int64_t FileSize();
  DateTime FileDate() const noexcept { return fileDate_; }
  TFileAttributes FileAttributes() const noexcept { return attributes_; }
  // The format by the file's leading bytes (cfUnknown for a missing or foreign file).
  tCaptureFileType TracefileType();
  // The time of frame 1, reading it when not known (zero for a file without frames or one
  // that cannot be read). Also fills the interfaces and, for PCAPng, FileComment.
  tFrameTimeStamp FirstFrameTimestamp();
  // The time of frame 1 for listing and sorting: as taken from the folder's database
  // (TakeStoredFacts) without opening the file, else FirstFrameTimestamp.
  tFrameTimeStamp FirstFrameTime();
  // What the folder's database recorded of the file as it is now (its row found by name, size
  // and date, storage/intel_db_stored_files.h): the format and the first and last frame. The
  // file is then not opened for them; interfaces and comments are read when first asked for
  // (FirstFrameTimestamp). Reads the file's size and date first when not known.
  void TakeStoredFacts(const tStoredFileFacts& Facts);
  // The time of the last frame. When unknown and the file's size is below a non-zero
  // automatic-scan threshold, the file is read fully first.
  // A read that is stopped leaves the time unknown (zero).
  tFrameTimeStamp LastFrameTimestamp();
  // Section-header comment lines of a PCAPng file joined by CR LF.
  const std::string& FileComment() const noexcept { return fileComment_; }
  // From the earliest to the latest frame time ("hh:mm:ss.nnnnnnnnn"), whatever the order of
  // the frames; empty until every frame was read (or the database tells).
  const std::string& CaptureDuration() const noexcept { return captureDuration_; }
  std::uint64_t FrameCount() const noexcept { return frameCount_; }
  std::int32_t Channelcount() const noexcept { return channelCount_; }
  // The PCAPng block chain (empty until the structure is known).
  const tBlockChain& BlockChainRoot() const noexcept { return pcapngStatistics_.BlockChain; }
  const tCaptureInterfaceList& CaptureInterfaces() const noexcept { return interfaces_; }
  const tGeneralTraceStats& GeneralStatistics() const noexcept { return generalStats_; }
  const tPCAPNGStatistic& PCAPngStatistics() const noexcept { return pcapngStatistics_; }
  const tPCAPNGPacketCommentList& PacketCommentList() const noexcept { return frameComments_; }
  const tLoaderMessageList& MessageList() const noexcept { return loaderMessages_; }
  std::int32_t MessageCount() const noexcept { return static_cast<std::int32_t>(loaderMessages_.size()); }
  // Why the file could not be looked at (missing, unreadable, not a capture); empty when fine.
  const std::string& ErrorText() const noexcept { return errorText_; }
  // The system's error number of the last look at the format (TracefileType) when the file
  // could not be opened or read (EACCES without read permission); 0 otherwise.
  int ReadError() const noexcept { return readError_; }

  // ---- Scan state ---------------------------------------------------------------------------
  bool PacketStatisticsRead() const noexcept { return packetStatsRead_; }
  bool PCAPngStructRead() const noexcept { return pcapngStructRead_; }
  bool ConversationsScanned() const noexcept { return conversationsScanned_; }
  // Whole seconds the last full read or structure scan took.
  std::int32_t ScanDuration() const noexcept { return scanDuration_; }
  // How the last full read or structure scan ended: stopped (an abort, its results not kept),
  // and how far it came: the frames it read (a structure scan counts none) and the bytes of the
  // file before the first frame it did not take, or up to the block a structure scan reached
  // (the whole file for a read that came to its end and was stopped while its results were
  // stored).
  bool LastScanStopped() const noexcept { return lastScanStopped_; }
  std::uint64_t LastScanFramesRead() const noexcept { return lastScanFrames_; }
  std::int64_t LastScanBytesRead() const noexcept { return lastScanBytes_; }
  std::int32_t PercentageScanned() const noexcept { return percentageScanned_; }
  std::int64_t AutoScanThreshold() const noexcept { return scanThreshold_; }
  void setAutoScanThreshold(std::int64_t Value) noexcept { scanThreshold_ = Value; }
  // The file's conversations (empty until scanned or loaded). The first call on an entry that
  // has none makes its storage; the const form gives an empty storage shared by all entries
  // instead.
  tConversationStorage& ConversationStore();
  const tConversationStorage& ConversationStore() const;
  std::int32_t OverallComplexity() const noexcept { return complexity_; }
  bool EssentialPacketSaveMode() const noexcept { return essentialMode_; }
  void setEssentialPacketSaveMode(bool Value) noexcept { essentialMode_ = Value; }
  // The side file of essential frames a full read writes in essential mode: the capture's
  // name with its extension replaced by "_essential.pcapng".
  std::string EssentialFileName() const;

  tProcessingStatus ProcessingStatus() const noexcept { return status_; }
  // Stores the status and fires OnFileStatusChange.
  void setProcessingStatus(tProcessingStatus Value);

  // Asks the running scan to stop at its next check (any thread); see Abort above.
  void RequestAbortScan() noexcept { abortScan_.store(true, std::memory_order_relaxed); }
  bool ScanAbortRequested() const noexcept {
    return abortScan_.load(std::memory_order_relaxed) ||
           (externalAbort_ != nullptr && externalAbort_->load(std::memory_order_relaxed));
  }
  // A flag of whoever runs the scan (the file set during ScanFile) that the checks consult
  // besides the entry's own; a scan operation does not clear it. Null for none. Set and
  // cleared by the thread that scans, not during a scan.
  void setExternalAbortFlag(const std::atomic<bool>* Flag) noexcept { externalAbort_ = Flag; }

  // The desktop list's row of this file (not used here).
  void* AssociatedTreeNode() const noexcept { return treeNode_; }
  void setAssociatedTreeNode(void* Node) noexcept { treeNode_ = Node; }

  // ---- Intelligence database ----------------------------------------------------------------
  const tIntelDBParameters& IntelDBParameters() const noexcept { return dbParams_; }
  void setIntelDBParameters(const tIntelDBParameters& Value) { dbParams_ = Value; }
  const std::string& IntelDBFileName() const noexcept { return dbFileName_; }
  std::int64_t IntelDBFileIndex() const noexcept { return dbIndex_; }
  bool DoNotCacheIntelDBInMemory() const noexcept { return noMemDB_; }
  void setDoNotCacheIntelDBInMemory(bool Value) noexcept { noMemDB_ = Value; }

  // ---- Events -------------------------------------------------------------------------------
  void setOnScanMessage(tOnScanMessage Handler) { onScanMessage_ = std::move(Handler); }
  // Start and end of a full read (psScanningBasics) and of a structure scan
  // (psScanningPCAPngStruct); the end comes also after an abort.
  void setOnStartScanOfFile(tOnStartScanOfFile Handler) { onStartScan_ = std::move(Handler); }
  void setOnEndScanOfFile(tOnEndScanOfFile Handler) { onEndScan_ = std::move(Handler); }
  void setOnAdvancePercentageScanned(tOnAdvancePercentProcessed Handler) { onPercentScanned_ = std::move(Handler); }
  void setOnFileStatusChange(tOnFileStatusChange Handler) { onStatusChange_ = std::move(Handler); }
  // The diagnostics of a full read's frames, once when the read ends (also after a stop or a
  // failure), when any frame gave one.
  void setOnDiagnosticsMessages(tEventOnDiagnosticMessages Handler) { onDiagnostics_ = std::move(Handler); }
  // What a read met damaged in the file, once per scan operation when its read ends (also after
  // a stop or a failure), when it met any.
  void setOnReadDamage(tOnReadDamage Handler) { onReadDamage_ = std::move(Handler); }

  // ---- File operations ----------------------------------------------------------------------
  // Sets the file's modification time to the first (last) frame's time: 0 on success, the
  // system's error number on failure, kFrameTimeUnknown when that time is zero.
  std::int32_t SetFiletimeToFirstFrameTime();
  std::int32_t SetFiletimeToLastFrameTime();
  // The new name (no folder) that the pattern gives this file; the counter is not advanced.
  std::string determineRenamedFilename(const tRenameParams& Params);
  // Renames the file in its folder to determineRenamedFilename. Never replaces an existing
  // file: false when the target exists or the file system refuses, and nothing changes.
  // The database row follows the file unless the database is not used. An entry of a file
  // set is renamed through tTracefileSetLoader::RenameFile, which keeps the set's names in
  // step.
  bool rename(const tRenameParams& Params);

  // ---- Scanning (tracefile_scan.cpp) ---------------------------------------------------------
  // The entry's own database parameters decide how the database is used. Ends with the
  // status psNoTaskAssigned, also after an abort and when the database could not be used.
  void ReadFileDetails();
  void ForceReadFileDetails();
  void ForceReadPCAPngDetails();
  // The PCAPng structure held (read from the file or from the intelligence database) checked
  // against the file as it is now (pcapng_structure_check.h): on any mismatch it is logged,
  // read from the file again and stored, so that what relies on it (a separation) never works
  // from rows that no longer describe the file. Nothing happens before a structure is held.
  // Stop, asked during the reading, may end it: false then, and the structure is as it was.
  bool ConfirmPCAPngStructure(const std::function<bool()>& Stop = {});
  // The same against File, the file open for reading that the caller goes on to read (null
  // when it could not be opened: the structure is then left as it was).
  bool ConfirmPCAPngStructure(const std::shared_ptr<const platform::ReadOnlyFile>& File,
                              const std::function<bool()>& Stop = {});
  // The file's "filelist" id; 0 when the database is not used. Database failures throw.
  std::int64_t GetDBFileIndex();
  // Database failures throw.
  bool IntelDBVersionIsWrong();

  // Compares size and modification time with the state last read (those of the file open for
  // the running look or scan, when there is one); when the file changed (or vanished) forgets
  // everything read from it. True when it changed.
  bool RefreshFileState();

private:
  // Files of at most this size are read whole when their format is first looked for.
  static constexpr std::size_t kQuickLookBytes = 64 * 1024;
  // The file open for the running look or scan: the outermost scope opens it and takes its
  // facts (RefreshFileState), inner ones use it, and the outermost closes it at its end. A file
  // that cannot be opened leaves none open (steps then open the name themselves, and find it
  // missing or unreadable).
  class ReadingScope {
  public:
    explicit ReadingScope(tTracefileEntry& Entry);
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

  private:
    tTracefileEntry& entry_;
    bool outermost_ = false;
  };
  // The reader of the file in the format Type (null for no capture format), reading through
  // the file open for the running look or scan when there is one.
  std::unique_ptr<tTraceLoader> LoaderOfFile(tCaptureFileType Type) const;
  // Hands Loader the file open for the running look or scan, when there is one.
  void ReadThroughOpenFile(tTraceLoader& Loader) const;
  void readFileFacts();
  // Frame 1's time and offset, the interfaces and (PCAPng) the file comment from an opened
  // loader, which is closed; a damaged header leaves the time zero and says why in ErrorText.
  void TakeFirstFrame(tTraceLoader& Loader);
  void forgetFileContents();
  tConversationStorage& Storage();
  // A scan operation begins: no abort pending, the database usable until it fails.
  void BeginScanRequest() noexcept;
  void ReadFullFrameDetails();
  void ReadDetailsFromDatabase();
  void getPCAPngStatistics(std::int64_t MaxSize);
  // False when the scan was stopped; the statistics are then left as they were.
  bool ScanPCAPngStructure();
  // Takes the frame and interface counts of a PCAPng file from its structure; the frames of a
  // full read, when there is one, are the count (rows written before the structure counted
  // only the frames its reader gives may count a block it skips).
  void TakePCAPngCounts() noexcept;
  // Whether the size and modification time of File (open for reading) are those the entry read
  // last.
  bool FileUnchangedSinceRead(const platform::ReadOnlyFile& File) const;
  tFrameTimeStamp ReadPCAPngLastFrameTime();
  void VerifyAndConnectIntelDB();
  void DisconnectIntelDB();
  void ReleaseIntelDBUnlessPersistent();
  void StoreFullReadToDatabase();
  // Runs a database step of the running scan unless an earlier one failed; a failure skips
  // the rest (SkipDatabase). True when the step ran through.
  template <class Step>
  bool DatabaseStep(Step&& Run);
  void SkipDatabase(const std::string& Reason);
  // The message of a database that could not be used, naming its folder.
  void ReportDatabaseFailure(const std::string& DatabaseFile, const std::string& Reason);
  // A persistent manager of another database file: written back and released; a failure is
  // reported and does not stop this file's database work.
  void ReleaseManagerOfAnotherDatabase();
  void AddFrameComments(const tRawFrame& Frame);
  // Raises OnDiagnosticsMessages with the diagnostics the running full read gathered (when it
  // gathered any) and forgets them.
  void ReportDiagnostics();
  // Raises OnReadDamage with the damage Loader met in the file, unless it met none or the
  // running scan operation reported damage already.
  void ReportReadDamage(const tTraceLoader& Loader);
  void UpdateCaptureDuration();
  // The percentage of the running step by the byte offset reached.
  void ReportScanProgress(std::int64_t Offset, std::int32_t FramesPerSecond);
  // Raises OnAdvancePercentageScanned when Percent is above the last one reported, or always
  // when Heartbeat; false when an abort is requested.
  bool ReportPercent(std::int32_t Percent, std::int32_t FramesPerSecond, bool Heartbeat);
  std::int32_t SetFiletimeToFrameTime(const tFrameTimeStamp& Time);
  std::unique_ptr<tPCAPngWriter> OpenEssentialWriter(tTraceLoader& Loader, std::string& TemporaryName);
  void FinishEssentialWriter(std::unique_ptr<tPCAPngWriter> Writer, const std::string& TemporaryName, bool Keep);

  std::string name_;
  std::shared_ptr<const platform::ReadOnlyFile> readingFile_;
  bool readingScopeActive_ = false;
  tCaptureFileType traceType_ = cfNone;
  std::int64_t fileSize_ = 0;
  std::string fileComment_;
  TFileAttributes attributes_;
  DateTime fileDate_{};
  std::int64_t fileModifiedSeconds_ = 0;  // UTC, with nanoseconds: the state last read
  std::uint32_t fileModifiedNanoseconds_ = 0;
  std::string captureDuration_;
  std::uint64_t frameCount_ = 0;
  std::int32_t channelCount_ = 0;
  tCaptureInterfaceList interfaces_;
  bool essentialMode_ = false;
  std::int64_t scanThreshold_ = 0;
  tGeneralTraceStats generalStats_{};
  bool firstFrameRead_ = false;  // the first frame was looked for (a file may have none)
  bool firstFrameStored_ = false;  // its time taken from the database (TakeStoredFacts)
  std::int32_t percentageScanned_ = 0;
  tPCAPNGStatistic pcapngStatistics_{};
  tPCAPNGPacketCommentList frameComments_;
  void* treeNode_ = nullptr;
  tIntelDBParameters dbParams_;
  std::string dbFileName_;
  std::int64_t dbIndex_ = 0;
  bool noMemDB_ = false;
  bool dbSkipped_ = false;  // the database failed during the running scan
  bool damageReported_ = false;  // the running scan operation reported the file's damage
  std::atomic<bool> abortScan_{false};
  const std::atomic<bool>* externalAbort_ = nullptr;
  tProcessingStatus status_ = psNewFile;
  bool packetStatsRead_ = false;
  bool pcapngStructRead_ = false;
  bool conversationsScanned_ = false;
  std::int32_t scanDuration_ = 0;
  bool lastScanStopped_ = false;
  std::uint64_t lastScanFrames_ = 0;
  std::int64_t lastScanBytes_ = 0;
  std::unique_ptr<tConversationStorage> conversationStore_;  // made on first use
  tDiagnosticTally diagnostics_;  // of the running full read
  std::unique_ptr<tParseMaster> essentialParse_;  // reused for every frame of a read
  std::int32_t complexity_ = 0;
  tLoaderMessageList loaderMessages_;
  std::string errorText_;
  int readError_ = 0;

  tOnScanMessage onScanMessage_;
  tOnStartScanOfFile onStartScan_;
  tOnEndScanOfFile onEndScan_;
  tOnAdvancePercentProcessed onPercentScanned_;
  tOnFileStatusChange onStatusChange_;
  tEventOnDiagnosticMessages onDiagnostics_;
  tOnReadDamage onReadDamage_;
};

// True when the frame, parsed up to layer 4 with Parser, is TCP with SYN, FIN or RST, UDP from
// or to port 53 (IPv4 or IPv6), or ICMPv4/ICMPv6: the frames of an essential-frame side file.
bool IsEssentialFrame(tParseMaster& Parser, const tRawFrame& Frame);

}  // namespace vvd
