/*
 * Turns a captured frame into its anonymised bytes and keeps tallies of what could not be decoded
 * or was left out. Sanitize drives the work: it parses the frame, prepares the payload, applies
 * the rewrite rules to the layers, builds the new bytes and cuts them where the settings ask. The
 * parser, rebuilder, payload buffers and tallies are members shared by these steps, so the steps
 * depend on their order and on the state of the current frame. The tallies grow from frame to
 * frame until cleared, and those of the last frame can be taken back.
 */
#include "anonymization/frame_sanitizer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "anonymization/derived_frame.h"
#include "anonymization/payload_string_replacement.h"
#include "base/formatting.h"
#include "base/log.h"
#include "parser/header_layouts.h"
#include "parser/icmp_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/protocol_table.h"

namespace vvd {

tFrameSanitizer::tFrameSanitizer(const tAnonymizeParameters& parameters, tReplacementManager& manager)
    : params_(parameters), rules_(parameters, manager) {}

// Stops the parse early for a cut after layer 2, 3 or 4. The bytes are still cut in Sanitize,
// after the build, by truncationLayerCount.
tParseProcessMode tFrameSanitizer::parseMode() const noexcept {
  if (!params_.PayloadDoTruncateAfterLayer) return ppmSanitize;
  switch (params_.PayloadTruncateAfterLayer) {
    case 2: return ppmUpToLayer2;
    case 3: return ppmUpToLayer3;
    case 4: return ppmUpToLayer4;
    default: return ppmSanitize;  // another layer number: the layers are counted below
  }
}

// Compares every ICMPv4 layer of the parse chain with the list, so one listed type and code pair
// anywhere in the chain removes the whole frame.
bool tFrameSanitizer::removedByICMPv4Type() const {
  if (params_.ICMPv4RemoveByTypeCode.empty() || !master_.ParsedProtocols().contains(ppICMPv4)) return false;
  for (const tParseEntry& entry : master_.ParseChain()) {
    const auto* icmp = dynamic_cast<const tICMPv4Parser*>(entry.Parser);
    if (icmp == nullptr) continue;
    const tICMPv4TypeCode pair{icmp->ICMPType(), icmp->ICMPCode()};
    if (std::ranges::find(params_.ICMPv4RemoveByTypeCode, pair) != params_.ICMPv4RemoveByTypeCode.end()) return true;
  }
  return false;
}

// Leaves the bytes to write in payloadBytes_ and returns the payload length to be counted, which
// can differ from the number of bytes: a cut payload of 100 bytes leaves none to write but still
// returns 100. payloadBytes_ is a view, so it must be set again after each change of payload_,
// whose storage may move.
std::int64_t tFrameSanitizer::preparePayload(const tRawFrame& Frame) {
  payload_.clear();
  // A frame of a link type no parser decodes whose readers need its pseudo-header (SunATM)
  // keeps that header as it is; the payload rules apply to the rest.
  std::size_t header = 0;
  if (master_.ParserCount() == 0 && master_.RemainingPayloadOffset() == 0)
    header = std::min<std::size_t>(tParseMaster::PseudoHeaderSizeOfLinkType(Frame.LinkType()),
                                   master_.RemainingPayload().size());
  const auto bytes = master_.RemainingPayload().subspan(header);
  payload_.assign(master_.RemainingPayload().begin(),
                  master_.RemainingPayload().begin() + static_cast<std::ptrdiff_t>(header));
  // From here the view holds just the pseudo-header, or nothing. The returns for truncation after
  // a layer and for a cut payload rely on this.
  payloadBytes_ = payload_;
  const std::int64_t remaining = master_.RemainingPayloadLen() - static_cast<std::int64_t>(header);
  const auto counted = [header](std::int64_t length) { return length + static_cast<std::int64_t>(header); };
  if (params_.PayloadDoTruncateAfterLayer) return counted(remaining);  // no payload survives; lengths stay
  if (remaining <= 0 || params_.PayloadTruncateUnknownLayers) {
    if (params_.PayloadRemovalMode == prmCut || params_.PayloadRemovalMode == prmUnknown) return counted(remaining);
    // Zero or pattern bytes over the payload; a sliced frame may get the bytes the capture cut
    // off as well, and then reads as captured whole.
    std::int64_t length = std::max<std::int64_t>(remaining, 0);
    // With 96 of 1500 bytes captured, 1404 bytes are added to the length below. An empty payload
    // gets none.
    const bool sliced = Frame.FrameSize() < Frame.WireSize();
    if (sliced && params_.PayloadReAddPaddingIfSliced && remaining > 0)
      length += std::int64_t{Frame.WireSize()} - std::int64_t{Frame.FrameSize()};
    payload_.resize(header + static_cast<std::size_t>(length), 0);
    const std::string& pattern = params_.PayloadOverwritePattern;
    // The pattern starts behind the pseudo-header and repeats: "abc" over five bytes gives
    // "abcab". With an empty pattern the zeros from the resize stay, which also keeps the modulo
    // from dividing by zero.
    if (params_.PayloadRemovalMode == prmString && !pattern.empty())
      for (std::size_t i = 0; i < payload_.size() - header; ++i)
        payload_[header + i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
    payloadBytes_ = payload_;
    return counted(remaining);
  }
  if (params_.PayLoadDoReplaceStrings) {
    if (header == 0) {
      ReplacePayloadStrings(bytes, params_, payload_);
    } else {
      // Goes through scratch_ so that the pseudo-header already in payload_ stays in front of the
      // replaced bytes.
      ReplacePayloadStrings(bytes, params_, scratch_);
      payload_.insert(payload_.end(), scratch_.begin(), scratch_.end());
    }
    payloadBytes_ = payload_;
    // The count is the size of the text as replaced, pseudo-header included, not the captured
    // length.
    return static_cast<std::int64_t>(payload_.size());
  }
  // Kept as captured (pseudo-header included): written from the frame's own bytes, without a
  // copy between.
  payloadBytes_ = master_.RemainingPayload();
  return counted(remaining);
}

void tFrameSanitizer::clearCutARPAddresses() {
  // An ARP message shorter than the 28 bytes its parser reads (cut by the capture, or of small
  // sizes and sent without padding) is no layer but payload: its address bytes would stay.
  const tProtocolAnchor& failed = master_.FailedLayer();
  // Acts only where the failed ARP header is the very start of the payload and the rules replace
  // some kind of address; otherwise the payload stays as preparePayload left it.
  if (failed.HeaderType != htARP || !master_.HasRemainingPayload() || master_.RemainingPayloadOffset() != failed.Offset ||
      !rules_.ReplacesAnyAddress())
    return;
  constexpr std::size_t kFixedPart = layout::ARP::SenderMAC::Offset;  // types, sizes, op code
  // Nothing beyond the fixed part means no address bytes; this also covers a payload that was cut
  // to nothing.
  if (payloadBytes_.size() <= kFixedPart) return;
  // The view may still show the frame's own bytes, which must not be written to, so they are
  // copied first. When it already shows payload_, the copy is skipped, as a vector must not be
  // assigned from its own elements.
  if (payloadBytes_.data() != payload_.data()) payload_.assign(payloadBytes_.begin(), payloadBytes_.end());
  std::fill(payload_.begin() + kFixedPart, payload_.end(), std::uint8_t{0});
  payloadBytes_ = payload_;
}

// Number of leading layers to keep. The search runs from the innermost layer outwards, so higher
// layers in front of the match stay: OSI layers 2, 3, 4, 2, 3, 4 with a limit of 3 give 5. The
// result is 0 only when there are no layers.
std::size_t tFrameSanitizer::truncationLayerCount() const {
  const auto layers = rebuilder_.Layers();
  const int limit = params_.PayloadTruncateAfterLayer;
  for (std::size_t i = layers.size(); i-- > 0;)
    if (tParseMaster::OSILayerOfHeaderType(layers[i].Code) <= limit) return i + 1;
  return layers.empty() ? 0 : 1;  // even the first layer lies above: keep it alone
}

namespace {

// Layers whose payload is a message's own data (TCP, UDP and what runs over them, ICMP, ARP,
// 802.11 management frames), not a layer no parser decodes.
bool PayloadIsData(tProtocolKind Kind) noexcept {
  // Lists the kinds that carry another layer. A kind missing here counts as data, so
  // countUndecoded would stay silent about what follows it.
  switch (Kind) {
    case pkEthernet:
    case pkLLC:
    case pk802dot1q:
    case pkMPLS:
    case pkLinuxSLL:
    case pkJuniper:
    case pkIPv4:
    case pkIPv6:
    case pkIPv6Fragment:
    case pkGRE:
    case pkERSPAN:
    case pkGTPv1:
    case pkAYIYA:
    case pkVXLAN:
    case pkGeneve:
    case pkCAPWAP:
    case pkTZSP:
    case pkRadiotap:
    case pk80211Header: return false;
    default: return true;
  }
}

}  // namespace

// Adds at most one tally entry for the frame's payload, from the first case that fits: a header
// whose parser failed, a link type without a parser, or a last layer that names a follower which
// was not parsed. It reads the parse result, not the prepared payload.
void tFrameSanitizer::countUndecoded(const tRawFrame& Frame) {
  if (!master_.HasRemainingPayload()) return;
  const bool cutAfterLayer = params_.PayloadDoTruncateAfterLayer;
  // Kept (strings replaced or not): nothing was removed.
  if (!cutAfterLayer && !params_.PayloadTruncateUnknownLayers) return;
  const std::span<const tParseEntry> chain = master_.ParseChain();
  tUndecoded what;
  // The OSI layer below what is missing: truncation after a layer that deep removes it anyway.
  int decodedLayer = 0;
  if (master_.FailedLayerResult() != prSuccess && master_.FailedLayer().Offset == master_.RemainingPayloadOffset() &&
      FindProtocol(master_.FailedLayer().HeaderType) != nullptr) {
    what.Kind = tUndecodedKind::Header;
    what.Code = master_.FailedLayer().HeaderType;
    // A failed header of layer 3 gives 2: a cut after layer 2 would have removed it anyway and is
    // not reported, while a cut after layer 3 is.
    decodedLayer = ModeLayerOfHeaderType(master_.FailedLayer().HeaderType) - 1;
  } else if (chain.empty()) {
    if (tParseMaster::FirstHeaderTypeOfLinkType(Frame.LinkType()) != htUnknownPayload) return;
    what.Kind = tUndecodedKind::LinkType;
    what.Code = Frame.LinkType();
  } else {
    const tParseEntry& last = chain.back();
    const tProtocolInfo* info = FindProtocol(last.Anchor.HeaderType);
    if (info == nullptr || PayloadIsData(info->Kind) || last.Parser == nullptr) return;
    const tHeaderType next = last.Parser->NextAnchor().HeaderType;
    // The parser itself found no layer to follow (a later fragment, a protected 802.11 frame).
    if (next == htUnknownPayload || next == htNoNextHeader || next == htNone || next == htDecideByPort) return;
    decodedLayer = info->ModeLayer;
    // The protocol table knows the follower, yet it was left as payload.
    if (FindProtocol(next) != nullptr) {
      what.Kind = tUndecodedKind::NoRule;
      what.Code = next;
    } else if (info->Kind == pkIPv4 || info->Kind == pkIPv6 || info->Kind == pkIPv6Fragment) {
      // After an IP layer the next header type is an IP protocol number, so it must be tested
      // before the ether type range.
      what.Kind = tUndecodedKind::IPProtocol;
      what.Code = next;
    } else if (next >= 0x0600 && next <= 0xFFFF) {
      what.Kind = tUndecodedKind::EtherType;
      what.Code = next;
    } else {
      // The follower's number fits no known range, so the entry names the layer in front of it
      // instead.
      what.Kind = tUndecodedKind::LayerAfter;
      what.Code = last.Anchor.HeaderType;
    }
  }
  if (cutAfterLayer && decodedLayer >= params_.PayloadTruncateAfterLayer) return;
  // These choices mirror the branches of preparePayload; a change to the removal modes there has
  // to be made here too, or the notes would describe another treatment than the one written.
  if (cutAfterLayer || params_.PayloadRemovalMode == prmCut || params_.PayloadRemovalMode == prmUnknown)
    what.Treatment = tPayloadTreatment::Cut;
  else if (params_.PayloadRemovalMode == prmString && !params_.PayloadOverwritePattern.empty())
    what.Treatment = tPayloadTreatment::Overwritten;
  else
    what.Treatment = tPayloadTreatment::Zeroed;
  count(what);
}

// Reads the Dropped marks of the layers, so Sanitize calls it after the rules were applied. A
// dropped layer whose protocol has a rule is not reported.
void tFrameSanitizer::countLayersLeftOut() {
  if (!rules_.LeftOutWithoutRule()) return;
  for (const tRebuildLayer& layer : rebuilder_.Layers()) {
    if (!layer.Dropped || !layer.Kind || LayerHasRule(*layer.Kind)) continue;
    tUndecoded what;
    what.Kind = tUndecodedKind::NoRule;
    what.Code = layer.Code;
    what.Treatment = tPayloadTreatment::HeaderLeftOut;
    count(what);
  }
}

// Entries are told apart by kind, code and treatment together, so one ether type can have an entry
// for zeroed and another for overwritten payload.
void tFrameSanitizer::count(const tUndecoded& What) {
  std::size_t at = 0;
  while (at < undecoded_.size() && !(undecoded_[at].Kind == What.Kind && undecoded_[at].Code == What.Code &&
                                     undecoded_[at].Treatment == What.Treatment))
    ++at;
  if (at == undecoded_.size()) {
    undecoded_.push_back(What);
    // A new entry starts at 0 because the increment below serves new and existing entries alike.
    undecoded_.back().Frames = 0;
  }
  ++undecoded_[at].Frames;
  // Remembers the entry's index so that UncountLastFrame can take the count back.
  if (lastCountedSize_ < lastCounted_.size()) lastCounted_[lastCountedSize_++] = at;
}

// Takes back what the latest Sanitize call added. A second call changes nothing, since the index
// list is then empty and the flag is cleared.
void tFrameSanitizer::UncountLastFrame() noexcept {
  // Latest first: an entry the frame added is the last one, and goes when its count does.
  while (lastCountedSize_ > 0) {
    const std::size_t at = lastCounted_[--lastCountedSize_];
    if (--undecoded_[at].Frames == 0 && at + 1 == undecoded_.size()) undecoded_.pop_back();
  }
  if (lastLeftChecksumWrong_) --checksumsLeftWrong_;
  lastLeftChecksumWrong_ = false;
}

void tFrameSanitizer::ClearUndecoded() noexcept {
  undecoded_.clear();
  // The remembered indices point into the list just emptied, so a later UncountLastFrame must not
  // find them.
  lastCountedSize_ = 0;
  checksumsLeftWrong_ = 0;
  lastLeftChecksumWrong_ = false;
}

// Gives one line per tally entry, in the order they were first met, such as "ether type 0x88CC not
// decoded: 3 frames written with payload zeroed". The line on checksums comes last, when there is
// one.
std::vector<std::string> tFrameSanitizer::UndecodedNotes() const {
  std::vector<std::string> notes;
  for (const tUndecoded& entry : undecoded_) {
    const auto nameOf = [](tHeaderType code) {
      const tProtocolInfo* info = FindProtocol(code);
      return info != nullptr ? std::string(info->Name) : "header type " + std::to_string(code);
    };
    std::string text;
    switch (entry.Kind) {
      case tUndecodedKind::LinkType: text = "link type " + std::to_string(entry.Code) + " not decoded"; break;
      case tUndecodedKind::EtherType: {
        // Six characters and the terminator fit, as countUndecoded records ether types up to
        // 0xFFFF.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(entry.Code));
        text = std::string("ether type ") + hex + " not decoded";
        break;
      }
      case tUndecodedKind::IPProtocol: text = "IP protocol " + std::to_string(entry.Code) + " not decoded"; break;
      case tUndecodedKind::NoRule: text = nameOf(static_cast<tHeaderType>(entry.Code)) + " not anonymised"; break;
      case tUndecodedKind::LayerAfter:
        text = "the layer after " + nameOf(static_cast<tHeaderType>(entry.Code)) + " not decoded";
        break;
      case tUndecodedKind::Header: text = nameOf(static_cast<tHeaderType>(entry.Code)) + " header not decoded"; break;
    }
    text += ": " + FormatThousands(entry.Frames) + (entry.Frames == 1 ? " frame" : " frames");
    switch (entry.Treatment) {
      case tPayloadTreatment::Cut: text += " written without payload"; break;
      case tPayloadTreatment::Zeroed: text += " written with payload zeroed"; break;
      case tPayloadTreatment::Overwritten: text += " written with payload overwritten"; break;
      case tPayloadTreatment::HeaderLeftOut: text += " written without that header"; break;
    }
    notes.push_back(std::move(text));
  }
  if (checksumsLeftWrong_ > 0)
    notes.push_back(FormatThousands(checksumsLeftWrong_) +
                    (checksumsLeftWrong_ == 1 ? " frame keeps a checksum" : " frames keep a checksum") +
                    " that no longer matches");
  return notes;
}

// Comments are dropped when the sanitising scope is packets or both.
bool tFrameSanitizer::KeepsComments() const noexcept {
  return params_.PCAPngSanitizeCommentsScope != scsPacket && params_.PCAPngSanitizeCommentsScope != scsBoth;
}

std::unique_ptr<tRawFrame> tFrameSanitizer::getSanitizedFrame(const tRawFrame& Frame, bool RebuiltFromFragments) {
  const std::optional<tSanitized> sanitized = Sanitize(Frame, RebuiltFromFragments);
  if (!sanitized) return nullptr;
  std::unique_ptr<tRawFrame> frame = DerivedFrame(Frame, sanitized->Bytes, sanitized->WireSize, Frame.Timestamp(),
                                                  tFileFrameLocation{}, KeepsComments());
  // DerivedFrame takes the link type from the model, which no longer fits when a leading Juniper
  // header was left out.
  frame->setLinkType(sanitized->LinkType);
  return frame;
}

std::uint32_t tFrameSanitizer::writtenLinkType(const tRawFrame& Frame) const noexcept {
  // A Juniper header, which no rule rewrites, is left out without one.
  if (!rules_.LeftOutWithoutRule()) return Frame.LinkType();
  const auto layers = rebuilder_.Layers();
  // Depends on the Dropped mark, so it gives the right answer only once the rules were applied to
  // this frame.
  if (layers.empty() || !layers.front().Dropped || layers.front().Kind != pkJuniper || layers.front().Parser == nullptr)
    return Frame.LinkType();
  const std::uint32_t after = ParserAs<pkJuniper>(*layers.front().Parser).LinkTypeAfter();
  // A 0 names no link type for what follows, so the frame's own is kept.
  return after != 0 ? after : Frame.LinkType();
}

// Returns nothing when parsing or assembly throws or when the frame is removed by its ICMPv4 type.
// The two failures raise parseErrors_; the removal does not.
std::optional<tFrameSanitizer::tSanitized> tFrameSanitizer::Sanitize(const tRawFrame& Frame, bool RebuiltFromFragments) {
  const auto index = Frame.FileFrameID();
  // Reset before anything can fail, so that UncountLastFrame cannot take back counts of an earlier
  // frame.
  lastCountedSize_ = 0;
  lastLeftChecksumWrong_ = false;
  try {
    master_.parseFrame(Frame, parseMode());
  } catch (const std::exception& error) {
    log::WriteLazy(log::Level::Fatal, [&] {
      return "Creating ParseMaster failed for frame #" + std::to_string(index) +
             " (tTaskProcessorAnonymize.getSanitizedFrame): " + error.what();
    });
    ++parseErrors_;
    return std::nullopt;
  }
  // Recorded before the removal test, so the protocols of removed frames are included.
  protocolsSeen_ |= master_.ParsedProtocols();
  if (removedByICMPv4Type()) return std::nullopt;

  std::span<const std::uint8_t> bytes;
  std::uint32_t wireSize = 0;
  std::uint32_t linkType = 0;
  try {
    rebuilder_.prepare(master_);
    const std::int64_t counted = preparePayload(Frame);
    countUndecoded(Frame);
    // Must run between preparePayload and setPayload: it changes the prepared bytes and may point
    // payloadBytes_ at another buffer.
    clearCutARPAddresses();
    rebuilder_.setPayload(payloadBytes_, counted);
    // Whole means that as many bytes are written as are counted; a cut payload, with 0 written and
    // 100 counted, is not.
    rules_.setPayloadWhole(!params_.PayloadDoTruncateAfterLayer &&
                           static_cast<std::int64_t>(payloadBytes_.size()) == counted);
    rules_.setFrameSliced(Frame.FrameSize() < Frame.WireSize());
    rules_.setSizesKept(RebuiltFromFragments);
    rules_.setPayloadKept(!params_.PayloadDoTruncateAfterLayer && !params_.PayloadTruncateUnknownLayers);
    // The four settings above describe this frame and have to be in place before the rules run, or
    // those of the frame before would apply.
    rules_.Apply(rebuilder_);
    countLayersLeftOut();
    linkType = writtenLinkType(Frame);

    // Padding and frame check sequence only when the payload may not have been shortened or
    // there was none; a shortened frame has lost them.
    const bool trailer = !(params_.ShortenPayload() && master_.HasRemainingPayload()) && !params_.PayloadDoTruncateAfterLayer;
    if (!trailer) {
      rebuilder_.setPadding(rpDropPadding);
      rebuilder_.setFCS(rfDropFCS);
    } else {
      rebuilder_.setPadding(params_.EthernetDoReplace && params_.EthernetPreserveTrailingBytes ? rpKeepPadding
                                                                                                : rpZeroPadding);
      if (Frame.LinkType() == 1) {
        switch (params_.EthernetRecalculateFCSMode) {
          case rcmKeepCRC: rebuilder_.setFCS(rfKeepFCS); break;
          case rcmFixAll: rebuilder_.setFCS(rfFixFCS); break;
          // A check sequence of 0 is fixed; another value is handled like the default mode.
          case rcmFixZeroCRC: rebuilder_.setFCS(master_.EthernetFCS() == 0 ? rfFixFCS : rfRecomputeFCS); break;
          default: rebuilder_.setFCS(rfRecomputeFCS); break;
        }
      } else if (Frame.LinkType() == 127) {
        rebuilder_.setFCS(rfRecomputeFCS);
      } else {
        rebuilder_.setFCS(rfDropFCS);
      }
    }
    bytes = rebuilder_.build();
    // Works on the built frame, so it follows build; whether a checksum was left wrong is asked
    // after it.
    rules_.FollowChecksumsAfterBuild(rebuilder_);
    if (rules_.LeftChecksumWrong()) {
      ++checksumsLeftWrong_;
      lastLeftChecksumWrong_ = true;
    }
    wireSize = rebuilder_.WireLength();
    if (params_.PayloadDoTruncateAfterLayer && !rebuilder_.Layers().empty()) {
      // Keeps the frame up to the end of the last layer within the limit, measured in the new
      // frame: a layer at offset 14 with 20 bytes gives 34. The list is not empty here, so the
      // count is at least 1 and the index cannot wrap.
      const tRebuildLayer& last = rebuilder_.Layers()[truncationLayerCount() - 1];
      bytes = bytes.first(std::min<std::size_t>(bytes.size(), std::size_t{last.NewOffset} + last.NewSize));
    }
  } catch (const std::exception& error) {
    log::WriteLazy(log::Level::Fatal, [&] {
      return "Error: assembly for frame #" + std::to_string(index) + " failed: " + error.what();
    });
    // The frame is not written: what it would have said is taken back.
    UncountLastFrame();
    ++parseErrors_;
    return std::nullopt;
  }
  // Comes after the cut by layer, so the shorter of the two wins. The wire size stays, and the
  // frame reads as sliced.
  if (params_.PayloadDoTruncateAtOffset && bytes.size() >= params_.PayloadTruncateAtOffset)
    bytes = bytes.first(params_.PayloadTruncateAtOffset);
  // The frame is still returned after the warning; getSanitizedFrame then gets a raised wire size
  // from DerivedFrame.
  if (wireSize < bytes.size())
    log::WriteLazy(log::Level::Warning, [&] {
      return "Invalid capture size detected in frame #" + std::to_string(index) + ". Wiresize is " +
             std::to_string(wireSize) + " bytes, Capture Size is " + std::to_string(bytes.size()) + " bytes";
    });
  return tSanitized{bytes, wireSize, linkType};
}

}  // namespace vvd
