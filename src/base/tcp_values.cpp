/*
 * Converts TCP flags between the header word, the set, names and letters, and fills the
 * window-scale, sequence-key and flow-state values. The flag conversions all walk constant tables:
 * two are indexed by flag ordinal, the third pairs flags with letters in display order. The flow
 * state is started from a direction's first segment, with the expected sequence number coming from
 * NextTCPSequence.
 */
#include "base/tcp_values.h"

#include <array>
#include <charconv>

namespace vvd {

namespace {

// Header bit of each flag, by ordinal.
constexpr std::array<std::uint16_t, kEnumCount<tTCPFlags>> kHeaderBits = {
    0x002, 0x010, 0x001, 0x004, 0x008, 0x020, 0x040, 0x080, 0x100, 0x200, 0x400};

// Indexed by ordinal, so the order must follow tTCPFlags. A missing entry would still compile and
// give an empty name.
constexpr std::array<std::string_view, kEnumCount<tTCPFlags>> kFlagNames = {
    "SYN", "ACK", "FIN", "RST", "PSH", "URG", "ECN", "CWR", "NON", "RS1", "RS2"};

struct FlagLetter {
  tTCPFlags flag;
  char letter;
};

// In the order of the letter positions.
constexpr FlagLetter kLetters[] = {{tcpNON, 'N'}, {tcpCWR, 'C'}, {tcpECN, 'E'}, {tcpURG, 'U'}, {tcpACK, 'A'},
                                   {tcpPSH, 'P'}, {tcpRST, 'R'}, {tcpSYN, 'S'}, {tcpFIN, 'F'}};

}  // namespace

// Header word 0x012 matches 0x002 at ordinal 0 and 0x010 at ordinal 1, giving SYN and ACK.
tTCPFlagSet TCPHeaderFlagsToSet(std::uint16_t headerFlags) noexcept {
  tTCPFlagSet flags;
  for (std::size_t ordinal = 0; ordinal < kHeaderBits.size(); ++ordinal) {
    if ((headerFlags & kHeaderBits[ordinal]) != 0) flags.include(static_cast<tTCPFlags>(ordinal));
  }
  return flags;
}

std::uint16_t TCPFlagSetToHeaderFlags(tTCPFlagSet flags) noexcept {
  std::uint16_t header = 0;
  for (std::size_t ordinal = 0; ordinal < kHeaderBits.size(); ++ordinal) {
    if (flags.contains(static_cast<tTCPFlags>(ordinal))) header = static_cast<std::uint16_t>(header | kHeaderBits[ordinal]);
  }
  return header;
}

std::string_view TCPFlagName(tTCPFlags flag) noexcept {
  // The range check comes first because the ordinal indexes the table unchecked.
  return IsValidEnum(flag) ? kFlagNames[Ordinal(flag)] : std::string_view{};
}

tTCPFlags TextToTCPFlag(std::string_view text) noexcept {
  for (std::size_t ordinal = 0; ordinal < kFlagNames.size(); ++ordinal) {
    if (kFlagNames[ordinal] == text) return static_cast<tTCPFlags>(ordinal);
  }
  return tcpSYN;
}

// Reads back the output of TCPFlagSetToLetters, except RS1 and RS2, as long as the placeholder
// contains none of the nine letters.
tTCPFlagSet TextToTCPFlagSet(std::string_view text) noexcept {
  tTCPFlagSet flags;
  for (const auto& entry : kLetters) {
    if (text.find(entry.letter) != std::string_view::npos) flags.include(entry.flag);
  }
  return flags;
}

// SYN and ACK with placeholder "." give "....A..S.". An empty placeholder leaves just the letters.
std::string TCPFlagSetToLetters(tTCPFlagSet flags, std::string_view placeholder) {
  std::string letters;
  letters.reserve(9 * (placeholder.size() > 1 ? placeholder.size() : 1));
  for (const auto& entry : kLetters) {
    if (flags.contains(entry.flag)) {
      letters += entry.letter;
    } else {
      letters += placeholder;
    }
  }
  return letters;
}

void tTCPScaleFactorOption::initialize(std::int32_t Factor) noexcept {
  ShiftCount = Factor;
  // Clamping keeps the shift defined, while ShiftCount keeps the raw factor: 20 is stored as 20
  // but multiplies by 16,384.
  const std::int32_t shift = Factor < 0 ? 0 : (Factor > 14 ? 14 : Factor);
  Multiplier = std::int32_t{1} << shift;
}

std::string tTCPSequence::DictionaryKey() const {
  // The longest key takes 22 characters (11 for a signed counter, the colon, 10 digits), so
  // neither conversion can run out of room.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, WrapCount);
  *result.ptr++ = ':';
  result = std::to_chars(result.ptr, buffer + sizeof buffer, Value);
  return std::string(buffer, result.ptr);
}

void tTCPFlowState::initialize() {
  InitialSeq.initialize();
  NextExpectedSeq.initialize();
  LowestSeq.initialize();
  HighestSeq.initialize();
  LastSeq.initialize();
  MaxSegmentSize = 0;
  LastWindow = 0;
  WindowMultiplier = -1;
  LastScaledWindow = 0;
  TotalSegmentBytes = 0;
  PacketCount = 0;
  AcknowledgedTo = 0;
  SackRanges.clear();
  BytesInFlight = 0;
  Timestamp.initialize();
  Location = slUnknown;
}

void tTCPFlowState::initialize(tTCPSequence Sequence, std::uint32_t SegmentLen, std::uint32_t WinSize, tTCPFlagSet Flags,
                               std::uint32_t /*PartnerACK*/) noexcept {
  // A SYN at 1000 without data expects 1001 next and starts at 1000; 500 data bytes at 1000 expect
  // 1500 and start at 999.
  NextExpectedSeq = NextTCPSequence(Sequence, SegmentLen, Flags);
  if (Flags.contains(tcpSYN)) {
    InitialSeq = Sequence;
  } else if (Sequence.Value == 0) {
    // One before the first byte seen; the wrap counter is left as it was.
    InitialSeq.Value = 0xFFFFFFFFu;
  } else {
    InitialSeq = Sequence - 1u;
  }
  LowestSeq = Sequence;
  HighestSeq = Sequence;
  LastSeq = Sequence;
  LastWindow = WinSize;
  WindowMultiplier = -1;
  MaxSegmentSize = 0;
  TotalSegmentBytes = SegmentLen;
  BytesInFlight = static_cast<std::int32_t>(SegmentLen);
  PacketCount = 1;
  AcknowledgedTo = 0;
  Timestamp.initialize();
  Location = slUnknown;
}

void tTCPFlowState::initialize(std::uint32_t Sequence, std::uint32_t SegmentLen, std::uint32_t WinSize, tTCPFlagSet Flags,
                               std::uint32_t PartnerACK) noexcept {
  // Building a tTCPSequence selects the other overload; passing the plain number would call this
  // one again without end.
  initialize(tTCPSequence{0, Sequence}, SegmentLen, WinSize, Flags, PartnerACK);
}

}  // namespace vvd
