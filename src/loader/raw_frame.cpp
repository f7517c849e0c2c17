#include "loader/raw_frame.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <sys/mman.h>

#include "base/checksums.h"
#include "base/general_helpers.h"
#include "base/log.h"

namespace vvd {

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kMicrosecondsPerDay = 86'400 * kMicrosecondsPerSecond;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::uint8_t* NewBlock(std::size_t count) noexcept { return new (std::nothrow) std::uint8_t[count]; }

// Blocks of frames made by Create, by size class (64-byte steps), kept for reuse per thread
// up to a total size (blocks cut from slabs always). The cache has no destructor, so that
// frames freed late in a thread's (or the program's) life still find it; what it holds then goes with the process (our work
// runs in one thread). Sanitizer builds do not cache, so that every use after free is seen.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif
#else
constexpr bool kCacheBlocks = true;
#endif

// Every frame's block starts with a small header: its size class in the first byte and where
// it came from in byte 8 (the first 8 bytes hold the list link while the block is cached).
constexpr std::size_t kBlockHeader = 16;
constexpr std::size_t kOriginByte = 8;
constexpr std::uint8_t kFromHeap = 0;
constexpr std::uint8_t kFromSlab = 1;

class FrameBlockCache {
public:
  static constexpr std::size_t kStep = 64;
  static constexpr std::size_t kClasses = 40;  // blocks up to 2,560 bytes are cached
  static constexpr std::size_t kMaxCachedBytes = std::size_t{32} << 20;
  // Fresh blocks of the cached classes are cut from slabs of 2 MiB asked for as transparent
  // huge pages: fresh heap memory costs a page fault per 4 KiB on first use, which for the
  // tens of megabytes of a large batch is a good part of the reading time. Slab blocks never
  // go back to the heap; the slabs of a thread are limited to this total, after which fresh
  // blocks come from the heap.
  static constexpr std::size_t kSlabSize = std::size_t{2} << 20;
  static constexpr std::size_t kMaxSlabBytes = std::size_t{64} << 20;

  // The class of a block of size bytes (0: not cached).
  static std::uint8_t ClassOf(std::size_t size) noexcept {
    const std::size_t cls = (size + kStep - 1) / kStep;
    return kCacheBlocks && cls <= kClasses ? static_cast<std::uint8_t>(cls) : 0;
  }
  // A block of size bytes (of class cls when not 0) with its header filled in.
  std::uint8_t* acquire(std::size_t size, std::uint8_t cls) noexcept {
    std::uint8_t* block = nullptr;
    if (cls != 0) {
      if (void* cached = heads_[cls]) {
        heads_[cls] = *static_cast<void**>(cached);
        block = static_cast<std::uint8_t*>(cached);
        if (block[kOriginByte] == kFromHeap) cachedBytes_ -= cls * kStep;
        block[0] = cls;
        return block;
      }
      size = cls * kStep;
      if ((block = CutFromSlab(size))) {
        block[0] = cls;
        block[kOriginByte] = kFromSlab;
        return block;
      }
    }
    if ((block = static_cast<std::uint8_t*>(std::malloc(size)))) {
      block[0] = cls;
      block[kOriginByte] = kFromHeap;
    }
    return block;
  }
  void release(std::uint8_t* block) noexcept {
    const std::uint8_t cls = block[0];
    const bool fromSlab = block[kOriginByte] == kFromSlab;
    if (!fromSlab && (cls == 0 || cachedBytes_ + cls * kStep > kMaxCachedBytes)) {
      std::free(block);
      return;
    }
    *reinterpret_cast<void**>(block) = heads_[cls];
    heads_[cls] = block;
    if (!fromSlab) cachedBytes_ += cls * kStep;
  }

private:
  std::uint8_t* CutFromSlab(std::size_t size) noexcept {
    if (static_cast<std::size_t>(slabEnd_ - slabNext_) < size) {
      if (slabBytes_ + kSlabSize > kMaxSlabBytes || !NewSlab()) return nullptr;
    }
    std::uint8_t* block = slabNext_;
    slabNext_ += size;
    return block;
  }
  // Maps twice the slab size and keeps the aligned middle, so that the slab can be one huge
  // page. The rest of the previous slab (less than a block) is left unused.
  bool NewSlab() noexcept {
    const std::size_t span = 2 * kSlabSize;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    auto* start = static_cast<std::uint8_t*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t head = (kSlabSize - address % kSlabSize) % kSlabSize;
    if (head != 0) ::munmap(start, head);
    ::munmap(start + head + kSlabSize, kSlabSize - head);
    std::uint8_t* slab = start + head;
#ifdef MADV_HUGEPAGE
    ::madvise(slab, kSlabSize, MADV_HUGEPAGE);  // a refusal leaves ordinary pages
#endif
    slabNext_ = slab;
    slabEnd_ = slab + kSlabSize;
    slabBytes_ += kSlabSize;
    return true;
  }

