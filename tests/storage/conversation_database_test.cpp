// The conversation tables of one capture file in an intelligence database: what a store
// writes, what a load gives back, the reuse rule, a store that replaces the file's rows, and
// rows that hold no valid value.
#include "storage/conversation_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/sqlite.h"
#include "loader/loader_factory.h"
#include "storage/intel_db_schema.h"
#include "conversation_test_support.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::AddFrame;
using test::Bytes;
using test::FrameBuilder;
using test::FrameSpec;
using test::MakeFrame;
using test::TimeOf;
using test::V4;
using test::V6;

constexpr test::IPv4Bytes kA{10, 0, 0, 1};
constexpr test::IPv4Bytes kB{10, 0, 0, 2};
constexpr test::IPv4Bytes kC{10, 0, 0, 3};
// 2001:db8::1 and 2001:db8::2, from the documentation prefix. kA6 has a second use as the data of
// a DNS answer in FillEveryKind, where its text form is looked up in the NameResolution table.
constexpr test::IPv6Bytes kA6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr test::IPv6Bytes kB6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
// The hex letters in 5E, AB and CD let the lower-case check tell two spellings apart; an address
// made of digits alone would pass either way.
constexpr test::MacBytes kMacA{0x00, 0x00, 0x5E, 0x00, 0x53, 0xAB};
constexpr test::MacBytes kMacB{0x00, 0x00, 0x5E, 0x00, 0x53, 0xCD};

