/*
 * Decodes a DNS message from a captured frame into header fields and record lists. doParse reads
 * the 12-byte header, then walks the sections in wire order; the opcode decides whether the first
 * three counts mean question, answer and authority or, for an update, zone, prerequisite and
 * update. One absolute frame position passes by reference through the section and record readers,
 * which move it on only after a complete record, so a failure stops the walk and the records read
 * before it stay in their lists. Bounds are taken from lastoffset_, the offset of the last
 * captured byte of the section.
 */
#include "parser/dns_parser.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "base/log.h"
#include "parser/parse_helpers.h"

namespace vvd {

namespace {

constexpr std::uint32_t kDNSHeader = 12;
// Type, class, TTL and data length after an answer-form record's name.
constexpr std::uint64_t kRecordFixedBytes = 10;
// Type and class after a query record's name.
constexpr std::uint64_t kQueryFixedBytes = 4;

struct TypeNumber {
  std::uint16_t number;
  tDNSRecordType type;
};

// Wire numbers are sparse, so they are matched by search and not by cast. A number missing here
// becomes dnsrtUnknown; the record is still walked by its length.
constexpr TypeNumber kTypeNumbers[] = {
    {1, dnsrtA},         {2, dnsrtNS},         {5, dnsrtCNAME},       {6, dnsrtSOA},      {12, dnsrtPTR},
    {15, dnsrtMX},       {16, dnsrtTXT},       {18, dnsrtAFSDB},      {24, dnsrtSIG},     {25, dnsrtKEY},
    {28, dnsrtAAAA},     {29, dnsrtLOC},       {33, dnsrtSRV},        {35, dnsrtNAPTR},   {36, dnsrtKX},
    {37, dnsrtCERT},     {39, dnsrtDNAME},     {41, dnsrtOPT},        {42, dnsrtAPL},     {43, dnsrtDS},
    {44, dnsrtSSHFP},    {45, dnsrtIPSECKEY},  {46, dnsrtRRSIG},      {47, dnsrtNSEC},    {48, dnsrtDNSKEY},
    {49, dnsrtDHCID},    {50, dnsrtNSEC3},     {51, dnsrtNSEC3PARAM}, {52, dnsrtTLSA},    {55, dnsrtHIP},
    {99, dnsrtSPF},      {249, dnsrtTKEY},     {250, dnsrtTSIG},      {251, dnsrtIXFR},   {252, dnsrtAFXR},
    {255, dnsrtAny},     {32769, dnsrtDLV},
};

// The text of a character string, cut at a zero byte.
std::string TextUpToZero(std::span<const std::uint8_t> bytes) {
  // Without a zero byte, end is the end of the span and the whole string is kept; the bytes 'a',
  // 0, 'b' give "a".
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin()));
}

}  // namespace

tDNSRecordType DNSRecordTypeFromNumber(std::uint16_t value) noexcept {
  for (const auto& entry : kTypeNumbers)
    if (entry.number == value) return entry.type;
  return dnsrtUnknown;
}

tDNSRecordClass DNSRecordClassFromNumber(std::uint16_t value) noexcept {
  switch (value) {
    case 1: return dnsrcInternet;
    case 3: return dnsrcChaos;
    case 254: return dnssrcNONE;
    case 255: return dnssrcANY;
    default: return dnsrcUnknown;
  }
}

tDNSOpCode DNSOpCodeFromNumber(std::uint8_t value) noexcept {
  // The cast relies on the first six enumerators of tDNSOpCode standing in wire order, 0 to 5.
  return value <= 5 ? static_cast<tDNSOpCode>(value) : dnsocUnknown;
}

// ---------------------------------------------------------------------------------------------

bool tDNSParser::doCheckIsPlausible() {
  // Over TCP a two-byte length precedes each DNS message, so the fixed offsets used here would not
  // fit.
  if (ParentAnchor().HeaderType == htTCP) return false;
  ByteCursor cursor = sectionCursor(sectionlen_);
  // Four bytes cover the transaction ID, which is skipped, and the flags word that holds the
  // opcode.
  if (!cursor.has(4)) return false;
  cursor.skip(2);
  return DNSOpCodeFromNumber(static_cast<std::uint8_t>((cursor.u16be() >> 11) & 0x0F)) != dnsocUnknown;
}

