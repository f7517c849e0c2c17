#pragma once
// tPCAPNGLoader: reads PCAPng files. Sections in either byte order, one after another; their
// interfaces are numbered across the whole file (the interfaces of a later section follow
// those of the sections before it, and its frames carry those numbers). Frames come from
// enhanced, simple and obsolete packet blocks; interfaces, statistics, names and section
// strings from their blocks; every other block (custom blocks, decryption secrets, uncommon
// types) is stepped over with one message per type.
//
// Damaged files: every block is checked whole before it is read (length at least 12, a
// multiple of 4, inside the file, trailing copy equal). A block that fails the check ends the
// file with a message (cut short: lsIncompleteFile; damaged: ReadFailed); a block that passes
// but cannot be decoded is stepped over with a message. No block is met twice; every frame
// before the damage is kept.
//
// The file is read through windows (large reads into a few MiB), never mapped whole; a block
// is fetched whole before it is checked (blocks above kMaxWholeBlock bytes are checked by
// their lengths alone and give no body).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/domain_names.h"
#include "loader/pcapng_format.h"
#include "loader/trace_loader.h"

namespace vvd {

class tPCAPNGLoader : public tTraceLoader {
public:
  tPCAPNGLoader(std::string Filename, std::int32_t FileIndex);

  // Blocks up to this size are read whole; larger ones (no frame needs one) only by their
  // lengths, so that a damaged length cannot make a window of gigabytes.
  static constexpr std::uint32_t kMaxWholeBlock = std::uint32_t{64} << 20;

  tCaptureFileType FileFormat() const override { return cfPCAPng; }
  // Whether a file starting with these bytes starts with a section header block's type.
  static bool HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept;
  // Reads the section header and the blocks after it up to the first packet or statistics
  // block. A file too short or damaged there ends with its message (no exception).
  void readTraceFileheader() override;
  void readBatchFromDisk() override;
  // Walks the file from its start; the index counts the frames batch reading would give.
  std::unique_ptr<tRawFrame> readSingleFrameFromDisk(std::int64_t FrameIndex) override;
  // The packet block at FileOffset (in the section it lies in). Throws IOError when another
  // block type starts there; null when no intact packet block does.
  std::unique_ptr<tRawFrame> readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) override;

  // The last frame of the file, found backwards from its end over intact blocks; null when
  // there is none or the walk meets damage (with a message then).
  std::unique_ptr<tRawFrame> readLastFrameFromDisk();
  // How far a structure scan got: called with the offset of the next block every
  // kStructureProgressBytes bytes or kStructureProgressBlocks blocks, whichever comes first;
  // false stops the scan.
  using tStructureProgress = std::function<bool(std::uint64_t Offset)>;
  static constexpr std::uint64_t kStructureProgressBytes = std::uint64_t{4} << 20;
  static constexpr std::uint64_t kStructureProgressBlocks = 10'000;
  // The block structure of the whole file (runs of packet blocks merged). A damaged or cut
  // file gives the entries before the damage, a message, the damage record (reading stopped
  // there) and status lsIncompleteFile. A scan that Progress stops gives the entries before
  // it, without a message; Stopped (when given) tells which. Every packet block is judged as
  // the batches judge it, and the damage they would report is reported (a run counts every
  // block of the file, also one that gives no frame).
  tBlockChain GetBlockChain(const tStructureProgress& Progress = {}, bool* Stopped = nullptr);
  // The structure and its counts; FilePacketCount is the frames the batches give (not the
  // packet blocks: a block they skip, the blocks of a skipped section and event blocks are no
  // frames).
  tPCAPNGStatistic readFileStatistics(const tStructureProgress& Progress = {}, bool* Stopped = nullptr);

  // Values of the last section header read.
  std::uint16_t MajorVersion() const noexcept { return priv_majorversion_; }
  std::uint16_t MinorVersion() const noexcept { return priv_minorversion_; }
  std::uint32_t ByteOrderMagic() const noexcept { return priv_byteordermagic_; }
  std::uint64_t SectionLength() const noexcept { return priv_sectionlength_; }
  // Whether the current section is written big-endian.
  bool ByteSwappedFile() const noexcept { return priv_ByteSwappedFile_; }
  // Section headers read so far.
  std::int32_t SectionCount() const noexcept { return priv_SecHdrCount_; }
  // Frame and statistics times stay in UTC instead of moving to local time.
  bool DoNotAdjustUTCTimeStamps() const noexcept { return priv_keepUTCTime_; }
  void setDoNotAdjustUTCTimeStamps(bool Value) noexcept { priv_keepUTCTime_ = Value; }
  // The names of the name-resolution blocks read so far, in file order, are the base's
  // NameResolutionManagerIPv4 and NameResolutionManagerIPv6.

private:
  // LocateBlock for the block at Offset of the file, read through the batch window or (Single)
  // the window of single reads; the block's body stays valid until the next read of that
  // window.
  tPCAPNGBlockFault LocateAt(bool Single, std::uint64_t Offset, bool BigEndian, tPCAPNGBlock& Block);
  // Where a walk over the blocks stands: the section's byte order and numbering.
  struct WalkState {
    bool inSection = false;  // a section header was met
    bool bigEndian = false;
    bool skip = false;             // section of unknown version or byte order
    std::uint64_t modifier = 0;    // interfaces of all earlier sections
    std::uint64_t interfaces = 0;  // interfaces declared in this section so far
  };
  // A section met by the main walk, for reads by offset.
  struct SectionRecord {
    std::uint64_t offset = 0;
    WalkState state;
  };
  // A packet block taken apart and checked.
  struct PacketFields {
    tTracefileFrameType kind = tftUnknown;
    tCaptureInterface* interface = nullptr;
    bool hasTime = false;
    std::uint64_t timestamp = 0;
    std::uint32_t captured = 0;
    std::uint32_t wire = 0;
    std::uint64_t dropped = 0;
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t> options;
  };
  // The values of an interface description block.
  struct InterfaceValues {
    std::uint16_t linkType = 0;
    std::uint32_t snapLength = 0;
    std::string name;
    std::string description;
    tIPv4SimpleAddressList ipv4;
    tIPv6SimpleAddressList ipv6;
    tMACAddress mac{};
    tEUIAddress eui{};
    std::uint64_t speed = 0;
    std::uint8_t resolution = 6;
    std::uint32_t timeZone = 0;
    tPCAPNGCaptureFilter filter;
    std::string operatingSystem;
    std::uint8_t fcsLength = 0;
    std::int64_t timestampOffset = 0;
  };

