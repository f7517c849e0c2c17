#include "anonymization/replacement_database.h"

#include <array>
#include <bitset>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "anonymization/replacement_schema.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/replacement_values.h"
#include "database/sqlite.h"
#include "platform/file_replace.h"

namespace vvd {
namespace {

constexpr std::string_view kAnyAddress = "0.0.0.0";

// The tables a kept file must hold to serve as a replacement database.
constexpr std::array<std::string_view, 11> kRequiredTables = {
    "rdb_ethernet",  "rdb_vlanids",       "rdb_guids",           "rdb_ipv4",
    "rdb_ipv6",      "rdb_nameresolution", "rdb_tcpports",        "rdb_udpports",
    "rdb_pcapngstrings", "rdb_ipidentification", "rdb_genericintegers"};

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !error;
}

// SQLite's primary result codes of a file it cannot read as a database.
constexpr int kCorrupt = 11;        // SQLITE_CORRUPT: "database disk image is malformed"
constexpr int kNotADatabase = 26;   // SQLITE_NOTADB: "file is not a database"

// Whether the file begins as every SQLite database does ("SQLite format 3" and a zero byte).
bool BeginsAsADatabase(const std::string& path) {
  constexpr std::string_view kMagic{"SQLite format 3\0", 16};
  std::array<char, kMagic.size()> head{};
  std::ifstream file(path, std::ios::binary);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  return file.gcount() == static_cast<std::streamsize>(head.size()) &&
         std::string_view(head.data(), head.size()) == kMagic;
}

// Whether opening a file failed for damage of a database: its pages are malformed (a file cut
// short, a damaged first page), or its header is refused while it still begins as a database
// does (a page size or reserved sizes that no database has). A file of other content is no
// database at all, and one that cannot be opened fails for the system's reason.
bool IsDamageOfADatabaseFile(const db::DatabaseError& error, const std::string& path) {
  return error.primaryCode() == kCorrupt || (error.primaryCode() == kNotADatabase && BeginsAsADatabase(path));
}

// ---------------------------------------------------------------------------------------------
// Binary keys of the sets in memory

std::uint64_t MACKey(const tMACAddress& address) noexcept {
  std::uint64_t key = 0;
  for (const std::uint8_t byte : address.RangeBytes) key = (key << 8) | byte;
  return key;
}

struct Key128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const Key128&, const Key128&) = default;
};

Key128 IPv6Key(const tIPv6Address& address) noexcept {
  Key128 key;
  for (std::size_t i = 0; i < 4; ++i) key.high = (key.high << 16) | address.ValueAsWordStruct[i];
  for (std::size_t i = 4; i < 8; ++i) key.low = (key.low << 16) | address.ValueAsWordStruct[i];
  return key;
}

std::size_t Mix(std::uint64_t h, std::uint64_t value) noexcept {
  h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::size_t>(h ^ (h >> 31));
}

struct Key128Hash {
  std::size_t operator()(const Key128& key) const noexcept { return Mix(Mix(0, key.high), key.low); }
};

// An IP address as version and 128 bits (IPv4 in the low word).
struct AddressKey {
  std::uint8_t version = 0;
  Key128 bits;
  friend bool operator==(const AddressKey&, const AddressKey&) = default;
};

AddressKey KeyOf(const tIPAddress& address) noexcept {
  AddressKey key;
  key.version = address.IPVersion;
  if (address.IPVersion == 6) key.bits = IPv6Key(address.IPv6Address);
  else if (address.IPVersion == 4) key.bits.low = address.IPv4Address.ValueAsLong;
  return key;
}

// An IP identification of an address pair.
struct IPIDKey {
  AddressKey source;
  AddressKey destination;
  std::uint16_t id = 0;
  friend bool operator==(const IPIDKey&, const IPIDKey&) = default;
};

struct IPIDKeyHash {
  std::size_t operator()(const IPIDKey& key) const noexcept {
    std::size_t h = Mix(key.id, key.source.version * 256u + key.destination.version);
    h = Mix(h, key.source.bits.high);
    h = Mix(h, key.source.bits.low);
    h = Mix(h, key.destination.bits.high);
    return Mix(h, key.destination.bits.low);
  }
};

struct OriginValue {
  std::int64_t origin = 0;
  std::int64_t value = 0;
  friend bool operator==(const OriginValue&, const OriginValue&) = default;
};

struct OriginValueHash {
  std::size_t operator()(const OriginValue& key) const noexcept {
    return Mix(Mix(0, static_cast<std::uint64_t>(key.origin)), static_cast<std::uint64_t>(key.value));
  }
};

// ---------------------------------------------------------------------------------------------
// Texts of stored values

// A MAC address text of six hexadecimal bytes separated by ":" or "-" (or none).
bool ParseMAC(std::string_view text, tMACAddress& address) {
  if (!IsMACText(text)) return false;
  if (text.find(':') != std::string_view::npos) address.setfromString(text, ":");
  else if (text.find('-') != std::string_view::npos) address.setfromString(text, "-");
  else address.setfromString(text);
  return true;
}

bool ParseIPv6(std::string_view text, tIPv6Address& address) {
  if (!IsIPv6Text(text)) return false;
  address.setValueFromString(text, 64);
  return true;
}

