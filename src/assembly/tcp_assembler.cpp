/*
 * Turns the TCP fields and options an assembler holds into header bytes. Sizing comes first:
 * doDetermineAssemblySize clears options_ and lets buildOriginal or buildWindows lay out the
 * options there, and pad then rounds the header to a multiple of 4. doAssemble afterwards writes
 * the fixed fields, copies the finished options area and puts the checksum in last. CopyFromParser
 * prepares the buildOriginal route by recording, for each option, where it lay in the captured
 * bytes of raw_, so that fields can later be written over what was there.
 */
#include "assembly/tcp_assembler.h"

#include <algorithm>
#include <string>

#include "assembly/layer4_checksums.h"
#include "base/errors.h"
#include "base/log.h"
#include "parser/header_layouts.h"

namespace vvd {

namespace {

using L = layout::TCP;

constexpr std::uint32_t kMaxOptionBytes = L::MaxSize - L::Size;  // 40
// SACK blocks fit while the header stays within 58 bytes before padding.
constexpr std::uint32_t kSACKLimit = 58;

// These are the kind bytes written from fields. The CC options have none here because
// buildOriginal leaves their parsed bytes in place.
constexpr std::uint8_t kKindEOL = 0;
constexpr std::uint8_t kKindNOP = 1;
constexpr std::uint8_t kKindMSS = 2;
constexpr std::uint8_t kKindWindowScale = 3;
constexpr std::uint8_t kKindSACKPermitted = 4;
constexpr std::uint8_t kKindSACK = 5;
constexpr std::uint8_t kKindTimestamp = 8;
constexpr std::uint8_t kKindMultiPath = 30;
constexpr std::uint8_t kKindFastOpen = 34;

// The size of an option whose size its kind fixes; 0 for the others.
std::uint32_t FixedOptionSize(tTCPOption kind) noexcept {
  switch (kind) {
    case tcpNOP:
    case tcpEOL: return 1;
    case tcpMSS: return 4;
    case tcpScalefactor: return 3;
    case tcpSACKPermitted: return 2;
    case tcpTimestamp: return 10;
    case tcpCC:
    case tcpCCNEW:
    case tcpCCECHO: return 6;
    // SACK, Multipath TCP and Fast Open end up here: buildOriginal takes their sizes from the
    // block and option lists instead.
    default: return 0;
  }
}

// Writes value at offset of the option when it fits; an option shorter than the field keeps
// its bytes.
template <class T>
void PutAt(ByteWriter& option, std::uint64_t offset, T value, unsigned size) {
  // A field is written whole or not at all. A receiver's key at offset 12 needs an option of 20
  // bytes, so in one of 12 bytes it is skipped and the neighbouring option stays untouched.
  if (offset + size > option.size()) return;
  option.seek(offset);
  if (size == 1) option.u8(static_cast<std::uint8_t>(value));
  if (size == 2) option.u16be(static_cast<std::uint16_t>(value));
  if (size == 4) option.u32be(static_cast<std::uint32_t>(value));
  if (size == 8) option.u64be(static_cast<std::uint64_t>(value));
}

std::uint8_t ByteAt(const ByteWriter& option, std::uint64_t offset) noexcept {
  // Under buildOriginal these are the parsed bytes copied in beforehand. Under buildWindows they
  // are zero, since the options area was cleared before building.
  return offset < option.size() ? option.all()[offset] : std::uint8_t{0};
}

void WriteMultiPath(ByteWriter option, const tTCPMultiPathOption& mp) {
  // The writer is passed by value, so the seeks in here do not move the caller's position; the
  // caller has already set aside the option's bytes with sub.
  PutAt(option, 0, kKindMultiPath, 1);
  PutAt(option, 1, mp.optionlength, 1);
  // Bits of the subtype byte and of the flag byte that no field holds keep their value.
  const std::uint8_t low = ByteAt(option, 2) & 0x0Fu;
  const std::uint8_t flags = ByteAt(option, 3);
  const tTCPMPathFlagSet& f = mp.MPathFlags;
  const auto bit = [&f](tTCPMPathFlags flag, unsigned value) { return f.contains(flag) ? value : 0u; };
  switch (mp.subType) {
    case mtcpCapable:
      PutAt(option, 2, mp.TCPVersion & 0x0Fu, 1);
      // The mask 0xC1 covers the three flags that have names (0x80, 0x40 and 0x01); the other five
      // bits come through from the old byte.
      PutAt(option, 3,
            (flags & ~0xC1u) | bit(tmpChecksumReq, 0x80) | bit(tmpExtensibility, 0x40) | bit(tmpCryptoUseHMAC, 0x01), 1);
      if (option.size() >= 12) PutAt(option, 4, mp.SendersKey, 8);
      // A zero key counts as not present, which leaves the bytes at 12 to 19 as they were.
      if (mp.ReceiversKey != 0) PutAt(option, 12, mp.ReceiversKey, 8);
      break;
    case mtcpDataSequenceSignal: {
      PutAt(option, 2, 0x20u | low, 1);
      PutAt(option, 3,
            (flags & 0xE0u) | bit(tmpDataFin, 0x10) | bit(tmpDataSeq8Octets, 0x08) | bit(tmpDNSetcPresent, 0x04) |
                bit(tmpDataACK8Octets, 0x02) | bit(tmpDataACKpresent, 0x01),
            1);
      std::uint64_t at = 4;
      // The sequence number has no fixed place: it follows the acknowledgement, whose width
      // depends on a flag. With an 8-byte acknowledgement at 4 it starts at 12, with a 4-byte one
      // at 8, and without one at 4. Bytes after it keep their value.
      if (f.contains(tmpDataACKpresent)) {
        const unsigned size = f.contains(tmpDataACK8Octets) ? 8 : 4;
        PutAt(option, at, mp.ACKNumber, size);
        at += size;
      }
      if (f.contains(tmpDNSetcPresent)) PutAt(option, at, mp.SEQNumber, f.contains(tmpDataSeq8Octets) ? 8 : 4);
      break;
    }
    case mtcpJoinConnection:
      PutAt(option, 2, 0x10u | (low & 0x0Eu) | bit(tmpBackup, 0x01), 1);
      PutAt(option, 3, mp.AddressID, 1);
      PutAt(option, 4, mp.ReceiversToken, 4);
      PutAt(option, 8, mp.SendersRndNr, 4);
      break;
    case mtcpAddAddress:
      PutAt(option, 2, 0x30u | (mp.IPVersion & 0x0Fu), 1);
      PutAt(option, 3, mp.AddressID, 1);
      if (mp.IPVersion == 4) {
        PutAt(option, 4, mp.IPv4Address.ValueAsLong, 4);
        if (mp.TCPPort != 0) PutAt(option, 8, mp.TCPPort, 2);
      } else if (mp.IPVersion == 6) {
        // The eight words fill offsets 4 to 19, which is why the port follows at 20 here but at 8
        // for IPv4.
        for (unsigned i = 0; i < 8; ++i) PutAt(option, 4 + 2 * i, mp.IPv6Address.ValueAsWordStruct[i], 2);
        if (mp.TCPPort != 0) PutAt(option, 20, mp.TCPPort, 2);
      }
      break;
    case mtcpRemovAddress:
      PutAt(option, 2, 0x40u | low, 1);
      PutAt(option, 3, mp.AddressID, 1);
      break;
    case mtcpFastClose:
      PutAt(option, 2, 0x70u | low, 1);
      PutAt(option, 4, mp.ReceiversKey, 8);
      break;
    case mtcpFallback:
      PutAt(option, 2, 0x60u | low, 1);
      PutAt(option, 4, mp.DataSequenceNr, 8);
      break;
    case mtcpSubflowPrio:
      PutAt(option, 2, 0x50u | (low & 0x0Eu) | bit(tmpBackup, 0x01), 1);
      break;
    default: break;  // its bytes as they were
  }
}

void WriteFastOpen(ByteWriter option, const tTCPFastOpenOption& fastOpen) {
  option.u8(kKindFastOpen);
  option.u8(static_cast<std::uint8_t>(fastOpen.CookieLength + 2u));
  option.bytes(fastOpen.CookieBytes().first(std::min<std::size_t>(fastOpen.CookieLength, option.remaining())));
}

void WriteSACK(ByteWriter option, std::span<const tTCPSACKEdges> ranges) {
  // There is no size check in here, so the caller must pass a writer of 8 bytes per block plus 2.
  // Three blocks take 26 bytes.
  option.u8(kKindSACK);
  option.u8(static_cast<std::uint8_t>(8 * ranges.size() + 2));
  for (const tTCPSACKEdges& range : ranges) {
    option.u32be(range.leftEdge.Value);
    option.u32be(range.rightEdge.Value);
  }
}

std::uint32_t FastOpenSize(const tTCPFastOpenOption& fastOpen) noexcept {
  return std::min<std::uint32_t>(fastOpen.CookieLength, static_cast<std::uint32_t>(fastOpen.Cookie.size())) + 2u;
}

[[noreturn]] void TooLong(std::uint64_t bytes) {
  // The number reported is that of option bytes, without the 20 bytes of the fixed header, so
  // callers subtract L::Size from a header total first.
  throw RangeError("Error: TCP options of " + std::to_string(bytes) +
                   " bytes do not fit into a header (tTCPAssembler.DetermineAssemblySize)");
}

}  // namespace

void tTCPAssembler::addOption(tTCPOption kind) {
  // Both records are needed because each format reads a different one: buildOriginal walks the
  // exact list, while buildWindows looks at the set. The new entry has a RawLength of 0, so
  // rawBytes finds no parsed bytes for it.
  optionset_.include(kind);
  tTCPAssemblerOption entry;
  entry.Kind = kind;
  exactoptionlist_.push_back(entry);
}

void tTCPAssembler::setMaximumSegmentSize(std::uint16_t value) {
  mss_ = value;
  addOption(tcpMSS);
}

void tTCPAssembler::setScaleFactor(const tTCPScaleFactorOption& value) {
  scalefactor_ = value;
  addOption(tcpScalefactor);
}

void tTCPAssembler::setTimestamp(const tTCPTimeStampOption& value) {
  timestamp_ = value;
  addOption(tcpTimestamp);
}

void tTCPAssembler::setSackPermitted() { addOption(tcpSACKPermitted); }

void tTCPAssembler::AddSACKRange(const tTCPSACKEdges& NewRange) {
  // One SACK option carries every block.
  if (!optionset_.contains(tcpSACK)) addOption(tcpSACK);
  sackranges_.push_back(NewRange);
}

void tTCPAssembler::CopyFromParser(const tTCPParser& Parser) {
  sourceport_ = Parser.SourcePort();
  destinationport_ = Parser.DestinationPort();
  sequence_ = Parser.SequenceNumber();
  acknowledge_ = Parser.AcknowledgeNumber();
  flags_ = Parser.Flags();
  window_ = Parser.WindowSize();
  checksum_.setCaptured(Parser.Checksum());
  checksum_.Keep = true;
  urgentpointer_ = Parser.UrgentPointer();
  optionformat_ = ofOriginal;
  optionset_ = Parser.TCPOptionsSet();
  mss_ = Parser.MSS();
  scalefactor_ = Parser.Scalefactor();
  timestamp_ = Parser.Timestamp();
  sackranges_.clear();
  for (const tTCPSACKEdges& range : Parser.SACKRanges()) sackranges_.push_back(range);
  mpathoptionlist_.clear();
  for (const tTCPMultiPathOption& option : Parser.MultiPathOptionList()) {
    tTCPMultiPathOption copy;
    copy.CopyFrom(option);
    mpathoptionlist_.push_back(copy);
  }
  fastopenoptionlist_.clear();
  for (const tTCPFastOpenOption& option : Parser.FastOpenOptionList()) {
    tTCPFastOpenOption copy;
    copy.CopyFrom(option);
    fastopenoptionlist_.push_back(copy);
  }
  optionpad_ = Parser.PaddingBytes();
  originalhdrlen_ = Parser.HeaderLength();

  const std::span<const std::uint8_t> raw =
      Parser.frameSpan(Parser.FrameOffset(), std::min<std::uint32_t>(Parser.LayerSize(), L::MaxSize));
  // Clearing first removes what an earlier, longer header may have left behind rawlength_.
  raw_.fill(0);
  std::copy(raw.begin(), raw.end(), raw_.begin());
  rawlength_ = static_cast<std::uint8_t>(raw.size());
  // The bit lies in the high byte of the 16-bit offset and flags word, hence the shift by 8. The
  // length test comes first so that a header cut before that byte reads as not set.
  unnamedreservedbit_ = rawlength_ > L::OffsetFlags::Offset && (raw_[L::OffsetFlags::Offset] & (L::kUnnamedReservedBit >> 8)) != 0;

  exactoptionlist_.clear();
  const std::uint32_t headerLength = Parser.HeaderLength();
  optionstruncated_ = optionset_.contains(tcpOptionsTruncated);
  // True when the decoded options claim more bytes than the header has, for example 6 option bytes
  // in a header of 24: 20 + 6 > 24. Such a header is not marked as truncated for that reason
  // alone, so pad still runs for it and the data offset is taken from the size written.
  const bool overran = L::Size + Parser.TotalOptionLength() > headerLength;
  if (optionstruncated_ || overran || Parser.ExactOptionOffsets().size() != Parser.ExactOptionList().size()) {
    // The options cannot be laid out one by one: the captured option bytes as they were.
    optionstruncated_ = optionstruncated_ || !overran;
    optionpad_ = tTCPOptionPad{};
    // One block covers everything captured after the fixed header, from offset 20 to rawlength_.
    // The padding is already part of it, which is why optionpad_ is emptied above.
    if (rawlength_ > L::Size) {
      tTCPAssemblerOption block;
      block.KeptAsIs = true;
      block.RawOffset = static_cast<std::uint8_t>(L::Size);
      block.RawLength = static_cast<std::uint8_t>(rawlength_ - L::Size);
      exactoptionlist_.push_back(block);
    }
    return;
  }

  // The exact list with the bytes between its entries (options not decoded) kept as blocks.
  std::uint32_t end = L::Size;
  // Records the gap between two decoded options. With MSS at 20 (4 bytes) and time stamps at 42,
  // keep(24, 42) adds a block of 18 bytes at offset 24. An empty gap, or one that reaches past the
  // captured bytes, adds nothing.
  const auto keep = [this](std::uint32_t from, std::uint32_t to) {
    if (to <= from || to > rawlength_) return;
    tTCPAssemblerOption block;
    block.KeptAsIs = true;
    block.RawOffset = static_cast<std::uint8_t>(from);
    block.RawLength = static_cast<std::uint8_t>(to - from);
    exactoptionlist_.push_back(block);
  };
  bool endOfList = false;
  tTCPSACKRangeList ranges;  // the blocks of the SACK options written from their fields
  std::size_t block = 0;
  for (std::size_t i = 0; i < Parser.ExactOptionList().size(); ++i) {
    tTCPAssemblerOption entry;
    entry.Kind = Parser.ExactOptionList()[i];
    entry.RawOffset = Parser.ExactOptionOffsets()[i];
    keep(end, entry.RawOffset);
    const std::uint32_t fixed = FixedOptionSize(entry.Kind);
    const bool single = entry.Kind == tcpNOP || entry.Kind == tcpEOL;
    // The option's own length byte decides where the next gap starts. The fixed size stands in
    // only when that byte was not captured, and NOP and end of list have no length byte.
    const std::uint32_t length = single ? 1u : (entry.RawOffset + 1u < rawlength_ ? raw_[entry.RawOffset + 1u] : fixed);
    entry.RawLength = static_cast<std::uint8_t>(length);
    if (entry.Kind == tcpSACK) {
      // A SACK option with bytes after its last whole block is kept as it was, its blocks with it.
      const std::size_t blocks = length >= 2 ? (length - 2u) / 8u : 0;
      // A length of 18 leaves 16, two whole blocks, and is written from fields; a length of 20
      // leaves 18, which is no multiple of 8, and is kept. Lengths 0 and 1 wrap around in unsigned
      // arithmetic to remainders 6 and 7, so they are kept too.
      entry.KeptAsIs = (length - 2u) % 8u != 0;
      // block moves on for kept options as well, so that the next SACK option is matched with its
      // own blocks and not with those of the option before it.
      for (std::size_t b = 0; b < blocks && block < sackranges_.size(); ++b, ++block)
        if (!entry.KeptAsIs) ranges.push_back(sackranges_[block]);
    }
    exactoptionlist_.push_back(entry);
    end = entry.RawOffset + length;
    if (entry.Kind == tcpEOL) {
      endOfList = true;  // the padding follows
      break;
    }
  }
  // Undecoded bytes after the last decoded option are kept too. After an end of list they are
  // padding, which pad restores from optionpad_, so keeping them here would write them twice.
  if (!endOfList) keep(end, std::min<std::uint32_t>(headerLength, rawlength_));
  // Blocks inside kept options leave the list, otherwise buildOriginal would hand them to another
  // SACK option as well.
  sackranges_ = ranges;
  // Of an option that occurs more than once the parser keeps the last value: the others are
  // written as they were.
  for (const tTCPOption kind : {tcpMSS, tcpScalefactor, tcpTimestamp}) {
    bool later = false;
    // Walks backwards, so the last occurrence is met first and stays tied to the field. With two
    // MSS options, mss_ holds the second value and only the first entry is marked as kept.
    for (std::size_t i = exactoptionlist_.size(); i-- > 0;) {
      tTCPAssemblerOption& entry = exactoptionlist_[i];
      if (entry.KeptAsIs || entry.Kind != kind) continue;
      if (later) entry.KeptAsIs = true;
      later = true;
    }
  }
}

std::span<const std::uint8_t> tTCPAssembler::rawBytes(const tTCPAssemblerOption& entry) const noexcept {
  // Added options, with a length of 0, get an empty span. Others are cut to what was captured, so
  // the result can be shorter than RawLength.
  if (entry.RawLength == 0 || entry.RawOffset >= rawlength_) return {};
  return std::span<const std::uint8_t>(raw_).subspan(entry.RawOffset,
                                                     std::min<std::uint32_t>(entry.RawLength, rawlength_ - entry.RawOffset));
}

std::int32_t tTCPAssembler::doDetermineAssemblySize() {
  // The builders rely on this: zero padding is only counted, and Multipath TCP fields that do not
  // fit are skipped, so bytes of an earlier sizing would otherwise show through.
  options_.fill(0);
  optionlength_ = 0;
  if (optionformat_ == ofOriginal)
    buildOriginal();
  else if (optionformat_ == ofWindows)
    buildWindows();
  else
    return 0;
  return static_cast<std::int32_t>(L::Size + optionlength_);
}

void tTCPAssembler::buildOriginal() {
  // Works in three passes: size everything except SACK, share the room left among the SACK
  // options, then write. This check keeps the index into sizes, which has 40 places, in range.
  if (exactoptionlist_.size() > kMaxOptionBytes) TooLong(exactoptionlist_.size());
  // The sizes of the entries other than SACK, and the blocks each SACK option takes.
  std::array<std::uint32_t, kMaxOptionBytes> sizes{};
  std::uint64_t total = L::Size;
  std::size_t mp = 0;
  std::size_t fo = 0;
  std::size_t sackOptions = 0;
  for (std::size_t i = 0; i < exactoptionlist_.size(); ++i) {
    const tTCPAssemblerOption& entry = exactoptionlist_[i];
    if (entry.KeptAsIs) {
      sizes[i] = entry.RawLength;
    } else if (entry.Kind == tcpMPath) {
      // The nth Multipath TCP entry takes the nth element of its list, and Fast Open works the
      // same way. The writing pass counts again from zero in the same order, so both passes must
      // advance the counters alike.
      sizes[i] = mp < mpathoptionlist_.size() ? mpathoptionlist_[mp++].optionlength : 0;
    } else if (entry.Kind == tcpFastOpen) {
      sizes[i] = fo < fastopenoptionlist_.size() ? FastOpenSize(fastopenoptionlist_[fo++]) : 0;
    } else if (entry.Kind == tcpSACK) {
      ++sackOptions;
    } else {
      sizes[i] = FixedOptionSize(entry.Kind);
    }
    total += sizes[i];
  }
  // SACK blocks as many as fit: a parsed SACK option takes as many as it had (the last one
  // takes the rest); the list keeps the blocks written.
  std::size_t remaining = sackranges_.size();
  for (std::size_t i = 0, seen = 0; i < exactoptionlist_.size(); ++i) {
    const tTCPAssemblerOption& entry = exactoptionlist_[i];
    if (entry.KeptAsIs || entry.Kind != tcpSACK) continue;
    const bool last = ++seen == sackOptions;
    // Two parsed SACK options of lengths 10 and 18 with five blocks in the list: the first wants
    // 1, the last wants the remaining 4.
    const std::size_t wanted = !last && entry.RawLength >= 10 ? (entry.RawLength - 2u) / 8u : remaining;
    // The total already includes the non-SACK options, even those later in the list, so blocks
    // cannot push them out. At a total of 32 there is room for (58 - 32) / 8 = 3 blocks, which
    // gives 58 bytes and 60 after padding.
    const std::size_t room = total < kSACKLimit ? (kSACKLimit - total) / 8 : 0;
    const std::size_t blocks = std::min({wanted, remaining, room});
    sizes[i] = static_cast<std::uint32_t>(8 * blocks + 2);
    total += sizes[i];
    remaining -= blocks;
  }
  // Drops the blocks that found no room from the end of the list: with five blocks and two left
  // over, the first three stay. SACKRanges() therefore reports the shortened list after sizing.
  if (remaining > 0) {
    tTCPSACKRangeList kept;
    for (std::size_t i = 0; i + remaining < sackranges_.size(); ++i) kept.push_back(sackranges_[i]);
    sackranges_ = kept;
  }
  if (total > L::MaxSize) TooLong(total - L::Size);

  ByteWriter area{std::span<std::uint8_t>(options_)};
  mp = 0;
  fo = 0;
  std::size_t sackAt = 0;
  for (std::size_t i = 0; i < exactoptionlist_.size(); ++i) {
    const tTCPAssemblerOption& entry = exactoptionlist_[i];
    // The sizes add up to at most 40 after the check above, so each option gets its full share of
    // the area.
    ByteWriter option = area.sub(sizes[i]);
    // The option as it was, then its fields over it.
    const std::span<const std::uint8_t> raw = rawBytes(entry);
    // Copying the old bytes first is what preserves CC bodies and the Multipath TCP bits without a
    // field. The shorter of the two lengths counts, because an edited option may have changed its
    // size.
    option.bytes(raw.first(std::min<std::size_t>(raw.size(), option.size())));
    option.seek(0);
    if (entry.KeptAsIs) continue;
    switch (entry.Kind) {
      case tcpEOL: option.u8(kKindEOL); break;
      case tcpNOP: option.u8(kKindNOP); break;
      case tcpMSS:
        option.u8(kKindMSS);
        option.u8(4);
        option.u16be(mss_);
        break;
      case tcpScalefactor:
        option.u8(kKindWindowScale);
        option.u8(3);
        option.u8(static_cast<std::uint8_t>(scalefactor_.ShiftCount));
        break;
      case tcpSACKPermitted:
        option.u8(kKindSACKPermitted);
        option.u8(2);
        break;
      case tcpTimestamp:
        option.u8(kKindTimestamp);
        option.u8(10);
        option.u32be(timestamp_.tsval);
        option.u32be(timestamp_.tsecho);
        break;
      case tcpSACK: {
        const std::size_t blocks = (sizes[i] - 2) / 8;
        // sackAt counts the blocks handed out so far. Both limits keep the subspan inside the
        // list.
        WriteSACK(option, sackranges_.items().subspan(std::min(sackAt, sackranges_.size()),
                                                      std::min(blocks, sackranges_.size() - std::min(sackAt, sackranges_.size()))));
        sackAt += blocks;
        break;
      }
      case tcpMPath:
        if (mp < mpathoptionlist_.size()) WriteMultiPath(option, mpathoptionlist_[mp++]);
        break;
      case tcpFastOpen:
        if (fo < fastopenoptionlist_.size()) WriteFastOpen(option, fastopenoptionlist_[fo++]);
        break;
      default: break;  // CC options: their bytes as they were
    }
  }
  optionlength_ = static_cast<std::uint32_t>(area.position());
  pad(L::Size + optionlength_);
}

void tTCPAssembler::buildWindows() {
  ByteWriter area{std::span<std::uint8_t>(options_)};
  const auto dropped = [](std::string_view what) {
    log::Warning(std::string("TCP option ") + std::string(what) +
                 " left out: it does not fit into the header (tTCPAssembler.DetermineAssemblySize)");
  };
  const bool sackPermitted = optionset_.contains(tcpSACKPermitted);
  const bool timestamps = optionset_.contains(tcpTimestamp);
  if (optionset_.contains(tcpMSS)) {
    area.u8(kKindMSS);
    area.u8(4);
    area.u16be(mss_);
  }
  if (optionset_.contains(tcpScalefactor)) {
    // The NOP brings the 3-byte window scale option to 4 bytes, so that what follows starts on a
    // multiple of 4.
    area.u8(kKindNOP);
    area.u8(kKindWindowScale);
    area.u8(3);
    area.u8(static_cast<std::uint8_t>(scalefactor_.ShiftCount));
  }
  if (sackPermitted) {
    // SACK permitted takes 2 bytes. Followed by the 10 bytes of time stamps it makes 12 and needs
    // no filler; alone it takes two NOPs to reach 4.
    if (!timestamps) {
      area.u8(kKindNOP);
      area.u8(kKindNOP);
    }
    area.u8(kKindSACKPermitted);
    area.u8(2);
  }
  if (timestamps) {
    if (area.has(sackPermitted ? 10 : 12)) {
      if (!sackPermitted) {
        area.u8(kKindNOP);
        area.u8(kKindNOP);
      }
      area.u8(kKindTimestamp);
      area.u8(10);
      area.u32be(timestamp_.tsval);
      area.u32be(timestamp_.tsecho);
    } else {
      dropped("time stamps");
    }
  }
  if (!sackranges_.empty()) {
    const std::uint64_t size = L::Size + area.position();
    // The limit of 56 sets aside 4 bytes for two NOPs, the kind and the length. With 20 option
    // bytes before it the size is 40, so (56 - 40) / 8 = 2 blocks fit and fill the header to
    // exactly 60. The comparison keeps the unsigned subtraction from wrapping. Unlike
    // buildOriginal, this leaves sackranges_ as it is.
    const std::size_t blocks = std::min<std::size_t>(sackranges_.size(), size < 56 ? (56 - size) / 8 : 0);
    if (blocks > 0) {
      area.u8(kKindNOP);
      area.u8(kKindNOP);
      WriteSACK(area.sub(8 * blocks + 2), sackranges_.items().first(blocks));
    }
    if (blocks < sackranges_.size()) dropped("SACK blocks");
  }
  for (const tTCPMultiPathOption& mp : mpathoptionlist_) {
    // A length below 2 has no room for the kind and length bytes. Skipping instead of stopping
    // gives a later, shorter option the chance to fit.
    if (mp.optionlength < 2 || !area.has(mp.optionlength)) {
      dropped("Multipath TCP");
      continue;
    }
    WriteMultiPath(area.sub(mp.optionlength), mp);
  }
  for (const tTCPFastOpenOption& fastOpen : fastopenoptionlist_) {
    if (!area.has(FastOpenSize(fastOpen))) {
      dropped("Fast Open");
      continue;
    }
    WriteFastOpen(area.sub(FastOpenSize(fastOpen)), fastOpen);
  }
  optionlength_ = static_cast<std::uint32_t>(area.position());
  pad(L::Size + optionlength_);
}

// Fills the header to a multiple of 4: with the bytes that followed an end-of-list option when
// they do, else with zeros. A header whose options the capture cut is written as captured.
void tTCPAssembler::pad(std::uint32_t size) {
  // The captured bytes must not grow, because doAssemble declares the parsed header length for
  // them.
  if (optionstruncated_) return;
  const std::uint32_t kept = optionpad_.Count;
  // The old padding is reused only if it still ends the header on a multiple of 4. At size 21
  // three kept bytes give 24; if changed options make the size 22, they no longer fit and two
  // zeros are written instead.
  if (kept > 0 && (size + kept) % 4 == 0 && size + kept <= L::MaxSize) {
    std::copy_n(optionpad_.Bytes.begin(), kept, options_.begin() + optionlength_);
    optionlength_ += kept;
    return;
  }
  if (size % 4 == 0) {
    optionpad_ = tTCPOptionPad{};
    return;
  }
  const std::uint32_t padding = 4 - size % 4;
  if (size + padding > L::MaxSize) TooLong(size + padding - L::Size);
  optionpad_ = tTCPOptionPad{};
  // Nothing needs copying, as the options area was cleared before building. A size of 58 gets 2
  // bytes.
  optionpad_.Count = padding;  // zeros
  optionlength_ += padding;
}

void tTCPAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) {
  // optionlength_ and options_ come from the last sizing, so option values changed after it do not
  // reach the header, whereas ports, flags and window are read now.
  const std::uint32_t size = L::Size + optionlength_;
  // The data offset: the header as written, or the parsed length of a header the capture cut.
  const std::uint32_t declared = optionstruncated_ && originalhdrlen_ > 0 ? originalhdrlen_ : size;
  if (declared < 1) throw InvalidArgumentError("TCP header length is zero (tTCPAssembler.setDataOffsetFlags)");
  // The data offset counts 32-bit words: 32 bytes give 8 in the top four bits, so with only SYN
  // set the word is 0x8002.
  const auto word = static_cast<std::uint16_t>(((declared / 4u) & 0x0Fu) << L::kDataOffsetShift |
                                               (unnamedreservedbit_ ? L::kUnnamedReservedBit : 0u) |
                                               (TCPFlagSetToHeaderFlags(flags_) & 0x0FFFu));
  PutField<L::SourcePort>(layer, sourceport_);
  PutField<L::DestinationPort>(layer, destinationport_);
  PutField<L::Sequence>(layer, sequence_.Value);
  PutField<L::Acknowledgement>(layer, acknowledge_.Value);
  PutField<L::OffsetFlags>(layer, word);
  PutField<L::Window>(layer, window_);
  PutField<L::UrgentPointer>(layer, urgentpointer_);
  layer.seek(L::Size);
  layer.bytes(std::span<const std::uint8_t>(options_).first(optionlength_));
  CheckWritten(layer, size, "tTCPAssembler.writeTCPOptionList");

  std::uint16_t computed = 0;
  // With the keep mark set nothing is summed and Resolve receives 0.
  if (!checksum_.Keep) {
    const std::span<const std::uint8_t> header = layer.all();
    // The pseudo header's length covers header and payload: 32 and 100 bytes give 132. It is set
    // in a local copy, so the stored pseudo header stays as the caller gave it.
    const std::uint64_t length = header.size() + inner.size();
    if (iplayerversion_ == 6) {
      tIPv6PseudoHeader pseudo = ipv6pseudoheader_;
      pseudo.L4Length = static_cast<std::uint32_t>(length);
      computed = ExtendChecksum(TCPChecksumIPv6(pseudo, header), inner);
    } else {
      tIPv4PseudoHeader pseudo = ipv4pseudoheader_;
      pseudo.Protocol = 6;
      pseudo.L4Length = static_cast<std::uint32_t>(length);
      // The payload lies outside the layer, so its bytes are added to the sum of the pseudo header
      // and header in a second step.
      computed = ExtendChecksum(TCPChecksumIPv4(pseudo, header), inner);
    }
  }
  // Written last because the sum covers the fields and options put down above.
  PutField<L::Checksum>(layer, checksum_.Resolve(computed));
}

}  // namespace vvd
