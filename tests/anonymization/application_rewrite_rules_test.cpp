// The rules of DHCPv4, NetFlow version 5, HSRP and RTPS in sanitised frames: every address
// replaced as the IP header's is, the settings that switch a rule off, lengths and checksums,
// and tshark reading the replaced values where it decodes them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/rewrite_rule_support.h"
#include "parser/frame_builder.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Join;
using test::V4;

// Ethernet II header (14), IPv4 header without options (20) and UDP header (8), so the payload
// starts at byte 42. A VLAN tag or IP options in a test frame would shift every offset built on
// this.
constexpr std::size_t kUDPPayload = 14 + 20 + 8;

// Reads four bytes in network order. The casts come before the shifts because a byte promoted to
// int and shifted by 24 could reach the sign bit. The at() calls throw if a frame came out too
// short, instead of reading past its end.
std::uint32_t Long(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) << 24 | static_cast<std::uint32_t>(bytes.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}
std::uint16_t Word(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}
// The little-endian counterpart, for the RTPS fields that follow the submessage's E flag. The
// bytes 1, 0, 0, 0 read as 1 here and as 0x01000000 through Long.
std::uint32_t LongLE(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at + 3)) << 24 | static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 | bytes.at(at);
}
// Appends the high byte first: shifts of 24, 16, 8 and 0, so 0x0A00004D is written as 0A 00 00 4D.
void PutLong(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void PutWord(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void PutLongLE(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutWordLE(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// Takes offset and length as given, without a bounds check, so callers must first have asserted
// that the output is as long as the input.
std::string Text(const Bytes& bytes, std::size_t at, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}
// Gives the expected value by asking the manager of the same run, since replacements are not known
// beforehand. This works because the manager answers the same address with the same replacement,
// which is also what keeps the protocol layers of a frame consistent.
std::uint32_t Replaced(tReplacementManager& manager, std::uint32_t address) {
  tIPv4Address value;
  value.ValueAsLong = address;
  return manager.getReplacementForAddress(value).ValueAsLong;
}

// Whether the IPv4 header and UDP checksums of an Ethernet/IPv4/UDP frame are right.
bool ChecksumsRight(const Bytes& frame) {
  // Summing the header with its stored checksum included gives 0 when the checksum is right, so
  // nothing has to be cleared first.
  const std::span<const std::uint8_t> ip(frame.data() + 14, 20);
  if (test::InternetChecksum(ip) != 0) return false;
  const std::size_t udpLength = Word(frame, 14 + 20 + 4);
  // Guards the copy below against running past the frame. A sliced frame therefore fails here
  // until its missing tail is put back.
  if (14 + 20 + udpLength > frame.size()) return false;
  // The UDP checksum also covers a pseudo header: source and destination address (frame bytes 26
  // to 33), a zero, protocol 17 and the UDP length. A replaced IP address thus changes the UDP
  // checksum even if the datagram itself stays the same.
  Bytes pseudo(frame.begin() + 14 + 12, frame.begin() + 14 + 20);
  pseudo.push_back(0);
  pseudo.push_back(17);
  PutWord(pseudo, static_cast<std::uint16_t>(udpLength));
  pseudo.insert(pseudo.end(), frame.begin() + 14 + 20, frame.begin() + 14 + 20 + static_cast<std::ptrdiff_t>(udpLength));
  // In UDP over IPv4 a stored checksum of 0 means the sender computed none, so such a frame passes
  // without a sum.
  return Word(frame, 14 + 20 + 6) == 0 || test::InternetChecksum(pseudo) == 0;
}

// Writes an address the way tshark prints it: 0x0A00004D becomes 10.0.0.77.
std::string Dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// DHCPv4

constexpr std::uint32_t kServer = 0x0A000001;  // 10.0.0.1, also the IP source
constexpr std::uint32_t kClient = 0x0A00004D;  // 10.0.0.77, also the IP destination
constexpr std::uint32_t kRelay = 0x0A090909;
constexpr std::uint32_t kRouter = 0x0A0000FE;
constexpr std::uint32_t kDNS1 = 0x0A000035;
constexpr std::uint32_t kDNS2 = 0x0A000036;
constexpr std::uint32_t kMask = 0xFFFFFF00;
// Must stay equal to the text "00:66:77:88:99:aa" with which the tests ask the manager for the
// replacement. The test frames also use it as Ethernet source, so that one replacement can be
// checked in both the link layer and the DHCP message.
const test::MacBytes kClientMAC{0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};

// Offsets in a DHCP message.
constexpr std::size_t kCiaddr = 12, kYiaddr = 16, kSiaddr = 20, kGiaddr = 24, kChaddr = 28, kSname = 44,
                      kFile = 108, kOptions = 240;

// A DHCPACK: the fixed part with its four addresses, a server name and a boot file, and the
// options message type, server id, subnet mask, router, two DNS servers, requested address,
// host name and client identifier. Option offsets (from the message start) in the comments.
Bytes DHCPAck() {
  // Reply (2), hardware type Ethernet (1), address length 6, no hops. With the transaction id,
  // seconds and flags this makes 12 bytes, where ciaddr begins.
  Bytes m = {2, 1, 6, 0};
  PutLong(m, 0x12345678);
  PutWord(m, 0);
  PutWord(m, 0);
  PutLong(m, kClient);
  PutLong(m, kClient);
  PutLong(m, kServer);
  PutLong(m, kRelay);
  m.insert(m.end(), kClientMAC.begin(), kClientMAC.end());
  // chaddr is 16 bytes wide; the 6-byte MAC address is padded with 10 zeros so that the server
  // name starts at 28 + 16 = 44.
  m.resize(m.size() + 10, 0);
  Bytes sname(64, 0);
  std::ranges::copy(std::string("bootserver"), sname.begin());
  Bytes file(128, 0);
  std::ranges::copy(std::string("pxelinux.0"), file.begin());
  m = Join(Join(m, sname), file);
  // The magic cookie takes bytes 236 to 239 and announces that options follow, which puts the
  // first option at 240.
  PutLong(m, 0x63825363);
  // Tests address the options by these fixed offsets and also cut the message at 287 and 296.
  // Adding, removing or resizing an option here moves all later ones and breaks those numbers.
  m = Join(m, {53, 1, 5});                        // 240
  m = Join(m, {54, 4});                           // 243
  PutLong(m, kServer);
  m = Join(m, {1, 4});                            // 249
  PutLong(m, kMask);
  m = Join(m, {3, 4});                            // 255
  PutLong(m, kRouter);
  m = Join(m, {6, 8});                            // 261
  PutLong(m, kDNS1);
  PutLong(m, kDNS2);
  m = Join(m, {50, 4});                           // 271
  PutLong(m, kClient);
  m = Join(m, {12, 8, 'l', 'a', 'p', 't', 'o', 'p', '-', '7'});  // 277
  m = Join(m, {61, 7, 1});                        // 287
  m.insert(m.end(), kClientMAC.begin(), kClientMAC.end());
  m.push_back(255);                               // 296
  // Zeros after the end option are padding and bring the message to 300 bytes.
  m.resize(300, 0);
  return m;
}

// A DHCP message from the server to the client, the acknowledgement unless told otherwise.
Bytes DHCPFrame(const Bytes& message = DHCPAck()) {
  return test::FrameBuilder()
      .ethernet({.source = kClientMAC})
      .ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 77}})
      .udp({.sourcePort = 67, .destinationPort = 68})
      .payload(message)
      .build();
}

TEST(DHCPv4Rule, AddressesOfTheFixedPartAndTheOptionsFollowTheIPHeader) {
  const Bytes original = DHCPFrame();
  test::RuleSanitizing sanitize;
  const Bytes out = sanitize(original);
  ASSERT_EQ(out.size(), original.size()) << "every length stays";
  tReplacementManager& manager = sanitize.manager();
  const std::size_t d = kUDPPayload;
  struct Field {
    const char* name;
    std::size_t at;
    std::uint32_t original;
  };
  // Option values start two bytes after the option's offset, past code and length: the router
  // option at 255 has its address at 257. The server and client addresses appear in the DHCP
  // message and in the IP header, so the table also shows that both layers get the same
  // replacement.
  const Field fields[] = {
      {"ciaddr", d + kCiaddr, kClient},   {"yiaddr", d + kYiaddr, kClient}, {"siaddr", d + kSiaddr, kServer},
      {"giaddr", d + kGiaddr, kRelay},    {"server id", d + 245, kServer}, {"router", d + 257, kRouter},
      {"DNS 1", d + 263, kDNS1},          {"DNS 2", d + 267, kDNS2},       {"requested", d + 273, kClient},
      {"IP source", 14 + 12, kServer},    {"IP destination", 14 + 16, kClient},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    // Without this check a rule that did nothing would pass, should the manager return the address
    // itself.
    EXPECT_NE(Long(out, f.at), f.original);
    EXPECT_EQ(Long(out, f.at), Replaced(manager, f.original));
  }
  EXPECT_EQ(Long(out, d + 251), kMask) << "a subnet mask is no address";

  // The MAC replacement is looked up once and then expected in three places: chaddr, the client
  // identifier (option at 287, address after code, length and type at 290) and the Ethernet
  // source.
  const tMACAddress mac = manager.getReplacementForAddress(test::Mac("00:66:77:88:99:aa"));
  const Bytes macBytes(mac.RangeBytes.begin(), mac.RangeBytes.end());
  EXPECT_NE(macBytes, Bytes(kClientMAC.begin(), kClientMAC.end()));
  EXPECT_EQ(Bytes(out.begin() + d + kChaddr, out.begin() + d + kChaddr + 6), macBytes) << "chaddr";
  EXPECT_EQ(Bytes(out.begin() + d + 290, out.begin() + d + 296), macBytes) << "client identifier";
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 12), macBytes) << "Ethernet source";

  EXPECT_EQ(Bytes(out.begin() + d + kSname, out.begin() + d + kFile), Bytes(64, 0)) << "server name emptied";
  // The boot file field ends at 236, four bytes before the options, because the magic cookie lies
  // between them.
  EXPECT_EQ(Bytes(out.begin() + d + kFile, out.begin() + d + kOptions - 4), Bytes(128, 0)) << "boot file emptied";
  EXPECT_EQ(out.at(d + 277), 12);
  EXPECT_EQ(out.at(d + 278), 8) << "the host name stays inside its option";
  // The name is overwritten with as many characters as it had. Option length, the offsets of later
  // options and the UDP length therefore still hold.
  EXPECT_EQ(Text(out, d + 279, 8), "xxxxxxxx");
  EXPECT_EQ(out.at(d + 296), 255);
  EXPECT_TRUE(ChecksumsRight(out));

  // Placed after the byte checks, so that these run on machines without tshark too.
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  const auto lines = test::TsharkFields(
      {out}, 1,
      {"dhcp.ip.client", "dhcp.ip.your", "dhcp.ip.server", "dhcp.ip.relay", "dhcp.option.router",
       "dhcp.option.domain_name_server", "dhcp.option.requested_ip_address", "dhcp.option.dhcp_server_id",
       "dhcp.option.subnet_mask", "udp.checksum.status"});
  ASSERT_EQ(lines.size(), 1u);
  // The expected line has a bar between fields and a comma between repeated values, as with the
  // two DNS servers. The closing 1 is tshark's status for a good checksum.
  const auto r = [&](std::uint32_t a) { return Dotted(Replaced(manager, a)); };
  EXPECT_EQ(lines[0], r(kClient) + "|" + r(kClient) + "|" + r(kServer) + "|" + r(kRelay) + "|" + r(kRouter) + "|" +
                          r(kDNS1) + "," + r(kDNS2) + "|" + r(kClient) + "|" + r(kServer) + "|255.255.255.0|1");
}

