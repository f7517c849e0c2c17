#pragma once
// The rules of the sanitiser's corpus test: how tshark's verdicts on the checksums of a frame may
// differ between the frame captured and the frame sanitised, and why. Every other difference is
// a fault of the sanitiser, named with the verdicts that changed.
//
// The settings keep checksums (a right one stays right, a wrong one wrong), so every verdict
// tshark reaches in both frames must be the same. Where a pass removes payload, tshark no longer
// reaches what was in it:
// - cut (the default), the frame holds fewer bytes than captured: a checksum over what was cut
//   is not verified, and one of a layer inside it is gone;
// - zeroed, the frame keeps its bytes, and tshark reads the zeros where layers were: a checksum
//   of a layer inside the zeroed payload is read from zeros, a field there may be malformed.
//   Which verdicts lie inside it shows the same frame with the payload cut: those it lacks
//   (the cut pass is the witness; a checksum over the payload, whose header stays, it still
//   has, unverified, and the zeroed frame must keep it as it was).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/checksum_verdicts.h"

namespace vvd {

// What the test knows of how a frame was sanitised, from the bytes written and the sanitiser's
// notes.
struct SanitizedFrameFacts {
  // The sanitised frame holds fewer bytes than the frame captured: its payload was cut.
  bool Cut = false;
  // The payload was zeroed; Witness: tshark's verdicts on the frame with its payload cut.
  const test::ChecksumVerdicts* Witness = nullptr;
  // The sanitiser counted the frame in its note "N frames keep a checksum that no longer
  // matches".
  bool Noted = false;
};

enum class SanitizedReason {
  Kept,            // every verdict as it was
  PayloadRemoved,  // only verdicts over or inside a payload removed changed
  Noted,           // right verdicts became wrong in a frame the sanitiser's note counts
  // Verdicts changed in a frame with a field tshark calls malformed and reads on past (a
  // home-address option of a wrong length, 16 bytes of which it takes for the source): tshark
  // reads the frame otherwise than its receiver, so that no one checksum is right to keep.
  ChangedWhereMalformed,
  // Verdicts changed in a packet whose lengths tshark finds at odds (an IP length past its end,
  // a UDP length other than its IP payload's): what its checksums cover is a question of whose
  // length one believes, and no receiver takes the packet.
  ChangedWhereLengthsAtOdds,
  // Transport verdicts changed in an IP fragment sanitised alone: the anonymisation reassembles
  // fragments and sanitises the whole packet once (its own tests check that path), and the
  // checksum covers the whole packet.
  FragmentAlone,
  // Verdicts lost where tshark's reading parts right after the link header: it chose what follows
  // by the link address the sanitiser replaced (Cisco ISL by its destination 01:00:0c:00:00:00).
  ReadByReplacedLinkAddress,
  Fault,
};

struct Judgement {
  SanitizedReason Reason = SanitizedReason::Kept;
  std::string What;  // the verdicts that changed, and for a fault what is wrong
};

inline const char* ReasonText(SanitizedReason Reason) {
  switch (Reason) {
    case SanitizedReason::Kept: return "kept";
    case SanitizedReason::PayloadRemoved: return "checksums over or inside the payload removed";
    case SanitizedReason::Noted: return "a checksum that no longer matches, counted in the note";
    case SanitizedReason::ChangedWhereMalformed: return "verdicts changed in a frame with a field tshark calls malformed";
    case SanitizedReason::ChangedWhereLengthsAtOdds: return "verdicts changed in a packet whose lengths are at odds";
    case SanitizedReason::FragmentAlone: return "transport verdicts changed in a fragment sanitised alone";
    case SanitizedReason::ReadByReplacedLinkAddress: return "verdicts lost where tshark reads on by the link address replaced";
    case SanitizedReason::Fault: return "fault";
  }
  return "";
}

// Whether a verdict's occurrence lies inside a payload the witness (the frame with its payload
// cut) no longer holds.
inline bool InsideRemovedPayload(const test::VerdictChange& Change, const test::ChecksumVerdicts& Witness) {
  for (std::size_t f = 0; f < test::kChecksumFields.size(); ++f)
    if (test::kChecksumFields[f] == Change.Field) return Change.Occurrence >= Witness.Fields[f].size();
  return false;
}

// Whether two protocol chains of tshark ("eth:ethertype:ip:...") have the same first protocol
// and part right after it.
inline bool ChainsPartAfterLinkHeader(std::string_view Before, std::string_view After) {
  const std::size_t colon = Before.find(':');
  if (colon == std::string_view::npos || After.substr(0, colon + 1) != Before.substr(0, colon + 1)) return false;
  const auto second = [&](std::string_view chain) { return chain.substr(colon + 1, chain.find(':', colon + 1) - colon - 1); };
  return second(Before) != second(After);
}

// How a frame's checksums came through the sanitiser, as tshark judges them before and after.
inline Judgement JudgeSanitizedFrame(const test::ChecksumVerdicts& Before, const test::ChecksumVerdicts& After,
                                     const SanitizedFrameFacts& Facts) {
  const std::vector<test::VerdictChange> changes = test::CompareVerdicts(Before, After);
  std::string what;
  for (const test::VerdictChange& change : changes) what += (what.empty() ? "" : ", ") + change.Text();
  const auto all = [&](auto accepted) { return std::all_of(changes.begin(), changes.end(), accepted); };
  // A field tshark calls malformed where none was: a fault, but where it reads a header that
  // names what was removed (a jumbogram's payload length of 0 without the hop-by-hop option cut
  // away, a layer read from zeros).
  if (After.MalformedField && !Before.MalformedField) {
    const bool removed =
        (Facts.Cut && all([](const test::VerdictChange& c) { return c.Unreached(); })) ||
        (Facts.Witness != nullptr && all([&](const test::VerdictChange& c) { return InsideRemovedPayload(c, *Facts.Witness); }));
    if (!removed) return {SanitizedReason::Fault, "a field tshark calls malformed" + (what.empty() ? "" : "; " + what)};
    return {SanitizedReason::PayloadRemoved, what};
  }
  if (changes.empty()) return {};
  if (Before.MalformedField) return {SanitizedReason::ChangedWhereMalformed, what};
  if (Facts.Cut && all([](const test::VerdictChange& c) { return c.Unreached(); }))
    return {SanitizedReason::PayloadRemoved, what};
  if (Facts.Witness != nullptr && all([&](const test::VerdictChange& c) { return InsideRemovedPayload(c, *Facts.Witness); }))
    return {SanitizedReason::PayloadRemoved, what};
  if (Facts.Noted && all([](const test::VerdictChange& c) { return c.RightToWrong(); })) return {SanitizedReason::Noted, what};
  if (Before.LengthsAtOdds) return {SanitizedReason::ChangedWhereLengthsAtOdds, what};
  if (Before.Fragment && all([](const test::VerdictChange& c) {
        return std::string_view(c.Field) != "ip.checksum.status" && std::string_view(c.Field) != "eth.fcs.status" &&
               std::string_view(c.Field) != "wlan.fcs.status";
      }))
    return {SanitizedReason::FragmentAlone, what};
  if (ChainsPartAfterLinkHeader(Before.Protocols, After.Protocols) &&
      all([](const test::VerdictChange& c) { return c.After == '-'; }))
    return {SanitizedReason::ReadByReplacedLinkAddress, what};
  return {SanitizedReason::Fault, what};
}

}  // namespace vvd