  std::array<void*, kClasses + 1> heads_{};
  std::size_t cachedBytes_ = 0;
  std::uint8_t* slabNext_ = nullptr;
  std::uint8_t* slabEnd_ = nullptr;
  std::size_t slabBytes_ = 0;
};

FrameBlockCache& BlockCache() noexcept {
  constinit thread_local FrameBlockCache cache;
  return cache;
}

void* NewFrameBlock(std::size_t size, std::uint8_t cls) noexcept {
  std::uint8_t* block = BlockCache().acquire(kBlockHeader + size, cls);
  return block ? block + kBlockHeader : nullptr;
}

}  // namespace

[[gnu::noinline]] void* tRawFrame::operator new(std::size_t size) {
  void* frame = NewFrameBlock(size, 0);
  if (!frame) throw std::bad_alloc();
  return frame;
}

[[gnu::noinline]] void tRawFrame::operator delete(void* frame) noexcept {
  if (!frame) return;
  BlockCache().release(static_cast<std::uint8_t*>(frame) - kBlockHeader);
}

std::unique_ptr<tRawFrame> tRawFrame::Create(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                             const tFileFrameLocation& FilePosition,
                                             std::span<const std::uint8_t> FrameBytes, bool DoNotInitRawBuffer,
                                             std::optional<std::int32_t> UTCOffsetMinutes) {
  const std::uint32_t captured = std::min(WireDetails.CaptureSize, kMaxCaptureSize);
  const std::size_t size = sizeof(tRawFrame) + captured;
  void* block =
      FrameBytes.size() >= captured ? NewFrameBlock(size, FrameBlockCache::ClassOf(kBlockHeader + size)) : nullptr;
  if (!block)
    return std::make_unique<tRawFrame>(TimeDetails, WireDetails, FilePosition, FrameBytes, DoNotInitRawBuffer,
                                       UTCOffsetMinutes);
  auto* storage = static_cast<std::uint8_t*>(block) + sizeof(tRawFrame);
  return std::unique_ptr<tRawFrame>(::new (block) tRawFrame(storage, TimeDetails, WireDetails, FilePosition,
                                                            FrameBytes, DoNotInitRawBuffer, UTCOffsetMinutes));
}

tRawFrame::~tRawFrame() { DiscardFrameData(); }

