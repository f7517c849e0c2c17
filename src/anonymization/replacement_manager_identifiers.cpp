// The replacement manager's rules for VLAN ids, ports and sockets, IP identifications, MPLS
// labels and other integers, strings and SSIDs, GUIDs and host names.
#include <algorithm>
#include <string>

#include "anonymization/replacement_manager.h"
#include "anonymization/replacement_manager_caches.h"

namespace vvd {

using namespace replacement_cache;

namespace {

// Exclusive bound of the 20-bit label field: 0xFFFFF is the largest label a stored replacement may
// have.
constexpr std::uint32_t kMPLSLabelLimit = 0x100000;
// Labels 0 to 15 are reserved by the MPLS standard, so drawn replacements start above them.
constexpr std::uint32_t kFirstMPLSLabel = 16;

// Every protocol other than TCP lands in the second table, so callers must have narrowed the
// protocol to TCP or UDP first.
std::size_t PortTable(std::uint8_t protocol) noexcept { return protocol == kProtocolTCP ? 0 : 1; }

// A free value of [low, high] by the retry rule's random tries (with their warnings, the
// eleventh included), then, instead of giving up while free values are left, the values in
// order from a random start. nullopt when none is free.
template <class Draw, class IsFree, class Text>
std::optional<std::uint32_t> FreeValue(const tRetryTexts* texts, Text&& originalText, std::uint32_t low,
                                       std::uint32_t high, tRandomSource& random, Draw&& draw, IsFree&& isFree) {
  // isFree alone decides what is taken. A drawn value is not checked against low and high, so draw
  // must stay within them itself.
  for (int attempt = 1; attempt <= kMaxRandomAttempts; ++attempt) {
    if (attempt > 1 && texts && log::IsEnabled()) WarnRetry(*texts, originalText(), attempt);
    const std::uint32_t candidate = draw();
    if (isFree(candidate)) return candidate;
  }
  // Where the retry rule would raise: the same warning, then the search.
  if (texts && log::IsEnabled()) WarnRetry(*texts, originalText(), kMaxRandomAttempts + 1);
  // Computed in 64 bits so that the full 32-bit range would count 2^32 values instead of wrapping
  // to 0. Needs low <= high; VLAN ids 1 to 4094 give 4094.
  const std::uint64_t count = std::uint64_t{high} - low + 1;
  // Random takes a 32-bit limit, hence the cap on the count.
  const std::uint64_t start = random.Random(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu)));
  for (std::uint64_t step = 0; step < count; ++step) {
    // The modulo wraps the walk round the range, so each value is tried exactly once. With low 1,
    // count 4094 and start 4093, step 0 tries 4094 and step 1 tries 1.
    const auto candidate = static_cast<std::uint32_t>(low + (start + step) % count);
    if (isFree(candidate)) return candidate;
  }
  // Reached only after isFree has refused the whole range; the callers turn this into an Error
  // naming what ran out.
  return std::nullopt;
}

// The version-neutral address type lets both overloads of getReplacementForIPID share IPIDFor and
// its database calls.
tIPAddress AsIPAddress(const tIPv4Address& address) noexcept {
  tIPAddress result;
  result.initialize(address);
  return result;
}

