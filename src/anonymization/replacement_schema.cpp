/*
 * Holds the SQL script that lays out the tables in which original values are paired with their
 * replacements. Looking up an original goes through a unique column or a unique index, so a second
 * row for the same original is refused by the database instead of giving a value two replacements.
 * The text encodings listed at the top of the script are part of that rule: SQLite compares text
 * byte by byte by default, so the same MAC address in lower case would count as a different
 * original and get a row of its own.
 */
#include "anonymization/replacement_schema.h"

namespace vvd {

const std::string_view kReplacementDatabaseSchema = R"sql(
-- Replacement database of the anonymisation.
-- One row per pair of an original value and the replacement it got, so that a value gets the
-- same replacement in every frame and file of a run, and in later runs when the file is kept.
-- Encodings: MAC addresses as upper-case "00:1A:2B:3C:4D:5E"; IPv4 addresses in rdb_ipv4 as
-- the unsigned 32-bit value, elsewhere dotted; IPv6 addresses compressed; GUIDs braced in
-- upper case; port pairs for any address with originalip and replacementip '0.0.0.0'.
CREATE TABLE rdb_counters (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  name VARCHAR NOT NULL UNIQUE,
  counter INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE rdb_ethernet (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalmac VARCHAR NOT NULL UNIQUE,
  replacementmac VARCHAR NOT NULL,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_vlanids (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalvlanid INTEGER NOT NULL UNIQUE,
  replacementvlanid INTEGER NOT NULL,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_guids (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  OldGUID CHAR UNIQUE,
  NewGUID CHAR NOT NULL UNIQUE,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_ipv4 (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalip INTEGER NOT NULL UNIQUE,
  replacementip INTEGER NOT NULL,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_ipv6 (
  id INTEGER PRIMARY KEY NOT NULL,
  originalip VARCHAR NOT NULL UNIQUE,
  replacementip VARCHAR NOT NULL,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_nameresolution (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalfqdn VARCHAR NOT NULL UNIQUE,
  replacementfqdn VARCHAR
);
CREATE TABLE rdb_tcpports (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalip VARCHAR NOT NULL,
  originalport INTEGER NOT NULL,
  replacementip VARCHAR,
  replacementport INTEGER NOT NULL,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_udpports (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalip VARCHAR NOT NULL,
  originalport INTEGER NOT NULL,
  replacementip VARCHAR,
  replacementport INTEGER NOT NULL,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_meta (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  name CHAR,
  value CHAR
);
CREATE TABLE rdb_pcapngstrings (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  origin INTEGER DEFAULT 0,
  original CHAR NOT NULL UNIQUE,
  replacement CHAR,
  scope INTEGER DEFAULT 0
);
CREATE TABLE rdb_ipidentification (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  originalid INTEGER NOT NULL,
  replacementid INTEGER,
  sourceip VARCHAR,
  destinationip VARCHAR
);
CREATE TABLE rdb_ssids (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  original VARCHAR UNIQUE,
  replacement VARCHAR
);
CREATE TABLE rdb_genericintegers (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  origin INTEGER DEFAULT 0,
  original BIGINT UNIQUE,
  replacement BIGINT
);
CREATE UNIQUE INDEX rdb_index_ipv4address ON rdb_ipv4 (originalip ASC);
CREATE UNIQUE INDEX rdb_index_ipv6address ON rdb_ipv6 (originalip ASC);
CREATE UNIQUE INDEX rdb_index_macaddress ON rdb_ethernet (originalmac ASC);
CREATE UNIQUE INDEX rdb_index_vlanid ON rdb_vlanids (originalvlanid ASC);
CREATE UNIQUE INDEX rdb_index_tcpport ON rdb_tcpports (originalip ASC, originalport ASC);
CREATE UNIQUE INDEX rdb_index_udpport ON rdb_udpports (originalip ASC, originalport ASC);
CREATE UNIQUE INDEX rdb_index_fqdn ON rdb_nameresolution (originalfqdn ASC);
CREATE UNIQUE INDEX rdb_index_ssid ON rdb_ssids (original ASC);
CREATE UNIQUE INDEX rdb_index_genericinteger ON rdb_genericintegers (origin ASC, original ASC);
)sql";

}  // namespace vvd
