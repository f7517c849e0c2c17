#include "loader/pcapng_writer.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <limits>
#include <tuple>

#include "base/byte_writer.h"
#include "base/log.h"
#include "loader/pcapng_loader.h"

namespace vvd {

namespace {

constexpr std::size_t Padded(std::size_t size) noexcept { return (size + 3) & ~std::size_t{3}; }
constexpr std::size_t OptionSize(std::size_t valueLength) noexcept { return 4 + Padded(valueLength); }

constexpr std::uint16_t kOptNRBDnsName = 2;
constexpr std::uint16_t kOptNRBDnsIPv4 = 3;
constexpr std::uint16_t kOptNRBDnsIPv6 = 4;

// Options of one block collected before its length is known (header blocks only; the packet
// blocks compute their options in place).
struct OptionList {
  struct Entry {
    std::uint16_t code;
    std::string value;
  };
  std::vector<Entry> entries;
  std::size_t size = 0;

  void add(std::uint16_t code, std::string value) {
    // Values longer than a length field holds are fitted before they come here.
    assert(value.size() <= kMaxOptionValueLength);
    size += OptionSize(value.size());
    entries.push_back({code, std::move(value)});
  }
  // A text, cut to fit with Marker at its end when it is longer than an option holds.
  void addText(std::uint16_t code, std::string_view text, std::string_view marker) {
    add(code, FitText(text, marker).Joined());
  }
  void addBytes(std::uint16_t code, const void* data, std::size_t length) {
    add(code, std::string(static_cast<const char*>(data), length));
  }
};

std::string Number32(std::uint32_t value, bool bigEndian) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFFu);
  }
  return bytes;
}

std::string Number64(std::uint64_t value, bool bigEndian) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) {
    const int shift = bigEndian ? 56 - 8 * i : 8 * i;
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFFu);
  }
  return bytes;
}

// A block time stamp: the high half first, each half in the byte order.
std::string Timestamp64(std::uint64_t value, bool bigEndian) {
  return Number32(static_cast<std::uint32_t>(value >> 32), bigEndian) +
         Number32(static_cast<std::uint32_t>(value & 0xFFFFFFFFu), bigEndian);
}

std::uint32_t BlockLength(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max() - 3)
    throw InvalidArgumentError("Error: block of " + std::to_string(size) +
                               " bytes is too long for a PCAPng file (tPCAPngWriter)");
  return static_cast<std::uint32_t>(size);
}

bool IsZeroBytes(const std::uint8_t* data, std::size_t size) noexcept {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] != 0) return false;
  return true;
}

