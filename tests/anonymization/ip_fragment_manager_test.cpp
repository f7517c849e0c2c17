// Reassembly of fragmented IPv4 and IPv6 packets: completeness in and out of order, duplicates,
// gaps, sliced fragments, the rebuilt packet, pieces cut back out of it (also from a frame whose
// payload was cut, shrank or grew), frame check sequences, oversized packets and key reuse.
#include "anonymization/ip_fragment_manager.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "parser/frame_builder.h"
#include "parser/parse_master.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

using test::Bytes;

// 4711 is 0x1267, which is also the low half of the 32-bit identification 0x11267 carried by the
// IPv6 fragments further down, so the same key serves both address families.
constexpr std::uint16_t kId = 4711;

// Packed with the first octet in the top byte. It has to name the same address as the IPv4 source
// written into the frames by Fragment(), since the manager is handed the address separately.
tIPAddress Source() {
  tIPAddress address;
  address.initialize((192u << 24) | (2u << 8) | 7u);  // 192.0.2.7
  return address;
}

// The payload byte at a packet position: tells every position apart modulo 251.
std::uint8_t PayloadByte(std::int64_t position) { return static_cast<std::uint8_t>(position % 251); }

// Filled by position throughout the tests, so the order of the fields matters: {0, 16, true, 1,
// false, true} sets fcs, and a seventh value sets padTo. Offsets and lengths count bytes, not the
// 8-byte units of the IPv4 header.
struct FragmentSpec {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool more = false;
  std::uint64_t frameIndex = 1;
  bool dontFragment = false;
  bool fcs = false;
  // Smallest frame size to pad to; 0 leaves the frame at its natural size.
  std::size_t padTo = 0;
};

// An Ethernet/IPv4 fragment of a UDP packet whose payload bytes are PayloadByte(position).
std::unique_ptr<tRawFrame> Fragment(const FragmentSpec& spec, std::uint16_t id = kId) {
  Bytes payload;
  // The pattern runs on across fragments instead of restarting: the fragment at 1480 begins with
  // 1480 % 251 = 225. A piece copied to the wrong place or in the wrong order therefore shows up
  // as wrong bytes.
  for (std::int64_t i = 0; i < spec.length; ++i) payload.push_back(PayloadByte(spec.offset + i));
  test::FrameBuilder builder;
  builder.ethernet()
      .ipv4({.source = {192, 0, 2, 7},
             .identification = id,
             .dontFragment = spec.dontFragment,
             .moreFragments = spec.more,
             .fragmentOffset = static_cast<std::uint16_t>(spec.offset)})
      .raw(test::RawSpec{.bytes = payload, .ipProtocol = 17});
  if (spec.padTo != 0) builder.padTo(spec.padTo);
  if (spec.fcs) builder.fcs();
  test::TestFrameSpec frame;
  frame.frameIndex = spec.frameIndex;
  // One second per frame index, so a timestamp tells which frame it was taken from.
  frame.seconds = 1'700'000'000 + static_cast<std::int64_t>(spec.frameIndex);
  frame.bytes = builder.build();
  return test::MakeTestFrame(frame);
}

// A last fragment gets an empty set, so it is recognizable only by its offset above 0. Offset 0
// with an empty set is no fragment and makes the manager throw.
tIPFlagSet FlagsOf(const FragmentSpec& spec) { return spec.more ? tIPFlagSet{ipfMoreFragments} : tIPFlagSet{}; }

// Frames and the manager they were added to, in the order given.
struct Collected {
  tIPFragmentManager manager;
  // The manager's entries point at these frames, so they must stay alive while it is queried.
  // Holding them through unique_ptr keeps their addresses the same when the vector grows.
  std::vector<std::unique_ptr<tRawFrame>> frames;
  // The manager's answer to the last add: true while the packet still waits for fragments, false
  // once it is complete.
  bool lastAnswer = true;

