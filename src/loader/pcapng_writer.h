#pragma once
// tPCAPngWriter: writes one PCAPng file of exactly one section: the section header, interface
// descriptions, name resolution, interface statistics and packet blocks (enhanced by default).
//
// What every standard reader accepts: the section header comes first; interface blocks are
// numbered by their position in the file, and a frame names the block of its own interface
// (frames keep the ids their loader gave them; the writer maps each id to its block, so gaps
// in the ids cost nothing); option values are padded to 4 with their exact length in front;
// block lengths are exact and repeated at the end.
//
// Texts longer than an option holds are cut at a character boundary and end with a line that
// says so (loader/pcapng_option_text.h): a section comment with kCutCommentMarker, a frame's with
// kCutFrameCommentMarker, a statistics block's with kCutStatisticsCommentMarker, a name record's
// name with kCutNameMarker, every other text with kCutTextMarker.
//
// Times: frame times are local; each is moved back to UTC by the offset its loader applied
// (tRawFrame::UTCOffset), so a file read and written again keeps every time to the
// nanosecond, also across daylight-saving changes. Block times are written in the resolution
// of the interface (6 microseconds or 9 nanoseconds; any other resolution becomes 9), less the
// interface's time-stamp offset when it has one, which is written with it.
//
// Calling order: construct; optional settings (string lists, events, TimeStampMode,
// AbsoluteTimestamp, MaxFramesInMem); Open; one header call (CopyPCAPngHeaderDetailsFromLoader
// or a WriteGenericHeader, or the block writers directly); addFrameToList per frame;
// optionally CopyPCAPngStatisticsDetailsFromLoader; Flush; Close.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_records.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "loader/capture_interfaces.h"
#include "loader/pcapng_format.h"
#include "loader/pcapng_option_text.h"
#include "loader/trace_writer.h"

namespace vvd {

class tPCAPNGLoader;

// One DNS server of a name-resolution block.
struct tDNSServerEntry {
  std::string Name;
  tIPv4Address IPv4Address;
  tIPv6Address IPv6Address;
  bool IPv4AddressAssigned = false;
  bool IPv6AddressAssigned = false;
};

// DNS servers, counted from 1.
class tDNSServerList {
public:
  void addEntry(tDNSServerEntry Entry) { entries_.push_back(std::move(Entry)); }
  void clear() noexcept { entries_.clear(); }
  // 1-based; throws RangeError outside 1..Count.
  const tDNSServerEntry& getEntry(std::int64_t index) const;
  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(entries_.size()); }

private:
  std::vector<tDNSServerEntry> entries_;
};

enum class tPCAPngBlockHashMode : std::uint8_t { bhmNone, bhmMD5 };
using enum tPCAPngBlockHashMode;

// Fired before a frame is written, with its running number and captured size.
using tWriteFrameEvent = std::function<void(std::int64_t FrameIndex, std::uint32_t FrameSize)>;
// Fired with the writer's own copy of an interface before its block is written; the handler
// may change it.
using tCopyInterfaceEvent = std::function<void(tCaptureInterface& CaptureInterface)>;
// Fired for each section-header text copied from a loader; the handler may change it.
using tCopySHBStringEvent = std::function<void(tSHBStringType StringType, std::string& Value)>;

class tPCAPngWriter : public tTraceWriter {
public:
  tPCAPngWriter(std::string Filename, bool DiscardFramesOnWrite);

  // --- blocks; each returns the length of the block it wrote ---
  std::uint32_t WriteSectionHeaderBlock();
  // Writes a copy of the interface (index and link id kept; a resolution other than 6 or 9
  // becomes 9) and adds the copy to InterfaceList. The block's number in the file is the
  // count of interface blocks before it. An interface id already written, or one outside
  // 0..255, throws InvalidArgumentError.
  std::uint32_t WriteInterfaceDescriptionBlock(const tCaptureInterface& Entry);
  std::uint32_t WriteNameResolutionBlock();
  // The statistics of an interface already written; throws InvalidArgumentError otherwise.
  std::uint32_t WriteInterfaceStatisticsBlock(const tStatisticsRecord& StatisticsEntry);
  std::uint32_t WriteEnhancedBlock(const tRawFrame& Frame, std::uint8_t Resolution);
  // The obsolete packet block.
  std::uint32_t WriteBlock(const tRawFrame& Frame, std::uint8_t Resolution);
  std::uint32_t WriteSimpleBlock(const tRawFrame& Frame);

