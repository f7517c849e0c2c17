/*
 * Builds frames byte by byte, wraps each in a raw frame record and checks what tParseMaster makes
 * of it: the chain of header codes, where the payload begins, what counts as padding or frame
 * check sequence, the per-layer verdicts and the reason the chain ended. Most tests follow one
 * path, from FrameBuilder to MakeFrame to a parse in a chosen mode, and then compare the chain
 * through Codes. The tables hold offsets worked out from header sizes, so a changed builder
 * default can move expected numbers. The rest checks the static rules for ports, link types and
 * layers, and the lookups by index and protocol. The replaced global operator new serves the one
 * test that counts allocations, and two plain globals carry its state.
 */
#include "parser/parse_master.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/log.h"
#include "frame_builder.h"
#include "loader/raw_frame.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"
#include "support/test_support.h"

// Counts the allocations made while a test asks for it.
namespace {
// While this is true, operator new below adds to gAllocations. Neither variable is synchronized,
// so a count means something only while a single thread allocates. A test sets the flag just
// around the code it measures and clears it before its next expectation, since an assertion macro
// may allocate too.
bool gCountAllocations = false;
long gAllocations = 0;
}  // namespace

// Out of line as well, so that the compiler does not pair the inlined malloc with a delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  // This counts requests, not bytes, and counts before malloc is tried. The standard array form of
  // new calls this function by default, so arrays and the buffers of standard containers are
  // counted as well. New for over-aligned types has a default of its own and is not seen here.
  if (gCountAllocations) ++gAllocations;
  // malloc(0) may return null, which the next line would report as out of memory, while operator
  // new has to give a non-null pointer even for size 0. Asking for one byte avoids that.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Kept out of line: inlined, the compiler pairs the free() with operator new and warns.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
