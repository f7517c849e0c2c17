#pragma once
// One captured frame as every part of the system sees it: exactly its captured bytes (at most
// 262,144, the largest snapshot length capture tools write) with its time stamp, sizes, link
// type, capture interface, flags, drop count, the kind of record it came from and its position
// in its file.
//
// Whose bytes: a frame holds a copy of its bytes in its own block, or (CreateBorrowing) borrows
// them from the reference-counted block its loader's window read them into; the block then lives
// as long as the frame does, whatever happens to the loader, and the loader never writes it while
// borrowed. Batch frames of window readers borrow while they are in their batch; the loader gives
// a frame a copy of its own (OwnBytes) when a caller takes it, unless the caller asked to take
// borrowing frames (tTraceLoader::setBorrowFrameBytes, for callers that free them soon). The part
// of the block a frame borrows is its own: nobody else reads it while the frame lives (the loader
// hands each record out once). A frame's bytes change only by EraseBytes, an edit that shortens
// them in place; the copy constructor always copies. A view (View) is a third kind, a local object
// only: it shows bytes its maker keeps alive for the view's whole life, so a changed frame that is
// written at once and dropped needs neither a block nor a copy of its bytes.
//
// Frame times are local wall-clock times. A loader that moved a UTC file time to local time
// records the offset it added (UTCOffset), so that a writer can give back the file's UTC time
// exactly; frames whose file already held local time carry no offset.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/base_records.h"
#include "base/frame_chunk.h"
#include "base/frame_time_stamp.h"
#include "loader/shared_bytes.h"

namespace vvd {

class tRawFrame {
public:
  static constexpr std::uint32_t kMaxCaptureSize = 262'144;

  // The loaders' constructor. The capture size is WireDetails.CaptureSize clipped to
  // kMaxCaptureSize (the loaders clip first and say so);
  // that many bytes are copied from FrameBytes. When FrameBytes holds fewer, or the block
  // cannot be had, the frame keeps no bytes and its capture size is 0 (an error is logged).
  // The time stamp is the calendar date of TimeDetails.AbsoluteTime advanced by the
  // microsecond ticks and NanoTicks (see TickTime); nanoseconds end below 10^9.
  tRawFrame(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
            const tFileFrameLocation& FilePosition, std::span<const std::uint8_t> FrameBytes,
            bool DoNotInitRawBuffer = false, std::optional<std::int32_t> UTCOffsetMinutes = std::nullopt)
      : tRawFrame(nullptr, TimeDetails, WireDetails, FilePosition, FrameBytes, DoNotInitRawBuffer,
                  UTCOffsetMinutes.value_or(0), UTCOffsetMinutes.has_value()) {}
  // The same as a new frame in one heap block with its bytes: what the loaders use per record.
  static std::unique_ptr<tRawFrame> Create(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                           const tFileFrameLocation& FilePosition,
                                           std::span<const std::uint8_t> FrameBytes, bool DoNotInitRawBuffer = false,
                                           std::optional<std::int32_t> UTCOffsetMinutes = std::nullopt);
  // The same as Create with the bytes Pieces joined one after the other, copied straight into
  // the frame's block (an edited frame made from parts of another without a copy between). The
  // capture size is the joined length, clipped to kMaxCaptureSize; WireDetails.CaptureSize is
  // not used.
  static std::unique_ptr<tRawFrame> CreateJoined(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                                 const tFileFrameLocation& FilePosition,
                                                 std::span<const std::span<const std::uint8_t>> Pieces,
                                                 std::optional<std::int32_t> UTCOffsetMinutes = std::nullopt);
  // A frame that borrows its bytes from Holder instead of copying them (see above); FrameBytes
  // must lie inside Holder's block, else the bytes are copied as Create does.
  // Inline, so that the offset reaches the frame as two plain values: an optional built in
  // memory and read back whole as an argument stalled the reader once a frame.
  static std::unique_ptr<tRawFrame> CreateBorrowing(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                                    const tFileFrameLocation& FilePosition,
                                                    std::span<const std::uint8_t> FrameBytes, tSharedBytes Holder,
                                                    std::optional<std::int32_t> UTCOffsetMinutes = std::nullopt) {
    return MakeBorrowing(TimeDetails, WireDetails, FilePosition, FrameBytes, std::move(Holder),
                         UTCOffsetMinutes.value_or(0), UTCOffsetMinutes.has_value());
  }
  // The frame Model would be with Bytes as its captured bytes (at most kMaxCaptureSize are
  // shown) and WireSize (raised to their length) as its wire size, as a view of Bytes (see
  // above): Model's time stamp (and its offset), link type, interface and link id, flags, drop
  // count and record kind, its comments when WithComments, and no file position. The caller
  // keeps Bytes unchanged while the view lives; copies of a view have bytes of their own.
  static tRawFrame View(const tRawFrame& Model, std::span<const std::uint8_t> Bytes, std::uint32_t WireSize,
                        bool WithComments) {
    return tRawFrame(Model, Bytes, WireSize, WithComments);
  }
  ~tRawFrame();
  // Whether the bytes are borrowed from a shared block.
  bool BorrowsBytes() const noexcept { return static_cast<bool>(borrowed_); }
  // Gives a borrowing frame a copy of its own and lets the block go; false when no memory
  // could be had (the frame then goes on borrowing).
  bool OwnBytes() noexcept;
  // Frames made by Create live in one block with their bytes, taken from and given back to the
  // frame-block cache (loader/frame_block_cache.h: per thread, safe to free on any thread).
  // Every frame is freed with delete.
  static void* operator new(std::size_t size);
  static void operator delete(void* frame) noexcept;

