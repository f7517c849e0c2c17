#pragma once
// The replacement database of one anonymisation run: every replacement that the replacement
// manager decides is stored here, so that an original value gets the same replacement in every
// frame and every file of the run, and in later runs when the database file is kept.
//
// Where it lies and what happens to it (ReplacementDB... fields of the parameters):
// - The runner passes the task file's name with ".rdb"; with ReplacementDBForcePath the file
//   lies in ReplacementDBFilePath under that name's file part.
// - ReplacementDBWipeOnStart (the default) deletes an existing file at the start; a file that
//   cannot be deleted has its tables dropped and made anew.
// - ReplacementDBUseDiskFile opens that file (created when missing); otherwise the database is
//   a private in-memory one. A database that is new (in memory, a file just created, a wiped
//   or empty file) gets the table structure and one rdb_meta row ("version", "1.0"); a kept file
//   is used as it is.
// - Closing deletes the file (whether or not the run used it) unless ReplacementDBKeepDiskFile.
//
// Speed: lookups of originals use the tables' unique indexes through prepared statements. The
// questions "is this value already used as a replacement?" are answered from sets in memory,
// loaded from a kept file at the start and kept up to date by every Add...Pair, because the
// replacement columns have no index; the IP identification pairs (a table without any index)
// are mirrored in memory for the same reason. Every query runs inside one open transaction
// (no locking per query; the run holds the file's write lock until it commits); pairs are committed in batches of kPairsPerTransaction rows (large:
// random keys dirty most index pages, so each commit costs about a whole index), by Commit and
// on closing; reads see the rows not yet committed. So a run that stores millions of pairs
// does not slow down.
//
// A kept file is checked whole before it is used (its integrity, as task files are checked): a
// damaged one is refused with an Error naming it, and left as it is.
//
// Values are always bound, never pasted into SQL. Errors of the database (an unreachable path,
// a second pair for a stored original, a damaged kept file) raise db::DatabaseError or Error.
// One thread uses a database at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/replacement_origins.h"
#include "base/base_records.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/sockets.h"

namespace vvd {

namespace db {
class Connection;
class Statement;
class Transaction;
}  // namespace db

// The database file of a task: dbFile itself, or with ReplacementDBForcePath the file part of
// dbFile in the folder ReplacementDBFilePath (a trailing "/" added when missing; an empty
// folder leaves dbFile as it is).
std::string ReplacementDatabasePath(const std::string& dbFile, const tAnonymizeParameters& parameters);

// Drops every table, view and trigger of the database (and restarts its AUTOINCREMENT
// counters), in one transaction: what the wipe does to a file that could not be deleted.
void WipeReplacementDatabase(db::Connection& connection);

// The transport protocols of the port tables.
inline constexpr std::uint8_t kProtocolTCP = 6;
inline constexpr std::uint8_t kProtocolUDP = 17;

// A stored host-name pair.
struct tStoredNamePair {
  std::string Original;
  std::string Replacement;  // empty also for a stored NULL
};

// A stored string pair's origin and replacement.
struct tStoredString {
  tStringOriginType Origin = qtAny;  // an origin outside the enumeration reads as qtAny
  std::string Replacement;           // empty also for a stored NULL
};

class tReplacementDatabase {
public:
  static constexpr std::int64_t kPairsPerTransaction = 100'000;

  // Prepares the database of dbFile (see above) and loads the sets of used replacements from a
  // kept file. pairsPerTransaction (at least 1) is how many stored pairs make a batch. Throws
  // db::DatabaseError (unreachable path, not a database) or Error (a kept file that is damaged
  // or not a replacement database).
  tReplacementDatabase(const std::string& dbFile, const tAnonymizeParameters& parameters,
                       std::int64_t pairsPerTransaction = kPairsPerTransaction);
  // Closes as Close does; errors are logged, not raised.
  ~tReplacementDatabase();
  tReplacementDatabase(const tReplacementDatabase&) = delete;
  tReplacementDatabase& operator=(const tReplacementDatabase&) = delete;

