#include "fileset/tracefile_set_loader.h"

#include <algorithm>
#include <utility>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "fileset/conversation_tables.h"
#include "loader/loader_factory.h"
#include "platform/file_info.h"

namespace vvd {

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && LowerCaseAscii(a) == LowerCaseAscii(b);
}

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
  const tTracefileEntry& entry = fileList_->getFile(currentIndex_);
  const std::string& name = entry.FullName();
  log::WriteLazy(log::Level::Debug, [&] { return "Multiloader is opening new file " + Quoted(name); });
  if (!platform::FileExists(name)) return;  // passed over: the next round looks further
  // The format by the file's bytes now, not as it was when listed.
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(name, currentIndex_, cfUnknown);
  if (!loader) return;
  loader->setMaxFramesInMem(batchSize_);
  loader->setBorrowFrameBytes(borrowFrameBytes_);
  if (!loader->openFile()) return;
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
      });
  Entry.setOnScanMessage([this](tTracefileEntry& Sender, const std::string& Text, bool& Continue) {
    if (onScanMessage_) onScanMessage_(Sender, Text, Continue);
  });
  Entry.setOnFileStatusChange([this](tTracefileEntry& Sender, tProcessingStatus Status) {
    if (onStatusChange_) onStatusChange_(Sender, Status);
  });
  Entry.setOnDiagnosticsMessages([this](tTracefileEntry& Sender, const tDiagnosticMsgList& List) {
    if (onDiagnostics_) onDiagnostics_(*this, Sender, List);
  });
}

tTracefileEntry* tTracefileSetLoader::AddFile(const std::string& Filename) {
  log::WriteLazy(log::Level::Debug, [&] {
    return "Adding file " + Quoted(Filename) + ", current AutoScanThreshold is " + ThousandsText(autoScanThreshold_) +
           " bytes";
  });
  const bool known = std::any_of(nameList_.begin(), nameList_.end(),
                                 [&](const std::string& name) { return SameNameIgnoringCase(name, Filename); });
  if (known) {
    bool discard = discardDuplicates_;
    if (onAddDuplicate_) onAddDuplicate_(*this, Filename, discard);
    if (discard) return nullptr;
  }
  auto entry = std::make_unique<tTracefileEntry>(Filename, dbParams_, autoScanThreshold_);
  routeEvents(*entry);
  nameList_.push_back(Filename);
  if (entry->TracefileType() == cfUnknown) {
    if (onAddUnknown_) onAddUnknown_(*this, Filename);
    ++ignoredFiles_;
    return nullptr;
  }
  return &fileList_->addFile(std::move(entry));
}

void tTracefileSetLoader::RemoveFile(const std::string& Filename) {
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    if (!SameNameIgnoringCase(fileList_->getFile(i).FullName(), Filename)) continue;
    fileList_->removeFile(i);  // the entry taken out is freed here
    const auto name = std::find_if(nameList_.begin(), nameList_.end(),
                                   [&](const std::string& listed) { return SameNameIgnoringCase(listed, Filename); });
    if (name != nameList_.end()) nameList_.erase(name);
    return;
  }
}

void tTracefileSetLoader::clearFilelist() {
  batch_.clear();
  if (loader_) {
    loader_->closeFile();
    loader_.reset();
  }
  fileList_->clear();
  nameList_.clear();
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

void tTracefileSetLoader::UpdateConversationStore() {
  log::Debug("tTracefileSetLoader.UpdateConversationStore");
  conversationStore_->Clear();
  totalStatsIncomplete_ = false;
  for (std::int32_t i = 1; i <= fileList_->Count(); ++i) {
    tTracefileEntry& entry = fileList_->getFile(i);
    log::WriteLazy(log::Level::Debug, [&] {
      return "adding conversations for file " + Quoted(entry.FullName()) + " to the conversation store";
    });
    if (entry.ConversationsScanned()) MergeFileConversations(*conversationStore_, entry.ConversationStore(), i);
    if (!entry.PacketStatisticsRead()) totalStatsIncomplete_ = true;
  }
  UpdateSetCalculatedValues(*conversationStore_);
}

}  // namespace vvd
