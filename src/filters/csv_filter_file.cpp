#include "filters/csv_filter_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/general_helpers.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "platform/read_only_file.h"

namespace vvd {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A line longer than this cannot be a filter line (its fields are addresses, ports and a
// protocol); it is skipped without being held, so a file without line breaks does not fill
// the memory.
constexpr std::size_t kMaxLineBytes = 1 << 20;
constexpr std::size_t kReadChunkBytes = 256 * 1024;

// At most five fields are ever needed; a sixth means "too many".
struct tFields {
  std::array<std::string_view, 6> Field;
  std::size_t Count = 0;
};

// The fields of a line split at the separator, as they stand; no field for an empty line, one
// for an empty separator.
tFields SplitFields(std::string_view line, std::string_view separator) noexcept {
  tFields fields;
  if (line.empty()) return fields;
  if (separator.empty()) {
    fields.Field[0] = line;
    fields.Count = 1;
    return fields;
  }
  std::size_t start = 0;
  while (fields.Count < fields.Field.size()) {
    const std::size_t found = line.find(separator, start);
    if (found == std::string_view::npos) {
      fields.Field[fields.Count++] = line.substr(start);
      break;
    }
    fields.Field[fields.Count++] = line.substr(start, found - start);
    start = found + separator.size();
  }
  return fields;
}

// An address of either family, or none.
struct tLineAddress {
  std::uint8_t Version = 0;  // 0: no address
  tIPv4Address V4;
  tIPv6Address V6;
};

tLineAddress ReadAddress(std::string_view field) {
  tLineAddress address;
  if (IsIPv4Text(field)) {
    address.Version = 4;
    address.V4.setValueFromString(field, 32);
  } else if (IsIPv6Text(field)) {
    address.Version = 6;
    address.V6.setValueFromString(field, 64);
  }
  return address;
}

// A port field: a whole decimal number from 1 to 65,535, blanks (spaces, tabs) around it allowed.
// Nothing else counts: read as "the number it starts with", the second address of
// "10.0.0.1,10.0.0.2" would be port 10, and "2001:db8::2" port 2001.
std::optional<std::uint16_t> ReadPort(std::string_view field) noexcept {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!field.empty() && blank(field.front())) field.remove_prefix(1);
  while (!field.empty() && blank(field.back())) field.remove_suffix(1);
  if (field.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value <= 65535) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Two addresses of one family, or none.
bool SameFamily(const tLineAddress& a, const tLineAddress& b) noexcept { return a.Version != 0 && a.Version == b.Version; }

// The parts of a socket pair (fields 1 to 4) with the protocol; false when they do not fit.
bool SetSocketPair(const tFields& fields, tLayer4Protocol protocol, tFrameFilter& filter) {
  const tLineAddress a = ReadAddress(fields.Field[0]);
  const tLineAddress b = ReadAddress(fields.Field[2]);
  const auto portA = ReadPort(fields.Field[1]);
  const auto portB = ReadPort(fields.Field[3]);
  if (!SameFamily(a, b) || !portA || !portB) return false;
  if (a.Version == 4) {
    tIPv4SocketPair pair;
    pair.Source.IPAddress = a.V4;
    pair.Source.Port = *portA;
    pair.Destination.IPAddress = b.V4;
    pair.Destination.Port = *portB;
    filter.IPv4Filter.initialize(pair);
    filter.PortFilter.initialize(pair, protocol);
  } else {
    tIPv6SocketPair pair;
    pair.Source.IPAddress = a.V6;
    pair.Source.Port = *portA;
    pair.Destination.IPAddress = b.V6;
    pair.Destination.Port = *portB;
    filter.IPv6Filter.initialize(pair);
    filter.PortFilter.initialize(pair, protocol);
  }
  return true;
}

void SetSingleAddress(const tLineAddress& address, tFrameFilter& filter) noexcept {
  if (address.Version == 4)
    filter.IPv4Filter.initialize(address.V4);
  else
    filter.IPv6Filter.initialize(address.V6);
}

// The line formats, one reader each: the whole line one address; two addresses; an address and
// a port; two sockets; two sockets and a protocol. False when the line does not fit.
bool ParseSingleIPLine(std::string_view line, tFrameFilter& filter) {
  const tLineAddress address = ReadAddress(line);
  if (address.Version == 0) return false;
  SetSingleAddress(address, filter);
  return true;
}

bool ParseIPPairLine(std::string_view line, std::string_view separator, tFrameFilter& filter) {
  const tFields fields = SplitFields(line, separator);
  if (fields.Count != 2) return false;
  const tLineAddress a = ReadAddress(fields.Field[0]);
  const tLineAddress b = ReadAddress(fields.Field[1]);
  if (!SameFamily(a, b)) return false;
  if (a.Version == 4)
    filter.IPv4Filter.initialize(tIPv4AddressPair{a.V4, b.V4});
  else
    filter.IPv6Filter.initialize(tIPv6AddressPair{a.V6, b.V6});
  return true;
}

bool ParseSocketLine(std::string_view line, std::string_view separator, tFrameFilter& filter) {
  const tFields fields = SplitFields(line, separator);
  if (fields.Count != 2) return false;
  const tLineAddress address = ReadAddress(fields.Field[0]);
  const auto port = ReadPort(fields.Field[1]);
  if (address.Version == 0 || !port) return false;
  SetSingleAddress(address, filter);
  filter.PortFilter.initialize(std::int32_t{*port});
  return true;
}

bool ParseSocketPairLine(std::string_view line, std::string_view separator, tFrameFilter& filter) {
  const tFields fields = SplitFields(line, separator);
  return fields.Count == 4 && SetSocketPair(fields, l4Any, filter);
}

bool Parse5TupleLine(std::string_view line, std::string_view separator, tFrameFilter& filter) {
  const tFields fields = SplitFields(line, separator);
  if (fields.Count != 5) return false;
  const tLayer4Protocol protocol = TextToLayer4Protocol(LowerCaseAscii(fields.Field[4]));
  return protocol != l4unknown && SetSocketPair(fields, protocol, filter);
}

bool ParseLine(std::string_view line, tCSVFilterParseMode mode, std::string_view separator, tFrameFilter& filter) {
  switch (mode) {
    case cpmSingleIP: return ParseSingleIPLine(line, filter);
    case cpmIPPair: return ParseIPPairLine(line, separator, filter);
    case cpmSingleSocket: return ParseSocketLine(line, separator, filter);
    case cpmSocketPair: return ParseSocketPairLine(line, separator, filter);
    case cpm5Tuple: return Parse5TupleLine(line, separator, filter);
    case cpmNone:
    case cpmAuto: return false;
  }
  return false;
}

}  // namespace

tCSVFilterParseMode DetectCSVFilterParseMode(std::string_view FirstLine, std::string_view CSVSeparator) {
  const std::string_view line = TrimText(FirstLine);
  const tFields fields = SplitFields(line, CSVSeparator);
  switch (fields.Count) {
    case 1: return ReadAddress(line).Version != 0 ? cpmSingleIP : cpmNone;
    case 2: {
      const tLineAddress a = ReadAddress(fields.Field[0]);
      if (SameFamily(a, ReadAddress(fields.Field[1]))) return cpmIPPair;
      return a.Version != 0 && ReadPort(fields.Field[1]) ? cpmSingleSocket : cpmNone;
    }
    case 4:
    case 5: {
      const bool sockets = SameFamily(ReadAddress(fields.Field[0]), ReadAddress(fields.Field[2])) &&
                           ReadPort(fields.Field[1]) && ReadPort(fields.Field[3]);
      if (!sockets) return cpmNone;
      if (fields.Count == 4) return cpmSocketPair;
      return TextToLayer4Protocol(fields.Field[4]) != l4unknown ? cpm5Tuple : cpmNone;
    }
    default: return cpmNone;
  }
}

bool ParseCSVFilterLine(std::string_view Line, tCSVFilterParseMode ParseMode, std::string_view CSVSeparator,
                        tFrameFilter& Filter) {
  Filter.initialize();
  if (ParseLine(Line, ParseMode, CSVSeparator, Filter)) return true;
  Filter.initialize();
  return false;
}

// ---------------------------------------------------------------------------------------------

tCSVFilterFile::tCSVFilterFile(std::string Filename, tCSVFilterParseMode ParseMode, std::string CSVSeparator)
    : priv_filename_(std::move(Filename)), priv_parsemode_(ParseMode), priv_separator_(std::move(CSVSeparator)) {
  if (priv_parsemode_ == cpmAuto) priv_parsemode_ = getFilterParseMode(priv_filename_, ",");
}

tCSVFilterParseMode tCSVFilterFile::getFilterParseMode(const std::string& Filename, std::string_view CSVSeparator) {
  platform::ReadOnlyFile file;
  if (file.open(Filename) != platform::ReadOnlyFile::OpenResult::Opened) return cpmNone;
  // The first line, up to the longest line a filter line can be.
  std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(file.size(), kMaxLineBytes + kByteOrderMark.size()));
  const std::int64_t read = file.readAt(0, buffer);
  if (read <= 0) return cpmNone;
  std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(read));
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return DetectCSVFilterParseMode(bytes.substr(0, bytes.find('\n')), CSVSeparator);
}

