// Conversation tables of a damaged intelligence database: rows of the nine tables filled with
// values taken from the input (integers of any size, texts of any bytes, addresses, date-times,
// NULL) are loaded. The load either succeeds or raises our own error; what it loaded, stored
// and loaded again gives the same records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "database/sqlite.h"
#include "storage/conversation_database.h"
#include "storage/intel_db_schema.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::array<const char*, 9> kTables = {"MACEndpoints",      "MACConversations", "IPv4Endpoints",
                                                "IPv4Conversations", "IPv6Endpoints",    "IPv6Conversations",
                                                "TCPConversations",  "UDPConversations", "NameResolution"};

// Texts a valid row would hold, so that inputs reach beyond the first column's checks.
constexpr std::array<std::string_view, 16> kTexts = {
    "10.0.0.1",      "192.0.2.7",     "2001:db8::1",        "fe80::1",  "00:11:22:33:44:55", "aa:bb:cc:dd:ee:ff",
    "0,2",           "1/0;3/1",       "2024-05-01 10:00:00.000", "www.example.org", "",   "0.0.0.0",
    "::",            "1.2.3.4/8",     "0",                  "x"};

// The input read from the front.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::int64_t int64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | byte();
    return static_cast<std::int64_t>(value);
  }
  std::string text() {
    const std::size_t length = std::min<std::size_t>(byte() % 40, size);
    std::string out(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return out;
  }
};

struct Fixture {
  db::Connection database{std::string(db::Connection::kMemory)};
  std::array<std::vector<std::string>, kTables.size()> columns;  // without "id"

  Fixture() {
    CreateIntelDBStructure(database);
    database.execute("INSERT INTO filelist (filename,filepath,filesize) VALUES ('a.pcap','/f/',100);");
    for (std::size_t t = 0; t < kTables.size(); ++t) {
      db::Statement query = database.prepare(std::string("SELECT * FROM ") + kTables[t] + " LIMIT 0;");
      for (int i = 0; i < query.columnCount(); ++i)
        if (query.columnName(i) != "id") columns[t].push_back(query.columnName(i));
    }
  }
};

std::size_t RecordCount(const tConversationStorage& s) {
  return s.MACEndpoints().size() + s.MACConversations().size() + s.IPv4Endpoints().size() +
         s.IPv4Conversations().size() + s.IPv6Endpoints().size() + s.IPv6Conversations().size() +
         s.TCPConversations().size() + s.UDPConversations().size() + s.NameResolutions().size();
}

bool Load(tConversationStorage& storage, db::Connection& database) {
  return LoadConversationsFromDatabase(storage, database, "/f/a.pcap", 100, DateTime{}, tFrameTimeStamp{},
                                       tFrameTimeStamp{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  db::Connection& database = fixture.database;
  db::Transaction scope(database);  // rolled back: every input starts from empty tables
  Input input{data, size};
  for (int rows = 0; input.size > 0 && rows < 64; ++rows) {
    const std::size_t table = input.byte() % kTables.size();
    const std::vector<std::string>& columns = fixture.columns[table];
    std::string names;
    std::string values;
    for (const std::string& column : columns) {
      names += (names.empty() ? "" : ",") + column;
      values += (values.empty() ? ":" : ",:") + column;
    }
    db::Statement insert =
        database.prepare(std::string("INSERT INTO ") + kTables[table] + " (" + names + ") VALUES (" + values + ")");
    for (const std::string& column : columns) {
      if (column == "fileid") {
        insert.bind(column, std::int64_t{1});
        continue;
      }
      const std::uint8_t kind = input.byte();
      switch (kind % 6) {
        case 0: insert.bindNull(column); break;
        case 1: insert.bind(column, input.int64()); break;
        case 2: insert.bind(column, static_cast<std::int64_t>(static_cast<std::int8_t>(input.byte()))); break;
        case 3: insert.bind(column, input.text()); break;
        case 4: insert.bind(column, kTexts[input.byte() % kTexts.size()]); break;
        default: insert.bind(column, static_cast<std::int64_t>(input.byte()) * (kind >> 3)); break;
      }
    }
    insert.execute();
  }

  tConversationStorage loaded("a.pcap");
  try {
    Check(Load(loaded, database));
  } catch (const Error&) {
    return 0;  // a damaged row, named in the message
  }
  // What loaded stores and loads back alike.
  Check(StoreConversationsToDatabase(loaded, database, "/f/a.pcap", 100, DateTime{}, tFrameTimeStamp{},
                                     tFrameTimeStamp{}));
  tConversationStorage again("a.pcap");
  Check(Load(again, database));
  Check(RecordCount(again) == RecordCount(loaded));
  Check(again.TCPConversations().size() == loaded.TCPConversations().size());
  Check(again.NameResolutions().size() == loaded.NameResolutions().size());
  return 0;
}