// The compiler may call this form when it knows the size. It has to be replaced together with the
// plain form, because the blocks come from malloc and must go back through free; the size is not
// needed for that.
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace vvd {
namespace {

using test::Bytes;
using test::FrameBuilder;

// Wraps the bytes as a captured frame. A wireSize of 0 stands for a complete frame, whose wire
// size equals the captured size; a larger value describes a frame cut by the capture, such as 64
// bytes captured of 1000.
std::unique_ptr<tRawFrame> MakeFrame(const Bytes& bytes, std::uint32_t linkType = 1, std::uint32_t wireSize = 0) {
  tTimingDetails timing;
  tWireDetails wire;
  wire.LinkType = linkType;
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = wireSize != 0 ? wireSize : static_cast<std::uint32_t>(bytes.size());
  tFileFrameLocation location;
  // File 3 and frame 17 are fixed here, and other tests rely on them: diagnostics are expected to
  // carry frameindex 17, and the log line to speak of frame #17 of file 3.
  location.initialize(3, 17, 0);
  return tRawFrame::Create(timing, wire, location, bytes);
}

// Lists the header codes from the link layer upwards. Parser indexes run from 1 to ParserCount()
// inclusive, so a loop from 0 would put an htNone in front and lose the last layer.
std::vector<tHeaderType> Codes(const tParseMaster& master) {
  std::vector<tHeaderType> codes;
  for (std::int32_t i = 1; i <= master.ParserCount(); ++i) codes.push_back(master.getParserTypeByIndex(i));
  return codes;
}

// With the flag bytes zero, the GRE header has no checksum, key or sequence number and is just 4
// bytes long, so the inner IPv4 header begins right after it.
const Bytes kGRE = {0x00, 0x00, 0x08, 0x00};                       // no flags, IPv4 inside
// The first byte 0x08 marks the network identifier as valid. The identifier sits in bytes 4 to 6,
// here 00 01 00, which is 256. The inner Ethernet header follows after these 8 bytes.
const Bytes kVXLAN = {0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};  // VNI 256

// ---------------------------------------------------------------------------------------------
// The chain of ordinary and unusual frames.

struct ChainCase {
  const char* name;
  Bytes frame;
  std::uint32_t linkType;
  tParseProcessMode mode;
  // The expected chain from the first header on. It is empty when the link type names no header to
  // start with.
  std::vector<tHeaderType> codes;
  // A value of -1 is needed as the mark because 0 is a real offset: with an unknown link type the
  // payload starts at the first byte of the frame.
  std::int64_t payloadOffset;  // -1: no payload
  std::int32_t payloadLength;
  // Bytes after the packet without the frame check sequence, which fcs tells apart. Six bytes
  // after a packet, the last four of them a check sequence, give a padding of 2 and fcs true.
  std::int32_t padding;
  bool fcs;
};

// The Ethernet header of 14 bytes and the ARP message of 28 make 42 bytes, so filling up to 60
// leaves 18 bytes of padding. ARP has no payload of its own, hence the expected chain of two
// entries with nothing after it.
Bytes ArpFrame() {
  return FrameBuilder()
      .ethernet()
      .raw({.bytes = Bytes{0, 1, 8, 0, 6, 4, 0, 1, 0, 0x66, 0x77, 0x88, 0x99, 0xAA, 10, 0, 0, 1,
                           0, 0, 0, 0, 0, 0, 10, 0, 0, 2},
            .etherType = 0x0806})
      .padTo(60)
      .build();
}

// Builds the table for the chain test. Where an expected offset comes from offsetOf, the builder
// has a name so that it can still be asked after build(). Its parts count from 0, so in Ethernet,
// IPv4, UDP, payload the payload is part 3, at 14 + 20 + 8 = 42.
std::vector<ChainCase> ChainCases() {
  std::vector<ChainCase> cases;
  cases.push_back({"ArpPadding", ArpFrame(), 1, ppmParseAll, {htEthernet, htARP}, -1, 0, 18, false});
  {
    FrameBuilder b;
    // Six bytes follow the UDP data: two zeros and the four-byte check sequence. The IPv4 length
    // ends the packet before them, so the payload stays at 4 bytes and does not take in the
    // trailer.
    const Bytes f = b.ethernet().ipv4().udp({.destinationPort = 9}).payload("abcd").trailer({0, 0}).fcs().build();
    cases.push_back({"UdpPaddingAndFcs", f, 1, ppmParseAll, {htEthernet, htIPv4, htUDP},
                     static_cast<std::int64_t>(b.offsetOf(3)), 4, 2, true});
  }
  {
    const Bytes f = FrameBuilder().ethernet().ipv4().udp().payload("x").build();
    // No first header is known for link type 9999, so nothing is decoded although the bytes are a
    // good Ethernet frame. The whole frame becomes payload from offset 0, and no part of it is
    // split off as padding.
    cases.push_back({"UnknownLinkType", f, 9999, ppmParseAll, {}, 0, static_cast<std::int32_t>(f.size()), 0, false});
  }
  {
    FrameBuilder b;
    // DNS over TCP starts with a two-byte message length, here 30, before the message itself. The
    // parser chain stops at TCP in spite of port 53, so the length bytes and what follows are 8
    // bytes of payload.
    const Bytes f = b.ethernet().ipv4().tcp({.destinationPort = 53}).payload(Bytes{0, 30, 0x12, 0x34, 1, 0, 0, 1}).build();
    cases.push_back({"DnsOverTcpIsPayload", f, 1, ppmParseAll, {htEthernet, htIPv4, htTCP},
                     static_cast<std::int64_t>(b.offsetOf(3)), 8, 0, false});
  }
  {
    FrameBuilder b;
    const Bytes f = b.ethernet().ipv4().tcp().payload("GET / HTTP/1.1\r\n\r\n").build();
    // When the mode ends the chain early, the headers not decoded belong to the payload. It starts
    // at the TCP header, offset 34, and holds the 20 header bytes and the 18 bytes of text, 38 in
    // all.
    cases.push_back({"UpToLayer3", f, 1, ppmUpToLayer3, {htEthernet, htIPv4},
                     static_cast<std::int64_t>(b.offsetOf(2)), static_cast<std::int32_t>(f.size() - b.offsetOf(2)), 0,
                     false});
  }
  {
    FrameBuilder b;
    const Bytes f = b.ethernet().ipv4().udp({.destinationPort = 4789}).raw(kVXLAN).ethernet().ipv4().tcp().payload("data").build();
    // The layer limit does not stop the parse at the first UDP header: the tunnel header and the
    // inner Ethernet, IPv4 and TCP headers are still decoded. The payload then starts at 14 + 20 +
    // 8 + 8 + 14 + 20 + 20 = 104.
    cases.push_back({"UpToLayer4FollowsVxlan", f, 1, ppmUpToLayer4,
                     {htEthernet, htIPv4, htUDP, htVXLAN, htEthernet, htIPv4, htTCP},
                     static_cast<std::int64_t>(b.offsetOf(7)), 4, 0, false});
  }
  {
    FrameBuilder b;
    // The data has the length of an NTP header, so the ports alone decide. NTP needs 123 on both
    // sides, and 123 to 124 leaves the 48 bytes as payload.
    const Bytes f = b.ethernet().ipv4().udp({.sourcePort = 123, .destinationPort = 124}).payload(48, 0x11).build();
    cases.push_back({"OnePort123IsPayload", f, 1, ppmParseAll, {htEthernet, htIPv4, htUDP},
                     static_cast<std::int64_t>(b.offsetOf(3)), 48, 0, false});
  }
  {
    FrameBuilder b;
    Bytes ntp(48, 0);
    ntp[0] = 0x23;  // version 4, client
    const Bytes f = b.ethernet().ipv4().udp({.sourcePort = 123, .destinationPort = 123}).payload(ntp).build();
    cases.push_back({"BothPorts123IsNtp", f, 1, ppmParseAll, {htEthernet, htIPv4, htUDP, htNTP}, -1, 0, 0, false});
    // The same frame as in the case before. The sanitize mode ends the chain at the transport
    // header, so the 48 bytes that the full parse reads as NTP come out as payload here.
    cases.push_back({"SanitizeStopsBeforeNtp", f, 1, ppmSanitize, {htEthernet, htIPv4, htUDP},
                     static_cast<std::int64_t>(b.offsetOf(3)), 48, 0, false});
  }
  {
    FrameBuilder b;
    // Part 0 of this builder is the IP header itself, since link type 101 has no link header. The
    // payload starts at 20 + 8 = 28.
    const Bytes f = b.ipv4().udp({.sourcePort = 5000, .destinationPort = 5001}).payload("raw").build();
    cases.push_back({"RawIPv4LinkType", f, 101, ppmParseAll, {htIPv4, htUDP}, static_cast<std::int64_t>(b.offsetOf(2)), 3, 0,
                     false});
  }
  {
    FrameBuilder b;
    // Link type 101 carries both IP versions. The link type by itself maps to htIPv4, so the
    // expected htIPv6 shows that the version in the first byte chooses the parser.
    const Bytes f = b.ipv6().udp({.sourcePort = 5000, .destinationPort = 5001}).payload("raw6").build();
    cases.push_back({"RawIPv6LinkType", f, 101, ppmParseAll, {htIPv6, htUDP}, static_cast<std::int64_t>(b.offsetOf(2)), 4, 0,
                     false});
  }
  {
    // IP protocol 113 is PGM, not a Linux cooked header.
    FrameBuilder b;
    const Bytes f = b.ethernet().ipv4({.protocol = 113}).payload(30, 0x22).build();
    cases.push_back({"ProtocolNumber113IsPayload", f, 1, ppmParseAll, {htEthernet, htIPv4}, 34, 30, 0, false});
  }
  {
    FrameBuilder b;
    // A segment without data leaves neither payload nor trailer behind, which the table writes as
    // offset -1 and length 0.
    const Bytes f = b.ethernet().vlan({.id = 7}).ipv6().tcp({.flags = test::kTcpSyn}).build();
    cases.push_back({"VlanIPv6TcpWithoutData", f, 1, ppmParseAll, {htEthernet, htVLAN, htIPv6, htTCP}, -1, 0, 0, false});
  }
  {
    FrameBuilder b;
    const Bytes f = b.ethernet().ipv4().tcp().payload("abc").build();
    cases.push_back({"UpToLayer2", f, 1, ppmUpToLayer2, {htEthernet}, 14, static_cast<std::int32_t>(f.size() - 14), 0, false});
  }
  {
    FrameBuilder b;
    // The message is 12 header bytes with a question count of 1, then the question: name "a" in 3
    // bytes, type in 2 and class in 2. That makes 19 bytes, the payload length expected when the
    // parse stops before DNS.
    const Bytes f = b.ethernet().ipv4().udp({.destinationPort = 53}).payload(Bytes{0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 1, 0, 1}).build();
    cases.push_back({"SanitizeStopsBeforeDns", f, 1, ppmSanitize, {htEthernet, htIPv4, htUDP},
                     static_cast<std::int64_t>(b.offsetOf(3)), 19, 0, false});
    // The full parse of the same frame hands all 19 bytes to the DNS layer, so no payload is left.
    cases.push_back({"DnsOverUdp", f, 1, ppmParseAll, {htEthernet, htIPv4, htUDP, htDNS}, -1, 0, 0, false});
  }
  {
    // An NTP message with an authenticator (key id and digest) after its 48-byte header: the
    // 20 bytes belong to the datagram (payload), only the frame check sequence is trailer.
    FrameBuilder b;
    Bytes ntp(48, 0x11);
    ntp[0] = 0x23;
    ntp.resize(68, 0x5A);
    const Bytes f = b.ethernet()
                        .ipv4()
                        .udp({.sourcePort = 123, .destinationPort = 123})
                        .payload(ntp)
                        .fcs()
                        .build();
    cases.push_back({"NtpAuthenticatorIsPayloadNotTrailer", f, 1, ppmParseAll, {htEthernet, htIPv4, htUDP, htNTP},
                     14 + 20 + 8 + 48, 20, 0, true});
  }
  {
    // An unreachable message quotes a header and 8 bytes of a 1000-byte packet; the frame check
    // sequence after it stays the frame's, not the quoted packet's data.
    FrameBuilder b;
    // The quoted headers claim 1000 bytes of IP packet and 980 of UDP (1000 less the 20-byte IP
    // header), but just 28 bytes of that packet are there. The outer IPv4 header has to fix the
    // end: 14 + 20 + 8 + 28 = 70, and the four bytes from there on are the check sequence.
    const Bytes f = b.ethernet()
                        .ipv4({.protocol = 1})
                        .raw(Bytes{3, 3, 0, 0, 0, 0, 0, 0})
                        .ipv4({.totalLength = 1000})
                        .udp({.sourcePort = 5000, .destinationPort = 9, .length = 980})
                        .fcs()
                        .build();
    cases.push_back({"IcmpQuoteKeepsTheFrameCheckSequence", f, 1, ppmParseAll,
                     {htEthernet, htIPv4, htICMPv4, htIPv4, htUDP}, -1, 0, 0, true});
  }
  return cases;
}

// Runs the whole table and names the case in a failure. Every case also has to parse without a
// parser exception, including those whose chain is cut off by the mode or the link type.
TEST(ParseMasterChain, ChainPayloadAndTrailerOfHandMadeFrames) {
  for (const ChainCase& c : ChainCases()) {
    SCOPED_TRACE(c.name);
    const auto frame = MakeFrame(c.frame, c.linkType);
    const tParseMaster master(*frame, c.mode);
    EXPECT_EQ(Codes(master), c.codes);
    if (c.payloadOffset < 0) {
      EXPECT_FALSE(master.HasRemainingPayload());
    } else {
      EXPECT_TRUE(master.HasRemainingPayload());
      EXPECT_EQ(master.RemainingPayloadOffset(), c.payloadOffset);
      EXPECT_EQ(master.RemainingPayloadLen(), c.payloadLength);
      const tFrameChunk copy = master.RemainingPayloadCopy();
      // This has to be an assertion that stops the test. The comparison below reads as many bytes
      // of the frame as the copy holds, so a copy that is too long would make it run past the end
      // of c.frame.
      ASSERT_EQ(copy.Len(), c.payloadLength);
      EXPECT_TRUE(std::equal(copy.bytes().begin(), copy.bytes().end(), c.frame.begin() + c.payloadOffset));
    }
    EXPECT_EQ(master.PaddingByteCount(), c.padding);
    EXPECT_EQ(master.PaddingByteCopy().Len(), c.padding);
    EXPECT_EQ(master.HasEthernetFCS(), c.fcs);
    EXPECT_EQ(master.ParserErrorCount(), 0);
  }
}

// Covers both halves of the question: whether the trailing bytes are taken as a check sequence at
// all, and whether its value is right. A wrong value in a recognized position still counts as a
// check sequence.
TEST(ParseMasterChain, FrameCheckSequenceVerdict) {
  for (const bool bad : {false, true}) {
    // Two zero bytes come before the last four, so the position alone identifies the check
    // sequence. It is therefore found with bad set as well, and just the verdict on its value
    // changes.
    const Bytes bytes = FrameBuilder().ethernet().ipv4().udp().payload("abcd").trailer({0, 0}).fcs(bad).build();
    const auto frame = MakeFrame(bytes);
    const tParseMaster master(*frame, ppmParseAll);
    ASSERT_TRUE(master.HasEthernetFCS());
    const std::size_t n = bytes.size();
    // The Ethernet value is composed with the first of the four bytes as the most significant one.
    // Bytes 12 34 56 78 at the end of a frame would read as 0x12345678.
    EXPECT_EQ(master.EthernetFCS(), std::uint32_t{bytes[n - 4]} << 24 | std::uint32_t{bytes[n - 3]} << 16 |
                                        std::uint32_t{bytes[n - 2]} << 8 | bytes[n - 1]);
    EXPECT_EQ(master.EthernetFSCCorrect(), !bad);
  }
  // Four bytes after the packet are a frame check sequence whatever they hold; five or more
  // when all but the last four are zero and those are not, or when the last four are right for
  // the frame (a switch's trailer before the check sequence).
  const Bytes nonZero = FrameBuilder().ethernet().ipv4().udp().payload("abcd").trailer({1, 0, 0, 0, 0, 5}).build();
  const auto frame = MakeFrame(nonZero);
  const tParseMaster master(*frame, ppmParseAll);
  // The six bytes are 1, 0 and then 0, 0, 0, 5. The two before the last four are not both zero,
  // and the last four are not the right check value for the frame, so neither rule applies and all
  // six count as padding.
  EXPECT_FALSE(master.HasEthernetFCS());
  EXPECT_EQ(master.PaddingByteCount(), 6);
  EXPECT_EQ(master.RemainingPayloadLen(), 4);
  const Bytes vendor = FrameBuilder().ethernet().ipv4().udp().payload("abcd").trailer({0x19, 0x81, 0x11, 9, 0, 0x20}).fcs().build();
  const auto withTrailer = MakeFrame(vendor);
  const tParseMaster trailer(*withTrailer, ppmParseAll);
  // Here the bytes before the last four are not zero either, but the last four match the frame.
  // That is enough: they are the check sequence, and the six vendor bytes remain as padding.
  EXPECT_TRUE(trailer.HasEthernetFCS());
  EXPECT_TRUE(trailer.EthernetFSCCorrect());
  EXPECT_EQ(trailer.PaddingByteCount(), 6);
  EXPECT_EQ(trailer.RemainingPayloadLen(), 4);
}

TEST(ParseMasterChain, RadiotapBeaconWithFrameCheckSequence) {
  // Radiotap of 9 bytes announcing flags (FCS at end), a beacon with one SSID tag, the FCS
  // over the 802.11 frame.
  Bytes bytes = {0, 0, 9, 0, 0x02, 0, 0, 0, 0x10};
  // The 24 bytes are frame control (0x80 for a beacon), duration, three addresses with the
  // broadcast address first, and the sequence control field.
  const Bytes header = {0x80, 0x00, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0x10, 0x00};
  // The beacon body is 8 bytes of timestamp, 2 of interval, 2 of capabilities and one tag of 2 + 4
  // bytes holding the network name: 18 bytes in all. The protected case below expects this number
  // as its payload length.
  const Bytes body = {1, 2, 3, 4, 5, 6, 7, 8, 0x64, 0, 0x01, 0x04, 0, 4, 't', 'e', 's', 't'};
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
  // The check sequence covers the 802.11 frame and leaves out the 9 radiotap bytes that the
  // capturing side put in front. Starting at byte 0 would give a value that no layer accepts.
  const std::uint32_t crc = test::Crc32(std::span<const std::uint8_t>(bytes).subspan(9));
  for (const bool bad : {false, true}) {
    Bytes frameBytes = bytes;
    const std::uint32_t fcs = bad ? crc + 1 : crc;
    // The 802.11 check sequence is stored with its lowest byte first, so the loop shifts by 0, 8,
    // 16 and 24 bits. Writing the highest byte first would make the good value look wrong.
    for (int i = 0; i < 4; ++i) frameBytes.push_back(static_cast<std::uint8_t>(fcs >> (8 * i)));
    const auto frame = MakeFrame(frameBytes, 127);
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(Codes(master), (std::vector<tHeaderType>{htRadiotap, ht80211Header, ht80211Management}));
    EXPECT_TRUE(master.HasEthernetFCS());
    EXPECT_EQ(master.EthernetFSCCorrect(), !bad);
    EXPECT_EQ(master.PaddingByteCount(), 0);
    EXPECT_FALSE(master.HasRemainingPayload());
  }
  // Protected data: no parser reads the body, which is payload, and the frame check sequence
  // after it is still one, not payload.
  Bytes frameBytes = bytes;
  // Byte 9 is the first after radiotap. The value 0x08 turns the beacon into a data frame, and
  // 0x40 in the next byte sets the protected bit, which keeps the body from being read.
  frameBytes[9] = 0x08;
  frameBytes[10] = 0x40;
  // The two changed header bytes lie within the checked range, so the value computed for the
  // beacon no longer fits and has to be computed again.
  const std::uint32_t dataCrc = test::Crc32(std::span<const std::uint8_t>(frameBytes).subspan(9));
  for (int i = 0; i < 4; ++i) frameBytes.push_back(static_cast<std::uint8_t>(dataCrc >> (8 * i)));
  const auto frame = MakeFrame(frameBytes, 127);
  const tParseMaster master(*frame, ppmParseAll);
  ASSERT_EQ(Codes(master), (std::vector<tHeaderType>{htRadiotap, ht80211Header}));
  EXPECT_TRUE(master.HasEthernetFCS());
  EXPECT_TRUE(master.EthernetFSCCorrect());
  // The payload is the 18 bytes of body. If the check sequence were not split off, the length
  // would be 22.
  EXPECT_EQ(master.RemainingPayloadLen(), static_cast<std::int32_t>(body.size()));
}

TEST(ParseMasterChain, LinuxCookedAddresses) {
  // Packet types 0 (to us) and 4 (sent by us) place the one address on either side.
  for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{1}}) {
    // The cooked header holds the packet type, the hardware type 1, the address length 6, eight
    // bytes of address field of which six are used, and the EtherType of IPv4. It has room for one
    // address, so the other side of the pair cannot be filled from it.
    const Bytes cooked = {0, type, 0, 1, 0, 6, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0, 0, 0x08, 0x00};
    const Bytes bytes = FrameBuilder().raw(cooked).ipv4().udp({.destinationPort = 9}).payload("c").build();
    const auto frame = MakeFrame(bytes, 113);
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(Codes(master), (std::vector<tHeaderType>{htLinuxCooked, htIPv4, htUDP}));
    const tMACAddress address{{0xA, 0xB, 0xC, 0xD, 0xE, 0xF}};
    const tMACAddress none{};
    // Type 4 makes the address the source, type 0 the destination. With type 1, a broadcast, the
    // address is given to neither side and both stay zero.
    EXPECT_EQ(master.MACAddressPair().Source, type == 4 ? address : none) << int{type};
    EXPECT_EQ(master.MACAddressPair().Destination, type == 0 ? address : none) << int{type};
    ASSERT_EQ(master.IPLayers().size(), 1u);
    // The IP layer takes over the address pair of the link header in front of it, so both views
    // have to agree for a cooked header just as for Ethernet.
    EXPECT_EQ(master.IPLayers()[0].EthernetAddrPair.Source, master.MACAddressPair().Source);
    EXPECT_EQ(master.ParsedProtocols(), (tParsedProtocolSet{ppLinuxCooked, ppIPv4, ppUDP}));
  }
}

