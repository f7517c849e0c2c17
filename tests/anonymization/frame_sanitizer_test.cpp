// Frame sanitising: removal by ICMP type, payload modes, truncation, string replacement,
// padding and frame check sequence, VLAN removal, IP identifications of fragments, IPv4
// checksum treatment and addresses replaced everywhere.
#include "anonymization/frame_sanitizer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anonymization/extension_header_packets.h"
#include "anonymization/layer_rewrite_rules.h"
#include "anonymization/payload_string_replacement.h"
#include "anonymization/replacement_manager_support.h"
#include "parser/frame_builder.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

using test::Bytes;

std::unique_ptr<tRawFrame> FrameOf(const Bytes& bytes, std::uint32_t wireSize = 0) {
  auto frame = test::MakeTestFrame({.bytes = bytes});
  if (wireSize != 0) frame->setWireSize(wireSize);
  return frame;
}

// A sanitiser over a run in memory with a seeded generator.
struct Sanitizing {
  explicit Sanitizing(tAnonymizeParameters p = test::MemoryRun()) : params(std::move(p)), run(params) {}
  std::unique_ptr<tRawFrame> operator()(const tRawFrame& frame) {
    tFrameSanitizer sanitizer(params, *run);
    return sanitizer.getSanitizedFrame(frame);
  }
  std::unique_ptr<tRawFrame> operator()(const Bytes& bytes) { return (*this)(*FrameOf(bytes)); }
  tAnonymizeParameters params;
  test::ManagerRun run;
};

Bytes UDPFrame(std::size_t payload, std::uint8_t fill = 0xAB) {
  return test::FrameBuilder().ethernet().ipv4().udp({.destinationPort = 9999}).payload(payload, fill).build();
}

Bytes Of(const tRawFrame& frame) { return {frame.Bytes().begin(), frame.Bytes().end()}; }

std::uint16_t Word(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(FrameSanitizer, ICMPv4TypesListedForRemoval) {
  struct Case {
    std::uint8_t type;
    std::vector<tICMPv4TypeCode> listed;
    bool removed;
  };
  const Case cases[] = {
      {8, {{8, 0}}, true},
      {0, {{8, 0}}, false},
      {0, {{8, 0}, {0, 0}}, true},
      {8, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.type} << " with " << c.listed.size() << " listed");
    auto params = test::MemoryRun();
    params.ICMPv4RemoveByTypeCode = c.listed;
    Sanitizing sanitize(params);
    const auto out = sanitize(test::FrameBuilder().ethernet().ipv4().icmpv4({.type = c.type}).payload(8, 1).build());
    EXPECT_EQ(out == nullptr, c.removed);
  }
}

TEST(FrameSanitizer, PayloadModes) {
  const Bytes original = UDPFrame(100);
  const std::size_t headers = 14 + 20 + 8;
  struct Case {
    const char* name;
    tPayloadRemovalMode mode;
    std::string pattern;
    Bytes payload;  // expected
  };
  const std::vector<Case> cases = {
      {"cut", prmCut, "", {}},
      {"zero", prmZero, "", Bytes(100, 0)},
      {"pattern", prmString, "xy", [] { Bytes b; for (int i = 0; i < 50; ++i) { b.push_back('x'); b.push_back('y'); } return b; }()},
      {"empty pattern", prmString, "", Bytes(100, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = test::MemoryRun();
    params.PayloadRemovalMode = c.mode;
    params.PayloadOverwritePattern = c.pattern;
    Sanitizing sanitize(params);
    const auto out = sanitize(original);
    ASSERT_NE(out, nullptr);
    const Bytes bytes = Of(*out);
    EXPECT_EQ(bytes.size(), headers + c.payload.size());
    EXPECT_EQ(out->WireSize(), original.size()) << "the wire size stays";
    EXPECT_EQ(Word(bytes, 14 + 2), 20 + 8 + 100) << "the IPv4 total length stays";
    EXPECT_EQ(Word(bytes, 14 + 20 + 4), 8 + 100) << "the UDP length stays";
    EXPECT_TRUE(std::equal(c.payload.begin(), c.payload.end(), bytes.begin() + headers));
  }
}

TEST(FrameSanitizer, ZeroPayloadOfASlicedFrameMayGetItsCutBytesBack) {
  const Bytes whole = UDPFrame(100);
  const Bytes sliced(whole.begin(), whole.end() - 40);
  for (const bool reAdd : {false, true}) {
    SCOPED_TRACE(reAdd);
    auto params = test::MemoryRun();
    params.PayloadRemovalMode = prmZero;
    params.PayloadReAddPaddingIfSliced = reAdd;
    Sanitizing sanitize(params);
    const auto out = sanitize(*FrameOf(sliced, static_cast<std::uint32_t>(whole.size())));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->FrameSize(), reAdd ? whole.size() : sliced.size());
    EXPECT_EQ(out->WireSize(), whole.size());
    EXPECT_EQ(Word(Of(*out), 14 + 2), 20 + 8 + 100);
  }
}

TEST(FrameSanitizer, TruncationAfterLayerThreeAndAtAnOffset) {
  const Bytes original = test::FrameBuilder().ethernet().ipv4().tcp().payload(1460, 7).build();
  ASSERT_EQ(original.size(), 1514u);
  {
    auto params = test::MemoryRun();
    params.PayloadDoTruncateAfterLayer = true;
    params.PayloadTruncateAfterLayer = 3;
    Sanitizing sanitize(params);
    const auto out = sanitize(original);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->FrameSize(), 14u + 20u) << "Ethernet and IPv4 only";
    EXPECT_EQ(out->WireSize(), 1514u);
  }
  {
    auto params = test::MemoryRun();
    params.PayloadTruncateUnknownLayers = false;
    params.PayloadDoTruncateAtOffset = true;
    params.PayloadTruncateAtOffset = 64;
    Sanitizing sanitize(params);
    const auto out = sanitize(original);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->FrameSize(), 64u);
    EXPECT_EQ(out->WireSize(), 1514u);
  }
}

