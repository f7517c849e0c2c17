#include "fileset/tracefile_set_loader.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "base/user_texts.h"
#include "fileset/conversation_tables.h"
#include "loader/loader_factory.h"
#include "platform/file_info.h"
#include "platform/read_only_file.h"

namespace vvd {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

tTracefileSetLoader::tTracefileSetLoader(std::int32_t DefaultBatchSize)
    : ownList_(std::make_unique<tTracefileList>()), fileList_(ownList_.get()) {
  setBatchSize(DefaultBatchSize);
  conversationStore_ = std::make_unique<tConversationStorage>();
  dbParams_.initialize();
}

tTracefileSetLoader::tTracefileSetLoader(tTracefileList& FileList, std::int32_t DefaultBatchSize)
    : fileList_(&FileList) {
  setBatchSize(DefaultBatchSize);
  conversationStore_ = std::make_unique<tConversationStorage>();
  dbParams_.initialize();
}

tTracefileSetLoader::~tTracefileSetLoader() {
  batch_.clear();
  if (loader_) {
    loader_->closeFile();
    loader_.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

void tTracefileSetLoader::reset(std::int32_t StartAtFileID, std::int32_t StopAtFileID) {
  batch_.clear();
  if (loader_) {
    loader_->closeFile();
    loader_.reset();
  }
  eof_ = false;
  filesProcessed_ = 0;
  currentFileFrames_ = currentFileBytes_ = totalFrames_ = totalBytes_ = 0;
  currentIndex_ = StartAtFileID < 1 ? 0 : StartAtFileID - 1;
  stopIndex_ = fileList_->Count();
  if (StopAtFileID != 0 && StopAtFileID < stopIndex_) stopIndex_ = StopAtFileID;
  filesToProcess_ = std::max(stopIndex_ - currentIndex_, 0);
  cursor_ = 0;
}

void tTracefileSetLoader::closeCurrentFile(bool NotifyClose) {
  if (!loader_) return;
  if (NotifyClose && onCloseFile_ && currentIndex_ >= 1 && currentIndex_ <= fileList_->Count())
    onCloseFile_(*this, currentIndex_, fileList_->getFile(currentIndex_));
  log::WriteLazy(log::Level::Debug, [&] { return "Multiloader is closing current file " + Quoted(loader_->Filename()); });
  loader_->closeFile();
  loader_.reset();
  ++filesProcessed_;
}

void tTracefileSetLoader::findNextFile() {
  const std::int32_t count = fileList_->Count();
  bool skip = false;
  do {
    ++currentIndex_;
    skip = false;
    if (onNextFile_ && currentIndex_ <= count) onNextFile_(*this, currentIndex_, fileList_->getFile(currentIndex_), skip);
  } while (skip && currentIndex_ < stopIndex_);
  if (currentIndex_ > stopIndex_ || currentIndex_ > count || skip) {
    eof_ = true;
    return;
  }
  // The counts are the new file's from here, also when it cannot be read.
  currentFileFrames_ = 0;
  currentFileBytes_ = 0;
  const tTracefileEntry& entry = fileList_->getFile(currentIndex_);
  const std::string& name = entry.FullName();
  log::WriteLazy(log::Level::Debug, [&] { return "Multiloader is opening new file " + Quoted(name); });
  // A file that cannot be read is the caller's error, named; the next round looks further.
  const auto unreadable = [this, &name](const std::string& why) {
    ++filesProcessed_;
    return IOError(WithErrorPrefix(why) + " File: " + Quoted(name));
  };
  if (!platform::FileExists(name)) throw unreadable("file not found.");
  // The format by the file's bytes now, not as it was when listed, from the file the reader
  // then reads.
  auto file = std::make_shared<platform::ReadOnlyFile>();
  if (file->open(name) == platform::ReadOnlyFile::OpenResult::OpenFailed && file->systemError() != 0)
    throw unreadable("file cannot be read: " + file->errorText() + ".");
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(std::move(file), name, currentIndex_, cfUnknown);
  if (!loader) throw unreadable("file of unknown format.");
  loader->setMaxFramesInMem(batchSize_);
  loader->setBorrowFrameBytes(borrowFrameBytes_);
  if (!loader->openFile()) throw unreadable(loader->OpenErrorText() + ".");
  try {
    loader->readTraceFileheader();
  } catch (...) {
    loader->closeFile();
    ++filesProcessed_;
    throw;
  }
  loader_ = std::move(loader);
  currentFileFrames_ = 0;
  currentFileBytes_ = 0;
  interfacesReported_ = 0;
  reportNewInterfaces();
}

void tTracefileSetLoader::reportNewInterfaces() {
  if (!loader_) return;
  const tCaptureInterfaceList& interfaces = loader_->CaptureInterfaces();
  while (interfacesReported_ < interfaces.Count()) {
    const tCaptureInterface* declared = interfaces.Items(interfacesReported_++);
    if (declared != nullptr && onNewInterface_) onNewInterface_(*this, currentIndex_, *declared);
  }
}

void tTracefileSetLoader::readBatch() {
  batch_.clear();
  cursor_ = 0;
  if (currentIndex_ > fileList_->Count()) {
    eof_ = true;
    return;
  }
  std::int64_t batchBytes = 0;
  while (!eof_ && batch_.size() < static_cast<std::size_t>(batchSize_) &&
         (maxBatchBytes_ == 0 || batchBytes < maxBatchBytes_)) {
    if (!loader_) {
      if (currentIndex_ < stopIndex_)
        findNextFile();
      else
        eof_ = true;
    } else if (loader_->isEOF()) {
      closeCurrentFile(true);
      if (currentIndex_ < stopIndex_)
        findNextFile();
      else
        eof_ = true;
    }
    if (eof_ || !loader_) continue;
    const std::int64_t before = loader_->Position();
    loader_->setMaxFramesInMem(batchSize_ - static_cast<std::int32_t>(batch_.size()));
    if (maxBatchBytes_ > 0) loader_->setMaxBatchBytes(maxBatchBytes_ - batchBytes);
    try {
      loader_->readBatchFromDisk();
    } catch (...) {
      loader_->closeFile();
      loader_.reset();
      ++filesProcessed_;
      throw;
    }
    reportNewInterfaces();
    const std::int32_t available = loader_->FramesAvailable();
    for (std::int32_t i = 1; i <= available; ++i) {
      std::unique_ptr<tRawFrame> frame = loader_->getRawFrame(i);
      if (!frame) continue;
      ++currentFileFrames_;
      ++totalFrames_;
      currentFileBytes_ += frame->FrameSize();
      totalBytes_ += frame->FrameSize();
      batchBytes += static_cast<std::int64_t>(sizeof(tRawFrame)) + frame->FrameSize();
      batch_.push_back(std::move(frame));
    }
    loader_->clearFramelist();
    // A reader that neither moves nor ends would keep us here: its file is done.
    if (available == 0 && !loader_->isEOF() && loader_->Position() == before) closeCurrentFile(true);
  }
  if (eof_ && loader_) closeCurrentFile(true);
}

tRawFrame* tTracefileSetLoader::getFrameByIndex(std::int32_t Index) const {
  if (Index < 1 || Index > FramesAvailable())
    throw IOError("Error: frame index out of bounds (tFrameCollector.getFrameByIndex).");
  return batch_[static_cast<std::size_t>(Index - 1)].get();
}

std::unique_ptr<tRawFrame> tTracefileSetLoader::takeFrameByIndex(std::int32_t Index) {
  if (Index < 1 || Index > FramesAvailable())
    throw IOError("Error: frame index out of bounds (tFrameCollector.getFrameByIndex).");
  return std::move(batch_[static_cast<std::size_t>(Index - 1)]);
}

tRawFrame* tTracefileSetLoader::getFirstFrame() {
  cursor_ = 0;
  return batch_.empty() ? nullptr : batch_.front().get();
}

tRawFrame* tTracefileSetLoader::getNextFrame() {
  ++cursor_;
  return cursor_ < batch_.size() ? batch_[cursor_].get() : nullptr;
}

std::string tTracefileSetLoader::CurrentFilename() const {
  const std::int32_t count = fileList_->Count();
  if (currentIndex_ < 1 || count == 0) return {};
  return fileList_->getFile(std::min(currentIndex_, count)).FullName();
}

// ---------------------------------------------------------------------------------------------
// The list

void tTracefileSetLoader::routeEvents(tTracefileEntry& Entry) {
  Entry.setOnStartScanOfFile([this](tTracefileEntry& Sender, tProcessingStatus Status) {
    if (onStartScan_) onStartScan_(Sender, Status);
  });
  Entry.setOnEndScanOfFile([this](tTracefileEntry& Sender, tProcessingStatus Status) {
    if (onEndScan_) onEndScan_(Sender, Status);
  });
  Entry.setOnAdvancePercentageScanned(
      [this](tTracefileEntry& Sender, std::int32_t Percentage, std::int32_t FramesPerSecond, bool& AbortScan) {
        if (onPercentScanned_) onPercentScanned_(Sender, Percentage, FramesPerSecond, AbortScan);
        if (ScanAbortRequested()) AbortScan = true;
      });
  Entry.setOnScanMessage([this](tTracefileEntry& Sender, const std::string& Text, bool& Continue) {
    if (onScanMessage_) onScanMessage_(Sender, Text, Continue);
  });
  Entry.setOnFileStatusChange([this](tTracefileEntry& Sender, tProcessingStatus Status) {
    if (onStatusChange_) onStatusChange_(Sender, Status);
  });
  Entry.setOnDiagnosticsMessages([this](tTracefileEntry& Sender, const tDiagnosticTally& Diagnostics) {
    if (onDiagnostics_) onDiagnostics_(*this, Sender, Diagnostics);
  });
  Entry.setOnReadDamage([this](tTracefileEntry& Sender, const std::vector<std::string>& Messages) {
    if (onReadDamage_) onReadDamage_(Sender, Messages);
  });
}

void tTracefileSetLoader::rememberName(const std::string& Filename) { ++names_[LowerCaseAscii(Filename)]; }

void tTracefileSetLoader::forgetName(const std::string& Filename) {
  const auto name = names_.find(LowerCaseAscii(Filename));
  if (name != names_.end() && --name->second <= 0) names_.erase(name);
}

bool tTracefileSetLoader::FileNameKnown(const std::string& Filename) const {
  return names_.find(LowerCaseAscii(Filename)) != names_.end();
}

tTracefileEntry* tTracefileSetLoader::AddFile(const std::string& Filename) {
  log::WriteLazy(log::Level::Debug, [&] {
    return "Adding file " + Quoted(Filename) + ", current AutoScanThreshold is " + ThousandsText(autoScanThreshold_) +
           " bytes";
  });
  if (FileNameKnown(Filename)) {
    bool discard = discardDuplicates_;
    if (onAddDuplicate_) onAddDuplicate_(*this, Filename, discard);
    if (discard) return nullptr;
  }
  auto entry = std::make_unique<tTracefileEntry>(Filename, dbParams_, autoScanThreshold_);
  routeEvents(*entry);
  takeStoredFacts(*entry);
  if (entry->TracefileType() == cfUnknown) {
    if (entry->ReadError() != 0) {
      if (onAddUnreadable_) onAddUnreadable_(*this, Filename, entry->ReadError());
    } else if (onAddUnknown_) {
      onAddUnknown_(*this, Filename);
    }
    ++ignoredFiles_;
    return nullptr;
  }
  // Only listed files are known: one passed over may be added again once it can be read.
  rememberName(Filename);
  return &fileList_->addFile(std::move(entry));
}

void tTracefileSetLoader::takeStoredFacts(tTracefileEntry& Entry) {
  if (Entry.IntelDBParameters().DoNotUseIntelDB || Entry.FileSize() <= 0) return;
  std::unique_ptr<tIntelDBStoredFiles>& stored = storedFiles_[Entry.IntelDBFileName()];
  if (!stored) stored = std::make_unique<tIntelDBStoredFiles>(Entry.IntelDBFileName());
  if (const std::optional<tStoredFileFacts> facts = stored->find(Entry.FullName(), Entry.FileSize(), Entry.FileDate()))
    Entry.TakeStoredFacts(*facts);
}

void tTracefileSetLoader::RemoveFile(const std::string& Filename) {
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    if (!SameTextAscii(fileList_->getFile(i).FullName(), Filename)) continue;
    fileList_->removeFile(i);  // the entry taken out is freed here
    forgetName(Filename);
    return;
  }
}

void tTracefileSetLoader::RemoveFiles(const std::vector<std::string>& Filenames) {
  if (Filenames.empty()) return;
  // How many entries of each name (A-Z folded) are still to go: the first ones listed.
  std::unordered_map<std::string, std::int32_t> wanted;
  for (const std::string& name : Filenames) ++wanted[LowerCaseAscii(name)];
  std::vector<std::int32_t> positions;
  for (std::int32_t i = 1; i <= fileList_->Count() && !wanted.empty(); ++i) {
    const auto match = wanted.find(LowerCaseAscii(fileList_->getFile(i).FullName()));
    if (match == wanted.end()) continue;
    positions.push_back(i);
    forgetName(match->first);
    if (--match->second == 0) wanted.erase(match);
  }
  fileList_->removeFiles(positions);  // the entries taken out are freed here
  fileList_->updateDirectoryVerdicts();
}

bool tTracefileSetLoader::RenameFile(tTracefileEntry& Entry, const tRenameParams& Params) {
  const std::string oldName = Entry.FullName();
  if (!Entry.rename(Params)) return false;
  forgetName(oldName);
  rememberName(Entry.FullName());
  return true;
}

void tTracefileSetLoader::clearFilelist() {
  batch_.clear();
  if (loader_) {
    loader_->closeFile();
    loader_.reset();
  }
  fileList_->clear();
  names_.clear();
  storedFiles_.clear();
  reset();
}

std::int32_t tTracefileSetLoader::MaxPCAPngSectionCount() const {
  std::int32_t result = 0;
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    tTracefileEntry& entry = fileList_->getFile(i);
    if (entry.TracefileType() == cfPCAPng) result = std::max(result, entry.PCAPngStatistics().SectionCount);
  }
  return result;
}

std::int64_t tTracefileSetLoader::TotalFrameCount() {
  totalStatsIncomplete_ = false;
  std::int64_t total = 0;
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    const tTracefileEntry& entry = fileList_->getFile(i);
    total += entry.GeneralStatistics().FrameCount;
    if (!entry.PacketStatisticsRead()) totalStatsIncomplete_ = true;
  }
  return total;
}

