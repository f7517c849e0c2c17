/*
 * Decodes a DHCPv4 message from the captured bytes of its section. doParse reads the fixed 240
 * bytes, WalkOptions then steps from option to option, DecodeOption interprets the known ones, and
 * ReadNames reads domain names in wire format. An option's values go into its entry in options_
 * and, for some codes, also into a field of the parser, where a later option overwrites an earlier
 * one. The fixed part must be read first, since option 52 clears names taken from it. Positions
 * are frame offsets, bounded by lastOffset_.
 */
#include "parser/dhcp_parser.h"

#include <algorithm>
#include <string>

#include "base/diagnostics.h"
#include "parser/parse_helpers.h"

namespace vvd {

namespace {

// Text up to a zero byte, at most maxLength bytes.
std::string_view TextOf(std::span<const std::uint8_t> bytes, std::size_t maxLength) {
  // The result is a view into the given bytes, not a copy, so it lives only as long as they do.
  // Without a zero byte the whole capped range is the text.
  bytes = bytes.first(std::min(bytes.size(), maxLength));
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(end - bytes.begin())};
}

// The caller must supply at least four bytes. They are widened before the shift, so a first byte
// of 0x80 or more does not run into the sign bit of an int.
std::uint32_t BigEndian32(std::span<const std::uint8_t> data) {
  return std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 | std::uint32_t{data[2]} << 8 | data[3];
}

// The fewest data bytes an option code needs before its value can be read.
std::size_t MinimumLength(std::uint8_t code) {
  // Options 61 and 81 count what precedes or forms their value: one type byte plus six address
  // bytes, and three bytes before the name. Codes with minimum 0 may be empty.
  switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 28: case 38: case 42: case 44: case 50: case 51:
    case 54: case 58: case 59: case 92:
      return 4;
    case 46: case 52: case 53: case 116: case 120:
      return 1;
    case 57: return 2;
    case 61: return 7;
    case 81: return 3;
    default: return 0;
  }
}

// Codes outside this list are stepped over by their length, without an entry or a diagnostic. A
// new option therefore needs its code here as well as a case in DecodeOption and, if it has one,
// its minimum length.
bool IsKnownOption(std::uint8_t code) {
  switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 12: case 15: case 28: case 38: case 42: case 44:
    case 46: case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59:
    case 60: case 61: case 81: case 92: case 116: case 120:
      return true;
    default: return false;
  }
}

tDHCPv4MessageType MessageTypeOf(std::uint8_t value) {
  switch (value) {
    case 1: return dmtDiscover;
    case 2: return dmtOffer;
    case 3: return dmtRequest;
    case 4: return dmtDecline;
    case 5: return dmtAcknowledge;
    case 6: return dmtNACK;
    case 7: return dmtRelease;
    case 8: return dmtInform;
    default: return dmtNone;
  }
}

}  // namespace

// The index is not checked here, so callers keep it below the number of addresses. Index 2 reads
// bytes 8 to 11.
tIPv4Address tDHCPv4AddressList::operator[](std::size_t index) const noexcept {
  tIPv4Address address;
  address.ValueAsLong = BigEndian32(bytes_.subspan(index * 4, 4));
  address.MaskBitCount = 32;
  return address;
}

void tDHCPv4OptionHdr::initialize() noexcept {
  Offset = 0;
  Code = 0;
  Length = 0;
  addresscount = 0;
  addresslist = {};
  MACAddress.initialize();
  number64 = 0;
  numberword = 0;
  numberlongword = 0;
  numberint = 0;
  numberbyte = 0;
  text = {};
  FQDNCount = 0;
  FQDNList.clear();
  Value = {};
  ParamReqList = {};
  SIPSrvEncoding = dssFQDNList;
}

