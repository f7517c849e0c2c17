#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/date_time.h"
#include "desktop/filedetails/file_details_texts.h"
#include "desktop/filedetails/pcapng_structure.h"
#include "fileset/tracefile_entry.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

// The row reached by following names from a root; fails the test when one is missing.
const DetailNode* Find(const std::vector<DetailNode>& roots, std::initializer_list<std::string> path) {
  const std::vector<DetailNode>* level = &roots;
  const DetailNode* found = nullptr;
  for (const std::string& name : path) {
    found = nullptr;
    for (const DetailNode& node : *level)
      if (node.Name == name) found = &node;
    if (found == nullptr) {
      ADD_FAILURE() << "no row " << name;
      return nullptr;
    }
    level = &found->Children;
  }
  return found;
}

std::string ValueAt(const std::vector<DetailNode>& roots, std::initializer_list<std::string> path) {
  const DetailNode* node = Find(roots, path);
  return node != nullptr ? node->Value : "<missing>";
}

tBlockChainEntry Block(std::uint32_t type, std::int64_t start, std::int64_t end, std::int32_t length = 32) {
  tBlockChainEntry block;
  block.BlockTypeID = static_cast<std::int32_t>(type);
  block.FirstBlockStartOffset = start;
  block.LastBlockEndOffset = end;
  block.BlockLength = length;
  return block;
}

tBlockChainEntry Section(std::int64_t start, std::int64_t end) {
  tBlockChainEntry block = Block(kBlockSectionHeader, start, start + 27, 28);
  block.SectionStartOffset = start;
  block.SectionEndOffset = end;
  block.SHBByteOrderMagic = 0x1A2B3C4D;
  block.SHBMajorVersion = 1;
  block.SHBSectionLength = ~std::uint64_t{0};
  return block;
}

PcapngStructureFacts Facts(tBlockChain chain) {
  PcapngStructureFacts facts;
  facts.FilePath = "/captures/";
  facts.FileName = "a.pcapng";
  facts.FileSize = 1'234'567;
  facts.SectionCount = 2;
  facts.FrameCount = 4'321;
  facts.FirstFrame = tFrameTimeStamp{MakeDateTime(2022, 1, 2, 3, 4, 5), 6};
  facts.InterfaceCount = 1;
  facts.Chain = std::move(chain);
  return facts;
}

TEST(PcapngStructure, GeneralGroupAndSections) {
  tBlockChainEntry second = Section(0x100, 0x1FF);
  second.SHBByteOrderMagic = 0x4D3C2B1A;
  second.SHBSectionLength = 0x80;
  second.SHBComment = "night";
  second.SHBUserAppl = "tool 1";
  const auto roots = BuildPcapngStructure(Facts({Section(0, 0xFF), second}));
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_TRUE(roots[0].Expanded);
  EXPECT_TRUE(roots[1].Expanded);
  const std::pair<const char*, const char*> general[] = {
      {"Path", "/captures/"},         {"Name", "a.pcapng"},
      {"Size", "1,234,567 Bytes"},    {"Section Count", "2"},
      {"Total Frame Count", "4,321"}, {"First Frame Time", "2022-01-02 03:04:05.000000006"},
      {"InterfaceCount", "1"},
  };
  ASSERT_EQ(roots[0].Children.size(), std::size(general));
  for (std::size_t i = 0; i < std::size(general); ++i) {
    EXPECT_EQ(roots[0].Children[i].Name, general[i].first);
    EXPECT_EQ(roots[0].Children[i].Value, general[i].second);
  }
  const std::string shb = "Section Header Block";
  struct Row {
    std::initializer_list<std::string> path;
    const char* value;
  };
  const Row rows[] = {
      {{"Block Chain Structure", "Section #1", "Section Start Offset"}, "0x0"},
      {{"Block Chain Structure", "Section #1", "Section End Offset"}, "0xFF"},
      {{"Block Chain Structure", "Section #1", "Section Total Length"}, "256 Bytes (calculated)"},
      {{"Block Chain Structure", "Section #1", shb}, "(Block Type 0x0A0D0D0A)"},
      {{"Block Chain Structure", "Section #1", shb, "Block End Offset"}, "0x1B"},
      {{"Block Chain Structure", "Section #1", shb, "Block Total Length"}, "28 Bytes"},
      {{"Block Chain Structure", "Section #1", shb, "Byte Order Magic"}, "0x1A2B3C4D (Little Endian)"},
      {{"Block Chain Structure", "Section #1", shb, "Section Header Version"}, "1.0"},
      {{"Block Chain Structure", "Section #1", shb, "Total Section Length"}, "0xFFFFFFFFFFFFFFFF (not specified)"},
      {{"Block Chain Structure", "Section #2", "Section Start Offset"}, "0x100"},
      {{"Block Chain Structure", "Section #2", shb, "Byte Order Magic"}, "0x4D3C2B1A (Big Endian)"},
      {{"Block Chain Structure", "Section #2", shb, "Total Section Length"}, "0x80 "},
      {{"Block Chain Structure", "Section #2", shb, "Comments"}, "night"},
      {{"Block Chain Structure", "Section #2", shb, "User Application"}, "tool 1"},
  };
  for (const Row& row : rows) EXPECT_EQ(ValueAt(roots, row.path), row.value) << *(row.path.end() - 1);
  const DetailNode* first = Find(roots, {"Block Chain Structure", "Section #1", shb});
  ASSERT_NE(first, nullptr);
  for (const DetailNode& child : first->Children) EXPECT_NE(child.Name, "Comments");
}

