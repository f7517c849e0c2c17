#include "loader/pcapng_loader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/log.h"

namespace vvd {

bool tPCAPNGLoader::HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept {
  ByteCursor cursor(LeadingBytes);
  const std::uint32_t type = cursor.u32le();
  return cursor.ok() && type == kBlockSectionHeader;
}

namespace {

constexpr const char* kMasterLocation = "tPCAPNGLoader.ReadMasterBlocks";
constexpr const char* kBatchLocation = "tPCAPNGLoader.readBatchFromDisk";
constexpr const char* kSectionLocation = "tPCAPNGLoader.readSectionBlockHeader";
constexpr const char* kSectionOptionsLocation = "tPCAPNGLoader.readSectionBlockHeaderOptions";
constexpr const char* kInterfaceLocation = "tPCAPNGLoader.readInterfaceDescriptionHeader";
constexpr const char* kNamesLocation = "tPCAPNGLoader.readNameResolutionBlockHeader";
constexpr const char* kStatisticsLocation = "tPCAPNGLoader.readInterfaceStatisticsBlock";
constexpr const char* kEnhancedLocation = "tPCAPNGLoader.readEnhancedPacketBlock";
constexpr const char* kPacketLocation = "tPCAPNGLoader.readPacketBlock";
constexpr const char* kSimpleLocation = "tPCAPNGLoader.readSimplePacketBlock";
constexpr const char* kSanityLocation = "tPCAPNGLoader.DoSanityCheck";
constexpr const char* kSingleLocation = "tPCAPNGLoader.readSingleFrameFromDisk";
constexpr const char* kByOffsetLocation = "tPCAPNGLoader.readSingleFrameByOffset";
constexpr const char* kLastLocation = "tPCAPNGLoader.readLastFrameFromDisk";
constexpr const char* kChainLocation = "tPCAPNGLoader.GetBlockChain";

// Kinds of messages that may repeat for every frame (or block) of a file.
enum RepeatedKind : int {
  kUnknownInterface = 1,
  kNoInterface,
  kBadWireSize,
  kBadCaptureSize,
  kOversized,
  kShortPacketBlock,
  kOptionDamaged,
  kOptionWrongLength,
  kHashOption,
  kStatisticsUnknownInterface,
  kStatisticsDamaged,
  kBlockTypes,
  kSingleReadDamage,
  kNameRecords,
  kAdditionalSection,
  kSectionSkipped,
  kSectionOptions,
  kInterfaceDamaged,
  kBlockError,
  kImplausibleWireSize,
};

// Distinct block types reported one by one before further ones are only counted.
constexpr std::size_t kReportedTypeLimit = 32;

std::uint64_t Pad4(std::uint64_t length) noexcept { return (length + 3) & ~std::uint64_t{3}; }

std::string Hex8(std::uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 0xF];
  return text;
}

std::string Frame(std::int64_t index) { return std::to_string(index); }

// The smallest frame a link type carries (its link header, or the smallest packet of a raw
// link); a frame below it cannot be whole. 1 for link types not listed.
std::uint32_t MinimumFrameSize(std::uint32_t LinkType) noexcept {
  switch (LinkType) {
    case 0:      // BSD loopback
    case 108:    // OpenBSD loopback
      return 4;
    case 1: return 14;     // Ethernet
    case 101:              // raw IP
    case 228:              // raw IPv4
      return 20;
    case 229: return 40;   // raw IPv6
    case 113: return 16;   // Linux cooked
    case 276: return 20;   // Linux cooked v2
    case 105: return 10;   // 802.11 (the shortest control frames)
    default: return 1;
  }
}

std::string DamagedOption(std::uint16_t code) {
  return "Damaged pcapng file, option size is longer than the option block (Option Code #" + std::to_string(code) + ")";
}

std::string WrongOptionLength(std::uint16_t code, std::size_t length, const char* block) {
  return "Damaged pcapng file, option length of " + std::to_string(length) + " bytes is wrong for option code #" +
         std::to_string(code) + " in " + block + ", option skipped";
}

// The prefix length of an IPv4 net mask given as four bytes.
std::uint8_t PrefixOfMask(std::uint32_t mask) noexcept {
  std::uint8_t bits = 0;
  while (bits < 32 && (mask & (0x80000000u >> bits))) ++bits;
  return bits;
}

// Texts of a list joined the way string lists give their comma text: an item with a blank,
// comma or quote is quoted, its quotes doubled.
std::string CommaText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ',';
    const std::string& item = items[i];
    const bool quote = item.empty() ? false : item.find_first_of(" ,\"") != std::string::npos;
    if (!quote) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

}  // namespace

tPCAPNGLoader::tPCAPNGLoader(std::string Filename, std::int32_t FileIndex)
    : tTraceLoader(std::move(Filename), FileIndex) {
  setLinkType(0);
}

void tPCAPNGLoader::Note(int Kind, tMsgSeverity Severity, std::string Text, const char* Location,
                         std::int64_t FrameIndex) {
  AddRepeatedLoaderMessage(Kind, Severity, [&] { return std::move(Text); }, Location, FrameIndex);
}

void tPCAPNGLoader::ReportSingleReadFault(tPCAPNGBlockFault Fault, const tPCAPNGBlock& Block,
                                          std::int64_t FrameIndex) {
  const bool cut = Fault == bfHeaderPastEnd || Fault == bfLengthPastEnd;
  ReportBlockDamage(cut ? dkTruncated : dkCorrupt, deReadingStopped, FrameIndex, Block,
                    Fault == bfHeaderPastEnd ? 8 : Block.totalLength,
                    cut ? static_cast<std::uint64_t>(Filesize()) - Block.offset : 0,
                    DescribeBlockFault(Fault, Block, static_cast<std::uint64_t>(Filesize())));
}

void tPCAPNGLoader::ReportBlockDamage(tDamageKind Kind, tDamageEffect Effect, std::int64_t FrameIndex,
                                      const tPCAPNGBlock& Block, std::uint64_t Claimed, std::uint64_t Found,
                                      std::string Detail) {
  tLoaderDamage damage;
  damage.Kind = Kind;
  damage.Effect = Effect;
  damage.FrameIndex = FrameIndex;
  damage.FileOffset = Block.offset;
  damage.Claimed = Claimed;
  damage.Found = Found;
  damage.Detail = std::move(Detail);
  ReportDamage(std::move(damage));
}

// ---------------------------------------------------------------------------------------------
// Header and batches

void tPCAPNGLoader::readTraceFileheader() {
  setHeaderRead(false);
  setEOF(false);
  setReadOffset(0);
  priv_SecHdrCount_ = 0;
  priv_NRHdrCount_ = 0;
  priv_ByteSwappedFile_ = false;
  priv_interfaceResList_.initialize();
  walk_ = WalkState{};
  sections_.clear();
  // Blocks before any section header are read as a little-endian section of their own.
  sections_.push_back({0, walk_});
  reportedTypes_.clear();
  interfaceLimitReported_ = false;
  singleIndex_ = 0;
  singleOffset_ = 0;
  singleState_ = WalkState{};
  CaptureInterfaces().clear();
  SectionStrings().clear();

  if (Filesize() < 24) {
    // The file ends inside the fixed part of its section header: nothing of it can be read.
    tLoaderDamage damage;
    damage.Kind = dkTruncated;
    damage.Effect = deReadingStopped;
    damage.Claimed = kMinBlockLength + 16;
    damage.Found = static_cast<std::uint64_t>(Filesize());
    damage.Detail = "the file ends inside its section header: " + std::to_string(Filesize()) + " bytes of at least " +
                    std::to_string(damage.Claimed);
    ReportDamage(std::move(damage));
    AddLoaderMessage(msCritical, "incomplete pcapng file, cannot read Section Block Header", kMasterLocation);
    RaiseStatus(lsIncompleteFile);
    setEOF(true);
    setHeaderRead(true);
    return;
  }
  ReadMasterBlocks(Stop::AtFirstPacket);
  setHeaderRead(true);
}

