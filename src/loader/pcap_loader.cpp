#include "loader/pcap_loader.h"

#include <cstring>
#include <exception>
#include <string>

#include "base/errors.h"
#include "base/formatting.h"

namespace vvd {

namespace {

constexpr const char* kHeaderLocation = "tPCAPLoader.readTraceFileheader";
// The flag of the header's link-type field that says its top 4 bits give the length of each
// frame's frame check sequence.
constexpr std::uint32_t kFCSLengthPresent = 0x0400'0000;
constexpr const char* kBatchLocation = "tPCAPLoader.readBatchFromDisk";
constexpr const char* kParseLocation = "tPCAPLoader.ParseFrameFromOffset";

constexpr const char* kTooShort = "Error: PCAP file too short (PCAPLoader.readTraceFileheader).";
constexpr const char* kUnknownFormat = "Error: PCAP file format unknown (PCAPLoader.readTraceFileheader).";
constexpr const char* kUnsupportedVersion = "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader).";
constexpr const char* kUnexpectedEnd = "Error: unexpected end of PCAP file (PCAPLoader.readBatchFromDisk).";
constexpr const char* kNotReadForSingle = "Error: PCAP file header not read before load! (PCAPLoader.readSingleFrameByOffset).";

// Kinds of messages that may repeat for every frame of a file.
enum RepeatedKind : int { kFixedCaptureSize = 1, kCutCaptureSize, kSingleReadEnd, kImplausibleWireSize };

struct Variant {
  std::uint32_t magic;
  bool modified;
  bool swapped;
  bool nanoseconds;
  const char* text;
};

constexpr Variant kVariants[] = {
    {0xA1B2C3D4u, false, false, false, "PCAP Format found: Standard"},
    {0xD4C3B2A1u, false, true, false, "PCAP Format found: Standard Byte Swapped"},
    {0xA1B2CD34u, true, false, false, "PCAP Format found: Modified Standard"},
    {0x34CDB2A1u, true, true, false, "PCAP Format found: Modified Byte Swapped"},
    {0xA1B23C4Du, false, false, true, "PCAP Format found: NanoSecond Standard"},
    {0x4D3CB2A1u, false, true, true, "PCAP Format found: NanoSecond Byte Swapped"},
};

}  // namespace

bool tPCAPLoader::HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept {
  ByteCursor cursor(LeadingBytes);
  const std::uint32_t magic = cursor.u32le();
  if (!cursor.ok()) return false;
  for (const auto& variant : kVariants)
    if (variant.magic == magic) return true;
  return false;
}

std::uint32_t tPCAPLoader::MapLinkType(std::uint32_t HeaderLinkType, bool AIXFile) noexcept {
  if (AIXFile) {
    switch (HeaderLinkType) {
      case 6: return 1;
      case 7: return 101;
      case 9: return 6;
      case 15: return 10;
      default: return HeaderLinkType;
    }
  }
  // 12 and 14 are no registered link types: raw IP on the systems that wrote them (12 on
  // most, 14 on OpenBSD), the registry's 101. Every registered type passes through as it is,
  // SLIP (8) and PPP (9) among them, which a PCAPng interface declares with the same numbers.
  return HeaderLinkType == 12 || HeaderLinkType == 14 ? 101 : HeaderLinkType;
}

void tPCAPLoader::readTraceFileheader() {
  auto fail = [this](const char* text, tLoaderStatus status) {
    AddLoaderMessage(msCritical, text, kHeaderLocation);
    RaiseStatus(status);
    throw IOError(text);
  };
  setHeaderRead(false);
  setEOF(false);
  setReadOffset(0);
  walkIndex_ = 0;
  walkOffset_ = 0;

  ByteCursor cursor(SingleReadBytes(0, kFileHeaderSize));
  const std::uint32_t magic = cursor.u32le();
  if (!cursor.ok()) fail(kTooShort, lsIncompleteFile);
  const Variant* variant = nullptr;
  for (const auto& candidate : kVariants)
    if (candidate.magic == magic) variant = &candidate;
  if (!variant) fail(kUnknownFormat, lsWrongHeader);
  boModifiedFileFormat_ = variant->modified;
  boByteSwappedFile_ = variant->swapped;
  boNanosecondFile_ = variant->nanoseconds;
  AddLoaderMessage(msInfo, variant->text, kHeaderLocation);

  const bool big = boByteSwappedFile_;
  wMajorVersion_ = cursor.u16(big);
  wMinorVersion_ = cursor.u16(big);
  cursor.skip(8);  // time-zone offset and significant figures
  lSnapLength_ = cursor.u32(big);
  lNetworkType_ = cursor.u32(big);
  if (!cursor.ok()) fail(kTooShort, lsIncompleteFile);
  if (wMajorVersion_ < 2) fail(kUnsupportedVersion, lsWrongHeader);
  boAIXFile_ = wMajorVersion_ == 2 && wMinorVersion_ == 2;
  // The field's low 16 bits hold the link type; above them a flag says whether the frames end
  // in a frame check sequence of the length in the top 4 bits (in 16-bit words), and the bits
  // between are reserved.
  setLinkType(MapLinkType(lNetworkType_ & 0xFFFFu, boAIXFile_));

  CaptureInterfaces().clear();
  auto generic = std::make_unique<tCaptureInterface>(0, LinkType(), ioFromFile);
  generic->Name = "Unknown";
  generic->Description = "Generic Interface from PCAP File";
  generic->SpeedBPS = 100'000'000;
  // The resolution that holds the records' times exactly, for whoever writes them again.
  generic->TimeStampResolution = boNanosecondFile_ ? 9 : 6;
  if ((lNetworkType_ & kFCSLengthPresent) != 0)
    generic->FCSLength = static_cast<std::uint8_t>((lNetworkType_ >> 28) * 2);
  priv_PacketLinkID_ = generic->PacketLinkID;
  CaptureInterfaces().Add(std::move(generic));

  setReadOffset(kFileHeaderSize);
  if (ReadOffset() >= static_cast<std::uint64_t>(Filesize())) setEOF(true);
  walkIndex_ = 1;
  walkOffset_ = kFileHeaderSize;
  setHeaderRead(true);
}

void tPCAPLoader::ContinueAt(std::uint64_t Offset, std::int64_t FramesRead) {
  if (!HeaderRead()) throw IOError("Error: PCAP file header not read before batch load! (PCAPLoader.readBatchFromDisk).");
  setReadOffset(Offset);
  setTotalFramesRead(FramesRead);
  setEOF(Offset >= static_cast<std::uint64_t>(Filesize()));
  walkIndex_ = FramesRead + 1;
  walkOffset_ = Offset;
}

tLoaderDamage tPCAPLoader::FailureDamage(std::int64_t FrameIndex, std::uint64_t Offset, std::string Detail) {
  tLoaderDamage damage;
  damage.Kind = dkIO;
  damage.FrameIndex = FrameIndex;
  damage.FileOffset = Offset;
  damage.Detail = std::move(Detail);
  return damage;
}

void tPCAPLoader::ReportFrameDamage(std::int64_t FrameIndex, std::uint64_t Offset, tDamageKind Kind,
                                    tDamageEffect Effect, std::uint64_t Claimed, std::uint64_t Found,
                                    std::string Detail) {
  tLoaderDamage damage;
  damage.Kind = Kind;
  damage.Effect = Effect;
  damage.FrameIndex = FrameIndex;
  damage.FileOffset = Offset;
  damage.Claimed = Claimed;
  damage.Found = Found;
  damage.Detail = std::move(Detail);
  ReportDamage(std::move(damage));
}

tPCAPLoader::RecordResult tPCAPLoader::ShortRead(std::int64_t FrameIndex, std::uint64_t Offset,
                                                 std::uint64_t Claimed, const char* What) {
  if (const int error = WindowError(); error != 0) {
    failure_ = std::string("the file cannot be read: ") + std::strerror(error);
    return RecordResult::Failed;
  }
  truncation_ = RecordPastEnd(FrameIndex, Offset, Claimed, What);
  return RecordResult::Truncated;
}

tPCAPLoader::RecordResult tPCAPLoader::ParseRecord(std::int64_t FrameIndex, std::uint64_t& Offset,
                                                   std::unique_ptr<tRawFrame>& Frame, bool Single) {
  const auto size = static_cast<std::uint64_t>(Filesize());
  if (Offset >= size) return RecordResult::End;
  const std::uint64_t headerSize = RecordHeaderSize();
  ByteCursor cursor(FileBytes(Single, Offset, headerSize));
  const bool big = boByteSwappedFile_;
  const std::uint32_t seconds = cursor.u32(big);
  const std::uint32_t fraction = cursor.u32(big);
  std::uint32_t included = cursor.u32(big);
  std::uint32_t original = cursor.u32(big);
  if (boModifiedFileFormat_) cursor.skip(8);  // interface index, protocol, packet type
  if (!cursor.ok()) return ShortRead(FrameIndex, Offset, headerSize, "record header");

  // Files of format 2.3 and before may hold the two lengths in the old order (original first).
  const bool oldOrder = OldFieldOrder(included, original);
  if (oldOrder) std::swap(included, original);
  const std::uint64_t bodyOffset = Offset + headerSize;
  if (size - bodyOffset < included) {
    truncation_ = RecordPastEnd(FrameIndex, Offset, headerSize + std::uint64_t{included}, "record");
    return RecordResult::Truncated;
  }
  // The records ahead are fetched while this one is decoded: the walk would wait for memory
  // at every record header otherwise.
  if (!Single) PrefetchWindowAhead(bodyOffset + included);

  // A record of format 2.3 in the old order is repaired and reported; the older formats' own
  // order is no damage.
  if (oldOrder && included < original && wMinorVersion_ == 3) {
    AddRepeatedLoaderMessage(
        kFixedCaptureSize, msMajor,
        [&] {
          return "Fixing bad Capture size of " + std::to_string(original) + " bytes larger than wire size (" +
                 std::to_string(included) + " bytes) detected for frame #" + std::to_string(FrameIndex);
        },
        kParseLocation, FrameIndex);
    RaiseStatus(lsGeneralWarning);
    ReportFrameDamage(FrameIndex, Offset, dkCorrupt, deFrameKept, original, included,
                      "captured length " + FormatThousands(std::uint64_t{original}) + " above the original length " +
                          FormatThousands(std::uint64_t{included}) + ", read in the old field order of format " +
                          std::to_string(wMajorVersion_) + "." + std::to_string(wMinorVersion_) + " as " +
                          FormatThousands(std::uint64_t{included}) + " captured bytes");
  } else if (included > original || (original > tRawFrame::kMaxCaptureSize && included < original)) {
    // The captured bytes are all there; only the original length cannot be right (0, below the
    // captured length, or above any frame captured today). The frame keeps every byte and the
    // record's original length: a reader drops no byte it has, and reports what it cannot trust.
    AddRepeatedLoaderMessage(
        kImplausibleWireSize, msMajor,
        [&] {
          return "Implausible wire size of " + std::to_string(original) + " bytes for a capture size of " +
                 std::to_string(included) + " bytes detected for frame #" + std::to_string(FrameIndex) +
                 ", frame kept whole";
        },
        kParseLocation, FrameIndex);
    RaiseStatus(lsGeneralWarning);
    ReportFrameDamage(FrameIndex, Offset, dkCorrupt, deFrameKept, original, included,
                      "original length " + FormatThousands(std::uint64_t{original}) + " implausible for " +
                          FormatThousands(std::uint64_t{included}) + " captured bytes");
  }

  std::uint32_t captured = included;
  if (captured > tRawFrame::kMaxCaptureSize) {
    AddRepeatedLoaderMessage(
        kCutCaptureSize, msWarning,
        [&] {
          return "capture size of " + FormatThousands(std::uint64_t{captured}) + " bytes exceeds maximum in frame #" +
                 std::to_string(FrameIndex) + ", cut to " + FormatThousands(std::uint64_t{tRawFrame::kMaxCaptureSize}) +
                 " bytes";
        },
        kParseLocation, FrameIndex);
    RaiseStatus(lsGeneralWarning);
    ReportFrameDamage(FrameIndex, Offset, dkUnsupported, deFrameCut, captured, tRawFrame::kMaxCaptureSize,
                      "captured length " + FormatThousands(std::uint64_t{captured}) + " above the largest frame of " +
                          FormatThousands(std::uint64_t{tRawFrame::kMaxCaptureSize}) + " bytes, cut to that size");
    captured = tRawFrame::kMaxCaptureSize;
  }

  // The part below the second in nanoseconds. A fraction of a second or more is damage: the
  // record gives no certain time, and no reading of its fraction is likelier than another (a
  // counter that ran over, a negative number written unsigned: 4,292,888,543 microseconds is
  // -2,078,753 as a signed one). The frame keeps the one part of its time the record gives
  // intact, its whole second, with no fraction: carried into the seconds, such a fraction would
  // move the frame by up to 71 minutes (2^32 microseconds) among its neighbours, or by 4 seconds
  // in a nanosecond file. The damage is reported with the fraction the record holds.
  std::uint64_t nanoseconds = boNanosecondFile_ ? std::uint64_t{fraction} : std::uint64_t{fraction} * 1'000;
  if (nanoseconds >= 1'000'000'000) {
    ReportFrameDamage(FrameIndex, Offset, dkCorrupt, deFrameKept, fraction, boNanosecondFile_ ? 999'999'999 : 999'999,
                      "fraction of a second of " + FormatThousands(std::uint64_t{fraction}) +
                          (boNanosecondFile_ ? " nanoseconds" : " microseconds") +
                          ", the frame given its record's whole second");
    nanoseconds = 0;
  }
  const std::int64_t utcSeconds = std::int64_t{seconds};
  std::int32_t offsetMinutes = 0;
  const tTimingDetails timing = LocalTiming(utcSeconds, static_cast<std::uint32_t>(nanoseconds), offsetMinutes);

  tWireDetails wire;
  wire.LinkID = priv_PacketLinkID_;
  wire.LinkType = LinkType();
  wire.WireSize = original;
  wire.CaptureSize = captured;
  wire.InterfaceID = 0;
  wire.FrameType = tftPCAP;
  tFileFrameLocation location;
  location.initialize(FileNumber(), FrameIndex, static_cast<std::int64_t>(Offset));

  // Only the bytes the frame keeps are read; the rest of a cut record is stepped over.
  const auto body = FileBytes(Single, bodyOffset, captured);
  if (body.size() != captured) return ShortRead(FrameIndex, Offset, headerSize + std::uint64_t{included}, "record");
  // Batch frames borrow their bytes from the window (a caller that takes one gets a copy, see
  // getRawFrame); single frames have their own.
  Frame = !Single ? tRawFrame::CreateBorrowing(timing, wire, location, body, LendWindowBytes(), offsetMinutes)
                  : tRawFrame::Create(timing, wire, location, body, false, offsetMinutes);
  if (Frame->FrameSize() != captured) {
    failure_ = "no memory for the " + FormatThousands(std::uint64_t{captured}) + " bytes of the frame";
    return RecordResult::Failed;
  }
  Offset = bodyOffset + included;
  return RecordResult::Frame;
}

void tPCAPLoader::readBatchFromDisk() {
  if (!HeaderRead()) throw IOError("Error: PCAP file header not read before batch load! (PCAPLoader.readBatchFromDisk).");
  if (ReadOffset() == 0)
    throw IOError("Error: invalid file offset - PCAP file header not read? (PCAPLoader.readBatchFromDisk).");
  BeginBatch();
  const auto size = static_cast<std::uint64_t>(Filesize());
  while (!isEOF() && !BatchFull()) {
    const std::int64_t index = TotalFramesRead() + 1;
    std::uint64_t offset = ReadOffset();
    std::unique_ptr<tRawFrame> frame;
    RecordResult result;
    try {
      result = ParseRecord(index, offset, frame, false);
    } catch (const std::exception& error) {
      EndBatchFailed("Error while reading frame #" + std::to_string(index) + " from PCAP at offset " +
                         FormatThousands(ReadOffset()) + ": " + error.what(),
                     kBatchLocation, index, FailureDamage(index, ReadOffset(), error.what()));
      break;
    }
    switch (result) {
      case RecordResult::End: setEOF(true); break;
      case RecordResult::Truncated: EndBatchIncomplete(kUnexpectedEnd, kBatchLocation, index, truncation_); break;
      case RecordResult::Failed:
        EndBatchFailed("Error while reading frame #" + std::to_string(index) + " from PCAP at offset " +
                           FormatThousands(ReadOffset()),
                       kBatchLocation, index, FailureDamage(index, ReadOffset(), failure_));
        break;
      case RecordResult::Frame:
        setReadOffset(offset);
        setTotalFramesRead(index);
        addRawFrame(std::move(frame));
        if (offset >= size) setEOF(true);
        break;
    }
  }
  EndBatch();
}

std::unique_ptr<tRawFrame> tPCAPLoader::readSingleFrameFromDisk(std::int64_t FrameIndex) {
  if (!HeaderRead()) throw IOError(kNotReadForSingle);
  if (FrameIndex < 1)
    throw IOError("Error: invalid frame index of " + std::to_string(FrameIndex) +
                  " (PCAPLoader.readSingleFrameFromDisk).");
  const auto size = static_cast<std::uint64_t>(Filesize());
  if (size <= kFileHeaderSize) return nullptr;
  // Walks the records by their lengths, from the last walk's end when that lies before.
  std::int64_t index = 1;
  std::uint64_t offset = kFileHeaderSize;
  if (walkIndex_ >= 1 && walkIndex_ <= FrameIndex) {
    index = walkIndex_;
    offset = walkOffset_;
  }
  const bool big = boByteSwappedFile_;
  const std::uint64_t headerSize = RecordHeaderSize();
  while (index < FrameIndex) {
    if (offset >= size || size - offset < headerSize) return nullptr;
    ByteCursor cursor(SingleReadBytes(offset, headerSize));
    cursor.skip(8);
    const std::uint32_t included = cursor.u32(big);
    const std::uint32_t original = cursor.u32(big);
    if (!cursor.ok()) return nullptr;
    const std::uint64_t stored = StoredLength(included, original);
    if (size - offset - headerSize < stored) return nullptr;
    offset += headerSize + stored;
    ++index;
  }
  walkIndex_ = index;
  walkOffset_ = offset;
  // No whole record header left: the file ends before that frame.
  if (offset >= size || size - offset < RecordHeaderSize()) return nullptr;
  return readSingleFrameByOffset(static_cast<std::int64_t>(offset), FrameIndex);
}

std::unique_ptr<tRawFrame> tPCAPLoader::readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) {
  if (!HeaderRead()) throw IOError(kNotReadForSingle);
  const auto size = static_cast<std::uint64_t>(Filesize());
  if (FileOffset < 0 || static_cast<std::uint64_t>(FileOffset) >= size ||
      size - static_cast<std::uint64_t>(FileOffset) < RecordHeaderSize())
    throw IOError(kUnexpectedEnd);
  auto offset = static_cast<std::uint64_t>(FileOffset);
  std::unique_ptr<tRawFrame> frame;
  const RecordResult result = ParseRecord(FrameIndex, offset, frame, true);
  if (result == RecordResult::Frame) return frame;
  if (result == RecordResult::Truncated) {
    AddRepeatedLoaderMessage(kSingleReadEnd, msMajor, [] { return std::string(kUnexpectedEnd); },
                             "tPCAPLoader.readSingleFrameByOffset", FrameIndex);
    RaiseStatus(lsIncompleteFile);
    ReportDamage(truncation_);
  } else if (result == RecordResult::Failed) {
    ReportDamage(FailureDamage(FrameIndex, static_cast<std::uint64_t>(FileOffset), failure_));
  }
  return nullptr;
}

}  // namespace vvd
