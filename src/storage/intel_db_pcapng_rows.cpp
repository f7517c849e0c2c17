// The PCAPng structure of the current capture file in the intelligence database: one
// "pcapngfilestatistics" row, one "blockchainentries" row per block-chain entry (numbered in
// chain order) and the name entries of the name-resolution blocks in "nrbentries".
#include <cstdio>
#include <deque>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "database/sqlite.h"
#include "storage/intel_db_manager.h"

namespace vvd {

namespace {
// Decides which blocks of a chain get a row. Both ranges include their end values, so a code that
// falls between two bounds is stored as well. Only the writer asks: a block refused here is
// missing from the chain when it is read back.
bool IsStoredBlockType(std::uint32_t type) noexcept {
  return (type >= kBlockInterfaceDescription && type <= kBlockARINC429) || type == kBlockHoneProcessEvent ||
         type == kBlockHoneConnectionEvent || (type >= kBlockSysdigMachineInfo && type <= kBlockSysdigUserList) ||
         type == kBlockSectionHeader;
}

// At least eight upper-case hex digits: "000001A0".
std::string SectionLengthText(std::uint64_t length) {
  // A 64-bit value has at most sixteen hex digits, so 24 characters hold the longest text and its
  // terminator. The width of eight only pads with zeros and never cuts: a length of 416 gives
  // "000001A0", and a length with all bits set gives sixteen "F".
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(length));
  return text;
}

// The columns that every block row fills, whatever its type. The order must match kCommonValues
// item by item, because SQL pairs the two lists by position.
constexpr const char* kCommonColumns =
    "fileid,blocksequence,blocktypeid,sectionstartoffset,sectionendoffset,firstblockstartoffset,lastblockendoffset,"
    "blocklength,count";
// The parameter names here are the ones writeBlockChain binds for every row. A column added to one
// list needs its entry in the other and a bind there.
constexpr const char* kCommonValues =
    ":fileid,:blocksequence,:blocktypeid,:sectionstartoffset,:sectionendoffset,:firstblockstartoffset,"
    ":lastblockendoffset,:blocklength,:count";

// Builds the INSERT for one kind of block: the common columns, followed by those of its type. Both
// arguments are comma-separated lists of equal length without a leading comma. The comma is added
// here only for a list that is not empty, so two empty strings give a valid statement with the
// common columns alone. Values of a block never enter the text; they are bound as parameters.
std::string BlockInsert(const char* columns, const char* values) {
  std::string sql = "INSERT INTO blockchainentries (";
  sql += kCommonColumns;
  if (*columns) sql += std::string(",") + columns;
  sql += ") VALUES (";
  sql += kCommonValues;
  if (*values) sql += std::string(",") + values;
  sql += ");";
  return sql;
}
}  // namespace

// Looks for rows of the block chain, not for the statistics row. A structure whose chain had no
// storable block therefore counts as not present.
bool tIntelDBManager::PCAPngStatisticsRecordsExistInDB() {
  // Without a current file the answer is false before Database() is reached, which would throw
  // when not connected.
  if (fileIndex_ < 1) return false;
  db::ReusedStatement query = Database().reuse("SELECT id FROM blockchainentries WHERE fileid=:fileid;");
  query->bind("fileid", fileIndex_);
  return query->step();
}

