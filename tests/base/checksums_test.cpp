#include "base/checksums.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/test_support.h"

namespace vvd {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view hex) {
  const std::string raw = test::HexToBytes(hex);
  return {raw.begin(), raw.end()};
}

std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t offset) {
  return static_cast<std::uint16_t>((b[offset] << 8) | b[offset + 1]);
}

std::uint32_t Long(const std::vector<std::uint8_t>& b, std::size_t offset) {
  return (std::uint32_t{Word(b, offset)} << 16) | Word(b, offset + 2);
}

tIPv6AddressWordStruct Groups(const std::vector<std::uint8_t>& b, std::size_t offset) {
  tIPv6AddressWordStruct groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = Word(b, offset + 2 * i);
  return groups;
}

// The one's-complement sum done the plain way: network-order words, odd byte padded, 32-bit sum.
std::uint16_t ReferenceSum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0u;
    sum += (std::uint32_t{bytes[i]} << 8) | low;
  }
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<std::uint16_t>(sum);
}

// The table-free bitwise CRC-32 (reflected 0xEDB88320).
std::uint32_t ReferenceCRC32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(CRC32, KnownValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(CalcCRC32(digits.data(), digits.size()), 0xCBF43926u);
  EXPECT_EQ(CalcCRC32(nullptr, 0), 0u);
  EXPECT_EQ(CalcCRC32(std::span<const std::uint8_t>{}), 0u);
}

TEST(CRC32, MatchesBitwiseReferenceOverManyLengthsAndAlignments) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(3000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t offset : {0u, 1u, 3u, 7u})
    for (std::size_t length : {1u, 2u, 3u, 4u, 15u, 16u, 17u, 63u, 64u, 65u, 1500u, 2999u - 7u}) {
      const std::span<const std::uint8_t> piece(data.data() + offset, length);
      EXPECT_EQ(CalcCRC32(piece), ReferenceCRC32(piece)) << offset << "/" << length;
    }
}

TEST(InternetChecksum, WideSumMatchesPlainSumForEveryLengthAndAlignment) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t offset = 0; offset < 8; ++offset)
    for (std::size_t length = 0; length + offset <= data.size(); ++length) {
      const std::span<const std::uint8_t> piece(data.data() + offset, length);
      ASSERT_EQ(OnesComplementSum(piece), ReferenceSum(piece)) << offset << "/" << length;
    }
  // Large sums that fold many times: all 0xFF.
  const std::vector<std::uint8_t> ones(65'535, 0xFF);
  EXPECT_EQ(OnesComplementSum(ones), ReferenceSum(ones));
  EXPECT_EQ(OnesComplementSum({}), 0u);
}

TEST(WordLists, NetworkOrderWithOddBytePadded) {
  const auto bytes = Bytes("12 34 56");
  EXPECT_EQ(BytesToBufferWords(bytes), (tBufferWords{0x1234, 0x5600}));
  EXPECT_EQ(BytesToBufferWords(bytes.data(), 0), tBufferWords{});
  EXPECT_EQ(BufferToBufferWords(bytes, 1, 2), (tBufferWords{0x3456}));
  EXPECT_EQ(BufferToBufferWords(bytes, 3, 0), tBufferWords{});
  EXPECT_THROW(BufferToBufferWords(bytes, 2, 2), RangeError);
  EXPECT_THROW(BufferToBufferWords(bytes, 4, 0), RangeError);
}

// Real headers copied from captures of the corpus (IP header onwards); each holds its correct
// stored checksum.
struct RealPacket {
  const char* name;
  const char* hex;
};
const RealPacket kIPv4TCP{"IPv4 TCP SYN (ndpi/443-curl)",
                          "450000400000400040060142c0a8010db23ec582d8e301bbcc77769500000000b002ffff7bc10000"
                          "020405b4010303050101080a1e6245b70000000004020000"};
const RealPacket kIPv4TCPOdd{"IPv4 TCP 83 bytes (ndpi/443-curl)",
                             "450000675bc240003406b158b23ec582c0a8010d01bbd8e38f92dd41cc777919801801fa18470000"
                             "0101080a25680af91e6246191403030001011603030028acfc23ae29fe90cc0800b487aa2ed8e539"
                             "96cf8cdcc0b91ef1530521d165bb5aac46e4b9d28891d4"};
const RealPacket kIPv4UDP{"IPv4 UDP (ndpi/EAQ)",
                          "4500002c000040004011dd6c0a080001c8b98a92cc2117700018d5f40000000000000dda00014b07"
                          "00009000"};
