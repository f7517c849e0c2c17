// The extraction form with 100,000 filters: the filter list rebuilt and sorted by each column
// (goal under 1 s), the task file saved (goal under 1 s) and loaded with every filter run through
// the hook against a scanned store (goal under 2 s). Half of the filters name flows of the
// scanned capture (a generated PCAP of 50,000 UDP flows), half name nothing.
//
// Files lie in $VVD_BENCH_DIR when set, else in the temporary folder.
#include <benchmark/benchmark.h>

#include <QTreeView>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "desktop/forms/extract/task_extract_form.h"
#include "desktop_bench_main.h"
#include "file_set_scan.h"
#include "fileset/tracefile_list.h"
#include "loader/raw_frame.h"
#include "storage/conversation_storage.h"

namespace {

using namespace vvd;
using namespace vvd::desktop;

constexpr int kFilterCount = 100'000;
constexpr int kCapturedFlows = kFilterCount / 2;

std::filesystem::path BenchDir() {
  const char* dir = std::getenv("VVD_BENCH_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

std::string Address(int flow, int side) {
  return "10." + std::to_string(side) + "." + std::to_string(flow / 256 % 256) + "." + std::to_string(flow % 256);
}

void PutLE(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A PCAP file of one UDP frame per flow: 10.1.x.y:1000+ -> 10.2.x.y:53.
void WriteCapture(const std::filesystem::path& path) {
  std::string bytes;
  PutLE(bytes, 0xA1B2C3D4, 4);
  PutLE(bytes, 2, 2);
  PutLE(bytes, 4, 2);
  PutLE(bytes, 0, 4);
  PutLE(bytes, 0, 4);
  PutLE(bytes, 65535, 4);
  PutLE(bytes, 1, 4);
  for (int flow = 0; flow < kCapturedFlows; ++flow) {
    std::string frame(42, '\0');
    frame[12] = '\x08';
    frame[14] = '\x45';
    frame[16] = 0;
    frame[17] = 28;
    frame[22] = 64;
    frame[23] = 17;
    const std::uint8_t source[4] = {10, 1, static_cast<std::uint8_t>(flow / 256 % 256), static_cast<std::uint8_t>(flow % 256)};
    const std::uint8_t destination[4] = {10, 2, source[2], source[3]};
    for (int i = 0; i < 4; ++i) {
      frame[26 + static_cast<std::size_t>(i)] = static_cast<char>(source[i]);
      frame[30 + static_cast<std::size_t>(i)] = static_cast<char>(destination[i]);
    }
    const int port = 1000 + flow / 65536;
    frame[34] = static_cast<char>(port >> 8);
    frame[35] = static_cast<char>(port & 0xFF);
    frame[37] = 53;
    frame[39] = 8;
    PutLE(bytes, static_cast<std::uint32_t>(1'700'000'000 + flow), 4);
    PutLE(bytes, 0, 4);
    PutLE(bytes, 42, 4);
    PutLE(bytes, 42, 4);
    bytes += frame;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// The filters as a CSV file of socket pairs: the captured flows and as many that match nothing.
void WriteFilters(const std::filesystem::path& path) {
  std::string text;
  for (int flow = 0; flow < kCapturedFlows; ++flow)
    text += Address(flow, 1) + "," + std::to_string(1000 + flow / 65536) + "," + Address(flow, 2) + ",53\n";
  for (int flow = 0; flow < kFilterCount - kCapturedFlows; ++flow)
    text += Address(flow, 3) + ",1," + Address(flow, 4) + ",2\n";
  std::ofstream(path) << text;
}

struct Setup {
  std::filesystem::path capture = BenchDir() / "extract_form_bench.pcap";
  std::filesystem::path filters = BenchDir() / "extract_form_bench.csv";
  std::filesystem::path task = BenchDir() / "extract_form_bench.task";
  tTracefileList files;
  tConversationStorage storage;
  TFormTaskExtract form;

  Setup() {
    WriteCapture(capture);
    WriteFilters(filters);
    files.addFile(bench::CaptureEntry(capture.string()));
    if (!bench::ScannedSetUsable(files, bench::ScanFileSet(files, storage))) {
      // The hook would find no flow: every figure would come from an empty store.
      RemoveFiles();
      std::exit(1);
    }
    form.setWarningSink([](const std::string&) {});
    form.setFileList(&files);
    form.setConversationStore(&storage);
    form.ShowPage(0);
    form.WMDropFiles({filters.string()});
  }
  ~Setup() { RemoveFiles(); }
  void RemoveFiles() const {
    std::error_code ignored;
    for (const auto& path : {capture, filters, task}) std::filesystem::remove(path, ignored);
  }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Setup> shared;
Setup& Shared() {
  if (!shared) shared = std::make_unique<Setup>();
  return *shared;
}

void BM_RebuildAndSortFilterList(benchmark::State& state) {
  Setup& setup = Shared();
  if (setup.form.FilterSet().count() != kFilterCount) state.SkipWithError("filters missing");
  auto* view = setup.form.findChild<QTreeView*>("VSTFilterList");
  for (auto _ : state) {
    setup.form.RefreshFilterList();
    view->sortByColumn(static_cast<int>(state.range(0)), Qt::DescendingOrder);
  }
  state.counters["grey"] = setup.form.InvalidFilterCount();
}
BENCHMARK(BM_RebuildAndSortFilterList)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveTask(benchmark::State& state) {
  Setup& setup = Shared();
  for (auto _ : state)
    if (!setup.form.SaveSettings(setup.task.string())) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveTask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTaskWithHook(benchmark::State& state) {
  Setup& setup = Shared();
  setup.form.SaveSettings(setup.task.string());
  for (auto _ : state)
    if (!setup.form.LoadSettings(setup.task.string())) state.SkipWithError("load failed");
  state.counters["grey"] = setup.form.InvalidFilterCount();
}
BENCHMARK(BM_LoadTaskWithHook)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The shared set-up goes before the application object does.
  return vvd::bench::RunDesktopBenchmarks(argc, argv, [] { shared.reset(); });
}
