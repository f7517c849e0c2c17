/*
 * Writes the replacement lists and the ICMPv4 tree to two SQLite tables and reads them back. The
 * lists share formAnonPairs: one tPairWriter or tPairReader, holding a single prepared statement,
 * passes through a step per list, and the list's element id marks or picks its rows. Writing turns
 * a row into two texts, and reading turns these back with a converter for the row type. The order
 * within a list survives because ids grow with each insert and reads sort by id. Storing only
 * inserts, so rows still in the tables would stay beside the new ones.
 */
#include "desktop/forms/anonymize/anon_task_tables.h"

#include "base/strict_number.h"
#include "base/windows1252.h"
#include "desktop/forms/anonymize/list_texts.h"

namespace vvd::desktop::anon {
namespace {

// The statement ends in its own semicolon, so further schema text can follow directly. The insert
// below does not name misc, which therefore stays NULL.
constexpr const char* kPairsTable =
    "CREATE TABLE \"formAnonPairs\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, "
    "\"elementid\" INTEGER NOT NULL, \"ipversion\" INTEGER DEFAULT 4, \"original\" VARCHAR NOT NULL, "
    "\"replacement\" VARCHAR NOT NULL, \"misc\" VARCHAR );";
// Serves both the schema of a new file and the upgrade of a file that lacks the table. The queries
// below spell the table name the same way, so it can't be changed here alone.
constexpr const char* kICMPv4Table =
    "CREATE TABLE \"formAnonIMCPv4Types\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE, "
    "\"type\" INTEGER NOT NULL, \"code\" INTEGER NOT NULL, \"checked\" BOOLEAN DEFAULT 0);";

// Keeps one insert prepared for all lists. formAnonPairs must exist before construction, since
// SQLite resolves table names when it prepares a statement.
class tPairWriter {
public:
  explicit tPairWriter(db::Connection& database)
      : insert_(database.prepare("INSERT INTO formAnonPairs (elementid, ipversion, original, replacement) "
                                 "VALUES (:elementid, :ipversion, :original, :replacement);")) {}

  template <typename Row>
  void Write(tAnonList list, const std::vector<Row>& rows) {
    // Bound once per list; the loop rebinds only the other three values and relies on this one
    // staying bound across execute().
    insert_.bind("elementid", AnonListElementId(list));
    for (const Row& row : rows) {
      if constexpr (std::is_same_v<Row, tStringReplacementNode>) {
        // A row with just one empty string is still written, for example a text that is to be
        // replaced by nothing.
        if (row.Strings.original.empty() && row.Strings.replacement.empty()) continue;
      }
      // Only socket rows can store 6, taken from their Sockets.Source. Rows of the other lists
      // store 4, the IPv6 lists included; tPairReader does not select this column and tells lists
      // apart by element id.
      std::int64_t version = 4;
      if constexpr (std::is_same_v<Row, tSocketReplacementNode>) {
        version = row.Sockets.Source.IPAddress.IPVersion == 6 ? 6 : 4;
      }
      // Held in a local so that both texts live until execute() has run.
      const auto texts = RowTexts(row);
      insert_.bind("ipversion", version).bind("original", texts.first).bind("replacement", texts.second);
      insert_.execute();
    }
  }

private:
  db::Statement insert_;
};

// Counterpart of tPairWriter: one prepared select, bound anew for each list.
class tPairReader {
public:
  explicit tPairReader(db::Connection& database)
      : select_(database.prepare("SELECT original, replacement FROM formAnonPairs "
                                 "WHERE elementid = :elementid ORDER BY id;")) {}

