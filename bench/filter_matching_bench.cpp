// Filters: matching real frames against a list of filters tried one by one, reading filters
// from their JSON text, and filing them in a set.
//
// Input: the capture named by VVD_BENCH_CAPTURE (default /tmp/large/large.pcap, which
// ../shared/corpus/make-large.sh builds); its first 50,000 frames are held in memory.
//   BM_ParseAndView     each frame parsed up to layer 4 and its filter view built, in frames per
//                       second (the parse is the chain's; the view is the filters' own cost)
//   BM_MatchFilters/N   N filters tried on views built beforehand (host, MAC and port filters
//                       made from the capture's own addresses, tried until one matches)
//   BM_TupleLookup      the flow of each socket layer looked up among 10,000 conversation
//                       filters (the capture's own flows), as the filter stage does
//   BM_ReadFilterText   one conversation filter read from its task-file text
//   BM_FilterSetAdd     10,000 conversation filters filed in a set
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture_frames.h"
#include "filters/filter_set.h"
#include "filters/frame_matching.h"
#include "filters/tuple_key.h"
#include "parser/parse_master.h"

namespace vvd {
namespace {

using bench::HaveFrames;

const bench::HeldFrames& FramesInMemory() { return bench::FramesInMemory<50'000>(); }

// count filters from the addresses of frames spread over the capture: IPv4 hosts, MAC
// addresses and TCP/UDP ports in turn.
std::vector<tFrameFilter> FiltersFromFrames(const std::vector<std::unique_ptr<tRawFrame>>& frames, int count) {
  std::vector<tFrameFilter> filters;
  tParseMaster parse;
  for (std::size_t i = 0; filters.size() < static_cast<std::size_t>(count) && i < frames.size(); i += 97) {
    parse.parseFrame(*frames[i], ppmParseAll);
    tFrameFilter filter;
    switch (filters.size() % 3) {
      case 0:
        if (parse.FirstIPLayerVersion() != 4) continue;
        filter.IPv4Filter.initialize(parse.IPv4SocketPair().IPAddressPair());
        break;
      case 1:
        filter.MACFilter.AddressFilterType = ftSingle;
        filter.MACFilter.AddressScope = fsSource;
        filter.MACFilter.SourceAddress = parse.MACAddressPair().Source;
        break;
      default:
        if (parse.FirstIPLayerVersion() != 4) continue;
        filter.PortFilter.initialize(parse.IPv4SocketPair(), l4TCPUDP);
        break;
    }
    filters.push_back(filter);
  }
  return filters;
}

void BM_ParseAndView(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (!HaveFrames(state, frames)) return;
  tParseMaster parse;
  tFilterFrameView view;
  std::int64_t count = 0;
  for (auto _ : state) {
    for (const auto& frame : frames) {
      parse.parseFrame(*frame, ppmUpToLayer4);
      view.assign(parse);
      benchmark::DoNotOptimize(view);
    }
    count += static_cast<std::int64_t>(frames.size());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAndView)->Unit(benchmark::kMillisecond);

void BM_MatchFilters(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (!HaveFrames(state, frames)) return;
  const std::vector<tFrameFilter> filters = FiltersFromFrames(frames, static_cast<int>(state.range(0)));
  std::vector<tFilterFrameView> views(frames.size());
  {
    tParseMaster parse;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      parse.parseFrame(*frames[i], ppmUpToLayer4);
      views[i].assign(parse);
    }
  }
  std::int64_t count = 0;
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const auto& view : views) {
      for (const tFrameFilter& filter : filters)
        if (view.Matches(filter)) {
          ++hits;
          break;
        }
    }
    count += static_cast<std::int64_t>(views.size());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(count);
  state.counters["filters"] = static_cast<double>(filters.size());
}
BENCHMARK(BM_MatchFilters)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_TupleLookup(benchmark::State& state) {
  const auto& frames = FramesInMemory();
  if (!HaveFrames(state, frames)) return;
  std::vector<std::unique_ptr<tParseMaster>> parses;
  std::unordered_map<tFlowTupleKey, std::string, tFlowTupleKeyHash> lookup;
  tParseMaster scan;
  for (const auto& frame : frames) {
    scan.parseFrame(*frame, ppmUpToLayer4);
    for (const auto& layer : scan.IPLayers())
      if (const auto key = TupleKeyOfSocketLayer(layer); key && lookup.size() < 10'000) lookup.try_emplace(*key, "flow");
  }
  // Parses held (about 12 KB each): the first 10,000 frames.
  for (std::size_t i = 0; i < frames.size() && i < 10'000; ++i)
    parses.push_back(std::make_unique<tParseMaster>(*frames[i], ppmUpToLayer4));
  std::int64_t count = 0;
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const auto& parse : parses) {
      for (const auto& layer : parse->IPLayers()) {
        const auto key = TupleKeyOfSocketLayer(layer);
        if (key && lookup.find(*key) != lookup.end()) {
          ++hits;
          break;
        }
      }
    }
    count += static_cast<std::int64_t>(parses.size());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(count);
  state.counters["flows"] = static_cast<double>(lookup.size());
}
BENCHMARK(BM_TupleLookup)->Unit(benchmark::kMillisecond);

tFrameFilter ConversationFilter(std::uint32_t n) {
  tFrameFilter filter;
  filter.IPv4Filter.AddressFilterType = ftSingle;
  filter.IPv4Filter.AddressScope = fsBoth;
  filter.IPv4Filter.SourceAddress.ValueAsLong = 0x0A000000u + n;
  filter.IPv4Filter.DestinationAddress.ValueAsLong = 0xC0A80001u;
  filter.PortFilter.Layer4Protocol = l4TCP;
  filter.PortFilter.PortFilterType = ftSingle;
  filter.PortFilter.PortScope = fsBoth;
  filter.PortFilter.SourcePort = static_cast<std::int32_t>(1024 + n % 60'000);
  filter.PortFilter.DestinationPort = 443;
  filter.FilterLabel = "conversation " + std::to_string(n);
  return filter;
}

void BM_ReadFilterText(benchmark::State& state) {
  const std::string text = ConversationFilter(7).toJSONText(true);
  tFrameFilter filter;
  for (auto _ : state) {
    filter.initialize(text);
    benchmark::DoNotOptimize(filter.PortFilter.SourcePort);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFilterText);

void BM_FilterSetAdd(benchmark::State& state) {
  std::vector<tFrameFilter> filters;
  for (std::uint32_t n = 0; n < 10'000; ++n) filters.push_back(ConversationFilter(n));
  for (auto _ : state) {
    tFilterSet set;
    for (const auto& filter : filters) set.AddFilter(filter);
    benchmark::DoNotOptimize(set.count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(filters.size()));
}
BENCHMARK(BM_FilterSetAdd)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd
