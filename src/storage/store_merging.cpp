// A storage built from other storages (a file set's from the storages of its files): merging
// whole stores, and the values that only the merged whole can derive.
#include <cstdint>

#include "base/errors.h"
#include "base/log.h"
#include "storage/conversation_storage.h"

namespace vvd {

namespace {

// A record of a file as the set sees it: its first and last file and every interface entry
// name the file's position in the set. Where it came from (OriginFileIndex) stays.
template <class Record>
Record WithFileID(const Record& value, std::int32_t FileID) {
  Record copy = value;
  copy.FirstFileID = FileID;
  copy.LastFileID = FileID;
  tConversationStorage::ForceFileIDOnInterfaceList(copy.InterfaceList, FileID);
  return copy;
}

template <class Dictionary, class Add>
void MergeDictionary(const Dictionary& dictionary, std::int32_t FileID, tRecordProgressCounter& progress, Add&& add) {
  if (progress.Stopped()) return;
  for (const auto& record : dictionary) {
    if (FileID != 0)
      add(WithFileID(record, FileID));
    else
      add(record);
    if (!progress.step()) return;
  }
}

// The frames a session or flow carried towards one of its sockets and from it, and when.
struct tSocketUse {
  std::int64_t packetsIn = 0;
  std::int64_t packetsOut = 0;
  tFrameTimeStamp first;
  tFrameTimeStamp last;
};

void AddSocketUse(tConversationStorage::tSocketDictionary& sockets, std::uint8_t protocol, const tIPSocket& socket,
                  const tSocketUse& use) {
  const tSocketKey key = SocketKey(protocol, socket);
  if (tSocketDetails* details = sockets.find(key)) {
    details->UseCount += 1;
    details->NumPacketsIn += use.packetsIn;
    details->NumPacketsOut += use.packetsOut;
    if (use.first < details->Firstseen) details->Firstseen = use.first;
    if (use.last > details->LastSeen) details->LastSeen = use.last;
    return;
  }
  tSocketDetails details;
  details.IPSocket = socket;
  details.UseCount = 1;
  details.NumPacketsIn = use.packetsIn;
  details.NumPacketsOut = use.packetsOut;
  details.Firstseen = use.first;
  details.LastSeen = use.last;
  sockets.insert(key, details);
}

// Both sockets of a TCP session or UDP flow: the source socket received what went from
// destination to source and sent the rest; the destination socket the other way round.
template <class Conversation>
void AddSocketsOf(tConversationStorage::tSocketDictionary& sockets, std::uint8_t protocol, const Conversation& c) {
  AddSocketUse(sockets, protocol, c.SocketPair.Source,
               {c.FramesDstToSrc, c.FramesSrcToDst, c.FirstFrameTime, c.LastFrameTime});
  AddSocketUse(sockets, protocol, c.SocketPair.Destination,
               {c.FramesSrcToDst, c.FramesDstToSrc, c.FirstFrameTime, c.LastFrameTime});
}

template <class Conversation>
void AddRoundTrip(Conversation& conversation, std::int64_t rttNs) noexcept {
  if (rttNs == 0) return;
  if (conversation.MinRTTns == 0 || conversation.MinRTTns > rttNs) conversation.MinRTTns = rttNs;
  if (conversation.MaxRTTns == 0 || conversation.MaxRTTns < rttNs) conversation.MaxRTTns = rttNs;
  conversation.AggregatedRTTns += rttNs;
  conversation.RTTSampleCount += 1;
}

// Every session and IP conversation is built together with its endpoints and IP conversation,
// but records read back from a damaged database need not be: what is missing is passed over.
template <class Endpoint>
void CountFlowOfEndpoint(Endpoint* endpoint, const tIPAddress& address, const tIPAddress& client) noexcept {
  if (endpoint == nullptr) return;
  if constexpr (requires { endpoint->FlowCount; })
    endpoint->FlowCount += 1;
  else
    endpoint->Flowcount += 1;
  if (address == client) endpoint->ClientCount += 1;
}

void CountSession(tConversationStorage& storage, const tTCPConversation& session) {
  const tIPAddress& source = session.SocketPair.Source.IPAddress;
  const tIPAddress& destination = session.SocketPair.Destination.IPAddress;
  if (source.IPVersion == 4) {
    if (tIPv4Conversation* conversation =
            storage.IPv4Conversations().find(IPv4PairKey(source.IPv4Address, destination.IPv4Address))) {
      conversation->FlowCount += 1;
      AddRoundTrip(*conversation, session.InitialRTTns);
    }
    CountFlowOfEndpoint(storage.IPv4Endpoints().find(IPv4EndpointKey(source.IPv4Address)), source, session.ClientIP);
    CountFlowOfEndpoint(storage.IPv4Endpoints().find(IPv4EndpointKey(destination.IPv4Address)), destination,
                        session.ClientIP);
  } else {
    if (tIPv6Conversation* conversation =
            storage.IPv6Conversations().find(IPv6PairKey(source.IPv6Address, destination.IPv6Address))) {
      conversation->FlowCount += 1;
      AddRoundTrip(*conversation, session.InitialRTTns);
    }
    CountFlowOfEndpoint(storage.IPv6Endpoints().find(IPv6EndpointKey(source.IPv6Address)), source, session.ClientIP);
    CountFlowOfEndpoint(storage.IPv6Endpoints().find(IPv6EndpointKey(destination.IPv6Address)), destination,
                        session.ClientIP);
  }
}

template <class Endpoints, class Key>
void CountPartner(Endpoints& endpoints, const Key& key) noexcept {
  if (auto* endpoint = endpoints.find(key)) endpoint->PartnerCount += 1;
}

}  // namespace

bool tConversationStorage::AddConversationsFromStore(const tConversationStorage& Store, std::int32_t FileID,
                                                     const tRecordProgress& Progress) {
  const log::MethodScope scope("tConversationStorage.AddConversationsFromStore");
  // Our own dictionaries would grow under the loops that read them.
  if (&Store == this)
    throw InvalidArgumentError(
        "Error: a conversation storage cannot be merged into itself (tConversationStorage.AddConversationsFromStore)");
  tRecordProgressCounter progress(Progress, Store.RecordCount());
  // A file id above all merged before into a storage of such merges only: no stored list names
  // it. Taken as merged from here on, also when the merge stops part way.
  const bool newFile = FileID != 0 && orderedMergesOnly_ && FileID > lastMergedFileID_;
  if (newFile)
    lastMergedFileID_ = FileID;
  else
    orderedMergesOnly_ = false;
  merging_ = true;
  mergingNewFile_ = newFile;
  // Both flags end with the merge, also when a merge step raises.
  struct MergeEnd {
    bool& merging;
    bool& newFile;
    ~MergeEnd() { merging = newFile = false; }
  } const mergeEnd{merging_, mergingNewFile_};
  MergeDictionary(Store.dictMACEndpoints_, FileID, progress, [this](const tMACEndpoint& r) { AddMACEndpoint(r); });
  MergeDictionary(Store.dictMACConversations_, FileID, progress,
                  [this](const tMACConversation& r) { AddMACConversation(r); });
  MergeDictionary(Store.dictIPv4Endpoints_, FileID, progress, [this](const tIPv4Endpoint& r) { AddIPv4Endpoint(r); });
  MergeDictionary(Store.dictIPv4Conversations_, FileID, progress,
                  [this](const tIPv4Conversation& r) { AddIPv4Conversation(r); });
  MergeDictionary(Store.dictIPv6Endpoints_, FileID, progress, [this](const tIPv6Endpoint& r) { AddIPv6Endpoint(r); });
  MergeDictionary(Store.dictIPv6Conversations_, FileID, progress,
                  [this](const tIPv6Conversation& r) { AddIPv6Conversation(r); });
  MergeDictionary(Store.dictTCPConversations_, FileID, progress,
                  [this](const tTCPConversation& r) { AddTCPConversation(r); });
  MergeDictionary(Store.dictUDPConversations_, FileID, progress,
                  [this](const tUDPConversation& r) { AddUDPConversation(r); });
  MergeDictionary(Store.dictNameResolutions_, FileID, progress,
                  [this](const tNameResolutionEntry& r) { AddNameResolution(r); });
  // Positions of the records changed: the index is rebuilt on its next use.
  dictFirstFrames_.clear();
  dictLastFrames_.clear();
  firstLastSources_ = {};
  return !progress.Stopped();
}

std::int64_t tConversationStorage::RecordCount() const noexcept {
  return static_cast<std::int64_t>(dictMACEndpoints_.size() + dictMACConversations_.size() + dictIPv4Endpoints_.size() +
                                   dictIPv4Conversations_.size() + dictIPv6Endpoints_.size() +
                                   dictIPv6Conversations_.size() + dictTCPConversations_.size() +
                                   dictUDPConversations_.size() + dictNameResolutions_.size());
}

std::int64_t tConversationStorage::CalculatedValuesWork() const noexcept {
  return static_cast<std::int64_t>(dictTCPConversations_.size() + dictUDPConversations_.size() +
                                   dictIPv4Conversations_.size() + dictIPv6Conversations_.size());
}

bool tConversationStorage::UpdateCalculatedValues(const tRecordProgress& Progress) {
  const log::MethodScope scope("tConversationStorage.UpdateCalculatedValues");
  tRecordProgressCounter progress(Progress, CalculatedValuesWork());
  for (const tTCPConversation& session : dictTCPConversations_) {
    CountSession(*this, session);
    AddSocketsOf(dictTCPSockets_, 6, session);
    if (!progress.step()) return false;
  }
  for (const tUDPConversation& flow : dictUDPConversations_) {
    AddSocketsOf(dictUDPSockets_, 17, flow);
    if (!progress.step()) return false;
  }
  for (const tIPv4Conversation& conversation : dictIPv4Conversations_) {
    CountPartner(dictIPv4Endpoints_, IPv4EndpointKey(conversation.IPv4AddressPair.Source));
    CountPartner(dictIPv4Endpoints_, IPv4EndpointKey(conversation.IPv4AddressPair.Destination));
    if (!progress.step()) return false;
  }
  for (const tIPv6Conversation& conversation : dictIPv6Conversations_) {
    CountPartner(dictIPv6Endpoints_, IPv6EndpointKey(conversation.IPv6AddressPair.Source));
    CountPartner(dictIPv6Endpoints_, IPv6EndpointKey(conversation.IPv6AddressPair.Destination));
    if (!progress.step()) return false;
  }
  return true;
}

}  // namespace vvd