TEST(FrameSanitizer, StringReplacement) {
  struct Case {
    std::string payload, original, replacement;
    bool caseInsensitive;
    bool anyLength;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"say ALPHA and alpha", "alpha", "omega", true, false, "say omega and omega"},
      {"say ALPHA and alpha", "alpha", "omega", false, false, "say ALPHA and omega"},
      {"abc-abc", "abc", "x", false, false, "x  -x  "},
      {"abc-abc", "abc", "x", false, true, "x-x"},
      {"xxABCxx", "|41 42 43|", "|00|", false, true, std::string("xx\0xx", 5)},
      {"longer", "long", "much longer", false, false, "mucher"},
      {"nothing", "", "x", false, false, "nothing"},
      {"ÄBC abc", "ABC", "z", true, true, "ÄBC z"},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload + " / " + c.original);
    auto params = test::MemoryRun();
    params.PayloadReplacementStrings = {{c.original, c.replacement}};
    params.PayLoadDoReplaceCaseInsensitve = c.caseInsensitive;
    params.PayloadDoNotEnforceSameLength = c.anyLength;
    std::vector<std::uint8_t> out;
    ReplacePayloadStrings(std::span(reinterpret_cast<const std::uint8_t*>(c.payload.data()), c.payload.size()), params, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
  }
}

TEST(FrameSanitizer, ReplacedStringsMoveTheLengths) {
  auto params = test::MemoryRun();
  params.PayloadTruncateUnknownLayers = false;
  params.PayLoadDoReplaceStrings = true;
  params.PayloadDoNotEnforceSameLength = true;
  params.PayloadReplacementStrings = {{"secret", "s"}};
  Sanitizing sanitize(params);
  const std::string text = "a secret here";
  const Bytes original =
      test::FrameBuilder().ethernet().ipv4().raw(test::RawSpec{.bytes = Bytes(text.begin(), text.end()), .ipProtocol = 253}).build();
  const auto out = sanitize(original);
  ASSERT_NE(out, nullptr);
  const Bytes bytes = Of(*out);
  EXPECT_EQ(bytes.size(), original.size() - 5);
  EXPECT_EQ(out->WireSize(), original.size() - 5);
  EXPECT_EQ(Word(bytes, 14 + 2), 20 + 8);
  EXPECT_EQ(std::string(bytes.begin() + 34, bytes.end()), "a s here");
}

TEST(FrameSanitizer, MinimumFrameWithPaddingAndFrameCheckSequence) {
  for (const bool badFCS : {false, true}) {
    SCOPED_TRACE(testing::Message() << "bad " << badFCS);
    auto params = test::MemoryRun();
    params.PayloadTruncateUnknownLayers = false;
    const Bytes original =
        test::FrameBuilder().ethernet().ipv4().raw(test::RawSpec{.bytes = Bytes(6, 1), .ipProtocol = 253}).padTo(60).fcs(badFCS).build();
    ASSERT_EQ(original.size(), 64u);
    ASSERT_EQ(test::FrameCheckSequenceRight(original), !badFCS);
    Sanitizing sanitize(params);
    const auto out = sanitize(original);
    ASSERT_NE(out, nullptr);
    const Bytes bytes = Of(*out);
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(out->WireSize(), 64u);
    EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.begin() + 60), Bytes(20, 0));
    EXPECT_EQ(test::FrameCheckSequenceRight(bytes), !badFCS) << "a fresh CRC-32, a wrong one still wrong";
  }
}

TEST(FrameSanitizer, PaddingZeroedUnlessPreserved) {
  const Bytes original =
      test::FrameBuilder().ethernet().ipv4().raw(test::RawSpec{.bytes = Bytes(6, 1), .ipProtocol = 253}).trailer(Bytes(20, 0xEE)).build();
  for (const bool preserve : {false, true}) {
    SCOPED_TRACE(preserve);
    auto params = test::MemoryRun();
    params.PayloadTruncateUnknownLayers = false;
    params.EthernetPreserveTrailingBytes = preserve;
    Sanitizing sanitize(params);
    const auto out = sanitize(original);
    ASSERT_NE(out, nullptr);
    const Bytes bytes = Of(*out);
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(Bytes(bytes.begin() + 40, bytes.end()), Bytes(20, preserve ? 0xEE : 0x00));
  }
}

TEST(FrameSanitizer, VLANTagsRemoved) {
  auto params = test::MemoryRun();
  params.PayloadTruncateUnknownLayers = false;
  params.VLANRemoveMode = vrmRemoveAllListed;
  params.VLANRemoveList[100] = true;
  params.VLANRemoveList[200] = true;
  struct Case {
    const char* name;
    Bytes frame;
    std::size_t removed;
  };
  const std::vector<Case> cases = {
      {"one tag", test::FrameBuilder().ethernet().vlan({.id = 100}).ipv4().raw(test::RawSpec{.bytes = Bytes(30, 1), .ipProtocol = 253}).build(), 4},
      {"Q-in-Q", test::FrameBuilder().ethernet().vlan({.id = 200, .tpid = 0x88A8}).vlan({.id = 100}).ipv4().raw(test::RawSpec{.bytes = Bytes(30, 1), .ipProtocol = 253}).build(), 8},
      {"unlisted", test::FrameBuilder().ethernet().vlan({.id = 300}).ipv4().raw(test::RawSpec{.bytes = Bytes(30, 1), .ipProtocol = 253}).build(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sanitizing sanitize(params);
    const auto out = sanitize(c.frame);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->FrameSize(), c.frame.size() - c.removed);
    EXPECT_EQ(out->WireSize(), c.frame.size() - c.removed);
    const Bytes bytes = Of(*out);
    if (c.removed != 0) {
      EXPECT_EQ(Word(bytes, 12), 0x0800);
    }
    EXPECT_EQ(test::FrameVerdict(bytes, test::CheckedSum::IPv4Header), test::SumVerdict::Right) << "the IPv4 header follows";
  }
}

TEST(FrameSanitizer, FragmentsOfOnePacketShareTheirNewIdentification) {
  auto params = test::MemoryRun();
  params.IPv4RandomizeIPID = true;
  Sanitizing sanitize(params);
  tFrameSanitizer sanitizer(sanitize.params, *sanitize.run);
  auto raw = [](std::uint16_t id, bool more, std::uint16_t offset) {
    return test::FrameBuilder().ethernet().ipv4({.identification = id, .moreFragments = more, .fragmentOffset = offset})
        .raw(test::RawSpec{.bytes = Bytes(16, 1), .ipProtocol = 17}).build();
  };
  const auto first = sanitizer.getSanitizedFrame(*FrameOf(raw(77, true, 0)));
  const auto second = sanitizer.getSanitizedFrame(*FrameOf(raw(77, false, 16)));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Word(Of(*first), 14 + 4), Word(Of(*second), 14 + 4));
}