void tPCAPNGLoader::readBatchFromDisk() {
  BeginBatch();
  if (isEOF()) {
    EndBatch();
    return;
  }
  // (A file without section header may leave the read position at 0 after its header.)
  if (!HeaderRead())
    throw IOError("Error: invalid file offset - file header not read? (PCAPNGLoader.readbatchfromdisk).");
  ReadMasterBlocks(Stop::WhenBatchFull);
  EndBatch();
}

tPCAPNGBlockFault tPCAPNGLoader::LocateAt(bool Single, std::uint64_t Offset, bool BigEndian, tPCAPNGBlock& Block) {
  auto bytes = [&](std::uint64_t at, std::uint64_t length) {
    return Single ? SingleReadBytes(at, length) : WindowBytes(at, length);
  };
  const auto size = static_cast<std::uint64_t>(Filesize());
  // The type, the length and a section header's byte-order magic first: they tell how much
  // to read (a block's bytes past the file end are never asked for).
  const auto head = Offset < size ? bytes(Offset, 12) : std::span<const std::uint8_t>{};
  tPCAPNGBlockFault fault = LocateBlock(head, 0, BigEndian, Block);
  Block.offset = Offset;
  if (fault == bfHeaderPastEnd || fault == bfLengthTooSmall || fault == bfLengthUnaligned) return fault;
  if (Block.totalLength > size - Offset) {
    Block.body = {};
    return bfLengthPastEnd;
  }
  if (Block.totalLength > kMaxWholeBlock) {
    // Only the trailing length is read; the block has no body.
    ByteCursor trailer(bytes(Offset + Block.totalLength - 4, 4));
    const std::uint32_t copy = trailer.u32(Block.bigEndian);
    Block.body = {};
    if (!trailer.ok()) return bfLengthPastEnd;
    return copy == Block.totalLength ? bfNone : bfTrailerMismatch;
  }
  // A whole block that is not all there any more: the file was cut while it was read. The
  // head was checked above: only the trailing length is left to compare.
  const auto whole = bytes(Offset, Block.totalLength);
  if (whole.size() < Block.totalLength) {
    Block.body = {};
    return bfLengthPastEnd;
  }
  ByteCursor trailer(whole.subspan(Block.totalLength - 4));
  if (trailer.u32(Block.bigEndian) != Block.totalLength) {
    Block.body = {};
    return bfTrailerMismatch;
  }
  Block.body = whole.subspan(8, Block.totalLength - kMinBlockLength);
  return bfNone;
}

void tPCAPNGLoader::ReadMasterBlocks(Stop StopAt) {
  const auto size = static_cast<std::uint64_t>(Filesize());
  while (!isEOF()) {
    if (ReadOffset() >= size) {
      setEOF(true);
      break;
    }
    if (StopAt == Stop::WhenBatchFull && BatchFull()) break;
    tPCAPNGBlock block;
    const tPCAPNGBlockFault fault = LocateAt(false, ReadOffset(), walk_.bigEndian, block);
    if (fault != bfNone) {
      EndOnBlockFault(fault, block);
      break;
    }
    // The blocks ahead are fetched while this one is decoded (see PrefetchWindowAhead).
    PrefetchWindowAhead(block.offset + block.totalLength);
    if (ReadOffset() == 0 && StopAt == Stop::AtFirstPacket && block.type != kBlockSectionHeader)
      AddLoaderMessage(msCritical, "first block is not a Section Block Header", kMasterLocation);

    try {
      if (block.type == kBlockSectionHeader) {
        if (ReadOffset() != 0)
          Note(kAdditionalSection, msWarning,
               "found additional Section Block Header at offset " + std::to_string(block.offset), kBatchLocation);
        readSectionBlockHeader(block, walk_, true);
        if (sections_.back().offset == block.offset) sections_.back().state = walk_;
        else sections_.push_back({block.offset, walk_});
      } else if (walk_.skip) {
        // Blocks of a section we cannot read are stepped over unread.
      } else if (IsPacketBlockType(block.type)) {
        if (StopAt == Stop::AtFirstPacket) break;
        const std::int64_t index = TotalFramesRead() + 1;
        // Batch frames borrow their bytes from the window (copied when a caller takes them).
        auto frame = ReadPacketBlock(block, walk_, index, true, true);
        if (frame) {
          // Drop counts of the old packet block are counted here only: single-frame reads of
          // the same block must not count them again.
          if (block.type == kBlockPacket && frame->DropCount() > 0) {
            CountDroppedFrames(static_cast<std::int64_t>(frame->DropCount()));
          }
          setTotalFramesRead(index);
          addRawFrame(std::move(frame));
        } else {
          CountSkippedRecord();
        }
      } else {
        switch (block.type) {
          case kBlockInterfaceDescription:
            AddInterface(block, walk_, true);
            sections_.back().state = walk_;
            break;
          case kBlockNameResolution: {
            tNGNRBParsedValues values;
            readNameResolutionBlockHeader(block, walk_.bigEndian, values, true);
            ++priv_NRHdrCount_;
            for (const auto& entry : values.IPv4AddressList.IPv4NameList) SectionStrings().IPv4Names.AddEntry(entry);
            for (const auto& entry : values.IPv6AddressList.IPv6NameList) SectionStrings().IPv6Names.AddEntry(entry);
            break;
          }
          case kBlockInterfaceStatistics:
            if (StopAt == Stop::AtFirstPacket) return;
            readInterfaceStatisticsBlock(block, walk_);
            break;
          default: StepOverBlock(block); break;
        }
      }
    } catch (const std::exception& error) {
      // The block passed its length checks: step over it and go on.
      const bool packet = IsPacketBlockType(block.type);
      ReportBlockDamage(dkCorrupt, packet ? deFrameSkipped : deBlockSkipped, packet ? TotalFramesRead() + 1 : 0, block,
                        block.totalLength, 0,
                        std::string(PCAPNGBlockTypeName(block.type)) + " block cannot be read: " + error.what());
      Note(kBlockError, msCritical,
           "Error reading " + std::string(PCAPNGBlockTypeName(block.type)) + " block at offset " +
               std::to_string(block.offset) + ": " + error.what(),
           kBatchLocation, TotalFramesRead() + 1);
      RaiseStatus(lsGeneralWarning);
    }
    setReadOffset(block.offset + block.totalLength);
  }
}

void tPCAPNGLoader::EndOnBlockFault(tPCAPNGBlockFault Fault, const tPCAPNGBlock& Block) {
  const std::int64_t index = TotalFramesRead() + 1;
  if (Fault == bfHeaderPastEnd || Fault == bfLengthPastEnd) {
    // The file was cut: name the block the way its reader does.
    std::string text;
    const char* location = kBatchLocation;
    if (Fault == bfHeaderPastEnd) {
      text = "incomplete pcapng file, " + std::to_string(static_cast<std::uint64_t>(Filesize()) - Block.offset) +
             " bytes after the last block at offset " + std::to_string(Block.offset);
    } else {
      switch (Block.type) {
        case kBlockSectionHeader:
          text = "incomplete pcapng file, cannot read Section Block Header";
          location = kSectionLocation;
          break;
        case kBlockInterfaceDescription:
          text = "incomplete pcapng file, cannot read Interface Description Header";
          location = kInterfaceLocation;
          break;
        case kBlockNameResolution:
          text = "incomplete pcapng file, cannot read Name Resolution Block Header";
          location = kNamesLocation;
          break;
        case kBlockInterfaceStatistics:
          text = "incomplete pcapng file, cannot read Interface Statistics Block";
          location = kStatisticsLocation;
          break;
        case kBlockEnhancedPacket:
        case kBlockPacket:
        case kBlockSimplePacket:
          text = "incomplete pcapng file, cannot read Enhanced Packet Block";
          if (Block.type == kBlockPacket) text = "incomplete pcapng file, cannot read Packet Block";
          if (Block.type == kBlockSimplePacket) text = "incomplete pcapng file, cannot read Simple Packet Block";
          location = kEnhancedLocation;
          break;
        default: text = "incomplete pcapng file, cannot read block"; break;
      }
      text += " (" + DescribeBlockFault(Fault, Block, static_cast<std::uint64_t>(Filesize())) + ")";
    }
    const std::uint64_t left = static_cast<std::uint64_t>(Filesize()) - Block.offset;
    ReportBlockDamage(dkTruncated, deReadingStopped, IsPacketBlockType(Block.type) ? index : 0, Block,
                      Fault == bfHeaderPastEnd ? 8 : Block.totalLength, left,
                      DescribeBlockFault(Fault, Block, static_cast<std::uint64_t>(Filesize())));
    AddLoaderMessage(msCritical, std::move(text), location, IsPacketBlockType(Block.type) ? index : 0);
    RaiseStatus(lsIncompleteFile);
    setEOF(true);
    return;
  }
  tLoaderDamage damage;
  damage.Kind = dkCorrupt;
  damage.FrameIndex = IsPacketBlockType(Block.type) ? index : 0;
  damage.FileOffset = Block.offset;
  damage.Claimed = Block.totalLength;
  damage.Detail = DescribeBlockFault(Fault, Block, static_cast<std::uint64_t>(Filesize()));
  EndBatchFailed("Damaged pcapng file, " + DescribeBlockFault(Fault, Block, static_cast<std::uint64_t>(Filesize())) +
                     ", reading stops",
                 kBatchLocation, 0, std::move(damage));
}

