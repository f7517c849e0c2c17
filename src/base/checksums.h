#pragma once
// Internet checksums (RFC 1071) of IPv4 headers, TCP segments, UDP datagrams and ICMP messages,
// and the CRC-32 frame check sequence.
//
// Two ways in, with the same results:
// - over byte spans (the per-frame path): the words are summed straight from the bytes with a
//   wide accumulator, nothing is allocated;
// - over tBufferWords lists (16-bit words in network order, an odd last byte padded with a zero
//   low byte), kept for callers that already hold such a list.
//
// Every routine leaves out the word that holds its own checksum field (words counted from 1:
// IPv4 header word 6, TCP word 9, UDP word 4, ICMP header word 2), so the result does not
// depend on what that field holds. The UDP routines give 0xFFFF where the complement is 0.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/ipv6_address.h"

namespace vvd {

// 16-bit words in network order (the first byte of each pair is the high byte).
using tBufferWords = std::vector<std::uint16_t>;
using tBufferBytes = std::vector<std::uint8_t>;

// The words of an IPv4 header of up to 60 bytes: word k (counted from 1) is at index k - 1.
using tIPv4HeaderWords = std::array<std::uint16_t, 30>;

struct tIPv4PseudoHeader {
  std::uint32_t Source = 0;       // first octet in the high byte
  std::uint32_t Destination = 0;  // first octet in the high byte
  std::uint16_t Protocol = 0;     // IP protocol number, set by the caller (6 or 17)
  // Length of the segment or datagram in bytes; above 65,535 in a packet whose total length
  // field is 0 (BIG TCP), where it is summed as two 16-bit words, as the IPv6 length is.
  std::uint32_t L4Length = 0;

  std::uint16_t GetSourceHighWord() const noexcept { return static_cast<std::uint16_t>(Source >> 16); }
  std::uint16_t GetSourceLowWord() const noexcept { return static_cast<std::uint16_t>(Source & 0xFFFFu); }
  std::uint16_t GetDestinationHighWord() const noexcept { return static_cast<std::uint16_t>(Destination >> 16); }
  std::uint16_t GetDestinationLowWord() const noexcept {
    return static_cast<std::uint16_t>(Destination & 0xFFFFu);
  }
  // "source,destination,protocol,length" with dotted addresses.
  std::string getDebug() const;
};

struct tIPv6PseudoHeader {
  tIPv6AddressWordStruct Source{};       // the eight 16-bit groups of the address
  tIPv6AddressWordStruct Destination{};
  std::uint32_t L4Length = 0;  // upper-layer length in bytes
  std::uint8_t NextHeader = 0; // not used by the checksum routines: each uses its own value