tRawFrame::tRawFrame(std::uint8_t* Storage, const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                     const tFileFrameLocation& FilePosition, std::span<const std::uint8_t> FrameBytes,
                     bool DoNotInitRawBuffer, std::optional<std::int32_t> UTCOffsetMinutes)
    : iOriginalTracefileIndex_(FilePosition.FileIndex),
      iFileFrameIndex_(static_cast<std::uint64_t>(FilePosition.FileFrameIndex)),
      iFileOffset_(FilePosition.FileOffset),
      priv_donotinitrawbuffer_(DoNotInitRawBuffer),
      priv_InterfaceLinkID_(WireDetails.LinkID),
      iTracefileIndex_(FilePosition.FileIndex),
      lwLinkType_(WireDetails.LinkType),
      wCaptureSize_(std::min(WireDetails.CaptureSize, kMaxCaptureSize)),
      wWireSize_(WireDetails.WireSize),
      UTCOffsetMinutes_(UTCOffsetMinutes),
      InterfaceIndex_(WireDetails.InterfaceID),
      priv_FrameFlags_(WireDetails.FrameFlags),
      iDropped_(WireDetails.Dropped),
      FrameType_(WireDetails.FrameType) {
  SetTiming(TimeDetails);
  if (wCaptureSize_ == 0) return;
  if (FrameBytes.size() >= wCaptureSize_) {
    pFrameData_ = Storage ? Storage : NewBlock(wCaptureSize_);
    ownsFrameData_ = !Storage;
  }
  if (!pFrameData_) {
    log::WriteLazy(log::Level::Error, [&] {
      return "Error when reserving and copying bytes for Frame #" + std::to_string(FilePosition.FileIndex) + "/" +
             std::to_string(FilePosition.FileFrameIndex) + ": " + std::to_string(wCaptureSize_) +
             " bytes wanted, " + std::to_string(FrameBytes.size()) + " given (tRawFrame.create)";
    });
    wCaptureSize_ = 0;
    ownsFrameData_ = false;
    return;
  }
  std::memcpy(pFrameData_, FrameBytes.data(), wCaptureSize_);
}

tRawFrame::tRawFrame(const tRawFrame& Source, std::uint32_t ForceWireSize, std::uint32_t ForceCaptureSize)
    : iOriginalTracefileIndex_(Source.iOriginalTracefileIndex_),
      iFileFrameIndex_(Source.iFileFrameIndex_),
      iFileOffset_(Source.iFileOffset_),
      priv_donotinitrawbuffer_(Source.priv_donotinitrawbuffer_),
      priv_InterfaceLinkID_(Source.priv_InterfaceLinkID_),
      iTracefileIndex_(Source.iTracefileIndex_),
      lwLinkType_(Source.lwLinkType_),
      wCaptureSize_(ForceCaptureSize != 0 ? std::min(Source.wCaptureSize_, ForceCaptureSize) : Source.wCaptureSize_),
      wWireSize_(ForceWireSize != 0 ? ForceWireSize : Source.wWireSize_),
      i64Ticks_(Source.i64Ticks_),
      bBufferFlags_(Source.bBufferFlags_),
      FrameTimestamp_(Source.FrameTimestamp_),
      UTCOffsetMinutes_(Source.UTCOffsetMinutes_),
      InterfaceIndex_(Source.InterfaceIndex_),
      priv_FrameFlags_(Source.priv_FrameFlags_),
      iDropped_(Source.iDropped_),
      FrameType_(Source.FrameType_),
      priv_commentlist_(Source.priv_commentlist_) {
  const auto source = Source.Bytes();
  // A source whose bytes were discarded gives a copy without bytes that keeps the sizes.
  if (source.empty() || wCaptureSize_ == 0) return;
  if (!(pFrameData_ = NewBlock(wCaptureSize_))) {
    log::Error("Error when reserving and copying bytes for a frame copy (tRawFrame.create)");
    wCaptureSize_ = 0;
    return;
  }
  ownsFrameData_ = true;
  std::memcpy(pFrameData_, source.data(), wCaptureSize_);
}

void tRawFrame::SetTiming(const tTimingDetails& TimeDetails) noexcept {
  i64Ticks_ = TimeDetails.TraceTicks;
  std::int64_t ticks = TimeDetails.TraceTicks;
  if (ticks < 0) {
    log::WriteLazy(log::Level::Warning,
                   [&] { return "Encountered negative i64Ticks value: " + std::to_string(TimeDetails.TraceTicks); });
    ticks = 0;
  }
  // The loader's AbsoluteTime gives the calendar date; the ticks give days and time of day.
  const std::int64_t dayStart =
      FloorDiv(TimeDetails.AbsoluteTime.seconds, DateTime::kSecondsPerDay) * DateTime::kSecondsPerDay;
  std::int64_t seconds = dayStart + ticks / kMicrosecondsPerSecond;
  std::int64_t nanoseconds = (ticks % kMicrosecondsPerSecond) * 1'000 + TimeDetails.NanoTicks;
  seconds += nanoseconds / 1'000'000'000;
  nanoseconds %= 1'000'000'000;
  FrameTimestamp_.datetime = DateTime{seconds};
  FrameTimestamp_.nanoseconds = static_cast<std::int32_t>(nanoseconds);
}

