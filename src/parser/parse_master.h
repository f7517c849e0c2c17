#pragma once
// The parse master: decodes one captured frame into its chain of protocol layers.
//
// It picks the first header from the frame's link type, creates the parser of each header in
// turn, follows each parser's next anchor, chooses the protocol of TCP and UDP payloads by
// port rules, notes how the IPv4, ICMP, TCP and UDP checksums are verified (the verdict is
// worked out when first asked, getParserCRCOkayByIndex: most parses never ask, and a TCP or
// UDP checksum walks the whole payload), records tunnel roles, the
// offsets of OSI layers 2 to 7 and one socket record per IP layer, and finally splits the
// bytes after the last decoded header into payload, padding and an Ethernet frame check
// sequence. Problems in the frame never raise: a layer that fails is dropped and its bytes
// become payload.
//
// Lifetime and reuse: constructing with a frame parses it at once. A master can then parse
// the next frame with parseFrame(); its parsers are kept and rebuilt in place, so a master
// that is reused allocates nothing per frame for ordinary traffic. The parsers point into the
// frame's bytes: the frame must outlive every query.
//
// Payload and padding are views of the frame (RemainingPayload, PaddingBytes); the *Copy
// operations make chunks of their own for callers that keep the bytes.
//
// The chain always moves forward: a next header at or before the current one, or beyond the
// captured bytes, ends the chain as payload, and a chain of more than kMaxParseChainEntries
// layers ends there with a diagnostic.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/checksums.h"
#include "base/diagnostics.h"
#include "base/frame_chunk.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/sockets.h"
#include "base/tcp_values.h"
#include "loader/raw_frame.h"
#include "parser/frame_parser.h"
#include "parser/protocol_table.h"

namespace vvd {

// How far the chain is followed.
enum class tParseProcessMode : std::uint8_t {
  ppmParseAll,
  ppmSanitize,    // the anonymisation's mode: stops before headers it cannot rewrite
  ppmEdit,        // the edit's: everything, and also the link headers of edit_link_headers.h, PPPoE
                  // sessions, pseudowires it tells there and the mirror of ERSPAN type I
  ppmUpToLayer2,  // ends after the last layer-2 header
  ppmUpToLayer3,  // ends after the last layer-3 header
  ppmUpToLayer4,  // ends after TCP/UDP unless a tunnel follows
};
using enum tParseProcessMode;
template <>
inline constexpr std::size_t kEnumCount<tParseProcessMode> = 6;


// Which checksum a layer's verdict compares (ccNone: the layer has none, or it cannot be
// verified).
enum class tChecksumCheck : std::uint8_t { ccNone, ccIPv4, ccICMPv4, ccICMPv6, ccTCP, ccUDP };

// One element of the chain.
struct tParseEntry {
  tProtocolAnchor Anchor;         // the code and offset with which the parser was created
  tFrameParser* Parser = nullptr; // owned by the parse master
  // How the checksum verdict is found when asked (ccNone: the verdict is false). A checksum
  // over a pseudo header names the one of the IP layer it was parsed under: its version (4 or
  // 6) and its number among the master's pseudo headers of that version.
  tChecksumCheck Check = tChecksumCheck::ccNone;
  std::uint8_t PseudoVersion = 0;
  std::uint8_t Pseudo = 0;
  tTunnelFlagSet TunnelFlags;

  void initialize() noexcept { *this = tParseEntry{}; }
};

// One record per IP layer (and per link header that starts one).
struct tSocketLayerEntry {
  std::uint8_t IPVersion = 0;  // 0 until an IP header fills it
  tMACAddressPair EthernetAddrPair;
  tIPv4SocketPair IPv4SocketPair;
  tIPv6SocketPair IPv6SocketPair;
  tLayer4Protocol Layer4NextProtocol = l4Any;

  void initialize() noexcept { *this = tSocketLayerEntry{}; }
};
using tSocketLayerList = std::vector<tSocketLayerEntry>;

// Where the headers of one OSI layer start and where the layer after them starts (-1: none).
struct tLayerOffset {
  std::int32_t StartOffset = -1;
  std::int32_t NextLayerOffset = -1;

