#pragma once
// Helpers shared by the conversation storage tests: a frame fed to a storage, TCP segments
// timed in milliseconds.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "loader/capture_frame_walk.h"
#include "storage/conversation_storage.h"
#include "storage_test_support.h"

namespace vvd::test {

// Feeds one frame to the storage, which must take it.
inline void AddFrame(tConversationStorage& storage, const Bytes& bytes, const FrameSpec& spec = {}) {
  const auto frame = MakeFrame(bytes, spec);
  ASSERT_TRUE(storage.AddFrame(*frame));
}

// Frame number and time, the time given in milliseconds after the start.
inline FrameSpec SpecAt(std::int64_t number, std::int64_t milliseconds) {
  return FrameSpec{.number = number,
                   .seconds = milliseconds / 1000,
                   .nanoseconds = static_cast<std::int32_t>(milliseconds % 1000 * 1'000'000)};
}

// One TCP segment between a client and a server; time in milliseconds after the start.
struct TcpSegment {
  bool fromClient = true;
  std::uint16_t flags = kTcpAck;
  std::uint32_t sequence = 0;
  std::size_t payload = 0;  // bytes of 'a'
  std::int64_t milliseconds = 0;
  std::uint16_t clientPort = 50000;
  std::uint16_t serverPort = 80;
};

inline Bytes TcpSegmentFrame(const TcpSegment& segment, const IPv4Bytes& client, const IPv4Bytes& server) {
  FrameBuilder builder;
  builder.ethernet({})
      .ipv4({.source = segment.fromClient ? client : server, .destination = segment.fromClient ? server : client})
      .tcp({.sourcePort = segment.fromClient ? segment.clientPort : segment.serverPort,
            .destinationPort = segment.fromClient ? segment.serverPort : segment.clientPort,
            .sequence = segment.sequence,
            .flags = segment.flags});
  if (segment.payload != 0) builder.payload(segment.payload, 0x61);
  return builder.build();
}

}  // namespace vvd::test
