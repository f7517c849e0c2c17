#pragma once
// What the system knows about the talkers and flows of one capture file or of a file set: MAC,
// IPv4 and IPv6 endpoints, MAC, IPv4 and IPv6 address pairs, TCP sessions, UDP flows, the
// names seen in DNS traffic and the TCP and UDP sockets in use.
//
// It is fed frame by frame (AddFrame: the scanner's hot path), or record by record when a
// stored copy is read back from the intelligence database or when the storages of the files of
// a set are merged into one (the public Add... operations, which apply the same merge rule).
//
// AddFrame parses the frame once with a parse master made by the first frame and kept until
// ReleaseFrameParser (a storage filled from the database never makes one), walks
// the parse chain and, for each layer, builds one-frame records and merges each into the
// record under its key:
//   Ethernet          source and destination MAC endpoints, the MAC conversation
//   ARP               MAC and IPv4 endpoints and conversations of sender and target, with
//                     zero counters and the marker mFoundByARP
//   IPv4, IPv6        source and destination endpoints (TTL or hop limit credited to the
//                     source), the IP conversation
//   TCP, UDP          the conversation of the socket pair of the last IP layer
//   DNS (port 53)     one name-resolution entry per query and answer record
// Frame attributes found on the way (trailer, fragment, hard slice, no quick filter) reach the
// records of the layer that found them and of every later layer.
//
// Records live by value in insertion-ordered dictionaries keyed by binary keys (see
// conversation_keys.h); their creation order is the storage's order for lists and the
// database. A frame whose records all exist already costs no heap allocation.
//
// Used from one thread at a time; several storages may work in parallel threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/conversation_records.h"
#include "base/diagnostics.h"
#include "base/interface_lists.h"
#include "loader/raw_frame.h"
#include "parser/parse_master.h"
#include "storage/conversation_keys.h"
#include "storage/frame_details.h"
#include "storage/record_dictionary.h"
#include "storage/record_progress.h"

namespace vvd {

class tEthernetParser;
class tARPParser;
class tIPv4Parser;
class tIPv6Parser;
class tTCPParser;
class tUDPParser;
class tDNSParser;
class tFQDNManager;
class tFilterSet;
struct tFrameFilter;

// How GetTCPConversationList orders the sessions: by first file and first frame, or grouped by
// their address pair first.
enum class tTCPConversationSortMode : std::uint8_t { csmStandard, csmIPPair };
using enum tTCPConversationSortMode;

// A copy of a conversation whose record is marked caAddressPairFlipped (its pair was filed the
// other way round) gets its address or socket pair swapped, so that it reads from the side of
// its first frame; other copies stay as they are. The list getters apply this to every copy
// they hand out; a reader of the dictionaries applies it to its own copies to show the same.
// The frame and byte counters turn with the pair, so that "source to destination" stays what
// the shown source sent.
void ShowFromFirstFrame(tMACConversation& Copy) noexcept;
void ShowFromFirstFrame(tIPv4Conversation& Copy) noexcept;
void ShowFromFirstFrame(tIPv6Conversation& Copy) noexcept;
void ShowFromFirstFrame(tTCPConversation& Copy) noexcept;
void ShowFromFirstFrame(tUDPConversation& Copy) noexcept;

class tConversationStorage {
public:
  using tMACEndpointDictionary = tRecordDictionary<tMACKey, tMACEndpoint>;
  using tMACConversationDictionary = tRecordDictionary<tMACPairKey, tMACConversation>;
  using tIPv4EndpointDictionary = tRecordDictionary<tIPv4Key, tIPv4Endpoint>;
  using tIPv4ConversationDictionary = tRecordDictionary<tIPv4PairKey, tIPv4Conversation>;
  using tIPv6EndpointDictionary = tRecordDictionary<tIPv6Key, tIPv6Endpoint>;
  using tIPv6ConversationDictionary = tRecordDictionary<tIPv6PairKey, tIPv6Conversation>;
  using tTCPConversationDictionary = tRecordDictionary<tSocketPairKey, tTCPConversation>;
  using tUDPConversationDictionary = tRecordDictionary<tSocketPairKey, tUDPConversation>;
  using tNameResolutionDictionary = tRecordDictionary<tNameResolutionKey, tNameResolutionEntry>;
  // Keys: SocketKey(6 or 17, socket), the "6-" and "17-" keys of the design.
  using tSocketDictionary = tRecordDictionary<tSocketKey, tSocketDetails>;
  // Frame position -> the kinds of record whose first (last) frame lies there.
  using tFramePositionDictionary = tRecordDictionary<tFramePositionKey, tConversationStoreRecTypeSet>;

