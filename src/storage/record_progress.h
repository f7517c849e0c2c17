#pragma once
// Progress of the long loops over records: loading a file's conversation rows, storing them,
// merging the storages of a file set. The loop calls the handler every kRecordProgressInterval
// records with the records done and the records in all; an answer of false stops the loop,
// which then leaves what it says it leaves (see each operation). An empty handler is never
// called.
#include <cstdint>
#include <functional>

namespace vvd {

using tRecordProgress = std::function<bool(std::int64_t Done, std::int64_t Total)>;

inline constexpr std::int64_t kRecordProgressInterval = 10'000;

// Counts records for one loop and asks the handler at every interval.
class tRecordProgressCounter {
public:
  tRecordProgressCounter(const tRecordProgress& Handler, std::int64_t Total) : handler_(Handler), total_(Total) {}

  // One record done; false once the handler asked to stop (and from then on).
  bool step() {
    if (stopped_) return false;
    ++done_;
    if (handler_ && done_ % kRecordProgressInterval == 0 && !handler_(done_, total_)) stopped_ = true;
    return !stopped_;
  }
  bool Stopped() const noexcept { return stopped_; }
  std::int64_t Done() const noexcept { return done_; }

private:
  const tRecordProgress& handler_;
  std::int64_t total_;
  std::int64_t done_ = 0;
  bool stopped_ = false;
};

}  // namespace vvd
