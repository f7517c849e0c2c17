#include "frameprocessors/frame_processor_multi_writer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/errors.h"
#include "base/general_helpers.h"
#include "base/log.h"
#include "platform/file_info.h"
#include "platform/file_ops.h"
#include "platform/file_replace.h"
#include "platform/stop_probe.h"

namespace vvd {

void tMultiWriteParams::initialize() noexcept {
  FileSchema.clear();
  InterfaceList = nullptr;
  MaxFrameCountBeforeWrite = 10'000;
  FileTimestampMode = tsmNone;
  AbsoluteTimestamp = DateTime{};
  WriteSnortInfoToFileComment = true;
  MaxOpenFiles = 0;
}

namespace {

constexpr char kRoutine[] = "tFrameProcessorMultiWriter";

// Files the process may still open: its descriptor limit less a reserve, within bounds.
std::int32_t OpenFilesFromLimit() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return tFrameProcessorMultiWriter::kMaxDefaultOpenFiles;
  // An open file in progress takes two descriptors: its writer's and the one that holds its
  // temporary file's lock (platform::CreateTemporarySibling).
  const auto available = (static_cast<std::int64_t>(limit.rlim_cur) - tFrameProcessorMultiWriter::kReservedDescriptors) / 2;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(available, 1, tFrameProcessorMultiWriter::kMaxDefaultOpenFiles));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A value going into a file name never names another folder.
void AppendValue(std::string& out, std::string_view value) {
  for (const char c : value) out.push_back(c == '/' || c == '\0' ? '-' : c);
}

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void AppendMAC(std::string& out, const tMACAddress& address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : address.RangeBytes) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
}

// Whether a record's last frame is the frame at Position.
template <class Record>
bool LastFrameIs(const Record& record, const tFileFrameLocation& position) noexcept {
  std::int64_t frame = 0;
  if constexpr (requires { record.LastFrameIndex; })
    frame = record.LastFrameIndex;
  else
    frame = record.LastFrame;
  return record.LastFileID == position.FileIndex && frame == position.FileFrameIndex &&
         record.LastFrameOffset == position.FileOffset;
}

std::string ErrorText(std::string_view what, const std::string& name, const char* routine) {
  return "Error: " + std::string(what) + " \"" + name + "\" (" + kRoutine + "." + routine + ")";
}

// The log line of an output discarded before it was complete, named as the run's other lines
// name their files.
std::string DiscardedText(const std::string& name) { return "Warning: incomplete output file discarded: \"" + name + "\""; }

// "Error: output file "NAME" could not be created: REASON (routine)".
std::string RefusalText(const std::string& name, std::string_view reason) {
  return "Error: output file \"" + name + "\" could not be created: " + std::string(reason) + " (" + kRoutine +
         ".GetWriterForFile)";
}

// Text that only separates two values: it goes with an empty value beside it.
bool IsSeparatorText(std::string_view text) noexcept {
  return !text.empty() && text.find_first_not_of(" .-_") == std::string_view::npos;
}

// A file name that does not begin with a dot, which would hide the file: a name whose values
// left nothing before its extension (".pcapng" for an empty filter label) gets a "_" in front
// ("_.pcapng").
void MakeVisible(std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start < name.size() && name[start] == '.') name.insert(start, 1, '_');
}

}  // namespace

tFrameProcessorMultiWriter::tFrameProcessorMultiWriter(std::string Name, const tMultiWriteParams& Params)
    : tFrameProcessor(std::move(Name), nullptr, Params.MaxFrameCountBeforeWrite),
      priv_conversationstore_(Params.ConversationStore),
      priv_interfacelist_(Params.InterfaceList),
      priv_writesnortinfotocomment_(Params.WriteSnortInfoToFileComment),
      priv_truncateAfterLayer_(Params.TruncateAfterLayer),
      priv_absolutetimestamp_(Params.AbsoluteTimestamp),
      priv_timestampmode_(Params.FileTimestampMode) {
  if (priv_conversationstore_ == nullptr || priv_interfacelist_ == nullptr)
    throw InvalidArgumentError(
        "Error: a conversation storage and an interface list are needed (tFrameProcessorMultiWriter.create)");
  setTargetFileSchema(Params.FileSchema);
  maxOpenFiles_ = Params.MaxOpenFiles > 0 ? Params.MaxOpenFiles : OpenFilesFromLimit();
}

tFrameProcessorMultiWriter::~tFrameProcessorMultiWriter() { Discard(); }

void tFrameProcessorMultiWriter::Discard() noexcept {
  // The names discarded leave the created ones in one sweep: a stop may discard thousands.
  std::unordered_set<std::string_view> discarded;
  for (auto& [name, file] : priv_tracewriters_) {
    if (Ended(file.State)) continue;
    if (file.State == tFileState::fsOpen) {
      openFiles_.erase(file.OpenPosition);
      file.Writer.reset();  // closes without writing what is pending
    }
    file.State = tFileState::fsComplete;
    --priv_multiwritestats_.ActiveWriterCount;
    if (!file.InPlace) {
      platform::RemoveFile(file.TemporaryName);
      log::Warning(DiscardedText(file.TargetName));
      priv_multiwritestats_.FramesWritten -= file.FramesWritten;
      file.FramesWritten = 0;
      discarded.insert(file.TargetName);
    }
  }
  if (!discarded.empty())
    std::erase_if(createdFiles_, [&](const std::string& created) { return discarded.contains(created); });
  priv_multiwritestats_.FilesCreated = static_cast<std::int32_t>(createdFiles_.size());
}

