#pragma once
// Small capture files made by hand for the file-list tests: PCAP and PCAPng bytes from a list
// of frames, and Ethernet/IPv4 frames of the kinds the scan tells apart.
#include <cstdint>
#include <string>
#include <vector>

namespace vvd::test {

using FrameBytes = std::vector<std::uint8_t>;

struct CaptureFrame {
  std::int64_t seconds = 1'700'000'000;  // UTC
  std::uint32_t microseconds = 0;
  FrameBytes bytes;
  std::vector<std::string> comments;  // PCAPng only
};

namespace detail {
inline void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void Pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}
inline void PutOption(std::string& out, std::uint16_t code, const std::string& value) {
  Put16(out, code);
  Put16(out, static_cast<std::uint32_t>(value.size()));
  out += value;
  Pad4(out);
}
// Type, total length, body, total length.
inline std::string Block(std::uint32_t type, const std::string& body) {
  std::string block;
  Put32(block, type);
  Put32(block, static_cast<std::uint32_t>(body.size() + 12));
  block += body;
  Put32(block, static_cast<std::uint32_t>(body.size() + 12));
  return block;
}
}  // namespace detail

// A little-endian microsecond PCAP file of Ethernet frames.
inline std::string PcapBytes(const std::vector<CaptureFrame>& frames) {
  std::string out;
  detail::Put32(out, 0xA1B2C3D4);
  detail::Put16(out, 2);
  detail::Put16(out, 4);
  detail::Put32(out, 0);
  detail::Put32(out, 0);
  detail::Put32(out, 65535);
  detail::Put32(out, 1);
  for (const CaptureFrame& frame : frames) {
    detail::Put32(out, static_cast<std::uint32_t>(frame.seconds));
    detail::Put32(out, frame.microseconds);
    detail::Put32(out, static_cast<std::uint32_t>(frame.bytes.size()));
    detail::Put32(out, static_cast<std::uint32_t>(frame.bytes.size()));
    out.append(frame.bytes.begin(), frame.bytes.end());
  }
  return out;
}

// One section (with the header comments), one Ethernet interface in microseconds, one
// enhanced packet block per frame (with its comments).
inline std::string PcapngBytes(const std::vector<CaptureFrame>& frames, const std::vector<std::string>& headerComments = {}) {
  std::string shb;
  detail::Put32(shb, 0x1A2B3C4D);
  detail::Put16(shb, 1);
  detail::Put16(shb, 0);
  detail::Put32(shb, 0xFFFFFFFF);
  detail::Put32(shb, 0xFFFFFFFF);
  for (const std::string& comment : headerComments) detail::PutOption(shb, 1, comment);
  if (!headerComments.empty()) detail::Put32(shb, 0);
  std::string out = detail::Block(0x0A0D0D0A, shb);
  std::string idb;
  detail::Put16(idb, 1);
  detail::Put16(idb, 0);
  detail::Put32(idb, 65535);
  out += detail::Block(1, idb);
  for (const CaptureFrame& frame : frames) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(frame.seconds) * 1'000'000 + frame.microseconds;
    std::string epb;
    detail::Put32(epb, 0);
    detail::Put32(epb, static_cast<std::uint32_t>(ticks >> 32));
    detail::Put32(epb, static_cast<std::uint32_t>(ticks & 0xFFFFFFFF));
    detail::Put32(epb, static_cast<std::uint32_t>(frame.bytes.size()));
    detail::Put32(epb, static_cast<std::uint32_t>(frame.bytes.size()));
    epb.append(frame.bytes.begin(), frame.bytes.end());
    detail::Pad4(epb);
    for (const std::string& comment : frame.comments) detail::PutOption(epb, 1, comment);
    if (!frame.comments.empty()) detail::Put32(epb, 0);
    out += detail::Block(6, epb);
  }
  return out;
}

// Ethernet and IPv4 headers before a transport header of the given protocol.
inline FrameBytes EthernetIPv4(std::uint8_t protocol, const FrameBytes& transport, std::uint8_t lastSourceOctet = 1) {
  FrameBytes f = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x08, 0x00};
  const auto total = static_cast<std::uint16_t>(20 + transport.size());
  const FrameBytes ip = {0x45, 0x00, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total & 0xFF),
                         0x00, 0x01, 0x00, 0x00, 64, protocol, 0x00, 0x00, 10, 0, 0, lastSourceOctet, 10, 0, 0, 200};
  f.insert(f.end(), ip.begin(), ip.end());
  f.insert(f.end(), transport.begin(), transport.end());
  return f;
}

// TCP flags byte: FIN 0x01, SYN 0x02, RST 0x04, PSH 0x08, ACK 0x10.
inline FrameBytes TcpFrame(std::uint8_t flags, std::uint16_t sourcePort = 40000, std::uint16_t destinationPort = 80,
                           std::uint8_t lastSourceOctet = 1) {
  const FrameBytes tcp = {static_cast<std::uint8_t>(sourcePort >> 8), static_cast<std::uint8_t>(sourcePort & 0xFF),
                          static_cast<std::uint8_t>(destinationPort >> 8), static_cast<std::uint8_t>(destinationPort & 0xFF),
                          0, 0, 0, 1, 0, 0, 0, 0, 0x50, flags, 0x20, 0x00, 0, 0, 0, 0};
  return EthernetIPv4(6, tcp, lastSourceOctet);
}

inline FrameBytes UdpFrame(std::uint16_t sourcePort, std::uint16_t destinationPort) {
  const FrameBytes udp = {static_cast<std::uint8_t>(sourcePort >> 8), static_cast<std::uint8_t>(sourcePort & 0xFF),
                          static_cast<std::uint8_t>(destinationPort >> 8), static_cast<std::uint8_t>(destinationPort & 0xFF),
                          0, 12, 0, 0, 'a', 'b', 'c', 'd'};
  return EthernetIPv4(17, udp);
}

// Ethernet and a 40-byte IPv6 header whose version field says `version` (a header of another
// version than 6 is a diagnostic of the scan: "IPv6 header at offset 14 carries version 3; ...").
inline FrameBytes EthernetIPv6OfVersion(std::uint8_t version) {
  FrameBytes f = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x86, 0xDD};
  FrameBytes ip(40, 0);
  ip[0] = static_cast<std::uint8_t>(version << 4);
  ip[6] = 59;  // no next header
  ip[7] = 64;
  f.insert(f.end(), ip.begin(), ip.end());
  return f;
}

inline FrameBytes IcmpEchoFrame() { return EthernetIPv4(1, FrameBytes{8, 0, 0, 0, 0, 1, 0, 1, 'p', 'i', 'n', 'g'}); }

// Count frames of TCP ACK segments one second apart from `start`.
inline std::vector<CaptureFrame> AckFrames(std::size_t count, std::int64_t start = 1'700'000'000) {
  std::vector<CaptureFrame> frames(count);
  for (std::size_t i = 0; i < count; ++i) {
    frames[i].seconds = start + static_cast<std::int64_t>(i);
    frames[i].bytes = TcpFrame(0x10);
  }
  return frames;
}

}  // namespace vvd::test
