/*
 * Keeps the state that the format readers share: the open source, the current batch, and the
 * counters, messages and damage gathered while reading. Opening resets that state and attaches two
 * windows to the same file or bytes, one for batches and one for single frames. A format reader
 * then brackets its record loop with BeginBatch and EndBatch and passes each decoded frame to
 * addRawFrame, from where callers take it by 1-based index. Damage that stops reading goes through
 * EndBatchIncomplete or EndBatchFailed, which set the end-of-file flag that a read loop waits for.
 */
#include "loader/trace_loader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/log.h"

namespace vvd {

namespace {

// The steady clock never runs backwards when the system time is set, but its start is arbitrary,
// so only differences between two values mean anything.
std::int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

tTraceLoader::tTraceLoader(std::string Filename, std::int32_t FileIndex)
    : sTracefilename(std::move(Filename)), iFileNumber(FileIndex) {
}

tTraceLoader::~tTraceLoader() = default;

// Callers' settings, such as MaxFramesInMem, UTCDelta and the file given by setOpenedFile, survive
// a reopening. File size, file time and open error are left to the opening methods.
void tTraceLoader::ResetReadState() {
  FrameList_ValidFrames.clear();
  batchBytes_ = 0;
  boEOF = false;
  boReadFailed = false;
  boHeaderRead = false;
  iBatchFileOffset = 0;
  iTotalFramesRead = 0;
  iFramesSkipped = 0;
  iFramesUnknown = 0;
  iFramesDropped = 0;
  iTotalFramesDropped = 0;
  iFramesTossed = 0;
  iTotalFramesTossed = 0;
  LoaderStatus = lsSuccess;
  LoaderMessageList.clear();
  repeatedMessages_.clear();
  damageList_.clear();
  damageCount_ = 0;
  damageFails_ = false;
  InterfaceList.clear();
  section_.clear();
}

bool tTraceLoader::openFile() {
  if (isOpen()) {
    log::Warning("Warning: file seems to be already mapped and reopened for a second time");
    closeFile();
  }
  // Must come before OpenForWindows, whose failure message and status would otherwise be wiped.
  ResetReadState();
  iFileSize = 0;
  openError_.clear();
  return OpenForWindows();
}

bool tTraceLoader::openBytes(tSharedBytes Bytes) {
  if (isOpen()) closeFile();
  ResetReadState();
  iFileSize = 0;
  dtTimestamp = DateTime{};
  openError_.clear();
  if (Bytes.size() == 0) {
    openError_ = "file is empty";
    AddLoaderMessage(msCritical, openError_, "tTraceLoader.OpenFile");
    RaiseStatus(lsIncompleteFile);
    return false;
  }
  iFileSize = static_cast<std::int64_t>(Bytes.size());
  // Both windows share one block: the first takes a copy of the handle, the second the handle
  // itself, so the size has to be read before this point.
  batchWindow_.attachBytes(Bytes);
  singleWindow_.attachBytes(std::move(Bytes));
  bytesOpen_ = true;
  return true;
}

bool tTraceLoader::OpenForWindows() {
  using Result = platform::ReadOnlyFile::OpenResult;
  if (givenFile_) {
    // The file the caller opened (and recognised), whatever lies under the name now.
    if (!givenFile_->isOpen()) {
      openError_ = "file cannot be opened: it was closed";
      AddLoaderMessage(msCritical, openError_, "tTraceLoader.OpenFile");
      return false;
    }
    // The reader shares ownership, so closeFile drops just this reference and the given file can
    // serve the next openFile.
    file_ = givenFile_;
  } else {
    auto file = std::make_shared<platform::ReadOnlyFile>();
    const Result result = file->open(sTracefilename);
    switch (result) {
      case Result::Opened: break;
      case Result::NotFound: openError_ = "file not found"; break;
      // An empty file does exist, so unlike the other failures it has a modification time to keep
      // and counts as an incomplete file.
      case Result::Empty:
        dtTimestamp = DateTime{file->modifiedSeconds()};
        openError_ = "file is empty";
        break;
      case Result::OpenFailed: openError_ = "file cannot be opened: " + file->errorText(); break;
    }
    if (result != Result::Opened) {
      AddLoaderMessage(msCritical, openError_, "tTraceLoader.OpenFile");
      if (result == Result::Empty) RaiseStatus(lsIncompleteFile);
      return false;
    }
    file_ = std::move(file);
  }
  // The windows get a plain pointer, so file_ must keep the file alive for as long as they are
  // attached.
  batchWindow_.attach(file_.get());
  singleWindow_.attach(file_.get());
  iFileSize = static_cast<std::int64_t>(file_->size());
  dtTimestamp = DateTime{file_->modifiedSeconds()};
  return true;
}

void tTraceLoader::closeFile() {
  // Frames go first because they may still borrow window blocks, and the windows let go of the
  // file before its last reference here is dropped.
  FrameList_ValidFrames.clear();
  batchWindow_.release();
  singleWindow_.release();
  file_.reset();
  bytesOpen_ = false;
  boHeaderRead = false;
}

void tTraceLoader::setMaxFramesInMem(std::int64_t Value, std::int64_t UpperLimit) noexcept {
  // std::clamp needs a lower bound no greater than the upper one, hence the inner max for an
  // UpperLimit below 1. With a limit of 100,000, a Value of 0 becomes 1 and 250,000 becomes
  // 100,000.
  iMaxFramesInMem = static_cast<std::int32_t>(std::clamp<std::int64_t>(Value, 1, std::max<std::int64_t>(UpperLimit, 1)));
}

std::unique_ptr<tRawFrame> tTraceLoader::getRawFrame(std::int64_t Index) {
  if (Index < 1 || Index > FramesAvailable())
    throw IOError("Error: frame index out of bounds: " + std::to_string(Index) + " (max: " +
                  std::to_string(FramesAvailable()) + ") (traceloader.getRawFrame).");
  // The move leaves a null slot, so the other frames keep their indexes and FramesAvailable does
  // not shrink. If copying the bytes fails below, the frame has already left the batch and is
  // freed by the throw.
  std::unique_ptr<tRawFrame> frame = std::move(FrameList_ValidFrames[static_cast<std::size_t>(Index - 1)]);
  // A frame that leaves its batch keeps its bytes, not the window's block (unless asked).
  if (frame && !borrowFrameBytes_ && frame->BorrowsBytes() && !frame->OwnBytes())
    throw IOError("Error: no memory for the bytes of frame " + std::to_string(Index) + " (traceloader.getRawFrame).");
  return frame;
}

// The batch keeps ownership: the pointer must not be used after the batch is cleared or replaced.
const tRawFrame* tTraceLoader::peekRawFrame(std::int64_t Index) const {
  if (Index < 1 || Index > FramesAvailable())
    throw IOError("Error: frame index out of bounds: " + std::to_string(Index) + " (max: " +
                  std::to_string(FramesAvailable()) + ") (traceloader.getRawFrame).");
  return FrameList_ValidFrames[static_cast<std::size_t>(Index - 1)].get();
}

// Ask before getRawFrame takes the frame, since an emptied slot gives null here.
tCaptureInterface* tTraceLoader::getInterfaceForFrameByFrameIndex(std::int64_t Index) const {
  const tRawFrame* frame = peekRawFrame(Index);
  return frame ? InterfaceList.getInterfaceByIndex(frame->InterfaceID()) : nullptr;
}

bool tTraceLoader::addRawFrame(std::unique_ptr<tRawFrame> Frame) {
  if (!Frame) return false;
  // Duplicates return before the byte count and the list are touched, so they do not help to fill
  // a batch.
  if (DupeHandler.DupeCheckMethod() != dcNone && DupeHandler.FrameIsDuplicate(*Frame)) {
    ++iFramesTossed;
    ++iTotalFramesTossed;
    return false;
  }
  // Counted before the move empties Frame. BatchFull compares this sum with MaxBatchBytes, and
  // taking a frame out later does not lower it.
  batchBytes_ += static_cast<std::int64_t>(sizeof(tRawFrame) + Frame->FrameSize());
  FrameList_ValidFrames.push_back(std::move(Frame));
  return true;
}

void tTraceLoader::AddLoaderMessage(tMsgSeverity Severity, std::string MessageText, std::string CodeLocation,
                                    std::int64_t FrameIndex) {
  tTraceLoaderMessage message;
  message.Severity = Severity;
  message.FrameIndex = FrameIndex;
  message.MessageText = std::move(MessageText);
  message.CodeLocation = std::move(CodeLocation);
  // The handler runs before the message is stored, so MessageList does not hold it yet during the
  // call.
  if (EventLoaderMessage) EventLoaderMessage(*this, message);
  LoaderMessageList.push_back(std::move(message));
}

void tTraceLoader::AppendLoaderMessages(std::span<const tTraceLoaderMessage> Messages, std::int64_t Count,
                                        tLoaderMessageList& Target) {
  // A negative Count copies nothing and one that is too large copies what there is: 5 of 3
  // messages gives 3. Messages must not be a view of Target, because inserting may move Target's
  // elements.
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(Count, 0, static_cast<std::int64_t>(Messages.size())));
  Target.insert(Target.end(), Messages.begin(), Messages.begin() + static_cast<std::ptrdiff_t>(n));
}

// The first call for a Kind fixes the severity and location its summary will carry. The reference
// holds only until another kind is added, as the vector may then reallocate.
tTraceLoader::RepeatedMessage& tTraceLoader::RepeatedMessageOf(int Kind, tMsgSeverity Severity,
                                                               std::string_view CodeLocation) {
  for (auto& entry : repeatedMessages_)
    if (entry.Kind == Kind) return entry;
  repeatedMessages_.push_back(RepeatedMessage{Kind, Severity, std::string(CodeLocation), 0});
  return repeatedMessages_.back();
}

void tTraceLoader::SummarizeRepeatedMessages() {
  for (const auto& entry : repeatedMessages_) {
    // Count includes the messages already listed: 25 occurrences give a summary of 15 more, while
    // exactly 10 give none.
    if (entry.Count <= kRepeatedMessageLimit) continue;
    AddLoaderMessage(entry.Severity,
                     FormatThousands(entry.Count - kRepeatedMessageLimit) +
                         " more frames with the message above were not listed",
                     entry.CodeLocation);
  }
  repeatedMessages_.clear();
}

void tTraceLoader::BeginBatch() {
  FrameList_ValidFrames.clear();
  batchBytes_ = 0;
  iFramesTossed = 0;
  iFramesDropped = 0;
  batchStartNanoseconds_ = MonotonicNanoseconds();
}

void tTraceLoader::EndBatch() {
  const std::int64_t elapsed = MonotonicNanoseconds() - batchStartNanoseconds_;
  const std::int64_t seconds = elapsed / 1'000'000'000;
  // Whole seconds only, and under one second the frame count itself, which avoids dividing by
  // zero: 10,000 frames in 2.9 seconds give 5,000.
  iFPS = seconds < 1 ? FramesAvailable() : FramesAvailable() / seconds;
  // The reader must have set EOF before calling EndBatch, or the summaries are not added; until
  // then the counts carry on across batches.
  if (boEOF) SummarizeRepeatedMessages();
}

void tTraceLoader::ReportDamage(tLoaderDamage Damage) {
  ++damageCount_;
  // Tested before the move below and regardless of the list limit, so a failing report past the
  // hundredth still marks the file.
  if (Damage.Fails()) damageFails_ = true;
  if (damageList_.size() < kDamageListLimit) damageList_.push_back(std::move(Damage));
}

std::string tTraceLoader::WindowErrorText() const {
  return std::string("the file cannot be read: ") + std::strerror(WindowError());
}

tLoaderDamage tTraceLoader::RecordPastEnd(std::int64_t FrameIndex, std::uint64_t Offset, std::uint64_t Claimed,
                                          std::string_view What, std::uint64_t End) const {
  const std::uint64_t size = End != 0 ? End : static_cast<std::uint64_t>(iFileSize);
  // The guard keeps the unsigned subtraction from wrapping when Offset lies at or past the end. A
  // record at 1,000 claiming 60 bytes in a file of 1,010 has 10 left.
  const std::uint64_t left = Offset < size ? size - Offset : 0;
  tLoaderDamage damage;
  damage.Kind = dkTruncated;
  damage.Effect = deReadingStopped;
  damage.FrameIndex = FrameIndex;
  damage.FileOffset = Offset;
  damage.Claimed = Claimed;
  damage.Found = left;
  damage.Detail = std::string(What) + " of " + FormatThousands(Claimed) + " bytes, " + FormatThousands(left) +
                  (left == 1 ? " byte" : " bytes") + " left in the file";
  return damage;
}

void tTraceLoader::EndBatchIncomplete(std::string MessageText, std::string CodeLocation, std::int64_t FrameIndex,
                                      tLoaderDamage Damage) {
  // Set before ReportDamage, which judges the damage and then stores it.
  Damage.Effect = deReadingStopped;
  ReportDamage(std::move(Damage));
  AddLoaderMessage(msMajor, std::move(MessageText), std::move(CodeLocation), FrameIndex);
  RaiseStatus(lsIncompleteFile);
  boEOF = true;
}

void tTraceLoader::EndBatchFailed(std::string MessageText, std::string CodeLocation, std::int64_t FrameIndex,
                                  tLoaderDamage Damage) {
  Damage.Effect = deReadingStopped;
  ReportDamage(std::move(Damage));
  AddLoaderMessage(msCritical, std::move(MessageText), std::move(CodeLocation), FrameIndex);
  RaiseStatus(lsReadFailed);
  boEOF = true;
  // This flag separates an undecodable record from a file that merely ends early, where it stays
  // false.
  boReadFailed = true;
}

void tTraceLoader::RaiseStatus(tLoaderStatus Status) noexcept {
  auto rank = [](tLoaderStatus s) {
    switch (s) {
      case lsSuccess: return 0;
      case lsUnknown: return 1;
      case lsGeneralWarning: return 2;
      // The remaining states rank by their order in the enum, so reordering it changes which one
      // wins: lsIncompleteFile gives 8 and lsReadFailed 9, so a later incomplete end cannot hide a
      // failed read.
      default: return 3 + static_cast<int>(s);
    }
  };
  if (rank(Status) > rank(LoaderStatus)) LoaderStatus = Status;
}


}  // namespace vvd
