/*
 * Rebuilds a DHCPv4 message by laying its decoded fields over the bytes it was parsed from.
 * CopyFromParser keeps the whole message in raw_ beside the decoded values, and remembers for each
 * option where it stood in those bytes. The sizing pass and doAssemble then walk the options in
 * the same way, so the size worked out matches what is written. Bytes that no decoded field covers
 * come from raw_, and texts are compared with their parsed copies so that an unchanged one keeps
 * its exact bytes.
 */
#include "assembly/dhcp_assembler.h"

#include <algorithm>
#include <string>

#include "base/errors.h"

namespace vvd {

namespace {

// The fixed part ends with the two name fields and the cookie: 44 + 64 = 108, 108 + 128 = 236, and
// four cookie bytes make 240. Options start there.
constexpr std::uint32_t kFixedSize = 240;
constexpr std::uint32_t kSecondsOffset = 8;
constexpr std::uint32_t kFlagsOffset = 10;
constexpr std::uint32_t kServerNameOffset = 44;
constexpr std::uint32_t kServerNameSize = 64;
constexpr std::uint32_t kFileNameOffset = 108;
constexpr std::uint32_t kFileNameSize = 128;

// Writes big-endian at an absolute offset and moves the writer there. A value that does not fit
// whole is left out, so a four-byte number in an option of Length 2 (2 + 4 > 4) leaves the copied
// bytes standing.
void PutAt(ByteWriter& out, std::uint64_t offset, std::uint64_t value, unsigned size) {
  if (offset + size > out.size()) return;
  out.seek(offset);
  if (size == 1) out.u8(static_cast<std::uint8_t>(value));
  if (size == 2) out.u16be(static_cast<std::uint16_t>(value));
  if (size == 4) out.u32be(static_cast<std::uint32_t>(value));
}

// Writes as many of the bytes as fit from offset on; returns the end of what was written.
std::uint64_t PutBytes(ByteWriter& out, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset >= out.size()) return out.size();
  // Ten bytes for offset 2 of a seven-byte option are cut to five, and the returned end is 7.
  const std::size_t count = std::min<std::uint64_t>(bytes.size(), out.size() - offset);
  out.seek(offset);
  out.bytes(bytes.first(count));
  return offset + count;
}

// A view, not a copy: the text must outlive it.
std::span<const std::uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint64_t PutNames(ByteWriter& out, std::uint64_t offset, const std::vector<tFQDN>& names, std::size_t count) {
  for (std::size_t i = 0; i < std::min(count, names.size()); ++i) {
    if (names[i].ElementCount == 0) continue;  // an empty name would end the list
    const std::vector<std::uint8_t> wire = names[i].getAsFrameBufferArray();
    // A name is written whole or not at all; the first that does not fit ends the list.
    if (offset + wire.size() > out.size()) break;
    offset = PutBytes(out, offset, wire);
  }
  return offset;
}

// Tells whether the body can only be kept as bytes. Leftover Value bytes mean that for most codes,
// but option 81 keeps its three leading bytes in Value even when decoded, so there only a body too
// short for them counts.
bool Undecoded(const tDHCPv4OptionHdr& option) noexcept {
  if (option.Code == 81) return option.Length < 3;
  return !option.Value.empty() || (option.Length == 0 && option.Code != kDHCPOptionPad && option.Code != kDHCPOptionEnd);
}

}  // namespace

