/*
 * Turns row indexes in any order, repeats included, into runs to delete.
 */
#include "desktop/forms/anonymize/replacement_list.h"

namespace vvd::desktop::anon {

std::vector<std::pair<std::size_t, std::size_t>> RemovalRanges(std::vector<std::size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // Walks down from the highest index, growing each run while the next lower one adjoins: {5, 2,
  // 3, 2} gives (5, 1), then (2, 2).
  for (std::size_t i = indexes.size(); i > 0;) {
    std::size_t last = --i;
    std::size_t first = last;
    while (i > 0 && indexes[i - 1] + 1 == indexes[first]) first = --i;
    ranges.emplace_back(indexes[first], last - first + 1);
  }
  return ranges;
}

}  // namespace vvd::desktop::anon
