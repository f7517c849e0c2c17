#include "base/checksums.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/errors.h"
#include "base/ip_address.h"

namespace vvd {

namespace {

// Sum of the bytes as 16-bit words in the machine's order, unfolded. Every byte pair starts at
// an even offset of the span; an odd last byte sits where the first byte of a pair sits. By the
// byte-order independence of the one's-complement sum, folding this and swapping the bytes on a
// little-endian machine gives the network-order sum.
std::uint64_t SumMachineWords(const std::uint8_t* p, std::size_t n) noexcept {
  std::uint64_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  constexpr std::uint64_t kLow = 0xFFFF'FFFFu;
  while (n >= 32) {
    std::uint64_t x0, x1, x2, x3;
    std::memcpy(&x0, p, 8);
    std::memcpy(&x1, p + 8, 8);
    std::memcpy(&x2, p + 16, 8);
    std::memcpy(&x3, p + 24, 8);
    a0 += (x0 & kLow) + (x0 >> 32);
    a1 += (x1 & kLow) + (x1 >> 32);
    a2 += (x2 & kLow) + (x2 >> 32);
    a3 += (x3 & kLow) + (x3 >> 32);
    p += 32;
    n -= 32;
  }
  while (n >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    a0 += (x & kLow) + (x >> 32);
    p += 8;
    n -= 8;
  }
  if (n >= 4) {
    std::uint32_t x;
    std::memcpy(&x, p, 4);
    a1 += x;
    p += 4;
    n -= 4;
  }
  if (n >= 2) {
    std::uint16_t x;
    std::memcpy(&x, p, 2);
    a2 += x;
    p += 2;
    n -= 2;
  }
  if (n == 1) {
    // The padding byte is zero: the last byte alone, in the first position of a pair.
    std::uint16_t x = 0;
    std::memcpy(&x, p, 1);
    a3 += x;
  }
  return a0 + a1 + a2 + a3;
}

constexpr std::uint32_t Fold(std::uint64_t sum) noexcept {
  while (sum > 0xFFFFu) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<std::uint32_t>(sum);
}

// The folded machine-order sum turned into the network-order sum.
constexpr std::uint32_t ToNetworkOrder(std::uint32_t folded) noexcept {
  if constexpr (std::endian::native == std::endian::little)
    return ((folded & 0xFFu) << 8) | (folded >> 8);
  else
    return folded;
}

// Network-order folded sum of the span, without the word numbered skipWord (from 1; 0 skips
// nothing). The span is cut around the left-out word, so both pieces start at even offsets.
std::uint32_t SumSkipping(std::span<const std::uint8_t> bytes, std::size_t skipWord) noexcept {
  std::uint64_t sum;
  if (skipWord == 0) {
    sum = SumMachineWords(bytes.data(), bytes.size());
  } else {
    const std::size_t start = std::min(bytes.size(), 2 * (skipWord - 1));
    const std::size_t resume = std::min(bytes.size(), 2 * skipWord);
    sum = SumMachineWords(bytes.data(), start) + SumMachineWords(bytes.data() + resume, bytes.size() - resume);
  }
  return ToNetworkOrder(Fold(sum));
}

constexpr std::uint16_t Complement(std::uint64_t sum) noexcept {
  return static_cast<std::uint16_t>(~Fold(sum) & 0xFFFFu);
}

constexpr std::uint16_t UDPResult(std::uint16_t checksum) noexcept { return checksum == 0 ? 0xFFFFu : checksum; }

std::uint64_t PseudoSum(const tIPv4PseudoHeader& h) noexcept {
  return std::uint64_t{h.GetSourceHighWord()} + h.GetSourceLowWord() + h.GetDestinationHighWord() +
         h.GetDestinationLowWord() + h.Protocol + (h.L4Length >> 16) + (h.L4Length & 0xFFFFu);
}

std::uint64_t PseudoSum(const tIPv6PseudoHeader& h, std::uint16_t nextHeader) noexcept {
  std::uint64_t sum = 0;
  for (auto w : h.Source) sum += w;
  for (auto w : h.Destination) sum += w;
  return sum + h.GetLengthHighWord() + h.getLengthLowWord() + nextHeader;
}

// Sum of a word list without the word numbered skipWord (from 1; 0 skips nothing).
std::uint64_t SumWords(const tBufferWords& words, std::size_t skipWord) noexcept {
  std::uint64_t sum = 0;
  for (auto w : words) sum += w;
  if (skipWord != 0 && skipWord <= words.size()) sum -= words[skipWord - 1];
  return sum;
}

constexpr std::uint16_t kNextHeaderTCP = 6;
constexpr std::uint16_t kNextHeaderUDP = 17;
constexpr std::uint16_t kNextHeaderICMPv6 = 58;
constexpr std::size_t kIPv4ChecksumWord = 6;
constexpr std::size_t kTCPChecksumWord = 9;
constexpr std::size_t kUDPChecksumWord = 4;
constexpr std::size_t kICMPChecksumWord = 2;
constexpr std::size_t kMaxIPv4HeaderBytes = 60;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pseudo headers

std::string tIPv4PseudoHeader::getDebug() const {
  return IPv4ToText(Source) + "," + IPv4ToText(Destination) + "," + std::to_string(Protocol) + "," +
         std::to_string(L4Length);
}

std::string tIPv6PseudoHeader::getDebug() const {
  tIPv6Address source;
  source.ValueAsWordStruct = Source;
  tIPv6Address destination;
  destination.ValueAsWordStruct = Destination;
  return source.ValueAsString() + "," + destination.ValueAsString() + "," + std::to_string(NextHeader) + "," +
         std::to_string(L4Length);
}

// ---------------------------------------------------------------------------------------------
// Word lists

tBufferWords BytesToBufferWords(std::span<const std::uint8_t> bytes) {
  tBufferWords words((bytes.size() + 1) / 2);
  const std::size_t pairs = bytes.size() / 2;
  for (std::size_t k = 0; k < pairs; ++k)
    words[k] = static_cast<std::uint16_t>((bytes[2 * k] << 8) | bytes[2 * k + 1]);
  if (bytes.size() % 2 != 0) words[pairs] = static_cast<std::uint16_t>(bytes.back() << 8);
  return words;
}

tBufferWords BytesToBufferWords(const void* data, std::size_t length) {
  if (length == 0) return {};
  return BytesToBufferWords(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), length));
}

