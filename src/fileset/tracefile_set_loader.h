#pragma once
// tTracefileSetLoader: reads all files of a tTracefileList as one stream of frames, batch by
// batch, file after file in list order, with at most one file open at a time. It also manages
// the list (adding with duplicate and unknown-format handling, removing, sorting, counts and
// totals) and merges the files' conversation storages into one storage of the whole set.
//
// Reading: reset, then readBatch until isEOF(). After each readBatch the batch holds up to
// BatchSize frames, possibly of several files; each frame carries its file's list position
// as TracefileID. The batch owns its frames until a consumer takes them (takeFrameByIndex);
// the next readBatch frees what was not taken. Frames are never copied.
//
// A file that vanished, cannot be opened or recognised when the stream reaches it raises
// IOError naming it and why ("Error: file of unknown format. File: \"a.cap\""), as reader
// exceptions do (a header of an unsupported version, a failed read): the caller of readBatch
// gets them, the file concerned is closed then (CurrentFileIndex still names it), and the next
// readBatch goes on with the following file.
//
// Adding a file asks its folder's database first (tIntelDBStoredFiles, read once for all the
// files added from that folder): a file whose complete row matches its name, size and date is
// listed from the row without being opened.
//
// The list: names added are remembered (A-Z folded) in a hash, so adding, finding and
// removing by name cost the same for a list of ten files or of ten thousand. Entries are
// renamed through RenameFile and removed through RemoveFile or RemoveFiles, which keep the
// remembered names in step.
//
// Scans of many files (the scan of the files pending after an addition): BeginScanOfFiles,
// then ScanFile for each file, then EndScanOfFiles. One database manager, opened by the first
// file that needs it, serves the files of its database one after another; it writes its
// in-memory copy back at most every ScanWriteBackInterval and when the scan ends, instead of
// after every file. RequestAbortScan (any thread) stops the file being scanned and every
// ScanFile after it until the next scan begins.
//
// One thread; the consumer drives the reader.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/base_enums.h"
#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "loader/raw_frame.h"
#include "loader/trace_loader.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_manager.h"

namespace vvd {

class tTracefileSetLoader {
public:
  // The file at FileIndex (list position) is about to be opened; SkipFile true passes it over.
  using tOnNextFile = std::function<void(tTracefileSetLoader& Sender, std::int32_t FileIndex,
                                         tTracefileEntry& FileEntry, bool& SkipFile)>;
  // The file at FileIndex was read to its end (or the stream ended while it was open).
  using tOnCloseFile = std::function<void(tTracefileSetLoader& Sender, std::int32_t FileIndex, tTracefileEntry& FileEntry)>;
  // The reader of the file at FileIndex declared an interface: each interface once per file, in
  // the order the reader met them (those before the first frame when the file is opened, then
  // those declared after frames or in later sections), always before the batch that holds
  // frames naming it is handed out.
  using tOnNewInterface =
      std::function<void(tTracefileSetLoader& Sender, std::int32_t FileIndex, const tCaptureInterface& Interface)>;
  // A name added before; discardFile comes in as DiscardDuplicateFiles.
  using tOnAddDuplicateFile = std::function<void(tTracefileSetLoader& Sender, const std::string& Filename, bool& discardFile)>;
  using tOnAddUnknownFileType = std::function<void(tTracefileSetLoader& Sender, const std::string& Filename)>;
  // A file that could not be opened or read when added; Error is the system's error number.
  using tOnAddUnreadableFile =
      std::function<void(tTracefileSetLoader& Sender, const std::string& Filename, int Error)>;
  // The diagnostics of an entry's full read, once at its end (tTracefileEntry).
  using tEventOnFileDiagnosticMessages = std::function<void(tTracefileSetLoader& Sender, tTracefileEntry& FileEntry,
                                                            const tDiagnosticTally& Diagnostics)>;
  // How far UpdateConversationStore got (0..100); Abort comes in false, true stops it.
  using tOnAdvancePercentageMerged =
      std::function<void(tTracefileSetLoader& Sender, std::int32_t PercentageMerged, bool& Abort)>;

