#pragma once
// The DNS parser: header, flags and counts, and the records of every section (queries,
// answers, authority and additional records; for updates the zone, prerequisite and update
// records), with compressed names read by ReadDNSName. DNS carried by TCP is not decoded.
//
// Created with the section length: the UDP payload length (IP payload length - 8). The last
// offset is the section's last byte inside the captured data: min(captured length,
// FrameOffset + section length) - 1; no record, name or value is read after it.
//
// Results (OSI layer 5; the next anchor is 59 after the section's last captured byte):
//   prSuccess        the header and the records up to the first failed one
//   prFailUndersize  fewer than 12 header bytes, a query that cannot be read, or a section
//                    that runs out of bytes before its count is reached (message 504)
//   prFailTruncated  fewer than two bytes after the header
// The walk reads each record once and moves forward by what the record occupies (an answer:
// name, ten fixed bytes, data length), so large counts in a short message end at its end. The
// first record that fails ends the walk. An answer-form record whose fixed bytes or data run
// past the section is kept with its name and a failed ParseStatus (message 500); a record
// whose name cannot be read is not kept; a query record that fails is not kept either.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/domain_names.h"
#include "parser/frame_parser.h"
#include "parser/parse_helpers.h"

namespace vvd {

// Record types, classes and opcodes from their numbers; unknown numbers give dnsrtUnknown,
// dnsrcUnknown and dnsocUnknown (opcodes 6 to 15).
tDNSRecordType DNSRecordTypeFromNumber(std::uint16_t value) noexcept;
tDNSRecordClass DNSRecordClassFromNumber(std::uint16_t value) noexcept;
tDNSOpCode DNSOpCodeFromNumber(std::uint8_t value) noexcept;

// A query record, also the form of an update's zone records.
struct tDNSQueryRecord {
  tFQDN Name;
  tDNSRecordType RecordType = dnsrtUnknown;
  tDNSRecordClass RecordClass = dnsrcUnknown;
  tParseResult ParseStatus = prSuccess;

  void initialize() { *this = tDNSQueryRecord{}; }
};

// A resource record: answers, authority, additional, prerequisite and update records.
struct tDNSAnswerRecord {
  tFQDN Name;
  tDNSRecordType RecordType = dnsrtUnknown;
  tDNSRecordClass RecordClass = dnsrcUnknown;
  std::uint32_t TTL = 0;
  std::uint16_t Length = 0;  // the data length
  std::uint16_t Preference = 0;
  tNameResolutionAnswer Answer;  // A, AAAA: the address; NS, CNAME, PTR, SOA, MX: a name
  std::vector<std::string> Txt;  // TXT: the character strings
  tFQDN NameServer;              // SOA: the primary name server
  tFQDN Mailbox;                 // SOA: the responsible mailbox
  std::uint32_t SerialNumber = 0;
  std::uint32_t RefreshInterval = 0;
  std::uint32_t RetryInterval = 0;
  std::uint32_t ExpirationLimit = 0;
  std::uint32_t MinimumTTL = 0;
  std::uint16_t ServicePriority = 0;
  std::uint16_t ServiceWeight = 0;
  std::uint16_t ServicePort = 0;
  tFQDN ServiceTarget;
  tParseResult ParseStatus = prNotParsed;

