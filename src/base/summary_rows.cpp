/*
 * Turns conversation and endpoint records into flat summary rows holding totals, per-direction
 * counts and derived rates. For conversations the record's source becomes side A and its
 * destination side B. Shared templates copy what the record kinds have in common, and each
 * CopyFrom or EndpointToTreeEntry function then adds the fields of its own kind. SwapSides
 * exchanges A and B in a row already filled, so it belongs after CopyFrom, which would put the
 * sides back in record order. The TCP and UDP rows can also rebuild a socket pair from their
 * addresses and ports, in the order the sides then have.
 */
#include "base/summary_rows.h"

#include <utility>

#include "base/errors.h"

namespace vvd {

namespace {
// __extension__ lets the non-standard 128-bit type through pedantic warnings.
__extension__ typedef __int128 Int128;
}  // namespace

// Decimal megabits: 1,250,000 bytes in 10 seconds give 1.0. The bytes become a double before the
// multiplication by 8, so a large count cannot overflow an integer.
double MegabitsPerSecond(std::int64_t Bytes, std::int64_t DurationSeconds) noexcept {
  // A conversation shorter than one whole second has no usable divisor and shows a rate of 0.
  if (DurationSeconds < 1) return 0;
  return static_cast<double>(Bytes) * 8.0 / static_cast<double>(DurationSeconds) / 1'000'000.0;
}

// Rounds to the nearest whole number, with exact halves going to the even neighbour: 5 packets in
// 2000 ms are 2.5 and give 2, 7 packets are 3.5 and give 4.
std::int64_t PacketsPerSecond(std::int64_t Packets, std::int64_t Milliseconds) noexcept {
  if (Milliseconds < 1) return 0;
  // 128-bit so that no packet count overflows the product.
  const Int128 scaled = static_cast<Int128>(Packets) * 1000;
  Int128 quotient = scaled / Milliseconds;
  Int128 remainder = scaled % Milliseconds;
  // Division truncates toward zero, so this step moves to the floor and makes the remainder
  // non-negative for the test below. For -5 packets in 2000 ms, -2 remainder -1000 becomes -3
  // remainder 1000; the tie then rounds the odd -3 up to -2.
  if (remainder < 0) {  // a negative count (damaged data) rounds the same way, mirrored
    remainder += Milliseconds;
    quotient -= 1;
  }
  const Int128 twice = remainder * 2;
  if (twice > Milliseconds || (twice == Milliseconds && (quotient & 1) != 0)) quotient += 1;
  // A huge count over a few milliseconds can exceed 64 bits, so the result is clamped before the
  // narrowing cast.
  if (quotient > INT64_MAX) return INT64_MAX;
  if (quotient < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(quotient);
}

namespace {

// What every conversation row takes alike from its record.
template <class Row, class Record>
void CopyConversationCommon(Row& row, const Record& value, std::int64_t& framesAtoB, std::int64_t& framesBtoA,
                            std::int64_t& frames) {
  // The three counters come in as references to the row's own members because some rows call them
  // Frames and others Packets.
  frames = value.FramesSrcToDst + value.FramesDstToSrc;
  framesAtoB = value.FramesSrcToDst;
  framesBtoA = value.FramesDstToSrc;
  row.Bytes = value.BytesSrcToDst + value.BytesDstToSrc;
  row.BytesAtoB = value.BytesSrcToDst;
  row.BytesBtoA = value.BytesDstToSrc;
  row.DurationSeconds = value.durationseconds();
  row.DurationString = value.durationasstring();
  // The rates read BytesAtoB, BytesBtoA and DurationSeconds back from the row, so those must be
  // set first.
  row.MBpSAtoB = MegabitsPerSecond(row.BytesAtoB, row.DurationSeconds);
  row.MBpSBtoA = MegabitsPerSecond(row.BytesBtoA, row.DurationSeconds);
  row.HelpFirstSeen.initialize(value.FirstFileID, value.FirstFrame, 0);
  row.HelpLastSeen.initialize(value.LastFileID, value.LastFrame, 0);
  row.InterfaceList = CopyInterfaceFileIDList(value.InterfaceList);
  row.Attributes = value.Attributes;
}

// The per-direction values every conversation row has, A and B exchanged.
template <class Row>
void SwapConversationSides(Row& row) noexcept {
  // Totals, duration and first and last seen do not depend on direction and stay as they are. A
  // new per-direction field must be swapped here or in the row's own SwapSides.
  std::swap(row.AddressA, row.AddressB);
  // The requires tests are settled at compile time for each row type, so a row without ports, or
  // with Packets instead of Frames, still compiles.
  if constexpr (requires { row.PortA; }) std::swap(row.PortA, row.PortB);
  if constexpr (requires { row.FramesAtoB; })
    std::swap(row.FramesAtoB, row.FramesBtoA);
  else
    std::swap(row.PacketsAtoB, row.PacketsBtoA);
  std::swap(row.BytesAtoB, row.BytesBtoA);
  std::swap(row.MBpSAtoB, row.MBpSBtoA);
}

// Percentage of packets sent by side A, truncated: 1 of 3 gives 33. The 128-bit product keeps
// large counts from overflowing, and an empty conversation gives 0.
std::int32_t PacketRatio(std::int64_t packetsAtoB, std::int64_t packets) noexcept {
  return packets == 0 ? 0 : static_cast<std::int32_t>(static_cast<Int128>(packetsAtoB) * 100 / packets);
}

// The address pair is a separate argument because the IPv4 and IPv6 records name that member
// differently.
template <class Row, class Record>
void CopyIPConversation(Row& row, const Record& value, const auto& pair) {
  row.index = 0;
  CopyConversationCommon(row, value, row.PacketsAtoB, row.PacketsBtoA, row.Packets);
  row.AddressA = pair.Source;
  row.AddressB = pair.Destination;
  row.MinRTTns = value.MinRTTns;
  row.MaxRTTns = value.MaxRTTns;
  // Integer mean of the samples; without samples it is 0 instead of a division by zero.
  row.AverageRTTns = value.RTTSampleCount < 1 ? 0 : value.AggregatedRTTns / value.RTTSampleCount;
  row.FlowCount = value.FlowCount;
}

// The caller passes the first and last frame because the MAC record names them differently from
// the IP records.
template <class Row, class Record>
void CopyEndpoint(Row& row, const Record& value, std::int64_t firstFrame, std::int64_t lastFrame) {
  row.index = 0;
  row.Frames = value.FramesReceived + value.FramesSent;
  row.Bytes = value.BytesReceived + value.BytesSent;
  row.FramesSent = value.FramesSent;
  row.FramesReceived = value.FramesReceived;
  row.BytesSent = value.BytesSent;
  row.BytesReceived = value.BytesReceived;
  row.HelpFirstSeen.initialize(static_cast<std::int32_t>(value.FirstFileID), firstFrame, 0);
  row.HelpLastSeen.initialize(static_cast<std::int32_t>(value.LastFileID), lastFrame, 0);
  row.InterfaceList = CopyInterfaceFileIDList(value.InterfaceList);
  row.Attributes = value.Attributes;
}

// Throws unless address A is IPv4, so callers pick this or the IPv6 variant by the row's address
// version. The VLAN ids stay 0, and since socket equality includes them, the result equals only
// pairs whose ends both have VLAN id 0.
tIPv4SocketPair IPv4PairOf(const tIPAddress& a, std::uint16_t portA, const tIPAddress& b, std::uint16_t portB) {
  if (a.IPVersion != 4) throw InvalidArgumentError("Assertion failure");
  tIPv4SocketPair pair;
  pair.Source.IPAddress = a.IPv4Address;
  pair.Source.Port = portA;
  pair.Destination.IPAddress = b.IPv4Address;
  pair.Destination.Port = portB;
  return pair;
}

tIPv6SocketPair IPv6PairOf(const tIPAddress& a, std::uint16_t portA, const tIPAddress& b, std::uint16_t portB) {
  if (a.IPVersion != 6) throw InvalidArgumentError("Assertion failure");
  tIPv6SocketPair pair;
  pair.Source.IPAddress = a.IPv6Address;
  pair.Source.Port = portA;
  pair.Destination.IPAddress = b.IPv6Address;
  pair.Destination.Port = portB;
  return pair;
}

}  // namespace

void tMACConversationTreeEntry::CopyFrom(const tMACConversation& Value) {
  index = 0;
  CopyConversationCommon(*this, Value, FramesAtoB, FramesBtoA, Frames);
  AddressA = Value.MACPair.Source;
  AddressB = Value.MACPair.Destination;
  Flowcount = Value.FlowCount;
}

void tIPv4ConversationTreeEntry::CopyFrom(const tIPv4Conversation& Value) {
  CopyIPConversation(*this, Value, Value.IPv4AddressPair);
}

void tIPv6ConversationTreeEntry::CopyFrom(const tIPv6Conversation& Value) {
  CopyIPConversation(*this, Value, Value.IPv6AddressPair);
}

void tMACConversationTreeEntry::SwapSides() noexcept { SwapConversationSides(*this); }
void tIPv4ConversationTreeEntry::SwapSides() noexcept { SwapConversationSides(*this); }
void tIPv6ConversationTreeEntry::SwapSides() noexcept { SwapConversationSides(*this); }

void tTCPConversationTreeEntry::CopyFrom(const tTCPConversation& Value, std::int32_t ItemIndex) {
  // The caller supplies the index here, while the other CopyFrom methods set it to 0.
  index = ItemIndex;
  CopyConversationCommon(*this, Value, PacketsAtoB, PacketsBtoA, Packets);
  AddressA = Value.SocketPair.Source.IPAddress;
  PortA = Value.SocketPair.Source.Port;
  AddressB = Value.SocketPair.Destination.IPAddress;
  PortB = Value.SocketPair.Destination.Port;
  // Needs the packet counts that CopyConversationCommon has just stored.
  PacketRatioAtoB = PacketRatio(PacketsAtoB, Packets);
  InitialRTTns = Value.InitialRTTns;
  SessionStatus = Value.SessionStatus;
  SynSeen = Value.SynSeen;
  FinSeen = Value.FinSeen;
  RstSeen = Value.RstSeen;
  Flags = Value.Flags;
  Tunnelflags = Value.Tunnelflags;
  Marked = Value.Marked;
  FirstTimestamp = Value.FirstFrameTime;
  LastTimestamp = Value.LastFrameTime;
  IsParent = false;
}

void tTCPConversationTreeEntry::SwapSides() noexcept {
  SwapConversationSides(*this);
  // Recomputed, since 100 minus the old value can be off by one through truncation: with 1 of 3
  // packets from A the ratio is 33, and after the swap 2 of 3 give 66, not 67.
  PacketRatioAtoB = PacketRatio(PacketsAtoB, Packets);
}

tIPv4SocketPair tTCPConversationTreeEntry::GetIPv4SocketPair() const { return IPv4PairOf(AddressA, PortA, AddressB, PortB); }
tIPv6SocketPair tTCPConversationTreeEntry::GetIPv6SocketPair() const { return IPv6PairOf(AddressA, PortA, AddressB, PortB); }

void tUDPConversationTreeEntry::CopyFrom(const tUDPConversation& Value) {
  index = 0;
  CopyConversationCommon(*this, Value, PacketsAtoB, PacketsBtoA, Packets);
  AddressA = Value.SocketPair.Source.IPAddress;
  PortA = Value.SocketPair.Source.Port;
  AddressB = Value.SocketPair.Destination.IPAddress;
  PortB = Value.SocketPair.Destination.Port;
  // Packet rates use milliseconds from the frame times, not DurationSeconds, so conversations
  // under a second still get a rate; below 1 ms it is 0.
  const std::int64_t milliseconds = FrameTimeDiffMilliSeconds(Value.LastFrameTime, Value.FirstFrameTime);
  PacketsPerSecondAtoB = PacketsPerSecond(PacketsAtoB, milliseconds);
  PacketsPerSecondBtoA = PacketsPerSecond(PacketsBtoA, milliseconds);
  // Cleared first so that a refilled row keeps no old delta. With exactly one packet each way, the
  // first and last frame times belong to those two packets, and their difference is the gap
  // between them.
  DeltaTime.initialize();
  if (PacketsAtoB == 1 && PacketsBtoA == 1) DeltaTime.DetermineDelta(Value.LastFrameTime, Value.FirstFrameTime);
  FirstTimestamp = Value.FirstFrameTime;
  LastTimestamp = Value.LastFrameTime;
  Tunnelflags = Value.Tunnelflags;
}

void tUDPConversationTreeEntry::SwapSides() noexcept {
  SwapConversationSides(*this);
  // Each rate depends on its own side's count and the shared duration, so swapping is enough and
  // nothing is recomputed.
  std::swap(PacketsPerSecondAtoB, PacketsPerSecondBtoA);
}

tIPv4SocketPair tUDPConversationTreeEntry::GetIPv4SocketPair() const { return IPv4PairOf(AddressA, PortA, AddressB, PortB); }
tIPv6SocketPair tUDPConversationTreeEntry::GetIPv6SocketPair() const { return IPv6PairOf(AddressA, PortA, AddressB, PortB); }

// Fills a row the caller owns; the overload returning a row by value delegates to this one, so new
// fields need adding only here.
void MACEndpointToTreeEntry(tMACEndpointTreeEntry& Row, const tMACEndpoint& Endpoint) {
  CopyEndpoint(Row, Endpoint, Endpoint.FirstFrameIndex, Endpoint.LastFrameIndex);
  Row.Address = Endpoint.MACAddress;
  Row.IPAddresses = Endpoint.IPAddresses;
  Row.FlowCount = Endpoint.FlowCount;
}

void IPv4EndpointToTreeEntry(tIPv4EndpointTreeEntry& Row, const tIPv4Endpoint& Endpoint) {
  CopyEndpoint(Row, Endpoint, Endpoint.FirstFrame, Endpoint.LastFrame);
  Row.Address = Endpoint.IPv4Address;
  Row.PartnerCount = Endpoint.PartnerCount;
  Row.FlowCount = Endpoint.FlowCount;
}

void IPv6EndpointToTreeEntry(tIPv6EndpointTreeEntry& Row, const tIPv6Endpoint& Endpoint) {
  CopyEndpoint(Row, Endpoint, Endpoint.FirstFrame, Endpoint.LastFrame);
  Row.Address = Endpoint.IPv6Address;
  Row.PartnerCount = Endpoint.PartnerCount;
  Row.FlowCount = Endpoint.Flowcount;
}

tMACEndpointTreeEntry MACEndpointToTreeEntry(const tMACEndpoint& Endpoint) {
  tMACEndpointTreeEntry row;
  MACEndpointToTreeEntry(row, Endpoint);
  return row;
}

tIPv4EndpointTreeEntry IPv4EndpointToTreeEntry(const tIPv4Endpoint& Endpoint) {
  tIPv4EndpointTreeEntry row;
  IPv4EndpointToTreeEntry(row, Endpoint);
  return row;
}

tIPv6EndpointTreeEntry IPv6EndpointToTreeEntry(const tIPv6Endpoint& Endpoint) {
  tIPv6EndpointTreeEntry row;
  IPv6EndpointToTreeEntry(row, Endpoint);
  return row;
}

}  // namespace vvd
