/*
 * Compares a frame with the recent ones of its interface, then stores it there even when it is a
 * duplicate, so that a further copy is measured from the latest one. An interface gets its history
 * on its first checked frame.
 */
#include "loader/dupe_checker.h"

#include <algorithm>

#include "loader/raw_frame.h"

namespace vvd {

tDupeChecker::History& tDupeChecker::HistoryOf(std::uint32_t InterfaceID) {
  for (auto& history : FrameList_History_)
    if (history.InterfaceID == InterfaceID) return history;
  FrameList_History_.push_back(History{InterfaceID, {}});
  return FrameList_History_.back();
}

std::size_t tDupeChecker::HistorySize(std::uint32_t InterfaceID) const noexcept {
  for (const auto& history : FrameList_History_)
    if (history.InterfaceID == InterfaceID) return history.Entries.size();
  return 0;
}

bool tDupeChecker::FrameIsDuplicate(const tRawFrame& FrameToTest) {
  if (DupeCheckMode_ == dcNone) return false;
  History& history = HistoryOf(FrameToTest.InterfaceID());
  const auto bytes = FrameToTest.Bytes();
  Entry entry;
  entry.Time = FrameToTest.Timestamp();
  entry.HasBytes = !bytes.empty();
  entry.CRC = FrameToTest.CRC32();
  if (DupeCheckMode_ == dcFullFrame) entry.Bytes.assign(bytes.begin(), bytes.end());

  bool duplicate = false;
  if (entry.HasBytes) {
    // Widened before the multiplication: a limit of 3,000,000 microseconds gives 3,000,000,000
    // nanoseconds, too large for a signed 32-bit value.
    const std::int64_t window = std::int64_t{iMaxTimeDelta_} * 1'000;
    for (auto it = history.Entries.begin(); it != history.Entries.end(); ++it) {
      if (!it->HasBytes || FrameTimeDiffNanoSeconds(entry.Time, it->Time) > window) continue;
      if (it->CRC != entry.CRC) continue;
      if (DupeCheckMode_ == dcFullFrame && !std::equal(bytes.begin(), bytes.end(), it->Bytes.begin(), it->Bytes.end()))
        continue;
      // The erase invalidates the iterator, so the loop must end here.
      history.Entries.erase(it);
      duplicate = true;
      break;
    }
  }
  history.Entries.push_back(std::move(entry));
  // A negative limit counts as 0 and empties the history; cast unclamped, it would become a huge
  // size and nothing would be dropped.
  while (history.Entries.size() > static_cast<std::size_t>(std::max(iMaxHistorySize_, 0)))
    history.Entries.pop_front();
  return duplicate;
}

}  // namespace vvd
