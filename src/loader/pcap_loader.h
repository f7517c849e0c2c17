#pragma once
// tPCAPLoader: reads PCAP files: a 24-byte file header, then records of a 16-byte header
// (24 bytes in the modified variant) and the captured bytes, all in the file's byte order.
// Reads the standard, modified and nanosecond variants in both byte orders and the AIX
// variant (version 2.2). One generic capture interface, of the resolution of the file's times
// (9 in the nanosecond variants, else 6); frames in local time. The file is read through
// windows (large reads into a few MiB), never mapped whole.
#include <cstdint>
#include <memory>
#include <string>

#include "loader/trace_loader.h"

namespace vvd {

class tPCAPLoader : public tTraceLoader {
public:
  static constexpr std::uint64_t kFileHeaderSize = 24;

  // The link type a PCAP header's link type is read as: the registered link type, which a
  // PCAPng interface declares with the same number. AIX files (version 2.2) use their own
  // numbers for a few types, and 12 and 14 (no registered types) are raw IP (101); every
  // other type passes through unchanged.
  static std::uint32_t MapLinkType(std::uint32_t HeaderLinkType, bool AIXFile) noexcept;

  using tTraceLoader::tTraceLoader;

  tCaptureFileType FileFormat() const override { return cfPCAP; }
  // Whether a file starting with these bytes starts with a PCAP magic (standard, modified or
  // nanosecond, either byte order).
  static bool HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept;
  void readTraceFileheader() override;
  void readBatchFromDisk() override;
  std::unique_ptr<tRawFrame> readSingleFrameFromDisk(std::int64_t FrameIndex) override;
  std::unique_ptr<tRawFrame> readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) override;

  // After readTraceFileheader: the next batch starts at the record at Offset, as the frame
  // after FramesRead frames, for a caller that took the records before it from the file
  // itself.
  void ContinueAt(std::uint64_t Offset, std::int64_t FramesRead);

  std::uint16_t MajorVersion() const noexcept { return wMajorVersion_; }
  std::uint16_t MinorVersion() const noexcept { return wMinorVersion_; }
  std::uint32_t SnapLength() const noexcept { return lSnapLength_; }
  // The header's link-type field as written (the link type in its low 16 bits).
  std::uint32_t NetworkType() const noexcept { return lNetworkType_; }
  bool ModifiedFileFormat() const noexcept { return boModifiedFileFormat_; }
  bool ByteSwappedFile() const noexcept { return boByteSwappedFile_; }
  bool NanosecondFile() const noexcept { return boNanosecondFile_; }
  bool AIXFile() const noexcept { return boAIXFile_; }

private:
  // What ParseRecord makes of the record at an offset.
  enum class RecordResult { Frame, End, Truncated, Failed };
  // Decodes the whole record at Offset (its header and its captured bytes, checked against
  // the file end first) into Frame and moves Offset past it. Single: through the window of
  // single-frame reads instead of the batch window.
  RecordResult ParseRecord(std::int64_t FrameIndex, std::uint64_t& Offset, std::unique_ptr<tRawFrame>& Frame,
                           bool Single);
  // Failed with the system's text when a window read was refused, else Truncated (the file
  // was cut while it was read) with the damage of a record of Claimed bytes.
  RecordResult ShortRead(std::int64_t FrameIndex, std::uint64_t Offset, std::uint64_t Claimed, const char* What);
  std::uint64_t RecordHeaderSize() const noexcept { return boModifiedFileFormat_ ? 24 : 16; }
  // Whether a record's two length fields stand in the old order, the original length first:
  // always in a file of format 2.0 to 2.2 (the order of those formats, as libpcap and tshark read
  // them), and in one of format 2.3, which was written in both orders, where the first is the
  // larger (repaired when FixLoadErrors is set).
  bool OldFieldOrder(std::uint32_t First, std::uint32_t Second) const noexcept {
    if (wMajorVersion_ != 2 || wMinorVersion_ > 3) return false;
    return wMinorVersion_ < 3 || (First > Second && FixLoadErrors());
  }
  // The captured bytes a record of these header lengths holds.
  std::uint32_t StoredLength(std::uint32_t First, std::uint32_t Second) const noexcept {
    return OldFieldOrder(First, Second) ? Second : First;
  }
  static tLoaderDamage FailureDamage(std::int64_t FrameIndex, std::uint64_t Offset, std::string Detail);
  void ReportFrameDamage(std::int64_t FrameIndex, std::uint64_t Offset, tDamageKind Kind, tDamageEffect Effect,
                         std::uint64_t Claimed, std::uint64_t Found, std::string Detail);

  std::uint16_t wMajorVersion_ = 0;
  std::uint16_t wMinorVersion_ = 0;
  std::uint32_t lSnapLength_ = 0;
  std::uint32_t lNetworkType_ = 0;
  bool boModifiedFileFormat_ = false;
  bool boByteSwappedFile_ = false;
  bool boNanosecondFile_ = false;
  bool boAIXFile_ = false;
  Guid priv_PacketLinkID_{};
  // Where the last single-frame walk ended, to go on from there for a later index.
  std::int64_t walkIndex_ = 0;
  std::uint64_t walkOffset_ = 0;
  // What ParseRecord found when it returned Truncated or Failed.
  tLoaderDamage truncation_;
  std::string failure_;
};

}  // namespace vvd
