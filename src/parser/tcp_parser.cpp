/*
 * Decodes one TCP segment from a captured frame: the fixed 20-byte header, then the options, then
 * the decision on what follows the header. doParse drives the work and hands the options to
 * walkOptions, which passes each Multipath option to readMultiPathOption; the results stay in
 * member fields that the accessors and GetFlowStateRecord read afterwards. Two bounds govern the
 * option walk: the header end that the segment announces, and the last captured byte of the
 * segment, fixed at construction. The walk result decides whether a payload length is set, and
 * together with the capture state whether the segment can be checksummed.
 */
#include "parser/tcp_parser.h"

#include <algorithm>
#include <string>

#include "base/diagnostics.h"
#include "parser/parse_helpers.h"

namespace vvd {

namespace {

// Five 32-bit words. The data offset field can announce at most 15 words (60 bytes), which leaves
// 40 bytes for options.
constexpr std::uint32_t kTCPHeader = 20;
// Frames longer than this are not checksummed (jumbo frames and larger).
constexpr std::uint32_t kMaxChecksummedTCPFrame = 9018;

// End of list and NOP are single bytes without a length byte, so the walk handles both before it
// reads a length. The other kinds carry one.
constexpr std::uint8_t kOptionEOL = 0;
constexpr std::uint8_t kOptionNOP = 1;
constexpr std::uint8_t kOptionMSS = 2;
constexpr std::uint8_t kOptionWindowScale = 3;
constexpr std::uint8_t kOptionSACKPermitted = 4;
constexpr std::uint8_t kOptionSACK = 5;
constexpr std::uint8_t kOptionTimestamp = 8;
constexpr std::uint8_t kOptionCC = 11;
constexpr std::uint8_t kOptionCCNew = 12;
constexpr std::uint8_t kOptionCCEcho = 13;
constexpr std::uint8_t kOptionMultiPath = 30;
constexpr std::uint8_t kOptionFastOpen = 34;
// Option kinds from here on are taken as invalid rather than as not implemented.
constexpr std::uint8_t kFirstInvalidOption = 19;

// The smallest length of a Multipath TCP option of a subtype (and its flags) at which every
// value the parser reads lies inside the option.
std::uint32_t MultiPathMinimumLength(std::uint8_t subtype, std::uint8_t lowNibble, std::uint8_t flags) noexcept {
  // The lengths include the kind and length bytes, as the option's own length byte does. Join, for
  // example, is 2 + 1 subtype byte + 1 address id + 4 token + 4 random number = 12.
  switch (subtype) {
    case 0: return 4;   // capable: the flags (the first SYN of version 1 carries no key)
    case 1: return 12;  // join: token and random number
    case 2: {           // data sequence signal: data ACK and data sequence number as flagged
      // Flags 0x05 give 4 + 4 + 4 = 12, flags 0x0F give 4 + 8 + 8 = 20. The width bits 0x02 and
      // 0x08 count only when their presence bits 0x01 and 0x04 are set, the same rule the reads in
      // readMultiPathOption follow.
      std::uint32_t length = 4;
      if (flags & 0x01) length += (flags & 0x02) ? 8 : 4;
      if (flags & 0x04) length += (flags & 0x08) ? 8 : 4;
      return length;
    }
    // Four leading bytes plus a 4-byte or 16-byte address; the port is optional and therefore not
    // part of the minimum.
    case 3:  // add address
      if (lowNibble == 4) return 8;
      if (lowNibble == 6) return 20;
      return 4;
    case 4: return 4;   // remove address: the address id
    case 6: return 12;  // fail: the data sequence number
    case 7: return 12;  // fast close: the receiver's key
    default: return 3;  // priority and the unassigned subtypes: the subtype byte
  }
}

}  // namespace

// Only the bounds are set here; no header field has a value until doParse has run.
tTCPParser::tTCPParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
                       std::uint64_t frameIndex, std::uint32_t sectionLength) noexcept
    : tFrameParser(frameData, frameOffset, wireLength, frameIndex), sectionlen_(sectionLength) {
  lastoffset_ = sectionLastOffset(sectionLength);
}