TEST(FrameSanitizer, IPv4HeaderChecksumTreatment) {
  struct Case {
    tRecalculateCRCMode mode;
    const char* original;  // good, bad or zero
    const char* expected;  // good, bad, zero or original
  };
  const Case cases[] = {
      {rcmKeepCRC, "good", "original"}, {rcmKeepCRC, "bad", "original"},  {rcmKeepCRC, "zero", "zero"},
      {rcmKeepBadCRC, "good", "good"},  {rcmKeepBadCRC, "bad", "bad"},    {rcmKeepBadCRC, "zero", "zero"},
      {rcmFixAll, "good", "good"},      {rcmFixAll, "bad", "good"},       {rcmFixAll, "zero", "good"},
      {rcmFixZeroCRC, "zero", "good"},  {rcmFixZeroCRC, "bad", "bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.original);
    const std::string original = c.original;
    test::IPv4Spec ip;
    if (original == "bad") ip.checksum = 0x1234;
    if (original == "zero") ip.checksum = 0;
    const Bytes frame = test::FrameBuilder().ethernet().ipv4(ip).raw(test::RawSpec{.bytes = Bytes(30, 1), .ipProtocol = 253}).build();
    auto params = test::MemoryRun();
    params.IPv4RecalculateCRCMode = c.mode;
    Sanitizing sanitize(params);
    const auto out = sanitize(frame);
    ASSERT_NE(out, nullptr);
    const Bytes bytes = Of(*out);
    const std::uint16_t checksum = Word(bytes, 14 + 10);
    const test::SumVerdict verdict = test::FrameVerdict(bytes, test::CheckedSum::IPv4Header);
    const std::string expected = c.expected;
    if (expected == "good") {
      EXPECT_EQ(verdict, test::SumVerdict::Right);
    }
    if (expected == "bad") {
      EXPECT_EQ(verdict, test::SumVerdict::Wrong);
      EXPECT_NE(checksum, 0);
    }
    if (expected == "zero") {
      EXPECT_EQ(checksum, 0);
    }
    if (expected == "original") {
      EXPECT_EQ(checksum, Word(frame, 14 + 10));
    }
  }
}

TEST(FrameSanitizer, NoOriginalAddressIsLeft) {
  const Bytes frame = test::FrameBuilder()
                          .ethernet()
                          .vlan({.id = 42})
                          .ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}})
                          .raw(test::RawSpec{.bytes = Bytes(30, 1), .ipProtocol = 253})
                          .build();
  Sanitizing sanitize;
  const auto out = sanitize(frame);
  ASSERT_NE(out, nullptr);
  const Bytes bytes = Of(*out);
  for (const Bytes& address : {Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, Bytes{0x00, 0x66, 0x77, 0x88, 0x99, 0xAA},
                               Bytes{93, 184, 216, 34}, Bytes{8, 8, 4, 4}})
    EXPECT_FALSE(Contains(bytes, address));
  EXPECT_EQ(test::FrameVerdict(bytes, test::CheckedSum::IPv4Header), test::SumVerdict::Right);
}

TEST(FrameSanitizer, CommentsFollowTheScope) {
  auto frame = FrameOf(UDPFrame(10));
  frame->Commentlist() = {"a note"};
  for (const auto scope : {scsNone, scsFile, scsPacket, scsBoth}) {
    auto params = test::MemoryRun();
    params.PCAPngSanitizeCommentsScope = scope;
    Sanitizing sanitize(params);
    const auto out = sanitize(*frame);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Commentlist().empty(), scope == scsPacket || scope == scsBoth);
    EXPECT_EQ(out->Timestamp(), frame->Timestamp());
  }
}


// The verdict walks the whole message, so it is asked only where it matters: where it is not
// asked, no treatment may depend on it.
TEST(FrameSanitizer, AChecksumTreatmentDependsOnTheVerdictOnlyWhereItIsAsked) {
  for (const tRecalculateCRCMode mode : {rcmUnknown, rcmKeepCRC, rcmKeepBadCRC, rcmFixAll, rcmFixZeroCRC}) {
    for (const std::uint16_t original : {std::uint16_t{0}, std::uint16_t{0x1234}}) {
      SCOPED_TRACE(testing::Message() << int(mode) << " " << original);
      const auto same = [](const tChecksumTreatment& a, const tChecksumTreatment& b) {
        return a.Keep == b.Keep && a.ForceBad == b.ForceBad && a.Value == b.Value;
      };
      const bool tcpDepends =
          !same(TCPChecksumTreatment(mode, true, original), TCPChecksumTreatment(mode, false, original));
      const bool otherDepends = !same(ChecksumTreatment(mode, true, original), ChecksumTreatment(mode, false, original));
      if (!ChecksumVerdictMatters(mode, original)) {
        EXPECT_FALSE(tcpDepends);
        EXPECT_FALSE(otherDepends);
      }
    }
  }
  EXPECT_FALSE(ChecksumVerdictMatters(rcmFixAll, 0x1234));
  EXPECT_TRUE(ChecksumVerdictMatters(rcmKeepBadCRC, 0x1234));
}

