#pragma once
// tFrameProcessorMultiWriter: the last stage ("MultiOutput") of the extraction that writes one
// PCAPng file per endpoint or conversation.
//
// Each frame's output name comes from a file-name schema whose placeholders are filled from
// the frame and its parse (letter case of a placeholder ignored):
//   <filename>      the current input file's name (CurrentInputFilename; must be set)
//   <count>         the number of files created so far
//   <timestamp>     the frame time's year, month, day, hour, minute, second, no leading zeros
//   <vlanid>        the parse's VLAN ids ("0" when none)
//   <filterlabel>   the frame's filter label made safe for a file name
//   <sourcemac> <destinationmac>   the MAC pair as 12 upper-case hex digits; empty without
//                   Ethernet
//   <sourceip> <destinationip>     the address pair of the last IP layer (IPv6 with "-" for
//                   ":"); empty without IP
//   <sourceport> <destinationport> the ports of that pair; empty without TCP or UDP
// Every file is named after what its record holds: where the schema names IP addresses and no
// MAC address, a frame without IP takes its MAC pair in their place (a MAC conversation, such as
// a PPPoE session or ARP, is named by its two addresses as an IP conversation is by its own);
// where it names MAC addresses and no IP address, a frame without Ethernet takes its IP pair.
// A value left empty (no ports, no filter label) takes with it the separator text that joins it
// to what comes before it (text between two placeholders made of " ", ".", "-" and "_" only),
// or to what follows it when nothing comes before it: an ICMP conversation is "a-b.pcapng"
// under "<sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng", not "a.-b..pcapng".
// Source and destination are those of the first frame of the flow the pair belongs to (the MAC
// pair's, the address pair's, or with port placeholders the socket pair's), as the frames
// come: every frame of a flow, whichever way it runs, is named as the first one ran.
// Any other text in angle brackets is removed, and a "<" without a later ">" cuts the rest.
// Values never bring a "/" into the name (a value cannot name another folder).
//
// The schema also sets the write mode, i.e. which record a file stands for: both MAC
// placeholders a MAC conversation, one of them a MAC endpoint; IP placeholders the same for
// IP (overriding MAC); a port placeholder a TCP or UDP conversation (overriding all). A file
// is complete at the last frame of the record its name stands for, as the conversation
// storage of the file set knows it in advance (its frame-position index must be built for the
// mode: UpdateFirstAndLastDictionaries). Nothing else closes a file before the end of the
// run; Finish completes every file still in progress. A stage destroyed without Finish (a
// failed or stopped run) removes the temporary files of the files in progress instead, so no
// incomplete file appears under a real name; the files completed before stay.
//
// Files: each output is written under a temporary name next to it and renamed to its real
// name when complete; an existing file is never replaced (a name that exists when its first
// frame comes raises an Error before anything is written; one that appears while the file is
// written leaves the frames under the temporary name, named in the Error). A file that cannot
// be created (it exists, its folder cannot be made or written into) is refused once: its first
// frame raises "Error: output file \"NAME\" could not be created: REASON (...)" with the
// system's reason, and its later frames are dropped without a word (counted on the log at
// Finish). A name that comes up again after its file was completed is continued at its end,
// never truncated. A name whose file part would begin with "." (hidden) gets a "_" in front.
// A file whose bytes the file system refuses (a full disk) fails once: the write that met it
// raises EWriterException naming the file by its real name with the system's reason, its
// temporary file is removed (an incomplete output never stays behind), it leaves the files
// created and the frames written, and its later frames are dropped without a word (counted
// on the log at Finish). A file continued after it was completed keeps what it held.
//
// The interface list may grow while the stage runs (interfaces met while reading): a file
// declares the interfaces added since its header before the first frame that follows them.
//
// Open files are bounded: at most MaxOpenFiles descriptors (by default what the process's
// descriptor limit leaves, at most 4,096); the least recently used file is closed when
// another must be opened and continued at its end when its next frame comes. Every output
// file keeps a small buffer of its own, so memory stays bounded by the open files.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/base_enums.h"
#include "base/date_time.h"
#include "frameprocessors/frame_processor.h"
#include "loader/capture_interfaces.h"
#include "loader/pcapng_writer.h"
#include "storage/conversation_storage.h"
#include "storage/record_dictionary.h"

