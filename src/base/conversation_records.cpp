#include "base/conversation_records.h"

#include "base/formatting.h"
#include "base/general_helpers.h"

namespace vvd {

namespace {

// The initial state of every record: a fresh value with the file index in its three places.
template <class Record>
void InitializeForFile(Record& record, std::int32_t FileIndex) {
  record = Record{};
  record.FirstFileID = FileIndex;
  record.LastFileID = FileIndex;
  if constexpr (requires { record.OriginFileIndex; }) record.OriginFileIndex = FileIndex;
}

// The socket pair of a layer-4 conversation from its IP conversation, and the fields the two
// share (TCP and UDP alike).
template <class Layer4, class IPConversation>
void InitializeFromIPConversation(Layer4& record, const IPConversation& Conversation, const auto& Pair) {
  InitializeForFile(record, 0);
  record.SocketPair.Source.initialize(Pair.Source, 0, 0);
  record.SocketPair.Destination.initialize(Pair.Destination, 0, 0);
  record.FramesSrcToDst = Conversation.FramesSrcToDst;
  record.FramesDstToSrc = Conversation.FramesDstToSrc;
  record.BytesSrcToDst = Conversation.BytesSrcToDst;
  record.BytesDstToSrc = Conversation.BytesDstToSrc;
  record.FirstFrame = Conversation.FirstFrame;
  record.LastFrame = Conversation.LastFrame;
  record.FirstFrameOffset = Conversation.FirstFrameOffset;
  record.LastFrameOffset = Conversation.LastFrameOffset;
  record.FirstFrameTime = Conversation.FirstFrameTime;
  record.LastFrameTime = Conversation.LastFrameTime;
  record.FirstFileID = Conversation.FirstFileID;
  record.LastFileID = Conversation.LastFileID;
  record.InterfaceList = CopyInterfaceFileIDList(Conversation.InterfaceList);
  record.Markers = Conversation.Markers;
  record.OriginFileIndex = Conversation.OriginFileIndex;
}

}  // namespace

std::int64_t FrameDurationSeconds(const tFrameTimeStamp& First, const tFrameTimeStamp& Last) noexcept {
  // Whole seconds both; wrap-free for any two 64-bit second counts of real dates.
  const std::int64_t first = First.datetime.seconds;
  const std::int64_t last = Last.datetime.seconds;
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(last, first, &difference)) return INT64_MAX;
  if (difference == INT64_MIN) return INT64_MAX;
  return difference < 0 ? -difference : difference;
}

void tMACEndpoint::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tIPv4Endpoint::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tIPv6Endpoint::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tMACConversation::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tIPv4Conversation::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tIPv6Conversation::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tTCPConversation::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tUDPConversation::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }
void tNameResolutionEntry::initialize(std::int32_t FileIndex) { InitializeForFile(*this, FileIndex); }

void tTCPConversation::initialize(const tIPv4Conversation& Conversation) {
  InitializeFromIPConversation(*this, Conversation, Conversation.IPv4AddressPair);
}
void tTCPConversation::initialize(const tIPv6Conversation& Conversation) {
  InitializeFromIPConversation(*this, Conversation, Conversation.IPv6AddressPair);
}
void tUDPConversation::initialize(const tIPv4Conversation& Conversation) {
  InitializeFromIPConversation(*this, Conversation, Conversation.IPv4AddressPair);
}
void tUDPConversation::initialize(const tIPv6Conversation& Conversation) {
  InitializeFromIPConversation(*this, Conversation, Conversation.IPv6AddressPair);
}

void tTCPConversation::UpdateFilterMatchText() {
  std::string text = SocketPair.ValueAsString(true);
  text += '-';
  text += LowerCaseAscii(TCPConversationStatusText(SessionStatus, Attributes));
  FilterMatchText = std::move(text);
}

void AppendNameResolutionKey(std::string& out, std::string_view FullFQDN, bool isAnswer,
                             const tNameResolutionAnswer& Answer, tDNSReturnCode ReplyCode) {
  out.reserve(out.size() + FullFQDN.size() + 24);
  for (const char c : FullFQDN) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  out += isAnswer ? "-1-" : "-0-";
  Answer.appendDictionaryKey(out);
  out += '-';
  AppendDecimal(out, DNSReturnCodeToWord(ReplyCode));
}

void tNameResolutionEntry::appendDictionaryKey(std::string& out) const {
  AppendNameResolutionKey(out, FQDN.FullFQDN, isAnswer, Answer, ReplyCode);
}

std::string tNameResolutionEntry::DictionaryKey() const {
  std::string key;
  appendDictionaryKey(key);
  return key;
}

void tConversationCountTable::accumulate(const tConversationCountTable& SubCounters) noexcept {
  EtherAddressCount += SubCounters.EtherAddressCount;
  IPv4AddressCount += SubCounters.IPv4AddressCount;
  IPv6AddressCount += SubCounters.IPv6AddressCount;
  EtherPairCount += SubCounters.EtherPairCount;
  IPv4PairCount += SubCounters.IPv4PairCount;
  IPv6PairCount += SubCounters.IPv6PairCount;
  TCPPairCount += SubCounters.TCPPairCount;
  UDPPairCount += SubCounters.UDPPairCount;
}

}  // namespace vvd