void tDHCPv4AssemblerOption::copyFrom(const tDHCPv4OptionHdr& option, std::uint32_t messageOffset) {
  Code = option.Code;
  Length = option.Length;
  addresscount = option.addresscount;
  addresslist.clear();
  for (std::size_t i = 0; i < option.addresslist.size(); ++i) addresslist.push_back(option.addresslist[i]);
  MACAddress = option.MACAddress;
  number64 = option.number64;
  numberword = option.numberword;
  numberlongword = option.numberlongword;
  numberint = option.numberint;
  numberbyte = option.numberbyte;
  text.assign(option.text);
  FQDNCount = option.FQDNCount;
  FQDNList = option.FQDNList;
  Value.assign(option.Value.begin(), option.Value.end());
  ParamReqList.assign(option.ParamReqList.begin(), option.ParamReqList.end());
  SIPSrvEncoding = option.SIPSrvEncoding;
  KeptAsIs = Undecoded(option);
  // The offset becomes relative to the message: an option at frame offset 282 in a message
  // starting at 42 gets 240. Zero can mark an option that has no place in raw_, because the fixed
  // part occupies the start of the message.
  RawOffset = option.Offset >= messageOffset ? option.Offset - messageOffset : 0;
}

void tDHCPv4Assembler::CopyFromParser(const tDHCPv4Parser& Parser) {
  messagetype_ = Parser.MessageOpCode();
  parsedmessagetype_ = messagetype_;
  hwtype_ = Parser.HardwareAddressType();
  hwlength_ = Parser.HardwareAddressLength();
  hops_ = Parser.Hops();
  transactionid_ = Parser.TransactionID();
  seconds_ = Parser.Seconds();
  flags_ = Parser.Flags();
  clientip_ = Parser.ClientIPAddress();
  yourip_ = Parser.YourClientIPAddress();
  serverip_ = Parser.ServerIPAddress();
  relayip_ = Parser.RelayIPAddress();
  clienthw_ = Parser.ClientHWAddress();
  clienthwpadding_ = Parser.ClientHWPadding();
  serverhostname_.assign(Parser.ServerHostName());
  bootfilename_.assign(Parser.BootFileName());
  parsedserverhostname_ = serverhostname_;
  parsedoverload_ = Parser.DHCPOptionOverload();
  parsedbootfilename_ = bootfilename_;
  magiccookie_ = Parser.MagicCookie();
  padsize_ = Parser.PaddingSize();

  const std::span<const std::uint8_t> message = Parser.frameSpan(Parser.FrameOffset(), Parser.LayerSize());
  raw_.assign(message.begin(), message.end());
  // Where the options stop and the padding begins: 300 bytes with 50 of padding give 250.
  optionsend_ = Parser.LayerSize() > padsize_ ? Parser.LayerSize() - padsize_ : 0;
  // The seconds in the order the message had them (some clients write them little-endian).
  if (raw_.size() >= kSecondsOffset + 2) {
    const auto little = static_cast<std::uint16_t>(raw_[kSecondsOffset] | raw_[kSecondsOffset + 1] << 8);
    const auto big = static_cast<std::uint16_t>(raw_[kSecondsOffset] << 8 | raw_[kSecondsOffset + 1]);
    // Bytes 05 00 read 5 little-endian and 1280 big-endian; if the parser reported 5, the field is
    // written back swapped. When both readings agree the order makes no difference and the flag
    // stays false.
    secondslittleendian_ = little == seconds_ && big != seconds_;
  }
  options_.clear();
  options_.reserve(Parser.OptionList().size());
  for (const tDHCPv4OptionHdr& option : Parser.OptionList()) {
    tDHCPv4AssemblerOption copy;
    copy.copyFrom(option, Parser.FrameOffset());
    AddDHCPOption(copy);
  }
  // Taken once the list is complete, since writeOption pairs an option with its parsed copy by
  // index.
  parsedoptions_ = options_;
}

// Cuts the range to what raw_ holds, so callers may ask for more than there is and must use the
// size they get back.
std::span<const std::uint8_t> tDHCPv4Assembler::rawAt(std::uint64_t offset, std::uint64_t length) const noexcept {
  if (offset >= raw_.size()) return {};
  return std::span<const std::uint8_t>(raw_).subspan(offset, std::min<std::uint64_t>(length, raw_.size() - offset));
}