  // --- headers ---
  // Section strings (through onCopySHBString), the section header, every interface of the
  // loader by index from 0, and a name-resolution block when the loader holds names.
  void CopyPCAPngHeaderDetailsFromLoader(tPCAPNGLoader& Loader);
  // Every statistics record of every interface of the loader, by index.
  void CopyPCAPngStatisticsDetailsFromLoader(const tPCAPNGLoader& Loader);
  // The section header and one interface (id 0, that link type, auto-generated) with the
  // given resolution (6 microseconds unless the frames carry finer times).
  void WriteGenericHeader(std::uint32_t LinkType, std::uint8_t Resolution = 6);
  // The section header and one interface block per interface of the list, by index.
  void WriteGenericHeader(const tCaptureInterfaceList& HeaderInterfaceList);

  // For a writer that continues a file (OpenToAppend) whose header an earlier writer wrote
  // with WriteGenericHeader(HeaderInterfaceList): enters the same interfaces as written,
  // writing nothing, so that frames name the same blocks. When the list grew since, only its
  // first InterfaceCount entries (by position; each entry's id is its position) count as
  // written, the later ones having been written after them in list order.
  void AdoptGenericHeader(const tCaptureInterfaceList& HeaderInterfaceList,
                          std::int32_t InterfaceCount = tCaptureInterfaceList::kMaxInterfaceID + 1);

  // A loader's timing (local) as a block time stamp in the resolution (6 or 9).
  std::uint64_t TimingDetailsToTimestamp(const tTimingDetails& Timing, std::uint8_t Resolution) noexcept;
  // A frame's time as a block time stamp in the resolution, less the time-stamp offset.
  std::uint64_t FrameTimestamp(const tRawFrame& Frame, std::uint8_t Resolution, std::int64_t OffsetSeconds) noexcept;

  // Writes the listed frames. Throws EWriterException 101 when no interface was written (also
  // with an empty list), 103 for a frame whose interface was not written or when the file
  // refuses the bytes, 102 for a frame whose link id differs from its interface's. The list
  // is empty afterwards in every case.
  void Flush() override;
  // The Flush that ends a run: a writer that declared no interface and lists no frame has
  // nothing to write and raises nothing, for its file (the section header of an input that
  // declares no interface, such as a section of custom blocks only) is a valid file of no
  // frames. Otherwise Flush, with its errors.
  void FlushAtEnd();
  // Writes one frame now, into the output buffer (handed to the file when it is full, at Flush
  // or at Close), with Flush's checks and errors; frames listed before go first. The frame
  // stays the caller's and may be freed at once: for callers that keep many files open, whose
  // frames should not wait in lists.
  void WriteFrame(const tRawFrame& Frame);

  // --- settings ---
  tBlockWriteMode BlockWriteMode() const noexcept { return priv_BlockWriteMode; }
  void setBlockWriteMode(tBlockWriteMode Value) noexcept { priv_BlockWriteMode = Value; }
  bool WriteEndOfOptionsMarker() const noexcept { return priv_WriteEndofopt; }
  void setWriteEndOfOptionsMarker(bool Value) noexcept { priv_WriteEndofopt = Value; }
  bool WriteBigEndian() const noexcept { return priv_WriteBigEndian; }
  void setWriteBigEndian(bool Value) noexcept { priv_WriteBigEndian = Value; }
  tPCAPngBlockHashMode BlockHashMode() const noexcept { return priv_BlockHashMode; }
  void setBlockHashMode(tPCAPngBlockHashMode Value) noexcept { priv_BlockHashMode = Value; }
  void setOnWriteFrame(tWriteFrameEvent Handler) { EventWriteFrame = std::move(Handler); }
  void setOnBeforeWriteInterfaceBlock(tCopyInterfaceEvent Handler) { EventBeforeWriteInterfaceBlock = std::move(Handler); }
  void setOnCopySHBString(tCopySHBStringEvent Handler) { EventCopySHBString = std::move(Handler); }