tMultiWriteMode tFrameProcessorMultiWriter::WriteModeOfSchema(std::string_view Schema) noexcept {
  const auto has = [&](std::string_view placeholder) { return Schema.find(placeholder) != std::string_view::npos; };
  tMultiWriteMode mode = mwmNone;
  const bool sourceMAC = has("<sourcemac>");
  const bool destinationMAC = has("<destinationmac>");
  if (sourceMAC || destinationMAC) mode = sourceMAC && destinationMAC ? mwmEtherConversation : mwmEtherEndpoint;
  const bool sourceIP = has("<sourceip>");
  const bool destinationIP = has("<destinationip>");
  if (sourceIP || destinationIP) mode = sourceIP && destinationIP ? mwmIPConversation : mwmIPEndpoint;
  if (has("<sourceport>") || has("<destinationport>")) mode = mwmL4Conversation;
  return mode;
}

void tFrameProcessorMultiWriter::setTargetFileSchema(std::string Value) {
  priv_fileschema_ = std::move(Value);
  priv_WriteMode_ = WriteModeOfSchema(priv_fileschema_);
  // The schema is split once into text and placeholders, so a name is built by appending.
  static constexpr std::pair<std::string_view, tPiece> kPlaceholders[] = {
      {"<filename>", tPiece::Filename},       {"<count>", tPiece::Count},
      {"<timestamp>", tPiece::Timestamp},     {"<vlanid>", tPiece::VLANID},
      {"<filterlabel>", tPiece::FilterLabel}, {"<sourcemac>", tPiece::SourceMAC},
      {"<destinationmac>", tPiece::DestinationMAC}, {"<sourceip>", tPiece::SourceIP},
      {"<destinationip>", tPiece::DestinationIP},   {"<sourceport>", tPiece::SourcePort},
      {"<destinationport>", tPiece::DestinationPort}};
  schemaPieces_.clear();
  const std::string_view schema = priv_fileschema_;
  std::size_t position = 0;
  while (position < schema.size()) {
    bool matched = false;
    if (schema[position] == '<') {
      for (const auto& [text, kind] : kPlaceholders) {
        if (!StartsWithNoCase(schema.substr(position), text)) continue;
        schemaPieces_.push_back({kind, {}});
        position += text.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (schemaPieces_.empty() || schemaPieces_.back().Kind != tPiece::Text) schemaPieces_.push_back({tPiece::Text, {}});
    schemaPieces_.back().Text.push_back(schema[position]);
    ++position;
  }
  // The count, the time, VLAN ids and filter labels change from frame to frame of one flow.
  nameByKey_ = std::none_of(schemaPieces_.begin(), schemaPieces_.end(), [](const tSchemaPiece& piece) {
    return piece.Kind == tPiece::Count || piece.Kind == tPiece::Timestamp || piece.Kind == tPiece::VLANID ||
           piece.Kind == tPiece::FilterLabel;
  });
  // Which pairs a name needs: the flows of a half nobody names are not looked up.
  const auto names = [&](std::initializer_list<tPiece> kinds) {
    return std::any_of(schemaPieces_.begin(), schemaPieces_.end(), [&](const tSchemaPiece& piece) {
      return std::find(kinds.begin(), kinds.end(), piece.Kind) != kinds.end();
    });
  };
  namesMAC_ = names({tPiece::SourceMAC, tPiece::DestinationMAC});
  const bool namesIPAddress = names({tPiece::SourceIP, tPiece::DestinationIP});
  ipTakesMAC_ = namesIPAddress && !namesMAC_;
  macTakesIP_ = namesMAC_ && !namesIPAddress;
  namesIP_ = namesIPAddress || macTakesIP_ || names({tPiece::SourcePort, tPiece::DestinationPort});
  for (std::size_t i = 1; i + 1 < schemaPieces_.size(); ++i)
    schemaPieces_[i].Separator = schemaPieces_[i].Kind == tPiece::Text && IsSeparatorText(schemaPieces_[i].Text);
  filesByKey_.clear();
  lastFile_ = nullptr;
}

void tFrameProcessorMultiWriter::RemoveLeftoverPlaceholders(std::string& Name) {
  for (std::size_t open = Name.find('<'); open != std::string::npos; open = Name.find('<', open)) {
    const std::size_t close = Name.find('>', open);
    if (close == std::string::npos) {
      Name.erase(open);
      return;
    }
    Name.erase(open, close - open + 1);
  }
}

bool tFrameProcessorMultiWriter::FirstFrameSwapped(const tFlowKey& Flow, bool Swapped) {
  if (const bool* first = firstFrameSwapped_.find(Flow)) return *first;
  firstFrameSwapped_.insert(Flow, Swapped);
  return Swapped;
}

// Each pair is normalised (the flow's key, the same whichever way a frame runs) and turned the
// way the flow's first frame ran. The MAC pair and the IP pair are flows of their own: a
// conversation whose two directions pass different routers has one IP pair and two MAC pairs.
// The ports belong to the IP flow only when the name holds them (a TCP or UDP conversation);
// otherwise the flow is the address pair, an IP conversation.
tFrameProcessorMultiWriter::tNamePairs tFrameProcessorMultiWriter::NamePairsOf(const tParseMaster& Parse) {
  tNamePairs pairs;
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  pairs.HasEthernet = protocols.contains(ppEthernet);
  pairs.IPVersion = Parse.LastIPLayerVersion();
  pairs.HasIP = (pairs.IPVersion == 4 && protocols.contains(ppIPv4)) || (pairs.IPVersion == 6 && protocols.contains(ppIPv6));
  pairs.HasPorts = pairs.HasIP && (protocols.contains(ppTCP) || protocols.contains(ppUDP));
  tFlowKey flow{};
  if (pairs.HasEthernet && (namesMAC_ || (ipTakesMAC_ && !pairs.HasIP))) {
    pairs.MAC = Parse.MACAddressPair();
    const tMACAddress first = pairs.MAC.Source;
    pairs.MAC.normalize();
    flow.bytes[0] = 1;
    std::memcpy(flow.bytes.data() + 1, pairs.MAC.Source.RangeBytes.data(), 6);
    std::memcpy(flow.bytes.data() + 7, pairs.MAC.Destination.RangeBytes.data(), 6);
    if (FirstFrameSwapped(flow, !(pairs.MAC.Source == first))) std::swap(pairs.MAC.Source, pairs.MAC.Destination);
  }
  if (!pairs.HasIP || !namesIP_) return pairs;
  const bool withPorts = pairs.HasPorts && priv_WriteMode_ == mwmL4Conversation;
  flow = tFlowKey{};
  flow.bytes[0] = 2;
  flow.bytes[1] = withPorts ? 1 : 0;
  const auto orient = [&](auto& pair, const auto& addressBytes, std::size_t size) {
    if (!withPorts) pair.Source.Port = pair.Destination.Port = 0;
    const bool swapped = pair.normalize();
    std::memcpy(flow.bytes.data() + 2, addressBytes(pair.Source), size);
    std::memcpy(flow.bytes.data() + 2 + size, addressBytes(pair.Destination), size);
    std::memcpy(flow.bytes.data() + 2 + 2 * size, &pair.Source.Port, 2);
    std::memcpy(flow.bytes.data() + 4 + 2 * size, &pair.Destination.Port, 2);
    if (FirstFrameSwapped(flow, swapped)) pair.swap();
  };
  if (pairs.IPVersion == 4) {
    pairs.IPv4 = Parse.IPv4SocketPair();
    orient(pairs.IPv4, [](const tIPv4Socket& socket) { return &socket.IPAddress.ValueAsLong; }, 4);
  } else {
    pairs.IPv6 = Parse.IPv6SocketPair();
    orient(pairs.IPv6, [](const tIPv6Socket& socket) { return socket.IPAddress.ValueAsWordStruct.data(); }, 16);
  }
  return pairs;
}

void tFrameProcessorMultiWriter::BuildOutputFileName(const tRawFrame& Frame, const tParseMaster& Parse,
                                                     std::string& name) {
  name.clear();
  if (priv_currentInputFilename_ == kUnspecifiedFilename)
    throw Error("Error: input filename unspecified (tFrameProcessorMultiWriter.getOutputFileName)");
  const tNamePairs pairs = NamePairsOf(Parse);
  const bool hasEthernet = pairs.HasEthernet;
  const std::uint8_t ipVersion = pairs.IPVersion;
  const bool hasIP = pairs.HasIP;
  const bool hasPorts = pairs.HasPorts;
  const tMACAddressPair& macPair = pairs.MAC;
  const tIPv4SocketPair& pair4 = pairs.IPv4;
  const tIPv6SocketPair& pair6 = pairs.IPv6;

  const auto appendIP = [&](std::string& out, bool source) {
    if (!hasIP) return;
    if (ipVersion == 4) {
      AppendValue(out, (source ? pair4.Source : pair4.Destination).IPAddress.ValueAsString());
      return;
    }
    for (const char c : (source ? pair6.Source : pair6.Destination).IPAddress.ValueAsString())
      out.push_back(c == ':' || c == '/' ? '-' : c);
  };
  const auto appendPort = [&](std::string& out, bool source) {
    if (!hasPorts) return;
    if (ipVersion == 4)
      AppendNumber(out, (source ? pair4.Source : pair4.Destination).Port);
    else
      AppendNumber(out, (source ? pair6.Source : pair6.Destination).Port);
  };

  // In place of a missing layer's addresses, those of the layer the frame has.
  const bool macAsIP = !hasIP && hasEthernet && ipTakesMAC_;
  const bool ipAsMAC = !hasEthernet && hasIP && macTakesIP_;
  // Where the separator text after the last value begins in the name (npos: none), and whether
  // the next separator text goes since the value before it is empty and began the file's name.
  std::size_t separatorAt = std::string::npos;
  bool dropSeparator = false;
  for (const tSchemaPiece& piece : schemaPieces_) {
    if (piece.Kind == tPiece::Text) {
      const bool drop = piece.Separator && dropSeparator;
      dropSeparator = false;
      separatorAt = std::string::npos;
      if (drop) continue;
      if (piece.Separator) separatorAt = name.size();
      name += piece.Text;
      continue;
    }
    const std::size_t before = name.size();
    switch (piece.Kind) {
      case tPiece::Text: break;
      case tPiece::Filename: AppendValue(name, priv_currentInputFilename_); break;
      case tPiece::Count: AppendNumber(name, priv_outfileindex_); break;
      case tPiece::Timestamp: {
        const CivilTime time = ToCivil(Frame.Timestamp().datetime);
        for (const int part : {time.year, time.month, time.day, time.hour, time.minute, time.second})
          AppendNumber(name, part);
        break;
      }
      case tPiece::VLANID: {
        const std::string ids = Parse.VLANIDsAsString();
        AppendValue(name, ids.empty() ? std::string_view("0") : std::string_view(ids));
        break;
      }
      case tPiece::FilterLabel: AppendValue(name, SanitizeFilename(Frame.FilterLabel())); break;
      case tPiece::SourceMAC:
        if (hasEthernet) AppendMAC(name, macPair.Source);
        if (ipAsMAC) appendIP(name, true);
        break;
      case tPiece::DestinationMAC:
        if (hasEthernet) AppendMAC(name, macPair.Destination);
        if (ipAsMAC) appendIP(name, false);
        break;
      case tPiece::SourceIP:
        appendIP(name, true);
        if (macAsIP) AppendMAC(name, macPair.Source);
        break;
      case tPiece::DestinationIP:
        appendIP(name, false);
        if (macAsIP) AppendMAC(name, macPair.Destination);
        break;
      case tPiece::SourcePort: appendPort(name, true); break;
      case tPiece::DestinationPort: appendPort(name, false); break;
    }
    if (name.size() != before) {
      dropSeparator = false;
    } else if (separatorAt != std::string::npos) {
      // An empty value: the separator that joined it to what stands before goes with it ...
      name.resize(separatorAt);
    } else {
      // ... or, where nothing of the file's name stands before it, the separator after it.
      const std::size_t slash = name.rfind('/');
      dropSeparator = name.size() == (slash == std::string::npos ? 0 : slash + 1);
    }
    separatorAt = std::string::npos;
  }
  if (name.find('<') != std::string::npos) RemoveLeftoverPlaceholders(name);
  MakeVisible(name);
}

void tFrameProcessorMultiWriter::addFrame(tFrameContext& Context) {
  UpdateTimestampRange(Context.Frame());
  ++prot_framesprocessed;
  WriteFrameToOutput(Context);
  RaisePendingFailure();
}

std::uint32_t tFrameProcessorMultiWriter::TruncationPoint(const tRawFrame& Frame, const tParseMaster& Parse) const noexcept {
  const int layer = priv_truncateAfterLayer_;
  if (layer < 2 || layer > 7) return 0;
  const std::int32_t cut = Parse.LayerOffsetList()[LayerOffsetIndex(layer)].NextLayerOffset;
  if (cut <= 0 || static_cast<std::uint32_t>(cut) >= Frame.FrameSize()) return 0;
  return static_cast<std::uint32_t>(cut);
}

void tFrameProcessorMultiWriter::WriteFrameToOutput(tFrameContext& Context) {
  // Everything the parse tells is taken before the frame leaves the context (which forgets
  // the parse). The parse of an earlier stage serves when it decodes layer 4.
  const tRawFrame& frame = Context.Frame();
  const tParseMaster& parse = Context.Parse(ppmUpToLayer4);
  tOutputFile& file = OutputFileOf(frame, parse);
  if (TakesNoFrames(file.State)) {
    // Its error was raised with the frame that met it.
    ++file.FramesRefused;
    Context.TakeFrame().reset();
    return;
  }
  const bool complete = RecordEndsHere(frame, parse);
  const std::uint32_t cut = TruncationPoint(frame, parse);
  try {
    if (file.InterfacesDeclared < priv_interfacelist_->Count()) DeclareNewInterfaces(file);
    // Written at once: the frame is freed when it leaves the chain, no frame waits per file.
    if (cut != 0) {
      const tRawFrame copy(frame, frame.WireSize(), cut);
      file.Writer->WriteFrame(copy);
    } else {
      file.Writer->WriteFrame(frame);
    }
  } catch (const EWriterException& failure) {
    Context.TakeFrame().reset();
    ++file.FramesRefused;
    throw EWriterException(failure.MessageID(), FailOutput(file, failure), failure.FrameIndex(), failure.SourceFrame());
  }
  ++file.FramesWritten;
  ++priv_multiwritestats_.FramesWritten;
  Context.TakeFrame().reset();
  if (!complete) return;
  CloseWriter(file);
  // A completed output is a step of the run's work as a poll interval of frames is: many small
  // files may end within one. Asked here, a stop reaches the reading loop at its next frame.
  if (stopCheck_) stopCheck_();
}

void tFrameProcessorMultiWriter::MakeNameKey(const tParseMaster& Parse, tNameKey& Key) const noexcept {
  Key = tNameKey{};
  std::uint8_t* out = Key.bytes.data();
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  const std::uint8_t ipVersion = Parse.LastIPLayerVersion();
  const bool hasIP = (ipVersion == 4 && protocols.contains(ppIPv4)) || (ipVersion == 6 && protocols.contains(ppIPv6));
  const bool hasPorts = hasIP && (protocols.contains(ppTCP) || protocols.contains(ppUDP));
  out[0] = protocols.contains(ppEthernet) ? 1 : 0;
  out[1] = hasIP ? ipVersion : 0;
  out[2] = hasPorts ? 1 : 0;
  std::memcpy(out + 4, &inputNameGeneration_, 4);
  if (out[0] != 0) {
    tMACAddressPair pair = Parse.MACAddressPair();
    pair.normalize();
    std::memcpy(out + 8, pair.Source.RangeBytes.data(), 6);
    std::memcpy(out + 14, pair.Destination.RangeBytes.data(), 6);
  }
  std::uint16_t ports[2] = {0, 0};
  if (ipVersion == 4 && hasIP) {
    tIPv4SocketPair pair = Parse.IPv4SocketPair();
    pair.normalize();
    std::memcpy(out + 20, &pair.Source.IPAddress.ValueAsLong, 4);
    std::memcpy(out + 24, &pair.Destination.IPAddress.ValueAsLong, 4);
    ports[0] = pair.Source.Port;
    ports[1] = pair.Destination.Port;
  } else if (ipVersion == 6 && hasIP) {
    tIPv6SocketPair pair = Parse.IPv6SocketPair();
    pair.normalize();
    std::memcpy(out + 20, pair.Source.IPAddress.ValueAsWordStruct.data(), 16);
    std::memcpy(out + 36, pair.Destination.IPAddress.ValueAsWordStruct.data(), 16);
    ports[0] = pair.Source.Port;
    ports[1] = pair.Destination.Port;
  }
  if (hasPorts) std::memcpy(out + 52, ports, 4);
}

tFrameProcessorMultiWriter::tOutputFile& tFrameProcessorMultiWriter::OutputFileOf(const tRawFrame& Frame,
                                                                                  const tParseMaster& Parse) {
  if (!nameByKey_) {
    BuildOutputFileName(Frame, Parse, nameBuffer_);
    return GetWriterForFile(nameBuffer_);
  }
  tNameKey key;
  MakeNameKey(Parse, key);
  // Frames of one flow often come in a row.
  if (lastFile_ != nullptr && key == lastKey_) return ActivateFile(*lastFile_);
  tOutputFile* file = nullptr;
  if (tOutputFile** known = filesByKey_.find(key); known != nullptr) {
    file = &ActivateFile(**known);
  } else {
    BuildOutputFileName(Frame, Parse, nameBuffer_);
    try {
      file = &GetWriterForFile(nameBuffer_);
    } catch (...) {
      // A file that cannot be created is refused with its first frame; kept under its key, the
      // flow's later frames find it refused without building its name again.
      if (const auto refused = priv_tracewriters_.find(nameBuffer_); refused != priv_tracewriters_.end())
        filesByKey_.insert(key, &refused->second);
      throw;
    }
    filesByKey_.insert(key, file);
  }
  lastKey_ = key;
  lastFile_ = file;
  return *file;
}

bool tFrameProcessorMultiWriter::RecordEndsHere(const tRawFrame& Frame, const tParseMaster& Parse) {
  if (priv_WriteMode_ == mwmNone) return false;
  const tFileFrameLocation position = Frame.FilePosition();
  if (!MayEndARecord(position)) return false;
  // The index answers cheaply; the record is looked up only where some record of the mode's
  // kind ends.
  const tConversationStoreRecTypeSet status = priv_conversationstore_->LastFrameStatusType(position);
  if (status.empty()) return false;
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  const std::uint8_t ipVersion = Parse.LastIPLayerVersion();
  const bool v4 = ipVersion == 4 && protocols.contains(ppIPv4);
  const bool v6 = ipVersion == 6 && protocols.contains(ppIPv6);
  // An endpoint file is named by the source of the pair (as its flow's first frame ran) when
  // the schema names the source, by the destination when it names the destination.
  const bool bySource = priv_fileschema_.find("<sourcemac>") != std::string::npos ||
                        priv_fileschema_.find("<sourceip>") != std::string::npos;
  switch (priv_WriteMode_) {
    case mwmEtherEndpoint: {
      if (!status.contains(csrMACEndpoint) || !protocols.contains(ppEthernet)) return false;
      const tMACAddressPair pair = NamePairsOf(Parse).MAC;
      return LastFrameIs(priv_conversationstore_->GetMACEndpointEntry(bySource ? pair.Source : pair.Destination), position);
    }
    case mwmEtherConversation:
      if (!status.contains(csrMACConversation) || !protocols.contains(ppEthernet)) return false;
      return LastFrameIs(priv_conversationstore_->GetMACConversationEntry(Parse.MACAddressPair()), position);
    case mwmIPEndpoint:
      if (v4 && status.contains(csrIPv4Endpoint)) {
        const tIPv4SocketPair pair = NamePairsOf(Parse).IPv4;
        const tIPv4Address& address = bySource ? pair.Source.IPAddress : pair.Destination.IPAddress;
        return LastFrameIs(priv_conversationstore_->GetIPv4EndpointEntry(address), position);
      }
      if (v6 && status.contains(csrIPv6Endpoint)) {
        const tIPv6SocketPair pair = NamePairsOf(Parse).IPv6;
        const tIPv6Address& address = bySource ? pair.Source.IPAddress : pair.Destination.IPAddress;
        return LastFrameIs(priv_conversationstore_->GetIPV6EndpointEntry(address), position);
      }
      return false;
    case mwmIPConversation:
      if (v4 && status.contains(csrIPv4Conversation))
        return LastFrameIs(priv_conversationstore_->GetIPv4ConversationEntry(Parse.IPv4SocketPair().IPAddressPair()),
                           position);
      if (v6 && status.contains(csrIPv6conversation))
        return LastFrameIs(priv_conversationstore_->GetIPv6ConversationEntry(Parse.IPv6SocketPair().IPAddressPair()),
                           position);
      return false;
    case mwmL4Conversation: {
      const bool tcp = protocols.contains(ppTCP);
      const bool udp = !tcp && protocols.contains(ppUDP);
      if (tcp && status.contains(csrTCPConversation)) {
        if (v4) return LastFrameIs(priv_conversationstore_->GetTCPConversationEntry(Parse.IPv4SocketPair()), position);
        if (v6) return LastFrameIs(priv_conversationstore_->GetTCPConversationEntry(Parse.IPv6SocketPair()), position);
      }
      if (udp && status.contains(csrUDPConversation)) {
        if (v4) return LastFrameIs(priv_conversationstore_->GetUDPConversationEntry(Parse.IPv4SocketPair()), position);
        if (v6) return LastFrameIs(priv_conversationstore_->GetUDPConversationEntry(Parse.IPv6SocketPair()), position);
      }
      return false;
    }
    case mwmNone: return false;
  }
  return false;
}

tFrameProcessorMultiWriter::tOutputFile& tFrameProcessorMultiWriter::GetWriterForFile(const std::string& Name) {
  if (auto found = priv_tracewriters_.find(Name); found != priv_tracewriters_.end()) return ActivateFile(found->second);

  // A new file: the user's existing files are never replaced. A file that cannot be created
  // is refused once, by an error naming it and the reason; its later frames are dropped.
  if (Name.empty()) throw Error("Error: output file name is empty (tFrameProcessorMultiWriter.GetWriterForFile)");
  tOutputFile fresh;
  fresh.TargetName = Name;
  auto [inserted, added] = priv_tracewriters_.emplace(Name, std::move(fresh));
  (void)added;
  tOutputFile& file = inserted->second;
  const auto refuse = [&file](std::string text) {
    file.State = tFileState::fsRefused;
    ++file.FramesRefused;
    log::Error(text);
    throw Error(text);
  };
  if (platform::FileExists(Name) || platform::DirectoryExists(Name)) refuse(RefusalText(Name, platform::ErrorText(EEXIST)));
  const std::filesystem::path folder = std::filesystem::path(Name).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
      refuse(RefusalText(Name, "its folder \"" + folder.string() + "\" cannot be made: " +
                                   platform::ErrorText(error.value())));
  }
  try {
    OpenOutput(file, true);
  } catch (const std::exception& failure) {
    refuse(failure.what());
  }
  ++priv_outfileindex_;
  priv_multiwritestats_.FilesCreated = priv_outfileindex_;
  ++priv_multiwritestats_.ActiveWriterCount;
  priv_multiwritestats_.MaxWriterCount =
      std::max(priv_multiwritestats_.MaxWriterCount, priv_multiwritestats_.ActiveWriterCount);
  createdFiles_.push_back(Name);
  NotifyChange();
  return file;
}

tFrameProcessorMultiWriter::tOutputFile& tFrameProcessorMultiWriter::ActivateFile(tOutputFile& File) {
  if (TakesNoFrames(File.State)) return File;
  if (File.State == tFileState::fsOpen) {
    if (File.OpenPosition != openFiles_.begin()) openFiles_.splice(openFiles_.begin(), openFiles_, File.OpenPosition);
    return File;
  }
  // A file waiting, or completed earlier in this run and named again: continued at its end.
  if (File.State == tFileState::fsComplete) {
    ++priv_multiwritestats_.ActiveWriterCount;
    priv_multiwritestats_.MaxWriterCount =
        std::max(priv_multiwritestats_.MaxWriterCount, priv_multiwritestats_.ActiveWriterCount);
  }
  OpenOutput(File, false);
  return File;
}

bool tFrameProcessorMultiWriter::MayEndARecord(const tFileFrameLocation& Position) {
  if (!lastFramesMarked_) MarkLastFrames();
  if (Position.FileIndex < 0 || static_cast<std::size_t>(Position.FileIndex) >= lastFrameMarks_.size()) return true;
  const std::vector<std::uint64_t>& marks = lastFrameMarks_[static_cast<std::size_t>(Position.FileIndex)];
  if (marks.empty()) return true;  // no bits for this file: ask the index
  const auto frame = static_cast<std::uint64_t>(Position.FileFrameIndex);
  if (frame / 64 >= marks.size()) return false;
  return (marks[frame / 64] >> (frame % 64) & 1U) != 0;
}

void tFrameProcessorMultiWriter::MarkLastFrames() {
  lastFramesMarked_ = true;
  lastFrameMarks_.clear();
  // Builds the storage's index when it was not built yet (with its warning).
  (void)priv_conversationstore_->LastFrameStatusType(tFileFrameLocation{});
  const tConversationStorage::tFramePositionDictionary& index = priv_conversationstore_->LastFrames();
  // A file whose frame indexes are implausibly large (a damaged database) keeps no bits.
  constexpr std::uint64_t kMostFramesMarked = std::uint64_t{1} << 27;
  std::vector<bool> unmarkable;
  std::vector<std::uint64_t> highest;
  for (std::size_t i = 0; i < index.size(); ++i) {
    std::uint32_t file = 0;
    std::uint64_t frame = 0;
    FramePositionOfKey(index.keyAt(i), file, frame);
    if (file > 1'000'000) continue;  // no bits: such a file asks the index for every frame
    if (file >= highest.size()) {
      highest.resize(file + 1, 0);
      unmarkable.resize(file + 1, false);
    }
    if (frame >= kMostFramesMarked) unmarkable[file] = true;
    highest[file] = std::max(highest[file], frame);
  }
  lastFrameMarks_.resize(highest.size());
  for (std::size_t file = 0; file < highest.size(); ++file)
    if (!unmarkable[file]) lastFrameMarks_[file].assign(highest[file] / 64 + 1, 0);
  for (std::size_t i = 0; i < index.size(); ++i) {
    std::uint32_t file = 0;
    std::uint64_t frame = 0;
    FramePositionOfKey(index.keyAt(i), file, frame);
    if (file >= lastFrameMarks_.size() || lastFrameMarks_[file].empty()) continue;
    lastFrameMarks_[file][frame / 64] |= std::uint64_t{1} << (frame % 64);
  }
  // Files the index does not name hold no last frame; an empty bit list would ask the index.
  for (std::size_t file = 0; file < lastFrameMarks_.size(); ++file)
    if (lastFrameMarks_[file].empty() && !unmarkable[file]) lastFrameMarks_[file].assign(1, 0);
}

void tFrameProcessorMultiWriter::MakeRoomForOneMore() {
  while (!openFiles_.empty() && static_cast<std::int32_t>(openFiles_.size()) >= maxOpenFiles_) {
    tOutputFile& suspended = *openFiles_.back();
    try {
      SuspendOutput(suspended);
    } catch (const EWriterException& failure) {
      // Not the failure of the file being opened: raised once the frame at hand is handled.
      std::string text = FailOutput(suspended, failure);
      if (pendingFailure_.empty()) {
        pendingFailure_ = std::move(text);
        pendingFailureFrame_ = failure.FrameIndex();
        pendingFailureSource_ = failure.SourceFrame();
      }
    }
  }
}

void tFrameProcessorMultiWriter::RaisePendingFailure() {
  if (pendingFailure_.empty()) return;
  const std::string text = std::exchange(pendingFailure_, std::string());
  throw EWriterException(MSG_WRITER_ERROR_WRITING_FRAME, text, pendingFailureFrame_, pendingFailureSource_);
}

std::string tFrameProcessorMultiWriter::FailOutput(tOutputFile& File, const EWriterException& Failure) {
  std::string text = Failure.what();
  if (File.State == tFileState::fsOpen) openFiles_.erase(File.OpenPosition);
  if (File.State == tFileState::fsOpen || File.State == tFileState::fsWaiting) --priv_multiwritestats_.ActiveWriterCount;
  File.Writer.reset();  // closes the descriptor; what is pending is dropped
  File.State = tFileState::fsFailed;
  log::Error(text);
  if (!File.InPlace) {
    // Never completed: nothing of it stays, and it is neither a file created nor frames written.
    platform::RemoveFile(File.TemporaryName);
    log::Warning(DiscardedText(File.TargetName));
    priv_multiwritestats_.FramesWritten -= File.FramesWritten;
    std::erase(createdFiles_, File.TargetName);
    priv_multiwritestats_.FilesCreated = static_cast<std::int32_t>(createdFiles_.size());
  }
  File.FramesWritten = 0;
  NotifyChange();
  return text;
}

void tFrameProcessorMultiWriter::OpenOutput(tOutputFile& File, bool Create) {
  MakeRoomForOneMore();
  if (Create) {
    int error = 0;
    std::string temporary = platform::CreateTemporarySibling(File.TargetName, &error);
    if (temporary.empty()) throw Error(RefusalText(File.TargetName, platform::ErrorText(error)));
    File.TemporaryName = std::move(temporary);
  }
  // A completed file was renamed into place; a file in progress lives under its temporary name,
  // held again while it is open (a file that went meanwhile is named by the writer's failure).
  if (!Create && !File.InPlace) platform::HoldTemporaryAgain(File.TemporaryName);
  const std::string& path = File.InPlace ? File.TargetName : File.TemporaryName;
  auto writer = std::make_unique<tPCAPngWriter>(path, true);
  // The user knows the output by its real name, not by the temporary one written until then.
  writer->setNameInMessages(File.TargetName);
  writer->setBufferSize(FileBufferSize());
  writer->setTimeStampMode(priv_timestampmode_);
  writer->setAbsoluteTimestamp(priv_absolutetimestamp_);
  for (;;) {
    if (Create ? writer->Open() : writer->OpenToAppend()) break;
    // Out of descriptors although under the bound: close one more of ours and try again.
    const int error = writer->IOStatus();
    if ((error == EMFILE || error == ENFILE) && !openFiles_.empty()) {
      maxOpenFiles_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(openFiles_.size()));
      SuspendOutput(*openFiles_.back());
      continue;
    }
    if (Create) {
      platform::RemoveFile(File.TemporaryName);
      throw Error(RefusalText(File.TargetName, platform::ErrorText(error)));
    }
    throw Error(ErrorText("cannot open output file", path, "GetWriterForFile") + ": " + platform::ErrorText(error));
  }
  if (Create) {
    writer->HeaderCommentList().push_back(kSectionComment);
    writer->WriteGenericHeader(*priv_interfacelist_);
    File.InterfacesDeclared = priv_interfacelist_->Count();
  } else {
    writer->AdoptGenericHeader(*priv_interfacelist_, File.InterfacesDeclared);
    writer->setFrameTimeRange(File.Times);
  }
  File.Writer = std::move(writer);
  File.State = tFileState::fsOpen;
  openFiles_.push_front(&File);
  File.OpenPosition = openFiles_.begin();
}

