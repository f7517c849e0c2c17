/*
 * Decides whether a text has the form of an address, prefix, socket, MAC address or "left=right"
 * line. The larger checks cut the text with CountDelimitedFields and GetDelimitedField and hand
 * the pieces to smaller ones, so a subnet in a pair line goes through the same check as a single
 * subnet. GetDelimitedField trims its result, so blanks around such a field are accepted, while
 * the checks that cut with substr pass blanks on. The pair checks convert a side to an address
 * record only after its form has passed.
 */
#include "base/text_checks.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "base/general_helpers.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "base/sockets.h"

namespace vvd {

namespace {

bool IsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) noexcept {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when text is one or more decimal digits whose value lies in min..max. Any number of
// digits is read without overflow: the value stops growing once it passes max.
bool IsDecimalInRange(std::string_view text, std::uint32_t min, std::uint32_t max) noexcept {
  // Without this an empty text would count as the value 0 and pass for min 0.
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!IsDecimalDigit(c)) return false;
    // The value stays at or below max * 10 + 9, which fits 64 bits. With max 65535, "999999" stops
    // growing at 99999; the loop still runs on, so a later non-digit is rejected too.
    if (value <= max) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value >= min && value <= max;
}

bool IsPortText(std::string_view text) noexcept { return IsDecimalInRange(text, 1, 65535); }

// address "/" length, with exactly one "/" and the length decimal digits in 1..maxLength.
template <class IsAddress>
bool IsPrefixedText(std::string_view text, std::uint32_t maxLength, IsAddress isAddress) {
  if (CountDelimitedFields(text, "/") != 2) return false;
  return isAddress(GetDelimitedField(text, "/", 1)) &&
         IsDecimalInRange(GetDelimitedField(text, "/", 2), 1, maxLength);
}

// Runs a check, turning anything it throws into false: the checks never throw.
template <class Check>
bool NeverThrows(Check&& check) noexcept {
  try {
    return check();
  } catch (const std::exception&) {
    // Running out of memory while a field is copied ends here as well, so false does not prove
    // that the text is malformed.
    return false;
  }
}

// "left=right" with exactly one "=" in a non-blank text; the right side is checked only when
// the left side passes.
template <class Side>
bool IsPairLine(std::string_view text, Side side) {
  if (CountDelimitedFields(text, "=") != 2) return false;
  return side(GetDelimitedField(text, "=", 1)) && side(GetDelimitedField(text, "=", 2));
}

}  // namespace

bool IsIPv4CIDRText(std::string_view text) {
  return NeverThrows([text] {
    return IsPrefixedText(text, 32, [](const std::string& address) { return IsIPv4Text(address); });
  });
}

bool IsIPv6PrefixText(std::string_view text) {
  return NeverThrows([text] {
    return IsPrefixedText(text, 128, [](const std::string& address) { return IsIPv6Text(address); });
  });
}

bool IsIPv4SocketText(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  return IsIPv4Text(text.substr(0, colon)) && IsPortText(text.substr(colon + 1));
}

bool IsIPv6SocketText(std::string_view text, bool allowUnbracketed) {
  return NeverThrows([text, allowUnbracketed] {
    // (1) "[address]:port".
    const auto close = text.find("]:");
    // In "[::1]:443" close is 4, so the address is the 3 characters from 1 and the port starts at
    // 6. A text of this shape is decided here and does not fall through to form (2).
    if (!text.empty() && text.front() == '[' && close != std::string_view::npos) {
      return IsIPv6Text(text.substr(1, close - 1)) && IsPortText(text.substr(close + 2));
    }
    // (2) eight groups and the port, no "::".
    if (!allowUnbracketed) return false;
    // "::" stands for a varying number of groups, so the last field could be a group as well as a
    // port.
    if (text.find("::") != std::string_view::npos) return false;
    if (CountDelimitedFields(text, ":") != 9) return false;
    if (!IsPortText(GetDelimitedField(text, ":", 9))) return false;
    std::string address;
    address.reserve(text.size());
    // The address is put together again from its trimmed fields, without the port:
    // "fe80:0:0:0:0:0:0:1:443" gives "fe80:0:0:0:0:0:0:1".
    for (int i = 1; i <= 8; ++i) {
      if (i > 1) address += ':';
      address += GetDelimitedField(text, ":", i);
    }
    return IsIPv6Text(address);
  });
}

