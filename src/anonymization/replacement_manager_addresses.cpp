// The replacement manager's rules for MAC, IPv4 and IPv6 addresses.
#include <algorithm>
#include <string>

#include "anonymization/replacement_manager.h"
#include "anonymization/replacement_manager_caches.h"

namespace vvd {

using namespace replacement_cache;

namespace {

// How often a generator draws again, without counting an attempt, to leave a class that is
// never a replacement (127/8, multicast, ranges kept as they are). Bounded, so a generator that
// keeps answering the same cannot hang the run; the candidate is then refused as an attempt.
constexpr int kClassRedraws = 64;

const tMACAddress kZeroMAC{};
const tMACAddress kBroadcastMAC{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

bool IsIPv6MulticastMAC(const tMACAddress& mac) noexcept { return mac.RangeBytes[0] == 0x33 && mac.RangeBytes[1] == 0x33; }

// MAC addresses that are returned as they are, so never a replacement: zero, broadcast and the
// IPv6 multicast MACs 33:33:00:00:xx:xx (the all-nodes and all-routers groups and the like).
bool IsKeptMAC(const tMACAddress& mac) noexcept {
  return mac == kZeroMAC || mac == kBroadcastMAC ||
         (IsIPv6MulticastMAC(mac) && mac.RangeBytes[2] == 0 && mac.RangeBytes[3] == 0);
}

bool IsLinkLocalEUI64(const tIPv6Address& address) noexcept {
  return address.IsLinkLocalAddress() && address.IsEUI64Address();
}

// The first 64 bits of the address, the rest zero, prefix length 64.
tIPv6Address Network64(const tIPv6Address& address) noexcept {
  tIPv6Address network;
  for (std::size_t i = 0; i < 4; ++i) network.ValueAsWordStruct[i] = address.ValueAsWordStruct[i];
  network.MaskBitCount = 64;
  return network;
}

tIPv6Address WithFirst64From(const tIPv6Address& address, const tIPv6Address& prefix) noexcept {
  tIPv6Address result = address;
  for (std::size_t i = 0; i < 4; ++i) result.ValueAsWordStruct[i] = prefix.ValueAsWordStruct[i];
  return result;
}

bool SameWords(const tIPv6Address& a, const tIPv6Address& b) noexcept {
  return a.ValueAsWordStruct == b.ValueAsWordStruct;
}

// The four words from `first` on as one number, and back.
std::uint64_t Words64(const tIPv6Address& address, std::size_t first) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = first; i < first + 4; ++i) value = (value << 16) | address.ValueAsWordStruct[i];
  return value;
}

void SetWords64(tIPv6Address& address, std::size_t first, std::uint64_t value) noexcept {
  for (std::size_t i = first + 4; i-- > first;) {
    address.ValueAsWordStruct[i] = static_cast<std::uint16_t>(value & 0xFFFF);
    value >>= 16;
  }
}

// The walk behind the random tries: `step` added to the bits of `value` under `mask` only,
// the others unchanged.
std::uint64_t StepWithin(std::uint64_t value, std::uint64_t mask, std::uint64_t step) noexcept {
  const std::uint64_t unit = mask & (~mask + 1);  // the lowest bit of the mask
  return (value & ~mask) | ((value + step * unit) & mask);
}

// The address `step` interface ids after `address` (the low 64 bits, or fewer when the last
// `fixedBits` bits of a longer configured prefix must stay).
tIPv6Address StepInterfaceId(const tIPv6Address& address, std::uint64_t step, int fixedBits = 64) noexcept {
  const int hostBits = std::clamp(128 - fixedBits, 1, 64);
  const std::uint64_t mask = hostBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hostBits) - 1;
  tIPv6Address result = address;
  SetWords64(result, 4, StepWithin(Words64(address, 4), mask, step));
  return result;
}