// A verdict of true means that a checksum was there and was found right. False covers two cases: a
// checksum that is wrong, and a header without one, as with the Ethernet and IPv6 entries in the
// table.
TEST(ParseMasterChain, ChecksumVerdictsPerLayer) {
  const Bytes good = FrameBuilder().ethernet().ipv4().tcp().payload("hello").build();
  const Bytes badIP = FrameBuilder().ethernet().ipv4({.checksum = 0x1111}).tcp().payload("hello").build();
  const Bytes badTCP = FrameBuilder().ethernet().ipv4().tcp({.checksum = 0x2222}).payload("hello").build();
  const Bytes udp6 = FrameBuilder().ethernet().ipv6().udp({.destinationPort = 9}).payload("hello").build();
  const Bytes icmp = FrameBuilder().ethernet().ipv4().icmpv4().payload("ping").build();
  const Bytes icmp6 = FrameBuilder().ethernet().ipv6().icmpv6().payload("ping").build();
  struct Case {
    const Bytes* bytes;
    // One verdict for each chain entry, counted from 0 here while parser indexes start at 1. The
    // count is asserted first, so a shorter chain cannot pass as a row of false verdicts.
    std::vector<bool> verdicts;
  };
  // The verdicts are independent of each other. A wrong IPv4 header checksum leaves the TCP
  // verdict true, because the TCP checksum covers the addresses, protocol and length but not the
  // IP header checksum.
  for (const Case& c : {Case{&good, {false, true, true}}, Case{&badIP, {false, false, true}},
                        Case{&badTCP, {false, true, false}}, Case{&udp6, {false, false, true}},
                        Case{&icmp, {false, true, true}}, Case{&icmp6, {false, false, true}}}) {
    const auto frame = MakeFrame(*c.bytes);
    const tParseMaster master(*frame, ppmParseAll);
    ASSERT_EQ(master.ParserCount(), static_cast<std::int32_t>(c.verdicts.size()));
    for (std::size_t i = 0; i < c.verdicts.size(); ++i)
      EXPECT_EQ(master.getParserCRCOkayByIndex(static_cast<std::int32_t>(i + 1)), c.verdicts[i]) << i;
  }
}

TEST(ParseMasterChain, SlicedFrameReadsOnlyCapturedBytes) {
  // Captured 64 of 1000 bytes: the IP header announces far more than is there.
  Bytes bytes = FrameBuilder().ethernet().ipv4().tcp().payload(946, 0x41).build();
  ASSERT_EQ(bytes.size(), 1000u);
  bytes.resize(64);
  const auto frame = MakeFrame(bytes, 1, 1000);
  const tParseMaster master(*frame, ppmParseAll);
  EXPECT_EQ(Codes(master), (std::vector<tHeaderType>{htEthernet, htIPv4, htTCP}));
  EXPECT_TRUE(master.IsTruncated());
  EXPECT_EQ(master.TruncatedByteCount(), 936u);
  EXPECT_EQ(master.RemainingPayloadOffset(), 54u);
  EXPECT_EQ(master.RemainingPayloadLen(), 10);
  EXPECT_EQ(master.PaddingByteCount(), 0);
  EXPECT_FALSE(master.HasEthernetFCS());
  EXPECT_FALSE(master.getParserCRCOkayByIndex(3));  // cannot be verified
}

TEST(ParseMasterChain, SectionLengthsNeverExceedTheFrame) {
  // A damaged total length of 1,500 in a complete frame of 57 bytes: TCP is given the bytes
  // that are there, not 1,480.
  FrameBuilder b;
  const Bytes bytes = b.ethernet().ipv4({.totalLength = 1500}).tcp().payload("abc").build();
  ASSERT_EQ(bytes.size(), 57u);
  const auto frame = MakeFrame(bytes);
  const tParseMaster master(*frame, ppmParseAll);
  ASSERT_EQ(Codes(master), (std::vector<tHeaderType>{htEthernet, htIPv4, htTCP}));
  // From the TCP header at 34 to the end at 57 there are 23 bytes: 20 of header and 3 of data. The
  // IP header claims 1500 - 20 = 1480, and a reader trusting that would run far past the frame.
  EXPECT_EQ(master.getParserAs<tTCPParser>(3)->SectionLength(), 23u);
  EXPECT_EQ(master.TCPPayloadLength(), 3u);
  EXPECT_FALSE(master.getParserCRCOkayByIndex(3));
  EXPECT_EQ(master.RemainingPayloadOffset(), 54u);
  EXPECT_EQ(master.RemainingPayloadLen(), 3);
}

