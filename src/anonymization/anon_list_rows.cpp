#include "anonymization/anon_list_rows.h"

#include <algorithm>

#include "base/text_checks.h"

namespace vvd::anon {

std::string_view AnonListName(tAnonList list) noexcept {
  switch (list) {
    case tAnonList::MAC: return "VSTMACAddressList";
    case tAnonList::VLAN: return "VSTVLANIDList";
    case tAnonList::IPv4Address: return "VSTIPv4AddressList";
    case tAnonList::IPv4Subnet: return "VSTIPv4SubnetList";
    case tAnonList::IPv6Address: return "VSTIPv6AddressList";
    case tAnonList::IPv6Subnet: return "VSTIPv6SubnetList";
    case tAnonList::TCPPort: return "VSTTCPPortList";
    case tAnonList::TCPSocket: return "VSTTCPSocketList";
    case tAnonList::UDPPort: return "VSTUDPPortList";
    case tAnonList::UDPSocket: return "VSTUDPSocketList";
    case tAnonList::Payload: return "VSTPayloadReplacementStrings";
    case tAnonList::SSID: return "VST802dot11SSIDReplacementList";
  }
  return {};
}

tReplacementEditType AnonListEditType(tAnonList list) noexcept {
  switch (list) {
    case tAnonList::MAC: return tETMACAddress;
    case tAnonList::VLAN: return tETVLANID;
    case tAnonList::IPv4Address: return tETIPv4Address;
    case tAnonList::IPv4Subnet: return tETIPv4Subnet;
    case tAnonList::IPv6Address: return tETIPv6Address;
    case tAnonList::IPv6Subnet: return tETIPv6Subnet;
    case tAnonList::TCPPort: return tETTCPPort;
    case tAnonList::TCPSocket: return tETTCPSocketPort;
    case tAnonList::UDPPort: return tETUDPPort;
    case tAnonList::UDPSocket: return tETUDPSocketPort;
    case tAnonList::Payload:
    case tAnonList::SSID: return tETGeneric;
  }
  return tETGeneric;
}

tStringReplacementNode MakeStringRow(std::string original, std::string replacement) {
  tStringReplacementNode row;
  row.Strings.original = std::move(original);
  row.Strings.replacement = std::move(replacement);
  row.LengthDelta = static_cast<std::int32_t>(row.Strings.getLengthDelta());
  return row;
}

void ClearStringReplacementNode(tStringReplacementNode& node) {
  node.Strings.initialize();
  node.LengthDelta = 0;
}

std::string MACText(const tMACAddress& address) { return address.asString(":", false); }

std::string SocketText(const tIPSocket& socket) {
  std::string text;
  if (socket.IPAddress.IPVersion == 6) {
    text = "[" + socket.IPAddress.IPv6Address.ValueAsString() + "]";
  } else {
    text = socket.IPAddress.IPv4Address.ValueAsString();
  }
  return text + ":" + std::to_string(socket.Port);
}

namespace {

std::string DashesToColons(std::string_view text) {
  std::string colons(text);
  std::replace(colons.begin(), colons.end(), '-', ':');
  return colons;
}

}  // namespace

bool IsListMACText(std::string_view text) {
  return IsMACText(text) && IsReadableMACText(DashesToColons(text));
}

tMACAddress ReadMACText(std::string_view text) {
  tMACAddress address;
  address.setfromString(DashesToColons(text), ":");
  return address;
}

bool IsWholeNumberText(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
  if (text.empty() || text.size() > 18) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= minimum && value <= maximum;
}

}  // namespace vvd::anon
