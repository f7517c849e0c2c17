// The DHCPv4, NetFlow, HSRP and RTPS assemblers: messages parsed and written back byte for
// byte (options and bytes no field holds included), changed values kept inside their fields and
// options, the sizes and counts they derive, and the UDP checksum around them after a change;
// NTP messages (copied as they are) with what follows their header.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/dhcp_assembler.h"
#include "assembly/frame_rebuilder.h"
#include "assembly/ip_assemblers.h"
#include "assembly/service_assemblers.h"
#include "assembly/udp_assembler.h"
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
using test::FrameBuilder;

// Parses one frame and prepares its rebuild, so that a test can change values through the
// assemblers and then call build(). The parse master is constructed from the frame and the
// rebuilder is prepared from the master, so all three are kept together for the whole test.
struct Rebuild {
  explicit Rebuild(const Bytes& bytes) : frame(MakeFrame(bytes)), master(*frame, ppmParseAll) { rebuilder.prepare(master); }
  // Finds the first layer of kind K that an assembler writes, so in a tunnel it would be the outer
  // one. A layer with no assembler is passed over, and if none is left the throw ends the test
  // instead of handing out a null reference.
  template <tProtocolKind K>
  AssemblerOfKind<K>& assembler() {
    for (tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == K && l.Assembler != nullptr) return AssemblerAs<K>(*l.Assembler);
    throw std::runtime_error("no such layer");
  }
  // Tells a layer written by its assembler from one merely copied. A copied layer also comes back
  // byte for byte, so comparing bytes alone would not show that the assembler did the work.
  bool has(tProtocolKind kind) {
    for (tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == kind && l.Assembler != nullptr) return true;
    return false;
  }
  // Members are initialised in this order, not in that of the initialiser list: frame has to stay
  // ahead of master, whose constructor dereferences it.
  std::unique_ptr<tRawFrame> frame;
  tParseMaster master;
  tFrameRebuilder rebuilder;
};

// By the test's own computation (FrameVerdict), not by the parsers that read what the
// assemblers wrote.
bool UDPChecksumVerifies(const Bytes& bytes) { return test::FrameVerdict(bytes, test::CheckedSum::UDP) == test::SumVerdict::Right; }

// The fixed part of a BOOTP message: op, hardware type and length, hops, transaction id,
// seconds (little-endian, as some clients write them), flags with a reserved bit, addresses,
// the client address with bytes after it, names and the cookie.
Bytes Bootp(std::uint8_t op, std::string_view serverName = {}) {
  // The seconds 0x0A 0x00 mean 10 only when read little-endian; big-endian they would be 2560. The
  // two 9s after the six-byte hardware address lie beyond its stated length, so they show whether
  // such bytes survive.
  Bytes m = {op, 1, 6, 0, 0x39, 0x03, 0xF3, 0x26, 0x0A, 0x00, 0x80, 0x01, 0, 0, 0, 0, 192, 168, 0, 10, 192, 168, 0, 1, 0, 0, 0, 0,
             0x00, 0x0B, 0x82, 0x01, 0xFC, 0x42, 9, 9};
  // The client address field is 16 bytes, from offset 28 to 44. The server name follows in 64
  // bytes up to 108, so serverName may be at most 64 characters.
  m.resize(44, 0);
  Bytes name(64, 0);
  std::copy(serverName.begin(), serverName.end(), name.begin());
  m = Concat(m, name);
  // The boot file name, 108 to 236, stays zero. With the four cookie bytes the fixed part is 240
  // bytes, and the options start there.
  m.resize(236, 0);
  return Concat(m, {0x63, 0x82, 0x53, 0x63});
}

// The lengths matter to the test that changes names: options 53, 61, 55 and 57 take 3 + 9 + 6 + 4
// = 22 bytes, so option 12 starts at 22. Code 224 stands for an option without a known meaning,
// two pads come before the end mark 255, and four zeros follow it.
const Bytes kDiscoverOptions = {53, 1, 1, 61, 7, 1, 0x00, 0x0B, 0x82, 0x01, 0xFC, 0x42, 55, 4, 1, 3, 6, 42,
                                57, 2, 0x05, 0xDC, 12, 5, 'h', 'o', 's', 't', '1', 60, 3, 'M', 'S', 'F',
                                50, 4, 192, 168, 0, 10, 224, 3, 1, 2, 3, 0, 0, 255, 0, 0, 0, 0};