bool IsIPText(std::string_view text) {
  return NeverThrows([text] { return IsIPv4Text(text) || IsIPv6Text(text); });
}

bool IsSocketText(std::string_view text) { return IsIPv4SocketText(text) || IsIPv6SocketText(text, false); }

bool IsMACAddressText(std::string_view text) {
  int digits = 0;
  for (const char c : text) {
    // Separators are skipped wherever they stand, so their number and places do not matter here.
    if (c == '-' || c == ':') continue;
    if (!IsHexDigit(c)) return false;
    if (++digits > 12) return false;
  }
  return digits == 12;
}

bool IsReadableMACText(std::string_view text) noexcept {
  if (text.find(':') == std::string_view::npos) {
    // "-" is not a hexadecimal digit, so the dashed form fails in this branch.
    return text.size() == 12 && std::all_of(text.begin(), text.end(), IsHexDigit);
  }
  int groups = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    // start is at most text.size(), where substr gives an empty view instead of throwing. A text
    // ending in ":" therefore has an empty last group and fails.
    const std::string_view group = text.substr(start, colon == std::string_view::npos ? text.size() - start : colon - start);
    if (group.empty() || group.size() > 2 || !std::all_of(group.begin(), group.end(), IsHexDigit)) return false;
    if (++groups > 6) return false;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return groups == 6;
}

bool IsMACPairLine(std::string_view text, bool nonZero) {
  return NeverThrows([text, nonZero] {
    return IsPairLine(text, [nonZero](const std::string& side) {
      if (!IsMACAddressText(side)) return false;
      if (!nonZero) return true;
      std::string colons = side;
      // setfromString below is told to split at ":", so the dashes IsMACAddressText lets through
      // must become colons first.
      for (char& c : colons) {
        if (c == '-') c = ':';
      }
      tMACAddress address;
      address.setfromString(colons, ":");
      return address != tMACAddress{};
    });
  });
}

bool IsIPv4AddressPairLine(std::string_view text, bool nonZero) {
  return NeverThrows([text, nonZero] {
    return IsPairLine(text, [nonZero](const std::string& side) {
      if (!IsIPv4Text(side)) return false;
      if (!nonZero) return true;
      tIPv4Address address;
      address.setValueFromString(side, 32);
      return address.ValueAsLong != 0;
    });
  });
}

bool IsIPv4SubnetPairLine(std::string_view text, bool nonZero) {
  return NeverThrows([text, nonZero] {
    return IsPairLine(text, [nonZero](const std::string& side) {
      if (!IsIPv4CIDRText(side)) return false;
      if (!nonZero) return true;
      tIPv4Address address;
      address.setValueFromCIDRString(side);
      return address.ValueAsLong != 0;
    });
  });
}

bool IsIPv6AddressPairLine(std::string_view text, bool nonZero) {
  return NeverThrows([text, nonZero] {
    return IsPairLine(text, [nonZero](const std::string& side) {
      if (!IsIPv6Text(side)) return false;
      if (!nonZero) return true;
      tIPv6Address address;
      address.setValueFromString(side, 64);
      return !address.IsUnspecifiedAddress();
    });
  });
}

bool IsIPv6PrefixPairLine(std::string_view text, bool nonZero) {
  return NeverThrows([text, nonZero] {
    return IsPairLine(text, [nonZero](const std::string& side) {
      if (!IsIPv6PrefixText(side)) return false;
      if (!nonZero) return true;
      tIPv6Address address;
      address.setValueFromStringWithMask(side);
      return !address.IsUnspecifiedAddress();
    });
  });
}

bool IsSocketPairLine(std::string_view text) {
  return NeverThrows([text] {
    if (CountDelimitedFields(text, "=") != 2) return false;
    const std::string left = GetDelimitedField(text, "=", 1);
    if (!IsSocketText(left)) return false;
    const std::string right = GetDelimitedField(text, "=", 2);
    if (!IsSocketText(right)) return false;
    tIPSocket a;
    tIPSocket b;
    a.initialize(left);
    b.initialize(right);
    return a.IPAddress.IPVersion == b.IPAddress.IPVersion;
  });
}

}  // namespace vvd
