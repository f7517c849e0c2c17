#pragma once
// The two tables an anonymise task file holds besides the controls: `formAnonPairs` (one row
// per list row, the list told by `elementid`) and `formAnonIMCPv4Types` (the ICMPv4 rows and
// their check marks). Both begin with "form", so a store of the settings file empties them
// first. Texts are those of the lists (list_texts.h); payload and SSID strings are kept as
// UTF-8 text.
//
// Element ids: 100 MAC, 101 VLAN, 103 IPv4 addresses, 104 IPv4 subnets, 105 IPv6 addresses,
// 106 IPv6 subnets, 107 TCP ports, 108 UDP ports, 109 payload strings, 110 TCP sockets,
// 111 UDP sockets, 112 SSIDs; 102 is not used (rows of it are read into no list).
#include <string>
#include <vector>

#include "database/sqlite.h"
#include "desktop/forms/anonymize/icmpv4_type_tree.h"
#include "desktop/forms/anonymize/replacement_rows.h"

namespace vvd::desktop::anon {

// The rows of the twelve lists.
struct tAnonListRows {
  std::vector<tMACReplacementNode> MAC;
  std::vector<tWordPair> VLAN;
  std::vector<tIPv4ReplacementNode> IPv4Address;
  std::vector<tIPv4SubnetReplacementNode> IPv4Subnet;
  std::vector<tIPv6ReplacementNode> IPv6Address;
  std::vector<tIPv6SubnetReplacementNode> IPv6Subnet;
  std::vector<tWordPair> TCPPort;
  std::vector<tSocketReplacementNode> TCPSocket;
  std::vector<tWordPair> UDPPort;
  std::vector<tSocketReplacementNode> UDPSocket;
  std::vector<tStringReplacementNode> Payload;
  std::vector<tStringReplacementNode> SSID;
};

int AnonListElementId(tAnonList list) noexcept;

// The CREATE statements of both tables, joined by CR LF.
std::string AnonTaskTablesSchema();

// Writes every list and the ICMPv4 rows, in the designed order, with one prepared statement
// per table, inside the caller's transaction (a file without the ICMPv4 table gains it). Payload and SSID rows whose two strings are
// empty are not written.
void StoreAnonTaskTables(db::Connection& database, const tAnonListRows& lists,
                         const std::vector<tICMPv4TypeRow>& icmpv4Tree);

// Reads every list in `id` order. A text that its conversion refuses raises that conversion's
// error (ConversionError, IOError), as it comes.
tAnonListRows LoadAnonListRows(db::Connection& database);
// (type, code) of the rows marked checked, in `id` order; none from a task file written before
// the ICMPv4 choice existed (it lacks the table and is read as it is, never changed).
std::vector<tICMPv4TypeCode> LoadICMPv4TypeList(db::Connection& database);

}  // namespace vvd::desktop::anon