// The host bits of an IPv4 candidate's class block that the walk may change: the block of
// multicast (224/4), of each private range, or the candidate's /8 (ordinary unicast, so the
// walk never leaves 0/8, 127/8 or multicast behind to enter them).
std::uint32_t IPv4WalkMask(const tIPv4Address& candidate) noexcept {
  const std::uint32_t v = candidate.ValueAsLong;
  if ((v >> 28) == 0xE) return 0x0FFFFFFFu;
  if ((v >> 20) == 0xAC1u) return 0x000FFFFFu;   // 172.16/12
  if ((v >> 16) == 0xC0A8u) return 0x0000FFFFu;  // 192.168/16
  return 0x00FFFFFFu;
}

}  // namespace

// The class-keeping random address of an original, and whether its low 24 bits are random
// (not taken from the original or from a MAC's replacement).
struct tReplacementManager::ClassKeepingAddress {
  tIPv6Address address;
  bool randomLowBits = true;
};

// ---------------------------------------------------------------------------------------------
// MAC addresses

std::optional<tMACAddress> tReplacementManager::LookupMACPair(const tMACAddress& mac) {
  const std::uint64_t key = MACKey(mac);
  if (const MACEntry* entry = caches_->mac.find(key)) {
    if (entry->flags & kPair) return entry->value;
    if (entry->flags & kNoPair) return std::nullopt;
  }
  const std::optional<tMACAddress> found = database_->FindMAC(mac);
  MACEntry& entry = *caches_->mac.insert(key, {}).first;
  if (found && *found != kZeroMAC) {
    entry = MACEntry{*found, kPair};
    return found;
  }
  entry.flags |= kNoPair;  // a stored zero replacement reads as none
  return std::nullopt;
}

void tReplacementManager::RememberMACAnswer(const tMACAddress& mac, const tMACAddress& answer, bool alsoWhenForced) {
  MACEntry& entry = *caches_->mac.insert(MACKey(mac), {}).first;
  entry.value = answer;
  entry.flags = static_cast<std::uint8_t>(kNoPair | kAnswer | (alsoWhenForced ? kAnswerWhenForced : 0));
}

tMACAddress tReplacementManager::getMACReplacementFromDB(const tMACAddress& MAC) {
  return LookupMACPair(MAC).value_or(kZeroMAC);
}

tMACAddress tReplacementManager::RandomMACCandidate(const tMACAddress& original) {
  tMACAddress candidate = original;
  for (int draw = 0; draw < kClassRedraws; ++draw) {
    std::size_t first = 1;
    if (IsIPv6MulticastMAC(original)) {
      first = 2;  // 33:33 stays
    } else if (parameters_.EthernetLeaveVendorIntact) {
      first = 3;  // the vendor's part stays
    } else {
      // A locally administered address; a group address (IPv4 multicast 01:00:5E:..., other
      // group MACs) stays a group address, or the frame would turn into a unicast frame.
      candidate.RangeBytes[0] = static_cast<std::uint8_t>(0xF2 | (original.RangeBytes[0] & 0x01));
    }
    for (std::size_t i = first; i < 6; ++i) candidate.RangeBytes[i] = static_cast<std::uint8_t>(random_->Random(256));
    if (!IsKeptMAC(candidate)) break;
  }
  return candidate;
}

