#include "anonymization/replacement_database.h"

#include <optional>
#include <utility>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "anonymization/replacement_schema.h"
#include "base/errors.h"
#include "database/sqlite.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

tAnonymizeParameters DiskParameters(bool keep = true, bool wipe = true) {
  tAnonymizeParameters p;
  p.ReplacementDBUseDiskFile = true;
  p.ReplacementDBKeepDiskFile = keep;
  p.ReplacementDBWipeOnStart = wipe;
  return p;
}

tAnonymizeParameters MemoryParameters() {
  tAnonymizeParameters p;
  p.ReplacementDBUseDiskFile = false;
  return p;
}

tMACAddress Mac(std::string_view text) {
  tMACAddress mac;
  mac.setfromString(text, ":");
  return mac;
}

tIPv4Address V4(std::string_view text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

tIPv6Address V6(std::string_view text) {
  tIPv6Address address;
  address.setValueFromString(text, 64);
  return address;
}

tIPAddress Ip(std::string_view text) {
  tIPAddress address;
  address.setValueFromString(text, 0);
  return address;
}

tFQDN Name(std::string_view text) {
  tFQDN name;
  name.setFQDN(text);
  return name;
}

std::vector<std::string> Names(db::Connection& connection, std::string_view type) {
  std::vector<std::string> names;
  db::Statement list = connection.prepare(
      "SELECT name FROM sqlite_master WHERE type=:type AND name NOT LIKE 'sqlite%' ORDER BY name;");
  list.bind("type", type);
  while (list.step()) names.push_back(list.getText(0));
  return names;
}

std::int64_t Count(db::Connection& connection, const std::string& sql) { return connection.queryInt64(sql); }

// A file a run kept, then changed by SQL as a damaged or foreign kept file would be.
std::string KeptFileChangedBy(const test::TempDir& dir, std::string_view sql) {
  const std::string file = (dir / "task.rdb").string();
  {
    tReplacementDatabase kept(file, DiskParameters());
  }
  db::Connection edit(file);
  edit.execute(sql);
  return file;
}

// ---------------------------------------------------------------------------------------------
// Creating, keeping, wiping

TEST(ReplacementDatabase, NewFileHasTheTablesIndexesAndMetaRow) {
  test::TempDir dir;
  const std::string file = (dir / "task.rdb").string();
  {
    tReplacementDatabase database(file, DiskParameters());
    EXPECT_TRUE(database.IsNew());
    EXPECT_EQ(database.FilePath(), file);
    database.Close();
  }
  ASSERT_TRUE(fs::exists(file));
  db::Connection check(file, db::OpenMode::ReadOnly);
  EXPECT_EQ(Names(check, "table"),
            (std::vector<std::string>{"rdb_counters", "rdb_ethernet", "rdb_genericintegers", "rdb_guids",
                                      "rdb_ipidentification", "rdb_ipv4", "rdb_ipv6", "rdb_meta",
                                      "rdb_nameresolution", "rdb_pcapngstrings", "rdb_ssids", "rdb_tcpports",
                                      "rdb_udpports", "rdb_vlanids"}));
  EXPECT_EQ(Names(check, "index"),
            (std::vector<std::string>{"rdb_index_fqdn", "rdb_index_genericinteger", "rdb_index_ipv4address",
                                      "rdb_index_ipv6address", "rdb_index_macaddress", "rdb_index_ssid",
                                      "rdb_index_tcpport", "rdb_index_udpport", "rdb_index_vlanid"}));
  db::Statement meta = check.prepare("SELECT name,value FROM rdb_meta;");
  ASSERT_TRUE(meta.step());
  EXPECT_EQ(meta.getText("name"), "version");
  EXPECT_EQ(meta.getText("value"), "1.0");
  EXPECT_FALSE(meta.step());
}

TEST(ReplacementDatabase, KeptFileIsReusedAsItIsWhenNotWiped) {
  test::TempDir dir;
  const std::string file = (dir / "task.rdb").string();
  {
    tReplacementDatabase first(file, DiskParameters());
    first.AddMACPair(Mac("00:11:22:33:44:55"), Mac("F2:00:00:00:00:01"));
    first.AddIPv4Pair(V4("10.0.0.1"), V4("203.0.113.9"));
    first.AddPortPair(kProtocolTCP, 80, 8080);
    first.AddIPIDPair(7, 9, Ip("10.0.0.1"), Ip("10.0.0.2"));
    first.AddIntegerPair(ioMPLSLabel, 100, 200);
  }  // the destructor commits and keeps the file
  const auto size = fs::file_size(file);

  tReplacementDatabase second(file, DiskParameters(true, false));
  EXPECT_FALSE(second.IsNew());
  EXPECT_EQ(second.FindMAC(Mac("00:11:22:33:44:55")), Mac("F2:00:00:00:00:01"));
  EXPECT_TRUE(second.IsMACReplacementUsed(Mac("F2:00:00:00:00:01")));
  EXPECT_EQ(second.FindIPv4(V4("10.0.0.1")), V4("203.0.113.9"));
  EXPECT_TRUE(second.IsIPv4ReplacementUsed(V4("203.0.113.9")));
  EXPECT_EQ(second.FindPort(kProtocolTCP, 80), 8080);
  EXPECT_TRUE(second.IsPortReplacementUsed(kProtocolTCP, 8080));
  EXPECT_FALSE(second.IsPortReplacementUsed(kProtocolUDP, 8080));
  EXPECT_EQ(second.FindIPID(7, Ip("10.0.0.1"), Ip("10.0.0.2")), 9);
  EXPECT_TRUE(second.IsIPIDReplacementUsed(9, Ip("10.0.0.1"), Ip("10.0.0.2")));
  EXPECT_TRUE(second.IsIntegerReplacementUsed(ioMPLSLabel, 200));
  EXPECT_EQ(second.IntegerPairCount(ioMPLSLabel), 1);
  second.Close();
  db::Connection check(file, db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(check, "SELECT COUNT(*) FROM rdb_meta;"), 1);  // no second meta row
  EXPECT_GE(fs::file_size(file), size);
}

TEST(ReplacementDatabase, WipeOnStartDeletesTheOldFile) {
  test::TempDir dir;
  const std::string file = (dir / "task.rdb").string();
  {
    tReplacementDatabase first(file, DiskParameters());
    first.AddVLANPair(10, 20);
  }
  tReplacementDatabase second(file, DiskParameters(true, true));
  EXPECT_TRUE(second.IsNew());
  EXPECT_FALSE(second.HasVLAN(10));
  EXPECT_FALSE(second.IsVLANReplacementUsed(20));
  EXPECT_EQ(second.VLANCount(), 0);
}

TEST(ReplacementDatabase, FileIsDeletedAtCloseUnlessKept) {
  test::TempDir dir;
  const std::string file = (dir / "task.rdb").string();
  {
    tReplacementDatabase database(file, DiskParameters(false));
    database.AddVLANPair(1, 2);
    EXPECT_TRUE(fs::exists(file));
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file + "-journal"));
}