// Follows the roles through a tunnel: the outer IPv4 header is the carrier, GRE is the tunnel
// layer, and what lies inside is tunnel payload. The Ethernet header in front of the carrier has
// no role at all.
TEST(ParseMasterChain, GreTunnelRoles) {
  const Bytes bytes = FrameBuilder()
                          .ethernet()
                          .ipv4()
                          .raw({.bytes = kGRE, .ipProtocol = 47})
                          .ipv4({.source = {10, 1, 1, 1}})
                          .tcp({.sourcePort = 1234, .destinationPort = 80})
                          .payload("x")
                          .build();
  const auto frame = MakeFrame(bytes);
  const tParseMaster master(*frame, ppmParseAll);
  ASSERT_EQ(Codes(master), (std::vector<tHeaderType>{htEthernet, htIPv4, htGRE, htIPv4, htTCP}));
  EXPECT_EQ(master.getParserParseInfoByIndex(1).TunnelFlags, tTunnelFlagSet{});
  EXPECT_EQ(master.getParserParseInfoByIndex(2).TunnelFlags, (tTunnelFlagSet{tfTunnelCarrier, tfTunnelGRE}));
  EXPECT_EQ(master.getParserParseInfoByIndex(3).TunnelFlags, (tTunnelFlagSet{tfTunnelLayer, tfTunnelGRE}));
  EXPECT_EQ(master.getParserParseInfoByIndex(4).TunnelFlags, tTunnelFlagSet{tfTunnelPayload});
  EXPECT_EQ(master.getParserParseInfoByIndex(5).TunnelFlags, tTunnelFlagSet{tfTunnelPayload});
  // This is a set, so the two IPv4 headers appear in it once. To count them, use IPLayerCount,
  // which gives 2 for the same frame.
  EXPECT_EQ(master.ParsedProtocols(), (tParsedProtocolSet{ppEthernet, ppIPv4, ppGRE, ppTCP}));
  EXPECT_EQ(master.IPLayerCount(), 2);
  EXPECT_EQ(master.FirstIPLayerVersion(), 4);
  ASSERT_EQ(master.IPLayers().size(), 2u);
  EXPECT_EQ(master.IPLayers()[0].IPv4SocketPair.Source.Port, 0);  // the outer layer has no ports
  EXPECT_EQ(master.IPLayers()[1].IPv4SocketPair.Source.IPAddress.ValueAsLong, 0x0A010101u);
  EXPECT_EQ(master.IPLayers()[1].IPv4SocketPair.Destination.Port, 80);
  EXPECT_EQ(master.IPLayers()[1].Layer4NextProtocol, l4TCP);
  // The socket pair of the frame is that of the inner layer, which has the ports, and not that of
  // the outer carrier.
  EXPECT_EQ(master.IPv4SocketPair().Source.Port, 1234);
}

// One frame with a VLAN tag and a first fragment fills nearly all results that the master offers
// directly. The fragment still starts with the TCP header, so the TCP fields are read although
// IsFragment is true.
TEST(ParseMasterChain, FrameResultsAndLayerOffsets) {
  FrameBuilder b;
  const Bytes bytes = b.ethernet({.destination = {2, 2, 2, 2, 2, 2}, .source = {1, 1, 1, 1, 1, 1}})
                          .vlan({.id = 300})
                          .ipv4({.identification = 0xBEEF, .moreFragments = true})
                          .tcp({.sourcePort = 4000, .destinationPort = 22, .sequence = 77, .acknowledgement = 88,
                                .flags = test::kTcpAck | test::kTcpPsh})
                          .payload("ssh")
                          .build();
  const auto frame = MakeFrame(bytes);
  const tParseMaster master(*frame, ppmParseAll);
  EXPECT_EQ(master.MACAddressPair().Source.RangeBytes[0], 1);
  EXPECT_EQ(master.MACAddressPair().Destination.RangeBytes[0], 2);
  EXPECT_EQ(master.VLANID(), 300);
  EXPECT_EQ(master.VLANCount(), 1);
  EXPECT_EQ(master.EtherLayerCount(), 1);
  EXPECT_EQ(master.Identification(), 0xBEEF);
  EXPECT_TRUE(master.IsFragment());
  EXPECT_EQ(master.Layer4Protocol(), 6);
  EXPECT_EQ(master.TCPSequenceNo().Value, 77u);
  EXPECT_EQ(master.TCPAcknowledgeNo().Value, 88u);
  EXPECT_TRUE(master.TCPFlags().contains(tcpPSH));
  EXPECT_EQ(master.TCPPayloadLength(), 3u);
  // Offsets are pairs of start and end, with the end just after the header. The entry for layer 2
  // covers the 14 bytes of Ethernet but not the tag from 14 to 18, so layer 3 starts at 18 and not
  // where layer 2 ends.
  EXPECT_EQ(master.LayerOffsetList()[LayerOffsetIndex(2)], (tLayerOffset{0, 14}));
  EXPECT_EQ(master.LayerOffsetList()[LayerOffsetIndex(3)], (tLayerOffset{18, 38}));
  EXPECT_EQ(master.LayerOffsetList()[LayerOffsetIndex(4)], (tLayerOffset{38, 58}));
  // No parser reads the data on port 22, so the entry for layer 7 keeps its default value.
  EXPECT_EQ(master.LayerOffsetList()[LayerOffsetIndex(7)], tLayerOffset{});
  EXPECT_EQ(master.IPv4SocketPair().Destination.Port, 22);
  EXPECT_EQ(master.getParserAs<tTCPParser>(4)->DestinationPort(), 22);
}

TEST(ParseMasterChain, FailedLayerBecomesPayload) {
  // An IPv4 header with a header length of 16 bytes fails its plausibility check.
  FrameBuilder b;
  // The length field counts words of 4 bytes, so 4 means 16 bytes, less than the 20 an IPv4 header
  // needs. The header is refused as a whole: the payload begins at its first byte, offset 14, and
  // the UDP header behind it is not looked for.
  const Bytes bytes = b.ethernet().ipv4({.ihl = 4}).udp().payload("zz").build();
  const auto frame = MakeFrame(bytes);
  const tParseMaster master(*frame, ppmParseAll);
  EXPECT_EQ(Codes(master), std::vector<tHeaderType>{htEthernet});
  EXPECT_EQ(master.RemainingPayloadOffset(), 14u);
  EXPECT_EQ(master.RemainingPayloadLen(), static_cast<std::int32_t>(bytes.size() - 14));
  // The refused header is not in the chain, but its code and offset stay available here, together
  // with the result that says why it was refused.
  EXPECT_EQ(master.FailedLayer(), (tProtocolAnchor{htIPv4, 14}));
  EXPECT_EQ(master.FailedLayerResult(), prFailPlausibleCheck);

  // A TCP header cut short: the layer is dropped, the IP payload is payload.
  Bytes cut = FrameBuilder().ethernet().ipv4().tcp().build();
  // Of the 54 bytes 50 remain, so 16 of the 20 TCP header bytes are there. These 16 bytes from
  // offset 34 on become the payload.
  cut.resize(cut.size() - 4);
  const auto frame2 = MakeFrame(cut);
  const tParseMaster master2(*frame2, ppmParseAll);
  EXPECT_EQ(Codes(master2), (std::vector<tHeaderType>{htEthernet, htIPv4}));
  EXPECT_EQ(master2.FailedLayerResult(), prFailUndersize);
  EXPECT_EQ(master2.RemainingPayloadOffset(), 34u);
  EXPECT_EQ(master2.RemainingPayloadLen(), 16);
}

