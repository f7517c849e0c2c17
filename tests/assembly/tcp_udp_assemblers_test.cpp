// The TCP and UDP assemblers: real option layouts parsed and written back byte for byte, the
// generated (Windows) layout, SACK blocks that do not fit, headers the capture cut, and the
// checksums: kept after CopyFromParser until the caller clears the mark, recomputed over the
// pseudo header with changed addresses and ports, 0 sent as 0xFFFF, spoilt on request.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/frame_rebuilder.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/udp_assembler.h"
#include "base/checksums.h"
#include "base/errors.h"
#include "loader/raw_frame.h"
#include "assembler_test_support.h"
#include "parser/frame_builder.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Concat;
using test::MakeFrame;
using test::ToBytes;
using test::Word;
using test::ChecksumVerifies;
using test::FrameBuilder;

struct Rebuild {
  explicit Rebuild(const Bytes& bytes, std::uint32_t wireSize = 0)
      : frame(MakeFrame(bytes, 1, wireSize)), master(*frame, ppmParseAll) {
    rebuilder.prepare(master);
  }
  tRebuildLayer* find(tProtocolKind kind) {
    for (tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == kind) return &l;
    return nullptr;
  }
  template <tProtocolKind K>
  AssemblerOfKind<K>& assembler() {
    tRebuildLayer* layer = find(K);
    if (layer == nullptr || layer->Assembler == nullptr) throw std::runtime_error("no such layer");
    return AssemblerAs<K>(*layer->Assembler);
  }
  std::unique_ptr<tRawFrame> frame;
  tParseMaster master;
  tFrameRebuilder rebuilder;
};

const Bytes kTimestamps = {0x08, 0x0A, 0x00, 0x01, 0x02, 0x03, 0xA0, 0xB0, 0xC0, 0xD0};

// Options of real segments, written back where they were.
struct OptionCase {
  const char* what;
  Bytes options;
  std::uint16_t flags = test::kTcpAck;
};