namespace vvd {

class tFrameProcessorMultiWriter;

struct tMultiWriteParams {
  std::string FileSchema;
  tConversationStorage* ConversationStore = nullptr;  // borrowed; must outlive the stage
  const tCaptureInterfaceList* InterfaceList = nullptr;  // borrowed: every file's interfaces
  std::int32_t MaxFrameCountBeforeWrite = 10'000;
  tFileTimestampMode FileTimestampMode = tsmNone;
  DateTime AbsoluteTimestamp{};
  bool WriteSnortInfoToFileComment = true;
  std::uint8_t TruncateAfterLayer = 0;  // OSI layer after which frames are cut; 0: none
  // Most output files open at once; 0: from the descriptor limit (see above).
  std::int32_t MaxOpenFiles = 0;

  // Empty schema, no interface list, 10,000, tsmNone, time 0, Snort comment on, open files
  // from the limit; the store and the layer stay as they are.
  void initialize() noexcept;
};

struct tMultiWriteStatistics {
  std::int32_t ActiveWriterCount = 0;  // files in progress (open or waiting to be continued)
  std::int32_t MaxWriterCount = 0;     // the most files in progress at once
  std::int32_t FilesCreated = 0;
  std::int64_t FramesWritten = 0;

  void initialize() noexcept { *this = tMultiWriteStatistics{}; }
};

// A file was created or completed.
using tOnMultiWriterChange = std::function<void(tFrameProcessorMultiWriter& Sender, const tMultiWriteStatistics& Statistics)>;

class tFrameProcessorMultiWriter : public tFrameProcessor {
public:
  static constexpr const char* kUnspecifiedFilename = "UNSPECIFIEDFILENAME";
  static constexpr const char* kSectionComment = "File extracted by Corvane in MultiWriteMode";
  // Descriptors left to the rest of the process when the limit sets MaxOpenFiles.
  static constexpr std::int32_t kReservedDescriptors = 32;
  static constexpr std::int32_t kMaxDefaultOpenFiles = 4'096;
  // The output buffers of all open files together hold at most this many bytes; each file's
  // buffer is this divided by MaxOpenFiles, within the bounds below.
  static constexpr std::size_t kBufferBudget = 128 * 1024 * 1024;
  static constexpr std::size_t kMinFileBufferSize = 16 * 1024;
  static constexpr std::size_t kMaxFileBufferSize = 1024 * 1024;

  // Params.ConversationStore and Params.InterfaceList must be given (InvalidArgumentError).
  tFrameProcessorMultiWriter(std::string Name, const tMultiWriteParams& Params);
  // Discards the files still in progress (see above).
  ~tFrameProcessorMultiWriter() override;

  // Consumes the frame: writes it to the file its name gives (see above).
  void addFrame(tFrameContext& Context) override;
  // Completes every file still in progress. Raises the first failure after trying every file.
  // Asks the stop check (when set) before each file: once it answers true, Finish ends there
  // and leaves the files still in progress to Discard.
  void Finish() override;
  // The stop check is asked before each file Finish completes, and after each file completed at
  // its record's last frame while frames come (its answer is then the caller's: the run's loop
  // asks for a stop before its next frame), so that a stop is seen at every output completed.
  void setStopCheck(std::function<bool()> Check) { stopCheck_ = std::move(Check); }
  // Closes the files in progress and removes their temporary files (a file completed earlier
  // and being continued stays, with what reached it).
  void Discard() noexcept;

  const std::string& TargetFileSchema() const noexcept { return priv_fileschema_; }
  // Stores the schema and derives the write mode from it.
  void setTargetFileSchema(std::string Value);
  tMultiWriteMode WriteMode() const noexcept { return priv_WriteMode_; }
  // The write mode a schema selects.
  static tMultiWriteMode WriteModeOfSchema(std::string_view Schema) noexcept;

