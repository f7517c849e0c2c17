// The databases sondrel writes of real captures count the endpoints and conversations an
// independent reader counts:
//   tshark -n -q -z conv,tcp -z conv,udp -z conv,ip -z endpoints,ip
// (distinct address pairs, socket pairs and addresses; tshark may list one socket pair on
// several lines when a port is used again).
//
// Captures are chosen by what they hold, never by their names, so the test runs on any captures:
// intact ones (test::DecodedIntact) whose every frame the independent reader saw as Ethernet, one
// IPv4 header and TCP or UDP, of kMinFrames to kMaxFrames frames, taken in path order (kFiles of them; VVD_SONDREL_CORPUS_FILES=all takes every such file).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/statement.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

const std::string kSondrel = VVD_SONDREL_PROGRAM;
constexpr std::size_t kFiles = 6;
constexpr std::size_t kMinFrames = 20;
constexpr std::size_t kMaxFrames = 20'000;

// True when every frame's chain is Ethernet, IPv4 and TCP or UDP with no second IP layer.
bool PlainIPv4(const fs::path& capture) {
  const fs::path root = test::CorpusRoot();
  std::ifstream in(root / "expected" / fs::relative(capture, root).concat(".protos"));
  if (!in) return false;
  std::size_t frames = 0;
  for (std::string line; std::getline(in, line);) {
    if (++frames > kMaxFrames) return false;
    const bool tcp = line.starts_with("eth:ethertype:ip:tcp");
    const bool udp = line.starts_with("eth:ethertype:ip:udp");
    if (!tcp && !udp) return false;
    const std::string rest = line.substr(std::string("eth:ethertype:ip:").size()) + ":";
    for (const char* inner : {":ip:", ":ipv6:", ":icmp", ":eth:", ":ip.", ":vlan"})
      if (rest.find(inner) != std::string::npos) return false;
  }
  return frames >= kMinFrames;
}

// The blocks of tshark's statistics output: title -> distinct keys of its lines.
struct Counts {
  std::set<std::string> tcp, udp, ipPairs, ipAddresses;
};

// The unordered pair "a <-> b" as one key.
std::string PairKey(const std::string& a, const std::string& b) { return a < b ? a + "|" + b : b + "|" + a; }

Counts ReadTshark(const std::string& output) {
  Counts counts;
  std::istringstream in(output);
  std::string title;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("=====")) {
      title.clear();
      continue;
    }
    if (title.empty()) {
      title = line;
      continue;
    }
    std::istringstream fields(line);
    std::string first, arrow, second;
    fields >> first;
    if (first.empty() || !std::isdigit(static_cast<unsigned char>(first[0]))) continue;  // headers
    if (title == "IPv4 Endpoints") {
      counts.ipAddresses.insert(first);
      continue;
    }
    fields >> arrow >> second;
    if (arrow != "<->") continue;
    if (title == "TCP Conversations") counts.tcp.insert(PairKey(first, second));
    if (title == "UDP Conversations") counts.udp.insert(PairKey(first, second));
    if (title == "IPv4 Conversations") counts.ipPairs.insert(PairKey(first, second));
  }
  return counts;
}

std::int64_t Rows(db::Connection& database, const std::string& table) {
  db::Statement query = database.prepare("SELECT count(*) FROM " + table + ";");
  return query.step() ? query.getInt64(0) : -1;
}

TEST(SondrelCorpus, CountsAgreeWithAnIndependentReader) {
  if (::access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed";
  const char* all = std::getenv("VVD_SONDREL_CORPUS_FILES");
  const std::size_t wanted = all != nullptr && std::string(all) == "all" ? SIZE_MAX : kFiles;
  std::vector<fs::path> captures;
  for (const fs::path& capture : test::CorpusCaptures(test::DecodedIntact)) {
    if (PlainIPv4(capture)) captures.push_back(capture);
    if (captures.size() == wanted) break;
  }
  if (captures.empty()) GTEST_SKIP() << "no plain IPv4 capture under " << test::CorpusRoot();
  for (const fs::path& capture : captures) {
    SCOPED_TRACE(capture.string());
    test::TempDir dir;
    const std::string name = "c" + capture.extension().string();
    fs::copy_file(capture, dir / name);
    const test::ProgramRun scan = test::RunProgram(kSondrel, {"scan", name}, dir.path().string());
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    const test::ProgramRun tshark = test::RunProgram(
        "/usr/bin/tshark", {"-n", "-q", "-r", name, "-z", "conv,tcp", "-z", "conv,udp", "-z", "conv,ip", "-z", "endpoints,ip"},
        dir.path().string());
    ASSERT_EQ(tshark.exitCode, 0) << tshark.err;
    const Counts expected = ReadTshark(tshark.out);
    db::Connection database((dir / "c.db").string(), db::OpenMode::ReadOnly);
    EXPECT_EQ(Rows(database, "TCPConversations"), static_cast<std::int64_t>(expected.tcp.size()));
    EXPECT_EQ(Rows(database, "UDPConversations"), static_cast<std::int64_t>(expected.udp.size()));
    EXPECT_EQ(Rows(database, "IPv4Conversations"), static_cast<std::int64_t>(expected.ipPairs.size()));
    EXPECT_EQ(Rows(database, "IPv4Endpoints"), static_cast<std::int64_t>(expected.ipAddresses.size()));
    EXPECT_EQ(Rows(database, "IPv6Endpoints"), 0);
  }
}

}  // namespace
}  // namespace vvd