// A TCP segment of more than 65,535 bytes in an IPv4 packet whose total length is 0 (BIG TCP,
// captured before offloading cut it): the whole segment is the TCP layer's, no byte of it a
// trailer after the packet.
TEST(ParseMasterChain, IPv4PacketsOfLengthZeroBeyond65535Bytes) {
  // 65,535 is the largest length the 16-bit field can state, 65,536 the first that would wrap to
  // 0, and 80,102 lies well beyond. Each size includes 40 bytes of IP and TCP header, so the data
  // is the size less 40.
  for (const std::uint32_t packet : {65'535u, 65'536u, 80'102u}) {
    SCOPED_TRACE(packet);
    const Bytes bytes = FrameBuilder()
                            .ethernet()
                            .ipv4({.totalLength = 0})
                            .tcp({.sourcePort = 40001, .destinationPort = 40002})
                            .payload(packet - 40, 0x5A)
                            .build();
    const auto frame = MakeFrame(bytes);
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(Codes(master), (std::vector<tHeaderType>{htEthernet, htIPv4, htTCP}));
    EXPECT_EQ(master.getParserAs<tTCPParser>(3)->PayloadLength(), packet - 40);
    EXPECT_EQ(master.TCPPayloadLength(), packet - 40);
    EXPECT_EQ(master.RemainingPayloadOffset(), 54u);
    EXPECT_EQ(master.RemainingPayloadLen(), static_cast<std::int32_t>(packet - 40));
  }
}

// An IP header whose version is not its parser's ends the chain: it and all after it are
// payload, the frame counts one MSG_IP_VERSION_MISMATCH, and no address of it reaches the IP
// layers (a broken MPLS capture read as IPv6 otherwise gives conversations of payload bytes).
TEST(ParseMasterChain, IPHeadersOfAnotherVersionEndTheChain) {
  // The version nibble of the header at offset is replaced.
  const auto withVersion = [](Bytes bytes, std::size_t offset, unsigned version) {
    // Just the upper four bits hold the version. The lower four must stay as they are, since in
    // IPv4 they give the header length, and changing them would make the header fail for another
    // reason.
    bytes[offset] = static_cast<std::uint8_t>(version << 4 | (bytes[offset] & 0x0Fu));
    return bytes;
  };
  const Bytes mplsLabel = {0x00, 0x01, 0x01, 0x40};  // label 16, bottom of stack, TTL 64
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t linkType;
    std::vector<tHeaderType> chain;
    // Found by adding up the headers in front. In the MPLS case these are 14 bytes of Ethernet, 4
    // of label and 40 of the outer IPv6 header, so the inner header starts at 58.
    std::uint32_t brokenAt;
    // The code under which the header was announced, not what its version would suggest. An IPv6
    // header inside IP is htIPv6inIP, while the same header behind an EtherType is htIPv6.
    tHeaderType brokenCode;
    const char* message;
    // Counts just the IP headers in front of the broken one. It is 1 where a good outer header
    // precedes it and 0 where the broken header is the first.
    std::int32_t ipLayers;
  };
  const Case cases[] = {
      {"IPv6 in IPv6 behind an MPLS label, the inner header of version 14",
       withVersion(FrameBuilder().ethernet({.type = 0x8847}).raw(mplsLabel).ipv6().ipv6().udp().payload(8, 1).build(),
                   58, 14),
       1, {htEthernet, htMPLSUnicast, htIPv6}, 58, htIPv6inIP,
       "IPv6 header at offset 58 carries version 14; the rest of the frame is kept as payload", 1},
      {"EtherType IPv6 before a header of version 4",
       withVersion(FrameBuilder().ethernet().ipv6().tcp().build(), 14, 4), 1, {htEthernet}, 14, htIPv6,
       "IPv6 header at offset 14 carries version 4; the rest of the frame is kept as payload", 0},
      {"IPv6 in IPv4 (protocol 41) of version 0",
       withVersion(FrameBuilder().ethernet().ipv4().ipv6().udp().build(), 34, 0), 1, {htEthernet, htIPv4}, 34,
       htIPv6inIP, "IPv6 header at offset 34 carries version 0; the rest of the frame is kept as payload", 1},
      {"raw IP whose first header is of version 5",
       withVersion(FrameBuilder().ipv4().udp().build(), 0, 5), 101, {}, 0, htIPv4,
       "IPv4 header at offset 0 carries version 5; the rest of the frame is kept as payload", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frame = MakeFrame(c.bytes, c.linkType);
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(Codes(master), c.chain);
    EXPECT_EQ(master.FailedLayer(), (tProtocolAnchor{c.brokenCode, c.brokenAt}));
    EXPECT_EQ(master.FailedLayerResult(), prFailPlausibleCheck);
    EXPECT_EQ(master.RemainingPayloadOffset(), c.brokenAt);
    EXPECT_EQ(master.RemainingPayloadLen(), static_cast<std::int32_t>(c.bytes.size() - c.brokenAt));
    EXPECT_EQ(master.IPLayerCount(), c.ipLayers);
    // The count has to be asserted before the messages are read, because asking for a message past
    // the last one throws a RangeError.
    ASSERT_EQ(master.getDiagnosticMsgCount(), 1);
    EXPECT_EQ(master.getDiagnosticMsg(1).id, MSG_IP_VERSION_MISMATCH);
    EXPECT_EQ(master.getDiagnosticMsg(1).parsertype, c.brokenCode);
    EXPECT_EQ(master.getDiagnosticMsg(1).frameindex, 17);
    EXPECT_EQ(master.getDiagnosticMsg(1).DisplayText(), c.message);
  }
}

TEST(ParseMasterChain, InvalidValuesAreLoggedAndTheLayerDropped) {
  // A TCP data offset of 4 words is no header.
  FrameBuilder b;
  // A data offset of 4 words is 16 bytes, below the TCP minimum of 20. This gives
  // prFailInvalidValues, a different result from the prFailPlausibleCheck of an IPv4 header with
  // the same kind of fault, and here a log line is expected too.
  const Bytes bytes = b.ethernet().ipv4().tcp({.dataOffset = 4}).payload("abcdefgh").build();
  const auto frame = MakeFrame(bytes);
  const test::TempDir dir;
  const std::string logFile = (dir / "main.log").string();
  // The log is switched on just for this one parse, and off again before the file is read. The
  // message searched for below can therefore come from no other frame.
  log::Enable(logFile);
  const tParseMaster master(*frame, ppmParseAll);
  log::Disable();
  EXPECT_EQ(Codes(master), (std::vector<tHeaderType>{htEthernet, htIPv4}));
  EXPECT_EQ(master.FailedLayer(), (tProtocolAnchor{htTCP, 34}));
  EXPECT_EQ(master.FailedLayerResult(), prFailInvalidValues);
  EXPECT_EQ(master.ParserErrorCount(), 0);  // a refused header is no exception
  EXPECT_NE(test::ReadFileBytes(logFile).find("Invalid values while parsing frame #17 of file 3"), std::string::npos);
}

TEST(ParseMasterChain, LongChainsEndWithADiagnostic) {
  // 100 VLAN tags and 100 MPLS labels: the chain stops at its limit, the rest is payload.
  for (const bool mpls : {false, true}) {
    FrameBuilder b;
    // The EtherType is set by hand because the shims are added as raw bytes. Every raw tag ends
    // with 0x8100 and so announces the next one, and every label leaves the bottom bit clear, so
    // neither chain ends by itself.
    b.ethernet({.type = mpls ? std::uint16_t{0x8847} : std::uint16_t{0x8100}});
    for (int i = 0; i < 100; ++i) {
      if (mpls)
        b.raw(Bytes{0, 0x01, 0x00, 64});  // label 16, not bottom of stack
      else
        b.raw(Bytes{0, 5, 0x81, 0x00});   // VLAN 5, another tag follows
    }
    const Bytes bytes = b.payload(20, 0x55).build();
    const auto frame = MakeFrame(bytes);
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(master.ParserCount(), static_cast<std::int32_t>(kMaxParseChainEntries));
    ASSERT_EQ(master.getDiagnosticMsgCount(), 1);
    EXPECT_EQ(master.getDiagnosticMsg(1).id, MSG_PARSER_PARSING_ABORTED);
    EXPECT_EQ(master.getDiagnosticMsg(1).frameindex, 17);
    // The first entry is Ethernet with 14 bytes, and the other kMaxParseChainEntries - 1 entries
    // take 4 bytes each. The payload starts at the first shim that found no place in the chain.
    EXPECT_EQ(master.RemainingPayloadOffset(), 14u + 4u * (kMaxParseChainEntries - 1));
    // Message numbers start at 1. With a single message, number 2 is out of range and throws,
    // unlike the parser lookups by index, which answer with a null or empty result.
    EXPECT_THROW((void)master.getDiagnosticMsg(2), RangeError);
  }
}

// Where the chain ends and why: a protocol no parser reads (told apart from a header refused as
// damaged, a link type the parse does not read and the parse's own limits), and where the header
// it did not decode begins.
TEST(ParseMasterChain, ChainEndSaysWhereAndWhyTheDecodersStopped) {
  const Bytes mplsLabel = {0x00, 0x06, 0x41, 0x40};  // label 100, bottom of stack, TTL 64
  const Bytes ppp = {0xFF, 0x03, 0x02, 0x81};        // PPP naming MPLS
  Bytes tags = FrameBuilder().ethernet({.type = 0x8100}).build();
  for (int i = 0; i < 100; ++i) tags.insert(tags.end(), {0, 5, 0x81, 0x00});
  // The builder keeps its name because the table needs both its bytes and offsetOf(3), the place
  // of the UDP data at 42.
  FrameBuilder udp9;
  udp9.ethernet().ipv4().udp({.destinationPort = 9}).payload("abcd");
  FrameBuilder greInUDP;
  greInUDP.ethernet().ipv4().udp({.sourcePort = 4754, .destinationPort = 4754}).raw(kGRE).ipv4().udp().payload("a");
  const Bytes fabricPath = FrameBuilder()
                               .ethernet({.type = 0x8903})
                               .raw(Bytes{0x00, 0x41})
                               .ethernet()
                               .ipv4()
                               .udp()
                               .payload("a")
                               .build();
  Bytes pppMPLS = ppp;
  pppMPLS.insert(pppMPLS.end(), mplsLabel.begin(), mplsLabel.end());
  const Bytes inner = FrameBuilder().ipv4().udp({.destinationPort = 9}).payload("a").build();
  // The offsets of this frame are 4 bytes of PPP, 4 of label, 20 of IPv4 and 8 of UDP, so the data
  // starts at 36. That is where the edit's parse ends, while the full parse stops at offset 0
  // because it does not read the link type.
  pppMPLS.insert(pppMPLS.end(), inner.begin(), inner.end());
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint32_t linkType;
    tParseProcessMode mode;
    tChainEndReason reason;
    // The code and offset of what would have come next. Where no parser exists, the code is the
    // number from the header in front, such as EtherType 0x8903 or IP protocol 103. Where nothing
    // names the content, it is htUnknownPayload.
    tProtocolAnchor next;
  };
  const Case cases[] = {
      {"a UDP payload no port rule names", udp9.build(), 1, ppmParseAll, cerNotDecoded,
       {htUnknownPayload, static_cast<std::uint32_t>(udp9.offsetOf(3))}},
      {"GRE carried in UDP (port 4754)", greInUDP.build(), 1, ppmParseAll, cerNotDecoded,
       {htUnknownPayload, static_cast<std::uint32_t>(greInUDP.offsetOf(3))}},
      {"a FabricPath header (ether type 0x8903)", fabricPath, 1, ppmParseAll, cerNotDecoded, {0x8903, 14}},
      {"IP protocol 103 (PIM)", FrameBuilder().ethernet().ipv4({.protocol = 103}).payload(30, 0x22).build(), 1,
       ppmParseAll, cerNotDecoded, {103, 34}},
      {"a UDP header and padding, no payload",
       FrameBuilder().ethernet().ipv4().udp({.destinationPort = 9}).padTo(60).build(), 1, ppmParseAll, cerComplete,
       {htNoNextHeader, 42}},
      {"MPLS on a PPP link", pppMPLS, 9, ppmParseAll, cerLinkTypeNotDecoded, {htUnknownPayload, 0}},
      {"MPLS on a PPP link read by the edit's parse", pppMPLS, 9, ppmEdit, cerNotDecoded, {htUnknownPayload, 36}},
      {"a link type no parse reads", pppMPLS, 9999, ppmEdit, cerLinkTypeNotDecoded, {htUnknownPayload, 0}},
      {"an IPv4 header of 16 bytes", FrameBuilder().ethernet().ipv4({.ihl = 4}).udp().payload("zz").build(), 1,
       ppmParseAll, cerRefused, {htIPv4, 14}},
      {"the parse up to layer 3", FrameBuilder().ethernet().ipv4().tcp().payload("abc").build(), 1, ppmUpToLayer3,
       cerModeLimit, {htUnknownPayload, 34}},
      {"100 VLAN tags", tags, 1, ppmParseAll, cerChainLimit,
       {htVLAN, static_cast<std::uint32_t>(14 + 4 * (kMaxParseChainEntries - 1))}},
  };
  // One master serves all cases, so a reason or an offset left over from the frame before would
  // show up as a mismatch.
  tParseMaster master;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frame = MakeFrame(c.bytes, c.linkType);
    master.parseFrame(*frame, c.mode);
    EXPECT_EQ(master.ChainEnd().Reason, c.reason);
    EXPECT_EQ(master.ChainEnd().Next, c.next);
  }
}

