#pragma once
// What endpoints and conversations carry besides their counters: the attribute set (sixteen
// observations such as "frames out of order" or "IP fragmented"), its stored 16-bit word, the
// texts shown for attributes and TCP session states, and the test whether an address was seen
// in frames at all.
//
// The stored word is a column of the intelligence database and has its own bit for each
// attribute, unrelated to the set's in-memory bit order (kAttributeStoredBits): never store
// tConversationAttributeSet::bits().
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base_enums.h"

namespace vvd {

// The stored bit of each attribute, indexed by ordinal.
inline constexpr std::array<std::uint16_t, 16> kAttributeStoredBits = {
    0x8000,  // caSingleFrame
    0x0010,  // caEthernetTrailerPresent
    0x0001,  // caTimeOutOfOrder
    0x0004,  // caOneSidedCommunication
    0x0002,  // caMultipleInterfaces
    0x0008,  // caSpansMultipleFiles
    0x0020,  // caIPFragmented
    0x0040,  // caTCPMultiSession
    0x1000,  // caTCPSYNBlocked
    0x0080,  // caTCPMultiSYNRetry
    0x0100,  // caTCPSYNReset
    0x0800,  // caTCPPortReused
    0x0200,  // caAddressPairFlipped
    0x0400,  // caHardSliced
    0x2000,  // caNoQuickFilter
    0x4000,  // caMultiTTL
};

// The stored word: the stored bits of all members added up.
std::uint16_t AttributesToLong(tConversationAttributeSet attributes) noexcept;
// The set whose members' stored bits are set in the word; only the low 16 bits count.
tConversationAttributeSet LongToAttributes(std::uint32_t word) noexcept;

// "Frames out-of-order", "spans multiple files", "has Ethernet trailer", "IP fragmented",
// "HardSliced" for the members present, in this order, joined by ", "; empty when none is.
std::string ConversationAttributesText(tConversationAttributeSet attributes);

// Highest TCP session state (SessionStatus of a TCP conversation).
inline constexpr std::uint8_t kMaxTCPSessionStatus = 11;

// "No Handshake or teardown" (0) ... "New socket closed due to client inactivity" (11); empty
// for any other value.
std::string_view TCPSessionStatusText(std::uint32_t status) noexcept;

// The state text, or "Frames out-of-order" when that attribute is present; states 6 and 7 with
// caTCPSYNReset (else caTCPMultiSYNRetry) read "... after initial SYN reject" ("... after multi
// SYN retry") instead; then ", SYN blocked", ", port reused", ", spans multiple files", ", has
// Ethernet trailer", ", IP fragmented", ", HardSliced", ", MultiTTL" for the members present.
std::string TCPConversationStatusText(std::uint32_t status, tConversationAttributeSet attributes);

// True when the markers say the address was seen in frames (Ethernet, IPv4 or IPv6), not only
// learnt from name resolution, ARP, ICMP, DNS, NBNS, DHCP or outside research.
bool IsFoundInFrames(tMarkerSet markers) noexcept;

}  // namespace vvd