void tPCAPNGLoader::StepOverBlock(const tPCAPNGBlock& Block) {
  if (std::find(reportedTypes_.begin(), reportedTypes_.end(), Block.type) != reportedTypes_.end()) return;
  auto text = [&] {
    const std::string_view tag = PCAPNGUncommonBlockTag(Block.type);
    if (!tag.empty())
      return "Uncommon BlockType \"" + std::string(tag) + "\" found at offset " + std::to_string(Block.offset);
    return "Unknown BlockType $" + Hex8(Block.type) + " found at offset " + std::to_string(Block.offset);
  };
  if (reportedTypes_.size() < kReportedTypeLimit) {
    reportedTypes_.push_back(Block.type);
    AddLoaderMessage(msWarning, text(), kMasterLocation);
  } else {
    AddRepeatedLoaderMessage(kBlockTypes, msWarning, text, kMasterLocation, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Section headers, interfaces, names, statistics

void tPCAPNGLoader::readSectionBlockHeader(const tPCAPNGBlock& Block, WalkState& State, bool Report) {
  ByteCursor cursor(Block.body);
  const std::uint32_t magic = cursor.u32le();
  const std::uint16_t major = cursor.u16(Block.bigEndian);
  const std::uint16_t minor = cursor.u16(Block.bigEndian);
  const std::uint64_t sectionLength = cursor.u64(Block.bigEndian);

  State.inSection = true;
  State.modifier += State.interfaces;
  State.interfaces = 0;
  State.bigEndian = Block.bigEndian;
  State.skip = (major != 1 || minor != 0) || (magic != kByteOrderMagic && magic != kByteOrderMagicSwapped);
  if (!Report) return;

  ++priv_SecHdrCount_;
  priv_interfaceResList_.initialize();
  priv_majorversion_ = major;
  priv_minorversion_ = minor;
  priv_byteordermagic_ = Block.bigEndian ? kByteOrderMagicSwapped : magic;
  priv_sectionlength_ = sectionLength;
  priv_ByteSwappedFile_ = Block.bigEndian;
  if (State.skip) {
    ReportSkippedSection(Block, magic, major, minor);
    if (major != 1 || minor != 0)
      Note(kSectionSkipped, msWarning,
           "Unknown PCAP-ng SHB version encoutered: " + std::to_string(major) + "." + std::to_string(minor) +
               ", skipping section",
           kSectionLocation);
    else
      Note(kSectionSkipped, msWarning,
           "Unknown PCAP-ng ByteOrderMagic value encountered: " + std::to_string(magic) + ", skipping section",
           kSectionLocation);
    return;
  }

  // A new section names its own system; the names resolved so far stay.
  tSectionStrings& section = SectionStrings();
  section.Comments.clear();
  section.Hardware.clear();
  section.OperatingSystem.clear();
  section.Applications.clear();
  section.CaptureSystemID = Guid{};
  tPCAPNGOptionReader options(Block.body.subspan(16), Block.bigEndian);
  tPCAPNGOption option;
  while (options.next(option)) {
    switch (option.code) {
      case kOptComment: section.Comments.push_back(OptionText(option.value)); break;
      case kShbHardware: section.Hardware.push_back(OptionText(option.value)); break;
      case kShbOS: section.OperatingSystem.push_back(OptionText(option.value)); break;
      case kShbUserAppl: section.Applications.push_back(OptionText(option.value)); break;
      case kShbGUID:
        if (option.value.size() == 16) std::copy(option.value.begin(), option.value.end(), section.CaptureSystemID.bytes.begin());
        else Note(kSectionOptions, msWarning, WrongOptionLength(option.code, option.value.size(), "Section Header"), kSectionOptionsLocation);
        break;
      default: break;
    }
  }
  if (options.damaged()) {
    Note(kSectionOptions, msWarning, DamagedOption(options.damagedCode()), kSectionOptionsLocation);
    RaiseStatus(lsGeneralWarning);
  }
}

void tPCAPNGLoader::ReportSkippedSection(const tPCAPNGBlock& Block, std::uint32_t Magic, std::uint16_t Major,
                                         std::uint16_t Minor) {
  if (Major != 1 || Minor != 0)
    ReportBlockDamage(dkUnsupported, deFrameSkipped, 0, Block, Major, Minor,
                      "section of format version " + std::to_string(Major) + "." + std::to_string(Minor) +
                          " skipped with its frames");
  else
    ReportBlockDamage(dkCorrupt, deFrameSkipped, 0, Block, Magic, kByteOrderMagic,
                      "section with an unknown byte-order magic skipped with its frames");
}

bool tPCAPNGLoader::readInterfaceDescriptionHeader(const tPCAPNGBlock& Block, InterfaceValues& Values, bool Report) {
  ByteCursor cursor(Block.body);
  Values.linkType = cursor.u16(Block.bigEndian);
  cursor.skip(2);
  Values.snapLength = cursor.u32(Block.bigEndian);
  if (!cursor.ok()) {
    if (Report) {
      Note(kInterfaceDamaged, msCritical,
           "Damaged pcapng file, Interface Description Block at offset " + std::to_string(Block.offset) +
               " too short (" + std::to_string(Block.totalLength) + " bytes)",
           kInterfaceLocation);
      RaiseStatus(lsGeneralWarning);
    }
    return false;
  }
  const bool big = Block.bigEndian;
  auto wrongLength = [&](const tPCAPNGOption& option) {
    if (Report)
      Note(kInterfaceDamaged, msWarning, WrongOptionLength(option.code, option.value.size(), "Interface Description"),
           kInterfaceLocation);
  };
  tPCAPNGOptionReader options(Block.body.subspan(8), big);
  tPCAPNGOption option;
  while (options.next(option)) {
    const auto value = option.value;
    switch (option.code) {
      case kIfName: Values.name = OptionText(value); break;
      case kIfDescription: Values.description = OptionText(value); break;
      case kIfIPv4Addr:
        if (value.size() == 8) {
          tIPv4Address address;
          address.ValueAsLong = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                                std::uint32_t{value[2]} << 8 | value[3];
          address.MaskBitCount = PrefixOfMask(std::uint32_t{value[4]} << 24 | std::uint32_t{value[5]} << 16 |
                                              std::uint32_t{value[6]} << 8 | value[7]);
          Values.ipv4.Add(address);
        } else {
          wrongLength(option);
        }
        break;
      case kIfIPv6Addr:
        if (value.size() == 17) {
          tIPv6AddressByteStruct bytes{};
          std::copy(value.begin(), value.begin() + 16, bytes.begin());
          tIPv6Address address;
          address.SetValueFromByteStruct(bytes);
          address.MaskBitCount = value[16];
          Values.ipv6.Add(address);
        } else {
          wrongLength(option);
        }
        break;
      case kIfMACAddr:
        if (value.size() == 6) std::copy(value.begin(), value.end(), Values.mac.RangeBytes.begin());
        else wrongLength(option);
        break;
      case kIfEUIAddr:
        if (value.size() == 8) std::copy(value.begin(), value.end(), Values.eui.RangeBytes.begin());
        else wrongLength(option);
        break;
      case kIfSpeed:
        if (auto speed = OptionU64(value, big)) Values.speed = *speed;
        else wrongLength(option);
        break;
      case kIfTsResol:
        if (auto resolution = OptionU8(value)) {
          Values.resolution = *resolution;
          if (Report && !IsValidTimestampResolution(*resolution))
            Note(kInterfaceDamaged, msCritical,
                 "Unknown timestamp resolution " + std::to_string(*resolution) + " for interface at offset " +
                     std::to_string(Block.offset) + ", its frames get no time",
                 kInterfaceLocation);
        } else {
          wrongLength(option);
        }
        break;
      case kIfTZone:
        if (auto zone = OptionU32(value, big)) Values.timeZone = *zone;
        else wrongLength(option);
        break;
      case kIfFilter:
        if (!value.empty()) {
          Values.filter.FilterType = value[0] == 0 ? cftLibPCAP : value[0] == 1 ? cftBPFByteCode : cftUnknown;
          Values.filter.FilterString = OptionText(value.subspan(1));
        } else {
          wrongLength(option);
        }
        break;
      case kIfOS: Values.operatingSystem = OptionText(value); break;
      case kIfFCSLen:
        if (auto fcs = OptionU8(value)) Values.fcsLength = *fcs;
        else wrongLength(option);
        break;
      case kIfTsOffset:
        if (auto offset = OptionU64(value, big)) Values.timestampOffset = static_cast<std::int64_t>(*offset);
        else wrongLength(option);
        break;
      default: break;
    }
  }
  if (options.damaged() && Report) {
    Note(kInterfaceDamaged, msWarning, DamagedOption(options.damagedCode()), kInterfaceLocation);
    RaiseStatus(lsGeneralWarning);
  }
  return true;
}

void tPCAPNGLoader::AddInterface(const tPCAPNGBlock& Block, WalkState& State, bool Report) {
  const std::uint64_t local = State.interfaces++;
  const std::uint64_t global = State.modifier + local;
  if (global > static_cast<std::uint64_t>(tCaptureInterfaceList::kMaxInterfaceID)) {
    if (Report && !interfaceLimitReported_) {
      interfaceLimitReported_ = true;
      AddLoaderMessage(msCritical,
                       "more than 256 capture interfaces in the file, interface #" + std::to_string(global) +
                           " at offset " + std::to_string(Block.offset) + " and later ones are not kept",
                       kInterfaceLocation);
      RaiseStatus(lsGeneralWarning);
    }
    return;
  }
  auto noteResolution = [&](std::uint8_t resolution) {
    if (&State != &walk_) return;
    if (local < priv_interfaceResList_.items.size()) {
      priv_interfaceResList_.items[local] = resolution;
      priv_interfaceResList_.count = static_cast<std::int32_t>(local);
    }
  };
  // Kept already (a walk by frame index went ahead of the batches).
  if (const auto* kept = CaptureInterfaces().getInterfaceByIndex(static_cast<std::int64_t>(global))) {
    noteResolution(kept->TimeStampResolution);
    return;
  }
  InterfaceValues values;
  if (!readInterfaceDescriptionHeader(Block, values, Report)) return;
  noteResolution(values.resolution);

  auto interface = std::make_unique<tCaptureInterface>(static_cast<std::int32_t>(local), values.linkType, ioFromFile);
  interface->InterfaceID = static_cast<std::int32_t>(global);
  interface->OriginalID = static_cast<std::int32_t>(local);
  interface->SnapLength = values.snapLength;
  interface->Name = std::move(values.name);
  interface->Description = std::move(values.description);
  interface->MACAddress = values.mac;
  interface->EUIAddress = values.eui;
  interface->SpeedBPS = values.speed;
  interface->TimeStampResolution = values.resolution;
  interface->TimeZone = values.timeZone;
  interface->CaptureFilter = std::move(values.filter);
  interface->OperatingSystem = std::move(values.operatingSystem);
  interface->FCSLength = values.fcsLength;
  interface->TimestampOffset = values.timestampOffset;
  CaptureInterfaces().Add(std::move(interface));
}

void tPCAPNGLoader::readNameResolutionBlockHeader(const tPCAPNGBlock& Block, bool BigEndian,
                                                  tNGNRBParsedValues& Values, bool Report) {
  ByteCursor cursor(Block.body);
  auto damaged = [&](const std::string& what) {
    if (!Report) return;
    AddRepeatedLoaderMessage(
        kNameRecords, msWarning,
        [&] { return "Damaged pcapng file, " + what + " in Name Resolution Block at offset " + std::to_string(Block.offset); },
        kNamesLocation, 0);
    RaiseStatus(lsGeneralWarning);
  };
  // Each name of a record: the texts after the address, each ended by a zero byte.
  auto names = [](std::span<const std::uint8_t> rest, auto&& add) {
    while (!rest.empty()) {
      std::size_t length = 0;
      while (length < rest.size() && rest[length] != 0) ++length;
      if (length) add(OptionText(rest.first(length)));
      rest = rest.subspan(std::min(rest.size(), length + 1));
    }
  };
  while (true) {
    if (cursor.remaining() < 4) {
      if (!cursor.atEnd()) damaged("record header cut short");
      return;  // records fill the block without end record
    }
    const std::uint16_t type = cursor.u16(BigEndian);
    const std::uint16_t length = cursor.u16(BigEndian);
    if (type == kNrbRecordEnd) return;  // options may follow: stepped over
    if (length > cursor.remaining()) {
      damaged("name record longer than its block");
      return;
    }
    const auto value = cursor.bytes(length);
    cursor.skip(std::min<std::uint64_t>(Pad4(length) - length, cursor.remaining()));
    if (type == kNrbRecordIPv4) {
      if (value.size() < 4) {
        damaged("IPv4 name record of " + std::to_string(value.size()) + " bytes");
        continue;
      }
      tIPv4Address address;
      address.ValueAsLong =
          std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 | std::uint32_t{value[2]} << 8 | value[3];
      address.MaskBitCount = 32;
      names(value.subspan(4), [&](std::string name) { Values.IPv4AddressList.AddIPandFQDN(address, name); });
    } else if (type == kNrbRecordIPv6) {
      if (value.size() < 16) {
        damaged("IPv6 name record of " + std::to_string(value.size()) + " bytes");
        continue;
      }
      tIPv6AddressByteStruct bytes{};
      std::copy(value.begin(), value.begin() + 16, bytes.begin());
      tIPv6Address address;
      address.SetValueFromByteStruct(bytes);
      address.MaskBitCount = 128;
      names(value.subspan(16), [&](std::string name) { Values.IPv6AddressList.AddIPandFQDN(address, name); });
    }
  }
}

void tPCAPNGLoader::readInterfaceStatisticsBlock(const tPCAPNGBlock& Block, const WalkState& State) {
  const bool big = Block.bigEndian;
  ByteCursor cursor(Block.body);
  const std::uint32_t localID = cursor.u32(big);
  const std::uint64_t high = cursor.u32(big);
  const std::uint64_t low = cursor.u32(big);
  if (!cursor.ok()) {
    AddRepeatedLoaderMessage(
        kStatisticsDamaged, msWarning,
        [&] { return "Damaged pcapng file, Interface Statistics Block at offset " + std::to_string(Block.offset) + " too short"; },
        kStatisticsLocation, 0);
    RaiseStatus(lsGeneralWarning);
    return;
  }
  tCaptureInterface* interface = InterfaceOf(State, localID);
  if (!interface) {
    AddRepeatedLoaderMessage(
        kStatisticsUnknownInterface, msWarning,
        [&] {
          return "Interface Statistics Block at offset " + std::to_string(Block.offset) + " for unknown interface " +
                 std::to_string(localID) + " stepped over";
        },
        kStatisticsLocation, 0);
    return;
  }
  tStatisticsRecord record(static_cast<std::uint32_t>(interface->InterfaceID));
  std::int32_t offsetMinutes = 0;
  const std::uint8_t resolution = interface->TimeStampResolution;
  const std::int64_t tsOffset = interface->TimestampOffset;
  getPCAPNGTiming(resolution, tsOffset, high << 32 | low, record.ReferenceTime, offsetMinutes);
  tPCAPNGOptionReader options(Block.body.subspan(12), big);
  tPCAPNGOption option;
  while (options.next(option)) {
    std::optional<std::uint64_t> number;
    switch (option.code) {
      case kOptComment: record.Comment = OptionText(option.value); continue;
      case kIsbStartTime:
      case kIsbEndTime:
        number = OptionTimestamp(option.value, big);
        if (number) {
          tTimingDetails& target = option.code == kIsbStartTime ? record.StartTime : record.EndTime;
          if (!getPCAPNGTiming(resolution, tsOffset, *number, target, offsetMinutes))
            log::Error(option.code == kIsbStartTime ? "Reading interface statistics start time failed"
                                                    : "Reading interface statistics end time failed");
          continue;
        }
        break;
      case kIsbIfRecv:
      case kIsbIfDrop:
      case kIsbFilterAccept:
      case kIsbOSDrop:
      case kIsbUsrDeliv:
        number = OptionU64(option.value, big);
        if (number) {
          if (option.code == kIsbIfRecv) record.PacketsReceived = *number;
          else if (option.code == kIsbIfDrop) record.PacketsDropped = *number;
          else if (option.code == kIsbFilterAccept) record.FilterAccepted = *number;
          else if (option.code == kIsbOSDrop) record.OSDropped = *number;
          else record.UserDelivered = *number;
          continue;
        }
        break;
      default: continue;
    }
    AddRepeatedLoaderMessage(
        kStatisticsDamaged, msWarning,
        [&] { return WrongOptionLength(option.code, option.value.size(), "Interface Statistics"); },
        kStatisticsLocation, 0);
  }
  if (options.damaged()) {
    AddRepeatedLoaderMessage(kStatisticsDamaged, msCritical, [&] { return DamagedOption(options.damagedCode()); },
                             kStatisticsLocation, 0);
    RaiseStatus(lsGeneralWarning);
  }
  interface->InterfaceStatistics.addEntry(std::move(record));
}

// ---------------------------------------------------------------------------------------------
// Packets

tCaptureInterface* tPCAPNGLoader::InterfaceOf(const WalkState& State, std::uint64_t LocalID) const noexcept {
  if (LocalID >= State.interfaces) return nullptr;
  const std::uint64_t global = State.modifier + LocalID;
  if (global > static_cast<std::uint64_t>(tCaptureInterfaceList::kMaxInterfaceID)) return nullptr;
  return CaptureInterfaces().getInterfaceByIndex(static_cast<std::int64_t>(global));
}

bool tPCAPNGLoader::getPCAPNGTiming(std::uint8_t Resolution, std::int64_t OffsetSeconds, std::uint64_t Timestamp,
                                    tTimingDetails& Timing, std::int32_t& OffsetMinutes) {
  tPCAPNGTime time;
  OffsetMinutes = 0;
  if (!ConvertPCAPNGTimestamp(Timestamp, Resolution, OffsetSeconds, time)) {
    Timing = tTimingDetails{};
    return false;
  }
  // Keep dates inside the calendar range the rest of the system works with (year 1 to 9999).
  constexpr std::int64_t kLimit = 253'402'300'799;  // 9999-12-31 23:59:59
  constexpr std::int64_t kFirst = -62'135'596'800;  // 0001-01-01 00:00:00
  if (time.seconds > kLimit || time.seconds < kFirst) {
    Timing = tTimingDetails{};
    return false;
  }
  if (!priv_keepUTCTime_) {
    Timing = LocalTiming(time.seconds, time.nanoseconds, OffsetMinutes);
    return true;
  }
  const std::int64_t seconds = time.seconds;
  std::int64_t day = seconds / DateTime::kSecondsPerDay;
  if (seconds % DateTime::kSecondsPerDay < 0) --day;
  Timing.AbsoluteTime = DateTime{day * DateTime::kSecondsPerDay};
  Timing.TraceTicks = (seconds - day * DateTime::kSecondsPerDay) * 1'000'000 + time.nanoseconds / 1'000;
  Timing.NanoTicks = static_cast<std::uint16_t>(time.nanoseconds % 1'000);
  return true;
}

bool tPCAPNGLoader::PreparePacket(const tPCAPNGBlock& Block, const WalkState& State, std::int64_t FrameIndex,
                                  bool Report, PacketFields& Fields) {
  const bool big = Block.bigEndian;
  ByteCursor cursor(Block.body);
  std::uint64_t localID = 0;
  const char* location = kEnhancedLocation;
  const char* blockName = "Enhanced Packet Block";
  Fields = PacketFields{};
  if (Block.type == kBlockSimplePacket) {
    location = kSimpleLocation;
    blockName = "Simple Packet Block";
    Fields.kind = tftPCAPngSimple;
    Fields.wire = cursor.u32(big);
    if (!cursor.ok()) {
      if (Report) {
        AddRepeatedLoaderMessage(
            kShortPacketBlock, msCritical,
            [&] { return "invalid simple packet header length found in frame #" + Frame(FrameIndex) + ": was " +
                         std::to_string(Block.totalLength) + " but should be at least 16"; },
            location, FrameIndex);
        ReportBlockDamage(dkCorrupt, deFrameSkipped, FrameIndex, Block, Block.totalLength, 16,
                          "simple packet block of " + FormatThousands(std::uint64_t{Block.totalLength}) +
                              " bytes, at least 16 needed");
      }
      return false;
    }
    // The frame was cut to the interface's snap length; the block may hold fewer bytes still.
    Fields.captured = static_cast<std::uint32_t>(std::min<std::uint64_t>(Fields.wire, cursor.remaining()));
  } else {
    if (Block.type == kBlockPacket) {
      location = kPacketLocation;
      blockName = "Packet Block";
      Fields.kind = tftPCAPngDeprecated;
      localID = cursor.u16(big);
      const std::uint16_t drops = cursor.u16(big);
      Fields.dropped = drops == 0xFFFF ? 0 : drops;
    } else {
      Fields.kind = tftPCAPngEnhanced;
      localID = cursor.u32(big);
    }
    const std::uint64_t high = cursor.u32(big);
    const std::uint64_t low = cursor.u32(big);
    Fields.timestamp = high << 32 | low;
    Fields.hasTime = true;
    const std::uint32_t captured = cursor.u32(big);
    Fields.wire = cursor.u32(big);
    const std::uint64_t expected = 32 + Pad4(captured);
    if (!cursor.ok() || expected > Block.totalLength) {
      // The frame's bytes would reach past its block.
      if (Report) {
        AddRepeatedLoaderMessage(
            kShortPacketBlock, msCritical,
            [&] {
              return "invalid header values found in frame #" + Frame(FrameIndex) +
                     " - total length shorter than packet length (" + std::string(blockName) + " of " +
                     std::to_string(Block.totalLength) + " bytes at offset " + std::to_string(Block.offset) +
                     ", captured length " + std::to_string(captured) + ")";
            },
            location, FrameIndex);
        RaiseStatus(lsGeneralWarning);
        ReportBlockDamage(dkCorrupt, deFrameSkipped, FrameIndex, Block, expected, Block.totalLength,
                          std::string(blockName) + " of " + FormatThousands(std::uint64_t{Block.totalLength}) +
                              " bytes cannot hold its captured length of " + FormatThousands(std::uint64_t{captured}) +
                              " bytes");
      }
      return false;
    }
    Fields.captured = captured;
    Fields.options = Block.body.subspan(static_cast<std::size_t>(expected - 12));
    Fields.data = Block.body.subspan(20, Fields.captured);
  }

  Fields.interface = InterfaceOf(State, localID);
  if (!Fields.interface) {
    tCaptureInterface* first = InterfaceOf(State, 0);
    if (Report) {
      AddRepeatedLoaderMessage(
          first ? kUnknownInterface : kNoInterface, msCritical,
          [&] {
            return "Index " + std::to_string(localID) + " points to unknown interface in frame #" + Frame(FrameIndex) +
                   (first ? std::string(", using first interface instead") : ", cannot read " + std::string(blockName));
          },
          location, FrameIndex);
      RaiseStatus(lsGeneralWarning);
      ReportBlockDamage(dkCorrupt, first ? deFrameKept : deFrameSkipped, FrameIndex, Block, localID, State.interfaces,
                        "interface " + std::to_string(localID) + " not declared in its section" +
                            (first ? std::string(", the first interface used") : std::string()));
    }
    if (!first) return false;
    Fields.interface = first;
  }
  if (Block.type == kBlockSimplePacket) {
    const std::uint32_t snapLength = Fields.interface->SnapLength;
    if (snapLength != 0 && snapLength < Fields.captured) Fields.captured = snapLength;
    Fields.data = Block.body.subspan(4, Fields.captured);
  }

  if (Block.type != kBlockSimplePacket && Report) {
    // DoSanityCheck. The captured bytes are all in the block, so a frame whose original length
    // cannot be right keeps them all, and the length is reported.
    if (Fields.wire < MinimumFrameSize(Fields.interface->LinkType) && Fields.captured <= Fields.wire) {
      AddRepeatedLoaderMessage(
          kBadWireSize, msWarning,
          [&] { return "Bad Wiresize of " + std::to_string(Fields.wire) + " bytes detected for frame #" + Frame(FrameIndex); },
          kSanityLocation, FrameIndex);
      ReportBlockDamage(dkCorrupt, deFrameKept, FrameIndex, Block, Fields.wire,
                        MinimumFrameSize(Fields.interface->LinkType),
                        "original length " + FormatThousands(std::uint64_t{Fields.wire}) +
                            " below the smallest frame of link type " + std::to_string(Fields.interface->LinkType));
    }
    if (Fields.captured > Fields.wire) {
      AddRepeatedLoaderMessage(
          kBadCaptureSize, FixLoadErrors() ? msMajor : msCritical,
          [&] {
            return "Bad Capture size of " + std::to_string(Fields.captured) + " bytes larger than wire size (" +
                   std::to_string(Fields.wire) + " bytes) detected for frame #" + Frame(FrameIndex);
          },
          kSanityLocation, FrameIndex);
      RaiseStatus(lsGeneralWarning);
      ReportBlockDamage(dkCorrupt, deFrameKept, FrameIndex, Block, Fields.wire, Fields.captured,
                        "original length " + FormatThousands(std::uint64_t{Fields.wire}) + " implausible for " +
                            FormatThousands(std::uint64_t{Fields.captured}) + " captured bytes");
    } else if (Fields.wire > tRawFrame::kMaxCaptureSize && Fields.captured < Fields.wire) {
      AddRepeatedLoaderMessage(
          kImplausibleWireSize, msMajor,
          [&] {
            return "Implausible wire size of " + std::to_string(Fields.wire) + " bytes for a capture size of " +
                   std::to_string(Fields.captured) + " bytes detected for frame #" + Frame(FrameIndex) +
                   ", frame kept whole";
          },
          kSanityLocation, FrameIndex);
      RaiseStatus(lsGeneralWarning);
      ReportBlockDamage(dkCorrupt, deFrameKept, FrameIndex, Block, Fields.wire, Fields.captured,
                        "original length " + FormatThousands(std::uint64_t{Fields.wire}) + " implausible for " +
                            FormatThousands(std::uint64_t{Fields.captured}) + " captured bytes");
    }
  }
  if (Fields.captured > tRawFrame::kMaxCaptureSize) {
    if (Report) {
      AddRepeatedLoaderMessage(
          kOversized, msCritical, [&] { return "oversized frame encountered in frame #" + Frame(FrameIndex); },
          location, FrameIndex);
      RaiseStatus(lsGeneralWarning);
      ReportBlockDamage(dkUnsupported, deFrameCut, FrameIndex, Block, Fields.captured, tRawFrame::kMaxCaptureSize,
                        "captured length " + FormatThousands(std::uint64_t{Fields.captured}) +
                            " above the largest frame of " + FormatThousands(std::uint64_t{tRawFrame::kMaxCaptureSize}) +
                            " bytes, cut to that size");
    }
    Fields.captured = tRawFrame::kMaxCaptureSize;
    Fields.data = Fields.data.first(Fields.captured);
  }

  return true;
}

std::unique_ptr<tRawFrame> tPCAPNGLoader::BuildFrame(const tPCAPNGBlock& Block, const PacketFields& Fields,
                                                     bool BigEndian, std::int64_t FrameIndex, bool Report,
                                                     bool Borrow) {
  const tCaptureInterface& interface = *Fields.interface;
  tTimingDetails timing;
  std::int32_t offsetMinutes = 0;
  std::optional<std::int32_t> appliedOffset;
  if (Fields.hasTime) {
    if (getPCAPNGTiming(interface.TimeStampResolution, interface.TimestampOffset, Fields.timestamp, timing,
                        offsetMinutes)) {
      if (!priv_keepUTCTime_) appliedOffset = offsetMinutes;
    } else {
      log::WriteLazy(log::Level::Error, [&] { return "Calculation of timings failed for frame #" + Frame(FrameIndex); });
    }
  }

  tWireDetails wire;
  wire.LinkID = interface.PacketLinkID;
  wire.LinkType = interface.LinkType;
  wire.WireSize = Fields.wire;
  wire.CaptureSize = Fields.captured;
  wire.InterfaceID = static_cast<std::uint32_t>(interface.InterfaceID);
  wire.Dropped = Fields.dropped;
  wire.FrameType = Fields.kind;

  std::vector<std::string> comments;
  if (!Fields.options.empty()) {
    const char* location = Block.type == kBlockPacket ? kPacketLocation : kEnhancedLocation;
    tPCAPNGOptionReader options(Fields.options, BigEndian);
    tPCAPNGOption option;
    while (options.next(option)) {
      switch (option.code) {
        case kOptComment: comments.push_back(OptionText(option.value)); break;
        case kEpbFlags:
          if (auto flags = OptionU32(option.value, BigEndian)) {
            wire.FrameFlags.Value = *flags;
            wire.FrameFlags.Present = true;
          } else if (Report) {
            AddRepeatedLoaderMessage(
                kOptionWrongLength, msWarning,
                [&] { return WrongOptionLength(option.code, option.value.size(), "a packet block") + " (frame #" + Frame(FrameIndex) + ")"; },
                location, FrameIndex);
          }
          break;
        case kEpbHash:
          if (Report && Block.type == kBlockEnhancedPacket)
            AddRepeatedLoaderMessage(
                kHashOption, msWarning,
                [&] { return "enhanced packet hash option found in frame #" + Frame(FrameIndex) + " - cannot parse option"; },
                location, FrameIndex);
          break;
        case kEpbDropCount:
          if (Block.type != kBlockEnhancedPacket) break;
          if (auto drops = OptionU64(option.value, BigEndian)) {
            wire.Dropped = *drops;
          } else if (Report) {
            AddRepeatedLoaderMessage(
                kOptionWrongLength, msWarning,
                [&] { return WrongOptionLength(option.code, option.value.size(), "a packet block") + " (frame #" + Frame(FrameIndex) + ")"; },
                location, FrameIndex);
          }
          break;
        default: break;
      }
    }
    if (options.damaged() && Report) {
      AddRepeatedLoaderMessage(
          kOptionDamaged, msWarning,
          [&] { return DamagedOption(options.damagedCode()) + " for enhanced frame #" + Frame(FrameIndex); }, location,
          FrameIndex);
      RaiseStatus(lsGeneralWarning);
    }
  }

  tFileFrameLocation position;
  position.initialize(FileNumber(), FrameIndex, static_cast<std::int64_t>(Block.offset));
  auto frame = Borrow ? tRawFrame::CreateBorrowing(timing, wire, position, Fields.data, LendWindowBytes(), appliedOffset)
                     : tRawFrame::Create(timing, wire, position, Fields.data, false, appliedOffset);
  if (!comments.empty()) frame->Commentlist() = std::move(comments);
  return frame;
}

std::unique_ptr<tRawFrame> tPCAPNGLoader::ReadPacketBlock(const tPCAPNGBlock& Block, const WalkState& State,
                                                          std::int64_t FrameIndex, bool Report, bool Borrow) {
  PacketFields fields;
  if (!PreparePacket(Block, State, FrameIndex, Report, fields)) return nullptr;
  return BuildFrame(Block, fields, Block.bigEndian, FrameIndex, Report, Borrow);
}

// ---------------------------------------------------------------------------------------------
// Single frames

tPCAPNGLoader::WalkState tPCAPNGLoader::SectionAt(std::uint64_t Offset) const noexcept {
  WalkState state = walk_;
  for (const auto& section : sections_) {
    if (section.offset > Offset) break;
    state = section.state;
  }
  return state;
}

std::unique_ptr<tRawFrame> tPCAPNGLoader::readSingleFrameFromDisk(std::int64_t FrameIndex) {
  if (!HeaderRead())
    throw IOError("Error: invalid file offset - file header not read? (PCAPNGLoader.readSingleFrameFromDisk).");
  if (FrameIndex < 1) return nullptr;
  const auto fileSize = static_cast<std::uint64_t>(Filesize());
  // Goes on from the last walk when it stopped before the frame asked for.
  std::int64_t index = 0;
  std::uint64_t offset = 0;
  WalkState state;
  if (singleIndex_ >= 1 && singleIndex_ < FrameIndex) {
    index = singleIndex_;
    offset = singleOffset_;
    state = singleState_;
  }
  while (offset < fileSize) {
    tPCAPNGBlock block;
    const tPCAPNGBlockFault fault = LocateAt(true, offset, state.bigEndian, block);
    if (fault != bfNone) {
      AddRepeatedLoaderMessage(
          kSingleReadDamage, msMajor,
          [&] { return "Damaged pcapng file, " + DescribeBlockFault(fault, block, fileSize) + ", frame #" + Frame(FrameIndex) + " not reached"; },
          kSingleLocation, FrameIndex);
      ReportSingleReadFault(fault, block, FrameIndex);
      return nullptr;
    }
    const std::uint64_t next = offset + block.totalLength;
    try {
      if (block.type == kBlockSectionHeader) {
        readSectionBlockHeader(block, state, false);
      } else if (!state.skip && block.type == kBlockInterfaceDescription) {
        AddInterface(block, state, false);
      } else if (!state.skip && IsPacketBlockType(block.type)) {
        PacketFields fields;
        if (PreparePacket(block, state, index + 1, false, fields)) {
          ++index;
          if (index == FrameIndex) {
            singleIndex_ = index;
            singleOffset_ = next;
            singleState_ = state;
            return BuildFrame(block, fields, block.bigEndian, FrameIndex, false);
          }
        }
      }
    } catch (const std::exception& error) {
      log::Error(std::string("Error walking to frame #") + Frame(FrameIndex) + ": " + error.what());
    }
    offset = next;
  }
  return nullptr;
}

std::unique_ptr<tRawFrame> tPCAPNGLoader::readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) {
  if (!HeaderRead())
    throw IOError("Error: invalid file offset - file header not read? (PCAPNGLoader.readSingleFrameByOffset).");
  const auto fileSize = static_cast<std::uint64_t>(Filesize());
  if (FileOffset < 0 || static_cast<std::uint64_t>(FileOffset) >= fileSize ||
      fileSize - static_cast<std::uint64_t>(FileOffset) < 4)
    throw IOError("Error: unexpected end of file (PCAPNGLoader.readSingleFrameByOffset).");
  const auto offset = static_cast<std::uint64_t>(FileOffset);
  const WalkState state = SectionAt(offset);
  tPCAPNGBlock block;
  const tPCAPNGBlockFault fault = LocateAt(true, offset, state.bigEndian, block);
  if (fault == bfNone && !IsPacketBlockType(block.type))
    throw IOError("Warning: found unhandled blocktype " + std::to_string(block.type) +
                  ", cannot process (PCAPNGLoader.readSingleFrameByOffset).");
  if (fault != bfNone) {
    AddRepeatedLoaderMessage(
        kSingleReadDamage, msMajor,
        [&] { return "Damaged pcapng file, " + DescribeBlockFault(fault, block, fileSize); }, kByOffsetLocation,
        FrameIndex);
    ReportSingleReadFault(fault, block, FrameIndex);
    return nullptr;
  }
  if (state.skip) return nullptr;
  return ReadPacketBlock(block, state, FrameIndex, true);
}

std::unique_ptr<tRawFrame> tPCAPNGLoader::readLastFrameFromDisk() {
  if (!isOpen()) return nullptr;
  std::uint64_t position = static_cast<std::uint64_t>(Filesize());
  auto stop = [&](const std::string& why) {
    AddLoaderMessage(msWarning, "last frame not found: " + why, kLastLocation);
    return nullptr;
  };
  while (position > 0) {
    if (position < kMinBlockLength) return stop("damaged block before offset " + std::to_string(position));
    WalkState state = SectionAt(position - 4);
    // Reads the trailing length in the section's byte order, else in the other one.
    tPCAPNGBlock block;
    bool found = false;
    for (bool bigEndian : {state.bigEndian, !state.bigEndian}) {
      ByteCursor cursor(SingleReadBytes(position - 4, 4));
      const std::uint32_t length = cursor.u32(bigEndian);
      if (!cursor.ok() || length < kMinBlockLength || length % 4 != 0 || length > position) continue;
      if (LocateAt(true, position - length, bigEndian, block) == bfNone && block.totalLength == length &&
          block.bigEndian == bigEndian) {
        found = true;
        break;
      }
    }
    if (!found) return stop("no intact block ends at offset " + std::to_string(position));
    const WalkState section = SectionAt(block.offset);
    if ((block.type == kBlockEnhancedPacket || block.type == kBlockPacket) && !section.skip) {
      PacketFields fields;
      if (!PreparePacket(block, section, 1, true, fields)) return nullptr;
      return BuildFrame(block, fields, block.bigEndian, 1, true);
    }
    position = block.offset;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Structure scan

tBlockChain tPCAPNGLoader::GetBlockChain(const tStructureProgress& Progress, bool* Stopped) {
  std::int64_t frames = 0;
  return WalkStructure(Progress, Stopped, frames);
}

tBlockChain tPCAPNGLoader::WalkStructure(const tStructureProgress& Progress, bool* Stopped, std::int64_t& Frames) {
  tBlockChain chain;
  Frames = 0;
  if (Stopped != nullptr) *Stopped = false;
  if (!isOpen()) return chain;
  const auto fileSize = static_cast<std::uint64_t>(Filesize());
  WalkState state;
  std::size_t sectionEntry = SIZE_MAX;
  // Resolution and offset of every interface of the current section, by its number.
  std::vector<std::pair<std::uint8_t, std::int64_t>> resolutions;
  std::uint64_t offset = 0;
  // The frames the batches would give so far: a packet block counts when it gives one.
  std::int64_t& packets = Frames;
  std::uint64_t nextReportOffset = kStructureProgressBytes;
  std::uint64_t blocksToReport = kStructureProgressBlocks;
  while (offset < fileSize) {
    if (Progress && (offset >= nextReportOffset || --blocksToReport == 0)) {
      nextReportOffset = offset + kStructureProgressBytes;
      blocksToReport = kStructureProgressBlocks;
      if (!Progress(offset)) {
        if (Stopped != nullptr) *Stopped = true;
        break;
      }
    }
    tPCAPNGBlock block;
    const tPCAPNGBlockFault fault = LocateAt(true, offset, state.bigEndian, block);
    if (fault != bfNone) {
      AddLoaderMessage(msCritical,
                       "incomplete pcapng file, aborting BlockChain tracking (" +
                           DescribeBlockFault(fault, block, fileSize) + ")",
                       kChainLocation);
      // Nothing after this block is described: a copy of the structure ends here.
      const bool cut = fault == bfHeaderPastEnd || fault == bfLengthPastEnd;
      ReportBlockDamage(cut ? dkTruncated : dkCorrupt, deReadingStopped,
                        fault != bfHeaderPastEnd && IsPacketBlockType(block.type) ? packets + 1 : 0, block,
                        fault == bfHeaderPastEnd ? 8 : block.totalLength, fileSize - block.offset,
                        DescribeBlockFault(fault, block, fileSize));
      RaiseStatus(lsIncompleteFile);
      break;
    }
    if (IsPacketBlockType(block.type) && !state.skip) {
      // Judged as the batches judge it (with their damage reports), so that the count and the
      // damage of the structure are what a reader of the frames meets.
      try {
        PacketFields fields;
        if (PreparePacket(block, state, packets + 1, true, fields)) ++packets;
      } catch (const std::exception& error) {
        log::Error(std::string("Error scanning block at offset ") + std::to_string(block.offset) + ": " + error.what());
      }
    }
    const auto last = static_cast<std::int64_t>(block.offset + block.totalLength - 1);
    const auto type = static_cast<std::int32_t>(block.type);
    const bool runType = type == 2 || type == 3 || type == 6 || type == 515 || type == 516;
    if (runType && !chain.empty() && chain.back().BlockTypeID == type) {
      ++chain.back().Count;
      chain.back().LastBlockEndOffset = last;
    } else {
      tBlockChainEntry entry;
      entry.BlockTypeID = type;
      entry.BlockTypeName = std::string(PCAPNGBlockTypeName(block.type));
      entry.BlockLength = static_cast<std::int32_t>(std::min<std::uint32_t>(block.totalLength, INT32_MAX));
      entry.FirstBlockStartOffset = static_cast<std::int64_t>(block.offset);
      entry.LastBlockEndOffset = last;
      entry.Count = 1;
      const bool big = block.bigEndian;
      try {
        if (block.type == kBlockSectionHeader) {
          readSectionBlockHeader(block, state, false);
          resolutions.clear();
          ByteCursor cursor(block.body);
          entry.SHBByteOrderMagic = cursor.u32le();
          entry.SHBMajorVersion = cursor.u16(big);
          entry.SHBMinorVersion = cursor.u16(big);
          entry.SHBSectionLength = cursor.u64(big);
          if (state.skip) ReportSkippedSection(block, entry.SHBByteOrderMagic, entry.SHBMajorVersion, entry.SHBMinorVersion);
          entry.SectionStartOffset = entry.FirstBlockStartOffset;
          entry.SectionEndOffset = last;
          if (!state.skip) {
            std::vector<std::string> comments, hardware, os, application;
            tPCAPNGOptionReader options(block.body.subspan(16), big);
            tPCAPNGOption option;
            while (options.next(option)) {
              switch (option.code) {
                case kOptComment: comments.push_back(OptionText(option.value)); break;
                case kShbHardware: hardware.push_back(OptionText(option.value)); break;
                case kShbOS: os.push_back(OptionText(option.value)); break;
                case kShbUserAppl: application.push_back(OptionText(option.value)); break;
                case kShbGUID:
                  if (option.value.size() == 16) std::copy(option.value.begin(), option.value.end(), entry.SHBGUID.bytes.begin());
                  break;
                default: break;
              }
            }
            entry.SHBComment = CommaText(comments);
            entry.SHBHardware = CommaText(hardware);
            entry.SHBOS = CommaText(os);
            entry.SHBUserAppl = CommaText(application);
          }
        } else if (!state.skip) {
          switch (block.type) {
            case kBlockInterfaceDescription: {
              entry.IDBIndex = static_cast<std::uint32_t>(state.interfaces);
              // Kept for the packet blocks that name it (as a walk by frame index keeps it).
              AddInterface(block, state, false);
              InterfaceValues values;
              if (readInterfaceDescriptionHeader(block, values, false)) {
                entry.IDBLinkType = values.linkType;
                entry.IDBSnapLen = values.snapLength;
                entry.IDBFCSLen = values.fcsLength;
                entry.IDBName = std::move(values.name);
                entry.IDBDescription = std::move(values.description);
                entry.IDBMACAddress = values.mac;
                entry.IDBIPv4AddressList = std::move(values.ipv4);
                entry.IDBIPv6AddressList = std::move(values.ipv6);
                entry.IDBTSResolution = values.resolution;
                entry.IDBFilter = std::move(values.filter);
              }
              resolutions.emplace_back(values.resolution, values.timestampOffset);
              break;
            }
            case kBlockNameResolution: {
              tNGNRBParsedValues values;
              readNameResolutionBlockHeader(block, big, values, false);
              entry.NRBIPv4RecordCount = values.IPv4AddressList.count();
              entry.NRBIPv6RecordCount = values.IPv6AddressList.count();
              entry.NRBIPv4AddressList = std::move(values.IPv4AddressList);
              entry.NRBIPv6AddressList = std::move(values.IPv6AddressList);
              break;
            }
            case kBlockInterfaceStatistics: {
              ByteCursor cursor(block.body);
              entry.ISBInterfaceID = cursor.u32(big);
              const std::uint64_t high = cursor.u32(big);
              const std::uint64_t low = cursor.u32(big);
              if (!cursor.ok()) break;
              std::uint8_t resolution = 6;
              std::int64_t tsOffset = 0;
              if (entry.ISBInterfaceID < resolutions.size()) {
                resolution = resolutions[entry.ISBInterfaceID].first;
                tsOffset = resolutions[entry.ISBInterfaceID].second;
              }
              auto utc = [&](std::uint64_t stamp) {
                tPCAPNGTime time;
                return ConvertPCAPNGTimestamp(stamp, resolution, tsOffset, time) ? DateTime{time.seconds} : DateTime{};
              };
              entry.ISBTimestamp = utc(high << 32 | low);
              tPCAPNGOptionReader options(block.body.subspan(12), big);
              tPCAPNGOption option;
              while (options.next(option)) {
                if (option.code == kIsbStartTime || option.code == kIsbEndTime) {
                  if (auto stamp = OptionTimestamp(option.value, big))
                    (option.code == kIsbStartTime ? entry.ISBStartTime : entry.ISBEndTime) = utc(*stamp);
                } else if (option.code == kIsbIfRecv) {
                  if (auto count = OptionU64(option.value, big)) entry.ISBReceived = static_cast<std::uint32_t>(*count);
                } else if (option.code == kIsbIfDrop) {
                  if (auto count = OptionU64(option.value, big)) entry.ISBDropped = static_cast<std::uint32_t>(*count);
                }
              }
              break;
            }
            default: break;
          }
        }
      } catch (const std::exception& error) {
        log::Error(std::string("Error scanning block at offset ") + std::to_string(block.offset) + ": " + error.what());
      }
      chain.push_back(std::move(entry));
      if (block.type == kBlockSectionHeader) sectionEntry = chain.size() - 1;
    }
    if (sectionEntry != SIZE_MAX && block.type != kBlockSectionHeader) chain[sectionEntry].SectionEndOffset = last;
    offset = block.offset + block.totalLength;
  }
  return chain;
}

tPCAPNGStatistic tPCAPNGLoader::readFileStatistics(const tStructureProgress& Progress, bool* Stopped) {
  tPCAPNGStatistic statistic;
  std::int64_t frames = 0;
  statistic.BlockChain = WalkStructure(Progress, Stopped, frames);
  // The frames a task gets, not the packet blocks of the runs.
  statistic.FilePacketCount = static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX));
  for (const auto& entry : statistic.BlockChain) {
    switch (entry.BlockTypeID) {
      case static_cast<std::int32_t>(kBlockSectionHeader): ++statistic.SectionCount; break;
      case 1: ++statistic.FileInterfaceCount; break;
      default: break;
    }
  }
  return statistic;
}

}  // namespace vvd