tParseResult tDHCPv4Parser::doParse() {
  // The results are cleared before the size check, so that an undersized section does not leave
  // these values standing from an earlier parse.
  osiLayer_ = 5;
  layerSize_ = 240;
  paddingSize_ = 0;
  options_.clear();
  messageType_ = dmtNone;
  clientIdentifier_.initialize();
  serverIdentifier_ = {};
  subnetMask_ = {};
  hostName_.initialize();
  domainName_.initialize();
  requestedIP_ = {};
  leaseTime_ = 0;
  router_ = {};
  nameServers_ = {};
  ntpServers_ = {};
  overload_ = dooNone;
  optionalMessage_ = {};
  maxMessageSize_ = 0;

  ByteCursor cursor = sectionCursor(sectionLength_);
  // This is the offset just past the section's last captured byte, so a valid position is always
  // below it.
  lastOffset_ = FrameOffset() + static_cast<std::uint32_t>(cursor.size());
  if (!cursor.has(240)) return prFailUndersize;
  const std::uint8_t op = cursor.u8();
  opCode_ = op == 2 ? docBootReply : docBootRequest;
  hwType_ = cursor.u8();
  hwLength_ = cursor.u8();
  hops_ = cursor.u8();
  transactionId_ = cursor.u32be();
  // Some clients write the seconds little-endian: a value above 255 read so is taken
  // big-endian.
  const std::uint16_t secondsLE = cursor.peekU8() | static_cast<std::uint16_t>(cursor.peekU8(1) << 8);
  // Bytes 05 00 read little-endian give 5, which is kept; bytes 00 05 give 1280, so they are read
  // again big-endian as 5. Peeking leaves the cursor in place, hence the skip that follows.
  seconds_ = secondsLE > 255 ? cursor.peekU16BE() : secondsLE;
  cursor.skip(2);
  flags_ = (cursor.u16be() & 0x8000u) != 0 ? dfBroadcast : dfUnicast;
  clientIP_ = ReadIPv4Address(cursor);
  yourIP_ = ReadIPv4Address(cursor);
  serverIP_ = ReadIPv4Address(cursor);
  relayIP_ = ReadIPv4Address(cursor);
  clientHW_ = ReadMACAddress(cursor);
  cursor.copyTo(clientHWPadding_.data(), clientHWPadding_.size());
  // The cursor moves over the full 64 bytes, but the text takes at most 63, leaving the last for
  // the terminator. The boot file name is handled the same way with 128 and 127.
  serverHostName_ = TextOf(cursor.bytes(64), 63);
  bootFileName_ = TextOf(cursor.bytes(128), 127);
  magicCookie_ = cursor.u32be();

  std::uint32_t walked = 0;
  // A single byte left over is not walked as an option; it ends up in the padding below.
  if (cursor.remaining() > 1) walked = WalkOptions(FrameOffset() + 240);
  layerSize_ = 240 + walked;
  // What follows the options inside the section is padding; a section that reaches the end
  // of the frame may end in a frame check sequence, which is not part of it.
  const std::uint32_t end = FrameOffset() + layerSize_;
  // For a section from offset 42 to 342 with 20 bytes of options, end is 302 and the padding is
  // 40.
  paddingSize_ = lastOffset_ > end ? lastOffset_ - end : 0;
  if (paddingSize_ > 3 && lastOffset_ == FrameLength()) {
    // Four trailing bytes that are not all zero are taken as the check sequence, so a padding of
    // 40 becomes 36. The test for more than 3 keeps the subtraction from wrapping and the tail
    // clear of the options.
    const auto tail = frameSpan(FrameLength() - 4u, 4);
    if (std::any_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b != 0; })) paddingSize_ -= 4;
  }
  layerSize_ += paddingSize_;
  setNext(htNoNextHeader, layerSize_);
  return prSuccess;
}

