#pragma once
// The rows of the "PCAPng Structure" page, without widgets: a "General" group with the file's
// facts and a "Block Chain Structure" group with one row per section and, below it, one row
// per block (or run of packet blocks) with the block's fields as child rows.
#include <cstdint>
#include <string>
#include <vector>

#include "base/frame_time_stamp.h"
#include "loader/pcapng_format.h"

namespace vvd {
class tTracefileEntry;
}

namespace vvd::desktop {

struct DetailNode {
  std::string Name;
  std::string Value;
  bool Expanded = false;
  std::vector<DetailNode> Children;
};

// What the structure page shows of a file, as the entry holds it.
struct PcapngStructureFacts {
  std::string FilePath;
  std::string FileName;
  std::int64_t FileSize = 0;
  std::int32_t SectionCount = 0;
  std::uint64_t FrameCount = 0;
  tFrameTimeStamp FirstFrame{};
  std::int32_t InterfaceCount = 0;
  tBlockChain Chain;
};
// The entry's facts (no file access beyond what FirstFrameTimestamp may read once).
PcapngStructureFacts PcapngStructureFactsOf(tTracefileEntry& entry);

// The two root rows, "General" and "Block Chain Structure". Blocks that come before the
// first section header hang directly under "Block Chain Structure".
std::vector<DetailNode> BuildPcapngStructure(const PcapngStructureFacts& facts);

// "0x" + upper-case hexadecimal, at least `width` digits (0: no leading zeros).
std::string HexText(std::uint64_t value, int width = 0);
// The unit after the "Timestamp Resolution" value: "(Seconds)", "(Milliseconds)",
// "(Microseconds)", "(Nanoseconds)", else "(10^-n Seconds)", or "(2^-n Seconds)" when the
// high bit marks a binary resolution.
std::string TimestampResolutionUnit(std::uint8_t resolution);

}  // namespace vvd::desktop
