// Frame values from arbitrary bytes: the checksum paths over spans and over word lists agree,
// CRC-32 matches the plain bitwise definition, chunk reads and patches either fit or throw
// without touching anything, time-stamp texts read back what they wrote, and diagnostic texts
// insert their parameters literally.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/base_records.h"
#include "base/checksums.h"
#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/frame_chunk.h"
#include "base/frame_time_stamp.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::uint32_t BitwiseCRC32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vvd;
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Checksums: both ways in agree.
  tIPv4PseudoHeader v4{0x0A000001, 0xC0A80101, 6, static_cast<std::uint16_t>(size)};
  const auto words = BytesToBufferWords(bytes);
  Check(TCPChecksumIPv4(v4, bytes) == TCPChecksumIPv4(v4, words));
  Check(UDPChecksumIPv4(v4, bytes) == UDPChecksumIPv4(v4, words));
  tIPv6PseudoHeader v6;
  v6.Source = {0xfe80, 0, 0, 0, 0, 0, 0, 1};
  v6.L4Length = static_cast<std::uint32_t>(size);
  Check(TCPChecksumIPv6(v6, bytes) == TCPChecksumIPv6(v6, words));
  Check(UDPChecksumIPv6(v6, bytes) == UDPChecksumIPv6(v6, words));
  const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
  Check(ICMPv6Checksum(v6, bytes.first(split), bytes.subspan(split)) ==
        ICMPv6Checksum(v6, BytesToBufferWords(bytes.first(split)), BytesToBufferWords(bytes.subspan(split))));
  tIPv4HeaderWords header{};
  for (std::size_t k = 0; k < header.size() && k < words.size(); ++k) header[k] = words[k];
  const int headerLength = static_cast<int>(size < 60 ? size & ~std::size_t{1} : 60);
  Check(IPv4HeaderChecksum(bytes) == IPv4HeaderChecksum(header, headerLength));
  Check(CalcCRC32(bytes) == (size == 0 ? 0u : BitwiseCRC32(bytes)));

  // Chunks: reads and patches at offsets taken from the data fit or throw and change nothing.
  tFrameChunk chunk;
  chunk.copyFrom(bytes);
  const std::string before = chunk.getAsANSIString();
  for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) {
    const std::int64_t offset = static_cast<std::int64_t>(static_cast<std::int8_t>(data[i])) + data[i + 1];
    try {
      (void)chunk.getLongWord(offset, true);
      Check(offset >= 0 && offset + 4 <= chunk.Len());
    } catch (const RangeError&) {
      Check(offset < 0 || offset + 4 > chunk.Len());
    }
    try {
      chunk.Patch(offset, std::uint16_t{0xABCD});
      Check(offset >= 0 && offset + 2 <= chunk.Len());
      chunk.Patch(offset, std::uint16_t{static_cast<std::uint16_t>((before[static_cast<std::size_t>(offset)] & 0xFF) << 8 |
                                                                  (before[static_cast<std::size_t>(offset) + 1] & 0xFF))});
    } catch (const RangeError&) {
      Check(offset < 0 || offset + 2 > chunk.Len());
    }
    Check(chunk.getAsANSIString() == before);
  }
  tFrameChunk merged = mergeFrameChunks(chunk, chunk);
  Check(merged.Len() == 2 * chunk.Len());
  merged.copyFrom(merged);
  Check(merged.Len() == 2 * chunk.Len());

  // Time-stamp texts.
  tFrameTimeStamp stamp;
  try {
    stamp.setFromString(text);
    tFrameTimeStamp again;
    again.setFromString(stamp.asFullString());
    Check(again == stamp);
  } catch (const ConversionError&) {
  }

  // EUI-64 texts.
  tEUIAddress eui;
  try {
    eui.setfromString(text, ":");
  } catch (const ConversionError&) {
  }

  // Diagnostics: parameters are inserted as they are.
  tDiagnosticMsg msg;
  const std::size_t third = size / 3;
  msg.initialize(msWarning, MSG_PARSER_OUT_OF_DATA, text.substr(0, third), text.substr(third, third),
                 text.substr(2 * third));
  const std::string shown = msg.DisplayText();
  Check(shown.size() == MessageIDToText(MSG_PARSER_OUT_OF_DATA).size() - 6 + size);
  return 0;
}