  // Receives the diagnostics of a frame parsed by AddFrame whose parse gave any.
  using tOnDiagnosticMessageList = std::function<void(tConversationStorage& Sender, const tDiagnosticMsgList& Messagelist)>;

  // An empty storage without a capture file name, CurrentFileIndex 0.
  tConversationStorage();
  // The same for the capture file of that name.
  explicit tConversationStorage(std::string Tracefilename);
  ~tConversationStorage();
  tConversationStorage(const tConversationStorage&) = delete;
  tConversationStorage& operator=(const tConversationStorage&) = delete;

  const std::string& Tracefilename() const noexcept { return tracefilename_; }
  // The file id stamped into every record built from a frame: a file's own storage uses the
  // file's row id in the intelligence database, set before frames are added.
  std::int32_t CurrentFileIndex() const noexcept { return filedbindex_; }
  void setCurrentFileIndex(std::int32_t Value) noexcept { filedbindex_ = Value; }
  const tConversationFilter& Filter() const noexcept { return currentfilter_; }
  void setFilter(const tConversationFilter& Value) noexcept { currentfilter_ = Value; }
  // The highest ComplexityRating of any frame added since construction or the last Clear.
  std::int32_t OverallComplexity() const noexcept { return overallComplexity_; }
  void setOnDiagnosticMessageList(tOnDiagnosticMessageList Handler) { onDiagnostics_ = std::move(Handler); }

  // Parses the frame and merges everything it shows. The frame stays the caller's. A frame
  // whose processing raised (which frame data alone never makes it do) is logged and counted
  // in SkippedFrameCount, false is returned and the scan can go on; records merged from its
  // earlier layers stay.
  bool AddFrame(const tRawFrame& Frame);
  std::int64_t SkippedFrameCount() const noexcept { return skippedFrames_; }
  // Frees the parse master of AddFrame (the largest part of a small file's storage); the next
  // AddFrame makes a new one. For storages kept for their records once their file is read.
  void ReleaseFrameParser() noexcept { master_.reset(); }

  // Merge one record under its key (the merge rule). Also used by the database readers and
  // the file-set merge.
  void AddMACEndpoint(const tMACEndpoint& Value);
  void AddIPv4Endpoint(const tIPv4Endpoint& Value);
  void AddIPv6Endpoint(const tIPv6Endpoint& Value);
  void AddMACConversation(const tMACConversation& Value);
  void AddIPv4Conversation(const tIPv4Conversation& Value);
  void AddIPv6Conversation(const tIPv6Conversation& Value);
  void AddTCPConversation(const tTCPConversation& Value);
  void AddUDPConversation(const tUDPConversation& Value);
  void AddNameResolution(const tNameResolutionEntry& Value);

  // OverallComplexity 0 and every dictionary emptied: records, sockets and the frame-position
  // index. A storage rebuilt after Clear (a file set's, from its files) derives its socket use
  // anew instead of adding it to the counts of the previous build.
  void Clear();
  // Merges every record of Store, in Store's order of kinds (MAC, IPv4 and IPv6 endpoints and
  // conversations, TCP sessions, UDP flows, names) and of records, by the merge rule of each
  // kind. A FileID other than 0 replaces the file ids of the merged copies (first and last
  // file, interface lists; the origin file stays): a file set passes the file's position in
  // its list, so the set's records name list positions. Store is only read; its sockets are
  // not merged. The frame-position index is emptied (rebuilt on next use). Merging a storage
  // into itself raises InvalidArgumentError. Progress counts Store's records; false when it
  // asked to stop, with only part of Store merged (a caller that stops clears the storage).
  bool AddConversationsFromStore(const tConversationStorage& Store, std::int32_t FileID,
                                 const tRecordProgress& Progress = {});
  // Derives what only the whole storage knows, adding to what the records hold (so it runs once
  // after Clear and the merges): per TCP session, the flow count of its IP conversation and of
  // both endpoints, the client count of the client's endpoint, the conversation's round-trip
  // statistics (minimum, maximum, sum and samples of the sessions' initial RTTs that are not
  // 0); per TCP session and UDP flow, the use, packets in and out and first and last time of
  // both its sockets; per IP conversation, the partner count of both endpoints. Progress counts
  // the sessions, flows and IP conversations (CalculatedValuesWork); false when it asked to
  // stop, with the values derived only in part (a caller that stops clears the storage).
  bool UpdateCalculatedValues(const tRecordProgress& Progress = {});
  // The records of the nine dictionaries (endpoints, conversations, sessions, flows, names).
  std::int64_t RecordCount() const noexcept;
  // The records UpdateCalculatedValues walks.
  std::int64_t CalculatedValuesWork() const noexcept;
  // Enters into the frame-position index the first and last frames of every record of the kinds
  // WriteMode writes one file per (mwmNone: all kinds but names) that are not entered yet.
  // ForceClean empties the index first.
  void UpdateFirstAndLastDictionaries(tMultiWriteMode WriteMode, bool ForceClean);
  // The kinds of record whose last frame lies at FramePosition (empty when none). A storage with
  // records and no index yet builds it for every kind first, with a warning in the log.
  tConversationStoreRecTypeSet LastFrameStatusType(const tFileFrameLocation& FramePosition);

