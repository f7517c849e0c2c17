#pragma once
// tENCLoader: reads DOS Sniffer ENC files: the 17-byte signature "TRSNIFF data", four blanks
// and 0x1A, then typed records of a 6-byte header (type, length of the data, 2 bytes not
// read) and their data: first a version record, then frame records (type 4) and an end
// record (type 3). Records of type 7 are skipped, other types counted as unknown. Only
// uncompressed Ethernet and Token Ring captures are read.
//
// Every record is as long as its header says (6 + length); a frame record's length must be
// its 14 data bytes plus its captured bytes. The file holds local times (a DOS start date
// and frame ticks since that date's midnight), so no time-zone rule applies and frames carry
// no UTC offset. A frame's time is its ticks times the time unit, to the nanosecond (the
// 838.096-nanosecond tick leaves a part below it, which is cut off); the interface declares
// nanoseconds unless a tick is a whole number of microseconds. The file is read through the loader's windows; a file cut while it is read
// ends with the frames before the cut and a truncated record.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "loader/trace_loader.h"

namespace vvd {

class tENCLoader : public tTraceLoader {
public:
  static constexpr std::uint64_t kSignatureSize = 17;
  // The part of the signature that recognises the format: "TRSNIFF data" and four blanks.
  static constexpr std::size_t kDetectedSignatureSize = 16;
  static constexpr std::uint64_t kRecordHeaderSize = 6;
  static constexpr std::uint64_t kFrameDataSize = 14;
  // Bytes of the version record that are read (the usual record holds 18).
  static constexpr std::uint64_t kVersionDataSize = 14;

  // The base constructor: file name and file index.
  using tTraceLoader::tTraceLoader;

  tCaptureFileType FileFormat() const override { return cfENC; }
  void readTraceFileheader() override;
  void readBatchFromDisk() override;
  std::unique_ptr<tRawFrame> readSingleFrameFromDisk(std::int64_t FrameIndex) override;
  // FileOffset is the offset of a frame record's 6-byte header (a frame's FileOffset).
  std::unique_ptr<tRawFrame> readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) override;

  // Whether a file starting with these bytes starts with the ENC signature (its first 16 bytes).
  static bool HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept;

  // Offset of the first record after the version record.
  std::uint64_t FirstRecordOffset() const noexcept { return firstRecordOffset_; }
  // Microseconds a tick of the frame times.
  double TimeUnit() const noexcept { return static_cast<double>(tickPicoseconds_) / 1'000'000.0; }

private:
  // What a look at the record at an offset found.
  enum class Step { Frame, End, Skipped, Unknown, Truncated, Bad };
  struct Record {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    // Bytes of the record found in the file (fewer than it holds when Truncated).
    std::uint64_t available = 0;
    // A frame record's bytes, header included (valid until the next read of its window).
    std::span<const std::uint8_t> bytes;
  };
  // Reads the record header at Offset and checks that the record lies whole inside the file
  // (and, for a frame record, reads it and checks that its length agrees with its captured
  // length). Single reads through the single-read window. A file cut while it is read gives
  // Truncated.
  Step LookAt(std::uint64_t Offset, Record& Found, std::string& Problem, bool Single);
  // Decodes the frame record Found at Offset. Batch frames borrow their bytes from the window
  // (Single: the frame gets its own).
  std::unique_ptr<tRawFrame> ParseFrameFromOffset(std::int64_t FrameIndex, std::uint64_t Offset, const Record& Found,
                                                  bool Single);
  [[noreturn]] void FailHeader(const std::string& Text, tLoaderStatus Status);

  Guid priv_PacketLinkID_{};
  // The tick before the version record names one.
  static constexpr std::uint64_t kDefaultTickPicoseconds = 838'096;
  std::uint64_t tickPicoseconds_ = kDefaultTickPicoseconds;
  // Midnight of the start date: frame ticks count from it.
  DateTime startDate_{};
  std::uint64_t firstRecordOffset_ = 0;
  // Where the last single-frame walk ended (the next frame record's number and offset).
  std::int64_t walkIndex_ = 0;
  std::uint64_t walkOffset_ = 0;
};

}  // namespace vvd