  // Commits the pairs not yet committed, closes the connection and deletes the file unless it
  // is to be kept. Raises when the commit fails (the file is still closed and, unless kept,
  // deleted). Nothing may be called afterwards but the destructor.
  void Close();
  // Commits the pairs stored so far (a kept file then holds them even if the run breaks off).
  void Commit();

  // The file the database lies in (also for an in-memory database: the file that is wiped and
  // deleted).
  const std::string& FilePath() const noexcept { return path_; }
  // True when this run created the table structure.
  bool IsNew() const noexcept { return isNew_; }
  bool IsOpen() const noexcept { return connection_ != nullptr; }

  // ---- MAC addresses (rdb_ethernet) ----------------------------------------------------------
  bool HasMAC(const tMACAddress& original);
  std::optional<tMACAddress> FindMAC(const tMACAddress& original);
  bool IsMACReplacementUsed(const tMACAddress& replacement) const;
  void AddMACPair(const tMACAddress& original, const tMACAddress& replacement);

  // ---- VLAN ids (rdb_vlanids) ----------------------------------------------------------------
  bool HasVLAN(std::uint16_t original);
  std::optional<std::uint16_t> FindVLAN(std::uint16_t original);
  bool IsVLANReplacementUsed(std::uint16_t replacement) const noexcept;
  void AddVLANPair(std::uint16_t original, std::uint16_t replacement);

  // ---- IPv4 addresses (rdb_ipv4; the value only, results with prefix length 32) ---------------
  bool HasIPv4(const tIPv4Address& original);
  std::optional<tIPv4Address> FindIPv4(const tIPv4Address& original);
  bool IsIPv4ReplacementUsed(const tIPv4Address& replacement) const;
  void AddIPv4Pair(const tIPv4Address& original, const tIPv4Address& replacement);

  // ---- IPv6 addresses (rdb_ipv6; the words only, results with prefix length 64) ---------------
  bool HasIPv6(const tIPv6Address& original);
  std::optional<tIPv6Address> FindIPv6(const tIPv6Address& original);
  bool IsIPv6ReplacementUsed(const tIPv6Address& replacement) const;
  void AddIPv6Pair(const tIPv6Address& original, const tIPv6Address& replacement);

  // ---- Sockets and ports (rdb_tcpports for protocol 6, rdb_udpports for 17) -------------------
  // Another protocol raises InvalidArgumentError. VLAN ids are not stored.
  // A stored socket (original address text and port).
  bool HasSocket(std::uint8_t protocol, const tIPAddress& address, std::uint16_t port);
  // The stored replacement of a socket, read as a socket of the original's IP version.
  std::optional<tIPv4Socket> FindSocket(std::uint8_t protocol, const tIPv4Socket& original);
  std::optional<tIPv6Socket> FindSocket(std::uint8_t protocol, const tIPv6Socket& original);
  void AddSocketPair(std::uint8_t protocol, const tIPv4Socket& original, const tIPv4Socket& replacement);
  void AddSocketPair(std::uint8_t protocol, const tIPv6Socket& original, const tIPv6Socket& replacement);
  // Port pairs for any address (both addresses '0.0.0.0').
  // Whether any socket or port row of the table has this original port (of whatever address):
  // a port without one needs no query.
  bool HasPortRows(std::uint8_t protocol, std::uint16_t originalPort) const;
  std::optional<std::uint16_t> FindPort(std::uint8_t protocol, std::uint16_t original);
  bool IsPortReplacementUsed(std::uint8_t protocol, std::uint16_t replacement) const;
  void AddPortPair(std::uint8_t protocol, std::uint16_t original, std::uint16_t replacement);

