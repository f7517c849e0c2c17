/*
 * Checks that the statistics of a PCAPNG structure scan survive being stored in the database and
 * read back. Small builders make single block entries, which are combined into a complete
 * statistic; the fixture supplies a manager working on a database in its own temporary folder.
 * Each test writes through the manager, looks at the raw rows with SQL, then reads the statistic
 * back and compares it with what was written. The write has to come first, since queries and reads
 * see only what it stored.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "storage/intel_db_manager.h"
#include "support/test_support.h"

namespace vvd {
namespace {

// The end offset is inclusive: 32 bytes starting at 64 end at 95, hence the 31. Fields that belong
// to one kind of block keep their defaults until the caller sets them.
tBlockChainEntry Block(std::uint32_t type, std::int64_t firstOffset) {
  tBlockChainEntry entry;
  entry.BlockTypeID = static_cast<std::int32_t>(type);
  entry.BlockTypeName = std::string(PCAPNGBlockTypeName(type));
  entry.SectionStartOffset = 0;
  entry.SectionEndOffset = 0x1A0;
  entry.FirstBlockStartOffset = firstOffset;
  entry.LastBlockEndOffset = firstOffset + 31;
  entry.BlockLength = 32;
  entry.Count = 1;
  return entry;
}

// Every IPv4 address gets a name of its own, such as v4-192.0.2.1.example, while all IPv6
// addresses share one name and differ only by address.
tBlockChainEntry NameBlock(std::int64_t offset, const std::vector<std::string>& ipv4, const std::vector<std::string>& ipv6) {
  tBlockChainEntry entry = Block(kBlockNameResolution, offset);
  for (const std::string& address : ipv4) {
    tIPv4Address value;
    value.setValueFromString(address, 32);
    entry.NRBIPv4AddressList.AddIPandFQDN(value, "v4-" + address + ".example");
  }
  for (const std::string& address : ipv6) {
    tIPv6Address value;
    value.setValueFromString(address, 64);
    entry.NRBIPv6AddressList.AddIPandFQDN(value, "v6.example");
  }
  // Taken from the filled lists, so the counts tell what the lists hold rather than how many
  // strings were passed in.
  entry.NRBIPv4RecordCount = entry.NRBIPv4AddressList.count();
  entry.NRBIPv6RecordCount = entry.NRBIPv6AddressList.count();
  return entry;
}

// SHB, IDB, EPB, EPB, NRB, ISB as a structure scan reports them.
tPCAPNGStatistic SampleStructure() {
  tPCAPNGStatistic statistics;
  statistics.SectionCount = 1;
  statistics.FilePacketCount = 2;
  statistics.FileInterfaceCount = 1;
  statistics.StatisticBlocKCount = 1;
  statistics.StatPacketCount = 0x1'0000'0005;  // above 32 bits
  statistics.StatFilterAcceptCount = 7;
  // SQLite integers are signed, so this value comes back equal only if the whole bit pattern (-1
  // when read as signed) is kept.
  statistics.StatOsDropCount = 0xFFFF'FFFF'FFFF'FFFF;  // all 64 bits
  statistics.StatUsrDeliveredCount = 9;
  statistics.ErrorCode = 0;
  statistics.ErrorText = "Success";

  tBlockChainEntry shb = Block(kBlockSectionHeader, 0);
  shb.SHBMajorVersion = 1;
  shb.SHBMinorVersion = 0;
  shb.SHBByteOrderMagic = kByteOrderMagic;
  shb.SHBSectionLength = 0x1A0;
  shb.SHBComment = "capture comment";
  shb.SHBHardware = "x86_64";
  shb.SHBOS = "Linux";
  shb.SHBUserAppl = "capture tool";
  // Sixteen different bytes, F0 to FF, so that any swap or reordering shows in the stored text.
  for (std::size_t i = 0; i < 16; ++i) shb.SHBGUID.bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  tBlockChainEntry idb = Block(kBlockInterfaceDescription, 32);
  idb.IDBIndex = 0;
  idb.IDBLinkType = 1;
  idb.IDBSnapLen = 262144;
  idb.IDBName = "eth0";
  idb.IDBDescription = "uplink";
  idb.IDBTSResolution = 9;
  idb.IDBFilter = {cftLibPCAP, "tcp port 443"};
  tBlockChainEntry epb = Block(kBlockEnhancedPacket, 64);
  // The one count in this chain that is not 1, which shows that the stored value comes from the
  // entry.
  epb.Count = 2;
  tBlockChainEntry simple = Block(kBlockSimplePacket, 128);
  tBlockChainEntry nrb = NameBlock(160, {"192.0.2.1", "198.51.100.7"}, {"2001:db8::1"});
  tBlockChainEntry isb = Block(kBlockInterfaceStatistics, 224);
  isb.ISBInterfaceID = 0;
  isb.ISBTimestamp = MakeDateTime(2024, 5, 1, 11, 0, 1);
  isb.ISBStartTime = MakeDateTime(2024, 5, 1, 10, 0, 0);
  isb.ISBEndTime = MakeDateTime(2024, 5, 1, 11, 0, 0);
  // Above 2,147,483,647, so passing through a signed 32-bit number would change it.
  isb.ISBReceived = 4'000'000'000U;
  isb.ISBDropped = 3;
  // The tests address entries by position: 0 is shb, 1 idb, 4 nrb and 5 isb. Inserting an entry
  // before one of these shifts the indexes; appended entries start at 6.
  statistics.BlockChain = {shb, idb, epb, simple, nrb, isb};
  return statistics;
}

// The counts are asserted before each loop because the loops index both lists. A failed ASSERT
// leaves only this function, so the calling test goes on.
void ExpectSameNames(const tBlockChainEntry& actual, const tBlockChainEntry& expected) {
  ASSERT_EQ(actual.NRBIPv4AddressList.count(), expected.NRBIPv4AddressList.count());
  for (std::size_t i = 0; i < expected.NRBIPv4AddressList.IPv4NameList.size(); ++i) {
    EXPECT_EQ(actual.NRBIPv4AddressList.IPv4NameList[i].IPv4Address, expected.NRBIPv4AddressList.IPv4NameList[i].IPv4Address);
    EXPECT_EQ(actual.NRBIPv4AddressList.IPv4NameList[i].FQDN, expected.NRBIPv4AddressList.IPv4NameList[i].FQDN);
  }
  ASSERT_EQ(actual.NRBIPv6AddressList.count(), expected.NRBIPv6AddressList.count());
  for (std::size_t i = 0; i < expected.NRBIPv6AddressList.IPv6NameList.size(); ++i) {
    EXPECT_EQ(actual.NRBIPv6AddressList.IPv6NameList[i].IPv6Address.ValueAsString(),
              expected.NRBIPv6AddressList.IPv6NameList[i].IPv6Address.ValueAsString());
    EXPECT_EQ(actual.NRBIPv6AddressList.IPv6NameList[i].FQDN, expected.NRBIPv6AddressList.IPv6NameList[i].FQDN);
  }
  EXPECT_EQ(actual.NRBIPv4RecordCount, expected.NRBIPv4RecordCount);
  EXPECT_EQ(actual.NRBIPv6RecordCount, expected.NRBIPv6RecordCount);
}

class PCAPngRows : public testing::Test {
protected:
  // No capture file is created here: the manager gets just a name and the size 4096, which the
  // first test finds again in filelist.
  PCAPngRows()
      : manager_((dir_ / "vivuvidare.db").string(), (dir_ / "trace.pcapng").string(), 4096, DateTime{}, {}, {}, false,
                 false) {}
  // Must stay before manager_: members are initialised in this order and the manager's paths are
  // built from dir_. Destruction runs in reverse, so the manager goes before the folder object.
  test::TempDir dir_;
  tIntelDBManager manager_;
};

TEST_F(PCAPngRows, TheBlockChainRoundTrips) {
  const tPCAPNGStatistic written = SampleStructure();
  EXPECT_FALSE(manager_.PCAPngStatisticsRecordsExistInDB());
  manager_.writePCAPngStatisticsToDB(written);
  EXPECT_TRUE(manager_.PCAPNGStructureScanned());
  EXPECT_TRUE(manager_.PCAPngStatisticsRecordsExistInDB());

  // The rows are read with plain SQL first, so that an error made alike in writing and reading
  // cannot hide.
  db::Statement rows = manager_.Database().prepare(
      "SELECT blocksequence, blocktypeid, shb_sectionlength, shb_guid FROM blockchainentries ORDER BY blocksequence;");
  std::vector<std::int64_t> sequence, types;
  while (rows.step()) {
    sequence.push_back(rows.getInt64("blocksequence"));
    types.push_back(rows.getInt64("blocktypeid"));
    if (types.back() == kBlockSectionHeader) {
      // The section length is stored as text of eight hexadecimal digits, and stays null in the
      // rows of other block types.
      EXPECT_EQ(rows.getText("shb_sectionlength"), "000001A0");
      EXPECT_EQ(rows.getText("shb_guid"), "{F0F1F2F3-F4F5-F6F7-F8F9-FAFBFCFDFEFF}");
    } else {
      EXPECT_TRUE(rows.isNull("shb_sectionlength"));
    }
  }
  // Sequence numbers start at 1, so the entry at index i of the chain has number i + 1.
  EXPECT_EQ(sequence, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(types, (std::vector<std::int64_t>{kBlockSectionHeader, 1, 6, 3, 4, 5}));
  // One row per address: two IPv4 and one IPv6.
  EXPECT_EQ(manager_.Database().queryInt64("SELECT count(*) FROM nrbentries;"), 3);
  EXPECT_EQ(manager_.Database().queryInt64("SELECT filesize FROM filelist;"), 4096);

  const tPCAPNGStatistic read = manager_.readPCAPngStatisticsFromDB();
  EXPECT_EQ(read.SectionCount, 1);
  EXPECT_EQ(read.FilePacketCount, 2);
  EXPECT_EQ(read.StatPacketCount, written.StatPacketCount);
  EXPECT_EQ(read.StatOsDropCount, written.StatOsDropCount);
  EXPECT_EQ(read.StatUsrDeliveredCount, 9u);
  EXPECT_EQ(read.ErrorText, "Success");
  ASSERT_EQ(read.BlockChain.size(), written.BlockChain.size());
  for (std::size_t i = 0; i < read.BlockChain.size(); ++i) {
    const tBlockChainEntry& a = read.BlockChain[i];
    const tBlockChainEntry& b = written.BlockChain[i];
    SCOPED_TRACE(b.BlockTypeName);
    EXPECT_EQ(a.BlockTypeID, b.BlockTypeID);
    EXPECT_EQ(a.BlockTypeName, b.BlockTypeName);
    EXPECT_EQ(a.SectionEndOffset, b.SectionEndOffset);
    EXPECT_EQ(a.FirstBlockStartOffset, b.FirstBlockStartOffset);
    EXPECT_EQ(a.LastBlockEndOffset, b.LastBlockEndOffset);
    EXPECT_EQ(a.BlockLength, b.BlockLength);
    EXPECT_EQ(a.Count, b.Count);
  }
  const tBlockChainEntry& shb = read.BlockChain[0];
  EXPECT_EQ(shb.SHBSectionLength, 0x1A0u);
  EXPECT_EQ(shb.SHBByteOrderMagic, kByteOrderMagic);
  EXPECT_EQ(shb.SHBUserAppl, "capture tool");
  EXPECT_EQ(shb.SHBGUID, written.BlockChain[0].SHBGUID);
  const tBlockChainEntry& idb = read.BlockChain[1];
  EXPECT_EQ(idb.IDBSnapLen, 262144u);
  EXPECT_EQ(idb.IDBName, "eth0");
  EXPECT_EQ(idb.IDBTSResolution, 9);
  EXPECT_EQ(idb.IDBFilter, written.BlockChain[1].IDBFilter);
  ExpectSameNames(read.BlockChain[4], written.BlockChain[4]);
  const tBlockChainEntry& isb = read.BlockChain[5];
  EXPECT_EQ(isb.ISBTimestamp, written.BlockChain[5].ISBTimestamp);
  EXPECT_EQ(isb.ISBStartTime, written.BlockChain[5].ISBStartTime);
  EXPECT_EQ(isb.ISBEndTime, written.BlockChain[5].ISBEndTime);
  EXPECT_EQ(isb.ISBReceived, 4'000'000'000U);
  EXPECT_EQ(isb.ISBDropped, 3u);
}

// Six sample blocks and four added ones make ten. The custom block uses up number 9 without a row,
// which leaves nine rows with a highest number of 10. The name blocks hold 3 + 1 + 2 = 6
// addresses.
TEST_F(PCAPngRows, EachNameBlockGetsItsOwnEntriesAndRewritesReplace) {
  tPCAPNGStatistic written = SampleStructure();
  written.BlockChain.push_back(NameBlock(300, {"203.0.113.9"}, {}));
  written.BlockChain.push_back(NameBlock(340, {}, {"2001:db8::2", "2001:db8::3"}));
  written.BlockChain.push_back(Block(0x0BAD, 400));  // a custom block: numbered, no row
  written.BlockChain.push_back(Block(kBlockEnhancedPacket, 440));
  manager_.writePCAPngStatisticsToDB(written);
  // If the second write added rows instead of replacing them, the counts below would double to 2,
  // 18 and 12.
  manager_.writePCAPngStatisticsToDB(written);  // a forced structure scan writes it again

  db::Connection& database = manager_.Database();
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM pcapngfilestatistics;"), 1);
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM blockchainentries;"), 9);
  EXPECT_EQ(database.queryInt64("SELECT count(*) FROM nrbentries;"), 6);
  EXPECT_EQ(database.queryInt64("SELECT max(blocksequence) FROM blockchainentries;"), 10);

  const tPCAPNGStatistic read = manager_.readPCAPngStatisticsFromDB();
  ASSERT_EQ(read.BlockChain.size(), 9u);
  // Three name blocks belong to one file, so their entries must be tied to the block and not just
  // to the file; otherwise each list would hold addresses of the others.
  ExpectSameNames(read.BlockChain[4], written.BlockChain[4]);
  ExpectSameNames(read.BlockChain[6], written.BlockChain[6]);
  ExpectSameNames(read.BlockChain[7], written.BlockChain[7]);
  // This is index 9 of the written chain; it moved up by one because the custom block before it is
  // not read back.
  EXPECT_EQ(read.BlockChain[8].BlockTypeID, static_cast<std::int32_t>(kBlockEnhancedPacket));
}

}  // namespace
}  // namespace vvd