  void initialize() noexcept { *this = tLayerOffset{}; }
  friend bool operator==(const tLayerOffset&, const tLayerOffset&) = default;
};
// OSI layers 2 to 7; LayerOffsetIndex gives the position of a layer.
using tLayerOffsetList = std::array<tLayerOffset, 6>;
constexpr std::size_t LayerOffsetIndex(int osiLayer) noexcept { return static_cast<std::size_t>(osiLayer - 2); }

// Decode settings: kept by the master that is given them, read by nothing.
enum class tDecodeScope : std::uint8_t { psSource, psDestination, psBoth };
using enum tDecodeScope;
template <>
inline constexpr std::size_t kEnumCount<tDecodeScope> = 3;

struct tDecodeSetting {
  std::uint16_t Port = 0;
  tDecodeScope PortScope = psBoth;
  tIPv4Address Node4;
  tIPv6Address Node6;
};
using tDecodeSettingsList = std::vector<tDecodeSetting>;

// Longest chain built for one frame.
inline constexpr std::size_t kMaxParseChainEntries = 64;

// Why the chain ends where it does: a caller that sets the chain beside another reader's (which
// may read further) tells from it a protocol the decoders do not read from a header they refused
// as damaged, a frame they never began and a stop of their own rules.
enum class tChainEndReason : std::uint8_t {
  cerComplete,            // the last layer names nothing after it (no next header), or no byte
                          // of its packet follows it
  cerNotDecoded,          // the last layer names a protocol no parser reads (an EtherType, IP
                          // protocol, GRE protocol type, a TCP or UDP payload no port rule names,
                          // a payload its parser cannot tell): the bytes after it are payload
  cerLinkTypeNotDecoded,  // the frame's link type is none the parse reads: no layer was decoded
  cerRefused,             // the next header was refused as damaged (FailedLayer says which)
  cerModeLimit,           // the parse mode ends the chain before the next header
  cerNoRoom,              // the next header would not lie after the last one within the bytes,
                          // and bytes follow
  cerChainLimit,          // the chain holds kMaxParseChainEntries layers
  cerFailed,              // the parse could not go on (no memory)
};
using enum tChainEndReason;

struct tChainEnd {
  tChainEndReason Reason = cerComplete;
  // The header the chain did not decode: the code the last layer named (the refused header's
  // with cerRefused; htUnknownPayload where it named none, as a port rule that matches nothing)
  // and where it begins. The link type's own first header (htUnknownPayload) for
  // cerLinkTypeNotDecoded.
  tProtocolAnchor Next;
};

class tParseMaster {
public:
  // An empty master without a frame; parseFrame gives it one.
  tParseMaster();
  // Parses the frame at once.
  tParseMaster(const tRawFrame& Frame, tParseProcessMode ProcessMode);
  // The same; throws InvalidArgumentError when no frame is given.
  tParseMaster(const tRawFrame* Frame, tParseProcessMode ProcessMode);
  // The same, keeping a copy of the settings (which nothing reads).
  tParseMaster(const tRawFrame& Frame, tParseProcessMode ProcessMode, const tDecodeSettingsList& DecodeSettings);
  ~tParseMaster();
  tParseMaster(const tParseMaster&) = delete;
  tParseMaster& operator=(const tParseMaster&) = delete;

  // Forgets the previous frame and parses this one, reusing the parsers of earlier frames.
  void parseFrame(const tRawFrame& Frame, tParseProcessMode ProcessMode);

  // --- rules, also for callers that need them without a frame ---
  // The first header of a frame of that link type (0xFFFFD: the whole frame is payload). Raw
  // IP (101) is IPv6 when the first byte says version 6 (FirstByte), IPv4 otherwise.
  static tHeaderType FirstHeaderTypeOfLinkType(std::uint32_t LinkType, std::uint8_t FirstByte = 0x45) noexcept;
  // The bytes of the pseudo-header that begins every frame of a link type whose frames no
  // parser decodes, and without which readers refuse the frame (SunATM: 4); 0 for other types.
  static std::size_t PseudoHeaderSizeOfLinkType(std::uint32_t LinkType) noexcept;
  // The port rules for a TCP (isUDP false) or UDP payload; 0xFFFFD when no rule matches.
  static tHeaderType PortRuleHeaderType(bool isUDP, std::uint16_t SourcePort, std::uint16_t DestinationPort) noexcept;
  // OSI layer of a header-type code as the mode rules see it (1 to 4, else 7).
  static int OSILayerOfHeaderType(tHeaderType Code) noexcept;

