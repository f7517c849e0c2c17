#pragma once
// Inside the replacement manager: the caches of its answers and the retry rule of its random
// generators. Only the manager's own sources include this.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "anonymization/replacement_manager.h"
#include "anonymization/tcp_sequence_adjustments.h"
#include "base/errors.h"
#include "base/flat_hash_map.h"
#include "base/log.h"

namespace vvd {
namespace replacement_cache {

// What a cache entry knows about its original.
enum Flags : std::uint8_t {
  kPair = 1,              // the value is the stored replacement
  kNoPair = 2,            // no stored replacement (the database was asked)
  kAnswer = 4,            // the value is the answer of the rules (not stored)
  kAnswerWhenForced = 8,  // MAC only: that answer holds for forced randomisation too
};

// MAC addresses: the six bytes in a 64-bit key.
inline std::uint64_t MACKey(const tMACAddress& address) noexcept {
  std::uint64_t key = 0;
  for (const std::uint8_t byte : address.RangeBytes) key = (key << 8) | byte;
  return key;
}
struct U64Traits {
  static std::size_t Hash(std::uint64_t key) noexcept { return static_cast<std::size_t>(MixBits(key)); }
  static std::uint64_t Empty() noexcept { return ~std::uint64_t{0}; }
  static bool IsEmpty(std::uint64_t key) noexcept { return key == ~std::uint64_t{0}; }
};
struct MACEntry {
  tMACAddress value;
  std::uint8_t flags = 0;
};

// IPv4 addresses: the value and the prefix length in a 64-bit key.
inline std::uint64_t IPv4Key(const tIPv4Address& address) noexcept {
  return std::uint64_t{address.ValueAsLong} | (std::uint64_t{address.MaskBitCount} << 32);
}
struct IPv4Entry {
  std::uint32_t value = 0;
  std::uint8_t length = 32;
  std::uint8_t flags = 0;
  tIPv4Address Address() const noexcept { return tIPv4Address{value, length}; }
};

// IPv6 addresses: the words and the prefix length (0xFFFF marks an empty slot).
struct IPv6Key {
  tIPv6AddressWordStruct words{};
  std::uint16_t length = 0xFFFF;
  // Two 64-bit compares instead of a call to memcmp.
  friend bool operator==(const IPv6Key& a, const IPv6Key& b) noexcept {
    std::uint64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    std::memcpy(&a0, a.words.data(), 8);
    std::memcpy(&a1, a.words.data() + 4, 8);
    std::memcpy(&b0, b.words.data(), 8);
    std::memcpy(&b1, b.words.data() + 4, 8);
    return a0 == b0 && a1 == b1 && a.length == b.length;
  }
};
inline IPv6Key KeyOf(const tIPv6Address& address) noexcept {
  return IPv6Key{address.ValueAsWordStruct, address.MaskBitCount};
}
struct IPv6Traits {
  static std::size_t Hash(const IPv6Key& key) noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, key.words.data(), 8);
    std::memcpy(&low, key.words.data() + 4, 8);
    return static_cast<std::size_t>(MixBits(high ^ MixBits(low ^ key.length)));
  }
  static IPv6Key Empty() noexcept { return IPv6Key{}; }
  static bool IsEmpty(const IPv6Key& key) noexcept { return key.length == 0xFFFF; }
};
struct IPv6Entry {
  tIPv6Address value;
  std::uint8_t flags = 0;
};

// Sockets of one protocol: version, protocol, port and the address words (IPv4 in word 0-1).
struct SocketKey {
  tIPv6AddressWordStruct words{};
  std::uint16_t port = 0;
  std::uint8_t protocol = 0;
  std::uint8_t version = 0;  // 0 marks an empty slot
  friend bool operator==(const SocketKey& a, const SocketKey& b) noexcept {
    return a.port == b.port && a.protocol == b.protocol && a.version == b.version && a.words == b.words;
  }
};
struct SocketTraits {
  static std::size_t Hash(const SocketKey& key) noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, key.words.data(), 8);
    std::memcpy(&low, key.words.data() + 4, 8);
    const std::uint64_t rest = (std::uint64_t{key.port} << 16) | (std::uint64_t{key.protocol} << 8) | key.version;
    return static_cast<std::size_t>(MixBits(high ^ MixBits(low ^ MixBits(rest))));
  }
  static SocketKey Empty() noexcept { return SocketKey{}; }
  static bool IsEmpty(const SocketKey& key) noexcept { return key.version == 0; }
};
struct SocketEntry {
  bool found = false;
  tIPv6AddressWordStruct words{};  // IPv4 in word 0-1
  std::uint16_t port = 0;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Answers of 16-bit values: 0 while unknown, else kKnown | answer.
inline constexpr std::uint32_t kKnown = 0x10000;

}  // namespace replacement_cache