std::int64_t tTracefileSetLoader::TotalFrameBytes() {
  totalStatsIncomplete_ = false;
  std::int64_t total = 0;
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    const tTracefileEntry& entry = fileList_->getFile(i);
    total += entry.GeneralStatistics().TotalFrameBytes;
    if (!entry.PacketStatisticsRead()) totalStatsIncomplete_ = true;
  }
  return total;
}

bool tTracefileSetLoader::UpdateConversationStore() {
  log::Debug("tTracefileSetLoader.UpdateConversationStore");
  abortScan_.store(false, std::memory_order_relaxed);
  conversationStore_->Clear();
  totalStatsIncomplete_ = false;
  std::int64_t total = 0;  // records to merge and (at most) to derive from
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    tTracefileEntry& entry = fileList_->getFile(i);
    if (!entry.PacketStatisticsRead()) totalStatsIncomplete_ = true;
    if (entry.ConversationsScanned())
      total += entry.ConversationStore().RecordCount() + entry.ConversationStore().CalculatedValuesWork();
  }
  std::int64_t done = 0;        // of the steps finished
  std::int32_t lastPercent = -1;
  const auto report = [&](std::int64_t Done) {
    const auto percent = static_cast<std::int32_t>(total > 0 ? std::min<std::int64_t>(Done * 100 / total, 100) : 100);
    if (percent > lastPercent && onPercentMerged_) {
      lastPercent = percent;
      bool abort = false;
      onPercentMerged_(*this, percent, abort);
      if (abort) RequestAbortScan();
    }
    return !ScanAbortRequested();
  };
  bool complete = report(0);
  for (std::int32_t i = 1; complete && i <= fileList_->Count(); ++i) {
    tTracefileEntry& entry = fileList_->getFile(i);
    if (!entry.ConversationsScanned()) continue;
    log::WriteLazy(log::Level::Debug, [&] {
      return "adding conversations for file " + Quoted(entry.FullName()) + " to the conversation store";
    });
    const tConversationStorage& store = entry.ConversationStore();
    complete = MergeFileConversations(*conversationStore_, store, i,
                                      [&](std::int64_t Done, std::int64_t) { return report(done + Done); });
    done += store.RecordCount();
  }
  if (complete)
    complete = UpdateSetCalculatedValues(*conversationStore_,
                                         [&](std::int64_t Done, std::int64_t) { return report(done + Done); });
  if (complete) complete = report(total);
  if (!complete) {
    // Half a merge would show wrong sums: nothing rather than that.
    log::Verbose("Merging the conversations of the file set was aborted");
    conversationStore_->Clear();
  }
  return complete;
}