  // ---- Strings and SSIDs (rdb_pcapngstrings) ---------------------------------------------------
  // With qtAny the stored string of any origin; a stored NULL replacement reads as "".
  std::optional<std::string> FindString(tStringOriginType origin, std::string_view original);
  // The one row of the original (the column is unique whatever the origin), with its origin.
  std::optional<tStoredString> FindStringRow(std::string_view original);
  // Whether the text is the replacement of any stored string.
  bool IsStringReplacementUsed(std::string_view replacement) const;
  void AddStringPair(tStringOriginType origin, std::string_view original, std::string_view replacement);

  // ---- GUIDs (rdb_guids) ----------------------------------------------------------------------
  std::optional<Guid> FindGUID(const Guid& original);
  void AddGUIDPair(const Guid& original, const Guid& replacement);

  // ---- IP identifications per address pair (rdb_ipidentification) ----------------------------
  // The caller passes the pair as it wants it stored (normalised). Replacements are unique per
  // address pair only.
  std::optional<std::uint16_t> FindIPID(std::uint16_t original, const tIPAddress& source,
                                        const tIPAddress& destination) const;
  bool IsIPIDReplacementUsed(std::uint16_t replacement, const tIPAddress& source,
                             const tIPAddress& destination) const;
  void AddIPIDPair(std::uint16_t original, std::uint16_t replacement, const tIPAddress& source,
                   const tIPAddress& destination);

  // ---- Generic integers such as MPLS labels (rdb_genericintegers) -----------------------------
  // With ioAny, of any origin.
  std::optional<std::int64_t> FindInteger(tIntegerOriginType origin, std::int64_t original);
  bool HasInteger(std::int64_t original);  // of any origin
  bool IsIntegerReplacementUsed(tIntegerOriginType origin, std::int64_t replacement) const;
  void AddIntegerPair(tIntegerOriginType origin, std::int64_t original, std::int64_t replacement);
  // Number of stored pairs of the origin (of all origins with ioAny).
  std::int64_t IntegerPairCount(tIntegerOriginType origin) const;

  // ---- Host names (rdb_nameresolution) --------------------------------------------------------
  // The stored pair of the longest stored suffix of the name: the whole name (FullFQDN as
  // given), then what follows its first dot, its second dot, and so on. None for an empty name.
  // The candidates are cut from the name itself, not rebuilt from its labels (which are cut
  // to 63 characters and trimmed), so a stored name is always found again.
  std::optional<tStoredNamePair> FindLongestStoredSuffix(const tFQDN& name);
  void AddNamePair(std::string_view original, std::string_view replacement);

  // ---- Row counts ------------------------------------------------------------------------------
  std::int64_t VLANCount();
  std::int64_t MACCount();
  std::int64_t IPv4Count();
  std::int64_t IPv6Count();

private:
  struct Statements;
  struct UsedValues;

  void Open(const std::string& dbFile, const tAnonymizeParameters& parameters);
  // What SQLite's checks of the whole file find wrong with a kept file (empty when nothing).
  std::string FindDamage();
  // Raises Error naming the file and the damage, when there is one.
  void RefuseDamagedFile(std::string damage);
  void CheckTables();
  void LoadUsedValues();
  // Before every query and stored row: opens the batch transaction when none is open.
  void Use();
  // After every stored row: counts it and commits the batch when it is full.
  void EndWrite();
  void InsertPortRow(std::uint8_t protocol, const std::string& originalAddress, std::uint16_t originalPort,
                     const std::string& replacementAddress, std::uint16_t replacementPort);
  void CloseNoThrow() noexcept;
  void RequireOpen() const;
  [[noreturn]] void Damaged(std::string_view column, std::string_view value) const;

  std::string path_;
  bool keepFile_ = false;
  bool isNew_ = false;
  bool createdFile_ = false;  // this start made the file
  std::unique_ptr<db::Connection> connection_;
  std::unique_ptr<Statements> statements_;
  std::unique_ptr<db::Transaction> batch_;
  std::int64_t batchRows_ = 0;
  std::int64_t pairsPerTransaction_ = kPairsPerTransaction;
  std::unique_ptr<UsedValues> used_;
};

}  // namespace vvd
