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

// Finds the "filelist" rows whose name equals Filename's name part without regard to the case
// of A-Z and rates one of them against the file. Names and folders are stored as the file
// system spells them; of several rows the one with the same name and folder in the same case
// is rated, else the first with the same name in the same case, else the first with the same
// folder, else the first.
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

// The file's "filestatistics" row; initialised statistics when it has none.
tGeneralTraceStats ReadIntelDBFileStatistics(db::Connection& Database, std::int64_t FileID);

}  // namespace vvd