  Collected& add(const FragmentSpec& spec, std::uint16_t id = kId) {
    frames.push_back(Fragment(spec, id));
    // Offset, length and flags go in as arguments next to the frame, which lets other tests claim
    // values that the frame does not bear out.
    lastAnswer = manager.AddPacketFragmentAndCheckComplete(Source(), id, *frames.back(), spec.offset, spec.length,
                                                           FlagsOf(spec));
    return *this;
  }
  // Meant for use after a fragment with this id was added; without one there is no entry to refer
  // to.
  const tFragmentedPacket& packet(std::uint16_t id = kId) const {
    const tFragmentedPacket* entry = manager.GetFragmentedPacketEntry(Source(), id);
    EXPECT_NE(entry, nullptr);
    return *entry;
  }
};

// What a parse of a frame finds of its first IPv4 layer.
struct IPv4View {
  explicit IPv4View(const tRawFrame& frame) {
    master.parseFrame(frame, tParseProcessMode::ppmUpToLayer3);
    // Parsers count from 1. The loop stops at the first IPv4 layer, and ip stays null if the frame
    // has none, which is why tests check it before use.
    for (std::int32_t i = 1; i <= master.ParserCount() && ip == nullptr; ++i) ip = master.getParserAs<tIPv4Parser>(i);
  }
  // Takes the frame that was parsed and runs from the end of the IPv4 header to the end of that
  // frame, so padding or a frame check sequence would be included.
  std::span<const std::uint8_t> payload(const tRawFrame& frame) const {
    const std::size_t start = ip->FrameOffset() + ip->IHL();
    return frame.Bytes().subspan(start);
  }
  tParseMaster master;
  const tIPv4Parser* ip = nullptr;
};

