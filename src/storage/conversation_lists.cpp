// Read access to the conversation storage: counts, single records, whole lists in their fixed
// orders, the interfaces a filter set touches and the first and last positions of a filter's
// record. Nothing here changes the storage; results are copies.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/log.h"
#include "filters/filter_model.h"
#include "filters/filter_set.h"
#include "storage/address_pair_key.h"
#include "storage/conversation_storage.h"

namespace vvd {

namespace {

template <class Dictionary>
std::int32_t CountOf(const Dictionary& dictionary) noexcept {
  return static_cast<std::int32_t>(std::min<std::size_t>(dictionary.size(), std::numeric_limits<std::int32_t>::max()));
}

// The record under the key, or an empty record (initialised for file 0).
template <class Dictionary, class Key>
typename Dictionary::record_type EntryOf(const Dictionary& dictionary, const Key& key) {
  if (const auto* record = dictionary.find(key)) return *record;
  typename Dictionary::record_type empty;
  empty.initialize(0);
  return empty;
}

template <class Dictionary>
std::vector<typename Dictionary::record_type> ListOf(const Dictionary& dictionary) {
  std::vector<typename Dictionary::record_type> list;
  list.reserve(dictionary.size());
  for (const auto& record : dictionary) list.push_back(record);
  return list;
}

tIPSocketPair SocketPairOf(const tIPv4SocketPair& pair) noexcept {
  tIPSocketPair result;
  result.initialize(pair);
  return result;
}

tIPSocketPair SocketPairOf(const tIPv6SocketPair& pair) noexcept {
  tIPSocketPair result;
  result.initialize(pair);
  return result;
}

bool IsPort(std::int32_t port) noexcept { return port >= 0 && port <= 0xFFFF; }

// The socket pair of two addresses and two ports of a filter; none when a port is outside
// 0..65535 (no flow has it: cutting it to 16 bits would name another flow).
template <class Address>
std::optional<tIPSocketPair> FilterSocketPair(const Address& source, const Address& destination, std::int32_t sourcePort,
                                              std::int32_t destinationPort) noexcept {
  if (!IsPort(sourcePort) || !IsPort(destinationPort)) return std::nullopt;
  tIPSocketPair pair;
  pair.Source.initialize(source, static_cast<std::uint16_t>(sourcePort), 0);
  pair.Destination.initialize(destination, static_cast<std::uint16_t>(destinationPort), 0);
  return pair;
}

// ASCII letters compared without case (the lines hold digits, addresses and hex letters).
bool LineLess(const std::string& a, const std::string& b) noexcept {
  const auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// "%.6d-%.12d" of first file and first frame: zero-padded, so that texts compare as numbers.
void AppendFirstSeen(std::string& line, std::int32_t fileID, std::int64_t frame) {
  char text[48];
  const int length = std::snprintf(text, sizeof text, "%.6d-%.12lld", fileID, static_cast<long long>(frame));
  line.append(text, static_cast<std::size_t>(std::max(length, 0)));
}

// The session's key text; a record without an IP version (which no frame makes) has none.
std::string KeyTextOf(const tIPSocketPair& pair) {
  return pair.Source.IPAddress.IPVersion == 0 ? std::string() : pair.DictionaryKey();
}

// The sessions in the order of their csmStandard sort lines: the first-seen text, "=" and the
// key text, compared without regard to letter case.
template <class Dictionary>
std::vector<std::size_t> SessionOrderByLines(const Dictionary& dictionary) {
  std::vector<std::string> lines;
  lines.reserve(dictionary.size());
  for (const auto& session : dictionary) {
    std::string line;
    AppendFirstSeen(line, session.FirstFileID, session.FirstFrame);
    line += '=';
    line += KeyTextOf(session.SocketPair);
    lines.push_back(std::move(line));
  }
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&lines](std::size_t a, std::size_t b) { return LineLess(lines[a], lines[b]); });
  return order;
}

// The first-seen text compares as the pair of numbers when both fill their fixed widths
// ("%.6d" and "%.12d" of values that are not negative and not wider).
bool FirstSeenTextIsNumeric(std::int32_t fileID, std::int64_t frame) noexcept {
  return fileID >= 0 && fileID <= 999'999 && frame >= 0 && frame <= 999'999'999'999;
}

// The csmStandard order: the order of the sort lines, by first file and first frame compared
// as numbers and the key texts only for sessions first seen at the same place, so a million
// sessions are ordered without a text line each. Such a run of ties is ordered by texts made
// once per session of it, not in each comparison. Stores holding a first position that the
// texts would not order as numbers (negative, or wider than the padding) take the lines.
template <class Dictionary>
std::vector<std::size_t> StandardSessionOrder(const Dictionary& dictionary) {
  struct Place {
    std::int64_t frame;
    std::int32_t fileID;
    std::uint32_t position;
  };
  std::vector<Place> places;
  places.reserve(dictionary.size());
  std::uint32_t position = 0;
  for (const auto& session : dictionary) {
    if (!FirstSeenTextIsNumeric(session.FirstFileID, session.FirstFrame)) return SessionOrderByLines(dictionary);
    places.push_back(Place{session.FirstFrame, session.FirstFileID, position++});
  }
  const auto samePlace = [](const Place& a, const Place& b) { return a.fileID == b.fileID && a.frame == b.frame; };
  // Equal places keep the dictionary order, as the stable sort of the lines does.
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    if (a.fileID != b.fileID) return a.fileID < b.fileID;
    if (a.frame != b.frame) return a.frame < b.frame;
    return a.position < b.position;
  });
  std::vector<std::pair<std::string, std::uint32_t>> ties;
  for (std::size_t first = 0; first < places.size();) {
    std::size_t end = first + 1;
    while (end < places.size() && samePlace(places[first], places[end])) ++end;
    if (end - first > 1) {
      ties.clear();
      for (std::size_t i = first; i < end; ++i)
        ties.emplace_back(KeyTextOf(dictionary.at(places[i].position).SocketPair), places[i].position);
      std::stable_sort(ties.begin(), ties.end(), [](const auto& a, const auto& b) { return LineLess(a.first, b.first); });
      for (std::size_t i = first; i < end; ++i) places[i].position = ties[i - first].second;
    }
    first = end;
  }
  std::vector<std::size_t> order;
  order.reserve(places.size());
  for (const Place& place : places) order.push_back(place.position);
  return order;
}

constexpr std::uint32_t kNoSession = std::numeric_limits<std::uint32_t>::max();

// A group of the csmIPPair order: a session filed in each direction of its key, for its texts.
struct PairGroup {
  std::uint32_t forward = kNoSession;
  std::uint32_t backward = kNoSession;
};

// The csmIPPair order: the sessions grouped by the two hosts of their address pair, whichever
// way the pair was filed (a store read back or merged may hold a pair both ways), each group
// in the csmStandard order. The groups follow the compact texts of their pairs as filed
// (tIPAddressPair::ValueAsString(true), letter case aside); a pair filed both ways stands once,
// at the earlier of its two texts. Grouping by the text instead would put the two directions
// of a pair apart, and so under two parent rows of the summary's grouped list.
template <class Dictionary>
std::vector<std::size_t> SessionOrderByPair(const Dictionary& dictionary) {
  std::unordered_map<tIPAddressPairKey, std::uint32_t, IPAddressPairKeyHash> groupNumbers;
  std::vector<PairGroup> groups;
  std::vector<std::uint32_t> groupOf;
  groupOf.reserve(dictionary.size());
  std::uint32_t position = 0;
  for (const auto& session : dictionary) {
    const tIPAddress& source = session.SocketPair.Source.IPAddress;
    const tIPAddress& destination = session.SocketPair.Destination.IPAddress;
    const auto [found, added] = groupNumbers.try_emplace(IPAddressPairKey(source, destination), static_cast<std::uint32_t>(groups.size()));
    if (added) groups.emplace_back();
    PairGroup& group = groups[found->second];
    std::uint32_t& filed = IPAddressPairKeyReverses(source, destination) ? group.backward : group.forward;
    if (filed == kNoSession) filed = position;
    groupOf.push_back(found->second);
    ++position;
  }
  const auto pairText = [&dictionary](std::uint32_t at) {
    const tIPSocketPair& sockets = dictionary.at(at).SocketPair;
    return tIPAddressPair{sockets.Source.IPAddress, sockets.Destination.IPAddress}.ValueAsString(true);
  };
  std::vector<std::string> texts;
  texts.reserve(groups.size());
  for (const PairGroup& group : groups) {
    std::string text = pairText(group.forward != kNoSession ? group.forward : group.backward);
    if (group.forward != kNoSession && group.backward != kNoSession) {
      std::string other = pairText(group.backward);
      if (LineLess(other, text)) text = std::move(other);
    }
    texts.push_back(std::move(text));
  }
  std::vector<std::uint32_t> byText(groups.size());
  std::iota(byText.begin(), byText.end(), std::uint32_t{0});
  std::stable_sort(byText.begin(), byText.end(), [&texts](std::uint32_t a, std::uint32_t b) { return LineLess(texts[a], texts[b]); });
  // Each group's first place in the result; the sessions are dealt out in csmStandard order.
  std::vector<std::size_t> next(groups.size());
  std::vector<std::size_t> sizes(groups.size(), 0);
  for (const std::uint32_t group : groupOf) ++sizes[group];
  std::size_t start = 0;
  for (const std::uint32_t group : byText) {
    next[group] = start;
    start += sizes[group];
  }
  std::vector<std::size_t> order(groupOf.size());
  for (const std::size_t at : StandardSessionOrder(dictionary)) order[next[groupOf[at]]++] = at;
  return order;
}

