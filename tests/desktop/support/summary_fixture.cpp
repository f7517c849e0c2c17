/*
 * Builds made-up summary records and fills a conversation storage with them, computing values from
 * loop indexes so that each run gives the same data. The record builders set addresses, counters
 * and markers, Stamp adds file, frames, times and interface, and FillSummaryStorage varies the
 * inputs before adding each record. Endpoint and conversation counters are set independently, so
 * endpoint totals are not sums over the conversations.
 */
#include "desktop/support/summary_fixture.h"

#include <string>

#include "base/date_time.h"

namespace vvd::test {
namespace {

const std::int64_t kStart = MakeDateTime(2023, 12, 9, 10, 0, 0).seconds;

tIPAddress IPOf(std::string_view text) {
  tIPAddress address;
  address.setValueFromString(text, 0);
  return address;
}

tInterfaceFileIDList InterfacesOf(std::int32_t file) {
  tInterfaceFileIDList list;
  tInterfaceFileIDEntry entry;
  entry.initialize(file, 0);
  AddInterfaceFileID(list, entry);
  return list;
}

// Gives a record its place in the capture: it spans frame to frame + 10 of one file, and seconds
// plus nanosecondsLater from its start. Frame 3 with start 0 and 10 seconds ends in frame 13, ten
// seconds after kStart.
template <class Record>
void Stamp(Record& record, std::int32_t file, std::int64_t frame, std::int64_t start, std::int64_t seconds,
           std::int32_t nanosecondsLater = 0) {
  record.FirstFileID = file;
  record.LastFileID = file;
  // Record types differ in the names of their frame fields; the requires test picks the branch at
  // compile time, so the other one need not compile for that type.
  if constexpr (requires { record.FirstFrameIndex; }) {
    record.FirstFrameIndex = static_cast<std::int32_t>(frame);
    record.LastFrameIndex = static_cast<std::int32_t>(frame + 10);
  } else {
    record.FirstFrame = frame;
    record.LastFrame = frame + 10;
  }
  record.FirstFrameTime = SummaryTime(start);
  record.LastFrameTime = SummaryTime(start + seconds, nanosecondsLater);
  record.InterfaceList = InterfacesOf(file);
}

}  // namespace

tFrameTimeStamp SummaryTime(std::int64_t seconds, std::int32_t nanoseconds) {
  return tFrameTimeStamp{DateTime{kStart + seconds}, nanoseconds};
}

tMACAddress MacAddress(std::uint8_t last) {
  tMACAddress mac;
  mac.RangeBytes = {0x00, 0x1B, 0x21, 0x3A, 0x4C, last};
  return mac;
}

tIPv4Address IPv4(std::string_view text) {
  tIPv4Address address;
  address.setValueFromString(text, 32);
  return address;
}

tIPv6Address IPv6(std::string_view text) { return IPOf(text).IPv6Address; }

// Byte counts follow from the frame counts, 120 per frame sent and 800 per frame received: 40 and
// 55 frames give 4'800 and 44'000 bytes. An endpoint with no frames thus gets no bytes either.
tIPv4Endpoint IPv4EndpointRecord(std::string_view address, tMarker foundBy, std::int64_t framesSent,
                                 std::int64_t framesReceived) {
  tIPv4Endpoint endpoint;
  endpoint.initialize(1);
  endpoint.IPv4Address = IPv4(address);
  endpoint.Markers.include(foundBy);
  endpoint.FramesSent = framesSent;
  endpoint.FramesReceived = framesReceived;
  endpoint.BytesSent = framesSent * 120;
  endpoint.BytesReceived = framesReceived * 800;
  endpoint.PartnerCount = 2;
  endpoint.FlowCount = 3;
  Stamp(endpoint, 1, 1, 0, 30);
  return endpoint;
}

tTCPConversation TCPSessionRecord(const TCPSessionSpec& spec) {
  tTCPConversation session;
  session.initialize(spec.file);
  tIPSocket a, b;
  a.initialize(IPOf(spec.addressA), spec.portA, 0);
  b.initialize(IPOf(spec.addressB), spec.portB, 0);
  // Filed as the storage files a session: the smaller socket first, flipped when the first
  // frame came from the other side.
  session.SocketPair.Source = spec.flipped ? b : a;
  session.SocketPair.Destination = spec.flipped ? a : b;
  // Copied after the swap, so both pairs hold the same order and the attribute is what tells that
  // the session was flipped.
  session.OriginAddressPair = session.SocketPair;
  if (spec.flipped) session.Attributes.include(caAddressPairFlipped);
  session.FramesSrcToDst = spec.packetsAtoB;
  session.FramesDstToSrc = spec.packetsBtoA;
  session.BytesSrcToDst = spec.packetsAtoB * 700 + 66;
  session.BytesDstToSrc = spec.packetsBtoA * 1400 + 54;
  Stamp(session, spec.file, spec.frame, spec.start, spec.duration, 250'000'000);
  session.SessionStatus = spec.state;
  // The flags are derived from the state number: 0 has no SYN, 7 and 8 add FIN, 5 and 9 add RST.
  // ACK is set whatever the state.
  session.SynSeen = spec.state >= 1;
  session.FinSeen = spec.state == 7 || spec.state == 8;
  session.RstSeen = spec.state == 5 || spec.state == 9;
  session.Flags.include(tcpACK);
  if (session.SynSeen) session.Flags.include(tcpSYN);
  if (session.FinSeen) session.Flags.include(tcpFIN);
  if (session.RstSeen) session.Flags.include(tcpRST);
  if (spec.packetsAtoB + spec.packetsBtoA > 4) session.Flags.include(tcpPSH);
  session.InitialRTTns = spec.initialRTTns;
  session.Marked = spec.marked;
  // A colon occurs in IPv6 text but not in dotted IPv4, so it decides the marker; addressB is
  // taken to be of the same family.
  session.Markers.include(spec.addressA.find(':') == std::string_view::npos ? mFoundByIPv4 : mFoundByIPv6);
  return session;
}

// The flow lasts no whole second: its last frame follows the first by nanosecondsLater alone, even
// for a flow of several packets.
tUDPConversation UDPFlowRecord(std::string_view addressA, std::uint16_t portA, std::string_view addressB,
                               std::uint16_t portB, std::int32_t file, std::int64_t frame, std::int64_t packetsAtoB,
                               std::int64_t packetsBtoA, std::int64_t start, std::int32_t nanosecondsLater) {
  tUDPConversation flow;
  flow.initialize(file);
  flow.SocketPair.Source.initialize(IPOf(addressA), portA, 0);
  flow.SocketPair.Destination.initialize(IPOf(addressB), portB, 0);
  flow.OriginAddressPair = flow.SocketPair;
  flow.Markers.include(addressA.find(':') == std::string_view::npos ? mFoundByIPv4 : mFoundByIPv6);
  flow.FramesSrcToDst = packetsAtoB;
  flow.FramesDstToSrc = packetsBtoA;
  flow.BytesSrcToDst = packetsAtoB * 74;
  flow.BytesDstToSrc = packetsBtoA * 190;
  Stamp(flow, file, frame, start, 0, nanosecondsLater);
  return flow;
}

// Needs at least 12 sessions to show every state from 0 to 11, 18 to include both marked ones and
// 3 flows for each packet pattern. The endpoints and the MAC and IP conversations are added
// whatever the counts, even with 0.
void FillSummaryStorage(tConversationStorage& storage, int sessions, int flows) {
  // MAC endpoints and the conversations between them.
  for (std::uint8_t i = 1; i <= 6; ++i) {
    tMACEndpoint endpoint;
    endpoint.initialize(1);
    endpoint.MACAddress = MacAddress(i);
    endpoint.Markers.include(mFoundByEthernet);
    endpoint.FramesSent = 100 * i;
    endpoint.FramesReceived = 90 * i + 7;
    endpoint.BytesSent = endpoint.FramesSent * 640;
    endpoint.BytesReceived = endpoint.FramesReceived * 1100;
    endpoint.IPAddresses = i % 3 + 1;
    Stamp(endpoint, 1, i, 0, 600);
    if (i == 6) endpoint.Attributes.include(caEthernetTrailerPresent);
    storage.AddMACEndpoint(endpoint);
  }
  // Starts at 2 because address 1 is the source of each pair.
  for (std::uint8_t i = 2; i <= 6; ++i) {
    tMACConversation conversation;
    conversation.initialize(1);
    conversation.MACPair.Source = MacAddress(1);
    conversation.MACPair.Destination = MacAddress(i);
    conversation.Markers.include(mFoundByEthernet);
    conversation.FramesSrcToDst = 50 * i;
    conversation.FramesDstToSrc = 40 * i;
    conversation.BytesSrcToDst = 50'000 * i;
    conversation.BytesDstToSrc = 900'000 * i;
    conversation.FlowCount = i;
    Stamp(conversation, 1, i, i * 3, 120 * i);
    storage.AddMACConversation(conversation);
  }

  // IPv4 and IPv6 endpoints; one address known only from a name resolution.
  const char* hosts[] = {"10.0.0.1", "10.0.0.2", "10.0.0.9", "10.0.0.10", "192.168.1.20", "192.168.1.21", "172.16.5.4"};
  for (std::size_t i = 0; i < std::size(hosts); ++i)
    storage.AddIPv4Endpoint(IPv4EndpointRecord(hosts[i], mFoundByIPv4, 40 + static_cast<std::int64_t>(i) * 13,
                                               55 + static_cast<std::int64_t>(i) * 7));
  storage.AddIPv4Endpoint(IPv4EndpointRecord("198.51.100.7", mFoundByDNS, 0, 0));
  const char* hosts6[] = {"2001:db8::1", "2001:db8::2", "fe80::1c2a:3bff:fe4d:5e6f"};
  for (std::size_t i = 0; i < std::size(hosts6); ++i) {
    tIPv6Endpoint endpoint;
    endpoint.initialize(1);
    endpoint.IPv6Address = IPv6(hosts6[i]);
    endpoint.Markers.include(mFoundByIPv6);
    endpoint.FramesSent = 12 + static_cast<std::int64_t>(i);
    endpoint.FramesReceived = 9;
    endpoint.BytesSent = 12'345;
    endpoint.BytesReceived = 6'789;
    endpoint.PartnerCount = 1;
    endpoint.Flowcount = 2;
    Stamp(endpoint, 1, 3, 0, 10);
    storage.AddIPv6Endpoint(endpoint);
  }

  // IPv4 conversations, the second one first seen from its larger address.
  for (std::size_t i = 1; i < std::size(hosts); ++i) {
    tIPv4Conversation conversation;
    conversation.initialize(1);
    conversation.IPv4AddressPair.Source = IPv4(hosts[0]);
    conversation.IPv4AddressPair.Destination = IPv4(hosts[i]);
    if (i == 2) conversation.Attributes.include(caAddressPairFlipped);
    conversation.Markers.include(mFoundByIPv4);
    conversation.FramesSrcToDst = 30 + static_cast<std::int64_t>(i);
    conversation.FramesDstToSrc = 20 + static_cast<std::int64_t>(i);
    conversation.BytesSrcToDst = 4'000 * static_cast<std::int64_t>(i);
    conversation.BytesDstToSrc = 3'000'000 * static_cast<std::int64_t>(i);
    // Even rows have no samples but still carry a sum, so a reader must check the count before
    // dividing; odd rows average 1'234'567 ns.
    conversation.RTTSampleCount = i % 2 == 0 ? 0 : 3;
    conversation.AggregatedRTTns = 3 * 1'234'567;
    conversation.FlowCount = static_cast<std::int32_t>(i);
    // The duration grows with the square of i: 1, 4, 9, 16, 25 and 36 hours.
    Stamp(conversation, 1, static_cast<std::int64_t>(i), static_cast<std::int64_t>(i), 3600 * static_cast<std::int64_t>(i * i));
    storage.AddIPv4Conversation(conversation);
  }
  tIPv6Conversation conversation6;
  conversation6.initialize(1);
  conversation6.IPv6AddressPair.Source = IPv6(hosts6[0]);
  conversation6.IPv6AddressPair.Destination = IPv6(hosts6[1]);
  conversation6.Markers.include(mFoundByIPv6);
  conversation6.FramesSrcToDst = 12;
  conversation6.FramesDstToSrc = 9;
  conversation6.BytesSrcToDst = 12'345;
  conversation6.BytesDstToSrc = 6'789;
  Stamp(conversation6, 1, 3, 0, 10);
  storage.AddIPv6Conversation(conversation6);

  // TCP sessions in every state, over both files and into the next day.
  for (int i = 0; i < sessions; ++i) {
    TCPSessionSpec spec;
    const bool ipv6 = i % 7 == 6;
    // Every seventh session is IPv6, from i = 6 on; the others rotate through hosts[1] to
    // hosts[5], all talking to hosts[0].
    const std::string clientText = ipv6 ? "2001:db8::2" : hosts[1 + i % 5];
    const std::string serverText = ipv6 ? "2001:db8::1" : hosts[0];
    spec.addressA = clientText;
    // Client ports differ for i up to 963, which gets 65'523; beyond that the cast wraps round.
    spec.portA = static_cast<std::uint16_t>(49152 + i * 17);
    spec.addressB = serverText;
    spec.portB = i % 3 == 0 ? 443 : 80;
    // Integer division puts an odd session in file 2: of 5, two go to file 1 and three to file 2.
    spec.file = i < sessions / 2 ? 1 : 2;
    // The product is taken before the remainder, so frames stay within 1 to sessions + 1 but do
    // not follow the start times: of 96 sessions, i = 10 gets frame 91 and i = 11 frame 3.
    spec.frame = 1 + i * 9 % (sessions + 1);
    spec.start = static_cast<std::int64_t>(i) * 1800;  // two days over 96 sessions
    spec.duration = i % 5 == 4 ? 360'000 + i : i % 9;  // some of 100 hours and more
    // The packets add up to just 4 where i is a multiple of 12, so those sessions, which also have
    // state 0, are the ones without PSH.
    spec.packetsAtoB = 3 + i % 4;
    spec.packetsBtoA = 1 + i % 3;
    spec.state = static_cast<std::uint8_t>(i % 12);
    spec.flipped = i % 4 == 1;
    spec.marked = i == 5 || i == 17;
    spec.initialRTTns = i % 3 == 2 ? 0 : 150'000 + i * 10'007;
    storage.AddTCPConversation(TCPSessionRecord(spec));
  }

  // UDP flows: one packet, one each way, more.
  for (int i = 0; i < flows; ++i) {
    // By i % 3 the packets are 1 and 0, 1 and 1, or 4 + i and 2; i = 2 sends 6 and receives 2.
    const std::int64_t atob = i % 3 == 0 ? 1 : (i % 3 == 1 ? 1 : 4 + i);
    const std::int64_t btoa = i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 2);
    // Flows begin a minute apart and alternate between files 1 and 2; flow i ends 1.5 ms plus i
    // microseconds after its start.
    storage.AddUDPConversation(UDPFlowRecord(hosts[1 + i % 6], static_cast<std::uint16_t>(50000 + i), "10.0.0.1", 53,
                                             i % 2 == 0 ? 1 : 2, 2 + i * 3, atob, btoa, i * 60, 1'500'000 + i * 1000));
  }
}

}  // namespace vvd::test
