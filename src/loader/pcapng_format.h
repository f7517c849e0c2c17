#pragma once
// The PCAPng block format as reader and writer share it: block types and their names, option
// codes, the records of the structure scan, and the checked primitives every reader of blocks
// goes through (one block's frame, one block's options, time stamps of every resolution).
//
// Every length in a block is checked against the block and the file before anything behind it
// is read: a block's total length must be at least 12, a multiple of 4, inside the file, and
// repeated unchanged at its end; options are read inside their area only.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_records.h"
#include "base/byte_cursor.h"
#include "base/date_time.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "loader/capture_interfaces.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Block types

inline constexpr std::uint32_t kBlockSectionHeader = 0x0A0D0D0A;
inline constexpr std::uint32_t kBlockInterfaceDescription = 1;
inline constexpr std::uint32_t kBlockPacket = 2;  // obsolete
inline constexpr std::uint32_t kBlockSimplePacket = 3;
inline constexpr std::uint32_t kBlockNameResolution = 4;
inline constexpr std::uint32_t kBlockInterfaceStatistics = 5;
inline constexpr std::uint32_t kBlockEnhancedPacket = 6;
inline constexpr std::uint32_t kBlockIRIGTimestamp = 7;
inline constexpr std::uint32_t kBlockARINC429 = 8;
inline constexpr std::uint32_t kBlockSystemdJournal = 9;
inline constexpr std::uint32_t kBlockDecryptionSecrets = 0x0A;
inline constexpr std::uint32_t kBlockHoneProcessEvent = 257;
inline constexpr std::uint32_t kBlockHoneConnectionEvent = 258;
inline constexpr std::uint32_t kBlockSysdigMachineInfo = 513;
inline constexpr std::uint32_t kBlockSysdigProcessList = 514;
inline constexpr std::uint32_t kBlockSysdigFDList = 515;
inline constexpr std::uint32_t kBlockSysdigEvent = 516;
inline constexpr std::uint32_t kBlockSysdigInterfaceList = 517;
inline constexpr std::uint32_t kBlockSysdigUserList = 518;
inline constexpr std::uint32_t kBlockCustomCopiable = 0x00000BAD;
inline constexpr std::uint32_t kBlockCustomNotCopiable = 0x40000BAD;

inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
inline constexpr std::uint32_t kByteOrderMagicSwapped = 0x4D3C2B1A;

// Smallest blocks: type, length and trailing length; a section header adds 16 bytes.
inline constexpr std::uint32_t kMinBlockLength = 12;
inline constexpr std::uint32_t kMinSectionHeaderLength = 28;

// The name of a block type ("Section Header", "Enhanced Packet", ...); "Unknown" otherwise.
std::string_view PCAPNGBlockTypeName(std::uint32_t type) noexcept;
// The tag of the uncommon block types that readers step over with a warning
// ("IRIG_TIMESTAMP", "BLOCKTYPE_SYSDIG_EVENT", "CUSTOM_BLOCK", "DECRYPTION_SECRETS", ...);
// empty for every other type.
std::string_view PCAPNGUncommonBlockTag(std::uint32_t type) noexcept;
// Blocks that carry a frame (packet, simple packet, enhanced packet).
constexpr bool IsPacketBlockType(std::uint32_t type) noexcept {
  return type == kBlockPacket || type == kBlockSimplePacket || type == kBlockEnhancedPacket;
}

// ---------------------------------------------------------------------------------------------
// Option codes

inline constexpr std::uint16_t kOptEndOfOptions = 0;
inline constexpr std::uint16_t kOptComment = 1;
inline constexpr std::uint16_t kOptCustomText = 2988;
inline constexpr std::uint16_t kOptCustomBinary = 2989;
inline constexpr std::uint16_t kOptCustomTextNoCopy = 19372;
inline constexpr std::uint16_t kOptCustomBinaryNoCopy = 19373;

inline constexpr std::uint16_t kShbHardware = 2;
inline constexpr std::uint16_t kShbOS = 3;
inline constexpr std::uint16_t kShbUserAppl = 4;
inline constexpr std::uint16_t kShbGUID = 257;  // 16-byte capture-system identifier

inline constexpr std::uint16_t kIfName = 2;
inline constexpr std::uint16_t kIfDescription = 3;
inline constexpr std::uint16_t kIfIPv4Addr = 4;
inline constexpr std::uint16_t kIfIPv6Addr = 5;
inline constexpr std::uint16_t kIfMACAddr = 6;
inline constexpr std::uint16_t kIfEUIAddr = 7;
inline constexpr std::uint16_t kIfSpeed = 8;
inline constexpr std::uint16_t kIfTsResol = 9;
inline constexpr std::uint16_t kIfTZone = 10;
inline constexpr std::uint16_t kIfFilter = 11;
inline constexpr std::uint16_t kIfOS = 12;
inline constexpr std::uint16_t kIfFCSLen = 13;
inline constexpr std::uint16_t kIfTsOffset = 14;
inline constexpr std::uint16_t kIfHardware = 15;