  // True when any endpoint, conversation or name dictionary holds an entry.
  bool HasRecords() const noexcept;
  // Writes FileID into the file index of every entry of the list.
  static void ForceFileIDOnInterfaceList(tInterfaceFileIDList& InterfaceList, std::int32_t FileID) noexcept;

  // Replaces the manager by a new one of the same IgnoreCase, filled with the names of the
  // name resolutions in dictionary order; the answers of answer records go to their names.
  void InitFQDNManager(tFQDNManager& FQDNManager) const;

  // ---- Read access (conversation_lists.cpp). None of these changes the storage; records come
  // back as copies, an absent one as the record initialised for file 0.

  // Entries of each dictionary.
  std::int32_t GetMACEndpointCount() const noexcept;
  std::int32_t GetMACConversationCount() const noexcept;
  std::int32_t GetIPv4EndpointCount() const noexcept;
  std::int32_t GetIPv4ConversationCount() const noexcept;
  std::int32_t GetIPv6EndpointCount() const noexcept;
  std::int32_t GetIPv6ConversationCount() const noexcept;
  std::int32_t GetTCPConversationCount() const noexcept;
  std::int32_t getUDPConversationCount() const noexcept;
  // The three endpoint, the three address-pair, the TCP and the UDP counts.
  tConversationCountTable GetCountTable() const noexcept;

  // The record of an address, of a pair or of a socket pair (either direction).
  tMACEndpoint GetMACEndpointEntry(const tMACAddress& Address) const;
  tIPv4Endpoint GetIPv4EndpointEntry(const tIPv4Address& Address) const;
  tIPv6Endpoint GetIPV6EndpointEntry(const tIPv6Address& Address) const;
  tMACConversation GetMACConversationEntry(const tMACAddressPair& Pair) const;
  tIPv4Conversation GetIPv4ConversationEntry(const tIPv4AddressPair& Pair) const;
  tIPv6Conversation GetIPv6ConversationEntry(const tIPv6AddressPair& Pair) const;
  tTCPConversation GetTCPConversationEntry(const tIPv4SocketPair& Pair) const;
  tTCPConversation GetTCPConversationEntry(const tIPv6SocketPair& Pair) const;
  tUDPConversation GetUDPConversationEntry(const tIPv4SocketPair& Pair) const;
  tUDPConversation GetUDPConversationEntry(const tIPv6SocketPair& Pair) const;
  // The socket's details under protocol 6 (TCP) or 17 (UDP); UseCount 0 for a socket not seen
  // with that protocol and for any other protocol.
  tSocketDetails GetSocketEntry(std::uint8_t Protocol, const tIPSocket& Socket) const;

