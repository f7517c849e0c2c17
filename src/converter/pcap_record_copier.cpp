#include "converter/pcap_record_copier.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/byte_cursor.h"
#include "loader/pcapng_format.h"
#include "loader/raw_frame.h"

namespace vvd {

namespace {

// The enhanced packet block around a record: type, length, interface, time (high and low
// half), captured and original length before the record's bytes; zeros to a multiple of 4 and
// the length again after them. Little endian, as the PCAPng writer writes.
constexpr std::size_t kBlockHeadSize = 28;
constexpr std::size_t kBlockTailSize = 4;

void PutLE32(std::uint8_t* at, std::uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One read of the file and the blocks made of its records.
struct tRead {
  // kReadSize bytes, left unset until read into.
  std::unique_ptr<std::uint8_t[]> Bytes = std::make_unique_for_overwrite<std::uint8_t[]>(tPCAPRecordCopier::kReadSize);
  // Heads and tails in write order: head 1, tail 1 and head 2, ... tail N (and unused room).
  std::vector<std::uint8_t> Sides;
  // Per record: where its head begins in Sides and its bytes in Bytes, and their length.
  struct tRecord {
    std::size_t Side;
    std::size_t Body;
    std::uint32_t Length;
  };
  std::vector<tRecord> Records;
  std::vector<iovec> Pieces;

  // The pieces of every block, pointing into Bytes and Sides (which no longer grow): the head
  // of the first block, then per record its bytes and the piece up to the next record's
  // bytes (the block's tail and the next block's head).
  void MakePieces(std::size_t SidesUsed) {
    Pieces.clear();
    if (Records.empty()) return;
    Pieces.push_back({Sides.data() + Records[0].Side, kBlockHeadSize});
    for (std::size_t i = 0; i < Records.size(); ++i) {
      Pieces.push_back({Bytes.get() + Records[i].Body, Records[i].Length});
      const std::size_t tailStart = Records[i].Side + kBlockHeadSize;
      const std::size_t tailEnd = i + 1 < Records.size() ? Records[i + 1].Side + kBlockHeadSize : SidesUsed;
      Pieces.push_back({Sides.data() + tailStart, tailEnd - tailStart});
    }
  }
};

// Reads handed from the walking thread to the writing one, in order, and back.
class tReadQueue {
public:
  explicit tReadQueue(std::size_t Count) {
    for (std::size_t i = 0; i < Count; ++i) {
      reads_.push_back(std::make_unique<tRead>());
      free_.push_back(reads_.back().get());
    }
  }
  // A read to fill; nullptr once the writing side failed.
  tRead* TakeFree() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || failed_; });
    if (failed_) return nullptr;
    tRead* read = free_.front();
    free_.pop_front();
    return read;
  }
  void PutFull(tRead* Read) {
    {
      const std::lock_guard lock(mutex_);
      full_.push_back(Read);
    }
    changed_.notify_all();
  }
  // The next read to write; nullptr when there is none and none will come.
  tRead* TakeFull() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty() || finished_; });
    if (full_.empty()) return nullptr;
    tRead* read = full_.front();
    full_.pop_front();
    return read;
  }
  void PutFree(tRead* Read, bool Failed) {
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(Read);
      failed_ = failed_ || Failed;
    }
    changed_.notify_all();
  }
  void Finish() {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

private:
  std::vector<std::unique_ptr<tRead>> reads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<tRead*> free_;
  std::deque<tRead*> full_;
  bool finished_ = false;
  bool failed_ = false;
};

// Reads up to Size bytes at Offset; fewer at the file end or after a failed read.
std::size_t ReadAt(const platform::ReadOnlyFile& file, std::uint8_t* into, std::size_t size,
                   std::uint64_t offset) noexcept {
  const std::int64_t got = file.readAt(offset, std::span<std::uint8_t>(into, size));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

}  // namespace

