#pragma once
// What the IPv4, IPv6 and version-neutral address records share: the rules of a source and
// destination pair (equal in either direction, ordered by source, then destination), the
// pair's joined texts, and the list entry counted from 1. For the .cpp files of those records.
#include <cstddef>
#include <string>
#include <vector>

namespace vvd::address_rules {

// The same two addresses in either order.
template <class Pair>
bool PairsEqual(const Pair& a, const Pair& b) noexcept {
  return (a.Source == b.Source && a.Destination == b.Destination) ||
         (a.Source == b.Destination && a.Destination == b.Source);
}

// With equal sources (=) the destinations compared by compare; else the sources.
template <class Pair, class Compare>
bool PairsCompare(const Pair& a, const Pair& b, Compare compare) noexcept {
  return a.Source == b.Source ? compare(a.Destination, b.Destination) : compare(a.Source, b.Source);
}

// appendOne(text, address) of the source and the destination joined by "-" (noSpaces) or
// " - "; reserve is the longest text expected.
template <class Pair, class AppendOne>
std::string JoinPair(const Pair& pair, bool noSpaces, std::size_t reserve, AppendOne appendOne) {
  std::string text;
  text.reserve(reserve);
  appendOne(text, pair.Source);
  text += noSpaces ? "-" : " - ";
  appendOne(text, pair.Destination);
  return text;
}

// appendOne(out, address) of the pair as normalize() leaves it (the greater source last), joined
// by "-"; the pair itself does not change.
template <class Pair, class AppendOne>
void AppendNormalizedPair(std::string& out, const Pair& pair, AppendOne appendOne) {
  const bool swapped = pair.Source > pair.Destination;
  appendOne(out, swapped ? pair.Destination : pair.Source);
  out += '-';
  appendOne(out, swapped ? pair.Source : pair.Destination);
}

// The entry at index (counted from 1); outside for an index outside 1..size.
template <class Address>
Address EntryCountedFromOne(const std::vector<Address>& list, int index, const Address& outside) noexcept {
  if (index < 1 || static_cast<std::size_t>(index) > list.size()) return outside;
  return list[static_cast<std::size_t>(index - 1)];
}

}  // namespace vvd::address_rules