  // --- the results ---
  const tRawFrame* FrameToParse() const noexcept { return frame_; }
  tParseProcessMode ProcessMode() const noexcept { return parsemode_; }
  std::int32_t ParserCount() const noexcept { return static_cast<std::int32_t>(chain_.size()); }
  // The chain itself, entry 1 first: for callers that walk every entry of every frame.
  std::span<const tParseEntry> ParseChain() const noexcept { return chain_; }
  std::int32_t ParserErrorCount() const noexcept { return parseErrorCount_; }
  tParsedProtocolSet ParsedProtocols() const noexcept { return parsedprotocolset_; }
  const tLayerOffsetList& LayerOffsetList() const noexcept { return layerOffsets_; }
  const tSocketLayerList& IPLayers() const noexcept { return socketlayers_; }
  const tMACAddressPair& MACAddressPair() const noexcept { return ethernetPair_; }
  std::uint16_t VLANID() const noexcept { return vlanID_; }
  std::uint8_t FirstIPLayerVersion() const noexcept { return firstIPLayerVersion_; }
  std::uint8_t LastIPLayerVersion() const noexcept { return lastIPLayerVersion_; }
  const tIPv4SocketPair& IPv4SocketPair() const noexcept { return ipv4SocketPair_; }
  const tIPv6SocketPair& IPv6SocketPair() const noexcept { return ipv6SocketPair_; }
  std::uint16_t Identification() const noexcept { return ipID_; }
  std::uint8_t Layer4Protocol() const noexcept { return layer4Protocol_; }
  tTCPFlagSet TCPFlags() const noexcept { return tcpFlags_; }
  const tTCPSequence& TCPSequenceNo() const noexcept { return tcpSequenceNo_; }
  const tTCPSequence& TCPAcknowledgeNo() const noexcept { return tcpAcknowledgeNo_; }
  std::uint32_t TCPPayloadLength() const noexcept { return tcpPayloadLength_; }
  bool IsFragment() const noexcept { return isFragment_; }
  std::int32_t EtherLayerCount() const noexcept { return etherLayerCount_; }
  std::int32_t VLANCount() const noexcept { return vlanCount_; }
  std::int32_t IPLayerCount() const noexcept { return ipLayerCount_; }
  std::int32_t PaddingByteCount() const noexcept { return paddingByteCount_; }
  bool HasEthernetFCS() const noexcept { return containsFCS_; }
  // The four bytes of the frame check sequence read big-endian.
  std::uint32_t EthernetFCS() const noexcept { return ethernetFCS_; }
  bool EthernetFSCCorrect() const noexcept { return fcsCorrect_; }
  bool IsTruncated() const noexcept { return isTruncated_; }
  std::uint32_t TruncatedByteCount() const noexcept { return truncatedBy_; }
  const tDiagnosticMsgList& DiagnosticMessages() const noexcept { return diagnostics_; }
  // The last layer that was tried and dropped (its bytes became payload) and why; an anchor
  // of code 0 and prSuccess when none was.
  const tProtocolAnchor& FailedLayer() const noexcept { return failedLayer_; }
  tParseResult FailedLayerResult() const noexcept { return failedResult_; }
  // Where and why the chain ended (see tChainEndReason).
  const tChainEnd& ChainEnd() const noexcept { return chainEnd_; }

  // --- queries of the chain (entries from 1) ---
  // The entry's header-type code; 0xFFFFF outside 1..ParserCount.
  tHeaderType getParserTypeByIndex(std::int32_t Index) const noexcept;
  // The entry's parser (owned by the master); null outside 1..ParserCount.
  tFrameParser* getParserByIndex(std::int32_t Index) noexcept;
  const tFrameParser* getParserByIndex(std::int32_t Index) const noexcept;
  // The entry's checksum verdict (worked out now, once per entry and parse); false outside
  // 1..ParserCount and for layers without a checksum.
  bool getParserCRCOkayByIndex(std::int32_t Index) const noexcept;
  // A copy of the entry; a cleared entry outside 1..ParserCount.
  tParseEntry getParserParseInfoByIndex(std::int32_t Index) const noexcept;
  // The parser of the Occurrence-th entry (from 1; 0 counts as 1) of that protocol. An entry
  // matches when it was created with the protocol's code; IPv4 has the codes 4 and 0x0800,
  // IPv6 41 and 0x86DD, every other protocol one code (a VLAN tag 0x8100, Ethernet 97). Null
  // when the protocol was not seen or fewer entries match. ppMPLS has no code: throws
  // InvalidArgumentError "Error: Can't find parser ID (tParseMaster.getParserByProtocol)".
  tFrameParser* getParserByProtocol(tParsedProtocols Protocol, std::uint8_t Occurrence = 1);
  const tFrameParser* getParserByProtocol(tParsedProtocols Protocol, std::uint8_t Occurrence = 1) const;
  // The parser of entry Index as P, or null when out of range or of another type.
  template <class P>
  const P* getParserAs(std::int32_t Index) const noexcept {
    return dynamic_cast<const P*>(getParserByIndex(Index));
  }