tIPv4Address V4(const char* text, std::uint8_t prefix) {
  tIPv4Address address;
  EXPECT_TRUE(address.setValueFromString(text, prefix));
  return address;
}

tIPv6Address V6(const char* text) {
  tIPv6Address address;
  address.setValueFromString(text, 64);
  return address;
}

TEST(PcapngStructure, InterfaceDescriptionFields) {
  struct Case {
    const char* what;
    void (*fill)(tBlockChainEntry&);
    const char* row;
    const char* value;
    std::size_t children;
  };
  const Case cases[] = {
      {"one IPv4 address", [](tBlockChainEntry& b) { b.IDBIPv4AddressList.Add(V4("192.168.1.5", 24)); },
       "IPv4 Address", "192.168.1.5, Mask 255.255.255.0", 0},
      {"two IPv4 addresses",
       [](tBlockChainEntry& b) {
         b.IDBIPv4AddressList.Add(V4("192.168.1.5", 24));
         b.IDBIPv4AddressList.Add(V4("10.0.0.1", 8));
       },
       "IPv4 Address List", "2", 2},
      {"one IPv6 address", [](tBlockChainEntry& b) { b.IDBIPv6AddressList.Add(V6("fe80::1")); }, "IPv6 Address",
       "fe80::1", 0},
      {"two IPv6 addresses",
       [](tBlockChainEntry& b) {
         b.IDBIPv6AddressList.Add(V6("fe80::1"));
         b.IDBIPv6AddressList.Add(V6("2001:db8::2"));
       },
       "IPv6 Address List", "2", 2},
      {"MAC", [](tBlockChainEntry& b) { b.IDBMACAddress.RangeBytes = {0x00, 0x1B, 0x2C, 0xAA, 0x00, 0x01}; },
       "MAC Address", "00:1B:2C:AA:00:01", 0},
      {"capture filter",
       [](tBlockChainEntry& b) {
         b.IDBFilter.FilterType = cftLibPCAP;
         b.IDBFilter.FilterString = "tcp port 80";
       },
       "Capture Filter", "\"tcp port 80\" (LibPCAP)", 0},
      {"empty capture filter", [](tBlockChainEntry& b) { b.IDBFilter.FilterType = cftLibPCAP; }, "Capture Filter",
       "none", 0},
      {"name", [](tBlockChainEntry& b) { b.IDBName = "eth0"; }, "Name", "eth0", 0},
      {"nanoseconds", [](tBlockChainEntry& b) { b.IDBTSResolution = 9; }, "Timestamp Resolution", "9 (Nanoseconds)", 0},
      {"decimal other", [](tBlockChainEntry& b) { b.IDBTSResolution = 4; }, "Timestamp Resolution",
       "4 (10^-4 Seconds)", 0},
      {"binary", [](tBlockChainEntry& b) { b.IDBTSResolution = 0x8A; }, "Timestamp Resolution",
       "138 (2^-10 Seconds)", 0},
      {"snap length", [](tBlockChainEntry&) {}, "Snap Length", "65535 Bytes", 0},
  };
  for (const Case& c : cases) {
    tBlockChainEntry interface = Block(kBlockInterfaceDescription, 0x1C, 0x3B);
    interface.IDBLinkType = 1;
    interface.IDBSnapLen = 65535;
    c.fill(interface);
    const auto roots = BuildPcapngStructure(Facts({Section(0, 0xFF), interface}));
    const DetailNode* row =
        Find(roots, {"Block Chain Structure", "Section #1", "Interface Description Block", c.row});
    ASSERT_NE(row, nullptr) << c.what;
    EXPECT_EQ(row->Value, c.value) << c.what;
    EXPECT_EQ(row->Children.size(), c.children) << c.what;
  }
  // Without addresses, MAC, filter or names none of their rows shows.
  const auto roots = BuildPcapngStructure(Facts({Section(0, 0xFF), Block(kBlockInterfaceDescription, 0x1C, 0x3B)}));
  const DetailNode* row = Find(roots, {"Block Chain Structure", "Section #1", "Interface Description Block"});
  ASSERT_NE(row, nullptr);
  for (const DetailNode& child : row->Children)
    for (const char* absent : {"IPv4 Address", "IPv6 Address", "MAC Address", "Capture Filter", "Name", "Description"})
      EXPECT_NE(child.Name, absent);
  EXPECT_EQ(row->Value, "(Block Type 0x00000001)");
  // The list rows name each address with its mask.
  tBlockChainEntry interface = Block(kBlockInterfaceDescription, 0x1C, 0x3B);
  interface.IDBIPv4AddressList.Add(V4("192.168.1.5", 24));
  interface.IDBIPv4AddressList.Add(V4("10.0.0.1", 8));
  const auto listed = BuildPcapngStructure(Facts({Section(0, 0xFF), interface}));
  EXPECT_EQ(ValueAt(listed, {"Block Chain Structure", "Section #1", "Interface Description Block",
                             "IPv4 Address List", "10.0.0.1"}),
            "255.0.0.0");
}

