// The anonymisation form's state, offscreen:
//   BM_ReadRecord     the record of the created form with 1,000 rows in each address list;
//                     goal < 1 ms
//   BM_ApplyRules     every page's enabling rules once; goal < 1 ms
//   BM_WriteRecord    a record written into the form (rules included); no goal, for comparison
//   BM_SaveFactoryTask  SaveSettings of the factory task to a file on disk; goal < 100 ms
//   BM_LoadFactoryTask  LoadSettings of that file into the form; goal < 100 ms
#include <benchmark/benchmark.h>

#include <QDir>
#include <filesystem>
#include <string>

#include "desktop/forms/anonymize/anon_form_state.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop_bench_main.h"

namespace vvd::desktop::anon {
namespace {

using vvd::desktop::TFormTaskAnonymize;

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

std::string FactoryTaskFile() {
  return (std::filesystem::path(QDir::tempPath().toStdString()) / "anon_form_bench_factory.task").string();
}

void BM_SaveFactoryTask(benchmark::State& bench) {
  TFormTaskAnonymize form;
  const std::string file = FactoryTaskFile();
  for (auto _ : bench) {
    if (!form.SaveSettings(file)) bench.SkipWithError(form.LastError().c_str());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveFactoryTask)->Unit(benchmark::kMillisecond);

void BM_LoadFactoryTask(benchmark::State& bench) {
  TFormTaskAnonymize form;
  const std::string file = FactoryTaskFile();
  if (!form.SaveSettings(file)) bench.SkipWithError(form.LastError().c_str());
  for (auto _ : bench) {
    if (!form.LoadSettings(file)) bench.SkipWithError(form.LastError().c_str());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadFactoryTask)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vvd::desktop::anon

int main(int argc, char** argv) { return vvd::bench::RunDesktopBenchmarks(argc, argv); }
