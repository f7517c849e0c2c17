#pragma once
// tCAPLoader: reads Windows Sniffer CAP files ("NAI CAP"), version 2: a 128-byte file header
// that starts with "XCP" and a zero byte, then 40-byte frame records, each followed by its
// captured bytes. Ethernet and Token Ring captures; the capture module (NDIS, GigPod,
// OtherPod, OtherPod2, GE10/GE20), the blades of S6000 GE10/GE20 captures (two interfaces a
// blade) and line speed come from the header.
//
// Ring-buffer files: when the header places the first record after offset 128, records run
// from there to the file end and go on once from offset 128 up to the first record. The
// header's frame count ends reading early when it is smaller than the records; a count of 0
// or a count larger than the records ends at the last record.
//
// The file is read through the loader's windows; a file cut while it is read ends with the
// frames before the cut and a truncated record.
//
// Record times are ticks of the file's clock since the capture start (seconds since 1970,
// UTC); frames get them as local time (see tTraceLoader::LocalTiming), to the nanosecond. The
// interfaces declare nanoseconds unless every tick of the clock is a whole number of
// microseconds.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "loader/trace_loader.h"

namespace vvd {

class tCAPLoader : public tTraceLoader {
public:
  static constexpr std::uint64_t kFileHeaderSize = 128;
  static constexpr std::uint64_t kRecordHeaderSize = 40;

  // The base constructor: file name and file index.
  using tTraceLoader::tTraceLoader;

  tCaptureFileType FileFormat() const override { return cfCAP; }
  void readTraceFileheader() override;
  void readBatchFromDisk() override;
  std::unique_ptr<tRawFrame> readSingleFrameFromDisk(std::int64_t FrameIndex) override;
  // FileOffset is the offset of a 40-byte record header (a frame's FileOffset).
  std::unique_ptr<tRawFrame> readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) override;

  // A record time stamp as local timing: start of capture plus Timestamp ticks of the file's
  // clock, to the nanosecond (the part below it cut off). A file without a usable clock rate,
  // or a time beyond the year 9999, gives the capture date at 00:00:00 and a message.
  // AppliedOffsetMinutes receives the offset added to the UTC time.
  tTimingDetails CAPTimetoTicks(std::int64_t FrameIndex, std::uint64_t Timestamp, std::int32_t& AppliedOffsetMinutes);

  std::uint8_t MajorVersion() const noexcept { return iMajorVersion_; }
  std::uint8_t MinorVersion() const noexcept { return iMinorVersion_; }
  // The header's capture start, seconds since 1970-01-01 UTC.
  std::uint32_t StartTime() const noexcept { return lwStartTime_; }
  // Microseconds of the capture start since local midnight.
  std::int64_t StartTick() const noexcept { return i64StartTick_; }
  // The header's frame count (0 when it gives none).
  std::uint32_t TotalFramesInFile() const noexcept { return iTotalFramesInFile_; }
  std::uint8_t FileFormatVersion() const noexcept { return iFileFormat_; }
  // The header's start time stamp (kept; frame times do not use it).
  std::uint64_t StartTimeStamp() const noexcept { return StartTimeStamp_; }
  // Offset of the first frame record (128 unless a ring buffer wrapped).
  std::uint64_t FirstRecordOffset() const noexcept { return firstRecordOffset_; }
  // Ticks a second of the record time stamps (0 when the file gives no usable clock rate).
  std::uint64_t TicksPerSecond() const noexcept { return ticksPerSecond_; }
  std::uint8_t BladeCount() const noexcept { return bladeCount_; }
  // Whether the header names the blade (1..4) as capturing (GE10/GE20 captures).
  bool BladeActive(unsigned Blade) const noexcept {
    return Blade >= 1 && Blade <= bladeActive_.size() && bladeActive_[Blade - 1];
  }
  // Channels of the capture (two a blade for GE10/GE20 captures).
  std::uint8_t Channels() const noexcept { return channelCount_; }
  // Whether a record marks its frame as sent by the capturing station.
  bool LocalFramesCaptured() const noexcept { return localFramesCaptured_; }
  // "Unknown", "NDIS", "GigPod", "OtherPod", "OtherPod2", "GE10/GE20", "Unknown (n)".
  std::string CaptureModule() const;
  // Whether a file starting with these bytes starts with the CAP signature.
  static bool HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept;

private:
  // Where a walk through the records stands: the next record's offset and index, whether it
  // went back to offset 128 already.
  struct Walk {
    std::uint64_t offset = 0;
    std::int64_t index = 1;
    bool wrapped = false;
  };
  // What NextRecord found.
  enum class Step { Record, End, TruncatedHeader, TruncatedBody };
  // Moves the walk to the next record (wrapping once in ring-buffer files) and checks that its
  // header and bytes lie inside the walk's region. Record leaves the walk on the record;
  // RecordSize receives 40 + its captured length. Single reads through the single-read window.
  // On TruncatedHeader, available_ holds the bytes found from the walk's offset on.
  Step NextRecord(Walk& State, std::uint64_t& RecordSize, bool AnnounceWrap, bool Single);
  // Decodes the whole record in Record, which starts at Offset. Batch frames borrow their
  // bytes from the window (Single: the frame gets its own).
  std::unique_ptr<tRawFrame> ParseFrameFromOffset(std::int64_t FrameIndex, std::uint64_t Offset,
                                                  std::span<const std::uint8_t> Record, bool Single);
  // The interface of a record's channel and blade; 0 with a message when the header declared
  // none for them.
  std::uint32_t InterfaceForRecord(std::int64_t FrameIndex, std::uint8_t Channel, std::uint8_t Blade);
  [[noreturn]] void FailHeader(const std::string& Text, tLoaderStatus Status);

  std::uint8_t iMajorVersion_ = 0;
  std::uint8_t iMinorVersion_ = 0;
  std::uint32_t lwStartTime_ = 0;
  std::int64_t i64StartTick_ = 0;
  std::uint32_t iTotalFramesInFile_ = 0;
  std::uint8_t iFileFormat_ = 0;
  std::uint64_t StartTimeStamp_ = 0;
  std::uint64_t firstRecordOffset_ = kFileHeaderSize;
  std::uint64_t ticksPerSecond_ = 0;
  std::int8_t captureModule_ = -1;
  std::uint8_t channelCount_ = 1;
  std::uint8_t bladeCount_ = 1;
  std::array<bool, 4> bladeActive_{};
  bool localFramesCaptured_ = false;
  // Bytes a truncated record header had (NextRecord).
  std::uint64_t available_ = 0;
  Walk batch_;
  // Where the last single-frame walk ended, to go on from there for a later index.
  Walk single_;
};

}  // namespace vvd
