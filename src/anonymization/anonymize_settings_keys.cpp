/*
 * Ties the keys of a settings text to fields of tAnonymizeParameters through one table, whose rows
 * hold a section, a key name, a help text, a writer and a reader. FindSettingsKey picks a row by
 * name, SettingsValueOf cuts the value out of a line, and the row's reader parses that value into
 * the parameters and answers srAccepted or a refusal. The writer goes the other way and gives the
 * value text, or nullopt where the current state has no word. Neither side keeps state of its own:
 * list readers add to what the parameters already hold, so several lines with the same key
 * accumulate.
 */
#include "anonymization/anonymize_settings_keys.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "anonymization/anonymize_keywords.h"
#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/replacement_values.h"
#include "base/text_checks.h"

namespace vvd {
namespace {

using P = tAnonymizeParameters;
using Written = std::optional<std::string>;

// A line sets every field its value speaks of; a field that the value leaves open (the mode of
// a setting switched off) takes its default, so that what was read is written back the same.
const P kDefaults{};

// ---------------------------------------------------------------------------------------------
// Texts

// In double quotes, every inner double quote doubled: Unquoted gives the text back exactly.
std::string Quoted(std::string_view text) {
  std::string out;
  // Room for the text and the two outer quotes; only inner quotes, which are doubled, can make the
  // string grow beyond this. The text a"b becomes "a""b".
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// A value in double quotes loses them and has its doubled quotes undoubled; any other value is
// taken as it stands.
std::string Unquoted(std::string_view value) {
  // The size test comes first because a single double quote is both front and back of its text;
  // without it the substr below would be asked for a length of 1 - 2, which wraps around.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Skips the second quote of a doubled pair, so a""b gives a"b. An inner quote that stands
    // alone is kept as it is, so hand-written text with a single quote inside still loads.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
  }
  return out;
}

// The items of a list value, split at "," outside double quotes (a string pair may hold a
// ","), each trimmed. An empty value holds no item.
std::vector<std::string_view> ListItems(std::string_view value) {
  std::vector<std::string_view> items;
  // Needed because the loop below pushes an item at the end of the text even when nothing came
  // before it; an empty value would otherwise yield one empty item.
  if (value.empty()) return items;
  bool quoted = false;
  std::size_t start = 0;
  // Runs one step past the last character so that the item after the last comma is pushed by the
  // same code as the others. For "a,b" the pushes happen at i = 1 and i = 3. A trailing comma
  // therefore yields an empty last item, which is left to the item reader to judge.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // A doubled quote inside a quoted text flips the flag twice and so leaves it unchanged. After
    // an unpaired quote the flag stays on, and the rest of the value becomes one item.
    if (i < value.size() && value[i] == '"') quoted = !quoted;
    if (i == value.size() || (value[i] == ',' && !quoted)) {
      // The views point into the caller's value, so they are valid only as long as its text is.
      items.push_back(TrimText(value.substr(start, i - start)));
      start = i + 1;
    }
  }
  return items;
}

// Decimal digits only; nullopt for anything else (a sign, blanks, no digit, beyond 64 bits):
// from_chars into an unsigned number takes neither sign nor blank, and the whole text must go.
std::optional<std::uint64_t> DecimalNumber(std::string_view text) noexcept {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A stop before the end of the text means that something other than a digit follows, as in
  // "80x". Leading zeros are accepted: "007" gives 7.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Booleans and enumerations

template <auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<P&>().*Field)>;

template <auto Field>
Written WriteBool(const P& p) {
  return std::string(p.*Field ? "true" : "false");
}

template <auto Field>
tSettingsRefusal ReadBool(std::string_view value, P& p) {
  // TextToBooleanCode answers 0 for a text it does not know and 1 for true; what remains is taken
  // as false. The 0 has to be sorted out first, or an unknown word would quietly be read as false.
  const int code = TextToBooleanCode(value);
  if (code == 0) return srInvalidValue;
  p.*Field = code == 1;
  return srAccepted;
}

template <auto Field>
Written WriteEnum(const P& p) {
  const std::string_view word = KeywordOf(p.*Field);
  // A value without a keyword gives nullopt rather than an empty text, so that the caller can tell
  // "no word for this state" from "written as empty", which is what an empty list gives.
  if (word.empty()) return std::nullopt;
  return std::string(word);
}

// The refusal is a template parameter so that a key can report a more specific reason than
// srInvalidValue; the rows for the target location and the target timestamp do so.
template <auto Field, tSettingsRefusal Refusal = srInvalidValue>
tSettingsRefusal ReadEnum(std::string_view value, P& p) {
  using E = FieldType<Field>;
  const E read = KeywordToEnum<E>(value);
  // The enum value 0 is reserved for "word not recognised". An enumerator with the value 0 could
  // therefore never be read through this function, even if it had a keyword.
  if (read == static_cast<E>(0)) return Refusal;
  p.*Field = read;
  return srAccepted;
}

// ---------------------------------------------------------------------------------------------
// Lists: items joined by ","; a line appends its items. With a switch, the list is written
// only while the switch is on, and a line with an item turns it on.

template <auto ListField, auto SwitchField, auto WriteItem>
Written WriteList(const P& p) {
  std::string out;
  if constexpr (SwitchField != nullptr) {
    // With the switch off the value is empty although the list may hold items. Reading that empty
    // value back adds no item and leaves the switch alone, so the stored items do not become
    // active by a round trip, but they are not preserved by it either.
    if (!(p.*SwitchField)) return out;
  }
  const auto& list = p.*ListField;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += WriteItem(list[i]);
  }
  return out;
}

// Appends to the list and never clears it, which is what lets a key be spread over several lines.
// The items before a refused one have already been added by then, so a caller that wants all or
// nothing has to read into a copy.
template <auto ListField, auto SwitchField, auto ReadItem>
tSettingsRefusal ReadList(std::string_view value, P& p) {
  for (const std::string_view text : ListItems(value)) {
    // A fresh item for every text, so nothing of the previous pair can remain in the next one.
    typename FieldType<ListField>::value_type item{};
    // The checks in the item readers judge the form of the text, but the initialize call behind
    // them can still throw an Error; it is turned into a refusal here so that it does not leave
    // the reader.
    try {
      if (!ReadItem(text, item)) return srInvalidValue;
    } catch (const Error&) {
      return srInvalidValue;  // an item the checks let through but its reader does not take
    }
    (p.*ListField).push_back(item);
    // Set only after an item was accepted: an empty value leaves the switch as it was, and no
    // value given to this reader turns it off.
    if constexpr (SwitchField != nullptr) p.*SwitchField = true;
  }
  return srAccepted;
}

