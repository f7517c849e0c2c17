// The tunnel assemblers: AYIYA, GRE, GTPv1 and VXLAN headers from their fields, the lengths that
// are refused, the GRE checksum and the GTPv1 length after a change inside, and tunnelled frames
// (also through layers without an assembler: ERSPAN, Geneve) rebuilt byte for byte.
#include "assembly/tunnel_assemblers.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/frame_rebuilder.h"
#include "base/errors.h"
#include "loader/raw_frame.h"
#include "assembler_test_support.h"
#include "parser/frame_builder.h"
#include "parser/parser_test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::Assembled;
using test::MakeFrame;
using test::ToBytes;
using test::Word;
using test::FrameBuilder;
using test::FromHex;
using test::Hex;

struct Rebuild {
  explicit Rebuild(const Bytes& bytes) : frame(MakeFrame(bytes)), master(*frame, ppmParseAll) {
    rebuilder.prepare(master);
  }
  tRebuildLayer& layer(tProtocolKind kind) {
    for (tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == kind) return l;
    throw std::runtime_error("no such layer");
  }
  bool has(tProtocolKind kind) const {
    for (const tRebuildLayer& l : rebuilder.Layers())
      if (l.Kind == kind) return true;
    return false;
  }
  std::unique_ptr<tRawFrame> frame;
  tParseMaster master;
  tFrameRebuilder rebuilder;
};

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Headers from fields

TEST(AyiyaAssembler, IdentitySignatureAndMethodsInTheFirstThreeBytes) {
  tAyiyaAssembler a;
  a.setIdentity(Bytes(16, 0xA1));
  a.setIDType(aitInteger);
  a.setSignature(Bytes(20, 0x5B));
  a.setHashMethod(ahmSHA1);
  a.setAuthMethod(aamSharedSecret);
  a.setOpCode(aocForward);
  a.setNextHeader(41);
  a.setEpochTime(0x01020304);
  const Bytes out = Assembled(a);
  ASSERT_EQ(out.size(), 44u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Hex({0x41, 0x52, 0x11, 41, 1, 2, 3, 4}));
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 24), Bytes(16, 0xA1));
  EXPECT_EQ(Bytes(out.begin() + 24, out.end()), Bytes(20, 0x5B));

  // Without authentication the high nibble of byte 2 is zero whatever the signature.
  a.setAuthMethod(aamNoAuth);
  EXPECT_EQ(Assembled(a)[2], 0x01);
}

TEST(AyiyaAssembler, LengthsTheHeaderCannotAnnounceAreRefused) {
  tAyiyaAssembler a;
  EXPECT_EQ(ErrorOf([&] { (void)a.DetermineAssemblySize(); }),
            "Error: AYIYA header without identity (tAyiyaAssembler.DetermineAssemblySize)");
  a.setIdentity(Bytes(4, 1));
  for (const std::size_t length : {0u, 10u, 384u, 65536u}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ErrorOf([&] { a.setIdentity(Bytes(length, 2)); }),
              "Error: AYIYA identity length " + std::to_string(length) +
                  " is not a power of two from 1 to 32768 (tAyiyaAssembler.setIdentity)");
  }
  EXPECT_EQ(ErrorOf([&] { a.setSignature(Bytes(6, 3)); }),
            "Error: AYIYA signature length 6 is not a multiple of 4 from 0 to 60 (tAyiyaAssembler.setSignature)");
  EXPECT_EQ(ErrorOf([&] { a.setSignature(Bytes(64, 3)); }),
            "Error: AYIYA signature length 64 is not a multiple of 4 from 0 to 60 (tAyiyaAssembler.setSignature)");
  // Nothing changed.
  EXPECT_EQ(a.IDLength(), 4u);
  EXPECT_EQ(Bytes(a.Identity().begin(), a.Identity().end()), Bytes(4, 1));
  EXPECT_EQ(a.SignatureLength(), 0);
  EXPECT_EQ(Assembled(a)[0], 0x20);
}

// Every length the nibble can announce, 1 to 32,768 bytes, is written with its exponent and
// followed by the identity's bytes; a long identity set after a short one and back again.
TEST(AyiyaAssembler, IdentitiesOfEveryAnnouncedLength) {
  tAyiyaAssembler a;
  a.setSignature(Bytes(4, 0x5B));
  for (const unsigned code : {0u, 7u, 8u, 9u, 15u, 3u}) {
    SCOPED_TRACE(code);
    Bytes identity(std::size_t{1} << code, static_cast<std::uint8_t>(code));
    identity.back() = 0xEE;
    a.setIdentity(identity);
    EXPECT_EQ(a.IDLength(), identity.size());
    const Bytes out = Assembled(a);
    ASSERT_EQ(out.size(), 8 + identity.size() + 4);
    EXPECT_EQ(out[0], code << 4);
    EXPECT_EQ(Bytes(out.begin() + 8, out.end() - 4), identity);
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0x5B));
  }
}

