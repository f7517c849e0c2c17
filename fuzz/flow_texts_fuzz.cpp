// Socket, subnet, MAC and replacement-line texts, interface-list texts and domain names on
// arbitrary bytes: the checks never throw, what a check accepts converts without an error and
// prints back into a text the check accepts, and the text forms read back as they were
// written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/domain_names.h"
#include "base/errors.h"
#include "base/interface_lists.h"
#include "base/sockets.h"
#include "base/text_checks.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace vvd;

  (void)IsIPv4CIDRText(text);
  (void)IsIPv6PrefixText(text);
  (void)IsIPText(text);
  (void)IsMACAddressText(text);
  for (const bool nonZero : {false, true}) {
    (void)IsMACPairLine(text, nonZero);
    (void)IsIPv4AddressPairLine(text, nonZero);
    (void)IsIPv4SubnetPairLine(text, nonZero);
    (void)IsIPv6AddressPairLine(text, nonZero);
    (void)IsIPv6PrefixPairLine(text, nonZero);
  }
  (void)IsIPv6SocketText(text, true);

  // Sockets: the conversions of what the checks accept do not fail and print texts the
  // checks accept again.
  tIPv4Socket v4;
  v4.initialize(text);
  if (IsIPv4SocketText(text)) Check(IsIPv4SocketText(v4.ValueAsString()));
  tIPv6Socket v6;
  try {
    v6.initialize(text);
    if (v6.Port != 0) Check(IsIPv6SocketText(v6.ValueAsString(), false));
  } catch (const Error&) {
    Check(!IsIPv6SocketText(text, true));
  }
  tIPSocket socket;
  socket.initialize(text);
  Check(IsSocketText(text) == (socket.IPAddress.IPVersion != 0));

  if (IsSocketPairLine(text)) {
    tIPSocketPair pair;
    pair.initialize(text);
    tIPSocketPair reversed = pair;
    reversed.swap();
    Check(pair == reversed);
    Check(pair.DictionaryKey() == reversed.DictionaryKey());
    Check(pair.ValueAsString() == reversed.ValueAsString());
    tIPSocketPair normalized = pair;
    if (normalized.normalize()) Check(!normalized.normalize());
  } else {
    tIPSocketPair pair;
    bool threw = false;
    try {
      pair.initialize(text);
    } catch (const InvalidArgumentError&) {
      threw = true;
    }
    Check(threw);
  }

  // Interface lists: lists of several entries read back as written.
  const tInterfaceFileIDList list = TextToInterfaceFileIDList(text);
  const std::string listText = InterfaceFileIDListToText(list);
  if (list.size() >= 2) Check(TextToInterfaceFileIDList(listText) == list);
  if (!list.empty()) {
    const tInterfaceFileIDList merged = MergeInterfaceFileIDLists(list, list);
    for (const auto& entry : list) Check(FileIndexExistsInList(merged, entry.FileIndex));
  }

  // Domain names: the wire form, when there is one, reads back as the name.
  tFQDN name;
  name.setFQDN(text);
  Check(name.ElementCount == static_cast<std::int32_t>(name.Elements.size()));
  for (const auto& label : name.Elements) Check(label.size() <= kMaxFQDNLabelLength);
  try {
    const std::vector<std::uint8_t> wire = name.getAsFrameBufferArray();
    Check(wire.size() <= kMaxFQDNWireLength);
    Check(!wire.empty() && wire.back() == 0);
    std::string back;
    std::size_t at = 0;
    while (at < wire.size() && wire[at] != 0) {
      const std::size_t length = wire[at];
      Check(length <= kMaxFQDNLabelLength && at + 1 + length < wire.size());
      if (!back.empty()) back += '.';
      back.append(reinterpret_cast<const char*>(wire.data() + at + 1), length);
      at += 1 + length;
    }
    std::string_view expected = name.FullFQDN;
    if (!expected.empty() && expected.back() == '.') expected.remove_suffix(1);
    Check(back == expected);
  } catch (const InvalidArgumentError&) {
  }
  (void)name.getPartialFQDN(2);
  return 0;
}
