#pragma once
// tTaskProcessorAnonymize: anonymises one capture file (PCAP, PCAPng, Sniffer CAP or ENC) into
// one PCAPng file. Every frame goes through the frame sanitiser (addresses, ports and
// identifiers replaced by the run's replacement manager, payloads cut or overwritten as the
// settings say) into the writer; the section header, interface descriptions and name
// resolution are sanitised too (anonymize_output_header.h).
//
// Fragmented IP packets: from the first fragment captured whole on (unless reassembly is
// switched off) every frame is held in arrival order until every packet met is complete, the
// chain time-out has passed between the first held frame and the current one, or the file
// ends. The fragments of a complete IPv4 packet are then rebuilt into one packet, sanitised
// once and cut back into the original pieces, so every piece carries the same replacements;
// everything else held is sanitised frame by frame. All frames are written in input order.
// Each held frame is processed once; after a chain the fragment bookkeeping starts afresh. A
// packet some of whose fragments were written one by one (after the time-out) is never
// rebuilt later: its remaining fragments are sanitised one by one as they come.
//
// Output: written under a temporary name beside the target and renamed into place. Nothing is
// written when the target is the input file itself (compared by device and inode, so another
// spelling, a hard or a symbolic link count as the input), when the target exists and the
// file is to be skipped (OverwriteExistingTarget off, or the onQueryTargetFileExists answer),
// or when the input is of no readable format (an error event at frame 0, ecFailure). A file
// that takes the target's name during the run is checked again when the output is put in
// place: replaced only while OverwriteExistingTarget is on (or it was there at the start and
// the answer was to replace it), otherwise kept and the file skipped, as at the start. An output
// that replaces a file is forced to the disk before the rename.
//
// Results: ecSuccess when the file was read to its end; ecWarning when damage cost frames (a
// cut or corrupt record, a section of an unknown version: DamageMessages says what and where;
// the frames the reader gave are written); ecAbort when the file was skipped (nothing written)
// or RequestAbort stopped it; ecFailure when a frame error was answered with abort or the
// output could not be written. Only a file read to its end is put in place: after a stop, an
// abort answer or a failure the output is removed (the writer holds it under its temporary
// name until then), so no shorter file ever stands under the output's name.
//
// Link types: a frame is written on an interface of the link type it is written with. A frame
// that lost a link header in front (Juniper, which no rule anonymises) is of the link type of
// what now starts it (tFrameSanitizer::tSanitized): the header's interfaces of such a link type
// are written with the link type most of their frames take (AnonymizedHeaderLinkType), and a
// frame of another gets an interface of its own, a copy of its input interface with its link
// type (tEditOutputInterfaces), written before it.
//
// Notes: the frames whose payload was cut, zeroed or overwritten because a layer or the link
// type is not decoded, by what and how (tFrameSanitizer::UndecodedNotes), for a file read to its
// end: removing what cannot be anonymised is right, and the user hears of it.
//
// Frame errors (a frame that cannot be sanitised or written) are logged, counted in
// ErrorCount and reported through onErrorProcessingFrame with the frame's index in its file;
// the handler's abort answer ends the file. A read error is reported with ateLoader; reading
// never stands still: a reader that neither moves nor ends stops the file.
//
// Execute runs in the caller's thread; RequestAbort may be called from any other thread and
// takes effect before the next frame.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <vector>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/frame_sanitizer.h"
#include "anonymization/ip_fragment_manager.h"
#include "anonymization/replacement_manager.h"
#include "anonymization/string_query_list.h"
#include "base/domain_names.h"
#include "loader/capture_interfaces.h"
#include "loader/raw_frame.h"
#include "parser/parse_master.h"
#include "tasks/task_processor.h"

