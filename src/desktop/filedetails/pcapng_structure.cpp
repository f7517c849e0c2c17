/*
 * Turns the block chain read from a PCAPng file into a tree of name/value text rows that knows
 * nothing of widgets. PcapngStructureFactsOf gathers what is shown from the file entry, and
 * BuildPcapngStructure works from those facts alone. It walks the chain in order, opens a new
 * section row at each section header and hands the blocks that follow to a helper for their type.
 * The helpers append rows through Add, which returns a reference into a growing vector, so rows
 * have to be filled in a careful order.
 */
#include "desktop/filedetails/pcapng_structure.h"

#include <cstdio>

#include "base/base_enums.h"
#include "base/formatting.h"
#include "base/general_helpers.h"
#include "fileset/tracefile_entry.h"

namespace vvd::desktop {
namespace {

// Appends a child and returns it so that the caller can hang further rows below it. The reference
// points into parent.Children: the next Add to the same parent may reallocate that vector and
// leave it dangling. Adding below the returned row itself does not move it.
DetailNode& Add(DetailNode& parent, std::string name, std::string value = {}, bool expanded = false) {
  parent.Children.push_back(DetailNode{std::move(name), std::move(value), expanded, {}});
  return parent.Children.back();
}

std::string Length(std::int64_t value) { return std::to_string(value) + " Bytes"; }

std::string TypeValue(std::int32_t type) {
  // The cast to unsigned 32 bits comes before HexText widens the value to 64. Without it a type
  // with the high bit set would be sign-extended and print as 0xFFFFFFFF80000001 instead of
  // 0x80000001.
  return "(Block Type " + HexText(static_cast<std::uint32_t>(type), 8) + ")";
}

DetailNode& AddBlockRow(DetailNode& parent, const tBlockChainEntry& block, bool plural) {
  std::string name(PCAPNGBlockTypeName(static_cast<std::uint32_t>(block.BlockTypeID)));
  name += plural ? " Blocks" : " Block";
  return Add(parent, std::move(name), TypeValue(block.BlockTypeID));
}

// For an entry that stands for one block, the first block's start and the last block's end are the
// bounds of that same block.
void AddSingleBlockRows(DetailNode& row, const tBlockChainEntry& block) {
  Add(row, "Block Start Offset", HexText(static_cast<std::uint64_t>(block.FirstBlockStartOffset)));
  Add(row, "Block End Offset", HexText(static_cast<std::uint64_t>(block.LastBlockEndOffset)));
  Add(row, "Block Total Length", Length(block.BlockLength));
}

// For an entry that may cover several blocks in a row. The last row is either the number of blocks
// or the length, never both.
void AddRunRows(DetailNode& row, const tBlockChainEntry& block, bool withCount) {
  Add(row, "First Block Start Offset", HexText(static_cast<std::uint64_t>(block.FirstBlockStartOffset)));
  Add(row, "Last Block End Offset", HexText(static_cast<std::uint64_t>(block.LastBlockEndOffset)));
  if (withCount)
    Add(row, "Block Count", std::to_string(block.Count));
  else
    Add(row, "Block Total Length", Length(block.BlockLength));
}

// The labels hold only if the magic was loaded as a little-endian number and not swapped to suit
// the file. Other values are still shown in hexadecimal, marked invalid.
std::string ByteOrderText(std::uint32_t magic) {
  std::string text = HexText(magic, 8) + " ";
  if (magic == 0x1A2B3C4D) return text + "(Little Endian)";
  if (magic == 0x4D3C2B1A) return text + "(Big Endian)";
  return text + "(invalid)";
}

void AddSectionHeaderBlock(DetailNode& section, const tBlockChainEntry& block) {
  DetailNode& row = AddBlockRow(section, block, false);
  AddSingleBlockRows(row, block);
  Add(row, "Byte Order Magic", ByteOrderText(block.SHBByteOrderMagic));
  Add(row, "Section Header Version",
      std::to_string(block.SHBMajorVersion) + "." + std::to_string(block.SHBMinorVersion));
  // All 64 bits set is the format's mark for a section whose writer gave no length. The row then
  // reads "0xFFFFFFFFFFFFFFFF (not specified)".
  Add(row, "Total Section Length",
      HexText(block.SHBSectionLength) + " " + (block.SHBSectionLength == ~std::uint64_t{0} ? "(not specified)" : ""));
  if (!block.SHBComment.empty()) Add(row, "Comments", block.SHBComment);
  if (!block.SHBHardware.empty()) Add(row, "Hardware", block.SHBHardware);
  if (!block.SHBOS.empty()) Add(row, "Operating System", block.SHBOS);
  if (!block.SHBUserAppl.empty()) Add(row, "User Application", block.SHBUserAppl);
}

void AddInterfaceBlock(DetailNode& parent, const tBlockChainEntry& block) {
  DetailNode& row = AddBlockRow(parent, block, false);
  AddSingleBlockRows(row, block);
  Add(row, "Interface Index", std::to_string(block.IDBIndex));
  Add(row, "Link Type",
      std::to_string(block.IDBLinkType) + " (" + std::string(LinkTypeName(block.IDBLinkType)) + ")");
  Add(row, "Snap Length", Length(block.IDBSnapLen));
  Add(row, "FCS Length", Length(block.IDBFCSLen));
  if (!block.IDBName.empty()) Add(row, "Name", block.IDBName);
  if (!block.IDBDescription.empty()) Add(row, "Description", block.IDBDescription);
  // No address gives no row, a single one goes into the row's own value, and several give a row
  // with their count and one child per address. IPv6 follows the same pattern without masks.
  const auto& ipv4 = block.IDBIPv4AddressList.list;
  if (ipv4.size() == 1) {
    Add(row, "IPv4 Address", ipv4.front().ValueAsString() + ", Mask " + ipv4.front().MaskAsString());
  } else if (ipv4.size() > 1) {
    DetailNode& list = Add(row, "IPv4 Address List", std::to_string(ipv4.size()));
    for (const tIPv4Address& address : ipv4) Add(list, address.ValueAsString(), address.MaskAsString());
  }
  const auto& ipv6 = block.IDBIPv6AddressList.list;
  if (ipv6.size() == 1) {
    Add(row, "IPv6 Address", ipv6.front().ValueAsString());
  } else if (ipv6.size() > 1) {
    DetailNode& list = Add(row, "IPv6 Address List", std::to_string(ipv6.size()));
    for (const tIPv6Address& address : ipv6) Add(list, address.ValueAsString());
  }
  if (block.IDBMACAddress != tMACAddress{}) Add(row, "MAC Address", block.IDBMACAddress.asString(":"));
  Add(row, "Timestamp Resolution",
      std::to_string(block.IDBTSResolution) + " " + TimestampResolutionUnit(block.IDBTSResolution));
  // An unknown filter type gives no row at all, while a known type with an empty string is shown
  // as "none".
  if (block.IDBFilter.FilterType != cftUnknown) {
    Add(row, "Capture Filter",
        block.IDBFilter.FilterString.empty()
            ? std::string("none")
            : "\"" + block.IDBFilter.FilterString + "\" (" + block.IDBFilter.FilterTypeName() + ")");
  }
}

void AddNameResolutionBlock(DetailNode& parent, const tBlockChainEntry& block) {
  DetailNode& row = AddBlockRow(parent, block, false);
  AddSingleBlockRows(row, block);
  const auto& ipv4 = block.NRBIPv4AddressList.IPv4NameList;
  // The IPv4 records must all be added before the IPv6 row is created: that Add grows row.Children
  // and may invalidate v4. Both rows appear even with a count of 0.
  DetailNode& v4 = Add(row, "IPv4 Address Record Sets", std::to_string(ipv4.size()));
  for (const auto& record : ipv4) Add(v4, record.FQDN, record.IPv4Address.ValueAsString());
  const auto& ipv6 = block.NRBIPv6AddressList.IPv6NameList;
  DetailNode& v6 = Add(row, "IPv6 Address Record Sets", std::to_string(ipv6.size()));
  for (const auto& record : ipv6) Add(v6, record.FQDN, record.IPv6Address.ValueAsString());
}

void AddInterfaceStatisticsBlock(DetailNode& parent, const tBlockChainEntry& block) {
  DetailNode& row = AddBlockRow(parent, block, false);
  AddSingleBlockRows(row, block);
  Add(row, "Interface Index", std::to_string(block.ISBInterfaceID));
  Add(row, "Timestamp", FormatDateTimeText(block.ISBTimestamp) + " (UTC)");
  Add(row, "StartTime", FormatDateTimeText(block.ISBStartTime) + " (UTC)");
  Add(row, "EndTime", FormatDateTimeText(block.ISBEndTime) + " (UTC)");
  Add(row, "Received Frames", std::to_string(block.ISBReceived));
  Add(row, "Dropped Frames", std::to_string(block.ISBDropped));
}

// Takes the types without a helper of their own. The groups differ in the plural name and in
// whether the count or the length is shown; a type not listed here is treated as a single block.
void AddOtherBlock(DetailNode& parent, const tBlockChainEntry& block) {
  switch (static_cast<std::uint32_t>(block.BlockTypeID)) {
    case kBlockPacket:
    case kBlockSimplePacket:
    case kBlockEnhancedPacket:
    case kBlockSysdigFDList:
    case kBlockSysdigEvent:
      AddRunRows(AddBlockRow(parent, block, true), block, true);
      return;
    case kBlockIRIGTimestamp:
    case kBlockARINC429:
      AddRunRows(AddBlockRow(parent, block, true), block, false);
      return;
    case kBlockHoneProcessEvent:
    case kBlockHoneConnectionEvent:
    case kBlockSysdigMachineInfo:
    case kBlockSysdigProcessList:
    case kBlockSysdigInterfaceList:
    case kBlockSysdigUserList:
      AddRunRows(AddBlockRow(parent, block, false), block, false);
      return;
    default:
      AddSingleBlockRows(AddBlockRow(parent, block, false), block);
  }
}

}  // namespace

std::string HexText(std::uint64_t value, int width) {
  char digits[24];
  // Width is a minimum: 6 with width 8 gives 00000006, and longer values are not cut. A 64-bit
  // value needs at most 16 digits, so the buffer suffices as long as width stays below 24.
  std::snprintf(digits, sizeof digits, "%0*llX", width, static_cast<unsigned long long>(value));
  return std::string("0x") + digits;
}

std::string TimestampResolutionUnit(std::uint8_t resolution) {
  switch (resolution) {
    case 0:
      return "(Seconds)";
    case 3:
      return "(Milliseconds)";
    case 6:
      return "(Microseconds)";
    case 9:
      return "(Nanoseconds)";
    default:
      // The high bit selects base 2 and the low seven bits are the exponent: 0x8A gives "(2^-10
      // Seconds)", whereas a plain 4 gives "(10^-4 Seconds)".
      if ((resolution & 0x80) != 0) return "(2^-" + std::to_string(resolution & 0x7F) + " Seconds)";
      return "(10^-" + std::to_string(resolution) + " Seconds)";
  }
}

PcapngStructureFacts PcapngStructureFactsOf(tTracefileEntry& entry) {
  PcapngStructureFacts facts;
  facts.FilePath = entry.FilePath();
  facts.FileName = entry.FileName();
  facts.FileSize = entry.FileSize();
  facts.SectionCount = entry.PCAPngStatistics().SectionCount;
  facts.FrameCount = entry.FrameCount();
  facts.FirstFrame = entry.FirstFrameTimestamp();
  facts.InterfaceCount = entry.Channelcount();
  facts.Chain = entry.BlockChainRoot();
  return facts;
}

std::vector<DetailNode> BuildPcapngStructure(const PcapngStructureFacts& facts) {
  // Both roots exist from the start and the vector never grows, which keeps the references general
  // and chain valid throughout.
  std::vector<DetailNode> roots(2);
  DetailNode& general = roots[0];
  general.Name = "General";
  general.Expanded = true;
  Add(general, "Path", facts.FilePath, true);
  Add(general, "Name", facts.FileName, true);
  Add(general, "Size", ThousandsText(facts.FileSize) + " Bytes", true);
  Add(general, "Section Count", std::to_string(facts.SectionCount), true);
  Add(general, "Total Frame Count", ThousandsText(static_cast<std::int64_t>(facts.FrameCount)), true);
  // A year of 1970 or earlier counts as no known time.
  const bool firstFrameKnown = ToCivil(facts.FirstFrame.datetime).year > 1970;
  Add(general, "First Frame Time", firstFrameKnown ? facts.FirstFrame.asFullString() : "n/a", true);
  Add(general, "InterfaceCount", std::to_string(facts.InterfaceCount), true);

  DetailNode& chain = roots[1];
  chain.Name = "Block Chain Structure";
  chain.Expanded = true;
  // Index of the current section row below chain; none before the first section header.
  std::size_t section = chain.Children.size();
  bool inSection = false;
  std::int32_t sectionNumber = 0;
  for (const tBlockChainEntry& block : facts.Chain) {
    if (static_cast<std::uint32_t>(block.BlockTypeID) == kBlockSectionHeader) {
      ++sectionNumber;
      DetailNode& row = Add(chain, "Section #" + std::to_string(sectionNumber), {}, true);
      Add(row, "Section Start Offset", HexText(static_cast<std::uint64_t>(block.SectionStartOffset)));
      Add(row, "Section End Offset", HexText(static_cast<std::uint64_t>(block.SectionEndOffset)));
      // The end offset is the section's last byte, hence the + 1: offsets 0 to 99 give 100 bytes.
      // "(calculated)" sets this apart from the length the section header itself states.
      Add(row, "Section Total Length",
          std::to_string(block.SectionEndOffset - block.SectionStartOffset + 1) + " Bytes (calculated)");
      AddSectionHeaderBlock(row, block);
      section = chain.Children.size() - 1;
      inSection = true;
      continue;
    }
    // Looked up afresh for each block, because adding a section to chain may move the earlier
    // rows; an index survives that, a kept reference would not.
    DetailNode& parent = inSection ? chain.Children[section] : chain;
    switch (static_cast<std::uint32_t>(block.BlockTypeID)) {
      case kBlockInterfaceDescription:
        AddInterfaceBlock(parent, block);
        break;
      case kBlockNameResolution:
        AddNameResolutionBlock(parent, block);
        break;
      case kBlockInterfaceStatistics:
        AddInterfaceStatisticsBlock(parent, block);
        break;
      default:
        AddOtherBlock(parent, block);
    }
  }
  return roots;
}

}  // namespace vvd::desktop