tMACAddress tReplacementManager::getReplacementForAddress(const tMACAddress& MAC, bool Force) {
  if (const MACEntry* entry = caches_->mac.find(MACKey(MAC))) {
    if ((entry->flags & kPair) || (entry->flags & kAnswerWhenForced) || (!Force && (entry->flags & kAnswer)))
      return entry->value;
  }
  if (const auto stored = LookupMACPair(MAC)) return *stored;

  if (parameters_.EthernetRandomizeMACAddress || Force) {
    if (IsKeptMAC(MAC)) {
      RememberMACAnswer(MAC, MAC, true);
      return MAC;
    }
    const tMACAddress replacement = RetryRandom(
        kMACRetryTexts, [&] { return MAC.asString(); }, [&] { return RandomMACCandidate(MAC); },
        [&](const tMACAddress& candidate) {
          return candidate != MAC && !IsKeptMAC(candidate) && !database_->IsMACReplacementUsed(candidate);
        },
        [](const tMACAddress& last, std::uint64_t step) {
          // The last three bytes are random in every mode (vendor part kept or not).
          tMACAddress next = last;
          std::uint64_t low = 0;
          for (std::size_t i = 3; i < 6; ++i) low = (low << 8) | last.RangeBytes[i];
          low = StepWithin(low, 0xFFFFFF, step);
          for (std::size_t i = 6; i-- > 3; low >>= 8) next.RangeBytes[i] = static_cast<std::uint8_t>(low & 0xFF);
          return next;
        });
    AddReplacementPair(MAC, replacement);
    return replacement;
  }
  const tMACAddress answer = parameters_.EthernetBlackMarkerMACAddress ? kZeroMAC : MAC;
  RememberMACAnswer(MAC, answer, false);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// IPv4 addresses

void tReplacementManager::RememberIPv4Answer(const tIPv4Address& address, const tIPv4Address& answer) {
  *caches_->ipv4.insert(IPv4Key(address), {}).first =
      IPv4Entry{answer.ValueAsLong, answer.MaskBitCount, static_cast<std::uint8_t>(kNoPair | kAnswer)};
}

bool tReplacementManager::IsKeptIPv4(const tIPv4Address& address) const noexcept {
  const tAnonymizeParameters& p = parameters_;
  if (address.ValueAsLong == 0xFFFFFFFFu) return true;
  if (address.IsAPIPA() && !p.IPv4RandomizeAPIPA) return true;
  if (address.isDocumentationAddress() && !p.IPv4RandomizeDocumentation) return true;
  if (address.IsPrivate() && p.IPv4PrivateAddressRandomizeMode == parKeepOriginal) return true;
  if (address.IsMulticast() && !p.IPv4RandomizeMulticast) return true;
  return false;
}

// Not used yet, not the original, and not an address that is returned as it is or that a
// configured subnet maps onto (either would give two originals one replacement).
bool tReplacementManager::IsFreeIPv4Replacement(const tIPv4Address& candidate, const tIPv4Address& original) const {
  const std::uint32_t firstOctet = candidate.ValueAsLong >> 24;
  if (candidate.ValueAsLong == original.ValueAsLong || firstOctet == 0 || firstOctet == 127) return false;
  if (IsKeptIPv4(candidate)) return false;
  if (ipv4ReplacementNets_.Count() > 0 && ipv4ReplacementNets_.FindSubnetForIPAddress(candidate)) return false;
  return !database_->IsIPv4ReplacementUsed(candidate);
}

tIPv4Address tReplacementManager::RandomIPv4Candidate(const tIPv4Address& original) {
  tRandomSource& r = *random_;
  const auto octet = [&](std::uint32_t n) { return r.Random(n); };
  const auto quad = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return tIPv4Address{(a << 24) | (b << 16) | (c << 8) | d, 32};
  };
  const bool multicast = original.IsMulticast();
  const bool privateRange =
      !multicast && original.IsPrivate() && parameters_.IPv4PrivateAddressRandomizeMode == parRandomizeToPrivate;
  tIPv4Address candidate;
  for (int draw = 0; draw < kClassRedraws; ++draw) {
    if (multicast) {
      candidate = quad(224 + octet(16), octet(256), octet(256), octet(256));
    } else if (privateRange) {
      switch (octet(3)) {
        case 0: candidate = quad(10, octet(256), octet(256), octet(255)); break;
        case 1: candidate = quad(172, 16 + octet(16), octet(256), octet(255)); break;
        default: candidate = quad(192, 168, octet(256), octet(255)); break;
      }
    } else {
      // Any ordinary unicast address: not 0/8, 127/8, multicast or 255.255.255.255.
      std::uint32_t first = 1 + octet(255);
      for (int again = 0; first == 127 && again < kClassRedraws; ++again) first = 1 + octet(255);
      candidate = quad(first, octet(256), octet(256), octet(256));
      if (first == 127 || candidate.IsMulticast()) continue;
    }
    // Never in a range kept as it is or mapped onto by a configured subnet.
    if (!IsKeptIPv4(candidate) &&
        !(ipv4ReplacementNets_.Count() > 0 && ipv4ReplacementNets_.FindSubnetForIPAddress(candidate)))
      break;
  }
  return candidate;
}