// A writable view of a name field that the overload option turned into option space. Changes made
// through it reach the output only while the matching name is unchanged, because doAssemble clears
// and refills the field otherwise.
std::span<std::uint8_t> tDHCPv4Assembler::OverloadedField(bool bootFile) noexcept {
  const bool holdsOptions = parsedoverload_ == dooBoth || parsedoverload_ == (bootFile ? dooBootFile : dooServername);
  if (!holdsOptions || raw_.size() < kFixedSize) return {};
  return bootFile ? std::span<std::uint8_t>(raw_).subspan(kFileNameOffset, kFileNameSize)
                  : std::span<std::uint8_t>(raw_).subspan(kServerNameOffset, kServerNameSize);
}

// Covers everything after the fixed part, padding included. Changes here show only where
// doAssemble copies raw_; decoded option values are written over them.
std::span<std::uint8_t> tDHCPv4Assembler::OptionsField() noexcept {
  if (raw_.size() < kFixedSize) return {};
  return std::span<std::uint8_t>(raw_).subspan(kFixedSize);
}

std::span<std::uint8_t> tDHCPv4Assembler::OptionData(std::size_t index) noexcept {
  if (index >= options_.size()) return {};
  const tDHCPv4AssemblerOption& option = options_[index];
  // Skips the code and length bytes, so the view holds the body alone.
  const std::uint64_t start = std::uint64_t{option.RawOffset} + 2;
  if (option.RawOffset == 0 || option.Code == kDHCPOptionPad || option.Code == kDHCPOptionEnd || start >= raw_.size())
    return {};
  return std::span<std::uint8_t>(raw_).subspan(start, std::min<std::uint64_t>(option.Length, raw_.size() - start));
}

namespace {

std::uint32_t OptionSize(const tDHCPv4AssemblerOption& option) noexcept {
  return option.Code == kDHCPOptionPad || option.Code == kDHCPOptionEnd ? 1u : option.Length + 2u;
}

}  // namespace

std::int32_t tDHCPv4Assembler::doDetermineAssemblySize() {
  // A message cut off inside its fixed part is written back as it came, so its size is just the
  // bytes held.
  if (!raw_.empty() && raw_.size() < kFixedSize) return static_cast<std::int32_t>(raw_.size());
  std::uint64_t size = kFixedSize;
  std::uint64_t rawEnd = kFixedSize;  // where the last option from the message ended in it
  for (const tDHCPv4AssemblerOption& option : options_) {
    if (option.RawOffset != 0) {
      // With one option ending at 243 and the next starting at 249, the six bytes between them are
      // counted here and copied by doAssemble. Options with RawOffset 0 add only their own size.
      if (option.RawOffset > rawEnd) size += option.RawOffset - rawEnd;  // options not kept
      rawEnd = std::max<std::uint64_t>(rawEnd, option.RawOffset + OptionSize(option));
    }
    size += OptionSize(option);
  }
  // Bytes after the last listed option but before the padding belong to the message too.
  if (optionsend_ > rawEnd) size += optionsend_ - rawEnd;
  optionlen_ = static_cast<std::uint32_t>(size - kFixedSize);
  size += padsize_;
  if (size > 0xFFFF) throw RangeError("Error: DHCP message of " + std::to_string(size) +
                                      " bytes does not fit into a datagram (tDHCPv4Assembler.DetermineAssemblySize)");
  return static_cast<std::int32_t>(size);
}