inline constexpr std::uint16_t kEpbFlags = 2;
inline constexpr std::uint16_t kEpbHash = 3;
inline constexpr std::uint16_t kEpbDropCount = 4;

inline constexpr std::uint16_t kIsbStartTime = 2;
inline constexpr std::uint16_t kIsbEndTime = 3;
inline constexpr std::uint16_t kIsbIfRecv = 4;
inline constexpr std::uint16_t kIsbIfDrop = 5;
inline constexpr std::uint16_t kIsbFilterAccept = 6;
inline constexpr std::uint16_t kIsbOSDrop = 7;
inline constexpr std::uint16_t kIsbUsrDeliv = 8;

inline constexpr std::uint16_t kNrbRecordEnd = 0;
inline constexpr std::uint16_t kNrbRecordIPv4 = 1;
inline constexpr std::uint16_t kNrbRecordIPv6 = 2;

// ---------------------------------------------------------------------------------------------
// Records shared by reader, writer and the structure scan

enum class tSHBStringType : std::uint8_t { sstComment, sstHardware, sstOperatingSystem, sstApplication };
using enum tSHBStringType;

enum class tBlockWriteMode : std::uint8_t { bwmPacketBlock, bwmSimplePacketBlock, bwmEnhancedPacketBlock };
using enum tBlockWriteMode;

// Time-stamp resolutions (if_tsresol) of the interfaces of one section, by interface number.
struct tNGInterfaceResolutionList {
  std::int32_t count = -1;
  std::array<std::uint8_t, 256> items{};

  tNGInterfaceResolutionList() { initialize(); }
  void initialize() noexcept {
    items.fill(6);
    count = -1;
  }
};

// The names of one name-resolution block.
struct tNGNRBParsedValues {
  tSimpleIPv4NameResolutionList IPv4AddressList;
  tSimpleIPv6NameResolutionList IPv6AddressList;

  void initialize() noexcept {
    IPv4AddressList.initialize();
    IPv6AddressList.initialize();
  }
};

// A frame comment with the frame number it belongs to.
struct tPCAPNGPacketComment {
  std::int32_t FrameNo = 0;
  std::string Comment;
};
using tPCAPNGPacketCommentList = std::vector<tPCAPNGPacketComment>;

// The two halves of a block time stamp.
struct NGInterfaceStatisticsTimestamp {
  std::uint32_t TimestampHigh = 0;
  std::uint32_t TimestampLow = 0;
};

// The strings of one section header.
struct tSectionHeaderStrings {
  std::vector<std::string> Comments;
  std::vector<std::string> Hardware;
  std::vector<std::string> OperatingSystem;
  std::vector<std::string> UserApplication;
  Guid CaptureSystemGUID{};
};

// One run of blocks found by the structure scan: consecutive packet blocks (and the sysdig
// file-descriptor and event blocks) of one type form one entry; every other block is an entry
// of its own. The scan returns the entries as a list in file order (tBlockChain), so an entry's
// neighbours are the elements before and after it.
struct tBlockChainEntry {
  std::int32_t BlockTypeID = 0;
  std::string BlockTypeName;
  std::int64_t SectionStartOffset = 0;
  std::int64_t SectionEndOffset = 0;
  std::int64_t FirstBlockStartOffset = 0;
  std::int64_t LastBlockEndOffset = 0;  // offset of the run's last byte
  std::int32_t BlockLength = 0;         // total length of the run's first block
  std::int64_t Count = 0;
  std::uint16_t SHBMajorVersion = 0;
  std::uint16_t SHBMinorVersion = 0;
  std::uint32_t SHBByteOrderMagic = 0;
  std::uint64_t SHBSectionLength = 0;  // all ones when not given
  std::string SHBComment;
  std::string SHBHardware;
  std::string SHBOS;
  std::string SHBUserAppl;
  Guid SHBGUID{};
  std::uint32_t IDBIndex = 0;
  std::uint16_t IDBLinkType = 0;
  std::uint32_t IDBSnapLen = 0;
  std::uint8_t IDBFCSLen = 0;
  std::string IDBName;
  std::string IDBDescription;
  tMACAddress IDBMACAddress{};
  tIPv4SimpleAddressList IDBIPv4AddressList;
  tIPv6SimpleAddressList IDBIPv6AddressList;
  std::uint8_t IDBTSResolution = 0;
  tPCAPNGCaptureFilter IDBFilter{};
  std::uint32_t ISBInterfaceID = 0;
  DateTime ISBTimestamp{};  // UTC
  DateTime ISBStartTime{};
  DateTime ISBEndTime{};
  std::uint32_t ISBReceived = 0;
  std::uint32_t ISBDropped = 0;
  std::int32_t NRBIPv4RecordCount = 0;
  std::int32_t NRBIPv6RecordCount = 0;
  tSimpleIPv4NameResolutionList NRBIPv4AddressList;
  tSimpleIPv6NameResolutionList NRBIPv6AddressList;

  void initialize() { *this = tBlockChainEntry{}; }
};
using tBlockChain = std::vector<tBlockChainEntry>;