TEST(IPFragmentManager, CompleteInOrderAndOutOfOrder) {
  struct Case {
    const char* name;
    std::vector<FragmentSpec> fragments;
    bool outOfOrder;
  };
  // Both cases cover 1480 + 520 = 2000 bytes and differ in arrival order alone, so only the
  // out-of-order answer may change between them.
  const std::vector<Case> cases = {
      {"in order", {{0, 1480, true, 1}, {1480, 520, false, 2}}, false},
      {"reversed", {{1480, 520, false, 1}, {0, 1480, true, 2}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected collected;
    collected.add(c.fragments[0]);
    EXPECT_TRUE(collected.lastAnswer);
    EXPECT_FALSE(collected.manager.AllPacketFragmentsAvailable());
    collected.add(c.fragments[1]);
    EXPECT_FALSE(collected.lastAnswer);
    EXPECT_TRUE(collected.manager.AllPacketFragmentsAvailable());
    const tFragmentedPacket& packet = collected.packet();
    EXPECT_EQ(packet.ReassembledPayloadLength(), 2000);
    EXPECT_EQ(packet.MaximumIPPayloadLength(), 1480);
    EXPECT_TRUE(packet.LastFragmentSeen());
    EXPECT_EQ(packet.FragmentsAreOutOfOrder(), c.outOfOrder);
    // First means first added here: in the reversed case this is the frame at offset 1480, not the
    // one at offset 0.
    EXPECT_EQ(packet.TimestampOfFirstFrame(), collected.frames[0]->Timestamp());
    EXPECT_EQ(collected.manager.TimestampOfFirstFrame(), collected.frames[0]->Timestamp());
    EXPECT_EQ(packet.DictionaryKey(), "192.0.2.7-4711");
  }
}

TEST(IPFragmentManager, DuplicateOffsetIsIgnored) {
  Collected collected;
  // The second fragment has the same offset but another length, so the 1480 below proves that the
  // earlier one was kept and not overwritten or added to.
  collected.add({0, 1480, true, 1}).add({0, 1000, true, 2});
  EXPECT_EQ(collected.packet().ReassembledPayloadLength(), 1480);
  EXPECT_EQ(collected.packet().Fragments().at(0).Frame, collected.frames[0].get());
}

TEST(IPFragmentManager, AGapLeavesThePacketIncomplete) {
  Collected collected;
  // Bytes 1480 to 2959 are absent. Having seen the last fragment is not enough: the pieces must
  // also join up without a hole.
  collected.add({0, 1480, true, 1}).add({2960, 100, false, 2});
  EXPECT_TRUE(collected.lastAnswer);
  EXPECT_TRUE(collected.packet().LastFragmentSeen());
  EXPECT_FALSE(collected.manager.AllPacketFragmentsAvailable());
  EXPECT_EQ(collected.manager.GetReassembledFrame(Source(), kId), nullptr);
}

TEST(IPFragmentManager, ASlicedFragmentIsCompleteButNotRebuilt) {
  Collected collected;
  collected.add({0, 1480, true, 1});
  // The middle fragment captured 100 bytes short.
  auto whole = Fragment({1480, 1480, true, 2});
  // Copies the first 1414 of 1514 bytes. The length handed to the manager below stays 1480, and
  // completeness goes by that length, so the packet can complete although its data cannot be
  // rebuilt.
  auto sliced = std::make_unique<tRawFrame>(*whole, 0, whole->FrameSize() - 100);
  collected.manager.AddPacketFragmentAndCheckComplete(Source(), kId, *sliced, 1480, 1480, {ipfMoreFragments});
  collected.frames.push_back(std::move(sliced));
  collected.add({2960, 40, false, 3});
  EXPECT_FALSE(collected.lastAnswer);
  EXPECT_TRUE(collected.packet().HasSlicedFragments());
  EXPECT_EQ(collected.manager.GetReassembledFrame(Source(), kId), nullptr);
}

TEST(IPFragmentManager, NonFragmentsAreRefused) {
  tIPFragmentManager manager;
  // Offset 0 without a more-fragments flag describes a whole packet. The second call below has the
  // flag but a negative offset, and the final count shows that a refused call leaves no entry
  // behind.
  const auto frame = Fragment({0, 100, false, 1});
  EXPECT_THROW(manager.AddPacketFragmentAndCheckComplete(Source(), kId, *frame, 0, 100, {}), InvalidArgumentError);
  EXPECT_THROW(manager.AddPacketFragmentAndCheckComplete(Source(), kId, *frame, -8, 100, {ipfMoreFragments}),
               InvalidArgumentError);
  EXPECT_EQ(manager.count(), 0u);
}

TEST(IPFragmentManager, IdentificationsSharingTheirLow16BitsShareOneKey) {
  tIPAddress v6;
  v6.setValueFromString("2001:db8::1", 0);
  tIPFragmentManager manager;
  const auto frame = Fragment({0, 8, true, 1});
  manager.AddPacketFragmentAndCheckComplete(v6, static_cast<std::uint16_t>(7), *frame, 0, 8, {ipfMoreFragments});
  // 65543 is 65536 + 7, so the cast yields 7 and this call continues the entry of the one before.
  // It ends the packet at 16 bytes, so the missing rebuild further down is not due to a gap.
  manager.AddPacketFragmentAndCheckComplete(v6, static_cast<std::uint16_t>(65543), *frame, 8, 8, {});
  EXPECT_EQ(manager.count(), 1u);
  EXPECT_EQ(tIPFragmentManager::DictionaryKey(v6, 7), "2001:db8::1-7");
  // An IPv4 source of other bytes is another packet.
  manager.AddPacketFragmentAndCheckComplete(Source(), 7, *frame, 0, 8, {ipfMoreFragments});
  EXPECT_EQ(manager.count(), 2u);
  // The frames hold no IPv6 fragment header: nothing to rebuild the IPv6 packet from.
  EXPECT_EQ(manager.GetReassembledFrame(v6, 7), nullptr);
}

TEST(IPFragmentManager, RebuiltPacketAndPiecesCutBackOut) {
  Collected collected;
  // The fifth value sets don't-fragment on the first fragment, so that the rebuilt header can be
  // seen to have dropped it.
  collected.add({0, 1480, true, 1, true}).add({1480, 520, false, 2});
  const auto rebuilt = collected.manager.GetReassembledFrame(Source(), kId);
  ASSERT_NE(rebuilt, nullptr);
  // One link header, one IPv4 header and the joined data: the second fragment's own headers are
  // not carried over.
  EXPECT_EQ(rebuilt->FrameSize(), 14u + 20u + 2000u);
  EXPECT_EQ(rebuilt->WireSize(), rebuilt->FrameSize());
  EXPECT_EQ(rebuilt->Timestamp(), collected.frames[0]->Timestamp());
  EXPECT_EQ(rebuilt->FileFrameID(), 1u);
  {
    IPv4View view(*rebuilt);
    ASSERT_NE(view.ip, nullptr);
    EXPECT_EQ(view.ip->TotalLength(), 2020);
    EXPECT_FALSE(view.ip->IsFragment());
    EXPECT_FALSE(view.ip->Flags().contains(ipfDontFragment));
    EXPECT_EQ(test::FrameVerdict(rebuilt->Bytes(), test::CheckedSum::IPv4Header), test::SumVerdict::Right)
        << "a header checksum that verifies";
    const auto payload = view.payload(*rebuilt);
    ASSERT_EQ(payload.size(), 2000u);
    for (std::size_t i = 0; i < payload.size(); ++i) ASSERT_EQ(payload[i], PayloadByte(static_cast<std::int64_t>(i)));
    // Link header as in the first fragment.
    EXPECT_TRUE(std::equal(rebuilt->Bytes().begin(), rebuilt->Bytes().begin() + 14, collected.frames[0]->Bytes().begin()));
  }
  struct Piece {
    std::int64_t offset;
    std::size_t length;
    bool more;
  };
  // A piece reaches to the limit of 1480 or to the end of the data, whichever comes first. The one
  // at 0 ends at 1480 of 2000, so more follows; the one at 1480 holds the remaining 520 and ends
  // the packet.
  for (const Piece& expected : {Piece{0, 1480, true}, Piece{1480, 520, false}}) {
    SCOPED_TRACE(expected.offset);
    // Each piece gets the time of its own original frame from the caller; the rebuilt frame knows
    // just the first fragment's.
    const tFrameTimeStamp stamp = collected.frames[expected.offset == 0 ? 0 : 1]->Timestamp();
    const auto piece = tIPFragmentManager::GetFragmentFromPacket(*rebuilt, expected.offset, 1480, stamp, {});
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->Timestamp(), stamp);
    EXPECT_EQ(piece->WireSize(), piece->FrameSize());
    IPv4View view(*piece);
    ASSERT_NE(view.ip, nullptr);
    EXPECT_EQ(view.ip->IPPayloadLength(), expected.length);
    EXPECT_EQ(view.ip->Offset(), expected.offset);
    EXPECT_EQ(view.ip->Flags().contains(ipfMoreFragments), expected.more);
    EXPECT_FALSE(view.ip->Flags().contains(ipfDontFragment));
    EXPECT_EQ(view.ip->Identification(), kId);
    EXPECT_EQ(test::FrameVerdict(piece->Bytes(), test::CheckedSum::IPv4Header), test::SumVerdict::Right);
    // The piece is the original fragment again, apart from don't-fragment and the checksum.
    const auto& original = *collected.frames[expected.offset == 0 ? 0 : 1];
    ASSERT_EQ(piece->FrameSize(), original.FrameSize());
    IPv4View originalView(original);
    EXPECT_TRUE(std::ranges::equal(view.payload(*piece), originalView.payload(original)));
  }
}

TEST(IPFragmentManager, TheLastPieceOfAnEvenPacketHasNoMoreFragmentsFlag) {
  Collected collected;
  // 2960 bytes are exactly two full pieces, so the last one is no shorter than the limit. The flag
  // has to follow from where the piece ends (1480 + 1480 = 2960), not from its size.
  collected.add({0, 1480, true, 1}).add({1480, 1480, false, 2});
  const auto rebuilt = collected.manager.GetReassembledFrame(Source(), kId);
  ASSERT_NE(rebuilt, nullptr);
  const auto last = tIPFragmentManager::GetFragmentFromPacket(*rebuilt, 1480, 1480, rebuilt->Timestamp(), {});
  ASSERT_NE(last, nullptr);
  IPv4View view(*last);
  EXPECT_EQ(view.ip->IPPayloadLength(), 1480u);
  EXPECT_FALSE(view.ip->Flags().contains(ipfMoreFragments));
}

TEST(IPFragmentManager, RebuildTakesEachFragmentsLengthNotItsTrailer) {
  // A short last fragment padded to the Ethernet minimum, and a frame check sequence on the first.
  Collected collected;
  // The second frame has 14 + 20 + 4 = 38 bytes of its own and 22 of padding. If trailers were
  // copied along, check sequence bytes would land at position 16 and padding after the data, and
  // the total length would not be 20 + 16 + 4 = 40.
  collected.add({0, 16, true, 1, false, true}).add({16, 4, false, 2, false, false, 60});
  const auto rebuilt = collected.manager.GetReassembledFrame(Source(), kId);
  ASSERT_NE(rebuilt, nullptr);
  IPv4View view(*rebuilt);
  EXPECT_EQ(view.ip->TotalLength(), 40);
  const auto payload = view.payload(*rebuilt);
  ASSERT_EQ(payload.size(), 20u);
  for (std::size_t i = 0; i < payload.size(); ++i) EXPECT_EQ(payload[i], PayloadByte(static_cast<std::int64_t>(i)));
}

TEST(IPFragmentManager, AFrameHoldingLessThanItsLengthIsNotRebuilt) {
  Collected collected;
  collected.add({0, 16, true, 1});
  // The caller claims 24 bytes where the frame holds 16.
  auto frame = Fragment({16, 16, false, 2});
  // By the claimed lengths the packet is complete at 40 bytes. The shortfall shows when the data
  // is to be copied, and then the answer is null.
  collected.manager.AddPacketFragmentAndCheckComplete(Source(), kId, *frame, 16, 24, {});
  collected.frames.push_back(std::move(frame));
  EXPECT_TRUE(collected.manager.AllPacketFragmentsAvailable());
  EXPECT_EQ(collected.manager.GetReassembledFrame(Source(), kId), nullptr);
}

TEST(IPFragmentManager, NoRebuildBeyondTheLargestIPv4Packet) {
  Collected collected;
  std::uint64_t index = 1;
  std::int64_t offset = 0;
  // Adds 44 fragments and leaves offset at 65,120, which still fits the 16-bit field of the frame
  // builder. With the final 1480 bytes and a 20-byte header the packet would need 66,620 bytes,
  // more than the 65,535 a total length can state.
  for (; offset + 1480 <= 65'520; offset += 1480) collected.add({offset, 1480, true, index++});
  collected.add({offset, 1480, false, index});  // ends at 66,600 bytes of payload
  EXPECT_TRUE(collected.manager.AllPacketFragmentsAvailable());
  EXPECT_EQ(collected.manager.GetReassembledFrame(Source(), kId), nullptr);
}

TEST(IPFragmentManager, PiecesOfACutOrShrunkPayload) {
  Collected collected;
  collected.add({0, 1480, true, 1}).add({1480, 520, false, 2});
  const auto rebuilt = collected.manager.GetReassembledFrame(Source(), kId);
  ASSERT_NE(rebuilt, nullptr);

  // The payload cut after the headers (total length unchanged): pieces hold what is there and
  // their wire size says how long they were.
  const auto cut = std::make_unique<tRawFrame>(*rebuilt, 0, 14 + 20 + 100);
  const auto first = tIPFragmentManager::GetFragmentFromPacket(*cut, 0, 1480, cut->Timestamp(), {});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->FrameSize(), 14u + 20u + 100u);
  EXPECT_EQ(first->WireSize(), 14u + 20u + 1480u);
  const auto second = tIPFragmentManager::GetFragmentFromPacket(*cut, 1480, 1480, cut->Timestamp(), {});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->FrameSize(), 14u + 20u);
  EXPECT_EQ(second->WireSize(), 14u + 20u + 520u);

  // A payload that shrank to 1000 bytes: the piece at 1480 is dropped, not a failure.
  Bytes bytes(rebuilt->Bytes().begin(), rebuilt->Bytes().begin() + 14 + 20 + 1000);
  // Here the header is rewritten to match: 1020 is 0x03FC, stored high byte first. That makes 1480
  // lie past the end of the packet itself, unlike in the cut frame above, where it was merely not
  // captured.
  bytes[14 + 2] = static_cast<std::uint8_t>(1020 >> 8);
  bytes[14 + 3] = static_cast<std::uint8_t>(1020 & 0xFF);
  const auto shrunk = test::MakeTestFrame({.bytes = bytes});
  EXPECT_NE(tIPFragmentManager::GetFragmentFromPacket(*shrunk, 0, 1480, shrunk->Timestamp(), {}), nullptr);
  EXPECT_EQ(tIPFragmentManager::GetFragmentFromPacket(*shrunk, 1480, 1480, shrunk->Timestamp(), {}), nullptr);
  // No IPv4 layer at all.
  const auto other = test::MakeTestFrame({.bytes = Bytes(60, 0)});
  EXPECT_EQ(tIPFragmentManager::GetFragmentFromPacket(*other, 0, 1480, other->Timestamp(), {}), nullptr);
}