// Options 15 and 81 count a closing zero in their length, which text handling could easily drop.
// Option 3 lists two addresses, and nothing follows the end mark.
const Bytes kAckOptions = {53, 1, 5, 1, 4, 255, 255, 255, 0, 3, 8, 192, 168, 0, 1, 192, 168, 0, 2, 6, 4, 8, 8, 8, 8,
                           15, 7, 'e', 'x', '.', 'o', 'r', 'g', 0, 51, 4, 0, 0, 0x0E, 0x10, 54, 4, 192, 168, 0, 1,
                           58, 4, 0, 0, 7, 8, 59, 4, 0, 0, 0x0C, 0x4E, 28, 4, 192, 168, 0, 255, 42, 4, 192, 168, 0, 3,
                           44, 4, 192, 168, 0, 4, 46, 1, 8, 116, 1, 1, 56, 2, 'o', 'k', 2, 4, 0, 0, 0x0E, 0x10,
                           38, 4, 0, 0, 0, 5, 81, 9, 0x05, 0, 0, 4, 'h', 'o', 's', 't', 0,
                           120, 10, 0, 3, 's', 'i', 'p', 2, 'e', 'x', 0, 0, 52, 1, 3, 255};

// The default ports are those of a client writing to a server; a reply passes them the other way
// round. The DHCP message starts at 14 + 20 + 8 = 42 in the frame.
Bytes DHCPFrame(const Bytes& message, std::uint16_t source = 68, std::uint16_t destination = 67) {
  return FrameBuilder().ethernet().ipv4().udp({.sourcePort = source, .destinationPort = destination}).payload(message).build();
}

// A NetFlow v5 export with two records.
Bytes NetFlowExport(std::uint16_t count = 2) {
  // The header is 24 bytes and each record 48. The count goes into the header only: two records
  // follow whatever it says.
  Bytes m = {0, 5, 0, static_cast<std::uint8_t>(count), 0, 0, 1, 0, 0x5F, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 42, 1, 2, 0xC0, 0x64};
  for (std::uint8_t r = 1; r <= 2; ++r) {
    // The padding bytes 0xAA, 0xBB and 0xCC are not zero, so a record written back with cleared
    // padding would differ.
    const Bytes record = {10, 0, 0, r, 10, 0, 1, r, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 5, 0, 0, 1, 0, 0, 0, 0, 9, 0, 0, 0, 10,
                          0x1F, 0x90, 0xC0, 0x01, 0xAA, 0x1B, 6, 0, 0, 100, 0, 200, 24, 16, 0xBB, 0xCC};
    m = Concat(m, record);
  }
  return m;
}

// The reserved byte 0x55 here and 0x11 in the advertisement are not zero, so they must be carried
// over and not cleared. The state sits at byte 2 of a hello but at byte 6 of an advertisement.
const Bytes kHSRPHello = {0, 0, 16, 3, 10, 100, 1, 0x55, 'c', 'i', 's', 'c', 'o', 0, 0, 0, 192, 168, 0, 254};
const Bytes kHSRPAdvertise = {0, 3, 0, 1, 0, 10, 16, 0x11, 0, 2, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF};
const Bytes kRTPSPing = {'R', 'T', 'P', 'S', 2, 1, 1, 3, 'N', 'D', 'D', 'S', 'P', 'I', 'N', 'G'};