bool tTCPParser::isSYNPacket() const noexcept {
  return flags_.contains(tcpSYN) && !flags_.contains(tcpACK) && !flags_.contains(tcpFIN) &&
         !flags_.contains(tcpRST) && !flags_.contains(tcpPSH) && !flags_.contains(tcpURG) &&
         !flags_.contains(tcpRS1) && !flags_.contains(tcpRS2);
}

// PSH is not tested here, whereas isSYNPacket rejects it.
bool tTCPParser::isSYNACKPacket() const noexcept {
  return flags_.contains(tcpSYN) && flags_.contains(tcpACK) && !flags_.contains(tcpFIN) &&
         !flags_.contains(tcpRST) && !flags_.contains(tcpURG) && !flags_.contains(tcpRS1) &&
         !flags_.contains(tcpRS2);
}

// Needs a finished parse. Scale and MSS are copied only when their options were recognised, so
// that the parser's placeholder values (multiplier 1, MSS 0) do not pass for announced ones.
tTCPFlowState tTCPParser::GetFlowStateRecord() const {
  tTCPFlowState state;
  state.initialize(sequence_, payloadlen_, windowsize_, flags_, acknowledgement_.Value);
  if (optionset_.contains(tcpScalefactor)) state.WindowMultiplier = scalefactor_.Multiplier;
  if (optionset_.contains(tcpMSS)) state.MaxSegmentSize = mss_;
  state.SackRanges.assign(sackranges_.begin(), sackranges_.end());
  return state;
}

