#pragma once
// Subnet replacement: every address that falls into a configured subnet is mapped onto a
// replacement subnet, keeping the address's host part or replacing it by random bits.
//
// One handler per address family holds a list of subnet definitions (subnet, replacement
// subnet, name), kept sorted by subnet address and counted from 1. A lookup gives the
// definition with the longest matching prefix; among equal subnets the one with the lower
// index. The replacement manager of a run owns one handler of each family, fills it from the
// task's subnet pairs, adds the IPv6 prefixes it generates during the run, and asks the
// matching definition for replacement addresses. Handlers can also load and save their subnets
// as small CSV files ("address,mask,name"; IPv6 "address,prefix length,name").
//
// Lookups are hash probes, one per prefix length in use (longest first), so a handler holding
// many generated prefixes stays fast. Sorting is done when the order is looked at (an index,
// the CSV file), not on every AddSubnet. One thread uses a handler at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ip_address.h"
#include "base/ipv6_address.h"

namespace vvd {

// The IPv6 prefix mask of prefix length n: the first n bits set from the most significant bit
// of word 0 on (20 gives ffff:f000:0:0:0:0:0:0); all zero for n <= 0, all set for n >= 128.
tIPv6AddressWordStruct IPv6PrefixMask(int prefixLength) noexcept;
// Its complement: the host bits.
tIPv6AddressWordStruct IPv6HostMask(int prefixLength) noexcept;

// ---------------------------------------------------------------------------------------------
// Definitions

// A subnet as a hash key: its prefix length and its masked value (IPv4 in bits[0]; IPv6 words
// 0-3 in bits[0], words 4-7 in bits[1]).
struct SubnetKey {
  std::array<std::uint64_t, 2> bits{};
  int prefixLength = 0;
  friend bool operator==(const SubnetKey&, const SubnetKey&) = default;
};
struct SubnetKeyHash {
  std::size_t operator()(const SubnetKey& key) const noexcept;
};

class tIPv4SubnetDefinition {
public:
  using Address = tIPv4Address;

  std::string Name;
  tIPv4Address SubnetAddress{0, 0};          // network value and prefix length
  tIPv4Address ReplacementNetAddress{0, 0};  // only its value is used by the mapping

  tIPv4SubnetDefinition() = default;
  explicit tIPv4SubnetDefinition(const tIPv4Address& subnetAddress, std::string subnetName = {});
  // The address text read as a dotted quad (an invalid text gives 0.0.0.0), the prefix length
  // counted from the dotted mask text (an invalid mask raises as TextToIPv4 does).
  tIPv4SubnetDefinition(std::string_view subnetAddress, std::string_view subnetMask, std::string subnetName);
  // The value as it is, the prefix length counted from the mask's set bits.
  tIPv4SubnetDefinition(std::uint32_t subnetAddress, std::uint32_t subnetMask, std::string subnetName);

  // Equal names (exact) and equal subnet addresses (value and prefix length); the replacement
  // subnet is not compared.
  bool isEqualTo(const tIPv4SubnetDefinition& target) const noexcept;
  // Copies Name and SubnetAddress into target; the replacement subnet is not copied.
  void copyTo(tIPv4SubnetDefinition& target) const;

  // (host source AND the subnet's wildcard mask) OR the replacement value, prefix length 32.
  // The host source is originalAddress, or a random address (any ordinary unicast address,
  // from the process-wide generator) when originalAddress is 0.0.0.0/32: pass that to get
  // random host bits, or pass a random address of your own.
  tIPv4Address getReplacementIPForSubnet(const tIPv4Address& originalAddress) const;

  // True when the address lies in the subnet: its value masked by the subnet's prefix length
  // equals the subnet's value. A subnet written with host bits set, or with a prefix length
  // above 32, holds nothing; a /0 subnet of 0.0.0.0 holds every address.
  bool contains(const tIPv4Address& address) const noexcept;
  // Whether contains can ever be true (no host bits set, prefix length 0 to 32).
  bool canMatch() const noexcept;

  // Lookup keys: the subnet's, and an address's masked to a prefix length (0 to 32).
  SubnetKey subnetKey() const noexcept { return maskedKey(SubnetAddress, SubnetAddress.MaskBitCount); }
  static SubnetKey maskedKey(const tIPv4Address& address, int prefixLength) noexcept;
  static constexpr int kMaxPrefixLength = 32;
  static constexpr std::string_view kHandlerName = "tIPv4SubnetHandler";
};

class tIPv6SubnetDefinition {
public:
  using Address = tIPv6Address;

  std::string Name;
  tIPv6Address SubnetAddress{{}, 0};
  tIPv6Address ReplacementNetAddress{{}, 0};  // only its words are used by the mapping

  tIPv6SubnetDefinition() = default;
  explicit tIPv6SubnetDefinition(const tIPv6Address& subnetAddress, std::string subnetName = {});

