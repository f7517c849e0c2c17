/*
 * Finds the most specific configured subnet for an IPv4 or IPv6 address and builds a replacement
 * address from that subnet's replacement net and the original host bits. The handler owns the
 * definitions in a list that gives them their numbers, while a hash map from masked address and
 * prefix length to definition answers the lookups. Adding a definition updates both, and sorting
 * is put off until an index is needed. The last address found is remembered with its index and
 * forgotten whenever the list changes. Lists are loaded from and saved to CSV files, with
 * overloads for the parts that differ by address family.
 */
#include "anonymization/subnet_replacement.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "platform/file_replace.h"

namespace vvd {
namespace {

// ---------------------------------------------------------------------------------------------
// Small helpers

bool IsZero(const tIPv4Address& address) noexcept { return address.ValueAsLong == 0; }
bool IsZero(const tIPv6Address& address) noexcept { return address.IsUnspecifiedAddress(); }

// Names take no part in the order, so different definitions can compare equal; IndexOf therefore
// identifies an entry by its pointer.
int Compare(const tIPv4SubnetDefinition& a, const tIPv4SubnetDefinition& b) noexcept {
  return CompareIPv4Addresses(a.SubnetAddress, b.SubnetAddress);
}
int Compare(const tIPv6SubnetDefinition& a, const tIPv6SubnetDefinition& b) noexcept {
  return CompareIPv6Addresses(a.SubnetAddress, b.SubnetAddress);
}

// Packs four words, the first one highest: 2001, 0DB8, 0, 0 (hex) give 0x20010DB800000000. first
// must not exceed 4, as an address has eight words.
std::uint64_t PackWords(const tIPv6AddressWordStruct& words, std::size_t first) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = first; i < first + 4; ++i) value = (value << 16) | words[i];
  return value;
}

std::string InLineText(std::int64_t lineNumber, const std::string& fileName) {
  return " in line " + std::to_string(lineNumber) + " of \"" + fileName + "\"";
}

// Writes the text to a new file beside fileName and renames it over fileName when complete,
// so that a failed write leaves the old file (or none) under the real name.
void WriteFileReplacing(const std::string& fileName, std::string_view text, const std::string& routine) {
  if (const int error = platform::WriteFileThroughTemporary(fileName, text, true); error != 0)
    throw IOError("Error: Cannot write file \"" + fileName + "\": " + platform::ErrorText(error) + " (" + routine + ")");
}

// ---------------------------------------------------------------------------------------------
// The family parts of the CSV files

std::string_view CSVHeader(const tIPv4SubnetDefinition*) { return "# Address,Mask,Name"; }
// The pointer only selects the overload and is never read, so SaveToCSVFile can pass a null one.
// The leading # makes LoadFromCSVFile skip the header.
std::string_view CSVHeader(const tIPv6SubnetDefinition*) { return "# Address,MaskBits,Name"; }

// The field order must stay the one ReadCSVLine expects: address, mask, name.
void AppendCSVLine(std::string& out, const tIPv4SubnetDefinition& definition) {
  out += definition.SubnetAddress.ValueAsString();
  out += ',';
  out += definition.SubnetAddress.MaskAsString();
  out += ',';
  out += definition.Name;
}
void AppendCSVLine(std::string& out, const tIPv6SubnetDefinition& definition) {
  definition.SubnetAddress.appendString(out);
  out += ',';
  // to_string takes the bit count as an int, so a length of 64 is written as the digits "64" and
  // not as a character.
  out += std::to_string(definition.SubnetAddress.MaskBitCount);
  out += ',';
  out += definition.Name;
}

// Both fields are checked before the definition is touched. Host bits in the address are not an
// error here: such a definition is listed, but IndexDefinition leaves it out of the lookups.
void ReadCSVLine(tIPv4SubnetDefinition& definition, std::string_view line, std::int64_t lineNumber,
                 const std::string& fileName) {
  const std::string address = GetDelimitedField(line, ",", 1);
  const std::string mask = GetDelimitedField(line, ",", 2);
  if (!IsIPv4Text(address))
    throw ConversionError("Error: Invalid IPv4 address \"" + address + "\"" + InLineText(lineNumber, fileName) +
                          " (tIPv4SubnetHandler.LoadFromCSVFile)");
  // A mask must be a run of ones followed by zeros: 255.0.255.0 names no subnet.
  const bool maskValid = IsIPv4Text(mask) && [&] {
    // The mask is rebuilt from its bit count and must come out unchanged. The text check before
    // the && keeps unchecked text away from TextToIPv4.
    const std::uint32_t value = TextToIPv4(mask);
    return value == PrefixLengthToMask(CountMaskBits(value));
  }();
  if (!maskValid)
    throw ConversionError("Error: Invalid subnet mask \"" + mask + "\"" + InLineText(lineNumber, fileName) +
                          " (tIPv4SubnetHandler.LoadFromCSVFile)");
  // The 32 is provisional; the mask from the second field replaces it on the next line.
  definition.SubnetAddress.setValueFromString(address, 32);
  definition.SubnetAddress.setMaskFromLong(TextToIPv4(mask));
  definition.Name = GetDelimitedField(line, ",", 3);
  if (definition.Name.empty()) definition.Name = definition.SubnetAddress.ValueAsString();
}