// Deletes the old rows, inserts the statistics row and the chain, and sets the scan mark, all in
// one transaction. The members follow only after the commit.
void tIntelDBManager::writePCAPngStatisticsToDB(const tPCAPNGStatistic& Statistics) {
  requireFile("writePCAPngStatisticsToDB");
  db::Connection& database = Database();
  // Covers writeBlockChain too, which opens no transaction of its own. An exception at any step
  // leaves before commit(), so the file keeps its earlier structure rather than half of a new one.
  db::Transaction transaction(database);
  // A structure written again replaces the earlier one.
  for (const char* table : {"pcapngfilestatistics", "blockchainentries", "nrbentries"})
    database.reuse(std::string("DELETE FROM ") + table + " WHERE fileid=:fileid;")->bind("fileid", fileIndex_).execute();

  db::ReusedStatement insert = database.reuse(
      "INSERT INTO pcapngfilestatistics (fileid,sectioncount,filepacketcount,fileinterfacecount,statisticblockcount,"
      "statpacketcount,statfilteracceptcount,statosdropcount,statusdeliveredcount,errorcode,errortext) VALUES ("
      ":fileid,:sectioncount,:filepacketcount,:fileinterfacecount,:statisticblockcount,:statpacketcount,"
      ":statfilteracceptcount,:statosdropcount,:statusdeliveredcount,:errorcode,:errortext);");
  // The 64-bit counters are stored bit for bit as 64-bit signed integers.
  insert->bind("fileid", fileIndex_)
      .bind("sectioncount", Statistics.SectionCount)
      .bind("filepacketcount", Statistics.FilePacketCount)
      .bind("fileinterfacecount", Statistics.FileInterfaceCount)
      .bind("statisticblockcount", Statistics.StatisticBlocKCount)
      .bind("statpacketcount", static_cast<std::int64_t>(Statistics.StatPacketCount))
      .bind("statfilteracceptcount", static_cast<std::int64_t>(Statistics.StatFilterAcceptCount))
      .bind("statosdropcount", static_cast<std::int64_t>(Statistics.StatOsDropCount))
      .bind("statusdeliveredcount", static_cast<std::int64_t>(Statistics.StatUsrDeliveredCount))
      .bind("errorcode", Statistics.ErrorCode)
      .bind("errortext", Statistics.ErrorText);
  insert->execute();
  writeBlockChain(Statistics.BlockChain);

  // The mark is set in the same transaction as the rows, so the database cannot say that the
  // structure was scanned while its rows are missing.
  db::ReusedStatement mark =
      database.reuse("UPDATE filelist SET pcapngstructscanned=:pcapngstructscanned WHERE id=:fileid");
  mark->bind("pcapngstructscanned", true).bind("fileid", fileIndex_);
  mark->execute();
  transaction.commit();
  // The cache, the scan flag and the dirty mark change only once the commit has succeeded. If an
  // earlier step throws, they still describe what the database holds.
  pcapngStatistics_ = Statistics;
  pcapngStructScanned_ = true;
  // In memory mode this mark is what gets the changed copy written to the file later.
  dirty_ = true;
}