const OptionCase kOptionCases[] = {
    {"SYN: MSS, NOP, window scale, NOP, NOP, SACK permitted",
     {0x02, 0x04, 0x05, 0xB4, 0x01, 0x03, 0x03, 0x07, 0x01, 0x01, 0x04, 0x02}, test::kTcpSyn},
    {"SYN-ACK: MSS, SACK permitted, time stamps, NOP, window scale",
     Concat(Concat({0x02, 0x04, 0x05, 0x78, 0x04, 0x02}, kTimestamps), {0x01, 0x03, 0x03, 0x0E}),
     test::kTcpSyn | test::kTcpAck},
    {"data: NOP, NOP, time stamps", Concat({0x01, 0x01}, kTimestamps)},
    {"time stamps and three SACK blocks",
     Concat(Concat({0x01, 0x01}, kTimestamps),
            {0x01, 0x01, 0x05, 0x1A, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0})},
    {"MSS, end of list, three zero bytes", {0x02, 0x04, 0x05, 0xB4, 0x00, 0x00, 0x00, 0x00}},
    {"MSS, end of list, seven bytes after it (one not zero)", {0x02, 0x04, 0x05, 0xB4, 0x00, 0, 0, 0, 0x55, 0, 0, 0}},
    {"NOPs up to a 4-byte boundary", {0x02, 0x04, 0x05, 0xB4, 0x01, 0x01, 0x01, 0x01}},
    {"MP_CAPABLE with the sender's key, flags A and H",
     {0x1E, 0x0C, 0x01, 0x81, 1, 2, 3, 4, 5, 6, 7, 8}, test::kTcpSyn},
    {"MP_CAPABLE with both keys and a flag no field holds",
     {0x1E, 0x14, 0x00, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    {"DSS with data ACK, mapping, subflow sequence, length and checksum",
     {0x1E, 0x14, 0x20, 0x05, 0, 0, 0, 9, 0, 0, 1, 0, 0, 0, 0, 1, 0x05, 0xA0, 0xBE, 0xEF}},
    {"ADD_ADDR v4 with a port", {0x1E, 0x0A, 0x34, 0x01, 192, 0, 2, 5, 0x1F, 0x90, 0x01, 0x01}},
    {"ADD_ADDR v6", {0x1E, 0x14, 0x36, 0x02, 0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
    {"MP_JOIN, MP_PRIO and REMOVE_ADDR",
     {0x1E, 0x0C, 0x11, 0x03, 0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4, 0x1E, 0x03, 0x51, 0x1E, 0x04, 0x40, 0x07, 0x01}},
    {"Fast Open with an 8-byte cookie", {0x22, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0x01}, test::kTcpSyn},
    {"MD5 signature", {0x13, 0x12, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 0x01, 0x01}},
    {"TCP-AO, an experimental option and a CC option",
     {0x1D, 0x06, 1, 2, 3, 4, 0xFE, 0x06, 0xF9, 0x89, 0x11, 0x22, 0x0B, 0x06, 0, 0, 0, 7}},
    {"MSS and window scale of wrong lengths", {0x02, 0x03, 0x05, 0x03, 0x04, 0x07, 0x00, 0x01}},
};

TEST(TCPAssembler, RealOptionLayoutsComeBackByteForByte) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = FrameBuilder().ethernet().ipv4().tcp({.flags = c.flags, .options = c.options}).payload("data").build();
    Rebuild rebuild(bytes);
    ASSERT_NE(rebuild.find(pkTCP), nullptr);
    ASSERT_NE(rebuild.find(pkTCP)->Assembler, nullptr);
    EXPECT_EQ(ToBytes(rebuild.rebuilder.build()), bytes);
  }
}

TEST(TCPAssembler, ChangedPortsAndAddressesGetAChecksumOnlyWhenTheKeepMarkIsCleared) {
  for (const OptionCase& c : kOptionCases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = FrameBuilder().ethernet().ipv4().tcp({.flags = c.flags, .options = c.options}).payload("data!").build();
    Rebuild rebuild(bytes);
    auto& tcp = rebuild.assembler<pkTCP>();
    EXPECT_TRUE(tcp.DoNotRecalculateCRC());
    tcp.setSourcePort(1234);
    tcp.setDestinationPort(4321);
    tIPv4Address source;
    source.ValueAsLong = 0x0A010203;
    rebuild.assembler<pkIPv4>().setSource(source);
    const Bytes kept = ToBytes(rebuild.rebuilder.build());
    EXPECT_EQ(Word(kept, 34 + 16), Word(bytes, 34 + 16)) << "the caller's duty: the old checksum stays";
    EXPECT_EQ(test::FrameVerdict(kept, test::CheckedSum::TCP), test::SumVerdict::Wrong);
    tcp.setDoNotRecalculateCRC(false);
    const Bytes fixed = ToBytes(rebuild.rebuilder.build());
    EXPECT_EQ(Word(fixed, 34), 1234);
    EXPECT_TRUE(ChecksumVerifies(fixed, pkTCP));
    EXPECT_TRUE(ChecksumVerifies(fixed, pkIPv4));
  }
}

TEST(TCPAssembler, OverIPv6TheChecksumCoversTheChangedAddresses) {
  const Bytes bytes = FrameBuilder().ethernet().ipv6().tcp({.options = Concat({1, 1}, kTimestamps)}).payload("xyz").build();
  Rebuild rebuild(bytes);
  EXPECT_EQ(ToBytes(rebuild.rebuilder.build()), bytes);
  tIPv6Address address = rebuild.assembler<pkIPv6>().Destination();
  address.ValueAsWordStruct[7] = 0x77;
  rebuild.assembler<pkIPv6>().setDestination(address);
  rebuild.assembler<pkTCP>().setDoNotRecalculateCRC(false);
  EXPECT_TRUE(ChecksumVerifies(ToBytes(rebuild.rebuilder.build()), pkTCP));
}

TEST(TCPAssembler, ForceBadWritesTheRightChecksumPlusOne) {
  const Bytes bytes = FrameBuilder().ethernet().ipv4().tcp().payload("abc").build();
  Rebuild rebuild(bytes);
  auto& tcp = rebuild.assembler<pkTCP>();
  tcp.setDoNotRecalculateCRC(false);
  tcp.setForceBadCRC(true);
  EXPECT_EQ(Word(ToBytes(rebuild.rebuilder.build()), 34 + 16), IncWrap16(Word(bytes, 34 + 16)));
  tcp.setChecksum(0xBEEF);  // keeps the value and clears force-bad
  EXPECT_FALSE(tcp.ForceBadCRC());
  EXPECT_EQ(Word(ToBytes(rebuild.rebuilder.build()), 34 + 16), 0xBEEF);
}

TEST(TCPAssembler, AHeaderTheCaptureCutKeepsItsBytesAndDeclaresItsLength) {
  // A 36-byte header captured up to its 24th byte (between two options) and up to its 26th
  // (inside the time stamps).
  const Bytes whole = FrameBuilder().ethernet().ipv4().tcp({.options = {0x02, 0x04, 0x05, 0xB4, 0x01, 0x01, 0x08, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8}}).payload("p").build();
  for (const std::size_t captured : {14u + 20u + 24u, 14u + 20u + 26u}) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(captured));
    Rebuild rebuild(cut, static_cast<std::uint32_t>(whole.size()));
    ASSERT_NE(rebuild.find(pkTCP), nullptr);
    ASSERT_NE(rebuild.find(pkTCP)->Assembler, nullptr);
    const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
    EXPECT_EQ(rebuilt, cut) << captured;
    EXPECT_EQ(rebuilt.at(34 + 12) >> 4, 9);
    EXPECT_EQ(rebuild.rebuilder.WireLength(), whole.size());
  }
}