// Splits the flags word by mask, with the opcode in bits 11 to 14 and the reply code in the low
// four. For example 0x8180 is a response with opcode 0, recursion desired and available, and reply
// code 0; 0x2800 >> 11 gives opcode 5. It must run before doParse assigns the section counts,
// which depend on opcode_.
void tDNSParser::decodeFlags(std::uint16_t flags) noexcept {
  isResponse_ = (flags & 0x8000u) != 0;
  opcode_ = DNSOpCodeFromNumber(static_cast<std::uint8_t>((flags >> 11) & 0x0Fu));
  isAuthoritative_ = (flags & 0x0400u) != 0;
  isTruncated_ = (flags & 0x0200u) != 0;
  recursionDesired_ = (flags & 0x0100u) != 0;
  recursionAvailable_ = (flags & 0x0080u) != 0;
  z_ = (flags & 0x0040u) != 0;
  answerAuthenticated_ = (flags & 0x0020u) != 0;
  acceptNonAuthenticated_ = (flags & 0x0010u) != 0;
  replyCode_ = DNSReturnCodeFromWord(static_cast<std::uint16_t>(flags & 0x000Fu));
}

tParseResult tDNSParser::doParse() {
  osiLayer_ = 5;
  // A negative length counts as 0. Layer size and next header are set before the first return, so
  // they hold values even when the parse fails.
  const std::int64_t captured = std::max<std::int64_t>(messageLength(), 0);
  layerSize_ = static_cast<std::uint32_t>(captured);
  setNext(htNoNextHeader, layerSize_);
  // The zeros matter beyond a repeated parse: only one of the two count groups is filled below,
  // and the loops over the other group then run zero times.
  querycount_ = answercount_ = authoritycount_ = additionalinfocount_ = 0;
  zonecount_ = prerequisitescount_ = updatescount_ = 0;
  queryRecords_.clear();
  answerRecords_.clear();
  nsRecords_.clear();
  additionalRecords_.clear();
  zoneRecords_.clear();
  prerequisitesRecords_.clear();
  updateRecords_.clear();

  ByteCursor cursor = sectionCursor(sectionlen_);
  if (!cursor.has(kDNSHeader)) return prFailUndersize;
  transactionID_ = cursor.u16be();
  decodeFlags(cursor.u16be());
  const std::uint16_t count1 = cursor.u16be();
  const std::uint16_t count2 = cursor.u16be();
  const std::uint16_t count3 = cursor.u16be();
  additionalinfocount_ = cursor.u16be();
  if (opcode_ == dnsocUpdate) {
    zonecount_ = count1;
    prerequisitescount_ = count2;
    updatescount_ = count3;
  } else {
    querycount_ = count1;
    answercount_ = count2;
    authoritycount_ = count3;
  }
  // The header fields and counts are already stored here, so a message cut after its header still
  // shows them.
  if (cursor.remaining() < 2) return prFailTruncated;

  // last is inclusive: with last at 71, a record may start at 71 but not at 72.
  const std::int64_t last = lastoffset_;
  const auto pastEnd = [last](std::uint64_t position) { return static_cast<std::int64_t>(position) > last; };
  // Positions count from the start of the frame, not of the message, and are 64 bits wide so that
  // adding record lengths cannot wrap.
  std::uint64_t p = std::uint64_t{FrameOffset()} + kDNSHeader;
  tParseResult result = prSuccess;

  // The count comes from the wire and may claim up to 65535 records; the check before each record
  // ends the loop once the captured bytes are used up.
  for (std::uint32_t i = 0; i < querycount_; ++i) {
    if (pastEnd(p)) {
      addDiagnosticMsg(msCritical, MSG_DNS_PARSE_ERROR);
      return prFailUndersize;
    }
    if (readQueryRecord(p, queryRecords_) == tRecordStep::Failed) {
      addDiagnosticMsg(msCritical, MSG_DNS_PARSE_ERROR, "Query Records");
      return prFailUndersize;
    }
  }
  if (!walkAnswerSection(answercount_, answerRecords_, "Answer Records", p, result)) return result;
  if (!walkAnswerSection(authoritycount_, nsRecords_, "Authority Records", p, result)) return result;
  if (opcode_ == dnsocUpdate) {
    for (std::uint32_t i = 0; i < zonecount_; ++i) {
      if (pastEnd(p)) {
        addDiagnosticMsg(msCritical, MSG_DNS_PARSE_ERROR, "Zone Records");
        return prFailUndersize;
      }
      if (readQueryRecord(p, zoneRecords_) == tRecordStep::Failed) return result;
    }
    if (!walkAnswerSection(prerequisitescount_, prerequisitesRecords_, "Prerequisite Records", p, result))
      return result;
    if (!walkAnswerSection(updatescount_, updateRecords_, "Update Records", p, result)) return result;
  }
  // The return value is not needed after the last section; result already carries a failure to
  // start a record inside the section.
  walkAnswerSection(additionalinfocount_, additionalRecords_, "Additional Info", p, result);
  return result;
}

