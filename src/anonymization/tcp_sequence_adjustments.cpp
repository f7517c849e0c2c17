/*
 * Keeps one flow's length changes sorted on insertion, so that a lookup adds them up from the
 * front and stops early.
 */
#include "anonymization/tcp_sequence_adjustments.h"

#include <algorithm>

namespace vvd {

void tTCPSequenceAdjustmentMarker::initizalize(const t5Tuple& NewTuple) {
  Tuple = NewTuple;
  Adjustments.clear();
}

void tTCPSequenceAdjustmentMarker::addAdjustment(const tTCPSequenceAdjustmentDelta& Adjustment) {
  const auto position = std::lower_bound(Adjustments.begin(), Adjustments.end(), Adjustment);
  Adjustments.insert(position, Adjustment);
}

std::int64_t tTCPSequenceAdjustmentMarker::DeltaBefore(const tTCPSequence& Sequence) const noexcept {
  std::int64_t sum = 0;
  for (const tTCPSequenceAdjustmentDelta& adjustment : Adjustments) {
    // An adjustment at the sequence itself does not count: with +5 at 100 and -2 at 200, 200 gives
    // 5 and 201 gives 3.
    if (!(adjustment.TCPSequence < Sequence)) break;
    sum += adjustment.Delta;
  }
  return sum;
}

}  // namespace vvd
