// What sondrel writes: the database of a real capture holds its statistics, endpoints,
// conversations, TCP sessions and names, in the schema the file list reuses; a scan again
// replaces it; merged databases hold every file once, however often they are merged.
//
// Captures come from the corpus, chosen by what an independent reader saw in them (the
// expected/ protocol lists), so the test runs on any folder of captures laid out alike.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base_records.h"
#include "database/connection.h"
#include "database/statement.h"
#include "fileset/tracefile_entry.h"
#include "loader/capture_frame_walk.h"
#include "loader/loader_factory.h"
#include "loader/raw_frame.h"
#include "loader/trace_stats.h"
#include "storage/conversation_storage.h"
#include "storage/intel_db_files.h"
#include "storage/intel_db_schema.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

const std::string kSondrel = VVD_SONDREL_PROGRAM;
constexpr std::size_t kMaxFrames = 5'000;  // keeps the test quick

// The protocol chains an independent reader saw, one a frame; none when it has no list.
std::optional<std::vector<std::string>> ProtocolLines(const fs::path& capture) {
  const fs::path root = test::CorpusRoot();
  const fs::path list = root / "expected" / fs::relative(capture, root).concat(".protos");
  std::ifstream in(list);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first intact capture the independent reader decoded (test::DecodedIntact, in path order)
// of at most kMaxFrames frames, every one of them Ethernet, whose frames hold each of the wanted
// protocols somewhere. Ethernet, since the other reader decodes links (ARCNET, for one) whose
// traffic the conversation storage does not look into by design.
std::optional<fs::path> CaptureWith(const std::vector<std::string>& wanted, std::size_t skip = 0) {
  for (const fs::path& capture : test::CorpusCaptures(test::DecodedIntact)) {
    const auto lines = ProtocolLines(capture);
    if (!lines || lines->empty() || lines->size() > kMaxFrames) continue;
    if (!std::all_of(lines->begin(), lines->end(), [](const std::string& line) { return line.starts_with("eth:"); }))
      continue;
    bool all = true;
    for (const std::string& protocol : wanted)
      all = all && std::any_of(lines->begin(), lines->end(), [&](const std::string& line) {
              return (":" + line + ":").find(":" + protocol + ":") != std::string::npos;
            });
    if (all && skip-- == 0) return capture;
  }
  return std::nullopt;
}

// What the conversation storage makes of the capture in this process.
struct Expected {
  std::int64_t frames = 0;
  tGeneralTraceStats statistics{};
  std::map<std::string, std::int64_t> rows;  // table -> records
};

Expected ReadInProcess(const fs::path& capture) {
  Expected result;
  result.statistics.initialize();
  tConversationStorage storage;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(capture.string(), 0, cfUnknown);
  EXPECT_TRUE(loader && loader->openFile());
  if (!loader) return result;
  loader->readTraceFileheader();
  ForEachLoaderFrame(*loader, [&](const tRawFrame& frame) {
    ++result.frames;
    UpdateGeneralTraceStats(result.statistics, frame);
    storage.AddFrame(frame);
  });
  loader->closeFile();
  result.rows = {
      {"MACEndpoints", static_cast<std::int64_t>(storage.MACEndpoints().size())},
      {"MACConversations", static_cast<std::int64_t>(storage.MACConversations().size())},
      {"IPv4Endpoints", static_cast<std::int64_t>(storage.IPv4Endpoints().size())},
      {"IPv4Conversations", static_cast<std::int64_t>(storage.IPv4Conversations().size())},
      {"IPv6Endpoints", static_cast<std::int64_t>(storage.IPv6Endpoints().size())},
      {"IPv6Conversations", static_cast<std::int64_t>(storage.IPv6Conversations().size())},
      {"TCPConversations", static_cast<std::int64_t>(storage.TCPConversations().size())},
      {"UDPConversations", static_cast<std::int64_t>(storage.UDPConversations().size())},
      {"NameResolution", static_cast<std::int64_t>(storage.NameResolutions().size())},
  };
  return result;
}

std::int64_t Count(db::Connection& database, const std::string& sql) {
  db::Statement query = database.prepare(sql);
  return query.step() ? query.getInt64(0) : -1;
}

std::map<std::string, std::int64_t> RowCounts(const fs::path& path, const std::map<std::string, std::int64_t>& like) {
  db::Connection database(path.string(), db::OpenMode::ReadOnly);
  std::map<std::string, std::int64_t> result;
  for (const auto& [table, rows] : like) result[table] = Count(database, "SELECT count(*) FROM " + table + ";");
  return result;
}

// Names of the files left in the folder (temporary files would show here).
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

bool HaveSqlite3() { return ::access("/usr/bin/sqlite3", X_OK) == 0; }

class SondrelDatabases : public ::testing::Test {
protected:
  void SetUp() override {
    const auto found = CaptureWith({"tcp", "udp", "dns"});
    if (!found) GTEST_SKIP() << "no capture with TCP, UDP and DNS under " << test::CorpusRoot();
    capture_ = *found;
    expected_ = ReadInProcess(capture_);
    ASSERT_GT(expected_.frames, 0);
    ASSERT_GT(expected_.rows["TCPConversations"], 0);
  }

  // A capture with UDP other than capture_ (other frames, so another file to the database).
  std::optional<fs::path> OtherCapture() const {
    for (std::size_t skip = 0;; ++skip) {
      const auto found = CaptureWith({"udp"}, skip);
      if (!found || *found != capture_) return found;
    }
  }

  fs::path capture_;
  Expected expected_;
};

TEST_F(SondrelDatabases, ScanWritesTheFileAndEveryRecord) {
  test::TempDir dir;
  const std::string name = "capture" + capture_.extension().string();
  fs::copy_file(capture_, dir / name);
  const test::ProgramRun run = test::RunProgram(kSondrel, {"scan", name}, dir.path().string());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Scanning \"" + name + "\" (100%)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"capture.db", name}));

  EXPECT_EQ(RowCounts(dir / "capture.db", expected_.rows), expected_.rows);
  db::Connection database((dir / "capture.db").string(), db::OpenMode::ReadOnly);
  EXPECT_EQ(ReadIntelDBVersion(database), std::string(kIntelDBVersion));
  db::Statement file = database.prepare("SELECT * FROM filelist;");
  ASSERT_TRUE(file.step());
  EXPECT_EQ(file.getText("filename"), name);
  EXPECT_EQ(file.getText("filepath"), fs::canonical(dir.path()).string() + "/");
  EXPECT_EQ(file.getInt64("filesize"), static_cast<std::int64_t>(fs::file_size(capture_)));
  EXPECT_EQ(file.getDateTime("firstframetimestamp"), expected_.statistics.FirstFrameTime.datetime);
  EXPECT_EQ(file.getInt64("firstframenanoseconds"), expected_.statistics.FirstFrameTime.nanoseconds);
  EXPECT_EQ(file.getDateTime("lastframetimestamp"), expected_.statistics.LastFrameTime.datetime);
  EXPECT_EQ(file.getInt64("lastframenanoseconds"), expected_.statistics.LastFrameTime.nanoseconds);
  EXPECT_TRUE(file.getBool("fullfilescanned"));
  EXPECT_TRUE(file.getBool("conversationsscanned"));
  EXPECT_FALSE(file.step());
  EXPECT_EQ(Count(database, "SELECT framecount FROM filestatistics;"), expected_.frames);

  if (HaveSqlite3()) {
    const test::ProgramRun check =
        test::RunProgram("/usr/bin/sqlite3", {"capture.db", "PRAGMA integrity_check; SELECT count(*) FROM TCPConversations;"},
                         dir.path().string());
    EXPECT_EQ(check.out, "ok\n" + std::to_string(expected_.rows["TCPConversations"]) + "\n");
  }
}

TEST_F(SondrelDatabases, ScanningAgainReplacesTheDatabase) {
  test::TempDir dir;
  fs::copy_file(capture_, dir / "a.pcap");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const test::ProgramRun run = test::RunProgram(kSondrel, {"scan", "a.pcap"}, dir.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RowCounts(dir / "a.db", expected_.rows), expected_.rows);
    EXPECT_EQ(FileNames(dir.path()), (std::vector<std::string>{"a.db", "a.pcap"}));
  }
}