void ReadCSVLine(tIPv6SubnetDefinition& definition, std::string_view line, std::int64_t lineNumber,
                 const std::string& fileName) {
  // An invalid address raises "Error: Invalid IPv6 address format detected.".
  definition.SubnetAddress.setValueFromString(GetDelimitedField(line, ",", 1), 64);
  const std::string prefixText = GetDelimitedField(line, ",", 2);
  std::uint64_t prefixLength = 0;
  // The range is checked before the cast to eight bits, where 300 would otherwise become 44.
  if (!TryTextToUInt64(prefixText, prefixLength) || prefixLength < 1 || prefixLength > 128)
    throw ConversionError("Error: Invalid prefix length \"" + prefixText + "\"" + InLineText(lineNumber, fileName) +
                          " (tIPv6SubnetHandler.LoadFromCSVFile)");
  definition.SubnetAddress.MaskBitCount = static_cast<std::uint8_t>(prefixLength);
  definition.Name = GetDelimitedField(line, ",", 3);
  if (definition.Name.empty()) definition.Name = definition.SubnetAddress.ValueAsString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Masks and keys

tIPv6AddressWordStruct IPv6PrefixMask(int prefixLength) noexcept {
  tIPv6AddressWordStruct mask{};
  for (std::size_t i = 0; i < mask.size(); ++i) {
    // Each word takes its share of the prefix, between 0 and 16 bits. For a length of 52, words 0
    // to 2 get 16 bits (FFFF), word 3 gets 52 - 48 = 4 (F000) and the rest get none. Lengths below
    // 0 or above 128 end up as all zeros or all ones.
    const int bits = std::clamp(prefixLength - static_cast<int>(16 * i), 0, 16);
    mask[i] = bits == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(0xFFFFu << (16 - bits));
  }
  return mask;
}

// The complement of the prefix mask: for a length of 52, word 3 is 0FFF and words 4 to 7 are FFFF.
// The cast drops the upper bits that ~ sets after promotion to int.
tIPv6AddressWordStruct IPv6HostMask(int prefixLength) noexcept {
  tIPv6AddressWordStruct mask = IPv6PrefixMask(prefixLength);
  for (auto& word : mask) word = static_cast<std::uint16_t>(~word);
  return mask;
}

std::size_t SubnetKeyHash::operator()(const SubnetKey& key) const noexcept {
  // Mixes both halves and the prefix length (a multiply-xorshift step per part).
  std::uint64_t h = static_cast<std::uint32_t>(key.prefixLength);
  h *= 0x9E3779B97F4A7C15ull;
  for (const std::uint64_t part : key.bits) {
    h ^= part + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return static_cast<std::size_t>(h);
}

// ---------------------------------------------------------------------------------------------
// tIPv4SubnetDefinition

tIPv4SubnetDefinition::tIPv4SubnetDefinition(const tIPv4Address& subnetAddress, std::string subnetName)
    : Name(std::move(subnetName)), SubnetAddress(subnetAddress) {}

tIPv4SubnetDefinition::tIPv4SubnetDefinition(std::string_view subnetAddress, std::string_view subnetMask,
                                             std::string subnetName)
    : Name(std::move(subnetName)) {
  SubnetAddress.setValueFromString(subnetAddress, 32);
  SubnetAddress.setMaskFromString(subnetMask);
}

tIPv4SubnetDefinition::tIPv4SubnetDefinition(std::uint32_t subnetAddress, std::uint32_t subnetMask,
                                             std::string subnetName)
    : Name(std::move(subnetName)) {
  SubnetAddress.ValueAsLong = subnetAddress;
  SubnetAddress.setMaskFromLong(subnetMask);
}

// Compares name and subnet only; ReplacementNetAddress is ignored, as it is in copyTo.
bool tIPv4SubnetDefinition::isEqualTo(const tIPv4SubnetDefinition& target) const noexcept {
  return Name == target.Name && SubnetAddress == target.SubnetAddress;
}

// The target keeps its own ReplacementNetAddress. A target held by a handler must not be given
// another subnet this way, since its map key was computed when it was added.
void tIPv4SubnetDefinition::copyTo(tIPv4SubnetDefinition& target) const {
  target.Name = Name;
  target.SubnetAddress = SubnetAddress;
}

tIPv4Address tIPv4SubnetDefinition::getReplacementIPForSubnet(const tIPv4Address& originalAddress) const {
  tIPv4Address hostSource = originalAddress;
  if (originalAddress.isUndefined()) hostSource.initialize(true, iprsAll);
  // No host bits for a prefix length of 32 or more (PrefixLengthToMask never shifts by 32).
  const std::uint32_t wildcard = ~PrefixLengthToMask(SubnetAddress.MaskBitCount);
  return tIPv4Address{(hostSource.ValueAsLong & wildcard) | ReplacementNetAddress.ValueAsLong, 32};
}

bool tIPv4SubnetDefinition::contains(const tIPv4Address& address) const noexcept {
  if (SubnetAddress.MaskBitCount > kMaxPrefixLength) return false;
  return (address.ValueAsLong & PrefixLengthToMask(SubnetAddress.MaskBitCount)) == SubnetAddress.ValueAsLong;
}

bool tIPv4SubnetDefinition::canMatch() const noexcept {
  return SubnetAddress.MaskBitCount <= kMaxPrefixLength &&
         (SubnetAddress.ValueAsLong & ~PrefixLengthToMask(SubnetAddress.MaskBitCount)) == 0;
}

SubnetKey tIPv4SubnetDefinition::maskedKey(const tIPv4Address& address, int prefixLength) noexcept {
  SubnetKey key;
  key.bits[0] = address.ValueAsLong & PrefixLengthToMask(prefixLength);
  key.prefixLength = prefixLength;
  return key;
}

// ---------------------------------------------------------------------------------------------
// tIPv6SubnetDefinition

tIPv6SubnetDefinition::tIPv6SubnetDefinition(const tIPv6Address& subnetAddress, std::string subnetName)
    : Name(std::move(subnetName)), SubnetAddress(subnetAddress) {}

bool tIPv6SubnetDefinition::isEqualTo(const tIPv6SubnetDefinition& target) const noexcept {
  return Name == target.Name && SubnetAddress == target.SubnetAddress;
}

void tIPv6SubnetDefinition::copyTo(tIPv6SubnetDefinition& target) const {
  target.Name = Name;
  target.SubnetAddress = SubnetAddress;
}

// Works like the IPv4 version, word by word: with a 64-bit subnet, words 0 to 3 come from the
// replacement net and words 4 to 7 from the original. The result carries a prefix length of 64
// whatever the subnet's own length is.
tIPv6Address tIPv6SubnetDefinition::getReplacementIPForSubnet(const tIPv6Address& originalAddress) const {
  tIPv6Address hostSource = originalAddress;
  if (originalAddress.IsUnspecifiedAddress()) hostSource.initialize(true, iprsAll);
  const tIPv6AddressWordStruct hostMask = IPv6HostMask(SubnetAddress.MaskBitCount);
  tIPv6Address result{{}, 64};
  for (std::size_t i = 0; i < result.ValueAsWordStruct.size(); ++i)
    result.ValueAsWordStruct[i] = static_cast<std::uint16_t>(ReplacementNetAddress.ValueAsWordStruct[i] |
                                                             (hostSource.ValueAsWordStruct[i] & hostMask[i]));
  return result;
}

bool tIPv6SubnetDefinition::contains(const tIPv6Address& address) const noexcept {
  if (SubnetAddress.MaskBitCount > kMaxPrefixLength) return false;
  const tIPv6AddressWordStruct mask = IPv6PrefixMask(SubnetAddress.MaskBitCount);
  for (std::size_t i = 0; i < mask.size(); ++i)
    if ((address.ValueAsWordStruct[i] & mask[i]) != SubnetAddress.ValueAsWordStruct[i]) return false;
  return true;
}

bool tIPv6SubnetDefinition::canMatch() const noexcept {
  if (SubnetAddress.MaskBitCount > kMaxPrefixLength) return false;
  const tIPv6AddressWordStruct hostMask = IPv6HostMask(SubnetAddress.MaskBitCount);
  for (std::size_t i = 0; i < hostMask.size(); ++i)
    if ((SubnetAddress.ValueAsWordStruct[i] & hostMask[i]) != 0) return false;
  return true;
}

// Masks a copy of the words, then packs words 0 to 3 into the first half of the key and 4 to 7
// into the second.
SubnetKey tIPv6SubnetDefinition::maskedKey(const tIPv6Address& address, int prefixLength) noexcept {
  const tIPv6AddressWordStruct mask = IPv6PrefixMask(prefixLength);
  tIPv6AddressWordStruct words = address.ValueAsWordStruct;
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(words[i] & mask[i]);
  SubnetKey key;
  key.bits[0] = PackWords(words, 0);
  key.bits[1] = PackWords(words, 4);
  key.prefixLength = prefixLength;
  return key;
}

// ---------------------------------------------------------------------------------------------
// tSubnetHandler

template <class Definition>
tSubnetHandler<Definition>::tSubnetHandler() = default;

template <class Definition>
void tSubnetHandler<Definition>::ResetLastHit() noexcept {
  // Indices move when definitions come or go: a remembered index would name another subnet.
  lastIPAddress_ = Address{};
  // GetSubnetIndexForIPAddress uses the remembered address only while the index is above 0, so -1
  // switches it off.
  lastSubnetIndex_ = -1;
}

// The map holds plain pointers to definitions owned by the list, so both must be emptied together.
// The sorted_ setting is kept.
template <class Definition>
void tSubnetHandler<Definition>::Clear() noexcept {
  list_.clear();
  byPrefix_.clear();
  prefixLengths_.clear();
  needsSort_ = false;
  inSortedOrder_ = true;
  ResetLastHit();
}

template <class Definition>
void tSubnetHandler<Definition>::IndexDefinition(const Definition& definition) {
  // A definition that can match no address stays in the list, with an index and a line in the
  // saved file, but is never found by address.
  if (!definition.canMatch()) return;
  // The prefix length first: should the map fail to grow, a spare length only costs a probe.
  const int length = definition.SubnetAddress.MaskBitCount;
  // std::greater keeps the lengths descending and free of duplicates: 16 goes into 32, 24, 8 just
  // before the 8. FindSubnetForIPAddress relies on this order.
  const auto place = std::lower_bound(prefixLengths_.begin(), prefixLengths_.end(), length, std::greater<int>());
  if (place == prefixLengths_.end() || *place != length) prefixLengths_.insert(place, length);
  // try_emplace keeps an existing entry, so of two definitions for the same subnet the one added
  // first answers lookups.
  byPrefix_.try_emplace(definition.subnetKey(), &definition);
}

// Takes ownership; a null pointer is ignored.
template <class Definition>
void tSubnetHandler<Definition>::AddSubnet(std::unique_ptr<Definition> subnet) {
  if (!subnet) return;
  // Must be worked out before push_back, while back() is still the previous last entry.
  const bool inOrder = list_.empty() || Compare(*list_.back(), *subnet) <= 0;
  list_.push_back(std::move(subnet));
  try {
    IndexDefinition(*list_.back());
  } catch (...) {
    // Without this a definition that could not be indexed would stay listed but not be found.
    list_.pop_back();
    throw;
  }
  ResetLastHit();
  if (inOrder) return;
  inSortedOrder_ = false;
  if (sorted_) needsSort_ = true;
}

// Equal entries keep the order in which they were added. Only the owning pointers move, so the
// pointers in byPrefix_ stay valid.
template <class Definition>
void tSubnetHandler<Definition>::Sort() {
  std::stable_sort(list_.begin(), list_.end(),
                   [](const auto& a, const auto& b) { return Compare(*a, *b) < 0; });
  needsSort_ = false;
  inSortedOrder_ = true;
  ResetLastHit();
}

template <class Definition>
void tSubnetHandler<Definition>::EnsureSorted() {
  if (needsSort_) Sort();
}

// Returns the position counted from 1, or 0 when the definition is not in the list.
template <class Definition>
int tSubnetHandler<Definition>::IndexOf(const Definition* definition) const noexcept {
  auto first = list_.begin();
  auto last = list_.end();
  // The binary search is valid only for a list in order; otherwise the whole list is scanned.
  if (inSortedOrder_) {
    // Only the definitions with the same subnet can be it.
    first = std::partition_point(first, last, [&](const auto& entry) { return Compare(*entry, *definition) < 0; });
    last = std::partition_point(first, last, [&](const auto& entry) { return Compare(*entry, *definition) == 0; });
  }
  for (auto it = first; it != last; ++it)
    if (it->get() == definition) return static_cast<int>(it - list_.begin()) + 1;
  return 0;
}

// Returns null outside 1..Count. The definition still belongs to the handler, and its subnet must
// not be changed, because the map key would no longer fit. A later add can give it another index.
template <class Definition>
Definition* tSubnetHandler<Definition>::GetSubnetByIndex(int index) {
  EnsureSorted();
  if (index < 1 || index > Count()) return nullptr;
  return list_[static_cast<std::size_t>(index - 1)].get();
}

template <class Definition>
const Definition* tSubnetHandler<Definition>::FindSubnetForIPAddress(const Address& address) const {
  if (IsZero(address)) return nullptr;
  for (const int length : prefixLengths_) {
    const auto found = byPrefix_.find(Definition::maskedKey(address, length));
    if (found != byPrefix_.end()) return found->second;
  }
  return nullptr;
}

template <class Definition>
int tSubnetHandler<Definition>::GetSubnetIndexForIPAddress(const Address& address) {
  if (IsZero(address)) return 0;
  // Has to come before the remembered index is used, since sorting moves the entries and resets
  // it.
  EnsureSorted();
  if (lastSubnetIndex_ > 0 && address == lastIPAddress_) return lastSubnetIndex_;
  const Definition* found = FindSubnetForIPAddress(address);
  // Misses are not remembered, so an address outside all subnets is searched for again on each
  // call.
  if (found == nullptr) return 0;
  lastIPAddress_ = address;
  lastSubnetIndex_ = IndexOf(found);
  return lastSubnetIndex_;
}

// Appends to the current list. A file that cannot be opened is passed over silently, while an
// invalid line throws and leaves the definitions of earlier lines in place.
template <class Definition>
void tSubnetHandler<Definition>::LoadFromCSVFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  const std::string handlerName(Definition::kHandlerName);
  ResetLastHit();
  // Definitions are appended unsorted and the list sorted once at the end, also when a line
  // ends the load early.
  struct RestoreSorted {
    tSubnetHandler& handler;
    bool saved;
    // Runs on exceptions as well. AddSubnet does not request a sort while sorted_ is off, so it is
    // requested here and carried out by the next EnsureSorted.
    ~RestoreSorted() {
      handler.sorted_ = saved;
      if (saved && !handler.inSortedOrder_) handler.needsSort_ = true;
    }
  } restore{*this, sorted_};
  sorted_ = false;

  std::string line;
  std::int64_t lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // The file is opened in binary mode, so the CR of a CRLF line end is still there and would end
    // up in the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // byte order mark
    // A # anywhere in the line skips it, not only one at the start. Skipped lines are still
    // counted, so line numbers in errors match the file.
    if (line.find('#') != std::string::npos || TrimText(line).empty()) continue;
    auto definition = std::make_unique<Definition>();
    ReadCSVLine(*definition, line, lineNumber, fileName);
    AddSubnet(std::move(definition));
  }
  // getline stops at the end of the file and on a read error alike; bad() tells the two apart.
  if (in.bad())
    throw IOError("Error: Cannot read file \"" + fileName + "\" (" + handlerName + ".LoadFromCSVFile)");
}

// Builds the whole text in memory first, so the file is replaced in a single step. Definitions
// that can match no address are written too.
template <class Definition>
void tSubnetHandler<Definition>::SaveToCSVFile(const std::string& fileName) {
  EnsureSorted();
  std::string text;
  text.reserve(64 + list_.size() * 48);
  text += CSVHeader(static_cast<const Definition*>(nullptr));
  text += "\r\n";
  for (const auto& definition : list_) {
    AppendCSVLine(text, *definition);
    text += "\r\n";
  }
  WriteFileReplacing(fileName, text, std::string(Definition::kHandlerName) + ".SaveToCSVFile");
}

// The member bodies are visible only in this file, so a handler for another definition type needs
// its own instantiation here.
template class tSubnetHandler<tIPv4SubnetDefinition>;
template class tSubnetHandler<tIPv6SubnetDefinition>;

}  // namespace vvd