TEST(ReplacementDatabase, InMemoryRunGetsTheSchemaAndLeavesAKeptFileAlone) {
  test::TempDir dir;
  const std::string file = (dir / "task.rdb").string();
  {
    tReplacementDatabase kept(file, DiskParameters());
    kept.AddVLANPair(10, 20);
  }
  tAnonymizeParameters p = MemoryParameters();
  p.ReplacementDBWipeOnStart = false;
  p.ReplacementDBKeepDiskFile = true;
  {
    tReplacementDatabase memory(file, p);
    EXPECT_TRUE(memory.IsNew());
    EXPECT_FALSE(memory.HasVLAN(10));  // the file is not read
    memory.AddVLANPair(30, 40);
    EXPECT_EQ(memory.VLANCount(), 1);
  }
  db::Connection check(file, db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(check, "SELECT COUNT(*) FROM rdb_vlanids;"), 1);
  EXPECT_EQ(Count(check, "SELECT COUNT(*) FROM rdb_vlanids WHERE originalvlanid=30;"), 0);
}

TEST(ReplacementDatabase, EmptyFileCountsAsNew) {
  test::TempDir dir;
  const auto file = dir.writeFile("task.rdb", "");
  tReplacementDatabase database(file.string(), DiskParameters(true, false));
  EXPECT_TRUE(database.IsNew());
  database.AddMACPair(Mac("00:00:00:00:00:01"), Mac("F2:00:00:00:00:01"));
  EXPECT_EQ(database.MACCount(), 1);
}

