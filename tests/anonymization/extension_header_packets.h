#pragma once
// IPv6 packets whose upper layer stands behind extension headers (hop-by-hop and destination
// options, routing headers of types 0, 2 and 4, a home-address option, a fragment header, an
// authentication header), and packets of protocols without a parser whose checksum covers the
// pseudo header, each with the checksum its receiver computes (RFC 8200 section 8.1: a routing
// header with segments left gives the final destination, a home-address option the source), for
// the tests of what the anonymisation does to them. A checksum is checked by the test's own
// computation over the same pseudo header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "parser/frame_builder.h"

namespace vvd::test::packets {

using V6 = std::array<std::uint8_t, 16>;

// Addresses the default settings replace (no documentation or multicast ones), and the home
// address and final destination the headers name.
inline constexpr V6 kSource = {0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1c, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55};
inline constexpr V6 kDestination = {0x26, 0x06, 0x47, 0x00, 0x47, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x11};
inline constexpr V6 kHop = {0x2a, 0x03, 0x28, 0x80, 0xf1, 0x0c, 0x00, 0x83, 0xfa, 0xce, 0xb0, 0x0c, 0x00, 0x00, 0x25, 0xde};
inline constexpr V6 kFinal = {0x2a, 0x02, 0x0c, 0x7f, 0xd8, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07};
inline constexpr V6 kMLDRouters = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x16};

inline constexpr std::uint8_t kHopByHop = 0, kICMPv4 = 1, kTCP = 6, kUDP = 17, kDCCP = 33, kRouting = 43, kFragment = 44, kAH = 51,
                       kICMPv6 = 58, kNoNext = 59, kDestinationOptions = 60, kMobility = 135;

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
inline Bytes B(const V6& address) { return Bytes(address.begin(), address.end()); }
inline Bytes Slice(const Bytes& bytes, std::size_t at, std::size_t size) {
  const std::span<const std::uint8_t> part = std::span(bytes).subspan(at, size);
  return Bytes(part.begin(), part.end());
}

// Extension headers, each naming what follows it.
inline Bytes HopByHop(std::uint8_t next) { return {next, 0, 0x05, 0x02, 0x00, 0x00, 0x01, 0x00}; }  // router alert, PadN
inline Bytes DestinationOptions(std::uint8_t next) { return {next, 0, 0x01, 0x04, 0, 0, 0, 0}; }
inline Bytes HomeAddressOption(std::uint8_t next, const V6& home) {
  return Join({{next, 2, 0x01, 0x02, 0x00, 0x00, 0xC9, 0x10}, B(home)});
}
inline Bytes Routing(std::uint8_t next, std::uint8_t type, std::uint8_t segmentsLeft, const std::vector<V6>& addresses) {
  const auto length = static_cast<std::uint8_t>(2 * addresses.size());
  Bytes header = {next, length, type, segmentsLeft, 0, 0, 0, 0};
  if (type == 4) header[4] = static_cast<std::uint8_t>(addresses.size() - 1);  // last entry
  for (const V6& address : addresses) header = Join({header, B(address)});
  return header;
}
inline Bytes FragmentHeader(std::uint8_t next, std::uint16_t offset, bool more) {
  const auto word = static_cast<std::uint16_t>(offset | (more ? 1 : 0));
  return {next, 0, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word), 0x0a, 0x0b, 0x0c, 0x0d};
}
inline Bytes Authentication(std::uint8_t next) { return Join({{next, 4, 0, 0, 0, 0, 0x10, 0x01, 0, 0, 0, 7}, Bytes(12, 0x5C)}); }

// Upper layers with their checksum field 0.
inline Bytes MLDv2Report() { return Join({{143, 0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0}, B({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0, 0, 1})}); }
inline Bytes EchoRequest() { return Join({{128, 0, 0, 0, 0x12, 0x34, 0, 1}, Bytes(24, 0x61)}); }
inline Bytes TCPSegment() {
  return Join({{0xc0, 0x01, 0x00, 0x50, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0x50, 0x18, 0x20, 0, 0, 0, 0, 0}, Bytes(30, 0x47)});
}
inline Bytes UDPDatagram(std::size_t data = 21) {
  const auto length = static_cast<std::uint16_t>(8 + data);
  return Join({{0xd4, 0x31, 0x00, 0x35, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0},
               Bytes(data, 0x33)});
}
inline Bytes BindingRefreshRequest() { return {kNoNext, 0, 0, 0, 0, 0, 0, 0}; }
inline Bytes DCCPData() { return Join({{0x13, 0x88, 0x00, 0x50, 4, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0x10, 0x01}, Bytes(12, 0x44)}); }

// Where the checksum of each upper layer lies.
inline std::size_t ChecksumOffset(std::uint8_t protocol) {
  switch (protocol) {
    case kTCP: return 16;
    case kUDP:
    case kDCCP: return 6;
    case kMobility: return 4;
    default: return 2;
  }
}

// A packet and where its checksum's parts lie (frame offsets).
struct Packet {
  Bytes frame;
  std::size_t upper = 0;        // the upper layer
  std::size_t length = 0;       // its length
  std::uint8_t protocol = 0;
  std::size_t source = 0;       // the pseudo header's addresses
  std::size_t destination = 0;
  std::size_t addressSize = 16;
  std::size_t ipAt = 14;  // the IP header that carries the upper layer
};

