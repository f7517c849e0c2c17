#include "frameprocessors/edit_frame_builder.h"

#include <algorithm>
#include <string>

#include "base/byte_cursor.h"
#include "base/checksums.h"
#include "parser/ip_parsers.h"

namespace vvd {

std::optional<std::size_t> CheckedFrameStart(const tParseMaster& Master) noexcept {
  const tRawFrame* frame = Master.FrameToParse();
  if (frame == nullptr) return std::nullopt;
  const std::span<const tParseEntry> chain = Master.ParseChain();
  if (frame->LinkType() == 1) return 0;
  if (frame->LinkType() == 127 && !chain.empty() && chain.front().Anchor.HeaderType == htRadiotap)
    return chain.front().Parser->NextAnchor().Offset;
  for (const tParseEntry& entry : chain)
    if (IsEthernetCode(entry.Anchor.HeaderType)) return entry.Anchor.Offset;
  return std::nullopt;
}

bool HasEditedFCS(const tParseMaster& Master) noexcept {
  return Master.HasEthernetFCS() && CheckedFrameStart(Master).has_value();
}

std::size_t BytesBeforeFCS(const tParseMaster& Master) noexcept {
  const tRawFrame* frame = Master.FrameToParse();
  const std::size_t captured = frame != nullptr ? frame->Bytes().size() : 0;
  if (!HasEditedFCS(Master) || captured < 4) return captured;
  return captured - 4;
}

namespace {

tTypeField FieldOf(const tEditLinkHeader& Header) noexcept {
  tTypeField field{Header.FieldOffset, Header.FieldSize, Header.Next.Offset, Header.Kind, Header.BigEndian, {}};
  if (Header.LengthOffset) field.LengthOffset = *Header.LengthOffset;
  return field;
}

// The PPP protocol field of the PPPoE session header at Offset when it names Announced.
std::optional<tTypeField> PPPoEFieldNaming(std::span<const std::uint8_t> Data, std::uint32_t Offset,
                                           const tProtocolAnchor& Announced) noexcept {
  const tEditLinkHeader session = EditPPPoESession(Data, Offset);
  if (session.Kind == tLinkTypeFieldKind::None || session.Next != Announced) return std::nullopt;
  return FieldOf(session);
}

}  // namespace

std::optional<tTypeField> AnnouncingTypeField(const tParseMaster& Master, std::size_t Index) noexcept {
  const std::span<const tParseEntry> chain = Master.ParseChain();
  const tRawFrame* frame = Master.FrameToParse();
  if (frame == nullptr || Index >= chain.size()) return std::nullopt;
  const std::span<const std::uint8_t> data = frame->Bytes();
  const tProtocolAnchor& announced = chain[Index].Anchor;
  if (Index == 0) {
    // The link header the edit's parse read names the first entry, or a PPPoE session it names
    // does.
    const tEditLinkHeader link = EditLinkHeader(frame->LinkType(), data);
    if (link.Kind == tLinkTypeFieldKind::None) return std::nullopt;
    if (link.Next == announced) return FieldOf(link);
    if (link.Next.HeaderType == kEtherTypePPPoESession) return PPPoEFieldNaming(data, link.Next.Offset, announced);
    return std::nullopt;
  }
  const tParseEntry& before = chain[Index - 1];
  const tHeaderType code = before.Anchor.HeaderType;
  if (!IsEthernetCode(code) && !IsVLANTagCode(code) && code != htLinuxCooked && code != htLLC) return std::nullopt;
  if (before.Parser == nullptr) return std::nullopt;
  const std::size_t end = std::size_t{before.Anchor.Offset} + before.Parser->LayerSize();
  if (end < std::size_t{before.Anchor.Offset} + 2 || end > data.size() || end > announced.Offset) return std::nullopt;
  ByteCursor cursor(data);
  cursor.seek(end - 2);
  const std::uint16_t field = cursor.u16be();
  if (!cursor.ok()) return std::nullopt;
  // The header's ether type names a PPPoE session, whose PPP protocol names the entry.
  if (end != announced.Offset)
    return field == kEtherTypePPPoESession ? PPPoEFieldNaming(data, static_cast<std::uint32_t>(end), announced)
                                           : std::nullopt;
  if (announced.HeaderType < 0x0600 || announced.HeaderType > 0xFFFF || field != announced.HeaderType)
    return std::nullopt;
  return tTypeField{end - 2, 2, end, tLinkTypeFieldKind::EtherType, true, {}};
}

tNaming AppendHeadersNaming(std::vector<std::uint8_t>& Bytes, std::span<const std::uint8_t> Data,
                            const tTypeField& Field, std::uint16_t EtherType, std::size_t Removed) {
  if (Field.Offset + Field.Size > Field.HeaderEnd || Field.HeaderEnd > Data.size()) return tNaming::CannotName;
  std::uint32_t value = 0;
  switch (Field.Kind) {
    case tLinkTypeFieldKind::None: return tNaming::CannotName;
    case tLinkTypeFieldKind::EtherType: value = EtherType; break;
    case tLinkTypeFieldKind::PPPProtocol:
      switch (EtherType) {
        case 0x0800: value = kPPPIPv4; break;
        case 0x86DD: value = kPPPIPv6; break;
        case 0x8847: value = kPPPMPLSUnicast; break;
        case 0x8848: value = kPPPMPLSMulticast; break;
        default: return tNaming::CannotName;
      }
      if (Field.Size == 1 && value > 0xFF) return tNaming::CannotName;
      break;
    case tLinkTypeFieldKind::AddressFamily: {
      ByteCursor cursor(Data.subspan(Field.Offset, Field.Size));
      const std::uint32_t now = cursor.u32(Field.BigEndian);
      if (!cursor.ok()) return tNaming::CannotName;
      if (EtherType == 0x0800)
        value = kAddressFamilyIPv4;
      else if (EtherType == 0x86DD && IsIPv6AddressFamily(now))
        value = now;
      else
        return tNaming::CannotName;
      break;
    }
  }
  // The length counts the bytes from its end through the header's end, and the bytes cut out
  // after it: it then counts as many fewer, exactly.
  std::uint16_t length = 0;
  if (Field.LengthOffset) {
    const std::size_t at = *Field.LengthOffset;
    ByteCursor cursor(Data);
    cursor.seek(at);
    const std::uint16_t counted = cursor.u16be();
    if (!cursor.ok() || at + 2 > Field.Offset) return tNaming::CannotName;
    const std::size_t header = Field.HeaderEnd - (at + 2);
    if (counted < header || counted - header < Removed) return tNaming::LengthTooSmall;
    length = static_cast<std::uint16_t>(counted - Removed);
  }
  const std::size_t start = Bytes.size();
  Bytes.insert(Bytes.end(), Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Field.Offset));
  for (std::size_t i = 0; i < Field.Size; ++i) {
    const std::size_t shift = 8 * (Field.BigEndian ? Field.Size - 1 - i : i);
    Bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  Bytes.insert(Bytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(Field.Offset + Field.Size),
               Data.begin() + static_cast<std::ptrdiff_t>(Field.HeaderEnd));
  if (Field.LengthOffset) {
    Bytes[start + *Field.LengthOffset] = static_cast<std::uint8_t>(length >> 8);
    Bytes[start + *Field.LengthOffset + 1] = static_cast<std::uint8_t>(length & 0xFF);
  }
  return tNaming::Named;
}

std::optional<std::size_t> IPLayerBefore(std::span<const tParseEntry> Chain, std::size_t Index) noexcept {
  for (std::size_t i = std::min(Index, Chain.size()); i > 0; --i)
    if (IsIPv4Code(Chain[i - 1].Anchor.HeaderType) || IsIPv6Code(Chain[i - 1].Anchor.HeaderType)) return i - 1;
  return std::nullopt;
}

bool InsideIPTunnel(std::span<const tParseEntry> Chain, std::size_t Index) noexcept {
  for (std::size_t i = 0; i < Index && i < Chain.size(); ++i)
    if (IsIPv4Code(Chain[i].Anchor.HeaderType) || IsIPv6Code(Chain[i].Anchor.HeaderType)) return true;
  return false;
}

bool FragmentBefore(std::span<const tParseEntry> Chain, std::size_t Index) noexcept {
  for (std::size_t i = 0; i < Index && i < Chain.size(); ++i) {
    const tParseEntry& entry = Chain[i];
    if (entry.Anchor.HeaderType == htIPv6Fragment) return true;
    if (IsIPv4Code(entry.Anchor.HeaderType) && entry.Parser != nullptr) {
      const auto& ip = ParserAs<pkIPv4>(*entry.Parser);
      if (ip.Flags().contains(ipfMoreFragments) || ip.Offset() != 0) return true;
    }
  }
  return false;
}

bool EndsInRightCheckSequence(std::span<const std::uint8_t> Data, std::size_t From) noexcept {
  if (Data.size() < From + 4 + 14) return false;
  ByteCursor cursor(Data);
  cursor.seek(Data.size() - 4);
  const std::uint32_t sequence = cursor.u32le();
  return cursor.ok() && sequence == CalcCRC32(Data.subspan(From, Data.size() - 4 - From));
}

void AppendEtherType(std::vector<std::uint8_t>& Bytes, std::uint16_t EtherType) {
  Bytes.push_back(static_cast<std::uint8_t>(EtherType >> 8));
  Bytes.push_back(static_cast<std::uint8_t>(EtherType & 0xFF));
}

void AppendFrameCheckSequence(std::vector<std::uint8_t>& Bytes, std::size_t From, bool KeepWrong) {
  From = std::min(From, Bytes.size());
  std::uint32_t crc = CalcCRC32(std::span<const std::uint8_t>(Bytes).subspan(From));
  if (KeepWrong) crc += 1;
  // On the wire the sequence goes least significant byte first.
  for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::uint8_t> Bytes,
                                            std::uint32_t LinkType, const tFrameFlags* Flags) {
  const std::span<const std::uint8_t> whole[] = {Bytes};
  return BuildEditedFrame(Old, whole, LinkType, Flags);
}

std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::span<const std::uint8_t>> Pieces,
                                            std::uint32_t LinkType, const tFrameFlags* Flags) {
  std::size_t length = 0;
  for (const auto piece : Pieces) length += piece.size();
  if (length > tRawFrame::kMaxCaptureSize) return nullptr;
  // The same time stamp: the day of the time stamp and the time of day in ticks.
  const tFrameTimeStamp& stamp = Old.Timestamp();
  const std::int64_t seconds = stamp.datetime.seconds;
  const std::int64_t dayStart = (seconds >= 0 ? seconds / DateTime::kSecondsPerDay
                                              : (seconds - DateTime::kSecondsPerDay + 1) / DateTime::kSecondsPerDay) *
                                DateTime::kSecondsPerDay;
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{dayStart};
  timing.TraceTicks = (seconds - dayStart) * 1'000'000 + stamp.nanoseconds / 1'000;
  timing.NanoTicks = static_cast<std::uint16_t>(stamp.nanoseconds % 1'000);

  const std::int64_t newLength = static_cast<std::int64_t>(length);
  const std::int64_t removed = std::int64_t{Old.FrameSize()} - newLength;
  const std::int64_t wire = std::clamp<std::int64_t>(std::int64_t{Old.WireSize()} - removed, newLength, UINT32_MAX);
  tWireDetails details;
  details.LinkType = LinkType;
  details.WireSize = static_cast<std::uint32_t>(wire);
  details.CaptureSize = static_cast<std::uint32_t>(newLength);
  details.InterfaceID = Old.InterfaceID();
  details.Dropped = Old.DropCount();
  details.FrameFlags = Flags != nullptr ? *Flags : Old.FrameFlags();
  details.FrameType = Old.FrameFileType();
  std::unique_ptr<tRawFrame> frame = tRawFrame::CreateJoined(timing, details, Old.FilePosition(), Pieces, Old.UTCOffset());
  frame->Commentlist() = Old.Commentlist();
  return frame;
}

std::string EditedFrameTooLargeText(const tRawFrame& Frame) {
  return "Error: the edited frame would be longer than " + std::to_string(tRawFrame::kMaxCaptureSize) +
         " bytes, frame #" + std::to_string(Frame.FileFrameID()) + " left unchanged";
}

}  // namespace vvd