// An address of the subnet's replacement range with random host bits that no other original
// has: random tries first, then the host values in order from a random start.
tIPv4Address tReplacementManager::ReplaceInIPv4Subnet(const tIPv4Address& address,
                                                      const tIPv4SubnetDefinition& subnet) {
  const std::uint32_t wildcard = ~PrefixLengthToMask(subnet.SubnetAddress.MaskBitCount);
  const std::uint32_t base = subnet.ReplacementNetAddress.ValueAsLong;
  const auto isFree = [&](std::uint32_t value) {
    return value != 0 && !database_->IsIPv4ReplacementUsed(tIPv4Address{value, 32});
  };
  const auto randomHost = [&] {
    return static_cast<std::uint32_t>(random_->NextBits() >> 32);
  };
  for (int attempt = 0; attempt < kMaxRandomAttempts; ++attempt) {
    const std::uint32_t value = (randomHost() & wildcard) | base;
    if (isFree(value)) return tIPv4Address{value, 32};
  }
  const std::uint32_t start = randomHost() & wildcard;
  for (std::uint64_t step = 0; step <= wildcard; ++step) {
    const std::uint32_t value = ((start + static_cast<std::uint32_t>(step)) & wildcard) | base;
    if (isFree(value)) return tIPv4Address{value, 32};
  }
  throw Error("Error: randmizing IPv4 address \"" + address.ValueAsString() + "\": every address of the subnet " +
              tIPv4Address{base & ~wildcard, subnet.SubnetAddress.MaskBitCount}.ValueAsCIDRString() +
              " is a replacement already (tReplacementManager)");
}