std::size_t tFrameProcessorMultiWriter::FileBufferSize() const noexcept {
  const std::size_t share = kBufferBudget / static_cast<std::size_t>(std::max(maxOpenFiles_, 1));
  return std::clamp(share, kMinFileBufferSize, kMaxFileBufferSize);
}

void tFrameProcessorMultiWriter::DeclareNewInterfaces(tOutputFile& File) {
  // The list's entries are numbered by their position, so they are declared in order.
  while (File.InterfacesDeclared < priv_interfacelist_->Count())
    File.Writer->WriteInterfaceDescriptionBlock(*priv_interfacelist_->Items(File.InterfacesDeclared++));
}

void tFrameProcessorMultiWriter::SuspendOutput(tOutputFile& File) {
  if (File.State != tFileState::fsOpen) return;
  File.Times = File.Writer->FrameTimeRange();
  File.Writer->Flush();
  File.Writer->Close();
  openFiles_.erase(File.OpenPosition);
  File.Writer.reset();
  File.State = tFileState::fsWaiting;
  // Its descriptors are what the suspension frees: the lock goes too, and a waiting file is
  // judged by its time alone by the cleanup of other runs.
  if (!File.InPlace) platform::LetGoOfTemporary(File.TemporaryName);
}

void tFrameProcessorMultiWriter::CloseWriter(tOutputFile& File) {
  if (Ended(File.State)) return;
  if (File.State == tFileState::fsWaiting) OpenOutput(File, false);  // for its file time
  File.Times = File.Writer->FrameTimeRange();
  try {
    File.Writer->Flush();
    File.Writer->Close();
  } catch (const EWriterException& failure) {
    throw EWriterException(failure.MessageID(), FailOutput(File, failure), failure.FrameIndex(), failure.SourceFrame());
  }
  openFiles_.erase(File.OpenPosition);
  File.Writer.reset();
  File.State = tFileState::fsComplete;
  --priv_multiwritestats_.ActiveWriterCount;
  if (!File.InPlace) {
    const int error = platform::RenameNoReplace(File.TemporaryName, File.TargetName);
    if (error != 0)
      throw Error(ErrorText("output file not put in place, its frames are kept in \"" + File.TemporaryName + "\":",
                            File.TargetName, "CloseWriter") +
                  ": " + platform::ErrorText(error));
    File.InPlace = true;
  }
  platform::CountWork(platform::tProbeWork::Outputs);
  NotifyChange();
}

void tFrameProcessorMultiWriter::Finish() {
  std::string firstError;
  for (auto& [name, file] : priv_tracewriters_) {
    if (TakesNoFrames(file.State) && file.FramesRefused > 1)
      log::Warning("Warning: " + std::to_string(file.FramesRefused) + " frames not written: output file \"" + name +
                   (file.State == tFileState::fsRefused ? "\" could not be created" : "\" could not be written"));
    if (Ended(file.State)) continue;
    if (stopCheck_ && stopCheck_()) break;
    try {
      CloseWriter(file);
    } catch (const std::exception& error) {
      if (firstError.empty()) firstError = error.what();
    }
    if (!pendingFailure_.empty() && firstError.empty()) firstError = pendingFailure_;
    pendingFailure_.clear();
  }
  if (!firstError.empty()) throw Error(firstError);
}

void tFrameProcessorMultiWriter::NotifyChange() {
  if (priv_OnMultiWriterChange_) priv_OnMultiWriterChange_(*this, priv_multiwritestats_);
}

}  // namespace vvd
