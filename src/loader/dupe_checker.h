#pragma once
// tDupeChecker: decides whether a frame repeats one seen shortly before on the same capture
// interface. Each interface has its own history, oldest first; a history entry keeps its own
// copy of what it compares (time stamp, CRC, and the bytes for full-frame checks), so callers
// may free their frames at once.
#include <cstdint>
#include <deque>
#include <vector>

#include "base/base_enums.h"
#include "base/frame_time_stamp.h"

namespace vvd {

class tRawFrame;

class tDupeChecker {
public:
  // MaxFrames: entries kept per interface; MaxTime: microseconds.
  tDupeChecker(tDupeCheckMethod CheckMethod, std::int32_t MaxFrames, std::int32_t MaxTime)
      : iMaxHistorySize_(MaxFrames), iMaxTimeDelta_(MaxTime), DupeCheckMode_(CheckMethod) {}

  // Whether the frame repeats a history entry of its interface that is at most MaxTimeDelta
  // microseconds older (by full time stamp): same CRC under dcFrameCRC, also the same bytes
  // under dcFullFrame. The matching entry leaves the history; the frame is appended, and the
  // oldest entry goes when the history is longer than MaxHistorySize. A frame without bytes is
  // never a duplicate (and nothing matches it later). Under dcNone nothing is kept: false.
  bool FrameIsDuplicate(const tRawFrame& FrameToTest);

  std::int32_t MaxHistorySize() const noexcept { return iMaxHistorySize_; }
  void setMaxHistorySize(std::int32_t Value) noexcept { iMaxHistorySize_ = Value; }
  std::int32_t MaxTimeDelta() const noexcept { return iMaxTimeDelta_; }
  void setMaxTimeDelta(std::int32_t Value) noexcept { iMaxTimeDelta_ = Value; }
  tDupeCheckMethod DupeCheckMethod() const noexcept { return DupeCheckMode_; }
  void setDupeCheckMethod(tDupeCheckMethod Value) noexcept { DupeCheckMode_ = Value; }
  // Entries held for an interface.
  std::size_t HistorySize(std::uint32_t InterfaceID) const noexcept;

private:
  struct Entry {
    tFrameTimeStamp Time;
    std::uint32_t CRC = 0;
    bool HasBytes = false;
    std::vector<std::uint8_t> Bytes;  // only under dcFullFrame
  };
  struct History {
    std::uint32_t InterfaceID = 0;
    std::deque<Entry> Entries;
  };
  History& HistoryOf(std::uint32_t InterfaceID);

  std::vector<History> FrameList_History_;  // one per interface met, found by id
  std::int32_t iMaxHistorySize_;
  std::int32_t iMaxTimeDelta_;
  tDupeCheckMethod DupeCheckMode_;
};

}  // namespace vvd