TEST(GREAssembler, ChecksumAndKeyMakeTwelveBytes) {
  tGREAssembler a;
  a.setCheckSumPresent(true);
  a.setKeyPresent(true);
  a.setChecksum(0xBEEF);
  a.setKey(0x01020304);
  a.setProtocolType(0x0800);
  EXPECT_EQ(Assembled(a), FromHex("a0000800" "beef0000" "01020304"));
  // Every flag, recursion control, flag bits and version in the first word.
  tGREAssembler b;
  b.setRoutingPresent(true);
  b.setSequencePresent(true);
  b.setStrictSourceRoute(true);
  b.setRecursionControl(5);
  b.setFlags(0x15);
  b.setVersionNumber(1);
  b.setSequence(7);
  b.setProtocolType(0x880B);
  EXPECT_EQ(Assembled(b), FromHex("5da9880b" "00000007"));
}

TEST(GREAssembler, AComputedChecksumCoversHeaderAndPayload) {
  tGREAssembler a;
  a.setCheckSumPresent(true);
  a.setProtocolType(0x0800);
  a.setKeepChecksum(false);
  const Bytes payload = Hex({0x45, 0x00, 0x00, 0x14, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0, 0, 1, 2, 3});
  a.setPayload(payload);
  const Bytes out = Assembled(a);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(test::InternetChecksum(test::Join(out, payload)), 0);
  // Force-bad writes one more.
  a.setForceBadChecksum(true);
  const Bytes bad = Assembled(a);
  EXPECT_EQ(Word(bad, 4), static_cast<std::uint16_t>(Word(out, 4) + 1));
}

TEST(GTPv1Assembler, OptionalWordFollowsTheFlags) {
  tGTPv1Assembler a;
  a.setVersion(1);
  a.setMessageType(255);
  a.setTotalLength(0x40);
  a.setTEID(0xA1B2C3D4);
  EXPECT_EQ(Assembled(a), FromHex("30ff0040a1b2c3d4"));
  a.setSequenceNo(0x1234);
  EXPECT_EQ(a.Flags(), TGTPFlagSet{gtpSequencePresent});
  EXPECT_EQ(Assembled(a), FromHex("32ff0040a1b2c3d4" "12340000"));
  a.setSequenceNo(0);
  EXPECT_TRUE(a.Flags().empty());
  EXPECT_EQ(Assembled(a).size(), 8u);
  a.setNPDUNumber(9);
  a.setNextExtHdr(0x85);
  EXPECT_EQ(Assembled(a), FromHex("35ff0040a1b2c3d4" "00000985"));
  // The reserved flag alone announces no optional word (a reader would take its 4 bytes for
  // the packet inside).
  tGTPv1Assembler r;
  r.setVersion(1);
  r.setProtocolType(gtpptGTP0);
  r.setFlags({gtpReserved});
  EXPECT_EQ(Assembled(r), FromHex("2800000000000000"));
}

TEST(VXLANAssembler, IdentifierInBytesFourToSix) {
  tVXLANAssembler a;
  a.setVXLANIDPresent(true);
  a.setNetworkIndicator(5000);
  EXPECT_EQ(Assembled(a), FromHex("08000000" "00138800"));
  a.setVXLANIDPresent(false);
  a.setNetworkIndicator(0x1FFFFFF);  // cut to 24 bits
  a.setReservedFlags(0x88);          // the identifier flag follows VXLANIDPresent alone
  a.setReserved1(0xABCDEF);
  a.setReserved2(0x42);
  EXPECT_EQ(Assembled(a), FromHex("80abcdef" "ffffff42"));
}

// ---------------------------------------------------------------------------------------------
// Tunnelled frames

Bytes GREHeader(std::uint16_t flags, std::uint16_t protocol, const Bytes& optional) {
  return test::Join(Hex({flags >> 8, flags & 0xFF, protocol >> 8, protocol & 0xFF}), optional);
}