// Stores the fixed header, walks the options, then derives payload length, next sequence number,
// layer size and next header in that order, since each step uses earlier ones.
tParseResult tTCPParser::doParse() {
  osiLayer_ = 4;
  // Results are reset first because the early returns below leave them as they are: an undersized
  // segment reports layer size 0 and empty option lists, and a repeated parse does not append to
  // old entries.
  layerSize_ = 0;
  payloadlen_ = 0;
  sectionwordslen_ = 0;
  totaloptionlen_ = 0;
  paddinglen_ = 0;
  optionpad_ = tTCPOptionPad{};
  optionset_.clear();
  exactoptionlist_.clear();
  exactoptionoffsets_.clear();
  mpathoptionlist_.clear();
  fastopenoptionlist_.clear();
  sackranges_.clear();
  // Shift 0 means multiplier 2^0 = 1, the neutral value for a segment without the option.
  scalefactor_ = tTCPScaleFactorOption{0, 1};
  timestamp_ = tTCPTimeStampOption{};
  mss_ = 0;

  // Held in 64 bits so that adding the header or section length cannot wrap.
  const std::uint64_t start = FrameOffset();
  // The fixed header must lie inside the captured segment.
  if (lastoffset_ + 1 < static_cast<std::int64_t>(start + kTCPHeader)) return prFailUndersize;

  // Each read advances the cursor, so the reads must stay in wire order. The check above covers
  // all 20 bytes.
  ByteCursor cursor = headerCursor();
  sourceport_ = cursor.u16be();
  destinationport_ = cursor.u16be();
  sequence_.initialize(cursor.u32be(), 0);
  acknowledgement_.initialize(cursor.u32be(), 0);
  const std::uint16_t offsetAndFlags = cursor.u16be();
  // The top four bits count 32-bit words: 0x8018 gives 8 * 4 = 32 header bytes and leaves 0x018
  // for the flags. The maximum of 60 fits the byte.
  headerlength_ = static_cast<std::uint8_t>((offsetAndFlags >> 12) * 4);
  flags_ = TCPHeaderFlagsToSet(static_cast<std::uint16_t>(offsetAndFlags & 0x0FFFu));
  windowsize_ = cursor.u16be();
  checksum_ = cursor.u16be();
  urgentpointer_ = cursor.u16be();
  if (headerlength_ < kTCPHeader) return prFailInvalidValues;  // the header cannot hold itself

  tParseResult walk = prSuccess;
  if (headerlength_ > kTCPHeader) {
    walk = walkOptions(start + headerlength_);
    if (walk == prFailParsingLoop) {
      // The whole announced header counts as the layer, as the walk could not get past the option.
      // Payload length stays 0, no next header is set and TCPSectionBytes stays empty.
      layerSize_ = headerlength_;
      return prFailParsingLoop;
    }
    if (walk == prOptionsTruncated) optionset_.include(tcpOptionsTruncated);
  }

  // A section of 1480 bytes with a 32-byte header gives 1448. The comparison also keeps the
  // unsigned subtraction from wrapping when the section is shorter than its header.
  if (walk == prSuccess && sectionlen_ > headerlength_) payloadlen_ = sectionlen_ - headerlength_;
  // Must follow the payload length, which it adds to the sequence number.
  nextexpectedsequence_ = NextTCPSequence(sequence_, payloadlen_, flags_);
  layerSize_ = walk == prOptionsTruncated ? kTCPHeader + totaloptionlen_ : headerlength_;

  // A truncated walk keeps its own result only in a complete frame; in a sliced frame it becomes
  // prFailPayloadTruncated. A sliced frame still qualifies for the checksum if the options decoded
  // and the whole section was captured.
  tParseResult result = walk;
  const bool complete = FrameLength() == WireLength();
  const bool sectionCaptured = start + sectionlen_ <= FrameLength();
  if (FrameLength() <= kMaxChecksummedTCPFrame && (complete || walk == prSuccess) && sectionCaptured) {
    // This length is what TCPSectionBytes spans; left at 0, the span is empty.
    sectionwordslen_ = sectionlen_;
  } else {
    result = prFailPayloadTruncated;
  }

  // The empty payload is tested first, so a segment without payload gets htNoNextHeader even when
  // it cannot be checksummed. Truncated options also end here, as their payload length is 0.
  if (payloadlen_ < 1)
    setNext(htNoNextHeader, headerlength_);
  else if (result == prFailPayloadTruncated)
    setNext(htUnknownPayload, headerlength_);
  else
    setNext(htDecideByPort, headerlength_);
  return result;
}