  // Every record in dictionary order. The conversation lists show a pair first seen from its
  // larger address (caAddressPairFlipped) in that direction.
  tMACEndpointList GetMACEndpointList() const;
  tMACConversationList GetMACConversationList() const;
  tIPv4EndpointList GetIPv4EndpointsList() const;
  tIPv6EndpointList GetIPv6EndpointsList() const;
  tIPv4ConversationList GetIPv4ConversationList() const;
  tIPv6ConversationList GetIPv6ConversationList() const;
  // Sessions by first file and first frame (csmStandard), or grouped by address pair and so
  // within each pair (csmIPPair); flipped socket pairs shown from their first frame's side, and
  // FilterMatchText filled.
  tTCPConversationList GetTCPConversationList(tTCPConversationSortMode SortMode) const;
  // Flows by first file and first frame, flipped pairs as above.
  tUDPConversationList getUDPConversationList() const;
  // The dictionary positions (0-based, into TCPConversations() and UDPConversations()) in the
  // order of the two lists above, for a reader that takes the records where they are instead
  // of copies (the summary window over a million sessions). The lists themselves are made
  // from these.
  std::vector<std::size_t> GetTCPConversationOrder(tTCPConversationSortMode SortMode) const;
  std::vector<std::size_t> getUDPConversationOrder() const;
  // Every name resolution, ordered by the bytes of the key texts.
  tNameResolutionList GetNameResolutionList() const;

  // The files and interfaces of the conversations and sessions the filters of the set name by
  // their IPv4 or IPv6 part (with the port part's ports when its protocol is TCP or UDP),
  // merged into one list. A session not found is logged (verbose).
  tInterfaceFileIDList GetInterfaceMapListForFilterSet(const tFilterSet& FilterSet) const;
  // Sets HelpRecType when it is csrNone, then HelpFirstSeen and HelpLastSeen to the first and
  // last positions (file, frame, offset) of the endpoint, conversation or session the filter
  // names (a TCP session before a UDP flow); both zero when the storage holds none.
  void UpdateFilterHelpers(tFrameFilter& Filter) const;

  // The dictionaries, in creation order. Records may be changed in place (not their keys).
  tMACEndpointDictionary& MACEndpoints() noexcept { return dictMACEndpoints_; }
  tMACConversationDictionary& MACConversations() noexcept { return dictMACConversations_; }
  tIPv4EndpointDictionary& IPv4Endpoints() noexcept { return dictIPv4Endpoints_; }
  tIPv4ConversationDictionary& IPv4Conversations() noexcept { return dictIPv4Conversations_; }
  tIPv6EndpointDictionary& IPv6Endpoints() noexcept { return dictIPv6Endpoints_; }
  tIPv6ConversationDictionary& IPv6Conversations() noexcept { return dictIPv6Conversations_; }
  tTCPConversationDictionary& TCPConversations() noexcept { return dictTCPConversations_; }
  tUDPConversationDictionary& UDPConversations() noexcept { return dictUDPConversations_; }
  tNameResolutionDictionary& NameResolutions() noexcept { return dictNameResolutions_; }
  tSocketDictionary& TCPSockets() noexcept { return dictTCPSockets_; }
  tSocketDictionary& UDPSockets() noexcept { return dictUDPSockets_; }
  tFramePositionDictionary& FirstFrames() noexcept { return dictFirstFrames_; }
  tFramePositionDictionary& LastFrames() noexcept { return dictLastFrames_; }
  tConversationStoreRecTypeSet& FirstLastSources() noexcept { return firstLastSources_; }

  const tMACEndpointDictionary& MACEndpoints() const noexcept { return dictMACEndpoints_; }
  const tMACConversationDictionary& MACConversations() const noexcept { return dictMACConversations_; }
  const tIPv4EndpointDictionary& IPv4Endpoints() const noexcept { return dictIPv4Endpoints_; }
  const tIPv4ConversationDictionary& IPv4Conversations() const noexcept { return dictIPv4Conversations_; }
  const tIPv6EndpointDictionary& IPv6Endpoints() const noexcept { return dictIPv6Endpoints_; }
  const tIPv6ConversationDictionary& IPv6Conversations() const noexcept { return dictIPv6Conversations_; }
  const tTCPConversationDictionary& TCPConversations() const noexcept { return dictTCPConversations_; }
  const tUDPConversationDictionary& UDPConversations() const noexcept { return dictUDPConversations_; }
  const tNameResolutionDictionary& NameResolutions() const noexcept { return dictNameResolutions_; }
  const tSocketDictionary& TCPSockets() const noexcept { return dictTCPSockets_; }
  const tSocketDictionary& UDPSockets() const noexcept { return dictUDPSockets_; }
  const tFramePositionDictionary& FirstFrames() const noexcept { return dictFirstFrames_; }
  const tFramePositionDictionary& LastFrames() const noexcept { return dictLastFrames_; }
  tConversationStoreRecTypeSet FirstLastSources() const noexcept { return firstLastSources_; }

private:
  // For the Add operations: true while AddConversationsFromStore merges a file that no stored
  // interface list can name yet, so that its entries are appended without a search (a set of
  // thousands of files has lists of thousands of entries). A record added outside such a merge
  // (a frame, a database row) ends that certainty until the next Clear.
  bool IncomingFileIsNew() noexcept;
  void addParsedFrame(const tRawFrame& Frame);
  void markQuickFilter(tFrameDetails& Details) const;

