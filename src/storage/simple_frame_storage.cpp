/*
 * Holds frames behind one vector of smart pointers whose deleter carries the ownership flag, so
 * removal runs the same code for owned and borrowed frames. Both AddFrame overloads end in Insert,
 * the one place that applies time order. getFirst and getNext share a zero-based walk position,
 * while getFrame counts from 1.
 */
#include "storage/simple_frame_storage.h"

#include <utility>

#include "base/errors.h"

namespace vvd {

tSimpleFrameStorage::tSimpleFrameStorage(bool OwnsFrames) : owns_(OwnsFrames) {}

void tSimpleFrameStorage::AddFrame(std::unique_ptr<tRawFrame> NewFrame) {
  if (!NewFrame || !owns_) throw InvalidArgumentError("Assertion failure (tSimpleFrameStorage.AddFrame)");
  Insert(tStoredFrame(NewFrame.release(), tFrameRelease{true}));
}

void tSimpleFrameStorage::AddFrame(tRawFrame& NewFrame) {
  if (owns_) throw InvalidArgumentError("Assertion failure (tSimpleFrameStorage.AddFrame)");
  Insert(tStoredFrame(&NewFrame, tFrameRelease{false}));
}

void tSimpleFrameStorage::Insert(tStoredFrame Frame) {
  // Order is applied on insertion only: switching it on later does not rearrange the frames
  // already stored.
  if (!priv_sortbytime_ || priv_framelist_.empty()) {
    priv_framelist_.push_back(std::move(Frame));
    return;
  }
  // Frames mostly arrive in time order: scanning from the end finds the place at once.
  auto position = priv_framelist_.end();
  while (position != priv_framelist_.begin() && Frame->Timestamp() < (*std::prev(position))->Timestamp()) --position;
  priv_framelist_.insert(position, std::move(Frame));
}

void tSimpleFrameStorage::Clear() noexcept {
  priv_framelist_.clear();
  priv_currentindex_ = 0;
}

void tSimpleFrameStorage::DeleteFrame(std::int64_t Index) noexcept {
  if (Index < 1 || Index > Count()) return;
  priv_framelist_.erase(priv_framelist_.begin() + (Index - 1));
}

tRawFrame* tSimpleFrameStorage::getFrame(std::int64_t Index) const noexcept {
  if (Index < 1 || Index > Count()) return nullptr;
  return priv_framelist_[static_cast<std::size_t>(Index - 1)].get();
}

tRawFrame* tSimpleFrameStorage::getFirst() noexcept {
  priv_currentindex_ = 0;
  return getFrame(1);
}

tRawFrame* tSimpleFrameStorage::getNext() noexcept {
  if (priv_currentindex_ >= Count()) return nullptr;
  // With two frames, the first call after getFirst moves 0 to 1 and returns frame 2; the next
  // moves to 2 and gets null for frame 3.
  ++priv_currentindex_;
  return getFrame(priv_currentindex_ + 1);
}

void tSimpleFrameStorage::TakeAll(std::vector<std::unique_ptr<tRawFrame>>& Target) {
  if (!owns_) throw InvalidArgumentError("Assertion failure (tSimpleFrameStorage.TakeAll)");
  // Reserved before any release, so no reallocation can throw while a released frame has no owner.
  Target.reserve(Target.size() + priv_framelist_.size());
  for (auto& frame : priv_framelist_) Target.emplace_back(frame.release());
  priv_framelist_.clear();
  priv_currentindex_ = 0;
}

}  // namespace vvd