// Walks the options from byte 20 to headerEnd (a frame offset). Every read lies inside the
// option being decoded, and no option is decoded unless all of its bytes lie at or before the
// last offset.
tParseResult tTCPParser::walkOptions(std::uint64_t headerEnd) {
  const std::uint64_t first = std::uint64_t{FrameOffset()} + kTCPHeader;
  // With the header at offset 34 and a fully captured section of 32 bytes, the last offset is 65
  // and the limit 66.
  const std::uint64_t limit = static_cast<std::uint64_t>(lastoffset_ + 1);  // first byte not in the segment
  std::uint64_t p = first;
  // Must be called before p moves on, because the stored offset is taken from p. Both lists grow
  // together, so entry n of one belongs to entry n of the other.
  const auto recognise = [this, &p](tTCPOption option) {
    optionset_.include(option);
    exactoptionlist_.push_back(option);
    exactoptionoffsets_.push_back(static_cast<std::uint8_t>(p - FrameOffset()));
  };
  // Only reports. The walk continues behind the option by its stated length.
  const auto badLength = [this](std::int32_t msg, std::string_view expected, std::uint32_t found) {
    addDiagnosticMsg(msWarning, msg, expected, DiagNumber(found));
  };

  while (p < headerEnd) {
    if (p >= limit) {
      // The header announces more options than the segment holds.
      exactoptionlist_.clear();
      // The lists are emptied as a pair to keep their entries matched.
      exactoptionoffsets_.clear();
      totaloptionlen_ = static_cast<std::uint32_t>(p - first);
      return prOptionsTruncated;
    }
    ByteCursor at = cursorAt(p);
    const std::uint8_t kind = at.u8();

    if (kind == kOptionEOL) {
      if (optionset_.contains(tcpEOL)) addDiagnosticMsg(msWarning, MSG_TCP_MULTIPLE_EOL_OPTION_SPECIFIED);
      recognise(tcpEOL);
      // Counts the announced padding, including bytes beyond the segment; optionpad_.Count below
      // covers only those held. With the header end at 66 and this option at 63, the padding is 2.
      paddinglen_ = static_cast<std::uint32_t>(headerEnd - (p + 1));
      // The padding bytes that the segment holds.
      const auto pad = frameSpan(p + 1, std::min(headerEnd, limit) - std::min(p + 1, limit));
      optionpad_.Count = static_cast<std::uint32_t>(std::min(pad.size(), optionpad_.Bytes.size()));
      std::copy_n(pad.begin(), optionpad_.Count, optionpad_.Bytes.begin());
      if (std::any_of(pad.begin(), pad.end(), [](std::uint8_t b) { return b != 0; }))
        addDiagnosticMsg(msWarning, MSG_TCP_OPTION_DATA_AFTER_EOL);
      if (headerEnd > limit) {
        // The padding is cut: the walk took what the segment holds.
        totaloptionlen_ = static_cast<std::uint32_t>(limit - first);
        return prOptionsTruncated;
      }
      totaloptionlen_ = static_cast<std::uint32_t>(headerEnd - first);
      return prSuccess;
    }
    if (kind == kOptionNOP) {
      recognise(tcpNOP);
      ++p;
      continue;
    }

    // Kind, length byte and the rest of the option must lie inside the segment.
    if (p + 1 >= limit) {
      totaloptionlen_ = static_cast<std::uint32_t>(p - first);
      return prOptionsTruncated;
    }
    const std::uint32_t length = at.u8();
    if (length == 0) {
      totaloptionlen_ = static_cast<std::uint32_t>(p - first);
      return prFailParsingLoop;  // the walk would not advance
    }
    if (p + length > limit) {
      totaloptionlen_ = static_cast<std::uint32_t>(p - first);
      return prOptionsTruncated;
    }
    // The option's own bytes; every value below is read from here.
    const std::span<const std::uint8_t> option = frameSpan(p, length);
    ByteCursor body(option);
    // A length of 1 gets this far, and the skip must then not leave the one-byte span. The kinds
    // below check the length before they read values.
    body.skip(std::min<std::uint32_t>(2, length));

    // An option with a wrong length leaves its value untouched and does not enter the exact list.
    switch (kind) {
      case kOptionMSS:
        // A repeated option is reported but still recorded, and the later value replaces the
        // earlier one.
        if (optionset_.contains(tcpMSS)) addDiagnosticMsg(msWarning, MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED);
        if (length == 4) {
          recognise(tcpMSS);
          mss_ = body.u16be();
        } else {
          badLength(MSG_TCP_BAD_MSS_OPTION_LEN, "4", length);
        }
        break;
      case kOptionWindowScale:
        if (optionset_.contains(tcpScalefactor)) addDiagnosticMsg(msWarning, MSG_TCP_MULTIPLE_SCALE_OPTIONS_SPECIFIED);
        if (length == 3) {
          recognise(tcpScalefactor);
          const std::uint8_t shift = body.u8();
          if (shift > kMaxTCPWindowShift) badLength(MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "0-14", shift);
          scalefactor_.initialize(shift);  // the multiplier stops at 2^14
        } else {
          badLength(MSG_TCP_BAD_WSCALE_OPTION_LEN, "3", length);
        }
        break;
      case kOptionSACKPermitted:
        if (length == 2) {
          if (optionset_.contains(tcpSACKPermitted))
            addDiagnosticMsg(msWarning, MSG_TCP_MULTIPLE_SACK_OPTIONS_SPECIFIED);
          recognise(tcpSACKPermitted);
        } else {
          badLength(MSG_TCP_BAD_SACK_OPTION_LEN, "2", length);
        }
        break;
      case kOptionSACK:
        if (length >= 10) {
          recognise(tcpSACK);
          // Length 10 gives one block, 18 two and 34 four. The division rounds down: length 12
          // gives one block and leaves two bytes unread.
          for (std::uint32_t block = 0; block < (length - 2) / 8; ++block) {
            tTCPSACKEdges edges;
            edges.leftEdge.initialize(body.u32be(), 0);
            edges.rightEdge.initialize(body.u32be(), 0);
            sackranges_.push_back(edges);
          }
        } else {
          badLength(MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "10-34", length);
        }
        break;
      case kOptionTimestamp:
        if (optionset_.contains(tcpTimestamp)) addDiagnosticMsg(msWarning, MSG_TCP_MULTIPLE_TS_OPTIONS_SPECIFIED);
        if (length == 10) {
          recognise(tcpTimestamp);
          timestamp_.tsval = body.u32be();
          timestamp_.tsecho = body.u32be();
        } else {
          badLength(MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "10", length);
        }
        break;
      case kOptionCC:
      case kOptionCCNew:
      case kOptionCCEcho:
        // Only the presence of these options is recorded; their 4-byte value is not read.
        if (length == 6)
          recognise(kind == kOptionCC ? tcpCC : (kind == kOptionCCNew ? tcpCCNEW : tcpCCECHO));
        else
          badLength(MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "6", length);
        break;
      case kOptionMultiPath:
        // readMultiPathOption reports its own errors and appends to mpathoptionlist_ exactly when
        // it returns true.
        if (readMultiPathOption(option)) recognise(tcpMPath);
        break;
      case kOptionFastOpen:
        // The upper bound keeps the cookie within its 16-byte array: length 18 gives 16 bytes,
        // length 2 an empty cookie.
        if (length < 2 || length > 18) {
          badLength(MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "2-18", length);
        } else {
          tTCPFastOpenOption& fastOpen = fastopenoptionlist_.emplace_back();
          fastOpen.CookieLength = static_cast<std::uint8_t>(length - 2);
          body.copyTo(fastOpen.Cookie.data(), fastOpen.CookieLength);
          recognise(tcpFastOpen);
        }
        break;
      default:
        // Kind 18 is reported as not implemented, 19 as invalid. Neither is recorded in the option
        // set or the exact list.
        addDiagnosticMsg(msWarning, kind < kFirstInvalidOption ? MSG_TCP_OPTION_NOT_IMPLEMENTED : MSG_TCP_OPTION_CODE_INVALID,
                         DiagNumber(kind));
        break;
    }
    p += length;
  }

  // Options are bounded by the segment, not by the header end, so the last one may overrun the
  // header. With a 24-byte header and a 10-byte option at byte 20, the walk ends at byte 30 and
  // reports 30 against 24, yet still returns success.
  totaloptionlen_ = static_cast<std::uint32_t>(p - first);
  if (p > headerEnd)
    addDiagnosticMsg(msMajor, MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH, DiagNumber(static_cast<std::int64_t>(p - FrameOffset())),
                     DiagNumber(headerlength_));
  return prSuccess;
}