// Inserts one row per storable block and the name entries of the name-resolution blocks. It only
// adds rows, so the caller must have deleted the old ones and must hold the transaction open.
void tIntelDBManager::writeBlockChain(const tBlockChain& Chain) {
  db::Connection& database = Database();
  // The statements are prepared once and executed again for each block. Each kind has its own,
  // because the column sets differ; a row leaves the columns of the other kinds unset.
  db::Statement common = database.prepare(BlockInsert("", ""));
  db::Statement sectionHeader = database.prepare(BlockInsert(
      "shb_majorversion,shb_minorversion,shb_byteordermagic,shb_sectionlength,shb_comment,shb_hardware,shb_os,"
      "shb_userappl,shb_guid",
      ":shb_majorversion,:shb_minorversion,:shb_byteordermagic,:shb_sectionlength,:shb_comment,:shb_hardware,"
      ":shb_os,:shb_userappl,:shb_guid"));
  db::Statement interface = database.prepare(
      BlockInsert("idb_index,idb_linktype,idb_snaplen,idb_name,idb_description,idb_tsresolution,idb_filter",
                  ":idb_index,:idb_linktype,:idb_snaplen,:idb_name,:idb_description,:idb_tsresolution,:idb_filter"));
  db::Statement statistics = database.prepare(
      BlockInsert("isb_interfaceid,isb_timestamp,isb_starttime,isb_endtime,isb_received,isb_dropped",
                  ":isb_interfaceid,:isb_timestamp,:isb_starttime,:isb_endtime,:isb_received,:isb_dropped"));
  db::Statement names = database.prepare(
      BlockInsert("nrb_ipv4recordcount,nrb_ipv6recordcount", ":nrb_ipv4recordcount,:nrb_ipv6recordcount"));
  // A name row carries no reference to its block. Only the order of insertion and the counts in
  // the block's row tie the two together, so entries must be written block by block in chain
  // order.
  db::Statement ipv4Entry = database.prepare(
      "INSERT INTO nrbentries (fileid,ipversion,fqdn,address) VALUES (:fileid,4,:fqdn,:address);");
  db::Statement ipv6Entry = database.prepare(
      "INSERT INTO nrbentries (fileid,ipversion,fqdn,address) VALUES (:fileid,6,:fqdn,:address);");
  // The file id is bound once for all name rows. The loops below set only the name and the
  // address, and count on this value staying bound from one execution to the next.
  ipv4Entry.bind("fileid", fileIndex_);
  ipv6Entry.bind("fileid", fileIndex_);

  // For a section header, a block of a type not stored and an interface description, the numbers
  // are 1, 2 and 3, and the rows carry 1 and 3. The gap does no harm, as reading uses the number
  // only for sorting.
  std::int64_t sequence = 0;
  for (const tBlockChainEntry& entry : Chain) {
    ++sequence;  // every block takes a number, also one that writes no row
    // The type is compared as unsigned, so a code with its top bit set is a large number here and
    // not a negative one.
    const auto type = static_cast<std::uint32_t>(entry.BlockTypeID);
    if (!IsStoredBlockType(type)) continue;
    // This choice and the chain of conditions below must stay in step: each branch binds the extra
    // parameters of exactly the statement picked here. As every parameter is bound again for each
    // block, no value of an earlier block carries over.
    db::Statement& row = type == kBlockSectionHeader            ? sectionHeader
                         : type == kBlockInterfaceDescription   ? interface
                         : type == kBlockInterfaceStatistics    ? statistics
                         : type == kBlockNameResolution         ? names
                                                                : common;
    row.bind("fileid", fileIndex_)
        .bind("blocksequence", sequence)
        .bind("blocktypeid", type)
        .bind("sectionstartoffset", entry.SectionStartOffset)
        .bind("sectionendoffset", entry.SectionEndOffset)
        .bind("firstblockstartoffset", entry.FirstBlockStartOffset)
        .bind("lastblockendoffset", entry.LastBlockEndOffset)
        .bind("blocklength", entry.BlockLength)
        .bind("count", entry.Count);
    if (type == kBlockSectionHeader) {
      row.bind("shb_majorversion", entry.SHBMajorVersion)
          .bind("shb_minorversion", entry.SHBMinorVersion)
          .bind("shb_byteordermagic", entry.SHBByteOrderMagic)
          .bind("shb_sectionlength", SectionLengthText(entry.SHBSectionLength))
          .bind("shb_comment", entry.SHBComment)
          .bind("shb_hardware", entry.SHBHardware)
          .bind("shb_os", entry.SHBOS)
          .bind("shb_userappl", entry.SHBUserAppl)
          .bind("shb_guid", GuidToText(entry.SHBGUID));
    } else if (type == kBlockInterfaceDescription) {
      row.bind("idb_index", entry.IDBIndex)
          .bind("idb_linktype", entry.IDBLinkType)
          .bind("idb_snaplen", entry.IDBSnapLen)
          .bind("idb_name", entry.IDBName)
          .bind("idb_description", entry.IDBDescription)
          .bind("idb_tsresolution", entry.IDBTSResolution)
          .bind("idb_filter", entry.IDBFilter.FilterString);
    } else if (type == kBlockInterfaceStatistics) {
      row.bind("isb_interfaceid", entry.ISBInterfaceID)
          .bind("isb_timestamp", entry.ISBTimestamp)
          .bind("isb_starttime", entry.ISBStartTime)
          .bind("isb_endtime", entry.ISBEndTime)
          .bind("isb_received", entry.ISBReceived)
          .bind("isb_dropped", entry.ISBDropped);
    } else if (type == kBlockNameResolution) {
      // The counts come from the lists themselves and not from the entry's record count fields.
      // They thus equal the number of name rows inserted below, which the sharing out on reading
      // depends on.
      row.bind("nrb_ipv4recordcount", entry.NRBIPv4AddressList.count())
          .bind("nrb_ipv6recordcount", entry.NRBIPv6AddressList.count());
    }
    row.execute();
    if (type != kBlockNameResolution) continue;
    // The entries in block order; reading shares them out again by the counts above.
    for (const tSimpleIPv4NameResolutionEntry& name : entry.NRBIPv4AddressList.IPv4NameList) {
      ipv4Entry.bind("fqdn", name.FQDN).bind("address", name.IPv4Address.ValueAsString());
      ipv4Entry.execute();
    }
    for (const tSimpleIPv6NameResolutionEntry& name : entry.NRBIPv6AddressList.IPv6NameList) {
      ipv6Entry.bind("fqdn", name.FQDN).bind("address", name.IPv6Address.ValueAsString());
      ipv6Entry.execute();
    }
  }
}