// Every option that holds the client's hardware address gets its replacement there: a client
// identifier that is the bare address (no type byte, as some network devices send it), has a
// type before it or ends in it, and a relay agent's remote id; an identifier naming another
// address stays.
TEST(DHCPv4Rule, EveryOptionHoldingTheClientAddressGetsItsReplacement) {
  const Bytes client(kClientMAC.begin(), kClientMAC.end());
  const Bytes other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    const char* name;
    Bytes option;        // code, length and value
    std::size_t at;      // where an address stands in the option
    bool replaced;
  };
  // The offset counts from the option code. In the DUID case the address follows code, length,
  // type 255, a four-byte IAID and a four-byte DUID header: 2 + 1 + 4 + 4 = 11. In the relay agent
  // case it follows code, length, sub-option code and sub-option length, so 4.
  const Case cases[] = {
      {"bare address", Join({61, 6}, client), 2, true},
      {"type 1 and the address", Join({61, 7, 1}, client), 3, true},
      {"type 0 and the address", Join({61, 7, 0}, client), 3, true},
      {"DUID ending in the address", Join({61, 15, 255, 0, 0, 0, 1, 0, 3, 0, 1}, client), 11, true},
      {"relay agent remote id", Join({82, 8, 2, 6}, client), 4, true},
      {"type 2 and another address", Join({61, 7, 2}, other), 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes message = DHCPAck();
    // The client identifier starts at 287, so cutting there leaves the options before it intact
    // and lets the case's own option take its place at a known offset.
    message.resize(287);  // without the client identifier and the end
    message = Join(message, c.option);
    message.push_back(255);
    message.resize(message.size() + 8, 0);
    const Bytes original = DHCPFrame(message);
    // A new run for every case, so no replacement is carried over from the case before.
    test::RuleSanitizing sanitize;
    const Bytes out = sanitize(original);
    ASSERT_EQ(out.size(), original.size());
    const std::size_t option = kUDPPayload + 287;
    // The six bytes as they stood in the input. They are the expected value when the identifier
    // names another address, which must come out unchanged.
    const Bytes named(original.begin() + static_cast<std::ptrdiff_t>(option + c.at),
                      original.begin() + static_cast<std::ptrdiff_t>(option + c.at + 6));
    const tMACAddress replacement = sanitize.manager().getReplacementForAddress(test::Mac("00:66:77:88:99:aa"));
    const Bytes expected = c.replaced ? Bytes(replacement.RangeBytes.begin(), replacement.RangeBytes.end()) : named;
    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(option + c.at), out.begin() + static_cast<std::ptrdiff_t>(option + c.at + 6)),
              expected);
    // The option's other bytes as they were.
    for (std::size_t i = 0; i < c.option.size(); ++i)
      if (i < c.at || i >= c.at + 6) {
        EXPECT_EQ(out.at(option + i), original.at(option + i)) << "option byte " << i;
      }
    // Searches the whole frame, Ethernet header and chaddr included. It therefore holds in the
    // last case too, where the option names another address but the client's still stands
    // elsewhere in the input.
    EXPECT_EQ(std::search(out.begin(), out.end(), client.begin(), client.end()), out.end()) << "the client address is left";
    EXPECT_TRUE(ChecksumsRight(out));
  }
}

