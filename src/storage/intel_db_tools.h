#pragma once
// Whether the intelligence database already describes a capture file: the file's "filelist"
// row is found by its name, rated field by field, and a fixed rule says whether what is stored
// for it may be reused. Also the reader of a file's general statistics.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base_records.h"
#include "base/date_time.h"
#include "base/frame_time_stamp.h"
#include "database/connection.h"

namespace vvd {

// Marks of tIntelDBFileStatus.Attributes.
inline constexpr std::uint8_t kFileStatusNotFound = 0x01;         // no row with the file name
inline constexpr std::uint8_t kFileStatusNameMatch = 0x02;        // a row with the file name exists
inline constexpr std::uint8_t kFileStatusWrongPath = 0x04;        // the row's folder differs (replaces 0x02)
inline constexpr std::uint8_t kFileStatusWrongFileDate = 0x08;    // the row's file date differs
inline constexpr std::uint8_t kFileStatusWrongSize = 0x10;        // the row's file size differs
inline constexpr std::uint8_t kFileStatusWrongFirstFrame = 0x20;  // the row's first-frame time differs
inline constexpr std::uint8_t kFileStatusWrongLastFrame = 0x40;   // the row's last-frame time differs
inline constexpr std::uint8_t kFileStatusNoLastFrame = 0x80;      // the row holds no last-frame time

struct tIntelDBFileStatus {
  std::int64_t DBIndex = 0;     // "id" of the rated "filelist" row, 0 when none
  std::uint8_t Attributes = 0;  // kFileStatus... marks

  bool has(std::uint8_t mark) const noexcept { return (Attributes & mark) != 0; }
  friend bool operator==(const tIntelDBFileStatus&, const tIntelDBFileStatus&) = default;
};

// The name a "filelist" row stores for a capture file: its name part (no folder) in lower case
// (A-Z folded). The folder ("filepath") is stored as the file system spells it, with its
// trailing "/".
std::string StoredFileName(std::string_view Filename);
// True when a row's stored name is the capture file's: its lower-case name, or the name as the
// file system spells it (rows written before names were stored in lower case).
bool StoredFileNameIsOf(std::string_view StoredName, std::string_view Filename);

// Finds the "filelist" rows whose name equals Filename's name part without regard to the case
// of A-Z and rates one of them against the file. Of several rows the one rated is, in this
// order: one of this file's name (StoredFileNameIsOf) in its folder, one of its name in another
// folder, one of another spelling in its folder, any; among rows of the same place a usable
// one (IntelDBFileStatusIsUsable) before the others, then one spelled exactly as the file,
// then the first. Rows written under the file's own spelling are found again. Two files of one
// folder whose names differ only in letter case share one row: the reuse rule keeps either
// from being served what was stored for the other.
tIntelDBFileStatus getIntelDBFileStatus(db::Connection& Database, std::string_view Filename, std::int64_t FileSize,
                                        DateTime FileDate, const tFrameTimeStamp& FirstFrameTime,
                                        const tFrameTimeStamp& LastFrameTime);

// The reuse rule: a row was found, its first-frame time agrees, and either it holds no
// last-frame time and the sizes agree, or its last-frame time agrees (or the file's own is
// unknown). Folder, file date and the case of the name play no part.
bool IntelDBFileStatusIsUsable(const tIntelDBFileStatus& Status) noexcept;

// Equal date-times and equal whole milliseconds of the nanoseconds.
bool SameTimeToMillisecond(const tFrameTimeStamp& A, const tFrameTimeStamp& B) noexcept;

// "DBIndex 3, Attributes (filename match, wrong size)".
std::string IntelDBFileStatusToText(const tIntelDBFileStatus& Status);

// The file's "filestatistics" row with its earliest and latest frame time ("filetimespan");
// initialised statistics when it has none. Without a span row (a database of before, or one
// that could not take the table) the span is the first and the last frame when the frames were
// in time order, and not known otherwise (TimeSpanKnown false).
tGeneralTraceStats ReadIntelDBFileStatistics(db::Connection& Database, std::int64_t FileID);

}  // namespace vvd