struct tReplacementManager::Caches {
  tFlatHashMap<std::uint64_t, replacement_cache::MACEntry, replacement_cache::U64Traits> mac{1000};
  tFlatHashMap<std::uint64_t, replacement_cache::IPv4Entry, replacement_cache::U64Traits> ipv4{1000};
  tFlatHashMap<replacement_cache::IPv6Key, replacement_cache::IPv6Entry, replacement_cache::IPv6Traits> ipv6{1000};
  // Answers for prefixes (prefix information): the prefix rule, not the pairs.
  tFlatHashMap<replacement_cache::IPv6Key, replacement_cache::IPv6Entry, replacement_cache::IPv6Traits> ipv6Prefixes{64};
  std::vector<std::uint32_t> vlans = std::vector<std::uint32_t>(65536, 0);
  std::array<std::vector<std::uint32_t>, 2> ports{std::vector<std::uint32_t>(65536, 0),
                                                  std::vector<std::uint32_t>(65536, 0)};  // TCP, UDP
  tFlatHashMap<replacement_cache::SocketKey, replacement_cache::SocketEntry, replacement_cache::SocketTraits> sockets{64};
  tFlatHashMap<std::uint64_t, std::uint32_t, replacement_cache::U64Traits> mplsLabels{64};
  // Every string row asked for or stored (the column is unique whatever the origin); nullopt
  // for an original without a row.
  std::unordered_map<std::string, std::optional<tStoredString>, replacement_cache::TextHash, std::equal_to<>> strings;
  // Answers for host names (stored, made from a parent's pair, or new and stored); emptied
  // when a pair is stored from outside, which may answer a name differently.
  std::unordered_map<std::string, std::string, replacement_cache::TextHash, std::equal_to<>> names;
  std::unordered_map<std::string, tTCPSequenceAdjustmentMarker> sequenceDeltas{256};
};

// The texts of the retry rule of one kind of random generator.
struct tRetryTexts {
  std::string_view warning;
  std::string_view error;
};
inline constexpr tRetryTexts kMACRetryTexts{"Warning: randmizing MAC address ", "Error: randmizing MAC address "};
inline constexpr tRetryTexts kIPv4RetryTexts{"Warning: randmizing IPv4 address ", "Error: randmizing IPv4 address "};
inline constexpr tRetryTexts kIPv6RetryTexts{"Warning: randmizing IPv6 address ", "Error: Randomizing IPv6 address "};
inline constexpr tRetryTexts kPrefixRetryTexts{"Warning: creating IPv6 prefix ", "Error: creating IPv6 prefix "};
inline constexpr tRetryTexts kVLANRetryTexts{"Warning: randmizing VLAN ", "Error: randmizing VLAN "};
inline constexpr tRetryTexts kPortRetryTexts{"Warning: randmizing port for ", "Error: Randomizing port for "};

inline constexpr int kMaxRandomAttempts = 10;

// Logs the warning before attempt number `attempt` (from 2 on).
inline void WarnRetry(const tRetryTexts& texts, const std::string& original, int attempt) {
  log::WriteLazy(log::Level::Warning, [&] {
    return std::string(texts.warning) + '"' + original + "\" repeated " + std::to_string(attempt) + " times";
  });
}

[[noreturn]] inline void RaiseRetryError(const tRetryTexts& texts, const std::string& original) {
  throw Error(std::string(texts.error) + '"' + original + "\" repeated more than 10 times. Something isn't right.");
}

// How far the search after the random tries walks before it gives up: every refused step is an
// address that is used already (or one never given out), so a run would need this many
// replacements packed behind one candidate to reach it.
inline constexpr std::uint64_t kMaxWalkSteps = std::uint64_t{1} << 20;

// The retry rule: up to ten candidates from draw(), the first that accept() takes is the
// result; a warning before each attempt from the second on and where the rule would give up.
// Then, instead of giving up (a frame whose address finds no replacement would be lost), the
// candidates walk(last, 1), walk(last, 2), ... from the last random one: the same rule's values
// in order, so the answer is found whenever one is free. Raises only when the walk ends too.
// originalText() names the original in the texts (made only when needed).
template <class Draw, class Accept, class Walk, class Text>
auto RetryRandom(const tRetryTexts& texts, Text&& originalText, Draw&& draw, Accept&& accept, Walk&& walk) {
  for (int attempt = 1; attempt <= kMaxRandomAttempts; ++attempt) {
    if (attempt > 1 && log::IsEnabled()) WarnRetry(texts, originalText(), attempt);
    auto candidate = draw();
    if (accept(candidate)) return candidate;
    if (attempt == kMaxRandomAttempts) {
      if (log::IsEnabled()) WarnRetry(texts, originalText(), attempt + 1);
      for (std::uint64_t step = 1; step <= kMaxWalkSteps; ++step) {
        auto next = walk(candidate, step);
        if (accept(next)) return next;
      }
    }
  }
  RaiseRetryError(texts, originalText());
}

}  // namespace vvd