// option: the whole option (kind and length byte included), inside the segment.
bool tTCPParser::readMultiPathOption(std::span<const std::uint8_t> option) {
  const auto length = static_cast<std::uint32_t>(option.size());
  if (length < 3) {
    addDiagnosticMsg(msWarning, MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "3", DiagNumber(length));
    return false;
  }
  ByteCursor cursor(option);
  cursor.skip(2);
  const std::uint8_t subtypeByte = cursor.u8();
  const auto subtype = static_cast<std::uint8_t>(subtypeByte >> 4);
  const auto lowNibble = static_cast<std::uint8_t>(subtypeByte & 0x0F);
  // Read by index, so the cursor stays on this byte and the branches below step over it or read it
  // as the address id. For subtypes without flags the minimum length ignores it.
  const std::uint8_t flags = length > 3 ? option[3] : 0;
  const std::uint32_t minimum = MultiPathMinimumLength(subtype, lowNibble, flags);
  if (length < minimum) {
    addDiagnosticMsg(msWarning, MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, DiagNumber(minimum), DiagNumber(length));
    return false;
  }

  tTCPMultiPathOption mp;
  mp.optionlength = length;
  switch (subtype) {
    case 0:
      mp.subType = mtcpCapable;
      mp.TCPVersion = lowNibble;
      cursor.u8();
      if (flags & 0x80) mp.MPathFlags.include(tmpChecksumReq);
      if (flags & 0x40) mp.MPathFlags.include(tmpExtensibility);
      if (flags & 0x01) mp.MPathFlags.include(tmpCryptoUseHMAC);
      // The keys start at byte 4, so the first needs 4 + 8 = 12 bytes and both need 20. A key that
      // is not there stays 0.
      if (length >= 12) mp.SendersKey = cursor.u64be();
      if (length >= 20) mp.ReceiversKey = cursor.u64be();
      break;
    case 1:
      mp.subType = mtcpJoinConnection;
      if (subtypeByte & 0x01) mp.MPathFlags.include(tmpBackup);
      mp.AddressID = cursor.u8();
      mp.ReceiversToken = cursor.u32be();
      mp.SendersRndNr = cursor.u32be();
      break;
    case 2:
      mp.subType = mtcpDataSequenceSignal;
      cursor.u8();
      if (flags & 0x10) mp.MPathFlags.include(tmpDataFin);
      if (flags & 0x08) mp.MPathFlags.include(tmpDataSeq8Octets);
      if (flags & 0x04) mp.MPathFlags.include(tmpDNSetcPresent);
      if (flags & 0x02) mp.MPathFlags.include(tmpDataACK8Octets);
      if (flags & 0x01) mp.MPathFlags.include(tmpDataACKpresent);
      // The acknowledgement comes first and its width places the sequence number: flags 0x07 put
      // an 8-byte acknowledgement at byte 4 and a 4-byte sequence number at byte 12, 16 bytes in
      // all.
      if (flags & 0x01) mp.ACKNumber = (flags & 0x02) ? cursor.u64be() : cursor.u32be();
      if (flags & 0x04) mp.SEQNumber = (flags & 0x08) ? cursor.u64be() : cursor.u32be();
      break;
    case 3:
      mp.subType = mtcpAddAddress;
      mp.IPVersion = lowNibble;
      mp.AddressID = cursor.u8();
      if (lowNibble == 4) {
        mp.IPv4Address = ReadIPv4Address(cursor);
        // 4 + 4 address bytes + 2 port bytes = 10; for IPv6 below, 4 + 16 + 2 = 22. At other
        // lengths TCPPort stays 0.
        if (length == 10) mp.TCPPort = cursor.u16be();
      } else if (lowNibble == 6) {
        mp.IPv6Address = ReadIPv6Address(cursor);
        if (length == 22) mp.TCPPort = cursor.u16be();
      }
      break;
    case 4:
      mp.subType = mtcpRemovAddress;
      mp.AddressID = cursor.u8();
      break;
    case 5:
      mp.subType = mtcpSubflowPrio;
      if (subtypeByte & 0x01) mp.MPathFlags.include(tmpBackup);
      break;
    case 6:
      mp.subType = mtcpFallback;
      cursor.u8();
      mp.DataSequenceNr = cursor.u64be();
      break;
    case 7:
      mp.subType = mtcpFastClose;
      cursor.u8();
      mp.ReceiversKey = cursor.u64be();
      break;
    // Unassigned subtypes are still appended, with mtcpNone and their length, so the list keeps
    // one entry for each accepted option.
    default:
      mp.subType = mtcpNone;
      break;
  }
  mpathoptionlist_.push_back(mp);
  return true;
}

}  // namespace vvd