  std::uint8_t TruncateAfterLayer() const noexcept { return priv_truncateAfterLayer_; }
  void setTruncateAfterLayer(std::uint8_t Value) noexcept { priv_truncateAfterLayer_ = Value; }
  const std::string& CurrentInputFilename() const noexcept { return priv_currentInputFilename_; }
  void setCurrentInputFilename(std::string Value) {
    priv_currentInputFilename_ = std::move(Value);
    ++inputNameGeneration_;
  }
  const tMultiWriteStatistics& Statistics() const noexcept { return priv_multiwritestats_; }
  bool WriteSnortInfoToComment() const noexcept { return priv_writesnortinfotocomment_; }
  std::int32_t MaxOpenFiles() const noexcept { return maxOpenFiles_; }
  // Output files whose descriptor is open now.
  std::int32_t OpenFileCount() const noexcept { return static_cast<std::int32_t>(openFiles_.size()); }
  // The real names of the files created, in order of creation; a file discarded or failed
  // before it was completed is not one of them.
  const std::vector<std::string>& CreatedFiles() const noexcept { return createdFiles_; }

  void setOnMultiWriterChange(tOnMultiWriterChange Handler) { priv_OnMultiWriterChange_ = std::move(Handler); }

  // Removes leftover placeholders: from each "<" to the next ">" after it, or to the end.
  static void RemoveLeftoverPlaceholders(std::string& Name);

  // Output buffer of each file (see kBufferBudget).
  std::size_t FileBufferSize() const noexcept;

private:
  // Everything a name is made of when the schema holds nothing but text, addresses, ports and
  // the input file name: frames with equal keys get equal names, so the name is built and
  // looked up once per key (a binary hash lookup per frame).
  using tNameKey = tBinaryKey<64>;
  // A flow whose first frame names it (NamePairsOf): a MAC pair, or an IP address or socket
  // pair (two IPv6 sockets take 38 bytes).
  using tFlowKey = tBinaryKey<40>;

  // fsRefused: could not be created; fsFailed: a write failed. Neither takes frames.
  enum class tFileState : std::uint8_t { fsOpen, fsWaiting, fsComplete, fsRefused, fsFailed };
  static bool TakesNoFrames(tFileState State) noexcept {
    return State == tFileState::fsRefused || State == tFileState::fsFailed;
  }
  // Nothing in progress: complete, refused or failed.
  static bool Ended(tFileState State) noexcept { return State == tFileState::fsComplete || TakesNoFrames(State); }
  struct tOutputFile {
    std::string TargetName;
    std::string TemporaryName;  // where the frames go until the file is complete
    bool InPlace = false;       // renamed to TargetName (complete once, maybe continued)
    tFileState State = tFileState::fsOpen;
    std::unique_ptr<tPCAPngWriter> Writer;  // only while open
    tTraceWriter::tFrameTimeRange Times;    // kept while the descriptor is closed
    std::int32_t InterfacesDeclared = 0;     // the first entries of the interface list, in order
    std::int64_t FramesRefused = 0;          // frames of a file refused or failed
    std::int64_t FramesWritten = 0;          // frames written into it in this run
    std::list<tOutputFile*>::iterator OpenPosition;
  };

  // The pairs a frame's name is made of, each as the first frame of its flow ran; a pair the
  // schema does not name is left empty (its flow is not looked up).
  struct tNamePairs {
    bool HasEthernet = false;
    bool HasIP = false;
    bool HasPorts = false;
    std::uint8_t IPVersion = 0;
    tMACAddressPair MAC;
    tIPv4SocketPair IPv4;
    tIPv6SocketPair IPv6;
  };

  // One piece of the parsed schema: text, or a placeholder.
  enum class tPiece : std::uint8_t {
    Text, Filename, Count, Timestamp, VLANID, FilterLabel, SourceMAC, DestinationMAC, SourceIP, DestinationIP,
    SourcePort, DestinationPort
  };
  struct tSchemaPiece {
    tPiece Kind = tPiece::Text;
    std::string Text;
    // Text of separators only between two placeholders: it goes with an empty value beside it.
    bool Separator = false;
  };

