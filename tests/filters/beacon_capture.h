#pragma once
// A small beacon capture made by the tests: a TCP handshake, a UDP exchange, an ICMPv6
// neighbour solicitation, an ARP request, a UDP frame with comments, an ICMP echo and an IP
// frame of another protocol, each frame told by its position.
#include <cstdint>
#include <string>
#include <vector>

#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"

namespace vvd::test {

struct BeaconFrame {
  std::string bytes;
  std::vector<std::string> comments;
  bool tcpUdpOrIcmpOverIP = false;  // what an extraction over the beacon's own filters keeps
};

inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The 100-character comment of frame 7: 51 "a", two "é" (two bytes each), 47 "b".
inline std::string LongComment() { return std::string(51, 'a') + "\xC3\xA9\xC3\xA9" + std::string(47, 'b'); }

inline std::vector<BeaconFrame> BeaconFrames() {
  const IPv4Bytes a{10, 0, 0, 1}, b{10, 0, 0, 2};
  const IPv6Bytes linkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const IPv6Bytes solicited{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0, 0, 2};
  const Bytes target{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  const Bytes arp{0, 1, 8, 0, 6, 4, 0, 1, 0, 0x66, 0x77, 0x88, 0x99, 0xAA, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 10, 0, 0, 2};
  return {
      {AsText(FrameBuilder().ethernet().ipv4({.source = a, .destination = b, .identification = 1})
                  .tcp({.sourcePort = 40000, .destinationPort = 80, .flags = kTcpSyn}).build()),
       {}, true},
      {AsText(FrameBuilder().ethernet().ipv4({.source = b, .destination = a, .identification = 2})
                  .tcp({.sourcePort = 80, .destinationPort = 40000, .flags = kTcpSyn | kTcpAck}).build()),
       {}, true},
      {AsText(FrameBuilder().ethernet().ipv4({.source = a, .destination = b, .identification = 3})
                  .udp({.sourcePort = 5353, .destinationPort = 53}).payload("query").build()),
       {}, true},
      {AsText(FrameBuilder().ethernet().ipv4({.source = b, .destination = a, .identification = 4})
                  .udp({.sourcePort = 53, .destinationPort = 5353}).payload("answer").build()),
       {}, true},
      {AsText(FrameBuilder().ethernet().ipv6({.source = linkLocal, .destination = solicited, .hopLimit = 255})
                  .icmpv6({.type = 135}).payload(target).build()),
       {}, true},
      {AsText(FrameBuilder().ethernet({.type = 0x0806}).raw(arp).build()), {}, false},
      {AsText(FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, 3}, .destination = {10, 0, 0, 4}, .identification = 7})
                  .udp({.sourcePort = 1000, .destinationPort = 2000}).payload("beacon").build()),
       {"first line", LongComment()}, true},
      {AsText(FrameBuilder().ethernet().ipv4({.source = a, .destination = {10, 0, 0, 5}, .identification = 8})
                  .icmpv4({.type = 8}).payload("ping").build()),
       {}, true},
      {AsText(FrameBuilder().ethernet().ipv4({.source = a, .destination = {10, 0, 0, 5}, .identification = 9, .protocol = 89})
                  .payload("routing").build()),
       {}, false},
  };
}

// The frames in one PCAPng section on an Ethernet interface, each comment an option of its
// frame.
inline std::string BeaconPcapng(const std::vector<BeaconFrame>& frames) {
  PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, {PcapngBuilder::Text(2, "eth0")});
  std::uint64_t time = 1'600'000'000'000'000;
  for (const BeaconFrame& frame : frames) {
    PcapngBuilder::Options options;
    for (const std::string& comment : frame.comments) options.push_back(PcapngBuilder::Text(1, comment));
    builder.enhanced(0, time++, frame.bytes, 0, options);
  }
  return builder.bytes();
}

}  // namespace vvd::test
