/*
 * Turns the bytes of a text file into a list of lines and back again. Loading picks the encoding
 * from the byte-order mark, converts UTF-16 to UTF-8 and then splits; saving joins the lines,
 * encodes them in memory and replaces the file through a temporary one. The encoding and line
 * break travel in tTextLinesFile, so a caller that edits Lines should pass on the same record. The
 * line break is written after each line, so mixed breaks become uniform and a last line without
 * one gains one.
 */
#include "base/text_lines_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/errors.h"
#include "platform/file_replace.h"

namespace vvd {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// code must be at most 0x10FFFF and no surrogate, which the caller ensures. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUTF8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string UTF16ToUTF8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t first = unit(i);
    // i + 3 must still be inside the text, or the second unit of the pair would be read past the
    // end.
    if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t second = unit(i + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUTF8(out, 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (second - 0xDC00));
        // Together with the step of the loop this passes both units of the pair.
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone; the unit after it is read on its own in
    // the next turn.
    AppendUTF8(out, first >= 0xD800 && first <= 0xDFFF ? kReplacement : first);
  }
  if (i < bytes.size()) AppendUTF8(out, kReplacement);  // an odd last byte
  return out;
}

// The next code point of UTF-8 text at pos; U+FFFD (one byte consumed) for a broken sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  if (pos + static_cast<std::size_t>(length) > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(k)]);
    // Only the lead byte is given up, so the byte that broke the sequence is read afresh: C3
    // followed by "A" gives U+FFFD and then "A".
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    code = code << 6 | (next & 0x3F);
  }
  // Indexed by length: a smaller value was written with more bytes than it needs. C0 80 decodes to
  // 0, below 0x80, and gives a single U+FFFD because pos has already passed both bytes.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  pos += static_cast<std::size_t>(length);
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  return code;
}

void AppendUTF16(std::string& out, std::string_view utf8, bool bigEndian) {
  const auto put = [&](char16_t unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t code = NextCodePoint(utf8, pos);
    if (code >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its lower ten bits 0x200
      // give DE00.
      put(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(code));
    }
  }
}

void SplitLines(std::string_view text, tTextLinesFile& file) {
  bool breakSeen = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (!breakSeen) {
      // Only the first break is remembered; a text without one keeps the default of the record.
      file.LineBreak = crlf ? "\r\n" : std::string(1, text[i]);
      breakSeen = true;
    }
    file.Lines.emplace_back(text.substr(start, i - start));
    // Skips the LF of a CR LF, which would otherwise end an extra empty line.
    if (crlf) ++i;
    start = i + 1;
  }
  if (start < text.size()) file.Lines.emplace_back(text.substr(start));
}

[[noreturn]] void ThrowIO(const std::string& action, const std::string& path, int error) {
  throw IOError("Error: could not " + action + " \"" + path + "\": " + platform::ErrorText(error));
}
}  // namespace

std::string_view LatinCapitalACircumflex(tTextFileEncoding encoding) noexcept {
  return encoding == tfeBytes ? std::string_view("\xC2") : std::string_view("\xC3\x82");
}

tTextLinesFile ParseTextLines(std::string_view bytes) {
  tTextLinesFile file;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    file.Encoding = tfeUTF8BOM;
    SplitLines(bytes.substr(3), file);
  } else if (bytes.starts_with("\xFF\xFE")) {
    file.Encoding = tfeUTF16LE;
    // The conversion must come before the split, as a byte 0A can be half of another UTF-16 unit,
    // for example in U+010A.
    SplitLines(UTF16ToUTF8(bytes.substr(2), false), file);
  } else if (bytes.starts_with("\xFE\xFF")) {
    file.Encoding = tfeUTF16BE;
    SplitLines(UTF16ToUTF8(bytes.substr(2), true), file);
  } else {
    SplitLines(bytes, file);
  }
  return file;
}

tTextLinesFile LoadTextLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowIO("read", path, errno);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(); a failed read does.
  if (in.bad()) ThrowIO("read", path, errno);
  return ParseTextLines(bytes);
}

std::string EncodeTextLines(const tTextLinesFile& file) {
  std::string text;
  // A line that itself holds a CR or LF is written as it is and comes back as several lines when
  // loaded.
  for (const std::string& line : file.Lines) {
    text += line;
    text += file.LineBreak;
  }
  std::string bytes;
  switch (file.Encoding) {
    case tfeBytes:
      bytes = std::move(text);
      break;
    case tfeUTF8BOM:
      bytes = "\xEF\xBB\xBF" + text;
      break;
    case tfeUTF16LE:
      bytes = "\xFF\xFE";
      AppendUTF16(bytes, text, false);
      break;
    case tfeUTF16BE:
      bytes = "\xFE\xFF";
      AppendUTF16(bytes, text, true);
      break;
  }
  return bytes;
}

void SaveTextLines(const std::string& path, const tTextLinesFile& file) {
  const std::string bytes = EncodeTextLines(file);
  int error = 0;
  const std::string temporary = platform::CreateTemporarySibling(path, &error);
  if (temporary.empty()) ThrowIO("write", path, error);
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (!written) error = errno;
  // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed even
  // after a failed write, but then the earlier error is kept.
  if (out && std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written) error = platform::ReplaceFileWith(temporary, path);
  if (!written || error != 0) {
    platform::RemoveFile(temporary);
    // The error was saved before RemoveFile could change errno; EIO stands in when a failed write
    // left none.
    ThrowIO("write", path, error != 0 ? error : EIO);
  }
}

}  // namespace vvd
