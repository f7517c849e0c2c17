#include "loader/pcapng_format.h"

#include <limits>

#include "base/formatting.h"

namespace vvd {

std::string_view PCAPNGBlockTypeName(std::uint32_t type) noexcept {
  switch (type) {
    case kBlockSectionHeader: return "Section Header";
    case kBlockInterfaceDescription: return "Interface Description";
    case kBlockPacket: return "Packet (Deprecated)";
    case kBlockSimplePacket: return "Simple Packet";
    case kBlockNameResolution: return "Name Resolution";
    case kBlockInterfaceStatistics: return "Interface Statistics";
    case kBlockEnhancedPacket: return "Enhanced Packet";
    case kBlockIRIGTimestamp: return "IRIG Timestamp";
    case kBlockARINC429: return "ARICN 429 in AFDX";
    case kBlockHoneProcessEvent: return "HoneProject Process Event";
    case kBlockHoneConnectionEvent: return "HoneProject Connection Event";
    case kBlockSysdigMachineInfo: return "SysDig Machine Info";
    case kBlockSysdigProcessList: return "SysDig Process List";
    case kBlockSysdigFDList: return "SysDig FD List";
    case kBlockSysdigEvent: return "SysDig Event";
    case kBlockSysdigInterfaceList: return "SysDig Interface List";
    case kBlockSysdigUserList: return "SysDig User List";
    default: return "Unknown";
  }
}

std::string_view PCAPNGUncommonBlockTag(std::uint32_t type) noexcept {
  switch (type) {
    case kBlockIRIGTimestamp: return "IRIG_TIMESTAMP";
    case kBlockARINC429: return "ARINC_429_IN_AFDX";
    case kBlockHoneProcessEvent: return "HONE_PROCESS_EVENT";
    case kBlockHoneConnectionEvent: return "HONE_CONNECTION_EVENT";
    case kBlockSysdigMachineInfo: return "BLOCKTYPE_SYSDIG_MACHINE_INFO";
    case kBlockSysdigProcessList: return "BLOCKTYPE_SYSDIG_PROCESS_LIST";
    case kBlockSysdigFDList: return "BLOCKTYPE_SYSDIG_FD_LIST";
    case kBlockSysdigEvent: return "BLOCKTYPE_SYSDIG_EVENT";
    case kBlockSysdigInterfaceList: return "BLOCKTYPE_SYSDIG_INTERFACE_LIST";
    case kBlockSysdigUserList: return "BLOCKTYPE_SYSDIG_USER_LIST";
    case kBlockSystemdJournal: return "SYSTEMD_JOURNAL_EXPORT";
    case kBlockDecryptionSecrets: return "DECRYPTION_SECRETS";
    case kBlockCustomCopiable: return "CUSTOM_BLOCK";
    case kBlockCustomNotCopiable: return "CUSTOM_BLOCK_NOCOPY";
    default: return {};
  }
}

tPCAPNGBlockFault LocateBlock(std::span<const std::uint8_t> file, std::uint64_t offset, bool bigEndian,
                              tPCAPNGBlock& block) noexcept {
  block = tPCAPNGBlock{};
  block.offset = offset;
  block.bigEndian = bigEndian;
  ByteCursor cursor(file);
  if (!cursor.seek(offset) || !cursor.has(8)) return bfHeaderPastEnd;
  // The type reads the same in both byte orders for a section header.
  block.type = cursor.u32(bigEndian);
  std::uint32_t minimum = kMinBlockLength;
  if (block.type == kBlockSectionHeader) {
    minimum = kMinSectionHeaderLength;
    if (cursor.has(8)) {
      ByteCursor magic = cursor;
      magic.skip(4);
      const std::uint32_t value = magic.u32le();
      if (value == kByteOrderMagic) block.bigEndian = false;
      else if (value == kByteOrderMagicSwapped) block.bigEndian = true;
    }
  }
  block.totalLength = cursor.u32(block.bigEndian);
  if (block.totalLength < minimum) return bfLengthTooSmall;
  if (block.totalLength % 4 != 0) return bfLengthUnaligned;
  // Compare with what remains: offset + length could wrap.
  if (block.totalLength > file.size() - offset) return bfLengthPastEnd;
  cursor.seek(offset + block.totalLength - 4);
  const std::uint32_t trailer = cursor.u32(block.bigEndian);
  if (trailer != block.totalLength) return bfTrailerMismatch;
  block.body = file.subspan(static_cast<std::size_t>(offset + 8), block.totalLength - kMinBlockLength);
  return bfNone;
}

std::string DescribeBlockFault(tPCAPNGBlockFault fault, const tPCAPNGBlock& block, std::uint64_t fileSize) {
  std::string text;
  switch (fault) {
    case bfNone: return "block is intact";
    case bfHeaderPastEnd:
      text = "block header cut short at offset ";
      text += FormatThousands(block.offset);
      return text;
    case bfLengthTooSmall: text = "block length too small: "; break;
    case bfLengthUnaligned: text = "block length not a multiple of 4: "; break;
    case bfLengthPastEnd: text = "block reaches past the end of the file: "; break;
    case bfTrailerMismatch: text = "trailing block length differs: "; break;
  }
  text += "type $";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(block.type >> shift) & 0xF]);
  text += ", length ";
  text += FormatThousands(static_cast<std::uint64_t>(block.totalLength));
  text += " at offset ";
  text += FormatThousands(block.offset);
  if (fault == bfLengthPastEnd) {
    text += ", file size ";
    text += FormatThousands(fileSize);
  }
  return text;
}

