#include "loader/raw_frame.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/checksums.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "loader/frame_block_cache.h"

namespace vvd {

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kMicrosecondsPerDay = 86'400 * kMicrosecondsPerSecond;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::uint8_t* NewBlock(std::size_t count) noexcept { return new (std::nothrow) std::uint8_t[count]; }

}  // namespace

[[gnu::noinline]] void* tRawFrame::operator new(std::size_t size) {
  void* frame = frame_blocks::Acquire(size);
  if (!frame) throw std::bad_alloc();
  return frame;
}

[[gnu::noinline]] void tRawFrame::operator delete(void* frame) noexcept { frame_blocks::Release(frame); }

std::unique_ptr<tRawFrame> tRawFrame::Create(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                             const tFileFrameLocation& FilePosition,
                                             std::span<const std::uint8_t> FrameBytes, bool DoNotInitRawBuffer,
                                             std::optional<std::int32_t> UTCOffsetMinutes) {
  const std::uint32_t captured = std::min(WireDetails.CaptureSize, kMaxCaptureSize);
  const std::size_t size = sizeof(tRawFrame) + captured;
  void* block = FrameBytes.size() >= captured ? frame_blocks::Acquire(size) : nullptr;
  if (!block)
    return std::make_unique<tRawFrame>(TimeDetails, WireDetails, FilePosition, FrameBytes, DoNotInitRawBuffer,
                                       UTCOffsetMinutes);
  auto* storage = static_cast<std::uint8_t*>(block) + sizeof(tRawFrame);
  return std::unique_ptr<tRawFrame>(::new (block) tRawFrame(storage, TimeDetails, WireDetails, FilePosition, FrameBytes,
                                                            DoNotInitRawBuffer, UTCOffsetMinutes.value_or(0),
                                                            UTCOffsetMinutes.has_value()));
}

std::unique_ptr<tRawFrame> tRawFrame::CreateJoined(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                                   const tFileFrameLocation& FilePosition,
                                                   std::span<const std::span<const std::uint8_t>> Pieces,
                                                   std::optional<std::int32_t> UTCOffsetMinutes) {
  std::size_t total = 0;
  for (const auto piece : Pieces) total += piece.size();
  const auto captured = static_cast<std::uint32_t>(std::min<std::size_t>(total, kMaxCaptureSize));
  void* block = frame_blocks::Acquire(sizeof(tRawFrame) + captured);
  std::unique_ptr<tRawFrame> frame;
  std::uint8_t* storage = nullptr;
  if (block != nullptr) {
    // Made to point at its place in the block, filled below (no copy of the wire details
    // to change their capture size: see MakeBorrowing).
    storage = static_cast<std::uint8_t*>(block) + sizeof(tRawFrame);
    const std::span<const std::uint8_t> room = captured > 0 ? std::span<const std::uint8_t>(storage, captured)
                                                            : std::span<const std::uint8_t>{};
    frame.reset(::new (block) tRawFrame(storage, TimeDetails, WireDetails, FilePosition, room, false,
                                        UTCOffsetMinutes.value_or(0), UTCOffsetMinutes.has_value(), true));
  } else {
    tWireDetails withoutBytes = WireDetails;
    withoutBytes.CaptureSize = 0;
    frame = std::make_unique<tRawFrame>(TimeDetails, withoutBytes, FilePosition, std::span<const std::uint8_t>{},
                                        false, UTCOffsetMinutes);
    if (captured > 0) {
      storage = NewBlock(captured);
      frame->ownsFrameData_ = storage != nullptr;
    }
  }
  if (captured == 0) return frame;
  if (storage == nullptr) {
    log::Error("Error when reserving bytes for Frame #" + std::to_string(FilePosition.FileIndex) + "/" +
               std::to_string(FilePosition.FileFrameIndex) + ": " + std::to_string(captured) +
               " bytes wanted (tRawFrame.CreateJoined)");
    return frame;
  }
  std::size_t at = 0;
  for (const auto piece : Pieces) {
    const std::size_t count = std::min<std::size_t>(piece.size(), captured - at);
    if (count > 0) std::memcpy(storage + at, piece.data(), count);
    at += count;
  }
  frame->pFrameData_ = storage;
  frame->wCaptureSize_ = captured;
  return frame;
}

