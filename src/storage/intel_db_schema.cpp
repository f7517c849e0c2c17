/*
 * Holds the SQL that builds an intelligence database and the small queries that recognise one.
 * CreateIntelDBStructure gives a new database the whole schema and its version row in one
 * transaction. The two side tables have scripts of their own, which can run again where the tables
 * already exist; they are outside the versioned schema, so a database can carry the current
 * version and still lack them. The checks work in layers: HasNoTables picks out an empty database,
 * HasIntelDBTables looks for two of the schema's tables, and ReadIntelDBVersion reads back what
 * CreateIntelDBStructure wrote.
 */
#include "storage/intel_db_schema.h"

#include "database/sqlite.h"

namespace vvd {

// Embedded in the program: one SQL text, executed as one script on a new database.
const std::string_view kIntelDBStructure = R"SQL(
/*
  Intelligence database structure, version 1.7.
  What a scan found out about capture files: one "filelist" row per file; every "fileid"
  holds the "id" of its file's row.
*/
CREATE TABLE "TCPConversations" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "IPVersion" INTEGER DEFAULT 4,
  "SourceIP" VARCHAR,
  "SourcePort" INTEGER,
  "DestinationIP" VARCHAR,
  "DestinationPort" INTEGER,
  "ClientIP" VARCHAR,
  "FramesSrcToDst" INTEGER DEFAULT 0,
  "FramesDstToSrc" INTEGER DEFAULT 0,
  "BytesSrcToDst" INTEGER DEFAULT 0,
  "BytesDstToSrc" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "SessionStatus" INTEGER DEFAULT 0,
  "SynFlagSeen" BOOL DEFAULT 0,
  "FinFlagSeen" BOOL DEFAULT 0,
  "RstFlagSeen" BOOL DEFAULT 0,
  "TCPFlags" INTEGER DEFAULT 0,
  "InitialRTTns" BIGINT DEFAULT 0,
  "Quality" INTEGER,
  "FlagIPv4" BOOL DEFAULT 0,
  "FlagIPv6" BOOL DEFAULT 0,
  "FlagICMP" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "TunnelFlags" INTEGER DEFAULT 0,
  "MiscInfo" VARCHAR
);
CREATE TABLE "UDPConversations" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "IPVersion" INTEGER DEFAULT 4,
  "SourceIP" VARCHAR,
  "SourcePort" INTEGER,
  "DestinationIP" VARCHAR,
  "DestinationPort" INTEGER,
  "FramesSrcToDst" INTEGER DEFAULT 0,
  "FramesDstToSrc" INTEGER DEFAULT 0,
  "BytesSrcToDst" INTEGER DEFAULT 0,
  "BytesDstToSrc" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "FlagIPv4" BOOL DEFAULT 0,
  "FlagIPv6" BOOL DEFAULT 0,
  "FlagICMP" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "TunnelFlags" INTEGER DEFAULT 0,
  "MiscInfo" VARCHAR
);
CREATE TABLE "IPv4Conversations" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "SourceIP" VARCHAR,
  "DestinationIP" VARCHAR,
  "FramesSrcToDst" INTEGER DEFAULT 0,
  "FramesDstToSrc" INTEGER DEFAULT 0,
  "BytesSrcToDst" INTEGER DEFAULT 0,
  "BytesDstToSrc" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "FlagARP" BOOL DEFAULT 0,
  "FlagIPv4" BOOL DEFAULT 0,
  "FlagDNS" BOOL DEFAULT 0,
  "FlagICMP" BOOL DEFAULT 0,
  "FlagNRB" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "IPv4Endpoints" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "IPAddress" VARCHAR,
  "FramesReceived" INTEGER DEFAULT 0,
  "FramesSent" INTEGER DEFAULT 0,
  "BytesReceived" INTEGER DEFAULT 0,
  "BytesSent" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "TTL" INTEGER DEFAULT 0,
  "FlagARP" BOOL DEFAULT 0,
  "FlagIPv4" BOOL DEFAULT 0,
  "FlagDNS" BOOL DEFAULT 0,
  "FlagICMP" BOOL DEFAULT 0,
  "FlagNRB" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "IPv6Conversations" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "SourceIP" VARCHAR,
  "DestinationIP" VARCHAR,
  "FramesSrcToDst" INTEGER DEFAULT 0,
  "FramesDstToSrc" INTEGER DEFAULT 0,
  "BytesSrcToDst" INTEGER DEFAULT 0,
  "BytesDstToSrc" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "FlagIPv6" BOOL DEFAULT 0,
  "FlagDNS" BOOL DEFAULT 0,
  "FlagICMP" BOOL DEFAULT 0,
  "FlagNRB" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "IPv6Endpoints" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "IPAddress" VARCHAR,
  "FramesReceived" INTEGER DEFAULT 0,
  "FramesSent" INTEGER DEFAULT 0,
  "BytesReceived" INTEGER DEFAULT 0,
  "BytesSent" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "HopLimit" INTEGER DEFAULT 0,
  "FlagIPv6" BOOL DEFAULT 0,
  "FlagDNS" BOOL DEFAULT 0,
  "FlagICMP" BOOL DEFAULT 0,
  "FlagNRB" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "MACConversations" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "SourceMAC" VARCHAR,
  "DestinationMAC" VARCHAR,
  "FramesSrcToDst" INTEGER DEFAULT 0,
  "FramesDstToSrc" INTEGER DEFAULT 0,
  "BytesSrcToDst" INTEGER DEFAULT 0,
  "BytesDstToSrc" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "FlagEthernet" BOOL DEFAULT 0,
  "FlagARP" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "MACEndpoints" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "MACAddress" VARCHAR,
  "FramesReceived" INTEGER DEFAULT 0,
  "FramesSent" INTEGER DEFAULT 0,
  "BytesReceived" INTEGER DEFAULT 0,
  "BytesSent" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "FlagEthernet" BOOL DEFAULT 0,
  "FlagARP" BOOL DEFAULT 0,
  "Attributes" INTEGER DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "MACtoIPLinks" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER NOT NULL,
  "MACIndex" INTEGER NOT NULL,
  "IPIndex" INTEGER NOT NULL,
  "Anchor" VARCHAR,
  "Framecount" INTEGER DEFAULT 0
);
CREATE TABLE "NameResolution" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "ipversion" INTEGER DEFAULT 4,
  "fqdn" CHAR,
  "answertype" INTEGER DEFAULT 0,
  "answer" CHAR,
  "ReplyCode" INTEGER DEFAULT 0,
  "FrameCount" INTEGER DEFAULT 0,
  "FirstFrame" BIGINT DEFAULT 0,
  "LastFrame" BIGINT DEFAULT 0,
  "FirstFrameOffset" BIGINT DEFAULT 0,
  "LastFrameOffset" BIGINT DEFAULT 0,
  "FirstFrameTime" DATETIME,
  "FirstFrameTimeNano" INTEGER DEFAULT 0,
  "LastFrameTime" DATETIME,
  "LastFrameTimeNano" INTEGER DEFAULT 0,
  "QueryTypes" BIGINT DEFAULT 0,
  "FlagIsAnswer" BOOL DEFAULT 0,
  "FlagQueryOnly" BOOL DEFAULT 0,
  "FlagNRB" BOOL DEFAULT 0,
  "FlagDNS" BOOL DEFAULT 0,
  "FlagNBNS" BOOL DEFAULT 0,
  "FlagDHCP" BOOL DEFAULT 0,
  "FlagExternalResearch" BOOL DEFAULT 0,
  "InterfaceIDs" VARCHAR,
  "MiscInfo" VARCHAR
);
CREATE TABLE "blockchainentries" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "blocksequence" INTEGER DEFAULT 0,
  "blocktypeid" INTEGER DEFAULT 0,
  "sectionstartoffset" BIGINT DEFAULT 0,
  "sectionendoffset" BIGINT DEFAULT 0,
  "firstblockstartoffset" BIGINT DEFAULT 0,
  "lastblockendoffset" BIGINT DEFAULT 0,
  "blocklength" INTEGER DEFAULT 0,
  "count" BIGINT DEFAULT 0,
  "shb_majorversion" INTEGER DEFAULT 0,
  "shb_minorversion" INTEGER DEFAULT 0,
  "shb_byteordermagic" INTEGER DEFAULT 0,
  "shb_sectionlength" CHAR,
  "shb_comment" CHAR,
  "shb_hardware" CHAR,
  "shb_os" CHAR,
  "shb_userappl" CHAR,
  "shb_guid" CHAR,
  "idb_index" INTEGER DEFAULT 0,
  "idb_linktype" INTEGER DEFAULT 0,
  "idb_snaplen" INTEGER DEFAULT 0,
  "idb_name" CHAR,
  "idb_description" CHAR,
  "idb_tsresolution" INTEGER DEFAULT 0,
  "idb_filter" CHAR,
  "isb_interfaceid" INTEGER DEFAULT 0,
  "isb_timestamp" DATETIME,
  "isb_starttime" DATETIME,
  "isb_endtime" DATETIME,
  "isb_received" INTEGER DEFAULT 0,
  "isb_dropped" INTEGER DEFAULT 0,
  "nrb_ipv4recordcount" INTEGER DEFAULT 0,
  "nrb_ipv6recordcount" INTEGER DEFAULT 0
);
CREATE TABLE "filelist" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "filename" CHAR NOT NULL,
  "filepath" CHAR NOT NULL,
  "filesize" BIGINT,
  "filedate" DATETIME,
  "fullfilescanned" BOOL DEFAULT 0,
  "pcapngstructscanned" BOOL NOT NULL DEFAULT 0,
  "conversationsscanned" BOOL NOT NULL DEFAULT 0,
  "processingstatus" INTEGER DEFAULT 1,
  "tasksprocessed" INTEGER DEFAULT 0,
  "firstframetimestamp" DATETIME,
  "firstframenanoseconds" INTEGER DEFAULT 0,
  "lastframetimestamp" DATETIME,
  "lastframenanoseconds" INTEGER DEFAULT 0,
  "LayerComplexity" INTEGER DEFAULT 0
);
CREATE TABLE "filestatistics" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER,
  "firstframetime" DATETIME,
  "firstframetimenanosecs" INTEGER DEFAULT 0,
  "firstframeoffset" BIGINT DEFAULT 0,
  "lastframetime" DATETIME,
  "lastframetimenanosecs" INTEGER DEFAULT 0,
  "lastframeoffset" BIGINT DEFAULT 0,
  "minframesize" INTEGER DEFAULT 0,
  "maxframesize" INTEGER DEFAULT 0,
  "averageframesize" INTEGER DEFAULT 0,
  "framecount" INTEGER DEFAULT 0,
  "totalframebytes" INTEGER DEFAULT 0,
  "totalwirebytes" INTEGER DEFAULT 0,
  "isFrameSliced" BOOL DEFAULT 0,
  "SliceIsConstant" BOOL DEFAULT 1,
  "slicesize" INTEGER DEFAULT 0,
  "TimeOrderIsCorrect" BOOL DEFAULT 1,
  "OutOfTimeFrames" INTEGER DEFAULT 0
);
CREATE TABLE "framecomments" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER,
  "frameid" INTEGER,
  "comment" VARCHAR
);
CREATE TABLE "meta" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "name" CHAR,
  "value" CHAR
);
CREATE TABLE "nrbentries" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER,
  "ipversion" INTEGER DEFAULT 4,
  "fqdn" CHAR,
  "address" CHAR
);
CREATE TABLE "pcapngfilestatistics" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER DEFAULT 0,
  "sectioncount" INTEGER DEFAULT 0,
  "filepacketcount" INTEGER DEFAULT 0,
  "fileinterfacecount" INTEGER DEFAULT 0,
  "statisticblockcount" INTEGER DEFAULT 0,
  "statpacketcount" INTEGER DEFAULT 0,
  "statfilteracceptcount" INTEGER DEFAULT 0,
  "statosdropcount" INTEGER DEFAULT 0,
  "statusdeliveredcount" INTEGER DEFAULT 0,
  "errorcode" INTEGER DEFAULT 0,
  "errortext" CHAR
);
CREATE TABLE "messages" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER NOT NULL,
  "componentid" INTEGER NOT NULL,
  "severity" INTEGER DEFAULT 0,
  "messageid" INTEGER DEFAULT 0,
  "messagetext" VARCHAR,
  "parameterlist" VARCHAR,
  "frameindex" INTEGER DEFAULT 0,
  "codelocation" VARCHAR
);
CREATE TABLE "PortMapping" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "MapType" INTEGER NOT NULL,
  "SourceIP" VARCHAR,
  "DestinationIP" VARCHAR,
  "SourcePort" INTEGER,
  "DestinationPort" INTEGER,
  "ProtocolIndex" INTEGER NOT NULL
);
CREATE TABLE "AddressBook" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "AddressType" INTEGER NOT NULL,
  "Address1" VARCHAR NOT NULL,
  "Address2" VARCHAR NOT NULL,
  "Address3" VARCHAR NOT NULL,
  "Name" VARCHAR NOT NULL,
  "Anchor" VARCHAR
);
CREATE INDEX "IntelDBReadFileStatisticsByFileIndex" ON "filestatistics" ("fileid");
CREATE INDEX "IntelDBReadBlockChainEntriesByFileIndex" ON "blockchainentries" ("fileid");
CREATE INDEX "IntelDBReadBlockChainEntriesByFileIndexAndSequence" ON "blockchainentries" ("fileid", "blocksequence");
CREATE INDEX "IntelDBReadFrameCommentsByFileIndex" ON "framecomments" ("fileid");
CREATE INDEX "IntelDBReadPCAPNGStatisticsByFileIndex" ON "pcapngfilestatistics" ("fileid");
CREATE INDEX "IntelDBReadNRBEntriesByFileIndex" ON "nrbentries" ("fileid", "ipversion");
CREATE INDEX "ConvStoreReadMACEndpoints" ON "MACEndpoints" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadMACConversations" ON "MACConversations" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadIPv4Endpoints" ON "IPv4Endpoints" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadIPv4Conversations" ON "IPv4Conversations" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadIPv6Endpoints" ON "IPv6Endpoints" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadIPv6Conversations" ON "IPv6Conversations" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadTCPConversations" ON "TCPConversations" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadUDPConversations" ON "UDPConversations" ("fileid", "FirstFrame");
CREATE INDEX "ConvStoreReadNameResolution" ON "NameResolution" ("fileid", "FirstFrame");
)SQL";