  // --- payload, padding, frame check sequence ---
  // The bytes after the chain without padding and frame check sequence.
  bool HasRemainingPayload() const noexcept { return payloadLength_ > 0; }
  std::int32_t RemainingPayloadLen() const noexcept { return payloadLength_; }
  // Frame offset of the payload's first byte (meaningful with HasRemainingPayload).
  std::uint32_t RemainingPayloadOffset() const noexcept { return payloadOffset_; }
  // A view of the payload in the frame.
  std::span<const std::uint8_t> RemainingPayload() const noexcept;
  // A new chunk with a copy of the payload bytes, owned by the caller.
  tFrameChunk RemainingPayloadCopy() const;
  // A view of the padding bytes in the frame, and a new chunk with a copy of them.
  std::span<const std::uint8_t> PaddingBytes() const noexcept;
  tFrameChunk PaddingByteCopy() const;

  // --- diagnostics of all layers ---
  std::int32_t getDiagnosticMsgCount() const noexcept { return static_cast<std::int32_t>(diagnostics_.size()); }
  // A copy of message Index (from 1); throws RangeError outside 1..count.
  tDiagnosticMsg getDiagnosticMsg(std::int32_t Index) const;
  void clearDiagnosticMsgList() noexcept { diagnostics_.clear(); }

  // --- summaries ---
  // "" without VLAN tags, the id with one, with more the ids of the tags reached as 0x8100
  // joined by "-".
  std::string VLANIDsAsString() const;
  // 0: at most two layers, or three that are not Ethernet/IP/TCP-or-UDP; 1: Ethernet, IP,
  // TCP or UDP; 2: Ethernet, VLAN 0x8100, IP, TCP or UDP; 10: anything else.
  std::int32_t ComplexityRating() const noexcept;
  // The names of the protocols of the set in bit order joined by ",".
  static std::string ParsedProtocolsToText(tParsedProtocolSet Protocols);
  // The name of one protocol ("Ethernet", "LinuxCooked", "VLAN", ...).
  static std::string_view ParsedProtocolName(tParsedProtocols Protocol) noexcept;

private:
  // What the chain builder carries from layer to layer.
  struct tChainState {
    tProtocolAnchor current;
    tProtocolAnchor previous;
    std::int64_t trailer = 0;      // bytes after the last IP packet (T)
    bool insideIP = false;         // an IP layer came before: T is known
    std::uint32_t ipPayload = 0;   // IP payload length of the last IP layer (L3)
    std::uint32_t section = 0;     // bytes of the data unit after TCP/UDP (L4)
    bool icmpQuote = false;
    t802dot11FrameSubType wifiSubType = mgmtftNone;  // of the last 802.11 header
    const tProtocolInfo* info = nullptr;  // of the current code; null without a parser
  };

