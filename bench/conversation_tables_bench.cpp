// Storing and loading the conversation tables of one capture file, with the database on disk
// (the scan's end and a second look at a scanned file).
//
// Input: the capture named by VVD_BENCH_CAPTURE (default /tmp/large/large.pcap, which
// ../shared/corpus/make-large.sh builds), scanned once into a storage before the timing.
//   BM_StoreConversations  the storage's records written to a database file on disk (one
//                          transaction; the rows of the previous run replaced)
//   BM_LoadConversations   the same rows read back into an empty storage
// The "records" counter gives the number of records (rows) of the nine tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database/sqlite.h"
#include "loader/loader_factory.h"
#include "platform/file_info.h"
#include "storage/conversation_database.h"
#include "storage/intel_db_schema.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

std::string CapturePath() {
  const char* path = std::getenv("VVD_BENCH_CAPTURE");
  return path != nullptr ? path : "/tmp/large/large.pcap";
}

std::size_t RecordCount(const tConversationStorage& storage) {
  return storage.MACEndpoints().size() + storage.MACConversations().size() + storage.IPv4Endpoints().size() +
         storage.IPv4Conversations().size() + storage.IPv6Endpoints().size() + storage.IPv6Conversations().size() +
         storage.TCPConversations().size() + storage.UDPConversations().size() + storage.NameResolutions().size();
}

// The capture scanned once; null when it cannot be read.
tConversationStorage* ScannedStorage() {
  static const std::unique_ptr<tConversationStorage> storage = []() -> std::unique_ptr<tConversationStorage> {
    const std::string path = CapturePath();
    if (!fs::is_regular_file(path)) return nullptr;
    std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 1, cfUnknown);
    if (!loader || !loader->openFile()) return nullptr;
    auto result = std::make_unique<tConversationStorage>(path);
    result->setCurrentFileIndex(1);
    loader->readTraceFileheader();
    while (!loader->isEOF()) {
      loader->readBatchFromDisk();
      if (loader->FramesAvailable() == 0) break;
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i)
        if (const tRawFrame* frame = loader->peekRawFrame(i)) result->AddFrame(*frame);
    }
    return result;
  }();
  return storage.get();
}

// A database file on disk with one "filelist" row for the capture.
struct DiskDatabase {
  fs::path file = fs::temp_directory_path() / "vvd_conversation_tables_bench.db";
  std::unique_ptr<db::Connection> connection;

  DiskDatabase() {
    fs::remove(file);
    connection = std::make_unique<db::Connection>(file.string());
    CreateIntelDBStructure(*connection);
    db::Statement insert = connection->prepare(
        "INSERT INTO filelist (filename,filepath,filesize,filedate) VALUES (:filename,:filepath,:filesize,:filedate);");
    insert.bind("filename", fs::path(CapturePath()).filename().string())
        .bind("filepath", fs::path(CapturePath()).parent_path().string() + "/")
        .bind("filesize", Size())
        .bind("filedate", DateTime{});
    insert.execute();
  }
  ~DiskDatabase() {
    connection.reset();
    fs::remove(file);
  }
  static std::int64_t Size() { return static_cast<std::int64_t>(fs::file_size(CapturePath())); }
};

void BM_StoreConversations(benchmark::State& state) {
  tConversationStorage* storage = ScannedStorage();
  if (storage == nullptr) {
    state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
    return;
  }
  DiskDatabase database;
  for (auto _ : state) {
    if (!StoreConversationsToDatabase(*storage, *database.connection, CapturePath(), DiskDatabase::Size(), DateTime{},
                                      tFrameTimeStamp{}, tFrameTimeStamp{})) {
      state.SkipWithError("the file row was not accepted");
      return;
    }
  }
  state.counters["records"] = static_cast<double>(RecordCount(*storage));
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(RecordCount(*storage)) *
                                                           static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreConversations)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadConversations(benchmark::State& state) {
  tConversationStorage* storage = ScannedStorage();
  if (storage == nullptr) {
    state.SkipWithError("no capture: set VVD_BENCH_CAPTURE or run ../shared/corpus/make-large.sh");
    return;
  }
  DiskDatabase database;
  StoreConversationsToDatabase(*storage, *database.connection, CapturePath(), DiskDatabase::Size(), DateTime{},
                               tFrameTimeStamp{}, tFrameTimeStamp{});
  std::size_t records = 0;
  for (auto _ : state) {
    tConversationStorage loaded(CapturePath());
    LoadConversationsFromDatabase(loaded, *database.connection, CapturePath(), DiskDatabase::Size(), DateTime{},
                                  tFrameTimeStamp{}, tFrameTimeStamp{});
    records = RecordCount(loaded);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_LoadConversations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vvd