// Returns the number of bytes walked, including the end option. When an option does not fit, the
// walk stops before it, so doParse counts that option and what follows as padding.
std::uint32_t tDHCPv4Parser::WalkOptions(std::uint32_t start) {
  const ByteCursor section = sectionCursor(sectionLength_);
  const std::span<const std::uint8_t> bytes = section.all();  // the section's captured bytes
  const std::uint32_t base = FrameOffset();
  std::uint32_t s = start;
  for (;;) {
    if (s >= lastOffset_) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA, "DHCPv4 Options", DiagNumber(s), DiagNumber(lastOffset_));
      break;
    }
    const std::uint8_t code = bytes[s - base];
    // These two codes are single bytes without a length, so they must be handled before the length
    // is read.
    if (code == kDHCPOptionPad || code == kDHCPOptionEnd) {
      tDHCPv4OptionHdr& option = options_.emplace_back();
      option.initialize();
      option.Offset = s;
      option.Code = code;
      s += 1;
      if (code == kDHCPOptionEnd) break;
      continue;
    }
    if (s + 1 >= lastOffset_) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA, "DHCPv4 Options", DiagNumber(s + 1), DiagNumber(lastOffset_));
      break;
    }
    const std::uint8_t length = bytes[s + 1 - base];
    // The sum is made in 64 bits so that it cannot wrap. With lastOffset_ 300 and an option at
    // 290, a length of 8 just fits and 9 is refused.
    if (std::uint64_t{s} + 2 + length > lastOffset_) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "DHCPv4 Options", DiagNumber(s + 1),
                       DiagNumber(length), DiagNumber(lastOffset_));
      break;
    }
    const std::span<const std::uint8_t> data = bytes.subspan(s + 2 - base, length);
    if (IsKnownOption(code)) {
      // The reference is valid only until options_ grows, so nothing called from DecodeOption may
      // add an entry.
      tDHCPv4OptionHdr& option = options_.emplace_back();
      option.initialize();
      option.Offset = s;
      option.Code = code;
      option.Length = length;
      // An option too short for its code keeps its raw bytes, and the walk goes on, because its
      // length still tells where the next one starts.
      if (!DecodeOption(option, data)) {
        option.Value = data;
        addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "DHCPv4 Option " + DiagNumber(code),
                         DiagNumber(s + 2), DiagNumber(static_cast<std::int64_t>(MinimumLength(code))),
                         DiagNumber(std::int64_t{s} + 1 + length));
      }
    }
    s += 2u + length;
  }
  return s - start;
}