template <class Dictionary>
std::vector<std::size_t> SessionOrder(const Dictionary& dictionary, tTCPConversationSortMode mode) {
  return mode == csmIPPair ? SessionOrderByPair(dictionary) : StandardSessionOrder(dictionary);
}

template <class Conversation>
void SwapShownPair(Conversation& copy) noexcept {
  if (!copy.Attributes.contains(caAddressPairFlipped)) return;
  if constexpr (requires { copy.MACPair; })
    std::swap(copy.MACPair.Source, copy.MACPair.Destination);
  else if constexpr (requires { copy.IPv4AddressPair; })
    copy.IPv4AddressPair.swap();
  else if constexpr (requires { copy.IPv6AddressPair; })
    copy.IPv6AddressPair.swap();
  else
    copy.SocketPair.swap();
  // The counters count from the pair's source: they turn with it.
  std::swap(copy.FramesSrcToDst, copy.FramesDstToSrc);
  std::swap(copy.BytesSrcToDst, copy.BytesDstToSrc);
}

// "10.0.0.1:80 - 10.0.0.2:5000" or "[2001:db8::1]:80 - [2001:db8::2]:5000", as the socket pair
// texts are written, with the ports as the filter holds them.
std::string SocketPairLogText(const std::string& source, const std::string& destination, std::int32_t sourcePort,
                              std::int32_t destinationPort, bool ipv6) {
  const auto socket = [ipv6](const std::string& address, std::int32_t port) {
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
  };
  return socket(source, sourcePort) + " - " + socket(destination, destinationPort);
}

template <class Record>
void SetHelpPositions(tFrameFilter& filter, const Record& record) noexcept {
  if constexpr (requires { record.FirstFrameIndex; }) {
    filter.HelpFirstSeen.initialize(static_cast<std::int32_t>(record.FirstFileID), record.FirstFrameIndex, record.FirstFrameOffset);
    filter.HelpLastSeen.initialize(static_cast<std::int32_t>(record.LastFileID), record.LastFrameIndex, record.LastFrameOffset);
  } else {
    filter.HelpFirstSeen.initialize(record.FirstFileID, record.FirstFrame, record.FirstFrameOffset);
    filter.HelpLastSeen.initialize(record.LastFileID, record.LastFrame, record.LastFrameOffset);
  }
}

}  // namespace

void ShowFromFirstFrame(tMACConversation& Copy) noexcept { SwapShownPair(Copy); }
void ShowFromFirstFrame(tIPv4Conversation& Copy) noexcept { SwapShownPair(Copy); }
void ShowFromFirstFrame(tIPv6Conversation& Copy) noexcept { SwapShownPair(Copy); }
void ShowFromFirstFrame(tTCPConversation& Copy) noexcept { SwapShownPair(Copy); }
void ShowFromFirstFrame(tUDPConversation& Copy) noexcept { SwapShownPair(Copy); }

// ---------------------------------------------------------------------------------------------
// Counts

