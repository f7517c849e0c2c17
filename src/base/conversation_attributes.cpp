#include "base/conversation_attributes.h"

namespace vvd {

namespace {

static_assert(kAttributeStoredBits.size() == kEnumCount<tConversationAttribute>);

// Every attribute has a bit of its own: the word is a lossless encoding of the set.
constexpr bool StoredBitsAreDistinct() {
  std::uint32_t seen = 0;
  for (const auto bit : kAttributeStoredBits) {
    if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
    seen |= bit;
  }
  return seen == 0xFFFF;
}
static_assert(StoredBitsAreDistinct());

constexpr std::array<std::string_view, kMaxTCPSessionStatus + 1> kSessionTexts = {
    "No Handshake or teardown",
    "SYN sent",
    "SYN/ACK sent",
    "SYN Two Way",
    "TCP half-open",
    "SYN rejected",
    "Handshake complete",
    "Handshake and Teardown",
    "Teardown",
    "TCP half-open then reset",
    "Client IP refused by server application",
    "New socket closed due to client inactivity",
};

struct AttributeText {
  tConversationAttribute attribute;
  std::string_view text;
};

constexpr AttributeText kAttributeTexts[] = {
    {caTimeOutOfOrder, "Frames out-of-order"},
    {caSpansMultipleFiles, "spans multiple files"},
    {caEthernetTrailerPresent, "has Ethernet trailer"},
    {caIPFragmented, "IP fragmented"},
    {caHardSliced, "HardSliced"},
};

constexpr AttributeText kStatusSuffixes[] = {
    {caTCPSYNBlocked, ", SYN blocked"},
    {caTCPPortReused, ", port reused"},
    {caSpansMultipleFiles, ", spans multiple files"},
    {caEthernetTrailerPresent, ", has Ethernet trailer"},
    {caIPFragmented, ", IP fragmented"},
    {caHardSliced, ", HardSliced"},
    {caMultiTTL, ", MultiTTL"},
};

}  // namespace

std::uint16_t AttributesToLong(tConversationAttributeSet attributes) noexcept {
  std::uint32_t word = 0;
  for (std::size_t ordinal = 0; ordinal < kAttributeStoredBits.size(); ++ordinal)
    if (attributes.contains(static_cast<tConversationAttribute>(ordinal))) word |= kAttributeStoredBits[ordinal];
  return static_cast<std::uint16_t>(word);
}

tConversationAttributeSet LongToAttributes(std::uint32_t word) noexcept {
  tConversationAttributeSet attributes;
  for (std::size_t ordinal = 0; ordinal < kAttributeStoredBits.size(); ++ordinal)
    if ((word & kAttributeStoredBits[ordinal]) != 0) attributes.include(static_cast<tConversationAttribute>(ordinal));
  return attributes;
}

std::string ConversationAttributesText(tConversationAttributeSet attributes) {
  std::string text;
  for (const auto& [attribute, name] : kAttributeTexts) {
    if (!attributes.contains(attribute)) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string_view TCPSessionStatusText(std::uint32_t status) noexcept {
  return status < kSessionTexts.size() ? kSessionTexts[status] : std::string_view{};
}

std::string TCPConversationStatusText(std::uint32_t status, tConversationAttributeSet attributes) {
  std::string text{attributes.contains(caTimeOutOfOrder) ? std::string_view{"Frames out-of-order"}
                                                         : TCPSessionStatusText(status)};
  // A handshake that followed a rejected or repeated SYN says so, out of order or not.
  if (status == 6 || status == 7) {
    const std::string_view base = status == 6 ? "Handshake complete" : "Handshake and Teardown";
    if (attributes.contains(caTCPSYNReset)) {
      text = base;
      text += " after initial SYN reject";
    } else if (attributes.contains(caTCPMultiSYNRetry)) {
      text = base;
      text += " after multi SYN retry";
    }
  }
  for (const auto& [attribute, suffix] : kStatusSuffixes)
    if (attributes.contains(attribute)) text += suffix;
  return text;
}

bool IsFoundInFrames(tMarkerSet markers) noexcept {
  return markers.intersects(tMarkerSet{mFoundByEthernet, mFoundByIPv4, mFoundByIPv6});
}

}  // namespace vvd
