#pragma once
// Conversation storages for the summary window's tests and pictures, made record by record
// through the storage's Add operations (as a stored file's records are read back).
#include <cstdint>
#include <string_view>

#include "storage/conversation_storage.h"

namespace vvd::test {

// First and last frame time of the fixture's records: seconds after 2023-12-09 10:00:00.
tFrameTimeStamp SummaryTime(std::int64_t seconds, std::int32_t nanoseconds = 0);

tMACAddress MacAddress(std::uint8_t last);
tIPv4Address IPv4(std::string_view text);
tIPv6Address IPv6(std::string_view text);

// An endpoint seen in frames (marker of its layer) or only in name resolution (mFoundByDNS).
tIPv4Endpoint IPv4EndpointRecord(std::string_view address, tMarker foundBy, std::int64_t framesSent,
                                 std::int64_t framesReceived);
// A TCP session of an IPv4 or IPv6 pair ("10.0.0.1", 50000, "10.0.0.2", 80) first seen in the
// file and frame given, lasting the seconds given, with packets each way, a state and flags.
struct TCPSessionSpec {
  std::string_view addressA;
  std::uint16_t portA = 0;
  std::string_view addressB;
  std::uint16_t portB = 0;
  std::int32_t file = 1;
  std::int64_t frame = 1;
  std::int64_t start = 0;     // seconds after the fixture's start
  std::int64_t duration = 1;  // seconds
  std::int64_t packetsAtoB = 3;
  std::int64_t packetsBtoA = 2;
  std::uint8_t state = 7;
  bool flipped = false;
  bool marked = false;
  std::int64_t initialRTTns = 0;
};
tTCPConversation TCPSessionRecord(const TCPSessionSpec& spec);
tUDPConversation UDPFlowRecord(std::string_view addressA, std::uint16_t portA, std::string_view addressB,
                               std::uint16_t portB, std::int32_t file, std::int64_t frame, std::int64_t packetsAtoB,
                               std::int64_t packetsBtoA, std::int64_t start, std::int32_t nanosecondsLater);

// Every list filled: MAC endpoints and conversations, IPv4 and IPv6 endpoints (one IPv4
// address known only from a name resolution) and conversations (some filed flipped), TCP
// sessions in every state over both IP versions across two files and two days (some flipped,
// some marked, some without an RTT), UDP flows of one packet, one each way and more.
// sessions and flows scale the TCP and UDP lists.
void FillSummaryStorage(tConversationStorage& storage, int sessions = 60, int flows = 30);

}  // namespace vvd::test