  std::uint16_t GetLengthHighWord() const noexcept { return static_cast<std::uint16_t>(L4Length >> 16); }
  std::uint16_t getLengthLowWord() const noexcept { return static_cast<std::uint16_t>(L4Length & 0xFFFFu); }
  std::uint16_t GetNextHeaderWord() const noexcept { return NextHeader; }
  // "source,destination,next header,length" with compressed IPv6 texts.
  std::string getDebug() const;
};

// ---------------------------------------------------------------------------------------------
// Word lists

// (length + 1) / 2 words; an odd last byte becomes the high byte of the last word.
tBufferWords BytesToBufferWords(std::span<const std::uint8_t> bytes);
tBufferWords BytesToBufferWords(const void* data, std::size_t length);
// The words of length bytes of buffer from offset on; throws RangeError when they are not all
// inside buffer.
tBufferWords BufferToBufferWords(std::span<const std::uint8_t> buffer, std::size_t offset, std::size_t length);

// ---------------------------------------------------------------------------------------------
// Sums over bytes (the per-frame path)

// The one's-complement sum of the bytes as network-order words (an odd last byte is the high
// byte of a word with a zero low byte), folded to 16 bits but not complemented.
std::uint16_t OnesComplementSum(std::span<const std::uint8_t> bytes) noexcept;

// The header's bytes are the span (the caller passes header length bytes); at most the first
// 60 are read, words 1 to length / 2 without word 6.
std::uint16_t IPv4HeaderChecksum(std::span<const std::uint8_t> header) noexcept;
std::uint16_t TCPChecksumIPv4(const tIPv4PseudoHeader& pseudo, std::span<const std::uint8_t> segment) noexcept;
std::uint16_t TCPChecksumIPv6(const tIPv6PseudoHeader& pseudo, std::span<const std::uint8_t> segment) noexcept;
std::uint16_t UDPChecksumIPv4(const tIPv4PseudoHeader& pseudo, std::span<const std::uint8_t> datagram) noexcept;
std::uint16_t UDPChecksumIPv6(const tIPv6PseudoHeader& pseudo, std::span<const std::uint8_t> datagram) noexcept;
// Header and payload are summed as two word lists (each padded on its own when odd).
std::uint16_t ICMPv4Checksum(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload) noexcept;
std::uint16_t ICMPv6Checksum(const tIPv6PseudoHeader& pseudo, std::span<const std::uint8_t> header,
                             std::span<const std::uint8_t> payload) noexcept;

// ---------------------------------------------------------------------------------------------
// The same routines over word lists

// Words 1 to headerLength / 2 without word 6; a length above 60 counts as 60, below 0 as 0.
std::uint16_t IPv4HeaderChecksum(const tIPv4HeaderWords& header, int headerLength) noexcept;
std::uint16_t TCPChecksumIPv4(const tIPv4PseudoHeader& pseudo, const tBufferWords& segment) noexcept;
std::uint16_t TCPChecksumIPv6(const tIPv6PseudoHeader& pseudo, const tBufferWords& segment) noexcept;
std::uint16_t UDPChecksumIPv4(const tIPv4PseudoHeader& pseudo, const tBufferWords& datagram) noexcept;
std::uint16_t UDPChecksumIPv6(const tIPv6PseudoHeader& pseudo, const tBufferWords& datagram) noexcept;
std::uint16_t ICMPv4Checksum(const tBufferWords& header, const tBufferWords& payload) noexcept;
std::uint16_t ICMPv6Checksum(const tIPv6PseudoHeader& pseudo, const tBufferWords& header,
                             const tBufferWords& payload) noexcept;

// 0xFFFF gives 0, any other value value + 1.
constexpr std::uint16_t IncWrap16(std::uint16_t value) noexcept {
  return value == 0xFFFFu ? std::uint16_t{0} : static_cast<std::uint16_t>(value + 1u);
}

// Whether a checksum field holds the value computed for it. In one's-complement arithmetic
// 0x0000 and 0xFFFF are the two forms of zero: a field of either verifies where the other was
// computed (a receiver sums everything, the field included, and finds zero). Not for UDP, where
// a field of 0 says "no checksum" and a computed 0 is sent as 0xFFFF: compare those as they are.
constexpr bool ChecksumsAgree(std::uint16_t field, std::uint16_t computed) noexcept {
  const auto zero = [](std::uint16_t value) { return value == 0 || value == 0xFFFFu; };
  return field == computed || (zero(field) && zero(computed));
}

// A checksum that does not verify where computed would: one higher, and 1 where that would be
// the other form of zero (0xFFFF + 1) and so still verify.
constexpr std::uint16_t SpoiltChecksum(std::uint16_t computed) noexcept {
  return computed == 0xFFFFu ? std::uint16_t{1} : static_cast<std::uint16_t>(computed + 1u);
}

// ---------------------------------------------------------------------------------------------
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, final
// complement). No bytes give 0. Appended to a frame it is stored little-endian. Frame-sized
// blocks use 16-way sliced tables, long blocks zlib's crc32.
std::uint32_t CalcCRC32(const void* data, std::size_t count) noexcept;
inline std::uint32_t CalcCRC32(std::span<const std::uint8_t> bytes) noexcept {
  return CalcCRC32(bytes.data(), bytes.size());
}

}  // namespace vvd