// What the structure scan of a file found.
struct tPCAPNGStatistic {
  std::int32_t SectionCount = 0;
  std::int32_t FilePacketCount = 0;
  std::int32_t FileInterfaceCount = 0;
  std::int32_t StatisticBlocKCount = 0;
  std::uint64_t StatPacketCount = 0;
  std::uint64_t StatDropCount = 0;
  std::uint64_t StatFilterAcceptCount = 0;
  std::uint64_t StatOsDropCount = 0;
  std::uint64_t StatUsrDeliveredCount = 0;
  tBlockChain BlockChain;
  std::uint32_t ErrorCode = 0;
  std::string ErrorText = "Success";
  DateTime FirstFrameTime{};
  DateTime LastFrameTime{};

  void initialize() { *this = tPCAPNGStatistic{}; }
};

// ---------------------------------------------------------------------------------------------
// Checked primitives

// Why a block cannot be read.
enum class tPCAPNGBlockFault : std::uint8_t {
  bfNone,
  bfHeaderPastEnd,    // fewer than 8 bytes for type and length
  bfLengthTooSmall,   // total length below 12 (28 for a section header)
  bfLengthUnaligned,  // total length not a multiple of 4
  bfLengthPastEnd,    // the block reaches past the end of the file
  bfTrailerMismatch   // the trailing copy of the total length differs
};
using enum tPCAPNGBlockFault;

// One block located in the file; body is everything between the length and its trailing copy.
struct tPCAPNGBlock {
  std::uint32_t type = 0;
  std::uint32_t totalLength = 0;
  std::uint64_t offset = 0;
  bool bigEndian = false;
  std::span<const std::uint8_t> body;
};

// Checks and locates the block at offset of file, read in the given byte order. A section
// header takes its byte order from its byte-order magic and reports it in block.bigEndian
// (with a magic of neither value it is read in the given order; the caller skips it).
tPCAPNGBlockFault LocateBlock(std::span<const std::uint8_t> file, std::uint64_t offset, bool bigEndian,
                              tPCAPNGBlock& block) noexcept;
// A short text naming the fault and the lengths involved, for loader messages.
std::string DescribeBlockFault(tPCAPNGBlockFault fault, const tPCAPNGBlock& block, std::uint64_t fileSize);

// One option: code and value (exactly its length, without padding).
struct tPCAPNGOption {
  std::uint16_t code = 0;
  std::span<const std::uint8_t> value;
};

// Walks the options of one area. next() gives the options in order and stops at the end
// marker or at the end of the area; an option whose value reaches past the area stops the walk
// and marks it damaged (damagedCode names the option).
class tPCAPNGOptionReader {
public:
  tPCAPNGOptionReader(std::span<const std::uint8_t> area, bool bigEndian) : cursor_(area), bigEndian_(bigEndian) {}

  bool next(tPCAPNGOption& option) noexcept;
  bool damaged() const noexcept { return damaged_; }
  std::uint16_t damagedCode() const noexcept { return damagedCode_; }
  bool bigEndian() const noexcept { return bigEndian_; }

private:
  ByteCursor cursor_;
  bool bigEndian_;
  bool done_ = false;
  bool damaged_ = false;
  std::uint16_t damagedCode_ = 0;
};

// A text value: the bytes up to the first zero byte (or all of them), as UTF-8 with every
// invalid sequence replaced by U+FFFD.
std::string OptionText(std::span<const std::uint8_t> value);
// The bytes as valid UTF-8 (invalid sequences become U+FFFD).
std::string ValidUTF8(std::span<const std::uint8_t> bytes);
// Fixed-size numbers: only a value of exactly that size is read (u8: at least one byte, as
// writers differ in padding it); otherwise nullopt.
std::optional<std::uint8_t> OptionU8(std::span<const std::uint8_t> value) noexcept;
std::optional<std::uint32_t> OptionU32(std::span<const std::uint8_t> value, bool bigEndian) noexcept;
std::optional<std::uint64_t> OptionU64(std::span<const std::uint8_t> value, bool bigEndian) noexcept;
// A 64-bit block time stamp as two 32-bit halves, high first (the format's own layout).
std::optional<std::uint64_t> OptionTimestamp(std::span<const std::uint8_t> value, bool bigEndian) noexcept;

// ---------------------------------------------------------------------------------------------
// Time stamps

// True for the resolutions the format allows: bit 7 clear, units of 10^-n s for n 0..19; bit 7
// set, units of 2^-n s for n 0..63.
bool IsValidTimestampResolution(std::uint8_t resolution) noexcept;

// A block time stamp as UTC seconds since 1970 and nanoseconds (truncated), with the
// interface's time-stamp offset (seconds) added. False for an invalid resolution or a result
// outside the 64-bit seconds range.
struct tPCAPNGTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};
bool ConvertPCAPNGTimestamp(std::uint64_t timestamp, std::uint8_t resolution, std::int64_t offsetSeconds,
                            tPCAPNGTime& result) noexcept;

}  // namespace vvd