tBufferWords BufferToBufferWords(std::span<const std::uint8_t> buffer, std::size_t offset, std::size_t length) {
  if (offset > buffer.size() || length > buffer.size() - offset)
    throw RangeError("Error: words requested outside the buffer (BufferToBufferWords)");
  return BytesToBufferWords(buffer.subspan(offset, length));
}

// ---------------------------------------------------------------------------------------------
// Sums over bytes

std::uint16_t OnesComplementSum(std::span<const std::uint8_t> bytes) noexcept {
  return static_cast<std::uint16_t>(SumSkipping(bytes, 0));
}

std::uint16_t IPv4HeaderChecksum(std::span<const std::uint8_t> header) noexcept {
  // Words 1 to length / 2: an odd last byte takes no part.
  const std::size_t length = std::min(header.size(), kMaxIPv4HeaderBytes) & ~std::size_t{1};
  return Complement(SumSkipping(header.first(length), kIPv4ChecksumWord));
}

std::uint16_t TCPChecksumIPv4(const tIPv4PseudoHeader& pseudo, std::span<const std::uint8_t> segment) noexcept {
  return Complement(PseudoSum(pseudo) + SumSkipping(segment, kTCPChecksumWord));
}

std::uint16_t TCPChecksumIPv6(const tIPv6PseudoHeader& pseudo, std::span<const std::uint8_t> segment) noexcept {
  return Complement(PseudoSum(pseudo, kNextHeaderTCP) + SumSkipping(segment, kTCPChecksumWord));
}

std::uint16_t UDPChecksumIPv4(const tIPv4PseudoHeader& pseudo, std::span<const std::uint8_t> datagram) noexcept {
  return UDPResult(Complement(PseudoSum(pseudo) + SumSkipping(datagram, kUDPChecksumWord)));
}

std::uint16_t UDPChecksumIPv6(const tIPv6PseudoHeader& pseudo, std::span<const std::uint8_t> datagram) noexcept {
  return UDPResult(Complement(PseudoSum(pseudo, kNextHeaderUDP) + SumSkipping(datagram, kUDPChecksumWord)));
}