bool tDHCPv4Parser::DecodeOption(tDHCPv4OptionHdr& option, std::span<const std::uint8_t> data) {
  // This check comes before anything is stored, and the fixed indexes and subspans below rely on
  // it.
  if (data.size() < MinimumLength(option.Code)) return false;
  const auto addresses = [&] {
    option.addresslist = tDHCPv4AddressList(data);
    // Only whole addresses count: 10 bytes give 2. An option holds at most 255 bytes, so the count
    // stays within 63.
    option.addresscount = static_cast<std::uint8_t>(data.size() / 4);
  };
  const auto setText = [&] { option.text = TextOf(data, data.size()); };
  switch (option.Code) {
    case 1:
      addresses();
      subnetMask_ = option.addresslist.first();
      break;
    case 3:
      addresses();
      router_ = option.addresslist.first();
      break;
    case 4: case 28: case 44:
    case 92:  // the addresses a lease query answer associates with the client
      addresses();
      break;
    case 5: case 6:
      addresses();
      nameServers_ = option.addresslist;
      break;
    case 42:
      addresses();
      ntpServers_ = option.addresslist;
      break;
    case 50:
      addresses();
      requestedIP_ = option.addresslist.first();
      break;
    case 54:
      addresses();
      serverIdentifier_ = option.addresslist.first();
      break;
    case 2: case 38: case 58: case 59:
      option.numberlongword = BigEndian32(data);
      break;
    case 51:
      option.numberlongword = BigEndian32(data);
      leaseTime_ = option.numberlongword;
      break;
    case 12: case 15: {
      setText();
      tFQDN name;
      name.setFQDN(option.text);
      // The entry gets a copy, because the name itself is moved into the parser's field
      // afterwards.
      option.FQDNList.push_back(name);
      option.FQDNCount = 1;
      (option.Code == 12 ? hostName_ : domainName_) = std::move(name);
      break;
    }
    case 46: case 116:
      option.numberbyte = data[0];
      break;
    case 52:
      option.numberbyte = data[0];
      // An overloaded field carries options instead of a name, so the text read from it earlier is
      // dropped. Other values leave both names and overload_ as they are.
      switch (data[0]) {
        case 1:
          overload_ = dooBootFile;
          bootFileName_ = {};
          break;
        case 2:
          overload_ = dooServername;
          serverHostName_ = {};
          break;
        case 3:
          overload_ = dooBoth;
          bootFileName_ = {};
          serverHostName_ = {};
          break;
        default: break;
      }
      break;
    case 53:
      option.numberbyte = data[0];
      messageType_ = MessageTypeOf(data[0]);
      break;
    case 55:
      option.ParamReqList = data;
      break;
    case 56:
      setText();
      optionalMessage_ = option.text;
      break;
    case 60:
      setText();
      break;
    case 57:
      option.numberword = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
      maxMessageSize_ = option.numberword;
      break;
    case 61: {
      option.numberbyte = data[0];
      ByteCursor mac(data.subspan(1, 6));
      option.MACAddress = ReadMACAddress(mac);
      clientIdentifier_ = option.MACAddress;
      break;
    }
    case 81: {
      option.Value = data.first(3);
      const std::span<const std::uint8_t> name = data.subspan(3);
      // The name follows the code, the length and three leading bytes: for an option at 300 it
      // starts at 305.
      const std::uint32_t nameOffset = option.Offset + 2 + 3;
      if (name.empty()) break;
      if (data[0] & 0x04u) {
        ReadNames(option, name, nameOffset);  // canonical wire format
        // The option holds one name; more would be bytes after it.
        if (option.FQDNList.size() > 1) {
          option.FQDNList.resize(1);
          option.FQDNCount = 1;
        }
      } else {
        tFQDN ascii;  // the deprecated ASCII form
        ascii.setFQDN(TextOf(name, name.size()));
        option.FQDNList.push_back(std::move(ascii));
        option.FQDNCount = 1;
      }
      break;
    }
    case 120:
      option.numberbyte = data[0];
      if (data[0] == 0) {
        option.SIPSrvEncoding = dssFQDNList;
        // The names start after the code, length and encoding bytes, hence the 3. Encodings other
        // than 0 and 1 leave just numberbyte set.
        ReadNames(option, data.subspan(1), option.Offset + 3);
      } else if (data[0] == 1) {
        option.SIPSrvEncoding = dssIPList;
        option.addresslist = tDHCPv4AddressList(data.subspan(1));
        option.addresscount = static_cast<std::uint8_t>(option.addresslist.size());
      }
      break;
    default: break;
  }
  return true;
}

// The names are read from the frame itself; data supplies just the length, so dataOffset must be
// the frame offset of its first byte. Names read before a failure or the limit stay in the list.
void tDHCPv4Parser::ReadNames(tDHCPv4OptionHdr& option, std::span<const std::uint8_t> data, std::uint32_t dataOffset) {
  // The names form a message of their own: pointers may only refer inside the option.
  const std::int64_t base = dataOffset;
  const std::int64_t length = static_cast<std::int64_t>(data.size());
  std::int64_t position = base;
  while (position < base + length) {
    if (option.FQDNList.size() >= kDHCPv4MaxNames) {
      addDiagnosticMsg(msWarning, MSG_PARSER_PARSING_ABORTED, "DHCPv4 Option " + DiagNumber(option.Code),
                       DiagNumber(position));
      break;
    }
    tFQDNResult result = ReadDNSName(FrameData(), length, base, position, 0);
    if (result.ParseResult != prSuccess) {
      if (result.Msg.id != 0) addDiagnosticMsg(result.Msg);
      break;
    }
    if (result.OffsetIncrement == 0) break;  // cannot happen for a read name; never loop
    option.FQDNList.push_back(std::move(result.Name));
    position += result.OffsetIncrement;
  }
  // Set after the loop, so the count matches the list however the loop ended.
  option.FQDNCount = static_cast<std::uint8_t>(option.FQDNList.size());
}

}  // namespace vvd
