#include "assembly/assembler_table.h"

#include <algorithm>
#include <string>

#include "assembly/dhcp_assembler.h"
#include "assembly/frame_rebuilder.h"
#include "assembly/icmp_assemblers.h"
#include "assembly/ip_assemblers.h"
#include "assembly/link_layer_assemblers.h"
#include "assembly/service_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/transport_prepare.h"
#include "assembly/tunnel_assemblers.h"
#include "assembly/udp_assembler.h"
#include "assembly/wireless_assemblers.h"
#include "base/errors.h"
#include "parser/dhcp_parser.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/service_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/tunnel_parsers.h"
#include "parser/udp_parser.h"
#include "parser/wireless_parsers.h"

namespace vvd {

tAssemblerPools::tAssemblerPools() = default;
tAssemblerPools::~tAssemblerPools() = default;

void tAssemblerPools::releaseAll() noexcept {
  for (std::size_t i = 0; i < usedCount_; ++i) {
    used_[i]->used = 0;
    used_[i]->listed = false;
  }
  usedCount_ = 0;
}

namespace {

// The common factory: the kind's assembler, default-built and filled from the parser.
template <tProtocolKind K>
tFrameAssembler& Create(tAssemblerPools& pools, const tFrameParser& parser) {
  auto& assembler = pools.make<K>();
  assembler.CopyFromParser(ParserAs<K>(parser));
  return assembler;
}

// The 802.11 header in the byte order of its frame (swapped inside CAPWAP).
template <>
tFrameAssembler& Create<pk80211Header>(tAssemblerPools& pools, const tFrameParser& parser) {
  const auto& header = ParserAs<pk80211Header>(parser);
  auto& assembler = pools.make<pk80211Header>(header.isOverCAPWAP());
  assembler.CopyFromParser(header);
  return assembler;
}

// A beacon body with every tag, unknown ones included.
template <>
tFrameAssembler& Create<pk80211Management>(tAssemblerPools& pools, const tFrameParser& parser) {
  const auto& body = ParserAs<pk80211Management>(parser);
  auto& assembler = pools.make<pk80211Management>(body.SubType(), true);
  assembler.CopyFromParser(body, true);
  return assembler;
}

// IPv4: the total length follows the inner size. The parsed payload length (which counts what
// a sliced capture cut off) changes by as much as the inner layers and payload did, so a packet
// whose inside did not change keeps its total length.
void PrepareIPv4(tFrameRebuilder&, tRebuildLayer& layer) {
  auto& ip = AssemblerAs<pkIPv4>(*layer.Assembler);
  const std::int64_t payload = std::int64_t{ParserAs<pkIPv4>(*layer.Parser).IPPayloadLength()} + layer.InnerDelta();
  ip.setPayloadLength(static_cast<std::int32_t>(std::clamp<std::int64_t>(payload, INT32_MIN, INT32_MAX)));
}

// IPv6: the payload length follows the inner size the same way, unless the caller forced one of
// its own or the field was 0 (a jumbogram, or a packet captured before segment offloading).
void PrepareIPv6(tFrameRebuilder&, tRebuildLayer& layer) {
  auto& ip = AssemblerAs<pkIPv6>(*layer.Assembler);
  const std::uint16_t parsed = ParserAs<pkIPv6>(*layer.Parser).PayloadLength();
  if (parsed == 0 || ip.ForcedPayloadLength() != parsed) return;
  const std::int64_t payload = std::int64_t{parsed} + layer.InnerDelta();
  if (payload < 0 || payload > 0xFFFF)
    throw RangeError("Error: IPv6 payload length " + std::to_string(payload) +
                     " is outside 0 to 65,535 (tFrameRebuilder.build)");
  ip.setForcedPayloadLength(static_cast<std::uint16_t>(payload));
}

// GTPv1: the length (the bytes after the first 8) follows the inner size and the header's own
// optional word, unless the caller set a length of its own.
void PrepareGTPv1(tFrameRebuilder&, tRebuildLayer& layer) {
  auto& gtp = AssemblerAs<pkGTPv1>(*layer.Assembler);
  const auto& parser = ParserAs<pkGTPv1>(*layer.Parser);
  if (gtp.TotalLength() != parser.TotalLength()) return;
  const std::int64_t length = std::int64_t{parser.TotalLength()} + layer.InnerDelta() +
                              (std::int64_t{gtp.HeaderSize()} - std::int64_t{layer.HeaderSize});
  if (length < 0 || length > 0xFFFF)
    throw RangeError("Error: GTPv1 length " + std::to_string(length) +
                     " is outside 0 to 65,535 (tFrameRebuilder.build)");
  gtp.setTotalLength(static_cast<std::uint16_t>(length));
}

struct tKindEntry {
  tProtocolKind Kind;
  tAssemblerEntry Entry;
};

template <tProtocolKind K>
constexpr tKindEntry MakeEntry(tAssemblerPrepare prepare = nullptr) {
  return {K, {Create<K>, prepare}};
}

// Every kind that can be rebuilt.
constexpr tKindEntry kAssemblers[] = {
    MakeEntry<pkEthernet>(),
    MakeEntry<pkLinuxSLL>(),
    MakeEntry<pk802dot1q>(),
    MakeEntry<pkLLC>(),
    MakeEntry<pkARP>(),
    MakeEntry<pkMPLS>(),
    MakeEntry<pkIPv4>(PrepareIPv4),
    MakeEntry<pkIPv6>(PrepareIPv6),
    MakeEntry<pkIPv6Fragment>(),
    MakeEntry<pkGRE>(),
    MakeEntry<pkGTPv1>(PrepareGTPv1),
    MakeEntry<pkAYIYA>(),
    MakeEntry<pkVXLAN>(),
    MakeEntry<pkRadiotap>(),
    MakeEntry<pk80211Header>(),
    MakeEntry<pk80211Management>(),
    MakeEntry<pkTCP>(PrepareTCP),
    MakeEntry<pkUDP>(PrepareUDP),
    MakeEntry<pkICMPv4>(PrepareICMPv4),
    MakeEntry<pkICMPv6>(PrepareICMPv6),
    MakeEntry<pkDHCPv4>(),
    MakeEntry<pkNetFlow>(),
    MakeEntry<pkHSRP>(),
    MakeEntry<pkRTPS>(),
};

constexpr std::array<tAssemblerEntry, kProtocolKindCount> MakeTable() {
  std::array<tAssemblerEntry, kProtocolKindCount> table{};
  for (const tKindEntry& entry : kAssemblers) table[static_cast<std::size_t>(entry.Kind)] = entry.Entry;
  return table;
}
constexpr std::array<tAssemblerEntry, kProtocolKindCount> kTable = MakeTable();

constexpr bool EachKindOnce() {
  for (std::size_t i = 0; i < std::size(kAssemblers); ++i)
    for (std::size_t j = i + 1; j < std::size(kAssemblers); ++j)
      if (kAssemblers[i].Kind == kAssemblers[j].Kind) return false;
  return true;
}
static_assert(EachKindOnce(), "one assembler entry per kind");

}  // namespace

const tAssemblerEntry* FindAssembler(tProtocolKind kind) noexcept {
  const tAssemblerEntry& entry = kTable[static_cast<std::size_t>(kind)];
  return entry.Create != nullptr ? &entry : nullptr;
}

}  // namespace vvd
