// The test frame builder is itself checked against known bytes and against the system's own
// checksum and CRC-32 routines, so that later parser tests can trust the frames it makes.
#include "frame_builder.h"

#include <span>

#include <gtest/gtest.h>

#include "base/checksums.h"

namespace vvd::test {
namespace {

// Keeps the low 8 bits of each int, so byte values and character literals such as '1' can stand in
// the same list.
Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int value : values) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

TEST(FrameBuilder, IPv4HeaderMatchesAKnownHeader) {
  // A well-known example header: 192.168.0.1 -> 192.168.0.199, UDP, total length 0x73,
  // DF set, TTL 64, identification 0; its checksum is 0xB861.
  const Bytes frame = FrameBuilder()
                          .ipv4({.source = {192, 168, 0, 1},
                                 .destination = {192, 168, 0, 199},
                                 .identification = 0,
                                 .dontFragment = true,
                                 .ttl = 64})
                          .udp()
                          .payload(0x73 - 28, 0)
                          .build();
  // With no Ethernet layer the IPv4 header starts at byte 0, and without options it takes 20
  // bytes. The payload of 0x73 - 28 = 87 bytes plus 8 for UDP and 20 for IPv4 gives the expected
  // total length of 115, or 0x73.
  const Bytes header(frame.begin(), frame.begin() + 20);
  EXPECT_EQ(header, Hex({0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0xB8, 0x61, 0xC0, 0xA8, 0x00,
                         0x01, 0xC0, 0xA8, 0x00, 0xC7}));
}

TEST(FrameBuilder, FillsTypesLengthsAndOffsets) {
  // Kept as a named object because offsetOf() and packetEnd() hold their values only after build()
  // has run on it.
  FrameBuilder builder;
  const Bytes frame = builder.ethernet().vlan({.id = 7}).ipv6().tcp({.options = {2, 4, 5, 0xB4}}).payload("abc")
                          .padTo(100)
                          .build();
  // Each start is the sum of the headers before it: Ethernet 14, the tag 4 more (18), IPv6 40 more
  // (58), TCP with 4 option bytes 24 more (82), then 3 payload bytes up to 85. The 15 padding
  // bytes move the frame size to 100 but not the packet end.
  EXPECT_EQ(builder.offsetOf(1), 14u);
  EXPECT_EQ(builder.offsetOf(2), 18u);
  EXPECT_EQ(builder.offsetOf(3), 58u);
  EXPECT_EQ(builder.offsetOf(4), 82u);
  EXPECT_EQ(builder.packetEnd(), 85u);
  EXPECT_EQ(frame.size(), 100u);
  EXPECT_EQ(frame[12] << 8 | frame[13], 0x8100);
  EXPECT_EQ(frame[16] << 8 | frame[17], 0x86DD);
  EXPECT_EQ(frame[18 + 4] << 8 | frame[18 + 5], 27);  // IPv6 payload length: TCP 24 + 3
  EXPECT_EQ(frame[18 + 6], 6);                         // next header TCP
  EXPECT_EQ(frame[58 + 12] >> 4, 6);                   // TCP header of 24 bytes
}

TEST(FrameBuilder, ChecksumsAgreeWithTheChecksumRoutines) {
  FrameBuilder v4;
  const Bytes udp4 = v4.ethernet().ipv4().udp({.sourcePort = 5353, .destinationPort = 53}).payload("query!").build();
  const std::span<const std::uint8_t> bytes4(udp4);
  const auto ip = bytes4.subspan(14, 20);
  // The header passed in already holds its checksum, so the two agree only if the routine leaves
  // bytes 10 and 11 out of its sum.
  EXPECT_EQ(IPv4HeaderChecksum(ip), ip[10] << 8 | ip[11]);
  tIPv4PseudoHeader pseudo4;
  pseudo4.Source = 0xC0000201u;       // 192.0.2.1
  pseudo4.Destination = 0xC6336402u;  // 198.51.100.2
  pseudo4.Protocol = 17;
  // 8 header bytes and 6 of payload; the datagram starts at 14 + 20 = 34, which puts its checksum
  // field at 40.
  pseudo4.L4Length = 14;
  EXPECT_EQ(UDPChecksumIPv4(pseudo4, bytes4.subspan(34)), udp4[40] << 8 | udp4[41]);

  FrameBuilder v6;
  const Bytes tcp6 = v6.ipv6().tcp({.flags = kTcpSyn}).payload(7, 0x5A).build();
  tIPv6PseudoHeader pseudo6;
  pseudo6.Source = {0x2001, 0x0db8, 0, 0, 0, 0, 0, 1};
  pseudo6.Destination = {0x2001, 0x0db8, 0, 0, 0, 0, 0, 2};
  // 20 header bytes and 7 of payload. IPv6 comes first here, so TCP starts at 40 and its checksum
  // is at 40 + 16 = 56.
  pseudo6.L4Length = 27;
  pseudo6.NextHeader = 6;
  EXPECT_EQ(TCPChecksumIPv6(pseudo6, std::span<const std::uint8_t>(tcp6).subspan(40)), tcp6[56] << 8 | tcp6[57]);

  // A whole packet with a correct checksum sums to zero.
  EXPECT_EQ(InternetChecksum(std::span<const std::uint8_t>(udp4).subspan(14, 20)), 0);
  const Bytes forced = FrameBuilder().ipv4({.checksum = 0xBEEF}).build();
  EXPECT_EQ(forced[10] << 8 | forced[11], 0xBEEF);
}

TEST(FrameBuilder, FrameCheckSequenceIsTheCRC32OfTheFrame) {
  // The standard check value of CRC-32, taken over the ASCII digits 1 to 9.
  EXPECT_EQ(Crc32(Hex({'1', '2', '3', '4', '5', '6', '7', '8', '9'})), 0xCBF43926u);
  const Bytes frame = FrameBuilder().ethernet().ipv4().icmpv4().padTo(60).fcs().build();
  // The headers take 14 + 20 + 8 = 42 bytes, padding brings them to 60, and the sequence adds 4.
  ASSERT_EQ(frame.size(), 64u);
  const std::uint32_t crc = CalcCRC32(std::span<const std::uint8_t>(frame).first(60));
  // The last byte is widened to unsigned before its shift, since shifting it by 24 as an int could
  // reach the sign bit.
  EXPECT_EQ(static_cast<std::uint32_t>(frame[60] | frame[61] << 8 | frame[62] << 16) | std::uint32_t{frame[63]} << 24, crc);
  const Bytes bad = FrameBuilder().ethernet().ipv4().icmpv4().padTo(60).fcs(true).build();
  // The cast wraps, so the comparison also holds when the low byte of the CRC is 0xFF.
  EXPECT_EQ(bad[60], static_cast<std::uint8_t>(crc + 1));
}

}  // namespace
}  // namespace vvd::test