TEST(ReplacementDatabase, ForcedFolderTakesTheFileNameOnly) {
  test::TempDir dir;
  fs::create_directory(dir / "forced");
  tAnonymizeParameters p = DiskParameters();
  p.ReplacementDBForcePath = true;
  const std::string dbFile = (dir / "tasks" / "my task.rdb").string();  // the task folder does not exist
  for (const std::string& folder : {(dir / "forced").string(), (dir / "forced").string() + "/"}) {
    p.ReplacementDBFilePath = folder;
    EXPECT_EQ(ReplacementDatabasePath(dbFile, p), (dir / "forced" / "my task.rdb").string());
    tReplacementDatabase database(dbFile, p);
    EXPECT_EQ(database.FilePath(), (dir / "forced" / "my task.rdb").string());
    database.Close();
    EXPECT_TRUE(fs::exists(dir / "forced" / "my task.rdb"));
  }
  EXPECT_FALSE(fs::exists(dir / "tasks"));

  p.ReplacementDBFilePath.clear();
  EXPECT_EQ(ReplacementDatabasePath(dbFile, p), dbFile);
  p.ReplacementDBForcePath = false;
  p.ReplacementDBFilePath = (dir / "forced").string();
  EXPECT_EQ(ReplacementDatabasePath(dbFile, p), dbFile);
}

