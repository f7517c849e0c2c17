#pragma once
// Whether a recorded PCAPng structure (a structure scan's result, possibly kept in an
// intelligence database since) still describes the file: its sections, as the section header
// blocks of the block chain name them, are SectionCount many, the first starts at offset 0,
// each starts where the one before ended, each starts with a section header block (its type and
// the byte-order magic recorded) at its offset, none reaches past the file's end, and the last ends where
// the recorded blocks end. A structure read whole from the file also ends at the file's end;
// one whose scan stopped at a cut or damaged block ends before it, where that block starts.
#include <cstdint>
#include <string>

#include "loader/pcapng_format.h"
#include "platform/read_only_file.h"

namespace vvd {

enum class tStructureEnd : std::uint8_t {
  seFileEnd,       // the sections reach the file's last byte
  seRecordedEnd,   // the sections reach the last recorded block (the scan may have stopped early)
};
using enum tStructureEnd;

// Empty when the structure describes File, open for reading (the file the caller goes on to
// read); otherwise what does not fit, as a text such as "no section header block at offset
// 1,024". A file that is not open or cannot be read does not fit.
std::string PCAPngStructureMismatch(const platform::ReadOnlyFile& File, const tPCAPNGStatistic& Structure,
                                    tStructureEnd End);

}  // namespace vvd