// The file list finds everything in a database sondrel wrote and does not read the capture,
// also when the capture's name has capitals (the row stores it in lower case).
TEST_F(SondrelDatabases, TheFileListReusesTheDatabase) {
  test::TempDir dir;
  const fs::path path = dir / "Trace_A.pcap";
  fs::copy_file(capture_, path);
  ASSERT_EQ(test::RunProgram(kSondrel, {"scan", "Trace_A.pcap"}, dir.path().string()).exitCode, 0);
  {
    db::Connection database((dir / "Trace_A.db").string(), db::OpenMode::ReadOnly);
    EXPECT_EQ(Count(database, "SELECT count(*) FROM filelist WHERE filename='trace_a.pcap';"), 1);
  }
  tIntelDBParameters parameters;
  const std::string perDirectory = IntelDBFileNameFor(path.string(), parameters);
  fs::rename(dir / "Trace_A.db", perDirectory);

  tTracefileEntry entry(path.string(), parameters, 0);
  bool fullRead = false;
  entry.setOnStartScanOfFile([&](tTracefileEntry&, tProcessingStatus status) {
    if (status == psScanningBasics) fullRead = true;
  });
  entry.ReadFileDetails();
  EXPECT_FALSE(fullRead);
  EXPECT_TRUE(entry.PacketStatisticsRead());
  EXPECT_TRUE(entry.ConversationsScanned());
  EXPECT_EQ(entry.GeneralStatistics().FrameCount, expected_.frames);
  EXPECT_EQ(static_cast<std::int64_t>(entry.ConversationStore().TCPConversations().size()),
            expected_.rows["TCPConversations"]);
  EXPECT_EQ(static_cast<std::int64_t>(entry.ConversationStore().IPv4Endpoints().size()), expected_.rows["IPv4Endpoints"]);
}

