#pragma once
// Frames for the conversation storage tests: raw frames with a chosen number, time, interface
// and wire size, DNS messages, and address values.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../parser/frame_builder.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "loader/raw_frame.h"

namespace vvd::test {

inline constexpr std::int64_t kDay = 19'700;  // 2023-12-09, a plain date
inline constexpr std::int64_t kStart = kDay * 86'400 + 36'000;

struct FrameSpec {
  std::int64_t number = 1;     // the frame's number in its file
  std::int64_t seconds = 0;    // after kStart
  std::int32_t nanoseconds = 0;
  std::uint32_t interface = 0;
  std::uint32_t wireSize = 0;  // 0: the captured size
  std::int64_t offset = 0;     // 0: 24 + 16 per earlier frame, as in a PCAP file of 100-byte frames
};

inline std::unique_ptr<tRawFrame> MakeFrame(const Bytes& bytes, const FrameSpec& spec = {}) {
  const std::int64_t at = kStart + spec.seconds;
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{at - at % 86'400};
  timing.TraceTicks = (at % 86'400) * 1'000'000 + spec.nanoseconds / 1000;
  timing.NanoTicks = static_cast<std::uint16_t>(spec.nanoseconds % 1000);
  tWireDetails wire;
  wire.LinkType = 1;
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = spec.wireSize != 0 ? spec.wireSize : static_cast<std::uint32_t>(bytes.size());
  wire.InterfaceID = spec.interface;
  tFileFrameLocation location;
  location.initialize(1, spec.number, spec.offset != 0 ? spec.offset : 24 + (spec.number - 1) * 116);
  return tRawFrame::Create(timing, wire, location, bytes);
}

inline tFrameTimeStamp TimeOf(std::int64_t seconds, std::int32_t nanoseconds = 0) {
  return tFrameTimeStamp{DateTime{kStart + seconds}, nanoseconds};
}

inline tIPv4Address V4(IPv4Bytes bytes) {
  tIPv4Address address;
  address.setValueFromByteArray(bytes);
  return address;
}

inline tIPv6Address V6(const IPv6Bytes& bytes) {
  tIPv6Address address;
  address.SetValueFromByteStruct(bytes);
  return address;
}

inline tMACAddress MacOf(const MacBytes& bytes) {
  tMACAddress mac;
  mac.RangeBytes = bytes;
  return mac;
}

// A DNS message: header, questions and answers (A: four address bytes, AAAA: sixteen).
struct DnsQuestion {
  std::string name;
  std::uint16_t type = 1;
};
struct DnsAnswer {
  std::string name;
  std::uint16_t type = 1;
  Bytes data;
};

inline void AppendName(Bytes& out, std::string_view name) {
  while (!name.empty()) {
    const auto dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  out.push_back(0);
}

inline Bytes DnsMessage(bool response, std::uint8_t replyCode, const std::vector<DnsQuestion>& questions,
                        const std::vector<DnsAnswer>& answers = {}) {
  Bytes out;
  const auto put16 = [&out](std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  };
  put16(0x1234);
  put16((response ? 0x8180u : 0x0100u) | replyCode);
  put16(static_cast<std::uint32_t>(questions.size()));
  put16(static_cast<std::uint32_t>(answers.size()));
  put16(0);
  put16(0);
  for (const auto& question : questions) {
    AppendName(out, question.name);
    put16(question.type);
    put16(1);
  }
  for (const auto& answer : answers) {
    AppendName(out, answer.name);
    put16(answer.type);
    put16(1);
    put16(0);
    put16(300);
    put16(static_cast<std::uint32_t>(answer.data.size()));
    out.insert(out.end(), answer.data.begin(), answer.data.end());
  }
  return out;
}

}  // namespace vvd::test