// Reads count answer-form records and returns false when the walk must stop. result changes only
// when a record would start past the end; a record that fails inside the section leaves it as it
// was and reports through its own diagnostics and ParseStatus. A count of 0 succeeds even at the
// end of the message, because the position is checked per record.
bool tDNSParser::walkAnswerSection(std::uint16_t count, tDNSAnswerRecordSet& records, std::string_view sectionName,
                                   std::uint64_t& position, tParseResult& result) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (static_cast<std::int64_t>(position) > lastoffset_) {
      addDiagnosticMsg(msCritical, MSG_DNS_PARSE_ERROR, sectionName);
      result = prFailUndersize;
      return false;
    }
    if (readAnswerRecord(position, records) == tRecordStep::Failed) return false;
  }
  return true;
}

tFQDNResult tDNSParser::readName(std::uint64_t position) {
  // The message start goes along with the position because DNS compression pointers count from the
  // first byte of the message, so a name may continue far from where it begins.
  tFQDNResult name = ReadDNSName(FrameData(), messageLength(), FrameOffset(), static_cast<std::int64_t>(position), 0);
  // A message id of 0 means there is no diagnostic to pass on.
  if (name.ParseResult != prSuccess && name.Msg.id != 0) addDiagnosticMsg(name.Msg);
  return name;
}

tDNSParser::tRecordStep tDNSParser::readQueryRecord(std::uint64_t& position, tDNSQueryRecordSet& records) {
  tFQDNResult name = readName(position);
  if (name.ParseResult != prSuccess) return tRecordStep::Failed;
  // OffsetIncrement is the space the name takes at this position. A 13-byte name at 54 puts fixed
  // at 67 and the next record at 71.
  const std::uint64_t fixed = position + name.OffsetIncrement;
  ByteCursor cursor = cursorAt(fixed);
  if (static_cast<std::int64_t>(fixed + kQueryFixedBytes) > lastoffset_ + 1 || !cursor.has(kQueryFixedBytes))
    return tRecordStep::Failed;
  // The entry is added after the bounds check, so a failed query record leaves nothing in the
  // list, unlike a cut answer record.
  tDNSQueryRecord& record = records.emplace_back();
  record.Name = std::move(name.Name);
  record.RecordType = DNSRecordTypeFromNumber(cursor.u16be());
  record.RecordClass = DNSRecordClassFromNumber(cursor.u16be());
  record.ParseStatus = prSuccess;
  position = fixed + kQueryFixedBytes;
  return tRecordStep::Kept;
}

tDNSParser::tRecordStep tDNSParser::readAnswerRecord(std::uint64_t& position, tDNSAnswerRecordSet& records) {
  tFQDNResult name = readName(position);
  if (name.ParseResult != prSuccess) return tRecordStep::Failed;  // nothing worth keeping

  // Added before the bounds checks so that a cut record stays visible with its name and a failing
  // ParseStatus. The reference stays valid because nothing else is appended to the list before the
  // return.
  tDNSAnswerRecord& record = records.emplace_back();
  record.Name = std::move(name.Name);
  record.ParseStatus = prSuccess;
  const std::uint64_t fixed = position + name.OffsetIncrement;
  const std::int64_t end = lastoffset_ + 1;  // first byte after the captured section
  // Reaching end exactly is allowed: with end at 80, fixed may be 70 but not 71.
  if (static_cast<std::int64_t>(fixed + kRecordFixedBytes) > end) {
    addDiagnosticMsg(msCritical, MSG_DNS_ANSWER_PARSE_ERROR, DiagNumber(static_cast<std::int64_t>(fixed + kRecordFixedBytes)),
                     DiagNumber(lastoffset_));
    record.ParseStatus = prFailUndersize;
    return tRecordStep::Failed;
  }
  ByteCursor cursor = cursorAt(fixed);
  record.RecordType = DNSRecordTypeFromNumber(cursor.u16be());
  record.RecordClass = DNSRecordClassFromNumber(cursor.u16be());
  record.TTL = cursor.u32be();
  record.Length = cursor.u16be();
  const std::uint64_t dataStart = fixed + kRecordFixedBytes;

  // Type, class, TTL and length are already stored, so a record whose data runs past the section
  // keeps them and lacks only its data.
  if (static_cast<std::int64_t>(dataStart + record.Length) > end) {
    log::WriteLazy(log::Level::Fatal, [&] {
      return "Answer length exceeds payload size for frame #" + std::to_string(FrameIndex()) + ": " +
             std::to_string(dataStart) + " (DNSParser.parseAnswerRecordFromOffset)";
    });
    addDiagnosticMsg(msCritical, MSG_DNS_ANSWER_PARSE_ERROR, DiagNumber(static_cast<std::int64_t>(dataStart + record.Length)),
                     DiagNumber(lastoffset_));
    record.ParseStatus = prFailOutOfBounds;
    return tRecordStep::Failed;
  }
  // A record without data is complete and keeps its default Answer.
  if (record.Length > 0) readAnswerData(record, dataStart);
  // The step uses the declared length, not what readAnswerData consumed, so malformed data in one
  // record does not shift the next.
  position = dataStart + record.Length;
  return tRecordStep::Kept;
}