  // convert receives views of the current record's text, which SQLite keeps only until the next
  // step, so it must return a row that owns its data. An exception from it drops the rows gathered
  // so far; a list without records gives an empty vector.
  template <typename Row, typename Convert>
  std::vector<Row> Read(tAnonList list, Convert convert) {
    std::vector<Row> rows;
    select_.bind("elementid", AnonListElementId(list));
    while (select_.step()) rows.push_back(convert(select_.getTextView("original"), select_.getTextView("replacement")));
    return rows;
  }

private:
  db::Statement select_;
};

// Masking maps 70000 to 4464 (70000 - 65536), while text that StrictToInt32 refuses still raises
// its error.
std::uint16_t StoredNumber(std::string_view text) {
  // Files this program writes hold 0..65535; older ones may hold more, kept as its low bits.
  return static_cast<std::uint16_t>(StrictToInt32(text) & 0xFFFF);
}

tIPv4Address StoredIPv4(std::string_view text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

tWordPair StoredNumbers(std::string_view original, std::string_view replacement) {
  tWordPair row;
  row.Value1 = StoredNumber(original);
  row.Value2 = StoredNumber(replacement);
  return row;
}

// SeenInCapture has no column in the table, so each loaded socket row is given true.
tSocketReplacementNode StoredSockets(std::string_view original, std::string_view replacement) {
  tSocketReplacementNode row = ReadSocketRow(original, replacement);
  row.SeenInCapture = true;
  return row;
}

// The file holds UTF-8 while rows are built from Windows-1252 text: an é stored as the two bytes
// C3 A9 becomes the single byte E9.
tStringReplacementNode StoredStrings(std::string_view original, std::string_view replacement) {
  return MakeStringRow(UTF8ToWindows1252(original), UTF8ToWindows1252(replacement));
}

// One store and one load step per list, each writing or reading the rows of its element id.
void StoreMACAddressList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::MAC, lists.MAC); }
void StoreIPv4AddressList(tPairWriter& pairs, const tAnonListRows& lists) {
  pairs.Write(tAnonList::IPv4Address, lists.IPv4Address);
}
void StoreIPv4SubnetList(tPairWriter& pairs, const tAnonListRows& lists) {
  pairs.Write(tAnonList::IPv4Subnet, lists.IPv4Subnet);
}
void StoreIPv6AddressList(tPairWriter& pairs, const tAnonListRows& lists) {
  pairs.Write(tAnonList::IPv6Address, lists.IPv6Address);
}
void StoreIPv6SubnetList(tPairWriter& pairs, const tAnonListRows& lists) {
  pairs.Write(tAnonList::IPv6Subnet, lists.IPv6Subnet);
}
void StoreVLANIDList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::VLAN, lists.VLAN); }
void StoreTCPSocketList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::TCPSocket, lists.TCPSocket); }
void StoreTCPPortList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::TCPPort, lists.TCPPort); }
void StoreUDPSocketList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::UDPSocket, lists.UDPSocket); }
void StoreUDPPortList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::UDPPort, lists.UDPPort); }
void StorePayloadReplacementStrings(tPairWriter& pairs, const tAnonListRows& lists) {
  pairs.Write(tAnonList::Payload, lists.Payload);
}
void Store802dot11SSIDList(tPairWriter& pairs, const tAnonListRows& lists) { pairs.Write(tAnonList::SSID, lists.SSID); }

// Every node of the ICMPv4 tree in tree order, the group nodes included.
void StoreICMPv4TypeList(db::Connection& database, const std::vector<tICMPv4TypeRow>& icmpv4Tree) {
  db::Statement icmp = database.prepare(
      "INSERT INTO formAnonIMCPv4Types (type, code, checked) VALUES (:type, :code, :checked);");
  // Unchecked nodes are written as well, with checked false; the loader filters them out.
  const auto writeNode = [&icmp](const tICMPv4TypeNode& node) {
    icmp.bind("type", node.ICMPType).bind("code", node.ICMPCode).bind("checked", node.Checked);
    icmp.execute();
  };
  // The parent goes in before its children, so ids follow the tree: a row with two children yields
  // three records.
  for (const tICMPv4TypeRow& row : icmpv4Tree) {
    writeNode(row.node);
    for (const tICMPv4TypeNode& child : row.children) writeNode(child);
  }
}

// The separator passed here has to match the one in the text RowTexts wrote for the row.
void LoadMACAddressList(tPairReader& pairs, tAnonListRows& lists) {
  lists.MAC = pairs.Read<tMACReplacementNode>(tAnonList::MAC, [](std::string_view o, std::string_view r) {
    tMACReplacementNode row;
    row.Original.setfromString(o, ":");
    row.Replacement.setfromString(r, ":");
    return row;
  });
}
// The third member has no column in the table and is loaded as false.
void LoadIPv4AddressList(tPairReader& pairs, tAnonListRows& lists) {
  lists.IPv4Address = pairs.Read<tIPv4ReplacementNode>(tAnonList::IPv4Address, [](std::string_view o, std::string_view r) {
    return tIPv4ReplacementNode{StoredIPv4(o), StoredIPv4(r), false};
  });
}
void LoadIPv4SubnetList(tPairReader& pairs, tAnonListRows& lists) {
  lists.IPv4Subnet = pairs.Read<tIPv4SubnetReplacementNode>(tAnonList::IPv4Subnet, ReadIPv4SubnetRow);
}
void LoadIPv6AddressList(tPairReader& pairs, tAnonListRows& lists) {
  lists.IPv6Address = pairs.Read<tIPv6ReplacementNode>(tAnonList::IPv6Address, ReadIPv6Row);
}
void LoadIPv6SubnetList(tPairReader& pairs, tAnonListRows& lists) {
  lists.IPv6Subnet = pairs.Read<tIPv6SubnetReplacementNode>(tAnonList::IPv6Subnet, ReadIPv6SubnetRow);
}
void LoadVLANIDList(tPairReader& pairs, tAnonListRows& lists) { lists.VLAN = pairs.Read<tWordPair>(tAnonList::VLAN, StoredNumbers); }
void LoadTCPSocketList(tPairReader& pairs, tAnonListRows& lists) {
  lists.TCPSocket = pairs.Read<tSocketReplacementNode>(tAnonList::TCPSocket, StoredSockets);
}
void LoadTCPPortList(tPairReader& pairs, tAnonListRows& lists) {
  lists.TCPPort = pairs.Read<tWordPair>(tAnonList::TCPPort, StoredNumbers);
}
void LoadUDPSocketList(tPairReader& pairs, tAnonListRows& lists) {
  lists.UDPSocket = pairs.Read<tSocketReplacementNode>(tAnonList::UDPSocket, StoredSockets);
}
void LoadUDPPortList(tPairReader& pairs, tAnonListRows& lists) {
  lists.UDPPort = pairs.Read<tWordPair>(tAnonList::UDPPort, StoredNumbers);
}
void LoadPayloadReplacementStrings(tPairReader& pairs, tAnonListRows& lists) {
  lists.Payload = pairs.Read<tStringReplacementNode>(tAnonList::Payload, StoredStrings);
}
void Load802dot11SSIDList(tPairReader& pairs, tAnonListRows& lists) {
  lists.SSID = pairs.Read<tStringReplacementNode>(tAnonList::SSID, StoredStrings);
}

}  // namespace

