// The JSON form of filters: writing, reading and the identity text.
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "filters/filter_model.h"

namespace vvd {

namespace {

// Flag names by bit, as JSON writes them.
constexpr std::size_t kFlagCount = kEnumCount<tTCPFlags>;

// Reads the members of one record's JSON object and names the record in its failures.
class tMemberReader {
public:
  // Keeps a reference to the object and the bare name pointer, copying neither, so both must
  // outlive the reader. The initialize methods below use it within one call and pass string
  // literals as names.
  tMemberReader(const tFilterJSON& object, const char* recordName) noexcept : object_(object), recordName_(recordName) {}

  // Returns a reference into the JSON object rather than a copy. The other readers go through
  // here, so a missing member raises InvalidArgumentError, while a member of the wrong kind raises
  // ConversionError through wrongType.
  const tFilterJSON& member(const char* name) const {
    const auto found = object_.find(name);
    // find also returns end() when the JSON value is not an object at all, so a reader built on an
    // array or a number reports its members as missing.
    if (found == object_.end())
      throw InvalidArgumentError(std::string(name) + " JSON failure (" + recordName_ + ".initialize)");
    return *found;
  }
  // True for a member whose value is null as well. An optional part written as null therefore
  // counts as present and then fails the type check in object().
  bool has(const char* name) const { return object_.contains(name); }

  // Being noreturn, it can stand as the last statement of a function with a result, as in
  // integer(), and the code after a failed check may rely on the type.
  [[noreturn]] void wrongType(const char* name) const {
    throw ConversionError(std::string("Error: ") + name + " has the wrong JSON type (" + recordName_ + ".initialize)");
  }

  // The decoded value of a string member.
  const std::string& text(const char* name) const {
    // The returned reference points at the string stored inside the JSON value and is valid only
    // as long as that value lives unchanged.
    const tFilterJSON& value = member(name);
    if (!value.is_string()) wrongType(name);
    return value.get_ref<const std::string&>();
  }

  // An integer member, as a signed 64-bit value (an unsigned one above that range keeps its
  // low 64 bits, which is all that the 8-bit ICMP fields look at).
  std::int64_t integer(const char* name) const {
    const tFilterJSON& value = member(name);
    // The unsigned test has to come first, because is_number_integer is true for unsigned numbers
    // too. The parser stores non-negative integers as unsigned and negative ones as signed. A
    // fraction such as 8.0 is neither and ends in wrongType.
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return value.get<std::int64_t>();
    wrongType(name);
  }

  // An integer member within signed 32 bits.
  std::int32_t port(const char* name) const {
    const tFilterJSON& value = member(name);
    if (value.is_number_unsigned()) {
      // Compared as unsigned 64-bit before any narrowing: 2147483647 passes, 2147483648 is
      // refused. Converting first would let 4294967376 wrap round to 80 and pass as a port.
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) wrongType(name);
      return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
    // What gets past this check is a signed integer, so a float, a string or null is refused here,
    // even a float with a whole value such as 80.0.
    if (!value.is_number_integer()) wrongType(name);
    const auto number = value.get<std::int64_t>();
    // The limits are those of the 32-bit field, not of a port number: -1 and 70000 are both
    // accepted and stored as they are.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
      wrongType(name);
    return static_cast<std::int32_t>(number);
  }

