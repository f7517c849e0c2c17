#pragma once
// Metadata entries: the details of one intrusion-detection alert (rule id, comment, priority,
// classification) with what identifies the frames of the alert (IP version, socket pair,
// layer-4 protocol, and the TCP sequence number or, for every other protocol, the IP
// identification). The Snort alert import makes them, the extraction task file keeps each as
// the compact text of toJSON, and the metadata enhancer stage of the extraction adds an
// entry's comment to every frame whose match key equals the entry's.
//
// Match key. Built from a socket pair of one IP version, the IP identification, the layer-4
// protocol, the TCP sequence number and a signature id:
//   the pair's DictionaryKey (normalised: both directions give one key), then "|"-separated
//   for TCP:            "0", "TCP", the sequence number, the signature id;
//   for UDP, ICMP, Any: the IP identification, the protocol name, "0", the signature id.
// Example: "10.0.0.1:49152-10.0.0.2:80|0|TCP|1000|1". Other protocols (unknown, TCP/UDP) and
// IP versions other than 4 and 6 have no key (the empty text). The key keeps every separator
// of the pair and between the numbers, so that no two different flows share a key
// ("1.0.0.11:80" and "10.0.0.1:180" would both read "10001180" without them).
//
// tMetaMatchKey is the same key in binary form, for hash lookups on the frame path: two keys
// are equal exactly when their texts are.
//
// JSON reading fails, leaving the entry as it was, on:
//   - a missing member: InvalidArgumentError "<member> JSON failure (tMetaDataEntry.initialize)";
//   - a member that is neither a string nor a number: ConversionError "Error: <member> has the
//     wrong JSON type (tMetaDataEntry.initialize)";
//   - a number member ("IPVersion", the ports, "IPID", "sid", "Priority") whose text is not a
//     decimal integer (or "$" hexadecimal) in the member's range: ConversionError
//     "Error: '<text>' is not a valid integer value for <member> (tMetaDataEntry.initialize)";
//   - an IPv6 address text that is no address: IOError "Error: Invalid IPv6 address format
//     detected.";
//   - a text that is not JSON or not a JSON object: ConversionError.
// An IPv4 address text that is no address reads as 0.0.0.0 without an error; "TCPSequenceNumber"
// is read leniently (its leading digits; 0 without any) and "TCPFlags" by the flag letters it
// holds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/base_enums.h"
#include "base/frame_time_stamp.h"
#include "base/sockets.h"
#include "base/tcp_values.h"
#include "filters/snort_alerts.h"
#include "filters/tuple_key.h"

namespace vvd {

// The JSON value type of metadata entries (members keep their order).
using tMetaDataJSON = nlohmann::ordered_json;

struct tMetaRuleDetailsEntry {
  std::string Classification;
  std::int32_t Priority = 0;
  std::int32_t sid = 0;  // signature id
  std::string Comment;

  void initialize() noexcept { *this = tMetaRuleDetailsEntry{}; }
  friend bool operator==(const tMetaRuleDetailsEntry&, const tMetaRuleDetailsEntry&) = default;
};

// The binary match key (see above).
struct tMetaMatchKey {
  tFlowTupleKey Flow;       // IP version, protocol and the two ends, smaller end first
  std::uint32_t Value = 0;  // TCP: the sequence number; other protocols: the IP identification
  std::int32_t SID = 0;

