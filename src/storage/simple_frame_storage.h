#pragma once
// tSimpleFrameStorage: a small list of frames, counted from 1, that can keep them in time
// order. The writer stage of a processing chain collects frames in one until it hands them to
// the output writer; the edit task switches time ordering on to reorder frames.
//
// Ownership is chosen at creation and never mixed: an owning storage takes frames as
// unique_ptr and frees them when they are deleted, cleared or the storage goes; a storage that
// does not own its frames keeps references to frames that live elsewhere and must outlive it
// (or their removal from it). Giving an owning storage a borrowed frame, or the other way
// round, is refused.
#include <cstdint>
#include <memory>
#include <vector>

#include "loader/raw_frame.h"

namespace vvd {

class tSimpleFrameStorage {
public:
  explicit tSimpleFrameStorage(bool OwnsFrames);
  tSimpleFrameStorage(const tSimpleFrameStorage&) = delete;
  tSimpleFrameStorage& operator=(const tSimpleFrameStorage&) = delete;

  // Stores a frame the storage then owns (owning storage only). Without time ordering, or
  // when empty, it is appended; with time ordering it goes right after the last stored frame
  // whose time stamp is not later than its own (at the front when all are later), so frames
  // of equal time keep their arrival order. A null frame, or a storage that does not own its
  // frames, raises InvalidArgumentError "Assertion failure (tSimpleFrameStorage.AddFrame)".
  void AddFrame(std::unique_ptr<tRawFrame> NewFrame);
  // The same for a frame that stays its caller's (storage that does not own its frames only).
  void AddFrame(tRawFrame& NewFrame);

  // Removes every frame (freeing them when owning).
  void Clear() noexcept;
  // Removes the frame at Index (1-based), freeing it when owning; outside 1..Count nothing
  // happens.
  void DeleteFrame(std::int64_t Index) noexcept;
  // The frame at Index (1-based); null outside 1..Count.
  tRawFrame* getFrame(std::int64_t Index) const noexcept;
  // Walks the frames: getFirst restarts at the first (null when empty), getNext gives the
  // second, third, ... and null after the last.
  tRawFrame* getFirst() noexcept;
  tRawFrame* getNext() noexcept;

  // Moves every frame, in storage order, to the end of Target and leaves the storage empty
  // (owning storage only; InvalidArgumentError otherwise).
  void TakeAll(std::vector<std::unique_ptr<tRawFrame>>& Target);

  std::int64_t Count() const noexcept { return static_cast<std::int64_t>(priv_framelist_.size()); }
  bool OwnsFrames() const noexcept { return owns_; }
  bool SortByTime() const noexcept { return priv_sortbytime_; }
  void setSortByTime(bool Value) noexcept { priv_sortbytime_ = Value; }

private:
  // Frees a frame only in an owning storage.
  struct tFrameRelease {
    bool owns = false;
    void operator()(tRawFrame* Frame) const noexcept {
      if (owns) delete Frame;
    }
  };
  using tStoredFrame = std::unique_ptr<tRawFrame, tFrameRelease>;

  void Insert(tStoredFrame Frame);

  std::vector<tStoredFrame> priv_framelist_;
  bool owns_;
  bool priv_sortbytime_ = false;
  std::int64_t priv_currentindex_ = 0;
};

}  // namespace vvd
