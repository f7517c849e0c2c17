// Display-filter expressions and socket texts of filters.
//
// The expressions are meant for a packet analyser's display filter. Where the texts of a part
// combine terms with " or ", they are bracketed whenever other parts join them with " and ",
// because "and" binds tighter than "or" there ("ip.addr==A and tcp.port==80 or udp.port==80"
// would select UDP port 80 of every host).
#include <array>
#include <string>

#include "filters/filter_model.h"

namespace vvd {

namespace {

std::string Bracket(std::string text) { return "(" + text + ")"; }

// The IPv4 address as the analyser reads it: a host as its dotted quad, anything else with its
// prefix length.
std::string IPv4DisplayText(const tIPv4Address& address) {
  return address.MaskBitCount == 32 ? address.ValueAsString() : address.ValueAsCIDRString();
}

std::string IPv6DisplayText(const tIPv6Address& address) {
  return IPv6FilterAddressIsPrefix(address) ? address.ValueAsSlashedNotationString() : address.ValueAsString();
}

// The text of an address part: field prefix ("eth", "ip", "ipv6") and the addresses as texts.
std::string AddressPartText(std::string_view field, tFilterScope scope, const std::string& single,
                            const std::string& source, const std::string& destination, bool bracketed) {
  const std::string prefix(field);
  switch (scope) {
    case fsAny: return prefix + ".addr==" + single;
    case fsSource: return prefix + ".src==" + source;
    case fsDestination: return prefix + ".dst==" + destination;
    case fsBoth: {
      std::string text = prefix + ".addr==" + source + " and " + prefix + ".addr==" + destination;
      return bracketed ? Bracket(std::move(text)) : text;
    }
  }
  return {};
}

// Terms of the TCP flags of bits 0 to 7 in bit order. PSH and ECN use the analyser's field
// names (tcp.flags.push, tcp.flags.ece): it knows no tcp.flags.psh or tcp.flags.ecn.
constexpr std::array<std::string_view, 8> kFlagTerms{
    "tcp.flags.syn==1", "tcp.flags.ack==1",  "tcp.flags.fin==1", "tcp.flags.reset==1",
    "tcp.flags.push==1", "tcp.flags.urg==1", "tcp.flags.ece==1", "tcp.flags.cwr==1",
};

}  // namespace

std::string tMACAddressFilter::asDisplayFilter(bool Bracketed) const {
  return AddressPartText("eth", AddressScope, SingleAddress.asString(), SourceAddress.asString(),
                         DestinationAddress.asString(), Bracketed);
}

std::string tIPv4AddressFilter::asDisplayFilter(bool Bracketed) const {
  return AddressPartText("ip", AddressScope, IPv4DisplayText(SingleAddress), IPv4DisplayText(SourceAddress),
                         IPv4DisplayText(DestinationAddress), Bracketed);
}

std::string tIPv6AddressFilter::asDisplayFilter(bool Bracketed) const {
  return AddressPartText("ipv6", AddressScope, IPv6DisplayText(SingleAddress), IPv6DisplayText(SourceAddress),
                         IPv6DisplayText(DestinationAddress), Bracketed);
}

std::string tICMPFilter::asDisplayFilter(bool Bracketed) const {
  std::string text;
  switch (ICMPFilterType) {
    case IFTIgnore: return text;
    case IFTReject: text = "not icmp"; break;
    case IFTAny: text = "icmp"; break;
    case IFTType: text = "icmp.type==" + std::to_string(ICMPType); break;
  }
  return Bracketed ? Bracket(std::move(text)) : text;
}

std::string tPortFilter::asDisplayFilter(bool Bracketed) const {
  const std::string single = std::to_string(SinglePort);
  const std::string source = std::to_string(SourcePort);
  const std::string destination = std::to_string(DestinationPort);
  // One protocol's text ("tcp" or "udp").
  const auto oneProtocol = [&](const std::string& p) -> std::string {
    switch (PortScope) {
      case fsAny: return p + ".port==" + single;
      case fsSource: return p + ".srcport==" + source;
      case fsDestination: return p + ".dstport==" + destination;
      case fsBoth: return p + ".port==" + source + " and " + p + ".port==" + destination;
    }
    return {};
  };
  switch (Layer4Protocol) {
    case l4Any:
    case l4TCPUDP: {
      std::string text = PortScope == fsBoth ? Bracket(oneProtocol("tcp")) + " or " + Bracket(oneProtocol("udp"))
                                             : oneProtocol("tcp") + " or " + oneProtocol("udp");
      return Bracketed ? Bracket(std::move(text)) : text;
    }
    case l4TCP:
    case l4UDP: {
      std::string text = oneProtocol(Layer4Protocol == l4TCP ? "tcp" : "udp");
      return Bracketed && PortScope == fsBoth ? Bracket(std::move(text)) : text;
    }
    case l4ICMP: return "icmp";
    case l4unknown: break;
  }
  return {};
}

std::string tTCPFilter::asDisplayFilter(bool Bracketed) const {
  std::string text;
  const auto add = [&text](std::string_view term) {
    if (!text.empty()) text += " and ";
    text += term;
  };
  for (std::size_t bit = 0; bit < kFlagTerms.size(); ++bit)
    if (Flags.contains(static_cast<tTCPFlags>(bit))) add(kFlagTerms[bit]);
  if (TCPHandshake) add("tcp.handshake");
  if (Bracketed && text.find(" and ") != std::string::npos) return Bracket(std::move(text));
  return text;
}

std::string tFrameFilter::asDisplayFilter() const {
  const int sections = SectionCount();
  std::string text;
  if (sections == 0) return text;
  const bool bracketed = sections > 1;
  // An active part whose own text is empty adds no separator either.
  const auto append = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += " and ";
    text += part;
  };
  if (MACFilter.isActive()) append(MACFilter.asDisplayFilter(bracketed));
  if (IPv4Filter.isActive()) append(IPv4Filter.asDisplayFilter(bracketed));
  if (IPv6Filter.isActive()) append(IPv6Filter.asDisplayFilter(bracketed));
  if (ICMPFilter.isActive()) append(ICMPFilter.asDisplayFilter(bracketed));
  if (PortFilter.isActive()) append(PortFilter.asDisplayFilter(bracketed));
  if (TCPFilter.isActive()) append(TCPFilter.asDisplayFilter(bracketed));
  return text;
}

std::string tFrameFilter::asSocketString() const {
  const std::string sourcePort = std::to_string(PortFilter.SourcePort);
  const std::string destinationPort = std::to_string(PortFilter.DestinationPort);
  if (IPv6Filter.isActive())
    return IPv6Filter.SourceAddress.ValueAsString() + ":" + sourcePort + "-" +
           IPv6Filter.DestinationAddress.ValueAsString() + ":" + destinationPort;
  if (IPv4Filter.isActive())
    return IPv4Filter.SourceAddress.ValueAsString() + ":" + sourcePort + "-" +
           IPv4Filter.DestinationAddress.ValueAsString() + ":" + destinationPort;
  return {};
}

}  // namespace vvd
