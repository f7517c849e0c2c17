// The public Add operations of the conversation storage: each merges one record under its key.
#include "storage/conversation_storage.h"
#include "storage/merge_rules.h"
#include "storage/tcp_session_tracking.h"

namespace vvd {

namespace {

using namespace merge_rules;

// A record without a stored one of its key is stored as it is; else the kind's merge folds it
// into the stored record where it lies, unless one of the two counts no frame
// (MergeFramesAndLearnt).
template <class Dictionary, class Record, class Merge>
void MergeUnderKey(Dictionary& dictionary, const typename Dictionary::key_type& key, const Record& value,
                   Merge&& merge) {
  if (Record* stored = dictionary.find(key)) {
    if (!MergeFramesAndLearnt(*stored, value)) merge(*stored, value);
  } else {
    dictionary.insert(key, value);
  }
}

}  // namespace

bool tConversationStorage::IncomingFileIsNew() noexcept {
  if (!merging_) orderedMergesOnly_ = false;
  return mergingNewFile_;
}

void tConversationStorage::AddMACEndpoint(const tMACEndpoint& Value) {
  MergeUnderKey(dictMACEndpoints_, MACEndpointKey(Value.MACAddress), Value,
                [newFile = IncomingFileIsNew()](tMACEndpoint& S, const tMACEndpoint& N) { MergeCommon(S, N, newFile); });
}

void tConversationStorage::AddIPv4Endpoint(const tIPv4Endpoint& Value) {
  MergeUnderKey(dictIPv4Endpoints_, IPv4EndpointKey(Value.IPv4Address), Value,
                [newFile = IncomingFileIsNew()](tIPv4Endpoint& S, const tIPv4Endpoint& N) {
                  MergeCommon(S, N, newFile);
                  MergeHopsCore(S.Attributes, S.TTL, N.Markers, N.TTL, mFoundByIPv4);
                });
}

void tConversationStorage::AddIPv6Endpoint(const tIPv6Endpoint& Value) {
  MergeUnderKey(dictIPv6Endpoints_, IPv6EndpointKey(Value.IPv6Address), Value,
                [newFile = IncomingFileIsNew()](tIPv6Endpoint& S, const tIPv6Endpoint& N) {
                  MergeCommon(S, N, newFile);
                  MergeHopsCore(S.Attributes, S.HopLimit, N.Markers, N.HopLimit, mFoundByIPv6);
                });
}

void tConversationStorage::AddMACConversation(const tMACConversation& Value) {
  MergeUnderKey(dictMACConversations_, MACPairKey(Value.MACPair), Value,
                [newFile = IncomingFileIsNew()](tMACConversation& S, const tMACConversation& N) { MergeCommon(S, N, newFile); });
}

void tConversationStorage::AddIPv4Conversation(const tIPv4Conversation& Value) {
  MergeUnderKey(dictIPv4Conversations_, IPv4PairKey(Value.IPv4AddressPair), Value,
                [newFile = IncomingFileIsNew()](tIPv4Conversation& S, const tIPv4Conversation& N) {
                  MergeCommon(S, N, newFile);
                  S.FlowCount += N.FlowCount;
                });
}

void tConversationStorage::AddIPv6Conversation(const tIPv6Conversation& Value) {
  MergeUnderKey(dictIPv6Conversations_, IPv6PairKey(Value.IPv6AddressPair), Value,
                [newFile = IncomingFileIsNew()](tIPv6Conversation& S, const tIPv6Conversation& N) {
                  MergeCommon(S, N, newFile);
                  S.FlowCount += N.FlowCount;
                });
}

void tConversationStorage::AddUDPConversation(const tUDPConversation& Value) {
  MergeUnderKey(dictUDPConversations_, SocketPairKey(Value.SocketPair), Value,
                [newFile = IncomingFileIsNew()](tUDPConversation& S, const tUDPConversation& N) { MergeCommon(S, N, newFile); });
}

void tConversationStorage::AddTCPConversation(const tTCPConversation& Value) {
  const bool newFile = IncomingFileIsNew();
  const tSocketPairKey key = SocketPairKey(Value.SocketPair);
  tTCPConversation* stored = dictTCPConversations_.find(key);
  if (stored == nullptr) {
    tTCPConversation& added = dictTCPConversations_.insert(key, Value);
    TCPSessionOnNewConversation(added);
    return;
  }
  tTCPConversation& S = *stored;
  const tTCPConversation& N = Value;
  tTCPSessionMergeState session;
  TCPSessionBeforeMerge(S, N, session);
  MergeAttributes(S, N);
  // A session's files are compared before the lists are merged: the same session seen in
  // another file spans files even when the lists of both name one file each.
  if (!S.Attributes.contains(caSpansMultipleFiles) && !SameInterfaceFiles(S.InterfaceList, N.InterfaceList))
    S.Attributes.include(caSpansMultipleFiles);
  MergeInterfaceLists(S.InterfaceList, N.InterfaceList, newFile);
  AddCounters(S, N);
  TCPSessionAfterCounters(S, N, session);
  MergeFirstAndLast(S, N);
  S.SynSeen = S.SynSeen || N.SynSeen;
  S.FinSeen = S.FinSeen || N.FinSeen;
  S.RstSeen = S.RstSeen || N.RstSeen;
  S.Markers |= N.Markers;
  TCPSessionAfterMarkers(S, N, session);
  S.Flags |= N.Flags;
}

void tConversationStorage::AddNameResolution(const tNameResolutionEntry& Value) {
  nameKeyBuffer_.clear();
  Value.appendDictionaryKey(nameKeyBuffer_);
  tNameResolutionEntry* stored = dictNameResolutions_.find(nameKeyBuffer_);
  if (stored == nullptr) {
    dictNameResolutions_.insert(nameKeyBuffer_, Value);
    return;
  }
  // Names keep their stored kind, answer, reply code and interface list.
  tNameResolutionEntry& S = *stored;
  S.FrameCount += Value.FrameCount;
  MergeFirstAndLast(S, Value);
  S.QueryTypes |= Value.QueryTypes;
  S.Attributes |= Value.Attributes;
  S.Markers |= Value.Markers;
}

}  // namespace vvd
