// The rules of application layers that carry addresses: DHCPv4 (client hardware address, the
// four addresses of the fixed part, the addresses and names of the options, the client's
// hardware address in any option that holds it),
// NetFlow version 5 (the addresses and ports of every flow record), HSRP (the virtual address)
// and RTPS (locators of discovery announcements, data bodies overwritten). Every address goes
// through the run's replacement manager, so it is replaced as it is in the IP headers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "anonymization/layer_rewrite_rules.h"
#include "assembly/assembler_table.h"
#include "assembly/dhcp_assembler.h"
#include "assembly/service_assemblers.h"
#include "parser/dhcp_parser.h"
#include "parser/service_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// DHCPv4

namespace {

constexpr std::uint8_t kDHCPOptionSubnetMask = 1;
constexpr std::uint8_t kDHCPOptionClientIdentifier = 61;

// Options whose value is a list of host addresses (not the subnet mask).
bool IsDHCPAddressListOption(std::uint8_t code) noexcept {
  switch (code) {
    case 3: case 4: case 5: case 6: case 28: case 42: case 44: case 50: case 54: case 92: return true;
    default: return false;
  }
}

tIPv4Address HostAddress(const tIPv4Address& address) {
  tIPv4Address host = address;
  host.MaskBitCount = 32;
  return host;
}

constexpr std::size_t kMACSize = 6;
constexpr std::uint8_t kClientIdentifierEthernet = 1;

// Calls Visit(code, value) for every option of a run of options (the options area, or a field
// option 52 moved options into) up to its end option; an option that runs past the run ends the
// walk, the rest as it was.
template <class Visit>
void ForEachOptionValue(std::span<std::uint8_t> field, Visit&& visit) {
  std::size_t at = 0;
  while (at < field.size() && field[at] != kDHCPOptionEnd) {
    if (field[at] == kDHCPOptionPad || at + 1 >= field.size()) {
      ++at;
      continue;
    }
    const std::uint8_t code = field[at];
    const std::size_t length = field[at + 1];
    if (at + 2 + length > field.size()) break;
    visit(code, field.subspan(at + 2, length));
    at += 2 + length;
  }
}

// The client's hardware address wherever an option's value holds it: a client identifier
// (option 61) of a type byte and the address, of type 0 and the address as some clients send
// it, built from it (a DUID), or the bare address without a type byte (as DHCP clients of some
// network devices send it), and any other option that repeats it (a relay agent's remote id)
// get the address's replacement there. A client identifier of type 1 and one MAC address is
// one by definition and gets its replacement whatever address it names. Other bytes stay as
// they were. True when the bytes changed.
template <class Replace>
bool RewriteClientAddress(std::uint8_t code, std::span<std::uint8_t> value, const tMACAddress& client,
                          Replace&& replace) {
  const auto put = [&](std::span<std::uint8_t> at, const tMACAddress& mac) {
    const tMACAddress replaced = replace(mac);
    std::copy(replaced.RangeBytes.begin(), replaced.RangeBytes.end(), at.begin());
  };
  if (code == kDHCPOptionClientIdentifier && value.size() == 1 + kMACSize && value[0] == kClientIdentifierEthernet) {
    tMACAddress named;
    std::copy(value.begin() + 1, value.end(), named.RangeBytes.begin());
    put(value.subspan(1), named);
    return true;
  }
  if (client == tMACAddress{}) return false;
  bool changed = false;
  for (std::size_t at = 0; at + kMACSize <= value.size();) {
    if (!std::equal(client.RangeBytes.begin(), client.RangeBytes.end(), value.begin() + static_cast<std::ptrdiff_t>(at))) {
      ++at;
      continue;
    }
    put(value.subspan(at, kMACSize), client);
    changed = true;
    at += kMACSize;
  }
  return changed;
}

}  // namespace