  friend bool operator==(const tMetaMatchKey&, const tMetaMatchKey&) = default;
};

struct tMetaMatchKeyHash {
  std::size_t operator()(const tMetaMatchKey& key) const noexcept {
    const std::size_t flow = tFlowTupleKeyHash{}(key.Flow);
    const std::uint64_t rest = (std::uint64_t{key.Value} << 32) | static_cast<std::uint32_t>(key.SID);
    return flow ^ (std::hash<std::uint64_t>{}(rest) + 0x9E3779B97F4A7C15ull + (flow << 6) + (flow >> 2));
  }
};

// The key text from its parts; IPVersion 4 takes the IPv4 pair, 6 the IPv6 pair. Empty for
// other versions and protocols.
std::string MetaMatchKeyText(std::uint8_t IPVersion, const tIPv4SocketPair& IPv4Pair, const tIPv6SocketPair& IPv6Pair,
                             std::uint16_t IPID, tLayer4Protocol Protocol, std::uint32_t TCPSequenceNumber,
                             std::int32_t SID);
// The binary key from the same parts; none where the text is empty.
std::optional<tMetaMatchKey> MetaMatchKeyOf(std::uint8_t IPVersion, const tIPv4SocketPair& IPv4Pair,
                                            const tIPv6SocketPair& IPv6Pair, std::uint16_t IPID,
                                            tLayer4Protocol Protocol, std::uint32_t TCPSequenceNumber,
                                            std::int32_t SID) noexcept;

struct tMetaDataEntry {
  std::uint8_t IPVersion = 4;  // 4 or 6: which socket pair is meaningful
  tIPv4SocketPair IPv4SocketPair;
  tIPv6SocketPair IPv6SocketPair;
  std::uint16_t IPID = 0;
  tLayer4Protocol Layer4Protocol = l4Any;
  std::uint32_t TCPSequenceNumber = 0;
  tTCPFlagSet TCPFlags;
  tFrameTimeStamp Timestamp;
  tMetaRuleDetailsEntry RuleDetails;

  // Version 4, empty pairs and texts, numbers 0, protocol Any, no flags, time 0.
  void initialize() noexcept { *this = tMetaDataEntry{}; }
  // The alert's fields of the same meaning; RuleDetails.Comment is
  // "<gid>:<sid>:<revision> - <rule name>" (defined with the alert, filters/snort_alerts.cpp).
  void initialize(const tSnortAlert& SnortAlert);
  // From the JSON object toJSON writes (see the failures above).
  void initialize(const tMetaDataJSON& Settings);
  // From JSON text, first made 7-bit ASCII (every other character becomes "?"); the texts read
  // are made 7-bit ASCII too, so that an entry does not change when written and read again.
  void initialize(std::string_view Settings);
  void initialize(const std::string& Settings) { initialize(std::string_view(Settings)); }
  void initialize(const char* Settings) { initialize(std::string_view(Settings)); }

  // One object, every member a string, in this order: "IPVersion"; for version 4 or 6
  // "SourceAddress", "SourcePort", "DestinationAddress", "DestinationPort" of that version's
  // pair (IPv6 addresses compressed); "IPID", "L4Protocol", "TCPSequenceNumber", "TCPFlags"
  // (the nine letters N, C, E, U, A, P, R, S, F, "·" for each flag not set), "Timestamp" (the
  // full text), "sid", "Comment", "Priority", "Classification".
  tMetaDataJSON toJSON() const;
  // The compact text of toJSON: what task files store. Texts that are not valid UTF-8 are
  // written with U+FFFD.
  std::string toJSONText() const;

  // The match key of the entry with signature id OverrideSID, or RuleDetails.sid when
  // OverrideSID is 0.
  std::string DictionaryKey(std::int32_t OverrideSID) const;
  std::optional<tMetaMatchKey> MatchKey(std::int32_t OverrideSID) const noexcept;

  // Equal versions, both pairs equal in either direction, and equal IPID, protocol, sequence
  // number, flags, time stamp, sid and comment.
  bool operator==(const tMetaDataEntry& other) const noexcept;
  bool operator!=(const tMetaDataEntry& other) const noexcept { return !(*this == other); }
  // The higher IP version; with equal versions 4 (or 6) and unequal pairs of that version the
  // pair order; else the first difference of IPID, protocol, sequence number and sid; else the
  // later time stamp; else the comment in byte order.
  bool operator>(const tMetaDataEntry& other) const noexcept;
  bool operator>=(const tMetaDataEntry& other) const noexcept { return *this == other || *this > other; }
  bool operator<(const tMetaDataEntry& other) const noexcept { return !(*this >= other); }
  bool operator<=(const tMetaDataEntry& other) const noexcept { return !(*this > other); }
};

// The metadata of one extraction, walked in order.
using tMetaDataSet = std::vector<tMetaDataEntry>;

}  // namespace vvd