TEST(ParseMasterChain, ReusedMasterGivesTheSameResultsAsAFreshOne) {
  // The frames differ in depth and kind on purpose: a tunnel with two IP layers, then ARP without
  // any, then two tags with a trailer, then VXLAN. State left from a deeper frame would show in
  // the counts of the shallower one after it.
  const std::vector<Bytes> frames = {
      FrameBuilder().ethernet().ipv4().raw({.bytes = kGRE, .ipProtocol = 47}).ipv4().udp().payload("a").build(),
      ArpFrame(),
      FrameBuilder().ethernet().vlan().vlan().ipv6().tcp().payload("bb").trailer({0, 0, 1, 2, 3, 4}).build(),
      FrameBuilder().ethernet().ipv4().udp({.destinationPort = 4789}).raw(kVXLAN).ethernet().ipv4().icmpv4().build(),
  };
  tParseMaster reused;
  // The second round lets the first frame follow the last, an order the first round does not
  // contain, and has each frame parsed by parsers that have already read it once.
  for (int round = 0; round < 2; ++round)
    for (const Bytes& bytes : frames) {
      const auto frame = MakeFrame(bytes);
      reused.parseFrame(*frame, ppmParseAll);
      const tParseMaster fresh(*frame, ppmParseAll);
      EXPECT_EQ(Codes(reused), Codes(fresh));
      EXPECT_EQ(reused.ParsedProtocols(), fresh.ParsedProtocols());
      EXPECT_EQ(reused.IPLayers().size(), fresh.IPLayers().size());
      EXPECT_EQ(reused.RemainingPayloadLen(), fresh.RemainingPayloadLen());
      EXPECT_EQ(reused.PaddingByteCount(), fresh.PaddingByteCount());
      EXPECT_EQ(reused.VLANCount(), fresh.VLANCount());
      for (std::int32_t i = 1; i <= fresh.ParserCount(); ++i) {
        EXPECT_EQ(reused.getParserCRCOkayByIndex(i), fresh.getParserCRCOkayByIndex(i));
        // The parsers belong to two different masters, so their pointers cannot be compared. What
        // each one says about the next header is compared instead, which also shows whether its
        // fields were filled anew.
        EXPECT_EQ(reused.getParserByIndex(i)->NextAnchor(), fresh.getParserByIndex(i)->NextAnchor());
      }
    }
}

// Checks that a master that has seen such frames before parses them without touching the heap. The
// kinds are those of ordinary traffic: plain TCP, a tagged IPv6 frame, two tunnels, ARP and a
// frame with a trailer.
TEST(ParseMasterChain, ReusedMasterAllocatesNothingForOrdinaryFrames) {
  std::vector<std::unique_ptr<tRawFrame>> frames;
  for (const Bytes& bytes : {
           FrameBuilder().ethernet().ipv4().tcp().payload("GET / HTTP/1.1\r\n\r\n").build(),
           FrameBuilder().ethernet().vlan().ipv6().udp({.destinationPort = 9}).payload("x").build(),
           FrameBuilder().ethernet().ipv4().raw({.bytes = kGRE, .ipProtocol = 47}).ipv4().icmpv4().build(),
           FrameBuilder().ethernet().ipv4().udp({.destinationPort = 4789}).raw(kVXLAN).ethernet().ipv4().tcp().build(),
           ArpFrame(),
           FrameBuilder().ethernet().ipv4().udp().payload("abcd").trailer({0, 0}).fcs().build(),
       })
    frames.push_back(MakeFrame(bytes));
  tParseMaster master;
  // This pass is the warm-up and has to come before counting starts. Without it the parsers made
  // on first use would be counted, and the expectation of zero could not hold.
  for (const auto& frame : frames) master.parseFrame(*frame, ppmParseAll);  // the parsers are made once
  gAllocations = 0;
  gCountAllocations = true;
  // No assertion stands inside the counted stretch, since it might allocate itself. The results
  // are judged after the flag has been cleared.
  for (int round = 0; round < 3; ++round)
    for (const auto& frame : frames) master.parseFrame(*frame, ppmParseAll);
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, 0);
  // The count does see allocations: a new master makes its parsers.
  gCountAllocations = true;
  { const tParseMaster fresh(*frames[0], ppmParseAll); }
  gCountAllocations = false;
  // Guards the zero above against being empty: if the replaced operator new were not in use,
  // gAllocations would stay 0 here as well and this line would fail.
  EXPECT_GT(gAllocations, 0);
}

TEST(ParseMasterChain, NoFrameIsRefused) {
  // A null pointer is a wrong call and throws. A frame of zero bytes, tested below, is valid input
  // and gives an empty chain without payload.
  EXPECT_THROW(tParseMaster(static_cast<const tRawFrame*>(nullptr), ppmParseAll), InvalidArgumentError);
  const auto empty = MakeFrame({});
  const tParseMaster master(empty.get(), ppmParseAll);
  EXPECT_EQ(master.ParserCount(), 0);
  EXPECT_FALSE(master.HasRemainingPayload());
}

// ---------------------------------------------------------------------------------------------
// Port rules

TEST(ParseMasterRules, PortRulePrecedence) {
  struct Case {
    bool udp;
    std::uint16_t source;
    std::uint16_t destination;
    tHeaderType expected;
  };
  // Where two ports match different rules, the table fixes which one wins: 53 with 2152 is GTP,
  // 5247 with 6081 is CAPWAP. VXLAN and TZSP count for UDP only, so over TCP the other port
  // decides. HSRP and NTP need their number on both sides, and NetFlow needs it as the
  // destination: 50000 to 2055 matches, 2055 to 50000 does not.
  for (const Case& c : {
           Case{true, 53, 2152, htGTPv1},   Case{false, 53, 2152, htGTPv1}, Case{true, 67, 4789, htVXLAN},
           Case{false, 67, 4789, htDHCPv4}, Case{false, 4789, 1000, htUnknownPayload},
           Case{true, 53, 40000, htDNS},    Case{true, 1985, 1985, htHSRP}, Case{true, 1985, 1986, htUnknownPayload},
           Case{true, 123, 123, htNTP},     Case{true, 123, 5000, htUnknownPayload},
           Case{true, 2055, 50000, htUnknownPayload}, Case{true, 50000, 2055, htNetFlow},
           Case{true, 50000, 9996, htNetFlow}, Case{true, 5247, 6081, htCAPWAP},
           Case{true, 37008, 53, htTZSP},   Case{false, 37008, 53, htDNS}, Case{false, 5072, 53, htAYIYA},
           Case{true, 6081, 1, htGeneve},
       }) {
    // The function answers from the ports alone. It names htDNS for TCP port 53 too, although the
    // parse of a whole frame leaves DNS over TCP as payload, so its answer is not the same as what
    // the chain will hold.
    EXPECT_EQ(tParseMaster::PortRuleHeaderType(c.udp, c.source, c.destination), c.expected)
        << c.udp << " " << c.source << " " << c.destination;
  }
}

TEST(ParseMasterRules, PortRulesOnWholeFrames) {
  // VXLAN port over TCP is not a tunnel: the segment data is payload.
  FrameBuilder b;
  const Bytes tcp = b.ethernet().ipv4().tcp({.sourcePort = 4789, .destinationPort = 4789}).raw(kVXLAN).ethernet().build();
  const auto frame = MakeFrame(tcp);
  const tParseMaster master(*frame, ppmParseAll);
  EXPECT_EQ(Codes(master), (std::vector<tHeaderType>{htEthernet, htIPv4, htTCP}));
  EXPECT_EQ(master.RemainingPayloadOffset(), b.offsetOf(3));

  // Source port 67 would mean DHCP, but the rule for VXLAN comes first over UDP. The same pair of
  // ports over TCP is read as DHCP by the rule function.
  const Bytes udp = FrameBuilder().ethernet().ipv4().udp({.sourcePort = 67, .destinationPort = 4789}).raw(kVXLAN).ethernet().build();
  const auto frame2 = MakeFrame(udp);
  const tParseMaster master2(*frame2, ppmParseAll);
  EXPECT_EQ(Codes(master2), (std::vector<tHeaderType>{htEthernet, htIPv4, htUDP, htVXLAN, htEthernet}));
}