std::int32_t tConversationStorage::GetMACEndpointCount() const noexcept { return CountOf(dictMACEndpoints_); }
std::int32_t tConversationStorage::GetMACConversationCount() const noexcept { return CountOf(dictMACConversations_); }
std::int32_t tConversationStorage::GetIPv4EndpointCount() const noexcept { return CountOf(dictIPv4Endpoints_); }
std::int32_t tConversationStorage::GetIPv4ConversationCount() const noexcept { return CountOf(dictIPv4Conversations_); }
std::int32_t tConversationStorage::GetIPv6EndpointCount() const noexcept { return CountOf(dictIPv6Endpoints_); }
std::int32_t tConversationStorage::GetIPv6ConversationCount() const noexcept { return CountOf(dictIPv6Conversations_); }
std::int32_t tConversationStorage::GetTCPConversationCount() const noexcept { return CountOf(dictTCPConversations_); }
std::int32_t tConversationStorage::getUDPConversationCount() const noexcept { return CountOf(dictUDPConversations_); }

tConversationCountTable tConversationStorage::GetCountTable() const noexcept {
  tConversationCountTable table;
  table.EtherAddressCount = GetMACEndpointCount();
  table.IPv4AddressCount = GetIPv4EndpointCount();
  table.IPv6AddressCount = GetIPv6EndpointCount();
  table.EtherPairCount = GetMACConversationCount();
  table.IPv4PairCount = GetIPv4ConversationCount();
  table.IPv6PairCount = GetIPv6ConversationCount();
  table.TCPPairCount = GetTCPConversationCount();
  table.UDPPairCount = getUDPConversationCount();
  return table;
}

// ---------------------------------------------------------------------------------------------
// Single records

tMACEndpoint tConversationStorage::GetMACEndpointEntry(const tMACAddress& Address) const {
  return EntryOf(dictMACEndpoints_, MACEndpointKey(Address));
}
tIPv4Endpoint tConversationStorage::GetIPv4EndpointEntry(const tIPv4Address& Address) const {
  return EntryOf(dictIPv4Endpoints_, IPv4EndpointKey(Address));
}
tIPv6Endpoint tConversationStorage::GetIPV6EndpointEntry(const tIPv6Address& Address) const {
  return EntryOf(dictIPv6Endpoints_, IPv6EndpointKey(Address));
}
tMACConversation tConversationStorage::GetMACConversationEntry(const tMACAddressPair& Pair) const {
  return EntryOf(dictMACConversations_, MACPairKey(Pair));
}
tIPv4Conversation tConversationStorage::GetIPv4ConversationEntry(const tIPv4AddressPair& Pair) const {
  return EntryOf(dictIPv4Conversations_, IPv4PairKey(Pair));
}
tIPv6Conversation tConversationStorage::GetIPv6ConversationEntry(const tIPv6AddressPair& Pair) const {
  return EntryOf(dictIPv6Conversations_, IPv6PairKey(Pair));
}
tTCPConversation tConversationStorage::GetTCPConversationEntry(const tIPv4SocketPair& Pair) const {
  return EntryOf(dictTCPConversations_, SocketPairKey(SocketPairOf(Pair)));
}
tTCPConversation tConversationStorage::GetTCPConversationEntry(const tIPv6SocketPair& Pair) const {
  return EntryOf(dictTCPConversations_, SocketPairKey(SocketPairOf(Pair)));
}
tUDPConversation tConversationStorage::GetUDPConversationEntry(const tIPv4SocketPair& Pair) const {
  return EntryOf(dictUDPConversations_, SocketPairKey(SocketPairOf(Pair)));
}
tUDPConversation tConversationStorage::GetUDPConversationEntry(const tIPv6SocketPair& Pair) const {
  return EntryOf(dictUDPConversations_, SocketPairKey(SocketPairOf(Pair)));
}

tSocketDetails tConversationStorage::GetSocketEntry(std::uint8_t Protocol, const tIPSocket& Socket) const {
  const tSocketDictionary* dictionary = Protocol == 6 ? &dictTCPSockets_ : Protocol == 17 ? &dictUDPSockets_ : nullptr;
  if (dictionary != nullptr)
    if (const tSocketDetails* details = dictionary->find(SocketKey(Protocol, Socket))) return *details;
  tSocketDetails empty;
  empty.initialize();
  return empty;
}

// ---------------------------------------------------------------------------------------------
// Lists

tMACEndpointList tConversationStorage::GetMACEndpointList() const {
  const log::MethodScope scope("tConversationStorage.GetMACEndpointList");
  return ListOf(dictMACEndpoints_);
}

