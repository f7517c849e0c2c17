#pragma once
// A set of frame filters: each distinct filter once, filed under its DictionaryKey (its JSON
// text without the label). Filters go in and come out as copies.
//
// Walking a set: getFirst takes a snapshot of the filters in ascending key order (byte order of
// the keys) and returns the first; getNext returns the following ones, then an unspecified
// filter. Adding or removing filters meanwhile does not change the snapshot.
//
//   for (tFrameFilter f = set.getFirst(); !f.isUnspecified(); f = set.getNext()) ...
//
// forEach visits the stored filters in the same order without copying them.
//
// Used by one thread at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "filters/filter_model.h"

namespace vvd {

class tFilterSet;

// Called by AddFilter before a new filter is stored; it may change the filter (its label, say).
using tOnAddFilterToSet = std::function<void(tFilterSet& Sender, tFrameFilter& Filter)>;

class tFilterSet {
public:
  tFilterSet() = default;

  // The filter is stored when no filter of its key is; the callback, when set, sees it first
  // and the filter is stored as the callback left it, under the key it had before. False, and
  // no callback, when the key is already stored, and for an unspecified filter: a walk ends at
  // the first unspecified filter, so one in the set would hide every filter from the walks.
  bool AddFilter(const tFrameFilter& Filter);
  // Every filter of the other set, in key order, through AddFilter; the number added.
  int AddFilterSet(const tFilterSet& FilterSet);
  // Removes every filter and ends an iteration (getNext then fails until the next getFirst).
  void Clear();
  // Gives storage the set no longer needs back.
  void Trim();

  // The first filter of a new snapshot; on an empty set an unspecified filter, and an
  // iteration already begun goes on unchanged.
  tFrameFilter getFirst();
  // The snapshot's next filter; an unspecified filter past its end. Without a prior getFirst
  // on a non-empty set: InvalidArgumentError "GetNext failed with not prior GetFirst
  // (tFilterSet.getNext)".
  tFrameFilter getNext();

  // The filter of the key, or an unspecified filter.
  tFrameFilter getFilterByKey(std::string_view DictionaryKey) const;
  bool hasKey(std::string_view DictionaryKey) const { return filters_.find(DictionaryKey) != filters_.end(); }
  // InvalidArgumentError "Error: filter not found (tFilterSet.RemoveFilter)" when the key is
  // not stored; the set is then unchanged.
  void RemoveFilter(std::string_view DictionaryKey);

  int count() const noexcept { return static_cast<int>(filters_.size()); }
  bool empty() const noexcept { return filters_.empty(); }

  const tOnAddFilterToSet& OnAddFilterToSet() const noexcept { return onAddFilter_; }
  void setOnAddFilterToSet(tOnAddFilterToSet Handler) { onAddFilter_ = std::move(Handler); }

  // Visits (key, filter) of every stored filter in key order. The visitor must not change the
  // set.
  template <class Visitor>
  void forEach(Visitor&& visit) const {
    for (const auto& [key, filter] : filters_) visit(key, filter);
  }

private:
  tOnAddFilterToSet onAddFilter_;
  std::map<std::string, tFrameFilter, std::less<>> filters_;
  std::vector<tFrameFilter> snapshot_;
  std::size_t position_ = 0;  // 0: no iteration; else the snapshot position (from 1) last returned
};

}  // namespace vvd