// The record's data lies inside the section: [dataStart, dataStart + Length).
void tDNSParser::readAnswerData(tDNSAnswerRecord& record, std::uint64_t dataStart) {
  // This cursor sees only the record's own data. Names are read through readName instead, since
  // their compression pointers lead to earlier parts of the message.
  ByteCursor data(frameSpan(dataStart, record.Length));
  const std::uint64_t dataEnd = dataStart + record.Length;
  // A name at a position inside the data; false (and the answer untouched) when it fails.
  const auto nameAt = [&](std::uint64_t position, tFQDN& target, std::uint64_t* after) {
    // Refuses a name that would start at or after the end of the data, as in an MX record of
    // length 2, where dataStart + 2 equals dataEnd.
    if (position >= dataEnd) return false;
    tFQDNResult name = readName(position);
    if (name.ParseResult != prSuccess) return false;
    if (after) *after = position + name.OffsetIncrement;
    target = std::move(name.Name);
    return true;
  };

  switch (record.RecordType) {
    case dnsrtA:
      // A wrong length is only a warning: longer data still yields an address from its first four
      // bytes, shorter data leaves Answer unset.
      if (record.Length != 4) addDiagnosticMsg(msWarning, MSG_DNS_BROKEN_IPV4_RECORD);
      if (data.has(4)) record.Answer.initialize(ReadIPv4Address(data));
      break;
    case dnsrtAAAA:
      if (record.Length != 16) addDiagnosticMsg(msWarning, MSG_DNS_BROKEN_IPV6_RECORD);
      if (data.has(16)) record.Answer.initialize(ReadIPv6Address(data));
      break;
    case dnsrtNS:
    case dnsrtCNAME:
    case dnsrtPTR: {
      tFQDN name;
      if (nameAt(dataStart, name, nullptr)) record.Answer.initialize(name);
      break;
    }
    case dnsrtSOA: {
      // after carries the end of the first name to the start of the second, then to the five
      // numbers.
      std::uint64_t after = dataStart;
      if (!nameAt(dataStart, record.NameServer, &after)) break;
      // Set before the mailbox is read, so the server name survives a failure further on.
      record.Answer.initialize(record.NameServer);
      if (!nameAt(after, record.Mailbox, &after)) break;
      // Reading the names did not move data, so it is placed by hand: with dataStart at 100 and
      // names of 10 and 12 bytes, after is 122 and the numbers begin at 22.
      if (!data.seek(after - dataStart)) break;
      record.SerialNumber = data.u32be();
      record.RefreshInterval = data.u32be();
      record.RetryInterval = data.u32be();
      record.ExpirationLimit = data.u32be();
      record.MinimumTTL = data.u32be();
      break;
    }
    case dnsrtMX: {
      record.Preference = data.u16be();
      tFQDN name;
      // The name follows the two preference bytes; if it fails, Preference is still kept.
      if (nameAt(dataStart + 2, name, nullptr)) record.Answer.initialize(name);
      break;
    }
    case dnsrtTXT:
      while (!data.atEnd()) {
        const std::uint8_t length = data.u8();
        // Each string has a length byte before it, so 3, 'a', 'b', 'c', 0 gives "abc" and an empty
        // string. A length beyond the data ends the loop, and the strings already read stay.
        if (!data.has(length)) {
          addDiagnosticMsg(msCritical, MSG_DNS_TXT_RECORD_LENGTH_INVALID);
          break;
        }
        record.Txt.push_back(TextUpToZero(data.bytes(length)));
      }
      break;
    case dnsrtSRV:
      record.ServicePriority = data.u16be();
      record.ServiceWeight = data.u16be();
      record.ServicePort = data.u16be();
      // Priority, weight and port take the first six bytes. The target goes into ServiceTarget,
      // and Answer is not set for this type.
      nameAt(dataStart + 6, record.ServiceTarget, nullptr);
      break;
    default:
      // Also reached by types that kTypeNumbers knows but that have no case here, such as OPT. The
      // record stays in its list with type, class, TTL and length; the flag silences only the
      // warning.
      if (!skipUnknownRecordTypeDiag_)
        addDiagnosticMsg(msWarning, MSG_DNS_RECORD_TYPE_SKIPPED, DNSRecordTypeName(record.RecordType));
      break;
  }
}

}  // namespace vvd
