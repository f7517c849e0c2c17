// Metadata entries: match keys, JSON form and comparisons.
#include "filters/metadata_entry.h"

#include <charconv>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/lenient_number.h"

namespace vvd {

namespace {

// Ends up inside the exception texts of the reader below, which the header spells out for callers,
// so a change here changes those texts too.
constexpr const char* kRecordName = "tMetaDataEntry";
// Stands for each flag not set in "TCPFlags".
constexpr std::string_view kFlagPlaceholder = "\u00B7";

// Both key builders ask this first, so the text key and the binary key are refused for the same
// versions and protocols.
bool HasMatchKey(std::uint8_t version, tLayer4Protocol protocol) noexcept {
  return (version == 4 || version == 6) &&
         (protocol == l4TCP || protocol == l4UDP || protocol == l4ICMP || protocol == l4Any);
}

void AppendNumber(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and its error code needs no check. to_chars writes no terminating zero; the end comes
  // from result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string NumberText(std::int64_t value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

// Strict integer reading: an optional sign, then decimal digits or "$" and hexadecimal digits,
// nothing else; the value within [low, high].
bool TryStrictInteger(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Runs after the sign is removed, so "- 5" is refused as well as "5 " and a lone "-". The cast
  // to unsigned char keeps bytes above 127 from counting as negative and so as blanks.
  if (text.empty() || static_cast<unsigned char>(text.front()) <= ' ' || static_cast<unsigned char>(text.back()) <= ' ')
    return false;
  std::uint64_t magnitude = 0;
  if (!TryTextToUInt64(text, magnitude)) return false;
  // Must come before the cast and the negation, which are then free of overflow. "65536" for a
  // port passes here and fails at the range test below; value is written only on success.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  const auto signedValue = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (signedValue < low || signedValue > high) return false;
  value = signedValue;
  return true;
}

// Reads the members of an entry's JSON object.
class tEntryReader {
public:
  explicit tEntryReader(const tMetaDataJSON& object) noexcept : object_(object) {}

  // The member's text: a string's decoded value, a number's JSON text.
  std::string text(const char* name) const {
    // A number is turned back into text so that 80 and "80" take the same path through integer().
    // A JSON 80.0 becomes "80.0", which the strict reading refuses.
    const auto found = object_.find(name);
    if (found == object_.end()) throw InvalidArgumentError(std::string(name) + " JSON failure (" + kRecordName + ".initialize)");
    if (found->is_string()) return found->get<std::string>();
    if (found->is_number()) return found->dump();
    throw ConversionError(std::string("Error: ") + name + " has the wrong JSON type (" + kRecordName + ".initialize)");
  }

  // A missing member or a wrong JSON type already throws in text(); only the form and the range
  // are judged here. Callers cast the result to a narrower type, so low and high must lie within
  // that type.
  std::int64_t integer(const char* name, std::int64_t low, std::int64_t high) const {
    const std::string value = text(name);
    std::int64_t result = 0;
    if (!TryStrictInteger(value, low, high, result))
      throw ConversionError("Error: '" + value + "' is not a valid integer value for " + name + " (" + kRecordName +
                            ".initialize)");
    return result;
  }

private:
  // Only a reference: the JSON object has to outlive the reader.
  const tMetaDataJSON& object_;
};

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

}  // namespace

// ---------------------------------------------------------------------------------------------
// Match keys

std::string MetaMatchKeyText(std::uint8_t IPVersion, const tIPv4SocketPair& IPv4Pair, const tIPv6SocketPair& IPv6Pair,
                             std::uint16_t IPID, tLayer4Protocol Protocol, std::uint32_t TCPSequenceNumber,
                             std::int32_t SID) {
  std::string key;
  if (!HasMatchKey(IPVersion, Protocol)) return key;
  // 72 is the longest IPv4 key: 43 characters for two full addresses with five-digit ports, then
  // 29 for "|0|TCP|4294967295|-2147483648". The size only saves reallocations.
  key.reserve(IPVersion == 4 ? 72 : 128);
  if (IPVersion == 4)
    IPv4Pair.appendDictionaryKey(key);
  else
    IPv6Pair.appendDictionaryKey(key);
  key += '|';
  // The field that does not identify the frame is written as a fixed 0, so TCP entries differing
  // only in IPID share a key, as do other entries differing only in sequence number. With IPID 7
  // and SID 5 a UDP key ends in "|7|", the protocol name and "|0|5".
  if (Protocol == l4TCP) {
    key += "0|TCP|";
    AppendNumber(key, TCPSequenceNumber);
  } else {
    AppendNumber(key, IPID);
    key += '|';
    key += Layer4ProtocolName(Protocol);
    key += "|0";
  }
  key += '|';
  AppendNumber(key, SID);
  return key;
}

std::optional<tMetaMatchKey> MetaMatchKeyOf(std::uint8_t IPVersion, const tIPv4SocketPair& IPv4Pair,
                                            const tIPv6SocketPair& IPv6Pair, std::uint16_t IPID,
                                            tLayer4Protocol Protocol, std::uint32_t TCPSequenceNumber,
                                            std::int32_t SID) noexcept {
  if (!HasMatchKey(IPVersion, Protocol)) return std::nullopt;
  t5Tuple tuple;
  if (IPVersion == 4)
    tuple.initialize(IPv4Pair, Protocol);
  else
    tuple.initialize(IPv6Pair, Protocol);
  // The tuple key may itself be absent, so an empty result is passed on instead of being
  // dereferenced.
  const auto flow = TupleKeyOf5Tuple(tuple);
  if (!flow) return std::nullopt;
  tMetaMatchKey key;
  key.Flow = *flow;
  // One field serves both meanings without mixing them up, because the protocol is part of Flow:
  // TCP sequence number 1000 and UDP identification 1000 still give different keys.
  key.Value = Protocol == l4TCP ? TCPSequenceNumber : IPID;
  key.SID = SID;
  return key;
}

std::string tMetaDataEntry::DictionaryKey(std::int32_t OverrideSID) const {
  return MetaMatchKeyText(IPVersion, IPv4SocketPair, IPv6SocketPair, IPID, Layer4Protocol, TCPSequenceNumber,
                          OverrideSID != 0 ? OverrideSID : RuleDetails.sid);
}

// Replaces the signature id by the same rule as DictionaryKey. Keys meant to meet in a lookup have
// to be built with the same effective id.
std::optional<tMetaMatchKey> tMetaDataEntry::MatchKey(std::int32_t OverrideSID) const noexcept {
  return MetaMatchKeyOf(IPVersion, IPv4SocketPair, IPv6SocketPair, IPID, Layer4Protocol, TCPSequenceNumber,
                        OverrideSID != 0 ? OverrideSID : RuleDetails.sid);
}

// ---------------------------------------------------------------------------------------------
// JSON

tMetaDataJSON tMetaDataEntry::toJSON() const {
  tMetaDataJSON json = tMetaDataJSON::object();
  // The JSON type keeps insertion order, so the order of these assignments is the member order of
  // the stored text. Numbers go through NumberText to become strings.
  json["IPVersion"] = NumberText(IPVersion);
  // For any other version no address or port member is written, and initialize asks for none, so
  // such an entry can still be read back, with empty pairs.
  if (IPVersion == 4) {
    json["SourceAddress"] = IPv4SocketPair.Source.IPAddress.ValueAsString();
    json["SourcePort"] = NumberText(IPv4SocketPair.Source.Port);
    json["DestinationAddress"] = IPv4SocketPair.Destination.IPAddress.ValueAsString();
    json["DestinationPort"] = NumberText(IPv4SocketPair.Destination.Port);
  } else if (IPVersion == 6) {
    json["SourceAddress"] = IPv6SocketPair.Source.IPAddress.ValueAsString();
    json["SourcePort"] = NumberText(IPv6SocketPair.Source.Port);
    json["DestinationAddress"] = IPv6SocketPair.Destination.IPAddress.ValueAsString();
    json["DestinationPort"] = NumberText(IPv6SocketPair.Destination.Port);
  }
  json["IPID"] = NumberText(IPID);
  json["L4Protocol"] = std::string(Layer4ProtocolName(Layer4Protocol));
  json["TCPSequenceNumber"] = NumberText(TCPSequenceNumber);
  json["TCPFlags"] = TCPFlagSetToLetters(TCPFlags, kFlagPlaceholder);
  json["Timestamp"] = Timestamp.asFullString();
  json["sid"] = NumberText(RuleDetails.sid);
  json["Comment"] = RuleDetails.Comment;
  json["Priority"] = NumberText(RuleDetails.Priority);
  json["Classification"] = RuleDetails.Classification;
  return json;
}

std::string tMetaDataEntry::toJSONText() const {
  // Indent -1 gives a single line. The replace handler matters because the default one throws on
  // invalid UTF-8, which a comment or classification may contain.
  return toJSON().dump(-1, ' ', false, tMetaDataJSON::error_handler_t::replace);
}

void tMetaDataEntry::initialize(const tMetaDataJSON& Settings) {
  if (!Settings.is_object()) throw ConversionError("Error: Metadata JSON is not an object (tMetaDataEntry.initialize)");
  const tEntryReader in(Settings);
  // Everything is read into a local entry and moved over at the end, so an exception from any
  // member leaves the current entry untouched.
  tMetaDataEntry entry;
  // Versions other than 4 and 6 are accepted here; they skip both address branches and yield an
  // entry without a match key.
  entry.IPVersion = static_cast<std::uint8_t>(in.integer("IPVersion", 0, 255));
  if (entry.IPVersion == 4) {
    tIPv4SocketPair& pair = entry.IPv4SocketPair;
    // A text that is not an address leaves 0.0.0.0/32.
    (void)pair.Source.IPAddress.setValueFromString(in.text("SourceAddress"), 32);
    pair.Source.Port = static_cast<std::uint16_t>(in.integer("SourcePort", 0, 0xFFFF));
    (void)pair.Destination.IPAddress.setValueFromString(in.text("DestinationAddress"), 32);
    pair.Destination.Port = static_cast<std::uint16_t>(in.integer("DestinationPort", 0, 0xFFFF));
  } else if (entry.IPVersion == 6) {
    tIPv6SocketPair& pair = entry.IPv6SocketPair;
    pair.Source.IPAddress.setValueFromString(in.text("SourceAddress"), 64);  // raises for a text that is no address
    pair.Source.Port = static_cast<std::uint16_t>(in.integer("SourcePort", 0, 0xFFFF));
    pair.Destination.IPAddress.setValueFromString(in.text("DestinationAddress"), 64);
    pair.Destination.Port = static_cast<std::uint16_t>(in.integer("DestinationPort", 0, 0xFFFF));
  }
  entry.IPID = static_cast<std::uint16_t>(in.integer("IPID", 0, 0xFFFF));
  entry.Layer4Protocol = TextToLayer4Protocol(in.text("L4Protocol"));
  // Read as 64 bits because sequence numbers reach 4294967295, beyond a signed 32-bit integer.
  entry.TCPSequenceNumber = static_cast<std::uint32_t>(LenientToInt64(in.text("TCPSequenceNumber")));
  entry.TCPFlags = TextToTCPFlagSet(in.text("TCPFlags"));
  entry.Timestamp.setFromString(in.text("Timestamp"));
  entry.RuleDetails.sid = static_cast<std::int32_t>(in.integer("sid", kInt32Min, kInt32Max));
  entry.RuleDetails.Comment = in.text("Comment");
  entry.RuleDetails.Priority = static_cast<std::int32_t>(in.integer("Priority", kInt32Min, kInt32Max));
  entry.RuleDetails.Classification = in.text("Classification");
  *this = std::move(entry);
}

void tMetaDataEntry::initialize(std::string_view Settings) {
  tMetaDataJSON json;
  try {
    // Converting first means the parser never meets malformed UTF-8. It also turns the "·"
    // placeholders of "TCPFlags" into "?", which does no harm since only the flag letters count.
    json = tMetaDataJSON::parse(ToSevenBitAscii(Settings));
  } catch (const tMetaDataJSON::exception& error) {
    throw ConversionError(std::string("Error: Metadata text is not valid JSON: ") + error.what() +
                          " (tMetaDataEntry.initialize)");
  }
  tMetaDataEntry entry;
  // Errors about single members leave from here unchanged, before this entry is assigned; only
  // parser errors are reworded above.
  entry.initialize(json);
  // An escaped character outside ASCII ("\u00e9") survives the parse; it becomes "?" now, as
  // it would on the next save.
  entry.RuleDetails.Comment = ToSevenBitAscii(entry.RuleDetails.Comment);
  entry.RuleDetails.Classification = ToSevenBitAscii(entry.RuleDetails.Classification);
  *this = std::move(entry);
}

// ---------------------------------------------------------------------------------------------
// Comparisons

bool tMetaDataEntry::operator==(const tMetaDataEntry& other) const noexcept {
  // Both pairs are compared, even the one IPVersion does not select. Priority and Classification
  // do not count, so the defaulted comparison of RuleDetails cannot stand in for the last two
  // tests.
  return IPVersion == other.IPVersion && IPv4SocketPair == other.IPv4SocketPair &&
         IPv6SocketPair == other.IPv6SocketPair && IPID == other.IPID && Layer4Protocol == other.Layer4Protocol &&
         TCPSequenceNumber == other.TCPSequenceNumber && TCPFlags == other.TCPFlags && Timestamp == other.Timestamp &&
         RuleDetails.sid == other.RuleDetails.sid && RuleDetails.Comment == other.RuleDetails.Comment;
}

bool tMetaDataEntry::operator>(const tMetaDataEntry& other) const noexcept {
  if (IPVersion != other.IPVersion) return IPVersion > other.IPVersion;
  // Pairs that are equal in opposite directions do not decide the order; the comparison then goes
  // on to IPID.
  if (IPVersion == 4 && IPv4SocketPair != other.IPv4SocketPair) return IPv4SocketPair > other.IPv4SocketPair;
  if (IPVersion == 6 && IPv6SocketPair != other.IPv6SocketPair) return IPv6SocketPair > other.IPv6SocketPair;
  if (IPID != other.IPID) return IPID > other.IPID;
  // Ranks by position in the enumeration, so reordering tLayer4Protocol would change how entries
  // sort.
  if (Layer4Protocol != other.Layer4Protocol) return Ordinal(Layer4Protocol) > Ordinal(other.Layer4Protocol);
  if (TCPSequenceNumber != other.TCPSequenceNumber) return TCPSequenceNumber > other.TCPSequenceNumber;
  // The signature id outranks time: an entry with sid 2 is greater than one with sid 1 even when
  // its time stamp is earlier.
  if (RuleDetails.sid != other.RuleDetails.sid) return RuleDetails.sid > other.RuleDetails.sid;
  if (Timestamp != other.Timestamp) return Timestamp > other.Timestamp;
  return RuleDetails.Comment > other.RuleDetails.Comment;
}

}  // namespace vvd