inline std::uint16_t Word(const Bytes& bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1)); }

// The checksum the packet's receiver computes over the frame's bytes, its own field left out.
inline std::uint16_t ReceiverChecksum(const Bytes& frame, const Packet& p) {
  const std::span<const std::uint8_t> bytes(frame);
  std::uint64_t sum = 0;
  if (p.protocol != kICMPv4) {  // ICMPv4 has no pseudo header
    sum = test::OnesSum(bytes.subspan(p.source, p.addressSize));
    sum = test::OnesSum(bytes.subspan(p.destination, p.addressSize), sum);
    sum += p.protocol + (p.length >> 16) + (p.length & 0xFFFF);
  }
  Bytes message(frame.begin() + static_cast<std::ptrdiff_t>(p.upper),
                frame.begin() + static_cast<std::ptrdiff_t>(p.upper + p.length));
  const std::size_t field = ChecksumOffset(p.protocol);
  message[field] = message[field + 1] = 0;
  return test::FoldComplement(test::OnesSum(message, sum));
}

inline bool Agree(std::uint16_t field, std::uint16_t computed) {
  return field == computed || ((field == 0 || field == 0xFFFF) && (computed == 0 || computed == 0xFFFF));
}
inline std::uint16_t Carried(const Bytes& frame, const Packet& p) { return Word(frame, p.upper + ChecksumOffset(p.protocol)); }
inline bool RightIn(const Bytes& frame, const Packet& p) { return Agree(Carried(frame, p), ReceiverChecksum(frame, p)); }

// Writes the checksum the receiver computes into the packet, or a wrong one, or the value given.
inline void SetChecksum(Packet& p, const char* how) {
  const std::size_t at = p.upper + ChecksumOffset(p.protocol);
  const std::string what = how;
  std::uint16_t value = ReceiverChecksum(p.frame, p);
  if (what == "wrong") value = static_cast<std::uint16_t>(value == 0xFFFF ? 1 : value + 1);
  if (what == "zero") value = 0;
  p.frame[at] = static_cast<std::uint8_t>(value >> 8);
  p.frame[at + 1] = static_cast<std::uint8_t>(value);
}

// An IPv6 packet in Ethernet: Headers, then the upper layer; Home and Final: the offsets (in the
// headers) of the home address and of the final destination the pseudo header takes.
inline Packet IPv6Packet(std::uint8_t first, const Bytes& headers, std::uint8_t protocol, const Bytes& upper,
                  std::optional<std::size_t> home = std::nullopt, std::optional<std::size_t> final = std::nullopt,
                  const V6& destination = kDestination, const char* checksum = "right") {
  Packet p;
  p.frame = test::FrameBuilder()
                .ethernet()
                .ipv6({.source = kSource, .destination = destination})
                .raw(test::RawSpec{.bytes = Join({headers, upper}), .ipProtocol = first})
                .build();
  p.upper = 14 + 40 + headers.size();
  p.length = upper.size();
  p.protocol = protocol;
  p.source = home ? 14 + 40 + *home : 14 + 8;
  p.destination = final ? 14 + 40 + *final : 14 + 24;
  SetChecksum(p, checksum);
  return p;
}

// The same IPv6 packet carried in IPv4 (protocol 41, a tunnel between two routers).
inline Packet IPv6InIPv4Packet(std::uint8_t first, const Bytes& headers, std::uint8_t protocol, const Bytes& upper,
                               std::optional<std::size_t> home = std::nullopt,
                               std::optional<std::size_t> final = std::nullopt) {
  constexpr std::size_t kIPv6At = 14 + 20;
  Packet p;
  p.frame = test::FrameBuilder()
                .ethernet()
                .ipv4({.source = {93, 184, 216, 34}, .destination = {151, 101, 1, 69}})
                .ipv6({.source = kSource, .destination = kDestination})
                .raw(test::RawSpec{.bytes = Join({headers, upper}), .ipProtocol = first})
                .build();
  p.ipAt = kIPv6At;
  p.upper = kIPv6At + 40 + headers.size();
  p.length = upper.size();
  p.protocol = protocol;
  p.source = home ? kIPv6At + 40 + *home : kIPv6At + 8;
  p.destination = final ? kIPv6At + 40 + *final : kIPv6At + 24;
  SetChecksum(p, "right");
  return p;
}

inline Packet IPv4Packet(std::uint8_t first, const Bytes& headers, std::uint8_t protocol, const Bytes& upper) {
  Packet p;
  p.frame = test::FrameBuilder()
                .ethernet()
                .ipv4({.source = {93, 184, 216, 34}, .destination = {151, 101, 1, 69}})
                .raw(test::RawSpec{.bytes = Join({headers, upper}), .ipProtocol = first})
                .build();
  p.upper = 14 + 20 + headers.size();
  p.length = upper.size();
  p.protocol = protocol;
  p.source = 14 + 12;
  p.destination = 14 + 16;
  p.addressSize = 4;
  SetChecksum(p, "right");
  return p;
}

}  // namespace vvd::test::packets