// UTC seconds and nanoseconds as a block time stamp; times before 1970 give 0, times past what
// 64 bits hold give the largest value.
std::uint64_t UnitsOf(std::int64_t seconds, std::int64_t nanoseconds, std::uint8_t resolution) noexcept {
  if (seconds < 0) return 0;
  if (nanoseconds < 0) nanoseconds = 0;
  if (nanoseconds > 999'999'999) nanoseconds = 999'999'999;
  const auto secs = static_cast<std::uint64_t>(seconds);
  const auto nanos = static_cast<std::uint64_t>(nanoseconds);
  std::uint64_t result = 0;
  if (resolution == 9) {
    if (__builtin_mul_overflow(secs, std::uint64_t{1'000'000'000}, &result) ||
        __builtin_add_overflow(result, nanos, &result))
      return std::numeric_limits<std::uint64_t>::max();
    return result;
  }
  if (__builtin_mul_overflow(secs, std::uint64_t{1'000'000}, &result) ||
      __builtin_add_overflow(result, nanos / 1'000, &result))
    return std::numeric_limits<std::uint64_t>::max();
  return result;
}

// Two link ids compared as two words: the frame loop compares one pair per frame, which the
// byte-wise compare of Guid turns into a library call.
bool SameLinkID(const Guid& a, const Guid& b) noexcept {
  std::uint64_t x[2];
  std::uint64_t y[2];
  std::memcpy(x, a.bytes.data(), sizeof x);
  std::memcpy(y, b.bytes.data(), sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

std::uint8_t WrittenResolution(std::uint8_t resolution) noexcept {
  return resolution == 6 || resolution == 9 ? resolution : 9;
}

}  // namespace

const tDNSServerEntry& tDNSServerList::getEntry(std::int64_t index) const {
  if (index < 1 || index > Count())
    throw RangeError("Error: DNS server index out of bounds: " + std::to_string(index) + " (tDNSServerList.getEntry)");
  return entries_[static_cast<std::size_t>(index - 1)];
}

tPCAPngWriter::tPCAPngWriter(std::string Filename, bool DiscardFramesOnWrite)
    : tTraceWriter(std::move(Filename), DiscardFramesOnWrite) {
  blockOfInterface_.fill(-1);
}

std::int32_t tPCAPngWriter::BlockNumberOfInterface(std::int64_t InterfaceID) const noexcept {
  if (InterfaceID < 0 || InterfaceID > tCaptureInterfaceList::kMaxInterfaceID) return -1;
  return blockOfInterface_[static_cast<std::size_t>(InterfaceID)];
}

// --- primitives ---

void tPCAPngWriter::Put16(std::uint16_t Value) {
  const std::uint8_t bytes[2] = {
      static_cast<std::uint8_t>(priv_WriteBigEndian ? Value >> 8 : Value & 0xFFu),
      static_cast<std::uint8_t>(priv_WriteBigEndian ? Value & 0xFFu : Value >> 8)};
  WriteBytes(bytes, 2);
}

void tPCAPngWriter::Put32(std::uint32_t Value) {
  const std::string bytes = Number32(Value, priv_WriteBigEndian);
  WriteBytes(bytes.data(), 4);
}

void tPCAPngWriter::Put64(std::uint64_t Value) {
  const std::string bytes = Number64(Value, priv_WriteBigEndian);
  WriteBytes(bytes.data(), 8);
}

void tPCAPngWriter::PutOption(std::uint16_t Code, const void* Value, std::size_t Length) {
  Put16(Code);
  Put16(static_cast<std::uint16_t>(Length));
  WriteBytes(Value, Length);
  WriteZeros(Padded(Length) - Length);
}

void tPCAPngWriter::PutTextOption(std::uint16_t Code, const tFittedText& Text) {
  Put16(Code);
  Put16(static_cast<std::uint16_t>(Text.size()));
  WriteBytes(Text.Kept.data(), Text.Kept.size());
  WriteBytes(Text.Marker.data(), Text.Marker.size());
  WriteZeros(Padded(Text.size()) - Text.size());
}

void tPCAPngWriter::PutU32Option(std::uint16_t Code, std::uint32_t Value) {
  const std::string bytes = Number32(Value, priv_WriteBigEndian);
  PutOption(Code, bytes.data(), bytes.size());
}

void tPCAPngWriter::PutU64Option(std::uint16_t Code, std::uint64_t Value) {
  const std::string bytes = Number64(Value, priv_WriteBigEndian);
  PutOption(Code, bytes.data(), bytes.size());
}

void tPCAPngWriter::PutTimestampOption(std::uint16_t Code, std::uint64_t Value) {
  const std::string bytes = Timestamp64(Value, priv_WriteBigEndian);
  PutOption(Code, bytes.data(), bytes.size());
}

void tPCAPngWriter::PutPaddedData(std::span<const std::uint8_t> Data) {
  WriteBytes(Data.data(), Data.size());
  WriteZeros(Padded(Data.size()) - Data.size());
}

namespace {

// Writes a header block of fixed part Fixed and collected options.
template <typename Writer, typename PutFixed>
std::uint32_t WriteHeaderBlock(Writer&& writer, std::uint32_t type, std::size_t fixedSize, const OptionList& options,
                               bool endOfOptions, PutFixed&& putFixed, bool bigEndian) {
  const bool marker = endOfOptions && !options.entries.empty();
  const std::uint32_t length = BlockLength(12 + fixedSize + options.size + (marker ? 4 : 0));
  std::string head = Number32(type, bigEndian) + Number32(length, bigEndian);
  writer.Raw(head.data(), head.size());
  putFixed();
  for (const auto& option : options.entries) {
    std::string header;
    header.push_back(static_cast<char>(bigEndian ? option.code >> 8 : option.code & 0xFF));
    header.push_back(static_cast<char>(bigEndian ? option.code & 0xFF : option.code >> 8));
    const auto size = static_cast<std::uint16_t>(option.value.size());
    header.push_back(static_cast<char>(bigEndian ? size >> 8 : size & 0xFF));
    header.push_back(static_cast<char>(bigEndian ? size & 0xFF : size >> 8));
    writer.Raw(header.data(), header.size());
    writer.Raw(option.value.data(), option.value.size());
    writer.Zeros(Padded(option.value.size()) - option.value.size());
  }
  if (marker) writer.Zeros(4);
  const std::string tail = Number32(length, bigEndian);
  writer.Raw(tail.data(), tail.size());
  return length;
}

}  // namespace

// Gives the header-block template the output of a writer.
template <typename RawFn, typename ZerosFn>
struct OutputOf {
  RawFn raw;
  ZerosFn zeros;
  void Raw(const void* data, std::size_t size) { raw(data, size); }
  void Zeros(std::size_t size) { zeros(size); }
};
template <typename RawFn, typename ZerosFn>
OutputOf(RawFn, ZerosFn) -> OutputOf<RawFn, ZerosFn>;

#define VVD_WRITER_OUTPUT                                                    \
  OutputOf {                                                                  \
    [this](const void* data, std::size_t size) { WriteBytes(data, size); }, \
        [this](std::size_t size) { WriteZeros(size); }                       \
  }

// --- header blocks ---

std::uint32_t tPCAPngWriter::WriteSectionHeaderBlock() {
  OptionList options;
  const std::tuple<std::uint16_t, const std::vector<std::string>*, std::string_view> lists[] = {
      {kOptComment, &priv_HeaderCommentList, kCutCommentMarker},
      {kShbHardware, &priv_HardwareInfoList, kCutTextMarker},
      {kShbOS, &priv_OperatingSystemList, kCutTextMarker},
      {kShbUserAppl, &priv_UserApplicationList, kCutTextMarker}};
  for (const auto& [code, list, marker] : lists)
    for (const auto& line : *list)
      if (!line.empty()) options.addText(code, line, marker);
  return WriteHeaderBlock(VVD_WRITER_OUTPUT, kBlockSectionHeader, 16, options, priv_WriteEndofopt, [&] {
    Put32(kByteOrderMagic);
    Put16(1);
    Put16(0);
    Put64(static_cast<std::uint64_t>(priv_SectionLength));
  }, priv_WriteBigEndian);
}

std::unique_ptr<tCaptureInterface> tPCAPngWriter::InterfaceForBlock(const tCaptureInterface& Entry) {
  auto copy = std::make_unique<tCaptureInterface>(Entry.InterfaceID, Entry.LinkType, Entry.Origin);
  Entry.copyTo(*copy, true);
  copy->Origin = Entry.Origin;
  copy->TimeStampResolution = WrittenResolution(copy->TimeStampResolution);
  if (EventBeforeWriteInterfaceBlock) {
    EventBeforeWriteInterfaceBlock(*copy);
    copy->TimeStampResolution = WrittenResolution(copy->TimeStampResolution);
  }
  const std::int32_t id = copy->InterfaceID;
  if (id < 0 || id > tCaptureInterfaceList::kMaxInterfaceID)
    throw InvalidArgumentError("Error: interface id " + std::to_string(id) +
                               " outside 0..255 (tPCAPngWriter.WriteInterfaceDescriptionBlock)");
  if (blockOfInterface_[static_cast<std::size_t>(id)] >= 0)
    throw InvalidArgumentError("Error: interface id " + std::to_string(id) +
                               " written twice (tPCAPngWriter.WriteInterfaceDescriptionBlock)");
  return copy;
}

std::uint32_t tPCAPngWriter::WriteInterfaceDescriptionBlock(const tCaptureInterface& Entry) {
  std::unique_ptr<tCaptureInterface> copy = InterfaceForBlock(Entry);
  const std::int32_t id = copy->InterfaceID;
  const tCaptureInterface& entry = *copy;
  const bool big = priv_WriteBigEndian;
  OptionList options;
  if (!entry.Name.empty()) options.addText(kIfName, entry.Name, kCutTextMarker);
  if (!entry.Description.empty()) options.addText(kIfDescription, entry.Description, kCutTextMarker);
  for (const auto& address : entry.IPv4Addresses.list) {
    std::string value = Number32(address.ValueAsLong, true) + Number32(address.MaskAsLong(), true);
    options.add(kIfIPv4Addr, std::move(value));
  }
  for (const auto& address : entry.IPv6Addresses.list) {
    const auto bytes = IPv6WordsToBytes(address.ValueAsWordStruct);
    std::string value(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    value.push_back(static_cast<char>(address.MaskBitCount));
    options.add(kIfIPv6Addr, std::move(value));
  }
  if (!IsZeroBytes(entry.MACAddress.RangeBytes.data(), entry.MACAddress.RangeBytes.size()))
    options.addBytes(kIfMACAddr, entry.MACAddress.RangeBytes.data(), entry.MACAddress.RangeBytes.size());
  if (!IsZeroBytes(entry.EUIAddress.RangeBytes.data(), entry.EUIAddress.RangeBytes.size()))
    options.addBytes(kIfEUIAddr, entry.EUIAddress.RangeBytes.data(), entry.EUIAddress.RangeBytes.size());
  if (entry.SpeedBPS != 0) options.add(kIfSpeed, Number64(entry.SpeedBPS, big));
  options.add(kIfTsResol, std::string(1, static_cast<char>(entry.TimeStampResolution)));
  if (entry.TimeZone != 0) options.add(kIfTZone, Number32(entry.TimeZone, big));
  if (entry.CaptureFilter.FilterType != cftUnknown && !entry.CaptureFilter.FilterString.empty()) {
    std::string value(1, entry.CaptureFilter.FilterType == cftLibPCAP ? '\0' : '\1');
    value += FitText(entry.CaptureFilter.FilterString, kCutTextMarker, kMaxOptionValueLength - 1).Joined();
    options.add(kIfFilter, std::move(value));
  }
  if (!entry.OperatingSystem.empty()) options.addText(kIfOS, entry.OperatingSystem, kCutTextMarker);
  if (entry.FCSLength != 0) options.add(kIfFCSLen, std::string(1, static_cast<char>(entry.FCSLength)));
  if (entry.TimestampOffset > 0)
    options.add(kIfTsOffset, Number64(static_cast<std::uint64_t>(entry.TimestampOffset), big));

  const std::uint32_t length = WriteHeaderBlock(VVD_WRITER_OUTPUT, kBlockInterfaceDescription, 8, options, priv_WriteEndofopt, [&] {
    Put16(static_cast<std::uint16_t>(entry.LinkType));
    Put16(0);
    Put32(entry.SnapLength);
  }, big);
  priv_InterfaceList.Add(std::move(copy));
  blockOfInterface_[static_cast<std::size_t>(id)] = interfaceBlocks_++;
  return length;
}

std::uint32_t tPCAPngWriter::WriteNameResolutionBlock() {
  // Records are written like options (type, length, value padded to 4).
  OptionList records;
  for (const auto& entry : priv_IPv4NameResolutionMgr.IPv4NameList) {
    const tFittedText name = FitText(entry.FQDN, kCutNameMarker, kMaxOptionValueLength - 5);
    std::string value = Number32(entry.IPv4Address.ValueAsLong, true);
    value.append(name.Kept).append(name.Marker);
    value.push_back('\0');
    records.add(kNrbRecordIPv4, std::move(value));
  }
  for (const auto& entry : priv_IPv6NameResolutionMgr.IPv6NameList) {
    const tFittedText name = FitText(entry.FQDN, kCutNameMarker, kMaxOptionValueLength - 17);
    const auto bytes = IPv6WordsToBytes(entry.IPv6Address.ValueAsWordStruct);
    std::string value(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    value.append(name.Kept).append(name.Marker);
    value.push_back('\0');
    records.add(kNrbRecordIPv6, std::move(value));
  }
  OptionList options;
  for (std::int32_t i = 1; i <= priv_DNSServerList.Count(); ++i) {
    const tDNSServerEntry& server = priv_DNSServerList.getEntry(i);
    if (!server.IPv4AddressAssigned && !server.IPv6AddressAssigned) continue;
    options.addText(kOptNRBDnsName, server.Name, kCutTextMarker);
    if (server.IPv4AddressAssigned) options.add(kOptNRBDnsIPv4, Number32(server.IPv4Address.ValueAsLong, true));
    if (server.IPv6AddressAssigned) {
      const auto bytes = IPv6WordsToBytes(server.IPv6Address.ValueAsWordStruct);
      options.addBytes(kOptNRBDnsIPv6, bytes.data(), bytes.size());
    }
  }
  // The records and the end record form the fixed part; options follow.
  const bool big = priv_WriteBigEndian;
  return WriteHeaderBlock(VVD_WRITER_OUTPUT, kBlockNameResolution, records.size + 4, options, priv_WriteEndofopt, [&] {
    for (const auto& record : records.entries) {
      Put16(record.code);
      Put16(static_cast<std::uint16_t>(record.value.size()));
      WriteBytes(record.value.data(), record.value.size());
      WriteZeros(Padded(record.value.size()) - record.value.size());
    }
    WriteZeros(4);
  }, big);
}

std::uint32_t tPCAPngWriter::WriteInterfaceStatisticsBlock(const tStatisticsRecord& StatisticsEntry) {
  const std::int32_t block = BlockNumberOfInterface(StatisticsEntry.InterfaceIndex);
  const tCaptureInterface* interface = priv_InterfaceList.getInterfaceByIndex(StatisticsEntry.InterfaceIndex);
  if (block < 0 || interface == nullptr)
    throw InvalidArgumentError("Error: statistics of interface " + std::to_string(StatisticsEntry.InterfaceIndex) +
                               ", which was not written (tPCAPngWriter.WriteInterfaceStatisticsBlock)");
  const std::uint8_t resolution = interface->TimeStampResolution;
  const std::int64_t offset = interface->TimestampOffset > 0 ? interface->TimestampOffset : 0;
  auto stamp = [&](const tTimingDetails& timing) {
    const std::uint64_t value = TimingDetailsToTimestamp(timing, resolution);
    const std::uint64_t units = static_cast<std::uint64_t>(offset) * (resolution == 9 ? 1'000'000'000u : 1'000'000u);
    return value > units ? value - units : 0;
  };
  const bool big = priv_WriteBigEndian;
  OptionList options;
  if (!StatisticsEntry.Comment.empty())
    options.addText(kOptComment, StatisticsEntry.Comment, kCutStatisticsCommentMarker);
  options.add(kIsbStartTime, Timestamp64(stamp(StatisticsEntry.StartTime), big));
  options.add(kIsbEndTime, Timestamp64(stamp(StatisticsEntry.EndTime), big));
  options.add(kIsbIfRecv, Number64(StatisticsEntry.PacketsReceived, big));
  options.add(kIsbIfDrop, Number64(StatisticsEntry.PacketsDropped, big));
  const std::uint64_t reference = stamp(StatisticsEntry.ReferenceTime);
  return WriteHeaderBlock(VVD_WRITER_OUTPUT, kBlockInterfaceStatistics, 12, options, priv_WriteEndofopt, [&] {
    Put32(static_cast<std::uint32_t>(block));
    Put32(static_cast<std::uint32_t>(reference >> 32));
    Put32(static_cast<std::uint32_t>(reference & 0xFFFFFFFFu));
  }, big);
}

// --- times ---

std::uint64_t tPCAPngWriter::TimingDetailsToTimestamp(const tTimingDetails& Timing, std::uint8_t Resolution) noexcept {
  // The date of AbsoluteTime, the time of day from the ticks (as frames take them).
  const std::int64_t day = Timing.AbsoluteTime.seconds >= 0
                               ? Timing.AbsoluteTime.seconds / DateTime::kSecondsPerDay
                               : -((-Timing.AbsoluteTime.seconds + DateTime::kSecondsPerDay - 1) / DateTime::kSecondsPerDay);
  const std::int64_t ticks = Timing.TraceTicks < 0 ? 0 : Timing.TraceTicks;
  const std::int64_t local = day * DateTime::kSecondsPerDay + ticks / 1'000'000;
  const std::int64_t nanoseconds = (ticks % 1'000'000) * 1'000 + Timing.NanoTicks % 1'000;
  const std::int64_t utc =
      local - std::int64_t{TimeZoneHandler.GetUTCOffsetMinutesForLocal(DateTime{local})} * 60;
  return UnitsOf(utc, nanoseconds, WrittenResolution(Resolution));
}

std::uint64_t tPCAPngWriter::FrameTimestamp(const tRawFrame& Frame, std::uint8_t Resolution,
                                            std::int64_t OffsetSeconds) noexcept {
  return UnitsOf(FrameUTCSeconds(Frame) - OffsetSeconds, Frame.Timestamp().nanoseconds, WrittenResolution(Resolution));
}

// --- packet blocks ---

std::uint32_t tPCAPngWriter::WriteEnhancedBlock(const tRawFrame& Frame, std::uint8_t Resolution) {
  const tCaptureInterface* interface = priv_InterfaceList.getInterfaceByIndex(Frame.InterfaceID());
  const std::int32_t block = BlockNumberOfInterface(Frame.InterfaceID());
  const std::int64_t offset = interface != nullptr && interface->TimestampOffset > 0 ? interface->TimestampOffset : 0;
  const std::span<const std::uint8_t> data = Frame.Bytes();

  std::size_t optionBytes = 0;
  bool anyOption = false;
  for (const auto& line : Frame.Commentlist()) {
    if (line.empty()) continue;
    optionBytes += OptionSize(FitText(line, kCutFrameCommentMarker).size());
    anyOption = true;
  }
  if (Frame.FrameFlags().Present) {
    optionBytes += OptionSize(4);
    anyOption = true;
  }
  if (anyOption && priv_WriteEndofopt) optionBytes += 4;
  const std::uint32_t length = BlockLength(32 + Padded(data.size()) + optionBytes);
  const std::uint64_t stamp = FrameTimestamp(Frame, Resolution, offset);

  // The fixed part in one piece, the frame's bytes, and then the padding and (without options)
  // the closing length in one piece: three small writes per frame, not six.
  std::uint8_t head[28];
  ByteWriter fixed{std::span<std::uint8_t>(head)};
  const bool big = priv_WriteBigEndian;
  const auto put = [big](ByteWriter& to, std::uint32_t value) { big ? to.u32be(value) : to.u32le(value); };
  put(fixed, kBlockEnhancedPacket);
  put(fixed, length);
  put(fixed, static_cast<std::uint32_t>(block < 0 ? 0 : block));
  put(fixed, static_cast<std::uint32_t>(stamp >> 32));
  put(fixed, static_cast<std::uint32_t>(stamp & 0xFFFFFFFFu));
  put(fixed, static_cast<std::uint32_t>(data.size()));
  put(fixed, Frame.WireSize());
  WriteBytes(head, sizeof head);
  WriteBytes(data.data(), data.size());
  std::uint8_t tail[8] = {};
  ByteWriter closing{std::span<std::uint8_t>(tail)};
  closing.zeros(Padded(data.size()) - data.size());
  if (anyOption) {
    WriteBytes(tail, closing.position());
    for (const auto& line : Frame.Commentlist())
      if (!line.empty()) PutTextOption(kOptComment, FitText(line, kCutFrameCommentMarker));
    if (Frame.FrameFlags().Present) PutU32Option(kEpbFlags, Frame.FrameFlags().Value);
    if (priv_WriteEndofopt) WriteZeros(4);
    closing.seek(0);
  }
  put(closing, length);
  WriteBytes(tail, closing.position());
  return length;
}

std::uint32_t tPCAPngWriter::WriteBlock(const tRawFrame& Frame, std::uint8_t Resolution) {
  const tCaptureInterface* interface = priv_InterfaceList.getInterfaceByIndex(Frame.InterfaceID());
  const std::int32_t block = BlockNumberOfInterface(Frame.InterfaceID());
  const std::int64_t offset = interface != nullptr && interface->TimestampOffset > 0 ? interface->TimestampOffset : 0;
  const std::span<const std::uint8_t> data = Frame.Bytes();
  std::size_t optionBytes = OptionSize(4);  // the flags option is always written
  for (const auto& line : Frame.Commentlist())
    if (!line.empty()) optionBytes += OptionSize(FitText(line, kCutFrameCommentMarker).size());
  if (priv_WriteEndofopt) optionBytes += 4;
  const std::uint32_t length = BlockLength(32 + Padded(data.size()) + optionBytes);
  const std::uint64_t stamp = FrameTimestamp(Frame, Resolution, offset);
  const std::uint64_t drops = Frame.DropCount() < 0xFFFF ? Frame.DropCount() : 0xFFFE;

  Put32(kBlockPacket);
  Put32(length);
  Put16(static_cast<std::uint16_t>(block < 0 ? 0 : block));
  Put16(static_cast<std::uint16_t>(drops));
  Put32(static_cast<std::uint32_t>(stamp >> 32));
  Put32(static_cast<std::uint32_t>(stamp & 0xFFFFFFFFu));
  Put32(static_cast<std::uint32_t>(data.size()));
  Put32(Frame.WireSize());
  PutPaddedData(data);
  for (const auto& line : Frame.Commentlist())
    if (!line.empty()) PutTextOption(kOptComment, FitText(line, kCutFrameCommentMarker));
  PutU32Option(kEpbFlags, Frame.FrameFlags().Value);
  if (priv_WriteEndofopt) WriteZeros(4);
  Put32(length);
  return length;
}

std::uint32_t tPCAPngWriter::WriteSimpleBlock(const tRawFrame& Frame) {
  const std::span<const std::uint8_t> data = Frame.Bytes();
  const std::uint32_t length = BlockLength(16 + Padded(data.size()));
  Put32(kBlockSimplePacket);
  Put32(length);
  Put32(static_cast<std::uint32_t>(data.size()));
  PutPaddedData(data);
  Put32(length);
  return length;
}

std::uint32_t tPCAPngWriter::WritePacketBlock(const tRawFrame& Frame, const tCaptureInterface& Interface,
                                              std::int32_t /*Block*/) {
  switch (priv_BlockWriteMode) {
    case bwmPacketBlock: return WriteBlock(Frame, Interface.TimeStampResolution);
    case bwmSimplePacketBlock: return WriteSimpleBlock(Frame);
    case bwmEnhancedPacketBlock: break;
  }
  return WriteEnhancedBlock(Frame, Interface.TimeStampResolution);
}

// --- headers ---

void tPCAPngWriter::CopyPCAPngHeaderDetailsFromLoader(tPCAPNGLoader& Loader) {
  const std::pair<tSHBStringType, std::pair<const std::vector<std::string>*, std::vector<std::string>*>> kinds[] = {
      {sstComment, {&Loader.HeaderComments(), &priv_HeaderCommentList}},
      {sstHardware, {&Loader.Hardware(), &priv_HardwareInfoList}},
      {sstOperatingSystem, {&Loader.OperatingSystem(), &priv_OperatingSystemList}},
      {sstApplication, {&Loader.Userapplication(), &priv_UserApplicationList}}};
  for (const auto& [kind, lists] : kinds) {
    const auto& [source, target] = lists;
    if (!source->empty()) {
      for (const auto& line : *source) {
        std::string value = line;
        if (EventCopySHBString) EventCopySHBString(kind, value);
        target->push_back(std::move(value));
      }
    } else if (EventCopySHBString) {
      std::string value;
      EventCopySHBString(kind, value);
      if (!value.empty()) target->push_back(std::move(value));
    }
  }
  WriteSectionHeaderBlock();
  for (std::int64_t id = 0; id <= tCaptureInterfaceList::kMaxInterfaceID; ++id)
    if (const tCaptureInterface* entry = Loader.CaptureInterfaces().getInterfaceByIndex(id))
      WriteInterfaceDescriptionBlock(*entry);
  const auto& ipv4 = Loader.NameResolutionManagerIPv4().IPv4NameList;
  const auto& ipv6 = Loader.NameResolutionManagerIPv6().IPv6NameList;
  if (!ipv4.empty() || !ipv6.empty()) {
    for (const auto& entry : ipv4) priv_IPv4NameResolutionMgr.AddEntry(entry);
    for (const auto& entry : ipv6) priv_IPv6NameResolutionMgr.AddEntry(entry);
    WriteNameResolutionBlock();
  }
}

void tPCAPngWriter::CopyPCAPngStatisticsDetailsFromLoader(const tPCAPNGLoader& Loader) {
  for (std::int64_t id = 0; id <= tCaptureInterfaceList::kMaxInterfaceID; ++id) {
    const tCaptureInterface* entry = Loader.CaptureInterfaces().getInterfaceByIndex(id);
    if (entry == nullptr) continue;
    for (std::int32_t i = 1; i <= entry->InterfaceStatistics.Count(); ++i) {
      tStatisticsRecord record = entry->InterfaceStatistics.getEntry(i);
      record.InterfaceIndex = static_cast<std::uint32_t>(id);
      WriteInterfaceStatisticsBlock(record);
    }
  }
}

void tPCAPngWriter::WriteGenericHeader(std::uint32_t LinkType, std::uint8_t Resolution) {
  WriteSectionHeaderBlock();
  tCaptureInterface generic(0, LinkType, ioAutogenerated);
  generic.TimeStampResolution = Resolution;
  WriteInterfaceDescriptionBlock(generic);
}

void tPCAPngWriter::WriteGenericHeader(const tCaptureInterfaceList& HeaderInterfaceList) {
  WriteSectionHeaderBlock();
  priv_InterfaceList.clear();
  blockOfInterface_.fill(-1);
  interfaceBlocks_ = 0;
  for (std::int64_t id = 0; id <= tCaptureInterfaceList::kMaxInterfaceID; ++id)
    if (const tCaptureInterface* entry = HeaderInterfaceList.getInterfaceByIndex(id))
      WriteInterfaceDescriptionBlock(*entry);
}

void tPCAPngWriter::AdoptGenericHeader(const tCaptureInterfaceList& HeaderInterfaceList, std::int32_t InterfaceCount) {
  priv_InterfaceList.clear();
  blockOfInterface_.fill(-1);
  interfaceBlocks_ = 0;
  for (std::int64_t id = 0; id <= tCaptureInterfaceList::kMaxInterfaceID; ++id) {
    const tCaptureInterface* entry = HeaderInterfaceList.getInterfaceByIndex(id);
    if (entry == nullptr || id >= InterfaceCount) continue;
    std::unique_ptr<tCaptureInterface> copy = InterfaceForBlock(*entry);
    const auto slot = static_cast<std::size_t>(copy->InterfaceID);
    priv_InterfaceList.Add(std::move(copy));
    blockOfInterface_[slot] = interfaceBlocks_++;
  }
}

// --- frames ---

void tPCAPngWriter::RequireInterfaces() {
  if (priv_InterfaceList.Count() != 0) return;
  ClearWriteList();
  log::Fatal("Error: not interfaces defined in writer object on tPCAPngWriter.flush");
  throw EWriterException(MSG_WRITER_INTERFACE_UNDEFINED,
                         "Error: not interfaces defined in writer object on tPCAPngWriter.flush", 0);
}

void tPCAPngWriter::WriteCheckedFrame(const tRawFrame& Frame, std::int64_t N, std::size_t FlushPosition) {
  BeginFrameBytes(N, Frame.FilePosition());
  const tCaptureInterface* interface = priv_InterfaceList.getInterfaceByIndex(Frame.InterfaceID());
  if (interface == nullptr) {
    log::WriteLazy(log::Level::Fatal, [&] {
      const std::string which = FlushPosition == 0 ? std::to_string(N)
                                                   : std::to_string(prot_flushcount) + "/" + std::to_string(FlushPosition);
      return "Error writing frame " + which + " to file \"" + NameInMessages() + "\"";
    });
    throw EWriterException(MSG_WRITER_ERROR_WRITING_FRAME, WriteErrorText(N), N, Frame.FilePosition());
  }
  if (!SameLinkID(Frame.InterfaceLinkID(), interface->PacketLinkID))
    throw EWriterException(MSG_WRITER_LINKID_MISMATCH, "Error: Frame and associated interface link ID mismatch", N,
                           Frame.FilePosition());
  if (EventWriteFrame) EventWriteFrame(N, Frame.FrameSize());
  WritePacketBlock(Frame, *interface, BlockNumberOfInterface(Frame.InterfaceID()));
  EndFrameBytes();
}

void tPCAPngWriter::Flush() {
  log::MethodScope scope("tPCAPngWriter.Flush");
  RequireInterfaces();
  const auto started = std::chrono::steady_clock::now();
  std::size_t done = 0;
  try {
    for (const tRawFrame* frame : prot_WriteFrames) {
      WriteCheckedFrame(*frame, framesWritten_ + static_cast<std::int64_t>(done) + 1, done + 1);
      ++done;
    }
    DrainBuffer();
  } catch (...) {
    framesWritten_ += static_cast<std::int64_t>(done);
    ClearWriteList();
    throw;
  }
  framesWritten_ += static_cast<std::int64_t>(done);
  ++prot_flushcount;
  ClearWriteList();
  prot_FlushDuration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
}

void tPCAPngWriter::FlushAtEnd() {
  if (priv_InterfaceList.Count() == 0 && prot_WriteFrames.empty()) return;
  Flush();
}

void tPCAPngWriter::WriteFrame(const tRawFrame& Frame) {
  if (!prot_WriteFrames.empty()) Flush();
  RequireInterfaces();
  const std::int64_t n = framesWritten_ + 1;
  WriteCheckedFrame(Frame, n, 0);
  NoteFrameTime(Frame);
  framesWritten_ = n;
}

}  // namespace vvd
#undef VVD_WRITER_OUTPUT
