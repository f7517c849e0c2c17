#pragma once
// Plain value records that travel with frames: the PCAPng packet-flags word, what a loader
// hands to a new raw frame (timing and wire details), where a frame lives in a file set, the
// per-file statistics, the EUI-64 value and the update-check version record.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "base/date_time.h"
#include "base/frame_time_stamp.h"

namespace vvd {

// A 128-bit identifier (GUID) as 16 bytes in their text order; all zero when not set.
struct Guid {
  std::array<std::uint8_t, 16> bytes{};

  bool isZero() const noexcept {
    for (auto b : bytes)
      if (b != 0) return false;
    return true;
  }
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

// "{00112233-4455-6677-8899-AABBCCDDEEFF}": the 16 bytes in order as upper-case hexadecimal
// digits in groups of 8, 4, 4, 4 and 12, in braces.
std::string GuidToText(const Guid& value);
// Reads that form (digits of either case; braces and dashes required); false and value
// unchanged for any other text.
bool TextToGuid(std::string_view text, Guid& value) noexcept;

// The PCAPng enhanced-packet flags word: bits 0-1 direction, 2-4 reception type, 5-8 FCS
// length, 24-31 link-layer errors.
struct tFrameFlags {
  std::uint32_t Value = 0;
  bool Present = false;  // whether the frame carries the word

  // 1 inbound, 2 outbound, 0 and 3 unknown.
  tPacketDirection GetPacketDirection() const noexcept;
  // 1 unicast, 2 multicast, 3 broadcast, 4 promiscuous, others not specified.
  tPacketReceptionType GetReceptionType() const noexcept;
  std::uint32_t GetFCSLength() const noexcept { return (Value >> 5) & 0x0Fu; }
  // The members whose bit is set (efCollision and efUnknown have none).
  tErrorFlagsSet GetErrorFlags() const noexcept;
  // Clears bits 0-1, sets 1 inbound or 2 outbound; marks the word present.
  void SetPacketDirection(tPacketDirection Direction) noexcept;
  // Sets the bit of each member (members without a bit set nothing); clears none; marks the
  // word present.
  void SetErrorFlags(tErrorFlagsSet FlagSet) noexcept;

  friend constexpr bool operator==(const tFrameFlags&, const tFrameFlags&) = default;
};

// A frame's time as a loader computed it: the raw frame takes the calendar date of
// AbsoluteTime and the time of day from TraceTicks (microseconds since that date's midnight);
// NanoTicks is the part below the microsecond.
struct tTimingDetails {
  DateTime AbsoluteTime{};
  std::int64_t TraceTicks = 0;
  std::uint16_t NanoTicks = 0;

  void initialize() noexcept { *this = tTimingDetails{}; }
};

// A frame's capture details as a loader read them.
struct tWireDetails {
  std::uint32_t LinkType = 1;  // 1 = Ethernet
  std::uint32_t WireSize = 0;
  std::uint32_t CaptureSize = 0;
  std::uint32_t InterfaceID = 0;
  Guid LinkID{};
  std::uint64_t Dropped = 0;
  tFrameFlags FrameFlags{};
  tTracefileFrameType FrameType = tftUnknown;

  // Link type 1, sizes, interface and drop count 0, flags 0 and not present, frame type
  // unknown; LinkID stays as it was.
  void initialize() noexcept;
};

// Where a frame lives in a file set. Ordered by FileIndex, then FileFrameIndex; FileOffset
// takes no part in comparisons.
struct tFileFrameLocation {
  std::int32_t FileIndex = 0;
  std::int64_t FileFrameIndex = 0;
  std::int64_t FileOffset = 0;

