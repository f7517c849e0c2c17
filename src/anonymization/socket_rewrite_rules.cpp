// Socket lists: a configured socket (address and port) replaces both parts of one end of a
// TCP or UDP conversation. The TCP list serves TCP and the UDP list UDP; the IP layer takes the
// answer's address and the transport layer its port, so the address and the port of an end
// come from one answer. The lookup uses the original address and port on both layers, and the
// transport checksum is computed over the pseudo header with the new address (it is taken from
// the IP layer as it is written).
#include "anonymization/layer_rewrite_rules.h"

#include <type_traits>

#include "assembly/assembler_table.h"
#include "parser/ip_parsers.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"

namespace vvd {
namespace {

constexpr std::uint8_t kTCP = 6;
constexpr std::uint8_t kUDP = 17;

}  // namespace

const tRebuildLayer* tLayerRewriter::carriedTransport(tFrameRebuilder& rebuilder, const tRebuildLayer& ip) {
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  for (std::size_t i = static_cast<std::size_t>(&ip - layers.data()) + 1; i < layers.size(); ++i) {
    const tRebuildLayer& layer = layers[i];
    if (!layer.Kind) return nullptr;
    if (*layer.Kind == pkIPv6Fragment) continue;
    return *layer.Kind == pkTCP || *layer.Kind == pkUDP ? &layer : nullptr;
  }
  return nullptr;
}

bool tLayerRewriter::usesSocketList(bool isTCP) const noexcept {
  return isTCP ? params_.TCPDoReplace && params_.TCPReplaceSocketsByList && !params_.TCPSocketPortList.empty()
               : params_.UDPDoReplace && params_.UDPReplaceSocketsByList && !params_.UDPSocketPortList.empty();
}

tLayerRewriter::tSocketAnswers tLayerRewriter::socketAnswers(tFrameRebuilder& rebuilder, const tRebuildLayer& transport) {
  tSocketAnswers answers;
  const bool isTCP = *transport.Kind == pkTCP;
  if (!usesSocketList(isTCP)) return answers;
  const tRebuildLayer* ip = rebuilder.EnclosingLayer(transport, {pkIPv4, pkIPv6});
  if (ip == nullptr) return answers;
  const std::uint8_t protocol = isTCP ? kTCP : kUDP;
  const std::uint16_t sourcePort =
      isTCP ? ParserAs<pkTCP>(*transport.Parser).SourcePort() : ParserAs<pkUDP>(*transport.Parser).SourcePort();
  const std::uint16_t destinationPort = isTCP ? ParserAs<pkTCP>(*transport.Parser).DestinationPort()
                                              : ParserAs<pkUDP>(*transport.Parser).DestinationPort();
  const auto lookUp = [&](const auto& address, std::uint16_t port, tSocketAnswer& answer) {
    using Socket = std::conditional_t<std::is_same_v<std::decay_t<decltype(address)>, tIPv4Address>, tIPv4Socket, tIPv6Socket>;
    Socket original;
    original.IPAddress = address;
    original.Port = port;
    const Socket found = manager_.getReplacementForSocket(protocol, original);
    answer.Port = found.Port;
    if constexpr (std::is_same_v<Socket, tIPv4Socket>) {
      answer.HasAddress = !found.IPAddress.isZeroAddress();
      answer.IPv4 = found.IPAddress;
    } else {
      answer.HasAddress = !found.IPAddress.IsUnspecifiedAddress();
      answer.IPv6 = found.IPAddress;
    }
  };
  if (*ip->Kind == pkIPv4) {
    const auto& parser = ParserAs<pkIPv4>(*ip->Parser);
    lookUp(parser.Source(), sourcePort, answers.Source);
    lookUp(parser.Destination(), destinationPort, answers.Destination);
  } else {
    const auto& parser = ParserAs<pkIPv6>(*ip->Parser);
    lookUp(parser.Source(), sourcePort, answers.Source);
    lookUp(parser.Destination(), destinationPort, answers.Destination);
  }
  return answers;
}

}  // namespace vvd