const RealPacket kIPv4ICMP{"IPv4 ICMP (ndpi/dos_win98_smb_netbeui)",
                           "4500001c0b00000080019fb4c0a8ef81e00000020a00f5ff00000000"};
const RealPacket kIPv6ICMP{"IPv6 ICMPv6 (ndpi/android)",
                           "6000000000183aff00000000000000000000000000000000ff0200000000000000000001ff9ff627"
                           "87004b2e00000000fe800000000000004e6af6fffe9ff627"};
const RealPacket kIPv6UDP{"IPv6 UDP (ndpi/android)",
                          "6004d8a9003c1101fe800000000000004e6af6fffe9ff627ff020000000000000000000000010002"
                          "02220223003c51cf01d8e4fe0001000e0001000125e5148e4c6af69ff6270003000c0e0008ca0000"
                          "0000000000000008000200000006000400170018"};
const RealPacket kIPv6TCP{"IPv6 TCP (ndpi/ftp_failed)",
                          "600b598e0028063a2a0008001010000000000000000000012a000d40000100030192001201930011"
                          "0015aeb47015066c993741b6a012ffff36e90000020405a00402080a56d348c396055ea20103030e"};

tIPv4PseudoHeader PseudoIPv4(const std::vector<std::uint8_t>& ip) {
  const std::size_t ihl = (ip[0] & 0x0Fu) * 4u;
  tIPv4PseudoHeader pseudo;
  pseudo.Source = Long(ip, 12);
  pseudo.Destination = Long(ip, 16);
  pseudo.Protocol = ip[9];
  pseudo.L4Length = static_cast<std::uint16_t>(Word(ip, 2) - ihl);
  return pseudo;
}

tIPv6PseudoHeader PseudoIPv6(const std::vector<std::uint8_t>& ip) {
  tIPv6PseudoHeader pseudo;
  pseudo.Source = Groups(ip, 8);
  pseudo.Destination = Groups(ip, 24);
  pseudo.L4Length = Word(ip, 4);
  pseudo.NextHeader = 0;  // each routine uses its own value
  return pseudo;
}

TEST(InternetChecksum, RealIPv4HeadersAndTransports) {
  for (const auto* packet : {&kIPv4TCP, &kIPv4TCPOdd, &kIPv4UDP, &kIPv4ICMP}) {
    SCOPED_TRACE(packet->name);
    const auto ip = Bytes(packet->hex);
    const std::size_t ihl = (ip[0] & 0x0Fu) * 4u;
    const std::span<const std::uint8_t> header(ip.data(), ihl);
    const std::span<const std::uint8_t> l4(ip.data() + ihl, ip.size() - ihl);
    EXPECT_EQ(IPv4HeaderChecksum(header), Word(ip, 10));
    tIPv4HeaderWords words{};
    for (std::size_t k = 0; k < ihl / 2; ++k) words[k] = Word(ip, 2 * k);
    EXPECT_EQ(IPv4HeaderChecksum(words, static_cast<int>(ihl)), Word(ip, 10));

    const auto pseudo = PseudoIPv4(ip);
    const auto l4Words = BytesToBufferWords(l4);
    switch (ip[9]) {
      case 6:
        EXPECT_EQ(TCPChecksumIPv4(pseudo, l4), Word(ip, ihl + 16));
        EXPECT_EQ(TCPChecksumIPv4(pseudo, l4Words), Word(ip, ihl + 16));
        break;
      case 17:
        EXPECT_EQ(UDPChecksumIPv4(pseudo, l4), Word(ip, ihl + 6));
        EXPECT_EQ(UDPChecksumIPv4(pseudo, l4Words), Word(ip, ihl + 6));
        break;
      case 1: {
        const auto icmpHeader = l4.first(4);
        const auto payload = l4.subspan(4);
        EXPECT_EQ(ICMPv4Checksum(icmpHeader, payload), Word(ip, ihl + 2));
        EXPECT_EQ(ICMPv4Checksum(BytesToBufferWords(icmpHeader), BytesToBufferWords(payload)), Word(ip, ihl + 2));
        break;
      }
      default: FAIL();
    }
  }
}

