/*
 * Decides from plain values what the replacement dialog accepts and shows; nothing is kept between
 * calls. A single text is checked by kind first, and the pair check builds on that before it
 * compares the two sides. Hints and typeable characters are chosen by the same kind, while the
 * notice about the original also looks into the scanned files' store.
 */
#include "desktop/forms/anonymize/replacement_details_rules.h"

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/sockets.h"
#include "base/text_checks.h"
#include "desktop/forms/anonymize/replacement_rows.h"
#include "storage/conversation_storage.h"

namespace vvd::desktop::anon {
namespace {

std::string_view PrefixPart(std::string_view text) {
  const std::size_t slash = text.find('/');
  return slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
}

// Returns 4 or 6 for a socket text of that IP version, and 0 when it is neither, which callers
// take as invalid.
int SocketVersion(std::string_view text) {
  if (IsIPv4SocketText(text)) return 4;
  if (IsIPv6SocketText(text, false)) return 6;
  return 0;
}

}  // namespace

// A kind without a case here is never valid, so its pair can't be completed in the dialog either.
bool IsValidReplacementText(tReplacementEditType kind, std::string_view text) {
  switch (kind) {
    case tETMACAddress: return IsListMACText(text);
    case tETVLANID: return IsWholeNumberText(text, 0, kMaxVLANID);
    case tETIPv4Address: return IsIPv4Text(text);
    case tETIPv6Address: return IsIPv6Text(text);
    case tETIPv4Subnet: return IsIPv4CIDRText(text);
    case tETIPv6Subnet: return IsIPv6PrefixText(text);
    case tETTCPPort:
    case tETUDPPort: return IsWholeNumberText(text, 1, kMaxPort);
    case tETTCPSocketPort:
    case tETUDPSocketPort: return SocketVersion(text) != 0;
    default: return false;
  }
}

bool ReplacementDetailsValid(tReplacementEditType kind, std::string_view original, std::string_view replacement) {
  if (original.empty() || replacement.empty()) return false;
  // Must come before the switch: std::stoi below throws on a text without digits, and two invalid
  // sockets would both be version 0 and so count as equal.
  if (!IsValidReplacementText(kind, original) || !IsValidReplacementText(kind, replacement)) return false;
  switch (kind) {
    case tETIPv4Subnet:
    case tETIPv6Subnet:
      // Both prefix texts are plain decimal (the checks above): equal values, equal texts
      // apart from leading zeros.
      return std::stoi(std::string(PrefixPart(original))) == std::stoi(std::string(PrefixPart(replacement)));
    case tETTCPSocketPort:
    case tETUDPSocketPort: return SocketVersion(original) == SocketVersion(replacement);
    default: return true;
  }
}

std::string ReplacementHint(tReplacementEditType kind, bool replacement) {
  const std::string side = replacement ? "replacement" : "original";
  switch (kind) {
    case tETMACAddress:
      return "Enter " + side + " MAC addresses with the octets seprarated by colons.\r\n\r\nExample: 01:02:03:04:05:06";
    case tETVLANID: return "Enter " + side + " VLAN ID between 0 and 4095.\r\n\r\nExample: 1234";
    case tETIPv4Address: return "Enter " + side + " IPv4 addresses.\r\n\r\nExample: 192.168.0.1";
    case tETIPv6Address:
      return "Enter " + side + " IPv6 addresses in long or shortened notation.\r\n\r\nExample: 2001:db8:1234::1";
    case tETIPv4Subnet:
      return replacement ? "Enter replacement IPv4 subnets using slashed notation. Original and replacement must "
                           "have the same mask bit count.\r\n\r\nExample: 192.168.0.0/24"
                         : "Enter original IPv4 subnets using slashed notation.\r\n\r\nExample: 192.168.0.0/24";
    case tETIPv6Subnet:
      return replacement ? "Enter replacement IPv6 subnets using slashed notation. Original and replacement must "
                           "have the same mask bit count.\r\nExample: 2001:db8:1234:5678::/64"
                         : "Enter original IPv6 subnets using slashed notation.\r\nExample: 2001:db8:1234:5678::/64";
    case tETTCPPort:
    case tETUDPPort: return "Enter " + side + " Port number.\r\n\r\nExample: 49152";
    case tETTCPSocketPort:
    case tETUDPSocketPort:
      return replacement ? "Enter replacement IPv4 or IPv6 socket.\r\n\r\nExamples: 192.168.0.1:80\r\n          "
                           "[2001:db8:1234::1]:80"
                         : "Enter original IPv4 or IPv6 socket. Use zero address as wildcard.\r\n\r\nExamples: "
                           "192.168.0.1:80\r\n          [2001:db8:1234::1]:80";
    default: return {};
  }
}

// A character set alone doesn't make a text valid: "::::" passes the IPv6 set, so the text still
// goes through IsValidReplacementText. The socket set joins the characters of both IP versions, as
// one edit takes either.
std::string_view ReplacementCharacters(tReplacementEditType kind) {
  switch (kind) {
    case tETMACAddress:
    case tETIPv6Address: return "0123456789ABCDEFabcdef:";
    case tETVLANID:
    case tETTCPPort:
    case tETUDPPort: return "0123456789";
    case tETIPv4Address: return "0123456789.";
    case tETIPv4Subnet: return "0123456789./";
    case tETIPv6Subnet: return "0123456789ABCDEFabcdef:/";
    case tETTCPSocketPort:
    case tETUDPSocketPort: return "0123456789ABCDEFabcdef:.[]";
    default: return {};
  }
}

std::string OriginalNotice(tReplacementEditType kind, std::string_view original, const tConversationStorage* store) {
  if (store == nullptr || !store->HasRecords()) return {};
  switch (kind) {
    case tETIPv4Address:
    case tETIPv6Address: {
      // A text that isn't yet an address gets no notice, rather than being reported as not found
      // while it is still incomplete.
      if (!IsIPText(original)) return {};
      tIPAddress address;
      address.setValueFromString(original, 0);
      // The lookup hands back an entry in either case; an undefined address in it means the store
      // has no such endpoint. Each IP version has its own lookup.
      const bool found = kind == tETIPv4Address
                             ? !store->GetIPv4EndpointEntry(address.IPv4Address).IPv4Address.isUndefined()
                             : !store->GetIPV6EndpointEntry(address.IPv6Address).IPv6Address.isUndefined();
      return found ? std::string() : "** Original IP address not found in current fileset **";
    }
    case tETTCPSocketPort:
    case tETUDPSocketPort: {
      if (!IsSocketText(original)) return {};
      tIPSocket socket;
      socket.initialize(original);
      const std::uint8_t protocol = kind == tETTCPSocketPort ? 6 : 17;
      // An entry with a use count of 0 is taken as a socket that does not occur in the files.
      return store->GetSocketEntry(protocol, socket).UseCount != 0 ? std::string()
                                                                  : "** Original Socket not found in current fileset **";
    }
    default: return {};
  }
}

}  // namespace vvd::desktop::anon