  // Checks that a nested part is an object before it is handed to that part's own initialize, so
  // the failure names the enclosing record and the member instead of the part's first missing
  // field.
  const tFilterJSON& object(const char* name) const {
    const tFilterJSON& value = member(name);
    if (!value.is_object()) wrongType(name);
    return value;
  }

private:
  const tFilterJSON& object_;
  const char* recordName_;
};

// The prefix length after the "/" of an address text: one to three decimal digits, at most
// maxLength. Anything else is not a prefix length.
bool ReadPrefixLength(std::string_view text, int maxLength, std::uint8_t& length) noexcept {
  if (text.empty() || text.size() > 3) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    // For "24" the value goes 0, 2, 24. Leading zeros count as digits, so "024" also gives 24.
    value = value * 10 + (c - '0');
  }
  if (value > maxLength) return false;
  // Written only on success; on failure the caller's length stays as it was. The cast loses
  // nothing, since the callers pass 32 and 128 as the maximum.
  length = static_cast<std::uint8_t>(value);
  return true;
}

// "a.b.c.d/n" with a dotted quad and n of 0 to 32.
tIPv4Address ReadIPv4CIDR(const std::string& text) {
  static const char* const kMessage = "Error: Invalid IPv4 address CIDR format detected.";
  const auto slash = text.find('/');
  if (slash == std::string::npos) throw IOError(kMessage);
  const std::string_view whole(text);
  std::uint8_t length = 0;
  tIPv4Address address;
  // The order of the two calls matters: the length must have been read before it is passed on with
  // the address text, and || guarantees that. Both failures give the same message.
  if (!ReadPrefixLength(whole.substr(slash + 1), 32, length) || !address.setValueFromString(whole.substr(0, slash), length))
    throw IOError(kMessage);
  return address;
}

// "address/n" with an IPv6 address text and n of 0 to 128.
tIPv6Address ReadIPv6Slashed(const std::string& text) {
  static const char* const kMessage = "Error: Invalid IPv6 address slashed notation format detected.";
  const auto slash = text.find('/');
  if (slash == std::string::npos) throw IOError(kMessage);
  const std::string_view whole(text);
  std::uint8_t length = 0;
  // The length is checked apart from the address here, because the IPv6 setter reports a bad text
  // by raising its own error and not through a result that could be tested.
  if (!ReadPrefixLength(whole.substr(slash + 1), 128, length)) throw IOError(kMessage);
  tIPv6Address address;
  address.setValueFromString(whole.substr(0, slash), length);  // raises for a text that is no address
  return address;
}

// Used by tIPv6AddressFilter::toJSON; DictionaryKey goes through IPv6Text, which yields the same
// text.
std::string IPv6Slashed(const tIPv6Address& address) { return address.ValueAsSlashedNotationString(); }

// Writes compact JSON the way the JSON library dumps it, for texts that need no escaping
// (names, type names, addresses).
class tKeyWriter {
public:
  // Appends to the caller's string without clearing it and holds it by reference, so the string
  // must outlive the writer.
  explicit tKeyWriter(std::string& out) : out_(out) {}
  void open(const char* name = nullptr) {
    // The key has to be written before first_ is set: key() uses the flag for the comma in the
    // enclosing object, and only then does the flag start afresh for the new one. The outermost
    // object is opened without a name.
    if (name != nullptr) key(name);
    out_ += '{';
    first_ = true;
  }
  void close() {
    out_ += '}';
    // One flag is enough for nested objects, because an object just closed was itself a member of
    // its parent, so the parent's next member needs a comma. Opening, writing A, opening and
    // closing B and closing again gives {"A":"x","B":{}}.
    first_ = false;
  }
  // The value goes out as it is, so it must hold no quote, backslash or control character. That
  // rules out free text such as the filter label.
  void text(const char* name, std::string_view value) {
    key(name);
    out_ += '"';
    out_ += value;
    out_ += '"';
  }
  void number(const char* name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  void boolean(const char* name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  // Lists the flags in ascending bit order, the order tTCPFilter::toJSON uses, so the text does
  // not depend on the order in which flags were put into the set.
  void flags(const char* name, tTCPFlagSet value) {
    key(name);
    out_ += '[';
    // The array needs its own comma flag. The member flag first_ was already cleared by key() and
    // must stay so for the member after the array.
    bool first = true;
    for (std::size_t bit = 0; bit < kFlagCount; ++bit) {
      const auto flag = static_cast<tTCPFlags>(bit);
      if (!value.contains(flag)) continue;
      if (!first) out_ += ',';
      first = false;
      out_ += '"';
      out_ += TCPFlagName(flag);
      out_ += '"';
    }
    out_ += ']';
  }

private:
  void key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

// Serves both IP versions, whose parts have the same member names. The type of the text function
// follows from the part's address member, so passing the function of the other version does not
// compile.
template <class Part>
void WriteAddressPartKey(tKeyWriter& w, const char* name, const Part& part, std::string (*text)(decltype(part.SingleAddress))) {
  w.open(name);
  w.text("FilterType", FilterTypeName(part.AddressFilterType));
  w.text("Scope", FilterScopeName(part.AddressScope));
  w.text("SingleAddress", text(part.SingleAddress));
  w.text("SourceAddress", text(part.SourceAddress));
  w.text("DestinationAddress", text(part.DestinationAddress));
  w.text("FirstAddress", text(part.FirstAddress));
  w.text("LastAddress", text(part.LastAddress));
  w.close();
}

// Takes the address by value because WriteAddressPartKey expects a pointer to a function with
// exactly the address member's declared type as its parameter.
std::string IPv4CIDR(tIPv4Address address) { return address.ValueAsCIDRString(); }
// A by-value twin of IPv6Slashed, whose reference parameter would not match the function pointer
// type of WriteAddressPartKey.
std::string IPv6Text(tIPv6Address address) { return address.ValueAsSlashedNotationString(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filter parts: writing

tFilterJSON tMACAddressFilter::toJSON() const {
  // Writes all three addresses whatever the scope, because initialize requires each of them to be
  // present.
  tFilterJSON json = tFilterJSON::object();
  json["FilterType"] = FilterTypeName(AddressFilterType);
  json["Scope"] = FilterScopeName(AddressScope);
  json["SingleAddress"] = SingleAddress.asString();
  json["SourceAddress"] = SourceAddress.asString();
  json["DestinationAddress"] = DestinationAddress.asString();
  return json;
}

tFilterJSON tIPv4AddressFilter::toJSON() const {
  // Members are added in the same order as WriteAddressPartKey writes them. A member added here
  // also needs a place there and in initialize, or the identity text and the reader will not know
  // of it.
  tFilterJSON json = tFilterJSON::object();
  json["FilterType"] = FilterTypeName(AddressFilterType);
  json["Scope"] = FilterScopeName(AddressScope);
  json["SingleAddress"] = SingleAddress.ValueAsCIDRString();
  json["SourceAddress"] = SourceAddress.ValueAsCIDRString();
  json["DestinationAddress"] = DestinationAddress.ValueAsCIDRString();
  json["FirstAddress"] = FirstAddress.ValueAsCIDRString();
  json["LastAddress"] = LastAddress.ValueAsCIDRString();
  return json;
}

tFilterJSON tIPv6AddressFilter::toJSON() const {
  // Differs from the IPv4 form only in the address notation; ReadIPv6Slashed takes these texts
  // apart again at the slash.
  tFilterJSON json = tFilterJSON::object();
  json["FilterType"] = FilterTypeName(AddressFilterType);
  json["Scope"] = FilterScopeName(AddressScope);
  json["SingleAddress"] = IPv6Slashed(SingleAddress);
  json["SourceAddress"] = IPv6Slashed(SourceAddress);
  json["DestinationAddress"] = IPv6Slashed(DestinationAddress);
  json["FirstAddress"] = IPv6Slashed(FirstAddress);
  json["LastAddress"] = IPv6Slashed(LastAddress);
  return json;
}

tFilterJSON tICMPFilter::toJSON() const {
  // Type and code are written as JSON numbers even when the filter type does not use them, since
  // initialize asks for both.
  tFilterJSON json = tFilterJSON::object();
  json["FilterType"] = ICMPFilterTypeName(ICMPFilterType);
  json["ICMPType"] = ICMPType;
  json["ICMPCode"] = ICMPCode;
  return json;
}

tFilterJSON tPortFilter::toJSON() const {
  // Ports are written as plain integers without a range check; port() in the reader accepts any
  // signed 32-bit value, so each one can be read back.
  tFilterJSON json = tFilterJSON::object();
  json["Layer4Protocol"] = Layer4ProtocolName(Layer4Protocol);
  json["FilterType"] = FilterTypeName(PortFilterType);
  json["Scope"] = FilterScopeName(PortScope);
  json["SinglePort"] = SinglePort;
  json["SourcePort"] = SourcePort;
  json["DestinationPort"] = DestinationPort;
  json["FirstPort"] = FirstPort;
  json["LastPort"] = LastPort;
  return json;
}

tFilterJSON tTCPFilter::toJSON() const {
  tFilterJSON json = tFilterJSON::object();
  json["FilterType"] = FilterTypeName(TCPFilterType);
  // An empty set is left out rather than written as []. The reader takes both as the empty set,
  // and DictionaryKey follows the same rule.
  if (!Flags.empty()) {
    tFilterJSON names = tFilterJSON::array();
    for (std::size_t bit = 0; bit < kFlagCount; ++bit) {
      const auto flag = static_cast<tTCPFlags>(bit);
      if (Flags.contains(flag)) names.push_back(TCPFlagName(flag));
    }
    json["Flags"] = std::move(names);
  }
  json["TCPHandshake"] = TCPHandshake;
  return json;
}

// ---------------------------------------------------------------------------------------------
// Filter parts: reading. Each reads into a fresh default and assigns only when all went well.

void tMACAddressFilter::initialize(const tFilterJSON& Settings) {
  const tMemberReader in(Settings, "tMACAddressFilter");
  tMACAddressFilter part;
  // An unknown type or scope name does not fail: the TextTo functions return the first value of
  // their table, so "Foo" is read as "Ignore" and, for a scope, as "Any". Only a missing or
  // non-string member raises.
  part.AddressFilterType = TextToFilterType(in.text("FilterType"));
  part.AddressScope = TextToFilterScope(in.text("Scope"));
  part.SingleAddress.setfromString(in.text("SingleAddress"), ":");
  part.SourceAddress.setfromString(in.text("SourceAddress"), ":");
  part.DestinationAddress.setfromString(in.text("DestinationAddress"), ":");
  *this = part;
}

void tIPv4AddressFilter::initialize(const tFilterJSON& Settings) {
  const tMemberReader in(Settings, "tIPv4AddressFilter");
  tIPv4AddressFilter part;
  part.AddressFilterType = TextToFilterType(in.text("FilterType"));
  part.AddressScope = TextToFilterScope(in.text("Scope"));
  // All five addresses must be there and well formed, even those that the type and scope read
  // above do not use. One bad text raises before the assignment at the end, so the part keeps its
  // former state.
  part.SingleAddress = ReadIPv4CIDR(in.text("SingleAddress"));
  part.SourceAddress = ReadIPv4CIDR(in.text("SourceAddress"));
  part.DestinationAddress = ReadIPv4CIDR(in.text("DestinationAddress"));
  part.FirstAddress = ReadIPv4CIDR(in.text("FirstAddress"));
  part.LastAddress = ReadIPv4CIDR(in.text("LastAddress"));
  *this = part;
}

void tIPv6AddressFilter::initialize(const tFilterJSON& Settings) {
  const tMemberReader in(Settings, "tIPv6AddressFilter");
  tIPv6AddressFilter part;
  part.AddressFilterType = TextToFilterType(in.text("FilterType"));
  part.AddressScope = TextToFilterScope(in.text("Scope"));
  // As with IPv4, a bare address without "/n" is refused; a single host needs its full length, as
  // in "::1/128".
  part.SingleAddress = ReadIPv6Slashed(in.text("SingleAddress"));
  part.SourceAddress = ReadIPv6Slashed(in.text("SourceAddress"));
  part.DestinationAddress = ReadIPv6Slashed(in.text("DestinationAddress"));
  part.FirstAddress = ReadIPv6Slashed(in.text("FirstAddress"));
  part.LastAddress = ReadIPv6Slashed(in.text("LastAddress"));
  *this = part;
}

void tICMPFilter::initialize(const tFilterJSON& Settings) {
  const tMemberReader in(Settings, "tICMPFilter");
  tICMPFilter part;
  part.ICMPFilterType = TextToICMPFilterType(in.text("FilterType"));
  // The cast keeps the low 8 bits of the number, so 8 stays 8 and 264 is read as 8 too.
  part.ICMPType = static_cast<std::uint8_t>(in.integer("ICMPType"));
  part.ICMPCode = static_cast<std::uint8_t>(in.integer("ICMPCode"));
  *this = part;
}

void tPortFilter::initialize(const tFilterJSON& Settings) {
  const tMemberReader in(Settings, "tPortFilter");
  tPortFilter part;
  part.Layer4Protocol = TextToLayer4Protocol(in.text("Layer4Protocol"));
  part.PortFilterType = TextToFilterType(in.text("FilterType"));
  part.PortScope = TextToFilterScope(in.text("Scope"));
  // The port reader refuses anything outside signed 32 bits, and the values are not checked
  // against each other here: FirstPort may be above LastPort.
  part.SinglePort = in.port("SinglePort");
  part.SourcePort = in.port("SourcePort");
  part.DestinationPort = in.port("DestinationPort");
  part.FirstPort = in.port("FirstPort");
  part.LastPort = in.port("LastPort");
  *this = part;
}

void tTCPFilter::initialize(const tFilterJSON& Settings) {
  const tMemberReader in(Settings, "tTCPFilter");
  tTCPFilter part;
  part.TCPFilterType = TextToFilterType(in.text("FilterType"));
  // A part without flags is written without "Flags": its absence is the empty set.
  if (in.has("Flags")) {
    const tFilterJSON& names = in.member("Flags");
    // Ranging over a JSON value that is no array would not fail by itself: a lone string would be
    // visited as a single element and accepted, so the type is checked first.
    if (!names.is_array()) in.wrongType("Flags");
    for (const tFilterJSON& name : names) {
      if (!name.is_string()) in.wrongType("Flags");
      part.Flags.include(TextToTCPFlag(name.get_ref<const std::string&>()));
    }
  }
  const tFilterJSON& handshake = in.member("TCPHandshake");
  // Unlike the other members, a value of the wrong type is not an error here: 1 or "true" gives
  // false. The member itself must still be present.
  part.TCPHandshake = handshake.is_boolean() && handshake.get<bool>();
  *this = part;
}

// ---------------------------------------------------------------------------------------------
// Whole filter

tFilterJSON tFrameFilter::toJSON(bool IncludeNonFilterItems) const {
  tFilterJSON json = tFilterJSON::object();
  // A fixed text in every output. The reader does not look at it, so a change of format would not
  // be noticed from this member alone.
  json["FilterVersion"] = "1.0";
  // Inactive parts are left out. Reading starts from a default filter, so a part that is absent
  // comes back as the default one.
  if (MACFilter.isActive()) json["MACFilter"] = MACFilter.toJSON();
  if (IPv4Filter.isActive()) json["IPv4Filter"] = IPv4Filter.toJSON();
  if (IPv6Filter.isActive()) json["IPv6Filter"] = IPv6Filter.toJSON();
  if (ICMPFilter.isActive()) json["ICMPFilter"] = ICMPFilter.toJSON();
  if (PortFilter.isActive()) json["PortFilter"] = PortFilter.toJSON();
  if (TCPFilter.isActive()) json["TCPFilter"] = TCPFilter.toJSON();
  // The label is free text and no part of what the filter matches, so callers who want only the
  // matching content leave it out.
  if (IncludeNonFilterItems) json["FilterLabel"] = FilterLabel;
  return json;
}

// Builds the identity text directly instead of through a JSON tree. It covers the active parts and
// leaves out the label, so two filters that differ only in label share one key. Addresses and
// ports that a scope does not use are written too and so count towards the key.
std::string tFrameFilter::DictionaryKey() const {
  std::string key;
  // Only spares some reallocations; a longer key still grows the string.
  key.reserve(256);
  tKeyWriter w(key);
  w.open();
  w.text("FilterVersion", "1.0");
  // This block and those below repeat the conditions, member names and order of toJSON by hand, so
  // a change to one needs the same change in the other.
  if (MACFilter.isActive()) {
    w.open("MACFilter");
    w.text("FilterType", FilterTypeName(MACFilter.AddressFilterType));
    w.text("Scope", FilterScopeName(MACFilter.AddressScope));
    w.text("SingleAddress", MACFilter.SingleAddress.asString());
    w.text("SourceAddress", MACFilter.SourceAddress.asString());
    w.text("DestinationAddress", MACFilter.DestinationAddress.asString());
    w.close();
  }
  if (IPv4Filter.isActive()) WriteAddressPartKey(w, "IPv4Filter", IPv4Filter, IPv4CIDR);
  if (IPv6Filter.isActive()) WriteAddressPartKey(w, "IPv6Filter", IPv6Filter, IPv6Text);
  if (ICMPFilter.isActive()) {
    w.open("ICMPFilter");
    w.text("FilterType", ICMPFilterTypeName(ICMPFilter.ICMPFilterType));
    w.number("ICMPType", ICMPFilter.ICMPType);
    w.number("ICMPCode", ICMPFilter.ICMPCode);
    w.close();
  }
  if (PortFilter.isActive()) {
    w.open("PortFilter");
    w.text("Layer4Protocol", Layer4ProtocolName(PortFilter.Layer4Protocol));
    w.text("FilterType", FilterTypeName(PortFilter.PortFilterType));
    w.text("Scope", FilterScopeName(PortFilter.PortScope));
    w.number("SinglePort", PortFilter.SinglePort);
    w.number("SourcePort", PortFilter.SourcePort);
    w.number("DestinationPort", PortFilter.DestinationPort);
    w.number("FirstPort", PortFilter.FirstPort);
    w.number("LastPort", PortFilter.LastPort);
    w.close();
  }
  if (TCPFilter.isActive()) {
    w.open("TCPFilter");
    w.text("FilterType", FilterTypeName(TCPFilter.TCPFilterType));
    // Follows the rule of tTCPFilter::toJSON: no "Flags" member for an empty set.
    if (!TCPFilter.Flags.empty()) w.flags("Flags", TCPFilter.Flags);
    w.boolean("TCPHandshake", TCPFilter.TCPHandshake);
    w.close();
  }
  w.close();
  return key;
}

std::string tFrameFilter::toJSONText(bool IncludeNonFilterItems) const {
  // The indent of -1 gives one compact line, and false leaves characters outside ASCII unescaped.
  // The replace handler matters for the label: bytes that are not valid UTF-8 become the
  // replacement character, where the default handler would throw.
  return toJSON(IncludeNonFilterItems).dump(-1, ' ', false, tFilterJSON::error_handler_t::replace);
}

void tFrameFilter::initialize(const tFilterJSON& FilterSettings) {
  // Checked here because the reader would otherwise treat an array or a number as an object
  // lacking its members and complain about a missing FilterLabel.
  if (!FilterSettings.is_object()) throw ConversionError("Error: Filter JSON is not an object (tFrameFilter.initialize)");
  const tMemberReader in(FilterSettings, "tFrameFilter");
  tFrameFilter filter;
  // A part that is present must be complete, as its own initialize demands all its members.
  // Everything is read into the local filter, so a failure in a later part leaves this object
  // untouched.
  if (in.has("MACFilter")) filter.MACFilter.initialize(in.object("MACFilter"));
  if (in.has("IPv4Filter")) filter.IPv4Filter.initialize(in.object("IPv4Filter"));
  if (in.has("IPv6Filter")) filter.IPv6Filter.initialize(in.object("IPv6Filter"));
  if (in.has("ICMPFilter")) filter.ICMPFilter.initialize(in.object("ICMPFilter"));
  if (in.has("PortFilter")) filter.PortFilter.initialize(in.object("PortFilter"));
  if (in.has("TCPFilter")) filter.TCPFilter.initialize(in.object("TCPFilter"));
  // The label is required, unlike the parts. A text written by toJSON with IncludeNonFilterItems
  // false has none and raises InvalidArgumentError here.
  filter.FilterLabel = in.text("FilterLabel");
  *this = std::move(filter);
}

void tFrameFilter::initialize(std::string_view FilterSettings) {
  tFilterJSON json;
  try {
    // The text is reduced to seven-bit characters before parsing, so stray bytes that are not
    // valid UTF-8 cannot make the parser fail.
    json = tFilterJSON::parse(ToSevenBitAscii(FilterSettings));
  } catch (const tFilterJSON::exception& error) {  // a syntax error, or a number out of range (1e999)
    // Turns the library's exception into the error type used for other malformed filters, so
    // callers need not know the JSON library.
    throw ConversionError(std::string("Error: Filter text is not valid JSON: ") + error.what() +
                          " (tFrameFilter.initialize)");
  }
  // A second local filter is needed because the label is still to be changed after the JSON form
  // has been read; this object is replaced only once that is done.
  tFrameFilter filter;
  filter.initialize(json);
  // An escaped character outside ASCII ("\u00e9") would survive the parse; written again it
  // would come back as "?", so it becomes "?" now.
  filter.FilterLabel = ToSevenBitAscii(filter.FilterLabel);
  *this = std::move(filter);
}

}  // namespace vvd