Bytes GTPHeader(std::uint8_t flags, std::uint16_t length, const Bytes& optional) {
  return test::Join(Hex({flags, 0xFF, length >> 8, length & 0xFF, 0, 0, 0x10, 0x01}), optional);
}

struct FrameCase {
  const char* what;
  Bytes bytes;
  std::vector<tProtocolKind> written;  // kinds that must have been written by their assembler
  std::vector<tProtocolKind> copied;   // kinds that must be in the frame without an assembler
};

std::vector<FrameCase> TunnelFrames() {
  const Bytes inner = FrameBuilder().ipv4({.source = {10, 0, 0, 1}}).udp({.destinationPort = 40001}).payload(9, 0x77).build();
  const Bytes innerEthernet = FrameBuilder().ethernet().ipv4({}).udp({.destinationPort = 40001}).payload(5, 1).build();
  std::vector<FrameCase> cases;
  cases.push_back({"GRE with checksum, routing offset and key",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .raw({.bytes = GREHeader(0xA000, 0x0800, Hex({0x12, 0x34, 0x00, 0x07, 1, 2, 3, 4})), .ipProtocol = 47})
                       .payload(inner)
                       .build(),
                   {pkGRE},
                   {}});
  cases.push_back({"GRE with sequence carrying ERSPAN type II",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .raw({.bytes = GREHeader(0x1000, 0x88BE, Hex({0, 0, 0, 5})), .ipProtocol = 47})
                       .raw(Hex({0x10, 0x00, 0x20, 0x64, 0, 0, 0, 3}))
                       .payload(innerEthernet)
                       .build(),
                   {pkGRE},
                   {pkERSPAN}});
  cases.push_back({"GTPv1 with a sequence number",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .udp({.sourcePort = 2152, .destinationPort = 2152})
                       .raw(GTPHeader(0x32, static_cast<std::uint16_t>(4 + inner.size()), Hex({0xAB, 0xCD, 0, 0})))
                       .payload(inner)
                       .build(),
                   {pkGTPv1},
                   {}});
  cases.push_back({"GTPv1 with E and PN whose sequence bytes are not zero",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .udp({.sourcePort = 2152, .destinationPort = 16488})
                       .raw(GTPHeader(0x35, static_cast<std::uint16_t>(4 + inner.size()), Hex({0x45, 0x00, 0x00, 0x3C})))
                       .payload(inner)
                       .build(),
                   {pkGTPv1},
                   {}});
  cases.push_back({"VXLAN with reserved bits set",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .udp({.destinationPort = 4789})
                       .raw(Hex({0x08, 0x01, 0x02, 0x03, 0x00, 0x13, 0x88, 0x7F}))
                       .payload(innerEthernet)
                       .build(),
                   {pkVXLAN},
                   {}});
  cases.push_back({"Geneve with an option",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .udp({.destinationPort = 6081})
                       .raw(Hex({0x01, 0x00, 0x65, 0x58, 0x00, 0x00, 0x64, 0x00, 0x01, 0x02, 0x80, 0x00}))
                       .payload(innerEthernet)
                       .build(),
                   {},
                   {pkGeneve}});
  cases.push_back({"AYIYA with identity and signature",
                   FrameBuilder()
                       .ethernet()
                       .ipv4({})
                       .udp({.destinationPort = 5072})
                       .raw(test::Join(Hex({0x41, 0x52, 0x11, 4, 0x5F, 0, 0, 1}), Bytes(36, 0xC3)))
                       .payload(inner)
                       .build(),
                   {pkAYIYA},
                   {}});
  return cases;
}

TEST(TunnelFrames, UnchangedFramesComeBackByteForByte) {
  for (const FrameCase& c : TunnelFrames()) {
    SCOPED_TRACE(c.what);
    Rebuild r(c.bytes);
    for (const tProtocolKind kind : c.written) {
      ASSERT_TRUE(r.has(kind));
      EXPECT_NE(r.layer(kind).Assembler, nullptr);
    }
    for (const tProtocolKind kind : c.copied) {
      ASSERT_TRUE(r.has(kind));
      EXPECT_EQ(r.layer(kind).Assembler, nullptr);
    }
    EXPECT_EQ(ToBytes(r.rebuilder.build()), c.bytes);
  }
}