bool ParseIPAddress(std::string_view text, tIPAddress& address) {
  address.setValueFromString(text, 0);
  return address.IPVersion != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string ReplacementDatabasePath(const std::string& dbFile, const tAnonymizeParameters& parameters) {
  if (!parameters.ReplacementDBForcePath || parameters.ReplacementDBFilePath.empty()) return dbFile;
  std::string folder = parameters.ReplacementDBFilePath;
  if (folder.back() != '/') folder += '/';
  return folder + std::filesystem::path(dbFile).filename().string();
}

// The prepared statements, made once when the database opens.
struct tReplacementDatabase::Statements {
  explicit Statements(db::Connection& c)
      : macHas(c.prepare("SELECT originalmac FROM rdb_ethernet WHERE originalmac=:originalmac;")),
        macFind(c.prepare("SELECT replacementmac FROM rdb_ethernet WHERE originalmac=:originalmac;")),
        macInsert(c.prepare("INSERT INTO rdb_ethernet (originalmac,replacementmac) VALUES (:originalmac,:replacementmac);")),
        vlanHas(c.prepare("SELECT originalvlanid FROM rdb_vlanids WHERE originalvlanid=:originalvlanid;")),
        vlanFind(c.prepare("SELECT replacementvlanid FROM rdb_vlanids WHERE originalvlanid=:originalvlan;")),
        vlanInsert(c.prepare(
            "INSERT INTO rdb_vlanids (originalvlanid,replacementvlanid) VALUES (:originalvlan,:replacementvlan);")),
        ipv4Has(c.prepare("SELECT originalip FROM rdb_ipv4 WHERE originalip=:originalip;")),
        ipv4Find(c.prepare("SELECT replacementip FROM rdb_ipv4 WHERE originalip=:originalip;")),
        ipv4Insert(c.prepare("INSERT INTO rdb_ipv4 (originalip,replacementip) VALUES (:originalip,:replacementip);")),
        ipv6Has(c.prepare("SELECT originalip FROM rdb_ipv6 WHERE originalip=:originalip;")),
        ipv6Find(c.prepare("SELECT replacementip FROM rdb_ipv6 WHERE originalip=:originalip;")),
        ipv6Insert(c.prepare("INSERT INTO rdb_ipv6 (originalip,replacementip) VALUES (:originalip,:replacementip);")),
        ports{PortStatements(c, "rdb_tcpports"), PortStatements(c, "rdb_udpports")},
        stringFindByOrigin(
            c.prepare("SELECT replacement FROM rdb_pcapngstrings WHERE origin=:origin AND original=:original;")),
        stringFindAny(c.prepare("SELECT replacement FROM rdb_pcapngstrings WHERE original=:original;")),
        stringFindRow(c.prepare("SELECT origin,replacement FROM rdb_pcapngstrings WHERE original=:original;")),
        stringInsert(c.prepare(
            "INSERT INTO rdb_pcapngstrings (origin,original,replacement) VALUES (:origin,:original,:replacement);")),
        guidFind(c.prepare("SELECT NewGUID FROM rdb_guids WHERE OldGUID=:original;")),
        guidInsert(c.prepare("INSERT INTO rdb_guids (OldGUID,NewGUID) VALUES (:original,:replacement);")),
        ipidInsert(c.prepare("INSERT INTO rdb_ipidentification (originalid,replacementid,sourceip,destinationip) "
                             "VALUES (:original,:replacement,:sourceip,:destinationip);")),
        integerFindByOrigin(
            c.prepare("SELECT replacement FROM rdb_genericintegers WHERE origin=:origin AND original=:original;")),
        integerFindAny(c.prepare("SELECT replacement FROM rdb_genericintegers WHERE original=:original;")),
        integerHas(c.prepare("SELECT original FROM rdb_genericintegers WHERE original=:original;")),
        integerInsert(c.prepare(
            "INSERT INTO rdb_genericintegers (origin,original,replacement) VALUES (:origin,:original,:replacement);")),
        nameFind(c.prepare(
            "SELECT originalfqdn,replacementfqdn FROM rdb_nameresolution WHERE originalfqdn=:originalfqdn;")),
        nameInsert(c.prepare(
            "INSERT INTO rdb_nameresolution (originalfqdn,replacementfqdn) VALUES (:originalfqdn,:replacementfqdn);")),
        vlanCount(c.prepare("SELECT COUNT(*) FROM rdb_vlanids")),
        macCount(c.prepare("SELECT COUNT(*) FROM rdb_ethernet")),
        ipv4Count(c.prepare("SELECT COUNT(*) FROM rdb_ipv4")),
        ipv6Count(c.prepare("SELECT COUNT(*) FROM rdb_ipv6")) {}

  struct Ports {
    db::Statement socketHas;
    db::Statement socketFind;
    db::Statement portFind;
    db::Statement insert;
  };

  static Ports PortStatements(db::Connection& c, const std::string& table) {
    return Ports{
        c.prepare("SELECT originalport FROM " + table + " WHERE originalport=:originalport AND originalip=:originalip;"),
        c.prepare("SELECT replacementip,replacementport FROM " + table +
                  " WHERE originalport=:originalport AND originalip=:originalip;"),
        c.prepare("SELECT replacementport FROM " + table + " WHERE originalport=:originalport AND originalip='" +
                  std::string(kAnyAddress) + "';"),
        c.prepare("INSERT INTO " + table +
                  " (originalip, originalport, replacementip, replacementport) VALUES "
                  "(:originalip,:originalport,:ReplacementIP,:replacementport);")};
  }

  db::Statement macHas, macFind, macInsert;
  db::Statement vlanHas, vlanFind, vlanInsert;
  db::Statement ipv4Has, ipv4Find, ipv4Insert;
  db::Statement ipv6Has, ipv6Find, ipv6Insert;
  std::array<Ports, 2> ports;  // TCP, UDP
  db::Statement stringFindByOrigin, stringFindAny, stringFindRow, stringInsert;
  db::Statement guidFind, guidInsert;
  db::Statement ipidInsert;
  db::Statement integerFindByOrigin, integerFindAny, integerHas, integerInsert;
  db::Statement nameFind, nameInsert;
  db::Statement vlanCount, macCount, ipv4Count, ipv6Count;
};

// What is used as a replacement (the replacement columns carry no index), and the IP
// identification pairs (their table carries none at all).
struct tReplacementDatabase::UsedValues {
  std::unordered_set<std::uint64_t> macs;
  std::bitset<65536> vlans;
  std::unordered_set<std::uint32_t> ipv4;
  std::unordered_set<Key128, Key128Hash> ipv6;
  std::array<std::bitset<65536>, 2> anyAddressPorts;  // TCP, UDP
  std::array<std::bitset<65536>, 2> originalPorts;    // TCP, UDP: ports of any row
  std::unordered_set<std::string> stringReplacements;
  std::unordered_map<IPIDKey, std::uint16_t, IPIDKeyHash> ipidPairs;
  std::unordered_set<IPIDKey, IPIDKeyHash> ipidReplacements;
  std::unordered_set<OriginValue, OriginValueHash> integersByOrigin;
  std::unordered_set<std::int64_t> integers;
  std::unordered_map<std::int64_t, std::int64_t> integerPairsByOrigin;
  std::int64_t integerPairs = 0;
};

namespace {

// Runs a statement that reads at most one row: read(statement) for the first row, if any; the
// statement is reset afterwards so that it holds no lock and can be bound again.
template <class Read>
bool QueryFirst(db::Statement& statement, Read&& read) {
  struct ResetOnExit {
    db::Statement& statement;
    ~ResetOnExit() { statement.reset(); }
  } resetOnExit{statement};
  if (!statement.step()) return false;
  read(statement);
  return true;
}

bool QueryFound(db::Statement& statement) {
  return QueryFirst(statement, [](db::Statement&) {});
}

std::int64_t QueryCount(db::Statement& statement) {
  std::int64_t count = 0;
  QueryFirst(statement, [&](db::Statement& row) { count = row.getInt64(0); });
  return count;
}

std::size_t PortTableIndex(std::uint8_t protocol) {
  if (protocol == kProtocolTCP) return 0;
  if (protocol == kProtocolUDP) return 1;
  throw InvalidArgumentError("Error: No port table for protocol " + std::to_string(protocol) +
                             " (tReplacementDatabase)");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing

tReplacementDatabase::tReplacementDatabase(const std::string& dbFile, const tAnonymizeParameters& parameters,
                                           std::int64_t pairsPerTransaction)
    : keepFile_(parameters.ReplacementDBKeepDiskFile),
      pairsPerTransaction_(pairsPerTransaction < 1 ? 1 : pairsPerTransaction),
      used_(std::make_unique<UsedValues>()) {
  try {
    Open(dbFile, parameters);
  } catch (...) {
    statements_.reset();
    batch_.reset();
    connection_.reset();
    // A file made by this failed start is not left behind; a file that was there stays.
    if (createdFile_ && !keepFile_) platform::RemoveFile(path_);
    throw;
  }
}

tReplacementDatabase::~tReplacementDatabase() { CloseNoThrow(); }

void tReplacementDatabase::Open(const std::string& dbFile, const tAnonymizeParameters& parameters) {
  log::MethodScope scope("PrepareDatabase");
  path_ = ReplacementDatabasePath(dbFile, parameters);

  bool wipeTables = false;
  if (parameters.ReplacementDBWipeOnStart && FileExists(path_)) {
    platform::RemoveFile(path_);
    // A file that cannot be deleted is emptied instead, once it is open.
    wipeTables = FileExists(path_);
  }
  const bool fileExisted = FileExists(path_);

  const bool keptFile = parameters.ReplacementDBUseDiskFile && fileExisted && !wipeTables;
  try {
    if (parameters.ReplacementDBUseDiskFile) {
      log::WriteLazy(log::Level::Verbose, [&] { return "Opening disk based replacement database at \"" + path_ + "\""; });
      connection_ = std::make_unique<db::Connection>(path_);
      createdFile_ = !fileExisted;
    } else {
      log::Verbose("Opening in-memory replacement database");
      connection_ = std::make_unique<db::Connection>(std::string(db::Connection::kMemory));
    }
    // A cache that holds the indexes of a large run keeps lookups and inserts off the disk.
    connection_->execute("PRAGMA locking_mode=NORMAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768;");
  } catch (const db::DatabaseError& error) {
    // Opening reads the file's first page: a kept file cut short or with a damaged header fails
    // there already, and is as damaged as one the check below finds faulty.
    if (keptFile && IsDamageOfADatabaseFile(error, path_)) RefuseDamagedFile(error.message());
    throw;
  }
  log::Verbose("Database successfully connected");

  if (wipeTables) {
    log::Verbose("Wiping replacement database tables");
    WipeReplacementDatabase(*connection_);
  } else if (keptFile) {
    RefuseDamagedFile(FindDamage());
  }
  // An empty file (no tables at all) is as good as a missing one.
  isNew_ = !parameters.ReplacementDBUseDiskFile || !fileExisted || wipeTables ||
           connection_->queryInt64("SELECT COUNT(*) FROM sqlite_master;") == 0;
  if (isNew_) {
    log::Debug("Creating database table structure");
    db::Transaction create(*connection_);
    connection_->execute(kReplacementDatabaseSchema);
    connection_->prepare("INSERT INTO rdb_meta (name,value) VALUES ('version',:version);")
        .bind("version", kReplacementDatabaseVersion)
        .execute();
    create.commit();
  } else {
    CheckTables();
    LoadUsedValues();
  }
  statements_ = std::make_unique<Statements>(*connection_);
}

void WipeReplacementDatabase(db::Connection& connection) {
  std::vector<std::pair<std::string, std::string>> objects;  // type, name
  {
    db::Statement list = connection.prepare(
        "SELECT type,name FROM sqlite_master WHERE type IN ('table','view','trigger') AND name NOT LIKE 'sqlite\\_%' "
        "ESCAPE '\\';");
    while (list.step()) objects.emplace_back(list.getText("type"), list.getText("name"));
  }
  db::Transaction wipe(connection);
  for (const auto& [type, name] : objects) {
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    std::string kind = type == "table" ? "TABLE" : type == "view" ? "VIEW" : "TRIGGER";
    // A trigger or view may already be gone with its table.
    connection.execute("DROP " + kind + " IF EXISTS " + quoted + ";");
  }
  if (connection.tableExists("sqlite_sequence")) connection.execute("DELETE FROM sqlite_sequence;");
  wipe.commit();
}

std::string tReplacementDatabase::FindDamage() {
  // A damaged file may answer a lookup through an index that its table no longer backs: the
  // replacement found is then missing from the used values read from the table, and a later
  // original could get it too. The whole file is checked once (it is read whole at the start
  // anyway), before anything is read from it or anonymised with it.
  try {
    return connection_->findDamage();
  } catch (const db::DatabaseError& error) {
    return error.message();  // too damaged to be checked
  }
}

void tReplacementDatabase::RefuseDamagedFile(std::string damage) {
  if (damage.empty()) return;
  // SQLite's answer may begin with the database's name and hold line breaks.
  constexpr std::string_view kDatabaseName = "*** in database main ***";
  if (damage.starts_with(kDatabaseName)) damage.erase(0, kDatabaseName.size());
  for (char& c : damage)
    if (c == '\n' || c == '\r') c = ' ';
  const std::size_t first = damage.find_first_not_of(' ');
  damage.erase(0, first == std::string::npos ? damage.size() : first);
  throw Error("Error: The kept replacement database \"" + path_ + "\" is damaged: " + damage +
              "; it was not used and is left as it is (tReplacementDatabase.PrepareDatabase)");
}

void tReplacementDatabase::CheckTables() {
  for (const std::string_view table : kRequiredTables)
    if (!connection_->tableExists(table))
      throw Error("Error: \"" + path_ + "\" is not a replacement database: it has no table " + std::string(table) +
                  " (tReplacementDatabase.PrepareDatabase)");
}

void tReplacementDatabase::LoadUsedValues() {
  // Values that cannot be read can never equal a replacement the manager asks about.
  UsedValues& used = *used_;
  {
    db::Statement rows = connection_->prepare("SELECT replacementmac FROM rdb_ethernet;");
    tMACAddress mac;
    while (rows.step())
      if (ParseMAC(rows.getTextView(0), mac)) used.macs.insert(MACKey(mac));
  }
  {
    db::Statement rows = connection_->prepare("SELECT replacementvlanid FROM rdb_vlanids;");
    while (rows.step()) {
      const std::int64_t id = rows.getInt64(0);
      if (rows.type(0) == db::ColumnType::Integer && id >= 0 && id <= 0xFFFF) used.vlans.set(static_cast<std::size_t>(id));
    }
  }
  {
    db::Statement rows = connection_->prepare("SELECT replacementip FROM rdb_ipv4;");
    while (rows.step()) {
      const std::int64_t value = rows.getInt64(0);
      if (rows.type(0) == db::ColumnType::Integer && value >= 0 && value <= 0xFFFFFFFFll)
        used.ipv4.insert(static_cast<std::uint32_t>(value));
    }
  }
  {
    db::Statement rows = connection_->prepare("SELECT replacementip FROM rdb_ipv6;");
    tIPv6Address address;
    while (rows.step())
      if (ParseIPv6(rows.getTextView(0), address)) used.ipv6.insert(IPv6Key(address));
  }
  for (std::size_t table = 0; table < 2; ++table) {
    // A row is for any address when SQL finds its address equal to 0.0.0.0, as FindPort asks
    // (under the column's collation, which a kept file defines): every replacement FindPort
    // answers counts as used.
    const std::string name = table == 0 ? "rdb_tcpports" : "rdb_udpports";
    db::Statement rows = connection_->prepare("SELECT originalport,replacementport,originalip='" +
                                              std::string(kAnyAddress) + "' AS anyaddress FROM " + name + ";");
    while (rows.step()) {
      const std::int64_t original = rows.getInt64(0);
      if (rows.type(0) == db::ColumnType::Integer && original >= 0 && original <= 0xFFFF)
        used.originalPorts[table].set(static_cast<std::size_t>(original));
      if (rows.getInt64(2) == 0) continue;
      const std::int64_t port = rows.getInt64(1);
      if (rows.type(1) == db::ColumnType::Integer && port >= 0 && port <= 0xFFFF)
        used.anyAddressPorts[table].set(static_cast<std::size_t>(port));
    }
  }
  {
    db::Statement rows = connection_->prepare("SELECT replacement FROM rdb_pcapngstrings;");
    while (rows.step())
      if (!rows.isNull(0)) used.stringReplacements.insert(rows.getText(0));
  }
  {
    // In the order stored: of two rows for one original the first one answers, as a query would.
    db::Statement rows = connection_->prepare(
        "SELECT originalid,replacementid,sourceip,destinationip FROM rdb_ipidentification ORDER BY id;");
    tIPAddress source;
    tIPAddress destination;
    while (rows.step()) {
      if (rows.type(0) != db::ColumnType::Integer || rows.type(1) != db::ColumnType::Integer) continue;
      const std::int64_t original = rows.getInt64(0);
      const std::int64_t replacement = rows.getInt64(1);
      if (original < 0 || original > 0xFFFF || replacement < 0 || replacement > 0xFFFF) continue;
      if (!ParseIPAddress(rows.getTextView(2), source) || !ParseIPAddress(rows.getTextView(3), destination)) continue;
      const IPIDKey pair{KeyOf(source), KeyOf(destination), static_cast<std::uint16_t>(original)};
      used.ipidPairs.try_emplace(pair, static_cast<std::uint16_t>(replacement));
      used.ipidReplacements.insert(IPIDKey{pair.source, pair.destination, static_cast<std::uint16_t>(replacement)});
    }
  }
  {
    db::Statement rows = connection_->prepare("SELECT origin,replacement FROM rdb_genericintegers;");
    while (rows.step()) {
      const std::int64_t origin = rows.getInt64(0);  // NULL reads as 0, the default
      ++used.integerPairs;
      ++used.integerPairsByOrigin[origin];
      if (rows.type(1) != db::ColumnType::Integer) continue;
      const std::int64_t replacement = rows.getInt64(1);
      used.integers.insert(replacement);
      used.integersByOrigin.insert(OriginValue{origin, replacement});
    }
  }
}

void tReplacementDatabase::Commit() {
  RequireOpen();
  if (!batch_) return;
  std::unique_ptr<db::Transaction> batch = std::move(batch_);
  batchRows_ = 0;
  batch->commit();
}

void tReplacementDatabase::Close() {
  if (!connection_) return;
  std::exception_ptr failure;
  try {
    Commit();
  } catch (...) {
    failure = std::current_exception();
  }
  batch_.reset();
  statements_.reset();
  connection_->close();
  connection_.reset();
  if (!keepFile_) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) platform::RemoveFile(path_ + suffix);
  }
  if (failure) std::rethrow_exception(failure);
}

void tReplacementDatabase::CloseNoThrow() noexcept {
  try {
    Close();
  } catch (const std::exception& error) {
    log::Error(std::string("Closing the replacement database failed: ") + error.what());
  } catch (...) {
    log::Error("Closing the replacement database failed");
  }
}

void tReplacementDatabase::RequireOpen() const {
  if (!connection_) throw Error("Error: The replacement database is closed (tReplacementDatabase)");
}

void tReplacementDatabase::Use() {
  RequireOpen();
  // Reads and writes run inside the batch transaction: a query outside one would take and
  // drop the file's locks, and check the file for changes, every time.
  if (!batch_) batch_ = std::make_unique<db::Transaction>(*connection_);
}

void tReplacementDatabase::EndWrite() {
  if (++batchRows_ >= pairsPerTransaction_) Commit();
}

[[noreturn]] void tReplacementDatabase::Damaged(std::string_view column, std::string_view value) const {
  throw Error("Error: The replacement database \"" + path_ + "\" holds \"" + std::string(value) + "\" in " +
              std::string(column) + ", which cannot be read (tReplacementDatabase)");
}

// ---------------------------------------------------------------------------------------------
// MAC addresses

bool tReplacementDatabase::HasMAC(const tMACAddress& original) {
  Use();
  return QueryFound(statements_->macHas.bind("originalmac", original.asString(":")));
}

std::optional<tMACAddress> tReplacementDatabase::FindMAC(const tMACAddress& original) {
  Use();
  std::optional<tMACAddress> result;
  QueryFirst(statements_->macFind.bind("originalmac", original.asString(":")), [&](db::Statement& row) {
    tMACAddress replacement;
    if (!ParseMAC(row.getTextView("replacementmac"), replacement))
      Damaged("rdb_ethernet.replacementmac", row.getTextView("replacementmac"));
    result = replacement;
  });
  return result;
}

bool tReplacementDatabase::IsMACReplacementUsed(const tMACAddress& replacement) const {
  return used_->macs.contains(MACKey(replacement));
}

void tReplacementDatabase::AddMACPair(const tMACAddress& original, const tMACAddress& replacement) {
  Use();
  statements_->macInsert.bind("originalmac", original.asString(":")).bind("replacementmac", replacement.asString(":"));
  statements_->macInsert.execute();
  used_->macs.insert(MACKey(replacement));
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// VLAN ids

bool tReplacementDatabase::HasVLAN(std::uint16_t original) {
  Use();
  return QueryFound(statements_->vlanHas.bind("originalvlanid", original));
}

std::optional<std::uint16_t> tReplacementDatabase::FindVLAN(std::uint16_t original) {
  Use();
  std::optional<std::uint16_t> result;
  QueryFirst(statements_->vlanFind.bind("originalvlan", original), [&](db::Statement& row) {
    const std::int64_t value = row.getInt64(0);
    if (row.type(0) != db::ColumnType::Integer || value < 0 || value > 0xFFFF)
      Damaged("rdb_vlanids.replacementvlanid", row.getText(0));
    result = static_cast<std::uint16_t>(value);
  });
  return result;
}

bool tReplacementDatabase::IsVLANReplacementUsed(std::uint16_t replacement) const noexcept {
  return used_->vlans.test(replacement);
}

void tReplacementDatabase::AddVLANPair(std::uint16_t original, std::uint16_t replacement) {
  Use();
  statements_->vlanInsert.bind("originalvlan", original).bind("replacementvlan", replacement);
  statements_->vlanInsert.execute();
  used_->vlans.set(replacement);
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// IPv4 addresses

bool tReplacementDatabase::HasIPv4(const tIPv4Address& original) {
  Use();
  return QueryFound(statements_->ipv4Has.bind("originalip", original.ValueAsLong));
}

std::optional<tIPv4Address> tReplacementDatabase::FindIPv4(const tIPv4Address& original) {
  Use();
  std::optional<tIPv4Address> result;
  QueryFirst(statements_->ipv4Find.bind("originalip", original.ValueAsLong), [&](db::Statement& row) {
    const std::int64_t value = row.getInt64(0);
    if (row.type(0) != db::ColumnType::Integer || value < 0 || value > 0xFFFFFFFFll)
      Damaged("rdb_ipv4.replacementip", row.getText(0));
    result = tIPv4Address{static_cast<std::uint32_t>(value), 32};
  });
  return result;
}

bool tReplacementDatabase::IsIPv4ReplacementUsed(const tIPv4Address& replacement) const {
  return used_->ipv4.contains(replacement.ValueAsLong);
}

void tReplacementDatabase::AddIPv4Pair(const tIPv4Address& original, const tIPv4Address& replacement) {
  Use();
  statements_->ipv4Insert.bind("originalip", original.ValueAsLong).bind("replacementip", replacement.ValueAsLong);
  statements_->ipv4Insert.execute();
  used_->ipv4.insert(replacement.ValueAsLong);
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// IPv6 addresses

bool tReplacementDatabase::HasIPv6(const tIPv6Address& original) {
  Use();
  return QueryFound(statements_->ipv6Has.bind("originalip", original.ValueAsString()));
}

std::optional<tIPv6Address> tReplacementDatabase::FindIPv6(const tIPv6Address& original) {
  Use();
  std::optional<tIPv6Address> result;
  QueryFirst(statements_->ipv6Find.bind("originalip", original.ValueAsString()), [&](db::Statement& row) {
    tIPv6Address replacement;
    if (!ParseIPv6(row.getTextView(0), replacement)) Damaged("rdb_ipv6.replacementip", row.getTextView(0));
    result = replacement;
  });
  return result;
}

bool tReplacementDatabase::IsIPv6ReplacementUsed(const tIPv6Address& replacement) const {
  return used_->ipv6.contains(IPv6Key(replacement));
}

void tReplacementDatabase::AddIPv6Pair(const tIPv6Address& original, const tIPv6Address& replacement) {
  Use();
  statements_->ipv6Insert.bind("originalip", original.ValueAsString()).bind("replacementip", replacement.ValueAsString());
  statements_->ipv6Insert.execute();
  used_->ipv6.insert(IPv6Key(replacement));
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// Sockets and ports

bool tReplacementDatabase::HasSocket(std::uint8_t protocol, const tIPAddress& address, std::uint16_t port) {
  Use();
  auto& statement = statements_->ports[PortTableIndex(protocol)].socketHas;
  return QueryFound(statement.bind("originalport", port).bind("originalip", address.ValueAsString()));
}

namespace {

// The replacement port of a socket or port row, checked.
template <class Damage>
std::uint16_t StoredPort(db::Statement& row, Damage&& damaged) {
  const std::int64_t port = row.getInt64("replacementport");
  if (row.type("replacementport") != db::ColumnType::Integer || port < 0 || port > 0xFFFF)
    damaged(row.getText("replacementport"));
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::optional<tIPv4Socket> tReplacementDatabase::FindSocket(std::uint8_t protocol, const tIPv4Socket& original) {
  Use();
  auto& statement = statements_->ports[PortTableIndex(protocol)].socketFind;
  std::optional<tIPv4Socket> result;
  QueryFirst(statement.bind("originalport", original.Port).bind("originalip", original.IPAddress.ValueAsString()),
             [&](db::Statement& row) {
               tIPv4Socket socket;
               if (!row.isNull("replacementip") && !socket.IPAddress.setValueFromString(row.getTextView("replacementip"), 32))
                 Damaged("replacementip", row.getTextView("replacementip"));
               socket.Port = StoredPort(row, [&](std::string_view value) { Damaged("replacementport", value); });
               result = socket;
             });
  return result;
}

std::optional<tIPv6Socket> tReplacementDatabase::FindSocket(std::uint8_t protocol, const tIPv6Socket& original) {
  Use();
  auto& statement = statements_->ports[PortTableIndex(protocol)].socketFind;
  std::optional<tIPv6Socket> result;
  QueryFirst(statement.bind("originalport", original.Port).bind("originalip", original.IPAddress.ValueAsString()),
             [&](db::Statement& row) {
               tIPv6Socket socket;
               if (!row.isNull("replacementip") && !ParseIPv6(row.getTextView("replacementip"), socket.IPAddress))
                 Damaged("replacementip", row.getTextView("replacementip"));
               socket.Port = StoredPort(row, [&](std::string_view value) { Damaged("replacementport", value); });
               result = socket;
             });
  return result;
}

void tReplacementDatabase::InsertPortRow(std::uint8_t protocol, const std::string& originalAddress,
                                         std::uint16_t originalPort, const std::string& replacementAddress,
                                         std::uint16_t replacementPort) {
  const std::size_t table = PortTableIndex(protocol);
  Use();
  auto& insert = statements_->ports[table].insert;
  insert.bind("originalip", originalAddress)
      .bind("originalport", originalPort)
      .bind("replacementip", replacementAddress)
      .bind("replacementport", replacementPort);
  insert.execute();
  used_->originalPorts[table].set(originalPort);
  // A row for 0.0.0.0 is a port pair for any address, however it was stored.
  if (originalAddress == kAnyAddress) used_->anyAddressPorts[table].set(replacementPort);
  EndWrite();
}

void tReplacementDatabase::AddSocketPair(std::uint8_t protocol, const tIPv4Socket& original,
                                         const tIPv4Socket& replacement) {
  InsertPortRow(protocol, original.IPAddress.ValueAsString(), original.Port, replacement.IPAddress.ValueAsString(),
                replacement.Port);
}

void tReplacementDatabase::AddSocketPair(std::uint8_t protocol, const tIPv6Socket& original,
                                         const tIPv6Socket& replacement) {
  InsertPortRow(protocol, original.IPAddress.ValueAsString(), original.Port, replacement.IPAddress.ValueAsString(),
                replacement.Port);
}

std::optional<std::uint16_t> tReplacementDatabase::FindPort(std::uint8_t protocol, std::uint16_t original) {
  Use();
  auto& statement = statements_->ports[PortTableIndex(protocol)].portFind;
  std::optional<std::uint16_t> result;
  QueryFirst(statement.bind("originalport", original), [&](db::Statement& row) {
    result = StoredPort(row, [&](std::string_view value) { Damaged("replacementport", value); });
  });
  return result;
}

bool tReplacementDatabase::HasPortRows(std::uint8_t protocol, std::uint16_t originalPort) const {
  return used_->originalPorts[PortTableIndex(protocol)].test(originalPort);
}

bool tReplacementDatabase::IsPortReplacementUsed(std::uint8_t protocol, std::uint16_t replacement) const {
  return used_->anyAddressPorts[PortTableIndex(protocol)].test(replacement);
}

void tReplacementDatabase::AddPortPair(std::uint8_t protocol, std::uint16_t original, std::uint16_t replacement) {
  const std::string any(kAnyAddress);
  InsertPortRow(protocol, any, original, any, replacement);
}

// ---------------------------------------------------------------------------------------------
// Strings

std::optional<std::string> tReplacementDatabase::FindString(tStringOriginType origin, std::string_view original) {
  Use();
  db::Statement& statement = origin == qtAny ? statements_->stringFindAny
                                             : statements_->stringFindByOrigin.bind("origin", Ordinal(origin));
  std::optional<std::string> result;
  QueryFirst(statement.bind("original", original), [&](db::Statement& row) { result = row.getText(0); });
  return result;
}

std::optional<tStoredString> tReplacementDatabase::FindStringRow(std::string_view original) {
  Use();
  std::optional<tStoredString> result;
  QueryFirst(statements_->stringFindRow.bind("original", original), [&](db::Statement& row) {
    const std::int64_t origin = row.getInt64(0);  // NULL reads as 0, the default
    tStoredString stored;
    if (origin > 0 && origin < static_cast<std::int64_t>(kEnumCount<tStringOriginType>))
      stored.Origin = static_cast<tStringOriginType>(origin);
    stored.Replacement = row.getText(1);
    result = std::move(stored);
  });
  return result;
}

bool tReplacementDatabase::IsStringReplacementUsed(std::string_view replacement) const {
  return used_->stringReplacements.contains(std::string(replacement));
}

void tReplacementDatabase::AddStringPair(tStringOriginType origin, std::string_view original,
                                         std::string_view replacement) {
  Use();
  statements_->stringInsert.bind("origin", Ordinal(origin)).bind("original", original).bind("replacement", replacement);
  statements_->stringInsert.execute();
  used_->stringReplacements.emplace(replacement);
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// GUIDs

std::optional<Guid> tReplacementDatabase::FindGUID(const Guid& original) {
  Use();
  std::optional<Guid> result;
  QueryFirst(statements_->guidFind.bind("original", GuidToText(original)), [&](db::Statement& row) {
    Guid replacement;
    if (!TextToGuid(row.getTextView(0), replacement)) Damaged("rdb_guids.NewGUID", row.getTextView(0));
    result = replacement;
  });
  return result;
}

void tReplacementDatabase::AddGUIDPair(const Guid& original, const Guid& replacement) {
  Use();
  statements_->guidInsert.bind("original", GuidToText(original)).bind("replacement", GuidToText(replacement));
  statements_->guidInsert.execute();
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// IP identifications

std::optional<std::uint16_t> tReplacementDatabase::FindIPID(std::uint16_t original, const tIPAddress& source,
                                                            const tIPAddress& destination) const {
  const auto found = used_->ipidPairs.find(IPIDKey{KeyOf(source), KeyOf(destination), original});
  if (found == used_->ipidPairs.end()) return std::nullopt;
  return found->second;
}

bool tReplacementDatabase::IsIPIDReplacementUsed(std::uint16_t replacement, const tIPAddress& source,
                                                 const tIPAddress& destination) const {
  return used_->ipidReplacements.contains(IPIDKey{KeyOf(source), KeyOf(destination), replacement});
}

void tReplacementDatabase::AddIPIDPair(std::uint16_t original, std::uint16_t replacement, const tIPAddress& source,
                                       const tIPAddress& destination) {
  Use();
  statements_->ipidInsert.bind("original", original)
      .bind("replacement", replacement)
      .bind("sourceip", source.ValueAsString())
      .bind("destinationip", destination.ValueAsString());
  statements_->ipidInsert.execute();
  const AddressKey sourceKey = KeyOf(source);
  const AddressKey destinationKey = KeyOf(destination);
  used_->ipidPairs.try_emplace(IPIDKey{sourceKey, destinationKey, original}, replacement);
  used_->ipidReplacements.insert(IPIDKey{sourceKey, destinationKey, replacement});
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// Generic integers

std::optional<std::int64_t> tReplacementDatabase::FindInteger(tIntegerOriginType origin, std::int64_t original) {
  Use();
  db::Statement& statement = origin == ioAny ? statements_->integerFindAny
                                             : statements_->integerFindByOrigin.bind("origin", Ordinal(origin));
  std::optional<std::int64_t> result;
  QueryFirst(statement.bind("original", original), [&](db::Statement& row) {
    if (row.type(0) != db::ColumnType::Integer) Damaged("rdb_genericintegers.replacement", row.getText(0));
    result = row.getInt64(0);
  });
  return result;
}

bool tReplacementDatabase::HasInteger(std::int64_t original) {
  Use();
  return QueryFound(statements_->integerHas.bind("original", original));
}

bool tReplacementDatabase::IsIntegerReplacementUsed(tIntegerOriginType origin, std::int64_t replacement) const {
  if (origin == ioAny) return used_->integers.contains(replacement);
  return used_->integersByOrigin.contains(OriginValue{Ordinal(origin), replacement});
}

void tReplacementDatabase::AddIntegerPair(tIntegerOriginType origin, std::int64_t original,
                                          std::int64_t replacement) {
  Use();
  statements_->integerInsert.bind("origin", Ordinal(origin)).bind("original", original).bind("replacement", replacement);
  statements_->integerInsert.execute();
  used_->integers.insert(replacement);
  used_->integersByOrigin.insert(OriginValue{Ordinal(origin), replacement});
  ++used_->integerPairsByOrigin[Ordinal(origin)];
  ++used_->integerPairs;
  EndWrite();
}

std::int64_t tReplacementDatabase::IntegerPairCount(tIntegerOriginType origin) const {
  if (origin == ioAny) return used_->integerPairs;
  const auto found = used_->integerPairsByOrigin.find(Ordinal(origin));
  return found == used_->integerPairsByOrigin.end() ? 0 : found->second;
}

// ---------------------------------------------------------------------------------------------
// Host names

std::optional<tStoredNamePair> tReplacementDatabase::FindLongestStoredSuffix(const tFQDN& name) {
  Use();
  // The stored originals are whole names as given, so the candidates are the name itself and
  // what follows each of its dots: cut or trimmed labels would never find a long name again.
  const std::string_view full = name.FullFQDN;
  std::size_t start = 0;
  while (start < full.size()) {
    std::optional<tStoredNamePair> result;
    QueryFirst(statements_->nameFind.bind("originalfqdn", full.substr(start)), [&](db::Statement& row) {
      result = tStoredNamePair{row.getText("originalfqdn"), row.getText("replacementfqdn")};
    });
    if (result) return result;
    const std::size_t dot = full.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::nullopt;
}

void tReplacementDatabase::AddNamePair(std::string_view original, std::string_view replacement) {
  Use();
  statements_->nameInsert.bind("originalfqdn", original).bind("replacementfqdn", replacement);
  statements_->nameInsert.execute();
  EndWrite();
}

// ---------------------------------------------------------------------------------------------
// Row counts

std::int64_t tReplacementDatabase::VLANCount() {
  Use();
  return QueryCount(statements_->vlanCount);
}
std::int64_t tReplacementDatabase::MACCount() {
  Use();
  return QueryCount(statements_->macCount);
}
std::int64_t tReplacementDatabase::IPv4Count() {
  Use();
  return QueryCount(statements_->ipv4Count);
}
std::int64_t tReplacementDatabase::IPv6Count() {
  Use();
  return QueryCount(statements_->ipv6Count);
}

}  // namespace vvd
