// The rules of the sanitiser's corpus test, fed made-up verdicts: each named difference accepts
// what its reason explains and refuses a fault of the sanitiser that looks like it (a right
// checksum gone wrong beside a wrong one gone right, a verdict lost in a frame that kept its
// bytes, a checksum over the zeroed payload left unfollowed, a malformed field the sanitiser
// wrote).
#include <gtest/gtest.h>

#include <string>

#include "anonymization/sanitize_corpus_rules.h"

namespace vvd {
namespace {

constexpr std::size_t kIP = 2;
constexpr std::size_t kTCP = 3;
constexpr std::size_t kUDP = 4;
constexpr std::size_t kICMPv6 = 6;

// A frame of the verdicts given by field (kChecksumFields order), read as the chain.
test::ChecksumVerdicts Frame(std::initializer_list<std::pair<std::size_t, const char*>> verdicts,
                             const char* chain = "eth:ethertype:ip:tcp") {
  test::ChecksumVerdicts frame;
  for (const auto& [field, statuses] : verdicts)
    for (const char* c = statuses; *c != 0; ++c)
      if (*c != ',') frame.Fields[field] += *c;  // as tshark's occurrences are read
  frame.Protocols = chain;
  return frame;
}

test::ChecksumVerdicts With(test::ChecksumVerdicts frame, bool malformed, bool fragment = false, bool odds = false) {
  frame.MalformedField = malformed;
  frame.Fragment = fragment;
  frame.LengthsAtOdds = odds;
  return frame;
}

TEST(SanitizeCorpusRules, EachReasonAcceptsWhatItExplainsAndNoFault) {
  const auto ipTcp = Frame({{kIP, "1"}, {kTCP, "1"}});
  const auto witnessCut = Frame({{kIP, "1"}, {kTCP, "2"}});  // the same frame, payload cut
  const auto witnessGone = Frame({{kIP, "1"}});                // the TCP header was in the payload
  struct Case {
    const char* what;
    test::ChecksumVerdicts before, after;
    SanitizedFrameFacts facts;
    SanitizedReason expected;
  };
  const Case cases[] = {
      {"every verdict kept", ipTcp, ipTcp, {}, SanitizedReason::Kept},
      {"a wrong one stays wrong", Frame({{kIP, "1"}, {kTCP, "0"}}), Frame({{kIP, "1"}, {kTCP, "0"}}), {},
       SanitizedReason::Kept},
      {"the payload cut: TCP no longer verified", ipTcp, witnessCut, {.Cut = true}, SanitizedReason::PayloadRemoved},
      {"the payload cut with the TCP header in it", ipTcp, witnessGone, {.Cut = true}, SanitizedReason::PayloadRemoved},
      {"zeroed: a layer inside the payload read from zeros", Frame({{kIP, "1,1"}}), Frame({{kIP, "1,0"}}),
       {.Witness = &witnessCut}, SanitizedReason::PayloadRemoved},
      {"the note counts the frame", ipTcp, Frame({{kIP, "1"}, {kTCP, "0"}}), {.Noted = true}, SanitizedReason::Noted},
      {"a field malformed before", With(ipTcp, true), With(Frame({{kIP, "1"}, {kTCP, "0"}}), true), {},
       SanitizedReason::ChangedWhereMalformed},
      {"lengths at odds before", With(ipTcp, false, false, true), Frame({{kIP, "1"}, {kTCP, "0"}}), {},
       SanitizedReason::ChangedWhereLengthsAtOdds},
      {"a fragment alone: its transport checksum", With(Frame({{kIP, "1"}, {kUDP, "1"}}), false, true),
       Frame({{kIP, "1"}, {kUDP, "0"}}), {}, SanitizedReason::FragmentAlone},
      {"ISL read by its destination no more", Frame({{0, "1"}}, "eth:eth:llc:dtp"), Frame({}, "eth:llc:data"), {},
       SanitizedReason::ReadByReplacedLinkAddress},
      {"the cut frame reads a header naming what was cut as malformed", ipTcp, With(witnessGone, true), {.Cut = true},
       SanitizedReason::PayloadRemoved},
      // Faults the rules must refuse.
      {"right became wrong", ipTcp, Frame({{kIP, "1"}, {kTCP, "0"}}), {}, SanitizedReason::Fault},
      {"right became wrong beside wrong became right", Frame({{kTCP, "1"}, {kUDP, "0"}}), Frame({{kTCP, "0"}, {kUDP, "1"}}),
       {}, SanitizedReason::Fault},
      {"wrong became right", Frame({{kTCP, "0"}}), Frame({{kTCP, "1"}}), {}, SanitizedReason::Fault},
      {"a verdict lost in a frame that kept its bytes", ipTcp, Frame({{kIP, "1"}}), {}, SanitizedReason::Fault},
      {"the payload cut, yet a right checksum now wrong", ipTcp, Frame({{kIP, "1"}, {kTCP, "0"}}), {.Cut = true},
       SanitizedReason::Fault},
      {"zeroed: the checksum over the payload not followed", ipTcp, Frame({{kIP, "1"}, {kTCP, "0"}}),
       {.Witness = &witnessCut}, SanitizedReason::Fault},
      {"zeroed without a witness", ipTcp, Frame({{kIP, "1"}, {kTCP, "0"}}), {}, SanitizedReason::Fault},
      {"the note counts the frame, but a wrong one became right", Frame({{kTCP, "0"}}), Frame({{kTCP, "1"}}),
       {.Noted = true}, SanitizedReason::Fault},
      {"a malformed field the sanitiser wrote", ipTcp, With(ipTcp, true), {}, SanitizedReason::Fault},
      {"a fragment alone: its IP header checksum", With(Frame({{kIP, "1"}}), false, true), Frame({{kIP, "0"}}), {},
       SanitizedReason::Fault},
      {"chains part after the link header, and a checksum went wrong", Frame({{kIP, "1"}}, "eth:ethertype:ip"),
       Frame({{kIP, "0"}}, "eth:vlan:ip"), {}, SanitizedReason::Fault},
      {"a quoted message's checksum not followed", Frame({{kICMPv6, "1"}}, "raw:ipv6:icmpv6"),
       Frame({{kICMPv6, "0"}}, "raw:ipv6:icmpv6"), {}, SanitizedReason::Fault},
  };
  for (const Case& c : cases) {
    const Judgement judged = JudgeSanitizedFrame(c.before, c.after, c.facts);
    EXPECT_EQ(ReasonText(judged.Reason), std::string(ReasonText(c.expected))) << c.what << ": " << judged.What;
  }
}

TEST(SanitizeCorpusRules, AChangedVerdictIsNamedByFieldAndOccurrence) {
  const auto changes = test::CompareVerdicts(Frame({{kIP, "1,1"}, {kTCP, "1"}}), Frame({{kIP, "1,0"}}));
  ASSERT_EQ(changes.size(), 2U);
  EXPECT_EQ(changes[0].Text(), "ip.checksum.status #2 1 -> 0");
  EXPECT_EQ(changes[1].Text(), "tcp.checksum.status 1 -> -");
}

}  // namespace
}  // namespace vvd