  bool isEqualTo(const tIPv6SubnetDefinition& target) const noexcept;
  void copyTo(tIPv6SubnetDefinition& target) const;

  // Each word: the replacement's word OR (the host source's word AND the host mask of the
  // subnet's prefix length); prefix length 64 whatever the subnet's length. The host source
  // is originalAddress, or a random address (any scope, process-wide generator) when it is ::.
  tIPv6Address getReplacementIPForSubnet(const tIPv6Address& originalAddress) const;

  // The address's words masked by the subnet's prefix length equal the subnet's words. A
  // subnet with host bits set, or with a prefix length above 128, holds nothing; ::/0 holds
  // every address.
  bool contains(const tIPv6Address& address) const noexcept;
  bool canMatch() const noexcept;

  SubnetKey subnetKey() const noexcept { return maskedKey(SubnetAddress, SubnetAddress.MaskBitCount); }
  static SubnetKey maskedKey(const tIPv6Address& address, int prefixLength) noexcept;
  static constexpr int kMaxPrefixLength = 128;
  static constexpr std::string_view kHandlerName = "tIPv6SubnetHandler";
};

// ---------------------------------------------------------------------------------------------
// Handlers

template <class Definition>
class tSubnetHandler {
public:
  using Address = typename Definition::Address;

  tSubnetHandler();
  tSubnetHandler(const tSubnetHandler&) = delete;
  tSubnetHandler& operator=(const tSubnetHandler&) = delete;
  tSubnetHandler(tSubnetHandler&&) noexcept = default;
  tSubnetHandler& operator=(tSubnetHandler&&) noexcept = default;
  ~tSubnetHandler() = default;

  int Count() const noexcept { return static_cast<int>(list_.size()); }

  // Whether the list is kept sorted by subnet address as definitions are added; true after
  // creation.
  bool Sorted() const noexcept { return sorted_; }
  void setSorted(bool value) noexcept { sorted_ = value; }

  // Removes and frees every definition.
  void Clear() noexcept;
  // Appends the definition, which the handler then owns (a null one is ignored).
  void AddSubnet(std::unique_ptr<Definition> subnet);
  // Sorts the list ascending by subnet address (value, then prefix length); definitions with
  // equal subnets keep the order in which they were added.
  void Sort();

  // The definition at the index counted from 1; null outside 1..Count. Its Name and
  // ReplacementNetAddress may be changed; its SubnetAddress must not (the lookup keys it).
  Definition* GetSubnetByIndex(int index);
  // The 1-based index of the best-matching definition (longest prefix; on equal subnets the
  // lower index), 0 when none matches or the address is the zero address (0.0.0.0, ::). The
  // last hit is remembered and answered again without a search.
  int GetSubnetIndexForIPAddress(const Address& address);
  // The same definition without its index: never sorts; the call to use per address.
  const Definition* FindSubnetForIPAddress(const Address& address) const;

  // Reads a CSV file: lines containing "#" and blank lines are skipped; each other line is
  // "address,mask,name" (IPv4, dotted mask) or "address,prefix length,name" (IPv6), fields
  // trimmed; an empty name becomes the address text. Lines may end in LF or CR LF. The
  // definitions get no replacement subnet. A file that cannot be opened changes nothing. A
  // line that cannot be read raises Error naming the line number (an invalid IPv6 address:
  // "Error: Invalid IPv6 address format detected."); the definitions read before it stay.
  void LoadFromCSVFile(const std::string& fileName);
  // Writes the header line and one line per definition in list order, CR LF line ends,
  // through a temporary file renamed over the target when complete. The replacement subnet is
  // not written. IOError when the file cannot be written.
  void SaveToCSVFile(const std::string& fileName);

private:
  void EnsureSorted();
  void IndexDefinition(const Definition& definition);
  void ResetLastHit() noexcept;
  int IndexOf(const Definition* definition) const noexcept;

  std::vector<std::unique_ptr<Definition>> list_;
  bool sorted_ = true;
  bool needsSort_ = false;     // definitions were added while sorted_ and not placed yet
  bool inSortedOrder_ = true;  // the list is sorted (so positions can be found by search)

  // Every matchable definition under (prefix length, masked value); the first one added for a
  // subnet wins, which after a stable sort is also the one with the lower index.
  std::unordered_map<SubnetKey, const Definition*, SubnetKeyHash> byPrefix_;
  std::vector<int> prefixLengths_;  // the prefix lengths in use, longest first

  Address lastIPAddress_;
  int lastSubnetIndex_ = -1;
};

using tIPv4SubnetHandler = tSubnetHandler<tIPv4SubnetDefinition>;
using tIPv6SubnetHandler = tSubnetHandler<tIPv6SubnetDefinition>;
}  // namespace vvd
