/*
 * Turns ENC capture files into raw frames. The header pass checks signature and version record,
 * then fixes the link type, tick length, start date and first record offset that later reads
 * depend on, so it has to succeed first. Batch reading and both single-frame reads classify the
 * record at an offset with LookAt and pass frame records to ParseFrameFromOffset. Batches go on
 * from the shared read offset, while reads by index keep a walk position of their own, so the two
 * do not disturb each other's place in the file.
 */
#include "loader/sniffer_enc_loader.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/formatting.h"

namespace vvd {

namespace {

constexpr const char* kHeaderLocation = "tENCLoader.readTraceFileheader";
constexpr const char* kBatchLocation = "tENCLoader.readBatchFromDisk";
constexpr const char* kParseLocation = "tENCLoader.ParseFrameFromOffset";
constexpr const char* kSingleLocation = "tENCLoader.readSingleFrameFromDisk";

constexpr const char* kTooShort = "Error: ENC file too short (traceloader).";
constexpr const char* kNotENC = "Error: Not an ENC file (ENCLoader.readTraceFileheader).";
constexpr const char* kNotVersion = "Error: first record is not a version record (ENCLoader.readTraceFileheader).";
constexpr const char* kShortVersion = "Error: version record of ENC file too short (ENCLoader.readTraceFileheader).";
constexpr const char* kLinkType = "Error: capture file link type not supported (ENCLoader.readTraceFileheader).";
constexpr const char* kCompressed =
    "Error: cannot read ENC file containing compressed data (ENCLoader.readTraceFileheader).";
constexpr const char* kTimeUnit = "Error: Unknown timeunit encountered (ENCLoader.readTraceFileheader).";
constexpr const char* kNotRead = "Error: invalid file offset - file header not read? (ENCLoader.readbatchfromdisk).";
constexpr const char* kBatchEnd = "Error: unexpected end of file (ENCLoader.readbatchfromdisk).";
constexpr const char* kSingleEnd = "Error: unexpected end of file (ENCLoader.readSingleFrame).";
constexpr const char* kOffsetEnd = "Error: unexpected end of file (ENCLoader.readSingleFrameByOffset).";

// The header pass compares all 17 bytes, including the closing 0x1A; HasSignature compares just
// the first kDetectedSignatureSize of them.
constexpr std::uint8_t kSignature[17] = {'T', 'R', 'S', 'N', 'I', 'F', 'F', ' ', 'd', 'a', 't', 'a',
                                         ' ', ' ',  ' ', ' ', 0x1A};

// Record types as LookAt sorts them: the end record stops reading, the skipped type is stepped
// over and counted, and types not listed here count as unknown. The version type is expected
// directly after the signature.
constexpr std::uint16_t kVersionRecord = 1;
constexpr std::uint16_t kEndRecord = 3;
constexpr std::uint16_t kFrameRecord = 4;
constexpr std::uint16_t kSkippedRecord = 7;

constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;

// Kinds of messages that may repeat for every frame of a file.
enum RepeatedKind : int { kTrueLengthBelowCaptured = 1, kSingleReadProblem };

// Translates the version record's network byte into the loader's link type. Codes without a
// mapping give 0, which the header pass refuses along with each result other than 1 and 6, so in
// effect network bytes 0 and 1 are accepted.
std::uint32_t MapNetwork(std::uint8_t Network) {
  switch (Network) {
    case 0: return 6;
    case 1: return 1;
    case 2: return 7;
    case 9: return 10;
    case 10: return 100;
    default: return 0;
  }
}

// Picoseconds a tick (a tick of unit 1 is 838.096 nanoseconds); nullopt for unknown units.
std::optional<std::uint64_t> MapTimeUnit(std::uint8_t Unit) {
  constexpr std::uint64_t units[] = {15'000'000, 838'096, 15'000'000, 500'000, 2'000'000, 1'000'000, 100'000};
  // The table is indexed by the unit byte itself, so this bound has to come before the lookup:
  // units 0 to 6 have an entry, 7 and above give nullopt and end the header pass.
  if (Unit >= std::size(units)) return std::nullopt;
  return units[Unit];
}

// Link-layer errors of a frame record's status byte.
tErrorFlagsSet StatusErrors(std::uint8_t Status) {
  // The status byte is matched as a whole, not bit by bit: 136 has a case of its own, while a
  // value such as 130 sets no error flag even though 128 does.
  switch (Status) {
    case 2: return {efCollision};
    case 8:
    case 136: return {efPacketTooShort};
    case 16: return {efPacketTooLong};
    case 32: return {efUnknown};
    case 64: return {efAlignment};
    case 128:
    case 132: return {efBadCRC};
    case 144: return {efBadPreamble};
    default: return {};
  }
}

}  // namespace

bool tENCLoader::HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept {
  return LeadingBytes.size() >= kDetectedSignatureSize &&
         std::equal(kSignature, kSignature + kDetectedSignatureSize, LeadingBytes.begin());
}

// Reports the message and raises the status before throwing, so both are recorded even when the
// caller handles the exception. The header pass relies on it not returning: the code after each
// call assumes the check held.
void tENCLoader::FailHeader(const std::string& Text, tLoaderStatus Status) {
  AddLoaderMessage(msCritical, Text, kHeaderLocation);
  RaiseStatus(Status);
  throw IOError(Text);
}

void tENCLoader::readTraceFileheader() {
  // Cleared before anything is checked, so a header pass that fails leaves the loader marked as
  // unread and later reads throw kNotRead. The other resets drop what an earlier pass may have
  // left behind.
  setHeaderRead(false);
  setEOF(false);
  setReadOffset(0);
  tickPicoseconds_ = kDefaultTickPicoseconds;
  setFrameSlicing(false);
  CaptureInterfaces().clear();
  walkIndex_ = 0;
  walkOffset_ = 0;

  const auto file = SingleReadBytes(0, kSignatureSize + kRecordHeaderSize);
  // An empty result alone does not tell a failed read from an empty file; the window error decides
  // between a read failure and a file that is too short.
  if (file.empty() && WindowError() != 0) FailHeader("Error: " + WindowErrorText() + " (" + kHeaderLocation + ").", lsReadFailed);
  if (file.size() < kSignatureSize) FailHeader(kTooShort, lsIncompleteFile);
  // The size check above has to come first, because std::equal takes as many bytes from the file
  // as the signature has.
  if (!std::equal(std::begin(kSignature), std::end(kSignature), file.begin())) FailHeader(kNotENC, lsWrongHeader);

  ByteCursor cursor(file);
  cursor.seek(kSignatureSize);
  const std::uint16_t type = cursor.u16le();
  const std::uint16_t length = cursor.u16le();
  cursor.skip(2);
  if (!cursor.ok()) FailHeader(kTooShort, lsIncompleteFile);
  if (type != kVersionRecord) FailHeader(kNotVersion, lsWrongHeader);
  // The length is checked against the fixed fields before they are decoded. A longer version
  // record is accepted; its extra bytes are read here but not used.
  if (length < kVersionDataSize) FailHeader(kShortVersion, lsWrongHeader);
  const std::uint64_t versionOffset = kSignatureSize + kRecordHeaderSize;
  const auto versionBytes = SingleReadBytes(versionOffset, length);
  if (versionBytes.size() < length) FailHeader(kTooShort, lsIncompleteFile);
  ByteCursor version(versionBytes);

  version.skip(4);  // major and minor version
  const std::uint16_t dosTime = version.u16le();
  const std::uint16_t dosDate = version.u16le();
  version.skip(1);  // type
  const std::uint8_t network = version.u8();
  version.skip(1);  // format
  const std::uint8_t timeUnit = version.u8();
  const std::uint8_t compressionVersion = version.u8();
  const std::uint8_t compressionLevel = version.u8();

  setLinkType(MapNetwork(network));
  // Tested on the mapped value, so network 2, which maps to 7, fails here just like a code without
  // a mapping.
  if (LinkType() != 1 && LinkType() != 6) FailHeader(kLinkType, lsWrongHeader);
  if (compressionVersion != 0 || compressionLevel != 0) FailHeader(kCompressed, lsWrongHeader);
  const auto unit = MapTimeUnit(timeUnit);
  if (!unit) FailHeader(kTimeUnit, lsWrongHeader);
  tickPicoseconds_ = *unit;

  // The DOS start date and time. Fields out of their range (a date of 0 among them) are
  // carried into the next ones as a calendar would, so that the frames keep their distances.
  CivilTime start;
  start.year = (dosDate >> 9) + 1980;
  start.month = (dosDate >> 5) & 0x0F;
  start.day = dosDate & 0x1F;
  start.hour = dosTime >> 11;
  start.minute = (dosTime >> 5) & 0x3F;
  start.second = (dosTime & 0x1F) * 2;
  // Months run from 0 to 15 in their four bits. Month 0 gives index -1, hence December of the year
  // before; month 15 gives index 14, hence March of the next year. Day 0 then steps back one day,
  // so a date field of 0 becomes 30 November 1979.
  const int monthIndex = start.month - 1;
  const int year = start.year + (monthIndex < 0 ? -1 : monthIndex / 12);
  const int month = (monthIndex % 12 + 12) % 12 + 1;
  const std::int64_t startDay = DaysFromCivil(year, month, 1) + (start.day - 1);
  startDate_ = DateTime{startDay * DateTime::kSecondsPerDay};
  // The time of day goes into the start time alone. Frame times count from midnight of startDate_,
  // so adding the start time there would shift each frame.
  setStartDateTime(DateTime{startDate_.seconds + start.hour * 3'600 + start.minute * 60 + start.second});
  if (!IsValidCivil(start)) {
    AddLoaderMessage(msWarning,
                     "ENC file header holds an invalid start date or time (year " + std::to_string(start.year) +
                         ", month " + std::to_string(start.month) + ", day " + std::to_string(start.day) + ", " +
                         std::to_string(start.hour) + ":" + std::to_string(start.minute) + ":" +
                         std::to_string(start.second) + "); frame dates are counted from " +
                         FormatShortDate(startDate_),
                     kHeaderLocation);
    RaiseStatus(lsGeneralWarning);
  }

  auto generic = std::make_unique<tCaptureInterface>(0, LinkType(), ioFromFile);
  generic->Name = "Unknown";
  generic->Description = "Generic Interface from ENC File";
  generic->SpeedBPS = 100'000'000;
  // Ticks of whole microseconds are held exactly in microseconds; the others give nanoseconds.
  generic->TimeStampResolution = tickPicoseconds_ % 1'000'000 == 0 ? 6 : 9;
  // Copied before the interface is moved into the list, since generic is null afterwards.
  // ParseFrameFromOffset writes this ID into each frame.
  priv_PacketLinkID_ = generic->PacketLinkID;
  CaptureInterfaces().Add(std::move(generic));

  // Uses the length the record declares, not the fixed data size, so records are found behind a
  // longer version record as well. Batch reading and the walk by index both start here.
  firstRecordOffset_ = versionOffset + length;
  setReadOffset(firstRecordOffset_);
  walkIndex_ = 1;
  walkOffset_ = firstRecordOffset_;
  // Set last, once the offsets and the time unit that the read methods need are in place.
  setHeaderRead(true);
}

// Classifies the record at Offset without moving any read position; callers advance by header size
// plus Found.length. Found.available tells how many bytes from Offset on exist, which the batch
// uses to describe a cut. Found.bytes is filled for frame records alone, and Problem is set for
// Bad.
tENCLoader::Step tENCLoader::LookAt(std::uint64_t Offset, Record& Found, std::string& Problem, bool Single) {
  const auto size = static_cast<std::uint64_t>(Filesize());
  Found = Record{};
  // Has to precede the subtraction below: the sizes are unsigned, so an offset past the end would
  // wrap to a huge remainder.
  if (Offset > size) return Step::Truncated;
  if (size - Offset < kRecordHeaderSize) {
    Found.available = size - Offset;
    return Step::Truncated;
  }
  // Fewer bytes than asked when the file was cut while it is read.
  const auto header = FileBytes(Single, Offset, kRecordHeaderSize);
  Found.available = header.size();
  ByteCursor cursor(header);
  Found.type = cursor.u16le();
  Found.length = cursor.u16le();
  cursor.skip(2);
  if (!cursor.ok()) return Step::Truncated;
  // Checked before the type is looked at, so an end or skipped record whose declared length runs
  // past the file also counts as truncated.
  const std::uint64_t left = size - Offset - kRecordHeaderSize;
  if (left < Found.length) {
    Found.available = kRecordHeaderSize + left;
    return Step::Truncated;
  }
  Found.available = kRecordHeaderSize + Found.length;
  switch (Found.type) {
    case kEndRecord: return Step::End;
    case kSkippedRecord: return Step::Skipped;
    case kFrameRecord: {
      // Fetches header and data again as one contiguous span, which ParseFrameFromOffset decodes
      // from its start. It can still come back short although the size check passed, hence the
      // second length test.
      Found.bytes = FileBytes(Single, Offset, kRecordHeaderSize + Found.length);
      if (Found.bytes.size() < kRecordHeaderSize + Found.length) {
        Found.available = Found.bytes.size();
        return Step::Truncated;
      }
      cursor = ByteCursor(Found.bytes);
      cursor.skip(kRecordHeaderSize + 6);
      const std::uint16_t captured = cursor.u16le();
      // The record length has to equal fixed data plus captured bytes exactly; both a surplus and
      // a shortfall are Bad. Testing for a short record first keeps the subtraction from going
      // below zero.
      if (Found.length < kFrameDataSize || Found.length - kFrameDataSize != captured) {
        Problem = "Error: frame record of " + std::to_string(Found.length) + " bytes at offset " +
                  FormatThousands(Offset) + " does not hold its " + std::to_string(kFrameDataSize) + " data bytes and " +
                  (Found.length < 8 ? std::string("its") : std::to_string(captured)) +
                  " captured bytes (ENCLoader.parseframefromoffset).";
        return Step::Bad;
      }
      return Step::Frame;
    }
    default: return Step::Unknown;
  }
}

// Decodes a record that LookAt returned as Frame; Found.bytes must still be valid. Returns null
// when the fields or body do not fit the span or the built frame has another size, and the batch
// reports that as a corrupt record.
std::unique_ptr<tRawFrame> tENCLoader::ParseFrameFromOffset(std::int64_t FrameIndex, std::uint64_t Offset,
                                                             const Record& Found, bool Single) {
  ByteCursor cursor(Found.bytes);
  cursor.skip(kRecordHeaderSize);
  const std::uint16_t timeLow = cursor.u16le();
  const std::uint16_t timeMiddle = cursor.u16le();
  const std::uint8_t timeHigh = cursor.u8();
  const std::uint8_t dayCount = cursor.u8();
  const std::uint16_t capturedLength = cursor.u16le();
  const std::uint8_t status = cursor.u8();
  cursor.skip(1);  // flags
  const std::uint16_t trueLength = cursor.u16le();
  cursor.skip(2);
  const auto body = cursor.bytes(capturedLength);
  if (!cursor.ok()) return nullptr;

  // A true length of 0 counts as not given. With 60 bytes captured, a true length of 0 gives wire
  // size 60, 1514 gives 1514 and marks the file as sliced, and 50 gives a warning and 60.
  std::uint32_t wireSize = trueLength != 0 ? trueLength : capturedLength;
  if (wireSize < capturedLength) {
    AddRepeatedLoaderMessage(
        kTrueLengthBelowCaptured, msWarning,
        [&] {
          return "true length of " + std::to_string(trueLength) + " bytes below the captured length of " +
                 std::to_string(capturedLength) + " bytes in frame #" + std::to_string(FrameIndex) +
                 "; the captured length is taken as wire size";
        },
        kParseLocation, FrameIndex);
    RaiseStatus(lsGeneralWarning);
    wireSize = capturedLength;
  }
  if (wireSize > capturedLength) setFrameSlicing(true);

  // Ticks of the time unit since the start date's midnight, plus whole days: to the nanosecond,
  // the part below it cut off. At most 2^40 ticks of 15 microseconds: 1.65 * 10^19 picoseconds
  // fit 64 bits.
  const std::uint64_t ticks = std::uint64_t{timeHigh} << 32 | std::uint64_t{timeMiddle} << 16 | timeLow;
  const std::uint64_t nanoseconds = ticks * tickPicoseconds_ / 1'000;
  tTimingDetails timing;
  timing.AbsoluteTime = startDate_;
  timing.TraceTicks = static_cast<std::int64_t>(nanoseconds / 1'000) + std::int64_t{dayCount} * kMicrosecondsPerDay;
  timing.NanoTicks = static_cast<std::uint16_t>(nanoseconds % 1'000);

  tWireDetails wire;
  wire.LinkID = priv_PacketLinkID_;
  wire.LinkType = LinkType();
  wire.WireSize = wireSize;
  wire.CaptureSize = capturedLength;
  wire.InterfaceID = 0;
  wire.FrameType = tftENC;
  wire.FrameFlags.SetErrorFlags(StatusErrors(status));
  tFileFrameLocation location;
  location.initialize(FileNumber(), FrameIndex, static_cast<std::int64_t>(Offset));

  // Batch frames borrow the body from the window and take LendWindowBytes along for it; single
  // reads go through Create instead.
  auto frame = Single ? tRawFrame::Create(timing, wire, location, body, false, std::nullopt)
                      : tRawFrame::CreateBorrowing(timing, wire, location, body, LendWindowBytes(), std::nullopt);
  if (frame->FrameSize() != capturedLength) return nullptr;
  return frame;
}

// Reads records until the batch is full, the end record is met or a problem stops it. The read
// offset moves on after a record is fully handled, so the next call resumes at the following
// record, and a failure leaves the offset on the record that caused it.
void tENCLoader::readBatchFromDisk() {
  if (!HeaderRead() || ReadOffset() == 0) throw IOError(kNotRead);
  BeginBatch();
  while (!isEOF() && !BatchFull()) {
    // Derived from the frames read so far, so skipped and unknown records do not use up an index.
    const std::int64_t index = TotalFramesRead() + 1;
    Record record;
    std::string problem;
    const Step step = LookAt(ReadOffset(), record, problem, false);
    if (step == Step::End) {
      setEOF(true);
      break;
    }
    // Has to be tested before the plain truncation below: a refused read also arrives as
    // Truncated, but is reported as an I/O failure instead of an incomplete file.
    if (step == Step::Truncated && WindowError() != 0) {
      // The system refused the read.
      tLoaderDamage damage;
      damage.Kind = dkIO;
      damage.FrameIndex = index;
      damage.FileOffset = ReadOffset();
      damage.Detail = WindowErrorText();
      EndBatchFailed("Error while reading frame #" + std::to_string(index) + " from ENC file at offset " +
                         FormatThousands(ReadOffset()) + ": " + damage.Detail,
                     kBatchLocation, index, std::move(damage));
      break;
    }
    if (step == Step::Truncated) {
      // No end record: the frames read so far stay.
      const std::uint64_t end = ReadOffset() + record.available;
      EndBatchIncomplete(kBatchEnd, kBatchLocation, index,
                         record.available < kRecordHeaderSize
                             ? RecordPastEnd(index, ReadOffset(), kRecordHeaderSize, "record header", end)
                             : RecordPastEnd(index, ReadOffset(), kRecordHeaderSize + record.length, "record", end));
      break;
    }
    if (step == Step::Bad) {
      tLoaderDamage damage;
      damage.Kind = dkCorrupt;
      damage.FrameIndex = index;
      damage.FileOffset = ReadOffset();
      damage.Claimed = record.length;
      damage.Found = kFrameDataSize;
      damage.Detail = "frame record of " + FormatThousands(std::uint64_t{record.length}) +
                      " bytes does not hold its data and captured bytes";
      EndBatchFailed(problem, kBatchLocation, index, std::move(damage));
      break;
    }
    const std::uint64_t next = ReadOffset() + kRecordHeaderSize + record.length;
    PrefetchWindowAhead(next);
    if (step == Step::Skipped) {
      CountSkippedRecord();
    } else if (step == Step::Unknown) {
      CountUnknownRecord();
    } else {
      std::unique_ptr<tRawFrame> frame;
      std::string failure;
      try {
        frame = ParseFrameFromOffset(index, ReadOffset(), record, false);
      } catch (const std::exception& error) {
        failure = std::string(": ") + error.what();
      }
      if (!frame) {
        tLoaderDamage damage;
        // An exception counts as an I/O problem, a null frame without one as a corrupt record. The
        // text after the first two characters is used below because failure begins with a colon
        // and a space.
        damage.Kind = failure.empty() ? dkCorrupt : dkIO;
        damage.FrameIndex = index;
        damage.FileOffset = ReadOffset();
        damage.Claimed = record.length;
        damage.Detail = failure.empty() ? "frame record cannot be read" : failure.substr(2);
        EndBatchFailed("Error while reading frame #" + std::to_string(index) + " from ENC file at offset " +
                           FormatThousands(ReadOffset()) + failure,
                       kBatchLocation, index, std::move(damage));
        break;
      }
      setTotalFramesRead(index);
      addRawFrame(std::move(frame));
    }
    setReadOffset(next);
  }
  // Each break above lands here too, so a batch that stopped on damage is closed in the same way
  // as a full one.
  EndBatch();
}

std::unique_ptr<tRawFrame> tENCLoader::readSingleFrameFromDisk(std::int64_t FrameIndex) {
  if (FrameIndex < 1)
    throw IOError("Error: invalid frame index of " + std::to_string(FrameIndex) + " (ENCLoader.readSingleFrame).");
  if (!HeaderRead()) throw IOError(kNotRead);
  // Walks the records from the first after the version record, or from where the last walk
  // ended when that lies before the index asked for.
  if (walkIndex_ < 1 || walkIndex_ > FrameIndex) {
    walkIndex_ = 1;
    walkOffset_ = firstRecordOffset_;
  }
  for (;;) {
    Record record;
    std::string problem;
    const Step step = LookAt(walkOffset_, record, problem, true);
    // The file holds fewer frames than asked for; this gives null without a message, unlike a cut
    // or bad record.
    if (step == Step::End) return nullptr;
    if (step == Step::Truncated || step == Step::Bad) {
      AddRepeatedLoaderMessage(
          kSingleReadProblem, msMajor, [&] { return step == Step::Bad ? problem : std::string(kSingleEnd); },
          kSingleLocation, FrameIndex);
      RaiseStatus(step == Step::Bad ? lsReadFailed : lsIncompleteFile);
      return nullptr;
    }
    if (step == Step::Frame) {
      // Returns without moving the walk, so asking for the same index again finds the record at
      // once. Other record types move the offset below but leave the index alone.
      if (walkIndex_ == FrameIndex) return ParseFrameFromOffset(FrameIndex, walkOffset_, record, true);
      ++walkIndex_;
    }
    walkOffset_ += kRecordHeaderSize + record.length;
  }
}

std::unique_ptr<tRawFrame> tENCLoader::readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) {
  if (!HeaderRead()) throw IOError(kNotRead);
  const auto size = static_cast<std::uint64_t>(Filesize());
  // The order matters: the signed comparison rejects negative offsets before the cast to unsigned,
  // and the comparison with the size keeps the subtraction from wrapping.
  if (FileOffset < static_cast<std::int64_t>(firstRecordOffset_) || static_cast<std::uint64_t>(FileOffset) > size ||
      size - static_cast<std::uint64_t>(FileOffset) < kRecordHeaderSize + kFrameDataSize)
    throw IOError(kOffsetEnd);
  Record record;
  std::string problem;
  const auto offset = static_cast<std::uint64_t>(FileOffset);
  const Step step = LookAt(offset, record, problem, true);
  // FrameIndex just labels the frame and its messages here; the record is chosen by the offset
  // alone, and the walk by index stays where it is.
  if (step == Step::Frame) return ParseFrameFromOffset(FrameIndex, offset, record, true);
  if (step == Step::Truncated || step == Step::Bad) {
    AddRepeatedLoaderMessage(
        kSingleReadProblem, msMajor, [&] { return step == Step::Bad ? problem : std::string(kOffsetEnd); },
        "tENCLoader.readSingleFrameByOffset", FrameIndex);
    RaiseStatus(step == Step::Bad ? lsReadFailed : lsIncompleteFile);
  }
  // Also reached without a message when the offset holds an end, skipped or unknown record.
  return nullptr;
}

}  // namespace vvd