// A lease query answer names the addresses associated with the client in option 92.
TEST(DHCPv4Rule, TheAddressesALeaseQueryAnswerAssociates) {
  constexpr std::uint32_t kAssociated1 = 0x0A1E0404, kAssociated2 = 0x0A1E0405;
  Bytes message = DHCPAck();
  // Drops the end option at 296 and the padding. Appended after the end option, option 92 would
  // not be read as an option at all.
  message.resize(296);
  message = Join(message, {92, 8});  // 296
  PutLong(message, kAssociated1);
  PutLong(message, kAssociated2);
  message.push_back(255);  // 306
  message.resize(312, 0);
  const Bytes original = DHCPFrame(message);
  test::RuleSanitizing sanitize;
  const Bytes out = sanitize(original);
  ASSERT_EQ(out.size(), original.size());
  const std::size_t d = kUDPPayload;
  EXPECT_EQ(out.at(d + 296), 92);
  EXPECT_EQ(out.at(d + 297), 8);
  // Option 92 holds a list: after code and length at 296 and 297 the addresses stand at 298 and
  // 302. Checking both shows that the rule goes through the whole value.
  for (const auto& [at, address] : {std::pair{d + 298, kAssociated1}, std::pair{d + 302, kAssociated2}}) {
    EXPECT_NE(Long(out, at), address);
    EXPECT_EQ(Long(out, at), Replaced(sanitize.manager(), address));
  }
  EXPECT_EQ(out.at(d + 306), 255);
  EXPECT_TRUE(ChecksumsRight(out));
}

