// The file list as the desktop drives it, without scanning: entries added (each file's format
// read), sorted by first-frame time (each file's first frame read once), and removed as one
// command. Costs must not grow faster than the list.
//
// Input: small PCAP files made on first use in $TMPDIR/vvd-bench/file-set/ (two frames each,
// first-frame times in the reverse order of the names, so that the sort moves every entry).
//   BM_AddAndSortEntries/N   N entries added to a new set and sorted; "anon_MB" is the growth
//                            of anonymous memory while the set holds them, "KB_per_entry" that
//                            divided by N
//   BM_RemoveAllFiles/N      every entry of a set of N removed with one RemoveFiles (the adding
//                            is not timed)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileset/tracefile_set_loader.h"

namespace vvd {
namespace {

constexpr std::int64_t kMostFiles = 20'000;

void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A little-endian microsecond PCAP file of two 60-byte Ethernet frames from the given second.
std::string SmallCapture(std::uint32_t seconds) {
  std::string out;
  Put32(out, 0xA1B2C3D4);
  Put32(out, 2 | (4u << 16));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 65535);
  Put32(out, 1);
  for (std::uint32_t frame = 0; frame < 2; ++frame) {
    Put32(out, seconds + frame);
    Put32(out, 0);
    Put32(out, 60);
    Put32(out, 60);
    std::string bytes(60, '\0');
    bytes[12] = '\x08';  // IPv4 by its Ethernet type; the rest is of no concern here
    out += bytes;
  }
  return out;
}

// "f" and the number in six digits.
std::string FileStem(std::int64_t number) {
  std::string digits = std::to_string(number);
  digits.insert(0, 6 - digits.size(), '0');
  return "f" + digits;
}

// The names of the files, made when missing.
const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "vvd-bench" / "file-set";
    std::filesystem::create_directories(dir);
    std::vector<std::string> names;
    names.reserve(kMostFiles);
    for (std::int64_t i = 0; i < kMostFiles; ++i) {
      const std::filesystem::path path = dir / (FileStem(i) + ".pcap");
      if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        out << SmallCapture(static_cast<std::uint32_t>(1'700'000'000 + (kMostFiles - i) * 10));
      }
      names.push_back(path.string());
    }
    return names;
  }();
  return files;
}

// Kilobytes of anonymous memory in use ("RssAnon:" of /proc/self/status).
double AnonymousKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::strtod(line.c_str() + 8, nullptr);
  return 0;
}

void AddAll(tTracefileSetLoader& set, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) set.AddFile(Files()[static_cast<std::size_t>(i)]);
}

void BM_AddAndSortEntries(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  Files();
  for (auto _ : state) {
    const double before = AnonymousKilobytes();
    tTracefileSetLoader set;
    AddAll(set, count);
    set.SortFilelist(stFirstFrameTime);
    const double grown = AnonymousKilobytes() - before;
    // The last file added has the earliest first frame.
    if (set.FileCount() != count || set.getFile(1).FileName() != FileStem(count - 1) + ".pcap") {
      state.SkipWithError("the files were not all listed in time order");
      return;
    }
    state.counters["anon_MB"] = grown / 1024;
    state.counters["KB_per_entry"] = grown / static_cast<double>(count);
  }
  state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_AddAndSortEntries)->Arg(5'000)->Arg(kMostFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RemoveAllFiles(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  const std::vector<std::string> names(Files().begin(), Files().begin() + count);
  for (auto _ : state) {
    state.PauseTiming();
    tTracefileSetLoader set;
    AddAll(set, count);
    state.ResumeTiming();
    set.RemoveFiles(names);
    if (set.FileCount() != 0) {
      state.SkipWithError("files left");
      return;
    }
  }
  state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_RemoveAllFiles)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vvd
