#pragma once
// Frame sanitising: one captured frame in, one anonymised frame out (or none, when the settings
// remove it).
//
// The frame is parsed once (in the anonymisation's parse mode, or up to layer 2, 3 or 4 when
// the payload is truncated after a layer); a frame holding an ICMPv4 message whose type and code
// are listed for removal is dropped. The undecoded payload is cut, zeroed, overwritten with the
// pattern, or kept with its listed strings replaced (a frame of a link type no parser decodes
// keeps the pseudo-header its readers need, such as SunATM's, ahead of that payload); kept, an
// ARP message too short to decode has its address bytes zeroed when addresses are replaced.
// Every layer is then rebuilt by its rule
// (layer_rewrite_rules.h), padding and frame check sequence are written back as the settings
// say, and the new frame keeps the original's time and interface.
//
// Lengths: a payload that is cut or zeroed leaves every length as it was, so the frame reads
// like one captured with a short snapshot length (its wire size stays); a payload whose strings
// changed length moves the IP, UDP and tunnel lengths and the wire size with it. Truncation
// after a layer or at an offset shortens the captured bytes only.
//
// What is cut, zeroed or overwritten because no parser decodes a layer (or the link type, or a
// header could not be decoded) is counted by what and how: removing what cannot be anonymised is
// right, but the user hears of it (UndecodedNotes). A payload after a transport layer, ICMP or
// ARP, a later fragment's, and one the settings keep are no such case.
//
// One sanitiser per task, used by one thread; the parse master, the rebuild and the payload
// buffer are reused from frame to frame.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/layer_rewrite_rules.h"
#include "anonymization/replacement_manager.h"
#include "assembly/frame_rebuilder.h"
#include "loader/raw_frame.h"
#include "parser/parse_master.h"

namespace vvd {

class tFrameSanitizer {
public:
  // Both are borrowed for the sanitiser's life.
  tFrameSanitizer(const tAnonymizeParameters& parameters, tReplacementManager& manager);

  // The sanitised frame (new, the caller's), or null when the frame is removed or could not be
  // parsed or rebuilt (logged under "Main" and counted in ParseErrorCount). Replacement errors
  // of the manager are raised. RebuiltFromFragments: the frame is a packet rebuilt from its
  // fragments, to be cut back into pieces of their sizes, so no rule shortens it.
  std::unique_ptr<tRawFrame> getSanitizedFrame(const tRawFrame& Frame, bool RebuiltFromFragments = false);
  // The same without a frame made: the sanitised bytes (valid until the next call) and their
  // wire size and link type, or none where getSanitizedFrame gives null. The frame
  // getSanitizedFrame would give is tRawFrame::View(Frame, Bytes, WireSize, KeepsComments())
  // with that link type, for a caller that writes it at once.
  //
  // Link type: the frame's own, unless a link header was left out in front (Juniper): then
  // that of what now starts the frame, Ethernet, or raw IPv4 (228) or IPv6 (229) where the
  // header says the capture stripped layer 2 (tJuniperParser::LinkTypeAfter), so that every
  // reader takes the frame for what it holds.
  struct tSanitized {
    std::span<const std::uint8_t> Bytes;
    std::uint32_t WireSize = 0;
    std::uint32_t LinkType = 0;
  };
  std::optional<tSanitized> Sanitize(const tRawFrame& Frame, bool RebuiltFromFragments = false);
  // Whether sanitised frames keep the comments of their frames.
  bool KeepsComments() const noexcept;

  tParsedProtocolSet ProtocolsSeen() const noexcept { return protocolsSeen_; }
  // Whether the last frame given to getSanitizedFrame holds an IP fragment (as far as its
  // parse went), so a caller that holds fragments back needs no parse of its own.
  bool LastFrameIsFragment() const noexcept { return master_.IsFragment(); }
  std::int64_t ParseErrorCount() const noexcept { return parseErrors_; }
  // One text per what was not decoded and how its frames were written, in the order first met,
  // for the frames sanitised since the last ClearUndecoded: "link type 0 not decoded: 614 frames
  // written without payload", "ether type 0x8864 not decoded: ...", "IP protocol 89 not
  // decoded: ...", "ERSPAN not anonymised: ..." (a layer without a rule), "TCP header not
  // decoded: ..." (cut short or damaged); "... written with payload zeroed" or "... overwritten";
  // "Juniper not anonymised: N frames written without that header" (a layer without a rule that
  // is left out of the frame); last, "N frames keep a checksum that no longer matches" (a
  // message changed where its checksum cannot follow it: tLayerRewriter::LeftChecksumWrong). A
  // packet rebuilt from its fragments counts once.
  std::vector<std::string> UndecodedNotes() const;
  void ClearUndecoded() noexcept;
  // Takes back what the last frame added to those counts (a frame held back to be sanitised
  // again with the fragments of its packet).
  void UncountLastFrame() noexcept;

private:
  tParseProcessMode parseMode() const noexcept;
  bool removedByICMPv4Type() const;
  // The payload to write (payloadBytes_: the frame's own bytes when kept as captured, else
  // payload_) and the length the outer layers count.
  std::int64_t preparePayload(const tRawFrame& Frame);
  // Zeroes the address bytes of an ARP message too short for its parser, which is payload.
  void clearCutARPAddresses();
  // The link type of the rebuilt frame (see tSanitized).
  std::uint32_t writtenLinkType(const tRawFrame& Frame) const noexcept;
  // The first layer (index in the rebuild's layers) left out by truncation after a layer.
  std::size_t truncationLayerCount() const;

  // What was not decoded, and how the payload after it was written.
  enum class tUndecodedKind : std::uint8_t { LinkType, EtherType, IPProtocol, NoRule, LayerAfter, Header };
  enum class tPayloadTreatment : std::uint8_t { Cut, Zeroed, Overwritten, HeaderLeftOut };
  struct tUndecoded {
    tUndecodedKind Kind{};
    std::int64_t Code = 0;  // link type, ether type, protocol number, or the header type named
    tPayloadTreatment Treatment{};
    std::int64_t Frames = 0;
  };
  // Counts the parsed frame when its payload was removed because a layer was not decoded.
  void countUndecoded(const tRawFrame& Frame);
  // Counts the rebuilt frame for each layer left out for want of a rule (a Juniper header).
  void countLayersLeftOut();
  void count(const tUndecoded& What);

  const tAnonymizeParameters& params_;
  tLayerRewriter rules_;
  tParseMaster master_;
  tFrameRebuilder rebuilder_;
  std::vector<std::uint8_t> payload_;
  std::span<const std::uint8_t> payloadBytes_;
  std::vector<std::uint8_t> scratch_;
  tParsedProtocolSet protocolsSeen_;
  std::int64_t parseErrors_ = 0;
  std::vector<tUndecoded> undecoded_;
  // The entries the last frame raised.
  std::array<std::size_t, 4> lastCounted_{};
  std::size_t lastCountedSize_ = 0;
  // Frames that keep a checksum that no longer matches, and whether the last one does.
  std::int64_t checksumsLeftWrong_ = 0;
  bool lastLeftChecksumWrong_ = false;
};

}  // namespace vvd