  // Copy with optional new sizes: ForceWireSize replaces the wire size when not 0;
  // ForceCaptureSize cuts the bytes when not 0 and smaller than the source's capture size.
  // Comments are copied; filter label and MD5 text start empty.
  explicit tRawFrame(const tRawFrame& CopyFromFrame, std::uint32_t ForceWireSize = 0,
                     std::uint32_t ForceCaptureSize = 0);
  tRawFrame& operator=(const tRawFrame&) = delete;

  // Releases the bytes early; sizes and the other fields stay.
  void DiscardFrameData() noexcept;
  // Removes the Count bytes at Offset from the captured bytes in place, without a new block or
  // a copy of the frame (an edit that cuts a header out writes the frame as it is): the capture
  // size shrinks by Count and the wire size as much (never below the capture size). Borrowed
  // bytes and bytes in the frame's own block move the bytes before Offset up; bytes in a block
  // of their own move those after it down. False, and nothing changed, for a view (its bytes
  // are its maker's) or a range outside the captured bytes.
  bool EraseBytes(std::size_t Offset, std::size_t Count) noexcept;

  bool FrameDataIsEqualTo(const tRawFrame& Other) const noexcept;
  // Compares everything but link type, original file index, comments and filter label
  // (flag presence is not compared either), including the bytes.
  bool isEqualTo(const tRawFrame& Other) const noexcept;

  // A new chunk with a copy of Length bytes from FromOffset (Length 0: to the end), clipped to
  // the captured bytes. An offset outside them, a negative length or a frame without bytes
  // give an empty chunk.
  tFrameChunk FrameDataAsChunk(std::int64_t FromOffset = 0, std::int64_t Length = 0) const;

  // The byte-swapped CRC-32 of the frame without its last 4 bytes (its frame check
  // sequence); 0 for frames of 4 bytes or fewer and frames without bytes.
  std::uint32_t CRC32() const noexcept;
  // MD5 of the frame bytes as 32 upper-case hex digits, computed on first use.
  const tMD5HashString& MD5Hash() const;
  // A 65,536-byte buffer with the frame bytes at its start, zero-filled first unless the frame
  // was created with DoNotInitRawBuffer. Prefer Bytes(): this copies 64 KiB. A frame larger
  // than the buffer is refused: false, an error logged, and the buffer without its bytes.
  bool Buffer(tRawBuffer& Target) const noexcept;
  // Time of day of the ticks split into days, hours, minutes, seconds, microseconds.
  tDeltaTickTime TickTime() const noexcept;

  // The captured bytes (empty after DiscardFrameData).
  std::span<const std::uint8_t> Bytes() const noexcept {
    return {pFrameData_, pFrameData_ ? static_cast<std::size_t>(wCaptureSize_) : 0};
  }
  const std::uint8_t* Data() const noexcept { return pFrameData_; }

