#include "frameprocessors/edit_frame_builder.h"

#include <algorithm>
#include <string>

#include "base/byte_cursor.h"
#include "base/checksums.h"
#include "parser/ip_parsers.h"

namespace vvd {

std::size_t BytesBeforeFCS(const tParseMaster& Master) noexcept {
  const tRawFrame* frame = Master.FrameToParse();
  const std::size_t captured = frame != nullptr ? frame->Bytes().size() : 0;
  if (!Master.HasEthernetFCS() || captured < 4) return captured;
  return captured - 4;
}

std::optional<std::size_t> AnnouncingTypeField(std::span<const tParseEntry> Chain, std::size_t Index,
                                               std::span<const std::uint8_t> Data) noexcept {
  if (Index == 0 || Index >= Chain.size()) return std::nullopt;
  const tParseEntry& before = Chain[Index - 1];
  const tHeaderType code = before.Anchor.HeaderType;
  if (!IsEthernetCode(code) && !IsVLANTagCode(code) && code != htLinuxCooked && code != htLLC) return std::nullopt;
  const std::size_t start = Chain[Index].Anchor.Offset;
  if (before.Parser == nullptr || std::size_t{before.Anchor.Offset} + before.Parser->LayerSize() != start ||
      start < std::size_t{before.Anchor.Offset} + 2 || start > Data.size())
    return std::nullopt;
  const tHeaderType announced = Chain[Index].Anchor.HeaderType;
  ByteCursor cursor(Data);
  cursor.seek(start - 2);
  const std::uint16_t field = cursor.u16be();
  if (!cursor.ok() || announced < 0x0600 || announced > 0xFFFF || field != announced) return std::nullopt;
  return start - 2;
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

std::size_t CheckSequenceStart(std::span<const tParseEntry> Chain) noexcept {
  for (const tParseEntry& entry : Chain)
    if (IsEthernetCode(entry.Anchor.HeaderType)) return entry.Anchor.Offset;
  return 0;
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
                                            std::uint32_t LinkType, std::int64_t FrameIndex,
                                            const tFrameFlags* Flags) {
  const std::span<const std::uint8_t> whole[] = {Bytes};
  return BuildEditedFrame(Old, whole, LinkType, FrameIndex, Flags);
}

std::unique_ptr<tRawFrame> BuildEditedFrame(const tRawFrame& Old, std::span<const std::span<const std::uint8_t>> Pieces,
                                            std::uint32_t LinkType, std::int64_t FrameIndex,
                                            const tFrameFlags* Flags) {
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
  tFileFrameLocation location;
  location.initialize(0, FrameIndex, 0);
  std::unique_ptr<tRawFrame> frame = tRawFrame::CreateJoined(timing, details, location, Pieces, Old.UTCOffset());
  frame->Commentlist() = Old.Commentlist();
  return frame;
}

std::string EditedFrameTooLargeText(const tRawFrame& Frame) {
  return "Error: the edited frame would be longer than " + std::to_string(tRawFrame::kMaxCaptureSize) +
         " bytes, frame #" + std::to_string(Frame.FileFrameID()) + " left unchanged";
}

}  // namespace vvd
