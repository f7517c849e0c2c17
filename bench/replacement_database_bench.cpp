// The replacement database as a run grows: every new address is looked up (a miss), checked
// against the replacements used so far and stored, as the replacement manager does for each
// address it randomises. The "per_pair" column must not grow with the number of pairs (the
// "already used?" questions are answered from memory, the lookups by index). Arguments: the
// number of pairs and 1 for a disk file, 0 for an in-memory database. The last benchmark asks
// the used-replacement question by SQL on the unindexed column, as a plain query would, to show
// the cost that the sets in memory avoid (fewer pairs: it grows with the table).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "anonymization/replacement_database.h"
#include "database/sqlite.h"

namespace vvd {
namespace {

std::string BenchFile() {
  const auto folder = std::filesystem::temp_directory_path() / "vvd-bench";
  std::filesystem::create_directories(folder);
  return (folder / "replacement_bench.rdb").string();
}

tAnonymizeParameters Parameters(bool disk) {
  tAnonymizeParameters p;
  p.ReplacementDBUseDiskFile = disk;
  p.ReplacementDBKeepDiskFile = false;
  return p;
}

// A bijective scramble so that originals and replacements are spread like real addresses.
std::uint32_t Scramble(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

void BM_NewIPv4Pairs(benchmark::State& state) {
  const auto pairs = static_cast<std::uint32_t>(state.range(0));
  const bool disk = state.range(1) != 0;
  for (auto _ : state) {
    tReplacementDatabase database(BenchFile(), Parameters(disk));
    for (std::uint32_t i = 0; i < pairs; ++i) {
      const tIPv4Address original{Scramble(i), 32};
      benchmark::DoNotOptimize(database.FindIPv4(original));
      tIPv4Address replacement{Scramble(i ^ 0x5A5A5A5Au), 32};
      benchmark::DoNotOptimize(database.IsIPv4ReplacementUsed(replacement));
      database.AddIPv4Pair(original, replacement);
    }
    database.Close();
  }
  state.counters["per_pair"] = benchmark::Counter(static_cast<double>(pairs) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NewIPv4Pairs)
    ->Args({100'000, 0})
    ->Args({1'000'000, 0})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_KnownIPv4Lookups(benchmark::State& state) {
  constexpr std::uint32_t kPairs = 100'000;
  tReplacementDatabase database(BenchFile(), Parameters(state.range(0) != 0));
  for (std::uint32_t i = 0; i < kPairs; ++i) database.AddIPv4Pair({Scramble(i), 32}, {Scramble(i ^ 0x5A5A5A5Au), 32});
  database.Commit();
  std::uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(database.FindIPv4({Scramble(i), 32}));
    i = (i + 1) % kPairs;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnownIPv4Lookups)->Arg(0)->Arg(1);

// The used-replacement question asked by SQL, without an index on the column.
void BM_UsedCheckBySQL(benchmark::State& state) {
  const auto pairs = static_cast<std::uint32_t>(state.range(0));
  tReplacementDatabase database(BenchFile(), Parameters(false));
  for (std::uint32_t i = 0; i < pairs; ++i) database.AddIPv4Pair({Scramble(i), 32}, {Scramble(i ^ 0x5A5A5A5Au), 32});
  database.Commit();
  db::Connection reader(std::string(db::Connection::kMemory));
  // The same rows in a plain connection to query directly.
  db::Connection copy(std::string(db::Connection::kMemory));
  copy.execute("CREATE TABLE rdb_ipv4 (originalip INTEGER NOT NULL UNIQUE, replacementip INTEGER NOT NULL);");
  {
    db::Transaction fill(copy);
    db::Statement insert = copy.prepare("INSERT INTO rdb_ipv4 (originalip,replacementip) VALUES (:o,:r);");
    for (std::uint32_t i = 0; i < pairs; ++i) insert.bind("o", Scramble(i)).bind("r", Scramble(i ^ 0x5A5A5A5Au)).execute();
    fill.commit();
  }
  db::Statement used = copy.prepare("SELECT replacementip FROM rdb_ipv4 WHERE replacementip=:replacementip;");
  std::uint32_t i = 0;
  for (auto _ : state) {
    used.bind("replacementip", Scramble(i++));
    benchmark::DoNotOptimize(used.step());
    used.reset();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UsedCheckBySQL)->Arg(10'000)->Arg(100'000);

}  // namespace
}  // namespace vvd
