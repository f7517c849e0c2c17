#pragma once
// Sequence-number adjustments of one TCP flow: where an anonymised payload changes length,
// the later sequence numbers of that direction move by the difference. A marker keeps the
// adjustments of a flow in ascending sequence order; the delta at a sequence number is the sum
// of the adjustments made before it.
#include <cstdint>
#include <vector>

#include "base/sockets.h"
#include "base/tcp_values.h"

namespace vvd {

struct tTCPSequenceAdjustmentDelta {
  tTCPSequence TCPSequence;
  std::int32_t Delta = 0;

  // = : sequence and delta equal. The orderings compare the sequences only.
  friend bool operator==(const tTCPSequenceAdjustmentDelta& a, const tTCPSequenceAdjustmentDelta& b) noexcept {
    return a.TCPSequence == b.TCPSequence && a.Delta == b.Delta;
  }
  friend bool operator!=(const tTCPSequenceAdjustmentDelta& a, const tTCPSequenceAdjustmentDelta& b) noexcept {
    return !(a == b);
  }
  friend bool operator<(const tTCPSequenceAdjustmentDelta& a, const tTCPSequenceAdjustmentDelta& b) noexcept {
    return a.TCPSequence < b.TCPSequence;
  }
  friend bool operator<=(const tTCPSequenceAdjustmentDelta& a, const tTCPSequenceAdjustmentDelta& b) noexcept {
    return a.TCPSequence <= b.TCPSequence;
  }
  friend bool operator>(const tTCPSequenceAdjustmentDelta& a, const tTCPSequenceAdjustmentDelta& b) noexcept {
    return a.TCPSequence > b.TCPSequence;
  }
  friend bool operator>=(const tTCPSequenceAdjustmentDelta& a, const tTCPSequenceAdjustmentDelta& b) noexcept {
    return a.TCPSequence >= b.TCPSequence;
  }
};

struct tTCPSequenceAdjustmentMarker {
  t5Tuple Tuple;
  std::vector<tTCPSequenceAdjustmentDelta> Adjustments;  // ascending by sequence

  // Takes the tuple and empties the list.
  void initizalize(const t5Tuple& NewTuple);
  // Inserts before the first adjustment whose sequence is not smaller (so of equal sequences
  // the newest comes first).
  void addAdjustment(const tTCPSequenceAdjustmentDelta& Adjustment);
  // The sum of the deltas of the adjustments whose sequence is smaller than the given one.
  std::int64_t DeltaBefore(const tTCPSequence& Sequence) const noexcept;
};

}  // namespace vvd
