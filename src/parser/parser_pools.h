#pragma once
// The parsers of one parse master, kept from frame to frame: one pool per protocol kind. A
// parser is rebuilt in its slot for each use; slots are made only when a frame needs more
// parsers of a kind than any frame before it, so parsing ordinary traffic allocates nothing.
#include <cstddef>
#include <deque>
#include <optional>
#include <tuple>
#include <utility>

#include "parser/dhcp_parser.h"
#include "parser/dns_parser.h"
#include "parser/http_parser.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/protocol_table.h"
#include "parser/service_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/tunnel_parsers.h"
#include "parser/udp_parser.h"
#include "parser/wireless_parsers.h"

namespace vvd {

template <class P>
class tParserPool {
public:
  template <class... Args>
  P& acquire(Args&&... args) {
    if (used_ == slots_.size()) slots_.emplace_back();
    std::optional<P>& slot = slots_[used_++];
    slot.emplace(std::forward<Args>(args)...);
    return *slot;
  }
  void release() noexcept { used_ = 0; }

private:
  std::deque<std::optional<P>> slots_;  // stable addresses while growing
  std::size_t used_ = 0;
};

class tParserPools {
public:
  // A parser of kind K in its pool, built with the arguments of its constructor.
  template <tProtocolKind K, class... Args>
  ParserOfKind<K>& make(Args&&... args) {
    return std::get<static_cast<std::size_t>(K)>(pools_).acquire(std::forward<Args>(args)...);
  }
  void releaseAll() noexcept {
    std::apply([](auto&... pool) { (pool.release(), ...); }, pools_);
  }

private:
  template <std::size_t... I>
  static auto MakePools(std::index_sequence<I...>)
      -> std::tuple<tParserPool<ParserOfKind<static_cast<tProtocolKind>(I)>>...>;

  // One pool per kind, at the kind's position.
  decltype(MakePools(std::make_index_sequence<kProtocolKindCount>{})) pools_;
};

}  // namespace vvd
