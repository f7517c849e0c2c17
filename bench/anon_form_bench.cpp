// The anonymisation form's state, offscreen:
//   BM_ReadRecord     the record of the created form with 1,000 rows in each address list;
//                     goal < 1 ms
//   BM_ApplyRules     every page's enabling rules once; goal < 1 ms
//   BM_WriteRecord    a record written into the form (rules included); no goal, for comparison
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

#include "desktop/forms/anonymize/anon_form_state.h"

namespace vvd::desktop::anon {
namespace {

AnonFormState TaskWithLists() {
  AnonFormState state = DesignedAnonFormState();
  state.at("CheckboxEthernetActionReplaceByList").Checked = true;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    tIPv4ReplacementNode row;
    row.Original.ValueAsLong = 0x0A000000u + i;
    row.Replacement.ValueAsLong = 0xC0000200u + i;
    state.Lists.IPv4Address.push_back(row);
    tMACReplacementNode mac;
    mac.Original.RangeBytes[5] = static_cast<std::uint8_t>(i);
    state.Lists.MAC.push_back(mac);
  }
  applyRules(state);
  return state;
}

void BM_ReadRecord(benchmark::State& bench) {
  const AnonFormState state = TaskWithLists();
  for (auto _ : bench) benchmark::DoNotOptimize(readRecord(state));
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMicrosecond);

void BM_ApplyRules(benchmark::State& bench) {
  AnonFormState state = TaskWithLists();
  for (auto _ : bench) {
    applyRules(state);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApplyRules)->Unit(benchmark::kMicrosecond);

void BM_WriteRecord(benchmark::State& bench) {
  AnonFormState state = TaskWithLists();
  const tAnonymizeParameters record = readRecord(state);
  for (auto _ : bench) {
    writeRecord(record, state);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vvd::desktop::anon

int main(int argc, char** argv) {
  // The form's pieces live in the desktop library; no screen is needed.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