TEST(FrameSanitizer, TransportChecksumTreatment) {
  struct Case {
    bool tcp;
    tRecalculateCRCMode mode;
    const char* original;  // good, bad or zero
    const char* expected;  // good, bad, zero or original
  };
  const Case cases[] = {
      {false, rcmKeepCRC, "bad", "original"}, {false, rcmKeepBadCRC, "good", "good"}, {false, rcmKeepBadCRC, "bad", "bad"},
      {false, rcmKeepBadCRC, "zero", "zero"}, {false, rcmFixAll, "zero", "good"},     {false, rcmFixAll, "bad", "good"},
      {true, rcmKeepCRC, "good", "original"}, {true, rcmKeepBadCRC, "good", "good"},  {true, rcmKeepBadCRC, "bad", "bad"},
      {true, rcmKeepBadCRC, "zero", "bad"},   {true, rcmFixAll, "bad", "good"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.tcp ? "TCP " : "UDP ") << int(c.mode) << " " << c.original);
    const std::string original = c.original;
    std::optional<std::uint16_t> checksum;
    if (original == "bad") checksum = 0x1234;
    if (original == "zero") checksum = 0;
    test::FrameBuilder builder;
    builder.ethernet().ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}});
    if (c.tcp) builder.tcp({.checksum = checksum});
    else builder.udp({.destinationPort = 9999, .checksum = checksum});
    const Bytes frame = builder.build();  // no payload: written whole
    auto params = test::MemoryRun();
    params.TCPRecalculateCRC = c.mode;
    params.UDPRecalculateCRC = c.mode;
    params.TCPRandomizePorts = true;
    Sanitizing sanitize(params);
    const auto out = sanitize(frame);
    ASSERT_NE(out, nullptr);
    const Bytes bytes = Of(*out);
    const std::size_t at = 14 + 20 + (c.tcp ? 16 : 6);
    const test::SumVerdict verdict = test::FrameVerdict(bytes, c.tcp ? test::CheckedSum::TCP : test::CheckedSum::UDP);
    const std::string expected = c.expected;
    if (expected == "good") {
      EXPECT_EQ(verdict, test::SumVerdict::Right);
    }
    if (expected == "bad") {
      EXPECT_EQ(verdict, test::SumVerdict::Wrong);
      EXPECT_NE(Word(bytes, at), 0);
    }
    if (expected == "zero") {
      EXPECT_EQ(Word(bytes, at), 0);
    }
    if (expected == "original") {
      EXPECT_EQ(Word(bytes, at), Word(frame, at));
    }
  }
}

TEST(FrameSanitizer, ACutSegmentKeepsAChecksumRightForThePacketOnTheWire) {
  const Bytes payload(200, 0x5A);
  for (const bool tcp : {true, false}) {
    SCOPED_TRACE(tcp ? "TCP" : "UDP");
    test::FrameBuilder builder;
    builder.ethernet().ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}});
    if (tcp) builder.tcp();
    else builder.udp({.destinationPort = 9999});
    const Bytes frame = builder.payload(payload).build();
    Sanitizing sanitize;  // default settings: the payload is cut
    const auto out = sanitize(frame);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->FrameSize() + payload.size(), frame.size());
    // Put the payload back: the frame as it went over the wire with the new addresses.
    Bytes whole = Of(*out);
    whole.insert(whole.end(), payload.begin(), payload.end());
    EXPECT_NE(Bytes(whole.begin() + 26, whole.begin() + 34), Bytes(frame.begin() + 26, frame.begin() + 34));
    EXPECT_EQ(test::FrameVerdict(whole, tcp ? test::CheckedSum::TCP : test::CheckedSum::UDP), test::SumVerdict::Right);
  }
}

// An ICMP error captured short of its end quotes a packet whose layers the rules rewrite: its
// checksum cannot be computed, and is moved by every byte the rewrite changed in what was
// captured (and, for ICMPv6, by the pseudo header), so that it is right for the packet as it went
// over the wire with the new addresses; with payloads cut or kept alike. Nothing is noted either
// way: the checksum followed, and what follows the quoted UDP header is the datagram's own data.
TEST(FrameSanitizer, AnICMPErrorNotAllCapturedKeepsAChecksumRightForThePacketOnTheWire) {
  using namespace test::packets;
  const Packet quoted6 = IPv6Packet(kUDP, {}, kUDP, UDPDatagram(60));
  const Packet quoted4 = IPv4Packet(kUDP, {}, kUDP, UDPDatagram(60));
  const Packet error6 = IPv6Packet(kICMPv6, {}, kICMPv6, Join({{1, 4, 0, 0, 0, 0, 0, 0}, Slice(quoted6.frame, 14, quoted6.frame.size() - 14)}),
                                   {}, {}, kSource);
  const Packet error4 = IPv4Packet(kICMPv4, {}, kICMPv4, Join({{3, 3, 0, 0, 0, 0, 0, 0}, Slice(quoted4.frame, 14, quoted4.frame.size() - 14)}));
  for (const bool keep : {false, true}) {
    for (const Packet* error : {&error6, &error4}) {
      SCOPED_TRACE(testing::Message() << (error == &error6 ? "ICMPv6" : "ICMPv4") << (keep ? ", payloads kept" : ""));
      ASSERT_TRUE(RightIn(error->frame, *error));
      // The last 40 bytes (of the quoted datagram's data) were not captured.
      const std::size_t captured = error->frame.size() - 40;
      auto frame = FrameOf(Slice(error->frame, 0, captured), static_cast<std::uint32_t>(error->frame.size()));
      auto params = test::MemoryRun();
      params.PayloadTruncateUnknownLayers = !keep;
      test::ManagerRun run(params);
      tFrameSanitizer sanitizer(params, *run);
      const auto out = sanitizer.getSanitizedFrame(*frame);
      ASSERT_NE(out, nullptr);
      // Put back what the capture and the sanitiser left out: the packet on the wire.
      const Bytes written = Of(*out);
      ASSERT_LE(written.size(), captured);
      const Bytes onTheWire = Join({written, Slice(error->frame, written.size(), error->frame.size() - written.size())});
      EXPECT_NE(Slice(onTheWire, error->source, error->addressSize), Slice(error->frame, error->source, error->addressSize));
      EXPECT_TRUE(RightIn(onTheWire, *error));
      EXPECT_EQ(sanitizer.UndecodedNotes(), std::vector<std::string>{});
    }
  }
}