std::unique_ptr<tRawFrame> tRawFrame::MakeBorrowing(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                                    const tFileFrameLocation& FilePosition,
                                                    std::span<const std::uint8_t> FrameBytes, tSharedBytes&& Holder,
                                                    std::int32_t OffsetMinutes, bool HasOffset) {
  const std::uint32_t captured = std::min(WireDetails.CaptureSize, kMaxCaptureSize);
  const std::uint8_t* begin = Holder.data();
  const bool inside = Holder && FrameBytes.size() >= captured && FrameBytes.data() >= begin &&
                      static_cast<std::size_t>(FrameBytes.data() - begin) <= Holder.size() - captured;
  if (!inside || captured == 0)
    return Create(TimeDetails, WireDetails, FilePosition, FrameBytes, false,
                  HasOffset ? std::optional<std::int32_t>(OffsetMinutes) : std::nullopt);
  // The frame alone in a block (its bytes stay where they are), as operator new would place it.
  // The wire details go in as they are: a copy of them, just written field by field by the
  // reader, was another stalled load per frame.
  void* block = frame_blocks::Acquire(sizeof(tRawFrame));
  if (block == nullptr) throw std::bad_alloc();
  std::unique_ptr<tRawFrame> frame(::new (block) tRawFrame(nullptr, TimeDetails, WireDetails, FilePosition,
                                                           FrameBytes.first(captured), false, OffsetMinutes, HasOffset,
                                                           true));
  frame->borrowed_ = std::move(Holder);
  return frame;
}

tRawFrame::~tRawFrame() { DiscardFrameData(); }

bool tRawFrame::OwnBytes() noexcept {
  if (!borrowed_) return true;
  auto* copy = static_cast<std::uint8_t*>(frame_blocks::Acquire(wCaptureSize_));
  if (copy == nullptr) return false;
  std::memcpy(copy, pFrameData_, wCaptureSize_);
  pFrameData_ = copy;
  bytesFromCache_ = true;
  borrowed_.reset();
  return true;
}