// The pair writers and readers below serve WriteList and ReadList. Both functions of a kind share
// the suffix that VVD_LIST pastes after "Write" and "Read", so renaming one means renaming the
// other and the table row.
std::string WriteStringPair(const tANSIStringPair& pair) { return pair.getPair("="); }
// Only the form the writer writes: the pair reader would otherwise drop what follows a
// closing quote ("a"b"="c" gives a=c) without a word.
bool ReadStringPair(std::string_view text, tANSIStringPair& pair) {
  if (!IsStringPairLine(text, true)) return false;
  pair.initialize(text);
  // Writes the pair again and compares it with the input, so only texts that survive the round
  // trip are accepted. In the example above, the pair reader makes a=c of "a"b"="c", which differs
  // from the text and is refused.
  return pair.getPair("=") == text;
}

// Both addresses are written with ":" between their bytes, giving the form
// 00:11:22:33:44:55=02:00:00:00:00:01 that the help text of the key shows.
std::string WriteMACPair(const tMACAddressPair& pair) {
  return pair.Source.asString(":") + "=" + pair.Destination.asString(":");
}
bool ReadMACPair(std::string_view text, tMACAddressPair& pair) {
  // The form is checked before initialize is called, as in the other pair readers, so that a
  // malformed text is answered with false and does not depend on how initialize deals with it.
  if (!IsMACPairLine(text, false)) return false;
  pair.initialize(text);
  return true;
}

// VLAN ids and ports are held in the same pair type and are both written as plain decimals, such
// as 80=8080, so one writer does for both. The readers are separate because each kind is checked
// by its own rule.
std::string WriteWordPair(const tWordPair& pair) {
  return std::to_string(pair.Value1) + "=" + std::to_string(pair.Value2);
}
// An alias, needed because VVD_LIST builds the writer's name from the item name: the item VLANPair
// asks for WriteVLANPair next to ReadVLANPair.
constexpr auto WriteVLANPair = &WriteWordPair;
constexpr auto WritePortPair = &WriteWordPair;
bool ReadVLANPair(std::string_view text, tWordPair& pair) {
  if (!IsVLANIDPairLine(text)) return false;
  pair.initialize(text);
  return true;
}
// Differs from ReadVLANPair only in the check; giving a list the wrong one of the two would
// compile, as both fill a tWordPair.
bool ReadPortPair(std::string_view text, tWordPair& pair) {
  if (!IsPortPairLine(text)) return false;
  pair.initialize(text);
  return true;
}

// Addresses and subnets share tIPv4AddressPair, and the pair is written here without a prefix
// length. A list of subnets has to use WriteIPv4Subnets, or its prefix lengths would be missing
// from the line.
std::string WriteIPv4Pair(const tIPv4AddressPair& pair) {
  return pair.Source.ValueAsString() + "=" + pair.Destination.ValueAsString();
}
bool ReadIPv4Pair(std::string_view text, tIPv4AddressPair& pair) {
  if (!IsIPv4AddressPairLine(text, false)) return false;
  // The flag has to match the check above it: false after the check for plain addresses, true
  // after the check for subnets in ReadIPv4Subnets.
  pair.initialize(text, false);
  return true;
}
std::string WriteIPv4Subnets(const tIPv4AddressPair& pair) {
  return pair.Source.ValueAsCIDRString() + "=" + pair.Destination.ValueAsCIDRString();
}
bool ReadIPv4Subnets(std::string_view text, tIPv4AddressPair& pair) {
  if (!IsIPv4SubnetPairLine(text, false)) return false;
  pair.initialize(text, true);
  return true;
}

// The IPv6 functions mirror the IPv4 ones: the same pair type for addresses and prefixes, with the
// form chosen by the item name in the table row.
std::string WriteIPv6Pair(const tIPv6AddressPair& pair) {
  return pair.Source.ValueAsString() + "=" + pair.Destination.ValueAsString();
}
bool ReadIPv6Pair(std::string_view text, tIPv6AddressPair& pair) {
  if (!IsIPv6AddressPairLine(text, false)) return false;
  pair.initialize(text, false);
  return true;
}
std::string WriteIPv6Prefixes(const tIPv6AddressPair& pair) {
  return pair.Source.ValueAsSlashedNotationString() + "=" + pair.Destination.ValueAsSlashedNotationString();
}
bool ReadIPv6Prefixes(std::string_view text, tIPv6AddressPair& pair) {
  if (!IsIPv6PrefixPairLine(text, false)) return false;
  // As for IPv4, true goes with the prefix form and false with the plain address form.
  pair.initialize(text, true);
  return true;
}

// The ":" here has to stay in step with the form that IsICMPv4TypeCodeText accepts, since
// ReadTypeCode checks the text with it before it fills the item.
std::string WriteTypeCode(const tICMPv4TypeCode& typeCode) { return typeCode.toString(":"); }
bool ReadTypeCode(std::string_view text, tICMPv4TypeCode& typeCode) {
  if (!IsICMPv4TypeCodeText(text)) return false;
  typeCode.initialize(text);
  return true;
}