tPCAPRecordCopier::tResult tPCAPRecordCopier::Copy(const platform::ReadOnlyFile& File, std::uint64_t FileSize,
                                                   std::uint64_t Offset) {
  tResult result{Offset, 0};
  if (!File.isOpen()) return result;

  const std::uint64_t headerSize = layout_.RecordHeaderSize;
  const bool big = layout_.ByteSwapped;
  const std::uint32_t fractionLimit = layout_.Nanoseconds ? 1'000'000'000u : 1'000'000u;
  const std::uint64_t unitsPerSecond = layout_.Nanoseconds ? 1'000'000'000u : 1'000'000u;

  tReadQueue queue(kReadsInFlight);
  std::exception_ptr failure;
  std::thread writing([&] {
    while (tRead* read = queue.TakeFull()) {
      bool failed = false;
      if (!failure) {
        try {
          sink_(read->Pieces, static_cast<std::int64_t>(read->Records.size()));
        } catch (...) {
          failure = std::current_exception();
          failed = true;
        }
      }
      queue.PutFree(read, failed);
    }
  });
  // The thread ends on every way out, an exception of this one included.
  struct tJoin {
    tReadQueue& Queue;
    std::thread& Thread;
    ~tJoin() {
      if (!Thread.joinable()) return;
      Queue.Finish();
      Thread.join();
    }
  } join{queue, writing};

  std::uint64_t offset = Offset;
  bool stop = false;
  while (!stop && offset < FileSize) {
    tRead* read = queue.TakeFree();
    if (read == nullptr) break;
    read->Records.clear();
    std::size_t sideUsed = 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kReadSize, FileSize - offset));
    const std::size_t got = ReadAt(File, read->Bytes.get(), wanted, offset);
    // A short read (the file shrank, or refused a read) ends the copy after its whole
    // records: the frame reader reads there again and says what it finds.
    const bool shortRead = got < wanted;

    std::size_t at = 0;
    while (true) {
      if (got - at < headerSize) {
        stop = shortRead || offset + at + headerSize > FileSize;
        break;
      }
      ByteCursor cursor(read->Bytes.get() + at, headerSize);
      const std::uint32_t seconds = cursor.u32(big);
      const std::uint32_t fraction = cursor.u32(big);
      const std::uint32_t captured = cursor.u32(big);
      const std::uint32_t original = cursor.u32(big);
      const bool plain = cursor.ok() && captured > 0 && captured <= original &&
                         original <= tRawFrame::kMaxCaptureSize && fraction < fractionLimit;
      const std::uint64_t recordSize = headerSize + captured;
      if (!plain || offset + at + recordSize > FileSize) {
        stop = true;
        break;
      }
      if (got - at < recordSize) {
        stop = shortRead;
        break;
      }
      const std::uint32_t padding = (4 - captured % 4) % 4;
      const auto blockLength = static_cast<std::uint32_t>(kBlockHeadSize + captured + padding + kBlockTailSize);
      const std::uint64_t units = std::uint64_t{seconds} * unitsPerSecond + fraction;
      const std::size_t side = sideUsed;
      sideUsed += kBlockHeadSize + padding + kBlockTailSize;
      // Grown by doubling and kept from read to read: no record pays for zeroing its piece.
      if (read->Sides.size() < sideUsed) read->Sides.resize(std::max(sideUsed, read->Sides.size() * 2));
      std::uint8_t* head = read->Sides.data() + side;
      PutLE32(head, kBlockEnhancedPacket);
      PutLE32(head + 4, blockLength);
      PutLE32(head + 8, layout_.InterfaceBlock);
      PutLE32(head + 12, static_cast<std::uint32_t>(units >> 32));
      PutLE32(head + 16, static_cast<std::uint32_t>(units & 0xFFFF'FFFFu));
      PutLE32(head + 20, captured);
      PutLE32(head + 24, original);
      // The padding: a zero word, then the length written over it from the padding's end.
      std::uint8_t* tail = head + kBlockHeadSize;
      PutLE32(tail, 0);
      PutLE32(tail + padding, blockLength);
      read->Records.push_back({side, at + static_cast<std::size_t>(headerSize), captured});
      at += static_cast<std::size_t>(recordSize);
    }
    // Every read that is not the last holds a whole record (it is larger than two); one
    // that holds none could not move on.
    if (read->Records.empty()) stop = true;
    offset += at;
    result.Offset = offset;
    result.Frames += static_cast<std::int64_t>(read->Records.size());
    if (read->Records.empty()) {
      queue.PutFree(read, false);
    } else {
      read->MakePieces(sideUsed);
      queue.PutFull(read);
    }
    if (progress_ && progress_(offset)) break;
  }
  queue.Finish();
  writing.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace vvd
