#pragma once
// Binary, direction-neutral keys of TCP and UDP flows, for looking up conversation filters by
// the socket layers of a frame with one hash lookup per layer and no text built per frame.
//
// Two flows share a key exactly when their 5-tuple texts (t5Tuple::DictionaryKey) are equal:
// same IP version, same protocol, the same two (address, port) ends in either order; prefix
// lengths and VLAN ids count in neither.
//
// A filter has a key only when the key selects exactly the frames its parts select: a TCP or
// UDP conversation filter (IPv4 or IPv6 pair of scope fsBoth, port pair of scope fsBoth, both
// of type ftSingle) between two host addresses (IPv4 prefix length 32, IPv6 addresses that are
// no prefix), with ports of 0 to 65535 and every other part inactive. Any other filter, such
// as a conversation between subnets or one with TCP flags, must be tried part by part.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "filters/filter_model.h"
#include "parser/parse_master.h"

namespace vvd {

struct tFlowTupleKey {
  // IP version, protocol ordinal, then the two ends (16 address bytes, an IPv4 address in the
  // first four, and 2 port bytes each), the smaller end first.
  std::array<std::uint8_t, 38> Bytes{};

  friend bool operator==(const tFlowTupleKey&, const tFlowTupleKey&) = default;
};

struct tFlowTupleKeyHash {
  std::size_t operator()(const tFlowTupleKey& key) const noexcept {
    // The key's bytes as a text view, for the library's byte hash; nothing is copied.
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(key.Bytes.data()), key.Bytes.size()));
  }
};

// The key of a filter the lookup can take (see above); none for every other filter.
std::optional<tFlowTupleKey> TupleKeyOfFilter(const tFrameFilter& Filter) noexcept;
// The key of one socket layer of a parsed frame; none when the layer holds no IPv4 or IPv6
// TCP or UDP flow.
std::optional<tFlowTupleKey> TupleKeyOfSocketLayer(const tSocketLayerEntry& Layer) noexcept;
// The key of a 5-tuple of IP version 4 or 6; none for the undefined tuple.
std::optional<tFlowTupleKey> TupleKeyOf5Tuple(const t5Tuple& Tuple) noexcept;

}  // namespace vvd