const DateTime kFileDate{1'700'000'000};
// Cut to 32 bits on one side of the comparison, this size would read 705'032'704 and the file's
// row would no longer match.
constexpr std::int64_t kBigSize = 5'000'000'000;  // above 4 GiB

// A file's facts as the database rates them.
struct FileFacts {
  // Full path with forward slashes; AddFileRow splits it at the last one.
  std::string name = "/captures/a.pcap";
  std::int64_t size = kBigSize;
  DateTime date = kFileDate;
  // Part of the reuse rule: a first frame that differs by one millisecond makes the row unusable.
  tFrameTimeStamp first = TimeOf(0);
  tFrameTimeStamp last{};  // unknown: the size decides
};

// An in-memory intelligence database with file rows.
class ConversationTables : public testing::Test {
protected:
  // The tables have to exist before any row is inserted. GoogleTest builds a new fixture for each
  // test, so every test starts with its own empty database and rows cannot leak from one test into
  // another.
  ConversationTables() : database_(std::string(db::Connection::kMemory)) { CreateIntelDBStructure(database_); }

  // Adds the filelist row that a later Store or Load has to find, and returns its id. Most tests
  // set that id as the storage's current file index before adding frames. The insert leaves out
  // conversationsscanned, so a new row takes the column's default, which the tests expect to be 0.
  std::int64_t AddFileRow(const FileFacts& file) {
    db::Statement insert = database_.prepare(
        "INSERT INTO filelist (filename,filepath,filesize,filedate,firstframetimestamp,firstframenanoseconds,"
        "lastframetimestamp,lastframenanoseconds) VALUES (:n,:p,:s,:d,:ft,:fn,:lt,:ln);");
    // "/captures/a.pcap" gives the name "a.pcap" and the folder "/captures/", with the slash kept
    // in the folder. Without a slash rfind returns npos, npos + 1 wraps to 0, and the whole text
    // becomes the name with an empty folder.
    const auto slash = file.name.rfind('/');
    insert.bind("n", file.name.substr(slash + 1)).bind("p", file.name.substr(0, slash + 1)).bind("s", file.size);
    insert.bind("d", file.date).bind("ft", file.first.datetime).bind("fn", file.first.nanoseconds);
    insert.bind("lt", file.last.datetime).bind("ln", file.last.nanoseconds);
    insert.execute();
    // Has to be read before the next insert on this connection, which would replace the value.
    return database_.lastInsertRowId();
  }

  // Passes the facts and not a row id, so each call goes through the reuse rule; a false result
  // means that no usable row was found for these facts.
  bool Store(tConversationStorage& storage, const FileFacts& file) {
    return StoreConversationsToDatabase(storage, database_, file.name, file.size, file.date, file.first, file.last);
  }
  bool Load(tConversationStorage& storage, const FileFacts& file) {
    return LoadConversationsFromDatabase(storage, database_, file.name, file.size, file.date, file.first, file.last);
  }

  // Also serves for single values that are not counts, such as the scanned flag or a MAX().
  std::int64_t Count(const std::string& sql) { return database_.queryInt64(sql); }

  // Every row of the nine tables without its id, in table and id order.
  std::vector<std::string> AllRows() {
    std::vector<std::string> rows;
    for (const char* table : {"MACEndpoints", "MACConversations", "IPv4Endpoints", "IPv4Conversations",
                              "IPv6Endpoints", "IPv6Conversations", "TCPConversations", "UDPConversations",
                              "NameResolution"}) {
      // SQL promises no row order without ORDER BY, and two snapshots are compared element by
      // element.
      db::Statement query = database_.prepare(std::string("SELECT * FROM ") + table + " ORDER BY id;");
      while (query.step()) {
        // The table name leads the text, so equal values in two tables still give different
        // entries.
        std::string row = table;
        // The id is left out because a store that replaces rows may give them new ids although
        // their contents are the same. The column that ties a row to its file stays in, so rows
        // written for the wrong file still show up as a difference.
        for (int i = 0; i < query.columnCount(); ++i)
          if (query.columnName(i) != "id") row += "|" + query.getText(i);
        rows.push_back(row);
      }
    }
    return rows;
  }

  // The data lives as long as this connection is open; closing it ends the database, as one test
  // does on purpose.
  db::Connection database_;
};

// The Ethernet addresses are fixed and do not follow the IP direction: a reply from kB to kA still
// goes from kMacA to kMacB. A test that needs traffic in both MAC directions has to build its
// frame itself, as FillEveryKind does for the DNS reply.
Bytes TCPFrame(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort,
               std::uint16_t destinationPort, std::uint16_t flags) {
  return FrameBuilder()
      .ethernet({.destination = kMacB, .source = kMacA})
      .ipv4({.source = source, .destination = destination})
      .tcp({.sourcePort = sourcePort, .destinationPort = destinationPort, .flags = flags})
      .payload("data")
      .build();
}

// ---------------------------------------------------------------------------------------------
// Comparing a loaded storage with the one that was stored

// The markers each table has a column for.
const tMarkerSet kMACFlags{mFoundByEthernet, mFoundByARP};
// Used for both the endpoints and the conversations of IPv4.
const tMarkerSet kIPv4Flags{mFoundByARP, mFoundByIPv4, mFoundByDNS, mFoundByICMP, mFoundByNRB};
const tMarkerSet kIPv6Flags{mFoundByIPv6, mFoundByDNS, mFoundByICMP, mFoundByNRB};
// One set for TCP and UDP. It holds both IP versions because the socket tables keep IPv4 and IPv6
// sessions together, while the address tables are split by version.
const tMarkerSet kSocketFlags{mFoundByIPv4, mFoundByIPv6, mFoundByICMP};
const tMarkerSet kNameFlags{mFoundByNRB, mFoundByDNS, mFoundByNBNS, mFoundByDHCP, mFoundByExternalResearch};

// The set is taken by value, so &= changes the copy and not the record. Comparisons mask the
// stored side alone: a stored {mFoundByNBNS, mFoundByIPv4} on a name counts as {mFoundByNBNS},
// whereas a loaded marker that has no column in its table makes the comparison fail.
tMarkerSet Masked(tMarkerSet markers, tMarkerSet mask) { return markers &= mask; }

// Holds the fields that all record types name alike. The frame numbers are left to the callers
// because MAC endpoints call them FirstFrameIndex and LastFrameIndex. File ids are compared too,
// so the loaded records must carry the same file index as the stored ones.
template <class Record>
void ExpectSamePositions(const Record& a, const Record& b, const std::string& what) {
  EXPECT_EQ(a.FirstFrameOffset, b.FirstFrameOffset) << what;
  EXPECT_EQ(a.LastFrameOffset, b.LastFrameOffset) << what;
  EXPECT_EQ(a.FirstFrameTime, b.FirstFrameTime) << what;
  EXPECT_EQ(a.LastFrameTime, b.LastFrameTime) << what;
  EXPECT_EQ(a.FirstFileID, b.FirstFileID) << what;
  EXPECT_EQ(a.LastFileID, b.LastFileID) << what;
  EXPECT_EQ(a.InterfaceList, b.InterfaceList) << what;
}

template <class Record>
void ExpectSameAttributes(const Record& a, const Record& b, const std::string& what) {
  EXPECT_EQ(AttributesToLong(a.Attributes), AttributesToLong(b.Attributes)) << what;
}

// These helpers use EXPECT and not ASSERT, so one run reports each differing field of a record,
// with `what` naming the record.
template <class Record>
void ExpectSameEndpointCounters(const Record& a, const Record& b, const std::string& what) {
  EXPECT_EQ(a.FramesReceived, b.FramesReceived) << what;
  EXPECT_EQ(a.FramesSent, b.FramesSent) << what;
  EXPECT_EQ(a.BytesReceived, b.BytesReceived) << what;
  EXPECT_EQ(a.BytesSent, b.BytesSent) << what;
}

// The counters are compared per direction, so a pair that came back with its ends exchanged shows
// up here unless both directions carry equal counts.
template <class Record>
void ExpectSameConversation(const Record& a, const Record& b, const std::string& what) {
  EXPECT_EQ(a.FramesSrcToDst, b.FramesSrcToDst) << what;
  EXPECT_EQ(a.FramesDstToSrc, b.FramesDstToSrc) << what;
  EXPECT_EQ(a.BytesSrcToDst, b.BytesSrcToDst) << what;
  EXPECT_EQ(a.BytesDstToSrc, b.BytesDstToSrc) << what;
  EXPECT_EQ(a.FirstFrame, b.FirstFrame) << what;
  EXPECT_EQ(a.LastFrame, b.LastFrame) << what;
  ExpectSamePositions(a, b, what);
  ExpectSameAttributes(a, b, what);
}

// Every record of `stored` is in `loaded` under its key with the same stored fields, and
// `loaded` holds nothing else.
void ExpectSameStoredFields(const tConversationStorage& stored, const tConversationStorage& loaded,
                            const std::string& file) {
  // Equal sizes and a match for each stored key together prove that nothing was added. A failed
  // ASSERT leaves this function alone: the later tables are then not compared, but the calling
  // test goes on.
  ASSERT_EQ(loaded.MACEndpoints().size(), stored.MACEndpoints().size()) << file;
  for (const tMACEndpoint& a : stored.MACEndpoints()) {
    const tMACEndpoint* b = loaded.MACEndpoints().find(MACEndpointKey(a.MACAddress));
    const std::string what = file + " MAC " + a.MACAddress.asString();
    // Stops before the null pointer would be dereferenced below.
    ASSERT_NE(b, nullptr) << what;
    ExpectSameEndpointCounters(a, *b, what);
    EXPECT_EQ(a.FirstFrameIndex, b->FirstFrameIndex) << what;
    EXPECT_EQ(a.LastFrameIndex, b->LastFrameIndex) << what;
    ExpectSamePositions(a, *b, what);
    ExpectSameAttributes(a, *b, what);
    EXPECT_EQ(Masked(a.Markers, kMACFlags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.MACConversations().size(), stored.MACConversations().size()) << file;
  for (const tMACConversation& a : stored.MACConversations()) {
    const tMACConversation* b = loaded.MACConversations().find(MACPairKey(a.MACPair));
    const std::string what = file + " MAC pair " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    // The counters cannot show an exchanged pair when both directions have the same counts, so the
    // source is compared by itself.
    EXPECT_EQ(a.MACPair.Source, b->MACPair.Source) << what;
    ExpectSameConversation(a, *b, what);
    EXPECT_EQ(Masked(a.Markers, kMACFlags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.IPv4Endpoints().size(), stored.IPv4Endpoints().size()) << file;
  for (const tIPv4Endpoint& a : stored.IPv4Endpoints()) {
    const tIPv4Endpoint* b = loaded.IPv4Endpoints().find(IPv4EndpointKey(a.IPv4Address));
    const std::string what = file + " IPv4 " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    ExpectSameEndpointCounters(a, *b, what);
    EXPECT_EQ(a.FirstFrame, b->FirstFrame) << what;
    EXPECT_EQ(a.LastFrame, b->LastFrame) << what;
    ExpectSamePositions(a, *b, what);
    ExpectSameAttributes(a, *b, what);
    EXPECT_EQ(a.TTL, b->TTL) << what;
    EXPECT_EQ(Masked(a.Markers, kIPv4Flags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.IPv6Endpoints().size(), stored.IPv6Endpoints().size()) << file;
  for (const tIPv6Endpoint& a : stored.IPv6Endpoints()) {
    const tIPv6Endpoint* b = loaded.IPv6Endpoints().find(IPv6EndpointKey(a.IPv6Address));
    const std::string what = file + " IPv6 " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    ExpectSameEndpointCounters(a, *b, what);
    EXPECT_EQ(a.FirstFrame, b->FirstFrame) << what;
    EXPECT_EQ(a.LastFrame, b->LastFrame) << what;
    ExpectSamePositions(a, *b, what);
    ExpectSameAttributes(a, *b, what);
    EXPECT_EQ(a.HopLimit, b->HopLimit) << what;
    EXPECT_EQ(Masked(a.Markers, kIPv6Flags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.IPv4Conversations().size(), stored.IPv4Conversations().size()) << file;
  for (const tIPv4Conversation& a : stored.IPv4Conversations()) {
    const tIPv4Conversation* b = loaded.IPv4Conversations().find(IPv4PairKey(a.IPv4AddressPair));
    const std::string what = file + " IPv4 pair " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(a.IPv4AddressPair.Source, b->IPv4AddressPair.Source) << what;
    ExpectSameConversation(a, *b, what);
    EXPECT_EQ(Masked(a.Markers, kIPv4Flags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.IPv6Conversations().size(), stored.IPv6Conversations().size()) << file;
  for (const tIPv6Conversation& a : stored.IPv6Conversations()) {
    const tIPv6Conversation* b = loaded.IPv6Conversations().find(IPv6PairKey(a.IPv6AddressPair));
    const std::string what = file + " IPv6 pair " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    // Compared as text, so a failure prints readable addresses.
    EXPECT_EQ(a.IPv6AddressPair.Source.ValueAsString(), b->IPv6AddressPair.Source.ValueAsString()) << what;
    ExpectSameConversation(a, *b, what);
    EXPECT_EQ(Masked(a.Markers, kIPv6Flags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.TCPConversations().size(), stored.TCPConversations().size()) << file;
  for (const tTCPConversation& a : stored.TCPConversations()) {
    const tTCPConversation* b = loaded.TCPConversations().find(SocketPairKey(a.SocketPair));
    const std::string what = file + " TCP " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    // As with the other pairs, the source end is checked separately from the key, here with its
    // port.
    EXPECT_EQ(a.SocketPair.Source.IPAddress, b->SocketPair.Source.IPAddress) << what;
    EXPECT_EQ(a.SocketPair.Source.Port, b->SocketPair.Source.Port) << what;
    ExpectSameConversation(a, *b, what);
    EXPECT_EQ(a.SessionStatus, b->SessionStatus) << what;
    EXPECT_EQ(a.SynSeen, b->SynSeen) << what;
    EXPECT_EQ(a.FinSeen, b->FinSeen) << what;
    EXPECT_EQ(a.RstSeen, b->RstSeen) << what;
    EXPECT_EQ(a.Flags, b->Flags) << what;
    EXPECT_EQ(a.InitialRTTns, b->InitialRTTns) << what;
    // For a session without SYN the load works the client out from the ports and ignores the
    // column, so equality here also means that the storage filled from frames chose the same end.
    EXPECT_EQ(a.ClientIP, b->ClientIP) << what;
    EXPECT_EQ(a.Tunnelflags, b->Tunnelflags) << what;
    EXPECT_EQ(Masked(a.Markers, kSocketFlags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.UDPConversations().size(), stored.UDPConversations().size()) << file;
  for (const tUDPConversation& a : stored.UDPConversations()) {
    const tUDPConversation* b = loaded.UDPConversations().find(SocketPairKey(a.SocketPair));
    const std::string what = file + " UDP " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(a.SocketPair.Source.IPAddress, b->SocketPair.Source.IPAddress) << what;
    EXPECT_EQ(a.SocketPair.Source.Port, b->SocketPair.Source.Port) << what;
    ExpectSameConversation(a, *b, what);
    EXPECT_EQ(a.Tunnelflags, b->Tunnelflags) << what;
    EXPECT_EQ(Masked(a.Markers, kSocketFlags), b->Markers) << what;
  }
  ASSERT_EQ(loaded.NameResolutions().size(), stored.NameResolutions().size()) << file;
  for (const tNameResolutionEntry& a : stored.NameResolutions()) {
    // Names are found by the text of their dictionary key, while the other tables use a typed key.
    const tNameResolutionEntry* b = loaded.NameResolutions().find(a.DictionaryKey());
    const std::string what = file + " name " + a.DictionaryKey();
    ASSERT_NE(b, nullptr) << what;
    EXPECT_EQ(a.FQDN.FullFQDN, b->FQDN.FullFQDN) << what;
    EXPECT_EQ(a.isAnswer, b->isAnswer) << what;
    // An address and a text answer can read the same as strings, so the type is compared as well
    // as the text.
    EXPECT_EQ(a.Answer.AnswerType, b->Answer.AnswerType) << what;
    EXPECT_EQ(a.Answer.asString(), b->Answer.asString()) << what;
    EXPECT_EQ(a.ReplyCode, b->ReplyCode) << what;
    EXPECT_EQ(a.FrameCount, b->FrameCount) << what;
    EXPECT_EQ(a.FirstFrame, b->FirstFrame) << what;
    EXPECT_EQ(a.LastFrame, b->LastFrame) << what;
    ExpectSamePositions(a, *b, what);
    EXPECT_EQ(a.QueryTypes, b->QueryTypes) << what;
    EXPECT_EQ(a.QueryOnly, b->QueryOnly) << what;
    // Names have a marker set of their own, since their markers tell which source gave the name.
    EXPECT_EQ(Masked(a.Markers, kNameFlags), b->Markers) << what;
  }
}

// ---------------------------------------------------------------------------------------------
// Real captures

// Small intact captures the independent reader decoded (test::DecodedIntact), in path order,
// until every kind of record is covered (at most eight files), so that the test runs on any
// captures.
TEST_F(ConversationTables, RealCapturesComeBackAsTheyWereStored) {
  // Larger captures are passed over before their frames are read, which bounds the work of the
  // test.
  constexpr std::uintmax_t kMaxBytes = 200'000;
  // The storage sits behind a pointer, so growing the vector moves the pointer and leaves the
  // storage where it is.
  struct Chosen {
    fs::path path;
    std::unique_ptr<tConversationStorage> storage;
    FileFacts facts;
  };
  std::vector<Chosen> chosen;
  // One flag for each kind of record still to be found; the loop ends when all six are set or
  // eight files are chosen.
  bool mac = false, ipv4 = false, ipv6 = false, tcp = false, udp = false, names = false;
  for (const fs::path& path : test::CorpusCaptures(test::DecodedIntact)) {
    if (chosen.size() >= 8 || (mac && ipv4 && ipv6 && tcp && udp && names)) break;
    if (fs::file_size(path) > kMaxBytes) continue;
    FileFacts facts;
    facts.name = path.string();
    facts.size = static_cast<std::int64_t>(fs::file_size(path));
    // The row is added before it is known whether the file will be chosen, because its id is
    // needed before the first frame is read. A file passed over afterwards leaves a filelist row
    // that the steps below never ask for.
    const std::int64_t id = AddFileRow(facts);
    auto storage = std::make_unique<tConversationStorage>(path.string());
    // Set before any frame is added, so that the file ids the records carry are those of the
    // filelist row.
    storage->setCurrentFileIndex(static_cast<std::int32_t>(id));
    // A capture that could not be read through to its end is dropped, even if some of its frames
    // are already in the storage.
    if (!ForEachCaptureFrame(path.string(), [&](const tRawFrame& frame) { storage->AddFrame(frame); })) continue;
    // A file is kept if it brings at least one kind not yet seen. After a first file with MAC,
    // IPv4 and TCP records, another with the same three is passed over, while one that adds UDP is
    // taken.
    const bool adds = (!mac && !storage->MACConversations().empty()) || (!ipv4 && !storage->IPv4Endpoints().empty()) ||
                      (!ipv6 && !storage->IPv6Endpoints().empty()) || (!tcp && !storage->TCPConversations().empty()) ||
                      (!udp && !storage->UDPConversations().empty()) || (!names && !storage->NameResolutions().empty());
    if (!adds) continue;
    // All flags are updated, not just the one that got the file chosen, since a file can bring
    // several kinds at once.
    mac = mac || !storage->MACConversations().empty();
    ipv4 = ipv4 || !storage->IPv4Endpoints().empty();
    ipv6 = ipv6 || !storage->IPv6Endpoints().empty();
    tcp = tcp || !storage->TCPConversations().empty();
    udp = udp || !storage->UDPConversations().empty();
    names = names || !storage->NameResolutions().empty();
    chosen.push_back(Chosen{path, std::move(storage), facts});
  }
  // A machine without a usable corpus skips the test and does not fail it.
  if (chosen.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no intact capture the independent reader decoded with such records";

  // All files in one database: each load gives its own file's records only.
  for (Chosen& file : chosen) ASSERT_TRUE(Store(*file.storage, file.facts)) << file.path;
  // Starts after all files are stored, so a load that mixed in another file's rows would give too
  // many records.
  for (Chosen& file : chosen) {
    tConversationStorage loaded(file.path.string());
    ASSERT_TRUE(Load(loaded, file.facts)) << file.path;
    // `loaded` was never given an index; the load has to set it from the row it found.
    EXPECT_EQ(loaded.CurrentFileIndex(), file.storage->CurrentFileIndex());
    ExpectSameStoredFields(*file.storage, loaded, file.path.string());

    // The same storage cleared and loaded again.
    tConversationStorage& same = *file.storage;
    // Loaded first because Clear wipes the original; the copy then stands in for it in the
    // comparison, with just the fields and markers that the tables hold.
    tConversationStorage copy(file.path.string());
    ASSERT_TRUE(Load(copy, file.facts));
    same.Clear();
    ASSERT_TRUE(Load(same, file.facts));
    ExpectSameStoredFields(copy, same, file.path.string() + " (reloaded)");
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-made storages

// Every kind of record, with two interfaces, a SYN session, IPv6 traffic, ARP, DNS and names
// with each kind of answer.
void FillEveryKind(tConversationStorage& storage) {
  // Frames 1 to 3 are one TCP handshake from kA to kB, and their SYN is what makes kA the client
  // of the session.
  AddFrame(storage, TCPFrame(kA, kB, 50000, 80, test::kTcpSyn), {.number = 1, .seconds = 0, .interface = 0});
  // Arrives at 1.25 seconds, which gives the session a handshake time with a fraction. It comes in
  // on interface 2 while the others use 0, so the expected list is "0,2"; with interface 1
  // skipped, a plain count of interfaces could not pass for the list.
  AddFrame(storage, TCPFrame(kB, kA, 80, 50000, test::kTcpSyn | test::kTcpAck),
           {.number = 2, .seconds = 1, .nanoseconds = 250'000'000, .interface = 2});
  AddFrame(storage, TCPFrame(kA, kB, 50000, 80, test::kTcpAck), {.number = 3, .seconds = 2, .interface = 0});
  // The one IPv6 frame. Its hop limit of 60 is expected back on the endpoint of kA6, the sender.
  AddFrame(storage,
           FrameBuilder()
               .ethernet({.destination = kMacB, .source = kMacA})
               .ipv6({.source = kA6, .destination = kB6, .hopLimit = 60})
               .udp({.sourcePort = 40000, .destinationPort = 123})
               .payload("ntp")
               .build(),
           {.number = 4, .seconds = 3, .interface = 0});
  // The DNS query for an A record (type 1). The capital E in the name lets a later count show that
  // the case is kept.
  AddFrame(storage,
           FrameBuilder()
               .ethernet({.destination = kMacB, .source = kMacA})
               .ipv4({.source = kA, .destination = kC})
               .udp({.sourcePort = 40001, .destinationPort = 53})
               .payload(test::DnsMessage(false, 0, {{"www.Example.org", 1}}))
               .build(),
           {.number = 5, .seconds = 4, .interface = 0});
  AddFrame(storage,
           FrameBuilder()
               .ethernet({.destination = kMacA, .source = kMacB})
               .ipv4({.source = kC, .destination = kA})
               .udp({.sourcePort = 53, .destinationPort = 40001})
               .payload(test::DnsMessage(true, 0, {{"www.Example.org", 1}},
                                         {{"www.Example.org", 1, {192, 0, 2, 7}},
                                          {"www.Example.org", 28, Bytes(kA6.begin(), kA6.end())}}))
               .build(),
           {.number = 6, .seconds = 5, .interface = 0});
  // Answers with a name and a text, as other sources give them.
  tNameResolutionEntry name;
  // Takes the storage's file index at this moment, so a caller that compares file ids has to set
  // the index before calling this function.
  name.initialize(storage.CurrentFileIndex());
  name.FQDN.setFQDN("alias.example.org");
  name.isAnswer = true;
  tFQDN target;
  target.setFQDN("target.example.org");
  // The argument type selects the kind of answer: a tFQDN ends up as answer type 2 in the table,
  // the string_view further down as type 3.
  name.Answer.initialize(target);
  name.ReplyCode = dnsrcNXDomain;
  name.FrameCount = 2;
  name.FirstFrame = 7;
  name.LastFrame = 9;
  name.FirstFrameOffset = 1000;
  // Needs more than 32 bits; the test reads it back as the largest offset in the table.
  name.LastFrameOffset = 3'000'000'000'000;
  name.FirstFrameTime = TimeOf(6, 1);
  // 1 and 999'999'999 are the smallest nonzero and the largest nanosecond parts; a row with
  // 1'000'000'000 is refused by the load.
  name.LastFrameTime = TimeOf(8, 999'999'999);
  name.QueryTypes = tDNSRecordTypeSet{dnsrtCNAME, dnsrtAny};
  // This entry and the next carry four of the five name markers between them; mFoundByDNS is left
  // to the DNS frames above.
  name.Markers = tMarkerSet{mFoundByNBNS, mFoundByExternalResearch};
  name.InterfaceList.push_back(tInterfaceFileIDEntry{});
  // File and interface are set together, as a list entry names an interface within a file.
  name.InterfaceList[0].initialize(storage.CurrentFileIndex(), 3);
  storage.AddNameResolution(name);
  // The same entry is used again: name, answer and markers change, while reply code, frame count,
  // positions, times, query types and interface list carry over from the first one.
  name.FQDN.setFQDN("text.example.org");
  name.Answer.initialize(std::string_view("v=spf1 -all"));
  name.Markers = tMarkerSet{mFoundByDHCP, mFoundByNRB};
  storage.AddNameResolution(name);
}

TEST_F(ConversationTables, EveryStoredFieldComesBackAndTheOthersStayEmpty) {
  FileFacts file;
  const std::int64_t id = AddFileRow(file);
  tConversationStorage stored("a.pcap");
  stored.setCurrentFileIndex(static_cast<std::int32_t>(id));
  FillEveryKind(stored);
  // These checks keep the comparison below from passing on empty tables.
  ASSERT_FALSE(stored.MACEndpoints().empty());
  ASSERT_FALSE(stored.IPv6Conversations().empty());
  // The two names added by hand would give 2, so at least 5 shows that the DNS payloads were read
  // as well.
  ASSERT_GE(stored.NameResolutions().size(), 5U);

  // The filelist has a single row here, so the query needs no condition. The flag turns from 0 to
  // 1 through the store alone.
  EXPECT_EQ(Count("SELECT conversationsscanned FROM filelist"), 0);
  ASSERT_TRUE(Store(stored, file));
  EXPECT_EQ(Count("SELECT conversationsscanned FROM filelist"), 1);

  // Gets no file index, because the load finds the file's row by its facts.
  tConversationStorage loaded("a.pcap");
  ASSERT_TRUE(Load(loaded, file));
  ExpectSameStoredFields(stored, loaded, "hand-made");

  // The SYN session: its state, client and handshake time are kept.
  ASSERT_EQ(loaded.TCPConversations().size(), 1U);
  const tTCPConversation& session = loaded.TCPConversations().at(0);
  const tTCPConversation& original = stored.TCPConversations().at(0);
  // If the status were 0, the equality checked before would also hold for a column that is never
  // written.
  EXPECT_NE(original.SessionStatus, 0);
  EXPECT_TRUE(session.Flags.contains(tcpSYN));
  EXPECT_EQ(session.ClientIP.ValueAsString(), "10.0.0.1");
  EXPECT_EQ(session.InterfaceList, original.InterfaceList);
  EXPECT_EQ(InterfaceFileIDListToText(session.InterfaceList), "0,2");
  // What is not stored comes back empty.
  EXPECT_NE(original.InitialSequenceNo, 0U);
  // The original is not 0, as checked just above, so this zero shows that the value is not kept,
  // not that there was none.
  EXPECT_EQ(session.InitialSequenceNo, 0U);
  EXPECT_EQ(session.SynTimestamp, tFrameTimeStamp{});
  EXPECT_EQ(session.ClientPayloadBytes, 0);
  EXPECT_EQ(session.HandshakeCount, 0);
  // Version 0 means that no address was set.
  EXPECT_EQ(session.OriginAddressPair.Source.IPAddress.IPVersion, 0);
  for (const tIPv4Endpoint& endpoint : loaded.IPv4Endpoints()) {
    EXPECT_EQ(endpoint.PartnerCount, 0);
    EXPECT_EQ(endpoint.OriginTimestamp, tFrameTimeStamp{});
  }
  for (const tIPv4Conversation& pair : loaded.IPv4Conversations()) EXPECT_EQ(pair.RTTSampleCount, 0);

  // An IPv6 endpoint flagged in its row carries the marker; the hop limit is its source's.
  const tIPv6Endpoint* source6 = loaded.IPv6Endpoints().find(IPv6EndpointKey(V6(kA6)));
  ASSERT_NE(source6, nullptr);
  EXPECT_TRUE(source6->Markers.contains(mFoundByIPv6));
  EXPECT_EQ(source6->HopLimit, 60);

  // MAC addresses are written in lower case and read back as they were.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MACEndpoints WHERE MACAddress='00:00:5e:00:53:ab'"), 1);
  // SQLite compares text byte by byte by default, so a row written with capitals would not be
  // counted. The source is kMacA, the sender of the first frame, although the DNS reply went the
  // other way.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MACConversations WHERE SourceMAC='00:00:5e:00:53:ab' AND "
                  "DestinationMAC='00:00:5e:00:53:cd'"),
            1);
  EXPECT_NE(loaded.MACEndpoints().find(MACEndpointKey(test::MacOf(kMacA))), nullptr);

  // Names: each kind of answer, and the 64-bit offset.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NameResolution WHERE answertype=1 AND ipversion=4 AND answer='192.0.2.7'"), 1);
  // The 16 bytes are written in the shortened form, with the run of zeros as "::".
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NameResolution WHERE answertype=1 AND ipversion=6 AND answer='2001:db8::1'"), 1);
  // The answer types as these counts show them: 1 is an address, with ipversion telling 4 from 6,
  // 2 a name, 3 a text and 0 no answer.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NameResolution WHERE answertype=2 AND answer='target.example.org'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NameResolution WHERE answertype=3 AND answer='v=spf1 -all'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NameResolution WHERE answertype=0 AND fqdn='www.Example.org'"), 2);
  EXPECT_EQ(Count("SELECT MAX(LastFrameOffset) FROM NameResolution"), 3'000'000'000'000);
  for (const tNameResolutionEntry& entry : loaded.NameResolutions()) {
    // Fields of a name that have no column, which a load leaves at their empty values.
    EXPECT_EQ(entry.AliasFQDN.FullFQDN, "");
    EXPECT_EQ(entry.UniqueClients, 0);
    EXPECT_TRUE(entry.Attributes.empty());
  }
}

TEST_F(ConversationTables, ThreeTCPSessionsGiveThreeRowsAndNoUDPRow) {
  FileFacts file;
  tConversationStorage storage("a.pcap");
  storage.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(file)));
  // The sessions differ in nothing but the source port, 50000 to 50002, so a key that left the
  // port out would fold them into one row.
  for (std::uint16_t i = 0; i < 3; ++i)
    AddFrame(storage, TCPFrame(kA, kB, static_cast<std::uint16_t>(50000 + i), 80, test::kTcpSyn),
             {.number = i + 1, .seconds = i});
  ASSERT_TRUE(Store(storage, file));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM TCPConversations"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM UDPConversations"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NameResolution"), 0);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT SourcePort) FROM TCPConversations"), 3);
}

// Enough TCP sessions (one frame each) for a progress report between the records.
void FillManySessions(tConversationStorage& storage, std::uint16_t sessions) {
  // With 12'000 sessions the ports run from 1024 to 13023, well inside 16 bits, so no port repeats
  // and each frame opens its own session.
  for (std::uint16_t i = 0; i < sessions; ++i)
    AddFrame(storage, TCPFrame(kA, kB, static_cast<std::uint16_t>(1024 + i), 80, test::kTcpSyn),
             {.number = i + 1, .seconds = i});
}

TEST_F(ConversationTables, ProgressCountsTheRecordsAndAStopWritesOrReadsNoMore) {
  FileFacts file;
  tConversationStorage storage("a.pcap");
  storage.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(file)));
  FillManySessions(storage, 12'000);
  const std::int64_t records = storage.RecordCount();
  // The count lies strictly between one and two intervals, so exactly one report is due in a store
  // and in a load. The expected lists below rest on this; if the interval changes, the number of
  // sessions has to follow.
  ASSERT_GT(records, kRecordProgressInterval);
  ASSERT_LT(records, 2 * kRecordProgressInterval);

  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  // Keeps each report and returns true to go on; a callback that returns false stops the store or
  // load.
  const auto record = [&](std::int64_t done, std::int64_t total) {
    reports.emplace_back(done, total);
    return true;
  };
  ASSERT_TRUE(StoreConversationsToDatabase(storage, database_, file.name, file.size, file.date, file.first, file.last,
                                           record));
  // One report, made when the interval is reached and carrying the full count as its total. No
  // further report comes at the end.
  EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kRecordProgressInterval, records}}));
  const std::vector<std::string> stored = AllRows();

  // A store stopped part way leaves the rows of the store before, and says so.
  AddFrame(storage, TCPFrame(kA, kC, 1, 80, test::kTcpSyn), {.number = 20'000, .seconds = 20'000});
  // The frame just added makes the storage differ from its rows. Without it, a store that ran to
  // its end would write the same rows again and the comparison below could not tell it from a
  // stopped one.
  EXPECT_FALSE(StoreConversationsToDatabase(storage, database_, file.name, file.size, file.date, file.first, file.last,
                                            [](std::int64_t, std::int64_t) { return false; }));
  // A store replaces the file's rows, so stopping has to bring back those it had already removed
  // as well as drop the new ones.
  EXPECT_EQ(AllRows(), stored);

  // A load reports the rows it reads of all the file's rows; stopped, it keeps what it read.
  reports.clear();
  tConversationStorage loaded("a.pcap");
  ASSERT_TRUE(LoadConversationsFromDatabase(loaded, database_, file.name, file.size, file.date, file.first, file.last,
                                            record));
  EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{kRecordProgressInterval, records}}));
  EXPECT_EQ(loaded.RecordCount(), records);
  tConversationStorage stopped("a.pcap");
  // Stopped at the first report. Unlike a stopped store, the load undoes nothing, so a caller has
  // to look at the return value to know that the storage is partial.
  EXPECT_FALSE(LoadConversationsFromDatabase(stopped, database_, file.name, file.size, file.date, file.first,
                                             file.last, [](std::int64_t, std::int64_t) { return false; }));
  EXPECT_EQ(stopped.RecordCount(), kRecordProgressInterval);
}

TEST_F(ConversationTables, AStoreReplacesTheFilesRowsAndLeavesOtherFilesAlone) {
  FileFacts file;
  FileFacts other;
  other.name = "/captures/b.pcap";
  tConversationStorage storage("a.pcap");
  storage.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(file)));
  tConversationStorage otherStorage("b.pcap");
  otherStorage.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(other)));
  FillEveryKind(storage);
  FillEveryKind(otherStorage);
  // The other file goes first, so the rows replaced later are already the last in id order. Stored
  // the other way round, the second store would move them behind those of b.pcap, and the ordered
  // snapshots would differ although the contents were the same.
  ASSERT_TRUE(Store(otherStorage, other));
  ASSERT_TRUE(Store(storage, file));
  const std::vector<std::string> once = AllRows();
  ASSERT_TRUE(Store(storage, file));
  // Neither doubled rows nor changed values: the second store leaves the same contents, apart from
  // the ids that AllRows leaves out.
  EXPECT_EQ(AllRows(), once);

  // A reload counts every frame once.
  tConversationStorage loaded("a.pcap");
  ASSERT_TRUE(Load(loaded, file));
  ExpectSameStoredFields(storage, loaded, "stored twice");
}