// Option 52 moves options into the server name field: their addresses and the client
// identifier's MAC address are replaced where they stand, the field's other bytes kept.
TEST(DHCPv4Rule, OptionsInAnOverloadedServerNameField) {
  Bytes message = DHCPAck();
  // Builds options as they would stand in the options field. The offsets in the comments count
  // from the message start, so the first option is at 44 and its address at 46.
  Bytes sname = {6, 4};  // 44
  PutLong(sname, kDNS1);
  sname = Join(sname, {3, 4});  // 50
  PutLong(sname, kRouter);
  sname = Join(sname, {1, 4});  // 56
  PutLong(sname, kMask);
  sname = Join(sname, {61, 7, 1});  // 62
  sname.insert(sname.end(), kClientMAC.begin(), kClientMAC.end());
  sname.push_back(255);  // 71
  // The field has a fixed width of 64 bytes; what follows the end option is filled with zeros so
  // that the boot file still starts at 108.
  sname.resize(64, 0);
  std::ranges::copy(sname, message.begin() + kSname);
  message.resize(296);
  // The value 2 of option 52 says that the server name field holds options. Without it the field
  // counts as a name and is emptied, as the first DHCP test expects.
  message = Join(message, {52, 1, 2, 255});  // 296
  message.resize(304, 0);
  const Bytes original = DHCPFrame(message);
  test::RuleSanitizing sanitize;
  const Bytes out = sanitize(original);
  ASSERT_EQ(out.size(), original.size());
  const std::size_t d = kUDPPayload;
  for (const auto& [at, address] : {std::pair{d + 46, kDNS1}, std::pair{d + 52, kRouter}}) {
    EXPECT_NE(Long(out, at), address);
    EXPECT_EQ(Long(out, at), Replaced(sanitize.manager(), address));
  }
  EXPECT_EQ(Long(out, d + 58), kMask) << "a subnet mask is no address";
  const tMACAddress mac = sanitize.manager().getReplacementForAddress(test::Mac("00:66:77:88:99:aa"));
  EXPECT_EQ(Bytes(out.begin() + d + 65, out.begin() + d + 71), Bytes(mac.RangeBytes.begin(), mac.RangeBytes.end()));
  // Codes, lengths, the identifier's type byte (64) and the end option (71). If the field were
  // blanked as text, these would be lost along with the option structure.
  for (const std::size_t at : {44u, 45u, 50u, 51u, 56u, 57u, 62u, 63u, 64u, 71u})
    EXPECT_EQ(out.at(d + at), original.at(d + at)) << "option header at " << at;
  EXPECT_TRUE(ChecksumsRight(out));
}

// Turns one switch off at a time and expects just the values under that switch to stay. Switching
// off the DHCP setting keeps the names, while addresses and MAC addresses are still replaced under
// their own settings.
TEST(DHCPv4Rule, SettingsThatKeepValues) {
  struct Case {
    const char* name;
    bool ethernet, ipv4, dhcp;
    bool macKept, addressesKept, namesKept;
  };
  const Case cases[] = {
      {"no MAC replacement", false, true, true, true, false, false},
      {"no IPv4 replacement", true, false, true, false, true, false},
      {"no DHCP replacement", true, true, false, false, false, true},
  };
  const Bytes original = DHCPFrame();
  const std::size_t d = kUDPPayload;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = test::MemoryRun();
    params.EthernetDoReplace = c.ethernet;
    params.IPv4DoReplace = c.ipv4;
    params.DHCPv4DoReplace = c.dhcp;
    test::RuleSanitizing sanitize(params);
    const Bytes out = sanitize(original);
    ASSERT_EQ(out.size(), original.size());
    // Compares the outcome of an equality with the expected flag, so each line checks both
    // directions: kept where it should be kept, changed where it should be changed.
    EXPECT_EQ(std::equal(out.begin() + d + kChaddr, out.begin() + d + kChaddr + 6, kClientMAC.begin()), c.macKept);
    EXPECT_EQ(std::equal(out.begin() + d + 290, out.begin() + d + 296, kClientMAC.begin()), c.macKept);
    EXPECT_EQ(Long(out, d + kYiaddr) == kClient, c.addressesKept);
    EXPECT_EQ(Long(out, d + 257) == kRouter, c.addressesKept);
    EXPECT_EQ(Text(out, d + kSname, 10) == "bootserver", c.namesKept);
    EXPECT_EQ(Text(out, d + 279, 8) == "laptop-7", c.namesKept);
    EXPECT_TRUE(ChecksumsRight(out));
  }
}