// Rebuilds the structure from the rows of the current file and keeps a copy in the cache. Without
// a statistics row the counters keep their defaults.
tPCAPNGStatistic tIntelDBManager::readPCAPngStatisticsFromDB() {
  db::Connection& database = Database();
  tPCAPNGStatistic statistics;
  db::ReusedStatement query = database.reuse("SELECT * FROM pcapngfilestatistics WHERE fileid=:fileid ORDER BY id;");
  query->bind("fileid", fileIndex_);
  if (query->step()) {
    statistics.SectionCount = query->getInt32("sectioncount");
    statistics.FilePacketCount = query->getInt32("filepacketcount");
    statistics.FileInterfaceCount = query->getInt32("fileinterfacecount");
    statistics.StatisticBlocKCount = query->getInt32("statisticblockcount");
    // Undoes the cast made on writing: a counter with all 64 bits set is stored as -1 and comes
    // back as the original value.
    statistics.StatPacketCount = static_cast<std::uint64_t>(query->getInt64("statpacketcount"));
    statistics.StatFilterAcceptCount = static_cast<std::uint64_t>(query->getInt64("statfilteracceptcount"));
    statistics.StatOsDropCount = static_cast<std::uint64_t>(query->getInt64("statosdropcount"));
    statistics.StatUsrDeliveredCount = static_cast<std::uint64_t>(query->getInt64("statusdeliveredcount"));
    // Read as 64 bits and then narrowed, because an unsigned code above 2147483647 does not fit a
    // signed 32-bit read.
    statistics.ErrorCode = static_cast<std::uint32_t>(query->getInt64("errorcode"));
    statistics.ErrorText = query->getText("errortext");
  }
  // The chain is read even when no statistics row was found.
  readBlockChain(statistics);
  pcapngStatistics_ = statistics;
  return statistics;
}