TEST_F(ConversationTables, ASessionWithoutSYNGetsItsClientByThePortRule) {
  FileFacts file;
  tConversationStorage storage("a.pcap");
  storage.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(file)));
  // With SYN: the client is the SYN's sender even on port 80. Without: the ports decide.
  AddFrame(storage, TCPFrame(kA, kB, 80, 50000, test::kTcpSyn), {.number = 1});
  // The sender kB uses port 80 and the receiver kC port 50001, so the port rule has to pick the
  // receiver as client, an end that has sent nothing here.
  AddFrame(storage, TCPFrame(kB, kC, 80, 50001, test::kTcpAck), {.number = 2});
  ASSERT_TRUE(Store(storage, file));
  database_.execute("UPDATE TCPConversations SET ClientIP='10.9.9.9';");

  tConversationStorage loaded("a.pcap");
  ASSERT_TRUE(Load(loaded, file));
  ASSERT_EQ(loaded.TCPConversations().size(), 2U);
  for (const tTCPConversation& session : loaded.TCPConversations()) {
    // With SYN the stored client counts, as the ports cannot replace what the handshake showed;
    // without it the column is ignored.
    if (session.Flags.contains(tcpSYN))
      EXPECT_EQ(session.ClientIP.ValueAsString(), "10.9.9.9");
    else
      EXPECT_EQ(session.ClientIP, GetClientIPAddress(session.SocketPair));
  }
  const tTCPConversation* withoutSYN = nullptr;
  for (const tTCPConversation& session : loaded.TCPConversations())
    if (!session.Flags.contains(tcpSYN)) withoutSYN = &session;
  ASSERT_NE(withoutSYN, nullptr);
  // A literal address, since the loop above compares with GetClientIPAddress and would not notice
  // a wrong answer that both sides share.
  EXPECT_EQ(withoutSYN->ClientIP.ValueAsString(), "10.0.0.3");
}

