/*
 * Reads a capture batch by batch and collects one filter for each distinct flow.
 * DetermineFilterList creates the loader and turns exceptions into error text; ReadFrames parses
 * each frame, lets FrameToFilter build a candidate and adds it to the set only when its KeyOf
 * bytes are new to this reading. Addresses and ports are normalised before the key is taken, so
 * both directions of a flow meet in one key. The abort flag is checked at the start and at each
 * frame, and is never cleared.
 */
#include "filters/beacon_file.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <unordered_set>

#include "loader/loader_factory.h"
#include "loader/trace_loader.h"
#include "parser/parse_master.h"

namespace vvd {

namespace {

constexpr std::int32_t kBatchFrames = 10'000;
constexpr std::int64_t kBatchBytes = 1 << 20;

// What a beacon filter holds, in bytes: equal keys are equal filters (the label aside), so a
// flow's filter is built only at its first frame.
struct tBeaconKey {
  // IP version, port protocol, port scope, the two addresses (16 bytes and the prefix length
  // each), the source and destination port.
  std::array<std::uint8_t, 1 + 1 + 1 + 2 * 17 + 2 * 4> Bytes{};
  friend bool operator==(const tBeaconKey&, const tBeaconKey&) = default;
};

struct tBeaconKeyHash {
  std::size_t operator()(const tBeaconKey& key) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(key.Bytes.data()), key.Bytes.size()));
  }
};

// Fills a key front to back without a bounds check, so the writes must not exceed the array's 45
// bytes; KeyOf writes 3 + 34 + 8, exactly that many.
class tKeyWriter {
public:
  explicit tKeyWriter(tBeaconKey& key) : key_(key) {}
  void byte(std::uint8_t value) noexcept { key_.Bytes[at_++] = value; }
  void word(std::int32_t value) noexcept {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(bits >> shift));
  }
  void address(const tIPv4Address& address) noexcept {
    word(static_cast<std::int32_t>(address.ValueAsLong));
    // The 12 bytes passed over keep the zeros the key was created with: 4 + 12 + 1 fills the same
    // 17 bytes as an IPv6 address with its prefix length.
    at_ += 12;
    byte(address.MaskBitCount);
  }
  void address(const tIPv6Address& address) noexcept {
    for (const std::uint16_t w : address.ValueAsWordStruct) {
      byte(static_cast<std::uint8_t>(w >> 8));
      byte(static_cast<std::uint8_t>(w));
    }
    byte(address.MaskBitCount);
  }

private:
  tBeaconKey& key_;
  std::size_t at_ = 0;
};

// Expects a specified filter, since one without an active IPv4 part is written as IPv6. Whatever
// else comes to distinguish two filters must go into the key too, or the second would be dropped
// as already seen.
tBeaconKey KeyOf(const tFrameFilter& filter) noexcept {
  tBeaconKey key;
  tKeyWriter w(key);
  const bool v4 = filter.IPv4Filter.isActive();
  w.byte(v4 ? 4 : 6);
  w.byte(static_cast<std::uint8_t>(Ordinal(filter.PortFilter.Layer4Protocol)));
  w.byte(static_cast<std::uint8_t>(Ordinal(filter.PortFilter.PortScope)));
  if (v4) {
    w.address(filter.IPv4Filter.SourceAddress);
    w.address(filter.IPv4Filter.DestinationAddress);
  } else {
    w.address(filter.IPv6Filter.SourceAddress);
    w.address(filter.IPv6Filter.DestinationAddress);
  }
  w.word(filter.PortFilter.SourcePort);
  w.word(filter.PortFilter.DestinationPort);
  return key;
}

// The steps of a frame's filter over one IP family's socket pair.
template <class SocketPair>
void ApplySteps(const SocketPair& parsedPair, bool udp, bool tcp, bool icmp, tFrameFilter& filter,
                auto& addressPart) noexcept {
  if (!udp && !tcp && !icmp) return;
  // The parser's pair is const and normalize works in place, hence the copy. Addresses and ports
  // must both come from this one normalised pair, or a port could end up with the wrong address.
  SocketPair pair = parsedPair;
  pair.normalize();
  addressPart.initialize(pair);
  if (udp) filter.PortFilter.initialize(pair, l4UDP);
  if (tcp) filter.PortFilter.initialize(pair, l4TCP);
  // With ICMP alone the ports keep their initial values, so all such frames between the same two
  // addresses share one key.
  if (icmp) {
    // Either direction; the ports stay as the steps before left them.
    filter.PortFilter.Layer4Protocol = l4ICMP;
    filter.PortFilter.PortFilterType = ftSingle;
    filter.PortFilter.PortScope = fsAny;
  }
}

}  // namespace

std::string BeaconLabelOfComments(const std::vector<std::string>& Comments) {
  std::string label;
  std::size_t characters = 0;
  // Appends the text up to the limit; false when the limit cut it.
  const auto append = [&](std::string_view text) {
    for (const char c : text) {
      // A byte that does not continue a UTF-8 sequence starts a character.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        // Tested only where a character starts, so the remaining bytes of the 64th still go in:
        // "é" (C3 A9) counts once, at C3.
        if (characters == tBeaconFile::kMaxLabelCharacters) return false;
        ++characters;
      }
      label += c;
    }
    return true;
  };
  // A line break uses up two of the 64 characters.
  for (std::size_t line = 0; line < Comments.size(); ++line)
    if ((line > 0 && !append("\r\n")) || !append(Comments[line])) break;
  return label;
}