TEST(InternetChecksum, RealIPv6Transports) {
  for (const auto* packet : {&kIPv6ICMP, &kIPv6UDP, &kIPv6TCP}) {
    SCOPED_TRACE(packet->name);
    const auto ip = Bytes(packet->hex);
    const std::span<const std::uint8_t> l4(ip.data() + 40, ip.size() - 40);
    const auto pseudo = PseudoIPv6(ip);
    const auto l4Words = BytesToBufferWords(l4);
    switch (ip[6]) {
      case 6:
        EXPECT_EQ(TCPChecksumIPv6(pseudo, l4), Word(ip, 40 + 16));
        EXPECT_EQ(TCPChecksumIPv6(pseudo, l4Words), Word(ip, 40 + 16));
        break;
      case 17:
        EXPECT_EQ(UDPChecksumIPv6(pseudo, l4), Word(ip, 40 + 6));
        EXPECT_EQ(UDPChecksumIPv6(pseudo, l4Words), Word(ip, 40 + 6));
        break;
      case 58: {
        const auto icmpHeader = l4.first(8);
        const auto payload = l4.subspan(8);
        EXPECT_EQ(ICMPv6Checksum(pseudo, icmpHeader, payload), Word(ip, 40 + 2));
        EXPECT_EQ(ICMPv6Checksum(pseudo, BytesToBufferWords(icmpHeader), BytesToBufferWords(payload)),
                  Word(ip, 40 + 2));
        break;
      }
      default: FAIL();
    }
  }
}

TEST(InternetChecksum, ChecksumFieldTakesNoPartAndCompletesTheSum) {
  auto ip = Bytes(kIPv4TCPOdd.hex);  // odd segment length: its last byte is a padded word
  const std::size_t ihl = 20;
  const auto pseudo = PseudoIPv4(ip);
  const std::uint16_t headerSum = Word(ip, 10);
  const std::uint16_t tcpSum = Word(ip, ihl + 16);
  ip[10] = 0xAB;
  ip[11] = 0xCD;
  ip[ihl + 16] = 0x00;
  ip[ihl + 17] = 0x00;
  const std::span<const std::uint8_t> header(ip.data(), ihl);
  const std::span<const std::uint8_t> segment(ip.data() + ihl, ip.size() - ihl);
  EXPECT_EQ(IPv4HeaderChecksum(header), headerSum);
  EXPECT_EQ(TCPChecksumIPv4(pseudo, segment), tcpSum);
  // Written back, the whole header sums to 0xFFFF.
  ip[10] = static_cast<std::uint8_t>(headerSum >> 8);
  ip[11] = static_cast<std::uint8_t>(headerSum);
  EXPECT_EQ(OnesComplementSum(header), 0xFFFFu);
}