namespace vvd {

class tEditOutputInterfaces;
class tPCAPngWriter;
class tTraceLoader;

// One frame held while fragments are collected.
struct tSanitizationProcessEntry {
  tIPAddress IPAddress;               // source of the frame's first IP layer
  std::uint32_t IPIdentification = 0;
  std::unique_ptr<tRawFrame> Frame;  // the original; owned until the entry is processed
  tIPFragment FragmentationDetails;
  // The header checksum the frame's first IPv4 layer carries and whether it is right, noted
  // when the frame is held (none without an IPv4 layer): a piece cut from the rebuilt packet
  // keeps that verdict without parsing its fragment again.
  struct tHeaderChecksum {
    std::uint16_t Value = 0;
    bool Right = false;
  };
  std::optional<tHeaderChecksum> IPv4HeaderChecksum;
  bool isFragment = false;
  bool Reassemble = false;  // given to the fragment manager (not a piece of a packet written one by one)
};

class tTaskProcessorAnonymize : public tTaskProcessor {
public:
  // The target exists: the handler may change TargetFile and set AbortFile to skip the file
  // (AbortFile comes preset with the opposite of OverwriteExistingTarget).
  using tQueryOnTargetFileExists =
      std::function<void(tTracefileEntry* FileEntry, std::string& TargetFile, bool& AbortFile)>;
  // Section-header texts to ask about (comments, hardware, operating system, application);
  // the handler sets each entry's Replacement, which is written.
  using tQueryPCAPngSHBDetails = std::function<void(tTracefileEntry* FileEntry, tStringQueryList& OptionQueryList)>;
  // The name-resolution entries of the input; what the handler leaves in the lists is written.
  using tQueryPCAPngNameResolution = std::function<void(
      tTracefileEntry* FileEntry, tSimpleIPv4NameResolutionList& IPv4List, tSimpleIPv6NameResolutionList& IPv6List)>;

  // Chains hold at most this many frames: a flood of frames within the time-out is processed
  // in parts rather than held without bound.
  static constexpr std::size_t kMaxHeldFrames = 65'536;

  // The manager is borrowed for the processor's life; the parameters are copied.
  tTaskProcessorAnonymize(tTracefileEntry* InputFile, const tOutputlocation& Output, tReplacementManager& Manager,
                          const tAnonymizeParameters& Parameters);
  ~tTaskProcessorAnonymize() override;

  tTaskErrorCode Execute() override;

  void setOnQueryTargetFileExists(tQueryOnTargetFileExists Handler) { EventOnTargetFileExists = std::move(Handler); }
  void setOnQueryPCAPngHeaderDetails(tQueryPCAPngSHBDetails Handler) {
    EventOnQueryPCAPngHeaderDetails = std::move(Handler);
  }
  void setOnQueryNameResolutionDetails(tQueryPCAPngNameResolution Handler) {
    EventOnQueryNameResolutionDetails = std::move(Handler);
  }

  // The output file named by the last Execute (after the target-exists answer).
  const std::string& OutputFilename() const noexcept { return outputName_; }
  // Protocols parsed in the frames of the file.
  tParsedProtocolSet ProtocolsSeen() const noexcept { return priv_ProtocolsSeen; }
  std::int64_t FramesRead() const noexcept { return framesRead_; }
  std::int64_t FramesWritten() const noexcept { return framesWritten_; }
  // "Sanitized by Corvane v" and this program's version: the text the output's section header carries.
  const std::string& HeaderText() const noexcept { return headerText_; }

private:
  // How the frame loop ended: read to the end, stopped by RequestAbort, ended by a frame
  // error answered with abort, or failed (nothing to put in place).
  enum class tWhy : std::uint8_t { Done, Stopped, Aborted, Failed };

  // Whether Execute goes on with the file; sets the result when not. Decides whether the
  // output may replace a file of its name (replaceTarget_).
  bool CheckTarget(tTaskErrorCode& Result);
  // Leaves the file out because of its output (Why names the reason, the output follows):
  // logged, the file's state "aborted", ecAbort.
  tTaskErrorCode SkipFile(const std::string& Why);
  // Reads, sanitises and writes every frame into a temporary file the writer holds.
  tWhy WriteAnonymizedFile(tTraceLoader& Loader);
  void WriteHeader(tTraceLoader& Loader);