// These numbers are part of the file format: changing one would make the rows of that list in
// existing files unreadable, and two lists sharing one would read each other's rows.
int AnonListElementId(tAnonList list) noexcept {
  switch (list) {
    case tAnonList::MAC: return 100;
    case tAnonList::VLAN: return 101;
    case tAnonList::IPv4Address: return 103;
    case tAnonList::IPv4Subnet: return 104;
    case tAnonList::IPv6Address: return 105;
    case tAnonList::IPv6Subnet: return 106;
    case tAnonList::TCPPort: return 107;
    case tAnonList::UDPPort: return 108;
    case tAnonList::Payload: return 109;
    case tAnonList::TCPSocket: return 110;
    case tAnonList::UDPSocket: return 111;
    case tAnonList::SSID: return 112;
  }
  // Reached only by a value outside the enumerators handled above.
  return 0;
}

// The std::string around the first text is needed, as two character pointers can't be joined with
// +.
std::string AnonTaskTablesSchema() { return std::string(kPairsTable) + "\r\n" + kICMPv4Table; }

void StoreAnonTaskTables(db::Connection& database, const tAnonListRows& lists,
                         const std::vector<tICMPv4TypeRow>& icmpv4Tree) {
  // A file written before the ICMPv4 choice existed gains its table when it is stored again.
  if (!database.tableExists("formAnonIMCPv4Types")) database.execute(kICMPv4Table);
  // Made once and shared, so each list only rebinds the values. Unlike the ICMPv4 table,
  // formAnonPairs is not created here and has to be there already.
  tPairWriter pairs(database);
  StoreMACAddressList(pairs, lists);
  StoreIPv4AddressList(pairs, lists);
  StoreIPv4SubnetList(pairs, lists);
  StoreIPv6AddressList(pairs, lists);
  StoreIPv6SubnetList(pairs, lists);
  StoreICMPv4TypeList(database, icmpv4Tree);
  StoreVLANIDList(pairs, lists);
  StoreTCPSocketList(pairs, lists);
  StoreTCPPortList(pairs, lists);
  StoreUDPSocketList(pairs, lists);
  StoreUDPPortList(pairs, lists);
  StorePayloadReplacementStrings(pairs, lists);
  Store802dot11SSIDList(pairs, lists);
}

// Builds the result in a local, so when a conversion throws, the caller gets the error and no
// partly filled set. The order of the steps does not matter for the content, since each one
// selects by its own element id.
tAnonListRows LoadAnonListRows(db::Connection& database) {
  tPairReader pairs(database);
  tAnonListRows lists;
  LoadMACAddressList(pairs, lists);
  LoadIPv4AddressList(pairs, lists);
  LoadIPv4SubnetList(pairs, lists);
  LoadIPv6AddressList(pairs, lists);
  LoadIPv6SubnetList(pairs, lists);
  LoadVLANIDList(pairs, lists);
  LoadTCPSocketList(pairs, lists);
  LoadTCPPortList(pairs, lists);
  LoadUDPSocketList(pairs, lists);
  LoadUDPPortList(pairs, lists);
  LoadPayloadReplacementStrings(pairs, lists);
  Load802dot11SSIDList(pairs, lists);
  return lists;
}

std::vector<tICMPv4TypeCode> LoadICMPv4TypeList(db::Connection& database) {
  std::vector<tICMPv4TypeCode> checked;
  if (!database.tableExists("formAnonIMCPv4Types")) return checked;
  // Prepared only after the table check, because preparing a select on a missing table fails. A
  // group node that was stored as checked is returned like any other.
  db::Statement select = database.prepare("SELECT type, code FROM formAnonIMCPv4Types WHERE checked = 1 ORDER BY id;");
  while (select.step()) checked.push_back({select.getInt32("type"), select.getInt32("code")});
  return checked;
}

}  // namespace vvd::desktop::anon
