#pragma once
// Unified2 alert files built byte by byte for the import tests.
#include <array>
#include <cstdint>
#include <string>

namespace vvd::test {

// Appends big-endian numbers and raw bytes.
class U2Body {
public:
  U2Body& u8(std::uint8_t value) {
    bytes_ += static_cast<char>(value);
    return *this;
  }
  U2Body& u16(std::uint16_t value) { return u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value)); }
  U2Body& u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value >> 16)).u16(static_cast<std::uint16_t>(value));
  }
  U2Body& raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

private:
  std::string bytes_;
};

struct U2Event {
  std::uint32_t sensor = 0;
  std::uint32_t event = 1;
  std::uint32_t second = 1'700'000'000;
  std::uint32_t microsecond = 250'000;
  std::uint32_t sid = 2000;
  std::uint32_t gid = 1;
  std::uint32_t revision = 3;
  std::uint32_t classification = 5;
  std::uint32_t priority = 2;
  std::array<std::uint8_t, 16> source{10, 0, 0, 1};       // IPv4 in the first four bytes
  std::array<std::uint8_t, 16> destination{10, 0, 0, 2};
  std::uint16_t sourcePort = 49152;
  std::uint16_t destinationPort = 80;
  std::uint8_t protocol = 6;
};

// The body of an event record: type 7 (ipv6 false) or 72, with the MPLS label, VLAN id and
// padding of types 104 and 105 when version2.
inline std::string EventBody(const U2Event& e, bool ipv6 = false, bool version2 = false) {
  U2Body body;
  body.u32(e.sensor).u32(e.event).u32(e.second).u32(e.microsecond).u32(e.sid).u32(e.gid).u32(e.revision);
  body.u32(e.classification).u32(e.priority);
  const std::size_t addressSize = ipv6 ? 16 : 4;
  for (std::size_t i = 0; i < addressSize; ++i) body.u8(e.source[i]);
  for (std::size_t i = 0; i < addressSize; ++i) body.u8(e.destination[i]);
  body.u16(e.sourcePort).u16(e.destinationPort).u8(e.protocol).u8(0).u8(0).u8(0);
  if (version2) body.u32(0x12345).u16(42).u16(0);
  return body.bytes();
}

// The body of a packet record holding data, with a packet length of its own (default: the
// data's size).
inline std::string PacketBody(std::uint32_t sensor, std::uint32_t event, const std::string& data,
                              std::int64_t packetLength = -1, std::uint32_t linkType = 1) {
  U2Body body;
  body.u32(sensor).u32(event).u32(1'700'000'000).u32(1'700'000'000).u32(0).u32(linkType);
  body.u32(packetLength < 0 ? static_cast<std::uint32_t>(data.size()) : static_cast<std::uint32_t>(packetLength));
  body.raw(data);
  return body.bytes();
}

// The body of an extra-data record with a blob.
inline std::string ExtraDataBody(std::uint32_t sensor, std::uint32_t event, const std::string& blob) {
  U2Body body;
  body.u32(4).u32(static_cast<std::uint32_t>(blob.size() + 32)).u32(sensor).u32(event).u32(1'700'000'000);
  body.u32(1).u32(1).u32(static_cast<std::uint32_t>(blob.size())).raw(blob);
  return body.bytes();
}

// A record: type, body length (default: the body's size) and body.
inline std::string Record(std::uint32_t type, const std::string& body, std::int64_t length = -1) {
  U2Body record;
  record.u32(type).u32(length < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(length));
  record.raw(body);
  return record.bytes();
}

}  // namespace vvd::test