void tLayerRewriter::dhcpv4(tRebuildLayer& layer) {
  auto& dhcp = AssemblerAs<pkDHCPv4>(*layer.Assembler);
  const auto ipv4 = [this](const tIPv4Address& address) { return manager_.getReplacementForAddress(HostAddress(address)); };
  const auto mac = [this](const tMACAddress& address) { return manager_.getReplacementForAddress(address); };
  const tMACAddress client = dhcp.ClientHWAddress();
  if (params_.EthernetDoReplace) dhcp.setClientHWAddress(mac(client));
  if (params_.IPv4DoReplace) {
    dhcp.setClientIPAddress(ipv4(dhcp.ClientIPAddress()));
    dhcp.setYourClientIPAddress(ipv4(dhcp.YourClientIPAddress()));
    dhcp.setServerIPAddress(ipv4(dhcp.ServerIPAddress()));
    dhcp.setRelayIPAddress(ipv4(dhcp.RelayIPAddress()));
  }
  if (params_.EthernetDoReplace) {
    // The client's address in every option, rewritten in the message's bytes: options the
    // parser does not decode (a relay agent's), a client identifier too short for its fields (the
    // bare address) and the bytes of one beyond them are written from there; a decoded client
    // identifier's field (the six bytes after the type) is read back from them.
    for (const std::span<std::uint8_t> field : {dhcp.OptionsField(), dhcp.OverloadedField(false), dhcp.OverloadedField(true)})
      ForEachOptionValue(field, [&](std::uint8_t code, std::span<std::uint8_t> value) {
        RewriteClientAddress(code, value, client, mac);
      });
    for (std::size_t index = 0; index < dhcp.OptionList().size(); ++index) {
      tDHCPv4AssemblerOption& option = dhcp.OptionList()[index];
      const std::span<std::uint8_t> value = dhcp.OptionData(index);
      if (option.Code == kDHCPOptionClientIdentifier && !option.KeptAsIs && value.size() == option.Length &&
          value.size() >= 1 + kMACSize)
        std::copy_n(value.begin() + 1, kMACSize, option.MACAddress.RangeBytes.begin());
    }
  }
  const bool replaceNames = params_.DHCPv4DoReplace && params_.DHCPv4ReplaceHostName;
  for (std::size_t index = 0; index < dhcp.OptionList().size(); ++index) {
    tDHCPv4AssemblerOption& option = dhcp.OptionList()[index];
    if (option.KeptAsIs) continue;  // too short for its values: written as it was
    // A subnet mask names no host: replaced like an address it would become a mask of no
    // network.
    if (params_.IPv4DoReplace && option.Code != kDHCPOptionSubnetMask)
      for (tIPv4Address& address : option.addresslist) address = ipv4(address);
    if (replaceNames && !option.FQDNList.empty()) {
      for (tFQDN& name : option.FQDNList) name = manager_.getReplacementForFQDN(name);
      // Host and domain name options are written from their text.
      if (!option.text.empty()) option.text = option.FQDNList.front().FullFQDN;
    }
  }
  // Options that option 52 moved into the server name or boot file field, rewritten where
  // they stand: their addresses (their client addresses above).
  if (params_.IPv4DoReplace) {
    for (const bool bootFile : {false, true}) {
      ForEachOptionValue(dhcp.OverloadedField(bootFile), [&](std::uint8_t code, std::span<std::uint8_t> value) {
        if (!IsDHCPAddressListOption(code)) return;
        for (std::size_t i = 0; i + 4 <= value.size(); i += 4) {
          const tIPv4Address original{static_cast<std::uint32_t>(value[i]) << 24 | static_cast<std::uint32_t>(value[i + 1]) << 16 |
                                          static_cast<std::uint32_t>(value[i + 2]) << 8 | static_cast<std::uint32_t>(value[i + 3]),
                                      32};
          const std::uint32_t replaced = ipv4(original).ValueAsLong;
          for (std::size_t b = 0; b < 4; ++b) value[i + b] = static_cast<std::uint8_t>(replaced >> (24 - 8 * b));
        }
      });
    }
  }
  if (params_.DHCPv4DoReplace) {
    dhcp.setServerHostName({});
    dhcp.setBootFileName({});
  }
}

// ---------------------------------------------------------------------------------------------
// NetFlow and HSRP: replaced whatever the settings say.

void tLayerRewriter::netflow(tRebuildLayer& layer) {
  auto& netflow = AssemblerAs<pkNetFlow>(*layer.Assembler);
  for (tNetFlowV5Record& record : netflow.NetFlowV5Records()) {
    record.SourceAddress = manager_.getReplacementForAddress(HostAddress(record.SourceAddress));
    record.DestinationAddress = manager_.getReplacementForAddress(HostAddress(record.DestinationAddress));
    record.NextHop = manager_.getReplacementForAddress(HostAddress(record.NextHop));
    record.SourcePort = manager_.getReplacementForPort(record.IPProtocolType, record.SourcePort);
    record.DestinationPort = manager_.getReplacementForPort(record.IPProtocolType, record.DestinationPort);
  }
}

void tLayerRewriter::hsrp(tRebuildLayer& layer) {
  auto& hsrp = AssemblerAs<pkHSRP>(*layer.Assembler);
  if (hsrp.OpCode() == hoAdvertise) return;  // carries no virtual address
  hsrp.setVirtualIP(manager_.getReplacementForAddress(HostAddress(hsrp.VirtualIP())));
}

