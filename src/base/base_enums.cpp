/*
 * Turns the shared enumerations into display texts, stored numbers and wire values, and back where
 * a reverse exists. Texts and tunnel bits sit in constant arrays indexed by ordinal, so the order
 * of their entries must follow the declarations. Codes that do not run with the ordinals go
 * through a search or a switch instead. Input outside the known values gets a fallback result, not
 * an error. The only state that changes is the database file name, which its two routines reach
 * under one mutex.
 */
#include "base/base_enums.h"

#include <mutex>
#include <utility>

namespace vvd {

namespace {

// The per-folder database name: set by a program from its preferences (on the window's thread)
// while scans on other threads read it, so both go through the lock, and readers get a copy
// that a later change cannot pull from under them.
struct IntelDBFileNameSetting {
  std::mutex lock;
  std::string value{kDefaultIntelDBFileName};
};

// A function-local static is built on the first call, even if several threads arrive at once.
IntelDBFileNameSetting& IntelDBFileNameValue() {
  static IntelDBFileNameSetting setting;
  return setting;
}

// The array's size comes from the enumeration: a surplus text fails to compile, but a missing one
// silently leaves an empty name at the end.
constexpr std::array<std::string_view, kEnumCount<tCaptureFileType>> kCaptureFileTypeNames = {
    "None", "Unknown", "ENC", "NAI CAP", "PCAP", "PCAPng"};

constexpr std::array<std::string_view, kEnumCount<tProcessingStatus>> kProcessingStatusNames = {
    "New File",         "Scanning Basics", "Scanning PCAPng", "Scanning Conversations", "Scan aborted",
    "Reading Database", "No task assigned", "Task pending",   "Processing task",        "Not relevant",
    "Task complete",    "Task aborted",     "Task failed"};

// Positions are ordinals, not DNS type numbers: "AAAA" is entry 7 here but type 28 in a message.
constexpr std::array<std::string_view, kEnumCount<tDNSRecordType>> kDNSRecordTypeNames = {
    "A",      "NS",     "CNAME", "SOA",    "PTR",      "MX",   "TXT",  "AAAA",       "SRV",   "IXFR",
    "AFXR",   "OPT",    "DS",    "NSEC3",  "RRSIG",    "SPF",  "AFSDB", "APL",       "CERT",  "DHCID",
    "DLV",    "DNAME",  "DNSKEY", "IPSECKEY", "KEY",   "KX",   "LOC",  "NAPTR",      "NSEC",  "SIG",
    "TKEY",   "TLSA",   "SSHFP", "NSEC3PARAM", "HIP",  "TSIG", "ANY",  "Unknown"};

struct LinkTypeEntry {
  std::uint32_t number;
  std::string_view name;
};

// Searched by number because the numbers have gaps. 105 and 127 share a name, so a name does not
// lead back to one number.
constexpr LinkTypeEntry kLinkTypeNames[] = {
    {0, "NULL"},
    {1, "ETHERNET"},
    {6, "TOKEN_RING"},
    {8, "SLIP"},
    {9, "PPP"},
    {101, "RAW IP"},
    {105, "IEEE802_11"},
    {108, "LOOP"},
    {112, "HDLC"},
    {113, "LINUX_COOKED"},
    {118, "CISCO_IOS"},
    {120, "AIRONET_HEADER"},
    {122, "IP_OVER_FC"},
    {127, "IEEE802_11"},
    {143, "DOCSIS"},
    {178, "JUNIPER"},
    {187, "BLUETOOTH_HCI_H4"},
    {189, "USB_LINUX"},
    {195, "IEEE802_15_4"},
    {201, "BLUETOOTH_HCI_H4_WITH_PHDR"},
    {215, "IEEE802_15_4_NONASK_PHY"},
    {228, "RAW IPV4"},
    {229, "RAW IPV6"},
    {240, "NETANALYZER"},
    {241, "NETANALYZER_TRANSPARENT"},
};

// Tunnel-flags word bits by ordinal (tfTunnelPayload writes two bits, tfTunnelTZSP none).
constexpr std::array<std::uint16_t, kEnumCount<tTunnelFlags>> kTunnelWordBits = {
    0x0001, 0x0002, 0x000C, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x0000};

char UpperAscii(char ch) noexcept { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

// Only text is folded, so upper must already be in capitals: "Tcp" matches "TCP", but nothing
// matches "tcp". The length test rules out prefixes and keeps upper[i] within range.
bool EqualsUpper(std::string_view text, std::string_view upper) noexcept {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (UpperAscii(text[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::string LocalIntelDBFileName() {
  IntelDBFileNameSetting& setting = IntelDBFileNameValue();
  std::lock_guard guard(setting.lock);
  return setting.value;
}

// The name arrives by value and is moved in, so the caller's copy is made before the lock is
// taken.
void SetLocalIntelDBFileName(std::string name) {
  IntelDBFileNameSetting& setting = IntelDBFileNameValue();
  std::lock_guard guard(setting.lock);
  setting.value = std::move(name);
}

std::string_view CaptureFileTypeName(tCaptureFileType value) noexcept {
  // The check must precede the lookup: a cast value of 6 would read past the array.
  return IsValidEnum(value) ? kCaptureFileTypeNames[Ordinal(value)] : std::string_view{};
}

std::string_view ProcessingStatusName(tProcessingStatus value) noexcept {
  return IsValidEnum(value) ? kProcessingStatusNames[Ordinal(value)] : std::string_view{"unknown"};
}

std::string_view LinkTypeName(std::uint32_t linkType) noexcept {
  for (const auto& entry : kLinkTypeNames) {
    if (entry.number == linkType) return entry.name;
  }
  return "unknown";
}

std::uint32_t HeaderTypeToLinkType(std::int32_t headerType) noexcept {
  switch (headerType) {
    case 97:  // Ethernet
      return 1;
    case 0x0800:  // IPv4
      return 228;
    default:
      // LinkTypeName shows this 0 as "NULL", not "unknown".
      return 0;
  }
}

std::string_view Layer4ProtocolName(tLayer4Protocol value) noexcept {
  switch (value) {
    case l4Any:
      return "Any";
    case l4TCP:
      return "TCP";
    case l4UDP:
      return "UDP";
    case l4ICMP:
      return "ICMP";
    case l4TCPUDP:
      return "TCP/UDP";
    default:
      return "unknown";
  }
}

tLayer4Protocol TextToLayer4Protocol(std::string_view text) noexcept {
  if (EqualsUpper(text, "TCP")) return l4TCP;
  if (EqualsUpper(text, "UDP")) return l4UDP;
  if (EqualsUpper(text, "ICMP")) return l4ICMP;
  if (EqualsUpper(text, "ANY")) return l4Any;
  if (EqualsUpper(text, "TCP/UDP")) return l4TCPUDP;
  return l4unknown;
}

tLayer4Protocol IPProtocolToLayer4(std::uint8_t protocol) noexcept {
  switch (protocol) {
    case 1:
    // ICMPv6; the result no longer tells it from ICMP (1).
    case 58:
      return l4ICMP;
    case 6:
      return l4TCP;
    case 17:
      return l4UDP;
    default:
      return l4Any;
  }
}

tDNSReturnCode DNSReturnCodeFromWord(std::uint16_t rcode) noexcept {
  // The cast holds only up to 10, where ordinal and code agree. Ordinal 11 is dnsrcBADVERS, whose
  // code is 16.
  if (rcode <= 10) return static_cast<tDNSReturnCode>(rcode);
  switch (rcode) {
    case 16:
      return dnsrcBADSIG;
    case 17:
      return dnsrcBADKEY;
    case 18:
      return dnsrcBADTIME;
    case 19:
      return dnsrcBADMODE;
    case 20:
      return dnsrcBADNAME;
    case 21:
      return dnsrcBADALG;
    default:
      break;
  }
  if (rcode >= 3841 && rcode <= 4095) return dnsrcPrivateUse;
  return dnsrcAvailable;
}

// Every declared value except dnsrcBADVERS survives writing and reading back; it returns as
// dnsrcBADSIG. Words may not: 4000 reads as dnsrcPrivateUse and is written as 3851.
std::uint16_t DNSReturnCodeToWord(tDNSReturnCode value) noexcept {
  switch (value) {
    case dnsrcBADVERS:
    case dnsrcBADSIG:
      return 16;
    case dnsrcBADKEY:
      return 17;
    case dnsrcBADTIME:
      return 18;
    case dnsrcBADMODE:
      return 19;
    case dnsrcBADNAME:
      return 20;
    case dnsrcBADALG:
      return 21;
    case dnsrcAvailable:
      return 11;
    case dnsrcPrivateUse:
      return 3851;
    default:
      // Ordinals 0 to 10 are their own code; a value outside the enumeration is unassigned.
      return Ordinal(value) <= 10 ? static_cast<std::uint16_t>(Ordinal(value)) : std::uint16_t{11};
  }
}

std::string_view DNSRecordTypeName(tDNSRecordType value) noexcept {
  return IsValidEnum(value) ? kDNSRecordTypeNames[Ordinal(value)] : std::string_view{"Unknown"};
}

// The set's bits are the stored form: dnsrtA (bit 0) with dnsrtAAAA (bit 7) gives 0x81.
std::uint64_t DNSRecordTypesToMask(tDNSRecordTypeSet types) noexcept { return types.bits(); }

tDNSRecordTypeSet MaskToDNSRecordTypes(std::uint64_t mask) noexcept { return tDNSRecordTypeSet::fromBits(mask); }

std::uint16_t TunnelFlagsToWord(tTunnelFlagSet flags) noexcept {
  std::uint16_t word = 0;
  for (std::size_t ordinal = 0; ordinal < kTunnelWordBits.size(); ++ordinal) {
    // tfTunnelPayload with tfTunnelMPLS gives 0x000C | 0x0010 = 0x001C.
    if (flags.contains(static_cast<tTunnelFlags>(ordinal))) word = static_cast<std::uint16_t>(word | kTunnelWordBits[ordinal]);
  }
  return word;
}

tTunnelFlagSet WordToTunnelFlags(std::uint16_t word) noexcept {
  tTunnelFlagSet flags;
  for (std::size_t ordinal = 0; ordinal < kTunnelWordBits.size(); ++ordinal) {
    // One matching bit is enough: 0x0004 alone reads as tfTunnelPayload and would be written back
    // as 0x000C. The zero entry can never match.
    if ((word & kTunnelWordBits[ordinal]) != 0) flags.include(static_cast<tTunnelFlags>(ordinal));
  }
  return flags;
}

// The tests must rise, so that the first limit reached is the nearest: 57 gives 64 - 57 = 7, and
// 129 gives 255 - 129 = 126. The result is an estimate: a packet sent with 64 that arrives with 24
// counts as 8 hops, not 40.
std::uint8_t TTLHopDistance(std::uint8_t ttl) noexcept {
  if (ttl <= 32) return static_cast<std::uint8_t>(32 - ttl);
  if (ttl <= 64) return static_cast<std::uint8_t>(64 - ttl);
  if (ttl <= 128) return static_cast<std::uint8_t>(128 - ttl);
  return static_cast<std::uint8_t>(255 - ttl);
}

}  // namespace vvd