  const tCaptureInterfaceList& InterfaceList() const noexcept { return priv_InterfaceList; }
  std::vector<std::string>& HeaderCommentList() noexcept { return priv_HeaderCommentList; }
  std::vector<std::string>& HardwareInfoList() noexcept { return priv_HardwareInfoList; }
  std::vector<std::string>& OperatingSystemList() noexcept { return priv_OperatingSystemList; }
  std::vector<std::string>& UserApplicationList() noexcept { return priv_UserApplicationList; }
  tSimpleIPv4NameResolutionList& IPv4NameResolutionMgr() noexcept { return priv_IPv4NameResolutionMgr; }
  tSimpleIPv6NameResolutionList& IPv6NameResolutionMgr() noexcept { return priv_IPv6NameResolutionMgr; }
  tDNSServerList& DNSServerList() noexcept { return priv_DNSServerList; }
  // The number of the interface block written for an interface id; -1 when none.
  std::int32_t BlockNumberOfInterface(std::int64_t InterfaceID) const noexcept;

private:
  void Put16(std::uint16_t Value);
  void Put32(std::uint32_t Value);
  void Put64(std::uint64_t Value);
  // Code, length and the value padded to 4.
  void PutOption(std::uint16_t Code, const void* Value, std::size_t Length);
  void PutTextOption(std::uint16_t Code, const tFittedText& Text);
  void PutU32Option(std::uint16_t Code, std::uint32_t Value);
  void PutU64Option(std::uint16_t Code, std::uint64_t Value);
  void PutTimestampOption(std::uint16_t Code, std::uint64_t Value);
  // Frame bytes padded to 4.
  void PutPaddedData(std::span<const std::uint8_t> Data);

  // The copy of an interface that a block describes (resolution 6 or 9, the event applied);
  // an id outside 0..255 or written before throws InvalidArgumentError.
  std::unique_ptr<tCaptureInterface> InterfaceForBlock(const tCaptureInterface& Entry);

  std::uint32_t WritePacketBlock(const tRawFrame& Frame, const tCaptureInterface& Interface, std::int32_t Block);
  // Raises 101 (the write list dropped) when no interface is defined.
  void RequireInterfaces();
  // Writes frame number N after the checks every frame passes: 103 for an unknown interface,
  // 102 for a link id that differs from its interface's. FlushPosition: its place in the
  // list being flushed (from 1), for the log line; 0 for a frame written at once.
  void WriteCheckedFrame(const tRawFrame& Frame, std::int64_t N, std::size_t FlushPosition);

  tWriteFrameEvent EventWriteFrame;
  tCopyInterfaceEvent EventBeforeWriteInterfaceBlock;
  tCopySHBStringEvent EventCopySHBString;
  tBlockWriteMode priv_BlockWriteMode = bwmEnhancedPacketBlock;
  std::int64_t priv_SectionLength = -1;
  bool priv_WriteEndofopt = true;
  bool priv_WriteBigEndian = false;
  tCaptureInterfaceList priv_InterfaceList;
  std::vector<std::string> priv_HeaderCommentList;
  std::vector<std::string> priv_HardwareInfoList;
  std::vector<std::string> priv_OperatingSystemList;
  std::vector<std::string> priv_UserApplicationList;
  tSimpleIPv4NameResolutionList priv_IPv4NameResolutionMgr;
  tSimpleIPv6NameResolutionList priv_IPv6NameResolutionMgr;
  tDNSServerList priv_DNSServerList;
  tPCAPngBlockHashMode priv_BlockHashMode = bhmNone;
  // Block number of each interface id written (-1: none) and the count of interface blocks.
  std::array<std::int32_t, tCaptureInterfaceList::kMaxInterfaceID + 1> blockOfInterface_{};
  std::int32_t interfaceBlocks_ = 0;
};

}  // namespace vvd
