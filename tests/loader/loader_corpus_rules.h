#pragma once
// What the loaders' corpus tests expect of a capture, from the capture's own bytes, never from its
// name or folder: the corpus tests run on any captures (loader_corpus_rules_test.cpp feeds these
// rules made-up headers).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vvd::test {

// The first bytes of a file (fewer when it is shorter).
inline std::string FileHead(const std::filesystem::path& path, std::size_t bytes) {
  std::string head(bytes, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// A Sniffer CAP file begins "XCP\0" and its version text ("002.001"); nullopt for a file that is
// none, else the digit of the major version (-1 where that byte is no digit). Only version 2 is
// read; every other version is refused by design.
inline std::optional<int> SnifferCapMajorVersion(std::string_view head) {
  if (head.size() < 4 || head.substr(0, 4) != std::string_view("XCP\0", 4)) return std::nullopt;
  if (head.size() < 7 || head[6] < '0' || head[6] > '9') return -1;
  return head[6] - '0';
}

// A DOS Sniffer ENC file begins with its 17-byte signature and a version record (6 bytes of record
// header, then major and minor version, the DOS start time and date). nullopt for a file that is
// none or too short to say, else whether the start date and time are a real moment: a header
// without one (a date of 0, say) reads with a warning.
inline std::optional<bool> EncStartIsValid(std::string_view head) {
  constexpr std::string_view kSignature("TRSNIFF data    \x1a", 17);
  constexpr std::size_t kTime = 17 + 6 + 4;
  if (head.size() < kTime + 4 || head.substr(0, kSignature.size()) != kSignature) return std::nullopt;
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(head[at]) | static_cast<std::uint8_t>(head[at + 1]) << 8);
  };
  const unsigned time = u16(kTime);
  const unsigned date = u16(kTime + 2);
  const std::chrono::year_month_day day{std::chrono::year{static_cast<int>(date >> 9) + 1980},
                                        std::chrono::month{(date >> 5) & 0x0F}, std::chrono::day{date & 0x1F}};
  return day.ok() && (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) * 2 < 60;
}

// ---- PCAP --------------------------------------------------------------------------------------

// What a PCAP file's header says: byte order, version, the link-type field (whole, flags
// included) and the size of a record header. nullopt for a file that is no PCAP file or is cut
// inside its header.
struct PcapHeaderFields {
  bool big = false;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint32_t linkField = 0;
  std::size_t recordHeader = 16;
  std::uint16_t linkType() const { return static_cast<std::uint16_t>(linkField & 0xFFFFu); }
};

inline std::uint32_t FileU32(std::string_view bytes, std::size_t at, bool big) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(big ? i : 3 - i)]);
  return value;
}

inline std::optional<PcapHeaderFields> ReadPcapHeader(std::string_view head) {
  if (head.size() < 24) return std::nullopt;
  const std::uint32_t magic = FileU32(head, 0, false);
  PcapHeaderFields fields;
  switch (magic) {
    case 0xA1B2C3D4u: case 0xA1B23C4Du: break;
    case 0xD4C3B2A1u: case 0x4D3CB2A1u: fields.big = true; break;
    case 0xA1B2CD34u: fields.recordHeader = 24; break;
    case 0x34CDB2A1u: fields.big = true; fields.recordHeader = 24; break;
    default: return std::nullopt;
  }
  const auto u16 = [&](std::size_t at) {
    const auto a = static_cast<std::uint8_t>(head[at]), b = static_cast<std::uint8_t>(head[at + 1]);
    return static_cast<std::uint16_t>(fields.big ? a << 8 | b : b << 8 | a);
  };
  fields.major = u16(4);
  fields.minor = u16(6);
  fields.linkField = FileU32(head, 20, fields.big);
  return fields;
}

// Link types whose records tshark reads with a pseudo-header of its own taken off the front of
// each frame, so that its lengths are not the records' (we keep the frame's bytes): SunATM, a
// 4-byte ATM pseudo-header (LinkTypesTsharkReadsWithAPseudoHeader shows it on a made-up file).
inline constexpr std::uint16_t kLinkTypesReadWithAPseudoHeader[] = {123};

// A link type tshark reads as the records' bytes, with nothing taken off: LINKTYPE_USER0.
inline constexpr std::uint16_t kPlainLinkType = 147;

// Whether tshark's frames of a PCAP file are no account of its records' bytes: its link type is
// one tshark reads with a pseudo-header (above), or tshark said it does not read that link type
// (its messages, expected/<path>.err: "network type N unknown or unsupported" for the header's
// link type or whole field N)
// and read no frame. Such a file's records are judged by tshark's reading of PlainLinkTypeCopy.
inline bool TsharkReadsNotTheRecordsBytes(const PcapHeaderFields& header, std::string_view tsharkMessages,
                                          std::size_t tsharkFrames) {
  for (const std::uint16_t type : kLinkTypesReadWithAPseudoHeader)
    if (header.linkType() == type) return true;
  // tshark names the whole field where bits above the link type are set.
  for (const std::uint32_t named : {std::uint32_t{header.linkType()}, header.linkField}) {
    const std::string unknown = "(pcap: network type " + std::to_string(named) + " unknown or unsupported)";
    if (tsharkFrames == 0 && tsharkMessages.find(unknown) != std::string_view::npos) return true;
  }
  return false;
}

