/*
 * Files filters in a map under the text key computed on entry and walks them through a separate
 * vector of copies. The two meet only in getFirst, which fills the vector from the map, and in
 * Clear, which empties both. getNext therefore depends on an earlier getFirst that found the set
 * non-empty.
 */
#include "filters/filter_set.h"

#include "base/errors.h"

namespace vvd {

bool tFilterSet::AddFilter(const tFrameFilter& Filter) {
  if (Filter.isUnspecified()) return false;
  std::string key = Filter.DictionaryKey();
  if (filters_.find(key) != filters_.end()) return false;
  tFrameFilter stored = Filter;
  if (onAddFilter_) onAddFilter_(*this, stored);
  // Overwrites an entry the callback itself may have filed under this key through its Sender
  // argument.
  filters_.insert_or_assign(std::move(key), std::move(stored));
  return true;
}

int tFilterSet::AddFilterSet(const tFilterSet& FilterSet) {
  if (&FilterSet == this) return 0;  // every key is already here
  int added = 0;
  for (const auto& [key, filter] : FilterSet.filters_) added += AddFilter(filter) ? 1 : 0;
  return added;
}

void tFilterSet::Clear() {
  filters_.clear();
  snapshot_.clear();
  position_ = 0;
}

// Only spare capacity of the snapshot is given up; its filters stay, so a walk can continue.
void tFilterSet::Trim() { snapshot_.shrink_to_fit(); }

tFrameFilter tFilterSet::getFirst() {
  if (filters_.empty()) return tFrameFilter{};
  snapshot_.clear();
  snapshot_.reserve(filters_.size());
  for (const auto& [key, filter] : filters_) snapshot_.push_back(filter);
  position_ = 1;
  return snapshot_.front();
}

tFrameFilter tFilterSet::getNext() {
  if (position_ < 1) throw InvalidArgumentError("GetNext failed with not prior GetFirst (tFilterSet.getNext)");
  // Past the end the position stays one behind the last filter.
  if (position_ <= snapshot_.size()) ++position_;
  // With two filters the position runs 1, 2, 3 and then stays at 3, so further calls end here.
  if (position_ > snapshot_.size()) return tFrameFilter{};
  return snapshot_[position_ - 1];
}

tFrameFilter tFilterSet::getFilterByKey(std::string_view DictionaryKey) const {
  const auto found = filters_.find(DictionaryKey);
  return found == filters_.end() ? tFrameFilter{} : found->second;
}

void tFilterSet::RemoveFilter(std::string_view DictionaryKey) {
  const auto found = filters_.find(DictionaryKey);
  if (found == filters_.end()) throw InvalidArgumentError("Error: filter not found (tFilterSet.RemoveFilter)");
  filters_.erase(found);
}

}  // namespace vvd