TEST(PcapngStructure, OtherBlocksAndRuns) {
  tBlockChainEntry packets = Block(kBlockEnhancedPacket, 0x40, 0x13FF);
  packets.Count = 77;
  tBlockChainEntry statistics = Block(kBlockInterfaceStatistics, 0x1400, 0x143F, 64);
  statistics.ISBReceived = 80;
  statistics.ISBDropped = 3;
  statistics.ISBStartTime = MakeDateTime(2022, 1, 2, 3, 4, 5);
  tBlockChainEntry names = Block(kBlockNameResolution, 0x1440, 0x147F, 64);
  names.NRBIPv4AddressList.AddIPandFQDN(tIPv4Address{}, "host.example");
  const auto roots = BuildPcapngStructure(Facts({Block(0x1234, 0, 0xF, 16), Section(0x10, 0x1FFF), packets, statistics,
                                                 names, Block(0xBEEF, 0x1480, 0x148F, 16)}));
  struct Row {
    std::initializer_list<std::string> path;
    const char* value;
  };
  const std::string section = "Section #1";
  const Row rows[] = {
      {{"Block Chain Structure", "Unknown Block"}, "(Block Type 0x00001234)"},
      {{"Block Chain Structure", "Unknown Block", "Block Total Length"}, "16 Bytes"},
      {{"Block Chain Structure", section, "Enhanced Packet Blocks", "First Block Start Offset"}, "0x40"},
      {{"Block Chain Structure", section, "Enhanced Packet Blocks", "Last Block End Offset"}, "0x13FF"},
      {{"Block Chain Structure", section, "Enhanced Packet Blocks", "Block Count"}, "77"},
      {{"Block Chain Structure", section, "Interface Statistics Block", "StartTime"}, "2022-01-02 03:04:05 (UTC)"},
      {{"Block Chain Structure", section, "Interface Statistics Block", "Received Frames"}, "80"},
      {{"Block Chain Structure", section, "Interface Statistics Block", "Dropped Frames"}, "3"},
      {{"Block Chain Structure", section, "Name Resolution Block", "IPv4 Address Record Sets"}, "1"},
      {{"Block Chain Structure", section, "Name Resolution Block", "IPv4 Address Record Sets", "host.example"},
       "0.0.0.0"},
      {{"Block Chain Structure", section, "Name Resolution Block", "IPv6 Address Record Sets"}, "0"},
      {{"Block Chain Structure", section, "Unknown Block", "Block Start Offset"}, "0x1480"},
  };
  for (const Row& row : rows) EXPECT_EQ(ValueAt(roots, row.path), row.value) << *(row.path.end() - 1);
}