// A wildcard scan of a tree with /m merges it; merging again changes nothing; the merged
// database itself is found among the databases and skipped; a foreign ".db" is reported and
// the merge goes on.
TEST_F(SondrelDatabases, MergeHoldsEveryFileOnce) {
  const auto second = CaptureWith({"udp"}, 1);
  if (!second) GTEST_SKIP() << "no second capture with UDP";
  const Expected other = ReadInProcess(*second);
  test::TempDir dir;
  fs::copy_file(capture_, dir / "a.pcap");
  dir.writeFile("sub/b.pcap", test::ReadFileBytes(*second));
  dir.writeFile("notes.txt", "not a capture");

  const test::ProgramRun scan = test::RunProgram(kSondrel, {"scan", "*.pcap", "/r", "/m"}, dir.path().string());
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  const std::string merged = fs::canonical(dir.path()).string() + "/.pcapintel.db";
  EXPECT_EQ(scan.out, "Scanning 2 files...\nScanning \"a.pcap\" (100%)\nScanning \"sub/b.pcap\" (100%)\n"
                      "Merging 2 DB files into \"" + merged + "\" (100%)\n");
  EXPECT_EQ(scan.err, "");

  std::map<std::string, std::int64_t> sum = expected_.rows;
  for (const auto& [table, rows] : other.rows) sum[table] += rows;
  EXPECT_EQ(RowCounts(dir / ".pcapintel.db", sum), sum);

  dir.writeFile("other.db", "some other program's file");
  const test::ProgramRun again = test::RunProgram(kSondrel, {"merge"}, dir.path().string());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "Merging 4 DB files into \"" + merged + "\"\nMerging 4 DB files into \"" + merged +
                           "\" (100%)\n");
  EXPECT_EQ(again.err, "Warning: not an intelligence database; skipped. File: \"" + fs::canonical(dir.path()).string() +
                           "/other.db\"\n");
  EXPECT_EQ(RowCounts(dir / ".pcapintel.db", sum), sum);
  db::Connection database((dir / ".pcapintel.db").string(), db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(database, "SELECT count(*) FROM filelist;"), 2);
  EXPECT_EQ(Count(database, "SELECT sum(framecount) FROM filestatistics;"), expected_.frames + other.frames);

  // Under another name, into another folder's database; the sources stay as they were.
  const std::string before = test::ReadFileBytes(dir / "a.db");
  const test::ProgramRun named = test::RunProgram(kSondrel, {"merge", "sub", "/d", "b-only.db"}, dir.path().string());
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, "Merging 1 DB files into \"sub/b-only.db\" (100%)\n");
  EXPECT_EQ(RowCounts(dir / "sub/b-only.db", other.rows), other.rows);
  EXPECT_EQ(test::ReadFileBytes(dir / "a.db"), before);
}

// Captures of one name in different folders are different files: the merged database keeps
// each of them.
TEST_F(SondrelDatabases, MergeKeepsFilesOfOneNameFromEveryFolder) {
  const auto second = OtherCapture();
  if (!second) GTEST_SKIP() << "no second capture with UDP";
  const Expected other = ReadInProcess(*second);
  test::TempDir dir;
  dir.writeFile("day1/trace.pcap", test::ReadFileBytes(capture_));
  dir.writeFile("day2/trace.pcap", test::ReadFileBytes(*second));
  const test::ProgramRun scan = test::RunProgram(kSondrel, {"scan", "*.pcap", "/r", "/m"}, dir.path().string());
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_EQ(scan.err, "");
  std::map<std::string, std::int64_t> sum = expected_.rows;
  for (const auto& [table, rows] : other.rows) sum[table] += rows;
  EXPECT_EQ(RowCounts(dir / ".pcapintel.db", sum), sum);
  db::Connection database((dir / ".pcapintel.db").string(), db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(database, "SELECT count(*) FROM filelist WHERE filename='trace.pcap';"), 2);
  EXPECT_EQ(Count(database, "SELECT sum(framecount) FROM filestatistics;"), expected_.frames + other.frames);
}

// Two captures of one folder whose names differ only in letter case share one row of a
// merged database: the merge says so and keeps the one merged last.
TEST_F(SondrelDatabases, MergeReportsNamesThatDifferOnlyInLetterCase) {
  const auto second = OtherCapture();
  if (!second) GTEST_SKIP() << "no second capture with UDP";
  test::TempDir dir;
  dir.writeFile("Trace.pcap", test::ReadFileBytes(capture_));
  dir.writeFile("trace.pcap", test::ReadFileBytes(*second));
  const test::ProgramRun scan = test::RunProgram(kSondrel, {"scan", "*.pcap", "/m"}, dir.path().string());
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.err.find("\" replaces another file of that name (letter case aside) merged before; the merged "
                          "database keeps this one. File: \""),
            std::string::npos)
      << scan.err;
  db::Connection database((dir / ".pcapintel.db").string(), db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(database, "SELECT count(*) FROM filelist;"), 1);
}

}  // namespace
}  // namespace vvd