  // GetBlockChain, also giving the frames the batches would give up to where it ended.
  tBlockChain WalkStructure(const tStructureProgress& Progress, bool* Stopped, std::int64_t& Frames);
  // Reports a section of another format version or byte order, which every walk skips with
  // its frames.
  void ReportSkippedSection(const tPCAPNGBlock& Block, std::uint32_t Magic, std::uint16_t Major, std::uint16_t Minor);

  enum class Stop { AtFirstPacket, WhenBatchFull };
  // The main walk: reads blocks from the read position on.
  void ReadMasterBlocks(Stop StopAt);
  // Ends the main walk on a block that fails its check.
  void EndOnBlockFault(tPCAPNGBlockFault Fault, const tPCAPNGBlock& Block);

  void readSectionBlockHeader(const tPCAPNGBlock& Block, WalkState& State, bool Report);
  bool readInterfaceDescriptionHeader(const tPCAPNGBlock& Block, InterfaceValues& Values, bool Report);
  // Declares the interface of an interface description block in the section (adding it to
  // the list when it is not there yet).
  void AddInterface(const tPCAPNGBlock& Block, WalkState& State, bool Report);
  void readNameResolutionBlockHeader(const tPCAPNGBlock& Block, bool BigEndian, tNGNRBParsedValues& Values,
                                     bool Report);
  void readInterfaceStatisticsBlock(const tPCAPNGBlock& Block, const WalkState& State);
  void StepOverBlock(const tPCAPNGBlock& Block);
  // A message of a kind that may come once per block: the first few are kept, the rest
  // counted.
  void Note(int Kind, tMsgSeverity Severity, std::string Text, const char* Location, std::int64_t FrameIndex = 0);
  // Reports a block fault that ends a single-frame read.
  void ReportSingleReadFault(tPCAPNGBlockFault Fault, const tPCAPNGBlock& Block, std::int64_t FrameIndex);
  // Reports damage of a block (see tLoaderDamage).
  void ReportBlockDamage(tDamageKind Kind, tDamageEffect Effect, std::int64_t FrameIndex, const tPCAPNGBlock& Block,
                         std::uint64_t Claimed, std::uint64_t Found, std::string Detail);

  // Checks a packet block and finds its interface; false when it yields no frame.
  bool PreparePacket(const tPCAPNGBlock& Block, const WalkState& State, std::int64_t FrameIndex, bool Report,
                     PacketFields& Fields);
  // Borrow: the frame borrows the packet's bytes from the batch window, where they lie (batch
  // reads); else it gets bytes of its own.
  std::unique_ptr<tRawFrame> BuildFrame(const tPCAPNGBlock& Block, const PacketFields& Fields, bool BigEndian,
                                        std::int64_t FrameIndex, bool Report, bool Borrow = false);
  std::unique_ptr<tRawFrame> ReadPacketBlock(const tPCAPNGBlock& Block, const WalkState& State,
                                             std::int64_t FrameIndex, bool Report, bool Borrow = false);
  // Frame or statistics time from a block time stamp, in local time unless
  // DoNotAdjustUTCTimeStamps; false when the resolution or value cannot be converted.
  bool getPCAPNGTiming(std::uint8_t Resolution, std::int64_t OffsetSeconds, std::uint64_t Timestamp,
                       tTimingDetails& Timing, std::int32_t& OffsetMinutes);
  // The interface of a block's interface id in a section; null when not declared there.
  tCaptureInterface* InterfaceOf(const WalkState& State, std::uint64_t LocalID) const noexcept;
  // The section the block at Offset lies in, as the main walk met it.
  WalkState SectionAt(std::uint64_t Offset) const noexcept;

  bool priv_ByteSwappedFile_ = false;
  std::int32_t priv_SecHdrCount_ = 0;
  std::int32_t priv_NRHdrCount_ = 0;
  std::uint16_t priv_majorversion_ = 0;
  std::uint16_t priv_minorversion_ = 0;
  std::uint32_t priv_byteordermagic_ = 0;
  std::uint64_t priv_sectionlength_ = 0;
  bool priv_keepUTCTime_ = false;
  tNGInterfaceResolutionList priv_interfaceResList_;

  WalkState walk_;                          // the main walk (header and batches)
  std::vector<SectionRecord> sections_;     // sections the main walk met, in file order
  std::vector<std::uint32_t> reportedTypes_;  // block types already reported as stepped over
  bool interfaceLimitReported_ = false;
  // Where the last single-frame walk stopped, to go on from there for a later index.
  std::int64_t singleIndex_ = 0;
  std::uint64_t singleOffset_ = 0;
  WalkState singleState_;
};

}  // namespace vvd