TEST(TunnelFrames, GREChecksumIsRightAfterThePayloadChanged) {
  const Bytes inner = FrameBuilder().ipv4({}).udp({.destinationPort = 40001}).payload(30, 0x10).build();
  const Bytes frame = FrameBuilder()
                          .ethernet()
                          .ipv4({})
                          .raw({.bytes = GREHeader(0xA000, 0x0800, Hex({0, 0, 0, 0, 0, 0, 0, 9})), .ipProtocol = 47})
                          .payload(inner)
                          .build();
  Rebuild r(frame);
  auto& gre = AssemblerAs<pkGRE>(*r.layer(pkGRE).Assembler);
  EXPECT_TRUE(gre.KeepChecksum());
  gre.setKeepChecksum(false);
  const Bytes payload(11, 0x99);
  r.rebuilder.setPayload(payload);
  const Bytes out = ToBytes(r.rebuilder.build());
  const std::size_t greAt = 14 + 20;
  const Bytes carried(out.begin() + static_cast<std::ptrdiff_t>(greAt), out.end());
  EXPECT_EQ(test::InternetChecksum(carried), 0);
  EXPECT_EQ(Word(out, 16), out.size() - 14);  // the outer IPv4 length followed
}

TEST(TunnelFrames, GTPLengthFollowsTheInnerSizeAndItsOwnOptionalWord) {
  const Bytes inner = FrameBuilder().ipv4({}).udp({.destinationPort = 40001}).payload(40, 0x20).build();
  const Bytes frame = FrameBuilder()
                          .ethernet()
                          .ipv4({})
                          .udp({.sourcePort = 2152, .destinationPort = 2152})
                          .raw(GTPHeader(0x32, static_cast<std::uint16_t>(4 + inner.size()), Hex({0, 7, 0, 0})))
                          .payload(inner)
                          .build();
  Rebuild r(frame);
  ASSERT_TRUE(r.has(pkGTPv1));
  auto& gtp = AssemblerAs<pkGTPv1>(*r.layer(pkGTPv1).Assembler);
  gtp.setSequenceNo(0);  // no optional word any more
  const Bytes payload(10, 0x33);
  r.rebuilder.setPayload(payload);
  const Bytes out = ToBytes(r.rebuilder.build());
  const std::size_t gtpAt = 14 + 20 + 8;
  const std::size_t innerBytes = out.size() - gtpAt - 8;
  ASSERT_EQ(out.size(), frame.size() - 4 - (40 - 10));
  EXPECT_EQ(out[gtpAt], 0x30);
  EXPECT_EQ(Word(out, gtpAt + 2), innerBytes);
  EXPECT_EQ(Word(out, 16), out.size() - 14);
  // A length the caller set stays.
  Rebuild own(frame);
  AssemblerAs<pkGTPv1>(*own.layer(pkGTPv1).Assembler).setTotalLength(3);
  own.rebuilder.setPayload(payload);
  EXPECT_EQ(Word(ToBytes(own.rebuilder.build()), gtpAt + 2), 3);
}

// Identities of 256 bytes and more (exponent 8 to 15) come back byte for byte; one that runs
// past the captured bytes is refused by the parser, and its bytes are copied as they were.
TEST(TunnelFrames, AyiyaWithLargeIdentities) {
  const Bytes inner = FrameBuilder().ipv6().udp({.destinationPort = 40001}).payload(4, 0).build();
  const auto frameWith = [&](unsigned code, std::size_t identity) {
    Bytes bytes(identity, 0x3C);
    if (!bytes.empty()) bytes.back() = 0xC3;
    return FrameBuilder()
        .ethernet()
        .ipv4({})
        .udp({.destinationPort = 5072})
        .raw(test::Join(test::Join(Hex({static_cast<int>(code << 4 | 2), 0x52, 0x11, 41, 0, 0, 0, 1}), bytes), Bytes(20, 0x5B)))
        .payload(inner)
        .build();
  };
  for (const unsigned code : {8u, 9u, 15u}) {
    SCOPED_TRACE(code);
    const Bytes frame = frameWith(code, std::size_t{1} << code);
    Rebuild r(frame);
    ASSERT_TRUE(r.has(pkAYIYA));
    ASSERT_TRUE(r.has(pkIPv6));
    EXPECT_EQ(AssemblerAs<pkAYIYA>(*r.layer(pkAYIYA).Assembler).IDLength(), 1u << code);
    EXPECT_EQ(ToBytes(r.rebuilder.build()), frame);
  }
  const Bytes cut = frameWith(9, 300);
  Rebuild r(cut);
  EXPECT_FALSE(r.has(pkAYIYA));
  EXPECT_EQ(ToBytes(r.rebuilder.build()), cut);
}

}  // namespace
}  // namespace vvd