TEST_F(ConversationTables, OnlyARowThatPassesTheReuseRuleIsWrittenOrRead) {
  FileFacts file;
  // The id is not needed: the store finds the row by the facts, and this test compares no file
  // ids.
  AddFileRow(file);
  tConversationStorage storage("a.pcap");
  FillEveryKind(storage);
  struct Case {
    const char* label;
    FileFacts facts;
    bool usable;
  };
  FileFacts unknown = file;
  unknown.name = "/captures/unknown.pcap";
  FileFacts otherSize = file;
  // One byte more is enough to refuse the row, even above 4 GiB.
  otherSize.size = kBigSize + 1;
  FileFacts otherFirst = file;
  // The same second but one millisecond later, so the fraction has to take part in the comparison.
  otherFirst.first = TimeOf(0, 1'000'000);
  FileFacts otherFolderAndDate = file;
  // A moved file keeps its rows: the bare name, the size and the first frame still agree, while
  // folder and date are not part of the rule.
  otherFolderAndDate.name = "/moved/a.pcap";
  otherFolderAndDate.date = DateTime{1};
  const Case cases[] = {{"no row", unknown, false},
                        {"other size", otherSize, false},
                        {"other first frame", otherFirst, false},
                        {"other folder and date", otherFolderAndDate, true},
                        {"64-bit size", file, true}};
  for (const Case& c : cases) {
    // Resets what the checks in this loop look at, so that rows or a flag left by one case cannot
    // make the next one pass.
    database_.execute("UPDATE filelist SET conversationsscanned=0;");
    for (const char* table : {"MACEndpoints", "TCPConversations", "NameResolution"})
      database_.execute(std::string("DELETE FROM ") + table + ";");
    EXPECT_EQ(Store(storage, c.facts), c.usable) << c.label;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TCPConversations") > 0, c.usable) << c.label;
    EXPECT_EQ(Count("SELECT conversationsscanned FROM filelist"), c.usable ? 1 : 0) << c.label;
  }
  // Stored once more with the file's own facts, so the load cases do not depend on what the last
  // store case left behind.
  ASSERT_TRUE(Store(storage, file));
  for (const Case& c : cases) {
    tConversationStorage loaded("a.pcap");
    // A file without a usable row is an ordinary false with an empty storage; a damaged value in a
    // usable row throws instead.
    EXPECT_EQ(Load(loaded, c.facts), c.usable) << c.label;
    EXPECT_EQ(loaded.HasRecords(), c.usable) << c.label;
  }
}