tIPv4Address tReplacementManager::getReplacementForAddress(const tIPv4Address& IPAddress) {
  const std::uint32_t firstOctet = IPAddress.ValueAsLong >> 24;
  if (firstOctet == 0 || firstOctet == 127) return IPAddress;

  const std::uint64_t key = IPv4Key(IPAddress);
  const IPv4Entry* entry = caches_->ipv4.find(key);
  if (entry && (entry->flags & (kPair | kAnswer))) return entry->Address();
  if (!entry || !(entry->flags & kNoPair)) {
    const std::optional<tIPv4Address> found = database_->FindIPv4(IPAddress);
    if (found && !found->isZeroAddress()) {
      *caches_->ipv4.insert(key, {}).first = IPv4Entry{found->ValueAsLong, found->MaskBitCount, kPair};
      return *found;
    }
  }

  const tAnonymizeParameters& p = parameters_;
  if (p.IPv4ReplaceBySubnetlist) {
    if (const tIPv4SubnetDefinition* subnet = ipv4Subnets_.FindSubnetForIPAddress(IPAddress)) {
      if (!p.IPv4KeepHostPart) {
        const tIPv4Address replacement = ReplaceInIPv4Subnet(IPAddress, *subnet);
        AddReplacementPair(IPAddress, replacement);
        return replacement;
      }
      const tIPv4Address replacement = subnet->getReplacementIPForSubnet(IPAddress);
      if (!replacement.isZeroAddress()) {
        // Computed the same way each time, so it need not be stored to stay the same.
        if (p.IPV4StoreGeneratedSubnetIPsToDB) AddReplacementPair(IPAddress, replacement);
        else RememberIPv4Answer(IPAddress, replacement);
        return replacement;
      }
    }
  }

  if (p.IPv4RandomizeIPAddress) {
    if (IsKeptIPv4(IPAddress)) {
      RememberIPv4Answer(IPAddress, IPAddress);
      return IPAddress;
    }
    const tIPv4Address replacement = RetryRandom(
        kIPv4RetryTexts, [&] { return IPAddress.ValueAsString(); }, [&] { return RandomIPv4Candidate(IPAddress); },
        [&](const tIPv4Address& candidate) { return IsFreeIPv4Replacement(candidate, IPAddress); },
        [](const tIPv4Address& last, std::uint64_t step) {
          return tIPv4Address{static_cast<std::uint32_t>(StepWithin(last.ValueAsLong, IPv4WalkMask(last), step)), 32};
        });
    AddReplacementPair(IPAddress, replacement);
    return replacement;
  }
  const tIPv4Address answer = p.IPv4BlackMarkerIPAddress ? tIPv4Address{0, 32} : IPAddress;
  RememberIPv4Answer(IPAddress, answer);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// IPv6 addresses

std::optional<tIPv6Address> tReplacementManager::LookupIPv6Pair(const tIPv6Address& address) {
  const IPv6Key key = KeyOf(address);
  if (const IPv6Entry* entry = caches_->ipv6.find(key)) {
    if (entry->flags & kPair) return entry->value;
    if (entry->flags & kNoPair) return std::nullopt;
  }
  const std::optional<tIPv6Address> found = database_->FindIPv6(address);
  IPv6Entry& entry = *caches_->ipv6.insert(key, {}).first;
  if (found && !found->IsUnspecifiedAddress()) {
    entry = IPv6Entry{*found, kPair};
    return found;
  }
  entry.flags |= kNoPair;
  return std::nullopt;
}

void tReplacementManager::RememberIPv6Answer(const tIPv6Address& address, const tIPv6Address& answer) {
  *caches_->ipv6.insert(KeyOf(address), {}).first = IPv6Entry{answer, static_cast<std::uint8_t>(kNoPair | kAnswer)};
}

tIPv6Address tReplacementManager::RandomIPv6() {
  tIPv6Address address;
  address.ValueAsWordStruct[0] = static_cast<std::uint16_t>(0xFC00 + random_->Random(512));
  for (std::size_t i = 1; i < 8; ++i) address.ValueAsWordStruct[i] = static_cast<std::uint16_t>(random_->Random(65536));
  address.MaskBitCount = 64;
  return address;
}

// The first word of a random address or prefix, moved into the class of the original's first
// word (global unicast, unique local fc or fd); link-local is handled by the callers.
std::uint16_t tReplacementManager::AdjustedFirstWord(std::uint16_t originalFirstWord, std::uint16_t word) {
  if (originalFirstWord >= 0x2000 && originalFirstWord <= 0x3FFF) return static_cast<std::uint16_t>(0x2000 + random_->Random(8192));
  if (originalFirstWord >= 0xFC00 && originalFirstWord <= 0xFCFF) return static_cast<std::uint16_t>(0xFC00 + random_->Random(256));
  if (originalFirstWord >= 0xFD00 && originalFirstWord <= 0xFDFF) return static_cast<std::uint16_t>(0xFD00 + random_->Random(256));
  return word;
}

tReplacementManager::ClassKeepingAddress tReplacementManager::ClassKeepingRandom(const tIPv6Address& original) {
  ClassKeepingAddress result;
  bool fromMAC = false;
  if (original.IsEUI64Address()) {
    // The MAC inside the interface id gets the replacement Ethernet headers get.
    const tMACAddress mac = original.getEUI64BaseMAC();
    const tMACAddress replacement = getReplacementForAddress(mac, true);
    // A MAC that is kept as it is (zero, broadcast) would keep the address as it is.
    if (replacement != mac) {
      result.address.setValueFromMAC(original, replacement);
      result.randomLowBits = false;
      fromMAC = true;
    }
  }
  if (!fromMAC) result.address = RandomIPv6();
  tIPv6AddressWordStruct& words = result.address.ValueAsWordStruct;
  const std::uint16_t first = original.ValueAsWordStruct[0];
  if (first == 0xFE80) {
    words[0] = 0xFE80;
    words[1] = words[2] = words[3] = 0;
  } else {
    words[0] = AdjustedFirstWord(first, words[0]);
  }
  return result;
}

tIPv6Address tReplacementManager::SubnetRule(const tIPv6Address& address) {
  const tIPv6SubnetDefinition* subnet = ipv6Subnets_.FindSubnetForIPAddress(address);
  if (!subnet) return tIPv6Address{};
  if (parameters_.IPv6KeepHostPart && !address.IsUnspecifiedAddress()) return subnet->getReplacementIPForSubnet(address);
  return subnet->getReplacementIPForSubnet(ClassKeepingRandom(address).address);
}

void tReplacementManager::AddGeneratedPrefix(const tIPv6Address& network, const tIPv6Address& prefix) {
  auto definition = std::make_unique<tIPv6SubnetDefinition>(network);
  definition->ReplacementNetAddress = prefix;
  ipv6Subnets_.AddSubnet(std::move(definition));
}

tIPv6Address tReplacementManager::PrefixRule(const tIPv6Address& address) {
  const tIPv6Address mapped = SubnetRule(address);
  if (!mapped.IsUnspecifiedAddress()) return mapped;

  const int length = address.MaskBitCount;
  const tIPv6Address network = Network64(address);
  // The prefix this network got in an earlier run of a kept database (stored as the pair of
  // the two network addresses), so its addresses keep their prefix across runs.
  if (const std::optional<tIPv6Address> stored = LookupIPv6Pair(network)) {
    tIPv6Address prefix = Network64(*stored);
    AddGeneratedPrefix(network, prefix);
    prefix.MaskBitCount = static_cast<std::uint8_t>(length);
    return prefix;
  }

  const std::uint16_t originalFirst = address.ValueAsWordStruct[0];
  const bool linkLocal = originalFirst == 0xFE80;
  // Random bits behind the first word up to the prefix length, never past 64 bits: the
  // interface id is the host's.
  const int randomBits = std::min(length, 64) - 16;
  const auto draw = [&] {
    tIPv6Address prefix;
    prefix.MaskBitCount = static_cast<std::uint8_t>(length);
    tIPv6AddressWordStruct& words = prefix.ValueAsWordStruct;
    if (linkLocal) {
      words[0] = 0xFE80;
      return prefix;
    }
    if (randomBits > 0) {
      const int fullWords = randomBits / 16;
      for (int i = 1; i <= fullWords; ++i) words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(random_->Random(65536));
      if (const int rest = randomBits % 16; rest > 0)
        words[static_cast<std::size_t>(fullWords + 1)] =
            static_cast<std::uint16_t>(random_->Random(65536) & (0xFFFFu << (16 - rest)));
    }
    words[0] = AdjustedFirstWord(originalFirst, static_cast<std::uint16_t>(1 + random_->Random(65534)));
    return prefix;
  };
  const auto accept = [&](const tIPv6Address& prefix) {
    if (ipv6Subnets_.FindSubnetForIPAddress(prefix)) return false;
    if (linkLocal) return true;
    // Not multicast, not a range kept as it is or mapped onto by a configured prefix, and not
    // the prefix of another network.
    if (prefix.IsMulticast()) return false;
    if (prefix.IsDocumentationAddress() && !parameters_.IPv6RandomizeDocumentationAddr) return false;
    if (ipv6ReplacementNets_.Count() > 0 && ipv6ReplacementNets_.FindSubnetForIPAddress(prefix)) return false;
    return !database_->IsIPv6ReplacementUsed(Network64(prefix));
  };
  // The walk: the bits the draw makes random (behind the first word up to the prefix length,
  // all 48 of them for a link-local or a short prefix).
  const int walkTop = randomBits > 0 && !linkLocal ? std::min(length, 64) : 64;
  const std::uint64_t walkMask = ((std::uint64_t{1} << 48) - 1) & ~((std::uint64_t{1} << (64 - walkTop)) - 1);
  const auto walk = [&](const tIPv6Address& last, std::uint64_t step) {
    tIPv6Address next = last;
    SetWords64(next, 0, StepWithin(Words64(last, 0), walkMask, step));
    return next;
  };
  const tIPv6Address prefix = RetryRandom(
      kPrefixRetryTexts, [&] { return address.ValueAsString(); }, draw, accept, walk);
  AddGeneratedPrefix(network, Network64(prefix));
  AddReplacementPair(network, Network64(prefix));
  return prefix;
}

tIPv6Address tReplacementManager::PrefixAnswer(const tIPv6Address& address) {
  const IPv6Key key = KeyOf(address);
  if (const IPv6Entry* entry = caches_->ipv6Prefixes.find(key)) return entry->value;
  const tIPv6Address answer = PrefixRule(address);
  caches_->ipv6Prefixes.insert(key, IPv6Entry{answer, kAnswer});
  return answer;
}

tIPv6Address tReplacementManager::RandomIPv6Candidate(const tIPv6Address& original, bool& randomLowBits) {
  randomLowBits = false;
  if (IsLinkLocalEUI64(original)) {
    const ClassKeepingAddress candidate = ClassKeepingRandom(original);
    randomLowBits = candidate.randomLowBits;
    return candidate.address;
  }
  switch (parameters_.IPv6RandomizeAddressMode) {
    case iprRandomizeAndKeepPrefix:
      return WithFirst64From(original, PrefixRule(original));
    case iprRandomizeBothAndKeepPrefix: {
      randomLowBits = true;
      return WithFirst64From(RandomIPv6(), PrefixRule(original));
    }
    default: {
      const ClassKeepingAddress candidate = ClassKeepingRandom(original);
      randomLowBits = candidate.randomLowBits;
      return candidate.address;
    }
  }
}

tIPv6Address tReplacementManager::getReplacementForAddress(const tIPv6Address& IPAddress) {
  if (IPAddress.IsUnspecifiedAddress() || IPAddress.IsLocalHost()) return IPAddress;
  if (IPAddress.IsPrefixInformation()) return PrefixAnswer(IPAddress);

  const IPv6Key key = KeyOf(IPAddress);
  if (const IPv6Entry* entry = caches_->ipv6.find(key); entry && (entry->flags & (kPair | kAnswer)))
    return entry->value;
  if (const std::optional<tIPv6Address> stored = LookupIPv6Pair(IPAddress)) return *stored;

  const tAnonymizeParameters& p = parameters_;
  if (p.IPv6ReplaceBySubnetlist) {
    if (p.IPv6KeepHostPart) {
      const tIPv6Address replacement = SubnetRule(IPAddress);
      if (!replacement.IsUnspecifiedAddress()) {
        if (p.IPV6StoreGeneratedSubnetIPsToDB) AddReplacementPair(IPAddress, replacement);
        else RememberIPv6Answer(IPAddress, replacement);
        return replacement;
      }
    } else if (ipv6Subnets_.FindSubnetForIPAddress(IPAddress)) {
      // Random host bits: stored, and like every random value never one another original has.
      const tIPv6Address replacement = RetryRandom(
          kIPv6RetryTexts, [&] { return IPAddress.ValueAsString(); }, [&] { return SubnetRule(IPAddress); },
          [&](const tIPv6Address& candidate) { return !database_->IsIPv6ReplacementUsed(candidate); },
          [&, fixedBits = static_cast<int>(ipv6Subnets_.FindSubnetForIPAddress(IPAddress)->SubnetAddress.MaskBitCount)](
              const tIPv6Address& last, std::uint64_t step) { return StepInterfaceId(last, step, fixedBits); });
      AddReplacementPair(IPAddress, replacement);
      return replacement;
    }
  }

  const bool keep = (IPAddress.IsDocumentationAddress() && !p.IPv6RandomizeDocumentationAddr) ||
                    IPAddress.IsMulticast() || p.IPv6RandomizeAddressMode == iprNone ||
                    p.IPv6RandomizeAddressMode == iprUnknown;
  if (keep) {
    RememberIPv6Answer(IPAddress, IPAddress);
    return IPAddress;
  }
  const bool blackMarker = p.IPv6RandomizeAddressMode == iprBlackMarker;
  if (blackMarker && !IsLinkLocalEUI64(IPAddress)) {
    RememberIPv6Answer(IPAddress, tIPv6Address{});
    return tIPv6Address{};
  }

  const tIPv6Address solicited = IPAddress.getSolicitedNodeAddress();
  const bool keepsPrefixOnly = !IsLinkLocalEUI64(IPAddress) && p.IPv6RandomizeAddressMode == iprRandomizeAndKeepPrefix;
  bool randomLowBits = false;
  const bool ownNetwork = Words64(IPAddress, 4) == 0;
  const tIPv6Address replacement = RetryRandom(
      kIPv6RetryTexts, [&] { return IPAddress.ValueAsString(); },
      [&] { return RandomIPv6Candidate(IPAddress, randomLowBits); },
      [&](const tIPv6Address& candidate) {
        // An address with the interface id 0 is its own network: the prefix rule has just
        // stored its pair (the new prefix), which is the answer.
        if (ownNetwork)
          if (const std::optional<tIPv6Address> own = LookupIPv6Pair(Network64(IPAddress))) return SameWords(*own, candidate);
        if (database_->IsIPv6ReplacementUsed(candidate)) return false;
        if (SameWords(candidate, IPAddress)) return keepsPrefixOnly && IPAddress.IsLinkLocalAddress();
        if (!keepsPrefixOnly && p.IPv6RandomizeAddressMode != iprRandomizeBothAndKeepPrefix) {
          // A random address of its own: not in a range kept as it is or mapped onto by a
          // configured prefix.
          if (candidate.IsDocumentationAddress() && !p.IPv6RandomizeDocumentationAddr) return false;
          if (ipv6ReplacementNets_.Count() > 0 && ipv6ReplacementNets_.FindSubnetForIPAddress(candidate)) return false;
        }
        // Random low bits (also behind a kept prefix) must not give the solicited-node address
        // another original's solicited-node address maps to: that one would get no pair and
        // keep the original's last 24 bits.
        if (randomLowBits && !LookupIPv6Pair(solicited) &&
            database_->IsIPv6ReplacementUsed(candidate.getSolicitedNodeAddress()))
          return false;
        return true;
      },
      [&](const tIPv6Address& last, std::uint64_t step) {
        // Other interface ids behind the same prefix; their low 24 bits are new ones, so the
        // solicited-node check above holds for them as for random ones.
        randomLowBits = true;
        return StepInterfaceId(last, step);
      });
  if (blackMarker) {
    // The MAC pair behind it is stored, so the address maps the same way again.
    RememberIPv6Answer(IPAddress, replacement);
    return replacement;
  }
  // The database holds one pair per address: the network's pair answers the address too.
  if (ownNetwork && LookupIPv6Pair(Network64(IPAddress))) RememberIPv6Answer(IPAddress, replacement);
  else AddReplacementPair(IPAddress, replacement);
  AddSolicitedNodePair(IPAddress, replacement);
  return replacement;
}

// After N replaces O: ff02::1:ffXX:XXXX of O maps to that of N, and its multicast MAC to N's,
// so that neighbour solicitations seen later match the unicast address and its MAC.
void tReplacementManager::AddSolicitedNodePair(const tIPv6Address& original, const tIPv6Address& replacement) {
  const tIPv6Address solicitedOriginal = original.getSolicitedNodeAddress();
  const tIPv6Address solicitedReplacement = replacement.getSolicitedNodeAddress();
  if (LookupIPv6Pair(solicitedOriginal)) return;
  if (!SameWords(solicitedOriginal, solicitedReplacement) && database_->IsIPv6ReplacementUsed(solicitedReplacement)) {
    log::WriteLazy(log::Level::Warning, [&] {
      return "Warning: solicited-node address " + solicitedReplacement.ValueAsString() +
             " is the replacement of another address already; " + solicitedOriginal.ValueAsString() +
             " gets no pair";
    });
    return;
  }
  const tMACAddress macOriginal = solicitedOriginal.getMCastBaseMAC();
  const tMACAddress macReplacement = solicitedReplacement.getMCastBaseMAC();
  if (const std::optional<tMACAddress> stored = LookupMACPair(macOriginal)) {
    // Randomised as a MAC before its unicast address was seen: the frames already written
    // carry that MAC, so it stays.
    if (*stored != macReplacement) {
      log::WriteLazy(log::Level::Warning, [&] {
        return "Error: Solicited Node MCast MAC mismatch. " + macOriginal.asString() + " keeps its replacement " +
               stored->asString() + " instead of " + macReplacement.asString();
      });
    }
  } else if (macOriginal != macReplacement && database_->IsMACReplacementUsed(macReplacement)) {
    log::WriteLazy(log::Level::Warning, [&] {
      return "Warning: multicast MAC " + macReplacement.asString() + " is the replacement of another MAC already; " +
             macOriginal.asString() + " gets no pair";
    });
  } else {
    AddReplacementPair(macOriginal, macReplacement);
  }
  AddReplacementPair(solicitedOriginal, solicitedReplacement);
}

}  // namespace vvd
