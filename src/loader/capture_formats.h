#pragma once
// The capture formats this system reads, in one table: each one's name, how its files start,
// the reader that opens them and the extensions they usually have. Format detection, the
// loader factory and the programs that name or fix extensions all work from this table, so a
// format is added in one place.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/base_enums.h"

namespace vvd {

class tTraceLoader;

// Bytes read from the start of a file to recognise it.
inline constexpr std::size_t kCaptureSignatureBytes = 16;

struct tCaptureFormat {
  tCaptureFileType Type = cfUnknown;
  std::string_view Name;
  // Whether a file starting with these bytes (its first kCaptureSignatureBytes, the whole file
  // when it is shorter) holds the format's whole signature.
  bool (*HasSignature)(std::span<const std::uint8_t> LeadingBytes) noexcept = nullptr;
  // A new reader of the format for the file (created, not opened).
  std::unique_ptr<tTraceLoader> (*CreateLoader)(const std::string& Filename, std::int32_t FileIndex) = nullptr;
  // The extensions its files usually have, without the dot, in lower case; the first is the
  // proper one.
  std::span<const std::string_view> Extensions;
};

// Every format, in the order detection tries them (their signatures exclude each other).
std::span<const tCaptureFormat> CaptureFormats() noexcept;
// The entry of Type; null for cfNone and cfUnknown.
const tCaptureFormat* FindCaptureFormat(tCaptureFileType Type) noexcept;
// The usual extensions of every format, without dots, separated by commas (a file mask's
// list of extensions).
std::string CaptureFileExtensions();

}  // namespace vvd