  std::int64_t Ticks() const noexcept { return i64Ticks_; }
  std::int32_t OriginalTracefileID() const noexcept { return iOriginalTracefileIndex_; }
  std::int32_t TracefileID() const noexcept { return iTracefileIndex_; }
  void setTracefileID(std::int32_t Value) noexcept { iTracefileIndex_ = Value; }
  std::uint64_t FileFrameID() const noexcept { return iFileFrameIndex_; }
  std::int64_t FileOffset() const noexcept { return iFileOffset_; }
  tFileFrameLocation FilePosition() const noexcept {
    tFileFrameLocation location;
    location.initialize(iTracefileIndex_, static_cast<std::int64_t>(iFileFrameIndex_), iFileOffset_);
    return location;
  }
  // A frame made from another (a view, a rebuilt fragment) takes its input frame's position, so
  // that a writer's error names the frame of the input.
  void setFilePosition(const tFileFrameLocation& Position) noexcept {
    iTracefileIndex_ = Position.FileIndex;
    iFileFrameIndex_ = static_cast<std::uint64_t>(std::max<std::int64_t>(Position.FileFrameIndex, 0));
    iFileOffset_ = Position.FileOffset;
  }
  std::uint32_t FrameSize() const noexcept { return wCaptureSize_; }
  std::uint32_t WireSize() const noexcept { return wWireSize_; }
  void setWireSize(std::uint32_t Value) noexcept { wWireSize_ = Value; }
  const tFrameTimeStamp& Timestamp() const noexcept { return FrameTimestamp_; }
  // Minutes the loader added to the file's UTC time to get Timestamp; none when the file
  // held local time already or the frame was not read from a file.
  std::optional<std::int32_t> UTCOffset() const noexcept { return UTCOffsetMinutes_; }
  void setUTCOffset(std::optional<std::int32_t> Minutes) noexcept { UTCOffsetMinutes_ = Minutes; }
  std::uint32_t LinkType() const noexcept { return lwLinkType_; }
  // For a frame whose bytes now start with another header (a link header left out).
  void setLinkType(std::uint32_t Value) noexcept { lwLinkType_ = Value; }
  std::uint32_t InterfaceID() const noexcept { return InterfaceIndex_; }
  void setInterfaceID(std::uint32_t Value) noexcept { InterfaceIndex_ = Value; }
  const tFrameFlags& FrameFlags() const noexcept { return priv_FrameFlags_; }
  std::uint64_t DropCount() const noexcept { return iDropped_; }
  tTracefileFrameType FrameFileType() const noexcept { return FrameType_; }
  void setFrameFileType(tTracefileFrameType Value) noexcept { FrameType_ = Value; }
  std::uint8_t BufferFlags() const noexcept { return bBufferFlags_; }
  const std::vector<std::string>& Commentlist() const noexcept { return priv_commentlist_; }
  std::vector<std::string>& Commentlist() noexcept { return priv_commentlist_; }
  const Guid& InterfaceLinkID() const noexcept { return priv_InterfaceLinkID_; }
  void setInterfaceLinkID(const Guid& Value) noexcept { priv_InterfaceLinkID_ = Value; }
  const std::string& FilterLabel() const noexcept { return priv_filterlabel_; }
  void setFilterLabel(std::string Value) { priv_filterlabel_ = std::move(Value); }

private:
  // Storage: where the bytes go (inside the frame's own block), or null to give them a block
  // of their own.
  // OffsetMinutes counts only with HasOffset (see CreateBorrowing for why not an optional).
  // InPlace: the frame's bytes are FrameBytes where they stand (borrowed, or its block's room
  // filled afterwards), and their length is its capture size; nothing is copied.
  tRawFrame(std::uint8_t* Storage, const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
            const tFileFrameLocation& FilePosition, std::span<const std::uint8_t> FrameBytes, bool DoNotInitRawBuffer,
            std::int32_t OffsetMinutes, bool HasOffset, bool InPlace = false);
  static std::unique_ptr<tRawFrame> MakeBorrowing(const tTimingDetails& TimeDetails, const tWireDetails& WireDetails,
                                                  const tFileFrameLocation& FilePosition,
                                                  std::span<const std::uint8_t> FrameBytes, tSharedBytes&& Holder,
                                                  std::int32_t OffsetMinutes, bool HasOffset);
  void SetTiming(const tTimingDetails& TimeDetails) noexcept;
  // View's constructor.
  tRawFrame(const tRawFrame& Model, std::span<const std::uint8_t> Bytes, std::uint32_t WireSize, bool WithComments);
  friend void FreeFrames(std::vector<std::unique_ptr<tRawFrame>>& Frames) noexcept;

  std::int32_t iOriginalTracefileIndex_ = 0;
  std::uint64_t iFileFrameIndex_ = 0;
  std::int64_t iFileOffset_ = 0;
  bool priv_donotinitrawbuffer_ = false;
  Guid priv_InterfaceLinkID_{};
  std::string priv_filterlabel_;
  std::int32_t iTracefileIndex_ = 0;
  std::uint32_t lwLinkType_ = 0;
  std::uint32_t wCaptureSize_ = 0;
  std::uint32_t wWireSize_ = 0;
  std::int64_t i64Ticks_ = 0;
  std::uint8_t bBufferFlags_ = 0;
  tFrameTimeStamp FrameTimestamp_{};
  std::optional<std::int32_t> UTCOffsetMinutes_;
  std::uint32_t InterfaceIndex_ = 0;
  tFrameFlags priv_FrameFlags_{};
  std::uint64_t iDropped_ = 0;
  tTracefileFrameType FrameType_ = tftUnknown;
  std::uint8_t* pFrameData_ = nullptr;
  bool ownsFrameData_ = false;  // a block of its own, not inside the frame's block
  bool view_ = false;           // the bytes are a view's maker's, never written
  tSharedBytes borrowed_;       // the block the bytes are borrowed from, if they are
  bool bytesFromCache_ = false;  // a block of its own from the frame-block cache (OwnBytes)
  mutable tMD5HashString prot_MD5Hash_;
  std::vector<std::string> priv_commentlist_;
};

// Frees the frames of Frames in order (null entries are skipped) and empties it, keeping its
// room. The objects of the frames a few places ahead are fetched into the processor's cache
// first: frames that come back to be freed long after they were made (a batch written on
// another thread) would otherwise each wait for memory. Neighbouring frames that borrow from
// one block give their references back in one step.
void FreeFrames(std::vector<std::unique_ptr<tRawFrame>>& Frames) noexcept;

}  // namespace vvd
