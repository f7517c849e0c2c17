/*
 * Reads the start of a file and matches it against the table of formats. A small file can be read
 * whole instead, so that its type and its contents come from the same read. A failed read is
 * matched as zero bytes.
 */
#include "loader/format_detection.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "loader/capture_formats.h"
#include "platform/read_only_file.h"

namespace vvd {

tCaptureFileType DetectCaptureFileType(std::span<const std::uint8_t> leadingBytes) noexcept {
  for (const auto& format : CaptureFormats())
    if (format.HasSignature(leadingBytes)) return format.Type;
  return cfUnknown;
}

tCaptureFileType GetCaptureFileType(const std::string& fileName) {
  platform::ReadOnlyFile file;
  if (file.open(fileName) != platform::ReadOnlyFile::OpenResult::Opened) return cfUnknown;
  // The limit of 0 rules out the whole read, so this stays empty.
  tSharedBytes none;
  return GetCaptureFileType(file, 0, none);
}

tCaptureFileType GetCaptureFileType(const platform::ReadOnlyFile& File, std::size_t WholeUpTo, tSharedBytes& Whole,
                                    int* ReadError) {
  Whole.reset();
  if (!File.isOpen()) return cfUnknown;
  const std::uint64_t size = File.size();
  if (size > 0 && size <= WholeUpTo) {
    tSharedBytes bytes = tSharedBytes::Allocate(static_cast<std::size_t>(size));
    // Without memory for the whole file, the signature read below still finds the type.
    if (bytes) {
      const std::int64_t filled = File.readAt(0, std::span<std::uint8_t>(bytes.data(), bytes.size()));
      if (filled < 0 && ReadError != nullptr) *ReadError = errno;
      // A negative result becomes 0 before the cast; as a huge unsigned size, it would let the
      // check look at bytes never filled.
      const auto got = static_cast<std::size_t>(std::max<std::int64_t>(filled, 0));
      const tCaptureFileType type =
          DetectCaptureFileType(std::span<const std::uint8_t>(bytes.data(), std::min(got, kCaptureSignatureBytes)));
      // A file that changed size while read is left to the readers, which say what they find.
      if (type != cfUnknown && got == size) Whole = std::move(bytes);
      return type;
    }
  }
  std::array<std::uint8_t, kCaptureSignatureBytes> buffer{};
  const std::int64_t filled = File.readAt(0, buffer);
  if (filled < 0 && ReadError != nullptr) *ReadError = errno;
  // Only the bytes read count, not the zeros behind them: a 3-byte file gives a span of 3.
  return DetectCaptureFileType(
      std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(std::max<std::int64_t>(filled, 0))));
}

}  // namespace vvd