// ---------------------------------------------------------------------------------------------
// Scans of many files

void tTracefileSetLoader::BeginScanOfFiles() {
  storedFiles_.clear();
  scanParams_ = dbParams_;
  scanParams_.UsePersistentIntelDB = true;
  scanParams_.WriteBackInterval = scanWriteBackInterval_;
  scanRunning_ = true;
  abortScan_.store(false, std::memory_order_relaxed);
}

void tTracefileSetLoader::ScanFile(tTracefileEntry& Entry, bool ForceFullRead) {
  storedFiles_.clear();
  if (scanRunning_ && ScanAbortRequested()) return;
  if (!scanRunning_) abortScan_.store(false, std::memory_order_relaxed);
  // Whatever ends the entry's scan, the entry does not keep the shared manager nor the flag.
  class Restore {
  public:
    Restore(tTracefileSetLoader& Set, tTracefileEntry& Entry) : set_(Set), entry_(Entry) {
      if (set_.scanRunning_) entry_.setIntelDBParameters(set_.scanParams_);
      entry_.setExternalAbortFlag(&set_.abortScan_);
    }
    ~Restore() {
      entry_.setExternalAbortFlag(nullptr);
      if (!set_.scanRunning_) return;
      // The manager the entry ends with (a new one, or none after a database failure) serves
      // the next file.
      set_.scanParams_.IntelDB = entry_.IntelDBParameters().IntelDB;
      entry_.setIntelDBParameters(set_.dbParams_);
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    tTracefileSetLoader& set_;
    tTracefileEntry& entry_;
  };
  const Restore restore(*this, Entry);
  if (ForceFullRead)
    Entry.ForceReadFileDetails();
  else
    Entry.ReadFileDetails();
}

namespace {

// The set's abort flag reaches the entry for the scope.
class AbortFlagScope {
public:
  AbortFlagScope(tTracefileEntry& Entry, const std::atomic<bool>& Flag) : entry_(Entry) {
    entry_.setExternalAbortFlag(&Flag);
  }
  ~AbortFlagScope() { entry_.setExternalAbortFlag(nullptr); }
  AbortFlagScope(const AbortFlagScope&) = delete;
  AbortFlagScope& operator=(const AbortFlagScope&) = delete;

private:
  tTracefileEntry& entry_;
};

}  // namespace

void tTracefileSetLoader::ScanPCAPngStructure(tTracefileEntry& Entry) {
  abortScan_.store(false, std::memory_order_relaxed);
  const AbortFlagScope scope(Entry, abortScan_);
  Entry.ForceReadPCAPngDetails();
}

tFrameTimeStamp tTracefileSetLoader::ReadLastFrameTime(tTracefileEntry& Entry) {
  abortScan_.store(false, std::memory_order_relaxed);
  const AbortFlagScope scope(Entry, abortScan_);
  return Entry.LastFrameTimestamp();
}

void tTracefileSetLoader::EndScanOfFiles() {
  if (!scanRunning_) return;
  scanRunning_ = false;
  const std::shared_ptr<tIntelDBManager> manager = std::move(scanParams_.IntelDB);
  scanParams_ = tIntelDBParameters{};
  if (manager) manager->Disconnect();
}

}  // namespace vvd