// "filename" here keeps the spelling of the file system, unlike the lower-case name that
// StoredFileName gives for "filelist": a file "Trace.PCAPNG" is "trace.pcapng" there and
// "Trace.PCAPNG" here. "format" holds a name that tIntelDBStoredFiles compares letter for letter
// with CaptureFileTypeName, so after a change to those names the rows already stored are passed
// over. IF NOT EXISTS looks at the table's name alone: a column added to this text does not reach
// a database that already has the table. The index serves the lookup by "fileid" but is not
// unique, so SQLite accepts two rows for one file.
const std::string_view kFileFormatsTable = R"SQL(
CREATE TABLE IF NOT EXISTS "fileformats" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER NOT NULL,
  "filename" CHAR NOT NULL,
  "format" CHAR NOT NULL
);
CREATE INDEX IF NOT EXISTS "FileFormatsByFileIndex" ON "fileformats" ("fileid");
)SQL";

// Needs a connection that can write when the table is missing. tIntelDBStoredFiles opens its
// database read-only, so it asks tableExists("fileformats") and gives up without the table instead
// of calling this.
void CreateFileFormatsTable(db::Connection& Database) { Database.execute(kFileFormatsTable); }

// Each time takes two columns, and the second must be named like the first with "nanosecs" added,
// because the reader in intel_db_tools.cpp builds that name itself: "earliestframetime" leads to
// "earliestframetimenanosecs". That reader accepts a row only if both nanosecond values lie in 0
// to 999,999,999 and the latest time is not before the earliest. With frames at 10 s, 5 s and 12 s
// the row holds 5 s and 12 s, while the first frame's time is 10 s. "fileid" is not unique, and
// the reader takes the first row it gets, so a file should have one row.
const std::string_view kFileTimeSpanTable = R"SQL(
CREATE TABLE IF NOT EXISTS "filetimespan" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
  "fileid" INTEGER NOT NULL,
  "earliestframetime" DATETIME,
  "earliestframetimenanosecs" INTEGER DEFAULT 0,
  "latestframetime" DATETIME,
  "latestframetimenanosecs" INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS "FileTimeSpanByFileIndex" ON "filetimespan" ("fileid");
)SQL";