tFrameFilter FrameToFilter(const tParseMaster& Parse, bool IgnoreSYN, bool IgnoreICMP) {
  tFrameFilter filter;
  const tParsedProtocolSet protocols = Parse.ParsedProtocols();
  const bool icmpv4 = protocols.contains(ppICMPv4);
  const bool icmpv6 = protocols.contains(ppICMPv6);
  // SYN with ACK is caught as well; the flow still gets its filter from a later frame without SYN.
  if (IgnoreSYN && Parse.TCPFlags().contains(tcpSYN)) return filter;
  if (IgnoreICMP && (icmpv4 || icmpv6)) return filter;
  const bool udp = protocols.contains(ppUDP);
  const bool tcp = protocols.contains(ppTCP);
  switch (Parse.LastIPLayerVersion()) {
    case 4: ApplySteps(Parse.IPv4SocketPair(), udp, tcp, icmpv4, filter, filter.IPv4Filter); break;
    case 6: ApplySteps(Parse.IPv6SocketPair(), udp, tcp, icmpv6, filter, filter.IPv6Filter); break;
    default: break;
  }
  return filter;
}

// ---------------------------------------------------------------------------------------------

tBeaconFile::tBeaconFile(std::string BeaconFileName) : priv_filename_(std::move(BeaconFileName)) {}

bool tBeaconFile::isValidFile() const {
  try {
    return CreateTraceLoader(priv_filename_, 0, cfUnknown) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

void tBeaconFile::ReportProgress(std::int64_t FileOffset) {
  if (priv_filesize_ == 0 || !EventOnBeaconsPercentProcessed_ || FileOffset < 0) return;
  // Rounds down: in a file of 1,000 bytes offset 509 gives 50 and 510 gives 51. Zero is never
  // reported, as the last percentage starts at 0.
  const auto percentage =
      static_cast<std::int32_t>(static_cast<std::uint64_t>(FileOffset) * 100 / priv_filesize_);
  if (percentage <= priv_percentageprocessed_) return;
  priv_percentageprocessed_ = percentage;
  EventOnBeaconsPercentProcessed_(*this, priv_filesize_, priv_filterlist_.count(), percentage);
}

void tBeaconFile::ReadFrames(tTraceLoader& Loader, tBeaconReadResult& Result) {
  Loader.setMaxFramesInMem(kBatchFrames, kBatchFrames);
  Loader.setMaxBatchBytes(kBatchBytes);
  if (!Loader.openFile()) return;
  Result.IsCaptureFile = true;
  // A negative size becomes 0, which switches progress reports off.
  priv_filesize_ = static_cast<std::uint64_t>(std::max<std::int64_t>(Loader.Filesize(), 0));
  Loader.readTraceFileheader();
  tParseMaster parse;
  std::unordered_set<tBeaconKey, tBeaconKeyHash> seen;
  std::int64_t lastPosition = -1;
  while (!Loader.isEOF()) {
    Loader.readBatchFromDisk();
    const std::int32_t available = Loader.FramesAvailable();
    for (std::int32_t i = 1; i <= available; ++i) {
      if (abort_.load(std::memory_order_relaxed)) {
        Result.Aborted = true;
        return;
      }
      const tRawFrame* frame = Loader.peekRawFrame(i);
      if (frame == nullptr) continue;
      ++Result.Frames;
      parse.parseFrame(*frame, ppmUpToLayer4);
      tFrameFilter filter = FrameToFilter(parse, priv_ignoreSYN_, priv_ignoreICMP_);
      // The set lives for one reading only; on a repeated reading AddFilter decides what counts as
      // added.
      if (!filter.isUnspecified() && seen.insert(KeyOf(filter)).second) {
        if (priv_commentAsLabel_) filter.FilterLabel = BeaconLabelOfComments(frame->Commentlist());
        if (priv_filterlist_.AddFilter(filter)) ++Result.Filters;
      }
      ReportProgress(frame->FileOffset());
    }
    // A reader that neither moves nor ends would keep us here.
    if (available == 0 && Loader.Position() == lastPosition) break;
    lastPosition = Loader.Position();
  }
}

tBeaconReadResult tBeaconFile::DetermineFilterList() {
  tBeaconReadResult result;
  priv_percentageprocessed_ = 0;
  if (abort_.load(std::memory_order_relaxed)) {
    result.Aborted = true;
    return result;
  }
  // Declared outside the try block so that the file is also closed after an exception or an abort.
  std::unique_ptr<tTraceLoader> loader;
  try {
    loader = CreateTraceLoader(priv_filename_, 0, cfUnknown);
    if (loader) ReadFrames(*loader, result);
  } catch (const std::exception& error) {
    // Damage the reader refuses to pass: what was found before it stays.
    result.ErrorText = error.what();
  }
  if (loader) loader->closeFile();
  priv_filterlist_.Trim();
  return result;
}

}  // namespace vvd
