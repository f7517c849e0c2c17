#pragma once
// The rule of the DNS corpus test as plain functions (udp_dns_parser_test.cpp feeds it made-up
// messages): every message the independent reader calls DNS on UDP port 53 is judged by what the
// decoder did with it against what tshark read of the same message, never by whether it looks
// plausible nor by the counts the decoder itself read from the header. A message is read whole
// when the decoder read, in each section, as many records as tshark counts there (its
// dns.count.*), with the names tshark gives them (dns.qry.name, dns.resp.name): a decoder that
// misreads a count or a name reads otherwise than tshark and fails. A message refused (found
// implausible, or its reading ended with a message saying why) is right where tshark too found it
// damaged: a message crafted with 64,259 questions in a few hundred bytes is such a one. Two
// differences are ours by design, each held to its cause: a name behind more than five nested
// compression pointers is refused as a loop, only where the message holds such a name; and a
// message of its header alone (fewer than two bytes after it) is read as one without records,
// only where the message is that short.
#include <array>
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

// The sections of a message, as tshark counts them: questions (an update's zones), answers (its
// prerequisites), authority records (its updates), additional records.
inline constexpr std::size_t kDnsSections = 4;

// What the decoder made of one message.
struct DnsReading {
  std::size_t length = 0;  // of the message
  bool plausible = false;
  tParseResult result = prNotParsed;
  std::size_t queryCount = 0;  // the header's counts, as the decoder read them (for messages)
  std::size_t answerCount = 0;
  std::array<std::size_t, kDnsSections> read{};  // records read whole, per section
  // The names of the records read whole: the questions (zones), and the other records in the
  // order of the message, as tshark writes names ("<Root>" for the root).
  std::vector<std::string> queryNames, recordNames;
  std::vector<std::int32_t> messages;  // the ids of its diagnostic messages
};

// A name as tshark writes it in dns.qry.name and dns.resp.name.
inline std::string TsharkNameText(const tFQDN& name) {
  return name.FullFQDN.empty() ? std::string("<Root>") : name.FullFQDN;
}

// The reading of a parser that has checked and parsed its message.
inline DnsReading ReadingOf(const tDNSParser& parser, std::size_t length, bool plausible, tParseResult result) {
  DnsReading reading;
  reading.length = length;
  reading.plausible = plausible;
  reading.result = result;
  const bool update = parser.OpCode() == dnsocUpdate;
  reading.queryCount = update ? parser.ZoneCount() : parser.QueryCount();
  reading.answerCount = update ? parser.PrerequisitesCount() : parser.AnswerCount();
  for (const auto& query : update ? parser.ZoneRecordSet() : parser.QueryRecordSet())
    if (query.ParseStatus == prSuccess) {
      ++reading.read[0];
      reading.queryNames.push_back(TsharkNameText(query.Name));
    }
  const tDNSAnswerRecordSet* sections[] = {update ? &parser.PrerequisitesRecordSet() : &parser.AnswerRecordSet(),
                                           update ? &parser.UpdateRecordSet() : &parser.NSRecordSet(),
                                           &parser.AdditionalRecordSet()};
  for (std::size_t section = 0; section < std::size(sections); ++section)
    for (const auto& record : *sections[section])
      if (record.ParseStatus == prSuccess) {
        ++reading.read[section + 1];
        reading.recordNames.push_back(TsharkNameText(record.Name));
      }
  for (const auto& message : parser.DiagnosticMessages()) reading.messages.push_back(message.id);
  return reading;
}

// What tshark read of the frame: malformed, or an expert note of the severity error; the counts
// of its header per section (dns.count.queries or .zones, .answers or .prerequisites, .auth_rr or
// .updates, .add_rr; none where tshark gives none) and the names of the records it read.
struct TsharkDnsView {
  bool damaged = false;
  std::array<std::optional<std::size_t>, kDnsSections> counts{};
  std::vector<std::string> queryNames, recordNames;
};

// The decoder read the message as tshark did: a record for each that tshark counts in each
// section, with the names tshark gives them.
inline bool ReadAsTsharkDid(const DnsReading& ours, const TsharkDnsView& theirs) {
  for (std::size_t section = 0; section < kDnsSections; ++section)
    if (!theirs.counts[section] || *theirs.counts[section] != ours.read[section]) return false;
  return ours.queryNames == theirs.queryNames && ours.recordNames == theirs.recordNames;
}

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

inline bool ReadWhole(const DnsReading& ours, const TsharkDnsView& theirs) {
  return ours.plausible && ours.result == prSuccess && ReadAsTsharkDid(ours, theirs);
}

// The verdict on one message; theirs is nullopt where tshark gave no such frame; deepestChain is
// DeepestNameChain of the message.
inline DnsVerdict JudgeDns(const DnsReading& ours, const std::optional<TsharkDnsView>& theirs,
                           std::optional<int> deepestChain) {
  if (theirs && ReadWhole(ours, *theirs)) return DnsVerdict::ReadWhole;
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