void tDHCPv4Assembler::writeOption(ByteWriter option, std::size_t index) const {
  const tDHCPv4AssemblerOption& value = options_[index];
  // The index alone is not enough: after an insertion or removal it may point at another option,
  // so the offsets must match as well. Without a match the text is simply written again.
  const tDHCPv4AssemblerOption* parsed = index < parsedoptions_.size() && value.RawOffset != 0 &&
                                                 parsedoptions_[index].RawOffset == value.RawOffset
                                             ? &parsedoptions_[index]
                                             : nullptr;
  // Texts and names as parsed stay as their bytes are.
  const bool sameText = parsed != nullptr && parsed->text == value.text && parsed->FQDNList == value.FQDNList &&
                        parsed->Length == value.Length;
  const std::span<const std::uint8_t> raw = value.RawOffset != 0 ? rawAt(value.RawOffset, option.size()) : std::span<const std::uint8_t>{};
  // The original bytes go in first, and what follows overwrites only the parts that were decoded.
  option.bytes(raw);
  option.seek(0);
  PutAt(option, 0, value.Code, 1);
  if (value.Code == kDHCPOptionPad || value.Code == kDHCPOptionEnd) return;
  PutAt(option, 1, value.Length, 1);
  if (value.KeptAsIs) return;
  std::uint64_t end = 0;  // end of a text or name body, which zeros follow when it changed
  switch (value.Code) {
    case 1: case 28: case 50: case 54:
      PutAt(option, 2, value.addresslist.empty() ? 0u : value.addresslist[0].ValueAsLong, 4);
      break;
    case 3: case 4: case 5: case 6: case 42: case 44: case 92:
      // Length decides how many addresses have room: 8 allows two, at offsets 2 and 6.
      for (std::size_t i = 0; i < std::min<std::size_t>(value.Length / 4u, value.addresslist.size()); ++i)
        PutAt(option, 2 + 4 * i, value.addresslist[i].ValueAsLong, 4);
      break;
    case 12: case 15: case 56: case 60:
      if (!sameText) end = PutBytes(option, 2, TextBytes(value.text));
      break;
    case 38: case 51: case 58: case 59: PutAt(option, 2, value.numberlongword, 4); break;
    case 46: case 53: case 116: PutAt(option, 2, value.numberbyte, 1); break;
    case 55: PutBytes(option, 2, value.ParamReqList); break;
    case 57: PutAt(option, 2, value.numberword, 2); break;
    case 61:
      PutAt(option, 2, value.numberbyte, 1);
      // A Length of 7 leaves six bytes from offset 3; PutBytes drops whatever goes beyond the
      // option.
      PutBytes(option, 3, value.MACAddress.RangeBytes);
      break;
    case 81: {
      PutBytes(option, 2, std::span<const std::uint8_t>(value.Value).first(std::min<std::size_t>(3, value.Value.size())));
      if (sameText) {
        // the name as it was
      } else if (!value.text.empty()) {
        end = PutBytes(option, 5, TextBytes(value.text));
      } else if (!value.FQDNList.empty()) {
        // Bit 0x04 of the first flag byte selects length-prefixed labels over plain text for the
        // name.
        const bool wire = !value.Value.empty() && (value.Value[0] & 0x04u) != 0;
        end = wire ? PutNames(option, 5, value.FQDNList, 1) : PutBytes(option, 5, TextBytes(value.FQDNList[0].FullFQDN));
      }
      break;
    }
    case 120:
      if (value.numberbyte > 1 && !raw.empty()) break;  // an encoding without a layout: as it was
      if (value.SIPSrvEncoding == dssFQDNList) {
        // The first body byte names the encoding, 0 for names and 1 for addresses, so the list
        // starts at offset 3.
        PutAt(option, 2, 0, 1);
        if (!sameText) end = PutNames(option, 3, value.FQDNList, value.FQDNCount);
      } else {
        PutAt(option, 2, 1, 1);
        for (std::size_t i = 0; i < std::min<std::size_t>(value.addresscount, value.addresslist.size()); ++i)
          PutAt(option, 3 + 4 * i, value.addresslist[i].ValueAsLong, 4);
      }
      break;
    default: break;  // the body as it was
  }
  // A text or name that is not the one parsed (other bytes, or the parsed one went on) is
  // followed by zeros up to the option's end.
  const bool asParsed = raw.size() == option.size() && std::equal(option.all().begin(), option.all().begin() + static_cast<std::ptrdiff_t>(end), raw.begin()) &&
                        (end == raw.size() || raw[end] == 0);
  // If "ab" replaces "abcde" in a Length of 5, end is 4 and the old byte there is "c", not zero,
  // so offsets 4 to 6 are cleared; otherwise the old name's tail would remain. An end of 0 means
  // no text was written.
  if (end != 0 && !asParsed) {
    option.seek(end);
    option.zeros(option.size() - end);
  }
}

