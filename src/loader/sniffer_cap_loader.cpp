/*
 * Reads CAP capture files, turning a checked file header and the records behind it into tRawFrame
 * objects with local time stamps. readTraceFileheader must succeed first: it sets the clock rate,
 * the interfaces and the first record's offset, on which the later reads depend. Batches and
 * single reads then step through the records with NextRecord, each with its own Walk, so that
 * neither moves the other's place. Both build their frames in ParseFrameFromOffset. Header errors
 * throw, while damage among the records is reported through messages and the loader status, and
 * for batches also as a tLoaderDamage.
 */
#include "loader/sniffer_cap_loader.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/errors.h"
#include "base/formatting.h"

namespace vvd {

namespace {

constexpr const char* kHeaderLocation = "tCAPLoader.readTraceFileheader";
constexpr const char* kBatchLocation = "tCAPLoader.readBatchFromDisk";
constexpr const char* kParseLocation = "tCAPLoader.ParseFrameFromOffset";
constexpr const char* kTimeLocation = "tCAPLoader.CAPTimetoTicks";
constexpr const char* kSingleLocation = "tCAPLoader.readSingleFrameFromDisk";

constexpr const char* kTooShort = "Error: Sniffer CAP file too short (tCAPLoader.readTraceFileheader).";
constexpr const char* kNotCAP = "Error: Not a Sniffer CAP file (tCAPLoader.readTraceFileheader).";
constexpr const char* kVersion = "Error: Sniffer CAP file version not supported (tCAPLoader.readTraceFileheader).";
constexpr const char* kEnhancement =
    "Error: Unknown network enhancement type in Sniffer CAP file (tCAPLoader.readTraceFileHeader).";
constexpr const char* kNetwork = "Error: Unknown network type in Sniffer CAP file (tCAPLoader.readTraceFileHeader).";
constexpr const char* kTopology =
    "Error: Unsupported network topology in Sniffer CAP file (tCAPLoader.readTraceFileHeader).";
constexpr const char* kNotRead = "Error: invalid file offset - Sniffer CAP file header not read? (CAPLoader.readBatchFromDisk).";
constexpr const char* kBodyPastEnd = "Error: unexpected end of file (CAPLoader.parseframefromoffset).";
constexpr const char* kWrapText = "End of File reached, wrapping to read remaining frames.";

constexpr std::uint8_t kSignature[4] = {'X', 'C', 'P', 0};
constexpr std::uint32_t kSuspiciousLineSpeed = 4'000'000'000u;
// The last second of 9999-12-31: later frame times are taken as damage.
constexpr std::int64_t kLatestSeconds = 253'402'300'799;

constexpr std::int8_t kCaptureGigPod = 2;
constexpr std::int8_t kCaptureGE = 6;
// GE10/GE20 captures have two interfaces a blade within the 256 interface ids.
constexpr unsigned kMaxBlades = (tCaptureInterfaceList::kMaxInterfaceID + 1) / 2;

// Kinds of messages that may repeat for every frame of a file.
enum RepeatedKind : int { kTimeConversion = 1, kNoInterface, kSingleWrap, kSingleEnd };

// Link type of the header's network type and enhancement; false for unknown pairs.
bool MapNetwork(std::uint8_t Network, std::uint8_t Enhancement, std::uint32_t& LinkType) {
  // The same network number differs between the two tables: 1 gives link type 6 without
  // enhancement and link type 1 with it. The caller lets only enhancements 0 and 2 through, so the
  // second switch serves 2. Link types 0, 51 and 105 are mapped here although readTraceFileheader
  // refuses them afterwards; they then fail as an unsupported topology, not as an unknown network.
  if (Enhancement == 0) {
    switch (Network) {
      case 0: LinkType = 1; return true;
      case 1: LinkType = 6; return true;
      case 5: LinkType = 51; return true;
      case 11: LinkType = 105; return true;
      default: return false;
    }
  }
  switch (Network) {
    case 0: LinkType = 0; return true;
    case 1: LinkType = 1; return true;
    case 2: LinkType = 6; return true;
    case 4: LinkType = 51; return true;
    case 10: LinkType = 105; return true;
    default: return false;
  }
}

// Ticks a second of a capture module's clock in a time unit; 0 when the pair is unsupported.
std::uint64_t ClockRate(std::int8_t CaptureType, std::uint8_t TimeUnit) {
  // Keeps the index inside the three-entry tables below. A 0 in a table marks a unit without a
  // rate for that module, so a caller must test the result before dividing by it.
  if (TimeUnit > 2) return 0;
  switch (CaptureType) {
    case 0: {
      constexpr std::uint64_t rates[3] = {1'000'000, 1'193'000, 1'193'182};
      return rates[TimeUnit];
    }
    case 2: {
      constexpr std::uint64_t rates[3] = {1'000'000'000, 0, 31'250'000};
      return rates[TimeUnit];
    }
    case 3: {
      constexpr std::uint64_t rates[3] = {1'000'000, 0, 1'250'000};
      return rates[TimeUnit];
    }
    case 5: return TimeUnit == 0 ? 1'000'000 : 0;
    case 6: {
      constexpr std::uint64_t rates[3] = {1'000'000'000, 0, 20'000'000};
      return rates[TimeUnit];
    }
    default: return 0;
  }
}

// Clocks whose every tick is a whole number of microseconds: their times are held exactly in
// microseconds. The others give nanoseconds.
bool TicksOfWholeMicroseconds(std::uint64_t Rate) { return Rate != 0 && 1'000'000 % Rate == 0; }

}  // namespace

// The value -1 is what readTraceFileheader sets before it reads the type byte; a byte of 0xFF,
// stored as a signed value, gives it too.
std::string tCAPLoader::CaptureModule() const {
  switch (captureModule_) {
    case -1: return "Unknown";
    case 0: return "NDIS";
    case 2: return "GigPod";
    case 3: return "OtherPod";
    case 5: return "OtherPod2";
    case 6: return "GE10/GE20";
    default: return "Unknown (" + std::to_string(captureModule_) + ")";
  }
}

// The length is tested first, so fewer than four leading bytes give false and are not compared.
bool tCAPLoader::HasSignature(std::span<const std::uint8_t> LeadingBytes) noexcept {
  return LeadingBytes.size() >= sizeof kSignature &&
         std::equal(std::begin(kSignature), std::end(kSignature), LeadingBytes.begin());
}

// Does not return: the message and the status are recorded first, then the same text is thrown.
// The header checks rely on this and go on without an else branch.
void tCAPLoader::FailHeader(const std::string& Text, tLoaderStatus Status) {
  AddLoaderMessage(msCritical, Text, kHeaderLocation);
  RaiseStatus(Status);
  throw IOError(Text);
}

void tCAPLoader::readTraceFileheader() {
  // Cleared before anything can fail and set again on the last line, so after a throw the batch
  // and single reads refuse to run on half-filled fields.
  setHeaderRead(false);
  setEOF(false);
  setReadOffset(0);
  channelCount_ = 1;
  bladeCount_ = 1;
  bladeActive_ = {};
  captureModule_ = -1;
  localFramesCaptured_ = false;
  ticksPerSecond_ = 0;
  setFrameSlicing(false);
  CaptureInterfaces().clear();

  const auto size = static_cast<std::uint64_t>(Filesize());
  const auto file = SingleReadBytes(0, kFileHeaderSize);
  // The order of these four checks decides the error reported. A refused read comes first, then a
  // file too short for the signature, then a wrong signature, and last a short header. A 50-byte
  // file of another kind is thus called a wrong format, and a cut CAP file an incomplete one.
  if (file.empty() && WindowError() != 0) FailHeader("Error: " + WindowErrorText() + " (" + kHeaderLocation + ").", lsReadFailed);
  if (file.size() < sizeof kSignature) FailHeader(kTooShort, lsIncompleteFile);
  if (!std::equal(std::begin(kSignature), std::end(kSignature), file.begin())) FailHeader(kNotCAP, lsWrongHeader);
  if (file.size() < kFileHeaderSize) FailHeader(kTooShort, lsIncompleteFile);

  ByteCursor header(file);
  header.seek(4);
  const auto versionBytes = header.bytes(8);
  std::string versionText;
  // This text is only for messages. It stops at the first zero byte and shows unprintable bytes as
  // question marks, so damaged bytes do not reach the log as they are.
  for (std::uint8_t c : versionBytes) {
    if (c == 0) break;
    versionText += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  const std::uint8_t majorChar = versionBytes[2];
  const std::uint8_t minorChar = versionBytes[6];
  // The major digit is the third character of the version field and the minor digit the seventh:
  // "002.001" gives 2 and 1. Both must be digits before '0' is subtracted, else the numbers would
  // be meaningless.
  if (!digit(majorChar) || !digit(minorChar)) FailHeader(kVersion, lsWrongHeader);
  iMajorVersion_ = static_cast<std::uint8_t>(majorChar - '0');
  iMinorVersion_ = static_cast<std::uint8_t>(minorChar - '0');
  if (iMajorVersion_ != 2) FailHeader(kVersion, lsWrongHeader);
  iFileFormat_ = 3;

  lwStartTime_ = header.u32le();       // 12
  iTotalFramesInFile_ = header.u32le();  // 16
  header.skip(4);
  const std::uint32_t firstRecord = header.u32le();  // 24
  header.seek(44);
  const std::uint8_t network = header.u8();
  const std::uint8_t enhancement = header.u8();
  header.seek(48);
  const std::uint8_t timeUnit = header.u8();
  header.seek(52);
  StartTimeStamp_ = header.u64le();
  const std::uint32_t lineSpeed = header.u32le();  // 60
  header.seek(84);
  const std::uint8_t captureType = header.u8();
  header.seek(86);
  const std::uint8_t channelOrBladeCount = header.u8();
  header.seek(88);
  const std::uint8_t bladeNumber = header.u8();
  if (!header.ok()) FailHeader(kTooShort, lsIncompleteFile);

  if (enhancement != 0 && enhancement != 2) FailHeader(kEnhancement, lsWrongHeader);
  std::uint32_t linkType = LinkType();
  if (!MapNetwork(network, enhancement, linkType)) FailHeader(kNetwork, lsWrongHeader);
  setLinkType(linkType);
  captureModule_ = static_cast<std::int8_t>(captureType);
  if (LinkType() != 1 && LinkType() != 6) FailHeader(kTopology, lsWrongHeader);

  // The clock of the record time stamps. Token Ring files use the same clocks as Ethernet
  // files; where the table has none, their frames get the capture date with a message.
  ticksPerSecond_ = ClockRate(captureModule_, timeUnit);
  // A missing clock is fatal for link type 1 only. A file of link type 6 goes on with a rate of 0,
  // which CAPTimetoTicks tests before it divides.
  if (LinkType() == 1 && ticksPerSecond_ == 0)
    FailHeader("Error: Unknown timeunit " + std::to_string(timeUnit) + " for Ethernet/CAPTYPE_NDIS version " +
                   versionText + " Sniffer CAP file (CAPLoader.readTraceFileHeader).",
               lsWrongHeader);
  // Decimal places of a second in the interface time stamps. A clock of 1,000,000 ticks a second
  // gives 6; one of 1,250,000 has steps of 0.8 microseconds, so the remainder is not 0 and the
  // result is 9. A rate of 0 needs its own test, because TicksOfWholeMicroseconds is false for it.
  const std::uint8_t resolution = ticksPerSecond_ == 0 || TicksOfWholeMicroseconds(ticksPerSecond_) ? 6 : 9;

  auto addInterface = [&](std::int32_t index, std::string name, std::string description) {
    auto entry = std::make_unique<tCaptureInterface>(index, LinkType(), ioFromFile);
    entry->Name = std::move(name);
    entry->Description = std::move(description);
    entry->SpeedBPS = 1'000'000'000;
    entry->TimeStampResolution = resolution;
    CaptureInterfaces().Add(std::move(entry));
  };
  if (captureModule_ == kCaptureGE) {
    // A count of 0 is taken as one blade, so that interfaces 0 and 1 exist whatever the header
    // says.
    unsigned blades = channelOrBladeCount == 0 ? 1u : channelOrBladeCount;
    if (blades > kMaxBlades) {
      AddLoaderMessage(msWarning,
                       "GE10/GE20 header names " + std::to_string(blades) + " blades; interfaces are made for the first " +
                           std::to_string(kMaxBlades),
                       kHeaderLocation);
      RaiseStatus(lsGeneralWarning);
      blades = kMaxBlades;
    }
    bladeCount_ = static_cast<std::uint8_t>(blades);
    channelCount_ = 2;
    if (blades == 1) {
      AddLoaderMessage(msInfo, "GE10/GE20 Device detected, capturing on blade " + std::to_string(bladeNumber),
                       kHeaderLocation);
      // The blade number comes from the file and counts from 1, so it is checked against the array
      // before use; a number outside it marks no blade.
      if (bladeNumber >= 1 && bladeNumber <= bladeActive_.size()) bladeActive_[bladeNumber - 1u] = true;
    } else {
      AddLoaderMessage(msInfo, "GE10/GE20 Device detected, capturing on " + std::to_string(blades) + " blades",
                       kHeaderLocation);
      for (unsigned b = 0; b < blades && b < bladeActive_.size(); ++b) bladeActive_[b] = true;
    }
    // Interfaces are numbered in pairs: index 0 is "1-A", 1 is "1-B", 2 is "2-A" and 3 is "2-B".
    // InterfaceForRecord computes the same numbers from a record's blade and channel, so the two
    // must change together. With one blade the names are 1-A and 1-B even when its number is not
    // 1.
    for (unsigned i = 0; i < 2 * blades; ++i) {
      const std::string name = std::to_string(i / 2 + 1) + (i % 2 == 0 ? "-A" : "-B");
      addInterface(static_cast<std::int32_t>(i), name, "Network General S6000 GE10/GE20 Interface " + name);
    }
  } else {
    // At least one interface is made, because InterfaceForRecord gives records with an undeclared
    // channel interface 0.
    channelCount_ = channelOrBladeCount == 0 ? 1 : channelOrBladeCount;
    for (unsigned i = 0; i < channelCount_; ++i)
      addInterface(static_cast<std::int32_t>(i), "Unknown", "Generic Interface from NAI CAP File");
  }

  std::int32_t offsetMinutes = 0;
  const tTimingDetails start = LocalTiming(lwStartTime_, 0, offsetMinutes);
  // TraceTicks are microseconds counted from AbsoluteTime, so dividing them by 1,000,000 and
  // adding the seconds gives the local start time in whole seconds.
  setStartDateTime(DateTime{start.AbsoluteTime.seconds + start.TraceTicks / 1'000'000});
  i64StartTick_ = start.TraceTicks;

  setLineSpeed(lineSpeed);
  if (lineSpeed > kSuspiciousLineSpeed) {
    AddLoaderMessage(msWarning, "trace file has a suspicious linespeed value: " + std::to_string(lineSpeed),
                     kHeaderLocation);
    RaiseStatus(lsGeneralWarning);
  }

  // An offset equal to the file size is accepted: in a file of just the header, the walk then ends
  // at its first step without a record.
  if (firstRecord < kFileHeaderSize || firstRecord > size)
    FailHeader("Error: first frame record offset " + std::to_string(firstRecord) +
                   " lies outside the Sniffer CAP file (tCAPLoader.readTraceFileheader).",
               lsWrongHeader);
  firstRecordOffset_ = firstRecord;
  if (firstRecord != kFileHeaderSize)
    AddLoaderMessage(msWarning,
                     "shifted CAP File start offset detected (" + std::to_string(firstRecord) +
                         "). Probably a ring buffer trace.",
                     kHeaderLocation);

  // Both walks start at the first record with index 1 and not yet wrapped. They are copies, so
  // single reads can run between batches without disturbing them.
  batch_ = Walk{firstRecordOffset_, 1, false};
  single_ = batch_;
  setReadOffset(firstRecordOffset_);
  setHeaderRead(true);
}

// Turns a record's clock count, which runs from the capture start, into a local time. With
// 1,250,000 ticks a second, a count of 3,125,001 is 2 seconds and a rest of 625,001 ticks, which
// gives 500,000,800 nanoseconds. The offset applied is handed back for the frame, so that a writer
// can restore UTC.
tTimingDetails tCAPLoader::CAPTimetoTicks(std::int64_t FrameIndex, std::uint64_t Timestamp,
                                          std::int32_t& AppliedOffsetMinutes) {
  const std::uint64_t rate = ticksPerSecond_;
  if (rate != 0) {
    const std::uint64_t seconds = Timestamp / rate;
    // To the nanosecond, the part below it cut off. The rest is below the rate (at most 10^9),
    // so its product with 10^9 fits 64 bits.
    const std::uint64_t rest = Timestamp % rate;
    const std::uint64_t nanoseconds = rest * 1'000'000'000 / rate;
    // The seconds are bounded before they are cast and added to the start time; a huge count from
    // a damaged record could otherwise turn negative or overflow and pass the second test.
    if (seconds <= static_cast<std::uint64_t>(kLatestSeconds) &&
        std::int64_t{lwStartTime_} + static_cast<std::int64_t>(seconds) <= kLatestSeconds)
      return LocalTiming(std::int64_t{lwStartTime_} + static_cast<std::int64_t>(seconds),
                         static_cast<std::uint32_t>(nanoseconds), AppliedOffsetMinutes);
  }
  AddRepeatedLoaderMessage(
      kTimeConversion, msMajor, [] { return std::string("Error converting NAICAP timestame"); }, kTimeLocation,
      FrameIndex);
  RaiseStatus(lsGeneralWarning);
  // With no clock or a time out of range, the frame is kept and gets the date of the capture
  // start, its ticks set to 0.
  tTimingDetails timing = LocalTiming(lwStartTime_, 0, AppliedOffsetMinutes);
  timing.TraceTicks = 0;
  timing.NanoTicks = 0;
  return timing;
}

// Returns the interface index for a record, or 0 with a repeated warning when the header declared
// none for its channel and blade. The frame is kept either way.
std::uint32_t tCAPLoader::InterfaceForRecord(std::int64_t FrameIndex, std::uint8_t Channel, std::uint8_t Blade) {
  std::int64_t index = Channel;
  bool known = true;
  if (captureModule_ == kCaptureGE) {
    // Two channels (A and B) a blade; a capture on one blade has its two interfaces whatever
    // the blade's number.
    known = Channel < 2 && (bladeCount_ == 1 || (Blade >= 1 && Blade <= bladeCount_));
    // Blades count from 1, so blade 2 with channel 1 gives 1 + 4 - 2 = 3, the interface named
    // "2-B". Blade 0 would give a negative index or one of blade 1, but known is already false for
    // it.
    if (bladeCount_ > 1) index = std::int64_t{Channel} + std::int64_t{Blade} * 2 - 2;
  }
  if (known && CaptureInterfaces().getInterfaceByIndex(index) != nullptr) return static_cast<std::uint32_t>(index);
  AddRepeatedLoaderMessage(
      kNoInterface, msWarning,
      [&] {
        return "frame #" + std::to_string(FrameIndex) + " names channel " + std::to_string(Channel) + " on blade " +
               std::to_string(Blade) + ", for which the Sniffer CAP header declares no interface; it is given interface 0";
      },
      kParseLocation, FrameIndex);
  RaiseStatus(lsGeneralWarning);
  return 0;
}

// Looks at the record at State.offset and reports its size without stepping past it; the caller
// adds RecordSize and raises the index. The one move made here is the wrap of a ring buffer. In a
// file of 1,000 bytes whose first record is at 600, the walk covers 600 to 1,000, then 128 to 600,
// and ends.
tCAPLoader::Step tCAPLoader::NextRecord(Walk& State, std::uint64_t& RecordSize, bool AnnounceWrap, bool Single) {
  const auto size = static_cast<std::uint64_t>(Filesize());
  // A header count of 0 means no count was announced; the walk then ends where the bytes do.
  if (iTotalFramesInFile_ != 0 && State.index > std::int64_t{iTotalFramesInFile_}) return Step::End;
  std::uint64_t regionEnd = State.wrapped ? firstRecordOffset_ : size;
  if (State.offset >= regionEnd) {
    // A ring buffer goes on once at offset 128, up to its first record.
    if (State.wrapped || firstRecordOffset_ <= kFileHeaderSize) return Step::End;
    // The flag makes the next end of region final; without it the walk would go round the file
    // again and again. The new region is never empty here, since the first record lies beyond the
    // file header.
    State.wrapped = true;
    State.offset = kFileHeaderSize;
    regionEnd = firstRecordOffset_;
    if (AnnounceWrap)
      AddLoaderMessage(msInfo, kWrapText, kBatchLocation);
    else
      AddRepeatedLoaderMessage(kSingleWrap, msInfo, [] { return std::string(kWrapText); }, kSingleLocation, 0);
  }
  const std::uint64_t remaining = regionEnd - State.offset;
  // Kept for the caller's damage report, which tells how far the bytes reached when a record
  // header is cut short. It is lowered below when the read returns fewer bytes than the file size
  // promised.
  available_ = remaining;
  if (remaining < kRecordHeaderSize) return Step::TruncatedHeader;
  // Fewer bytes than the header when the file was cut while it is read.
  const auto header = FileBytes(Single, State.offset, kRecordHeaderSize);
  available_ = header.size();
  if (header.size() < kRecordHeaderSize) return Step::TruncatedHeader;
  ByteCursor cursor(header);
  cursor.skip(10);
  // The captured length is the 16-bit field at offset 10, so a damaged value can claim at most
  // 65,535 bytes beyond the record header.
  RecordSize = kRecordHeaderSize + cursor.u16le();
  if (!cursor.ok()) return Step::TruncatedHeader;
  // Compared with the end of the region and not of the file, so a wrapped record cannot run on
  // into the first record.
  if (RecordSize > remaining) return Step::TruncatedBody;
  return Step::Record;
}

// Builds one frame from a whole record. It returns null when the record is too short for its own
// captured length or the frame could not get its bytes; the batch loop reports that as damage,
// while a single read passes the null on.
std::unique_ptr<tRawFrame> tCAPLoader::ParseFrameFromOffset(std::int64_t FrameIndex, std::uint64_t Offset,
                                                             std::span<const std::uint8_t> Record, bool Single) {
  ByteCursor cursor(Record);
  const std::uint64_t timestamp = cursor.u64le();
  const std::uint16_t originalLength = cursor.u16le();
  const std::uint16_t capturedLength = cursor.u16le();
  cursor.skip(8);
  cursor.skip(1);  // status: no link-layer error flags
  cursor.skip(2);
  const std::uint8_t local = cursor.u8();
  const std::uint8_t channel = cursor.u8();
  const std::uint8_t blade = cursor.u8();
  cursor.skip(2);
  const std::uint16_t realLength = cursor.u16le();
  cursor.skip(10);
  const auto body = cursor.bytes(capturedLength);
  // One test covers all the reads above, so nothing taken from the cursor may be used before it.
  if (!cursor.ok()) return nullptr;

  if (local == 1) localFramesCaptured_ = true;
  // GigPod records may hold more bytes than the frame had; their real length (with the
  // frame check sequence) tells.
  std::uint32_t captureSize = capturedLength;
  // With a captured length of 72 and a real length of 68, the frame keeps 64 bytes: the real
  // length less the 4 bytes of the check sequence. The result stays below the captured length,
  // which keeps body.first in range, and the lower bound of 32 keeps the subtraction from going
  // below 0.
  if (captureModule_ == kCaptureGigPod && realLength != 0 && realLength < capturedLength && realLength >= 32)
    captureSize = realLength - 4u;
  // Set once a record kept fewer bytes than the frame had on the wire; it then holds for the file
  // until a header is read again.
  if (captureSize < originalLength) setFrameSlicing(true);

  std::int32_t offsetMinutes = 0;
  const tTimingDetails timing = CAPTimetoTicks(FrameIndex, timestamp, offsetMinutes);

  tWireDetails wire;
  wire.LinkType = LinkType();
  wire.WireSize = originalLength;
  wire.CaptureSize = captureSize;
  wire.InterfaceID = InterfaceForRecord(FrameIndex, channel, blade);
  if (const tCaptureInterface* entry = CaptureInterfaces().getInterfaceByIndex(wire.InterfaceID)) wire.LinkID = entry->PacketLinkID;
  wire.FrameType = tftCAP;
  tFileFrameLocation location;
  location.initialize(FileNumber(), FrameIndex, static_cast<std::int64_t>(Offset));

  // A batch frame borrows from the window's block and saves a copy, while a single frame gets
  // bytes of its own. The offset is passed even when it is 0, which tells a writer that the file
  // held UTC.
  auto frame = Single ? tRawFrame::Create(timing, wire, location, body.first(captureSize), false, offsetMinutes)
                      : tRawFrame::CreateBorrowing(timing, wire, location, body.first(captureSize), LendWindowBytes(),
                                                   offsetMinutes);
  // A frame that could not get memory reports a size of 0, so a difference here means its bytes
  // were lost.
  if (frame->FrameSize() != captureSize) return nullptr;
  return frame;
}

// Reads records until the batch is full or the file ends, going on from where the last call
// stopped. Offset and frame count move on only after a frame was parsed, so on damage they still
// point to the record that failed. All ways out of the loop pass through EndBatch.
void tCAPLoader::readBatchFromDisk() {
  if (!HeaderRead() || ReadOffset() == 0) throw IOError(kNotRead);
  BeginBatch();
  // The system refused a read of the window.
  auto failRead = [this](std::int64_t index) {
    tLoaderDamage damage;
    damage.Kind = dkIO;
    damage.FrameIndex = index;
    damage.FileOffset = batch_.offset;
    damage.Detail = WindowErrorText();
    EndBatchFailed("Error while reading frame #" + std::to_string(index) + " from Sniffer CAP file at offset " +
                       FormatThousands(batch_.offset) + ": " + damage.Detail,
                   kBatchLocation, index, std::move(damage));
  };
  while (!isEOF() && !BatchFull()) {
    // The index comes from the count of frames read, which keeps batch_ in step with the loader's
    // own total.
    const std::int64_t index = TotalFramesRead() + 1;
    batch_.index = index;
    std::uint64_t recordSize = 0;
    const Step step = NextRecord(batch_, recordSize, true, false);
    // Set again after NextRecord, because a ring buffer's wrap may have moved the offset back to
    // the end of the file header. The region end below is worked out anew for the same reason.
    setReadOffset(batch_.offset);
    const std::uint64_t regionEnd = batch_.wrapped ? firstRecordOffset_ : static_cast<std::uint64_t>(Filesize());
    if (step == Step::End) {
      // An end before the announced count is reported as damage, but the frames read so far stay
      // valid and the file counts as finished.
      if (iTotalFramesInFile_ != 0 && TotalFramesRead() < std::int64_t{iTotalFramesInFile_}) {
        AddLoaderMessage(msMajor,
                         "Sniffer CAP file ends after frame #" + std::to_string(TotalFramesRead()) +
                             " although its header announces " + std::to_string(iTotalFramesInFile_) + " frames",
                         kBatchLocation);
        RaiseStatus(lsIncompleteFile);
        tLoaderDamage damage;
        damage.Kind = dkTruncated;
        damage.FrameIndex = index;
        damage.FileOffset = batch_.offset;
        damage.Claimed = iTotalFramesInFile_;
        damage.Found = static_cast<std::uint64_t>(TotalFramesRead());
        damage.Detail = "the file header announces " + FormatThousands(std::uint64_t{iTotalFramesInFile_}) +
                        " frames, the file ends after " + FormatThousands(TotalFramesRead());
        ReportDamage(std::move(damage));
      }
      setEOF(true);
      break;
    }
    // A refused read also shows up as too few bytes, so the window's error is tested first;
    // otherwise a disk error would be reported as a cut file.
    if (step == Step::TruncatedHeader && WindowError() != 0) {
      failRead(index);
      break;
    }
    if (step == Step::TruncatedHeader) {
      EndBatchIncomplete("Error: unexpected end of Sniffer CAP file when trying to read after frame #" +
                             std::to_string(TotalFramesRead()) + " (CAPLoader.parseframefromoffset).",
                         kBatchLocation, index,
                         RecordPastEnd(index, batch_.offset, kRecordHeaderSize, "record header",
                                       batch_.offset + available_));
      break;
    }
    if (step == Step::TruncatedBody) {
      EndBatchIncomplete(kBodyPastEnd, kBatchLocation, index,
                         RecordPastEnd(index, batch_.offset, recordSize, "record", regionEnd));
      break;
    }
    // The whole record; fewer bytes when the file was cut while it is read.
    const auto record = WindowBytes(batch_.offset, recordSize);
    PrefetchWindowAhead(batch_.offset + recordSize);
    if (record.size() < recordSize) {
      if (WindowError() != 0)
        failRead(index);
      else
        EndBatchIncomplete(kBodyPastEnd, kBatchLocation, index,
                           RecordPastEnd(index, batch_.offset, recordSize, "record", batch_.offset + record.size()));
      break;
    }
    std::unique_ptr<tRawFrame> frame;
    std::string failure;
    try {
      frame = ParseFrameFromOffset(index, batch_.offset, record, false);
    } catch (const std::exception& error) {
      failure = std::string(": ") + error.what();
    }
    if (!frame) {
      tLoaderDamage damage;
      // A null frame without an exception counts as corrupt data, an exception as an input error.
      damage.Kind = failure.empty() ? dkCorrupt : dkIO;
      damage.FrameIndex = index;
      damage.FileOffset = batch_.offset;
      damage.Claimed = recordSize;
      // The failure text begins with ": " for the message below; the damage entry leaves out these
      // two characters.
      damage.Detail = failure.empty() ? "frame record of " + FormatThousands(recordSize) + " bytes cannot be read"
                                      : failure.substr(2);
      EndBatchFailed("Error while reading frame #" + std::to_string(index) + " from Sniffer CAP file at offset " +
                         FormatThousands(batch_.offset) + failure,
                     kBatchLocation, index, std::move(damage));
      break;
    }
    // Every record is as long as its header says, whatever part of it the frame keeps.
    batch_.offset += recordSize;
    setReadOffset(batch_.offset);
    setTotalFramesRead(index);
    addRawFrame(std::move(frame));
    // Ends the file as soon as the announced count is reached, so bytes behind the last counted
    // record are not read.
    if (iTotalFramesInFile_ != 0 && TotalFramesRead() >= std::int64_t{iTotalFramesInFile_}) setEOF(true);
  }
  EndBatch();
}

// Returns null when the walk ends before the index or meets a cut record, and throws for an index
// below 1 or when no header was read. Asking for rising indexes costs only the steps between them;
// after frame 5, asking for frame 3 starts again at the first record.
std::unique_ptr<tRawFrame> tCAPLoader::readSingleFrameFromDisk(std::int64_t FrameIndex) {
  if (FrameIndex < 1)
    throw IOError("Error: invalid frame index of " + std::to_string(FrameIndex) + " (CAPLoader.readSingleFrame).");
  if (!HeaderRead()) throw IOError(kNotRead);
  // Walks the records from the first one, or from where the last walk ended when that lies
  // before the index asked for.
  if (single_.index > FrameIndex) single_ = Walk{firstRecordOffset_, 1, false};
  for (;;) {
    std::uint64_t recordSize = 0;
    const Step step = NextRecord(single_, recordSize, false, true);
    if (step == Step::End) return nullptr;
    if (step != Step::Record) {
      AddRepeatedLoaderMessage(
          kSingleEnd, msMajor, [] { return std::string("Error: unexpected end of file (CAPLoader.readSingleFrame)."); },
          kSingleLocation, FrameIndex);
      RaiseStatus(lsIncompleteFile);
      return nullptr;
    }
    // The walk stays on the record found, so asking for the same frame again takes no steps.
    if (single_.index == FrameIndex) return readSingleFrameByOffset(static_cast<std::int64_t>(single_.offset), FrameIndex);
    single_.offset += recordSize;
    ++single_.index;
  }
}

// FrameIndex serves as a label for messages and the frame's position; it is not checked against
// the offset. The caller must pass the offset of a record's start, since any other place would be
// read as if it were one.
std::unique_ptr<tRawFrame> tCAPLoader::readSingleFrameByOffset(std::int64_t FileOffset, std::int64_t FrameIndex) {
  if (!HeaderRead()) throw IOError(kNotRead);
  const auto size = static_cast<std::uint64_t>(Filesize());
  // The order matters: negative offsets are refused before the cast to unsigned, and offsets past
  // the end before the subtraction, which would otherwise wrap round to a huge number.
  if (FileOffset < static_cast<std::int64_t>(kFileHeaderSize) || static_cast<std::uint64_t>(FileOffset) > size ||
      size - static_cast<std::uint64_t>(FileOffset) < kRecordHeaderSize)
    throw IOError("Error: unexpected end of file (CAPLoader.readSingleFrameByOffset).");
  // The record must lie whole inside the file, and for the records after a ring buffer's
  // wrap, before the first record.
  const auto offset = static_cast<std::uint64_t>(FileOffset);
  const std::uint64_t regionEnd = offset < firstRecordOffset_ ? firstRecordOffset_ : size;
  ByteCursor cursor(SingleReadBytes(offset, kRecordHeaderSize));
  cursor.skip(10);
  const std::uint64_t recordSize = kRecordHeaderSize + cursor.u16le();
  // A record cut while the file is read gives fewer bytes than it holds.
  const auto record = cursor.ok() && recordSize <= regionEnd - offset ? SingleReadBytes(offset, recordSize)
                                                                      : std::span<const std::uint8_t>{};
  // Also catches a header that could not be read and a record past its region: the span is then
  // empty, while recordSize is at least the length of the record header.
  if (record.size() < recordSize) {
    AddRepeatedLoaderMessage(kSingleEnd, msMajor, [] { return std::string(kBodyPastEnd); },
                             "tCAPLoader.readSingleFrameByOffset", FrameIndex);
    RaiseStatus(lsIncompleteFile);
    return nullptr;
  }
  return ParseFrameFromOffset(FrameIndex, offset, record, true);
}

}  // namespace vvd