// The ICMP message an ICMP error quotes, as written: where its IP header (at IPAt) and that
// header's length field put it, with the pseudo header of that header.
test::packets::Packet QuotedMessage(const Bytes& frame, std::size_t ipAt, bool v6) {
  using namespace test::packets;
  Packet p;
  p.frame = frame;
  p.ipAt = ipAt;
  p.protocol = v6 ? kICMPv6 : kICMPv4;
  p.upper = ipAt + (v6 ? 40 : 20);
  p.length = v6 ? Word(frame, ipAt + 4) : Word(frame, ipAt + 2) - 20U;
  p.source = ipAt + (v6 ? 8 : 12);
  p.destination = ipAt + (v6 ? 24 : 16);
  p.addressSize = v6 ? 16 : 4;
  return p;
}

// An ICMP error quoting a whole ICMP message (an echo with its data, in Packet Too Big and Time
// Exceeded) has the quote's addresses replaced and, by default, the echo's data removed: the
// quoted checksum follows, so that a right one is right for the quote as written (its own
// pseudo header, computed here) and a wrong one stays wrong, and the error's checksum is right
// over it all. Cut short where the echo's data are removed, the quote's checksum cannot follow:
// it is written as it was and the frame is counted in the notes.
TEST(FrameSanitizer, AnICMPMessageQuotedByAnErrorKeepsItsChecksumVerdict) {
  using namespace test::packets;
  Bytes data(48);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('A' + i % 26);
  const auto error = [&](bool v6, const char* quotedChecksum) {
    if (v6) {
      const Packet quoted = IPv6Packet(kICMPv6, {}, kICMPv6, Join({{129, 0, 0, 0, 0xFA, 0xCE, 0xBA, 0xBE}, data}),
                                       std::nullopt, std::nullopt, kDestination, quotedChecksum);
      return IPv6Packet(kICMPv6, {}, kICMPv6,
                        Join({{2, 0, 0, 0, 0, 0, 0x04, 0xB0}, Slice(quoted.frame, 14, quoted.frame.size() - 14)}), {}, {},
                        kSource);
    }
    Packet quoted = IPv4Packet(kICMPv4, {}, kICMPv4, Join({{8, 0, 0, 0, 0xFA, 0xCE, 0xBA, 0xBE}, data}));
    SetChecksum(quoted, quotedChecksum);
    return IPv4Packet(kICMPv4, {}, kICMPv4,
                      Join({{11, 0, 0, 0, 0, 0, 0, 0}, Slice(quoted.frame, 14, quoted.frame.size() - 14)}));
  };
  for (const bool v6 : {true, false}) {
    for (const char* verdict : {"right", "wrong"}) {
      SCOPED_TRACE(testing::Message() << (v6 ? "ICMPv6" : "ICMPv4") << ", quoted checksum " << verdict);
      const Packet captured = error(v6, verdict);
      const std::size_t quoteAt = captured.upper + 8;
      ASSERT_EQ(RightIn(captured.frame, QuotedMessage(captured.frame, quoteAt, v6)), verdict == std::string("right"));
      ASSERT_TRUE(RightIn(captured.frame, captured));
      auto params = test::MemoryRun();
      test::ManagerRun run(params);
      tFrameSanitizer sanitizer(params, *run);
      const auto out = sanitizer.getSanitizedFrame(*FrameOf(captured.frame));
      ASSERT_NE(out, nullptr);
      const Bytes written = Of(*out);
      const Packet quote = QuotedMessage(written, quoteAt, v6);
      // The quote's addresses were replaced, and in ICMPv6 its echo data removed (ICMPv4 keeps a
      // quoted echo's data).
      EXPECT_NE(Slice(written, quote.source, quote.addressSize), Slice(captured.frame, quote.source, quote.addressSize));
      EXPECT_EQ(quote.length, v6 ? 8U : 8U + data.size());
      EXPECT_EQ(RightIn(written, quote), verdict == std::string("right"));
      Packet outer = captured;
      outer.frame = written;
      outer.length = written.size() - outer.upper;
      EXPECT_TRUE(RightIn(written, outer));
      EXPECT_EQ(sanitizer.UndecodedNotes(), std::vector<std::string>{});
    }
  }
  // The same errors captured short of their end (the echo's last 16 bytes of data). A quote that
  // keeps its size (ICMPv4's) has its checksum moved by what changed, right for the quote on the
  // wire; one whose echo data were removed (ICMPv6's) keeps its checksum, and the notes say so.
  for (const bool v6 : {true, false}) {
    SCOPED_TRACE(v6 ? "ICMPv6, cut short" : "ICMPv4, cut short");
    const Packet whole = error(v6, "right");
    const std::size_t captured = whole.frame.size() - 16;
    auto params = test::MemoryRun();
    test::ManagerRun run(params);
    tFrameSanitizer sanitizer(params, *run);
    const auto out =
        sanitizer.getSanitizedFrame(*FrameOf(Slice(whole.frame, 0, captured), static_cast<std::uint32_t>(whole.frame.size())));
    ASSERT_NE(out, nullptr);
    if (v6) {
      EXPECT_EQ(sanitizer.UndecodedNotes(), std::vector<std::string>{"1 frame keeps a checksum that no longer matches"});
      continue;
    }
    const Bytes written = Of(*out);
    ASSERT_EQ(written.size(), captured);
    const Bytes onTheWire = Join({written, Slice(whole.frame, captured, 16)});
    EXPECT_TRUE(RightIn(onTheWire, QuotedMessage(onTheWire, whole.upper + 8, v6)));
    EXPECT_EQ(sanitizer.UndecodedNotes(), std::vector<std::string>{});
  }
}