tIPAddress AsIPAddress(const tIPv6Address& address) noexcept {
  tIPAddress result;
  result.initialize(address);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// VLAN ids

void tReplacementManager::RememberVLANAnswer(std::uint16_t original, std::uint16_t answer) {
  // The kKnown bit lies above the 16 answer bits, so a remembered answer of 0 still differs from
  // an unknown entry. Answer 5 is kept as 0x10005.
  caches_->vlans[original] = kKnown | answer;
}

std::uint16_t tReplacementManager::getReplacementForVLAN(std::uint16_t OldVLAN) {
  // Checked before the cache and the database, so with replacement switched off even a stored pair
  // has no effect.
  if (!parameters_.VLANDoReplace) return OldVLAN;
  // The cast to 16 bits drops the kKnown bit: 0x10005 becomes 5.
  if (const std::uint32_t known = caches_->vlans[OldVLAN]; known & kKnown) return static_cast<std::uint16_t>(known);
  // A stored pair wins over the randomisation setting below: it applies even when ids are not
  // randomised.
  if (const std::optional<std::uint16_t> stored = database_->FindVLAN(OldVLAN)) {
    RememberVLANAnswer(OldVLAN, *stored);
    return *stored;
  }
  if (!parameters_.VLANRandomizeVLANIDs) {
    // The unchanged id is remembered too, so the database is asked just once for it. It is not
    // added as a pair.
    RememberVLANAnswer(OldVLAN, OldVLAN);
    return OldVLAN;
  }
  // 1 to 4094: never 0 (no VLAN) nor 4095 (reserved).
  const std::optional<std::uint32_t> replacement = FreeValue(
      &kVLANRetryTexts, [&] { return std::to_string(OldVLAN); }, 1, 4094, *random_,
      [&] { return 1 + random_->Random(4094); },
      [&](std::uint32_t candidate) {
        // Refusing ids that are replacements already keeps two originals from being merged into
        // one VLAN; refusing the original makes sure the id really changes.
        return candidate != OldVLAN && !database_->IsVLANReplacementUsed(static_cast<std::uint16_t>(candidate));
      });
  if (!replacement)
    throw Error("Error: randmizing VLAN \"" + std::to_string(OldVLAN) +
                "\": every VLAN id from 1 to 4094 is a replacement already (tReplacementManager)");
  // Unlike the unchanged answer above, a drawn id is a real pair and goes through
  // AddReplacementPair, not just into the cache.
  AddReplacementPair(OldVLAN, static_cast<std::uint16_t>(*replacement));
  return static_cast<std::uint16_t>(*replacement);
}

// ---------------------------------------------------------------------------------------------
// Ports and sockets

void tReplacementManager::RememberPortAnswer(std::uint8_t protocol, std::uint16_t original, std::uint16_t answer) {
  // Same encoding as the VLAN table, with one table per protocol because TCP and UDP ports are
  // replaced independently. The protocol is not checked here.
  caches_->ports[PortTable(protocol)][original] = kKnown | answer;
}

std::uint16_t tReplacementManager::RandomPort(std::uint8_t protocol, std::uint16_t original) {
  const bool tcp = protocol == kProtocolTCP;
  // System ports that stay as they are are never a replacement either.
  const bool systemPortsKept = !(tcp ? parameters_.TCPIgnoreSystemPorts : parameters_.UDPIgnoreSystemPorts);
  // Port 0 is never drawn. With low 1024 the draw is 1024 + Random(64512), which ends at 65535.
  const std::uint32_t low = systemPortsKept ? 1024 : 1;
  const std::optional<std::uint32_t> replacement = FreeValue(
      &kPortRetryTexts, [&] { return std::to_string(original); }, low, 65535, *random_,
      [&] { return low + random_->Random(65536 - low); },
      [&](std::uint32_t candidate) {
        // Uniqueness holds per protocol: the same number may replace one TCP port and one UDP
        // port.
        return candidate != original && !database_->IsPortReplacementUsed(protocol, static_cast<std::uint16_t>(candidate));
      });
  if (!replacement)
    throw Error("Error: Randomizing port for \"" + std::to_string(original) + "\": every port from " +
                std::to_string(low) + " to 65535 is a replacement already (tReplacementManager)");
  return static_cast<std::uint16_t>(*replacement);
}

std::uint16_t tReplacementManager::getReplacementForPort(std::uint8_t Protocol, std::uint16_t OldPort) {
  // Other protocols keep their port. This test also guards PortTable, which would take them for
  // UDP.
  if (Protocol != kProtocolTCP && Protocol != kProtocolUDP) return OldPort;
  // A 16-bit port cannot leave the 65536-entry table, so no bounds check is needed.
  std::uint32_t& known = caches_->ports[PortTable(Protocol)][OldPort];
  if (known & kKnown) return static_cast<std::uint16_t>(known);
  // A stored pair comes before the system port rule, so a configured replacement for port 80 holds
  // even when system ports are kept.
  if (const std::optional<std::uint16_t> stored = database_->FindPort(Protocol, OldPort)) {
    RememberPortAnswer(Protocol, OldPort, *stored);
    return *stored;
  }
  const bool tcp = Protocol == kProtocolTCP;
  // Port 0 does not count as a system port, so it is randomised whenever the protocol's ports are.
  const bool systemPort = OldPort >= 1 && OldPort <= 1023;
  // System ports need both settings on. With TCPRandomizePorts on and TCPIgnoreSystemPorts off,
  // port 80 stays 80 while 8080 is replaced; with both on, both are replaced.
  const bool randomize = (tcp ? parameters_.TCPRandomizePorts : parameters_.UDPRandomizePorts) &&
                         (!systemPort || (tcp ? parameters_.TCPIgnoreSystemPorts : parameters_.UDPIgnoreSystemPorts));
  if (!randomize) {
    RememberPortAnswer(Protocol, OldPort, OldPort);
    return OldPort;
  }
  const std::uint16_t replacement = RandomPort(Protocol, OldPort);
  AddReplacementPair(Protocol, OldPort, replacement);
  return replacement;
}

tIPv4Socket tReplacementManager::getReplacementForSocket(std::uint8_t Protocol, const tIPv4Socket& OldSocket) {
  // A default socket tells the caller that no replacement is stored for this address and port
  // together. Asking for rows of the port first keeps sockets on other ports out of the cache and
  // spares their lookup.
  if ((Protocol != kProtocolTCP && Protocol != kProtocolUDP) || !database_->HasPortRows(Protocol, OldSocket.Port))
    return tIPv4Socket{};
  SocketKey key;
  // The high half goes into word 0 and the low half into word 1: 0x0A010203 becomes 0x0A01 and
  // 0x0203. The result below is put together in the same order.
  key.words[0] = static_cast<std::uint16_t>(OldSocket.IPAddress.ValueAsLong >> 16);
  key.words[1] = static_cast<std::uint16_t>(OldSocket.IPAddress.ValueAsLong);
  key.port = OldSocket.Port;
  key.protocol = Protocol;
  // The version keeps an IPv4 key apart from an IPv6 key with equal words, and it must not be 0,
  // which marks an empty slot.
  key.version = 4;
  const SocketEntry* entry = caches_->sockets.find(key);
  if (!entry) {
    const std::optional<tIPv4Socket> stored = database_->FindSocket(Protocol, OldSocket);
    SocketEntry made;
    if (stored) {
      made.found = true;
      made.words[0] = static_cast<std::uint16_t>(stored->IPAddress.ValueAsLong >> 16);
      made.words[1] = static_cast<std::uint16_t>(stored->IPAddress.ValueAsLong);
      made.port = stored->Port;
    }
    // A miss is cached as well, with found left false, so an unpaired socket does not query the
    // database for every packet.
    entry = caches_->sockets.insert(key, made).first;
  }
  tIPv4Socket result;
  if (entry->found) {
    // The cache entry holds no prefix length; a socket address is a single host, hence 32.
    result.IPAddress = tIPv4Address{(std::uint32_t{entry->words[0]} << 16) | entry->words[1], 32};
    result.Port = entry->port;
  }
  return result;
}

tIPv6Socket tReplacementManager::getReplacementForSocket(std::uint8_t Protocol, const tIPv6Socket& OldSocket) {
  if ((Protocol != kProtocolTCP && Protocol != kProtocolUDP) || !database_->HasPortRows(Protocol, OldSocket.Port))
    return tIPv6Socket{};
  SocketKey key;
  // Only the words enter the key, so the address's prefix length plays no part in the cache
  // lookup.
  key.words = OldSocket.IPAddress.ValueAsWordStruct;
  key.port = OldSocket.Port;
  key.protocol = Protocol;
  key.version = 6;
  const SocketEntry* entry = caches_->sockets.find(key);
  if (!entry) {
    const std::optional<tIPv6Socket> stored = database_->FindSocket(Protocol, OldSocket);
    SocketEntry made;
    // The values are positional and must follow the member order of SocketEntry: found, words,
    // port.
    if (stored) made = SocketEntry{true, stored->IPAddress.ValueAsWordStruct, stored->Port};
    entry = caches_->sockets.insert(key, made).first;
  }
  tIPv6Socket result;
  if (entry->found) {
    result.IPAddress.ValueAsWordStruct = entry->words;
    // The entry keeps only words and port, so the prefix length is set here and does not come from
    // the stored row.
    result.IPAddress.MaskBitCount = 64;
    result.Port = entry->port;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// IP identifications

std::uint16_t tReplacementManager::IPIDFor(std::uint16_t original, const tIPAddress& source,
                                           const tIPAddress& destination) {
  // Pairs are kept per address pair, so one identification may have different replacements between
  // different hosts. A stored pair applies even when randomisation is off.
  if (const std::optional<std::uint16_t> stored = database_->FindIPID(original, source, destination)) return *stored;
  if (!parameters_.IPv4RandomizeIPID) return original;
  // No retry texts are passed, so the search logs no warnings and the empty text is never asked
  // for. All 65536 values are allowed, 0 included.
  const std::optional<std::uint32_t> replacement = FreeValue(
      nullptr, [] { return std::string(); }, 0, 65535, *random_, [&] { return random_->Random(65536); },
      [&](std::uint32_t candidate) {
        // A replacement has to be unique only within its address pair, so each pair has the whole
        // 16-bit range to itself.
        return candidate != original &&
               !database_->IsIPIDReplacementUsed(static_cast<std::uint16_t>(candidate), source, destination);
      });
  if (!replacement)
    throw Error("Error: Every IP identification of the address pair " + source.ValueAsString() + " - " +
                destination.ValueAsString() + " is a replacement already (tReplacementManager.getReplacementForIPID)");
  // Storing the pair gives later packets with the same identification the same answer; fragments
  // of one datagram need that to be reassembled.
  database_->AddIPIDPair(original, static_cast<std::uint16_t>(*replacement), source, destination);
  return static_cast<std::uint16_t>(*replacement);
}

std::uint16_t tReplacementManager::getReplacementForIPID(std::uint16_t OldIPID, const tIPv4SocketPair& OldSocketPair) {
  tIPv4SocketPair pair = OldSocketPair;
  // Works on a copy because the caller's pair is const. Only the normalised addresses go on to
  // IPIDFor, the ports do not.
  pair.normalize();
  return IPIDFor(OldIPID, AsIPAddress(pair.Source.IPAddress), AsIPAddress(pair.Destination.IPAddress));
}

std::uint16_t tReplacementManager::getReplacementForIPID(std::uint16_t OldIPID, const tIPv6SocketPair& OldSocketPair) {
  tIPv6SocketPair pair = OldSocketPair;
  pair.normalize();
  return IPIDFor(OldIPID, AsIPAddress(pair.Source.IPAddress), AsIPAddress(pair.Destination.IPAddress));
}

// ---------------------------------------------------------------------------------------------
// MPLS labels and other integers

std::uint32_t tReplacementManager::getReplacementForMPLSLabel(std::uint32_t OldLabel) {
  if (const std::uint32_t* known = caches_->mplsLabels.find(OldLabel)) return *known;
  std::optional<std::int64_t> stored = database_->FindInteger(ioMPLSLabel, OldLabel);
  // The original column is unique whatever the origin: the same number stored as another
  // kind of integer keeps that replacement when it is a label.
  if (!stored) stored = database_->FindInteger(ioAny, OldLabel);
  if (stored) {
    // Tested on the 64-bit value before the casts below, which would silently cut a negative or
    // large number down to 32 bits. 1048575 passes, 1048576 raises.
    if (*stored < 0 || *stored >= kMPLSLabelLimit)
      throw Error("Error: The replacement " + std::to_string(*stored) + " stored for " + std::to_string(OldLabel) +
                  " is no MPLS label (tReplacementManager.getReplacementForMPLSLabel)");
    caches_->mplsLabels.insert(OldLabel, static_cast<std::uint32_t>(*stored));
    return static_cast<std::uint32_t>(*stored);
  }
  // mplsMaximum_ is exclusive and must be above 16, or the range would be empty. With a maximum of
  // 1000 the draw is 16 + Random(984), so 16 to 999.
  const std::optional<std::uint32_t> replacement = FreeValue(
      nullptr, [] { return std::string(); }, kFirstMPLSLabel, mplsMaximum_ - 1, *random_,
      [&] { return kFirstMPLSLabel + random_->Random(mplsMaximum_ - kFirstMPLSLabel); },
      [&](std::uint32_t candidate) { return !database_->IsIntegerReplacementUsed(ioMPLSLabel, candidate); });
  if (!replacement)
    throw Error("Error: Every MPLS label from 16 to " + std::to_string(mplsMaximum_ - 1) +
                " is a replacement already (tReplacementManager.getReplacementForMPLSLabel)");
  AddReplacementPair(std::int64_t{OldLabel}, std::int64_t{*replacement}, ioMPLSLabel);
  return *replacement;
}

std::int64_t tReplacementManager::getReplacementForInteger(std::int64_t OldInteger, tIntegerOriginType Origin) {
  // Only looks up and never makes a pair; -1 stands for no stored replacement.
  return database_->FindInteger(Origin, OldInteger).value_or(-1);
}

// ---------------------------------------------------------------------------------------------
// Strings and SSIDs

const tStoredString* tReplacementManager::StringRow(std::string_view original) {
  // TextHash is transparent, so a hit is found straight from the string_view without building a
  // std::string.
  auto found = caches_->strings.find(original);
  if (found == caches_->strings.end())
    found = caches_->strings.emplace(std::string(original), database_->FindStringRow(original)).first;
  // Null means there is no row. Otherwise the pointer leads into the map's own node, which
  // survives rehashing but not the removal of that entry.
  return found->second ? &*found->second : nullptr;
}

std::string tReplacementManager::NextSSIDName() {
  // Numbers whose name another string got already (a kept database, a configured pair) are
  // passed over: two SSIDs never share a name.
  std::string name;
  do {
    // The counter advances before use and is not reset, so passed-over numbers are not tried
    // again. With ssidIndex_ at 2 and the name for 3 taken, the result carries 4.
    ++ssidIndex_;
    name = parameters_.WiFiReplaceRemainingSSIDsPrefix + std::to_string(ssidIndex_);
  } while (database_->IsStringReplacementUsed(name));
  return name;
}

std::string tReplacementManager::getReplacementForString(std::string_view OldString, tStringOriginType Origin) {
  // An empty SSID asks for any network (a wildcard probe): nothing to hide.
  if (Origin == qt802dot11 && OldString.empty()) return std::string();
  if (const tStoredString* row = StringRow(OldString)) {
    // qtAny matches from either side: a row stored for any origin serves every request, and a
    // request for any origin takes every row.
    if (row->Origin == qtAny || Origin == qtAny || row->Origin == Origin) return row->Replacement;
    // Stored for another origin: the text has that one replacement (the original column is
    // unique), which an SSID takes too; other kinds are asked about.
    if (Origin == qt802dot11) return row->Replacement;
    return std::string();
  }
  // Only SSIDs get a made-up name. For other strings an empty result tells the caller that no
  // replacement is stored.
  if (Origin != qt802dot11 || !parameters_.WiFiReplaceRemainingSSIDs) return std::string();
  std::string name = NextSSIDName();
  AddReplacementPair(OldString, name, qt802dot11);
  return name;
}

// ---------------------------------------------------------------------------------------------
// GUIDs and host names

Guid tReplacementManager::getReplacementForGUID(const Guid& OldGuid) {
  // A default Guid is returned when no pair is stored; no pair is made here.
  return database_->FindGUID(OldGuid).value_or(Guid{});
}

tFQDN tReplacementManager::getReplacementForFQDN(const tFQDN& OldFQDN) {
  tFQDN result;
  const std::string& name = OldFQDN.FullFQDN;
  if (name.empty()) return result;
  // A name seen before costs no query (a DNS capture asks for the same names over and over).
  if (const auto known = caches_->names.find(name); known != caches_->names.end()) {
    result.setFQDN(known->second);
    return result;
  }
  const std::string answer = FQDNAnswer(OldFQDN);
  // An empty answer is cached too, so a name without a replacement does not run FQDNAnswer again.
  caches_->names.emplace(name, answer);
  result.setFQDN(answer);
  return result;
}

std::string tReplacementManager::FQDNAnswer(const tFQDN& OldFQDN) {
  const std::string& name = OldFQDN.FullFQDN;
  if (const std::optional<tStoredNamePair> stored = database_->FindLongestStoredSuffix(OldFQDN)) {
    // The match is a suffix of the name, so equal lengths are enough to show that the whole name
    // matched.
    const bool wholeName = stored->Original.size() == name.size();
    if (!stored->Replacement.empty()) {
      if (wholeName) return stored->Replacement;
      // A parent domain matched: the leading labels (with the dot before the match) become
      // "x" characters, the dots between them included, the last dot kept as the separator.
      const std::size_t leading = name.size() - stored->Original.size();
      // For a.b.example.com with example.com stored as site.test, leading is 4 ("a.b."); one is
      // taken off for the separator, giving "xxx" and the answer xxx.site.test.
      const bool hasDot = name.substr(0, leading).find('.') != std::string::npos;
      return std::string(hasDot ? leading - 1 : leading, 'x') + "." + stored->Replacement;
    }
    // The name itself is stored with an empty replacement, so that is its answer and no second row
    // is added. A parent stored with an empty replacement falls through to the rule below.
    if (wholeName) return std::string();
  }
  std::string answer;
  // Placeholders keep the number and length of the labels: mail.example becomes xxxx.xxxxxxx.
  // Names of the same shape therefore share a placeholder. In the other modes the answer stays
  // empty.
  if (parameters_.DHCPv4ReplaceHostnameMode == rhnUsePlaceholders) {
    for (std::size_t i = 0; i < OldFQDN.Elements.size(); ++i) {
      if (i > 0) answer += '.';
      answer.append(OldFQDN.Elements[i].size(), 'x');
    }
  }
  // Stored even when empty, so a later lookup finds the whole name and ends above instead of
  // adding it again.
  database_->AddNamePair(name, answer);
  return answer;
}

}  // namespace vvd
