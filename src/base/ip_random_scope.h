#pragma once
// Which range a randomly drawn replacement address comes from.
#include <cstdint>

namespace vvd {

enum tIPRandomScope : std::uint8_t {
  iprsPrivate,  // private IPv4 ranges; unique-local IPv6 (fc00::/7)
  iprsAll,      // any ordinary unicast address
};

}  // namespace vvd
