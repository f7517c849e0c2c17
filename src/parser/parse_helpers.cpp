/*
 * Decodes DNS wire-format names and moves big-endian 32-bit numbers in and out of byte buffers.
 * ReadDNSName works out the last usable index, lets ReadNameText walk the labels and copies the
 * outcome into a tFQDNResult. ReadNameText calls itself for a compression pointer, and all its
 * positions are indexes into the whole data, not into the message. Bad names come back as a result
 * code, whereas bad arguments to the longword functions throw.
 */
#include "parser/parse_helpers.h"

#include <algorithm>
#include <string>

#include "base/byte_cursor.h"
#include "base/errors.h"

namespace vvd {

namespace {

struct NameText {
  std::string text;
  // Counts only bytes at the start position, so a caller can step over the name; bytes behind a
  // pointer are left out.
  std::uint32_t offsetIncrement = 0;
  tParseResult result = prSuccess;
  tDiagnosticMsg msg;
};

void AppendLabel(std::string& name, std::string_view label) {
  if (!name.empty()) name += '.';
  name += label;
}

// The name at position, as text. last is the last byte index that both the message and the
// captured data hold.
NameText ReadNameText(std::span<const std::uint8_t> data, std::int64_t messageBase, std::int64_t last,
                      std::int64_t position, int depth) {
  NameText out;
  // An empty message has last = messageBase - 1, so every position fails here and the cursor below
  // covers at least one byte.
  if (position < messageBase || position < 0 || position > last) {
    out.result = prFailOutOfBounds;
    return out;
  }
  // Pointer targets may lie anywhere in the message, so this limit is what ends a pointer that
  // leads back to itself.
  if (depth > kMaxDNSPointerDepth) {
    out.result = prFailParsingLoop;
    out.msg.initialize(msMajor, 505, std::string("FQDNs"), DiagNumber(depth), std::string("5"));
    return out;
  }
  // Every byte below is read through this cursor over data[0 .. last]; last < data.size().
  ByteCursor cursor(data.first(static_cast<std::size_t>(last + 1)));
  std::int64_t p = position;
  // Takes p by reference, so the message names the element being read when it fails. Labels
  // collected so far are discarded.
  const auto failOutOfData = [&](std::string_view what, std::string_view wanted) {
    out.text.clear();
    out.result = prFailOutOfBounds;
    out.msg.initialize(msWarning, 202, std::string(what), DiagNumber(p), std::string(wanted), DiagNumber(last));
  };
  for (;;) {
    if (p > last) {
      // The previous label ended on the message's last byte: the name has no end inside it.
      out.text.clear();
      out.result = prFailOutOfBounds;
      out.msg.initialize(msWarning, 201, std::string("FQDN Elements"), DiagNumber(p), DiagNumber(last));
      return out;
    }
    cursor.seek(static_cast<std::uint64_t>(p));
    const std::uint8_t b = cursor.u8();
    if (b == 0) {
      out.offsetIncrement += 1;
      return out;
    }
    if (b < 0xC0) {
      // The label occupies p + 1 to p + b and last is inclusive: with p = 20 and b = 5, last = 25
      // fits and 24 does not.
      if (p + b > last) {
        failOutOfData("FQDN Elements", DiagNumber(b));
        return out;
      }
      const auto bytes = cursor.bytes(b);
      // The zero byte shortens only the text; the position and the increment still advance by the
      // full label length.
      const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
      AppendLabel(out.text, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::size_t>(end - bytes.begin())));
      out.offsetIncrement += 1u + b;
      p += 1 + b;
      continue;
    }
    if (p + 1 > last) {
      failOutOfData("FQDN Pointers", "2");
      return out;
    }
    // Goes back to the first pointer byte, because its low six bits belong to the offset. 0xC00C
    // gives 12, which with a message base of 42 is index 54.
    cursor.seek(static_cast<std::uint64_t>(p));
    const std::int64_t target = messageBase + (cursor.u16be() & 0x3FFF);
    out.offsetIncrement += 2;
    if (target < messageBase || target < 0 || target >= last) {
      out.result = prFailOutOfBounds;
      out.msg.initialize(msWarning, 201, std::string("FQDN Pointers"), DiagNumber(target), DiagNumber(last));
      return out;
    }
    // A pointer ends the name, so the result is returned right after this. If the inner read
    // fails, labels read before the pointer stay in the text.
    NameText inner = ReadNameText(data, messageBase, last, target, depth + 1);
    if (inner.result != prSuccess) {
      out.result = inner.result;
      out.msg = inner.msg;
    } else {
      AppendLabel(out.text, inner.text);
    }
    return out;
  }
}

}  // namespace

tFQDNResult ReadDNSName(std::span<const std::uint8_t> data, std::int64_t messageLength,
                        std::int64_t messageBase, std::int64_t position, int depth) {
  tFQDNResult result;
  const std::int64_t dataLength = static_cast<std::int64_t>(data.size());
  if (messageBase < 0 || messageLength < 0 || messageBase > dataLength) {
    result.ParseResult = prFailOutOfBounds;  // no message can lie there
    return result;
  }
  // The last byte that both the message and the captured data hold.
  const std::int64_t last = std::min(messageLength, dataLength - messageBase) + messageBase - 1;
  // With 100 captured bytes, base 42 and message length 80, last is 42 + 58 - 1 = 99. The text is
  // handed on even when the read failed, so callers must check ParseResult.
  NameText text = ReadNameText(data, messageBase, last, position, depth);
  result.Name.setFQDN(text.text);
  result.OffsetIncrement = text.offsetIncrement;
  result.ParseResult = text.result;
  result.Msg = text.msg;
  return result;
}

std::uint32_t GetBigEndianLongword(const std::uint8_t* buffer, std::int64_t length, std::int64_t position) {
  // Comparing with length - 4 avoids the overflow that position + 4 could cause.
  if (buffer == nullptr || position < 0 || length < 4 || position > length - 4)
    throw InvalidArgumentError("Assertion failure (GetBigEndianLongword)");
  ByteCursor cursor(buffer + position, 4);
  return cursor.u32be();
}

void SetBigEndianLongword(std::uint8_t* buffer, std::int64_t length, std::int64_t position, std::uint32_t value) {
  if (buffer == nullptr || position < 0 || length < 4 || position > length - 4)
    throw InvalidArgumentError("Assertion failure (SetBigEndianLongword)");
  // Most significant byte first: 0x0A000001 is stored as 0A 00 00 01. Nothing is written when the
  // check above throws.
  std::uint8_t* p = buffer + position;
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

}  // namespace vvd