tIPv4PseudoHeader Pseudo4() {
  tIPv4PseudoHeader pseudo;
  pseudo.Source = 0xC0000201;
  pseudo.Destination = 0xC6336402;
  pseudo.Protocol = 6;
  return pseudo;
}

TEST(TCPAssembler, WindowsLayoutsInTheirFixedOrder) {
  struct Case {
    const char* what;
    bool timestamps;
    Bytes options;
  };
  const Case cases[] = {
      {"MSS, window scale, SACK permitted, time stamps", true,
       {0x02, 0x04, 0x05, 0xB4, 0x01, 0x03, 0x03, 0x08, 0x04, 0x02, 0x08, 0x0A, 0, 0, 0, 1, 0, 0, 0, 2}},
      {"MSS, window scale, SACK permitted", false, {0x02, 0x04, 0x05, 0xB4, 0x01, 0x03, 0x03, 0x08, 0x01, 0x01, 0x04, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tTCPAssembler tcp(Pseudo4(), {});
    tcp.setSourcePort(1);
    tcp.setMaximumSegmentSize(1460);
    tcp.setScaleFactor({8, 256});
    tcp.setSackPermitted();
    if (c.timestamps) tcp.setTimestamp({1, 2});
    const tFrameChunk chunk = tcp.GetAssembly();
    const Bytes header = ToBytes(chunk.bytes());
    ASSERT_EQ(header.size(), 20 + c.options.size());
    EXPECT_EQ(Bytes(header.begin() + 20, header.end()), c.options);
    EXPECT_EQ(header[12] >> 4, static_cast<int>(header.size() / 4));
  }
}

TEST(TCPAssembler, WindowsLayoutLeavesOutWhatDoesNotFitIntoSixtyBytes) {
  tTCPAssembler tcp(Pseudo4(), {});
  tcp.setMaximumSegmentSize(1460);
  tcp.setScaleFactor({2, 4});
  tcp.setSackPermitted();
  tcp.setTimestamp({1, 2});
  for (std::uint32_t i = 0; i < 4; ++i) tcp.AddSACKRange({{0, i}, {0, i + 1}});
  tTCPFastOpenOption fastOpen;
  fastOpen.CookieLength = 16;
  tcp.FastOpenOptionList().push_back(fastOpen);
  const tFrameChunk chunk = tcp.GetAssembly();
  const Bytes header = ToBytes(chunk.bytes());
  EXPECT_LE(header.size(), 60u);
  EXPECT_EQ(header.size() % 4, 0u);
  EXPECT_EQ(header[12] >> 4, static_cast<int>(header.size() / 4));
  // 20 + 20 of the first options, then NOP, NOP and two SACK blocks; no room for Fast Open.
  EXPECT_EQ(header.size(), 60u);
  EXPECT_EQ(header[42], 5);
  EXPECT_EQ(header[43], 18);
}

TEST(TCPAssembler, SACKBlocksThatDoNotFitAreCut) {
  // NOP, NOP, time stamps, NOP, NOP, SACK with one block; three more blocks added: 34 bytes
  // before the SACK option leave room for three of the four blocks.
  const Bytes bytes = FrameBuilder().ethernet().ipv4().tcp({.options = Concat(Concat({1, 1}, kTimestamps), {1, 1, 5, 10, 0, 0, 0, 1, 0, 0, 0, 2})}).build();
  Rebuild rebuild(bytes);
  auto& tcp = rebuild.assembler<pkTCP>();
  for (std::uint32_t i = 0; i < 3; ++i) tcp.AddSACKRange({{0, 10 + i}, {0, 20 + i}});
  const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
  EXPECT_EQ(tcp.SACKRanges().size(), 3u);
  EXPECT_EQ(rebuilt.at(34 + 12) >> 4, 15);
  EXPECT_EQ(rebuilt.at(34 + 35), 26);  // the SACK length: three blocks
  EXPECT_EQ(Word(rebuilt, 14 + 2), 80);
}

// ---------------------------------------------------------------------------------------------
// UDP

TEST(UDPAssembler, RebuiltUnchangedThenWithChangedPortsAndAddresses) {
  for (const bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
    FrameBuilder builder;
    builder.ethernet();
    if (v6)
      builder.ipv6();
    else
      builder.ipv4();
    const Bytes bytes = builder.udp().payload("hello, world").build();
    Rebuild rebuild(bytes);
    EXPECT_EQ(ToBytes(rebuild.rebuilder.build()), bytes);
    auto& udp = rebuild.assembler<pkUDP>();
    EXPECT_TRUE(udp.DoNotRecalculateCRC());
    udp.setSourcePort(999);
    udp.setDoNotRecalculateCRC(false);
    const Bytes fixed = ToBytes(rebuild.rebuilder.build());
    EXPECT_TRUE(ChecksumVerifies(fixed, pkUDP));
  }
}

TEST(UDPAssembler, TheLengthFollowsThePayloadWritten) {
  const Bytes bytes = FrameBuilder().ethernet().ipv4().udp().payload("0123456789").build();
  Rebuild rebuild(bytes);
  const Bytes shorter = {'a', 'b', 'c'};
  rebuild.rebuilder.setPayload(shorter);
  rebuild.assembler<pkUDP>().setDoNotRecalculateCRC(false);
  const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
  EXPECT_EQ(Word(rebuilt, 34 + 4), 11);
  EXPECT_EQ(Word(rebuilt, 14 + 2), 31);
  EXPECT_TRUE(ChecksumVerifies(rebuilt, pkUDP));

  // Standalone: 8 + the payload given, whatever the pseudo header's length says.
  tIPv4PseudoHeader pseudo = Pseudo4();
  pseudo.L4Length = 36;
  tUDPAssembler udp(pseudo, shorter);
  EXPECT_EQ(Word(ToBytes(udp.GetAssembly().bytes()), 4), 11);
}

// A datagram over IPv4 longer than 65,535 bytes (its IP total length and UDP length fields 0,
// captured before the sending card cut it): the length field stays the forced 0, and the
// datagram's whole length goes into the pseudo header sum, as the sender's did. A length the
// field would have to say is refused.
TEST(UDPAssembler, AChecksumOverMoreThan65535BytesSumsTheWholeLength) {
  const Bytes payload(70'000, 0x61);
  const tIPv4PseudoHeader pseudo = Pseudo4();
  tUDPAssembler udp(pseudo, payload);
  udp.setDoNotRecalculateCRC(false);
  EXPECT_THROW(udp.GetAssembly(), RangeError);
  udp.setTotalLength(0);
  const Bytes header = ToBytes(udp.GetAssembly().bytes());
  ASSERT_EQ(header.size(), 8u);
  EXPECT_EQ(Word(header, 4), 0);
  const std::uint64_t length = header.size() + payload.size();
  const std::uint64_t pseudoSum = (pseudo.Source >> 16) + (pseudo.Source & 0xFFFF) + (pseudo.Destination >> 16) +
                                  (pseudo.Destination & 0xFFFF) + 17 + (length >> 16) + (length & 0xFFFF);
  EXPECT_EQ(test::FoldedSum(test::OnesSum(payload, test::OnesSum(header, pseudoSum))), 0xFFFF);
}

// A payload word that makes the checksum compute to 0.
Bytes ZeroSumPayload(tUDPAssembler& probe) {
  Bytes payload = {0, 0};
  probe.setPayload(payload);
  const Bytes header = ToBytes(probe.GetAssembly().bytes());
  const std::uint16_t sum = Word(header, 6) == 0xFFFF ? 0 : Word(header, 6);
  return {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)};
}

TEST(UDPAssembler, AComputedZeroIsSentAsFFFFAndForceBadNeverWritesZero) {
  tIPv6PseudoHeader pseudo6;
  pseudo6.Source[0] = 0x2001;
  pseudo6.Destination[7] = 2;
  for (const bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
    tUDPAssembler udp = v6 ? tUDPAssembler(pseudo6, {}) : tUDPAssembler(Pseudo4(), {});
    udp.setSourcePort(7);
    udp.setDestinationPort(9);
    const Bytes payload = ZeroSumPayload(udp);
    udp.setPayload(payload);
    EXPECT_EQ(Word(ToBytes(udp.GetAssembly().bytes()), 6), 0xFFFF);
    udp.setForceBadCRC(true);
    // Not 0, which over IPv4 says "no checksum" (over IPv6 it is wrong as well).
    EXPECT_EQ(Word(ToBytes(udp.GetAssembly().bytes()), 6), 1);
  }
}

}  // namespace
}  // namespace vvd