// An ICMP error captured short of its end whose quote changes its size (the VLAN tag of the
// Ethernet frame a quoted GRE packet carries, removed by the settings) cannot have its checksum
// followed: the bytes the capture lacks lie elsewhere in the message as written. Its checksum is
// written as it was, and the notes say that the frame keeps one that no longer matches; with
// payloads cut or kept alike.
TEST(FrameSanitizer, AnICMPErrorWhoseQuoteChangedItsSizeKeepsItsChecksumAndSaysSo) {
  using namespace test::packets;
  const auto quote = [](test::FrameBuilder builder) {
    return builder.raw(test::RawSpec{.bytes = {0, 0, 0x65, 0x58}, .ipProtocol = 47})
        .ethernet()
        .vlan({.id = 100})
        .ipv4()
        .udp({.destinationPort = 9999})
        .payload(60, 1)
        .build();
  };
  const Bytes quote6 = quote(std::move(test::FrameBuilder().ipv6({.source = kSource, .destination = kDestination})));
  const Bytes quote4 = quote(std::move(test::FrameBuilder().ipv4({.source = {93, 184, 216, 34}, .destination = {151, 101, 1, 69}})));
  const Packet error6 = IPv6Packet(kICMPv6, {}, kICMPv6, Join({{1, 4, 0, 0, 0, 0, 0, 0}, quote6}), {}, {}, kSource);
  const Packet error4 = IPv4Packet(kICMPv4, {}, kICMPv4, Join({{3, 3, 0, 0, 0, 0, 0, 0}, quote4}));
  for (const bool keep : {false, true}) {
    for (const Packet* error : {&error6, &error4}) {
      SCOPED_TRACE(testing::Message() << (error == &error6 ? "ICMPv6" : "ICMPv4") << (keep ? ", payloads kept" : ""));
      ASSERT_TRUE(RightIn(error->frame, *error));
      // The last 40 bytes (of the carried datagram's data) were not captured.
      const std::size_t captured = error->frame.size() - 40;
      auto params = test::MemoryRun();
      params.PayloadTruncateUnknownLayers = !keep;
      params.VLANRemoveMode = vrmRemoveAllListed;
      params.VLANRemoveList[100] = true;
      test::ManagerRun run(params);
      tFrameSanitizer sanitizer(params, *run);
      const auto out =
          sanitizer.getSanitizedFrame(*FrameOf(Slice(error->frame, 0, captured), static_cast<std::uint32_t>(error->frame.size())));
      ASSERT_NE(out, nullptr);
      const Bytes written = Of(*out);
      EXPECT_EQ(out->WireSize(), error->frame.size() - 4) << "the tag is gone";
      EXPECT_NE(Slice(written, error->source, error->addressSize), Slice(error->frame, error->source, error->addressSize));
      EXPECT_EQ(Carried(written, *error), Carried(error->frame, *error)) << "the checksum as it was";
      EXPECT_EQ(sanitizer.UndecodedNotes(), std::vector<std::string>{"1 frame keeps a checksum that no longer matches"});
    }
  }
}

// An ICMP error in the first fragment of a larger packet, in a frame that carries its frame check
// sequence: the checksum cannot be computed, since the message goes on in the next fragment, and
// is moved by what the rewrite changed in the quote, after which the frame check sequence is
// computed over the frame as written; a wrong one stays wrong. Nothing is noted.
TEST(FrameSanitizer, AnICMPErrorInAFragmentWithAFrameCheckSequenceKeepsBothRight) {
  using namespace test::packets;
  const Packet quoted6 = IPv6Packet(kUDP, {}, kUDP, UDPDatagram(60));
  const Packet quoted4 = IPv4Packet(kUDP, {}, kUDP, UDPDatagram(60));
  // The whole messages, their checksums over all of them.
  const Packet error6 = IPv6Packet(kFragment, FragmentHeader(kICMPv6, 0, false), kICMPv6,
                                   Join({{1, 4, 0, 0, 0, 0, 0, 0}, Slice(quoted6.frame, 14, quoted6.frame.size() - 14)}), {}, {}, kSource);
  const Packet error4 = IPv4Packet(kICMPv4, {}, kICMPv4, Join({{3, 3, 0, 0, 0, 0, 0, 0}, Slice(quoted4.frame, 14, quoted4.frame.size() - 14)}));
  // The first fragment holds the first 64 bytes of the message: the quoted headers and some data.
  constexpr std::size_t kFirst = 64;
  for (const bool badFCS : {false, true}) {
    for (const Packet* error : {&error6, &error4}) {
      const bool v6 = error == &error6;
      SCOPED_TRACE(testing::Message() << (v6 ? "ICMPv6" : "ICMPv4") << (badFCS ? ", wrong frame check sequence" : ""));
      ASSERT_TRUE(RightIn(error->frame, *error));
      const Bytes first = Slice(error->frame, error->upper, kFirst);
      test::FrameBuilder builder;
      builder.ethernet();
      if (v6) {
        builder.ipv6({.source = kSource, .destination = kSource})
            .raw(test::RawSpec{.bytes = Join({FragmentHeader(kICMPv6, 0, true), first}), .ipProtocol = kFragment});
      } else {
        builder.ipv4({.source = {93, 184, 216, 34}, .destination = {151, 101, 1, 69}, .moreFragments = true})
            .raw(test::RawSpec{.bytes = first, .ipProtocol = kICMPv4});
      }
      const Bytes fragment = builder.fcs(badFCS).build();
      ASSERT_EQ(fragment.size(), error->upper + kFirst + 4);
      auto params = test::MemoryRun();
      params.PayloadTruncateUnknownLayers = false;
      test::ManagerRun run(params);
      tFrameSanitizer sanitizer(params, *run);
      const auto out = sanitizer.getSanitizedFrame(*FrameOf(fragment));
      ASSERT_NE(out, nullptr);
      const Bytes written = Of(*out);
      ASSERT_EQ(written.size(), fragment.size());
      // The packet on the wire: the fragment as written, then the rest of the message as it was.
      const Bytes onTheWire = Join({Slice(written, 0, written.size() - 4), Slice(error->frame, error->upper + kFirst, error->length - kFirst)});
      EXPECT_NE(Slice(onTheWire, error->source, error->addressSize), Slice(error->frame, error->source, error->addressSize));
      EXPECT_TRUE(RightIn(onTheWire, *error));
      EXPECT_EQ(test::FrameCheckSequenceRight(written), !badFCS);
      EXPECT_EQ(sanitizer.UndecodedNotes(), std::vector<std::string>{});
    }
  }
}

