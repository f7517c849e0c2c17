// Description and mapping files on arbitrary bytes: the byte-order mark, UTF-16 decoding, line
// splitting and the description-line parser. No crash, no read outside the bytes; what is
// decoded once encodes and decodes back to the same lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_descriptions.h"
#include "base/text_lines_file.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace vvd;

  const tTextLinesFile file = ParseTextLines(bytes);
  for (const std::string& line : file.Lines) {
    Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
    const tDescriptionEntry entry = ParseDescriptionLine(line);
    Check(entry.Filename.size() <= line.size());
    Check(entry.Description.find('\x04') == std::string::npos);
  }
  const tTextLinesFile again = ParseTextLines(EncodeTextLines(file));
  Check(again.Encoding == file.Encoding);
  Check(again.Lines == file.Lines);
  return 0;
}