  // Where TruncateAfterLayer cuts the frame: the start of the layer after it; 0 when the
  // layer is not found or the frame ends there anyway.
  std::uint32_t TruncationPoint(const tRawFrame& Frame, const tParseMaster& Parse) const noexcept;
  // The output name of a frame (see above) into Name (reused: its memory serves every frame);
  // its parse in at least layer 4. A frame of a flow not seen before sets which way the flow is
  // named. Raises Error "Error: input filename unspecified
  // (tFrameProcessorMultiWriter.getOutputFileName)" while CurrentInputFilename is unset.
  void BuildOutputFileName(const tRawFrame& Frame, const tParseMaster& Parse, std::string& Name);
  tNamePairs NamePairsOf(const tParseMaster& Parse);
  // Whether the first frame of the flow ran against the flow's normalised pair; a flow not seen
  // before takes Swapped, this frame's answer.
  bool FirstFrameSwapped(const tFlowKey& Flow, bool Swapped);
  void WriteFrameToOutput(tFrameContext& Context);
  tOutputFile& GetWriterForFile(const std::string& Name);
  // The file made the most recently used one, its descriptor opened when needed.
  tOutputFile& ActivateFile(tOutputFile& File);
  // True when the record the file's name stands for has its last frame here.
  bool RecordEndsHere(const tRawFrame& Frame, const tParseMaster& Parse);
  // The output file of the frame, by its name key when the schema allows one.
  tOutputFile& OutputFileOf(const tRawFrame& Frame, const tParseMaster& Parse);
  void MakeNameKey(const tParseMaster& Parse, tNameKey& Key) const noexcept;
  // Whether some record of the storage may end at the position: a bit per frame of each file,
  // built once from the storage's index of last frames, so that most frames skip its lookup.
  bool MayEndARecord(const tFileFrameLocation& Position);
  void MarkLastFrames();
  // Opens the file's descriptor (creating, continuing or reopening), closing the least
  // recently used one first when the bound is reached.
  void OpenOutput(tOutputFile& File, bool Create);
  void MakeRoomForOneMore();
  void SuspendOutput(tOutputFile& File);
  void CloseWriter(tOutputFile& File);
  // Ends a file whose write failed (see above); the error's text, naming the file by its real
  // name. Raises nothing.
  std::string FailOutput(tOutputFile& File, const EWriterException& Failure);
  // A file another file's turn suspended failed: its error is raised after the frame at hand.
  void RaisePendingFailure();
  // Declares in the open file the interfaces added to the list since it declared its last.
  void DeclareNewInterfaces(tOutputFile& File);
  void NotifyChange();

  tOnMultiWriterChange priv_OnMultiWriterChange_;
  std::function<bool()> stopCheck_;
  std::unordered_map<std::string, tOutputFile> priv_tracewriters_;
  std::list<tOutputFile*> openFiles_;  // most recently used first
  tConversationStorage* priv_conversationstore_;
  tMultiWriteMode priv_WriteMode_ = mwmNone;
  std::string priv_fileschema_;
  std::vector<tSchemaPiece> schemaPieces_;
  const tCaptureInterfaceList* priv_interfacelist_;
  std::int32_t priv_outfileindex_ = 0;
  bool priv_writesnortinfotocomment_;
  std::uint8_t priv_truncateAfterLayer_;
  DateTime priv_absolutetimestamp_;
  tFileTimestampMode priv_timestampmode_;
  tMultiWriteStatistics priv_multiwritestats_;
  std::string priv_currentInputFilename_ = kUnspecifiedFilename;
  std::int32_t maxOpenFiles_ = 1;
  std::vector<std::string> createdFiles_;
  std::string nameBuffer_;
  bool nameByKey_ = false;      // the schema allows name keys
  bool namesMAC_ = false;       // the schema names a MAC address
  bool namesIP_ = false;        // the schema names an IP address or a port, or MAC addresses take IP's
  bool ipTakesMAC_ = false;     // IP placeholders take the MAC pair of a frame without IP
  bool macTakesIP_ = false;     // MAC placeholders take the IP pair of a frame without Ethernet
  std::uint32_t inputNameGeneration_ = 0;  // changes with CurrentInputFilename
  tRecordDictionary<tNameKey, tOutputFile*> filesByKey_;
  // Which way the first frame of each flow ran (NamePairsOf): true against its normalised pair.
  tRecordDictionary<tFlowKey, bool> firstFrameSwapped_;
  std::string pendingFailure_;  // see RaisePendingFailure
  std::int64_t pendingFailureFrame_ = 0;
  tFileFrameLocation pendingFailureSource_;
  tNameKey lastKey_{};
  tOutputFile* lastFile_ = nullptr;
  bool lastFramesMarked_ = false;
  std::vector<std::vector<std::uint64_t>> lastFrameMarks_;  // by file index, a bit per frame index
};

}  // namespace vvd