// A frame of that link type made of Bytes.
std::unique_ptr<tRawFrame> FrameOfLinkType(const Bytes& bytes, std::uint32_t linkType) {
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{1'699'920'000};
  tWireDetails details;
  details.LinkType = linkType;
  details.CaptureSize = details.WireSize = static_cast<std::uint32_t>(bytes.size());
  tFileFrameLocation position;
  position.initialize(1, 1, 0);
  return tRawFrame::Create(timing, details, position, bytes);
}

// What is cut, zeroed or overwritten because no parser decodes a layer (or the link type) is
// said per file with what was not decoded and how often; a payload after a decoded transport
// layer, or one the settings keep, is no such case.
TEST(FrameSanitizer, FramesCutBecauseALayerIsNotDecodedAreCountedByWhat) {
  const Bytes ip = test::FrameBuilder().ipv4().udp({.destinationPort = 9999}).payload(20, 3).build();
  Bytes null = {0x02, 0x00, 0x00, 0x00};  // a BSD loopback header: AF_INET in host order
  null.insert(null.end(), ip.begin(), ip.end());
  Bytes pppoe = {0x11, 0x00, 0x12, 0x34, 0x00, static_cast<std::uint8_t>(ip.size() + 2), 0x00, 0x21};
  pppoe.insert(pppoe.end(), ip.begin(), ip.end());
  const Bytes qinqPPPoE = test::FrameBuilder()
                              .ethernet()
                              .vlan({.id = 10, .tpid = 0x88A8})
                              .vlan({.id = 20})
                              .raw(test::RawSpec{.bytes = pppoe, .etherType = 0x8864})
                              .build();
  const Bytes ospf = test::FrameBuilder().ethernet().ipv4().raw(test::RawSpec{.bytes = Bytes(40, 1), .ipProtocol = 89}).build();
  const Bytes erspan = test::FrameBuilder()
                           .ethernet()
                           .ipv4()
                           .raw(test::RawSpec{.bytes = {0x10, 0x00, 0x88, 0xBE, 0, 0, 0, 1, 0x10, 0x01, 0x00, 0x05, 0, 0, 0, 0},
                                              .ipProtocol = 47})
                           .raw(UDPFrame(10))
                           .build();
  Bytes juniper = {0x4D, 0x47, 0x43, 0x01, 0x00, 0x00};  // a Juniper header: Ethernet follows
  const Bytes udp = UDPFrame(10);
  juniper.insert(juniper.end(), udp.begin(), udp.end());
  struct Frame {
    Bytes bytes;
    std::uint32_t linkType = 1;
  };
  struct Case {
    const char* name;
    std::function<void(tAnonymizeParameters&)> settings;
    std::vector<Frame> frames;
    std::vector<std::string> notes;
  };
  const auto defaults = [](tAnonymizeParameters&) {};
  const std::vector<Case> cases = {
      {"a link type without a parser", defaults, {{null, 0}, {null, 0}},
       {"link type 0 not decoded: 2 frames written without payload"}},
      {"PPPoE after two tags", defaults, {{qinqPPPoE}}, {"ether type 0x8864 not decoded: 1 frame written without payload"}},
      {"an IP protocol without a parser", defaults, {{ospf}}, {"IP protocol 89 not decoded: 1 frame written without payload"}},
      {"a tunnel the anonymiser has no rule for", defaults, {{erspan}},
       {"ERSPAN not anonymised: 1 frame written without payload"}},
      {"a header the anonymiser has no rule for is left out", defaults, {{juniper, 178}},
       {"Juniper not anonymised: 1 frame written without that header"}},
      {"each by itself, in the order first met", defaults, {{ospf}, {null, 0}, {ospf}},
       {"IP protocol 89 not decoded: 2 frames written without payload",
        "link type 0 not decoded: 1 frame written without payload"}},
      {"zeroed", [](tAnonymizeParameters& p) { p.PayloadRemovalMode = prmZero; }, {{qinqPPPoE}},
       {"ether type 0x8864 not decoded: 1 frame written with payload zeroed"}},
      {"overwritten", [](tAnonymizeParameters& p) { p.PayloadRemovalMode = prmString; }, {{null, 0}},
       {"link type 0 not decoded: 1 frame written with payload overwritten"}},
      {"cut after layer 4", [](tAnonymizeParameters& p) { p.PayloadDoTruncateAfterLayer = true; }, {{qinqPPPoE}},
       {"ether type 0x8864 not decoded: 1 frame written without payload"}},
      {"cut after layer 2: nothing more was to be written", [](tAnonymizeParameters& p) {
         p.PayloadDoTruncateAfterLayer = true;
         p.PayloadTruncateAfterLayer = 2;
       }, {{qinqPPPoE}}, {}},
      {"payloads kept", [](tAnonymizeParameters& p) { p.PayloadTruncateUnknownLayers = false; }, {{qinqPPPoE}, {null, 0}}, {}},
      {"a payload after UDP", defaults, {{UDPFrame(30)}}, {}},
      {"a payload after TCP", defaults, {{test::FrameBuilder().ethernet().ipv4().tcp().payload(30, 1).build()}}, {}},
      {"a later IPv4 fragment", defaults,
       {{test::FrameBuilder().ethernet().ipv4({.fragmentOffset = 1480}).raw(test::RawSpec{.bytes = Bytes(40, 1), .ipProtocol = 17}).build()}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = test::MemoryRun();
    c.settings(params);
    test::ManagerRun run(params);
    tFrameSanitizer sanitizer(params, *run);
    for (const Frame& frame : c.frames) {
      const auto out = sanitizer.getSanitizedFrame(*FrameOfLinkType(frame.bytes, frame.linkType));
      ASSERT_NE(out, nullptr);
      if (frame.linkType == 0 && params.PayloadTruncateUnknownLayers && params.PayloadRemovalMode == prmCut) {
        EXPECT_EQ(out->FrameSize(), 0u);
      }
    }
    EXPECT_EQ(sanitizer.UndecodedNotes(), c.notes);
  }
}

TEST(FrameSanitizer, EchoDataCleared) {
  const Bytes frame = test::FrameBuilder().ethernet().ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}})
                          .icmpv4({.type = 8}).payload(Bytes(32, 0x61)).build();
  Sanitizing sanitize;
  const auto out = sanitize(frame);
  ASSERT_NE(out, nullptr);
  const Bytes bytes = Of(*out);
  ASSERT_EQ(bytes.size(), frame.size());
  EXPECT_EQ(Bytes(bytes.begin() + 42, bytes.end()), Bytes(32, 0));
  EXPECT_EQ(test::FrameVerdict(bytes, test::CheckedSum::ICMPv4), test::SumVerdict::Right);
}