TEST(ParseMasterRules, FirstHeaderAndLayerOfCodes) {
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(1), htEthernet);
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(101), htIPv4);
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(228), htIPv4);
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(113), htLinuxCooked);
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(127), htRadiotap);
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(178), htJuniper);
  // Link type 105 is 802.11 without radiotap in front. It has no first header here, while the same
  // 802.11 frame behind radiotap, link type 127, is decoded.
  EXPECT_EQ(tParseMaster::FirstHeaderTypeOfLinkType(105), htUnknownPayload);
  EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(ht80211Header), 1);
  EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(htVLAN9300), 2);
  // The layer belongs to the code and not to its place in the frame: TZSP is carried in UDP and
  // yet counts as layer 3, so the layers of a chain need not rise from one entry to the next.
  EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(htTZSP), 3);
  EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(htUDP), 4);
  EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(htDNS), 7);
  EXPECT_EQ(tParseMaster::OSILayerOfHeaderType(htNoNextHeader), 7);
}

// The edit's parse reads the link headers that name what follows them, and the mirror of ERSPAN
// type I (no header of its own after a GRE header without sequence number); every other parse
// leaves them as payload.
TEST(ParseMasterRules, TheEditParseReadsLinkHeadersAndMirrorsTheOthersLeave) {
  // No port rule names these two numbers, so the chains below end at UDP, and the 8 data bytes are
  // not taken for a further header.
  const test::UDPSpec ports{.sourcePort = 40000, .destinationPort = 40001};
  const Bytes ip = FrameBuilder().ipv4().udp(ports).payload(8, 1).build();
  const Bytes ip6 = FrameBuilder().ipv6().udp(ports).payload(8, 1).build();
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const Bytes label = {0x00, 0x01, 0x01, 0x40};  // label 16, bottom of the stack
  // Gives the two bytes of a length or type field, the high one first. Bits above the sixteenth
  // are dropped, so it suits just the small sizes used here.
  const auto word = [](std::size_t value) {
    return Bytes{static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  };
  // A PPPoE session header (session 0x1234) and the PPP protocol before Payload.
  const auto pppoe = [&](std::uint16_t protocol, const Bytes& payload) {
    // The PPPoE length counts the PPP protocol field as well as what follows it, hence the 2 added
    // to the payload size. The case with a one-byte protocol cannot use this helper and adds 1
    // itself.
    return join({{0x11, 0x00, 0x12, 0x34}, word(payload.size() + 2), word(protocol), payload});
  };
  // Destination and source address without an EtherType. The cases append the type themselves,
  // which lets them put any tag or shim header behind the addresses.
  const Bytes macs = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
  const Bytes mirrored = FrameBuilder().ethernet().vlan({.id = 7}).ipv4().udp(ports).payload(8, 1).build();
  // The GRE flags are zero and the type is 0x88BE, so the mirrored Ethernet frame starts directly
  // after the 4 GRE bytes.
  const Bytes typeOne = FrameBuilder().ethernet().ipv4().raw(test::RawSpec{join({{0, 0, 0x88, 0xBE}, mirrored}), {}, 47}).build();
  // The flag 0x10 announces a sequence number, which makes the GRE header 8 bytes long. An ERSPAN
  // header would have to follow it, but the mirrored frame does, so the edit's parse stops at GRE
  // like the others.
  const Bytes typeOneWithSequence =
      FrameBuilder().ethernet().ipv4().raw(test::RawSpec{join({{0x10, 0, 0x88, 0xBE, 0, 0, 0, 1}, mirrored}), {}, 47}).build();
  struct Case {
    const char* name;
    std::uint32_t linkType;
    Bytes bytes;
    std::vector<tHeaderType> edit;  // the edit's chain
    // The link headers that just the edit's parse reads are stepped over and do not become chain
    // entries. The first entry then starts behind them: at 5 for PPP with a direction byte (1 + 2
    // + 2) and at 20 for the cooked header of version 2.
    std::uint32_t firstOffset = 0;  // of its first entry
    // One list is enough for the three other modes, because none of these chains goes beyond the
    // IP and GRE headers, where the layer limits would begin to make a difference.
    std::vector<tHeaderType> others;  // the full parse's chain
  };
  const std::vector<Case> cases = {
      {"BSD loopback, host order", 0, join({{2, 0, 0, 0}, ip}), {htIPv4, htUDP}, 4, {}},
      {"BSD loopback, IPv6 of FreeBSD, other order", 0, join({{0, 0, 0, 28}, ip6}), {htIPv6, htUDP}, 4, {}},
      {"OpenBSD loopback", 108, join({{0, 0, 0, 24}, ip6}), {htIPv6, htUDP}, 4, {}},
      {"OpenBSD loopback names no family in the other order", 108, join({{2, 0, 0, 0}, ip}), {}, 0, {}},
      {"PPP", 9, join({{0xFF, 0x03, 0x00, 0x21}, ip}), {htIPv4, htUDP}, 4, {}},
      {"PPP without address and control, compressed protocol", 9, join({{0x57}, ip6}), {htIPv6, htUDP}, 1, {}},
      {"PPP carrying MPLS", 9, join({{0xFF, 0x03, 0x02, 0x81}, label, ip}), {htMPLSUnicast, htIPv4, htUDP}, 4, {}},
      {"PPP control protocol", 9, join({{0xFF, 0x03, 0xC0, 0x21}, Bytes(8, 1)}), {}, 0, {}},
      {"PPP with direction", 204, join({{0x01, 0xFF, 0x03, 0x00, 0x21}, ip}), {htIPv4, htUDP}, 5, {}},
      {"PPP in HDLC framing", 50, join({{0xFF, 0x03, 0x00, 0x57}, ip6}), {htIPv6, htUDP}, 4, {}},
      {"Cisco HDLC in the PPP-in-HDLC link", 50, join({{0x8F, 0x00, 0x08, 0x00}, ip}), {htIPv4, htUDP}, 4, {}},
      {"Cisco HDLC carrying MPLS", 104, join({{0x0F, 0x00, 0x88, 0x47}, label, ip}), {htMPLSUnicast, htIPv4, htUDP}, 4, {}},
      {"raw IPv6", 229, ip6, {htIPv6, htUDP}, 0, {}},
      {"cooked header version 2 with a tag", 276,
       join({{0x81, 0x00, 0, 0, 0, 0, 0, 3, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0}, {0, 5, 0x08, 0x00}, ip}),
       {htVLAN, htIPv4, htUDP}, 20, {}},
      {"cooked header version 2 cut short", 276, Bytes{0x08, 0x00, 0, 0}, {}, 0, {}},
      {"ERSPAN type I", 1, typeOne, {htEthernet, htIPv4, htGRE, htEthernet, htVLAN, htIPv4, htUDP}, 0,
       {htEthernet, htIPv4, htGRE}},
      {"GRE with a sequence number before no ERSPAN header", 1, typeOneWithSequence, {htEthernet, htIPv4, htGRE}, 0,
       {htEthernet, htIPv4, htGRE}},
      // A PPPoE session: the PPP protocol after its header names what follows.
      {"PPPoE session after Ethernet", 1, join({macs, {0x88, 0x64}, pppoe(0x0281, join({label, ip}))}),
       {htEthernet, htMPLSUnicast, htIPv4, htUDP}, 0, {htEthernet}},
      {"PPPoE session after a tag, compressed protocol", 1,
       join({macs, {0x81, 0x00, 0x00, 0x05, 0x88, 0x64}, {0x11, 0x00, 0x00, 0x01}, word(ip6.size() + 1), {0x57}, ip6}),
       {htEthernet, htVLAN, htIPv6, htUDP}, 0, {htEthernet, htVLAN}},
      {"PPPoE link", 51, pppoe(0x0021, ip), {htIPv4, htUDP}, 8, {}},
      {"PPPoE link, LCP", 51, pppoe(0xC021, Bytes(8, 1)), {}, 0, {}},
      {"PPPoE discovery", 51, join({{0x11, 0x09, 0x00, 0x00}, word(ip.size() + 2), {0x00, 0x21}, ip}), {}, 0, {}},
      {"PPPoE session cut in its header", 1, join({macs, {0x88, 0x64}, {0x11, 0x00, 0x12, 0x34, 0x00}}), {htEthernet}, 0,
       {htEthernet}},
      // 802.1ah: the customer's frame after the I-tag.
      {"802.1ah after a backbone tag", 1,
       join({macs, {0x88, 0xA8, 0x00, 0x05, 0x88, 0xE7}, {0x00, 0x00, 0x01, 0x00}, macs, {0x81, 0x00, 0x00, 0x07, 0x08, 0x00}, ip}),
       {htEthernet, htVLAN88A8, htEthernet, htVLAN, htIPv4, htUDP}, 0, {htEthernet, htVLAN88A8}},
      // FabricPath: the customer's frame after the ether type, the forwarding tag and the time to
      // live; also behind a tag, and carried by a pseudowire without control word.
      {"FabricPath", 1, join({macs, {0x89, 0x03, 0x00, 0x41}, macs, {0x81, 0x00, 0x00, 0x07, 0x08, 0x00}, ip}),
       {htEthernet, htEthernet, htVLAN, htIPv4, htUDP}, 0, {htEthernet}},
      {"FabricPath after a tag", 1,
       join({macs, {0x81, 0x00, 0x00, 0x05, 0x89, 0x03, 0x00, 0x41}, macs, {0x08, 0x00}, ip}),
       {htEthernet, htVLAN, htEthernet, htIPv4, htUDP}, 0, {htEthernet, htVLAN}},
      {"FabricPath cut in its header", 1, join({macs, {0x89, 0x03, 0x00}}), {htEthernet}, 0, {htEthernet}},
      {"pseudowire carrying FabricPath", 1,
       join({macs, {0x88, 0x47}, label, macs, {0x89, 0x03, 0x00, 0x41}, macs, {0x08, 0x00}, ip}),
       {htEthernet, htMPLSUnicast, htEthernet, htEthernet, htIPv4, htUDP}, 0, {htEthernet, htMPLSUnicast}},
      // Pseudowires without a control word: an Ethernet frame whose type names MPLS or a tag of
      // the other kinds follows the shims.
      {"pseudowire carrying a pseudowire", 1,
       join({macs, {0x88, 0x47}, label, macs, {0x88, 0x47}, label, macs, {0x08, 0x00}, ip}),
       {htEthernet, htMPLSUnicast, htEthernet, htMPLSUnicast, htEthernet, htIPv4, htUDP}, 0,
       {htEthernet, htMPLSUnicast}},
      {"pseudowire carrying 802.1ad tags", 1,
       join({macs, {0x88, 0x47}, label, macs, {0x88, 0xA8, 0x00, 0x05, 0x08, 0x00}, ip}),
       {htEthernet, htMPLSUnicast, htEthernet, htVLAN88A8, htIPv4, htUDP}, 0, {htEthernet, htMPLSUnicast}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = MakeFrame(c.bytes, c.linkType);
    const tParseMaster edit(*frame, ppmEdit);
    EXPECT_EQ(Codes(edit), c.edit);
    // The chain comparison above does not stop the test when it fails, so the chain has to be
    // checked for entries before front() is used.
    if (!c.edit.empty() && edit.ParserCount() > 0) {
      EXPECT_EQ(edit.ParseChain().front().Anchor.Offset, c.firstOffset);
    }
    // Where the edit's parse gets further than the others, it must not have met a refused header
    // on the way. Where both chains are equal this is left open, as the edit's parse may have
    // tried a header and turned it down.
    if (c.edit != c.others) {
      EXPECT_EQ(edit.FailedLayerResult(), prSuccess);
    }
    for (const tParseProcessMode mode : {ppmParseAll, ppmUpToLayer3, ppmSanitize}) {
      const tParseMaster other(*frame, mode);
      EXPECT_EQ(Codes(other), c.others) << static_cast<int>(mode);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Queries

TEST(ParseMasterQueries, IndexQueriesOutOfRange) {
  const auto frame = MakeFrame(ArpFrame());
  const tParseMaster master(*frame, ppmParseAll);
  // The ARP frame has two entries, so 1 and 2 are valid and 3 is the first index past the end.
  // Zero and negative values are answered in the same way, without an exception.
  for (const std::int32_t index : {-1, 0, 3, 1000}) {
    EXPECT_EQ(master.getParserTypeByIndex(index), htNone);
    EXPECT_EQ(master.getParserByIndex(index), nullptr);
    EXPECT_FALSE(master.getParserCRCOkayByIndex(index));
    const tParseEntry entry = master.getParserParseInfoByIndex(index);
    EXPECT_EQ(entry.Parser, nullptr);
    EXPECT_EQ(entry.Anchor, tProtocolAnchor{});
  }
  EXPECT_EQ(master.getParserParseInfoByIndex(2).Anchor, (tProtocolAnchor{htARP, 14}));
  EXPECT_EQ(master.getParserAs<tARPParser>(2), master.getParserByIndex(2));
  // The typed lookup gives null when the parser at that place is of another type, so callers have
  // to test the result even for a valid index.
  EXPECT_EQ(master.getParserAs<tIPv4Parser>(2), nullptr);
}

TEST(ParseMasterQueries, ParserByProtocol) {
  // IPv6 inside IPv4 (protocol 41) inside Ethernet over IPv6 (0x86DD).
  const Bytes bytes = FrameBuilder()
                          .ethernet()
                          .vlan({.id = 10, .tpid = 0x88A8})
                          .vlan({.id = 20})
                          .ipv6()
                          .raw({.bytes = kGRE, .ipProtocol = 47})
                          .ipv4()
                          .ipv6()
                          .udp({.destinationPort = 9})
                          .payload("q")
                          .build();
  const auto frame = MakeFrame(bytes);
  const tParseMaster master(*frame, ppmParseAll);
  ASSERT_EQ(Codes(master),
            (std::vector<tHeaderType>{htEthernet, htVLAN88A8, htVLAN, htIPv6, htGRE, htIPv4, htIPv6inIP, htUDP}));
  struct Case {
    tParsedProtocols protocol;
    // Occurrences count from 1, and 0 is taken like 1: both find the first IPv6 header, entry 4.
    std::uint8_t occurrence;
    std::int32_t entry;  // 0: none
  };
  // The search by protocol is narrower and wider than the codes suggest. ppVLANTag finds the tag
  // of type 0x8100 at entry 3 and passes over the 0x88A8 tag at entry 2, while ppIPv6 finds
  // htIPv6inIP too, so its second occurrence is entry 7.
  for (const Case& c : {Case{ppEthernet, 1, 1}, Case{ppVLANTag, 1, 3}, Case{ppVLANTag, 2, 0}, Case{ppIPv6, 0, 4},
                        Case{ppIPv6, 1, 4}, Case{ppIPv6, 2, 7}, Case{ppIPv6, 3, 0}, Case{ppIPv4, 1, 6},
                        Case{ppGRE, 1, 5}, Case{ppUDP, 1, 8}, Case{ppTCP, 1, 0}, Case{ppDNS, 1, 0}}) {
    const tFrameParser* expected = c.entry == 0 ? nullptr : master.getParserByIndex(c.entry);
    EXPECT_EQ(master.getParserByProtocol(c.protocol, c.occurrence), expected)
        << tParseMaster::ParsedProtocolName(c.protocol) << " " << int{c.occurrence};
  }
  // MPLS cannot be looked up this way at all, whether or not the frame has a label. Code that
  // walks over all protocols has to leave it out.
  EXPECT_THROW((void)master.getParserByProtocol(ppMPLS, 1), InvalidArgumentError);
  try {
    (void)master.getParserByProtocol(ppMPLS);
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Error: Can't find parser ID (tParseMaster.getParserByProtocol)");
  }
  EXPECT_EQ(master.VLANIDsAsString(), "20");  // the 0x88A8 tag is not found by protocol
}

TEST(ParseMasterQueries, VLANIDsAsString) {
  struct Case {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> tags;  // tpid, id
    std::string expected;
  };
  // Tags of type 0x8100 are joined with a hyphen from the outermost inwards. A lone 0x88A8 tag is
  // shown, but beside a 0x8100 tag it is left out: 10 and 20 then give "20" and not "10-20".
  for (const Case& c : {Case{{}, ""}, Case{{{0x8100, 10}}, "10"}, Case{{{0x88A8, 10}}, "10"},
                        Case{{{0x8100, 10}, {0x8100, 20}}, "10-20"}, Case{{{0x88A8, 10}, {0x8100, 20}}, "20"},
                        Case{{{0x8100, 1}, {0x8100, 2}, {0x8100, 4095}}, "1-2-4095"}}) {
    FrameBuilder b;
    b.ethernet();
    for (const auto& [tpid, id] : c.tags) b.vlan({.id = id, .tpid = tpid});
    const auto frame = MakeFrame(b.ipv4().udp().payload("v").build());
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(master.VLANIDsAsString(), c.expected);
  }
}

TEST(ParseMasterQueries, ComplexityRating) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t rating;
  };
  // The ratings are fixed steps and not a count of layers: 1 for plain TCP or UDP over IP on
  // Ethernet, 2 with a VLAN tag, 10 with a 0x88A8 tag or a tunnel. ARP, ICMP and frames without an
  // Ethernet header get 0.
  const std::vector<Case> cases = {
      {"EthIPv4Tcp", FrameBuilder().ethernet().ipv4().tcp().build(), 1},
      {"EthIPv6UdpDns", FrameBuilder().ethernet().ipv6().udp().payload(Bytes{0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}).build(), 1},
      {"EthVlanIPv6Udp", FrameBuilder().ethernet().vlan().ipv6().udp({.destinationPort = 9}).build(), 2},
      {"EthQinQIPv4Udp", FrameBuilder().ethernet().vlan({.tpid = 0x88A8}).ipv4().udp({.destinationPort = 9}).build(), 10},
      {"EthArp", ArpFrame(), 0},
      {"EthIPv4Icmp", FrameBuilder().ethernet().ipv4().icmpv4().build(), 0},
      {"EthIPv4GreIPv4Tcp", FrameBuilder().ethernet().ipv4().raw({.bytes = kGRE, .ipProtocol = 47}).ipv4().tcp().build(), 10},
      {"RawIPv4Udp", FrameBuilder().ipv4().udp({.destinationPort = 9}).build(), 0},
  };
  for (const Case& c : cases) {
    // The one case without an Ethernet header is picked out by its name, so renaming it would
    // parse it with the wrong link type. The name is made a std::string because comparing two char
    // pointers would compare addresses.
    const auto frame = MakeFrame(c.bytes, std::string(c.name) == "RawIPv4Udp" ? 101 : 1);
    const tParseMaster master(*frame, ppmParseAll);
    EXPECT_EQ(master.ComplexityRating(), c.rating) << c.name;
  }
}

TEST(ParseMasterQueries, ParsedProtocolsToText) {
  EXPECT_EQ(tParseMaster::ParsedProtocolsToText({ppEthernet, ppIPv4, ppGRE, ppTCP}), "Ethernet,IPv4,GRE,TCP");
  EXPECT_EQ(tParseMaster::ParsedProtocolsToText({}), "");
  // The names come out in the order of the enumeration, not in the order given: RTPS is listed
  // first here and printed last. Reordering the enumeration would change the text.
  EXPECT_EQ(tParseMaster::ParsedProtocolsToText({ppRTPS, ppLinuxCooked}), "LinuxCooked,RTPS");
  EXPECT_EQ(tParseMaster::ParsedProtocolsToText(tParsedProtocolSet::all()),
            "Ethernet,LinuxCooked,VLAN,ARP,MPLS,IPv4,IPv6,ICMPv4,ICMPv6,GRE,GTPv1,AYIYA,VXLAN,ERSPAN,CAPWAP,Geneve,"
            "TZSP,TCP,UDP,DNS,DHCPv4,HTTP,RTPS");
}

}  // namespace
}  // namespace vvd