void tCSVFilterFile::readLine(std::string_view Line, tCSVReadResult& Result) {
  ++Result.Lines;
  const std::string_view line = TrimText(Line);
  if (line.empty() || line.front() == '#') return;
  if (!ParseCSVFilterLine(line, priv_parsemode_, priv_separator_, scratch_)) {
    ++Result.Skipped;
    return;
  }
  ++Result.Filters;
  priv_filterlist_.AddFilter(scratch_);
}

tCSVReadResult tCSVFilterFile::executeOnBytes(std::string_view Bytes) {
  tCSVReadResult result;
  if (Bytes.starts_with(kByteOrderMark)) Bytes.remove_prefix(kByteOrderMark.size());
  while (!Bytes.empty()) {
    const std::size_t end = Bytes.find('\n');
    const std::string_view line = Bytes.substr(0, end);
    if (line.size() > kMaxLineBytes) {
      ++result.Lines;
      ++result.Skipped;
    } else {
      readLine(line, result);
    }
    if (end == std::string_view::npos) break;
    Bytes.remove_prefix(end + 1);
  }
  return result;
}

tCSVReadResult tCSVFilterFile::execute() {
  tCSVReadResult result;
  platform::ReadOnlyFile file;
  switch (file.open(priv_filename_)) {
    case platform::ReadOnlyFile::OpenResult::Opened: break;
    case platform::ReadOnlyFile::OpenResult::Empty: return result;
    default:
      result.ErrorText = "Error: Cannot read CSV filter file \"" + priv_filename_ + "\": " + file.errorText();
      return result;
  }
  // The file is read in chunks; a line cut by a chunk's end is carried over into the next.
  // No larger than the file: small files are the common case.
  std::vector<std::uint8_t> chunk(std::clamp<std::uint64_t>(file.size(), 4096, kReadChunkBytes));
  std::string carried;
  bool overlong = false;  // the line being carried passed kMaxLineBytes and is dropped
  bool first = true;
  std::uint64_t offset = 0;
  while (true) {
    const std::int64_t read = file.readAt(offset, chunk);
    if (read < 0) {
      result.ErrorText = "Error: Cannot read CSV filter file \"" + priv_filename_ + "\" at byte " +
                         std::to_string(offset) + ": " + std::string(std::strerror(errno));
      return result;
    }
    if (read == 0) break;
    offset += static_cast<std::uint64_t>(read);
    std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(read));
    if (first) {
      first = false;
      // A mark cut by the first chunk's end is not looked for: the first chunk holds the
      // whole file or 4 KiB at least.
      if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    }
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      if (!overlong) {
        if (carried.size() + piece.size() > kMaxLineBytes) {
          overlong = true;
          carried.clear();
        } else if (end == std::string_view::npos || !carried.empty()) {
          carried.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      if (overlong) {
        ++result.Lines;
        ++result.Skipped;
        overlong = false;
      } else if (!carried.empty()) {
        readLine(carried, result);
        carried.clear();
      } else {
        readLine(piece, result);
      }
      bytes.remove_prefix(end + 1);
    }
  }
  // The text after the last line break.
  if (overlong) {
    ++result.Lines;
    ++result.Skipped;
  } else if (!carried.empty()) {
    readLine(carried, result);
  }
  return result;
}

}  // namespace vvd
