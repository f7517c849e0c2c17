/*
 * Implements the record methods that do more than a one-liner: packing and unpacking the
 * packet-flags word, comparing frame locations, tracking frame sizes, and turning EUI-64 and GUID
 * values into text and back. The flag getters and setters work on one 32-bit word, and both
 * error-flag methods share a single table of bits. The two text readers build their result in a
 * local and store it only after the whole input has been accepted, so a failed read leaves the
 * target as it was.
 */
#include "base/base_records.h"

#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"

namespace vvd {

namespace {

// The error members and their bits in the flags word.
struct ErrorBit {
  tErrorFlagsType member;
  unsigned bit;
};
// Read by both GetErrorFlags and SetErrorFlags, so a changed row affects both directions alike. A
// member without a row is ignored when set and is not reported when read.
constexpr ErrorBit kErrorBits[] = {
    {efBadCRC, 24},      {efPacketTooLong, 25},          {efPacketTooShort, 26}, {efWrongInterframeGap, 27},
    {efAlignment, 28},   {efBadStartFrameDelimiter, 29}, {efBadPreamble, 30},    {efSymbolError, 31},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// tFrameFlags

tPacketDirection tFrameFlags::GetPacketDirection() const noexcept {
  switch (Value & 0x03u) {
    case 1: return pdInbound;
    case 2: return pdOutbound;
    default: return pdUnknown;
  }
}

tPacketReceptionType tFrameFlags::GetReceptionType() const noexcept {
  // With Value 0x09 (binary 01001) the low two bits give 1, inbound, and the shift leaves 2,
  // multicast.
  switch ((Value >> 2) & 0x07u) {
    case 1: return prtUnicast;
    case 2: return prtMulticast;
    case 3: return prtBroadcast;
    case 4: return prtPromiscuous;
    default: return prtNotSpecified;
  }
}

tErrorFlagsSet tFrameFlags::GetErrorFlags() const noexcept {
  tErrorFlagsSet result;
  for (const auto& entry : kErrorBits)
    if ((Value >> entry.bit) & 1u) result.include(entry.member);
  return result;
}

void tFrameFlags::SetPacketDirection(tPacketDirection Direction) noexcept {
  // The old direction must go first: OR-ing inbound (1) onto outbound (2) would give 3, which
  // reads back as unknown. For pdUnknown the bits stay 0, yet the word still counts as present.
  Value &= ~std::uint32_t{0x03};
  if (Direction == pdInbound) Value |= 1u;
  if (Direction == pdOutbound) Value |= 2u;
  Present = true;
}

void tFrameFlags::SetErrorFlags(tErrorFlagsSet FlagSet) noexcept {
  for (const auto& entry : kErrorBits)
    if (FlagSet.contains(entry.member)) Value |= std::uint32_t{1} << entry.bit;
  Present = true;
}

// ---------------------------------------------------------------------------------------------
// tWireDetails

void tWireDetails::initialize() noexcept {
  // Saved before the whole record is overwritten with defaults, then put back.
  const Guid linkID = LinkID;
  *this = tWireDetails{};
  LinkID = linkID;
}

// ---------------------------------------------------------------------------------------------
// tFileFrameLocation

void tFileFrameLocation::UpdateIfLower(std::int32_t NewFileIndex, std::int64_t NewFrameIndex,
                                       std::int64_t NewFileOffset) noexcept {
  // A lower file index wins whatever the frame index: 1:900 replaces 2:5. A fresh location is 0:0,
  // which no non-negative location undercuts, so a search for the minimum has to start from a real
  // location.
  if (NewFileIndex < FileIndex) {
    initialize(NewFileIndex, NewFrameIndex, NewFileOffset);
  } else if (NewFileIndex == FileIndex && NewFrameIndex < FileFrameIndex) {
    FileFrameIndex = NewFrameIndex;
    FileOffset = NewFileOffset;
  }
}

void tFileFrameLocation::UpdateIfHigher(std::int32_t NewFileIndex, std::int64_t NewFrameIndex,
                                        std::int64_t NewFileOffset) noexcept {
  if (NewFileIndex > FileIndex) {
    initialize(NewFileIndex, NewFrameIndex, NewFileOffset);
  } else if (NewFileIndex == FileIndex && NewFrameIndex > FileFrameIndex) {
    FileFrameIndex = NewFrameIndex;
    FileOffset = NewFileOffset;
  }
}

// Also serves as DictionaryKey. The offset is part of the text but not of operator==, so two equal
// locations can have different keys.
std::string tFileFrameLocation::toString() const {
  std::string out = std::to_string(FileIndex);
  out += ':';
  out += std::to_string(FileFrameIndex);
  out += ':';
  out += std::to_string(FileOffset);
  return out;
}

// ---------------------------------------------------------------------------------------------
// tGeneralTraceStats

void tGeneralTraceStats::UpdateFrameSizes(std::int32_t FrameSize, bool FirstFrame) noexcept {
  // Overwrites both limits, so passing true again discards the range gathered so far.
  if (FirstFrame) {
    MinFrameSize = FrameSize;
    MaxFrameSize = FrameSize;
    return;
  }
  if (FrameSize < MinFrameSize) MinFrameSize = FrameSize;
  if (FrameSize > MaxFrameSize) MaxFrameSize = FrameSize;
}

// ---------------------------------------------------------------------------------------------
// tEUIAddress

std::string tEUIAddress::asString(std::string_view Separator) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Sixteen digits and the seven gaps between eight bytes.
  out.reserve(16 + 7 * Separator.size());
  for (std::size_t i = 0; i < RangeBytes.size(); ++i) {
    if (i > 0) out.append(Separator);
    out += kDigits[RangeBytes[i] >> 4];
    out += kDigits[RangeBytes[i] & 0x0F];
  }
  return out;
}

void tEUIAddress::setfromString(std::string_view Address, std::string_view separator) {
  tEUIBytes bytes{};
  for (int field = 1; field <= 8; ++field) {
    const std::string text = GetDelimitedField(Address, separator, field);
    std::uint64_t value = 0;
    if (!TryTextToUInt64(text, value))
      throw ConversionError("Error: \"" + text + "\" is not a valid number (tEUIAddress.setfromString)");
    // Larger numbers are cut, not rejected: 300 (0x12C) is stored as 0x2C.
    bytes[static_cast<std::size_t>(field - 1)] = static_cast<std::uint8_t>(value & 0xFFu);
  }
  RangeBytes = bytes;
}

// ---------------------------------------------------------------------------------------------
// Guid texts

namespace {

// Where the dashes of a GUID text stand, counted from the opening brace.
constexpr bool IsGuidDash(std::size_t position) noexcept {
  // Eight digits after the brace fill 1 to 8, so the first dash is at 9; groups of four put the
  // others at 14, 19 and 24.
  return position == 9 || position == 14 || position == 19 || position == 24;
}
// 32 digits, 4 dashes and 2 braces.
constexpr std::size_t kGuidTextLength = 38;

int GuidHexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string GuidToText(const Guid& value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(kGuidTextLength);
  text += '{';
  std::size_t byte = 0;
  for (std::size_t position = 1; position + 1 < kGuidTextLength; ++position) {
    if (IsGuidDash(position)) {
      text += '-';
      continue;
    }
    text += kDigits[value.bytes[byte] >> 4];
    text += kDigits[value.bytes[byte] & 0x0F];
    ++byte;
    // A byte takes two positions; the loop's own increment covers the second.
    ++position;
  }
  text += '}';
  return text;
}

bool TextToGuid(std::string_view text, Guid& value) noexcept {
  // The length is tested first, which keeps front(), back() and every index below within the text.
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return false;
  Guid result;
  std::size_t byte = 0;
  for (std::size_t position = 1; position + 1 < kGuidTextLength; ++position) {
    if (IsGuidDash(position)) {
      if (text[position] != '-') return false;
      continue;
    }
    const int high = GuidHexValue(text[position]);
    const int low = GuidHexValue(text[position + 1]);
    // A dash or brace in a digit's place ends up here too, as GuidHexValue returns -1 for it.
    if (high < 0 || low < 0) return false;
    result.bytes[byte++] = static_cast<std::uint8_t>((high << 4) | low);
    ++position;
  }
  value = result;
  return true;
}

}  // namespace vvd