tMACConversationList tConversationStorage::GetMACConversationList() const {
  const log::MethodScope scope("tConversationStorage.GetMACConversationList");
  tMACConversationList list = ListOf(dictMACConversations_);
  for (tMACConversation& conversation : list) ShowFromFirstFrame(conversation);
  return list;
}

tIPv4EndpointList tConversationStorage::GetIPv4EndpointsList() const {
  const log::MethodScope scope("tConversationStorage.GetIPv4EndpointsList");
  return ListOf(dictIPv4Endpoints_);
}

tIPv6EndpointList tConversationStorage::GetIPv6EndpointsList() const {
  const log::MethodScope scope("tConversationStorage.GetIPv6EndpointsList");
  return ListOf(dictIPv6Endpoints_);
}

tIPv4ConversationList tConversationStorage::GetIPv4ConversationList() const {
  const log::MethodScope scope("tConversationStorage.GetIPv4ConversationList");
  tIPv4ConversationList list = ListOf(dictIPv4Conversations_);
  for (tIPv4Conversation& conversation : list) ShowFromFirstFrame(conversation);
  return list;
}

tIPv6ConversationList tConversationStorage::GetIPv6ConversationList() const {
  const log::MethodScope scope("tConversationStorage.GetIPv6ConversationList");
  tIPv6ConversationList list = ListOf(dictIPv6Conversations_);
  for (tIPv6Conversation& conversation : list) ShowFromFirstFrame(conversation);
  return list;
}

std::vector<std::size_t> tConversationStorage::GetTCPConversationOrder(tTCPConversationSortMode SortMode) const {
  return SessionOrder(dictTCPConversations_, SortMode);
}

std::vector<std::size_t> tConversationStorage::getUDPConversationOrder() const {
  return SessionOrder(dictUDPConversations_, csmStandard);
}

tTCPConversationList tConversationStorage::GetTCPConversationList(tTCPConversationSortMode SortMode) const {
  const log::MethodScope scope("tConversationStorage.GetTCPConversationList");
  tTCPConversationList list;
  list.reserve(dictTCPConversations_.size());
  for (const std::size_t index : GetTCPConversationOrder(SortMode)) {
    tTCPConversation& session = list.emplace_back(dictTCPConversations_.at(index));
    ShowFromFirstFrame(session);
    if (session.SocketPair.Source.IPAddress.IPVersion != 0) session.UpdateFilterMatchText();
  }
  return list;
}

tUDPConversationList tConversationStorage::getUDPConversationList() const {
  const log::MethodScope scope("tConversationStorage.getUDPConversationList");
  tUDPConversationList list;
  list.reserve(dictUDPConversations_.size());
  for (const std::size_t index : getUDPConversationOrder())
    ShowFromFirstFrame(list.emplace_back(dictUDPConversations_.at(index)));
  return list;
}

tNameResolutionList tConversationStorage::GetNameResolutionList() const {
  const log::MethodScope scope("tConversationStorage.GetNameResolutionList");
  std::vector<std::size_t> order(dictNameResolutions_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return dictNameResolutions_.keyAt(a) < dictNameResolutions_.keyAt(b); });
  tNameResolutionList list;
  list.reserve(order.size());
  for (const std::size_t index : order) list.push_back(dictNameResolutions_.at(index));
  return list;
}

// ---------------------------------------------------------------------------------------------
// Filter helpers