// Does not depend on CreateFileFormatsTable, so the two can run in either order, and a second call
// changes nothing. The reader of file statistics tests for this table first and falls back on the
// first and last frame times without it.
void CreateFileTimeSpanTable(db::Connection& Database) { Database.execute(kFileTimeSpanTable); }

// Meant for a database that has none of the schema's tables. The script's CREATE statements carry
// no IF NOT EXISTS, so a table or index of the same name that is already there makes SQLite report
// an error. The side tables "fileformats" and "filetimespan" are not made here; they need their
// own calls.
void CreateIntelDBStructure(db::Connection& Database) {
  // SQLite's CREATE statements take part in transactions like any other change, so tables, indexes
  // and version row become visible to other connections together. Without this, an interruption
  // between the script and the INSERT could leave a full set of tables with no version, which
  // counts as outdated.
  db::Transaction transaction(Database);
  // The script has to come first: SQLite compiles a statement against the tables that exist at
  // that moment, so preparing the INSERT into "meta" before this would fail.
  Database.execute(kIntelDBStructure);
  // "id" is left to SQLite, which gives the row 1 in the new, empty table. Nothing in "meta" makes
  // "name" unique, so a second INSERT like this one would add another version row rather than
  // replace the first.
  db::Statement version = Database.prepare("INSERT INTO meta (name,value) VALUES ('version',:version);");
  // Takes the version from the constant that readers compare with, so the two cannot differ. The
  // script's text does not use that constant: whoever changes the tables must raise
  // kIntelDBVersion too, or databases of the old structure still pass as current. The column is
  // declared CHAR, which SQLite treats as text, so "1.7" stays a string.
  version.bind("version", kIntelDBVersion);
  version.execute();
  // Comes after the version row, so that the row is part of what is committed. An exception from
  // any step above leaves the function before this line is reached.
  transaction.commit();
}