// An RTPS message with a DATA submessage (inline QoS, a serialized payload) and an INFO_TS,
// in the byte order of the flags.
Bytes RTPSData(bool littleEndian) {
  // The 20-byte header is the same in both byte orders; only the 16-bit and 32-bit numbers of the
  // submessages follow the flag.
  Bytes m = {'R', 'T', 'P', 'S', 2, 1, 1, 3, 0xC0, 0xA8, 0, 1, 0, 0, 0x12, 0x34, 0, 0, 0, 1};
  const auto u16 = [littleEndian](std::uint16_t v) {
    return littleEndian ? Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}
                        : Bytes{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  };
  // Little-endian puts the low half first, and u16 then orders the bytes within each half: 7
  // becomes 7 0 0 0, or 0 0 0 7 in big-endian.
  const auto u32 = [&u16, littleEndian](std::uint32_t v) {
    return littleEndian ? Concat(u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16)))
                        : Concat(u16(static_cast<std::uint16_t>(v >> 16)), u16(static_cast<std::uint16_t>(v)));
  };
  // The 16 is the distance from the end of its own field to the inline QoS: two entity ids of 4
  // bytes and a sequence number of 8. The ids are plain bytes and are not swapped.
  Bytes body = Concat(Concat(u16(0), u16(16)), {0, 0, 0x10, 0x04, 0, 0, 0x10, 0x03});
  // The sequence number is 7, its high half written first in both byte orders.
  body = Concat(Concat(body, u32(0)), u32(7));
  body = Concat(Concat(Concat(body, u16(0x70)), u16(4)), {1, 2, 3, 4});  // inline QoS: one parameter
  body = Concat(Concat(body, u16(1)), u16(0));                            // sentinel
  // The payload opens with its own four-byte encapsulation header, which stays the same whatever
  // the flag of the submessage says.
  body = Concat(body, {0x00, 0x01, 0x00, 0x00, 'd', 'a', 't', 'a'});
  // Bit 0 gives the byte order, bit 1 announces inline QoS and bit 2 a data payload: 0x07 for
  // little-endian, 0x06 for big-endian.
  const std::uint8_t flags = static_cast<std::uint8_t>((littleEndian ? 0x01 : 0x00) | 0x02 | 0x04);
  // The length covers the body without the four bytes before it: 4 + 8 + 8 + 8 + 4 + 8 = 40,
  // written as 28 00 or 00 28 in hexadecimal.
  m = Concat(Concat(Concat(m, {0x15, flags}), u16(static_cast<std::uint16_t>(body.size()))), body);
  return Concat(Concat(m, {0x09, static_cast<std::uint8_t>(littleEndian ? 1 : 0)}), Concat(u16(8), {1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ServiceAssemblers, MessagesComeBackByteForByte) {
  struct Case {
    const char* what;
    Bytes frame;
    tProtocolKind kind;
  };
  const Case cases[] = {
      {"DHCP discover with an unknown option, pads and padding", DHCPFrame(Concat(Bootp(1), kDiscoverOptions)), pkDHCPv4},
      {"DHCP acknowledge with every option kind", DHCPFrame(Concat(Bootp(2, "server.example"), kAckOptions), 67, 68), pkDHCPv4},
      {"NetFlow v5 with two records",
       FrameBuilder().ethernet().ipv4().udp({.sourcePort = 5000, .destinationPort = 2055}).payload(NetFlowExport()).build(), pkNetFlow},
      {"HSRP hello", FrameBuilder().ethernet().ipv4().udp({.sourcePort = 1985, .destinationPort = 1985}).payload(kHSRPHello).build(), pkHSRP},
      {"HSRP advertisement",
       FrameBuilder().ethernet().ipv4().udp({.sourcePort = 1985, .destinationPort = 1985}).payload(kHSRPAdvertise).build(), pkHSRP},
      {"RTPS ping", FrameBuilder().ethernet().ipv4().udp({.sourcePort = 7400, .destinationPort = 7401}).payload(kRTPSPing).build(), pkRTPS},
      {"RTPS DATA big-endian", FrameBuilder().ethernet().ipv4().udp({.sourcePort = 7400, .destinationPort = 7401}).payload(RTPSData(false)).build(), pkRTPS},
      {"RTPS DATA little-endian", FrameBuilder().ethernet().ipv4().udp({.sourcePort = 7400, .destinationPort = 7401}).payload(RTPSData(true)).build(), pkRTPS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rebuild rebuild(c.frame);
    // Checked first, because a message that was only copied would pass the comparison below as
    // well.
    ASSERT_TRUE(rebuild.has(c.kind));
    EXPECT_EQ(ToBytes(rebuild.rebuilder.build()), c.frame);
  }
}

TEST(DHCPv4Assembler, ChangedAddressesAndNamesStayInsideTheirFields) {
  const Bytes frame = DHCPFrame(Concat(Bootp(1), kDiscoverOptions));
  Rebuild rebuild(frame);
  auto& dhcp = rebuild.assembler<pkDHCPv4>();
  tIPv4Address address;
  address.ValueAsLong = 0x0A000001;
  dhcp.setYourClientIPAddress(address);
  // Seventy characters are more than the 64-byte field holds: 63 are kept and the last byte stays
  // zero to end the name.
  dhcp.setServerHostName(std::string(70, 's'));
  // The options are changed in place, one to a text longer than its length and one to a shorter
  // text. Neither may alter the length byte, or the options behind it would move.
  for (tDHCPv4AssemblerOption& option : dhcp.OptionList()) {
    if (option.Code == 12) option.text = "a-host-name-much-longer-than-its-option";
    if (option.Code == 60) option.text = "M";
  }
  // Clears the mark that keeps the captured checksum, which would no longer match the changed
  // message.
  rebuild.assembler<pkUDP>().setDoNotRecalculateCRC(false);
  const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
  ASSERT_EQ(rebuilt.size(), frame.size());
  const std::size_t at = 14 + 20 + 8;
  EXPECT_EQ(Bytes(rebuilt.begin() + at + 16, rebuilt.begin() + at + 20), (Bytes{10, 0, 0, 1}));
  EXPECT_EQ(Bytes(rebuilt.begin() + at + 44, rebuilt.begin() + at + 107), Bytes(63, 's'));
  EXPECT_EQ(rebuilt[at + 107], 0);
  // Host name option (code 12, 5 bytes) cut, vendor class (code 60, 3 bytes) zero-padded; the
  // options after them as they were.
  const std::size_t options = at + 240;
  // Skips options 53, 61, 55 and 57 by their full sizes, code and length bytes included.
  const std::size_t host = options + 3 + 9 + 6 + 4;
  EXPECT_EQ(Bytes(rebuilt.begin() + host, rebuilt.begin() + host + 7), (Bytes{12, 5, 'a', '-', 'h', 'o', 's'}));
  EXPECT_EQ(Bytes(rebuilt.begin() + host + 7, rebuilt.begin() + host + 12), (Bytes{60, 3, 'M', 0, 0}));
  // Equal bytes from here to the end show that neither change shifted the options that follow.
  EXPECT_EQ(Bytes(rebuilt.begin() + host + 12, rebuilt.end()), Bytes(frame.begin() + host + 12, frame.end()));
  EXPECT_TRUE(UDPChecksumVerifies(rebuilt));
}

TEST(DHCPv4Assembler, SecondsComeBackInTheirByteOrder) {
  Rebuild rebuild(DHCPFrame(Concat(Bootp(1), kDiscoverOptions)));
  auto& dhcp = rebuild.assembler<pkDHCPv4>();
  // Reading 10 shows that the little-endian order was recognised; the new value must then be
  // written in the same order, as 11 0 and not 0 11.
  EXPECT_EQ(dhcp.Seconds(), 10);
  dhcp.setSeconds(11);
  const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
  EXPECT_EQ(rebuilt[14 + 28 + 8], 11);
  EXPECT_EQ(rebuilt[14 + 28 + 9], 0);
}

TEST(NetFlowAssembler, TwoRecordsAre120BytesAndTheCountFollowsRemovedRecords) {
  const Bytes frame = FrameBuilder().ethernet().ipv4().udp({.sourcePort = 5000, .destinationPort = 2055}).payload(NetFlowExport()).build();
  Rebuild rebuild(frame);
  auto& netflow = rebuild.assembler<pkNetFlow>();
  // 24 bytes of header and two records of 48 each.
  EXPECT_EQ(netflow.DetermineAssemblySize(), 120);
  tNetFlowV5Array one;
  one.push_back(netflow.NetFlowV5Records()[0]);
  // Only the record list is replaced. The count is not set here, so the 1 expected at header
  // offset 3 must be derived from the list while building.
  netflow.NetFlowV5Records() = one;
  const Bytes rebuilt = ToBytes(rebuild.rebuilder.build());
  ASSERT_EQ(rebuilt.size(), frame.size() - 48);
  EXPECT_EQ(rebuilt[14 + 28 + 3], 1);
  // The assembler refuses a version other than the one its records belong to. This comes after the
  // build, so it has no part in the bytes checked above.
  EXPECT_THROW(netflow.setVersion(9), InvalidArgumentError);
}

TEST(HSRPAssembler, StatesSizesAndDefaults) {
  // This assembler starts from its defaults and not from a parsed message. The state is set once
  // and must survive the change of operation, moving from byte 2 to byte 6 as the layout changes.
  tHSRPAssembler hsrp;
  EXPECT_EQ(hsrp.AuthData(), (tHSRPAuthData{'c', 'i', 's', 'c', 'o', 0, 0, 0}));
  hsrp.setOpCode(hoHello);
  hsrp.setState(hsActive);
  Bytes message = ToBytes(hsrp.GetAssembly().bytes());
  ASSERT_EQ(message.size(), 20u);
  EXPECT_EQ(message[2], 16);
  hsrp.setOpCode(hoAdvertise);
  message = ToBytes(hsrp.GetAssembly().bytes());
  ASSERT_EQ(message.size(), 16u);
  EXPECT_EQ(message[1], 3);
  EXPECT_EQ(message[6], 16);
}

// NTP messages with what follows the 48-byte header: a symmetric-key authenticator (key id
// and an MD5 or SHA-1 digest) and an extension field before it (type, length, value).
Bytes NTPHeader() {
  Bytes m = {0x23, 2, 6, 0xEC, 0, 0, 0, 0x21, 0, 0, 0x04, 0x12, 0xC0, 0xA8, 0x01, 0x01};
  // Fills the remaining 32 bytes with distinct values, so that a shifted or lost byte shows. They
  // run from 0xE9 up and wrap to 0 after 0xFF.
  for (std::uint8_t i = 0; i < 32; ++i) m.push_back(static_cast<std::uint8_t>(0xE9 + i));
  return m;
}
Bytes NTPAuthenticator(std::size_t digest) {
  Bytes m = {0, 0, 0, 7};  // key id
  // A filler pattern, not a digest computed over the message; the tests ask only that it comes
  // back. With the key id it adds 20 bytes for MD5 and 24 for SHA-1.
  for (std::size_t i = 0; i < digest; ++i) m.push_back(static_cast<std::uint8_t>(0x5A ^ i));
  return m;
}
// The length 0x0014 is 20 and includes the four bytes of type and length, leaving 16 for the
// value.
const Bytes kNTPExtension = {0x01, 0x04, 0x00, 0x14, 'c', 'o', 'o', 'k', 'i', 'e', '-', 'p', 'l', 'a', 'c', 'e', 'h', 'o', 'l', 'd'};

TEST(NTPRebuild, MessagesWithAuthenticatorsAndExtensionsComeBackWholeWithARightChecksum) {
  struct Case {
    const char* what;
    Bytes message;
  };
  const Case messages[] = {
      {"MD5 authenticator (68 bytes)", Concat(NTPHeader(), NTPAuthenticator(16))},
      {"SHA-1 authenticator (72 bytes)", Concat(NTPHeader(), NTPAuthenticator(20))},
      {"extension field and authenticator", Concat(Concat(NTPHeader(), kNTPExtension), NTPAuthenticator(16))},
      {"header alone (48 bytes)", NTPHeader()},
  };
  for (const Case& c : messages) {
    for (const bool ipv6 : {false, true}) {
      for (const bool fcs : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (ipv6 ? ", IPv6" : ", IPv4") + (fcs ? ", FCS" : ""));
        FrameBuilder builder;
        builder.ethernet();
        if (ipv6) builder.ipv6(); else builder.ipv4();
        builder.udp({.sourcePort = 123, .destinationPort = 123}).payload(c.message);
        if (fcs) builder.fcs();
        const Bytes frame = builder.build();
        // Makes sure the built frame starts with a right checksum, so that a wrong one later can
        // only come from the rebuild.
        ASSERT_TRUE(UDPChecksumVerifies(frame));
        {
          Rebuild unchanged(frame);
          // Confirms that the message was taken for NTP behind Ethernet, IP and UDP. As plain
          // payload it would come back unchanged too, and the comparison would prove less.
          ASSERT_EQ(unchanged.master.getParserTypeByIndex(4), htNTP);
          EXPECT_EQ(ToBytes(unchanged.rebuilder.build()), frame);
        }
        // New addresses: the checksum covers the whole message, whatever follows the header.
        Rebuild changed(frame);
        if (ipv6) {
          auto& ip = changed.assembler<pkIPv6>();
          tIPv6Address source = ip.Source();
          source.ValueAsWordStruct[7] ^= 0x0101u;
          ip.setSource(source);
        } else {
          auto& ip = changed.assembler<pkIPv4>();
          tIPv4Address source = ip.Source();
          source.ValueAsLong ^= 0x00010001u;
          ip.setSource(source);
        }
        changed.assembler<pkUDP>().setDoNotRecalculateCRC(false);
        // Set with and without an FCS in the frame. Where there is none, the size check below also
        // shows that none was added.
        changed.rebuilder.setFCS(rfFixFCS);
        const Bytes rebuilt = ToBytes(changed.rebuilder.build());
        ASSERT_EQ(rebuilt.size(), frame.size());
        // Guards against a rebuild that ignored the new address: its old checksum would still
        // verify.
        EXPECT_NE(rebuilt, frame);
        const std::ptrdiff_t message = 14 + (ipv6 ? 40 : 20) + 8;
        EXPECT_EQ(Bytes(rebuilt.begin() + message, rebuilt.begin() + message + std::ssize(c.message)), c.message);
        EXPECT_TRUE(UDPChecksumVerifies(rebuilt));
        if (fcs) {
          EXPECT_TRUE(test::FrameCheckSequenceRight(rebuilt));
        }
      }
    }
  }
}

TEST(RTPSAssembler, APingIsSixteenBytes) {
  tRTPSAssembler rtps;
  // A ping has the eight bytes of protocol name, version and vendor, then the text NDDSPING where
  // other messages carry their 12-byte prefix, and no submessages.
  rtps.setIsPing(true);
  const Bytes message = ToBytes(rtps.GetAssembly().bytes());
  ASSERT_EQ(message.size(), 16u);
  EXPECT_EQ(std::string(message.begin() + 8, message.end()), "NDDSPING");
}

}  // namespace
}  // namespace vvd