tInterfaceFileIDList tConversationStorage::GetInterfaceMapListForFilterSet(const tFilterSet& FilterSet) const {
  tInterfaceFileIDList result;
  const auto merge = [&result](const tInterfaceFileIDList& list) { result = MergeInterfaceFileIDLists(result, list); };

  // The TCP or UDP session of the filter's addresses and ports, by the port part's protocol;
  // false when the protocol names neither.
  const auto mergeSession = [&](const tFrameFilter& filter, const auto& part, bool ipv6) {
    const tLayer4Protocol protocol = filter.PortFilter.Layer4Protocol;
    if (protocol != l4TCP && protocol != l4UDP) return false;
    const tPortFilter& ports = filter.PortFilter;
    const auto pair = FilterSocketPair(part.SourceAddress, part.DestinationAddress, ports.SourcePort, ports.DestinationPort);
    const tInterfaceFileIDList* found = nullptr;
    if (pair) {
      const tSocketPairKey key = SocketPairKey(*pair);
      if (protocol == l4TCP) {
        if (const auto* session = dictTCPConversations_.find(key)) found = &session->InterfaceList;
      } else if (const auto* session = dictUDPConversations_.find(key)) {
        found = &session->InterfaceList;
      }
    }
    if (found != nullptr) {
      merge(*found);
    } else {
      log::WriteLazy(log::Level::Verbose, [&] {
        return std::string(protocol == l4TCP ? "No TCP" : "No UDP") + " conversation found for Socket \"" +
               SocketPairLogText(part.SourceAddress.ValueAsString(), part.DestinationAddress.ValueAsString(),
                                 ports.SourcePort, ports.DestinationPort, ipv6) +
               "\" in tConversationStorage.GetInterfaceMapListForFilterSet";
      });
    }
    return true;
  };

  FilterSet.forEach([&](const std::string&, const tFrameFilter& filter) {
    if (filter.IPv4Filter.AddressFilterType != ftIgnore && !mergeSession(filter, filter.IPv4Filter, false)) {
      if (const auto* conversation =
              dictIPv4Conversations_.find(IPv4PairKey(filter.IPv4Filter.SourceAddress, filter.IPv4Filter.DestinationAddress)))
        merge(conversation->InterfaceList);
    }
    if (filter.IPv6Filter.AddressFilterType != ftIgnore && !mergeSession(filter, filter.IPv6Filter, true)) {
      if (const auto* conversation =
              dictIPv6Conversations_.find(IPv6PairKey(filter.IPv6Filter.SourceAddress, filter.IPv6Filter.DestinationAddress)))
        merge(conversation->InterfaceList);
    }
  });
  return result;
}

void tConversationStorage::UpdateFilterHelpers(tFrameFilter& Filter) const {
  if (Filter.HelpRecType == csrNone) Filter.updateRecType();
  // Until a record is found the filter names none: both positions zero.
  Filter.HelpFirstSeen.initialize();
  Filter.HelpLastSeen.initialize();
  const auto take = [&Filter](const auto* record) {
    if (record != nullptr) SetHelpPositions(Filter, *record);
  };
  switch (Filter.HelpRecType) {
    case csrMACEndpoint: take(dictMACEndpoints_.find(MACEndpointKey(Filter.MACFilter.SingleAddress))); break;
    case csrIPv4Endpoint: take(dictIPv4Endpoints_.find(IPv4EndpointKey(Filter.IPv4Filter.SingleAddress))); break;
    case csrIPv6Endpoint: take(dictIPv6Endpoints_.find(IPv6EndpointKey(Filter.IPv6Filter.SingleAddress))); break;
    case csrMACConversation: {
      tMACAddressPair pair;
      pair.Source = Filter.MACFilter.SourceAddress;
      pair.Destination = Filter.MACFilter.DestinationAddress;
      take(dictMACConversations_.find(MACPairKey(pair)));
      break;
    }
    case csrIPv4Conversation:
      take(dictIPv4Conversations_.find(IPv4PairKey(Filter.IPv4Filter.SourceAddress, Filter.IPv4Filter.DestinationAddress)));
      break;
    case csrIPv6conversation:
      take(dictIPv6Conversations_.find(IPv6PairKey(Filter.IPv6Filter.SourceAddress, Filter.IPv6Filter.DestinationAddress)));
      break;
    case csrTCPConversation:
    case csrUDPConversation:
    case csrL4Conversation: {
      const tPortFilter& ports = Filter.PortFilter;
      const auto pair = Filter.IPv6Filter.AddressFilterType == ftSingle
                            ? FilterSocketPair(Filter.IPv6Filter.SourceAddress, Filter.IPv6Filter.DestinationAddress,
                                               ports.SourcePort, ports.DestinationPort)
                            : FilterSocketPair(Filter.IPv4Filter.SourceAddress, Filter.IPv4Filter.DestinationAddress,
                                               ports.SourcePort, ports.DestinationPort);
      if (!pair) break;
      const tSocketPairKey key = SocketPairKey(*pair);
      if (const auto* session = dictTCPConversations_.find(key))
        take(session);
      else
        take(dictUDPConversations_.find(key));
      break;
    }
    default: break;
  }
}

}  // namespace vvd