bool tPCAPNGOptionReader::next(tPCAPNGOption& option) noexcept {
  if (done_) return false;
  if (cursor_.remaining() < 4) {
    // An area without end marker simply ends (common and harmless).
    done_ = true;
    return false;
  }
  const std::uint16_t code = cursor_.u16(bigEndian_);
  const std::uint16_t length = cursor_.u16(bigEndian_);
  if (code == kOptEndOfOptions) {
    done_ = true;
    return false;
  }
  if (length > cursor_.remaining()) {
    done_ = true;
    damaged_ = true;
    damagedCode_ = code;
    return false;
  }
  option.code = code;
  option.value = cursor_.bytes(length);
  // The padding may be missing after the last option of an area.
  const std::uint64_t padding = (4u - length % 4u) % 4u;
  if (!cursor_.skip(padding < cursor_.remaining() ? padding : cursor_.remaining())) done_ = true;
  return true;
}

std::string ValidUTF8(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;        // no overlong forms
      else if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    std::size_t valid = 0;
    if (length && size - i >= length) {
      valid = 1;
      for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t byte = bytes[i + k];
        const std::uint8_t min = k == 1 ? low : std::uint8_t{0x80};
        const std::uint8_t max = k == 1 ? high : std::uint8_t{0xBF};
        if (byte < min || byte > max) break;
        ++valid;
      }
    }
    if (length && valid == length) {
      text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
      i += length;
    } else {
      text.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return text;
}

std::string OptionText(std::span<const std::uint8_t> value) {
  std::size_t length = 0;
  while (length < value.size() && value[length] != 0) ++length;
  return ValidUTF8(value.first(length));
}

std::optional<std::uint8_t> OptionU8(std::span<const std::uint8_t> value) noexcept {
  if (value.empty()) return std::nullopt;
  return value[0];
}

std::optional<std::uint32_t> OptionU32(std::span<const std::uint8_t> value, bool bigEndian) noexcept {
  if (value.size() != 4) return std::nullopt;
  ByteCursor cursor(value);
  return cursor.u32(bigEndian);
}

std::optional<std::uint64_t> OptionU64(std::span<const std::uint8_t> value, bool bigEndian) noexcept {
  if (value.size() != 8) return std::nullopt;
  ByteCursor cursor(value);
  return cursor.u64(bigEndian);
}

std::optional<std::uint64_t> OptionTimestamp(std::span<const std::uint8_t> value, bool bigEndian) noexcept {
  if (value.size() != 8) return std::nullopt;
  ByteCursor cursor(value);
  const std::uint64_t high = cursor.u32(bigEndian);
  const std::uint64_t low = cursor.u32(bigEndian);
  return high << 32 | low;
}

bool IsValidTimestampResolution(std::uint8_t resolution) noexcept {
  if (resolution & 0x80) return (resolution & 0x7F) <= 63;
  return resolution <= 19;
}

bool ConvertPCAPNGTimestamp(std::uint64_t timestamp, std::uint8_t resolution, std::int64_t offsetSeconds,
                            tPCAPNGTime& result) noexcept {
  __extension__ using u128 = unsigned __int128;
  if (!IsValidTimestampResolution(resolution)) return false;
  std::uint64_t seconds = 0;
  std::uint64_t nanoseconds = 0;
  if (resolution & 0x80) {
    const unsigned power = resolution & 0x7Fu;
    seconds = power == 0 ? timestamp : timestamp >> power;
    const std::uint64_t fraction = power == 0 ? 0 : timestamp & ((std::uint64_t{1} << power) - 1);
    nanoseconds = static_cast<std::uint64_t>((static_cast<u128>(fraction) * 1'000'000'000u) >> power);
  } else if (resolution == 6) {
    // Microseconds and nanoseconds, the usual resolutions: constant divisions.
    seconds = timestamp / 1'000'000;
    nanoseconds = timestamp % 1'000'000 * 1'000;
  } else if (resolution == 9) {
    seconds = timestamp / 1'000'000'000;
    nanoseconds = timestamp % 1'000'000'000;
  } else {
    std::uint64_t unit = 1;
    for (unsigned i = 0; i < resolution; ++i) unit *= 10;
    seconds = timestamp / unit;
    const std::uint64_t fraction = timestamp % unit;
    if (resolution <= 9) {
      std::uint64_t scale = 1;
      for (unsigned i = resolution; i < 9; ++i) scale *= 10;
      nanoseconds = fraction * scale;
    } else {
      std::uint64_t scale = 1;
      for (unsigned i = 9; i < resolution; ++i) scale *= 10;
      nanoseconds = fraction / scale;
    }
  }
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  std::int64_t shifted = 0;
  if (__builtin_add_overflow(static_cast<std::int64_t>(seconds), offsetSeconds, &shifted)) return false;
  result.seconds = shifted;
  result.nanoseconds = static_cast<std::uint32_t>(nanoseconds);
  return true;
}

}  // namespace vvd