TEST(DHCPv4Rule, ASlicedMessageKeepsAChecksumRightForTheDatagramOnTheWire) {
  // Captured up to the middle of the client identifier: the checksum cannot be computed from the
  // bytes written, so it is moved by every change, those inside the DHCP message included.
  const Bytes whole = DHCPFrame();
  // The cut falls after the identifier's code, length and type (287 to 289), directly before its
  // MAC address. The six address bytes are therefore among those the sanitiser does not see.
  const std::size_t captured = kUDPPayload + 290;
  const Bytes sliced(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(captured));
  tTimingDetails timing;
  tWireDetails wire;
  wire.LinkType = 1;
  // A capture size below the wire size is what marks the frame as sliced. The IP and UDP length
  // fields inside it still describe the whole datagram.
  wire.CaptureSize = static_cast<std::uint32_t>(sliced.size());
  wire.WireSize = static_cast<std::uint32_t>(whole.size());
  tFileFrameLocation position;
  position.initialize(1, 1, 0);
  const auto frame = tRawFrame::Create(timing, wire, position, std::span<const std::uint8_t>(sliced));
  auto params = test::MemoryRun();
  test::ManagerRun run(params);
  tFrameSanitizer sanitizer(params, *run);
  const auto out = sanitizer.getSanitizedFrame(*frame);
  ASSERT_NE(out, nullptr);
  Bytes rebuilt(out->Bytes().begin(), out->Bytes().end());
  ASSERT_EQ(rebuilt.size(), sliced.size());
  EXPECT_NE(Long(rebuilt, kUDPPayload + kYiaddr), kClient) << "replaced in the captured part";
  // The bytes the capture cut off, as they were on the wire, make the datagram whole again.
  rebuilt.insert(rebuilt.end(), whole.begin() + static_cast<std::ptrdiff_t>(captured), whole.end());
  EXPECT_TRUE(ChecksumsRight(rebuilt));
}

// ---------------------------------------------------------------------------------------------
// NetFlow version 5

Bytes NetFlowRecord(std::uint32_t source, std::uint32_t destination, std::uint32_t nextHop, std::uint16_t sourcePort,
                    std::uint16_t destinationPort, std::uint8_t protocol) {
  // Appends the fields in wire order, 48 bytes in all. The addresses end up at 0, 4 and 8, the
  // ports at 32 and 34 and the protocol at 38; the test relies on these offsets.
  Bytes r;
  PutLong(r, source);
  PutLong(r, destination);
  PutLong(r, nextHop);
  PutWord(r, 1);
  PutWord(r, 2);
  PutLong(r, 10);
  PutLong(r, 1000);
  PutLong(r, 5000);
  PutLong(r, 6000);
  PutWord(r, sourcePort);
  PutWord(r, destinationPort);
  r = Join(r, {0, 0x18, protocol, 0});
  PutWord(r, 0);
  PutWord(r, 0);
  r = Join(r, {24, 24, 0, 0});
  return r;
}