// An Ethernet/IPv6 fragment (fragment header directly behind the IPv6 header) of a UDP packet
// whose data bytes are PayloadByte(position).
std::unique_ptr<tRawFrame> IPv6Fragment(std::int64_t offset, std::int64_t length, bool more, std::uint64_t frameIndex) {
  // The fragment header holds the offset in units of 8 in its upper 13 bits, so a byte offset
  // divisible by 8 can be stored as it is, leaving the low bits free. For 1448 (0x05A8) with more
  // to follow the bytes are 0x05 and 0xA9.
  Bytes bytes = {17, 0, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>((offset & 0xF8) | (more ? 1 : 0)),
                 0x00, 0x01, 0x12, 0x67};  // identification 0x11267: 4711 in its low 16 bits
  for (std::int64_t i = 0; i < length; ++i) bytes.push_back(PayloadByte(offset + i));
  test::FrameBuilder builder;
  builder.ethernet().ipv6().raw(test::RawSpec{.bytes = bytes, .ipProtocol = 44});
  return test::MakeTestFrame(
      {.frameIndex = frameIndex, .seconds = 1'700'000'000 + static_cast<std::int64_t>(frameIndex), .bytes = builder.build()});
}

TEST(IPFragmentManager, IPv6PacketRebuiltAndCutBackIntoItsPieces) {
  tIPAddress source;
  source.setValueFromString("2001:db8::1", 0);
  struct Piece {
    std::int64_t offset, length;
    bool more;
  };
  const Piece pieces[] = {{0, 1448, true}, {1448, 1448, true}, {2896, 60, false}};
  tIPFragmentManager manager;
  std::vector<std::unique_ptr<tRawFrame>> frames;
  // This order fixes the indexes used below: frames[0] is the last fragment, frames[1] the one at
  // offset 0 and frames[2] the middle one.
  for (const Piece& piece : {pieces[2], pieces[0], pieces[1]}) {  // out of order
    frames.push_back(IPv6Fragment(piece.offset, piece.length, piece.more, frames.size() + 1));
    // The last fragment is announced with ipfLastFragment here, where the IPv4 tests pass an empty
    // set; the manager completes the packet either way.
    manager.AddPacketFragmentAndCheckComplete(source, kId, *frames.back(), piece.offset, piece.length,
                                              piece.more ? tIPFlagSet{ipfMoreFragments} : tIPFlagSet{ipfLastFragment});
  }
  ASSERT_TRUE(manager.AllPacketFragmentsAvailable());
  const auto rebuilt = manager.GetReassembledFrame(source, kId);
  ASSERT_NE(rebuilt, nullptr);
  const Bytes whole(rebuilt->Bytes().begin(), rebuilt->Bytes().end());
  // The 8-byte fragment headers are gone: Ethernet, the fixed IPv6 header and 1448 + 1448 + 60
  // bytes of data remain.
  ASSERT_EQ(whole.size(), 14u + 40u + 2956u);
  EXPECT_EQ(whole.at(14 + 4) << 8 | whole.at(14 + 5), 2956) << "payload length of all the data";
  EXPECT_EQ(whole.at(14 + 6), 17) << "the fragment header's next header";
  for (std::size_t i = 0; i < 2956; ++i) ASSERT_EQ(whole[54 + i], PayloadByte(static_cast<std::int64_t>(i)));
  // The rebuilt frame takes the time of the fragment at offset 0, although that one was added
  // second.
  EXPECT_EQ(rebuilt->Timestamp(), frames[1]->Timestamp()) << "the first fragment's";

  // Cut back unchanged: every piece is its fragment again, byte for byte.
  for (const auto& frame : frames) {
    const Bytes original(frame->Bytes().begin(), frame->Bytes().end());
    // 62 is 14 + 40 + 8, the headers of a fragment up to its data. Byte 57 is the low byte of the
    // offset field, whose lowest bit says that more follows.
    const std::int64_t length = static_cast<std::int64_t>(original.size()) - 62;
    const bool last = (original.at(57) & 1) == 0;
    // No offset or time is passed: both come from the original frame, as does the full 32-bit
    // identification, which the rebuilt packet no longer carries.
    const auto piece = tIPFragmentManager::GetIPv6FragmentFromPacket(*rebuilt, *frame, length, last);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(Bytes(piece->Bytes().begin(), piece->Bytes().end()), original);
    EXPECT_EQ(piece->Timestamp(), frame->Timestamp());
  }

  // Data shrunk to 1,000 bytes: the pieces past them are dropped, the first holds what is left
  // and says no more follows. Data grown by 8 bytes: the last piece takes them.
  for (const std::int64_t size : {std::int64_t{1000}, std::int64_t{2964}}) {
    SCOPED_TRACE(size);
    Bytes changed(whole.begin(), whole.begin() + 54);
    for (std::int64_t i = 0; i < size; ++i) changed.push_back(PayloadByte(i));
    // The payload length must follow the new size, high byte first: 1000 becomes 0x03 0xE8 and
    // 2964 becomes 0x0B 0x94.
    changed[14 + 4] = static_cast<std::uint8_t>(size >> 8);
    changed[14 + 5] = static_cast<std::uint8_t>(size);
    const auto packet = test::MakeTestFrame({.bytes = changed});
    const auto first = tIPFragmentManager::GetIPv6FragmentFromPacket(*packet, *frames[1], 1448, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FrameSize(), 62u + static_cast<std::size_t>(std::min<std::int64_t>(size, 1448)));
    // The call says this is not the last piece, but with 1000 bytes the data ends inside it, so
    // the bit is cleared all the same. With 2964 bytes it stays set.
    EXPECT_EQ(first->Bytes()[57] & 1, size > 1448 ? 1 : 0);
    const auto last = tIPFragmentManager::GetIPv6FragmentFromPacket(*packet, *frames[0], 60, true);
    if (size < 2896) {
      EXPECT_EQ(last, nullptr);
    } else {
      ASSERT_NE(last, nullptr);
      // With 2964 bytes the piece at 2896 holds 68 instead of the 60 asked for: being the last, it
      // takes the rest, so nothing is lost.
      EXPECT_EQ(last->FrameSize(), 62u + static_cast<std::size_t>(size - 2896));
      EXPECT_EQ(last->Bytes()[57] & 1, 0);
    }
  }
}

TEST(IPFragmentManager, ARetiredKeyStartsANewPacket) {
  Collected collected;
  collected.add({0, 16, true, 1}).add({16, 8, false, 2});
  ASSERT_TRUE(collected.manager.AllPacketFragmentsAvailable());
  // Drops the entry, so that a later fragment with the same source and identification is not taken
  // for a part of the old packet.
  collected.manager.RetirePacket(Source(), kId);
  EXPECT_FALSE(collected.manager.FragmentedPacketExists(Source(), kId));
  // The identification comes round again with other data.
  collected.add({0, 32, true, 3});
  EXPECT_TRUE(collected.lastAnswer);
  EXPECT_EQ(collected.packet().ReassembledPayloadLength(), 32);
  EXPECT_EQ(collected.manager.GetMaximumIPPayloadLength(Source(), kId), 32);
  EXPECT_FALSE(collected.manager.AllPacketFragmentsAvailable());
  // Retiring an incomplete packet no longer holds the others back.
  collected.manager.RetirePacket(Source(), kId);
  // No packet is left at this point, and a manager without entries reports everything as
  // available.
  EXPECT_TRUE(collected.manager.AllPacketFragmentsAvailable());
}

}  // namespace
}  // namespace vvd
