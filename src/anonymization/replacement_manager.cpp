// The replacement manager: creation, the configured pairs, storing pairs, closing.
#include "anonymization/replacement_manager.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "anonymization/replacement_manager_caches.h"

namespace vvd {

using namespace replacement_cache;

namespace {

constexpr std::uint32_t kMPLSLabelLimit = 0x100000;  // labels are 20 bits
constexpr std::uint32_t kFirstMPLSLabel = 16;        // 0 to 15 are reserved

[[noreturn]] void RaiseDuplicate(std::string_view list, const std::string& original) {
  throw Error("Error: The " + std::string(list) + " replacement list gives " + original +
              " two different replacements (tReplacementManager.TransferAddressesFromParameters)");
}

void Announce(std::size_t count, std::string_view listText) {
  log::WriteLazy(log::Level::Debug, [&] { return "Transfering " + std::to_string(count) + std::string(listText); });
}

void WarnZeroPair(std::string_view list, const std::string& original) {
  log::WriteLazy(log::Level::Warning, [&] {
    return "Warning: the " + std::string(list) + " replacement of " + original +
           " is the zero address, which stands for no replacement: the pair is skipped";
  });
}

tIPv4Socket ToIPv4Socket(const tIPSocket& socket) {
  tIPv4Socket result = socket.getIPv4Socket();
  result.VLANID = 0;
  return result;
}

tIPv6Socket ToIPv6Socket(const tIPSocket& socket) {
  tIPv6Socket result = socket.getIPv6Socket();
  result.VLANID = 0;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and closing

tReplacementManager::tReplacementManager(const std::string& dbFile, const tAnonymizeParameters& parameters,
                                         std::unique_ptr<tRandomSource> random)
    : parameters_(parameters),
      random_(random ? std::move(random) : std::make_unique<tRandomGenerator>()),
      caches_(std::make_unique<Caches>()) {
  mplsMaximum_ = std::clamp<std::uint32_t>(parameters_.MPLSMaximumLabelValue, kFirstMPLSLabel + 1, kMPLSLabelLimit);
  database_ = std::make_unique<tReplacementDatabase>(dbFile, parameters_);
  // The labels of a kept database count: the range grows past them as in the run that made
  // them.
  mplsReplacementCount_ = database_->IntegerPairCount(ioMPLSLabel);
  GrowMPLSRange();
  TransferAddressesFromParameters();
}

tReplacementManager::~tReplacementManager() = default;

void tReplacementManager::Close() { database_->Close(); }

void tReplacementManager::Commit() { database_->Commit(); }

std::int64_t tReplacementManager::VLANCount() { return database_->VLANCount(); }
std::int64_t tReplacementManager::MACCount() { return database_->MACCount(); }
std::int64_t tReplacementManager::IPv4Count() { return database_->IPv4Count(); }
std::int64_t tReplacementManager::IPv6Count() { return database_->IPv6Count(); }

void tReplacementManager::GrowMPLSRange() noexcept {
  while (mplsReplacementCount_ >= static_cast<std::int64_t>(mplsMaximum_ - kFirstMPLSLabel) &&
         mplsMaximum_ < kMPLSLabelLimit)
    mplsMaximum_ = std::min(mplsMaximum_ * 2, kMPLSLabelLimit);
}

// ---------------------------------------------------------------------------------------------
// Configured pairs

void tReplacementManager::TransferAddressesFromParameters() {
  log::MethodScope scope("TransferAddressesFromParameters");
  const tAnonymizeParameters& p = parameters_;
  // With a wiped database every original found was stored by these lists a moment ago: a
  // second, different replacement for it is a mistake of the list. A kept database wins over
  // the lists.
  const bool wiped = p.ReplacementDBWipeOnStart;

  if (p.WiFiDoReplace && p.WiFiReplaceBySSIDList) {
    Announce(p.WiFiSSIDReplacementStrings.size(), " SSID replacement sets to database");
    for (const tANSIStringPair& pair : p.WiFiSSIDReplacementStrings) {
      // The original column is unique whatever the origin: a text stored as anything keeps
      // that row.
      if (StringRow(pair.original)) continue;
      AddReplacementPair(pair.original, pair.replacement, qt802dot11);
    }
  }

  if (p.EthernetDoReplace && p.EthernetReplaceByMACList) {
    Announce(p.EthernetMACList.size(), " MAC address replacement sets to database");
    for (const tMACAddressPair& pair : p.EthernetMACList) {
      if (pair.Destination == tMACAddress{}) {
        WarnZeroPair("MAC address", pair.Source.asString());
        continue;
      }
      if (const auto stored = LookupMACPair(pair.Source)) {
        if (wiped && *stored != pair.Destination) RaiseDuplicate("MAC address", pair.Source.asString());
        continue;
      }
      AddReplacementPair(pair.Source, pair.Destination);
    }
  }

  if (p.VLANDoReplace && p.VLANDoReplaceVLANByIDList) {
    Announce(p.VLANReplaceByVLANIDList.size(), " VLAN ID replacement sets to database");
    for (const tWordPair& pair : p.VLANReplaceByVLANIDList) {
      if (const auto stored = database_->FindVLAN(pair.Value1)) {
        if (wiped && *stored != pair.Value2) RaiseDuplicate("VLAN ID", std::to_string(pair.Value1));
        continue;
      }
      AddReplacementPair(pair.Value1, pair.Value2);
    }
  }

  if (p.IPv4DoReplace && p.IPv4DoReplaceByIPList) {
    Announce(p.IPv4AddressList.size(), " IPv4 address replacement sets to database");
    for (const tIPv4AddressPair& pair : p.IPv4AddressList) {
      if (pair.Destination.isZeroAddress()) {
        WarnZeroPair("IPv4 address", pair.Source.ValueAsString());
        continue;
      }
      if (const auto stored = database_->FindIPv4(pair.Source)) {
        if (wiped && stored->ValueAsLong != pair.Destination.ValueAsLong)
          RaiseDuplicate("IPv4 address", pair.Source.ValueAsString());
        continue;
      }
      AddReplacementPair(pair.Source, pair.Destination);
    }
  }

  if (p.IPv4DoReplace && p.IPv4ReplaceBySubnetlist) {
    Announce(p.IPv4SubnetList.size(), " IPv4 subnet replacement sets to database");
    for (const tIPv4AddressPair& pair : p.IPv4SubnetList) {
      auto subnet = std::make_unique<tIPv4SubnetDefinition>(pair.Source);
      subnet->ReplacementNetAddress = pair.Destination;
      ipv4Subnets_.AddSubnet(std::move(subnet));
      // What the subnet maps to: the replacement's bits under the subnet's prefix length.
      const int length = pair.Source.MaskBitCount;
      const tIPv4Address range{pair.Destination.ValueAsLong & PrefixLengthToMask(length),
                               static_cast<std::uint8_t>(std::min(length, 32))};
      ipv4ReplacementNets_.AddSubnet(std::make_unique<tIPv4SubnetDefinition>(range));
    }
  }

  if (p.IPv6DoReplace && p.IPv6DoReplaceByIPList) {
    Announce(p.IPv6AddressList.size(), " IPv6 address replacement sets to database");
    for (const tIPv6AddressPair& pair : p.IPv6AddressList) {
      if (pair.Destination.IsUnspecifiedAddress()) {
        WarnZeroPair("IPv6 address", pair.Source.ValueAsString());
        continue;
      }
      if (const auto stored = database_->FindIPv6(pair.Source)) {
        if (wiped && stored->ValueAsWordStruct != pair.Destination.ValueAsWordStruct)
          RaiseDuplicate("IPv6 address", pair.Source.ValueAsString());
        continue;
      }
      AddReplacementPair(pair.Source, pair.Destination);
    }
  }

  if (p.IPv6DoReplace && p.IPv6ReplaceBySubnetlist) {
    Announce(p.IPv6SubnetList.size(), " IPv6 subnet replacement sets to database");
    for (const tIPv6AddressPair& pair : p.IPv6SubnetList) {
      auto subnet = std::make_unique<tIPv6SubnetDefinition>(pair.Source);
      subnet->ReplacementNetAddress = pair.Destination;
      ipv6Subnets_.AddSubnet(std::move(subnet));
      const int length = std::min<int>(pair.Source.MaskBitCount, 128);
      const tIPv6AddressWordStruct mask = IPv6PrefixMask(length);
      tIPv6Address range = pair.Destination;
      for (std::size_t i = 0; i < 8; ++i) range.ValueAsWordStruct[i] &= mask[i];
      range.MaskBitCount = static_cast<std::uint8_t>(length);
      ipv6ReplacementNets_.AddSubnet(std::make_unique<tIPv6SubnetDefinition>(range));
    }
  }

  // Sockets and ports: the tables have no unique column, so a repeated original only adds a
  // row that is never read; it is left out.
  const auto transferSockets = [&](std::uint8_t protocol, const tSocketPortList& list, std::string_view text) {
    Announce(list.size(), text);
    for (const tIPSocketPair& pair : list) {
      if (database_->HasSocket(protocol, pair.Source.IPAddress, pair.Source.Port)) continue;
      if (pair.Source.IPAddress.IPVersion == 4)
        AddReplacementPair(protocol, ToIPv4Socket(pair.Source), ToIPv4Socket(pair.Destination));
      else
        AddReplacementPair(protocol, ToIPv6Socket(pair.Source), ToIPv6Socket(pair.Destination));
    }
  };
  const auto transferPorts = [&](std::uint8_t protocol, const tPortList& list, std::string_view text) {
    Announce(list.size(), text);
    tIPAddress anyIPv4;
    anyIPv4.initialize(std::uint32_t{0});
    tIPAddress anyIPv6;
    anyIPv6.initialize(tIPv6Address{});
    for (const tWordPair& pair : list) {
      if (!database_->HasSocket(protocol, anyIPv4, pair.Value1)) AddReplacementPair(protocol, pair.Value1, pair.Value2);
      if (!database_->HasSocket(protocol, anyIPv6, pair.Value1)) {
        tIPv6Socket original;
        original.Port = pair.Value1;
        tIPv6Socket replacement;
        replacement.Port = pair.Value2;
        AddReplacementPair(protocol, original, replacement);
      }
    }
  };
  if (p.TCPDoReplace && p.TCPReplaceSocketsByList)
    transferSockets(kProtocolTCP, p.TCPSocketPortList, " TCP socket replacement sets to database");
  if (p.TCPDoReplace && p.TCPReplacePortsByList)
    transferPorts(kProtocolTCP, p.TCPPortList, " TCP port replacement sets to database");
  if (p.UDPDoReplace && p.UDPReplaceSocketsByList)
    transferSockets(kProtocolUDP, p.UDPSocketPortList, " UDP socket replacement sets to database");
  if (p.UDPDoReplace && p.UDPReplacePortsByList)
    transferPorts(kProtocolUDP, p.UDPPortList, " UDP port replacement sets to database");
}

// ---------------------------------------------------------------------------------------------
// Storing pairs: the database first, so that a refused row leaves nothing in memory.

void tReplacementManager::AddReplacementPair(const tMACAddress& OldMAC, const tMACAddress& NewMAC) {
  const std::uint64_t key = MACKey(OldMAC);
  if (const MACEntry* entry = caches_->mac.find(key); entry && (entry->flags & kPair))
    throw Error("Error: The MAC address " + OldMAC.asString() + " has a replacement already (tReplacementManager)");
  database_->AddMACPair(OldMAC, NewMAC);
  *caches_->mac.insert(key, {}).first = MACEntry{NewMAC, kPair};
}

void tReplacementManager::AddReplacementPair(const tIPv4Address& OldIP, const tIPv4Address& NewIP) {
  const std::uint64_t key = IPv4Key(OldIP);
  if (const IPv4Entry* entry = caches_->ipv4.find(key); entry && (entry->flags & kPair))
    throw Error("Error: The IPv4 address " + OldIP.ValueAsString() + " has a replacement already (tReplacementManager)");
  database_->AddIPv4Pair(OldIP, NewIP);
  *caches_->ipv4.insert(key, {}).first = IPv4Entry{NewIP.ValueAsLong, NewIP.MaskBitCount, kPair};
}

void tReplacementManager::AddReplacementPair(const tIPv6Address& OldIP, const tIPv6Address& NewIP) {
  const IPv6Key key = KeyOf(OldIP);
  if (const IPv6Entry* entry = caches_->ipv6.find(key); entry && (entry->flags & kPair))
    throw Error("Error: The IPv6 address " + OldIP.ValueAsString() + " has a replacement already (tReplacementManager)");
  database_->AddIPv6Pair(OldIP, NewIP);
  *caches_->ipv6.insert(key, {}).first = IPv6Entry{NewIP, kPair};
}

void tReplacementManager::AddReplacementPair(std::uint16_t OldVLAN, std::uint16_t NewVLAN) {
  database_->AddVLANPair(OldVLAN, NewVLAN);
  RememberVLANAnswer(OldVLAN, NewVLAN);
}

void tReplacementManager::AddReplacementPair(std::string_view OldString, std::string_view NewString,
                                             tStringOriginType Origin) {
  database_->AddStringPair(Origin, OldString, NewString);
  caches_->strings.insert_or_assign(std::string(OldString), tStoredString{Origin, std::string(NewString)});
}

void tReplacementManager::AddReplacementPair(const Guid& OldGUID, const Guid& NewGUID) {
  database_->AddGUIDPair(OldGUID, NewGUID);
}

void tReplacementManager::AddReplacementPair(const tIPv4SocketPair& SocketPair, std::uint16_t OldIPID,
                                             std::uint16_t NewIPID) {
  tIPv4SocketPair pair = SocketPair;
  pair.normalize();
  tIPAddress source;
  source.initialize(pair.Source.IPAddress);
  tIPAddress destination;
  destination.initialize(pair.Destination.IPAddress);
  database_->AddIPIDPair(OldIPID, NewIPID, source, destination);
}

void tReplacementManager::AddReplacementPair(const tIPv6SocketPair& SocketPair, std::uint16_t OldIPID,
                                             std::uint16_t NewIPID) {
  tIPv6SocketPair pair = SocketPair;
  pair.normalize();
  tIPAddress source;
  source.initialize(pair.Source.IPAddress);
  tIPAddress destination;
  destination.initialize(pair.Destination.IPAddress);
  database_->AddIPIDPair(OldIPID, NewIPID, source, destination);
}

namespace {

SocketKey KeyOf(std::uint8_t protocol, const tIPv4Socket& socket) noexcept {
  SocketKey key;
  key.words[0] = static_cast<std::uint16_t>(socket.IPAddress.ValueAsLong >> 16);
  key.words[1] = static_cast<std::uint16_t>(socket.IPAddress.ValueAsLong);
  key.port = socket.Port;
  key.protocol = protocol;
  key.version = 4;
  return key;
}

SocketKey KeyOf(std::uint8_t protocol, const tIPv6Socket& socket) noexcept {
  SocketKey key;
  key.words = socket.IPAddress.ValueAsWordStruct;
  key.port = socket.Port;
  key.protocol = protocol;
  key.version = 6;
  return key;
}

// A stored row answers from now on, unless an earlier row of the socket does (the first row
// answers, as the query does).
void RememberSocketRow(tFlatHashMap<SocketKey, SocketEntry, SocketTraits>& sockets, const SocketKey& key,
                       const SocketEntry& entry) {
  const auto [slot, made] = sockets.insert(key, entry);
  if (!made && !slot->found) *slot = entry;
}

}  // namespace

void tReplacementManager::AddReplacementPair(std::uint8_t Protocol, const tIPv4Socket& OldSocket,
                                             const tIPv4Socket& NewSocket) {
  database_->AddSocketPair(Protocol, OldSocket, NewSocket);
  SocketEntry entry{true, {}, NewSocket.Port};
  entry.words[0] = static_cast<std::uint16_t>(NewSocket.IPAddress.ValueAsLong >> 16);
  entry.words[1] = static_cast<std::uint16_t>(NewSocket.IPAddress.ValueAsLong);
  RememberSocketRow(caches_->sockets, KeyOf(Protocol, OldSocket), entry);
}

void tReplacementManager::AddReplacementPair(std::uint8_t Protocol, const tIPv6Socket& OldSocket,
                                             const tIPv6Socket& NewSocket) {
  database_->AddSocketPair(Protocol, OldSocket, NewSocket);
  RememberSocketRow(caches_->sockets, KeyOf(Protocol, OldSocket),
                    SocketEntry{true, NewSocket.IPAddress.ValueAsWordStruct, NewSocket.Port});
}

void tReplacementManager::AddReplacementPair(std::uint8_t Protocol, std::uint16_t OldPort, std::uint16_t NewPort) {
  const bool first = !database_->FindPort(Protocol, OldPort);
  database_->AddPortPair(Protocol, OldPort, NewPort);
  if (first) RememberPortAnswer(Protocol, OldPort, NewPort);
  // The same row is the socket 0.0.0.0 with that port.
  RememberSocketRow(caches_->sockets, KeyOf(Protocol, tIPv4Socket{0, {}, OldPort}), SocketEntry{true, {}, NewPort});
}

void tReplacementManager::AddReplacementPair(const tFQDN& OldFQDN, const tFQDN& NewFQDN) {
  database_->AddNamePair(OldFQDN.FullFQDN, NewFQDN.FullFQDN);
  // A new pair may be the longest stored suffix of names answered before.
  caches_->names.clear();
}

void tReplacementManager::AddReplacementPair(std::int64_t OldInteger, std::int64_t NewInteger,
                                             tIntegerOriginType Origin) {
  database_->AddIntegerPair(Origin, OldInteger, NewInteger);
  if (Origin == ioMPLSLabel) {
    ++mplsReplacementCount_;
    if (OldInteger >= 0 && OldInteger < kMPLSLabelLimit && NewInteger >= 0 && NewInteger < kMPLSLabelLimit)
      caches_->mplsLabels.insert(static_cast<std::uint64_t>(OldInteger), static_cast<std::uint32_t>(NewInteger));
    GrowMPLSRange();
  }
}

// ---------------------------------------------------------------------------------------------
// Sequence deltas

void tReplacementManager::AddTCPSequenceDelta(const t5Tuple& Tuple, const tTCPSequence& TCPSequence,
                                              std::int32_t delta) {
  auto [position, made] = caches_->sequenceDeltas.try_emplace(Tuple.DictionaryKey());
  if (made) position->second.initizalize(Tuple);
  position->second.addAdjustment(tTCPSequenceAdjustmentDelta{TCPSequence, delta});
}

std::int64_t tReplacementManager::getTCPSequenceDelta(const t5Tuple& Tuple, const tTCPSequence& TCPSequence) {
  const auto found = caches_->sequenceDeltas.find(Tuple.DictionaryKey());
  if (found == caches_->sequenceDeltas.end()) return 0;
  return found->second.DeltaBefore(TCPSequence);
}

}  // namespace vvd