// ---------------------------------------------------------------------------------------------
// RTPS

namespace {

constexpr std::uint8_t kRTPSDataFrag = 0x16;
constexpr std::uint8_t kRTPSDataBatch = 0x18;
constexpr std::uint32_t kPublicationsAnnouncer = 0x000003C2;
constexpr std::uint32_t kSubscriptionsAnnouncer = 0x000004C2;
constexpr std::uint32_t kParticipantAnnouncer = 0x000100C2;
constexpr std::uint16_t kParameterSentinel = 0x0001;
constexpr std::uint16_t kParameterPropertyList = 0x0059;
constexpr std::uint32_t kLocatorUDPv4 = 1;
constexpr std::size_t kLocatorSize = 24;  // kind, port, 16 address bytes

bool IsLocatorParameter(std::uint16_t type) noexcept { return (type >= 0x002F && type <= 0x0033) || type == 0x0048; }

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint32_t byte = bytes[at + (bigEndian ? i : 3 - i)];
    value = value << 8 | byte;
  }
  return value;
}

void Put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value, bool bigEndian) noexcept {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[at + (bigEndian ? 3 - i : i)] = static_cast<std::uint8_t>(value & 0xFFu);
    value >>= 8;
  }
}

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian) noexcept {
  const unsigned first = bytes[at];
  const unsigned second = bytes[at + 1];
  return static_cast<std::uint16_t>(bigEndian ? first << 8 | second : second << 8 | first);
}

// Where a parameter list that starts at `at` ends (after its sentinel), or the end of the bytes
// when the list runs past them.
std::size_t EndOfParameters(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian) noexcept {
  while (bytes.size() - at >= 4) {
    const std::uint16_t type = Get16(bytes, at, bigEndian);
    const std::uint16_t length = Get16(bytes, at + 2, bigEndian);
    at += 4;
    if (type == kParameterSentinel) return at;
    if (length > bytes.size() - at) return bytes.size();
    at += length;
  }
  return bytes.size();
}

// Where the data of a DATA_FRAG or DATA_BATCH body (the bytes after the submessage header)
// begin: after the fixed fields and the inline QoS; a batch's data follow its sample
// information list and the encapsulation of the samples. Offsets past the body give its end.
std::size_t DataStartOf(std::uint8_t id, std::uint8_t flags, std::span<const std::uint8_t> body) noexcept {
  if (body.size() < 4) return body.size();
  const bool bigEndian = (flags & 0x01u) == 0;
  std::size_t at = std::size_t{4} + Get16(body, 2, bigEndian);
  if (at > body.size()) return body.size();
  if (flags & 0x02u) at = EndOfParameters(body, at, bigEndian);
  if (id == kRTPSDataBatch) {
    if (body.size() - at < 4) return body.size();
    const std::uint32_t infoLength = Get32(body, at, bigEndian);
    if (infoLength > body.size() - at - 4 || body.size() - at - 4 - infoLength < 4) return body.size();
    at += 4 + infoLength + 4;
  }
  return at;
}

// The view `view` (into `from`) moved onto the same bytes of `to`; empty when it lies outside.
std::span<std::uint8_t> Rebased(std::span<const std::uint8_t> view, std::span<const std::uint8_t> from,
                                std::span<std::uint8_t> to) noexcept {
  if (view.empty() || view.data() < from.data() || view.data() + view.size() > from.data() + from.size()) return {};
  return to.subspan(static_cast<std::size_t>(view.data() - from.data()), view.size());
}

}  // namespace