tDeltaTickTime tRawFrame::TickTime() const noexcept {
  tDeltaTickTime result;
  if (i64Ticks_ < 0) return result;
  result.iMicSec = i64Ticks_ % kMicrosecondsPerSecond;
  result.iSec = i64Ticks_ / kMicrosecondsPerSecond % 60;
  result.iMin = i64Ticks_ / 60'000'000 % 60;
  result.iHour = i64Ticks_ / 3'600'000'000 % 24;
  result.deltaDay = i64Ticks_ / kMicrosecondsPerDay;
  return result;
}

void tRawFrame::DiscardFrameData() noexcept {
  if (ownsFrameData_) delete[] pFrameData_;
  pFrameData_ = nullptr;
  ownsFrameData_ = false;
}

bool tRawFrame::FrameDataIsEqualTo(const tRawFrame& Other) const noexcept {
  if (wCaptureSize_ != Other.wCaptureSize_) return false;
  const auto mine = Bytes();
  const auto theirs = Other.Bytes();
  if (mine.size() != theirs.size()) return false;
  return mine.empty() || std::memcmp(mine.data(), theirs.data(), mine.size()) == 0;
}

bool tRawFrame::isEqualTo(const tRawFrame& Other) const noexcept {
  return priv_InterfaceLinkID_ == Other.priv_InterfaceLinkID_ && iTracefileIndex_ == Other.iTracefileIndex_ &&
         iFileFrameIndex_ == Other.iFileFrameIndex_ && iFileOffset_ == Other.iFileOffset_ &&
         wCaptureSize_ == Other.wCaptureSize_ && wWireSize_ == Other.wWireSize_ && i64Ticks_ == Other.i64Ticks_ &&
         priv_FrameFlags_.Value == Other.priv_FrameFlags_.Value && bBufferFlags_ == Other.bBufferFlags_ &&
         FrameTimestamp_ == Other.FrameTimestamp_ && InterfaceIndex_ == Other.InterfaceIndex_ &&
         iDropped_ == Other.iDropped_ && FrameType_ == Other.FrameType_ && FrameDataIsEqualTo(Other);
}

tFrameChunk tRawFrame::FrameDataAsChunk(std::int64_t FromOffset, std::int64_t Length) const {
  tFrameChunk chunk;
  const auto bytes = Bytes();
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (FromOffset < 0 || FromOffset >= size || Length < 0) return chunk;
  const std::int64_t available = size - FromOffset;
  const std::int64_t count = Length == 0 ? available : std::min(Length, available);
  chunk.copyFrom(bytes.subspan(static_cast<std::size_t>(FromOffset), static_cast<std::size_t>(count)));
  return chunk;
}

std::uint32_t tRawFrame::CRC32() const noexcept {
  const auto bytes = Bytes();
  if (bytes.size() <= 4) return 0;
  return __builtin_bswap32(CalcCRC32(bytes.first(bytes.size() - 4)));
}

const tMD5HashString& tRawFrame::MD5Hash() const {
  if (prot_MD5Hash_.empty()) {
    const auto bytes = Bytes();
    prot_MD5Hash_ = MD5HexOfText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return prot_MD5Hash_;
}

void tRawFrame::Buffer(tRawBuffer& Target) const noexcept {
  if (!priv_donotinitrawbuffer_) Target.fill(0);
  const auto bytes = Bytes();
  if (!bytes.empty()) std::memcpy(Target.data(), bytes.data(), bytes.size());
}

}  // namespace vvd