// Works in two passes: first the block rows, with the name lists left empty, then the name rows,
// which are handed out to the blocks. Entries are appended, so the chain passed in should be
// empty.
void tIntelDBManager::readBlockChain(tPCAPNGStatistic& Statistics) {
  db::Connection& database = Database();
  db::ReusedStatement query =
      database.reuse("SELECT * FROM blockchainentries WHERE fileid=:fileid ORDER BY blocksequence, id;");
  query->bind("fileid", fileIndex_);
  while (query->step()) {
    tBlockChainEntry entry;
    // The type was bound as an unsigned 32-bit number, so it is read with 64 bits before it is
    // cast to the signed field.
    const std::int64_t type = query->getInt64("blocktypeid");
    entry.BlockTypeID = static_cast<std::int32_t>(type);
    // The name is not stored; it is derived again from the type code.
    entry.BlockTypeName = std::string(PCAPNGBlockTypeName(static_cast<std::uint32_t>(type)));
    entry.SectionStartOffset = query->getInt64("sectionstartoffset");
    entry.SectionEndOffset = query->getInt64("sectionendoffset");
    entry.FirstBlockStartOffset = query->getInt64("firstblockstartoffset");
    entry.LastBlockEndOffset = query->getInt64("lastblockendoffset");
    entry.BlockLength = query->getInt32("blocklength");
    entry.Count = query->getInt64("count");
    const auto blockType = static_cast<std::uint32_t>(type);
    if (blockType == kBlockSectionHeader) {
      entry.SHBMajorVersion = static_cast<std::uint16_t>(query->getInt64("shb_majorversion"));
      entry.SHBMinorVersion = static_cast<std::uint16_t>(query->getInt64("shb_minorversion"));
      entry.SHBByteOrderMagic = static_cast<std::uint32_t>(query->getInt64("shb_byteordermagic"));
      std::uint64_t length = 0;
      // The stored digits have no prefix, and "$" marks them as hexadecimal: "$000001A0" gives
      // 416. Text that cannot be converted leaves the entry's default length.
      if (TryTextToUInt64("$" + query->getText("shb_sectionlength"), length)) entry.SHBSectionLength = length;
      entry.SHBComment = query->getText("shb_comment");
      entry.SHBHardware = query->getText("shb_hardware");
      entry.SHBOS = query->getText("shb_os");
      entry.SHBUserAppl = query->getText("shb_userappl");
      TextToGuid(query->getTextView("shb_guid"), entry.SHBGUID);
    } else if (blockType == kBlockInterfaceDescription) {
      entry.IDBIndex = static_cast<std::uint32_t>(query->getInt64("idb_index"));
      entry.IDBLinkType = static_cast<std::uint16_t>(query->getInt64("idb_linktype"));
      entry.IDBSnapLen = static_cast<std::uint32_t>(query->getInt64("idb_snaplen"));
      entry.IDBName = query->getText("idb_name");
      entry.IDBDescription = query->getText("idb_description");
      entry.IDBTSResolution = static_cast<std::uint8_t>(query->getInt64("idb_tsresolution"));
      entry.IDBFilter.FilterString = query->getText("idb_filter");
      // Only the text of a filter is stored, and it is a capture-library expression.
      if (!entry.IDBFilter.FilterString.empty()) entry.IDBFilter.FilterType = cftLibPCAP;
    } else if (blockType == kBlockInterfaceStatistics) {
      entry.ISBInterfaceID = static_cast<std::uint32_t>(query->getInt64("isb_interfaceid"));
      entry.ISBTimestamp = query->getDateTime("isb_timestamp");
      entry.ISBStartTime = query->getDateTime("isb_starttime");
      entry.ISBEndTime = query->getDateTime("isb_endtime");
      entry.ISBReceived = static_cast<std::uint32_t>(query->getInt64("isb_received"));
      entry.ISBDropped = static_cast<std::uint32_t>(query->getInt64("isb_dropped"));
    } else if (blockType == kBlockNameResolution) {
      // These counts steer the second pass below, which fills the address lists.
      entry.NRBIPv4RecordCount = query->getInt32("nrb_ipv4recordcount");
      entry.NRBIPv6RecordCount = query->getInt32("nrb_ipv6recordcount");
    }
    Statistics.BlockChain.push_back(std::move(entry));
  }

  // The name entries in the order they were written, shared out to the name-resolution blocks
  // by each block's record counts; entries beyond the counts (a database written otherwise)
  // go to the last block, so none is lost.
  std::deque<tSimpleIPv4NameResolutionEntry> ipv4;
  // The two versions are queued separately, since each block has one count per version while the
  // rows come in a single order.
  std::deque<tSimpleIPv6NameResolutionEntry> ipv6;
  db::ReusedStatement entries = database.reuse("SELECT * FROM nrbentries WHERE fileid=:fileid ORDER BY id;");
  entries->bind("fileid", fileIndex_);
  while (entries->step()) {
    const std::string address = entries->getText("address");
    if (entries->getInt64("ipversion") == 4) {
      tSimpleIPv4NameResolutionEntry name;
      name.IPv4Address.setValueFromString(address, 32);
      name.FQDN = entries->getText("fqdn");
      ipv4.push_back(std::move(name));
    } else {
      tSimpleIPv6NameResolutionEntry name;
      // An entry with an unreadable address is logged and still queued with its name. Dropping it
      // would move every later IPv6 name forward by one place and could put names into the wrong
      // block.
      try {
        name.IPv6Address.setValueFromString(address, 64);
      } catch (const Error&) {
        log::Warning("Invalid IPv6 address in the intelligence database: " + address);
      }
      name.FQDN = entries->getText("fqdn");
      ipv6.push_back(std::move(name));
    }
  }
  // Points into the chain, so it is taken only now that no more blocks are appended; growing the
  // chain could move its entries.
  tBlockChainEntry* lastNameBlock = nullptr;
  for (tBlockChainEntry& entry : Statistics.BlockChain) {
    if (static_cast<std::uint32_t>(entry.BlockTypeID) != kBlockNameResolution) continue;
    lastNameBlock = &entry;
    // With counts of 2 and 1 and five IPv4 rows, the first block takes rows one and two and the
    // second takes row three; rows four and five remain for the step after the loop. When there
    // are fewer rows than counted, the loop ends at the empty queue and later blocks get none.
    for (std::int32_t i = 0; i < entry.NRBIPv4RecordCount && !ipv4.empty(); ++i) {
      entry.NRBIPv4AddressList.AddEntry(ipv4.front());
      ipv4.pop_front();
    }
    for (std::int32_t i = 0; i < entry.NRBIPv6RecordCount && !ipv6.empty(); ++i) {
      entry.NRBIPv6AddressList.AddEntry(ipv6.front());
      ipv6.pop_front();
    }
  }
  // Hands over what the counts left in the queues. A chain without a name-resolution block has no
  // place for names, and they are left out of the result.
  if (lastNameBlock) {
    for (const auto& name : ipv4) lastNameBlock->NRBIPv4AddressList.AddEntry(name);
    for (const auto& name : ipv6) lastNameBlock->NRBIPv6AddressList.AddEntry(name);
  }
}

}  // namespace vvd