  static constexpr std::int32_t kDefaultBatchSize = 100'000;
  static constexpr std::int64_t kDefaultAutoScanThreshold = 102'400'000;
  static constexpr std::chrono::milliseconds kDefaultScanWriteBackInterval{5'000};

  // With a list of its own.
  explicit tTracefileSetLoader(std::int32_t DefaultBatchSize = kDefaultBatchSize);
  // Reads FileList, which stays the caller's and must outlive the reader.
  tTracefileSetLoader(tTracefileList& FileList, std::int32_t DefaultBatchSize = kDefaultBatchSize);
  ~tTracefileSetLoader();
  tTracefileSetLoader(const tTracefileSetLoader&) = delete;
  tTracefileSetLoader& operator=(const tTracefileSetLoader&) = delete;

  // ---- Reading ------------------------------------------------------------------------------
  // Reading starts at list position StartAtFileID (the first when below 1) and ends after
  // StopAtFileID (the last when 0 or beyond the list). Closes a file still open.
  void reset(std::int32_t StartAtFileID = 0, std::int32_t StopAtFileID = 0);
  // Frees the frames of the previous batch that were not taken and fills the next batch.
  void readBatch();
  bool isEOF() const noexcept { return eof_; }
  std::int32_t FramesAvailable() const noexcept { return static_cast<std::int32_t>(batch_.size()); }
  // The batch frame at the 1-based index (null when taken). Outside 1..FramesAvailable throws
  // IOError "Error: frame index out of bounds (tFrameCollector.getFrameByIndex)."
  tRawFrame* getFrameByIndex(std::int32_t Index) const;
  // Hands the batch frame to the caller (null when taken before); same bounds.
  std::unique_ptr<tRawFrame> takeFrameByIndex(std::int32_t Index);
  // The first frame of the batch (null for an empty batch); then the following ones (null
  // past the end).
  tRawFrame* getFirstFrame();
  tRawFrame* getNextFrame();
  void clearFramelist() noexcept { batch_.clear(); }

  std::int32_t CurrentFileIndex() const noexcept { return currentIndex_; }
  // The reader of the open file (null when none is open); during onCloseFile, that of the file
  // being closed, with what it met (messages, damage).
  const tTraceLoader* CurrentLoader() const noexcept { return loader_.get(); }
  // Empty before the first file; the last file's name once the stream passed it.
  std::string CurrentFilename() const;
  std::int32_t FilesToProcess() const noexcept { return filesToProcess_; }
  std::int32_t FilesProcessed() const noexcept { return filesProcessed_; }
  std::int64_t CurrentFileFrameReadCount() const noexcept { return currentFileFrames_; }
  std::int64_t CurrentFileFrameByteCount() const noexcept { return currentFileBytes_; }
  std::int64_t TotalFrameReadCount() const noexcept { return totalFrames_; }
  std::int64_t TotalFrameByteCount() const noexcept { return totalBytes_; }
  std::int32_t BatchSize() const noexcept { return batchSize_; }
  // At least 1.
  void setBatchSize(std::int32_t Value) noexcept { batchSize_ = Value < 1 ? 1 : Value; }
  // A batch also ends once its frames hold this many bytes (frames and their captured bytes,
  // as the readers count them); 0, the default, bounds batches by BatchSize alone. Small
  // batches are still in the processor's caches when their frames are handled.
  std::int64_t MaxBatchBytes() const noexcept { return maxBatchBytes_; }
  void setMaxBatchBytes(std::int64_t Value) noexcept { maxBatchBytes_ = Value < 0 ? 0 : Value; }
  // Frames taken from a batch go on borrowing their bytes from the reader's window blocks
  // instead of getting a copy of their own (tTraceLoader::setBorrowFrameBytes): for consumers
  // that free every frame soon after its batch. Off by default; set before reset.
  bool BorrowFrameBytes() const noexcept { return borrowFrameBytes_; }
  void setBorrowFrameBytes(bool Value) noexcept { borrowFrameBytes_ = Value; }

  // ---- The list -----------------------------------------------------------------------------
  tTracefileList& FileList() noexcept { return *fileList_; }
  const tTracefileList& FileList() const noexcept { return *fileList_; }
  // A new entry for the file with the set's database parameters and threshold, its events
  // routed to the set's. None (null) for a discarded duplicate and for a file of unknown
  // format (which fires OnAddUnknownFileType and counts an ignored file; no entry is kept), or
  // one that could not be opened or read (OnAddUnreadableFile with the system's error number
  // instead).
  // The name is remembered in both cases; an earlier name is a duplicate when it equals this
  // one with A-Z folded.
  tTracefileEntry* AddFile(const std::string& Filename);
  // Removes and frees the first entry with that full name (A-Z case ignored) and forgets the
  // name once; nothing when none. Probes no folder (see RemoveFiles).
  void RemoveFile(const std::string& Filename);
  // RemoveFile for every name, as one command: the entries are found through the remembered
  // names' hash and taken out of the list in one pass, and the folders of the files still
  // listed are probed for writing once at the end.
  void RemoveFiles(const std::vector<std::string>& Filenames);
  // Renames the entry's file (tTracefileEntry::rename) and, when that succeeded, remembers
  // the new name instead of the old one, so that adding the file under its new name is a
  // duplicate and the old name is free again. False when the entry refused.
  bool RenameFile(tTracefileEntry& Entry, const tRenameParams& Params);
  // Whether a name equal to Filename with A-Z folded was added and not removed since.
  bool FileNameKnown(const std::string& Filename) const;
  // Frees every entry of the list and forgets the names added.
  void clearFilelist();
  void SortFilelist(tTracefileSortType SortBy) { fileList_->sort(SortBy); }
  tTracefileEntry& getFile(std::int32_t Index) const { return fileList_->getFile(Index); }
  std::int32_t FileCount() const noexcept { return fileList_->Count(); }
  std::int32_t ENCFileCount() const noexcept { return fileList_->ENCFileCount(); }
  std::int32_t CAPFileCount() const noexcept { return fileList_->CAPFileCount(); }
  std::int32_t PCAPFileCount() const noexcept { return fileList_->PCAPFileCount(); }
  std::int32_t PCAPngFileCount() const noexcept { return fileList_->PCAPngFileCount(); }
  // The largest section count among the PCAPng files; 0 without any.
  std::int32_t MaxPCAPngSectionCount() const;
  // Sums of the files' statistics; TotalStatsIncomplete tells whether a file had none.
  std::int64_t TotalFrameCount();
  std::int64_t TotalFrameBytes();
  bool TotalStatsIncomplete() const noexcept { return totalStatsIncomplete_; }

  // Empties the set's storage and merges into it every file whose conversations were scanned,
  // under the file's list position, reporting through OnAdvancePercentageMerged. Clears a
  // pending abort request first; an abort asked for meanwhile (RequestAbortScan, or the
  // handler's answer) leaves the set's storage empty and gives false. TotalStatsIncomplete is
  // set either way.
  bool UpdateConversationStore();
  tConversationStorage& ConversationStore() noexcept { return *conversationStore_; }

  // ---- Scans of many files ------------------------------------------------------------------
  // Begins a scan of many files: its database record is a copy of IntelDBParams with
  // UsePersistentIntelDB set and ScanWriteBackInterval as its write-back interval. Clears a
  // pending abort request.
  void BeginScanOfFiles();
  // Scans the entry: ReadFileDetails, or with ForceFullRead ForceReadFileDetails. Within a
  // scan of many files the entry works with the scan's record (sharing its manager) and
  // afterwards gets back its own copy of IntelDBParams without that manager; within such a
  // scan, nothing happens once an abort is pending. Outside one, the entry's own parameters
  // serve and a pending abort request is cleared first. RequestAbortScan reaches the entry
  // while it is scanned.
  void ScanFile(tTracefileEntry& Entry, bool ForceFullRead = false);
  // The PCAPng structure scan of one entry (ForceReadPCAPngDetails) outside a scan of many
  // files: a pending abort request is cleared first, and RequestAbortScan reaches the entry
  // while it is scanned.
  void ScanPCAPngStructure(tTracefileEntry& Entry);
  // The entry's LastFrameTimestamp (which may read the file) in the same way.
  tFrameTimeStamp ReadLastFrameTime(tTracefileEntry& Entry);
  // Ends the scan of many files (also after an abort): the shared manager writes its copy
  // back and is released. A write-back that fails throws db::DatabaseError; the manager is
  // released all the same. Nothing when no scan runs.
  void EndScanOfFiles();
  bool ScanOfFilesRunning() const noexcept { return scanRunning_; }
  // Asks the running ScanFile or UpdateConversationStore to stop (any thread).
  void RequestAbortScan() noexcept { abortScan_.store(true, std::memory_order_relaxed); }
  bool ScanAbortRequested() const noexcept { return abortScan_.load(std::memory_order_relaxed); }
  // How long the shared manager of a scan of many files may keep results unwritten.
  std::chrono::milliseconds ScanWriteBackInterval() const noexcept { return scanWriteBackInterval_; }
  void setScanWriteBackInterval(std::chrono::milliseconds Value) noexcept { scanWriteBackInterval_ = Value; }

  // ---- Settings -----------------------------------------------------------------------------
  std::int64_t AutoScanThreshold() const noexcept { return autoScanThreshold_; }
  void setAutoScanThreshold(std::int64_t Value) noexcept { autoScanThreshold_ = Value; }
  bool DiscardDuplicateFiles() const noexcept { return discardDuplicates_; }
  void setDiscardDuplicateFiles(bool Value) noexcept { discardDuplicates_ = Value; }
  std::int32_t IgnoredFilesWhenAdding() const noexcept { return ignoredFiles_; }
  void setIgnoredFilesWhenAdding(std::int32_t Value) noexcept { ignoredFiles_ = Value; }
  const tIntelDBParameters& IntelDBParams() const noexcept { return dbParams_; }
  void setIntelDBParams(const tIntelDBParameters& Value) { dbParams_ = Value; }

  // ---- Events -------------------------------------------------------------------------------
  void setOnNextFile(tOnNextFile Handler) { onNextFile_ = std::move(Handler); }
  void setOnCloseFile(tOnCloseFile Handler) { onCloseFile_ = std::move(Handler); }
  void setOnNewInterface(tOnNewInterface Handler) { onNewInterface_ = std::move(Handler); }
  void setOnAddDuplicateFile(tOnAddDuplicateFile Handler) { onAddDuplicate_ = std::move(Handler); }
  void setOnAddUnknownFileType(tOnAddUnknownFileType Handler) { onAddUnknown_ = std::move(Handler); }
  void setOnAddUnreadableFile(tOnAddUnreadableFile Handler) { onAddUnreadable_ = std::move(Handler); }
  // The entries' events, passed on with the entry as Sender. An abort requested from the set
  // is also the answer of every progress event of the entry being scanned.
  void setOnScanMessage(tTracefileEntry::tOnScanMessage Handler) { onScanMessage_ = std::move(Handler); }
  void setOnStartScanOfFile(tTracefileEntry::tOnStartScanOfFile Handler) { onStartScan_ = std::move(Handler); }
  void setOnEndScanOfFile(tTracefileEntry::tOnEndScanOfFile Handler) { onEndScan_ = std::move(Handler); }
  void setOnAdvancePercentageScanned(tTracefileEntry::tOnAdvancePercentProcessed Handler) {
    onPercentScanned_ = std::move(Handler);
  }
  void setOnFileStatusChange(tTracefileEntry::tOnFileStatusChange Handler) { onStatusChange_ = std::move(Handler); }
  void setOnDiagnosticsMessages(tEventOnFileDiagnosticMessages Handler) { onDiagnostics_ = std::move(Handler); }
  void setOnReadDamage(tTracefileEntry::tOnReadDamage Handler) { onReadDamage_ = std::move(Handler); }
  void setOnAdvancePercentageMerged(tOnAdvancePercentageMerged Handler) { onPercentMerged_ = std::move(Handler); }

private:
  void findNextFile();
  void closeCurrentFile(bool NotifyClose);
  void routeEvents(tTracefileEntry& Entry);
  // Fires onNewInterface_ for the interfaces of the open file's reader not reported yet.
  void reportNewInterfaces();
  void rememberName(const std::string& Filename);
  void forgetName(const std::string& Filename);
  // The entry takes what its folder's database recorded of it, when its row is complete.
  void takeStoredFacts(tTracefileEntry& Entry);

  std::unique_ptr<tTracefileList> ownList_;
  tTracefileList* fileList_ = nullptr;
  // Every name added and not removed, A-Z folded, with how often it was added.
  std::unordered_map<std::string, std::int32_t> names_;
  // The complete rows of the databases of the files added, read once per database while files
  // are added; forgotten when a scan may change them.
  std::unordered_map<std::string, std::unique_ptr<tIntelDBStoredFiles>> storedFiles_;
  std::vector<std::unique_ptr<tRawFrame>> batch_;
  std::unique_ptr<tConversationStorage> conversationStore_;
  std::unique_ptr<tTraceLoader> loader_;
  std::int32_t currentIndex_ = 0;
  std::int32_t stopIndex_ = 0;
  std::int32_t filesToProcess_ = 0;
  std::int32_t filesProcessed_ = 0;
  std::int32_t batchSize_ = kDefaultBatchSize;
  std::int64_t autoScanThreshold_ = kDefaultAutoScanThreshold;
  std::size_t cursor_ = 0;
  std::int32_t interfacesReported_ = 0;  // of the open file's reader
  std::int64_t maxBatchBytes_ = 0;
  bool borrowFrameBytes_ = false;
  bool discardDuplicates_ = true;
  bool eof_ = false;
  std::int32_t ignoredFiles_ = 0;
  std::int64_t currentFileFrames_ = 0;
  std::int64_t currentFileBytes_ = 0;
  std::int64_t totalFrames_ = 0;
  std::int64_t totalBytes_ = 0;
  bool totalStatsIncomplete_ = false;
  tIntelDBParameters dbParams_;
  tIntelDBParameters scanParams_;  // of the running scan of many files
  bool scanRunning_ = false;
  std::chrono::milliseconds scanWriteBackInterval_ = kDefaultScanWriteBackInterval;
  std::atomic<bool> abortScan_{false};

  tOnNextFile onNextFile_;
  tOnCloseFile onCloseFile_;
  tOnNewInterface onNewInterface_;
  tOnAddDuplicateFile onAddDuplicate_;
  tOnAddUnknownFileType onAddUnknown_;
  tOnAddUnreadableFile onAddUnreadable_;
  tTracefileEntry::tOnScanMessage onScanMessage_;
  tTracefileEntry::tOnStartScanOfFile onStartScan_;
  tTracefileEntry::tOnEndScanOfFile onEndScan_;
  tTracefileEntry::tOnAdvancePercentProcessed onPercentScanned_;
  tTracefileEntry::tOnFileStatusChange onStatusChange_;
  tEventOnFileDiagnosticMessages onDiagnostics_;
  tTracefileEntry::tOnReadDamage onReadDamage_;
  tOnAdvancePercentageMerged onPercentMerged_;
};

}  // namespace vvd