// The bytes of a PCAP file with its link-type field set to kPlainLinkType (in the file's byte
// order, flags cleared), every record as it was.
inline std::string PlainLinkTypeCopy(std::string bytes, const PcapHeaderFields& header) {
  for (int i = 0; i < 4; ++i) {
    const unsigned shift = static_cast<unsigned>(header.big ? 24 - 8 * i : 8 * i);
    bytes[20 + static_cast<std::size_t>(i)] = static_cast<char>((kPlainLinkType >> shift) & 0xFF);
  }
  return bytes;
}

// tshark shows an original length of 2^31 or more as 2^31 - 1 (its frame.len is a signed 32-bit
// number): a frame agrees on it where tshark shows that and ours is one of the record's two length
// fields (read from the file; which one holds the original length depends on the format's field
// order), at least that large.
inline constexpr std::uint32_t kTsharkLargestWire = 2'147'483'647;
inline bool LargeWireLengthAgrees(std::uint32_t ours, std::uint32_t theirs, std::uint32_t firstLength,
                                  std::uint32_t secondLength) {
  return theirs == kTsharkLargestWire && ours >= kTsharkLargestWire && (ours == firstLength || ours == secondLength);
}

// Whether tshark refused a PCAP file for its version as the reader does: a major version below 2,
// tshark's message "(pcap: major version N unsupported)" for the header's N, and no frame read.
inline bool TsharkRefusedTheVersion(const PcapHeaderFields& header, std::string_view tsharkMessages,
                                    std::size_t tsharkFrames) {
  const std::string refused = "(pcap: major version " + std::to_string(header.major) + " unsupported)";
  return header.major < 2 && tsharkFrames == 0 && tsharkMessages.find(refused) != std::string_view::npos;
}

// ---- PCAPng -------------------------------------------------------------------------------------

// The sections of a PCAPng file whose header gives a major version other than 1, as byte ranges
// (from a section header block to the next one or the end), found by a walk of the blocks that
// stops at the first block whose length does not fit. We step over such a section and read on;
// tshark stops at it. What lies after it is judged by tshark's reading of the file without them.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

inline std::vector<ByteRange> SectionsOfOtherVersions(std::string_view bytes) {
  std::vector<ByteRange> sections;
  bool big = false;
  bool inOther = false;
  std::size_t at = 0;
  for (; at + 12 <= bytes.size();) {
    const bool header = FileU32(bytes, at, false) == 0x0A0D0D0Au;
    if (header) {
      if (at + 16 > bytes.size()) break;
      big = FileU32(bytes, at + 8, false) == 0x4D3C2B1Au;
      if (inOther) sections.back().end = at;
      const auto a = static_cast<std::uint8_t>(bytes[at + 12]), b = static_cast<std::uint8_t>(bytes[at + 13]);
      const unsigned major = big ? static_cast<unsigned>(a << 8 | b) : static_cast<unsigned>(b << 8 | a);
      inOther = major != 1;
      if (inOther) sections.push_back({at, bytes.size()});
    }
    const std::uint32_t length = FileU32(bytes, at + 4, big);
    if (length < 12 || length > bytes.size() - at) break;
    at += length;
  }
  return sections;
}

// The bytes without those ranges.
inline std::string WithoutRanges(std::string_view bytes, const std::vector<ByteRange>& ranges) {
  std::string kept;
  std::size_t from = 0;
  for (const ByteRange& range : ranges) {
    kept.append(bytes.substr(from, range.begin - from));
    from = range.end;
  }
  kept.append(bytes.substr(std::min(from, bytes.size())));
  return kept;
}

// The kinds of the blocks of a PCAPng file that tshark lists as records, in file order: 'p' for
// packet blocks, 'c' for custom blocks (which it lists as records of their data and our reader
// steps over). A walk of its own, stopping at the first block whose length does not fit.
inline std::string PcapngRecordKinds(std::string_view bytes) {
  std::string kinds;
  bool big = false;
  for (std::size_t at = 0; at + 12 <= bytes.size();) {
    if (FileU32(bytes, at, false) == 0x0A0D0D0Au) big = FileU32(bytes, at + 8, false) == 0x4D3C2B1Au;
    const std::uint32_t type = FileU32(bytes, at, big);
    const std::uint32_t length = FileU32(bytes, at + 4, big);
    if (length < 12 || length > bytes.size() - at) break;
    if (type == 2 || type == 3 || type == 6) kinds += 'p';
    if (type == 0xBAD || type == 0x40000BAD) kinds += 'c';
    at += length;
  }
  return kinds;
}

}  // namespace vvd::test
