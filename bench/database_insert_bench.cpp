// Batch inserts as a scan stores them: one transaction, one prepared statement, a row of
// about twenty values bound by name per insert. Compared with the same rows through the
// SQLite C API bound by position, the least any layer can cost.
#include <sqlite3.h>

#include <string>

#include <benchmark/benchmark.h>

#include "database/sqlite.h"

namespace {

// Times 20,000 inserts into a fresh in-memory database, once through the vvd::db classes and once
// through bare SQLite calls. Both benchmarks share this table, the insert text and the row count,
// and bind matching values, so the gap between them shows what the layer costs. Opening, creating
// the table, preparing, committing and closing lie inside the timed loop in both, spread over the
// rows of an iteration.
constexpr const char* kTable =
    "CREATE TABLE conv (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, fileid INTEGER, SourceIP VARCHAR,"
    " SourcePort INTEGER, DestinationIP VARCHAR, DestinationPort INTEGER, FramesSrcToDst INTEGER,"
    " FramesDstToSrc INTEGER, BytesSrcToDst INTEGER, BytesDstToSrc INTEGER, FirstFrame BIGINT, LastFrame BIGINT,"
    " FirstFrameOffset BIGINT, LastFrameOffset BIGINT, FirstFrameTime DATETIME, FirstFrameTimeNano INTEGER,"
    " LastFrameTime DATETIME, LastFrameTimeNano INTEGER, SynFlagSeen BOOL, Attributes INTEGER, MiscInfo VARCHAR);";
// The order of the placeholders sets the positions 1 to 20 that RawApiBatchInsert binds by:
// :fileid is 1, :LastFrameTime is 16, :MiscInfo is 20. Moving one means renumbering there, while
// LayerBatchInsert binds by name. The id column is left out, so SQLite assigns it.
constexpr const char* kInsert =
    "INSERT INTO conv (fileid,SourceIP,SourcePort,DestinationIP,DestinationPort,FramesSrcToDst,FramesDstToSrc,"
    "BytesSrcToDst,BytesDstToSrc,FirstFrame,LastFrame,FirstFrameOffset,LastFrameOffset,FirstFrameTime,"
    "FirstFrameTimeNano,LastFrameTime,LastFrameTimeNano,SynFlagSeen,Attributes,MiscInfo) VALUES (:fileid,:SourceIP,"
    ":SourcePort,:DestinationIP,:DestinationPort,:FramesSrcToDst,:FramesDstToSrc,:BytesSrcToDst,:BytesDstToSrc,"
    ":FirstFrame,:LastFrame,:FirstFrameOffset,:LastFrameOffset,:FirstFrameTime,:FirstFrameTimeNano,:LastFrameTime,"
    ":LastFrameTimeNano,:SynFlagSeen,:Attributes,:MiscInfo);";
constexpr int kRows = 20'000;

void LayerBatchInsert(benchmark::State& state) {
  const vvd::DateTime first = vvd::MakeDateTime(2024, 5, 1, 10, 0, 0);
  for (auto _ : state) {
    vvd::db::Connection database{std::string(vvd::db::Connection::kMemory)};
    database.execute(kTable);
    vvd::db::Transaction transaction(database);
    // Locals are destroyed in reverse order, so the statement goes before the transaction and the
    // connection it was prepared on.
    vvd::db::Statement insert = database.prepare(kInsert);
    for (int i = 0; i < kRows; ++i) {
      // Source ports run from 40000 (i = 0) to 59999 (i = 19999). The products are widened to 64
      // bits first; i * 1700 reaches only 33,998,300 here, but would overflow int beyond about
      // 1.26 million rows.
      insert.bind("fileid", 1).bind("SourceIP", "192.0.2.17").bind("SourcePort", 40000 + i % 20000)
          .bind("DestinationIP", "198.51.100.200").bind("DestinationPort", 443).bind("FramesSrcToDst", i)
          .bind("FramesDstToSrc", i + 1).bind("BytesSrcToDst", std::int64_t{i} * 1500)
          .bind("BytesDstToSrc", std::int64_t{i} * 60).bind("FirstFrame", i).bind("LastFrame", i + 100)
          .bind("FirstFrameOffset", std::int64_t{i} * 1600).bind("LastFrameOffset", std::int64_t{i} * 1700)
          .bind("FirstFrameTime", first).bind("FirstFrameTimeNano", 123456789)
          .bind("LastFrameTime", vvd::DateTime{first.seconds + i}).bind("LastFrameTimeNano", 987654321)
          .bind("SynFlagSeen", true).bind("Attributes", 5).bind("MiscInfo", "");
      insert.execute();
    }
    transaction.commit();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(LayerBatchInsert)->Unit(benchmark::kMillisecond);

void RawApiBatchInsert(benchmark::State& state) {
  const vvd::DateTime first = vvd::MakeDateTime(2024, 5, 1, 10, 0, 0);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kTable, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    // Encoded once because the first time is the same for all rows; lastText moves on by one
    // second per row and is made inside the loop.
    const std::string firstText = vvd::db::EncodeDateTimeText(first);
    for (int i = 0; i < kRows; ++i) {
      const std::string lastText = vvd::db::EncodeDateTimeText(vvd::DateTime{first.seconds + i});
      sqlite3_bind_int64(insert, 1, 1);
      sqlite3_bind_text(insert, 2, "192.0.2.17", -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, 40000 + i % 20000);
      sqlite3_bind_text(insert, 4, "198.51.100.200", -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 5, 443);
      sqlite3_bind_int64(insert, 6, i);
      sqlite3_bind_int64(insert, 7, i + 1);
      sqlite3_bind_int64(insert, 8, std::int64_t{i} * 1500);
      sqlite3_bind_int64(insert, 9, std::int64_t{i} * 60);
      sqlite3_bind_int64(insert, 10, i);
      sqlite3_bind_int64(insert, 11, i + 100);
      sqlite3_bind_int64(insert, 12, std::int64_t{i} * 1600);
      sqlite3_bind_int64(insert, 13, std::int64_t{i} * 1700);
      sqlite3_bind_text(insert, 14, firstText.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 15, 123456789);
      // SQLITE_TRANSIENT makes SQLite copy the text during the call. lastText dies at the end of
      // each pass while the statement keeps its bindings, so a borrowed pointer would dangle.
      sqlite3_bind_text(insert, 16, lastText.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 17, 987654321);
      sqlite3_bind_int(insert, 18, 1);
      sqlite3_bind_int64(insert, 19, 5);
      sqlite3_bind_text(insert, 20, "", -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // A stepped statement must be reset before it can be bound again. The old values survive the
      // reset, and the next pass overwrites all 20.
      sqlite3_reset(insert);
    }
    // sqlite3_close fails with SQLITE_BUSY while a statement is still open, so the finalize has to
    // come first.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(RawApiBatchInsert)->Unit(benchmark::kMillisecond);

}  // namespace
