#pragma once
// tPCAPRecordCopier: turns the records of a PCAP file into PCAPng enhanced packet blocks
// without frame objects and without copying their bytes in between: large reads are walked
// record by record, each block's head and tail are made beside the read, and a thread of the
// copier's own hands head, record bytes and tail to the file in one gathered write while the
// next read is walked.
//
// It takes only records that the frame reader would hand out unchanged and without a report
// (lengths within the file, the captured length neither 0 nor above the original length, the
// original length at most the largest frame, the fraction of a second below one second) and
// stops before the first other one, or where a read falls short: the frame reader goes on
// there, with its checks, repairs and reports. The blocks are those the PCAPng writer writes
// for the frames of such records (no options, times in the resolution of the file's times).
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <span>

#include "platform/read_only_file.h"

namespace vvd {

class tPCAPRecordCopier {
public:
  // What the file header said about the records.
  struct tLayout {
    std::uint64_t RecordHeaderSize = 16;  // 24 in the modified variant
    bool ByteSwapped = false;
    bool Nanoseconds = false;
    std::uint32_t InterfaceBlock = 0;  // the number of the block of the frames' interface
  };
  // Receives the pieces of whole blocks (Frames of them) in file order; throws to stop.
  using tSink = std::function<void(std::span<const iovec> Pieces, std::int64_t Frames)>;
  // Told the file offset reached after each read; true stops the copy there.
  using tProgress = std::function<bool(std::uint64_t Offset)>;

  // Bytes of one read: at least two of the largest records, so that every read holds one.
  static constexpr std::size_t kReadSize = std::size_t{1} << 20;
  // Reads walked or being written at once (the copier's memory is this many reads).
  static constexpr std::size_t kReadsInFlight = 4;

  struct tResult {
    std::uint64_t Offset = 0;  // where the copy stopped: the file end or a record it left
    std::int64_t Frames = 0;   // blocks handed to the sink
  };

  tPCAPRecordCopier(tLayout Layout, tSink Sink, tProgress Progress)
      : layout_(Layout), sink_(std::move(Sink)), progress_(std::move(Progress)) {}

  // Copies the records of File (FileSize bytes as opened) from the record at Offset. File is
  // the file the frame reader reads, open already, so that the copy reads the same file. A
  // read that fails copies nothing more; the sink's exception is thrown again here, after the
  // copier's thread ended.
  tResult Copy(const platform::ReadOnlyFile& File, std::uint64_t FileSize, std::uint64_t Offset);

private:
  tLayout layout_;
  tSink sink_;
  tProgress progress_;
};

}  // namespace vvd
