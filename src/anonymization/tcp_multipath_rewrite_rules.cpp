// Multipath TCP options that announce an address (ADD_ADDR): the address gets the replacement
// of the IP headers, whatever IP version carries the segment. An IPv4 address is replaced with
// the IPv4 settings; an IPv6 one with either IP version's settings, so that it is not left
// where the IPv6 headers lose theirs. 0.0.0.0 and :: announce nothing and stay.
#include "anonymization/layer_rewrite_rules.h"

#include "assembly/tcp_assembler.h"

namespace vvd {

void tLayerRewriter::multipathAddresses(tTCPAssembler& tcp) {
  for (tTCPMultiPathOption& option : tcp.MultiPathOptionList()) {
    if (option.subType != mtcpAddAddress) continue;
    if (params_.IPv4DoReplace && !option.IPv4Address.isZeroAddress())
      option.IPv4Address = manager_.getReplacementForAddress(option.IPv4Address);
    if ((params_.IPv4DoReplace || params_.IPv6DoReplace) && !option.IPv6Address.IsUnspecifiedAddress())
      option.IPv6Address = manager_.getReplacementForAddress(option.IPv6Address);
  }
}

}  // namespace vvd