  void initialize() noexcept { *this = tFileFrameLocation{}; }
  void initialize(std::int32_t Index, std::int64_t FrameID, std::int64_t Offset) noexcept {
    FileIndex = Index;
    FileFrameIndex = FrameID;
    FileOffset = Offset;
  }
  // A lower file index takes all three values; the same file index with a lower frame index
  // takes the frame index and the offset; otherwise nothing changes.
  void UpdateIfLower(std::int32_t NewFileIndex, std::int64_t NewFrameIndex, std::int64_t NewFileOffset) noexcept;
  void UpdateIfLower(const tFileFrameLocation& Location) noexcept {
    UpdateIfLower(Location.FileIndex, Location.FileFrameIndex, Location.FileOffset);
  }
  // The mirror image: takes the new values when they lie later.
  void UpdateIfHigher(std::int32_t NewFileIndex, std::int64_t NewFrameIndex, std::int64_t NewFileOffset) noexcept;
  void UpdateIfHigher(const tFileFrameLocation& Location) noexcept {
    UpdateIfHigher(Location.FileIndex, Location.FileFrameIndex, Location.FileOffset);
  }
  bool isZero() const noexcept { return FileIndex == 0 && FileFrameIndex == 0 && FileOffset == 0; }
  // "1:250:40960": the three fields in decimal joined by ":".
  std::string toString() const;
  std::string DictionaryKey() const { return toString(); }

  friend constexpr bool operator==(const tFileFrameLocation& a, const tFileFrameLocation& b) noexcept {
    return a.FileIndex == b.FileIndex && a.FileFrameIndex == b.FileFrameIndex;
  }
  friend constexpr std::strong_ordering operator<=>(const tFileFrameLocation& a,
                                                     const tFileFrameLocation& b) noexcept {
    if (a.FileIndex != b.FileIndex) return a.FileIndex <=> b.FileIndex;
    return a.FileFrameIndex <=> b.FileFrameIndex;
  }
};

// Per-file statistics, accumulated by the loaders.
struct tGeneralTraceStats {
  static constexpr std::int32_t kInitialMinFrameSize = 10'000;

  tFrameTimeStamp FirstFrameTime{};
  std::uint64_t FirstFrameOffset = 0;
  tFrameTimeStamp LastFrameTime{};
  std::uint64_t LastFrameOffset = 0;
  std::int32_t MinFrameSize = kInitialMinFrameSize;
  std::int32_t MaxFrameSize = 0;
  std::int32_t AverageFrameSize = 0;
  std::int32_t FrameCount = 0;
  std::int64_t TotalFrameBytes = 0;
  std::int64_t TotalWireBytes = 0;
  bool isSliced = false;
  bool SliceSizeConstant = true;
  std::int32_t SliceSize = 0;
  bool TimeOrderCorrect = true;
  std::int32_t OutOfTimeFrames = 0;
  // The earliest and the latest frame time, whatever the order of the frames (sections of a
  // PCAPng file may come in any order): the capture lasts from one to the other. Frames
  // without a time (0) are left out. Known (TimeSpanKnown) once every frame was seen, or when
  // the database kept them; the first and last frame above are the file's first and last.
  tFrameTimeStamp EarliestFrameTime{};
  tFrameTimeStamp LatestFrameTime{};
  bool TimeSpanKnown = false;

  void initialize() noexcept { *this = tGeneralTraceStats{}; }
  // Minimum and maximum follow the frame size; the first frame of a file sets both, so a file
  // whose frames are all larger than 10,000 bytes reports its real minimum (an empty file
  // keeps 10,000).
  void UpdateFrameSizes(std::int32_t FrameSize, bool FirstFrame) noexcept;
};

// An EUI-64 value.
using tEUIBytes = std::array<std::uint8_t, 8>;
struct tEUIAddress {
  tEUIBytes RangeBytes{};

  // The eight bytes as two upper-case hex digits each, joined by Separator.
  std::string asString(std::string_view Separator) const;
  // Fields 1 to 8 of Address split at separator, each read as a decimal number or as hex after
  // "$"; the low byte of each is stored. A field that does not convert throws ConversionError
  // and changes nothing.
  void setfromString(std::string_view Address, std::string_view separator);

  friend constexpr bool operator==(const tEUIAddress&, const tEUIAddress&) = default;
};

// The result of the update check.
struct tVersionStruct {
  std::string version;
  std::string changelog;
  DateTime builddate{};  // 1970-01-01 00:00:00 after initialize
  tVersionStatus status = vsOkay;
  std::string content;

  void initialize() { *this = tVersionStruct{}; }
};

}  // namespace vvd