  // Sanitises and writes the frame of a batch, or takes it (Batched is then null) to hold it
  // with the fragments of its packet.
  tTaskErrorCode ProcessFrame(std::unique_ptr<tRawFrame>& Batched);
  // Sanitises and writes a frame on its own. With MayHold, a frame the sanitiser finds to be
  // an IP fragment is not written: Hold comes back true and the caller holds it.
  tTaskErrorCode ProcessSingleFrame(const tRawFrame& Frame, bool MayHold, bool& Hold);
  tTaskErrorCode AddFrameToReassemblyProcessChain(tSanitizationProcessEntry Entry);
  tTaskErrorCode processFragmentChain();
  // How the header checksum of a piece cut from a rebuilt IPv4 packet is written: as the
  // settings treat the checksum its original fragment carried, so a wrong one stays wrong.
  tChecksumTreatment PieceHeaderChecksum(const tSanitizationProcessEntry& Fragment) const;
  // Links a sanitised frame to its output interface (writing the interface first when the
  // input declared it late) and hands it to the writer; ecFailure when the frame cannot go.
  // Owned: the frame Sanitized is, when it is a frame of its own (not a view), for the writer's
  // list.
  tTaskErrorCode WriteFrame(tRawFrame& Sanitized, std::uint64_t OriginalIndex, std::unique_ptr<tRawFrame> Owned);
  // The output interface of a frame whose input interface or link type differs from the last
  // frame's, into lastRoute_ (its interface written first when new); the frame's result when it
  // cannot be written (an interface the output cannot hold or the input does not declare).
  std::optional<tTaskErrorCode> Route(const tRawFrame& Sanitized, std::uint64_t OriginalIndex);
  // A frame error: counted, logged (naming the input file), reported; true when the handler
  // asks to abort.
  bool FrameError(std::uint64_t FrameIndex, tATErrorLocation Location, const std::string& Text);

  tQueryOnTargetFileExists EventOnTargetFileExists;
  tQueryPCAPngSHBDetails EventOnQueryPCAPngHeaderDetails;
  tQueryPCAPngNameResolution EventOnQueryNameResolutionDetails;

  tAnonymizeParameters priv_params;
  tReplacementManager& priv_replacementmgr;
  tFrameSanitizer sanitizer_;
  tParseMaster fragmentParse_;
  std::unique_ptr<tPCAPngWriter> priv_tracewriter;
  tTraceLoader* loader_ = nullptr;  // the loader of the running Execute
  bool priv_AbortTask = false;
  bool priv_FragmentModeActive = false;
  std::vector<tSanitizationProcessEntry> priv_processchain;
  tIPFragmentManager priv_ipfragmentmgr;
  // Packets whose fragments were written one by one: later fragments of theirs are never
  // reassembled (their first pieces are gone).
  std::set<tIPFragmentManager::tKey> piecemealPackets_;
  tParsedProtocolSet priv_ProtocolsSeen;
  // The output interface of each frame, by its input interface and the link type it is
  // written with (a frame that lost its Juniper header is Ethernet or raw IP).
  std::unique_ptr<tEditOutputInterfaces> interfaces_;
  // The route of the last frame written: its input interface and link type, the output
  // interface they are written on and that interface's link id.
  struct tRoute {
    std::uint32_t input = 0;
    std::uint32_t linkType = 0;
    std::uint32_t output = 0;
    Guid linkID{};
    bool valid = false;
  };
  tRoute lastRoute_;
  // Input interfaces whose frames were met (their interface checked and sanitised).
  std::array<bool, tCaptureInterfaceList::kMaxInterfaceID + 1> met_{};
  // While the header is written: its interfaces take the link type most of their frames are
  // written with (AnonymizedHeaderLinkType).
  bool headerInterfaces_ = false;
  std::string headerText_;
  std::string outputName_;
  // Whether the output may replace a file of its name when it is put in place: the overwrite
  // setting is on, or the file was there at the start and the answer was to replace it. A file
  // that appears during the run is otherwise kept.
  bool replaceTarget_ = false;
  std::int64_t framesRead_ = 0;
  std::int64_t framesWritten_ = 0;
  bool writeAtOnce_ = true;  // frames go into the output buffer at once, not the writer's list
};

}  // namespace vvd
