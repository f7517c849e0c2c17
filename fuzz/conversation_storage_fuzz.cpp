// Frames filed by the conversation storage. The input is a run of frames, each as a 16-bit
// big-endian length, one byte of details (bits 0-1 the capture interface, bits 2-7 a step of
// 0 to 63 seconds from the previous frame, every fourth step taken backwards) and the frame's
// Ethernet bytes. One storage takes every frame of an input, so records merge.
//
// What must hold: no frame is refused and nothing is thrown; every record is found under the
// key of its own addresses; frames counted as sent are counted as received as often (MAC, IPv4
// and IPv6 endpoints) and as often as their conversations count them in either direction.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/base_records.h"
#include "loader/raw_frame.h"
#include "storage/conversation_storage.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

template <class Dictionary, class KeyOf>
void CheckKeys(Dictionary& dictionary, KeyOf&& keyOf) {
  for (auto& record : dictionary) Check(dictionary.find(keyOf(record)) == &record);
}

template <class Endpoints, class Conversations>
void CheckCounts(const Endpoints& endpoints, const Conversations& conversations) {
  std::int64_t sent = 0, received = 0, bytesSent = 0, bytesReceived = 0, carried = 0, bytesCarried = 0;
  for (const auto& e : endpoints) {
    sent += e.FramesSent;
    received += e.FramesReceived;
    bytesSent += e.BytesSent;
    bytesReceived += e.BytesReceived;
  }
  for (const auto& c : conversations) {
    carried += c.FramesSrcToDst + c.FramesDstToSrc;
    bytesCarried += c.BytesSrcToDst + c.BytesDstToSrc;
  }
  Check(sent == received && sent == carried);
  Check(bytesSent == bytesReceived && bytesSent == bytesCarried);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tConversationStorage storage;
  storage.setCurrentFileIndex(1);
  std::int64_t seconds = 1'700'000'000;
  std::int64_t number = 0;
  std::size_t at = 0;
  while (size - at >= 3) {
    const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
    const std::uint8_t details = data[at + 2];
    at += 3;
    const std::size_t captured = length < size - at ? length : size - at;
    const std::span<const std::uint8_t> bytes(data + at, captured);
    at += captured;

    const std::int64_t step = details >> 2;
    seconds += (step % 4 == 3) ? -step : step;
    tTimingDetails timing;
    timing.AbsoluteTime = DateTime{seconds - seconds % 86'400};
    timing.TraceTicks = (seconds % 86'400) * 1'000'000;
    tWireDetails wire;
    wire.LinkType = 1;
    wire.CaptureSize = static_cast<std::uint32_t>(captured);
    wire.WireSize = static_cast<std::uint32_t>(captured) + (details & 0x80u ? 0u : 7u);
    wire.InterfaceID = details & 3u;
    tFileFrameLocation location;
    location.initialize(1, ++number, static_cast<std::int64_t>(at));
    const tRawFrame frame(timing, wire, location, bytes);
    Check(storage.AddFrame(frame));
  }

  CheckKeys(storage.MACEndpoints(), [](const tMACEndpoint& r) { return MACEndpointKey(r.MACAddress); });
  CheckKeys(storage.MACConversations(), [](const tMACConversation& r) { return MACPairKey(r.MACPair); });
  CheckKeys(storage.IPv4Endpoints(), [](const tIPv4Endpoint& r) { return IPv4EndpointKey(r.IPv4Address); });
  CheckKeys(storage.IPv4Conversations(), [](const tIPv4Conversation& r) { return IPv4PairKey(r.IPv4AddressPair); });
  CheckKeys(storage.IPv6Endpoints(), [](const tIPv6Endpoint& r) { return IPv6EndpointKey(r.IPv6Address); });
  CheckKeys(storage.IPv6Conversations(), [](const tIPv6Conversation& r) { return IPv6PairKey(r.IPv6AddressPair); });
  CheckKeys(storage.TCPConversations(), [](const tTCPConversation& r) { return SocketPairKey(r.SocketPair); });
  CheckKeys(storage.UDPConversations(), [](const tUDPConversation& r) { return SocketPairKey(r.SocketPair); });
  CheckKeys(storage.NameResolutions(), [](const tNameResolutionEntry& r) { return r.DictionaryKey(); });
  CheckCounts(storage.MACEndpoints(), storage.MACConversations());
  CheckCounts(storage.IPv4Endpoints(), storage.IPv4Conversations());
  CheckCounts(storage.IPv6Endpoints(), storage.IPv6Conversations());
  return 0;
}