TEST_F(ConversationTables, TheFirstFileOfTheDatabase) {
  tConversationStorage empty;
  // An empty filelist gives false, not an exception.
  EXPECT_FALSE(LoadFirstFileConversationsFromDatabase(empty, database_));
  EXPECT_FALSE(empty.HasRecords());

  FileFacts first;
  // This file has a known last frame while the second leaves it unknown, so both forms of the
  // facts are stored here.
  first.last = TimeOf(9);
  FileFacts second;
  second.name = "/captures/b.pcap";
  tConversationStorage a("a.pcap");
  a.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(first)));
  // One frame here against every kind of record in the second file, so loading the wrong file
  // would already fail on the table sizes.
  AddFrame(a, TCPFrame(kA, kB, 50000, 80, test::kTcpSyn), {.number = 1});
  tConversationStorage b("b.pcap");
  b.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(second)));
  FillEveryKind(b);
  ASSERT_TRUE(Store(a, first));
  ASSERT_TRUE(Store(b, second));

  tConversationStorage loaded;
  // Takes no facts: the database itself decides which file is first, and here that is the row
  // added first.
  ASSERT_TRUE(LoadFirstFileConversationsFromDatabase(loaded, database_));
  ExpectSameStoredFields(a, loaded, "first file");

  database_.close();
  try {
    LoadFirstFileConversationsFromDatabase(loaded, database_);
    // Reached only if the call did not throw.
    ADD_FAILURE() << "a closed database was read";
  } catch (const Error& error) {
    // Compared in full, so any change of wording fails here. The method named in the text is the
    // general load, although the call was for the first file.
    EXPECT_STREQ(error.what(), "Database not assigned or not open (tConversationStorage.LoadConversationsFromDatabase)");
  }
}