  void reset(const tRawFrame& Frame, tParseProcessMode ProcessMode);
  // The payload length and trailer of an IP layer whose payload starts at payloadStart.
  void setIPSection(tChainState& state, std::uint32_t ipPayload, std::int64_t payloadStart,
                    std::int64_t trailer) const noexcept;
  void CreateParseList();
  tFrameParser* createParser(const tChainState& state);
  // Decodes the layer of the last chain entry when it is plausible (else prFailPlausibleCheck)
  // and collects the parser's diagnostics, also those of a refused header; returns the result.
  tParseResult runParser(tFrameParser& parser, tHeaderType code);
  // Applies a successful layer; may change the next anchor of the parser (port rules).
  void evaluateLayer(tChainState& state, tFrameParser& parser, tProtocolAnchor& next);
  // Whether the layer just refused (of code RefusedCode) was an ERSPAN header that is the
  // mirrored frame of ERSPAN type I (see CreateParseList).
  bool ERSPANTypeOneFollows(tHeaderType RefusedCode) const noexcept;
  // The anchor to follow after the layer, by the mode and the forward rule; where it ends the
  // chain instead (htUnknownPayload), Why says for what reason.
  tProtocolAnchor nextStep(const tFrameParser& parser, tProtocolAnchor next, tChainEndReason& Why) const noexcept;
  // What the edit's parse follows instead of Next after a layer of code Code: the header after
  // a PPPoE session header, an Ethernet pseudowire after MPLS (edit_link_headers.h).
  tProtocolAnchor editStep(tHeaderType Code, tProtocolAnchor Next) const noexcept;
  void markTunnel(tTunnelFlags kind) noexcept;
  tSocketLayerEntry* currentSocketLayer() noexcept;
  void appendSocketLayer();
  void useSocketLayerForIP();
  void setLayerOffset(const tFrameParser& parser, const tProtocolAnchor& next) noexcept;
  void finishWithPayload(std::int64_t offset, std::int64_t trailer);
  void handleTrailer(std::int64_t trailer);
  bool verifyFCS() const noexcept;
  // Notes on Entry a checksum of that kind over the pseudo header of the last IP layer of
  // that version (none for another version: the verdict stays false).
  void checkOverPseudo(tParseEntry& Entry, tChecksumCheck Check, std::uint8_t Version);
  bool checksumRight(const tParseEntry& Entry) const noexcept;
  void addChainLimitMessage();

  // Frame.
  const tRawFrame* frame_ = nullptr;
  std::span<const std::uint8_t> data_;
  std::uint32_t wireLength_ = 0;
  std::uint64_t frameIndex_ = 0;

  std::vector<tParseEntry> chain_;
  std::int32_t parseErrorCount_ = 0;
  tParseProcessMode parsemode_ = ppmParseAll;
  tDecodeSettingsList decodeSettings_;
  tParsedProtocolSet parsedprotocolset_;
  tLayerOffsetList layerOffsets_{};
  tSocketLayerList socketlayers_;
  tMACAddressPair ethernetPair_;
  std::uint16_t vlanID_ = 0;
  std::uint8_t firstIPLayerVersion_ = 0;
  std::uint8_t lastIPLayerVersion_ = 0;
  tIPv4SocketPair ipv4SocketPair_;
  tIPv6SocketPair ipv6SocketPair_;
  // The pseudo headers of the IP layers in chain order (the last is the one later layers use),
  // kept for the checksum verdicts; their room is reused from frame to frame.
  std::vector<tIPv4PseudoHeader> ipv4Pseudos_;
  std::vector<tIPv6PseudoHeader> ipv6Pseudos_;
  // Verdicts worked out so far, by entry: 0 not yet, 1 correct, 2 wrong.
  mutable std::array<std::uint8_t, kMaxParseChainEntries> verdicts_{};
  std::uint16_t ipID_ = 0;
  std::uint8_t layer4Protocol_ = 0;
  tTCPFlagSet tcpFlags_;
  tTCPSequence tcpSequenceNo_;
  tTCPSequence tcpAcknowledgeNo_;
  std::uint32_t tcpPayloadLength_ = 0;
  bool isFragment_ = false;
  std::int32_t etherLayerCount_ = 0;
  std::int32_t vlanCount_ = 0;
  std::int32_t ipLayerCount_ = 0;
  std::uint32_t payloadOffset_ = 0;
  std::int32_t payloadLength_ = 0;
  std::uint32_t paddingOffset_ = 0;
  std::int32_t paddingByteCount_ = 0;
  bool containsFCS_ = false;
  std::uint32_t ethernetFCS_ = 0;
  bool fcsCorrect_ = true;
  bool isTruncated_ = false;
  std::uint32_t truncatedBy_ = 0;
  tDiagnosticMsgList diagnostics_;
  tProtocolAnchor failedLayer_;
  tParseResult failedResult_ = prSuccess;
  tChainEnd chainEnd_;

  std::unique_ptr<tParserPools> pools_;
};

}  // namespace vvd