void tDHCPv4Assembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  if (!raw_.empty() && raw_.size() < kFixedSize) {
    layer.bytes(raw_);
    CheckWritten(layer, raw_.size(), "tDHCPv4Assembler.Assemble");
    return;
  }
  // Laid down first so that header bytes without a write of their own, such as those after the
  // hardware address, survive.
  layer.bytes(rawAt(0, kFixedSize));
  // Only two opcodes can be written, so an unchanged one keeps its original byte, whatever its
  // value.
  if (raw_.empty() || messagetype_ != parsedmessagetype_) PutAt(layer, 0, messagetype_ == docBootReply ? 2u : 1u, 1);
  PutAt(layer, 1, hwtype_, 1);
  PutAt(layer, 2, hwlength_, 1);
  PutAt(layer, 3, hops_, 1);
  PutAt(layer, 4, transactionid_, 4);
  PutAt(layer, kSecondsOffset, secondslittleendian_ ? static_cast<std::uint16_t>(seconds_ << 8 | seconds_ >> 8) : seconds_, 2);
  // The low 15 flag bits are carried over: 0x8001 with broadcast turned off becomes 0x0001.
  const unsigned reserved =
      raw_.size() >= kFlagsOffset + 2 ? (unsigned{raw_[kFlagsOffset]} << 8 | raw_[kFlagsOffset + 1]) & 0x7FFFu : 0u;
  PutAt(layer, kFlagsOffset, (flags_ == dfBroadcast ? 0x8000u : 0u) | reserved, 2);
  PutAt(layer, 12, clientip_.ValueAsLong, 4);
  PutAt(layer, 16, yourip_.ValueAsLong, 4);
  PutAt(layer, 20, serverip_.ValueAsLong, 4);
  PutAt(layer, 24, relayip_.ValueAsLong, 4);
  PutBytes(layer, 28, clienthw_.RangeBytes);
  // A changed name: its characters (63 and 127 at most), the rest of the field zero.
  const auto name = [&layer, this](std::uint32_t offset, std::uint32_t size, const std::string& value, const std::string& parsed) {
    // Leaving early also preserves what follows the name's zero byte, or the options an overloaded
    // field holds.
    if (!raw_.empty() && value == parsed) return;
    layer.seek(offset);
    layer.zeros(size);
    PutBytes(layer, offset, TextBytes(std::string_view(value).substr(0, size - 1)));
  };
  name(kServerNameOffset, kServerNameSize, serverhostname_, parsedserverhostname_);
  name(kFileNameOffset, kFileNameSize, bootfilename_, parsedbootfilename_);
  PutAt(layer, 236, magiccookie_, 4);

  // The writes above moved the position about; from here on everything is appended in order.
  layer.seek(kFixedSize);
  // This walk must stay in step with doDetermineAssemblySize, gap for gap, or the layer's size no
  // longer fits.
  std::uint64_t rawEnd = kFixedSize;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const tDHCPv4AssemblerOption& option = options_[i];
    if (option.RawOffset != 0) {
      if (option.RawOffset > rawEnd) layer.bytes(rawAt(rawEnd, option.RawOffset - rawEnd));
      rawEnd = std::max<std::uint64_t>(rawEnd, option.RawOffset + OptionSize(option));
    }
    // The option gets a writer of exactly its own size, so offsets in writeOption count from its
    // code byte.
    writeOption(layer.sub(OptionSize(option)), i);
  }
  if (optionsend_ > rawEnd) layer.bytes(rawAt(rawEnd, optionsend_ - rawEnd));
  const std::span<const std::uint8_t> padding = rawAt(optionsend_, padsize_);
  layer.bytes(padding);
  // Padding beyond what the message had is zero: 60 wanted with 50 held adds ten zeros.
  layer.zeros(padsize_ - padding.size());
  CheckWritten(layer, layer.size(), "tDHCPv4Assembler.Assemble");
}

}  // namespace vvd