TEST(InternetChecksum, IPv4HeaderLengthLimits) {
  // 24-byte header (one option word): words 1 to 12 without word 6.
  std::vector<std::uint8_t> header(64, 0xFF);
  for (std::size_t i = 0; i < 24; ++i) header[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::uint32_t sum = 0;
  for (std::size_t k = 1; k <= 12; ++k)
    if (k != 6) sum += Word(header, 2 * (k - 1));
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  const auto expected = static_cast<std::uint16_t>(~sum);
  EXPECT_EQ(IPv4HeaderChecksum(std::span<const std::uint8_t>(header.data(), 24)), expected);
  tIPv4HeaderWords words{};
  for (std::size_t k = 0; k < 30; ++k) words[k] = Word(header, 2 * k);
  EXPECT_EQ(IPv4HeaderChecksum(words, 24), expected);
  // Never more than 60 bytes, whatever length is given.
  EXPECT_EQ(IPv4HeaderChecksum(std::span<const std::uint8_t>(header.data(), 64)),
            IPv4HeaderChecksum(std::span<const std::uint8_t>(header.data(), 60)));
  EXPECT_EQ(IPv4HeaderChecksum(words, 1000), IPv4HeaderChecksum(words, 60));
  EXPECT_EQ(IPv4HeaderChecksum(words, -4), 0xFFFFu);
  EXPECT_EQ(IPv4HeaderChecksum(std::span<const std::uint8_t>{}), 0xFFFFu);
}

TEST(InternetChecksum, UDPZeroComplementIsSentAsAllOnes) {
  // A datagram whose words and pseudo header sum to 0xFFFF: the complement 0 becomes 0xFFFF.
  tIPv4PseudoHeader v4;
  v4.Source = 0x0A000001;
  v4.Destination = 0x0A000002;
  v4.Protocol = 17;
  v4.L4Length = 10;
  std::vector<std::uint8_t> datagram = {0x04, 0xD2, 0x00, 0x35, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00};
  const std::uint16_t partial = ReferenceSum(datagram);
  std::uint32_t sum = std::uint32_t{partial} + 0x0A00 + 0x0001 + 0x0A00 + 0x0002 + 17 + 10;
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  const auto fill = static_cast<std::uint16_t>(0xFFFF - sum);
  datagram[8] = static_cast<std::uint8_t>(fill >> 8);
  datagram[9] = static_cast<std::uint8_t>(fill);
  EXPECT_EQ(UDPChecksumIPv4(v4, datagram), 0xFFFFu);
  EXPECT_EQ(UDPChecksumIPv4(v4, BytesToBufferWords(datagram)), 0xFFFFu);
  // TCP has no such rule: a sum of 0xFFFF gives 0.
  std::vector<std::uint8_t> segment(20, 0);
  segment[0] = 0x12;
  tIPv4PseudoHeader tcp{0, 0, 6, 20};
  // 0x1200 + 6 + 20 = 0x121A: fill word 2 so that the sum is 0xFFFF.
  segment[2] = static_cast<std::uint8_t>((0xFFFF - 0x121A) >> 8);
  segment[3] = static_cast<std::uint8_t>(0xFFFF - 0x121A);
  EXPECT_EQ(TCPChecksumIPv4(tcp, segment), 0u);

  tIPv6PseudoHeader v6;
  v6.Source = {0xfe80, 0, 0, 0, 0, 0, 0, 1};
  v6.Destination = {0xfe80, 0, 0, 0, 0, 0, 0, 2};
  v6.L4Length = 10;
  v6.NextHeader = 99;  // ignored: UDP over IPv6 always uses 17
  std::uint32_t sum6 = std::uint32_t{ReferenceSum(std::span(datagram).first(8))} + 0xfe80 + 1 + 0xfe80 + 2 + 10 + 17;
  while (sum6 > 0xFFFF) sum6 = (sum6 >> 16) + (sum6 & 0xFFFF);
  const auto fill6 = static_cast<std::uint16_t>(0xFFFF - sum6);
  datagram[8] = static_cast<std::uint8_t>(fill6 >> 8);
  datagram[9] = static_cast<std::uint8_t>(fill6);
  EXPECT_EQ(UDPChecksumIPv6(v6, datagram), 0xFFFFu);
  EXPECT_EQ(UDPChecksumIPv6(v6, BytesToBufferWords(datagram)), 0xFFFFu);
}

// An IPv4 segment longer than 65,535 bytes (in a packet whose total length field is 0) has its
// length summed whole, as two 16-bit words, as the IPv6 pseudo header has.
TEST(InternetChecksum, IPv4PseudoHeaderLengthAbove65535IsSummedWhole) {
  std::vector<std::uint8_t> segment(20, 0);
  segment[0] = 0x12;
  for (const std::uint32_t length : {0xFFFFu, 0x10000u, 0x12345u, 0x7FFFFu}) {
    SCOPED_TRACE(length);
    const tIPv4PseudoHeader v4{0x0A000001, 0x0A000002, 6, length};
    std::uint32_t sum = 0x1200u + 0x0A00 + 0x0001 + 0x0A00 + 0x0002 + 6 + (length >> 16) + (length & 0xFFFF);
    while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
    const auto expected = static_cast<std::uint16_t>(0xFFFF - sum);
    EXPECT_EQ(TCPChecksumIPv4(v4, segment), expected);
    EXPECT_EQ(TCPChecksumIPv4(v4, BytesToBufferWords(segment)), expected);
  }
}

TEST(InternetChecksum, PseudoHeaderHalvesAndIncWrap) {
  tIPv4PseudoHeader v4{0xC0A80001, 0x0A0B0C0D, 6, 40};
  EXPECT_EQ(v4.GetSourceHighWord(), 0xC0A8u);
  EXPECT_EQ(v4.GetSourceLowWord(), 0x0001u);
  EXPECT_EQ(v4.GetDestinationHighWord(), 0x0A0Bu);
  EXPECT_EQ(v4.GetDestinationLowWord(), 0x0C0Du);
  tIPv6PseudoHeader v6;
  v6.L4Length = 0x00012345;
  v6.NextHeader = 58;
  EXPECT_EQ(v6.GetLengthHighWord(), 0x0001u);
  EXPECT_EQ(v6.getLengthLowWord(), 0x2345u);
  EXPECT_EQ(v6.GetNextHeaderWord(), 58u);
  EXPECT_EQ(v4.getDebug(), "192.168.0.1,10.11.12.13,6,40");
  v6.Source = {0xfe80, 0, 0, 0, 0, 0, 0, 1};
  v6.Destination = {0xff02, 0, 0, 0, 0, 0, 0, 0x16};
  EXPECT_EQ(v6.getDebug(), "fe80::1,ff02::16,58,74565");

  EXPECT_EQ(IncWrap16(0xFFFF), 0u);
  EXPECT_EQ(IncWrap16(0xFFFE), 0xFFFFu);
  EXPECT_EQ(IncWrap16(0), 1u);
}

}  // namespace
}  // namespace vvd
