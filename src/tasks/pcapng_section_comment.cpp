#include "tasks/pcapng_section_comment.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/byte_cursor.h"
#include "loader/pcapng_format.h"
#include "loader/pcapng_option_text.h"
#include "platform/read_only_file.h"

namespace vvd {

namespace {

// Type, length, byte-order magic, version, section length; the closing length.
constexpr std::size_t kFixedPart = 24;
constexpr std::size_t kClosingLength = 4;
// A section header this program writes is far smaller; a larger one is not read.
constexpr std::uint32_t kLargestHeader = 16u << 20;

// Appends words in the file's byte order.
struct OrderedBytes {
  bool bigEndian = false;
  std::string bytes;
  void u16(std::uint16_t value) {
    const char hi = static_cast<char>(value >> 8), lo = static_cast<char>(value & 0xFF);
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(bigEndian ? value >> 16 : value & 0xFFFF));
    u16(static_cast<std::uint16_t>(bigEndian ? value & 0xFFFF : value >> 16));
  }
};

}  // namespace

std::string FittedSectionComment(std::string_view Text) { return FitText(Text, kCutCommentMarker).Joined(); }

std::string SectionCommentWithRecord(std::string_view Input, std::string_view Record) {
  constexpr std::string_view kLineBreak = "\r\n";
  if (Input.empty()) return FittedSectionComment(Record);
  std::string whole;
  whole.reserve(Input.size() + kLineBreak.size() + Record.size());
  whole.append(Input).append(kLineBreak).append(Record);
  if (whole.size() <= kMaxOptionValueLength) return whole;
  // The input's part gives way: it ends with the marker's line, the record follows whole.
  const std::size_t tail = kCutCommentMarker.size() + kLineBreak.size() + Record.size();
  if (tail >= kMaxOptionValueLength) return FittedSectionComment(whole);
  std::string text(CutAtUTF8Boundary(Input, kMaxOptionValueLength - tail));
  text.append(kCutCommentMarker).append(kLineBreak).append(Record);
  return text;
}

int ReplaceSectionComments(const std::string& Path, const std::vector<std::string>& Comments,
                           const platform::tFileHeadRewrite& How) {
  platform::ReadOnlyFile file;
  if (file.open(Path) != platform::ReadOnlyFile::OpenResult::Opened)
    return file.systemError() != 0 ? file.systemError() : EINVAL;
  std::uint8_t start[12] = {};
  if (file.readAt(0, start) != static_cast<std::int64_t>(sizeof start)) return EINVAL;
  ByteCursor probe(start, sizeof start);
  if (probe.u32le() != kBlockSectionHeader) return EINVAL;
  probe.skip(4);
  const std::uint32_t magic = probe.u32le();
  const bool bigEndian = magic != kByteOrderMagic;
  if (bigEndian && magic != kByteOrderMagicSwapped) return EINVAL;
  probe.seek(4);
  const std::uint32_t length = bigEndian ? probe.u32be() : probe.u32le();
  if (length < kFixedPart + kClosingLength || length % 4 != 0 || length > kLargestHeader || length > file.size())
    return EINVAL;
  std::vector<std::uint8_t> block(length);
  if (file.readAt(0, block) != static_cast<std::int64_t>(length)) return EINVAL;
  file.close();

  OrderedBytes out{bigEndian, std::string(reinterpret_cast<const char*>(block.data()), kFixedPart)};
  ByteCursor options(std::span<const std::uint8_t>(block).subspan(kFixedPart, length - kFixedPart - kClosingLength));
  const auto word = [bigEndian](ByteCursor& cursor) { return bigEndian ? cursor.u16be() : cursor.u16le(); };
  std::size_t comment = 0;
  while (options.remaining() >= 4) {
    const std::uint16_t code = word(options);
    const std::uint16_t size = word(options);
    const std::span<const std::uint8_t> value = options.bytes(size);
    options.skip((4u - size % 4u) % 4u);
    if (!options.ok()) return EINVAL;
    std::string text(reinterpret_cast<const char*>(value.data()), value.size());
    if (code == kOptComment) {
      if (comment >= Comments.size()) return EINVAL;
      text = FittedSectionComment(Comments[comment++]);
    }
    out.u16(code);
    out.u16(static_cast<std::uint16_t>(text.size()));
    out.bytes += text;
    out.bytes.append((4 - text.size() % 4) % 4, '\0');
    if (code == kOptEndOfOptions) break;
  }
  if (comment != Comments.size()) return EINVAL;
  const std::uint32_t newLength = static_cast<std::uint32_t>(out.bytes.size() + kClosingLength);
  out.u32(newLength);
  // The length at the block's start, in the same order.
  OrderedBytes head{bigEndian, {}};
  head.u32(newLength);
  out.bytes.replace(4, 4, head.bytes);
  return platform::ReplaceFileHead(Path, length, out.bytes, How);
}

}  // namespace vvd
