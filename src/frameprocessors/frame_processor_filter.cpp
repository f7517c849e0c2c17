#include "frameprocessors/frame_processor_filter.h"

#include <algorithm>
#include <string>

#include "base/log.h"

namespace vvd {

namespace {

const char* ResultText(bool value) noexcept { return value ? "True" : "False"; }

// "Frame #<index in its file><text>", built only when logging is on.
void LogFrame(const tRawFrame& Frame, const char* text) {
  log::WriteLazy(log::Level::Debug, [&] { return "Frame #" + std::to_string(Frame.FileFrameID()) + text; });
}

}  // namespace

tFrameProcessorFilter::tFrameProcessorFilter(std::string Name, bool AcceptAllOnEmptyList)
    : tFrameProcessor(std::move(Name)), priv_emptylistacceptall_(AcceptAllOnEmptyList) {}

tFrameProcessorFilter::tFrameProcessorFilter(std::string Name, const tFilterSet& FilterList, bool AcceptAllOnEmptyList)
    : tFrameProcessorFilter(std::move(Name), AcceptAllOnEmptyList) {
  SetFilterList(FilterList);
}

void tFrameProcessorFilter::SetFilterList(const tFilterSet& Value) {
  priv_filterlist_ = Value;
  priv_filterlist_.setOnAddFilterToSet({});  // the caller's handler stays the caller's
  priv_tuplelist_.clear();
  priv_nontuples_.clear();
  priv_OnlyTupleFilters_ = true;
  priv_filterlist_.forEach([this](const std::string&, const tFrameFilter& filter) { EnterFilter(filter); });
  ChooseParseMode();
}

void tFrameProcessorFilter::AddFilter(const tFrameFilter& Filter) {
  if (!priv_filterlist_.AddFilter(Filter)) return;
  EnterFilter(Filter);
  ChooseParseMode();
}

void tFrameProcessorFilter::setAutoLimitParser(bool Value) {
  priv_autolimitparser_ = Value;
  ChooseParseMode();
}

void tFrameProcessorFilter::EnterFilter(const tFrameFilter& Filter) {
  if (const auto key = TupleKeyOfFilter(Filter)) {
    priv_tuplelist_.try_emplace(*key, Filter.FilterLabel);  // the first filter of a flow wins
    return;
  }
  priv_OnlyTupleFilters_ = false;
  priv_nontuples_.push_back(Filter);
}

void tFrameProcessorFilter::ChooseParseMode() noexcept {
  if (!priv_autolimitparser_) {
    priv_parsemode_ = ppmParseAll;
    return;
  }
  int layer = 2;
  priv_filterlist_.forEach([&layer](const std::string&, const tFrameFilter& filter) {
    if (filter.PortFilter.isActive() || filter.TCPFilter.isActive())
      layer = 4;
    else if (filter.IPv4Filter.isActive() || filter.IPv6Filter.isActive() || filter.ICMPFilter.isActive())
      layer = std::max(layer, 3);
  });
  priv_parsemode_ = layer == 4 ? ppmUpToLayer4 : layer == 3 ? ppmUpToLayer3 : ppmUpToLayer2;
}

tFrameVerdict tFrameProcessorFilter::GetProcessedFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  if (priv_filterlist_.empty()) {
    if (priv_emptylistacceptall_) {
      LogFrame(frame, " passed filter processor because of emtpy list -> accept all");
      CountPassed();
      return fvPassOn;
    }
    LogFrame(frame, " discarded by filter processor because of emtpy list -> discard all");
    CountFiltered();
    return fvDrop;
  }
  ++priv_statistics_.TotalCompares;
  const std::string* label = MatchingLabel(Context.Parse(priv_parsemode_));
  if (label == nullptr) {
    ++priv_statistics_.TotalMisses;
    LogFrame(frame, " discarded by filter processor with no filter match");
    CountFiltered();
    return fvDrop;
  }
  ++priv_statistics_.TotalHits;
  frame.setFilterLabel(*label);
  LogFrame(frame, " passed filter processor by filter match");
  CountPassed();
  return fvPassOn;
}

const std::string* tFrameProcessorFilter::MatchingLabel(const tParseMaster& Parse) {
  if (!priv_tuplelist_.empty()) {
    for (const tSocketLayerEntry& layer : Parse.IPLayers()) {
      const auto key = TupleKeyOfSocketLayer(layer);
      if (!key) continue;
      const auto found = priv_tuplelist_.find(*key);
      if (found != priv_tuplelist_.end()) {
        ++priv_statistics_.TupleHits;
        return &found->second;
      }
    }
  }
  if (priv_OnlyTupleFilters_ || priv_nontuples_.empty()) return nullptr;
  view_.assign(Parse);
  const bool logging = log::IsEnabled();
  for (const tFrameFilter& filter : priv_nontuples_)
    if (logging ? FrameMatchesFilterLogged(filter) : view_.Matches(filter)) return &filter.FilterLabel;
  return nullptr;
}

bool tFrameProcessorFilter::FrameMatchesFilterLogged(const tFrameFilter& Filter) const {
  const log::MethodScope scope("tFrameProcessorFilter.FrameMatchesFilter");
  const auto part = [](const char* name, bool result) {
    log::Debug(std::string("Frame matches ") + name + " filter: " + ResultText(result));
    return result;
  };
  return view_.MatchesMACPart(Filter.MACFilter) && part("IPv4", view_.MatchesIPv4Part(Filter.IPv4Filter)) &&
         part("IPv6", view_.MatchesIPv6Part(Filter.IPv6Filter)) && part("ICMP", view_.MatchesICMPPart(Filter.ICMPFilter)) &&
         part("TCP or Port", view_.MatchesPortAndTCPParts(Filter.PortFilter, Filter.TCPFilter));
}

}  // namespace vvd
