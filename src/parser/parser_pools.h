#pragma once
// The parsers of one parse master, kept from frame to frame: one pool per protocol kind. A
// parser is rebuilt in its slot for each use; slots are made only when a frame needs more
// parsers of a kind than any frame before it, so parsing ordinary traffic allocates nothing.
#include <array>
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
  void release() noexcept {
    used_ = 0;
    listed = false;
  }

  bool listed = false;  // among the pools the next releaseAll visits

private:
  std::deque<std::optional<P>> slots_;  // stable addresses while growing
  std::size_t used_ = 0;
};

class tParserPools {
public:
  // A parser of kind K in its pool, built with the arguments of its constructor.
  template <tProtocolKind K, class... Args>
  ParserOfKind<K>& make(Args&&... args) {
    auto& pool = std::get<static_cast<std::size_t>(K)>(pools_);
    if (!pool.listed) {
      used_[usedCount_++] = &ReleasePool<K>;
      pool.listed = true;
    }
    return pool.acquire(std::forward<Args>(args)...);
  }
  // Only the pools used since the last call are visited: a frame uses a handful of the kinds,
  // and touching every pool cost a cache line each per frame.
  void releaseAll() noexcept {
    for (std::size_t i = 0; i < usedCount_; ++i) used_[i](*this);
    usedCount_ = 0;
  }

private:
  template <std::size_t... I>
  static auto MakePools(std::index_sequence<I...>)
      -> std::tuple<tParserPool<ParserOfKind<static_cast<tProtocolKind>(I)>>...>;

  template <tProtocolKind K>
  static void ReleasePool(tParserPools& pools) noexcept {
    std::get<static_cast<std::size_t>(K)>(pools.pools_).release();
  }

  // One pool per kind, at the kind's position.
  decltype(MakePools(std::make_index_sequence<kProtocolKindCount>{})) pools_;
  // The pools used since the last releaseAll, each once.
  std::array<void (*)(tParserPools&) noexcept, kProtocolKindCount> used_{};
  std::size_t usedCount_ = 0;
};

}  // namespace vvd