// The AYIYA identity and signature are zeroed (or kept) whatever the identity's length, 256
// bytes and more included, and the IPv6 packet behind them is anonymised like any other; the
// outer and the inner UDP checksum stay right.
TEST(FrameSanitizer, AYIYAIdentityAndSignatureOfEveryLength) {
  const test::IPv6Bytes source{0x2a, 0x00, 0x14, 0x50, 0x40, 0x01, 0x08, 0x1b, 0, 0, 0, 0, 0, 0, 0, 0x01};
  for (const unsigned code : {4u, 8u, 9u}) {
    for (const bool zero : {true, false}) {
      SCOPED_TRACE(std::to_string(code) + (zero ? " zeroed" : " kept"));
      const std::size_t length = std::size_t{1} << code;
      const Bytes identity(length, 0x49);
      const Bytes signature(20, 0x53);
      Bytes header = {static_cast<std::uint8_t>(code << 4 | 2), 0x52, 0x11, 41, 0x4A, 0xF6, 0x4B, 0xFD};
      header.insert(header.end(), identity.begin(), identity.end());
      header.insert(header.end(), signature.begin(), signature.end());
      const Bytes frame = test::FrameBuilder()
                              .ethernet()
                              .ipv4({.source = {93, 184, 216, 34}, .destination = {8, 8, 4, 4}})
                              .udp({.sourcePort = 5072, .destinationPort = 5072})
                              .raw(header)
                              .ipv6({.source = source})
                              .udp({.destinationPort = 40001})
                              .build();
      auto params = test::MemoryRun();
      params.TunnelAYIYASanitizeIdentity = zero ? aisZero : aisNone;
      params.TunnelAYIYASanitizeSignature = zero ? assZero : assNone;
      Sanitizing sanitize(params);
      const auto out = sanitize(frame);
      ASSERT_NE(out, nullptr);
      const Bytes bytes = Of(*out);
      ASSERT_EQ(bytes.size(), frame.size());
      constexpr std::size_t kIdentityAt = 14 + 20 + 8 + 8;
      EXPECT_EQ(Bytes(bytes.begin() + kIdentityAt - 8, bytes.begin() + kIdentityAt),
                Bytes(frame.begin() + kIdentityAt - 8, frame.begin() + kIdentityAt));
      EXPECT_EQ(Bytes(bytes.begin() + kIdentityAt, bytes.begin() + static_cast<std::ptrdiff_t>(kIdentityAt + length)),
                zero ? Bytes(length, 0) : identity);
      const auto signatureAt = bytes.begin() + static_cast<std::ptrdiff_t>(kIdentityAt + length);
      EXPECT_EQ(Bytes(signatureAt, signatureAt + 20), zero ? Bytes(20, 0) : signature);
      EXPECT_FALSE(Contains(bytes, Bytes(source.begin(), source.end()))) << "the carried IPv6 source is replaced";
      EXPECT_EQ(test::FrameVerdict(bytes, test::CheckedSum::UDP), test::SumVerdict::Right) << "outer UDP";
      // The carried IPv6 packet, put behind an Ethernet header of its own for the verdict.
      const Bytes carried = test::packets::Join({Bytes(12, 0), {0x86, 0xDD}, Bytes(signatureAt + 20, bytes.end())});
      EXPECT_EQ(test::FrameVerdict(carried, test::CheckedSum::UDP), test::SumVerdict::Right) << "inner UDP";
    }
  }
}

}  // namespace
}  // namespace vvd
