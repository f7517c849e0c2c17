// Neighbour-discovery options: what they name is replaced as in the headers that name it.
//   source and target link-layer addresses   the manager's MAC replacement, in every
//                                             neighbour-discovery message (a router's
//                                             advertisement carries its MAC as well as a
//                                             neighbour's answer does); only options that are
//                                             there are changed, none is added
//   prefix information                       the prefix, unless it is ::
//   recursive DNS servers                    every server address
//   DNS search list                          every domain name (its own setting)
// Addresses follow the IPv6 settings. A changed option keeps its length: a name list is
// written inside its option, the rest of the option zero.
#include "anonymization/layer_rewrite_rules.h"

#include "assembly/icmp_assemblers.h"

namespace vvd {

void tLayerRewriter::neighbourDiscovery(tICMPv6Assembler& icmp) {
  const std::uint8_t type = icmp.ICMPType();
  const bool neighbourDiscoveryMessage = type >= kICMPv6RouterSolicitation && type <= kICMPv6Redirect;
  for (tICMPv6NDOption& option : icmp.OptionList()) {
    switch (option.option_type) {
      case kNDOptionSourceLinkLayer:
      case kNDOptionTargetLinkLayer:
        if (params_.IPv6DoReplace && neighbourDiscoveryMessage && option.MACAddress != tMACAddress{})
          option.MACAddress = manager_.getReplacementForAddress(option.MACAddress);
        break;
      case kNDOptionPrefixInformation:
        if (params_.IPv6DoReplace && !option.PrefixAddress.IsUnspecifiedAddress())
          option.PrefixAddress = manager_.getReplacementForAddress(option.PrefixAddress);
        break;
      case kNDOptionRecursiveDNSServer:
        if (params_.IPv6DoReplace)
          for (tIPv6Address& server : option.DNSServerList) server = manager_.getReplacementForAddress(server);
        break;
      case kNDOptionDNSSearchList:
        if (params_.ICMPv6RemoveDNSFQDNsFromOptions)
          for (tFQDN& name : option.DNSDomainNameList) name = manager_.getReplacementForFQDN(name);
        break;
      default:
        break;
    }
  }
}

}  // namespace vvd
