#include "tasks/merge_input.h"

#include <utility>

#include "loader/loader_factory.h"

namespace vvd {

tMergeInput::tMergeInput(tTracefileEntry& Entry, const tCaptureInterfaceList& OutputInterfaces,
                         tLateInterfaceMapper MapLate)
    : entry_(&Entry), mapLate_(std::move(MapLate)) {
  routes_.assign(Entry.CaptureInterfaces(), OutputInterfaces);
}

bool tMergeInput::Open() {
  loader_ = CreateTraceLoader(entry_->FullName(), 0, entry_->TracefileType());
  if (!loader_) {
    errorText_ = "Error: file of unknown format skipped. File: \"" + entry_->FullName() + "\"";
    return false;
  }
  if (!loader_->openFile()) {
    errorText_ = "Error: file could not be opened and was skipped. File: \"" + entry_->FullName() + "\"";
    loader_.reset();
    return false;
  }
  loader_->setMaxFramesInMem(kBatchFrames);
  loader_->readTraceFileheader();
  return true;
}

bool tMergeInput::ReadBatch() {
  loader_->clearFramelist();
  available_ = 0;
  next_ = 1;
  while (!loader_->isEOF()) {
    const std::int64_t before = loader_->Position();
    loader_->readBatchFromDisk();
    available_ = loader_->FramesAvailable();
    if (available_ > 0) return true;
    // A reader that neither moves nor ends would keep us here: its file is done.
    if (loader_->Position() == before) return false;
  }
  return false;
}

std::unique_ptr<tRawFrame> tMergeInput::Next() {
  if (!loader_) return nullptr;
  for (;;) {
    if (next_ > available_ && !ReadBatch()) return nullptr;
    std::unique_ptr<tRawFrame> frame = loader_->getRawFrame(next_++);
    if (!frame) continue;
    const std::uint32_t id = frame->InterfaceID();
    if (id > static_cast<std::uint32_t>(tCaptureInterfaceList::kMaxInterfaceID)) {
      ++framesDropped_;
      continue;
    }
    if (!routes_.isKnown(id)) MapLateInterface(id);
    const tInterfaceRoute& route = *routes_.find(id);
    if (!route.mapped) {
      ++framesDropped_;
      continue;
    }
    frame->setInterfaceID(route.outputID);
    frame->setInterfaceLinkID(route.linkID);
    return frame;
  }
}

void tMergeInput::MapLateInterface(std::uint32_t InterfaceID) {
  const tCaptureInterface* input = loader_->CaptureInterfaces().getInterfaceByIndex(InterfaceID);
  if (input != nullptr && mapLate_) mapLate_(*input, routes_);
  // Known even when nothing routed it (undeclared, or a mapper that left it alone): its frames stay out.
  routes_.markKnown(InterfaceID);
}

void tMergeInput::Close() {
  if (!loader_) return;
  loader_->closeFile();
  loader_.reset();
}

}  // namespace vvd