  // The per-layer builders.
  void AddEthernetDetails(const tEthernetParser& Parser, const tOneFrame& Frame,
                          const tFrameDetails& Details);
  void AddARPDetails(const tARPParser& Parser, const tOneFrame& Frame,
                     const tFrameDetails& Details);
  void AddIPv4Details(const tIPv4Parser& Parser, bool InsideICMP, const tOneFrame& Frame,
                      const tFrameDetails& Details);
  void AddIPv6Details(const tIPv6Parser& Parser, bool InsideICMP, const tOneFrame& Frame,
                      const tFrameDetails& Details);
  void AddTCPDetails(const tTCPParser& Parser, const tIPAddress& Source, const tIPAddress& Destination,
                     const tOneFrame& Frame, const tFrameDetails& Details,
                     tTunnelFlagSet TunnelFlags);
  void AddUDPDetails(const tUDPParser& Parser, const tIPAddress& Source, const tIPAddress& Destination,
                     const tOneFrame& Frame, const tFrameDetails& Details,
                     tTunnelFlagSet TunnelFlags);
  void AddDNSDetails(const tDNSParser& Parser, std::uint8_t IPVersion, const tOneFrame& Frame,
                     const tFrameDetails& Details);
  void AddNameResolutionDetails(const tNameResolutionDetails& NameDetails, const tOneFrame& Frame,
                                const tFrameDetails& Details);

  std::string tracefilename_;
  std::int32_t filedbindex_ = 0;
  tConversationFilter currentfilter_;
  std::int32_t overallComplexity_ = 0;
  std::int64_t skippedFrames_ = 0;
  tOnDiagnosticMessageList onDiagnostics_;

  tFramePositionDictionary dictFirstFrames_;
  tFramePositionDictionary dictLastFrames_;
  tConversationStoreRecTypeSet firstLastSources_;
  tMACEndpointDictionary dictMACEndpoints_;
  tMACConversationDictionary dictMACConversations_;
  tIPv4EndpointDictionary dictIPv4Endpoints_;
  tIPv4ConversationDictionary dictIPv4Conversations_;
  tIPv6EndpointDictionary dictIPv6Endpoints_;
  tIPv6ConversationDictionary dictIPv6Conversations_;
  tTCPConversationDictionary dictTCPConversations_;
  tUDPConversationDictionary dictUDPConversations_;
  tNameResolutionDictionary dictNameResolutions_;
  tSocketDictionary dictTCPSockets_;
  tSocketDictionary dictUDPSockets_;

  // Reused for every frame: the parse master and one record of each kind that the builders
  // fill for the frame and hand to the Add operations.
  std::unique_ptr<tParseMaster> master_;  // made by the first frame
  tMACEndpoint frameMACEndpoint_;
  tMACConversation frameMACConversation_;
  tIPv4Endpoint frameIPv4Endpoint_;
  tIPv4Conversation frameIPv4Conversation_;
  tIPv6Endpoint frameIPv6Endpoint_;
  tIPv6Conversation frameIPv6Conversation_;
  tTCPConversation frameTCPConversation_;
  tUDPConversation frameUDPConversation_;
  std::string nameKeyBuffer_;  // reused for name-resolution keys
  // Since the last Clear every record came from AddConversationsFromStore with file ids given
  // in ascending order, the highest being lastMergedFileID_: the lists name no higher file.
  bool orderedMergesOnly_ = true;
  std::int32_t lastMergedFileID_ = 0;
  bool merging_ = false;          // inside AddConversationsFromStore
  bool mergingNewFile_ = false;   // ... of a file id above every one merged before
};

}  // namespace vvd