TEST_F(ConversationTables, ARowWithoutAValidValueIsRefusedByName) {
  FileFacts file;
  tConversationStorage stored("a.pcap");
  stored.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(file)));
  FillEveryKind(stored);
  ASSERT_TRUE(Store(stored, file));
  struct Case {
    const char* table;
    const char* column;
    // Placed into the statement as it stands, so text brings its own quotes and NULL stays
    // possible.
    const char* value;  // SQL
  };
  // Many values sit just past a limit: 256 for a byte, 65536 for 16 bits, 4294967296 for 32 bits,
  // 1000000000 for nanoseconds. The frame number 3000000000 would fit an unsigned 32-bit field but
  // not a signed one. Others are well formed but do not belong, such as an IPv4 address in an IPv6
  // table, or an IPv6 destination in a session whose source is IPv4.
  const Case cases[] = {
      {"MACEndpoints", "MACAddress", "'00:00:5e:00:53'"},
      {"MACConversations", "DestinationMAC", "'zz:00:5e:00:53:ab'"},
      {"MACEndpoints", "FirstFrame", "3000000000"},
      {"IPv4Endpoints", "IPAddress", "'10.0.0.256'"},
      {"IPv4Endpoints", "TTL", "256"},
      {"IPv4Endpoints", "FramesSent", "-1"},
      {"IPv4Conversations", "SourceIP", "NULL"},
      {"IPv6Endpoints", "IPAddress", "'10.0.0.1'"},
      {"IPv6Endpoints", "HopLimit", "-1"},
      {"IPv6Conversations", "DestinationIP", "'2001:db8::g'"},
      {"TCPConversations", "SourcePort", "65536"},
      {"TCPConversations", "DestinationIP", "'2001:db8::1'"},
      {"TCPConversations", "SessionStatus", "12"},
      {"TCPConversations", "ClientIP", "'client'"},
      {"TCPConversations", "TCPFlags", "'SYN'"},
      {"TCPConversations", "FirstFrameTimeNano", "1000000000"},
      {"TCPConversations", "LastFrameTime", "'yesterday'"},
      {"UDPConversations", "Attributes", "4294967296"},
      {"UDPConversations", "TunnelFlags", "65536"},
      {"NameResolution", "fqdn", "''"},
      {"NameResolution", "answertype", "4"},
      {"NameResolution", "FrameCount", "-2"},
  };
  for (const Case& c : cases) {
    // The load reads the damaged value through the same connection, inside the transaction. The
    // object ends with the loop body, also after an exception was caught, so each case starts from
    // undamaged rows.
    db::Transaction change(database_);  // rolled back: each case damages one value
    // Damages one row, the one with the lowest id. On an empty table the update would change
    // nothing and the load would succeed, so each table named above needs a row from
    // FillEveryKind.
    database_.execute(std::string("UPDATE ") + c.table + " SET " + c.column + "=" + c.value +
                      " WHERE id=(SELECT MIN(id) FROM " + c.table + ");");
    tConversationStorage loaded("a.pcap");
    try {
      // The result is not looked at: returning at all, with true or false, is the failure reported
      // next.
      Load(loaded, file);
      ADD_FAILURE() << c.table << "." << c.column << " = " << c.value << " was read";
    } catch (const Error& error) {
      const std::string text = error.what();
      // The message has to name the place, for example "of table IPv4Endpoints: column TTL", so
      // that a user can find the damaged value.
      EXPECT_NE(text.find(std::string("of table ") + c.table + ": column " + c.column), std::string::npos) << text;
      EXPECT_NE(text.find("(tConversationStorage.LoadConversationsFromDatabase)"), std::string::npos) << text;
    }
  }
  // Undamaged, the rows load.
  tConversationStorage loaded("a.pcap");
  // Also shows that every change above was taken back.
  ASSERT_TRUE(Load(loaded, file));
  ExpectSameStoredFields(stored, loaded, "undamaged");
}


