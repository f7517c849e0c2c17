#pragma once
// Small text files handled as a list of lines (file descriptions, path mappings): loaded with
// the encoding their byte-order mark names, saved in the same encoding through a temporary
// file and a rename, so a failed save leaves the previous file as it was.
#include <string>
#include <string_view>
#include <vector>

namespace vvd {

enum class tTextFileEncoding {
  tfeBytes,    // no byte-order mark: the bytes are kept as they are (UTF-8 or any 8-bit set)
  tfeUTF8BOM,  // EF BB BF
  tfeUTF16LE,  // FF FE
  tfeUTF16BE   // FE FF
};
using enum tTextFileEncoding;

struct tTextLinesFile {
  // Without the line breaks. UTF-8 for the UTF encodings (UTF-16 is converted, a broken
  // sequence becomes U+FFFD); the file's own bytes for tfeBytes.
  std::vector<std::string> Lines;
  tTextFileEncoding Encoding = tfeBytes;
  // The first line break found in the file ("\r\n", "\n" or "\r"); "\n" for a new file.
  std::string LineBreak = "\n";
};

// Lines end at CR LF, LF or CR; the text after the last line break is a line when not empty.
// Throws IOError naming the file when it cannot be read.
tTextLinesFile LoadTextLines(const std::string& path);
// The same from the file's bytes.
tTextLinesFile ParseTextLines(std::string_view bytes);
// The bytes SaveTextLines writes.
std::string EncodeTextLines(const tTextLinesFile& file);

// Writes every line followed by the line break, after the byte-order mark of the encoding.
// Throws IOError naming the file; the file under path is then unchanged.
void SaveTextLines(const std::string& path, const tTextLinesFile& file);

// The character U+00C2 as the file stores it: the byte C2 for tfeBytes, its UTF-8 form for
// the UTF encodings (lines hold UTF-8 there).
std::string_view LatinCapitalACircumflex(tTextFileEncoding encoding) noexcept;

}  // namespace vvd