void tLayerRewriter::rtps(tRebuildLayer& layer) {
  if (!params_.RTPSDoReplace) return;
  auto& rtps = AssemblerAs<pkRTPS>(*layer.Assembler);
  const auto& parser = ParserAs<pkRTPS>(*layer.Parser);
  if (parser.IsPing() || rtps.SubMessages().size() != parser.SubMessages().size()) return;
  // The message is rewritten in a copy of its own, which the assembler's views then show.
  const std::span<const std::uint8_t> original = parser.frameSpan(parser.FrameOffset(), parser.LayerSize());
  rtpsBytes_.assign(original.begin(), original.end());
  const std::span<std::uint8_t> copy(rtpsBytes_);
  const auto writable = [&](std::span<const std::uint8_t> view) { return Rebased(view, original, copy); };
  const auto overwrite = [this](std::span<std::uint8_t> bytes) {
    if (params_.RTPSReplacementBlackMarker) std::ranges::fill(bytes, std::uint8_t{0});
    else for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(manager_.Random().Random(255));
  };
  const auto locator = [&](std::span<std::uint8_t> value, bool bigEndian) {
    if (value.size() >= kLocatorSize && params_.IPv4DoReplace && Get32(value, 0, bigEndian) == kLocatorUDPv4) {
      // Ports are 32 bits wide here; a value beyond the 16-bit range is no port to replace.
      const std::uint32_t port = Get32(value, 4, bigEndian);
      if (port <= 0xFFFF)
        Put32(value, 4, manager_.getReplacementForPort(17, static_cast<std::uint16_t>(port)), bigEndian);
      tIPv4Address address;
      address.ValueAsLong = Get32(value, 20, true);
      Put32(value, 20, manager_.getReplacementForAddress(address).ValueAsLong, true);
      return;
    }
    overwrite(value);
  };

  for (std::size_t i = 0; i < rtps.SubMessages().size(); ++i) {
    const tRTPSSubMessage& parsed = parser.SubMessages()[i];
    tRTPSSubMessage& sub = rtps.SubMessages()[i];
    const std::span<std::uint8_t> body = writable(parsed.data);
    if (parsed.MessageID == kRTPSSubmessageData) {
      const tRTPSDataMessage& data = parsed.DataMessage;
      const bool listBigEndian = (data.EncapsulationKind & 0x01u) == 0;
      const std::uint32_t writer = data.WriterEntity;
      if (writer == kPublicationsAnnouncer || writer == kSubscriptionsAnnouncer) {
        for (const tRTPSSerializedDataEntry& entry : data.DataList)
          if (entry.DataType == 0x8004 || entry.DataType == 0x0072) overwrite(writable(entry.Data));
      } else if (writer == kParticipantAnnouncer) {
        for (const tRTPSSerializedDataEntry& entry : data.DataList) {
          if (IsLocatorParameter(entry.DataType)) locator(writable(entry.Data), listBigEndian);
          else if (entry.DataType == kParameterPropertyList) overwrite(writable(entry.Data));
        }
      } else {
        overwrite(writable(data.Data));
      }
    } else if (parsed.MessageID == kRTPSDataFrag || parsed.MessageID == kRTPSDataBatch) {
      overwrite(body.subspan(DataStartOf(parsed.MessageID, parsed.RawFlags, body)));
    }
    // The assembler writes these views over its own copy of the message.
    sub.data = body;
    sub.DataMessage.Data = writable(parsed.DataMessage.Data);
    for (std::size_t k = 0; k < sub.DataMessage.DataList.size() && k < parsed.DataMessage.DataList.size(); ++k)
      sub.DataMessage.DataList[k].Data = writable(parsed.DataMessage.DataList[k].Data);
    for (std::size_t k = 0; k < sub.DataMessage.InlineQoSList.size() && k < parsed.DataMessage.InlineQoSList.size(); ++k)
      sub.DataMessage.InlineQoSList[k].Data = writable(parsed.DataMessage.InlineQoSList[k].Data);
  }
}

// ---------------------------------------------------------------------------------------------
// A transport checksum that is moved rather than computed (the message is not all written)
// moves by the bytes these rules changed too. Only a layer that keeps its size can be
// accounted for: a layer of another size moves what follows it, whose bytes are not known.

namespace {

bool IsApplicationLayer(tProtocolKind kind) noexcept {
  return kind == pkDHCPv4 || kind == pkNetFlow || kind == pkHSRP || kind == pkRTPS;
}

}  // namespace

std::uint16_t tLayerRewriter::movedByInnerLayers(tFrameRebuilder& rebuilder, const tRebuildLayer& transport,
                                                 std::uint16_t checksum) {
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  const std::span<const std::uint8_t> frame = rebuilder.Master()->FrameToParse()->Bytes();
  for (std::size_t i = static_cast<std::size_t>(&transport - layers.data()) + 1; i < layers.size(); ++i) {
    tRebuildLayer& layer = layers[i];
    if (!layer.Kind || !IsApplicationLayer(*layer.Kind) || layer.Dropped || layer.Assembler == nullptr) continue;
    if (layer.Offset < transport.Offset || layer.Offset >= frame.size()) continue;
    const std::span<const std::uint8_t> before =
        frame.subspan(layer.Offset, std::min<std::size_t>(layer.HeaderSize, frame.size() - layer.Offset));
    const std::int32_t size = layer.Assembler->DetermineAssemblySize();
    if (size < 0 || static_cast<std::size_t>(size) != before.size()) continue;
    scratch_.assign(before.size(), 0);
    layer.Assembler->Assemble(scratch_, {});
    checksum = AdjustedChecksum(checksum, layer.Offset - transport.Offset, before, scratch_);
  }
  return checksum;
}

}  // namespace vvd
