#include "tasks/merge_input.h"

#include <utility>

#include "loader/loader_factory.h"

namespace vvd {

tMergeInput::tMergeInput(tTracefileEntry& Entry, std::int32_t FileIndex, const tCaptureInterfaceList& OutputInterfaces,
                         tLateInterfaceMapper MapLate)
    : entry_(&Entry), fileIndex_(FileIndex), mapLate_(std::move(MapLate)) {
  routes_.assign(Entry.CaptureInterfaces(), OutputInterfaces);
}

tMergeInput::~tMergeInput() { Close(); }

bool tMergeInput::Open(bool ReadAhead, bool ReadFileAhead) {
  // The format by the file's bytes now, recognised by the open the reader then reads through:
  // a file put under the name meanwhile is not mixed with it.
  loader_ = CreateTraceLoader(entry_->FullName(), fileIndex_, cfUnknown);
  if (!loader_) {
    // A file gone or unreadable since it was listed is no file of unknown format.
    const std::string reason = NoReaderReason(entry_->FullName());
    errorText_ = "Error: " + (reason == "file of unknown format" ? reason + " skipped" : reason + ", skipped") +
                 ". File: \"" + entry_->FullName() + "\"";
    return false;
  }
  if (!loader_->openFile()) {
    errorText_ = "Error: " + loader_->OpenErrorText() + ", skipped. File: \"" + entry_->FullName() + "\"";
    loader_.reset();
    return false;
  }
  loader_->setMaxFramesInMem(kBatchFrames);
  loader_->setMaxBatchBytes(kBatchBytes);
  // Frames live until written, a few batches later: they borrow the window's bytes.
  loader_->setBorrowFrameBytes(true);
  loader_->setReadAhead(ReadAhead && ReadFileAhead);
  loader_->readTraceFileheader();
  loader_->CaptureInterfaces().copyTo(interfaces_, true, true);
  reader_ = std::make_unique<tBatchReaderThread>(*loader_, ReadAhead, kReadAheadBatches);
  ended_ = false;
  return true;
}

bool tMergeInput::NextBatch() {
  while (!ended_) {
    tBatchReaderThread::tBatch batch = reader_->Next();
    // The vector of the batch used up carries the frames retired since back to the reader.
    batch_.clear();
    std::swap(batch_, retired_);
    if (!batch_.empty()) reader_->Recycle(std::move(batch_));
    for (auto& declared : batch.Interfaces) {
      if (interfaces_.getInterfaceByIndex(declared->InterfaceID) == nullptr) interfaces_.Add(std::move(declared));
    }
    ended_ = batch.End;
    if (batch.Failure) std::rethrow_exception(batch.Failure);
    batch_ = std::move(batch.Frames);
    next_ = 0;
    if (!batch_.empty()) return true;
  }
  position_ = loader_ ? loader_->Filesize() : position_;
  return false;
}

std::unique_ptr<tRawFrame> tMergeInput::Next() {
  if (!reader_) return nullptr;
  for (;;) {
    if (next_ >= batch_.size() && !NextBatch()) return nullptr;
    std::unique_ptr<tRawFrame> frame = std::move(batch_[next_++]);
    if (!frame) continue;
    position_ = frame->FileOffset();
    const std::uint32_t id = frame->InterfaceID();
    if (id > static_cast<std::uint32_t>(tCaptureInterfaceList::kMaxInterfaceID)) {
      ++framesDropped_;
      Retire(std::move(frame));
      continue;
    }
    if (!routes_.isKnown(id)) MapLateInterface(id);
    const tInterfaceRoute& route = *routes_.find(id);
    if (!route.mapped) {
      ++framesDropped_;
      Retire(std::move(frame));
      continue;
    }
    frame->setInterfaceID(route.outputID);
    frame->setInterfaceLinkID(route.linkID);
    return frame;
  }
}

void tMergeInput::Retire(std::unique_ptr<tRawFrame> Frame) {
  if (reader_ && Frame) retired_.push_back(std::move(Frame));
}

void tMergeInput::MapLateInterface(std::uint32_t InterfaceID) {
  const tCaptureInterface* input = interfaces_.getInterfaceByIndex(InterfaceID);
  if (input != nullptr && mapLate_) mapLate_(*input, routes_);
  // Known even when nothing routed it (undeclared, or a mapper that left it alone): its frames stay out.
  routes_.markKnown(InterfaceID);
}

void tMergeInput::Close() {
  // The reading thread ends first: the loader is its own until then.
  reader_.reset();
  batch_.clear();
  retired_.clear();
  ended_ = true;
  if (!loader_) return;
  loader_->closeFile();
  loader_.reset();
}

}  // namespace vvd
