// Address texts from arbitrary bytes: the checks, readers and writers of MAC, IPv4 and IPv6
// addresses never crash and never read outside the text; a text that passes a check reads
// without an exception, and what is written back passes the check and reads the same again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/lenient_number.h"
#include "base/mac_address.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace vvd;

  const LenientReading reading = ReadLenientInt64(text);
  Check(reading.consumed <= text.size());
  Check(reading.hasDigits == (reading.consumed != 0));
  (void)LenientToInt(text);
  (void)LenientHexToUInt64(text);

  tMACAddress mac;
  mac.setfromString(text, ":");
  mac.setfromString(text, "-");
  mac.setfromString(text);
  {
    tMACAddress again;
    again.setfromString(mac.DictionaryKey(), ":");
    Check(again == mac);
  }
  tMACAddressPair macPair;
  macPair.initialize(text);
  (void)macPair.DictionaryKey();

  // IPv4.
  if (IsIPv4Text(text)) {
    const std::uint32_t value = TextToIPv4(text);
    const std::string written = IPv4ToText(value);
    Check(IsIPv4Text(written));
    Check(TextToIPv4(written) == value);
  } else {
    try {
      (void)TextToIPv4(text);
    } catch (const ConversionError&) {
    } catch (const RangeError&) {
    }
  }
  tIPv4Address v4;
  Check(v4.setValueFromString(text, 24) == IsIPv4Text(text));
  try {
    v4.setValueFromCIDRString(text);
  } catch (const IOError&) {
    Check(text.find('/') == std::string_view::npos);
  }

  // IPv6.
  (void)ExpandIPv6Text(text);
  tIPv6Address v6;
  v6.setValueFromString("2001:db8::7", 48);
  const tIPv6Address before = v6;
  if (IsIPv6Text(text)) {
    v6.setValueFromString(text, 64);
    const std::string compressed = v6.ValueAsString();
    const std::string expanded = v6.DictionaryKey();
    Check(IsIPv6Text(compressed));
    Check(IsIPv6Text(expanded));
    tIPv6Address again;
    again.setValueFromString(compressed, 64);
    Check(again == v6);
    again.setValueFromString(expanded, 64);
    Check(again == v6);
  } else {
    bool raised = false;
    try {
      v6.setValueFromString(text, 64);
    } catch (const IOError&) {
      raised = true;
    }
    Check(raised && v6 == before);
  }
  try {
    v6.setValueFromStringWithMask(text);
  } catch (const IOError&) {
  }

  tIPAddress ip;
  ip.setValueFromString(text, 0);
  Check(ip.IPVersion == 0 || ip.IPVersion == 4 || ip.IPVersion == 6);
  (void)ip.DictionaryKey();
  return 0;
}