std::uint16_t ICMPv4Checksum(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload) noexcept {
  return Complement(std::uint64_t{SumSkipping(header, kICMPChecksumWord)} + SumSkipping(payload, 0));
}

std::uint16_t ICMPv6Checksum(const tIPv6PseudoHeader& pseudo, std::span<const std::uint8_t> header,
                             std::span<const std::uint8_t> payload) noexcept {
  return Complement(PseudoSum(pseudo, kNextHeaderICMPv6) + SumSkipping(header, kICMPChecksumWord) +
                    SumSkipping(payload, 0));
}

// ---------------------------------------------------------------------------------------------
// Sums over word lists

std::uint16_t IPv4HeaderChecksum(const tIPv4HeaderWords& header, int headerLength) noexcept {
  const int length = std::clamp(headerLength, 0, static_cast<int>(kMaxIPv4HeaderBytes));
  const auto count = static_cast<std::size_t>(length / 2);
  std::uint64_t sum = 0;
  for (std::size_t k = 1; k <= count; ++k)
    if (k != kIPv4ChecksumWord) sum += header[k - 1];
  return Complement(sum);
}

std::uint16_t TCPChecksumIPv4(const tIPv4PseudoHeader& pseudo, const tBufferWords& segment) noexcept {
  return Complement(PseudoSum(pseudo) + SumWords(segment, kTCPChecksumWord));
}

std::uint16_t TCPChecksumIPv6(const tIPv6PseudoHeader& pseudo, const tBufferWords& segment) noexcept {
  return Complement(PseudoSum(pseudo, kNextHeaderTCP) + SumWords(segment, kTCPChecksumWord));
}

std::uint16_t UDPChecksumIPv4(const tIPv4PseudoHeader& pseudo, const tBufferWords& datagram) noexcept {
  return UDPResult(Complement(PseudoSum(pseudo) + SumWords(datagram, kUDPChecksumWord)));
}

std::uint16_t UDPChecksumIPv6(const tIPv6PseudoHeader& pseudo, const tBufferWords& datagram) noexcept {
  return UDPResult(Complement(PseudoSum(pseudo, kNextHeaderUDP) + SumWords(datagram, kUDPChecksumWord)));
}

std::uint16_t ICMPv4Checksum(const tBufferWords& header, const tBufferWords& payload) noexcept {
  return Complement(SumWords(header, kICMPChecksumWord) + SumWords(payload, 0));
}

std::uint16_t ICMPv6Checksum(const tIPv6PseudoHeader& pseudo, const tBufferWords& header,
                             const tBufferWords& payload) noexcept {
  return Complement(PseudoSum(pseudo, kNextHeaderICMPv6) + SumWords(header, kICMPChecksumWord) +
                    SumWords(payload, 0));
}

// ---------------------------------------------------------------------------------------------
// CRC-32

namespace {

// Slicing by 16: table s gives the CRC of a byte followed by s zero bytes.
using CRCTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr CRCTables MakeCRCTables() {
  CRCTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    tables[0][i] = crc;
  }
  for (std::size_t s = 1; s < 16; ++s)
    for (std::size_t i = 0; i < 256; ++i)
      tables[s][i] = (tables[s - 1][i] >> 8) ^ tables[0][tables[s - 1][i] & 0xFFu];
  return tables;
}

constexpr CRCTables kCRCTables = MakeCRCTables();

std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t SlicedCRC32(const std::uint8_t* p, std::size_t n) noexcept {
  const auto& t = kCRCTables;
  std::uint32_t crc = 0xFFFFFFFFu;
  while (n >= 16) {
    const std::uint32_t a = LoadLE32(p) ^ crc;
    const std::uint32_t b = LoadLE32(p + 4);
    const std::uint32_t c = LoadLE32(p + 8);
    const std::uint32_t d = LoadLE32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  while (n-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFFu];
  return ~crc;
}

// Below this length the sliced tables are faster than zlib, whose start-up costs about as much
// as a hundred bytes; above it zlib's interleaved code wins.
constexpr std::size_t kZlibCRCThreshold = 1024;

}  // namespace

std::uint32_t CalcCRC32(const void* data, std::size_t count) noexcept {
  if (count == 0) return 0;
  if (count < kZlibCRCThreshold) return SlicedCRC32(static_cast<const std::uint8_t*>(data), count);
  return static_cast<std::uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), count));
}

}  // namespace vvd
