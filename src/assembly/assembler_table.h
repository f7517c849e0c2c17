#pragma once
// Which protocol kinds (parser/protocol_table.h) can be rebuilt, and how: the assembler class of
// each kind, its factory and the step that gives it the lengths of what it carries. The rebuild
// driver (frame_rebuilder.h) finds a layer's assembler here by the kind of its parser; a layer
// whose kind has none is copied as it was.
//
// Registering an assembler for a kind:
//   1. a specialisation tAssemblerOfKind<K> naming the class (below);
//   2. an entry in kAssemblers (assembler_table.cpp): MakeEntry<K>(Prepare), where Prepare is
//      null or a function that sets what follows from the layers inside before the layer is
//      sized and written (IPv4 and IPv6 payload lengths; a TCP or UDP pseudo header);
//   3. the class default-constructible with a CopyFromParser(const ParserOfKind<K>&), or a
//      specialisation of Create<K> in assembler_table.cpp for a class built from its parser.
// The corpus round trip (tests/assembly) then rebuilds every layer of that kind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "assembly/frame_assembler.h"
#include "parser/protocol_table.h"

namespace vvd {

class tFrameRebuilder;
struct tRebuildLayer;

class tEthernetAssembler;
class tLinuxSLLAssembler;
class t802dot1qAssembler;
class tLLCAssembler;
class tARPAssembler;
class tMPLSAssembler;
class tIPv4Assembler;
class tIPv6Assembler;
class tIPv6FragHdrAssembler;
class tGREAssembler;
class tGTPv1Assembler;
class tAyiyaAssembler;
class tVXLANAssembler;
class t802dot11RadioTapAssembler;
class t802dot11headerAssembler;
class t802dot11ManagementAssembler;
class tTCPAssembler;
class tUDPAssembler;
class tICMPv4Assembler;
class tICMPv6Assembler;
class tDHCPv4Assembler;
class tNetFlowAssembler;
class tHSRPAssembler;
class tRTPSAssembler;

// The assembler class of a kind; kinds without one have no specialisation.
template <tProtocolKind K>
struct tAssemblerOfKind;
template <> struct tAssemblerOfKind<pkEthernet> { using type = tEthernetAssembler; };
template <> struct tAssemblerOfKind<pkLinuxSLL> { using type = tLinuxSLLAssembler; };
template <> struct tAssemblerOfKind<pk802dot1q> { using type = t802dot1qAssembler; };
template <> struct tAssemblerOfKind<pkLLC> { using type = tLLCAssembler; };
template <> struct tAssemblerOfKind<pkARP> { using type = tARPAssembler; };
template <> struct tAssemblerOfKind<pkMPLS> { using type = tMPLSAssembler; };
template <> struct tAssemblerOfKind<pkIPv4> { using type = tIPv4Assembler; };
template <> struct tAssemblerOfKind<pkIPv6> { using type = tIPv6Assembler; };
template <> struct tAssemblerOfKind<pkIPv6Fragment> { using type = tIPv6FragHdrAssembler; };
template <> struct tAssemblerOfKind<pkGRE> { using type = tGREAssembler; };
template <> struct tAssemblerOfKind<pkGTPv1> { using type = tGTPv1Assembler; };
template <> struct tAssemblerOfKind<pkAYIYA> { using type = tAyiyaAssembler; };
template <> struct tAssemblerOfKind<pkVXLAN> { using type = tVXLANAssembler; };
template <> struct tAssemblerOfKind<pkRadiotap> { using type = t802dot11RadioTapAssembler; };
template <> struct tAssemblerOfKind<pk80211Header> { using type = t802dot11headerAssembler; };
template <> struct tAssemblerOfKind<pk80211Management> { using type = t802dot11ManagementAssembler; };
template <> struct tAssemblerOfKind<pkTCP> { using type = tTCPAssembler; };
template <> struct tAssemblerOfKind<pkUDP> { using type = tUDPAssembler; };
template <> struct tAssemblerOfKind<pkICMPv4> { using type = tICMPv4Assembler; };
template <> struct tAssemblerOfKind<pkICMPv6> { using type = tICMPv6Assembler; };
template <> struct tAssemblerOfKind<pkDHCPv4> { using type = tDHCPv4Assembler; };
template <> struct tAssemblerOfKind<pkNetFlow> { using type = tNetFlowAssembler; };
template <> struct tAssemblerOfKind<pkHSRP> { using type = tHSRPAssembler; };
template <> struct tAssemblerOfKind<pkRTPS> { using type = tRTPSAssembler; };

template <tProtocolKind K>
using AssemblerOfKind = typename tAssemblerOfKind<K>::type;

// ---------------------------------------------------------------------------------------------
// The assemblers of one rebuild driver, kept from frame to frame: one pool per kind, whose
// slots are rebuilt in place for each use, so rebuilding ordinary frames allocates nothing.

class tAssemblerPools {
public:
  tAssemblerPools();
  ~tAssemblerPools();
  tAssemblerPools(const tAssemblerPools&) = delete;
  tAssemblerPools& operator=(const tAssemblerPools&) = delete;

  // A new assembler A in the pool of kind K, built with the arguments.
  template <tProtocolKind K, class... Args>
  AssemblerOfKind<K>& make(Args&&... args) {
    using A = AssemblerOfKind<K>;
    auto& slot = pools_[static_cast<std::size_t>(K)];
    if (!slot) slot = std::make_unique<tPool<A>>();
    auto& pool = static_cast<tPool<A>&>(*slot);
    if (!pool.listed) {
      pool.listed = true;
      used_[usedCount_++] = &pool;
    }
    return pool.acquire(std::forward<Args>(args)...);
  }
  // Every assembler made since the last call is free for reuse. Only the pools used since then
  // are visited: a frame uses a handful of the kinds.
  void releaseAll() noexcept;

private:
  struct tPoolBase {
    virtual ~tPoolBase() = default;
    std::size_t used = 0;
    bool listed = false;  // in used_
  };
  template <class A>
  struct tPool final : tPoolBase {
    std::deque<std::optional<A>> pool;  // stable addresses while growing (not "slots": a Qt macro)
    template <class... Args>
    A& acquire(Args&&... args) {
      if (used == pool.size()) pool.emplace_back();
      std::optional<A>& slot = pool[used++];
      slot.emplace(std::forward<Args>(args)...);
      return *slot;
    }
  };

  std::array<std::unique_ptr<tPoolBase>, kProtocolKindCount> pools_;
  // The pools used since the last releaseAll, each once.
  std::array<tPoolBase*, kProtocolKindCount> used_{};
  std::size_t usedCount_ = 0;
};

// ---------------------------------------------------------------------------------------------

// Makes the kind's assembler in the pools, filled from the layer's parser.
using tAssemblerFactory = tFrameAssembler& (*)(tAssemblerPools& pools, const tFrameParser& parser);
// Gives the layer's assembler what follows from the layers inside it, after they are sized and
// before this one is; throws when that cannot be written (a length above its field).
using tAssemblerPrepare = void (*)(tFrameRebuilder& rebuild, tRebuildLayer& layer);

struct tAssemblerEntry {
  tAssemblerFactory Create = nullptr;
  tAssemblerPrepare Prepare = nullptr;
};

// The entry of a kind; null when the kind has no assembler.
const tAssemblerEntry* FindAssembler(tProtocolKind kind) noexcept;

// The assembler of a layer of kind K as its class (the caller includes its header).
template <tProtocolKind K>
AssemblerOfKind<K>& AssemblerAs(tFrameAssembler& assembler) noexcept {
  return static_cast<AssemblerOfKind<K>&>(assembler);
}

}  // namespace vvd