TEST_F(ConversationTables, RowsOfOneKeyMergeAndTheirSumsMustFit) {
  FileFacts file;
  tConversationStorage stored("a.pcap");
  stored.setCurrentFileIndex(static_cast<std::int32_t>(AddFileRow(file)));
  AddFrame(stored, TCPFrame(kA, kB, 50000, 80, test::kTcpSyn), {.number = 1});
  ASSERT_TRUE(Store(stored, file));
  // A second row of the same endpoint (a database written twice by older programs) merges.
  database_.execute("INSERT INTO IPv4Endpoints (fileid,IPAddress,FramesSent,BytesSent,FirstFrame,LastFrame,TTL) "
                    "SELECT fileid,IPAddress,FramesSent,BytesSent,9,9,TTL FROM IPv4Endpoints WHERE IPAddress='10.0.0.1';");
  tConversationStorage loaded("a.pcap");
  ASSERT_TRUE(Load(loaded, file));
  const tIPv4Endpoint* endpoint = loaded.IPv4Endpoints().find(IPv4EndpointKey(V4(kA)));
  ASSERT_NE(endpoint, nullptr);
  // 1 + 1 = 2 frames sent. The first frame is the smaller of 1 and 9, the last frame the larger of
  // the two.
  EXPECT_EQ(endpoint->FramesSent, 2);
  EXPECT_EQ(endpoint->FirstFrame, 1);
  EXPECT_EQ(endpoint->LastFrame, 9);

  // Counters that would add up beyond 64 bits are refused, naming the column.
  database_.execute("UPDATE IPv4Endpoints SET BytesSent=9223372036854775000 WHERE IPAddress='10.0.0.1';");
  // The update set both rows of the endpoint to 9223372036854775000, which is 807 below the
  // largest signed 64-bit value. Each row is valid by itself, so it is the merge that has to
  // notice that the sum does not fit.
  tConversationStorage overflowing("a.pcap");
  try {
    Load(overflowing, file);
    ADD_FAILURE() << "the sum was taken";
  } catch (const Error& error) {
    // Names the column that overflowed, in the same table and column form as the messages for
    // single bad values.
    EXPECT_NE(std::string(error.what()).find("of table IPv4Endpoints: column BytesSent adds up beyond 64 bits"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace vvd
