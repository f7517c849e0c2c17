#pragma once
// The rule of the DNS corpus test as plain functions (udp_dns_parser_test.cpp feeds it made-up
// messages): every message the independent reader calls DNS on UDP port 53 is judged by what the
// decoder did with it, never by whether it looks plausible. A message read whole is right. A
// message refused (found implausible, or its reading ended with a message saying why) is right
// where tshark too found it damaged: a message crafted with 64,259 questions in a few hundred
// bytes is such a one. Two differences are ours by design, each held to its cause: a name behind
// more than five nested compression pointers is refused as a loop, only where the message holds
// such a name; and a message of its header alone (fewer than two bytes after it) is read as one
// without records, only where the message is that short.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "parser/dns_parser.h"
#include "parser/parse_helpers.h"

namespace vvd::test {

// What the decoder made of one message.
struct DnsReading {
  std::size_t length = 0;  // of the message
  bool plausible = false;
  tParseResult result = prNotParsed;
  std::size_t queryCount = 0;   // the header's counts
  std::size_t answerCount = 0;
  std::size_t queriesRead = 0;  // records read whole
  std::size_t answersRead = 0;
  std::vector<std::int32_t> messages;  // the ids of its diagnostic messages
};

// The reading of a parser that has checked and parsed its message.
inline DnsReading ReadingOf(const tDNSParser& parser, std::size_t length, bool plausible, tParseResult result) {
  DnsReading reading;
  reading.length = length;
  reading.plausible = plausible;
  reading.result = result;
  reading.queryCount = parser.QueryCount();
  reading.answerCount = parser.AnswerCount();
  for (const auto& query : parser.QueryRecordSet()) reading.queriesRead += query.ParseStatus == prSuccess ? 1 : 0;
  for (const auto& answer : parser.AnswerRecordSet()) reading.answersRead += answer.ParseStatus == prSuccess ? 1 : 0;
  for (const auto& message : parser.DiagnosticMessages()) reading.messages.push_back(message.id);
  return reading;
}

// What tshark said of the frame: malformed, or an expert note of the severity error.
struct TsharkDnsView {
  bool damaged = false;
};

enum class DnsVerdict { ReadWhole, RefusedAsTsharkFoundItDamaged, NamesBehindDeepPointers, HeaderAlone, Wrong };

// The header of a DNS message and the least that must follow it.
inline constexpr std::size_t kDnsHeaderSize = 12;
inline constexpr std::size_t kDnsLeastAfterHeader = 2;

inline const char* VerdictText(DnsVerdict verdict) {
  switch (verdict) {
    case DnsVerdict::ReadWhole: return "read whole";
    case DnsVerdict::RefusedAsTsharkFoundItDamaged: return "refused, tshark found it damaged";
    case DnsVerdict::NamesBehindDeepPointers: return "a name behind more than five nested compression pointers";
    case DnsVerdict::HeaderAlone: return "a header alone, read as a message without records";
    case DnsVerdict::Wrong: break;
  }
  return "wrong";
}

inline bool ReadWhole(const DnsReading& ours) {
  return ours.plausible && ours.result == prSuccess && ours.queriesRead == ours.queryCount &&
         ours.answersRead == ours.answerCount;
}

// The verdict on one message. theirs is asked for only where the message was not read whole
// (nullopt: tshark was not asked); deepestChain is DeepestNameChain of the message.
inline DnsVerdict JudgeDns(const DnsReading& ours, const std::optional<TsharkDnsView>& theirs,
                           std::optional<int> deepestChain) {
  if (ReadWhole(ours)) return DnsVerdict::ReadWhole;
  if (ours.plausible && ours.result == prFailTruncated && ours.length >= kDnsHeaderSize &&
      ours.length < kDnsHeaderSize + kDnsLeastAfterHeader)
    return DnsVerdict::HeaderAlone;
  if (!theirs) return DnsVerdict::Wrong;
  // A refusal says why: the message is found implausible, or its reading names its fault.
  const bool saidWhy = !ours.plausible || !ours.messages.empty();
  if (theirs->damaged) return saidWhy ? DnsVerdict::RefusedAsTsharkFoundItDamaged : DnsVerdict::Wrong;
  bool loop = false;
  for (const std::int32_t id : ours.messages) loop = loop || id == MSG_DNS_POINTER_LOOP_EXCEEDED;
  if (loop && deepestChain && *deepestChain > kMaxDNSPointerDepth) return DnsVerdict::NamesBehindDeepPointers;
  return DnsVerdict::Wrong;
}

// The deepest chain of compression pointers behind a name of the message (the owner names of
// every section and the names at the start of the data of NS, CNAME, PTR, MX and SOA records), a
// walk of the test's own; nullopt where the message cannot be walked to its last record or a
// chain loops.
inline std::optional<int> DeepestNameChain(std::span<const std::uint8_t> message) {
  const std::size_t size = message.size();
  const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(message[at] << 8 | message[at + 1]); };
  if (size < 12) return std::nullopt;
  // The pointer depth of the name at position, and where the name's bytes end (position of the
  // first byte after it when depth is 0).
  struct Name {
    int depth = 0;
    std::size_t end = 0;
  };
  const auto name = [&](std::size_t position) -> std::optional<Name> {
    Name found;
    std::set<std::size_t> visited;
    int depth = 0;
    for (std::size_t at = position;;) {
      if (at >= size) return std::nullopt;
      const std::uint8_t length = message[at];
      if ((length & 0xC0) == 0xC0) {
        if (at + 1 >= size) return std::nullopt;
        if (depth == 0) found.end = at + 2;
        const std::size_t target = (length & 0x3Fu) << 8 | message[at + 1];
        if (!visited.insert(target).second) return std::nullopt;  // a loop
        ++depth;
        at = target;
        continue;
      }
      if (length == 0) {
        if (depth == 0) found.end = at + 1;
        found.depth = depth;
        return found;
      }
      if ((length & 0xC0) != 0) return std::nullopt;
      at += 1 + std::size_t{length};
    }
  };
  int deepest = 0;
  std::size_t at = 12;
  for (std::size_t q = u16(4); q > 0; --q) {
    const auto n = name(at);
    if (!n || n->end + 4 > size) return std::nullopt;
    deepest = std::max(deepest, n->depth);
    at = n->end + 4;
  }
  for (std::size_t r = u16(6) + u16(8) + u16(10); r > 0; --r) {
    const auto n = name(at);
    if (!n || n->end + 10 > size) return std::nullopt;
    deepest = std::max(deepest, n->depth);
    const std::size_t type = u16(n->end);
    const std::size_t length = u16(n->end + 8);
    const std::size_t data = n->end + 10;
    if (length > size - data) return std::nullopt;
    std::vector<std::size_t> names;
    if (type == 2 || type == 5 || type == 12 || type == 6) names.push_back(data);
    if (type == 15 && length >= 2) names.push_back(data + 2);
    for (const std::size_t position : names) {
      const auto inner = name(position);
      if (!inner) return std::nullopt;
      deepest = std::max(deepest, inner->depth);
      if (type == 6) {
        const auto second = name(inner->end);
        if (!second) return std::nullopt;
        deepest = std::max(deepest, second->depth);
      }
    }
    at = data + length;
  }
  return deepest;
}

}  // namespace vvd::test
