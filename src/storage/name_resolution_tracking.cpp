// Name resolutions of the conversation storage: every query and answer record of a DNS message
// becomes one fact (name, answer, record type, reply code); equal facts merge into one entry
// that counts its frames. A question asked, the same question repeated in the response, and
// each distinct answer are separate entries (their keys differ in "-0-"/"-1-" and the answer).
#include <algorithm>

#include "base/errors.h"
#include "parser/dns_parser.h"
#include "storage/conversation_storage.h"
#include "storage/merge_rules.h"

namespace vvd {

namespace {
const tNameResolutionAnswer kEmptyAnswer{};
}  // namespace

void tConversationStorage::AddDNSDetails(const tDNSParser& Parser, std::uint8_t IPVersion,
                                         const tOneFrame& Frame, const tFrameDetails& Details) {
  tNameResolutionDetails fact;
  fact.isAnswer = Parser.isResponse();
  fact.IPVersion = IPVersion;
  fact.Marker = tMarkerSet{mFoundByDNS};
  fact.ReplyCode = Parser.ReplyCode();

  // A message whose parse stopped early holds fewer records than its header counts; the
  // authority, additional, zone, prerequisite and update sections tell nothing here.
  const auto& queries = Parser.QueryRecordSet();
  const std::size_t queryCount = std::min<std::size_t>(queries.size(), Parser.QueryCount());
  for (std::size_t i = 0; i < queryCount; ++i) {
    if (queries[i].Name.FullFQDN.empty()) continue;
    fact.FQDN = &queries[i].Name;
    fact.Answer = nullptr;
    fact.QueryType = queries[i].RecordType;
    fact.QueryOnly = true;
    AddNameResolutionDetails(fact, Frame, Details);
  }
  const auto& answers = Parser.AnswerRecordSet();
  const std::size_t answerCount = std::min<std::size_t>(answers.size(), Parser.AnswerCount());
  for (std::size_t i = 0; i < answerCount; ++i) {
    if (answers[i].Name.FullFQDN.empty()) continue;
    fact.FQDN = &answers[i].Name;
    fact.Answer = &answers[i].Answer;
    fact.QueryType = answers[i].RecordType;
    fact.QueryOnly = false;
    AddNameResolutionDetails(fact, Frame, Details);
  }
}

void tConversationStorage::AddNameResolutionDetails(const tNameResolutionDetails& NameDetails,
                                                    const tOneFrame& Frame,
                                                    const tFrameDetails& Details) {
  if (NameDetails.FQDN == nullptr || NameDetails.FQDN->FullFQDN.empty())
    throw InvalidArgumentError("Empty FQDN (tConversationStorage.AddNameResolutionDetails)");
  const tNameResolutionAnswer& answer = NameDetails.Answer != nullptr ? *NameDetails.Answer : kEmptyAnswer;

  // The fact merged as a one-frame entry would be (AddNameResolution), without building the
  // entry when its key exists: a repeated name costs no heap block.
  nameKeyBuffer_.clear();
  AppendNameResolutionKey(nameKeyBuffer_, NameDetails.FQDN->FullFQDN, NameDetails.isAnswer, answer,
                          NameDetails.ReplyCode);
  if (tNameResolutionEntry* stored = dictNameResolutions_.find(nameKeyBuffer_)) {
    stored->FrameCount += 1;
    merge_rules::MergePositionsCore(*stored, Frame.FileIndex, Frame.FrameIndex, Frame.FileOffset, Frame.Timestamp,
                                    Frame.FileIndex, Frame.FrameIndex, Frame.FileOffset, Frame.Timestamp);
    stored->QueryTypes.include(NameDetails.QueryType);
    stored->Attributes |= Details.Attributes;
    stored->Markers |= NameDetails.Marker;
    return;
  }

  tNameResolutionEntry entry;
  entry.initialize(Frame.FileIndex);
  entry.InterfaceList.push_back(Frame.Interface);
  entry.FQDN = *NameDetails.FQDN;
  entry.isAnswer = NameDetails.isAnswer;
  entry.Answer = answer;
  entry.FrameCount = 1;
  entry.FirstFrame = entry.LastFrame = Frame.FrameIndex;
  entry.FirstFrameOffset = entry.LastFrameOffset = Frame.FileOffset;
  entry.FirstFrameTime = entry.LastFrameTime = Frame.Timestamp;
  entry.QueryTypes = tDNSRecordTypeSet{NameDetails.QueryType};
  entry.QueryOnly = NameDetails.QueryOnly;
  entry.Attributes = Details.Attributes;
  entry.Markers = NameDetails.Marker;
  entry.ReplyCode = NameDetails.ReplyCode;
  dictNameResolutions_.insert(nameKeyBuffer_, std::move(entry));
}

}  // namespace vvd
