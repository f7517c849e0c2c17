#include "loader/pcapng_structure_check.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/formatting.h"
#include "platform/read_only_file.h"

namespace vvd {

namespace {

// A section header block's type, block length and byte-order magic.
constexpr std::size_t kSectionHeaderStart = 12;

// Whether a section header block with the recorded byte-order magic (as stored, the first byte
// lowest; one readers skip the section of, too) starts at the offset. A record without a magic
// takes either byte order.
bool SectionHeaderAt(const platform::ReadOnlyFile& file, std::int64_t offset, std::uint32_t recordedMagic) {
  std::array<std::uint8_t, kSectionHeaderStart> header{};
  if (file.readAt(static_cast<std::uint64_t>(offset), header) != static_cast<std::int64_t>(header.size())) return false;
  if (header[0] != 0x0A || header[1] != 0x0D || header[2] != 0x0D || header[3] != 0x0A) return false;
  const std::uint32_t magic = std::uint32_t{header[8]} | std::uint32_t{header[9]} << 8 | std::uint32_t{header[10]} << 16 |
                              std::uint32_t{header[11]} << 24;
  if (recordedMagic != 0) return magic == recordedMagic;
  return magic == 0x1A2B3C4Du || magic == 0x4D3C2B1Au;
}

std::string At(std::int64_t offset) { return FormatThousands(offset); }

}  // namespace

std::string PCAPngStructureMismatch(const platform::ReadOnlyFile& file, const tPCAPNGStatistic& Structure,
                                    tStructureEnd End) {
  std::vector<const tBlockChainEntry*> sections;
  std::int64_t recordedEnd = -1;  // the last byte of the last recorded block
  for (const tBlockChainEntry& entry : Structure.BlockChain) {
    if (static_cast<std::uint32_t>(entry.BlockTypeID) == kBlockSectionHeader) sections.push_back(&entry);
    recordedEnd = std::max(recordedEnd, entry.LastBlockEndOffset);
  }
  if (static_cast<std::int64_t>(sections.size()) != Structure.SectionCount)
    return std::to_string(Structure.SectionCount) + " sections recorded, " + std::to_string(sections.size()) +
           " section header blocks";
  if (sections.empty()) return {};

  if (!file.isOpen()) return "the file cannot be read";
  const auto fileSize = static_cast<std::int64_t>(file.size());
  std::int64_t expected = 0;  // where the next section starts
  for (const tBlockChainEntry* section : sections) {
    const std::int64_t start = section->SectionStartOffset;
    const std::int64_t end = section->SectionEndOffset;
    if (start != expected)
      return "a section starts at offset " + At(start) + " where " + (expected == 0 ? "the file starts" : "one ended at " + At(expected));
    if (end < start || end - start + 1 < std::int64_t{kMinSectionHeaderLength} || end >= fileSize)
      return "section offsets " + At(start) + " to " + At(end) + " do not fit the file size " + At(fileSize);
    if (!SectionHeaderAt(file, start, section->SHBByteOrderMagic)) return "no section header block at offset " + At(start);
    expected = end + 1;
  }
  if (expected != recordedEnd + 1)
    return "the sections end at offset " + At(expected) + ", the recorded blocks at " + At(recordedEnd + 1);
  if (End == seFileEnd && expected != fileSize)
    return "the sections end at offset " + At(expected) + " of a file of " + At(fileSize) + " bytes";
  return {};
}

}  // namespace vvd