// Only reports what is stored and does not judge it: a database that says "1.6" yields "1.6", and
// the caller compares that with kIntelDBVersion. An empty result compares unequal to any version,
// so a caller such as tIntelDBStoredFiles needs no separate test for it.
std::optional<std::string> ReadIntelDBVersion(db::Connection& Database) {
  // Preparing a SELECT on a table that does not exist is an error in SQLite. Asking first turns a
  // foreign or new database into an empty result.
  if (!Database.tableExists("meta")) return std::nullopt;
  // SQLite compares text with = by exact case, so a row named "Version" is not found. There is no
  // ORDER BY, and only the first row is read; the single row that CreateIntelDBStructure adds
  // leaves no doubt which one that is.
  db::Statement query = Database.prepare("SELECT * FROM meta WHERE name='version';");
  // The table is there but has no version row, which gives the same answer as a missing table.
  if (!query.step()) return std::nullopt;
  // The result is a string of its own, so it outlives the statement, which is destroyed on return.
  return query.getText("value");
}

// A quick test by name on two of the schema's 20 tables, without looking at their columns or the
// version. Callers that depend on the structure must also compare ReadIntelDBVersion, as
// tIntelDBStoredFiles does, and ask for the side tables separately.
bool HasIntelDBTables(db::Connection& Database) {
  // Both names are required, since "meta" alone is a name that other programs' databases may well
  // use. A database with "meta" but no "filelist" gives false.
  return Database.tableExists("meta") && Database.tableExists("filelist");
}

// Together with HasIntelDBTables this separates three cases: no tables at all, an intelligence
// database, and some other SQLite database. A file whose only table is "notes" gives false from
// both; the two are not true together.
bool HasNoTables(db::Connection& Database) {
  // sqlite_master lists every object of the database, so the type filter leaves out indexes, views
  // and triggers. SQLite's own tables do count: AUTOINCREMENT makes it add "sqlite_sequence", so
  // after the schema script the count is 21, not 20.
  return Database.queryInt64("SELECT count(*) FROM sqlite_master WHERE type='table';") == 0;
}

}  // namespace vvd
