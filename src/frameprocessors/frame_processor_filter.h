#pragma once
// tFrameProcessorFilter: the chain stage ("FilterSet" in the extraction and merge chains) that
// passes a frame on when it matches at least one filter of its set and drops it otherwise. The
// frame then carries the label of the filter that selected it.
//
// Matching a frame:
//   1. Conversation filters that a 5-tuple says exactly (TupleKeyOfFilter: TCP or UDP between
//      two host addresses, nothing else) are looked up by the flow of each socket layer of
//      the frame, outermost first: one hash lookup per layer whatever their number. Of filters
//      with the same flow the first in set order gives the label.
//   2. Failing that, the other filters are tried one by one in set order
//      (tFilterFrameView::Matches); the first that matches gives the label. This step is left
//      out when every filter is a looked-up one.
// With an empty set the stage passes every frame (AcceptAllOnEmptyFilterlist) or drops every
// frame.
//
// The parse: the chain's shared parse of the frame, in the shallowest mode the filters need
// (layer 2 for MAC parts, 3 for IP and ICMP parts, 4 for port and TCP parts) unless
// AutoLimitParser is off; a deeper parse already made is reused.
//
// Logging (debug, only when logging is on): one line per frame ("Frame #<n> passed filter
// processor by filter match", "... discarded by filter processor with no filter match", and
// the two lines of the empty set), and the result of each part test of the filters tried one
// by one.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "filters/filter_model.h"
#include "filters/filter_set.h"
#include "filters/frame_matching.h"
#include "filters/tuple_key.h"
#include "frameprocessors/frame_processor.h"

namespace vvd {

class tFrameProcessorFilter : public tFrameProcessor {
public:
  // An empty set; parse mode ppmParseAll until filters arrive.
  tFrameProcessorFilter(std::string Name, bool AcceptAllOnEmptyList);
  // A copy of FilterList's filters; the caller keeps its set.
  tFrameProcessorFilter(std::string Name, const tFilterSet& FilterList, bool AcceptAllOnEmptyList);

  const tFilterSet& FilterList() const noexcept { return priv_filterlist_; }
  // Replaces the stage's filters by copies of Value's and builds the lookup anew.
  void SetFilterList(const tFilterSet& Value);
  // Adds one filter (nothing when the set already holds its key or it is unspecified).
  void AddFilter(const tFrameFilter& Filter);
  int FilterCount() const noexcept { return priv_filterlist_.count(); }

  bool AutoLimitParser() const noexcept { return priv_autolimitparser_; }
  void setAutoLimitParser(bool Value);
  bool AcceptAllOnEmptyFilterlist() const noexcept { return priv_emptylistacceptall_; }
  void setAcceptAllOnEmptyFilterlist(bool Value) noexcept { priv_emptylistacceptall_ = Value; }
  // The mode the stage asks the shared parse for.
  tParseProcessMode ParseMode() const noexcept { return priv_parsemode_; }
  const tFilterStatistics& Statistics() const noexcept { return priv_statistics_; }

  // How the filters were split: looked up by flow, or tried one by one.
  int TupleFilterCount() const noexcept { return static_cast<int>(priv_tuplelist_.size()); }
  int OtherFilterCount() const noexcept { return static_cast<int>(priv_nontuples_.size()); }
  bool OnlyTupleFilters() const noexcept { return priv_OnlyTupleFilters_; }

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;

private:
  // Files a filter in the lookup or in the list.
  void EnterFilter(const tFrameFilter& Filter);
  void ChooseParseMode() noexcept;
  // The label of the first filter that matches the parsed frame; null when none does.
  const std::string* MatchingLabel(const tParseMaster& Parse);
  // One filter against the frame, part by part, with a debug line per part.
  bool FrameMatchesFilterLogged(const tFrameFilter& Filter) const;

  tFilterSet priv_filterlist_;
  // Label of the first filter of each flow.
  std::unordered_map<tFlowTupleKey, std::string, tFlowTupleKeyHash> priv_tuplelist_;
  std::vector<tFrameFilter> priv_nontuples_;
  bool priv_OnlyTupleFilters_ = false;
  bool priv_autolimitparser_ = true;
  bool priv_emptylistacceptall_;
  tParseProcessMode priv_parsemode_ = ppmParseAll;
  tFilterStatistics priv_statistics_;
  // What the filters see of the current frame; kept to reuse its room.
  tFilterFrameView view_;
};

}  // namespace vvd