TEST(PcapngStructure, HexTextWidths) {
  EXPECT_EQ(HexText(0), "0x0");
  EXPECT_EQ(HexText(0xabc), "0xABC");
  EXPECT_EQ(HexText(6, 8), "0x00000006");
  EXPECT_EQ(HexText(0x1A2B3C4D5E, 8), "0x1A2B3C4D5E");
}

// A PCAPng file written block by block, scanned by the entry, shown by the builder.
TEST(PcapngStructure, ScannedFileGivesItsBlocks) {
  test::TempDir folder;
  std::string bytes;
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto le16 = [&](std::uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  // Section header, 28 bytes, length not specified.
  le32(kBlockSectionHeader), le32(28), le32(0x1A2B3C4D), le16(1), le16(0), le32(0xFFFFFFFF), le32(0xFFFFFFFF), le32(28);
  // Interface description, Ethernet, 20 bytes.
  le32(kBlockInterfaceDescription), le32(20), le16(1), le16(0), le32(65535), le32(20);
  for (std::uint32_t seconds : {1'600'000'000u, 1'600'000'001u, 1'600'000'002u}) {
    const std::uint64_t micros = std::uint64_t{seconds} * 1'000'000;
    le32(kBlockEnhancedPacket), le32(32 + 60), le32(0), le32(static_cast<std::uint32_t>(micros >> 32)),
        le32(static_cast<std::uint32_t>(micros)), le32(60), le32(60);
    bytes.append(60, '\0');
    le32(32 + 60);
  }
  const auto path = folder.writeFile("three.pcapng", bytes);
  tTracefileEntry entry(path.string(), 0);
  entry.ForceReadPCAPngDetails();
  ASSERT_TRUE(entry.PCAPngStructRead());
  const auto roots = BuildPcapngStructure(PcapngStructureFactsOf(entry));
  EXPECT_EQ(ValueAt(roots, {"General", "Name"}), "three.pcapng");
  EXPECT_EQ(ValueAt(roots, {"General", "Section Count"}), "1");
  EXPECT_EQ(ValueAt(roots, {"Block Chain Structure", "Section #1", "Section Total Length"}),
            std::to_string(bytes.size()) + " Bytes (calculated)");
  EXPECT_EQ(ValueAt(roots, {"Block Chain Structure", "Section #1", "Enhanced Packet Blocks", "Block Count"}), "3");
  EXPECT_EQ(ValueAt(roots, {"Block Chain Structure", "Section #1", "Interface Description Block", "Link Type"})
                .rfind("1 (", 0),
            0u);
}

// A packet block that cannot hold its captured length gives no frame: after the pending scan
// (a full read and the structure) QuickInfo and the structure page count the five frames the
// reader gives, while the run of blocks still counts the six blocks the file holds.
TEST(PcapngStructure, ABlockTheReaderSkipsIsNoFrame) {
  test::TempDir folder;
  std::string bytes;
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le32(kBlockSectionHeader), le32(28), le32(0x1A2B3C4D), le32(1), le32(0xFFFFFFFF), le32(0xFFFFFFFF), le32(28);
  le32(kBlockInterfaceDescription), le32(20), le32(1), le32(65535), le32(20);
  for (std::uint32_t block = 0; block < 6; ++block) {
    const std::uint64_t micros = std::uint64_t{1'600'000'000u + block} * 1'000'000;
    const std::uint32_t captured = block == 2 ? 300 : 60;  // the third cannot hold its length
    le32(kBlockEnhancedPacket), le32(32 + 60), le32(0), le32(static_cast<std::uint32_t>(micros >> 32)),
        le32(static_cast<std::uint32_t>(micros)), le32(captured), le32(60);
    bytes.append(60, '\0');
    le32(32 + 60);
  }
  tTracefileEntry entry(folder.writeFile("skipped.pcapng", bytes).string(), 0);
  entry.ReadFileDetails();
  ASSERT_TRUE(entry.PacketStatisticsRead());
  ASSERT_TRUE(entry.PCAPngStructRead());
  const auto roots = BuildPcapngStructure(PcapngStructureFactsOf(entry));
  EXPECT_EQ(ValueAt(roots, {"General", "Total Frame Count"}), "5");
  EXPECT_EQ(ValueAt(roots, {"Block Chain Structure", "Section #1", "Enhanced Packet Blocks", "Block Count"}), "6");
  EXPECT_EQ(PresentFileDetails(FileDetailsFactsOf(entry)).PacketCount, "5");
  EXPECT_EQ(entry.FrameCount(), 5u);
}

}  // namespace
}  // namespace vvd::desktop