TEST(NetFlowRule, EveryRecordsAddressesAndPortsWhateverTheSettings) {
  Bytes message;
  PutWord(message, 5);
  // The record count must match the number of records appended below. With the engine fields and
  // the sampling word the header is 24 bytes long.
  PutWord(message, 2);
  PutLong(message, 123456);
  PutLong(message, 1'700'000'000);
  PutLong(message, 0);
  PutLong(message, 77);
  message = Join(message, {0, 0, 0, 0});
  message = Join(message, NetFlowRecord(0x0A010101, 0x08080808, 0x0A0101FE, 51000, 443, 6));
  // An ICMP record (protocol 1) without a next hop: its port fields hold 8 and 0, which are no
  // ports, and its zero next hop is no address to replace.
  message = Join(message, NetFlowRecord(0x0A010102, 0x08080404, 0, 8, 0, 1));
  const Bytes original = test::FrameBuilder()
                             .ethernet()
                             .ipv4({.source = {10, 1, 1, 254}, .destination = {10, 2, 2, 2}})
                             .udp({.sourcePort = 50000, .destinationPort = 2055})
                             .payload(message)
                             .build();
  // The addresses in the records are expected to be replaced in both rounds, even when the IPv4
  // setting leaves those of the IP header alone.
  for (const bool ipv4 : {true, false}) {
    SCOPED_TRACE(ipv4 ? "IPv4 replaced" : "IPv4 not replaced");
    auto params = test::MemoryRun();
    params.IPv4DoReplace = ipv4;
    // Needed for the check that 51000 changes. The first record is TCP (protocol 6), so its ports
    // are looked up among the TCP replacements and not under the UDP that carries the export.
    params.TCPRandomizePorts = true;
    test::RuleSanitizing sanitize(params);
    const Bytes out = sanitize(original);
    ASSERT_EQ(out.size(), original.size());
    tReplacementManager& manager = sanitize.manager();
    // Past the 24-byte header; the second record follows 48 bytes later.
    const std::size_t r1 = kUDPPayload + 24;
    const std::size_t r2 = r1 + 48;
    struct Field {
      std::size_t at;
      std::uint32_t original;
    };
    for (const Field& f : {Field{r1, 0x0A010101}, Field{r1 + 4, 0x08080808}, Field{r1 + 8, 0x0A0101FE},
                           Field{r2, 0x0A010102}, Field{r2 + 4, 0x08080404}}) {
      EXPECT_NE(Long(out, f.at), f.original);
      EXPECT_EQ(Long(out, f.at), Replaced(manager, f.original));
    }
    EXPECT_EQ(Long(out, r2 + 8), 0u) << "no next hop";
    EXPECT_EQ(Word(out, r1 + 32), manager.getReplacementForPort(6, 51000));
    EXPECT_EQ(Word(out, r1 + 34), manager.getReplacementForPort(6, 443));
    EXPECT_NE(Word(out, r1 + 32), 51000);
    EXPECT_EQ(Word(out, r2 + 32), 8) << "an ICMP record's type and code stay";
    EXPECT_EQ(Long(out, kUDPPayload + 16), 77u) << "the header stays";
    EXPECT_TRUE(ChecksumsRight(out));

    // Continues instead of skipping, because a skip would end the test before the second setting
    // has run.
    if (!test::HaveTshark()) continue;
    // The option makes tshark decode port 2055 as NetFlow. Values of the two records come joined
    // by a comma within each field.
    const auto lines = test::TsharkFields({out}, 1, {"cflow.srcaddr", "cflow.dstaddr", "cflow.nexthop", "cflow.srcport"},
                                          "-d udp.port==2055,cflow");
    ASSERT_EQ(lines.size(), 1u);
    const auto r = [&](std::uint32_t a) { return Dotted(Replaced(manager, a)); };
    EXPECT_EQ(lines[0], r(0x0A010101) + "," + r(0x0A010102) + "|" + r(0x08080808) + "," + r(0x08080404) + "|" +
                            r(0x0A0101FE) + ",0.0.0.0|" + std::to_string(manager.getReplacementForPort(6, 51000)) + ",8");
  }
}

// ---------------------------------------------------------------------------------------------
// HSRP

Bytes HSRPFrame(std::uint8_t opcode) {
  Bytes m = {0, opcode, 16, 3, 10, 100, 1, 0, 'c', 'i', 's', 'c', 'o', 0, 0, 0};
  // The fixed part is 16 bytes, with the authentication text at 8 to 15, so the virtual address
  // stands at 16. An advertisement (3) has another layout and gets no address here, which leaves
  // it at 16 bytes.
  if (opcode != 3) PutLong(m, 0x0A0000FE);
  return test::FrameBuilder()
      .ethernet()
      .ipv4({.source = {10, 0, 0, 2}, .destination = {224, 0, 0, 2}})
      .udp({.sourcePort = 1985, .destinationPort = 1985})
      .payload(m)
      .build();
}

TEST(HSRPRule, VirtualAddressOfEveryMessageButAnAdvertisement) {
  for (const int code : {0, 1, 2}) {
    const auto opcode = static_cast<std::uint8_t>(code);
    SCOPED_TRACE(int{opcode});
    const Bytes original = HSRPFrame(opcode);
    auto params = test::MemoryRun();
    // Switches IPv4 replacement off for opcode 2 and still expects a new virtual address, so the
    // rule must not depend on that setting.
    params.IPv4DoReplace = opcode != 2;  // whatever the settings
    test::RuleSanitizing sanitize(params);
    const Bytes out = sanitize(original);
    ASSERT_EQ(out.size(), original.size());
    const std::uint32_t replaced = Replaced(sanitize.manager(), 0x0A0000FE);
    EXPECT_NE(replaced, 0x0A0000FEu);
    EXPECT_EQ(Long(out, kUDPPayload + 16), replaced);
    EXPECT_EQ(Text(out, kUDPPayload + 8, 5), "cisco") << "the authentication text stays";
    EXPECT_TRUE(ChecksumsRight(out));
    if (!test::HaveTshark()) continue;
    const auto lines = test::TsharkFields({out}, 1, {"hsrp.virt_ip", "udp.checksum.status"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Dotted(replaced) + "|1");
  }
  const Bytes advertisement = HSRPFrame(3);
  test::RuleSanitizing sanitize;
  const Bytes out = sanitize(advertisement);
  ASSERT_EQ(out.size(), advertisement.size());
  // Compares the payload alone, since the headers before it may change. An advertisement has to
  // pass through byte for byte.
  EXPECT_TRUE(std::equal(out.begin() + kUDPPayload, out.end(), advertisement.begin() + kUDPPayload));
}

// ---------------------------------------------------------------------------------------------
// RTPS

Bytes RTPSHeader() {
  // Magic, protocol version and vendor id take 8 bytes and the GUID prefix 12, which gives the 20
  // bytes that kRTPSSub adds to the payload offset.
  Bytes out = {'R', 'T', 'P', 'S', 2, 1, 1, 1};
  PutLong(out, 0xC0A87A01);
  PutLong(out, 0x00003A4C);
  PutLong(out, 0x00000001);
  return out;
}

// A little-endian DATA submessage (flags E and D) of a writer with the serialized data given
// (encapsulation PL_CDR_LE for a parameter list, CDR_LE otherwise).
Bytes DataSubmessage(std::uint32_t writer, const Bytes& serialized, std::uint16_t encapsulation) {
  Bytes content;
  PutWordLE(content, 0);
  // The distance from the end of this field to the serialized data: reader id (4), writer id (4)
  // and sequence number (8).
  PutWordLE(content, 16);
  PutLong(content, 0);
  // Entity ids are byte sequences and not numbers, so they are written in the order shown even in
  // a little-endian submessage. The same goes for the encapsulation id below.
  PutLong(content, writer);
  PutLongLE(content, 0);
  PutLongLE(content, 1);
  PutWord(content, encapsulation);
  PutWord(content, 0);
  content = Join(content, serialized);
  Bytes out = {0x15, 0x05};
  PutWordLE(out, static_cast<std::uint16_t>(content.size()));
  return Join(out, content);
}

// Writes type, length and value without padding. Parameter values must be a multiple of four bytes
// long, so callers pass them already padded, as the zeros after "topic" show.
Bytes ParameterLE(std::uint16_t type, const Bytes& value) {
  Bytes out;
  PutWordLE(out, type);
  PutWordLE(out, static_cast<std::uint16_t>(value.size()));
  return Join(out, value);
}

Bytes Locator(std::uint32_t kind, std::uint32_t port, std::uint32_t ipv4) {
  Bytes out;
  PutLongLE(out, kind);
  PutLongLE(out, port);
  // Kind and port fill 8 bytes and the address field 16. An IPv4 address stands in the last four
  // of these, so twelve zeros come first and the address lands at offset 20 of 24.
  out.resize(20, 0);
  PutLong(out, ipv4);
  return out;
}

Bytes RTPSFrame(const Bytes& submessages) {
  return test::FrameBuilder()
      .ethernet()
      .ipv4({.source = {10, 0, 0, 5}, .destination = {239, 255, 0, 1}})
      .udp({.sourcePort = 7400, .destinationPort = 7400})
      .payload(Join(RTPSHeader(), submessages))
      .build();
}

constexpr std::size_t kRTPSSub = kUDPPayload + 20;  // the first submessage
// Submessage header (4), the fixed DATA fields (20) and the encapsulation header (4): 62 + 28 =
// 90.
constexpr std::size_t kRTPSData = kRTPSSub + 4 + 20 + 4;  // its serialized data, after the encapsulation

TEST(RTPSRule, ParticipantLocatorsAndPropertiesAreReplacedOrOverwritten) {
  const Bytes property = {1, 0, 0, 0, 4, 0, 0, 0, 'h', 'o', 's', 't', 4, 0, 0, 0, 'a', 'b', 'c', 0};
  Bytes list = ParameterLE(0x0015, {2, 1, 0, 0});                       // protocol version: stays
  list = Join(list, ParameterLE(0x0031, Locator(1, 7411, 0x0A000005)));  // replaced
  // The locator's port field has 32 bits. 0x10000 is one above the largest UDP port, so there is
  // no port to look up; the address beside it is still replaced.
  list = Join(list, ParameterLE(0x0032, Locator(1, 0x10000, 0x0A000006)));  // address only
  list = Join(list, ParameterLE(0x0048, Locator(2, 7410, 0x0A000007)));  // not UDPv4: overwritten
  list = Join(list, ParameterLE(0x0059, property));                      // overwritten
  // The sentinel closes the list. It has no value, so it forms the last four bytes of the frame,
  // which the test checks at the end.
  list = Join(list, ParameterLE(0x0001, {}));
  const Bytes original = RTPSFrame(DataSubmessage(0x000100C2, list, 0x0003));
  // Value offsets in the frame.
  const std::size_t version = kRTPSData + 4;
  // Moves past the previous value (4) and the next parameter's type and length (4). The locators
  // that follow are 24 bytes each, giving 94, 102, 130, 158 and 186 for the five values.
  const std::size_t unicast = version + 4 + 4;
  const std::size_t metatraffic = unicast + 24 + 4;
  const std::size_t other = metatraffic + 24 + 4;
  const std::size_t properties = other + 24 + 4;

  struct Case {
    const char* name;
    bool blackMarker;
    bool ipv4;
  };
  for (const Case& c : {Case{"black marker", true, true}, Case{"random", false, true}, Case{"no IPv4", true, false}}) {
    SCOPED_TRACE(c.name);
    auto params = test::MemoryRun();
    params.RTPSReplacementBlackMarker = c.blackMarker;
    params.IPv4DoReplace = c.ipv4;
    // Makes the port check below meaningful: 7411 must change, and to the replacement the manager
    // holds for protocol 17.
    params.UDPRandomizePorts = true;
    test::RuleSanitizing sanitize(params);
    const Bytes out = sanitize(original);
    ASSERT_EQ(out.size(), original.size());
    tReplacementManager& manager = sanitize.manager();
    EXPECT_TRUE(std::equal(out.begin() + kUDPPayload, out.begin() + kRTPSData, original.begin() + kUDPPayload))
        << "header, GUID prefix and submessage fields stay";
    EXPECT_EQ(LongLE(out, version), LongLE(original, version));
    // With the black marker every byte must be 0; otherwise no byte may be 255. In both modes at
    // least one byte must differ from the input. Not every byte is required to differ, because a
    // random one can happen to equal the original.
    const auto overwritten = [&](std::size_t at, std::size_t length) {
      bool changed = false;
      for (std::size_t i = at; i < at + length; ++i) {
        if (c.blackMarker ? out[i] != 0 : out[i] == 255) return false;
        changed = changed || out[i] != original[i];
      }
      return changed;
    };
    if (c.ipv4) {
      EXPECT_EQ(LongLE(out, unicast), 1u);
      EXPECT_EQ(LongLE(out, unicast + 4), manager.getReplacementForPort(17, 7411));
      EXPECT_NE(LongLE(out, unicast + 4), 7411u);
      EXPECT_EQ(Long(out, unicast + 20), Replaced(manager, 0x0A000005));
      EXPECT_NE(Long(out, unicast + 20), 0x0A000005u);
      EXPECT_EQ(LongLE(out, metatraffic + 4), 0x10000u) << "a 32-bit value beyond the port range stays";
      EXPECT_EQ(Long(out, metatraffic + 20), Replaced(manager, 0x0A000006));
    } else {
      // With IPv4 replacement off, the locators are overwritten whole, kind and port included, and
      // so do not keep their addresses.
      EXPECT_TRUE(overwritten(unicast, 24));
      EXPECT_TRUE(overwritten(metatraffic, 24));
    }
    EXPECT_TRUE(overwritten(other, 24));
    EXPECT_TRUE(overwritten(properties, property.size()));
    EXPECT_TRUE(std::equal(out.end() - 4, out.end(), original.end() - 4)) << "the sentinel stays";
    EXPECT_TRUE(ChecksumsRight(out));
  }

  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  auto params = test::MemoryRun();
  params.UDPRandomizePorts = true;
  test::RuleSanitizing sanitize(params);
  const Bytes out = sanitize(original);
  const auto lines = test::TsharkFields({out}, 1, {"rtps.locator.port", "rtps.locator.ipv4", "udp.checksum.status"});
  ASSERT_EQ(lines.size(), 1u);
  // Searches within the line instead of comparing all of it, because several locators contribute
  // values to the same fields.
  EXPECT_NE(lines[0].find(std::to_string(sanitize.manager().getReplacementForPort(17, 7411))), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(Dotted(Replaced(sanitize.manager(), 0x0A000005))), std::string::npos) << lines[0];
  // The checksum status is the last field requested, so the line has to end in a bar and 1.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "|1") << lines[0];
}

TEST(RTPSRule, AnnouncerParametersAndDataBodies) {
  const Bytes topic = {6, 0, 0, 0, 't', 'o', 'p', 'i', 'c', 0, 0, 0};
  Bytes announcement = ParameterLE(0x0005, topic);                 // stays
  announcement = Join(announcement, ParameterLE(0x8004, {1, 2, 3, 4}));  // overwritten
  announcement = Join(announcement, ParameterLE(0x0072, {5, 6, 7, 8}));  // overwritten
  announcement = Join(announcement, ParameterLE(0x0001, {}));
  const Bytes userData = {'s', 'e', 'c', 'r', 'e', 't', ' ', 'd', 'a', 't', 'a', '!'};
  // A DATA_FRAG (little-endian): fixed fields, then the fragment's bytes.
  Bytes fragment;
  PutWordLE(fragment, 0);
  // As in DATA, counts from the end of this field to the data: 4 + 4 + 8 + 4 + 2 + 2 + 4 = 28.
  // Together with the first four bytes the fixed part is 32 long.
  PutWordLE(fragment, 28);
  PutLong(fragment, 0);
  PutLong(fragment, 0x00000102);
  PutLongLE(fragment, 0);
  PutLongLE(fragment, 1);
  PutLongLE(fragment, 1);
  // One fragment of 8 bytes out of a sample of 16, starting with fragment 1, so the submessage
  // carries just the first half of a sample.
  PutWordLE(fragment, 1);
  PutWordLE(fragment, 8);
  PutLongLE(fragment, 16);
  const std::size_t fragmentFixed = fragment.size();
  fragment = Join(fragment, {'f', 'r', 'a', 'g', 'm', 'e', 'n', 't'});
  Bytes fragmentSub = {0x16, 0x01};
  PutWordLE(fragmentSub, static_cast<std::uint16_t>(fragment.size()));
  fragmentSub = Join(fragmentSub, fragment);

  struct Case {
    const char* name;
    Bytes submessage;
    std::size_t kept;        // bytes from the submessage start that stay
    std::size_t overwrittenAt;  // then bytes overwritten from here (0: none) ...
    std::size_t overwrittenLength;
  };
  const std::size_t listStart = 4 + 20 + 4;
  // Both announcer cases use the same list, and each checks one of its overwritten values. The
  // topic parameter takes 16 bytes; the value of 0x8004 follows 4 bytes later and that of 0x0072
  // 12 bytes later. For user data and the fragment the body is overwritten from its first byte,
  // with the fields before it kept.
  const Case cases[] = {
      {"publication announcer", DataSubmessage(0x000003C2, announcement, 0x0003), listStart + 16, listStart + 16 + 4, 4},
      {"subscription announcer", DataSubmessage(0x000004C2, announcement, 0x0003), listStart + 16, listStart + 16 + 12, 4},
      {"user data", DataSubmessage(0x00000102, userData, 0x0001), listStart, listStart, userData.size()},
      {"data fragment", fragmentSub, 4 + fragmentFixed, 4 + fragmentFixed, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes original = RTPSFrame(c.submessage);
    test::RuleSanitizing sanitize;
    const Bytes out = sanitize(original);
    ASSERT_EQ(out.size(), original.size());
    EXPECT_TRUE(std::equal(out.begin() + kUDPPayload, out.begin() + static_cast<std::ptrdiff_t>(kRTPSSub + c.kept),
                           original.begin() + kUDPPayload));
    const std::size_t at = kRTPSSub + c.overwrittenAt;
    EXPECT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + c.overwrittenLength)),
              Bytes(c.overwrittenLength, 0));
    // Makes sure that the input was not zero already, as the comparison above would then prove
    // nothing.
    EXPECT_NE(Bytes(original.begin() + static_cast<std::ptrdiff_t>(at), original.begin() + static_cast<std::ptrdiff_t>(at + c.overwrittenLength)),
              Bytes(c.overwrittenLength, 0));
    EXPECT_TRUE(ChecksumsRight(out));
  }

  // Without the switch the message stays as it was.
  auto params = test::MemoryRun();
  // Compares the UDP payload alone, because the switch concerns the RTPS message and not the
  // headers that carry it.
  params.RTPSDoReplace = false;
  test::RuleSanitizing sanitize(params);
  const Bytes original = RTPSFrame(DataSubmessage(0x00000102, userData, 0x0001));
  const Bytes out = sanitize(original);
  ASSERT_EQ(out.size(), original.size());
  EXPECT_TRUE(std::equal(out.begin() + kUDPPayload, out.end(), original.begin() + kUDPPayload));
}

}  // namespace
}  // namespace vvd