// The socket form the reader takes: "a.b.c.d:port" or "[address]:port". A socket of no IP
// version has none (the writer's check then refuses the list).
std::string WriteSocket(const tIPSocket& socket) {
  if (socket.IPAddress.IPVersion == 4) return socket.getIPv4Socket().ValueAsString();
  if (socket.IPAddress.IPVersion == 6) return socket.getIPv6Socket().ValueAsString();
  return {};
}
// The "=" cannot be confused with part of a socket, as the sockets themselves use only digits,
// letters, dots, colons and brackets. A side without an IP version leaves its place beside the "="
// empty.
std::string WriteSocketPair(const tIPSocketPair& pair) {
  return WriteSocket(pair.Source) + "=" + WriteSocket(pair.Destination);
}
bool ReadSocketPair(std::string_view text, tIPSocketPair& pair) {
  if (!IsSocketPairLine(text)) return false;
  pair.initialize(text);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Keys with a rule of their own

// Written whatever the location, so that a path kept for later is not lost.
Written WriteTargetPath(const P& p) { return Quoted(p.OutputPath); }
// Takes whatever it is given: a path without quotes is stored as it stands, an empty value gives
// an empty path. Whether the path can be used is not decided here, so this reader never refuses.
tSettingsRefusal ReadTargetPath(std::string_view value, P& p) {
  p.OutputPath = Unquoted(value);
  return srAccepted;
}

Written WriteTargetFilename(const P& p) { return Quoted(p.OutputFilename); }
// The text <filename> is stored literally like the rest of the name; nothing is put in its place
// while reading.
tSettingsRefusal ReadTargetFilename(std::string_view value, P& p) {
  p.OutputFilename = Unquoted(value);
  return srAccepted;
}

Written WriteDBFilePath(const P& p) { return Quoted(p.ReplacementDBFilePath); }
// Reads only the path. Whether it is used depends on ReplacementDBForcePath, a key of its own, so
// the two lines may come in either order.
tSettingsRefusal ReadDBFilePath(std::string_view value, P& p) {
  p.ReplacementDBFilePath = Unquoted(value);
  return srAccepted;
}

// Written as it is; the file writer refuses a pattern that would not read back the same.
Written WriteOverwritePattern(const P& p) { return p.PayloadOverwritePattern; }
// No quotes are removed here, because the writer adds none: a pattern that begins and ends with a
// double quote keeps both.
tSettingsRefusal ReadOverwritePattern(std::string_view value, P& p) {
  p.PayloadOverwritePattern = std::string(value);
  return srAccepted;
}

// A number: 0 switches the setting off, lowest..highest switch it on with that value.
template <auto Switch, auto Field, std::uint64_t Lowest, std::uint64_t Highest>
Written WriteSwitchedNumber(const P& p) {
  // The stored number is written without a range check, so a value set elsewhere outside
  // Lowest..Highest would be written and then refused by ReadSwitchedNumber.
  return p.*Switch ? std::to_string(p.*Field) : std::string("0");
}
// Parses, then handles 0, then checks the range; nothing is changed before the value has passed,
// so a refusal leaves both fields as they were. For the offset key (14 to 65535), "0" switches
// off, "13" is refused and "14" switches on with 14.
template <auto Switch, auto Field, std::uint64_t Lowest, std::uint64_t Highest>
tSettingsRefusal ReadSwitchedNumber(std::string_view value, P& p) {
  const std::optional<std::uint64_t> number = DecimalNumber(value);
  if (!number) return srInvalidValue;
  // Has to come before the range check, since 0 lies below the lowest value in both rows that use
  // this function and would otherwise be refused.
  if (*number == 0) {
    p.*Switch = false;
    // The number is not on the line when the setting is off, so the default is put in its place
    // rather than a number left from an earlier line.
    p.*Field = kDefaults.*Field;
    return srAccepted;
  }
  if (*number < Lowest || *number > Highest) return srInvalidValue;
  p.*Switch = true;
  // The cast narrows from 64 bits to the field's type without a check. The bounds given in the
  // table row must therefore fit that type.
  p.*Field = static_cast<FieldType<Field>>(*number);
  return srAccepted;
}

template <auto Field>
Written WriteNumber(const P& p) {
  return std::to_string(p.*Field);
}
// Unlike ReadSwitchedNumber, 0 has no special meaning here and is refused when it lies below
// Lowest. The label row, for example, takes 32 to 1048575, so "31" and "0" are both refused.
template <auto Field, std::uint64_t Lowest, std::uint64_t Highest>
tSettingsRefusal ReadNumber(std::string_view value, P& p) {
  const std::optional<std::uint64_t> number = DecimalNumber(value);
  if (!number || *number < Lowest || *number > Highest) return srInvalidValue;
  p.*Field = static_cast<FieldType<Field>>(*number);
  return srAccepted;
}

// The prefix in quotes while the remaining SSIDs are replaced, else nothing at all: an empty
// value switches the replacement off, a quoted empty prefix keeps it on.
Written WriteSSIDPrefix(const P& p) {
  return p.WiFiReplaceRemainingSSIDs ? Quoted(p.WiFiReplaceRemainingSSIDsPrefix) : std::string();
}
// Three cases: an empty value gives off and the default prefix, "" in quotes gives on with an
// empty prefix, and "Net" in quotes gives on with the prefix Net.
tSettingsRefusal ReadSSIDPrefix(std::string_view value, P& p) {
  // The test is made on the raw value, before the quotes are removed; afterwards an empty value
  // and a quoted empty prefix could no longer be told apart.
  p.WiFiReplaceRemainingSSIDs = !value.empty();
  p.WiFiReplaceRemainingSSIDsPrefix = value.empty() ? kDefaults.WiFiReplaceRemainingSSIDsPrefix : Unquoted(value);
  return srAccepted;
}

// The word names what happens: the black marker only acts without randomising and the
// vendor part only with it, so a switch that does not act is not written.
Written WriteMACMode(const P& p) {
  // Randomising is looked at first, so it wins over a black marker that is also set. In that case
  // the marker is not written, and reading the line back clears it.
  if (p.EthernetRandomizeMACAddress) return std::string(p.EthernetLeaveVendorIntact ? "KeepVendor" : "Randomize");
  return std::string(p.EthernetBlackMarkerMACAddress ? "BlackMarker" : "KeepAsIs");
}
// One word sets all three switches: Randomize turns on only the first, KeepVendor the first and
// the third, BlackMarker only the second, and KeepAsIs none.
tSettingsRefusal ReadMACMode(std::string_view value, P& p) {
  const bool randomize = SameTextAscii(value, "randomize");
  const bool blackMarker = SameTextAscii(value, "blackmarker");
  const bool keepVendor = SameTextAscii(value, "keepvendor");
  // An unknown word is refused before the first assignment, so the switches are never left half
  // changed. "KeepAsIs" needs no variable because it is the case in which the other three are
  // false.
  if (!randomize && !blackMarker && !keepVendor && !SameTextAscii(value, "keepasis")) return srInvalidValue;
  p.EthernetRandomizeMACAddress = randomize || keepVendor;
  p.EthernetBlackMarkerMACAddress = blackMarker;
  p.EthernetLeaveVendorIntact = keepVendor;
  return srAccepted;
}

// The list is a row of flags indexed by VLAN id, so ids come out in ascending order and once each:
// the input "5,3,5" is written as "3,5".
Written WriteVLANIDList(const P& p) {
  std::string out;
  for (std::size_t id = 0; id < p.VLANRemoveList.size(); ++id) {
    if (!p.VLANRemoveList[id]) continue;
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}
// Sets flags and never clears one, so several lines add up. Ids before a refused item stay set.
tSettingsRefusal ReadVLANIDList(std::string_view value, P& p) {
  for (const std::string_view item : ListItems(value)) {
    const std::optional<std::uint64_t> id = DecimalNumber(item);
    // The bound is the size of the flag list itself, so the index below is always in range; the
    // test for a missing number has to come first, as *id is read right after it.
    if (!id || *id >= p.VLANRemoveList.size()) return srInvalidValue;
    p.VLANRemoveList[*id] = true;
  }
  return srAccepted;
}

// "true" needs both the tunnel switch and the mode aisZero; either one missing is written as
// "false".
Written WriteAYIYAIdentity(const P& p) {
  return std::string(p.TunnelDoReplace && p.TunnelAYIYASanitizeIdentity == aisZero ? "true" : "false");
}
tSettingsRefusal ReadAYIYAIdentity(std::string_view value, P& p) {
  const int code = TextToBooleanCode(value);
  if (code == 0) return srInvalidValue;
  if (code == 1) {
    // The mode alone has no effect on what the writer reports, so "true" has to turn the tunnel
    // switch on as well.
    p.TunnelDoReplace = true;
    p.TunnelAYIYASanitizeIdentity = aisZero;
  } else {
    // Only the mode is reset. The tunnel switch keeps its state, and the writer reports "false"
    // whatever that state is.
    p.TunnelAYIYASanitizeIdentity = aisNone;
  }
  return srAccepted;
}

// Like the MAC addresses: the black marker only acts without randomising.
Written WriteIPv4Mode(const P& p) {
  if (p.IPv4RandomizeIPAddress) return std::string("Randomize");
  return std::string(p.IPv4BlackMarkerIPAddress ? "BlackMarker" : "KeepAsIs");
}
tSettingsRefusal ReadIPv4Mode(std::string_view value, P& p) {
  const bool randomize = SameTextAscii(value, "randomize");
  const bool blackMarker = SameTextAscii(value, "blackmarker");
  // Refuses an unknown word before either switch is touched. For KeepAsIs both variables are
  // false, and the two assignments below then switch everything off.
  if (!randomize && !blackMarker && !SameTextAscii(value, "keepasis")) return srInvalidValue;
  p.IPv4RandomizeIPAddress = randomize;
  p.IPv4BlackMarkerIPAddress = blackMarker;
  return srAccepted;
}

// The special classes that are kept (not randomised), named in this order and run together.
struct SpecialClasses {
  // The word on the line, compared without regard to letter case, and beside it what the word
  // keeps. The flags say "kept" while the parameters say "randomize", so both functions below
  // negate them.
  std::string_view word;
  bool multicastKept, apipaKept, documentationKept;
};
// Three flags give 2 x 2 x 2 = 8 combinations, and each stands here exactly once. That makes the
// word for any state unique and lets the writer find one for every state; a further special class
// would need 16 rows.
constexpr std::array<SpecialClasses, 8> kIPv4SpecialWords{{
    {"All", true, true, true},
    {"None", false, false, false},
    {"MCast", true, false, false},
    {"MCastAPIPA", true, true, false},
    {"MCastDoc", true, false, true},
    {"APIPA", false, true, false},
    {"APIPADoc", false, true, true},
    {"Doc", false, false, true},
}};

Written WriteIPv4Special(const P& p) {
  for (const SpecialClasses& classes : kIPv4SpecialWords)
    if (classes.multicastKept == !p.IPv4RandomizeMulticast && classes.apipaKept == !p.IPv4RandomizeAPIPA &&
        classes.documentationKept == !p.IPv4RandomizeDocumentation)
      return std::string(classes.word);
  return std::nullopt;  // not reached: the table has every combination
}
// Compares whole words, so "MCast" does not match "MCastAPIPA" and the order of the rows does not
// matter. MCastDoc, for example, sets multicast and documentation to not randomised and APIPA to
// randomised.
tSettingsRefusal ReadIPv4Special(std::string_view value, P& p) {
  for (const SpecialClasses& classes : kIPv4SpecialWords) {
    if (!SameTextAscii(value, classes.word)) continue;
    p.IPv4RandomizeMulticast = !classes.multicastKept;
    p.IPv4RandomizeAPIPA = !classes.apipaKept;
    p.IPv4RandomizeDocumentation = !classes.documentationKept;
    return srAccepted;
  }
  return srInvalidValue;
}

// The word names what is kept, the field what is randomised: "None" kept means documentation
// addresses are randomised, so it goes with true.
Written WriteIPv6Special(const P& p) { return std::string(p.IPv6RandomizeDocumentationAddr ? "None" : "Doc"); }
tSettingsRefusal ReadIPv6Special(std::string_view value, P& p) {
  if (SameTextAscii(value, "none")) {
    p.IPv6RandomizeDocumentationAddr = true;
  } else if (SameTextAscii(value, "doc")) {
    p.IPv6RandomizeDocumentationAddr = false;
  } else {
    return srInvalidValue;
  }
  return srAccepted;
}

// "KeepAsIs" switches the randomisation off; the system-port switch, which only acts while
// randomising, takes its default.
template <auto Randomize, auto IgnoreSystem>
Written WritePortMode(const P& p) {
  if (!(p.*Randomize)) return std::string("KeepAsIs");
  return std::string(p.*IgnoreSystem ? "IgnoreSystem" : "RandomizeAll");
}
// Instantiated once for TCP and once for UDP with their own pair of switches, so a line for one
// protocol leaves the other alone. Both switches are set in every accepted case.
template <auto Randomize, auto IgnoreSystem>
tSettingsRefusal ReadPortMode(std::string_view value, P& p) {
  if (SameTextAscii(value, "keepasis")) {
    p.*Randomize = false;
    p.*IgnoreSystem = kDefaults.*IgnoreSystem;
  } else if (SameTextAscii(value, "randomizeall")) {
    p.*Randomize = true;
    p.*IgnoreSystem = false;
  } else if (SameTextAscii(value, "ignoresystem")) {
    p.*Randomize = true;
    p.*IgnoreSystem = true;
  } else {
    return srInvalidValue;
  }
  return srAccepted;
}

// The main switch is looked at first: while it is off the line says KeepAsIs even if the black
// marker is set, and reading that back clears the marker.
Written WriteRTPSMode(const P& p) {
  if (!p.RTPSDoReplace) return std::string("KeepAsIs");
  return std::string(p.RTPSReplacementBlackMarker ? "BlackMarker" : "Randomize");
}
tSettingsRefusal ReadRTPSMode(std::string_view value, P& p) {
  const bool randomize = SameTextAscii(value, "randomize");
  const bool blackMarker = SameTextAscii(value, "blackmarker");
  if (!randomize && !blackMarker && !SameTextAscii(value, "keepasis")) return srInvalidValue;
  p.RTPSReplacementBlackMarker = blackMarker;
  // On for both replacing words; KeepAsIs leaves both variables false and so clears this switch
  // and the marker above.
  p.RTPSDoReplace = randomize || blackMarker;
  return srAccepted;
}

// Keys whose "off" is a switch of its own: written "KeepAsIs" while the switch is off. Reading
// "KeepAsIs" turns the switch off (the mode takes its default); any word of the mode turns the
// switch on.
template <auto Switch, auto Mode>
Written WriteSwitchedEnum(const P& p) {
  // While the switch is off, the mode is not written at all. With the switch on, a mode without a
  // keyword gives nullopt through WriteEnum.
  if (!(p.*Switch)) return std::string("KeepAsIs");
  return WriteEnum<Mode>(p);
}
template <auto Switch, auto Mode>
tSettingsRefusal ReadSwitchedEnum(std::string_view value, P& p) {
  // Tested before the keywords of the mode, so for these keys "KeepAsIs" always means the switch.
  // A mode with a word of that name could not be chosen by it here, which is why such an enum has
  // to use the plain ReadEnum.
  if (SameTextAscii(value, "keepasis")) {
    p.*Switch = false;
    p.*Mode = kDefaults.*Mode;
    return srAccepted;
  }
  const tSettingsRefusal refusal = ReadEnum<Mode>(value, p);
  // The switch follows only after the mode was accepted; an unknown word thus leaves both the
  // switch and the old mode untouched.
  if (refusal == srAccepted) p.*Switch = true;
  return refusal;
}

// "KeepAsIs" stands for snmNone.
Written WriteNRBMode(const P& p) {
  // There is no separate switch here: the mode itself carries the "off" state, so only this one
  // value needs a word of its own before the ordinary keywords take over.
  if (p.PCAPngSanitizeNRB == snmNone) return std::string("KeepAsIs");
  return WriteEnum<&P::PCAPngSanitizeNRB>(p);
}
tSettingsRefusal ReadNRBMode(std::string_view value, P& p) {
  if (SameTextAscii(value, "keepasis")) {
    p.PCAPngSanitizeNRB = snmNone;
    return srAccepted;
  }
  return ReadEnum<&P::PCAPngSanitizeNRB>(value, p);
}

// rhnKeepHostname has no word: its line keeps the placeholder, which reads back as that mode.
constexpr std::string_view kHostNamePlaceholder = "<DHCPv4ReplaceHostName>";
// Reads what WriteSwitchedEnum writes for this key and, in addition, the placeholder, for which
// that writer has no word and gives nullopt.
tSettingsRefusal ReadHostNameMode(std::string_view value, P& p) {
  if (SameTextAscii(value, kHostNamePlaceholder)) {
    // The switch goes on here, unlike for "KeepAsIs", which turns it off and resets the mode; the
    // two words lead to different states and must not be merged.
    p.DHCPv4ReplaceHostName = true;
    p.DHCPv4ReplaceHostnameMode = rhnKeepHostname;
    return srAccepted;
  }
  // The remaining words, "KeepAsIs" among them, take the common path; the placeholder had to be
  // caught before, since ReadEnum would look for it among the keywords.
  return ReadSwitchedEnum<&P::DHCPv4ReplaceHostName, &P::DHCPv4ReplaceHostnameMode>(value, p);
}

// ---------------------------------------------------------------------------------------------
// The table

#define VVD_BOOL(section, name, field, help) {section, name, help, &WriteBool<&P::field>, &ReadBool<&P::field>}
// Key name and field are separate arguments because they need not agree: the key VLANRemovalMode,
// for instance, sets the field VLANRemoveMode. The key is what stands in settings files, so a
// field can be renamed without touching it.
#define VVD_ENUM(section, name, field, help) {section, name, help, &WriteEnum<&P::field>, &ReadEnum<&P::field>}
// Here the switch is passed as a complete expression, &P::... or kNoSwitch, while the list is
// passed as a bare member name. The item is a suffix: MACPair selects WriteMACPair and
// ReadMACPair.
#define VVD_LIST(section, name, list, switchField, item, help)                           \
  {section, name, help, &WriteList<&P::list, switchField, Write##item>,                 \
   &ReadList<&P::list, switchField, Read##item>}
// For keys with a pair of functions of their own: the rule SSIDPrefix selects WriteSSIDPrefix and
// ReadSSIDPrefix. Rows whose functions need further template arguments are written out in full in
// the table.
#define VVD_KEY(section, name, rule, help) {section, name, help, &Write##rule, &Read##rule}

constexpr std::string_view kOutput = "Output settings";
constexpr std::string_view kDatabase = "Replacement Database Settings";
constexpr std::string_view kPayload = "Payload Settings";
constexpr std::string_view kPCAPng = "PCAPNG Settings";
constexpr std::string_view kWiFi = "802.11 Settings";
constexpr std::string_view kEthernet = "Ethernet Settings";
constexpr std::string_view kVLAN = "VLAN Settings";
constexpr std::string_view kTunnel = "Tunneling Settings";
constexpr std::string_view kIPv4 = "IPv4 Settings";
constexpr std::string_view kIPv6 = "IPv6 Settings";
constexpr std::string_view kICMPv4 = "ICMPv4 Settings";
constexpr std::string_view kICMPv6 = "ICMPv6 Settings";
constexpr std::string_view kTCP = "TCP Settings";
constexpr std::string_view kUDP = "UDP Settings";
constexpr std::string_view kDHCPv4 = "DHCPv4 Settings";
constexpr std::string_view kApplication = "Application Settings";
constexpr std::string_view kAdvanced = "Advanced Settings";

// Shared by the checksum rows of several protocols, so that their help texts cannot drift apart. A
// word listed here has to be one that the keywords of their modes know.
constexpr std::string_view kCRCHelp =
    "Values: KeepCRC (keep every checksum), KeepBadCRC (a checksum that was wrong stays wrong),\n"
    "FixZeroCRC, FixAll (every checksum is computed anew)";

using ListOwner = bool P::*;
// A null member pointer of the same type as the real switches. WriteList and ReadList test it at
// compile time, and the code that would follow the pointer is then left out.
constexpr ListOwner kNoSwitch = nullptr;

// Rows of one section stand together and in the order of the section names above; SettingsKeys
// hands them out in this order. A new row needs a key name that differs from the others in more
// than letter case, since the lookup ignores case and stops at the first match. The members of a
// row are given by position: section, name, help, writer, reader.
const tSettingsKey kKeys[] = {
    // Output
    {kOutput, "TargetLocation", "Where the anonymised files go.\nValues: SamePath, SubPath, AbsolutePath",
     &WriteEnum<&P::OutputTargetLocation>, &ReadEnum<&P::OutputTargetLocation, srInvalidLocationType>},
    {kOutput, "TargetTimestamp",
     "The time of the output files.\nValues: KeepAsIs (the time of writing), Original (the input file's),\n"
     "FirstFrame, LastFrame",
     &WriteEnum<&P::OutputTimestamp>, &ReadEnum<&P::OutputTimestamp, srInvalidTimestampType>},
    VVD_KEY(kOutput, "TargetPath", TargetPath,
            "The folder for SubPath (below the input's folder) or AbsolutePath, in double quotes;\n"
            "a double quote inside is written twice."),
    VVD_KEY(kOutput, "TargetFilename", TargetFilename,
            "The name of an output file, in double quotes; <filename> stands for the input's name.\n"
            "\".pcapng\" is appended."),

    // Replacement database
    VVD_BOOL(kDatabase, "ReplacementDBUseDiskFile", ReplacementDBUseDiskFile,
             "Keep the replacement database in a file instead of in memory.\nValues: true, false"),
    VVD_BOOL(kDatabase, "ReplacementDBKeepDiskFile", ReplacementDBKeepDiskFile,
             "Keep the database file after the run.\nValues: true, false"),
    VVD_BOOL(kDatabase, "ReplacementDBWipeOnStart", ReplacementDBWipeOnStart,
             "Empty an existing database file when the run starts.\nValues: true, false"),
    VVD_BOOL(kDatabase, "ReplacementDBForcePath", ReplacementDBForcePath,
             "Put the database file into ReplacementDBFilePath instead of beside the task.\nValues: true, false"),
    VVD_KEY(kDatabase, "ReplacementDBFilePath", DBFilePath, "The folder of the database file, in double quotes."),

    // Payload
    VVD_BOOL(kPayload, "PayloadTruncateUnknownLayers", PayloadTruncateUnknownLayers,
             "Remove the bytes of layers that cannot be parsed (how: PayloadRemovalMode).\nValues: true, false"),
    VVD_BOOL(kPayload, "PayloadReAddPaddingIfSliced", PayloadReAddPaddingIfSliced,
             "Pad frames that were sliced at capture back to their wire length.\nValues: true, false"),
    VVD_BOOL(kPayload, "PayLoadReplaceArbitraryStrings", PayLoadDoReplaceStrings,
             "Replace the strings of PayloadReplacementString in payloads.\nValues: true, false"),
    VVD_BOOL(kPayload, "PayLoadReplaceCaseInsensitve", PayLoadDoReplaceCaseInsensitve,
             "Match those strings without regard to letter case.\nValues: true, false"),
    VVD_BOOL(kPayload, "PayloadDoNotEnforceSameLength", PayloadDoNotEnforceSameLength,
             "Let a replacement string differ in length from its original.\nValues: true, false"),
    VVD_ENUM(kPayload, "PayloadRemovalMode", PayloadRemovalMode,
             "How removed bytes go.\nValues: Cut (the frame gets shorter), Zero (zero bytes),\n"
             "String (PayloadOverwritePattern repeated)"),
    VVD_LIST(kPayload, "PayloadReplacementString", PayloadReplacementStrings, kNoSwitch, StringPair,
             "String pairs \"original\"=\"replacement\", separated by \",\"; hex bytes between \"|\".\n"
             "The key may appear on several lines; each adds its pairs."),
    VVD_KEY(kPayload, "PayloadOverwritePattern", OverwritePattern, "The pattern for PayloadRemovalMode String."),
    {kPayload, "PayloadTruncateAfterLayer",
     "Cut every frame after this layer.\nValues: 0 (off), 2 (link), 3 (network), 4 (transport)",
     &WriteSwitchedNumber<&P::PayloadDoTruncateAfterLayer, &P::PayloadTruncateAfterLayer, 2, 4>,
     &ReadSwitchedNumber<&P::PayloadDoTruncateAfterLayer, &P::PayloadTruncateAfterLayer, 2, 4>},
    {kPayload, "PayloadTruncateAtOffset", "Cut every frame after this many bytes.\nValues: 0 (off), 14 to 65535",
     &WriteSwitchedNumber<&P::PayloadDoTruncateAtOffset, &P::PayloadTruncateAtOffset, 14, 65535>,
     &ReadSwitchedNumber<&P::PayloadDoTruncateAtOffset, &P::PayloadTruncateAtOffset, 14, 65535>},

    // PCAPng
    VVD_ENUM(kPCAPng, "PCAPngSanitizeCommentsScope", PCAPngSanitizeCommentsScope,
             "Which comments are sanitised.\nValues: None, File, Packet, Both"),
    VVD_ENUM(kPCAPng, "PCAPngSanitizeCommentsMode", PCAPngSanitizeCommentsMode,
             "How comments are sanitised.\nValues: None, RemoveAll, Ask"),
    {kPCAPng, "PCAPngSanitizeIHBCaptureFilter", "The capture filter of interfaces.\nValues: None, RemoveFilter, KeepAsIs",
     &WriteEnum<&P::PCAPngSanitizeIHBCaptureFilter>, &ReadEnum<&P::PCAPngSanitizeIHBCaptureFilter>},
    {kPCAPng, "PCAPngSanitizeNRB",
     "Name resolution blocks.\nValues: KeepAsIs, ReplaceIPs, RemoveBlock, Ask", &WriteNRBMode, &ReadNRBMode},
    {kPCAPng, "PCAPngSanitizeIHBInterfaceName",
     "Interface names.\nValues: KeepAsIs (interface blocks are not sanitised), None, GenerateName, SetToBlank, Ask",
     &WriteSwitchedEnum<&P::PCAPngIHBDoReplace, &P::PCAPngSanitizeIHBInterfaceName>,
     &ReadSwitchedEnum<&P::PCAPngIHBDoReplace, &P::PCAPngSanitizeIHBInterfaceName>},

    // 802.11
    VVD_BOOL(kWiFi, "WiFiKeepUnknownTaggedParams", WiFiKeepUnknownTaggedParams,
             "Keep tagged parameters that cannot be interpreted.\nValues: true, false"),
    VVD_LIST(kWiFi, "WiFiSSIDReplacementString", WiFiSSIDReplacementStrings, kNoSwitch, StringPair,
             "SSID pairs \"original\"=\"replacement\", separated by \",\"; several lines add up."),
    VVD_KEY(kWiFi, "WiFiReplaceRemainingSSIDsPrefix", SSIDPrefix,
            "Every other SSID becomes this prefix (in double quotes) and a running number;\n"
            "no value at all keeps the other SSIDs."),

    // Ethernet
    VVD_BOOL(kEthernet, "EthernetPreserveTrailingBytes", EthernetPreserveTrailingBytes,
             "Keep the bytes after the Ethernet payload.\nValues: true, false"),
    {kEthernet, "EthernetRecalculateFCSMode", kCRCHelp, &WriteEnum<&P::EthernetRecalculateFCSMode>,
     &ReadEnum<&P::EthernetRecalculateFCSMode>},
    VVD_LIST(kEthernet, "EthernetReplaceByMACPair", EthernetMACList, &P::EthernetReplaceByMACList, MACPair,
             "MAC pairs original=replacement (00:11:22:33:44:55=02:00:00:00:00:01), separated by \",\";\n"
             "several lines add up."),
    VVD_KEY(kEthernet, "EthernetSanitizeMACAddresses", MACMode,
            "MAC addresses without a pair.\n"
            "Values: Randomize, KeepVendor (random, the vendor part kept), BlackMarker (all zero), KeepAsIs"),

    // VLAN
    VVD_BOOL(kVLAN, "VLANRandomizeVLANIDs", VLANRandomizeVLANIDs,
             "Give VLAN ids without a pair a random replacement.\nValues: true, false"),
    VVD_ENUM(kVLAN, "VLANRemovalMode", VLANRemoveMode,
             "Which VLAN tags are removed.\nValues: None, RemoveAll, RemoveAllListed, RemoveAllUnlisted (VLANIDList)"),
    VVD_LIST(kVLAN, "VLANReplaceByIDPair", VLANReplaceByVLANIDList, &P::VLANDoReplaceVLANByIDList, VLANPair,
             "VLAN id pairs original=replacement (0 to 4095), separated by \",\"; several lines add up."),
    VVD_KEY(kVLAN, "VLANIDList", VLANIDList, "The listed VLAN ids (0 to 4096), separated by \",\"; several lines add up."),

    // Tunnels and MPLS
    VVD_BOOL(kTunnel, "MPLSRandomizeLabel", MPLSRandomizeLabel, "Give MPLS labels random replacements.\nValues: true, false"),
    VVD_KEY(kTunnel, "TunnelAYIYASanitizeID", AYIYAIdentity, "Overwrite the AYIYA identity with zero bytes.\nValues: true, false"),
    {kTunnel, "MPLSMaximumLabelValue", "The upper bound of random MPLS labels.\nValues: 32 to 1048575",
     &WriteNumber<&P::MPLSMaximumLabelValue>, &ReadNumber<&P::MPLSMaximumLabelValue, 32, 1048575>},

    // IPv4
    VVD_BOOL(kIPv4, "IPv4EnableAutoMode", IPV4AddressAutoMode,
             "Automatic client and server replacement for files with a single address pair.\nValues: true, false"),
    VVD_BOOL(kIPv4, "IPv4SubnetReplacementKeepHostBits", IPv4KeepHostPart,
             "A subnet replacement keeps the host bits of the original.\nValues: true, false"),
    VVD_BOOL(kIPv4, "IPv4RandomizeIPID", IPv4RandomizeIPID, "Replace the identification field per address pair.\nValues: true, false"),
    {kIPv4, "IPv4RecalculateCRCMode", kCRCHelp, &WriteEnum<&P::IPv4RecalculateCRCMode>,
     &ReadEnum<&P::IPv4RecalculateCRCMode>},
    VVD_ENUM(kIPv4, "IPv4PrivateAddressRandomizeMode", IPv4PrivateAddressRandomizeMode,
             "Private addresses.\nValues: RandomizeToPrivate, RandomizeFullRange, KeepOriginal"),
    VVD_LIST(kIPv4, "IPv4ReplaceByAddressPair", IPv4AddressList, &P::IPv4DoReplaceByIPList, IPv4Pair,
             "Address pairs original=replacement (10.0.0.1=192.0.2.1), separated by \",\"; several lines add up."),
    VVD_LIST(kIPv4, "IPv4ReplaceBySubnetPair", IPv4SubnetList, &P::IPv4ReplaceBySubnetlist, IPv4Subnets,
             "Subnet pairs original=replacement (10.0.0.0/8=172.16.0.0/12), separated by \",\";\n"
             "several lines add up."),
    VVD_KEY(kIPv4, "IPv4SanitizeAddresses", IPv4Mode,
            "Addresses without a pair.\nValues: Randomize, BlackMarker (0.0.0.0), KeepAsIs"),
    VVD_KEY(kIPv4, "IPv4KeepSpecialAddresses", IPv4Special,
            "The special addresses kept as they are (multicast, link-local APIPA, documentation).\n"
            "Values: All, None, MCast, MCastAPIPA, MCastDoc, APIPA, APIPADoc, Doc"),

    // IPv6
    VVD_BOOL(kIPv6, "IPv6EnableAutoMode", IPV6AddressAutoMode,
             "Automatic client and server replacement for files with a single address pair.\nValues: true, false"),
    {kIPv6, "IPv6SanitizeAddresses",
     "Addresses without a pair.\nValues: KeepAsIs, None, RandomizeAndKeepPrefix, RandomizeBothAndKeepPrefix,\n"
     "FullStatelessRandomization, BlackMarker (all zero)",
     &WriteSwitchedEnum<&P::IPv6RandomizeIPAddress, &P::IPv6RandomizeAddressMode>,
     &ReadSwitchedEnum<&P::IPv6RandomizeIPAddress, &P::IPv6RandomizeAddressMode>},
    VVD_LIST(kIPv6, "IPv6ReplaceByAddressPair", IPv6AddressList, &P::IPv6DoReplaceByIPList, IPv6Pair,
             "Address pairs original=replacement (2001:db8::1=fd00::1), separated by \",\"; several lines add up."),
    VVD_LIST(kIPv6, "IPv6ReplaceByPrefixPair", IPv6SubnetList, &P::IPv6ReplaceBySubnetlist, IPv6Prefixes,
             "Prefix pairs original=replacement (2001:db8::/32=fd00::/32), separated by \",\";\n"
             "several lines add up."),
    VVD_KEY(kIPv6, "IPv6KeepSpecialAddresses", IPv6Special,
            "The special addresses kept as they are.\nValues: Doc (documentation addresses), None"),

    // ICMPv4
    VVD_BOOL(kICMPv4, "ICMPv4RemovePingPayload", ICMPv4RemovePingPayload,
             "Remove echo request and reply payloads.\nValues: true, false"),
    {kICMPv4, "ICMPv4RecalculateCRCMode", kCRCHelp, &WriteEnum<&P::ICMPv4RecalculateCRCMode>,
     &ReadEnum<&P::ICMPv4RecalculateCRCMode>},
    VVD_LIST(kICMPv4, "ICMPv4RemovePacketByTypeCode", ICMPv4RemoveByTypeCode, &P::ICMPv4RemoveICMPTypeCodes, TypeCode,
             "Drop frames of these ICMP types and codes (type:code), separated by \",\"; several lines add up."),

    // ICMPv6
    VVD_BOOL(kICMPv6, "ICMPv6RemoveDNSFQDNsFromOptions", ICMPv6RemoveDNSFQDNsFromOptions,
             "Replace domain names in options.\nValues: true, false"),
    VVD_BOOL(kICMPv6, "ICMPv6RemovePingPayload", ICMPv6RemovePingPayload, "Remove echo payloads.\nValues: true, false"),
    {kICMPv6, "ICMPv6RecalculateCRCMode", kCRCHelp, &WriteEnum<&P::ICMPv6RecalculateCRCMode>,
     &ReadEnum<&P::ICMPv6RecalculateCRCMode>},

    // TCP
    {kTCP, "TCPRecalculateCRC", kCRCHelp, &WriteEnum<&P::TCPRecalculateCRC>, &ReadEnum<&P::TCPRecalculateCRC>},
    VVD_LIST(kTCP, "TCPReplaceSocketsByList", TCPSocketPortList, &P::TCPReplaceSocketsByList, SocketPair,
             "Socket pairs original=replacement (10.0.0.1:80=192.0.2.1:8080, [fd00::1]:80=[fd00::2]:80),\n"
             "separated by \",\"; several lines add up."),
    VVD_LIST(kTCP, "TCPReplacePortsByList", TCPPortList, &P::TCPReplacePortsByList, PortPair,
             "Port pairs original=replacement (80=8080), separated by \",\"; several lines add up."),
    {kTCP, "TCPRandomizePorts", "Ports without a pair.\nValues: KeepAsIs, RandomizeAll, IgnoreSystem",
     &WritePortMode<&P::TCPRandomizePorts, &P::TCPIgnoreSystemPorts>,
     &ReadPortMode<&P::TCPRandomizePorts, &P::TCPIgnoreSystemPorts>},

    // UDP
    {kUDP, "UDPRecalculateCRC", kCRCHelp, &WriteEnum<&P::UDPRecalculateCRC>, &ReadEnum<&P::UDPRecalculateCRC>},
    VVD_LIST(kUDP, "UDPReplaceSocketsByList", UDPSocketPortList, &P::UDPReplaceSocketsByList, SocketPair,
             "Socket pairs original=replacement, separated by \",\"; several lines add up."),
    VVD_LIST(kUDP, "UDPReplacePortsByList", UDPPortList, &P::UDPReplacePortsByList, PortPair,
             "Port pairs original=replacement (53=5353), separated by \",\"; several lines add up."),
    {kUDP, "UDPRandomizePorts", "Ports without a pair.\nValues: KeepAsIs, RandomizeAll, IgnoreSystem",
     &WritePortMode<&P::UDPRandomizePorts, &P::UDPIgnoreSystemPorts>,
     &ReadPortMode<&P::UDPRandomizePorts, &P::UDPIgnoreSystemPorts>},

    // DHCPv4
    {kDHCPv4, "DHCPv4ReplaceHostName",
     "Host and domain names without a pair.\nValues: KeepAsIs, UsePlaceHolders (an \"x\" per character),\n"
     "SetToZeroString (the empty name), <DHCPv4ReplaceHostName> (the empty name as well)",
     &WriteSwitchedEnum<&P::DHCPv4ReplaceHostName, &P::DHCPv4ReplaceHostnameMode>, &ReadHostNameMode},

    // Applications
    VVD_KEY(kApplication, "RTPSSanitizeData", RTPSMode,
            "RTPS data sub-messages.\nValues: BlackMarker (zero bytes), Randomize (random bytes), KeepAsIs"),

    // Advanced
    VVD_BOOL(kAdvanced, "AdvDoNotReassembleIPFragments", AdvDoNotReassembleIPFragments,
             "Sanitise IP fragments one by one instead of reassembling them first.\nValues: true, false"),
    {kAdvanced, "AdvReassemblyChainTimeoutMS",
     "Milliseconds after which an incomplete fragment chain is given up.\nValues: 100 to 10000",
     &WriteNumber<&P::AdvReassemblyChainTimeoutMS>, &ReadNumber<&P::AdvReassemblyChainTimeoutMS, 100, 10000>},
};

#undef VVD_BOOL
#undef VVD_ENUM
#undef VVD_LIST
#undef VVD_KEY

}  // namespace

// A view of the static table, not a copy; it stays valid for the whole run of the program.
std::span<const tSettingsKey> SettingsKeys() noexcept { return kKeys; }

// Goes through the table from the top and compares names without regard to ASCII letter case, so
// "targetpath" finds TargetPath. The pointer leads into the static table and must not be freed; an
// unknown key gives nullptr, which the caller has to test before using the row.
const tSettingsKey* FindSettingsKey(std::string_view key) noexcept {
  for (const tSettingsKey& entry : kKeys)
    if (SameTextAscii(key, entry.Name)) return &entry;
  return nullptr;
}

// Takes the text that follows the key, trims it and cuts off a comment that starts with "#". The
// result is a view into the argument and may be empty, for example when the text holds only a
// comment; the readers for lists and for the SSID prefix give that empty value a meaning.
std::string_view SettingsValueOf(std::string_view rest) noexcept {
  std::string_view value = TrimText(rest);
  const std::size_t hash = value.find('#');
  // Only the first "#" is tested. A double quote behind it is taken as a sign that the "#" lies
  // inside a quoted text, so the value stays whole: "a#b" in quotes is kept, while true # note
  // becomes true. A comment after a value must therefore hold no double quote, and an unquoted
  // value cannot contain a "#".
  if (hash != std::string_view::npos && value.find('"', hash) == std::string_view::npos)
    value = TrimText(value.substr(0, hash));
  return value;
}

}  // namespace vvd