TEST(ReplacementDatabase, WipeDropsEveryTableAndTheSchemaCanBeMadeAgain) {
  db::Connection connection(std::string(db::Connection::kMemory));
  {
    test::TempDir dir;
    const std::string file = (dir / "x.rdb").string();
    tReplacementDatabase database(file, DiskParameters());
    database.AddMACPair(Mac("00:00:00:00:00:01"), Mac("F2:00:00:00:00:01"));
    database.Close();
    db::Connection source(file, db::OpenMode::ReadOnly);
    db::CopyDatabase(source, connection);
  }
  connection.execute(
      "CREATE TABLE \"odd\"\"name\" (a); CREATE VIEW v AS SELECT * FROM rdb_ipv4;"
      "CREATE TRIGGER t AFTER INSERT ON rdb_ipv4 BEGIN DELETE FROM rdb_ipv6; END;");
  WipeReplacementDatabase(connection);
  EXPECT_EQ(Count(connection, "SELECT COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite%';"), 0);
  EXPECT_EQ(Count(connection, "SELECT COUNT(*) FROM sqlite_sequence;"), 0);
  connection.execute(kReplacementDatabaseSchema);
  EXPECT_EQ(Count(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'rdb%';"), 14);
}

TEST(ReplacementDatabase, RefusesFilesThatAreNoReplacementDatabase) {
  test::TempDir dir;
  const auto text = dir.writeFile("text.rdb", "this is no database, just some text of some length......");
  EXPECT_THROW(tReplacementDatabase(text.string(), DiskParameters(true, false)), db::DatabaseError);
  EXPECT_EQ(test::ReadFileBytes(text), "this is no database, just some text of some length......");

  const std::string other = (dir / "other.rdb").string();
  {
    db::Connection create(other);
    create.execute("CREATE TABLE filelist (id INTEGER);");
  }
  try {
    tReplacementDatabase database(other, DiskParameters(true, false));
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("is not a replacement database"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(fs::exists(other));

  EXPECT_THROW(tReplacementDatabase((dir / "missing" / "x.rdb").string(), DiskParameters()), db::DatabaseError);
}

// A kept file whose page of the index rdb_index_ipv4address is overwritten: the table reads whole,
// so only a check of the whole file finds the damage before a lookup goes through the index.
void DamageIPv4Index(const std::string& file) {
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
  {
    db::Connection reader(file, db::OpenMode::ReadOnly);
    page = reader.queryInt64("SELECT rootpage FROM sqlite_master WHERE name='rdb_index_ipv4address';");
    pageSize = reader.queryInt64("PRAGMA page_size;");
  }
  ASSERT_GT(page, 1);
  std::string bytes = test::ReadFileBytes(file);
  const auto at = static_cast<std::size_t>((page - 1) * pageSize);
  ASSERT_LE(at + 64, bytes.size());
  bytes.replace(at, 64, std::string(64, '\xEE'));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::uintmax_t PageSizeOf(const std::string& file) {
  db::Connection reader(file, db::OpenMode::ReadOnly);
  return static_cast<std::uintmax_t>(reader.queryInt64("PRAGMA page_size;"));
}

void OverwriteBytes(const std::string& file, std::size_t at, const std::string& with) {
  std::string bytes = test::ReadFileBytes(file);
  ASSERT_LE(at + with.size(), bytes.size());
  bytes.replace(at, with.size(), with);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ReplacementDatabase, DamagedKeptFileIsRefusedBeforeItIsUsedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
  };
  const std::vector<Case> cases = {
      // What the fuzz target found: a stored string's replacement was found through the index, but
      // the table's scan at the start had not marked it as used.
      {"found by the fuzz target",
       [](const std::string& file) {
         fs::copy_file(fs::path(VVD_ANONYMIZATION_TEST_DATA) / "damaged-kept-database.rdb", file,
                       fs::copy_options::overwrite_existing);
       }},
      {"an index page overwritten", DamageIPv4Index},
      {"cut inside a page",
       [](const std::string& file) { fs::resize_file(file, fs::file_size(file) - 100); }},
      // Opening reads the first page: a file cut before its schema or with a header SQLite
      // refuses fails there, and is as damaged.
      {"cut to its first page", [](const std::string& file) { fs::resize_file(file, PageSizeOf(file)); }},
      {"cut to two pages", [](const std::string& file) { fs::resize_file(file, 2 * PageSizeOf(file)); }},
      {"cut inside its first page", [](const std::string& file) { fs::resize_file(file, 1000); }},
      {"cut inside its header", [](const std::string& file) { fs::resize_file(file, 60); }},
      {"more pages in the header than in the file",
       [](const std::string& file) { OverwriteBytes(file, 28, std::string("\x00\x00\x10\x00", 4)); }},
      {"a page size of no power of two",
       [](const std::string& file) { OverwriteBytes(file, 16, std::string("\x03\x00", 2)); }},
      {"payload fractions damaged", [](const std::string& file) { OverwriteBytes(file, 21, "\x11\x22\x33"); }},
      {"the schema's page overwritten",
       [](const std::string& file) { OverwriteBytes(file, 100, std::string(64, '\xEE')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string file = (dir / "task.rdb").string();
    {
      tReplacementDatabase kept(file, DiskParameters());
      for (std::uint32_t n = 1; n <= 300; ++n) kept.AddIPv4Pair(tIPv4Address{n, 32}, tIPv4Address{0xC0000000u + n, 32});
      kept.AddStringPair(qtAny, "eth0", "if1");
    }
    c.damage(file);
    const std::string before = test::ReadFileBytes(file);
    try {
      tReplacementDatabase database(file, DiskParameters(true, false));
      ADD_FAILURE() << "a damaged kept file was opened";
    } catch (const Error& error) {
      const std::string text = error.what();
      EXPECT_THAT(text, testing::StartsWith("Error: The kept replacement database \"" + file + "\" is damaged: "));
      EXPECT_THAT(text, testing::EndsWith(
                            "; it was not used and is left as it is (tReplacementDatabase.PrepareDatabase)"));
    }
    EXPECT_EQ(test::ReadFileBytes(file), before);
    EXPECT_FALSE(fs::exists(file + "-journal"));
    // Wiped at the start it serves again, made anew.
    tReplacementDatabase wiped(file, DiskParameters(true, true));
    EXPECT_TRUE(wiped.IsNew());
  }
}

// A port row for any address is the row whose address SQL finds equal to 0.0.0.0, under the
// column's collation: what FindPort answers is counted as used, so that no second original gets it.
TEST(ReplacementDatabase, EveryPortReplacementThatIsFoundCountsAsUsed) {
  test::TempDir dir;
  const std::string file = KeptFileChangedBy(
      dir,
      "DROP TABLE rdb_tcpports;"
      "CREATE TABLE rdb_tcpports (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,"
      " originalip VARCHAR COLLATE RTRIM NOT NULL, originalport INTEGER NOT NULL, replacementip VARCHAR,"
      " replacementport INTEGER NOT NULL, scope INTEGER DEFAULT 0);"
      "INSERT INTO rdb_tcpports (originalip,originalport,replacementip,replacementport)"
      " VALUES ('0.0.0.0 ', 80, '0.0.0.0', 5000);");
  tReplacementDatabase database(file, DiskParameters(true, false));
  ASSERT_EQ(database.FindPort(kProtocolTCP, 80), std::optional<std::uint16_t>(5000));
  EXPECT_TRUE(database.IsPortReplacementUsed(kProtocolTCP, 5000));
  EXPECT_FALSE(database.IsPortReplacementUsed(kProtocolTCP, 80));
}

// ---------------------------------------------------------------------------------------------
// Pairs

TEST(ReplacementDatabase, PairsOfEveryKindAndTheirStoredForm) {
  test::TempDir dir;
  const std::string file = (dir / "task.rdb").string();
  Guid oldGuid;
  Guid newGuid;
  oldGuid.bytes[0] = 0xAB;
  newGuid.bytes[15] = 0xCD;
  {
    tReplacementDatabase database(file, DiskParameters());
    EXPECT_FALSE(database.HasMAC(Mac("00:1a:2b:3c:4d:5e")));
    database.AddMACPair(Mac("00:1a:2b:3c:4d:5e"), Mac("f2:01:02:03:04:05"));
    EXPECT_TRUE(database.HasMAC(Mac("00:1A:2B:3C:4D:5E")));
    EXPECT_EQ(database.FindMAC(Mac("00:1a:2b:3c:4d:5e")), Mac("F2:01:02:03:04:05"));
    EXPECT_FALSE(database.FindMAC(Mac("00:1a:2b:3c:4d:5f")));
    EXPECT_TRUE(database.IsMACReplacementUsed(Mac("F2:01:02:03:04:05")));
    EXPECT_FALSE(database.IsMACReplacementUsed(Mac("00:1a:2b:3c:4d:5e")));

    database.AddVLANPair(100, 4094);
    EXPECT_TRUE(database.HasVLAN(100));
    EXPECT_EQ(database.FindVLAN(100), 4094);
    EXPECT_FALSE(database.FindVLAN(4094));
    EXPECT_TRUE(database.IsVLANReplacementUsed(4094));
    EXPECT_FALSE(database.IsVLANReplacementUsed(100));

    database.AddIPv4Pair(V4("200.1.2.3"), V4("255.255.255.254"));
    EXPECT_TRUE(database.HasIPv4(V4("200.1.2.3")));
    EXPECT_EQ(database.FindIPv4(V4("200.1.2.3")), V4("255.255.255.254"));
    EXPECT_TRUE(database.IsIPv4ReplacementUsed(V4("255.255.255.254")));

    database.AddIPv6Pair(V6("2001:db8:0:0:1::1"), V6("fd00::1:0:0:2"));
    EXPECT_TRUE(database.HasIPv6(V6("2001:db8::1:0:0:1")));
    EXPECT_EQ(database.FindIPv6(V6("2001:db8::1:0:0:1")), V6("fd00::1:0:0:2"));
    EXPECT_TRUE(database.IsIPv6ReplacementUsed(V6("fd00::1:0:0:2")));
    EXPECT_FALSE(database.IsIPv6ReplacementUsed(V6("fd00::1:0:0:3")));

    tIPv4Socket socket4;
    socket4.initialize("10.0.0.1:443");
    tIPv4Socket new4;
    new4.initialize("192.0.2.1:8443");
    database.AddSocketPair(kProtocolTCP, socket4, new4);
    EXPECT_TRUE(database.HasSocket(kProtocolTCP, Ip("10.0.0.1"), 443));
    EXPECT_FALSE(database.HasSocket(kProtocolUDP, Ip("10.0.0.1"), 443));
    EXPECT_EQ(database.FindSocket(kProtocolTCP, socket4), new4);
    EXPECT_FALSE(database.FindPort(kProtocolTCP, 443));  // not a pair for any address
    EXPECT_FALSE(database.IsPortReplacementUsed(kProtocolTCP, 8443));

    tIPv6Socket socket6;
    socket6.IPAddress = V6("2001:db8::5");
    socket6.Port = 53;
    tIPv6Socket new6;
    new6.IPAddress = V6("fd00::5");
    new6.Port = 5353;
    database.AddSocketPair(kProtocolUDP, socket6, new6);
    EXPECT_EQ(database.FindSocket(kProtocolUDP, socket6), new6);
    EXPECT_FALSE(database.FindSocket(kProtocolTCP, socket6));

    database.AddPortPair(kProtocolUDP, 161, 1161);
    EXPECT_EQ(database.FindPort(kProtocolUDP, 161), 1161);
    EXPECT_FALSE(database.FindPort(kProtocolTCP, 161));
    EXPECT_TRUE(database.IsPortReplacementUsed(kProtocolUDP, 1161));
    // The port list is stored as socket pairs of 0.0.0.0: those are pairs for any address too.
    tIPv4Socket anyOld;
    anyOld.initialize("0.0.0.0:25");
    tIPv4Socket anyNew;
    anyNew.initialize("0.0.0.0:2525");
    database.AddSocketPair(kProtocolTCP, anyOld, anyNew);
    EXPECT_EQ(database.FindPort(kProtocolTCP, 25), 2525);
    EXPECT_TRUE(database.IsPortReplacementUsed(kProtocolTCP, 2525));
    EXPECT_THROW(database.FindPort(1, 25), InvalidArgumentError);
    EXPECT_THROW(database.AddPortPair(132, 1, 2), InvalidArgumentError);

    database.AddStringPair(qt802dot11, "HomeNet", "Redacted SSID #1");
    database.AddStringPair(qtSHBComment, "secret", "");
    EXPECT_EQ(database.FindString(qt802dot11, "HomeNet"), "Redacted SSID #1");
    EXPECT_EQ(database.FindString(qtAny, "HomeNet"), "Redacted SSID #1");
    EXPECT_FALSE(database.FindString(qtSHBOS, "HomeNet"));
    EXPECT_EQ(database.FindString(qtSHBComment, "secret"), "");
    EXPECT_FALSE(database.FindString(qtAny, "homenet"));

    EXPECT_FALSE(database.FindGUID(oldGuid));
    database.AddGUIDPair(oldGuid, newGuid);
    EXPECT_EQ(database.FindGUID(oldGuid), newGuid);

    database.AddIntegerPair(ioMPLSLabel, 1000, 17);
    database.AddIntegerPair(ioAny, -5, 1LL << 40);
    EXPECT_EQ(database.FindInteger(ioMPLSLabel, 1000), 17);
    EXPECT_EQ(database.FindInteger(ioAny, 1000), 17);
    EXPECT_FALSE(database.FindInteger(ioMPLSLabel, -5));
    EXPECT_EQ(database.FindInteger(ioAny, -5), 1LL << 40);
    EXPECT_TRUE(database.HasInteger(-5));
    EXPECT_TRUE(database.IsIntegerReplacementUsed(ioMPLSLabel, 17));
    EXPECT_FALSE(database.IsIntegerReplacementUsed(ioMPLSLabel, 1LL << 40));
    EXPECT_TRUE(database.IsIntegerReplacementUsed(ioAny, 1LL << 40));
    EXPECT_EQ(database.IntegerPairCount(ioMPLSLabel), 1);
    EXPECT_EQ(database.IntegerPairCount(ioAny), 2);

    EXPECT_EQ(database.VLANCount(), 1);
    EXPECT_EQ(database.MACCount(), 1);
    EXPECT_EQ(database.IPv4Count(), 1);
    EXPECT_EQ(database.IPv6Count(), 1);
  }

  db::Connection check(file, db::OpenMode::ReadOnly);
  auto text = [&](const std::string& sql) {
    db::Statement statement = check.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql;
    return statement.getText(0);
  };
  EXPECT_EQ(text("SELECT originalmac || '=' || replacementmac FROM rdb_ethernet;"), "00:1A:2B:3C:4D:5E=F2:01:02:03:04:05");
  EXPECT_EQ(Count(check, "SELECT originalip FROM rdb_ipv4;"), 3355509251LL);  // 200.1.2.3, unsigned
  EXPECT_EQ(Count(check, "SELECT replacementip FROM rdb_ipv4;"), 4294967294LL);
  EXPECT_EQ(text("SELECT originalip || '=' || replacementip FROM rdb_ipv6;"), "2001:db8::1:0:0:1=fd00::1:0:0:2");
  EXPECT_EQ(text("SELECT originalip || ':' || originalport || '=' || replacementip || ':' || replacementport "
                 "FROM rdb_tcpports WHERE originalport=443;"),
            "10.0.0.1:443=192.0.2.1:8443");
  EXPECT_EQ(text("SELECT originalip || ':' || originalport || '=' || replacementip || ':' || replacementport "
                 "FROM rdb_udpports WHERE originalport=161;"),
            "0.0.0.0:161=0.0.0.0:1161");
  EXPECT_EQ(text("SELECT OldGUID || '=' || NewGUID FROM rdb_guids;"),
            "{AB000000-0000-0000-0000-000000000000}=" + GuidToText(newGuid));
  EXPECT_EQ(Count(check, "SELECT origin FROM rdb_pcapngstrings WHERE original='HomeNet';"), 5);
  EXPECT_EQ(Count(check, "SELECT origin FROM rdb_genericintegers WHERE original=1000;"), 1);
  EXPECT_EQ(Count(check, "SELECT COUNT(*) FROM rdb_ethernet WHERE scope=0;"), 1);
}

TEST(ReplacementDatabase, SecondPairForAnOriginalIsRefusedAndTheDatabaseStaysUsable) {
  test::TempDir dir;
  tReplacementDatabase database((dir / "t.rdb").string(), MemoryParameters());
  database.AddIPv4Pair(V4("10.0.0.1"), V4("192.0.2.1"));
  EXPECT_THROW(database.AddIPv4Pair(V4("10.0.0.1"), V4("192.0.2.2")), db::DatabaseError);
  EXPECT_FALSE(database.IsIPv4ReplacementUsed(V4("192.0.2.2")));
  database.AddIPv4Pair(V4("10.0.0.2"), V4("192.0.2.2"));
  EXPECT_EQ(database.IPv4Count(), 2);
  EXPECT_THROW(database.AddMACPair(Mac("00:00:00:00:00:01"), Mac("F2:00:00:00:00:01"));
               database.AddMACPair(Mac("00:00:00:00:00:01"), Mac("F2:00:00:00:00:02")), db::DatabaseError);
  database.Close();
}

TEST(ReplacementDatabase, IPIdentificationsArePerAddressPair) {
  test::TempDir dir;
  const std::string file = (dir / "t.rdb").string();
  {
    tReplacementDatabase database(file, DiskParameters());
    database.AddIPIDPair(0, 111, Ip("10.0.0.1"), Ip("10.0.0.2"));
    database.AddIPIDPair(0, 222, Ip("10.0.0.1"), Ip("10.0.0.3"));
    database.AddIPIDPair(0, 333, Ip("2001:db8::1"), Ip("2001:db8::2"));
    EXPECT_EQ(database.FindIPID(0, Ip("10.0.0.1"), Ip("10.0.0.2")), 111);
    EXPECT_EQ(database.FindIPID(0, Ip("10.0.0.1"), Ip("10.0.0.3")), 222);
    EXPECT_EQ(database.FindIPID(0, Ip("2001:db8::1"), Ip("2001:db8::2")), 333);
    EXPECT_FALSE(database.FindIPID(0, Ip("10.0.0.2"), Ip("10.0.0.1")));  // the caller normalises
    EXPECT_FALSE(database.FindIPID(1, Ip("10.0.0.1"), Ip("10.0.0.2")));
    EXPECT_TRUE(database.IsIPIDReplacementUsed(111, Ip("10.0.0.1"), Ip("10.0.0.2")));
    EXPECT_FALSE(database.IsIPIDReplacementUsed(111, Ip("10.0.0.1"), Ip("10.0.0.3")));
  }
  db::Connection check(file, db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(check, "SELECT COUNT(*) FROM rdb_ipidentification WHERE originalid=0;"), 3);
  db::Statement row = check.prepare("SELECT sourceip,destinationip FROM rdb_ipidentification WHERE replacementid=333;");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.getText(0), "2001:db8::1");
  EXPECT_EQ(row.getText(1), "2001:db8::2");
}

// Host names are bound, never pasted into the statement: a double quote in a DHCP host name
// or a name that is also a column name ("id") must find exactly its own rows.
TEST(ReplacementDatabase, LongestStoredSuffixOfAName) {
  test::TempDir dir;
  tReplacementDatabase database((dir / "t.rdb").string(), MemoryParameters());
  database.AddNamePair("a\"b.example.com", "xxx.yyyyyyy.zzz");
  database.AddNamePair("example.com", "redacted.example");
  database.AddNamePair("id", "replaced-id");
  database.AddNamePair("empty.org", "");
  const std::string longLabel(70, 'h');
  database.AddNamePair(longLabel, "long");

  struct Case {
    std::string name;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  const std::vector<Case> cases = {
      {"host.a\"b.example.com", std::pair<std::string, std::string>{"a\"b.example.com", "xxx.yyyyyyy.zzz"}},
      {"a\"b.example.com", std::pair<std::string, std::string>{"a\"b.example.com", "xxx.yyyyyyy.zzz"}},
      {"www.example.com", std::pair<std::string, std::string>{"example.com", "redacted.example"}},
      {"example.com", std::pair<std::string, std::string>{"example.com", "redacted.example"}},
      {"id", std::pair<std::string, std::string>{"id", "replaced-id"}},
      {"x.id", std::pair<std::string, std::string>{"id", "replaced-id"}},
      {"empty.org", std::pair<std::string, std::string>{"empty.org", ""}},
      {longLabel, std::pair<std::string, std::string>{longLabel, "long"}},
      {"a\"b", std::nullopt},
      {"example.org", std::nullopt},
      {"idx", std::nullopt},
      {"\"id\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = database.FindLongestStoredSuffix(Name(c.name));
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->Original, c.expected->first) << c.name;
    EXPECT_EQ(found->Replacement, c.expected->second) << c.name;
  }
}

TEST(ReplacementDatabase, CommittedPairsAreInTheFileBeforeClosing) {
  test::TempDir dir;
  const std::string file = (dir / "t.rdb").string();
  tReplacementDatabase database(file, DiskParameters());
  for (std::uint16_t i = 1; i <= 300; ++i) database.AddVLANPair(i, static_cast<std::uint16_t>(i + 1000));
  database.Commit();
  {
    db::Connection reader(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(Count(reader, "SELECT COUNT(*) FROM rdb_vlanids;"), 300);
  }
  database.AddVLANPair(301, 1301);
  EXPECT_EQ(database.FindVLAN(301), 1301);  // reads see rows not yet committed
  database.Close();
  EXPECT_FALSE(database.IsOpen());
  EXPECT_THROW(database.FindVLAN(301), Error);
  database.Close();  // a second close does nothing
  db::Connection reader(file, db::OpenMode::ReadOnly);
  EXPECT_EQ(Count(reader, "SELECT COUNT(*) FROM rdb_vlanids;"), 301);
}

// Many pairs: batches are committed as they fill, and the used-replacement questions stay
// answers from memory.
TEST(ReplacementDatabase, ManyPairsAcrossSeveralBatches) {
  test::TempDir dir;
  const std::string file = (dir / "t.rdb").string();
  constexpr std::int64_t kBatch = 500;
  constexpr std::uint32_t kPairs = 2 * kBatch + 17;
  {
    tReplacementDatabase database(file, DiskParameters(), kBatch);
    for (std::uint32_t i = 0; i < kPairs; ++i)
      database.AddIPv4Pair(tIPv4Address{0x0A000000u + i, 32}, tIPv4Address{0xC0000000u + i, 32});
    EXPECT_TRUE(database.IsIPv4ReplacementUsed(tIPv4Address{0xC0000000u + kPairs - 1, 32}));
    EXPECT_FALSE(database.IsIPv4ReplacementUsed(tIPv4Address{0xC0000000u + kPairs, 32}));
    db::Connection reader(file, db::OpenMode::ReadOnly);
    EXPECT_EQ(Count(reader, "SELECT COUNT(*) FROM rdb_ipv4;"), 2 * kBatch);  // two full batches
  }
  tReplacementDatabase again(file, DiskParameters(true, false));
  EXPECT_EQ(again.IPv4Count(), kPairs);
  EXPECT_TRUE(again.IsIPv4ReplacementUsed(tIPv4Address{0xC0000000u + kPairs - 1, 32}));
  EXPECT_FALSE(again.IsIPv4ReplacementUsed(tIPv4Address{0x0A000000u, 32}));
}

TEST(ReplacementDatabase, DamagedValuesOfAKeptFile) {
  test::TempDir dir;
  const std::string file = KeptFileChangedBy(
      dir,
      "INSERT INTO rdb_ethernet (originalmac,replacementmac) VALUES ('00:00:00:00:00:01','garbage');"
      "INSERT INTO rdb_ipv4 (originalip,replacementip) VALUES (1, -7);"
      "INSERT INTO rdb_vlanids (originalvlanid,replacementvlanid) VALUES (5, 70000);"
      "INSERT INTO rdb_ipv6 (originalip,replacementip) VALUES ('::1', 'fd00::zz');"
      "INSERT INTO rdb_guids (OldGUID,NewGUID) VALUES ('{00000000-0000-0000-0000-000000000001}', 'x');"
      "INSERT INTO rdb_tcpports (originalip,originalport,replacementip,replacementport) "
      "VALUES ('0.0.0.0', 1, '0.0.0.0', 99999);"
      "INSERT INTO rdb_ipidentification (originalid,replacementid,sourceip,destinationip) "
      "VALUES (1, 2, 'nonsense', '10.0.0.1');");
  tReplacementDatabase database(file, DiskParameters(true, false));
  EXPECT_FALSE(database.IsMACReplacementUsed(tMACAddress{}));
  EXPECT_THROW(database.FindMAC(Mac("00:00:00:00:00:01")), Error);
  EXPECT_THROW(database.FindIPv4(tIPv4Address{1, 32}), Error);
  EXPECT_THROW(database.FindVLAN(5), Error);
  EXPECT_THROW(database.FindIPv6(V6("::1")), Error);
  Guid one;
  one.bytes[15] = 1;
  EXPECT_THROW(database.FindGUID(one), Error);
  EXPECT_THROW(database.FindPort(kProtocolTCP, 1), Error);
  EXPECT_FALSE(database.FindIPID(1, Ip("0.0.0.0"), Ip("10.0.0.1")));
}

}  // namespace
}  // namespace vvd
