/*
 * Checks the TCP value types: header flags and their set form, sequence numbers that count their
 * wraps, the window scale option and the state kept per flow direction. A sequence number is a
 * signed wrap count plus a 32-bit value, which lets sums, differences and comparisons go past 2^32
 * without ambiguity. NextTCPSequence builds on that arithmetic and on the flag set, and the flow
 * state shows both at work when it is set up from a first segment. The expected values sit mostly
 * at the edges: the wrap, unknown bits and letters, oversized shifts.
 */
#include "base/tcp_values.h"

#include <gtest/gtest.h>

#include <string>

namespace vvd {
namespace {

// Wrap count first, as in the key "1:204"; initialize takes the two the other way round, so
// swapping them here would still compile.
tTCPSequence Seq(std::int32_t wraps, std::uint32_t value) {
  tTCPSequence sequence;
  sequence.initialize(value, wraps);
  return sequence;
}

TEST(TCPFlags, EveryHeaderBitMapsToItsMember) {
  struct Case {
    std::uint16_t header;
    tTCPFlags flag;
    std::uint64_t setBit;
  };
  // The set numbers its bits by member order, not by header position: SYN is 0x002 in the header
  // but bit 0 of the set, and ACK is 0x010 but bit 1. A header value must therefore never be used
  // as set bits directly. From URG upwards the two agree.
  const Case cases[] = {
      {0x002, tcpSYN, 0x001}, {0x010, tcpACK, 0x002}, {0x001, tcpFIN, 0x004}, {0x004, tcpRST, 0x008},
      {0x008, tcpPSH, 0x010}, {0x020, tcpURG, 0x020}, {0x040, tcpECN, 0x040}, {0x080, tcpCWR, 0x080},
      {0x100, tcpNON, 0x100}, {0x200, tcpRS1, 0x200}, {0x400, tcpRS2, 0x400},
  };
  for (const auto& c : cases) {
    const auto set = TCPHeaderFlagsToSet(c.header);
    EXPECT_EQ(set, tTCPFlagSet{c.flag}) << c.header;
    EXPECT_EQ(set.bits(), c.setBit) << c.header;
    EXPECT_EQ(TCPFlagSetToHeaderFlags(set), c.header) << c.header;
  }
  // The twelfth bit has no member.
  EXPECT_TRUE(TCPHeaderFlagsToSet(0x800).empty());
  // Bits without a member are dropped, so 0xFFFF comes back as 0x7FF, the eleven known flags.
  EXPECT_EQ(TCPHeaderFlagsToSet(0xFFF).count(), 11u);
  EXPECT_EQ(TCPFlagSetToHeaderFlags(TCPHeaderFlagsToSet(0xFFFF)), 0x7FF);

  const auto synAck = TCPHeaderFlagsToSet(0x012);
  EXPECT_EQ(synAck.bits(), 0x003u);
  EXPECT_EQ(TCPFlagSetToHeaderFlags(synAck), 0x012);
}

TEST(TCPFlags, NamesAndLetters) {
  const char* names[] = {"SYN", "ACK", "FIN", "RST", "PSH", "URG", "ECN", "CWR", "NON", "RS1", "RS2"};
  for (std::size_t i = 0; i < 11; ++i) {
    const auto flag = static_cast<tTCPFlags>(i);
    EXPECT_EQ(TCPFlagName(flag), names[i]);
    EXPECT_EQ(TextToTCPFlag(names[i]), flag);
  }
  // A value past the last member gives an empty name and no read beyond the names.
  EXPECT_EQ(TCPFlagName(static_cast<tTCPFlags>(11)), "");
  EXPECT_EQ(TextToTCPFlag("syn"), tcpSYN);
  // Names are case-sensitive, and a text that matches none yields tcpSYN. A caller cannot tell
  // that fallback from a real "SYN".
  EXPECT_EQ(TextToTCPFlag("rst"), tcpSYN);
  EXPECT_EQ(TextToTCPFlag(""), tcpSYN);

  EXPECT_EQ(TextToTCPFlagSet("SA"), (tTCPFlagSet{tcpSYN, tcpACK}));
  EXPECT_TRUE(TextToTCPFlagSet("sa").empty());
  // Characters that are no flag letter are skipped, so brackets, dots and dashes may stand between
  // the letters.
  EXPECT_EQ(TextToTCPFlagSet("[F.P-x]"), (tTCPFlagSet{tcpFIN, tcpPSH}));
  EXPECT_EQ(TextToTCPFlagSet("NCEUAPRSF").count(), 9u);

  // Positions are fixed in the order N C E U A P R S F, and the filler stands for each flag not
  // set. RS1 and RS2 have no letter and vanish from the text.
  EXPECT_EQ(TCPFlagSetToLetters({tcpSYN, tcpACK, tcpCWR}, "."), ".C..A..S.");
  EXPECT_EQ(TCPFlagSetToLetters({}, "."), ".........");
  EXPECT_EQ(TCPFlagSetToLetters({tcpFIN, tcpRS1}, ""), "F");
  // The filler may be longer than one character: eight unset flags give sixteen dashes.
  EXPECT_EQ(TCPFlagSetToLetters({tcpNON}, "--"), "N----------------");
  // Letters and names read back.
  const auto all = TextToTCPFlagSet(TCPFlagSetToLetters(tTCPFlagSet::all(), "."));
  EXPECT_EQ(all, (tTCPFlagSet::all() - tTCPFlagSet{tcpRS1, tcpRS2}));
}

TEST(TCPSequence, ArithmeticAcrossTheWrap) {
  struct Case {
    tTCPSequence start;
    bool add;
    std::uint32_t n;
    tTCPSequence expected;
  };
  // 4,294,967,000 + 500 is 4,294,967,500; less 2^32 that leaves 204 and one more wrap. Going down,
  // 100 - 300 borrows one wrap and leaves 2^32 - 200 = 4,294,967,096. The cases with n =
  // 0xFFFFFFFF show that a single step crosses the border at most once.
  const Case cases[] = {
      {Seq(0, 4'294'967'000u), true, 500, Seq(1, 204)},
      {Seq(0, 100), false, 300, Seq(-1, 4'294'967'096u)},
      {Seq(0, 0xFFFFFFFFu), true, 1, Seq(1, 0)},
      {Seq(0, 0xFFFFFFFFu), true, 0xFFFFFFFFu, Seq(1, 0xFFFFFFFEu)},
      {Seq(3, 5), true, 10, Seq(3, 15)},
      {Seq(3, 5), false, 5, Seq(3, 0)},
      {Seq(3, 0), false, 1, Seq(2, 0xFFFFFFFFu)},
      {Seq(0, 0), false, 0xFFFFFFFFu, Seq(-1, 1)},
  };
  for (const auto& c : cases) {
    const auto result = c.add ? c.start + c.n : c.start - c.n;
    EXPECT_EQ(result, c.expected) << c.start.DictionaryKey() << (c.add ? " + " : " - ") << c.n << " gave "
                                  << result.DictionaryKey();
    // The numeric value moves by exactly n.
    EXPECT_EQ(result.toInt64() - c.start.toInt64(), c.add ? std::int64_t{c.n} : -std::int64_t{c.n});
  }
  auto sequence = Seq(0, 4'294'967'295u);
  sequence += 2;
  EXPECT_EQ(sequence, Seq(1, 1));
  sequence -= 2;
  EXPECT_EQ(sequence, Seq(0, 4'294'967'295u));
}

TEST(TCPSequence, OrderComparesWrapCountSignedThenValue) {
  // The wrap count decides first, so a small value after the wrap is above a large one before it.
  // It is signed: read as unsigned, -1 would rank above 0.
  EXPECT_GT(Seq(1, 5), Seq(0, 4'294'967'000u));
  EXPECT_LT(Seq(-1, 4'294'967'000u), Seq(0, 5));
  EXPECT_GT(Seq(0, 0x80000000u), Seq(0, 0x7FFFFFFFu));  // Value unsigned
  EXPECT_GE(Seq(2, 7), Seq(2, 7));
  EXPECT_LE(Seq(2, 7), Seq(2, 7));
  EXPECT_FALSE(Seq(2, 7) < Seq(2, 7));
  EXPECT_NE(Seq(1, 7), Seq(2, 7));

  // Against a plain sequence number.
  EXPECT_TRUE(Seq(0, 9) == 9u);
  // A plain number counts as wrap 0, so an equal value in another wrap is not equal.
  EXPECT_FALSE(Seq(1, 9) == 9u);
  EXPECT_TRUE(Seq(1, 0) > 0xFFFFFFFFu);
  EXPECT_TRUE(Seq(0, 10) > 9u);
  EXPECT_TRUE(Seq(0, 9) >= 9u);
  EXPECT_TRUE(Seq(-1, 10) < 9u);
  EXPECT_TRUE(Seq(0, 9) <= 9u);
}

TEST(TCPSequence, KeyValueAndSackRange) {
  EXPECT_EQ(Seq(0, 0).DictionaryKey(), "0:0");
  EXPECT_EQ(Seq(-2, 4'294'967'295u).DictionaryKey(), "-2:4294967295");
  // The numeric form is wraps x 2^32 + value, negative for sequences before the first wrap.
  EXPECT_EQ(Seq(2, 1).toInt64(), 2 * 4'294'967'296LL + 1);
  EXPECT_EQ(Seq(-1, 0).toInt64(), -4'294'967'296LL);

  const tTCPSACKEdges edges{Seq(0, 100), Seq(0, 200)};
  // Both edges belong to the range, and the wrap count takes part: 150 lies between 100 and 200,
  // but not in wrap 1.
  EXPECT_TRUE(edges.SequenceIsInside(Seq(0, 100)));
  EXPECT_TRUE(edges.SequenceIsInside(Seq(0, 200)));
  EXPECT_FALSE(edges.SequenceIsInside(Seq(0, 201)));
  EXPECT_FALSE(edges.SequenceIsInside(Seq(1, 150)));
}

TEST(TCPSequence, NextSequenceCountsSynAndFinOnce) {
  struct Case {
    std::uint32_t length;
    tTCPFlagSet flags;
    tTCPSequence expected;
  };
  // The next sequence is start + length, plus one if SYN or FIN is set: 1000 + 10 + 1 = 1011. Both
  // flags together still add one, not two.
  const Case cases[] = {
      {0, {tcpSYN}, Seq(0, 1001)},
      {10, {tcpFIN, tcpACK}, Seq(0, 1011)},
      {0, {tcpACK}, Seq(0, 1000)},
      {0, {tcpSYN, tcpFIN}, Seq(0, 1001)},
      {1460, {tcpACK, tcpPSH}, Seq(0, 2460)},
  };
  for (const auto& c : cases) EXPECT_EQ(NextTCPSequence(Seq(0, 1000), c.length, c.flags), c.expected) << c.length;
  EXPECT_EQ(NextTCPSequence(Seq(0, 0xFFFFFFFFu), 0, {tcpSYN}), Seq(1, 0));
}

TEST(TCPScaleFactor, MultiplierFromShift) {
  tTCPScaleFactorOption option;
  EXPECT_EQ(option.ShiftCount, -1);
  EXPECT_EQ(option.Multiplier, 1);
  option.initialize(7);
  EXPECT_EQ(option.ShiftCount, 7);
  EXPECT_EQ(option.Multiplier, 128);
  option.initialize(255);  // from frame data: never a shift past the word
  EXPECT_EQ(option.ShiftCount, 255);
  // The multiplier stops at 2^14 = 16384, while ShiftCount keeps the 255 as it was read.
  EXPECT_EQ(option.Multiplier, 1 << 14);
  option.initialize();
  EXPECT_EQ(option.ShiftCount, -1);
  EXPECT_EQ(option.Multiplier, 1);
}

TEST(TCPFlowState, FirstSegmentOfADirection) {
  tTCPFlowState state;
  // Filled before the call to show which fields the setup does not touch; a reused state still
  // carries its old ranges.
  state.LastScaledWindow = 77;
  state.SackRanges.push_back({Seq(0, 1), Seq(0, 2)});
  state.initialize(Seq(0, 5000), 0, 65535, {tcpSYN}, 123);
  EXPECT_EQ(state.InitialSeq, Seq(0, 5000));
  EXPECT_EQ(state.NextExpectedSeq, Seq(0, 5001));
  EXPECT_EQ(state.LowestSeq, Seq(0, 5000));
  EXPECT_EQ(state.HighestSeq, Seq(0, 5000));
  EXPECT_EQ(state.LastSeq, Seq(0, 5000));
  EXPECT_EQ(state.LastWindow, 65535u);
  EXPECT_EQ(state.WindowMultiplier, -1);
  EXPECT_EQ(state.PacketCount, 1u);
  EXPECT_EQ(state.AcknowledgedTo, 0u);
  EXPECT_EQ(state.Location, slUnknown);
  // Left as they were.
  EXPECT_EQ(state.LastScaledWindow, 77u);
  EXPECT_EQ(state.SackRanges.size(), 1u);

  state.initialize(1000u, 100, 512, {tcpACK}, 0);
  // Without SYN the segment is not the start of the flow, so the initial sequence is taken as one
  // before it: 1000 - 1. The next expected one is 1000 + 100.
  EXPECT_EQ(state.InitialSeq, Seq(0, 999));
  EXPECT_EQ(state.NextExpectedSeq, Seq(0, 1100));
  EXPECT_EQ(state.TotalSegmentBytes, 100);
  EXPECT_EQ(state.BytesInFlight, 100);

  // A first sequence of 0 without SYN: only the value steps back, the wrap count stays.
  tTCPFlowState fresh;
  // The wrap count 4 is neither the 0 of the passed sequence nor the -1 of a full subtraction, so
  // finding it afterwards proves that the old count was kept.
  fresh.InitialSeq = Seq(4, 1);
  fresh.initialize(Seq(0, 0), 0, 0, {tcpACK}, 0);
  EXPECT_EQ(fresh.InitialSeq, Seq(4, 0xFFFFFFFFu));

  fresh.initialize();
  // The form without arguments does reset the wrap count, from 4 to 0.
  EXPECT_EQ(fresh.InitialSeq, Seq(0, 0));
  EXPECT_EQ(fresh.WindowMultiplier, -1);
  EXPECT_EQ(fresh.PacketCount, 0u);
  EXPECT_TRUE(fresh.SackRanges.empty());
}

}  // namespace
}  // namespace vvd