  void initialize() { *this = tDNSAnswerRecord{}; }
  // Releases the texts; the record counts as not parsed.
  void Free() {
    Txt.clear();
    ParseStatus = prNotParsed;
  }
};

// Record lists start empty and take heap room only for the sections a message has: every
// name of a record is heap text anyway, and records kept inside the parser would cost more to
// set up and tear down for every message than the one allocation of a section.
using tDNSQueryRecordSet = std::vector<tDNSQueryRecord>;
using tDNSAnswerRecordSet = std::vector<tDNSAnswerRecord>;

class tDNSParser final : public tFrameParser {
public:
  // sectionLength: the bytes of the DNS message (the UDP payload length).
  tDNSParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
             std::uint64_t frameIndex, std::uint32_t sectionLength) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex),
        sectionlen_(sectionLength),
        lastoffset_(sectionLastOffset(sectionLength)) {}

  std::uint32_t SectionLength() const noexcept { return sectionlen_; }
  std::int64_t LastOffset() const noexcept { return lastoffset_; }

  std::uint16_t TransactionID() const noexcept { return transactionID_; }
  bool isResponse() const noexcept { return isResponse_; }
  tDNSOpCode OpCode() const noexcept { return opcode_; }
  bool IsAuthoritative() const noexcept { return isAuthoritative_; }
  bool IsTruncated() const noexcept { return isTruncated_; }
  bool RecursionDesired() const noexcept { return recursionDesired_; }
  bool RecursionAvailable() const noexcept { return recursionAvailable_; }
  bool ZFlag() const noexcept { return z_; }
  bool AnswerAuthenticated() const noexcept { return answerAuthenticated_; }
  bool AcceptNonAuthenticated() const noexcept { return acceptNonAuthenticated_; }
  tDNSReturnCode ReplyCode() const noexcept { return replyCode_; }

  std::uint16_t QueryCount() const noexcept { return querycount_; }
  std::uint16_t AnswerCount() const noexcept { return answercount_; }
  std::uint16_t AuthorityCount() const noexcept { return authoritycount_; }
  std::uint16_t AdditionalInfoCount() const noexcept { return additionalinfocount_; }
  std::uint16_t ZoneCount() const noexcept { return zonecount_; }
  std::uint16_t PrerequisitesCount() const noexcept { return prerequisitescount_; }
  std::uint16_t UpdatesCount() const noexcept { return updatescount_; }

  const tDNSQueryRecordSet& QueryRecordSet() const noexcept { return queryRecords_; }
  const tDNSAnswerRecordSet& AnswerRecordSet() const noexcept { return answerRecords_; }
  const tDNSAnswerRecordSet& NSRecordSet() const noexcept { return nsRecords_; }
  const tDNSAnswerRecordSet& AdditionalRecordSet() const noexcept { return additionalRecords_; }
  const tDNSQueryRecordSet& ZoneRecordSet() const noexcept { return zoneRecords_; }
  const tDNSAnswerRecordSet& PrerequisitesRecordSet() const noexcept { return prerequisitesRecords_; }
  const tDNSAnswerRecordSet& UpdateRecordSet() const noexcept { return updateRecords_; }

  // When set, records of types without a decoder are skipped without message 506.
  bool SkipWarningAboutUnknownRecTypes() const noexcept { return skipUnknownRecordTypeDiag_; }
  void setSkipWarningAboutUnknownRecTypes(bool value) noexcept { skipUnknownRecordTypeDiag_ = value; }

protected:
  // False under TCP (code 6): DNS over TCP is not decoded. Otherwise true when the header's
  // first four bytes are captured and its opcode is known (0 to 5).
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  // What one record walk step did.
  enum class tRecordStep : std::uint8_t { Kept, Failed };

  void decodeFlags(std::uint16_t flags) noexcept;
  // The name at position of the message; its message is added when it fails.
  tFQDNResult readName(std::uint64_t position);
  tRecordStep readQueryRecord(std::uint64_t& position, tDNSQueryRecordSet& records);
  tRecordStep readAnswerRecord(std::uint64_t& position, tDNSAnswerRecordSet& records);
  void readAnswerData(tDNSAnswerRecord& record, std::uint64_t dataStart);
  // Walks count records of a section into records; false when the walk ends here.
  bool walkAnswerSection(std::uint16_t count, tDNSAnswerRecordSet& records, std::string_view sectionName,
                         std::uint64_t& position, tParseResult& result);
  // Captured bytes of the message (the section cut at the captured bytes).
  std::int64_t messageLength() const noexcept { return lastoffset_ + 1 - std::int64_t{FrameOffset()}; }

  std::uint32_t sectionlen_ = 0;
  std::int64_t lastoffset_ = -1;
  std::uint16_t transactionID_ = 0;
  bool isResponse_ = false;
  tDNSOpCode opcode_ = dnsocQuery;
  bool isAuthoritative_ = false;
  bool isTruncated_ = false;
  bool recursionDesired_ = false;
  bool recursionAvailable_ = false;
  bool z_ = false;
  bool answerAuthenticated_ = false;
  bool acceptNonAuthenticated_ = false;
  tDNSReturnCode replyCode_ = dnsrcNoError;
  std::uint16_t querycount_ = 0;
  std::uint16_t answercount_ = 0;
  std::uint16_t authoritycount_ = 0;
  std::uint16_t additionalinfocount_ = 0;
  std::uint16_t zonecount_ = 0;
  std::uint16_t prerequisitescount_ = 0;
  std::uint16_t updatescount_ = 0;
  tDNSQueryRecordSet queryRecords_;
  tDNSAnswerRecordSet answerRecords_;
  tDNSAnswerRecordSet nsRecords_;
  tDNSAnswerRecordSet additionalRecords_;
  tDNSQueryRecordSet zoneRecords_;
  tDNSAnswerRecordSet prerequisitesRecords_;
  tDNSAnswerRecordSet updateRecords_;
  bool skipUnknownRecordTypeDiag_ = false;
};

}  // namespace vvd