tRawFrame::tRawFrame(std::uint8_t* Storage, const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                     const tFileFrameLocation& FilePosition, std::span<const std::uint8_t> FrameBytes,
                     bool DoNotInitRawBuffer, std::int32_t OffsetMinutes, bool HasOffset, bool InPlace)
    : iOriginalTracefileIndex_(FilePosition.FileIndex),
      iFileFrameIndex_(static_cast<std::uint64_t>(FilePosition.FileFrameIndex)),
      iFileOffset_(FilePosition.FileOffset),
      priv_donotinitrawbuffer_(DoNotInitRawBuffer),
      priv_InterfaceLinkID_(WireDetails.LinkID),
      iTracefileIndex_(FilePosition.FileIndex),
      lwLinkType_(WireDetails.LinkType),
      wCaptureSize_(std::min(WireDetails.CaptureSize, kMaxCaptureSize)),
      wWireSize_(WireDetails.WireSize),
      UTCOffsetMinutes_(HasOffset ? std::optional<std::int32_t>(OffsetMinutes) : std::nullopt),
      InterfaceIndex_(WireDetails.InterfaceID),
      priv_FrameFlags_(WireDetails.FrameFlags),
      iDropped_(WireDetails.Dropped),
      FrameType_(WireDetails.FrameType) {
  SetTiming(TimeDetails);
  if (InPlace) {
    // Borrowed bytes are written only by EraseBytes, in the part of the block that is the
    // frame's own (see raw_frame.h).
    pFrameData_ = const_cast<std::uint8_t*>(FrameBytes.data());
    wCaptureSize_ = static_cast<std::uint32_t>(FrameBytes.size());
    return;
  }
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

tRawFrame::tRawFrame(const tRawFrame& Model, std::span<const std::uint8_t> Bytes, std::uint32_t WireSize,
                     bool WithComments)
    : priv_InterfaceLinkID_(Model.priv_InterfaceLinkID_),
      lwLinkType_(Model.lwLinkType_),
      wCaptureSize_(static_cast<std::uint32_t>(std::min<std::size_t>(Bytes.size(), kMaxCaptureSize))),
      wWireSize_(std::max(WireSize, wCaptureSize_)),
      FrameTimestamp_(Model.FrameTimestamp_),
      UTCOffsetMinutes_(Model.UTCOffsetMinutes_),
      InterfaceIndex_(Model.InterfaceIndex_),
      priv_FrameFlags_(Model.priv_FrameFlags_),
      iDropped_(Model.iDropped_),
      FrameType_(Model.FrameType_),
      // The bytes are never written through a view.
      pFrameData_(wCaptureSize_ > 0 ? const_cast<std::uint8_t*>(Bytes.data()) : nullptr),
      view_(true) {
  // The ticks of the time of day, as a frame made from the time stamp gets them.
  const std::int64_t seconds = FrameTimestamp_.datetime.seconds;
  i64Ticks_ = (seconds - FloorDiv(seconds, DateTime::kSecondsPerDay) * DateTime::kSecondsPerDay) * kMicrosecondsPerSecond +
              FrameTimestamp_.nanoseconds / 1'000;
  if (WithComments) priv_commentlist_ = Model.priv_commentlist_;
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

bool tRawFrame::EraseBytes(std::size_t Offset, std::size_t Count) noexcept {
  if (view_ || Offset > wCaptureSize_ || Count > wCaptureSize_ - Offset) return false;
  if (Count == 0) return true;
  if (pFrameData_ == nullptr) return false;
  if (ownsFrameData_ || bytesFromCache_) {
    // A block of its own is freed by its start: the start stays.
    std::memmove(pFrameData_ + Offset, pFrameData_ + Offset + Count, wCaptureSize_ - Offset - Count);
  } else {
    // Usually the shorter move: the headers before a cut-out header.
    std::memmove(pFrameData_ + Count, pFrameData_, Offset);
    pFrameData_ += Count;
  }
  wCaptureSize_ -= static_cast<std::uint32_t>(Count);
  wWireSize_ = std::max(wWireSize_ > Count ? wWireSize_ - static_cast<std::uint32_t>(Count) : 0u, wCaptureSize_);
  prot_MD5Hash_.clear();
  return true;
}

void tRawFrame::DiscardFrameData() noexcept {
  if (ownsFrameData_) delete[] pFrameData_;
  if (bytesFromCache_) frame_blocks::Release(pFrameData_);
  bytesFromCache_ = false;
  pFrameData_ = nullptr;
  ownsFrameData_ = false;
  borrowed_.reset();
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

bool tRawFrame::Buffer(tRawBuffer& Target) const noexcept {
  if (!priv_donotinitrawbuffer_) Target.fill(0);
  const auto bytes = Bytes();
  if (bytes.size() > Target.size()) {
    log::WriteLazy(log::Level::Fatal, [&] {
      return "Error while moving " + std::to_string(bytes.size()) + " bytes from pFrameData to tRawBuffer in " +
             "tRawFrame.getFrameBuffer: the frame is larger than the buffer";
    });
    return false;
  }
  if (!bytes.empty()) std::memcpy(Target.data(), bytes.data(), bytes.size());
  return true;
}

void FreeFrames(std::vector<std::unique_ptr<tRawFrame>>& Frames) noexcept {
  constexpr std::size_t kAhead = 8;
  constexpr std::size_t kCacheLine = 64;
  const std::size_t count = Frames.size();
  // References to the block of the frames before that were let go uncounted: the last frame of
  // the run gives them back with one atomic operation instead of one per frame.
  std::uint32_t uncounted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      if (const auto* ahead = reinterpret_cast<const char*>(Frames[i + kAhead].get()))
        for (std::size_t line = 0; line < sizeof(tRawFrame); line += kCacheLine) __builtin_prefetch(ahead + line);
    }
    if (tRawFrame* frame = Frames[i].get(); frame != nullptr && frame->borrowed_) {
      const tRawFrame* next = i + 1 < count ? Frames[i + 1].get() : nullptr;
      if (next != nullptr && next->borrowed_.SameBlock(frame->borrowed_)) {
        frame->borrowed_.ForgetCounted();
        ++uncounted;
      } else if (uncounted > 0) {
        frame->borrowed_.DropCounted(uncounted);
        uncounted = 0;
      }
    }
    Frames[i].reset();
  }
  Frames.clear();
}

}  // namespace vvd
